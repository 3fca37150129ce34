/*
 * Turns the short message calls into one full call of ShowMessageDialog, which passes the message
 * to the installed hook and then optionally logs it. The hooks and the logging switch are global
 * state that startMessages resets, so a display has to be installed after it. The error routines
 * with a technical text first look up a readable reason and decide from it what becomes main text
 * and what becomes detail.
 */
#include "base/mvuMessages.h"

#include "base/mvuDebugLog.h"
#include "base/mvuStrUtils.h"
#include "platform/EventLog.h"

namespace mv {

// Indexed directly by TmvMessageKind, so the rows must stay in the order of that enum.
const TmvMessageKindEvent MessageKindEvents[4] = {
    {EventLogError, 0xC0020064u},       // mkError
    {EventLogWarning, 0x80020065u},     // mkWarning
    {EventLogInformation, 0x40020066u}, // mkInformation
    {EventLogSuccess, 0x00020067u},     // mkSuccess
};

const QString MessageEventSource = QStringLiteral("morvane");

TmvMessageDialogProc MessageDialogHook;
TmvMessageDialogProcEx MessageDialogHookEx;
bool EventLogEnabled = false;

// Values outside the enum also end in the default branch, so the result is a valid index into
// MessageKindEvents.
TmvMessageKind MessageKindOfDialogType(TmvMessageDialogType DialogType)
{
    switch (DialogType) {
    case mdtWarning:
        return mkWarning;
    case mdtError:
        return mkError;
    case mdtQuestion:
    case mdtInformation:
    case mdtShield:
        return mkInformation;
    default:
        return mkSuccess;
    }
}

QString MessageText(const QString &Text, const FormatArgs &Args)
{
    return Args.empty() ? Text : Format(Text, Args);
}

void WriteEventLogEntry(TmvMessageKind Kind, const QString &Caption, const QString &Text,
                        const FormatArgs &Args)
{
    // The range test protects the table access below: mkSuccess is 3, the last of the four rows.
    if (!EventLogEnabled || Kind > mkSuccess)
        return;
    EventLogEntry entry;
    entry.source = MessageEventSource;
    entry.type = MessageKindEvents[Kind].EventType;
    entry.eventId = MessageKindEvents[Kind].EventID;
    entry.category = MessageEventCategory;
    entry.text = Caption + QLatin1String("\r\n") + MessageText(Text, Args);
    reportEvent(entry);
}

int ShowMessageDialog(TmvMessageKind Kind, const QString &Caption, const QString &Text, const QString &Detail,
                      const FormatArgs &Args, TmvMessageDialogType DialogType,
                      TmvMessageButtons StandardButtons, const QStringList &CustomButtons, bool LogToEventLog)
{
    int result = 0;
    if (MessageDialogHook)
        result =
            MessageDialogHook(Kind, Caption, Text, Detail, Args, DialogType, StandardButtons, CustomButtons);
    // Logging comes after the hook has returned, so an exception from the hook leaves no entry.
    // Without a hook the message can still be logged.
    if (LogToEventLog)
        WriteEventLogEntry(Kind, Caption, Text, Args);
    return result;
}

int ShowErrorMessage(const QString &Text)
{
    return ShowMessageDialog(mkError, QString(), Text, QString(), {}, mdtError, {mbtOK}, {}, false);
}

int ShowErrorMessageDetail(const QString &Text, const QString &Detail)
{
    return ShowMessageDialog(mkError, QString(), Text, Detail, {}, mdtError, {mbtOK}, {}, false);
}

QString ErrorTextWithReason(const QString &AText, const QString &ATechnical)
{
    const QString reason = GermanErrorReason(ATechnical);
    return ConcatNonEmpty(AText, reason.isEmpty() ? ATechnical : reason, QStringLiteral(" "), false);
}

int ShowErrorMessageCause(const QString &AText, const QString &ATechnical)
{
    const QString reason = GermanErrorReason(ATechnical);
    // With neither a lead text nor a known reason, the technical text is all there is to show, so
    // it moves up to the main text.
    const QString text = AText.isEmpty() && reason.isEmpty()
                             ? ATechnical
                             : ConcatNonEmpty(AText, reason, QStringLiteral(" "), false);
    // This also catches an AText equal to ATechnical without a reason. A detail would only repeat
    // the main text, so none is given and nothing goes to the debug log.
    if (text == ATechnical)
        return ShowErrorMessage(text);
    // Both texts go in as arguments, not as part of the pattern, so a "%" in them is not read as a
    // placeholder.
    DebugLog(1, QStringLiteral("%s (%s)"), {text, ATechnical});
    return ShowErrorMessageDetail(text, ATechnical);
}

int ShowWarningMessage(const QString &Text)
{
    return ShowMessageDialog(mkWarning, QString(), Text, QString(), {}, mdtWarning, {mbtOK}, {}, false);
}

int ShowInfoMessage(const QString &Text)
{
    return ShowMessageDialog(mkInformation, QString(), Text, QString(), {}, mdtInformation, {mbtOK}, {},
                             false);
}

// The dialog results are dropped, so a caller cannot tell whether anything was shown.
void ShowMessageByKind(int Kind, const QString &Text)
{
    switch (Kind) {
    case 0:
        ShowErrorMessage(Text);
        break;
    case 1:
        ShowWarningMessage(Text);
        break;
    case 2:
        ShowInfoMessage(Text);
        break;
    default:
        break;
    }
}

int ButtonMessageDialog(const QString &Caption, const QString &Text, const QString &Detail,
                        const FormatArgs &Args, TmvMessageDialogType DialogType,
                        const QStringList &CustomButtons)
{
    return ShowMessageDialog(MessageKindOfDialogType(DialogType), Caption, Text, Detail, Args, DialogType, {},
                             CustomButtons, false);
}

void startMessages()
{
    MessageDialogHook = nullptr;
    MessageDialogHookEx = nullptr;
    EventLogEnabled = eventLogAvailable();
}

// Has to run after the binder's end: an unbind that came later would put its saved hooks back into
// the cleared variables.
void finishMessages()
{
    MessageDialogHook = nullptr;
    MessageDialogHookEx = nullptr;
    EventLogEnabled = false;
}

} // namespace mv
