#include "app/UpdateRecovery.h"

#include "app/updater/UpdateInstaller.h"
#include "base/mvuAppEnvironment.h"
#include "platform/ChildProcess.h"

#include <QByteArrayList>
#include <QFile>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace mv {

namespace {

// The program file this process was started from, also when it has been replaced since.
QString programFile()
{
    QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (path.endsWith(QLatin1String(" (deleted)")))
        path.chop(10);
    return path;
}

// Whether the process runs the file that lies under the program's name now.
bool runsTheFileOnDisk(const QString &AProgram)
{
    struct stat running {};
    struct stat onDisk {};
    if (::stat("/proc/self/exe", &running) != 0 || ::stat(QFile::encodeName(AProgram).constData(), &onDisk) != 0)
        return true; // nothing else to run
    return running.st_dev == onDisk.st_dev && running.st_ino == onDisk.st_ino;
}

// Replaces this process with the program file on disk, with the arguments it was started with: the same
// process for whoever waits for it. Returns only when that fails.
void runTheFileOnDisk(const QString &AProgram)
{
    QFile commandLine(QStringLiteral("/proc/self/cmdline"));
    if (!commandLine.open(QIODevice::ReadOnly))
        return;
    QByteArrayList arguments = commandLine.readAll().split('\0');
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    if (arguments.isEmpty())
        return;
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray program = QFile::encodeName(AProgram);
    std::fflush(nullptr);
    markDescriptorsCloseOnExec();
    ::execv(program.constData(), argv.data());
}

} // namespace

void recoverInterruptedUpdateAtStart()
{
    const QString folder = GetFolderByKind(FolderKindTemp, QString(), false);
    if (folder.isEmpty())
        return;
    const updater::Recovery recovery = updater::recoverInterruptedUpdate(folder, true);
    if (!recovery.found)
        return;
    // An undo may have put the former program back under the name this process was started from (or a
    // finished install the new one): the program that runs is the one whose files are on disk.
    const QString program = programFile();
    if (program.isEmpty() || runsTheFileOnDisk(program))
        return;
    runTheFileOnDisk(program);
    // Still the program started before the files were put right: said as it is.
    const QString restart = QStringLiteral("Das Programm konnte danach nicht neu gestartet werden. Bitte beenden "
                                           "Sie es und starten Sie es erneut.");
    updater::writeUpdateReport(
        folder, !recovery.notRestored.isEmpty() ? recovery.message + QLatin1Char('\n') + restart
                : recovery.finished
                    ? QStringLiteral("Das Update wurde unterbrochen und jetzt abgeschlossen. ") + restart
                    : QStringLiteral("Das Update wurde unterbrochen und rückgängig gemacht; alle Dateien sind "
                                     "wieder im bisherigen Stand. ") +
                          restart);
}

} // namespace mv
