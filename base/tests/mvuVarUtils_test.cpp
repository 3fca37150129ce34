/*
 * Pins down how three helpers treat a variant by its stored type rather than by its value alone:
 * conversion to a date with a default, choice of a fallback value, and comparison with a
 * tolerance. Two of the tests run a table of named cases through one call, so a failure prints the
 * name of the case.
 */
#include "base/mvuVarUtils.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace mv;

// The German settings make "05.03.2018" read as 5 March, which the date strings below depend on.
class VarUtilsTest : public mv::testing::GermanSettingsTest {};

TEST_F(VarUtilsTest, VarToDateTimeDef_ConvertsOnlyTheListedTypes)
{
    // Differs from every converted result in the table, so a returned default cannot pass for a
    // conversion.
    const TDateTime def = -99;
    const TDateTime date = EncodeDate(2018, 3, 5);
    struct Case {
        const char *name;
        Variant value;
        TDateTime result;
    };
    // The type code decides: 43164 converts as an Integer but gives the default as an Int64, and
    // the same date text converts as an ANSI or Unicode string but not as an OLE string.
    const Case cases[] = {
        {"Empty", Variant(), def},
        {"Null", Variant::null(), def},
        {"Integer", Variant(43164), 43164},
        {"Single", Variant::fromSingle(1.5f), 1.5},
        {"Double", Variant(43164.25), 43164.25},
        {"Date", Variant::fromDate(date), date},
        {"ANSI string", Variant::fromString(QStringLiteral("05.03.2018"), varString), date},
        {"Unicode string", Variant(QStringLiteral("05.03.2018")), date},
        {"OLE string", Variant::fromString(QStringLiteral("05.03.2018"), varOleStr), def},
        {"Int64", Variant(43164LL), def},
        {"Smallint", Variant::fromInteger(5, varSmallint), def},
        {"Boolean", Variant(true), def},
        {"Currency", Variant(Currency::fromRaw(10000)), def},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(VarToDateTimeDef(c.value, def), c.result) << c.name;
    // The default covers unlisted types only; text of a listed type that is no date raises
    // instead.
    EXPECT_THROW(VarToDateTimeDef(Variant("kein Datum"), def), Exception);
}

TEST_F(VarUtilsTest, VarCoalesce_TakesTheSecondForEmptyAndNull)
{
    EXPECT_EQ(VarCoalesce(Variant(), Variant(2)), Variant(2));
    EXPECT_EQ(VarCoalesce(Variant::null(), Variant("b")), Variant("b"));
    // Zero and empty text are values, not missing ones, so the fallback is not taken.
    EXPECT_EQ(VarCoalesce(Variant(0), Variant(2)), Variant(0));
    EXPECT_EQ(VarCoalesce(Variant(""), Variant(2)), Variant(""));
    // The second value comes back unchecked, so the result can still be null.
    EXPECT_TRUE(VarCoalesce(Variant::null(), Variant::null()).isNull());
}

TEST_F(VarUtilsTest, VarSameValueTolerant_RespectsTheVariantType)
{
    struct Case {
        const char *name;
        Variant a, b;
        bool same;
    };
    // The tolerance for doubles grows with their size: 1e6 and 1e6 + 1e-7 are the same, while 1.0
    // and 1.0 + 1e-9 are not, although that gap is a hundred times smaller. Types must match
    // first, except that ANSI and Unicode strings compare by text.
    const Case cases[] = {
        {"Integer 1 / Double 1.0", Variant(1), Variant(1.0), false},
        {"Integer / Int64", Variant(1), Variant(1LL), false},
        {"Integer / Integer", Variant(7), Variant(7), true},
        {"Integer / Integer differs", Variant(7), Variant(8), false},
        {"Double tolerance", Variant(0.1 + 0.2), Variant(0.3), true},
        {"Double relative", Variant(1e6), Variant(1e6 + 1e-7), true},
        {"Double apart", Variant(1.0), Variant(1.0 + 1e-9), false},
        {"Single / Single", Variant::fromSingle(0.1f), Variant::fromSingle(0.1f), true},
        {"Currency four decimals", Variant(Currency::fromRaw(12345)), Variant(Currency::fromRaw(12345)),
         true},
        {"Currency differs", Variant(Currency::fromRaw(12345)), Variant(Currency::fromRaw(12346)), false},
        {"ANSI / Unicode", Variant::fromString("abc", varString), Variant("abc"), true},
        {"ANSI / Unicode differ", Variant::fromString("abc", varString), Variant("ABC"), false},
        {"OLE / Unicode", Variant::fromString("abc", varOleStr), Variant("abc"), false},
        {"OLE / OLE", Variant::fromString("abc", varOleStr), Variant::fromString("abc", varOleStr), true},
        {"Bytes equal", Variant(QByteArray("\x01\x02", 2)), Variant(QByteArray("\x01\x02", 2)), true},
        {"Bytes length", Variant(QByteArray("\x01\x02", 2)), Variant(QByteArray("\x01\x02\x00", 3)), false},
        {"Bytes content", Variant(QByteArray("\x01\x02", 2)), Variant(QByteArray("\x01\x03", 2)), false},
        {"Empty / Empty", Variant(), Variant(), true},
        {"Null / Null", Variant::null(), Variant::null(), true},
        {"Null / Empty", Variant::null(), Variant(), false},
        {"Boolean", Variant(true), Variant(true), true},
        {"Date", Variant::fromDate(1.5), Variant::fromDate(1.5), true},
        {"Date / Double", Variant::fromDate(1.5), Variant(1.5), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VarSameValueTolerant(c.a, c.b), c.same) << c.name;
}

} // namespace
