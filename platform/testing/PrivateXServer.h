#pragma once
// A private X server (Xvfb) for tests and benchmarks that show real windows: never the desktop's display,
// where keys pressed would reach whatever has its focus. Ended with the object.
#include <QProcess>
#include <QString>

namespace mv::testing {

class PrivateXServer {
public:
    // AStart false: no server (the caller has a display of its own, or only lists its tests).
    explicit PrivateXServer(bool AStart = true)
    {
        if (!AStart)
            return;
        m_server.setStandardErrorFile(QProcess::nullDevice());
        // Xvfb writes the number of the display it took once it accepts clients.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"),
                                                QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp")});
        while (!m_server.canReadLine())
            if (!m_server.waitForReadyRead(30000))
                return;
        m_name = QStringLiteral(":") + QString::fromLatin1(m_server.readLine().trimmed());
    }
    ~PrivateXServer()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
    }
    PrivateXServer(const PrivateXServer &) = delete;
    PrivateXServer &operator=(const PrivateXServer &) = delete;

    // The display's name (":1"); empty when no server was started or it did not come up.
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

} // namespace mv::testing
