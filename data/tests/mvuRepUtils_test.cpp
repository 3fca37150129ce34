/*
 * Checks byte for byte how binary objects and string lists with attached objects are stored in
 * component streams, how blob parameters and fields become such objects, how an ini-driven filter
 * blocks columns, and how a date key is packed. Small helpers build the expected bytes by hand, so
 * written output is compared with literal data and not only with what the reader accepts. The
 * stream built for a three-byte object is used again inside the list tests, as the payload of an
 * attached object. Error cases check the message as well as the exception type, so rewording a
 * message breaks tests.
 */
#include "data/mvuRepUtils.h"

#include "platform/db/Params.h"
#include "platform/db/SqliteConnection.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Stays in the global namespace because gtest finds PrintTo by argument-dependent lookup on
// QString. Inside the unnamed namespace it would not be found, and failures would fall back to
// gtest's generic output.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace mv;

// Spaces only group the digits for reading, so "0A 07000000" gives the five bytes 0A 07 00 00 00.
QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(QByteArray(digits).replace(' ', ""));
}

// Low byte first, whatever the byte order of the host: 258 becomes 02 01 00 00. Bits above the
// lowest 32 are dropped.
QByteArray le32(qsizetype value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Goes through a blob parameter, so tests that use this helper also depend on CreateFromParam
// accepting what setAsBlob stores.
std::unique_ptr<TMemoryObject> memoryWith(const QByteArray &bytes)
{
    db::Param param(QStringLiteral("p"));
    param.setAsBlob(bytes);
    return TMemoryObject::CreateFromParam(param);
}

// The root stream of a memory object holding 65 10 66.
QByteArray memoryObjectABStream()
{
    // 0D is the length of the class name (13) and the 00 after it an empty component name. The
    // value of "Binary" has tag 0A and a length of 7, which covers a four-byte count of 3 plus the
    // three data bytes. The last two zeros end the property list and the child list. In total the
    // stream has 40 bytes.
    return QByteArray("TPF0") + hex("0D") + "TMemoryObject" + hex("00") + hex("06") + "Binary" +
           hex("0A 07000000") + hex("03000000 410A42") + hex("00 00");
}

TEST(TMemoryObject, TextFormAndStreamOfThreeBytes)
{
    const auto object = memoryWith(hex("410A42"));
    EXPECT_EQ(object->Size(), 3);
    EXPECT_EQ(object->AsText(), QStringLiteral("A#10B"));
    EXPECT_EQ(componentToBytes(*object).toHex(' '), memoryObjectABStream().toHex(' '));

    const std::unique_ptr<Component> back = componentFromBytes(memoryObjectABStream(), replicationClasses());
    const auto *memory = qobject_cast<TMemoryObject *>(back.get());
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->AsBytes(), hex("410A42"));
    EXPECT_TRUE(memory->IsEqual(object.get()));

    // Without bytes there is no "Binary" property at all.
    TMemoryObject empty;
    // The three zeros are the empty name, the end of the properties and the end of the children.
    EXPECT_EQ(componentToBytes(empty), QByteArray("TPF0") + hex("0D") + "TMemoryObject" + hex("00 00 00"));
}

// The two text forms differ on purpose. AsText writes control bytes as # and their decimal value
// and maps 80 and C8 to the characters with the same code. AsAnsiValue keeps control characters
// and decodes by the Windows-1252 code page, where 80 is the euro sign.
TEST(TMemoryObject, TextsOfTheBytes)
{
    const auto object = memoryWith(hex("00 1F 20 80 C8"));
    EXPECT_EQ(object->AsText(), QStringLiteral("#0#31 ") + QChar(0x80) + QChar(0xC8));
    EXPECT_EQ(object->AsAnsiValue(), QString(QChar(0)) + QChar(0x1F) + QStringLiteral(" €È"));
}

TEST(TMemoryObject, SizeAndEquality)
{
    auto object = memoryWith(hex("0102"));
    object->SetSize(4);
    // Growing keeps the old bytes and fills the new ones with zeros; shrinking cuts at the end.
    EXPECT_EQ(object->AsBytes(), hex("01020000"));
    object->SetSize(1);
    EXPECT_EQ(object->AsBytes(), hex("01"));
    try {
        object->SetSize(-1);
        FAIL() << "no exception";
    } catch (const EAssertionFailed &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Assertion fehlgeschlagen (Morvane.mvuRepUtils)"));
    }
    // The refused size must not have touched the content.
    EXPECT_EQ(object->AsBytes(), hex("01"));

    struct Case {
        QByteArray a, b;
        bool equal;
    };
    // The third pair shows that length counts: a trailing zero byte makes the objects unequal even
    // though the shared start matches.
    const Case cases[] = {
        {hex("0102"), hex("0102"), true},
        {hex("0102"), hex("0103"), false},
        {hex("0102"), hex("010200"), false},
        {QByteArray(), QByteArray(), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(memoryWith(c.a)->IsEqual(memoryWith(c.b).get()), c.equal) << c.a.toHex().constData();
    EXPECT_FALSE(object->IsEqual(nullptr));
}

TEST(TMemoryObject, CreateFromParamTakesOnlyBlobTypes)
{
    struct Case {
        TFieldType type;
        Variant value;
        QByteArray bytes; // empty with ok false: refused
        bool ok;
    };
    // Memo text is stored in Windows-1252, one byte per character, so the seven characters of the
    // second case give seven bytes. A null value of a blob type yields an empty object, while
    // ftWideMemo is refused although it also holds text.
    const Case cases[] = {
        {ftBlob, Variant(hex("00FF")), hex("00FF"), true},
        {ftMemo, Variant(QStringLiteral("Grüße €")), hex("4772FC DF65 20 80"), true},
        {ftGraphic, Variant(hex("89")), hex("89"), true},
        {ftFmtMemo, Variant::null(), QByteArray(), true},
        {ftString, Variant(QStringLiteral("x")), QByteArray(), false},
        {ftWideMemo, Variant(QStringLiteral("x")), QByteArray(), false},
        {ftInteger, Variant(1), QByteArray(), false},
    };
    for (const Case &c : cases) {
        const db::Param param(QStringLiteral("p"), c.type, c.value);
        if (c.ok) {
            EXPECT_EQ(TMemoryObject::CreateFromParam(param)->AsBytes(), c.bytes) << int(c.type);
            continue;
        }
        try {
            TMemoryObject::CreateFromParam(param);
            // ADD_FAILURE lets the loop go on to the remaining types, where FAIL would leave the
            // test.
            ADD_FAILURE() << "no exception for type " << int(c.type);
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Param isn't a blob param!"));
        }
    }
}

TEST(TMemoryObject, CreateFromFieldAndBlobHelpers)
{
    // Declared before the connection so that it is destroyed after it: the database is closed
    // before its directory is removed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    db::SqliteConnection conn(dir.filePath(QStringLiteral("t.db")));
    conn.open();
    conn.execute(QStringLiteral("CREATE TABLE t (ID INTEGER, Foto BLOB, Name VARCHAR(20))"));
    conn.execute(QStringLiteral("INSERT INTO t VALUES (1, X'0A0B0C', 'Anna')"));
    conn.execute(QStringLiteral("INSERT INTO t VALUES (2, NULL, NULL)"));
    auto ds = conn.openQuery(QStringLiteral("SELECT Foto, Name FROM t ORDER BY ID"));

    // The data set already stands on the first row after openQuery, so the row with ID 1 is read
    // without a call to next.
    EXPECT_EQ(TMemoryObject::CreateFromField(*ds->field(0))->AsBytes(), hex("0A0B0C"));
    EXPECT_EQ(GetBlobFieldSize(*ds->field(0)), 3);
    // Starts longer than the blob, so a copy that only overwrote the front would leave two FF
    // bytes behind.
    QByteArray memory = hex("FFFFFFFFFF");
    CopyBlobFieldToMemory(*ds->field(0), memory);
    EXPECT_EQ(memory, hex("0A0B0C"));
    try {
        TMemoryObject::CreateFromField(*ds->field(1));
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Field isn't a blob field!"));
    }

    // Second row, where the blob is NULL: size 0, the target buffer is emptied, and an empty
    // object is created instead of an exception.
    ds->next();
    EXPECT_EQ(GetBlobFieldSize(*ds->field(0)), 0);
    CopyBlobFieldToMemory(*ds->field(0), memory);
    EXPECT_TRUE(memory.isEmpty());
    EXPECT_EQ(TMemoryObject::CreateFromField(*ds->field(0))->Size(), 0);
}

// ---- TObjectStringList ------------------------------------------------------------------------------------

// Reads the properties a list wrote (names with the prefix) back into another list.
void readListProperties(const QByteArray &bytes, TObjectStringList &list, const QString &prefix)
{
    // The list writes bare name and value pairs without an end mark, so the end of the data ends
    // the loop. A failed ASSERT leaves only this helper and not the calling test; callers
    // therefore have to check the list themselves.
    MemoryStream stream(bytes);
    ComponentReader reader(stream, replicationClasses());
    while (reader.remaining() > 0) {
        const QString name = reader.readStr();
        ASSERT_TRUE(name.startsWith(prefix));
        ASSERT_TRUE(list.ReadProperty(name.mid(prefix.size()), reader)) << name.toStdString();
    }
}

// An "Objects" property whose binary data is the given content.
QByteArray objectsProperty(const QByteArray &content)
{
    // Holds the value alone, without the property name, because the caller hands the name to
    // ReadProperty itself.
    MemoryStream stream;
    ComponentWriter writer(stream);
    writer.writeBinary(content);
    return stream.bytes();
}

TEST(TObjectStringList, CountsOnlyComponents)
{
    TObjectStringList list;
    list.add(QStringLiteral("PATVorname=Anna"));
    list.addObject(QStringLiteral("PATFoto"), std::shared_ptr<Component>(memoryWith(hex("01"))));
    // The qualified call reaches the base class method, which accepts an object that is not a
    // Component. Such an entry stays in the list but counts as having no component.
    list.StringList::addObject(QStringLiteral("other"), std::make_shared<int>(5));
    EXPECT_EQ(list.GetObjectCount(), 1);
    EXPECT_TRUE(list.HasObjects());
    EXPECT_EQ(list.ComponentAt(0), nullptr);
    EXPECT_NE(list.ComponentAt(1), nullptr);
    EXPECT_EQ(list.ComponentAt(2), nullptr);

    // A copy of the list sees the same components.
    StringList copy(list);
    TObjectStringList again;
    again.assign(copy);
    EXPECT_EQ(again.GetObjectCount(), 1);
    list.remove(1);
    EXPECT_FALSE(list.HasObjects());
}

TEST(TObjectStringList, ObjectsStreamInTheDocumentedLayout)
{
    TObjectStringList list;
    list.add(QStringLiteral("PATVorname=Anna"));
    list.addObject(QStringLiteral("PATFoto"), std::shared_ptr<Component>(memoryWith(hex("410A42"))));

    MemoryStream stream;
    ComponentWriter writer(stream);
    list.WriteProperties(writer, QStringLiteral("Data."));

    // 01 opens the list and 00 closes it. Each text has tag 14 and a four-byte length, here 15 and
    // 7.
    const QByteArray strings =
        hex("01") + hex("14 0F000000") + "PATVorname=Anna" + hex("14 07000000") + "PATFoto" + hex("00");
    // The binary block repeats the texts, then holds the number of objects, and for the single
    // object its entry index 1 followed by a full root stream. That makes 34 + 4 + 4 + 40 = 82
    // bytes.
    const QByteArray content = strings + hex("01000000") + hex("01000000") + memoryObjectABStream();
    const QByteArray expected = hex("0C") + "Data.Strings" + strings + hex("0C") + "Data.Objects" +
                                hex("0A") + le32(content.size()) + content;
    EXPECT_EQ(stream.bytes().toHex(' '), expected.toHex(' '));

    TObjectStringList back;
    // Reading has to replace existing entries; if it appended, the count below would be 3.
    back.add(QStringLiteral("stale"));
    readListProperties(stream.bytes(), back, QStringLiteral("Data."));
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(back.strings(0), QStringLiteral("PATVorname=Anna"));
    EXPECT_EQ(back.strings(1), QStringLiteral("PATFoto"));
    EXPECT_EQ(back.ComponentAt(0), nullptr);
    const auto memory = std::dynamic_pointer_cast<TMemoryObject>(back.ComponentAt(1));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->AsBytes(), hex("410A42"));
}

TEST(TObjectStringList, CorruptObjectsAreRefusedAndLeaveTheListAsItWas)
{
    const QByteArray twoTexts = hex("01 14 01000000") + "a" + hex("14 01000000") + "b" + hex("00");
    struct Case {
        const char *name;
        QByteArray content;
        const char *message;
    };
    // With two entries the valid indexes are 0 and 1, so 2 is the first one refused. FFFFFF7F is
    // 2147483647 in little-endian order and FFFFFFFF is -1. Cutting the object at 19 bytes keeps
    // the signature, class name and empty name but loses the properties. The cut text announces 5
    // bytes where 2 remain.
    const Case cases[] = {
        {"index beyond the entries", twoTexts + hex("01000000 02000000") + memoryObjectABStream(),
         "Objektindex 2"},
        {"negative index", twoTexts + hex("01000000 FFFFFFFF") + memoryObjectABStream(), "Objektindex -1"},
        {"more objects than entries", twoTexts + hex("03000000 00000000") + memoryObjectABStream(),
         "3 Objekte"},
        {"absurd count", twoTexts + hex("FFFFFF7F"), "Objekte"},
        {"negative count", twoTexts + hex("FFFFFFFF"), "Objekte"},
        {"cut object", twoTexts + hex("01000000 00000000") + memoryObjectABStream().left(19), "Ende"},
        {"cut texts", hex("01 14 05000000") + "ab", "übersteigt"},
        {"class outside the replication classes",
         twoTexts + hex("01000000 00000000") + QByteArray("TPF0") + hex("0C") + "TFileStream1" +
             hex("00 00 00"),
         "Klasse TFileStream1 nicht gefunden"},
    };
    for (const Case &c : cases) {
        TObjectStringList list;
        list.add(QStringLiteral("kept"));
        MemoryStream stream(objectsProperty(c.content));
        ComponentReader reader(stream, replicationClasses());
        try {
            list.ReadProperty(QStringLiteral("Objects"), reader);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const EReadError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << c.name << ": " << e.what();
        }
        // The block carries texts of its own, "a" and "b", so this shows that they do not reach
        // the list when a later part fails.
        EXPECT_EQ(list.text(), QStringLiteral("kept\r\n")) << c.name;
    }
}

// ---- Packet filter --------------------------------------------------------------------------------------

TEST(TPacketFilter, SectionsOfTheIniFileBlockColumnsWithZero)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("filter.ini"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[tblPatienten]\r\nPATSVNR=0\r\nPATVorname=1\r\nPATNotiz=abc\r\nPATLeer=\r\n"
               "[tblAdressen]\r\nADRPLZ = 0\r\n");
    // Closing flushes the buffered text to disk before IniFile opens the same path.
    file.close();
    const IniFile ini(path, false);

    TPacketFilterCollection filter;
    TPacketFilterItem *patients = filter.add();
    patients->SetTableName(QStringLiteral("tblPatienten"));
    TPacketFilterItem *addresses = filter.add();
    // Differs in case from the section name, so the ADRPLZ row below also proves that sections are
    // matched without regard to case.
    addresses->SetTableName(QStringLiteral("TBLADRESSEN"));
    EXPECT_FALSE(patients->Active());
    patients->ReadFromIniFile(ini);
    addresses->ReadFromIniFile(ini);
    EXPECT_TRUE(patients->Active());
    // All four keys are kept, including the one with an empty value; the value matters only when a
    // column is looked up.
    EXPECT_EQ(patients->Fields().count(), 4);

    struct Case {
        const char *table;
        const char *field;
        bool blocked;
    };
    // Only the value 0 blocks. Other numbers, text that is no number, an empty value and a missing
    // key let the column through, and so does a table without a filter item, even for a column
    // blocked elsewhere.
    const Case cases[] = {
        {"tblPatienten", "PATSVNR", true},     {"tblPatienten", "patsvnr", true},
        {"tblPatienten", "PATVorname", false}, {"tblPatienten", "PATNotiz", false},
        {"tblPatienten", "PATLeer", false},    {"tblPatienten", "PATFehlt", false},
        {"tblAdressen", "ADRPLZ", true},       {"tblTherapeuten", "PATSVNR", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(filter.BlockField(QString::fromUtf8(c.table), QString::fromUtf8(c.field)), c.blocked)
            << c.table << "." << c.field;
    EXPECT_EQ(filter.FindTableFilter(QStringLiteral("TBLPATIENTEN")), patients);
    EXPECT_EQ(filter.FindTableFilter(QStringLiteral("tblTherapeuten")), nullptr);
}

// ---- Date key
// ----------------------------------------------------------------------------------------------

TEST(RepDateKey, PacksYearSystemMonthAndDay)
{
    // The key is year * 166440 + system * 416 + month * 32 + day. Here 2023 * 166440 = 336708120,
    // and 416 + 384 + 31 = 831 is added. The time of day has no effect.
    EXPECT_EQ(RepDateKey(1, EncodeDate(2023, 12, 31)), 336708951);
    EXPECT_EQ(RepDateKey(1, EncodeDateTime(2023, 12, 31, 23, 59, 59, 0)), 336708951);
    EXPECT_EQ(RepDateKey(0, EncodeDate(2024, 1, 1)), 2024 * 166440 + 32 + 1);
    // Ordered by year, then system, then month and day.
    EXPECT_LT(RepDateKey(399, EncodeDate(2023, 12, 31)), RepDateKey(0, EncodeDate(2024, 1, 1)));
    // December 31 adds at most 415, less than the step of 416 between systems. With system 399 the
    // part below the year reaches 166399, still under the year step of 166440, which keeps the
    // order intact.
    EXPECT_LT(RepDateKey(1, EncodeDate(2023, 12, 31)), RepDateKey(2, EncodeDate(2023, 1, 1)));
}

} // namespace
