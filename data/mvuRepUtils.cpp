/*
 * Keeps binary column values as components that hang on the lines of a string list, and streams
 * such lists inside replication blocks. A value is taken from a database field or parameter into a
 * memory object. The list writes its texts and then the live objects with their line index, and
 * reading checks counts and indexes before it replaces the list. The rest decides which columns a
 * packet filter blocks, builds a numeric key from system and date, and holds the class registry
 * that must be filled before objects can be read.
 */
#include "data/mvuRepUtils.h"

#include "platform/db/DataSet.h"
#include "platform/db/Params.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/FieldType.h"
#include "platform/rtl/SysUtils.h"

namespace mv {

namespace {

const QString BinaryProperty = QStringLiteral("Binary");
const QString StringsProperty = QStringLiteral("Strings");
const QString ObjectsProperty = QStringLiteral("Objects");
// An entry of "Objects" takes at least its index, the signature, class and component names (one byte
// each at least) and the two end-of-list markers.
constexpr int64_t MinObjectEntryBytes = 4 + 4 + 1 + 1 + 1 + 1;

} // namespace

// ---- TMemoryObject ------------------------------------------------------------------------------------

TMemoryObject::TMemoryObject(QObject *AOwner) : Component(AOwner) {}

std::unique_ptr<TMemoryObject> TMemoryObject::CreateFromField(const db::Field &AField)
{
    if (!isBlobFieldType(AField.dataType()))
        throw Exception(QStringLiteral("Field isn't a blob field!"));
    auto object = std::make_unique<TMemoryObject>();
    object->FMemory = AField.asBytes();
    return object;
}

// Accepts the four blob and memo types only; other types raise, even when the value is null.
std::unique_ptr<TMemoryObject> TMemoryObject::CreateFromParam(const db::Param &AParam)
{
    switch (AParam.dataType()) {
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
        break;
    default:
        throw Exception(QStringLiteral("Param isn't a blob param!"));
    }
    auto object = std::make_unique<TMemoryObject>();
    const Variant &value = AParam.value();
    // Bytes are taken over unchanged, text goes through the ANSI conversion, and an empty or null
    // value leaves the memory empty.
    if (value.isByteArray())
        object->FMemory = value.toByteArray();
    else if (!VarIsEmptyOrNull(value))
        object->FMemory = toAnsi(VarToStr(value));
    return object;
}

// Growing fills the new bytes with zeros, shrinking cuts the end off; a negative size raises
// before the memory is touched.
void TMemoryObject::SetSize(int ASize)
{
    if (ASize < 0)
        throw EAssertionFailed(QStringLiteral("Assertion fehlgeschlagen (Morvane.mvuRepUtils)"));
    FMemory.resize(ASize, '\0');
}

QString TMemoryObject::AsAnsiValue() const
{
    return fromAnsi(FMemory);
}

QString TMemoryObject::AsText() const
{
    // Bytes below 32 become "#" plus their decimal value, so "A", CR, LF gives "A#13#10". Higher
    // bytes map straight to the code point of the same number, without the ANSI conversion of
    // AsAnsiValue. A real "#" is not escaped, so the text is for display and cannot be turned back
    // reliably.
    QString text;
    for (const char c : FMemory) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32)
            text += QChar(char16_t(byte));
        else
            text += QLatin1Char('#') + QString::number(byte);
    }
    return text;
}

bool TMemoryObject::IsEqual(const TMemoryObject *AObject) const
{
    return AObject && AObject->FMemory == FMemory;
}

void TMemoryObject::defineProperties(ComponentWriter &writer) const
{
    Component::defineProperties(writer);
    // Empty memory writes no property; a newly created object is empty anyway, so reading gives
    // the same state.
    if (FMemory.isEmpty())
        return;
    MemoryStream data;
    ComponentWriter content(data);
    content.writeRawInt32(int32_t(FMemory.size()));
    data.writeBytes(FMemory);
    writer.writeBinaryProperty(BinaryProperty, data.bytes());
}

bool TMemoryObject::readProperty(const QString &name, ComponentReader &reader)
{
    if (name.compare(BinaryProperty, Qt::CaseInsensitive) != 0)
        return Component::readProperty(name, reader);
    const QByteArray data = reader.readBinary();
    MemoryStream stream(data);
    ComponentReader content = reader.nestedReader(stream);
    const int32_t size = content.readRawInt32();
    // The stored length comes from the stream, so it is checked against the bytes present before
    // the copy, which starts after the 4 length bytes.
    if (size < 0 || size > content.remaining())
        ComponentReader::raiseInvalid(QStringLiteral("TMemoryObject: Größe %1 bei %2 vorhandenen Bytes")
                                          .arg(size)
                                          .arg(content.remaining()));
    FMemory = data.mid(4, size);
    return true;
}

// ---- TObjectStringList ---------------------------------------------------------------------------------

TObjectStringList::TObjectStringList() = default;

std::shared_ptr<Component> TObjectStringList::ComponentAt(int Index) const
{
    const std::shared_ptr<void> object = StringList::object(Index);
    Component *component = Component::liveComponentAt(object.get());
    // The returned pointer shares ownership with the list's entry but points to the Component
    // part, so the object stays alive even if the entry is replaced meanwhile.
    return component ? std::shared_ptr<Component>(object, component) : nullptr;
}

// Uses the same liveness test as ComponentAt, so the count written ahead of the objects matches
// the records that follow.
int TObjectStringList::GetObjectCount() const
{
    int result = 0;
    for (int i = 0; i < count(); ++i) {
        if (Component::liveComponentAt(StringList::object(i).get()))
            ++result;
    }
    return result;
}

void TObjectStringList::WriteProperties(ComponentWriter &writer, const QString &Prefix) const
{
    if (count() > 0)
        writer.writeStringListProperty(Prefix + StringsProperty, *this);
    const int objectCount = GetObjectCount();
    if (objectCount == 0)
        return;
    // The binary part repeats all texts ahead of the objects, so it can rebuild the list without
    // the "Strings" property.
    MemoryStream data;
    ComponentWriter content(data);
    content.writeStringList(*this);
    content.writeRawInt32(objectCount);
    for (int i = 0; i < count(); ++i) {
        if (const std::shared_ptr<Component> component = ComponentAt(i)) {
            content.writeRawInt32(i);
            content.writeRootComponent(*component);
        }
    }
    writer.writeBinaryProperty(Prefix + ObjectsProperty, data.bytes());
}

// Expects the name without the prefix that WriteProperties put in front; false tells the caller
// that the property is not one of the list's.
bool TObjectStringList::ReadProperty(const QString &Name, ComponentReader &reader)
{
    if (Name.compare(StringsProperty, Qt::CaseInsensitive) == 0) {
        reader.readStringList(*this);
        return true;
    }
    if (Name.compare(ObjectsProperty, Qt::CaseInsensitive) != 0)
        return false;

    const QByteArray data = reader.readBinary();
    MemoryStream stream(data);
    ComponentReader content = reader.nestedReader(stream);
    StringList texts;
    content.readStringList(texts);
    const int32_t objectCount = content.readRawInt32();
    // Bounds the count before memory is reserved for it. An entry needs at least 12 bytes, so with
    // 30 bytes left 30 / 12 = 2 and a count of 3 is refused.
    if (objectCount < 0 || objectCount > texts.count() ||
        objectCount > content.remaining() / MinObjectEntryBytes)
        ComponentReader::raiseInvalid(QStringLiteral("%1 Objekte bei %2 Einträgen und %3 Bytes")
                                          .arg(objectCount)
                                          .arg(texts.count())
                                          .arg(content.remaining()));
    std::vector<std::pair<int, std::shared_ptr<Component>>> objects;
    objects.reserve(size_t(objectCount));
    for (int32_t i = 0; i < objectCount; ++i) {
        const int32_t index = content.readRawInt32();
        if (index < 0 || index >= texts.count())
            ComponentReader::raiseInvalid(
                QStringLiteral("Objektindex %1 außerhalb der %2 Einträge").arg(index).arg(texts.count()));
        objects.emplace_back(index, std::shared_ptr<Component>(content.readRootComponent()));
    }

    // The list changes only once everything has been read.
    beginUpdate();
    clear();
    for (int i = 0; i < texts.count(); ++i)
        add(texts.strings(i));
    for (auto &[index, component] : objects)
        setObject(index, std::move(component));
    endUpdate();
    return true;
}

// ---- Packet filter --------------------------------------------------------------------------------------

TPacketFilterItem::TPacketFilterItem(Collection *ACollection) : CollectionItem(ACollection) {}

// Only an entry whose value reads as the integer 0 blocks: "Price=0" does, while "Price=1",
// "Price=abc" or a missing entry lets the column through.
bool TPacketFilterItem::BlockField(const QString &AName) const
{
    const int index = FFields.indexOfName(AName);
    if (index < 0)
        return false;
    int value = 0;
    return TryStrToInt(FFields.valueFromIndex(index), value) && value == 0;
}

// The table name selects the section, so it must be set before this call.
void TPacketFilterItem::ReadFromIniFile(const IniFile &AIniFile)
{
    FActive = true;
    AIniFile.readSectionValues(FTableName, FFields);
}

// The comparison ignores case and the first match wins; null means that the table has no filter,
// and BlockField then blocks nothing.
TPacketFilterItem *TPacketFilterCollection::FindTableFilter(const QString &ATableName) const
{
    for (int i = 0; i < count(); ++i) {
        TPacketFilterItem *filterItem = item(i);
        if (filterItem->TableName().compare(ATableName, Qt::CaseInsensitive) == 0)
            return filterItem;
    }
    return nullptr;
}

bool TPacketFilterCollection::BlockField(const QString &ATable, const QString &AField) const
{
    const TPacketFilterItem *filterItem = FindTableFilter(ATable);
    return filterItem && filterItem->BlockField(AField);
}

// ---- Date key and blob helpers ----------------------------------------------------------------------------

int RepDateKey(int ASystem, TDateTime ADate)
{
    int year, month, day;
    DecodeDate(ADate, year, month, day);
    // Month and day take at most 12 * 32 + 31 = 415, so steps of 416 keep systems apart, and
    // systems 0 to 399 stay below the year step. System 3 on 5 February 2024 gives 336874560 +
    // 1248 + 64 + 5 = 336875877. The time of day does not count.
    return year * 166440 + ASystem * 416 + month * 32 + day;
}

int GetBlobFieldSize(const db::Field &AField)
{
    return AField.isNull() ? 0 : int(AField.asBytes().size());
}

// The target is overwritten in either case, so a null field leaves no bytes of an earlier value
// behind.
void CopyBlobFieldToMemory(const db::Field &AField, QByteArray &AMemory)
{
    AMemory = AField.isNull() ? QByteArray() : AField.asBytes();
}

// ---- Stream classes
// ----------------------------------------------------------------------------------------

ComponentClassFactory &replicationClasses()
{
    // Created on the first call, so it is ready for registrations whatever the order in which
    // modules start.
    static ComponentClassFactory factory;
    return factory;
}

// Must run before blocks with binary entries are read, because those entries are stored as
// TMemoryObject components and reading accepts registered classes only.
void startRepUtils()
{
    replicationClasses().registerClass<TMemoryObject>();
}

void finishRepUtils()
{
    replicationClasses().unregisterClass<TMemoryObject>();
}

} // namespace mv
