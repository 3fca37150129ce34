/*
 * Checks a list of named values that can be reached by name or by position. Adding, lookup,
 * deletion and merging ignore the case of names, and a failed lookup gives a null value or the
 * index -1 instead of an error. Each test builds its own lists, so the order of the tests does not
 * matter.
 */
#include "controls/mvuNCEVList.h"

#include "base/testing/NCEValues.h"

#include <gtest/gtest.h>

namespace {

using namespace mv;
using mv::testing::intValue;
using mv::testing::textValue;

TEST(NCEValueList, NamesIgnoreCase_AndAddingReplacesTheValue)
{
    TNCEValueList list;
    list.AddValue(QStringLiteral("A"), intValue(1));
    list.AddValue(QStringLiteral("a"), intValue(2));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetValue(QStringLiteral("A")).intValue, 2);
    EXPECT_TRUE(list.ExistValue(QStringLiteral("a")));
    EXPECT_EQ(list.IndexOf(QStringLiteral("A")), 0);
}

TEST(NCEValueList, OutOfRangeAndAbsentNames_GiveNull)
{
    TNCEValueList list;
    list.AddValue(QStringLiteral("x"), textValue(QStringLiteral("eins")));
    EXPECT_EQ(list.Values(-1).Kind, vtNull);
    // Positions run from 0 to Count() - 1, so Count() itself is already outside.
    EXPECT_EQ(list.Values(list.Count()).Kind, vtNull);
    EXPECT_EQ(list.GetValue(QStringLiteral("y")).Kind, vtNull);
    EXPECT_EQ(list.IndexOf(QStringLiteral("y")), -1);
    list.Delete(QStringLiteral("y")); // absent: nothing happens
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Values(0).strValue, QStringLiteral("eins"));
}

TEST(NCEValueList, OrderDeleteAndAddValues)
{
    TNCEValueList first;
    first.AddValue(QStringLiteral("b"), intValue(1));
    first.AddValue(QStringLiteral("a"), intValue(2));
    first.AddValue(QStringLiteral("c"), intValue(3));
    // Takes out the middle entry: c moves from index 2 to 1 and stays behind b.
    first.Delete(QStringLiteral("A"));
    ASSERT_EQ(first.Count(), 2);
    EXPECT_EQ(first.Values(0).intValue, 1);
    EXPECT_EQ(first.Values(1).intValue, 3);

    TNCEValueList second;
    second.AddValue(QStringLiteral("C"), intValue(30));
    second.AddValue(QStringLiteral("d"), intValue(4));
    // C meets the c at index 1 and changes its value from 3 to 30 in place; d is new and goes to
    // the end, index 2.
    first.AddValues(second);
    ASSERT_EQ(first.Count(), 3);
    EXPECT_EQ(first.GetValue(QStringLiteral("c")).intValue, 30);
    EXPECT_EQ(first.IndexOf(QStringLiteral("d")), 2);

    // The value is copied: a later change of the source stays there.
    second.AddValue(QStringLiteral("d"), intValue(40));
    EXPECT_EQ(first.GetValue(QStringLiteral("d")).intValue, 4);

    first.Clear();
    EXPECT_EQ(first.Count(), 0);
}

} // namespace
