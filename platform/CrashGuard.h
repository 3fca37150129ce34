#pragma once
// The crash layer: what happens to an exception that nothing in the program caught, and to a fatal signal.
//
// - An exception escaping an event handler is caught by CrashGuardApplication::notify (the program's main
//   creates this application object in place of QApplication). The layer builds a CrashReport and offers
//   it to the registered crash handlers, in order, until one sets handled. Then the report's actions run:
//   the restart when asked for, or the end of the program when it may not continue. Every report is also
//   appended to the crash log. An exception that no handler takes is only logged; the program goes on.
// - std::terminate (an exception outside the event loop, an exception in a background thread's own code)
//   and the signals SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT write the reason and a stack trace to the
//   crash log and to stderr, then end the program by the signal's default action (a core dump).
//
// The crash log file, the mail program and the restart can be replaced, so tests run without dialogs,
// mail programs or new processes.
#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

namespace mv {

class Exception;

// One exception that reached the crash layer.
class CrashReport {
public:
    // Takes the exception and where it happened.
    CrashReport(std::exception_ptr exception, bool mainThread, const QString &stackTrace,
                const QString &context = QString());

    const std::exception_ptr &exception() const { return m_exception; }
    // The system's exception object (alive as long as the report), or null for any other kind.
    Exception *exceptionObject() const { return m_object; }
    // The system's class name, the type of a standard exception, or "unknown exception".
    const QString &className() const { return m_className; }
    const QString &message() const { return m_message; }
    bool isMainThread() const { return m_mainThread; }
    const QString &stackTrace() const { return m_stackTrace; }
    // The program's active window when the exception happened on the main thread; null otherwise.
    const QImage &screenshot() const { return m_screenshot; }
    void setScreenshot(const QImage &screenshot) { m_screenshot = screenshot; }
    // The protocol of the report: time, program, version, thread, context, class, message, stack trace.
    QString bugReport() const;

    // True (the default for exceptions from the event loop) when the program may go on afterwards.
    bool canContinue() const { return m_canContinue; }
    void setCanContinue(bool value) { m_canContinue = value; }

    const QString &mailSubject() const { return m_mailSubject; }
    void setMailSubject(const QString &subject) { m_mailSubject = subject; }
    const QString &mailBody() const { return m_mailBody; }
    void setMailBody(const QString &body) { m_mailBody = body; }
    // Opens a mail draft to crashSettings().mailRecipient with the subject, the body, the protocol and the
    // screenshot as attachments (files in a new private temporary folder). Nothing is sent without the
    // user. False when the files or the draft could not be made.
    bool sendReport();

    // Asks for the program to be started again, with its arguments, once the handlers are done; this
    // instance then quits.
    void restartApplication() { m_restart = true; }
    bool restartRequested() const { return m_restart; }

private:
    std::exception_ptr m_exception;
    Exception *m_object = nullptr;
    QString m_className;
    QString m_message;
    bool m_mainThread = false;
    QString m_stackTrace;
    QString m_context;
    QDateTime m_time;
    QImage m_screenshot;
    bool m_canContinue = true;
    bool m_restart = false;
    QString m_mailSubject;
    QString m_mailBody;
};

// A crash handler looks at the report and sets handled when it has dealt with it.
using CrashHandler = std::function<void(CrashReport &report, bool &handled)>;
// Registers a handler after those already registered; returns its id for unregistering.
int registerCrashHandler(CrashHandler handler);
void unregisterCrashHandler(int id);

struct CrashSettings {
    bool showRestartButton = true; // whether the crash dialog offers the restart
    QString mailRecipient;         // the address of crash-report drafts; empty leaves it to the user
};
CrashSettings &crashSettings();

// What the layer does to restart or end the program; replaceable for tests.
struct CrashActions {
    // Starts program with arguments, as a list (no shell); false when it could not be started.
    std::function<bool(const QString &program, const QStringList &arguments)> startProgram;
    // Ends the event loop of the program with the exit code.
    std::function<void(int exitCode)> quit;
};
// Replaces the actions; empty members restore startDetachedProcess (ChildProcess.h) and
// QCoreApplication::exit. Returns the previous actions.
CrashActions setCrashActions(CrashActions actions);

// True on the thread of the application object (false when there is none).
bool isMainThread();

// Call from inside a catch block: hands the exception being handled to the crash handlers, runs the
// report's actions and logs it. Returns whether the program goes on.
bool handleCurrentException(const QString &context = QString());
// Runs call and gives its result; an exception escaping it goes to handleCurrentException, and false is
// returned.
bool guardedCall(const std::function<bool()> &call, const QString &context = QString());

// The file that crash reports, fatal signals and std::terminate write to (appended, created 0600, never
// through a symbolic link). Empty: stderr only.
void setCrashLogFile(const QString &fileName);
QString crashLogFile();
// Appends text to the crash log (and to stderr); never raises.
void writeCrashLog(const QString &text);

// Installs the std::terminate handler and the fatal-signal handlers (on an alternate stack, so a stack
// overflow is reported too). Installing again changes nothing.
void installCrashHandlers();

// The stack of the calling thread, one frame a line with demangled names; skip leaves out the innermost
// frames.
QString captureStackTrace(int skip = 0);

// The application object of the program: exceptions that escape an event handler go to the crash layer
// instead of ending the program. Installs the crash handlers.
class CrashGuardApplication : public QApplication {
public:
    CrashGuardApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace mv
