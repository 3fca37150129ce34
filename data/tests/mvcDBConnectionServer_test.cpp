// The SQL Server routines of the connection component against a scripted server: edition, size limit,
// used size, database name and the replication log database.
#include "data/mvcDBConnection.h"

#include "platform/db/DatabaseError.h"

#include <gtest/gtest.h>
#include <map>

namespace mv {
namespace {

// The answers of a server: result rows per query text and rows affected per command; unknown texts fail.
struct Script {
    // One scripted answer. A row holds its values in the order of fields, so value i belongs to
    // column i; the rows are handed out in the order given here.
    struct Result {
        std::vector<db::FieldDef> fields;
        std::vector<std::vector<Variant>> rows;
    };
    // Keyed by the exact query text. A statement that differs by one blank or one capital letter
    // counts as unknown and fails.
    std::map<QString, Result> queries;
    // The number is what execute() returns for the command. The USE commands are scripted with -1,
    // that is without a row count.
    std::map<QString, int64_t> commands;
    // Looked at only after the exact text was not found in queries, so a scripted answer wins over
    // a prefix.
    QStringList emptyQueries; // queries beginning with one of these give no rows
    // Filled before the text is looked up, so a statement that then fails is listed too. Commands
    // and queries share the list, which shows their order against one another.
    QStringList statements;   // everything run, in order

    // Scripts the answer for one text and replaces an earlier answer for it, so a test can change
    // the server's state between two calls. Columns are declared as strings even where a row
    // carries a number, as the Count(*) answers do.
    void query(const QString &sql, const QStringList &columns, const std::vector<std::vector<Variant>> &rows)
    {
        Result result;
        for (const QString &column : columns)
            result.fields.push_back(db::FieldDef{column, ftString, 0, false});
        result.rows = rows;
        queries[sql] = result;
    }
};

// Runs over its own copy of the result. A test may script the same text anew without disturbing a
// cursor that is still open.
class ScriptedCursor : public db::Cursor {
public:
    explicit ScriptedCursor(const Script::Result &result) : m_result(result) {}
    const std::vector<db::FieldDef> &fieldDefs() const override { return m_result.fields; }
    bool fetch(std::vector<Variant> &row) override
    {
        // At the end the caller's row stays untouched. A result without rows gives false on the
        // first call already.
        if (m_next >= m_result.rows.size())
            return false;
        row = m_result.rows[m_next++];
        return true;
    }

private:
    Script::Result m_result;
    size_t m_next = 0;
};

// Stands in for the driver's connection and answers from the shared script. It keeps no data of
// its own besides the open flag, so two servers on one script give the same answers and write to
// the same statement list.
class ScriptedServer : public db::Connection {
public:
    explicit ScriptedServer(Script &script) : m_script(script) {}
    db::DriverKind driverKind() const override { return db::DriverKind::Odbc; }
    void open() override { m_open = true; }
    void close() override { m_open = false; }
    bool isConnected() const override { return m_open; }
    // The parameters are ignored: only the text decides the answer.
    int64_t execute(const QString &sql, const db::Params *) override
    {
        m_script.statements += sql;
        const auto found = m_script.commands.find(sql);
        // Throws the driver's own error type, so a routine under test meets the same failure as
        // with a real server that rejects the statement.
        if (found == m_script.commands.end())
            throw db::DatabaseError(QStringLiteral("Unbekannte Anweisung: ") + sql,
                                    db::DatabaseErrorKind::Syntax);
        return found->second;
    }
    void beginTransaction() override {}
    void commit() override {}
    void rollback() override {}
    bool inTransaction() const override { return false; }
    QStringList tableNames(bool) override { return {}; }
    int64_t lastInsertId() const override { return 0; }
    void registerFunction(const QString &, int, const db::ScalarFunction &) override {}
    std::unique_ptr<db::Cursor> openCursor(const QString &sql, const db::Params *) override
    {
        m_script.statements += sql;
        const auto found = m_script.queries.find(sql);
        if (found == m_script.queries.end()) {
            // A matching prefix gives a cursor with the single column "x" and no rows. That serves
            // long catalogue queries whose full text does not matter to a test.
            for (const QString &prefix : m_script.emptyQueries) {
                if (sql.startsWith(prefix))
                    return std::make_unique<ScriptedCursor>(
                        Script::Result{{db::FieldDef{QStringLiteral("x")}}, {}});
            }
        }
        // Reached with no exact text and no matching prefix. Failing here instead of giving an
        // empty result makes an unexpected query visible.
        if (found == m_script.queries.end())
            throw db::DatabaseError(QStringLiteral("Unbekannte Abfrage: ") + sql,
                                    db::DatabaseErrorKind::Syntax);
        return std::make_unique<ScriptedCursor>(found->second);
    }

private:
    Script &m_script;
    bool m_open = false;
};

// Connects a TmvDBConnection to the scripted server before the test body runs. The tests then
// script an answer and call the routine that asks for it.
class ServerRoutines : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be in place before SetConnected(). The factory makes a new server per inner
        // connection, yet they share this script, so what the log connection runs can be seen in
        // script.statements as well.
        setInnerBackendFactory(
            [this](const InnerConnection &) { return std::make_unique<ScriptedServer>(script); });
        script.query(QStringLiteral("SELECT cast(DB_Name() as varchar(1024))"), {QStringLiteral("name")},
                     {{Variant(QStringLiteral("praxis"))}});
        // The log connection's name is derived from this one: "dbServer" becomes "dbServer_log".
        connection.SetName(QStringLiteral("dbServer"));
        TmvConnectionDescription cd;
        cd.Params = QStringLiteral("HostName=srv01,DataBase=praxis,User_Name=kasse,Password=x");
        connection.ApplySettings(cd);
        // These switches are set before connecting, because a query run while connecting that the
        // script does not know would throw.
        connection.SetAutoReadDataStructure(false);
        connection.SetPreventDeleteFieldHandling(true);
        connection.SetPreventSetGlobals(true);
        connection.SetConnected(true);
    }
    // The factory captured this fixture, so it must not stay installed once the fixture is gone.
    void TearDown() override { setInnerBackendFactory({}); }
    void edition(const QString &version)
    {
        script.query(QStringLiteral("SELECT @@VERSION"), {QStringLiteral("v")}, {{Variant(version)}});
    }

    // Declared before connection and therefore destroyed after it: the scripted servers hold a
    // reference to the script.
    Script script;
    TmvDBConnection connection;
};

TEST_F(ServerRoutines, DialectAndDatabaseName)
{
    EXPECT_EQ(connection.PSGetQueryMode(), qsmMSSQL);
    EXPECT_TRUE(connection.PSUnicodeEnabled());
    EXPECT_EQ(connection.PSUnicodeStringPrefix(), QStringLiteral("N"));
    EXPECT_EQ(connection.PSDatabaseName(), QStringLiteral("praxis"));
}

TEST_F(ServerRoutines, SizeLimitFollowsTheExpressVersion)
{
    // The number before the first "." decides, in MB: up to 8 gives 2048, 9 gives 4096, 21 gives
    // 0. A text without a leading number, such as "" or "x.1", gives 0 too.
    const struct {
        const char *version;
        int limit;
    } cases[] = {{"8.00.2039", 2048}, {"1.0", 2048}, {"9.00.5000", 4096}, {"21.0.1", 0}, {"", 0}, {"x.1", 0}};
    // The limits by version apply to an Express edition only, so the edition has to be scripted
    // first.
    edition(QStringLiteral("Microsoft SQL Server 2005 - 9.00.5000 EXPRESS EDITION"));
    EXPECT_TRUE(connection.IsExpressEdition());
    for (const auto &c : cases) {
        // Here attribute_value is the third column, further down it is the only one. The routine
        // must find it by name, not by position.
        script.query(QStringLiteral("sp_server_info 500"),
                     {QStringLiteral("attribute_id"), QStringLiteral("attribute_name"),
                      QStringLiteral("attribute_value")},
                     {{Variant(500), Variant(QStringLiteral("SYS_SPROC_VERSION")),
                       Variant(QString::fromUtf8(c.version))}});
        EXPECT_EQ(connection.PSGetDatabaseLimit(), c.limit) << c.version;
    }
    script.query(QStringLiteral("sp_server_info 500"), {QStringLiteral("attribute_value")},
                 {{Variant(QStringLiteral("15.0.2000"))}});
    // Caught by hand because EXPECT_THROW could not compare the message.
    try {
        connection.PSGetDatabaseLimit();
        FAIL() << "no limit is known for version 15";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Diese Datenbankversion ist im Treiber noch nicht verankert."));
    }
    // Without a row there is no version to judge, and the answer is 0 instead of an exception.
    script.query(QStringLiteral("sp_server_info 500"), {QStringLiteral("attribute_value")}, {});
    EXPECT_EQ(connection.PSGetDatabaseLimit(), 0);
}

TEST_F(ServerRoutines, EditionTestIgnoresCase)
{
    // Real servers write "Express Edition"; older ones wrote the words in capitals.
    const struct {
        const char *version;
        bool express;
    } cases[] = {
        {"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 Express Edition (64-bit)", true},
        {"Microsoft SQL Server 2005 - 9.00.5000 EXPRESS EDITION", true},
        {"Microsoft SQL Server 2000 - 8.00.2039 DESKTOP ENGINE", true},
        {"Microsoft SQL Server 2000 - 8.00.2039 Desktop Engine", true},
        {"Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 Standard Edition (64-bit)", false},
    };
    // Scripting the version anew takes effect at once, so the edition must be asked from the
    // server again and not be remembered from the last case.
    for (const auto &c : cases) {
        edition(QString::fromUtf8(c.version));
        EXPECT_EQ(connection.IsExpressEdition(), c.express) << c.version;
    }
    // Another edition has no limit; an Express one of version 9 its 4 GB.
    EXPECT_EQ(connection.PSGetDatabaseLimit(), 2147483647);
    // Up to here sp_server_info had no answer in this test and would have failed. Only the Express
    // edition needs it.
    edition(QStringLiteral("Microsoft SQL Server 2005 - 9.00.5000 Express Edition"));
    script.query(QStringLiteral("sp_server_info 500"), {QStringLiteral("attribute_value")},
                 {{Variant(QStringLiteral("9.00.5000"))}});
    EXPECT_EQ(connection.PSGetDatabaseLimit(), 4096);
}

TEST_F(ServerRoutines, UsedSizeIsDatabaseLessUnallocated)
{
    // 120.50 less 20.25 is 100.25, reported as 100.
    script.query(QStringLiteral("sp_spaceused"),
                 {QStringLiteral("database_name"), QStringLiteral("database_size"),
                  QStringLiteral("unallocated space")},
                 {{Variant(QStringLiteral("praxis")), Variant(QStringLiteral("120.50 MB")),
                   Variant(QStringLiteral("20.25 MB"))}});
    EXPECT_EQ(connection.PSGetDatabaseSize(), 100);
    // "120 MB" counts as 0 for want of a ".", so 0 less 20.25 gives -20.
    script.query(QStringLiteral("sp_spaceused"),
                 {QStringLiteral("database_size"), QStringLiteral("unallocated space")},
                 {{Variant(QStringLiteral("120 MB")), Variant(QStringLiteral("20.25 MB"))}});
    EXPECT_EQ(connection.PSGetDatabaseSize(), -20) << "no \".\": no number";
    script.query(QStringLiteral("sp_spaceused"),
                 {QStringLiteral("database_size"), QStringLiteral("unallocated space")}, {});
    EXPECT_EQ(connection.PSGetDatabaseSize(), 0);
}

// Adds a second database, praxis_log, to the server. As scripted here it exists and can be
// switched to; whether it holds the replication tables is left to the test.
class LogDatabase : public ServerRoutines {
protected:
    void SetUp() override
    {
        ServerRoutines::SetUp();
        script.query(QStringLiteral("SELECT Count(*) FROM master.dbo.sysdatabases WHERE name='praxis_log'"),
                     {QStringLiteral("n")}, {{Variant(1)}});
        // The map tells capitals apart, so both spellings are needed: LogDatabaseExists() tries
        // praxis_log, the log connection itself switches to praxis_Log.
        script.commands[QStringLiteral("USE praxis_log")] = -1;
        script.commands[QStringLiteral("USE praxis")] = -1;
        script.commands[QStringLiteral("USE praxis_Log")] = -1;
        // The log connection reads the soft-delete columns when it connects.
        script.emptyQueries += QStringLiteral("SELECT sysObjects.name AS TableName");
    }
    // The count says how many of the two tables exist; only 2 makes the log database fit for
    // replication.
    void replicationTables(int count)
    {
        script.query(QStringLiteral("SELECT Count(*) FROM sys.tables WHERE name in ('sysREChangeBlocks', "
                                    "'sysTableIDs')"),
                     {QStringLiteral("n")}, {{Variant(count)}});
    }
};

TEST_F(LogDatabase, ReplicationGoesToTheLogDatabaseWhenItHasTheTables)
{
    replicationTables(2);
    EXPECT_TRUE(connection.LogDatabaseExists());
    const std::shared_ptr<ImvDBConnection> log = connection.PSReplicationDatabase();
    // The cast brings both pointers to the interface type, so that the addresses can be compared.
    ASSERT_NE(log.get(), static_cast<ImvDBConnection *>(&connection));
    EXPECT_EQ(log->PSSelf()->objectName(), QStringLiteral("dbServer_log"));
    EXPECT_EQ(log->PSGetDatabaseKind(), mvdkTransaction);
    // The log connection has no further log database, which ends the chain here.
    EXPECT_EQ(log->PSReplicationDatabase(), nullptr);
    EXPECT_TRUE(script.statements.contains(QStringLiteral("USE praxis_Log")));
    // Decided once.
    script.statements.clear();
    EXPECT_EQ(connection.PSReplicationDatabase().get(), log.get());
    EXPECT_TRUE(script.statements.isEmpty());
}

TEST_F(LogDatabase, WithoutTheTablesTheConnectionServesItself)
{
    // One of two tables is not enough. The returned pointer then refers to the fixture's own
    // member, so it must not delete what it points to.
    replicationTables(1);
    EXPECT_EQ(connection.PSReplicationDatabase().get(), static_cast<ImvDBConnection *>(&connection));
}

TEST_F(LogDatabase, MissingOrUnusableLogDatabaseFailsTheTest)
{
    script.query(QStringLiteral("SELECT Count(*) FROM master.dbo.sysdatabases WHERE name='praxis_log'"),
                 {QStringLiteral("n")}, {{Variant(0)}});
    EXPECT_FALSE(connection.LogDatabaseExists());

    script.query(QStringLiteral("SELECT Count(*) FROM master.dbo.sysdatabases WHERE name='praxis_log'"),
                 {QStringLiteral("n")}, {{Variant(1)}});
    // Five affected rows instead of -1: the switch counts as failed although the command raised no
    // error.
    script.commands[QStringLiteral("USE praxis_log")] = 5;
    script.statements.clear();
    EXPECT_FALSE(connection.LogDatabaseExists());
    EXPECT_EQ(script.statements.last(), QStringLiteral("USE praxis")) << "back to the database in every case";

    // Now the USE command itself throws. LogDatabaseExists() has to turn the error into false and
    // still switch back.
    script.commands.erase(QStringLiteral("USE praxis_log"));
    script.statements.clear();
    EXPECT_FALSE(connection.LogDatabaseExists());
    EXPECT_EQ(script.statements.last(), QStringLiteral("USE praxis"));
}

} // namespace
} // namespace mv
