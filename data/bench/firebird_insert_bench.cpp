// Writing patient rows on a Firebird server (a private instance, see FirebirdServer.h): 10,000 rows
// through InsertRecord (record numbering in sysTableIDs, audit columns, soft-delete default, one
// transaction around them all) against plain prepared INSERTs of the same columns through the same Qt
// driver (QIBASE), in paired turns. The tables come from the program's structure text.
//
// "ratio_to_raw" is the median over the turns of InsertRecord's time over the prepared inserts' ("_p10",
// "_p90": the ratio one in ten turns stays below and above). InsertRecord
// sends two statements per row, the floor one: the counter of sysTableIDs moved on and read back (one
// UPDATE ... RETURNING), then the row; both prepared once per transaction.
#include "base/BaseModules.h"
#include "data/DataModules.h"
#include "data/bench/BenchSupport.h"
#include "data/bench/PatientRows.h"
#include "data/mvcDBConnection.h"
#include "data/mvcDBUpdate.h"
#include "data/mvuDBUtils.h"
#include "data/testing/FirebirdAlias.h"
#include "platform/rtl/Modules.h"
#include "platform/testing/BenchStats.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace {

using namespace mv;

using bench::allPatients;
using bench::kRows;
using bench::patientFields;

testing::FirebirdServer &server()
{
    static testing::FirebirdServer instance;
    return instance;
}

QString &database()
{
    static QString path;
    return path;
}

void useAlias(TmvDBConnection &AConnection)
{
    AConnection.SetAutoAlias(false);
    AConnection.SetAliasName(QStringLiteral("BenchPraxis"));
}

// Empties the tables between runs (not timed).
void emptyTables()
{
    TmvDBConnection connection;
    useAlias(connection);
    connection.SetConnected(true);
    for (const char *sql : {"DELETE FROM tblPatienten", "DELETE FROM sysTableIDs"})
        connection.PSExecuteStatement(QString::fromLatin1(sql), nullptr, nullptr, false, true);
    NextNumberCache()->ResetCache();
}

// The plain prepared inserts through the QIBASE driver, on a connection of their own; each insert()
// answers the seconds the rows and their commit took.
class RawInserts {
public:
    RawInserts()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), Name);
        db.setHostName(server().host());
        db.setPort(server().port());
        db.setDatabaseName(database());
        db.setUserName(server().user());
        db.setPassword(server().password());
        if (!db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
    }
    ~RawInserts() { QSqlDatabase::removeDatabase(Name); }

    double insert()
    {
        emptyTables();
        QSqlDatabase db = QSqlDatabase::database(Name);
        const auto start = std::chrono::steady_clock::now();
        db.transaction();
        QSqlQuery query(db);
        QStringList markers;
        for (int c = 0; c < patientFields().size() + 1; ++c)
            markers << QStringLiteral("?");
        query.prepare(QStringLiteral("INSERT INTO tblPatienten (PATID, ") +
                      patientFields().join(QStringLiteral(", ")) + QStringLiteral(") VALUES(") +
                      markers.join(QStringLiteral(", ")) + QLatin1Char(')'));
        for (int i = 0; i < kRows; ++i) {
            query.bindValue(0, 10000001 + i);
            const std::vector<Variant> &row = allPatients()[size_t(i)];
            for (size_t c = 0; c < row.size(); ++c)
                query.bindValue(int(c) + 1, c == 8 ? QVariant(row[c].toInt()) : QVariant(row[c].toString()));
            if (!query.exec())
                throw std::runtime_error(query.lastError().text().toStdString());
        }
        db.commit();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

private:
    static inline const QString Name = QStringLiteral("bench.raw");
};

// The rows through InsertRecord on a new connection (made untimed); the seconds the rows and their
// commit took.
double helperInsert()
{
    emptyTables();
    TmvDBConnection connection;
    useAlias(connection);
    connection.SetConnected(true);
    const auto start = std::chrono::steady_clock::now();
    connection.PSStartTransaction();
    for (int i = 0; i < kRows; ++i) {
        if (InsertRecord(&connection, QStringLiteral("tblPatienten"), patientFields(), allPatients()[size_t(i)]) ==
            0)
            throw std::runtime_error("insert failed");
    }
    connection.PSEndTransaction(true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (bench::storedPatients(connection, true) != kRows)
        throw std::runtime_error("rows missing");
    return seconds;
}

// Each iteration is one turn: the raw inserts and InsertRecord's, the one to go first alternating, so
// that both meet the same load of the shared machine and the same state of the server. The iteration's
// time is InsertRecord's. Counters: the medians of both (ms) and "ratio_to_raw", the median over the
// turns of InsertRecord's time over the raw inserts'.
void InsertInTurns(benchmark::State &state)
{
    try {
        RawInserts raw;
        std::vector<double> rawSeconds;
        std::vector<double> helperSeconds;
        for (auto _ : state) {
            if (rawSeconds.size() % 2 == 0) {
                rawSeconds.push_back(raw.insert());
                helperSeconds.push_back(helperInsert());
            } else {
                helperSeconds.push_back(helperInsert());
                rawSeconds.push_back(raw.insert());
            }
            state.SetIterationTime(helperSeconds.back());
        }
        state.counters["raw_ms"] = testing::median(rawSeconds) * 1000;
        state.counters["helper_ms"] = testing::median(helperSeconds) * 1000;
        bench::ratioCounters(state, "ratio_to_raw", testing::turnRatios(helperSeconds, rawSeconds));
        state.SetItemsProcessed(state.iterations() * kRows);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
    }
}

BENCHMARK(InsertInTurns)->Unit(benchmark::kMillisecond)->Iterations(6)->UseManualTime();

// The server, its database and the program's tables; false with a message when that fails.
bool setUpServer()
{
    if (!server().start()) {
        fprintf(stderr, "Firebird: %s\n", qPrintable(server().errorText()));
        return false;
    }
    database() = server().createDatabase(QStringLiteral("bench"));
    if (database().isEmpty()) {
        fprintf(stderr, "Firebird: %s\n", qPrintable(server().errorText()));
        return false;
    }
    mv::testing::addFirebirdAlias(server(), QStringLiteral("BenchPraxis"), database());
    QFile structure(QStringLiteral(":/resources/structure.txt"));
    if (!structure.open(QIODevice::ReadOnly))
        return false;
    TmvDBConnection connection;
    useAlias(connection);
    try {
        connection.SetConnected(true);
        TmvDBUpdate update;
        update.SetConnection(connection.asInterface());
        update.Structure().setText(QString::fromLatin1(structure.readAll()));
        update.PerformCheck();
    } catch (const Exception &e) {
        fprintf(stderr, "Firebird: %s\n", qPrintable(e.message()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The program's folders point into a work folder, so the run touches no real configuration.
    QTemporaryDir dir;
    bench::useWorkFolders(dir);
    QApplication app(argc, argv);
    mv::startModules({&mv::platformModules(), &mv::baseModules(), &mv::dataModules()});
    int result = 1;
    if (setUpServer()) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        result = 0;
    }
    server().stop();
    mv::stopModules();
    return result;
}
