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
// User-interface thread only.
#include <QString>

namespace mv {

enum class TScriptedRunOutcome { Delivered = 0, Cancelled = 1, Refused = 2, Failed = 3 };

// Whether the command line asks for a scripted run (v present, nodb "1", rc "1", or rf present).
bool IsScriptedRun();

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
