#pragma once
// A connection in any dialect whose catalog is made up by the test: it lists the tables it is given,
// answers each query with the rows of a SQLite statement chosen by what the query contains, and records
// every statement it is asked to run instead of running it.
#include "base/mviDataSet.h"
#include "data/mvuDBUtils.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/SqliteConnection.h"

#include <QMap>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace mv::testing {

class CatalogTestConnection : public ImvDBConnection {
public:
    CatalogTestConnection(const QString &AFileName, TServerQueryMode AMode) : db(AFileName), mode(AMode)
    {
        db.open();
    }

    // Rows come from here; tests create the tables their answers select from.
    db::SqliteConnection db;
    TServerQueryMode mode;
    // What PSGetTableNames lists and PSTableExists knows.
    QStringList tables;
    // A query is answered by the first entry all of whose texts it contains; without one it has no rows.
    std::vector<std::pair<QStringList, QString>> answers;
    QStringList executed; // statements run, in order
    QStringList queries;  // queries opened, in order
    QStringList failing;  // statements that raise a DatabaseError
    QStringList transactions;
    QMap<QString, QString> prefixes; // by upper-cased table name

    void answer(const QStringList &AContains, const QString &ASQLiteSelect)
    {
        answers.push_back({AContains, ASQLiteSelect});
    }

    int PSExecuteStatement(const QString &ASQL, db::Params *, std::shared_ptr<db::DataSet> *ResultSet, bool,
                           bool) override
    {
        if (ResultSet) {
            *ResultSet = PSOpenQuery(ASQL, nullptr, false, false);
            return 0;
        }
        if (failing.contains(ASQL))
            throw db::DatabaseError(QStringLiteral("statement failed"), db::DatabaseErrorKind::Syntax);
        executed << ASQL;
        return 0;
    }
    std::shared_ptr<db::DataSet> PSOpenQuery(const QString &ASQL, db::Params *, bool, bool) override
    {
        queries << ASQL;
        QString sql = QStringLiteral("SELECT 1 AS NoRow WHERE 0 = 1");
        for (const auto &[contains, select] : answers) {
            bool all = true;
            for (const QString &text : contains)
                all = all && ASQL.contains(text);
            if (all) {
                sql = select;
                break;
            }
        }
        return std::shared_ptr<db::DataSet>(db.openQuery(sql).release());
    }
    void PSGetTableNames(StringList &AList, bool) override { AList.addStrings(tables); }
    bool PSTableExists(const QString &ATableName, bool) override
    {
        for (const QString &name : tables) {
            if (SameText(name, ATableName))
                return true;
        }
        return false;
    }
    TServerQueryMode PSGetQueryMode() override { return mode; }
    QString PSGetTablePrefix(const QString &ATableName) override
    {
        return prefixes.value(ATableName.toUpper());
    }
    void PSStartTransaction() override { transactions << QStringLiteral("start"); }
    void PSEndTransaction(bool Commit) override
    {
        transactions << (Commit ? QStringLiteral("commit") : QStringLiteral("rollback"));
    }

    // Inert here.
    void PSAssign(QObject *, const QString &) override {}
    std::shared_ptr<ImvDBConnection> PSClone(QObject *, const QString &) override { return nullptr; }
    void PSConnect(bool) override {}
    bool PSGetConnected() override { return true; }
    std::shared_ptr<ImvDBConnection> PSGetPooledClone() override { return nullptr; }
    void PSReleaseToPool() override {}
    bool PSInTransaction() override { return false; }
    void PSFreeNotification(QObject *) override {}
    QObject *PSSelf() override { return nullptr; }
    std::shared_ptr<db::DataSet> PSOpenQueryEx(const QString &, const FormatArgs &, bool, bool, bool) override
    {
        return nullptr;
    }
    Variant PSQueryValue(const QString &, const Variant &ADefault, db::Params *, bool) override
    {
        return ADefault;
    }
    Variant PSQueryValueEx(const QString &, const FormatArgs &, const Variant &ADefault, bool, bool) override
    {
        return ADefault;
    }
    void PSFlushSchemaCache(const QString &) override {}
    db::DataSet *PSPrepareQueryEx(const QString &, const FormatArgs &, bool, QObject *, bool) override
    {
        return nullptr;
    }
    int64_t PSGenID(const QString &, int, int) override { return 0; }
    int PSSystemID() override { return -1; }
    QString PSSessionName() override { return QString(); }
    QString PSAliasName() override { return QString(); }
    QString PSDatabaseName() override { return QStringLiteral("undefined"); }
    int PSGetDatabaseLimit() override { return 0; }
    int PSGetDatabaseSize() override { return 0; }
    TmvDatabaseKind PSGetDatabaseKind() override { return mvdkData; }
    TmvDeleteFlagKind PSGetDeleteFlagKindByPrefix(const QString &) override { return dfkNone; }
    TmvDeleteFlagKind PSGetDeleteFlagKindByTableName(const QString &) override { return dfkNone; }
    bool PSReplicate(const QString &) override { return false; }
    bool PSShallReplicate(const QString &, TmvReplicationMode) override { return false; }
    bool PSSaveChangeBlock(QObject *, bool) override { return false; }
    std::shared_ptr<ImvDBConnection> PSReplicationDatabase() override { return nullptr; }
    bool PSGetReplicationActive() override { return false; }
    void PSSetReplicationActive(bool) override {}
    bool PSUnicodeEnabled() override { return mode == qsmMSSQL; }
    QString PSUnicodeStringPrefix() override { return QString(); }
    bool PSIsFieldUnicode(const QString &, const QString &) override { return false; }
    void PSCheckStoredSystemID(const TmvShowStoreIDDialogEvent &) override {}
    StringList &PSReplicationIgnoreTables() override { return ignoreTables; }
    QString PSEncodeDateTime(TDateTime) override { return QString(); }
    QString PSEncodeDate(TDateTime) override { return QString(); }
    int PSForEachRecord(const QString &, const TmvForEachEventObj &, db::Params *) override { return 0; }
    int PSForEachRecordEx(const QString &, const TmvForEachEventObj &, const FormatArgs &, bool, bool,
                          bool) override
    {
        return 0;
    }
    QString PSPropertyValueByName(const QString &) override { return QString(); }
    TmvTableInfoList *PSGetTableInfoList() override { return &tableInfos; }

private:
    StringList ignoreTables;
    TmvTableInfoList tableInfos;
};

} // namespace mv::testing
