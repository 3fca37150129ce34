// What the connection component learns right after connecting: how each table marks removed rows, which
// installation ("system") the database belongs to, and whether replication is on.
#include "data/mvcDBConnection.h"

#include "base/mvuDebugLog.h"
#include "base/mvuMessages.h"
#include "data/mvuDBUtils.h"
#include "platform/Registry.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/SysUtils.h"

namespace mv {

namespace {

// The existence checks use this constant, while the SQL texts below spell the table name out, so a
// change of the name has to reach both.
const QString kSystemsTable = QStringLiteral("sysSystems");
// Registry value under FRegistryKey that holds the number of the system this machine works with,
// as decimal text.
const QString kSystemIDValue = QStringLiteral("SystemID");

// The text of the first of the columns that the row has; empty when it has none.
QString columnText(const db::DataSet &ARow, std::initializer_list<const char *> ANames)
{
    // The order of the names is their priority. A column that exists wins even when its text is
    // empty, so a later name is no fallback for an empty value.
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
    // Assignment replaces an earlier entry, so among several tables with one prefix the last one
    // reported decides the prefix's kind.
    FDelPrefixList[APrefix] = ADelete;
    FDelTableList[ATableName] = ADelete;
}

// Fills both lists by one of two routes: from the full table structures when
// FAutoReadDataStructure is set, otherwise from the list of soft-delete columns. What ends up in
// neither list is answered with dfkNone.
void TmvDBConnection::readDeleteFlagKinds()
{
    // Cleared ahead of the early returns, so that kinds from an earlier reading do not survive a
    // new one.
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
        // Tables that start with sys or tbl, in upper or lower case, are classified; a name such
        // as tmpImport is skipped and gets no entry.
        const QString kind3 = table.left(3);
        if (!SameText(kind3, QStringLiteral("sys")) && !SameText(kind3, QStringLiteral("tbl")))
            continue;
        // With the prefix ABC the columns looked for are ABCDeleted and ABCVisibleState, and
        // Deleted wins when both exist. A table with neither is still entered, as dfkNone.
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

// Each usable line has the form table=column. For tblOrders=ORDDeleted the table is tblOrders, the
// prefix ORD, and the rest in lower case is deleted, which gives dfkDeleted. The prefix is simply
// the first three characters of the column.
void TmvDBConnection::fillDeleteFlagKindsFromColumns()
{
    // Repeated here because the two lookups below call this method without going through
    // readDeleteFlagKinds.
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
    // An empty list counts as not read yet, so the first question fills it, unless soft-delete
    // handling is switched off.
    if (FDelPrefixList.empty() && !FPreventDeleteFieldHandling)
        fillDeleteFlagKindsFromColumns();
    const auto found = FDelPrefixList.find(APrefix);
    return found == FDelPrefixList.end() ? dfkNone : found->second;
}

TmvDeleteFlagKind TmvDBConnection::PSGetDeleteFlagKindByTableName(const QString &ATableName)
{
    if (FDelTableList.empty() && !FPreventDeleteFieldHandling)
        fillDeleteFlagKindsFromColumns();
    // The search has to follow the fill. A miss gives the same answer as a table listed without a
    // flag.
    const auto found = FDelTableList.find(ATableName);
    return found == FDelTableList.end() ? dfkNone : found->second;
}

// ---- System identity --------------------------------------------------------------------------------------

void TmvDBConnection::ReadSystemInfo()
{
    // The handler's result replaces the preset FDefaultSystemID. If the id is then at least 1 it
    // is taken as it is; below 1, the row of sysSystems marked with J supplies it, provided the
    // table exists.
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
        // All columns are selected because the flags go by two names, and naming a column the
        // table lacks would fail the statement. The last argument marks a system query, which
        // skips ConvertSQL.
        const std::shared_ptr<db::DataSet> query = PSOpenQuery(
            QStringLiteral("SELECT * FROM sysSystems WHERE SYSMySystem = 'J'"), nullptr, false, true);
        if (query->eof()) {
            DebugLog(3, step + QStringLiteral("no current system found: system id will be set to zero!!"));
            // Zero records that the table was read without a match; SystemName reads again at -1.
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
            // A missing flag column gives empty text and so counts as off.
            FSystemActive = SameText(columnText(*query, {"SYSIsActive", "SYSActive"}), QStringLiteral("J"));
            const QString guid = columnText(*query, {"SYSGUID"});
            DebugLog(3, step + QStringLiteral("  read guid: %s"), {guid});
            if (!guid.isEmpty()) {
                // Text that is no GUID parses to a null id and leaves FGUID as it was.
                const QUuid parsed = QUuid::fromString(guid);
                if (!parsed.isNull())
                    FGUID = parsed;
            }
        }
    } else {
        DebugLog(3, step + QStringLiteral("alternate: set system id to %d."), {FDefaultSystemID});
        // This route sets the id alone; name, flags and GUID keep the values they had.
        FActualSystem = FDefaultSystemID;
    }
    DebugLog(3, step + QStringLiteral("------------------------------------------------------"));
}

QString TmvDBConnection::SystemName()
{
    // -1 stands for not read yet, so asking for the name can cost a connect and a query.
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
    // Unlike ReadSystemInfo, this does not open the connection itself.
    if (!Connected() || !TableExists(this, kSystemsTable)) {
        FReplicate = false;
        return;
    }
    const QString sql =
        Format(QStringLiteral("SELECT Count(*) As Anz FROM sysSystems WHERE (SYSDeleteTimeStamp Is "
                              "Null) OR (SYSDeleteTimeStamp < %s)"),
               {FormatDateTime(SQLDateFormat, Date())});
    // Replication needs a partner: a count of 1 gives false, a count of 2 gives true.
    FReplicate = PSQueryValue(sql, Variant(1), nullptr, true).toInt() > 1;
}

// Stops the program when the registry ties this machine to another system than the connected
// database. FActualSystem is compared as it stands, so ReadSystemInfo has to run before.
void TmvDBConnection::CheckStoredSystemID(const TmvShowStoreIDDialogEvent &ACallback)
{
    if (FRegistryKey.isEmpty())
        return;
    Registry registry(Registry::CurrentUser);
    int storedID = 0;
    const auto readStoredID = [&]() {
        // False for a missing value and for text that is no number; storedID may be used after
        // true.
        if (!registry.valueExists(FRegistryKey, kSystemIDValue))
            return false;
        return TryStrToInt(registry.readString(FRegistryKey, kSystemIDValue, QString()), storedID);
    };
    bool found = readStoredID();
    const int systems =
        PSQueryValue(QStringLiteral("SELECT Count(*) As SysCount FROM sysSystems"), Variant(0), nullptr, true)
            .toInt();
    // With a single system there is nothing to mix up, so even a differing stored id is accepted.
    if (systems <= 1)
        return;
    if (!found && ACallback) {
        // When the callback returns false, the current id is stored here. After true nothing is
        // written, and the second read shows whether an id is there now.
        if (!ACallback(*this, FActualSystem, FSystemName))
            registry.writeString(FRegistryKey, kSystemIDValue, IntToStr(FActualSystem));
        found = readStoredID();
    }
    if (found && storedID == FActualSystem)
        return;
    bool master = false;
    // A machine marked as master may work with a system other than the stored one; text that is no
    // boolean counts as not marked.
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
    // The log connection made below has this kind, so it never looks for a log database of its
    // own; PSSaveChangeBlock then writes through the connection itself.
    if (FDatabaseKind == mvdkTransaction)
        return nullptr;
    if (FQueryMode != qsmMSSQL)
        return FSelf;
    if (!FReplicationDatabaseChosen) {
        // Set before the search, so the search runs once per component and later calls reuse its
        // outcome.
        FReplicationDatabaseChosen = true;
        if (LogDatabaseExists()) {
            const QString database = PSDatabaseName();
            auto *log = new TmvDBConnection(this);
            try {
                log->Assign(this, objectName() + QStringLiteral("_log"));
                log->FDatabaseKind = mvdkTransaction;
                log->SetConnected(true);
                // With the id and name copied, SystemName on the log connection need not look for
                // sysSystems in the log database.
                log->FActualSystem = FActualSystem;
                log->FSystemName = FSystemName;
                // The switch has to come before the count, because sys.tables lists the tables of
                // the current database.
                log->PSExecuteStatement(QStringLiteral("USE ") + database + QStringLiteral("_Log"), nullptr,
                                        nullptr, false, false);
                const int tables =
                    log->PSQueryValue(QStringLiteral("SELECT Count(*) FROM sys.tables WHERE name in "
                                                     "('sysREChangeBlocks', 'sysTableIDs')"),
                                      Variant(0), nullptr, true)
                        .toInt();
                // Both tables must exist; with one or none the log connection is dropped and
                // changes go to the main database.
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
