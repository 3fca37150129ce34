/*
 * Turns exceptions that escape an event handler or a guarded call, uncaught exceptions and fatal
 * signals into reports in a log file and on stderr. Exceptions caught in notify() or guardedCall()
 * go to handleCurrentException(), which builds a CrashReport, offers it to the registered
 * handlers, logs it and then restarts, quits or carries on. Fatal signals and std::terminate take
 * separate, shorter paths that run no registered handler and end the process. The signal path uses
 * only fixed buffers and raw descriptors, so it shares just the log path and the low-level write
 * helpers with the rest.
 */
#include "platform/CrashGuard.h"

#include "platform/ChildProcess.h"
#include "platform/MailDraft.h"
#include "platform/ShellFolders.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "rtl/Version.h"

#include <QBuffer>
#include <QFile>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>
#include <utility>
#include <vector>

namespace mv {

namespace {

// ---- Handlers and actions -----------------------------------------------------------------------------

std::mutex handlerMutex;
// Built on first use, so a handler may be registered during static initialisation of another file.
// Callers hold handlerMutex while they touch the list.
std::vector<std::pair<int, CrashHandler>> &handlers()
{
    static std::vector<std::pair<int, CrashHandler>> list;
    return list;
}
int lastHandlerId = 0;

// Holds the replaceable start and quit actions. A member left empty makes handleCurrentException()
// fall back to startDetached() or quitEventLoop().
CrashActions &actionsSlot()
{
    static CrashActions actions;
    return actions;
}

bool startDetached(const QString &program, const QStringList &arguments)
{
    return startDetachedProcess(program, arguments);
}

void quitEventLoop(int exitCode)
{
    QCoreApplication::exit(exitCode);
}

// ---- Crash log ----------------------------------------------------------------------------------------

// The crash log path, encoded once, so the signal handler can use it without allocating.
constexpr size_t maxLogPath = 4096;
// Empty until setCrashLogFile() runs; openLog() then returns -1 and reports reach stderr alone.
char logPath[maxLogPath] = {};
std::mutex logPathMutex;

// Called from the signal handler too, so it must stay limited to async-signal-safe calls. Returns
// -1 when no path is set or the file can't be used, which writeAll() accepts as "write nothing".
int openLog(const char *path)
{
    if (!path[0])
        return -1;
    // O_NOFOLLOW refuses a symbolic link as the last path component. O_NONBLOCK keeps the open
    // from hanging on a FIFO that has no reader; the regular-file check below then rejects
    // whatever else is not a plain file.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Async-signal-safe.
void writeAll(int fd, const char *data, size_t size)
{
    // A write may take only part of the data, so the loop advances by what was accepted. An
    // interrupted write is repeated; after another error the rest is dropped, since there is
    // nowhere left to report it.
    while (fd >= 0 && size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        size -= size_t(written);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, std::strlen(text));
}

// The lock keeps the path stable and stops reports of two threads from mixing. The signal handler
// must not come through here: it could wait forever for a mutex its own thread already holds.
void writeLogAndStderr(const QByteArray &text)
{
    std::lock_guard<std::mutex> lock(logPathMutex);
    const int fd = openLog(logPath);
    writeAll(fd, text.constData(), size_t(text.size()));
    if (fd >= 0)
        ::close(fd);
    writeAll(STDERR_FILENO, text.constData(), size_t(text.size()));
}

QString demangled(const char *name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                  std::free);
    return status == 0 && plain ? QString::fromUtf8(plain.get()) : QString::fromUtf8(name);
}

// "module(symbol+0x12) [0x...]" with the symbol demangled.
QString demangledFrame(const char *frame)
{
    // For "app(_Z3foov+0x12) [0x55]" the text between "(" and "+" is demangled, giving
    // "app(foo()+0x12) [0x55]". A frame without a symbol, such as "app(+0x12) [0x55]", has "+"
    // directly after "(" and is returned unchanged, as is one without either character.
    const QString text = QString::fromUtf8(frame);
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const qsizetype plus = text.indexOf(QLatin1Char('+'), open + 1);
    if (open < 0 || plus <= open + 1)
        return text;
    const QByteArray symbol = text.mid(open + 1, plus - open - 1).toUtf8();
    return text.left(open + 1) + demangled(symbol.constData()) + text.mid(plus);
}

// ---- Fatal signals and terminate ----------------------------------------------------------------------

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// Writes the signal's report to fd; async-signal-safe.
void writeSignalReport(int fd, int signal)
{
    // The digits are filled in from the end because printf-style formatting is not
    // async-signal-safe. Signal 11 puts '1' at index 14 and then at 13, so the text starts at
    // number + 13.
    char number[16];
    int pos = int(sizeof number) - 1;
    number[pos] = '\0';
    int value = signal;
    do {
        number[--pos] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && pos > 0);
    writeText(fd, "\nFatal signal ");
    writeText(fd, number + pos);
    writeText(fd, " (");
    writeText(fd, signalName(signal));
    writeText(fd, "), stack trace:\n");
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
}

// Only the first fatal signal is reported; one raised while reporting, or by another thread, finds
// the flag set and goes straight to the end. The signal is raised again with its default action,
// so the parent process sees the real cause of death and a core dump remains possible. Since the
// signal is blocked while its handler runs, it takes effect when the handler returns.
void fatalSignalHandler(int signal)
{
    static std::atomic_flag entered = ATOMIC_FLAG_INIT;
    if (!entered.test_and_set()) {
        const int fd = openLog(logPath);
        if (fd >= 0) {
            writeSignalReport(fd, signal);
            ::close(fd);
        }
        writeSignalReport(STDERR_FILENO, signal);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Unlike the signal handler this runs in ordinary context, so it may allocate and use Qt strings.
// The report object serves only to extract class and message; the stack is captured separately. A
// second entry skips the report and aborts.
void terminateHandler()
{
    static std::atomic_flag entered = ATOMIC_FLAG_INIT;
    if (!entered.test_and_set()) {
        QString reason = QStringLiteral("std::terminate called without an active exception");
        if (const std::exception_ptr current = std::current_exception()) {
            const CrashReport report(current, isMainThread(), QString());
            reason = QStringLiteral("Unhandled exception %1: %2").arg(report.className(), report.message());
        }
        writeLogAndStderr((QLatin1Char('\n') + clock().now().toString(Qt::ISODate) + QLatin1Char(' ') +
                           reason + QLatin1String(", stack trace:\n") + captureStackTrace(1))
                              .toUtf8());
    }
    // The abort below must not report a second time.
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

QString eventDescription(QEvent *event)
{
    return QStringLiteral("event type %1").arg(int(event->type()));
}

// The private folder that receives a report's attachments.
QString makeReportFolder()
{
    const QByteArray pattern = QFile::encodeName(processTempPath() + QStringLiteral("crashreport-XXXXXX"));
    // mkdtemp() replaces the X characters in place, so it needs a writable copy including the
    // terminating null, hence size() + 1.
    std::vector<char> buffer(pattern.constData(), pattern.constData() + pattern.size() + 1);
    if (!::mkdtemp(buffer.data())) // created 0700
        return QString();
    return QFile::decodeName(buffer.data());
}

// O_EXCL makes the call fail when the name already exists, so nothing is overwritten. The mode
// gives access to the owner only.
bool writePrivateFile(const QString &fileName, const QByteArray &data)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    writeAll(fd, data.constData(), size_t(data.size()));
    return ::close(fd) == 0;
}

} // namespace

// ---- CrashReport --------------------------------------------------------------------------------------

CrashReport::CrashReport(std::exception_ptr exception, bool mainThread, const QString &stackTrace,
                         const QString &context)
    : m_exception(std::move(exception)), m_mainThread(mainThread), m_stackTrace(stackTrace),
      m_context(context), m_time(clock().now())
{
    // Rethrowing is the way to get at the type behind an exception_ptr. A null pointer throws
    // nothing and gets the same class name as a foreign type.
    try {
        if (m_exception)
            std::rethrow_exception(m_exception);
        m_className = QStringLiteral("unknown exception");
    } catch (Exception &e) {
        m_object = &e; // lives in the exception_ptr, as long as this report
        m_className = e.className();
        m_message = e.message();
    } catch (const std::exception &e) {
        m_className = demangled(typeid(e).name());
        m_message = QString::fromUtf8(e.what());
    } catch (...) {
        m_className = QStringLiteral("unknown exception");
    }
}

QString CrashReport::bugReport() const
{
    QStringList lines;
    lines << QStringLiteral("date/time     : %1").arg(m_time.toString(Qt::ISODate))
          << QStringLiteral("program       : %1").arg(QCoreApplication::applicationFilePath())
          << QStringLiteral("version       : %1").arg(QString::fromLatin1(MV_APP_VERSION_TEXT))
          << QStringLiteral("thread        : %1")
                 .arg(m_mainThread ? QStringLiteral("main") : QStringLiteral("background"));
    if (!m_context.isEmpty())
        lines << QStringLiteral("context       : %1").arg(m_context);
    lines << QStringLiteral("exception     : %1").arg(m_className)
          << QStringLiteral("message       : %1").arg(m_message) << QStringLiteral("stack trace   :")
          << m_stackTrace;
    return lines.join(QLatin1Char('\n'));
}

// The text report is essential: without its folder or file no mail is opened. A screenshot that
// can't be written is merely left out.
bool CrashReport::sendReport()
{
    const QString folder = makeReportFolder();
    if (folder.isEmpty())
        return false;
    MailDraft draft;
    draft.recipient = crashSettings().mailRecipient;
    draft.subject = m_mailSubject;
    draft.body = m_mailBody;
    const QString protocol = folder + QStringLiteral("/bugreport.txt");
    if (!writePrivateFile(protocol, bugReport().toUtf8()))
        return false;
    draft.attachments << protocol;
    if (!m_screenshot.isNull()) {
        QByteArray png;
        {
            // The inner scope ends the buffer before the bytes are used.
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            m_screenshot.save(&buffer, "PNG");
        }
        const QString picture = folder + QStringLiteral("/screenshot.png");
        if (writePrivateFile(picture, png))
            draft.attachments << picture;
    }
    return openMailDraft(draft);
}

// ---- Registry and settings ----------------------------------------------------------------------------

int registerCrashHandler(CrashHandler handler)
{
    // Identifiers start at 1 and are not reused after a handler is removed. Unregistering an
    // unknown one changes nothing.
    std::lock_guard<std::mutex> lock(handlerMutex);
    handlers().emplace_back(++lastHandlerId, std::move(handler));
    return lastHandlerId;
}

void unregisterCrashHandler(int id)
{
    std::lock_guard<std::mutex> lock(handlerMutex);
    auto &list = handlers();
    std::erase_if(list, [id](const auto &entry) { return entry.first == id; });
}

CrashSettings &crashSettings()
{
    static CrashSettings settings;
    return settings;
}

// Returns the previous actions so that a caller can put them back later.
CrashActions setCrashActions(CrashActions actions)
{
    CrashActions previous = std::move(actionsSlot());
    actionsSlot() = std::move(actions);
    return previous;
}

// False on every thread while no application object exists.
bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// ---- Handling -----------------------------------------------------------------------------------------

bool handleCurrentException(const QString &context)
{
    CrashReport report(std::current_exception(), isMainThread(), captureStackTrace(1), context);
    // Widgets may be grabbed only on the main thread, and only a QApplication has them.
    if (report.isMainThread() && qobject_cast<QApplication *>(QCoreApplication::instance())) {
        if (QWidget *window = QApplication::activeWindow())
            report.setScreenshot(window->grab().toImage());
    }
    // Handlers run on a copy, outside the lock, so they can register or unregister handlers
    // without a deadlock. Such changes count from the next exception on.
    std::vector<std::pair<int, CrashHandler>> list;
    {
        std::lock_guard<std::mutex> lock(handlerMutex);
        list = handlers();
    }
    bool handled = false;
    for (const auto &entry : list) {
        try {
            entry.second(report, handled);
        } catch (...) {
            // A failing handler must not take the program down with it; the next one may still report.
            writeCrashLog(QStringLiteral("crash handler %1 failed").arg(entry.first));
        }
        if (handled)
            break;
    }
    writeCrashLog(report.bugReport() + (handled ? QString() : QStringLiteral("\n(not handled)")));

    const CrashActions &actions = actionsSlot();
    if (report.restartRequested()) {
        const QString program = QCoreApplication::applicationFilePath();
        const QStringList arguments = QCoreApplication::arguments().mid(1);
        if (actions.startProgram)
            actions.startProgram(program, arguments);
        else
            startDetached(program, arguments);
    }
    // A requested restart overrides permission to continue: the new instance is started first,
    // then this one quits with code 0. Quitting without a restart uses code 1.
    const bool goOn = report.canContinue() && !report.restartRequested();
    if (!goOn) {
        if (actions.quit)
            actions.quit(report.restartRequested() ? 0 : 1);
        else
            quitEventLoop(report.restartRequested() ? 0 : 1);
    }
    return goOn;
}

// A false result means either that the call returned false or that it threw; in the second case
// the exception has already been handled and logged.
bool guardedCall(const std::function<bool()> &call, const QString &context)
{
    try {
        return call();
    } catch (...) {
        handleCurrentException(context);
        return false;
    }
}

// ---- Crash log and handlers ---------------------------------------------------------------------------

void setCrashLogFile(const QString &fileName)
{
    const QByteArray encoded = QFile::encodeName(fileName);
    std::lock_guard<std::mutex> lock(logPathMutex);
    // At most 4095 bytes are copied, leaving room for the terminating null.
    const size_t size = std::min(size_t(encoded.size()), maxLogPath - 1);
    std::memcpy(logPath, encoded.constData(), size);
    logPath[size] = '\0';
}

QString crashLogFile()
{
    std::lock_guard<std::mutex> lock(logPathMutex);
    return QFile::decodeName(logPath);
}

void writeCrashLog(const QString &text)
{
    writeLogAndStderr((QLatin1Char('\n') + text + QLatin1Char('\n')).toUtf8());
}

void installCrashHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The first backtrace() loads the unwinder; doing it here keeps the signal handler from allocating.
        void *warmUp[2];
        ::backtrace(warmUp, 2);

        // A stack overflow leaves no room to run a handler on the normal stack. The memory is
        // static because the kernel keeps using it after this function returns. An alternate stack
        // belongs to one thread, here the one that installs the handlers.
        static std::vector<char> alternateStack(size_t(std::max<long>(SIGSTKSZ, 64 * 1024)));
        stack_t stack{};
        stack.ss_sp = alternateStack.data();
        stack.ss_size = alternateStack.size();
        ::sigaltstack(&stack, nullptr);

        struct sigaction action {};
        action.sa_handler = fatalSignalHandler;
        // SA_RESETHAND restores the default action on entry. The empty mask lets a different fatal
        // signal interrupt the handler, where the flag in fatalSignalHandler() keeps it from
        // reporting again.
        action.sa_flags = SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        for (int signal : fatalSignals)
            ::sigaction(signal, &action, nullptr);
        // A write to a pipe or socket whose other end is gone (a helper that ended, a server that hung up)
        // is an error of that write, not the end of the program with the user's unsaved entries.
        ::signal(SIGPIPE, SIG_IGN);

        std::set_terminate(terminateHandler);
    });
}

QString captureStackTrace(int skip)
{
    void *frames[64];
    const int count = ::backtrace(frames, 64);
    // The symbols come as one allocated block, so a single free() releases them all. If that
    // allocation fails, the bare addresses are listed in hexadecimal.
    std::unique_ptr<char *, void (*)(void *)> symbols(::backtrace_symbols(frames, count), std::free);
    QStringList lines;
    // Frame 0 is this function, so skip counts the callers to hide. With skip = 1 the list begins
    // at frame 2, the caller of the function that asked for the trace.
    for (int i = skip + 1; i < count; ++i)
        lines << (symbols ? demangledFrame(symbols.get()[i])
                          : QStringLiteral("[%1]").arg(quintptr(frames[i]), 0, 16));
    return lines.join(QLatin1Char('\n'));
}

// ---- Application object -------------------------------------------------------------------------------

CrashGuardApplication::CrashGuardApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    installCrashHandlers();
}

// Exceptions must not travel through Qt's event loop, so they stop here. The event then counts as
// not handled, and the loop goes on unless the handling asked it to quit.
bool CrashGuardApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleCurrentException(eventDescription(event));
        return false;
    }
}

} // namespace mv
