// Writing rows through the insert/update helper on SQLite files: record numbering, audit columns, soft
// delete, updates of given fields, the retry after a key clash, and values and keys that must not change
// what a statement does.
#include "data/mvuDBUtils.h"

#include "base/mvhAppConsts.h"
#include "data/mvcDBConnection.h"
#include "data/mvuRepSystem.h"
#include "data/mvuRepUtils.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/rtl/Clock.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mv {
namespace {

// The ten columns every tbl table of the program starts with, as the structure update creates them.
QString commonColumns(const QString &APrefix)
{
    // The text has no closing bracket, so a caller can append its own columns and then close the
    // list. One arg call fills each %1 with the same prefix: "PAT" gives PATID, PATAnlageAm and so
    // on.
    return QStringLiteral("%1ID INT NOT NULL PRIMARY KEY, %1AnlageAm DATETIME DEFAULT '30.12.1899', "
                          "%1AnlageVon INT DEFAULT 0, %1AenderungAm DATETIME DEFAULT '30.12.1899', "
                          "%1AenderungVon INT DEFAULT 0, %1Owner INT DEFAULT 0, %1Read INT DEFAULT 0, "
                          "%1Update INT DEFAULT 0, %1Delete INT DEFAULT 0, %1VisibleState INT DEFAULT 0")
        .arg(APrefix);
}

// Two instants that differ in date and time, so a stored date tells which of two writes set it.
const QDateTime kCreated(QDate(2024, 3, 15), QTime(10, 20, 30));
const QDateTime kChanged(QDate(2024, 4, 2), QTime(8, 5, 0));

// Each test runs on its own fixture object, with a new SQLite file in a new temporary directory.
// Counters therefore start from nothing in each test, which is why the tests can expect fixed IDs
// such as 10000001.
class InsertUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works on a path that
        // does not exist.
        ASSERT_TRUE(dir.isValid());
        connection.SetName(QStringLiteral("dbInsertUpdate"));
        connection.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("test.s3db")), QString());
        // The tables differ on purpose in what the helper finds in them: the full set of audit
        // columns, one soft-delete mark, both marks or none, a binary column, and a second unique
        // index. A change to one of them can take away the case that a test further down depends
        // on.
        const QString statements[] = {
            QStringLiteral(
                "CREATE TABLE sysTableIDs(TIDTableName VARCHAR(64) COLLATE NOCASE NULL, TIDCount INT NULL)"),
            QStringLiteral("CREATE UNIQUE INDEX iTIDTableName ON sysTableIDs(TIDTableName)"),
            QStringLiteral("CREATE TABLE tblPatienten(") + commonColumns(QStringLiteral("PAT")) +
                QStringLiteral(
                    ", ADRIDArzt INT NULL, PATSuchname VARCHAR(60) COLLATE NOCASE NULL, "
                    "PATVorname VARCHAR(30) COLLATE NOCASE NULL, PATNachname VARCHAR(30) COLLATE "
                    "NOCASE NULL, PATSVNR VARCHAR(12) COLLATE NOCASE NULL, PATGeschlecht INT NULL, "
                    "PATGeburtstag DATETIME DEFAULT '30.12.1899', PATLfdPersNr FLOAT NULL)"),
            QStringLiteral("CREATE UNIQUE INDEX iPATID ON tblPatienten(PATID)"),
            QStringLiteral("CREATE TABLE tblTherapeuten(") + commonColumns(QStringLiteral("TPT")) +
                QStringLiteral(", TPTZusatzText1 VARCHAR(100) COLLATE NOCASE NULL)"),
            QStringLiteral("CREATE UNIQUE INDEX iTPTID ON tblTherapeuten(TPTID)"),
            // A unique index on a column other than the key: a clash there is no reason for a new ID.
            QStringLiteral("CREATE UNIQUE INDEX iTPTName ON tblTherapeuten(TPTZusatzText1)"),
            QStringLiteral("CREATE TABLE tblDokumente(") + commonColumns(QStringLiteral("DOC")) +
                QStringLiteral(", DOCThema VARCHAR(100) COLLATE NOCASE NULL, DOCDokumentPDF IMAGE NULL)"),
            // Both soft-delete marks.
            QStringLiteral("CREATE TABLE tblKontakte(") + commonColumns(QStringLiteral("KON")) +
                QStringLiteral(", KONDeleted VARCHAR(1) NULL, KONName VARCHAR(40) NULL)"),
            // Only the Deleted mark.
            QStringLiteral(
                "CREATE TABLE tblNotizen(NOTID INT NOT NULL PRIMARY KEY, NOTAenderungAm DATETIME NULL, "
                "NOTDeleted VARCHAR(1) NULL, NOTText VARCHAR(40) NULL)"),
            // No mark at all.
            QStringLiteral("CREATE TABLE tblOrte(ORTID INT NOT NULL PRIMARY KEY, ORTName VARCHAR(40) NULL)"),
        };
        for (const QString &sql : statements)
            exec(sql);
        // Reconnecting reads the delete-flag kinds of the new tables.
        connection.SetConnected(false);
        connection.SetConnected(true);
    }
    // The number cache is reached through a global function and not through the fixture. Numbers
    // left in it could be handed out in a later test, whose new database has a counter that knows
    // nothing of them.
    void TearDown() override
    {
        if (NextNumberCache())
            NextNumberCache()->ResetCache();
    }

    // Runs plain SQL past the insert/update helper. Tests use it to plant rows without drawing an
    // ID, so the counter in sysTableIDs stays behind the rows, or to write marks the helper would
    // set differently.
    int exec(const QString &sql)
    {
        return connection.PSExecuteStatement(sql, nullptr, nullptr, false, false);
    }
    Variant value(const QString &sql)
    {
        return connection.PSQueryValue(sql, Variant::null(), nullptr, false);
    }
    int64_t number(const QString &sql) { return value(sql).toInt64(); }
    QString text(const QString &sql) { return VarToStr(value(sql)); }
    // Reads the column as a date through the data set instead of as a Variant. The query has to
    // give a row, because field 0 is read without a test for an empty result, and the shared
    // pointer keeps the data set alive until then.
    TDateTime date(const QString &sql)
    {
        const std::shared_ptr<db::DataSet> row = connection.PSOpenQuery(sql, nullptr, false, false);
        return row->field(0)->asDateTime();
    }
    // Gives the stored counter, not an ID: after the first insert it is 1 while the row has the ID
    // 10000001.
    int64_t tableCount(const QString &table)
    {
        return number(
            QStringLiteral("SELECT TIDCount FROM sysTableIDs WHERE TIDTableName = '%1'").arg(table));
    }
    // Returns the new ID, or 0 when the insert used up its runs without writing a row, as the test
    // with three key clashes shows.
    int64_t insertPatient(const QString &lastName, const QString &firstName = QStringLiteral("Anna"))
    {
        return InsertRecord(&connection, QStringLiteral("tblPatienten"),
                            {QStringLiteral("PATNachname"), QStringLiteral("PATVorname")},
                            {Variant(lastName), Variant(firstName)});
    }

    // Declared before the connection, so it is destroyed after it: the database file is let go
    // before its directory is removed. Swapping the two members would turn that round.
    QTemporaryDir dir;
    TmvDBConnection connection;
};

// ---- Record numbering -------------------------------------------------------------------------------------

TEST_F(InsertUpdateTest, FirstRecordOfANewDatabaseGetsTenMillionAndOne)
{
    // sysTableIDs is still empty here, so this insert also has to create the counter row for its
    // table. The ID is the base of 10000000 plus the new count of 1.
    const int64_t id =
        InsertRecord(&connection, QStringLiteral("tblTherapeuten"), {QStringLiteral("TPTZusatzText1")},
                     {Variant(QStringLiteral("Mag. Huber"))});
    EXPECT_EQ(id, 10000001);
    EXPECT_EQ(text(QStringLiteral("SELECT TIDTableName FROM sysTableIDs")), QStringLiteral("tblTherapeuten"));
    EXPECT_EQ(tableCount(QStringLiteral("tblTherapeuten")), 1);
    EXPECT_EQ(number(QStringLiteral("SELECT TPTID FROM tblTherapeuten")), 10000001);

    // Each table counts on its own.
    EXPECT_EQ(insertPatient(QStringLiteral("Berg")), 10000001);
    // The counter goes from 1 to 2 and the ID with it, while the row for tblTherapeuten written
    // above has no part in it.
    EXPECT_EQ(insertPatient(QStringLiteral("Gruber")), 10000002);
    EXPECT_EQ(tableCount(QStringLiteral("tblPatienten")), 2);
}

TEST_F(InsertUpdateTest, ReserveIDsHandsOutBlocksInTheSystemsRange)
{
    // The rows build on each other, so their order matters. The first ID is the system times
    // 10000000 plus the old count plus 1, where 0 and -1 give the same range as system 1. For
    // system 2 with a block of 5, the old count is 12: the first ID is 20000013 and the counter
    // moves to 17.
    const struct {
        const char *table;
        int system;
        int count;
        int64_t first;
        // The counter after the reservation. It belongs to the table and is shared by the systems,
        // so the numbers run on when the system changes.
        int64_t stored;
    } cases[] = {
        {"tblPatienten", 0, 10, 10000001, 10},
        {"tblPatienten", 1, 1, 10000011, 11},
        {" tblPatienten ", -1, 0, 10000012, 12}, // name trimmed, count below 1 counts as 1
        {"tblPatienten", 2, 5, 20000013, 17},
        // 64 bits: system 300 lies beyond what a 32-bit ID can hold.
        {"tblPatienten", 300, 1, int64_t(3000000018), 18},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ReserveIDs(&connection, QString::fromUtf8(c.table), c.system, c.count), c.first) << c.table;
        EXPECT_EQ(tableCount(QStringLiteral("tblPatienten")), c.stored);
    }
    // A single counter row shows that the name with blanks around it reached the same row as the
    // trimmed one. The stored count is now 18, so the insert below gets 19.
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM sysTableIDs")), 1);
    // The next insert continues after the reserved block.
    EXPECT_EQ(insertPatient(QStringLiteral("Berg")), 10000019);
}

TEST_F(InsertUpdateTest, NumberCacheHandsOutABlockBeforeAskingTheDatabaseAgain)
{
    // The cache is the one shared by the program, not a local one; TearDown empties it again.
    TmvNextNumberCache &cache = *NextNumberCache();
    const QString table = QStringLiteral("sysREChangeBlocks");
    // The first call raises the stored counter by the block size of 10, and the next nine are
    // answered from memory. That is why the counter reads 10 from the first round to the last.
    for (int64_t expected = 10000001; expected <= 10000010; ++expected) {
        EXPECT_EQ(cache.GetNextNumber(&connection, QStringLiteral("s1"), 10, 0, table), expected);
        EXPECT_EQ(tableCount(table), 10) << "one reservation for the whole block";
    }
    // Another session reserves its own block.
    EXPECT_EQ(cache.GetNextNumber(&connection, QStringLiteral("s2"), 10, 0, table), 10000011);
    EXPECT_EQ(tableCount(table), 20);
    // The first block is used up: the eleventh number starts a new one.
    EXPECT_EQ(cache.GetNextNumber(&connection, QStringLiteral("s1"), 10, 0, table), 10000021);
    EXPECT_EQ(tableCount(table), 30);
    cache.ResetCache();
    // The reset drops what was left of both blocks, 10000022 to 10000030 for s1 and 10000012 to
    // 10000020 for s2. Those numbers are not handed out again: the database counter stands at 30,
    // so the next block starts at 31.
    EXPECT_EQ(cache.GetNextNumber(&connection, QStringLiteral("s1"), 10, 0, table), 10000031);
}

TEST_F(InsertUpdateTest, IDsFromAKeyGeneratorKeepAll64Bits)
{
    TmvInsertUpdateHelper helper(&connection, false, QStringLiteral("tblPatienten"));
    helper.SetUpdateKind(ukInsert);
    int calls = 0;
    // Stands in for the numbering through sysTableIDs. It is asked for one ID, with -1 as the
    // system because the caller named none.
    helper.SetKeyGen([&](ImvDBConnection *, const QString &table, int count, int system) -> int64_t {
        EXPECT_EQ(table, QStringLiteral("tblPatienten"));
        EXPECT_EQ(count, 1);
        EXPECT_EQ(system, -1);
        ++calls;
        // Above 2147483647, the largest signed 32-bit value, so a narrowing to int anywhere on the
        // way to the table and back would change the number.
        return int64_t(3000000001);
    });
    // The 0 asks the helper to draw an ID; a value other than 0 is taken as it is, as the test
    // with ID 5 for tblOrte shows. The ID is drawn in this call and not when the statement runs.
    EXPECT_EQ(helper.AddCreationFieldsEx(QString(), 0), int64_t(3000000001));
    helper.AddField(QStringLiteral("PATNachname"), Variant(QStringLiteral("Berg")));
    ASSERT_TRUE(helper.Execute());
    // One call in total: Execute writes the ID drawn earlier and does not ask for a second one
    // while there is no key clash.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(helper.ID(), int64_t(3000000001));
    EXPECT_EQ(number(QStringLiteral("SELECT PATID FROM tblPatienten")), int64_t(3000000001));
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM sysTableIDs")), 0)
        << "the generator replaces sysTableIDs";
    // A key value beyond 32 bits addresses that row.
    EXPECT_TRUE(DeleteRecord(&connection, QStringLiteral("tblPatienten"), QStringLiteral("PATID"), true,
                             int64_t(3000000001)));
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM tblPatienten")), 0);
}

// ---- Audit columns ----------------------------------------------------------------------------------------

TEST_F(InsertUpdateTest, AuditColumnsHoldTheClockAndUserZero)
{
    // Holds the program's clock at a known time, so the stored dates can be compared with a
    // constant instead of a range.
    ScopedClock clock(kCreated);
    const int64_t id = insertPatient(QStringLiteral("Berg"));
    ASSERT_EQ(id, 10000001);
    const TDateTime created = fromQDateTime(kCreated);
    // The date may pass through text and back into a floating-point day count, so the comparison
    // allows for rounding in the last few bits.
    EXPECT_DOUBLE_EQ(date(QStringLiteral("SELECT PATAnlageAm FROM tblPatienten")), created);
    EXPECT_DOUBLE_EQ(date(QStringLiteral("SELECT PATAenderungAm FROM tblPatienten")), created);
    EXPECT_EQ(value(QStringLiteral("SELECT PATAnlageVon FROM tblPatienten")).toInt64(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT PATAenderungVon FROM tblPatienten")).toInt64(), 0);
    EXPECT_EQ(value(QStringLiteral("SELECT PATVisibleState FROM tblPatienten")).toInt64(), 0);

    // An update with the change columns moves only the change date.
    clock.set(kChanged);
    // The clock has moved on since the insert, so the two date columns must now differ: the
    // creation date stays at kCreated and the change date goes to kChanged.
    ASSERT_TRUE(UpdateRecord(&connection, QStringLiteral("tblPatienten"), QStringLiteral("PATID"),
                             IntToStr(id), mviuhAddChangedFields, rmAuto, {QStringLiteral("PATVorname")},
                             {Variant(QStringLiteral("Eva"))}));
    EXPECT_DOUBLE_EQ(date(QStringLiteral("SELECT PATAnlageAm FROM tblPatienten")), created);
    EXPECT_DOUBLE_EQ(date(QStringLiteral("SELECT PATAenderungAm FROM tblPatienten")),
                     fromQDateTime(kChanged));

    // Without the mode the change columns stay as they are.
    clock.set(QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
    // The clock stands at a third time here. A change date written by this update would read 2025
    // and could not be mistaken for the one from the update before.
    ASSERT_TRUE(UpdateRecord(&connection, QStringLiteral("tblPatienten"), QStringLiteral("PATID"),
                             IntToStr(id), {}, rmAuto, {QStringLiteral("PATVorname")},
                             {Variant(QStringLiteral("Ida"))}));
    EXPECT_DOUBLE_EQ(date(QStringLiteral("SELECT PATAenderungAm FROM tblPatienten")),
                     fromQDateTime(kChanged));
    EXPECT_EQ(text(QStringLiteral("SELECT PATVorname FROM tblPatienten")), QStringLiteral("Ida"));
}

TEST_F(InsertUpdateTest, TablesWithoutAuditColumnsGetNone)
{
    // tblOrte has nothing but ORTID and ORTName, and the creation fields are asked for all the
    // same. The helper has to look at the columns of the table and leave out those it lacks, or
    // the insert would fail on an unknown column.
    TmvInsertUpdateHelper helper(&connection, false, QStringLiteral("tblOrte"));
    helper.SetUpdateKind(ukInsert);
    helper.AddCreationFieldsEx(QString(), 5);
    helper.AddField(QStringLiteral("ORTName"), Variant(QStringLiteral("Graz")));
    // Comparing the whole statement shows what is left out as well as what is there: no audit
    // columns and no delete mark.
    EXPECT_EQ(helper.SQLInsert(), QStringLiteral("INSERT INTO tblOrte (ORTID, ORTName) VALUES(5, 'Graz')"));
    EXPECT_TRUE(helper.Execute());
    EXPECT_EQ(text(QStringLiteral("SELECT ORTName FROM tblOrte WHERE ORTID = 5")), QStringLiteral("Graz"));
}

// ---- Soft delete ------------------------------------------------------------------------------------------

TEST_F(InsertUpdateTest, NewRowsGetTheLiveMarksOfTheirTable)
{
    ASSERT_NE(InsertRecord(&connection, QStringLiteral("tblKontakte"), {QStringLiteral("KONName")},
                           {Variant(QStringLiteral("a"))}),
              0);
    // The table gives KONDeleted no default, so the N must come from the insert itself. Without it
    // the column would be NULL, which is neither of the two marks J and N.
    EXPECT_EQ(text(QStringLiteral("SELECT KONDeleted FROM tblKontakte")), QStringLiteral("N"));
    EXPECT_EQ(number(QStringLiteral("SELECT KONVisibleState FROM tblKontakte")), 0);

    ASSERT_NE(InsertRecord(&connection, QStringLiteral("tblNotizen"), {QStringLiteral("NOTText")},
                           {Variant(QStringLiteral("b"))}),
              0);
    // This table has a Deleted column and no VisibleState, so the helper has to choose the marks
    // by the table and may not write both as a fixed pair.
    EXPECT_EQ(text(QStringLiteral("SELECT NOTDeleted FROM tblNotizen")), QStringLiteral("N"));

    // A mark the caller gives is kept.
    const int64_t id = InsertRecord(&connection, QStringLiteral("tblKontakte"),
                                    {QStringLiteral("KONName"), QStringLiteral("KONVisibleState")},
                                    {Variant(QStringLiteral("c")), Variant(1)});
    EXPECT_EQ(number(QStringLiteral("SELECT KONVisibleState FROM tblKontakte WHERE KONID = %1").arg(id)), 1);
}

TEST_F(InsertUpdateTest, SoftDeleteMarksTheRowAndKeepsIt)
{
    // One table for each kind of soft delete: VisibleState alone, Deleted alone, and both
    // together.
    const struct {
        const char *table;
        const char *prefix;
        const char *name;
        const char *marks; // what the row shows afterwards
    } cases[] = {
        {"tblPatienten", "PAT", "PATNachname", "SELECT PATVisibleState FROM tblPatienten"},
        {"tblNotizen", "NOT", "NOTText", "SELECT NOTDeleted FROM tblNotizen"},
        {"tblKontakte", "KON", "KONName", "SELECT KONDeleted || '/' || KONVisibleState FROM tblKontakte"},
    };
    // Goes by position with the cases above: patients show 1, notes J, and contacts both marks
    // joined as J/1. A case added there needs its entry here at the same place.
    const QString expectedMarks[] = {QStringLiteral("1"), QStringLiteral("J"), QStringLiteral("J/1")};
    ScopedClock clock(kCreated);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        const QString table = QString::fromUtf8(c.table);
        const QString prefix = QString::fromUtf8(c.prefix);
        // The round before left the clock at kChanged. Without setting it back, the insert would
        // already carry the date the delete is expected to write.
        clock.set(kCreated);
        const int64_t id =
            InsertRecord(&connection, table, {QString::fromUtf8(c.name)}, {Variant(QStringLiteral("x"))});
        ASSERT_NE(id, 0) << c.table;
        clock.set(kChanged);
        // The false asks for marking instead of removing. The marking runs as an update, which is
        // why the change date is expected to move with it.
        EXPECT_TRUE(DeleteRecord(&connection, table, prefix + QStringLiteral("ID"), false, id)) << c.table;
        // This query goes without the delete condition, so it still counts the marked row. The
        // last check of the loop asks with the condition and has to get 0.
        EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM ") + table), 1) << c.table;
        EXPECT_EQ(text(QString::fromUtf8(c.marks)), expectedMarks[i]) << c.table;
        EXPECT_DOUBLE_EQ(date(QStringLiteral("SELECT %1AenderungAm FROM %2").arg(prefix, table)),
                         fromQDateTime(kChanged))
            << c.table;
        // Reading with the table's delete condition no longer finds the row.
        EXPECT_EQ(
            connection
                .PSQueryValueEx(QStringLiteral("SELECT Count(*) FROM ") + table, {}, Variant(-1), true, false)
                .toInt(),
            0)
            << c.table;
    }
}

TEST_F(InsertUpdateTest, VisibleStateWinsOverDeletedWhenATableHasBoth)
{
    // Reading goes by VisibleState: a row marked only in its Deleted column still counts as live.
    exec(QStringLiteral("INSERT INTO tblKontakte (KONID, KONVisibleState, KONDeleted) VALUES (1, 0, 'J')"));
    // The row has J in KONDeleted and 0 in KONVisibleState. A condition on the Deleted column
    // would give 0 here; the expected 1 shows that VisibleState decides.
    EXPECT_EQ(
        connection
            .PSQueryValueEx(QStringLiteral("SELECT Count(*) FROM tblKontakte"), {}, Variant(-1), true, false)
            .toInt(),
        1);
    // So the helper's soft delete sets VisibleState as well as Deleted.
    exec(QStringLiteral("INSERT INTO tblKontakte (KONID, KONVisibleState, KONDeleted) VALUES (2, 0, 'N')"));
    // The factory returns a prepared helper and runs nothing yet, so the statement can be read
    // before Execute. The key value comes before the key field in the parameters, and as both are
    // strings, swapping them would still compile.
    auto helper =
        TmvInsertUpdateHelper::CreateAndDelete(&connection, mviuhAddChangedFields, false, QStringLiteral("2"),
                                               QStringLiteral("KONID"), QStringLiteral("tblKontakte"));
    const QString sql = helper->SQL();
    EXPECT_TRUE(sql.contains(QStringLiteral("KONDeleted='J'"))) << sql.toStdString();
    EXPECT_TRUE(sql.contains(QStringLiteral("KONVisibleState=1"))) << sql.toStdString();
    EXPECT_TRUE(helper->Execute());
    // The two marks are joined without a separator, so J1 stands for KONDeleted J and
    // KONVisibleState 1 in the same row.
    EXPECT_EQ(text(QStringLiteral("SELECT KONDeleted || KONVisibleState FROM tblKontakte WHERE KONID = 2")),
              QStringLiteral("J1"));
}

TEST_F(InsertUpdateTest, PhysicalDeleteRemovesTheRow)
{
    const int64_t id = insertPatient(QStringLiteral("Berg"));
    insertPatient(QStringLiteral("Gruber"));
    // The true asks for a real DELETE. A second patient is in the table so that a statement
    // without a proper key would be noticed.
    EXPECT_TRUE(DeleteRecord(&connection, QStringLiteral("tblPatienten"), QStringLiteral("PATID"), true, id));
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM tblPatienten")), 1);
    EXPECT_EQ(text(QStringLiteral("SELECT PATNachname FROM tblPatienten")), QStringLiteral("Gruber"));
    // A row that is not there: three runs without a row, then failure.
    EXPECT_FALSE(
        DeleteRecord(&connection, QStringLiteral("tblPatienten"), QStringLiteral("PATID"), true, id));
}

TEST_F(InsertUpdateTest, SoftDeleteWithoutAMarkColumnRefusesAndChangesNothing)
{
    exec(QStringLiteral("INSERT INTO tblOrte VALUES (1, 'Graz')"));
    // Caught by hand and not with EXPECT_THROW because the text is checked too: it has to name the
    // table, so that the reader of the message knows where the mark column is missing.
    try {
        DeleteRecord(&connection, QStringLiteral("tblOrte"), QStringLiteral("ORTID"), false, 1);
        FAIL() << "a soft delete needs a column to mark";
    } catch (const EDBUtilsException &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("tblOrte"))) << e.message().toStdString();
    }
    // The refusal must not leave a transaction open, or later statements on this connection would
    // become part of it.
    EXPECT_FALSE(connection.PSInTransaction());
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM tblOrte")), 1);
}

// ---- Updates ----------------------------------------------------------------------------------------------

TEST_F(InsertUpdateTest, UpdateWritesOnlyTheGivenFields)
{
    // Fills text, integer, float and date columns, so that an update which wrote back or emptied
    // the other fields would show in at least one kind.
    const int64_t id = InsertRecord(&connection, QStringLiteral("tblPatienten"),
                                    {QStringLiteral("PATNachname"), QStringLiteral("PATVorname"),
                                     QStringLiteral("PATSVNR"), QStringLiteral("PATGeschlecht"),
                                     QStringLiteral("PATLfdPersNr"), QStringLiteral("PATGeburtstag")},
                                    {Variant(QStringLiteral("Berg")), Variant(QStringLiteral("Anna")),
                                     Variant(QStringLiteral("1234010180")), Variant(2), Variant(12.5),
                                     Variant::fromDate(EncodeDate(1980, 1, 1))});
    // A second row as a control: its first name must still be Karl after the update, which shows
    // that the key limited the statement to one row.
    const int64_t other = insertPatient(QStringLiteral("Gruber"), QStringLiteral("Karl"));
    ASSERT_NE(id, 0);

    // A name the table does not have is left out.
    EXPECT_TRUE(UpdateRecord(&connection, QStringLiteral("tblPatienten"), QStringLiteral("PATID"),
                             IntToStr(id), {}, rmAuto,
                             {QStringLiteral("PATVorname"), QStringLiteral("PATGibtEsNicht")},
                             {Variant(QStringLiteral("Eva")), Variant(QStringLiteral("?"))}));
    // Reads the row through a data set, so each column can be checked in its own type.
    const std::shared_ptr<db::DataSet> row = connection.PSOpenQuery(
        QStringLiteral("SELECT * FROM tblPatienten WHERE PATID = %1").arg(id), nullptr, false, false);
    EXPECT_EQ(row->fieldByName(QStringLiteral("PATVorname"))->asString(), QStringLiteral("Eva"));
    EXPECT_EQ(row->fieldByName(QStringLiteral("PATNachname"))->asString(), QStringLiteral("Berg"));
    EXPECT_EQ(row->fieldByName(QStringLiteral("PATSVNR"))->asString(), QStringLiteral("1234010180"));
    EXPECT_EQ(row->fieldByName(QStringLiteral("PATGeschlecht"))->asInteger(), 2);
    EXPECT_DOUBLE_EQ(row->fieldByName(QStringLiteral("PATLfdPersNr"))->asFloat(), 12.5);
    EXPECT_DOUBLE_EQ(row->fieldByName(QStringLiteral("PATGeburtstag"))->asDateTime(), EncodeDate(1980, 1, 1));
    EXPECT_EQ(text(QStringLiteral("SELECT PATVorname FROM tblPatienten WHERE PATID = %1").arg(other)),
              QStringLiteral("Karl"));

    // No row for the key: three runs, then failure and nothing changed.
    EXPECT_FALSE(UpdateRecord(&connection, QStringLiteral("tblPatienten"), QStringLiteral("PATID"),
                              QStringLiteral("99"), mviuhAddChangedFields, rmAuto,
                              {QStringLiteral("PATVorname")}, {Variant(QStringLiteral("X"))}));
    // The three runs that hit no row end in a rollback and a plain false, not in an exception, and
    // leave the connection outside a transaction.
    EXPECT_FALSE(connection.PSInTransaction());
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM tblPatienten WHERE PATVorname = 'X'")), 0);
}

TEST_F(InsertUpdateTest, TextAndNumbersConvertToTheColumnKind)
{
    // Values given as text become numbers and dates by the column; empty values their zero.
    const int64_t id = InsertRecord(
        &connection, QStringLiteral("tblPatienten"),
        {QStringLiteral("PATGeschlecht"), QStringLiteral("ADRIDArzt"), QStringLiteral("PATLfdPersNr"),
         QStringLiteral("PATGeburtstag"), QStringLiteral("PATNachname")},
        {Variant(QStringLiteral("2")), Variant(QStringLiteral("kein")), Variant(QStringLiteral("1.234,5")),
         Variant(QStringLiteral("5.3.2018")), Variant::null()});
    // The texts follow German notation. In "1.234,5" the point groups thousands and the comma
    // starts the decimals, giving 1234.5; "5.3.2018" has the day first, giving 5 March. "kein" is
    // no number and becomes 0 in an integer column.
    const std::shared_ptr<db::DataSet> row = connection.PSOpenQuery(
        QStringLiteral("SELECT * FROM tblPatienten WHERE PATID = %1").arg(id), nullptr, false, false);
    EXPECT_EQ(row->fieldByName(QStringLiteral("PATGeschlecht"))->asInteger(), 2);
    EXPECT_EQ(row->fieldByName(QStringLiteral("ADRIDArzt"))->asInteger(), 0);
    EXPECT_DOUBLE_EQ(row->fieldByName(QStringLiteral("PATLfdPersNr"))->asFloat(), 1234.5);
    EXPECT_DOUBLE_EQ(row->fieldByName(QStringLiteral("PATGeburtstag"))->asDateTime(), EncodeDate(2018, 3, 5));
    // A null given for a text column is stored as an empty text. Callers that read the column back
    // therefore find an empty string and not NULL.
    EXPECT_FALSE(row->fieldByName(QStringLiteral("PATNachname"))->isNull());
    EXPECT_EQ(row->fieldByName(QStringLiteral("PATNachname"))->asString(), QString());
}

TEST_F(InsertUpdateTest, OverlongTextIsRefusedOrCut)
{
    const QString name31 = QString(31, QLatin1Char('a'));
    // Callers learn table, column, size and excess from the error itself, not from its text.
    const struct {
        QString table;
        QString column;
        QString value;
        int size;
        // The length of the value minus the size of the column: 47 characters for 40 give 7, and
        // the 14 characters of the second value for 12 give 2.
        int excess;
    } cases[] = {
        {QStringLiteral("tblPatienten"), QStringLiteral("PATVorname"), name31, 30, 1},
        {QStringLiteral("tblPatienten"), QStringLiteral("PATSVNR"), QStringLiteral("1234 010180 99"), 12, 2},
        {QStringLiteral("tblKontakte"), QStringLiteral("KONName"), QString(47, QLatin1Char('k')), 40, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column.toStdString());
        try {
            InsertRecord(&connection, c.table, {c.column}, {Variant(c.value)});
            FAIL() << "longer than its column";
        } catch (const EmvFieldTooLong &e) {
            EXPECT_EQ(e.TableName(), c.table);
            EXPECT_EQ(e.FieldName(), c.column);
            EXPECT_EQ(e.Size(), c.size);
            EXPECT_EQ(e.Excess(), c.excess);
            // Checked by class name: code that handles the more general EmvDBException by that
            // name must still recognise this error.
            EXPECT_TRUE(e.inheritsFrom(QStringLiteral("EmvDBException")));
            // The message is checked in full, since it reaches the user. The place markers are
            // filled in the order column, size, excess.
            EXPECT_EQ(e.message(), QStringLiteral("Der Inhalt des Feldes %1 überschreitet die maximale Länge "
                                                  "von %2 Zeichen um %3 Zeichen.")
                                       .arg(c.column)
                                       .arg(c.size)
                                       .arg(c.excess));
        }
    }
    // The error comes before a row is written, so the failed attempts leave both tables empty.
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM tblPatienten")), 0);
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM tblKontakte")), 0);

    // The last argument, false, turns the exception off: the text is cut to the 30 characters of
    // PATVorname instead, which takes one off the 31.
    const int64_t id = InsertRecord(&connection, QStringLiteral("tblPatienten"),
                                    {QStringLiteral("PATVorname")}, {Variant(name31)}, false);
    ASSERT_NE(id, 0);
    EXPECT_EQ(text(QStringLiteral("SELECT PATVorname FROM tblPatienten")), QString(30, QLatin1Char('a')));

    // A cut never leaves half of a character outside the basic plane.
    const QString emoji = QString(29, QLatin1Char('b')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    // The emoji takes two UTF-16 units, so 29 letters and one emoji make 31. A plain cut at 30
    // would keep the first half of the surrogate pair.
    ASSERT_EQ(emoji.size(), 31);
    TmvInsertUpdateHelper helper(&connection, false, QStringLiteral("tblPatienten"));
    // The same switch as the last argument of InsertRecord, here set on the helper itself and for
    // an update.
    helper.SetRaiseExceptionOnFieldExtension(false);
    helper.SetKeyFields(QStringLiteral("PATID"));
    helper.SetKeyValues(IntToStr(id));
    helper.AddField(QStringLiteral("PATVorname"), Variant(emoji));
    ASSERT_TRUE(helper.Execute());
    // One unit less than the column could hold: the cut steps back to 29 and drops the emoji as a
    // whole.
    EXPECT_EQ(text(QStringLiteral("SELECT PATVorname FROM tblPatienten")), QString(29, QLatin1Char('b')));
}

TEST_F(InsertUpdateTest, InsertUpdateFindsTheRowByItsKey)
{
    ScopedClock clock(kCreated);
    const int64_t id = insertPatient(QStringLiteral("Berg"));
    clock.set(kChanged);
    // The same modes serve both outcomes. The ID and the creation fields matter for the insert,
    // the change fields for the update as well.
    const auto modes = mviuhAddID | mviuhAddCreationFields | mviuhAddChangedFields;

    // Found: an update of that row by its ID, with the change columns.
    auto found = TmvInsertUpdateHelper::CreateAndInsertUpdate(
        &connection, modes, false, QStringLiteral("Berg"), QStringLiteral("PATNachname"),
        QStringLiteral("tblPatienten"));
    EXPECT_EQ(found->UpdateKind(), ukModify);
    // The row was looked up by PATNachname, yet the filter names the ID that was found. The update
    // is tied to that one row, even if others had the same last name.
    EXPECT_EQ(found->KeyFilter(), QStringLiteral("(PATID=%1)").arg(id));
    found->AddField(QStringLiteral("PATVorname"), Variant(QStringLiteral("Eva")));
    ASSERT_TRUE(found->Execute());
    EXPECT_EQ(text(QStringLiteral("SELECT PATVorname FROM tblPatienten WHERE PATID = %1").arg(id)),
              QStringLiteral("Eva"));
    EXPECT_DOUBLE_EQ(date(QStringLiteral("SELECT PATAenderungAm FROM tblPatienten")),
                     fromQDateTime(kChanged));

    // Not found: an insert with a new ID.
    auto missing = TmvInsertUpdateHelper::CreateAndInsertUpdate(
        &connection, modes, false, QStringLiteral("Gruber"), QStringLiteral("PATNachname"),
        QStringLiteral("tblPatienten"));
    EXPECT_EQ(missing->UpdateKind(), ukInsert);
    missing->AddField(QStringLiteral("PATNachname"), Variant(QStringLiteral("Gruber")));
    ASSERT_TRUE(missing->Execute());
    // The next number after the first patient's: the helper that found its row drew no ID, so
    // nothing was used up in between.
    EXPECT_EQ(missing->ID(), id + 1);
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM tblPatienten")), 2);
}

TEST_F(InsertUpdateTest, DataSetFieldsCopyARowWithoutKeyAndSystemColumns)
{
    ScopedClock clock(kCreated);
    const int64_t id = InsertRecord(&connection, QStringLiteral("tblPatienten"),
                                    {QStringLiteral("PATNachname"), QStringLiteral("PATVorname"),
                                     QStringLiteral("PATSVNR"), QStringLiteral("PATVisibleState")},
                                    {Variant(QStringLiteral("Berg")), Variant(QStringLiteral("Anna")),
                                     Variant(QStringLiteral("1234")), Variant(0)});
    clock.set(kChanged);
    // Builds a new row in two steps: the creation fields give it an ID and dates of its own, then
    // the data set adds the contents of the source row.
    TmvInsertUpdateHelper copy(&connection, false, QStringLiteral("tblPatienten"));
    copy.SetUpdateKind(ukInsert);
    copy.AddCreationFieldsEx(QString(), 0);
    // The select list names more than may be copied. The text after it lists fields to leave out,
    // separated by semicolons, and the last argument picks the source row.
    copy.AddDataSetFields(
        QStringLiteral("tblPatienten"),
        QStringLiteral("PATID, PATAnlageAm, PATVisibleState, PATNachname, PATVorname, PATSVNR, "
                       "1 As Extra"),
        true, QStringLiteral("PATSVNR;PATGeburtstag"), QStringLiteral("PATID = %1").arg(id));
    QStringList names;
    for (const TmvFieldData &field : copy.FieldList())
        names += field.FieldName;
    // The first five names come from the creation fields, the last two from the source row.
    // PATVisibleState is left out as a system column, PATSVNR because it is on the list of
    // exclusions, and Extra because tblPatienten has no such column. PATID and PATAnlageAm appear
    // once, so the values of the source did not join the new ones.
    EXPECT_EQ(names, (QStringList{QStringLiteral("PATID"), QStringLiteral("PATAnlageAm"),
                                  QStringLiteral("PATAnlageVon"), QStringLiteral("PATAenderungAm"),
                                  QStringLiteral("PATAenderungVon"), QStringLiteral("PATNachname"),
                                  QStringLiteral("PATVorname")}));
    ASSERT_TRUE(copy.Execute());
    EXPECT_EQ(
        text(QStringLiteral("SELECT PATNachname || ' ' || PATVorname FROM tblPatienten WHERE PATID = %1")
                 .arg(copy.ID())),
        QStringLiteral("Berg Anna"));
    // The copy has the later time. Had PATAnlageAm been taken from the source row, kCreated would
    // stand here.
    EXPECT_DOUBLE_EQ(
        date(QStringLiteral("SELECT PATAnlageAm FROM tblPatienten WHERE PATID = %1").arg(copy.ID())),
        fromQDateTime(kChanged));
}

TEST_F(InsertUpdateTest, TextValuesForFieldTypes)
{
    TmvInsertUpdateHelper helper(&connection, false, QStringLiteral("tblDokumente"));
    const struct {
        const char *field;
        const char *text;
        TFieldType type;
        // The text expected in the statement, with its quotes where the type needs them.
        const char *data;
    } cases[] = {
        {"DOCAnlageVon", "12", ftInteger, "12"},
        {"DOCAenderungVon", "12x", ftLargeint, "0"},
        {"DOCAnlageAm", "15.03.2024", ftDateTime, "'2024-03-15 00:00:00'"},
        {"DOCAenderungAm", "03/15/2024", ftDate, "'2024-03-15 00:00:00'"},
        {"DOCOwner", "1.5", ftFloat, "1.5"},
        {"DOCThema", "O'Neil", ftString, "'O''Neil'"},
        {"DOCDokumentPDF", "Jörg", ftBlob, "?"},
    };
    // The type given with each field decides the form. "12x" is no whole number and becomes 0, the
    // dates with points and with slashes end in the same ISO text, the quote in O'Neil is doubled,
    // and the blob leaves just a ? in the statement.
    for (const auto &c : cases)
        helper.AddFieldText(QString::fromUtf8(c.field), QString::fromUtf8(c.text), true, c.type);
    ASSERT_EQ(helper.FieldCount(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(helper.FieldList()[i].FieldData, QString::fromUtf8(cases[i].data)) << cases[i].field;
    // Six of the seven values stand in the statement as literals; the blob is the one that travels
    // as a parameter.
    ASSERT_EQ(helper.Params().count(), 1);
    // The ö is the single byte F6 here, so the text was turned into a one-byte character set.
    // UTF-8 would have given two bytes for it.
    EXPECT_EQ(helper.Params().at(0).value().toByteArray(), QByteArray("J\xF6rg"));
    // An empty text adds no parameter.
    helper.AddFieldText(QStringLiteral("DOCDokumentPDF"), QString(), true, ftBlob);
    // The field list does not grow either, so no column is left without a value.
    EXPECT_EQ(helper.FieldCount(), int(std::size(cases)));
}

// ---- The retry after a key clash
// ---------------------------------------------------------------------------

TEST_F(InsertUpdateTest, KeyClashDrawsANewIDAndRunsAgain)
{
    // A stale counter: the row the next ID names is already there.
    exec(QStringLiteral("INSERT INTO tblPatienten (PATID, PATNachname) VALUES (10000001, 'Alt')"));
    // The factory draws the ID at once, before Execute starts its transaction. That is why the ID
    // can be read on the next line and why it already names the row planted above.
    auto helper = TmvInsertUpdateHelper::CreateAndInsert(
        &connection, mviuhAddID | mviuhAddCreationFields | mviuhAddChangedFields, false,
        QStringLiteral("tblPatienten"));
    EXPECT_EQ(helper->ID(), 10000001);
    helper->AddField(QStringLiteral("PATNachname"), Variant(QStringLiteral("Neu")));
    ASSERT_TRUE(helper->Execute());
    // The first run clashes on 10000001, the helper draws the next number, and the second run
    // writes the row. Callers must read ID() after Execute, since a value taken before it can be
    // out of date.
    EXPECT_EQ(helper->ID(), 10000002);
    EXPECT_EQ(text(QStringLiteral("SELECT PATNachname FROM tblPatienten WHERE PATID = 10000002")),
              QStringLiteral("Neu"));
    EXPECT_EQ(text(QStringLiteral("SELECT PATNachname FROM tblPatienten WHERE PATID = 10000001")),
              QStringLiteral("Alt"));
    // Two draws, one before the first run and one after the clash. The second is kept because the
    // run that used it was committed.
    EXPECT_EQ(tableCount(QStringLiteral("tblPatienten")), 2);
    // The change block of the statement names the row that was written.
    const std::unique_ptr<TRepDBChangeBlock> block = helper->CreateDBChangeBlock();
    EXPECT_EQ(block->Name(), QStringLiteral("10000002"));
    EXPECT_EQ(block->Data().values(QStringLiteral("PATID")), QStringLiteral("10000002"));
}

TEST_F(InsertUpdateTest, KeyClashesUseUpTheThreeRuns)
{
    // Three planted rows match the number of runs, so each run meets a taken ID. With two rows,
    // the third run would succeed.
    for (int id = 10000001; id <= 10000003; ++id)
        exec(QStringLiteral("INSERT INTO tblPatienten (PATID) VALUES (%1)").arg(id));
    // The runs try 10000001, 10000002 and 10000003. After the third clash the helper gives up, and
    // InsertRecord reports this with 0.
    EXPECT_EQ(insertPatient(QStringLiteral("Berg")), 0);
    EXPECT_FALSE(connection.PSInTransaction());
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM tblPatienten")), 3);
    // The IDs drawn inside the rolled-back transaction return; the one drawn before it stays used.
    EXPECT_EQ(tableCount(QStringLiteral("tblPatienten")), 1);
    // With the counter back at 1, this call draws 10000002 and 10000003, clashes on both, and gets
    // through with 10000004 in its third and last run.
    EXPECT_EQ(insertPatient(QStringLiteral("Berg")), 10000004);
}

TEST_F(InsertUpdateTest, OtherClashesReachTheCaller)
{
    // A clash on a unique index of another column: a new ID would not help.
    ASSERT_NE(InsertRecord(&connection, QStringLiteral("tblTherapeuten"), {QStringLiteral("TPTZusatzText1")},
                           {Variant(QStringLiteral("Mag. Huber"))}),
              0);
    // The new row has a free ID; the clash is on the name, which is what iTPTName forbids to
    // repeat. The error must arrive here and not end in a silent 0.
    try {
        InsertRecord(&connection, QStringLiteral("tblTherapeuten"), {QStringLiteral("TPTZusatzText1")},
                     {Variant(QStringLiteral("Mag. Huber"))});
        FAIL() << "a duplicate name must fail";
    } catch (const db::DatabaseError &e) {
        // The kind alone does not tell this case from a clash of IDs, since both break a unique
        // index. The helper has to look at which column is concerned.
        EXPECT_EQ(e.constraint(), db::ConstraintKind::Unique);
    }
    EXPECT_FALSE(connection.PSInTransaction());
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM tblTherapeuten")), 1);
    // One number for the stored row and one for the refused duplicate.
    EXPECT_EQ(tableCount(QStringLiteral("tblTherapeuten")), 2) << "only the ID drawn before the statement";

    // An ID the caller gave is not replaced.
    exec(QStringLiteral("INSERT INTO tblPatienten (PATID) VALUES (500)"));
    // The ID 500 comes from the caller, and mviuhAddID is not among the modes. Other code may
    // already refer to that ID, so the helper may not swap it for another one as it does with an
    // ID it drew itself.
    auto helper = TmvInsertUpdateHelper::CreateAndInsertWithID(&connection, mviuhAddCreationFields, false,
                                                               500, QStringLiteral("tblPatienten"));
    EXPECT_THROW(helper->Execute(), db::DatabaseError);
    // Still the planted row alone, so the failed insert left nothing behind.
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM tblPatienten")), 1);
}

// ---- Values and keys
// ---------------------------------------------------------------------------------------

TEST_F(InsertUpdateTest, ValuesWithQuotesAndUnicodeAreStoredAsGiven)
{
    // Texts that can break out of a literal or get lost in conversion: a single quote, a closing
    // bracket followed by SQL, letters of several alphabets with an emoji, backslash and
    // wildcards, and a line break.
    const QString values[] = {
        QStringLiteral("O'Brien"),
        QStringLiteral("x'); DROP TABLE tblPatienten; --"),
        QString::fromUtf8("Jürgen Čapek Ődön 😀"),
        QStringLiteral("a\\b\"c%_"),
        QStringLiteral("Zeile 1\r\nZeile 2"),
    };
    for (const QString &v : values) {
        const int64_t id = InsertRecord(&connection, QStringLiteral("tblPatienten"),
                                        {QStringLiteral("PATSuchname")}, {Variant(v)});
        ASSERT_NE(id, 0) << v.toStdString();
        EXPECT_EQ(text(QStringLiteral("SELECT PATSuchname FROM tblPatienten WHERE PATID = %1").arg(id)), v)
            << v.toStdString();
    }
    // A count equal to the number of values shows that the table is still there and that the text
    // with DROP TABLE was stored like the others.
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM tblPatienten")), int64_t(std::size(values)));
}

TEST_F(InsertUpdateTest, KeyValuesAreWrittenByTheHelper)
{
    // One helper serves the cases in turn, as setting the key fields and values replaces those of
    // the case before. Nothing is executed, so the field names need not exist in the table.
    TmvInsertUpdateHelper helper(&connection, false, QStringLiteral("tblPatienten"));
    // A whole number stays bare and other values are quoted. A value that is already one proper
    // literal is kept, so the comma in 'a,b' does not split it. The text 'x' OR 'a'='a' is not a
    // single literal, so it is quoted as a whole with its inner quotes doubled and can match as a
    // text and nothing else.
    const struct {
        const char *fields;
        const char *values;
        const char *filter;
    } cases[] = {
        {"PATID", "10000001", "(PATID=10000001)"},
        {"CFGUser,CFGCode", "'SYSTEM','DAME'", "(CFGUser='SYSTEM' AND CFGCode='DAME')"},
        {"CFGUser, CFGCode", "SYSTEM, DAME", "(CFGUser='SYSTEM' AND CFGCode='DAME')"},
        {"NAME", "'O''Brien'", "(NAME='O''Brien')"},
        {"NAME", "O'Brien", "(NAME='O''Brien')"},
        {"NAME", "'a,b'", "(NAME='a,b')"},
        {"PATID", "1 OR 1=1", "(PATID='1 OR 1=1')"},
        {"NAME", "'x' OR 'a'='a'", "(NAME='''x'' OR ''a''=''a''')"},
        {"A,B", "1", ""}, // fewer values than fields: no filter
    };
    for (const auto &c : cases) {
        helper.SetKeyFields(QString::fromUtf8(c.fields));
        helper.SetKeyValues(QString::fromUtf8(c.values));
        EXPECT_EQ(helper.KeyFilter(), QString::fromUtf8(c.filter)) << c.values;
    }
    // Relies on the last case, which leaves the filter empty. An update without a filter would hit
    // each row of the table, so the helper throws instead of building it.
    EXPECT_THROW(helper.SQLUpdate(helper.KeyFilter()), EDBUtilsException);
}

TEST_F(InsertUpdateTest, HostileKeyValuesHitNoOtherRow)
{
    const int64_t first = insertPatient(QStringLiteral("Berg"));
    insertPatient(QStringLiteral("Gruber"));
    // The key becomes the text '10000001 OR 1=1', which equals no PATID. Put into the statement
    // unquoted, it would be true for each row and change both patients.
    EXPECT_FALSE(UpdateRecord(&connection, QStringLiteral("tblPatienten"), QStringLiteral("PATID"),
                              IntToStr(first) + QStringLiteral(" OR 1=1"), {}, rmAuto,
                              {QStringLiteral("PATVorname")}, {Variant(QStringLiteral("X"))}));
    EXPECT_EQ(number(QStringLiteral("SELECT Count(*) FROM tblPatienten WHERE PATVorname = 'X'")), 0);

    // Text keys find their row quoted or bare.
    for (const QString &key : {QStringLiteral("'Berg'"), QStringLiteral("Berg")}) {
        // Both spellings of the key lead to the same row, but a field value is not treated like a
        // key: in the first round the quotes around Berg are part of the first name and come back
        // with it.
        EXPECT_TRUE(UpdateRecord(&connection, QStringLiteral("tblPatienten"), QStringLiteral("PATNachname"),
                                 key, {}, rmAuto, {QStringLiteral("PATVorname")}, {Variant(key)}));
        EXPECT_EQ(text(QStringLiteral("SELECT PATVorname FROM tblPatienten WHERE PATID = %1").arg(first)),
                  key);
    }
}

TEST_F(InsertUpdateTest, BinaryValuesGoAsParameters)
{
    // The length is given because the data has a zero byte in it, where a plain C string would
    // end: eight characters of header, then the bytes 00, 01 and FF make 11.
    QByteArray pdf("%PDF-1.4\0\x01\xFF", 11);
    const int64_t id = InsertRecord(&connection, QStringLiteral("tblDokumente"),
                                    {QStringLiteral("DOCThema"), QStringLiteral("DOCDokumentPDF")},
                                    {Variant(QString::fromUtf8("Rückmeldebogen")), Variant(pdf)});
    ASSERT_EQ(id, 10000001);
    const std::shared_ptr<db::DataSet> row = connection.PSOpenQuery(
        QStringLiteral("SELECT DOCThema, DOCDokumentPDF FROM tblDokumente"), nullptr, false, false);
    EXPECT_EQ(row->field(0)->asString(), QString::fromUtf8("Rückmeldebogen"));
    // Compares each byte, so a loss after the zero byte or a conversion of FF as text would be
    // found.
    EXPECT_EQ(row->field(1)->asBytes(), pdf);

    // The change block carries the bytes as a memory object.
    auto helper = TmvInsertUpdateHelper::CreateAndUpdate(
        &connection, {}, false, IntToStr(id), QStringLiteral("DOCID"), QStringLiteral("tblDokumente"));
    helper->AddField(QStringLiteral("DOCDokumentPDF"), Variant(pdf));
    helper->AddField(QStringLiteral("DOCThema"), Variant(QStringLiteral("O'Neil")));
    const std::unique_ptr<TRepDBChangeBlock> block = helper->CreateDBChangeBlock();
    EXPECT_EQ(block->Action(), QStringLiteral("U"));
    EXPECT_EQ(block->Location(), QStringLiteral("tblDokumente"));
    // Two entries, one for each field added: with no modes set there are no change columns, and
    // the key is not among the data.
    ASSERT_EQ(block->Data().count(), 2);
    // The entries keep the order in which the fields were added, so the binary one is at 0. The
    // cast gives null for another class, which the next check catches before the bytes are read.
    const auto memory = std::dynamic_pointer_cast<TMemoryObject>(block->Data().ComponentAt(0));
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->Memory(), pdf);
    EXPECT_EQ(block->Data()[1], QStringLiteral("DOCThema=O'Neil")); // plain: the receiver escapes it
}

// ---- Statements without connection
// -------------------------------------------------------------------------

TEST(InsertUpdateStatements, TextsWithoutConnection)
{
    // Without connection dates follow the global format, which the last connection set for its dialect.
    const QString savedDateFormat = SQLDateFormat;
    // The parts in double quotes are copied as they are, so the format itself puts the apostrophes
    // round the date: 2 January 1980 becomes '02.01.1980', ready for the statement.
    SQLDateFormat = QStringLiteral("\"'\"dd.mm.yyyy\"'\"");
    const auto restore = qScopeGuard([&] { SQLDateFormat = savedDateFormat; });
    TmvInsertUpdateHelper helper(QStringLiteral("tblPatienten"), QStringLiteral("PAT"));
    // With no connection there is no table to ask for the column kinds, so each field names its
    // own. The text "2" given as fkInteger stands in the statement without quotes.
    helper.AddField(QStringLiteral("PATNachname"), Variant(QStringLiteral("O'Brien")), true, fkString);
    helper.AddField(QStringLiteral("PATGeschlecht"), Variant(QStringLiteral("2")), true, fkInteger);
    helper.AddField(QStringLiteral("PATLfdPersNr"), Variant(1.5), true, fkFloat);
    helper.AddField(QStringLiteral("PATGeburtstag"), Variant::fromDate(EncodeDate(1980, 1, 2)), true, fkDate);
    helper.SetUpdateKind(ukInsert);
    EXPECT_EQ(helper.SQL(),
              QStringLiteral("INSERT INTO tblPatienten (PATNachname, PATGeschlecht, PATLfdPersNr, "
                             "PATGeburtstag) VALUES('O''Brien', 2, 1.5, '02.01.1980')"))
        << helper.SQL().toStdString();
    // No key is set yet, and an update without a filter is refused.
    EXPECT_THROW(helper.SQLUpdate(QString()), EDBUtilsException);

    helper.SetKeyFields(QStringLiteral("PATID"));
    helper.SetKeyValues(QStringLiteral("5"));
    // The ID is taken from the key value, although it was given as text and no ID field was added.
    EXPECT_EQ(helper.ID(), 5);
    // An extra condition that is joined to the key filter with AND. It narrows the update and the
    // soft delete below.
    helper.SetExternalFilter(QStringLiteral("PATVisibleState=0"));
    helper.SetUpdateKind(ukModify);
    EXPECT_EQ(helper.SQL(),
              QStringLiteral("UPDATE tblPatienten SET PATNachname = 'O''Brien', PATGeschlecht = 2, "
                             "PATLfdPersNr = 1.5, PATGeburtstag = '02.01.1980' WHERE (PATID=5) AND "
                             "PATVisibleState=0"));
    helper.SetUpdateKind(ukDelete);
    // Switching the kind is enough to get another statement from the same helper. The collected
    // fields play no part in a DELETE, and the expected text has the key filter alone, without the
    // external one.
    EXPECT_EQ(helper.SQL(), QStringLiteral("DELETE FROM tblPatienten WHERE (PATID=5)"));
    helper.SetPhysicalDelete(false);
    // The soft delete is an UPDATE of the mark and ignores the collected fields too. With no table
    // to look at, the helper uses the Deleted column built from the prefix PAT.
    EXPECT_EQ(helper.SQL(),
              QStringLiteral("UPDATE tblPatienten SET PATDeleted='J' WHERE (PATID=5) AND PATVisibleState=0"));
    EXPECT_THROW(helper.AddIDField(1), EDBUtilsException);

    // The change-block texts: dates fixed, floats German, text escaped without quotes.
    const std::unique_ptr<TRepDBChangeBlock> block = helper.CreateDBChangeBlock();
    // The action follows the update kind: the helper is set to mark the row, yet the block says D
    // and not U.
    EXPECT_EQ(block->Action(), QStringLiteral("D"));
    EXPECT_EQ(block->Name(), QStringLiteral("5"));
    EXPECT_EQ(block->Data().text(),
              QStringLiteral("PATNachname=O'Brien\r\nPATGeschlecht=2\r\nPATLfdPersNr=1,5\r\n"
                             "PATGeburtstag=02.01.1980\r\n"));
}

TEST(InsertUpdateStatements, IgnoreExistingFieldsKeepsTheFirstValue)
{
    TmvInsertUpdateHelper helper(QStringLiteral("tblOrte"), QStringLiteral("ORT"));
    helper.SetIgnoreExistingFields(true);
    helper.AddField(QStringLiteral("ORTName"), Variant(QStringLiteral("Graz")), true, fkString);
    // Differs from the first name in case alone and is dropped, so Graz stays. With the switch
    // off, both could end up in one statement.
    helper.AddField(QStringLiteral("ortname"), Variant(QStringLiteral("Wien")), true, fkString);
    EXPECT_EQ(helper.FieldCount(), 1);
    // A null result tells that the field was there already. Code that goes on to use the returned
    // field has to check for it while this switch is on.
    EXPECT_EQ(helper.AddField(QStringLiteral("ORTName")), nullptr);
    helper.Clear();
    EXPECT_EQ(helper.FieldCount(), 0);
    EXPECT_EQ(helper.UpdateKind(), ukModify);
}

// Collected names are one name when their case-folded texts agree, in ASCII and beyond it.
TEST(InsertUpdateStatements, CollectedNamesIgnoreCaseBeyondASCII)
{
    TmvInsertUpdateHelper helper(QStringLiteral("tblOrte"), QStringLiteral("ORT"));
    helper.SetIgnoreExistingFields(true);
    const QString kelvin = QStringLiteral("ORT\u212Aelvin"); // with the Kelvin sign, folded "k"
    // These three are collected first with the value x; the loop below offers its names with y, so
    // the final statement shows who came first.
    for (const QString &name : {QStringLiteral("ORTName"), QStringLiteral("ORTGröße"), kelvin})
        helper.AddField(name, Variant(QStringLiteral("x")), false, fkString);
    struct Case {
        QString name;
        bool collected;
    };
    // ORTNam and ORTKelvi are beginnings of collected names and must not match them. ORTGRÖSSE
    // stays apart from ORTGröße because the folding here does not turn ß into ss.
    const Case cases[] = {
        {QStringLiteral("ortNAME"), true},   {QStringLiteral("ORTNam"), false},
        {QStringLiteral("ortgröße"), true},  {QStringLiteral("ORTGRÖSSE"), false},
        {QStringLiteral("ORTKELVIN"), true}, {QStringLiteral("ortkelvin"), true},
        {QStringLiteral("ORTKelvi"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(helper.FieldExists(c.name), c.collected);
        // Adds the name after the check, so the list grows as the loop runs and later cases are
        // compared with the earlier additions too. Checking after adding would find each name.
        helper.AddField(c.name, Variant(QStringLiteral("y")), false, fkString);
    }
    helper.SetUpdateKind(ukInsert);
    // The collected names keep their first spelling and the value x, including the one with the
    // Kelvin sign. The three names that were not found follow with y in the order of the cases.
    EXPECT_EQ(helper.SQL(),
              QStringLiteral("INSERT INTO tblOrte (ORTName, ORTGröße, ") + kelvin +
                  QStringLiteral(", ORTNam, ORTGRÖSSE, ORTKelvi) VALUES('x', 'x', 'x', 'y', 'y', "
                                 "'y')"));
}

} // namespace
} // namespace mv
