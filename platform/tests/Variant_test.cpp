/*
 * Exercises mv::Variant and its free functions through googletest: construction, conversion,
 * casting, comparison, arrays, custom types and type names. Most tests walk a table of rows, and
 * where a conversion may succeed or raise, expectResult() compares the outcome with either a value
 * or an expected kind of failure. The expected texts use decimal commas and day-first dates, so
 * they depend on the format settings in force when a conversion runs. Two small custom types, one
 * overriding the hooks of CustomVariantData and one keeping its defaults, show what the base class
 * supplies. Their type codes are registered once per process, and one test expects them to be
 * registered in a fixed order.
 */
#include "platform/rtl/Variant.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

// Readable failure output for the value type under test.
namespace mv {
// googletest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Variant; moved to the anonymous namespace below, it would be ignored. The type name is
// written first because strict equality also compares types: Integer 1 and Double 1 differ
// although both have the text "1".
[[maybe_unused]] static void PrintTo(const Variant &v, std::ostream *os)
{
    *os << VarTypeAsText(v.varType()).toStdString();
    // Some values have no text, arrays for instance, and converting them raises. The exception
    // must not escape while a failure is being reported, so in that case the type name already
    // written is the whole output.
    try {
        *os << " " << VarToStr(v).toStdString();
    } catch (const Exception &) {
    }
}
} // namespace mv

namespace {

using mv::Currency;
using mv::TVarType;
using mv::Variant;
using R = mv::TVariantRelationship;
using mv::testing::raisedMessage;

// The German settings are a precondition of nearly every text expected below: "1,5" is a number
// only while the comma is the decimal separator, and "15.03.2024" a date only in day-first order.
class VariantTest : public mv::testing::GermanSettingsTest {};

// Cast stands for EVariantTypeCastError, where the value has no meaning in the target type.
// Overflow stands for EVariantOverflowError, where it has one but lies outside the range.
enum class Fails { Cast, Overflow };
constexpr Fails castFails = Fails::Cast;
constexpr Fails overflows = Fails::Overflow;
// Either the expected value or the expected failure. Because Fails is a scoped enum it doesn't
// convert to a number or bool, so castFails in a column of type Expect<bool> or Expect<int32_t>
// can't be mistaken for a value.
template <typename T> using Expect = std::variant<T, Fails>;

// Runs convert() and checks it against want. Callers have to name T, since a plain value such as
// INT64_MAX is converted to Expect<T> on the way in and gives the compiler nothing to deduce T
// from.
template <typename T, typename F> void expectResult(const char *what, F convert, const Expect<T> &want)
{
    // The trace is added to each failure reported until the function returns, which tells the
    // conversions of one table row apart.
    SCOPED_TRACE(what);
    if (const T *value = std::get_if<T>(&want)) {
        // Catching here keeps one unexpected exception from ending the test body and skipping the
        // remaining rows, and it puts the class name and message in the report.
        try {
            // For double this is an exact comparison, without tolerance, so expected values must
            // be the very double the conversion yields, as with double(0.1f) for a Single.
            EXPECT_EQ(convert(), *value);
        } catch (const mv::Exception &e) {
            ADD_FAILURE() << "raised " << e.className().toStdString() << ": " << e.what();
        }
    } else if (std::get<Fails>(want) == Fails::Cast) {
        // EXPECT_THROW catches by reference and therefore also accepts classes derived from the
        // one named.
        EXPECT_THROW(convert(), mv::EVariantTypeCastError);
    } else {
        EXPECT_THROW(convert(), mv::EVariantOverflowError);
    }
}

// The day number from EncodeDate() carries the time of day as its fraction: 15 March 2024 is
// 45366, and with fraction 0.5 it becomes 45366.5, noon of that day.
Variant date(int y, int m, int d, double fraction = 0)
{
    return Variant::fromDate(mv::EncodeDate(y, m, d) + fraction);
}

// Takes ten-thousandths, the unit Currency stores: money(123456) is 12.3456 and money(25000) is
// 2.5. Going through the raw integer keeps floating-point rounding out of the expected values.
Currency money(int64_t raw)
{
    return Currency::fromRaw(raw);
}

TEST_F(VariantTest, ConstructorsKeepTheRuntimeTypeCodes)
{
    // Each row pairs a way of construction with the type code it must leave behind. The row with
    // the bare literal "x" matters because a pointer converts to bool by a standard conversion, so
    // without a constructor for char pointers overload resolution could pick bool and store True.
    const struct {
        Variant value;
        TVarType type;
    } cases[] = {
        {Variant(), mv::varEmpty},
        {Variant::null(), mv::varNull},
        {Variant(true), mv::varBoolean},
        {Variant(7), mv::varInteger},
        {Variant(7u), mv::varLongWord},
        {Variant(7L), mv::varInt64},
        {Variant(7LL), mv::varInt64},
        {Variant(7UL), mv::varUInt64},
        {Variant(7ULL), mv::varUInt64},
        {Variant(7.0), mv::varDouble},
        {Variant::fromSingle(7.0f), mv::varSingle},
        {Variant(money(70000)), mv::varCurrency},
        {Variant::fromDate(7.0), mv::varDate},
        {Variant(QStringLiteral("x")), mv::varUString},
        {Variant("x"), mv::varUString},
        {Variant::fromString(QStringLiteral("x"), mv::varString), mv::varString},
        {Variant::fromString(QStringLiteral("x"), mv::varOleStr), mv::varOleStr},
        {Variant(QByteArray("ab")), mv::varArray | mv::varByte},
        {mv::VarArrayOf({1, 2}), mv::varArray | mv::varVariant},
        {Variant::fromInteger(-7, mv::varSmallint), mv::varSmallint},
        {Variant::fromInteger(-7, mv::varShortInt), mv::varShortInt},
        {Variant::fromInteger(7, mv::varByte), mv::varByte},
        {Variant::fromInteger(7, mv::varWord), mv::varWord},
    };
    // The rows have no name, so the expected type's name is streamed into the message to identify
    // the one that failed.
    for (const auto &c : cases)
        EXPECT_EQ(c.value.varType(), c.type) << mv::VarTypeAsText(c.type).toStdString();
    // A char pointer has to be decoded as UTF-8. Read as Latin-1, "ü" and "ß" would each turn into
    // two characters and the comparison would fail.
    EXPECT_EQ(Variant("Grüße").toString(), QStringLiteral("Grüße"));
}

TEST_F(VariantTest, FromIntegerChecksWidthAndType)
{
    // These values sit on the edge of their types: 255 is the largest Byte and -32768 the smallest
    // Smallint, so a bound that is off by one shows up here.
    EXPECT_EQ(Variant::fromInteger(255, mv::varByte).toInt(), 255);
    EXPECT_EQ(Variant::fromInteger(-32768, mv::varSmallint).toInt(), -32768);
    EXPECT_EQ(Variant::fromInteger(INT64_MAX, mv::varUInt64).toUInt64(), uint64_t(INT64_MAX));
    // One step outside the range must raise instead of being cut to the width: 256 would otherwise
    // become Byte 0, and -1 would become Word 65535.
    EXPECT_THROW(Variant::fromInteger(256, mv::varByte), mv::EVariantOverflowError);
    EXPECT_THROW(Variant::fromInteger(-1, mv::varWord), mv::EVariantOverflowError);
    EXPECT_THROW(Variant::fromInteger(128, mv::varShortInt), mv::EVariantOverflowError);
    // 2^32 is one more than a LongWord holds; its low 32 bits are all zero, so truncation would
    // silently give 0.
    EXPECT_THROW(Variant::fromInteger(int64_t(1) << 32, mv::varLongWord), mv::EVariantOverflowError);
    EXPECT_THROW(Variant::fromInteger(-1, mv::varUInt64), mv::EVariantOverflowError);
    // An unsuitable type code is an argument error, not an overflow. The value 1 would fit a
    // Double, but fromInteger() accepts integer codes only, just as fromString() refuses
    // varInteger even for the text "1".
    EXPECT_THROW(Variant::fromInteger(1, mv::varDouble), mv::EVariantInvalidArgError);
    EXPECT_THROW(Variant::fromString(QStringLiteral("1"), mv::varInteger), mv::EVariantInvalidArgError);
}

struct ConversionCase {
    const char *name;
    Variant value;
    Expect<int32_t> toInt;
    Expect<double> toDouble;
    Expect<QString> toString;
    Expect<bool> toBool;
};

TEST_F(VariantTest, EveryType_ConvertsToIntDoubleStringBool)
{
    // Rules behind the numbers: True counts as -1. Fractions round to the nearest integer and ties
    // go to the even neighbour, so 2.5 gives 2, 3.5 gives 4 and the date value 45366.5 gives
    // 45366. Numeric text follows the same path, hence "2,5" gives 2. Text that is a number but
    // too large is an overflow, while text that is no number is a cast failure. Single 0.1 is
    // widened to double first, and with 15 significant digits its rounding error becomes visible.
    const ConversionCase cases[] = {
        {"Empty", Variant(), 0, 0.0, QString(), false},
        {"True", Variant(true), -1, -1.0, QStringLiteral("True"), true},
        {"False", Variant(false), 0, 0.0, QStringLiteral("False"), false},
        {"Integer", Variant(42), 42, 42.0, QStringLiteral("42"), true},
        {"Integer 0", Variant(0), 0, 0.0, QStringLiteral("0"), false},
        {"Smallint", Variant::fromInteger(-7, mv::varSmallint), -7, -7.0, QStringLiteral("-7"), true},
        {"Byte", Variant::fromInteger(255, mv::varByte), 255, 255.0, QStringLiteral("255"), true},
        {"LongWord", Variant(4000000000u), overflows, 4e9, QStringLiteral("4000000000"), true},
        {"Int64", Variant(5000000000LL), overflows, 5e9, QStringLiteral("5000000000"), true},
        {"Int64 min", Variant(INT64_MIN), overflows, -9223372036854775808.0,
         QStringLiteral("-9223372036854775808"), true},
        {"UInt64 max", Variant(UINT64_MAX), overflows, 18446744073709551615.0,
         QStringLiteral("18446744073709551615"), true},
        {"Double 2.5 rounds to even", Variant(2.5), 2, 2.5, QStringLiteral("2,5"), true},
        {"Double 3.5 rounds to even", Variant(3.5), 4, 3.5, QStringLiteral("3,5"), true},
        {"Double -2.5 rounds to even", Variant(-2.5), -2, -2.5, QStringLiteral("-2,5"), true},
        {"Double 2.6", Variant(2.6), 3, 2.6, QStringLiteral("2,6"), true},
        {"Double 0", Variant(0.0), 0, 0.0, QStringLiteral("0"), false},
        {"Double 1E20", Variant(1e20), overflows, 1e20, QStringLiteral("1E20"), true},
        {"Single", Variant::fromSingle(0.5f), 0, 0.5, QStringLiteral("0,5"), true},
        {"Single 0.1", Variant::fromSingle(0.1f), 0, double(0.1f), QStringLiteral("0,100000001490116"), true},
        {"Currency", Variant(money(123456)), 12, 12.3456, QStringLiteral("12,3456"), true},
        {"Currency 2.5", Variant(money(25000)), 2, 2.5, QStringLiteral("2,5"), true},
        {"Currency -3.5", Variant(money(-35000)), -4, -3.5, QStringLiteral("-3,5"), true},
        {"Date", date(2024, 3, 15, 0.5), 45366, 45366.5, QStringLiteral("15.03.2024 12:00:00"), true},
        {"Date only", date(2024, 3, 15), 45366, 45366.0, QStringLiteral("15.03.2024"), true},
        {"String integer", Variant("42"), 42, 42.0, QStringLiteral("42"), true},
        {"String German decimal", Variant("1,5"), 2, 1.5, QStringLiteral("1,5"), true},
        {"String 2,5 rounds to even", Variant("2,5"), 2, 2.5, QStringLiteral("2,5"), true},
        {"String point is no decimal", Variant("1.5"), castFails, castFails, QStringLiteral("1.5"),
         castFails},
        {"String True", Variant("True"), -1, -1.0, QStringLiteral("True"), true},
        {"String false", Variant("false"), 0, 0.0, QStringLiteral("false"), false},
        {"String 0", Variant("0"), 0, 0.0, QStringLiteral("0"), false},
        {"String too large", Variant("3000000000"), overflows, 3e9, QStringLiteral("3000000000"), true},
        {"String no number", Variant("abc"), castFails, castFails, QStringLiteral("abc"), castFails},
        {"String empty", Variant(""), castFails, castFails, QString(), castFails},
        {"ANSI string", Variant::fromString(QStringLiteral("7"), mv::varString), 7, 7.0, QStringLiteral("7"),
         true},
        {"OLE string", Variant::fromString(QStringLiteral("7"), mv::varOleStr), 7, 7.0, QStringLiteral("7"),
         true},
        {"Byte array", Variant(QByteArray("ab")), castFails, castFails, castFails, castFails},
        {"Variant array", mv::VarArrayOf({1}), castFails, castFails, castFails, castFails},
    };
    for (const ConversionCase &c : cases) {
        // Names the row in every failure of its four checks.
        SCOPED_TRACE(c.name);
        // Each conversion is wrapped in its own lambda so that it runs inside expectResult(),
        // where a raise can be caught. A failing toInt() thus doesn't keep the other three from
        // being checked.
        expectResult<int32_t>(
            "toInt", [&] { return c.value.toInt(); }, c.toInt);
        expectResult<double>(
            "toDouble", [&] { return c.value.toDouble(); }, c.toDouble);
        expectResult<QString>(
            "toString", [&] { return c.value.toString(); }, c.toString);
        expectResult<bool>(
            "toBool", [&] { return c.value.toBool(); }, c.toBool);
    }
}

TEST_F(VariantTest, WideIntegersCurrencyAndDates_Convert)
{
    // INT64_MAX needs 63 bits, more than the 53 of a double, so this conversion must stay in
    // integers.
    expectResult<int64_t>(
        "Int64 keeps every digit", [] { return Variant(INT64_MAX).toInt64(); }, INT64_MAX);
    expectResult<int64_t>(
        "UInt64 beyond Int64", [] { return Variant(UINT64_MAX).toInt64(); }, overflows);
    // 2^62 is exact as a double and within range, whereas 2^63 in the next check is one more than
    // INT64_MAX. As INT64_MAX itself rounds up to 2^63 when converted to double, a range test of
    // the form "value > double(INT64_MAX)" would let 2^63 through.
    expectResult<int64_t>(
        "Double 2^62", [] { return Variant(4611686018427387904.0).toInt64(); }, int64_t(1) << 62);
    expectResult<int64_t>(
        "Double 2^63", [] { return Variant(9223372036854775808.0).toInt64(); }, overflows);
    expectResult<int64_t>(
        "Infinity", [] { return Variant(HUGE_VAL).toInt64(); }, overflows);
    // Every ordered comparison with NaN is false, so a check that only looks for values too small
    // or too large would miss it. It is expected to count as overflow, like infinity.
    expectResult<int64_t>(
        "NaN", [] { return Variant(std::nan("")).toInt64(); }, overflows);
    // The magnitude 2^63 doesn't fit int64_t, so parsing the digits as a positive number and
    // negating afterwards would fail for this text.
    expectResult<int64_t>(
        "String Int64", [] { return Variant("-9223372036854775808").toInt64(); }, INT64_MIN);
    expectResult<uint64_t>(
        "UInt64 max", [] { return Variant(UINT64_MAX).toUInt64(); }, UINT64_MAX);
    expectResult<uint64_t>(
        "negative to UInt64", [] { return Variant(-1).toUInt64(); }, overflows);
    // 1E19 lies between 2^63 (about 9.2E18) and 2^64 (about 1.8E19). It therefore can't be
    // converted by way of int64_t.
    expectResult<uint64_t>(
        "Double 1E19", [] { return Variant(1e19).toUInt64(); }, uint64_t(10000000000000000000u));

    // Currency results are ten-thousandths: -12 becomes raw -120000, True is -1 and becomes raw
    // -10000, and the text "12,345" becomes raw 123450.
    expectResult<Currency>(
        "Empty", [] { return Variant().toCurrency(); }, money(0));
    expectResult<Currency>(
        "Integer", [] { return Variant(-12).toCurrency(); }, money(-120000));
    expectResult<Currency>(
        "True", [] { return Variant(true).toCurrency(); }, money(-10000));
    expectResult<Currency>(
        "Double", [] { return Variant(1.25).toCurrency(); }, money(12500));
    expectResult<Currency>(
        "String", [] { return Variant("12,345").toCurrency(); }, money(123450));
    expectResult<Currency>(
        "String no number", [] { return Variant("x").toCurrency(); }, castFails);
    // INT64_MAX is a valid integer, yet multiplied by 10000 it no longer fits the 64-bit raw
    // value, so the scaling has to be checked and not just the input.
    expectResult<Currency>(
        "Int64 too large", [] { return Variant(INT64_MAX).toCurrency(); }, overflows);
    expectResult<Currency>(
        "Double too large", [] { return Variant(1e300).toCurrency(); }, overflows);

    // Date conversion takes numbers unchanged as day numbers and Empty as 0. Text is parsed, with
    // 06:00 being a quarter of a day: 45366 + 0.25.
    const double day = mv::EncodeDate(2024, 3, 15);
    expectResult<double>(
        "Empty", [] { return Variant().toDateTime(); }, 0.0);
    expectResult<double>(
        "String date", [] { return Variant("15.03.2024").toDateTime(); }, day);
    expectResult<double>(
        "String date and time", [] { return Variant("15.03.2024 06:00").toDateTime(); }, day + 0.25);
    expectResult<double>(
        "Double", [] { return Variant(45366.25).toDateTime(); }, 45366.25);
    expectResult<double>(
        "Integer", [] { return Variant(2).toDateTime(); }, 2.0);
    expectResult<double>(
        "String no date", [] { return Variant("abc").toDateTime(); }, castFails);
}

TEST_F(VariantTest, StringNumbers_FollowCurrentSettings)
{
    // Replaces the settings the fixture relies on. The conversions read them when they run, so
    // from here on the point is the decimal separator and dates are month-first.
    mv::formatSettings() = mv::FormatSettings::invariant();
    EXPECT_EQ(Variant("1.5").toDouble(), 1.5);
    EXPECT_EQ(Variant(1.5).toString(), QStringLiteral("1.5"));
    // The same text converts to 1.5 under the German settings; now it must raise instead of being
    // read as 15 or cut off at the comma.
    EXPECT_THROW(Variant("1,5").toDouble(), mv::EVariantTypeCastError);
    EXPECT_EQ(Variant("03/15/2024").toDateTime(), mv::EncodeDate(2024, 3, 15));
}

TEST_F(VariantTest, EmptyAndNull_AreDistinct)
{
    // Empty is the state of a default-constructed Variant, Null a value of its own. Strict
    // equality keeps them apart because their type codes differ.
    const Variant empty, null = Variant::null();
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(null.isEmpty());
    EXPECT_NE(empty, null);
    // isClear() holds for Empty but not for Null, zero or the empty text. Use VarIsEmptyOrNull()
    // where Null should count as absent too.
    EXPECT_TRUE(empty.isClear());
    EXPECT_FALSE(null.isClear());
    EXPECT_FALSE(Variant(0).isClear());
    EXPECT_FALSE(Variant("").isClear());
    EXPECT_TRUE(mv::VarIsEmptyOrNull(empty));
    EXPECT_TRUE(mv::VarIsEmptyOrNull(null));
    EXPECT_FALSE(mv::VarIsEmptyOrNull(Variant("")));
    EXPECT_FALSE(mv::VarIsEmptyOrNull(Variant(0)));

    // VarToStr() turns Null into empty text, while Variant::toString() raises for it. Callers
    // choose between the two by whether Null is acceptable.
    EXPECT_EQ(mv::VarToStr(empty), QString());
    EXPECT_EQ(mv::VarToStr(null), QString());
    // The default replaces Null only. Empty still yields empty text, so the "-" is not used for
    // it.
    EXPECT_EQ(mv::VarToStrDef(null, QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(mv::VarToStrDef(empty, QStringLiteral("-")), QString());
    EXPECT_EQ(mv::VarToStrDef(Variant(3), QStringLiteral("-")), QStringLiteral("3"));
}

TEST_F(VariantTest, Null_RaisesForEveryConversion)
{
    const Variant null = Variant::null();
    // Fixes the exception type once. The lambdas passed in discard the converted value because
    // only the message of the raise matters.
    const auto message = [](auto convert) { return raisedMessage<mv::EVariantTypeCastError>(convert); };
    // The message names the target in the runtime's own type names, so toString() reports
    // UnicodeString and toDateTime() reports Date.
    EXPECT_EQ(message([&] { null.toInt(); }),
              QStringLiteral("Variante des Typs (Null) konnte nicht in Typ (Integer) konvertiert werden"));
    EXPECT_EQ(message([&] { null.toDouble(); }),
              QStringLiteral("Variante des Typs (Null) konnte nicht in Typ (Double) konvertiert werden"));
    EXPECT_EQ(
        message([&] { null.toString(); }),
        QStringLiteral("Variante des Typs (Null) konnte nicht in Typ (UnicodeString) konvertiert werden"));
    EXPECT_EQ(message([&] { null.toBool(); }),
              QStringLiteral("Variante des Typs (Null) konnte nicht in Typ (Boolean) konvertiert werden"));
    EXPECT_EQ(message([&] { null.toDateTime(); }),
              QStringLiteral("Variante des Typs (Null) konnte nicht in Typ (Date) konvertiert werden"));
    EXPECT_THROW(null.toInt64(), mv::EVariantTypeCastError);
    EXPECT_THROW(null.toUInt64(), mv::EVariantTypeCastError);
    EXPECT_THROW(null.toCurrency(), mv::EVariantTypeCastError);
    EXPECT_THROW(null.toByteArray(), mv::EVariantTypeCastError);
    // asType() follows the same rule for Null as the direct conversions; the one target accepted
    // for it in the table of AsType_ConvertsByTheRuntimeRules is varNull itself.
    EXPECT_THROW(null.asType(mv::varInteger), mv::EVariantTypeCastError);
    EXPECT_THROW(null.asType(mv::varUString), mv::EVariantTypeCastError);
}

TEST_F(VariantTest, Errors_NameTheTypesInGerman)
{
    // A hand-written try block is used because the exception object itself is examined, not just
    // its type or message.
    try {
        Variant("abc").toDouble();
        // Reached only if nothing was raised. ADD_FAILURE() records the failure without throwing,
        // so the handler below doesn't swallow it.
        ADD_FAILURE() << "no exception";
    } catch (const mv::EVariantTypeCastError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral(
                      "Variante des Typs (UnicodeString) konnte nicht in Typ (Double) konvertiert werden"));
        EXPECT_TRUE(e.inheritsFrom(QStringLiteral("EVariantError")));
    }
    try {
        // 300 is above the Byte maximum of 255; the message has to name both the source type and
        // the narrower target.
        Variant(300).asType(mv::varByte);
        ADD_FAILURE() << "no exception";
    } catch (const mv::EVariantOverflowError &e) {
        EXPECT_EQ(
            e.message(),
            QStringLiteral("Überlauf bei der Konvertierung einer Variante des Typs (Integer) in Typ (Byte)"));
        // The ancestry runs from the class itself up to the root, and its order is part of the
        // check.
        EXPECT_EQ(e.ancestry(), (QStringList{"EVariantOverflowError", "EVariantError", "Exception"}));
    }
}

TEST_F(VariantTest, AsType_ConvertsByTheRuntimeRules)
{
    // Results are compared with the strict ==, so a row checks the resulting type code along with
    // the value: Integer 255 wouldn't pass for Byte 255. Currency rounds to four decimals,
    // 12.34567 giving raw 123457, and 1E39 exceeds the largest Single, about 3.4E38. Empty acts as
    // 0 or empty text and may become Null, but an Integer may not. An Integer can be cast to
    // Empty, which discards its value.
    const struct {
        const char *name;
        Variant value;
        TVarType type;
        Expect<Variant> result;
    } cases[] = {
        {"Integer to Byte", Variant(255), mv::varByte, Variant::fromInteger(255, mv::varByte)},
        {"Integer to Byte overflows", Variant(300), mv::varByte, overflows},
        {"negative to Word overflows", Variant(-1), mv::varWord, overflows},
        {"Int64 to Integer overflows", Variant(1LL << 40), mv::varInteger, overflows},
        {"UInt64 to Int64 overflows", Variant(UINT64_MAX), mv::varInt64, overflows},
        {"Int64 to UInt64", Variant(5LL), mv::varUInt64, Variant(5ULL)},
        {"String to Smallint", Variant("12"), mv::varSmallint, Variant::fromInteger(12, mv::varSmallint)},
        {"Double to Integer rounds to even", Variant(2.5), mv::varInteger, Variant(2)},
        {"Double to LongWord", Variant(4e9), mv::varLongWord, Variant(4000000000u)},
        {"Boolean to Integer", Variant(true), mv::varInteger, Variant(-1)},
        {"Integer to Boolean", Variant(2), mv::varBoolean, Variant(true)},
        {"Double to String", Variant(1.5), mv::varUString, Variant("1,5")},
        {"Integer to ANSI string", Variant(7), mv::varString,
         Variant::fromString(QStringLiteral("7"), mv::varString)},
        {"String to OLE string", Variant("x"), mv::varOleStr,
         Variant::fromString(QStringLiteral("x"), mv::varOleStr)},
        {"Double to Single", Variant(0.5), mv::varSingle, Variant::fromSingle(0.5f)},
        {"Double to Single overflows", Variant(1e39), mv::varSingle, overflows},
        {"Double to Currency", Variant(12.34567), mv::varCurrency, Variant(money(123457))},
        {"String to Date", Variant("15.03.2024"), mv::varDate, date(2024, 3, 15)},
        {"Date to Double", date(2024, 3, 15), mv::varDouble, Variant(45366.0)},
        {"Empty to Integer", Variant(), mv::varInteger, Variant(0)},
        {"Empty to String", Variant(), mv::varUString, Variant("")},
        {"Empty to Null", Variant(), mv::varNull, Variant::null()},
        {"Null to Null", Variant::null(), mv::varNull, Variant::null()},
        {"Integer to Empty", Variant(3), mv::varEmpty, Variant()},
        {"Integer to Null fails", Variant(3), mv::varNull, castFails},
        {"Integer to array fails", Variant(3), mv::varArray | mv::varVariant, castFails},
        {"byte array to String fails", Variant(QByteArray("a")), mv::varUString, castFails},
        {"byte array stays", Variant(QByteArray("a")), mv::varArray | mv::varByte, Variant(QByteArray("a"))},
        {"String to Integer fails", Variant("abc"), mv::varInteger, castFails},
        {"to Dispatch fails", Variant(1), mv::varDispatch, castFails},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The result type is Variant here, so a mismatch is printed through PrintTo() with type
        // name and text.
        expectResult<Variant>(
            "asType", [&] { return mv::VarAsType(c.value, c.type); }, c.result);
    }
}

TEST_F(VariantTest, StrictEquality_ComparesTypeAndValue)
{
    // Equality by == demands the same type code and the same value. Integer 1 and Double 1.0
    // differ here, although VarCompareValue() calls them equal; the same goes for Double 1.0
    // against the date with day number 1.
    EXPECT_EQ(Variant(1), Variant(1));
    EXPECT_NE(Variant(1), Variant(1.0));
    EXPECT_NE(Variant(1), Variant::fromInteger(1, mv::varByte));
    EXPECT_NE(Variant(1.0), Variant::fromDate(1.0));
    EXPECT_NE(Variant("a"), Variant("A"));
    EXPECT_NE(Variant("a"), Variant::fromString(QStringLiteral("a"), mv::varString));
    // The two arrays are built separately, so they're equal only if the elements are compared one
    // by one, down into the nested array.
    EXPECT_EQ(mv::VarArrayOf({1, "a", mv::VarArrayOf({2.5})}),
              mv::VarArrayOf({1, "a", mv::VarArrayOf({2.5})}));
    EXPECT_NE(mv::VarArrayOf({1, "a"}), mv::VarArrayOf({1, "b"}));
    EXPECT_NE(mv::VarArrayOf({1}), mv::VarArrayOf({1, 1}));
    EXPECT_EQ(Variant(QByteArray("ab")), Variant(QByteArray("ab")));
}

TEST_F(VariantTest, Classification)
{
    // Two rows are easy to get wrong: Currency counts as a float although it is stored as an
    // integer, and a Date counts neither as float nor as ordinal although it is stored as a day
    // number.
    const struct {
        const char *name;
        Variant value;
        bool ordinal, isFloat, str, array;
    } cases[] = {
        {"Boolean", Variant(true), true, false, false, false},
        {"Byte", Variant::fromInteger(1, mv::varByte), true, false, false, false},
        {"UInt64", Variant(1ULL), true, false, false, false},
        {"Single", Variant::fromSingle(1), false, true, false, false},
        {"Currency", Variant(money(1)), false, true, false, false},
        {"Date", Variant::fromDate(1), false, false, false, false},
        {"ANSI string", Variant::fromString(QStringLiteral("1"), mv::varString), false, false, true, false},
        {"OLE string", Variant::fromString(QStringLiteral("1"), mv::varOleStr), false, false, true, false},
        {"byte array", Variant(QByteArray("1")), false, false, false, true},
        {"Null", Variant::null(), false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mv::VarIsOrdinal(c.value), c.ordinal);
        EXPECT_EQ(mv::VarIsFloat(c.value), c.isFloat);
        // Numeric means ordinal or float, so the expectation is derived from those columns and
        // needs none of its own. For a Date it comes out false.
        EXPECT_EQ(mv::VarIsNumeric(c.value), c.ordinal || c.isFloat);
        EXPECT_EQ(mv::VarIsStr(c.value), c.str);
        EXPECT_EQ(mv::VarIsArray(c.value), c.array);
    }
}

TEST_F(VariantTest, VariantArrays_IndexAndCopyOnWrite)
{
    Variant list = mv::VarArrayOf({1, "a", Variant::null()});
    EXPECT_TRUE(list.isArray());
    EXPECT_FALSE(list.isByteArray());
    // Indexes start at 0 and the high bound is inclusive, so three elements give the bounds 0 and
    // 2, and a loop must run up to and including arrayHighBound().
    EXPECT_EQ(list.arrayLowBound(), 0);
    EXPECT_EQ(list.arrayHighBound(), 2);
    EXPECT_EQ(list.arrayCount(), 3);
    EXPECT_EQ(list.at(1), Variant("a"));
    EXPECT_TRUE(list.at(2).isNull());
    EXPECT_THROW(list.at(3), mv::EVariantBadIndexError);
    // std::as_const selects the const overload of at(); the line above uses the one that returns a
    // writable reference. Both must check the index, against each end of the range.
    EXPECT_THROW(std::as_const(list).at(-1), mv::EVariantBadIndexError);

    // A copy must not see later changes of its source, nor the source those of the copy.
    const Variant copy = list;
    // Writes through the reference returned by the non-const at(). That call has to separate the
    // elements from those of the copy before handing out the reference, since it can't tell later
    // whether something was written.
    list.at(0) = Variant(99);
    EXPECT_EQ(copy.at(0), Variant(1));
    EXPECT_EQ(list.at(0), Variant(99));
    EXPECT_EQ(list.items().size(), 3u);

    // With no elements the high bound is -1, one below the low bound, so a loop from low to high
    // runs zero times.
    const Variant empty = mv::VarArrayOf({});
    EXPECT_EQ(empty.arrayCount(), 0);
    EXPECT_EQ(empty.arrayHighBound(), -1);
}

TEST_F(VariantTest, ByteArrays_AndNonArrays)
{
    // The length is passed explicitly because the data begins with a zero byte; without it
    // QByteArray would stop there and be empty.
    const Variant bytes(QByteArray("\x00\xff\x10", 3));
    EXPECT_TRUE(bytes.isByteArray());
    EXPECT_EQ(bytes.arrayCount(), 3);
    EXPECT_EQ(bytes.arrayHighBound(), 2);
    EXPECT_EQ(bytes.toByteArray(), QByteArray("\x00\xff\x10", 3));
    // A byte array reports its count and bounds like other arrays but has no Variant elements, so
    // at() and items() raise. Its content is reached through toByteArray().
    EXPECT_THROW(bytes.at(0), mv::EVariantInvalidArgError);
    EXPECT_THROW(bytes.items(), mv::EVariantInvalidArgError);

    // Text is not turned into bytes implicitly, and neither Empty nor an array of Variants counts
    // as a byte array: asking for bytes is a failed cast.
    EXPECT_THROW(Variant("ab").toByteArray(), mv::EVariantTypeCastError);
    EXPECT_THROW(Variant().toByteArray(), mv::EVariantTypeCastError);
    EXPECT_THROW(mv::VarArrayOf({1}).toByteArray(), mv::EVariantTypeCastError);
    // Array functions on a value that isn't an array raise an argument error. They don't report a
    // count of 0, which would look like an empty array.
    EXPECT_THROW(Variant(5).arrayLowBound(), mv::EVariantInvalidArgError);
    EXPECT_THROW(Variant(5).arrayCount(), mv::EVariantInvalidArgError);
    EXPECT_THROW(Variant().at(0), mv::EVariantInvalidArgError);
}

// A small custom type: a labelled number. Its text is "<label>", it casts to numbers, it is clear
// when it has no label.
class LabelData : public mv::CustomVariantData {
public:
    // In each initializer the name outside the parentheses is the member and the one inside is the
    // parameter, so the move takes from the parameter.
    LabelData(QString label, int number) : label(std::move(label)), number(number) {}
    // Registers the type on the first call and returns the same code afterwards, as the static
    // local is initialised once. A second registration would not give existing values their new
    // code.
    static TVarType code()
    {
        static const TVarType c = mv::registerCustomVariantType(QStringLiteral("Label"));
        return c;
    }
    TVarType varType() const override { return code(); }
    QString toString() const override { return QLatin1Char('<') + label + QLatin1Char('>'); }
    Variant castTo(TVarType type) const override
    {
        if (type == mv::varInteger || type == mv::varDouble)
            return Variant(number);
        // Other targets are left to the base class. For varBoolean the tests expect it to raise
        // the usual cast error naming "Label" as the source type.
        return CustomVariantData::castTo(type);
    }
    bool equals(const CustomVariantData &other) const override
    {
        // The cast gives a null pointer when the other data is of a different class, which makes
        // the two unequal without touching members that don't exist there.
        const auto *o = dynamic_cast<const LabelData *>(&other);
        return o && o->label == label && o->number == number;
    }
    // Only the label decides; a value with a number but no label is still clear.
    bool isClear() const override { return label.isEmpty(); }
    // Makes an independent copy of both members. customForWrite() needs it when the data is
    // shared; PlainData doesn't override it and shows what happens then.
    std::shared_ptr<CustomVariantData> clone() const override { return std::make_shared<LabelData>(*this); }

    QString label;
    int number;
};

// A custom type that keeps every default.
class PlainData : public mv::CustomVariantData {
public:
    static TVarType code()
    {
        // A separate registration from that of LabelData. This one has to come second in the
        // process, because CustomTypes_RegisterAndConvert expects its code to be exactly one
        // higher.
        static const TVarType c = mv::registerCustomVariantType(QStringLiteral("Plain"));
        return c;
    }
    TVarType varType() const override { return code(); }
    QString toString() const override { return QStringLiteral("plain"); }
};

// Every call allocates new data, so two labels with the same content are equal through equals()
// and not because they share an object.
Variant label(const QString &text, int number)
{
    return Variant(std::make_shared<LabelData>(text, number));
}

TEST_F(VariantTest, CustomTypes_RegisterAndConvert)
{
    // The initialisers run from left to right, so Label is registered before Plain. A test that
    // used PlainData first, or registered another type between the two, would break the check for
    // labelCode + 1.
    const TVarType labelCode = LabelData::code(), plainCode = PlainData::code();
    // Custom codes have to stay within varTypeMask, as the bits beyond it carry flags such as
    // varArray. That is why a custom code can be combined with varArray and still be named, as
    // "Array Plain".
    EXPECT_GE(labelCode, mv::varFirstCustom);
    EXPECT_LE(labelCode, mv::varTypeMask);
    EXPECT_EQ(plainCode, labelCode + 1);
    EXPECT_EQ(mv::VarTypeAsText(labelCode), QStringLiteral("Label"));
    EXPECT_EQ(mv::VarTypeAsText(plainCode | mv::varArray), QStringLiteral("Array Plain"));

    const Variant v = label(QStringLiteral("x"), 7);
    EXPECT_EQ(v.varType(), labelCode);
    EXPECT_TRUE(v.isCustom());
    EXPECT_FALSE(v.isNumeric());
    EXPECT_EQ(v.toString(), QStringLiteral("<x>"));
    EXPECT_EQ(mv::VarToStr(v), QStringLiteral("<x>"));
    EXPECT_EQ(v.asType(mv::varUString), Variant("<x>"));
    EXPECT_EQ(v.toInt(), 7);
    EXPECT_EQ(v.toDouble(), 7.0);
    EXPECT_EQ(v.asType(mv::varInteger), Variant(7));
    // Casting to its own code returns an equal value. Casting to another custom type, or from an
    // Integer to a custom type, raises.
    EXPECT_EQ(v.asType(labelCode), v);
    EXPECT_EQ(raisedMessage<mv::EVariantTypeCastError>([&] { v.toBool(); }),
              QStringLiteral("Variante des Typs (Label) konnte nicht in Typ (Boolean) konvertiert werden"));
    EXPECT_THROW(v.asType(plainCode), mv::EVariantTypeCastError);
    EXPECT_THROW(Variant(5).asType(labelCode), mv::EVariantTypeCastError);
    // PlainData leaves castTo() at its default, which offers no number, so toInt() raises.
    EXPECT_THROW(Variant(std::make_shared<PlainData>()).toInt(), mv::EVariantTypeCastError);

    // A custom type decides for itself whether it is clear: a label without text is, while
    // PlainData keeps the default, which is not clear.
    EXPECT_TRUE(label(QString(), 0).isClear());
    EXPECT_FALSE(v.isClear());
    EXPECT_FALSE(Variant(std::make_shared<PlainData>()).isClear());
    // A null pointer makes an Empty variant instead of a custom value without data, so code that
    // sees a custom value can rely on having data behind it.
    EXPECT_TRUE(Variant(std::shared_ptr<mv::CustomVariantData>()).isEmpty());
}

TEST_F(VariantTest, CustomTypes_CompareAndCopyOnWrite)
{
    const Variant a = label(QStringLiteral("x"), 7);
    EXPECT_EQ(a, label(QStringLiteral("x"), 7)); // separate data, equal by equals()
    EXPECT_TRUE(mv::VarSameValue(a, label(QStringLiteral("x"), 7)));
    // Custom data knows only equal and not equal, so labels "x" and "y" have no order and give
    // vrNotEqual instead of less or greater.
    EXPECT_EQ(mv::VarCompareValue(a, label(QStringLiteral("y"), 7)), R::vrNotEqual);
    // Null may be compared with anything here and is simply unequal. A number raises, on either
    // side, even though this label could be cast to the very same 7.
    EXPECT_EQ(mv::VarCompareValue(a, Variant::null()), R::vrNotEqual);
    EXPECT_THROW(mv::VarCompareValue(a, Variant(7)), mv::EVariantTypeCastError);
    EXPECT_THROW(mv::VarCompareValue(Variant(7), a), mv::EVariantTypeCastError);

    // The default equality is identity: copies share the data, separate values differ.
    const Variant plain(std::make_shared<PlainData>());
    const Variant plainCopy = plain;
    EXPECT_EQ(plain, plainCopy);
    EXPECT_NE(plain, Variant(std::make_shared<PlainData>()));

    Variant copy = a;
    // The data is shared with a at this point, so customForWrite() clones it first and returns the
    // clone. Without that step the new label would appear in a as well. The static_cast is valid
    // because copy holds a LabelData.
    auto *data = static_cast<LabelData *>(copy.customForWrite());
    data->label = QStringLiteral("changed");
    EXPECT_EQ(a.toString(), QStringLiteral("<x>"));
    EXPECT_EQ(copy.toString(), QStringLiteral("<changed>"));
    EXPECT_EQ(copy.customForWrite(), data); // no longer shared: no further copy

    Variant sharedPlain = plain;
    // Three variants share this data and PlainData has no clone(), so there is no way to write
    // without changing the others, and the call raises.
    EXPECT_THROW(sharedPlain.customForWrite(), mv::EVariantInvalidOpError);
    // With a single owner no clone is needed, so write access works even for a type that can't be
    // cloned.
    EXPECT_EQ(Variant(std::make_shared<PlainData>()).customForWrite() != nullptr, true);
    // For a value that isn't custom, both accessors return a null pointer and don't raise; callers
    // have to test the result.
    EXPECT_EQ(Variant(5).customForWrite(), nullptr);
    EXPECT_EQ(Variant(5).custom(), nullptr);
}

TEST_F(VariantTest, CustomData_MustUseACustomCode)
{
    // Reports a built-in code for custom data. The override is private, but a virtual call through
    // the base class reaches it all the same.
    class Impostor : public PlainData {
        TVarType varType() const override { return mv::varInteger; }
    };
    // The constructor has to refuse this, since everything that goes by the type code would
    // otherwise take the value for an Integer.
    EXPECT_THROW(Variant(std::make_shared<Impostor>()), mv::EVariantInvalidArgError);
}

TEST_F(VariantTest, CompareValue_FollowsTheRuntimeRules)
{
    const double nan = std::nan("");
    // Values of different types are brought to a common one, two texts are compared as texts:
    // Integer 1 equals "1", yet "10" is less than "9". Exactness matters in several rows.
    // INT64_MAX and INT64_MAX - 1 become the same double, UINT64_MAX and -1 have the same bits,
    // and Currency 1.0001 would equal 1 if rounded to an Integer. NaN has no order and gives
    // vrNotEqual. Empty and Null equal only themselves, not zero, empty text or each other.
    const struct {
        const char *name;
        Variant a, b;
        R result;
    } cases[] = {
        {"Integer and Double", Variant(1), Variant(1.0), R::vrEqual},
        {"Integer and String", Variant(1), Variant("1"), R::vrEqual},
        {"String and Integer", Variant("1"), Variant(1), R::vrEqual},
        {"Integer and German decimal", Variant(2), Variant("1,5"), R::vrGreaterThan},
        {"Byte and Int64", Variant::fromInteger(200, mv::varByte), Variant(300LL), R::vrLessThan},
        {"Int64 exact", Variant(INT64_MAX), Variant(INT64_MAX - 1), R::vrGreaterThan},
        {"UInt64 and negative", Variant(UINT64_MAX), Variant(-1), R::vrGreaterThan},
        {"Currency and Double", Variant(money(15000)), Variant(1.5), R::vrEqual},
        {"Currency and Integer", Variant(money(20000)), Variant(2), R::vrEqual},
        {"Currency exact", Variant(money(10001)), Variant(1), R::vrGreaterThan},
        {"Currency and String", Variant(money(10001)), Variant("1,0001"), R::vrEqual},
        {"Strings ordinal", Variant("abc"), Variant("abd"), R::vrLessThan},
        {"Strings case-sensitive", Variant("a"), Variant("A"), R::vrGreaterThan},
        {"Strings ordinal not alphabetic", Variant("B"), Variant("a"), R::vrLessThan},
        {"Number texts as texts", Variant("10"), Variant("9"), R::vrLessThan},
        {"ANSI and Unicode string", Variant::fromString(QStringLiteral("x"), mv::varString), Variant("x"),
         R::vrEqual},
        {"True and -1", Variant(true), Variant(-1), R::vrEqual},
        {"False and True", Variant(false), Variant(true), R::vrLessThan},
        {"True and text", Variant(true), Variant("true"), R::vrEqual},
        {"Date and Double", date(2024, 3, 15), Variant(45366.0), R::vrEqual},
        {"Date and date text", date(2024, 3, 15), Variant("15.03.2024"), R::vrEqual},
        {"Date order", date(2024, 3, 15), date(2024, 3, 16), R::vrLessThan},
        {"NaN", Variant(nan), Variant(1.0), R::vrNotEqual},
        {"Empty and Empty", Variant(), Variant(), R::vrEqual},
        {"Null and Null", Variant::null(), Variant::null(), R::vrEqual},
        {"Empty and Null", Variant(), Variant::null(), R::vrNotEqual},
        {"Null and zero", Variant::null(), Variant(0), R::vrNotEqual},
        {"zero and Empty", Variant(0), Variant(), R::vrNotEqual},
        {"Empty and empty text", Variant(), Variant(""), R::vrNotEqual},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mv::VarCompareValue(c.a, c.b), c.result);
        // VarSameValue() must be true exactly when the comparison gives vrEqual, so vrNotEqual,
        // less and greater all count as different.
        EXPECT_EQ(mv::VarSameValue(c.a, c.b), c.result == R::vrEqual);
    }
}

TEST_F(VariantTest, CompareValue_RaisesForUncomparableValues)
{
    // Next to a number, text is converted to a number, and if that fails the error reaches the
    // caller. It is not reported as vrNotEqual, so comparing with unchecked text needs a handler.
    EXPECT_THROW(mv::VarCompareValue(Variant(1), Variant("abc")), mv::EVariantTypeCastError);
    EXPECT_THROW(mv::VarSameValue(Variant("abc"), Variant(1.5)), mv::EVariantTypeCastError);
    EXPECT_THROW(mv::VarCompareValue(date(2024, 1, 1), Variant("gestern")), mv::EVariantTypeCastError);
    // Arrays can't be compared by value at all, not even two with the same content. The ==
    // operator does handle them.
    EXPECT_THROW(mv::VarCompareValue(mv::VarArrayOf({1}), mv::VarArrayOf({1})), mv::EVariantInvalidOpError);
    EXPECT_THROW(mv::VarCompareValue(Variant(QByteArray("a")), Variant("a")), mv::EVariantInvalidOpError);
}

TEST_F(VariantTest, TypeNames)
{
    // varArray and varByRef are flags that add a prefix to the name of the remaining code, so
    // varArray | varByte reads "Array Byte". A code without a name is shown as a dollar sign and
    // four hexadecimal digits, as in the last row, which holds as long as no custom type is
    // registered under that code.
    const struct {
        TVarType type;
        const char *text;
    } cases[] = {
        {mv::varEmpty, "Empty"},
        {mv::varNull, "Null"},
        {mv::varSmallint, "Smallint"},
        {mv::varInteger, "Integer"},
        {mv::varSingle, "Single"},
        {mv::varCurrency, "Currency"},
        {mv::varDate, "Date"},
        {mv::varOleStr, "OleStr"},
        {mv::varBoolean, "Boolean"},
        {mv::varShortInt, "ShortInt"},
        {mv::varLongWord, "LongWord"},
        {mv::varUInt64, "UInt64"},
        {mv::varString, "String"},
        {mv::varUString, "UnicodeString"},
        {mv::varAny, "Any"},
        {0x000E, "Decimal"},
        {mv::varArray | mv::varByte, "Array Byte"},
        {mv::varArray | mv::varVariant, "Array Variant"},
        {mv::varByRef | mv::varInteger, "ByRef Integer"},
        {mv::varTypeMask, "$0FFF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mv::VarTypeAsText(c.type), QString::fromUtf8(c.text));
}

} // namespace
