#pragma once
// What the program's benchmarks share: the event loop run until something is ready, and the letter they fill.
#include "platform/testing/PrivateXServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <functional>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace mv::testing {

// Before the application object: no screen needed, and the office helper from the build tree.
inline void prepareBenchEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef MV_PDFHELPER_PATH
    qputenv("MV_PDFHELPER", MV_PDFHELPER_PATH);
#endif
}

// A real X display for starts measured to the window mapped and painted: the one of $DISPLAY when set,
// else a private Xvfb started here and ended with this object.
class XDisplay {
public:
    XDisplay() : m_server(qEnvironmentVariable("DISPLAY").isEmpty())
    {
        m_name = qEnvironmentVariable("DISPLAY");
        if (!m_name.isEmpty())
            return;
        m_name = m_server.name();
        if (m_name.isEmpty())
            throw std::runtime_error("Xvfb did not start");
    }
    XDisplay(const XDisplay &) = delete;
    XDisplay &operator=(const XDisplay &) = delete;

    // A child's environment: shown on this display through Qt's X11 platform.
    void showIn(QProcessEnvironment &environment) const
    {
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    // The display's name, as $DISPLAY gives it (":1").
    QString name() const { return m_name; }

private:
    PrivateXServer m_server;
    QString m_name;
};

// Before the application object, for benchmarks of what the user sees: the window goes to the real X
// display given (the one of $DISPLAY, or a private Xvfb), unless QT_QPA_PLATFORM names a platform and
// no display is given; and the office helper from the build tree.
inline void prepareDisplayBenchEnvironment(const XDisplay *display)
{
    if (display) {
        qputenv("DISPLAY", display->name().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    prepareBenchEnvironment();
}

// Reads the child's lines on its current read channel until one answers true to found; answers that line.
// Throws, naming what was awaited, when the child ends or stays silent for the time limit first.
inline QByteArray waitForLine(QProcess &child, const std::function<bool(const QByteArray &)> &found,
                              const std::string &what, int limitMs = 60000)
{
    for (;;) {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine();
            if (found(line))
                return line;
        }
        if (!child.waitForReadyRead(limitMs))
            throw std::runtime_error("the child did not report: " + what);
    }
}

// The process's children (the program's office helper), as the kernel lists them.
inline std::vector<pid_t> childrenOf(qint64 APid)
{
    std::vector<pid_t> children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(APid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &pid : file.readAll().simplified().split(' '))
                if (!pid.isEmpty())
                    children.push_back(pid_t(pid.toInt()));
    }
    return children;
}

// Whether the process still runs (an ended one whose parent is gone may be left unreaped).
inline bool stillRunning(pid_t APid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(APid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = file.readAll();
    const qsizetype end = stat.lastIndexOf(')');
    return end >= 0 && stat.size() > end + 2 && stat.at(end + 2) != 'Z';
}

// The bytes the process has read so far through the system's read calls (its files, SQLite's pages among
// them; not what it maps), as the kernel counts them; -1 when unknown.
inline qint64 bytesReadBy(qint64 APid)
{
    QFile file(QStringLiteral("/proc/%1/io").arg(APid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// Ends a started program and waits for its children (its office helper ends when the program's pipe
// closes): the next start finds the kept office profile free.
inline void endProgram(QProcess &AProgram)
{
    const std::vector<pid_t> children = childrenOf(AProgram.processId());
    AProgram.terminate();
    if (!AProgram.waitForFinished(10000)) {
        AProgram.kill();
        AProgram.waitForFinished(10000);
    }
    const QDeadlineTimer deadline(30000);
    for (pid_t child : children) {
        while (stillRunning(child)) {
            if (deadline.hasExpired()) {
                ::kill(child, SIGKILL);
                break;
            }
            QThread::msleep(10);
        }
    }
}

// A benchmark timed by the event-loop measurement itself, a fixed number of runs, in milliseconds.
inline void manualTimeSettings(benchmark::internal::Benchmark *b, int iterations)
{
    b->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Runs the event loop until done answers true; false after the time limit. Waits for events rather than
// sleeping in steps as QTest::qWaitFor does, which would add to the times measured.
inline bool runEventLoopUntil(const std::function<bool()> &done, int limitMs = 120000)
{
    const QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// A typical pre-fill: patient, referring doctor, referral and the answers of a short questionnaire.
inline const char *const typicalLetter = R"({
    "patient": {"lastname": "Muster", "firstname": "Maximilian", "gender": "male", "ssnr": "1237010180",
                "zipcity": "A-1010 Wien", "street": "Hauptstraße 1"},
    "referrer": {"name": "Dr. Anna Berger", "mailbox": "ME100200", "street": "Ringstraße 5",
                 "zipcity": "1010 Wien", "salutation": "Sehr geehrte Frau Doktor"},
    "referral": {"diagnosis": "Lumbalgie bei Bandscheibenprotrusion L4/L5", "therapist": "Eva Huber",
                 "therapistextension": "Physiotherapeutin", "therapistfield": "63",
                 "therapistmailbox": "ME300400", "start": "2024-03-01", "end": "2024-04-30"},
    "presets": {"q01": "01", "q02": "01", "q03": "02", "q04": "06", "q05": "01"}})";

} // namespace mv::testing
