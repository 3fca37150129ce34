/*
 * Saves a tree of components to a compact tagged binary stream and rebuilds it from there. The
 * writer puts out a signature, then for each component its class name, object name, name-value
 * pairs and children, with a zero byte closing both lists. The reader walks the same layout, gets
 * an object from the factory by class name and hands it each property name, so a component's
 * writeProperties and readProperty must agree. Values start with a type byte, names do not. Input
 * that breaks the layout raises EReadError. Separately, a locked registry records which component
 * addresses are live.
 */
#include "platform/ComponentStream.h"

#include "platform/rtl/Ansi.h"

#include <QMetaObject>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace mv {

namespace {

const char Signature[4] = {'T', 'P', 'F', '0'};
// A first byte with all four high bits set is a prefix whose low bits are flags; anything below
// 0xF0 is already the length of the class name.
constexpr uint8_t PrefixMask = 0xF0;
constexpr uint8_t FlagChildPos = 0x02;

// Addresses of the live components. Never destroyed: components may outlive static destruction.
struct LiveComponents {
    std::mutex lock;
    std::unordered_set<const void *> addresses;
};

LiveComponents &liveComponents()
{
    static auto *live = new LiveComponents;
    return *live;
}

// Assembles the value by shifts, so the host's byte order does not matter: FE FF gives 0xFFFE,
// which as int16_t is -2.
template <class T> T fromLittleEndian(const unsigned char *p)
{
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= uint64_t(p[i]) << (8 * i);
    T result;
    if constexpr (sizeof(T) == 8) {
        std::memcpy(&result, &v, 8);
    } else {
        // Cut to the width of T first, since copying from the 8-byte variable would take the wrong
        // end of it on a big-endian host.
        const auto narrow =
            static_cast<std::conditional_t<sizeof(T) == 4, uint32_t,
                                           std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>>(v);
        std::memcpy(&result, &narrow, sizeof(T));
    }
    return result;
}

template <class T> void toLittleEndian(T value, unsigned char *p)
{
    uint64_t v = 0;
    std::memcpy(&v, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// The 80-bit extended float of the platform: sign and 15-bit exponent, 64-bit mantissa with its
// integer bit.
double extendedToDouble(const unsigned char *p)
{
    uint64_t mantissa = 0;
    for (int i = 0; i < 8; ++i)
        mantissa |= uint64_t(p[i]) << (8 * i);
    const int signExp = p[8] | (p[9] << 8);
    const bool negative = (signExp & 0x8000) != 0;
    const int exponent = signExp & 0x7FFF;
    double value;
    // The all-ones exponent marks infinity or NaN; the shift drops the integer bit, so the
    // fraction alone decides between them. Otherwise the exponent has a bias of 16383 and the
    // mantissa counts in units of 2^-63: exponent 16383 with mantissa 2^63 gives ldexp(2^63, -63)
    // = 1.0. Mantissa bits beyond double precision are rounded away.
    if (exponent == 0 && mantissa == 0)
        value = 0.0;
    else if (exponent == 0x7FFF)
        value = (mantissa << 1) == 0 ? HUGE_VAL : std::nan("");
    else
        value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return negative ? -value : value;
}

const char *valueTypeName(TValueType type)
{
    // Indexed by the numeric value of TValueType, so the order must follow the enum. The names
    // serve the error messages.
    static const char *const names[] = {
        "vaNull",    "vaList",  "vaInt8",       "vaInt16",  "vaInt32",    "vaExtended",
        "vaString",  "vaIdent", "vaFalse",      "vaTrue",   "vaBinary",   "vaSet",
        "vaLString", "vaNil",   "vaCollection", "vaSingle", "vaCurrency", "vaDate",
        "vaWString", "vaInt64", "vaUTF8String", "vaDouble"};
    const auto index = static_cast<size_t>(type);
    return index < std::size(names) ? names[index] : "?";
}

} // namespace

// ---- Component --------------------------------------------------------------------------------------------

Component::Component(QObject *owner) : QObject(owner)
{
    auto &live = liveComponents();
    std::lock_guard guard(live.lock);
    live.addresses.insert(this);
}

Component::~Component()
{
    auto &live = liveComponents();
    std::lock_guard guard(live.lock);
    live.addresses.erase(this);
}

QString Component::streamClassName() const
{
    // Qt's meta-object gives the run-time class, so a subclass needs a Q_OBJECT of its own;
    // otherwise it is streamed under its base's name.
    return ComponentClassFactory::classNameOf(*metaObject());
}

void Component::writeProperties(ComponentWriter &writer) const
{
    if (m_tag != 0)
        writer.writeIntegerProperty(QStringLiteral("Tag"), m_tag);
}

void Component::defineProperties(ComponentWriter &) const {}

// Returning true means the value has been consumed completely, because the reader takes the next
// byte as the start of another property name. False makes readComponent refuse the stream, so an
// override should pass names it does not know to its base.
bool Component::readProperty(const QString &name, ComponentReader &reader)
{
    if (name.compare(QLatin1String("Tag"), Qt::CaseInsensitive) == 0) {
        m_tag = reader.readInt32();
        return true;
    }
    return false;
}

std::vector<const Component *> Component::streamedChildren() const
{
    return {};
}

// The base class accepts no children. The child is handed over with its ownership; here it is
// destroyed as the exception unwinds.
void Component::readChild(std::unique_ptr<Component> child)
{
    ComponentReader::raiseInvalid(QStringLiteral("%1 nimmt keine Unterkomponente %2 auf")
                                      .arg(streamClassName(), child ? child->streamClassName() : QString()));
}

void Component::loaded() {}

// Tells whether a possibly stale pointer still names a component, by looking the address up
// without dereferencing it. The lock covers the lookup only, so the caller must see to it that the
// component is not destroyed while the result is in use. A new component at a reused address is
// found as well.
Component *Component::liveComponentAt(const void *address)
{
    if (!address)
        return nullptr;
    auto &live = liveComponents();
    std::lock_guard guard(live.lock);
    // The address was recorded as a Component's own, so the cast back is exact.
    return live.addresses.count(address) ? static_cast<Component *>(const_cast<void *>(address)) : nullptr;
}

// ---- ComponentClassFactory -----------------------------------------------------------------------------

QString ComponentClassFactory::classNameOf(const QMetaObject &metaObject)
{
    const QString full = QString::fromLatin1(metaObject.className());
    // "mv::TFoo" becomes "TFoo". Classes of the same name in different namespaces therefore share
    // one factory entry.
    const int colon = full.lastIndexOf(QLatin1String("::"));
    return colon < 0 ? full : full.mid(colon + 2);
}

int ComponentClassFactory::indexOf(const QString &className) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].name.compare(className, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

// Registering a name again swaps the creator in place, keeping the entry's position and its first
// spelling, so indexOf never meets two entries of one name.
void ComponentClassFactory::registerClass(const QMetaObject &metaObject, Creator creator)
{
    const QString name = classNameOf(metaObject);
    const int index = indexOf(name);
    if (index >= 0)
        m_entries[size_t(index)].creator = std::move(creator);
    else
        m_entries.push_back({name, std::move(creator)});
}

void ComponentClassFactory::unregisterClass(const QMetaObject &metaObject)
{
    const int index = indexOf(classNameOf(metaObject));
    if (index >= 0)
        m_entries.erase(m_entries.begin() + index);
}

void ComponentClassFactory::clear()
{
    m_entries.clear();
}

bool ComponentClassFactory::contains(const QString &className) const
{
    return indexOf(className) >= 0;
}

// Null for an unregistered name; readComponent turns that into EClassNotFound.
std::unique_ptr<Component> ComponentClassFactory::create(const QString &className) const
{
    const int index = indexOf(className);
    return index < 0 ? nullptr : m_entries[size_t(index)].creator();
}

QStringList ComponentClassFactory::classNames() const
{
    QStringList names;
    for (const Entry &entry : m_entries)
        names << entry.name;
    return names;
}

// ---- ComponentWriter -----------------------------------------------------------------------------------

ComponentWriter::ComponentWriter(Stream &stream) : m_stream(stream) {}

void ComponentWriter::writeRaw(const void *data, int64_t count)
{
    m_stream.writeBuffer(data, count);
}

void ComponentWriter::writeSignature()
{
    writeRaw(Signature, 4);
}

void ComponentWriter::writeRootComponent(const Component &component)
{
    writeSignature();
    writeComponent(component);
}

// Writes the subtree recursively and without a signature, which belongs to the root alone. The
// zero that ends the properties is the same byte as the length of an empty name, so property names
// must not be empty; an object name may be, since it is read by position.
void ComponentWriter::writeComponent(const Component &component)
{
    writeStr(component.streamClassName());
    writeStr(component.objectName());
    component.writeProperties(*this);
    // Shares the list with writeProperties, so these entries come back through readProperty too.
    component.defineProperties(*this);
    writeListEnd();
    for (const Component *child : component.streamedChildren()) {
        if (child)
            writeComponent(*child);
    }
    writeListEnd();
}

void ComponentWriter::writeValueType(TValueType type)
{
    const auto byte = static_cast<uint8_t>(type);
    writeRaw(&byte, 1);
}

// Picks the narrowest signed type that holds the value: 127 takes two bytes with its type, 128
// goes to vaInt16 and three, 40000 to vaInt32 and five. The same property can thus appear in
// different widths.
void ComponentWriter::writeInteger(int64_t value)
{
    unsigned char buffer[8];
    if (value >= INT8_MIN && value <= INT8_MAX) {
        writeValueType(TValueType::vaInt8);
        toLittleEndian(static_cast<int8_t>(value), buffer);
        writeRaw(buffer, 1);
    } else if (value >= INT16_MIN && value <= INT16_MAX) {
        writeValueType(TValueType::vaInt16);
        toLittleEndian(static_cast<int16_t>(value), buffer);
        writeRaw(buffer, 2);
    } else if (value >= INT32_MIN && value <= INT32_MAX) {
        writeValueType(TValueType::vaInt32);
        toLittleEndian(static_cast<int32_t>(value), buffer);
        writeRaw(buffer, 4);
    } else {
        writeValueType(TValueType::vaInt64);
        toLittleEndian(value, buffer);
        writeRaw(buffer, 8);
    }
}

// Chooses the shorter encoding, UTF-16 on a tie. "abc" is 3 bytes against 6 and goes out as UTF-8;
// "€" is 3 against 2 and goes out as UTF-16, as does an empty text, where 0 is not less than 0.
void ComponentWriter::writeString(const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // A lone surrogate has no UTF-8 form; only UTF-16 keeps it.
    if (utf8.size() < value.size() * 2 && value.isValidUtf16()) {
        writeValueType(TValueType::vaUTF8String);
        writeRawInt32(int32_t(utf8.size()));
        writeRaw(utf8.constData(), utf8.size());
    } else {
        writeValueType(TValueType::vaWString);
        // This length counts 16-bit units, while the UTF-8 branch counts bytes.
        writeRawInt32(int32_t(value.size()));
        QByteArray units(value.size() * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < value.size(); ++i) {
            const char16_t unit = value.at(i).unicode();
            units[2 * i] = static_cast<char>(unit & 0xFF);
            units[2 * i + 1] = static_cast<char>(unit >> 8);
        }
        writeRaw(units.constData(), units.size());
    }
}

void ComponentWriter::writeBoolean(bool value)
{
    writeValueType(value ? TValueType::vaTrue : TValueType::vaFalse);
}

void ComponentWriter::writeDate(TDateTime value)
{
    writeValueType(TValueType::vaDate);
    unsigned char buffer[8];
    toLittleEndian(value, buffer);
    writeRaw(buffer, 8);
}

void ComponentWriter::writeDouble(double value)
{
    writeValueType(TValueType::vaDouble);
    unsigned char buffer[8];
    toLittleEndian(value, buffer);
    writeRaw(buffer, 8);
}

// These four words have type bytes of their own and lose their spelling: "TRUE" comes back from
// readIdent as "True". The identifier True is thus the same byte as a boolean, and readBoolean
// accepts it.
void ComponentWriter::writeIdent(const QString &ident)
{
    if (ident.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        writeValueType(TValueType::vaFalse);
    else if (ident.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        writeValueType(TValueType::vaTrue);
    else if (ident.compare(QLatin1String("Null"), Qt::CaseInsensitive) == 0)
        writeValueType(TValueType::vaNull);
    else if (ident.compare(QLatin1String("nil"), Qt::CaseInsensitive) == 0)
        writeValueType(TValueType::vaNil);
    else {
        writeValueType(TValueType::vaIdent);
        writeStr(ident);
    }
}

void ComponentWriter::writeBinary(const QByteArray &bytes)
{
    writeValueType(TValueType::vaBinary);
    writeRawInt32(int32_t(bytes.size()));
    writeRaw(bytes.constData(), bytes.size());
}

void ComponentWriter::writeListBegin()
{
    writeValueType(TValueType::vaList);
}

void ComponentWriter::writeListEnd()
{
    writeValueType(TValueType::vaNull);
}

// Each string carries its own type byte, which is never vaNull, so the end marker can't be
// confused with an empty string.
void ComponentWriter::writeStringList(const StringList &list)
{
    writeListBegin();
    for (int i = 0; i < list.count(); ++i)
        writeString(list.strings(i));
    writeListEnd();
}

void ComponentWriter::writeStr(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > 255) {
        // Cut before the character that does not fit, never inside it: the name must read back.
        qsizetype cut = 255;
        // utf8[cut] is the first byte left out. If it is a continuation byte (10xxxxxx), the cut
        // would split a character, so it moves back to the lead byte: a two-byte character at 254
        // and 255 leaves 254 bytes.
        while (cut > 0 && (uint8_t(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    const auto length = static_cast<uint8_t>(utf8.size());
    writeRaw(&length, 1);
    writeRaw(utf8.constData(), utf8.size());
}

void ComponentWriter::writeRawInt32(int32_t value)
{
    unsigned char buffer[4];
    toLittleEndian(value, buffer);
    writeRaw(buffer, 4);
}

void ComponentWriter::writePropName(const QString &name)
{
    writeStr(name);
}

// A property is a bare name followed by exactly one value, which may be a list; this and the
// helpers below keep the two together.
void ComponentWriter::writeIntegerProperty(const QString &name, int64_t value)
{
    writePropName(name);
    writeInteger(value);
}

void ComponentWriter::writeStringProperty(const QString &name, const QString &value)
{
    writePropName(name);
    writeString(value);
}

void ComponentWriter::writeBooleanProperty(const QString &name, bool value)
{
    writePropName(name);
    writeBoolean(value);
}

void ComponentWriter::writeDateProperty(const QString &name, TDateTime value)
{
    writePropName(name);
    writeDate(value);
}

void ComponentWriter::writeIdentProperty(const QString &name, const QString &ident)
{
    writePropName(name);
    writeIdent(ident);
}

void ComponentWriter::writeBinaryProperty(const QString &name, const QByteArray &bytes)
{
    writePropName(name);
    writeBinary(bytes);
}

void ComponentWriter::writeStringListProperty(const QString &name, const StringList &list)
{
    writePropName(name);
    writeStringList(list);
}

// ---- ComponentReader -----------------------------------------------------------------------------------

ComponentReader::ComponentReader(Stream &stream, const ComponentClassFactory &factory)
    : ComponentReader(stream, factory, 0)
{
}

// The root is at depth 0 and each child or nested stream one deeper. Throwing here bounds the
// recursion of readComponent, so damaged data can't drive it ever deeper.
ComponentReader::ComponentReader(Stream &stream, const ComponentClassFactory &factory, int depth)
    : m_stream(stream), m_factory(factory), m_depth(depth)
{
    if (m_depth > MaxNesting)
        raiseInvalid(QStringLiteral("Komponenten sind tiefer als %1 Ebenen verschachtelt").arg(MaxNesting));
}

// Never returns; the value-returning readers rely on this and end in a call to it without a return
// statement.
void ComponentReader::raiseInvalid(const QString &detail)
{
    throw EReadError(QStringLiteral("Ungültiges Stream-Format: ") + detail);
}

int64_t ComponentReader::remaining() const
{
    const int64_t left = m_stream.size() - m_stream.position();
    return left > 0 ? left : 0;
}

void ComponentReader::readRaw(void *data, int64_t count)
{
    if (count > remaining())
        raiseInvalid(QStringLiteral("unerwartetes Ende der Daten (%1 Bytes erwartet, %2 vorhanden)")
                         .arg(count)
                         .arg(remaining()));
    m_stream.readBuffer(data, count);
}

// Both checks come before the allocation, so a damaged length field raises an error instead of
// reserving a huge buffer.
QByteArray ComponentReader::readRawBytes(int64_t count, const char *what)
{
    if (count < 0)
        raiseInvalid(QStringLiteral("negative Länge %1 (%2)").arg(count).arg(QLatin1String(what)));
    if (count > remaining())
        raiseInvalid(QStringLiteral("Länge %1 (%2) übersteigt die verbleibenden %3 Bytes")
                         .arg(count)
                         .arg(QLatin1String(what))
                         .arg(remaining()));
    QByteArray bytes(static_cast<qsizetype>(count), Qt::Uninitialized);
    m_stream.readBuffer(bytes.data(), count);
    return bytes;
}

void ComponentReader::readSignature()
{
    char head[4];
    readRaw(head, 4);
    if (std::memcmp(head, Signature, 4) != 0)
        raiseInvalid(QStringLiteral("die Signatur \"TPF0\" fehlt"));
}

std::unique_ptr<Component> ComponentReader::readRootComponent()
{
    readSignature();
    return readComponent();
}

ComponentReader ComponentReader::nestedReader(Stream &stream) const
{
    // Passing the depth on makes a separate stream read from within this one count against the
    // same nesting limit; a fresh reader would start again at 0.
    return ComponentReader(stream, m_factory, m_depth + 1);
}

// Builds one component and, through child readers, its whole subtree. The unique_ptr frees the
// half-read object when anything throws. loaded() is called last, so a child's runs before its
// parent receives it in readChild and before the parent's own.
std::unique_ptr<Component> ComponentReader::readComponent()
{
    // A prefix byte carries filer flags; a class name is never 240 bytes or longer.
    unsigned char first;
    readRaw(&first, 1);
    // 0xF2 has the position flag: the integer after it is read and dropped. A byte such as 0x07 is
    // the length of a 7-byte class name, so the stream steps back for readStr to read it again.
    if ((first & PrefixMask) == PrefixMask) {
        if (first & FlagChildPos)
            readInteger();
    } else {
        m_stream.seek(-1, SeekOrigin::soCurrent);
    }
    const QString className = readStr();
    std::unique_ptr<Component> component = m_factory.create(className);
    if (!component)
        throw EClassNotFound(QStringLiteral("Klasse %1 nicht gefunden").arg(className));
    component->setObjectName(readStr());

    while (!atListEnd()) {
        const QString name = readStr();
        if (!component->readProperty(name, *this))
            raiseInvalid(QStringLiteral("Eigenschaft %1.%2 existiert nicht").arg(className, name));
    }
    readListEnd();
    while (!atListEnd()) {
        ComponentReader child(m_stream, m_factory, m_depth + 1);
        component->readChild(child.readComponent());
    }
    readListEnd();
    component->loaded();
    return component;
}

TValueType ComponentReader::readValueType()
{
    uint8_t byte;
    readRaw(&byte, 1);
    if (byte > static_cast<uint8_t>(TValueType::vaDouble))
        raiseInvalid(QStringLiteral("unbekannter Werttyp %1").arg(byte));
    return static_cast<TValueType>(byte);
}

// Looks ahead without consuming the byte, which needs a seekable stream.
TValueType ComponentReader::nextValue()
{
    const TValueType type = readValueType();
    m_stream.seek(-1, SeekOrigin::soCurrent);
    return type;
}

void ComponentReader::expect(TValueType type, const char *what)
{
    const TValueType got = readValueType();
    if (got != type)
        raiseInvalid(QStringLiteral("%1 erwartet, %2 gefunden")
                         .arg(QLatin1String(what), QLatin1String(valueTypeName(got))));
}

// Takes any of the four widths, whichever the writer chose. Reading through the signed type
// extends the sign: the single byte FE becomes -2.
int64_t ComponentReader::readInteger()
{
    unsigned char buffer[8];
    const TValueType type = readValueType();
    switch (type) {
    case TValueType::vaInt8:
        readRaw(buffer, 1);
        return fromLittleEndian<int8_t>(buffer);
    case TValueType::vaInt16:
        readRaw(buffer, 2);
        return fromLittleEndian<int16_t>(buffer);
    case TValueType::vaInt32:
        readRaw(buffer, 4);
        return fromLittleEndian<int32_t>(buffer);
    case TValueType::vaInt64:
        readRaw(buffer, 8);
        return fromLittleEndian<int64_t>(buffer);
    default:
        raiseInvalid(
            QStringLiteral("Ganzzahl erwartet, %1 gefunden").arg(QLatin1String(valueTypeName(type))));
    }
}

int32_t ComponentReader::readInt32()
{
    const int64_t value = readInteger();
    if (value < INT32_MIN || value > INT32_MAX)
        raiseInvalid(QStringLiteral("der Wert %1 passt in keine 32-Bit-Ganzzahl").arg(value));
    return static_cast<int32_t>(value);
}

// Reads four text forms, though writeString produces just two of them. A vaString length is one
// byte; the other forms have a signed 32-bit length, so it is checked for negative values as well
// as for the bytes left.
QString ComponentReader::readString()
{
    const TValueType type = readValueType();
    switch (type) {
    case TValueType::vaString: {
        uint8_t length;
        readRaw(&length, 1);
        return fromAnsi(readRawBytes(length, "Text"));
    }
    case TValueType::vaLString:
        return fromAnsi(readRawBytes(readRawInt32(), "Text"));
    case TValueType::vaUTF8String:
        return QString::fromUtf8(readRawBytes(readRawInt32(), "Text"));
    case TValueType::vaWString: {
        const int64_t units = readRawInt32();
        if (units < 0 || units > remaining() / 2)
            raiseInvalid(QStringLiteral("Textlänge %1 übersteigt die verbleibenden %2 Bytes")
                             .arg(units)
                             .arg(remaining()));
        const QByteArray bytes = readRawBytes(units * 2, "Text");
        QString text(static_cast<qsizetype>(units), Qt::Uninitialized);
        // The casts to uint8_t stop sign extension: E4 00 must give U+00E4, and a negative char
        // would fill the high byte with ones.
        for (qsizetype i = 0; i < units; ++i)
            text[i] = QChar(char16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8)));
        return text;
    }
    default:
        raiseInvalid(QStringLiteral("Text erwartet, %1 gefunden").arg(QLatin1String(valueTypeName(type))));
    }
}

bool ComponentReader::readBoolean()
{
    const TValueType type = readValueType();
    if (type == TValueType::vaTrue)
        return true;
    if (type == TValueType::vaFalse)
        return false;
    raiseInvalid(
        QStringLiteral("Wahrheitswert erwartet, %1 gefunden").arg(QLatin1String(valueTypeName(type))));
}

// Accepts integers as well, so a whole number stored in an integer type still reads as a float.
// The type is only peeked at first because readInteger has to read the type byte itself; for the
// other types readValueType then consumes it.
double ComponentReader::readFloat()
{
    unsigned char buffer[10];
    const TValueType type = nextValue();
    switch (type) {
    case TValueType::vaInt8:
    case TValueType::vaInt16:
    case TValueType::vaInt32:
    case TValueType::vaInt64:
        return static_cast<double>(readInteger());
    default:
        break;
    }
    readValueType();
    switch (type) {
    case TValueType::vaExtended:
        readRaw(buffer, 10);
        return extendedToDouble(buffer);
    case TValueType::vaDouble:
    case TValueType::vaDate:
        readRaw(buffer, 8);
        return fromLittleEndian<double>(buffer);
    case TValueType::vaSingle:
        readRaw(buffer, 4);
        return fromLittleEndian<float>(buffer);
    case TValueType::vaCurrency:
        readRaw(buffer, 8);
        // Currency is a 64-bit integer in ten-thousandths: 12500 gives 1.25.
        return static_cast<double>(fromLittleEndian<int64_t>(buffer)) / 10000.0;
    default:
        raiseInvalid(QStringLiteral("Zahl erwartet, %1 gefunden").arg(QLatin1String(valueTypeName(type))));
    }
}

QString ComponentReader::readIdent()
{
    const TValueType type = readValueType();
    switch (type) {
    case TValueType::vaIdent:
        return readStr();
    case TValueType::vaFalse:
        return QStringLiteral("False");
    case TValueType::vaTrue:
        return QStringLiteral("True");
    case TValueType::vaNil:
        return QStringLiteral("nil");
    case TValueType::vaNull:
        return QStringLiteral("Null");
    default:
        raiseInvalid(
            QStringLiteral("Bezeichner erwartet, %1 gefunden").arg(QLatin1String(valueTypeName(type))));
    }
}

QByteArray ComponentReader::readBinary()
{
    expect(TValueType::vaBinary, "vaBinary");
    return readRawBytes(readRawInt32(), "Binärdaten");
}

void ComponentReader::readListBegin()
{
    expect(TValueType::vaList, "vaList");
}

// Used where a name or prefix may follow. nextValue would misread that byte, which is a length: a
// 30-byte name starts with 30, beyond the highest value type. endOfList is the counterpart for
// lists of values.
bool ComponentReader::atListEnd()
{
    // Names and prefixes are no value types: only the end marker is checked.
    uint8_t byte;
    readRaw(&byte, 1);
    m_stream.seek(-1, SeekOrigin::soCurrent);
    return byte == 0;
}

bool ComponentReader::endOfList()
{
    return nextValue() == TValueType::vaNull;
}

void ComponentReader::readListEnd()
{
    expect(TValueType::vaNull, "vaNull");
}

void ComponentReader::readStringList(StringList &list)
{
    readListBegin();
    // Each way out must match this with endUpdate, hence the catch that ends the update and
    // rethrows. After a failure the list holds the strings read so far, its old content being
    // gone.
    list.beginUpdate();
    list.clear();
    try {
        while (!endOfList())
            list.add(readString());
    } catch (...) {
        list.endUpdate();
        throw;
    }
    list.endUpdate();
    readListEnd();
}

QString ComponentReader::readStr()
{
    uint8_t length;
    readRaw(&length, 1);
    // Bytes that are no UTF-8 would be written back as longer replacement characters, past what a
    // name can hold: such a name cannot be kept and is refused.
    const QByteArray bytes = readRawBytes(length, "Name");
    QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        raiseInvalid(QStringLiteral("Name ist kein gültiges UTF-8"));
    return text;
}

int32_t ComponentReader::readRawInt32()
{
    unsigned char buffer[4];
    readRaw(buffer, 4);
    return fromLittleEndian<int32_t>(buffer);
}

// ---- Helpers ---------------------------------------------------------------------------------------------

QByteArray componentToBytes(const Component &component)
{
    MemoryStream stream;
    ComponentWriter writer(stream);
    writer.writeRootComponent(component);
    return stream.bytes().left(static_cast<qsizetype>(stream.size()));
}

// Bytes after the root's final list end are not looked at. The result is never null: failures come
// as exceptions.
std::unique_ptr<Component> componentFromBytes(const QByteArray &bytes, const ComponentClassFactory &factory)
{
    MemoryStream stream(bytes);
    ComponentReader reader(stream, factory);
    return reader.readRootComponent();
}

} // namespace mv
