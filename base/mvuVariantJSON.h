#pragma once
// JSON objects and arrays held in a Variant as the custom type "JSONVariant", with a parser from JSON
// text, a writer back to text and the accessors the program reads its JSON files with.
//
// A JSON Variant refers to a node (TJSONVariantData) held by shared pointer, and copies of the Variant
// share that node: a member set through one copy is read through every other, the way a member read
// late-bound was a reference into its parent. Reads hand out copies of member values (a nested object
// or array shares its node), never references into a node's arrays, so growing a node can leave nothing
// dangling. Inserting a value that would make a node contain itself inserts a separate copy instead.
// TJSONVariant::Copy and Variant::customForWrite() give a separate node.
//
// Member names compare exactly (case-sensitive, ordinal). Parsed duplicates are all kept; lookups find
// the first. Late-bound member access becomes jsonGet() and jsonSet().
#include "platform/rtl/Collection.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace mv {

// Misuse of JSON values. Reading JSON text never raises it.
MV_DECLARE_EXCEPTION(EJSONException, Exception)

enum TJSONVariantKind : uint8_t { jvUndefined, jvObject, jvArray };

// What reading one value found.
enum TJSONParserKind { kNone, kNull, kFalse, kTrue, kString, kInteger, kFloat, kObject, kArray };

// Nesting of objects and arrays deeper than this fails the parse (the parser is recursive).
constexpr int JSONMaxDepth = 512;

// The data of a JSON Variant: an object (Names and Values side by side), an array (Values only) or,
// freshly made, undefined. Nested objects and arrays are JSON Variants inside Values.
class TJSONVariantData : public CustomVariantData {
public:
    TJSONVariantKind VKind = jvUndefined;
    std::vector<QString> Names;
    std::vector<Variant> Values;

    TJSONVariantData() = default;

    // Kind undefined, no members.
    void Init();
    // Init, then FromJSON; a text that is no object or array leaves the record undefined.
    void Init(const QString &JSON);
    // An array holding the given items.
    void InitFrom(const std::vector<Variant> &aValues);
    // Frees the members and re-initialises.
    void Clear();
    // Parses one value from the start of the text (text after it is ignored). True when it is an object
    // or an array, which this record then holds; false for any other value and for text that is no JSON
    // (no exception), leaving the record with what was read up to the error.
    bool FromJSON(const QString &JSON);
    // The text without white space; "null" for an undefined record.
    QString ToJSON() const;
    // The same text as UTF-8 bytes, for files and standard output.
    QByteArray ToJSONUtf8() const;

    // Index of the first member of that name; -1 when there is none or the record is no object.
    int NameIndex(const QString &aName) const;
    // The member's value as a record when it is a JSON Variant (shared with the member), else null.
    std::shared_ptr<TJSONVariantData> Data(const QString &aName) const;
    // Dest becomes a copy of the member's value (a nested object or array shares its node); false when
    // the member does not exist.
    bool GetVarData(const QString &aName, Variant &Dest) const;
    // Replaces the first member of that name or appends one. An empty name raises EJSONException
    // "Unexpected Value['']".
    void SetValue(const QString &aName, const Variant &aValue);
    // Appends a member without looking for one of that name; an undefined record becomes an object.
    // On an array raises EJSONException "AddNameValue(<name>) over array".
    void AddNameValue(const QString &aName, const Variant &aValue);
    // Appends an item; an undefined record becomes an array. On an object raises EJSONException
    // "AddValue() over object".
    void AddValue(const Variant &aValue);
    // Appends a new empty JSON Variant as an item and returns its record.
    std::shared_ptr<TJSONVariantData> AddItem();
    // The record at a dotted path ("a.b.c"), created on the way: a missing member is added as an empty
    // JSON Variant, a member that holds no JSON is replaced by one.
    std::shared_ptr<TJSONVariantData> EnsureData(const QString &aPath);
    // EnsureData of the path before the last ".", then SetValue of the last name.
    void SetPath(const QString &aPath, const Variant &aValue);

    TJSONVariantKind GetKind() const { return VKind; }
    int GetCount() const { return static_cast<int>(Values.size()); }
    // Item becomes a copy of item aIndex of an array; Empty when the record is no array or the index is
    // outside 0 .. count-1.
    void GetItem(int aIndex, Variant &Item) const;

    // Fills a QObject's properties from the members of an object record (members without a property of
    // that name are skipped); false for a null instance or a record that is no object.
    bool ToObject(QObject *Instance) const;
    // Fills a collection from an array record: cleared, then one new item per element, filled by
    // ToObject (items that are QObjects take properties); stops with false at the first element that
    // fails. An object record sets nothing and gives true, an undefined one false.
    bool ToObject(Collection &Items) const;
    // Fills a string list from an array record (one line per item's text); an object record sets
    // nothing and gives true, an undefined one false.
    bool ToObject(StringList &List) const;
    // An instance of the class registered under the member "ClassName", filled from the other members.
    // No class is ever registered (the input must not choose what gets instantiated), so it gives null.
    QObject *ToNewObject() const;

    // CustomVariantData
    TVarType varType() const override;
    QString toString() const override;            // ToJSON
    Variant castTo(TVarType type) const override; // the JSON text, whatever type is asked
    bool equals(const CustomVariantData &other) const override;
    std::shared_ptr<CustomVariantData> clone() const override; // a separate, deep copy

    // Appends the JSON text of this record.
    void appendJSON(QString &out) const;
};

// The parse state: the text, the 1-based position of the next character and the text's length.
// Parsing never raises; a failure returns kNone/false and keeps what failed and where.
class TJSONParser {
public:
    QString JSON;
    int Index = 1;
    int JSONLength = 0;

    TJSONParser() = default;
    explicit TJSONParser(const QString &aJSON) { Init(aJSON); }
    void Init(const QString &aJSON);

    // Reads one value (leading characters 0 to 32 are skipped).
    TJSONParserKind GetNextJSON(Variant &Value);
    // The rest of a string whose opening quote has been read.
    bool GetNextString(QString &str);
    // The rest of a string from the first backslash on, appended to str.
    bool GetNextStringUnEscape(QString &str);
    // An unquoted member name: "$", "_" or a letter, then letters, digits and "_".
    bool GetNextAlphaPropName(QString &str);
    // The rest of an array or object whose opening bracket has been read.
    bool ParseJSONArray(TJSONVariantData &Data);
    bool ParseJSONObject(TJSONVariantData &Data);

    // What made the parse fail and the 0-based offset where; empty and -1 while nothing failed.
    const QString &errorText() const { return m_errorText; }
    int errorOffset() const { return m_errorOffset; }

private:
    bool fail(const char *what, int offset);
    bool fail(const QString &what, int offset);
    // The 0-based offset of the next non-blank character (JSONLength at the end).
    int skipBlanks()
    {
        int pos = Index - 1;
        while (pos < JSONLength && m_text[pos] <= 32)
            ++pos;
        Index = pos + 1;
        return pos;
    }
    bool parseNumber(Variant &Value, TJSONParserKind &kind);
    bool appendUnit(std::u16string &str, char16_t unit, int offset);
    // Unescapes the rest of a string from the first backslash on into str.
    bool unescapeInto(std::u16string &str);
    static std::u16string &unescapeBuffer();
    // Reads the name of member number `member` of an object; lastNames holds the names of the objects
    // read before at its depth, by position, and learns the name.
    bool readMemberName(QString &name, size_t member, std::vector<QString> &lastNames);
    bool parseContainer(TJSONVariantData &Data, bool isObject);
    QString textAt(int offset, int length);

    // References to the text's buffer taken a batch at a time and handed one by one to the strings that
    // share the buffer; what is left goes back when the parser ends. A copy holds none.
    class TextRefs {
    public:
        TextRefs() = default;
        TextRefs(const TextRefs &) {}
        TextRefs &operator=(const TextRefs &)
        {
            release();
            return *this;
        }
        ~TextRefs() { release(); }
        void take(QArrayData *text);
        void release();

    private:
        QArrayData *m_text = nullptr;
        int m_count = 0;
    };

    TextRefs m_textRefs;
    const char16_t *m_text = nullptr;
    int m_depth = 0;
    std::array<size_t, 8> m_sizeHints{}; // members of the last container closed at depths 1 to 8 (and deeper)
    int m_pendingHigh = -1;              // offset of a high surrogate still waiting for its low half
    int m_stringStart = -1;              // offset of the opening quote of the string being read
    bool m_readingName = false;          // member names come from the name pool
    QString m_errorText;
    int m_errorOffset = -1;
};

// The custom Variant type of JSON values; one instance exists while the module runs.
class TJSONVariant {
public:
    explicit TJSONVariant(TVarType code) : m_code(code) {}
    TVarType VarType() const { return m_code; }

    // Both give Dest the JSON text of Source as a Unicode string, whatever type is asked; a Source that
    // is no JSON Variant raises EVariantTypeCastError.
    void Cast(Variant &Dest, const Variant &Source) const;
    void CastTo(Variant &Dest, const Variant &Source, TVarType AVarType) const;
    // V becomes Empty.
    void Clear(Variant &V) const;
    // Indirect: Dest shares Source's node. Otherwise Dest gets a separate deep copy.
    void Copy(Variant &Dest, const Variant &Source, bool Indirect) const;
    // Member names keep their case.
    QString FixupIdent(const QString &AText) const { return AText; }
    // Late-bound read: a copy of the member's value (a nested object or array shares its node, so
    // changes through it reach the member), or an empty ANSI string (not Null) for a missing member.
    // Always true. A V that is no JSON Variant raises as JSONVariantDataOf.
    bool GetProperty(Variant &Dest, const Variant &V, const QString &Name) const;
    // Late-bound write: SetValue on V's node. Always true.
    bool SetProperty(const Variant &V, const QString &Name, const Variant &Value) const;

private:
    TVarType m_code;
};

// The JSON type while the module runs; raises std::logic_error before it has started.
const TJSONVariant &jsonVariantType();

// Late binding spelled out: V.Name as a read and as an assignment (see GetProperty and SetProperty).
Variant jsonGet(const Variant &V, const QString &Name);
void jsonSet(const Variant &V, const QString &Name, const Variant &Value);

// Module start-up and end.
void startVariantJSON();
void finishVariantJSON();

// ---- Module functions ---------------------------------------------------------------------------------

// Why a JSON text could not be read, for telling the user where it is broken.
struct TJSONParseError {
    QString Text;    // what failed ("unexpected end of text"); empty when the text was read
    int Offset = -1; // 0-based UTF-16 offset in the text where it failed; -1 when the text was read

    bool failed() const { return Offset >= 0; }
    // "Invalid JSON: <Text> at offset <Offset>"; empty when the text was read.
    QString message() const;
};

// V becomes the text's value (any kind: "1e5" gives the double 100000); true when it is an object or an
// array. Text after the value is ignored ("12abc" gives 12). Never raises: text whose value cannot be read
// (truncated, wrong tokens, bad escapes, unpaired surrogates, numbers out of range, nesting deeper than
// 512) answers false, with V holding what was built up to the error (Empty when nothing was). Error, when
// given, says what failed and where, and is cleared when the text was read. Strings without escapes share
// the text's buffer, so any one of them kept keeps the whole text in memory.
bool JSONTextToVariant(const QString &JSON, Variant &V);
bool JSONTextToVariant(const QString &JSON, Variant &V, TJSONParseError &Error);
// V becomes a new empty object / array.
void NewJSONObject(Variant &V);
void NewJSONArray(Variant &V);
// The record of a JSON Variant; any other Variant raises EJSONException
// "JSONVariantData.Data(<type code><>JSONVariant)".
std::shared_ptr<TJSONVariantData> JSONVariantDataOf(const Variant &V);
// The record when V is a JSON Variant of the expected kind (jvUndefined: any kind), else a shared empty
// record. Never raises; read-only.
std::shared_ptr<const TJSONVariantData> JSONVariantDataOrEmpty(const Variant &V,
                                                               TJSONVariantKind ExpectedKind = jvUndefined);
// These raise as JSONVariantDataOf for a Variant that is no JSON.
TJSONVariantKind JSONKindOf(const Variant &V);
int JSONArrayCount(const Variant &V); // 0 for an object
bool JSONHasName(const Variant &V, const QString &Name);
// Item becomes a copy of item Index (Empty outside 0 .. count-1); Null when V is an object.
void JSONArrayItem(const Variant &V, int Index, Variant &Item);
void JSONArrayAdd(const Variant &V, const Variant &Value);
void JSONObjectSetValue(const Variant &V, const QString &Name, const Variant &Value);

} // namespace mv
