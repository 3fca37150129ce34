#include "app/modData.h"

#include "app/BuiltInStructure.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuHashUtils.h"
#include "base/mvuMessages.h"
#include "controls/mvcPIData.h"
#include "data/mvcDBConnection.h"
#include "data/mvcDBUpdate.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    CheckChangedDatabase();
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
    ForceDirectories(ExtractFileDir(iniFileName));
    const bool databaseIsNew = !FileExists(databaseFileName);
    makeDataPrivate(ExtractFileDir(iniFileName), {databaseFileName, iniFileName});

    const QString structure = ReadStructureResource(QStringLiteral("DBSTRUC"));
    const QString hash = StructureHash(structure);

    IniFile ini(iniFileName);
    // Compared exactly: a hash stored in other letter case counts as changed.
    const bool structureChanged =
        ini.readString(QStringLiteral("Database"), QStringLiteral("Structure"), QString()) != hash;
    // The quick check reads every page, every stored letter included: it runs when the file is not in the
    // state the last check passed (the end of a run checks what the run changed).
    const QString fingerprint = fileFingerprint(databaseFileName);
    const bool checkedAsItIs = !fingerprint.isEmpty() && ini.readString(QStringLiteral("Database"),
                                                                        CheckedKey, QString()) == fingerprint;

    FLastError.clear();
    try {
        if (!FConnection) {
            FConnection = new TmvDBConnection(this);
            // Handed out at once: after a failed connect, readers get the component, whose statements
            // then report the problem instead of meeting no connection at all.
            FConnectionIntf = FConnection->asInterface();
        }
        FConnection->SetAliasName(QStringLiteral("_dbData"));
        FConnection->InitDirectSQLiteDatabase(databaseFileName, QString());
        FConnection->SetConnected(true);
        // A damaged file is left as it is: the structure update would write into it.
        if (!databaseIsNew && !checkedAsItIs) {
            const QString check = QuickCheck();
            if (check != QLatin1String("ok")) {
                storeCheckedState(iniFileName, QString());
                throw Exception(QStringLiteral("PRAGMA quick_check: ") + check);
            }
            storeCheckedState(iniFileName, fingerprint);
        }
        FCheckedFingerprint = databaseIsNew ? QString() : fingerprint;

        if (structureChanged || databaseIsNew) {
            TmvDBUpdate update;
            update.SetConnection(FConnectionIntf);
            update.Structure().setText(structure);
            if (!update.Structure().text().trimmed().isEmpty())
                update.PerformCheck();
            ini.writeString(QStringLiteral("Database"), QStringLiteral("Structure"), hash);
            ini.updateFile();
        }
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

QString TmodData::QuickCheck()
{
    return FConnectionIntf
        ->PSQueryValue(QStringLiteral("PRAGMA quick_check"), Variant(QString()), nullptr, false)
        .toString();
}

void TmodData::CheckChangedDatabase()
{
    if (!FAvailable || !FConnection || !FConnection->Connected())
        return;
    const QString databaseFileName = DatabaseFileName();
    if (fileFingerprint(databaseFileName) == FCheckedFingerprint)
        return;
    bool passed = false;
    try {
        passed = QuickCheck() == QLatin1String("ok");
        FConnection->SetConnected(false);
    } catch (...) {
        // The next start checks the file itself.
        passed = false;
    }
    storeCheckedState(IniFileName(), passed ? fileFingerprint(databaseFileName) : QString());
}

std::shared_ptr<ImvDBConnection> TmodData::Connection()
{
    if (!FOpened) {
        FOpened = true;
        FAvailable = OpenDatabase();
        if (!FAvailable) {
            ShowErrorMessageDetail(
                Format(
                    QStringLiteral("Die Datenbank des Rückmeldesystems \"%s\" konnte nicht geöffnet werden: "
                                   "die Datei ist beschädigt, nicht lesbar oder gesperrt. Sie wurde nicht "
                                   "verändert.\r\n\r\nBitte beenden Sie das Programm und stellen Sie die "
                                   "Datei aus einer Sicherung wieder her, oder wenden Sie sich an Ihren "
                                   "Administrator. Bis dahin können keine Rückmeldungen erstellt oder "
                                   "angezeigt werden."),
                    {QDir::toNativeSeparators(DatabaseFileName())}),
                FLastError);
        }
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
