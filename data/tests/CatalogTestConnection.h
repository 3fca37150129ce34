#pragma once
// A connection in any dialect whose catalog is made up by the test: it lists the tables it is given,
// answers each query with the rows of a SQLite statement chosen by what the query contains, and records
// every statement it is asked to run instead of running it.
#include "base/mviDataSet.h"
#include "base/testing/NullDBConnection.h"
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

class CatalogTestConnection : public NullDBConnection {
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

    bool PSUnicodeEnabled() override { return mode == qsmMSSQL; }
    TmvTableInfoList *PSGetTableInfoList() override { return &tableInfos; }

private:
    TmvTableInfoList tableInfos;
};

} // namespace mv::testing
