#include "platform/pdf/PdfRenderer.h"

#include "platform/ChildProcess.h"
#include "platform/richedit/DocxPackage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

namespace mv {

namespace {

// Frames on the helper's pipes: a kind byte, a 32-bit big-endian length, the payload
// (see tools/PdfHelper_main.cpp).
constexpr qsizetype maxAnswerSize = 512 * 1024 * 1024;

QByteArray frame(char kind, const QByteArray &payload)
{
    const auto len = quint32(payload.size());
    QByteArray bytes;
    bytes.reserve(payload.size() + 5);
    bytes += kind;
    bytes += char(len >> 24);
    bytes += char(len >> 16);
    bytes += char(len >> 8);
    bytes += char(len);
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

    QString helperProgram() const
    {
        if (!options.helperPath.isEmpty())
            return options.helperPath;
        const QString fromEnvironment = qEnvironmentVariable("MV_PDFHELPER");
        if (!fromEnvironment.isEmpty())
            return fromEnvironment;
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("mvpdfhelper"));
    }

    bool running() const { return process && process->state() != QProcess::NotRunning; }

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
            process->write(frame('Q', {}));
            process->closeWriteChannel();
            process->waitForFinished(3000);
        }
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
        process.reset();
        buffer.clear();
        ready = false;
    }

    Outcome readFrame(const QDeadlineTimer &deadline, char &kind, QByteArray &payload)
    {
        for (;;) {
            if (buffer.size() >= 5) {
                const auto *h = reinterpret_cast<const unsigned char *>(buffer.constData());
                const qsizetype len =
                    qsizetype(quint32(h[1]) << 24 | quint32(h[2]) << 16 | quint32(h[3]) << 8 | h[4]);
                if (len > maxAnswerSize)
                    return Outcome::Garbled;
                if (buffer.size() >= 5 + len) {
                    kind = buffer.at(0);
                    payload = buffer.mid(5, len);
                    buffer.remove(0, 5 + len);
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

    QString exitText() const
    {
        if (!process)
            return QString();
        if (process->exitStatus() == QProcess::CrashExit)
            return QStringLiteral("abgestürzt");
        return QStringLiteral("beendet mit Code %1").arg(process->exitCode());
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
        if (outcome == Outcome::Frame && kind == 'H') {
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
        if (outcome == Outcome::Frame && kind == 'E')
            reason = QString::fromUtf8(payload);
        else if (outcome == Outcome::Timeout)
            reason = QStringLiteral("das Office wurde nicht innerhalb von %1 s geladen")
                         .arg(options.startTimeoutMs / 1000);
        else if (outcome == Outcome::Died)
            reason = QStringLiteral("das Hilfsprogramm wurde beim Start %1").arg(exitText());
        else
            reason = QStringLiteral("unerwartete Antwort des Hilfsprogramms");
        stop(false);
        throw EPdfRenderError(QStringLiteral("LibreOffice kann nicht gestartet werden: %1").arg(reason));
    }
};

PdfRenderer::PdfRenderer(const PdfRendererOptions &options) : d(std::make_unique<Private>())
{
    d->options = options;
}

PdfRenderer::~PdfRenderer()
{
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
    const QByteArray request = frame('R', document);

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
        if (outcome == Private::Outcome::Frame && kind == 'O')
            return payload;
        if (outcome == Private::Outcome::Frame && kind == 'E') {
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
            reason = QStringLiteral("das Hilfsprogramm wurde %1").arg(d->exitText());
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

bool PdfRenderer::isRunning() const
{
    return d->running();
}

qint64 PdfRenderer::helperProcessId() const
{
    return d->running() ? d->process->processId() : 0;
}

} // namespace mv
