/*
 * Computes two kinds of 32-bit hash on unsigned arithmetic that wraps. Text is converted by
 * toAnsi, folded to capitals in a copy and run through the lookup2 rounds. Raw memory and Variant
 * values go unfolded through lookup3. Both read 12-byte blocks into three words and return the
 * third, and no state is kept between calls.
 */
#include "base/mvuHashUtils.h"

#include "platform/rtl/Ansi.h"

#include <QtGlobal>
#include <array>
#include <cstring>

namespace mv {

namespace {

// Windows-1252 upper-case mapping; built at compile time, so no start-up is needed.
constexpr std::array<uint8_t, 256> makeFoldTable()
{
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<uint8_t>(i);
    for (int i = 'a'; i <= 'z'; ++i)
        table[i] = static_cast<uint8_t>(i - 0x20);
    table[0x9A] = 0x8A;
    table[0x9C] = 0x8C;
    table[0x9E] = 0x8E;
    for (int i = 0xE0; i <= 0xFE; ++i) {
        // 0xF7 is the division sign, which has no capital; subtracting 0x20 would merge it with
        // the multiplication sign 0xD7.
        if (i != 0xF7)
            table[i] = static_cast<uint8_t>(i - 0x20);
    }
    table[0xFF] = 0x9F;
    return table;
}

constexpr std::array<uint8_t, 256> foldTable = makeFoldTable();

// clang-format off
inline void lookup2Mix(uint32_t &a, uint32_t &b, uint32_t &c)
{
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}

inline uint32_t rot(uint32_t x, int k)
{
    // k must stay between 1 and 31, since a shift by 32 is undefined; the callers here use 4 to
    // 25.
    return (x << k) | (x >> (32 - k));
}

inline void lookup3Mix(uint32_t &a, uint32_t &b, uint32_t &c)
{
    a -= c; a ^= rot(c, 4);  c += b;
    b -= a; b ^= rot(a, 6);  a += c;
    c -= b; c ^= rot(b, 8);  b += a;
    a -= c; a ^= rot(c, 16); c += b;
    b -= a; b ^= rot(a, 19); a += c;
    c -= b; c ^= rot(b, 4);  b += a;
}

inline void lookup3Final(uint32_t &a, uint32_t &b, uint32_t &c)
{
    c ^= b; c -= rot(b, 14);
    a ^= c; a -= rot(c, 11);
    b ^= a; b -= rot(a, 25);
    c ^= b; c -= rot(b, 16);
    a ^= c; a -= rot(c, 4);
    b ^= a; b -= rot(a, 14);
    c ^= b; c -= rot(b, 24);
}

// clang-format on

// Little-endian word of up to four bytes (missing bytes count as 0).
inline uint32_t word(const uint8_t *k, std::size_t n)
{
    uint32_t w = 0;
    // Callers may pass n above 4; the rest is ignored. Without the cast, a byte of 0x80 or more
    // shifted by 24 would reach the sign bit of int. Bytes 41 42 43 give 0x00434241.
    for (std::size_t i = 0; i < n && i < 4; ++i)
        w |= static_cast<uint32_t>(k[i]) << (8 * i);
    return w;
}

// sizeof(T) sets both the number of bytes and, through the length, the start value, so the casts
// in mvBobJenkins are part of the result.
template <class T> int32_t hashValue(T value, int32_t initVal)
{
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T)); // the platform is little-endian, as the stored hashes assume
    return mvHashMemory(bytes, sizeof(T), initVal);
}

} // namespace

int32_t mvHashAnsiBytes(const QByteArray &Bytes, int32_t InitVal)
{
    const std::size_t length = static_cast<std::size_t>(Bytes.size());
    QByteArray folded(Bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Bytes.size(); ++i)
        folded[i] = static_cast<char>(foldTable[static_cast<uint8_t>(Bytes[i])]);
    const auto *k = reinterpret_cast<const uint8_t *>(folded.constData());

    uint32_t a = 0x9E3779B9u;
    uint32_t b = 0x9E3779B9u;
    uint32_t c = static_cast<uint32_t>(InitVal);
    std::size_t len = length;
    // Every full block is mixed here, so 0 to 11 bytes remain; mvHashMemory instead holds back a
    // last full block.
    while (len >= 12) {
        a += word(k, 4);
        b += word(k + 4, 4);
        c += word(k + 8, 4);
        lookup2Mix(a, b, c);
        k += 12;
        len -= 12;
    }
    // The whole length goes in, not the rest. For "abc" c becomes InitVal + 3 and a gains
    // 0x00434241, while b keeps its start value; the mix below runs even for empty text.
    c += static_cast<uint32_t>(length);
    // The last block: the first byte of c is reserved for the length, so its bytes move up by one.
    if (len > 8)
        c += word(k + 8, len - 8) << 8;
    if (len > 4)
        b += word(k + 4, len - 4);
    if (len > 0)
        a += word(k, len);
    lookup2Mix(a, b, c);
    return static_cast<int32_t>(c);
}

int32_t mvHashText(const QString &Text, int32_t InitVal)
{
    return mvHashAnsiBytes(toAnsi(Text), InitVal);
}

int32_t mvHashIdentifier(const QString &Text, int32_t InitVal)
{
    return mvHashText(Text, InitVal);
}

int32_t mvHashMemory(const void *Data, std::size_t Length, int32_t InitVal)
{
    const auto *k = static_cast<const uint8_t *>(Data);
    uint32_t a = 0xDEADBEEFu + static_cast<uint32_t>(Length) + static_cast<uint32_t>(InitVal);
    uint32_t b = a;
    uint32_t c = a;
    std::size_t len = Length;
    // Strictly greater: a last block of exactly 12 bytes is left for lookup3Final, so 24 bytes run
    // this loop once.
    while (len > 12) {
        a += word(k, 4);
        b += word(k + 4, 4);
        c += word(k + 8, 4);
        lookup3Mix(a, b, c);
        k += 12;
        len -= 12;
    }
    // True only when Length is 0, as the loop otherwise leaves 1 to 12 bytes; Data is not read
    // then and may be null.
    if (len == 0)
        return static_cast<int32_t>(c);
    if (len > 8)
        c += word(k + 8, len - 8);
    if (len > 4)
        b += word(k + 4, len - 4);
    a += word(k, len);
    lookup3Final(a, b, c);
    return static_cast<int32_t>(c);
}

int32_t mvBobJenkins(const Variant &V, int32_t InitVal)
{
    // The type picks the byte width, so the number 1 is hashed as two bytes for Smallint but four
    // for Integer.
    switch (V.varType()) {
    case varEmpty:
    case varNull:
        return mvHashMemory(nullptr, 0, InitVal);
    case varSmallint:
        return hashValue(static_cast<int16_t>(V.toInt64()), InitVal);
    case varWord:
        return hashValue(static_cast<uint16_t>(V.toInt64()), InitVal);
    case varInteger:
        return hashValue(static_cast<int32_t>(V.toInt64()), InitVal);
    case varLongWord:
        return hashValue(static_cast<uint32_t>(V.toInt64()), InitVal);
    case varSingle:
        return hashValue(static_cast<float>(V.toDouble()), InitVal);
    case varDouble:
        return hashValue(V.toDouble(), InitVal);
    case varDate:
        return hashValue(V.toDateTime(), InitVal);
    case varCurrency:
        return hashValue(V.toCurrency().raw, InitVal);
    case varInt64:
        return hashValue(V.toInt64(), InitVal);
    case varUInt64:
        return hashValue(V.toUInt64(), InitVal);
    case varShortInt:
        return hashValue(static_cast<int8_t>(V.toInt64()), InitVal);
    case varByte:
        return hashValue(static_cast<uint8_t>(V.toInt64()), InitVal);
    case varBoolean:
        return hashValue(static_cast<uint8_t>(V.toBool() ? 1 : 0), InitVal);
    case varOleStr:
    case varUString: {
        // The local keeps the UTF-16 buffer alive during the hash; size() counts 16-bit units,
        // hence the doubling. The letter "a" is two bytes here but one under varString.
        const QString text = V.toString();
        return mvHashMemory(text.utf16(), static_cast<std::size_t>(text.size()) * 2, InitVal);
    }
    case varString: {
        const QByteArray bytes = toAnsi(V.toString());
        return mvHashMemory(bytes.constData(), static_cast<std::size_t>(bytes.size()), InitVal);
    }
    default:
        qWarning("mvBobJenkins not implemented for this VType");
        return 0;
    }
}

} // namespace mv
