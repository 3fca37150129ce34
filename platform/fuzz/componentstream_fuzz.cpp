// The component-stream reader on any bytes: a root component of the base class, then the same bytes read
// as a run of values of every type.
#include "platform/ComponentStream.h"
#include "platform/testing/FuzzSupport.h"

using namespace mv;

namespace {

// Takes one value, a list with all it holds, using the read call that fits the type nextValue
// reports. Each case must consume something, or the loops over the list and over the input would
// not end.
void readValue(ComponentReader &reader, int depth)
{
    switch (reader.nextValue()) {
    case TValueType::vaInt8:
    case TValueType::vaInt16:
    case TValueType::vaInt32:
    case TValueType::vaInt64:
        reader.readInteger();
        break;
    case TValueType::vaExtended:
    case TValueType::vaDouble:
    case TValueType::vaSingle:
    case TValueType::vaCurrency:
    case TValueType::vaDate:
        reader.readFloat();
        break;
    case TValueType::vaString:
    case TValueType::vaLString:
    case TValueType::vaWString:
    case TValueType::vaUTF8String:
        reader.readString();
        break;
    case TValueType::vaFalse:
    case TValueType::vaTrue:
        reader.readBoolean();
        break;
    case TValueType::vaIdent:
    case TValueType::vaNil:
    case TValueType::vaNull:
        reader.readIdent();
        break;
    // Binary data is read through a stream of its own. Only data with the "TPF0" signature of a
    // binary component stream is tried as a root component.
    case TValueType::vaBinary: {
        const QByteArray inner = reader.readBinary();
        MemoryStream stream(inner);
        ComponentReader nested = reader.nestedReader(stream);
        if (inner.startsWith("TPF0"))
            nested.readRootComponent();
        break;
    }
    case TValueType::vaList:
        // Keeps the recursion bounded however deep the input nests: lists at depth 0 to 16 are
        // read, one at depth 17 is refused.
        if (depth > 16)
            ComponentReader::raiseInvalid(QStringLiteral("zu tief"));
        reader.readListBegin();
        while (!reader.endOfList())
            readValue(reader, depth + 1);
        reader.readListEnd();
        break;
    default:
        reader.readValueType();
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules()});
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ComponentClassFactory factory;
    factory.registerClass<Component>();
    try {
        MemoryStream stream(bytes);
        ComponentReader reader(stream, factory);
        reader.readRootComponent();
    } catch (const EReadError &) {
    }
    try {
        // A fresh stream and reader start at the first byte again, wherever the first pass
        // stopped. EReadError is the expected end for broken input; an exception of an unrelated
        // type leaves the function and shows up as a finding.
        MemoryStream stream(bytes);
        ComponentReader reader(stream, factory);
        while (reader.remaining() > 0)
            readValue(reader, 0);
    } catch (const EReadError &) {
    }
    return 0;
}
