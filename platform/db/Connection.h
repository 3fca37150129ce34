#pragma once
// A connection to one database: the inner connection of the system's connection component. Two
// back-ends implement it: SqliteConnection (libsqlite3) and QtSqlConnection (QtSql's ODBC and Firebird
// drivers). Callers see only this interface, data sets, parameters and DatabaseError.
//
// Runtime names (the data-access platform's connection): Open/Close/Connected -> open/close/isConnected,
// ExecSQL -> execute, StartTransaction/Commit/Rollback/InTransaction -> beginTransaction/commit/rollback/
// inTransaction, GetTableNames -> tableNames, user functions -> registerFunction.
//
// Every failure raises DatabaseError with its kind. Transactions are plain, one at a time: nesting is the
// connection component's business.
#include "platform/db/DataSet.h"
#include "platform/db/Params.h"
#include "platform/rtl/Variant.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace mv::db {

enum class DriverKind { Sqlite, Odbc, Firebird };

// The rows of one running statement, read once from the first to the last. Made by a back-end for a data
// set; holds what it needs of the engine, so it may outlive the connection that made it.
class Cursor {
public:
    virtual ~Cursor();
    virtual const std::vector<FieldDef> &fieldDefs() const = 0;
    // The next row into row (one value per field); false at the end. Raises DatabaseError.
    virtual bool fetch(std::vector<Variant> &row) = 0;
};

// A scalar SQL function: gets its arguments (NULL as Null; integers, floats, text and blobs as Variant
// Int64, Double, String and byte array) and returns the result. An exception it raises fails the
// statement with its message.
using ScalarFunction = std::function<Variant(const std::vector<Variant> &args)>;

// A statement as the driver prepares it, for the statement log: named markers as "?", the literals the
// driver binds itself as markers, and the number of values that go with it. The values stay out: they may
// be patient data.
struct PreparedText {
    QString sql;
    qsizetype parameters = 0;
};

class Connection : public QObject {
    Q_OBJECT

public:
    explicit Connection(QObject *parent = nullptr);
    ~Connection() override;

    virtual DriverKind driverKind() const = 0;

    // Opening an open connection does nothing. A database that cannot be opened raises DatabaseError of
    // kind Connection.
    virtual void open() = 0;
    // Ends an open transaction with a rollback. Data sets opened earlier keep their rows.
    virtual void close() = 0;
    virtual bool isConnected() const = 0;

    // Runs one statement with its parameters to its end and returns the rows it inserted, changed or
    // deleted; a statement that returns rows gives their number, any other 0. A text with more than one
    // statement raises DatabaseError of kind Syntax on SQLite (nothing runs).
    virtual int64_t execute(const QString &sql, const Params *params = nullptr) = 0;
    // A new open data set of the statement, owned by the caller (no parent). Raises as DataSet::open.
    std::unique_ptr<DataSet> openQuery(const QString &sql, const Params *params = nullptr,
                                       bool unidirectional = false);

    // beginTransaction while one is open and commit/rollback without one raise DatabaseError.
    virtual void beginTransaction() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;

    // Names of the tables and views, sorted ignoring case; the engine's own tables only when asked.
    virtual QStringList tableNames(bool includeSystemTables = false) = 0;
    // The row ID of the last row inserted through this connection; 0 when none (or unknown to the driver).
    virtual int64_t lastInsertId() const = 0;

    // Makes a scalar function with argCount arguments (-1: any number) known under name, replacing the
    // engine's own function of that name and count (SQLite's LIKE operator calls "like" with the pattern
    // first). Kept across close and open. The QtSql drivers have no user functions and raise DatabaseError.
    virtual void registerFunction(const QString &name, int argCount, const ScalarFunction &function) = 0;

    // For data sets: a cursor over the rows of the statement. Raises DatabaseError.
    virtual std::unique_ptr<Cursor> openCursor(const QString &sql, const Params *params) = 0;

    // What execute (command) or openCursor prepares for the statement; here the text unchanged with one
    // value per parameter. May read the catalog like the statement would; raises as the statement would.
    virtual PreparedText preparedText(const QString &sql, const Params *params, bool command);
};

} // namespace mv::db
