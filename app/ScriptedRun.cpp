/*
 * Records how a scripted run ended and redirects the program's messages while nobody can answer
 * them. startScriptedRun saves the two message hooks and replaces them with ScriptedRunMessage;
 * AttendScriptedRun later switches to wrappers that log and then call the saved hooks;
 * finishScriptedRun puts the saved hooks back. Independently of that, the Note functions overwrite
 * one shared outcome and text, which FinishScriptedRun turns into the exit code and the line on
 * standard error. All of this state is global and has no locking.
 */
#include "app/ScriptedRun.h"

#include "base/mvfBugReportForm.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuDebugLog.h"
#include "platform/CrashGuard.h"
#include "platform/TaskDialog.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace mv {

namespace {

// Cancelled is the starting value, so a run that ends without a note counts as cancelled.
TScriptedRunOutcome GOutcome = TScriptedRunOutcome::Cancelled;
QString GText;
// GBound covers the whole binding, from start to finish. GMessagesBound is true only while
// messages go to standard error, so it ends earlier when AttendScriptedRun is called.
bool GBound = false;
bool GMessagesBound = false;
int GCrashHandler = 0;
// The hooks found at the start. They are needed until finishScriptedRun, because the ShownMessage
// functions display through them.
TmvMessageDialogProc GSavedHook;
TmvMessageDialogProcEx GSavedHookEx;

// One line: line breaks and the writer's list marks become "; " between the parts (a blank after a part
// that ends a sentence, with ASentences).
QString oneLine(const QString &AText, bool ASentences = false)
{
    // "- Name fehlt\r\n- Code fehlt" becomes "Name fehlt; Code fehlt". With ASentences,
    // "Fertig.\nWeiter" becomes "Fertig. Weiter", because the first part ends in a full stop.
    QStringList parts;
    for (QString part : AText.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts)) {
        part = part.trimmed();
        if (part.startsWith(QLatin1String("- ")))
            part = part.mid(2).trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    QString line;
    for (const QString &part : std::as_const(parts)) {
        if (!line.isEmpty())
            line += ASentences && QStringLiteral(".!?:").contains(line.back()) ? QStringLiteral(" ")
                                                                               : QStringLiteral("; ");
        line += part;
    }
    return line;
}

} // namespace

void WriteStandardErrorLine(const QString &ALine)
{
    // The line goes out as UTF-8 bytes, umlauts included, and is flushed so that the caller can
    // read it at once.
    const QByteArray bytes = (ALine + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

bool IsScriptedRun()
{
    return HasCommandLineParam(QStringLiteral("v")) ||
           GetCommandLineParam(QStringLiteral("nodb")) == QLatin1String("1") ||
           GetCommandLineParam(QStringLiteral("rc")) == QLatin1String("1") ||
           HasCommandLineParam(QStringLiteral("rf"));
}

void NoteLetterDelivered()
{
    // The text of an earlier refusal or failure is dropped along with its outcome.
    GOutcome = TScriptedRunOutcome::Delivered;
    GText.clear();
}

void NoteLetterRefused(const QString &AReasons)
{
    GOutcome = TScriptedRunOutcome::Refused;
    GText = AReasons;
}

void NoteRunFailed(const QString &AText)
{
    GOutcome = TScriptedRunOutcome::Failed;
    GText = AText;
}

QString ScriptedRunLine()
{
    switch (GOutcome) {
    case TScriptedRunOutcome::Delivered:
        return QString();
    case TScriptedRunOutcome::Cancelled:
        return QStringLiteral("Abgebrochen: es wurde kein Dokument bereitgestellt.");
    case TScriptedRunOutcome::Refused:
        return QStringLiteral("Das Dokument wurde nicht bereitgestellt: ") + oneLine(GText);
    case TScriptedRunOutcome::Failed:
        return QStringLiteral("Fehler: ") + oneLine(GText);
    }
    return QString();
}

int FinishScriptedRun(int AExitCode)
{
    // In a scripted run the noted outcome replaces AExitCode entirely, so even a nonzero AExitCode
    // is lost when a delivery was noted.
    int result = AExitCode;
    if (IsScriptedRun()) {
        result = int(GOutcome);
        const QString line = ScriptedRunLine();
        if (!line.isEmpty())
            WriteStandardErrorLine(line);
    }
    // Has to come after the line and the code were taken from the notes, since it clears both.
    ResetScriptedRun();
    return result;
}

namespace {

// A message as one line: its caption and text.
QString messageLine(const QString &Caption, const QString &Text, const FormatArgs &Args)
{
    // The arguments are filled in before the text is joined, so line breaks inside an argument are
    // folded as well.
    const QString text = oneLine(MessageText(Text, Args), true);
    return Caption.isEmpty() ? text : oneLine(Caption, true) + QStringLiteral(": ") + text;
}

// What the user of a scripted run is shown goes into the debug log (level 1) as well, its detail with it:
// whoever runs the program by script can follow what the therapist was told.
void logShown(const QString &Caption, const QString &Text, const QString &Detail, const FormatArgs &Args)
{
    const QString line = QStringLiteral("Gezeigt: ") + messageLine(Caption, Text, Args);
    if (Detail.isEmpty())
        DebugLog(1, QStringLiteral("%s"), {line});
    else
        DebugLog(1, QStringLiteral("%s (%s)"), {line, oneLine(Detail)});
}

int ShownMessage(TmvMessageKind Kind, const QString &Caption, const QString &Text, const QString &Detail,
                 const FormatArgs &Args, TmvMessageDialogType DialogType, TmvMessageButtons StandardButtons,
                 const QStringList &CustomButtons)
{
    // Logged before the display, so the entry is there while the dialog still waits for an answer.
    logShown(Caption, Text, Detail, Args);
    // Without a saved hook there is no display to pass the message to, and the answer is 0.
    return GSavedHook
               ? GSavedHook(Kind, Caption, Text, Detail, Args, DialogType, StandardButtons, CustomButtons)
               : 0;
}

int ShownMessageEx(TmvMessageKind Kind, const QString &Caption, const QString &Text, const QString &Detail,
                   const FormatArgs &Args, TmvMessageDialogType DialogType, TmvMessageButtons StandardButtons,
                   const QStringList &CustomButtons, const QString &VerificationText, bool &Verified)
{
    logShown(Caption, Text, Detail, Args);
    return GSavedHookEx ? GSavedHookEx(Kind, Caption, Text, Detail, Args, DialogType, StandardButtons,
                                       CustomButtons, VerificationText, Verified)
                        : 0;
}

} // namespace

int ScriptedRunMessage(TmvMessageKind, const QString &Caption, const QString &Text, const QString &Detail,
                       const FormatArgs &Args, TmvMessageDialogType, TmvMessageButtons StandardButtons,
                       const QStringList &CustomButtons)
{
    const QString line = messageLine(Caption, Text, Args);
    WriteStandardErrorLine(line);
    if (!Detail.isEmpty())
        DebugLog(1, QStringLiteral("%s (%s)"), {line, Detail});
    TaskDialogOptions options;
    // Only the button bits that the task dialog knows are kept; the close answer is worked out
    // from these and the custom buttons without opening a dialog.
    options.commonButtons = StandardButtons.bits() & TaskDialogAllButtons;
    options.customButtons = CustomButtons;
    return taskDialogCloseResult(options);
}

void ScriptedRunCrashed(CrashReport &AReport, bool &AHandled)
{
    // An exception of another thread is left alone: AHandled keeps its value and no outcome is
    // noted.
    if (!AReport.isMainThread())
        return;
    const QString text = QStringLiteral("Das Programm wurde wegen eines unerwarteten Fehlers beendet.");
    // The outcome is noted first; the message after it goes through whichever hook is bound at
    // that moment, a line or a dialog.
    NoteRunFailed(text);
    ShowErrorMessageDetail(text, AReport.className() + QStringLiteral(": ") + AReport.message());
    // The report may not offer to continue, since the run is already recorded as failed.
    AReport.setCanContinue(false);
    AHandled = true;
}

void startScriptedRun()
{
    ResetScriptedRun();
    // A second start must not save the hooks again: it would save the replacements, and the real
    // display could no longer be restored.
    if (GBound || !IsScriptedRun())
        return;
    GSavedHook = MessageDialogHook;
    GSavedHookEx = MessageDialogHookEx;
    MessageDialogHook = ScriptedRunMessage;
    // The verification text is dropped and Verified keeps the value the caller gave it.
    MessageDialogHookEx = [](TmvMessageKind Kind, const QString &Caption, const QString &Text,
                             const QString &Detail, const FormatArgs &Args, TmvMessageDialogType DialogType,
                             TmvMessageButtons StandardButtons, const QStringList &CustomButtons,
                             const QString &, bool &) {
        return ScriptedRunMessage(Kind, Caption, Text, Detail, Args, DialogType, StandardButtons,
                                  CustomButtons);
    };
    GMessagesBound = true;
    SetBugReportUnattended(true);
    GCrashHandler = registerCrashHandler(ScriptedRunCrashed);
    GBound = true;
}

void AttendScriptedRun()
{
    // Does nothing in an ordinary run or on a second call. GBound stays set, so finishScriptedRun
    // still restores everything.
    if (!GMessagesBound)
        return;
    MessageDialogHook = ShownMessage;
    MessageDialogHookEx = ShownMessageEx;
    GMessagesBound = false;
}

void NoteSettingsFirst()
{
    if (IsScriptedRun())
        WriteStandardErrorLine(
            QStringLiteral("Zuerst müssen die Einstellungen vervollständigt werden: Das "
                           "Ausgangsverzeichnis ist nicht eingetragen oder nicht vorhanden."));
}

void finishScriptedRun()
{
    if (!GBound)
        return;
    // Restored before the saved copies are cleared.
    MessageDialogHook = GSavedHook;
    MessageDialogHookEx = GSavedHookEx;
    GSavedHook = nullptr;
    GSavedHookEx = nullptr;
    GMessagesBound = false;
    unregisterCrashHandler(GCrashHandler);
    GCrashHandler = 0;
    SetBugReportUnattended(false);
    GBound = false;
}

void ResetScriptedRun()
{
    GOutcome = TScriptedRunOutcome::Cancelled;
    GText.clear();
}

} // namespace mv
