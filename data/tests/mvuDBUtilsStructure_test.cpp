// The structure reader: SQLite tables through the connection component, the catalogs of the servers
// through a connection whose catalog rows the test makes up.
#include "data/mvuDBUtils.h"

#include "data/mvcDBConnection.h"
#include "data/tests/CatalogTestConnection.h"

#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Checks the text in which the structure readers describe a table: a "T:" line with its name, "F:"
// lines for the fields and "I:" lines for the indexes, with semicolons between the parts. The
// SqliteReader tests create real tables and read them back. The CatalogReader tests set a server
// dialect, register made-up catalog rows for the queries that dialect sends, and then compare the
// lines built from them. PrintTo stands in the global namespace, as QString does, so that
// GoogleTest finds it and prints readable text when a comparison fails.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace mv {
namespace {

using testing::CatalogTestConnection;

// A structure block ends with a line break, so a plain split would give an empty last entry;
// SkipEmptyParts drops it.
QStringList lines(const QString &AText)
{
    return AText.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

// For index lines, whose order the tests leave open. A set also swallows duplicates, so a test
// that must rule them out has to compare the number of lines as well.
QSet<QString> lineSet(const QString &AText)
{
    const QStringList list = lines(AText);
    return QSet<QString>(list.begin(), list.end());
}

class SqliteReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a path
        // in a folder that could not be created.
        ASSERT_TRUE(dir.isValid());
        connection.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("reader.s3db")), QString());
    }
    void exec(const QString &ASQL) { connection.PSExecuteStatement(ASQL, nullptr, nullptr, false, true); }

    // Declared before the connection on purpose: members are destroyed in reverse order, so the
    // connection goes first and the folder with its database file is removed after it.
    QTemporaryDir dir;
    TmvDBConnection connection;
};

TEST_F(SqliteReader, TableReadsBackAsFieldAndIndexLines)
{
    // One column for each letter the reader knows from this program's tables, with and without
    // size, default and COLLATE clause. PATID is INT, not INTEGER, so SQLite does not make it an
    // alias of the row number but builds an index of its own for the key, which must not show up
    // in the result.
    exec(QStringLiteral("CREATE TABLE tblPatienten(\r\n"
                        " PATID INT NOT NULL PRIMARY KEY, \r\n"
                        " PATAnlageAm DATETIME DEFAULT '30.12.1899', \r\n"
                        " PATAnlageVon INT DEFAULT 0, \r\n"
                        " PATSuchname VARCHAR(60) COLLATE NOCASE  NULL, \r\n"
                        " PATNotiz TEXT COLLATE NOCASE  NULL, \r\n"
                        " PATFoto IMAGE NULL, \r\n"
                        " PATBetrag MONEY NULL, \r\n"
                        " PATLfdPersNr FLOAT NULL, \r\n"
                        " PATCode CHAR(3) UNIQUE)"));
    // Unique and on the key column alone, which is what turns the kind of this index into "P".
    // iPATName is unique too but covers other columns and stays "U"; iPATFoto is not unique and
    // has an empty kind.
    exec(QStringLiteral("CREATE UNIQUE INDEX iPATID ON tblPatienten(PATID)"));
    exec(QStringLiteral("CREATE UNIQUE INDEX iPATName ON tblPatienten(PATSuchname, PATCode)"));
    exec(QStringLiteral("CREATE INDEX iPATFoto ON tblPatienten(PATLfdPersNr)"));

    const QString block = GetTableStructureText(&connection, QStringLiteral("tblPatienten"));
    ASSERT_TRUE(block.endsWith(QStringLiteral("\r\n")));
    const QStringList all = lines(block);
    ASSERT_FALSE(all.isEmpty());
    EXPECT_EQ(all.first(), QStringLiteral("T:tblPatienten"));
    // The parts are name, type letter, size, "P" for the key, default and a last flag that stays
    // empty for SQLite. Only S carries a real length, as in VARCHAR(60) giving "S;60"; M and B
    // have a fixed 1 and the other letters 0. A default keeps its quotes, so '30.12.1899' and 0
    // remain distinguishable as text and number.
    EXPECT_EQ(
        lines(GetTableFieldsText(&connection, QStringLiteral("tblPatienten"))),
        (QStringList{QStringLiteral("F:PATID;I;0;P;;"), QStringLiteral("F:PATAnlageAm;D;0;;'30.12.1899';"),
                     QStringLiteral("F:PATAnlageVon;I;0;;0;"), QStringLiteral("F:PATSuchname;S;60;;;"),
                     QStringLiteral("F:PATNotiz;M;1;;;"), QStringLiteral("F:PATFoto;B;1;;;"),
                     QStringLiteral("F:PATBetrag;C;0;;;"), QStringLiteral("F:PATLfdPersNr;F;0;;;"),
                     QStringLiteral("F:PATCode;S;3;;;")}));
    // The key's unique index reads as "P"; SQLite's own indexes for PRIMARY KEY and UNIQUE are left out.
    EXPECT_EQ(
        lineSet(GetTableIndexesText(&connection, QStringLiteral("tblPatienten"))),
        (QSet<QString>{QStringLiteral("I:iPATID;P;PATID"), QStringLiteral("I:iPATName;U;PATSuchname;PATCode"),
                       QStringLiteral("I:iPATFoto;;PATLfdPersNr")}));
    // One table line, nine fields and three indexes make 13. The count finds a doubled index line,
    // which the set comparison above would hide.
    EXPECT_EQ(all.size(), 1 + 9 + 3);
}

TEST_F(SqliteReader, MissingTableGivesAnEmptyBlock)
{
    // Another table exists, so the empty text below is due to the unknown name and not to an empty
    // database.
    exec(QStringLiteral("CREATE TABLE tblDa (DAID INT)"));
    EXPECT_EQ(GetTableStructureText(&connection, QStringLiteral("tblFehlt")), QString());
    // Without indexes the block simply ends after the last field line, still closed by a line
    // break.
    EXPECT_EQ(GetTableStructureText(&connection, QStringLiteral("tblDa")),
              QStringLiteral("T:tblDa\r\nF:DAID;I;0;;;\r\n"));
}

TEST_F(SqliteReader, OnlyTheFirstColumnOfACompositeKeyIsTheKey)
{
    // B belongs to the key as well, yet only A gets the "P", because the text form marks a single
    // key field.
    exec(QStringLiteral("CREATE TABLE tblPaar (A INT NOT NULL, B INT NOT NULL, PRIMARY KEY (A, B))"));
    exec(QStringLiteral("CREATE UNIQUE INDEX iPaarAB ON tblPaar(A, B)"));
    // The index names its column in lower case. It is still recognised as the index of key field
    // A, and the line shows the column as the table spells it. iPaarAB covers the whole declared
    // key but reads as "U", since it has more than the one key field.
    exec(QStringLiteral("CREATE UNIQUE INDEX iPaarA ON tblPaar(a)"));
    EXPECT_EQ(lines(GetTableFieldsText(&connection, QStringLiteral("tblPaar"))),
              (QStringList{QStringLiteral("F:A;I;0;P;;"), QStringLiteral("F:B;I;0;;;")}));
    EXPECT_EQ(lineSet(GetTableIndexesText(&connection, QStringLiteral("tblPaar"))),
              (QSet<QString>{QStringLiteral("I:iPaarAB;U;A;B"), QStringLiteral("I:iPaarA;P;A")}));
}

TEST_F(SqliteReader, DeclaredTypesGiveLetterAndSize)
{
    // The number in brackets counts for S only: VARCHAR(80) gives 80, while NUMERIC(10,2) gives 0
    // and VARBINARY(100) the fixed 1. "LONG VARCHAR" must be told apart from VARCHAR, or a memo
    // would become a string of length 0. A type without a letter passes through by name with its
    // brackets cut off, so DECIMAL(10,2) becomes "DECIMAL;0", and a column declared without a type
    // leaves the letter empty.
    const struct {
        const char *declared;
        const char *typeAndSize;
    } cases[] = {
        {"VARCHAR(80)", "S;80"},
        {"varchar(12)", "S;12"},
        {"CHAR(2)", "S;2"},
        {"VARCHAR", "S;0"},
        {"INT", "I;0"},
        {"SMALLINT", "I;0"},
        {"BIGINT", "I;0"},
        {"DOUBLE", "F;0"},
        {"NUMERIC(10,2)", "F;0"},
        {"TIMESTAMP", "D;0"},
        {"DATE", "D;0"},
        {"TIME", "D;0"},
        {"LONG VARCHAR", "M;1"},
        {"LONG BINARY", "B;1"},
        {"VARBINARY(100)", "B;1"},
        {"BLOB", "BLOB;0"},
        {"DECIMAL(10,2)", "DECIMAL;0"},
        {"", ";0"},
    };
    int i = 0;
    for (const auto &c : cases) {
        // Each case gets a table of its own, tblT0, tblT1 and so on, so no case can be answered
        // with columns read for the one before.
        const QString table = QStringLiteral("tblT%1").arg(i++);
        exec(QStringLiteral("CREATE TABLE %1 (X %2)").arg(table, QLatin1String(c.declared)));
        // For VARCHAR(80) the expected text is "F:X;S;80;;;" with no line break behind it: the
        // field text on its own is not closed by one, unlike the whole structure block.
        EXPECT_EQ(GetTableFieldsText(&connection, table),
                  QStringLiteral("F:X;") + QLatin1String(c.typeAndSize) + QStringLiteral(";;;"))
            << c.declared;
    }
}

// Only the part before the first dot counts as owner, so "a.b.c" keeps "b.c", and a name without a
// dot comes back unchanged.
TEST(TableNames, OwnerIsCutAtTheFirstDot)
{
    EXPECT_EQ(TableNameWithoutOwner(QStringLiteral("dbo.tblX")), QStringLiteral("tblX"));
    EXPECT_EQ(TableNameWithoutOwner(QStringLiteral("tblX")), QStringLiteral("tblX"));
    EXPECT_EQ(TableNameWithoutOwner(QStringLiteral("a.b.c")), QStringLiteral("b.c"));
}

// ---- Server catalogs -------------------------------------------------------------------------------------

class CatalogReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // The connection belongs to the test body and is gone before the fixture removes the folder.
    // Calling this twice in one test opens the same catalog.s3db again, so tables made in the
    // first round are still there in the second.
    std::unique_ptr<CatalogTestConnection> make(TServerQueryMode AMode)
    {
        auto conn =
            std::make_unique<CatalogTestConnection>(dir.filePath(QStringLiteral("catalog.s3db")), AMode);
        // The three names serve the tests below: one with owner, one plain, and one whose
        // apostrophe has to be doubled inside an SQL literal.
        conn->tables = {QStringLiteral("dbo.tblKunden"), QStringLiteral("tblKunden"),
                        QStringLiteral("O'Brien")};
        conn->prefixes.insert(QStringLiteral("TBLKUNDEN"), QStringLiteral("KUN"));
        return conn;
    }
    QTemporaryDir dir;
};

TEST_F(CatalogReader, SqlServerColumnsAndIndexes)
{
    auto conn = make(qsmMSSQL);
    // The first argument lists pieces of text that identify the catalog query, the second is a
    // SELECT that SQLite can run to produce the rows. Its column aliases must match the names the
    // reader asks for, here FieldName, FieldLength, FieldType, FieldDefault and PrimaryValue.
    conn->answer({QStringLiteral("sysColumns.colorder"), QStringLiteral("(sysObjects.name = 'tblKunden')")},
                 QStringLiteral("SELECT 'KUNID' AS FieldName, 4 AS FieldLength, 'int' AS FieldType, NULL AS "
                                "FieldDefault, 'KUNID' AS PrimaryValue "
                                "UNION ALL SELECT 'KUNName', 120, 'nvarchar', NULL, NULL "
                                "UNION ALL SELECT 'KUNKurz', 20, 'varchar', '(''x'')', NULL "
                                "UNION ALL SELECT 'KUNAnlageAm', 8, 'datetime', '(''30.12.1899'')', NULL "
                                "UNION ALL SELECT 'KUNZahl', 4, 'int', '((0))', NULL "
                                "UNION ALL SELECT 'KUNNotiz', 16, 'ntext', NULL, NULL "
                                "UNION ALL SELECT 'KUNBild', 16, 'image', NULL, NULL "
                                "UNION ALL SELECT 'KUNBetrag', 8, 'money', NULL, NULL "
                                "UNION ALL SELECT 'KUNWert', 8, 'float', NULL, NULL "
                                "UNION ALL SELECT 'KUNOwner', 256, 'sysname', NULL, NULL "
                                "UNION ALL SELECT 'KUNGuid', 16, 'uniqueidentifier', NULL, NULL"));
    // One row per index column: the two iKUNName rows have to be joined to one line in the order
    // they arrive. PrimaryKey repeats the index name for the key's index and is NULL otherwise.
    conn->answer({QStringLiteral("sysIndexKeys.keyno"), QStringLiteral("(sysObjects.name = 'tblKunden')")},
                 QStringLiteral("SELECT 'iKUNID' AS IndexName, 'KUNID' AS FieldName, 'iKUNID' AS PrimaryKey "
                                "UNION ALL SELECT 'iKUNName', 'KUNName', NULL "
                                "UNION ALL SELECT 'iKUNName', 'KUNKurz', NULL "
                                "UNION ALL SELECT 'uKUNGuid', 'KUNGuid', NULL"));

    // The n-types report bytes, so nvarchar with 120 becomes 60 characters and gets the closing
    // "U"; varchar keeps its 20. Brackets around defaults are stripped at any depth shown here:
    // ('x') becomes 'x' and ((0)) becomes 0. The sysname column KUNOwner is missing from the list
    // because the reader leaves it out, while uniqueidentifier passes through by name.
    EXPECT_EQ(
        lines(GetTableStructureText(conn.get(), QStringLiteral("tblKunden"))),
        (QStringList{QStringLiteral("T:tblKunden"), QStringLiteral("F:KUNID;I;0;P;;"),
                     QStringLiteral("F:KUNName;S;60;;;U"), QStringLiteral("F:KUNKurz;S;20;;'x';"),
                     QStringLiteral("F:KUNAnlageAm;D;0;;'30.12.1899';"), QStringLiteral("F:KUNZahl;I;0;;0;"),
                     QStringLiteral("F:KUNNotiz;M;1;;;U"), QStringLiteral("F:KUNBild;B;1;;;"),
                     QStringLiteral("F:KUNBetrag;C;0;;;"), QStringLiteral("F:KUNWert;F;0;;;"),
                     QStringLiteral("F:KUNGuid;uniqueidentifier;0;;;"), QStringLiteral("I:iKUNID;P;KUNID"),
                     QStringLiteral("I:iKUNName;;KUNName;KUNKurz"), QStringLiteral("I:uKUNGuid;;KUNGuid")}));
    // The index query is the last one sent, after the fields. SQL Server lists the statistics it
    // creates by itself next to the indexes, under names starting with _WA_, and this condition
    // keeps them out.
    EXPECT_TRUE(conn->queries.last().contains(QStringLiteral("NOT LIKE '_WA_%'")));

    // Names go into the catalog queries as escaped literals; the owner is left out of the "T:" line.
    conn->queries.clear();
    // The list was emptied just before, so last() can only return a query sent by this call.
    GetTableFieldsText(conn.get(), QStringLiteral("O'Brien"));
    EXPECT_TRUE(conn->queries.last().contains(QStringLiteral("(sysObjects.name = 'O''Brien')")));
    // The name goes into the query with its owner, and the rows above are registered for
    // 'tblKunden' alone. A table without field rows gives no block at all, not a lone "T:" line.
    EXPECT_TRUE(GetTableStructureText(conn.get(), QStringLiteral("dbo.tblKunden")).isEmpty())
        << "no catalog rows for the owner-qualified name";
}

TEST_F(CatalogReader, SybaseColumnsAndIndexes)
{
    // Both modes must give identical lines from the same rows; the mode is printed on failure to
    // tell them apart.
    for (const TServerQueryMode mode : {qsmSYBASE, qsmSQLANYWHERE}) {
        auto conn = make(mode);
        // KUNID comes out as key although its row says 'N', and KUNCode does so through its 'Y',
        // so two fields may carry "P" here. Note that numeric reads as C in these dialects,
        // whereas the SQLite reader makes NUMERIC an F.
        conn->answer(
            {QStringLiteral("SYS.SYSCOLUMNS"), QStringLiteral("tname = 'tblKunden'")},
            QStringLiteral("SELECT 'KUNID' AS FieldName, 'integer' AS FieldType, 4 AS FieldLength, 'N' AS "
                           "PrimaryValue, NULL AS FieldDefault "
                           "UNION ALL SELECT 'KUNName', 'varchar', 60, 'N', NULL "
                           "UNION ALL SELECT 'KUNCode', 'char', 3, 'Y', NULL "
                           "UNION ALL SELECT 'KUNDaten', 'long binary', 0, 'N', NULL "
                           "UNION ALL SELECT 'KUNNotiz', 'long varchar', 0, 'N', NULL "
                           "UNION ALL SELECT 'KUNBetrag', 'numeric', 10, 'N', '(0)' "
                           "UNION ALL SELECT 'KUNWert', 'double', 8, 'N', NULL "
                           "UNION ALL SELECT 'KUNDatum', 'timestamp', 8, 'N', NULL "
                           "UNION ALL SELECT 'KUNBit', 'bit', 1, 'N', NULL"));
        // Here one row holds the whole index. The column list is split at the commas and loses its
        // directions: "KUNName ASC,KUNCode DESC" becomes "KUNName;KUNCode".
        conn->answer(
            {QStringLiteral("SYS.sysindexes"), QStringLiteral("tname = 'tblKunden'")},
            QStringLiteral("SELECT 'iKUNID' AS IndexName, 'Unique' AS IndexType, 'KUNID ASC' AS ColumnNames "
                           "UNION ALL SELECT 'iKUNName', 'Non-unique', 'KUNName ASC,KUNCode DESC'"));
        EXPECT_EQ(
            lines(GetTableStructureText(conn.get(), QStringLiteral("tblKunden"))),
            (QStringList{QStringLiteral("T:tblKunden"), QStringLiteral("F:KUNID;I;0;P;;"),
                         QStringLiteral("F:KUNName;S;60;;;"), QStringLiteral("F:KUNCode;S;3;P;;"),
                         QStringLiteral("F:KUNDaten;B;1;;;"), QStringLiteral("F:KUNNotiz;M;1;;;"),
                         QStringLiteral("F:KUNBetrag;C;0;;0;"), QStringLiteral("F:KUNWert;F;0;;;"),
                         QStringLiteral("F:KUNDatum;D;0;;;"), QStringLiteral("F:KUNBit;bit;0;;;"),
                         QStringLiteral("I:iKUNID;P;KUNID"), QStringLiteral("I:iKUNName;;KUNName;KUNCode")}))
            << mode;
    }
}

TEST_F(CatalogReader, AceColumnsAndIndexes)
{
    auto conn = make(qsmACE);
    // The type arrives as a number: 23 is read as S, 5 as M, 6 as B. A string length is capped at
    // 255, so 300 becomes 255 while 12 stays. The unknown 99 leaves the letter empty instead of
    // passing the number on. No column of these rows names a key, yet ID reads as "P".
    conn->answer({QStringLiteral("system.columns"), QStringLiteral("Parent = 'tblKunden'")},
                 QStringLiteral("SELECT 'ID' AS FieldName, 11 AS FieldType, 4 AS FieldLength, 1 AS FieldNum "
                                "UNION ALL SELECT 'Name', 23, 300, 2 UNION ALL SELECT 'Kurz', 23, 12, 3 "
                                "UNION ALL SELECT 'Notiz', 5, 0, 4 UNION ALL SELECT 'Bild', 6, 0, 5 "
                                "UNION ALL SELECT 'Wert', 10, 8, 6 UNION ALL SELECT 'Datum', 14, 8, 7 "
                                "UNION ALL SELECT 'Sonst', 99, 4, 8"));
    // The rows carry index names only, so kind and columns stay empty and the lines end in two
    // semicolons.
    conn->answer({QStringLiteral("system.Indexes"), QStringLiteral("Parent = 'tblKunden'")},
                 QStringLiteral("SELECT 'iID' AS IndexName UNION ALL SELECT 'iName'"));
    EXPECT_EQ(lines(GetTableStructureText(conn.get(), QStringLiteral("tblKunden"))),
              (QStringList{QStringLiteral("T:tblKunden"), QStringLiteral("F:ID;I;0;P;;"),
                           QStringLiteral("F:Name;S;255;;;"), QStringLiteral("F:Kurz;S;12;;;"),
                           QStringLiteral("F:Notiz;M;1;;;"), QStringLiteral("F:Bild;B;1;;;"),
                           QStringLiteral("F:Wert;F;0;;;"), QStringLiteral("F:Datum;D;0;;;"),
                           QStringLiteral("F:Sonst;;0;;;"), QStringLiteral("I:iID;;"),
                           QStringLiteral("I:iName;;")}));
}

TEST_F(CatalogReader, FirebirdColumnsAndIndexesFromItsCatalog)
{
    // Firebird keeps names in upper case and its defaults with the keyword; lengths are characters.
    auto conn = make(qsmFireBird);
    // Some types need the sub type as well: 16 is G with sub type 0 but C with 2, and 261 is B
    // with 0 but M with 1. An unknown type such as 45 is passed on as its number. The keyword
    // before a default is removed in either case, so "default 0" becomes 0.
    conn->answer(
        {QStringLiteral("rdb$relation_fields"), QStringLiteral("= UPPER('tblKunden')"),
         QStringLiteral("rdb$field_position")},
        QStringLiteral("SELECT 'KUNID' AS FieldName, 8 AS FieldType, 0 AS FieldSubType, 4 AS FieldLength, "
                       "NULL AS FieldDefault, 1 AS PrimaryValue "
                       "UNION ALL SELECT 'KUNNAME', 37, 0, 80, NULL, 0 "
                       "UNION ALL SELECT 'KUNANLAGEAM', 35, 0, 8, 'DEFAULT ''30.12.1899''', 0 "
                       "UNION ALL SELECT 'KUNZAHL', 8, 0, 4, 'default 0', 0 "
                       "UNION ALL SELECT 'KUNGROSS', 16, 0, 8, NULL, 0 "
                       "UNION ALL SELECT 'KUNBETRAG', 16, 2, 8, NULL, 0 "
                       "UNION ALL SELECT 'KUNWERT', 27, 0, 8, NULL, 0 "
                       "UNION ALL SELECT 'KUNNOTIZ', 261, 1, 8, NULL, 0 "
                       "UNION ALL SELECT 'KUNBILD', 261, 0, 8, NULL, 0 "
                       "UNION ALL SELECT 'KUNSONST', 45, 0, 1, NULL, 0"));
    // The third piece requires the query to skip the indexes behind foreign keys. The constraint
    // type wins over the flag: IKUNID is flagged unique but reads as "P", IKUNNAME with flag 1 as
    // "U", and IKUNZAHL with 0 gets no kind.
    conn->answer({QStringLiteral("rdb$indices"), QStringLiteral("= UPPER('tblKunden')"),
                  QStringLiteral("rdb$foreign_key IS NULL")},
                 QStringLiteral("SELECT 'IKUNID' AS IndexName, 'KUNID' AS FieldName, 1 AS UniqueFlag, "
                                "'PRIMARY KEY' AS ConstraintType "
                                "UNION ALL SELECT 'IKUNNAME', 'KUNNAME', 1, NULL "
                                "UNION ALL SELECT 'IKUNNAME', 'KUNZAHL', 1, NULL "
                                "UNION ALL SELECT 'IKUNZAHL', 'KUNZAHL', 0, NULL"));
    // The "T:" line repeats the name as the caller wrote it, while field and index names keep the
    // upper case of the catalog.
    EXPECT_EQ(
        lines(GetTableStructureText(conn.get(), QStringLiteral("tblKunden"))),
        (QStringList{QStringLiteral("T:tblKunden"), QStringLiteral("F:KUNID;I;0;P;;"),
                     QStringLiteral("F:KUNNAME;S;80;;;"), QStringLiteral("F:KUNANLAGEAM;D;0;;'30.12.1899';"),
                     QStringLiteral("F:KUNZAHL;I;0;;0;"), QStringLiteral("F:KUNGROSS;G;0;;;"),
                     QStringLiteral("F:KUNBETRAG;C;0;;;"), QStringLiteral("F:KUNWERT;F;0;;;"),
                     QStringLiteral("F:KUNNOTIZ;M;1;;;"), QStringLiteral("F:KUNBILD;B;1;;;"),
                     QStringLiteral("F:KUNSONST;45;0;;;"), QStringLiteral("I:IKUNID;P;KUNID"),
                     QStringLiteral("I:IKUNNAME;U;KUNNAME;KUNZAHL"), QStringLiteral("I:IKUNZAHL;;KUNZAHL")}));
}

TEST_F(CatalogReader, OtherDialectsReadOldFormLinesFromAnEmptyResult)
{
    // These dialects have no catalog reader; the columns come from a query limited to one row. The
    // limit is worded as TOP 1, LIMIT 1 or FIRST 1, and owner and table are quoted separately.
    const struct {
        TServerQueryMode mode;
        const char *query;
    } cases[] = {
        {qsmStandard, "SELECT TOP 1 * FROM \"dbo\".\"tblKunden\""},
        {qsmORACLE, "SELECT TOP 1 * FROM \"dbo\".\"tblKunden\""},
        {qsmMySQL, "SELECT * FROM \"dbo\".\"tblKunden\" LIMIT 1"},
        {qsmPostGre, "SELECT * FROM \"dbo\".\"tblKunden\" LIMIT 1"},
        {qsmInformix, "SELECT FIRST 1 * FROM \"dbo\".\"tblKunden\""},
    };
    for (const auto &c : cases) {
        auto conn = make(c.mode);
        // Needs IF NOT EXISTS because each round opens the same file. The table stays empty: the
        // reader has to get the columns from the result itself, not from a row.
        conn->db.execute(
            QStringLiteral("CREATE TABLE IF NOT EXISTS Spalten (a INT, b FLOAT, c DATETIME, d IMAGE, "
                           "e TEXT, f VARCHAR(40), g MONEY)"));
        conn->answer({QStringLiteral("tblKunden")}, QStringLiteral("SELECT * FROM Spalten"));
        // The old form stops after the size and has no key, default or flag. MONEY reads as F
        // here, not as C. The owner appears in the query but is cut from the "T:" line.
        EXPECT_EQ(GetTableStructureText(conn.get(), QStringLiteral("dbo.tblKunden")),
                  QStringLiteral(
                      "T:tblKunden\r\nF:a;I;0\r\nF:b;F;0\r\nF:c;D;0\r\nF:d;B;1\r\nF:e;M;1\r\nF:f;S;40\r\n"
                      "F:g;F;0\r\n"))
            << c.mode;
        EXPECT_EQ(conn->queries.first(), QLatin1String(c.query)) << c.mode;
        // A single query shows that the block is built from that result alone, without a second
        // request for indexes.
        EXPECT_EQ(conn->queries.size(), 1) << "no index reader";
    }
}

} // namespace
} // namespace mv
