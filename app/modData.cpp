#include "app/modData.h"

#include "app/BuiltInStructure.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuDebugLog.h"
#include "base/mvuHashUtils.h"
#include "base/mvuMessages.h"
#include "base/mvuUITools.h"
#include "controls/mvcPIData.h"
#include "data/mvcDBConnection.h"
#include "data/mvcDBUpdate.h"
#include "platform/rtl/Ansi.h"
#include "platform/db/SqliteCheck.h"
#include "platform/db/SqliteConnection.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace mv {

TmodData *modData = nullptr;

namespace {

const QString DataFolder = QStringLiteral("tvsurvey");

QString dataFolderPath()
{
    // The folder itself is created by OpenDatabase, not here.
    return GetFolderByKind(FolderKindCommonAppData, DataFolder, false);
}

// The data is patient data: the folder and its files are the user's alone (0700, 0600), also where an
// earlier run left them open to others. A folder in a file's place is left to fail on its own.
void makeDataPrivate(const QString &AFolder, const QStringList &AFiles)
{
    QFile::setPermissions(AFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString &file : AFiles)
        if (!QFileInfo(file).isDir())
            restrictFileToOwner(file);
}

// The state of the database file as last checked: its size, its time of change and SQLite's change
// counter (header bytes 24-27, raised by every write). Empty when the file cannot be read.
QString fileFingerprint(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray header = file.read(100);
    if (header.size() < 100)
        return QString();
    const QFileInfo info(AFileName);
    return QStringLiteral("%1-%2-%3")
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(QString::fromLatin1(header.mid(24, 4).toHex()));
}

// Which file a path names now (device and inode): a file put in the place of the opened one differs.
QString fileIdentity(const QString &AFileName)
{
    struct stat info {};
    if (::stat(QFile::encodeName(AFileName).constData(), &info) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino));
}

// How long a check that found the database locked waits before it tries again.
constexpr int CheckRetryMs = 5000;

const QString CheckedKey = QStringLiteral("Checked");

// Records the state of the file that passed the check (empty: none). A state that cannot be written only
// means that the next start checks again.
void storeCheckedState(const QString &AIniFileName, const QString &AFingerprint)
{
    try {
        IniFile ini(AIniFileName);
        if (AFingerprint.isEmpty())
            ini.deleteKey(QStringLiteral("Database"), CheckedKey);
        else
            ini.writeString(QStringLiteral("Database"), CheckedKey, AFingerprint);
        ini.updateFile();
    } catch (...) {
    }
}

} // namespace

TmodData::TmodData(QObject *AOwner) : QObject(AOwner)
{
    setObjectName(QStringLiteral("modData"));
    modData = this;

    // The therapists' specialties: key and display text, the key hidden.
    FslTPTFachgebiete = new TPIStringList(this);
    FslTPTFachgebiete->setObjectName(QStringLiteral("slTPTFachgebiete"));
    TPIColumn *key = FslTPTFachgebiete->AddColumn();
    key->SetFieldName(QStringLiteral("Key"));
    key->SetVisible(false);
    TPIColumn *text = FslTPTFachgebiete->AddColumn();
    text->SetFieldName(QStringLiteral("Text"));
    FslTPTFachgebiete->SetKeyColumn(0);
    FslTPTFachgebiete->SetSorted(false);
    static const char *const specialties[][2] = {
        {"13", "Facharzt für Physikalische Medizin (13)"},
        {"63", "PhysiotherapeutIn (63)"},
        {"64", "MasseurIn (64)"},
        {"66", "LogopädIn (66)"},
        {"72", "PsychotherapeutIn (72)"},
        {"75", "ErgotherapeutIn (75)"},
        {"85", "Selbständiges Ambulatorium (85)"},
        {"86", "Selbständiges Ambulatorium für ZMK (86)"},
        {"91", "Selbständiges Ambulatorium für physikalische Medizin (91)"},
        {"92", "Hauskrankenpflegeorganisation (92)"},
        {"99", "Andere Vertragspartner (99)"},
    };
    const QChar separator = FslTPTFachgebiete->SepChar();
    for (const auto &specialty : specialties)
        FslTPTFachgebiete->DataList().add(QString::fromLatin1(specialty[0]) + separator +
                                          QString::fromUtf8(specialty[1]));
}

TmodData::~TmodData()
{
    // A check under way is cancelled: it gives no verdict, the next start checks again.
    delete FBackgroundCheck;
    FBackgroundCheck = nullptr;
    RecordSoundState();
    FConnectionIntf.reset();
    TmvDBConnection *connection = FConnection;
    FConnection = nullptr;
    delete connection;
    delete FslTPTFachgebiete;
    FslTPTFachgebiete = nullptr;
    if (modData == this)
        modData = nullptr;
}

QString TmodData::DatabaseFileName()
{
    return dataFolderPath() + QStringLiteral("tvsurvey.s3db");
}

QString TmodData::IniFileName()
{
    return dataFolderPath() + QStringLiteral("tvsurvey.ini");
}

QString TmodData::ReadStructureResource(const QString &AName)
{
    QString path;
    if (SameText(AName, QStringLiteral("DBSTRUC")))
        path = builtInStructurePath();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Resource %1 not found").arg(AName));
    StringList lines;
    lines.setText(QString::fromLatin1(file.readAll()));
    return lines.text();
}

QString TmodData::StructureHash(const QString &AText)
{
    // UTF-16LE whatever the machine's byte order, so the stored hash means the same everywhere.
    const QByteArray bytes = toUtf16LE(AText);
    const auto hash = uint32_t(mvHashMemory(bytes.constData(), std::size_t(bytes.size()), 0));
    return QStringLiteral("%1").arg(hash, 8, 16, QLatin1Char('0')).toUpper();
}

bool TmodData::OpenDatabase()
{
    const QString iniFileName = IniFileName();
    const QString databaseFileName = DatabaseFileName();
    errno = 0;
    const bool folderMade = ForceDirectories(ExtractFileDir(iniFileName));
    const int folderErrno = errno;
    const bool databaseIsNew = !FileExists(databaseFileName);
    makeDataPrivate(ExtractFileDir(iniFileName), {databaseFileName, iniFileName});

    const QString structure = ReadStructureResource(QStringLiteral("DBSTRUC"));
    const QString hash = StructureHash(structure);

    IniFile ini(iniFileName);
    // Compared exactly: a hash stored in other letter case counts as changed.
    const bool structureChanged =
        ini.readString(QStringLiteral("Database"), QStringLiteral("Structure"), QString()) != hash;
    // The quick check reads every page, every stored letter included: it runs when the file is not in the
    // state the last check passed (the end of a run records what the run changed of a sound file).
    const QString fingerprint = fileFingerprint(databaseFileName);
    const bool checkedAsItIs = !fingerprint.isEmpty() && ini.readString(QStringLiteral("Database"),
                                                                        CheckedKey, QString()) == fingerprint;

    FLastError.clear();
    try {
        // Said with the system's reason: that is what tells the user whether rights or the disk are amiss.
        if (!folderMade)
            throw EInOutError(Format(QStringLiteral("Der Ordner \"%s\" kann nicht angelegt werden: %s"),
                                     {QDir::toNativeSeparators(ExtractFileDir(iniFileName)),
                                      QString::fromUtf8(folderErrno ? strerrordesc_np(folderErrno)
                                                                    : "Unknown error")}));
        if (!FConnection) {
            FConnection = new TmvDBConnection(this);
            // Handed out at once: after a failed connect, readers get the component, whose statements
            // then report the problem instead of meeting no connection at all.
            FConnectionIntf = FConnection->asInterface();
        }
        FConnection->SetAliasName(QStringLiteral("_dbData"));
        FConnection->InitDirectSQLiteDatabase(databaseFileName, QString());
        FConnection->SetConnected(true);
        // What is cheap comes first: connecting has read the schema; the header tells a cut-off file.
        if (!databaseIsNew) {
            const QString header = db::sqliteHeaderProblem(databaseFileName);
            if (!header.isEmpty())
                throw Exception(header);
        }
        FOpenedFile = fileIdentity(databaseFileName);
        FCheck = TDatabaseCheck::Passed;
        if (!databaseIsNew && !checkedAsItIs) {
            if (structureChanged) {
                // The structure update writes: it waits for the whole check (after a program update only).
                QString report;
                const db::SqliteCheckVerdict verdict = db::sqliteQuickCheck(databaseFileName, report);
                if (verdict != db::SqliteCheckVerdict::Sound) {
                    if (verdict == db::SqliteCheckVerdict::Damaged)
                        storeCheckedState(iniFileName, QString());
                    throw Exception(QStringLiteral("PRAGMA quick_check: ") + report);
                }
                storeCheckedState(iniFileName, fingerprint);
            } else {
                FCheck = TDatabaseCheck::Running;
                if (db::SqliteConnection *sqlite = Sqlite())
                    sqlite->holdWrites(WritesHeldText());
                QTimer::singleShot(0, this, &TmodData::StartBackgroundCheck);
            }
        }

        if (structureChanged || databaseIsNew) {
            TmvDBUpdate update;
            update.SetConnection(FConnectionIntf);
            update.Structure().setText(structure);
            if (!update.Structure().text().trimmed().isEmpty())
                update.PerformCheck();
            ini.writeString(QStringLiteral("Database"), QStringLiteral("Structure"), hash);
            ini.updateFile();
        }
        if (FCheck == TDatabaseCheck::Passed)
            MarkSound();
        return true;
    } catch (const Exception &e) {
        FLastError = e.message();
    } catch (const std::exception &e) {
        FLastError = QString::fromUtf8(e.what());
    }
    // Nothing may write into the file afterwards.
    try {
        if (FConnection)
            FConnection->SetConnected(false);
    } catch (...) {
    }
    return false;
}

db::SqliteConnection *TmodData::Sqlite() const
{
    if (!FConnection || !FConnection->Inner())
        return nullptr;
    return dynamic_cast<db::SqliteConnection *>(FConnection->Inner()->existingBackend());
}

void TmodData::StartBackgroundCheck()
{
    if (FCheck != TDatabaseCheck::Running)
        return;
    if (!FBackgroundCheck) {
        FBackgroundCheck = new db::SqliteBackgroundCheck(this);
        connect(FBackgroundCheck, &db::SqliteBackgroundCheck::finished, this,
                &TmodData::BackgroundCheckFinished);
    }
    FCheckFingerprint = fileFingerprint(DatabaseFileName());
    FBackgroundCheck->start(DatabaseFileName());
}

void TmodData::BackgroundCheckFinished(db::SqliteCheckVerdict AVerdict, const QString &AReport)
{
    if (FCheck != TDatabaseCheck::Running)
        return;
    if (AVerdict == db::SqliteCheckVerdict::Unknown) {
        // Another program held the file locked all along: no verdict yet, writes stay held.
        QTimer::singleShot(CheckRetryMs, this, &TmodData::StartBackgroundCheck);
        if (FWriteWait)
            FWriteWait->quit();
        return;
    }
    delete FBackgroundCheck;
    FBackgroundCheck = nullptr;
    if (AVerdict == db::SqliteCheckVerdict::Sound) {
        // A file changed meanwhile by another program is sound too, but not the one that was checked.
        if (fileFingerprint(DatabaseFileName()) == FCheckFingerprint)
            storeCheckedState(IniFileName(), FCheckFingerprint);
        if (db::SqliteConnection *sqlite = Sqlite())
            sqlite->holdWrites(QString());
        FCheck = TDatabaseCheck::Passed;
        MarkSound();
    } else {
        storeCheckedState(IniFileName(), QString());
        FCheck = TDatabaseCheck::Failed;
        FAvailable = false;
        FLastError = QStringLiteral("PRAGMA quick_check: ") + AReport;
        try {
            FConnection->SetConnected(false);
        } catch (...) {
        }
        ReportUnavailable();
    }
    if (FWriteWait)
        FWriteWait->quit();
    Q_EMIT DatabaseCheckFinished();
}

void TmodData::MarkSound()
{
    FSoundDataVersion = -1;
    try {
        FSoundDataVersion = FConnectionIntf
                                ->PSQueryValue(QStringLiteral("PRAGMA data_version"), Variant(-1), nullptr, false)
                                .toInt64();
    } catch (...) {
        // Not recorded at the end: the next start checks.
    }
}

void TmodData::RecordSoundState()
{
    if (!FAvailable || FCheck != TDatabaseCheck::Passed || FSoundDataVersion < 0 || !FConnection ||
        !FConnection->Connected())
        return;
    const QString databaseFileName = DatabaseFileName();
    try {
        // data_version changes with every change of another connection, the writes of this one aside.
        const qint64 version =
            FConnectionIntf->PSQueryValue(QStringLiteral("PRAGMA data_version"), Variant(-1), nullptr, false)
                .toInt64();
        FConnection->SetConnected(false);
        if (version != FSoundDataVersion || fileIdentity(databaseFileName) != FOpenedFile)
            return;
    } catch (...) {
        return;
    }
    storeCheckedState(IniFileName(), fileFingerprint(databaseFileName));
}

bool TmodData::ConfirmWritable()
{
    bool waited = false;
    if (FCheck == TDatabaseCheck::Running && !FWriteWait) {
        // The save waits for the check (seconds on a large file) rather than being refused: the window
        // repaints meanwhile, while clicks and keys wait until it is over.
        QEventLoop wait;
        FWriteWait = &wait;
        NotifyBusyStart();
        wait.exec(QEventLoop::ExcludeUserInputEvents);
        NotifyBusyEnd();
        FWriteWait = nullptr;
        waited = true;
    }
    if (FCheck == TDatabaseCheck::Running) {
        // Another program kept the file locked past the check's patience: a write would meet the same.
        ShowErrorMessage(WritesHeldText());
        return false;
    }
    if (FCheck == TDatabaseCheck::Failed) {
        // A check that failed while the page waited has said so already.
        if (!waited)
            ReportUnavailable();
        return false;
    }
    return true;
}

QString TmodData::WritesHeldText()
{
    return QStringLiteral("Die Datenbank wird nach dem Start noch auf Schäden geprüft. Bis die Prüfung "
                          "abgeschlossen ist, wird nichts gespeichert; Ihre Eingaben bleiben erhalten. Bitte "
                          "versuchen Sie es in einigen Sekunden noch einmal.");
}

QString TmodData::UnavailableReason() const
{
    const QString reason = GermanErrorReason(FLastError);
    if (!reason.isEmpty())
        return reason;
    return QStringLiteral("Die Datei ist beschädigt, nicht lesbar oder gesperrt. Bitte stellen Sie die Datei aus "
                          "einer Sicherung wieder her, oder wenden Sie sich an Ihren Administrator.");
}

void TmodData::ReportUnavailable()
{
    // What SQLite or the system said is the detail; the text says what it means and what helps.
    const QString text =
        Format(QStringLiteral("Die Datenbank des Rückmeldesystems \"%s\" konnte nicht geöffnet werden. %s Die "
                              "Datei wurde nicht verändert.\r\n\r\nSolange die Datenbank nicht geöffnet werden "
                              "kann, können keine Rückmeldungen erstellt oder angezeigt werden."),
               {QDir::toNativeSeparators(DatabaseFileName()), UnavailableReason()});
    DebugLog(1, QStringLiteral("%s (%s)"), {text, FLastError});
    ShowErrorMessageDetail(text, FLastError);
}

std::shared_ptr<ImvDBConnection> TmodData::Connection()
{
    if (!FOpened) {
        FOpened = true;
        FAvailable = OpenDatabase();
        if (!FAvailable)
            ReportUnavailable();
    }
    return FConnectionIntf;
}

bool TmodData::IsAvailable()
{
    Connection();
    return FAvailable;
}

QString TmodData::UnavailableText()
{
    return QStringLiteral("Die Datenbank ist nicht verfügbar.");
}

} // namespace mv
