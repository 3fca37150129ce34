/*
 * Checks the routines that convert, fill and compare TNCEValue records, whose Kind tells which
 * member holds the live value. Tables of cases send hand-built values, variants or texts through a
 * routine and compare the outcome with an expected value. Reading values out comes first, then
 * setting them, comparing them and resetting the default-value hooks. The shared fixture fixes the
 * German settings and the clock, because decimal commas, the words Ja and Nein and incomplete
 * dates depend on them. A text left over from an earlier kind may stay in a record, so the
 * routines have to go by Kind and not by strValue.
 */
#include "base/mvhNCEUtils.h"
#include "base/mvuFormatUtils.h"
#include "base/testing/NCEValues.h"
#include "platform/rtl/Clock.h"
#include "platform/testing/TestSupport.h"

#include <QObject>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace {

using namespace mv;
using mv::testing::boolValue;
using mv::testing::dateValue;
using mv::testing::doubleValue;
using mv::testing::intValue;
using mv::testing::nullValue;
using mv::testing::raisedMessage;
using mv::testing::textValue;

// German settings; "today" is 15.4.2026 (the date parser reads texts for NCEVToDateTime).
class NCEUtilsTest : public mv::testing::GermanSettingsTest {
protected:
    // Held for the whole life of the fixture object, which GoogleTest builds anew for each test.
    // Incomplete dates take their missing parts from it: the text "12" becomes 12 April 2026, so
    // without a fixed clock the expected dates would change with the day of the run.
    ScopedClock m_clock{QDateTime(QDate(2026, 4, 15), QTime(10, 30))};
};

// A stand-in for the data layer's custom Variant types (BCD numbers, SQL time stamps).
class CustomNumber : public CustomVariantData {
public:
    CustomNumber(TVarType type, double value) : m_type(type), m_value(value) {}
    TVarType varType() const override { return m_type; }
    // No case expects this text, so a conversion that fell back on it would show up as "custom"
    // where an empty text is required.
    QString toString() const override { return QStringLiteral("custom"); }
    // A cast to varDate gives the number as a date serial, and a cast to another type gives it as
    // a double. That way one class can play both the BCD number and the SQL time stamp.
    Variant castTo(TVarType type) const override
    {
        return type == varDate ? Variant::fromDate(m_value) : Variant(m_value);
    }

private:
    TVarType m_type;
    double m_value;
};

// Registers a type name on its first use and remembers the code in a static map, so later calls
// with the same name in this process reuse that code instead of registering the name again.
Variant customVariant(const QString &typeName, double value)
{
    static std::map<QString, TVarType> codes;
    if (!codes.count(typeName))
        codes[typeName] = registerCustomVariantType(typeName);
    return Variant(std::make_shared<CustomNumber>(codes[typeName], value));
}

// ---- Conversions -----------------------------------------------------------------------------------------

TEST_F(NCEUtilsTest, Conversions_MatrixOfKindsAndTargets)
{
    // The serial number is 43164 plus 14/24, about 43164.58. The expected integer 43164 therefore
    // proves truncation, as rounding would give 43165, and the expected text shows that the time
    // of day is dropped.
    const TDateTime date = EncodeDateTime(2018, 3, 5, 14, 0, 0, 0);
    // One source value with the result that each of the five conversions must give for it. For the
    // number kinds, dateTime is the same number read as a date serial.
    struct Case {
        const char *name;
        TNCEValue value;
        QString text;
        int64_t integer;
        double number;
        TDateTime dateTime;
        bool boolean;
    };
    // Some rows differ from what one would expect. True is -1 as a number but 0 as a date. The
    // text "12" is a number and a day of the current month, yet no boolean word, so it is false. "
    // -12,5 " gives -12.5 as a double but 0 as an integer, because it is no whole number. For
    // "-12,5" as a date, 15 April less 12 days is 3 April, and the 5 then replaces the day: 5
    // April 2026.
    const Case cases[] = {
        {"int 42", intValue(42), "42", 42, 42, 42, true},
        {"int 0", intValue(0), "0", 0, 0, 0, false},
        {"int64 max", intValue(INT64_MAX), "9223372036854775807", INT64_MAX, 9223372036854775807.0,
         9223372036854775807.0, true},
        {"double 2.9", doubleValue(2.9), "2,9", 2, 2.9, 2.9, true},
        {"double -2.9", doubleValue(-2.9), "-2,9", -2, -2.9, -2.9, true},
        {"double 0", doubleValue(0), "0", 0, 0, 0, false},
        {"text 12", textValue("12"), "12", 12, 12, EncodeDate(2026, 4, 12), false},
        {"text wahr", textValue("wahr"), "wahr", 0, 0, 0, true},
        {"text date", textValue("5.3.2018"), "5.3.2018", 0, 0, EncodeDate(2018, 3, 5), false},
        // To the date parser "-12,5" is 12 days back from today, and then 5 is the day.
        {"text -12,5", textValue(" -12,5 "), " -12,5 ", 0, -12.5, EncodeDate(2026, 4, 5), false},
        {"text kw99", textValue("kw99"), "kw99", 0, 0, 0, false},
        {"text empty", textValue(""), "", 0, 0, 0, false},
        {"true", boolValue(true), "Ja", -1, -1, 0, true},
        {"false", boolValue(false), "Nein", 0, 0, 0, false},
        {"date", dateValue(date), "05.03.2018", 43164, date, date, true},
        {"date 0", dateValue(0), "30.12.1899", 0, 0, 0, false},
        {"null", nullValue(), "", 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        // Adds the row's name to a failure of any of the five checks below, which would otherwise
        // show only the differing values.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NCEVToString(c.value), c.text);
        EXPECT_EQ(NCEVToInteger(c.value), c.integer);
        EXPECT_DOUBLE_EQ(NCEVToDouble(c.value), c.number);
        EXPECT_DOUBLE_EQ(NCEVToDateTime(c.value), c.dateTime);
        EXPECT_EQ(NCEVToBoolean(c.value), c.boolean);
    }
}

TEST_F(NCEUtilsTest, Conversions_ToVariantKeepsTheKind)
{
    // 7 would fit a 32-bit variant, so the type is checked as well as the number: integers must
    // come out as varInt64 whatever their size.
    const Variant i = NCEVToVariant(intValue(7));
    EXPECT_EQ(i.varType(), varInt64);
    EXPECT_EQ(i.toInt64(), 7);
    EXPECT_EQ(NCEVToVariant(doubleValue(2.5)), Variant(2.5));
    EXPECT_EQ(NCEVToVariant(textValue("abc")), Variant("abc"));
    EXPECT_EQ(NCEVToVariant(boolValue(true)), Variant(true));
    // The type check matters here because a plain double variant could hold the same 43164.5 and
    // still have lost the information that it is a date.
    const Variant d = NCEVToVariant(dateValue(43164.5));
    EXPECT_EQ(d.varType(), varDate);
    EXPECT_EQ(d.toDateTime(), 43164.5);
    EXPECT_TRUE(NCEVToVariant(nullValue()).isNull());
}

TEST_F(NCEUtilsTest, Conversions_DoublesBeyondInt64Raise)
{
    // 1e19 lies above the int64 maximum of about 9.22e18. NaN needs its own case, since every
    // ordered comparison with it is false and a plain check against both bounds would let it pass.
    EXPECT_THROW(NCEVToInteger(doubleValue(1e19)), ERangeError);
    EXPECT_THROW(NCEVToInteger(doubleValue(std::numeric_limits<double>::quiet_NaN())), ERangeError);
    // Minus 2 to the power of 63 can be held exactly by a double and is the lowest int64, so the
    // range check must include this bound.
    EXPECT_EQ(NCEVToInteger(doubleValue(-9223372036854775808.0)), INT64_MIN);
}

TEST_F(NCEUtilsTest, BooleanWords_WholeWordsOfTheTaggedValuesList)
{
    // Upper and lower case are treated alike, as "y" and "Y" show, but the whole text has to
    // match: " ja" is not trimmed, "JAA" does not match by its beginning, and words joined by bars
    // are not a word.
    for (const char *yes : {"J", "ja", "Y", "yes", "On", "1", "TRUE", "wahr", "y"})
        EXPECT_TRUE(NCEVToBoolean(textValue(QString::fromUtf8(yes)))) << yes;
    // "X", "-1" and "EIN" are words of the value formats' list, not of this one.
    for (const char *no : {"x", "JAA", "", "0", "nein", " ja", "-1", "EIN", "J|JA|X"})
        EXPECT_FALSE(NCEVToBoolean(textValue(QString::fromUtf8(no)))) << no;
    // Compares the contents of the two lists, so the test fails if somebody merges them into one.
    EXPECT_NE(QStringView(NCEValueBooleanWords), QStringView(FormatBooleanWords));
}

// Outer blanks are dropped and one leading minus is accepted. A second sign, a plus, an inner
// blank or a letter gives 0 without an error, whereas the rows with a point or with two commas
// raise EConvertError. Callers thus have to expect both outcomes for unreadable text.
TEST_F(NCEUtilsTest, SignedTextToFloat_UnderGermanSettings)
{
    struct Case {
        const char *text;
        std::optional<double> value; // none: raises
    };
    const Case cases[] = {
        {" -12,5 ", -12.5}, {"12,5", 12.5}, {"0", 0.0},    {"", 0.0},    {"-", 0.0},
        {"--5", 0.0},       {"- 5", 0.0},   {"12a", 0.0},  {"1e3", 0.0}, {"+5", 0.0},
        {"1.234,5", {}},    {"1.234", {}},  {"1,2,3", {}}, {"-1.5", {}},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        if (c.value) {
            EXPECT_DOUBLE_EQ(SignedTextToFloat(text), *c.value) << c.text;
        } else {
            EXPECT_THROW(SignedTextToFloat(text), EConvertError) << c.text;
        }
        // NCEVToDouble must give 0 where SignedTextToFloat raises, hence value_or(0): "1.234,5"
        // raises above but reads as 0 here. In the other rows both routines agree.
        EXPECT_DOUBLE_EQ(NCEVToDouble(textValue(text)), c.value.value_or(0)) << c.text;
    }
    // DigitTextToFloat knows no sign, so "-7" gives 0 and not -7. The minus is accepted only by
    // SignedTextToFloat.
    EXPECT_DOUBLE_EQ(DigitTextToFloat(QStringLiteral("7,25")), 7.25);
    EXPECT_DOUBLE_EQ(DigitTextToFloat(QStringLiteral("-7")), 0);
}

TEST_F(NCEUtilsTest, Convert_ToEachKindAndDataTypes)
{
    // One text that gives a different answer for nearly every target: 0 as an integer because it
    // is not whole, -2.5 as a double, false because it is no boolean word, and 5 April 2026 as a
    // date, since the 5 after the comma sets the day.
    const TNCEValue text = textValue("-2,5");
    struct Case {
        TNCEValueType kind;
        TNCEValue expected;
    };
    const Case cases[] = {
        {vtInt, intValue(0)},
        {vtDouble, doubleValue(-2.5)},
        {vtString, textValue("-2,5")},
        {vtBool, boolValue(false)},
        {vtDateTime, dateValue(EncodeDate(2026, 4, 5))},
        {vtNull, nullValue()},
    };
    for (const Case &c : cases) {
        const TNCEValue converted = NCEVConvert(text, c.kind);
        EXPECT_EQ(converted.Kind, c.kind);
        EXPECT_TRUE(NCEVSame(converted, c.expected)) << int(c.kind);
    }
    // Converting null to a string yields a real empty text of kind vtString, so the information
    // that the value was null is lost.
    EXPECT_TRUE(NCEVSame(NCEVConvert(nullValue(), vtString), textValue("")));
    EXPECT_TRUE(NCEVSame(NCEVConvert(doubleValue(2.9), vtInt), intValue(2)));

    EXPECT_EQ(NCEDataTypeToNCEValueType(dtString), vtString);
    EXPECT_EQ(NCEDataTypeToNCEValueType(dtDateTime), vtDateTime);
    EXPECT_EQ(NCEDataTypeToNCEValueType(dtInteger), vtInt);
    EXPECT_EQ(NCEDataTypeToNCEValueType(dtDouble), vtDouble);
}

TEST_F(NCEUtilsTest, UnknownKinds_RaiseWithTheRoutinesName)
{
    TNCEValue corrupt = intValue(1);
    // 9 stands for a Kind the routines have no branch for. Each must raise instead of returning a
    // default, and its message must start with its own name so that the failing conversion can be
    // found.
    corrupt.Kind = static_cast<TNCEValueType>(9);
    EXPECT_EQ(raisedMessage([&] { NCEVToString(corrupt); }),
              QStringLiteral("NCEVToString: Unbekannter TNCEValue!"));
    EXPECT_EQ(raisedMessage([&] { NCEVToInteger(corrupt); }),
              QStringLiteral("NCEVToInteger: Unbekannter TNCEValue!"));
    EXPECT_EQ(raisedMessage([&] { NCEVToDouble(corrupt); }),
              QStringLiteral("NCEVToDouble: Unbekannter TNCEValue!"));
    EXPECT_EQ(raisedMessage([&] { NCEVToDateTime(corrupt); }),
              QStringLiteral("NCEVToDateTime: Unbekannter TNCEValue!"));
    EXPECT_EQ(raisedMessage([&] { NCEVToBoolean(corrupt); }),
              QStringLiteral("NCEVToBoolean: Unbekannter TNCEValue!"));
    EXPECT_EQ(raisedMessage([&] { NCEVToVariant(corrupt); }),
              QStringLiteral("NCEVToVariant: Unbekannter TNCEValue!"));
    // Here the value is valid and the requested kind is not, so the message complains about
    // TNCEValueType instead of TNCEValue.
    EXPECT_EQ(raisedMessage([&] { NCEVConvert(intValue(1), static_cast<TNCEValueType>(9)); }),
              QStringLiteral("NCEVConvert: Unbekannter TNCEValueType!"));
    EXPECT_EQ(raisedMessage([&] { NCEDataTypeToNCEValueType(static_cast<TNCEDataType>(9)); }),
              QStringLiteral("NCEDataTypeToNCEValueType: Unbekannter TNCEDataType!"));
}

// ---- Setters ---------------------------------------------------------------------------------------------

TEST_F(NCEUtilsTest, FromVariant_ByVariantType)
{
    const TDateTime date = EncodeDate(2018, 3, 5);
    struct Case {
        const char *name;
        Variant value;
        TNCEValue expected;
    };
    // Currency holds four implied decimals, so the raw 12345 is 1.2345. The three custom rows use
    // the same class and differ in their registered type name and number: "FMTBcd" must become a
    // double, "SQLTimeStamp" a date, and an unknown name an empty text. Empty and Null both become
    // vtNull, while types that are not taken over become vtString, so the two outcomes stay
    // distinguishable.
    const Case cases[] = {
        {"Empty", Variant(), nullValue()},
        {"Null", Variant::null(), nullValue()},
        {"Smallint", Variant::fromInteger(-5, varSmallint), intValue(-5)},
        {"Integer", Variant(123456), intValue(123456)},
        {"Int64", Variant(INT64_MIN), intValue(INT64_MIN)},
        {"Single", Variant::fromSingle(1.5f), doubleValue(1.5)},
        {"Double", Variant(-0.25), doubleValue(-0.25)},
        {"Currency", Variant(Currency::fromRaw(12345)), doubleValue(1.2345)},
        {"Date", Variant::fromDate(date), dateValue(date)},
        {"OLE string", Variant::fromString("a", varOleStr), textValue("a")},
        {"ANSI string", Variant::fromString("b", varString), textValue("b")},
        {"Unicode string", Variant("c"), textValue("c")},
        {"Boolean", Variant(true), boolValue(true)},
        // The byte and word types and UInt64 are not taken over: they give an empty text.
        {"Byte", Variant::fromInteger(200, varByte), textValue("")},
        {"ShortInt", Variant::fromInteger(-100, varShortInt), textValue("")},
        {"Word", Variant::fromInteger(65535, varWord), textValue("")},
        {"LongWord", Variant(4294967295u), textValue("")},
        {"UInt64", Variant(42ULL), textValue("")},
        {"BCD", customVariant("FMTBcd", 12.75), doubleValue(12.75)},
        {"SQL time stamp", customVariant("SQLTimeStamp", date + 0.5), dateValue(date + 0.5)},
        {"other custom", customVariant("SomethingElse", 1), textValue("")},
        {"array", Variant(std::vector<Variant>{Variant(1)}), textValue("")},
        {"byte array", Variant(QByteArray("ab")), textValue("")},
    };
    for (const Case &c : cases) {
        const TNCEValue v = NCEVFromVariant(c.value);
        EXPECT_EQ(v.Kind, c.expected.Kind) << c.name;
        EXPECT_TRUE(NCEVSame(v, c.expected)) << c.name;
        EXPECT_TRUE(v.strValue == c.expected.strValue) << c.name; // no stale or invented text
    }
}

TEST_F(NCEUtilsTest, FromText_ByKind)
{
    struct Case {
        const char *text;
        TNCEValueType kind;
        TNCEValue expected;
    };
    // Text that does not fit the kind gives 0 or false instead of an error. "2,5" is not cut to 2
    // for vtInt, and "2.5" is no double under German settings. For vtBool only the capital "J"
    // counts as true here, which is much stricter than NCEVToBoolean with its word list. For
    // vtNull the text is ignored.
    const Case cases[] = {
        {"42", vtInt, intValue(42)},
        {"4x", vtInt, intValue(0)},
        {"2,5", vtInt, intValue(0)},
        {"2,5", vtDouble, doubleValue(2.5)},
        {"2.5", vtDouble, doubleValue(0)},
        {"43164,5", vtDateTime, dateValue(43164.5)},
        {"05.03.2018", vtDateTime, dateValue(0)}, // a date is given as its serial number
        {"abc", vtString, textValue("abc")},
        {"J", vtBool, boolValue(true)},
        {"j", vtBool, boolValue(false)},
        {"Ja", vtBool, boolValue(false)},
        {"x", vtNull, nullValue()},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(NCEVSame(NCEVFromText(QString::fromUtf8(c.text), c.kind), c.expected))
            << c.text << " " << int(c.kind);
    // A null variant acts like an empty text: the requested kind is kept, with "" for vtString and
    // 0 for vtInt further down, and the result is not a null value.
    EXPECT_TRUE(NCEVSame(NCEVFromVariantText(Variant::null(), vtString), textValue("")));
    EXPECT_TRUE(NCEVSame(NCEVFromVariantText(Variant(42), vtInt), intValue(42)));
    EXPECT_TRUE(NCEVSame(NCEVFromVariantText(Variant(2.5), vtDouble), doubleValue(2.5)));
    EXPECT_TRUE(NCEVSame(NCEVFromVariantText(Variant::null(), vtInt), intValue(0)));
}

TEST_F(NCEUtilsTest, Null_LeavesAStaleTextThatClearNullRemoves)
{
    TNCEValue v = textValue("alt");
    // NCEVNull changes the kind but leaves strValue alone, so code that reads strValue without
    // looking at Kind would still see "alt". NCEVToString and NCEVIsEmpty look at Kind and are not
    // misled.
    NCEVNull(v);
    EXPECT_EQ(v.Kind, vtNull);
    EXPECT_EQ(v.strValue, QStringLiteral("alt")); // stale, by design
    EXPECT_EQ(NCEVToString(v), QString());
    EXPECT_TRUE(NCEVIsEmpty(v));

    // NCEVClearNull removes the text only if the value is null and the data type is dtString. With
    // dtInteger the old text stays.
    NCEVClearNull(v, dtInteger);
    EXPECT_EQ(v.strValue, QStringLiteral("alt"));
    NCEVClearNull(v, dtString);
    EXPECT_EQ(v.Kind, vtNull);
    EXPECT_EQ(v.strValue, QString());

    TNCEValue number = intValue(5);
    // Unlike the text, the number is reset to 0 at once.
    NCEVNull(number);
    EXPECT_EQ(number.intValue, 0);
    TNCEValue live = textValue("bleibt");
    // The value is not null, so its text must survive even though the data type is dtString.
    NCEVClearNull(live, dtString);
    EXPECT_EQ(live.Kind, vtString);
    EXPECT_EQ(live.strValue, QStringLiteral("bleibt"));

    // Setting another kind keeps the text too.
    TNCEValue reused = textValue("x");
    NCEVFromInteger(reused, 3);
    EXPECT_EQ(NCEVToString(reused), QStringLiteral("3"));
}

// ---- Comparisons -----------------------------------------------------------------------------------------

TEST_F(NCEUtilsTest, Comparisons_SameEqualAndBlankNull)
{
    // The four flags are the expected results of NCEVSame, NCEVSameText, NCEVEqual and
    // NCEVEqualText. The Same pair demands equal kinds, the Equal pair also lets null match an
    // empty value, and the Text variants ignore letter case.
    struct Case {
        const char *name;
        TNCEValue a, b;
        bool same, sameText, equal, equalText;
    };
    // INT64_MAX and INT64_MAX - 1 round to the same double, so comparing integers as doubles would
    // wrongly call them equal. Null equals 0, date 0 and "", but neither false nor a blank, and
    // the rows with null on the right show that the order of the operands does not matter. Int 1
    // and double 1.0 stay unequal even for NCEVEqual, as only null bridges two kinds.
    const Case cases[] = {
        {"null null", nullValue(), nullValue(), true, true, true, true},
        {"int 1 / double 1.0", intValue(1), doubleValue(1.0), false, false, false, false},
        {"int big", intValue(INT64_MAX), intValue(INT64_MAX - 1), false, false, false, false},
        {"double", doubleValue(0.5), doubleValue(0.5), true, true, true, true},
        {"date", dateValue(43164), dateValue(43164.5), false, false, false, false},
        {"bool", boolValue(true), boolValue(true), true, true, true, true},
        {"bool differs", boolValue(true), boolValue(false), false, false, false, false},
        {"text case", textValue("Abc"), textValue("aBC"), false, true, false, true},
        {"null / empty text", nullValue(), textValue(""), false, false, true, true},
        {"empty text / null", textValue(""), nullValue(), false, false, true, true},
        {"int 0 / null", intValue(0), nullValue(), false, false, true, true},
        {"null / double 0", nullValue(), doubleValue(0), false, false, true, true},
        {"null / date 0", nullValue(), dateValue(0), false, false, true, true},
        {"null / false", nullValue(), boolValue(false), false, false, false, false},
        {"null / blank text", nullValue(), textValue(" "), false, false, false, false},
        {"null / 1", nullValue(), intValue(1), false, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NCEVSame(c.a, c.b), c.same);
        EXPECT_EQ(NCEVSameText(c.a, c.b), c.sameText);
        EXPECT_EQ(NCEVEqual(c.a, c.b), c.equal);
        EXPECT_EQ(NCEVEqualText(c.a, c.b), c.equalText);
    }
}

TEST_F(NCEUtilsTest, IsEmpty_NullZeroAndEmptyTextButNoBoolean)
{
    for (const TNCEValue &v : {nullValue(), intValue(0), doubleValue(0), dateValue(0), textValue("")})
        EXPECT_TRUE(NCEVIsEmpty(v)) << int(v.Kind);
    // A boolean is never empty, not even false, because false is an answer and not a missing
    // value. A single blank counts as content, since the text is not trimmed.
    for (const TNCEValue &v :
         {intValue(1), doubleValue(-0.1), dateValue(1), textValue(" "), boolValue(false), boolValue(true)})
        EXPECT_FALSE(NCEVIsEmpty(v)) << int(v.Kind);
}

// ---- Default-value hooks ---------------------------------------------------------------------------------

class HookTarget {
public:
    // Serves only as something to bind: the test asks whether the hook is set and does not call
    // it.
    bool exists(QObject *, const QString &, int) { return true; }
};

TEST_F(NCEUtilsTest, DefaultValueHooks_EmptyAfterStart)
{
    // The hook is bound to the address of this local object. The reset by startNCEUtils below also
    // ensures that the global hook table no longer points to it when the test ends.
    HookTarget target;
    defaultValueHooks().DefaultValueExistsHook =
        MethodRef<bool(QObject *, const QString &, int)>::of<&HookTarget::exists>(&target);
    // Proves that the hook was really set, since otherwise the check after the reset would pass
    // without showing anything.
    EXPECT_TRUE(defaultValueHooks().DefaultValueExistsHook);
    startNCEUtils();
    EXPECT_FALSE(defaultValueHooks().DefaultValueExistsHook);
    EXPECT_FALSE(defaultValueHooks().LoadDefaultValueHook);
    EXPECT_FALSE(defaultValueHooks().SaveDefaultValueHook);
    EXPECT_FALSE(defaultValueHooks().DeleteDefaultValueHook);
}

} // namespace
