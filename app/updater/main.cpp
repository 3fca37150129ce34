// The updater: started by the program after it has downloaded an update, from the temporary folder, with
// the program's path, "+", the restart switch, the program's arguments and the update method.
#include "app/updater/UpdateInstaller.h"
#include "platform/ShellFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    // The program that started it may be gone with its end of our output: a message written then must not
    // end the updater half-way through an install.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const mv::updater::UpdaterArguments given = mv::updater::parseArguments(arguments);
    if (given.program.isEmpty()) {
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("Aufruf: %1 <Programm> + <Neustart-Schalter> [<Argument> ...] <Methode>")
                         .arg(mv::updater::updaterFileName())
                         .toUtf8()
                         .constData());
        return 2;
    }
    // The program puts the queue beside the copy of the updater that it starts.
    const QString ownFolder = QCoreApplication::applicationDirPath();
    mv::updater::UpdaterSettings settings;
    settings.queueFile = ownFolder + QLatin1Char('/') + mv::updater::queueFileName();
    settings.commonDataFolder = mv::shellFolderPath(mv::CSIDL_COMMON_APPDATA);
    settings.programPid = qEnvironmentVariable(mv::updater::programPidVariable).toLongLong();
    const mv::updater::UpdateResult result = mv::updater::applyUpdate(given, settings);
    // The copy in the temporary folder has done its work; the one beside the program stays.
    if (QDir::cleanPath(ownFolder) != QFileInfo(given.program).absolutePath())
        QFile::remove(QCoreApplication::applicationFilePath());
    return result.outcome == mv::updater::UpdateOutcome::Installed ||
                   result.outcome == mv::updater::UpdateOutcome::SetupStarted ||
                   result.outcome == mv::updater::UpdateOutcome::Recovered
               ? 0
               : 1;
}
