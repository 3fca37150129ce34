/*
 * Checks the packing and unpacking of byte data in a container made of the four bytes CMP2, a
 * four-byte little-endian size and a zlib stream. The local helpers pack and unpack run data
 * through memory streams, while headerSize and withHeaderSize read or forge the size field. Round
 * trips come first, then damaged containers that must raise, then unpacking from variants and the
 * stream helpers underneath. The tests share no state: each builds its own input, so they can run
 * in any order.
 */
#include "base/mvuZLIBUtils.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using namespace mv;

// The round-trip test loops over this list, so a level missing here gets no round trip.
constexpr TZCompressionLevel allLevels[] = {TZCompressionLevel::zcNone, TZCompressionLevel::zcFastest,
                                            TZCompressionLevel::zcDefault, TZCompressionLevel::zcMax};

// Level zcNone returns the raw data without a header, so only results of the other levels may go
// to headerSize. EXPECT is used because the ASSERT macros need a function returning void.
QByteArray pack(const QByteArray &data, TZCompressionLevel level)
{
    MemoryStream source(data);
    MemoryStream dest;
    EXPECT_TRUE(mvCompressStreamEx(level, source, dest));
    return dest.bytes();
}

QByteArray unpack(const QByteArray &data)
{
    MemoryStream source(data);
    MemoryStream dest;
    EXPECT_TRUE(mvUncompressStream(source, dest));
    return dest.bytes();
}

// Reads bytes 4 to 7, low byte first, without a length check, so the caller must pass at least 8
// bytes. A size of 10485760 is stored as 00 00 A0 00, and 0xA0 << 16 gives it back. The top byte
// is cast before its shift because 0x80 or more would not fit a signed int.
uint32_t headerSize(const QByteArray &packed)
{
    const auto *b = reinterpret_cast<const uint8_t *>(packed.constData());
    return b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<uint32_t>(b[7]) << 24);
}

// Takes the container by value, so the caller's copy stays intact and one packed array can serve
// several forged cases. Size 15 is written as 0F 00 00 00. The array must already hold 8 bytes.
QByteArray withHeaderSize(QByteArray packed, uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        packed[4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return packed;
}

// Ten megabytes that are neither trivial nor incompressible: random words from a small vocabulary.
QByteArray tenMegabytes()
{
    static const char *const words[] = {"Patient ", "Therapie ", "Befund ", "\xE4rztlich ", "\r\n", "12345 "};
    // The fixed seed yields the same data on each run, so a failure can be repeated.
    QRandomGenerator random(1105);
    QByteArray data;
    // The last word can overshoot by at most 8 bytes, as the longest has 9, so 16 spare bytes
    // avoid a reallocation. The truncate below then cuts to exactly 10485760.
    data.reserve(10 * 1024 * 1024 + 16);
    while (data.size() < 10 * 1024 * 1024)
        data.append(words[random.bounded(6)]);
    data.truncate(10 * 1024 * 1024);
    return data;
}

// ---- Round trips ----------------------------------------------------------------------------------------

TEST(Container, RoundTripsAtEveryLevel)
{
    const QByteArray payloads[] = {
        QByteArray(),
        QByteArray("x"),
        QByteArray("Hallo Welt, Hallo Welt, Hallo Welt"),
        QByteArray(10 * 1024 * 1024, '\0'), // near deflate's highest ratio: must not count as absurd
        tenMegabytes(),
    };
    for (const QByteArray &data : payloads) {
        for (TZCompressionLevel level : allLevels) {
            const QByteArray packed = pack(data, level);
            if (level == TZCompressionLevel::zcNone) {
                EXPECT_EQ(packed, data) << "level none writes the raw data";
            } else {
                // ASSERT leaves the test here, before headerSize would interpret bytes that are no
                // container.
                ASSERT_TRUE(HasCMP2Signature(packed));
                EXPECT_EQ(headerSize(packed), static_cast<uint32_t>(data.size()));
            }
            EXPECT_EQ(unpack(packed), data) << data.size() << " bytes, level " << static_cast<int>(level);
            EXPECT_EQ(mvUncompressBytes(packed), data);
        }
    }
}

TEST(Container, EmptySourcePacksToHeaderAndEmptyZlibStream)
{
    const QByteArray packed = pack(QByteArray(), TZCompressionLevel::zcFastest);
    ASSERT_GT(packed.size(), 8);
    // The explicit length 8 is needed because the one-argument constructor would stop at the first
    // zero byte.
    EXPECT_EQ(packed.left(8), QByteArray("CMP2\0\0\0\0", 8));
    // What follows is a complete zlib stream of no data
    Bytef out[1];
    // zlib takes the buffer's capacity in this variable and returns the number of bytes written,
    // so 1 must become 0.
    uLongf outLen = sizeof out;
    EXPECT_EQ(
        uncompress(out, &outLen, reinterpret_cast<const Bytef *>(packed.constData() + 8), packed.size() - 8),
        Z_OK);
    EXPECT_EQ(outLen, 0u);
    EXPECT_TRUE(unpack(packed).isEmpty());
}

TEST(Container, PackedDataIsAPlainZlibStreamAfterTheHeader)
{
    // Other readers of stored values use zlib directly: the body must be RFC 1950 as zlib writes it.
    const QByteArray data = QByteArray("Befund ").repeated(1000);
    const QByteArray packed = pack(data, TZCompressionLevel::zcMax);
    // The buffer has exactly the expected 7000 bytes, so a stream holding more would fail with an
    // error instead of Z_OK.
    QByteArray out(data.size(), '\0');
    uLongf outLen = out.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(out.data()), &outLen,
                         reinterpret_cast<const Bytef *>(packed.constData() + 8), packed.size() - 8),
              Z_OK);
    EXPECT_EQ(out, data);
    EXPECT_LT(packed.size(), data.size() / 10);
}

TEST(Container, DataWithoutSignaturePassesUnchanged)
{
    // Near misses of the signature: too short, another fourth byte, other case. The CMPX entry
    // even carries a plausible size field of 5, which must not matter.
    const QByteArray plain[] = {
        QByteArray(),
        QByteArray("CM"),
        QByteArray("CMP"),
        QByteArray("CMP1 not packed"),
        QByteArray("CMPX\x05\x00\x00\x00xyz", 11),
        QByteArray("cmp2 lower case"),
    };
    for (const QByteArray &data : plain) {
        EXPECT_EQ(unpack(data), data) << data.toStdString();
        EXPECT_EQ(mvUncompressBytes(data), data) << data.toStdString();
    }
}

TEST(Container, SourceAndDestinationMayBeTheSameStream)
{
    const QByteArray data = QByteArray("abcdefgh").repeated(500);
    MemoryStream stream(data);
    stream.setPosition(17); // the whole source counts, wherever it stands
    ASSERT_TRUE(mvCompressStreamEx(TZCompressionLevel::zcDefault, stream, stream));
    EXPECT_TRUE(HasCMP2Signature(stream.bytes()));
    EXPECT_LT(stream.size(), data.size());
    // The position is deliberately not reset after compressing: unpacking must also work from
    // wherever the previous call left the stream.
    ASSERT_TRUE(mvUncompressStream(stream, stream));
    EXPECT_EQ(stream.bytes(), data);
    EXPECT_EQ(stream.size(), data.size());
}

TEST(Container, DestinationIsEmptiedFirst)
{
    MemoryStream source(QByteArray("short"));
    // The old content is longer than the new and the position is in its middle. Without emptying,
    // bytes of z would remain around the five new ones.
    MemoryStream dest(QByteArray(1000, 'z'));
    dest.setPosition(500);
    ASSERT_TRUE(mvCompressStreamEx(TZCompressionLevel::zcNone, source, dest));
    EXPECT_EQ(dest.bytes(), QByteArray("short"));
}

// ---- Unusable input --------------------------------------------------------------------------------------

TEST(Container, UnusableContainersRaise)
{
    const QByteArray data = tenMegabytes().left(200000);
    const QByteArray packed = pack(data, TZCompressionLevel::zcDefault);
    QByteArray flipped = packed;
    // XOR with a nonzero value guarantees a changed byte. The middle lies in the compressed data,
    // far behind the header.
    flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x55);
    QByteArray badChecksum = packed;
    // The last byte belongs to the Adler-32 checksum that ends a zlib stream, so the data itself
    // inflates correctly and only the checksum comparison can notice.
    badChecksum[packed.size() - 1] = static_cast<char>(badChecksum[packed.size() - 1] ^ 0x01);

    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // Each entry breaks one property of the container. The sizes one below and one above the real
    // length show that the stated size must match exactly; the garbage entry states its true body
    // length, 15, so that only the stream itself is wrong.
    const Case cases[] = {
        {"signature only", QByteArray("CMP2")},
        {"size cut short", QByteArray("CMP2\x10\x00", 6)},
        {"header without stream", withHeaderSize(QByteArray("CMP2\0\0\0\0", 8), 10)},
        {"stream cut short", packed.left(packed.size() / 2)},
        {"stream without its checksum", packed.left(packed.size() - 2)},
        {"corrupt stream", flipped},
        {"wrong checksum", badChecksum},
        {"garbage after header", withHeaderSize(QByteArray("CMP2\0\0\0\0garbage-garbage", 23), 15)},
        {"size too small", withHeaderSize(packed, static_cast<uint32_t>(data.size() - 1))},
        {"size too large", withHeaderSize(packed, static_cast<uint32_t>(data.size() + 1))},
        {"absurd size", withHeaderSize(packed.left(40), 0xFFFFFFF0u)},
    };
    for (const Case &c : cases) {
        EXPECT_THROW(mvUncompressBytes(c.bytes), ZLIBUtilException) << c.name;
        MemoryStream source(c.bytes);
        // A failed unpack must leave the destination as it was, although a successful one replaces
        // its content. The result therefore has to be verified before the destination is emptied.
        MemoryStream dest(QByteArray("untouched"));
        EXPECT_THROW(mvUncompressStream(source, dest), ZLIBUtilException) << c.name;
        EXPECT_EQ(dest.bytes(), QByteArray("untouched")) << c.name;
    }
}

TEST(Container, AbsurdSizeIsRefusedBeforeInflating)
{
    const QByteArray packed = pack(QByteArray("tiny"), TZCompressionLevel::zcFastest);
    try {
        mvUncompressBytes(withHeaderSize(packed, 0xFFFFFFFFu));
        FAIL() << "no exception";
    } catch (const ZLIBUtilException &e) {
        // The exception type alone would not show which check refused the data; the start of the
        // message ties it to the stated size.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Die angegebene Größe"))) << e.what();
    }
}

TEST(Container, StatedSizeZeroGivesEmptyResult)
{
    // A bare header is accepted when it states size zero, whereas the same header stating 10
    // raises in UnusableContainersRaise.
    EXPECT_TRUE(mvUncompressBytes(QByteArray("CMP2\0\0\0\0", 8)).isEmpty());
}

TEST(Container, ExceptionNamesItselfAndTheRoutine)
{
    try {
        mvUncompressBytes(QByteArray("CMP2\x05\x00\x00\x00xx", 10));
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.className(), QStringLiteral("ZLIBUtilException"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("(mvUncompressStream)")));
    }
}

// ---- Variants and helpers --------------------------------------------------------------------------------

TEST(VariantUnpacking, ToStringDecodesByByteOrderMark)
{
    const QString text = QStringLiteral("Grüße €");
    const QByteArray utf8Bom = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QByteArray utf16Le("\xFF\xFE");
    QByteArray utf16Be("\xFE\xFF");
    for (const QChar c : text) {
        // The euro sign U+20AC becomes AC 20 in little-endian and 20 AC in big-endian order.
        utf16Le.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
        utf16Be.append(static_cast<char>(c.unicode() >> 8)).append(static_cast<char>(c.unicode() & 0xFF));
    }
    struct Case {
        const char *name;
        Variant value;
        QString expected;
    };
    // In the Windows-1252 entry FC, DF and 80 stand for ü, ß and €. Its literal is split because
    // the letter e after \xDF would be read as another hex digit. Numbers give an empty string
    // here, while mvUncompressVariantToBytes raises for an integer.
    const Case cases[] = {
        {"Empty", Variant(), QString()},
        {"Null", Variant::null(), QString()},
        {"Unicode string", Variant(text), text},
        {"ANSI string", Variant::fromString(text, varString), text},
        {"OLE string", Variant::fromString(text, varOleStr), text},
        {"UTF-8 with mark", Variant(utf8Bom), text},
        {"UTF-16 LE with mark", Variant(utf16Le), text},
        {"UTF-16 BE with mark", Variant(utf16Be), text},
        {"no mark is Windows-1252",
         Variant(QByteArray("Gr\xFC\xDF"
                            "e \x80")),
         text},
        {"packed UTF-8 with mark", Variant(pack(utf8Bom, TZCompressionLevel::zcFastest)), text},
        {"packed UTF-16 LE", Variant(pack(utf16Le, TZCompressionLevel::zcMax)), text},
        {"integer", Variant(42), QString()},
        {"double", Variant(1.5), QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mvUncompressVariantToString(c.value), c.expected) << c.name;
}

TEST(VariantUnpacking, ToBytes)
{
    const QByteArray data("\x01\x02\x03 payload", 11);
    EXPECT_EQ(mvUncompressVariantToBytes(Variant(pack(data, TZCompressionLevel::zcFastest))), data);
    EXPECT_EQ(mvUncompressVariantToBytes(Variant(data)), data);
    // Strings turn into one Windows-1252 byte per character: ä becomes E4 and € becomes 80.
    EXPECT_EQ(mvUncompressVariantToBytes(Variant(QStringLiteral("ä€"))), QByteArray("\xE4\x80"));
    // Strings are not unpacked, even when they look packed
    EXPECT_EQ(mvUncompressVariantToBytes(Variant(QStringLiteral("CMP2\u0001"))), QByteArray("CMP2\x01"));
    EXPECT_TRUE(mvUncompressVariantToBytes(Variant()).isEmpty());
    EXPECT_TRUE(mvUncompressVariantToBytes(Variant::null()).isEmpty());
    try {
        mvUncompressVariantToBytes(Variant(5));
        FAIL() << "an integer must raise";
    } catch (const ZLIBUtilException &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral(
                      "Ungültiger Datentyp für die Verarbeitung von Rohdaten! (mvUncompressVariantToBytes)"));
    }
}

TEST(VariantUnpacking, ToStreamStartsAtZero)
{
    const QByteArray data("stream payload");
    const auto stream = mvUncompressVariantToStream(Variant(pack(data, TZCompressionLevel::zcDefault)));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->position(), 0);
    EXPECT_EQ(stream->GetBytes(), data);
    EXPECT_EQ(stream->readAll(), data);
}

TEST(StreamHelpers, CompressToNewStreams)
{
    const QByteArray data = QByteArray("0123456789").repeated(100);
    const auto fromBytes = mvCompressBytesToStream(data, TZCompressionLevel::zcMax);
    EXPECT_EQ(fromBytes->position(), 0);
    EXPECT_EQ(mvUncompressBytes(StreamToBytes(*fromBytes)), data);

    MemoryStream source(data);
    // Level zcNone must still copy the whole source, not just what follows position 5.
    source.setPosition(5);
    const auto fromStream = mvCompressToMemoryStream(source, TZCompressionLevel::zcNone);
    EXPECT_EQ(fromStream->position(), 0);
    EXPECT_EQ(StreamToBytes(*fromStream), data);
}

TEST(StreamHelpers, BytesAndStreams)
{
    MemoryStream stream(QByteArray(50, 'q'));
    stream.setPosition(20);
    BytesToStream(stream, QByteArray("abc"));
    EXPECT_EQ(stream.size(), 3);
    EXPECT_EQ(stream.position(), 0);
    // Position 2 must not shorten the result: StreamToBytes returns the content from the start.
    stream.setPosition(2);
    EXPECT_EQ(StreamToBytes(stream), QByteArray("abc"));

    TmvBytesStream bytesStream;
    bytesStream.writeBytes(QByteArray("hello"));
    // Shrinking after the write shows that GetBytes follows the current size, not the five bytes
    // once written.
    bytesStream.setSize(3);
    EXPECT_EQ(bytesStream.GetBytes(), QByteArray("hel"));
}

TEST(StreamHelpers, SignatureTests)
{
    MemoryStream stream(QByteArray("xxCMP2yy"));
    // The signature is compared at the current position, here offset 2, and the position must be
    // unchanged afterwards, whether it matched or not.
    stream.setPosition(2);
    EXPECT_TRUE(StreamHasSignature(stream, CMP2Signature()));
    EXPECT_EQ(stream.position(), 2);
    stream.setPosition(0);
    EXPECT_FALSE(StreamHasSignature(stream, CMP2Signature()));
    stream.setPosition(6);
    EXPECT_FALSE(StreamHasSignature(stream, QByteArray("yyz"))); // too few bytes left
    EXPECT_EQ(stream.position(), 6);
    // An empty signature counts as no match, although a plain prefix comparison would accept it.
    EXPECT_FALSE(StreamHasSignature(stream, QByteArray()));

    // Four bytes suffice here, as the rest of the header is not examined. Unpacking the same four
    // bytes raises.
    EXPECT_TRUE(HasCMP2Signature(QByteArray("CMP2")));
    EXPECT_FALSE(HasCMP2Signature(QByteArray("CMP")));
    EXPECT_FALSE(HasCMP2Signature(QByteArray("CMP3xxxx")));
    EXPECT_EQ(CMP2Signature(), QByteArray("\x43\x4D\x50\x32"));
}

} // namespace
