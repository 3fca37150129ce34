#pragma once
// Drivers and aliases of the connection component.
//
// A driver definition names how to reach one kind of database (its kind, client library and default
// connection parameters); an alias is a named connection set-up on top of one driver. Both live in
// process-wide collections that are created when the module starts and freed when it ends, each backed by
// an INI file:
//   mvdbdrv.ini   one section per driver, in the folder "morvane" of the common data folder (the program
//                 folder when that folder does not exist)
//   mvdbcon.ini   one section per alias: the first that exists of "morvane" in the common data folder and
//                 the program folder; when neither has one, beside mvdbdrv.ini
// Changes reach the files only through SaveToIniFile. Both files can hold passwords: they are written
// readable by their owner only (0600), and a "Password" parameter is written in its stored form ("PWD" +
// hex of the scrambled text), never in the clear.
//
// At start the collection gets the built-in drivers that the driver file does not define itself; those
// for ODBC sources only when unixODBC lists a matching installed driver (odbcinst.ini).
//
// Everything here is used from the main thread; nothing locks.
//
// TmvDBConnection, the one database connection component of the library, and the stand-in for the
// platform connection it wraps.
//
// The component wraps one inner connection of one of two kinds: dbExpress (the SQL Server driver) or
// FireDAC (SQLite, SQL Server, ODBC, Firebird). It gets one by applying an alias of the global alias
// collection, by ApplySettings (always dbExpress) or by InitDirectSQLiteDatabase (FireDAC); switching the
// kind frees the other one. Every other part of the system sees it only through ImvDBConnection.
//
// Ownership: the component is a QObject owned by its Qt parent (or by whoever created it without one).
// asInterface() and the clones of the pool hand out shared pointers that do not own it, so they must not
// outlive it; PSClone without an owner hands out an owning one.
//
// Statements: connect on demand, SQLite texts are rewritten from the SQL Server dialect, every other text
// passes the SQL conversion hook, FireDAC statements on the main thread run between the two busy hooks,
// and every failing statement is appended to the SQL error log before the unchanged error reaches the
// caller. Transactions nest; an inner rollback turns the outermost end into a rollback.
//
// Passwords: the "Password" parameter is never logged, and no message of the component shows it.
//
// The component is used from one thread at a time and takes no locks.
#include "base/mvcLogSystem.h"
#include "base/mviDataSet.h"
#include "data/mvuCollections.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mv {

class IniFile;
class TmvDBConnection;
class TmvDBDriverCollection;
class TmvDBAliasCollection;

// The kind of inner connection a driver needs. In the driver file it is the enumerator's name.
enum TmvDBDriverKind { dkDbExpress, dkAnyDAC };

// ---- Drivers ------------------------------------------------------------------------------------------

class TmvDBDriverItem : public CollectionItem {
public:
    explicit TmvDBDriverItem(Collection *ACollection);

    // The key: the section name in the driver file.
    const QString &DriverName() const { return FDriverName; }
    void SetDriverName(const QString &Value) { FDriverName = Value; }
    // dkDbExpress unless set. No value for a section whose "DriverKind" names neither kind: such a
    // driver sets up no inner connection.
    std::optional<TmvDBDriverKind> DriverKind() const { return FDriverKind; }
    void SetDriverKind(std::optional<TmvDBDriverKind> Value) { FDriverKind = Value; }
    // Client library and its entry function (dbExpress drivers only).
    const QString &VendorLib() const { return FVendorLib; }
    void SetVendorLib(const QString &Value) { FVendorLib = Value; }
    const QString &GetDriverFunc() const { return FGetDriverFunc; }
    void SetGetDriverFunc(const QString &Value) { FGetDriverFunc = Value; }
    // The default connection parameters as comma text.
    const QString &Params() const { return FParams; }
    void SetParams(const QString &Value) { FParams = Value; }
    // dbExpress: the driver library; FireDAC: the driver ID ("SQLite", "MSSQL", "ODBC", "FireBird").
    const QString &LibraryName() const { return FLibraryName; }
    void SetLibraryName(const QString &Value) { FLibraryName = Value; }

    // Reads the section of DriverName: "DriverKind" (missing or empty: dkDbExpress), then only the keys
    // of that kind (dbExpress "VendorLib", "Params", "GetDriverFunc", "LibraryName"; FireDAC "DriverName"
    // into LibraryName, and "Params"). Missing keys read as empty. For an unknown kind nothing else is
    // read; the section's lines are kept as they are so that writing gives them back unchanged.
    void ReadFromIniSection(IniFile &AIniFile);
    // Writes "DriverKind" and the keys of the kind in the order above (a "Password" in Params in its
    // stored form); a driver of no kind writes back the lines it was read from.
    void WriteToIniSection(IniFile &AIniFile) const;

private:
    QString FDriverName;
    std::optional<TmvDBDriverKind> FDriverKind = dkDbExpress;
    QString FVendorLib;
    QString FGetDriverFunc;
    QString FParams;
    QString FLibraryName;
    StringList FUnknownSection; // "key=value" lines of a section of no kind
};

// What the driver and the alias collection share: items named by a key (ItemName), looked up ignoring
// case, one section each in an INI file. Defined for those two collections only.
template <class TItem, const QString &(TItem::*ItemName)() const, void (TItem::*SetItemName)(const QString &)>
class TmvDBIniCollection : public TypedCollection<TItem, TmvCollection> {
public:
    // Items compare by their name, ignoring case.
    int Compare(int Index1, int Index2) const override;

    // The item of that name (ignoring case), or a new one with that name at the end.
    TItem *Add(const QString &AName);
    // -1 when there is none.
    int FindItemIndex(const QString &AName) const;
    TItem *FindItem(const QString &AName) const; // nullptr when there is none
    TItem *FindItemID(int ID) const { return this->findItemID(ID); }
    TItem *GetItem(int Index) const { return this->item(Index); } // EListError out of range
    void SetItem(int Index, const TItem &Value) { this->setItem(Index, Value); }
    TItem *Insert(int Index) { return this->insert(Index); }
    // Deletes the item of that name when there is one.
    void RemoveItem(const QString &AName);

    // Every section of the file: Add(section name), then the item reads its section. Items already
    // present are updated, none is removed. A missing file loads as empty.
    void LoadFromIniFile(const QString &AFileName);
    void LoadFromIniFile(IniFile &AIniFile);
    // Clears, then loads from IniFileName when it is set.
    void ReloadFromIniFile();
    // Erases every section the file holds, then every item writes its section. The file is made
    // readable by its owner only. The overload with a file name writes the file (EIniFileException when
    // it cannot); with an open file, the caller decides when it is written.
    void SaveToIniFile(const QString &AFileName);
    void SaveToIniFile(IniFile &AIniFile);
    // Saves to IniFileName; nothing happens when it is empty.
    void SaveToIniFile();

    const QString &IniFileName() const { return FIniFileName; }
    // A different name is stored and the collection reloaded from it.
    void SetIniFileName(const QString &Value);

private:
    QString FIniFileName;
};

class TmvDBDriverCollection
    : public TmvDBIniCollection<TmvDBDriverItem, &TmvDBDriverItem::DriverName, &TmvDBDriverItem::SetDriverName> {
public:
    TmvDBDriverCollection() = default;

    // Adds every DriverName with its item as the line's object, in collection order. The list does not
    // own the items.
    void AssignToList(StringList &AList) const;
};

// ---- Aliases ------------------------------------------------------------------------------------------

class TmvDBAliasItem;

// Settings of an alias that are no connection parameters; kept in the alias's Variables.
class TmvAliasProperties {
public:
    explicit TmvAliasProperties(TmvDBAliasItem *AAlias) : FAlias(AAlias) {}

    // Variables "SuppressCalendarSync": true only for a value that reads as the integer 1.
    bool SuppressCalendarSync() const;
    void SetSuppressCalendarSync(bool Value); // "1" or "0"

private:
    TmvDBAliasItem *FAlias;
};

class TmvDBAliasItem : public CollectionItem {
public:
    explicit TmvDBAliasItem(Collection *ACollection);
    ~TmvDBAliasItem() override;

    // The key: the section name in the alias file.
    const QString &AliasName() const { return FAliasName; }
    void SetAliasName(const QString &Value) { FAliasName = Value; }
    const QString &DriverName() const { return FDriverName; }
    // A different value looks the driver up in the global driver collection (ignoring case). Found: the
    // driver becomes the alias's driver, VendorLib, GetDriverFunc and LibraryName are copied from it and
    // Params becomes the driver's parameters. Not found: no driver, VendorLib and GetDriverFunc empty,
    // LibraryName "ODBC", Params empty.
    void SetDriverName(const QString &Value);
    // The driver of DriverName as it was found when DriverName was set; nullptr when there was none or
    // when that driver has been deleted since.
    TmvDBDriverItem *Driver() const;

    // name=value settings that are no connection parameters.
    StringList &Variables() { return FVariables; }
    const StringList &Variables() const { return FVariables; }
    const QString &VendorLib() const { return FVendorLib; }
    void SetVendorLib(const QString &Value) { FVendorLib = Value; }
    const QString &GetDriverFunc() const { return FGetDriverFunc; }
    void SetGetDriverFunc(const QString &Value) { FGetDriverFunc = Value; }
    const QString &LibraryName() const { return FLibraryName; }
    void SetLibraryName(const QString &Value) { FLibraryName = Value; }
    // name=value connection parameters. A "Password" that begins with "PWD" is a stored password.
    StringList &Params() { return FParams; }
    const StringList &Params() const { return FParams; }
    void SetParams(const StringList &Value); // replaces the whole list
    TmvAliasProperties &Properties() { return *FProperties; }
    const TmvAliasProperties &Properties() const { return *FProperties; }

    // Reads the section of AliasName: "DriverName" first (SetDriverName, so the driver's defaults come
    // in), then "Variables" (comma text), then "VendorLib", "GetDriverFunc" and "LibraryName", each
    // keeping the driver's value when the key is missing or empty. Every other key is set into Params by
    // name; an empty value removes that parameter.
    void ReadFromIniSection(IniFile &AIniFile);
    // Writes "DriverName", "Variables" (only when there are any), each of VendorLib, GetDriverFunc and
    // LibraryName only when the alias has a driver and the value differs from the driver's, then each
    // parameter as its own key ("Password" in its stored form; lines without a name are left out).
    void WriteToIniSection(IniFile &AIniFile) const;

    // A new connection owned by AOwner with AliasName set to this alias. An alias without a driver
    // raises Exception "Es wurde kein Datenbanktreiber für den Alias %s definiert.". Defined with
    // TmvDBConnection.
    TmvDBConnection *CreateConnection(QObject *AOwner);

private:
    QString FAliasName;
    QString FDriverName;
    int FDriverID = -1; // ID of the driver in the global driver collection, -1 for none
    StringList FVariables;
    QString FVendorLib;
    QString FGetDriverFunc;
    QString FLibraryName;
    StringList FParams;
    std::unique_ptr<TmvAliasProperties> FProperties;
};

class TmvDBAliasCollection
    : public TmvDBIniCollection<TmvDBAliasItem, &TmvDBAliasItem::AliasName, &TmvDBAliasItem::SetAliasName> {
public:
    TmvDBAliasCollection() = default;

    // Replaces the list's lines with the alias names and their items, sorted by name (ignoring case).
    void AssignToList(StringList &AList) const;

    // For an existing alias and APropName "SuppressCalendarSync" (ignoring case) that property; Null in
    // every other case.
    Variant GetCustomProperty(const QString &AAliasName, const QString &APropName) const;
};

// ---- The global collections ---------------------------------------------------------------------------

// Both exist from module start to module end (nullptr outside).
TmvDBDriverCollection *dbDriverCollection();
TmvDBAliasCollection *dbAliasCollection();

// Adds the built-in drivers that ACollection has no driver of that name for; those that need an
// installed ODBC driver only when AIsODBCDriverInstalled answers true for one of the names they accept.
void AddBuiltInDrivers(TmvDBDriverCollection &ACollection,
                       const std::function<bool(const QString &)> &AIsODBCDriverInstalled);

// ---- Installed ODBC drivers (unixODBC) ----------------------------------------------------------------

// Names of the installed ODBC drivers as unixODBC lists them (the sections of odbcinst.ini); empty when
// it lists none.
QStringList installedODBCDrivers();
// Where the module start asks for the installed drivers; installedODBCDrivers unless replaced. An empty
// function puts installedODBCDrivers back.
void setODBCDriverProbe(std::function<QStringList()> AProbe);
// True when the probe lists a driver of that name, ignoring case (as the registry compares key names).
bool IsODBCDriverInstalled(const QString &ADriverName);

// ---- Stored passwords ---------------------------------------------------------------------------------

// The key under which alias passwords are scrambled (the same for every alias and every installation:
// files written with it must stay readable).
QString AliasPasswordKey();
// The stored form of a password parameter: empty stays empty, a text that begins with "PWD" is taken as
// stored already, anything else becomes "PWD" + hex of the text scrambled under AliasPasswordKey.
QString AliasStoredPassword(const QString &APassword);

// Restricts the file to its owner (0600), creating it empty when it does not exist, so that a following
// write (which keeps the file's mode) never leaves it readable by others. Failures are ignored.
void restrictFileToOwner(const QString &AFileName);

// ---- Module start-up ----------------------------------------------------------------------------------

// Creates the driver collection from mvdbdrv.ini, adds the built-in drivers, then the alias collection.
void startDBConnection();
// Frees the alias and the driver collection.
void finishDBConnection();

// Raised by the transaction operations.
MV_DECLARE_EXCEPTION(ETransactionException, Exception)

// ---- The inner connection -------------------------------------------------------------------------------

// The platform connection object the component wraps: the settings and parameters the dbExpress or
// FireDAC connection has, and the back-end of the data-set layer that it opens from them.
//
// Parameters are name=value lines, names ignoring case. Back-ends by kind and driver:
//   FireDAC "SQLite"          SQLite file "Database"; "OpenMode" ReadWrite does not create a missing file,
//                             ReadOnly opens it read-only. "Encrypt" set fails the open: this SQLite has
//                             no encryption, and an unencrypted file must never stand in for one.
//   FireDAC "MSSQL"           ODBC (FreeTDS unless "ODBCDriver" names another) to "Server"/"Database"
//   FireDAC "ODBC"            ODBC data source "DataSource", or the connection string "ODBCAdvanced"
//   FireDAC "FB", "IB", "FireBird"  Firebird "Database" on "Server"
//   dbExpress                 ODBC (FreeTDS unless "ODBCDriver" names another) to "HostName"/"DataBase"
// with "User_Name" and "Password" as the login. The back-end object is made on first use and made anew
// when the settings have changed since; opening an unknown driver raises DatabaseError of kind Connection.
class InnerConnection {
public:
    explicit InnerConnection(TmvDBDriverKind AKind);
    ~InnerConnection();
    InnerConnection(const InnerConnection &) = delete;
    InnerConnection &operator=(const InnerConnection &) = delete;

    TmvDBDriverKind kind() const { return m_kind; }

    // dbExpress: the driver name, its client library, entry function and driver library.
    QString driverName;
    QString vendorLib;
    QString getDriverFunc;
    QString libraryName;
    // FireDAC: the driver ID is the parameter "DriverID".
    QString driverID() const;
    void setDriverID(const QString &AValue);

    StringList &params() { return m_params; }
    const StringList &params() const { return m_params; }
    bool loginPrompt = false;

    // Takes over the settings and parameters of ASource (the back-end is not shared).
    void assignSettings(const InnerConnection &ASource);

    void open();
    void close();
    bool isConnected() const;
    bool inTransaction() const;
    // The back-end, made from the settings when there is none yet or they have changed; not opened.
    db::Connection *backend();
    // The back-end as it is; null before the first use.
    db::Connection *existingBackend() const { return m_backend.get(); }

private:
    QString settingsText() const;

    TmvDBDriverKind m_kind;
    StringList m_params;
    std::unique_ptr<db::Connection> m_backend;
    QString m_backendSettings; // settingsText() the back-end was made with
};

// Makes the back-end for an inner connection. Tests put in their own; an empty function puts the default
// (defaultInnerBackend) back.
using InnerBackendFactory = std::function<std::unique_ptr<db::Connection>(const InnerConnection &)>;
void setInnerBackendFactory(InnerBackendFactory AFactory);
std::unique_ptr<db::Connection> defaultInnerBackend(const InnerConnection &AInner);

// ---- Settings of the component ---------------------------------------------------------------------------

// The fallback passwords of the SQL Server administrator login "sa", in the order they are tried (see
// Connected). Entries may be stored passwords ("PWD" + hex, scrambled under AliasPasswordKey), which is
// how they should be kept wherever they are configured. Empty by default: no password is built in, so
// without configuration nothing is guessed.
QStringList saFallbackPasswords();
void setSaFallbackPasswords(const QStringList &APasswords);
// Where they are configured: the value SaFallbackPasswordsValue of the key SaFallbackPasswordsKey of the
// registry stand-in, the current user's store first, else the machine's; a comma text of stored
// passwords ("PWD" + hex, AliasStoredPassword). Entries in the clear are ignored. The module start takes
// them (an empty list when nothing is configured).
inline constexpr char SaFallbackPasswordsKey[] = "Software\\Morvane\\Database";
inline constexpr char SaFallbackPasswordsValue[] = "SAFallbackPasswords";
QStringList configuredSaFallbackPasswords();

// ---- The optimised query ---------------------------------------------------------------------------------

// A data set that finds its fields by name through a field cache instead of scanning the field list.
// FindDataSetField finds the cache through the data set.
class TmvOptimizedADQuery : public db::DataSet, public ImvFieldCacheEnabledDataSet {
    Q_OBJECT

public:
    explicit TmvOptimizedADQuery(QObject *AOwner = nullptr);
    ~TmvOptimizedADQuery() override;

    // The field from the cache; none found and ADoError: DatabaseError "Das Feld '%s' wurde nicht
    // gefunden".
    db::Field *FindField(const QString &AFieldName, bool ADoError);
    // ImvFieldCacheEnabledDataSet: both answer the field from the cache, null when there is none (only
    // FindField with ADoError raises).
    db::Field *FindField(const QString &AFieldName) override { return FindField(AFieldName, false); }
    db::Field *FieldByName(const QString &AFieldName) override { return FindField(AFieldName, false); }

    TmvDataSetFieldCache &fieldCache() { return *FFieldCache; }

private:
    std::unique_ptr<TmvDataSetFieldCache> FFieldCache;
};

// ---- The component ---------------------------------------------------------------------------------------

// An object that wants to know when a connection component it uses is destroyed (the platform's free
// notification): PSFreeNotification registers it, and the component's destructor calls componentFreed.
class FreeNotificationTarget {
public:
    virtual ~FreeNotificationTarget() = default;
    virtual void componentFreed(QObject *AComponent) = 0;
};

enum TmvFieldTypeInfo { ftiNormal, ftiUnicode };

class TmvDBConnection : public QObject,
                        public ImvLogSaveProvider,
                        public ImvUnicodeCache,
                        public ImvDBConnection {
    Q_OBJECT

public:
    using TmvDBConnectionSetParams = std::function<void(TmvDBConnection *Sender)>;
    using TdxGetSystemID = std::function<int(TmvDBConnection *Sender)>;
    using TConnectionEvent = std::function<void(TmvDBConnection *Sender)>;
    // Called before opening while LoginPrompt is on, with the parameters to log in with.
    using TLoginEvent = std::function<void(TmvDBConnection *Sender, StringList &ALoginParams)>;

    // No inner connection yet; AutoAlias, AutoAddToDesignerList and AutoReadDataStructure on, LoginPrompt
    // off, dialect qsmMSSQL, actual system -1, kind mvdkData, ignored tables "sysREChangeBlocks",
    // "sysTableIDs", "sysSystems" and "sysConfig" (the settings name this installation's own folders; their
    // writer never replicates, and received blocks for ignored tables are refused).
    explicit TmvDBConnection(QObject *AOwner = nullptr);
    ~TmvDBConnection() override;

    // A shared pointer to this component that does not own it.
    std::shared_ptr<ImvDBConnection> asInterface() const { return FSelf; }

    // ---- Setting the connection up

    const QString &AliasName() const { return FAliasName; }
    // A different name is stored; when the global alias collection has that alias the component
    // disconnects, applies it and derives the dialect from its driver. An unknown name is only stored.
    // An alias without a driver raises Exception "Es wurde kein Datenbanktreiber für den Alias %s
    // definiert."; an alias whose driver is of no kind leaves the component without inner connection.
    void SetAliasName(const QString &Value);
    bool AutoAlias() const { return FAutoAlias; }
    // When it changes: stored, then the command-line alias (switch A) is applied.
    void SetAutoAlias(bool Value);
    // After the component was loaded: applies the command-line alias.
    void Loaded();

    // Sets up a FireDAC SQLite connection to AFileName, created with UTF-8 text when it is missing;
    // dialect qsmSQLite. A non-empty AEncryptionString asks for an encrypted file, which connecting
    // refuses. Opens nothing; the result means nothing.
    bool InitDirectSQLiteDatabase(const QString &AFileName, const QString &AEncryptionString);
    // Nothing for null. Otherwise disconnects, switches to dbExpress and takes "DriverName",
    // "GetDriverFunc", "LibraryName", "Params" (comma text) and "VendorLib" from the list; a non-empty
    // "AliasName" is then set as AliasName.
    void ApplySettings(const StringList *AParams);
    // Disconnects, switches to dbExpress; with an alias name only sets that alias, otherwise takes every
    // non-empty one of DriverName, GetDriverFunc, LibraryName, Params (comma text) and VendorLib.
    void ApplySettings(const TmvConnectionDescription &cd);
    // ApplySettings with a description from ASection: "Alias", else "AliasName"; when both are empty
    // also DriverName, GetDriverFunc, LibraryName, Params and VendorLib (default "noname.dll").
    void ApplySettingsFromINI(IniFile &AIniFile, const QString &ASection);
    void ApplySettingsFromINI(const QString &AFileName, const QString &ASection);

    // Copies the set-up of ASource under the component name ADataBaseName: AliasName (applying the alias),
    // the inner connection's settings and the dialect when the alias gave none (a directly set-up
    // connection), AutoAlias, OnSetParams, DefaultSystemID, the actual system, SystemIDRegKey,
    // OnGetSystemID, IgnoreTables, Replicate, LoginPrompt and the connect and login events; switches
    // AutoReadDataStructure off, copies the source's table information and finally connects when the
    // source is connected. Anything but a TmvDBConnection is ignored.
    void Assign(QObject *ASource, const QString &ADataBaseName);
    // A new component owned by AOwner, assigned from this one.
    TmvDBConnection *Clone(QObject *AOwner, const QString &ADataBaseName);

    // The dialect from DriverName (ignoring case): "SQL Server", "SQLServer", "SQLSERVER ODBC",
    // "FD SQL Server" qsmMSSQL; "ASA ODBC", "VFSSQL" qsmSQLANYWHERE; "FOXPRO ODBC" qsmFoxPro; "ACCESS ODBC"
    // qsmMSAccess; "Centura SQLBase ODBC" qsmCenturaSQLBase; "IBM INFORMIX ODBC DRIVER" qsmInformix;
    // "FD SQLITE" qsmSQLite; "FD FIREBIRD" qsmFireBird; "PERVASIVE ODBC" qsmPERVASIVE; else qsmStandard.
    virtual void UpdateQueryMode();
    static TServerQueryMode QueryModeOfDriver(const QString &ADriverName);

    // The driver name of the current alias's driver, else the alias's DriverName, else empty.
    QString DriverName() const;
    // The inner connection; null while there is none.
    InnerConnection *Inner() const { return FInner.get(); }

    // ---- Connecting

    bool Connected() const;
    // True runs the connect step:
    //  1. no inner connection: EAssertionFailed "There is no alias assigned. Please assign an valid alias
    //     name";
    //  2. OnSetParams;
    //  3. dbExpress: "Reconnect" False, "EnableLargeint" True when empty, and user "sa" without password
    //     gets the first fallback password; FireDAC on SQLite: the function like (see below);
    //  4. opening; a failed login of "sa" (the message names 'sa', or "sa" on a FireDAC MSSQL connection)
    //     tries the fallback passwords: the first one unless it was in use, then, only when no password
    //     was given, each further one in order. When none gets in, the last login error is raised
    //     (DatabaseError of kind Connection); any other error passes unchanged;
    //  5. unless PreventSetGlobals, the global SQL date formats for the dialect;
    //  6. the delete-flag kinds (none in a dialect without a catalog reader, see HasCatalogReader); then,
    //     while the actual system is below 1, ReadSystemInfo and CheckReplication.
    // When a step after opening fails, the inner connection is closed again before the error reaches the
    // caller: Connected() is false.
    // False closes the inner connection and forgets the actual system (-1).
    // BeforeConnect/AfterConnect and BeforeDisconnect/AfterDisconnect run around the steps.
    void SetConnected(bool Value);
    bool LoginPrompt() const { return FLoginPrompt; }
    void SetLoginPrompt(bool Value) { FLoginPrompt = Value; }

    // The SQLite function like(pattern, value) that replaces SQLite's two-argument LIKE: "%" any run of
    // characters, "_" one character, "\" takes the next character literally (a lone "\" at the end stands
    // for itself); letters compare ignoring case, all of them (case folding), not only ASCII. Null when
    // either argument is NULL, as SQL's LIKE. Numbers and blobs compare by their text.
    static Variant likeFunction(const std::vector<Variant> &AArgs);
    static bool likeMatches(const QString &APattern, const QString &AValue);

    // ---- Properties

    bool AutoAddToDesignerList() const { return FAutoDesignerList; }
    // When it changes the name leaves the connection registry, and comes back when it is switched on.
    void SetAutoAddToDesignerList(bool Value);
    // The component name (objectName). The connection registry follows every rename.
    void SetName(const QString &AName) { setObjectName(AName); }

    bool AutoReadDataStructure() const { return FAutoReadDataStructure; }
    void SetAutoReadDataStructure(bool Value) { FAutoReadDataStructure = Value; }
    bool HandleMemoAsBinary() const { return FHandleMemoAsBinary; }
    void SetHandleMemoAsBinary(bool Value) { FHandleMemoAsBinary = Value; }
    bool PreventSetGlobals() const { return FPreventSetGlobals; }
    void SetPreventSetGlobals(bool Value) { FPreventSetGlobals = Value; }
    bool PreventDeleteFieldHandling() const { return FPreventDeleteFieldHandling; }
    void SetPreventDeleteFieldHandling(bool Value) { FPreventDeleteFieldHandling = Value; }
    bool InternalMultipleTransactionsSupported() const { return false; }

    StringList &IgnoreTables() { return FIgnoreTables; }
    // Copies the lines.
    void SetIgnoreTables(const StringList &Value);

    int DefaultSystemID() const { return FDefaultSystemID; }
    void SetDefaultSystemID(int Value) { FDefaultSystemID = Value; }
    const QString &SystemIDRegKey() const { return FRegistryKey; }
    void SetSystemIDRegKey(const QString &Value) { FRegistryKey = Value; }
    // The actual system; -1 while unknown.
    int SystemID() const { return FActualSystem; }
    // Reads the system identity first while the actual system is -1.
    QString SystemName();
    const QUuid &GUID() const { return FGUID; }
    // With braces.
    QString StringGUID() const;
    bool SystemActive() const { return FSystemActive; }
    bool IsNotebook() const { return FIsNotebook; }
    bool Replicate() const { return FReplicate; }
    void SetReplicate(bool Value) { FReplicate = Value; }
    bool PSReplicationActive() const { return FReplicate; }
    void SetPSReplicationActive(bool Value) { FReplicate = Value; }
    void SetDatabaseKind(TmvDatabaseKind Value) { FDatabaseKind = Value; }

    // Events.
    TmvDBConnectionSetParams OnSetParams;
    TdxGetSystemID OnGetSystemID;
    TConnectionEvent BeforeConnect;
    TConnectionEvent AfterConnect;
    TConnectionEvent BeforeDisconnect;
    TConnectionEvent AfterDisconnect;
    TLoginEvent OnLogin;

    // ---- Delete-flag kinds, system identity, replication switch

    // Sets the kind of the prefix and of the table, replacing earlier entries.
    void UpdateDeleteState(const QString &APrefix, const QString &ATableName, TmvDeleteFlagKind ADelete);
    // Reads the identity of this installation from sysSystems (the row with SYSMySystem 'J'), or takes
    // DefaultSystemID (after OnGetSystemID) when that is set or the table is missing.
    void ReadSystemInfo();
    // Replication is on when sysSystems has more than one live row.
    void CheckReplication();
    // The workstation check against the system ID stored in the registry under SystemIDRegKey; a
    // mismatch shows the integrity message and ends with a silent abort (EAbort) unless the key says
    // "MasterSystem".
    void CheckStoredSystemID(const TmvShowStoreIDDialogEvent &ACallback);

    // ---- ImvDBConnection

    void PSAssign(QObject *Source, const QString &ADatabaseName) override;
    std::shared_ptr<ImvDBConnection> PSClone(QObject *AOwner, const QString &ADatabaseName) override;
    void PSConnect(bool Connect) override;
    bool PSGetConnected() override;
    // The first clone of the pool not in use, else a new one named <name>_POOL<n>.
    std::shared_ptr<ImvDBConnection> PSGetPooledClone() override;
    void PSReleaseToPool() override;
    // Depth 0: a real transaction starts (the inner connection must be open); the depth grows by one.
    void PSStartTransaction() override;
    // Below depth 1: ETransactionException "Es wurden zu viele Transaktionen aufgehoben. <name>". The
    // outermost end commits only when it commits and no inner level rolled back; otherwise it rolls back.
    // A commit that fails is rolled back before its error reaches the caller: the level has ended either
    // way, so the caller does not end it again.
    void PSEndTransaction(bool Commit) override;
    bool PSInTransaction() override;
    void PSFreeNotification(QObject *AComponent) override;
    QObject *PSSelf() override { return this; }
    // ---- The statement as sent

    // The text a statement of the SQL Server dialect reaches the driver with, in three stages:
    //  1. building: the Ex routines format ASQL with Params and, with AddDelete, add the table's
    //     soft-delete condition (FormatSQLWithDeleteCondition; never with PreventDeleteFieldHandling);
    //  2. rewriting: qsmSQLite texts go through the SQLite rewriter (TOP n -> LIMIT n, ISNULL -> IFNULL,
    //     SUM -> TOTAL), then the SQL conversion hook sees the text unless SystemQuery or
    //     PreventDeleteFieldHandling;
    //  3. the driver binds, without changing what the statement does: named markers become "?"
    //     (QtSql), and a one-row INSERT's plain literals become parameters so that rows of one shape
    //     share one prepared statement (Firebird and SQLite, one scan in platform/db/LiteralParameters.h).
    // This answers the text after stage 2: what PSExecuteStatement, PSOpenQuery and their Ex forms hand
    // the driver. The "mv.data.sql" logging category shows each one after stage 3, as the driver prepares
    // it, with its number of values and never the values. PSPrepareQueryEx differs: it skips the SQLite
    // rewriter. The soft-delete condition of stage 1 may read the table's columns; nothing else asks the
    // database.
    QString StatementTextAsSent(const QString &ASQL, bool SystemQuery = false);
    QString StatementTextAsSent(const QString &ASQL, const FormatArgs &Params, bool AddDelete,
                                bool SystemQuery = false);

    // Connects when needed (still not connected: EAssertionFailed "Please connect to database, before
    // executing sql-statements."), rewrites SQLite texts, passes the conversion hook unless SystemQuery or
    // PreventDeleteFieldHandling, and runs the text. Without a result set a FireDAC text whose first word
    // (up to the first blank) is SELECT is opened, anything else executed. A dbExpress statement that
    // loses the connection outside any transaction is run once more after reconnecting; inside one the
    // error reaches the caller, since reconnecting would have dropped the transaction.
    int PSExecuteStatement(const QString &ASQL, db::Params *AParams, std::shared_ptr<db::DataSet> *ResultSet,
                           bool RequestLive, bool SystemQuery) override;
    std::shared_ptr<db::DataSet> PSOpenQuery(const QString &ASQL, db::Params *AParams, bool RequestLive,
                                             bool SystemQuery) override;
    std::shared_ptr<db::DataSet> PSOpenQueryEx(const QString &ASQL, const FormatArgs &Params, bool AddDelete,
                                               bool RequestLive, bool SystemQuery) override;
    Variant PSQueryValue(const QString &ASQL, const Variant &ADefault, db::Params *AParams,
                         bool SystemQuery) override;
    Variant PSQueryValueEx(const QString &ASQL, const FormatArgs &Params, const Variant &ADefault,
                           bool AddDelete, bool SystemQuery) override;
    void PSFlushSchemaCache(const QString &ATableName) override;
    // The text passes the conversion hook unless SystemQuery; it is not rewritten for SQLite.
    db::DataSet *PSPrepareQueryEx(const QString &ASQL, const FormatArgs &Params, bool AddDelete,
                                  QObject *AOwner, bool SystemQuery) override;
    QString PSGetTablePrefix(const QString &ATableName) override;
    int64_t PSGenID(const QString &ATableName, int ASystem, int ACount) override;
    int PSSystemID() override { return FActualSystem; }
    // "dbx." + the parameter "Database", or + the component's identity in hexadecimal.
    QString PSSessionName() override;
    QString PSAliasName() override { return FAliasName; }
    QString PSDatabaseName() override;
    void PSGetTableNames(StringList &AList, bool ASystemTables) override;
    bool PSTableExists(const QString &ATableName, bool ForceReloadTables) override;
    TServerQueryMode PSGetQueryMode() override { return FQueryMode; }
    int PSGetDatabaseLimit() override;
    int PSGetDatabaseSize() override;
    TmvDatabaseKind PSGetDatabaseKind() override { return FDatabaseKind; }
    TmvDeleteFlagKind PSGetDeleteFlagKindByPrefix(const QString &APrefix) override;
    TmvDeleteFlagKind PSGetDeleteFlagKindByTableName(const QString &ATableName) override;
    bool PSReplicate(const QString &ATableName) override;
    bool PSShallReplicate(const QString &ATableName, TmvReplicationMode AWantReplicate) override;
    bool PSSaveChangeBlock(QObject *ARep, bool FreeRepObject) override;
    std::shared_ptr<ImvDBConnection> PSReplicationDatabase() override;
    bool PSGetReplicationActive() override { return FReplicate; }
    void PSSetReplicationActive(bool Value) override { FReplicate = Value; }
    bool PSUnicodeEnabled() override { return FQueryMode == qsmMSSQL; }
    QString PSUnicodeStringPrefix() override;
    bool PSIsFieldUnicode(const QString &ATableName, const QString &AFieldName) override;
    void PSCheckStoredSystemID(const TmvShowStoreIDDialogEvent &ACallback) override;
    StringList &PSReplicationIgnoreTables() override { return FIgnoreTables; }
    QString PSEncodeDateTime(TDateTime AValue) override;
    QString PSEncodeDate(TDateTime AValue) override;
    int PSForEachRecord(const QString &ASQL, const TmvForEachEventObj &ACallBack,
                        db::Params *AParams) override;
    int PSForEachRecordEx(const QString &ASQL, const TmvForEachEventObj &ACallBack, const FormatArgs &Params,
                          bool AddDelete, bool RequestLive, bool SystemQuery) override;
    QString PSPropertyValueByName(const QString &AName) override;
    TmvTableInfoList *PSGetTableInfoList() override { return FTableInfoList.get(); }

    // ---- ImvLogSaveProvider

    // Writes the log as one row of the log table: kind texts from AParams[0] and AParams[1] when they are
    // strings. True when the row got an ID.
    bool SaveLog(TmvLOG &ALog, const std::vector<Variant> &AParams) override;

    // ---- SQL Server

    // True when "SELECT @@VERSION" names an Express or Desktop edition (ignoring case).
    bool IsExpressEdition();
    // Whether the database <name>_log exists and can be used.
    bool LogDatabaseExists();

private:
    void switchInnerKind(TmvDBDriverKind AKind);
    void applyAlias(TmvDBAliasItem &AAlias);
    void applyCommandLineAlias();
    void doConnect();
    void doDisconnect();
    void openWithFallbackLogins(bool ADbExpress, bool APasswordWasEmpty);
    void readDeleteFlagKinds();
    void fillDeleteFlagKindsFromColumns();
    void registerName();
    void unregisterName();
    void onObjectNameChanged(const QString &AName);
    QString buildStatementText(const QString &ASQL, const FormatArgs &Params, bool AddDelete);
    int runStatement(const QString &ASQL, db::Params *AParams, std::shared_ptr<db::DataSet> *ResultSet);
    int runFireDACStatement(const QString &ASQL, db::Params *AParams,
                            std::shared_ptr<db::DataSet> *ResultSet);
    int runDbExpressStatement(const QString &ASQL, db::Params *AParams,
                              std::shared_ptr<db::DataSet> *ResultSet);
    int databaseSizeLimit();
    int databaseUsedSize();
    void rollbackAfterFailedCommit();

    std::shared_ptr<TmvDBConnection> FSelf; // does not own
    std::unique_ptr<InnerConnection> FInner;
    TServerQueryMode FQueryMode = qsmMSSQL;

    struct NameLess {
        bool operator()(const QString &a, const QString &b) const;
    };
    struct FieldKeyLess {
        bool operator()(const std::pair<QString, QString> &a, const std::pair<QString, QString> &b) const;
    };
    std::map<std::pair<QString, QString>, TmvFieldTypeInfo, FieldKeyLess> FFieldTypeCache;

    int FCloneID = 0;
    QPointer<TmvDBConnection> FReplicationDatabase;
    bool FReplicationDatabaseChosen = false;
    TmvDatabaseKind FDatabaseKind = mvdkData;
    int FDefaultSystemID = 0;
    QString FSystemName;
    bool FIsNotebook = false;
    QString FRegistryKey;
    int FActualSystem = -1;
    QUuid FGUID;
    bool FSystemActive = false;
    bool FReplicate = false;

    bool FCanCommit = false;
    int FTransactionCount = 0;

    std::map<QString, TmvDeleteFlagKind, NameLess> FDelPrefixList;
    std::map<QString, TmvDeleteFlagKind, NameLess> FDelTableList;
    StringList FIgnoreTables;
    StringList FTableNames;

    bool FAutoDesignerList = true;
    QString FAliasName;
    bool FAutoAlias = true;
    bool FHandleMemoAsBinary = false;
    bool FPreventSetGlobals = false;
    bool FAutoReadDataStructure = true;
    bool FPreventDeleteFieldHandling = false;
    bool FLoginPrompt = false;

    std::vector<QPointer<TmvDBConnection>> FConnectionPool; // children of this component
    bool FInUse = false;
    std::unique_ptr<TmvTableInfoList> FTableInfoList;

    QString FRegisteredName; // the name this component holds in the connection registry
    std::vector<std::pair<QPointer<QObject>, FreeNotificationTarget *>> FFreeNotifies;
};

} // namespace mv
