/*
 * Opens an existing file through xdg-open and reports the outcome as a shell result number. The
 * verb, the name and the file's existence are checked in that order before anything is started.
 * The launcher kept in launcherSlot does the start if one is set, otherwise startDetached.
 */
#include "platform/ShellExecute.h"

#include "platform/ChildProcess.h"

#include <QDir>
#include <QFileInfo>

namespace mv {

namespace {

ShellLauncher &launcherSlot()
{
    static ShellLauncher launcher;
    return launcher;
}

bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    return startDetachedProcess(program, arguments, workingDirectory);
}

} // namespace

ShellLauncher setShellLauncher(ShellLauncher launcher)
{
    // The old launcher is moved out before its slot is filled, so a caller can restore it by
    // passing the returned one back.
    ShellLauncher previous = std::move(launcherSlot());
    launcherSlot() = std::move(launcher);
    return previous;
}

int shellExecute(const QString &verb, const QString &fileName, const QString &parameters,
                 const QString &directory, int showCommand)
{
    Q_UNUSED(parameters);
    Q_UNUSED(showCommand);
    if (!verb.isEmpty() && verb.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0)
        return SE_ERR_NOASSOC;

    if (fileName.isEmpty())
        return SE_ERR_FNF;
    QFileInfo file(QDir::fromNativeSeparators(fileName));
    // "a.txt" with the directory "/docs" becomes "/docs/a.txt"; without a directory it counts from
    // the current folder of the process.
    if (file.isRelative() && !directory.isEmpty())
        file.setFile(QDir(QDir::fromNativeSeparators(directory)), file.filePath());
    if (!file.exists())
        return QFileInfo::exists(file.absolutePath()) ? SE_ERR_FNF : SE_ERR_PNF;

    // An absolute path cannot be mistaken for one of xdg-open's options.
    const QStringList arguments{file.absoluteFilePath()};
    const ShellLauncher &launcher = launcherSlot();
    const bool started = launcher ? launcher(QStringLiteral("xdg-open"), arguments, directory)
                                  : startDetached(QStringLiteral("xdg-open"), arguments, directory);
    // Success means that xdg-open was started, not that the document opened, since nothing waits
    // for it.
    return started ? ShellExecuteSucceeded : SE_ERR_NOASSOC;
}

} // namespace mv
