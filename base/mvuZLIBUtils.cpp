/*
 * Packs byte arrays into a small header plus a zlib stream and turns them back, for arrays,
 * streams and variants. The stream and variant functions are thin wrappers: they fetch the whole
 * input as one array, hand it to packBytes or unpackContainer, and write out the finished result.
 * The signature test comes before unpackContainer, which relies on it and checks only the length,
 * the stated size and the zlib data. A failure in either core function is raised before the
 * destination is touched.
 */
#include "base/mvuZLIBUtils.h"

#include "platform/rtl/Ansi.h"

#include <QStringDecoder>
#include <algorithm>
#include <climits>
#include <cstring>
#include <zlib.h>

namespace mv {

namespace {

// Four signature bytes plus four size bytes; the zlib stream starts at offset 8.
constexpr qsizetype headerSize = 8;
// Deflate cannot expand more than 1032:1 (a 258-byte match in two bits); a header that claims more than
// that is corrupt, and is refused before its size is allocated.
constexpr int64_t maxDeflateRatio = 1032;

// Appended to the unpacking errors, so these texts name mvUncompressStream even when the call came
// through mvUncompressBytes or a variant function.
const QString uncompressRoutine = QStringLiteral(" (mvUncompressStream)");

[[noreturn]] void raiseCorrupt()
{
    throw ZLIBUtilException(QStringLiteral("Die komprimierten Daten sind beschädigt oder unvollständig!") +
                            uncompressRoutine);
}

[[noreturn]] void raiseSizeMismatch()
{
    throw ZLIBUtilException(
        QStringLiteral("Die Größe der entpackten Daten stimmt nicht mit der angegebenen Größe überein!") +
        uncompressRoutine);
}

int zlibLevel(TZCompressionLevel level)
{
    // zcNone never gets here, because packBytes returns earlier; the default branch serves
    // zcDefault and any ordinal outside the enum.
    switch (level) {
    case TZCompressionLevel::zcFastest:
        return Z_BEST_SPEED;
    case TZCompressionLevel::zcMax:
        return Z_BEST_COMPRESSION;
    default:
        return Z_DEFAULT_COMPRESSION;
    }
}

QByteArray packBytes(const QByteArray &source, TZCompressionLevel level)
{
    if (level == TZCompressionLevel::zcNone)
        return source;
    const uLong sourceLen = static_cast<uLong>(source.size());
    // compressBound gives the worst case, which is larger than the source because incompressible
    // data grows a little. packedLen goes into compress2 as the room available and comes back as
    // the length really written, which the truncate below needs.
    uLongf packedLen = compressBound(sourceLen);
    QByteArray result(headerSize + static_cast<qsizetype>(packedLen), Qt::Uninitialized);
    std::memcpy(result.data(), CMP2Signature().constData(), 4);
    const uint32_t size = static_cast<uint32_t>(static_cast<uint64_t>(source.size())); // the low 32 bits
    // Lowest byte first, independent of the machine's byte order: a size of 300 (0x12C) is stored
    // as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        result[4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    const int rc =
        compress2(reinterpret_cast<Bytef *>(result.data() + headerSize), &packedLen,
                  reinterpret_cast<const Bytef *>(source.constData()), sourceLen, zlibLevel(level));
    if (rc != Z_OK)
        throw ZLIBUtilException(
            QStringLiteral("Die Daten konnten nicht komprimiert werden! (mvCompressStreamEx)"));
    result.truncate(headerSize + static_cast<qsizetype>(packedLen));
    return result;
}

// Inflates the container in data (signature already checked).
QByteArray unpackContainer(const QByteArray &data)
{
    if (data.size() < headerSize)
        raiseCorrupt();
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    const uint32_t size = static_cast<uint32_t>(bytes[4]) | (static_cast<uint32_t>(bytes[5]) << 8) |
                          (static_cast<uint32_t>(bytes[6]) << 16) | (static_cast<uint32_t>(bytes[7]) << 24);
    // Returns before zlib is started, so whatever follows the header of an empty container is not
    // looked at.
    if (size == 0)
        return QByteArray();
    const int64_t packedLen = data.size() - headerSize;
    // With 10 packed bytes, a stated size of up to 11 * 1032 = 11352 passes. The extra 1 leaves
    // some slack for very short streams. The product is computed in 64 bits, so it can exceed the
    // range of the size field.
    if (static_cast<int64_t>(size) > (packedLen + 1) * maxDeflateRatio)
        throw ZLIBUtilException(QStringLiteral("Die angegebene Größe der komprimierten Daten ist ungültig!") +
                                uncompressRoutine);

    QByteArray result(static_cast<qsizetype>(size), Qt::Uninitialized);
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        throw ZLIBUtilException(QStringLiteral("Die Daten konnten nicht entpackt werden!") +
                                uncompressRoutine);
    const uint8_t *input = bytes + headerSize;
    int64_t inputLeft = packedLen;
    zs.next_out = reinterpret_cast<Bytef *>(result.data());
    zs.avail_out = size;
    int rc = Z_OK;
    for (;;) {
        // avail_in is only an unsigned int, so longer input is handed over in pieces, the next one
        // once zlib has used up the last.
        if (zs.avail_in == 0 && inputLeft > 0) {
            const uInt chunk = static_cast<uInt>(std::min<int64_t>(inputLeft, UINT_MAX));
            zs.next_in = const_cast<Bytef *>(input);
            zs.avail_in = chunk;
            input += chunk;
            inputLeft -= chunk;
        }
        // Z_OK means that input was consumed or output produced, so the loop moves forward and
        // must end with another code. When neither is possible, inflate returns Z_BUF_ERROR.
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_OK)
            continue;
        break;
    }
    const bool outputFull = zs.avail_out == 0;
    // Releases zlib's state before any of the raises below, so that no error path leaks it.
    inflateEnd(&zs);
    if (rc == Z_STREAM_END) {
        // The stream ended early: the header promised 100 bytes, say, and only 90 came. Returning
        // result would expose uninitialized bytes at its end.
        if (!outputFull)
            raiseSizeMismatch();
        return result;
    }
    // No progress: either the stream wants more room than the header promised, or its input ran out.
    if (rc == Z_BUF_ERROR && outputFull)
        raiseSizeMismatch();
    // Left over are damaged data, a failed checksum, a required preset dictionary, lack of memory,
    // and input that ended while output room remained.
    raiseCorrupt();
}

QByteArray readWholeStream(Stream &source)
{
    source.setPosition(0);
    return source.readAll();
}

void replaceContents(Stream &dest, const QByteArray &bytes)
{
    // Emptied first, since writing a shorter result over longer contents would leave the old tail
    // behind. The position ends up after the last byte written.
    dest.setSize(0);
    dest.setPosition(0);
    dest.writeBytes(bytes);
}

} // namespace

QByteArray TmvBytesStream::GetBytes() const
{
    return bytes().left(static_cast<qsizetype>(size()));
}

const QByteArray &CMP2Signature()
{
    // The explicit length copies exactly four bytes without the terminator. The static object is
    // built once, so the returned reference stays valid for later callers.
    static const QByteArray signature("CMP2", 4);
    return signature;
}

bool mvCompressStream(Stream &Source, Stream &Dest)
{
    return mvCompressStreamEx(TZCompressionLevel::zcFastest, Source, Dest);
}

bool mvCompressStreamEx(TZCompressionLevel Level, Stream &Source, Stream &Dest)
{
    const QByteArray packed = packBytes(readWholeStream(Source), Level);
    replaceContents(Dest, packed);
    return true;
}

bool mvUncompressStream(Stream &Source, Stream &Dest)
{
    const QByteArray data = readWholeStream(Source);
    // The argument is complete before replaceContents runs, so an exception while unpacking leaves
    // Dest as it was.
    replaceContents(Dest, HasCMP2Signature(data) ? unpackContainer(data) : data);
    return true;
}

QByteArray mvUncompressBytes(const QByteArray &Bytes)
{
    return HasCMP2Signature(Bytes) ? unpackContainer(Bytes) : Bytes;
}

QString mvUncompressVariantToString(const Variant &V)
{
    if (V.isStr())
        return V.toString();
    if (V.isByteArray())
        return BytesToTextByBOM(mvUncompressBytes(V.toByteArray()));
    return QString();
}

QByteArray mvUncompressVariantToBytes(const Variant &V)
{
    // Text is converted even if it starts with the signature characters; only byte arrays go
    // through the unpacking.
    if (V.isStr())
        return toAnsi(V.toString());
    if (V.isByteArray())
        return mvUncompressBytes(V.toByteArray());
    if (V.isEmpty() || V.isNull())
        return QByteArray();
    throw ZLIBUtilException(QStringLiteral(
        "Ungültiger Datentyp für die Verarbeitung von Rohdaten! (mvUncompressVariantToBytes)"));
}

std::unique_ptr<TmvBytesStream> mvUncompressVariantToStream(const Variant &V)
{
    return std::make_unique<TmvBytesStream>(mvUncompressVariantToBytes(V));
}

std::unique_ptr<MemoryStream> mvCompressBytesToStream(const QByteArray &Bytes, TZCompressionLevel Level)
{
    return std::make_unique<MemoryStream>(packBytes(Bytes, Level));
}

std::unique_ptr<MemoryStream> mvCompressToMemoryStream(Stream &Source, TZCompressionLevel Level)
{
    return std::make_unique<MemoryStream>(packBytes(readWholeStream(Source), Level));
}

void BytesToStream(MemoryStream &AStream, const QByteArray &Bytes)
{
    replaceContents(AStream, Bytes);
    // replaceContents leaves the position at the end, where a reader would find nothing.
    AStream.setPosition(0);
}

QByteArray StreamToBytes(const MemoryStream &AStream)
{
    return AStream.bytes().left(static_cast<qsizetype>(AStream.size()));
}

bool StreamHasSignature(Stream &AStream, const QByteArray &Signature)
{
    if (Signature.isEmpty())
        return false;
    // The comparison starts at the current position, not at 0. With position 6, size 9 and a
    // four-byte signature only three bytes remain, so the answer is false without reading, and the
    // position needs no restoring.
    const int64_t start = AStream.position();
    if (AStream.size() - start < Signature.size())
        return false;
    QByteArray head(Signature.size(), Qt::Uninitialized);
    const int64_t got = AStream.read(head.data(), head.size());
    AStream.setPosition(start);
    return got == Signature.size() && head == Signature;
}

bool HasCMP2Signature(const QByteArray &Bytes)
{
    return Bytes.startsWith(CMP2Signature());
}

QString BytesToTextByBOM(const QByteArray &Bytes)
{
    const auto decode = [&Bytes](QStringDecoder::Encoding encoding, qsizetype bomLength) {
        // Stateless because the whole array is decoded in one call: an incomplete character at the
        // end counts as an error at once instead of being held back for a next call.
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
        return QString(decoder.decode(QByteArrayView(Bytes).sliced(bomLength)));
    };
    // startsWith also guarantees that the array is at least as long as the mark, which sliced
    // requires. The bytes EF BB BF 41 and FF FE 41 00 both give "A".
    if (Bytes.startsWith("\xEF\xBB\xBF"))
        return decode(QStringDecoder::Utf8, 3);
    if (Bytes.startsWith("\xFF\xFE"))
        return decode(QStringDecoder::Utf16LE, 2);
    if (Bytes.startsWith("\xFE\xFF"))
        return decode(QStringDecoder::Utf16BE, 2);
    return fromAnsi(Bytes);
}

} // namespace mv
