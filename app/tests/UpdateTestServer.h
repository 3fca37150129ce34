#pragma once
// A tiny HTTP/1.1 server on loopback for the update tests: serves fixed answers by path, can ask for a
// Basic login, and can cut a body short (less than announced, a chunked body without its last chunk, or a
// body without length that simply stops). Header only; one request per connection. Also the cabinets the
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
    // How the end of the body is told: by Content-Length, by the closing of the connection alone, in
    // chunks with the last (empty) chunk, or in chunks without it (cut).
    enum Framing { Length, Unframed, Chunked, ChunkedCut };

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
    void serve(const QString &path, const Answer &answer)
    {
        m_answers.insert(path, answer);
        m_framings.remove(path);
    }
    void serve(const QString &path, const QByteArray &body) { serve(path, Answer{200, body, {}, -1, {}}); }
    // A body whose end is told otherwise than by its length; with a Content-Encoding header when one is
    // given (the body is sent as it stands).
    void serve(const QString &path, const QByteArray &body, Framing framing, const QByteArray &encoding = {})
    {
        serve(path, body);
        m_framings.insert(path, {framing, encoding});
    }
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
        const auto [framing, encoding] = m_framings.value(path, {Length, {}});
        const qint64 length = answer.announced >= 0 ? answer.announced : answer.body.size();
        QByteArray reply =
            "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nConnection: close\r\n" + head;
        if (framing == Length)
            reply += "Content-Length: " + QByteArray::number(length) + "\r\n";
        else if (framing != Unframed)
            reply += "Transfer-Encoding: chunked\r\n";
        if (!answer.lastModified.isEmpty())
            reply += "Last-Modified: " + answer.lastModified + "\r\n";
        if (!encoding.isEmpty())
            reply += "Content-Encoding: " + encoding + "\r\n";
        reply += "\r\n";
        if (framing == Chunked || framing == ChunkedCut) {
            for (qsizetype at = 0; at < answer.body.size(); at += 16384) {
                const QByteArray chunk = answer.body.mid(at, 16384);
                reply += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
            }
            if (framing == Chunked)
                reply += "0\r\n\r\n";
        } else {
            reply += answer.body;
        }
        socket->write(reply);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    QHash<QString, std::pair<Framing, QByteArray>> m_framings;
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
