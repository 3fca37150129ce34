/*
 * Pins the hash functions to fixed 32-bit results, so that a change to mixing, case folding or
 * byte layout shows up as a failure. Text is hashed without regard to case over its Windows-1252
 * bytes, raw memory is hashed as it stands, and a variant is reduced to the bytes of its value and
 * hashed like raw memory. The variant test takes mvHashMemory as its yardstick, so look at
 * failures in the memory test first. The tests share no state.
 */
#include "base/mvuHashUtils.h"

#include <QByteArray>
#include <QString>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace mv;

// Expected values come from an independent port of Bob Jenkins' reference code; the lookup3 ones are
// the reference's own self-test values.

TEST(TextHash, MatchesLookup2WithUpperCaseFold)
{
    struct Case {
        QString text;
        uint32_t expected;
    };
    const Case cases[] = {
        {QString(), 0xBD49D10Du},
        {QStringLiteral("abc"), 0x3E36495Du},
        {QStringLiteral("ABC"), 0x3E36495Du},
        {QStringLiteral("aBc"), 0x3E36495Du},
        {QStringLiteral("a"), 0xA1614B4Du},
        {QStringLiteral("abcdefghijkl"), 0xEA9C4F7Au},          // exactly one block, empty tail
        {QStringLiteral("Hello World, lookup2!"), 0xCDD9308Bu}, // one block and a tail of nine
        {QStringLiteral("Deleted"), 0x134580BCu},
        {QStringLiteral("VisibleState"), 0x194BF397u},
        // 0x9A 0xE4 0xF7 0xFF and their capitals 0x8A 0xC4 (0xF7 stays) 0x9F hash alike
        {QStringLiteral("\u0161\u00E4\u00F7\u00FF"), 0x6647055Bu},
        {QStringLiteral("\u0160\u00C4\u00F7\u0178"), 0x6647055Bu},
    };
    for (const Case &c : cases) {
        // The functions return signed values, while expected values such as 0xBD49D10D do not fit
        // a signed 32-bit integer, so the result is compared as unsigned.
        EXPECT_EQ(static_cast<uint32_t>(mvHashText(c.text, 0)), c.expected) << c.text.toStdString();
        EXPECT_EQ(mvHashIdentifier(c.text, 0), mvHashText(c.text, 0)) << c.text.toStdString();
    }
    // The same value as 0x3E36495D above, written as the signed decimal a caller sees.
    EXPECT_EQ(mvHashText(QStringLiteral("abc"), 0), 1043745117);
}

TEST(TextHash, InitialValueAndUnmappableCharacters)
{
    // With initial value 0 the same text gives 0x3E36495D, so this shows that the initial value
    // takes part in the result.
    EXPECT_EQ(static_cast<uint32_t>(mvHashText(QStringLiteral("abc"), 1)), 0x3A99A96Eu);
    // Characters that Windows-1252 cannot hold count as "?"
    EXPECT_EQ(mvHashText(QStringLiteral("a\u4E2Db"), 0), mvHashText(QStringLiteral("a?b"), 0));
    // The fold is the 1252 table, not Unicode case mapping: "÷" (0xF7) and "×" (0xD7) stay apart
    EXPECT_NE(mvHashText(QStringLiteral("\u00F7"), 0), mvHashText(QStringLiteral("\u00D7"), 0));
}

TEST(TextHash, AnsiBytesFoldEveryLowerCaseByte)
{
    // Every byte of the fold table against its capital, as the single-byte and a 13-byte text
    for (int lower = 0; lower < 256; ++lower) {
        // Bytes outside the ranges below stay as they are. Examples: 0xE4 becomes 0xC4, 0x9A
        // becomes 0x8A, and 0xFF becomes 0x9F, which neither offset would give.
        int upper = lower;
        if ((lower >= 'a' && lower <= 'z') || (lower >= 0xE0 && lower <= 0xFE && lower != 0xF7))
            upper = lower - 0x20;
        else if (lower == 0x9A || lower == 0x9C || lower == 0x9E)
            upper = lower - 0x10;
        else if (lower == 0xFF)
            upper = 0x9F;
        // Twelve filler bytes make up one full block, which leaves the byte under test alone in
        // the tail. The fillers differ in case too, so each round also checks folding inside a
        // block.
        const QByteArray a = QByteArray(12, 'x') + char(lower);
        const QByteArray b = QByteArray(12, 'X') + char(upper);
        EXPECT_EQ(mvHashAnsiBytes(a, 0), mvHashAnsiBytes(b, 0)) << lower;
    }
    // Bytes that are no lower-case letters are not folded onto each other
    EXPECT_NE(mvHashAnsiBytes(QByteArray("\xF7"), 0), mvHashAnsiBytes(QByteArray("\xD7"), 0));
    // These two differ by 0x10, like 0x9A and 0x8A, but are not a letter pair, so that offset must
    // not spread to the whole 0x90 row.
    EXPECT_NE(mvHashAnsiBytes(QByteArray("\x9F"), 0), mvHashAnsiBytes(QByteArray("\x8F"), 0));
}

TEST(MemoryHash, MatchesLookup3HashLittle)
{
    struct Case {
        QByteArray data;
        int32_t initVal;
        uint32_t expected;
    };
    // Empty input skips the mixing and returns the start value 0xDEADBEEF plus length plus initial
    // value, modulo 2^32. With 0xDEADBEEF as initial value the sum is 0x1BD5B7DDE, cut to
    // 0xBD5B7DDE.
    const Case cases[] = {
        {QByteArray(), 0, 0xDEADBEEFu},
        {QByteArray(), static_cast<int32_t>(0xDEADBEEFu), 0xBD5B7DDEu},
        {QByteArray("Four score and seven years ago"), 0, 0x17770551u},
        {QByteArray("Four score and seven years ago"), 1, 0xCD628161u},
        {QByteArray("abc"), 0, 0x0E397631u},
        {QByteArray("abcdefghijkl"), 0, 0x4012F87Bu},  // a full last block
        {QByteArray("abcdefghijklm"), 0, 0x928128F9u}, // one block and one byte
    };
    for (const Case &c : cases)
        EXPECT_EQ(static_cast<uint32_t>(mvHashMemory(c.data.constData(), c.data.size(), c.initVal)),
                  c.expected)
            << c.data.toStdString();
    // Raw bytes: no case folding
    EXPECT_NE(mvHashMemory("abc", 3, 0), mvHashMemory("ABC", 3, 0));
}

TEST(VariantHash, HashesTheValuesOwnBytes)
{
    const auto bytesHash = [](const QByteArray &bytes) {
        return mvHashMemory(bytes.constData(), bytes.size(), 0);
    };
    // Lists the lowest count bytes of the value, least significant first, whatever the host's byte
    // order: le(0xFFFE, 2) gives FE FF.
    const auto le = [](uint64_t value, int count) {
        QByteArray bytes;
        for (int i = 0; i < count; ++i)
            bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
        return bytes;
    };
    double d = 2.5;
    uint64_t dBits = 0;
    // Copies the bit pattern; a plain conversion to an integer would turn 2.5 into 2.
    std::memcpy(&dBits, &d, 8);
    float f = 1.5f;
    uint32_t fBits = 0;
    std::memcpy(&fBits, &f, 4);

    struct Case {
        const char *name;
        Variant value;
        QByteArray bytes;
    };
    // Lengths are given where the bytes contain zeros, since QByteArray would otherwise stop at
    // the first one. The OleStr literal is split because "\x00b" would be read as the single hex
    // escape 0x0B. Empty and Null count as zero bytes, so they hash to 0xDEADBEEF, not to 0.
    const Case cases[] = {
        {"Empty", Variant(), QByteArray()},
        {"Null", Variant::null(), QByteArray()},
        {"Boolean True", Variant(true), QByteArray("\x01", 1)},
        {"Boolean False", Variant(false), QByteArray("\x00", 1)},
        {"Integer", Variant(5), QByteArray("\x05\x00\x00\x00", 4)},
        {"Integer negative", Variant(-2), le(0xFFFFFFFEu, 4)},
        {"Smallint", Variant::fromInteger(-2, varSmallint), le(0xFFFE, 2)},
        {"Word", Variant::fromInteger(0x1234, varWord), le(0x1234, 2)},
        {"ShortInt", Variant::fromInteger(-1, varShortInt), le(0xFF, 1)},
        {"Byte", Variant::fromInteger(7, varByte), le(7, 1)},
        {"LongWord", Variant(0xDEADBEEFu), le(0xDEADBEEFu, 4)},
        {"Int64", Variant(static_cast<long long>(0x0102030405060708LL)), le(0x0102030405060708ull, 8)},
        {"UInt64", Variant(static_cast<unsigned long long>(0xF102030405060708ull)),
         le(0xF102030405060708ull, 8)},
        {"Single", Variant::fromSingle(1.5f), le(fBits, 4)},
        {"Double", Variant(2.5), le(dBits, 8)},
        {"Date", Variant::fromDate(2.5), le(dBits, 8)},
        {"Currency", Variant(Currency::fromRaw(12345)), le(12345, 8)},
        {"UnicodeString", Variant(QStringLiteral("a\u00E4")), QByteArray("a\x00\xE4\x00", 4)},
        {"OleStr", Variant::fromString(QStringLiteral("ab"), varOleStr),
         QByteArray("a\x00"
                    "b\x00",
                    4)},
        {"AnsiString", Variant::fromString(QStringLiteral("a\u00E4\u20AC"), varString),
         QByteArray("a\xE4\x80")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mvBobJenkins(c.value, 0), bytesHash(c.bytes)) << c.name;
    // Fixed numbers, so that these two checks do not depend on mvHashMemory as the table does.
    EXPECT_EQ(static_cast<uint32_t>(mvBobJenkins(Variant(true), 0)), 0x04EC883Bu);
    EXPECT_EQ(static_cast<uint32_t>(mvBobJenkins(Variant(5), 0)), 0xF5A8A9B6u);
    EXPECT_EQ(mvBobJenkins(Variant(5), 7), mvHashMemory("\x05\x00\x00\x00", 4, 7));
}

TEST(VariantHash, UnsupportedTypesGiveZero)
{
    // The result is a plain 0, not the hash of the three bytes.
    EXPECT_EQ(mvBobJenkins(Variant(QByteArray("abc")), 0), 0);
    EXPECT_EQ(mvBobJenkins(VarArrayOf({Variant(1), Variant(2)}), 0), 0);
}

} // namespace
