/*
 * Checks the code that rewrites SQL Server statements for SQLite, takes statements apart into
 * clauses and rebuilds them, and splits them at top-level UNIONs. The table-driven tests send each
 * input through the class under test and compare the result with a fixed text. Where that text is
 * a complete statement, an in-memory SQLite database also prepares it, so a wrong expectation
 * fails too. Text that may still hold SQL Server syntax goes through forSQLite first. The parser
 * keeps state from one call to the next, so forSQLite makes a new one for each statement.
 */
#include "data/mvuSQLSystem.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <ostream>
#include <sqlite3.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand outside the anonymous
// namespace, beside QString itself. With it a failed comparison shows readable quoted text instead
// of a list of characters.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace mv;

// An in-memory SQLite database with the tables the statements below name, so that every SQLite text a test
// expects is also checked by the real parser.
class SQLiteCheck {
public:
    // Each object has its own database, because ":memory:" is private to the connection that opens
    // it. Rows inserted by one test therefore cannot reach another.
    SQLiteCheck()
    {
        sqlite3_open(":memory:", &m_db);
        // One sqlite3_exec call runs all four statements. The columns of t, u and y have no types
        // because the tests only prepare statements on them, which needs the names to exist and
        // nothing more. A new case that names another table or column needs it added here.
        exec("CREATE TABLE t (a, b, c, x);"
             "CREATE TABLE u (a, b, c, x);"
             "CREATE TABLE y (x);"
             "CREATE TABLE tblPatienten (PATID INTEGER, PATName VARCHAR(60), PATVisibleState INTEGER);");
    }
    // sqlite3_close refuses to close while prepared statements are open, so the methods below
    // finalize theirs before they return.
    ~SQLiteCheck() { sqlite3_close(m_db); }

    // Empty when SQL prepares as exactly one statement; else SQLite's message.
    QString prepareError(const QString &sql) const
    {
        // The bytes stay in a local variable because tail points into them after the prepare call.
        // A temporary would be gone by the time tail is read.
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        const char *tail = nullptr;
        // Preparing parses the text and resolves its table and column names without running it.
        // Only the first statement is compiled; tail is left at whatever follows it.
        const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, &tail);
        QString error;
        // An empty or blank text is no error for SQLite: it returns SQLITE_OK with a null
        // statement, which is why that case is tested separately. The message is copied before the
        // finalize call below, since a later call on the connection may change it.
        if (rc != SQLITE_OK)
            error = QString::fromUtf8(sqlite3_errmsg(m_db));
        else if (!stmt)
            error = QStringLiteral("no statement");
        else if (!QByteArray(tail).trimmed().isEmpty())
            error = QStringLiteral("text after the statement: ") + QString::fromUtf8(tail);
        // Finalizing a null pointer does nothing, so the failed cases can share this line.
        sqlite3_finalize(stmt);
        return error;
    }

    // ASSERT_EQ leaves the function with a plain return, so exec must return void. A failure ends
    // only exec itself; the caller goes on with the test marked as failed.
    void exec(const char *sql) const
    {
        ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    }

    // The first column of every row.
    QStringList column(const QString &sql) const
    {
        QStringList values;
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt *stmt = nullptr;
        // A failed prepare comes back as a single entry starting with "error: ", so the comparison
        // in the test shows SQLite's message. The statement pointer is null then and needs no
        // finalize. The length -1 makes SQLite read up to the terminating zero that QByteArray
        // keeps.
        if (sqlite3_prepare_v2(m_db, utf8.constData(), -1, &stmt, nullptr) != SQLITE_OK)
            return {QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(m_db))};
        // The text SQLite returns is valid only until the next step, so each value is copied into
        // a QString inside the loop.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            values += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return values;
    }

private:
    // Owned by this object: opened in the constructor and closed in the destructor.
    sqlite3 *m_db = nullptr;
};

// What the connection sends for a statement written in the SQL Server dialect.
QString forSQLite(const QString &sql)
{
    // A new parser for each call, so that an open parenthesis or unfinished name from an earlier
    // text cannot affect this one.
    return TmvSQLiteParser().ParseSQL(sql);
}

// The parser returns this text in place of the statement. With parentheses left open it also
// appends their number, as in " (offen 2)"; with one closing parenthesis too many it returns the
// text alone.
const QString unbalanced =
    QStringLiteral("ERROR: Die Anzahl der geöffneten und geschlossenen Klammern stimmt nicht überein");

// ---- TmvSQLiteParser ------------------------------------------------------------------------------------

TEST(SQLiteParser, RewritesSQLServerTextForSQLite)
{
    // The input and the exact text expected for it, including blanks and line breaks.
    struct Case {
        QString sqlServer, sqlite;
    };
    // In the first case "TOP 10 " is cut out and " LIMIT 10" is put at the end. In the fourth the
    // limit belongs to the inner level, so " LIMIT 5" goes in front of the closing parenthesis and
    // not behind z. In the case with "TOP 2\r\n" the dropped character is the \r, which is why the
    // result still has the \n and both blanks.
    const Case cases[] = {
        {"SELECT TOP 10 PATName FROM tblPatienten ORDER BY PATName",
         "SELECT PATName FROM tblPatienten ORDER BY PATName LIMIT 10"},
        {"SELECT IsNull(a, 0) FROM t", "SELECT IFNULL(a, 0) FROM t"},
        {"SELECT SUM(x) FROM t", "SELECT TOTAL(x) FROM t"},
        {"SELECT * FROM (SELECT TOP 5 x FROM y) z", "SELECT * FROM (SELECT x FROM y LIMIT 5) z"},
        {"SELECT a FROM t WHERE b = 'TOP 5'", "SELECT a FROM t WHERE b = 'TOP 5'"},
        // Names are matched ignoring case and replaced by the table's spelling.
        {"select top 5 isnull(sum(x), 0) from t", "select IFNULL(TOTAL(x), 0) from t LIMIT 5"},
        {"SELECT DISTINCT TOP 3 a FROM t", "SELECT DISTINCT a FROM t LIMIT 3"},
        // Each level gets its own LIMIT at its own end.
        {"SELECT TOP 1 a FROM t WHERE b IN (SELECT TOP 3 b FROM u ORDER BY b) ORDER BY a",
         "SELECT a FROM t WHERE b IN (SELECT b FROM u ORDER BY b LIMIT 3) ORDER BY a LIMIT 1"},
        // The character after the count is dropped with it.
        {"SELECT TOP 2\r\n  a FROM t", "SELECT \n  a FROM t LIMIT 2"},
        // Only whole identifiers are replaced.
        {"SELECT a AS summe, b AS topx, c AS isnull_ FROM t",
         "SELECT a AS summe, b AS topx, c AS isnull_ FROM t"},
        // Single-quoted text is copied as it stands: no names, no parentheses.
        {"SELECT SUM(x) FROM t WHERE b = 'SUM(x) IsNull(a) TOP 3'",
         "SELECT TOTAL(x) FROM t WHERE b = 'SUM(x) IsNull(a) TOP 3'"},
        {"SELECT SUM(x) FROM t WHERE b = 'it''s ) (' AND c = ')'",
         "SELECT TOTAL(x) FROM t WHERE b = 'it''s ) (' AND c = ')'"},
    };
    // One database serves all cases, since preparing a statement changes nothing in it.
    const SQLiteCheck db;
    for (const Case &c : cases) {
        // Adds the input text to each failure message in this pass; otherwise the message would
        // not tell which case failed.
        SCOPED_TRACE(c.sqlServer.toStdString());
        EXPECT_EQ(TmvSQLiteParser().ParseSQL(c.sqlServer), c.sqlite);
        // The expected text is prepared, not the parser's output, so a mistake in the table is
        // reported even when the parser agrees with it.
        EXPECT_EQ(db.prepareError(c.sqlite), QString());
    }
}

TEST(SQLiteParser, UnbalancedParenthesesGiveErrorText)
{
    struct Case {
        QString sql, result;
    };
    // "SELECT SUM((x FROM t" opens two levels and closes none, hence "offen 2". In the last two
    // cases the quoted parenthesis does not count: the fourth is left with one open level, and in
    // the fifth the final parenthesis closes a level that was not opened.
    const Case cases[] = {
        {"SELECT a) FROM t", unbalanced},
        {"SELECT (a FROM t", unbalanced + " (offen 1)"},
        {"SELECT SUM((x FROM t", unbalanced + " (offen 2)"},
        {"SELECT a FROM t WHERE b = '(' AND (c = 1", unbalanced + " (offen 1)"},
        {"SELECT a FROM t WHERE b = ')' AND c = 1)", unbalanced},
    };
    const SQLiteCheck db;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        EXPECT_EQ(TmvSQLiteParser().ParseSQL(c.sql), c.result);
        // Sent on, the text fails at the database.
        EXPECT_NE(db.prepareError(c.result), QString());
    }
}

TEST(SQLiteParser, KeepsItsStateBetweenCalls)
{
    // One parser takes all four calls here, because what passes from one call to the next is the
    // subject of the test.
    TmvSQLiteParser parser;
    // The error text does not reset the parser: the level stays open for the next call.
    EXPECT_EQ(parser.ParseSQL("SELECT (a"), unbalanced + " (offen 1)");
    // The open level of the first call is closed by the second.
    EXPECT_EQ(parser.ParseSQL("b) FROM t"), "b) FROM t");
    // So is a name: it is examined where it ends, and what it replaces is taken off that call's text.
    EXPECT_EQ(parser.ParseSQL("SELECT S"), "SELECT S");
    // The S was already returned by the call before, so the two results joined would read "SELECT
    // STOTAL(x) FROM t". A statement therefore has to be passed whole in a single call.
    EXPECT_EQ(parser.ParseSQL("UM(x) FROM t"), "TOTAL(x) FROM t");
}

TEST(SQLiteParser, AChangedTableBelongsToItsParserAlone)
{
    // The changes go to this object, which stays alive while the second parser below is made and
    // used. A table shared by all parsers would show up there.
    TmvSQLiteParser changed;
    changed.AddReplace("len", "LEN", "LENGTH");
    // SUM is already in the table, so this changes what it is replaced with and adds no second
    // entry.
    changed.AddReplace("SUM", "SUM", "SUMME");
    changed.RemoveReplace("isnull");
    // IsNull comes back exactly as written once its entry is removed. SUMME is no function SQLite
    // knows, so these texts are compared but not prepared.
    EXPECT_EQ(changed.ParseSQL("SELECT Len(a), Sum(b), IsNull(c, 0) FROM t"),
              "SELECT LENGTH(a), SUMME(b), IsNull(c, 0) FROM t");
    // A parser made after the changes still has the built-in entries for SUM and ISNULL and does
    // not know LEN.
    EXPECT_EQ(TmvSQLiteParser().ParseSQL("SELECT Len(a), Sum(b), IsNull(c, 0) FROM t"),
              "SELECT Len(a), TOTAL(b), IFNULL(c, 0) FROM t");
}

TEST(SQLiteParser, ReplacementTableCanBeChanged)
{
    TmvSQLiteParser parser;
    parser.AddReplace("len", "LEN", "LENGTH");
    // The entry is found whatever the case of its name, so "IsNull" takes the place of the
    // built-in IFNULL rule.
    parser.AddReplace("IsNull", "ISNULL", "COALESCE");
    parser.RemoveReplace("sum");
    // Removing a name that is not in the table is allowed and changes nothing.
    parser.RemoveReplace("NOTTHERE");
    struct Case {
        QString sqlServer, sqlite;
    };
    // With its entry removed, SUM passes through unchanged. SQLite has a SUM of its own, so that
    // text still prepares.
    const Case cases[] = {
        {"SELECT Len(a) FROM t", "SELECT LENGTH(a) FROM t"},
        {"SELECT isnull(a, 0) FROM t", "SELECT COALESCE(a, 0) FROM t"},
        {"SELECT SUM(x) FROM t", "SELECT SUM(x) FROM t"},
    };
    const SQLiteCheck db;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sqlServer.toStdString());
        EXPECT_EQ(parser.ParseSQL(c.sqlServer), c.sqlite);
        EXPECT_EQ(db.prepareError(c.sqlite), QString());
    }
}

// ---- TSQLObject -----------------------------------------------------------------------------------------

TEST(SQLObject, RoundTripsStatements)
{
    // The input statement with what TSQLObject should report for it after parsing.
    struct Case {
        QString sql, rebuilt;
        const char *where; // null: not checked
        const char *from;
        // Counts the sub-selects with an alias directly in this statement's FROM. One nested
        // deeper belongs to the inner statement: the case with aliases i and o gives 1, not 2.
        int sourceQueries;
    };
    // Keywords come back in capitals and runs of blanks, tabs and line breaks become one blank,
    // while names keep their case. With one sub-select in FROM, Where returns the inner condition
    // "b = 1" and the outer "x.a > 0" stays only in the rebuilt text. With two sub-selects Where
    // is empty, although y has a condition of its own.
    const Case cases[] = {
        {"select a, b from t where b = 1 order by a", "SELECT a, b FROM t WHERE b = 1 ORDER BY a", "b = 1",
         "t", 0},
        {"SELECT  a,\r\n\tb   FROM t", "SELECT a, b FROM t", "", "t", 0},
        {"SELECT a, COUNT(*) FROM t WHERE b > 0 GROUP BY a HAVING COUNT(*) > 1 ORDER BY a DESC",
         "SELECT a, COUNT(*) FROM t WHERE b > 0 GROUP BY a HAVING COUNT(*) > 1 ORDER BY a DESC", "b > 0", "t",
         0},
        // Clauses come back in their fixed order.
        {"SELECT a FROM t ORDER BY a WHERE b = 1", "SELECT a FROM t WHERE b = 1 ORDER BY a", "b = 1", "t", 0},
        {"insert into t (a, b) select a, b from u where c = 1",
         "INSERT INTO t (a, b) SELECT a, b FROM u WHERE c = 1", "c = 1", "u", 0},
        {"SELECT TOP 10 a FROM t ORDER BY a", "SELECT TOP 10 a FROM t ORDER BY a", "", "t", 0},
        {"SELECT a FROM t WHERE b IN (SELECT b FROM u GROUP BY b) ORDER BY a",
         "SELECT a FROM t WHERE b IN (SELECT b FROM u GROUP BY b) ORDER BY a", nullptr, "t", 0},
        // A sub-select in FROM: Where addresses the inner statement.
        {"SELECT * FROM (SELECT a FROM t WHERE b = 1) x WHERE x.a > 0",
         "SELECT * FROM (SELECT a FROM t WHERE b = 1) x WHERE x.a > 0", "b = 1",
         "(SELECT a FROM t WHERE b = 1) x", 1},
        {"SELECT * FROM (SELECT a FROM t UNION SELECT b FROM u) x",
         "SELECT * FROM (SELECT a FROM t\r\nUNION\r\n SELECT b FROM u) x", "",
         "(SELECT a FROM t\r\nUNION\r\n SELECT b FROM u) x", 1},
        {"SELECT * FROM (SELECT a FROM t) x JOIN (SELECT b FROM u WHERE c = 2) y ON x.a = y.b",
         "SELECT * FROM (SELECT a FROM t) x JOIN (SELECT b FROM u WHERE c = 2) y ON x.a = y.b", "",
         "(SELECT a FROM t) x JOIN (SELECT b FROM u WHERE c = 2) y ON x.a = y.b", 2},
        {"SELECT * FROM (SELECT * FROM (SELECT a FROM t) i) o",
         "SELECT * FROM (SELECT * FROM (SELECT a FROM t) i) o", "", "(SELECT * FROM (SELECT a FROM t) i) o",
         1},
        // Without an alias the sub-select stays in the text.
        {"SELECT * FROM u, (SELECT a FROM t)", "SELECT * FROM u, (SELECT a FROM t)", "",
         "u, (SELECT a FROM t)", 0},
        // Quoted text is kept whole: keywords, blanks and case inside it stay as they are.
        {"SELECT a FROM t WHERE b = 'x where  y order by z' ORDER BY a",
         "SELECT a FROM t WHERE b = 'x where  y order by z' ORDER BY a", "b = 'x where  y order by z'", "t",
         0},
        {"SELECT a FROM t WHERE b = 'O''Neil  from ''x'' group by c' AND c = 2",
         "SELECT a FROM t WHERE b = 'O''Neil  from ''x'' group by c' AND c = 2",
         "b = 'O''Neil  from ''x'' group by c' AND c = 2", "t", 0},
        {"SELECT a FROM t WHERE b = 'insert into t select $ORDERBY$' AND c = 'having )(\"'",
         "SELECT a FROM t WHERE b = 'insert into t select $ORDERBY$' AND c = 'having )(\"'",
         "b = 'insert into t select $ORDERBY$' AND c = 'having )(\"'", "t", 0},
        {"SELECT a AS \"order by  x\" FROM t", "SELECT a AS \"order by  x\" FROM t", "", "t", 0},
        {"SELECT x.a FROM (SELECT a FROM t WHERE b = 'a  (select' ) x",
         "SELECT x.a FROM (SELECT a FROM t WHERE b = 'a  (select' ) x", "b = 'a  (select'",
         "(SELECT a FROM t WHERE b = 'a  (select' ) x", 1},
        {"SELECT t.a FROM t JOIN u ON u.b = '(select z) y' WHERE t.c = 0",
         "SELECT t.a FROM t JOIN u ON u.b = '(select z) y' WHERE t.c = 0", "t.c = 0",
         "t JOIN u ON u.b = '(select z) y'", 0},
        // An unknown first word leaves every clause empty.
        {"UPDATE t SET a = 1 WHERE b = 2", "", "", "", 0},
    };
    const SQLiteCheck db;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        const TSQLObject statement(c.sql);
        EXPECT_EQ(statement.SQL(), c.rebuilt);
        // A null pointer skips the check, while an empty string demands that Where is empty.
        if (c.where) {
            EXPECT_EQ(statement.Where(), QString::fromUtf8(c.where));
        }
        EXPECT_EQ(statement.From(), QString::fromUtf8(c.from));
        EXPECT_EQ(statement.SourceQueryCount(), c.sourceQueries);
        // An UPDATE is rebuilt as empty text, which prepareError would report as "no statement".
        if (!c.rebuilt.isEmpty()) {
            // TSQLObject keeps the SQL Server dialect, for example "SELECT TOP 10 a", so the text
            // is translated before SQLite sees it.
            EXPECT_EQ(db.prepareError(forSQLite(c.rebuilt)), QString());
        }
    }
}

TEST(SQLObject, ReadsSingleClauses)
{
    // All keywords are in lower case here to show that each clause is found regardless of case.
    // The doubled blank before b is reduced to one in Select.
    const TSQLObject statement("insert into t (a, b) select a,  b from u where c = 1 group by a, b having "
                               "count(*) > 1 order by a");
    EXPECT_EQ(statement.InsertInto(), "t (a, b)");
    EXPECT_EQ(statement.Select(), "a, b");
    EXPECT_EQ(statement.From(), "u");
    EXPECT_EQ(statement.Where(), "c = 1");
    EXPECT_EQ(statement.GroupBy(), "a, b");
    EXPECT_EQ(statement.Having(), "count(*) > 1");
    EXPECT_EQ(statement.OrderBy(), "a");
}

TEST(SQLObject, WhereOfSubSelectLandsInsideParentheses)
{
    TSQLObject statement("SELECT * FROM (SELECT a FROM t) x ORDER BY a");
    ASSERT_EQ(statement.SourceQueryCount(), 1);
    // The source query holds the bare inner statement; the parentheses and the alias x stay with
    // the outer one.
    EXPECT_EQ(statement.GetSourceQuery(0)->SQL(), "SELECT a FROM t");
    // With a single sub-select the condition is handed to the inner statement, in step with what
    // Where reads. The outer ORDER BY keeps its place.
    statement.SetWhere("a = 1");
    EXPECT_EQ(statement.Where(), "a = 1");
    EXPECT_EQ(statement.SQL(), "SELECT * FROM (SELECT a FROM t WHERE a = 1) x ORDER BY a");

    // A new statement without a sub-select drops the old source query.
    statement.SetSQL("SELECT a FROM t");
    EXPECT_EQ(statement.SourceQueryCount(), 0);
    EXPECT_EQ(statement.Where(), "");
    statement.SetWhere("b = 2");
    EXPECT_EQ(statement.SQL(), "SELECT a FROM t WHERE b = 2");
}

TEST(SQLObject, FormatOutputPutsClausesOnIndentedLines)
{
    struct Case {
        int indent;
        QString rebuilt;
    };
    // Each clause after the first starts a new line, with a blank left in front of the line break.
    // The indent counts blanks before those lines: 2 puts two in front of FROM, WHERE and ORDER
    // BY, but none before SELECT.
    const Case cases[] = {
        {0, "SELECT a \r\nFROM t \r\nWHERE b = 1 \r\nORDER BY a"},
        {2, "SELECT a \r\n  FROM t \r\n  WHERE b = 1 \r\n  ORDER BY a"},
    };
    const SQLiteCheck db;
    for (const Case &c : cases) {
        TSQLObject statement("SELECT a FROM t WHERE b = 1 ORDER BY a");
        statement.SetFormatOutput(true);
        statement.SetIndent(c.indent);
        EXPECT_EQ(statement.SQL(), c.rebuilt) << c.indent;
        EXPECT_EQ(db.prepareError(forSQLite(c.rebuilt)), QString());
    }
}

TEST(SQLObject, ClearOrderByDropsRepeatedItems)
{
    struct Case {
        QString orderBy, cleared;
        bool complete; // a full ORDER BY that SQLite can check
    };
    // Items are compared without regard to case and the first spelling stays, so "a, b, A" becomes
    // "a, b". Commas inside parentheses, single quotes or double quotes do not split: "COALESCE(a,
    // b)" is one item. What remains is joined with a comma and one blank, whatever the input had.
    const Case cases[] = {
        {"a, b, A", "a, b", true},
        {"a DESC,b, a desc", "a DESC, b", true},
        {"COALESCE(a, b), a, coalesce(A, B)", "COALESCE(a, b), a", true},
        {"CASE WHEN a = ',' THEN 1 END, a, CASE WHEN a = ',' THEN 1 END", "CASE WHEN a = ',' THEN 1 END, a",
         true},
        {"\"x,y\", a, \"X,Y\"", "\"x,y\", a", false},
        // The last character never splits.
        {"a,b,", "a, b,", false},
        {"", "", false},
    };
    const SQLiteCheck db;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.orderBy.toStdString());
        TSQLObject statement("SELECT a, b FROM t");
        // Setting the clause stores the list with its repeats; only the ClearOrderBy call after it
        // removes them.
        statement.SetOrderBy(c.orderBy);
        statement.ClearOrderBy();
        EXPECT_EQ(statement.OrderBy(), c.cleared);
        if (c.complete) {
            EXPECT_EQ(db.prepareError(forSQLite(statement.SQL())), QString());
        }
    }
}

TEST(SQLObject, AddWhereConditionJoinsWithAnd)
{
    struct Case {
        QString sql, condition, result;
    };
    // Both the old and the new condition get parentheses, so an OR inside either of them would
    // keep its extent next to the AND. Without an old condition the new one stands alone, as in
    // "WHERE (c = 2)". With sub-selects nested in FROM it goes to the innermost one: in the case
    // with i and o it lands behind "FROM t", two levels down.
    const Case cases[] = {
        {"SELECT a FROM t WHERE b = 1", "c = 2", "SELECT a FROM t WHERE (b = 1) AND (c = 2)"},
        {"SELECT a FROM t", "c = 2", "SELECT a FROM t WHERE (c = 2)"},
        {"select a from t where b = 1 group by a order by a", "c = 2",
         "SELECT a FROM t WHERE (b = 1) AND (c = 2) GROUP BY a ORDER BY a"},
        {"SELECT * FROM (SELECT a, b FROM t) x ORDER BY a", "b = 1",
         "SELECT * FROM (SELECT a, b FROM t WHERE (b = 1)) x ORDER BY a"},
        {"SELECT * FROM (SELECT a, b FROM t WHERE c = 0) x", "b = 1",
         "SELECT * FROM (SELECT a, b FROM t WHERE (c = 0) AND (b = 1)) x"},
        {"SELECT * FROM (SELECT * FROM (SELECT a FROM t) i) o", "a = 1",
         "SELECT * FROM (SELECT * FROM (SELECT a FROM t WHERE (a = 1)) i) o"},
        // Escaped text in literals cannot move the condition or change the statement.
        {"SELECT a FROM t WHERE b LIKE '%x where c = 1%'", "c = 0",
         "SELECT a FROM t WHERE (b LIKE '%x where c = 1%') AND (c = 0)"},
        {"SELECT a FROM t WHERE b LIKE '%a  order by b%' ORDER BY a", "c = 0",
         "SELECT a FROM t WHERE (b LIKE '%a  order by b%') AND (c = 0) ORDER BY a"},
        {"SELECT a FROM t WHERE b LIKE '%'' from u where ''1''=''1%'", "c = 0",
         "SELECT a FROM t WHERE (b LIKE '%'' from u where ''1''=''1%') AND (c = 0)"},
        {"SELECT t.a FROM t JOIN u ON u.b = '(select z) y'", "t.c = 0",
         "SELECT t.a FROM t JOIN u ON u.b = '(select z) y' WHERE (t.c = 0)"},
        {"SELECT a FROM t ORDER BY a", "b = ' order by  x'",
         "SELECT a FROM t WHERE (b = ' order by  x') ORDER BY a"},
    };
    const SQLiteCheck db;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        EXPECT_EQ(AddWhereCondition(c.sql, c.condition), c.result);
        // The result must still be one valid statement, which would show a condition put inside a
        // literal or behind ORDER BY.
        EXPECT_EQ(db.prepareError(forSQLite(c.result)), QString());
    }
}

TEST(SQLObject, AddWhereConditionWithBlankConditionKeepsStatement)
{
    // The input comes back character for character. Parsing and rebuilding would have reduced the
    // two blanks to one and written ORDER BY in capitals.
    EXPECT_EQ(AddWhereCondition("SELECT  a FROM t order by a", " \t "), "SELECT  a FROM t order by a");
}

TEST(SQLObject, SearchTextInLiteralKeepsSoftDeleteCondition)
{
    // A quick search for text with two blanks and " where ": only the visible row with exactly that text.
    const SQLiteCheck db;
    // Row 2 has the right text but is marked as deleted, and row 3 has only one blank between the
    // words. A lost condition would let row 2 in; a literal with its blanks reduced would find row
    // 3 and miss row 1.
    db.exec("INSERT INTO tblPatienten VALUES (1, 'Huber  where Maier', 0), (2, 'Huber  where Maier', 1),"
            " (3, 'Huber where Maier', 0)");
    const QString sql = AddWhereCondition(
        "SELECT TOP 5 PATID FROM tblPatienten WHERE PATName LIKE '%Huber  where Maier%' ORDER BY PATID",
        "PATVisibleState = 0");
    // The statement is run here, not only prepared. TOP 5 becomes LIMIT 5 on the way, and the key
    // arrives as the text "1".
    EXPECT_EQ(db.column(forSQLite(sql)), QStringList{"1"});
}

// ---- TSQLTokenizer --------------------------------------------------------------------------------------

TEST(SQLTokenizer, SplitsAtTopLevelUnion)
{
    struct Case {
        QString sql;
        QStringList items;
        QString joined;
    };
    // The blanks or line breaks before UNION are dropped, while those after it stay with the next
    // item; SQL then joins the items with a line break on each side of UNION. That is why the
    // third case has two line breaks after each UNION. In the second case "all" stays at the start
    // of its item, so the joined text is still a UNION ALL.
    const Case cases[] = {
        {"SELECT a FROM t UNION SELECT b FROM u",
         {"SELECT a FROM t", " SELECT b FROM u"},
         "SELECT a FROM t\r\nUNION\r\n SELECT b FROM u"},
        {"SELECT a FROM t union all SELECT b FROM u",
         {"SELECT a FROM t", " all SELECT b FROM u"},
         "SELECT a FROM t\r\nUNION\r\n all SELECT b FROM u"},
        {"SELECT a FROM t\r\nUNION\r\nSELECT b FROM u\r\nUNION\r\nSELECT c FROM u",
         {"SELECT a FROM t", "\r\nSELECT b FROM u", "\r\nSELECT c FROM u"},
         "SELECT a FROM t\r\nUNION\r\n\r\nSELECT b FROM u\r\nUNION\r\n\r\nSELECT c FROM u"},
        // Not at the top level: in parentheses, literals or quoted names.
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT c FROM u)",
         {"SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT c FROM u)"},
         "SELECT a FROM t WHERE a IN (SELECT b FROM u UNION SELECT c FROM u)"},
        {"SELECT a FROM t WHERE b = 'it''s union  x' UNION  SELECT b FROM u",
         {"SELECT a FROM t WHERE b = 'it''s union  x'", "  SELECT b FROM u"},
         "SELECT a FROM t WHERE b = 'it''s union  x'\r\nUNION\r\n  SELECT b FROM u"},
        {"SELECT a AS \"x union y\" FROM t",
         {"SELECT a AS \"x union y\" FROM t"},
         "SELECT a AS \"x union y\" FROM t"},
    };
    const SQLiteCheck db;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql.toStdString());
        // Nothing is changed between splitting and joining, so the joined text shows what the
        // split alone does to a statement.
        const TSQLTokenizer tokenizer(c.sql);
        QStringList items;
        for (int i = 0; i < tokenizer.ItemCount(); ++i)
            items += tokenizer.GetItem(i);
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(tokenizer.SQL(), c.joined);
        // None of these texts uses SQL Server syntax, so they go to SQLite directly.
        EXPECT_EQ(db.prepareError(c.joined), QString());
    }
}

TEST(SQLTokenizer, SetItemChangesOneSelect)
{
    TSQLTokenizer tokenizer("SELECT a FROM t UNION SELECT b FROM u");
    // The item " SELECT b FROM u" is rebuilt by AddWhereCondition, which drops its leading blank;
    // the joined text therefore has none after the line break. The first SELECT is not touched.
    tokenizer.SetItem(1, AddWhereCondition(tokenizer.GetItem(1), "c = 1"));
    EXPECT_EQ(tokenizer.SQL(), "SELECT a FROM t\r\nUNION\r\nSELECT b FROM u WHERE (c = 1)");
    // There are two items, so 2 is the first index past the end.
    EXPECT_THROW(tokenizer.GetItem(2), EStringListError);
}

} // namespace
