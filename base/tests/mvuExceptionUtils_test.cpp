/*
 * Checks a registry that maps exception class names to handlers, and a name-based test for
 * ancestors. Both ignore letter case but treat ancestry differently: dispatch wants the name of
 * the object's own class, while InheritsFromByName also accepts its ancestors. The registry is
 * shared by the process, so the fixture notes each name it registers and removes it afterwards.
 */
#include "base/mvuExceptionUtils.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A chain of two classes below mv::Exception, so a handler can be registered for the parent while
// the child is dispatched.
MV_DECLARE_EXCEPTION(EPatientLocked, mv::Exception)
MV_DECLARE_EXCEPTION(EPatientLockedByImport, EPatientLocked)

// Registers handlers for the test's lifetime and removes them again.
class HandlerRegistry : public ::testing::Test {
protected:
    // The handlers hold a pointer to this fixture, so one left behind would later write into a
    // destroyed object. A name may be listed twice or be gone already; removing it again must do
    // no harm.
    void TearDown() override
    {
        for (const QString &name : registered)
            mv::UnregisterExceptionHandler(name);
    }
    // A handler that notes the call and sets Handled.
    void registerFor(const QString &name, bool handles = true)
    {
        registered << name;
        mv::RegisterExceptionHandler(name,
                                     [this, name, handles](QObject *sender, mv::Exception &e, bool &handled) {
                                         // Notes the registered spelling, not the class name of
                                         // the exception, so a test can tell which of two
                                         // registrations ran.
                                         calls.push_back({name, sender, e.message()});
                                         handled = handles;
                                     });
    }
    struct Call {
        QString handler;
        QObject *sender;
        QString message;
    };
    std::vector<Call> calls;
    QStringList registered;
};

TEST_F(HandlerRegistry, HandlerForTheExactClassTakesItWhateverTheLetterCase)
{
    registerFor(QStringLiteral("epatientlocked"));
    EPatientLocked error(QStringLiteral("Patient 12 ist gesperrt"));
    bool handled = false;
    mv::DispatchExceptionHandler(error, handled);
    EXPECT_TRUE(handled);
    ASSERT_EQ(calls.size(), 1u);
    // Dispatching without a sender hands the handler a null one.
    EXPECT_EQ(calls[0].sender, nullptr);
    EXPECT_EQ(calls[0].message, "Patient 12 ist gesperrt");
}

TEST_F(HandlerRegistry, HandlerForAnAncestorDoesNotTakeADescendant)
{
    // Neither the parent nor the root class is tried, so no handler runs and handled keeps its
    // false.
    registerFor(QStringLiteral("EPatientLocked"));
    registerFor(QStringLiteral("Exception"));
    EPatientLockedByImport error(QStringLiteral("x"));
    bool handled = false;
    mv::DispatchExceptionHandler(error, handled);
    EXPECT_FALSE(handled);
    EXPECT_TRUE(calls.empty());
}

TEST_F(HandlerRegistry, HandledStaysAsTheHandlerLeavesIt)
{
    // The handler runs but answers false. Only the call count tells this from having no handler.
    registerFor(QStringLiteral("EConvertError"), false);
    mv::EConvertError error(QStringLiteral("x"));
    bool handled = false;
    mv::DispatchExceptionHandler(error, handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(HandlerRegistry, ALaterRegistrationReplacesAndUnregisterRemoves)
{
    registerFor(QStringLiteral("EPatientLocked"));
    // The same name in other letters takes the first one's place, so one dispatch gives one call,
    // from the second handler.
    registerFor(QStringLiteral("EPATIENTLOCKED"));
    EPatientLocked error(QStringLiteral("x"));
    bool handled = false;
    mv::DispatchExceptionHandler(error, handled);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].handler, "EPATIENTLOCKED");

    mv::UnregisterExceptionHandler(QStringLiteral("ePatientLocked"));
    // The first dispatch left true here, which would hide that nobody handles the second.
    handled = false;
    mv::DispatchExceptionHandler(error, handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(calls.size(), 1u);
}

TEST(InheritsFromByName, ComparesTheNamesOfClassAndAncestorsIgnoringCase)
{
    const EPatientLockedByImport derived(QStringLiteral("x"));
    const mv::EFOpenError open(QStringLiteral("x"));
    // The objects are held as base pointers, so the answer has to come from their real class. A
    // null object inherits from nothing and gives false, even for "Exception".
    const struct {
        const mv::Exception *object;
        const char *name;
        bool expected;
    } cases[] = {
        {&derived, "EPatientLockedByImport", true},
        {&derived, "epatientlocked", true},
        {&derived, "Exception", true},
        {&derived, "EConvertError", false},
        {&open, "EStreamError", true},
        {&open, "EFOpenError", true},
        {&open, "EPatientLocked", false},
        {nullptr, "Exception", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mv::InheritsFromByName(c.object, QString::fromLatin1(c.name)), c.expected) << c.name;
}

} // namespace
