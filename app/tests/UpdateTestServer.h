#pragma once
// A tiny HTTP/1.1 server on loopback for the update tests: serves fixed answers by path, can ask for a
// Basic login, and can cut a body short. Header only; one request per connection. Also the cabinets the
// update tests download.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace mv::testing {

class UpdateTestServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray login;        // "user:password" required when not empty
        qint64 announced = -1;   // Content-Length when other than the body's size (a cut transfer)
        QByteArray lastModified; // Last-Modified header when not empty
    };

    UpdateTestServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    void serve(const QString &path, const Answer &answer) { m_answers.insert(path, answer); }
    void serve(const QString &path, const QByteArray &body) { serve(path, Answer{200, body, {}, -1, {}}); }
    // The paths asked for, in order.
    const QStringList &requests() const { return m_requests; }

    // A loopback port where nobody listens.
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto *buffer = new QByteArray;
            connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                delete buffer;
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (buffer->contains("\r\n\r\n"))
                    answer(socket, *buffer);
            });
        }
    }

    void answer(QTcpSocket *socket, const QByteArray &request)
    {
        const QList<QByteArray> lines = request.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        const QString path = QString::fromLatin1(first.value(1));
        QByteArray authorization;
        for (const QByteArray &line : lines)
            if (line.toLower().startsWith("authorization:"))
                authorization = line.mid(14).trimmed();
        m_requests << path;
        const auto it = m_answers.constFind(path);
        Answer answer = it == m_answers.constEnd() ? Answer{404, "not found", {}, -1, {}} : *it;
        QByteArray head;
        if (!answer.login.isEmpty() && authorization != "Basic " + answer.login.toBase64()) {
            answer.status = 401;
            answer.body = "login";
            head += "WWW-Authenticate: Basic realm=\"update\"\r\n";
        }
        const qint64 length = answer.announced >= 0 ? answer.announced : answer.body.size();
        QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) +
                           " X\r\nContent-Length: " + QByteArray::number(length) +
                           "\r\nConnection: close\r\n" + head;
        if (!answer.lastModified.isEmpty())
            reply += "Last-Modified: " + answer.lastModified + "\r\n";
        reply += "\r\n" + answer.body;
        socket->write(reply);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QStringList m_requests;
};

// Packs the files (name and contents) into the cabinet ACabinet with gcab; false when gcab is missing or
// fails. The files are written into AWorkFolder first.
inline bool makeCabinet(const QString &ACabinet, const QString &AWorkFolder,
                        const QList<std::pair<QString, QByteArray>> &AFiles)
{
    const QString gcab = QStandardPaths::findExecutable(QStringLiteral("gcab"));
    if (gcab.isEmpty() || !QDir().mkpath(AWorkFolder))
        return false;
    QStringList arguments{QStringLiteral("-c"), QStringLiteral("-z"), ACabinet};
    for (const auto &[name, contents] : AFiles) {
        QFile file(AWorkFolder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            return false;
        arguments << name;
    }
    QProcess pack;
    pack.setWorkingDirectory(AWorkFolder);
    pack.start(gcab, arguments);
    return pack.waitForFinished(30000) && pack.exitStatus() == QProcess::NormalExit && pack.exitCode() == 0;
}

} // namespace mv::testing
