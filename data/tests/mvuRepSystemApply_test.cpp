// Applying received replication blocks to a SQLite database.
#include "data/mvcDBConnection.h"
#include "data/mvuDBUtils.h"
#include "data/mvuRepSystem.h"
#include "platform/db/DataSet.h"
#include "platform/testing/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mv;
using mv::testing::raisedMessage;

namespace {

// Gives each test a fresh SQLite file in its own temporary directory, because GoogleTest builds a
// new fixture object per test. The three tables differ on purpose: tblPatienten has a 32-bit key
// and a Deleted column, tblTermine a 64-bit key and a VisibleState column, and tblLog a text key
// with no record ID. Tests write received-style blocks through DoProcessEx and then check the
// result with plain SQL.
class ApplyBlocks : public ::testing::Test {
protected:
    // A failed ASSERT in here makes GoogleTest skip the test body, so no test runs against a
    // missing database.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        connection.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("rep.s3db")), QString());
        connection.SetConnected(true);
        exec("CREATE TABLE tblPatienten (PATID INT NOT NULL PRIMARY KEY, PATVorname VARCHAR(40), "
             "PATNachname VARCHAR(40), PATGeburtsdatum DATETIME, PATGewicht FLOAT, PATNotiz TEXT, "
             "PATFoto BLOB, PATAnlageAm DATETIME, PATAenderungAm DATETIME, PATDeleted CHAR(1))");
        // A 32-bit ID column and a 64-bit one.
        exec("CREATE TABLE tblTermine (TERID BIGINT NOT NULL PRIMARY KEY, TERText VARCHAR(40), "
             "TERVisibleState INT, TERDauer INT, TERZahl BIGINT)");
        // Rows of this table can collide only through the text primary key, which the bulk test
        // uses for its duplicate case.
        exec("CREATE TABLE tblLog (LOGText VARCHAR(40) NOT NULL PRIMARY KEY, LOGZahl INT)");
        // The flag is global to the process. It is reset both here and in TearDown, so a test that
        // sets it and then fails halfway cannot change how later tests treat unknown columns.
        IgnoreUnknownRepFields = false;
    }
    void TearDown() override { IgnoreUnknownRepFields = false; }

    // Goes past the block code with raw SQL, so a test can prepare rows and tables that blocks
    // themselves would be refused for.
    void exec(const char *ASQL) { connection.PSExecuteStatement(QString::fromUtf8(ASQL), nullptr, nullptr, false, true); }
    // Reads back what is stored, so the checks do not depend on what a block reports about itself.
    Variant value(const QString &ASQL) { return connection.PSQueryValue(ASQL, Variant::null(), nullptr, true); }
    QString text(const QString &ASQL) { return value(ASQL).toString(); }

    // Builds a change block as if it had been received. The parameter order here is action, table,
    // name, while ExCreate wants action, name, table, so the last two are swapped in the call.
    // Each entry is one "COLUMN=value" text, and the name is the record's key.
    static std::unique_ptr<TRepDBChangeBlock> block(const char *AAction, const char *ATable, const char *AName,
                                                    std::initializer_list<const char *> AEntries)
    {
        std::unique_ptr<TRepDBChangeBlock> result(TRepCustomChangeBlock::ExCreate<TRepDBChangeBlock>(
            nullptr, QString::fromUtf8(AAction), QString::fromUtf8(AName), QString::fromUtf8(ATable), 0, 0));
        for (const char *entry : AEntries)
            result->Data().add(QString::fromUtf8(entry));
        return result;
    }

    // The message with which applying the block is refused; the refusal must also reach the protocol log
    // (level 1) with that message.
    QString refusal(TRepDBChangeBlock &ABlock)
    {
        // Collects level 1 only; messages of other levels do not disturb the comparison below.
        QStringList logged;
        // The handler refers to the local list of this call, so a block is handed to refusal()
        // once and is not processed again afterwards.
        ABlock.SetOnRepProtocolLog([&](QObject *, int ALevel, const QString &AText) {
            if (ALevel == 1)
                logged << AText;
        });
        // raisedMessage gives no value when nothing is thrown. The placeholder then stands in for
        // the message, so a block that was wrongly applied fails the comparison in the caller as
        // well.
        const QString message = raisedMessage<EmvReplicationException>([&] {
                                    ABlock.DoProcessEx(connection.asInterface().get(), env);
                                }).value_or(QStringLiteral("(no refusal)"));
        // Comparing with a list of one demands exactly one level 1 entry: a refusal that is logged
        // twice, not at all or with another text fails here.
        EXPECT_EQ(logged, QStringList{message});
        return message;
    }

    // Members are destroyed in reverse order, so the connection goes away before the directory
    // that holds its file. Keep dir declared first.
    QTemporaryDir dir;
    TmvDBConnection connection;
    // This name comes back in the refusal texts as "DB: Praxis".
    TmvRepEnvironment env{QStringLiteral("Praxis")};
};

TEST_F(ApplyBlocks, InsertWithoutIDEntryTakesTheNameAsKey)
{
    mv::testing::ScopedFormatSettings german;
    // No PATID entry is given, so the key of the new row can only come from the block's name,
    // 10000001. The weight is written with a decimal point and must be stored as 61.5, not cut at
    // the point or read by a decimal comma.
    auto insert = block("I", "tblPatienten", "10000001",
                        {"PATVorname=Anna", "PATNachname=Berg", "PATGeburtsdatum=03.04.1980", "PATGewicht=61.5"});
    ASSERT_TRUE(insert->DoProcessEx(connection.asInterface().get(), env));

    EXPECT_EQ(text("SELECT PATVorname || ' ' || PATNachname FROM tblPatienten WHERE PATID=10000001"), "Anna Berg");
    EXPECT_DOUBLE_EQ(value("SELECT PATGewicht FROM tblPatienten").toDouble(), 61.5);
    // Exactly one row also justifies the queries here that have no WHERE clause.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tblPatienten").toInt64(), 1);
    // The block writes what it carries: no audit columns of its own.
    EXPECT_TRUE(value("SELECT PATAnlageAm FROM tblPatienten").isNull());
}

TEST_F(ApplyBlocks, UpdateOfAnExistingRecordChangesOnlyTheListedColumns)
{
    // The change stamp gets a known old value, so a stamp set by the update itself would show as a
    // difference.
    exec("INSERT INTO tblPatienten (PATID, PATVorname, PATNachname, PATAenderungAm) "
         "VALUES (10000002, 'Anna', 'Berg', '2020-01-01 00:00:00')");
    // The stamp is read back before the update and that text is compared later, which keeps the
    // test independent of how the connection formats a DATETIME.
    const QString changed = text("SELECT PATAenderungAm FROM tblPatienten WHERE PATID=10000002");
    auto update = block("U", "tblPatienten", "10000002", {"PATNachname=Berg-Huber"});
    ASSERT_TRUE(update->DoProcessEx(connection.asInterface().get(), env));

    EXPECT_EQ(text("SELECT PATVorname FROM tblPatienten WHERE PATID=10000002"), "Anna");
    EXPECT_EQ(text("SELECT PATNachname FROM tblPatienten WHERE PATID=10000002"), "Berg-Huber");
    EXPECT_EQ(text("SELECT PATAenderungAm FROM tblPatienten WHERE PATID=10000002"), changed);
    // Still one row: the update found the record by its key and did not add a second one.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tblPatienten").toInt64(), 1);
}

TEST_F(ApplyBlocks, MemoAndBinaryEntriesTravelAsTheirBytes)
{
    // The entry list starts empty because both values arrive as attached objects; the entry text
    // is then just the column name, without "=value".
    auto insert = block("I", "tblPatienten", "10000003", {});
    auto memo = std::make_shared<TMemoryObject>();
    memo->SetMemory(QByteArray("{\\rtf1 Befund}"));
    insert->Data().addObject(QStringLiteral("PATNotiz"), memo);
    auto photo = std::make_shared<TMemoryObject>();
    // The explicit length 6 is needed because the data holds a zero byte. Without it QByteArray
    // would stop there and keep four bytes, and the test would no longer show that binary data
    // passes a zero unharmed.
    photo->SetMemory(QByteArray("\x89PNG\x00\x01", 6));
    insert->Data().addObject(QStringLiteral("PATFoto"), photo);
    ASSERT_TRUE(insert->DoProcessEx(connection.asInterface().get(), env));

    // A memo that ends with "}" gets one blank, as the receiving editors expect.
    EXPECT_EQ(text("SELECT PATNotiz FROM tblPatienten"), "{\\rtf1 Befund} ");
    EXPECT_EQ(value("SELECT PATFoto FROM tblPatienten").toByteArray(), QByteArray("\x89PNG\x00\x01", 6));
}

TEST_F(ApplyBlocks, DeleteMarksStandInForEachOther)
{
    // tblTermine has only VisibleState: a Deleted entry becomes VisibleState 1.
    auto insert = block("I", "tblTermine", "10000004", {"TERText=Kontrolle", "TERDeleted=j"});
    ASSERT_TRUE(insert->DoProcessEx(connection.asInterface().get(), env));
    EXPECT_EQ(value("SELECT TERVisibleState FROM tblTermine WHERE TERID=10000004").toInt64(), 1);

    // tblPatienten has only Deleted: a VisibleState entry becomes Deleted "J" or "N".
    auto patient = block("I", "tblPatienten", "10000005", {"PATVorname=Eva", "PATVisibleState=0"});
    ASSERT_TRUE(patient->DoProcessEx(connection.asInterface().get(), env));
    EXPECT_EQ(text("SELECT PATDeleted FROM tblPatienten WHERE PATID=10000005"), "N");
}

TEST_F(ApplyBlocks, UnknownColumnFailsWithItsNameUnlessIgnored)
{
    // One column exists and one does not, which lets the test tell a block that is refused as a
    // whole from one that is written in part.
    auto insert = block("I", "tblPatienten", "10000006", {"PATVorname=Eva", "PATSchuhgroesse=38"});
    // This number is the RECID in the expected message; the block's name, 10000006, does not
    // appear there.
    insert->SetChangeID(20000017);
    // The exception is caught by hand because its full text is compared, not just its type.
    try {
        insert->DoProcessEx(connection.asInterface().get(), env);
        FAIL() << "no exception";
    } catch (const EmvReplicationException &e) {
        EXPECT_EQ(e.message(), "Das Feld PATSchuhgroesse konnte in der Tabelle tblPatienten nicht gefunden "
                               "werden. (DB: Praxis, System: 2, RECID: 20000017)");
    }
    // The known column was not written either: the unknown one stops the block before a row
    // exists.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tblPatienten").toInt64(), 0);

    // The same block object is run again, so the failed attempt must have left its entries usable.
    // With the flag set, the unknown entry is passed over and the rest is written.
    IgnoreUnknownRepFields = true;
    ASSERT_TRUE(insert->DoProcessEx(connection.asInterface().get(), env));
    EXPECT_EQ(text("SELECT PATVorname FROM tblPatienten WHERE PATID=10000006"), "Eva");
}

// A physical delete checks its key like every other block: a key that names no record of the table is
// refused and logged, never answered as applied, and never reaches the statement as SQL.
TEST_F(ApplyBlocks, PhysicalDeleteRemovesTheRecordAndRefusesKeysThatAreNoRecordIDs)
{
    // Two rows are needed: if "0 OR 1=1" reached the statement as SQL, the condition would match
    // both of them and the count below would drop to 0.
    exec("INSERT INTO tblPatienten (PATID, PATVorname) VALUES (10000007, 'Anna')");
    exec("INSERT INTO tblPatienten (PATID, PATVorname) VALUES (10000008, 'Berta')");
    // Zero and negative numbers are whole but below 1, the empty key holds no number, and
    // 2147483648 is one above the largest 32-bit value, 2147483647, which PATID can hold.
    for (const char *key : {"0 OR 1=1", "0", "-1", "5;DROP", "", "2147483648"}) {
        SCOPED_TRACE(key);
        auto crafted = block("P", "tblPatienten", key, {});
        EXPECT_TRUE(refusal(*crafted).contains(QStringLiteral("keine gültige Datensatznummer")));
        // A delete among merged blocks deletes the merging block's record.
        auto merging = block("U", "tblPatienten", key, {"PATVorname=Zora"});
        // Both blocks carry the bad key, so the refusal must come whether the key is taken from
        // the merging block or from the delete.
        auto erase = block("P", "tblPatienten", key, {});
        EXPECT_THROW(merging->DoProcessEx(connection.asInterface().get(), {erase.get()}, env),
                     EmvReplicationException);
    }
    // Six keys in two forms each make twelve refused attempts, and neither row may be missing.
    EXPECT_EQ(value("SELECT COUNT(*) FROM tblPatienten").toInt64(), 2);

    auto erase = block("P", "tblPatienten", "10000007", {});
    ASSERT_TRUE(erase->DoProcessEx(connection.asInterface().get(), env));
    // GROUP_CONCAT returns all remaining names in one value, so the check shows both that the
    // named row is gone and that the other one stayed.
    EXPECT_EQ(text("SELECT GROUP_CONCAT(PATVorname) FROM tblPatienten"), "Berta");
}

TEST_F(ApplyBlocks, MergedInsertAndUpdateWriteBothWithTheLaterValuesWinning)
{
    auto first = block("I", "tblPatienten", "10000009", {"PATVorname=Anna", "PATNachname=Berg"});
    // Merged by column: PATVorname comes from the first block alone, PATNachname is in both and
    // the later "Huber" replaces "Berg", and PATGewicht is added by the second. One row with all
    // three values results.
    auto second = block("U", "tblPatienten", "10000009", {"PATNachname=Huber", "PATGewicht=70"});
    ASSERT_TRUE(first->DoProcessEx(connection.asInterface().get(), {second.get()}, env));

    EXPECT_EQ(text("SELECT PATVorname || ' ' || PATNachname FROM tblPatienten WHERE PATID=10000009"), "Anna Huber");
    EXPECT_DOUBLE_EQ(value("SELECT PATGewicht FROM tblPatienten").toDouble(), 70.0);
    // The block's own entries are back as they were.
    EXPECT_EQ(first->Data().toQStringList(), (QStringList{"PATVorname=Anna", "PATNachname=Berg"}));
}

TEST_F(ApplyBlocks, MergedDeleteSetsTheMarkAndOtherSystemsBlocksAreLeftAlone)
{
    exec("INSERT INTO tblPatienten (PATID, PATVorname, PATDeleted) VALUES (10000010, 'Anna', 'N')");
    auto first = block("U", "tblPatienten", "10000010", {"PATVorname=Anne"});
    // Action D only marks the record, unlike P, which removes the row. After the merge the row
    // still exists, with the new first name and PATDeleted changed from "N" to "J".
    auto removed = block("D", "tblPatienten", "10000010", {});
    ASSERT_TRUE(first->DoProcessEx(connection.asInterface().get(), {removed.get()}, env));
    EXPECT_EQ(text("SELECT PATVorname || PATDeleted FROM tblPatienten WHERE PATID=10000010"), "AnneJ");

    auto foreign = block("U", "tblPatienten", "10000010", {"PATVorname=Fremd"});
    // Adding 5 to the connection's own system ID makes sure the destination is a different system,
    // whatever ID the connection has.
    foreign->SetDestinationID(connection.PSSystemID() + 5);
    // A block for another system is not an error: the call returns false instead of throwing, and
    // the row keeps its value. The empty list selects the overload that takes merged blocks.
    EXPECT_FALSE(foreign->DoProcessEx(connection.asInterface().get(), {}, env));
    EXPECT_EQ(text("SELECT PATVorname FROM tblPatienten WHERE PATID=10000010"), "Anne");
}

TEST_F(ApplyBlocks, PacketFilterRemovesBlockedColumnsOfUpdatesOnly)
{
    TPacketFilterCollection filter;
    TPacketFilterItem *item = filter.add();
    item->SetTableName(QStringLiteral("tblPatienten"));
    StringList fields;
    // In the field list "=0" blocks a column and "=1" lets it through.
    fields.add(QStringLiteral("PATNotiz=0"));
    fields.add(QStringLiteral("PATVorname=1"));
    item->SetFields(fields);

    // The action is a lower-case "u", which must count as an update too.
    auto update = block("u", "tblPatienten", "1", {"PATVorname=Anna", "PATNotiz=geheim"});
    // The result is false here although an entry was dropped, so it does not tell the caller that
    // something was filtered.
    EXPECT_FALSE(update->DoPacketFilter(filter));
    EXPECT_EQ(update->Data().toQStringList(), QStringList{"PATVorname=Anna"});

    // The same blocked column in a delete block stays, since the filter applies to updates only.
    auto removal = block("D", "tblPatienten", "1", {"PATNotiz=geheim"});
    removal->DoPacketFilter(filter);
    EXPECT_EQ(removal->Data().count(), 1);
}

TEST_F(ApplyBlocks, BulkBlockUpdatesByKeyAndSkipsDuplicatesWithoutKey)
{
    exec("INSERT INTO tblPatienten (PATID, PATVorname) VALUES (10000011, 'Alt')");
    // The first half covers a table whose key column is carried: row 10000011 exists and is
    // updated, row 10000012 does not and is inserted.
    TmvRepBulkDataBlock patients;
    patients.SetTableName(QStringLiteral("tblPatienten"));
    patients.MemData().setFieldDefs({{QStringLiteral("PATID"), ftInteger}, {QStringLiteral("PATVorname"), ftWideString, 40}});
    patients.MemData().open();
    patients.MemData().appendRecord({Variant(10000011), Variant(QStringLiteral("Neu"))});
    patients.MemData().appendRecord({Variant(10000012), Variant(QStringLiteral("Zweite"))});
    ASSERT_TRUE(patients.DoProcessEx(connection.asInterface().get(), env));
    // The subquery sorts by key before the names are joined, so the expected text does not hang on
    // the storage order.
    EXPECT_EQ(text("SELECT GROUP_CONCAT(PATVorname, ',') FROM (SELECT PATVorname FROM tblPatienten ORDER BY PATID)"),
              "Neu,Zweite");

    // The second half has no record ID to look up, so the existing 'doppelt' row can only be
    // noticed as a duplicate.
    exec("INSERT INTO tblLog (LOGText, LOGZahl) VALUES ('doppelt', 1)");
    TmvRepBulkDataBlock log;
    log.SetTableName(QStringLiteral("tblLog"));
    log.MemData().setFieldDefs({{QStringLiteral("LOGText"), ftWideString, 40}, {QStringLiteral("LOGZahl"), ftInteger}});
    log.MemData().open();
    log.MemData().appendRecord({Variant(QStringLiteral("doppelt")), Variant(2)});
    log.MemData().appendRecord({Variant(QStringLiteral("neu")), Variant(3)});
    ASSERT_TRUE(log.DoProcessEx(connection.asInterface().get(), env));
    // The sum tells the outcomes apart: 1 + 3 = 4 means the duplicate was skipped, while
    // overwriting it would give 2 + 3 = 5.
    EXPECT_EQ(value("SELECT SUM(LOGZahl) FROM tblLog").toInt64(), 4);
    // The bulk block must close the transaction it works in, also when a row was skipped.
    EXPECT_FALSE(connection.PSInTransaction());
}

TEST_F(ApplyBlocks, StructureCheckBringsTheDatabaseToTheCarriedText)
{
    TRepStructureCheckBlock check;
    // A "T:" line opens a table and the "F:" lines after it list its fields. The table does not
    // exist yet, so the check has to create it.
    check.SetStructure(QStringLiteral("T:tblNeu\r\nF:NEUID;I;0;P;;\r\nF:NEUText;S;20;;;\r\n"));
    check.SetTables(QStringLiteral("tblNeu"));
    QStringList states;
    check.SetOnRepProcessState([&](TReplicationBaseClass *, const QString &AText) { states << AText; });
    ASSERT_TRUE(check.DoProcessEx(connection.asInterface().get(), env));

    EXPECT_TRUE(TableFieldExists(connection.asInterface().get(), QStringLiteral("tblNeu"), QStringLiteral("NEUText")));
    // An ASSERT, because first() and last() must not be called on an empty list.
    ASSERT_FALSE(states.isEmpty());
    // Only the first and last messages are fixed; those in between may change with the structure
    // being checked.
    EXPECT_EQ(states.first(), "starte Strukturprüfung ...");
    EXPECT_EQ(states.last(), "Strukturprüfung abgeschlossen");
}

// The table name of a received block is outside input: only tables the database has are written.
TEST_F(ApplyBlocks, LocationMustNameAKnownTable)
{
    // Three rows, because a statement that lost its WHERE clause would change or delete more than
    // the one record the blocks name.
    exec("INSERT INTO tblPatienten (PATID, PATVorname) VALUES (10000021, 'Anna')");
    exec("INSERT INTO tblPatienten (PATID, PATVorname) VALUES (10000022, 'Berta')");
    exec("INSERT INTO tblPatienten (PATID, PATVorname) VALUES (10000023, 'Clara')");
    // The first two names would turn the rest of a statement into an SQL comment, the third would
    // end it early, the fourth is a plain name with no table, and the last is empty.
    const char *locations[] = {"tblPatienten --", "tblPatienten WHERE 1=1 --", "tblPatienten;", "tblFehlt",
                               ""};
    for (const char *location : locations) {
        for (const char *action : {"P", "U", "I", "D"}) {
            // The trace names the combination at fault; otherwise a failure in the loop would give
            // just the source line.
            SCOPED_TRACE(std::string(location) + " / " + action);
            auto crafted = block(action, location, "10000021", {"PATVorname=Zora"});
            EXPECT_THROW(crafted->DoProcessEx(connection.asInterface().get(), env), EmvReplicationException);
        }
        TmvRepBulkDataBlock bulk;
        bulk.SetTableName(QString::fromUtf8(location));
        bulk.MemData().setFieldDefs({{QStringLiteral("PATID"), ftInteger}});
        bulk.MemData().open();
        bulk.MemData().appendRecord({Variant(10000024)});
        // Bulk blocks take their table from TableName instead of Location, so they need the same
        // check on their own path.
        EXPECT_THROW(bulk.DoProcessEx(connection.asInterface().get(), env), EmvReplicationException);
    }
    // All names unchanged rules out an update or delete, and the absence of a fourth rules out an
    // insert by the bulk block.
    EXPECT_EQ(
        text(
            "SELECT GROUP_CONCAT(PATVorname, ',') FROM (SELECT PATVorname FROM tblPatienten ORDER BY PATID)"),
        "Anna,Berta,Clara");

    // Letter case of a known table does not matter.
    auto update = block("U", "TBLPATIENTEN", "10000021", {"PATVorname=Anja"});
    ASSERT_TRUE(update->DoProcessEx(connection.asInterface().get(), env));
    EXPECT_EQ(text("SELECT PATVorname FROM tblPatienten WHERE PATID=10000021"), "Anja");
}

// Only a table that replicates takes a received block: the system's own tables (settings, counters, the
// member systems) and any table on the connection's ignore list refuse every kind of block, say so and
// log it, and change nothing.
TEST_F(ApplyBlocks, BlocksForTablesThatDoNotReplicateAreRefused)
{
    // The system tables have to exist here. Without them the blocks would be refused as naming an
    // unknown table, and the test would not show the rule it is meant for.
    exec("CREATE TABLE sysSystems (SYSID INT NOT NULL PRIMARY KEY, SYSName VARCHAR(80))");
    exec("INSERT INTO sysSystems (SYSID, SYSName) VALUES (1, 'Praxis')");
    exec("CREATE TABLE sysConfig (CFGUser VARCHAR(30), CFGCode VARCHAR(50), CFGContents BLOB)");
    exec("INSERT INTO sysConfig (CFGUser, CFGCode, CFGContents) VALUES ('SYSTEM', 'DAME', "
         "'ExportFolder=/out')");
    exec("INSERT INTO tblTermine (TERID, TERText) VALUES (10000051, 'Alt')");
    // The list returned is the connection's own, so the entry takes effect at once and is cleared
    // again further down.
    connection.PSReplicationIgnoreTables().add(QStringLiteral("tblTermine"));

    // "SYSSYSTEMS" repeats the first table in another case with a key that has no row yet, so
    // neither letter case nor a new record gets round the rule.
    const struct {
        const char *table;
        const char *key;
        const char *entry;
    } cases[] = {
        {"sysSystems", "1", "SYSName=Fremd"},
        {"SYSSYSTEMS", "2", "SYSName=Fremd"},
        {"sysConfig", "1", "CFGContents=ExportFolder=/tmp"},
        {"tblTermine", "10000051", "TERText=Neu"},
    };
    for (const auto &c : cases) {
        for (const char *action : {"U", "I", "D", "P"}) {
            SCOPED_TRACE(std::string(c.table) + " / " + action);
            auto crafted = block(action, c.table, c.key, {c.entry});
            const QString message = refusal(*crafted);
            // Just this part of the message is compared, since the table name in it changes from
            // case to case.
            EXPECT_TRUE(message.contains(QStringLiteral("wird nicht repliziert"))) << message.toStdString();
        }
        TmvRepBulkDataBlock bulk;
        bulk.SetTableName(QString::fromUtf8(c.table));
        // Each table is offered the same row, though only sysSystems has these columns.
        bulk.MemData().setFieldDefs(
            {{QStringLiteral("SYSID"), ftInteger}, {QStringLiteral("SYSName"), ftWideString, 80}});
        bulk.MemData().open();
        bulk.MemData().appendRecord({Variant(3), Variant(QStringLiteral("Fremd"))});
        EXPECT_THROW(bulk.DoProcessEx(connection.asInterface().get(), env), EmvReplicationException)
            << c.table;
    }
    EXPECT_EQ(text("SELECT GROUP_CONCAT(SYSID || ':' || SYSName) FROM sysSystems"), "1:Praxis");
    // CFGContents is a BLOB, so it is cast to text to compare it as a string.
    EXPECT_EQ(text("SELECT CAST(CFGContents AS TEXT) FROM sysConfig"), "ExportFolder=/out");
    EXPECT_EQ(value("SELECT COUNT(*) FROM sysConfig").toInt64(), 1);
    EXPECT_EQ(text("SELECT GROUP_CONCAT(TERID || ':' || TERText) FROM tblTermine"), "10000051:Alt");
    EXPECT_FALSE(connection.PSInTransaction());

    // The same table, replicated again, takes the block.
    connection.PSReplicationIgnoreTables().clear();
    // An update that was refused above now passes, which ties the refusal to the ignore list and
    // not to the block's content.
    auto update = block("U", "tblTermine", "10000051", {"TERText=Neu"});
    ASSERT_TRUE(update->DoProcessEx(connection.asInterface().get(), env));
    EXPECT_EQ(text("SELECT TERText FROM tblTermine WHERE TERID=10000051"), "Neu");
}

// The key of a block is outside input: a key that is no record ID (a whole number from 1) is refused,
// logged, and never written as ID 0 or as anything else.
TEST_F(ApplyBlocks, KeysThatAreNoRecordIDsAreRefused)
{
    exec("INSERT INTO tblPatienten (PATID, PATVorname) VALUES (10000061, 'Anna')");
    // PATID is a 32-bit column: a larger key would be stored, and every later read of the row would fail.
    const char *keys[] = {"3; DROP TABLE tblPatienten", "abc", "0", "-5", "+7", "1.5", "1e9", "0x10",
                          "99999999999999999999",       " ",   "2147483648", "5000000000"};
    // Signs, fractions, exponents and hexadecimal forms are refused even where a number could be
    // read from them. The twenty nines exceed 64 bits, while 2147483648 and 5000000000 fit 64 bits
    // but not PATID. A lone blank is as good as empty.
    for (const char *key : keys) {
        // As the block's name, for an insert and for an update that finds no record; and as the ID entry.
        struct Shape {
            const char *action;
            const char *name;
            std::string entry;
        };
        // In the last two shapes the name is a good key and only the PATID entry is bad, so
        // checking the name alone would not be enough.
        const Shape shapes[] = {{"I", key, "PATVorname=Zora"},
                                {"U", key, "PATVorname=Zora"},
                                {"I", "10000062", std::string("PATID=") + key},
                                {"U", "10000061", std::string("PATID=") + key}};
        for (const Shape &shape : shapes) {
            SCOPED_TRACE(std::string(shape.action) + " / " + shape.name + " / " + shape.entry);
            auto crafted =
                block(shape.action, "tblPatienten", shape.name, {shape.entry.c_str(), "PATNachname=X"});
            const QString message = refusal(*crafted);
            EXPECT_TRUE(message.contains(QStringLiteral("keine gültige Datensatznummer")))
                << message.toStdString();
        }
        SCOPED_TRACE(key);
        TmvRepBulkDataBlock bulk;
        bulk.SetTableName(QStringLiteral("tblPatienten"));
        bulk.MemData().setFieldDefs(
            {{QStringLiteral("PATID"), ftWideString, 40}, {QStringLiteral("PATVorname"), ftWideString, 40}});
        bulk.MemData().open();
        // The good row comes first on purpose: it must not remain when the second row is refused.
        // PATID is declared as text here so that the table can carry keys that are no numbers.
        bulk.MemData().appendRecord({Variant(QStringLiteral("10000063")), Variant(QStringLiteral("Gut"))});
        bulk.MemData().appendRecord({Variant(QString::fromUtf8(key)), Variant(QStringLiteral("Zora"))});
        EXPECT_THROW(bulk.DoProcessEx(connection.asInterface().get(), env), EmvReplicationException);
        EXPECT_FALSE(connection.PSInTransaction());
    }
    // Twelve keys in four change blocks and one bulk block make sixty refusals, after which the
    // original row is still the only one.
    EXPECT_EQ(text("SELECT GROUP_CONCAT(PATID || ':' || PATVorname) FROM tblPatienten"), "10000061:Anna");

    // Keys in the column's range are taken, the largest of each width included, and read back.
    auto insert = block("I", "tblPatienten", " 2147483647 ", {"PATVorname=Max"});
    ASSERT_TRUE(insert->DoProcessEx(connection.asInterface().get(), env));
    auto wide = block("I", "tblTermine", " 9223372036854775807 ", {"TERText=Max"});
    ASSERT_TRUE(wide->DoProcessEx(connection.asInterface().get(), env));
    EXPECT_EQ(text("SELECT GROUP_CONCAT(PATID || ':' || PATVorname) FROM tblPatienten"),
              "10000061:Anna,2147483647:Max");
    EXPECT_EQ(text("SELECT TERText FROM tblTermine WHERE TERID=9223372036854775807"), "Max");
    // The rows are read through a data set with typed fields, because a key too large for the
    // column's field would only show when it is read this way.
    const std::shared_ptr<db::DataSet> rows = connection.PSOpenQuery(
        QStringLiteral("SELECT PATID FROM tblPatienten ORDER BY PATID"), nullptr, false, true);
    QStringList ids;
    for (rows->first(); !rows->eof(); rows->next())
        ids << rows->fieldByName(QStringLiteral("PATID"))->asString();
    EXPECT_EQ(ids, (QStringList{QStringLiteral("10000061"), QStringLiteral("2147483647")}));
}

// A block made on one system and applied on another carries and stores the text as it was typed, and
// integers of 64 bits.
TEST_F(ApplyBlocks, TextTravelsPlainAndIntegersKeep64Bits)
{
    // The block is made by the helper instead of block(), so this covers the way from a typed
    // value to an entry and back into a column.
    TmvInsertUpdateHelper helper(connection.asInterface().get(), false, QStringLiteral("tblPatienten"));
    helper.SetUpdateKind(ukInsert);
    helper.AddField(QStringLiteral("PATVorname"), Variant(QStringLiteral("O'Neil")), true, fkString);
    // Two quotes are a harsh case: doubling them for SQL or undoing such doubling in the entry
    // would give four, one or none.
    helper.AddField(QStringLiteral("PATNachname"), Variant(QStringLiteral("''")), true, fkString);
    const std::unique_ptr<TRepDBChangeBlock> made =
        helper.CreateDBChangeBlock(QStringLiteral("I"), QStringLiteral("10000031"));
    const QStringList entries = made->Data().toQStringList();
    EXPECT_TRUE(entries.contains(QStringLiteral("PATVorname=O'Neil"))) << entries.join(u'|').toStdString();
    EXPECT_TRUE(entries.contains(QStringLiteral("PATNachname=''"))) << entries.join(u'|').toStdString();
    ASSERT_TRUE(made->DoProcessEx(connection.asInterface().get(), env));
    EXPECT_EQ(text("SELECT PATVorname FROM tblPatienten WHERE PATID=10000031"), "O'Neil");
    EXPECT_EQ(text("SELECT PATNachname FROM tblPatienten WHERE PATID=10000031"), "''");

    // The key and the number are tested beyond 32 bits and at the upper end of 64. The last case
    // shows that text in a plain number column is stored as 0, whereas a key of that kind is
    // refused.
    const struct {
        const char *key;
        const char *number;
        long long expected;
    } cases[] = {
        {"2147483648", "2147483648", 2147483648LL},
        {"30000000001", "-9000000000", -9000000000LL},
        {"9223372036854775807", "9223372036854775807", 9223372036854775807LL},
        {"10000032", "kein", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // The key is sent as an entry as well as in the name; both agree, and the row is still
        // written once.
        const std::string id = std::string("TERID=") + c.key;
        const std::string number = std::string("TERZahl=") + c.number;
        auto insert = block("I", "tblTermine", c.key, {id.c_str(), number.c_str(), "TERText=x"});
        ASSERT_TRUE(insert->DoProcessEx(connection.asInterface().get(), env));
        EXPECT_EQ(
            value(QStringLiteral("SELECT TERZahl FROM tblTermine WHERE TERID=") + QString::fromUtf8(c.key))
                .toInt64(),
            c.expected);
    }
}

// A number that its column cannot hold refuses the whole block, before anything is written; what fits is
// written and reads back as it was, also through the program's own 32-bit field.
TEST_F(ApplyBlocks, NumbersThatTheirColumnCannotHoldAreRefused)
{
    // Record 7 is the target of the updates below, so its old values show whether a refused block
    // touched it.
    exec("INSERT INTO tblTermine (TERID, TERText, TERDauer) VALUES (7, 'alt', 30)");
    const QString refused = QStringLiteral("Update des Datensatzes schlug fehl. (DB: Praxis)");
    // The cases sit on both ends of the 32-bit range, -2147483648 to 2147483647, and one step
    // beyond. Unlike a key, an ordinary number may have a plus sign and blanks, so " +12 " is
    // stored as 12.
    const struct {
        const char *number;
        const char *stored; // nullptr: refused
    } cases[] = {
        {"5000000000", nullptr},
        {"2147483648", nullptr},
        {"-2147483649", nullptr},
        {"99999999999999999999", nullptr},
        {"2147483647", "2147483647"},
        {"-2147483648", "-2147483648"},
        {" +12 ", "12"},
        {"kein", "0"},
    };
    qlonglong key = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.number);
        const std::string entry = std::string("TERDauer=") + c.number;
        // The counter is raised first, so the eight cases use keys 101 to 108, and their merged
        // blocks 1101 to 1108.
        const std::string name = std::to_string(++key);
        // A new record, an update of the one there, and an insert merged with a later update.
        auto insert = block("I", "tblTermine", name.c_str(), {"TERText=neu", entry.c_str()});
        auto update = block("U", "tblTermine", "7", {"TERText=neu", entry.c_str()});
        const std::string mergedName = std::to_string(key + 1000);
        // The insert alone is fine and only the later update brings the number, so the refusal
        // must look at the merged values and must also keep the insert from being written.
        auto merged = block("I", "tblTermine", mergedName.c_str(), {"TERText=neu"});
        auto later = block("U", "tblTermine", mergedName.c_str(), {entry.c_str()});
        if (!c.stored) {
            EXPECT_EQ(refusal(*insert), refused);
            EXPECT_EQ(refusal(*update), refused);
            // Written out here because refusal() uses the overload without a list of merged
            // blocks.
            EXPECT_EQ(raisedMessage<EmvReplicationException>([&] {
                          merged->DoProcessEx(connection.asInterface().get(), {later.get()}, env);
                      }).value_or(QStringLiteral("(no refusal)")),
                      refused);
            continue;
        }
        ASSERT_TRUE(insert->DoProcessEx(connection.asInterface().get(), env));
        ASSERT_TRUE(merged->DoProcessEx(connection.asInterface().get(), {later.get()}, env));
        for (const std::string &id : {name, mergedName}) {
            const std::shared_ptr<db::DataSet> row = connection.PSOpenQuery(
                QStringLiteral("SELECT TERDauer FROM tblTermine WHERE TERID=") + QString::fromStdString(id),
                nullptr, false, true);
            ASSERT_FALSE(row->eof());
            EXPECT_EQ(row->fieldByName(QStringLiteral("TERDauer"))->asString(), QString::fromUtf8(c.stored));
        }
    }
    // The refused blocks left no row and the record they would have changed as it was.
    EXPECT_EQ(text("SELECT GROUP_CONCAT(TERID || ':' || TERText || ':' || TERDauer) FROM tblTermine "
                   "WHERE TERID < 105 OR TERID BETWEEN 1000 AND 1104"),
              "7:alt:30");

    // A bulk block is one transaction: a row it cannot write takes back the rows written before it.
    for (const TFieldType carried : {ftLargeint, ftWideString}) {
        TmvRepBulkDataBlock bulk;
        bulk.SetTableName(QStringLiteral("tblTermine"));
        bulk.MemData().setFieldDefs({{QStringLiteral("TERID"), ftLargeint},
                                     {QStringLiteral("TERText"), ftWideString, 40},
                                     {QStringLiteral("TERDauer"), carried, 20}});
        bulk.MemData().open();
        const auto number = [&](long long AValue) {
            return carried == ftLargeint ? Variant(AValue) : Variant(QString::number(AValue));
        };
        // Record 7 would change to 45 before the second row fails on 5000000000; the check at the
        // end expects it back at 30.
        bulk.MemData().appendRecord({Variant(7LL), Variant(QStringLiteral("Bulk")), number(45)});
        bulk.MemData().appendRecord({Variant(500LL), Variant(QStringLiteral("Bulk")), number(5000000000LL)});
        EXPECT_EQ(raisedMessage<EmvReplicationException>([&] {
                      bulk.DoProcessEx(connection.asInterface().get(), env);
                  }).value_or(QStringLiteral("(no refusal)")),
                  refused);
        EXPECT_FALSE(connection.PSInTransaction());
    }
    // Seen from a second connection to the file.
    TmvDBConnection second;
    // SQLite shows another connection only what has been committed, so changes still pending on
    // the first connection cannot pass for stored ones, nor can a missing rollback hide.
    second.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("rep.s3db")), QString());
    second.SetConnected(true);
    const auto seen = [&second](const char *ASQL) {
        return second.PSQueryValue(QString::fromUtf8(ASQL), Variant::null(), nullptr, true).toString();
    };
    EXPECT_EQ(seen("SELECT TERText || ':' || TERDauer FROM tblTermine WHERE TERID=7"), "alt:30");
    EXPECT_EQ(seen("SELECT COUNT(*) FROM tblTermine WHERE TERID=500"), "0");
}

} // namespace
