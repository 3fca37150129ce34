// The writers of sysConfig, tblLogs and sysREChangeBlocks on a temporary SQLite file, read back with the
// settings reader, plain queries and the replication stream reader.
#include "data/mvuDBUtils.h"

#include "base/mvhAppConsts.h"
#include "base/mvuZLIBUtils.h"
#include "data/mvcDBConnection.h"
#include "data/mvuRepSystem.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/Clock.h"

#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace mv {
namespace {

// Exercises the writers of three system tables on a temporary SQLite file: the settings record,
// the log rows and the replication change blocks. SysTablesTest opens an empty database and offers
// helpers that create a table when a test asks for it; ChangeBlocksTest adds the tables its blocks
// need. Each test writes through the function under test and then looks at the result twice where
// it matters, as raw column contents and through the matching reader. Logs and change blocks take
// their IDs from sysTableIDs, so createNumbering comes before the first such write.
const QDateTime kNow(QDate(2024, 3, 15), QTime(10, 30, 0));

// Starts without any table, so a test can choose the column type or leave out a column to see how
// a writer reacts.
class SysTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        connection.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("sys.s3db")), QString());
        connection.SetConnected(true);
    }

    void exec(const QString &sql) { connection.PSExecuteStatement(sql, nullptr, nullptr, false, true); }
    Variant value(const QString &sql) { return connection.PSQueryValue(sql, Variant::null(), nullptr, true); }
    // The tables of the program's structure text that these writers need, and the two that are not in it.
    void createSysConfig(const QString &contentsType)
    {
        exec(
            QStringLiteral("CREATE TABLE sysConfig (CFGUser VARCHAR(30), CFGCode VARCHAR(50), CFGContents ") +
            contentsType + QStringLiteral(")"));
        // The connection caches the columns of a table it has seen; a table made anew must be read anew.
        ClearTableInfoCache(&connection);
    }
    // One row per table name. TIDCount holds the IDs reserved so far, not the rows written: after
    // eleven change blocks it stands at 20.
    void createNumbering()
    {
        exec(QStringLiteral("CREATE TABLE sysTableIDs (TIDTableName VARCHAR(64), TIDCount INT)"));
    }
    void createLogs()
    {
        exec(QStringLiteral(
            "CREATE TABLE tblLogs (LOGID BIGINT PRIMARY KEY, LOGAnlageAm DATETIME, LOGAnlageVon "
            "BIGINT, LOGAenderungAm DATETIME, LOGAenderungVon BIGINT, LOGTyp VARCHAR(50), LOGTyp2 "
            "VARCHAR(50), LOGDatum DATETIME, LOGExterneNr1 BIGINT, LOGExterneNr2 BIGINT, USRID "
            "BIGINT, LOGText IMAGE)"));
    }
    void createChangeBlocks()
    {
        exec(QStringLiteral(
            "CREATE TABLE sysREChangeBlocks (RECID BIGINT PRIMARY KEY, RECTimeStamp DATETIME, "
            "RECProcessed VARCHAR(1), USRID BIGINT, RECSystem INT, RECTemp INT, RECFilter1 INT, "
            "RECLocation VARCHAR(64), RECName VARCHAR(255), RECAction VARCHAR(1), RECData IMAGE, "
            "RECYear INT, RECMonth INT, RECDay INT)"));
    }
    // SetUp connects before a test can create sysSystems. Closing and opening again lets the
    // connection take up the system number entered since then.
    void reconnect()
    {
        connection.SetConnected(false);
        connection.SetConnected(true);
    }
    // Pairs names and texts by position, so texts needs at least as many entries as names; a
    // shorter list would be read past its end.
    std::shared_ptr<TmvNamedValues> values(const QStringList &names, const QStringList &texts)
    {
        auto result = std::make_shared<TmvNamedValues>();
        for (qsizetype i = 0; i < names.size(); ++i)
            result->SetValueAsString(names[i], texts[i]);
        return result;
    }
    // The function takes code before user, the reverse of the column order CFGUser, CFGCode.
    // Swapped arguments would store a record that storedContents does not find.
    void writeDame(const std::shared_ptr<TmvNamedValues> &AValues)
    {
        WriteSysConfigValues(&connection, QStringLiteral("DAME"), QStringLiteral("SYSTEM"), AValues);
    }
    std::shared_ptr<TmvNamedValues> readDame()
    {
        return ReadSysConfigValues(&connection, QStringLiteral("DAME"), QStringLiteral("SYSTEM"));
    }
    // Goes around the settings reader to get the column as it was written. A mistake made alike by
    // writer and reader would cancel out in a round trip, but shows here.
    QByteArray storedContents()
    {
        return value(QStringLiteral(
                         "SELECT CFGContents FROM sysConfig WHERE CFGUser='SYSTEM' AND CFGCode='DAME'"))
            .toByteArray();
    }

    // The connection is declared after the folder and therefore destroyed before it, so the file
    // is given up before the folder is deleted.
    QTemporaryDir dir;
    TmvDBConnection connection;
};

// ---- Settings record --------------------------------------------------------------------------------------

TEST_F(SysTablesTest, Settings_EveryValueReadsBackUnchangedInBothColumnKinds)
{
    // Runs parallel to texts below; both lists have 13 entries and must be changed together.
    const QStringList names = {
        QStringLiteral("Umlaute"), QStringLiteral("Euro"),  QStringLiteral("Tschechisch"),
        QStringLiteral("Emoji"),   QStringLiteral("Komma"), QStringLiteral("Gleich"),
        QStringLiteral("Ordner"),  QStringLiteral("Netz"),  QStringLiteral("Zeilen"),
        QStringLiteral("Zitat"),   QStringLiteral("Leer"),  QStringLiteral("Rand"),
        QStringLiteral("Tab"),
    };
    // Each text holds something that could break the stored form "name=value,name=value": commas,
    // further equals signs, quotes, line breaks, blanks at the edges or nothing at all. In
    // "\nachrichten" the backslash and the n must not turn into a line break. The Czech text and
    // the emoji do not fit Windows-1252, and since all values share one record, they decide the
    // encoding for the others too.
    const QStringList texts = {
        QStringLiteral("Grüße aus Österreich, ä ö ü ß"),
        QStringLiteral("5 €"),
        QStringLiteral("C:\\Přehled\\řeč"),
        QStringLiteral("😀 Feedback"),
        QStringLiteral("a,b,,c"),
        QStringLiteral("x=y=z"),
        QStringLiteral("C:\\Neuer Ordner\\nachrichten\\Neu"),
        QStringLiteral("\\\\nas\\Ausgang"),
        QStringLiteral("Zeile 1\r\nZeile 2\r\n"),
        QStringLiteral("sagt \"Hallo\" und 'Servus'"),
        QString(),
        QStringLiteral("  Blanks am Rand  "),
        QStringLiteral("a\tb"),
    };
    for (const QString &type : {QStringLiteral("IMAGE"), QStringLiteral("TEXT")}) {
        SCOPED_TRACE(type.toStdString());
        createSysConfig(type);
        writeDame(values(names, texts));
        const auto read = readDame();
        // An unquoted comma would split one item into several and a dropped empty value would lose
        // one, so the count is checked before the values.
        ASSERT_EQ(read->Count(), int(names.size()));
        for (qsizetype i = 0; i < names.size(); ++i)
            EXPECT_EQ(read->GetValueAsString(names[i]), texts[i]) << names[i].toStdString();
        // Looks at the type of the value, not its text, because the settings reader above accepts
        // both kinds and would not show the difference.
        EXPECT_EQ(value(QStringLiteral("SELECT CFGContents FROM sysConfig")).isStr(),
                  type == QStringLiteral("TEXT"))
            << "a memo column holds text, a binary column bytes";
        // Makes room for the second round, which creates the table with the other column type.
        exec(QStringLiteral("DROP TABLE sysConfig"));
    }
}

TEST_F(SysTablesTest, Settings_FirstWriteInsertsAndTheNextUpdatesTheOneRow)
{
    createSysConfig(QStringLiteral("IMAGE"));
    const QStringList names = {QStringLiteral("ExportFolder"), QStringLiteral("DOCXTemplate")};
    // The empty DOCXTemplate is still written, as "DOCXTemplate=", so the name survives and can be
    // read back as empty.
    writeDame(values(names, {QStringLiteral("C:\\Exchange"), QString()}));
    EXPECT_EQ(value(QStringLiteral("SELECT Count(*) FROM sysConfig")).toInt(), 1);
    // Windows-1252 bytes without byte-order mark, as the system always stored them.
    EXPECT_EQ(storedContents(), QByteArray("ExportFolder=C:\\\\Exchange,DOCXTemplate="));
    EXPECT_EQ(readDame()->GetValueAsString(QStringLiteral("ExportFolder")), QStringLiteral("C:\\Exchange"));

    // The same user and code again: the count must stay at one, and both values must be replaced,
    // including the one that was empty before.
    writeDame(values(names, {QStringLiteral("D:\\Ausgang"), QStringLiteral("C:\\Vorlage.docx")}));
    EXPECT_EQ(value(QStringLiteral("SELECT Count(*) FROM sysConfig")).toInt(), 1);
    const auto read = readDame();
    EXPECT_EQ(read->GetValueAsString(QStringLiteral("ExportFolder")), QStringLiteral("D:\\Ausgang"));
    EXPECT_EQ(read->GetValueAsString(QStringLiteral("DOCXTemplate")), QStringLiteral("C:\\Vorlage.docx"));
}

TEST_F(SysTablesTest, Settings_StoredFormKeepsAnsiForOldReadersAndUsesUtf8OnlyWhenNeeded)
{
    createSysConfig(QStringLiteral("IMAGE"));
    struct Case {
        QString value;
        QByteArray stored;
    };
    // The quotes enclose the whole item with its name, not just the value. An apostrophe needs
    // none, and SQL escaping must not leak into the stored bytes.
    const Case cases[] = {
        // A blank quotes the item; umlauts and the euro sign fit Windows-1252.
        {QStringLiteral("C:\\Neuer Ordner"), QByteArray("\"Ordner=C:\\\\Neuer Ordner\"")},
        {QStringLiteral("Grüße €"), toAnsi(QStringLiteral("\"Ordner=Grüße €\""))},
        {QStringLiteral("O'Brien"), QByteArray("Ordner=O'Brien")},
        // Outside Windows-1252: UTF-8 behind its byte-order mark instead of "?".
        {QStringLiteral("řeč"), QByteArray("\xEF\xBB\xBF") + QStringLiteral("Ordner=řeč").toUtf8()},
    };
    // Each round overwrites the same record, so the comparison of the full contents would also
    // reveal remains of the previous value.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        writeDame(values({QStringLiteral("Ordner")}, {c.value}));
        EXPECT_EQ(storedContents(), c.stored);
    }
    // A text column gets the plain string, without the encoding choice made for bytes.
    exec(QStringLiteral("DROP TABLE sysConfig"));
    createSysConfig(QStringLiteral("TEXT"));
    writeDame(values({QStringLiteral("Ordner")}, {QStringLiteral("O'Brien")}));
    EXPECT_EQ(value(QStringLiteral("SELECT CFGContents FROM sysConfig")).toString(),
              QStringLiteral("Ordner=O'Brien"));
}

TEST_F(SysTablesTest, Settings_KeysWithApostrophesAndCommasStayOneRecord)
{
    createSysConfig(QStringLiteral("IMAGE"));
    // An unescaped apostrophe would end the SQL literal early, both when looking for the record
    // and when inserting it.
    const QString user = QStringLiteral("O'Brien, Praxis");
    const QString code = QStringLiteral("DA'ME");
    WriteSysConfigValues(&connection, code, user, values({QStringLiteral("A")}, {QStringLiteral("1")}));
    WriteSysConfigValues(&connection, code, user, values({QStringLiteral("A")}, {QStringLiteral("2")}));
    writeDame(values({QStringLiteral("A")}, {QStringLiteral("3")}));
    // Three writes leave two records: the second found the first by its key, and the third has a
    // key of its own. If the lookup failed on the apostrophes, there would be three.
    EXPECT_EQ(value(QStringLiteral("SELECT Count(*) FROM sysConfig")).toInt(), 2);
    // The value 2 shows that the later write under the same key won and that the DAME record with
    // 3 did not touch it.
    EXPECT_EQ(ReadSysConfigValues(&connection, code, user)->GetValueAsString(QStringLiteral("A")),
              QStringLiteral("2"));
    EXPECT_EQ(readDame()->GetValueAsString(QStringLiteral("A")), QStringLiteral("3"));
}

TEST_F(SysTablesTest, Settings_TableWithoutContentsColumnFailsByName)
{
    exec(QStringLiteral("CREATE TABLE sysConfig (CFGUser VARCHAR(30), CFGCode VARCHAR(50))"));
    // Written out instead of using EXPECT_THROW because the message is compared as well; it has to
    // name both the field and the table. An exception of another type is not caught here and fails
    // the test.
    try {
        writeDame(values({QStringLiteral("A")}, {QStringLiteral("1")}));
        FAIL() << "no error";
    } catch (const EDBUtilsException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Field CFGContents not found in table sysConfig"));
    }
}

// ---- Log records ------------------------------------------------------------------------------------------

TEST_F(SysTablesTest, Log_WritesOneRowWithNewIDDateAndPackedText)
{
    // The log writer takes its dates from the clock. Holding it at kNow lets the test compare the
    // three date columns with one known value.
    ScopedClock clock(kNow);
    createNumbering();
    createLogs();

    // The letter ř does not exist in Windows-1252, so this text can only survive if the writer
    // switches to UTF-8.
    const QString text = QStringLiteral("Übertragung fertig\r\nPacient: Dvořák");
    const int64_t first =
        AddLogRecord(&connection, QStringLiteral("Export"), QStringLiteral("DaMe"), text, 4711, 0);
    // An ID is the system number times 10,000,000 plus a running count. There is no sysSystems
    // table here and the IDs start at 10000001; the change block test below has system 3 and gets
    // 30000001.
    EXPECT_EQ(first, 10000001);
    EXPECT_EQ(AddLogRecord(&connection, QStringLiteral("Export"), QString(), QString(), 0, 0), 10000002);

    // Sorting by ID puts the record with the full values first and the nearly empty one second.
    const std::shared_ptr<db::DataSet> rows =
        connection.PSOpenQuery(QStringLiteral("SELECT * FROM tblLogs ORDER BY LOGID"), nullptr, false, true);
    ASSERT_FALSE(rows->eof());
    EXPECT_EQ(rows->fieldByName(QStringLiteral("LOGID"))->asLargeInt(), 10000001);
    EXPECT_EQ(rows->fieldByName(QStringLiteral("LOGTyp"))->asString(), QStringLiteral("Export"));
    EXPECT_EQ(rows->fieldByName(QStringLiteral("LOGTyp2"))->asString(), QStringLiteral("DaMe"));
    const TDateTime now = EncodeDateTime(2024, 3, 15, 10, 30, 0, 0);
    EXPECT_DOUBLE_EQ(rows->fieldByName(QStringLiteral("LOGDatum"))->asDateTime(), now);
    EXPECT_DOUBLE_EQ(rows->fieldByName(QStringLiteral("LOGAnlageAm"))->asDateTime(), now);
    EXPECT_DOUBLE_EQ(rows->fieldByName(QStringLiteral("LOGAenderungAm"))->asDateTime(), now);
    EXPECT_EQ(rows->fieldByName(QStringLiteral("LOGExterneNr1"))->asLargeInt(), 4711);
    EXPECT_TRUE(rows->fieldByName(QStringLiteral("LOGExterneNr2"))->isNull()) << "0 is not written";
    EXPECT_EQ(rows->fieldByName(QStringLiteral("USRID"))->asLargeInt(), CurrentUserID);
    const QByteArray packed = rows->fieldByName(QStringLiteral("LOGText"))->asBytes();
    // The order matters when reading: the signature belongs to the packed bytes, while the
    // byte-order mark lies inside them and can be evaluated only after unpacking.
    EXPECT_TRUE(HasCMP2Signature(packed));
    EXPECT_EQ(BytesToTextByBOM(mvUncompressBytes(packed)), text) << "ř is kept";

    rows->next();
    EXPECT_TRUE(rows->fieldByName(QStringLiteral("LOGText"))->isNull()) << "an empty text is not written";
}

TEST_F(SysTablesTest, Log_AnsiTextIsStoredAsWindows1252)
{
    createNumbering();
    createLogs();
    AddLogRecord(&connection, QStringLiteral("Export"), QString(), QStringLiteral("Grüße"), 0, 0);
    const QByteArray packed = value(QStringLiteral("SELECT LOGText FROM tblLogs")).toByteArray();
    // All letters of "Grüße" fit Windows-1252, so the unpacked text is 5 bytes without a mark;
    // UTF-8 would need 7.
    EXPECT_EQ(mvUncompressBytes(packed), toAnsi(QStringLiteral("Grüße")));
}

// ---- Change blocks ----------------------------------------------------------------------------------------

class ChangeBlocksTest : public SysTablesTest {
protected:
    // The base class has to run first, since the tables are created through the connection it
    // opens.
    void SetUp() override
    {
        SysTablesTest::SetUp();
        createNumbering();
        createChangeBlocks();
    }
    // CompressChangeBlocks is shared by all tests of the program. Resetting it here instead of in
    // the test that changes it works even when an ASSERT ends that test early.
    void TearDown() override { CompressChangeBlocks = true; }

    // Hands out a raw pointer that the test owns. It must delete the block itself unless it passes
    // true as last argument to SaveChangeBlockRecord, which then frees it. The time 09:05 is fixed
    // so that the date columns can be checked without holding the clock.
    static TRepDBChangeBlock *newBlock(const QString &AKey)
    {
        auto *block = TRepCustomChangeBlock::ExCreate<TRepDBChangeBlock>(
            nullptr, QStringLiteral("U"), AKey, QStringLiteral("tblPatienten"),
            EncodeDateTime(2024, 3, 15, 9, 5, 0, 0), 0);
        block->Data().add(QStringLiteral("PATVorname=Anna"));
        block->Data().add(QStringLiteral("PATNachname=Berg"));
        return block;
    }
};

TEST_F(ChangeBlocksTest, RowCarriesTheBlockItsIDSystemAndDateKey)
{
    // System 3: sysSystems names this installation.
    exec(QStringLiteral("CREATE TABLE sysSystems (SYSID INT, SYSName VARCHAR(80), SYSMySystem VARCHAR(1), "
                        "SYSDeleteTimestamp DATETIME)"));
    exec(QStringLiteral("INSERT INTO sysSystems VALUES (3, 'Filiale', 'J', NULL)"));
    // Without this the connection would still work with the state from SetUp, when sysSystems did
    // not exist. The ASSERT stops the test if the number is not 3, as the expected IDs build on
    // it.
    reconnect();
    ASSERT_EQ(connection.PSSystemID(), 3);

    TRepDBChangeBlock *block = newBlock(QStringLiteral("10000001"));
    // The block is kept, because its new ID and its later deletion need the object.
    ASSERT_TRUE(SaveChangeBlockRecord(&connection, block, false));
    EXPECT_EQ(block->ChangeID(), 30000001);

    const std::shared_ptr<db::DataSet> row =
        connection.PSOpenQuery(QStringLiteral("SELECT * FROM sysREChangeBlocks"), nullptr, false, true);
    ASSERT_FALSE(row->eof());
    EXPECT_EQ(row->fieldByName(QStringLiteral("RECID"))->asLargeInt(), 30000001);
    // This is the time given to the block, not the time of writing. Year, month and day further
    // down come from the same date, 2024, 3 and 15.
    EXPECT_DOUBLE_EQ(row->fieldByName(QStringLiteral("RECTimeStamp"))->asDateTime(),
                     EncodeDateTime(2024, 3, 15, 9, 5, 0, 0));
    EXPECT_EQ(row->fieldByName(QStringLiteral("RECProcessed"))->asString(), QStringLiteral("J"));
    EXPECT_EQ(row->fieldByName(QStringLiteral("USRID"))->asLargeInt(), 0);
    EXPECT_EQ(row->fieldByName(QStringLiteral("RECSystem"))->asInteger(), 3);
    EXPECT_EQ(row->fieldByName(QStringLiteral("RECTemp"))->asInteger(), 0);
    EXPECT_EQ(row->fieldByName(QStringLiteral("RECFilter1"))->asInteger(), 336875919);
    EXPECT_EQ(row->fieldByName(QStringLiteral("RECLocation"))->asString(), QStringLiteral("tblPatienten"));
    EXPECT_EQ(row->fieldByName(QStringLiteral("RECName"))->asString(), QStringLiteral("10000001"));
    EXPECT_EQ(row->fieldByName(QStringLiteral("RECAction"))->asString(), QStringLiteral("U"));
    EXPECT_EQ(row->fieldByName(QStringLiteral("RECYear"))->asInteger(), 2024);
    EXPECT_EQ(row->fieldByName(QStringLiteral("RECMonth"))->asInteger(), 3);
    EXPECT_EQ(row->fieldByName(QStringLiteral("RECDay"))->asInteger(), 15);

    const QByteArray data = row->fieldByName(QStringLiteral("RECData"))->asBytes();
    EXPECT_TRUE(HasCMP2Signature(data));
    const std::unique_ptr<TReplicationBaseClass> read = replicationBlockFromBytes(data);
    // The reader returns a base class pointer and the cast gives null for any other block type, so
    // the ASSERT has to come before the first access. The object stays owned by read.
    auto *readBlock = qobject_cast<TRepDBChangeBlock *>(read.get());
    ASSERT_NE(readBlock, nullptr);
    EXPECT_EQ(readBlock->ChangeID(), 30000001) << "the ID is stored into the block before it is streamed";
    EXPECT_EQ(readBlock->Location(), QStringLiteral("tblPatienten"));
    EXPECT_EQ(readBlock->Name(), QStringLiteral("10000001"));
    EXPECT_EQ(readBlock->Data().commaText(), QStringLiteral("PATVorname=Anna,PATNachname=Berg"));
    delete block;
}

TEST_F(ChangeBlocksTest, ChangeIDsComeInBlocksOfTen)
{
    std::vector<int64_t> ids;
    // Eleven rounds go one past a reserve of ten, so the step to the next reserve is covered.
    for (int i = 0; i < 11; ++i) {
        TRepDBChangeBlock *block = newBlock(QString::number(i));
        ASSERT_TRUE(SaveChangeBlockRecord(&connection, block, false));
        ids.push_back(block->ChangeID());
        delete block;
        // After a single block the counter already stands at 10: the whole reserve is entered at
        // once, and the next nine blocks need no change to the row.
        if (i == 0) {
            EXPECT_EQ(value(QStringLiteral("SELECT TIDCount FROM sysTableIDs WHERE TIDTableName="
                                           "'sysREChangeBlocks'"))
                          .toInt(),
                      10)
                << "the first block reserves ten";
        }
    }
    // The IDs must run on without a gap where one reserve ends and the next begins, from 10000010
    // to 10000011.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(ids[size_t(i)], 10000001 + i);
    EXPECT_EQ(value(QStringLiteral("SELECT TIDCount FROM sysTableIDs WHERE TIDTableName='sysREChangeBlocks'"))
                  .toInt(),
              20)
        << "the eleventh reserves the next ten";
    // Eleven rows against a counter of 20: the rest of the second reserve is not in use yet.
    EXPECT_EQ(value(QStringLiteral("SELECT Count(*) FROM sysREChangeBlocks")).toInt(), 11);
}

TEST_F(ChangeBlocksTest, UncompressedBlocksAreTheBareStream)
{
    CompressChangeBlocks = false;
    TRepDBChangeBlock *block = newBlock(QStringLiteral("7"));
    // The last argument hands the block over, so it must be neither used nor deleted after this
    // line.
    ASSERT_TRUE(SaveChangeBlockRecord(&connection, block, true));
    const QByteArray data = value(QStringLiteral("SELECT RECData FROM sysREChangeBlocks")).toByteArray();
    EXPECT_TRUE(data.startsWith("TPF0"));
    // The same function reads packed data in the test above, so it has to recognise both forms by
    // their first bytes. Comparing with a std::string makes EXPECT_EQ compare the text; two char
    // pointers would be compared by address.
    EXPECT_EQ(replicationBlockFromBytes(data)->metaObject()->className(),
              std::string("mv::TRepDBChangeBlock"));
}

TEST_F(ChangeBlocksTest, BlockIsFreedWhenAskedAlsoWhenWritingFails)
{
    // A QPointer turns null when its object is destroyed, so the test can ask whether the block is
    // gone without touching freed memory.
    QPointer<TRepDBChangeBlock> kept = newBlock(QStringLiteral("1"));
    ASSERT_TRUE(SaveChangeBlockRecord(&connection, kept, false));
    EXPECT_FALSE(kept.isNull());
    delete kept.data();

    QPointer<TRepDBChangeBlock> freed = newBlock(QStringLiteral("2"));
    ASSERT_TRUE(SaveChangeBlockRecord(&connection, freed, true));
    EXPECT_TRUE(freed.isNull());

    // With the table gone the write has to fail, which puts the block on the error path.
    exec(QStringLiteral("DROP TABLE sysREChangeBlocks"));
    QPointer<TRepDBChangeBlock> failed = newBlock(QStringLiteral("3"));
    EXPECT_ANY_THROW(SaveChangeBlockRecord(&connection, failed, true));
    // Ownership passes with the call, not with its success: a caller that passed true must not
    // delete the block in its exception handler, or it would be freed twice.
    EXPECT_TRUE(failed.isNull());
}

} // namespace
} // namespace mv
