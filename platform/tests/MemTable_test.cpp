/*
 * Tests an in-memory table of typed fields and rows: its binary form, its open and closed states,
 * and filling it from a database query. Fields are defined first, then the table is opened, then
 * rows are appended; loading from bytes or from a data set does all of this in one call. The
 * stored form is checked both by a round trip and byte by byte, and damaged bytes must raise
 * EMemTableError and leave the table closed without fields.
 */
#include "platform/MemTable.h"

#include "platform/db/SqliteConnection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace mv;

// Blanks only group the digits for the reader: "03 00000000 01" gives six bytes.
QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(QByteArray(digits).replace(' ', ""));
}

// One field of each kind of value, and a row with one value of each kind.
MemTable everyKindTable()
{
    MemTable table;
    // Each entry is name, type, size and whether the field is required.
    table.setFieldDefs({{QStringLiteral("Flag"), ftBoolean, 0, false},
                        {QStringLiteral("Small"), ftSmallint, 0, false},
                        {QStringLiteral("Big"), ftLargeint, 0, true},
                        {QStringLiteral("Unsigned"), ftLargeint, 0, false},
                        {QStringLiteral("Amount"), ftFloat, 0, false},
                        {QStringLiteral("Money"), ftCurrency, 0, false},
                        {QStringLiteral("Day"), ftDateTime, 0, false},
                        {QStringLiteral("Text"), ftString, 30, false},
                        {QStringLiteral("Data"), ftBlob, 0, false}});
    table.open();
    // The values sit where a lossy format would show: 10000000001 does not fit 32 bits,
    // 18446744073709551615 does not fit a signed 64-bit number, the text needs two- and three-byte
    // UTF-8, and the blob starts with a zero byte that would end a C string.
    table.appendRecord({Variant(true), Variant::fromInteger(-7, varSmallint), Variant(10000000001LL),
                        Variant(18446744073709551615ULL), Variant(-1.25), Variant(Currency::fromRaw(123456)),
                        Variant::fromDate(45292.5), Variant(QStringLiteral("Grüße 日本")),
                        Variant(hex("00FF10"))});
    // "Big" is marked required and still takes an empty value here: appending does not enforce the
    // flag.
    table.appendRecord(std::vector<Variant>(9, Variant()));
    return table;
}

TEST(MemTable, EveryValueRoundTripsWithItsType)
{
    const MemTable table = everyKindTable();
    MemTable back;
    back.loadFromBytes(table.saveToBytes());

    // This and the two count checks are fatal because the loops below index by them.
    ASSERT_TRUE(back.isActive());
    ASSERT_EQ(back.fieldCount(), table.fieldCount());
    for (int f = 0; f < table.fieldCount(); ++f) {
        EXPECT_EQ(back.fieldDefs()[f].name, table.fieldDefs()[f].name);
        EXPECT_EQ(back.fieldDefs()[f].dataType, table.fieldDefs()[f].dataType);
        EXPECT_EQ(back.fieldDefs()[f].size, table.fieldDefs()[f].size);
        EXPECT_EQ(back.fieldDefs()[f].required, table.fieldDefs()[f].required);
    }
    ASSERT_EQ(back.recordCount(), 2);
    for (int f = 0; f < table.fieldCount(); ++f) {
        EXPECT_EQ(back.value(0, f), table.value(0, f)) << "field " << f;
        EXPECT_TRUE(back.value(1, f).isNull()) << "field " << f; // Empty is kept as Null
    }
}

// A round trip still passes when saving and loading change together, so the bytes themselves are
// fixed here. Numbers are little-endian, names and texts follow a four-byte length, and each value
// starts with a one-byte kind.
TEST(MemTable, SmallTableHasItsDocumentedLayout)
{
    MemTable table;
    table.setFieldDefs(
        {{QStringLiteral("ID"), ftInteger, 0, true}, {QStringLiteral("N"), ftString, 5, false}});
    table.open();
    table.appendRecord({Variant(7), Variant(QStringLiteral("ab"))});
    const QByteArray expected = QByteArray("MVMT") + hex("0100") + hex("02000000") + // version, fields
                                hex("02000000") + "ID" + hex("03 00000000 01") +     // ID: ftInteger
                                hex("01000000") + "N" + hex("01 05000000 00") +      // N: ftString(5)
                                hex("01000000") +                                    // one row
                                hex("02 0300 0700000000000000") +                    // varInteger 7
                                hex("07 02000000") + "ab";                           // text
    // Compared as hex text so that a failure prints readable bytes.
    EXPECT_EQ(table.saveToBytes().toHex(' '), expected.toHex(' '));
}

TEST(MemTable, CorruptFormsAreRefusedAndLeaveTheTableClosed)
{
    const QByteArray good = everyKindTable().saveToBytes();
    // A valid start with one integer field "A", ending just before the row count. Cases built on
    // it append a count and the row data, so the fault lies in the part they add.
    const QByteArray oneField =
        QByteArray("MVMT") + hex("0100 01000000") + hex("01000000") + "A" + hex("03 00000000 00");
    struct Case {
        const char *name;
        QByteArray bytes;
        // Part of the expected message: it shows that the intended check refused the bytes, and
        // not a later one.
        const char *message;
    };
    // Counts and lengths are signed 32-bit: FFFFFF7F is 2147483647 and FFFFFFFF is -1. Rows
    // without fields need a refusal of their own, since such rows take no bytes and five of them
    // would never run past the end. In the last case the text claims 16 bytes and one is there.
    const Case cases[] = {
        {"signature", QByteArray("MVMX") + good.mid(4), "MVMT"},
        {"version", QByteArray("MVMT") + hex("0200") + good.mid(6), "Version"},
        {"absurd field count", QByteArray("MVMT") + hex("0100 FFFFFF7F"), "Felder"},
        {"negative field count", QByteArray("MVMT") + hex("0100 FFFFFFFF"), "Felder"},
        {"absurd row count", oneField + hex("FFFFFF7F 00"), "Datensätze"},
        {"rows without fields", QByteArray("MVMT") + hex("0100 00000000 05000000"), "Datensätze"},
        {"field type",
         QByteArray("MVMT") + hex("0100 01000000 01000000") + "A" + hex("FF 00000000 00 00000000"),
         "Feldtyp"},
        {"name past the end", QByteArray("MVMT") + hex("0100 01000000 FFFFFF00 41"), "Felder"},
        {"value kind", oneField + hex("01000000 63"), "Wertart"},
        {"integer type code", oneField + hex("01000000 02 0500 0100000000000000"), "Ganzzahl"},
        {"text past the end", oneField + hex("01000000 07 10000000 41"), "übersteigt"},
    };
    for (const Case &c : cases) {
        // Starts open with nine fields and two rows, so the checks after the load prove that a
        // failed load also drops the old content.
        MemTable table = everyKindTable();
        try {
            table.loadFromBytes(c.bytes);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const EMemTableError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << c.name << ": " << e.what();
        }
        EXPECT_FALSE(table.isActive()) << c.name;
        EXPECT_EQ(table.fieldCount(), 0) << c.name;
    }
    // The format has no optional tail, so each shorter prefix, down to no bytes at all, must be
    // refused. The full length is left out because it is valid.
    for (qsizetype length = 0; length < good.size(); ++length) {
        MemTable table;
        EXPECT_THROW(table.loadFromBytes(good.left(length)), EMemTableError) << "cut at " << length;
    }
}

TEST(MemTable, StateRules)
{
    MemTable table;
    EXPECT_THROW(table.open(), EMemTableError); // no fields
    EXPECT_THROW(table.saveToBytes(), EMemTableError);

    table.setFieldDefs({{QStringLiteral("A"), ftInteger, 0, false}});
    EXPECT_THROW(table.appendRecord({Variant(1)}), EMemTableError); // closed
    table.open();
    EXPECT_THROW(table.appendRecord({Variant(1), Variant(2)}), EMemTableError); // too many values
    table.appendRecord({Variant(1)});
    // One row, so the refused calls above added nothing.
    EXPECT_EQ(table.recordCount(), 1);
    // Row and field numbers start at 0: with one row and one field, 1 is already out of range for
    // both.
    EXPECT_THROW(table.value(1, 0), EMemTableError);
    EXPECT_THROW(table.value(0, 1), EMemTableError);
    // Names are found regardless of case; an unknown name gives -1 and does not throw.
    EXPECT_EQ(table.fieldIndex(QStringLiteral("a")), 0);
    EXPECT_EQ(table.fieldIndex(QStringLiteral("B")), -1);
    table.close();
    // Closing drops the rows.
    EXPECT_EQ(table.recordCount(), 0);

    // A stored table without fields reads back closed.
    MemTable empty;
    empty.loadFromBytes(QByteArray("MVMT") + hex("0100 00000000 00000000"));
    EXPECT_FALSE(empty.isActive());
}

// Gives each test a fresh SQLite file with two patients, the second one with NULL in the columns
// besides the key.
class MemTableFromDataSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // database.
        ASSERT_TRUE(m_dir.isValid());
        m_conn = std::make_unique<db::SqliteConnection>(m_dir.filePath(QStringLiteral("t.db")));
        m_conn->open();
        m_conn->execute(
            QStringLiteral("CREATE TABLE tblPatienten (PATID INTEGER PRIMARY KEY, PATVorname VARCHAR(30), "
                           "PATFoto BLOB)"));
        m_conn->execute(QStringLiteral("INSERT INTO tblPatienten VALUES (10000001, 'Anna', X'0102')"));
        m_conn->execute(QStringLiteral("INSERT INTO tblPatienten VALUES (10000002, NULL, NULL)"));
    }
    QTemporaryDir m_dir;
    // Declared after the directory and therefore destroyed before it: the connection is gone when
    // the directory with its file is removed.
    std::unique_ptr<db::SqliteConnection> m_conn;
};

TEST_F(MemTableFromDataSet, RowsAndStructureComeFromTheDataSet)
{
    auto ds = m_conn->openQuery(QStringLiteral("SELECT * FROM tblPatienten ORDER BY PATID"));
    MemTable table;
    table.loadFromDataSet(*ds);
    ASSERT_TRUE(table.isActive());
    ASSERT_EQ(table.fieldCount(), 3);
    EXPECT_EQ(table.fieldDefs()[1].name, QStringLiteral("PATVorname"));
    EXPECT_EQ(table.fieldDefs()[1].dataType, ds->field(1)->dataType());
    // Taken from the declared VARCHAR(30), not from the longest value in the rows.
    EXPECT_EQ(table.fieldDefs()[1].size, 30);
    ASSERT_EQ(table.recordCount(), 2);
    EXPECT_EQ(table.value(0, 0).toInt64(), 10000001);
    EXPECT_EQ(table.value(0, 1).toString(), QStringLiteral("Anna"));
    EXPECT_EQ(table.value(0, 2).toByteArray(), hex("0102"));
    EXPECT_TRUE(table.value(1, 1).isNull());

    // Structure alone closes the table; a row is then appended by field name.
    auto reordered =
        m_conn->openQuery(QStringLiteral("SELECT PATFoto, PATID FROM tblPatienten WHERE PATID = 10000001"));
    // Works on a data set whose rows were already read by the load above, since only its field
    // definitions matter here.
    table.structureFromDataSet(*ds);
    EXPECT_FALSE(table.isActive());
    // Called on a closed table, where appendRecord would throw. Columns are matched by name:
    // PATFoto is column 0 of this query and lands in field 2, PATID goes from 1 to 0, and
    // PATVorname, which the query lacks, stays Null.
    table.appendFromDataSet(*reordered);
    ASSERT_EQ(table.recordCount(), 1);
    EXPECT_EQ(table.value(0, 0).toInt64(), 10000001);
    EXPECT_TRUE(table.value(0, 1).isNull());
    EXPECT_EQ(table.value(0, 2).toByteArray(), hex("0102"));
}

} // namespace
