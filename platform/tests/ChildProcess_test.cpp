// Child processes keep standard input, output and error and nothing else of the program's descriptors.
#include "platform/ChildProcess.h"
#include "platform/pdf/PdfRenderer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mv {
namespace {

// A pipe as a library leaves it: both ends inheritable.
struct InheritablePipe {
    InheritablePipe()
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        readEnd = fds[0];
        writeEnd = fds[1];
    }
    ~InheritablePipe()
    {
        ::close(readEnd);
        closeWriteEnd();
    }
    // Gives up this process's copy of the write end early. The destructor calls it again, so it
    // has to bear a second call.
    void closeWriteEnd()
    {
        if (writeEnd >= 0)
            ::close(writeEnd);
        // The number may soon belong to another descriptor, so -1 keeps the destructor from
        // closing that one.
        writeEnd = -1;
    }
    // Whether the read end reports its end within the time: only when no process holds the write end.
    bool endSeenWithin(int ms) const
    {
        // A pipe with no writer left makes poll return at once, although nothing was written.
        // While any process still holds a copy of the write end, poll runs into the timeout and
        // returns 0.
        pollfd waiting{readEnd, POLLIN, 0};
        if (::poll(&waiting, 1, ms) != 1)
            return false;
        char byte = 0;
        // Reading 0 bytes means end of file. A byte that really arrived would give 1 and so count
        // as not ended.
        return ::read(readEnd, &byte, 1) == 0;
    }
    int readEnd = -1;
    int writeEnd = -1;
};

bool processAlive(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. The check for a positive
    // id matters because kill takes 0 and negative ids as process groups.
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// Each way the program starts a child, started as a process that keeps running for a while; the answer
// is the process id (0: not started).
struct StartWay {
    const char *name;
    std::function<qint64(QTemporaryDir &)> start;
    std::function<void()> stop;
};

// For every way of starting, a fresh pipe is opened, the child is started, and the program then
// closes its own write end. From there on only an inherited copy in the child could hold back the
// end of the pipe.
TEST(ChildProcess, APipeOpenInTheProgramIsClosedInEveryChild)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // These three are captured by reference and shared between a way's start and its stop, so they
    // must outlive the list below.
    QProcess process;
    std::unique_ptr<PdfRenderer> renderer;
    qint64 detached = 0;
    const std::vector<StartWay> ways = {
        {"a process the program talks to",
         [&](QTemporaryDir &) {
             // The exec turns the shell into sleep under the same process id, so killing that id
             // leaves no second process behind.
             process.setProgram(QStringLiteral("/bin/sh"));
             process.setArguments({QStringLiteral("-c"), QStringLiteral("echo started; exec sleep 20")});
             startWithOwnDescriptorsOnly(process);
             process.start();
             // Its own pipes still work: standard output arrives.
             if (!process.waitForReadyRead(5000) || process.readAllStandardOutput() != "started\n")
                 return qint64(0);
             return process.processId();
         },
         [&] {
             process.kill();
             process.waitForFinished(5000);
         }},
        {"a detached process (shell routines, restart, updater, mail)",
         [&](QTemporaryDir &) {
             startDetachedProcess(QStringLiteral("sleep"), {QStringLiteral("20")}, QString(), &detached);
             return detached;
         },
         [&] { ::kill(pid_t(detached), SIGKILL); }},
        {"the office helper",
         [&](QTemporaryDir &folder) {
             const QString helper = folder.filePath(QStringLiteral("helper.sh"));
             QFile script(helper);
             if (!script.open(QIODevice::WriteOnly) || script.write("#!/bin/sh\nexec sleep 20\n") < 0)
                 return qint64(0);
             // Closing writes out the buffered text and gives up the write handle, since Linux can
             // refuse to run a file that is still open for writing.
             script.close();
             script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
             PdfRendererOptions options;
             options.helperPath = helper;
             options.profileFolder = folder.filePath(QStringLiteral("profile"));
             renderer = std::make_unique<PdfRenderer>(options);
             renderer->warmUp();
             // Polls for the helper's id for at most 100 times 20 ms, about 2 seconds. If it stays
             // 0, the check for a positive id in the loop below fails.
             for (int i = 0; i < 100 && renderer->helperProcessId() == 0; ++i)
                 ::usleep(20000);
             return renderer->helperProcessId();
         },
         [&] { renderer.reset(); }},
    };
    for (const StartWay &way : ways) {
        SCOPED_TRACE(way.name);
        // Must be opened before the child starts, or there would be nothing to inherit and the
        // test would pass without showing anything.
        InheritablePipe pipe;
        const qint64 pid = way.start(dir);
        ASSERT_GT(pid, 0);
        pipe.closeWriteEnd();
        // The 3 seconds are far shorter than the child's 20 seconds of sleep, so an end seen in
        // time does not come from the child running out.
        EXPECT_TRUE(pipe.endSeenWithin(3000)) << "the child holds the pipe's write end";
        EXPECT_TRUE(processAlive(pid)) << "the end was seen while the child still runs";
        way.stop();
    }
}

TEST(ChildProcess, StartsThatCannotWorkAreReportedAsFailed)
{
    // Qt's own report of a failed exec still reaches the program.
    QProcess process;
    process.setProgram(QStringLiteral("/nonexistent/program"));
    startWithOwnDescriptorsOnly(process);
    process.start();
    EXPECT_FALSE(process.waitForStarted(5000));
    EXPECT_EQ(process.error(), QProcess::FailedToStart);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // QFile creates the file without execute permission, which makes it the existing but not
    // executable program of the third case.
    const QString notExecutable = dir.filePath(QStringLiteral("plain.txt"));
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Each row has a single reason to fail. The last one names a program that exists, so that only
    // the working folder can be at fault.
    const struct {
        const char *name;
        QString program;
        QString folder;
    } failures[] = {
        {"missing program", QStringLiteral("/nonexistent/program"), QString()},
        {"not on the path", QStringLiteral("no-such-program-anywhere"), QString()},
        {"not executable", notExecutable, QString()},
        {"missing working folder", QStringLiteral("/bin/true"), dir.filePath(QStringLiteral("missing"))},
    };
    for (const auto &failure : failures) {
        SCOPED_TRACE(failure.name);
        // No process has the id -5, so finding it unchanged shows that a failed start does not
        // write to the caller's variable.
        qint64 pid = -5;
        EXPECT_FALSE(startDetachedProcess(failure.program, {}, failure.folder, &pid));
        EXPECT_EQ(pid, -5);
    }
}

TEST(ChildProcess, ADetachedProcessRunsInItsFolderAndIsNoChildOfTheProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qint64 pid = 0;
    // The argument after the script becomes $0, so the text with umlauts and spaces has to arrive
    // whole as $1. The relative file name shows which folder the process runs in.
    ASSERT_TRUE(startDetachedProcess(QStringLiteral("/bin/sh"),
                                     {QStringLiteral("-c"), QStringLiteral("pwd > where.txt; echo \"$1\" >> where.txt"),
                                      QStringLiteral("sh"), QStringLiteral("Größe mit Leerzeichen")},
                                     dir.path(), &pid));
    EXPECT_GT(pid, 0);
    // For a child of this process waitpid would give 0 while it runs or its id once it has ended;
    // -1 means that it is no child.
    EXPECT_EQ(::waitpid(pid_t(pid), nullptr, WNOHANG), -1) << "reaped by the system, not by the program";
    QFile where(dir.filePath(QStringLiteral("where.txt")));
    // Waits up to 250 times 20 ms, 5 seconds, for the first output. The extra pause after it is
    // for the second line, which the shell appends only after pwd has written the first.
    for (int i = 0; i < 250 && where.size() == 0; ++i)
        ::usleep(20000);
    ::usleep(50000);
    ASSERT_TRUE(where.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(where.readAll()), dir.path() + QStringLiteral("\nGröße mit Leerzeichen\n"));
}

// Both ways of marking: what lies below the first descriptor is left alone, everything from it on is
// marked.
TEST(ChildProcess, MarkingLeavesTheDescriptorsBelowTheFirstAlone)
{
    const struct {
        const char *name;
        void (*mark)(int) noexcept;
    } ways[] = {{"close_range", markDescriptorsCloseOnExec}, {"the list of /proc", markDescriptorsCloseOnExecByList}};
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        InheritablePipe pipe;
        // F_DUPFD returns the lowest free number from the given one on, and the copy starts
        // without the close-on-exec flag. Any flag found later was therefore set by the marking.
        const int below = ::fcntl(pipe.readEnd, F_DUPFD, 300);
        const int above = ::fcntl(pipe.writeEnd, F_DUPFD, 400);
        // The wide gap after the copy near 400 shows that marking does not stop at unused numbers.
        const int farAbove = ::fcntl(pipe.writeEnd, F_DUPFD, 900);
        ASSERT_GE(below, 300);
        ASSERT_LT(below, 350);
        ASSERT_GE(above, 400);
        // The limit lies between the copies: the one from 300 on stays inheritable, those from 400
        // and 900 on must be marked.
        way.mark(350);
        EXPECT_EQ(::fcntl(below, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_NE(::fcntl(above, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_NE(::fcntl(farAbove, F_GETFD) & FD_CLOEXEC, 0);
        ::close(below);
        ::close(above);
        ::close(farAbove);
    }
}

} // namespace
} // namespace mv
