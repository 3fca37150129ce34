// Running SQL through the connection component on SQLite files: the operations of the interface, the
// rewriting, the busy hooks, the SQL error log, nested transactions, the retry after a lost connection,
// the pool and the caches.
#include "data/mvcDBConnection.h"

#include "base/mvuDebugLog.h"
#include "base/mvuStrUtils.h"
#include "base/mvuUITools.h"
#include "base/mvuZLIBUtils.h"
#include "data/mvuDBUtils.h"
#include "data/mvuRepSystem.h"
#include "platform/ShellFolders.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/SqliteConnection.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mv {
namespace {

// A file that cannot be opened gives an empty text, so a missing log shows up as a failed contains
// check in the test that reads it.
QString readText(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A SQLite connection with a small patient table.
class SqlTest : public ::testing::Test {
protected:
    // Builds a fresh database file for the test at hand. The rows are chosen for the counts used
    // below: three rows in total, one of them (2, Huber) with PATVisibleState 1, and one (3,
    // Gruber) without a first name.
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so no statement runs without a
        // folder for the file.
        ASSERT_TRUE(dir.isValid());
        connection.SetName(QStringLiteral("dbTest"));
        connection.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("test.s3db")), QString());
        exec(QStringLiteral("CREATE TABLE tblPatienten (PATID INT, PATNachname VARCHAR(60), PATVorname "
                            "VARCHAR(60), PATNotiz NTEXT, PATVisibleState INT)"));
        exec(QStringLiteral("INSERT INTO tblPatienten VALUES (1, 'Berg', 'Anna', NULL, 0)"));
        exec(QStringLiteral("INSERT INTO tblPatienten VALUES (2, 'Huber', 'Karl', NULL, 1)"));
        exec(QStringLiteral("INSERT INTO tblPatienten VALUES (3, 'Gruber', NULL, NULL, 0)"));
    }
    // The hooks and the back-end factory outlive a single test, and several tests install lambdas
    // that refer to their own local variables. Resetting them here keeps the next test from
    // calling into variables that are gone.
    void TearDown() override
    {
        SQLConversionHook = ConvertDeletedToVisibleState;
        BusyStartHook = nullptr;
        BusyEndHook = nullptr;
        setInnerBackendFactory({});
    }
    // Runs through PSExecuteStatement with the last argument, the system query flag, set to false,
    // so the text also passes through the conversion hook. The return value is the number of rows
    // affected.
    int exec(const QString &sql, db::Params *params = nullptr)
    {
        return connection.PSExecuteStatement(sql, params, nullptr, false, false);
    }
    // The default comes back when there is no row or the field is NULL, as
    // QueryValueFallsBackToTheDefault checks.
    Variant value(const QString &sql, const Variant &def = Variant::null())
    {
        return connection.PSQueryValue(sql, def, nullptr, false);
    }
    // Counts through the fixture's own connection, also in tests that write through another one,
    // so the result shows what reached the file. Rows with PATVisibleState 1 count as well: the
    // untouched table gives 3.
    int patientCount() { return value(QStringLiteral("SELECT Count(*) FROM tblPatienten")).toInt(); }

    // Declared before the connection on purpose: members are destroyed in reverse order, so the
    // connection goes first and the database file is no longer held by it when the folder is
    // removed.
    QTemporaryDir dir;
    TmvDBConnection connection;
};

// ---- Statements and values --------------------------------------------------------------------------------

TEST_F(SqlTest, ExecuteReturnsRowsAffectedAndBindsParameters)
{
    // The quote in O'Neil would end a literal written into the text; as a bound value it needs no
    // escaping and must come back unchanged.
    db::Params params;
    params.add(QStringLiteral("Name")).setAsString(QStringLiteral("O'Neil"));
    params.add(QStringLiteral("ID")).setAsInteger(2);
    EXPECT_EQ(exec(QStringLiteral("UPDATE tblPatienten SET PATNachname = :Name WHERE PATID = :ID"), &params),
              1);
    EXPECT_EQ(VarToStr(value(QStringLiteral("SELECT PATNachname FROM tblPatienten WHERE PATID = 2"))),
              QStringLiteral("O'Neil"));
    // SQLite counts the rows the WHERE clause matches, not those whose value differs: rows 1 and 3
    // already hold 0 and still count, which gives 3.
    EXPECT_EQ(exec(QStringLiteral("UPDATE tblPatienten SET PATVisibleState = 0")), 3);
    // Matching no row is a result of 0 and no error.
    EXPECT_EQ(exec(QStringLiteral("DELETE FROM tblPatienten WHERE PATID > 10")), 0);
}

TEST_F(SqlTest, FirstWordSelectIsOpenedAnythingElseExecuted)
{
    // Opened: no rows affected. Executed: SQLite's command counts the rows it stepped through.
    EXPECT_EQ(exec(QStringLiteral("select * from tblPatienten")), 0);
    // The leading blank is enough to miss the test for the first word, so the same query is
    // executed instead of opened and returns its 3 rows as the count. The lower case of the line
    // before makes no difference.
    EXPECT_EQ(exec(QStringLiteral(" select * from tblPatienten")), 3);
    // With a pointer for the result the caller gets the opened data set, already on its first row,
    // while the return value stays 0.
    std::shared_ptr<db::DataSet> result;
    EXPECT_EQ(connection.PSExecuteStatement(QStringLiteral("SELECT PATID FROM tblPatienten ORDER BY PATID"),
                                            nullptr, &result, false, false),
              0);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isActive());
    EXPECT_EQ(result->field(0)->asInteger(), 1);
}

TEST_F(SqlTest, OpenQueriesHandTheirDataSetToTheCaller)
{
    // With ID = 1 the condition keeps rows 2 and 3, hence Huber and Gruber in PATID order.
    db::Params params;
    params.add(QStringLiteral("ID")).setAsInteger(1);
    const std::shared_ptr<db::DataSet> query = connection.PSOpenQuery(
        QStringLiteral("SELECT PATNachname FROM tblPatienten WHERE PATID > :ID ORDER BY PATID"), &params,
        false, false);
    QStringList names;
    // An opened data set already stands on its first row, so eof is tested before the first next;
    // calling next first would lose Huber. The lower-case field name shows that the lookup ignores
    // case.
    for (; !query->eof(); query->next())
        names += query->fieldByName(QStringLiteral("patnachname"))->asString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Huber"), QStringLiteral("Gruber")}));
    // The result holds its rows after the connection has gone away.
    const std::shared_ptr<db::DataSet> kept = connection.PSOpenQuery(
        QStringLiteral("SELECT PATID FROM tblPatienten ORDER BY PATID"), nullptr, false, false);
    connection.SetConnected(false);
    EXPECT_EQ(kept->field(0)->asInteger(), 1);

    // The connection was closed just above, and this call does not open it itself: the query has
    // to do so. The format puts the arguments straight into the text, so the quotes around %s
    // belong to the SQL.
    const std::shared_ptr<db::DataSet> formatted = connection.PSOpenQueryEx(
        QStringLiteral("SELECT PATVorname FROM tblPatienten WHERE PATNachname = '%s' AND PATID = %d"),
        {QStringLiteral("Berg"), 1}, false, false, false);
    EXPECT_TRUE(connection.Connected()) << "statements connect on demand";
    EXPECT_EQ(formatted->field(0)->asString(), QStringLiteral("Anna"));
}

TEST_F(SqlTest, AddDeleteLeavesRemovedRowsOut)
{
    // The connection was opened before tblPatienten existed, so the kinds it read then cannot
    // include this table. Without the reconnect the filter would have nothing to go by.
    connection.SetConnected(false);
    connection.SetConnected(true); // reads the delete-flag kinds of the new table
    EXPECT_EQ(connection.PSGetDeleteFlagKindByTableName(QStringLiteral("tblPatienten")), dfkVisibleState);
    // The default of -1 keeps a query without a value apart from a count of 0.
    const auto count = [&](bool addDelete) {
        return connection
            .PSQueryValueEx(QStringLiteral("SELECT Count(*) FROM tblPatienten"), {}, Variant(-1), addDelete,
                            false)
            .toInt();
    };
    EXPECT_EQ(count(false), 3);
    // Row 2 has PATVisibleState 1 and drops out, which leaves rows 1 and 3.
    EXPECT_EQ(count(true), 2);
    // The switch wins over the argument: addDelete is still true, yet row 2 is counted again.
    connection.SetPreventDeleteFieldHandling(true);
    EXPECT_EQ(count(true), 3);
}

TEST_F(SqlTest, QueryValueFallsBackToTheDefault)
{
    // The three ways a query can end: a value (row 1), no row at all (PATID 99) and a row whose
    // field is NULL (Gruber's first name). The last two must both give the default "-".
    const struct {
        const char *sql;
        Variant expected;
    } cases[] = {
        {"SELECT PATNachname FROM tblPatienten WHERE PATID = 1", Variant(QStringLiteral("Berg"))},
        {"SELECT PATNachname FROM tblPatienten WHERE PATID = 99", Variant(QStringLiteral("-"))},
        {"SELECT PATVorname FROM tblPatienten WHERE PATID = 3", Variant(QStringLiteral("-"))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VarToStr(value(QString::fromUtf8(c.sql), Variant(QStringLiteral("-")))),
                  VarToStr(c.expected))
            << c.sql;
    EXPECT_EQ(connection
                  .PSQueryValueEx(QStringLiteral("SELECT PATID FROM tblPatienten WHERE PATNachname = '%s'"),
                                  {QStringLiteral("Huber")}, Variant(0), false, false)
                  .toInt(),
              2);
}

TEST_F(SqlTest, ForEachCountsRowsFromZeroAndFreesOnError)
{
    // The callback gets the row and its index; the return value is the number of rows. Three rows
    // give the indexes 0, 1, 2 and a result of 3, so the last index is one less than the result.
    QList<int> indexes;
    QStringList names;
    const int rows = connection.PSForEachRecord(
        QStringLiteral("SELECT PATNachname FROM tblPatienten ORDER BY PATID"),
        [&](db::DataSet &row, int index) {
            indexes += index;
            names += row.field(0)->asString();
        },
        nullptr);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(indexes, (QList<int>{0, 1, 2}));
    EXPECT_EQ(names.first(), QStringLiteral("Berg"));

    // The %d becomes 1, so rows 2 and 3 are visited.
    EXPECT_EQ(connection.PSForEachRecordEx(
                  QStringLiteral("SELECT PATID FROM tblPatienten WHERE PATID > %d"),
                  [](db::DataSet &, int) {}, {1}, false, false, false),
              2);
    // An exception from the callback must pass through to the caller, and the query must be closed
    // on the way. The DROP TABLE that follows proves the second part, because SQLite refuses to
    // drop a table while a SELECT on it is unfinished.
    EXPECT_THROW(connection.PSForEachRecord(
                     QStringLiteral("SELECT PATID FROM tblPatienten"),
                     [](db::DataSet &, int) { throw Exception(QStringLiteral("Abbruch")); }, nullptr),
                 Exception);
    // The connection is still usable: no statement was left open.
    EXPECT_EQ(exec(QStringLiteral("DROP TABLE tblPatienten")), 0);
}

TEST_F(SqlTest, PreparedQueryIsUnopenedAndNotRewritten)
{
    // The prepared query becomes a child of this object and is deleted with it, so the test must
    // not delete it. With a null owner the caller has to do so, as the hook and log tests do.
    QObject owner;
    db::DataSet *query = connection.PSPrepareQueryEx(QStringLiteral("SELECT TOP %d PATID FROM tblPatienten"),
                                                     {2}, false, &owner, false);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->parent(), &owner);
    EXPECT_FALSE(query->isActive());
    // The %d is filled in but TOP stays: preparing does not turn it into LIMIT, although SQLite
    // could not run this text.
    EXPECT_EQ(query->sql(), QStringLiteral("SELECT TOP 2 PATID FROM tblPatienten"));

    // A connection that was never set up has nothing to prepare against and answers with a null
    // pointer, which callers must expect.
    TmvDBConnection empty;
    EXPECT_EQ(empty.PSPrepareQueryEx(QStringLiteral("SELECT 1"), {}, false, nullptr, false), nullptr);
}

// ---- Rewriting and the conversion hook --------------------------------------------------------------------

TEST_F(SqlTest, SQLiteTextsAreRewrittenFromTheServerDialect)
{
    // SQLite knows LIMIT and not TOP, so this query runs only if it was rewritten. In descending
    // order the first two of the ids 3, 2, 1 remain.
    const std::shared_ptr<db::DataSet> top = connection.PSOpenQuery(
        QStringLiteral("SELECT TOP 2 PATID FROM tblPatienten ORDER BY PATID DESC"), nullptr, false, false);
    QList<int> ids;
    for (; !top->eof(); top->next())
        ids += top->field(0)->asInteger();
    EXPECT_EQ(ids, (QList<int>{3, 2}));
    // SQLite has no two-argument IsNull: it only runs as IFNULL.
    EXPECT_EQ(VarToStr(value(
                  QStringLiteral("SELECT IsNull(PATVorname, 'ohne') FROM tblPatienten WHERE PATID = 3"))),
              QStringLiteral("ohne"));
}

// Kept outside the test because recordingHook is a plain function and cannot capture a local list.
// The test has to clear it before use.
QStringList hookCalls;
// Returns the text unchanged, so recording has no effect on what runs.
QString recordingHook(const QString &SQL, ImvDBConnection *)
{
    hookCalls += SQL;
    return SQL;
}

TEST_F(SqlTest, ConversionHookSeesEveryStatementButSystemQueries)
{
    hookCalls.clear();
    SQLConversionHook = recordingHook;
    // Reaches the hook as "SELECT PATID FROM tblPatienten LIMIT 1", which shows that the dialect
    // rewriting comes before the hook.
    value(QStringLiteral("SELECT TOP 1 PATID FROM tblPatienten"));
    // The last argument marks a system query, so "SELECT 2" must not appear in the list.
    connection.PSQueryValue(QStringLiteral("SELECT 2"), Variant(), nullptr, true);
    // From here on an ordinary query skips the hook, so "SELECT 3" is missing from the list, while
    // the prepared "SELECT 4" still reaches it.
    connection.SetPreventDeleteFieldHandling(true);
    value(QStringLiteral("SELECT 3"));
    // The prepared queries have no owner: the test frees them.
    delete connection.PSPrepareQueryEx(QStringLiteral("SELECT 4"), {}, false, nullptr, false);
    // Prepared as a system query, so "SELECT 5" stays out of the list although "SELECT 4" is in
    // it.
    delete connection.PSPrepareQueryEx(QStringLiteral("SELECT 5"), {}, false, nullptr, true);
    // The hook gets the rewritten text; the prepared query passes it also with PreventDeleteFieldHandling.
    EXPECT_EQ(hookCalls, (QStringList{QStringLiteral("SELECT PATID FROM tblPatienten LIMIT 1"),
                                      QStringLiteral("SELECT 4")}));
}

// ---- The statement as sent ----------------------------------------------------------------------------------

// A SQLite back-end that keeps every text it is given to run.
class RecordingBackend : public db::SqliteConnection {
public:
    // Keeps a reference and no copy, so the list must outlive the back-end.
    RecordingBackend(QStringList &received, const QString &file)
        : db::SqliteConnection(file), m_received(received)
    {
    }
    // Notes the text before running it, so a statement that fails is recorded too.
    int64_t execute(const QString &sql, const db::Params *params) override
    {
        m_received += sql;
        return db::SqliteConnection::execute(sql, params);
    }
    // Opened queries come this way and not through execute; without this override the SELECT cases
    // would leave the list empty.
    std::unique_ptr<db::Cursor> openCursor(const QString &sql, const db::Params *params) override
    {
        m_received += sql;
        return db::SqliteConnection::openCursor(sql, params);
    }

private:
    QStringList &m_received;
};

// Appends an SQL comment, which does not change what the statement does but shows in the text
// whether the hook was applied.
QString markingHook(const QString &SQL, ImvDBConnection *)
{
    return SQL + QStringLiteral(" /* hook */");
}

// The SQLite component as the program runs it, and the Firebird dialect through an alias of its driver
// (the rows come from the same SQLite file): the text each reports is the text its driver gets.
TEST_F(SqlTest, StatementTextAsSentIsWhatTheDriverGets)
{
    // The factory's back-ends write into this list by reference. It is declared before both
    // connections and so is destroyed after them.
    QStringList received;
    const QString file = dir.filePath(QStringLiteral("test.s3db"));
    // Affects connections opened from now on. The fixture's connection is already open on its own
    // back-end, so the catalog tables it creates below are not recorded.
    setInnerBackendFactory([&received, file](const InnerConnection &) {
        return std::make_unique<RecordingBackend>(received, file);
    });
    TmvDBConnection sqlite;
    sqlite.InitDirectSQLiteDatabase(file, QString());
    // The Firebird component reads the soft-delete columns from the server's catalog when it connects.
    exec(QStringLiteral("CREATE TABLE rdb$relation_fields (rdb$relation_name, rdb$field_name, "
                        "rdb$field_source, rdb$default_source, rdb$field_position)"));
    exec(QStringLiteral("CREATE TABLE rdb$relations (rdb$relation_name, rdb$view_blr, rdb$system_flag)"));
    const QString aliasName = QStringLiteral("FirebirdDialect");
    // The driver name selects the Firebird dialect, as the mode check in the loop confirms. The
    // collection is shared beyond this test, so the alias is removed again at the end.
    dbAliasCollection()->Add(aliasName)->SetDriverName(QStringLiteral("FD FIREBIRD"));
    TmvDBConnection firebird;
    firebird.SetAliasName(aliasName);
    firebird.SetPreventSetGlobals(true);
    firebird.SetAutoReadDataStructure(false);
    SQLConversionHook = markingHook;

    // Each dialect appears once as an ordinary and once as a system query. A system query goes
    // without the hook's mark, but the dialect rewriting still applies: IsNull becomes IFNULL in
    // the second case.
    const struct {
        TmvDBConnection *connection;
        TServerQueryMode mode;
        const char *sql;
        FormatArgs args;
        bool systemQuery;
        const char *sent;
    } cases[] = {
        {&sqlite, qsmSQLite, "SELECT TOP 1 PATID FROM tblPatienten WHERE PATID > %d", {1}, false,
         "SELECT PATID FROM tblPatienten WHERE PATID > 1 LIMIT 1 /* hook */"},
        {&sqlite, qsmSQLite, "SELECT IsNull(PATVorname, '%s') FROM tblPatienten", {QStringLiteral("-")},
         true, "SELECT IFNULL(PATVorname, '-') FROM tblPatienten"},
        {&firebird, qsmFireBird, "SELECT PATID FROM tblPatienten WHERE PATID = %d", {2}, false,
         "SELECT PATID FROM tblPatienten WHERE PATID = 2 /* hook */"},
        {&firebird, qsmFireBird, "UPDATE tblPatienten SET PATVorname = '%s' WHERE PATID = 3", {QStringLiteral("Eva")},
         true, "UPDATE tblPatienten SET PATVorname = 'Eva' WHERE PATID = 3"},
    };
    for (const auto &c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        c.connection->SetConnected(true);
        // Checked first because the expected texts make sense only in the right dialect; the fatal
        // check stops the test instead of reporting misleading differences.
        ASSERT_EQ(c.connection->PSGetQueryMode(), c.mode) << c.sql;
        const QString sent = c.connection->StatementTextAsSent(sql, c.args, false, c.systemQuery);
        EXPECT_EQ(sent, QString::fromUtf8(c.sent)) << c.sql;
        // Connecting can send statements of its own, so the list is emptied right before the one
        // to be compared.
        received.clear();
        // Takes the two routes to the driver: SELECT is opened and ends in openCursor, the UPDATE
        // ends in execute. PSExecuteStatement takes a finished text, so the arguments are
        // formatted in beforehand.
        if (sql.startsWith(QLatin1String("SELECT")))
            c.connection->PSOpenQueryEx(sql, c.args, false, false, c.systemQuery);
        else
            c.connection->PSExecuteStatement(Format(sql, c.args), nullptr, nullptr, false, c.systemQuery);
        // Comparing with a list of one also fails when the driver gets a second statement or none.
        EXPECT_EQ(received, QStringList{sent}) << c.sql;
    }
    // The connection is closed while the alias it was set up from still exists.
    firebird.SetConnected(false);
    dbAliasCollection()->RemoveItem(aliasName);
}

// Points to the list of the running test, or is null when nothing is to be recorded.
QStringList *loggedStatements = nullptr;

// Qt takes a plain function as message handler, hence the pointer above instead of a capture.
// While it is installed, messages of other categories are dropped, not passed on to the previous
// handler.
void recordStatementLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    if (loggedStatements && QLatin1String(context.category) == QLatin1String("mv.data.sql"))
        *loggedStatements << message;
}

// The statement log shows what the driver prepares: a one-row INSERT's literals as markers with the
// number of values, never the values (patient data).
TEST_F(SqlTest, StatementLogShowsThePreparedTextWithoutValues)
{
    QStringList lines;
    loggedStatements = &lines;
    // Switches on the debug output of this category; without the rule its lines could be filtered
    // out before they reach the handler.
    QLoggingCategory::setFilterRules(QStringLiteral("mv.data.sql.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(recordStatementLog);
    // Hands the text through unchanged, so the expected lines do not depend on a conversion.
    SQLConversionHook = [](const QString &SQL, ImvDBConnection *) { return SQL; };

    // Of the five values the four literals 4, 'Meier-Öztürk', 'Zoë' and 0 become markers, while
    // NULL stays as a word. That gives (?,?,?,NULL,?) with 4 parameters.
    exec(QStringLiteral("INSERT INTO tblPatienten VALUES (4, 'Meier-Öztürk', 'Zoë', NULL, 0)"));
    // A parameter the caller binds keeps its name in the log, and its value must not appear
    // either: the line ends with the count of 1.
    db::Params params;
    params.add(QStringLiteral("Name")).setAsString(QStringLiteral("Lindqvist"));
    exec(QStringLiteral("UPDATE tblPatienten SET PATNachname = :Name WHERE PATID = 4"), &params);
    connection.PSOpenQuery(QStringLiteral("SELECT PATNachname FROM tblPatienten WHERE PATID = 4"), nullptr,
                           false, false);
    // Preparing alone already writes a log line, and it shows TOP 1 as written, since a prepared
    // query is not rewritten.
    delete connection.PSPrepareQueryEx(QStringLiteral("SELECT TOP 1 PATID FROM tblPatienten"), {}, false,
                                       nullptr, false);

    // Undone before the checks, so that neither the value query below nor a later test writes into
    // the local list.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QStringLiteral("mv.data.sql.debug=false"));
    loggedStatements = nullptr;
    EXPECT_EQ(lines,
              (QStringList{
                  QStringLiteral("INSERT INTO tblPatienten VALUES (?,?,?,NULL,?) [4 Parameter]"),
                  QStringLiteral("UPDATE tblPatienten SET PATNachname = :Name WHERE PATID = 4 [1 Parameter]"),
                  QStringLiteral("SELECT PATNachname FROM tblPatienten WHERE PATID = 4 [0 Parameter]"),
                  QStringLiteral("SELECT TOP 1 PATID FROM tblPatienten [0 Parameter]"),
              }));
    // Lindqvist comes from the UPDATE and Zoë from the INSERT: the literals that were replaced by
    // markers really arrived, with the accented letter intact.
    EXPECT_EQ(
        VarToStr(value(QStringLiteral("SELECT PATNachname || PATVorname FROM tblPatienten WHERE PATID = 4"))),
        QStringLiteral("LindqvistZoë"));
}

// ---- Busy hooks -------------------------------------------------------------------------------------------

TEST_F(SqlTest, BusyHooksEncloseEveryStatementAlsoAFailingOne)
{
    // The hooks must come in pairs, one start and one end for a single statement.
    QStringList events;
    BusyStartHook = [&] { events += QStringLiteral("start"); };
    BusyEndHook = [&] { events += QStringLiteral("end"); };
    SQLConversionHook = [](const QString &SQL, ImvDBConnection *) { return SQL; };
    value(QStringLiteral("SELECT 1"));
    EXPECT_EQ(events, (QStringList{QStringLiteral("start"), QStringLiteral("end")}));
    events.clear();
    // The end hook has to run on the error path as well; otherwise the program would look busy for
    // good after a failed statement. The exception must still reach the caller.
    EXPECT_THROW(exec(QStringLiteral("SELECT * FROM tblGibtEsNicht")), db::DatabaseError);
    EXPECT_EQ(events, (QStringList{QStringLiteral("start"), QStringLiteral("end")}));
}

// ---- SQL error log ----------------------------------------------------------------------------------------

TEST_F(SqlTest, FailingStatementIsLoggedAndTheSameErrorReachesTheCaller)
{
    // The log lies in "appdebug" of the temporary folder when that folder exists.
    QTemporaryDir program;
    const QString temp = processTempPath();
    // The folder name is appended directly, so the temporary path has to end with a separator.
    QDir().mkpath(temp + QStringLiteral("appdebug"));
    // Lets the log pick its place anew now that the folder exists, with an empty program folder of
    // the test's own.
    rebuildDebugLog(program.path() + QLatin1Char('/'), temp, {QStringLiteral("feedback")});
    const QString logFile = SQLErrorFileName();
    // Fatal on purpose: the next line deletes this file, which must happen only inside the
    // temporary folder.
    ASSERT_TRUE(logFile.startsWith(temp)) << logFile.toStdString();
    // Removes what an earlier run left behind, so a match below can come only from the statement
    // of this test.
    QFile::remove(logFile);

    const QString sql = QStringLiteral("INSERT INTO tblGibtEsNicht VALUES ('Zeile mit Text')");
    try {
        exec(sql);
        FAIL() << "the table does not exist";
    } catch (const db::DatabaseError &e) {
        // A missing table counts as a syntax error and not as a lost connection, which matters
        // because the LostConnection tests expect a retry for the latter.
        EXPECT_EQ(e.kind(), db::DatabaseErrorKind::Syntax);
        EXPECT_TRUE(e.message().contains(QStringLiteral("tblGibtEsNicht")));
        const QString log = readText(logFile);
        // The log holds the message the caller gets, followed by the full statement text, so an
        // entry can be matched to the error seen.
        EXPECT_TRUE(log.contains(QStringLiteral("Error: DatabaseError (") + e.message() + QLatin1Char(')')));
        EXPECT_TRUE(log.contains(QStringLiteral("ASQL:\r\n") + sql));
    }
    // Points the log back to the module folder, because the temporary program folder disappears at
    // the end of this test.
    rebuildDebugLog(ModuleFolder(), processTempPath(), {QStringLiteral("feedback")});
}

// ---- Transactions -----------------------------------------------------------------------------------------

TEST_F(SqlTest, NestedTransactionsCommitOnceAtTheOutermostEnd)
{
    // The depth goes 1, 2 and after the ends 1, 0. Only the step to 0 commits, so a method that
    // opens its own transaction can be called inside another one.
    connection.PSStartTransaction();
    connection.PSStartTransaction();
    exec(QStringLiteral("DELETE FROM tblPatienten WHERE PATID = 1"));
    connection.PSEndTransaction(true);
    EXPECT_TRUE(connection.PSInTransaction()) << "the inner end commits nothing";
    connection.PSEndTransaction(true);
    EXPECT_FALSE(connection.PSInTransaction());
    EXPECT_EQ(patientCount(), 2);
}

TEST_F(SqlTest, InnerRollbackTurnsTheOuterCommitIntoARollback)
{
    // Both deletes belong to one database transaction. The inner end with false only lowers the
    // depth from 2 to 1 but marks the whole as failed, so the outer end with true rolls back and
    // all 3 rows are there again.
    connection.PSStartTransaction();
    exec(QStringLiteral("DELETE FROM tblPatienten WHERE PATID = 1"));
    connection.PSStartTransaction();
    exec(QStringLiteral("DELETE FROM tblPatienten WHERE PATID = 2"));
    connection.PSEndTransaction(false);
    EXPECT_TRUE(connection.PSInTransaction());
    connection.PSEndTransaction(true);
    EXPECT_FALSE(connection.PSInTransaction());
    EXPECT_EQ(patientCount(), 3);
    try {
        // The depth is already 0. An unmatched end must raise an error, and the message names the
        // connection.
        connection.PSEndTransaction(true);
        FAIL() << "one end too many";
    } catch (const ETransactionException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Es wurden zu viele Transaktionen aufgehoben. dbTest"));
    }
    // A new outermost level commits again.
    connection.PSStartTransaction();
    exec(QStringLiteral("DELETE FROM tblPatienten WHERE PATID = 3"));
    connection.PSEndTransaction(true);
    EXPECT_EQ(patientCount(), 2);
}

TEST_F(SqlTest, FailedStatementKeepsTheTransactionDepth)
{
    connection.PSStartTransaction();
    exec(QStringLiteral("DELETE FROM tblPatienten WHERE PATID = 1"));
    // The failing statement neither ends the transaction nor changes its depth, so the caller
    // still owes one PSEndTransaction. Its rollback brings row 1 back.
    EXPECT_THROW(exec(QStringLiteral("DELETE FROM tblGibtEsNicht")), db::DatabaseError);
    EXPECT_TRUE(connection.PSInTransaction());
    connection.PSEndTransaction(false);
    EXPECT_EQ(patientCount(), 3);
}

// Another workstation reading: its open read transaction keeps the commit from writing the file.
TEST_F(SqlTest, FailedCommitRollsBackAndEndsTheLevel)
{
    exec(QStringLiteral("PRAGMA busy_timeout = 200")); // the commit waits this long for the reader
    db::SqliteConnection reader(dir.filePath(QStringLiteral("test.s3db")));
    reader.open();
    // BEGIN alone takes no lock in SQLite; the SELECT after it takes the read lock, and the open
    // transaction holds it until COMMIT.
    reader.execute(QStringLiteral("BEGIN"));
    reader.execute(QStringLiteral("SELECT Count(*) FROM tblPatienten"));

    // The DELETE itself goes through beside a reader. Only the commit needs the file for itself,
    // so the error appears in PSEndTransaction and not earlier.
    connection.PSStartTransaction();
    exec(QStringLiteral("DELETE FROM tblPatienten WHERE PATID = 1"));
    try {
        connection.PSEndTransaction(true);
        FAIL() << "the commit went through a read lock";
    } catch (const db::DatabaseError &e) {
        EXPECT_EQ(e.kind(), db::DatabaseErrorKind::Busy) << e.message().toStdString();
    }
    // SQLite leaves a transaction open when its commit fails as busy. Without a rollback at this
    // point the connection would go on blocking other writers.
    EXPECT_FALSE(connection.PSInTransaction()) << "the write lock is still held";
    // The failed end has already used up the level, so a caller must not call PSEndTransaction
    // again in its error handling.
    EXPECT_THROW(connection.PSEndTransaction(false), ETransactionException) << "the level did not end";

    // The reader ends: it can write at once, and so can this connection, in a transaction of its own.
    reader.execute(QStringLiteral("COMMIT"));
    EXPECT_EQ(reader.execute(QStringLiteral("UPDATE tblPatienten SET PATVorname = 'Eva' WHERE PATID = 3")), 1);
    EXPECT_EQ(patientCount(), 3) << "the delete was not rolled back";
    connection.PSStartTransaction();
    exec(QStringLiteral("DELETE FROM tblPatienten WHERE PATID = 1"));
    connection.PSEndTransaction(true);
    EXPECT_EQ(patientCount(), 2);
}

// ---- Lost connections -------------------------------------------------------------------------------------

// A SQLite back-end standing in for a server whose connection can break: while it is broken every
// statement fails as a lost connection; reconnecting mends it.
struct ServerLine {
    // Shared by the test and the back-end, so a test can break the line from outside and see how
    // often it was opened.
    bool broken = false;
    int opens = 0;
};

class BreakingBackend : public db::SqliteConnection {
public:
    BreakingBackend(ServerLine &line, const QString &file) : db::SqliteConnection(file), m_line(line) {}
    // Counts only real connects: a call on an open connection leaves opens as it is. The line is
    // mended in both cases.
    void open() override
    {
        if (!isConnected())
            ++m_line.opens;
        m_line.broken = false;
        db::SqliteConnection::open();
    }
    // Throws before SQLite sees the statement, so the failed attempt changes nothing and a repeat
    // cannot delete twice. The error kind Connection is what marks it as a lost connection.
    int64_t execute(const QString &sql, const db::Params *params) override
    {
        if (m_line.broken)
            throw db::DatabaseError(QStringLiteral("[ConnectionWrite (send()).] Allgemeiner Netzwerkfehler"),
                                    db::DatabaseErrorKind::Connection);
        return db::SqliteConnection::execute(sql, params);
    }

private:
    ServerLine &m_line;
};

class LostConnection : public SqlTest {
protected:
    // Leaves an open server connection with opens at 1. The fixture's own connection is closed
    // first and comes back on demand when patientCount needs it.
    void SetUp() override
    {
        SqlTest::SetUp();
        connection.SetConnected(false);
        const QString file = dir.filePath(QStringLiteral("test.s3db"));
        // Applies to both connections from here on, so a reconnect of the fixture's connection
        // also raises opens.
        setInnerBackendFactory(
            [this, file](const InnerConnection &) { return std::make_unique<BreakingBackend>(line, file); });
        server.ApplySettings(TmvConnectionDescription{});
        server.SetPreventSetGlobals(true);
        server.SetAutoReadDataStructure(false);
        server.SetPreventDeleteFieldHandling(true);
        server.SetConnected(true);
    }
    int serverExec(const QString &sql)
    {
        return server.PSExecuteStatement(sql, nullptr, nullptr, false, false);
    }

    // Declared before server, whose back-end refers to it, and therefore destroyed after it.
    ServerLine line;
    TmvDBConnection server;
};

TEST_F(LostConnection, OutsideATransactionTheStatementRunsAgainAfterReconnecting)
{
    ASSERT_EQ(line.opens, 1);
    line.broken = true;
    // The first attempt fails, the connection is opened again, which mends the line, and the
    // second attempt deletes the row. The caller sees only the result 1.
    EXPECT_EQ(serverExec(QStringLiteral("DELETE FROM tblPatienten WHERE PATID = 1")), 1);
    // Has to be checked before patientCount, which reconnects the fixture's connection through the
    // same factory and would raise the number further.
    EXPECT_EQ(line.opens, 2);
    EXPECT_EQ(patientCount(), 2);
}

TEST_F(LostConnection, InsideATransactionTheErrorReachesTheCaller)
{
    // A new connection would know nothing of the first delete, and repeating only the second would
    // leave half the work done. So the error goes to the caller, who decides about the whole
    // transaction.
    server.PSStartTransaction();
    serverExec(QStringLiteral("DELETE FROM tblPatienten WHERE PATID = 1"));
    line.broken = true;
    try {
        serverExec(QStringLiteral("DELETE FROM tblPatienten WHERE PATID = 2"));
        FAIL() << "reconnecting would drop the transaction";
    } catch (const db::DatabaseError &e) {
        EXPECT_EQ(e.kind(), db::DatabaseErrorKind::Connection);
    }
    EXPECT_EQ(line.opens, 1) << "no reconnect";
    EXPECT_TRUE(server.PSInTransaction());
    // Mended by hand and not by open, so the transaction is still there for the rollback.
    line.broken = false;
    server.PSEndTransaction(false);
    EXPECT_EQ(patientCount(), 3) << "the earlier statement went with the rollback";
}

// ---- Pool -------------------------------------------------------------------------------------------------

TEST_F(SqlTest, PoolHandsOutClonesAndTakesThemBack)
{
    // Neither clone has been released when the next is requested, so they must be different
    // objects with the numbers 1 and 2.
    const std::shared_ptr<ImvDBConnection> first = connection.PSGetPooledClone();
    const std::shared_ptr<ImvDBConnection> second = connection.PSGetPooledClone();
    EXPECT_EQ(first->PSSelf()->objectName(), QStringLiteral("dbTest_POOL1"));
    EXPECT_EQ(second->PSSelf()->objectName(), QStringLiteral("dbTest_POOL2"));
    EXPECT_NE(first.get(), second.get());
    // A clone of the directly set-up file reaches the same database.
    EXPECT_EQ(
        first->PSQueryValue(QStringLiteral("SELECT Count(*) FROM tblPatienten"), Variant(0), nullptr, false)
            .toInt(),
        3);
    // Release makes the clone available again although the test still holds a pointer to it. The
    // next request gets the same object; with 1 and 2 both in use, the one after that has to
    // create number 3.
    first->PSReleaseToPool();
    EXPECT_EQ(connection.PSGetPooledClone().get(), first.get());
    const std::shared_ptr<ImvDBConnection> third = connection.PSGetPooledClone();
    EXPECT_EQ(third->PSSelf()->objectName(), QStringLiteral("dbTest_POOL3"));
    EXPECT_EQ(GetConnectionByName(QStringLiteral("dbTest_POOL2")).get(), second.get());
}

// ---- Tables and caches ------------------------------------------------------------------------------------

TEST_F(SqlTest, TableExistsIgnoresCaseAndReloadsOnRequest)
{
    EXPECT_TRUE(connection.PSTableExists(QStringLiteral("TBLPATIENTEN"), false));
    // The table names were read by the check before, so the new table stays unknown until a call
    // with true reads them again. Code that creates tables has to ask for that reload.
    exec(QStringLiteral("CREATE TABLE tblNeu (NEUID INT)"));
    EXPECT_FALSE(connection.PSTableExists(QStringLiteral("tblNeu"), false)) << "the cached names";
    EXPECT_TRUE(connection.PSTableExists(QStringLiteral("tblneu"), true));
    StringList names;
    connection.PSGetTableNames(names, false);
    EXPECT_EQ(names.toQStringList(), (QStringList{QStringLiteral("tblNeu"), QStringLiteral("tblPatienten")}));
}

TEST_F(SqlTest, FieldTypeCacheAnswersFromTheTableInformationAndKeepsTheAnswer)
{
    // Table information as a server catalog gives it: one Unicode column.
    auto info = std::make_unique<TmvTableInfo>(nullptr, QStringLiteral("tblPatienten"));
    // The answer follows the field type: ftWideMemo counts as Unicode, ftString does not.
    info->AddField(QStringLiteral("PATNachname"), ftString, false, QString(), 60);
    info->AddField(QStringLiteral("PATNotiz"), ftWideMemo, true, QString(), 0);
    connection.PSGetTableInfoList()->insert(QStringLiteral("tblPatienten"), std::move(info));

    EXPECT_TRUE(connection.PSIsFieldUnicode(QStringLiteral("tblPatienten"), QStringLiteral("PATNotiz")));
    EXPECT_FALSE(connection.PSIsFieldUnicode(QStringLiteral("tblPatienten"), QStringLiteral("PATNachname")));
    // An unknown field and an unknown table both give false and no error.
    EXPECT_FALSE(
        connection.PSIsFieldUnicode(QStringLiteral("tblPatienten"), QStringLiteral("PATGibtEsNicht")));
    EXPECT_FALSE(connection.PSIsFieldUnicode(QStringLiteral("tblUnbekannt"), QStringLiteral("PATNotiz")));
    // Drops the table information, so the next answer can come only from the cache per field. It
    // also shows that this cache ignores case and survives the clearing.
    ClearTableInfoCache(&connection);
    EXPECT_TRUE(connection.PSIsFieldUnicode(QStringLiteral("TBLPATIENTEN"), QStringLiteral("patnotiz")))
        << "answered from the cache";
}

TEST_F(SqlTest, RecordNumbersComeInBlocksPerTableAndSystem)
{
    exec(QStringLiteral("CREATE TABLE sysTableIDs (TIDTableName VARCHAR(60), TIDCount INT)"));
    // The number is the system number times 10000000 plus the table's counter: 1 * 10000000 + 1.
    // The system numbers -1 and 0 give the same result as 1.
    EXPECT_EQ(connection.PSGenID(QStringLiteral("tblPatienten"), -1, 1), 10000001);
    // Reserves five numbers and returns the first: 10000002 to 10000006 now belong to the caller,
    // and the counter stands at 6.
    EXPECT_EQ(connection.PSGenID(QStringLiteral("tblPatienten"), 0, 5), 10000002);
    // The trailing blank does not make it another table, and a count of 0 still takes one number,
    // so the counter goes to 7.
    EXPECT_EQ(connection.PSGenID(QStringLiteral("tblPatienten "), 1, 0), 10000007);
    // Another table has its own counter, which starts at 1.
    EXPECT_EQ(connection.PSGenID(QStringLiteral("tblTherapeuten"), 2, 1), 20000001);
    // The counter belongs to the table and goes on across systems: 300 * 10000000 + 8. This no
    // longer fits into 32 bits, hence the int64_t.
    EXPECT_EQ(connection.PSGenID(QStringLiteral("tblPatienten"), 300, 1), int64_t(3000000008));
    EXPECT_EQ(
        value(QStringLiteral("SELECT TIDCount FROM sysTableIDs WHERE TIDTableName = 'tblPatienten'")).toInt(),
        8);
}

// ---- Log and change-block tables
// ----------------------------------------------------------------------------

class LogTables : public SqlTest {
protected:
    // The tables start empty, so the tests can read back their single row without a condition.
    void SetUp() override
    {
        SqlTest::SetUp();
        exec(QStringLiteral("CREATE TABLE sysTableIDs (TIDTableName VARCHAR(64), TIDCount INT)"));
        exec(QStringLiteral(
            "CREATE TABLE tblLogs (LOGID BIGINT PRIMARY KEY, LOGAnlageAm DATETIME, LOGAnlageVon "
            "BIGINT, LOGAenderungAm DATETIME, LOGAenderungVon BIGINT, LOGTyp VARCHAR(50), LOGTyp2 "
            "VARCHAR(50), LOGDatum DATETIME, LOGExterneNr1 BIGINT, LOGExterneNr2 BIGINT, USRID "
            "BIGINT, LOGText IMAGE)"));
        exec(QStringLiteral(
            "CREATE TABLE sysREChangeBlocks (RECID BIGINT PRIMARY KEY, RECTimeStamp DATETIME, "
            "RECProcessed VARCHAR(1), USRID BIGINT, RECSystem INT, RECTemp INT, RECFilter1 INT, "
            "RECLocation VARCHAR(64), RECName VARCHAR(255), RECAction VARCHAR(1), RECData IMAGE, "
            "RECYear INT, RECMonth INT, RECDay INT)"));
    }
};

TEST_F(LogTables, SaveLogWritesTheWholeLogUnderItsTwoKindTexts)
{
    TmvLOG log;
    log.Log(QStringLiteral("Export gestartet"));
    log.Log(QStringLiteral("3 Dateien geschrieben"));
    // Called through the interface, the way code that knows only a save provider would do it.
    ImvLogSaveProvider &provider = connection;
    // The first two values are meant for LOGTyp and LOGTyp2. The 5 is no text, so LOGTyp2 stays
    // empty instead of becoming "5".
    EXPECT_TRUE(
        provider.SaveLog(log, {Variant(QStringLiteral("Export")), Variant(5), Variant(1), Variant(2)}));
    const std::shared_ptr<db::DataSet> row = connection.PSOpenQuery(
        QStringLiteral("SELECT LOGTyp, LOGTyp2, LOGText FROM tblLogs"), nullptr, false, false);
    ASSERT_FALSE(row->eof());
    EXPECT_EQ(row->field(0)->asString(), QStringLiteral("Export"));
    EXPECT_EQ(row->field(1)->asString(), QString()) << "a number is no kind text";
    // The text is stored compressed and has to be unpacked before the comparison; both log lines
    // lie in this one row.
    EXPECT_EQ(QString::fromLatin1(mvUncompressBytes(row->field(2)->asBytes())), log.LogText());
    row->next();
    EXPECT_TRUE(row->eof());
}

TEST_F(LogTables, ChangeBlocksGoToTheReplicationDatabaseAndNothingElseIsTaken)
{
    auto *block = TRepCustomChangeBlock::ExCreate<TRepDBChangeBlock>(
        nullptr, QStringLiteral("U"), QStringLiteral("10000001"), QStringLiteral("tblPatienten"),
        EncodeDateTime(2024, 3, 15, 9, 5, 0, 0), 0);
    // A QPointer turns null when its object is deleted, so the test can see the deletion without
    // touching freed memory.
    QPointer<TRepDBChangeBlock> watched = block;
    // With true the connection takes over the block and deletes it; the caller must not use the
    // pointer afterwards.
    EXPECT_TRUE(connection.PSSaveChangeBlock(block, true));
    EXPECT_TRUE(watched.isNull()) << "handed over and freed";
    EXPECT_EQ(value(QStringLiteral("SELECT RECName || '/' || RECAction FROM sysREChangeBlocks")).toString(),
              QStringLiteral("10000001/U"));

    // Lives on the stack, so it is passed with false: nobody else may delete it.
    QObject other;
    try {
        connection.PSSaveChangeBlock(&other, false);
        FAIL() << "no change block";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("ARep is no TRepCustomChangeBlock. Please contact your administrator!"));
    }
}

// ---- Small operations -------------------------------------------------------------------------------------

TEST_F(SqlTest, DialectValuesAndSwitches)
{
    const TDateTime day = EncodeDateTime(2024, 3, 15, 9, 5, 7, 0);
    EXPECT_EQ(connection.PSEncodeDateTime(day), QStringLiteral("'2024-03-15 09:05:07'"));
    // PSEncodeDate keeps the time part but sets it to midnight, so 09:05:07 becomes 00:00:00.
    EXPECT_EQ(connection.PSEncodeDate(day), QStringLiteral("'2024-03-15 00:00:00'"));
    EXPECT_FALSE(connection.PSUnicodeEnabled());
    EXPECT_EQ(connection.PSUnicodeStringPrefix(), QString());
    EXPECT_EQ(connection.PSDatabaseName(), QStringLiteral("undefined"));
    EXPECT_EQ(connection.PSGetDatabaseLimit(), 0);
    EXPECT_EQ(connection.PSGetDatabaseSize(), 0);
    // Without a separate replication database the connection itself takes that part, which is why
    // the change block above lands in the test's own file.
    EXPECT_EQ(connection.PSReplicationDatabase().get(), static_cast<ImvDBConnection *>(&connection));

    // A switch that is off gives an empty text and not "False", so callers have to compare with
    // "True".
    EXPECT_EQ(connection.PSPropertyValueByName(QStringLiteral("handlememoasbinary")), QString());
    connection.SetHandleMemoAsBinary(true);
    EXPECT_EQ(connection.PSPropertyValueByName(QStringLiteral("handlememoasbinary")), QStringLiteral("True"));
    EXPECT_EQ(connection.PSPropertyValueByName(QStringLiteral("AutoAlias")), QString());

    connection.SetReplicate(true);
    EXPECT_TRUE(connection.PSReplicate(QStringLiteral("tblPatienten")));
    // The table of the record numbers is excluded even with replication on, whatever the case of
    // its name.
    EXPECT_FALSE(connection.PSReplicate(QStringLiteral("SYSTABLEIDS")));
    // The mode of the single call wins over the connection's switch, in both directions: rmNone
    // prevents it here, and rmReplicate below allows it with the switch off.
    EXPECT_FALSE(connection.PSShallReplicate(QStringLiteral("tblPatienten"), rmNone));
    connection.SetReplicate(false);
    EXPECT_FALSE(connection.PSReplicate(QStringLiteral("tblPatienten")));
    EXPECT_TRUE(connection.PSShallReplicate(QStringLiteral("tblPatienten"), rmReplicate));
    // The ignore list wins over rmReplicate as well.
    connection.PSReplicationIgnoreTables().add(QStringLiteral("tblPatienten"));
    EXPECT_FALSE(connection.PSShallReplicate(QStringLiteral("tblPatienten"), rmReplicate));

    TmvDBConnection bare;
    EXPECT_TRUE(bare.PSSessionName().startsWith(QStringLiteral("dbx.")));
    // The prefix "dbx." has four characters, so at least four more must follow it.
    EXPECT_GE(bare.PSSessionName().size(), 8);
}

} // namespace
} // namespace mv
