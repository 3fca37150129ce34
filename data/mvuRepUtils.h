#pragma once
// The small pieces change blocks are made of: a memory object carrying the bytes of one binary or memo
// value, a string list whose entries may hold such objects and stream them along, the packet filter that
// decides which columns of a table may travel, the date key of stored change blocks, and the classes a
// replication stream may contain.
#include "platform/ComponentStream.h"
#include "platform/db/DataSetFwd.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"

#include <QByteArray>
#include <QString>
#include <concepts>
#include <memory>

namespace mv {

namespace db {
class Param;
}

// ---- Memory object -------------------------------------------------------------------------------------

// The bytes of one value. Streams as the defined binary property "Binary" (a 32-bit size N, then N bytes),
// written only when it holds bytes.
class TMemoryObject : public Component {
    Q_OBJECT

public:
    explicit TMemoryObject(QObject *AOwner = nullptr); // no bytes
    // A copy of a blob field's bytes (blob, memo, graphic, formatted memo, OLE, typed binary, Oracle and
    // wide-memo fields); any other field raises Exception "Field isn't a blob field!".
    static std::unique_ptr<TMemoryObject> CreateFromField(const db::Field &AField);
    // A copy of a parameter's data when its type is blob, memo, graphic or formatted memo (text as its
    // Windows-1252 bytes); any other type raises Exception "Param isn't a blob param!".
    static std::unique_ptr<TMemoryObject> CreateFromParam(const db::Param &AParam);

    int Size() const { return int(FMemory.size()); }
    // Resizes the block (new bytes are 0). A negative size raises EAssertionFailed "Assertion
    // fehlgeschlagen (Morvane.mvuRepUtils)".
    void SetSize(int ASize);
    const QByteArray &Memory() const { return FMemory; }
    void SetMemory(const QByteArray &AMemory) { FMemory = AMemory; }

    // The bytes as Windows-1252 text.
    QString AsAnsiValue() const;
    QByteArray AsBytes() const { return FMemory; }
    // Bytes from 32 on as the character of that code, bytes below 32 as "#" + decimal: 65 10 66 -> "A#10B".
    QString AsText() const;
    // Same size and bytes; false for none.
    bool IsEqual(const TMemoryObject *AObject) const;

    void defineProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

private:
    QByteArray FMemory;
};

// ---- String list with objects -----------------------------------------------------------------------------

// A string list whose entries may hold components (memory objects). The objects are shared: an entry
// keeps its object alive, and it is freed with the last entry or holder that refers to it; objects put
// here must have no Qt owner. Component objects stream along as the defined binary property "Objects":
// a list of every entry's text, the end of the list, a 32-bit count of the entries with a component, then
// per such entry its 32-bit index and the component as a root stream.
class TObjectStringList : public StringList {
public:
    TObjectStringList();

    using StringList::addObject;
    using StringList::setObject;
    template <class T>
    requires std::derived_from<T, Component>
    int addObject(const QString &S, std::shared_ptr<T> AObject)
    {
        return StringList::addObject(
            S, std::static_pointer_cast<void>(std::static_pointer_cast<Component>(AObject)));
    }
    template <class T>
    requires std::derived_from<T, Component>
    void setObject(int Index, std::shared_ptr<T> AObject)
    {
        StringList::setObject(Index,
                              std::static_pointer_cast<void>(std::static_pointer_cast<Component>(AObject)));
    }
    // The entry's object when it is a component, else null.
    std::shared_ptr<Component> ComponentAt(int Index) const;

    // Entries whose object is a component.
    int GetObjectCount() const;
    bool HasObjects() const { return GetObjectCount() > 0; }

    // The nested properties of a published property of this type: Prefix + "Strings" when there are
    // entries, Prefix + "Objects" when an entry has a component.
    void WriteProperties(ComponentWriter &writer, const QString &Prefix) const;
    // "Strings" or "Objects" (without the prefix); false for any other name. Reading "Objects" clears
    // the list, adds the texts and puts each component back as the object of its index; an index outside
    // the entries, or a count the data cannot hold, raises EReadError.
    bool ReadProperty(const QString &Name, ComponentReader &reader);
};

// ---- Packet filter --------------------------------------------------------------------------------------

// The columns of one table that may not travel: a line column=0 blocks the column.
class TPacketFilterItem : public CollectionItem {
public:
    explicit TPacketFilterItem(Collection *ACollection);

    // True when the item's value for the column is the number 0; a missing or non-numeric value does not
    // block.
    bool BlockField(const QString &AName) const;
    // Active becomes true; Fields receives every name=value line of the section named after the table.
    void ReadFromIniFile(const IniFile &AIniFile);

    const StringList &Fields() const { return FFields; }
    void SetFields(const StringList &AValue) { FFields.assign(AValue); }
    const QString &TableName() const { return FTableName; }
    void SetTableName(const QString &AValue) { FTableName = AValue; }
    bool Active() const { return FActive; }
    void SetActive(bool AValue) { FActive = AValue; }

private:
    StringList FFields;
    QString FTableName;
    bool FActive = false;
};

class TPacketFilterCollection : public TypedCollection<TPacketFilterItem> {
public:
    TPacketFilterCollection() = default;
    // The first item whose table name equals ATableName ignoring case; null when none does.
    TPacketFilterItem *FindTableFilter(const QString &ATableName) const;
    // False when there is no item for the table.
    bool BlockField(const QString &ATable, const QString &AField) const;
};

// ---- Date key and blob helpers ----------------------------------------------------------------------------

// Year * 166,440 + system * 416 + month * 32 + day: orders by year, system, month and day for system
// numbers below 400 (larger ones run into the next year's keys).
int RepDateKey(int ASystem, TDateTime ADate);

// The byte size of a blob field's value (0 for Null).
int GetBlobFieldSize(const db::Field &AField);
// A copy of a blob field's value into the memory block (resized to fit).
void CopyBlobFieldToMemory(const db::Field &AField, QByteArray &AMemory);

// ---- Stream classes
// ----------------------------------------------------------------------------------------

// The classes a replication stream may contain, and nothing else: the memory object and the replication
// blocks, registered by the modules' start-up.
ComponentClassFactory &replicationClasses();

void startRepUtils();
void finishRepUtils();

} // namespace mv
