// The driver and alias files: stored passwords, drivers, aliases, the global collections of both, the
// installed ODBC drivers and the module start-up.
#include "data/mvcDBConnection.h"

#include "base/mvuAppEnvironment.h"
#include "base/mvuStrUtils.h"
#include "base/mvuSysUtils.h"
#include "data/mvcDBConnectionInternal.h"
#include "data/mvuDBUtils.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/SysUtils.h"

#include <QFileInfo>

namespace mv {

using namespace dbconnection_detail;

namespace {

const QString kDriverKind = QStringLiteral("DriverKind");
const QString kDriverName = QStringLiteral("DriverName");
const QString kVendorLib = QStringLiteral("VendorLib");
const QString kGetDriverFunc = QStringLiteral("GetDriverFunc");
const QString kLibraryName = QStringLiteral("LibraryName");
const QString kParams = QStringLiteral("Params");
const QString kVariables = QStringLiteral("Variables");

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

void TmvDBDriverCollection::AssignToList(StringList &AList) const
{
    for (int i = 0; i < count(); ++i)
        AList.addObject(item(i)->DriverName(), unownedObject(item(i)));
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

// ---- What both collections share ------------------------------------------------------------------------

template <class TItem, const QString &(TItem::*ItemName)() const, void (TItem::*SetItemName)(const QString &)>
int TmvDBIniCollection<TItem, ItemName, SetItemName>::Compare(int Index1, int Index2) const
{
    return CompareText((this->item(Index1)->*ItemName)(), (this->item(Index2)->*ItemName)());
}

template <class TItem, const QString &(TItem::*ItemName)() const, void (TItem::*SetItemName)(const QString &)>
TItem *TmvDBIniCollection<TItem, ItemName, SetItemName>::Add(const QString &AName)
{
    if (TItem *existing = FindItem(AName))
        return existing;
    TItem *result = this->add();
    (result->*SetItemName)(AName);
    return result;
}

template <class TItem, const QString &(TItem::*ItemName)() const, void (TItem::*SetItemName)(const QString &)>
int TmvDBIniCollection<TItem, ItemName, SetItemName>::FindItemIndex(const QString &AName) const
{
    for (int i = 0; i < this->count(); ++i) {
        if (SameText((this->item(i)->*ItemName)(), AName))
            return i;
    }
    return -1;
}

template <class TItem, const QString &(TItem::*ItemName)() const, void (TItem::*SetItemName)(const QString &)>
TItem *TmvDBIniCollection<TItem, ItemName, SetItemName>::FindItem(const QString &AName) const
{
    const int index = FindItemIndex(AName);
    return index < 0 ? nullptr : this->item(index);
}

template <class TItem, const QString &(TItem::*ItemName)() const, void (TItem::*SetItemName)(const QString &)>
void TmvDBIniCollection<TItem, ItemName, SetItemName>::RemoveItem(const QString &AName)
{
    const int index = FindItemIndex(AName);
    if (index >= 0)
        this->remove(index);
}

template <class TItem, const QString &(TItem::*ItemName)() const, void (TItem::*SetItemName)(const QString &)>
void TmvDBIniCollection<TItem, ItemName, SetItemName>::LoadFromIniFile(const QString &AFileName)
{
    IniFile ini(AFileName, false);
    LoadFromIniFile(ini);
}

template <class TItem, const QString &(TItem::*ItemName)() const, void (TItem::*SetItemName)(const QString &)>
void TmvDBIniCollection<TItem, ItemName, SetItemName>::LoadFromIniFile(IniFile &AIniFile)
{
    StringList sections;
    AIniFile.readSections(sections);
    for (int i = 0; i < sections.count(); ++i)
        Add(sections[i])->ReadFromIniSection(AIniFile);
}

template <class TItem, const QString &(TItem::*ItemName)() const, void (TItem::*SetItemName)(const QString &)>
void TmvDBIniCollection<TItem, ItemName, SetItemName>::ReloadFromIniFile()
{
    this->clear();
    if (!FIniFileName.isEmpty())
        LoadFromIniFile(FIniFileName);
}

template <class TItem, const QString &(TItem::*ItemName)() const, void (TItem::*SetItemName)(const QString &)>
void TmvDBIniCollection<TItem, ItemName, SetItemName>::SaveToIniFile(const QString &AFileName)
{
    IniFile ini(AFileName, false);
    SaveToIniFile(ini);
    ini.updateFile();
}

template <class TItem, const QString &(TItem::*ItemName)() const, void (TItem::*SetItemName)(const QString &)>
void TmvDBIniCollection<TItem, ItemName, SetItemName>::SaveToIniFile(IniFile &AIniFile)
{
    restrictFileToOwner(AIniFile.fileName());
    eraseAllSections(AIniFile);
    for (int i = 0; i < this->count(); ++i)
        this->item(i)->WriteToIniSection(AIniFile);
}

template <class TItem, const QString &(TItem::*ItemName)() const, void (TItem::*SetItemName)(const QString &)>
void TmvDBIniCollection<TItem, ItemName, SetItemName>::SaveToIniFile()
{
    if (!FIniFileName.isEmpty())
        SaveToIniFile(FIniFileName);
}

template <class TItem, const QString &(TItem::*ItemName)() const, void (TItem::*SetItemName)(const QString &)>
void TmvDBIniCollection<TItem, ItemName, SetItemName>::SetIniFileName(const QString &Value)
{
    if (Value == FIniFileName)
        return;
    FIniFileName = Value;
    ReloadFromIniFile();
}

template class TmvDBIniCollection<TmvDBDriverItem, &TmvDBDriverItem::DriverName, &TmvDBDriverItem::SetDriverName>;
template class TmvDBIniCollection<TmvDBAliasItem, &TmvDBAliasItem::AliasName, &TmvDBAliasItem::SetAliasName>;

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

} // namespace mv
