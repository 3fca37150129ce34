/*
 * Works out where the program's text logs lie and appends entries to them. rebuildDebugLog fills
 * the shared paths and DebugLevel; before it runs, and again after finishDebugLog, the paths are
 * empty and entries without a file name of their own are dropped. DebugLog, LogSQLError and
 * AppendToLogFile take logMutex and hand over to appendEntry, which builds the entry, creates the
 * private folder if the file lies there, and lets appendBytes open, write and close the file. A
 * failing open or write loses the entry.
 */
#include "base/mvuDebugLog.h"

#include "base/mvuAppEnvironment.h"
#include "base/mvuStrUtils.h"
#include "platform/ShellFolders.h"
#include "platform/rtl/DateTime.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace mv {

int DebugLevel = 0;

namespace {

const QString logBaseName = QStringLiteral("appdebug");

// Serialises every append of both logs, and guards the paths.
std::mutex logMutex;

struct LogPaths {
    QString appDebugFile;
    QString sqlErrorFile;
    QString debugFile;
    QString exceptionsFile;
    QString logFolder;
};
LogPaths paths;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Doubled "/" collapse after the first two characters (three passes), so a "//" start stays.
QString collapseDoubledSlashes(const QString &path)
{
    if (path.size() <= 2)
        return path;
    QString rest = path.mid(2);
    // Each pass roughly halves a run of slashes: 5 become 3, then 2, then 1. Three passes reduce
    // runs of up to eight to a single slash.
    for (int pass = 0; pass < 3; ++pass)
        rest.replace(QLatin1String("//"), QLatin1String("/"));
    return path.left(2) + rest;
}

QString withTrailingSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool folderWritable(const QString &folder)
{
    // Creating a file in a folder needs the search permission as well as the write permission.
    return !folder.isEmpty() && ::access(encoded(folder).constData(), W_OK | X_OK) == 0;
}

// Creates the missing levels of folder, each 0700; existing levels are left as they are.
bool ensurePrivateFolder(const QString &folder)
{
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = folder.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString &part : parts) {
        path += part + QLatin1Char('/');
        const QByteArray name = encoded(path);
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // mkdir also reports EEXIST when a plain file has the name, so only this check proves that the
    // result is a folder.
    struct stat info;
    return ::stat(encoded(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

void appendBytes(const QString &fileName, const QByteArray &bytes)
{
    // O_NONBLOCK: a FIFO planted under the log's name must not hang the program.
    const int fd = ::open(encoded(fileName).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return;
    struct stat info;
    // Only a regular file is written; a pipe or device that could be opened is closed again
    // untouched.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        const char *data = bytes.constData();
        size_t left = size_t(bytes.size());
        // write may take only part of the bytes, so the loop goes on with the rest. An interrupted
        // call is repeated; any other error gives up and can leave a shortened entry.
        while (left > 0) {
            const ssize_t written = ::write(fd, data, left);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            data += written;
            left -= size_t(written);
        }
    }
    ::close(fd);
}

// Caller holds logMutex.
void appendEntry(const QString &FileName, const QString &Text, bool WithTime, bool WithLineEnd)
{
    try {
        QString name = FileName;
        if (name.isEmpty()) {
            if (paths.logFolder.isEmpty())
                return;
            name = paths.logFolder + QStringLiteral("Debug.txt");
        }
        // The private folder is created only when an entry is about to go into it, and checked
        // anew for each such entry, so a folder deleted meanwhile comes back. Logs that lie
        // elsewhere do not create it.
        if (!paths.logFolder.isEmpty() && name.startsWith(paths.logFolder) &&
            !ensurePrivateFolder(paths.logFolder))
            return;
        QString entry;
        if (WithTime)
            entry = FormatDateTime(QStringLiteral("dd.mm.yy hh:nn:ss "), Now());
        entry += Text;
        if (WithLineEnd)
            entry += QLatin1String("\r\n");
        // Stamp, text and line end are joined first, so they normally reach the file in a single
        // write.
        appendBytes(name, entry.toUtf8());
    } catch (...) {
        // A log entry never disturbs the program.
    }
}

} // namespace

bool isOwnFolder(const QString &Folder)
{
    struct stat info;
    // The trailing slash has to go: with it, lstat would follow a symbolic link to its target and
    // the link would pass as a real folder.
    if (Folder.isEmpty() || ::lstat(encoded(ExcludeTrailingPathDelimiter(Folder)).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

void AppendToLogFile(const QString &FileName, const QString &Text, bool WithTime, bool WithLineEnd)
{
    std::lock_guard<std::mutex> lock(logMutex);
    appendEntry(FileName, Text, WithTime, WithLineEnd);
}

void DebugLog(int Level, const QString &Fmt, const FormatArgs &Args)
{
    // Checked before formatting, so a suppressed entry costs next to nothing. With DebugLevel 2,
    // an entry of level 2 is written and one of level 3 is not.
    if (DebugLevel < Level)
        return;
    QString line;
    try {
        line = Args.empty() ? Fmt : Format(Fmt, Args);
    } catch (const Exception &e) {
        line = QStringLiteral("Exception: ") + e.message();
    }
    // Taken only after formatting, so other threads are not held up by it.
    std::lock_guard<std::mutex> lock(logMutex);
    appendEntry(paths.appDebugFile, line, true, true);
}

void LogSQLError(const Exception *E, const QString &SQL)
{
    // Held from the path check through the append. appendEntry is called below rather than
    // AppendToLogFile because std::mutex is not recursive and a second lock would deadlock.
    std::lock_guard<std::mutex> lock(logMutex);
    if (paths.sqlErrorFile.isEmpty())
        return;
    try {
        const QString errorText =
            E ? Format(QStringLiteral("%s (%s)"), {E->className(), E->message()}) : QString();
        const QString entry =
            Format(QStringLiteral("Datum/Zeit: %s\r\nError: %s\r\nASQL:\r\n%s"),
                   {FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), Now()), errorText, SQL});
        appendEntry(paths.sqlErrorFile, entry, true, true);
    } catch (...) {
        // As every log entry: lost silently.
    }
}

QString AppDebugFileName()
{
    // The returned copy is made while the lock is held, so a rebuild on another thread cannot
    // change the string during copying. The other path getters work the same way.
    std::lock_guard<std::mutex> lock(logMutex);
    return paths.appDebugFile;
}

QString SQLErrorFileName()
{
    std::lock_guard<std::mutex> lock(logMutex);
    return paths.sqlErrorFile;
}

QString DebugFileName()
{
    std::lock_guard<std::mutex> lock(logMutex);
    return paths.debugFile;
}

QString ExceptionsFileName()
{
    std::lock_guard<std::mutex> lock(logMutex);
    return paths.exceptionsFile;
}

QString DebugLogFolder()
{
    std::lock_guard<std::mutex> lock(logMutex);
    return paths.logFolder;
}

void rebuildDebugLog(const QString &ProgramFolder, const QString &TempFolder, const QStringList &Arguments)
{
    std::lock_guard<std::mutex> lock(logMutex);
    const QString localData = shellFolderPath(CSIDL_LOCAL_APPDATA);
    paths.logFolder = localData.isEmpty() ? QString() : localData + QStringLiteral("morvane/log/");

    // An installed program cannot write its own folder: its logs go to the private log folder.
    QString folder = withTrailingSlash(ProgramFolder);
    // Without a private log folder the program folder stays in place even if it is not writable;
    // entries are then lost when the file is opened.
    if (!folderWritable(folder) && !paths.logFolder.isEmpty())
        folder = paths.logFolder;

    paths.debugFile = collapseDoubledSlashes(folder + QStringLiteral("/DEBUG.LOG"));
    paths.exceptionsFile = collapseDoubledSlashes(folder + QStringLiteral("/EXCEPTIONS.LOG"));
    paths.appDebugFile =
        collapseDoubledSlashes(folder + QLatin1Char('/') + logBaseName + QStringLiteral(".log"));
    // This sub-folder is not created here: if it is absent, isOwnFolder returns false and the SQL
    // error file goes to the folder chosen above.
    const QString tempSubFolder = collapseDoubledSlashes(TempFolder + QLatin1Char('/') + logBaseName);
    // The temporary folder may be shared: only a folder of our own receives the statements.
    paths.sqlErrorFile = isOwnFolder(tempSubFolder)
                             ? tempSubFolder + QStringLiteral("/sqlerrors.log")
                             : collapseDoubledSlashes(folder + QStringLiteral("/sqlerrors.log"));

    // Reset first, so that a rebuild without the level switch does not keep the level of an
    // earlier one.
    DebugLevel = 0;
    static const QString levelSwitch = QStringLiteral("/DEBUGLEVEL:");
    static const QString debugFileSwitch = QStringLiteral("/DEBUGFILE:");
    static const QString appDebugFileSwitch = QStringLiteral("/APPDEBUGFILE:");
    for (qsizetype i = 1; i < Arguments.size(); ++i) {
        const QString &argument = Arguments.at(i);
        if (argument.startsWith(levelSwitch, Qt::CaseInsensitive))
            DebugLevel = StrToIntDef(argument.mid(levelSwitch.size()), 1);
        else if (argument.startsWith(debugFileSwitch, Qt::CaseInsensitive))
            paths.debugFile = argument.mid(debugFileSwitch.size());
        else if (argument.startsWith(appDebugFileSwitch, Qt::CaseInsensitive))
            paths.appDebugFile = argument.mid(appDebugFileSwitch.size());
    }
}

void startDebugLog()
{
    rebuildDebugLog(ModuleFolder(), processTempPath(), processArguments());
}

void finishDebugLog()
{
    std::lock_guard<std::mutex> lock(logMutex);
    // With both the log path and the log folder empty, appendEntry returns early for later
    // DebugLog calls, and LogSQLError stops at its own check.
    paths = LogPaths();
    DebugLevel = 0;
}

} // namespace mv
