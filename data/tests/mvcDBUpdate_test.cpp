// The structure update: new and older SQLite databases through the connection component, and the
// statements of the other dialects as text through a connection whose catalog the test makes up.
#include "data/mvcDBUpdate.h"

#include "base/mvhDBUtils.h"
#include "data/mvcDBConnection.h"
#include "data/tests/CatalogTestConnection.h"
#include "platform/db/DatabaseError.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/StringList.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>

// Runs the structure update against a structure text and checks the SQL it issues, the events it
// raises and the tables it leaves behind. The SQLite fixture opens a fresh database file for each
// test; direct statements build an old state there, the update runs, and the resulting structure
// is read back as text and compared. The dialect fixture instead hands the update a connection
// with prepared catalog rows and compares the statements that connection has executed. Both
// collect events in lists, so protection, transaction mode and handlers have to be set before the
// run they are meant for. This first function makes failed expectations print a QString as quoted
// text.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace mv {
namespace {

using testing::CatalogTestConnection;

// Puts a text into format version 3, whose field lines have the form name;type;width;P for a
// key;default;flag, with empty parts kept. A text without this header counts as version 0 and uses
// shorter field lines, so the two forms must not be mixed in one comparison.
const QString kHeader = QStringLiteral("[Header]\r\nExportFormatVersion=3\r\n[HeaderEnd]\r\n\r\n\r\n");

// Covers every type letter SQLite reads back as it was written, keys, defaults and all index kinds.
const QString kStructure = kHeader + QStringLiteral("T:sysConfig\r\n"
                                                    "F:CFGUser;S;30;;;\r\n"
                                                    "F:CFGCode;S;50;;;\r\n"
                                                    "F:CFGContents;B;1;;;\r\n"
                                                    "I:iCFGKey;U;CFGUser;CFGCode\r\n"
                                                    "\r\n"
                                                    "T:tblAdressen\r\n"
                                                    "F:ADRID;I;0;P;;\r\n"
                                                    "F:ADRAnlageAm;D;0;;'30.12.1899';\r\n"
                                                    "F:ADRSuchname;S;80;;;\r\n"
                                                    "F:ADRBetrag;C;0;;;\r\n"
                                                    "F:ADRWert;F;0;;0;\r\n"
                                                    "F:ADRNotiz;M;1;;;\r\n"
                                                    "F:ADRVisibleState;I;0;;0;\r\n"
                                                    "I:iADRID;P;ADRID\r\n"
                                                    "I:iADRSuchname;;ADRSuchname\r\n"
                                                    "\r\n"
                                                    "T:tblPatienten\r\n"
                                                    "F:PATID;I;0;P;;\r\n"
                                                    "F:PATAnlageAm;D;0;;'30.12.1899';\r\n"
                                                    "F:PATVorname;S;30;;;\r\n"
                                                    "F:PATNachname;S;30;;;\r\n"
                                                    "F:PATGeschlecht;I;0;;0;\r\n"
                                                    "F:PATVisibleState;I;0;;0;\r\n"
                                                    "I:iPATID;P;PATID\r\n"
                                                    "I:iPATNachname;;PATNachname\r\n");

// One table of a structure text: its field lines in order, its index lines in any order.
struct Table {
    // Order matters for fields, because a column at the wrong position should fail the comparison.
    // Indexes go into a set because their order in the exported text carries no meaning.
    QStringList fields;
    QSet<QString> indexes;
    bool operator==(const Table &) const = default;
};

// Parses a structure text by line prefix. Header lines and blank lines match no prefix and are
// dropped, so a text with a header and an export can be compared directly. Table names are folded
// to upper case, so lookups in the result need keys such as TBLPATIENTEN, while field and index
// lines stay exactly as written.
QMap<QString, Table> tablesOf(const QString &AText)
{
    StringList lines;
    lines.setText(AText);
    QMap<QString, Table> tables;
    QString current;
    for (int i = 0; i < lines.count(); ++i) {
        const QString &line = lines[i];
        // The subscript alone inserts an empty entry, so a table without field lines still appears
        // in the result. It also sets the current table, which the F: and I: lines below it are
        // filed under; a T: line therefore has to come before them.
        if (line.startsWith(QLatin1String("T:")))
            tables[current = line.mid(2).toUpper()];
        else if (line.startsWith(QLatin1String("F:")))
            tables[current].fields << line;
        else if (line.startsWith(QLatin1String("I:")))
            tables[current].indexes << line;
    }
    return tables;
}

// Turns the parsed tables into one text so that a failed expectation shows the differing lines.
// The map iterates in key order, which makes the order of tables in either source irrelevant.
QString describe(const QMap<QString, Table> &ATables)
{
    QStringList out;
    for (auto it = ATables.begin(); it != ATables.end(); ++it) {
        QStringList indexes(it.value().indexes.begin(), it.value().indexes.end());
        // A QSet iterates in no defined order; without the sort two equal structures could give
        // different texts.
        indexes.sort();
        out << QStringLiteral("T:") + it.key() << it.value().fields << indexes;
    }
    return out.join(QLatin1Char('\n'));
}

// ---- SQLite -----------------------------------------------------------------------------------------------

class SqliteUpdate : public ::testing::Test {
protected:
    // Opens the database and hooks the recorders before the test body runs. A test that assigns
    // OnRunSQL itself replaces this recorder and has to append to the statement list on its own.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        connection.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("update.s3db")), QString());
        connection.SetConnected(true);
        update.SetConnection(connection.asInterface());
        // The third argument is left untouched, so the statement is recorded and still executed.
        // Setting it to true would make the update skip the statement.
        update.OnRunSQL = [this](QObject *, const QString &AStatement, bool &) { statements << AStatement; };
        // Joins code and text into one string, for example 4:update table sysConfig, so that a
        // single comparison covers both.
        update.OnStatus = [this](QObject *, const QString &, const QString &AStatus, TStatusCode ACode) {
            status << QStringLiteral("%1:%2").arg(int(ACode)).arg(AStatus);
        };
    }
    // Goes straight to the connection, past the update, so what a test prepares this way never
    // shows up in the recorded statements.
    void exec(const QString &ASQL) { connection.PSExecuteStatement(ASQL, nullptr, nullptr, false, true); }
    Variant value(const QString &ASQL)
    {
        return connection.PSQueryValue(ASQL, Variant::null(), nullptr, true);
    }
    // Does one complete run. Both lists are emptied first, so expectations after a second call see
    // that run alone; this is what lets a test prove that a repeated update issues nothing.
    void perform(const QString &AText)
    {
        statements.clear();
        status.clear();
        update.Structure().setText(AText);
        update.PerformCheck();
    }
    // Reads the structure back through the update's own export instead of querying SQLite
    // directly. A comparison with the input text therefore checks the export together with the
    // statements that built the tables.
    QMap<QString, Table> database()
    {
        StringList names;
        update.GetTableNames(names);
        return tablesOf(update.GetDBStructure(names));
    }
    // The argument is a regular expression anchored at the start, not plain text. Characters such
    // as an opening parenthesis or a dot would need escaping.
    QStringList startingWith(const QString &AWords) const
    {
        return statements.filter(QRegularExpression(QLatin1Char('^') + AWords));
    }

    // Members are destroyed in reverse order: first the update, then the connection it uses, and
    // last the directory that holds the open database file. Moving the directory below the
    // connection would try to remove the file while it is still open.
    QTemporaryDir dir;
    TmvDBConnection connection;
    TmvDBUpdate update;
    QStringList statements;
    QStringList status;
};

// Checks the order of statements first, then a few of them in full, then the resulting structure,
// and finally that a second run has nothing left to do.
TEST_F(SqliteUpdate, NewDatabaseGetsExactlyTheStructureOfTheText)
{
    perform(kStructure);

    QStringList kinds;
    // Cuts each statement before its first parenthesis, so CREATE INDEX iADRSuchname ON
    // tblAdressen(ADRSuchname) becomes CREATE INDEX iADRSuchname ON tblAdressen. The order can
    // then be checked without the column lists.
    for (const QString &statement : statements)
        kinds << statement.section(QLatin1Char('('), 0, 0);
    // Each table is followed at once by its own indexes, and the key's index is created as well
    // although the key already stands inline in the CREATE TABLE.
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("CREATE TABLE sysConfig"),
                                  QStringLiteral("CREATE UNIQUE INDEX iCFGKey ON sysConfig"),
                                  QStringLiteral("CREATE TABLE tblAdressen"),
                                  QStringLiteral("CREATE UNIQUE INDEX iADRID ON tblAdressen"),
                                  QStringLiteral("CREATE INDEX iADRSuchname ON tblAdressen"),
                                  QStringLiteral("CREATE TABLE tblPatienten"),
                                  QStringLiteral("CREATE UNIQUE INDEX iPATID ON tblPatienten"),
                                  QStringLiteral("CREATE INDEX iPATNachname ON tblPatienten")}));
    // Position 2 is the third statement, after the table sysConfig and its index. The comparison
    // is exact, including line breaks and the double space after NOCASE. A column with a default
    // gets DEFAULT in place of NULL, and the key gets NOT NULL PRIMARY KEY.
    EXPECT_EQ(statements.value(2), QStringLiteral("CREATE TABLE tblAdressen(\r\n"
                                                  " ADRID INT NOT NULL PRIMARY KEY, \r\n"
                                                  " ADRAnlageAm DATETIME DEFAULT '30.12.1899', \r\n"
                                                  " ADRSuchname VARCHAR(80) COLLATE NOCASE  NULL, \r\n"
                                                  " ADRBetrag MONEY NULL, \r\n"
                                                  " ADRWert FLOAT DEFAULT 0, \r\n"
                                                  " ADRNotiz TEXT COLLATE NOCASE  NULL, \r\n"
                                                  " ADRVisibleState INT DEFAULT 0)"));
    EXPECT_EQ(statements.value(1),
              QStringLiteral("CREATE UNIQUE INDEX iCFGKey ON sysConfig(CFGUser, CFGCode)"));
    EXPECT_EQ(status.value(0), QStringLiteral("0:ExportFormatVersion = 3"));
    EXPECT_EQ(status.value(1), QStringLiteral("3:create table sysConfig"));

    EXPECT_EQ(describe(database()), describe(tablesOf(kStructure)));

    // A second run finds every field and index equal.
    perform(kStructure);
    EXPECT_TRUE(statements.isEmpty()) << statements.join(QStringLiteral(" | ")).toStdString();
    // Existing tables are still visited and reported with code 4, whereas a new one is reported
    // with code 3. An unchanged database is therefore recognised by the missing statements, not by
    // missing status lines.
    EXPECT_EQ(status, (QStringList{QStringLiteral("0:ExportFormatVersion = 3"),
                                   QStringLiteral("4:update table sysConfig"),
                                   QStringLiteral("4:update table tblAdressen"),
                                   QStringLiteral("4:update table tblPatienten")}));
}

// Starts from three different states at once: a table that needs a rebuild, one that lacks just an
// index and one that does not exist. The rows are then read back to show that the rebuild carried
// the values across.
TEST_F(SqliteUpdate, OlderDatabaseIsBroughtUpToDateWithItsRowsKept)
{
    // Too narrow first names, the gender still as text, no VisibleState, no index on the last name, and a
    // column the text no longer has.
    exec(QStringLiteral(
        "CREATE TABLE tblPatienten(PATID INT NOT NULL PRIMARY KEY, PATAnlageAm DATETIME DEFAULT "
        "'30.12.1899', PATVorname VARCHAR(20) COLLATE NOCASE NULL, PATNachname VARCHAR(30) COLLATE "
        "NOCASE NULL, PATGeschlecht VARCHAR(1) NULL, PATAlt VARCHAR(10) NULL)"));
    exec(QStringLiteral("CREATE UNIQUE INDEX iPATID ON tblPatienten(PATID)"));
    exec(QStringLiteral(
        "INSERT INTO tblPatienten VALUES (10000001, '2024-01-02 00:00:00', 'Zoë', 'Berg', '2', "
        "'alt1')"));
    exec(QStringLiteral("INSERT INTO tblPatienten VALUES (10000002, '2024-01-03 00:00:00', 'Jörg', 'Öztürk', "
                        "'1', NULL)"));
    // Complete except for its index.
    exec(QStringLiteral(
        "CREATE TABLE tblAdressen(ADRID INT NOT NULL PRIMARY KEY, ADRAnlageAm DATETIME DEFAULT "
        "'30.12.1899', ADRSuchname VARCHAR(80) COLLATE NOCASE NULL, ADRBetrag MONEY NULL, ADRWert "
        "FLOAT DEFAULT 0, ADRNotiz TEXT COLLATE NOCASE NULL, ADRVisibleState INT DEFAULT 0)"));
    exec(QStringLiteral("CREATE UNIQUE INDEX iADRID ON tblAdressen(ADRID)"));
    exec(QStringLiteral("INSERT INTO tblAdressen (ADRID, ADRSuchname) VALUES (10000001, 'Dr. Huber')"));

    perform(kStructure);

    // sysConfig is new; tblAdressen only gets its index; tblPatienten is rebuilt in its own transaction.
    EXPECT_EQ(startingWith(QStringLiteral("CREATE TABLE ")).size(), 2);
    EXPECT_EQ(startingWith(QStringLiteral("CREATE INDEX iADRSuchname")),
              QStringList{QStringLiteral("CREATE INDEX iADRSuchname ON tblAdressen(ADRSuchname)")});
    // The rebuild is located by its BEGIN, since the statements for the tables before it come
    // first. The ASSERT is needed because a position of -1 would make the slices below point at
    // unrelated statements.
    const qsizetype begin = statements.indexOf(QStringLiteral("BEGIN TRANSACTION"));
    ASSERT_GE(begin, 0);
    // The old table is renamed so that its name becomes free for the new one. SQLite keeps indexes
    // with the renamed table and index names are unique within a database, so an old index has to
    // go before its name could be used again.
    EXPECT_EQ(statements.mid(begin, 3),
              (QStringList{QStringLiteral("BEGIN TRANSACTION"),
                           QStringLiteral("ALTER TABLE tblPatienten RENAME TO tblPatienten__"),
                           QStringLiteral("DROP INDEX IF EXISTS iPATID")}));
    // Position begin + 3 holds the CREATE TABLE of the new version and is skipped here. The copy
    // names just the columns the old table had; PATVisibleState is not among them and so gets its
    // default. The old table is dropped only after the copy, and END TRANSACTION is the last
    // statement of the run.
    EXPECT_EQ(
        statements.mid(begin + 4),
        (QStringList{QStringLiteral("CREATE INDEX iPATNachname ON tblPatienten(PATNachname)"),
                     QStringLiteral("INSERT INTO tblPatienten (PATID, PATAnlageAm, PATVorname, PATNachname, "
                                    "PATGeschlecht, PATAlt) SELECT PATID, PATAnlageAm, PATVorname, "
                                    "PATNachname, PATGeschlecht, PATAlt FROM tblPatienten__"),
                     QStringLiteral("DROP TABLE tblPatienten__"), QStringLiteral("END TRANSACTION")}));

    const std::shared_ptr<db::DataSet> rows = connection.PSOpenQuery(
        QStringLiteral("SELECT * FROM tblPatienten ORDER BY PATID"), nullptr, false, true);
    QStringList read;
    for (; !rows->eof(); rows->next()) {
        QStringList row;
        // Adds the column name to each value, so the comparison below covers the column order of
        // the rebuilt table too.
        for (int i = 0; i < rows->fieldCount(); ++i)
            row << rows->field(i)->fieldName() + QLatin1Char('=') + rows->field(i)->asString();
        read << row.join(QLatin1Char(','));
    }
    // PATVisibleState shows 0, the default it took during the copy, and the gender stored as the
    // text 2 reads as 2. The kept column PATAlt comes after the columns of the text, and its NULL
    // in the second row reads as an empty string.
    EXPECT_EQ(read,
              (QStringList{QStringLiteral("PATID=10000001,PATAnlageAm=02.01.2024,PATVorname=Zoë,"
                                          "PATNachname=Berg,PATGeschlecht=2,PATVisibleState=0,PATAlt=alt1"),
                           QStringLiteral("PATID=10000002,PATAnlageAm=03.01.2024,PATVorname=Jörg,"
                                          "PATNachname=Öztürk,PATGeschlecht=1,PATVisibleState=0,PATAlt=")}));
    EXPECT_EQ(VarToStr(value(QStringLiteral("SELECT ADRSuchname FROM tblAdressen"))),
              QStringLiteral("Dr. Huber"));

    // The text's structure, plus the kept column; the key's index is the key declared inline.
    QMap<QString, Table> expected = tablesOf(kStructure);
    // A column the text does not know is kept with its width and moves to the end, so VARCHAR(10)
    // comes back as S;10 behind the text's own fields.
    expected[QStringLiteral("TBLPATIENTEN")].fields << QStringLiteral("F:PATAlt;S;10;;;");
    expected[QStringLiteral("TBLPATIENTEN")].indexes.remove(QStringLiteral("I:iPATID;P;PATID"));
    EXPECT_EQ(describe(database()), describe(expected));

    // The kept column and the key without a separate index must not count as differences, or each
    // later update would rebuild the table again.
    perform(kStructure);
    EXPECT_TRUE(statements.isEmpty()) << statements.join(QStringLiteral(" | ")).toStdString();
}

// Creates a table with one column XF in the declared form, runs the update with another form of it
// and checks whether that led to a rebuild. XID is the same on both sides, so XF alone decides the
// outcome.
TEST_F(SqliteUpdate, FieldComparison)
{
    // Examples: VARCHAR(80) against width 60 stays, against width 100 it is rebuilt; INT without a
    // default differs from INT with default 0; upper and lower case do not matter. The blob
    // setting protects columns whose type in the text is B or M. TEXT to S;10 is changed without
    // it.
    const struct {
        const char *declared;
        const char *structure;
        bool allowDropBlob;
        bool changed;
    } cases[] = {
        {"VARCHAR(80)", "S;60;;;", false, false}, // a text column is never narrowed
        {"VARCHAR(80)", "S;100;;;", false, true},
        {"varchar(80)", "s;80;;;", false, false},
        {"INT DEFAULT 0", "I;0;;0;", false, false},
        {"INT", "I;0;;0;", false, true},
        {"DATETIME DEFAULT '30.12.1899'", "D;0;;'30.12.1899';", false, false},
        {"TEXT", "B;1;;;", false, false}, // binary and memo columns are only changed when allowed
        {"VARCHAR(10)", "M;1;;;", false, false},
        {"TEXT", "B;1;;;", true, true},
        {"TEXT", "S;10;;;", false, true},
        {"IMAGE", "M;1;;;", false, false},
    };
    int i = 0;
    for (const auto &c : cases) {
        const QString table = QStringLiteral("tblF%1").arg(i++);
        exec(QStringLiteral("CREATE TABLE %1 (XID INT NOT NULL PRIMARY KEY, XF %2)")
                 .arg(table, QLatin1String(c.declared)));
        // The update object is shared by the cases, so the setting is written each time and cannot
        // carry over from the case before.
        update.SetAllowDropBlob(c.allowDropBlob);
        perform(
            kHeader +
            QStringLiteral("T:%1\r\nF:XID;I;0;P;;\r\nF:XF;%2\r\n").arg(table, QLatin1String(c.structure)));
        // Outside UseTransactions a rebuild opens its own transaction, which makes BEGIN
        // TRANSACTION a reliable sign that the column was judged different.
        EXPECT_EQ(statements.contains(QStringLiteral("BEGIN TRANSACTION")), c.changed)
            << c.declared << " / " << c.structure;
        exec(QStringLiteral("DROP TABLE %1").arg(table));
    }
}

// Runs the same failure without and with an OnException handler. In both cases the rebuild is
// rolled back and the update stops; the handler only decides whether the error reaches the caller.
TEST_F(SqliteUpdate, FailedRebuildIsRolledBackAndEndsTheUpdate)
{
    for (const bool withHandler : {false, true}) {
        // The new key column cannot be filled from the old rows.
        exec(QStringLiteral("CREATE TABLE tblAlt (ALTName VARCHAR(10))"));
        exec(QStringLiteral("CREATE INDEX iALTName ON tblAlt(ALTName)"));
        exec(QStringLiteral("INSERT INTO tblAlt VALUES ('eins')"));
        exec(QStringLiteral("INSERT INTO tblAlt VALUES ('zwei')"));
        QStringList handled;
        // The handler refers to a list that lives for one pass of the loop. It is replaced at the
        // start of the next pass, before the update runs again; a run after the loop would use a
        // dead reference.
        update.OnException = withHandler ? TmvDBUpdate::TExceptionEvent([&](QObject *, const Exception &E) {
            handled << E.className();
        })
                                         : TmvDBUpdate::TExceptionEvent();
        const QString text =
            kHeader + QStringLiteral("T:tblAlt\r\nF:ALTID;I;0;P;;\r\nF:ALTName;S;10;;;\r\n\r\n"
                                     "T:tblNeu\r\nF:NEUID;I;0;P;;\r\n");
        if (withHandler) {
            perform(text);
            EXPECT_EQ(handled, QStringList{QStringLiteral("DatabaseError")});
        } else {
            // Without a handler the original DatabaseError comes through unchanged. With
            // UseTransactions set, the update raises a plain Exception with its own message
            // instead.
            EXPECT_THROW(perform(text), db::DatabaseError);
        }
        EXPECT_EQ(statements.last(), QStringLiteral("ROLLBACK"));
        EXPECT_FALSE(statements.contains(QStringLiteral("DROP TABLE tblAlt__")));
        // tblNeu follows tblAlt in the text, so its missing CREATE TABLE shows that the remaining
        // tables were not processed, even when the handler took the error.
        EXPECT_TRUE(startingWith(QStringLiteral("CREATE TABLE tblNeu")).isEmpty()) << "the update has ended";
        EXPECT_EQ(value(QStringLiteral("SELECT Count(*) FROM tblAlt")).toInt(), 2);
        // After the rollback the table has its old name, its single column and its index again, so
        // neither the rename nor the dropped index has survived.
        EXPECT_EQ(describe(database()), describe(tablesOf(QStringLiteral("T:tblAlt\r\nF:ALTName;S;10;;;\r\n"
                                                                         "I:iALTName;;ALTName\r\n"))));
        // The table must go before the next pass, which creates it again under the same name.
        exec(QStringLiteral("DROP TABLE tblAlt"));
    }
}

// First checks that a late failure undoes earlier tables, then that a rebuild works inside the
// surrounding transaction.
TEST_F(SqliteUpdate, UseTransactionsMakesTheWholeUpdateOneTransaction)
{
    update.SetUseTransactions(true);
    exec(QStringLiteral(
        "CREATE TABLE tblPatienten (PATID INT NOT NULL PRIMARY KEY, PATNachname VARCHAR(20))"));
    exec(QStringLiteral("INSERT INTO tblPatienten VALUES (1, 'Berg')"));

    // A failing statement rolls back what ran before it.
    const QString failing = kHeader + QStringLiteral("T:tblA\r\nF:AID;I;0;P;;\r\n\r\n"
                                                     "T:tblB\r\nF:BID;I;0;P;;\r\nI:iBFehlt;;BFehlt\r\n");
    try {
        perform(failing);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        // The class name tells the wrapped error from a DatabaseError that was passed through. The
        // message is checked at both ends only, because the text in the parentheses comes from the
        // cause.
        EXPECT_EQ(e.className(), QStringLiteral("Exception"));
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Update of the data structure failed. (")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith(QLatin1Char(')')));
    }
    // tblA was created before the failure, so its absence shows that the rollback covers the whole
    // update and not just the failing table. No transaction may stay open either, or the next run
    // would start inside it.
    EXPECT_FALSE(connection.PSTableExists(QStringLiteral("tblA"), true));
    EXPECT_FALSE(connection.PSInTransaction());

    // A rebuild inside it opens no transaction of its own.
    perform(kHeader + QStringLiteral("T:tblPatienten\r\nF:PATID;I;0;P;;\r\nF:PATNachname;S;30;;;\r\n"));
    EXPECT_FALSE(statements.contains(QStringLiteral("BEGIN TRANSACTION")));
    EXPECT_FALSE(statements.contains(QStringLiteral("END TRANSACTION")));
    // The rebuild starts directly with the rename. The outer transaction is not reported to
    // OnRunSQL, which is why the recorded list holds neither BEGIN nor END although the update ran
    // inside one.
    EXPECT_EQ(statements.first(), QStringLiteral("ALTER TABLE tblPatienten RENAME TO tblPatienten__"));
    EXPECT_FALSE(connection.PSInTransaction());
    EXPECT_EQ(VarToStr(value(QStringLiteral("SELECT PATNachname FROM tblPatienten"))),
              QStringLiteral("Berg"));
    EXPECT_EQ(database().value(QStringLiteral("TBLPATIENTEN")).fields.value(1),
              QStringLiteral("F:PATNachname;S;30;;;"));
}

// Protection from deletion is on by default, so the first update leaves the two foreign tables
// alone. After it is switched off, the same text causes both to be dropped.
TEST_F(SqliteUpdate, TablesTheTextLacksAreDroppedOnlyWhenNotProtected)
{
    perform(kStructure);
    exec(QStringLiteral("CREATE TABLE tblFremd (X INT)"));
    exec(QStringLiteral("CREATE TABLE zzAlt (X INT)"));

    perform(kStructure);
    EXPECT_TRUE(statements.isEmpty());
    EXPECT_TRUE(connection.PSTableExists(QStringLiteral("tblFremd"), true));

    update.SetProtectFromDelete(false);
    perform(kStructure);
    // The tables go in name order, and those named in the text are untouched.
    EXPECT_EQ(statements,
              (QStringList{QStringLiteral("DROP TABLE tblFremd"), QStringLiteral("DROP TABLE zzAlt")}));
    EXPECT_TRUE(status.contains(QStringLiteral("5:remove table zzAlt")));
    EXPECT_FALSE(connection.PSTableExists(QStringLiteral("zzAlt"), true));
}

TEST_F(SqliteUpdate, ThisTablesLimitsTheDatabaseSide)
{
    exec(QStringLiteral("CREATE TABLE tblFremd (X INT)"));
    update.SetProtectFromDelete(false);
    update.Structure().setText(kStructure);
    statements.clear();
    // The list is separated by line breaks, and sysconfig is written in another case than in the
    // text. PerformCheck is called directly because the fixture's helper passes no list.
    update.PerformCheck(QStringLiteral("sysconfig\r\ntblPatienten"));
    // Only the listed tables are read: tblFremd is not seen, so it is not dropped.
    EXPECT_EQ(startingWith(QStringLiteral("CREATE TABLE ")).size(), 3);
    EXPECT_FALSE(statements.contains(QStringLiteral("DROP TABLE tblFremd")));
    EXPECT_TRUE(connection.PSTableExists(QStringLiteral("tblFremd"), true));
}

// Field lines may end early here: KURID stops after the P and KURName after its width. The
// lower-case d is accepted as a date type.
TEST_F(SqliteUpdate, TextWithoutHeaderIsVersionZeroWithShortFieldLines)
{
    const QString text = QStringLiteral("T:tblKurz\r\nF:KURID;I;0;P\r\nF:KURName;S;30\r\nF:KURDatum;d;0\r\n");
    perform(text);
    EXPECT_EQ(status.value(0), QStringLiteral("0:ExportFormatVersion = 0"));
    EXPECT_EQ(
        startingWith(QStringLiteral("CREATE TABLE tblKurz")),
        QStringList{QStringLiteral("CREATE TABLE tblKurz(\r\n KURID INT NOT NULL PRIMARY KEY, \r\n KURName "
                                   "VARCHAR(30) COLLATE NOCASE  NULL, \r\n KURDatum DATETIME NULL)")});
    perform(text);
    EXPECT_TRUE(statements.isEmpty()) << "the database's lines are cut to the short form";
}

// Uses a name with an underscore to check that the text and the table list are walked in the same
// order.
TEST_F(SqliteUpdate, TextAndTableNamesShareOneOrdering)
{
    // "_" sorts below every letter when case is folded down, above them when folded up: a walk that
    // compared otherwise than the text and the table list are sorted would miss tblAlt and create it again.
    perform(kHeader + QStringLiteral("T:tblAlt\r\nF:ALTID;I;0;P;;\r\n\r\nT:tblZ\r\nF:ZID;I;0;P;;\r\n"));
    const QString text = kHeader + QStringLiteral("T:tbl_Neu\r\nF:NEUID;I;0;P;;\r\n\r\n"
                                                  "T:tblAlt\r\nF:ALTID;I;0;P;;\r\n\r\n"
                                                  "T:tblZ\r\nF:ZID;I;0;P;;\r\n");
    perform(text);
    EXPECT_EQ(statements,
              QStringList{QStringLiteral("CREATE TABLE tbl_Neu(\r\n NEUID INT NOT NULL PRIMARY KEY)")});
    StringList names;
    update.GetTableNames(names);
    // Folded to lower case, the underscore (0x5F) sorts before the a (0x61), so tbl_Neu comes
    // ahead of tblAlt. Folded to upper case, the A (0x41) would come first and the order would be
    // reversed.
    EXPECT_EQ(names.toQStringList(),
              (QStringList{QStringLiteral("tbl_Neu"), QStringLiteral("tblAlt"), QStringLiteral("tblZ")}));
    perform(text);
    EXPECT_TRUE(statements.isEmpty()) << statements.join(QStringLiteral(" | ")).toStdString();
}

// Takes the text from a file instead of the Structure list, then checks that the file is removed,
// what the log contains and who may read it.
TEST_F(SqliteUpdate, StructureFromAFileAndTheStatementLog)
{
    // Fixes the time, so that the date line in the log can be compared as a constant.
    ScopedClock clock(QDateTime(QDate(2024, 3, 5), QTime(10, 11, 12)));
    const QString structureFile = dir.filePath(QStringLiteral("struktur.txt"));
    {
        // The inner block closes the file, and with it flushes its contents, before the update
        // reads it.
        QFile file(structureFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("T:tblDatei\nF:DATID;I;0;P\n").toUtf8());
    }
    const QString logFile = dir.filePath(QStringLiteral("update.log"));
    update.SetFileName(structureFile);
    update.SetAutoDeleteNewFile(true);
    update.SetLogFile(logFile);
    // Leaves the file as the one source of the structure text for this run.
    update.Structure().clear();
    update.PerformCheck();

    EXPECT_FALSE(QFile::exists(structureFile));
    EXPECT_TRUE(connection.PSTableExists(QStringLiteral("tblDatei"), true));
    StringList log;
    log.loadFromFile(logFile);
    const QString rule = QString(70, QLatin1Char('-'));
    // The logged CREATE TABLE contains a line break, so one statement takes two lines of the log
    // when it is loaded as a list.
    EXPECT_EQ(log.toQStringList(),
              (QStringList{rule, QStringLiteral("analysing database at 05.03.2024-10:11:12"), rule,
                           QStringLiteral("CREATE TABLE tblDatei("),
                           QStringLiteral(" DATID INT NOT NULL PRIMARY KEY)")}));
    struct stat info {};
    // Keeps only the permission bits: the log must be readable and writable by its owner and
    // closed to group and others.
    ASSERT_EQ(::stat(QFile::encodeName(logFile).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Without text nothing happens.
    statements.clear();
    update.PerformCheck();
    EXPECT_TRUE(statements.isEmpty());
}

// With a handler set, an ordinary failed statement or an unknown field type is reported and the
// update continues with what follows. This differs from a failed rebuild, which ends the update
// even when handled.
TEST_F(SqliteUpdate, OnRunSQLCanSkipAndOnExceptionLetsTheUpdateGoOn)
{
    QStringList errors;
    update.OnException = [&](QObject *, const Exception &E) { errors << E.message(); };
    // Takes the place of the fixture's recorder and therefore appends the statement itself. The
    // flag is true for the CREATE TABLE of tblA alone and false for the rest.
    update.OnRunSQL = [this](QObject *, const QString &AStatement, bool &AHandled) {
        statements << AStatement;
        AHandled = AStatement.startsWith(QLatin1String("CREATE TABLE tblA"));
    };
    QStringList logged;
    update.OnProtocolLog = [&](int ALevel, const QString &AText) {
        logged << QString::number(ALevel) + AText;
    };
    perform(kHeader + QStringLiteral("T:tblA\r\nF:AID;I;0;P;;\r\nI:iA;;AID\r\n\r\n"
                                     "T:tblB\r\nF:BID;I;0;P;;\r\nF:BWert;X;0;;;\r\n\r\n"
                                     "T:tblC\r\nF:CID;I;0;P;;\r\n"));
    // tblA skipped, so its index fails; tblB has a type no dialect knows; tblC is still created.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("tblA"))) << errors[0].toStdString();
    EXPECT_EQ(errors[1], QStringLiteral("The field type \"X \" could not be interpreted"));
    EXPECT_TRUE(connection.PSTableExists(QStringLiteral("tblC"), true));
    EXPECT_FALSE(connection.PSTableExists(QStringLiteral("tblA"), true));
    // The protocol log receives statements that were really executed: neither the skipped CREATE
    // TABLE of tblA nor its failed index appears. The 5 in front is the level, added by the
    // handler above.
    EXPECT_EQ(logged, QStringList{QStringLiteral("5CREATE TABLE tblC(\r\n CID INT NOT NULL PRIMARY KEY)")});
}

// Checks how the update finds a connection by its component name and what makes it let go of that
// connection again.
TEST_F(SqliteUpdate, ConnectionByNameAndFreeNotification)
{
    // Allocated on the heap because the test has to destroy the component while the update still
    // points to it.
    auto *other = new TmvDBConnection;
    other->SetName(QStringLiteral("dbStrukturTest"));
    TmvDBUpdate byName;
    byName.SetConnectionName(QStringLiteral("dbStrukturTest"));
    ASSERT_TRUE(byName.Connection());
    EXPECT_EQ(byName.Connection()->PSSelf(), other);
    byName.SetConnectionName(QStringLiteral("unbekannt"));
    EXPECT_EQ(byName.Connection()->PSSelf(), other) << "an unknown name keeps the connection";
    delete other;
    EXPECT_FALSE(byName.Connection()) << "cleared when the component goes";
    byName.SetConnection(connection.asInterface());
    // A default-constructed name clears the connection, in contrast to an unknown name, which
    // leaves the present one in place.
    byName.SetConnectionName(QString());
    EXPECT_FALSE(byName.Connection());
}

// ---- Column type texts ------------------------------------------------------------------------------------

TEST(ColumnTypeText, ByDialectKeyUnicodeAndDefault)
{
    // The description is a field line without its name. Examples: S;40;;;U gives NVARCHAR(40) on
    // SQL Server, but VARCHAR(40) when unicode is false. A width of 255 becomes 254 for
    // qsmPostGre. A key wins over a default, so I;0;P;0; ends in NOT NULL without DEFAULT. With
    // defaults false a column that has one ends in NULL, or in nothing on Firebird.
    const struct {
        TServerQueryMode mode;
        const char *description;
        bool unicode;
        bool defaults;
        const char *text;
    } cases[] = {
        {qsmSQLite, "S;30;;;", true, true, " VARCHAR(30) COLLATE NOCASE  NULL"},
        {qsmSQLite, "s;30;;'x';", true, true, " VARCHAR(30) COLLATE NOCASE  DEFAULT 'x'"},
        {qsmSQLite, "S;30;;'x';", true, false, " VARCHAR(30) COLLATE NOCASE  NULL"},
        {qsmSQLite, "M;1;P;;", true, true, " TEXT COLLATE NOCASE NOT NULL"},
        {qsmSQLite, "B;1;P;;", true, true, " BLOB NOT NULL"},
        {qsmSQLite, "C;0;P;;", true, true, " FLOAT NOT NULL"},
        {qsmSQLite, "G;0;;;", true, true, " BIGINT NULL"},
        {qsmMSSQL, "S;40;;;U", true, true, " NVARCHAR(40) NULL"},
        {qsmMSSQL, "S;40;;;U", false, true, " VARCHAR(40) NULL"},
        {qsmMSSQL, "M;1;;;u", true, true, " NTEXT  NULL"},
        {qsmMSSQL, "S;40;P;;U", true, true, " NVARCHAR(40) NOT NULL"},
        {qsmMSSQL, "C;0;P;;", true, true, " MONEY NOT NULL"},
        {qsmMSSQL, "I;0;P;0;", true, true, " INT NOT NULL"},
        {qsmMSAccess, "M;1;;;", true, true, " MEMO NULL"},
        {qsmMSAccess, "C;0;P;;", true, true, " FLOAT NOT NULL"},
        {qsmSYBASE, "C;0;P;;", true, true, " MONEY NOT NULL"},
        {qsmSQLANYWHERE, "S;40;;;U", true, true, " VARCHAR(40) NULL"},
        {qsmMySQL, "B;1;;;", true, true, " BLOB NULL"},
        {qsmMySQL, "S;255;;;", true, true, " VARCHAR(255) NULL"},
        {qsmPostGre, "S;255;;;", true, true, " VARCHAR(254) NULL"},
        {qsmPostGre, "S;255;P;;", true, true, " VARCHAR(254) NOT NULL"},
        {qsmPostGre, "B;1;;;", true, true, " OID NULL"},
        {qsmPostGre, "B;1;P;;", true, true, " IMAGE NOT NULL"},
        {qsmPostGre, "M;1;P;;", true, true, " MEMO NOT NULL"},
        {qsmPostGre, "D;0;;'30.12.1899';", true, true, " TIMESTAMP DEFAULT '30.12.1899'"},
        {qsmStandard, "M;1;;;", true, true, " NULL"},
        // Firebird's own types; no NULL after the type.
        {qsmFireBird, "B;1;;;", true, true, " BLOB SUB_TYPE BINARY"},
        {qsmFireBird, "M;1;;;", true, true, " BLOB SUB_TYPE TEXT"},
        {qsmFireBird, "D;0;;'30.12.1899';", true, true, " TIMESTAMP DEFAULT '30.12.1899'"},
        {qsmFireBird, "D;0;;'30.12.1899';", true, false, " TIMESTAMP"},
        {qsmFireBird, "F;0;;;", true, true, " DOUBLE PRECISION"},
        {qsmFireBird, "C;0;;;", true, true, " DECIMAL(18,4)"},
        {qsmFireBird, "S;40;;;U", true, true, " VARCHAR(40)"},
        {qsmFireBird, "I;0;P;0;", true, true, " INTEGER NOT NULL"},
        {qsmFireBird, "S;12;P;;", true, true, " VARCHAR(12) NOT NULL"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TmvDBUpdate::FieldTypeText(c.mode, QLatin1String(c.description), c.unicode, c.defaults),
                  QLatin1String(c.text))
            << c.mode << " " << c.description;
}

TEST(ColumnTypeText, UnknownTypesAndKeysWithoutAFormRaise)
{
    // Returns the message of the exception, or a null string when none is raised, so a missing
    // exception shows up as a failed comparison.
    const auto message = [](TServerQueryMode AMode, const char *ADescription) {
        try {
            TmvDBUpdate::FieldTypeText(AMode, QLatin1String(ADescription), true, true);
        } catch (const Exception &e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(message(qsmSQLite, "X;0;;;"), QStringLiteral("The field type \"X \" could not be interpreted"));
    // The type is taken as a whole and not by its first letter, so blob is not read as B. The
    // message shows it in upper case with a space after it.
    EXPECT_EQ(message(qsmSQLite, "blob;0;;;"),
              QStringLiteral("The field type \"BLOB \" could not be interpreted"));
    // These modes have no form for a key column, and the error names the mode. A memo column
    // without a key still gives a text for qsmStandard, as the table above shows.
    EXPECT_EQ(message(qsmStandard, "I;0;P;;"), QStringLiteral("Database not involved \"qsmStandard\"."));
    EXPECT_EQ(message(qsmInformix, "I;0;P;;"), QStringLiteral("Database not involved \"qsmInformix\"."));
}

// ---- Other dialects as text -------------------------------------------------------------------------------

class DialectUpdate : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // CreateTablePrefix is not part of the fixture, so its value would outlive the test and change
    // the CREATE TABLE texts expected by later ones. It is cleared here even when a test fails
    // early.
    void TearDown() override { CreateTablePrefix.clear(); }
    // Creates a connection that reports the given dialect. The prefix KUN registered for tblKunden
    // is what later appears in constraint names such as dKUN_KUNZahl.
    std::unique_ptr<CatalogTestConnection> make(TServerQueryMode AMode)
    {
        auto conn =
            std::make_unique<CatalogTestConnection>(dir.filePath(QStringLiteral("catalog.s3db")), AMode);
        conn->prefixes.insert(QStringLiteral("TBLKUNDEN"), QStringLiteral("KUN"));
        return conn;
    }
    // Does one update with the fixture's current settings and returns what the connection
    // executed. When the update raises, nothing is returned, but the caller can still read the
    // list from the connection, which it owns. The tests here pass a new connection for each run.
    QStringList run(CatalogTestConnection &AConn, const QString &AText)
    {
        TmvDBUpdate update;
        // The test owns the connection, so the shared pointer gets a deleter that does nothing.
        // With the default deleter the object would be destroyed twice.
        update.SetConnection(std::shared_ptr<ImvDBConnection>(&AConn, [](ImvDBConnection *) {}));
        update.SetProtectFromDelete(protect);
        update.SetChangeFields(changeFields);
        // Collects changes the update declines to make, as code and message. They arrive through
        // OnError and not as exceptions.
        update.OnError = [this](QObject *, const QString &AMessage, int ACode) {
            refusals << QString::number(ACode) + QLatin1Char(':') + AMessage;
        };
        // The handler is installed on request only; otherwise exceptions must leave the function
        // so that a test can catch them.
        if (handleExceptions)
            update.OnException = [this](QObject *, const Exception &E) { exceptions << E.message(); };
        update.Structure().setText(AText);
        update.PerformCheck();
        return AConn.executed;
    }

    QTemporaryDir dir;
    // These settings are read at the start of a run, so a test has to change them before calling
    // it.
    bool protect = true;
    bool handleExceptions = false;
    TqkChangeFields changeFields = cfAuto;
    QStringList refusals;
    QStringList exceptions;
};

// The width of 255, the U flag and the types M, B and D are where the dialects differ. The three
// indexes cover a key, a unique index and a plain one.
const QString kKunden = kHeader + QStringLiteral("T:tblKunden\r\n"
                                                 "F:KUNID;I;0;P;;\r\n"
                                                 "F:KUNName;S;255;;;U\r\n"
                                                 "F:KUNNotiz;M;1;;;U\r\n"
                                                 "F:KUNBild;B;1;;;\r\n"
                                                 "F:KUNDatum;D;0;;'30.12.1899';\r\n"
                                                 "I:iKUNID;P;KUNID\r\n"
                                                 "I:iKUNName;U;KUNName\r\n"
                                                 "I:iKUNDatum;;KUNDatum\r\n");

TEST_F(DialectUpdate, CreatingATable)
{
    const QString unique = QStringLiteral("CREATE UNIQUE INDEX iKUNName ON tblKunden(KUNName)");
    const QString plain = QStringLiteral("CREATE INDEX iKUNDatum ON tblKunden(KUNDatum)");
    // The key takes three forms. SQL Server and Access add it as a constraint after the table is
    // created. Sybase and MySQL write it into the CREATE TABLE and also create a unique index
    // iKUNID. PostgreSQL has it in the CREATE TABLE alone, so its list is one statement shorter.
    const struct {
        TServerQueryMode mode;
        QStringList statements;
    } cases[] = {
        {qsmMSSQL,
         {QStringLiteral(
              "CREATE TABLE tblKunden(\r\n KUNID INT NOT NULL, \r\n KUNName NVARCHAR(255) NULL, \r\n "
              "KUNNotiz NTEXT  NULL, \r\n KUNBild IMAGE NULL, \r\n KUNDatum DATETIME DEFAULT '30.12.1899')"),
          QStringLiteral(
              "ALTER TABLE tblKunden ADD CONSTRAINT iKUNID PRIMARY KEY CLUSTERED (KUNID) ON [PRIMARY]"),
          unique, plain}},
        {qsmMSAccess,
         {QStringLiteral(
              "CREATE TABLE tblKunden(\r\n KUNID INT NOT NULL, \r\n KUNName VARCHAR(255) NULL, \r\n "
              "KUNNotiz MEMO NULL, \r\n KUNBild IMAGE NULL, \r\n KUNDatum DATETIME DEFAULT '30.12.1899')"),
          QStringLiteral("ALTER TABLE tblKunden ADD CONSTRAINT iKUNID PRIMARY KEY (KUNID)"), unique, plain}},
        {qsmSYBASE,
         {QStringLiteral(
              "CREATE TABLE tblKunden(\r\n KUNID INT NOT NULL, \r\n KUNName VARCHAR(255) NULL, \r\n "
              "KUNNotiz TEXT  NULL, \r\n KUNBild IMAGE NULL, \r\n KUNDatum DATETIME DEFAULT '30.12.1899',"
              "\r\nPRIMARY KEY (KUNID))"),
          QStringLiteral("CREATE UNIQUE INDEX iKUNID ON tblKunden(KUNID)"), unique, plain}},
        {qsmMySQL,
         {QStringLiteral(
              "CREATE TABLE tblKunden(\r\n KUNID INT NOT NULL, \r\n KUNName VARCHAR(255) NULL, \r\n "
              "KUNNotiz TEXT  NULL, \r\n KUNBild BLOB NULL, \r\n KUNDatum DATETIME DEFAULT '30.12.1899',"
              "\r\nPRIMARY KEY (KUNID))"),
          QStringLiteral("CREATE UNIQUE INDEX iKUNID ON tblKunden(KUNID)"), unique, plain}},
        {qsmPostGre,
         {QStringLiteral(
              "CREATE TABLE tblKunden(\r\n KUNID INT NOT NULL, \r\n KUNName VARCHAR(254) NULL, \r\n "
              "KUNNotiz TEXT  NULL, \r\n KUNBild OID NULL, \r\n KUNDatum TIMESTAMP DEFAULT '30.12.1899',"
              "\r\nPRIMARY KEY (KUNID))"),
          unique, plain}},
    };
    for (const auto &c : cases) {
        // A new connection for each dialect, so the returned list starts empty.
        auto conn = make(c.mode);
        EXPECT_EQ(run(*conn, kKunden), c.statements) << c.mode;
    }

    // The prefix goes in front of the table name in CREATE TABLE, while the CREATE INDEX at
    // position 2 still names plain tblKunden. Position 1 is the key constraint.
    CreateTablePrefix = QStringLiteral("dbo.");
    auto conn = make(qsmMSSQL);
    const QStringList statements = run(*conn, kKunden);
    EXPECT_TRUE(statements.value(0).startsWith(QStringLiteral("CREATE TABLE dbo.tblKunden(\r\n")));
    EXPECT_EQ(statements.value(2), unique);
}

TEST_F(DialectUpdate, KeyFieldWithoutAFormInTheDialect)
{
    auto conn = make(qsmStandard);
    try {
        run(*conn, kKunden);
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Database not involved \"qsmStandard\"."));
    }
    // The error comes up while the text of the CREATE TABLE is being put together, so no statement
    // has reached the connection.
    EXPECT_TRUE(conn->executed.isEmpty());
}

// tblKunden on SQL Server: key, a name 40 wide (the text wants 60), a number with default 0 (the text wants
// 1), a number as the text has it, a column the text lacks, and two indexes.
void answerSqlServerKunden(CatalogTestConnection &AConn)
{
    AConn.tables = {QStringLiteral("tblKunden")};
    // In a UNION ALL the first SELECT names the columns, so the later rows depend on position:
    // name, length, type, default, key. The server's notation ((0)) has to be read as 0, otherwise
    // KUNWert would count as changed.
    AConn.answer({QStringLiteral("sysColumns.colorder")},
                 QStringLiteral("SELECT 'KUNID' AS FieldName, 4 AS FieldLength, 'int' AS FieldType, NULL AS "
                                "FieldDefault, 'KUNID' AS PrimaryValue "
                                "UNION ALL SELECT 'KUNName', 40, 'varchar', NULL, NULL "
                                "UNION ALL SELECT 'KUNZahl', 4, 'int', '((0))', NULL "
                                "UNION ALL SELECT 'KUNWert', 4, 'int', '((0))', NULL "
                                "UNION ALL SELECT 'KUNAlt', 10, 'varchar', NULL, NULL"));
    // A value in PrimaryKey marks the index as that of the primary key; it is NULL for the two
    // ordinary indexes.
    AConn.answer({QStringLiteral("sysIndexKeys.keyno")},
                 QStringLiteral("SELECT 'iKUNID' AS IndexName, 'KUNID' AS FieldName, 'iKUNID' AS PrimaryKey "
                                "UNION ALL SELECT 'iKUNAlt', 'KUNAlt', NULL "
                                "UNION ALL SELECT 'iKUNName', 'KUNName', NULL"));
    // SQL Server keeps a default as a named constraint and refuses to drop a column that still has
    // one. The update therefore asks for the constraint's name, here for the column whose default
    // changes and for the one that is removed.
    AConn.answer({QStringLiteral("DefaultObject"), QStringLiteral("sysColumns.name = 'KUNZahl'")},
                 QStringLiteral("SELECT 'DF__tblKunden__KUNZahl' AS DefaultObject"));
    AConn.answer({QStringLiteral("DefaultObject"), QStringLiteral("sysColumns.name = 'KUNAlt'")},
                 QStringLiteral("SELECT 'DF_KUNAlt' AS DefaultObject"));
}

TEST_F(DialectUpdate, SqlServerChangesFieldsInPlace)
{
    auto conn = make(qsmMSSQL);
    answerSqlServerKunden(*conn);
    // Without this KUNAlt and its index would be kept, and the three DROP statements for them
    // would be missing from the list.
    protect = false;
    const QStringList statements = run(
        *conn, kHeader + QStringLiteral("T:tblKunden\r\nF:KUNID;I;0;P;;\r\nF:KUNName;S;60;;;\r\n"
                                        "F:KUNZahl;I;0;;1;\r\nF:KUNWert;I;0;;0;\r\nF:KUNNeu;S;20;;;U\r\n"
                                        "F:KUNNeu2;I;0;;0;\r\nI:iKUNID;P;KUNID\r\nI:iKUNName;;KUNName\r\n"));
    // iKUNName is dropped before its column is widened and created again at the end. For KUNZahl
    // the old default constraint goes first, then the column is altered, then the new default is
    // added under a name built from the table's prefix. Both new fields share one ALTER TABLE, and
    // KUNWert, which is equal on both sides, causes no statement.
    EXPECT_EQ(statements,
              (QStringList{
                  QStringLiteral("DROP INDEX tblKunden.iKUNName"),
                  QStringLiteral("ALTER TABLE tblKunden\r\n  ALTER COLUMN KUNName VARCHAR(60) NULL"),
                  QStringLiteral("ALTER TABLE tblKunden\r\n  DROP CONSTRAINT DF__tblKunden__KUNZahl"),
                  QStringLiteral("ALTER TABLE tblKunden\r\n  ALTER COLUMN KUNZahl INT NULL"),
                  QStringLiteral("ALTER TABLE tblKunden ADD CONSTRAINT dKUN_KUNZahl DEFAULT 1 FOR KUNZahl"),
                  QStringLiteral("DROP INDEX tblKunden.iKUNAlt"),
                  QStringLiteral("ALTER TABLE tblKunden\r\n  DROP CONSTRAINT DF_KUNAlt"),
                  QStringLiteral("ALTER TABLE tblKunden\r\n  DROP COLUMN KUNAlt"),
                  QStringLiteral("ALTER TABLE tblKunden\r\n  ADD KUNNeu NVARCHAR(20) NULL,\r\n KUNNeu2 "
                                 "INT DEFAULT 0"),
                  QStringLiteral("CREATE INDEX iKUNName ON tblKunden(KUNName)")}));
    EXPECT_TRUE(refusals.isEmpty());
}

TEST_F(DialectUpdate, SybaseCollectsChangesInOneAlterTable)
{
    auto conn = make(qsmSYBASE);
    conn->tables = {QStringLiteral("tblKunden")};
    // The columns come in another order than in the SQL Server rows: type before length and key
    // before default, with Y or N marking the key.
    conn->answer(
        {QStringLiteral("SYS.SYSCOLUMNS")},
        QStringLiteral("SELECT 'KUNID' AS FieldName, 'integer' AS FieldType, 4 AS FieldLength, 'Y' AS "
                       "PrimaryValue, NULL AS FieldDefault "
                       "UNION ALL SELECT 'KUNName', 'varchar', 40, 'N', NULL "
                       "UNION ALL SELECT 'KUNAlt', 'varchar', 10, 'N', NULL "
                       "UNION ALL SELECT 'KUNVisibleState', 'integer', 4, 'N', '0'"));
    protect = false;
    const QStringList statements =
        run(*conn, kHeader + QStringLiteral("T:tblKunden\r\nF:KUNID;I;0;P;;\r\nF:KUNName;S;60;;;U\r\n"
                                            "F:KUNNeu;S;20;;'-';\r\nF:KUNDeleted;S;1;;;\r\n"));
    // KUNDeleted is not added beside KUNVisibleState, which is not dropped either.
    EXPECT_EQ(statements,
              QStringList{QStringLiteral("ALTER TABLE tblKunden\r\n  MODIFY KUNName VARCHAR(60) NULL,"
                                         "\r\n  ADD KUNNeu VARCHAR(20) DEFAULT '-',\r\n  DROP KUNAlt")});
}

TEST_F(DialectUpdate, TemporaryColumnsCarryChangedFields)
{
    auto conn = make(qsmMSSQL);
    answerSqlServerKunden(*conn);
    // Selects the way of changing a field through a temporary column instead of ALTER COLUMN.
    changeFields = cfChangeExtract;
    // KUNID asks for another type and iKUNID for a second column; both concern the key and are
    // refused. KUNName is widened from 40 to 60. KUNZahl differs in its U flag alone, which is
    // enough for it to be changed.
    const QString text =
        kHeader + QStringLiteral("T:tblKunden\r\nF:KUNID;G;0;P;;\r\nF:KUNName;S;60;;;\r\n"
                                 "F:KUNZahl;I;0;;0;U\r\nF:KUNWert;I;0;;0;\r\nF:KUNNeu;S;20;;;\r\n"
                                 "I:iKUNID;P;KUNID;KUNName\r\n");
    const QStringList statements = run(*conn, text);
    // Each changed field gets a temporary column of the new type, numbered from ZZZZZ0. The values
    // are copied there, the old column is dropped and added again, the values are copied back and
    // the temporary column is dropped. The old column is removed only after the first copy, so the
    // values exist in at least one place throughout. KUNAlt stays because protection is on.
    EXPECT_EQ(statements,
              (QStringList{QStringLiteral("ALTER TABLE tblKunden ADD KUNNeu VARCHAR(20) NULL"),
                           QStringLiteral("DROP INDEX tblKunden.iKUNName"),
                           QStringLiteral("ALTER TABLE tblKunden ADD ZZZZZ0 VARCHAR(60) NULL"),
                           QStringLiteral("ALTER TABLE tblKunden ADD ZZZZZ1 INT NULL"),
                           QStringLiteral("UPDATE tblKunden SET\r\n ZZZZZ0 = KUNName, \r\n ZZZZZ1 = KUNZahl"),
                           QStringLiteral("ALTER TABLE tblKunden DROP KUNName"),
                           QStringLiteral("ALTER TABLE tblKunden DROP KUNZahl"),
                           QStringLiteral("ALTER TABLE tblKunden ADD KUNName VARCHAR(60) NULL"),
                           QStringLiteral("ALTER TABLE tblKunden ADD KUNZahl INT NULL"),
                           QStringLiteral("UPDATE tblKunden SET\r\n KUNName = ZZZZZ0, \r\n KUNZahl = ZZZZZ1"),
                           QStringLiteral("ALTER TABLE tblKunden DROP ZZZZZ0"),
                           QStringLiteral("ALTER TABLE tblKunden DROP ZZZZZ1")}));
    // Compared before the second run below, because the fixture's list is only ever appended to.
    EXPECT_EQ(
        refusals,
        (QStringList{QStringLiteral("1:Could not change field \"KUNID\" because it is the primary key\r\nin "
                                    "the table \"tblKunden\""),
                     QStringLiteral("3:Could not change index \"iKUNID\" of the primary key\r\nin the table "
                                    "\"tblKunden\"")}));

    // A failed copy ends the change before the old column is dropped, even with OnException set.
    auto failing = make(qsmMSSQL);
    answerSqlServerKunden(*failing);
    // The text has to equal the copy statement of the first run exactly, or the connection would
    // not fail on it.
    failing->failing << QStringLiteral("UPDATE tblKunden SET\r\n ZZZZZ0 = KUNName, \r\n ZZZZZ1 = KUNZahl");
    handleExceptions = true;
    const QStringList stopped = run(*failing, text);
    EXPECT_EQ(exceptions, QStringList{QStringLiteral("statement failed")});
    // The failed copy itself is not in the executed list, so the last entry is the second
    // temporary column. No DROP follows, which leaves KUNName and KUNZahl with their values.
    EXPECT_EQ(stopped.last(), QStringLiteral("ALTER TABLE tblKunden ADD ZZZZZ1 INT NULL"));
}

// The text lacks KUNID, KUNAlt and the indexes, and protection is off, so the leftovers are to be
// removed.
TEST_F(DialectUpdate, UnprotectedTemporaryColumnVariantDropsLeftoversButNotTheKey)
{
    auto conn = make(qsmMSSQL);
    answerSqlServerKunden(*conn);
    changeFields = cfChangeExtract;
    protect = false;
    const QStringList statements =
        run(*conn, kHeader + QStringLiteral("T:tblKunden\r\nF:KUNName;S;40;;;\r\n"
                                            "F:KUNZahl;I;0;;0;\r\nF:KUNWert;I;0;;0;\r\n"));
    // The index on KUNAlt goes before its column. The remaining indexes follow once the fields are
    // done, because the text names none. The column KUNID stays and is reported instead, although
    // its index is dropped.
    EXPECT_EQ(statements, (QStringList{QStringLiteral("DROP INDEX tblKunden.iKUNAlt"),
                                       QStringLiteral("ALTER TABLE tblKunden DROP KUNAlt"),
                                       QStringLiteral("DROP INDEX tblKunden.iKUNID"),
                                       QStringLiteral("DROP INDEX tblKunden.iKUNName")}));
    EXPECT_EQ(refusals,
              QStringList{QStringLiteral("0:Could not delete field \"KUNID\" because it is the primary "
                                         "key\r\nin the table \"tblKunden\"")});
}

TEST_F(DialectUpdate, TableNamesAsTheUpdateSeesThem)
{
    auto conn = make(qsmMSSQL);
    // Mixes user tables with and without an owner in front with names that belong to the server or
    // its tools, which must not reach the update as tables to compare or drop.
    conn->tables = {QStringLiteral("dbo.tblB"),
                    QStringLiteral("sys.objects"),
                    QStringLiteral("INFORMATION_SCHEMA.TABLES"),
                    QStringLiteral("dtproperties"),
                    QStringLiteral("tbl_A"),
                    QStringLiteral("rs_threads"),
                    QStringLiteral("owner.tblC"),
                    QStringLiteral("Information_Log")};
    TmvDBUpdate update;
    update.SetConnection(std::shared_ptr<ImvDBConnection>(conn.get(), [](ImvDBConnection *) {}));
    StringList names;
    update.GetTableNames(names);
    // Owner prefixes are cut off and the rest is sorted with case folded down, which puts tbl_A
    // before tblB.
    EXPECT_EQ(names.toQStringList(),
              (QStringList{QStringLiteral("tbl_A"), QStringLiteral("tblB"), QStringLiteral("tblC")}));

    // Keeps owner prefixes and limits the list to names that match a pattern, where ? stands for
    // one character and case is ignored. TBL? matches tblB but not tbl_A, which has two characters
    // after tbl.
    update.SetIgnoreAllPrefixes(false);
    update.Tables().add(QStringLiteral("TBL?"));
    update.Tables().add(QStringLiteral("owner.*"));
    names.clear();
    update.GetTableNames(names);
    // dbo. is still removed in this mode, so dbo.tblB matches TBL? as tblB, while owner.tblC keeps
    // its prefix and matches the second pattern.
    EXPECT_EQ(names.toQStringList(), (QStringList{QStringLiteral("owner.tblC"), QStringLiteral("tblB")}));
}

} // namespace
} // namespace mv
