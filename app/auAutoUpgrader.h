#pragma once
// TauAutoUpgrader: the program's self-update. It reads the update information file, compares its version
// with the program's, asks (through the update wizard), downloads the listed files next to their targets
// as "*.uTMP", writes the queue file "UpgraderQueue.txt" for the updater and restarts through that
// updater (app/updater: it replaces the files once the program has ended and starts it again). Before it
// asks, it makes sure that the update can be installed: the updater lies beside the program, the program
// and temporary folders can be written and the temporary folder can run programs; otherwise it says so and
// downloads nothing.
//
// Transfers run on Qt Network inside the event loop; CheckUpdate(true) runs a local event loop until the
// answer is known. Files reach the program only from a trusted source: the information file must come
// over https, from a file, or over http from this machine (loopback), and every downloaded file must
// come the same way or carry a SHA-256 checksum in the information file ("#sha256" with the suffix of
// its "#url" tag: "#sha2560", "#sha2563", ...), which is checked whenever it is given. Files are asked
// for uncompressed, and a file counts as complete only when its end is confirmed: by the announced
// length, the last chunk of a chunked body, or the checksum. A file that fails these checks, a write
// that fails, a file shorter or longer than the server announced and one whose end is not confirmed stop
// the run with an error; nothing of it is kept. Before a file's body is stored, the disks of the download
// and of its target must have room for it and for the updater's copy beside the target. Targets, and the
// programs the updater is to run, must lie below the program folder, the common data folder or the
// temporary folder; one elsewhere refuses the update before anything is fetched.
//
// Each run starts without the "*.uTMP" files an earlier run may have left, and the queue lists every
// file the run completed: a file without target as "<download>=<file>" beside the program, cabinets
// unpacked into a private folder of the temporary folder as "<unpacked file>=<target>", so the updater
// installs (and can undo) exactly those. A failed or cancelled run leaves nothing behind.
//
// The restart closes the main window the component belongs to through its close question; when the
// user keeps what the window holds, the update waits until the window's pages are done and restarts
// then.
//
// The address of the information file is the setting "UpdateInfoFileURL" under the registry key
// UpdateSettingsKey (current user first, then the machine); empty means no update source is configured.
// User-interface thread only.
#include "app/MainForm.h"
#include "platform/rtl/StringList.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFlags>
#include <QHash>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAuthenticator;
class QNetworkAccessManager;
class QTimer;

namespace mv {

class TauAutoUpgraderWizardForm;

enum TacVersionControl { byNumber, byDate };
enum TacUpdateMethod { umSelfUpgrade, umUseExternalSetup, umRedirectToURL };
enum TacMiscFilesUpgrade { mfuAlwaysDownload, mfuOnlyIfSizeDifferent };

enum TacShowMessage {
    mAskUpgrade = 0x01,
    mConnLost = 0x02,
    mHostUnreachable = 0x04,
    mLostFile = 0x08,
    mNoInfoFile = 0x10,
    mNoUpdateAvailable = 0x20,
    mPasswordRequest = 0x40,
};
Q_DECLARE_FLAGS(TacShowMessages, TacShowMessage)

enum TacCacheOption {
    coPragmaNoCache = 0x01,
    coReloadIfNoExpireInformation = 0x02,
    coReloadUpdatedObjects = 0x04,
    coCreateTempFilesIfCantCache = 0x08,
};
Q_DECLARE_FLAGS(TacCacheOptions, TacCacheOption)

// The wizard settings: whether the wizard window is used, whether it stays on top, and its language
// (0 automatic from the system's language, otherwise the block of the message table, 1 English,
// 3 German).
struct TauWizardSettings {
    bool Enabled = true;
    bool StayOnTop = true;
    int Language = 0;
};

// The registry key of the update settings and the name of the address setting.
extern const QString &UpdateSettingsKey; // ProgramSettingsKey of mvhAppConsts
extern const QString InfoFileURLSetting; // "UpdateInfoFileURL"
// The configured address of the information file (current user, then machine); empty when none.
QString ConfiguredInfoFileURL();

// ---- Information file ---------------------------------------------------------------------------------

// The value of a tag: the text after the first occurrence of Tag + "=" (found ignoring case) up to the
// first character below 32; the file's last two characters never belong to a value. Empty when missing.
QString InfoFileValue(const QString &AText, const QString &ATag);
// The value of "#message": between "{" and the first "}" after "#message=" (line breaks kept).
QString InfoFileMessage(const QString &AText);
// The tag itself, then Tag + "0", then numbered tags from the count found so far plus one until the
// first missing number. Each entry is its tag's suffix ("", "0", "3", ...) and its value.
struct TauInfoFileEntry {
    QString Suffix;
    QString Value;
};
QList<TauInfoFileEntry> InfoFileList(const QString &AText, const QString &ATag);
// Compares two version texts part by part at "." (numbers by value, other parts ignoring case): <0, 0,
// >0.
int CompareVersionText(const QString &A, const QString &B);
// A date text month/day/year ("03/21/2018"); an invalid QDate when unreadable.
QDate ParseUpgradeDate(const QString &AText);
// Expands "%PROGRAMMDIR%", "%COMMONAPPDATA%" and "%TEMPDIR%" (see the component) and turns the path into
// one with "/" and no doubled separators.
QString ExpandUpgradePath(const QString &APath, const QString &AProgramFolder);
// Whether an expanded target may be written by an update: the updater's own rule (an absolute path without
// "..", below the program folder, the common application-data folder or the temporary folder, links on the
// way followed), so that the program refuses what the updater would.
bool IsAllowedUpgradeTarget(const QString &ATarget, const QString &AProgramFolder);
// Why writing failed, as the German half-sentence the messages end with ("Auf dem Datenträger ist nicht
// genug Platz" for a full disk or quota, else the system's text).
QString UpgradeWriteErrorText(int AErrno);

// The file a download is written to. Created anew for the owner alone (what lay under that name goes,
// links are not followed); every write and the final flush are checked, and the first failure is kept.
class TauDownloadFile {
public:
    TauDownloadFile() = default;
    TauDownloadFile(const TauDownloadFile &) = delete;
    TauDownloadFile &operator=(const TauDownloadFile &) = delete;
    ~TauDownloadFile(); // discards a file that was not finished

    bool open(const QString &AFileName);
    // False once a write failed; later writes are dropped.
    bool write(const QByteArray &AData);
    // Flushes to the disk, sets the modification time when valid and closes; false when any write failed.
    bool finish(const QDateTime &AModified = QDateTime());
    // Closes and removes the file.
    void discard();

    const QString &fileName() const { return FFileName; }
    qint64 written() const { return FWritten; }
    // The system's error number of the first failure; 0 when none.
    int error() const { return FError; }

private:
    void fail(int AErrno);

    QString FFileName;
    int FHandle = -1;
    qint64 FWritten = 0;
    int FError = 0;
};

class TauAutoUpgrader : public QObject, public ImvAutoUpgrader {
    Q_OBJECT

public:
    explicit TauAutoUpgrader(QObject *AOwner = nullptr);
    ~TauAutoUpgrader() override;

    // ---- Settings
    QString InfoFileURL;
    QStringList InfoFile; // stored with the component, read by nothing while the program runs
    QString UpgradeMsg;
    QString RestartParams = QStringLiteral("/afterupgrade");
    TacVersionControl VersionControl = byNumber;
    QString VersionNumber;
    QString VersionDate;             // "mm/dd/yyyy", compared in date mode
    bool VersionDateAutoSet = false; // kept with the settings; the date compared is VersionDate
    TacShowMessages ShowMessages;
    TauWizardSettings Wizard;
    TacMiscFilesUpgrade MiscFilesUpgrade = mfuAlwaysDownload;
    TacCacheOptions CacheOptions = TacCacheOptions(coReloadIfNoExpireInformation) | coReloadUpdatedObjects |
                                   coCreateTempFilesIfCantCache;
    int AutoCheckDelay = 10000;
    QString DisplayName; // the application's name in the queue file; the application title when empty
    QString LoginUser;   // credentials for a protected download
    QString LoginPassword;

    bool AutoCheck() const { return FAutoCheck; }
    // On: a timer of AutoCheckDelay starts a check.
    void SetAutoCheck(bool AValue);
    // The folder where files without target go and whose "*.uTMP" files are cleaned up; the program
    // folder unless set (deployments and tests).
    QString ProgramFolder() const;
    void SetProgramFolder(const QString &AFolder);

    // ---- ImvAutoUpgrader
    void SetVersionNumber(const QString &AValue) override { VersionNumber = AValue; }
    // Unless a download runs: fetches the information file. With JustCheckIsUpdateAvailable the answer
    // waits for the file and no update is run; otherwise the check goes on in the event loop and the
    // answer is the state known when the call returns (false until the file has arrived).
    bool CheckUpdate(bool JustCheckIsUpdateAvailable) override;

    // Marks the run aborted, stops the download, closes the wizard window, deletes the temporary files
    // (also what this run downloaded or unpacked into the temporary folder) and fires OnAborted.
    void Abort(bool Imediately = true);
    // Writes the queue file and hands over to the external updater (see the source); then ends the
    // program, or lets OnDoOwnCloseAppMethod do it. False when the updater cannot be started (an error
    // was shown and the program keeps running).
    bool RestartApplication(const QString &Params = QString());
    // Deletes every file of the program folder whose name ends in ".uTMP".
    void DeleteTemporaryFiles();
    // Why a downloaded update could not be installed here (German, for the user): the updater is missing
    // beside the program, the program folder cannot be written, or no program can run from the temporary
    // folder (the updater runs there). Empty when it can.
    QString InstallationProblem() const;
    // Why the files of the download queue must not be fetched: the German message naming the first target,
    // or program of the executable queue (read as the updater reads it), that IsAllowedUpgradeTarget
    // refuses. Empty when all may be written.
    QString TargetProblem() const;
    // The private folder of this run in the temporary folder where cabinets are unpacked; made on the
    // first call of a run.
    QString UnpackFolder();
    // Fires OnAfterRestart when the program was started with the restart switch (RestartParams).
    void Loaded();

    // The external updater's file name and the queue file's name, both in the temporary folder.
    static QString UpdaterFileName(); // "mvUpgraderV4.exe"
    static QString QueueFileName();   // "UpgraderQueue.txt"
    // The queue file's lines (without line ends) and the updater's arguments for the parameters.
    QStringList QueueFileLines() const;
    QStringList RestartArguments(const QString &Params) const;
    // Starts the updater (tests replace it); false when it did not start. By default the updater starts
    // detached in the program's working folder and learns the program's process id from the environment.
    using TUpdaterLauncher = std::function<bool(const QString &Program, const QStringList &Arguments)>;
    static TUpdaterLauncher SetUpdaterLauncher(TUpdaterLauncher ALauncher);

    // ---- Events
    std::function<void(QObject *Sender, const QString &UpgradeMsg, bool &CanUpgrade, const QStringList &Files,
                       TacUpdateMethod Method)>
        OnBeginUpgrade;
    std::function<void(QObject *Sender)> OnLaterUpgrade;
    std::function<void(QObject *Sender)> OnNoInfoFile;
    std::function<void(QObject *Sender, const QString &FileURL, const QString &FileName)> OnFileStart;
    std::function<void(QObject *Sender, const QString &FileURL, qint64 BytesRead, qint64 BytesTotal)>
        OnProgress;
    std::function<void(QObject *Sender, const QString &FileName)> OnFileDone;
    std::function<void(QObject *Sender, const QString &FileURL, int ErrorCode, bool &Skip)> OnLostFile;
    std::function<void(QObject *Sender)> OnConnLost;
    std::function<void(QObject *Sender, const QString &HostName)> OnHostUnreachable;
    std::function<void(QObject *Sender, const QString &FileURL, QString &Login, QString &Password)>
        OnPasswordRequest;
    std::function<void(QObject *Sender, bool &Restart)> OnEndUpgrade;
    std::function<void(QObject *Sender)> OnAborted;
    std::function<void(QObject *Sender)> OnAfterRestart;
    std::function<void(QObject *Sender)> OnDoOwnCloseAppMethod;

    // ---- Working state
    StringList FDownloadQueue;   // URL, optionally "=" and a target path
    StringList FExtractQueue;    // file name -> target folder; extracted file -> target path
    StringList FExecutableQueue; // programs for the updater
    int FCurrentFileIndex = 0;
    QString FCurrentFileName;
    TacUpdateMethod FUpdateMethod = umSelfUpgrade;
    bool FCanUpgrade = false;
    bool FUpdatesReady = false;
    bool FAborted = false;
    QString FNewVersionNumber;
    bool FRestarting = false;

    // True while a check or a download run is under way.
    bool Busy() const { return FChecking || FDownloading; }
    bool Downloading() const { return FDownloading; }
    // Pauses and resumes the handling of finished transfers (the wizard asks while a download runs).
    void PauseDownload();
    void ResumeDownload();
    // The wait handle: signalled when a check or a download run ends.
    void SignalWaitHandle();

Q_SIGNALS:
    // The wait handle was signalled.
    void waitHandleSignalled();

private:
    void infoFileFinished();
    void processInfoFile(const QByteArray &AData);
    void startDownloadRun();
    void startFile(int AIndex);
    void fileReadyRead();
    void fileMetaData();
    void fileFinished();
    void fileProgress(qint64 ABytes, qint64 ATotal);
    void nextFile();
    void endDownloadRun();
    void afterFinishPage();
    void stopRun();
    void authenticate(QNetworkReply *AReply, QAuthenticator *AAuthenticator);
    void handleFailure(int AFailure, const QUrl &AUrl, bool AInfoFile);
    void failSecurity(const QString &AText);
    void closeCurrentFile(bool ARemove);
    void failDownload(const QString &AText);
    void deleteTemporaryDownloads();
    bool launchUpdater(const QString &AParams);
    QString updaterNotStartedText() const;
    // Drops the update and tells the user why it cannot be installed; false, for the caller to return.
    bool refuseUpdate(const QString &AText);
    void dropUpdate();
    void endApplication(const QString &AParams);
    void retryRestart();
    QString message(int N) const;
    QNetworkRequest requestFor(const QUrl &AUrl, bool AInfoFile) const;
    bool trustedTransport(const QUrl &AUrl) const;
    QString finalNameOf(int AIndex) const;
    QString downloadWriteFailure() const;
    // Ends the run when the disk of the current download or of its target has no room for it (its
    // announced length) and for the copies the updater makes beside the targets.
    void checkSpace(qint64 ALength);

    QNetworkAccessManager *FNetwork = nullptr;
    QPointer<QNetworkReply> FReply;
    QTimer *FAutoCheckTimer = nullptr;
    QString FProgramFolder;
    bool FAutoCheck = false;
    bool FAutomatic = false;
    bool FChecking = false;
    bool FDownloading = false;
    bool FJustCheck = false;
    bool FPaused = false;
    bool FPendingFinish = false;
    bool FSkipCurrent = false;
    bool FWaitingFinish = false; // the wizard shows its finish page
    bool FCredentialsTried = false;
    std::unique_ptr<TauDownloadFile> FFile;
    QString FDownloadName;         // the "*.uTMP" file being written
    QString FUnpackFolder;         // this run's folder for unpacked cabinets
    bool FWaitingForClose = false; // the restart waits until the main window may close
    QString FRestartParams;
    QStringList FTempDownloads;           // what this run downloaded into the temporary folder
    QList<QByteArray> FChecksums;         // per download queue entry, raw SHA-256 or empty
    QHash<quint64, qint64> FInstallSpace; // per disk: what the updater copies there for this run's files
    bool FSpaceChecked = false;           // for the current file
    std::unique_ptr<QCryptographicHash> FHash;
    QElapsedTimer FFileTimer;
    QPointer<TauAutoUpgraderWizardForm> FWizard;
};

// Shows the message that the updater left when it could not install an update, or after it finished one
// that was cut off (and writes it to the debug log), then removes it: as information when its last line
// says that the new version is in place, otherwise as an error. Only a message file of the user's own is
// read. True when one was shown.
bool ShowUpdaterReport();

// The factory the main window creates its update component with: the component with the main window's
// settings, or none when no update source is configured. With an owner it also shows, once the event loop
// runs, what the updater left (ShowUpdaterReport).
std::unique_ptr<ImvAutoUpgrader> CreateMainAutoUpgrader(QObject *AOwner);

// Module start: the update switches, then the main window's factory. Module end: the reverse.
void startAutoUpgrader();
void finishAutoUpgrader();

} // namespace mv

Q_DECLARE_OPERATORS_FOR_FLAGS(mv::TacShowMessages)
Q_DECLARE_OPERATORS_FOR_FLAGS(mv::TacCacheOptions)
