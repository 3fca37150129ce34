#pragma once
// What the program's benchmarks share: the event loop run until something is ready, and the letter they fill.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <functional>
#include <stdexcept>
#include <string>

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
    XDisplay()
    {
        m_name = qEnvironmentVariable("DISPLAY");
        if (!m_name.isEmpty())
            return;
        m_server.setStandardErrorFile(QProcess::nullDevice());
        // Xvfb writes the number of the display it took once it accepts clients.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        while (!m_server.canReadLine()) {
            if (!m_server.waitForReadyRead(30000))
                throw std::runtime_error("Xvfb did not start");
        }
        m_name = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
    }
    ~XDisplay()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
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
    QString m_name;
    QProcess m_server;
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
