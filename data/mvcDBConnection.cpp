// Setting the connection component up, connecting and disconnecting, the registry, the like function
// and the inner connection with its back-ends.
//
// Running SQL through the connection component: the statement executor, transactions, the pool of clones,
// table names, the field-type cache and the SQL Server routines.
//
// What the connection component learns right after connecting: how each table marks removed rows, which
// installation ("system") the database belongs to, and whether replication is on.
#include "data/mvcDBConnection.h"

#include "base/mvhSysConsts.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuDebugLog.h"
#include "base/mvuMessages.h"
#include "base/mvuStrUtils.h"
#include "base/mvuSysUtils.h"
#include "base/mvuUITools.h"
#include "data/mvuDBUtils.h"
#include "data/mvuRepSystem.h"
#include "data/mvuSQLSystem.h"
#include "platform/Registry.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/QtSqlConnection.h"
#include "platform/db/SqliteConnection.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

namespace mv {

namespace {

const QString kDriverKind = QStringLiteral("DriverKind");
const QString kDriverName = QStringLiteral("DriverName");
const QString kVendorLib = QStringLiteral("VendorLib");
const QString kGetDriverFunc = QStringLiteral("GetDriverFunc");
const QString kLibraryName = QStringLiteral("LibraryName");
const QString kParams = QStringLiteral("Params");
const QString kVariables = QStringLiteral("Variables");
const QString kPassword = QStringLiteral("Password");
const QString kSuppressCalendarSync = QStringLiteral("SuppressCalendarSync");
// The sub-folder of the common data folder that holds both files (lower case: Linux names are exact).
const QString kCommonFolder = QStringLiteral("morvane");

std::unique_ptr<TmvDBDriverCollection> gDrivers;
std::unique_ptr<TmvDBAliasCollection> gAliases;
std::function<QStringList()> gODBCProbe;

QString driverKindName(TmvDBDriverKind AKind)
{
    return AKind == dkAnyDAC ? QStringLiteral("dkAnyDAC") : QStringLiteral("dkDbExpress");
}

// The runtime reads enumerators by name ignoring case.
std::optional<TmvDBDriverKind> driverKindFromName(const QString &AText)
{
    if (AText.isEmpty() || SameText(AText, QStringLiteral("dkDbExpress")))
        return dkDbExpress;
    if (SameText(AText, QStringLiteral("dkAnyDAC")))
        return dkAnyDAC;
    return std::nullopt;
}

// The comma text of driver parameters with a "Password" in its stored form. The text is rebuilt only
// when a password had to be converted, so a file's own quoting survives otherwise.
QString storedParamsText(const QString &ACommaText)
{
    StringList params;
    params.setCommaText(ACommaText);
    const int index = params.indexOfName(kPassword);
    if (index < 0)
        return ACommaText;
    const QString value = params.valueFromIndex(index);
    const QString stored = AliasStoredPassword(value);
    if (stored == value)
        return ACommaText;
    params.setValueFromIndex(index, stored);
    return params.commaText();
}

// Takes the value of AName out of the pairs; the line is removed only when it had a value.
QString takeValue(StringList &APairs, const QString &AName)
{
    const int index = APairs.indexOfName(AName);
    if (index < 0)
        return QString();
    const QString value = APairs.valueFromIndex(index);
    if (!value.isEmpty())
        APairs.remove(index);
    return value;
}

// A line of a string list that hands out a collection's item without owning it.
std::shared_ptr<void> unownedObject(CollectionItem *AItem)
{
    return std::shared_ptr<void>(std::shared_ptr<void>(), AItem);
}

void eraseAllSections(IniFile &AIniFile)
{
    StringList sections;
    AIniFile.readSections(sections);
    for (int i = 0; i < sections.count(); ++i)
        AIniFile.eraseSection(sections[i]);
}

template <class TCollection, class TItem>
int findByName(const TCollection &ACollection, const QString &AName, const QString &(TItem::*AKey)() const)
{
    for (int i = 0; i < ACollection.count(); ++i) {
        if (SameText((ACollection.item(i)->*AKey)(), AName))
            return i;
    }
    return -1;
}

template <class TCollection> void loadCollection(TCollection &ACollection, IniFile &AIniFile)
{
    StringList sections;
    AIniFile.readSections(sections);
    for (int i = 0; i < sections.count(); ++i)
        ACollection.Add(sections[i])->ReadFromIniSection(AIniFile);
}

template <class TCollection> void saveCollection(const TCollection &ACollection, IniFile &AIniFile)
{
    restrictFileToOwner(AIniFile.fileName());
    eraseAllSections(AIniFile);
    for (int i = 0; i < ACollection.count(); ++i)
        ACollection.item(i)->WriteToIniSection(AIniFile);
}

} // namespace

// ---- Stored passwords ---------------------------------------------------------------------------------

QString AliasPasswordKey()
{
    // 103 distinct characters; changing them makes every stored alias password unreadable.
    return QStringLiteral("\\i.%!AE&*\"xH\u00FC\u00A7kB$)W9:YhnNpl8{^e|y_V<gXo0/D+L#3cJG4~(}\u00DFK\u00D66' "
                          "\u00E4Quz\u00C47UfbM=rdv\u00DCw,R->Cts\u00B01[\u00F6m5PF@T]a?2OI;jSqZ");
}

QString AliasStoredPassword(const QString &APassword)
{
    if (APassword.isEmpty() || APassword.startsWith(QLatin1String("PWD")))
        return APassword;
    const QString key = AliasPasswordKey();
    // Built here rather than with ToStoredPassword, which would leave a scrambled text that happens to
    // begin with "PWD" without its hex form.
    const QString stored = QStringLiteral("PWD") + TextToHex(EncodePassword(APassword, key));
    // The scrambler folds characters outside its table and blank passwords to others: storing such a
    // password would silently change it.
    if (DecodePassword(FromStoredPassword(stored), key) != APassword)
        throw Exception(QStringLiteral("Das Kennwort enthält Zeichen, die nicht verschlüsselt gespeichert "
                                       "werden können."));
    return stored;
}

// ---- Drivers ------------------------------------------------------------------------------------------

TmvDBDriverItem::TmvDBDriverItem(Collection *ACollection) : CollectionItem(ACollection) {}

void TmvDBDriverItem::ReadFromIniSection(IniFile &AIniFile)
{
    const QString section = FDriverName;
    FDriverKind = driverKindFromName(AIniFile.readString(section, kDriverKind, QString()));
    FUnknownSection.clear();
    if (!FDriverKind) {
        AIniFile.readSectionValues(section, FUnknownSection);
        return;
    }
    if (*FDriverKind == dkDbExpress) {
        FVendorLib = AIniFile.readString(section, kVendorLib, QString());
        FParams = AIniFile.readString(section, kParams, QString());
        FGetDriverFunc = AIniFile.readString(section, kGetDriverFunc, QString());
        FLibraryName = AIniFile.readString(section, kLibraryName, QString());
    } else {
        FLibraryName = AIniFile.readString(section, kDriverName, QString());
        FParams = AIniFile.readString(section, kParams, QString());
    }
}

void TmvDBDriverItem::WriteToIniSection(IniFile &AIniFile) const
{
    const QString section = FDriverName;
    if (!FDriverKind) {
        for (int i = 0; i < FUnknownSection.count(); ++i) {
            const QString name = FUnknownSection.names(i);
            QString value = FUnknownSection.valueFromIndex(i);
            if (SameText(name, kParams))
                value = storedParamsText(value);
            if (!name.isEmpty())
                AIniFile.writeString(section, name, value);
        }
        return;
    }
    AIniFile.writeString(section, kDriverKind, driverKindName(*FDriverKind));
    if (*FDriverKind == dkDbExpress) {
        AIniFile.writeString(section, kVendorLib, FVendorLib);
        AIniFile.writeString(section, kParams, storedParamsText(FParams));
        AIniFile.writeString(section, kGetDriverFunc, FGetDriverFunc);
        AIniFile.writeString(section, kLibraryName, FLibraryName);
    } else {
        AIniFile.writeString(section, kDriverName, FLibraryName);
        AIniFile.writeString(section, kParams, storedParamsText(FParams));
    }
}

int TmvDBDriverCollection::Compare(int Index1, int Index2) const
{
    return CompareText(item(Index1)->DriverName(), item(Index2)->DriverName());
}

TmvDBDriverItem *TmvDBDriverCollection::Add(const QString &AName)
{
    if (TmvDBDriverItem *existing = FindItem(AName))
        return existing;
    TmvDBDriverItem *result = add();
    result->SetDriverName(AName);
    return result;
}

int TmvDBDriverCollection::FindItemIndex(const QString &AName) const
{
    return findByName(*this, AName, &TmvDBDriverItem::DriverName);
}

TmvDBDriverItem *TmvDBDriverCollection::FindItem(const QString &AName) const
{
    const int index = FindItemIndex(AName);
    return index < 0 ? nullptr : item(index);
}

void TmvDBDriverCollection::RemoveItem(const QString &AName)
{
    const int index = FindItemIndex(AName);
    if (index >= 0)
        remove(index);
}

void TmvDBDriverCollection::LoadFromIniFile(const QString &AFileName)
{
    IniFile ini(AFileName, false);
    LoadFromIniFile(ini);
}

void TmvDBDriverCollection::LoadFromIniFile(IniFile &AIniFile)
{
    loadCollection(*this, AIniFile);
}

void TmvDBDriverCollection::ReloadFromIniFile()
{
    clear();
    if (!FIniFileName.isEmpty())
        LoadFromIniFile(FIniFileName);
}

void TmvDBDriverCollection::SaveToIniFile(const QString &AFileName)
{
    IniFile ini(AFileName, false);
    SaveToIniFile(ini);
    ini.updateFile();
}

void TmvDBDriverCollection::SaveToIniFile(IniFile &AIniFile)
{
    saveCollection(*this, AIniFile);
}

void TmvDBDriverCollection::SaveToIniFile()
{
    if (!FIniFileName.isEmpty())
        SaveToIniFile(FIniFileName);
}

void TmvDBDriverCollection::AssignToList(StringList &AList) const
{
    for (int i = 0; i < count(); ++i)
        AList.addObject(item(i)->DriverName(), unownedObject(item(i)));
}

void TmvDBDriverCollection::SetIniFileName(const QString &Value)
{
    if (Value == FIniFileName)
        return;
    FIniFileName = Value;
    ReloadFromIniFile();
}

// ---- Aliases ------------------------------------------------------------------------------------------

bool TmvAliasProperties::SuppressCalendarSync() const
{
    return StrToIntDef(FAlias->Variables().values(kSuppressCalendarSync), 0) == 1;
}

void TmvAliasProperties::SetSuppressCalendarSync(bool Value)
{
    FAlias->Variables().setValue(kSuppressCalendarSync, Value ? QStringLiteral("1") : QStringLiteral("0"));
}

TmvDBAliasItem::TmvDBAliasItem(Collection *ACollection)
    : CollectionItem(ACollection), FProperties(std::make_unique<TmvAliasProperties>(this))
{
}

TmvDBAliasItem::~TmvDBAliasItem() = default;

void TmvDBAliasItem::SetDriverName(const QString &Value)
{
    if (Value == FDriverName)
        return;
    FDriverName = Value;
    TmvDBDriverItem *driver = gDrivers ? gDrivers->FindItem(Value) : nullptr;
    if (driver) {
        FDriverID = driver->id();
        FVendorLib = driver->VendorLib();
        FGetDriverFunc = driver->GetDriverFunc();
        FLibraryName = driver->LibraryName();
        FParams.setCommaText(driver->Params());
    } else {
        FDriverID = -1;
        FVendorLib.clear();
        FGetDriverFunc.clear();
        FLibraryName = QStringLiteral("ODBC");
        FParams.clear();
    }
}

// Held by ID, not by pointer: a driver deleted from the collection (or a reload of it) must not leave
// the alias pointing at freed memory.
TmvDBDriverItem *TmvDBAliasItem::Driver() const
{
    return FDriverID >= 0 && gDrivers ? gDrivers->FindItemID(FDriverID) : nullptr;
}

void TmvDBAliasItem::SetParams(const StringList &Value)
{
    FParams.assign(Value);
}

void TmvDBAliasItem::ReadFromIniSection(IniFile &AIniFile)
{
    StringList pairs;
    AIniFile.readSectionValues(FAliasName, pairs);

    const int driverIndex = pairs.indexOfName(kDriverName);
    QString driverName;
    if (driverIndex >= 0) {
        driverName = pairs.valueFromIndex(driverIndex);
        pairs.remove(driverIndex);
    }
    SetDriverName(driverName);

    FVariables.setCommaText(takeValue(pairs, kVariables));
    if (const QString value = takeValue(pairs, kVendorLib); !value.isEmpty())
        FVendorLib = value;
    if (const QString value = takeValue(pairs, kGetDriverFunc); !value.isEmpty())
        FGetDriverFunc = value;
    if (const QString value = takeValue(pairs, kLibraryName); !value.isEmpty())
        FLibraryName = value;

    for (int i = 0; i < pairs.count(); ++i) {
        const QString name = pairs.names(i);
        if (!name.isEmpty())
            FParams.setValue(name, pairs.valueFromIndex(i));
    }
}

void TmvDBAliasItem::WriteToIniSection(IniFile &AIniFile) const
{
    const QString section = FAliasName;
    AIniFile.writeString(section, kDriverName, FDriverName);
    if (FVariables.count() > 0)
        AIniFile.writeString(section, kVariables, FVariables.commaText());
    if (const TmvDBDriverItem *driver = Driver()) {
        if (FVendorLib != driver->VendorLib())
            AIniFile.writeString(section, kVendorLib, FVendorLib);
        if (FGetDriverFunc != driver->GetDriverFunc())
            AIniFile.writeString(section, kGetDriverFunc, FGetDriverFunc);
        if (FLibraryName != driver->LibraryName())
            AIniFile.writeString(section, kLibraryName, FLibraryName);
    }
    for (int i = 0; i < FParams.count(); ++i) {
        const QString name = FParams.names(i);
        if (name.isEmpty())
            continue;
        QString value = FParams.valueFromIndex(i);
        if (SameText(name, kPassword))
            value = AliasStoredPassword(value);
        AIniFile.writeString(section, name, value);
    }
}

int TmvDBAliasCollection::Compare(int Index1, int Index2) const
{
    return CompareText(item(Index1)->AliasName(), item(Index2)->AliasName());
}

TmvDBAliasItem *TmvDBAliasCollection::Add(const QString &AName)
{
    if (TmvDBAliasItem *existing = FindItem(AName))
        return existing;
    TmvDBAliasItem *result = add();
    result->SetAliasName(AName);
    return result;
}

int TmvDBAliasCollection::FindItemIndex(const QString &AName) const
{
    return findByName(*this, AName, &TmvDBAliasItem::AliasName);
}

TmvDBAliasItem *TmvDBAliasCollection::FindItem(const QString &AName) const
{
    const int index = FindItemIndex(AName);
    return index < 0 ? nullptr : item(index);
}

void TmvDBAliasCollection::RemoveItem(const QString &AName)
{
    const int index = FindItemIndex(AName);
    if (index >= 0)
        remove(index);
}

void TmvDBAliasCollection::LoadFromIniFile(const QString &AFileName)
{
    IniFile ini(AFileName, false);
    LoadFromIniFile(ini);
}

void TmvDBAliasCollection::LoadFromIniFile(IniFile &AIniFile)
{
    loadCollection(*this, AIniFile);
}

void TmvDBAliasCollection::ReloadFromIniFile()
{
    clear();
    if (!FIniFileName.isEmpty())
        LoadFromIniFile(FIniFileName);
}

void TmvDBAliasCollection::SaveToIniFile(const QString &AFileName)
{
    IniFile ini(AFileName, false);
    SaveToIniFile(ini);
    ini.updateFile();
}

void TmvDBAliasCollection::SaveToIniFile(IniFile &AIniFile)
{
    saveCollection(*this, AIniFile);
}

void TmvDBAliasCollection::SaveToIniFile()
{
    if (!FIniFileName.isEmpty())
        SaveToIniFile(FIniFileName);
}

void TmvDBAliasCollection::AssignToList(StringList &AList) const
{
    StringList sorted;
    for (int i = 0; i < count(); ++i)
        sorted.addObject(item(i)->AliasName(), unownedObject(item(i)));
    sorted.sort();
    AList.assign(sorted);
}

Variant TmvDBAliasCollection::GetCustomProperty(const QString &AAliasName, const QString &APropName) const
{
    const TmvDBAliasItem *alias = FindItem(AAliasName);
    if (alias && SameText(APropName, kSuppressCalendarSync))
        return Variant(alias->Properties().SuppressCalendarSync());
    return Variant::null();
}

void TmvDBAliasCollection::SetIniFileName(const QString &Value)
{
    if (Value == FIniFileName)
        return;
    FIniFileName = Value;
    ReloadFromIniFile();
}

// ---- The global collections ---------------------------------------------------------------------------

TmvDBDriverCollection *dbDriverCollection()
{
    return gDrivers.get();
}

TmvDBAliasCollection *dbAliasCollection()
{
    return gAliases.get();
}

void AddBuiltInDrivers(TmvDBDriverCollection &ACollection,
                       const std::function<bool(const QString &)> &AIsODBCDriverInstalled)
{
    const QString odbcParams = QStringLiteral(
        "DriverID=ODBC,DataSource=,User_Name=,Password=,\"ODBCAdvanced=\",Database=,LoginTimeout=,"
        "RDBMS=");
    // The sample database lies where the driver file does.
    StringList sqliteParams;
    sqliteParams.add(QStringLiteral("DriverID=SQLite"));
    sqliteParams.add(QStringLiteral("Database=") +
                     GetCommonDataPath(kCommonFolder, QStringLiteral("test.3db"), false));
    sqliteParams.add(QStringLiteral("UserName="));
    sqliteParams.add(QStringLiteral("Password="));
    sqliteParams.add(QStringLiteral("DateTimeFormat=dtfDateTime"));

    struct BuiltIn {
        QString name;
        TmvDBDriverKind kind;
        QStringList needs; // installed ODBC driver names, one of which is needed; empty: always
        QString libraryName;
        QString params;
        QString vendorLib;
        QString getDriverFunc;
    };
    const QString sqlServer = QStringLiteral("SQL Server");
    const BuiltIn builtIns[] = {
        {sqlServer,
         dkDbExpress,
         {sqlServer},
         QStringLiteral("dbexpsda40.dll"),
         QStringLiteral(
             "BlobSize=-1,HostName=,DataBase=,User_Name=,Password=,LongStrings=True,EnableBCD=True,"
             "FetchAll=True"),
         QStringLiteral("sqloledb.dll"),
         QStringLiteral("getSQLDriverSQLServer")},
        {QStringLiteral("ASA ODBC"),
         dkAnyDAC,
         {QStringLiteral("ASA ODBC"), QStringLiteral("VFSSQL")},
         QStringLiteral("ODBC"),
         odbcParams,
         {},
         {}},
        {QStringLiteral("SQLSERVER ODBC"), dkAnyDAC, {sqlServer}, QStringLiteral("ODBC"), odbcParams, {}, {}},
        {QStringLiteral("FOXPRO ODBC"),
         dkAnyDAC,
         {QStringLiteral("FOXPRO ODBC"), QStringLiteral("Microsoft Visual FoxPro-Treiber"),
          QStringLiteral("Microsoft Visual FoxPro Driver")},
         QStringLiteral("ODBC"),
         odbcParams,
         {},
         {}},
        {QStringLiteral("ACCESS ODBC"),
         dkAnyDAC,
         {QStringLiteral("ACCESS ODBC"), QStringLiteral("Microsoft Access-Treiber (*.mdb)"),
          QStringLiteral("Microsoft Access Driver (*.mdb)")},
         QStringLiteral("ODBC"),
         odbcParams,
         {},
         {}},
        {QStringLiteral("IBM INFORMIX ODBC DRIVER"),
         dkAnyDAC,
         {QStringLiteral("IBM INFORMIX ODBC DRIVER")},
         QStringLiteral("ODBC"),
         odbcParams,
         {},
         {}},
        {QStringLiteral("Centura SQLBase ODBC"),
         dkAnyDAC,
         {QStringLiteral("Centura SQLBase ODBC"),
          QStringLiteral("Centura SQLBase 3.5 32-bit Driver -NT & Win95")},
         QStringLiteral("ODBC"),
         odbcParams,
         {},
         {}},
        {QStringLiteral("FD SQLITE"),
         dkAnyDAC,
         {},
         QStringLiteral("SQLite"),
         sqliteParams.commaText(),
         {},
         {}},
        {QStringLiteral("FD SQL Server"),
         dkAnyDAC,
         {},
         QStringLiteral("MSSQL"),
         QStringLiteral("DriverID=MSSQL,Server=,Database=,User_Name=,Password="),
         {},
         {}},
        {QStringLiteral("PERVASIVE ODBC"), dkAnyDAC, {}, QStringLiteral("ODBC"), odbcParams, {}, {}},
        {QStringLiteral("FD FIREBIRD"),
         dkAnyDAC,
         {},
         QStringLiteral("FireBird"),
         QStringLiteral("DriverID=FB,Server=,Database=,User_Name=,Password="),
         {},
         {}},
    };

    for (const BuiltIn &builtIn : builtIns) {
        if (ACollection.FindItem(builtIn.name))
            continue;
        if (!builtIn.needs.isEmpty()) {
            bool installed = false;
            for (const QString &odbcDriver : builtIn.needs)
                installed = installed || (AIsODBCDriverInstalled && AIsODBCDriverInstalled(odbcDriver));
            if (!installed)
                continue;
        }
        TmvDBDriverItem *driver = ACollection.Add(builtIn.name);
        driver->SetDriverKind(builtIn.kind);
        driver->SetLibraryName(builtIn.libraryName);
        driver->SetParams(builtIn.params);
        driver->SetVendorLib(builtIn.vendorLib);
        driver->SetGetDriverFunc(builtIn.getDriverFunc);
    }
}

// ---- Installed ODBC drivers ---------------------------------------------------------------------------

void setODBCDriverProbe(std::function<QStringList()> AProbe)
{
    gODBCProbe = std::move(AProbe);
}

bool IsODBCDriverInstalled(const QString &ADriverName)
{
    const QStringList installed = gODBCProbe ? gODBCProbe() : installedODBCDrivers();
    return installed.contains(ADriverName, Qt::CaseInsensitive);
}

// ---- Module start-up ----------------------------------------------------------------------------------

void startDBConnection()
{
    const QString driverFolder = GetCommonDataPath(kCommonFolder, QString(), false);
    gDrivers = std::make_unique<TmvDBDriverCollection>();
    gDrivers->SetIniFileName(driverFolder + QStringLiteral("mvdbdrv.ini"));

    // One probe for all built-ins: unixODBC reads its ini file on every call.
    const QStringList installed = gODBCProbe ? gODBCProbe() : installedODBCDrivers();
    AddBuiltInDrivers(*gDrivers, [&installed](const QString &name) {
        return installed.contains(name, Qt::CaseInsensitive);
    });

    gAliases = std::make_unique<TmvDBAliasCollection>();
    const QString aliasFile = QStringLiteral("mvdbcon.ini");
    QString aliasFileName;
    const QString commonFolder = GetFolderByKind(FolderKindCommonAppData, kCommonFolder, false);
    if (!commonFolder.isEmpty() && QFileInfo::exists(commonFolder + aliasFile))
        aliasFileName = commonFolder + aliasFile;
    else if (QFileInfo::exists(ModuleFolder() + aliasFile))
        aliasFileName = ModuleFolder() + aliasFile;
    else
        aliasFileName = driverFolder + aliasFile;
    gAliases->SetIniFileName(aliasFileName);
    // The Devart dbExpress driver needs no registration here: there is no dbExpress.
    setSaFallbackPasswords(configuredSaFallbackPasswords());
}

void finishDBConnection()
{
    gAliases.reset();
    gDrivers.reset();
}

namespace {

const QString kDriverID = QStringLiteral("DriverID");
const QString kUserName = QStringLiteral("User_Name");
const QString kDatabase = QStringLiteral("Database");

InnerBackendFactory &backendFactory()
{
    static InnerBackendFactory factory;
    return factory;
}

QStringList &saFallbacks()
{
    static QStringList passwords;
    return passwords;
}

// The passwords to try, stored ones decoded.
QStringList decodedSaFallbacks()
{
    QStringList result;
    for (const QString &entry : saFallbacks())
        result += entry.startsWith(QLatin1String("PWD"))
                      ? DecodePassword(FromStoredPassword(entry), AliasPasswordKey())
                      : entry;
    return result;
}

// A value inside an ODBC connection string: braced (with "}" doubled) when it could end the attribute.
QString odbcValue(const QString &AValue)
{
    static const QString special = QStringLiteral(";{}=[](),?*!@ ");
    bool plain = !AValue.isEmpty();
    for (const QChar c : AValue)
        plain = plain && !special.contains(c);
    if (plain)
        return AValue;
    QString escaped = AValue;
    escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

void addOdbcAttribute(QStringList &AParts, const QString &AName, const QString &AValue)
{
    if (!AValue.isEmpty())
        AParts += AName + QLatin1Char('=') + odbcValue(AValue);
}

// SQL Server through an ODBC driver (FreeTDS unless the parameters name another). The login goes into
// the connection string escaped, never through QtSql's own unescaped UID/PWD appending.
std::unique_ptr<db::Connection> sqlServerBackend(const StringList &AParams, const QString &AServerParam,
                                                 const QString &ADatabaseParam)
{
    QString driver = AParams.values(QStringLiteral("ODBCDriver"));
    if (driver.isEmpty())
        driver = QStringLiteral("FreeTDS");
    QStringList parts;
    parts += QStringLiteral("DRIVER={") + QString(driver).replace(QLatin1Char('}'), QLatin1String("}}")) +
             QLatin1Char('}');
    addOdbcAttribute(parts, QStringLiteral("SERVER"), AParams.values(AServerParam));
    addOdbcAttribute(parts, QStringLiteral("DATABASE"), AParams.values(ADatabaseParam));
    addOdbcAttribute(parts, QStringLiteral("UID"), AParams.values(kUserName));
    addOdbcAttribute(parts, QStringLiteral("PWD"), AParams.values(kPassword));
    db::QtSqlSettings settings;
    settings.databaseName = parts.join(QLatin1Char(';'));
    return std::make_unique<db::QtSqlConnection>(db::DriverKind::Odbc, settings);
}

std::unique_ptr<db::Connection> odbcBackend(const StringList &AParams)
{
    QStringList parts;
    addOdbcAttribute(parts, QStringLiteral("DSN"), AParams.values(QStringLiteral("DataSource")));
    addOdbcAttribute(parts, QStringLiteral("DATABASE"), AParams.values(kDatabase));
    addOdbcAttribute(parts, QStringLiteral("UID"), AParams.values(kUserName));
    addOdbcAttribute(parts, QStringLiteral("PWD"), AParams.values(kPassword));
    // Further attributes of the data source, as the alias gives them.
    const QString advanced = AParams.values(QStringLiteral("ODBCAdvanced"));
    if (!advanced.isEmpty())
        parts += advanced;
    db::QtSqlSettings settings;
    settings.databaseName = parts.join(QLatin1Char(';'));
    return std::make_unique<db::QtSqlConnection>(db::DriverKind::Odbc, settings);
}

std::unique_ptr<db::Connection> firebirdBackend(const StringList &AParams)
{
    db::QtSqlSettings settings;
    settings.databaseName = AParams.values(kDatabase);
    settings.hostName = AParams.values(QStringLiteral("Server"));
    const QString port = AParams.values(QStringLiteral("Port"));
    settings.port = port.isEmpty() ? -1 : StrToIntDef(port, -1);
    settings.userName = AParams.values(kUserName);
    settings.password = AParams.values(kPassword);
    return std::make_unique<db::QtSqlConnection>(db::DriverKind::Firebird, settings);
}

std::unique_ptr<db::Connection> sqliteBackend(const StringList &AParams)
{
    // Debian's SQLite cannot encrypt: opening the file unencrypted would silently give up the protection.
    if (!AParams.values(QStringLiteral("Encrypt")).isEmpty())
        throw db::DatabaseError(QStringLiteral("Verschlüsselte SQLite-Datenbanken werden nicht unterstützt."),
                                db::DatabaseErrorKind::Connection);
    db::SqliteOptions options;
    const QString openMode = AParams.values(QStringLiteral("OpenMode"));
    if (SameText(openMode, QStringLiteral("ReadWrite")))
        options.create = false;
    else if (SameText(openMode, QStringLiteral("ReadOnly")))
        options.readOnly = true;
    return std::make_unique<db::SqliteConnection>(AParams.values(kDatabase), options);
}

const QString kNoAliasAssertion =
    QStringLiteral("There is no alias assigned. Please assign an valid alias name");

} // namespace

// ---- Inner connection -------------------------------------------------------------------------------------

InnerConnection::InnerConnection(TmvDBDriverKind AKind) : m_kind(AKind) {}

InnerConnection::~InnerConnection() = default;

QString InnerConnection::driverID() const
{
    return m_params.values(kDriverID);
}

void InnerConnection::setDriverID(const QString &AValue)
{
    m_params.setValue(kDriverID, AValue);
}

void InnerConnection::assignSettings(const InnerConnection &ASource)
{
    driverName = ASource.driverName;
    vendorLib = ASource.vendorLib;
    getDriverFunc = ASource.getDriverFunc;
    libraryName = ASource.libraryName;
    loginPrompt = ASource.loginPrompt;
    m_params.assign(ASource.m_params);
}

QString InnerConnection::settingsText() const
{
    return QString::number(int(m_kind)) + QLatin1Char('\n') + driverName + QLatin1Char('\n') + vendorLib +
           QLatin1Char('\n') + getDriverFunc + QLatin1Char('\n') + libraryName + QLatin1Char('\n') +
           m_params.text();
}

db::Connection *InnerConnection::backend()
{
    // An open back-end stays whatever the settings say now: asked first, it spares building their text
    // for every statement.
    if (m_backend && m_backend->isConnected())
        return m_backend.get();
    const QString settings = settingsText();
    if (m_backend && settings == m_backendSettings)
        return m_backend.get();
    const InnerBackendFactory &factory = backendFactory();
    std::unique_ptr<db::Connection> made = factory ? factory(*this) : defaultInnerBackend(*this);
    if (!made)
        throw db::DatabaseError(QStringLiteral("Für diese Verbindung gibt es keinen Datenbanktreiber."),
                                db::DatabaseErrorKind::Connection);
    m_backend = std::move(made);
    m_backendSettings = settings;
    return m_backend.get();
}

void InnerConnection::open()
{
    backend()->open();
}

void InnerConnection::close()
{
    if (m_backend)
        m_backend->close();
}

bool InnerConnection::isConnected() const
{
    return m_backend && m_backend->isConnected();
}

bool InnerConnection::inTransaction() const
{
    return m_backend && m_backend->inTransaction();
}

void setInnerBackendFactory(InnerBackendFactory AFactory)
{
    backendFactory() = std::move(AFactory);
}

std::unique_ptr<db::Connection> defaultInnerBackend(const InnerConnection &AInner)
{
    const StringList &params = AInner.params();
    if (AInner.kind() == dkDbExpress)
        return sqlServerBackend(params, QStringLiteral("HostName"), QStringLiteral("DataBase"));
    const QString id = AInner.driverID();
    if (SameText(id, QStringLiteral("SQLite")))
        return sqliteBackend(params);
    if (SameText(id, QStringLiteral("MSSQL")))
        return sqlServerBackend(params, QStringLiteral("Server"), kDatabase);
    if (SameText(id, QStringLiteral("ODBC")))
        return odbcBackend(params);
    if (SameText(id, QStringLiteral("FB")) || SameText(id, QStringLiteral("IB")) ||
        SameText(id, QStringLiteral("FireBird")))
        return firebirdBackend(params);
    throw db::DatabaseError(
        Format(QStringLiteral("Der Datenbanktreiber \"%s\" wird nicht unterstützt."), {id}),
        db::DatabaseErrorKind::Connection);
}

// ---- Settings ---------------------------------------------------------------------------------------------

QStringList saFallbackPasswords()
{
    return saFallbacks();
}

void setSaFallbackPasswords(const QStringList &APasswords)
{
    saFallbacks() = APasswords;
}

QStringList configuredSaFallbackPasswords()
{
    QString text;
    for (const Registry::Root root : {Registry::CurrentUser, Registry::LocalMachine}) {
        try {
            text = Registry(root).readString(QString::fromLatin1(SaFallbackPasswordsKey),
                                             QString::fromLatin1(SaFallbackPasswordsValue), QString());
        } catch (const Exception &) {
            text.clear(); // an unreadable store holds no setting
        }
        if (!Trim(text).isEmpty())
            break;
    }
    StringList entries;
    entries.setCommaText(text);
    QStringList result;
    for (int i = 0; i < entries.count(); ++i) {
        const QString entry = Trim(entries[i]);
        // Only the scrambled form is a setting: a password in the clear is not taken.
        if (entry.startsWith(QLatin1String("PWD")) && entry.size() > 3)
            result << entry;
    }
    return result;
}

// ---- Construction -----------------------------------------------------------------------------------------

bool TmvDBConnection::NameLess::operator()(const QString &a, const QString &b) const
{
    return CompareText(a, b) < 0;
}

bool TmvDBConnection::FieldKeyLess::operator()(const std::pair<QString, QString> &a,
                                               const std::pair<QString, QString> &b) const
{
    const int table = CompareText(a.first, b.first);
    return table != 0 ? table < 0 : CompareText(a.second, b.second) < 0;
}

TmvDBConnection::TmvDBConnection(QObject *AOwner)
    : QObject(AOwner), FSelf(this, [](TmvDBConnection *) {}),
      FTableInfoList(std::make_unique<TmvTableInfoList>())
{
    FIgnoreTables.add(QStringLiteral("sysREChangeBlocks"));
    FIgnoreTables.add(QStringLiteral("sysTableIDs"));
    FIgnoreTables.add(QStringLiteral("sysSystems"));
    FTableNames.setSorted(true);
    connect(this, &QObject::objectNameChanged, this, &TmvDBConnection::onObjectNameChanged);
}

TmvDBConnection::~TmvDBConnection()
{
    unregisterName();
    for (const auto &[target, notify] : FFreeNotifies) {
        if (target)
            notify->componentFreed(this);
    }
    for (const QPointer<TmvDBConnection> &clone : FConnectionPool)
        delete clone.data();
    delete FReplicationDatabase.data();
    if (FInner)
        FInner->close();
    FInner.reset();
}

// ---- Registry ---------------------------------------------------------------------------------------------

void TmvDBConnection::registerName()
{
    const QString name = objectName();
    if (!FAutoDesignerList || name.isEmpty())
        return;
    registerConnection(name, FSelf);
    FRegisteredName = name;
}

void TmvDBConnection::unregisterName()
{
    if (FRegisteredName.isEmpty())
        return;
    unregisterConnection(FRegisteredName, this);
    FRegisteredName.clear();
}

void TmvDBConnection::onObjectNameChanged(const QString &)
{
    unregisterName();
    registerName();
}

void TmvDBConnection::SetAutoAddToDesignerList(bool Value)
{
    if (Value == FAutoDesignerList)
        return;
    unregisterName();
    FAutoDesignerList = Value;
    if (Value)
        registerName();
}

void TmvDBConnection::PSFreeNotification(QObject *AComponent)
{
    auto *target = dynamic_cast<FreeNotificationTarget *>(AComponent);
    if (!target)
        return;
    for (const auto &entry : FFreeNotifies) {
        if (entry.first == AComponent)
            return;
    }
    FFreeNotifies.emplace_back(AComponent, target);
}

// ---- Setting up -------------------------------------------------------------------------------------------

void TmvDBConnection::switchInnerKind(TmvDBDriverKind AKind)
{
    if (FInner && FInner->kind() == AKind)
        return;
    if (FInner)
        FInner->close();
    FInner = std::make_unique<InnerConnection>(AKind);
    FInner->loginPrompt = FLoginPrompt;
}

void TmvDBConnection::SetAliasName(const QString &Value)
{
    if (Value == FAliasName)
        return;
    FAliasName = Value;
    TmvDBAliasItem *alias = dbAliasCollection() ? dbAliasCollection()->FindItem(Value) : nullptr;
    if (!alias)
        return;
    SetConnected(false);
    applyAlias(*alias);
    UpdateQueryMode();
}

void TmvDBConnection::applyAlias(TmvDBAliasItem &AAlias)
{
    TmvDBDriverItem *driver = AAlias.Driver();
    if (!driver)
        throw Exception(Format(QStringLiteral("Es wurde kein Datenbanktreiber für den Alias %s definiert."),
                               {AAlias.AliasName()}));
    // A driver whose kind the driver file does not name sets up nothing to connect with.
    if (!driver->DriverKind()) {
        FInner.reset();
        return;
    }
    switchInnerKind(*driver->DriverKind());
    StringList &params = FInner->params();
    if (FInner->kind() == dkDbExpress) {
        FInner->driverName = AAlias.DriverName();
        FInner->vendorLib = AAlias.VendorLib();
        FInner->getDriverFunc = AAlias.GetDriverFunc();
        FInner->libraryName = AAlias.LibraryName();
        params.assign(AAlias.Params());
    } else {
        params.assign(AAlias.Params());
        if (FInner->driverID().isEmpty())
            FInner->setDriverID(AAlias.LibraryName());
    }

    const QString user = FAutoAlias ? GetCommandLineParam(QStringLiteral("USR")) : QString();
    if (!user.isEmpty())
        params.setValue(kUserName, user);
    const QString password = FAutoAlias ? GetCommandLineParam(QStringLiteral("PWD")) : QString();
    if (!password.isEmpty()) {
        params.setValue(kPassword, password);
    } else {
        const QString stored = AAlias.Params().values(kPassword);
        if (stored.startsWith(QLatin1String("PWD")))
            params.setValue(kPassword, DecodePassword(FromStoredPassword(stored), AliasPasswordKey()));
    }
}

void TmvDBConnection::applyCommandLineAlias()
{
    if (!FAutoAlias || !dbAliasCollection())
        return;
    const QString name = GetCommandLineParam(QStringLiteral("A"));
    if (!name.isEmpty() && dbAliasCollection()->FindItem(name))
        SetAliasName(name);
}

void TmvDBConnection::SetAutoAlias(bool Value)
{
    if (Value == FAutoAlias)
        return;
    FAutoAlias = Value;
    applyCommandLineAlias();
}

void TmvDBConnection::Loaded()
{
    applyCommandLineAlias();
}

bool TmvDBConnection::InitDirectSQLiteDatabase(const QString &AFileName, const QString &AEncryptionString)
{
    switchInnerKind(dkAnyDAC);
    FInner->setDriverID(QStringLiteral("SQLite"));
    StringList &params = FInner->params();
    params.setValue(kDatabase, AFileName);
    params.setValue(QStringLiteral("OpenMode"), QStringLiteral("CreateUTF8"));
    if (AEncryptionString.isEmpty()) {
        params.setValue(QStringLiteral("Encrypt"), QString());
    } else {
        params.setValue(QStringLiteral("Encrypt"), QStringLiteral("aes-256"));
        params.setValue(kPassword, AEncryptionString);
    }
    FQueryMode = qsmSQLite;
    return true;
}

void TmvDBConnection::ApplySettings(const StringList *AParams)
{
    if (!AParams)
        return;
    SetConnected(false);
    switchInnerKind(dkDbExpress);
    FInner->driverName = AParams->values(QStringLiteral("DriverName"));
    FInner->getDriverFunc = AParams->values(QStringLiteral("GetDriverFunc"));
    FInner->libraryName = AParams->values(QStringLiteral("LibraryName"));
    FInner->params().setCommaText(AParams->values(QStringLiteral("Params")));
    FInner->vendorLib = AParams->values(QStringLiteral("VendorLib"));
    const QString alias = AParams->values(QStringLiteral("AliasName"));
    if (!alias.isEmpty())
        SetAliasName(alias);
}

void TmvDBConnection::ApplySettings(const TmvConnectionDescription &cd)
{
    SetConnected(false);
    switchInnerKind(dkDbExpress);
    if (!cd.AliasName.isEmpty()) {
        SetAliasName(cd.AliasName);
        return;
    }
    if (!cd.DriverName.isEmpty())
        FInner->driverName = cd.DriverName;
    if (!cd.GetDriverFunc.isEmpty())
        FInner->getDriverFunc = cd.GetDriverFunc;
    if (!cd.LibraryName.isEmpty())
        FInner->libraryName = cd.LibraryName;
    if (!cd.Params.isEmpty())
        FInner->params().setCommaText(cd.Params);
    if (!cd.VendorLib.isEmpty())
        FInner->vendorLib = cd.VendorLib;
}

void TmvDBConnection::ApplySettingsFromINI(IniFile &AIniFile, const QString &ASection)
{
    TmvConnectionDescription cd;
    cd.Name = QStringLiteral("Default");
    cd.AliasName = AIniFile.readString(ASection, QStringLiteral("Alias"), QString());
    if (cd.AliasName.isEmpty())
        cd.AliasName = AIniFile.readString(ASection, QStringLiteral("AliasName"), QString());
    if (cd.AliasName.isEmpty()) {
        cd.DriverName = AIniFile.readString(ASection, QStringLiteral("DriverName"), QString());
        cd.GetDriverFunc = AIniFile.readString(ASection, QStringLiteral("GetDriverFunc"), QString());
        cd.LibraryName = AIniFile.readString(ASection, QStringLiteral("LibraryName"), QString());
        cd.Params = AIniFile.readString(ASection, QStringLiteral("Params"), QString());
        cd.VendorLib =
            AIniFile.readString(ASection, QStringLiteral("VendorLib"), QStringLiteral("noname.dll"));
    }
    ApplySettings(cd);
}

void TmvDBConnection::ApplySettingsFromINI(const QString &AFileName, const QString &ASection)
{
    IniFile ini(AFileName, false);
    ApplySettingsFromINI(ini, ASection);
}

void TmvDBConnection::SetIgnoreTables(const StringList &Value)
{
    FIgnoreTables.assign(Value);
}

// ---- Copies -----------------------------------------------------------------------------------------------

void TmvDBConnection::Assign(QObject *ASource, const QString &ADataBaseName)
{
    auto *source = qobject_cast<TmvDBConnection *>(ASource);
    if (!source || source == this)
        return;
    SetName(ADataBaseName);
    SetAliasName(source->FAliasName);
    // The alias alone does not give a directly set-up connection (the program's own SQLite file): take the
    // source's inner settings and dialect as they are, so the copy reaches the same database.
    if (source->FInner) {
        switchInnerKind(source->FInner->kind());
        FInner->assignSettings(*source->FInner);
        FQueryMode = source->FQueryMode;
    }
    SetAutoAlias(source->FAutoAlias);
    OnSetParams = source->OnSetParams;
    FDefaultSystemID = source->FDefaultSystemID;
    FActualSystem = source->FActualSystem;
    FRegistryKey = source->FRegistryKey;
    OnGetSystemID = source->OnGetSystemID;
    FIgnoreTables.assign(source->FIgnoreTables);
    FReplicate = source->FReplicate;
    FLoginPrompt = source->FLoginPrompt;
    BeforeConnect = source->BeforeConnect;
    AfterConnect = source->AfterConnect;
    BeforeDisconnect = source->BeforeDisconnect;
    AfterDisconnect = source->AfterDisconnect;
    OnLogin = source->OnLogin;
    FAutoReadDataStructure = false;
    const QStringList tables = source->FTableInfoList->tableNames();
    for (const QString &table : tables) {
        if (const TmvTableInfo *info = source->FTableInfoList->find(table))
            FTableInfoList->insert(table, info->Clone());
    }
    SetConnected(source->Connected());
}

TmvDBConnection *TmvDBConnection::Clone(QObject *AOwner, const QString &ADataBaseName)
{
    auto *clone = new TmvDBConnection(AOwner);
    try {
        clone->Assign(this, ADataBaseName);
    } catch (...) {
        delete clone;
        throw;
    }
    return clone;
}

void TmvDBConnection::PSAssign(QObject *Source, const QString &ADatabaseName)
{
    Assign(Source, ADatabaseName);
}

std::shared_ptr<ImvDBConnection> TmvDBConnection::PSClone(QObject *AOwner, const QString &ADatabaseName)
{
    TmvDBConnection *clone = Clone(AOwner, ADatabaseName);
    // Without an owner the caller owns the clone.
    if (!AOwner)
        return std::shared_ptr<TmvDBConnection>(clone);
    return clone->asInterface();
}

// ---- Dialect ----------------------------------------------------------------------------------------------

TServerQueryMode TmvDBConnection::QueryModeOfDriver(const QString &ADriverName)
{
    static const struct {
        const char *name;
        TServerQueryMode mode;
    } modes[] = {
        {"SQL Server", qsmMSSQL},
        {"SQLServer", qsmMSSQL},
        {"SQLSERVER ODBC", qsmMSSQL},
        {"FD SQL Server", qsmMSSQL},
        {"ASA ODBC", qsmSQLANYWHERE},
        {"VFSSQL", qsmSQLANYWHERE},
        {"FOXPRO ODBC", qsmFoxPro},
        {"ACCESS ODBC", qsmMSAccess},
        {"Centura SQLBase ODBC", qsmCenturaSQLBase},
        {"IBM INFORMIX ODBC DRIVER", qsmInformix},
        {"FD SQLITE", qsmSQLite},
        {"FD FIREBIRD", qsmFireBird},
        {"PERVASIVE ODBC", qsmPERVASIVE},
    };
    for (const auto &entry : modes) {
        if (SameText(ADriverName, QLatin1String(entry.name)))
            return entry.mode;
    }
    return qsmStandard;
}

void TmvDBConnection::UpdateQueryMode()
{
    FQueryMode = QueryModeOfDriver(DriverName());
}

QString TmvDBConnection::DriverName() const
{
    const TmvDBAliasItem *alias = dbAliasCollection() ? dbAliasCollection()->FindItem(FAliasName) : nullptr;
    if (!alias)
        return QString();
    if (const TmvDBDriverItem *driver = alias->Driver())
        return driver->DriverName();
    return alias->DriverName();
}

// ---- Connecting -------------------------------------------------------------------------------------------

bool TmvDBConnection::Connected() const
{
    return FInner && FInner->isConnected();
}

bool TmvDBConnection::PSGetConnected()
{
    return Connected();
}

void TmvDBConnection::PSConnect(bool Connect)
{
    SetConnected(Connect);
}

void TmvDBConnection::SetConnected(bool Value)
{
    if (Value == Connected())
        return;
    if (Value) {
        if (BeforeConnect)
            BeforeConnect(this);
        doConnect();
        if (AfterConnect)
            AfterConnect(this);
    } else {
        if (BeforeDisconnect)
            BeforeDisconnect(this);
        doDisconnect();
        if (AfterDisconnect)
            AfterDisconnect(this);
    }
}

void TmvDBConnection::doConnect()
{
    if (!FInner)
        throw EAssertionFailed(kNoAliasAssertion);
    if (OnSetParams)
        OnSetParams(this);
    if (!FInner)
        throw EAssertionFailed(kNoAliasAssertion);

    StringList &params = FInner->params();
    const bool dbExpress = FInner->kind() == dkDbExpress;
    const bool passwordWasEmpty = params.values(kPassword).isEmpty();
    if (dbExpress) {
        params.setValue(QStringLiteral("Reconnect"), QStringLiteral("False"));
        const QStringList fallbacks = decodedSaFallbacks();
        if (SameText(params.values(kUserName), QStringLiteral("sa")) && passwordWasEmpty &&
            !fallbacks.isEmpty())
            params.setValue(kPassword, fallbacks.first());
        if (params.values(QStringLiteral("EnableLargeint")).isEmpty())
            params.setValue(QStringLiteral("EnableLargeint"), QStringLiteral("True"));
    } else if (FQueryMode == qsmSQLite && FInner->backend()->driverKind() == db::DriverKind::Sqlite) {
        FInner->backend()->registerFunction(QStringLiteral("like"), 2, &TmvDBConnection::likeFunction);
    }
    openWithFallbackLogins(dbExpress, passwordWasEmpty);

    // A connection that fails half-way is no connection: the caller sees the error and Connected() false.
    try {
        if (!FPreventSetGlobals)
            SetSQLDateFormats(this);
        readDeleteFlagKinds();
        if (Connected() && FActualSystem < 1) {
            ReadSystemInfo();
            CheckReplication();
        }
    } catch (...) {
        FInner->close();
        FActualSystem = -1;
        throw;
    }
}

void TmvDBConnection::openWithFallbackLogins(bool ADbExpress, bool APasswordWasEmpty)
{
    StringList &params = FInner->params();
    const QStringList fallbacks = decodedSaFallbacks();
    FInner->loginPrompt = FLoginPrompt;
    if (FLoginPrompt && OnLogin)
        OnLogin(this, params);

    QString loginError;
    try {
        FInner->open();
    } catch (const Exception &e) {
        const bool saLogin = ADbExpress ? e.message().contains(QLatin1String("'sa'"))
                                        : SameText(FInner->driverID(), QStringLiteral("MSSQL")) &&
                                              e.message().contains(QLatin1String("\"sa\""));
        if (!saLogin)
            throw;
        loginError = e.message();
    }
    if (!loginError.isEmpty() && !fallbacks.isEmpty()) {
        const auto attempt = [&](const QString &APassword) {
            params.setValue(kPassword, APassword);
            try {
                FInner->open();
            } catch (const Exception &e) {
                loginError = e.message();
            }
        };
        if (params.values(kPassword) != fallbacks.first())
            attempt(fallbacks.first());
        for (int i = 1; APasswordWasEmpty && i < fallbacks.size() && !FInner->isConnected(); ++i)
            attempt(fallbacks[i]);
    }
    if (!FInner->isConnected() && !loginError.isEmpty())
        throw db::DatabaseError(loginError, db::DatabaseErrorKind::Connection);
}

void TmvDBConnection::doDisconnect()
{
    if (FInner)
        FInner->close();
    FActualSystem = -1;
}

// ---- The like function ------------------------------------------------------------------------------------

namespace {

struct LikeToken {
    enum Kind { Literal, One, AnyRun } kind;
    char32_t ch;
};

char32_t foldCase(char32_t c)
{
    return QChar::toCaseFolded(c);
}

std::vector<char32_t> codePoints(const QString &AText)
{
    const QList<uint> ucs4 = AText.toUcs4();
    return std::vector<char32_t>(ucs4.begin(), ucs4.end());
}

std::vector<LikeToken> compileLikePattern(const QString &APattern)
{
    const std::vector<char32_t> chars = codePoints(APattern);
    std::vector<LikeToken> tokens;
    tokens.reserve(size_t(chars.size()));
    for (size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == U'\\') {
            // The escape takes the next character; alone at the end it stands for itself.
            const char32_t literal = i + 1 < chars.size() ? chars[++i] : U'\\';
            tokens.push_back({LikeToken::Literal, foldCase(literal)});
        } else if (c == U'%') {
            if (tokens.empty() || tokens.back().kind != LikeToken::AnyRun)
                tokens.push_back({LikeToken::AnyRun, 0});
        } else if (c == U'_') {
            tokens.push_back({LikeToken::One, 0});
        } else {
            tokens.push_back({LikeToken::Literal, foldCase(c)});
        }
    }
    return tokens;
}

// SQLite's own text of a value: integers in decimal, reals with 15 significant digits and at least one
// decimal place ("1.0"), blobs as UTF-8.
QString sqlText(const Variant &AValue)
{
    if (AValue.isStr())
        return AValue.toString();
    if (AValue.isByteArray())
        return QString::fromUtf8(AValue.toByteArray());
    if (AValue.varType() == varBoolean)
        return AValue.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (AValue.isOrdinal())
        return QString::number(qlonglong(AValue.toInt64()));
    if (AValue.isFloat()) {
        QString text = QString::number(AValue.toDouble(), 'g', 15);
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) &&
            !text.contains(QLatin1Char('n')))
            text += QLatin1String(".0");
        return text;
    }
    return VarToStr(AValue);
}

} // namespace

bool TmvDBConnection::likeMatches(const QString &APattern, const QString &AValue)
{
    const std::vector<LikeToken> tokens = compileLikePattern(APattern);
    std::vector<char32_t> value = codePoints(AValue);
    for (char32_t &c : value)
        c = foldCase(c);

    const size_t tokenCount = tokens.size();
    const size_t valueCount = value.size();
    size_t t = 0;
    size_t v = 0;
    size_t starToken = SIZE_MAX;
    size_t starValue = 0;
    while (v < valueCount) {
        if (t < tokenCount && (tokens[t].kind == LikeToken::One ||
                               (tokens[t].kind == LikeToken::Literal && tokens[t].ch == value[v]))) {
            ++t;
            ++v;
        } else if (t < tokenCount && tokens[t].kind == LikeToken::AnyRun) {
            starToken = t++;
            starValue = v;
        } else if (starToken != SIZE_MAX) {
            t = starToken + 1;
            v = ++starValue;
        } else {
            return false;
        }
    }
    while (t < tokenCount && tokens[t].kind == LikeToken::AnyRun)
        ++t;
    return t == tokenCount;
}

Variant TmvDBConnection::likeFunction(const std::vector<Variant> &AArgs)
{
    if (AArgs.size() < 2 || AArgs[0].isNull() || AArgs[1].isNull())
        return Variant::null();
    return Variant(likeMatches(sqlText(AArgs[0]), sqlText(AArgs[1])));
}

// ---- Aliases make connections -----------------------------------------------------------------------------

TmvDBConnection *TmvDBAliasItem::CreateConnection(QObject *AOwner)
{
    if (!Driver())
        throw Exception(Format(QStringLiteral("Es wurde kein Datenbanktreiber für den Alias %s definiert."),
                               {FAliasName}));
    auto *connection = new TmvDBConnection(AOwner);
    try {
        connection->SetAliasName(FAliasName);
    } catch (...) {
        delete connection;
        throw;
    }
    return connection;
}

namespace {

const QString kNotConnectedAssertion =
    QStringLiteral("Please connect to database, before executing sql-statements.");

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The busy hooks around one statement on the main thread; the second hook also runs when it fails.
class BusyScope {
public:
    BusyScope() : m_active(onMainThread())
    {
        if (m_active)
            NotifyBusyStart();
    }
    ~BusyScope()
    {
        if (!m_active)
            return;
        try {
            NotifyBusyEnd();
        } catch (...) {
            // A failing hook must not replace the statement's own result or error.
        }
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    bool m_active;
};

void logFailedStatement(const Exception &AError, const QString &ASQL)
{
    try {
        LogSQLError(&AError, ASQL);
    } catch (...) {
        // The log never stands between the caller and the statement's error.
    }
}

// The text before the first blank, trimmed.
QStringView firstWord(const QString &ASQL)
{
    const qsizetype blank = ASQL.indexOf(QLatin1Char(' '));
    return (blank < 0 ? QStringView(ASQL) : QStringView(ASQL).left(blank)).trimmed();
}

bool isLostConnection(const Exception &AError)
{
    if (const auto *error = dynamic_cast<const db::DatabaseError *>(&AError);
        error && error->kind() == db::DatabaseErrorKind::Connection)
        return true;
    const QString &message = AError.message();
    return SameText(message, QStringLiteral("Fehler beim Verbinden")) ||
           message.contains(QLatin1String("[ConnectionWrite")) ||
           message.contains(QLatin1String("[ConnectionRead"));
}

// The integer that the text before the first "." (the whole text without one) gives; 0 for no number.
int numberBeforeDot(const QString &AText)
{
    const qsizetype dot = AText.indexOf(QLatin1Char('.'));
    return StrToIntDef((dot < 0 ? AText : AText.left(dot)).trimmed(), 0);
}

} // namespace

// ---- Statements -------------------------------------------------------------------------------------------

QString TmvDBConnection::buildStatementText(const QString &ASQL, const FormatArgs &Params, bool AddDelete)
{
    return FormatSQLWithDeleteCondition(this, ASQL, Params, AddDelete && !FPreventDeleteFieldHandling);
}

int TmvDBConnection::PSExecuteStatement(const QString &ASQL, db::Params *AParams,
                                        std::shared_ptr<db::DataSet> *ResultSet, bool RequestLive,
                                        bool SystemQuery)
{
    Q_UNUSED(RequestLive);
    if (!Connected())
        SetConnected(true);
    if (!Connected())
        throw EAssertionFailed(kNotConnectedAssertion);
    QString sql = ASQL;
    if (FQueryMode == qsmSQLite)
        sql = TmvSQLiteParser().ParseSQL(sql);
    if (!SystemQuery && !FPreventDeleteFieldHandling)
        sql = ConvertSQL(sql, this);
    return runStatement(sql, AParams, ResultSet);
}

int TmvDBConnection::runStatement(const QString &ASQL, db::Params *AParams,
                                  std::shared_ptr<db::DataSet> *ResultSet)
{
    if (FInner->kind() == dkDbExpress)
        return runDbExpressStatement(ASQL, AParams, ResultSet);
    return runFireDACStatement(ASQL, AParams, ResultSet);
}

int TmvDBConnection::runFireDACStatement(const QString &ASQL, db::Params *AParams,
                                         std::shared_ptr<db::DataSet> *ResultSet)
{
    BusyScope busy;
    try {
        const bool opened =
            ResultSet || firstWord(ASQL).compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0;
        if (!opened) {
            // A command: what its query would do, without making one.
            db::Connection *backend = FInner->backend();
            if (!backend->isConnected())
                throw db::DatabaseError(QStringLiteral("Keine offene Datenbankverbindung"),
                                        db::DatabaseErrorKind::Connection);
            static const db::Params noParams;
            return int(backend->execute(ASQL, AParams ? AParams : &noParams));
        }
        auto query = std::make_shared<TmvOptimizedADQuery>();
        if (ResultSet)
            query->setUnidirectional(true);
        query->setConnection(FInner->backend());
        query->setSql(ASQL);
        if (AParams)
            query->params() = *AParams;
        else
            query->params().clear();
        query->open();
        if (ResultSet)
            *ResultSet = query;
        return int(query->rowsAffected());
    } catch (const Exception &e) {
        logFailedStatement(e, ASQL);
        throw;
    }
}

int TmvDBConnection::runDbExpressStatement(const QString &ASQL, db::Params *AParams,
                                           std::shared_ptr<db::DataSet> *ResultSet)
{
    const auto run = [&]() -> int {
        db::Connection *backend = FInner->backend();
        if (!ResultSet)
            return int(backend->execute(ASQL, AParams));
        auto query = std::make_shared<TmvOptimizedADQuery>();
        query->setUnidirectional(true);
        query->setConnection(backend);
        query->setSql(ASQL);
        if (AParams)
            query->params() = *AParams;
        query->open();
        *ResultSet = query;
        return 0;
    };
    try {
        return run();
    } catch (const Exception &e) {
        // Reconnecting ends an open transaction on the server: the statements before would be lost while
        // the caller still counts on them, so inside a transaction the error goes to the caller.
        const bool retry =
            Connected() && isLostConnection(e) && FTransactionCount == 0 && !FInner->inTransaction();
        if (!retry) {
            logFailedStatement(e, ASQL);
            throw;
        }
    }
    try {
        SetConnected(false);
        SetConnected(true);
        return run();
    } catch (const Exception &e) {
        logFailedStatement(e, ASQL);
        throw;
    }
}

std::shared_ptr<db::DataSet> TmvDBConnection::PSOpenQuery(const QString &ASQL, db::Params *AParams,
                                                          bool RequestLive, bool SystemQuery)
{
    std::shared_ptr<db::DataSet> result;
    PSExecuteStatement(ASQL, AParams, &result, RequestLive, SystemQuery);
    return result;
}

std::shared_ptr<db::DataSet> TmvDBConnection::PSOpenQueryEx(const QString &ASQL, const FormatArgs &Params,
                                                            bool AddDelete, bool RequestLive,
                                                            bool SystemQuery)
{
    return PSOpenQuery(buildStatementText(ASQL, Params, AddDelete), nullptr, RequestLive, SystemQuery);
}

Variant TmvDBConnection::PSQueryValue(const QString &ASQL, const Variant &ADefault, db::Params *AParams,
                                      bool SystemQuery)
{
    const std::shared_ptr<db::DataSet> query = PSOpenQuery(ASQL, AParams, false, SystemQuery);
    if (!query || query->eof() || query->fieldCount() == 0)
        return ADefault;
    const Variant value = query->field(0)->value();
    return value.isNull() ? ADefault : value;
}

Variant TmvDBConnection::PSQueryValueEx(const QString &ASQL, const FormatArgs &Params,
                                        const Variant &ADefault, bool AddDelete, bool SystemQuery)
{
    return PSQueryValue(buildStatementText(ASQL, Params, AddDelete), ADefault, nullptr, SystemQuery);
}

void TmvDBConnection::PSFlushSchemaCache(const QString &ATableName)
{
    // The component keeps no schema cache of the platform's kind.
    Q_UNUSED(ATableName);
}

db::DataSet *TmvDBConnection::PSPrepareQueryEx(const QString &ASQL, const FormatArgs &Params, bool AddDelete,
                                               QObject *AOwner, bool SystemQuery)
{
    QString sql = buildStatementText(ASQL, Params, AddDelete);
    if (!SystemQuery)
        sql = ConvertSQL(sql, this);
    if (!FInner)
        return nullptr;
    auto *query = new TmvOptimizedADQuery(AOwner);
    query->setConnection(FInner->backend());
    query->setSql(sql);
    return query;
}

int TmvDBConnection::PSForEachRecord(const QString &ASQL, const TmvForEachEventObj &ACallBack,
                                     db::Params *AParams)
{
    const std::shared_ptr<db::DataSet> query = PSOpenQuery(ASQL, AParams, false, false);
    int index = 0;
    for (; !query->eof(); query->next())
        ACallBack(*query, index++);
    return index;
}

int TmvDBConnection::PSForEachRecordEx(const QString &ASQL, const TmvForEachEventObj &ACallBack,
                                       const FormatArgs &Params, bool AddDelete, bool RequestLive,
                                       bool SystemQuery)
{
    const std::shared_ptr<db::DataSet> query =
        PSOpenQueryEx(ASQL, Params, AddDelete, RequestLive, SystemQuery);
    int index = 0;
    for (; !query->eof(); query->next())
        ACallBack(*query, index++);
    return index;
}

// ---- Transactions -----------------------------------------------------------------------------------------

void TmvDBConnection::PSStartTransaction()
{
    if (FTransactionCount == 0) {
        if (!FInner)
            throw EAssertionFailed(kNotConnectedAssertion);
        FCanCommit = true;
        FInner->backend()->beginTransaction();
    }
    ++FTransactionCount;
}

void TmvDBConnection::PSEndTransaction(bool Commit)
{
    if (FTransactionCount < 1)
        throw ETransactionException(
            Format(QStringLiteral("Es wurden zu viele Transaktionen aufgehoben. %s"), {objectName()}));
    --FTransactionCount;
    if (Commit && FCanCommit) {
        if (FTransactionCount == 0)
            FInner->backend()->commit();
        return;
    }
    if (FTransactionCount > 0)
        FCanCommit = false;
    else
        FInner->backend()->rollback();
}

bool TmvDBConnection::PSInTransaction()
{
    return FInner && FInner->inTransaction();
}

// ---- Pool -------------------------------------------------------------------------------------------------

std::shared_ptr<ImvDBConnection> TmvDBConnection::PSGetPooledClone()
{
    for (const QPointer<TmvDBConnection> &clone : FConnectionPool) {
        if (clone && !clone->FInUse) {
            clone->FInUse = true;
            return clone->asInterface();
        }
    }
    ++FCloneID;
    const QString name = objectName() + QStringLiteral("_POOL") + QString::number(FCloneID);
    TmvDBConnection *clone = Clone(this, name);
    clone->SetName(name);
    clone->FInUse = true;
    FConnectionPool.emplace_back(clone);
    return clone->asInterface();
}

void TmvDBConnection::PSReleaseToPool()
{
    FInUse = false;
}

// ---- Tables -----------------------------------------------------------------------------------------------

void TmvDBConnection::PSGetTableNames(StringList &AList, bool ASystemTables)
{
    if (!FInner)
        throw EAssertionFailed(kNotConnectedAssertion);
    if (FInner->kind() == dkAnyDAC && (FQueryMode == qsmSQLANYWHERE || FQueryMode == qsmInformix)) {
        QString sql;
        if (FQueryMode == qsmSQLANYWHERE)
            sql =
                QStringLiteral("select distinct tname from SYSCOLUMNS WHERE creator = 'DBA' AND (tname like "
                               "'sys%' or tname like 'tbl%')");
        else if (ASystemTables)
            sql = QStringLiteral("select distinct tabname from systables order by tabname");
        else
            sql =
                QStringLiteral("select distinct tabname from systables where (tabname like 'sys%' or tabname "
                               "like 'tbl%' or tabname like 'tmp%') order by tabname");
        const std::shared_ptr<db::DataSet> query = PSOpenQuery(sql, nullptr, false, true);
        for (; !query->eof(); query->next())
            AList.add(query->field(0)->asString());
        return;
    }
    const QStringList names = FInner->backend()->tableNames(ASystemTables);
    AList.clear();
    AList.addStrings(names);
}

bool TmvDBConnection::PSTableExists(const QString &ATableName, bool ForceReloadTables)
{
    if (ForceReloadTables || FTableNames.isEmpty()) {
        StringList names;
        PSGetTableNames(names, false);
        FTableNames.clear();
        FTableNames.addStrings(names);
    }
    int index = -1;
    return FTableNames.find(ATableName, index);
}

QString TmvDBConnection::PSGetTablePrefix(const QString &ATableName)
{
    return GetTablePrefix(this, ATableName);
}

int64_t TmvDBConnection::PSGenID(const QString &ATableName, int ASystem, int ACount)
{
    return ReserveIDs(this, ATableName, ASystem < 1 ? FActualSystem : ASystem, ACount);
}

// ---- Replication switches ---------------------------------------------------------------------------------

bool TmvDBConnection::PSReplicate(const QString &ATableName)
{
    return PSShallReplicate(ATableName, rmAuto);
}

bool TmvDBConnection::PSShallReplicate(const QString &ATableName, TmvReplicationMode AWantReplicate)
{
    for (int i = 0; i < FIgnoreTables.count(); ++i) {
        if (SameText(FIgnoreTables[i], ATableName))
            return false;
    }
    switch (AWantReplicate) {
    case rmNone:
        return false;
    case rmReplicate:
        return true;
    case rmAuto:
        break;
    }
    return FReplicate;
}

bool TmvDBConnection::PSSaveChangeBlock(QObject *ARep, bool FreeRepObject)
{
    auto *block = qobject_cast<TRepCustomChangeBlock *>(ARep);
    if (!block)
        throw Exception(
            QStringLiteral("ARep is no TRepCustomChangeBlock. Please contact your administrator!"));
    const std::shared_ptr<ImvDBConnection> target = PSReplicationDatabase();
    return SaveChangeBlockRecord(target ? target.get() : this, block, FreeRepObject);
}

bool TmvDBConnection::SaveLog(TmvLOG &ALog, const std::vector<Variant> &AParams)
{
    const auto kindText = [&](size_t AIndex) {
        return AIndex < AParams.size() && AParams[AIndex].isStr() ? AParams[AIndex].toString() : QString();
    };
    return AddLogRecord(this, kindText(0), kindText(1), ALog.LogText(), 0, 0) > 0;
}

// ---- Unicode ----------------------------------------------------------------------------------------------

QString TmvDBConnection::PSUnicodeStringPrefix()
{
    return FQueryMode == qsmMSSQL ? QStringLiteral("N") : QString();
}

bool TmvDBConnection::PSIsFieldUnicode(const QString &ATableName, const QString &AFieldName)
{
    const auto found = FFieldTypeCache.find({ATableName, AFieldName});
    if (found != FFieldTypeCache.end())
        return found->second == ftiUnicode;
    bool unicode = false;
    if (const TmvTableInfo *info = TryGetTableInfo(this, ATableName)) {
        if (const TmvFieldInfo *field = info->FindField(AFieldName))
            unicode = field->IsUnicode();
    }
    if (!AFieldName.isEmpty()) {
        const TmvFieldTypeInfo kind = unicode ? ftiUnicode : ftiNormal;
        FFieldTypeCache[{ATableName, AFieldName}] = kind;
        FFieldTypeCache[{QStringLiteral("."), AFieldName}] = kind;
    }
    return unicode;
}

// ---- Values -----------------------------------------------------------------------------------------------

QString TmvDBConnection::PSEncodeDateTime(TDateTime AValue)
{
    return FormatFixedDateTime(SQLDateTimeFormatOf(FQueryMode), AValue);
}

QString TmvDBConnection::PSEncodeDate(TDateTime AValue)
{
    return FormatDateTime(SQLDateFormatOf(FQueryMode), AValue);
}

QString TmvDBConnection::PSPropertyValueByName(const QString &AName)
{
    if (SameText(AName, QStringLiteral("HandleMemoAsBinary")) && FHandleMemoAsBinary)
        return QStringLiteral("True");
    return QString();
}

QString TmvDBConnection::PSSessionName()
{
    const QString database = FInner ? FInner->params().values(QStringLiteral("Database")) : QString();
    if (!database.isEmpty())
        return QStringLiteral("dbx.") + database;
    return QStringLiteral("dbx.") + IntToHex(reinterpret_cast<quintptr>(this), 4);
}

// ---- SQL Server -------------------------------------------------------------------------------------------

QString TmvDBConnection::PSDatabaseName()
{
    if (FQueryMode != qsmMSSQL)
        return QStringLiteral("undefined");
    return VarToStr(PSQueryValue(QStringLiteral("SELECT cast(DB_Name() as varchar(1024))"),
                                 Variant(QString()), nullptr, false));
}

bool TmvDBConnection::IsExpressEdition()
{
    if (FQueryMode != qsmMSSQL)
        return false;
    const QString version =
        VarToStr(PSQueryValue(QStringLiteral("SELECT @@VERSION"), Variant(QString()), nullptr, false));
    // Servers name the edition in mixed case ("Express Edition").
    return version.contains(QLatin1String("EXPRESS"), Qt::CaseInsensitive) ||
           version.contains(QLatin1String("DESKTOP"), Qt::CaseInsensitive);
}

int TmvDBConnection::databaseSizeLimit()
{
    if (!IsExpressEdition())
        return 2147483647;
    const std::shared_ptr<db::DataSet> query =
        PSOpenQuery(QStringLiteral("sp_server_info 500"), nullptr, false, false);
    const QString text =
        query->eof() ? QString() : query->fieldByName(QStringLiteral("attribute_value"))->asString();
    const int version = numberBeforeDot(text);
    if (version >= 1 && version <= 8)
        return 2048;
    if (version == 9)
        return 4096;
    if (version >= 10 && version <= 20)
        throw Exception(QStringLiteral("Diese Datenbankversion ist im Treiber noch nicht verankert."));
    return 0;
}

int TmvDBConnection::databaseUsedSize()
{
    const std::shared_ptr<db::DataSet> query =
        PSOpenQuery(QStringLiteral("sp_spaceused"), nullptr, false, false);
    if (query->eof())
        return 0;
    return numberBeforeDot(query->fieldByName(QStringLiteral("database_size"))->asString()) -
           numberBeforeDot(query->fieldByName(QStringLiteral("unallocated space"))->asString());
}

int TmvDBConnection::PSGetDatabaseLimit()
{
    return FQueryMode == qsmMSSQL ? databaseSizeLimit() : 0;
}

int TmvDBConnection::PSGetDatabaseSize()
{
    return FQueryMode == qsmMSSQL ? databaseUsedSize() : 0;
}

bool TmvDBConnection::LogDatabaseExists()
{
    if (FQueryMode != qsmMSSQL)
        return false;
    try {
        const QString database = PSDatabaseName();
        const QString logDatabase = database + QStringLiteral("_log");
        const int count =
            PSQueryValue(Format(QStringLiteral("SELECT Count(*) FROM master.dbo.sysdatabases WHERE "
                                               "name='%s'"),
                                {EscapeSQLString(logDatabase, FQueryMode)}),
                         Variant(0), nullptr, false)
                .toInt();
        if (count < 1)
            return false;
        int rows = 1;
        try {
            rows = PSExecuteStatement(QStringLiteral("USE ") + logDatabase, nullptr, nullptr, false, false);
        } catch (...) {
            PSExecuteStatement(QStringLiteral("USE ") + database, nullptr, nullptr, false, false);
            throw;
        }
        PSExecuteStatement(QStringLiteral("USE ") + database, nullptr, nullptr, false, false);
        return rows == -1 || rows == 0;
    } catch (const Exception &) {
        return false;
    }
}

namespace {

const QString kSystemsTable = QStringLiteral("sysSystems");
const QString kSystemIDValue = QStringLiteral("SystemID");

// The text of the first of the columns that the row has; empty when it has none.
QString columnText(const db::DataSet &ARow, std::initializer_list<const char *> ANames)
{
    for (const char *name : ANames) {
        if (const db::Field *field = ARow.findField(QLatin1String(name)))
            return field->asString();
    }
    return QString();
}

} // namespace

// ---- Delete-flag kinds ------------------------------------------------------------------------------------

void TmvDBConnection::UpdateDeleteState(const QString &APrefix, const QString &ATableName,
                                        TmvDeleteFlagKind ADelete)
{
    FDelPrefixList[APrefix] = ADelete;
    FDelTableList[ATableName] = ADelete;
}

void TmvDBConnection::readDeleteFlagKinds()
{
    FDelPrefixList.clear();
    FDelTableList.clear();
    // A dialect whose catalog nothing reads has no soft-delete columns.
    if (!HasCatalogReader(FQueryMode))
        return;
    if (!FAutoReadDataStructure) {
        // Without soft-delete handling the kinds are never asked for; the catalog is not read for them.
        if (!FPreventDeleteFieldHandling)
            fillDeleteFlagKindsFromColumns();
        return;
    }
    PreloadTableInfos(this);
    StringList tables;
    PSGetTableNames(tables, false);
    for (int i = 0; i < tables.count(); ++i) {
        const QString table = tables[i];
        const QString kind3 = table.left(3);
        if (!SameText(kind3, QStringLiteral("sys")) && !SameText(kind3, QStringLiteral("tbl")))
            continue;
        TmvDeleteFlagKind kind = dfkNone;
        if (const TmvTableInfo *info = GetTableInfo(this, table)) {
            const QString prefix = info->Prefix();
            if (info->FieldExists(prefix + QStringLiteral("Deleted")))
                kind = dfkDeleted;
            else if (info->FieldExists(prefix + QStringLiteral("VisibleState")))
                kind = dfkVisibleState;
            // The first table with a prefix decides the prefix's kind.
            FDelPrefixList.emplace(prefix, kind);
        }
        FDelTableList[table] = kind;
    }
}

void TmvDBConnection::fillDeleteFlagKindsFromColumns()
{
    if (!HasCatalogReader(FQueryMode))
        return;
    StringList lines;
    GetSoftDeleteFields(this, lines);
    for (int i = 0; i < lines.count(); ++i) {
        const QString &line = lines[i];
        const qsizetype separator = line.indexOf(QLatin1Char('='));
        if (separator < 0)
            continue;
        const QString table = line.left(separator);
        const QString column = line.mid(separator + 1);
        const QString rest = column.mid(3).toLower();
        TmvDeleteFlagKind kind = dfkNone;
        if (rest == QLatin1String("deleted"))
            kind = dfkDeleted;
        else if (rest == QLatin1String("visiblestate"))
            kind = dfkVisibleState;
        UpdateDeleteState(column.left(3), table, kind);
    }
}

TmvDeleteFlagKind TmvDBConnection::PSGetDeleteFlagKindByPrefix(const QString &APrefix)
{
    if (FDelPrefixList.empty() && !FPreventDeleteFieldHandling)
        fillDeleteFlagKindsFromColumns();
    const auto found = FDelPrefixList.find(APrefix);
    return found == FDelPrefixList.end() ? dfkNone : found->second;
}

TmvDeleteFlagKind TmvDBConnection::PSGetDeleteFlagKindByTableName(const QString &ATableName)
{
    if (FDelTableList.empty() && !FPreventDeleteFieldHandling)
        fillDeleteFlagKindsFromColumns();
    const auto found = FDelTableList.find(ATableName);
    return found == FDelTableList.end() ? dfkNone : found->second;
}

// ---- System identity --------------------------------------------------------------------------------------

void TmvDBConnection::ReadSystemInfo()
{
    const QString step = QStringLiteral("TmvDBConnection.ReadSystemInfo: ");
    DebugLog(3, step + QStringLiteral("starting."));
    if (!Connected())
        SetConnected(true);
    DebugLog(3, step + QStringLiteral("FDefaultSystemID: %d."), {FDefaultSystemID});
    if (OnGetSystemID) {
        DebugLog(3, step + QStringLiteral("call user defined handler."));
        FDefaultSystemID = OnGetSystemID(this);
    }
    if (FDefaultSystemID < 1 && TableExists(this, kSystemsTable)) {
        DebugLog(3, step + QStringLiteral("retrieve system id."));
        if (!Connected())
            SetConnected(true);
        DebugLog(3, step + QStringLiteral("create query."));
        const std::shared_ptr<db::DataSet> query = PSOpenQuery(
            QStringLiteral("SELECT * FROM sysSystems WHERE SYSMySystem = 'J'"), nullptr, false, true);
        if (query->eof()) {
            DebugLog(3, step + QStringLiteral("no current system found: system id will be set to zero!!"));
            FActualSystem = 0;
            FSystemName = QStringLiteral("Default System");
            FIsNotebook = false;
            FSystemActive = false;
        } else {
            const int id = query->fieldByName(QStringLiteral("SYSID"))->asInteger();
            DebugLog(3, step + QStringLiteral("current system found: %d"), {id});
            FActualSystem = id;
            FSystemName = query->fieldByName(QStringLiteral("SYSName"))->asString();
            // The structure text names the flags SYSNotebook and SYSActive.
            FIsNotebook = SameText(columnText(*query, {"SYSIsNotebook", "SYSNotebook"}), QStringLiteral("J"));
            FSystemActive = SameText(columnText(*query, {"SYSIsActive", "SYSActive"}), QStringLiteral("J"));
            const QString guid = columnText(*query, {"SYSGUID"});
            DebugLog(3, step + QStringLiteral("  read guid: %s"), {guid});
            if (!guid.isEmpty()) {
                const QUuid parsed = QUuid::fromString(guid);
                if (!parsed.isNull())
                    FGUID = parsed;
            }
        }
    } else {
        DebugLog(3, step + QStringLiteral("alternate: set system id to %d."), {FDefaultSystemID});
        FActualSystem = FDefaultSystemID;
    }
    DebugLog(3, step + QStringLiteral("------------------------------------------------------"));
}

QString TmvDBConnection::SystemName()
{
    if (FActualSystem == -1)
        ReadSystemInfo();
    return FSystemName;
}

QString TmvDBConnection::StringGUID() const
{
    return FGUID.toString(QUuid::WithBraces).toUpper();
}

void TmvDBConnection::CheckReplication()
{
    if (!Connected() || !TableExists(this, kSystemsTable)) {
        FReplicate = false;
        return;
    }
    const QString sql =
        Format(QStringLiteral("SELECT Count(*) As Anz FROM sysSystems WHERE (SYSDeleteTimeStamp Is "
                              "Null) OR (SYSDeleteTimeStamp < %s)"),
               {FormatDateTime(SQLDateFormat, Date())});
    FReplicate = PSQueryValue(sql, Variant(1), nullptr, true).toInt() > 1;
}

void TmvDBConnection::CheckStoredSystemID(const TmvShowStoreIDDialogEvent &ACallback)
{
    if (FRegistryKey.isEmpty())
        return;
    Registry registry(Registry::CurrentUser);
    int storedID = 0;
    const auto readStoredID = [&]() {
        if (!registry.valueExists(FRegistryKey, kSystemIDValue))
            return false;
        return TryStrToInt(registry.readString(FRegistryKey, kSystemIDValue, QString()), storedID);
    };
    bool found = readStoredID();
    const int systems =
        PSQueryValue(QStringLiteral("SELECT Count(*) As SysCount FROM sysSystems"), Variant(0), nullptr, true)
            .toInt();
    if (systems <= 1)
        return;
    if (!found && ACallback) {
        if (!ACallback(*this, FActualSystem, FSystemName))
            registry.writeString(FRegistryKey, kSystemIDValue, IntToStr(FActualSystem));
        found = readStoredID();
    }
    if (found && storedID == FActualSystem)
        return;
    bool master = false;
    if (!TryStrToBool(registry.readString(FRegistryKey, QStringLiteral("MasterSystem"), QString()), master))
        master = false;
    if (master)
        return;
    ShowErrorMessage(
        QStringLiteral("Das Programm wird wegen Verletzung der SystemID-Integrität beendet!\r\nBitte "
                       "wenden Sie sich an Ihren Systemverwalter!"));
    Abort();
}

void TmvDBConnection::PSCheckStoredSystemID(const TmvShowStoreIDDialogEvent &ACallback)
{
    CheckStoredSystemID(ACallback);
}

std::shared_ptr<ImvDBConnection> TmvDBConnection::PSReplicationDatabase()
{
    if (FDatabaseKind == mvdkTransaction)
        return nullptr;
    if (FQueryMode != qsmMSSQL)
        return FSelf;
    if (!FReplicationDatabaseChosen) {
        FReplicationDatabaseChosen = true;
        if (LogDatabaseExists()) {
            const QString database = PSDatabaseName();
            auto *log = new TmvDBConnection(this);
            try {
                log->Assign(this, objectName() + QStringLiteral("_log"));
                log->FDatabaseKind = mvdkTransaction;
                log->SetConnected(true);
                log->FActualSystem = FActualSystem;
                log->FSystemName = FSystemName;
                log->PSExecuteStatement(QStringLiteral("USE ") + database + QStringLiteral("_Log"), nullptr,
                                        nullptr, false, false);
                const int tables =
                    log->PSQueryValue(QStringLiteral("SELECT Count(*) FROM sys.tables WHERE name in "
                                                     "('sysREChangeBlocks', 'sysTableIDs')"),
                                      Variant(0), nullptr, true)
                        .toInt();
                if (tables == 2) {
                    FReplicationDatabase = log;
                } else {
                    log->SetConnected(false);
                    delete log;
                }
            } catch (...) {
                delete log;
                throw;
            }
        }
    }
    return FReplicationDatabase ? FReplicationDatabase->asInterface() : FSelf;
}

} // namespace mv
