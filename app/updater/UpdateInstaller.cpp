#include "app/updater/UpdateInstaller.h"

#include "base/ErrorReasons.h"
#include "platform/ChildProcess.h"
#include "platform/rtl/Ansi.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <utility>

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

bool existsOrLink(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QByteArray encodedPath(const QString &path)
{
    return QFile::encodeName(path);
}

// A rename or a new name is only safe from a power cut once its folder is on disk.
void syncFolder(const QString &folder)
{
    const int fd = ::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Closes a descriptor when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool readAll(int fd, QByteArray &bytes)
{
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        bytes.append(buffer, n);
    }
    return true;
}

// Copies Source to the new file Target and syncs it; Error gets the German reason of a failure.
bool copyFile(const QString &source, const QString &target, QString &error)
{
    const auto failed = [&error] {
        error = systemErrorReason(errno);
        return false;
    };
    const Descriptor in(::open(encodedPath(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return failed();
    Descriptor out(::open(encodedPath(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (out.get() < 0)
        return failed();
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t read = ::read(in.get(), buffer.data(), size_t(buffer.size()));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            return failed();
        if (read == 0)
            break;
        if (!writeAll(out.get(), QByteArray::fromRawData(buffer.constData(), read)))
            return failed();
    }
    // A full disk shows at the latest here, before any target is touched.
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0)
        return failed();
    return true;
}

void writeReport(const QString &folder, const QString &message)
{
    const QString name = folder + QLatin1Char('/') + reportFileName();
    QFile::remove(name);
    QFile file(name);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        file.write(message.toUtf8());
}

struct Move {
    QString source;
    QString target;
    QString staged; // the new file beside the target
    QString backup; // the former target; empty when the target is new
    bool installed = false;
};

struct ModeChange {
    QString path;
    uint mode = 0;
};

// A program of the list: run once every file is in place, and never a second time.
struct Program {
    QString path;
    QStringList arguments;
    bool started = false; // its start is on disk: whatever became of it, it is not started again
    bool ran = false;
};

// What an install changes, as its journal holds it.
struct Plan {
    QString application;
    QString program;
    QString queue;
    QStringList downloads; // every file of the update, removed at the end
    QList<Move> moves;
    QStringList folders; // made for targets, in the order made
    QList<Program> programs;
    QList<ModeChange> modes;
    bool committed = false; // every file in place: from here on the update stays
};

QString applicationName(const Plan &plan)
{
    return plan.application.isEmpty() ? QFileInfo(plan.program).fileName() : plan.application;
}

// Where the download of a "[Files]" line lies: "<name>=<folder>" in the queue's folder, "<path>=<target>"
// at that path. Empty for a line that names no download.
QString downloadOf(const QString &queueFolder, const QString &name)
{
    const QString key = queuePath(name);
    if (QDir::isAbsolutePath(key))
        return hasParentStep(key) ? QString() : QDir::cleanPath(key);
    return isPlainFileName(name) ? QDir::cleanPath(queueFolder + QLatin1Char('/') + name + downloadSuffix)
                                 : QString();
}

// Whether Path is a file an update brings: below the queue's folder, or a download beside the program.
bool isUpdateDownload(const QString &path, const QString &queueFolder, const QString &programFolder)
{
    if (path.isEmpty() || hasParentStep(path))
        return false;
    const QString resolved = resolvedFilePath(path);
    const QString queueRoot = resolvedPath(queueFolder);
    return (resolved != queueRoot && isInside(resolved, queueRoot)) ||
           (QFileInfo(resolved).path() == resolvedPath(programFolder) &&
            resolved.endsWith(downloadSuffix, Qt::CaseInsensitive));
}

// For tests: the updater ends at once after the step whose number the environment names.
void stepDone()
{
    static int steps = 0;
    static const int stopAt = qEnvironmentVariableIntValue(stopAtStepVariable);
    if (++steps == stopAt)
        ::kill(::getpid(), SIGKILL);
}

// Journal lines: a keyword and fields separated by tabs, each field percent-encoded (paths may hold
// anything); a last line without its line end was cut off and does not count.
const QByteArray journalHead("quarlen-update-journal 1");

QByteArray journalLine(const QByteArray &keyword, const QStringList &fields = {})
{
    QByteArray line = keyword;
    for (const QString &field : fields)
        line += '\t' + QUrl::toPercentEncoding(field, "/");
    return line + '\n';
}

QByteArray journalStart(const Plan &plan)
{
    QByteArray text = journalHead + '\n';
    text += journalLine("application", {plan.application});
    text += journalLine("program", {plan.program});
    text += journalLine("queue", {plan.queue});
    for (const QString &download : plan.downloads)
        text += journalLine("download", {download});
    for (const Move &move : plan.moves)
        text += journalLine("move", {move.target, move.staged, move.backup});
    for (const QString &folder : plan.folders)
        text += journalLine("folder", {folder});
    for (const Program &program : plan.programs)
        text += journalLine("run", QStringList{program.path} + program.arguments);
    return text;
}

bool parseJournal(const QByteArray &bytes, Plan &plan)
{
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // empty, or a line cut off
    if (lines.isEmpty() || lines.first() != journalHead)
        return false;
    for (const QByteArray &line : std::as_const(lines)) {
        const QList<QByteArray> parts = line.split('\t');
        QStringList fields;
        for (qsizetype i = 1; i < parts.size(); ++i)
            fields << QString::fromUtf8(QByteArray::fromPercentEncoding(parts.at(i)));
        const QByteArray &keyword = parts.first();
        bool isIndex = false;
        const qsizetype index = fields.size() == 1 ? fields.at(0).toLongLong(&isIndex) : -1;
        if (keyword == "application" && fields.size() == 1)
            plan.application = fields.at(0);
        else if (keyword == "program" && fields.size() == 1)
            plan.program = fields.at(0);
        else if (keyword == "queue" && fields.size() == 1)
            plan.queue = fields.at(0);
        else if (keyword == "download" && fields.size() == 1)
            plan.downloads << fields.at(0);
        else if (keyword == "move" && fields.size() == 3)
            plan.moves.append(Move{{}, fields.at(0), fields.at(1), fields.at(2), false});
        else if (keyword == "folder" && fields.size() == 1)
            plan.folders << fields.at(0);
        else if (keyword == "run" && !fields.isEmpty())
            plan.programs.append(Program{fields.at(0), fields.mid(1)});
        else if (keyword == "installed" && isIndex && index >= 0 && index < plan.moves.size())
            plan.moves[index].installed = true;
        else if (keyword == "start" && isIndex && index >= 0 && index < plan.programs.size())
            plan.programs[index].started = true;
        else if (keyword == "ran" && isIndex && index >= 0 && index < plan.programs.size())
            plan.programs[index].started = plan.programs[index].ran = true;
        else if (keyword == "mode" && fields.size() == 2)
            plan.modes.append(ModeChange{fields.at(0), fields.at(1).toUInt(nullptr, 8)});
        else if (keyword == "committed")
            plan.committed = true;
    }
    return true;
}

// The journal of a running install: locked while the updater lives, so that a start of the program in the
// meantime leaves it alone; the lock goes with the process, however it ends.
class Journal {
public:
    ~Journal()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool started() const { return m_fd >= 0; }

    void start(const QString &path, const QByteArray &text)
    {
        m_path = path;
        // Written whole under another name first: a journal is either complete or not there.
        const QString part = path + QStringLiteral(".part");
        ::unlink(encodedPath(part).constData());
        const int fd = ::open(encodedPath(part).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            fail();
        m_fd = fd;
        if (::flock(m_fd, LOCK_EX) != 0 || !writeAll(m_fd, text) || ::fsync(m_fd) != 0 ||
            ::rename(encodedPath(part).constData(), encodedPath(path).constData()) != 0) {
            const int error = errno;
            ::unlink(encodedPath(part).constData());
            ::close(m_fd);
            m_fd = -1;
            errno = error;
            fail();
        }
        syncFolder(QFileInfo(path).path());
        stepDone();
    }

    // Goes on with the journal of an install cut off earlier, open and locked as Fd.
    void resume(const QString &path, int fd)
    {
        m_path = path;
        m_fd = fd;
    }

    void record(const QByteArray &keyword, const QStringList &fields = {})
    {
        if (!writeAll(m_fd, journalLine(keyword, fields)) || ::fdatasync(m_fd) != 0)
            fail();
        stepDone();
    }

    void remove()
    {
        if (m_fd < 0)
            return;
        ::unlink(encodedPath(m_path).constData());
        syncFolder(QFileInfo(m_path).path());
        ::close(m_fd);
        m_fd = -1;
    }

private:
    [[noreturn]] void fail() const
    {
        throw Failure{
            QStringLiteral("Das Update-Protokoll %1 kann nicht geschrieben werden (%2).")
                .arg(nativePath(m_path), systemErrorReason(errno))};
    }


    QString m_path;
    int m_fd = -1;
};

// Puts every file back as it was before the install: the rights of the programs, then each target from
// its backup (a new target goes), then the folders made for it. Safe to repeat, whatever step the install
// reached. Returns the targets that could not be put back.
QString undo(const Plan &plan)
{
    QStringList kept;
    for (qsizetype i = plan.modes.size() - 1; i >= 0; --i) {
        const ModeChange &change = plan.modes.at(i);
        if (::chmod(encodedPath(change.path).constData(), mode_t(change.mode)) != 0 && errno != ENOENT)
            kept << QStringLiteral("%1 (Rechte)").arg(nativePath(change.path));
    }
    QStringList folders;
    for (qsizetype i = plan.moves.size() - 1; i >= 0; --i) {
        const Move &move = plan.moves.at(i);
        if (!move.staged.isEmpty() && existsOrLink(move.staged))
            QFile::remove(move.staged);
        if (!move.backup.isEmpty()) {
            QFile::remove(move.backup + QStringLiteral(".part"));
            // Without a backup the target was not touched yet.
            if (!existsOrLink(move.backup))
                continue;
            if (::rename(encodedPath(move.backup).constData(), encodedPath(move.target).constData()) != 0) {
                kept << QStringLiteral("%1 (die bisherige Datei liegt unter %2)")
                            .arg(nativePath(move.target), nativePath(move.backup));
                continue;
            }
            // Both names of one file: the rename leaves both.
            if (existsOrLink(move.backup))
                QFile::remove(move.backup);
        } else {
            const QFileInfo target(move.target);
            if (!target.isFile() && !target.isSymLink())
                continue;
            if (!QFile::remove(move.target)) {
                kept << nativePath(move.target);
                continue;
            }
        }
        progress(QStringLiteral("Wiederhergestellt: %1").arg(nativePath(move.target)));
        folders << QFileInfo(move.target).path();
    }
    folders.removeDuplicates();
    for (const QString &folder : std::as_const(folders))
        syncFolder(folder);
    for (qsizetype i = plan.folders.size() - 1; i >= 0; --i)
        QDir().rmdir(plan.folders.at(i));
    return kept.join(QStringLiteral(", "));
}

// Once every file is in place: the backups and new copies go.
void dropBackups(const Plan &plan)
{
    for (const Move &move : plan.moves) {
        for (const QString &name : {move.staged, move.backup, move.backup + QStringLiteral(".part")})
            if (!name.isEmpty() && name != QLatin1String(".part") && existsOrLink(name))
                QFile::remove(name);
    }
}

// The queue, the downloads (with the folders unpacking made in the temporary folder) and every download
// left beside the program; Keep stays.
void removeUpdateFiles(const Plan &plan, const QString &keep = QString())
{
    QFile::remove(plan.queue);
    const QString queueFolder = QDir::cleanPath(QFileInfo(plan.queue).absolutePath());
    const QString queueRoot = resolvedPath(queueFolder);
    const QString programFolder = QFileInfo(plan.program).absolutePath();
    const QFileInfoList beside =
        QDir(programFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &file : beside)
        if (file.fileName().endsWith(downloadSuffix, Qt::CaseInsensitive) && file.filePath() != keep)
            QFile::remove(file.filePath());
    for (const QString &download : plan.downloads) {
        if (download == keep || !isUpdateDownload(download, queueFolder, programFolder))
            continue;
        const QString resolved = resolvedFilePath(download);
        QFile::remove(download);
        for (QString folder = QFileInfo(resolved).path(); folder != queueRoot && isInside(folder, queueRoot);
             folder = QFileInfo(folder).path())
            if (!QDir().rmdir(folder))
                break;
    }
}

// The program file a process runs ("/proc/<pid>/"), also after the file was replaced; empty when unknown.
QString processImage(const QString &proc)
{
    QString exe = QFile::symLinkTarget(proc + QStringLiteral("exe"));
    if (exe.endsWith(QLatin1String(" (deleted)")))
        exe.chop(10);
    return exe;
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
    const QString exe = processImage(proc);
    return exe.isEmpty() || exe == QFileInfo(program).canonicalFilePath() || exe == program;
}

// Whether another process runs the program file Program.
bool otherProcessRuns(const QString &program)
{
    const QString own = QString::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : entries) {
        bool isPid = false;
        pid.toLongLong(&isPid);
        if (isPid && pid != own && processRuns(pid.toLongLong(), program) &&
            processImage(QStringLiteral("/proc/%1/").arg(pid)) == program)
            return true;
    }
    return false;
}

// Before the files are committed: every program of the list is there and may run. Downloads arrive
// without the right to run: the owner gets it, nobody else; the journal keeps the rights before, so that
// an undo gives them back.
void preparePrograms(Plan &plan, Journal &journal)
{
    for (const Program &program : std::as_const(plan.programs)) {
        const QFileInfo info(program.path);
        if (!info.isFile())
            throw Failure{QStringLiteral("Das Programm %1 fehlt.").arg(nativePath(program.path))};
        struct stat st {};
        if (::stat(encodedPath(program.path).constData(), &st) == 0 && !(st.st_mode & S_IXUSR)) {
            const ModeChange change{program.path, uint(st.st_mode & 07777)};
            journal.record("mode", {change.path, QString::number(change.mode, 8)});
            plan.modes.append(change);
            if (::chmod(encodedPath(program.path).constData(), (st.st_mode & 07777) | S_IXUSR) != 0)
                throw Failure{QStringLiteral("Das Programm %1 kann nicht ausführbar gemacht werden (%2).")
                                  .arg(nativePath(program.path), systemErrorReason(errno))};
        }
    }
}

// Runs the programs of the list that were not started yet, in order, each once: its start is on disk
// before it runs. Returns the German reason when one fails; those after it are not run.
QString runPrograms(Plan &plan, Journal &journal, const QString &folder, int timeoutMs)
{
    for (qsizetype i = 0; i < plan.programs.size(); ++i) {
        Program &program = plan.programs[i];
        if (program.started)
            continue;
        journal.record("start", {QString::number(i)});
        program.started = true;
        progress(QStringLiteral("Starte %1").arg(nativePath(program.path)));
        QProcess process;
        prepareChildProcess(process);
        process.setProgram(program.path);
        process.setArguments(program.arguments);
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start();
        QString failure;
        if (!process.waitForStarted()) {
            const QString reason = technicalErrorReason(process.errorString());
            failure = QStringLiteral("Das Programm %1 kann nicht gestartet werden (%2).")
                          .arg(nativePath(program.path), reason.isEmpty() ? systemErrorReason(0) : reason);
        } else if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            failure = QStringLiteral("Das Programm %1 wurde nach %2 Sekunden abgebrochen.")
                          .arg(nativePath(program.path))
                          .arg(timeoutMs / 1000);
        } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            failure = QStringLiteral("Das Programm %1 meldet einen Fehler (Rückgabewert %2).")
                          .arg(nativePath(program.path))
                          .arg(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1);
        }
        if (!failure.isEmpty()) {
            if (i + 1 < plan.programs.size())
                failure += QStringLiteral(" Die weiteren Programme der Update-Liste wurden nicht ausgeführt.");
            return failure;
        }
        journal.record("ran", {QString::number(i)});
        program.ran = true;
    }
    return QString();
}

// A list that an updater never took up (it was cut off before its journal, or while it waited): the
// files are as they were; the list and its downloads go, and the user learns that nothing was installed.
// Left alone while an updater holds the list, or while another process of this program runs (it may
// have written the list and wait to hand over).
Recovery dropUntakenUpdate(const QString &folder)
{
    Recovery result;
    const QString queue = folder + QLatin1Char('/') + queueFileName();
    const Descriptor fd(::open(encodedPath(queue).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &st) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return result;
    Plan plan;
    plan.program = processImage(QStringLiteral("/proc/self/"));
    plan.queue = queue;
    QByteArray bytes;
    if (plan.program.isEmpty() || otherProcessRuns(plan.program) || !readAll(fd.get(), bytes))
        return result;
    const UpdateQueue parsed = parseQueue(bytes);
    plan.application = parsed.application;
    for (const auto &[name, value] : parsed.files)
        plan.downloads << downloadOf(folder, name);
    removeUpdateFiles(plan);
    if (folder != QFileInfo(plan.program).absolutePath())
        QFile::remove(folder + QLatin1Char('/') + updaterFileName());
    syncFolder(folder);
    result.found = true;
    result.message = QStringLiteral("Das Update von %1 wurde nicht installiert: Es wurde abgebrochen, bevor "
                                    "eine Datei geändert war. Alle Dateien sind im bisherigen Stand; es läuft "
                                    "die bisherige Version. Sie können das Update erneut ausführen.")
                         .arg(applicationName(plan));
    writeReport(folder, result.message);
    progress(result.message);
    return result;
}

class Installer {
public:
    Installer(const UpdaterArguments &arguments, const UpdaterSettings &settings)
        : m_arguments(arguments), m_settings(settings),
          m_programFolder(QDir::cleanPath(QFileInfo(arguments.program).absolutePath())),
          m_queueFolder(QDir::cleanPath(QFileInfo(settings.queueFile).absolutePath()))
    {
        m_plan.program = m_arguments.program;
        m_plan.queue = m_settings.queueFile;
    }

    UpdateResult run();

private:
    void holdQueue();
    bool waitForProgram();
    UpdateQueue readQueue();
    UpdateResult runSetup(const UpdateQueue &queue);
    void plan(const UpdateQueue &queue);
    void checkTarget(const QString &target) const;
    void addMove(const QString &source, const QString &target);
    void prepareMoves();
    void stage();
    void swap();
    bool restart();
    void report(const QString &message);

    UpdaterArguments m_arguments;
    UpdaterSettings m_settings;
    QString m_programFolder;
    QString m_queueFolder;
    QStringList m_roots; // the folders targets may lie in
    Plan m_plan;
    Journal m_journal;
    Recovery m_recovered;
    Descriptor m_queue; // the list, locked while the updater lives
};

UpdateResult Installer::run()
{
    // What an earlier run left unfinished comes first; its queue and downloads stay for this run.
    m_recovered = recoverInterruptedUpdate(m_queueFolder, false);
    holdQueue();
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
        removeUpdateFiles(m_plan);
        report(message);
        return {UpdateOutcome::NotInstalled, message, false};
    }
    // The install cut off before had come to its end: nothing left to do.
    if (m_recovered.found && !existsOrLink(m_settings.queueFile))
        return {UpdateOutcome::Recovered, m_recovered.message, restart()};
    QString reason;
    try {
        const UpdateQueue queue = readQueue();
        if (m_arguments.method == 1)
            return runSetup(queue);
        plan(queue);
        m_journal.start(m_queueFolder + QLatin1Char('/') + journalFileName(), journalStart(m_plan));
        stage();
        swap();
        preparePrograms(m_plan, m_journal);
        m_journal.record("committed");
        m_plan.committed = true;
    } catch (const Failure &failure) {
        reason = failure.message;
    }
    if (!reason.isEmpty()) {
        // Before the journal nothing was changed.
        const QString notRestored = m_journal.started() ? undo(m_plan) : QString();
        removeUpdateFiles(m_plan);
        m_journal.remove();
        QString message = QStringLiteral("Das Update von %1 wurde nicht installiert. %2")
                              .arg(applicationName(m_plan), reason);
        message +=
            notRestored.isEmpty()
                ? QStringLiteral(
                      "\nAlle Dateien sind wieder im bisherigen Stand; es läuft die bisherige Version.")
                : QStringLiteral("\nNicht alle Dateien konnten wiederhergestellt werden: %1").arg(notRestored);
        progress(message);
        report(message);
        return {UpdateOutcome::RolledBack, message, restart()};
    }

    // Every file is in place and stays; the programs of the list run now, each once.
    dropBackups(m_plan);
    QString failed;
    try {
        failed = runPrograms(m_plan, m_journal, m_programFolder, m_settings.executableTimeoutMs);
    } catch (const Failure &failure) {
        failed = failure.message;
    }
    removeUpdateFiles(m_plan);
    m_journal.remove();
    progress(QStringLiteral("Das Update wurde installiert."));
    const QString head =
        (m_recovered.found ? QStringLiteral("Das Update von %1 wurde unterbrochen und danach installiert")
                           : QStringLiteral("Das Update von %1 wurde installiert"))
            .arg(applicationName(m_plan));
    const auto withFailure = [&failed](QString message) {
        return failed.isEmpty() ? message : message + QLatin1Char(' ') + failed;
    };
    // Written before the restart: the program shows it when it starts.
    QString message;
    if (m_recovered.found || !failed.isEmpty()) {
        message = withFailure(head + QStringLiteral("; es läuft die neue Version."));
        report(message);
    }
    if (restart())
        return {UpdateOutcome::Installed, message, true};
    message = withFailure(head + QStringLiteral(", aber %1 konnte nicht neu gestartet werden. Bitte starten "
                                                "Sie das Programm selbst.")
                                     .arg(nativePath(m_arguments.program)));
    report(message);
    return {UpdateOutcome::Installed, message, false};
}

// From the start on, so that a start of the program while the updater waits leaves the list alone.
void Installer::holdQueue()
{
    m_queue.reset(::open(encodedPath(m_settings.queueFile).constData(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (m_queue.get() >= 0)
        ::flock(m_queue.get(), LOCK_EX);
    stepDone();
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
    const QString queue = nativePath(m_settings.queueFile);
    // The list the updater holds, still under its name.
    struct stat held {};
    struct stat named {};
    const bool present = m_queue.get() >= 0 && ::fstat(m_queue.get(), &held) == 0 &&
                         ::lstat(encodedPath(m_settings.queueFile).constData(), &named) == 0 &&
                         held.st_ino == named.st_ino && held.st_dev == named.st_dev;
    if (!present && !existsOrLink(m_settings.queueFile))
        throw Failure{QStringLiteral("Die Update-Liste %1 fehlt.").arg(queue)};
    // Whoever else could change the list could choose what is installed.
    if (!present || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid() ||
        (held.st_mode & (S_IWGRP | S_IWOTH)))
        throw Failure{QStringLiteral("Die Update-Liste %1 gehört nicht dem angemeldeten Benutzer oder kann "
                                     "auch von anderen geändert werden.")
                          .arg(queue)};
    QByteArray bytes;
    if (::lseek(m_queue.get(), 0, SEEK_SET) != 0 || !readAll(m_queue.get(), bytes))
        throw Failure{QStringLiteral("Die Update-Liste %1 kann nicht gelesen werden (%2).")
                          .arg(queue, systemErrorReason(errno))};
    UpdateQueue parsed = parseQueue(bytes);
    m_plan.application = parsed.application;
    return parsed;
}

void Installer::checkTarget(const QString &target) const
{
    const QString refused =
        QStringLiteral("Das Ziel %1 liegt außerhalb des Programmordners, des gemeinsamen Datenordners und "
                       "des temporären Ordners; das Update wird abgelehnt.")
            .arg(nativePath(target));
    if (!isAllowedTarget(target, m_roots))
        throw Failure{refused};
}

void Installer::addMove(const QString &source, const QString &target)
{
    if (!m_plan.downloads.contains(source))
        m_plan.downloads << source;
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
    for (qsizetype i = m_plan.moves.size() - 1; i >= 0; --i)
        if (resolvedFilePath(m_plan.moves.at(i).target) == resolved)
            m_plan.moves.removeAt(i);
    m_plan.moves.append(Move{source, QDir::cleanPath(target), {}, {}, false});
}

void Installer::plan(const UpdateQueue &queue)
{
    // The folders the update may write to, as the updater knows them: the queue cannot add any.
    m_roots = {m_programFolder, m_settings.commonDataFolder, m_queueFolder};

    // Only what the list names: a download left from another run is no part of this update.
    for (const auto &[name, value] : queue.files) {
        const QString source = downloadOf(m_queueFolder, name);
        if (QDir::isAbsolutePath(queuePath(name))) {
            // Where it lies (the temporary folder, or beside the program as a download), where it goes.
            if (!isUpdateDownload(source, m_queueFolder, m_programFolder))
                throw Failure{QStringLiteral("Die Datei %1 der Update-Liste stammt nicht aus dem Update; das "
                                             "Update wird abgelehnt.")
                                  .arg(nativePath(queuePath(name)))};
            addMove(source, queuePath(value));
        } else {
            const QString folder = queuePath(value);
            if (source.isEmpty() || !QDir::isAbsolutePath(folder) || hasParentStep(folder))
                throw Failure{
                    QStringLiteral("Der Eintrag %1=%2 der Update-Liste nennt kein gültiges Ziel; das "
                                   "Update wird abgelehnt.")
                        .arg(name, value)};
            addMove(source, QDir::cleanPath(folder + QLatin1Char('/') + name));
        }
    }

    // The programs to run afterwards: only from the folders of the update, never through a shell.
    QStringList targets;
    for (const Move &move : std::as_const(m_plan.moves))
        targets << move.target;
    for (const QString &line : queue.executables) {
        Program program;
        // A path with blanks stands alone; otherwise the line is the program and its arguments.
        const QString whole = line.trimmed();
        if (QDir::isAbsolutePath(whole) &&
            (QFileInfo::exists(whole) || targets.contains(QDir::cleanPath(whole)))) {
            program.path = whole;
        } else {
            program.arguments = QProcess::splitCommand(line);
            if (!program.arguments.isEmpty())
                program.path = program.arguments.takeFirst();
        }
        if (program.path.isEmpty())
            continue;
        try {
            checkTarget(program.path);
        } catch (const Failure &) {
            throw Failure{
                QStringLiteral("Das Programm %1 der Update-Liste liegt außerhalb des Programmordners, "
                               "des gemeinsamen Datenordners und des temporären Ordners; das Update "
                               "wird abgelehnt.")
                    .arg(nativePath(program.path))};
        }
        m_plan.programs << program;
    }
    prepareMoves();
}

// The names of the new copies and backups, and the folders to make, all fixed before the journal starts.
void Installer::prepareMoves()
{
    for (Move &move : m_plan.moves) {
        const QFileInfo former(move.target);
        if (former.isDir() && !former.isSymLink())
            throw Failure{QStringLiteral("Die Datei %1 kann nicht ersetzt werden: an ihrer Stelle steht "
                                         "ein Ordner.")
                              .arg(nativePath(move.target))};
        move.staged = freeName(move.target, stagedSuffix);
        move.backup = existsOrLink(move.target) ? freeName(move.target, backupSuffix) : QString();
        QStringList missing;
        for (QString f = former.path(); !existsOrLink(f) && f.size() > 1; f = QFileInfo(f).path())
            missing.prepend(f);
        for (const QString &f : std::as_const(missing))
            if (!m_plan.folders.contains(f))
                m_plan.folders << f;
    }
}

void Installer::stage()
{
    for (const QString &folder : std::as_const(m_plan.folders))
        if (!QFileInfo(folder).isDir() && ::mkdir(encodedPath(folder).constData(), 0777) != 0)
            throw Failure{QStringLiteral("Der Ordner %1 kann nicht angelegt werden (%2).")
                              .arg(nativePath(folder), systemErrorReason(errno))};
    for (qsizetype i = 0; i < m_plan.moves.size(); ++i) {
        const Move &move = m_plan.moves.at(i);
        QString error;
        if (!copyFile(move.source, move.staged, error))
            throw Failure{QStringLiteral("Die Datei %1 kann nicht geschrieben werden (%2).")
                              .arg(nativePath(move.target), error)};
        struct stat former {};
        if (::lstat(encodedPath(move.target).constData(), &former) == 0 && S_ISREG(former.st_mode))
            ::chmod(encodedPath(move.staged).constData(), former.st_mode & 07777);
        m_journal.record("staged", {QString::number(i)});
    }
}

void Installer::swap()
{
    for (qsizetype i = 0; i < m_plan.moves.size(); ++i) {
        Move &move = m_plan.moves[i];
        const QString folder = QFileInfo(move.target).path();
        if (!move.backup.isEmpty()) {
            // The target keeps its name throughout: the backup is a second name for it, and the new file is
            // renamed over it in one step.
            if (::link(encodedPath(move.target).constData(), encodedPath(move.backup).constData()) != 0) {
                // A file system without links: a copy, complete before it takes the backup's name.
                const QString part = move.backup + QStringLiteral(".part");
                QString error;
                if (!copyFile(move.target, part, error) ||
                    ::rename(encodedPath(part).constData(), encodedPath(move.backup).constData()) != 0)
                    throw Failure{QStringLiteral("Die Datei %1 kann nicht gesichert werden (%2).")
                                      .arg(nativePath(move.target),
                                           error.isEmpty() ? systemErrorReason(errno) : error)};
                struct stat former {};
                if (::stat(encodedPath(move.target).constData(), &former) == 0)
                    ::chmod(encodedPath(move.backup).constData(), former.st_mode & 07777);
            }
            syncFolder(folder);
            m_journal.record("linked", {QString::number(i)});
        }
        if (::rename(encodedPath(move.staged).constData(), encodedPath(move.target).constData()) != 0)
            throw Failure{QStringLiteral("Die Datei %1 kann nicht ersetzt werden (%2).")
                              .arg(nativePath(move.target), systemErrorReason(errno))};
        syncFolder(folder);
        move.installed = true;
        m_journal.record("installed", {QString::number(i)});
        progress(QStringLiteral("Ersetzt: %1").arg(nativePath(move.target)));
    }
}

bool Installer::restart()
{
    // The program's id is the updater's business only.
    const bool started =
        startDetachedProcess(m_arguments.program, m_arguments.restartArguments, QString(), nullptr,
                             {QString::fromLatin1(programPidVariable) + QLatin1Char('=')});
    progress(started
                 ? QStringLiteral("Neustart: %1").arg(nativePath(m_arguments.program))
                 : QStringLiteral("%1 kann nicht gestartet werden.").arg(nativePath(m_arguments.program)));
    return started;
}

// What an earlier run could not put back goes first in the report.
void Installer::report(const QString &message)
{
    writeReport(m_queueFolder, m_recovered.found && !m_recovered.notRestored.isEmpty()
                                   ? m_recovered.message + QLatin1Char('\n') + message
                                   : message);
}

UpdateResult Installer::runSetup(const UpdateQueue &queue)
{
    // The setup is the list's first download; the others go with the list.
    for (const auto &[name, value] : queue.files)
        m_plan.downloads << downloadOf(m_queueFolder, name);
    const QString setup = m_plan.downloads.value(0);
    const QFileInfo info(setup);
    QString reason;
    QString program;
    if (!isUpdateDownload(setup, m_queueFolder, m_programFolder) || !info.isFile() || info.isSymLink() ||
        info.ownerId() != uint(::geteuid())) {
        reason = QStringLiteral("Es wurde kein heruntergeladenes Setup gefunden.");
    } else {
        program = setup.endsWith(downloadSuffix, Qt::CaseInsensitive)
                      ? setup.left(setup.size() - downloadSuffix.size())
                      : setup;
        if (program != setup)
            QFile::remove(program);
        if (program != setup && !QFile::rename(setup, program))
            reason =
                QStringLiteral("Das Setup %1 kann nicht bereitgestellt werden.").arg(nativePath(program));
        else if (!QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
                 !startDetachedProcess(program, {}, QFileInfo(program).path()))
            reason = QStringLiteral("Das Setup %1 kann nicht gestartet werden.").arg(nativePath(program));
    }
    if (reason.isEmpty()) {
        removeUpdateFiles(m_plan, program);
        progress(QStringLiteral("Setup gestartet: %1").arg(nativePath(program)));
        return {UpdateOutcome::SetupStarted, QString(), false};
    }
    if (!program.isEmpty())
        QFile::remove(program);
    removeUpdateFiles(m_plan);
    const QString message = QStringLiteral("Das Update von %1 wurde nicht installiert. %2\nEs läuft die "
                                           "bisherige Version.")
                                .arg(applicationName(m_plan), reason);
    progress(message);
    report(message);
    return {UpdateOutcome::RolledBack, message, restart()};
}

// The journal in Folder when nobody works on it: locked for good (the lock goes with the file), still
// under its name and this user's alone. -1 when there is none to recover.
int openIdleJournal(const QString &path)
{
    const int fd = ::open(encodedPath(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat opened {};
    struct stat named {};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &opened) != 0 ||
        ::lstat(encodedPath(path).constData(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid() ||
        (opened.st_mode & (S_IWGRP | S_IWOTH))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

QString writeErrorText(int error)
{
    return systemErrorReason(error);
}

bool isAllowedTarget(const QString &target, const QStringList &folders)
{
    if (!QDir::isAbsolutePath(target) || hasParentStep(target))
        return false;
    const QString resolved = resolvedFilePath(target);
    for (const QString &folder : folders) {
        if (!QDir::isAbsolutePath(folder))
            continue;
        const QString root = resolvedPath(folder);
        if (resolved != root && isInside(resolved, root))
            return true;
    }
    return false;
}

Recovery recoverInterruptedUpdate(const QString &folder, bool removeUpdate)
{
    Recovery result;
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString path = cleanFolder + QLatin1Char('/') + journalFileName();
    // A journal that never got its name: nothing was changed yet.
    const int part = openIdleJournal(path + QStringLiteral(".part"));
    if (part >= 0) {
        ::unlink(encodedPath(path + QStringLiteral(".part")).constData());
        ::close(part);
    }
    const int fd = openIdleJournal(path);
    // A journal that an updater still holds: its list is taken up.
    if (fd < 0)
        return removeUpdate && !existsOrLink(path) ? dropUntakenUpdate(cleanFolder) : result;
    Journal journal;
    journal.resume(path, fd);
    QByteArray bytes;
    readAll(fd, bytes);
    Plan plan;
    if (!parseJournal(bytes, plan)) {
        // Not ours to follow; out of the way of the next install.
        journal.remove();
        return removeUpdate ? dropUntakenUpdate(cleanFolder) : result;
    }
    result.found = true;
    const QString application = applicationName(plan);
    // Every file in place: the install goes on from where it was cut off, as the updater would have.
    bool inPlace = plan.committed || std::all_of(plan.moves.cbegin(), plan.moves.cend(),
                                                 [](const Move &move) { return move.installed; });
    QString notCommitted;
    if (inPlace && !plan.committed) {
        try {
            preparePrograms(plan, journal);
            journal.record("committed");
            plan.committed = true;
        } catch (const Failure &failure) {
            notCommitted = failure.message;
            inPlace = false;
        }
    }
    if (inPlace) {
        // The update stays, and the programs of the list that never started run now. One that was started
        // is not started again.
        QStringList notes;
        dropBackups(plan);
        for (const Program &program : std::as_const(plan.programs))
            if (program.started && !program.ran)
                notes << QStringLiteral("Ob das Programm %1 der Update-Liste zu Ende lief, ist nicht bekannt; es "
                                        "wurde nicht noch einmal gestartet.")
                             .arg(nativePath(program.path));
        try {
            const QString failed = runPrograms(plan, journal, QFileInfo(plan.program).absolutePath(),
                                               UpdaterSettings().executableTimeoutMs);
            if (!failed.isEmpty())
                notes << failed;
        } catch (const Failure &failure) {
            notes << failure.message;
        }
        result.finished = true;
        result.message = QStringLiteral("Das Update von %1 wurde unterbrochen und jetzt abgeschlossen; es läuft "
                                        "die neue Version.")
                             .arg(application);
        if (!notes.isEmpty())
            result.message += QLatin1Char(' ') + notes.join(QLatin1Char(' '));
    } else {
        result.notRestored = undo(plan);
        result.message =
            result.notRestored.isEmpty()
                ? QStringLiteral("Das Update von %1 wurde unterbrochen und rückgängig gemacht. Alle Dateien "
                                 "sind wieder im bisherigen Stand; es läuft die bisherige Version.")
                      .arg(application)
                : QStringLiteral("Das Update von %1 wurde unterbrochen. Nicht alle Dateien konnten "
                                 "wiederhergestellt werden: %2")
                      .arg(application, result.notRestored);
        if (!notCommitted.isEmpty())
            result.message += QLatin1Char(' ') + notCommitted;
    }
    // A finished install's list is done with; an undone one may be installed anew by the updater.
    if (removeUpdate || plan.committed)
        removeUpdateFiles(plan);
    // The copy of the updater that was cut off.
    if (removeUpdate && cleanFolder != QFileInfo(plan.program).absolutePath())
        QFile::remove(cleanFolder + QLatin1Char('/') + updaterFileName());
    journal.remove();
    writeReport(cleanFolder, result.message);
    progress(result.message);
    return result;
}

void writeUpdateReport(const QString &folder, const QString &message)
{
    writeReport(QDir::cleanPath(folder), message);
}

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
