#pragma once
// The shell's "open" on Linux: xdg-open started detached with the file as its one argument (no shell in
// between). The result keeps the shell's numbering, so callers keep their error table: above 32 is
// success.
//
// The launcher can be replaced (tests), so nothing is started for real.
#include <QString>
#include <QStringList>

#include <functional>

namespace mv {

// Results in the shell's numbering.
constexpr int ShellExecuteSucceeded = 42;
constexpr int SE_ERR_FNF = 2;      // file not found
constexpr int SE_ERR_PNF = 3;      // folder not found
constexpr int SE_ERR_NOASSOC = 31; // nothing handles the file, or the verb is not supported

// The show command the system passes for a normal window.
constexpr int SW_SHOWNORMAL = 1;

// Starts program with arguments in workingDirectory (empty: the current one) without waiting; false when
// it could not be started.
using ShellLauncher = std::function<bool(const QString &program, const QStringList &arguments,
                                         const QString &workingDirectory)>;

// Opens fileName with the desktop's handler for its type. Only the verb "open" (or an empty verb) is
// known; any other verb gives SE_ERR_NOASSOC. A missing file gives SE_ERR_FNF, or SE_ERR_PNF when its
// folder is missing too; a relative name is taken relative to directory when given, and the handler
// always receives the absolute path. Parameters and showCommand have no counterpart for documents and
// are ignored. Gives SE_ERR_NOASSOC when xdg-open cannot be started.
int shellExecute(const QString &verb, const QString &fileName, const QString &parameters,
                 const QString &directory, int showCommand);

// Replaces the launcher; an empty one restores startDetachedProcess (ChildProcess.h). Returns the previous
// launcher.
ShellLauncher setShellLauncher(ShellLauncher launcher);

} // namespace mv
