/*
 * Implements a tagged value: a type code plus a std::variant storage that has to match it. Several
 * codes share one storage alternative (Single, Double and Date hold a double), so conversions look
 * at the code first and then probe the storage. Integer targets run through integerValue(), which
 * rounds and range-checks in 128 bits; custom values are turned into plain ones by castCustom()
 * and converted on from there. Comparison sorts out Empty, Null, arrays, custom values, strings,
 * dates and Booleans before it compares numbers. The registry of custom type names is process-wide
 * and guarded by a mutex.
 */
#include "platform/rtl/Variant.h"

#include <cfloat>
#include <cmath>
#include <mutex>
#include <utility>

namespace mv {

namespace {

using Wide = __int128;

// INT64_MAX / 10000 is 922337203685477; multiplied by 10000 again it still fits int64, one unit
// more does not.
constexpr int64_t MaxCurrencyUnits = INT64_MAX / 10000; // whole units a Currency can hold

// VarTypeAsText() takes the registry lock for custom codes, so this must not be called while that
// lock is held: std::mutex is not recursive.
QString castMessage(TVarType from, TVarType to)
{
    return QStringLiteral("Variante des Typs (") + VarTypeAsText(from) +
           QStringLiteral(") konnte nicht in Typ (") + VarTypeAsText(to) +
           QStringLiteral(") konvertiert werden");
}

// [[noreturn]] lets the conversions below end a switch case or a whole function with this call,
// without a break or a dummy return.
[[noreturn]] void castError(TVarType from, TVarType to)
{
    throw EVariantTypeCastError(castMessage(from, to));
}

[[noreturn]] void overflowError(TVarType from, TVarType to)
{
    throw EVariantOverflowError(QStringLiteral("Überlauf bei der Konvertierung einer Variante des Typs (") +
                                VarTypeAsText(from) + QStringLiteral(") in Typ (") + VarTypeAsText(to) +
                                QStringLiteral(")"));
}

[[noreturn]] void invalidArgError()
{
    throw EVariantInvalidArgError(QStringLiteral("Ungültiges Argument"));
}

[[noreturn]] void invalidOpError()
{
    throw EVariantInvalidOpError(QStringLiteral("Ungültige Variant-Operation"));
}

// The runtime's Round: halves go to the even neighbour.
double roundHalfEven(double x)
{
    // An exact half is halved, rounded and doubled, which lands on an even number: 2.5 gives 1.25,
    // 1, then 2; 3.5 gives 1.75, 2, then 4. std::round alone would move halves away from zero.
    if (std::fabs(x - std::trunc(x)) == 0.5)
        return 2.0 * std::round(x / 2.0);
    return std::round(x);
}

// Currency (1/10000 units) rounded half to even to whole units.
int64_t roundCurrency(Currency c)
{
    int64_t q = c.raw / 10000;
    const int64_t rem = c.raw % 10000; // sign of raw
    // The direction comes from raw and not from q, because q is 0 for amounts below one unit: raw
    // -7000 has q 0 and must become -1.
    const int64_t step = c.raw < 0 ? -1 : 1;
    const int64_t absRem = rem < 0 ? -rem : rem;
    // Raw 25000 has q 2 and remainder 5000; 2 is even, so it stays 2. Raw 35000 has q 3, which is
    // odd, and becomes 4. The test against 0 also works for negative q, where q % 2 is -1.
    if (absRem > 5000 || (absRem == 5000 && (q % 2) != 0))
        q += step;
    return q;
}

bool isIntegerType(TVarType type)
{
    switch (type) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
        return true;
    default:
        return false;
    }
}

// Gives the inclusive bounds of an integer type. Wide is needed because no 64-bit type holds both
// INT64_MIN and UINT64_MAX. Any code without a case gets the Int64 bounds, so callers pass integer
// types only.
void integerRange(TVarType type, Wide &lo, Wide &hi)
{
    switch (type) {
    case varSmallint:
        lo = INT16_MIN, hi = INT16_MAX;
        break;
    case varInteger:
        lo = INT32_MIN, hi = INT32_MAX;
        break;
    case varShortInt:
        lo = INT8_MIN, hi = INT8_MAX;
        break;
    case varByte:
        lo = 0, hi = UINT8_MAX;
        break;
    case varWord:
        lo = 0, hi = UINT16_MAX;
        break;
    case varLongWord:
        lo = 0, hi = UINT32_MAX;
        break;
    case varUInt64:
        lo = 0, hi = UINT64_MAX;
        break;
    default: // varInt64
        lo = INT64_MIN, hi = INT64_MAX;
        break;
    }
}

// A double rounded to a whole number that fits 128 bits, or false (too large, NaN, infinite).
bool roundedToWide(double d, Wide &out)
{
    // This test and the one against 2^64 come before the cast, because casting a double that the
    // integer type cannot hold is undefined behaviour. Values that pass may still be too large for
    // the target; integerValue() checks that against the real bounds.
    if (!std::isfinite(d))
        return false;
    const double r = roundHalfEven(d);
    if (std::fabs(r) >= 18446744073709551616.0) // 2^64: beyond every integer type
        return false;
    out = static_cast<Wide>(r);
    return true;
}

// Expects v to be within the range of type already. UInt64 has its own way because values above
// INT64_MAX would not survive the int64_t parameter of fromInteger().
Variant makeInteger(Wide v, TVarType type)
{
    if (type == varUInt64)
        return Variant(static_cast<unsigned long long>(v));
    return Variant::fromInteger(static_cast<int64_t>(v), type);
}

// Names are only appended, so an index, and with it a type code, stays valid once it is given out.
struct CustomRegistry {
    std::mutex lock;
    std::vector<QString> names; // index = code - varFirstCustom
};

CustomRegistry &customRegistry()
{
    // A function-local static is built on first use, and thread-safely, so types can be registered
    // from static initialisers of other source files.
    static CustomRegistry registry;
    return registry;
}

// Returns the name by value, copied while the lock is held, since a registration on another thread
// may reallocate the vector. An unregistered code gives an empty string, which VarTypeAsText()
// replaces by the hex form.
QString customTypeName(TVarType code)
{
    CustomRegistry &reg = customRegistry();
    std::lock_guard<std::mutex> guard(reg.lock);
    const int index = int(code) - int(varFirstCustom);
    if (index >= 0 && index < int(reg.names.size()))
        return reg.names[size_t(index)];
    return QString();
}

} // namespace

// --- custom types ---------------------------------------------------------------------------------------

CustomVariantData::~CustomVariantData() = default;

Variant CustomVariantData::castTo(TVarType type) const
{
    castError(varType(), type);
}

bool CustomVariantData::equals(const CustomVariantData &other) const
{
    // Identity is the only equality known here; a type whose separate objects can hold equal
    // values has to override this.
    return this == &other;
}

bool CustomVariantData::isClear() const
{
    return false;
}

// customForWrite() calls this when the data is shared, so a type without an override can be
// changed only while a single Variant holds it.
std::shared_ptr<CustomVariantData> CustomVariantData::clone() const
{
    invalidOpError();
}

TVarType registerCustomVariantType(const QString &name)
{
    CustomRegistry &reg = customRegistry();
    std::lock_guard<std::mutex> guard(reg.lock);
    // The code is worked out under the same lock as the push_back, so it matches the index of the
    // name. The sum is a size_t and is checked before it is narrowed to TVarType. From 0x010F to
    // 0x0FFF there is room for 3825 types; registering a name twice uses up two codes.
    const size_t code = varFirstCustom + reg.names.size();
    if (code > varTypeMask)
        throw EVariantError(QStringLiteral("Zu viele benutzerdefinierte Variant-Typen registriert"));
    reg.names.push_back(name);
    return TVarType(code);
}

// --- construction ---------------------------------------------------------------------------------------

Variant::Variant() = default;
Variant::Variant(bool v) : m_type(varBoolean), m_value(v) {}
// The cast names the storage alternative: the signed widths and the unsigned ones up to 32 bits
// share int64_t, and the type code alone keeps them apart.
Variant::Variant(int v) : m_type(varInteger), m_value(int64_t(v)) {}
Variant::Variant(unsigned v) : m_type(varLongWord), m_value(int64_t(v)) {}
Variant::Variant(long v) : m_type(varInt64), m_value(int64_t(v)) {}
Variant::Variant(long long v) : m_type(varInt64), m_value(int64_t(v)) {}
Variant::Variant(unsigned long v) : m_type(varUInt64), m_value(uint64_t(v)) {}
Variant::Variant(unsigned long long v) : m_type(varUInt64), m_value(uint64_t(v)) {}
Variant::Variant(double v) : m_type(varDouble), m_value(v) {}
Variant::Variant(Currency v) : m_type(varCurrency), m_value(v) {}
Variant::Variant(const QString &v) : m_type(varUString), m_value(v) {}
// Without this overload a string literal would go to Variant(bool), because pointer to bool is a
// standard conversion and is preferred to building a QString.
Variant::Variant(const char *v) : m_type(varUString), m_value(QString::fromUtf8(v)) {}
Variant::Variant(const QByteArray &v) : m_type(varArray | varByte), m_value(v) {}

// The items are copied once into a new shared vector; copies of this Variant then share that
// vector until at() is called for writing.
Variant::Variant(const std::vector<Variant> &items)
    : m_type(varArray | varVariant), m_value(std::make_shared<std::vector<Variant>>(items))
{
}

Variant::Variant(std::shared_ptr<CustomVariantData> custom)
{
    if (!custom)
        return;
    const TVarType code = custom->varType();
    // The upper bound keeps the array and by-reference bits out of a custom code; with varArray
    // set, isArray() would be true for a custom value. The code is read before the pointer is
    // moved away.
    if (code < varFirstCustom || code > varTypeMask)
        invalidArgError();
    m_type = code;
    m_value = std::move(custom);
}

Variant Variant::null()
{
    Variant v;
    v.m_type = varNull;
    return v;
}

Variant Variant::fromDate(TDateTime value)
{
    // The constructor tags the value as varDouble and the next line replaces the tag; the storage
    // stays a double.
    Variant v(value);
    v.m_type = varDate;
    return v;
}

Variant Variant::fromInteger(int64_t value, TVarType type)
{
    if (!isIntegerType(type))
        invalidArgError();
    Wide lo, hi;
    integerRange(type, lo, hi);
    // An int64 can only be too small for UInt64, not too large, so that target just refuses
    // negative values. For Byte, 255 passes and 256 raises.
    if (value < lo || value > hi)
        overflowError(varInt64, type);
    Variant v;
    v.m_type = type;
    if (type == varUInt64)
        v.m_value = uint64_t(value);
    else
        v.m_value = value;
    return v;
}

Variant Variant::fromSingle(float value)
{
    Variant v{double(value)};
    v.m_type = varSingle;
    return v;
}

Variant Variant::fromString(const QString &value, TVarType type)
{
    if (type != varUString && type != varString && type != varOleStr)
        invalidArgError();
    Variant v(value);
    v.m_type = type;
    return v;
}

// --- classification -------------------------------------------------------------------------------------

bool Variant::isClear() const
{
    if (m_type == varEmpty)
        return true;
    const auto *c = std::get_if<std::shared_ptr<CustomVariantData>>(&m_value);
    return c && (*c)->isClear();
}

bool Variant::isOrdinal() const
{
    return m_type == varBoolean || isIntegerType(m_type);
}

bool Variant::isFloat() const
{
    return m_type == varSingle || m_type == varDouble || m_type == varCurrency;
}

bool Variant::isNumeric() const
{
    return isOrdinal() || isFloat();
}

bool Variant::isStr() const
{
    return m_type == varUString || m_type == varString || m_type == varOleStr;
}

bool Variant::isArray() const
{
    // Tests the flag bit, so byte arrays and arrays of Variants both count.
    return (m_type & varArray) != 0;
}

bool Variant::isByteArray() const
{
    return m_type == (varArray | varByte);
}

bool Variant::isCustom() const
{
    // Goes by the storage and not by the code, so after a true result custom() gives the data
    // itself and not the shared null pointer.
    return std::holds_alternative<std::shared_ptr<CustomVariantData>>(m_value);
}

// --- conversions ----------------------------------------------------------------------------------------

namespace {

// A custom value converted to a plain Variant for the given target.
Variant castCustom(const Variant &v, TVarType target)
{
    // Callers check isCustom() first, as custom() may otherwise be null. The result may have
    // another plain type than target; the caller converts it on.
    Variant result = v.custom()->castTo(target);
    // Refusing a custom result keeps the callers, which convert the result again, from recursing
    // through castTo() without end.
    if (result.isCustom())
        castError(v.varType(), target);
    return result;
}

// Any value as a whole number in the range of an integer type; the shared road of the integer
// conversions, so every width rounds and overflows the same way.
Wide integerValue(const Variant &v, TVarType target)
{
    Wide lo, hi;
    integerRange(target, lo, hi);
    Wide result = 0;
    const TVarType type = v.varType();
    if (type == varEmpty) {
        result = 0;
    } else if (type == varNull) {
        castError(varNull, target);
    } else if (type == varBoolean) {
        result = v.toBool() ? -1 : 0;
    } else if (v.isCustom()) {
        return integerValue(castCustom(v, target), target);
    } else if (v.isArray()) {
        castError(type, target);
    } else if (v.isStr()) {
        const QString text = v.toString();
        int64_t i = 0;
        double d = 0;
        bool b = false;
        // The order matters. Whole numbers are tried first to keep all digits: 9223372036854775807
        // read as a double would become 2^63 and overflow Int64. Then come fractions, rounded half
        // to even, and last the Boolean words, with True as -1.
        if (TryStrToInt64(text, i)) {
            result = i;
        } else if (TryStrToFloat(text, d)) {
            if (!roundedToWide(d, result))
                overflowError(type, target);
        } else if (TryStrToBool(text, b)) {
            result = b ? -1 : 0;
        } else {
            castError(type, target);
        }
    } else if (type == varCurrency) {
        result = roundCurrency(v.toCurrency());
    } else if (type == varUInt64) {
        result = v.toUInt64();
    } else if (isIntegerType(type)) {
        // Does not recurse: toInt64() and toUInt64() return a stored integer directly before they
        // would call integerValue().
        result = v.toInt64();
    } else if (type == varSingle || type == varDouble || type == varDate) {
        if (!roundedToWide(v.toDouble(), result))
            overflowError(type, target);
    } else {
        castError(type, target);
    }
    // The single range check for the branches above. 300 for Byte is above 255 and raises; a True
    // has become -1 and so does not fit the unsigned types.
    if (result < lo || result > hi)
        overflowError(type, target);
    return result;
}

} // namespace

int32_t Variant::toInt() const
{
    return int32_t(integerValue(*this, varInteger));
}

int64_t Variant::toInt64() const
{
    // More than a shortcut: integerValue() calls back here for integer types, so without this
    // return the two would call each other forever.
    if (const auto *i = std::get_if<int64_t>(&m_value); i && isIntegerType(m_type))
        return *i;
    return int64_t(integerValue(*this, varInt64));
}

uint64_t Variant::toUInt64() const
{
    // Ends the same mutual call for UInt64, and also keeps values above INT64_MAX out of any
    // signed type.
    if (const auto *u = std::get_if<uint64_t>(&m_value))
        return *u;
    return uint64_t(integerValue(*this, varUInt64));
}

double Variant::toDouble() const
{
    switch (m_type) {
    case varEmpty:
        return 0.0;
    case varNull:
        castError(varNull, varDouble);
    case varBoolean:
        return std::get<bool>(m_value) ? -1.0 : 0.0;
    case varCurrency:
        return std::get<Currency>(m_value).toDouble();
    case varSingle:
    case varDouble:
    case varDate:
        return std::get<double>(m_value);
    default:
        break;
    }
    // Whole numbers beyond 2^53 lose their low digits here: 9007199254740993 becomes
    // 9007199254740992. compareNumbers() therefore uses this form only when one side is a real
    // number.
    if (const auto *i = std::get_if<int64_t>(&m_value))
        return double(*i);
    if (const auto *u = std::get_if<uint64_t>(&m_value))
        return double(*u);
    if (const auto *s = std::get_if<QString>(&m_value)) {
        double d = 0;
        bool b = false;
        if (TryStrToFloat(*s, d))
            return d;
        if (TryStrToBool(*s, b))
            return b ? -1.0 : 0.0;
        castError(m_type, varDouble);
    }
    if (isCustom())
        return castCustom(*this, varDouble).toDouble();
    castError(m_type, varDouble);
}

Currency Variant::toCurrency() const
{
    const auto fromDouble = [this](double d) {
        // Currency::fromDouble raises ERangeError; here the runtime reports a Variant overflow.
        if (!std::isfinite(d) || std::fabs(d) >= double(MaxCurrencyUnits) + 1.0)
            overflowError(m_type, varCurrency);
        return Currency::fromDouble(d);
    };
    const auto fromWhole = [this](Wide w) {
        // Checked before the multiplication, which could otherwise overflow int64. The Wide
        // parameter takes int64 and uint64 alike without a change of sign.
        if (w < -Wide(MaxCurrencyUnits) || w > Wide(MaxCurrencyUnits))
            overflowError(m_type, varCurrency);
        return Currency::fromRaw(int64_t(w) * 10000);
    };
    switch (m_type) {
    case varEmpty:
        return Currency{};
    case varNull:
        castError(varNull, varCurrency);
    case varBoolean:
        return fromWhole(std::get<bool>(m_value) ? -1 : 0);
    case varCurrency:
        return std::get<Currency>(m_value);
    case varSingle:
    case varDouble:
    case varDate:
        return fromDouble(std::get<double>(m_value));
    default:
        break;
    }
    if (const auto *i = std::get_if<int64_t>(&m_value))
        return fromWhole(*i);
    if (const auto *u = std::get_if<uint64_t>(&m_value))
        return fromWhole(*u);
    if (const auto *s = std::get_if<QString>(&m_value)) {
        Currency c;
        double d = 0;
        bool b = false;
        // Currency text is read directly first, so that decimal digits do not pass through a
        // binary double. Text refused here may still parse as a float and then goes through the
        // range check of fromDouble.
        if (TryStrToCurr(*s, c))
            return c;
        if (TryStrToFloat(*s, d))
            return fromDouble(d);
        if (TryStrToBool(*s, b))
            return fromWhole(b ? -1 : 0);
        castError(m_type, varCurrency);
    }
    if (isCustom())
        return castCustom(*this, varCurrency).toCurrency();
    castError(m_type, varCurrency);
}

TDateTime Variant::toDateTime() const
{
    if (m_type == varNull)
        castError(varNull, varDate);
    if (const auto *s = std::get_if<QString>(&m_value)) {
        TDateTime t = 0;
        if (TryStrToDateTime(*s, t))
            return t;
        castError(m_type, varDate);
    }
    if (isCustom())
        return castCustom(*this, varDate).toDateTime();
    if (isArray())
        castError(m_type, varDate);
    return toDouble();
}

bool Variant::toBool() const
{
    switch (m_type) {
    case varEmpty:
        return false;
    case varNull:
        castError(varNull, varBoolean);
    case varBoolean:
        return std::get<bool>(m_value);
    case varCurrency:
        // Tests the raw units, so 0.0001 (raw 1) is true. Floats likewise are not rounded first:
        // 0.4 is true here although toInt() gives 0.
        return std::get<Currency>(m_value).raw != 0;
    case varSingle:
    case varDouble:
    case varDate:
        return std::get<double>(m_value) != 0.0;
    default:
        break;
    }
    if (const auto *i = std::get_if<int64_t>(&m_value))
        return *i != 0;
    if (const auto *u = std::get_if<uint64_t>(&m_value))
        return *u != 0;
    if (const auto *s = std::get_if<QString>(&m_value)) {
        bool b = false;
        if (TryStrToBool(*s, b))
            return b;
        castError(m_type, varBoolean);
    }
    if (isCustom())
        return castCustom(*this, varBoolean).toBool();
    castError(m_type, varBoolean);
}

QString Variant::toString() const
{
    switch (m_type) {
    case varEmpty:
        return QString();
    case varNull:
        castError(varNull, varUString);
    case varBoolean:
        return BoolToStr(std::get<bool>(m_value), true);
    case varCurrency:
        return CurrToStr(std::get<Currency>(m_value));
    case varSingle:
    case varDouble:
        return FloatToStr(std::get<double>(m_value));
    case varDate:
        return DateTimeToStr(std::get<double>(m_value));
    default:
        break;
    }
    if (const auto *i = std::get_if<int64_t>(&m_value))
        return IntToStr(*i);
    if (const auto *u = std::get_if<uint64_t>(&m_value))
        return QString::number(*u); // digits only; no locale involved
    if (const auto *s = std::get_if<QString>(&m_value))
        return *s;
    // Custom values are asked for their own text and not sent through castCustom(), so castTo()
    // plays no part in string conversion.
    if (const auto *c = std::get_if<std::shared_ptr<CustomVariantData>>(&m_value))
        return (*c)->toString();
    castError(m_type, varUString);
}

QByteArray Variant::toByteArray() const
{
    if (const auto *bytes = std::get_if<QByteArray>(&m_value))
        return *bytes;
    castError(m_type, varArray | varByte);
}

Variant Variant::asType(TVarType type) const
{
    // Comes first because it is the only way to a result of an array or custom type, and the way
    // from Null to Null. Such a result shares its data with this Variant.
    if (type == m_type)
        return *this;
    if (type == varNull) {
        if (m_type == varEmpty)
            return null();
        castError(m_type, type);
    }
    if (m_type == varNull)
        castError(varNull, type);
    // Any value other than Null may become Empty; its content is dropped.
    if (type == varEmpty)
        return Variant();
    if (isIntegerType(type))
        return makeInteger(integerValue(*this, type), type);
    switch (type) {
    case varSingle: {
        const double d = toDouble();
        // Casting a finite double beyond the float range is undefined, so 1e39 raises here.
        // Infinity and NaN have a float form and pass.
        if (std::isfinite(d) && std::fabs(d) > double(FLT_MAX))
            overflowError(m_type, type);
        return fromSingle(float(d));
    }
    case varDouble:
        return Variant(toDouble());
    case varCurrency:
        return Variant(toCurrency());
    case varDate:
        return fromDate(toDateTime());
    case varBoolean:
        return Variant(toBool());
    case varUString:
    case varString:
    case varOleStr:
        // toString() would refuse an array as well, but would name UnicodeString instead of the
        // string kind asked for.
        if (isArray())
            castError(m_type, type);
        return fromString(toString(), type);
    default:
        castError(m_type, type);
    }
}

// --- arrays ---------------------------------------------------------------------------------------------

int Variant::arrayLowBound() const
{
    if (!isArray())
        invalidArgError();
    return 0;
}

int Variant::arrayHighBound() const
{
    // An empty array gives -1, so a loop from the low to the high bound runs zero times.
    return arrayCount() - 1;
}

int Variant::arrayCount() const
{
    // Byte arrays must be handled before items(), which raises for them.
    if (const auto *bytes = std::get_if<QByteArray>(&m_value))
        return int(bytes->size());
    return int(items().size());
}

// The reference points into the shared vector and is valid only while some Variant still holds
// that vector.
const std::vector<Variant> &Variant::items() const
{
    const auto *list = std::get_if<std::shared_ptr<std::vector<Variant>>>(&m_value);
    if (!list)
        invalidArgError();
    return **list;
}

const Variant &Variant::at(int index) const
{
    const std::vector<Variant> &list = items();
    if (index < 0 || size_t(index) >= list.size())
        throw EVariantBadIndexError(
            QStringLiteral("Index der Variante oder des Arrays außerhalb des gültigen Bereichs"));
    return list[size_t(index)];
}

Variant &Variant::at(int index)
{
    std::as_const(*this).at(index); // checks kind and bounds before anything is copied
    auto &list = std::get<std::shared_ptr<std::vector<Variant>>>(m_value);
    // Copying the vector copies one level only: nested arrays stay shared until at() is called on
    // them in turn, so v.at(0).at(1) detaches the outer array and then the inner one. Use the
    // returned reference at once; after this Variant is copied, fetch it anew so that the detach
    // happens again.
    if (list.use_count() > 1)
        list = std::make_shared<std::vector<Variant>>(*list);
    return (*list)[size_t(index)];
}

// --- custom data ----------------------------------------------------------------------------------------

const std::shared_ptr<CustomVariantData> &Variant::custom() const
{
    // A static null pointer, so that a reference can be returned for Variants without custom data
    // too.
    static const std::shared_ptr<CustomVariantData> none;
    if (const auto *c = std::get_if<std::shared_ptr<CustomVariantData>>(&m_value))
        return *c;
    return none;
}

CustomVariantData *Variant::customForWrite()
{
    auto *c = std::get_if<std::shared_ptr<CustomVariantData>>(&m_value);
    if (!c)
        return nullptr;
    if (c->use_count() > 1) {
        std::shared_ptr<CustomVariantData> copy = (*c)->clone();
        // m_type is not updated here, so a clone of another type would break the match of code and
        // storage. The check runs before the assignment, and on failure the Variant keeps its old
        // data.
        if (!copy || copy->varType() != m_type)
            invalidOpError();
        *c = std::move(copy);
    }
    return c->get();
}

// --- comparison -----------------------------------------------------------------------------------------

bool Variant::operator==(const Variant &other) const
{
    // Types are not converted: Integer 1 differs from Int64 1, while VarSameValue() calls them
    // equal. Equal codes imply the same storage alternative, which the std::get calls below rely
    // on.
    if (m_type != other.m_type)
        return false;
    using List = std::shared_ptr<std::vector<Variant>>;
    using Custom = std::shared_ptr<CustomVariantData>;
    if (const auto *a = std::get_if<List>(&m_value)) {
        const List &b = std::get<List>(other.m_value);
        // Shared data is equal without a look at the items, so an array holding NaN equals its own
        // copy although NaN differs from itself. Otherwise the items are compared through this
        // operator, nested arrays included.
        return *a == b || **a == *b;
    }
    if (const auto *a = std::get_if<Custom>(&m_value)) {
        const Custom &b = std::get<Custom>(other.m_value);
        return *a == b || (*a)->equals(*b);
    }
    return m_value == other.m_value;
}

namespace {

// A number for comparisons: whole numbers and currencies stay exact, the rest is compared as double.
struct Number {
    // Tells which field counts: real for Real, whole for the other two.
    enum Kind { Whole, Money, Real } kind = Whole;
    Wide whole = 0; // Whole: the value; Money: 1/10000 units
    double real = 0;

    double asReal() const
    {
        return kind == Real ? real : kind == Money ? double(whole) / 10000.0 : double(whole);
    }
};

// Also serves as the wanted kind for the other side. Strings and whatever is neither currency nor
// ordinal come out as Real.
Number::Kind numberKind(const Variant &v)
{
    if (v.varType() == varCurrency)
        return Number::Money;
    if (v.isOrdinal())
        return Number::Whole;
    return Number::Real;
}

// v as a number; a string takes the kind of the other side when its text allows.
Number numberOf(const Variant &v, Number::Kind wanted)
{
    Number n;
    if (v.isStr()) {
        const QString text = v.toString();
        int64_t i = 0;
        Currency c;
        // A string "10" against an integer stays exact. Text with a fraction fails here and is
        // compared as a double instead, as is any string against a Double.
        if (wanted == Number::Whole && TryStrToInt64(text, i)) {
            n.whole = i;
        } else if (wanted == Number::Money && TryStrToCurr(text, c)) {
            n.kind = Number::Money;
            n.whole = c.raw;
        } else {
            n.kind = Number::Real;
            n.real = v.toDouble(); // raises when the text is no number
        }
        return n;
    }
    n.kind = numberKind(v);
    // UInt64 is read before the general whole-number branch because toInt64() would raise for
    // values above INT64_MAX.
    if (n.kind == Number::Money)
        n.whole = v.toCurrency().raw;
    else if (v.varType() == varUInt64)
        n.whole = v.toUInt64();
    else if (n.kind == Number::Whole)
        n.whole = v.varType() == varBoolean ? (v.toBool() ? -1 : 0) : v.toInt64();
    else
        n.real = v.toDouble();
    return n;
}

// Needs only operator<. Values where neither is less count as equal, so NaN must be filtered out
// first, as relationOfReals() does.
template <typename T> TVariantRelationship relation(const T &a, const T &b)
{
    if (a < b)
        return TVariantRelationship::vrLessThan;
    if (b < a)
        return TVariantRelationship::vrGreaterThan;
    return TVariantRelationship::vrEqual;
}

TVariantRelationship relationOfReals(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return TVariantRelationship::vrNotEqual;
    return relation(a, b);
}

TVariantRelationship compareNumbers(const Number &a, const Number &b)
{
    if (a.kind == Number::Real || b.kind == Number::Real)
        return relationOfReals(a.asReal(), b.asReal());
    // Brings a whole number to currency units: 3 against a Currency of 2.5 compares 30000 with
    // 25000 and gives vrGreaterThan. Even UINT64_MAX times 10000 fits the 128 bits, and mixed
    // signed and unsigned values compare correctly.
    const Wide scaleA = a.kind == Number::Whole && b.kind == Number::Money ? 10000 : 1;
    const Wide scaleB = b.kind == Number::Whole && a.kind == Number::Money ? 10000 : 1;
    return relation(a.whole * scaleA, b.whole * scaleB);
}

} // namespace

TVariantRelationship VarCompareValue(const Variant &a, const Variant &b)
{
    using R = TVariantRelationship;
    // Empty and Null are settled first, so comparing them with an array or custom value gives
    // vrNotEqual instead of raising. Empty against Null is vrNotEqual as well.
    if (a.isEmpty())
        return b.isEmpty() ? R::vrEqual : R::vrNotEqual;
    if (a.isNull())
        return b.isNull() ? R::vrEqual : R::vrNotEqual;
    if (b.isEmpty() || b.isNull())
        return R::vrNotEqual;
    if (a.isArray() || b.isArray())
        invalidOpError();
    if (a.isCustom() || b.isCustom()) {
        // The other side would have to be cast to the custom type; only its own kind can be.
        if (!a.isCustom())
            castError(a.varType(), b.varType());
        if (a.varType() != b.varType())
            castError(b.varType(), a.varType());
        return a == b ? R::vrEqual : R::vrNotEqual;
    }
    // QString::compare() gives a negative, zero or positive number; comparing that with 0 turns it
    // into the enum.
    if (a.isStr() && b.isStr())
        return relation(QString::compare(a.toString(), b.toString(), Qt::CaseSensitive), 0);
    // If one side is a date, the other becomes one: text is parsed as a date and a number is taken
    // as the date's numeric value.
    if (a.varType() == varDate || b.varType() == varDate)
        return relationOfReals(a.toDateTime(), b.toDateTime());
    const bool aBool = a.varType() == varBoolean, bBool = b.varType() == varBoolean;
    // Uses 0 and 1, because with the numeric form -1 True would sort below False. A Boolean
    // against a number falls through to the next line and does count as -1 there, so True equals
    // -1 and not 1.
    if ((aBool && (bBool || b.isStr())) || (bBool && a.isStr()))
        return relation(int(a.toBool()), int(b.toBool())); // False < True
    return compareNumbers(numberOf(a, numberKind(b)), numberOf(b, numberKind(a)));
}

bool VarSameValue(const Variant &a, const Variant &b)
{
    return VarCompareValue(a, b) == TVariantRelationship::vrEqual;
}

// --- helpers --------------------------------------------------------------------------------------------

bool VarIsEmptyOrNull(const Variant &v)
{
    return v.isEmpty() || v.isNull();
}

QString VarToStr(const Variant &v)
{
    return VarToStrDef(v, QString());
}

QString VarToStrDef(const Variant &v, const QString &def)
{
    // Null has to be caught here because toString() raises for it; Empty passes through and gives
    // an empty string.
    if (v.isNull())
        return def;
    return v.toString();
}

Variant VarAsType(const Variant &v, TVarType type)
{
    return v.asType(type);
}

Variant VarArrayOf(const std::vector<Variant> &items)
{
    return Variant(items);
}

QString VarTypeAsText(TVarType type)
{
    // Indexed by type code from varEmpty to varUInt64, so the order is fixed, and code 0x0F, which
    // has no constant, needs its placeholder to keep the later names in place.
    static const char *const simpleNames[] = {
        "Empty",    "Null",     "Smallint", "Integer",  "Single",  "Double",  "Currency", "Date",
        "OleStr",   "Dispatch", "Error",    "Boolean",  "Variant", "Unknown", "Decimal",  "$0F",
        "ShortInt", "Byte",     "Word",     "LongWord", "Int64",   "UInt64"};
    // The flags are cut off for the lookup and put back as prefixes below: 0x2011 has base 0x11
    // and gives "Array Byte", and with varByRef added "ByRef Array Byte".
    const TVarType base = type & varTypeMask;
    QString name;
    if (base <= varUInt64)
        name = QString::fromLatin1(simpleNames[base]);
    else if (base == varString)
        name = QStringLiteral("String");
    else if (base == varUString)
        name = QStringLiteral("UnicodeString");
    else if (base == varAny)
        name = QStringLiteral("Any");
    else
        name = customTypeName(base);
    // Reached with an empty name for codes that are neither built in nor registered, such as
    // 0x0016, which gives "$0016".
    if (name.isEmpty())
        name = QLatin1Char('$') + IntToHex(base, 4);
    if (type & varArray)
        name = QStringLiteral("Array ") + name;
    if (type & varByRef)
        name = QStringLiteral("ByRef ") + name;
    return name;
}

} // namespace mv
