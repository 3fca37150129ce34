/*
 * Answers database calls with fixed values, null pointers or the caller's own default, without
 * opening anything. The methods do not influence one another: PSConnect(false) leaves
 * PSGetConnected at true, and PSStartTransaction leaves PSInTransaction at false, so no order of
 * calls is needed. The only state is the list of tables ignored by replication, which callers may
 * change through the reference they get.
 */
#pragma once
// Test helper: a database connection whose every operation does nothing. It reports itself connected, in
// the SQLite dialect, without transactions, tables, replication or Unicode; a query has no data set and a
// value query answers its default. Tests derive from it and override only what they exercise.
//
//     class PrefixConnection : public mv::testing::NullDBConnection {
//         QString PSGetTablePrefix(const QString &) override { return QStringLiteral("ADR"); }
//     };
//
// Header only, usable from the tests of every folder.
#include "base/mviDataSet.h"
#include "platform/db/DataSetFwd.h"
#include "platform/rtl/StringList.h"

#include <QString>
#include <memory>

namespace mv::testing {

// No method calls another, so overriding one changes only that one: a test that replaces
// PSQueryValue still gets the plain default from PSQueryValueEx. Code that uses both forms needs
// both overridden.
class NullDBConnection : public ImvDBConnection {
public:
    void PSAssign(QObject *, const QString &) override {}
    std::shared_ptr<ImvDBConnection> PSClone(QObject *, const QString &) override { return nullptr; }
    void PSConnect(bool) override {}
    bool PSGetConnected() override { return true; }
    std::shared_ptr<ImvDBConnection> PSGetPooledClone() override { return nullptr; }
    void PSReleaseToPool() override {}
    void PSStartTransaction() override {}
    void PSEndTransaction(bool) override {}
    bool PSInTransaction() override { return false; }
    void PSFreeNotification(QObject *) override {}
    QObject *PSSelf() override { return nullptr; }
    // Neither the parameters nor the data set pointer is written, so the caller's pointer keeps
    // the value it had before the call.
    int PSExecuteStatement(const QString &, db::Params *, std::shared_ptr<db::DataSet> *, bool, bool) override
    {
        return 0;
    }
    // A test whose code reads from the result without checking for null has to override this.
    std::shared_ptr<db::DataSet> PSOpenQuery(const QString &, db::Params *, bool, bool) override
    {
        return nullptr;
    }
    std::shared_ptr<db::DataSet> PSOpenQueryEx(const QString &, const FormatArgs &, bool, bool, bool) override
    {
        return nullptr;
    }
    // The caller's default comes back unchanged, type included, just as if the query had found no
    // value.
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
    QString PSGetTablePrefix(const QString &) override { return QString(); }
    // The same number on every call, so code that needs distinct keys must have this overridden,
    // for example with a counter.
    int64_t PSGenID(const QString &, int, int) override { return 0; }
    int PSSystemID() override { return -1; }
    QString PSSessionName() override { return QString(); }
    QString PSAliasName() override { return QString(); }
    QString PSDatabaseName() override { return QStringLiteral("undefined"); }
    // The list is not cleared; names already in it remain.
    void PSGetTableNames(StringList &, bool) override {}
    bool PSTableExists(const QString &, bool) override { return false; }
    TServerQueryMode PSGetQueryMode() override { return qsmSQLite; }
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
    bool PSUnicodeEnabled() override { return false; }
    QString PSUnicodeStringPrefix() override { return QString(); }
    bool PSIsFieldUnicode(const QString &, const QString &) override { return false; }
    void PSCheckStoredSystemID(const TmvShowStoreIDDialogEvent &) override {}
    // Returns a reference, so it needs an object that outlives the call. Entries added by a caller
    // are seen by later calls on the same connection.
    StringList &PSReplicationIgnoreTables() override { return m_ignoreTables; }
    // Empty, like PSEncodeDate, so SQL text built with it has a gap where the date would stand.
    // Tests that compare such text need their own version.
    QString PSEncodeDateTime(TDateTime) override { return QString(); }
    QString PSEncodeDate(TDateTime) override { return QString(); }
    // The callback is never invoked, and the result 0 fits that: loop bodies passed here or to
    // PSForEachRecordEx do not run.
    int PSForEachRecord(const QString &, const TmvForEachEventObj &, db::Params *) override { return 0; }
    int PSForEachRecordEx(const QString &, const TmvForEachEventObj &, const FormatArgs &, bool, bool,
                          bool) override
    {
        return 0;
    }
    QString PSPropertyValueByName(const QString &) override { return QString(); }
    // No table information cache.
    TmvTableInfoList *PSGetTableInfoList() override { return nullptr; }

private:
    // Starts empty and belongs to this connection alone, so entries do not carry over between
    // tests that each create their own.
    StringList m_ignoreTables;
};

} // namespace mv::testing
