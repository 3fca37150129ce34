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
#include "data/mvuCollections.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QObject;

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

class TmvDBDriverCollection : public TypedCollection<TmvDBDriverItem, TmvCollection> {
public:
    TmvDBDriverCollection() = default;

    // Items compare by DriverName, ignoring case.
    int Compare(int Index1, int Index2) const override;

    // The item of that name (ignoring case), or a new one with that name at the end.
    TmvDBDriverItem *Add(const QString &AName);
    // -1 when there is none.
    int FindItemIndex(const QString &AName) const;
    TmvDBDriverItem *FindItem(const QString &AName) const; // nullptr when there is none
    TmvDBDriverItem *FindItemID(int ID) const { return findItemID(ID); }
    TmvDBDriverItem *GetItem(int Index) const { return item(Index); } // EListError out of range
    void SetItem(int Index, const TmvDBDriverItem &Value) { setItem(Index, Value); }
    TmvDBDriverItem *Insert(int Index) { return insert(Index); }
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
    // Adds every DriverName with its item as the line's object, in collection order. The list does not
    // own the items.
    void AssignToList(StringList &AList) const;

    const QString &IniFileName() const { return FIniFileName; }
    // A different name is stored and the collection reloaded from it.
    void SetIniFileName(const QString &Value);

private:
    QString FIniFileName;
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

class TmvDBAliasCollection : public TypedCollection<TmvDBAliasItem, TmvCollection> {
public:
    TmvDBAliasCollection() = default;

    // Items compare by AliasName, ignoring case.
    int Compare(int Index1, int Index2) const override;

    // As for drivers, by AliasName.
    TmvDBAliasItem *Add(const QString &AName);
    int FindItemIndex(const QString &AName) const;
    TmvDBAliasItem *FindItem(const QString &AName) const;
    TmvDBAliasItem *FindItemID(int ID) const { return findItemID(ID); }
    TmvDBAliasItem *GetItem(int Index) const { return item(Index); }
    void SetItem(int Index, const TmvDBAliasItem &Value) { setItem(Index, Value); }
    TmvDBAliasItem *Insert(int Index) { return insert(Index); }
    void RemoveItem(const QString &AName);

    void LoadFromIniFile(const QString &AFileName);
    void LoadFromIniFile(IniFile &AIniFile);
    void ReloadFromIniFile();
    void SaveToIniFile(const QString &AFileName);
    void SaveToIniFile(IniFile &AIniFile);
    void SaveToIniFile();
    // Replaces the list's lines with the alias names and their items, sorted by name (ignoring case).
    void AssignToList(StringList &AList) const;

    // For an existing alias and APropName "SuppressCalendarSync" (ignoring case) that property; Null in
    // every other case.
    Variant GetCustomProperty(const QString &AAliasName, const QString &APropName) const;

    const QString &IniFileName() const { return FIniFileName; }
    void SetIniFileName(const QString &Value);

private:
    QString FIniFileName;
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

} // namespace mv
