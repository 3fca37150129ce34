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
    varFirstCustom = 0x010F,  // custom types are numbered from here
    varString = 0x0100,
    varAny = 0x0101,
    varUString = 0x0102,
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
    varByRef = 0x4000,
};

class Variant;

// The data of a custom Variant type (e.g. a JSON value). Held by shared pointer; copies of the
// Variant share it unless the type says otherwise in clone().
class CustomVariantData {
public:
    virtual ~CustomVariantData();
    virtual TVarType varType() const = 0;
    // Text form used by Variant::toString().
    virtual QString toString() const = 0;
    // Conversion to a plain Variant of the given simple type; default raises EVariantTypeCastError.
    virtual Variant castTo(TVarType type) const;
    virtual bool equals(const CustomVariantData &other) const;
};

// Registers a custom type name and returns its new type code (varFirstCustom, +1, ...).
TVarType registerCustomVariantType(const QString &name);

class Variant {
public:
    Variant();  // Empty
    Variant(bool v);
    Variant(int v);          // varInteger
    Variant(unsigned v);     // varLongWord
    Variant(long v);         // varInt64
    Variant(long long v);    // varInt64
    Variant(unsigned long v);       // varUInt64
    Variant(unsigned long long v);  // varUInt64
    Variant(double v);       // varDouble
    Variant(Currency v);     // varCurrency
    Variant(const QString &v);  // varUString
    Variant(const char *v);     // varUString (UTF-8)
    Variant(const QByteArray &v);  // varArray | varByte
    Variant(const std::vector<Variant> &items);  // varArray | varVariant, low bound 0
    Variant(std::shared_ptr<CustomVariantData> custom);

    static Variant null();
    static Variant fromDate(TDateTime v);
    // An integer stored with the given integer type code (varSmallint, varShortInt, varByte, varWord, ...).
    static Variant fromInteger(int64_t v, TVarType type);
    static Variant fromSingle(float v);

    TVarType varType() const { return m_type; }
    bool isEmpty() const { return m_type == varEmpty; }
    bool isNull() const { return m_type == varNull; }
    bool isClear() const;    // Empty, or a custom value that says it is clear
    bool isOrdinal() const;  // integers and Boolean
    bool isFloat() const;    // Single, Double, Currency
    bool isNumeric() const;  // ordinal or float
    bool isStr() const;      // varString / varUString / varOleStr
    bool isArray() const;
    bool isByteArray() const;
    bool isCustom() const;

    // Conversions. Empty converts to 0 / "" / false; Null raises EVariantTypeCastError for numbers,
    // dates and Booleans and for strings (the runtime's strict null conversion); see VarToStr for a
    // forgiving form. Strings convert with the current format settings.
    int32_t toInt() const;
    int64_t toInt64() const;
    uint64_t toUInt64() const;
    double toDouble() const;
    Currency toCurrency() const;
    TDateTime toDateTime() const;
    bool toBool() const;
    QString toString() const;
    QByteArray toByteArray() const;  // byte arrays; strings as UTF-8? no: raises for non-byte arrays

    // Arrays (low bound 0 unless created otherwise).
    int arrayLowBound() const;
    int arrayHighBound() const;
    int arrayCount() const;
    const Variant &at(int index) const;
    Variant &at(int index);
    const std::vector<Variant> &items() const;

    const std::shared_ptr<CustomVariantData> &custom() const;

    // Strict equality of type and value (strings case-sensitive).
    bool operator==(const Variant &other) const;
    bool operator!=(const Variant &other) const { return !(*this == other); }

    // Converts to the given type by the runtime's rules (VarAsType).
    Variant asType(TVarType type) const;

private:
    using Storage = std::variant<std::monostate, bool, int64_t, uint64_t, double, Currency, QString, QByteArray,
                                 std::shared_ptr<std::vector<Variant>>, std::shared_ptr<CustomVariantData>>;
    TVarType m_type = varEmpty;
    Storage m_value;
};

// The runtime's Variant helpers.
inline bool VarIsNull(const Variant &v) { return v.isNull(); }
inline bool VarIsEmpty(const Variant &v) { return v.isEmpty(); }
inline bool VarIsClear(const Variant &v) { return v.isClear(); }
bool VarIsEmptyOrNull(const Variant &v);
inline TVarType VarType(const Variant &v) { return v.varType(); }
inline bool VarIsStr(const Variant &v) { return v.isStr(); }
inline bool VarIsNumeric(const Variant &v) { return v.isNumeric(); }
inline bool VarIsOrdinal(const Variant &v) { return v.isOrdinal(); }
inline bool VarIsFloat(const Variant &v) { return v.isFloat(); }
inline bool VarIsArray(const Variant &v) { return v.isArray(); }
// Null and Empty give "" (VarToStr), else toString().
QString VarToStr(const Variant &v);
QString VarToStrDef(const Variant &v, const QString &def);
Variant VarAsType(const Variant &v, TVarType type);
Variant VarArrayOf(const std::vector<Variant> &items);
// Equal by value after the runtime's conversion rules (1 = 1.0 = "1"); Null equals only Null.
bool VarSameValue(const Variant &a, const Variant &b);
// -1, 0, 1 by the runtime's comparison (numbers numerically, strings ordinally, Null/Empty lowest).
enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
TVariantRelationship VarCompareValue(const Variant &a, const Variant &b);
// Name of a type code ("String", "Integer", ... or the custom type's registered name).
QString VarTypeAsText(TVarType type);

} // namespace mv
