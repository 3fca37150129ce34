/*
 * Checks a process-wide registry that maps a function name plus a parameter count to a factory for
 * expression nodes. Nothing here clears the registry, so registrations outlive the test that made
 * them, and a new test needs a name and count not used before. Lookups pass through the same key
 * rules as registration: case is ignored, the count matters, and a special check can first map the
 * count to another one.
 */
#include "controls/mvuEvaluatorUtils.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace mv;
using mv::testing::raisedMessage;

// Used for its address only: the tests compare pointers and never call it.
std::unique_ptr<TExpression> one(TXEvaluator *, TParameterList *)
{
    return std::make_unique<TIntegerLiteral>(1);
}

std::unique_ptr<TExpression> two(TXEvaluator *, TParameterList *)
{
    return std::make_unique<TIntegerLiteral>(2);
}

TEST(FunctionRegistry, NameAndCount_AreTheKey)
{
    RegisterEvaluatorFunction(QStringLiteral("TESTDAY"), one, 1);
    // The duplicate raises even though the factory differs, and the message repeats the name as
    // the caller spelled it, hence the lower-case "testday" in the next check.
    EXPECT_EQ(raisedMessage([] { RegisterEvaluatorFunction(QStringLiteral("TESTDAY"), two, 1); }),
              QStringLiteral("Procedure TESTDAY Count 1 is already registered"));
    EXPECT_EQ(raisedMessage([] { AddEvaluatorFunction(QStringLiteral("testday"), two, 1); }),
              QStringLiteral("Procedure testday Count 1 is already registered"));
    RegisterEvaluatorFunction(QStringLiteral("TESTDAY"), two, 2);

    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("testday"), 1), one);
    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("TestDay"), 2), two);
    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("TESTDAY"), 3), nullptr);
    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("NIGHT"), 1), nullptr);
}

TEST(FunctionRegistry, VariableCounts_GoThroughTheSpecialCheck)
{
    RegisterSpecialCheck(QStringLiteral("TESTVAR"), VariableCountCheck);
    RegisterEvaluatorFunction(QStringLiteral("TESTVAR"), one, -1);
    // The count is mapped before the lookup: 1 becomes 0, and nothing is registered under 0.
    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("VarReplace"), 1), nullptr);
    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("TESTVAR"), 0), nullptr);
    // Two or more parameters map to -1, the count TESTVAR was registered with, so 2 and 9 find the
    // same factory.
    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("TESTVAR"), 2), one);
    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("TESTVAR"), 9), one);
    EXPECT_THROW(RegisterSpecialCheck(QStringLiteral("varreplace"), VariableCountCheck), EListError);

    const struct {
        int32_t actual;
        int32_t mapped;
    } cases[] = {{0, 0}, {1, 0}, {2, -1}, {9, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(VariableCountCheck(c.actual), c.mapped) << c.actual;
}

TEST(FunctionRegistry, Comparer_IgnoresCaseButNotTheCount)
{
    const TRegIndexComparer comparer;
    const TRegIndex upper{QStringLiteral("VALUEOUTOF"), 2};
    const TRegIndex lower{QStringLiteral("valueOutOf"), 2};
    const TRegIndex three{QStringLiteral("VALUEOUTOF"), 3};
    EXPECT_TRUE(comparer.Equals(upper, lower));
    // Keys that compare equal must hash equally, or a hashed lookup would miss a name typed in
    // another case.
    EXPECT_EQ(comparer.GetHashCode(upper), comparer.GetHashCode(lower));
    EXPECT_FALSE(comparer.Equals(upper, three));
    EXPECT_NE(comparer.GetHashCode(upper), comparer.GetHashCode(three));
}

} // namespace
