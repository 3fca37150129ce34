/*
 * Checks how replication blocks are written to bytes, read back, shown as text, copied and
 * processed. The stream tests compare hand-built byte sequences, or send a block through
 * replicationBlockToBytes and replicationBlockFromBytes and compare the result with the source.
 * The bulk tests fill blocks from a small SQLite table under a fixed clock. Reading depends on the
 * registered classes, and the texts on the format settings, both of which module start-up provides
 * for the whole process; the last test takes them down and must therefore put them back.
 */
#include "data/mvuRepSystem.h"

#include "base/mvuSysUtils.h"
#include "base/mvuZLIBUtils.h"
#include "platform/db/Params.h"
#include "platform/db/SqliteConnection.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/FormatSettings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the global
// namespace, where QString lives. Inside the unnamed namespace below it would not be found, and
// failures would print strings in a less readable form.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace mv;

// Blanks only group the digits for the reader: "14 08000000" gives five bytes.
QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(QByteArray(digits).replace(' ', ""));
}

// Gives four bytes with the lowest first, as the stream stores lengths; 1000, which is 0x3E8,
// becomes E8 03 00 00.
QByteArray le32(qsizetype value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The bytes go through a database parameter, the way the class itself offers to create such an
// object. The shared pointer takes over the raw pointer that is returned.
std::shared_ptr<Component> memoryWith(const QByteArray &bytes)
{
    db::Param param(QStringLiteral("p"));
    param.setAsBlob(bytes);
    return std::shared_ptr<Component>(TMemoryObject::CreateFromParam(param));
}

// Sends a block through the stream and returns it as the class the caller expects, or null with a
// recorded failure if another class comes back.
template <class T> std::unique_ptr<T> roundTrip(const TReplicationBaseClass &block)
{
    std::unique_ptr<TReplicationBaseClass> back = replicationBlockFromBytes(replicationBlockToBytes(block));
    auto *typed = qobject_cast<T *>(back.get());
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(typed, nullptr) << back->streamClassName().toStdString();
    // Ownership is released only after a successful cast. If the cast fails, back still holds the
    // object and deletes it.
    if (typed)
        back.release();
    return std::unique_ptr<T>(typed);
}

// The same moment as the clock in the BulkBlock fixture, which lets blocks stamped at creation be
// compared with it.
const TDateTime Feb1st = EncodeDateTime(2024, 2, 1, 10, 0, 0, 0);

// ---- Stream form
// ---------------------------------------------------------------------------------------------

TEST(RepStreamForm, EmptyChangeBlockStillWritesItsNameFirst)
{
    // Nothing is set, so the expected bytes show which properties are written even at their
    // default; Timestamp, Location, Action and DestinationID do not appear.
    TRepCustomChangeBlock block;
    // Names are preceded by their length: 0x15 is 21, the length of the class name. The two zero
    // bytes at the end close the property list and the list of children, so both are needed even
    // when there are no children.
    const QByteArray expected = QByteArray("TPF0") + hex("15") + "TRepCustomChangeBlock" +
                                hex("00") +                               // empty name
                                hex("04") + "Name" + hex("12 00000000") + // ""
                                hex("08") + "ChangeID" + hex("02 00") +   // 64-bit: always
                                hex("0D") + "ReplicationID" + hex("02 00") + hex("04") + "User" +
                                hex("02 00") + hex("00") + hex("00");
    // Both sides are compared as spaced hex text, so a failure shows the differing bytes in
    // readable form.
    EXPECT_EQ(replicationBlockToBytes(block).toHex(' '), expected.toHex(' '));
}

TEST(RepStreamForm, ChangeBlockPropertiesInTheirOrder)
{
    // Every value differs from its default, so that the properties left out in the test above
    // appear here at their place in the order.
    TRepDBChangeBlock block;
    block.SetName(QStringLiteral("10000001"));
    block.SetTimestamp(1.5);
    block.SetChangeID(10000005);
    block.SetLocation(QStringLiteral("tblPatienten"));
    block.SetAction(QStringLiteral("U"));
    block.SetDestinationID(2);
    block.Data().add(QStringLiteral("PATVorname=Anna"));
    block.AdditionalData().add(QStringLiteral("x"));
    // Integers take the smallest form that fits: 2 needs one byte after the type 02, while
    // 10000005, or 0x00989685, is written as type 04 and the bytes 85 96 98 00. The date 1.5 is an
    // eight-byte double, lowest byte first. String lists open with 01 and end with 00.
    const QByteArray expected =
        QByteArray("TPF0") + hex("11") + "TRepDBChangeBlock" + hex("00") +                   //
        hex("04") + "Name" + hex("14 08000000") + "10000001" +                               //
        hex("09") + "Timestamp" + hex("11 000000000000F83F") +                               // vaDate 1.5
        hex("08") + "ChangeID" + hex("04 85969800") +                                        // vaInt32
        hex("0D") + "ReplicationID" + hex("02 00") + hex("04") + "User" + hex("02 00") +     //
        hex("08") + "Location" + hex("14 0C000000") + "tblPatienten" +                       //
        hex("06") + "Action" + hex("14 01000000") + "U" +                                    //
        hex("0D") + "DestinationID" + hex("02 02") +                                         //
        hex("0C") + "Data.Strings" + hex("01 14 0F000000") + "PATVorname=Anna" + hex("00") + //
        hex("0E") + "AdditionalData" + hex("01 14 01000000") + "x" + hex("00") +             // defined, last
        hex("00") + hex("00");
    EXPECT_EQ(replicationBlockToBytes(block).toHex(' '), expected.toHex(' '));
}

TEST(RepStreamForm, EveryBlockClassRoundTrips)
{
    // A factory per class, so each block is created inside the trace of its own case. The smart
    // pointer of the derived class converts to the base pointer on return.
    struct Case {
        const char *className;
        std::function<std::unique_ptr<TReplicationBaseClass>()> make;
    };
    const Case cases[] = {
        {"TReplicationBaseClass",
         [] {
             auto b = std::make_unique<TReplicationBaseClass>();
             b->SetTimestamp(Feb1st);
             // A negative value checks that the sign survives the short integer forms.
             b->setTag(-3);
             return b;
         }},
        {"TRepFileHeader",
         [] {
             auto b = std::make_unique<TRepFileHeader>();
             b->SetFrom(QStringLiteral("Filiale Graz"));
             // The umlaut makes the text go beyond ASCII, so a wrong encoding would change it on
             // the way.
             b->SetProgramm(QStringLiteral("Rückmeldung"));
             b->SetReplicationBlocks(0);
             return b;
         }},
        {"TRepReplicationBlock",
         [] {
             auto b = std::make_unique<TRepReplicationBlock>();
             // 5000000000 does not fit 32 bits, so this value needs the 64-bit integer form.
             b->SetReplicationID(5000000000LL);
             b->SetChangeBlocks(17);
             b->SetFromTimeStamp(Feb1st);
             b->SetSystemID(3);
             return b;
         }},
        {"TRepCustomChangeBlock",
         [] {
             auto b = std::unique_ptr<TRepCustomChangeBlock>(
                 TRepCustomChangeBlock::ExCreate(nullptr, QStringLiteral("D"), QStringLiteral("30000007"),
                                                 QStringLiteral("tblAdressen"), Feb1st, -1));
             b->SetChangeID(30000012);
             b->AdditionalData().setText(QStringLiteral("eins\r\nzwei"));
             return b;
         }},
        {"TRepInfoBlock",
         [] {
             auto b = std::make_unique<TRepInfoBlock>();
             b->SetKind(QStringLiteral("Hinweis"));
             b->Info().setText(QStringLiteral("Zeile 1\r\nZeile 2"));
             return b;
         }},
        {"TRepStructureCheckBlock",
         [] {
             auto b = std::make_unique<TRepStructureCheckBlock>();
             b->SetStructure(QStringLiteral("T:tblPatienten\r\nF:PATID;I;0;P;;"));
             b->SetIgnorePrefixes(QStringLiteral("ZZZ"));
             b->SetIgnoreTables(QStringLiteral("tblLogs"));
             b->SetTables(QStringLiteral("tblPatienten"));
             return b;
         }},
        {"TmvRepBulkDataBlock",
         [] {
             auto b = std::make_unique<TmvRepBulkDataBlock>();
             b->SetTableName(QStringLiteral("tblTherapeuten"));
             b->SetUserTag(9);
             b->MemData().setFieldDefs({{QStringLiteral("THEID"), ftLargeint, 0, true}});
             b->MemData().open();
             // The row makes the table's content part of the comparison; DisplayInfo below renders
             // it as well.
             b->MemData().appendRecord({Variant(10000001LL)});
             return b;
         }},
        {"TRepDBChangeBlock",
         [] {
             auto b = std::make_unique<TRepDBChangeBlock>();
             b->SetName(QStringLiteral("10000001"));
             b->Data().add(QStringLiteral("PATVorname=Anna"));
             // One entry is plain text and one has an object attached, so both the strings and the
             // objects of the list are written.
             b->Data().addObject(QStringLiteral("PATFoto"), memoryWith(hex("FFD8")));
             return b;
         }},
        {"TDBChangeBlock",
         [] {
             auto b = std::make_unique<TDBChangeBlock>();
             b->SetAction(QStringLiteral("P"));
             b->SetUser(10000000000LL);
             return b;
         }},
        {"TRepMemberStatus",
         [] {
             auto b = std::make_unique<TRepMemberStatus>();
             b->Append(2, QStringLiteral("Filiale"), 0, 0, Feb1st);
             return b;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.className);
        const std::unique_ptr<TReplicationBaseClass> block = c.make();
        const QByteArray bytes = replicationBlockToBytes(*block);
        const std::unique_ptr<TReplicationBaseClass> back = replicationBlockFromBytes(bytes);
        // The reader has to create the class named in the stream, not a base class that happens to
        // hold the same properties.
        EXPECT_EQ(back->streamClassName(), QString::fromUtf8(c.className));
        // Every property is written, so equal streams mean equal blocks.
        EXPECT_EQ(replicationBlockToBytes(*back).toHex(' '), bytes.toHex(' '));
        // Display texts are compared too, because they are computed from the restored state and
        // not from the stream.
        EXPECT_EQ(back->DisplayInfo(), block->DisplayInfo());
    }
}

TEST(RepStreamForm, PatientChangeKeepsItsEntriesInOrder)
{
    // ExCreate returns a raw pointer; with no owner given, the unique_ptr takes it over.
    auto block = std::unique_ptr<TRepDBChangeBlock>(TRepCustomChangeBlock::ExCreate<TRepDBChangeBlock>(
        nullptr, QStringLiteral("U"), QStringLiteral("10000001"), QStringLiteral("tblPatienten"), Feb1st, 0));
    block->Data().add(QStringLiteral("PATVorname=Anna"));
    block->Data().add(QStringLiteral("PATNachname=Berg"));

    const auto back = roundTrip<TRepDBChangeBlock>(*block);
    EXPECT_EQ(back->Location(), QStringLiteral("tblPatienten"));
    EXPECT_EQ(back->Name(), QStringLiteral("10000001"));
    EXPECT_EQ(back->Action(), QStringLiteral("U"));
    // An exact comparison is correct for this floating-point date, because it travels as its eight
    // bytes and not as text.
    EXPECT_EQ(back->Timestamp(), Feb1st);
    EXPECT_EQ(back->Data().toQStringList(), (QStringList{"PATVorname=Anna", "PATNachname=Berg"}));
    // The group name is built from Location and Name with a bar between them, so it is right only
    // if both were restored.
    EXPECT_EQ(back->GroupName(), QStringLiteral("tblPatienten|10000001"));
}

TEST(RepStreamForm, MemoryObjectEntryTravelsAsDataObjects)
{
    TRepDBChangeBlock block;
    block.SetName(QStringLiteral("10000001"));
    block.Data().add(QStringLiteral("PATVorname=Anna"));
    // The bytes start with zero and contain FF, so neither a text terminator nor a character
    // conversion could go unnoticed.
    block.Data().addObject(QStringLiteral("PATFoto"), memoryWith(hex("00FF0A")));
    const QByteArray bytes = replicationBlockToBytes(block);
    EXPECT_TRUE(bytes.contains("Data.Objects"));

    const auto back = roundTrip<TRepDBChangeBlock>(block);
    // An ASSERT, because the entries are accessed by index below.
    ASSERT_EQ(back->Data().count(), 2);
    const auto memory = std::dynamic_pointer_cast<TMemoryObject>(back->Data().ComponentAt(1));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->AsBytes(), hex("00FF0A"));
    // An entry without an object yields null at its own index, so the object of the second entry
    // has not slipped to the first.
    EXPECT_EQ(back->Data().ComponentAt(0), nullptr);

    // Without objects there is no Data.Objects.
    TRepDBChangeBlock plain;
    plain.Data().add(QStringLiteral("PATVorname=Anna"));
    EXPECT_FALSE(replicationBlockToBytes(plain).contains("Data.Objects"));
}

TEST(RepStreamForm, OnlyReplicationClassesAreRead)
{
    // A memory object is readable, but it is no block.
    TMemoryObject memory;
    // The class is registered, so the stream can be read; the refusal comes from the check that
    // the result is a replication block, and names the class.
    try {
        replicationBlockFromBytes(componentToBytes(memory));
        FAIL() << "no exception";
    } catch (const EReadError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("TMemoryObject ist kein Replikationsblock")))
            << e.what();
    }
    // Any other class is refused before it is created, at the root and inside Data.Objects.
    const QByteArray foreignRoot = QByteArray("TPF0") + hex("0D") + "TTableCascade" + hex("00 00 00");
    EXPECT_THROW(replicationBlockFromBytes(foreignRoot), EClassNotFound);
    // The object list has a single string entry and carries the foreign component as its object.
    const QByteArray content =
        hex("01 14 01000000") + "a" + hex("00") + hex("01000000 00000000") + foreignRoot;
    // The wrapper is an allowed block class, so only a check on nested objects as well can stop
    // the inner class. The content length is computed, which keeps the stream well formed.
    const QByteArray foreignObject = QByteArray("TPF0") + hex("11") + "TRepDBChangeBlock" + hex("00") +
                                     hex("0C") + "Data.Objects" + hex("0A") + le32(content.size()) + content +
                                     hex("00 00");
    EXPECT_THROW(replicationBlockFromBytes(foreignObject), EClassNotFound);
    // Ten block classes, the ones in the round-trip test, and TMemoryObject. A newly registered
    // class changes this number and needs a case there as well.
    EXPECT_EQ(replicationClasses().classNames().size(), 11);
}

TEST(RepStreamForm, NestedObjectStreamsAreLimited)
{
    // Each block carries the next one as the object of its only entry.
    const auto chain = [](int depth) {
        auto root = std::make_shared<TRepDBChangeBlock>();
        // A plain pointer is enough to walk down, because each new block is owned by the entry of
        // the block above it.
        TRepDBChangeBlock *block = root.get();
        for (int i = 0; i < depth; ++i) {
            auto next = std::make_shared<TRepDBChangeBlock>();
            block->Data().addObject(QStringLiteral("next"), next);
            block = next.get();
        }
        block->SetName(QStringLiteral("innermost"));
        return root;
    };
    // The limit itself must still be readable, so the first chain has exactly MaxNesting inner
    // blocks.
    const auto within =
        replicationBlockFromBytes(replicationBlockToBytes(*chain(ComponentReader::MaxNesting)));
    const auto *block = qobject_cast<TRepDBChangeBlock *>(within.get());
    // The loop stops at the first null, so a level that is missing or of another class ends in the
    // ASSERT below instead of a crash.
    for (int i = 0; block && i < ComponentReader::MaxNesting; ++i)
        block = qobject_cast<TRepDBChangeBlock *>(block->Data().ComponentAt(0).get());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Name(), QStringLiteral("innermost"));

    // One level more must be refused, which fixes the limit from both sides.
    EXPECT_THROW(replicationBlockFromBytes(replicationBlockToBytes(*chain(ComponentReader::MaxNesting + 1))),
                 EReadError);
}

TEST(RepStreamForm, SaveToParamPacksOnRequest)
{
    TRepDBChangeBlock block;
    block.SetName(QStringLiteral("10000001"));
    block.Data().add(QStringLiteral("PATVorname=Anna"));

    db::Param packed;
    // The second argument asks for compression, and the parameter becomes a blob.
    block.SaveToParam(packed, true);
    EXPECT_EQ(packed.dataType(), ftBlob);
    EXPECT_TRUE(HasCMP2Signature(packed.value().toByteArray()));
    // The packed bytes go to the reader as they are: it recognises the compressed form, so callers
    // need not know how a block was stored.
    const auto back = replicationBlockFromBytes(packed.value().toByteArray());
    EXPECT_EQ(qobject_cast<TRepDBChangeBlock *>(back.get())->Data().text(),
              QStringLiteral("PATVorname=Anna\r\n"));

    db::Param plain;
    block.SaveToParam(plain, false);
    // Without packing, the parameter holds exactly the stream bytes, with nothing added in front.
    EXPECT_EQ(plain.value().toByteArray(), replicationBlockToBytes(block));
}

// ---- Bulk blocks
// ------------------------------------------------------------------------------------------------

class BulkBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the directory is missing, the test body is skipped, so the connection is not used
        // unopened.
        ASSERT_TRUE(m_dir.isValid());
        m_conn = std::make_unique<db::SqliteConnection>(m_dir.filePath(QStringLiteral("t.db")));
        m_conn->open();
        // The column types matter for the display test: the integer is shown as a 64-bit number
        // and the declared size 6 sets the width of the name.
        m_conn->execute(QStringLiteral("CREATE TABLE tblTherapeuten (THEID INTEGER, THEName VARCHAR(6))"));
        m_conn->execute(QStringLiteral("INSERT INTO tblTherapeuten VALUES (10000001, 'Berg')"));
        m_conn->execute(QStringLiteral("INSERT INTO tblTherapeuten VALUES (10000002, 'Hofer')"));
    }
    // The sort order makes 10000001 the current row of a new data set, which the tests that copy
    // single rows rely on.
    std::unique_ptr<db::DataSet> query()
    {
        return m_conn->openQuery(QStringLiteral("SELECT THEID, THEName FROM tblTherapeuten ORDER BY THEID"));
    }
    // Freezes the time at the moment of Feb1st before the test body runs, so blocks created in the
    // tests get a known timestamp.
    ScopedClock m_clock{QDateTime(QDate(2024, 2, 1), QTime(10, 0))};
    // Declared before the connection and so destroyed after it, which keeps the directory there
    // while the database file is open.
    QTemporaryDir m_dir;
    std::unique_ptr<db::SqliteConnection> m_conn;
};

TEST_F(BulkBlock, RowsTravelPackedInBulkData)
{
    TmvRepBulkDataBlock block;
    // The block stamps itself when it is created, without a call to SetTimestamp.
    EXPECT_EQ(block.Timestamp(), Feb1st);
    EXPECT_EQ(block.Name(), QStringLiteral("DataBlock"));
    auto ds = query();
    block.FillFromDataSet(*ds, QStringLiteral("tblTherapeuten"));
    // Filling the block replaces the default name "DataBlock" with the table name, while the group
    // name keeps "DataBlock" as its first part.
    EXPECT_EQ(block.Name(), QStringLiteral("tblTherapeuten"));
    EXPECT_EQ(block.GroupName(), QStringLiteral("DataBlock|tblTherapeuten"));
    EXPECT_EQ(block.RecordCount(), 2);

    // BulkData: a length, then the CMP2 container of the table's binary form.
    const QByteArray bytes = replicationBlockToBytes(block);
    // The class name TmvRepBulkDataBlock also contains "BulkData". Searching with the length byte
    // 08 in front finds only the property.
    const QByteArray name = hex("08") + "BulkData"; // the property, not the class name
    const qsizetype at = bytes.indexOf(name);
    ASSERT_GT(at, 0);
    // From here on the offsets are fixed: the type at 0, the outer length at 1 to 4, the packed
    // length at 5 to 8 and the container from 9.
    const QByteArray data = bytes.mid(at + name.size());
    ASSERT_EQ(data.at(0), char(0x0A));
    EXPECT_EQ(data.mid(9, 4), QByteArray("CMP2"));
    // Only the two low bytes of the length are read, which is enough for content below 65536
    // bytes, as with these two rows.
    const int packedLength = int(uint8_t(data[5]) | (uint8_t(data[6]) << 8));
    // The outer length counts the inner length field too, hence the 4 added to the packed size.
    EXPECT_EQ(data.mid(1, 4), le32(4 + packedLength));
    MemTable inner;
    // Unpacking by hand and loading a separate table shows that the content can be read without
    // the block class.
    inner.loadFromBytes(mvUncompressBytes(data.mid(9, packedLength)));
    EXPECT_EQ(inner.recordCount(), 2);

    const auto back = roundTrip<TmvRepBulkDataBlock>(block);
    EXPECT_EQ(back->TableName(), QStringLiteral("tblTherapeuten"));
    ASSERT_EQ(back->RecordCount(), 2);
    // The second row is checked, since an error in the row layout would shift values after the
    // first one.
    EXPECT_EQ(back->MemData().value(1, 0).toInt64(), 10000002);
    EXPECT_EQ(back->MemData().value(1, 1).toString(), QStringLiteral("Hofer"));
}

TEST_F(BulkBlock, DisplayInfoShowsTheRowsAsATable)
{
    TmvRepBulkDataBlock block;
    block.SetChangeID(7);
    // No table name is set, so the middle part is empty, and a closed table gives "keine Daten" in
    // place of columns.
    EXPECT_TRUE(block.DisplayInfo().endsWith(QStringLiteral("7||DataBlock\r\nkeine Daten")));

    auto ds = query();
    // Takes over the columns only and leaves the table with no rows, which is what
    // AddRecordFromDataSet needs before it.
    block.StructureFromDataSet(*ds);
    EXPECT_EQ(block.RecordCount(), 0);
    // Copies the row the data set stands on and no others; moving on is left to the caller, as the
    // next() below shows.
    block.AddRecordFromDataSet(*ds);
    block.SetTableName(QStringLiteral("tblTherapeuten"));
    // THEID is a 64-bit integer column (width 20), THEName a text of 6 (width 7).
    const QString expected = QStringLiteral("ClassName of ChangeBlock: TmvRepBulkDataBlock\r\n"
                                            "TimeStamp=01.02.2024 10:00:00\r\nParams=()\r\n"
                                            "7|tblTherapeuten|tblTherapeuten\r\n"
                                            "1 Datensatz\r\nData:\r\n\r\n"
                                            "               THEID | THEName | \r\n"
                                            "            10000001 |    Berg | \r\n");
    EXPECT_EQ(block.DisplayInfo(), expected);

    ds->next();
    block.AddRecordFromDataSet(*ds);
    EXPECT_TRUE(block.DisplayInfo().contains(QStringLiteral("\r\n2 Datensätze\r\n")));
}

TEST_F(BulkBlock, DisplayInfoCountsTheBytesOfBinaryColumns)
{
    // A document row: the stored file is bytes, not text, also where a text column holds bytes.
    m_conn->execute(QStringLiteral(
        "CREATE TABLE tblDokumente (DOCID INTEGER, DOCDokument BLOB, DOCTitel VARCHAR(10))"));
    // SQLite types values and not columns, so the VARCHAR title can hold two raw bytes. The blob
    // has six bytes, among them FF and a zero, which could not be shown as text.
    m_conn->execute(QStringLiteral("INSERT INTO tblDokumente VALUES (1, X'504B0304FF00', X'00FE')"));
    // A NULL blob must appear as blanks and not as "0 Bytes"; this row also shows a normal title
    // next to the binary one.
    m_conn->execute(QStringLiteral("INSERT INTO tblDokumente VALUES (2, NULL, 'Brief')"));
    TmvRepBulkDataBlock block;
    block.SetChangeID(3);
    auto ds = m_conn->openQuery(QStringLiteral("SELECT * FROM tblDokumente ORDER BY DOCID"));
    block.FillFromDataSet(*ds, QStringLiteral("tblDokumente"));
    // Makes sure the column really arrives as a blob; otherwise the display check would pass or
    // fail for another reason.
    ASSERT_EQ(block.MemData().fieldDefs()[1].dataType, ftBlob);

    // A throw while formatting is recorded as a failure and gives an empty text, so the test goes
    // on to its comparisons.
    const auto display = [](const TmvRepBulkDataBlock &shown) {
        QString text;
        EXPECT_NO_THROW(text = shown.DisplayInfo());
        return text;
    };
    // The widths: 20 for the 64-bit key and for the byte count, the size + 1 for the text.
    const QString table = QStringLiteral("2 Datensätze\r\nData:\r\n\r\n"
                                         "               DOCID |          DOCDokument |    DOCTitel | \r\n"
                                         "                   1 |              6 Bytes |     2 Bytes | \r\n"
                                         "                   2 |                      |       Brief | \r\n");
    // Only the end of the text is compared, because the lines before it hold the class name,
    // timestamp and ID.
    EXPECT_TRUE(display(block).endsWith(table)) << display(block).toStdString();
    // As another system reads the block.
    const auto back = roundTrip<TmvRepBulkDataBlock>(block);
    EXPECT_TRUE(display(*back).endsWith(table)) << display(*back).toStdString();
}

TEST_F(BulkBlock, BulkDataThatLeavesTheTableClosedFailsTheAssertion)
{
    // Wraps any content as the BulkData property of an otherwise empty block. The outer length is
    // always right, so each failure below comes from the content.
    const auto bulkStream = [](const QByteArray &content) {
        return QByteArray("TPF0") + hex("13") + "TmvRepBulkDataBlock" + hex("00") + hex("08") + "BulkData" +
               hex("0A") + le32(content.size()) + content + hex("00 00");
    };
    // A correctly packed table without fields. It can be read, but the table stays closed
    // afterwards, and it is this state that the block asserts against.
    const QByteArray noFields = mvCompressBytesToStream(QByteArray("MVMT") + hex("0100 00000000 00000000"),
                                                        TZCompressionLevel::zcFastest)
                                    ->bytes();
    try {
        replicationBlockFromBytes(bulkStream(le32(noFields.size()) + noFields));
        FAIL() << "no exception";
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Die interne Datenquelle ist nicht geöffnet. Diese Situation ist undefiniert."));
    }
    // The inner length promises 1000 bytes but far fewer follow, so reading runs out of data.
    EXPECT_THROW(replicationBlockFromBytes(bulkStream(le32(1000) + noFields)), EReadError);
    // The content has the right mark but ends directly after it, so the failure comes from
    // unpacking.
    EXPECT_THROW(replicationBlockFromBytes(bulkStream(le32(4) + QByteArray("CMP2"))), ZLIBUtilException);
    // These bytes are not marked as packed and break off after six, so this time it is the table
    // reader that complains. Each damaged layer thus has its own exception type.
    EXPECT_THROW(replicationBlockFromBytes(bulkStream(le32(6) + QByteArray("MVMT\x01\x00", 6))),
                 EMemTableError);
}

// ---- Member status
// -------------------------------------------------------------------------------------------

TEST(TRepMemberStatus, LinesAndTheirReading)
{
    // Noon on 1 June 2024 lies between the two delete dates used below, 31 May and 1 July.
    ScopedClock clock{QDateTime(QDate(2024, 6, 1), QTime(12, 0))};
    TRepMemberStatus status;
    // The arguments are ID, name, deleted, changed and created, but the line stores the dates the
    // other way round: created, changed, deleted. A zero date becomes an empty field.
    status.Append(2, QStringLiteral("Filiale"), 0, 0, Feb1st);
    status.Append(3, QStringLiteral("Alt"), EncodeDate(2024, 5, 31), EncodeDate(2024, 3, 1), Feb1st);
    status.Append(4, QStringLiteral("Neu"), EncodeDate(2024, 7, 1), 0, 0);

    EXPECT_EQ(status.Data().strings(0), QStringLiteral("2=Filiale|01.02.2024 10:00:00|||"));
    EXPECT_EQ(status.Data().strings(1),
              QStringLiteral("3=Alt|01.02.2024 10:00:00|01.03.2024 00:00:00|31.05.2024 00:00:00|"));
    EXPECT_EQ(status.Count(), 3);

    int id = 0;
    // The start value -1 is no result GetData should give, so a date that was not written would be
    // noticed.
    TDateTime deleted = -1, changed = -1, created = -1;
    QString name;
    ASSERT_TRUE(status.GetData(1, id, deleted, changed, created, name));
    EXPECT_EQ(id, 3);
    EXPECT_EQ(name, QStringLiteral("Alt"));
    EXPECT_EQ(deleted, EncodeDate(2024, 5, 31));
    EXPECT_EQ(changed, EncodeDate(2024, 3, 1));
    EXPECT_EQ(created, Feb1st);
    // The variables still hold the dates of the row read before, so the zeros show that empty
    // fields overwrite them.
    ASSERT_TRUE(status.GetData(0, id, deleted, changed, created, name));
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(changed, 0);
    // Three lines have the indexes 0 to 2; index 3 gives false and not an exception.
    EXPECT_FALSE(status.GetData(3, id, deleted, changed, created, name));

    EXPECT_FALSE(status.IsDeleted(0)); // no delete date
    EXPECT_TRUE(status.IsDeleted(1));  // reached
    EXPECT_FALSE(status.IsDeleted(2)); // not yet
    EXPECT_FALSE(status.IsDeleted(9));
    // IsDeleted, GetID and GetData take the index of a line, whereas GetName below takes the
    // member's ID: index 1 and ID 3 mean the same member here.
    EXPECT_EQ(status.GetID(2), 4);
    EXPECT_EQ(status.GetID(-1), -1);
    EXPECT_EQ(status.GetName(3), QStringLiteral("Alt"));
    EXPECT_EQ(status.GetName(9), QStringLiteral("System 9 nicht vorhanden"));

    // The 99 must vanish: the list is cleared before it is filled. Member 4 still counts as active
    // because its delete date is in the future.
    QList<int> active{99};
    status.GetActiveMembers(&active);
    EXPECT_EQ(active, (QList<int>{2, 4}));
    try {
        status.GetActiveMembers(nullptr);
        FAIL() << "no exception";
    } catch (const EmvReplicationException &e) {
        EXPECT_EQ(e.message(), QStringLiteral("TRepMemberStatus.GetActiveMembers: parameter is nil!"));
    }
    EXPECT_EQ(status.DisplayInfo(), status.Data().text());
}

// ---- Texts, copies and processing
// --------------------------------------------------------------------------

TEST(RepBlocks, DisplayTexts)
{
    TReplicationBaseClass base;
    base.SetTimestamp(Feb1st);
    // The string list ends every line with a line break, which is why the closing bracket stands
    // on a line of its own in the expected text.
    base.Params().add(QStringLiteral("A=1"));
    EXPECT_EQ(base.DisplayInfo(), QStringLiteral("ClassName of ChangeBlock: TReplicationBaseClass\r\n"
                                                 "TimeStamp=01.02.2024 10:00:00\r\nParams=(A=1\r\n)"));

    TRepFileHeader header;
    header.SetProgramm(QStringLiteral("Rueckmeldung"));
    header.SetFrom(QStringLiteral("Graz"));
    header.SetTimestamp(Feb1st);
    header.SetReplicationBlocks(4);
    EXPECT_EQ(header.DisplayInfo(), QStringLiteral("Rueckmeldung|Graz|01.02.2024 10:00:00|4"));

    TRepReplicationBlock frame;
    frame.SetSystemID(2);
    frame.SetTimestamp(Feb1st);
    frame.SetChangeBlocks(12);
    // A start time of zero is shown as "null", not as a date; once it is set, the date takes that
    // place.
    EXPECT_EQ(frame.DisplayInfo(), QStringLiteral("2|01.02.2024 10:00:00|null|12"));
    frame.SetFromTimeStamp(EncodeDate(2024, 1, 15));
    EXPECT_EQ(frame.DisplayInfo(), QStringLiteral("2|01.02.2024 10:00:00|15.01.2024 00:00:00|12"));

    TRepDBChangeBlock change;
    change.SetTimestamp(Feb1st);
    change.SetChangeID(10000005);
    change.SetLocation(QStringLiteral("tblPatienten"));
    change.SetName(QStringLiteral("10000001"));
    change.SetAction(QStringLiteral("U"));
    change.Data().add(QStringLiteral("PATVorname=Anna"));
    // The bytes are "A", a line feed and "B". The display text gives just their count, while
    // ApplyContentToStrings shows the content and writes the line feed as "#10", so the entry
    // stays on one line.
    change.Data().addObject(QStringLiteral("PATFoto"), memoryWith(hex("410A42")));
    EXPECT_EQ(change.DisplayInfo(), QStringLiteral("ClassName of ChangeBlock: TRepDBChangeBlock\r\n"
                                                   "TimeStamp=01.02.2024 10:00:00\r\nParams=()\r\n"
                                                   "10000005|tblPatienten|10000001|U\r\n"
                                                   "\r\nPATVorname=Anna\r\nPATFoto=3 Bytes"));
    StringList content;
    // An entry that is there beforehand shows that the content is appended and the target list is
    // not cleared.
    content.add(QStringLiteral("kept"));
    change.ApplyContentToStrings(content);
    EXPECT_EQ(content.toQStringList(), (QStringList{"kept", "PATVorname=Anna", "PATFoto=A#10B"}));

    TRepInfoBlock info;
    info.Info().setText(QStringLiteral("Zeile 1\r\nZeile 2"));
    EXPECT_EQ(info.DisplayInfo(), QStringLiteral("Zeile 1\r\nZeile 2\r\n"));

    // The clock is set before the block is created because the constructor takes the timestamp,
    // name and action from itself, with no setter called.
    ScopedClock clock{QDateTime(QDate(2024, 3, 5), QTime(8, 30))};
    TRepStructureCheckBlock check;
    EXPECT_EQ(check.Timestamp(), EncodeDateTime(2024, 3, 5, 8, 30, 0, 0));
    EXPECT_EQ(check.GroupName(), QStringLiteral("CheckStructure|Structure"));
    EXPECT_EQ(check.Action(), QStringLiteral("S"));
    check.SetStructure(QStringLiteral("T:tblA\r\nF:AAAID;I;0;P;;"));
    EXPECT_EQ(check.DisplayInfo(),
              QStringLiteral("StrukturPrüfung vom 05.03.2024\r\n\r\nT:tblA\r\nF:AAAID;I;0;P;;"));
    // The structure text is split at its line breaks, so each table or field line becomes an
    // entry.
    StringList lines;
    check.ApplyContentToStrings(lines);
    EXPECT_EQ(lines.toQStringList(), (QStringList{"T:tblA", "F:AAAID;I;0;P;;"}));
}

TEST(RepBlocks, CopiesAndWrongTargets)
{
    TRepDBChangeBlock change;
    change.SetTimestamp(Feb1st);
    change.SetChangeID(11);
    change.SetReplicationID(12);
    change.SetUser(13);
    change.SetLocation(QStringLiteral("tblPatienten"));
    change.SetName(QStringLiteral("10000001"));
    change.SetAction(QStringLiteral("I"));
    change.SetDestinationID(4);
    // Data belongs to the derived class; the copy below is a TRepCustomChangeBlock and so has no
    // place for this entry.
    change.Data().add(QStringLiteral("PATVorname=Anna"));

    // Copy returns the class that implements the copying, not the class of the source. Callers
    // that need the row data cannot get it from the copy.
    const std::unique_ptr<TReplicationBaseClass> copy = change.Copy();
    auto *copied = qobject_cast<TRepCustomChangeBlock *>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->streamClassName(), QStringLiteral("TRepCustomChangeBlock"));
    EXPECT_EQ(copied->Timestamp(), Feb1st);
    EXPECT_EQ(copied->ChangeID(), 11);
    EXPECT_EQ(copied->ReplicationID(), 12);
    EXPECT_EQ(copied->User(), 13);
    EXPECT_EQ(copied->GroupName(), QStringLiteral("tblPatienten|10000001"));
    EXPECT_EQ(copied->Action(), QStringLiteral("I"));
    EXPECT_EQ(copied->DestinationID(), 4);

    TRepFileHeader header;
    header.SetTimestamp(Feb1st);
    // A file header copies as the base class, so its timestamp survives but its own fields do not.
    EXPECT_EQ(header.Copy()->streamClassName(), QStringLiteral("TReplicationBaseClass"));
    EXPECT_EQ(header.Copy()->Timestamp(), Feb1st);

    struct Case {
        const TReplicationBaseClass *source;
        QObject *target;
        const char *message;
    };
    QObject plain;
    // The first target is a replication block but no change block, so being related is not enough.
    // A null target is refused with the same message instead of being dereferenced.
    const Case cases[] = {
        {&change, &header, "TRepCustomChangeBlock.CopyProperties: wrong class for parameter!"},
        {&change, nullptr, "TRepCustomChangeBlock.CopyProperties: wrong class for parameter!"},
        {&header, &plain, "TReplicationBaseClass.CopyProperties: wrong class for parameter!"},
    };
    for (const Case &c : cases) {
        try {
            c.source->CopyProperties(c.target);
            // ADD_FAILURE records the failure and lets the loop go on, where FAIL would leave the
            // test at the first case.
            ADD_FAILURE() << c.message << ": no exception";
        } catch (const EmvReplicationException &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
}

TEST(RepBlocks, RetiredProcessingRaises)
{
    struct Case {
        std::function<std::unique_ptr<TRepCustomChangeBlock>()> make;
        const char *message;
    };
    // The texts are compared to the last character, trailing blank included, and the bulk block's
    // text differs by leaving out "mehr".
    const Case cases[] = {
        {[] { return std::make_unique<TRepDBChangeBlock>(); },
         "Diese Routine TRepDBChangeBlock.DoProcess sollte eigentlich nicht mehr verwendet werden ... "},
        {[] { return std::make_unique<TRepStructureCheckBlock>(); },
         "Diese Routine TRepStructureCheckBlock.DoProcess sollte eigentlich nicht mehr verwendet werden "
         "... "},
        {[] { return std::make_unique<TmvRepBulkDataBlock>(); },
         "Diese Routine TmvRepBulkDataBlock.DoProcess sollte eigentlich nicht verwendet werden ... "},
    };
    // The blocks raise before they touch the connection.
    for (const Case &c : cases) {
        try {
            c.make()->DoProcess(nullptr);
            ADD_FAILURE() << c.message << ": no exception";
        } catch (const EmvReplicationException &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
}

// A change block whose processing succeeds or fails as told, counting its runs.
class CountingBlock : public TRepCustomChangeBlock {
public:
    // The counter is a reference, so several blocks add to the same number; it must outlive them.
    CountingBlock(bool succeed, int &runs) : m_succeed(succeed), m_runs(runs) {}
    // Never uses the connection, which is why the test can pass null.
    bool DoProcess(ImvDBConnection *) override
    {
        ++m_runs;
        return m_succeed;
    }

private:
    bool m_succeed;
    int &m_runs;
};

TEST(RepBlocks, ListedBlocksRunWhileAllSucceed)
{
    int runs = 0;
    CountingBlock first(true, runs), second(false, runs), third(true, runs);
    const TmvRepEnvironment environment{QStringLiteral("DB")};
    // The block itself runs first and succeeds, then the second one fails, so the chain stops at
    // two runs and returns false.
    EXPECT_FALSE(first.DoProcessEx(nullptr, {&second, &third}, environment));
    EXPECT_EQ(runs, 2); // the third never ran
    runs = 0;
    // The first block is used again, now with a list that succeeds, and each block runs once.
    EXPECT_TRUE(first.DoProcessEx(nullptr, {&third}, environment));
    EXPECT_EQ(runs, 2);
}

TEST(RepBlocks, StateMessagesAndProtocol)
{
    TRepInfoBlock block;
    QStringList states;
    QStringList log;
    block.SetOnRepProcessState([&](TReplicationBaseClass *sender, const QString &text) {
        // The handler gets the block that reports, so one handler can serve several blocks.
        EXPECT_EQ(sender, &block);
        states << text;
    });
    block.SetOnRepProtocolLog(
        [&](QObject *, int level, const QString &text) { log << QString::number(level) + text; });
    block.ProcessState(QStringLiteral("bearbeite %s - %s"),
                       {QStringLiteral("tblPatienten"), QStringLiteral("1")});
    // "%d" does not fit a text argument. The formatting error neither reaches the caller nor the
    // handler, so a wrong message text cannot stop the processing of a block; two states remain
    // out of three calls.
    block.ProcessState(QStringLiteral("bearbeite %d"), {QStringLiteral("kein Integer")}); // swallowed
    block.ProcessState(QStringLiteral("fertig"));
    block.ProtocolLog(4, QStringLiteral("START"));
    EXPECT_EQ(states, (QStringList{"bearbeite tblPatienten - 1", "fertig"}));
    EXPECT_EQ(log, QStringList{"4START"});
}

// ---- Module start-up
// -----------------------------------------------------------------------------------------

TEST(RepSystemModule, GermanSettingsHoldForTheRun)
{
    // Nothing in this test sets these values: they come from the module's start-up, before any
    // test runs.
    EXPECT_EQ(formatSettings().DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(formatSettings().ThousandSeparator, QLatin1Char('.'));
    EXPECT_EQ(formatSettings().DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(formatSettings().TimeSeparator, QLatin1Char(':'));
    EXPECT_EQ(formatSettings().ShortDateFormat, QStringLiteral("dd.mm.yyyy"));
    EXPECT_FALSE(IgnoreUnknownRepFields);

    // The end pops exactly the push of the start and takes the classes away.
    const int depth = settingsStackDepth();
    // At least the start-up's own push must be on the stack; otherwise the pop below would have
    // nothing of its own to remove.
    ASSERT_GE(depth, 1);
    // A deliberate change to the current settings, which must be gone after the restart, when the
    // comma is expected again.
    formatSettings().DecimalSeparator = QLatin1Char('.');
    finishRepSystem();
    // Exactly one level is removed, so settings pushed by others stay on the stack.
    EXPECT_EQ(settingsStackDepth(), depth - 1);
    EXPECT_FALSE(replicationClasses().contains(QStringLiteral("TRepDBChangeBlock")));
    // The memory object stays registered after the module has ended, so finishRepSystem removes
    // only the block classes.
    EXPECT_TRUE(replicationClasses().contains(QStringLiteral("TMemoryObject")));
    // Other tests in this process need the classes and settings, so the restart must be reached.
    // Between the two calls stand only EXPECT checks, which do not leave the test when they fail;
    // an ASSERT there would.
    startRepSystem();
    EXPECT_EQ(settingsStackDepth(), depth);
    EXPECT_EQ(formatSettings().DecimalSeparator, QLatin1Char(','));
    EXPECT_TRUE(replicationClasses().contains(QStringLiteral("TRepDBChangeBlock")));
}

} // namespace
