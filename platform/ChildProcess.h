#pragma once
// Starting child processes with only the descriptors they need.
//
// Without care a child inherits every descriptor the program has open without close-on-exec: pipes of
// libraries (D-Bus autolaunch, the office), sockets, database files. A child that outlives the program or
// keeps running holds them: a library waiting for the end of a pipe whose write end the child holds waits
// for good. Every start of a child process goes through this unit, so a child keeps standard input, output
// and error (0, 1, 2) and nothing else.
#include <QString>
#include <QStringList>

class QProcess;

namespace mv {

// Marks every descriptor from lowest up close-on-exec (close_range, else one by one from /proc/self/fd).
// Async-signal-safe, for a child between fork and exec; descriptors already close-on-exec (Qt's own pipe
// that reports a failed exec) keep working until the exec.
void markDescriptorsCloseOnExec(int lowest = 3) noexcept;
// The one-by-one way, used where close_range is missing; on its own for tests.
void markDescriptorsCloseOnExecByList(int lowest) noexcept;

// Sets the process's child modifier so that its child keeps only the descriptors QProcess sets up for
// it (standard input, output and error). Call before start(); replaces a modifier set earlier.
void startWithOwnDescriptorsOnly(QProcess &process);

// QProcess::startDetached with only standard input, output and error inherited (Qt's own detached start
// passes everything on): program, found on PATH when it holds no "/", runs with arguments in
// workingDirectory (empty: the current one) in a session of its own, and is not the program's child. It
// gets the program's environment with the "NAME=value" entries of environment added (replacing a variable
// of the same name). False when it could not be started (not found, not executable, no such folder); *pid
// is then untouched.
bool startDetachedProcess(const QString &program, const QStringList &arguments,
                          const QString &workingDirectory = QString(), qint64 *pid = nullptr,
                          const QStringList &environment = QStringList());

} // namespace mv
