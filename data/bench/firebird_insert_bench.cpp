// Writing patient rows on a Firebird server (a private instance, see FirebirdServer.h): 10,000 rows
// through InsertRecord (record numbering in sysTableIDs, audit columns, soft-delete default, one
// transaction around them all) against plain prepared INSERTs of the same columns through the same Qt
// driver (QIBASE), one run each. The tables come from the program's structure text.
//
// "ratio_to_raw" is InsertRecord's time over that of the prepared inserts of the same run. InsertRecord
// sends two statements per row, the floor one: the counter of sysTableIDs moved on and read back (one
// UPDATE ... RETURNING), then the row; both prepared once per transaction.
#include "base/BaseModules.h"
#include "data/DataModules.h"
#include "data/bench/BenchSupport.h"
#include "data/bench/PatientRows.h"
#include "data/mvcDBConnection.h"
#include "data/mvcDBUpdate.h"
#include "data/mvuDBUtils.h"
#include "data/testing/FirebirdServer.h"
#include "platform/rtl/Modules.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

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

double gRawSecondsPerIteration = 0;

void RawPreparedInsert(benchmark::State &state)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("bench.raw"));
    db.setHostName(server().host());
    db.setPort(server().port());
    db.setDatabaseName(database());
    db.setUserName(server().user());
    db.setPassword(server().password());
    if (!db.open()) {
        state.SkipWithError(qPrintable(db.lastError().text()));
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyTables();
        state.ResumeTiming();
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
            if (!query.exec()) {
                state.SkipWithError(qPrintable(query.lastError().text()));
                break;
            }
        }
        db.commit();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench.raw"));
    gRawSecondsPerIteration = seconds / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kRows);
}

void HelperInsertRecord(benchmark::State &state)
{
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        emptyTables();
        TmvDBConnection connection;
        useAlias(connection);
        connection.SetConnected(true);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        connection.PSStartTransaction();
        for (int i = 0; i < kRows; ++i) {
            if (InsertRecord(&connection, QStringLiteral("tblPatienten"), patientFields(),
                             allPatients()[size_t(i)]) == 0) {
                state.SkipWithError("insert failed");
                break;
            }
        }
        connection.PSEndTransaction(true);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (bench::storedPatients(connection, true) != kRows)
            state.SkipWithError("rows missing");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    if (gRawSecondsPerIteration > 0)
        state.counters["ratio_to_raw"] = seconds / double(state.iterations()) / gRawSecondsPerIteration;
}

BENCHMARK(RawPreparedInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(HelperInsertRecord)->Unit(benchmark::kMillisecond)->Iterations(1);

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
    TmvDBAliasItem *alias = dbAliasCollection()->Add(QStringLiteral("BenchPraxis"));
    alias->SetDriverName(QStringLiteral("FD FIREBIRD"));
    alias->Params().setValue(QStringLiteral("Server"), server().host());
    alias->Params().setValue(QStringLiteral("Port"), QString::number(server().port()));
    alias->Params().setValue(QStringLiteral("Database"), database());
    alias->Params().setValue(QStringLiteral("User_Name"), server().user());
    alias->Params().setValue(QStringLiteral("Password"), server().password());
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
