#include "app/updater/UpdateInstaller.h"

#include "platform/ChildProcess.h"
#include "platform/rtl/Ansi.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>

namespace mv::updater {

namespace {

const QLatin1String downloadSuffix(".uTMP");
const QLatin1String stagedSuffix(".uNEW");
const QLatin1String backupSuffix(".uBAK");

// Why the update stops: a German sentence for the user.
struct Failure {
    QString message;
};

void progress(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Paths of the queue were written for Windows as well: "\" separates too.
QString queuePath(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

bool hasParentStep(const QString &path)
{
    return path.split(QLatin1Char('/')).contains(QLatin1String(".."));
}

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QLatin1String(".") && name != QLatin1String("..");
}

// The path with its existing folders resolved (symbolic links followed) and the rest appended, so that a
// link inside the program folder cannot lead a target out of it.
QString resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    while (existing.size() > 1 && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        rest.prepend(existing.mid(slash + 1));
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
    }
    QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = existing;
    for (const QString &part : rest)
        resolved += QLatin1Char('/') + part;
    return QDir::cleanPath(resolved);
}

// A file's path with its folder resolved; the file itself may be a link that is replaced.
QString resolvedFilePath(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(path));
    return QDir::cleanPath(resolvedPath(info.path()) + QLatin1Char('/') + info.fileName());
}

bool isInside(const QString &path, const QString &folder)
{
    if (folder == QLatin1String("/"))
        return path.startsWith(folder);
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// A name beside Path that nothing uses yet.
QString freeName(const QString &path, const QString &suffix)
{
    QString name = path + suffix;
    for (int n = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = path + suffix + QString::number(n);
    return name;
}

bool processRuns(qint64 pid, const QString &program)
{
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QFile stat(proc + QStringLiteral("stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        // "<pid> (<name>) <state> ...": an ended process that nobody has collected yet is no longer running.
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const char state = close >= 0 && close + 2 < text.size() ? text.at(close + 2) : '?';
        if (state == 'Z' || state == 'X')
            return false;
    }
    // A process id used again by another program.
    QString exe = QFile::symLinkTarget(proc + QStringLiteral("exe"));
    if (exe.endsWith(QLatin1String(" (deleted)")))
        exe.chop(10);
    return exe.isEmpty() || exe == QFileInfo(program).canonicalFilePath() || exe == program;
}

bool copyFile(const QString &source, const QString &target, QString &error)
{
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        error = out.errorString();
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(buffer.data(), buffer.size());
        if (read < 0) {
            error = in.errorString();
            return false;
        }
        if (read == 0)
            break;
        if (out.write(buffer.constData(), read) != read) {
            error = out.errorString();
            return false;
        }
    }
    // A full disk shows at the latest here, before any target is touched.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        error = out.errorString();
        return false;
    }
    return true;
}

struct Move {
    QString source;
    QString target;
    QString staged; // the new file beside the target
    QString backup; // the former target
    bool installed = false;
};

struct Executable {
    QString program;
    QStringList arguments;
};

class Installer {
public:
    Installer(const UpdaterArguments &arguments, const UpdaterSettings &settings)
        : m_arguments(arguments), m_settings(settings),
          m_programFolder(QDir::cleanPath(QFileInfo(arguments.program).absolutePath())),
          m_queueFolder(QDir::cleanPath(QFileInfo(settings.queueFile).absolutePath()))
    {
    }

    UpdateResult run();

private:
    bool waitForProgram();
    UpdateQueue readQueue();
    UpdateResult runSetup(const UpdateQueue &queue);
    void plan(const UpdateQueue &queue);
    void checkTarget(const QString &target) const;
    void addMove(const QString &source, const QString &target);
    void stage();
    void swap();
    void runExecutables();
    QString rollback();
    void dropBackups();
    void cleanup(const QString &keep = QString());
    bool restart();
    void report(const QString &message);
    QString applicationName() const;

    UpdaterArguments m_arguments;
    UpdaterSettings m_settings;
    QString m_programFolder;
    QString m_queueFolder;
    QString m_application;
    QStringList m_roots; // resolved
    QList<Move> m_moves;
    QList<Executable> m_executables;
    QStringList m_downloads;      // every file of the update, removed at the end
    QStringList m_createdFolders; // made for targets, in the order made
};

UpdateResult Installer::run()
{
    if (!waitForProgram()) {
        const QString message =
            QStringLiteral(
                "Das Update wurde nicht installiert: %1 wurde nach %2 Sekunden noch nicht beendet. "
                "Bitte beenden Sie das Programm und führen Sie das Update erneut aus.")
                .arg(nativePath(m_arguments.program))
                .arg(m_settings.programEndTimeoutMs / 1000);
        progress(message);
        // The program still runs: its downloads and queue go, nothing else changes.
        try {
            plan(readQueue());
        } catch (const Failure &) {
        }
        cleanup();
        report(message);
        return {UpdateOutcome::NotInstalled, message, false};
    }
    QString reason;
    try {
        const UpdateQueue queue = readQueue();
        if (m_arguments.method == 1)
            return runSetup(queue);
        plan(queue);
        stage();
        swap();
        runExecutables();
    } catch (const Failure &failure) {
        reason = failure.message;
    }
    if (reason.isEmpty()) {
        dropBackups();
        cleanup();
        progress(QStringLiteral("Das Update wurde installiert."));
        if (restart())
            return {UpdateOutcome::Installed, QString(), true};
        const QString message = QStringLiteral("Das Update wurde installiert, aber %1 konnte nicht neu "
                                               "gestartet werden. Bitte starten Sie das Programm selbst.")
                                    .arg(nativePath(m_arguments.program));
        report(message);
        return {UpdateOutcome::Installed, message, false};
    }
    const QString notRestored = rollback();
    cleanup();
    QString message =
        QStringLiteral("Das Update von %1 wurde nicht installiert. %2").arg(applicationName(), reason);
    message +=
        notRestored.isEmpty()
            ? QStringLiteral(
                  "\nAlle Dateien sind wieder im bisherigen Stand; es läuft die bisherige Version.")
            : QStringLiteral("\nNicht alle Dateien konnten wiederhergestellt werden: %1").arg(notRestored);
    progress(message);
    report(message);
    return {UpdateOutcome::RolledBack, message, restart()};
}

QString Installer::applicationName() const
{
    return m_application.isEmpty() ? QFileInfo(m_arguments.program).fileName() : m_application;
}

bool Installer::waitForProgram()
{
    if (m_settings.programPid <= 0)
        return true;
    const QDeadlineTimer deadline(m_settings.programEndTimeoutMs);
    if (processRuns(m_settings.programPid, m_arguments.program))
        progress(QStringLiteral("Warte auf das Ende von %1 ...").arg(nativePath(m_arguments.program)));
    while (processRuns(m_settings.programPid, m_arguments.program)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

UpdateQueue Installer::readQueue()
{
    const QFileInfo info(m_settings.queueFile);
    if (!info.exists() && !info.isSymLink())
        throw Failure{QStringLiteral("Die Update-Liste %1 fehlt.").arg(nativePath(m_settings.queueFile))};
    // Whoever else could change the list could choose what is installed.
    if (info.isSymLink() || !info.isFile() || info.ownerId() != uint(::geteuid()) ||
        (info.permissions() & (QFile::WriteGroup | QFile::WriteOther)))
        throw Failure{QStringLiteral("Die Update-Liste %1 gehört nicht dem angemeldeten Benutzer oder kann "
                                     "auch von anderen geändert werden.")
                          .arg(nativePath(m_settings.queueFile))};
    QFile file(m_settings.queueFile);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure{QStringLiteral("Die Update-Liste %1 kann nicht gelesen werden: %2.")
                          .arg(nativePath(m_settings.queueFile), file.errorString())};
    UpdateQueue queue = parseQueue(file.readAll());
    m_application = queue.application;
    return queue;
}

void Installer::checkTarget(const QString &target) const
{
    const QString refused = QStringLiteral("Das Ziel %1 liegt außerhalb des Programmordners; das Update wird "
                                           "abgelehnt.")
                                .arg(nativePath(target));
    if (!QDir::isAbsolutePath(target) || hasParentStep(target))
        throw Failure{refused};
    const QString resolved = resolvedFilePath(target);
    for (const QString &root : m_roots)
        if (resolved != root && isInside(resolved, root))
            return;
    throw Failure{refused};
}

void Installer::addMove(const QString &source, const QString &target)
{
    if (!m_downloads.contains(source))
        m_downloads << source;
    checkTarget(target);
    const QFileInfo download(source);
    if (!download.exists() && !download.isSymLink())
        throw Failure{QStringLiteral("Die heruntergeladene Datei %1 fehlt.").arg(nativePath(source))};
    if (download.isSymLink() || !download.isFile() || download.ownerId() != uint(::geteuid()))
        throw Failure{QStringLiteral("Die heruntergeladene Datei %1 ist keine Datei des angemeldeten "
                                     "Benutzers.")
                          .arg(nativePath(source))};
    // Unpacked in place already.
    if (resolvedFilePath(source) == resolvedFilePath(target))
        return;
    // The same target twice: the later download counts.
    const QString resolved = resolvedFilePath(target);
    for (qsizetype i = m_moves.size() - 1; i >= 0; --i)
        if (resolvedFilePath(m_moves.at(i).target) == resolved)
            m_moves.removeAt(i);
    m_moves.append(Move{source, QDir::cleanPath(target), {}, {}, false});
}

void Installer::plan(const UpdateQueue &queue)
{
    // The folders the update may write to: the program's and those the list names for its downloads.
    m_roots = {resolvedPath(m_programFolder)};
    for (const auto &[name, value] : queue.files) {
        if (QDir::isAbsolutePath(queuePath(name)))
            continue;
        const QString folder = queuePath(value);
        if (!isPlainFileName(name) || !QDir::isAbsolutePath(folder) || hasParentStep(folder))
            throw Failure{QStringLiteral("Der Eintrag %1=%2 der Update-Liste nennt kein gültiges Ziel; das "
                                         "Update wird abgelehnt.")
                              .arg(name, value)};
        m_roots << resolvedPath(folder);
    }
    const QString queueRoot = resolvedPath(m_queueFolder);

    // Downloads without a target lie beside the file they replace.
    QStringList claimed;
    for (const auto &[name, value] : queue.files)
        if (!QDir::isAbsolutePath(queuePath(name)))
            claimed << QDir::cleanPath(m_queueFolder + QLatin1Char('/') + name + downloadSuffix);
    const QFileInfoList beside =
        QDir(m_programFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &file : beside) {
        const QString name = file.fileName();
        if (!name.endsWith(downloadSuffix, Qt::CaseInsensitive) || name.size() == downloadSuffix.size() ||
            claimed.contains(QDir::cleanPath(file.filePath())))
            continue;
        addMove(QDir::cleanPath(file.filePath()),
                m_programFolder + QLatin1Char('/') + name.left(name.size() - downloadSuffix.size()));
    }
    for (const auto &[name, value] : queue.files) {
        const QString key = queuePath(name);
        if (QDir::isAbsolutePath(key)) {
            // A file unpacked from a cabinet: where it lies, where it goes.
            const QString source = QDir::cleanPath(key);
            const QString resolved = resolvedFilePath(source);
            bool known = !hasParentStep(key) && isInside(resolved, queueRoot);
            for (const QString &root : m_roots)
                known = known || (!hasParentStep(key) && isInside(resolved, root));
            if (!known)
                throw Failure{QStringLiteral("Die Datei %1 der Update-Liste stammt nicht aus dem Update; das "
                                             "Update wird abgelehnt.")
                                  .arg(nativePath(key))};
            addMove(source, queuePath(value));
        } else {
            addMove(QDir::cleanPath(m_queueFolder + QLatin1Char('/') + name + downloadSuffix),
                    QDir::cleanPath(queuePath(value) + QLatin1Char('/') + name));
        }
    }

    // The programs to run afterwards: only from the folders of the update, never through a shell.
    QStringList targets;
    for (const Move &move : m_moves)
        targets << move.target;
    for (const QString &line : queue.executables) {
        Executable executable;
        // A path with blanks stands alone; otherwise the line is the program and its arguments.
        const QString whole = line.trimmed();
        if (QDir::isAbsolutePath(whole) &&
            (QFileInfo::exists(whole) || targets.contains(QDir::cleanPath(whole)))) {
            executable.program = whole;
        } else {
            executable.arguments = QProcess::splitCommand(line);
            if (!executable.arguments.isEmpty())
                executable.program = executable.arguments.takeFirst();
        }
        if (executable.program.isEmpty())
            continue;
        try {
            checkTarget(executable.program);
        } catch (const Failure &) {
            throw Failure{QStringLiteral("Das Programm %1 der Update-Liste liegt außerhalb des "
                                         "Programmordners; das Update wird abgelehnt.")
                              .arg(nativePath(executable.program))};
        }
        m_executables << executable;
    }
}

void Installer::stage()
{
    for (Move &move : m_moves) {
        const QString folder = QFileInfo(move.target).path();
        if (!QFileInfo(folder).isDir()) {
            QStringList missing;
            for (QString f = folder; !QFileInfo::exists(f) && f.size() > 1; f = QFileInfo(f).path())
                missing.prepend(f);
            for (const QString &f : missing) {
                if (!QDir().mkdir(f))
                    throw Failure{
                        QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(nativePath(f))};
                m_createdFolders << f;
            }
        }
        move.staged = freeName(move.target, stagedSuffix);
        QString error;
        if (!copyFile(move.source, move.staged, error)) {
            QFile::remove(move.staged);
            move.staged.clear();
            throw Failure{QStringLiteral("Die Datei %1 kann nicht geschrieben werden (%2).")
                              .arg(nativePath(move.target), error)};
        }
        const QFileInfo former(move.target);
        if (former.isFile())
            QFile::setPermissions(move.staged, former.permissions());
    }
}

void Installer::swap()
{
    for (Move &move : m_moves) {
        const QFileInfo former(move.target);
        if (former.exists() || former.isSymLink()) {
            if (former.isDir() && !former.isSymLink())
                throw Failure{QStringLiteral("Die Datei %1 kann nicht ersetzt werden: an ihrer Stelle steht "
                                             "ein Ordner.")
                                  .arg(nativePath(move.target))};
            const QString backup = freeName(move.target, backupSuffix);
            if (::rename(QFile::encodeName(move.target).constData(), QFile::encodeName(backup).constData()) !=
                0)
                throw Failure{QStringLiteral("Die Datei %1 kann nicht ersetzt werden (%2).")
                                  .arg(nativePath(move.target), qt_error_string(errno))};
            move.backup = backup;
        }
        if (::rename(QFile::encodeName(move.staged).constData(),
                     QFile::encodeName(move.target).constData()) != 0)
            throw Failure{QStringLiteral("Die Datei %1 kann nicht ersetzt werden (%2).")
                              .arg(nativePath(move.target), qt_error_string(errno))};
        move.staged.clear();
        move.installed = true;
        progress(QStringLiteral("Ersetzt: %1").arg(nativePath(move.target)));
    }
}

void Installer::runExecutables()
{
    for (const Executable &executable : m_executables) {
        const QFileInfo info(executable.program);
        if (!info.isFile())
            throw Failure{QStringLiteral("Das Programm %1 fehlt.").arg(nativePath(executable.program))};
        // Downloads arrive without the right to run.
        if (!info.isExecutable())
            QFile::setPermissions(executable.program,
                                  info.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        progress(QStringLiteral("Starte %1").arg(nativePath(executable.program)));
        QProcess process;
        prepareChildProcess(process);
        process.setProgram(executable.program);
        process.setArguments(executable.arguments);
        process.setWorkingDirectory(m_programFolder);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start();
        if (!process.waitForStarted())
            throw Failure{QStringLiteral("Das Programm %1 kann nicht gestartet werden (%2).")
                              .arg(nativePath(executable.program), process.errorString())};
        if (!process.waitForFinished(m_settings.executableTimeoutMs)) {
            process.kill();
            process.waitForFinished();
            throw Failure{QStringLiteral("Das Programm %1 wurde nach %2 Sekunden abgebrochen.")
                              .arg(nativePath(executable.program))
                              .arg(m_settings.executableTimeoutMs / 1000)};
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            throw Failure{QStringLiteral("Das Programm %1 meldet einen Fehler (Rückgabewert %2).")
                              .arg(nativePath(executable.program))
                              .arg(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1)};
    }
}

QString Installer::rollback()
{
    QStringList kept;
    for (qsizetype i = m_moves.size() - 1; i >= 0; --i) {
        Move &move = m_moves[i];
        if (!move.staged.isEmpty())
            QFile::remove(move.staged);
        if (move.installed && !QFile::remove(move.target) && QFileInfo::exists(move.target)) {
            kept << nativePath(move.target);
            continue;
        }
        if (!move.backup.isEmpty() && ::rename(QFile::encodeName(move.backup).constData(),
                                               QFile::encodeName(move.target).constData()) != 0)
            kept << QStringLiteral("%1 (die bisherige Datei liegt unter %2)")
                        .arg(nativePath(move.target), nativePath(move.backup));
        else if (move.installed || !move.backup.isEmpty())
            progress(QStringLiteral("Wiederhergestellt: %1").arg(nativePath(move.target)));
    }
    for (qsizetype i = m_createdFolders.size() - 1; i >= 0; --i)
        QDir().rmdir(m_createdFolders.at(i));
    return kept.join(QStringLiteral(", "));
}

void Installer::dropBackups()
{
    for (const Move &move : std::as_const(m_moves))
        if (!move.backup.isEmpty())
            QFile::remove(move.backup);
}

void Installer::cleanup(const QString &keep)
{
    QFile::remove(m_settings.queueFile);
    const QString queueRoot = resolvedPath(m_queueFolder);
    // Downloads left behind beside the program.
    const QFileInfoList beside =
        QDir(m_programFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &file : beside)
        if (file.fileName().endsWith(downloadSuffix, Qt::CaseInsensitive) && file.filePath() != keep)
            QFile::remove(file.filePath());
    // What the update brought into the temporary folder, with the folders unpacking made there.
    for (const QString &download : std::as_const(m_downloads)) {
        const QString resolved = resolvedFilePath(download);
        const bool temporary =
            isInside(resolved, queueRoot) || download.endsWith(downloadSuffix, Qt::CaseInsensitive);
        if (!temporary || download == keep)
            continue;
        QFile::remove(download);
        for (QString folder = QFileInfo(resolved).path(); folder != queueRoot && isInside(folder, queueRoot);
             folder = QFileInfo(folder).path())
            if (!QDir().rmdir(folder))
                break;
    }
}

bool Installer::restart()
{
    // The program's id is the updater's business only.
    const bool started = startDetachedProcess(m_arguments.program, m_arguments.restartArguments, QString(),
                                              nullptr, {QString::fromLatin1(programPidVariable) + QLatin1Char('=')});
    progress(started
                 ? QStringLiteral("Neustart: %1").arg(nativePath(m_arguments.program))
                 : QStringLiteral("%1 kann nicht gestartet werden.").arg(nativePath(m_arguments.program)));
    return started;
}

void Installer::report(const QString &message)
{
    const QString name = m_queueFolder + QLatin1Char('/') + reportFileName();
    QFile::remove(name);
    QFile file(name);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        file.write(message.toUtf8());
}

UpdateResult Installer::runSetup(const UpdateQueue &queue)
{
    // The setup is the first download: of the list, else beside the program.
    QString setup;
    for (const auto &[name, value] : queue.files) {
        const QString candidate = m_queueFolder + QLatin1Char('/') + name + downloadSuffix;
        m_downloads << candidate;
        if (setup.isEmpty() && isPlainFileName(name) && QFileInfo(candidate).isFile() &&
            !QFileInfo(candidate).isSymLink())
            setup = candidate;
    }
    if (setup.isEmpty()) {
        const QFileInfoList beside =
            QDir(m_programFolder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo &file : beside)
            if (file.fileName().endsWith(downloadSuffix, Qt::CaseInsensitive) && !file.isSymLink()) {
                setup = file.filePath();
                break;
            }
    }
    QString reason;
    QString program;
    if (setup.isEmpty()) {
        reason = QStringLiteral("Es wurde kein heruntergeladenes Setup gefunden.");
    } else {
        program = setup.left(setup.size() - downloadSuffix.size());
        QFile::remove(program);
        if (!QFile::rename(setup, program))
            reason =
                QStringLiteral("Das Setup %1 kann nicht bereitgestellt werden.").arg(nativePath(program));
        else if (!QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
                 !startDetachedProcess(program, {}, QFileInfo(program).path()))
            reason = QStringLiteral("Das Setup %1 kann nicht gestartet werden.").arg(nativePath(program));
    }
    if (reason.isEmpty()) {
        cleanup(program);
        progress(QStringLiteral("Setup gestartet: %1").arg(nativePath(program)));
        return {UpdateOutcome::SetupStarted, QString(), false};
    }
    QFile::remove(program);
    cleanup();
    const QString message = QStringLiteral("Das Update von %1 wurde nicht installiert. %2\nEs läuft die "
                                           "bisherige Version.")
                                .arg(applicationName(), reason);
    progress(message);
    report(message);
    return {UpdateOutcome::RolledBack, message, restart()};
}

} // namespace

UpdaterArguments parseArguments(const QStringList &arguments)
{
    UpdaterArguments result;
    static const QRegularExpression digit(QStringLiteral("^[0-9]$"));
    if (arguments.size() < 4 || arguments.at(1) != QLatin1String("+") ||
        !digit.match(arguments.last()).hasMatch() || !QDir::isAbsolutePath(arguments.at(0)))
        return result;
    result.program = QDir::cleanPath(arguments.at(0));
    if (!arguments.at(2).trimmed().isEmpty())
        result.restartArguments << arguments.at(2);
    result.restartArguments << arguments.mid(3, arguments.size() - 4);
    result.method = arguments.last().toInt();
    return result;
}

UpdateQueue parseQueue(const QByteArray &bytes)
{
    UpdateQueue queue;
    enum { None, Common, Files, Executables } section = None;
    static const QRegularExpression numbered(QStringLiteral("^[0-9]+=(.*)$"));
    for (QString line : fromAnsi(bytes).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2);
            section = name.compare(QLatin1String("Common"), Qt::CaseInsensitive) == 0        ? Common
                      : name.compare(QLatin1String("Files"), Qt::CaseInsensitive) == 0       ? Files
                      : name.compare(QLatin1String("Executables"), Qt::CaseInsensitive) == 0 ? Executables
                                                                                             : None;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        switch (section) {
        case Common:
            if (eq > 0 && line.left(eq).compare(QLatin1String("Application"), Qt::CaseInsensitive) == 0)
                queue.application = line.mid(eq + 1);
            break;
        case Files:
            if (eq > 0)
                queue.files.append({line.left(eq), line.mid(eq + 1)});
            break;
        case Executables: {
            const QRegularExpressionMatch match = numbered.match(line);
            queue.executables << (match.hasMatch() ? match.captured(1) : line);
            break;
        }
        case None:
            break;
        }
    }
    return queue;
}

UpdateResult applyUpdate(const UpdaterArguments &arguments, const UpdaterSettings &settings)
{
    return Installer(arguments, settings).run();
}

void prepareChildProcess(QProcess &process)
{
    // A child needs nothing of the updater but its standard channels.
    startWithOwnDescriptorsOnly(process);
}

} // namespace mv::updater
