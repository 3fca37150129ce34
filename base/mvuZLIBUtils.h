#pragma once
// The "CMP2" container: the signature "CMP2", the uncompressed size as unsigned 32-bit little-endian,
// then a zlib stream (RFC 1950) of the data. Data without the signature counts as uncompressed, so every
// reader accepts packed and plain data alike.
//
// Every stream operation empties the destination first and writes it from position 0. Source and
// destination may be the same stream: the result is built aside and copied over at the end.
// Unusable packed input (cut short, corrupt, or a size in the header that does not match the data)
// raises ZLIBUtilException; nothing is returned half unpacked.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Variant.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace mv {

MV_DECLARE_EXCEPTION(ZLIBUtilException, Exception)

// The four levels of the zlib stream classes: none (no container at all, the raw data), fastest (zlib 1),
// the library's default, maximum (zlib 9). Stored settings use the ordinal numbers 0 to 3.
enum class TZCompressionLevel { zcNone = 0, zcFastest = 1, zcDefault = 2, zcMax = 3 };

// A memory stream whose bytes can be taken out as an array cut to the stream's size.
class TmvBytesStream : public MemoryStream {
public:
    TmvBytesStream() = default;
    explicit TmvBytesStream(const QByteArray &bytes) : MemoryStream(bytes) {}
    QByteArray GetBytes() const;
};

// The four signature bytes 0x43 0x4D 0x50 0x32.
const QByteArray &CMP2Signature();

// Kept for the library's users; nothing in this program calls it.
// mvCompressStreamEx at level fastest.
bool mvCompressStream(Stream &Source, Stream &Dest);
// Packs the whole source from position 0; level none copies it unchanged. Returns true.
bool mvCompressStreamEx(TZCompressionLevel Level, Stream &Source, Stream &Dest);
// Unpacks a source that begins (at position 0) with the signature; any other source is copied whole.
// A stated size of 0 gives an empty result. Returns true; raises ZLIBUtilException on unusable input.
bool mvUncompressStream(Stream &Source, Stream &Dest);

// Bytes that begin with the signature are unpacked; others are returned as they are.
QByteArray mvUncompressBytes(const QByteArray &Bytes);
// Empty/Null give ""; the three string kinds their text; a byte array is unpacked and decoded by its
// byte-order mark (BytesToTextByBOM); every other type gives "".
QString mvUncompressVariantToString(const Variant &V);
// A string of any kind gives its Windows-1252 bytes (not unpacked); a byte array is unpacked; Empty and
// Null give no bytes; any other type raises ZLIBUtilException.
QByteArray mvUncompressVariantToBytes(const Variant &V);
// A new stream over mvUncompressVariantToBytes(V), at position 0.
std::unique_ptr<TmvBytesStream> mvUncompressVariantToStream(const Variant &V);
// New memory streams with the packed data at the given level, at position 0.
std::unique_ptr<MemoryStream> mvCompressBytesToStream(const QByteArray &Bytes, TZCompressionLevel Level);
std::unique_ptr<MemoryStream> mvCompressToMemoryStream(Stream &Source, TZCompressionLevel Level);

// The stream holds exactly the bytes afterwards, at position 0.
void BytesToStream(MemoryStream &AStream, const QByteArray &Bytes);
// All bytes of the stream, whatever its position.
QByteArray StreamToBytes(const MemoryStream &AStream);
// Whether the bytes from the stream's position on begin with Signature (false for an empty signature or
// too few bytes left). The position is restored.
bool StreamHasSignature(Stream &AStream, const QByteArray &Signature);
// Whether the bytes begin with "CMP2".
bool HasCMP2Signature(const QByteArray &Bytes);

// Text from bytes by their byte-order mark (UTF-8, UTF-16 LE or BE; the mark is skipped); bytes without
// a mark are Windows-1252.
QString BytesToTextByBOM(const QByteArray &Bytes);

} // namespace mv
