/*
 * Builds, converts and compares tagged values, with Kind deciding which payload is read. The
 * setters write kind and payload together, the NCEVTo routines switch on the kind, and NCEVConvert
 * joins the two by converting first and then storing the result under the new kind. The
 * comparisons share two helpers, a strict one and one that lets Null match blank values. Apart
 * from the default-value hooks, the routines keep no state of their own.
 */
#include "base/mvhNCEUtils.h"

#include "base/mvuFormatUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QStringView>
#include <cmath>
#include <limits>

namespace mv {

namespace {

// Being noreturn, it can close the conversion functions after their switch without a return value.
// Those switches have no default, so a kind outside the enum ends up here.
[[noreturn]] void unknownValue(const char *routine)
{
    throw Exception(QLatin1String(routine) + QStringLiteral(": Unbekannter TNCEValue!"));
}

int64_t truncated(double value, const char *routine)
{
    const double t = std::trunc(value);
    // Written as a negated range test so that NaN fails it too. The upper bound is exclusive
    // because 2^63 is the first double past the Int64 range; the largest Int64 itself has no exact
    // double. Within the range, -2.9 becomes -2.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
        throw ERangeError(QLatin1String(routine) + QStringLiteral(": Wert außerhalb des Int64-Bereichs"));
    return static_cast<int64_t>(t);
}

// Null is not blank here, so callers test for it themselves.
bool isBlank(const TNCEValue &V)
{
    switch (V.Kind) {
    case vtString:
        return V.strValue.isEmpty();
    case vtInt:
        return V.intValue == 0;
    case vtDouble:
        return V.dblValue == 0;
    case vtDateTime:
        return V.dtmValue == 0;
    default:
        return false;
    }
}

bool same(const TNCEValue &A, const TNCEValue &B, Qt::CaseSensitivity textCase)
{
    // Kinds are compared first because only the payload named by Kind may be read from the union.
    if (A.Kind != B.Kind)
        return false;
    switch (A.Kind) {
    case vtNull:
        return true;
    case vtInt:
        return A.intValue == B.intValue;
    case vtDouble:
        return A.dblValue == B.dblValue;
    case vtDateTime:
        return A.dtmValue == B.dtmValue;
    case vtBool:
        return A.booValue == B.booValue;
    case vtString:
        return A.strValue.compare(B.strValue, textCase) == 0;
    }
    return false;
}

// Not transitive: Null equals both 0 and the empty text, yet those two differ in kind and are not
// equal to each other. Do not use it for grouping or as a key comparison.
bool equal(const TNCEValue &A, const TNCEValue &B, Qt::CaseSensitivity textCase)
{
    if (same(A, B, textCase))
        return true;
    // Two Nulls were already settled by same, so at most one side is Null from here on.
    if (A.Kind == vtNull)
        return isBlank(B);
    if (B.Kind == vtNull)
        return isBlank(A);
    return false;
}

// Custom Variant types that the data layer registers for BCD numbers and SQL time stamps.
bool isCustomType(const Variant &V, QLatin1String name)
{
    // The type is recognised by its registered name, ignoring case, rather than by a type number.
    return V.isCustom() && !V.isArray() && SameText(VarTypeAsText(V.varType()), name);
}

} // namespace

// ---- Setters ---------------------------------------------------------------------------------------------

void NCEVNull(TNCEValue &V)
{
    V.Kind = vtNull;
    // Zeroing the widest member clears the whole payload, so it reads as 0 through the number and
    // date members too.
    V.intValue = 0;
}

void NCEVFromInteger(TNCEValue &V, int64_t Value)
{
    V.Kind = vtInt;
    V.intValue = Value;
}

void NCEVFromDouble(TNCEValue &V, double Value)
{
    V.Kind = vtDouble;
    V.dblValue = Value;
}

void NCEVFromDateTime(TNCEValue &V, TDateTime Value)
{
    V.Kind = vtDateTime;
    V.dtmValue = Value;
}

void NCEVFromBoolean(TNCEValue &V, bool Value)
{
    V.Kind = vtBool;
    V.intValue = 0; // the payload's other bytes stay defined
    V.booValue = Value;
}

void NCEVFromString(TNCEValue &V, const QString &Value)
{
    V.Kind = vtString;
    V.intValue = 0;
    V.strValue = Value;
}

TNCEValue NCEVFromVariant(const Variant &V)
{
    TNCEValue result;
    switch (V.varType()) {
    case varEmpty:
    case varNull:
        NCEVNull(result);
        break;
    case varSmallint:
    case varInteger:
    case varInt64:
        NCEVFromInteger(result, V.toInt64());
        break;
    case varSingle:
    case varDouble:
    case varCurrency:
        NCEVFromDouble(result, V.toDouble());
        break;
    case varDate:
        NCEVFromDateTime(result, V.toDateTime());
        break;
    case varOleStr:
    case varString:
    case varUString:
        NCEVFromString(result, V.toString());
        break;
    case varBoolean:
        NCEVFromBoolean(result, V.toBool());
        break;
    default:
        // These types are known by name only, so they cannot be case labels and are tested here.
        if (isCustomType(V, QLatin1String("FMTBcd")))
            NCEVFromDouble(result, V.toDouble());
        else if (isCustomType(V, QLatin1String("SQLTimeStamp")))
            NCEVFromDateTime(result, V.toDateTime());
        else
            NCEVFromString(result, QString());
        break;
    }
    return result;
}

TNCEValue NCEVFromText(const QString &Text, TNCEValueType Kind)
{
    TNCEValue result;
    switch (Kind) {
    case vtInt:
        NCEVFromInteger(result, StrToInt64Def(Text, 0));
        break;
    case vtDouble:
        NCEVFromDouble(result, StrToFloatDef(Text, 0));
        break;
    case vtDateTime:
        // Expects a serial number such as 45000. A calendar text such as 24.12.2024 is no float
        // and gives 0; NCEVToDateTime is the routine that parses those.
        NCEVFromDateTime(result, StrToFloatDef(Text, 0));
        break;
    case vtString:
        NCEVFromString(result, Text);
        break;
    case vtBool:
        // Stricter than NCEVToBoolean: "j" and "Ja" give false here but true there.
        NCEVFromBoolean(result, Text == QLatin1String("J"));
        break;
    default:
        NCEVNull(result);
        break;
    }
    return result;
}

TNCEValue NCEVFromVariantText(const Variant &V, TNCEValueType Kind)
{
    // The requested kind alone decides the result, whereas NCEVFromVariant goes by the Variant's
    // own type.
    return NCEVFromText(VarToStr(V), Kind);
}

void NCEVClearNull(TNCEValue &V, TNCEDataType DataType)
{
    if (V.Kind != vtNull)
        return;
    // NCEVNull leaves an old text in place, so a Null meant for a text control needs this step
    // before strValue is read.
    if (DataType == dtString)
        V.strValue.clear();
    else
        V.intValue = 0;
}

// ---- Conversions -----------------------------------------------------------------------------------------

QString NCEVToString(const TNCEValue &V)
{
    switch (V.Kind) {
    case vtInt:
        return IntToStr(V.intValue);
    case vtDouble:
        return FloatToStr(V.dblValue);
    case vtString:
        return V.strValue;
    case vtBool:
        return V.booValue ? QStringLiteral("Ja") : QStringLiteral("Nein");
    case vtDateTime:
        return FormatDateTime(QStringLiteral("dd.mm.yyyy"), V.dtmValue);
    case vtNull:
        return QString();
    }
    unknownValue("NCEVToString");
}

int64_t NCEVToInteger(const TNCEValue &V)
{
    switch (V.Kind) {
    case vtInt:
        return V.intValue;
    case vtDouble:
        return truncated(V.dblValue, "NCEVToInteger");
    case vtString:
        return StrToInt64Def(V.strValue, 0);
    case vtBool:
        // -1 is also what NCEVToDouble gives for true; NCEVToBoolean turns it back into true, as
        // it tests only for not 0.
        return V.booValue ? -1 : 0;
    case vtDateTime:
        // Drops the time of day: serial 45000.75 becomes 45000.
        return truncated(V.dtmValue, "NCEVToInteger");
    case vtNull:
        return 0;
    }
    unknownValue("NCEVToInteger");
}

double NCEVToDouble(const TNCEValue &V)
{
    switch (V.Kind) {
    case vtInt:
        return static_cast<double>(V.intValue);
    case vtDouble:
        return V.dblValue;
    case vtString:
        try {
            // Letters give 0 without an exception. A text such as "1,2,3" passes the character
            // test and raises in StrToFloat, which the catch turns into 0.
            return SignedTextToFloat(V.strValue);
        } catch (const std::exception &) {
            return 0;
        }
    case vtBool:
        return V.booValue ? -1 : 0;
    case vtDateTime:
        return V.dtmValue;
    case vtNull:
        return 0;
    }
    unknownValue("NCEVToDouble");
}

TDateTime NCEVToDateTime(const TNCEValue &V)
{
    switch (V.Kind) {
    case vtInt:
        // The number is taken as a serial day, the reverse of NCEVToInteger on a date.
        return static_cast<double>(V.intValue);
    case vtDouble:
        return V.dblValue;
    case vtString: {
        // The conversions do not raise: a calendar week the year does not have is no date either.
        TDateTime value = 0;
        try {
            // Only the result 1 counts as success; for any other, whatever the parser left in
            // value is dropped.
            return ParseDateTimeText(V.strValue, value, false, true) == 1 ? value : 0;
        } catch (const std::exception &) {
            return 0;
        }
    }
    case vtBool:
        return 0;
    case vtDateTime:
        return V.dtmValue;
    case vtNull:
        return 0;
    }
    unknownValue("NCEVToDateTime");
}

bool NCEVToBoolean(const TNCEValue &V)
{
    switch (V.Kind) {
    case vtInt:
        return V.intValue != 0;
    case vtDouble:
        return V.dblValue != 0;
    case vtString:
        // The bars on both sides stop fragments from matching: "ja" is looked up as |JA| and
        // found, "RUE" is not. The text is not trimmed, so " ja" is false, and an empty text gives
        // ||, which is not in the list.
        return QStringView(NCEValueBooleanWords)
            .contains(QLatin1Char('|') + UpperCase(V.strValue) + QLatin1Char('|'));
    case vtBool:
        return V.booValue;
    case vtDateTime:
        return V.dtmValue != 0;
    case vtNull:
        return false;
    }
    unknownValue("NCEVToBoolean");
}

Variant NCEVToVariant(const TNCEValue &V)
{
    switch (V.Kind) {
    case vtInt:
        return Variant(static_cast<long long>(V.intValue));
    case vtDouble:
        return Variant(V.dblValue);
    case vtString:
        return Variant(V.strValue);
    case vtBool:
        return Variant(V.booValue);
    case vtDateTime:
        // fromDate keeps the value a date, so NCEVFromVariant reads it back as vtDateTime and not
        // as vtDouble.
        return Variant::fromDate(V.dtmValue);
    case vtNull:
        return Variant::null();
    }
    unknownValue("NCEVToVariant");
}

// Null survives only when the target is vtNull. Any other target gives a real value: 0, false or
// the empty text. Callers that must keep Null have to test for it first.
TNCEValue NCEVConvert(const TNCEValue &V, TNCEValueType Kind)
{
    TNCEValue result;
    switch (Kind) {
    case vtInt:
        NCEVFromInteger(result, NCEVToInteger(V));
        return result;
    case vtDouble:
        NCEVFromDouble(result, NCEVToDouble(V));
        return result;
    case vtString:
        NCEVFromString(result, NCEVToString(V));
        return result;
    case vtBool:
        NCEVFromBoolean(result, NCEVToBoolean(V));
        return result;
    case vtDateTime:
        NCEVFromDateTime(result, NCEVToDateTime(V));
        return result;
    case vtNull:
        NCEVNull(result);
        return result;
    }
    throw Exception(QStringLiteral("NCEVConvert: Unbekannter TNCEValueType!"));
}

TNCEValueType NCEDataTypeToNCEValueType(TNCEDataType DataType)
{
    // The two enums are ordered differently (dtString and vtInt are both 0), so a cast cannot
    // replace this mapping.
    switch (DataType) {
    case dtString:
        return vtString;
    case dtDateTime:
        return vtDateTime;
    case dtInteger:
        return vtInt;
    case dtDouble:
        return vtDouble;
    }
    throw Exception(QStringLiteral("NCEDataTypeToNCEValueType: Unbekannter TNCEDataType!"));
}

double SignedTextToFloat(const QString &Text)
{
    const QString text = Trim(Text);
    // The sign is taken off here because DigitTextToFloat rejects it. With a comma as decimal
    // separator "-12,5" gives -12.5, while "--5" leaves "-5" for the digit test and ends as zero.
    if (text.startsWith(QLatin1Char('-')))
        return -DigitTextToFloat(text.mid(1));
    return DigitTextToFloat(text);
}

double DigitTextToFloat(const QString &Text)
{
    if (Text.isEmpty())
        return 0;
    for (const QChar c : Text) {
        // isDigit also accepts digits of other scripts, hence the ASCII limit. Signs, inner blanks
        // and exponents fail as well, so "1e5" gives 0 and not 100000.
        if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char(',') && c != QLatin1Char('.'))
            return 0;
    }
    return StrToFloat(Text);
}

// ---- Comparisons -----------------------------------------------------------------------------------------

bool NCEVSame(const TNCEValue &A, const TNCEValue &B)
{
    return same(A, B, Qt::CaseSensitive);
}

bool NCEVSameText(const TNCEValue &A, const TNCEValue &B)
{
    return same(A, B, Qt::CaseInsensitive);
}

bool NCEVEqual(const TNCEValue &A, const TNCEValue &B)
{
    return equal(A, B, Qt::CaseSensitive);
}

bool NCEVEqualText(const TNCEValue &A, const TNCEValue &B)
{
    return equal(A, B, Qt::CaseInsensitive);
}

bool NCEVIsEmpty(const TNCEValue &V)
{
    // Null needs its own test because isBlank returns false for it. The answer is the same as
    // comparing V with a Null through NCEVEqual.
    return V.Kind == vtNull || isBlank(V);
}

// ---- Default-value hooks ---------------------------------------------------------------------------------

DefaultValueHookSet &defaultValueHooks()
{
    // Created on the first call, so it exists whenever it is asked for. Callers get a reference to
    // the one shared set, and what they assign holds for the whole process.
    static DefaultValueHookSet hooks;
    return hooks;
}

void startNCEUtils()
{
    defaultValueHooks() = DefaultValueHookSet();
}

void finishNCEUtils()
{
    // Drops the handlers, so none is kept past the end of the module.
    defaultValueHooks() = DefaultValueHookSet();
}

} // namespace mv
