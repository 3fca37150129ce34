// The CMP2 container on any bytes: unpack; and the bytes packed and unpacked come back unchanged.
#include "base/BaseModules.h"
#include "base/mvuZLIBUtils.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

// Unpacks the input through both the byte and the stream reader, where an Exception is an accepted
// outcome, then packs it and requires a signature and an exact round trip.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules(), &baseModules()});
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        mvUncompressBytes(bytes);
    } catch (const Exception &) {
    }
    // A try of its own, so that a throw from the byte reader does not skip the stream reader.
    try {
        MemoryStream source(bytes);
        MemoryStream dest;
        mvUncompressStream(source, dest);
    } catch (const Exception &) {
    }
    // Outside any try: an exception while packing or unpacking our own output escapes and ends the
    // run as a finding.
    const std::unique_ptr<MemoryStream> packed =
        mvCompressBytesToStream(bytes, TZCompressionLevel::zcDefault);
    // Empty input gets here too, so even zero bytes must pack to a signed container.
    if (!HasCMP2Signature(StreamToBytes(*packed)))
        mv::fuzzing::fail("packed bytes carry no signature");
    if (mvUncompressBytes(StreamToBytes(*packed)) != bytes)
        mv::fuzzing::fail("packed bytes unpack differently");
    return 0;
}
