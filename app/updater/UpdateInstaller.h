#pragma once
// The updater's work: applies an update that the program has downloaded, after the program has ended.
//
// The program leaves the downloads beside their targets or in the temporary folder, writes the queue file
// there and starts the updater with its own path, "+", the restart switch, its own arguments and the
// update method as one digit. The updater
// - finishes or undoes an install that an earlier run left unfinished (see the journal below);
// - waits for the program's process to end (the process id comes in QUARLEN_UPDATE_PID);
// - for the setup method starts the downloaded setup and ends;
// - otherwise moves the files the queue lists over their targets, and nothing else: "[Files]" lines
//   "<name>=<folder>" ("<name>.uTMP" of the queue's folder into that folder) and "<full path>=<target
//   path>" (a download beside the program, or a file unpacked from a cabinet into the temporary folder);
//   then, once every file is in place, runs the "[Executables]" lines in order, each once, and restarts
//   the program with the restart switch and its arguments.
//
// All or nothing for the files: every new file is first copied beside its target (".uNEW"), then each
// target is kept as a backup (".uBAK", a second link to the same file) while the new file is renamed over
// it, so that the target never goes missing. Any failure before every file is in place (a target that
// cannot be written, a missing download or program of the list, a full disk) puts every replaced file
// back, with the rights it had, and restarts the old program; the German reason goes into the report file
// beside the queue, which the program shows at its next start. Once every file is in place the update
// stays: a program of the list that fails then is reported, and the new program restarted. For the setup
// method the setup is the queue's first download. Targets must lie below the program folder, the common data folder or the temporary folder
// as the updater knows them; a path with "..", or one elsewhere, refuses the whole update before anything
// changes. Programs of the list are made executable for their owner only. Nothing is run through a shell:
// every program is started with its path and its arguments.
//
// The journal beside the queue is written (and synced with its folder) before the first change and after
// each step, and kept locked while the updater works; the queue is locked from the updater's start. When
// an install was cut off, the next start of the program or of the updater finishes it (once every file was
// in place) or puts every file back, removes what the install left (".uNEW", ".uBAK", ".uTMP") and leaves
// a German report.
//
// Qt Core only: the updater runs from the temporary folder without the program's libraries.
#include "app/updater/UpdaterNames.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class QProcess;

namespace mv::updater {

// What the program hands over on the command line.
struct UpdaterArguments {
    QString program;              // the program's absolute path
    QStringList restartArguments; // the restart switch (left out when blank), then the program's arguments
    int method = 0;               // 0 replace the files, 1 run the downloaded setup, 2 nothing to install
};
// Reads the arguments after the updater's own path. The program is empty when they do not have the form
// "<absolute program path> + <restart switch> [<argument> ...] <method digit>".
UpdaterArguments parseArguments(const QStringList &arguments);

// The queue file: sections "[Common]", "[Files]" and "[Executables]" (names ignore case).
struct UpdateQueue {
    QString application;
    QList<std::pair<QString, QString>> files; // "[Files]": name and value of each line, in order
    QStringList executables;                  // "[Executables]": a leading "<number>=" taken off
};
// Windows-1252 text with CR LF line ends (a bare LF is taken as well).
UpdateQueue parseQueue(const QByteArray &bytes);

struct UpdaterSettings {
    QString queueFile;                // the queue; the downloads of "<name>=<folder>" lie beside it
    QString commonDataFolder;         // a place targets may lie in besides the program and queue folders
    qint64 programPid = 0;            // the program's process; 0: not waited for
    int programEndTimeoutMs = 60000;  // how long the program may take to end
    int executableTimeoutMs = 600000; // how long each program of "[Executables]" may run
};

enum class UpdateOutcome {
    Installed,    // files replaced and kept, programs run (one that failed is in the message), program restarted
    SetupStarted, // the downloaded setup runs; the program is not restarted
    RolledBack,   // a failure: every file as before, the old program restarted
    NotInstalled, // the program did not end: nothing changed, nothing restarted
    Recovered,    // an install cut off earlier was finished or undone; no queue to install
};

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::NotInstalled;
    QString message;        // German; empty when the update was installed as it should be
    bool restarted = false; // the program was started again
};

// Applies the update as described above. The queue, the downloads and what was unpacked from them are
// gone afterwards, whatever the outcome; a message is also written to the report file.
UpdateResult applyUpdate(const UpdaterArguments &arguments, const UpdaterSettings &settings);

// Finishes or undoes the install whose journal lies in Folder when the updater that wrote it no longer
// runs, and writes what happened to the report file there. An install whose files were all in place is
// finished: the programs of the list that never started run now (one that was started is never started
// again); otherwise every file is put back. With RemoveUpdate the queue and the downloads go as well (the
// program's start); the updater's start keeps them after an undo, to install them anew. At the program's
// start a queue that no updater took up (it was cut off before its journal, or while it waited) goes with
// its downloads, and the report says that the update was not installed; it stays while an updater holds
// it or another process of the same program runs.
struct Recovery {
    bool found = false;    // there was an install to finish or undo, or a queue to drop
    bool finished = false; // it was complete and was finished; otherwise every file is as before
    QString message;       // German
    QString notRestored;   // the files an undo could not put back
};
Recovery recoverInterruptedUpdate(const QString &folder, bool removeUpdate);

// Writes Message as the report file in Folder, replacing one there (for the program's start).
void writeUpdateReport(const QString &folder, const QString &message);

// Whether Target may be written by an update: an absolute path without "..", below (not equal to) one of
// Folders, with links in its existing folders followed on both sides. Relative or empty folders count for
// nothing. The program checks its targets with this before anything is created or downloaded, the
// updater again before anything changes.
bool isAllowedTarget(const QString &target, const QStringList &folders);

// Why a write failed (an errno value), as the German half-sentence the program's and the updater's messages
// end with, from the one table of German reasons (systemErrorReason): "Auf dem Datenträger ist nicht genug
// Platz" for a full disk or quota.
QString writeErrorText(int error);

// For tests: the updater kills itself with SIGKILL right after the step with this number: 1 it holds the
// list (before it waits for the program), 2 its journal is on disk, then one step per journal line.
inline constexpr char stopAtStepVariable[] = "QUARLEN_UPDATER_STOP_AT";

// Every child process of the updater is set up here before it starts (the one place for what a child
// may inherit).
void prepareChildProcess(QProcess &process);

} // namespace mv::updater
