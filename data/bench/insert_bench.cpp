// Writing and reading patient rows: 10,000 rows through InsertRecord (record numbering in sysTableIDs,
// audit columns, soft-delete default, one transaction around them all) against plain prepared INSERTs of
// the same columns through the sqlite3 C API; then the rows read back as named values against a plain
// sqlite3 read. Each iteration is one turn of all the rivals of a line, the one to go first turning round,
// so that all meet the same load of a shared machine; every insert starts from a new database file.
//
// Ratios are each turn's own: "helper_to_raw" is InsertRecord's time over the raw inserts' of the same
// turn, "helper_to_same" over the same statements run straight through sqlite3; "..._p10" and "..._p90"
// the ratio one in ten turns stays below and above, the spread around the median.
#include "base/BaseModules.h"
#include "data/DataModules.h"
#include "data/bench/BenchSupport.h"
#include "data/bench/PatientRows.h"
#include "data/mvcDBConnection.h"
#include "data/mvuDBUtils.h"
#include "platform/rtl/Modules.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testing/BenchStats.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <time.h>

namespace {

using mv::testing::median;

using namespace mv;

using bench::allPatients;
using bench::kRows;
using bench::patientFields;

// The program's tblPatienten and sysTableIDs as the structure update creates them on SQLite.
const char *const kSchema[] = {
    "CREATE TABLE sysTableIDs(TIDTableName VARCHAR(64) COLLATE NOCASE NULL, TIDCount INT NULL)",
    "CREATE UNIQUE INDEX iTIDTableName ON sysTableIDs(TIDTableName)",
    "CREATE TABLE tblPatienten(PATID INT NOT NULL PRIMARY KEY, PATAnlageAm DATETIME DEFAULT '30.12.1899', "
    "PATAnlageVon INT DEFAULT 0, PATAenderungAm DATETIME DEFAULT '30.12.1899', PATAenderungVon INT DEFAULT "
    "0, "
    "PATOwner INT DEFAULT 0, PATRead INT DEFAULT 0, PATUpdate INT DEFAULT 0, PATDelete INT DEFAULT 0, "
    "PATVisibleState INT DEFAULT 0, ADRIDArzt INT NULL, PATSuchname VARCHAR(60) COLLATE NOCASE NULL, "
    "PATVorname VARCHAR(30) COLLATE NOCASE NULL, PATNachname VARCHAR(30) COLLATE NOCASE NULL, "
    "PATPrivStrasse VARCHAR(50) COLLATE NOCASE NULL, PATPrivLand VARCHAR(3) COLLATE NOCASE NULL, "
    "PATPrivPLZ VARCHAR(10) COLLATE NOCASE NULL, PATPrivOrtsname VARCHAR(50) COLLATE NOCASE NULL, "
    "PATPrivVorwahlTel VARCHAR(10) COLLATE NOCASE NULL, PATPrivVorwahlFax VARCHAR(10) COLLATE NOCASE NULL, "
    "PATPrivVorwahlMobil VARCHAR(10) COLLATE NOCASE NULL, PATPrivTelefon VARCHAR(30) COLLATE NOCASE NULL, "
    "PATPrivTelefax VARCHAR(30) COLLATE NOCASE NULL, PATPrivMobil VARCHAR(30) COLLATE NOCASE NULL, "
    "PATPrivEMail VARCHAR(60) COLLATE NOCASE NULL, PATAnrede VARCHAR(64) COLLATE NOCASE NULL, "
    "PATTitel VARCHAR(50) COLLATE NOCASE NULL, PATTitelNachgestellt VARCHAR(50) COLLATE NOCASE NULL, "
    "PATGeschlecht INT NULL, PATDurchwahl VARCHAR(10) COLLATE NOCASE NULL, "
    "PATGeburtstag DATETIME DEFAULT '30.12.1899', PATLfdPersNr FLOAT NULL, "
    "PATSVNR VARCHAR(12) COLLATE NOCASE NULL, PATVersicherung VARCHAR(50) COLLATE NOCASE NULL)",
    "CREATE UNIQUE INDEX iPATID ON tblPatienten(PATID)",
};

int check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::abort();
    }
    return rc;
}

// The database file opened through the sqlite3 C API (aborts when that fails).
sqlite3 *openDatabase(const QString &fileName)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(QFile::encodeName(fileName).constData(), &db), db, "open");
    return db;
}

// A new database file with the schema; the previous one is removed.
QString freshDatabase(const QTemporaryDir &dir, const char *name)
{
    const QString fileName = dir.filePath(QString::fromLatin1(name));
    QFile::remove(fileName);
    sqlite3 *db = openDatabase(fileName);
    for (const char *sql : kSchema)
        check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
    sqlite3_close(db);
    return fileName;
}

QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// ---- Inserting --------------------------------------------------------------------------------------------

// Seconds the body takes on a new database file of that name (made and opened untimed).
double secondsOnFreshDatabase(const char *name, const std::function<void(sqlite3 *)> &body)
{
    const QString fileName = freshDatabase(workDir(), name);
    sqlite3 *db = openDatabase(fileName);
    const auto start = std::chrono::steady_clock::now();
    body(db);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sqlite3_close(db);
    return seconds;
}

// The floor: plain prepared INSERTs of the same columns, in one transaction.
void rawPreparedInsert(sqlite3 *db)
{
    const auto &rows = allPatients();
    const QString now = QStringLiteral("2024-03-15 10:20:30");
    QString sql =
        QStringLiteral("INSERT INTO tblPatienten (PATID, PATAnlageAm, PATAnlageVon, PATAenderungAm, "
                       "PATAenderungVon, ") +
        patientFields().join(QStringLiteral(", ")) +
        QStringLiteral(", PATVisibleState) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt *stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr), db, "prepare");
    for (int i = 0; i < kRows; ++i) {
        const QByteArray stamp = now.toUtf8();
        sqlite3_bind_int64(stmt, 1, 10000001 + i);
        sqlite3_bind_text(stmt, 2, stamp.constData(), int(stamp.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 3, 0);
        sqlite3_bind_text(stmt, 4, stamp.constData(), int(stamp.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 5, 0);
        const std::vector<Variant> &values = rows[size_t(i)];
        for (int f = 0; f < int(values.size()); ++f) {
            if (values[size_t(f)].isStr()) {
                const QByteArray text = values[size_t(f)].toString().toUtf8();
                sqlite3_bind_text(stmt, 6 + f, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(stmt, 6 + f, values[size_t(f)].toInt64());
            }
        }
        sqlite3_bind_int64(stmt, 18, 0);
        check(sqlite3_step(stmt), db, "step");
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

// The statements InsertRecord runs, straight through sqlite3: per row the counter is read and written
// (sysTableIDs) and the INSERT, with its values as literals, is prepared anew. What the helper needs beyond
// this is the cost of the layers above sqlite3.
void sameStatements(sqlite3 *db)
{
    const auto &rows = allPatients();
    const QString stamp = QStringLiteral("'2024-03-15 10:20:30'");
    const QString head =
        QStringLiteral("INSERT INTO tblPatienten (PATID, PATAnlageAm, PATAnlageVon, PATAenderungAm, "
                       "PATAenderungVon, ") +
        patientFields().join(QStringLiteral(", ")) + QStringLiteral(", PATVisibleState) VALUES(");
    const auto run = [](sqlite3 *db, const QByteArray &sql, const std::function<void(sqlite3_stmt *)> &bind) {
        sqlite3_stmt *stmt = nullptr;
        check(sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &stmt, nullptr), db, "prepare");
        if (bind)
            bind(stmt);
        int64_t value = -1;
        if (check(sqlite3_step(stmt), db, "step") == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return value;
    };
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
    for (int i = 0; i < kRows; ++i) {
        const int64_t last = run(
            db, QByteArrayLiteral("SELECT TIDCount FROM sysTableIDs WHERE TIDTableName='tblPatienten'"), {});
        const int64_t number = last < 0 ? 1 : last + 1;
        run(db,
            last < 0 ? QByteArrayLiteral("INSERT INTO sysTableIDs (TIDCount, TIDTableName) VALUES(?, ?)")
                     : QByteArrayLiteral("UPDATE sysTableIDs SET TIDCount=? WHERE TIDTableName=?"),
            [&](sqlite3_stmt *stmt) {
                sqlite3_bind_int64(stmt, 1, number);
                sqlite3_bind_text(stmt, 2, "tblPatienten", -1, SQLITE_STATIC);
            });
        QString sql = head + QString::number(10000000 + number) + QStringLiteral(", ") + stamp +
                      QStringLiteral(", 0, ") + stamp + QStringLiteral(", 0");
        for (const Variant &value : rows[size_t(i)]) {
            sql += QStringLiteral(", ");
            if (value.isStr())
                sql += QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QStringLiteral("''")) +
                       QLatin1Char('\'');
            else
                sql += QString::number(value.toInt64());
        }
        sql += QStringLiteral(", 0)");
        run(db, sql.toUtf8(), {});
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

// The rows through InsertRecord on a new database file (made and connected untimed); answers the seconds,
// or a negative number when the rows were not stored as expected.
double helperInsertRecord()
{
    const auto &rows = allPatients();
    const QString table = QStringLiteral("tblPatienten");
    const QString fileName = freshDatabase(workDir(), "helper.s3db");
    TmvDBConnection connection;
    connection.InitDirectSQLiteDatabase(fileName, QString());
    connection.SetConnected(true);
    const auto start = std::chrono::steady_clock::now();
    connection.PSStartTransaction();
    bool numbered = true;
    for (int i = 0; i < kRows && numbered; ++i)
        numbered = InsertRecord(&connection, table, patientFields(), rows[size_t(i)]) == 10000001 + i;
    connection.PSEndTransaction(true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool stored = numbered && bench::storedPatients(connection, false) == kRows;
    connection.SetConnected(false);
    return stored ? seconds : -1;
}

// Each iteration is one turn: the raw prepared inserts, the same statements as InsertRecord's and
// InsertRecord itself, each on a new database, the one to go first turning round. The iteration's time is
// InsertRecord's. Counters: the medians of the three (ms) and the turns' ratios.
void InsertInTurns(benchmark::State &state)
{
    std::vector<double> raw, same, helper;
    size_t turn = 0;
    for (auto _ : state) {
        testing::inTurnOrder(turn++, 3, [&](size_t rival) {
            switch (rival) {
            case 0:
                raw.push_back(secondsOnFreshDatabase("raw.s3db", rawPreparedInsert));
                break;
            case 1:
                same.push_back(secondsOnFreshDatabase("same.s3db", sameStatements));
                break;
            default:
                helper.push_back(helperInsertRecord());
                if (helper.back() < 0)
                    state.SkipWithError("rows missing or numbered wrongly");
                break;
            }
        });
        state.SetIterationTime(std::max(0.0, helper.back()));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["raw_ms"] = median(raw) * 1000;
    state.counters["same_ms"] = median(same) * 1000;
    state.counters["helper_ms"] = median(helper) * 1000;
    bench::ratioCounters(state, "helper_to_raw", testing::turnRatios(helper, raw));
    bench::ratioCounters(state, "helper_to_same", testing::turnRatios(helper, same));
    bench::ratioCounters(state, "same_to_raw", testing::turnRatios(same, raw));
}

// ---- Reading ----------------------------------------------------------------------------------------------

// The database the helper wrote, filled once for the readers.
QString filledDatabase()
{
    static const QString fileName = [] {
        const QString name = freshDatabase(workDir(), "read.s3db");
        TmvDBConnection connection;
        connection.InitDirectSQLiteDatabase(name, QString());
        connection.SetConnected(true);
        connection.PSStartTransaction();
        for (int i = 0; i < kRows; ++i)
            InsertRecord(&connection, QStringLiteral("tblPatienten"), patientFields(),
                         allPatients()[size_t(i)]);
        connection.PSEndTransaction(true);
        connection.SetConnected(false);
        return name;
    }();
    return fileName;
}

// How the floor reads a column, from its declared type by SQLite's affinity rules.
enum class ColumnKind { Integer, Real, Text };

ColumnKind columnKind(const char *declaredType)
{
    const QByteArray type = QByteArray(declaredType ? declaredType : "").toUpper();
    if (type.contains("INT"))
        return ColumnKind::Integer;
    if (type.contains("REAL") || type.contains("FLOA") || type.contains("DOUB"))
        return ColumnKind::Real;
    return ColumnKind::Text;
}

// The floor: every column of every row read by its declared type through the sqlite3 C API (integers as
// 64-bit integers, floating-point columns as doubles, the rest as text into QString, NULL as nothing), a
// row's values released before the next row is read. Gives the number of rows.
int rawReadOnce(sqlite3 *db)
{
    sqlite3_stmt *stmt = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT * FROM tblPatienten", -1, &stmt, nullptr), db, "prepare");
    std::vector<ColumnKind> kinds;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c)
        kinds.push_back(columnKind(sqlite3_column_decltype(stmt, c)));
    int rows = 0;
    std::vector<QString> texts;
    std::vector<int64_t> integers;
    std::vector<double> reals;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        texts.clear();
        integers.clear();
        reals.clear();
        for (int c = 0; c < int(kinds.size()); ++c) {
            if (sqlite3_column_type(stmt, c) == SQLITE_NULL)
                continue;
            switch (kinds[size_t(c)]) {
            case ColumnKind::Integer:
                integers.push_back(sqlite3_column_int64(stmt, c));
                break;
            case ColumnKind::Real:
                reals.push_back(sqlite3_column_double(stmt, c));
                break;
            case ColumnKind::Text: {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                texts.push_back(QString::fromUtf8(text, sqlite3_column_bytes(stmt, c)));
                break;
            }
            }
        }
        benchmark::DoNotOptimize(texts.data());
        benchmark::DoNotOptimize(integers.data());
        benchmark::DoNotOptimize(reals.data());
        ++rows;
    }
    sqlite3_finalize(stmt);
    return rows;
}

// The rows as named values, as the program's lists read them.
size_t readAsNamedValues(TmvDBConnection &AConnection)
{
    return QueryRowsAsNamedValuesList(&AConnection, QStringLiteral("SELECT * FROM tblPatienten"), {}, false,
                                      false)
        .size();
}

// The data-set layer alone: the same rows through the connection, every value read, nothing kept.
size_t readDataSetValues(TmvDBConnection &AConnection)
{
    const auto query =
        AConnection.PSOpenQueryEx(QStringLiteral("SELECT * FROM tblPatienten"), {}, false, false, false);
    size_t rows = 0;
    for (; !query->eof(); query->next(), ++rows) {
        for (int i = 0; i < query->fieldCount(); ++i) {
            const Variant value = query->field(i)->value();
            benchmark::DoNotOptimize(&value);
        }
    }
    return rows;
}

// The time this thread ran, which a busy machine's other work does not add to.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The raw read, the data-set layer's read and the read into named values in turns, the one to go first
// turning round, after one untimed read of each (the first fills the caches). Each times the release of
// the rows it read as well (the raw read releases its values as it goes). The iteration's time is the
// named values'. Counters: the medians of the three wall-clock times (ms), the turns' ratios
// ("named_to_raw", "dataset_to_raw"), and "cpu_named_to_raw", the median ratio of the thread's CPU times,
// which a busy machine's other work does not change.
void ReadInTurns(benchmark::State &state)
{
    const QString fileName = filledDatabase();
    sqlite3 *db = openDatabase(fileName);
    // A connection of its own for each reader, as in the program each list has its query.
    TmvDBConnection dataSetConnection;
    TmvDBConnection connection;
    for (TmvDBConnection *each : {&dataSetConnection, &connection}) {
        each->InitDirectSQLiteDatabase(fileName, QString());
        each->SetConnected(true);
    }
    using Clock = std::chrono::steady_clock;
    rawReadOnce(db);
    readDataSetValues(dataSetConnection);
    readAsNamedValues(connection);
    std::vector<double> raw, dataSet, named, cpuRaw, cpuNamed;
    size_t turn = 0;
    for (auto _ : state) {
        testing::inTurnOrder(turn++, 3, [&](size_t rival) {
            const double cpuStart = threadSeconds();
            const auto start = Clock::now();
            const size_t rows = rival == 0   ? size_t(rawReadOnce(db))
                                : rival == 1 ? readDataSetValues(dataSetConnection)
                                             : readAsNamedValues(connection);
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            const double cpu = threadSeconds() - cpuStart;
            if (rows != size_t(kRows))
                state.SkipWithError("rows missing");
            (rival == 0 ? raw : rival == 1 ? dataSet : named).push_back(elapsed);
            if (rival != 1)
                (rival == 0 ? cpuRaw : cpuNamed).push_back(cpu);
        });
        state.SetIterationTime(named.back());
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["raw_ms"] = median(raw) * 1000;
    state.counters["dataset_ms"] = median(dataSet) * 1000;
    state.counters["named_ms"] = median(named) * 1000;
    bench::ratioCounters(state, "named_to_raw", testing::turnRatios(named, raw));
    bench::ratioCounters(state, "dataset_to_raw", testing::turnRatios(dataSet, raw));
    state.counters["cpu_named_to_raw"] = median(testing::turnRatios(cpuNamed, cpuRaw));
}

BENCHMARK(InsertInTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(ReadInTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);

} // namespace

int main(int argc, char **argv)
{
    // The program's folders point into the work folder, so the run touches no real configuration.
    bench::useWorkFolders(workDir());
    QApplication app(argc, argv);
    mv::startModules({&mv::platformModules(), &mv::baseModules(), &mv::dataModules()});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    mv::stopModules();
    return 0;
}
