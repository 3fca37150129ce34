#pragma once
// The outcome of a scripted run: a start with switch v, nodb "1", rc "1" or rf, run by a caller that
// reads the program's exit code instead of its windows. The pages note what happened to the letter; when
// the run ends, FinishScriptedRun turns the last note into the exit code and one German line on standard
// error:
//
//   0  a letter was delivered (nothing on standard error)
//   1  cancelled: no letter was delivered and nothing went wrong
//   2  refused by the result-file writer (the reasons on the line)
//   3  an error: the database, the export folder, the template, the rendering, storing or handing out
//      the letter (the message on the line)
//
// A later note replaces an earlier one: a letter delivered after a refusal ends the run with 0.
//
// A scripted run shows the wizard to the therapist: while its window is there, messages and questions are
// boxes as in every run. Only until the run knows that it shows a window (its database opened) are its
// messages lines on standard error (ScriptedRunMessage), so that a run that ends at once never waits for
// a click. User-interface thread only.
#include "base/mvuMessages.h"

#include <QString>

namespace mv {

class CrashReport;

enum class TScriptedRunOutcome { Delivered = 0, Cancelled = 1, Refused = 2, Failed = 3 };

// Whether the command line asks for a scripted run (v present, nodb "1", rc "1", or rf present). The
// one rule: every part that behaves differently in a scripted run asks here.
bool IsScriptedRun();

// One line on standard error, for the caller of a scripted run.
void WriteStandardErrorLine(const QString &ALine);

// The display of a scripted run's messages: the caption and the message text as one line on standard
// error, the detail into the debug log (level 1); nothing is shown and nothing waits. Answers as the
// close box of the dialog would (Cancel, else No, ...; the last custom button), the answer that keeps
// things as they are.
int ScriptedRunMessage(TmvMessageKind Kind, const QString &Caption, const QString &Text, const QString &Detail,
                       const FormatArgs &Args, TmvMessageDialogType DialogType,
                       TmvMessageButtons StandardButtons, const QStringList &CustomButtons);
// The crash handler of a scripted run (registered after the crash dialog's, which leaves the report to
// it): the exception ends the run as an error with a German line; nothing waits for a click.
void ScriptedRunCrashed(CrashReport &AReport, bool &AHandled);

// Module start: for a scripted run, ScriptedRunMessage becomes the display of every message (both
// hooks), and an exception that reaches the event loop shows no crash dialog: it ends the run as an error
// ("Das Programm wurde wegen eines unerwarteten Fehlers beendet.", the exception in the debug log and the
// crash log). The module's end puts the previous display and crash dialog back.
void startScriptedRun();
void finishScriptedRun();
// The run shows its window: from now on its messages and questions are shown and answered by the user,
// through the display that was there before the module's start; each one shown also goes into the debug
// log (level 1), with its detail. The crash handling stays.
void AttendScriptedRun();

// The settings must be completed before a scripted run can deliver (no usable export folder): said at
// once as one line on standard error, while the settings page waits for the user.
void NoteSettingsFirst();

// What happened to the letter. AReasons are the writer's lines ("- ..." each); AText a message, which
// may span lines.
void NoteLetterDelivered();
void NoteLetterRefused(const QString &AReasons);
void NoteRunFailed(const QString &AText);

// The line for standard error of the outcome noted so far (a run with no note counts as cancelled; empty
// for a delivered letter).
QString ScriptedRunLine();

// The end of the run: for a scripted run writes the line to standard error and answers the outcome's
// exit code; any other run answers AExitCode unchanged and writes nothing. Forgets the notes.
int FinishScriptedRun(int AExitCode);
// Forgets the notes (module start; a test's new run).
void ResetScriptedRun();

} // namespace mv
