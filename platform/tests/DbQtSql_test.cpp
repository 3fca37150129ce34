/*
 * Tests the QtSql back-end from the inside out. First come the functions that work without a
 * database: rewriting statements to positional markers, turning insert literals into parameters,
 * converting values both ways, describing fields and sorting driver errors into kinds. Then
 * connections that cannot succeed must fail with the right kind of error and leave nothing
 * registered. Last, a QtSqlConnection runs real statements on a SQLite file in a temporary
 * directory, where parameters, data sets and transactions work together.
 */
#include "platform/db/DatabaseError.h"
#include "platform/db/QtSqlConnection.h"

#include <QSqlDatabase>
#include <QSqlField>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace mv;
using namespace mv::db;

// ---- SQL text and parameters
// ----------------------------------------------------------------------------------

Params sampleParams()
{
    // The order counts as well as the names: plain "?" markers are filled by position, so "a" is
    // the first value and "b" the second.
    Params p;
    p.add(QStringLiteral("a"), ftInteger, 1);
    p.add(QStringLiteral("b"), ftString, Variant(QStringLiteral("zwei")));
    return p;
}

TEST(QtSqlText, NamedMarkersBecomePositionalOutsideLiteralsAndComments)
{
    // The expected values are listed in the order of the markers in the text, not in the order of
    // the parameters. A name used twice appears twice.
    struct Case {
        const char *sql;
        const char *expected;
        QList<QVariant> values;
    };
    const QVariant one = qlonglong(1);
    const QVariant two = QStringLiteral("zwei");
    // A colon starts a marker just in plain SQL text. Quoted strings, quoted and bracketed names,
    // both kinds of comment and the "::" cast are copied unchanged. A "--" comment ends with its
    // line, so the :b after it counts again. An unclosed quote covers the rest of the text, which
    // is why 'offen :a yields no value. Names match in either case, and parameters that no marker
    // uses are no error.
    const Case cases[] = {
        {"SELECT * FROM t WHERE a = :a AND b = :B", "SELECT * FROM t WHERE a = ? AND b = ?", {one, two}},
        {"UPDATE t SET x = :b WHERE a = :a OR c = :a",
         "UPDATE t SET x = ? WHERE a = ? OR c = ?",
         {two, one, one}},
        {"SELECT '10:30 :a' FROM t WHERE a = :a", "SELECT '10:30 :a' FROM t WHERE a = ?", {one}},
        {"SELECT 'it''s :a', :b", "SELECT 'it''s :a', ?", {two}},
        {"SELECT \":a\" FROM [x:b] WHERE a = :a", "SELECT \":a\" FROM [x:b] WHERE a = ?", {one}},
        {"SELECT :a -- nicht :b\r\n, /* auch nicht :b */ :b",
         "SELECT ? -- nicht :b\r\n, /* auch nicht :b */ ?",
         {one, two}},
        {"SELECT x::text, :a", "SELECT x::text, ?", {one}},
        {"INSERT INTO t VALUES (?, ?)", "INSERT INTO t VALUES (?, ?)", {one, two}},
        {"SELECT 'offen :a", "SELECT 'offen :a", {}},
        {"SELECT 1", "SELECT 1", {}},
    };
    const Params params = sampleParams();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        const PositionalStatement s = toPositional(QString::fromUtf8(c.sql), &params);
        EXPECT_EQ(s.sql, QString::fromUtf8(c.expected));
        EXPECT_EQ(QList<QVariant>(s.values.begin(), s.values.end()), c.values);
    }
}

TEST(QtSqlText, MissingAndMixedMarkersRaise)
{
    // Each row has a marker that cannot be filled: an unknown name, no parameters at all, or three
    // "?" for two values. The last one mixes both styles, which is refused even though both values
    // exist.
    const Params params = sampleParams();
    const struct {
        const char *sql;
        const Params *params;
    } cases[] = {
        {"SELECT :c", &params}, {"SELECT :a", nullptr},    {"SELECT ?, ?, ?", &params},
        {"SELECT ?", nullptr},  {"SELECT :a, ?", &params},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_THROW(toPositional(QString::fromUtf8(c.sql), c.params), DatabaseError);
    }
}

TEST(QtSqlText, ParamsBindTypedValuesAndTypedNulls)
{
    // One moment with both a date and a time, so the ftDate and ftTime rows show which half is cut
    // off.
    const TDateTime at = EncodeDateTime(2024, 3, 15, 10, 20, 30, 0);
    struct Case {
        Param param;
        QVariant expected;
    };
    // The parameter's type decides what is bound, not the value alone. A 32-bit integer goes out
    // as qlonglong, and a currency, stored as a count of ten-thousandths, goes out as a double:
    // raw 12345 is 1.2345. Text for a blob becomes single bytes, with ü as FC. That literal is
    // split after \xDF because the following "e" would otherwise be read as a hex digit. A null
    // keeps the type that belongs to its field type, and ftUnknown falls back to a string.
    const Case cases[] = {
        {Param(QString(), ftString, Variant(QStringLiteral("Łódź"))), QVariant(QStringLiteral("Łódź"))},
        {Param(QString(), ftInteger, Variant(42)), QVariant(qlonglong(42))},
        {Param(QString(), ftLargeint, Variant(9000000000LL)), QVariant(qlonglong(9000000000LL))},
        {Param(QString(), ftFloat, Variant(0.5)), QVariant(0.5)},
        {Param(QString(), ftCurrency, Variant(Currency::fromRaw(12345))), QVariant(1.2345)},
        {Param(QString(), ftBoolean, Variant(true)), QVariant(true)},
        {Param(QString(), ftDateTime, Variant::fromDate(at)),
         QVariant(QDateTime(QDate(2024, 3, 15), QTime(10, 20, 30)))},
        {Param(QString(), ftDate, Variant::fromDate(at)), QVariant(QDate(2024, 3, 15))},
        {Param(QString(), ftTime, Variant::fromDate(at)), QVariant(QTime(10, 20, 30))},
        {Param(QString(), ftBlob, Variant(QByteArray("\x00\x01", 2))), QVariant(QByteArray("\x00\x01", 2))},
        {Param(QString(), ftBlob, Variant(QStringLiteral("Grüße"))), QVariant(QByteArray("Gr\xFC\xDF"
                                                                                         "e"))},
        {Param(QString(), ftUnknown, Variant(7)), QVariant(qlonglong(7))},
        {Param(QString(), ftString), QVariant(QMetaType(QMetaType::QString))},
        {Param(QString(), ftMemo), QVariant(QMetaType(QMetaType::QString))},
        {Param(QString(), ftBlob), QVariant(QMetaType(QMetaType::QByteArray))},
        {Param(QString(), ftInteger), QVariant(QMetaType(QMetaType::LongLong))},
        {Param(QString(), ftCurrency), QVariant(QMetaType(QMetaType::Double))},
        {Param(QString(), ftDateTime), QVariant(QMetaType(QMetaType::QDateTime))},
        {Param(QString(), ftDate), QVariant(QMetaType(QMetaType::QDate))},
        {Param(QString(), ftUnknown), QVariant(QMetaType(QMetaType::QString))},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(row++);
        const QVariant v = toQVariant(c.param);
        // Comparing QVariants can convert between number types, so an int 42 would equal a
        // qlonglong 42. The type is therefore checked on its own.
        EXPECT_EQ(v.metaType(), c.expected.metaType());
        EXPECT_EQ(v.isNull(), c.expected.isNull());
        EXPECT_EQ(v, c.expected);
    }
}

TEST(QtSqlText, InsertLiteralsBecomeParametersOnlyWhereBindingStoresTheSame)
{
    // Where a statement changes, its value list is written anew without blanks after the commas.
    // Where nothing can be taken out, the text must come back exactly as it went in, blanks
    // included.
    const struct {
        const char *sql;
        const char *shape; // nullptr: unchanged
        std::vector<QVariant> values;
    } cases[] = {
        {"INSERT INTO t (a, b, c) VALUES(10000001, 'Müller', -3)",
         "INSERT INTO t (a, b, c) VALUES(?,?,?)",
         {QVariant(qlonglong(10000001)), QVariant(QStringLiteral("Müller")), QVariant(qlonglong(-3))}},
        // Doubled quotes are one quote; a marker keeps its value in its place.
        {"insert into t (a, b, c) values ('O''Brien', ?, 7)",
         "insert into t (a, b, c) values (?,?,?)",
         {QVariant(QStringLiteral("O'Brien")), QVariant(QStringLiteral("gebunden")), QVariant(qlonglong(7))}},
        // Dates, digit texts, NULL, floats and expressions stay as they are.
        {"INSERT INTO t (a, b, c, d, e, f) VALUES('17.12.2026 10:00:00', '1234', NULL, 61.5, 1+2, 'x')",
         "INSERT INTO t (a, b, c, d, e, f) VALUES('17.12.2026 10:00:00','1234',NULL,61.5,1+2,?)",
         {QVariant(QStringLiteral("x"))}},
        // Nothing to take out, or nothing it can read safely.
        {"INSERT INTO t (a) VALUES(NULL)", nullptr, {}},
        {"INSERT INTO t (a) VALUES(COALESCE(?, 1))", nullptr, {}},
        {"INSERT INTO t (a) SELECT 5 FROM rdb$database", nullptr, {}},
        {"INSERT INTO t (a) VALUES(5) RETURNING a", nullptr, {}},
        {"INSERT INTO t (a) VALUES('offen)", nullptr, {}},
        {"UPDATE t SET a='x' WHERE b=5", nullptr, {}},
        {"SELECT 'VALUES(1)' FROM t", nullptr, {}},
        // A number too long for 64 bits stays text.
        {"INSERT INTO t (a) VALUES(1234567890123456789012)", nullptr, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        PositionalStatement statement;
        statement.sql = QString::fromUtf8(c.sql);
        // The rows with a "?" contain exactly one, so one bound value completes the statement.
        if (statement.sql.contains(QLatin1Char('?')))
            statement.values.push_back(QVariant(QStringLiteral("gebunden")));
        const PositionalStatement result = insertLiteralsAsParameters(statement);
        if (!c.shape) {
            EXPECT_EQ(result.sql, statement.sql);
            EXPECT_EQ(result.values, statement.values);
            // There is no shape to compare with in these rows, so the checks below must not run.
            continue;
        }
        EXPECT_EQ(result.sql, QString::fromUtf8(c.shape));
        EXPECT_EQ(result.values, c.values);
    }
}

// With the column types known, a text column takes every text literal that fits it; the others keep the
// rule without types.
TEST(QtSqlText, TextColumnsTakeEveryTextLiteralThatFits)
{
    // Table t: a text of 10 bytes, b text of 4 bytes, c a date, d a number; "E f" a quoted text column.
    const TextColumnSizes sizes = [](const QString &table, const QStringList &columns) {
        // The table name arrives as the statement spells it, once as t and once as T, hence the
        // change to upper case.
        EXPECT_EQ(table.toUpper(), QStringLiteral("T"));
        std::vector<int> result;
        // The answer needs one number per column in the order of the question: the size in bytes,
        // or 0 for a column that is not text.
        for (const QString &column : columns) {
            const QString name = column.toUpper();
            // A quoted name keeps its quotes here, so they are part of the comparison.
            result.push_back(name == QLatin1String("A")         ? 10
                             : name == QLatin1String("B")       ? 4
                             : name == QLatin1String("\"E F\"") ? 8
                                                                : 0);
        }
        return result;
    };
    // The size is compared in bytes of UTF-8. '1000010180' fills the 10 bytes of a exactly and is
    // taken, while 'Wörth' needs 6 bytes and b has 4, so it stays in the text although the 7
    // beside it is taken out. 'Mag.' goes out for the date column c because the rule without types
    // already accepts such a text.
    const struct {
        const char *sql;
        const char *shape; // nullptr: unchanged
        std::vector<QVariant> values;
    } cases[] = {
        // Digits and empty texts go to text columns as text; a date and a number text stay for c and d.
        {"INSERT INTO t (a, b, c, d) VALUES('1000010180', '', '03.04.1980', '61.5')",
         "INSERT INTO t (a, b, c, d) VALUES(?,?,'03.04.1980','61.5')",
         {QVariant(QStringLiteral("1000010180")), QVariant(QLatin1String(""))}},
        {"insert into T (\"E F\", c) values ('O''Neil', 'Mag.')",
         "insert into T (\"E F\", c) values (?,?)",
         {QVariant(QStringLiteral("O'Neil")), QVariant(QStringLiteral("Mag."))}},
        // Too long for its column (bytes of UTF-8): left for the server to refuse.
        {"INSERT INTO t (b, a) VALUES('Wörth', 7)",
         "INSERT INTO t (b, a) VALUES('Wörth',?)",
         {QVariant(qlonglong(7))}},
        {"INSERT INTO t (b) VALUES('12345')", nullptr, {}},
        // Without a column list the columns are not known.
        {"INSERT INTO t VALUES('1234', 'x')",
         "INSERT INTO t VALUES('1234',?)",
         {QVariant(QStringLiteral("x"))}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        PositionalStatement statement;
        statement.sql = QString::fromUtf8(c.sql);
        const PositionalStatement result = insertLiteralsAsParameters(statement, sizes);
        // For a row without a shape, the source text itself is the expected result.
        EXPECT_EQ(result.sql, QString::fromUtf8(c.shape ? c.shape : c.sql));
        EXPECT_EQ(result.values, c.values);
        // The empty text '' must arrive as a value. A null would store something else, and a NOT
        // NULL column would refuse it.
        for (const QVariant &value : result.values)
            EXPECT_FALSE(value.isNull());
    }
}

TEST(QtSqlText, OneRowInsertsAreKnownByTheirText)
{
    // The text has to start with INSERT INTO and end with the closing parenthesis of a single
    // value list; blanks around it do not matter. Parentheses, commas and keywords inside quotes
    // must not mislead the scan, as in the table name "T (1)" or the text 'VALUES(1) SELECT'.
    // Whatever follows the list, even a comment, makes the answer no, so a yes can be relied on
    // while a no may just mean that the text is not plain enough.
    const struct {
        const char *sql;
        bool oneRow;
    } cases[] = {
        {"INSERT INTO t (a, b) VALUES(?, 'x, (y)')", true},
        {"  insert into \"T (1)\" (a) values ( COALESCE(?, 1) )  ", true},
        {"INSERT INTO t (a, b) VALUES('O''Brien', 'VALUES(1) SELECT')", true},
        // More or fewer rows than one, or something after the list.
        {"INSERT INTO t (a) SELECT a FROM u", false},
        {"INSERT INTO t (a) SELECT a FROM u WHERE b IN (VALUES(1))", false},
        {"INSERT INTO t DEFAULT VALUES", false},
        {"INSERT INTO t (a) VALUES(5) RETURNING a", false},
        {"INSERT INTO t (a) VALUES(1), (2)", false},
        {"INSERT INTO t (a) VALUES(5) -- eins", false},
        {"INSERT OR IGNORE INTO t (a) VALUES(5)", false},
        {"INSERT INTO t (a) VALUES('offen)", false},
        {"UPDATE OR INSERT INTO t (a) VALUES(5) MATCHING (a)", false},
        {"UPDATE t SET a=5", false},
        {"SELECT 'INSERT INTO t VALUES(1)' FROM t", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isOneRowInsert(QString::fromUtf8(c.sql)), c.oneRow) << c.sql;
}

TEST(QtSqlText, ValuesFromQtSql)
{
    // A variant without a type and a typed null both become the same null.
    EXPECT_TRUE(fromQVariant(QVariant()).isNull());
    EXPECT_TRUE(fromQVariant(QVariant(QMetaType(QMetaType::QString))).isNull());
    EXPECT_EQ(fromQVariant(QVariant(5)), Variant(5));
    EXPECT_EQ(fromQVariant(QVariant(qlonglong(9000000000LL))), Variant(9000000000LL));
    EXPECT_EQ(fromQVariant(QVariant(2.5)), Variant(2.5));
    EXPECT_EQ(fromQVariant(QVariant(QStringLiteral("Ä"))), Variant(QStringLiteral("Ä")));
    EXPECT_EQ(fromQVariant(QVariant(QByteArray("ab"))), Variant(QByteArray("ab")));
    EXPECT_EQ(fromQVariant(QVariant(true)), Variant(true));
    EXPECT_EQ(fromQVariant(QVariant(QDate(2024, 3, 15))), Variant::fromDate(EncodeDate(2024, 3, 15)));
    // Dates and times become day numbers. Noon on the zero date is 0.5, and the bare time below it
    // is a fraction on day 0.
    EXPECT_EQ(fromQVariant(QVariant(QDateTime(QDate(1899, 12, 30), QTime(12, 0)))), Variant::fromDate(0.5));
    EXPECT_EQ(fromQVariant(QVariant(QTime(6, 0))), Variant::fromDate(0.25));
}

TEST(QtSqlText, FieldDescriptions)
{
    // One description is read for two drivers. Its length of 60 counts as it stands for ODBC, and
    // as 60 / 4 = 15 characters for Firebird.
    QSqlField text(QStringLiteral("PATName"), QMetaType(QMetaType::QString));
    text.setLength(60);
    text.setRequiredStatus(QSqlField::Required);
    text.setSqlType(12); // ODBC's VARCHAR
    FieldDef def = fieldDefOf(DriverKind::Odbc, text);
    EXPECT_EQ(def.name, QStringLiteral("PATName"));
    EXPECT_EQ(def.dataType, ftString);
    EXPECT_EQ(def.size, 60);
    EXPECT_TRUE(def.required);
    // QIBASE counts bytes of its UTF8 connection: four per character.
    EXPECT_EQ(fieldDefOf(DriverKind::Firebird, text).size, 15);
    // A Firebird blob with a character set (QIBASE's precision) is a text blob; without one, binary.
    QSqlField blob(QStringLiteral("DOCZusatz"), QMetaType(QMetaType::QByteArray));
    // Nothing but the precision changes between the two checks, so it alone decides here between a
    // text blob and a binary one.
    blob.setPrecision(4);
    EXPECT_EQ(fieldDefOf(DriverKind::Firebird, blob).dataType, ftMemo);
    blob.setPrecision(0);
    EXPECT_EQ(fieldDefOf(DriverKind::Firebird, blob).dataType, ftBlob);

    // Qt's type is not enough to choose the field type. The four QString rows differ in the ODBC
    // code alone and end as ftString, ftMemo, ftWideString and ftWideMemo.
    struct Case {
        QMetaType::Type type;
        int odbcType;
        TFieldType expected;
    };
    const Case cases[] = {
        {QMetaType::Int, 4, ftInteger},         {QMetaType::LongLong, -5, ftLargeint},
        {QMetaType::Double, 3, ftFloat},        {QMetaType::QByteArray, -4, ftBlob},
        {QMetaType::QDateTime, 93, ftDateTime}, {QMetaType::QDate, 91, ftDate},
        {QMetaType::QTime, 92, ftTime},         {QMetaType::Bool, -7, ftBoolean},
        {QMetaType::QString, 12, ftString},     {QMetaType::QString, -1, ftMemo},
        {QMetaType::QString, -9, ftWideString}, {QMetaType::QString, -10, ftWideMemo},
    };
    for (const Case &c : cases) {
        QSqlField f(QStringLiteral("F"), QMetaType(c.type));
        f.setSqlType(c.odbcType);
        // Both sides are cast to int so that a failure prints plain numbers.
        EXPECT_EQ(int(fieldDefOf(DriverKind::Odbc, f).dataType), int(c.expected)) << c.odbcType;
    }
}

TEST(QtSqlErrors, ClassifiedByDriverAndNativeCode)
{
    // The driver supplies its code as text, and native is the number expected from it. An empty
    // code gives 0.
    struct Case {
        DriverKind driver;
        QSqlError::ErrorType type;
        const char *code;
        const char *text;
        DatabaseErrorKind kind;
        ConstraintKind constraint;
        int native;
    };
    using K = DatabaseErrorKind;
    using C = ConstraintKind;
    const auto odbc = DriverKind::Odbc;
    const auto fb = DriverKind::Firebird;
    const auto stmt = QSqlError::StatementError;
    // The number is read by the rules of the driver, and the message helps where the number is not
    // enough. On SQL Server 2627 covers both primary and unique keys, so the wording decides. On
    // Firebird -901 is a lock conflict in one row and plain arithmetic in another, and -803 names
    // both keys at once and counts as Unique. Code 0 with a network message is a lost connection,
    // and so is any text when Qt itself reports a connection error.
    const Case cases[] = {
        {odbc, stmt, "2627", "Violation of PRIMARY KEY constraint 'PK_tblX'. Cannot insert duplicate key",
         K::Constraint, C::PrimaryKey, 2627},
        {odbc, stmt, "2627", "Violation of UNIQUE KEY constraint 'UQ_x'.", K::Constraint, C::Unique, 2627},
        {odbc, stmt, "2601", "Cannot insert duplicate key row in object 'dbo.t' with unique index 'iX'",
         K::Constraint, C::Unique, 2601},
        {odbc, stmt, "547", "The INSERT statement conflicted with the FOREIGN KEY constraint", K::Constraint,
         C::Other, 547},
        {odbc, stmt, "102", "Incorrect syntax near 'FORM'.", K::Syntax, C::None, 102},
        {odbc, stmt, "208", "Invalid object name 'tblFehlt'.", K::Syntax, C::None, 208},
        {odbc, stmt, "1205", "Transaction was deadlocked", K::Busy, C::None, 1205},
        {odbc, stmt, "20047", "DBPROCESS is dead or not enabled", K::Connection, C::None, 20047},
        {odbc, stmt, "0", "[ConnectionWrite (send()).]General network error.", K::Connection, C::None, 0},
        {odbc, stmt, "0", "Communication link failure", K::Connection, C::None, 0},
        {odbc, QSqlError::ConnectionError, "0", "Data source name not found", K::Connection, C::None, 0},
        {odbc, stmt, "8134", "Divide by zero error encountered.", K::Other, C::None, 8134},
        {odbc, stmt, "", "", K::Other, C::None, 0},
        {fb, stmt, "-803", "violation of PRIMARY or UNIQUE KEY constraint \"PK_T\" on table \"T\"",
         K::Constraint, C::Unique, -803},
        {fb, stmt, "-625", "validation error for column \"T\".\"A\", value \"*** null ***\"", K::Constraint,
         C::Other, -625},
        {fb, stmt, "-104", "Dynamic SQL Error SQL error code = -104 Token unknown", K::Syntax, C::None, -104},
        {fb, stmt, "-204", "Table unknown TBLFEHLT", K::Syntax, C::None, -204},
        {fb, stmt, "-913", "deadlock update conflicts with concurrent update", K::Busy, C::None, -913},
        {fb, stmt, "-901", "lock conflict on no wait transaction", K::Busy, C::None, -901},
        {fb, stmt, "-901", "arithmetic exception", K::Other, C::None, -901},
        {fb, stmt, "-902", "Unable to complete network request to host", K::Connection, C::None, -902},
        // A number that is SQL Server's means nothing on Firebird, and the other way round.
        {fb, stmt, "2627", "x", K::Other, C::None, 2627},
        {odbc, stmt, "-803", "x", K::Other, C::None, -803},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.code) + " " + c.text);
        // Qt keeps the driver's text and the database's text apart. The database's text comes
        // second and must be found in the final message.
        const QSqlError error(QStringLiteral("Treibertext"), QString::fromUtf8(c.text), c.type,
                              QString::fromUtf8(c.code));
        const DatabaseError e = toDatabaseError(c.driver, error);
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_EQ(e.constraint(), c.constraint);
        // The native number is kept even when the kind is Other, so a caller can still look at
        // codes that are not sorted here.
        EXPECT_EQ(e.nativeCode(), c.native);
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.text)));
    }
}

// ---- Connecting without a server
// --------------------------------------------------------------------------------

TEST(QtSqlConnect, AMissingServerOrDataSourceIsAConnectionError)
{
    struct Case {
        DriverKind kind;
        const char *qtDriver;
        QtSqlSettings settings;
    };
    // The password is set so that the check further down can search for it: an error text may end
    // up on screen or in a log and must not contain it.
    QtSqlSettings missingDsn;
    missingDsn.databaseName = QStringLiteral("mvKeineSolcheQuelle");
    missingDsn.userName = QStringLiteral("sa");
    missingDsn.password = QStringLiteral("geheim");
    QtSqlSettings missingDriver;
    // The database name can hold a whole ODBC connection string instead of the name of a data
    // source.
    missingDriver.databaseName = QStringLiteral("DRIVER={Kein Treiber};SERVER=127.0.0.1");
    QtSqlSettings closedPort;
    closedPort.hostName = QStringLiteral("127.0.0.1");
    // Nothing is expected to listen on this port, so the attempt fails at the network and the
    // database path plays no part.
    closedPort.port = 1;
    closedPort.databaseName = QStringLiteral("/tmp/keine.fdb");
    const Case cases[] = {
        {DriverKind::Odbc, "QODBC", missingDsn},
        {DriverKind::Odbc, "QODBC", missingDriver},
        {DriverKind::Firebird, "QIBASE", closedPort},
        {DriverKind::Odbc, "QNICHTDA", missingDsn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qtDriver);
        // The made-up driver name is meant to fail inside open(). A real driver missing from the
        // Qt installation is reported as a failure and not skipped silently, and the loop goes on
        // with the next row.
        if (QString::fromUtf8(c.qtDriver) != QStringLiteral("QNICHTDA") &&
            !QSqlDatabase::isDriverAvailable(QString::fromUtf8(c.qtDriver))) {
            ADD_FAILURE() << "Qt driver missing";
            continue;
        }
        // Qt keeps connections in a list for the whole process. The names are noted before the
        // connection object exists and compared after it is gone.
        const QStringList before = QSqlDatabase::connectionNames();
        {
            // The object lives in a block of its own so that its destructor has run before the
            // names are compared again.
            QtSqlConnection conn(c.kind, QString::fromUtf8(c.qtDriver), c.settings);
            try {
                conn.open();
                ADD_FAILURE() << "connected";
            } catch (const DatabaseError &e) {
                EXPECT_EQ(e.kind(), DatabaseErrorKind::Connection);
                EXPECT_FALSE(e.message().isEmpty());
                EXPECT_FALSE(e.message().contains(QStringLiteral("geheim")));
            }
            EXPECT_FALSE(conn.isConnected());
            // After a failed open() the object can still be used without a crash: a statement
            // raises the same exception type as other database errors.
            EXPECT_THROW(conn.execute(QStringLiteral("SELECT 1")), DatabaseError);
        }
        EXPECT_EQ(QSqlDatabase::connectionNames(), before); // nothing left registered
    }
}

// ---- The whole back-end over QtSql's SQLite driver
// ----------------------------------------------------------------

class QtSqlOverSqlite : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts with its own directory and
    // an empty table, and the ids begin at 1.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QtSqlSettings settings;
        settings.databaseName = m_dir.filePath(QStringLiteral("qt.db"));
        // The driver kind and the name of the Qt driver are separate arguments. Here the rules for
        // ODBC run on top of Qt's SQLite driver, which needs no server.
        m_conn = std::make_unique<QtSqlConnection>(DriverKind::Odbc, QStringLiteral("QSQLITE"), settings);
        m_conn->open();
        // SQLite fills an INTEGER PRIMARY KEY by itself, and the tests count on the ids 1, 2, 3
        // from it.
        m_conn->execute(
            QStringLiteral("CREATE TABLE tblP(PATID INTEGER PRIMARY KEY, PATName VARCHAR(60) NOT NULL, "
                           "PATBild BLOB, PATWert DOUBLE)"));
    }
    // Declared before the connection on purpose of order: members are destroyed in reverse, so the
    // database file is closed before its directory is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<QtSqlConnection> m_conn;
};

TEST_F(QtSqlOverSqlite, StatementsParamsAndDataSets)
{
    // Letters from three scripts or alphabets, which no single 8-bit code page holds together.
    // They come back intact just when the whole path works in Unicode.
    const QString names[] = {QStringLiteral("Grüß Gott"), QStringLiteral("Łukasz"), QStringLiteral("東京")};
    for (int i = 0; i < 3; ++i) {
        Params p;
        p.add(QStringLiteral("name")).setAsString(names[i]);
        // The middle row gets a null blob. The parameter is typed as ftBlob because a null value
        // says nothing about the type.
        p.add(QStringLiteral("bild"), ftBlob, i == 1 ? Variant::null() : Variant(names[i].toUtf8()));
        p.add(QStringLiteral("wert")).setAsFloat(i + 0.5);
        // For a statement that changes data, the result is the number of rows touched.
        EXPECT_EQ(m_conn->execute(
                      QStringLiteral("INSERT INTO tblP (PATName, PATBild, PATWert) VALUES (:name, :bild, "
                                     ":wert)"),
                      &p),
                  1);
        EXPECT_EQ(m_conn->lastInsertId(), i + 1);
    }
    Params positional;
    positional.add().setAsFloat(1.0);
    // The column holds 0.5, 1.5 and 2.5 at this point. Two rows lie above 1.0 and become 3 and 5,
    // which the loop further down expects.
    EXPECT_EQ(m_conn->execute(QStringLiteral("UPDATE tblP SET PATWert = PATWert * 2 WHERE PATWert > ?"),
                              &positional),
              2);
    // A SELECT run through execute() reports its number of rows.
    EXPECT_EQ(m_conn->execute(QStringLiteral("SELECT * FROM tblP")), 3);

    // Both kinds of data set must deliver the same rows going forward. The record count is checked
    // just for the one that is not one-way.
    for (const bool oneWay : {false, true}) {
        SCOPED_TRACE(oneWay);
        auto ds = m_conn->openQuery(
            QStringLiteral("SELECT PATID, PATName, PATBild, PATWert FROM tblP ORDER BY PATID"), nullptr,
            oneWay);
        EXPECT_EQ(ds->fieldCount(), 4);
        // Fields are found without regard to upper and lower case: the column is called PATName.
        EXPECT_EQ(int(ds->fieldByName(QStringLiteral("patname"))->dataType()), int(ftString));
        EXPECT_EQ(int(ds->fieldByName(QStringLiteral("PATBild"))->dataType()), int(ftBlob));
        int i = 0;
        for (; !ds->eof(); ds->next(), ++i) {
            EXPECT_EQ(ds->field(0)->asInteger(), i + 1);
            EXPECT_EQ(ds->field(1)->asString(), names[i]);
            EXPECT_EQ(ds->field(2)->isNull(), i == 1);
            // A null blob reads as empty bytes, so asBytes() cannot tell it from an empty one.
            // isNull() in the line before can.
            EXPECT_EQ(ds->field(2)->asBytes(), i == 1 ? QByteArray() : names[i].toUtf8());
            EXPECT_EQ(ds->field(3)->asFloat(), i == 0 ? 0.5 : (i + 0.5) * 2);
        }
        // Without this check a data set that ended too early, or had no rows, would pass the loop
        // unnoticed.
        EXPECT_EQ(i, 3);
        if (!oneWay) {
            EXPECT_EQ(ds->recordCount(), 3);
        }
    }
}

TEST_F(QtSqlOverSqlite, TransactionsTablesAndErrors)
{
    m_conn->beginTransaction();
    EXPECT_TRUE(m_conn->inTransaction());
    // Transactions do not nest. The second call raises but leaves the first transaction open,
    // since the insert and the rollback after it still work.
    EXPECT_THROW(m_conn->beginTransaction(), DatabaseError);
    m_conn->execute(QStringLiteral("INSERT INTO tblP (PATName) VALUES ('weg')"));
    m_conn->rollback();
    m_conn->beginTransaction();
    m_conn->execute(QStringLiteral("INSERT INTO tblP (PATName) VALUES ('bleibt')"));
    m_conn->commit();
    EXPECT_FALSE(m_conn->inTransaction());
    // After the first commit no transaction is open, and a second one raises instead of doing
    // nothing.
    EXPECT_THROW(m_conn->commit(), DatabaseError);
    auto ds = m_conn->openQuery(QStringLiteral("SELECT PATName FROM tblP"));
    // An ASSERT, because the next line reads the first row and needs it to exist. One row also
    // proves that the insert before the rollback is gone.
    ASSERT_EQ(ds->recordCount(), 1);
    EXPECT_EQ(ds->field(0)->asString(), QStringLiteral("bleibt"));

    // A table whose name starts with "sys" must not be dropped from the list as if it belonged to
    // the system. Views are listed together with tables.
    m_conn->execute(QStringLiteral("CREATE TABLE sysA(x INT)"));
    m_conn->execute(QStringLiteral("CREATE VIEW vP AS SELECT * FROM tblP"));
    EXPECT_EQ(m_conn->tableNames(),
              (QStringList{QStringLiteral("sysA"), QStringLiteral("tblP"), QStringLiteral("vP")}));

    EXPECT_THROW(m_conn->execute(QStringLiteral("SELEC 1")), DatabaseError);
    // openQuery() needs a statement that returns rows, so a DELETE raises.
    EXPECT_THROW(m_conn->openQuery(QStringLiteral("DELETE FROM sysA")), DatabaseError);
    // This back-end refuses functions written in C++ with an exception, so a caller learns of it
    // at registration and not at the first query.
    EXPECT_THROW(m_conn->registerFunction(QStringLiteral("like"), 2,
                                          [](const std::vector<Variant> &) { return Variant(); }),
                 DatabaseError);
    m_conn->close();
    EXPECT_FALSE(m_conn->isConnected());
    // A closed connection raises here. An empty list would look like a database without tables.
    EXPECT_THROW(m_conn->tableNames(), DatabaseError);
}

} // namespace
