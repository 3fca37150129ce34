/*
 * Looks in an information file for a newer release, downloads its files and hands them to a
 * separate updater program, which replaces the installed files. Control runs from CheckUpdate
 * through infoFileFinished and processInfoFile to startDownloadRun; startFile and fileFinished
 * then take the queue one file at a time until endDownloadRun, afterFinishPage and
 * RestartApplication. Network signals drive these steps, and they share one FReply, FFile and
 * FHash, so one transfer runs at a time. FChecking, FDownloading and FRestarting mark the stage
 * and keep a second check out. stopRun and Abort end a run early, while dropUpdate discards one
 * that was already downloaded.
 */
#include "app/auAutoUpgrader.h"

#include "app/auAutoUpgraderPassword.h"
#include "app/auAutoUpgraderWizard.h"
#include "app/mvuUpgradeSwitches.h"
#include "app/updater/UpdateInstaller.h"
#include "app/updater/UpdaterNames.h"
#include "base/mvhAppConsts.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuDebugLog.h"
#include "base/mvuMessages.h"
#include "base/mvuStrUtils.h"
#include "platform/ChildProcess.h"
#include "platform/TaskDialog.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace mv {

const QString &UpdateSettingsKey = ProgramSettingsKey;
const QString InfoFileURLSetting = QStringLiteral("UpdateInfoFileURL");

// An empty answer makes CreateMainAutoUpgrader create no component.
QString ConfiguredInfoFileURL()
{
    return ReadProgramSetting(InfoFileURLSetting);
}

// ---- Information file ---------------------------------------------------------------------------------

namespace {

// Values never reach into the file's last two characters (its closing line break).
qsizetype valueLimit(const QString &AText)
{
    // The file therefore has to end in a two-character line break. "#version=1.25" followed by CR
    // LF gives "1.25"; without that ending the value would be cut to "1.". A text shorter than two
    // characters gives 0 rather than a negative limit.
    return std::max<qsizetype>(0, AText.size() - 2);
}

QString applicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

QString collapseSeparators(QString APath)
{
    APath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One pass is not enough: "////" becomes "//" and only the second pass makes it "/". This is
    // for paths alone, as it would also shorten the "://" of an address.
    while (APath.contains(QLatin1String("//")))
        APath.replace(QLatin1String("//"), QLatin1String("/"));
    return APath;
}

// The URL of the address setting: an absolute path is a local file.
QUrl urlOfText(const QString &AText)
{
    const QString text = AText.trimmed();
    if (QDir::isAbsolutePath(text) && !text.contains(QLatin1String("://")))
        return QUrl::fromLocalFile(text);
    // In strict mode Qt does not repair a malformed address; the QUrl is invalid, and the callers
    // test for that.
    return QUrl(text, QUrl::StrictMode);
}

// 0 when there is no HTTP status, as for a local file or a failed connection. Tests such as "below
// 300" and "below 400" therefore let local files through.
int httpStatus(QNetworkReply *AReply)
{
    return AReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Content means that an answer came but not the file, HostUnreachable that no contact was made,
// ConnectionLost everything else. handleFailure takes the value as an int because this type is
// local to the source file.
enum class TransferFailure { None, Content, HostUnreachable, ConnectionLost };

TransferFailure failureOf(QNetworkReply *AReply)
{
    // The status decides before Qt's error code does, so an answer of 404 or 503 counts as Content
    // whatever error Qt gives it.
    if (httpStatus(AReply) >= 400)
        return TransferFailure::Content;
    switch (AReply->error()) {
    case QNetworkReply::NoError:
        return TransferFailure::None;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::UnknownProxyError:
        return TransferFailure::HostUnreachable;
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return TransferFailure::Content;
    // Errors not named above end here, among them a connection closed by the other side and a
    // failed TLS handshake.
    default:
        return TransferFailure::ConnectionLost;
    }
}

// A line of the executable queue: its number ("3=...") when it has one, and the program with its arguments.
std::pair<QString, QString> numberedLine(const QString &ALine)
{
    // "3=setup /s" gives "3" and "setup /s". "setup /x=1" stays whole with an empty number,
    // because the part before its equals sign is not made of digits.
    static const QRegularExpression numbered(QStringLiteral("^(\\d+)=(.*)$"));
    const QRegularExpressionMatch match = numbered.match(ALine);
    return match.hasMatch() ? std::pair{match.captured(1), match.captured(2)} : std::pair{QString(), ALine};
}

// The disk a folder lies on and the bytes free there for the user; false when unknown.
bool diskOf(const QString &AFolder, quint64 &ADevice, qint64 &AFree)
{
    const QByteArray name = QFile::encodeName(AFolder);
    struct stat info {};
    struct statvfs disk {};
    if (::stat(name.constData(), &info) != 0 || ::statvfs(name.constData(), &disk) != 0)
        return false;
    // The device number tells whether two folders share a file system; checkSpace adds up its
    // needs by it.
    ADevice = quint64(info.st_dev);
    // f_bavail leaves out the blocks reserved for the superuser, so this is what an ordinary user
    // can fill.
    AFree = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    return true;
}

TauAutoUpgrader::TUpdaterLauncher &updaterLauncher()
{
    // Empty unless SetUpdaterLauncher put something in; launchUpdater then falls back on
    // startUpdater.
    static TauAutoUpgrader::TUpdaterLauncher launcher;
    return launcher;
}

// The one place where the updater is started. It learns the process it waits for from the environment
// (its arguments are fixed) and starts in the program's working folder, so that the restarted program
// finds relative paths among its arguments where they were.
bool startUpdater(const QString &AProgram, const QStringList &AArguments)
{
    return startDetachedProcess(AProgram, AArguments, QDir::currentPath(), nullptr,
                                {QString::fromLatin1(updater::programPidVariable) + QLatin1Char('=') +
                                 QString::number(QCoreApplication::applicationPid())});
}

} // namespace

// Finds the first "tag=" anywhere in the text, ignoring case, and reads to the end of that line.
// The equals sign belongs to the search, so "#url" does not hit "#url1=". A missing tag and an
// empty value give the same empty answer.
QString InfoFileValue(const QString &AText, const QString &ATag)
{
    const QString key = ATag + QLatin1Char('=');
    const qsizetype found = AText.indexOf(key, 0, Qt::CaseInsensitive);
    if (found < 0)
        return QString();
    const qsizetype start = found + key.size();
    const qsizetype limit = valueLimit(AText);
    qsizetype end = start;
    // Any character below the blank ends the value: a line break, but also a tab.
    while (end < limit && AText.at(end).unicode() >= 32)
        ++end;
    return end > start ? AText.mid(start, end - start) : QString();
}

QString InfoFileMessage(const QString &AText)
{
    static const QString key = QStringLiteral("#message={");
    const qsizetype found = AText.indexOf(key, 0, Qt::CaseInsensitive);
    if (found < 0)
        return QString();
    const qsizetype start = found + key.size();
    const qsizetype limit = valueLimit(AText);
    // Unlike a plain value the message may run over several lines, since only the closing brace
    // ends it. Without a brace it runs to the limit; a brace within the message would cut it
    // short.
    qsizetype end = AText.indexOf(QLatin1Char('}'), start);
    if (end < 0 || end > limit)
        end = limit;
    return end > start ? AText.mid(start, end - start) : QString();
}

// Collects the values of a tag that occurs with several suffixes, in the order "", "0", then
// counting up. The suffix is kept so that processInfoFile can find the checksum that belongs to an
// address.
QList<TauInfoFileEntry> InfoFileList(const QString &AText, const QString &ATag)
{
    QList<TauInfoFileEntry> entries;
    for (const QString &suffix : {QString(), QStringLiteral("0")}) {
        const QString value = InfoFileValue(AText, ATag + suffix);
        if (!value.isEmpty())
            entries.append({suffix, value});
    }
    // What was found without a number counts towards the numbering: with nothing so far it starts
    // at 1, after a plain "#url" at 2. The first gap ends the list, so after "#url1" and "#url2" a
    // "#url4" is not read.
    for (qsizetype n = entries.size() + 1;; ++n) {
        const QString suffix = QString::number(n);
        const QString value = InfoFileValue(AText, ATag + suffix);
        if (value.isEmpty())
            break;
        entries.append({suffix, value});
    }
    return entries;
}

// Compares part by part and numerically, so "1.10" is above "1.9", where a text comparison would
// say the opposite. Answers -1, 0 or 1.
int CompareVersionText(const QString &A, const QString &B)
{
    const QStringList a = A.trimmed().split(QLatin1Char('.'));
    const QStringList b = B.trimmed().split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        // value() gives an empty string past the end, and an empty part counts as 0: "1.2" equals
        // "1.2.0".
        const QString x = a.value(i).trimmed();
        const QString y = b.value(i).trimmed();
        bool xNumber = false;
        bool yNumber = false;
        const qulonglong xValue = x.isEmpty() ? 0 : x.toULongLong(&xNumber);
        const qulonglong yValue = y.isEmpty() ? 0 : y.toULongLong(&yNumber);
        if ((xNumber || x.isEmpty()) && (yNumber || y.isEmpty())) {
            if (xValue != yValue)
                return xValue < yValue ? -1 : 1;
            continue;
        }
        // Reached when a part is not a plain number, such as "3b", or is too long for 64 bits.
        // These two parts are then compared as text.
        const int text = QString::compare(x, y, Qt::CaseInsensitive);
        if (text != 0)
            return text < 0 ? -1 : 1;
    }
    return 0;
}

QDate ParseUpgradeDate(const QString &AText)
{
    const QStringList parts = AText.trimmed().split(QLatin1Char('/'));
    // The year needs four characters; "03/21/18" is refused rather than read as the year 18.
    if (parts.size() != 3 || parts.at(2).size() != 4)
        return QDate();
    // Digits only: a sign or a space would make "-018" the year -18.
    int numbers[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const QString &part = parts.at(i);
        if (part.isEmpty() || part.size() > 4)
            return QDate();
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return QDate();
            numbers[i] = numbers[i] * 10 + (c.unicode() - '0');
        }
    }
    // The text is in the order month, day, year: "03/21/2018" is 21 March 2018. An impossible day
    // such as "02/30/2018" gives an invalid date, the same answer as unreadable text.
    return QDate(numbers[2], numbers[0], numbers[1]);
}

// Replaces the placeholders, in any letter case, with real folders. The common data folder is the
// special case: "%COMMONAPPDATA%\Sub\a.dat" goes into Sub there if Sub exists, otherwise to
// "a.dat" beside the program. The result can therefore change when folders appear or vanish.
QString ExpandUpgradePath(const QString &APath, const QString &AProgramFolder)
{
    static const QString programDir = QStringLiteral("%PROGRAMMDIR%");
    static const QString commonAppData = QStringLiteral("%COMMONAPPDATA%");
    static const QString tempDir = QStringLiteral("%TEMPDIR%");
    const QString programFolder =
        IncludeTrailingPathDelimiter(AProgramFolder.isEmpty() ? ModuleFolder() : AProgramFolder);
    QString path = APath;
    path.replace(programDir, programFolder, Qt::CaseInsensitive);
    path.replace(tempDir, GetFolderByKind(FolderKindTemp, QString(), false), Qt::CaseInsensitive);
    const qsizetype common = path.indexOf(commonAppData, 0, Qt::CaseInsensitive);
    if (common >= 0) {
        const QString rest = collapseSeparators(path.mid(common + commonAppData.size()));
        const QString commonFolder = GetFolderByKind(FolderKindCommonAppData, QString(), false);
        const QString subFolder = ExtractFileDir(rest);
        // Without the test for an empty folder, "/Sub" would be looked up from the root of the
        // file system.
        if (!commonFolder.isEmpty() && DirectoryExists(collapseSeparators(commonFolder + subFolder)))
            path = path.left(common) + commonFolder + rest;
        else // no such folder there: the file goes beside the program
            path = path.left(common) + programFolder + ExtractFileName(rest);
    }
    // The program folder ends in a separator and the text after a placeholder usually begins with
    // one; the doubled separators go here.
    return collapseSeparators(path);
}

bool IsAllowedUpgradeTarget(const QString &ATarget, const QString &AProgramFolder)
{
    const QString programFolder = AProgramFolder.isEmpty() ? ModuleFolder() : AProgramFolder;
    // These are the same three folders that ExpandUpgradePath can put into a path.
    return updater::isAllowedTarget(collapseSeparators(ATarget),
                                    {programFolder, GetFolderByKind(FolderKindCommonAppData, QString(), false),
                                     GetFolderByKind(FolderKindTemp, QString(), false)});
}

QString UpgradeWriteErrorText(int AErrno)
{
    return updater::writeErrorText(AErrno);
}

TauDownloadFile::~TauDownloadFile()
{
    // A handle that is still open means finish() was not reached, so the partial file is removed.
    // A finished file has no handle and stays.
    if (FHandle >= 0)
        discard();
}

bool TauDownloadFile::open(const QString &AFileName)
{
    discard();
    FFileName = AFileName;
    FWritten = 0;
    FError = 0;
    const QByteArray name = QFile::encodeName(AFileName);
    // Whatever lay there (a partial file of an earlier run, a link) is no part of this download.
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        fail(errno);
        return false;
    }
    // With O_EXCL and O_NOFOLLOW the call fails if something took the name since the unlink,
    // instead of writing into it. Mode 0600 keeps the file to the user; the updater's copy gets
    // its right to execute later.
    FHandle = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (FHandle < 0) {
        fail(errno);
        return false;
    }
    return true;
}

void TauDownloadFile::fail(int AErrno)
{
    // The first error is kept, because later ones tend to follow from it. An errno of 0 becomes
    // EIO, so that error() is not 0 after a failure.
    if (FError == 0)
        FError = AErrno != 0 ? AErrno : EIO;
}

bool TauDownloadFile::write(const QByteArray &AData)
{
    // After one failure nothing more is written: a file with a hole in it must not look continued.
    if (FHandle < 0 || FError != 0)
        return false;
    const char *data = AData.constData();
    qint64 left = AData.size();
    while (left > 0) {
        // write() may take only part of the data or be interrupted by a signal, hence the loop.
        // FWritten counts what was really taken, and fileFinished compares it with the announced
        // length.
        const ssize_t done = ::write(FHandle, data, size_t(left));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            return false;
        }
        data += done;
        left -= done;
        FWritten += done;
    }
    return true;
}

// Closes the file and answers whether all of it was written. After an earlier error it still
// closes the handle but answers false; the file then stays on the disk until the caller removes
// it.
bool TauDownloadFile::finish(const QDateTime &AModified)
{
    if (FHandle < 0)
        return false;
    // A full disk may show only when the data reaches it.
    if (FError == 0 && ::fsync(FHandle) != 0)
        fail(errno);
    if (FError == 0 && AModified.isValid()) {
        const qint64 ms = AModified.toMSecsSinceEpoch();
        // The access time is left alone and the modification time set: 1500 ms become 1 s and
        // 500000000 ns. The result is not looked at, so a file system that refuses the time does
        // not spoil the download.
        const timespec times[2] = {{0, UTIME_OMIT}, {time_t(ms / 1000), long(ms % 1000) * 1000000L}};
        ::futimens(FHandle, times);
    }
    // Some file systems report a failed write only on closing.
    if (::close(FHandle) != 0)
        fail(errno);
    FHandle = -1;
    return FError == 0;
}

void TauDownloadFile::discard()
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
        ::unlink(QFile::encodeName(FFileName).constData());
    }
}

// ---- Component ----------------------------------------------------------------------------------------

TauAutoUpgrader::TauAutoUpgrader(QObject *AOwner) : QObject(AOwner)
{
    ShowMessages = TacShowMessages(mAskUpgrade) | mConnLost | mHostUnreachable | mLostFile | mNoInfoFile |
                   mNoUpdateAvailable | mPasswordRequest;
    FExtractQueue.setCaseSensitive(false);
    FNetwork = new QNetworkAccessManager(this);
    // One network manager serves all requests, so a request for a login in a check or a download
    // ends up in authenticate().
    connect(FNetwork, &QNetworkAccessManager::authenticationRequired, this,
            [this](QNetworkReply *AReply, QAuthenticator *AAuthenticator) {
                authenticate(AReply, AAuthenticator);
            });
    FAutoCheckTimer = new QTimer(this);
    FAutoCheckTimer->setSingleShot(true);
    connect(FAutoCheckTimer, &QTimer::timeout, this, [this] {
        // A shot that comes while something else runs is dropped, not put off.
        if (Busy())
            return;
        // Marks the check as not asked for by the user, which keeps several messages away.
        // SignalWaitHandle takes the mark off again.
        FAutomatic = true;
        CheckUpdate(false);
    });
    // Whatever lies in the temporary folder under the updater's name was not put there by this run.
    QFile::remove(GetFolderByKind(FolderKindTemp, QString(), false) + UpdaterFileName());
}

TauAutoUpgrader::~TauAutoUpgrader()
{
    // The main window went while the update waited for it: the update goes ahead now.
    if (FWaitingForClose) {
        FWaitingForClose = false;
        launchUpdater(FRestartParams);
    }
    if (FReply) {
        // Disconnected first, because abort() emits finished, which would call back into an object
        // being destroyed.
        FReply->disconnect(this);
        FReply->abort();
    }
    closeCurrentFile(true);
    if (FWizard) {
        // The wizard may outlive this object, so it must lose its pointer here.
        FWizard->AutoUpgrader = nullptr;
        FWizard->disconnect(this);
    }
}

void TauAutoUpgrader::SetAutoCheck(bool AValue)
{
    // The timer fires once. A further automatic check comes only when handleFailure starts the
    // timer again after an unreachable host.
    FAutoCheck = AValue;
    if (AValue)
        FAutoCheckTimer->start(AutoCheckDelay);
    else
        FAutoCheckTimer->stop();
}

QString TauAutoUpgrader::ProgramFolder() const
{
    return FProgramFolder.isEmpty() ? ModuleFolder() : FProgramFolder;
}

void TauAutoUpgrader::SetProgramFolder(const QString &AFolder)
{
    // Empty stays empty and means the module's own folder. Otherwise the separator is added,
    // because file names are appended directly to ProgramFolder().
    FProgramFolder = AFolder.isEmpty() ? QString() : IncludeTrailingPathDelimiter(AFolder);
}

QString TauAutoUpgrader::UpdaterFileName()
{
    return updater::updaterFileName();
}

QString TauAutoUpgrader::QueueFileName()
{
    return updater::queueFileName();
}

// Answers why an update could not be installed, or an empty text. processInfoFile asks before
// anything is downloaded, so the user does not wait for files that could not be put in place.
QString TauAutoUpgrader::InstallationProblem() const
{
    const QString updaterFile = ProgramFolder() + UpdaterFileName();
    const QFileInfo info(updaterFile);
    if (!info.isFile() || !info.isExecutable())
        return Format(
            QStringLiteral("Das Update kann nicht installiert werden: das Aktualisierungsprogramm %s "
                           "fehlt neben dem Programm. Bitte wenden Sie sich an Ihren "
                           "Administrator."),
            {QDir::toNativeSeparators(updaterFile)});
    // Writing is what counts: the rights alone do not show a read-only drive.
    QTemporaryFile probe(ProgramFolder() + QStringLiteral(".mvupdate-XXXXXX"));
    if (!probe.open())
        return Format(
            QStringLiteral("Das Update kann nicht installiert werden: in den Programmordner %s kann "
                           "nicht geschrieben werden. Bitte wenden Sie sich an Ihren "
                           "Administrator."),
            {QDir::toNativeSeparators(ProgramFolder())});
    // The updater replaces the files from a copy in the temporary folder.
    const QString tempFolder = GetFolderByKind(FolderKindTemp, QString(), true);
    QTemporaryFile tempProbe(tempFolder + QStringLiteral(".mvupdate-XXXXXX"));
    if (!tempProbe.open())
        return Format(
            QStringLiteral("Das Update kann nicht installiert werden: in den temporären Ordner %s kann nicht "
                           "geschrieben werden. Bitte wenden Sie sich an Ihren Administrator."),
            {QDir::toNativeSeparators(tempFolder)});
    // The updater is copied to the temporary folder and started from there, so a file system
    // mounted without the right to execute would stop it. A folder that cannot be examined is
    // refused as well.
    struct statvfs mount {};
    if (::statvfs(QFile::encodeName(tempFolder).constData(), &mount) != 0 || (mount.f_flag & ST_NOEXEC) != 0)
        return Format(
            QStringLiteral("Das Update kann nicht installiert werden: aus dem temporären Ordner %s können "
                           "keine Programme gestartet werden. Bitte wenden Sie sich an Ihren "
                           "Administrator."),
            {QDir::toNativeSeparators(tempFolder)});
    return QString();
}

// Checks where the files would go and which programs would be run, and answers the first objection
// or an empty text. It changes nothing, and it is called before the user is asked and again before
// each download.
QString TauAutoUpgrader::TargetProblem() const
{
    for (int i = 0; i < FDownloadQueue.count(); ++i) {
        const QString line = FDownloadQueue[i];
        // A queue line is "address=target" or an address alone. Without a target the file goes
        // into the program folder, so only its name needs checking then.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString target = finalNameOf(i);
        const QString name = ExtractFileName(target);
        const bool plainName = !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..");
        // Looked for in the text as given, before any folder is put in. A ".." step is refused
        // even where the path would come back into a permitted folder.
        const bool parentStep =
            eq >= 0 &&
            collapseSeparators(line.mid(eq + 1)).split(QLatin1Char('/')).contains(QLatin1String(".."));
        if (!plainName || parentStep || (eq >= 0 && !IsAllowedUpgradeTarget(target, ProgramFolder())))
            return Format(QStringLiteral("Das Update nennt das Ziel %s außerhalb des Programmordners, des "
                                         "gemeinsamen Datenordners und des temporären Ordners. Das Update "
                                         "wurde abgebrochen; es wurde nichts verändert."),
                          {eq >= 0 ? line.mid(eq + 1) : line});
    }
    // The programs the updater runs, read as it reads them: the whole line when it names a file that is
    // there or comes with the update, otherwise the program and its arguments.
    QStringList targets;
    // Normalized in the same way as the program lines below, so that the two can be compared as
    // text.
    for (int i = 0; i < FDownloadQueue.count(); ++i)
        targets << QDir::cleanPath(finalNameOf(i));
    for (int i = 0; i < FExecutableQueue.count(); ++i) {
        const QString line = ExpandUpgradePath(numberedLine(FExecutableQueue[i]).second, ProgramFolder());
        const QString whole = line.trimmed();
        // This allows blanks in a path without quotes: "/opt/my app/setup" is one program if that
        // file exists or is about to be downloaded. Otherwise the line is split as a command and
        // its first word is the program.
        const QString executable = QDir::isAbsolutePath(whole) && (QFileInfo::exists(whole) ||
                                                                   targets.contains(QDir::cleanPath(whole)))
                                       ? whole
                                       : QProcess::splitCommand(line).value(0);
        if (!executable.isEmpty() && !IsAllowedUpgradeTarget(executable, ProgramFolder()))
            return Format(
                QStringLiteral("Das Update nennt das Programm %s außerhalb des Programmordners, des "
                               "gemeinsamen Datenordners und des temporären Ordners. Das Update "
                               "wurde abgebrochen; es wurde nichts verändert."),
                {executable});
    }
    return QString();
}

QString TauAutoUpgrader::UnpackFolder()
{
    // Made on the first call and kept for the run, so files from several archives land in the same
    // folder. deleteTemporaryDownloads removes it.
    if (FUnpackFolder.isEmpty()) {
        // Made anew for the user alone: nobody else's file can take the place of an unpacked one.
        QByteArray pattern = QFile::encodeName(GetFolderByKind(FolderKindTemp, QString(), true) +
                                               QStringLiteral("mvcab-XXXXXX"));
        // mkdtemp fills in the X characters within the pattern itself. If it fails, the answer
        // stays empty, which a caller has to test.
        if (::mkdtemp(pattern.data()))
            FUnpackFolder = QFile::decodeName(pattern) + QLatin1Char('/');
    }
    return FUnpackFolder;
}

QString TauAutoUpgrader::message(int N) const
{
    return UpgraderMessage(N, Wizard.Language);
}

bool TauAutoUpgrader::trustedTransport(const QUrl &AUrl) const
{
    // https and local files are accepted, plain http only from this computer. A file may still
    // come by other ways when the information file gives its checksum; startFile and fileFinished
    // decide that.
    const QString scheme = AUrl.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("file"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = AUrl.host();
    // A host that is a name and no number gives a null address, which is not a loopback one.
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

QNetworkRequest TauAutoUpgrader::requestFor(const QUrl &AUrl, bool AInfoFile) const
{
    QNetworkRequest request(AUrl);
    TacCacheOptions options = CacheOptions;
    if (AInfoFile)
        options |= coPragmaNoCache;
    // The information file is asked for past any cache, because an old copy would hide a new
    // version. Files follow CacheOptions.
    if (options.testFlag(coPragmaNoCache)) {
        request.setRawHeader("Pragma", "no-cache");
        request.setRawHeader("Cache-Control", "no-cache");
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    }
    // Files come as they are: the network layer drops the length of a compressed body, and with it the
    // only sign that the body arrived whole.
    if (!AInfoFile)
        request.setRawHeader("Accept-Encoding", "identity");
    // Qt then refuses a redirect from https to http, but one from http to http goes through. That
    // is why the final address is tested again when a transfer ends.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Ends a transfer in which nothing arrives for a minute; a slow one that keeps moving goes on.
    request.setTransferTimeout(60000);
    return request;
}

// Starts a check. With JustCheckIsUpdateAvailable it waits and answers whether there is an update;
// otherwise it returns at once, normally with false, and the outcome arrives through the events
// and messages.
bool TauAutoUpgrader::CheckUpdate(bool JustCheckIsUpdateAvailable)
{
    // One update at a time: also while the wizard asks or a downloaded update waits for its restart.
    if (FDownloading || FChecking || FRestarting || TauAutoUpgraderWizardForm::Instance())
        return false;
    const QUrl url = urlOfText(InfoFileURL);
    if (InfoFileURL.trimmed().isEmpty() || !url.isValid()) {
        // An automatic check keeps quiet about a missing address, since nobody asked for it.
        if (!FAutomatic)
            ShowMessageDialog(
                mkInformation, message(0),
                QStringLiteral("Für Programmupdates ist keine Bezugsquelle eingerichtet. Bitte wenden "
                               "Sie sich an Ihren Administrator."),
                QString(), {}, mdtInformation, {mbtOK}, {}, false);
        // Reset by hand, because this way out does not pass through SignalWaitHandle.
        FAutomatic = false;
        return false;
    }
    if (!trustedTransport(url)) {
        if (!FAutomatic)
            ShowMessageDialog(
                mkError, message(0),
                QStringLiteral("Die Bezugsquelle für Programmupdates (%s) ist nicht sicher: Updates "
                               "werden nur über https:// oder aus einer Datei bezogen."),
                QString(), {url.toString(QUrl::RemoveUserInfo)}, mdtError, {mbtOK}, {}, false);
        FAutomatic = false;
        return false;
    }
    FChecking = true;
    FJustCheck = JustCheckIsUpdateAvailable;
    FCanUpgrade = false;
    FAborted = false;
    FCredentialsTried = false;
    FReply = FNetwork->get(requestFor(url, true));
    connect(FReply, &QNetworkReply::finished, this, [this] { infoFileFinished(); });
    if (JustCheckIsUpdateAvailable) {
        // The local loop keeps the program responding while the caller waits. The signal is
        // connected before FChecking is tested; a loop entered after the signal had come would not
        // end.
        QEventLoop loop;
        connect(this, &TauAutoUpgrader::waitHandleSignalled, &loop, &QEventLoop::quit);
        if (FChecking)
            loop.exec();
    }
    return FCanUpgrade;
}

// Ends the checking stage and wakes a CheckUpdate that waits in its loop. The ways out of a check
// or a run have to come through here, or that loop would go on. A second call does no more than
// repeat the signal.
void TauAutoUpgrader::SignalWaitHandle()
{
    FChecking = false;
    FAutomatic = false;
    Q_EMIT waitHandleSignalled();
}

void TauAutoUpgrader::infoFileFinished()
{
    QNetworkReply *reply = FReply;
    if (!reply)
        return;
    // Taken out of FReply first, so that stopRun, if it is called below, does not abort a reply
    // that is already finished. It is still emitting its signal, hence deleteLater().
    FReply = nullptr;
    reply->deleteLater();
    if (FAborted)
        return;
    const TransferFailure failure = failureOf(reply);
    if (failure != TransferFailure::None) {
        handleFailure(int(failure), reply->request().url(), true);
        return;
    }
    // url() is the address after all redirects, while request().url() is the one that was asked
    // for.
    if (!trustedTransport(reply->url())) {
        SignalWaitHandle();
        failSecurity(Format(QStringLiteral("Die Update-Informationen wurden auf die unsichere Adresse %s "
                                           "umgeleitet. Die Prüfung wurde abgebrochen."),
                            {reply->url().toString(QUrl::RemoveUserInfo)}));
        return;
    }
    processInfoFile(reply->readAll());
}

// Turns the information file into the queues, decides whether it describes something newer, and
// then asks the user and starts the download. The queues are rebuilt even when nothing newer is
// found.
void TauAutoUpgrader::processInfoFile(const QByteArray &AData)
{
    const QString text = fromAnsi(AData);
    // 1. The queues.
    FDownloadQueue.clear();
    FExtractQueue.clear();
    FExecutableQueue.clear();
    FChecksums.clear();
    for (const TauInfoFileEntry &entry : InfoFileList(text, QStringLiteral("#url"))) {
        FDownloadQueue.add(entry.Value);
        // Address and checksum share the suffix, so "#url2" goes with "#sha2562". An entry is
        // appended for every address, empty if there is no checksum, because FChecksums is read
        // with the index of FDownloadQueue.
        const QString sum = InfoFileValue(text, QStringLiteral("#sha256") + entry.Suffix).trimmed();
        // A checksum that is no SHA-256 in hex can match nothing.
        QByteArray raw = QByteArray::fromHex(sum.toLatin1());
        if (!sum.isEmpty() && (sum.size() != 64 || raw.size() != 32))
            raw = QByteArrayLiteral("invalid");
        FChecksums.append(raw);
    }
    for (const TauInfoFileEntry &entry : InfoFileList(text, QStringLiteral("#exe"))) {
        // The first program is stored bare, later ones with their number, as in "2=setup /s".
        // numberedLine takes the two apart again.
        if (entry.Suffix.isEmpty() || entry.Suffix == QLatin1String("0"))
            FExecutableQueue.add(entry.Value);
        else
            FExecutableQueue.add(entry.Suffix + QLatin1Char('=') + entry.Value);
    }

    // 2. Newer?
    bool newer = false;
    if (VersionControl == byNumber) {
        FNewVersionNumber = InfoFileValue(text, QStringLiteral("#version"));
        newer = CompareVersionText(FNewVersionNumber, VersionNumber) > 0;
    } else {
        QDate date = ParseUpgradeDate(InfoFileValue(text, QStringLiteral("#date")));
        if (!date.isValid())
            date = clock().now().date();
        const QDate mine = ParseUpgradeDate(VersionDate);
        // If the program's own date cannot be read, whatever the file offers counts as newer.
        newer = !mine.isValid() || date > mine;
    }

    // 3./4.
    const bool justCheck = FJustCheck;
    const bool automatic = FAutomatic;
    if (newer && FDownloadQueue.count() > 0) {
        FCanUpgrade = true;
        const QString upgradeMessage = InfoFileMessage(text);
        const QString method = InfoFileValue(text, QStringLiteral("#method"));
        // "1" and "2" choose the other two ways; anything else, a missing tag included, means the
        // program upgrades itself. The number of the method is also the updater's last argument.
        FUpdateMethod = method == QLatin1String("1")   ? umUseExternalSetup
                        : method == QLatin1String("2") ? umRedirectToURL
                                                       : umSelfUpgrade;
        // The handler gets FCanUpgrade and can turn the update down, which is why the flag is
        // tested again below.
        if (OnBeginUpgrade)
            OnBeginUpgrade(this, upgradeMessage, FCanUpgrade, FDownloadQueue.toQStringList(), FUpdateMethod);
        SignalWaitHandle();
        // A mere check ends here, before any question or download, and CheckUpdate answers with
        // FCanUpgrade.
        if (justCheck)
            return;
        // Nothing is downloaded that could not be installed.
        if (FCanUpgrade && FUpdateMethod != umRedirectToURL) {
            QString problem = InstallationProblem();
            if (problem.isEmpty())
                problem = TargetProblem();
            if (!problem.isEmpty()) {
                FCanUpgrade = false;
                ShowMessageDialog(mkError, message(0), problem, QString(), {}, mdtError, {mbtOK}, {}, false);
                return;
            }
        }
        // A refusal by the handler and a "no" from the user are treated alike: OnLaterUpgrade is
        // told and nothing is fetched.
        if (!FCanUpgrade ||
            (ShowMessages.testFlag(mAskUpgrade) &&
             !TauAutoUpgraderWizardForm::ShowUpdateQuestion(upgradeMessage, Wizard.Language))) {
            if (OnLaterUpgrade)
                OnLaterUpgrade(this);
        } else if (FUpdateMethod == umRedirectToURL) {
            // names(0) is the part before the equals sign and is empty for a line without a
            // target; the whole line is the address then.
            const QUrl first(FDownloadQueue.names(0).isEmpty() ? FDownloadQueue[0] : FDownloadQueue.names(0));
            const QString scheme = first.scheme().toLower();
            // A web page for the browser, nothing to run.
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
                QDesktopServices::openUrl(first);
        } else {
            startDownloadRun();
        }
        return;
    }
    // Also reached when the version is newer but the file names no address to load from.
    if (OnNoUpdateAvailable)
        OnNoUpdateAvailable();
    if (ShowMessages.testFlag(mNoUpdateAvailable) && !automatic)
        ShowMessageDialog(mkInformation, message(0), message(24), QString(), {}, mdtInformation, {mbtOK}, {},
                          false);
    SignalWaitHandle();
}

// Deals with a failed transfer of the information file or of a download. Content is acted on only
// for the information file; fileFinished handles a missing download itself, because there the user
// may choose to go on.
void TauAutoUpgrader::handleFailure(int AFailure, const QUrl &AUrl, bool AInfoFile)
{
    switch (TransferFailure(AFailure)) {
    case TransferFailure::Content:
        if (AInfoFile) {
            SignalWaitHandle();
            if (OnNoInfoFile)
                OnNoInfoFile(this);
            if (ShowMessages.testFlag(mNoInfoFile))
                ShowMessageDialog(mkError, message(0), message(25), QString(), {}, mdtError, {mbtOK}, {},
                                  false);
        }
        return;
    case TransferFailure::HostUnreachable: {
        // Read before stopRun, which ends in SignalWaitHandle and so clears the mark.
        const bool automatic = FAutomatic;
        stopRun();
        if (OnHostUnreachable)
            OnHostUnreachable(this, AUrl.host());
        if (automatic) {
            // No message for an automatic check: it is tried again after the usual delay, as long
            // as automatic checking is still on.
            if (FAutoCheck)
                FAutoCheckTimer->start(AutoCheckDelay);
        } else if (ShowMessages.testFlag(mHostUnreachable)) {
            ShowMessageDialog(mkError, message(0),
                              Format(message(26), {QStringLiteral("http://") + AUrl.host()}), QString(), {},
                              mdtError, {mbtOK}, {}, false);
        }
        return;
    }
    case TransferFailure::ConnectionLost:
    default:
        stopRun();
        if (OnConnLost)
            OnConnLost(this);
        if (ShowMessages.testFlag(mConnLost))
            ShowMessageDialog(mkError, message(0), message(30), QString(), {}, mdtError, {mbtOK}, {}, false);
        return;
    }
}

void TauAutoUpgrader::failSecurity(const QString &AText)
{
    // The run is stopped before the message appears. The dialog runs an event loop, in which
    // further network signals would otherwise go on with the run. Unlike other failures this one
    // is shown whatever ShowMessages says.
    stopRun();
    ShowMessageDialog(mkError, message(0), AText, QString(), {}, mdtError, {mbtOK}, {}, false);
}

// Ends whatever is going on, a check or a download, without telling OnAborted. It puts the state
// back first and signals last, so that a caller woken by the signal finds nothing half done.
void TauAutoUpgrader::stopRun()
{
    if (FReply) {
        QNetworkReply *reply = FReply;
        // FReply is emptied and the connections cut before abort(), which would otherwise lead
        // straight back into the finished handlers.
        FReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    closeCurrentFile(true);
    // Remembered because the flag is cleared next. If only a check was running, there are no
    // downloads to remove.
    const bool wasDownloading = FDownloading;
    FDownloading = false;
    FWaitingFinish = false;
    if (FWizard) {
        TauAutoUpgraderWizardForm *wizard = FWizard;
        // Likewise forgotten and disconnected before closing: the closed signal would otherwise
        // run the handler set in startDownloadRun.
        FWizard = nullptr;
        wizard->disconnect(this);
        wizard->AutoUpgrader = nullptr;
        wizard->close();
    }
    if (wasDownloading) {
        DeleteTemporaryFiles();
        deleteTemporaryDownloads();
    }
    SignalWaitHandle();
}

void TauAutoUpgrader::closeCurrentFile(bool ARemove)
{
    if (!FFile)
        return;
    if (ARemove) {
        // discard() removes a file that is still open. After a failed finish() the handle is
        // already gone, so the file is removed by its name as well.
        FFile->discard();
        QFile::remove(FFile->fileName());
    }
    FFile.reset();
    FHash.reset();
}

void TauAutoUpgrader::failDownload(const QString &AText)
{
    closeCurrentFile(true);
    failSecurity(AText);
}

// ---- Download run -------------------------------------------------------------------------------------

void TauAutoUpgrader::startDownloadRun()
{
    FDownloading = true;
    FAborted = false;
    FUpdatesReady = false;
    FTempDownloads.clear();
    FUnpackFolder.clear();
    // Bytes that the finished files of this run will need for installing, by disk; checkSpace
    // reads it.
    FInstallSpace.clear();
    FWaitingFinish = false;
    FCurrentFileIndex = 0;
    // What an earlier run left (a download cut short by a crash) is no part of this one.
    DeleteTemporaryFiles();
    if (Wizard.Enabled) {
        FWizard = TauAutoUpgraderWizardForm::ShowDownloadPage(this);
        // On the finish page closing the window is what carries the run on, into afterFinishPage.
        // At any other time this handler just forgets the window.
        connect(FWizard, &TauAutoUpgraderWizardForm::closed, this, [this] {
            FWizard = nullptr;
            if (FWaitingFinish) {
                FWaitingFinish = false;
                afterFinishPage();
            }
        });
    }
    startFile(0);
}

// Where a queue entry will be installed: the expanded text after the equals sign or, without one,
// the program folder with the file name from the address.
QString TauAutoUpgrader::finalNameOf(int AIndex) const
{
    const QString line = FDownloadQueue[AIndex];
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq >= 0)
        return ExpandUpgradePath(line.mid(eq + 1), ProgramFolder());
    return ProgramFolder() + QUrl(line).fileName();
}

// Checks one queue entry, opens its temporary file and starts the transfer. The rest happens in
// the reply's signals, and nextFile comes back here with the next index; an index past the end
// closes the run.
void TauAutoUpgrader::startFile(int AIndex)
{
    if (FAborted || !FDownloading)
        return;
    if (AIndex >= FDownloadQueue.count()) {
        endDownloadRun();
        return;
    }
    FCurrentFileIndex = AIndex;
    const QString line = FDownloadQueue[AIndex];
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const QString urlText = eq < 0 ? line : line.left(eq);
    const QUrl url = urlOfText(urlText);
    if (FWizard)
        FWizard->ShowFile(urlText, AIndex + 1, FDownloadQueue.count());

    // 2. Where the download goes.
    QString name;
    // What a placeholder expands to depends on the folders that exist, and that can change between
    // two files, so the whole queue is tested again for each one.
    const QString problem = TargetProblem();
    if (!problem.isEmpty()) {
        failSecurity(problem);
        return;
    }
    // With a target the file is loaded into the temporary folder, and the updater's list gets the
    // pair "a.dll=folder". Without one it is loaded beside its final place, and fileFinished adds
    // that pair once the file is complete.
    if (eq >= 0) {
        const QString target = ExpandUpgradePath(line.mid(eq + 1), ProgramFolder());
        const QString folder = ExtractFileDir(target);
        FExtractQueue.setValue(ExtractFileName(target), folder);
        // Made now rather than at installation, so that checkSpace can ask which disk the folder
        // is on.
        ForceDirectories(folder);
        name = GetFolderByKind(FolderKindTemp, QString(), true) + ExtractFileName(target);
    } else {
        name = ProgramFolder() + url.fileName();
    }
    if (!url.isValid() || ExtractFileName(name).isEmpty()) {
        failSecurity(Format(QStringLiteral("Die Adresse %s nennt keine Datei. Das Update wurde abgebrochen."),
                            {urlText}));
        return;
    }
    // Over plain http the checksum is what vouches for the content, so one of the two is required
    // before a byte is fetched.
    if (!trustedTransport(url) && FChecksums.value(AIndex).isEmpty()) {
        failSecurity(
            Format(QStringLiteral("Die Datei %s wird weder über eine sichere Verbindung (https) noch mit "
                                  "einer Prüfsumme (SHA-256) angeboten. Das Update wurde abgebrochen."),
                   {url.toString(QUrl::RemoveUserInfo)}));
        return;
    }

    // 3. Download to "<name>.uTMP".
    FCurrentFileName = name;
    FDownloadName = name + QStringLiteral(".uTMP");
    // Only downloads in the temporary folder are noted. Those in the program folder are found by
    // their ending in DeleteTemporaryFiles.
    if (eq >= 0 && !FTempDownloads.contains(FDownloadName))
        FTempDownloads << FDownloadName;
    FFile = std::make_unique<TauDownloadFile>();
    if (!FFile->open(FDownloadName)) {
        const int error = FFile->error();
        FFile.reset();
        failSecurity(Format(QStringLiteral("Die Datei %s kann nicht geschrieben werden: %s. Das Update wurde "
                                           "abgebrochen."),
                            {FDownloadName, UpgradeWriteErrorText(error)}));
        return;
    }
    FHash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    // These flags belong to a single file. Resetting FCredentialsTried lets the stored login be
    // offered once more for this one.
    FSkipCurrent = false;
    FSpaceChecked = false;
    FCredentialsTried = false;
    FPendingFinish = false;
    if (OnFileStart)
        OnFileStart(this, urlText, FDownloadName);
    FFileTimer.start();
    FReply = FNetwork->get(requestFor(url, false));
    connect(FReply, &QNetworkReply::readyRead, this, [this] { fileReadyRead(); });
    connect(FReply, &QNetworkReply::metaDataChanged, this, [this] { fileMetaData(); });
    connect(FReply, &QNetworkReply::downloadProgress, this,
            [this](qint64 ABytes, qint64 ATotal) { fileProgress(ABytes, ATotal); });
    connect(FReply, &QNetworkReply::finished, this, [this] { fileFinished(); });
}

// Runs when the headers are known, possibly more than once, for instance on a redirect. It decides
// before the body arrives whether the file is needed and whether there is room for it.
void TauAutoUpgrader::fileMetaData()
{
    if (!FReply || FSkipCurrent)
        return;
    const QVariant announced = FReply->header(QNetworkRequest::ContentLengthHeader);
    const QString finalName = finalNameOf(FCurrentFileIndex);
    const QFileInfo existing(finalName);
    // In this mode an installed file of the announced size is not fetched again. The program's own
    // file is excepted, and so is a queue of one file, where skipping would leave nothing to
    // install.
    if (MiscFilesUpgrade == mfuOnlyIfSizeDifferent && FDownloadQueue.count() > 1 &&
        existing.absoluteFilePath() != QFileInfo(GetModuleFileNameText()).absoluteFilePath() &&
        httpStatus(FReply) < 400 && announced.isValid() && existing.exists() &&
        existing.size() == announced.toLongLong()) {
        // Set before abort(), which emits finished: fileFinished sees the flag and goes on to the
        // next file instead of reporting an error.
        FSkipCurrent = true;
        FReply->abort();
        return;
    }
    // Before the body comes: a file that cannot be installed for want of room is not fetched.
    if (!FSpaceChecked && httpStatus(FReply) < 300 && announced.isValid()) {
        FSpaceChecked = true;
        checkSpace(announced.toLongLong());
    }
}

void TauAutoUpgrader::checkSpace(qint64 ALength)
{
    const QString downloadFolder = ExtractFileDir(FDownloadName);
    const QString targetFolder = ExtractFileDir(finalNameOf(FCurrentFileIndex));
    quint64 downloadDisk = 0;
    quint64 targetDisk = 0;
    qint64 downloadFree = 0;
    qint64 targetFree = 0;
    // Not known: the writes are checked all the same.
    if (!diskOf(downloadFolder, downloadDisk, downloadFree) || !diskOf(targetFolder, targetDisk, targetFree))
        return;
    // The updater copies every file beside its target before it replaces anything.
    const qint64 onTarget = FInstallSpace.value(targetDisk) + ALength;
    // On one disk the download and the copies both count. With 30 MB of finished files and 20 MB
    // to come, onTarget is 50 MB and onDownload 70 MB. On separate disks the download's disk needs
    // the 20 MB plus what earlier files will take there.
    const qint64 onDownload =
        ALength + (downloadDisk == targetDisk ? onTarget : FInstallSpace.value(downloadDisk));
    QString folder;
    qint64 needed = 0;
    qint64 free = 0;
    if (onDownload > downloadFree) {
        folder = downloadFolder;
        needed = onDownload;
        free = downloadFree;
    } else if (downloadDisk != targetDisk && onTarget > targetFree) {
        folder = targetFolder;
        needed = onTarget;
        free = targetFree;
    } else {
        return;
    }
    // Rounded up: 1025 bytes are shown as 2 KB.
    const auto kilobytes = [](qint64 ABytes) { return (ABytes + 1023) / 1024; };
    failDownload(Format(QStringLiteral("Die Datei %s kann nicht installiert werden: %s (in %s werden %d KB "
                                       "gebraucht, frei sind %d KB). Das Update wurde abgebrochen."),
                        {FReply ? FReply->request().url().toString(QUrl::RemoveUserInfo) : FDownloadName,
                         UpgradeWriteErrorText(ENOSPC), QDir::toNativeSeparators(folder), kilobytes(needed),
                         kilobytes(free)}));
}

void TauAutoUpgrader::fileReadyRead()
{
    if (!FReply)
        return;
    // Read even if it is thrown away below, so that skipped data does not pile up in the reply.
    const QByteArray data = FReply->readAll();
    // An error page is no part of the file.
    if (FSkipCurrent || !FFile || httpStatus(FReply) >= 400)
        return;
    if (!FFile->write(data)) {
        // The text is made before failDownload runs, which closes FFile and loses the error number
        // with it.
        failDownload(downloadWriteFailure());
        return;
    }
    if (FHash)
        FHash->addData(data);
}

QString TauAutoUpgrader::downloadWriteFailure() const
{
    return Format(QStringLiteral("Die Datei %s konnte nicht vollständig geschrieben werden: %s. Das Update "
                                 "wurde abgebrochen."),
                  {FDownloadName, UpgradeWriteErrorText(FFile ? FFile->error() : 0)});
}

void TauAutoUpgrader::fileProgress(qint64 ABytes, qint64 ATotal)
{
    if (OnProgress && FReply)
        OnProgress(this, FReply->url().toString(QUrl::RemoveUserInfo), ABytes, ATotal);
    // The wizard counts from one, the queue from zero; the elapsed milliseconds become seconds.
    if (FWizard)
        FWizard->ShowProgress(ABytes, ATotal, double(FFileTimer.elapsed()) / 1000.0, FCurrentFileIndex + 1,
                              FDownloadQueue.count());
}

void TauAutoUpgrader::PauseDownload()
{
    // The transfer itself keeps running. What is held back is the step after the file's end, which
    // fileFinished notes in FPendingFinish.
    FPaused = true;
}

void TauAutoUpgrader::ResumeDownload()
{
    FPaused = false;
    if (FPendingFinish) {
        FPendingFinish = false;
        // The held step is caught up from the event loop, after this call has returned to the
        // wizard or whoever made it.
        QTimer::singleShot(0, this, [this] { fileFinished(); });
    }
}

// Judges a finished transfer. The file must pass the tests for its final address, encoding,
// length, ending and checksum before it is closed and listed for the updater; then the next one
// starts. A missing file may be skipped, while other failures end the run.
void TauAutoUpgrader::fileFinished()
{
    QNetworkReply *reply = FReply;
    if (!reply || FAborted)
        return;
    if (FPaused) {
        FPendingFinish = true;
        return;
    }
    // Not before the test for a pause: a paused run still needs the reply here when it is resumed.
    FReply = nullptr;
    reply->deleteLater();
    if (FSkipCurrent) {
        closeCurrentFile(true);
        nextFile();
        return;
    }
    const TransferFailure failure = failureOf(reply);
    if (failure == TransferFailure::None) {
        // Data may still wait in the reply when it finishes; it has to be written and hashed
        // before length and checksum are compared.
        const QByteArray rest = reply->readAll();
        if (FFile && !rest.isEmpty()) {
            if (!FFile->write(rest)) {
                failDownload(downloadWriteFailure());
                return;
            }
            FHash->addData(rest);
        }
        const QByteArray expected = FChecksums.value(FCurrentFileIndex);
        // The same rule as in startFile, now for the address the redirects led to.
        if (!trustedTransport(reply->url()) && expected.isEmpty()) {
            failSecurity(
                Format(QStringLiteral("Die Datei %s wurde auf die unsichere Adresse %s umgeleitet. Das "
                                      "Update wurde abgebrochen."),
                       {reply->request().url().toString(QUrl::RemoveUserInfo),
                        reply->url().toString(QUrl::RemoveUserInfo)}));
            return;
        }
        const QString fileUrl = reply->request().url().toString(QUrl::RemoveUserInfo);
        if (!FFile) {
            failSecurity(downloadWriteFailure());
            return;
        }
        // The file was asked for as it is; a compressed body is not the file, and its length says nothing.
        const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
        if (!encoding.isEmpty() && encoding != "identity") {
            failDownload(Format(QStringLiteral("Die Datei %s wurde nicht unverändert übertragen (%s). Das "
                                               "Update wurde abgebrochen."),
                                {fileUrl, QString::fromLatin1(encoding)}));
            return;
        }
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // With 1000 bytes announced and 800 written the transfer was cut off, even if Qt reported
        // no error.
        if (announced.isValid() && announced.toLongLong() != FFile->written()) {
            failDownload(Format(QStringLiteral("Die Datei %s wurde nicht vollständig übertragen (%d von %d "
                                               "Bytes). Das Update wurde abgebrochen."),
                                {fileUrl, FFile->written(), announced.toLongLong()}));
            return;
        }
        // A body without length ends when the connection closes, cut or not. Only the announced length, a
        // chunked body that reached its end (a cut one is a transfer error) or the checksum confirm it.
        const bool chunked = reply->rawHeader("Transfer-Encoding").toLower().contains("chunked");
        if (!announced.isValid() && !chunked && expected.isEmpty()) {
            failDownload(Format(QStringLiteral("Die Datei %s wurde nicht vollständig übertragen: der Server "
                                               "hat weder ihre Länge genannt noch ihr Ende bestätigt. Das "
                                               "Update wurde abgebrochen."),
                                {fileUrl}));
            return;
        }
        // The last test, since the hash is complete only now.
        if (!expected.isEmpty() && FHash->result() != expected) {
            failDownload(Format(QStringLiteral("Die Prüfsumme der Datei %s stimmt nicht. Das Update wurde "
                                               "abgebrochen."),
                                {fileUrl}));
            return;
        }
        // 4. Done: on the disk with the server's file time, then the owner and the wizard.
        if (!FFile->finish(reply->header(QNetworkRequest::LastModifiedHeader).toDateTime())) {
            failDownload(downloadWriteFailure());
            return;
        }
        quint64 disk = 0;
        qint64 free = 0;
        if (diskOf(ExtractFileDir(finalNameOf(FCurrentFileIndex)), disk, free))
            FInstallSpace[disk] += FFile->written();
        closeCurrentFile(false);
        // A file without target is listed too: the updater installs what the queue names, nothing else.
        if (!FDownloadQueue[FCurrentFileIndex].contains(QLatin1Char('=')))
            FExtractQueue.setValue(FDownloadName, FCurrentFileName);
        if (OnFileDone)
            OnFileDone(this, FDownloadName);
        if (FWizard) {
            // An exception from the wizard's work on the file ends the run with its message,
            // instead of passing through Qt's signal handling.
            try {
                FWizard->OnFileDone(this, FDownloadName);
            } catch (const Exception &e) {
                failSecurity(e.message());
                return;
            }
        }
        nextFile();
        return;
    }
    if (failure != TransferFailure::Content) {
        handleFailure(int(failure), reply->request().url(), false);
        return;
    }
    // A file not found.
    closeCurrentFile(true);
    // A local file has no HTTP status, so Qt's error number is shown instead.
    const int code = httpStatus(reply) > 0 ? httpStatus(reply) : int(reply->error());
    const QString fileUrl = reply->request().url().toString(QUrl::RemoveUserInfo);
    bool skip = false;
    if (OnLostFile)
        OnLostFile(this, fileUrl, code, skip);
    // If the message is on, the user's answer replaces the handler's. With neither of them skip
    // stays false and the run is aborted, as an incomplete update is not installed unasked.
    if (ShowMessages.testFlag(mLostFile)) {
        const int answer = ShowMessageDialog(
            mkError, message(21) + QStringLiteral(" #") + QString::number(code),
            Format(message(28), {fileUrl}), QString(), {}, mdtQuestion, {mbtYes, mbtNo}, {}, false);
        skip = answer == mrYes;
    }
    if (skip)
        nextFile();
    else
        Abort(true);
}

void TauAutoUpgrader::nextFile()
{
    startFile(FCurrentFileIndex + 1);
}

void TauAutoUpgrader::endDownloadRun()
{
    if (FWizard) {
        // The run pauses on the wizard's last page; the closed signal connected in
        // startDownloadRun goes on from there.
        FWaitingFinish = true;
        FWizard->Finish();
        return;
    }
    afterFinishPage();
}

void TauAutoUpgrader::afterFinishPage()
{
    FDownloading = false;
    if (FAborted) {
        SignalWaitHandle();
        return;
    }
    FUpdatesReady = true;
    // The default is to restart. A handler that sets it to false leaves the files in place, and
    // FUpdatesReady lets a later RestartApplication use them.
    bool restart = true;
    if (OnEndUpgrade)
        OnEndUpgrade(this, restart);
    SignalWaitHandle();
    if (restart)
        RestartApplication();
}

// Tries three sources in turn: the stored login, the OnPasswordRequest event and the password
// window. Returning without filling the authenticator makes the request fail as not authorized.
void TauAutoUpgrader::authenticate(QNetworkReply *AReply, QAuthenticator *AAuthenticator)
{
    // Qt asks again when a login was refused, so the stored one is offered just once for a file;
    // without the flag it would be sent over and over.
    if (!FCredentialsTried && !LoginUser.isEmpty()) {
        FCredentialsTried = true;
        AAuthenticator->setUser(LoginUser);
        AAuthenticator->setPassword(LoginPassword);
        return;
    }
    const QString fileUrl = AReply->url().toString(QUrl::RemoveUserInfo);
    QString login;
    QString password;
    if (OnPasswordRequest)
        OnPasswordRequest(this, fileUrl, login, password);
    if (!login.isEmpty()) {
        // The same login again would only be refused again.
        if (FCredentialsTried && login == LoginUser && password == LoginPassword)
            return;
        FCredentialsTried = true;
        LoginUser = login;
        LoginPassword = password;
        AAuthenticator->setUser(login);
        AAuthenticator->setPassword(password);
        return;
    }
    if (!ShowMessages.testFlag(mPasswordRequest))
        return;
    if (TauAutoUpgraderPasswordForm::AskPassword(this, AReply->url().fileName(), Wizard.Language)) {
        FCredentialsTried = true;
        // The window answers true with the login already in LoginUser and LoginPassword.
        AAuthenticator->setUser(LoginUser);
        AAuthenticator->setPassword(LoginPassword);
        return;
    }
    // Cancelled: the run ends once the transfer has let go.
    QTimer::singleShot(0, this, [this] { Abort(true); });
}

// Ends the run on the user's behalf. It resembles stopRun, but it also sets FAborted, which
// startFile and the finished handlers obey, removes the downloads in any case and tells OnAborted.
void TauAutoUpgrader::Abort(bool Imediately)
{
    Q_UNUSED(Imediately);
    FAborted = true;
    if (FReply) {
        QNetworkReply *reply = FReply;
        FReply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    closeCurrentFile(true);
    FDownloading = false;
    FWaitingFinish = false;
    if (FWizard) {
        TauAutoUpgraderWizardForm *wizard = FWizard;
        FWizard = nullptr;
        wizard->disconnect(this);
        wizard->AutoUpgrader = nullptr;
        wizard->close();
    }
    DeleteTemporaryFiles();
    deleteTemporaryDownloads();
    if (OnAborted)
        OnAborted(this);
    SignalWaitHandle();
}

void TauAutoUpgrader::DeleteTemporaryFiles()
{
    // Looks at the program folder itself, not at its subfolders, and takes whatever ends in
    // ".uTMP", whichever run left it. It must not run while an update is ready, since such files
    // are then the update.
    QDirIterator it(ProgramFolder(), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.endsWith(QLatin1String(".uTMP"), Qt::CaseInsensitive))
            QFile::remove(file);
    }
}

void TauAutoUpgrader::deleteTemporaryDownloads()
{
    // The downloads of this run, and what the wizard unpacked from them beside them: nothing else of the
    // shared temporary folder.
    const QString tempFolder = QDir::cleanPath(GetFolderByKind(FolderKindTemp, QString(), false));
    QStringList files = FTempDownloads;
    for (int i = 0; i < FExtractQueue.count(); ++i) {
        const QString name = FExtractQueue.names(i);
        // Unpacked files are listed with their full path, downloads with a target by name only, so
        // this picks the former. The added slash keeps a neighbour such as "/tmp2" from passing
        // for "/tmp".
        if (QFileInfo(name).isAbsolute() && QDir::cleanPath(name).startsWith(tempFolder + QLatin1Char('/')))
            files << name;
    }
    for (const QString &file : files)
        QFile::remove(file);
    FTempDownloads.clear();
    // QDir takes an empty path as the current folder, so without this test the working folder
    // would be deleted.
    if (!FUnpackFolder.isEmpty())
        QDir(FUnpackFolder).removeRecursively();
    FUnpackFolder.clear();
}

// ---- Restart ------------------------------------------------------------------------------------------

QStringList TauAutoUpgrader::QueueFileLines() const
{
    // The updater's list in three sections: [Common] with the application's name, [Files] with
    // "source=destination" pairs, and [Executables] with the programs to run.
    QStringList lines;
    lines << QStringLiteral("[Common]")
          << Format(QStringLiteral("Application=%s"),
                    {DisplayName.isEmpty() ? applicationTitle() : DisplayName})
          << QString() << QStringLiteral("[Files]");
    for (int i = 0; i < FExtractQueue.count(); ++i)
        if (!FExtractQueue[i].isEmpty())
            lines << FExtractQueue[i];
    lines << QString() << QStringLiteral("[Executables]");
    for (int i = 0; i < FExecutableQueue.count(); ++i) {
        if (FExecutableQueue[i].isEmpty())
            continue;
        const auto [number, program] = numberedLine(FExecutableQueue[i]);
        // The number is split off first and put back afterwards, so that only the command itself
        // is expanded.
        const QString expanded = ExpandUpgradePath(program, ProgramFolder());
        lines << (number.isEmpty() ? expanded : number + QLatin1Char('=') + expanded);
    }
    return lines;
}

QStringList TauAutoUpgrader::RestartArguments(const QString &Params) const
{
    // The arguments stand in a fixed order: the program file, "+", the restart parameter, this
    // process's own arguments and the method's number.
    QStringList arguments{GetModuleFileNameText(), QStringLiteral("+")};
    // The caller's parameter goes before the component's. With neither, a single blank holds the
    // place, so that the following arguments do not move up.
    arguments << (!Params.isEmpty() ? Params : RestartParams.isEmpty() ? QStringLiteral(" ") : RestartParams);
    // Without the first one, which is the program itself.
    arguments << processArguments().mid(1);
    arguments << QString::number(int(FUpdateMethod));
    return arguments;
}

TauAutoUpgrader::TUpdaterLauncher TauAutoUpgrader::SetUpdaterLauncher(TUpdaterLauncher ALauncher)
{
    // The launcher in use before is returned, so the caller can put it back.
    TUpdaterLauncher previous = updaterLauncher();
    updaterLauncher() = std::move(ALauncher);
    return previous;
}

// Writes the updater's list and a copy of the updater into the temporary folder, then starts it
// and closes the program. A failure in writing either of them drops the whole update and answers
// false.
bool TauAutoUpgrader::RestartApplication(const QString &Params)
{
    // Without a finished download such files are leftovers; with one they are what the updater is
    // about to install.
    if (!FUpdatesReady)
        DeleteTemporaryFiles();
    const QString tempFolder = GetFolderByKind(FolderKindTemp, QString(), true);
    const auto notWritten = [this](const QString &AFileName, int AError) {
        return refuseUpdate(
            Format(QStringLiteral("Die Datei %s kann nicht geschrieben werden: %s. Das Update "
                                  "kann nicht installiert werden."),
                   {AFileName, UpgradeWriteErrorText(AError)}));
    };

    // The queue file for the updater.
    QByteArray queue;
    for (const QString &line : QueueFileLines())
        queue += toAnsi(line) + "\r\n";
    // Written anew and for the user alone: the updater follows no list that others could have changed.
    QFile queueFile(tempFolder + QueueFileName());
    TauDownloadFile queueWriter;
    // finish() has to succeed before the updater starts, because it closes the file and brings it
    // to the disk.
    if (!queueWriter.open(queueFile.fileName()) || !queueWriter.write(queue) || !queueWriter.finish())
        return notWritten(queueFile.fileName(), queueWriter.error());

    // The updater travels with the program; a fresh copy goes to the temporary folder, from where it
    // replaces the program's files.
    const QString updater = tempFolder + UpdaterFileName();
    QFile original(ProgramFolder() + UpdaterFileName());
    if (!original.open(QIODevice::ReadOnly))
        return refuseUpdate(updaterNotStartedText());
    TauDownloadFile copy;
    if (!copy.open(updater) || !copy.write(original.readAll()) || !copy.finish()) {
        copy.discard();
        // discard() leaves the error number alone, so it can still be reported here.
        return notWritten(updater, copy.error());
    }
    // The copy was created with mode 0600 and could not be started without the right to execute.
    QFile::setPermissions(updater, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Keeps CheckUpdate from beginning another update over these files. dropUpdate takes it back.
    FRestarting = true;
    if (OnDoOwnCloseAppMethod) {
        // Here the updater starts before the handler closes the program; it knows the process it
        // has to wait for. Without a handler endApplication closes the window first.
        if (!launchUpdater(Params))
            return false;
        OnDoOwnCloseAppMethod(this);
        return true;
    }
    endApplication(Params);
    return true;
}

bool TauAutoUpgrader::launchUpdater(const QString &AParams)
{
    const QString updater = GetFolderByKind(FolderKindTemp, QString(), false) + UpdaterFileName();
    const QStringList arguments = RestartArguments(AParams);
    // An exchanged launcher takes the place of the real start and gets the same program and
    // arguments.
    if (updaterLauncher() ? updaterLauncher()(updater, arguments) : startUpdater(updater, arguments))
        return true;
    return refuseUpdate(updaterNotStartedText());
}

QString TauAutoUpgrader::updaterNotStartedText() const
{
    return Format(QStringLiteral("Das Aktualisierungsprogramm %s konnte nicht gestartet werden. Das Update "
                                 "kann nicht installiert werden."),
                  {ProgramFolder() + UpdaterFileName()});
}

// Always answers false, so that callers can return its result directly. The update is dropped
// before the message is shown.
bool TauAutoUpgrader::refuseUpdate(const QString &AText)
{
    dropUpdate();
    ShowMessageDialog(mkError, message(0), AText, QString(), {}, mdtError, {mbtOK}, {}, false);
    return false;
}

void TauAutoUpgrader::dropUpdate()
{
    // An update that will not be installed leaves nothing behind.
    FUpdatesReady = false;
    FRestarting = false;
    const QString tempFolder = GetFolderByKind(FolderKindTemp, QString(), false);
    QFile::remove(tempFolder + QueueFileName());
    QFile::remove(tempFolder + UpdaterFileName());
    DeleteTemporaryFiles();
    deleteTemporaryDownloads();
}

void TauAutoUpgrader::endApplication(const QString &AParams)
{
    // The main window closes through its own question, so that nothing the user holds there is thrown
    // away; only once it has closed does the updater start (it would not wait for a program that stays).
    auto *owner = qobject_cast<QWidget *>(parent());
    QWidget *window = owner ? owner->window() : nullptr;
    // close() answers false when the window declined. Without a visible window there is nobody to
    // ask, and the updater starts at once.
    if (window && window->isVisible() && !window->close()) {
        FRestartParams = AParams;
        // The connection and the message are made once. Later refusals only renew the parameters,
        // and the user is not told again.
        if (!FWaitingForClose) {
            FWaitingForClose = true;
            if (auto *mainForm = qobject_cast<TMainForm *>(window))
                connect(mainForm, &TMainForm::formsChanged, this, [this, mainForm] {
                    // One form left is the base page, so nothing open stands in the way any more.
                    // The retry waits for the event loop, to let the main window finish its own
                    // change first.
                    if (FWaitingForClose && mainForm->Forms().size() <= 1)
                        QTimer::singleShot(0, this, [this] { retryRestart(); });
                });
            ShowMessageDialog(mkInformation, message(0),
                              QStringLiteral("Das Update ist bereit. Es wird installiert, sobald die "
                                             "Rückmeldung fertiggestellt oder verworfen ist; danach startet "
                                             "das Programm neu."),
                              QString(), {}, mdtInformation, {mbtOK}, {}, false);
        }
        return;
    }
    // Cleared before the program ends: the destructor would otherwise start the updater a second
    // time.
    FWaitingForClose = false;
    launchUpdater(AParams);
    QCoreApplication::quit();
}

void TauAutoUpgrader::retryRestart()
{
    // The wait may have ended between the timer's start and this call.
    if (FWaitingForClose)
        endApplication(FRestartParams);
}

void TauAutoUpgrader::Loaded()
{
    const QString restart = RestartParams.trimmed();
    if (!restart.startsWith(QLatin1Char('/')) || !OnAfterRestart)
        return;
    const qsizetype colon = restart.indexOf(QLatin1Char(':'));
    // "/X:upgrade" gives the name "X" and the value "upgrade". Without a colon mid() gets -1 and
    // takes the rest as the name.
    const QString name = restart.mid(1, colon < 0 ? -1 : colon - 1);
    const QString value = colon < 0 ? QString() : restart.mid(colon + 1);
    // Without a value the switch merely has to be present on the command line; with one the values
    // must match, in any letter case.
    const bool given = value.isEmpty() ? HasCmdLineSwitch(name)
                                       : GetCmdLineValue(name).compare(value, Qt::CaseInsensitive) == 0;
    if (given)
        OnAfterRestart(this);
}

// ---- The main window's component ----------------------------------------------------------------------

bool ShowUpdaterReport()
{
    // Answers whether a report was shown. One that is missing, unreadable, empty or larger than
    // 65536 bytes is passed over.
    const QString name = GetFolderByKind(FolderKindTemp, QString(), false) + updater::reportFileName();
    const QFileInfo info(name);
    // Only what the user's own updater left; the temporary folder may be shared.
    if (info.isSymLink() || !info.isFile() || info.ownerId() != uint(::geteuid()) || info.size() > 65536)
        return false;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(file.readAll()).trimmed();
    file.close();
    // Removed before it is shown, so that it appears once, even if the program ends while the
    // message is open.
    QFile::remove(name);
    if (text.isEmpty())
        return false;
    DebugLog(0, text);
    // The report's last line says how it ended: the new version in place is no error.
    const QString outcome = text.section(QLatin1Char('\n'), -1).trimmed();
    const bool installed = outcome.endsWith(QStringLiteral("neue Version.")) ||
                           outcome.endsWith(QStringLiteral("danach vollständig installiert."));
    ShowMessageDialog(installed ? mkInformation : mkError, UpgraderMessage(0, 3), text, QString(), {},
                      installed ? mdtInformation : mdtError, {mbtOK}, {}, false);
    return true;
}

// Creates the main window's component, or null if no address is configured. The report is arranged
// before that test, so it is shown even without an address.
std::unique_ptr<ImvAutoUpgrader> CreateMainAutoUpgrader(QObject *AOwner)
{
    // What the updater left after an update that was not installed, once the main window runs.
    if (AOwner)
        QTimer::singleShot(0, AOwner, [] { ShowUpdaterReport(); });
    const QString url = ConfiguredInfoFileURL();
    if (url.isEmpty())
        return nullptr;
    auto component = std::make_unique<TauAutoUpgrader>(AOwner);
    component->setObjectName(QStringLiteral("objAutoUpgrade"));
    component->InfoFileURL = url;
    component->InfoFile = QStringList{url};
    component->UpgradeMsg = QStringLiteral("Quarlen Rückmeldesystem");
    component->RestartParams = QStringLiteral("/X:upgrade");
    // The version number decides, so processInfoFile does not use VersionDate here.
    component->VersionControl = byNumber;
    component->VersionDate = QStringLiteral("03/21/2018");
    component->VersionDateAutoSet = true;
    // Unlike the constructor's default this leaves out mNoUpdateAvailable: a check that finds
    // nothing new shows no message from here.
    component->ShowMessages = TacShowMessages(mAskUpgrade) | mConnLost | mHostUnreachable | mLostFile |
                              mNoInfoFile | mPasswordRequest;
    component->Wizard = TauWizardSettings{true, true, 0};
    // No check starts by itself until somebody switches it on.
    component->SetAutoCheck(false);
    component->MiscFilesUpgrade = mfuAlwaysDownload;
    return component;
}

void startAutoUpgrader()
{
    startUpgradeSwitches();
    SetAutoUpgraderFactory(CreateMainAutoUpgrader);
}

void finishAutoUpgrader()
{
    // An empty factory is set first, so none is offered once the switches are shut down; this is
    // the reverse of the order at the start.
    SetAutoUpgraderFactory({});
    finishUpgradeSwitches();
}

} // namespace mv
