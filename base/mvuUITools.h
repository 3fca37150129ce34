#pragma once
// The screen-cursor stack, the two busy hooks the database layer calls around its statements, and the
// release of a form once the form allows it. User-interface thread only; nothing here is locked.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <type_traits>

namespace mv {

// ---- Cursor stack -------------------------------------------------------------------------------------

// Saves the current screen cursor and shows Cursor. Up to 128 pushes can be open; the 129th raises
// Exception ("Es wurden zu viele Cursor verwendet ! ...") and changes nothing.
void PushCursor(Qt::CursorShape Cursor);
// Shows the cursor saved by the matching push; on an empty stack the default cursor (Qt::ArrowCursor).
void PopCursor();
// Empties the stack (start-up); the screen cursor stays as it is.
void resetCursorStack();

// ---- Busy hooks ---------------------------------------------------------------------------------------

// Empty after start-up; the base form's start-up fills them with a push of the current cursor and a pop.
extern std::function<void()> BusyStartHook;
extern std::function<void()> BusyEndHook;
// Call the hook when it is set.
void NotifyBusyStart();
void NotifyBusyEnd();

// ---- Form release -------------------------------------------------------------------------------------

// Releases Form once it allows it: a form that implements ImvFormController is asked CanRelease until it
// answers true, while the application's events are processed (no time limit). A form with a window is
// then deleted through the event queue (Form keeps pointing at it until then); any other form is
// deleted at once and Form cleared. Nothing happens when Form is null or is deleted while waiting.
// Never raises; a CanRelease that raises leaves the form alone.
void SafeReleaseForm(QPointer<QWidget> &Form);

template <class T> void SafeReleaseForm(QPointer<T> &Form)
{
    static_assert(std::is_base_of_v<QWidget, T>, "SafeReleaseForm takes a form");
    QPointer<QWidget> widget(Form.data());
    SafeReleaseForm(widget);
    if (!widget)
        Form = nullptr;
}

// ---- Module start-up ----------------------------------------------------------------------------------

void startUITools();  // empties the cursor stack, clears the busy hooks
void finishUITools(); // clears the busy hooks

} // namespace mv
