// The updater's work on real folders: a shell-script "program" that records how it was restarted, its
// downloads, the queue file, and the failures that must leave every file as it was.
#include "app/updater/UpdateInstaller.h"

#include "platform/rtl/Ansi.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>

using namespace mv;
using namespace mv::updater;

// Readable failure output for texts; in the global namespace, where argument-dependent lookup finds it.
void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

bool writeFile(const QString &path, const QByteArray &bytes,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                QFile::ReadOther)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return QFile::setPermissions(path, permissions);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool waitFor(const std::function<bool()> &ready, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

} // namespace

TEST(UpdaterArguments, TheFormTheProgramPasses)
{
    struct Case {
        QStringList arguments;
        QString program;
        QStringList restart;
        int method;
    } cases[] = {
        {{"/opt/q/prog", "+", "/X:upgrade", "/C:Praxis", "zwei Worte", "0"},
         "/opt/q/prog",
         {"/X:upgrade", "/C:Praxis", "zwei Worte"},
         0},
        {{"/opt/q/prog", "+", " ", "1"}, "/opt/q/prog", {}, 1}, // a blank restart switch is left out
        {{"/opt/q/prog", "/X:upgrade", "0"}, "", {}, 0},        // no "+"
        {{"prog", "+", "/X:upgrade", "0"}, "", {}, 0},          // no absolute path
        {{"/opt/q/prog", "+", "/X:upgrade", "x"}, "", {}, 0},   // no method digit
    };
    for (const Case &c : cases) {
        const UpdaterArguments parsed = parseArguments(c.arguments);
        EXPECT_EQ(parsed.program, c.program) << c.arguments.join(' ').toStdString();
        if (!c.program.isEmpty()) {
            EXPECT_EQ(parsed.restartArguments, c.restart);
            EXPECT_EQ(parsed.method, c.method);
        }
    }
}

TEST(UpdaterQueue, WindowsTextWithSections)
{
    const QByteArray bytes =
        toAnsi(QStringLiteral("[Common]\r\nApplication=Rückmeldung\r\n\r\n[FILES]\r\n"
                              "Übersicht.txt=/opt/q/Daten\r\n/tmp/x/a.txt=/opt/q/a.txt\r\n"
                              "\r\n[Executables]\r\n/opt/q/eins\r\n2=/opt/q/zwei mit\r\n"
                              "[Other]\r\nx=y\n"));
    ASSERT_TRUE(bytes.contains('\xDC')); // the file is Windows-1252, not UTF-8
    const UpdateQueue queue = parseQueue(bytes);
    EXPECT_EQ(queue.application, QStringLiteral("Rückmeldung"));
    ASSERT_EQ(queue.files.size(), 2);
    EXPECT_EQ(queue.files.at(0).first, QStringLiteral("Übersicht.txt"));
    EXPECT_EQ(queue.files.at(0).second, QStringLiteral("/opt/q/Daten"));
    EXPECT_EQ(queue.files.at(1).first, QStringLiteral("/tmp/x/a.txt"));
    EXPECT_EQ(queue.executables, QStringList({"/opt/q/eins", "/opt/q/zwei mit"}));
}

// A program folder with a program, a data file and a folder the update fills; the downloads of an update
// that brings a new program, a new data file, a file unpacked from a cabinet and a program to run.
class Install : public ::testing::Test {
public: // the cases of a table arrange the fixture
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        prog = root + "/prog";
        tmp = root + "/tmp";
        record = root + "/restarted.txt";
        ASSERT_TRUE(QDir().mkpath(tmp));
        ASSERT_TRUE(writeFile(prog + "/praxis", program("old"), executable));
        ASSERT_TRUE(writeFile(prog + "/daten/daten.txt", "alt",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        ASSERT_TRUE(
            writeFile(prog + "/step.sh", "#!/bin/sh\necho eins >> '" + root.toUtf8() + "/order.txt'\n"));

        ASSERT_TRUE(bringDownloads());
        files = {prog + "/praxis.uTMP=" + prog + "/praxis", "daten.txt=" + prog + "/daten",
                 "step2.sh=" + prog, tmp + "/hilfe/inner.txt=" + prog + "/hilfe/inner.txt"};
        executables = {prog + "/step.sh", "2=" + prog + "/step2.sh \"mit Leerzeichen\""};

        arguments.program = prog + "/praxis";
        arguments.restartArguments = {"/X:upgrade", "/C:Praxis Süd", "zwei Worte"};
        settings.queueFile = tmp + "/" + queueFileName();
    }

    bool bringDownloads()
    {
        return writeFile(prog + "/praxis.uTMP", program("new")) &&
               writeFile(tmp + "/daten.txt.uTMP", "neu") && writeFile(tmp + "/hilfe/inner.txt", "INNEN") &&
               writeFile(tmp + "/step2.sh.uTMP",
                         "#!/bin/sh\necho \"zwei $1\" >> '" + root.toUtf8() + "/order.txt'\n");
    }

    // Starts the program (a copy of sleep) for the given seconds; the updater waits for its process.
    void startProgram(QProcess &AProcess, const char *ASeconds, int ATimeoutMs)
    {
        AProcess.start(prog + "/praxis", {QString::fromLatin1(ASeconds)});
        ASSERT_TRUE(AProcess.waitForStarted());
        settings.programPid = AProcess.processId();
        settings.programEndTimeoutMs = ATimeoutMs;
    }

    // A program that writes its label and its arguments, one a line, into the record.
    QByteArray program(const char *label) const
    {
        const QByteArray to = "'" + record.toUtf8() + "'";
        return "#!/bin/sh\n{ echo " + QByteArray(label) + "; for a in \"$@\"; do echo \"$a\"; done; } > " +
               to + ".part && mv " + to + ".part " + to + "\n";
    }

    void writeQueue()
    {
        QString text = QStringLiteral("[Common]\r\nApplication=Praxis\r\n\r\n[Files]\r\n");
        for (const QString &line : files)
            text += line + "\r\n";
        text += QStringLiteral("\r\n[Executables]\r\n");
        for (const QString &line : executables)
            text += line + "\r\n";
        EXPECT_TRUE(writeFile(settings.queueFile, toAnsi(text)));
    }

    UpdateResult apply()
    {
        writeQueue();
        return applyUpdate(arguments, settings);
    }

    // What the restarted program recorded: its label, then its arguments.
    QStringList restarted()
    {
        if (!waitFor([this] { return readFile(record).endsWith('\n'); }))
            return {};
        return QString::fromUtf8(readFile(record)).split('\n', Qt::SkipEmptyParts);
    }

    // Files that an update must not leave behind: the queue, downloads, new copies and backups.
    QStringList leftovers() const
    {
        QStringList found;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString name = it.fileName();
            if (name.contains(".uTMP", Qt::CaseInsensitive) || name.contains(".uNEW") ||
                name.contains(".uBAK") || name == queueFileName() || path.startsWith(tmp + "/hilfe"))
                found << path.mid(root.size() + 1);
        }
        return found;
    }

    void expectAsBefore()
    {
        EXPECT_EQ(readFile(prog + "/praxis"), program("old"));
        EXPECT_EQ(readFile(prog + "/daten/daten.txt"), "alt");
        EXPECT_FALSE(QFileInfo::exists(prog + "/step2.sh"));
        EXPECT_TRUE(QFileInfo(prog + "/praxis").isExecutable());
    }

    // Runs the real updater from the temporary folder as the program starts it, under Wrapper (a command
    // and its arguments) when one is given. With Line it is killed right after the step that ends its
    // journal with that line: each step in turn, on the folders as they were, until it is that one.
    QProcess::ExitStatus runUpdater(const QString &ALine, const QStringList &AWrapper = {})
    {
        writeQueue();
        const QString updater = tmp + "/" + updaterFileName();
        QFile::remove(updater);
        if (!QFile::copy(QStringLiteral(MV_UPDATER_PATH), updater) || !QFile::setPermissions(updater, executable))
            return QProcess::NormalExit;
        QTemporaryDir before;
        if (!ALine.isEmpty() && QProcess::execute(QStringLiteral("cp"), {"-a", root + "/.", before.path()}) != 0)
            return QProcess::NormalExit;
        for (int step = 2;; ++step) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QString::fromLatin1(programPidVariable));
            if (!ALine.isEmpty())
                environment.insert(QString::fromLatin1(stopAtStepVariable), QString::number(step));
            QProcess process;
            process.setProcessEnvironment(environment);
            const QStringList updaterArguments =
                QStringList{updater, arguments.program, "+"} + arguments.restartArguments + QStringList{"0"};
            process.start(AWrapper.isEmpty() ? updater : AWrapper.first(),
                          AWrapper.isEmpty() ? updaterArguments.mid(1) : AWrapper.mid(1) + updaterArguments);
            if (!process.waitForFinished(60000) || ALine.isEmpty() || process.exitStatus() != QProcess::CrashExit ||
                readFile(tmp + "/" + journalFileName()).endsWith("\n" + ALine.toUtf8() + "\n")) {
                if (!ALine.isEmpty() && process.exitStatus() != QProcess::CrashExit)
                    ADD_FAILURE() << "not killed after step " << step << ": " << readFile(record).toStdString();
                return process.exitStatus();
            }
            // Not that step yet: the folders as they were, for the next.
            const int restored = QProcess::execute(
                QStringLiteral("sh"), {"-c", "rm -rf \"$1\"/* && cp -a \"$2\"/. \"$1\"", "sh", root, before.path()});
            if (restored != 0) {
                ADD_FAILURE() << "the folders could not be restored after step " << step;
                return QProcess::NormalExit;
            }
        }
    }

    QTemporaryDir dir;
    QString root, prog, tmp, record;
    QStringList files, executables;
    UpdaterArguments arguments;
    UpdaterSettings settings;
};

TEST_F(Install, ReplacesEveryDownloadRunsTheProgramsAndRestarts)
{
    const UpdateResult result = apply();
    EXPECT_EQ(result.outcome, UpdateOutcome::Installed) << result.message.toStdString();
    EXPECT_TRUE(result.restarted);

    EXPECT_EQ(readFile(prog + "/praxis"), program("new"));
    EXPECT_TRUE(QFileInfo(prog + "/praxis").isExecutable()); // the program keeps its rights
    EXPECT_EQ(readFile(prog + "/daten/daten.txt"), "neu");
    EXPECT_EQ(QFileInfo(prog + "/daten/daten.txt").permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(readFile(prog + "/hilfe/inner.txt"), "INNEN");
    // In the order of the list, the second brought by the update, its argument kept whole.
    EXPECT_EQ(readFile(root + "/order.txt"), "eins\nzwei mit Leerzeichen\n");

    EXPECT_EQ(restarted(), QStringList({"new", "/X:upgrade", "/C:Praxis Süd", "zwei Worte"}));
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(tmp + "/" + reportFileName()));
}

TEST_F(Install, AnyFailurePutsEveryFileBackAndRestartsTheOldProgram)
{
    struct Case {
        const char *name;
        std::function<void(Install &)> arrange;
        const char *reason;
    } cases[] = {
        {"a folder where a file goes", [](Install &t) { QDir().mkpath(t.prog + "/hilfe/inner.txt"); },
         "an ihrer Stelle steht ein Ordner"},
        {"a download missing", [](Install &t) { QFile::remove(t.tmp + "/hilfe/inner.txt"); }, "fehlt"},
        {"a program of the list missing", [](Install &t) { t.executables << t.prog + "/fehlt.sh"; }, "fehlt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(root).removeRecursively());
        SetUp();
        c.arrange(*this);
        const bool helpFolder = QFileInfo::exists(prog + "/hilfe");
        const UpdateResult result = apply();
        EXPECT_EQ(result.outcome, UpdateOutcome::RolledBack);
        EXPECT_TRUE(result.message.contains(QString::fromUtf8(c.reason))) << result.message.toStdString();
        EXPECT_TRUE(result.message.contains("Alle Dateien sind wieder im bisherigen Stand"));
        expectAsBefore();
        EXPECT_EQ(QFileInfo::exists(prog + "/hilfe"), helpFolder); // a folder made for the update goes again
        EXPECT_EQ(QString::fromUtf8(readFile(tmp + "/" + reportFileName())), result.message);
        EXPECT_EQ(restarted(), QStringList({"old", "/X:upgrade", "/C:Praxis Süd", "zwei Worte"}));
        EXPECT_EQ(leftovers(), QStringList());
    }
}

TEST_F(Install, TargetsOutsideTheUpdateAreRefusedBeforeAnythingChanges)
{
    ASSERT_TRUE(QDir().mkpath(root + "/outside"));
    ASSERT_TRUE(QFile::link(root + "/outside", prog + "/link"));
    ASSERT_TRUE(writeFile(root + "/secret.txt", "geheim"));
    struct Case {
        QString line;
        bool executable;
    } cases[] = {
        {tmp + "/hilfe/inner.txt=" + prog + "/../outside/x", false},
        {tmp + "/hilfe/inner.txt=" + root + "/outside/x", false},
        {tmp + "/hilfe/inner.txt=" + prog + "/link/x", false}, // through a link in the program folder
        {tmp + "/hilfe/inner.txt=" + prog, false},             // the folder itself
        {"../x=" + prog, false},
        {"x=daten", false},
        {"daten.txt=" + root + "/outside", false}, // a folder only the list names
        {tmp + "/hilfe/inner.txt=" + root + "/outside/.profile", false},
        {root + "/secret.txt=" + prog + "/secret.txt", false}, // a file that the update did not bring
        {"/bin/true", true},
        {prog + "/../step.sh", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        (c.executable ? executables : files) << c.line;
        const UpdateResult result = apply();
        (c.executable ? executables : files).removeLast();
        EXPECT_EQ(result.outcome, UpdateOutcome::RolledBack);
        EXPECT_TRUE(result.message.contains("abgelehnt")) << result.message.toStdString();
        expectAsBefore();
        EXPECT_FALSE(QFileInfo::exists(root + "/outside/x"));
        EXPECT_FALSE(QFileInfo::exists(prog + "/secret.txt"));
        EXPECT_EQ(readFile(root + "/secret.txt"), "geheim");
        EXPECT_FALSE(QFileInfo::exists(root + "/order.txt")); // nothing of the list ran
        EXPECT_EQ(restarted().value(0), "old");
        QFile::remove(record);
        // The next case brings its downloads again.
        ASSERT_TRUE(bringDownloads());
    }
}

TEST_F(Install, AQueueOthersMayChangeIsNotFollowed)
{
    ASSERT_TRUE(writeFile(settings.queueFile, "[Files]\r\n",
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther));
    const UpdateResult result = applyUpdate(arguments, settings);
    EXPECT_EQ(result.outcome, UpdateOutcome::RolledBack);
    EXPECT_TRUE(result.message.contains("von anderen geändert")) << result.message.toStdString();
    expectAsBefore();
    EXPECT_EQ(restarted().value(0), "old");
}

TEST_F(Install, WaitsForTheProgramToEnd)
{
    // The program is a copy of sleep, so that its process runs the program file.
    QFile::remove(prog + "/praxis");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), prog + "/praxis"));
    QProcess running;
    startProgram(running, "30", 400);
    const UpdateResult late = apply();
    EXPECT_EQ(late.outcome, UpdateOutcome::NotInstalled);
    EXPECT_TRUE(late.message.contains("noch nicht beendet")) << late.message.toStdString();
    EXPECT_FALSE(late.restarted);
    EXPECT_EQ(running.state(), QProcess::Running);
    EXPECT_EQ(readFile(prog + "/daten/daten.txt"), "alt");
    EXPECT_EQ(QString::fromUtf8(readFile(tmp + "/" + reportFileName())), late.message);
    EXPECT_EQ(leftovers(), QStringList()); // the downloads are no use any more
    running.kill();
    running.waitForFinished();

    // Ending within the time: installed once it is gone, also while nobody has collected it yet.
    ASSERT_TRUE(bringDownloads());
    QProcess ending;
    startProgram(ending, "0.3", 10000);
    const UpdateResult result = apply();
    EXPECT_EQ(result.outcome, UpdateOutcome::Installed) << result.message.toStdString();
    EXPECT_EQ(restarted().value(0), "new");
    ending.waitForFinished();
}

TEST_F(Install, SetupMethodStartsTheSetupAndNothingElse)
{
    files = {"setup.sh=" + tmp};
    executables.clear();
    ASSERT_TRUE(
        writeFile(tmp + "/setup.sh.uTMP", "#!/bin/sh\necho \"$PWD\" > '" + root.toUtf8() + "/setup.txt'\n"));
    arguments.method = 1;
    const UpdateResult result = apply();
    EXPECT_EQ(result.outcome, UpdateOutcome::SetupStarted) << result.message.toStdString();
    ASSERT_TRUE(waitFor([this] { return readFile(root + "/setup.txt").endsWith('\n'); }));
    EXPECT_EQ(readFile(root + "/setup.txt"), tmp.toUtf8() + "\n");
    EXPECT_FALSE(result.restarted);
    EXPECT_FALSE(QFileInfo::exists(record));
    EXPECT_EQ(readFile(prog + "/praxis"), program("old"));
    EXPECT_FALSE(QFileInfo::exists(prog + "/praxis.uTMP"));
    EXPECT_FALSE(QFileInfo::exists(settings.queueFile));
}

// Downloads without a target lie beside the program and are listed with their whole path; the setup is the
// first of them, whatever their names.
TEST_F(Install, SetupMethodStartsTheFirstListedDownload)
{
    ASSERT_TRUE(writeFile(prog + "/zsetup.sh.uTMP",
                          "#!/bin/sh\necho \"$PWD\" > '" + root.toUtf8() + "/setup.txt'\n"));
    ASSERT_TRUE(writeFile(prog + "/anleitung.sh.uTMP", "#!/bin/sh\necho falsch > '" + root.toUtf8() + "/setup.txt'\n"));
    files = {prog + "/zsetup.sh.uTMP=" + prog + "/zsetup.sh", prog + "/anleitung.sh.uTMP=" + prog + "/anleitung.sh"};
    executables.clear();
    arguments.method = 1;
    const UpdateResult result = apply();
    EXPECT_EQ(result.outcome, UpdateOutcome::SetupStarted) << result.message.toStdString();
    ASSERT_TRUE(waitFor([this] { return readFile(root + "/setup.txt").endsWith('\n'); }));
    EXPECT_EQ(readFile(root + "/setup.txt"), prog.toUtf8() + "\n");
    EXPECT_TRUE(QFileInfo(prog + "/zsetup.sh").isExecutable());
    EXPECT_FALSE(QFileInfo::exists(prog + "/anleitung.sh"));
    EXPECT_FALSE(QFileInfo::exists(record));
    EXPECT_EQ(readFile(prog + "/praxis"), program("old"));
    EXPECT_EQ(QDir(prog).entryList({"*.uTMP"}, QDir::Files | QDir::Hidden), QStringList());
    EXPECT_FALSE(QFileInfo::exists(settings.queueFile));
}

TEST_F(Install, TargetsBelowTheCommonDataAndTemporaryFoldersAreInstalled)
{
    settings.commonDataFolder = root + "/gemeinsam";
    ASSERT_TRUE(QDir().mkpath(settings.commonDataFolder + "/Vorlagen"));
    files << tmp + "/hilfe/inner.txt=" + settings.commonDataFolder + "/Vorlagen/inner.txt"
          << "daten.txt=" + tmp + "/behalten";
    const UpdateResult result = apply();
    EXPECT_EQ(result.outcome, UpdateOutcome::Installed) << result.message.toStdString();
    EXPECT_EQ(readFile(settings.commonDataFolder + "/Vorlagen/inner.txt"), "INNEN");
    EXPECT_EQ(readFile(tmp + "/behalten/daten.txt"), "neu");
    EXPECT_EQ(readFile(prog + "/praxis"), program("new"));
}

TEST_F(Install, ADownloadTheListDoesNotNameIsNotInstalled)
{
    // Left beside the program by a download that was cut off in an earlier run.
    ASSERT_TRUE(writeFile(prog + "/daten.cfg", "gut"));
    ASSERT_TRUE(writeFile(prog + "/daten.cfg.uTMP", "hal"));
    const UpdateResult result = apply();
    EXPECT_EQ(result.outcome, UpdateOutcome::Installed) << result.message.toStdString();
    EXPECT_EQ(readFile(prog + "/daten.cfg"), "gut");
    EXPECT_EQ(readFile(prog + "/praxis"), program("new"));
    EXPECT_EQ(leftovers(), QStringList());
}

// The programs of the list may run for their owner, nobody else; an undo gives every file the rights it had.
TEST_F(Install, ListedProgramsRunForTheirOwnerAndAnUndoRestoresTheRights)
{
    const auto modes = [](const QString &path) {
        return QFileInfo(path).permissions() &
               ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    };
    const QFile::Permissions readable =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    const UpdateResult installed = apply();
    ASSERT_EQ(installed.outcome, UpdateOutcome::Installed) << installed.message.toStdString();
    EXPECT_EQ(modes(prog + "/step.sh"), readable | QFile::ExeOwner);
    EXPECT_EQ(modes(prog + "/step2.sh") & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
              QFile::ExeOwner);
    EXPECT_EQ(restarted().value(0), "new");

    // Once more, with a last program that is missing: found before anything runs, and undone.
    ASSERT_TRUE(QDir(root).removeRecursively());
    SetUp();
    executables << prog + "/fehlt.sh";
    const UpdateResult failed = apply();
    EXPECT_EQ(failed.outcome, UpdateOutcome::RolledBack);
    EXPECT_TRUE(failed.message.contains("fehlt")) << failed.message.toStdString();
    expectAsBefore();
    EXPECT_EQ(modes(prog + "/step.sh"), readable);
    EXPECT_EQ(modes(prog + "/praxis"), executable);
    EXPECT_FALSE(QFileInfo::exists(root + "/order.txt")); // nothing of the list ran
    EXPECT_EQ(leftovers(), QStringList());
}

// Once every file is in place the update stays: the programs of the list run after that, and one that
// fails is reported without taking the files back (what it did cannot be taken back either).
TEST_F(Install, AListedProgramThatFailsIsReportedAndTheUpdateStays)
{
    ASSERT_TRUE(writeFile(prog + "/step.sh", "#!/bin/sh\necho eins >> '" + root.toUtf8() + "/order.txt'\nexit 3\n"));
    const UpdateResult result = apply();
    EXPECT_EQ(result.outcome, UpdateOutcome::Installed);
    EXPECT_TRUE(result.message.contains("Rückgabewert 3")) << result.message.toStdString();
    EXPECT_TRUE(result.message.contains("es läuft die neue Version")) << result.message.toStdString();
    EXPECT_TRUE(result.message.contains("weiteren Programme")) << result.message.toStdString();
    EXPECT_EQ(readFile(prog + "/praxis"), program("new"));
    EXPECT_EQ(readFile(prog + "/daten/daten.txt"), "neu");
    EXPECT_EQ(readFile(root + "/order.txt"), "eins\n"); // the one after it did not run
    EXPECT_EQ(QString::fromUtf8(readFile(tmp + "/" + reportFileName())), result.message);
    EXPECT_EQ(restarted().value(0), "new");
    EXPECT_EQ(leftovers(), QStringList());
}

// A disk that fills while the new files are copied: said in the user's words, and nothing changes. The
// program folder is a small file system of its own (a tmpfs in a user and mount namespace); the updater
// runs in there, and what the folder holds afterwards is copied out before the namespace goes.
TEST_F(Install, AFullDiskIsSaidAsSuchAndChangesNothing)
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    QProcess probe;
    probe.start(unshare, {"-rm", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs \"$0\"", tmp});
    if (unshare.isEmpty() || !probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "no user and mount namespaces for a small file system";

    const QString before = root + "/vorher";
    const QString after = root + "/nachher";
    ASSERT_TRUE(QDir().mkpath(before) && QDir().mkpath(after));
    ASSERT_TRUE(writeFile(before + "/praxis", program("old"), executable));
    ASSERT_TRUE(writeFile(before + "/daten.txt", "alt"));
    ASSERT_TRUE(writeFile(tmp + "/daten.txt.uTMP", "neu"));
    ASSERT_TRUE(writeFile(tmp + "/gross.bin.uTMP", QByteArray(200 * 1024, 'x')));
    ASSERT_TRUE(QFile::copy(QStringLiteral(MV_UPDATER_PATH), tmp + "/" + updaterFileName()));
    ASSERT_TRUE(QFile::setPermissions(tmp + "/" + updaterFileName(), executable));
    ASSERT_TRUE(writeFile(settings.queueFile,
                          toAnsi("[Common]\r\nApplication=Praxis\r\n\r\n[Files]\r\ndaten.txt=" + prog +
                                 "\r\ngross.bin=" + prog + "\r\n\r\n[Executables]\r\n")));

    QProcess updater;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QString::fromLatin1(programPidVariable));
    updater.setProcessEnvironment(environment);
    updater.start(unshare, {"-rm", "sh", "-c",
                            "mount -t tmpfs -o size=64k tmpfs \"$1\" && cp -a \"$2/.\" \"$1\" && "
                            "\"$4\" \"$1/praxis\" + /X:upgrade 0; cp -a \"$1/.\" \"$3\"",
                            "sh", prog, before, after, tmp + "/" + updaterFileName()});
    ASSERT_TRUE(updater.waitForFinished(60000));

    const QString message = QString::fromUtf8(readFile(tmp + "/" + reportFileName()));
    EXPECT_TRUE(message.contains(QStringLiteral("Auf dem Datenträger ist nicht genug Platz")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Alle Dateien sind wieder im bisherigen Stand")))
        << message.toStdString();
    EXPECT_EQ(readFile(after + "/praxis"), program("old"));
    EXPECT_EQ(readFile(after + "/daten.txt"), "alt");
    EXPECT_EQ(QDir(after).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"daten.txt", "praxis"}));
    EXPECT_EQ(restarted().value(0), "old");
}

// The journal as the updater leaves it when it is killed: a start in the meantime leaves the journal alone
// while a live updater holds it, and a last line that was cut off does not count.
TEST_F(Install, RecoveryFollowsOnlyAnIdleJournalAndItsCompleteLines)
{
    // Right after the program file was replaced, before the other files.
    ASSERT_EQ(runUpdater(QStringLiteral("installed\t0")), QProcess::CrashExit);
    const QString journal = tmp + "/" + journalFileName();
    ASSERT_TRUE(readFile(journal).endsWith("\ninstalled\t0\n")) << readFile(journal).toStdString();
    EXPECT_EQ(readFile(prog + "/praxis"), program("new"));

    // While its updater holds it.
    const int held = ::open(QFile::encodeName(journal).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_FALSE(recoverInterruptedUpdate(tmp, true).found);
    EXPECT_EQ(readFile(prog + "/praxis"), program("new"));
    ::close(held);

    // The end of the install was being written when the updater died.
    QFile end(journal);
    ASSERT_TRUE(end.open(QIODevice::Append));
    end.write("committed");
    end.close();
    const Recovery recovery = recoverInterruptedUpdate(tmp, true);
    EXPECT_TRUE(recovery.found);
    EXPECT_FALSE(recovery.finished);
    EXPECT_TRUE(recovery.message.contains("Alle Dateien sind wieder im bisherigen Stand"))
        << recovery.message.toStdString();
    expectAsBefore();
    EXPECT_FALSE(QFileInfo::exists(prog + "/hilfe"));
    EXPECT_FALSE(QFileInfo::exists(journal));
    EXPECT_FALSE(QFileInfo::exists(tmp + "/" + updaterFileName()));
    EXPECT_EQ(QString::fromUtf8(readFile(tmp + "/" + reportFileName())), recovery.message);
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_FALSE(QFileInfo::exists(root + "/order.txt")); // nothing of the list ran
    // Once only.
    EXPECT_FALSE(recoverInterruptedUpdate(tmp, true).found);
}

// The programs of the list run once every file is in place, each once: killed while they run, the next
// start (of the program, or of the updater) keeps the files, runs those that never started and never starts
// one a second time.
TEST_F(Install, KilledWhileTheListedProgramsRun_EachRunsOnceAndTheFilesStay)
{
    const struct {
        const char *name;
        const char *step; // the journal line the updater is killed after
        bool updaterRecovers;
        QByteArray order; // what the programs of the list did, in all
        const char *note; // a word of the message; empty: none
    } cases[] = {
        {"after the files, the program's start", "committed", false, "eins\nzwei mit Leerzeichen\n", ""},
        {"after the first program ran, the program's start", "ran\t0", false, "eins\nzwei mit Leerzeichen\n",
         ""},
        {"after the first program ran, the updater's start", "ran\t0", true, "eins\nzwei mit Leerzeichen\n",
         ""},
        {"as the second program starts, the program's start", "start\t1", false, "eins\n",
         "step2.sh der Update-Liste zu Ende lief, ist nicht bekannt"},
        {"as the second program starts, the updater's start", "start\t1", true, "eins\n",
         "step2.sh der Update-Liste zu Ende lief, ist nicht bekannt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(root).removeRecursively());
        SetUp();
        ASSERT_EQ(runUpdater(QString::fromLatin1(c.step)), QProcess::CrashExit);
        Recovery recovery;
        if (c.updaterRecovers) {
            const UpdateResult result = applyUpdate(arguments, settings);
            EXPECT_EQ(result.outcome, UpdateOutcome::Recovered) << result.message.toStdString();
            EXPECT_EQ(restarted().value(0), "new");
            recovery.message = result.message;
        } else {
            recovery = recoverInterruptedUpdate(tmp, true);
            EXPECT_TRUE(recovery.finished);
        }
        EXPECT_TRUE(recovery.message.contains("jetzt abgeschlossen; es läuft die neue Version"))
            << recovery.message.toStdString();
        if (*c.note) {
            EXPECT_TRUE(recovery.message.contains(QString::fromUtf8(c.note))) << recovery.message.toStdString();
        }
        EXPECT_EQ(readFile(root + "/order.txt"), c.order);
        EXPECT_EQ(readFile(prog + "/praxis"), program("new"));
        EXPECT_EQ(readFile(prog + "/daten/daten.txt"), "neu");
        EXPECT_EQ(readFile(prog + "/hilfe/inner.txt"), "INNEN");
        EXPECT_EQ(leftovers(), QStringList());
    }
}

// Every reason in the updater's report is German, from the program's one table, whatever the system says
// (here: a disk that fails as the journal or a new file is synced).
TEST_F(Install, SystemErrorsAreReportedInGerman)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    QProcess probe;
    probe.start(strace, {"-o", "/dev/null", "-e", "inject=fsync:error=EIO", "true"});
    if (strace.isEmpty() || !probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "strace cannot inject faults here";
    const struct {
        const char *name;
        const char *when; // the failing call
        const char *what;
    } cases[] = {
        {"the journal", "1", "Das Update-Protokoll"},
        {"a new file", "3", "kann nicht geschrieben werden"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(root).removeRecursively());
        SetUp();
        ASSERT_EQ(runUpdater(QString(), {strace, "-qq", "-o", "/dev/null", "-e",
                                         QStringLiteral("inject=fsync:error=EIO:when=%1").arg(c.when)}),
                  QProcess::NormalExit);
        const QString message = QString::fromUtf8(readFile(tmp + "/" + reportFileName()));
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.what))) << message.toStdString();
        EXPECT_TRUE(message.contains("Beim Lesen oder Schreiben des Datenträgers ist ein Fehler aufgetreten"))
            << message.toStdString();
        EXPECT_FALSE(message.contains("Input/output", Qt::CaseInsensitive)) << message.toStdString();
        expectAsBefore();
        EXPECT_EQ(restarted().value(0), "old");
    }
}

// The list is held from the updater's start: a start of the program while the updater waits for the
// program to end (or works) leaves the list and its downloads alone.
TEST_F(Install, AListAnUpdaterHoldsIsLeftAlone)
{
    writeQueue();
    const int held = ::open(QFile::encodeName(settings.queueFile).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_FALSE(recoverInterruptedUpdate(tmp, true).found);
    ::close(held);
    EXPECT_TRUE(QFileInfo::exists(settings.queueFile));
    EXPECT_EQ(readFile(tmp + "/daten.txt.uTMP"), "neu");
    EXPECT_FALSE(QFileInfo::exists(tmp + "/" + reportFileName()));
}
