#pragma once
// Data-access contracts: the connection interface through which every layer touches the database, the
// smaller interfaces around data sets and data-aware controls, the registry of named connections, the
// hook every statement passes through, and the field lookup of data sets.
//
// Interfaces are abstract classes held by std::shared_ptr; "supports" is std::dynamic_pointer_cast. The
// connection component owns itself (through its Qt owner): a shared_ptr it hands out need not keep it
// alive, so holders must not outlive it. Data sets handed to a caller are the caller's (shared_ptr).
#include "base/mvhDBUtils.h"
#include "platform/db/DataSetFwd.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FieldType.h"
#include "platform/rtl/Interface.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <functional>
#include <memory>

class QObject;

namespace mv {

class ImvDBConnection;
// The connection's dictionary of table information (table name to its columns), kept by the data layer.
class TmvTableInfoList;

// Errors of connections.
MV_DECLARE_EXCEPTION(EDBConnectionException, Exception)

enum TmvLinkedRecordBindingType { mvbtNone, mvbtSource, mvbtDestination, mvbtBoth };

enum TmvDatabaseKind { mvdkData, mvdkTransaction };

// How a table marks removed rows: <prefix>Deleted = 'J', <prefix>VisibleState = 1, or not at all.
enum TmvDeleteFlagKind { dfkDeleted, dfkVisibleState, dfkNone };

// Called once per row with the 0-based row number.
using TmvForEachEventObj = std::function<void(db::DataSet &ADataSet, int AIndex)>;
// Asks whether the actual system ID may be stored for this workstation; gets the connection, the actual
// system ID and the system name. False stores it.
using TmvShowStoreIDDialogEvent =
    std::function<bool(ImvDBConnection &AConnection, int ASystemID, const QString &ASystemName)>;

// The one contract for running SQL, transactions, table lists, record numbers, dialect, soft-delete kinds
// and replication switches. Operations in slot order.
//
// "System queries" skip the SQL conversion hook. The ...Ex operations build the statement text with
// Format(ASQL, Params) when Params is not empty: the arguments are inserted as they are, so a value must
// already be an escaped literal of the dialect.
class ImvDBConnection : public virtual IInterface {
public:
    // Copies the settings of the connection component Source.
    virtual void PSAssign(QObject *Source, const QString &ADatabaseName) = 0;
    // A new connection with the same settings, owned by AOwner.
    virtual std::shared_ptr<ImvDBConnection> PSClone(QObject *AOwner, const QString &ADatabaseName) = 0;
    virtual void PSConnect(bool Connect) = 0;
    virtual bool PSGetConnected() = 0;
    // A clone from the pool, marked in use; PSReleaseToPool on the clone gives it back.
    virtual std::shared_ptr<ImvDBConnection> PSGetPooledClone() = 0;
    virtual void PSReleaseToPool() = 0;
    // Transactions nest; an inner rollback turns the outermost end into a rollback.
    virtual void PSStartTransaction() = 0;
    virtual void PSEndTransaction(bool Commit) = 0;
    virtual bool PSInTransaction() = 0;
    // AComponent is told when the connection component is destroyed.
    virtual void PSFreeNotification(QObject *AComponent) = 0;
    // The connection component itself.
    virtual QObject *PSSelf() = 0;
    // Runs one statement and returns the number of rows affected. When ResultSet is given it receives the
    // open result data set. RequestLive has no effect.
    virtual int PSExecuteStatement(const QString &ASQL, db::Params *AParams,
                                   std::shared_ptr<db::DataSet> *ResultSet, bool RequestLive,
                                   bool SystemQuery) = 0;
    // The open result data set of the statement.
    virtual std::shared_ptr<db::DataSet> PSOpenQuery(const QString &ASQL, db::Params *AParams,
                                                     bool RequestLive, bool SystemQuery) = 0;
    // AddDelete adds the soft-delete conditions of the statement's tables.
    virtual std::shared_ptr<db::DataSet> PSOpenQueryEx(const QString &ASQL, const FormatArgs &Params,
                                                       bool AddDelete, bool RequestLive,
                                                       bool SystemQuery) = 0;
    // The first field of the first row; ADefault when there is no row or no field or the value is Null.
    virtual Variant PSQueryValue(const QString &ASQL, const Variant &ADefault, db::Params *AParams,
                                 bool SystemQuery) = 0;
    virtual Variant PSQueryValueEx(const QString &ASQL, const FormatArgs &Params, const Variant &ADefault,
                                   bool AddDelete, bool SystemQuery) = 0;
    virtual void PSFlushSchemaCache(const QString &ATableName) = 0;
    // A new, unopened query with the statement as its SQL, owned by AOwner (by the caller when AOwner is
    // null); null when the component has no inner connection.
    virtual db::DataSet *PSPrepareQueryEx(const QString &ASQL, const FormatArgs &Params, bool AddDelete,
                                          QObject *AOwner, bool SystemQuery) = 0;
    // The three-letter field prefix of the table.
    virtual QString PSGetTablePrefix(const QString &ATableName) = 0;
    // Reserves ACount record numbers of the table for system ASystem (the actual system when below 1) and
    // returns the first record ID. 64 bits: IDs of system 215 and above do not fit 32.
    virtual int64_t PSGenID(const QString &ATableName, int ASystem, int ACount) = 0;
    // The actual system; -1 while unknown.
    virtual int PSSystemID() = 0;
    virtual QString PSSessionName() = 0;
    virtual QString PSAliasName() = 0;
    // SQL Server: the database name; every other dialect: "undefined".
    virtual QString PSDatabaseName() = 0;
    virtual void PSGetTableNames(StringList &AList, bool ASystemTables) = 0;
    // Looks the name up (ignoring case) in the cached table names, filling them first when asked or empty.
    virtual bool PSTableExists(const QString &ATableName, bool ForceReloadTables) = 0;
    virtual TServerQueryMode PSGetQueryMode() = 0;
    // SQL Server: size limit and used size of the database; 0 for every other dialect.
    virtual int PSGetDatabaseLimit() = 0;
    virtual int PSGetDatabaseSize() = 0;
    virtual TmvDatabaseKind PSGetDatabaseKind() = 0;
    virtual TmvDeleteFlagKind PSGetDeleteFlagKindByPrefix(const QString &APrefix) = 0;
    virtual TmvDeleteFlagKind PSGetDeleteFlagKindByTableName(const QString &ATableName) = 0;
    // PSShallReplicate with rmAuto.
    virtual bool PSReplicate(const QString &ATableName) = 0;
    // False for a table in the ignore list; else by AWantReplicate, rmAuto following the replication switch.
    virtual bool PSShallReplicate(const QString &ATableName, TmvReplicationMode AWantReplicate) = 0;
    // Writes a replication change block; any other object raises. FreeRepObject hands ARep over.
    virtual bool PSSaveChangeBlock(QObject *ARep, bool FreeRepObject) = 0;
    virtual std::shared_ptr<ImvDBConnection> PSReplicationDatabase() = 0;
    virtual bool PSGetReplicationActive() = 0;
    virtual void PSSetReplicationActive(bool Value) = 0;
    // True only for SQL Server.
    virtual bool PSUnicodeEnabled() = 0;
    // The prefix of Unicode string literals: "N" for SQL Server, else empty.
    virtual QString PSUnicodeStringPrefix() = 0;
    virtual bool PSIsFieldUnicode(const QString &ATableName, const QString &AFieldName) = 0;
    virtual void PSCheckStoredSystemID(const TmvShowStoreIDDialogEvent &ACallback) = 0;
    // The component's own ignore list, not a copy.
    virtual StringList &PSReplicationIgnoreTables() = 0;
    // Complete SQL literals in the dialect's format.
    virtual QString PSEncodeDateTime(TDateTime AValue) = 0;
    virtual QString PSEncodeDate(TDateTime AValue) = 0;
    // Calls ACallBack for every row of the query and returns the number of rows.
    virtual int PSForEachRecord(const QString &ASQL, const TmvForEachEventObj &ACallBack,
                                db::Params *AParams) = 0;
    virtual int PSForEachRecordEx(const QString &ASQL, const TmvForEachEventObj &ACallBack,
                                  const FormatArgs &Params, bool AddDelete, bool RequestLive,
                                  bool SystemQuery) = 0;
    // "True" for "HandleMemoAsBinary" (ignoring case) while that switch is on; else empty.
    virtual QString PSPropertyValueByName(const QString &AName) = 0;
    // The component's table-information dictionary, not a copy.
    virtual TmvTableInfoList *PSGetTableInfoList() = 0;
};

// Which fields of a database are Unicode (the connection and the filter builder serve it).
class ImvUnicodeCache : public virtual IInterface {
public:
    virtual bool PSUnicodeEnabled() = 0;
    virtual QString PSUnicodeStringPrefix() = 0;
    virtual bool PSIsFieldUnicode(const QString &ATableName, const QString &AFieldName) = 0;
};

// A data-aware control that can be bound to a field of a data source.
class ImvDataFieldConnector : public virtual IInterface {
public:
    virtual bool GetAutoBindField() = 0;
    // The name of the bound field.
    virtual QString GetDataField() = 0;
    virtual void SetDataSource(db::DataSource *ADataSource) = 0;
};

// An object that works on a connection.
class ImvDBConnectionBinding : public virtual IInterface {
public:
    virtual std::shared_ptr<ImvDBConnection> GetConnection() = 0;
    virtual void SetConnection(const std::shared_ptr<ImvDBConnection> &AConnection) = 0;
};

// A data set with its own cache of fields by name.
class ImvFieldCacheEnabledDataSet : public virtual IInterface {
public:
    // The field of that name (ignoring case), null when there is none.
    virtual db::Field *FindField(const QString &AFieldName) = 0;
    // The field of that name from the cache; the optimised query answers null when there is none.
    virtual db::Field *FieldByName(const QString &AFieldName) = 0;
};

// Maps field names (ignoring case) to the fields of one data set. Forgets the data set, and clears itself,
// when the data set is destroyed.
class TmvDataSetFieldCache {
public:
    // CreateEx: fills the cache from ADataSet and watches for its destruction.
    explicit TmvDataSetFieldCache(db::DataSet *ADataSet);
    ~TmvDataSetFieldCache();
    TmvDataSetFieldCache(const TmvDataSetFieldCache &) = delete;
    TmvDataSetFieldCache &operator=(const TmvDataSetFieldCache &) = delete;

    // The field of that name; when it is missing and the cache is empty, rebuilds once and looks again.
    db::Field *FindField(const QString &AName);
    void ClearCache();
    // All fields of the data set, then the object-view field-list entries and the aggregate fields not yet
    // present; the first field of a name wins.
    void RebuildCache();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Field lookup through ImvFieldCacheEnabledDataSet, then a field cache registered for the data set, then
// the data set's own search. A missing field gives null with MayBeMissing, else raises the data-set error
// "Das Feld '<FieldName>' wurde nicht gefunden".
db::Field *FindDataSetField(db::DataSet *DataSet, const QString &FieldName, bool MayBeMissing);

// True for ftWideString, ftFixedWideChar and ftWideMemo.
bool IsUnicodeFieldType(TFieldType FieldType);

// ---- Connections ------------------------------------------------------------------------------------------

// The connection that code without its own connection falls back to. Empty; nothing in this program sets
// it.
extern std::shared_ptr<ImvDBConnection> DefaultConnection;

// The registry of named connections (names ignore case). A connection component adds itself under its
// name and removes itself when renamed or destroyed. The registry does not keep connections alive.
//
// Adds Connection under Name. An empty name or a null connection is ignored; a name that is already
// registered to a live connection keeps that connection.
void registerConnection(const QString &Name, const std::shared_ptr<ImvDBConnection> &Connection);
// Removes Name when it is registered to Connection (a connection never removes another's entry).
void unregisterConnection(const QString &Name, const ImvDBConnection *Connection);
// The registered connection of that name; null when the name is empty, unknown or its connection gone.
std::shared_ptr<ImvDBConnection> GetConnectionByName(const QString &Name);

// ---- SQL conversion hook ----------------------------------------------------------------------------------

// Rewrites a statement before the connection runs it. Connection may be null.
using SQLConversionFunction = QString (*)(const QString &SQL, ImvDBConnection *Connection);

// The hook; ConvertDeletedToVisibleState after start-up. Null leaves statements unchanged.
extern SQLConversionFunction SQLConversionHook;

// SQLConversionHook applied to SQL, or SQL unchanged when the hook is empty. The connection passes every
// statement through it except system statements.
QString ConvertSQL(const QString &SQL, ImvDBConnection *Connection);

// The default hook: SQL unchanged while VisibleStateConversionEnabled is off (always, in this program).
// When on, it rewrites soft-delete tests on <prefix>Deleted into tests on <prefix>VisibleState for the
// prefixes whose delete-flag kind is dfkVisibleState (every prefix without a connection):
// - a mention is a word of three characters followed by "Deleted" (ignoring case) outside string
//   literals, with no letter, digit or "_" before the prefix or after "Deleted";
// - when the next mention of the same prefix follows within 21 non-blank characters, the two-part
//   condition "<p>Deleted<>'J' OR <p>Deleted Is Null" becomes "<p>VisibleState=0": the range runs from
//   the first mention to the end of the second, over a third mention fewer than 10 non-blank characters
//   further on, and up to a closing parenthesis fewer than 10 non-blank characters further on;
// - otherwise "Deleted" becomes "VisibleState".
// Raises Exception "statement could not be converted:\r\n\r\n<SQL>" after 1000 mentions without reaching
// the end.
QString ConvertDeletedToVisibleState(const QString &SQL, ImvDBConnection *Connection);

// Module start-up and end: empty registry, default hook, no default connection.
void startDataSetInterfaces();
void finishDataSetInterfaces();

} // namespace mv
