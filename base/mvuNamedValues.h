#pragma once
// Named, typed values whose names ignore case: a table row (column name to value), the settings record,
// and the template, pre-fill and export values the feedback wizard hands on. Callers hold the container
// through ImvNamedValues (std::shared_ptr); each entry is a TmvNamedValue.
//
// Names compare ordinally without case; an entry keeps the spelling its name was first given. Entries are
// kept in insertion order: GetValueList, GetNames and toJSON all list them in the order they were added.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FieldType.h"
#include "platform/rtl/Interface.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace mv {

// Which slot of an entry carries its payload.
enum TmvNamedValueDataType { nvObject, nvClass, nvPointer, nvInterface, nvVariant };

// One named value: a Variant plus an object, class, pointer and interface slot, the field type of the
// column it came from, and a tag for callers.
class TmvNamedValue {
public:
    // Name and a copy of the Variant; every slot empty, field type ftUnknown, tag 0.
    TmvNamedValue(const QString &AName, const Variant &AValue);
    TmvNamedValue(const QString &AName, Variant &&AValue);
    TmvNamedValue(const TmvNamedValue &AOther);
    TmvNamedValue &operator=(const TmvNamedValue &AOther);
    TmvNamedValue(TmvNamedValue &&AOther) noexcept;
    TmvNamedValue &operator=(TmvNamedValue &&AOther) noexcept;
    ~TmvNamedValue();

    // The first assigned slot in the order object, class, pointer, interface; nvVariant when none is.
    TmvNamedValueDataType DataType() const;
    const std::shared_ptr<IInterface> &AInterface() const;
    // Renaming an entry inside a container does not change the name the container finds it by.
    const QString &Name() const { return FSharedName ? *FSharedName : FName; }
    void SetName(const QString &AName)
    {
        FName = AName;
        FSharedName = nullptr;
    }

    // Reads. The numeric, date and Boolean reads give 0 (False) for Empty and Null and otherwise the
    // standard Variant conversion, which raises EVariantTypeCastError for text that is no number.
    const Variant &AsVariant() const { return FValue; }
    int32_t AsInteger() const;
    // 0 for Empty and Null. An OLE or ANSI string is read as a 64-bit number, 0 for text that is no
    // number; every other kind (a Unicode string too) goes through the standard conversion.
    int64_t AsIdentifier() const;
    QString AsString() const; // Null gives ""
    double AsDouble() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    void *AsPointer() const { return FSlots ? FSlots->pointer : nullptr; }
    // The object is not owned; it reads as null once the object has been destroyed.
    QObject *AsObject() const { return FSlots ? FSlots->object.data() : nullptr; }
    const QMetaObject *AsClass() const { return FSlots ? FSlots->metaClass : nullptr; }
    QByteArray AsBytes() const;                     // the bytes of a byte-array Variant, else none
    bool IsNull() const { return FValue.isNull(); } // Empty is not Null

    // Writes. The typed writes replace the Variant by one of that type (Integer a 32-bit integer,
    // Identifier a 64-bit integer, String a Unicode string). SetIsNull makes the Variant Null whatever
    // the argument. The pointer, object and class writes set only their slot and leave the Variant.
    void SetAsVariant(const Variant &AValue) { FValue = AValue; }
    void SetAsInteger(int32_t AValue) { FValue = Variant(AValue); }
    void SetAsIdentifier(int64_t AValue) { FValue = Variant(static_cast<long long>(AValue)); }
    void SetAsString(const QString &AValue) { FValue = Variant(AValue); }
    void SetAsDouble(double AValue) { FValue = Variant(AValue); }
    void SetAsCurrency(Currency AValue) { FValue = Variant(AValue); }
    void SetAsDateTime(TDateTime AValue) { FValue = Variant::fromDate(AValue); }
    void SetAsBoolean(bool AValue) { FValue = Variant(AValue); }
    void SetAsPointer(void *AValue) { slotData().pointer = AValue; }
    void SetAsObject(QObject *AValue) { slotData().object = AValue; }
    void SetAsClass(const QMetaObject *AValue) { slotData().metaClass = AValue; }
    void SetAsBytes(const QByteArray &AValue) { FValue = Variant(AValue); }
    void SetIsNull(bool) { FValue = Variant::null(); }
    void SetInterface(std::shared_ptr<IInterface> AValue) { slotData().intf = std::move(AValue); }

    TFieldType FieldType() const { return FFieldType; }
    void SetFieldType(TFieldType AValue) { FFieldType = AValue; }
    int32_t Tag() const { return FTag; }
    void SetTag(int32_t AValue) { FTag = AValue; }

    // The interface I of the interface slot, else of the object slot (not owning: valid while the object
    // lives); false and a null Intf when neither has it.
    template <class I> bool Supports(std::shared_ptr<I> &Intf) const;

    // Takes the Variant and the pointer, object, class and interface slots of another entry; name,
    // field type and tag stay.
    void ApplyValueFrom(const TmvNamedValue &AValue);

private:
    // The pointer, object, class and interface slots, made when one is first written: a table row
    // has thousands of entries and uses none of them.
    struct Slots {
        void *pointer = nullptr;
        QPointer<QObject> object;
        const QMetaObject *metaClass = nullptr;
        std::shared_ptr<IInterface> intf;
    };
    Slots &slotData();

    friend class TmvNamedValues;

    QString FName;
    // The entries of a table row point to the name their row block keeps instead of holding a copy of
    // it each: no reference counting per value read. Null for every other entry, whose name is FName.
    const QString *FSharedName = nullptr;
    Variant FValue;
    std::unique_ptr<Slots> FSlots;
    TFieldType FFieldType = ftUnknown;
    int32_t FTag = 0;
};

template <class I> bool TmvNamedValue::Supports(std::shared_ptr<I> &Intf) const
{
    Intf.reset();
    if (!FSlots)
        return false;
    if (FSlots->intf) {
        Intf = std::dynamic_pointer_cast<I>(FSlots->intf);
    } else if (FSlots->object) {
        if (I *found = dynamic_cast<I *>(FSlots->object.data()))
            Intf = std::shared_ptr<I>(std::shared_ptr<void>(), found);
    }
    return Intf != nullptr;
}

// One item of AddValues: a value of one of the runtime's argument kinds (an "array of const" item).
class ConstArg {
public:
    enum Kind : uint8_t {
        vtInteger,
        vtBoolean,
        vtChar,
        vtExtended,
        vtString,
        vtPointer,
        vtPChar,
        vtObject,
        vtClass,
        vtWideChar,
        vtPWideChar,
        vtAnsiString,
        vtCurrency,
        vtVariant,
        vtInterface,
        vtWideString,
        vtInt64,
        vtUnicodeString,
    };

    ConstArg(int v) : m_kind(vtInteger), m_value(v) {}
    ConstArg(bool v) : m_kind(vtBoolean), m_value(v) {}
    ConstArg(char v); // a Windows-1252 character
    ConstArg(double v) : m_kind(vtExtended), m_value(v) {}
    ConstArg(long double v) : m_kind(vtExtended), m_value(static_cast<double>(v)) {}
    ConstArg(void *v) : m_kind(vtPointer), m_pointer(v) {}
    ConstArg(std::nullptr_t) : m_kind(vtPointer) {}
    ConstArg(const char *v) : m_kind(vtPChar), m_value(QString::fromUtf8(v)) {}
    ConstArg(QObject *v) : m_kind(vtObject), m_object(v) {}
    ConstArg(const QMetaObject *v) : m_kind(vtClass), m_class(v) {}
    ConstArg(QChar v) : m_kind(vtWideChar), m_char(v) {}
    ConstArg(const char16_t *v) : m_kind(vtPWideChar), m_value(QString::fromUtf16(v)) {}
    ConstArg(const QByteArray &v); // an ANSI string: Windows-1252 bytes
    ConstArg(Currency v) : m_kind(vtCurrency), m_value(v) {}
    ConstArg(const Variant &v) : m_kind(vtVariant), m_value(v) {}
    template <class I>
    requires std::derived_from<I, IInterface> ConstArg(std::shared_ptr<I> v)
        : m_kind(vtInterface), m_interface(std::move(v))
    {
    }
    ConstArg(long v) : m_kind(vtInt64), m_value(v) {}
    ConstArg(long long v) : m_kind(vtInt64), m_value(v) {}
    ConstArg(const QString &v) : m_kind(vtUnicodeString), m_value(v) {}
    static ConstArg shortString(const QString &v) { return ConstArg(vtString, Variant(v)); }
    static ConstArg wideString(const QString &v) { return ConstArg(vtWideString, Variant(v)); }

    Kind kind() const { return m_kind; }
    const Variant &value() const { return m_value; }
    void *pointer() const { return m_pointer; }
    QObject *object() const { return m_object; }
    const QMetaObject *metaClass() const { return m_class; }
    QChar character() const { return m_char; }
    const std::shared_ptr<IInterface> &intf() const { return m_interface; }

protected:
    ConstArg(Kind kind, const Variant &value) : m_kind(kind), m_value(value) {}

private:
    Kind m_kind;
    Variant m_value;
    void *m_pointer = nullptr;
    QObject *m_object = nullptr;
    const QMetaObject *m_class = nullptr;
    QChar m_char;
    std::shared_ptr<IInterface> m_interface;
};

// The container's interface, operations in the system's slot order.
class ImvNamedValues : public IInterface {
public:
    // 1-5: entries. GetExistingValue raises Exception "The named value "<name>" does not exist!" for a
    // missing name. SetNamedValue gives an existing entry a copy of the Variant (slots, field type and
    // tag stay) or adds one. GetIsNull is true for a missing name.
    virtual std::shared_ptr<TmvNamedValue> GetNamedValue(const QString &AName) = 0;
    virtual std::shared_ptr<TmvNamedValue> GetExistingValue(const QString &AName) = 0;
    virtual void SetNamedValue(const QString &AName, const Variant &AValue) = 0;
    virtual std::vector<std::shared_ptr<TmvNamedValue>> GetValueList() = 0;
    virtual bool GetIsNull(const QString &AName) = 0;

    // 6-17: the entry's read of that kind; a missing name raises as GetExistingValue.
    virtual int64_t GetValueAsIdentifier(const QString &AName) = 0;
    virtual int32_t GetValueAsInteger(const QString &AName) = 0;
    virtual bool GetValueAsBoolean(const QString &AName) = 0;
    virtual TDateTime GetValueAsDateTime(const QString &AName) = 0;
    virtual double GetValueAsDouble(const QString &AName) = 0;
    virtual QObject *GetValueAsObject(const QString &AName) = 0;
    virtual const QMetaObject *GetValueAsClass(const QString &AName) = 0;
    virtual void *GetValueAsPointer(const QString &AName) = 0;
    virtual QString GetValueAsString(const QString &AName) = 0;
    virtual Currency GetValueAsCurrency(const QString &AName) = 0;
    virtual Variant GetValueAsVariant(const QString &AName) = 0;
    virtual QByteArray GetValueAsBytes(const QString &AName) = 0;

    // 18-29: a missing name gives a fixed default: 0, False, null, the root class (QObject) for Class,
    // "", Null for Variant, no bytes.
    virtual int64_t GetAsIdentifier(const QString &AName) = 0;
    virtual int32_t GetAsInteger(const QString &AName) = 0;
    virtual bool GetAsBoolean(const QString &AName) = 0;
    virtual TDateTime GetAsDateTime(const QString &AName) = 0;
    virtual double GetAsDouble(const QString &AName) = 0;
    virtual QObject *GetAsObject(const QString &AName) = 0;
    virtual const QMetaObject *GetAsClass(const QString &AName) = 0;
    virtual void *GetAsPointer(const QString &AName) = 0;
    virtual QString GetAsString(const QString &AName) = 0;
    virtual Currency GetAsCurrency(const QString &AName) = 0;
    virtual Variant GetAsVariant(const QString &AName) = 0;
    virtual QByteArray GetAsBytes(const QString &AName) = 0;

    // 30-41: a missing name gives ADefault.
    virtual int64_t GetValueAsIdentifier(const QString &AName, int64_t ADefault) = 0;
    virtual int32_t GetValueAsInteger(const QString &AName, int32_t ADefault) = 0;
    virtual bool GetValueAsBoolean(const QString &AName, bool ADefault) = 0;
    virtual TDateTime GetValueAsDateTime(const QString &AName, TDateTime ADefault) = 0;
    virtual double GetValueAsDouble(const QString &AName, double ADefault) = 0;
    virtual QObject *GetValueAsObject(const QString &AName, QObject *ADefault) = 0;
    virtual const QMetaObject *GetValueAsClass(const QString &AName, const QMetaObject *ADefault) = 0;
    virtual void *GetValueAsPointer(const QString &AName, void *ADefault) = 0;
    virtual QString GetValueAsString(const QString &AName, const QString &ADefault) = 0;
    virtual Currency GetValueAsCurrency(const QString &AName, Currency ADefault) = 0;
    virtual Variant GetValueAsVariant(const QString &AName, const Variant &ADefault) = 0;
    virtual QByteArray GetValueAsBytes(const QString &AName, const QByteArray &ADefault) = 0;

    // 42-53: the typed Variant through SetNamedValue; Object, Class and Pointer write the slot of the
    // entry, which is added with a Null Variant when missing.
    virtual void SetValueAsIdentifier(const QString &AName, int64_t AValue) = 0;
    virtual void SetValueAsInteger(const QString &AName, int32_t AValue) = 0;
    virtual void SetValueAsBoolean(const QString &AName, bool AValue) = 0;
    virtual void SetValueAsDateTime(const QString &AName, TDateTime AValue) = 0;
    virtual void SetValueAsDouble(const QString &AName, double AValue) = 0;
    virtual void SetValueAsObject(const QString &AName, QObject *AValue) = 0;
    virtual void SetValueAsClass(const QString &AName, const QMetaObject *AValue) = 0;
    virtual void SetValueAsPointer(const QString &AName, void *AValue) = 0;
    virtual void SetValueAsString(const QString &AName, const QString &AValue) = 0;
    virtual void SetValueAsCurrency(const QString &AName, Currency AValue) = 0;
    virtual void SetValueAsVariant(const QString &AName, const Variant &AValue) = 0;
    virtual void SetValueAsBytes(const QString &AName, const QByteArray &AValue) = 0;

    // 54-63. Add is SetNamedValue, AddClass is SetValueAsClass. AddValues stores the values by position
    // under the names (see TmvNamedValues). AddValue stores an entry only when its name is new: a copy
    // of its payload with DoClone, else the entry itself. toJSON gives a JSON object (mvuVariantJSON)
    // with one string member per entry, the entry's AsString (slots are not written).
    virtual void Add(const QString &AName, const Variant &AValue) = 0;
    virtual void AddClass(const QString &AName, const QMetaObject *AValue) = 0;
    virtual void AddValues(const QStringList &ANames, const std::vector<ConstArg> &AValues) = 0;
    virtual void AddValue(const std::shared_ptr<TmvNamedValue> &AValue, bool DoClone) = 0;
    virtual bool ValueExists(const QString &AName) = 0;
    virtual std::shared_ptr<TmvNamedValue> FindValue(const QString &AName) = 0;
    virtual Variant toJSON() = 0;
    virtual void ClearValues() = 0;
    virtual int Count() = 0;
    virtual void Clear() = 0;
};

class TmvNamedValues : public ImvNamedValues {
public:
    TmvNamedValues() = default;
    // ANames and AValues must be of the same length (EAssertionFailed
    // "TmvDispatchBase.Create: The count of parameter names mismatches the count of values."), then
    // AddValues.
    TmvNamedValues(const QStringList &ANames, const std::vector<ConstArg> &AValues);

    // The dictionary from names to entries. The rows of one result share one, built once for all.
    class NameIndex;
    // A dictionary of these names for the row constructor below; null when two of them are the same
    // without case (such rows are built entry by entry).
    static std::shared_ptr<NameIndex> rowIndex(const QStringList &ANames);
    // A table row: one entry per name of AIndex in its order, entry i taking over AValues[i] (left
    // Empty) with the field type ATypes[i] (both as long as the names). The dictionary stays shared with
    // the other rows until this container adds or removes a name.
    TmvNamedValues(std::shared_ptr<NameIndex> AIndex, std::span<Variant> AValues,
                   const std::vector<TFieldType> &ATypes);

    std::shared_ptr<TmvNamedValue> GetNamedValue(const QString &AName) override;
    std::shared_ptr<TmvNamedValue> GetExistingValue(const QString &AName) override;
    void SetNamedValue(const QString &AName, const Variant &AValue) override;
    std::vector<std::shared_ptr<TmvNamedValue>> GetValueList() override;
    bool GetIsNull(const QString &AName) override;

    int64_t GetValueAsIdentifier(const QString &AName) override;
    int32_t GetValueAsInteger(const QString &AName) override;
    bool GetValueAsBoolean(const QString &AName) override;
    TDateTime GetValueAsDateTime(const QString &AName) override;
    double GetValueAsDouble(const QString &AName) override;
    QObject *GetValueAsObject(const QString &AName) override;
    const QMetaObject *GetValueAsClass(const QString &AName) override;
    void *GetValueAsPointer(const QString &AName) override;
    QString GetValueAsString(const QString &AName) override;
    Currency GetValueAsCurrency(const QString &AName) override;
    Variant GetValueAsVariant(const QString &AName) override;
    QByteArray GetValueAsBytes(const QString &AName) override;

    int64_t GetAsIdentifier(const QString &AName) override;
    int32_t GetAsInteger(const QString &AName) override;
    bool GetAsBoolean(const QString &AName) override;
    TDateTime GetAsDateTime(const QString &AName) override;
    double GetAsDouble(const QString &AName) override;
    QObject *GetAsObject(const QString &AName) override;
    const QMetaObject *GetAsClass(const QString &AName) override;
    void *GetAsPointer(const QString &AName) override;
    QString GetAsString(const QString &AName) override;
    Currency GetAsCurrency(const QString &AName) override;
    Variant GetAsVariant(const QString &AName) override;
    QByteArray GetAsBytes(const QString &AName) override;

    int64_t GetValueAsIdentifier(const QString &AName, int64_t ADefault) override;
    int32_t GetValueAsInteger(const QString &AName, int32_t ADefault) override;
    bool GetValueAsBoolean(const QString &AName, bool ADefault) override;
    TDateTime GetValueAsDateTime(const QString &AName, TDateTime ADefault) override;
    double GetValueAsDouble(const QString &AName, double ADefault) override;
    QObject *GetValueAsObject(const QString &AName, QObject *ADefault) override;
    const QMetaObject *GetValueAsClass(const QString &AName, const QMetaObject *ADefault) override;
    void *GetValueAsPointer(const QString &AName, void *ADefault) override;
    QString GetValueAsString(const QString &AName, const QString &ADefault) override;
    Currency GetValueAsCurrency(const QString &AName, Currency ADefault) override;
    Variant GetValueAsVariant(const QString &AName, const Variant &ADefault) override;
    QByteArray GetValueAsBytes(const QString &AName, const QByteArray &ADefault) override;

    void SetValueAsIdentifier(const QString &AName, int64_t AValue) override;
    void SetValueAsInteger(const QString &AName, int32_t AValue) override;
    void SetValueAsBoolean(const QString &AName, bool AValue) override;
    void SetValueAsDateTime(const QString &AName, TDateTime AValue) override;
    void SetValueAsDouble(const QString &AName, double AValue) override;
    void SetValueAsObject(const QString &AName, QObject *AValue) override;
    void SetValueAsClass(const QString &AName, const QMetaObject *AValue) override;
    void SetValueAsPointer(const QString &AName, void *AValue) override;
    void SetValueAsString(const QString &AName, const QString &AValue) override;
    void SetValueAsCurrency(const QString &AName, Currency AValue) override;
    void SetValueAsVariant(const QString &AName, const Variant &AValue) override;
    void SetValueAsBytes(const QString &AName, const QByteArray &AValue) override;

    void Add(const QString &AName, const Variant &AValue) override;
    void AddClass(const QString &AName, const QMetaObject *AValue) override;
    // Walks the names and stores the value of the same index by its kind: integers, Booleans, floats,
    // currencies, strings of every kind and Variants through Add (an ANSI character as a one-character
    // string; PAnsiChar and ANSI strings as ANSI string Variants), pointers, objects, classes and
    // interfaces into their slots; a wide character stores nothing. A name without a value raises
    // ERangeError; an unknown kind raises EAssertionFailed "unknown data type in TmvNamedValues.AddValues!".
    void AddValues(const QStringList &ANames, const std::vector<ConstArg> &AValues) override;
    void AddValue(const std::shared_ptr<TmvNamedValue> &AValue, bool DoClone) override;
    bool ValueExists(const QString &AName) override;
    std::shared_ptr<TmvNamedValue> FindValue(const QString &AName) override;
    Variant toJSON() override;
    void ClearValues() override;
    int Count() override;
    void Clear() override;

    // Outside the interface.
    std::vector<std::shared_ptr<TmvNamedValue>> Values() { return GetValueList(); }
    // Removes the entry; nothing for a missing name.
    void Delete(const QString &AName);
    // Sets the interface slot of the entry, which is added with a Null Variant when missing.
    void AddInterface(const QString &AName, std::shared_ptr<IInterface> AValue);
    // GetExistingValue (raising for a missing name), then the entry's Supports.
    template <class I> bool GetInterface(const QString &AName, std::shared_ptr<I> &Intf)
    {
        return GetExistingValue(AName)->Supports(Intf);
    }
    // The names in container order, ASeparator between them.
    QString GetNames(const QString &ASeparator);

private:
    // The entry of that name, added with a Null Variant when missing.
    TmvNamedValue &slotEntry(const QString &AName);
    void append(std::shared_ptr<TmvNamedValue> entry);
    // The position of the entry in FOrder, -1 when there is none.
    int indexOf(const QString &AName) const;
    // FIndex for a change: copied first while other containers share it.
    NameIndex &ownIndex();
    // An entry of FOrder as handed out: one of the row block's goes out sharing FBlock.
    std::shared_ptr<TmvNamedValue> handOut(const std::shared_ptr<TmvNamedValue> &entry) const;

    // FIndex: name (ignoring case) to position in FOrder, which keeps the entries in the order they
    // were added. Null while the container is empty.
    std::shared_ptr<NameIndex> FIndex;
    std::vector<std::shared_ptr<TmvNamedValue>> FOrder;
    // A table row's entries, made in one piece (see the row constructor). FOrder holds them without
    // owning (no reference count per entry); what hands one out shares this block.
    std::shared_ptr<void> FBlock;
};

} // namespace mv
