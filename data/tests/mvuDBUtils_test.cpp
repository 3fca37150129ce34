/*
 * Checks the database helpers for literals, escaping, soft-delete conditions, parameters and table
 * information against a real SQLite file in a temporary directory. A test connection either runs
 * statements on that file or, for other dialects, records them and answers with prepared SQLite
 * rows, so the readers of server catalogs can be exercised without a server. The helpers share
 * state in two places: global date formats and modes, which the fixture saves and restores, and a
 * table information list owned by the connection, which preloading and first use fill. The tests
 * therefore set the mode and prepared rows first, call the helper next, and then compare the
 * returned text, the recorded statements or the cached entries.
 */
#include "data/mvuDBUtils.h"

#include "base/mvhDBUtils.h"
#include "base/mvuZLIBUtils.h"
#include "base/testing/NullDBConnection.h"
#include "data/mvuSQLSystem.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Params.h"
#include "platform/db/SqliteConnection.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Stream.h"
#include "platform/testing/TestSupport.h"

#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace mv;
using mv::testing::raisedMessage;

// ---- A connection over a real SQLite file -----------------------------------------------------------------

// Serves the operations the helpers use from a SQLite file. In qsmSQLite every statement runs as the
// connection component runs it (through the SQLite rewriter); in any other dialect a statement is only
// recorded, and a query is answered by the SQLite statement in `canned`, so catalog readers of servers can
// be fed rows.
class SqliteTestConnection : public mv::testing::NullDBConnection {
public:
    // Opens the file at once, so a constructed connection can be used directly. The tests pass a
    // path inside their own temporary directory and begin with an empty database.
    explicit SqliteTestConnection(const QString &fileName) : db(fileName) { db.open(); }

    // Public because one test attaches a data set straight to it, bypassing the PS methods.
    db::SqliteConnection db;
    // May be switched while the connection is in use: later calls follow the new value, and the
    // file and the cached table information stay as they are.
    TServerQueryMode mode = qsmSQLite;
    QString canned;                         // the answer to every query outside qsmSQLite
    // Takes precedence over both the real query and the prepared one, in any dialect, and imitates
    // a server that gives no columns back.
    bool answerWithoutFields = false;       // a closed data set instead
    // Holds the text as the helper passed it, before the SQLite rewriter changes it. A statement
    // executed with a result set appears twice, because PSExecuteStatement records it and then
    // PSOpenQuery does so again.
    QStringList statements;                 // everything asked for, in order
    // Compared by exact text and consulted only in PSExecuteStatement. A query sent directly to
    // PSOpenQuery does not raise because of an entry here.
    QStringList failingStatements;          // statements that raise
    // The lookup converts the requested name to upper case but leaves the keys alone, so a key
    // such as tblAlt would not be found and the table would count as dfkNone.
    QMap<QString, TmvDeleteFlagKind> kinds; // by upper-case table name
    // The cache that the helpers fill and search through PSGetTableInfoList. Its entries belong to
    // this connection, so pointers obtained from it must not be used after the connection is gone.
    TmvTableInfoList tableInfos;

    // For preparing tables and rows. It skips both the rewriter and the record of statements, so
    // its SQL must already be valid SQLite, and tests that count statements are not disturbed by
    // it.
    void run(const QString &sql) { db.execute(sql); }

    int PSExecuteStatement(const QString &ASQL, db::Params *AParams, std::shared_ptr<db::DataSet> *ResultSet,
                           bool, bool) override
    {
        // Recorded before the check for failure, so a statement that raises still shows up among
        // those asked for.
        statements << ASQL;
        if (failingStatements.contains(ASQL))
            throw db::DatabaseError(QStringLiteral("statement failed"), db::DatabaseErrorKind::Syntax);
        // A caller that wants rows gets them through PSOpenQuery and so follows the same choice
        // between real and prepared answers. The returned count is then 0, whatever the number of
        // rows.
        if (ResultSet) {
            *ResultSet = PSOpenQuery(ASQL, AParams, false, false);
            return 0;
        }
        // Outside qsmSQLite the text may use syntax that SQLite does not know, such as SET
        // LANGUAGE. It is therefore not run, and 0 is reported as the number of affected rows.
        return mode == qsmSQLite ? int(db.execute(rewrite(ASQL), AParams)) : 0;
    }
    std::shared_ptr<db::DataSet> PSOpenQuery(const QString &ASQL, db::Params *AParams, bool, bool) override
    {
        statements << ASQL;
        if (answerWithoutFields)
            return std::make_shared<db::DataSet>();
        // In other dialects the text asked for has no influence on the answer. A test that cares
        // about it must look into the recorded statements.
        const QString sql = mode == qsmSQLite ? rewrite(ASQL) : canned;
        // Ownership moves from the pointer returned by openQuery to the shared pointer, as the
        // overridden signature demands. The data set lives as long as its last holder.
        return std::shared_ptr<db::DataSet>(db.openQuery(sql, AParams).release());
    }
    QString PSGetTablePrefix(const QString &ATableName) override { return GetTablePrefix(this, ATableName); }
    void PSGetTableNames(StringList &AList, bool) override { AList.addStrings(db.tableNames()); }
    bool PSTableExists(const QString &ATableName, bool) override
    {
        // Compares without regard to case, since SQLite treats tblPatienten and TBLPATIENTEN as
        // the same table.
        for (const QString &name : db.tableNames()) {
            if (SameText(name, ATableName))
                return true;
        }
        return false;
    }
    TServerQueryMode PSGetQueryMode() override { return mode; }
    TmvDeleteFlagKind PSGetDeleteFlagKindByTableName(const QString &ATableName) override
    {
        // A table without an entry is reported as having no soft delete, even if its columns would
        // suggest one. Tests of helpers that ask for the kind must therefore fill the map, while
        // helpers that read the columns work without it.
        return kinds.value(ATableName.toUpper(), dfkNone);
    }
    QString PSEncodeDateTime(TDateTime AValue) override
    {
        // Uses the format of the current mode and not the global formats, so a test can tell which
        // of the two sources a helper took.
        return FormatDateTime(SQLDateTimeFormatOf(mode), AValue);
    }
    QString PSEncodeDate(TDateTime AValue) override { return FormatDateTime(SQLDateFormatOf(mode), AValue); }
    TmvTableInfoList *PSGetTableInfoList() override { return &tableInfos; }

private:
    // Builds a new parser for each statement, so nothing is carried from one statement to the
    // next.
    static QString rewrite(const QString &ASQL) { return TmvSQLiteParser().ParseSQL(ASQL); }
};

// The program's tables as the structure update creates them on SQLite, from structure-text field lines
// (name;type;size;key;default).
QString createTableSQL(const QString &ATable, const QStringList &AFields)
{
    // Each line needs its five parts, even if the last ones are empty, because they are read by
    // position. "PATSuchname;S;60;;" splits into name, S, 60 and two empty parts and becomes a
    // nullable VARCHAR(60) column that compares without regard to case.
    QStringList columns;
    for (const QString &line : AFields) {
        const QStringList p = line.split(QLatin1Char(';'));
        const QString &type = p[1];
        // Key columns take a separate path: they are NOT NULL and any default in the line is
        // ignored. In SQLite an INT primary key, unlike INTEGER, is not filled in automatically,
        // so inserts must supply the ID.
        const bool key = p[3] == QLatin1String("P");
        QString text;
        if (key)
            text = type == QLatin1String("I")
                       ? QStringLiteral(" INT NOT NULL PRIMARY KEY")
                       : QStringLiteral(" VARCHAR(%1) COLLATE NOCASE NOT NULL PRIMARY KEY").arg(p[2]);
        else {
            // The size matters for S alone; "DOCDokument;B;1;;" simply becomes IMAGE. These
            // declared names are what the table readers later translate into field types, for
            // instance IMAGE to ftBlob and TEXT to ftMemo, so changing one here changes the
            // expected types there.
            if (type == QLatin1String("S"))
                text = QStringLiteral(" VARCHAR(%1) COLLATE NOCASE ").arg(p[2]);
            else if (type == QLatin1String("I"))
                text = QStringLiteral(" INT");
            else if (type == QLatin1String("D"))
                text = QStringLiteral(" DATETIME");
            else if (type == QLatin1String("F"))
                text = QStringLiteral(" FLOAT");
            else if (type == QLatin1String("M"))
                text = QStringLiteral(" TEXT COLLATE NOCASE ");
            else if (type == QLatin1String("B"))
                text = QStringLiteral(" IMAGE");
            // The default goes into the SQL as written, so a text default must bring its own
            // quotes. "PATAnlageAm;D;0;;'30.12.1899'" gives DATETIME DEFAULT '30.12.1899', whereas
            // an empty last part gives NULL.
            text += p[4].isEmpty() ? QStringLiteral(" NULL") : QStringLiteral(" DEFAULT ") + p[4];
        }
        columns << QStringLiteral(" ") + p[0] + text;
    }
    return QStringLiteral("CREATE TABLE ") + ATable + QStringLiteral("(\r\n") +
           columns.join(QStringLiteral(", \r\n")) + QStringLiteral(")");
}

// Ten columns that come first in a program table, the key at the very front. With P as PAT the
// first one is PATID. The VisibleState column is what makes a table built from them support soft
// delete.
QStringList commonFields(const QString &P)
{
    return {P + QStringLiteral("ID;I;0;P;"),           P + QStringLiteral("AnlageAm;D;0;;'30.12.1899'"),
            P + QStringLiteral("AnlageVon;I;0;;0"),    P + QStringLiteral("AenderungAm;D;0;;'30.12.1899'"),
            P + QStringLiteral("AenderungVon;I;0;;0"), P + QStringLiteral("Owner;I;0;;0"),
            P + QStringLiteral("Read;I;0;;0"),         P + QStringLiteral("Update;I;0;;0"),
            P + QStringLiteral("Delete;I;0;;0"),       P + QStringLiteral("VisibleState;I;0;;0")};
}

// These 24 columns follow the ten common ones, which gives the 34 fields that the preload test
// expects, with PATVersicherung at index 33. Adding, removing or moving a line means adjusting
// those numbers. ADRIDArzt carries a foreign prefix on purpose of the system field check: it must
// not be marked.
const QStringList patientFields = {QStringLiteral("ADRIDArzt;I;0;;"),
                                   QStringLiteral("PATSuchname;S;60;;"),
                                   QStringLiteral("PATVorname;S;30;;"),
                                   QStringLiteral("PATNachname;S;30;;"),
                                   QStringLiteral("PATPrivStrasse;S;50;;"),
                                   QStringLiteral("PATPrivLand;S;3;;"),
                                   QStringLiteral("PATPrivPLZ;S;10;;"),
                                   QStringLiteral("PATPrivOrtsname;S;50;;"),
                                   QStringLiteral("PATPrivVorwahlTel;S;10;;"),
                                   QStringLiteral("PATPrivVorwahlFax;S;10;;"),
                                   QStringLiteral("PATPrivVorwahlMobil;S;10;;"),
                                   QStringLiteral("PATPrivTelefon;S;30;;"),
                                   QStringLiteral("PATPrivTelefax;S;30;;"),
                                   QStringLiteral("PATPrivMobil;S;30;;"),
                                   QStringLiteral("PATPrivEMail;S;60;;"),
                                   QStringLiteral("PATAnrede;S;64;;"),
                                   QStringLiteral("PATTitel;S;50;;"),
                                   QStringLiteral("PATTitelNachgestellt;S;50;;"),
                                   QStringLiteral("PATGeschlecht;I;0;;"),
                                   QStringLiteral("PATDurchwahl;S;10;;"),
                                   QStringLiteral("PATGeburtstag;D;0;;"),
                                   QStringLiteral("PATLfdPersNr;F;0;;"),
                                   QStringLiteral("PATSVNR;S;12;;"),
                                   QStringLiteral("PATVersicherung;S;50;;")};

// Supplies the blob and memo columns for the type checks, and with PATID a column that is a key in
// one table and an ordinary reference in this one.
const QStringList documentFields = {
    QStringLiteral("PATID;I;0;;"),       QStringLiteral("ADRID;I;0;;"),
    QStringLiteral("DOCDatum;D;0;;"),    QStringLiteral("DOCThema;S;100;;"),
    QStringLiteral("DOCDokument;B;1;;"), QStringLiteral("DOCZusatz;M;1;;"),
    QStringLiteral("DOCTyp;S;5;;"),      QStringLiteral("DOCDokumentPDF;B;1;;")};

// Has neither a key nor a deletion column, so sysConfig serves as the table for which the
// soft-delete helpers must add nothing.
const QStringList configFields = {QStringLiteral("CFGUser;S;30;;"), QStringLiteral("CFGCode;S;50;;"),
                                  QStringLiteral("CFGContents;B;1;;")};

// Saves and restores the globals that the helpers read and set.
class DBUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal check in SetUp keeps the test body from running, so no test tries to create its
        // database without a directory.
        ASSERT_TRUE(dir.isValid());
        savedDateTime = SQLDateTimeFormat;
        savedDate = SQLDateFormat;
        savedDecimal = SQLDecimalSeparator;
        savedPrefer = PreferVisibleState;
        savedMode = DefaultQueryMode;
    }
    // The globals outlive a single test. Without this step a test that sets DefaultQueryMode to
    // qsmMySQL would change how backslashes are escaped in the tests after it. It also runs when
    // the body stopped at a failed assertion.
    void TearDown() override
    {
        SQLDateTimeFormat = savedDateTime;
        SQLDateFormat = savedDate;
        SQLDecimalSeparator = savedDecimal;
        PreferVisibleState = savedPrefer;
        DefaultQueryMode = savedMode;
    }

    // A database with the program's tables tblPatienten, tblDokumente and sysConfig.
    std::unique_ptr<SqliteTestConnection> programDatabase()
    {
        // The file name is fixed, so call this once in a test: a second call would open the same
        // file and find its tables already there.
        auto conn = std::make_unique<SqliteTestConnection>(dir.filePath(QStringLiteral("data.3db")));
        conn->run(createTableSQL(QStringLiteral("sysConfig"), configFields));
        conn->run(createTableSQL(QStringLiteral("tblDokumente"),
                                 commonFields(QStringLiteral("DOC")) + documentFields));
        conn->run(createTableSQL(QStringLiteral("tblPatienten"),
                                 commonFields(QStringLiteral("PAT")) + patientFields));
        return conn;
    }

    // Each test gets its own fixture object and with it a fresh directory, removed with its files
    // at the end. The connections are locals of the test bodies and are therefore destroyed before
    // the directory.
    QTemporaryDir dir;

private:
    // The values given to the saved members here are replaced in SetUp before a test can change
    // the globals.
    QString savedDateTime, savedDate, savedDecimal;
    bool savedPrefer = true;
    TServerQueryMode savedMode = qsmStandard;
    // The current settings stay; the tests change single fields of them.
    mv::testing::ScopedFormatSettings savedSettings{formatSettings()};
};

// Day 15 cannot be a month, so a swap of day and month shows. The hour 13 reveals a twelve-hour
// clock, and minute 5 and second 9 reveal missing leading zeros.
const TDateTime march15 = EncodeDateTime(2024, 3, 15, 13, 5, 9, 0);

// ---- Literals ---------------------------------------------------------------------------------------------

TEST_F(DBUtilsTest, DateLiterals_FollowTheDialect)
{
    struct Case {
        TServerQueryMode mode;
        const char *dateTime;
        const char *date;
    };
    // SQLite is the dialect here whose plain date also carries a time, midnight. The last row has
    // 128 added to the dialect number; masking with 127 removes it and leads back to the SQLite
    // formats.
    const Case cases[] = {
        {qsmMSAccess, "#03/15/2024 13:05:09#", "#03/15/2024#"},
        {qsmMySQL, "'2024-03-15 13:05:09'", "'2024-03-15'"},
        {qsmACE, "'2024-03-15 13:05:09'", "'2024-03-15'"},
        {qsmPERVASIVE, "'2024-03-15 13:05:09'", "'2024-03-15'"},
        {qsmSQLite, "'2024-03-15 13:05:09'", "'2024-03-15 00:00:00'"},
        {qsmInformix, "'03/15/2024 13:05:09'", "'03/15/2024'"},
        {qsmMSSQL, "'15.03.2024 13:05:09'", "'15.03.2024'"},
        {qsmFireBird, "'15.03.2024 13:05:09'", "'15.03.2024'"},
        {qsmStandard, "'15.03.2024 13:05:09'", "'15.03.2024'"},
        // The dialect is masked with 127.
        {static_cast<TServerQueryMode>(qsmSQLite | 128), "'2024-03-15 13:05:09'", "'2024-03-15 00:00:00'"},
    };
    // Separators of the settings must not leak into SQL.
    formatSettings().DateSeparator = QLatin1Char('-');
    // If a pattern left its colon to the settings, 13:05:09 would come out as 13.05.09 and the
    // statement would be broken on machines with other regional settings.
    formatSettings().TimeSeparator = QLatin1Char('.');
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(FormatDateTime(SQLDateTimeFormatOf(c.mode), march15), QString::fromUtf8(c.dateTime));
        EXPECT_EQ(FormatDateTime(SQLDateFormatOf(c.mode), march15), QString::fromUtf8(c.date));
    }
}

// The quick path for the patterns every row needs writes what the general formatter writes, for every
// pattern of the dialects and moments across the whole range of dates.
TEST_F(DBUtilsTest, FormatFixedDateTime_AgreesWithFormatDateTime)
{
    // Two patterns from each of six dialects and the two added below make 14, some of them equal.
    // With 11 moments that gives 154 comparisons.
    QStringList patterns;
    for (const TServerQueryMode mode :
         {qsmMSAccess, qsmMySQL, qsmSQLite, qsmInformix, qsmMSSQL, qsmFireBird}) {
        patterns += SQLDateTimeFormatOf(mode);
        patterns += SQLDateFormatOf(mode);
    }
    // The colons are quoted so that they are literal characters and not placeholders for the time
    // separator of the settings.
    patterns += QStringLiteral("dd.mm.yyyy hh\":\"nn\":\"ss");
    patterns += QStringLiteral("dd.mm.yyyy");
    // Dates count days from 30.12.1899, with the time as fraction. Before that day the fraction
    // still counts forward: 29.12.1899 06:00 is -1.25, and -0.5 is noon of the zero day.
    // 45000.999999999 lies less than a tenth of a millisecond before midnight, where rounding
    // could carry into the next day, and the last value needs a year of five digits.
    const TDateTime values[] = {
        march15,
        0,
        EncodeDateTime(1, 1, 1, 0, 0, 0, 0),
        EncodeDateTime(9999, 12, 31, 23, 59, 59, 999),
        EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), // before the zero date: a negative value
        EncodeDateTime(1850, 7, 4, 23, 59, 59, 500),
        EncodeDateTime(2024, 2, 29, 0, 0, 0, 1),
        EncodeDateTime(2024, 12, 31, 23, 59, 59, 999),
        45000.999999999, // a hair before midnight
        -0.5,
        2958466.5, // the year 10000
    };
    for (const QString &pattern : patterns) {
        for (const TDateTime value : values) {
            SCOPED_TRACE(pattern.toStdString() + " " + std::to_string(value));
            // The general formatter is the reference, so the quick path must agree with it even
            // for moments whose text is not obvious. A change in one of the two therefore has to
            // be made in both.
            EXPECT_EQ(FormatFixedDateTime(pattern, value), FormatDateTime(pattern, value));
        }
    }
    // One fixed text in addition, since two formatters that are wrong in the same way would still
    // agree with each other.
    EXPECT_EQ(DateTimeToFixedText(march15), QStringLiteral("15.03.2024 13:05:09"));
}

TEST_F(DBUtilsTest, SetSQLDateFormats_SetsGlobalsAndPreparesSession)
{
    struct Case {
        TServerQueryMode mode;
        const char *dateTime;
        const char *date;
        QStringList statements;
    };
    // Statements that set up the server session so that it reads dates day first, matching the
    // literals. MSSQL gets both, in this order, and the comparison of the recorded list depends on
    // the order.
    const QString language = QStringLiteral("SET LANGUAGE Deutsch");
    const QString dmy = QStringLiteral("SET DATEFORMAT DMY");
    // The formats set globally are not in each case those of SQLDateTimeFormatOf. ACE gets
    // day-first dates here but year-first dates there, and Informix gets neither quotes nor
    // seconds here. A helper that works without a connection can therefore write other text than
    // one that asks the connection.
    const Case cases[] = {
        {qsmSQLite, "'2024-03-15 13:05:09'", "'2024-03-15 00:00:00'", {}},
        {qsmMySQL, "'2024-03-15 13:05:09'", "'2024-03-15'", {}},
        {qsmPERVASIVE, "'2024-03-15 13:05:09'", "'2024-03-15'", {}},
        {qsmMSAccess, "#03/15/2024 13:05:09#", "#03/15/2024#", {}},
        {qsmFoxPro, "{03/15/2024 13:05}", "{03/15/2024}", {}},
        {qsmCenturaSQLBase, "03/15/2024 13:05", "03/15/2024", {}},
        {qsmInformix, "03/15/2024 13:05", "03/15/2024", {}},
        {qsmFireBird, "'15.03.2024 13:05:09'", "'15.03.2024'", {}},
        {qsmMSSQL, "'15.03.2024 13:05:09'", "'15.03.2024'", {language, dmy}},
        {qsmSYBASE, "'15.03.2024 13:05:09'", "'15.03.2024'", {dmy}},
        {qsmACE, "'15.03.2024 13:05:09'", "'15.03.2024'", {dmy}},
        {qsmStandard, "'15.03.2024 13:05:09'", "'15.03.2024'", {dmy}},
    };
    SqliteTestConnection conn(dir.filePath(QStringLiteral("formats.3db")));
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        conn.mode = c.mode;
        // The connection is shared by the cases, so without clearing, the SET statements of an
        // earlier dialect would count for the next one.
        conn.statements.clear();
        // The quoted word is a literal in a format, so a dialect for which a global was not set
        // would produce the text stale and fail.
        SQLDateTimeFormat = SQLDateFormat = QStringLiteral("'stale'");
        // Put back for each case because the Access case changes it to a comma; otherwise that
        // comma would still stand when the next dialect is checked.
        SQLDecimalSeparator = QStringLiteral(".");
        SetSQLDateFormats(&conn);
        EXPECT_EQ(FormatDateTime(SQLDateTimeFormat, march15), QString::fromUtf8(c.dateTime));
        EXPECT_EQ(FormatDateTime(SQLDateFormat, march15), QString::fromUtf8(c.date));
        EXPECT_EQ(conn.statements, c.statements);
        EXPECT_EQ(SQLDecimalSeparator, c.mode == qsmMSAccess ? QStringLiteral(",") : QStringLiteral("."));
    }
}

TEST_F(DBUtilsTest, SetSQLDateFormats_FailingSessionStatementStillSetsFormats)
{
    // PostgreSQL knows no SET DATEFORMAT: the formats of an earlier SQLite connection must not stay.
    SqliteTestConnection conn(dir.filePath(QStringLiteral("formats.3db")));
    // This dialect takes the same path as the standard one: day-first formats together with a SET
    // DATEFORMAT statement.
    conn.mode = qsmPostGre;
    // Must match the text sent by the helper exactly, or the connection would let the statement
    // pass and the failure would not be tested.
    conn.failingStatements << QStringLiteral("SET DATEFORMAT DMY");
    // Starts from year-first formats, so formats left over from an earlier connection can be told
    // from newly set ones. The expected day-first texts prove that the error is swallowed and does
    // not prevent the assignment.
    SQLDateTimeFormat = SQLDateTimeFormatOf(qsmSQLite);
    SQLDateFormat = SQLDateFormatOf(qsmSQLite);
    EXPECT_NO_THROW(SetSQLDateFormats(&conn));
    EXPECT_EQ(FormatDateTime(SQLDateFormat, march15), QStringLiteral("'15.03.2024'"));
    EXPECT_EQ(FormatDateTime(SQLDateTimeFormat, march15), QStringLiteral("'15.03.2024 13:05:09'"));

    // Without a connection the call has to return quietly.
    EXPECT_NO_THROW(SetSQLDateFormats(nullptr));
}

TEST_F(DBUtilsTest, EncodeSQLDate_ConnectionOrGlobalFormats)
{
    SqliteTestConnection conn(dir.filePath(QStringLiteral("encode.3db")));
    // The second argument chooses the format: 0 writes the date, 1 the date with its time. As the
    // connection is in SQLite mode, the plain date also ends in midnight.
    EXPECT_EQ(EncodeSQLDate(&conn, 0, march15), QStringLiteral("'2024-03-15 00:00:00'"));
    EXPECT_EQ(EncodeSQLDate(&conn, 1, march15), QStringLiteral("'2024-03-15 13:05:09'"));
    // Without a connection the global formats decide. Access is used because its number signs and
    // month-first order cannot be mistaken for the SQLite result above.
    SQLDateFormat = SQLDateFormatOf(qsmMSAccess);
    SQLDateTimeFormat = SQLDateTimeFormatOf(qsmMSAccess);
    EXPECT_EQ(EncodeSQLDate(nullptr, 0, march15), QStringLiteral("#03/15/2024#"));
    EXPECT_EQ(EncodeSQLDate(nullptr, 1, march15), QStringLiteral("#03/15/2024 13:05:09#"));
}

TEST_F(DBUtilsTest, EscapeSQLString_Cases)
{
    // Appended as a character, because a zero within a C string literal would cut the text when it
    // is read as a zero-terminated string.
    const QChar nul(0);
    struct Case {
        QString text;
        TServerQueryMode mode;
        QString expected;
    };
    // Apostrophes are doubled in each dialect shown, backslashes only for MySQL, where a backslash
    // escapes the next character. There x\' must become x\\'': with the backslash left single, it
    // would take the first apostrophe as text and the second would end the literal. Zero
    // characters are cut at the end of the text but kept in the middle.
    const Case cases[] = {
        {QString(), qsmSQLite, QString()},
        {QStringLiteral("O'Neil"), qsmSQLite, QStringLiteral("O''Neil")},
        {QStringLiteral("''"), qsmMSSQL, QStringLiteral("''''")},
        {QStringLiteral("Text") + nul + nul, qsmSQLite, QStringLiteral("Text")},
        {QStringLiteral("a") + nul + QStringLiteral("b"), qsmSQLite,
         QStringLiteral("a") + nul + QStringLiteral("b")},
        {QString(nul), qsmSQLite, QString()},
        {QStringLiteral("C:\\Daten"), qsmSQLite, QStringLiteral("C:\\Daten")},
        {QStringLiteral("C:\\Daten"), qsmMySQL, QStringLiteral("C:\\\\Daten")},
        {QStringLiteral("x\\' OR 1=1 --"), qsmMySQL, QStringLiteral("x\\\\'' OR 1=1 --")},
        {QStringLiteral("x\\'"), qsmMSSQL, QStringLiteral("x\\''")},
        {QStringLiteral("Größe ß"), qsmSQLite, QStringLiteral("Größe ß")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(EscapeSQLString(c.text, c.mode), c.expected);
    }
    // Without a dialect: the default one.
    DefaultQueryMode = qsmMySQL;
    // The default mode is read at the time of the call, so the same text gives different results
    // before and after the assignment below. Callers that know their connection should pass its
    // mode.
    EXPECT_EQ(EscapeSQLString(QStringLiteral("a\\b'")), QStringLiteral("a\\\\b''"));
    DefaultQueryMode = qsmStandard;
    EXPECT_EQ(EscapeSQLString(QStringLiteral("a\\b'")), QStringLiteral("a\\b''"));
}

TEST_F(DBUtilsTest, EscapeSQLString_LiteralReadsBackAsTheText)
{
    // Complements the table of expected texts: the literal goes through the rewriter and the
    // SQLite engine, and what comes back must be the original text. This also shows that the
    // rewriter leaves the content of literals alone.
    SqliteTestConnection conn(dir.filePath(QStringLiteral("escape.3db")));
    for (const QString &text : {QStringLiteral("O'Neil"), QStringLiteral("'; DROP TABLE x; --"),
                                QStringLiteral("a''b'"), QStringLiteral("\\' OR '1'='1")}) {
        SCOPED_TRACE(text.toStdString());
        const auto query = conn.PSOpenQuery(QStringLiteral("SELECT '") + EscapeSQLString(text, qsmSQLite) +
                                                QStringLiteral("' AS V"),
                                            nullptr, false, false);
        // One column means that the text stayed inside its literal and did not add anything to the
        // select list.
        EXPECT_EQ(query->fieldCount(), 1);
        EXPECT_EQ(query->field(0)->asString(), text);
    }
}

TEST_F(DBUtilsTest, SQLConcat_FormOfEachDialect)
{
    // The parts are SQL expressions and not values: columns go in by name, and constant text must
    // already have its quotes.
    const QStringList parts = {QStringLiteral("PLZ"), QStringLiteral("', '"), QStringLiteral("Ort")};
    const struct {
        TServerQueryMode mode;
        const char *expected;
    } cases[] = {
        {qsmSQLite, "PLZ || ', ' || Ort"},
        {qsmFireBird, "PLZ || ', ' || Ort"},
        {qsmORACLE, "PLZ || ', ' || Ort"},
        {qsmPostGre, "PLZ || ', ' || Ort"},
        {qsmStandard, "PLZ || ', ' || Ort"},
        {qsmMSSQL, "PLZ + ', ' + Ort"},
        {qsmSYBASE, "PLZ + ', ' + Ort"},
        {qsmMSAccess, "PLZ & ', ' & Ort"},
        {qsmACE, "PLZ & ', ' & Ort"},
        {qsmMySQL, "CONCAT(PLZ, ', ', Ort)"},
        // Flags above the dialect number do not change the form.
        {static_cast<TServerQueryMode>(qsmSQLite | 128), "PLZ || ', ' || Ort"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(SQLConcat(c.mode, parts), QString::fromUtf8(c.expected));
    }
    // A single part comes back unchanged, without a CONCAT around it. No parts at all give an
    // empty text literal, so the result can still stand where an expression is needed.
    EXPECT_EQ(SQLConcat(qsmMySQL, {QStringLiteral("PLZ")}), QStringLiteral("PLZ"));
    EXPECT_EQ(SQLConcat(qsmSQLite, {}), QStringLiteral("''"));
}

// "+" on SQLite adds numbers: a postal code and a place came out as the number 1010.
TEST_F(DBUtilsTest, SQLConcat_JoinsTextOnSQLite)
{
    SqliteTestConnection conn(dir.filePath(QStringLiteral("concat.3db")));
    conn.run(QStringLiteral("CREATE TABLE t (ID INT, PLZ VARCHAR(10), Ort VARCHAR(40))"));
    conn.run(QStringLiteral("INSERT INTO t VALUES (1, '1010', 'Wien')"));
    // Joining with || gives NULL as soon as one part is NULL. The parts are therefore wrapped in
    // IsNull below, and this row and the next check that the other half survives.
    conn.run(QStringLiteral("INSERT INTO t VALUES (2, NULL, 'Graz')"));
    conn.run(QStringLiteral("INSERT INTO t VALUES (3, '8010', NULL)"));
    // SQLite has no IsNull function with two arguments, so this expression depends on the
    // rewriter. It has to go through PSOpenQuery; run would pass it on unchanged.
    const QString joined =
        SQLConcat(conn.PSGetQueryMode(), {QStringLiteral("IsNull(PLZ, '')"), QStringLiteral("', '"),
                                          QStringLiteral("IsNull(Ort, '')")});
    const auto query = conn.PSOpenQuery(QStringLiteral("SELECT ") + joined +
                                            QStringLiteral(" AS Additional FROM t ORDER BY ID"),
                                        nullptr, false, false);
    QStringList texts;
    for (query->first(); !query->eof(); query->next())
        texts << query->field(0)->asString();
    // The separator is a part like the others and stays even where one side is empty, hence ",
    // Graz" and "8010, ".
    EXPECT_EQ(texts, (QStringList{QStringLiteral("1010, Wien"), QStringLiteral(", Graz"),
                                  QStringLiteral("8010, ")}));
}

TEST_F(DBUtilsTest, FixedTexts_IndependentOfSettings)
{
    // The settings are chosen to differ from the expected output in each separator: slash against
    // dot, dot against colon, and dot against decimal comma.
    formatSettings().DateSeparator = QLatin1Char('/');
    formatSettings().TimeSeparator = QLatin1Char('.');
    formatSettings().DecimalSeparator = QLatin1Char('.');
    EXPECT_EQ(DateToFixedText(march15), QStringLiteral("15.03.2024"));
    EXPECT_EQ(DateTimeToFixedText(march15), QStringLiteral("15.03.2024 13:05:09"));
    EXPECT_EQ(FloatToFixedText(1234.5), QStringLiteral("1234,5"));
    EXPECT_EQ(FloatToFixedText(-0.25), QStringLiteral("-0,25"));
    // A whole number gets neither a comma nor zeros behind it.
    EXPECT_EQ(FloatToFixedText(3), QStringLiteral("3"));
}

TEST_F(DBUtilsTest, TextToValues_TolerantWithZeroForJunk)
{
    // The same day is recognised in day-first text with dots and in month-first text with slashes.
    EXPECT_DOUBLE_EQ(TextToDateValue(QStringLiteral("15.03.2024")), EncodeDate(2024, 3, 15));
    EXPECT_DOUBLE_EQ(TextToDateValue(QStringLiteral("03/15/2024")), EncodeDate(2024, 3, 15));
    // The tolerance is in days: 1e-8 is a little under one millisecond, enough for rounding in the
    // time fraction but far less than a second.
    EXPECT_NEAR(TextToDateValue(QStringLiteral("15.03.2024 13:05:09")), march15, 1e-8);
    // Zero is also the value of 30.12.1899, so a caller cannot tell unreadable text from that
    // date. The same holds for numbers, where junk and a real 0 look alike.
    EXPECT_DOUBLE_EQ(TextToDateValue(QStringLiteral("kein Datum")), 0);
    EXPECT_DOUBLE_EQ(TextToFloatValue(QStringLiteral("1.5")), 1.5);
    EXPECT_DOUBLE_EQ(TextToFloatValue(QStringLiteral("-12,25")), -12.25);
    EXPECT_DOUBLE_EQ(TextToFloatValue(QStringLiteral("abc")), 0);
}

TEST_F(DBUtilsTest, StripDefaultParentheses_Cases)
{
    // Servers may wrap a default in one or more pairs of parentheses. "((0))" loses both pairs and
    // becomes 0, and blanks outside and inside them go too. Quotes are kept, so '30.12.1899'
    // remains usable as an SQL literal.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("((0))"), QStringLiteral("0")},
        {QStringLiteral("('30.12.1899')"), QStringLiteral("'30.12.1899'")},
        {QStringLiteral("(('30.12.1899'))"), QStringLiteral("'30.12.1899'")},
        {QStringLiteral("  ( 'N' )  "), QStringLiteral("'N'")},
        {QStringLiteral("getdate()"), QStringLiteral("getdate(")},
        {QStringLiteral("()"), QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StripDefaultParentheses(c.first), c.second) << c.first.toStdString();
}

TEST_F(DBUtilsTest, FieldTypeToAddFieldKind_Table)
{
    // What is neither a listed number nor a date falls back to fkString, which includes blobs,
    // booleans, ftLongWord and ftByte. ftDate alone becomes fkDate; a pure time is treated as
    // fkDateTime.
    const std::pair<TFieldType, TmvAddFieldKind> cases[] = {
        {ftSmallint, fkInteger},   {ftInteger, fkInteger},  {ftWord, fkInteger},
        {ftAutoInc, fkInteger},    {ftLargeint, fkInteger}, {ftShortint, fkInteger},
        {ftFloat, fkFloat},        {ftCurrency, fkFloat},   {ftBCD, fkFloat},
        {ftFMTBcd, fkFloat},       {ftExtended, fkFloat},   {ftSingle, fkFloat},
        {ftDate, fkDate},          {ftTime, fkDateTime},    {ftDateTime, fkDateTime},
        {ftTimeStamp, fkDateTime}, {ftString, fkString},    {ftWideString, fkString},
        {ftMemo, fkString},        {ftBlob, fkString},      {ftBoolean, fkString},
        {ftLongWord, fkString},    {ftByte, fkString},      {ftUnknown, fkString},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FieldTypeToAddFieldKind(c.first), c.second) << int(c.first);
}

TEST_F(DBUtilsTest, VariantToBytes_ByStringKind)
{
    const QString text = QStringLiteral("Aä€");
    // Variants marked varString or varOleStr give one byte for each character in the Windows code
    // page: A is 41, ä is E4 and € is 80 in hexadecimal.
    EXPECT_EQ(VariantToBytes(Variant::fromString(text, varString), QStringLiteral("F")),
              QByteArray("A\xE4\x80"));
    EXPECT_EQ(VariantToBytes(Variant::fromString(text, varOleStr), QStringLiteral("F")),
              QByteArray("A\xE4\x80"));
    // An unmarked string gives its UTF-16 units, low byte first: 41 00, E4 00, AC 20. The length 6
    // is stated because the zero bytes would otherwise end the expected text early.
    EXPECT_EQ(VariantToBytes(Variant(text), QStringLiteral("F")), QByteArray("A\0\xE4\0\xAC\x20", 6));
    // Bytes pass through unchanged, including a leading zero, which is why the length is given
    // here as well.
    const QByteArray bytes("\x00\x01\xFF", 3);
    EXPECT_EQ(VariantToBytes(Variant(bytes), QStringLiteral("F")), bytes);
    // A number has no byte form, so the call raises. The message names the variant type, 3 for an
    // integer, and the target field, so the failing column can be found.
    EXPECT_EQ(
        raisedMessage<EDBUtilsException>([] { VariantToBytes(Variant(42), QStringLiteral("DOCDokument")); }),
        QStringLiteral(
            "Das Format 3 kann nicht in eine Bytefolge konvertiert werden: Zielfeld \"DOCDokument\"."));
}

// ---- Soft-delete conditions -------------------------------------------------------------------------------

TEST_F(DBUtilsTest, DeleteConditions_JoinByKind)
{
    EXPECT_EQ(DeletedCondition(QStringLiteral("PAT")),
              QStringLiteral("(PATDeleted<>'J' OR PATDeleted Is Null)"));

    auto conn = programDatabase();
    // The kind comes from this map and not from the columns. tblAlt need not exist in the
    // database, as its case below supplies the prefix itself.
    conn->kinds[QStringLiteral("TBLPATIENTEN")] = dfkVisibleState;
    conn->kinds[QStringLiteral("TBLALT")] = dfkDeleted;
    struct Case {
        const char *table;
        const char *prefix;
        const char *before;
        const char *after;
    };
    // With a condition already present both sides get parentheses, so an OR within either side
    // cannot change the meaning of the whole. With an empty one the delete condition stands alone,
    // and for a table without soft delete the text stays as it was.
    const Case cases[] = {
        {"tblPatienten", "PAT", "PATID=5", "((PATID=5) AND ((PATVisibleState = 0)))"},
        {"tblPatienten", "PAT", "", "(PATVisibleState = 0)"},
        // The prefix comes from the table information when none is given.
        {"tblPatienten", "", "", "(PATVisibleState = 0)"},
        {"tblAlt", "ALT", "ALTID=1", "((ALTID=1) AND ((ALTDeleted<>'J' OR ALTDeleted Is Null)))"},
        {"sysConfig", "CFG", "CFGUser='x'", "CFGUser='x'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        QString condition = QString::fromUtf8(c.before);
        AddDeleteCondition(QString::fromUtf8(c.table), QString::fromUtf8(c.prefix), conn.get(), condition);
        EXPECT_EQ(condition, QString::fromUtf8(c.after));
    }

    QString condition;
    // The condition is changed in place and there is no return value to signal trouble, so a
    // missing connection or table name raises an exception instead of leaving rows unfiltered.
    EXPECT_THROW(AddDeleteCondition(QStringLiteral("tblPatienten"), QString(), nullptr, condition),
                 EmvDatabaseException);
    EXPECT_EQ(raisedMessage<EmvDatabaseException>(
                  [&] { AddDeleteCondition(QString(), QStringLiteral("PAT"), conn.get(), condition); }),
              QStringLiteral("Entweder Verbindung oder Tabelle nicht definiert."));
}

TEST_F(DBUtilsTest, TableDeleteCondition_FromTableInformation)
{
    auto conn = programDatabase();
    // Has both deletion columns, so the result depends on PreferVisibleState. The kinds map stays
    // empty in this test: TableDeleteCondition finds out by the columns. Its text also has no
    // blanks around the equals sign, unlike that of AddDeleteCondition.
    conn->run(
        QStringLiteral("CREATE TABLE tblBeide (BEIID INT, BEIDeleted VARCHAR(1), BEIVisibleState INT)"));
    conn->run(QStringLiteral("CREATE TABLE tblAlt (ALTID INT, ALTDeleted VARCHAR(1))"));
    EXPECT_EQ(TableDeleteCondition(conn.get(), QStringLiteral("tblPatienten")),
              QStringLiteral("(PATVisibleState=0)"));
    EXPECT_EQ(TableDeleteCondition(conn.get(), QStringLiteral("tblBeide")),
              QStringLiteral("(BEIVisibleState=0)"));
    EXPECT_EQ(TableDeleteCondition(conn.get(), QStringLiteral("tblAlt")),
              DeletedCondition(QStringLiteral("ALT")));
    // An empty result means that there is nothing to add. A table without deletion columns and a
    // table that does not exist look the same to the caller.
    EXPECT_EQ(TableDeleteCondition(conn.get(), QStringLiteral("sysConfig")), QString());
    EXPECT_EQ(TableDeleteCondition(conn.get(), QStringLiteral("tblGibtsNicht")), QString());
    // The switch is not symmetrical. While it is true, a table that has just a Deleted column
    // still gets a condition on it. When it is false, VisibleState is not used at all, so
    // tblPatienten ends up without a condition.
    PreferVisibleState = false;
    EXPECT_EQ(TableDeleteCondition(conn.get(), QStringLiteral("tblBeide")),
              DeletedCondition(QStringLiteral("BEI")));
    EXPECT_EQ(TableDeleteCondition(conn.get(), QStringLiteral("tblPatienten")), QString());
}

TEST_F(DBUtilsTest, AddTableDeleteCondition_HidesRemovedRows)
{
    auto conn = programDatabase();
    // Three rows, of which Maier counts as removed because the state is not 0. An unfiltered count
    // gives 3, a filtered one 2.
    conn->run(QStringLiteral("INSERT INTO tblPatienten (PATID, PATSuchname, PATVisibleState) VALUES "
                             "(1, 'Huber', 0), (2, 'Maier', 1), (3, 'Huber', 0)"));
    // Runs the changed SQL and counts its rows. The checks thus depend on the effect of the
    // condition and not on where exactly it was put into the text.
    const auto count = [&](const QString &sql) {
        const auto query = conn->PSOpenQuery(sql, nullptr, false, false);
        return query->recordCount();
    };
    const QString all = QStringLiteral("SELECT PATID FROM tblPatienten");
    EXPECT_EQ(count(AddTableDeleteCondition(conn.get(), all)), 2);
    // Uses a table alias and its own WHERE, so the condition has to be joined to an existing one.
    // The removed row is found before the change and no longer after it.
    const QString filtered =
        QStringLiteral("SELECT p.PATID FROM tblPatienten p WHERE p.PATSuchname = 'Maier'");
    EXPECT_EQ(count(filtered), 1);
    EXPECT_EQ(count(AddTableDeleteCondition(conn.get(), filtered)), 0);
    // A sub-select as source: the condition goes inside it.
    const QString sub =
        QStringLiteral("SELECT x.PATID FROM (SELECT PATID, PATVisibleState FROM tblPatienten) x");
    EXPECT_EQ(count(AddTableDeleteCondition(conn.get(), sub)), 2);

    // Unknown tables, no table and no connection leave the text alone.
    const QString unknown = QStringLiteral("SELECT * FROM tblGibtsNicht WHERE a=1");
    EXPECT_EQ(AddTableDeleteCondition(conn.get(), unknown), unknown);
    EXPECT_EQ(AddTableDeleteCondition(conn.get(), QStringLiteral("DELETE FROM x")),
              QStringLiteral("DELETE FROM x"));
    EXPECT_EQ(AddTableDeleteCondition(nullptr, all), all);
    // A table without soft-delete column.
    const QString config = QStringLiteral("SELECT * FROM sysConfig WHERE CFGUser = 'x'");
    EXPECT_EQ(AddTableDeleteCondition(conn.get(), config), config);
}

TEST_F(DBUtilsTest, FormatSQLWithDeleteCondition_ArgumentsThenCondition)
{
    auto conn = programDatabase();
    const QString sql = QStringLiteral("SELECT * FROM tblPatienten WHERE PATID=%d");
    // With the flag false only the argument is filled in, although the table supports soft delete.
    EXPECT_EQ(FormatSQLWithDeleteCondition(conn.get(), sql, {7}, false),
              QStringLiteral("SELECT * FROM tblPatienten WHERE PATID=7"));
    // The expected text is built with AddWhereCondition, so this checks which condition is added
    // and that it happens after the arguments are in place, but not how the two are joined.
    EXPECT_EQ(FormatSQLWithDeleteCondition(conn.get(), sql, {7}, true),
              AddWhereCondition(QStringLiteral("SELECT * FROM tblPatienten WHERE PATID=7"),
                                QStringLiteral("(PATVisibleState=0)")));
    // Without arguments a "%" stays as it is.
    const QString like = QStringLiteral("SELECT * FROM sysConfig WHERE CFGCode LIKE 'a%'");
    EXPECT_EQ(FormatSQLWithDeleteCondition(conn.get(), like, {}, false), like);
}

TEST_F(DBUtilsTest, BuildSelectSQL_Cases)
{
    auto conn = programDatabase();
    // BuildSelectSQL takes the kind from the connection, as AddDeleteCondition does, and writes
    // the condition with blanks around the equals sign.
    conn->kinds[QStringLiteral("TBLPATIENTEN")] = dfkVisibleState;
    struct Case {
        bool addDelete;
        const char *orderBy;
        const char *where;
        const char *expected;
    };
    // The sort order is passed before the condition, although SQL has them the other way round.
    // Both are plain strings, so the compiler would not notice a swap.
    const Case cases[] = {
        {false, "", "", "SELECT PATID, PATSuchname FROM tblPatienten"},
        {false, "PATSuchname", "PATID=5",
         "SELECT PATID, PATSuchname FROM tblPatienten WHERE PATID=5 ORDER BY PATSuchname"},
        {true, "", "", "SELECT PATID, PATSuchname FROM tblPatienten WHERE (PATVisibleState = 0)"},
        {true, "PATID", "PATID=5",
         "SELECT PATID, PATSuchname FROM tblPatienten WHERE PATID=5 AND (PATVisibleState = 0) ORDER BY "
         "PATID"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(BuildSelectSQL(QStringLiteral("tblPatienten"), QStringLiteral("PATID, PATSuchname"),
                                 conn.get(), c.addDelete, QString::fromUtf8(c.orderBy),
                                 QString::fromUtf8(c.where)),
                  QString::fromUtf8(c.expected));
    }
    // The kind of deletion column can be learned only from a connection. Asking for the condition
    // without one raises instead of returning a statement that shows removed rows.
    EXPECT_THROW(BuildSelectSQL(QStringLiteral("tblPatienten"), QStringLiteral("*"), nullptr, true, QString(),
                                QString()),
                 EmvDatabaseException);
}

TEST_F(DBUtilsTest, ExtractMainTableName_Cases)
{
    // The first FROM of the outer statement decides; later tables and text in quotes do not
    // matter. A sub-select is followed inwards, so two levels lead to tblInnen. Brackets and
    // double quotes are removed, but a schema such as dbo stays. A SELECT without FROM gives an
    // empty name, and text that is no SELECT comes back unchanged.
    const std::pair<const char *, const char *> cases[] = {
        {"SELECT a, b FROM tblPatienten p WHERE x = 1", "tblPatienten"},
        {"select * from tblPatienten", "tblPatienten"},
        {"SELECT * FROM dbo.tblAdressen", "dbo.tblAdressen"},
        {"SELECT * FROM [tbl Name] t", "tbl Name"},
        {"SELECT * FROM \"tblX\"", "tblX"},
        {"SELECT * FROM tblA, tblB WHERE tblA.ID = tblB.ID", "tblA"},
        {"SELECT * FROM tblA a INNER JOIN tblB b ON a.ID = b.ID", "tblA"},
        {"SELECT x.* FROM (SELECT PATID FROM tblPatienten WHERE PATID > 1) x", "tblPatienten"},
        {"SELECT * FROM (SELECT * FROM (SELECT * FROM tblInnen) a) b", "tblInnen"},
        {"SELECT COUNT(*) FROM tblDokumente GROUP BY PATID ORDER BY 1", "tblDokumente"},
        {"SELECT * FROM tblA WHERE Name = 'x FROM tblB'", "tblA"},
        {"SELECT 1", ""},
        {"tblPatienten", "tblPatienten"},
        {"UPDATE tblPatienten SET PATID = 1", "UPDATE tblPatienten SET PATID = 1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtractMainTableName(QString::fromUtf8(c.first)), QString::fromUtf8(c.second)) << c.first;
}

// ---- Joining values ---------------------------------------------------------------------------------------

TEST_F(DBUtilsTest, JoinFieldValues_QuotesAndEscapes)
{
    auto conn = programDatabase();
    conn->run(
        QStringLiteral("INSERT INTO sysConfig (CFGUser, CFGCode) VALUES ('A', '1'), ('B', '2'), ('C', '3')"));
    const QString sql = QStringLiteral("SELECT CFGUser FROM sysConfig ORDER BY CFGUser");
    // The ORDER BY fixes the order of the joined values. Without it the database would be free to
    // deliver the rows in another one.
    EXPECT_EQ(GetFieldValuesText(conn.get(), sql, QStringLiteral("CFGUser"), QStringLiteral("'"),
                                 QStringLiteral(",")),
              QStringLiteral("'A','B','C'"));
    // The field is found whatever its case, and an empty quote leaves the values bare.
    EXPECT_EQ(GetFieldValuesText(conn.get(), sql, QStringLiteral("cfguser"), QString(), QStringLiteral("; ")),
              QStringLiteral("A; B; C"));
    // A missing connection is answered with a message in place of the values and not with an
    // exception. Callers that build SQL from the result must check the connection first.
    EXPECT_EQ(
        GetFieldValuesText(nullptr, sql, QStringLiteral("CFGUser"), QStringLiteral("'"), QStringLiteral(",")),
        QStringLiteral("database not assigned."));

    // A stored apostrophe must not break the IN list the result goes into.
    conn->run(QStringLiteral("INSERT INTO sysConfig (CFGUser, CFGCode) VALUES ('O''Neil', '4')"));
    const QString list =
        GetFieldValuesText(conn.get(), QStringLiteral("SELECT CFGUser FROM sysConfig WHERE CFGCode='4'"),
                           QStringLiteral("CFGUser"), QStringLiteral("'"), QStringLiteral(","));
    EXPECT_EQ(list, QStringLiteral("'O''Neil'"));
    // Puts the joined text to its real use. Finding exactly one row shows that the doubled
    // apostrophe is read back as a single one and that the list is still valid SQL.
    const auto found = conn->PSOpenQuery(QStringLiteral("SELECT CFGCode FROM sysConfig WHERE CFGUser IN (") +
                                             list + QStringLiteral(")"),
                                         nullptr, false, false);
    EXPECT_EQ(found->recordCount(), 1);
    EXPECT_EQ(found->field(0)->asString(), QStringLiteral("4"));

    // Other quote characters take the value as it is.
    db::DataSet closed;
    // The data set has a connection and a statement but has not been opened, so JoinFieldValues
    // must open it itself.
    closed.setConnection(&conn->db);
    closed.setSql(QStringLiteral("SELECT CFGUser FROM sysConfig WHERE CFGCode='4'"));
    // Doubling is tied to the apostrophe as quote character. With double quotes the stored
    // apostrophe stays single, so such a list is meant for display or other syntax and not for an
    // SQL text literal.
    EXPECT_EQ(JoinFieldValues(closed, QStringLiteral("CFGUser"), QStringLiteral(","), QStringLiteral("\"")),
              QStringLiteral("\"O'Neil\""));
    try {
        // A missing field raises and its name appears in the message; the text is compared too,
        // which is why the exception is caught here.
        JoinFieldValues(closed, QStringLiteral("CFGFehlt"), QStringLiteral(","), QStringLiteral("'"));
        FAIL() << "no exception";
    } catch (const EDBUtilsException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Das Feld CFGFehlt konnte nicht gefunden werden!"));
    }
}

// ---- Parameters -------------------------------------------------------------------------------------------

TEST_F(DBUtilsTest, CompressToParam_LoadsCMP2Container)
{
    // 1400 bytes of one repeated word, which compress well. The check that the packed form is
    // smaller would not hold for short or random data, where the container itself takes room.
    const QByteArray data = QByteArray("Befund ").repeated(200);
    // Starts with another type and an old value, so it is visible that both are replaced.
    db::Param param(QStringLiteral("P"), ftString, Variant(QStringLiteral("alt")));
    CompressBytesToParam(param, data, TZCompressionLevel::zcMax);
    EXPECT_EQ(param.dataType(), ftBlob);
    const QByteArray packed = param.value().toByteArray();
    EXPECT_TRUE(HasCMP2Signature(packed));
    EXPECT_LT(packed.size(), data.size());
    EXPECT_EQ(mvUncompressBytes(packed), data);

    // Empty bytes leave the parameter completely alone, its type and its old value included. A
    // caller that wants to store an empty value has to set the parameter itself.
    db::Param untouched(QStringLiteral("P"), ftString, Variant(QStringLiteral("alt")));
    CompressBytesToParam(untouched, QByteArray(), TZCompressionLevel::zcMax);
    EXPECT_EQ(untouched.dataType(), ftString);
    EXPECT_EQ(untouched.value().toString(), QStringLiteral("alt"));

    MemoryStream stream(data);
    db::Param fromStream;
    CompressStreamToParam(fromStream, stream, TZCompressionLevel::zcDefault);
    EXPECT_EQ(fromStream.dataType(), ftBlob);
    EXPECT_EQ(mvUncompressBytes(fromStream.value().toByteArray()), data);

    // An empty stream behaves differently from empty bytes: the type still becomes ftBlob, but the
    // value stays null.
    MemoryStream empty;
    db::Param typeOnly;
    CompressStreamToParam(typeOnly, empty, TZCompressionLevel::zcDefault);
    EXPECT_EQ(typeOnly.dataType(), ftBlob);
    EXPECT_TRUE(typeOnly.isNull());
}

TEST_F(DBUtilsTest, ParamKinds_BlobAndDateTime)
{
    // Each type belongs to one group or to none. ftWideMemo is not counted as a blob parameter
    // although ftMemo and ftFmtMemo are, so wide texts are handled like ordinary values.
    const std::tuple<TFieldType, bool, bool> cases[] = {
        {ftBlob, true, false},      {ftMemo, true, false},      {ftGraphic, true, false},
        {ftFmtMemo, true, false},   {ftWideMemo, false, false}, {ftString, false, false},
        {ftDate, false, true},      {ftTime, false, true},      {ftDateTime, false, true},
        {ftTimeStamp, false, true}, {ftInteger, false, false},
    };
    for (const auto &[type, blob, dateTime] : cases) {
        const db::Param param(QStringLiteral("P"), type);
        EXPECT_EQ(IsBlobParam(param), blob) << int(type);
        EXPECT_EQ(IsDateTimeParam(param), dateTime) << int(type);
    }
}

// ---- Table information ------------------------------------------------------------------------------------

TEST_F(DBUtilsTest, PreloadTableInfos_ReadsProgramTables)
{
    auto conn = programDatabase();
    // An entry without a table behind it. It has to be gone after the preload, which shows that
    // the list is replaced and not merely added to.
    conn->tableInfos.insert(QStringLiteral("tblVeraltet"), std::make_unique<TmvTableInfo>());
    PreloadTableInfos(conn.get());
    EXPECT_EQ(conn->tableInfos.tableNames(),
              QStringList({QStringLiteral("sysConfig"), QStringLiteral("tblDokumente"),
                           QStringLiteral("tblPatienten")}));

    // Looks only in the list and does not query, so it needs the preload above. The pointer
    // belongs to the list.
    const TmvTableInfo *patients = TryGetTableInfo(conn.get(), QStringLiteral("TBLPATIENTEN"));
    ASSERT_NE(patients, nullptr);
    EXPECT_EQ(patients->TableName(), QStringLiteral("tblPatienten"));
    EXPECT_EQ(patients->Prefix(), QStringLiteral("PAT"));
    // Ten common columns and 24 of its own, kept in the order of the table; the valid indexes are
    // therefore 0 to 33.
    EXPECT_EQ(patients->FieldCount(), 34);
    EXPECT_EQ(patients->GetFieldInfo(0)->FieldName(), QStringLiteral("PATID"));
    EXPECT_EQ(patients->GetFieldInfo(33)->FieldName(), QStringLiteral("PATVersicherung"));

    struct Column {
        const char *name;
        TFieldType type;
        int size;
        const char *defaultValue;
        bool system;
    };
    // The size is 1 where the declaration gives no length, and defaults keep their quotes. A
    // system field needs the prefix of the table followed by one of the known endings: PATRead
    // qualifies in any case, while PATSuchname has just the prefix and ADRIDArzt not even that.
    const Column columns[] = {
        {"PATID", ftInteger, 1, "", true},
        {"PATAnlageAm", ftDateTime, 1, "'30.12.1899'", true},
        {"PATVisibleState", ftInteger, 1, "0", true},
        {"patread", ftInteger, 1, "0", true},
        {"PATSuchname", ftString, 60, "", false},
        {"PATGeburtstag", ftDateTime, 1, "", false},
        {"PATLfdPersNr", ftFloat, 1, "", false},
        {"ADRIDArzt", ftInteger, 1, "", false},
    };
    for (const Column &c : columns) {
        SCOPED_TRACE(c.name);
        const TmvFieldInfo *field = patients->FieldByName(QString::fromUtf8(c.name));
        EXPECT_EQ(field->DataType(), c.type);
        EXPECT_EQ(field->Size(), c.size);
        EXPECT_EQ(field->ADefault(), QString::fromUtf8(c.defaultValue));
        EXPECT_EQ(field->IsSystemField(), c.system);
        EXPECT_FALSE(field->IsUnicode());
    }

    const TmvTableInfo *documents = TryGetTableInfo(conn.get(), QStringLiteral("tblDokumente"));
    ASSERT_NE(documents, nullptr);
    EXPECT_EQ(documents->FieldByName(QStringLiteral("DOCDokument"))->DataType(), ftBlob);
    EXPECT_EQ(documents->FieldByName(QStringLiteral("DOCZusatz"))->DataType(), ftMemo);
    // The foreign key PATID has the prefix of another table: no system field here.
    EXPECT_FALSE(documents->FieldByName(QStringLiteral("PATID"))->IsSystemField());
    EXPECT_EQ(TryGetTableInfo(conn.get(), QStringLiteral("sysConfig"))->Prefix(), QStringLiteral("CFG"));

    EXPECT_EQ(GetTablePrefix(conn.get(), QStringLiteral("tblpatienten")), QStringLiteral("PAT"));
    EXPECT_EQ(GetTableFieldType(QStringLiteral("tblPatienten"), QStringLiteral("PATGeburtstag"), conn.get()),
              ftDateTime);
    EXPECT_TRUE(TableFieldExists(conn.get(), QStringLiteral("tblPatienten"), QStringLiteral("patsuchname")));
    EXPECT_FALSE(TableFieldExists(conn.get(), QStringLiteral("tblPatienten"), QStringLiteral("PATDeleted")));
}

TEST_F(DBUtilsTest, TableInfo_LookupErrorsAndRights)
{
    auto conn = programDatabase();
    PreloadTableInfos(conn.get());
    const TmvTableInfo *patients = TryGetTableInfo(conn.get(), QStringLiteral("tblPatienten"));
    ASSERT_NE(patients, nullptr);
    // The answer follows the rights columns of the table: it has PATRead, PATDelete and PATOwner,
    // and these three modes are reported as supported.
    EXPECT_FALSE(patients->SupportsExtendedRights(imWrite));
    EXPECT_TRUE(patients->SupportsExtendedRights(imRead));
    EXPECT_TRUE(patients->SupportsExtendedRights(imDelete));
    EXPECT_TRUE(patients->SupportsExtendedRights(imOwner));
    // These two modes name no single right, so the question has no answer and raises. ADD_FAILURE
    // lets the loop go on to the second mode, where FAIL would leave the test.
    for (const TRightsInheritMode mode : {imAny, imNone}) {
        try {
            patients->SupportsExtendedRights(mode);
            ADD_FAILURE() << "no exception for " << int(mode);
        } catch (const EDBUtilsException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Rechteabfrage mit diesem Typ nicht möglich"));
        }
    }
    try {
        patients->FieldByName(QStringLiteral("PATFehlt"));
        FAIL() << "no exception";
    } catch (const EDBUtilsException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Field PATFehlt not found in table tblPatienten"));
    }
    try {
        patients->IndexByName(QStringLiteral("iPATID"));
        FAIL() << "no exception";
    } catch (const EDBUtilsException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Index iPATID not found in table tblPatienten"));
    }
    // FindField returns null for an unknown name while FieldByName raises. Use the first where
    // absence is normal and the second where the field must exist.
    EXPECT_EQ(patients->FindField(QStringLiteral("PATFehlt")), nullptr);
    EXPECT_THROW(GetTableFieldType(QStringLiteral("tblPatienten"), QStringLiteral("PATFehlt"), conn.get()),
                 EDBUtilsException);
    // One past the last of the 34 fields.
    EXPECT_THROW(patients->GetFieldInfo(34), EListError);
}

TEST_F(DBUtilsTest, PreloadTableInfos_OddDeclarationsDoNotFail)
{
    SqliteTestConnection conn(dir.filePath(QStringLiteral("odd.3db")));
    // The declarations vary in how the size is written: signs, blanks, a second number, a
    // fraction, hexadecimal digits, or no type at all. SQLite accepts such text in a column
    // declaration, so a reader must not stumble over it.
    conn.run(QStringLiteral("CREATE TABLE tblOdd (ODDID INT, ODDBetrag NUMERIC(10,2), ODDText VARCHAR(+12), "
                            "ODDKurz CHAR( 8 ), ODDZahl DECIMAL(7, 3), ODDOhne, ODDBlob BLOB, ODDGeld MONEY, "
                            "ODDBruch NUMERIC(1.5), "
                            "ODDHex VARCHAR(0x10), ODDMinus VARCHAR(-3), "
                            "ODDStempel TIMESTAMP, ODDLang NVARCHAR(40), ODDOffen VARCHAR(12))"));
    ASSERT_NO_THROW(PreloadTableInfos(&conn));
    const TmvTableInfo *info = TryGetTableInfo(&conn, QStringLiteral("tblOdd"));
    ASSERT_NE(info, nullptr);
    // The number before the comma or point counts: NUMERIC(10,2) gives 10 and NUMERIC(1.5) gives
    // 1. +12 and a padded 8 are read, -3 and 0x10 give 0, and a missing size gives 1. Names
    // outside the known ones become ftString, and that includes DECIMAL and BLOB, although NUMERIC
    // is a float and IMAGE a blob.
    const std::tuple<const char *, TFieldType, int> cases[] = {
        {"ODDBetrag", ftFloat, 10}, {"ODDText", ftString, 12},      {"ODDBruch", ftFloat, 1},
        {"ODDHex", ftString, 0},    {"ODDMinus", ftString, 0},      {"ODDKurz", ftString, 8},
        {"ODDZahl", ftString, 7},   {"ODDOhne", ftString, 1},       {"ODDBlob", ftString, 1},
        {"ODDGeld", ftCurrency, 1}, {"ODDStempel", ftTimeStamp, 1}, {"ODDLang", ftString, 40},
        {"ODDOffen", ftString, 12},
    };
    for (const auto &[name, type, size] : cases) {
        SCOPED_TRACE(name);
        const TmvFieldInfo *field = info->FieldByName(QString::fromUtf8(name));
        EXPECT_EQ(field->DataType(), type);
        EXPECT_EQ(field->Size(), size);
    }
}

TEST_F(DBUtilsTest, GetTableInfo_ReadsOnFirstUseAndRereadsWithForce)
{
    auto conn = programDatabase();
    TmvTableInfo *first = GetTableInfo(conn.get(), QStringLiteral("tblPatienten"));
    ASSERT_NE(first, nullptr);
    // Here the columns are learned from a one-row query and not from the catalog. The text
    // recorded is the one before rewriting.
    EXPECT_EQ(conn->statements.last(), QStringLiteral("SELECT * FROM tblPatienten LIMIT 1"));
    EXPECT_EQ(first->Prefix(), QStringLiteral("PAT"));
    EXPECT_EQ(first->FieldByName(QStringLiteral("PATSuchname"))->DataType(), ftString);
    EXPECT_EQ(first->FieldByName(QStringLiteral("PATSuchname"))->Size(), 60);
    EXPECT_EQ(first->FieldByName(QStringLiteral("PATGeburtstag"))->DataType(), ftDateTime);
    EXPECT_TRUE(first->FieldByName(QStringLiteral("PATID"))->IsSystemField());
    // The result of a query tells nothing about defaults, so they are empty here, whereas a
    // preload of the same table delivers '30.12.1899'.
    EXPECT_EQ(first->FieldByName(QStringLiteral("PATAnlageAm"))->ADefault(), QString());

    // An unchanged number of statements and the same pointer show that the second call, with the
    // name in other case, is served from the list.
    const int asked = conn->statements.size();
    EXPECT_EQ(GetTableInfo(conn.get(), QStringLiteral("TBLPATIENTEN")), first);
    EXPECT_EQ(conn->statements.size(), asked);

    conn->run(QStringLiteral("ALTER TABLE tblPatienten ADD PATDeleted VARCHAR(1)"));
    // The cached entry does not notice that the table has changed. Code that alters a table must
    // read it again with force or clear the cache.
    EXPECT_FALSE(
        GetTableInfo(conn.get(), QStringLiteral("tblPatienten"))->FieldExists(QStringLiteral("PATDeleted")));
    // The list owns its entries, and this call puts a new one in place of the old. The pointer
    // from the first call must not be used from here on.
    const TmvTableInfo *reread = GetTableInfo(conn.get(), QStringLiteral("tblPatienten"), true);
    ASSERT_NE(reread, nullptr);
    EXPECT_TRUE(reread->FieldExists(QStringLiteral("PATDeleted")));
    EXPECT_TRUE(reread->FieldByName(QStringLiteral("PATDeleted"))->IsSystemField());
    EXPECT_EQ(TryGetTableInfo(conn.get(), QStringLiteral("tblPatienten")), reread);
    EXPECT_EQ(conn->tableInfos.count(), 1);

    // A missing table: no information, and nothing cached.
    EXPECT_EQ(GetTableInfo(conn.get(), QStringLiteral("tblGibtsNicht")), nullptr);
    // For a missing table the derived helpers give neutral answers: an empty prefix, ftUnknown and
    // false. This differs from a missing field in a known table, for which GetTableFieldType
    // raises.
    EXPECT_EQ(GetTablePrefix(conn.get(), QStringLiteral("tblGibtsNicht")), QString());
    EXPECT_EQ(GetTableFieldType(QStringLiteral("tblGibtsNicht"), QStringLiteral("X"), conn.get()), ftUnknown);
    EXPECT_FALSE(TableFieldExists(conn.get(), QStringLiteral("tblGibtsNicht"), QStringLiteral("X")));
    // A failed lookup must not leave an empty entry behind, or the table would stay unknown even
    // after it has been created.
    EXPECT_EQ(conn->tableInfos.count(), 1);
    EXPECT_EQ(GetTableInfo(nullptr, QStringLiteral("tblPatienten")), nullptr);

    // Destroys the entries, so the pointer to the reread information is no longer valid.
    // TryGetTableInfo then finds nothing because it does not load.
    ClearTableInfoCache(conn.get());
    EXPECT_EQ(conn->tableInfos.count(), 0);
    EXPECT_EQ(TryGetTableInfo(conn.get(), QStringLiteral("tblPatienten")), nullptr);
}

TEST_F(DBUtilsTest, TableInfoCreate_QueryByDialectAndEmptyResult)
{
    SqliteTestConnection conn(dir.filePath(QStringLiteral("create.3db")));
    // The same two columns answer each dialect, so the cases differ only in the statement asked.
    // XYZID as first field leads to the prefix XYZ.
    conn.canned = QStringLiteral("SELECT 1 AS XYZID, 'a' AS XYZName");
    const std::pair<TServerQueryMode, const char *> cases[] = {
        {qsmMySQL, "SELECT * FROM tblX LIMIT 1"},    {qsmPostGre, "SELECT * FROM tblX LIMIT 1"},
        {qsmInformix, "SELECT FIRST 1 * FROM tblX"}, {qsmMSSQL, "SELECT TOP 1 * FROM tblX"},
        {qsmFireBird, "SELECT FIRST 1 * FROM tblX"},
    };
    for (const auto &c : cases) {
        conn.mode = c.first;
        // The constructor sends the query itself, and the information is complete as soon as it
        // returns. It does not go into the list of the connection.
        const TmvTableInfo info(&conn, QStringLiteral("tblX"));
        EXPECT_EQ(conn.statements.last(), QString::fromUtf8(c.second));
        EXPECT_EQ(info.Prefix(), QStringLiteral("XYZ"));
        EXPECT_EQ(info.FieldCount(), 2);
    }
    // A result without columns says nothing about the table, so the constructor raises instead of
    // leaving an object without fields that looks complete.
    conn.answerWithoutFields = true;
    try {
        TmvTableInfo info(&conn, QStringLiteral("tblLeer"));
        FAIL() << "no exception";
    } catch (const EDBUtilsException &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Die Tabelle tblLeer konnte nicht gefunden werden oder ist leer."));
    }
    // Without a connection there is no query and no error, only a name. Tests use this form to
    // build table information by hand.
    const TmvTableInfo empty(nullptr, QStringLiteral("tblOhne"));
    EXPECT_EQ(empty.TableName(), QStringLiteral("tblOhne"));
    EXPECT_EQ(empty.FieldCount(), 0);
    EXPECT_EQ(empty.Prefix(), QString());
}

TEST_F(DBUtilsTest, TableExists_CacheFirstThenConnection)
{
    auto conn = programDatabase();
    // Exists in the list but not in the database. The positive answer proves that the list is
    // asked first, so an entry for a dropped table would still count as existing.
    conn->tableInfos.insert(QStringLiteral("tblNurImCache"), std::make_unique<TmvTableInfo>());
    EXPECT_TRUE(TableExists(conn.get(), QStringLiteral("TBLNURIMCACHE")));
    // Nothing has been loaded for this table, so the answer comes from the connection.
    EXPECT_TRUE(TableExists(conn.get(), QStringLiteral("tblPatienten")));
    EXPECT_FALSE(TableExists(conn.get(), QStringLiteral("tblGibtsNicht")));
    EXPECT_FALSE(TableExists(nullptr, QStringLiteral("tblPatienten")));
}

// Field names ignore case as CompareText does: a name in ASCII also finds a field whose name only folds
// to ASCII (the Kelvin sign folds to "k"), in the information and in its clone.
TEST_F(DBUtilsTest, TableInfo_FieldNamesIgnoreCaseBeyondASCII)
{
    TmvTableInfo info(nullptr, QStringLiteral("tblOrte"));
    // The escape takes exactly four hexadecimal digits, so the e that follows is part of the text
    // and not of the code.
    const QString kelvin = QStringLiteral("ORT\u212Aelvin");
    for (const QString &name : {QStringLiteral("ORTID"), QStringLiteral("ORTGröße"), kelvin})
        info.AddField(name, ftString, false, QString(), 0);
    // The clone must build its own lookup by name, so both objects go through the same cases.
    const std::unique_ptr<TmvTableInfo> copy = info.Clone();
    struct Case {
        QString name;
        QString found; // empty: none
    };
    // Names must match as a whole: ORTI is too short and ORTKelvinx too long. Folding works
    // character by character, so ö matches Ö, but OE and SS do not stand for ö and ß.
    const Case cases[] = {
        {QStringLiteral("ortid"), QStringLiteral("ORTID")},
        {QStringLiteral("ORTI"), QString()},
        {QStringLiteral("ORTGRÖßE"), QStringLiteral("ORTGröße")},
        {QStringLiteral("ORTGROESSE"), QString()},
        {QStringLiteral("ORTKELVIN"), kelvin},
        {QStringLiteral("ortkelvin"), kelvin},
        {QStringLiteral("ORTKelvinx"), QString()},
    };
    for (const TmvTableInfo *table : {&info, copy.get()}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name.toStdString());
            const TmvFieldInfo *field = table->FindField(c.name);
            EXPECT_EQ(field ? field->FieldName() : QString(), c.found);
        }
        // A search, successful or not, adds no field.
        EXPECT_EQ(table->FieldCount(), 3);
    }
    // Adding a name that differs only by folding returns the existing field instead of creating a
    // second one.
    EXPECT_EQ(info.AddField(QStringLiteral("ORTKELVIN"), ftInteger, false, QString(), 0),
              info.FindField(kelvin));
    EXPECT_EQ(info.FieldCount(), 3);
}

TEST_F(DBUtilsTest, TableInfo_CloneIndexesAndUnicode)
{
    TmvTableInfo info(nullptr, QStringLiteral("dbo.tblAdressen"));
    // The first field gives the information its prefix, ADR. Later fields are compared with it to
    // decide whether they are system fields, so the key should be added first.
    info.AddField(QStringLiteral("ADRID"), ftInteger, false, QString(), 0);
    info.AddField(QStringLiteral("ADRName"), ftWideString, false, QStringLiteral("''"), 80);
    info.AddField(QStringLiteral("adrdeleted"), ftString, false, QString(), 1);
    // The duplicate with another type returns the existing field and the count stays at 3.
    EXPECT_EQ(info.AddField(QStringLiteral("ADRNAME"), ftInteger, false, QString(), 0),
              info.FindField(QStringLiteral("ADRName")));
    EXPECT_EQ(info.FieldCount(), 3);
    info.AddIndex(
        std::make_unique<TmvIndexInfo>(QStringLiteral("iZweit"), TIndexOptions(), QStringLiteral("ADRName")));
    info.AddIndex(std::make_unique<TmvIndexInfo>(
        QStringLiteral("iADRID"), TIndexOptions(ixPrimary | ixUnique), QStringLiteral("ADRID")));
    EXPECT_EQ(info.IndexCount(), 2);
    // Added second but found first, so positions do not follow the order of adding. An index
    // number noted earlier may point to another entry after AddIndex.
    EXPECT_EQ(info.GetIndexInfo(0)->IndexName(), QStringLiteral("iADRID"));
    EXPECT_EQ(info.GetIndexInfo(1)->IndexName(), QStringLiteral("iZweit"));
    EXPECT_TRUE(info.IndexByName(QStringLiteral("IADRID"))->Options().testFlag(ixPrimary));
    EXPECT_EQ(info.QualifiedTableName(), QStringLiteral("\"dbo\".\"tblAdressen\""));
    EXPECT_TRUE(info.FieldByName(QStringLiteral("ADRDeleted"))->IsSystemField());

    const std::unique_ptr<TmvTableInfo> copy = info.Clone();
    // Changes the original after copying: the clone keeps its 3 fields, and the different field
    // pointers confirm that nothing is shared.
    info.AddField(QStringLiteral("ADRNeu"), ftInteger, false, QString(), 0);
    EXPECT_EQ(copy->FieldCount(), 3);
    EXPECT_EQ(copy->TableName(), info.TableName());
    EXPECT_EQ(copy->Prefix(), QStringLiteral("ADR"));
    EXPECT_NE(copy->FindField(QStringLiteral("ADRName")), info.FindField(QStringLiteral("ADRName")));
    // Clones are Unicode also by type.
    EXPECT_FALSE(info.FieldByName(QStringLiteral("ADRName"))->IsUnicode());
    EXPECT_TRUE(copy->FieldByName(QStringLiteral("ADRName"))->IsUnicode());
    EXPECT_EQ(copy->FieldByName(QStringLiteral("ADRName"))->ADefault(), QStringLiteral("''"));
    EXPECT_EQ(copy->FieldByName(QStringLiteral("ADRName"))->Size(), 80);
    EXPECT_TRUE(copy->FieldByName(QStringLiteral("ADRID"))->IsSystemField());
    EXPECT_EQ(copy->GetIndexInfo(1)->Fields(), QStringLiteral("ADRName"));

    TmvFieldInfo field(QStringLiteral("ABCID"), false, QString(), 0, ftInteger);
    field.EvalSystemFieldState(QStringLiteral("ABC"));
    EXPECT_TRUE(field.IsSystemField());
    // Assign copies the field data but not the system mark, which would have to be evaluated again
    // with EvalSystemFieldState. Clone takes the prefix and evaluates it anew, so ABCText comes
    // out unmarked.
    field.Assign(TmvFieldInfo(QStringLiteral("ABCText"), true, QStringLiteral("x"), 5, ftString));
    EXPECT_EQ(field.FieldName(), QStringLiteral("ABCText"));
    EXPECT_TRUE(field.IsSystemField()); // Assign leaves the mark
    EXPECT_FALSE(field.Clone(QStringLiteral("ABC"))->IsSystemField());
}

TEST_F(DBUtilsTest, QualifiedTableName_Cases)
{
    // Splits at the first dot and quotes both halves, so the rest of a.b.c stays together as one
    // name. A name without a dot is returned without quotes.
    EXPECT_EQ(QualifiedTableName(QStringLiteral("dbo.tblX")), QStringLiteral("\"dbo\".\"tblX\""));
    EXPECT_EQ(QualifiedTableName(QStringLiteral("a.b.c")), QStringLiteral("\"a\".\"b.c\""));
    EXPECT_EQ(QualifiedTableName(QStringLiteral("tblX")), QStringLiteral("tblX"));
}

// ---- Catalog readers of the server dialects ---------------------------------------------------------------

TEST_F(DBUtilsTest, PreloadTableInfos_ServerCatalogs)
{
    SqliteTestConnection conn(dir.filePath(QStringLiteral("catalog.3db")));
    // One expected field. The size is that reported after conversion, which need not be the length
    // the catalog delivers.
    struct Expect {
        const char *table;
        const char *field;
        TFieldType type;
        int size;
        const char *defaultValue;
        bool unicode;
    };
    struct Case {
        TServerQueryMode mode;
        // Fragments are checked instead of the full statement, so its layout may change. What must
        // stay are the catalog tables, the filters for user tables and the column aliases by which
        // the rows are read.
        QStringList sqlParts; // the catalog statement must hold these
        const char *rows;     // the rows the server would answer
        std::vector<Expect> expect;
    };
    // In the MSSQL rows nvarchar has a length of 120 bytes and is reported as 60 characters, while
    // the 16 of ntext is kept. The parentheses around defaults are removed. For FireBird the
    // subtype decides as well: type 8 is an integer with subtype 0 and a float with 2, and type
    // 261 is a blob with 0 and a memo with 1. "DEFAULT 0" is reduced to 0.
    const Case cases[] = {
        {qsmMSSQL,
         {QStringLiteral("sysObjects"), QStringLiteral("sysColumns"), QStringLiteral("sysTypes"),
          QStringLiteral("sysComments"), QStringLiteral("'U'"), QStringLiteral("AS TableName"),
          QStringLiteral("AS FieldDefault")},
         "SELECT 'tblA' AS TableName, 'ADRID' AS FieldName, 4 AS FieldLength, 'int' AS FieldType, "
         "'((0))' AS FieldDefault UNION ALL "
         "SELECT 'tblA', 'ADRName', 120, 'nvarchar', NULL UNION ALL "
         "SELECT 'tblA', 'ADRMemo', 16, 'ntext', NULL UNION ALL "
         "SELECT 'tblA', 'ADRAm', 8, 'datetime', '(''30.12.1899'')' UNION ALL "
         "SELECT 'tblB', 'BBBGeld', 8, 'money', NULL UNION ALL "
         "SELECT 'tblB', 'BBBXml', 10, 'xml', NULL",
         {{"tblA", "ADRID", ftInteger, 4, "0", false},
          {"tblA", "ADRName", ftWideString, 60, "", true},
          {"tblA", "ADRMemo", ftWideMemo, 16, "", true},
          {"tblA", "ADRAm", ftDateTime, 8, "'30.12.1899'", false},
          {"tblB", "BBBGeld", ftCurrency, 8, "", false},
          {"tblB", "BBBXml", ftString, 10, "", false}}},
        {qsmSYBASE,
         {QStringLiteral("tname As TableName"), QStringLiteral("uid = 1"), QStringLiteral("default_value")},
         "SELECT 'tblA' AS TableName, 'ADRID' AS FieldName, 'integer' AS FieldType, 4 AS FieldLength, "
         "NULL AS FieldDefault UNION ALL "
         "SELECT 'tblA', 'ADRBild', 'long binary', 0, NULL UNION ALL "
         "SELECT 'tblA', 'ADRBetrag', 'numeric', 9, '0' UNION ALL "
         "SELECT 'tblA', 'ADRText', 'long varchar', 0, NULL UNION ALL "
         "SELECT 'tblA', 'ADRTag', 'date', 4, NULL",
         {{"tblA", "ADRID", ftInteger, 4, "", false},
          {"tblA", "ADRBild", ftBlob, 0, "", false},
          {"tblA", "ADRBetrag", ftCurrency, 9, "0", false},
          {"tblA", "ADRText", ftMemo, 0, "", false},
          {"tblA", "ADRTag", ftDate, 4, "", false}}},
        {qsmInformix,
         {QStringLiteral("systables"), QStringLiteral("syscolumns"), QStringLiteral("tabtype = 'T'"),
          QStringLiteral("tabid >= 100")},
         "SELECT 'tbla' AS TableName, 'adrid' AS FieldName, 258 AS FieldType, 4 AS FieldLength UNION ALL "
         "SELECT 'tbla', 'adrname', 13, 80 UNION ALL "
         "SELECT 'tbla', 'adram', 266, 8 UNION ALL "
         "SELECT 'tbla', 'adrbetrag', 8, 8 UNION ALL "
         "SELECT 'tbla', 'adrtext', 40, 2048",
         {{"tbla", "adrid", ftInteger, 4, "", false},
          {"tbla", "adrname", ftString, 80, "", false},
          {"tbla", "adram", ftDateTime, 8, "", false},
          {"tbla", "adrbetrag", ftCurrency, 8, "", false},
          {"tbla", "adrtext", ftMemo, 2048, "", false}}},
        {qsmFireBird,
         {QStringLiteral("rdb$relation_fields"), QStringLiteral("rdb$fields"),
          QStringLiteral("rdb$relations"), QStringLiteral("rdb$view_blr IS NULL"),
          QStringLiteral("rdb$system_flag")},
         "SELECT 'TBLA' AS TableName, 'ADRID' AS FieldName, 8 AS FieldType, 0 AS FieldSubType, 4 AS "
         "FieldLength, "
         "'DEFAULT 0' AS FieldDefault UNION ALL "
         "SELECT 'TBLA', 'ADRBETRAG', 8, 2, 4, NULL UNION ALL "
         "SELECT 'TBLA', 'ADRGROSS', 16, 0, 8, NULL UNION ALL "
         "SELECT 'TBLA', 'ADRAM', 35, 0, 8, NULL UNION ALL "
         "SELECT 'TBLA', 'ADRBILD', 261, 0, 8, NULL UNION ALL "
         "SELECT 'TBLA', 'ADRTEXT', 261, 1, 8, NULL UNION ALL "
         "SELECT 'TBLA', 'ADRNAME', 37, 0, 60, NULL",
         {{"TBLA", "ADRID", ftInteger, 4, "0", false},
          {"TBLA", "ADRTEXT", ftMemo, 8, "", false},
          {"TBLA", "ADRBETRAG", ftFloat, 4, "", false},
          {"TBLA", "ADRGROSS", ftLargeint, 8, "", false},
          {"TBLA", "ADRAM", ftDateTime, 8, "", false},
          {"TBLA", "ADRBILD", ftBlob, 8, "", false},
          {"TBLA", "ADRNAME", ftString, 60, "", false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.mode));
        conn.mode = c.mode;
        conn.canned = QString::fromUtf8(c.rows);
        // Cleared so that the single statement counted below belongs to this dialect. The table
        // information of the previous case is still in the list, and the preload has to replace
        // it, since tblA occurs again with other fields.
        conn.statements.clear();
        PreloadTableInfos(&conn);
        // One statement reads the fields of all tables at once. The check is fatal because the
        // loop below takes the first element.
        ASSERT_EQ(conn.statements.size(), 1);
        for (const QString &part : c.sqlParts)
            EXPECT_TRUE(conn.statements[0].contains(part, Qt::CaseInsensitive)) << part.toStdString();
        for (const Expect &e : c.expect) {
            SCOPED_TRACE(e.field);
            const TmvTableInfo *info = TryGetTableInfo(&conn, QString::fromUtf8(e.table));
            ASSERT_NE(info, nullptr);
            const TmvFieldInfo *field = info->FieldByName(QString::fromUtf8(e.field));
            EXPECT_EQ(field->DataType(), e.type);
            EXPECT_EQ(field->Size(), e.size);
            EXPECT_EQ(field->ADefault(), QString::fromUtf8(e.defaultValue));
            EXPECT_EQ(field->IsUnicode(), e.unicode);
        }
    }
    // Tables and prefixes of the MSSQL answer.
    conn.mode = qsmMSSQL;
    // Relies on MSSQL being the first case; a case put in front of it would feed rows of another
    // dialect here.
    conn.canned = QString::fromUtf8(cases[0].rows);
    PreloadTableInfos(&conn);
    EXPECT_EQ(conn.tableInfos.tableNames(), QStringList({QStringLiteral("tblA"), QStringLiteral("tblB")}));
    EXPECT_EQ(TryGetTableInfo(&conn, QStringLiteral("tblB"))->Prefix(), QStringLiteral("BBB"));
    EXPECT_TRUE(TryGetTableInfo(&conn, QStringLiteral("tblA"))
                    ->FieldByName(QStringLiteral("ADRID"))
                    ->IsSystemField());
}

TEST_F(DBUtilsTest, CatalogReaders_UnsupportedDialects)
{
    SqliteTestConnection conn(dir.filePath(QStringLiteral("catalog.3db")));
    conn.tableInfos.insert(QStringLiteral("tblAlt"), std::make_unique<TmvTableInfo>());
    conn.mode = qsmPERVASIVE;
    PreloadTableInfos(&conn);
    // For this dialect the preload empties the list and asks nothing. No error is raised, and
    // table information then has to come from reading single tables.
    EXPECT_EQ(conn.tableInfos.count(), 0);
    StringList list;
    GetSoftDeleteFields(&conn, list);
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(conn.statements.isEmpty());

    // For these dialects a preload raises instead of leaving an empty list, so a caller cannot
    // mistake an unread catalog for a database without tables.
    for (const TServerQueryMode mode : {qsmStandard, qsmMSAccess, qsmFoxPro, qsmCenturaSQLBase, qsmMySQL}) {
        conn.mode = mode;
        EXPECT_EQ(raisedMessage<EAssertionFailed>([&] { PreloadTableInfos(&conn); }),
                  QStringLiteral("not implemented."))
            << int(mode);
        EXPECT_THROW(GetSoftDeleteFields(&conn, list), EAssertionFailed);
    }
}

TEST_F(DBUtilsTest, GetSoftDeleteFields_SQLiteAndCatalog)
{
    auto conn = programDatabase();
    // Two near misses are included: BEIDeletedAm has more text behind the name, and XDeleted has a
    // prefix of one character instead of three. Neither may appear in the list.
    conn->run(QStringLiteral("CREATE TABLE tblBeide (BEIID INT, BEIDeleted VARCHAR(1), BEIVisibleState INT, "
                             "BEIDeletedAm DATETIME, XDeleted INT)"));
    StringList list;
    GetSoftDeleteFields(conn.get(), list);
    // Each entry has the form table=field. A table with both deletion columns appears twice, once
    // for each, and sysConfig does not appear at all.
    EXPECT_EQ(list.toQStringList(),
              QStringList({QStringLiteral("tblBeide=BEIDeleted"), QStringLiteral("tblBeide=BEIVisibleState"),
                           QStringLiteral("tblDokumente=DOCVisibleState"),
                           QStringLiteral("tblPatienten=PATVisibleState")}));

    // The same connection now answers as a server would, with prepared rows. The SQLite tables no
    // longer play a part.
    conn->mode = qsmMSSQL;
    conn->canned = QStringLiteral("SELECT 'tblA' AS TableName, 'ADRDeleted' AS FieldName");
    conn->statements.clear();
    StringList server;
    GetSoftDeleteFields(conn.get(), server);
    EXPECT_EQ(server.toQStringList(), QStringList({QStringLiteral("tblA=ADRDeleted")}));
    ASSERT_EQ(conn->statements.size(), 1);
    // Each underscore in LIKE stands for exactly one character, so three of them demand the prefix
    // of three characters. The filtering is left to the server here, which is why the statement is
    // checked and not just the rows.
    for (const char *part :
         {"sysObjects.type = 'U'", "LIKE '___Deleted'", "LIKE '___VisibleState'", "ORDER BY"})
        EXPECT_TRUE(conn->statements[0].contains(QLatin1String(part))) << part;
}

// Uses neither the globals nor a database, so it does without the fixture.
TEST(TmvTableInfoList, NamesIgnoreCaseAndEntriesAreReplaced)
{
    TmvTableInfoList list;
    // The list takes over the object and hands back a plain pointer for use while the entry
    // exists.
    TmvTableInfo *first =
        list.insert(QStringLiteral("tblA"), std::make_unique<TmvTableInfo>(nullptr, QStringLiteral("tblA")));
    EXPECT_EQ(list.find(QStringLiteral("TBLA")), first);
    // The name differs only in case, so this replaces the entry and destroys the first object.
    // From here on only the second pointer may be used.
    TmvTableInfo *second =
        list.insert(QStringLiteral("TBLA"), std::make_unique<TmvTableInfo>(nullptr, QStringLiteral("x")));
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.find(QStringLiteral("tbla")), second);
    list.remove(QStringLiteral("tblA"));
    EXPECT_EQ(list.find(QStringLiteral("tblA")), nullptr);
    // Removing a name that is no longer there does nothing, so callers need not check first.
    list.remove(QStringLiteral("tblA"));
    EXPECT_EQ(list.count(), 0);
}

} // namespace
