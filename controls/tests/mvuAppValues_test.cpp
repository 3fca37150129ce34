/*
 * Exercises a store that keeps named values as lines of text, with typed readers and writers on
 * top. Each test starts with an empty store under German settings, so numbers are written with a
 * decimal comma. The readers differ in how they treat a missing name and a text they cannot read,
 * and the tests fix these differences.
 */
#include "controls/mvuAppValues.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace mv;

class AppValuesTest : public mv::testing::GermanSettingsTest {
protected:
    TAppValues values;
};

TEST_F(AppValuesTest, EmptyValues_RemoveTheLine)
{
    values.WriteString(QStringLiteral("k"), QStringLiteral("x"));
    // Written as "k" and found as "K": names ignore case.
    EXPECT_EQ(values.ReadString(QStringLiteral("K"), QStringLiteral("d")), QStringLiteral("x"));
    // Writing an empty text deletes the line, so the next read falls back to its default and the
    // count returns to 0. Null does the same below.
    values.WriteString(QStringLiteral("k"), QString());
    EXPECT_EQ(values.ReadString(QStringLiteral("k"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(values.Data().count(), 0);
    values.WriteValue(QStringLiteral("v"), Variant(12));
    EXPECT_EQ(values.ReadInteger(QStringLiteral("v"), 0), 12);
    values.WriteValue(QStringLiteral("v"), Variant::null());
    EXPECT_EQ(values.Data().count(), 0);
}

TEST_F(AppValuesTest, Readers_TreatBadTextTheirOwnWay)
{
    values.WriteString(QStringLiteral("n"), QStringLiteral("abc"));
    // Unreadable text gives 0 here; the default 5 is for a missing name. ReadIdentifier returns
    // its default in both situations, and ReadDouble raises an exception for unreadable text.
    EXPECT_EQ(values.ReadInteger(QStringLiteral("n"), 5), 0);
    EXPECT_EQ(values.ReadIdentifier(QStringLiteral("n"), 5), 5);
    EXPECT_EQ(values.ReadInteger(QStringLiteral("missing"), 5), 5);
    EXPECT_THROW(values.ReadDouble(QStringLiteral("n"), 1), EConvertError);
    EXPECT_EQ(values.ReadDouble(QStringLiteral("missing"), 1.5), 1.5);

    values.WriteString(QStringLiteral("d"), QStringLiteral("1,5"));
    EXPECT_DOUBLE_EQ(values.ReadDouble(QStringLiteral("d"), 0), 1.5);
    values.WriteDouble(QStringLiteral("d"), 2.25);
    EXPECT_EQ(values.ReadString(QStringLiteral("d"), QString()), QStringLiteral("2,25"));
    values.WriteDateTime(QStringLiteral("t"), 46000.5);
    EXPECT_DOUBLE_EQ(values.ReadDateTime(QStringLiteral("t"), 0), 46000.5);
    values.WriteIdentifier(QStringLiteral("id"), 10000001);
    EXPECT_EQ(values.ReadIdentifier(QStringLiteral("ID"), 0), 10000001);
}

TEST_F(AppValuesTest, Booleans_AreTrueAndFalseWords)
{
    // "1" and "ja" are neither of the two words, so the default decides: "1" reads as false with
    // one default and as true with the other.
    const struct {
        const char *text;
        bool defaultValue;
        bool expected;
    } cases[] = {{"TRUE", false, true},
                 {"false", true, false},
                 {"1", false, false},
                 {"1", true, true},
                 {"ja", true, true}};
    for (const auto &c : cases) {
        values.WriteString(QStringLiteral("b"), QString::fromLatin1(c.text));
        EXPECT_EQ(values.ReadBoolean(QStringLiteral("b"), c.defaultValue), c.expected) << c.text;
    }
    values.WriteBoolean(QStringLiteral("b"), true);
    EXPECT_EQ(values.ReadString(QStringLiteral("b"), QString()), QStringLiteral("True"));
}

TEST_F(AppValuesTest, Assign_CopiesFromAnotherStoreOnly)
{
    TAppValues other;
    other.WriteString(QStringLiteral("a"), QStringLiteral("1"));
    values.WriteString(QStringLiteral("b"), QStringLiteral("2"));
    values.Assign(&other);
    EXPECT_EQ(values.ReadString(QStringLiteral("a"), QString()), QStringLiteral("1"));
    // Assign replaces the content, so the store's former "b" is gone.
    EXPECT_EQ(values.ReadString(QStringLiteral("b"), QStringLiteral("weg")), QStringLiteral("weg"));
    QObject plain;
    EXPECT_THROW(values.Assign(&plain), EConvertError);
    // The global store exists without the test having created it.
    ASSERT_NE(GlobalAppValues, nullptr);
}

} // namespace
