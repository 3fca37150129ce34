// The whole update, the way a practice meets it: the program finds an update on the (loopback) server,
// downloads a new program file, a data file and a cabinet, writes the queue, starts the updater and ends;
// the updater replaces the files and starts the program again. The program is a stand-in built for the
// tests (updateprobe/); the updater is the real one.
#include "UpdateTestServer.h"
#include "app/auAutoUpgrader.h"
#include "app/updater/UpdaterNames.h"
#include "platform/Registry.h"
#include "platform/rtl/Ansi.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace mv;
using namespace mv::testing;

namespace {

const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// The new program: a script that records that it ran, and how.
const QByteArray newProgram = "#!/bin/sh\n{ echo 'run new'; for a in \"$@\"; do echo \"arg $a\"; done; } >> "
                              "\"$QUARLEN_PROBE_RECORD\"\n";

} // namespace

class UpdateInstallation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        prog = dir.filePath(QStringLiteral("prog"));
        tmp = dir.filePath(QStringLiteral("tmp"));
        record = dir.filePath(QStringLiteral("record.txt"));
        ASSERT_TRUE(QDir().mkpath(prog + "/hilfe"));
        ASSERT_TRUE(QDir().mkpath(tmp));
        ASSERT_TRUE(QFile::copy(QStringLiteral(MV_UPDATE_PROBE), prog + "/quarlen-feedback"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(MV_UPDATER_PATH), prog + "/" + updater::updaterFileName()));
        ASSERT_TRUE(QFile::setPermissions(prog + "/quarlen-feedback", executable));
        ASSERT_TRUE(QFile::setPermissions(prog + "/" + updater::updaterFileName(), executable));
        ASSERT_TRUE(writeFileBytes(prog + "/daten.txt", "alte Daten"));
        ASSERT_TRUE(writeFileBytes(prog + "/hilfe/hilfe.txt", "alte Hilfe"));

        // The cabinet: the help text anew and a new guide.
        const QString gcab = QStandardPaths::findExecutable(QStringLiteral("gcab"));
        ASSERT_FALSE(gcab.isEmpty()) << "gcab (tools/setup) is needed to build the cabinet";
        const QString src = dir.filePath(QStringLiteral("cab"));
        ASSERT_TRUE(QDir().mkpath(src));
        ASSERT_TRUE(writeFileBytes(src + "/hilfe.txt", "neue Hilfe"));
        ASSERT_TRUE(writeFileBytes(src + "/anleitung.txt", "Anleitung"));
        QProcess pack;
        pack.setWorkingDirectory(src);
        pack.start(gcab,
                   {QStringLiteral("-c"), QStringLiteral("-z"), dir.filePath(QStringLiteral("hilfe.cab")),
                    QStringLiteral("hilfe.txt"), QStringLiteral("anleitung.txt")});
        ASSERT_TRUE(pack.waitForFinished(30000));
        ASSERT_EQ(pack.exitCode(), 0);

        server.serve(QStringLiteral("/quarlen-feedback"), newProgram);
        server.serve(QStringLiteral("/daten.txt"), QByteArray("neue Daten"));
        server.serve(QStringLiteral("/hilfe.cab"), readFileBytes(dir.filePath(QStringLiteral("hilfe.cab"))));
        const QStringList info = {
            QStringLiteral("#version=0010000002"),
            QStringLiteral("#message={Neue Hilfe}"),
            QStringLiteral("#url=") + server.url(QStringLiteral("/quarlen-feedback")),
            QStringLiteral("#url0=") + server.url(QStringLiteral("/daten.txt")) +
                QStringLiteral("=%PROGRAMMDIR%\\daten.txt"),
            QStringLiteral("#url3=") + server.url(QStringLiteral("/hilfe.cab")) +
                QStringLiteral("=%PROGRAMMDIR%\\hilfe\\hilfe.cab"),
        };
        server.serve(QStringLiteral("/info.txt"), toAnsi(info.join(QStringLiteral("\r\n")) + "\r\n"));
        Registry(Registry::CurrentUser)
            .writeString(UpdateSettingsKey, InfoFileURLSetting, server.url(QStringLiteral("/info.txt")));
    }

    void TearDown() override
    {
        Registry(Registry::CurrentUser).deleteValue(UpdateSettingsKey, InfoFileURLSetting);
    }

    // Starts the program as the user would and lets it run until it has handed over and ended.
    void runProgram()
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUARLEN_TEMP"), tmp);
        environment.insert(QStringLiteral("QUARLEN_PROBE_RECORD"), record);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(prog + "/quarlen-feedback",
                      {QStringLiteral("/C:Testpraxis"), QStringLiteral("zwei Worte")});
        ASSERT_TRUE(program.waitForStarted());
        // The server answers from this event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 90000));
        EXPECT_EQ(program.exitCode(), 0) << records().join('\n').toStdString();
    }

    QStringList records() const
    {
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The lines of the run that started with Head, up to the next run.
    QStringList run(const QString &AHead) const
    {
        const QStringList lines = records();
        const qsizetype start = lines.indexOf(AHead);
        if (start < 0)
            return {};
        QStringList result;
        for (qsizetype i = start + 1; i < lines.size() && !lines.at(i).startsWith(QLatin1String("run ")); ++i)
            result << lines.at(i);
        return result;
    }

    // Waits until the updater has finished: its copy in the temporary folder removes itself last.
    void waitForUpdater()
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return !QFileInfo::exists(tmp + "/" + updater::updaterFileName()); }, 30000));
    }

    // What an update must not leave behind: the queue, downloads, unpacked files, new copies and backups.
    QStringList leftovers() const
    {
        QStringList found = QDir(tmp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QDirIterator it(prog, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QString name = it.fileName();
            if (name.contains(QLatin1String(".uTMP"), Qt::CaseInsensitive) ||
                name.contains(QLatin1String(".uNEW")) || name.contains(QLatin1String(".uBAK")) ||
                name.startsWith(QLatin1String(".mvupdate")))
                found << it.filePath();
        }
        return found;
    }

    QTemporaryDir dir;
    QString prog, tmp, record;
    UpdateTestServer server;
    // The restart switch first, then the program's own arguments as they were given.
    const QStringList restartArguments = {QStringLiteral("arg /X:upgrade"),
                                          QStringLiteral("arg /C:Testpraxis"),
                                          QStringLiteral("arg zwei Worte")};
};

TEST_F(UpdateInstallation, ReplacesTheFilesAndRestartsTheProgram)
{
    runProgram();
    EXPECT_EQ(run(QStringLiteral("run first")),
              QStringList({QStringLiteral("arg /C:Testpraxis"), QStringLiteral("arg zwei Worte"),
                           QStringLiteral("end")}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return records().contains(QStringLiteral("run new")); }, 30000))
        << records().join('\n').toStdString();
    waitForUpdater();

    EXPECT_EQ(readFileBytes(prog + "/quarlen-feedback"), newProgram);
    EXPECT_TRUE(QFileInfo(prog + "/quarlen-feedback").isExecutable());
    EXPECT_EQ(readFileBytes(prog + "/daten.txt"), QByteArray("neue Daten"));
    EXPECT_EQ(readFileBytes(prog + "/hilfe/hilfe.txt"), QByteArray("neue Hilfe"));
    EXPECT_EQ(readFileBytes(prog + "/hilfe/anleitung.txt"), QByteArray("Anleitung"));
    EXPECT_EQ(run(QStringLiteral("run new")), restartArguments);
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_EQ(server.requests(),
              QStringList({QStringLiteral("/info.txt"), QStringLiteral("/quarlen-feedback"),
                           QStringLiteral("/daten.txt"), QStringLiteral("/hilfe.cab")}));
}

TEST_F(UpdateInstallation, OneTargetUnwritable_EverythingStaysAndTheOldProgramRestarts)
{
    // Where the guide goes stands a folder: that stops root as well.
    ASSERT_TRUE(QDir().mkpath(prog + "/hilfe/anleitung.txt"));
    const QByteArray oldProgram = readFileBytes(prog + "/quarlen-feedback");
    runProgram();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            const QStringList lines = run(QStringLiteral("run restarted"));
            return !lines.isEmpty() && lines.last() == QLatin1String("end");
        },
        60000))
        << records().join('\n').toStdString();
    waitForUpdater();

    EXPECT_EQ(readFileBytes(prog + "/quarlen-feedback"), oldProgram);
    EXPECT_TRUE(QFileInfo(prog + "/quarlen-feedback").isExecutable());
    EXPECT_EQ(readFileBytes(prog + "/daten.txt"), QByteArray("alte Daten"));
    EXPECT_EQ(readFileBytes(prog + "/hilfe/hilfe.txt"), QByteArray("alte Hilfe"));
    EXPECT_FALSE(QFileInfo::exists(prog + "/hilfe/hilfe.cab"));
    EXPECT_TRUE(QFileInfo(prog + "/hilfe/anleitung.txt").isDir());
    EXPECT_FALSE(records().contains(QStringLiteral("run new")));

    // The old program, restarted with the restart switch, shows why and logs it.
    const QStringList restarted = run(QStringLiteral("run restarted"));
    ASSERT_GE(restarted.size(), 4);
    EXPECT_EQ(restarted.mid(0, 3), restartArguments);
    const QString message = restarted.at(3);
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("message Das Update von Quarlen Rückmeldesystem wurde nicht "
                                          "installiert.")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("an ihrer Stelle steht ein Ordner")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Alle Dateien sind wieder im bisherigen Stand")));
    const QString log = QString::fromUtf8(readFileBytes(prog + "/appdebug.log"));
    EXPECT_TRUE(log.contains(QStringLiteral("an ihrer Stelle steht ein Ordner"))) << log.toStdString();
    // Shown once: the message is gone with the queue and the downloads.
    EXPECT_EQ(leftovers(), QStringList());
}

// The program that started the updater may have ended with the reading end of the updater's output: a
// message written then is lost, the updater goes on (here: to its usage error, exit code 2).
TEST(Updater, OutputWithoutAReaderDoesNotEndIt)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]); // nobody ever reads
    const QByteArray updater = QByteArrayLiteral(MV_UPDATER_PATH);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ends[1], STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        ::execl(updater.constData(), updater.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(ends[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
}
