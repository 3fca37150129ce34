#pragma once
// The message routines: every message box of the program ends in ShowMessageDialog, which hands it to the
// installable display callback MessageDialogHook and, when asked, writes it to the event log. Nothing is
// drawn here; mvuMessageBinder installs the task dialog as the display at start-up, tests install
// base/testing/MessageRecorder.h.
//
// Text is a format pattern only when arguments are given: without arguments it is shown as it stands,
// so a "%" in a message (an SQL LIKE, a URL) needs no escaping.
//
// The event log is syslog (platform/EventLog.h) under the source "morvane"; it needs neither a
// registered source nor a message library, so none is loaded. User-interface thread only.
#include "base/ErrorReasons.h"
#include "platform/rtl/SysUtils.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace mv {

// Decides the event-log entry (see MessageKindEvents).
enum TmvMessageKind : uint8_t { mkError, mkWarning, mkInformation, mkSuccess };

// The icon of the dialog, passed unchanged to the display.
enum TmvMessageDialogType : uint8_t {
    mdtNone = 0,
    mdtWarning = 1,
    mdtQuestion = 2,
    mdtError = 3,
    mdtInformation = 4,
    mdtUnused = 5,
    mdtShield = 6,
};

// The six standard buttons, in the task dialog's order.
enum TmvMessageButton : uint8_t { mbtOK, mbtYes, mbtNo, mbtCancel, mbtRetry, mbtClose };

// A set of standard buttons: bit n stands for the button with ordinal n. It may name the default button
// (the one Enter chooses); without one the display chooses.
class TmvMessageButtons {
public:
    constexpr TmvMessageButtons() = default;
    constexpr TmvMessageButtons(std::initializer_list<TmvMessageButton> buttons)
    {
        for (TmvMessageButton button : buttons)
            m_bits |= uint8_t(1u << button);
    }
    static constexpr TmvMessageButtons fromBits(uint8_t bits)
    {
        TmvMessageButtons set;
        set.m_bits = bits;
        return set;
    }
    // The same buttons with this one as the default, as a question that would throw something away has
    // its "No".
    constexpr TmvMessageButtons withDefault(TmvMessageButton button) const
    {
        TmvMessageButtons set = *this;
        set.m_default = uint8_t(button);
        return set;
    }
    constexpr bool contains(TmvMessageButton button) const { return m_bits & (1u << button); }
    constexpr bool isEmpty() const { return m_bits == 0; }
    constexpr uint8_t bits() const { return m_bits; }
    constexpr bool hasDefault() const { return m_default != NoDefault; }
    // Meaningful only with hasDefault().
    constexpr TmvMessageButton defaultButton() const { return TmvMessageButton(m_default); }
    friend constexpr bool operator==(TmvMessageButtons a, TmvMessageButtons b)
    {
        return a.m_bits == b.m_bits && a.m_default == b.m_default;
    }

private:
    static constexpr uint8_t NoDefault = 0xFF;
    uint8_t m_bits = 0;
    uint8_t m_default = NoDefault;
};

// The event-log entry of a message kind: the event type (error 1, warning 2, information 4, success 0)
// and the event id. Every entry has the category 1.
struct TmvMessageKindEvent {
    int EventType;
    uint32_t EventID;
};
extern const TmvMessageKindEvent MessageKindEvents[4];
constexpr int MessageEventCategory = 1;
// The event source of every entry.
extern const QString MessageEventSource; // "morvane"

// The message kind of a dialog type, used where only a dialog type is given: none and unused give
// success, warning gives warning, error gives error, question, information and shield give information.
TmvMessageKind MessageKindOfDialogType(TmvMessageDialogType DialogType);

// The display callback: takes the message and returns the dialog's result.
using TmvMessageDialogProc =
    std::function<int(TmvMessageKind Kind, const QString &Caption, const QString &Text, const QString &Detail,
                      const FormatArgs &Args, TmvMessageDialogType DialogType,
                      TmvMessageButtons StandardButtons, const QStringList &CustomButtons)>;
// The second display callback, with a verification check box (its text, and its state in and out).
using TmvMessageDialogProcEx = std::function<int(
    TmvMessageKind Kind, const QString &Caption, const QString &Text, const QString &Detail,
    const FormatArgs &Args, TmvMessageDialogType DialogType, TmvMessageButtons StandardButtons,
    const QStringList &CustomButtons, const QString &VerificationText, bool &VerificationChecked)>;

// Empty after start-up; the binder installs the task dialog. No routine here calls the Ex form.
extern TmvMessageDialogProc MessageDialogHook;
extern TmvMessageDialogProcEx MessageDialogHookEx;

// True when the event log takes entries (set at start-up from eventLogAvailable()).
extern bool EventLogEnabled;

// The text a message shows: Text formatted with Args, or Text unchanged when Args is empty.
// Raises EConvertError when Args do not fit Text.
QString MessageText(const QString &Text, const FormatArgs &Args);

// Calls MessageDialogHook with everything but LogToEventLog and returns its result; 0 and nothing shown
// when no hook is installed. With LogToEventLog the message is then written to the event log (when
// enabled): one entry with Caption, a line break and the message text, without the detail.
int ShowMessageDialog(TmvMessageKind Kind, const QString &Caption, const QString &Text, const QString &Detail,
                      const FormatArgs &Args, TmvMessageDialogType DialogType,
                      TmvMessageButtons StandardButtons, const QStringList &CustomButtons,
                      bool LogToEventLog);

// Error (error icon), warning and information: empty caption, no arguments, button OK, no logging.
int ShowErrorMessage(const QString &Text);
int ShowErrorMessageDetail(const QString &Text, const QString &Detail);
int ShowWarningMessage(const QString &Text);
int ShowInfoMessage(const QString &Text);
// Kind 0 shows an error, 1 a warning, 2 an information; any other kind shows nothing.
void ShowMessageByKind(int Kind, const QString &Text);
// GermanErrorReason (base/ErrorReasons.h): the German reading of an English technical text.
// An error as one line, where no detail can hold the original (a line on standard error): AText (what
// the program could not do) followed by the reading of ATechnical. A text without a known reading may be
// the program's own and follows AText as it is.
QString ErrorTextWithReason(const QString &AText, const QString &ATechnical);
// An error message: AText followed by the reading of ATechnical as the main text, ATechnical itself only
// in the detail and the debug log (level 1). Without a known reading the main text is AText alone, or
// ATechnical when AText is empty (then the program's own text).
int ShowErrorMessageCause(const QString &AText, const QString &ATechnical);
// A question with custom buttons: kind from the dialog type, no standard buttons, no logging. With the
// task dialog the result is the 1-based number of the chosen button.
int ButtonMessageDialog(const QString &Caption, const QString &Text, const QString &Detail,
                        const FormatArgs &Args, TmvMessageDialogType DialogType,
                        const QStringList &CustomButtons);

// Writes one event-log entry for the message when EventLogEnabled; nothing otherwise. Never raises for
// the log itself (a format error of Text and Args does).
void WriteEventLogEntry(TmvMessageKind Kind, const QString &Caption, const QString &Text,
                        const FormatArgs &Args);

// Module start: both hooks empty, EventLogEnabled from the platform's event log.
void startMessages();
void finishMessages();

} // namespace mv
