/*
 * Checks that method references compare and call by object and member, and that exceptions know
 * their class names up to the base class.
 */
#include "platform/rtl/Event.h"
#include "platform/rtl/Exception.h"

#include <gtest/gtest.h>

namespace {

struct Counter {
    int total = 0;
    void add(int n) { total += n; }
    void sub(int n) { total -= n; }
};

TEST(MethodRef, ComparesByObjectAndMember)
{
    Counter a, b;
    using Ref = mv::MethodRef<void(int)>;
    const Ref aAdd = Ref::of<&Counter::add>(&a);
    EXPECT_EQ(aAdd, Ref::of<&Counter::add>(&a));
    EXPECT_FALSE(aAdd == Ref::of<&Counter::sub>(&a));
    // The same member on another object is a different reference, even though both counters hold
    // equal values.
    EXPECT_FALSE(aAdd == Ref::of<&Counter::add>(&b));
    // A default-made reference is empty and tests as false.
    EXPECT_FALSE(Ref());
    aAdd(5);
    EXPECT_EQ(a.total, 5);
}

MV_DECLARE_EXCEPTION(ETestFailure, mv::EConvertError)

TEST(Exception, NamesItsAncestry)
{
    try {
        throw ETestFailure(QStringLiteral("kaputt"));
    } catch (const mv::Exception &e) {
        EXPECT_EQ(e.className(), QStringLiteral("ETestFailure"));
        // The nearest class comes first and the base class last.
        EXPECT_EQ(e.ancestry(), (QStringList{"ETestFailure", "EConvertError", "Exception"}));
        // The lookup ignores case and also finds ancestors, not just the class itself.
        EXPECT_TRUE(e.inheritsFrom(QStringLiteral("econverterror")));
        EXPECT_FALSE(e.inheritsFrom(QStringLiteral("EStreamError")));
        EXPECT_STREQ(e.what(), "kaputt");
    }
}

} // namespace
