/*
 * Runs two readers that turn a Variant into a double, and a rounding function, through tables of
 * inputs under German settings. The readers share each row, so a row shows where they part: only
 * for a zero or for a value that gives no number.
 */
#include "base/mvuDblUtils.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace mv;

class DblUtilsTest : public mv::testing::GermanSettingsTest {};

TEST_F(DblUtilsTest, VarToDouble_FallsBackForEmptyNullAndNonNumbers)
{
    struct Case {
        const char *name;
        Variant value;
        double orZero, nonZero;
    };
    // Text "0", integer 0 and False give 1 in the second reader, so its fallback replaces a zero
    // that was read as well as a failed conversion. True counts as -1.
    const Case cases[] = {
        {"Empty", Variant(), 0, 1},
        {"Null", Variant::null(), 0, 1},
        {"text abc", Variant("abc"), 0, 1},
        {"text 0", Variant("0"), 0, 1},
        {"text 2,5", Variant("2,5"), 2.5, 2.5},
        {"integer 0", Variant(0), 0, 1},
        {"integer -3", Variant(-3), -3, -3},
        {"double 0.25", Variant(0.25), 0.25, 0.25},
        {"currency", Variant(Currency::fromRaw(12345)), 1.2345, 1.2345},
        {"false", Variant(false), 0, 1},
        {"true", Variant(true), -1, -1},
        {"date", Variant::fromDate(43164.5), 43164.5, 43164.5},
        {"array", Variant(std::vector<Variant>{Variant(1)}), 0, 1},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(VarToDoubleOrZero(c.value), c.orZero) << c.name;
        EXPECT_DOUBLE_EQ(VarToDoubleNonZero(c.value), c.nonZero) << c.name;
    }
}

TEST_F(DblUtilsTest, RoundToFraction_RoundsHalvesAwayFromZero)
{
    struct Case {
        int divisor;
        double value, result;
    };
    // The divisor says how many steps make one whole: with 4, 1.125 is 4.5 steps, rounds to 5 and
    // gives 1.25; with 20, 3.024 is 60.48 steps and gives 3.0.
    const Case cases[] = {
        {100, 2.125, 2.13}, {100, -2.125, -2.13}, {100, 2.124, 2.12}, {100, 0, 0},
        {4, 1.125, 1.25},   {4, 1.1, 1.0},        {4, -1.125, -1.25}, {2, 7.75, 8.0},
        {1, 2.5, 3.0},      {1, -2.5, -3.0},      {10, 0.05, 0.1},    {20, 3.024, 3.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(RoundToFraction(c.divisor, c.value), c.result) << c.divisor << " " << c.value;
    // A divisor of 0 has no steps to round to and raises.
    EXPECT_THROW(RoundToFraction(0, 1.5), EConvertError);
}

} // namespace
