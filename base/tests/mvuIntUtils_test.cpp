/*
 * Checks the smaller and larger of two ints out to both ends of the int range, and a text
 * conversion that answers 0 for text it refuses.
 */
#include "base/mvuIntUtils.h"
#include "platform/testing/TestSupport.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

using namespace mv;

class IntUtilsTest : public mv::testing::GermanSettingsTest {};

TEST_F(IntUtilsTest, MinAndMax)
{
    EXPECT_EQ(IntMin(3, -7), -7);
    EXPECT_EQ(IntMax(3, -7), 3);
    EXPECT_EQ(IntMin(INT_MIN, INT_MAX), INT_MIN);
    EXPECT_EQ(IntMax(INT_MIN, INT_MAX), INT_MAX);
    EXPECT_EQ(IntMin(5, 5), 5);
}

TEST_F(IntUtilsTest, StrToIntOrZero_ReadsWithALeadingZero)
{
    struct Case {
        const char *text;
        int value;
    };
    // The result 0 does not tell a refused text from a real zero: "abc" and "0" both give it.
    // "2147483648" is INT_MAX + 1 and gives 0 too, rather than wrapping.
    const Case cases[] = {
        {"42", 42},
        {" 42 ", 42},
        {"", 0},
        {"   ", 0},
        {"-5", 0},
        {"+5", 0},
        {"$10", 0},
        {"x10", 16},
        {"X1f", 31},
        {"007", 7},
        {"12a", 0},
        {"1 2", 0},
        {"2147483647", INT_MAX},
        {"2147483648", 0},
        {"abc", 0},
        {"0", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StrToIntOrZero(QString::fromUtf8(c.text)), c.value) << c.text;
}

} // namespace
