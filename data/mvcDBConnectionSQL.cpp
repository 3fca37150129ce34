// Running SQL through the connection component: the statement executor, transactions, the pool of clones,
// table names, the field-type cache and the SQL Server routines.
#include "data/mvcDBConnection.h"

#include "base/mvuDebugLog.h"
#include "base/mvuUITools.h"
#include "data/mvuDBUtils.h"
#include "data/mvuRepSystem.h"
#include "data/mvuSQLSystem.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

namespace mv {

// Every statement the component hands its driver, at debug level; off unless switched on with
// QT_LOGGING_RULES="mv.data.sql.debug=true". The text as the driver prepares it and the number of values
// bound to it, never the values: they can hold patient data.
Q_LOGGING_CATEGORY(lcSentSQL, "mv.data.sql", QtWarningMsg)

namespace {

// Shared by the executor, PSStartTransaction and PSGetTableNames, so that a missing connection is
// reported alike.
const QString kNotConnectedAssertion =
    QStringLiteral("Please connect to database, before executing sql-statements.");

// Without an application object there is no main thread to compare with, and the answer is false.
bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The busy hooks around one statement on the main thread; the second hook also runs when it fails.
class BusyScope {
public:
    // The answer is kept in m_active, so the destructor calls the end hook for the same scopes
    // that called the start hook.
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
    // A copy would run the end hook a second time for one start.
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
    // The result is a view into ASQL and must not outlive it. Trimming removes a line break before
    // the word, so a line break followed by SELECT * still gives SELECT. A text that begins with a
    // blank gives an empty word.
    const qsizetype blank = ASQL.indexOf(QLatin1Char(' '));
    return (blank < 0 ? QStringView(ASQL) : QStringView(ASQL).left(blank)).trimmed();
}

bool isLostConnection(const Exception &AError)
{
    // The typed kind is tested first; the message texts catch lost connections that arrive as
    // another kind of error.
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
    // "12.75 MB" gives 12 and "9.00.1399" gives 9. Without a dot the whole text must be a number,
    // so "12 MB" gives 0.
    const qsizetype dot = AText.indexOf(QLatin1Char('.'));
    return StrToIntDef((dot < 0 ? AText : AText.left(dot)).trimmed(), 0);
}

// A command is run by execute, anything else opened as a cursor; the driver may bind a command's
// literals itself, which the line shows as markers.
void logSent(db::Connection *ABackend, const QString &ASQL, const db::Params *AParams, bool ACommand)
{
    // Tested first, so that the backend is not asked to prepare text nobody will see.
    if (!lcSentSQL().isDebugEnabled())
        return;
    // The text and count as given are the fallback when there is no backend or its preparation
    // fails.
    db::PreparedText prepared{ASQL, AParams ? AParams->count() : 0};
    try {
        if (ABackend)
            prepared = ABackend->preparedText(ASQL, AParams, ACommand);
    } catch (const Exception &) {
        // The statement itself will fail and say why; the line shows the text as it came.
    }
    qCDebug(lcSentSQL).noquote() << prepared.sql << QStringLiteral("[%1 Parameter]").arg(prepared.parameters);
}

} // namespace

// ---- Statements -------------------------------------------------------------------------------------------

QString TmvDBConnection::buildStatementText(const QString &ASQL, const FormatArgs &Params, bool AddDelete)
{
    // FPreventDeleteFieldHandling overrules AddDelete here and also skips ConvertSQL in
    // StatementTextAsSent, so one switch turns off both steps.
    return FormatSQLWithDeleteCondition(this, ASQL, Params, AddDelete && !FPreventDeleteFieldHandling);
}

// PSOpenQuery and through it the query, value and loop methods all run through here. With
// ResultSet the caller gets an open cursor; without it the statement just runs. Errors are thrown,
// not returned.
int TmvDBConnection::PSExecuteStatement(const QString &ASQL, db::Params *AParams,
                                        std::shared_ptr<db::DataSet> *ResultSet, bool RequestLive,
                                        bool SystemQuery)
{
    Q_UNUSED(RequestLive);
    if (!Connected())
        SetConnected(true);
    // If SetConnected comes back without a connection, this gives a clear error before
    // runStatement uses FInner.
    if (!Connected())
        throw EAssertionFailed(kNotConnectedAssertion);
    return runStatement(StatementTextAsSent(ASQL, SystemQuery), AParams, ResultSet);
}

QString TmvDBConnection::StatementTextAsSent(const QString &ASQL, bool SystemQuery)
{
    // The SQLite rewriting comes first and covers system queries too. ConvertSQL then works on its
    // output and is left out for system queries.
    QString sql = ASQL;
    if (FQueryMode == qsmSQLite)
        sql = TmvSQLiteParser().ParseSQL(sql);
    if (!SystemQuery && !FPreventDeleteFieldHandling)
        sql = ConvertSQL(sql, this);
    return sql;
}

QString TmvDBConnection::StatementTextAsSent(const QString &ASQL, const FormatArgs &Params, bool AddDelete,
                                             bool SystemQuery)
{
    return StatementTextAsSent(buildStatementText(ASQL, Params, AddDelete), SystemQuery);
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
    // Declared outside the try block, so the end hook runs after a failure has been logged.
    BusyScope busy;
    try {
        // A SELECT is opened as a cursor even when the caller passes no ResultSet; the query is
        // then closed with its last reference, and the caller gets the row count alone.
        const bool opened =
            ResultSet || firstWord(ASQL).compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0;
        db::Connection *backend = FInner->backend();
        // Thrown inside the try block, so this error is logged like one from the driver, and its
        // kind lets isLostConnection recognise it.
        if (!opened && !backend->isConnected())
            throw db::DatabaseError(QStringLiteral("Keine offene Datenbankverbindung"),
                                    db::DatabaseErrorKind::Connection);
        logSent(backend, ASQL, AParams, !opened);
        if (!opened) {
            // A command: what its query would do, without making one.
            static const db::Params noParams;
            return int(backend->execute(ASQL, AParams ? AParams : &noParams));
        }
        auto query = std::make_shared<TmvOptimizedADQuery>();
        // A cursor handed to the caller moves forward only, which is how the loops in this unit
        // read it: next until eof.
        if (ResultSet)
            query->setUnidirectional(true);
        query->setConnection(FInner->backend());
        query->setSql(ASQL);
        if (AParams)
            query->params() = *AParams;
        else
            query->params().clear();
        query->open();
        // Assigned after a successful open, so on failure the caller's pointer stays as it was.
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
    // One attempt as a lambda, so that it can be repeated after a reconnect. The backend is
    // fetched anew each time instead of being kept across the reconnect.
    const auto run = [&]() -> int {
        db::Connection *backend = FInner->backend();
        logSent(backend, ASQL, AParams, !ResultSet);
        // Here ResultSet alone decides: a SELECT without it is executed, not opened. With it the
        // return value is 0, not a row count.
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
    // There is one retry at most. An error in the reconnect or in the second attempt is logged and
    // thrown, while the first error is dropped unlogged.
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
    // The default stands for no row, no column and a null value alike, so a caller who must tell
    // these apart has to use PSOpenQuery. A failing statement still throws.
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
    // The query is returned unopened and belongs to AOwner if one is given. Unlike
    // PSExecuteStatement this method does not connect, and the result is null when there is no
    // inner connection.
    QString sql = buildStatementText(ASQL, Params, AddDelete);
    if (!SystemQuery)
        sql = ConvertSQL(sql, this);
    if (!FInner)
        return nullptr;
    logSent(FInner->backend(), sql, nullptr, false);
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
    // Three rows give the callback the indexes 0, 1 and 2 and return 3. The callback receives the
    // live cursor; if it calls next itself, the loop passes over rows.
    for (; !query->eof(); query->next())
        ACallBack(*query, index++);
    return index;
}

int TmvDBConnection::PSForEachRecordEx(const QString &ASQL, const TmvForEachEventObj &ACallBack,
                                       const FormatArgs &Params, bool AddDelete, bool RequestLive,
                                       bool SystemQuery)
{
    // Differs from PSForEachRecord in the text: arguments and delete condition are worked in
    // before the statement is sent.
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
    // Calls nest, and the outermost one alone begins a transaction in the database. Each start
    // needs its own PSEndTransaction.
    if (FTransactionCount == 0) {
        if (!FInner)
            throw EAssertionFailed(kNotConnectedAssertion);
        // Set anew for every outermost start; otherwise an inner rollback from the last
        // transaction would turn the next commit into a rollback.
        FCanCommit = true;
        FInner->backend()->beginTransaction();
    }
    // Counted after the begin has succeeded, so a failed begin leaves the level at 0 and needs no
    // end call.
    ++FTransactionCount;
}

void TmvDBConnection::PSEndTransaction(bool Commit)
{
    if (FTransactionCount < 1)
        throw ETransactionException(
            Format(QStringLiteral("Es wurden zu viele Transaktionen aufgehoben. %s"), {objectName()}));
    --FTransactionCount;
    // Two starts make the count 2. If the inner end passes false, the count falls to 1 and
    // FCanCommit becomes false; the outer end then rolls everything back even with Commit true. If
    // both pass true, the inner end touches nothing and the outer one commits.
    if (Commit && FCanCommit) {
        if (FTransactionCount == 0) {
            try {
                FInner->backend()->commit();
            } catch (...) {
                // A commit that failed (the file busy past the timeout, not writable) may leave the
                // transaction open, holding the write lock for every other connection: it is rolled back
                // here, and the caller gets the commit's error with the level already ended.
                rollbackAfterFailedCommit();
                throw;
            }
        }
        return;
    }
    if (FTransactionCount > 0)
        FCanCommit = false;
    else
        FInner->backend()->rollback();
}

void TmvDBConnection::rollbackAfterFailedCommit()
{
    try {
        // The failed commit may already have ended the transaction, and then there is nothing left
        // to roll back.
        if (FInner->inTransaction())
            FInner->backend()->rollback();
    } catch (...) {
        // Closing the file ends the transaction too; the next statement connects again.
        try {
            // An error here is swallowed, because PSEndTransaction still has the commit's own
            // error to pass on.
            SetConnected(false);
        } catch (...) {
        }
    }
}

bool TmvDBConnection::PSInTransaction()
{
    // Asks the inner connection, not FTransactionCount, so the answer reflects the real state
    // after a failed commit as well.
    return FInner && FInner->inTransaction();
}

// ---- Pool -------------------------------------------------------------------------------------------------

std::shared_ptr<ImvDBConnection> TmvDBConnection::PSGetPooledClone()
{
    // A QPointer turns null when its clone is destroyed; such entries stay in the list and are
    // skipped.
    for (const QPointer<TmvDBConnection> &clone : FConnectionPool) {
        if (clone && !clone->FInUse) {
            clone->FInUse = true;
            return clone->asInterface();
        }
    }
    ++FCloneID;
    // FCloneID is raised for each new clone and not for a reused one, so a connection named Main
    // gets Main_POOL1, then Main_POOL2.
    const QString name = objectName() + QStringLiteral("_POOL") + QString::number(FCloneID);
    TmvDBConnection *clone = Clone(this, name);
    clone->SetName(name);
    clone->FInUse = true;
    FConnectionPool.emplace_back(clone);
    return clone->asInterface();
}

void TmvDBConnection::PSReleaseToPool()
{
    // The clone goes back as it is: it is not disconnected and an open transaction is not ended,
    // so the borrower has to finish its work first and must not use the clone afterwards.
    FInUse = false;
}

// ---- Tables -----------------------------------------------------------------------------------------------

void TmvDBConnection::PSGetTableNames(StringList &AList, bool ASystemTables)
{
    if (!FInner)
        throw EAssertionFailed(kNotConnectedAssertion);
    // For these two dialects the names come from a catalog query with its own filter on name
    // prefixes instead of from the driver's table list.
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
        // Marked as a system query, so the catalog text is sent unconverted.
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
    // The list is cached: a table created later is found after a call with ForceReloadTables. An
    // empty list is loaded again on the next call.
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
    // A system number below 1 means the installation's own number.
    return ReserveIDs(this, ATableName, ASystem < 1 ? FActualSystem : ASystem, ACount);
}

// ---- Replication switches ---------------------------------------------------------------------------------

bool TmvDBConnection::PSReplicate(const QString &ATableName)
{
    return PSShallReplicate(ATableName, rmAuto);
}

bool TmvDBConnection::PSShallReplicate(const QString &ATableName, TmvReplicationMode AWantReplicate)
{
    // The ignore list comes before the mode, so a table on it is not replicated even with
    // rmReplicate. Upper and lower case do not matter.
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
    // Automatic mode follows the answer that CheckReplication stored.
    return FReplicate;
}

bool TmvDBConnection::PSSaveChangeBlock(QObject *ARep, bool FreeRepObject)
{
    // The cast gives null for a null pointer as well as for an object of another class, so both
    // end in the exception.
    auto *block = qobject_cast<TRepCustomChangeBlock *>(ARep);
    if (!block)
        throw Exception(
            QStringLiteral("ARep is no TRepCustomChangeBlock. Please contact your administrator!"));
    // The shared pointer is held until the record is saved. It is null on a transaction
    // connection, which then writes to its own database.
    const std::shared_ptr<ImvDBConnection> target = PSReplicationDatabase();
    return SaveChangeBlockRecord(target ? target.get() : this, block, FreeRepObject);
}

bool TmvDBConnection::SaveLog(TmvLOG &ALog, const std::vector<Variant> &AParams)
{
    // A parameter that is missing or not a string becomes empty text, so callers may pass fewer
    // than two.
    const auto kindText = [&](size_t AIndex) {
        return AIndex < AParams.size() && AParams[AIndex].isStr() ? AParams[AIndex].toString() : QString();
    };
    return AddLogRecord(this, kindText(0), kindText(1), ALog.LogText(), 0, 0) > 0;
}

// ---- Unicode ----------------------------------------------------------------------------------------------

QString TmvDBConnection::PSUnicodeStringPrefix()
{
    // SQL Server reads a literal as Unicode when N stands before it, as in N'text'; other dialects
    // get no prefix.
    return FQueryMode == qsmMSSQL ? QStringLiteral("N") : QString();
}

bool TmvDBConnection::PSIsFieldUnicode(const QString &ATableName, const QString &AFieldName)
{
    // A cached answer is final for this cache: a column whose type changes later keeps the old
    // one. Unknown tables and fields are cached as not Unicode too.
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
        // The answer is also kept under the table name ".", for lookups that know the field but
        // not its table. If two tables share a field name, the one resolved last decides there.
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
    // A switch that is off gives the same empty text as an unknown name.
    if (SameText(AName, QStringLiteral("HandleMemoAsBinary")) && FHandleMemoAsBinary)
        return QStringLiteral("True");
    return QString();
}

QString TmvDBConnection::PSSessionName()
{
    // Connections to one database share a session name. Without a database name the object's
    // address takes its place, which differs for each living object.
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
    // The edition is read from the free text of @@VERSION, so the test is a search for words and
    // not a comparison.
    const QString version =
        VarToStr(PSQueryValue(QStringLiteral("SELECT @@VERSION"), Variant(QString()), nullptr, false));
    // Servers name the edition in mixed case ("Express Edition").
    return version.contains(QLatin1String("EXPRESS"), Qt::CaseInsensitive) ||
           version.contains(QLatin1String("DESKTOP"), Qt::CaseInsensitive);
}

int TmvDBConnection::databaseSizeLimit()
{
    // The largest int stands for no limit, so a caller can compare sizes without a special case.
    if (!IsExpressEdition())
        return 2147483647;
    const std::shared_ptr<db::DataSet> query =
        PSOpenQuery(QStringLiteral("sp_server_info 500"), nullptr, false, false);
    const QString text =
        query->eof() ? QString() : query->fieldByName(QStringLiteral("attribute_value"))->asString();
    // The server reports its version as text: "8.00.194" gives 8 and the limit 2048, "9.00.1399"
    // gives 9 and 4096. The limits are megabytes, the unit sp_spaceused uses for the database
    // size.
    const int version = numberBeforeDot(text);
    if (version >= 1 && version <= 8)
        return 2048;
    if (version == 9)
        return 4096;
    // Versions 10 to 20 raise an error instead of returning a guessed limit; no row or unreadable
    // text gives version 0 and falls through to the 0 below.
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
    // Both figures lose their decimals before the subtraction: "100.75 MB" and "20.50 MB" give 100
    // - 20 = 80, so the result can be off by up to one megabyte.
    return numberBeforeDot(query->fieldByName(QStringLiteral("database_size"))->asString()) -
           numberBeforeDot(query->fieldByName(QStringLiteral("unallocated space"))->asString());
}

int TmvDBConnection::PSGetDatabaseLimit()
{
    // Here 0 means the dialect has no known limit, unlike the largest int that SQL Server editions
    // without a limit report.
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
        // The entry in sysdatabases shows that the log database exists; switching to it shows that
        // this login can also use it. USE touches no rows, so -1 or 0 is the expected result.
        int rows = 1;
        try {
            rows = PSExecuteStatement(QStringLiteral("USE ") + logDatabase, nullptr, nullptr, false, false);
        } catch (...) {
            // The session has to return to the main database before the error goes on, or later
            // statements would run in the log database.
            PSExecuteStatement(QStringLiteral("USE ") + database, nullptr, nullptr, false, false);
            throw;
        }
        PSExecuteStatement(QStringLiteral("USE ") + database, nullptr, nullptr, false, false);
        return rows == -1 || rows == 0;
    } catch (const Exception &) {
        // A failure on the way, such as a missing right, counts as no log database, and
        // PSReplicationDatabase then stays with the main one.
        return false;
    }
}

} // namespace mv
