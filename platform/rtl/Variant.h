#pragma once
// Variant: the runtime's tagged value. Empty and Null are distinct; type codes are the runtime's VarType
// numbers; integers of every width, Double, Currency, Date (TDateTime), Boolean, String, byte arrays,
// arrays of Variants and custom types (the JSON value is one). Conversions follow the runtime's rules
// with the current format settings; an impossible conversion raises EVariantTypeCastError.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace mv {

using TVarType = uint16_t;
enum : TVarType {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002,
    varInteger = 0x0003,
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006,
    varDate = 0x0007,
    varOleStr = 0x0008,
    varDispatch = 0x0009,
    varError = 0x000A,
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varUnknown = 0x000D,
    varShortInt = 0x0010,
    varByte = 0x0011,
    varWord = 0x0012,
    varLongWord = 0x0013,
    varInt64 = 0x0014,
    varUInt64 = 0x0015,
    varFirstCustom = 0x010F, // custom types are numbered from here
    varString = 0x0100,
    varAny = 0x0101,
    varUString = 0x0102,
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
    varByRef = 0x4000,
};

class Variant;

// Further Variant errors of the runtime (EVariantError and EVariantTypeCastError are in Exception.h).
MV_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError)   // value does not fit the target type
MV_DECLARE_EXCEPTION(EVariantInvalidArgError, EVariantError) // array operation on a non-array, bad type
MV_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError)   // array index out of bounds
MV_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError)  // operation the types do not support

// The data of a custom Variant type (e.g. a JSON value). Held by shared pointer: copies of the Variant
// share it; Variant::customForWrite() copies it through clone() before a change while it is shared.
class CustomVariantData {
public:
    virtual ~CustomVariantData();
    // A code from registerCustomVariantType().
    virtual TVarType varType() const = 0;
    // Text form used by Variant::toString() and VarToStr().
    virtual QString toString() const = 0;
    // Conversion to a plain Variant of the given simple type; default raises EVariantTypeCastError.
    // A result of another type is converted on by the plain rules.
    virtual Variant castTo(TVarType type) const;
    // Used by operator== and the comparisons for two values of the same custom type; default: same data.
    virtual bool equals(const CustomVariantData &other) const;
    // VarIsClear; default false.
    virtual bool isClear() const;
    // An independent copy for copy-on-write; default raises EVariantInvalidOpError.
    virtual std::shared_ptr<CustomVariantData> clone() const;
};

// Registers a custom type name and returns its new type code (varFirstCustom, +1, ...). Thread-safe.
// Raises EVariantError when the codes run out (above varTypeMask).
TVarType registerCustomVariantType(const QString &name);

// Integers keep their width's type code; Single and Date are held as double, Byte/Word/LongWord and
// the signed widths as int64, UInt64 as uint64. Copies share arrays and custom data; writes through the
// non-const accessors copy first (copy-on-write), so a copy never sees later changes of its source.
class Variant {
public:
    Variant(); // Empty
    Variant(bool v);
    Variant(int v);                                                     // varInteger
    Variant(unsigned v);                                                // varLongWord
    Variant(long v);                                                    // varInt64
    Variant(long long v);                                               // varInt64
    Variant(unsigned long v);                                           // varUInt64
    Variant(unsigned long long v);                                      // varUInt64
    Variant(double v);                                                  // varDouble
    Variant(Currency v);                                                // varCurrency
    Variant(const QString &v);                                          // varUString
    Variant(QString &&v) : m_type(varUString), m_value(std::move(v)) {} // varUString, taking the text over
    Variant(const char *v);                                             // varUString (UTF-8)
    Variant(const QByteArray &v);                                       // varArray | varByte
    Variant(const std::vector<Variant> &items);                         // varArray | varVariant, low bound 0
    // Null pointer gives Empty; raises EVariantInvalidArgError for a code below varFirstCustom.
    Variant(std::shared_ptr<CustomVariantData> custom);

    static Variant null();
    static Variant fromDate(TDateTime v);
    // An integer stored with the given integer type code (varSmallint, varShortInt, varByte, varWord, ...).
    // Raises EVariantOverflowError when v does not fit that width, EVariantInvalidArgError for a code
    // that is no integer type.
    static Variant fromInteger(int64_t v, TVarType type);
    static Variant fromSingle(float v);
    // A string of the given kind: varUString (default), varString (ANSI) or varOleStr (wide);
    // the text is the same, only the type code differs. Other codes raise EVariantInvalidArgError.
    static Variant fromString(const QString &v, TVarType type = varUString);

    TVarType varType() const { return m_type; }
    bool isEmpty() const { return m_type == varEmpty; }
    bool isNull() const { return m_type == varNull; }
    bool isClear() const;   // Empty, or a custom value that says it is clear
    bool isOrdinal() const; // integers and Boolean
    bool isFloat() const;   // Single, Double, Currency (not Date)
    bool isNumeric() const; // ordinal or float
    bool isStr() const;     // varString / varUString / varOleStr
    bool isArray() const;
    bool isByteArray() const;
    bool isCustom() const;

    // Conversions. Empty converts to 0 / "" / false / date 0; Null raises EVariantTypeCastError for
    // every target, strings included (the runtime's strict null conversion); see VarToStr for a
    // forgiving form. Strings convert with the current format settings: numbers by StrToInt64/StrToFloat
    // (fractions round half to even for integers), then "True"/"False" (-1/0); dates by StrToDateTime;
    // Booleans by StrToBool. Booleans convert to -1/0 and to "True"/"False". Floats, currencies and dates
    // round half to even to integers. A value that does not fit the target raises EVariantOverflowError;
    // text that is no value, arrays and unconvertible custom values raise EVariantTypeCastError.
    int32_t toInt() const;
    int64_t toInt64() const;
    uint64_t toUInt64() const; // negative values overflow
    double toDouble() const;
    Currency toCurrency() const;
    TDateTime toDateTime() const;
    bool toBool() const;
    QString toString() const;       // custom values give their own toString()
    QByteArray toByteArray() const; // byte arrays only; every other type raises EVariantTypeCastError

    // Arrays, low bound 0. On a non-array they raise EVariantInvalidArgError; at() and items() serve
    // arrays of Variants only (byte arrays: arrayCount() and toByteArray()). A bad index raises
    // EVariantBadIndexError.
    int arrayLowBound() const;
    int arrayHighBound() const;
    int arrayCount() const;
    const Variant &at(int index) const;
    Variant &at(int index); // copies the items first while another Variant shares them
    const std::vector<Variant> &items() const;

    // Null when the Variant is no custom value.
    const std::shared_ptr<CustomVariantData> &custom() const;
    // The custom data for a change: cloned first while another Variant shares it; null when no custom value.
    CustomVariantData *customForWrite();

    // Strict equality of type and value (strings case-sensitive, arrays item by item, custom values
    // by equals()).
    bool operator==(const Variant &other) const;
    bool operator!=(const Variant &other) const { return !(*this == other); }

    // Converts to the given type by the runtime's rules (VarAsType): simple types, the three string
    // kinds, varArray | varByte and varArray | varVariant from their own kind, a custom type from its own
    // kind. Null converts only to Null, Empty to Null and to every simple type. A custom value converts
    // to the string kinds by its toString(), to the other types through castTo(); the result always has
    // the type asked for.
    Variant asType(TVarType type) const;

private:
    using Storage =
        std::variant<std::monostate, bool, int64_t, uint64_t, double, Currency, QString, QByteArray,
                     std::shared_ptr<std::vector<Variant>>, std::shared_ptr<CustomVariantData>>;
    TVarType m_type = varEmpty;
    Storage m_value;
};

// The runtime's Variant helpers.
inline bool VarIsNull(const Variant &v)
{
    return v.isNull();
}
inline bool VarIsEmpty(const Variant &v)
{
    return v.isEmpty();
}
inline bool VarIsClear(const Variant &v)
{
    return v.isClear();
}
bool VarIsEmptyOrNull(const Variant &v);
inline TVarType VarType(const Variant &v)
{
    return v.varType();
}
inline bool VarIsStr(const Variant &v)
{
    return v.isStr();
}
inline bool VarIsNumeric(const Variant &v)
{
    return v.isNumeric();
}
inline bool VarIsOrdinal(const Variant &v)
{
    return v.isOrdinal();
}
inline bool VarIsFloat(const Variant &v)
{
    return v.isFloat();
}
inline bool VarIsArray(const Variant &v)
{
    return v.isArray();
}
// Null and Empty give "" (VarToStr), else toString().
QString VarToStr(const Variant &v);
// def for Null only (Empty gives ""), else toString().
QString VarToStrDef(const Variant &v, const QString &def);
Variant VarAsType(const Variant &v, TVarType type);
Variant VarArrayOf(const std::vector<Variant> &items);
// Equal by value after the runtime's conversion rules (1 = 1.0 = "1"); Empty equals only Empty and
// Null only Null. Raises like VarCompareValue.
bool VarSameValue(const Variant &a, const Variant &b);
// The runtime's comparison. Empty and Null are equal only to themselves and vrNotEqual to anything else.
// Two strings compare ordinally, case-sensitive; a string against a number, date or Boolean is converted
// to that type first (EVariantTypeCastError when it is none); numbers compare numerically, Booleans as
// -1/0 against numbers and False < True between themselves. NaN gives vrNotEqual. Two custom values of
// one type give vrEqual or vrNotEqual by equals(); a custom value against another type raises
// EVariantTypeCastError, arrays raise EVariantInvalidOpError.
enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
TVariantRelationship VarCompareValue(const Variant &a, const Variant &b);
// Name of a type code as the runtime spells it ("Integer", "UnicodeString", "String" for ANSI, "OleStr",
// "LongWord", ...; "Array " and "ByRef " in front; a custom type's registered name; "$" + 4 hex digits
// for an unknown code).
QString VarTypeAsText(TVarType type);

} // namespace mv
