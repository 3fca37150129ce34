#include "platform/pdf/PdfRenderer.h"

#include "platform/ChildProcess.h"
#include "platform/pdf/OfficeHelperProtocol.h"
#include "platform/richedit/DocxPackage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstring>

namespace mv {

namespace {

namespace proto = officehelper;

QByteArray frame(char kind, const QByteArray &payload)
{
    QByteArray bytes(qsizetype(proto::headerSize), Qt::Uninitialized);
    proto::putHeader(bytes.data(), kind, quint32(payload.size()));
    bytes += payload;
    return bytes;
}

} // namespace

struct PdfRenderer::Private {
    enum class Outcome { Frame, Timeout, Died, Garbled };

    PdfRendererOptions options;
    std::unique_ptr<QTemporaryDir> folder; // private (0700): "profile" for the office, "work" for documents
    std::unique_ptr<QLockFile> profileLock; // held while the kept profile is this renderer's
    bool profileFresh = false;              // the profile in use was made by the helper running now
    std::unique_ptr<QProcess> process;
    QDeadlineTimer startDeadline;
    QByteArray buffer;
    bool ready = false;
    bool faulted = false; // the helper broke the protocol and was killed; started anew when next needed
    bool waiting = false; // a request reads its answer; callbacks between answers are read by watch()
    quint64 session = 0;
    SessionCallback sessionCallback;

    void callback(const QByteArray &payload)
    {
        if (session != 0 && sessionCallback && payload.size() >= 4)
            sessionCallback(session, int(proto::getWord(payload.constData())), payload.mid(4));
    }

    void endSession(const QString &reason)
    {
        const quint64 ended = session;
        session = 0;
        if (ended != 0 && sessionCallback)
            sessionCallback(ended, proto::SessionEnded, reason.toUtf8());
    }

    // Callbacks of an editing session arrive while no request waits; a helper that ends takes it along.
    void watch()
    {
        QObject::connect(process.get(), &QProcess::readyReadStandardOutput, process.get(), [this] {
            if (waiting || faulted)
                return; // the request's own reading takes the bytes; a faulted helper is being killed
            buffer += process->readAllStandardOutput();
            constexpr auto header = qsizetype(proto::headerSize);
            while (buffer.size() >= header) {
                const qsizetype len = qsizetype(proto::payloadLength(buffer.constData()));
                if (!unaskedFrameFits(buffer.at(0), len)) {
                    // Nobody reads it, so nothing would ever take it off the buffer.
                    protocolFault();
                    return;
                }
                if (buffer.size() < header + len || buffer.at(0) != proto::Callback)
                    break; // the start message of an early warm-up waits for its reader
                callback(buffer.mid(header, len));
                buffer.remove(0, header + len);
            }
        });
        QObject::connect(process.get(), &QProcess::finished, process.get(),
                         [this] { endSession(exitText()); });
    }

    // What the helper may send while no request waits: callbacks of a session, and before it is ready
    // its start message; each of them small.
    bool unaskedFrameFits(char kind, qsizetype len) const
    {
        const bool expected =
            kind == proto::Callback || (!ready && (kind == proto::Ready || kind == proto::Failed));
        return expected && len <= qsizetype(proto::maxUnaskedSize);
    }

    // A helper that breaks the protocol is ended like one that garbles an answer. Called from the
    // process's own signal, also inside a wait of a request: the process object stays until the next
    // start or stop, and counts as not running.
    void protocolFault()
    {
        faulted = true;
        process->kill();
        buffer.clear();
        ready = false;
        endSession(QStringLiteral("unerwartete Antwort des Hilfsprogramms"));
    }

    QString helperProgram() const
    {
        if (!options.helperPath.isEmpty())
            return options.helperPath;
        const QString fromEnvironment = qEnvironmentVariable("MV_PDFHELPER");
        if (!fromEnvironment.isEmpty())
            return fromEnvironment;
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("mvpdfhelper"));
    }

    bool running() const { return process && !faulted && process->state() != QProcess::NotRunning; }

    // The kept profile when this renderer holds it or can take it now, else the private one.
    QString profile()
    {
        if (!profileLock && !options.profileFolder.isEmpty()) {
            const QFileInfo kept(options.profileFolder);
            QDir().mkpath(kept.absolutePath());
            QFile::setPermissions(kept.absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            auto lock = std::make_unique<QLockFile>(kept.absoluteFilePath() + QStringLiteral(".lock"));
            // Held for the renderer's life: only a lock whose program is gone counts as stale.
            lock->setStaleLockTime(0);
            if (lock->tryLock(0))
                profileLock = std::move(lock);
        }
        const QString path = profileLock ? QFileInfo(options.profileFolder).absoluteFilePath()
                                         : folder->filePath(QStringLiteral("profile"));
        const QFileInfo info(path);
        if (info.isSymLink() || (info.exists() && !info.isDir()))
            discardProfile(); // no folder of ours
        profileFresh = !QFileInfo::exists(path);
        if (profileLock) {
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        return path;
    }

    void discardProfile()
    {
        const QString path = profileLock ? options.profileFolder : folder->filePath(QStringLiteral("profile"));
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }

    void start()
    {
        stop(false);
        if (!folder) {
            folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mvpdf-XXXXXX"));
            if (!folder->isValid()) {
                folder.reset();
                return; // reported by ensureReady
            }
        }
        // A document that a dead helper left behind goes with its work folder.
        QDir work(folder->filePath(QStringLiteral("work")));
        work.removeRecursively();
        if (!QDir(folder->path()).mkdir(QStringLiteral("work"))) {
            folder.reset();
            return;
        }
        process = std::make_unique<QProcess>();
        watch();
        process->setProgram(helperProgram());
        profileFresh = false;
        process->setArguments({options.officePath, profile(), work.path()});
        process->setStandardErrorFile(QProcess::nullDevice());
        startWithOwnDescriptorsOnly(*process);
        startDeadline = QDeadlineTimer(options.startTimeoutMs);
        process->start(QIODevice::ReadWrite);
    }

    void stop(bool graceful)
    {
        if (!process)
            return;
        if (graceful && ready && process->state() == QProcess::Running) {
            process->write(frame(proto::Quit, {}));
            process->closeWriteChannel();
            process->waitForFinished(3000);
        }
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
        process.reset();
        faulted = false;
        buffer.clear();
        ready = false;
        endSession(QStringLiteral("das Hilfsprogramm wurde beendet"));
    }

    Outcome readFrame(const QDeadlineTimer &deadline, char &kind, QByteArray &payload)
    {
        waiting = true;
        const auto done = qScopeGuard([this] { waiting = false; });
        for (;;) {
            constexpr auto header = qsizetype(proto::headerSize);
            if (buffer.size() >= header) {
                const auto len = qsizetype(proto::payloadLength(buffer.constData()));
                if (len > qsizetype(proto::maxAnswerSize) ||
                    (buffer.at(0) == proto::Callback && len > qsizetype(proto::maxUnaskedSize)))
                    return Outcome::Garbled;
                if (buffer.size() >= header + len) {
                    kind = buffer.at(0);
                    payload = buffer.mid(header, len);
                    buffer.remove(0, header + len);
                    if (kind == proto::Callback) {
                        callback(payload);
                        continue;
                    }
                    return Outcome::Frame;
                }
            }
            // An event loop on this thread may already have moved the helper's answer into the
            // process's own buffer; waiting for new bytes would then never end.
            if (process->bytesAvailable() > 0) {
                buffer += process->readAllStandardOutput();
                continue;
            }
            if (process->state() == QProcess::NotRunning) {
                const QByteArray rest = process->readAllStandardOutput();
                if (rest.isEmpty())
                    return Outcome::Died;
                buffer += rest;
                continue;
            }
            // Past the deadline, what is already in the pipe still counts: after an early warm-up the
            // start message may have waited there for minutes.
            const int wait = deadline.hasExpired() ? 0 : int(std::max<qint64>(1, deadline.remainingTime()));
            if (process->waitForReadyRead(wait)) {
                buffer += process->readAllStandardOutput();
                continue;
            }
            if (process->state() != QProcess::NotRunning && deadline.hasExpired())
                return Outcome::Timeout;
        }
    }

    // How the helper ended, as a reason: "das Hilfsprogramm ist abgestürzt"; when (e.g. "beim Start")
    // says at which point.
    QString exitText(const QString &when = QString()) const
    {
        const QString at = when.isEmpty() ? QString() : when + QLatin1Char(' ');
        if (process && process->exitStatus() == QProcess::CrashExit)
            return QStringLiteral("das Hilfsprogramm ist %1abgestürzt").arg(at);
        if (process)
            return QStringLiteral("das Hilfsprogramm wurde %1mit Code %2 beendet")
                .arg(at, QString::number(process->exitCode()));
        return QStringLiteral("das Hilfsprogramm wurde %1beendet").arg(at);
    }

    // Sends one request of the editing session and, unless answer is 0, waits for a frame of that kind.
    // A helper that dies, hangs or garbles is stopped, which ends the session, and the request raises.
    QByteArray exchange(char kind, const QByteArray &payload, char answer, int timeoutMs)
    {
        if (session == 0 || !running())
            throw EPdfRenderError(QStringLiteral("Es ist kein Dokument zur Bearbeitung geöffnet."));
        const QDeadlineTimer deadline(timeoutMs);
        process->write(frame(kind, payload));
        while (process->bytesToWrite() > 0 && process->state() == QProcess::Running && !deadline.hasExpired())
            process->waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));
        if (process->bytesToWrite() > 0 && answer == 0)
            answer = '-'; // not taken in time: the helper is hung
        if (answer == 0)
            return QByteArray();
        char got = 0;
        QByteArray reply;
        const Outcome outcome = answer == '-' ? Outcome::Timeout : readFrame(deadline, got, reply);
        if (outcome == Outcome::Frame && got == answer)
            return reply;
        if (outcome == Outcome::Frame && got == proto::Failed)
            throw EPdfRenderError(QString::fromUtf8(reply));
        QString reason;
        if (outcome == Outcome::Timeout)
            reason = QStringLiteral("das Hilfsprogramm antwortet seit %1 s nicht").arg(timeoutMs / 1000);
        else if (outcome == Outcome::Died)
            reason = exitText();
        else
            reason = QStringLiteral("unerwartete Antwort des Hilfsprogramms");
        const quint64 lost = session;
        session = 0;
        stop(false);
        if (sessionCallback)
            sessionCallback(lost, proto::SessionEnded, reason.toUtf8());
        throw EPdfRenderError(QStringLiteral("Die Bearbeitung des Dokuments ist abgebrochen: %1").arg(reason));
    }

    // Starts the helper when needed and waits until the office is loaded.
    void ensureReady()
    {
        if (!running())
            start();
        if (!folder)
            throw EPdfRenderError(QStringLiteral("PDF-Erstellung: kein privater Arbeitsordner."));
        if (ready)
            return;
        if (!process->waitForStarted(5000) && process->error() == QProcess::FailedToStart) {
            const QString program = process->program();
            const QString reason = process->errorString();
            stop(false);
            throw EPdfRenderError(QStringLiteral("Das PDF-Hilfsprogramm %1 kann nicht gestartet werden: %2")
                                      .arg(program, reason));
        }
        char kind = 0;
        QByteArray payload;
        const Outcome outcome = readFrame(startDeadline, kind, payload);
        if (outcome == Outcome::Frame && kind == proto::Ready) {
            ready = true;
            return;
        }
        if (!profileFresh) {
            // The office may have failed on a profile left damaged by an earlier run: once more with a
            // new one. One that hangs is only replaced for the next start: the caller has waited enough.
            stop(false);
            discardProfile();
            if (outcome != Outcome::Timeout) {
                start();
                ensureReady();
                return;
            }
        }
        QString reason;
        if (outcome == Outcome::Frame && kind == proto::Failed)
            reason = QString::fromUtf8(payload);
        else if (outcome == Outcome::Timeout)
            reason = QStringLiteral("das Office wurde nicht innerhalb von %1 s geladen")
                         .arg(options.startTimeoutMs / 1000);
        else if (outcome == Outcome::Died)
            reason = exitText(QStringLiteral("beim Start"));
        else
            reason = QStringLiteral("unerwartete Antwort des Hilfsprogramms");
        stop(false);
        throw EPdfRenderError(QStringLiteral("LibreOffice kann nicht gestartet werden: %1").arg(reason));
    }
};

namespace {

QByteArray words(std::initializer_list<qint32> values)
{
    QByteArray bytes;
    for (const qint32 value : values) {
        char word[4];
        proto::putWord(word, quint32(value));
        bytes.append(word, sizeof word);
    }
    return bytes;
}

} // namespace

PdfRenderer::PdfRenderer(const PdfRendererOptions &options) : d(std::make_unique<Private>())
{
    d->options = options;
}

PdfRenderer::~PdfRenderer()
{
    d->sessionCallback = nullptr;
    d->stop(true);
}

void PdfRenderer::warmUp()
{
    if (!d->running())
        d->start();
}

void PdfRenderer::waitUntilReady()
{
    d->ensureReady();
}

QByteArray PdfRenderer::render(const QByteArray &docx)
{
    QByteArray document;
    try {
        document = withoutExternalRelationships(docx);
    } catch (const ERichEditError &e) {
        throw EPdfRenderError(QStringLiteral("Das Dokument kann nicht gelesen werden: %1").arg(e.message()));
    }
    const QByteArray request = frame(proto::Render, document);

    for (int attempt = 0;; ++attempt) {
        d->ensureReady();
        const QDeadlineTimer deadline(d->options.documentTimeoutMs);
        d->process->write(request);
        while (d->process->bytesToWrite() > 0 && d->process->state() == QProcess::Running &&
               !deadline.hasExpired())
            d->process->waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())));

        char kind = 0;
        QByteArray payload;
        const Private::Outcome outcome = d->readFrame(deadline, kind, payload);
        if (outcome == Private::Outcome::Frame && kind == proto::Bytes)
            return payload;
        if (outcome == Private::Outcome::Frame && kind == proto::Failed) {
            throw EPdfRenderError(QStringLiteral("Das Dokument kann nicht als PDF ausgegeben werden: %1")
                                      .arg(QString::fromUtf8(payload)));
        }
        if (outcome == Private::Outcome::Died && attempt == 0) {
            d->stop(false); // died before or while taking the document: once more with a new helper
            continue;
        }
        QString reason;
        if (outcome == Private::Outcome::Timeout)
            reason =
                QStringLiteral("Zeitlimit von %1 s überschritten").arg(d->options.documentTimeoutMs / 1000);
        else if (outcome == Private::Outcome::Died)
            reason = d->exitText();
        else
            reason = QStringLiteral("unerwartete Antwort des Hilfsprogramms");
        d->stop(false);
        throw EPdfRenderError(QStringLiteral("Die PDF-Erstellung ist fehlgeschlagen: %1").arg(reason));
    }
}

void PdfRenderer::renderToFile(const QByteArray &docx, const QString &fileName)
{
    const QByteArray pdf = render(docx);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
        throw EPdfRenderError(QStringLiteral("Die PDF-Datei %1 kann nicht geschrieben werden: %2")
                                  .arg(fileName, file.errorString()));
    }
}

void PdfRenderer::setSessionCallback(SessionCallback callback)
{
    d->sessionCallback = std::move(callback);
}

QSize PdfRenderer::openSession(quint64 session, const QByteArray &docx)
{
    QByteArray document;
    try {
        document = withoutExternalRelationships(docx);
    } catch (const ERichEditError &e) {
        throw EPdfRenderError(QStringLiteral("Das Dokument kann nicht gelesen werden: %1").arg(e.message()));
    }
    d->ensureReady();
    d->endSession(QStringLiteral("ein anderes Dokument wurde geöffnet"));
    d->session = session;
    QByteArray size;
    try {
        size = d->exchange(proto::Open, document, proto::DocumentSize, d->options.documentTimeoutMs);
    } catch (const EPdfRenderError &e) {
        d->session = 0;
        throw EPdfRenderError(QStringLiteral("Das Dokument kann nicht zur Bearbeitung geöffnet werden: %1")
                                  .arg(e.message()));
    }
    const QList<QByteArray> parts = size.split(' ');
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

quint64 PdfRenderer::session() const
{
    return d->session;
}

std::vector<QImage> PdfRenderer::paintTiles(const std::vector<PdfTileRequest> &tiles)
{
    QByteArray request = words({qint32(tiles.size())});
    qsizetype expected = 0;
    for (const PdfTileRequest &tile : tiles) {
        request += words({tile.pixels.width(), tile.pixels.height(), tile.twips.x(), tile.twips.y(),
                          tile.twips.width(), tile.twips.height()});
        expected += qsizetype(tile.pixels.width()) * tile.pixels.height() * 4;
    }
    const QByteArray pixels =
        d->exchange(proto::PaintTiles, request, proto::Pixels, d->options.editTimeoutMs);
    if (pixels.size() != expected)
        throw EPdfRenderError(QStringLiteral("unerwartete Antwort des Hilfsprogramms"));
    std::vector<QImage> images;
    qsizetype offset = 0;
    for (const PdfTileRequest &tile : tiles) {
        QImage image(tile.pixels, QImage::Format_ARGB32_Premultiplied);
        const qsizetype row = qsizetype(tile.pixels.width()) * 4;
        for (int y = 0; y < tile.pixels.height(); ++y)
            std::memcpy(image.scanLine(y), pixels.constData() + offset + y * row, size_t(row));
        offset += row * tile.pixels.height();
        images.push_back(std::move(image));
    }
    return images;
}

void PdfRenderer::postKey(int type, int charCode, int keyCode)
{
    d->exchange(proto::Key, words({type, charCode, keyCode}), 0, d->options.editTimeoutMs);
}

void PdfRenderer::postText(const QString &text)
{
    d->exchange(proto::Text, text.toUtf8(), 0, d->options.editTimeoutMs);
}

void PdfRenderer::postMouse(int type, int x, int y, int count, int buttons, int modifier)
{
    d->exchange(proto::Mouse, words({type, x, y, count, buttons, modifier}), 0, d->options.editTimeoutMs);
}

void PdfRenderer::paste(const QString &text)
{
    d->exchange(proto::PastePlain, text.toUtf8(), 0, d->options.editTimeoutMs);
}

QString PdfRenderer::selectedText()
{
    return QString::fromUtf8(selection("text/plain;charset=utf-8"));
}

QByteArray PdfRenderer::selection(const QByteArray &mimeType)
{
    return d->exchange(proto::GetSelection, mimeType, proto::Selection, d->options.editTimeoutMs);
}

void PdfRenderer::paste(const QByteArray &mimeType, const QByteArray &data)
{
    d->exchange(proto::PasteData, mimeType + '\0' + data, 0, d->options.editTimeoutMs);
}

void PdfRenderer::postCommand(const QByteArray &command, const QByteArray &arguments)
{
    d->exchange(proto::Command, command + '\0' + arguments, 0, d->options.editTimeoutMs);
}

QByteArray PdfRenderer::exportSession(const QByteArray &format)
{
    return d->exchange(proto::Export, format, proto::Bytes, d->options.documentTimeoutMs);
}

void PdfRenderer::closeSession()
{
    if (d->session != 0 && d->running())
        d->exchange(proto::Close, {}, 0, d->options.editTimeoutMs);
    d->session = 0;
}

bool PdfRenderer::isRunning() const
{
    return d->running();
}

qint64 PdfRenderer::helperProcessId() const
{
    return d->running() ? d->process->processId() : 0;
}

} // namespace mv
