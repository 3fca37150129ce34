#pragma once
// The binary component stream ("TPF0"): a component with its stored properties and child components,
// in the platform's binary form, so blocks written here read back in the same layout elsewhere.
//
// Layout (all integers little-endian):
//   stream     = "TPF0" component
//   component  = [prefix] class-name component-name { property } 0x00 { component } 0x00
//   prefix     = 0xF0 | flags, then an integer value when flags holds 2 (child position); read, never
//                written
//   property   = name value
//   name       = short string: one length byte, then that many bytes of UTF-8
//   value      = a value-type byte (TValueType) and its data:
//                vaInt8/vaInt16/vaInt32/vaInt64 1/2/4/8 bytes signed; vaExtended 10 bytes (80-bit);
//                vaDouble, vaDate 8 bytes (double); vaSingle 4; vaCurrency 8 (1/10000);
//                vaString 1 length byte + Windows-1252 bytes; vaLString 4-byte length + Windows-1252
//                bytes; vaWString 4-byte count + UTF-16LE units; vaUTF8String 4-byte length + UTF-8;
//                vaIdent a short string; vaFalse/vaTrue/vaNil/vaNull nothing;
//                vaBinary 4-byte length + bytes; vaList values up to vaNull.
//
// Reading is the unsafe direction: the reader creates only classes of the factory it is given (never
// every class the program knows), checks each length and count against the bytes left before it
// allocates, limits how deep components nest, and raises EReadError ("Ungültiges Stream-Format: ...")
// for anything that does not fit, EClassNotFound for a class outside the factory.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/StringList.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mv {

MV_DECLARE_EXCEPTION(EClassNotFound, EReadError) // "Klasse <name> nicht gefunden"

enum class TValueType : uint8_t {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaExtended = 5,
    vaString = 6,
    vaIdent = 7,
    vaFalse = 8,
    vaTrue = 9,
    vaBinary = 10,
    vaSet = 11,
    vaLString = 12,
    vaNil = 13,
    vaCollection = 14,
    vaSingle = 15,
    vaCurrency = 16,
    vaDate = 17,
    vaWString = 18,
    vaInt64 = 19,
    vaUTF8String = 20,
    vaDouble = 21,
};

class ComponentWriter;
class ComponentReader;

// The platform's component: a QObject with a tag and the streaming hooks. The component name is the
// object name. A component that is streamed must carry Q_OBJECT: its class name in the stream is the
// meta-object's name without namespace.
class Component : public QObject {
    Q_OBJECT

public:
    explicit Component(QObject *owner = nullptr);
    ~Component() override;

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // The class name written to and looked up from a stream.
    QString streamClassName() const;

    // Published properties in stream order; the base writes "Tag" when it is not 0. Overrides call the
    // base where their class's properties follow the inherited ones.
    virtual void writeProperties(ComponentWriter &writer) const;
    // Defined properties, written after every published one; the base has none.
    virtual void defineProperties(ComponentWriter &writer) const;
    // Reads the value of one property (published or defined) from the reader; false when the class has
    // no property of that name. The base knows "Tag".
    virtual bool readProperty(const QString &name, ComponentReader &reader);
    // Children written after the properties; the base has none.
    virtual std::vector<const Component *> streamedChildren() const;
    // Takes a child read from the stream; the base accepts none and raises EReadError.
    virtual void readChild(std::unique_ptr<Component> child);
    // Called once all properties and children of this component have been read.
    virtual void loaded();

    // The component at that address when one is alive there, else null: lets a list that holds untyped
    // objects tell its components from other objects.
    static Component *liveComponentAt(const void *address);

private:
    int m_tag = 0;
};

// The classes a reader may create, by class name (ignoring case). A reader gets one factory and creates
// nothing outside it.
class ComponentClassFactory {
public:
    using Creator = std::function<std::unique_ptr<Component>()>;

    // Adds or replaces the class T (a Component with Q_OBJECT and a constructor taking the owner).
    template <class T> void registerClass()
    {
        registerClass(T::staticMetaObject, [] { return std::unique_ptr<Component>(new T(nullptr)); });
    }
    void registerClass(const QMetaObject &metaObject, Creator creator);
    template <class T> void unregisterClass() { unregisterClass(T::staticMetaObject); }
    void unregisterClass(const QMetaObject &metaObject);
    void clear();

    bool contains(const QString &className) const;
    // A new component of that class; null when the class is not registered here.
    std::unique_ptr<Component> create(const QString &className) const;
    QStringList classNames() const;

    // A meta-object's class name without namespace qualifiers.
    static QString classNameOf(const QMetaObject &metaObject);

private:
    struct Entry {
        QString name;
        Creator creator;
    };
    int indexOf(const QString &className) const;
    std::vector<Entry> m_entries;
};

// Writes values and components into a stream at its position.
class ComponentWriter {
public:
    explicit ComponentWriter(Stream &stream);

    Stream &stream() { return m_stream; }

    // ---- Components
    // "TPF0" followed by the component.
    void writeRootComponent(const Component &component);
    // Class name, component name, properties, end of list, children, end of list.
    void writeComponent(const Component &component);
    void writeSignature();

    // ---- Values
    void writeValueType(TValueType type);
    // The smallest of vaInt8, vaInt16, vaInt32 and vaInt64 that holds the value.
    void writeInteger(int64_t value);
    // vaUTF8String when its UTF-8 form is shorter than its UTF-16 form and it holds no lone surrogate,
    // else vaWString (the empty text too).
    void writeString(const QString &value);
    void writeBoolean(bool value); // vaTrue / vaFalse
    void writeDate(TDateTime value);
    void writeDouble(double value);
    // vaIdent with the name; "False", "True", "nil" and "Null" (ignoring case) as their own value types.
    void writeIdent(const QString &ident);
    void writeBinary(const QByteArray &bytes);
    void writeListBegin();
    void writeListEnd();
    // vaList, each line as a string, vaNull (the string list's "Strings" form).
    void writeStringList(const StringList &list);

    // ---- Raw data (inside binary properties)
    // Short string: one length byte and the UTF-8 bytes, cut to whole characters within 255 bytes.
    void writeStr(const QString &text);
    void writeRawInt32(int32_t value);

    // ---- Properties: the name, then the value
    void writePropName(const QString &name);
    void writeIntegerProperty(const QString &name, int64_t value);
    void writeStringProperty(const QString &name, const QString &value);
    void writeBooleanProperty(const QString &name, bool value);
    void writeDateProperty(const QString &name, TDateTime value);
    void writeIdentProperty(const QString &name, const QString &ident);
    void writeBinaryProperty(const QString &name, const QByteArray &bytes);
    void writeStringListProperty(const QString &name, const StringList &list);

private:
    void writeRaw(const void *data, int64_t count);
    Stream &m_stream;
};

// Reads values and components from a stream at its position.
class ComponentReader {
public:
    // Components nested deeper than this (children, or component streams inside binary properties) are
    // refused.
    static constexpr int MaxNesting = 32;

    ComponentReader(Stream &stream, const ComponentClassFactory &factory);

    Stream &stream() { return m_stream; }
    const ComponentClassFactory &factory() const { return m_factory; }
    // Bytes left from the position to the end of the stream.
    int64_t remaining() const;

    // ---- Components
    // Checks "TPF0", then reads one component.
    std::unique_ptr<Component> readRootComponent();
    std::unique_ptr<Component> readComponent();
    void readSignature();
    // A reader over another stream (the data of a binary property) with the same factory, one level
    // deeper.
    ComponentReader nestedReader(Stream &stream) const;

    // ---- Values
    TValueType readValueType();
    TValueType nextValue(); // without moving on
    // vaInt8 to vaInt64.
    int64_t readInteger();
    // As readInteger, refused when outside 32 bits.
    int32_t readInt32();
    // vaString, vaLString, vaWString, vaUTF8String.
    QString readString();
    bool readBoolean();
    // vaExtended, vaDouble, vaSingle, vaCurrency, vaDate and the integers.
    double readFloat();
    TDateTime readDate() { return readFloat(); }
    // vaIdent, and vaFalse/vaTrue/vaNil/vaNull as "False"/"True"/"nil"/"Null".
    QString readIdent();
    QByteArray readBinary();
    void readListBegin();
    bool endOfList(); // the next value is vaNull
    void readListEnd();
    // Clears the list and adds the strings of a vaList ... vaNull.
    void readStringList(StringList &list);

    // ---- Raw data
    // A short string; bytes that are no UTF-8 are refused.
    QString readStr();
    int32_t readRawInt32();

    // Raises EReadError "Ungültiges Stream-Format: " + detail.
    [[noreturn]] static void raiseInvalid(const QString &detail);

private:
    ComponentReader(Stream &stream, const ComponentClassFactory &factory, int depth);
    void readRaw(void *data, int64_t count);
    bool atListEnd(); // the next byte is 0 (end of properties or children)
    QByteArray readRawBytes(int64_t count, const char *what);
    void expect(TValueType type, const char *what);
    Stream &m_stream;
    const ComponentClassFactory &m_factory;
    int m_depth = 0;
};

// The root stream of a component as bytes.
QByteArray componentToBytes(const Component &component);
// One root component from the bytes, with the classes of the factory.
std::unique_ptr<Component> componentFromBytes(const QByteArray &bytes, const ComponentClassFactory &factory);

} // namespace mv
