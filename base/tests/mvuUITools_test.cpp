/*
 * Checks three process-wide helpers for the user interface: a stack of saved mouse cursors, a pair
 * of busy hooks, and the release of forms. The cursor tests install a fake screen that records
 * each cursor change, so they can compare both the shown cursor and the list of changes. The form
 * tests hand a form held by a QPointer to the release call and read its fate from a flag set in
 * the destructor. Cursor stack, screen instance and hooks are global state, so tests that change
 * them put them back before they end.
 */
#include "base/mvuUITools.h"

#include "base/mviCommon.h"
#include "platform/ScreenCursor.h"
#include "platform/rtl/Exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// ---- Cursor stack -------------------------------------------------------------------------------------

class CursorStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The stack outlives a test, so depth left by an earlier one would shift the 128-entry
        // limit and the saved cursors.
        mv::resetCursorStack();
        mv::ScreenCursor::setInstance(&screen);
    }
    void TearDown() override
    {
        mv::resetCursorStack();
        // The fake is a member of the fixture and dies with it, so the global instance must let go
        // of it here.
        mv::ScreenCursor::setInstance(nullptr);
    }
    mv::FakeScreenCursor screen;
};

TEST_F(CursorStack, PopShowsWhatThePushSaved)
{
    screen.setCursor(Qt::IBeamCursor);
    // Drops the I-beam entry just recorded, so that the list compared at the end holds only what
    // the pushes and pops caused.
    screen.clearChanges();
    mv::PushCursor(Qt::WaitCursor);
    mv::PushCursor(Qt::BusyCursor);
    EXPECT_EQ(screen.cursor(), Qt::BusyCursor);
    mv::PopCursor();
    EXPECT_EQ(screen.cursor(), Qt::WaitCursor);
    mv::PopCursor();
    EXPECT_EQ(screen.cursor(), Qt::IBeamCursor);
    EXPECT_EQ(screen.changes(), (std::vector<Qt::CursorShape>{Qt::WaitCursor, Qt::BusyCursor, Qt::WaitCursor,
                                                              Qt::IBeamCursor}));
}

TEST_F(CursorStack, CursorIsSetOnlyWhenItDiffers)
{
    // The saved cursors are arrow, arrow, wait. The second push and the second pop change the
    // shown cursor; the other four calls find the wanted cursor already there and record nothing.
    mv::PushCursor(Qt::ArrowCursor);
    mv::PushCursor(Qt::WaitCursor);
    mv::PushCursor(Qt::WaitCursor);
    mv::PopCursor();
    mv::PopCursor();
    mv::PopCursor();
    EXPECT_EQ(screen.changes(), (std::vector<Qt::CursorShape>{Qt::WaitCursor, Qt::ArrowCursor}));
}

TEST_F(CursorStack, The129thPushRaisesAndChangesNothing)
{
    // Even pushes show the cross and odd ones the wait cursor, so push 127 leaves the wait cursor
    // and each pop has a visible effect.
    for (int i = 0; i < 128; ++i)
        mv::PushCursor(i % 2 ? Qt::WaitCursor : Qt::CrossCursor);
    const Qt::CursorShape shown = screen.cursor();
    try {
        mv::PushCursor(Qt::BusyCursor);
        FAIL() << "no exception";
    } catch (const mv::Exception &e) {
        EXPECT_EQ(e.className(), "Exception");
        EXPECT_EQ(e.message(),
                  QString::fromUtf8(
                      "Es wurden zu viele Cursor verwendet !\r\n\r\nRoutine 'PushCursor' im Modul 'Tools'."));
    }
    EXPECT_EQ(screen.cursor(), shown);

    // All 128 entries are still there: the pops walk back to the first cursor.
    for (int i = 127; i >= 1; --i) {
        // Undoing push i shows the cursor of push i - 1: for i = 127 that is push 126, even, hence
        // the cross.
        mv::PopCursor();
        EXPECT_EQ(screen.cursor(), i % 2 ? Qt::CrossCursor : Qt::WaitCursor) << i;
    }
    // Takes back push 0, whose saved cursor was the arrow shown before the loop.
    mv::PopCursor();
    EXPECT_EQ(screen.cursor(), Qt::ArrowCursor);
    EXPECT_NO_THROW(mv::PushCursor(Qt::WaitCursor)) << "room again after the pops";
}

TEST_F(CursorStack, PopOnEmptyStackShowsDefaultAndStaysAtZero)
{
    screen.setCursor(Qt::WaitCursor);
    mv::PopCursor();
    EXPECT_EQ(screen.cursor(), Qt::ArrowCursor);
    mv::PopCursor();
    EXPECT_EQ(screen.cursor(), Qt::ArrowCursor);

    // The next push stores at depth 0: one pop gives back its cursor, the next the default.
    screen.setCursor(Qt::IBeamCursor);
    mv::PushCursor(Qt::CrossCursor);
    mv::PopCursor();
    EXPECT_EQ(screen.cursor(), Qt::IBeamCursor);
    mv::PopCursor();
    EXPECT_EQ(screen.cursor(), Qt::ArrowCursor);
    // If pops on the empty stack had driven the depth below zero, more than 128 pushes would fit
    // and the last one would not raise.
    for (int i = 0; i < 128; ++i)
        mv::PushCursor(Qt::WaitCursor);
    EXPECT_THROW(mv::PushCursor(Qt::WaitCursor), mv::Exception) << "the pops on empty did not make room";
}

// ---- Busy hooks ---------------------------------------------------------------------------------------

TEST(BusyHooks, CalledWhenSetAndClearedAtStartUp)
{
    EXPECT_FALSE(mv::BusyStartHook);
    EXPECT_FALSE(mv::BusyEndHook);
    EXPECT_NO_THROW(mv::NotifyBusyStart());
    EXPECT_NO_THROW(mv::NotifyBusyEnd());

    int starts = 0, ends = 0;
    mv::BusyStartHook = [&] { ++starts; };
    mv::BusyEndHook = [&] { ++ends; };
    mv::NotifyBusyStart();
    // Starts and ends are not paired or nested: two starts and one end reach the hooks as exactly
    // that many calls.
    mv::NotifyBusyStart();
    mv::NotifyBusyEnd();
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(ends, 1);

    // The hooks capture local counters by reference, so they must be gone before this test
    // returns.
    mv::startUITools();
    EXPECT_FALSE(mv::BusyStartHook);
    EXPECT_FALSE(mv::BusyEndHook);
    mv::NotifyBusyStart();
    EXPECT_EQ(starts, 2);
}

TEST(BusyHooks, CursorHooksAsTheBaseFormSetsThem)
{
    mv::FakeScreenCursor screen;
    mv::ScreenCursor::setInstance(&screen);
    mv::resetCursorStack();
    // Pushing the cursor already shown only saves it. The pop in the end hook can then bring it
    // back even though the code in between set another cursor directly.
    mv::BusyStartHook = [] { mv::PushCursor(mv::ScreenCursor::instance().cursor()); };
    mv::BusyEndHook = [] { mv::PopCursor(); };
    screen.setCursor(Qt::WaitCursor);
    mv::NotifyBusyStart();
    screen.setCursor(Qt::CrossCursor);
    mv::NotifyBusyEnd();
    EXPECT_EQ(screen.cursor(), Qt::WaitCursor);
    mv::startUITools();
    mv::ScreenCursor::setInstance(nullptr);
}

// ---- Form release -------------------------------------------------------------------------------------

// A form that says when it may go; counts how often it was asked.
class ControlledForm : public QWidget, public mv::ImvFormController {
public:
    explicit ControlledForm(bool *destroyed = nullptr) : m_destroyed(destroyed) {}
    ~ControlledForm() override
    {
        if (m_destroyed)
            *m_destroyed = true;
    }
    bool CanRelease() override
    {
        // Counted before the throw and before the answer, so a call that raises is counted as
        // well.
        ++asked;
        if (raises)
            throw std::runtime_error("kaputt");
        // Zero switches this off. With 4, the first three questions are answered false and the
        // fourth true, with no event involved.
        if (allowAfterAsking > 0 && asked >= allowAfterAsking)
            allowed = true;
        return allowed;
    }
    bool allowed = true;
    bool raises = false;
    int allowAfterAsking = 0;
    int asked = 0;

private:
    // Not owned; the flag must outlive the form because the destructor writes to it.
    bool *m_destroyed;
};

// No event loop runs in these tests, so posted deletions wait until they are sent by hand; the
// null receiver means those of all objects.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(SafeReleaseForm, NullVariableDoesNothing)
{
    QPointer<QWidget> form;
    EXPECT_NO_THROW(mv::SafeReleaseForm(form));
    EXPECT_TRUE(form.isNull());
}

TEST(SafeReleaseForm, FormWithoutWindowIsFreedAtOnce)
{
    bool destroyed = false;
    QPointer<ControlledForm> form = new ControlledForm(&destroyed);
    mv::SafeReleaseForm(form);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(form.isNull());

    QPointer<QWidget> plain = new QWidget;
    // A plain widget has no CanRelease to ask, and is freed at once just the same.
    mv::SafeReleaseForm(plain);
    EXPECT_TRUE(plain.isNull());
}

TEST(SafeReleaseForm, ShownFormIsReleasedThroughTheQueue)
{
    bool destroyed = false;
    QPointer<ControlledForm> form = new ControlledForm(&destroyed);
    form->show();
    mv::SafeReleaseForm(form);
    EXPECT_FALSE(destroyed);
    EXPECT_FALSE(form.isNull()) << "the variable keeps its value until the queue frees the form";
    runDeferredDeletes();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(form.isNull());
}

TEST(SafeReleaseForm, WaitsUntilTheFormAllowsIt)
{
    bool destroyed = false;
    QPointer<ControlledForm> form = new ControlledForm(&destroyed);
    form->allowed = false;
    bool timerRan = false;
    // The form is the timer's context object, so the callback is dropped if the form dies first
    // and cannot write to a freed form.
    QTimer::singleShot(100, form.data(), [&] {
        timerRan = true;
        form->allowed = true;
    });
    QElapsedTimer clock;
    clock.start();
    mv::SafeReleaseForm(form);
    EXPECT_TRUE(timerRan) << "events ran while waiting";
    // Leaves 10 ms of slack below the 100 ms timer.
    EXPECT_GE(clock.elapsed(), 90);
    // The counter cannot be read once the form is gone, so a null pointer counts as 2 and passes.
    EXPECT_GE(form.isNull() ? 2 : form->asked, 2);
    EXPECT_TRUE(destroyed);
}

TEST(SafeReleaseForm, WaitDoesNotHangWhenNoEventArrives)
{
    // The answer changes without any event: the wait must still look again.
    bool destroyed = false;
    QPointer<ControlledForm> form = new ControlledForm(&destroyed);
    form->allowed = false;
    form->allowAfterAsking = 4;
    mv::SafeReleaseForm(form);
    EXPECT_TRUE(destroyed);
}

TEST(SafeReleaseForm, FormDeletedWhileWaitingEndsTheWait)
{
    QPointer<ControlledForm> form = new ControlledForm;
    form->allowed = false;
    ControlledForm *raw = form.data();
    // The deletion runs inside the wait itself, between two questions. The wait has to notice the
    // cleared QPointer before it asks the form again.
    QTimer::singleShot(50, [raw] { delete raw; });
    mv::SafeReleaseForm(form);
    EXPECT_TRUE(form.isNull());
}

TEST(SafeReleaseForm, RaisingCanReleaseLeavesTheFormAlone)
{
    bool destroyed = false;
    QPointer<ControlledForm> form = new ControlledForm(&destroyed);
    form->raises = true;
    EXPECT_NO_THROW(mv::SafeReleaseForm(form));
    EXPECT_FALSE(destroyed);
    ASSERT_FALSE(form.isNull());
    // The failed release left the form with its owner, so the test frees it.
    delete form.data();
}

} // namespace
