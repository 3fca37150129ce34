/*
 * Keeps a fixed stack of screen cursors, calls two optional busy hooks and releases forms that may
 * still be working. PushCursor and PopCursor share one array and its depth counter, so they have
 * to come in pairs. SafeReleaseForm may run the event loop many times before it returns, and
 * handlers started there can call back into these functions.
 */
#include "base/mvuUITools.h"

#include "base/mviCommon.h"
#include "platform/ScreenCursor.h"
#include "platform/rtl/Exception.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <array>

namespace mv {

std::function<void()> BusyStartHook;
std::function<void()> BusyEndHook;

namespace {

constexpr int maxCursorDepth = 128;
std::array<Qt::CursorShape, maxCursorDepth> g_cursors{};
int g_cursorDepth = 0;

// Leaves the screen alone when the shape is already shown, so nested pushes of one cursor change
// nothing.
void showCursor(Qt::CursorShape shape)
{
    ScreenCursor &screen = ScreenCursor::instance();
    if (screen.cursor() != shape)
        screen.setCursor(shape);
}

// Asks the form until it allows the release, processing events meanwhile. False when the form went away
// or CanRelease raised.
bool waitUntilReleasable(QPointer<QWidget> &form)
{
    // Wakes the wait now and then, in case the answer changes without any event arriving.
    QTimer wakeUp;
    bool timerStarted = false;
    for (;;) {
        // Tested anew in every round: the events processed below may have deleted the form, which
        // the QPointer then shows as null.
        if (!form)
            return false;
        auto *controller = dynamic_cast<ImvFormController *>(form.data());
        if (!controller)
            return true;
        try {
            if (controller->CanRelease())
                return true;
        } catch (...) {
            return false;
        }
        if (!QCoreApplication::instance()) {
            QThread::msleep(10);
            continue;
        }
        if (!timerStarted) {
            wakeUp.start(50);
            timerStarted = true;
        }
        // Sleeps until an event arrives; the 50 ms timer bounds that sleep, so CanRelease is asked
        // again even when nothing else happens.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

// ---- Cursor stack -------------------------------------------------------------------------------------

void PushCursor(Qt::CursorShape Cursor)
{
    if (g_cursorDepth >= maxCursorDepth)
        throw Exception(QStringLiteral("Es wurden zu viele Cursor verwendet !\r\n\r\n"
                                       "Routine 'PushCursor' im Modul 'Tools'."));
    g_cursors[g_cursorDepth] = ScreenCursor::instance().cursor();
    showCursor(Cursor);
    // Counted last: if showing the cursor throws, the entry just saved does not count.
    ++g_cursorDepth;
}

void PopCursor()
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (g_cursorDepth > 0) {
        --g_cursorDepth;
        shape = g_cursors[g_cursorDepth];
    }
    showCursor(shape);
}

void resetCursorStack()
{
    g_cursorDepth = 0;
}

// ---- Busy hooks ---------------------------------------------------------------------------------------

void NotifyBusyStart()
{
    if (BusyStartHook)
        BusyStartHook();
}

void NotifyBusyEnd()
{
    if (BusyEndHook)
        BusyEndHook();
}

// ---- Form release -------------------------------------------------------------------------------------

void SafeReleaseForm(QPointer<QWidget> &Form)
{
    try {
        if (!Form || !waitUntilReleasable(Form))
            return;
        QWidget *form = Form.data();
        // A form with a window may have events or handlers of its own under way, which deleteLater
        // lets finish first.
        if (form->testAttribute(Qt::WA_WState_Created)) {
            form->deleteLater();
        } else {
            // Cleared before the delete, so code run by the destructor already finds Form null.
            Form = nullptr;
            delete form;
        }
    } catch (...) {
        // Releasing a form must never disturb its caller.
    }
}

// ---- Module start-up ----------------------------------------------------------------------------------

void startUITools()
{
    resetCursorStack();
    BusyStartHook = nullptr;
    BusyEndHook = nullptr;
}

void finishUITools()
{
    BusyStartHook = nullptr;
    BusyEndHook = nullptr;
}

} // namespace mv
