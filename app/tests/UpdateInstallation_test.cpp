// The whole update, the way a practice meets it: the program finds an update on the (loopback) server,
// downloads a new program file, a data file, a cabinet and a program to run afterwards, writes the queue,
// starts the updater and ends; the updater replaces the files, runs the listed programs and starts the
// program again. The program is a stand-in built for the tests (updateprobe/) that records which build of
// it runs; the update's program is a copy of it marked as the new build. The updater is the real one.
#include "UpdateTestServer.h"
#include "app/auAutoUpgrader.h"
#include "app/updater/UpdateInstaller.h"
#include "app/updater/UpdaterNames.h"
#include "platform/Registry.h"
#include "platform/rtl/Ansi.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

using namespace mv;
using namespace mv::testing;

namespace {

const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

// The programs the update lists: one it brings, one the program folder holds already (without the right to
// run). Each notes that it ran beside the record.
const QByteArray afterwards = "#!/bin/sh\necho nachlauf >> \"$QUARLEN_PROBE_RECORD.ran\"\n";
const QByteArray present = "#!/bin/sh\necho vorher >> \"$QUARLEN_PROBE_RECORD.ran\"\n";
const QFile::Permissions readable =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// One start of the probe as it recorded it: "first" or "restarted", the build that ran ("old", "new"),
// then its arguments, the messages it showed and "end" once it has ended.
struct ProbeRun {
    QString kind;
    QString image;
    QStringList arguments;
    QStringList messages;
    bool ended = false;
};

} // namespace

class UpdateInstallation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        prog = dir.filePath(QStringLiteral("prog"));
        tmp = dir.filePath(QStringLiteral("tmp"));
        record = dir.filePath(QStringLiteral("record.txt"));
        oldProgram = readFileBytes(QStringLiteral(MV_UPDATE_PROBE));
        ASSERT_FALSE(oldProgram.isEmpty());
        newProgram = oldProgram + "\nquarlen-probe-image:new\n";
        ASSERT_NO_FATAL_FAILURE(prepareFolders());

        // The cabinet: the help text anew and a new guide.
        ASSERT_TRUE(makeCabinet(dir.filePath(QStringLiteral("hilfe.cab")),
                                dir.filePath(QStringLiteral("cab")),
                                {{QStringLiteral("hilfe.txt"), QByteArray("neue Hilfe")},
                                 {QStringLiteral("anleitung.txt"), QByteArray("Anleitung")}}))
            << "gcab (tools/setup) is needed to build the cabinet";

        server.serve(QStringLiteral("/quarlen-feedback"), newProgram);
        server.serve(QStringLiteral("/daten.txt"), QByteArray("neue Daten"));
        server.serve(QStringLiteral("/hilfe.cab"), readFileBytes(dir.filePath(QStringLiteral("hilfe.cab"))));
        server.serve(QStringLiteral("/nachlauf.sh"), afterwards);
        const QStringList info = {
            QStringLiteral("#version=0010000002"),
            QStringLiteral("#message={Neue Hilfe}"),
            QStringLiteral("#url=") + server.url(QStringLiteral("/quarlen-feedback")),
            QStringLiteral("#url0=") + server.url(QStringLiteral("/daten.txt")) +
                QStringLiteral("=%PROGRAMMDIR%\\daten.txt"),
            QStringLiteral("#url3=") + server.url(QStringLiteral("/hilfe.cab")) +
                QStringLiteral("=%PROGRAMMDIR%\\hilfe\\hilfe.cab"),
            QStringLiteral("#url4=") + server.url(QStringLiteral("/nachlauf.sh")) +
                QStringLiteral("=%PROGRAMMDIR%\\nachlauf.sh"),
            QStringLiteral("#exe=%PROGRAMMDIR%\\vorher.sh"),
            QStringLiteral("#exe0=%PROGRAMMDIR%\\nachlauf.sh"),
        };
        server.serve(QStringLiteral("/info.txt"), toAnsi(info.join(QStringLiteral("\r\n")) + "\r\n"));
        Registry(Registry::CurrentUser)
            .writeString(UpdateSettingsKey, InfoFileURLSetting, server.url(QStringLiteral("/info.txt")));
    }

    // The practice before the update: the program, its updater, a data file, the help and a program of the
    // list that is there already; nothing in the temporary folder.
    void prepareFolders()
    {
        for (const QString &path : {prog, tmp}) {
            if (QFileInfo::exists(path)) {
                ASSERT_TRUE(QDir(path).removeRecursively());
            }
        }
        QFile::remove(record);
        QFile::remove(record + ".ran");
        ASSERT_TRUE(QDir().mkpath(prog + "/hilfe"));
        ASSERT_TRUE(QDir().mkpath(tmp));
        ASSERT_TRUE(QFile::copy(QStringLiteral(MV_UPDATE_PROBE), prog + "/quarlen-feedback"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(MV_UPDATER_PATH), prog + "/" + updater::updaterFileName()));
        ASSERT_TRUE(QFile::setPermissions(prog + "/quarlen-feedback", executable));
        ASSERT_TRUE(QFile::setPermissions(prog + "/" + updater::updaterFileName(), executable));
        ASSERT_TRUE(writeFileBytes(prog + "/daten.txt", "alte Daten"));
        ASSERT_TRUE(writeFileBytes(prog + "/hilfe/hilfe.txt", "alte Hilfe"));
        ASSERT_TRUE(writeFileBytes(prog + "/vorher.sh", present));
        ASSERT_TRUE(QFile::setPermissions(prog + "/vorher.sh", readable));
    }

    void TearDown() override
    {
        Registry(Registry::CurrentUser).deleteValue(UpdateSettingsKey, InfoFileURLSetting);
    }

    // Starts the program as the user would and lets it run until it has handed over and ended.
    void runProgram(const QStringList &AArguments = {QStringLiteral("/C:Testpraxis"),
                                                     QStringLiteral("zwei Worte")},
                    int AStopAtStep = 0)
    {
        QProcess program;
        QProcessEnvironment environment = this->environment();
        if (AStopAtStep > 0)
            environment.insert(QString::fromLatin1(updater::stopAtStepVariable),
                               QString::number(AStopAtStep));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(prog + "/quarlen-feedback", AArguments);
        ASSERT_TRUE(program.waitForStarted());
        // The server answers from this event loop.
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 90000));
        EXPECT_EQ(program.exitCode(), 0) << records().join('\n').toStdString();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUARLEN_TEMP"), tmp);
        environment.insert(QStringLiteral("QUARLEN_PROBE_RECORD"), record);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.remove(QString::fromLatin1(updater::stopAtStepVariable));
        return environment;
    }

    QStringList records() const { return linesOf(record); }

    static QStringList linesOf(const QString &AFile)
    {
        QFile file(AFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The probe's starts as recorded, in order.
    QList<ProbeRun> runs() const
    {
        QList<ProbeRun> result;
        for (const QString &line : records()) {
            if (line.startsWith(QLatin1String("run "))) {
                result.append(ProbeRun{line.mid(4), {}, {}, {}, false});
                continue;
            }
            if (result.isEmpty())
                continue;
            ProbeRun &run = result.last();
            if (line.startsWith(QLatin1String("image ")))
                run.image = line.mid(6);
            else if (line.startsWith(QLatin1String("arg ")))
                run.arguments << line.mid(4);
            else if (line.startsWith(QLatin1String("message ")))
                run.messages << line.mid(8).replace(QLatin1String("\\n"), QLatin1String("\n"));
            else if (line == QLatin1String("end"))
                run.ended = true;
        }
        return result;
    }

    // Whether a restarted run after the first Count runs has been recorded.
    bool restartedAfter(qsizetype ACount) const
    {
        const QList<ProbeRun> all = runs();
        for (qsizetype i = ACount; i < all.size(); ++i)
            if (all.at(i).kind == QLatin1String("restarted"))
                return true;
        return false;
    }

    // The restarted run after the first Count runs, once it has recorded everything (its whole argument
    // list and what it showed) and ended.
    ProbeRun restartedRun(qsizetype ACount) const
    {
        const auto find = [this, ACount]() -> std::optional<ProbeRun> {
            const QList<ProbeRun> all = runs();
            for (qsizetype i = ACount; i < all.size(); ++i)
                if (all.at(i).kind == QLatin1String("restarted") && all.at(i).ended)
                    return all.at(i);
            return std::nullopt;
        };
        std::optional<ProbeRun> run;
        const bool recorded = QTest::qWaitFor(
            [&] {
                run = find();
                return run.has_value();
            },
            30000);
        EXPECT_TRUE(recorded) << records().join('\n').toStdString();
        return run.value_or(ProbeRun{});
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

    // The rights of a file for owner, group and others.
    static QFile::Permissions modes(const QString &APath)
    {
        return QFileInfo(APath).permissions() &
               ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    }

    // The practice as before the update, byte for byte and with the rights it had.
    void expectOld()
    {
        EXPECT_EQ(readFileBytes(prog + "/quarlen-feedback"), oldProgram);
        EXPECT_EQ(modes(prog + "/quarlen-feedback"), executable);
        EXPECT_EQ(readFileBytes(prog + "/daten.txt"), QByteArray("alte Daten"));
        EXPECT_EQ(readFileBytes(prog + "/hilfe/hilfe.txt"), QByteArray("alte Hilfe"));
        EXPECT_FALSE(QFileInfo::exists(prog + "/hilfe/anleitung.txt"));
        EXPECT_FALSE(QFileInfo::exists(prog + "/nachlauf.sh"));
        EXPECT_EQ(modes(prog + "/vorher.sh"), readable);
    }

    // The practice with the whole update; the programs of the list may run for their owner alone.
    void expectNew()
    {
        EXPECT_EQ(readFileBytes(prog + "/quarlen-feedback"), newProgram);
        EXPECT_EQ(modes(prog + "/quarlen-feedback"), executable);
        EXPECT_EQ(readFileBytes(prog + "/daten.txt"), QByteArray("neue Daten"));
        EXPECT_EQ(readFileBytes(prog + "/hilfe/hilfe.txt"), QByteArray("neue Hilfe"));
        EXPECT_EQ(readFileBytes(prog + "/hilfe/anleitung.txt"), QByteArray("Anleitung"));
        EXPECT_EQ(readFileBytes(prog + "/nachlauf.sh"), afterwards);
        EXPECT_EQ(modes(prog + "/nachlauf.sh") & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
                  QFile::ExeOwner);
        EXPECT_EQ(modes(prog + "/vorher.sh"), readable | QFile::ExeOwner);
    }

    // The listed programs ran at most once each; with the whole update each ran once, but for one whose
    // start was cut off, which the message names as not started again.
    void expectProgramsRanOnce(bool AWhole, const QString &AMessage)
    {
        const QStringList ran = linesOf(record + ".ran");
        for (const char *name : {"vorher", "nachlauf"}) {
            SCOPED_TRACE(name);
            const qsizetype count = ran.count(QLatin1String(name));
            EXPECT_LE(count, 1) << ran.join(' ').toStdString();
            if (!AWhole) {
                EXPECT_EQ(count, 0);
            } else if (count == 0) {
                EXPECT_TRUE(AMessage.contains(QLatin1String(name) + QStringLiteral(".sh der Update-Liste zu Ende "
                                                                                   "lief, ist nicht bekannt")))
                    << AMessage.toStdString();
            }
        }
    }

    QString journal() const { return tmp + "/" + updater::journalFileName(); }
    QString queue() const { return tmp + "/" + updater::queueFileName(); }

    // Whether the updater's copy in the temporary folder runs.
    bool updaterRuns() const
    {
        const QString copy = QFileInfo(tmp).canonicalFilePath() + "/" + updater::updaterFileName();
        for (const QString &pid :
             QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QString exe = QFile::symLinkTarget("/proc/" + pid + "/exe");
            if (exe.endsWith(QLatin1String(" (deleted)")))
                exe.chop(10);
            if (exe == copy)
                return true;
        }
        return false;
    }

    // The updater killed right after each step in turn (holding the list before it waits, its journal,
    // the program file put aside, the new one in its place, the data files, the end of the file part, the
    // programs of the list); then the next start, of the program on disk or of the updater, leaves the old
    // practice or the whole update, never a mix; the program that runs is the build whose files are on
    // disk; no listed program runs twice; nothing of the update stays behind, and the message says what
    // happened.
    void killAtEveryStep(bool AUpdaterRecovers);

    QTemporaryDir dir;
    QString prog, tmp, record;
    QByteArray oldProgram, newProgram;
    UpdateTestServer server;
    // The restart switch first, then the program's own arguments as they were given.
    const QStringList restartArguments = {QStringLiteral("/X:upgrade"), QStringLiteral("/C:Testpraxis"),
                                          QStringLiteral("zwei Worte")};
};

TEST_F(UpdateInstallation, ReplacesTheFilesAndRestartsTheProgram)
{
    runProgram();
    const QList<ProbeRun> before = runs();
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(before.first().kind, QStringLiteral("first"));
    EXPECT_EQ(before.first().image, QStringLiteral("old"));
    EXPECT_EQ(before.first().arguments, QStringList({QStringLiteral("/C:Testpraxis"), QStringLiteral("zwei Worte")}));
    EXPECT_TRUE(before.first().ended);
    const ProbeRun restarted = restartedRun(1);
    waitForUpdater();

    EXPECT_EQ(restarted.image, QStringLiteral("new"));
    EXPECT_EQ(restarted.arguments, restartArguments);
    EXPECT_EQ(restarted.messages, QStringList());
    expectNew();
    EXPECT_EQ(linesOf(record + ".ran"), QStringList({QStringLiteral("vorher"), QStringLiteral("nachlauf")}));
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_EQ(server.requests(),
              QStringList({QStringLiteral("/info.txt"), QStringLiteral("/quarlen-feedback"),
                           QStringLiteral("/daten.txt"), QStringLiteral("/hilfe.cab"),
                           QStringLiteral("/nachlauf.sh")}));
}

void UpdateInstallation::killAtEveryStep(bool AUpdaterRecovers)
{
    const QStringList arguments = {QStringLiteral("/C:Testpraxis"), QStringLiteral("zwei Worte")};
    bool dropped = false;
    bool undone = false;
    bool finished = false;
    for (int step = 1;; ++step) {
        SCOPED_TRACE(QStringLiteral("killed after step %1").arg(step).toStdString());
        ASSERT_NO_FATAL_FAILURE(prepareFolders());
        ASSERT_NO_FATAL_FAILURE(runProgram(arguments, step));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return restartedAfter(1) ||
                       ((QFileInfo::exists(journal()) || QFileInfo::exists(queue())) && !updaterRuns());
            },
            30000))
            << records().join('\n').toStdString();
        if (restartedAfter(1)) {
            // No step left to be killed after: the install ran through.
            EXPECT_EQ(restartedRun(1).image, QStringLiteral("new"));
            waitForUpdater();
            expectNew();
            break;
        }
        const bool journaled = QFileInfo::exists(journal());
        const qsizetype count = runs().size();
        QString message;
        ProbeRun shown;
        if (AUpdaterRecovers) {
            // The updater started again as the program started it: it finishes the install, or undoes it
            // and installs the queue anew, and starts the new program, which shows the report.
            QProcess again;
            again.setProcessEnvironment(environment());
            again.setProcessChannelMode(QProcess::ForwardedChannels);
            again.start(
                tmp + "/" + updater::updaterFileName(),
                QStringList{prog + "/quarlen-feedback", QStringLiteral("+"), QStringLiteral("/X:upgrade")} +
                    arguments + QStringList{QStringLiteral("0")});
            ASSERT_TRUE(again.waitForFinished(60000));
            EXPECT_EQ(again.exitCode(), 0);
            shown = restartedRun(count);
            EXPECT_EQ(shown.arguments, restartArguments);
            EXPECT_EQ(shown.image, QStringLiteral("new"));
            expectNew();
            // Killed before its journal, the updater's second start simply installs.
            EXPECT_EQ(shown.messages.size(), journaled ? 1 : 0) << shown.messages.join('\n').toStdString();
            message = shown.messages.value(0);
            if (journaled) {
                EXPECT_TRUE(message.contains(QStringLiteral("es läuft die neue Version"))) << message.toStdString();
                EXPECT_FALSE(message.contains(QStringLiteral("bisherige"))) << message.toStdString();
            }
            (journaled ? finished : dropped) = true;
        } else {
            // The user starts the program on disk: the build that the last install left there, which puts
            // the files right and then runs as the build whose files are in place.
            const QString log = dir.filePath(QStringLiteral("debug.log"));
            QFile::remove(log);
            QProcess program;
            program.setProcessEnvironment(environment());
            program.setProcessChannelMode(QProcess::ForwardedChannels);
            program.start(prog + "/quarlen-feedback",
                          {QStringLiteral("/X:upgrade"), QStringLiteral("/APPDEBUGFILE:") + log});
            ASSERT_TRUE(program.waitForStarted());
            ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 60000));
            const QList<ProbeRun> after = runs().mid(count);
            ASSERT_EQ(after.size(), 1) << records().join('\n').toStdString();
            shown = after.first();
            EXPECT_EQ(shown.arguments,
                      QStringList({QStringLiteral("/X:upgrade"), QStringLiteral("/APPDEBUGFILE:") + log}));
            ASSERT_EQ(shown.messages.size(), 1) << records().join('\n').toStdString();
            message = shown.messages.first();
            EXPECT_TRUE(QString::fromUtf8(readFileBytes(log)).contains(message.section('\n', 0, 0)));
            const bool isNew = shown.image == QLatin1String("new");
            EXPECT_EQ(readFileBytes(prog + "/quarlen-feedback"), isNew ? newProgram : oldProgram);
            if (isNew)
                expectNew();
            else
                expectOld();
            EXPECT_TRUE(message.contains(isNew ? QStringLiteral("es läuft die neue Version")
                                               : QStringLiteral("es läuft die bisherige Version")))
                << message.toStdString();
            if (!journaled) {
                EXPECT_TRUE(message.startsWith(
                    QStringLiteral("Das Update von Quarlen Rückmeldesystem wurde nicht installiert")))
                    << message.toStdString();
            }
            (!journaled ? dropped : isNew ? finished : undone) = true;
        }
        if (journaled) {
            EXPECT_TRUE(
                message.startsWith(QStringLiteral("Das Update von Quarlen Rückmeldesystem wurde unterbrochen")))
                << message.toStdString();
        }
        expectProgramsRanOnce(shown.image == QLatin1String("new"), message);
        EXPECT_EQ(leftovers(), QStringList());
    }
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(finished);
    EXPECT_EQ(undone, !AUpdaterRecovers);
}

TEST_F(UpdateInstallation, KilledAtEveryStep_TheProgramsStartRunsTheBuildWhoseFilesAreInPlace)
{
    killAtEveryStep(false);
}

TEST_F(UpdateInstallation, KilledAtEveryStep_TheUpdatersStartFinishesIt)
{
    killAtEveryStep(true);
}

TEST_F(UpdateInstallation, OneTargetUnwritable_EverythingStaysAndTheOldProgramRestarts)
{
    // Where the guide goes stands a folder: that stops root as well.
    ASSERT_TRUE(QDir().mkpath(prog + "/hilfe/anleitung.txt"));
    runProgram();
    const ProbeRun restarted = restartedRun(1);
    waitForUpdater();

    EXPECT_EQ(restarted.image, QStringLiteral("old"));
    EXPECT_EQ(readFileBytes(prog + "/quarlen-feedback"), oldProgram);
    EXPECT_TRUE(QFileInfo(prog + "/quarlen-feedback").isExecutable());
    EXPECT_EQ(readFileBytes(prog + "/daten.txt"), QByteArray("alte Daten"));
    EXPECT_EQ(readFileBytes(prog + "/hilfe/hilfe.txt"), QByteArray("alte Hilfe"));
    EXPECT_FALSE(QFileInfo::exists(prog + "/hilfe/hilfe.cab"));
    EXPECT_TRUE(QFileInfo(prog + "/hilfe/anleitung.txt").isDir());
    EXPECT_FALSE(QFileInfo::exists(record + ".ran"));

    // The old program, restarted with the restart switch, shows why and logs it.
    EXPECT_EQ(restarted.arguments, restartArguments);
    ASSERT_EQ(restarted.messages.size(), 1);
    const QString message = restarted.messages.first();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Das Update von Quarlen Rückmeldesystem wurde nicht "
                                                  "installiert.")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("an ihrer Stelle steht ein Ordner"))) << message.toStdString();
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
