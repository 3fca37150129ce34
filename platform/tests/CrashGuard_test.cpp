/*
 * Checks how exceptions and fatal signals are caught, reported and logged. The in-process tests
 * replace the crash log path and the start and quit actions with recorders, throw inside
 * guardedCall or a catch block, and compare what the registered handlers saw. A process cannot
 * observe its own death, so the fatal cases run in a forked child and are judged by the signal
 * that ended it or by the log it left. Handlers, actions and log path outlive a single test, so
 * each test has to put back what it changed.
 */
#include "platform/CrashGuard.h"

#include "platform/rtl/Exception.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A missing file reads as empty and fails only the checks on its content: a crashed child may have
// written nothing.
QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Handlers, actions and the crash log of one test; everything back afterwards.
class CrashLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Read before the next line replaces it, because TearDown restores the path from this
        // copy.
        savedLog = mv::crashLogFile();
        mv::setCrashLogFile(logFile());
        mv::CrashActions actions;
        // Returning true reports a successful start although no process is launched. The program
        // is stored in front of its arguments, so "app" with {"-a"} is recorded as {"app", "-a"}.
        actions.startProgram = [this](const QString &program, const QStringList &arguments) {
            started.push_back(QStringList{program} + arguments);
            return true;
        };
        // Unlike a real quit this returns, so the code under test runs on and the test can look at
        // the exit code.
        actions.quit = [this](int code) { quits.push_back(code); };
        savedActions = mv::setCrashActions(actions);
    }
    void TearDown() override
    {
        // The handlers capture locals of the test body by reference, and those are gone by now; a
        // handler left registered would touch dead variables at the next exception. One test has
        // already removed ids[2] itself, so a second removal of the same id has to be harmless.
        for (int id : ids)
            mv::unregisterCrashHandler(id);
        mv::setCrashActions(savedActions);
        mv::setCrashLogFile(savedLog);
    }
    // Ids are kept in registration order, so ids[2] belongs to the third handler added.
    void add(mv::CrashHandler handler) { ids.push_back(mv::registerCrashHandler(std::move(handler))); }
    QString logFile() const { return dir.path() + QStringLiteral("/crash.log"); }
    QByteArray log() const { return readFile(logFile()); }

    QTemporaryDir dir;
    QString savedLog;
    mv::CrashActions savedActions;
    std::vector<int> ids;
    std::vector<QStringList> started;
    std::vector<int> quits;
};

TEST_F(CrashLayer, GuardedCallGivesTheResultOrFalseAfterAnException)
{
    EXPECT_TRUE(mv::guardedCall([] { return true; }));
    int seen = 0;
    add([&](mv::CrashReport &, bool &handled) {
        ++seen;
        handled = true;
    });
    // The explicit return type is needed: a lambda that only throws would be deduced as void and
    // give guardedCall no result.
    EXPECT_FALSE(mv::guardedCall([]() -> bool { throw std::runtime_error("x"); }));
    EXPECT_EQ(seen, 1);
    // An exception that a handler has dealt with must not end the program unless the handler asks
    // for it.
    EXPECT_TRUE(quits.empty());
}

TEST_F(CrashLayer, ReportNamesClassAndMessageOfEveryKindOfException)
{
    // One row for each way an exception can be identified. Only the first type yields an exception
    // object; the standard one still has a class name and a text, while a thrown int offers
    // neither, so a fixed name and an empty message are expected.
    const struct {
        const char *name;
        std::function<void()> thrower;
        QString className;
        QString message;
        bool systemObject;
    } cases[] = {
        {"system", [] { throw mv::EFOpenError(QStringLiteral("Datei gesperrt")); },
         QStringLiteral("EFOpenError"), QStringLiteral("Datei gesperrt"), true},
        {"standard", [] { throw std::out_of_range("index 7"); }, QStringLiteral("std::out_of_range"),
         QStringLiteral("index 7"), false},
        {"other", [] { throw 42; }, QStringLiteral("unknown exception"), QString(), false},
    };
    for (const auto &c : cases) {
        QString className, message;
        bool hadObject = false, mainThread = false;
        // Registered directly instead of through add, because it captures variables of this loop
        // pass and must be removed before they go out of scope. It copies the values out so that
        // they can be compared after the call.
        const int id = mv::registerCrashHandler([&](mv::CrashReport &report, bool &handled) {
            className = report.className();
            message = report.message();
            hadObject = report.exceptionObject() != nullptr;
            mainThread = report.isMainThread();
            handled = true;
        });
        mv::guardedCall([&] {
            c.thrower();
            return true;
        });
        mv::unregisterCrashHandler(id);
        EXPECT_EQ(className, c.className) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(hadObject, c.systemObject) << c.name;
        EXPECT_TRUE(mainThread) << c.name;
    }
}

TEST_F(CrashLayer, HandlersAreAskedInOrderUntilOneHandlesAndAFailingOneIsPassedOver)
{
    QStringList asked;
    // Leaving handled untouched counts as declining, so the next handler is asked.
    add([&](mv::CrashReport &, bool &) { asked << QStringLiteral("declines"); });
    add([&](mv::CrashReport &, bool &) {
        asked << QStringLiteral("throws");
        throw std::runtime_error("handler broken");
    });
    add([&](mv::CrashReport &, bool &handled) {
        asked << QStringLiteral("handles");
        handled = true;
    });
    add([&](mv::CrashReport &, bool &) { asked << QStringLiteral("never"); });
    EXPECT_FALSE(mv::guardedCall([]() -> bool { throw mv::EConvertError(QStringLiteral("x")); }));
    EXPECT_EQ(asked,
              (QStringList{QStringLiteral("declines"), QStringLiteral("throws"), QStringLiteral("handles")}));

    // Unregistered handlers are not asked any more.
    asked.clear();
    // With the third handler gone nobody sets handled, so the search now runs past the throwing
    // handler to the last one.
    mv::unregisterCrashHandler(ids[2]);
    mv::guardedCall([]() -> bool { throw mv::EConvertError(QStringLiteral("x")); });
    EXPECT_EQ(asked,
              (QStringList{QStringLiteral("declines"), QStringLiteral("throws"), QStringLiteral("never")}));
}

TEST_F(CrashLayer, RestartAndContinueDecideWhatHappensAfterTheHandlers)
{
    // goesOn is the result of handleCurrentException. A restart outweighs canContinue: with both
    // true the program is started again, quit receives 0 and the result is false. Without a
    // restart, canContinue false leads to quit with 1.
    const struct {
        const char *name;
        bool restart;
        bool canContinue;
        bool goesOn;
        std::vector<int> quits;
        bool started;
    } cases[] = {
        {"continue", false, true, true, {}, false},
        {"restart", true, true, false, {0}, true},
        {"cannot continue", false, false, false, {1}, false},
    };
    for (const auto &c : cases) {
        started.clear();
        quits.clear();
        const int id = mv::registerCrashHandler([&](mv::CrashReport &report, bool &handled) {
            report.setCanContinue(c.canContinue);
            if (c.restart)
                report.restartApplication();
            handled = true;
        });
        bool goesOn = false;
        try {
            // A real throw is needed because handleCurrentException takes no argument and works on
            // the exception being handled, which exists only inside the catch block.
            throw mv::EConvertError(QStringLiteral("x"));
        } catch (...) {
            goesOn = mv::handleCurrentException();
        }
        mv::unregisterCrashHandler(id);
        EXPECT_EQ(goesOn, c.goesOn) << c.name;
        EXPECT_EQ(quits, c.quits) << c.name;
        // Fatal on a mismatch, since started[0] below would otherwise read from an empty vector.
        ASSERT_EQ(started.size(), c.started ? 1u : 0u) << c.name;
        if (c.started) {
            // Argument 0 is the program itself and is dropped by mid(1), so {"app", "-x"} has to
            // restart as the application path followed by "-x".
            EXPECT_EQ(started[0], QStringList{QCoreApplication::applicationFilePath()} +
                                      QCoreApplication::arguments().mid(1));
        }
    }
}

TEST_F(CrashLayer, EveryReportIsLoggedForTheOwnerOnly)
{
    // No handler is registered here, which is why the log entry is expected to carry "(not
    // handled)".
    mv::guardedCall([]() -> bool { throw mv::EConvertError(QStringLiteral("Patient Huber")); });
    const QByteArray text = log();
    EXPECT_TRUE(text.contains("exception     : EConvertError"));
    EXPECT_TRUE(text.contains("message       : Patient Huber"));
    EXPECT_TRUE(text.contains("thread        : main"));
    EXPECT_TRUE(text.contains("(not handled)"));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(logFile()).constData(), &info), 0);
    // The mask removes the file type bits; what remains must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CrashLayer, TheLogIsNeverWrittenThroughALink)
{
    const QString victim = dir.path() + QStringLiteral("/victim");
    ASSERT_TRUE(mv::testing::writeFileBytes(victim, "bleibt"));
    const QString link = dir.path() + QStringLiteral("/link.log");
    ASSERT_TRUE(QFile::link(victim, link));
    // Replaces the path set by SetUp; TearDown restores the saved one either way.
    mv::setCrashLogFile(link);
    mv::writeCrashLog(QStringLiteral("Geheimnis"));
    EXPECT_EQ(mv::testing::readFileBytes(victim), "bleibt");
}

TEST(StackTrace, HasFramesOnePerLine)
{
    // split keeps empty parts, so a blank line or a trailing newline in the trace would show up as
    // an empty frame and fail below.
    const QStringList frames = mv::captureStackTrace().split(QLatin1Char('\n'));
    EXPECT_GT(frames.size(), 3);
    for (const QString &frame : frames)
        EXPECT_FALSE(frame.isEmpty());
}

// ---- Fatal ends, in a child process -------------------------------------------------------------------

void throwConvertError()
{
    throw mv::EConvertError(QStringLiteral("aus noexcept"));
}

void throwOutOfNoexcept() noexcept
{
    // The exception cannot leave a noexcept function, so the runtime calls std::terminate here.
    throwConvertError();
}

// Runs body in a child with the crash handlers installed; returns the signal that ended the child.
int endOfChild(const QString &logFile, void (*body)())
{
    // body is a plain function pointer, so the lambdas passed in cannot capture anything.
    const pid_t child = ::fork();
    // This branch must never return, or the child would go on to run the remaining tests as a
    // second test program. _exit also skips the exit handlers and buffered output inherited from
    // the parent.
    if (child == 0) {
        // The crashes are intended, so they should leave no core files behind.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        mv::setCrashLogFile(logFile);
        mv::installCrashHandlers();
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that was not ended by a signal gives 0.
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(FatalEnds, ASignalWritesItsNameAndAStackTraceThenEndsTheProgram)
{
    QTemporaryDir dir;
    const QString log = dir.path() + QStringLiteral("/crash.log");
    // The handler may write its log but must not swallow the signal: the parent still has to see
    // SIGSEGV as the cause of death.
    EXPECT_EQ(endOfChild(log, [] { ::raise(SIGSEGV); }), SIGSEGV);
    const QByteArray text = readFile(log);
    EXPECT_TRUE(text.contains("Fatal signal 11 (SIGSEGV), stack trace:\n")) << text.constData();
    // The heading accounts for one newline, so at least three more lines must follow it.
    EXPECT_GT(text.count('\n'), 3);
}

TEST(FatalEnds, TerminateWritesTheExceptionAndAStackTraceOnce)
{
    QTemporaryDir dir;
    const QString log = dir.path() + QStringLiteral("/crash.log");
    EXPECT_EQ(endOfChild(log, [] { throwOutOfNoexcept(); }), SIGABRT);
    const QByteArray text = readFile(log);
    EXPECT_TRUE(text.contains("Unhandled exception EConvertError: aus noexcept, stack trace:"))
        << text.constData();
    // Terminating ends in abort, which raises SIGABRT; the signal handler must not add a second
    // report to the one already written.
    EXPECT_FALSE(text.contains("Fatal signal")) << "abort reported twice";
}

// A helper or server that hangs up leaves a pipe or socket without a reader; writing to it is an error of
// that write.
TEST(FatalEnds, AWriteWithoutAReaderEndsNothing)
{
    QTemporaryDir dir;
    EXPECT_EQ(endOfChild(dir.path() + QStringLiteral("/crash.log"),
                         [] {
                             // The pipe is created after the fork, so closing ends[0] removes its
                             // only reader. By default the write would then raise SIGPIPE and kill
                             // the child; with the handlers installed no signal may end it.
                             int ends[2];
                             if (::pipe(ends) != 0)
                                 ::_exit(2);
                             ::close(ends[0]);
                             const ssize_t written = ::write(ends[1], "x", 1);
                             ::_exit(written == -1 && errno == EPIPE ? 0 : 3);
                         }),
              0);
}

} // namespace
