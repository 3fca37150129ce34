// Writing and reading patient rows: 10,000 rows through InsertRecord (record numbering in sysTableIDs,
// audit columns, soft-delete default, one transaction around them all) against plain prepared INSERTs of
// the same columns through the sqlite3 C API; then the rows read back as named values against a plain
// sqlite3 read. Each iteration starts from a new database file.
//
// "ratio_to_raw" is a line's time per iteration over that of the raw inserts (or the raw read) of the same
// run; "ratio_to_same" sets InsertRecord against the same statements run straight through sqlite3.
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

double gRawSecondsPerIteration = 0;
double gSameStatementsSecondsPerIteration = 0;

// ---- Inserting --------------------------------------------------------------------------------------------

// Runs body once per iteration on a new database file of that name (made and opened untimed) and gives
// the seconds the bodies took in all.
double secondsOnFreshDatabases(benchmark::State &state, const char *name,
                               const std::function<void(sqlite3 *)> &body)
{
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString fileName = freshDatabase(workDir(), name);
        sqlite3 *db = openDatabase(fileName);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        body(db);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    return seconds;
}

void RawPreparedInsert(benchmark::State &state)
{
    const auto &rows = allPatients();
    const QString now = QStringLiteral("2024-03-15 10:20:30");
    const double seconds = secondsOnFreshDatabases(state, "raw.s3db", [&](sqlite3 *db) {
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
    });
    gRawSecondsPerIteration = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The statements InsertRecord runs, straight through sqlite3: per row the counter is read and written
// (sysTableIDs) and the INSERT, with its values as literals, is prepared anew. What the helper needs beyond
// this is the cost of the layers above sqlite3.
void RawSameStatements(benchmark::State &state)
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
    const double seconds = secondsOnFreshDatabases(state, "same.s3db", [&](sqlite3 *db) {
        check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
        for (int i = 0; i < kRows; ++i) {
            const int64_t last = run(
                db, QByteArrayLiteral("SELECT TIDCount FROM sysTableIDs WHERE TIDTableName='tblPatienten'"),
                {});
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
                    sql += QLatin1Char('\'') +
                           value.toString().replace(QLatin1Char('\''), QStringLiteral("''")) +
                           QLatin1Char('\'');
                else
                    sql += QString::number(value.toInt64());
            }
            sql += QStringLiteral(", 0)");
            run(db, sql.toUtf8(), {});
        }
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    });
    gSameStatementsSecondsPerIteration = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kRows);
    if (gRawSecondsPerIteration > 0)
        state.counters["ratio_to_raw"] = gSameStatementsSecondsPerIteration / gRawSecondsPerIteration;
}

void HelperInsertRecord(benchmark::State &state)
{
    const auto &rows = allPatients();
    const QString table = QStringLiteral("tblPatienten");
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString fileName = freshDatabase(workDir(), "helper.s3db");
        TmvDBConnection connection;
        connection.InitDirectSQLiteDatabase(fileName, QString());
        connection.SetConnected(true);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();

        connection.PSStartTransaction();
        for (int i = 0; i < kRows; ++i) {
            if (InsertRecord(&connection, table, patientFields(), rows[size_t(i)]) != 10000001 + i) {
                state.SkipWithError("unexpected record ID");
                break;
            }
        }
        connection.PSEndTransaction(true);

        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (bench::storedPatients(connection, false) != kRows)
            state.SkipWithError("rows missing");
        connection.SetConnected(false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    if (gRawSecondsPerIteration > 0)
        state.counters["ratio_to_raw"] = seconds / double(state.iterations()) / gRawSecondsPerIteration;
    if (gSameStatementsSecondsPerIteration > 0)
        state.counters["ratio_to_same"] =
            seconds / double(state.iterations()) / gSameStatementsSecondsPerIteration;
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

double gRawReadSecondsPerIteration = 0;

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

void RawRead(benchmark::State &state)
{
    const QString fileName = filledDatabase();
    sqlite3 *db = openDatabase(fileName);
    rawReadOnce(db); // warm-up, untimed: the file's pages in the cache, as for the turns
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rows = rawReadOnce(db);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (rows != kRows)
            state.SkipWithError("rows missing");
    }
    sqlite3_close(db);
    gRawReadSecondsPerIteration = median(seconds);
    state.SetItemsProcessed(state.iterations() * kRows);
}

size_t rowCount(size_t ARows)
{
    return ARows;
}

size_t rowCount(const TmvNamedValuesList &ARows)
{
    return ARows.size();
}

// Reads once per iteration through a connection to the filled database, after one untimed read (the first
// one fills the connection's caches), the release of what it gives included, as the raw read releases its
// values as it goes and the in-turns line times both. "ratio_to_raw" is the median read's time over the
// raw read's median, like the in-turns line's ratio; the two differ only by the drift of a shared
// machine's load between the lines, which the turns remove.
template <class Read> void timeReads(benchmark::State &state, Read read)
{
    TmvDBConnection connection;
    connection.InitDirectSQLiteDatabase(filledDatabase(), QString());
    connection.SetConnected(true);
    rowCount(read(connection));
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const size_t rows = rowCount(read(connection));
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (rows != size_t(kRows))
            state.SkipWithError("rows missing");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    if (gRawReadSecondsPerIteration > 0)
        state.counters["ratio_to_raw"] = median(seconds) / gRawReadSecondsPerIteration;
}

void ReadAsNamedValues(benchmark::State &state)
{
    timeReads(state, [](TmvDBConnection &AConnection) {
        return QueryRowsAsNamedValuesList(&AConnection, QStringLiteral("SELECT * FROM tblPatienten"), {},
                                          false, false);
    });
}

// The data-set layer alone: the same rows through the connection, every value read, nothing kept.
void ReadDataSetValues(benchmark::State &state)
{
    timeReads(state, [](TmvDBConnection &AConnection) {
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
    });
}

// The time this thread ran, which a busy machine's other work does not add to.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The value nine in ten of the values do not exceed.
double ninetiethPercentile(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[(values.size() * 9 + 9) / 10 - 1];
}

// The raw read and the read into named values in turns, so that both meet the same load of a shared
// machine. Each turn times one raw read and one read into named values, the release of the rows included
// (the raw read releases its texts as it goes). Counters: the medians over the turns of both wall-clock
// times (ms) and of the turns' ratios, "ratio_p90" the ratio nine in ten turns stay within; "cpu_ratio"
// the median ratio of the thread's CPU times.
void ReadAsNamedValuesInTurns(benchmark::State &state)
{
    const QString fileName = filledDatabase();
    sqlite3 *db = openDatabase(fileName);
    TmvDBConnection connection;
    connection.InitDirectSQLiteDatabase(fileName, QString());
    connection.SetConnected(true);
    using Clock = std::chrono::steady_clock;
    rawReadOnce(db); // warm-up, untimed, as for the lines above
    QueryRowsAsNamedValuesList(&connection, QStringLiteral("SELECT * FROM tblPatienten"), {}, false, false);
    std::vector<double> raw, ours, ratios, cpuRatios;
    for (auto _ : state) {
        const double cpuStart = threadSeconds();
        const auto start = Clock::now();
        const int rawRows = rawReadOnce(db);
        const auto middle = Clock::now();
        const double cpuMiddle = threadSeconds();
        size_t rows = 0;
        {
            const TmvNamedValuesList list = QueryRowsAsNamedValuesList(
                &connection, QStringLiteral("SELECT * FROM tblPatienten"), {}, false, false);
            rows = list.size();
        }
        const auto end = Clock::now();
        const double cpuEnd = threadSeconds();
        if (rawRows != kRows || rows != size_t(kRows))
            state.SkipWithError("rows missing");
        raw.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        ours.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
        ratios.push_back(ours.back() / raw.back());
        cpuRatios.push_back((cpuEnd - cpuMiddle) / (cpuMiddle - cpuStart));
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
    state.counters["raw_ms"] = median(raw);
    state.counters["ours_ms"] = median(ours);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_p90"] = ninetiethPercentile(ratios);
    state.counters["cpu_ratio"] = median(cpuRatios);
}

BENCHMARK(RawPreparedInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RawSameStatements)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(HelperInsertRecord)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(RawRead)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(ReadDataSetValues)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(ReadAsNamedValues)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(ReadAsNamedValuesInTurns)->Unit(benchmark::kMillisecond)->Iterations(41);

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
