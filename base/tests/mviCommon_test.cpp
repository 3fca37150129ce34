/*
 * Checks that GetAutoTextProvider hands out the global AutoTextProvider only if that object
 * supports the interface, and clears the caller's pointer otherwise.
 */
#include "base/mviCommon.h"

#include <gtest/gtest.h>

namespace {

using namespace mv;

class Expander : public ImvAutoTextProvider {
public:
    QString ExpandAutoText(const QString &SelectedText, int) override
    {
        return SelectedText + QStringLiteral("!");
    }
    void StoreAutoText(const QString &) override {}
};

// A valid interface object that is no auto text provider, for the case of a global that is set but
// unsuitable.
class Unrelated : public IInterface {};

// Clears the globals after each test, as the module end does.
class CommonInterfaces : public ::testing::Test {
protected:
    void TearDown() override { finishCommonInterfaces(); }
};

TEST_F(CommonInterfaces, AutoTextProviderOnlyWhenTheGlobalSupportsIt)
{
    // Filled beforehand, so the check for null proves that a failed call resets the pointer.
    std::shared_ptr<ImvAutoTextProvider> provider = std::make_shared<Expander>();
    EXPECT_FALSE(GetAutoTextProvider(provider));
    EXPECT_EQ(provider, nullptr);

    AutoTextProvider = std::make_shared<Unrelated>();
    EXPECT_FALSE(GetAutoTextProvider(provider));
    EXPECT_EQ(provider, nullptr);

    AutoTextProvider = std::make_shared<Expander>();
    ASSERT_TRUE(GetAutoTextProvider(provider));
    EXPECT_EQ(provider->ExpandAutoText(QStringLiteral("mfg"), 1), QStringLiteral("mfg!"));

    finishCommonInterfaces();
    EXPECT_EQ(AutoTextProvider, nullptr);
}

} // namespace
