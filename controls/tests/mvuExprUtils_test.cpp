/*
 * Checks the table of callbacks that formulas reach by name, ignoring case. A call reports through
 * two output arguments: whether a callback took it, and the value that callback returned. Unlike a
 * name-and-count key, a name here holds one callback with one count. The table is shared by the
 * tests and one of them empties it, so each test registers what it calls.
 */
#include "controls/mvuExprUtils.h"

#include <gtest/gtest.h>

namespace {

using namespace mv;

Variant first(const std::vector<Variant> &params)
{
    return Variant(QStringLiteral("first:") + params[0].toString() + params[1].toString());
}

Variant second(const std::vector<Variant> &)
{
    return Variant(QStringLiteral("second"));
}

TEST(EvalCallbacks, OnlyTheRegisteredCountIsHandled)
{
    RegisterEvalCallback(QStringLiteral("Pair"), first, 2);
    // Both outputs start with the wrong values, so the checks below prove that a refused call
    // resets them: three parameters do not fit the registered two.
    Variant result = Variant(1);
    bool handled = true;
    CallEvalCallback(QStringLiteral("PAIR"), {Variant(1), Variant(2), Variant(3)}, result, handled);
    EXPECT_FALSE(handled);
    EXPECT_TRUE(result.isNull());

    CallEvalCallback(QStringLiteral("pair"), {Variant(QStringLiteral("a")), Variant(2)}, result, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(result.toString(), QStringLiteral("first:a2"));

    // The flag is still true from the call before, so an unknown name has to clear it.
    CallEvalCallback(QStringLiteral("unknown"), {}, result, handled);
    EXPECT_FALSE(handled);
}

TEST(EvalCallbacks, ASecondRegistrationKeepsTheFirst)
{
    RegisterEvalCallback(QStringLiteral("Keep"), first, 2);
    // Neither raises nor replaces: the name keeps both its first function and its count of 2, so
    // the call without parameters below is refused.
    RegisterEvalCallback(QStringLiteral("KEEP"), second, 0);
    Variant result;
    bool handled = false;
    CallEvalCallback(QStringLiteral("keep"), {}, result, handled);
    EXPECT_FALSE(handled); // still the two-parameter function
    CallEvalCallback(QStringLiteral("keep"), {Variant(1), Variant(2)}, result, handled);
    EXPECT_EQ(result.toString(), QStringLiteral("first:12"));
}

TEST(EvalCallbacks, ClearingForgetsEveryRegistration)
{
    RegisterEvalCallback(QStringLiteral("Gone"), second, 0);
    ClearEvalCallbacks();
    Variant result;
    bool handled = false;
    CallEvalCallback(QStringLiteral("Gone"), {}, result, handled);
    EXPECT_FALSE(handled);
    // Registering again after clearing works as if the name were new, although a second
    // registration would otherwise be ignored.
    RegisterEvalCallback(QStringLiteral("Gone"), second, 0);
    CallEvalCallback(QStringLiteral("Gone"), {}, result, handled);
    EXPECT_TRUE(handled);
}

} // namespace
