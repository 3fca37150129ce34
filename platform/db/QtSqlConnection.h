#pragma once
// The server back-end on QtSql: SQL Server and every ODBC source through QODBC (unixODBC), Firebird through
// QIBASE.
//
// Statements reach QtSql with "?" markers only: named markers are turned into "?" here (toPositional), so
// the same text works on drivers without named placeholders. Values are bound typed, NULL included, so a
// NULL for a blob column goes as a NULL blob.
//
// Column types come from the driver: text ftString (ODBC long text ftMemo, ODBC wide text ftWideString /
// ftWideMemo), integers ftInteger (64-bit ftLargeint), floating and decimal numbers ftFloat, binary ftBlob,
// dates ftDate / ftTime / ftDateTime, Booleans ftBoolean.
//
// Inside a transaction prepared statements are kept by their text for reuse; they go when the transaction
// starts or ends and with every change of the structure (outside transactions each statement is prepared
// anew: QIBASE ties a statement to the transaction it first ran in). On Firebird a one-row INSERT binds
// its plain literals (insertLiteralsAsParameters, with the text columns of its table read once from the
// catalog), so that rows of one shape share one statement, and counts its one row without asking the
// server; text blobs read as text (ftMemo) and text sizes count characters.
//
// Errors are classified by toDatabaseError. Each connection has a QSqlDatabase of its own under a unique
// connection name, removed again when the connection and its last one-way data set are gone.
#include "platform/db/Connection.h"
#include "platform/db/DatabaseError.h"

#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QSqlField;

namespace mv::db {

struct PositionalStatement;

struct QtSqlSettings {
    // ODBC: a data source name or a full connection string ("DRIVER={...};SERVER=...;...").
    // Firebird: the database file or alias on the server.
    QString databaseName;
    QString hostName; // Firebird server; empty for a local database
    int port = -1;
    QString userName;
    QString password;
    QString connectOptions; // QSqlDatabase::setConnectOptions
};

class QtSqlConnection : public Connection {
    Q_OBJECT

public:
    // kind Odbc uses the Qt driver "QODBC", kind Firebird "QIBASE".
    QtSqlConnection(DriverKind kind, const QtSqlSettings &settings, QObject *parent = nullptr);
    // The same over another Qt driver (tests run on "QSQLITE"); errors are still read as kind's.
    QtSqlConnection(DriverKind kind, const QString &qtDriverName, const QtSqlSettings &settings,
                    QObject *parent = nullptr);
    ~QtSqlConnection() override;

    DriverKind driverKind() const override { return m_kind; }
    // Any failure to open (missing data source, unknown driver, server not reachable, login refused)
    // raises DatabaseError of kind Connection.
    void open() override;
    void close() override;
    bool isConnected() const override;

    int64_t execute(const QString &sql, const Params *params = nullptr) override;
    void beginTransaction() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    QStringList tableNames(bool includeSystemTables = false) override;
    int64_t lastInsertId() const override { return m_lastInsertId; }
    // Raises DatabaseError: these drivers have no user functions.
    void registerFunction(const QString &name, int argCount, const ScalarFunction &function) override;
    std::unique_ptr<Cursor> openCursor(const QString &sql, const Params *params) override;
    PreparedText preparedText(const QString &sql, const Params *params, bool command) override;

    struct Handle;

private:
    [[noreturn]] void raise(const QSqlError &error) const;
    Handle &handle() const;
    // The statement execute binds: "?" markers and, on Firebird, a one-row INSERT's literals as values.
    PositionalStatement commandStatement(const QString &sql, const Params *params, bool definition);
    // Commits (or rolls back) the open transaction.
    void endTransaction(bool commit);

    DriverKind m_kind;
    QString m_qtDriverName;
    QtSqlSettings m_settings;
    std::shared_ptr<Handle> m_handle;
    bool m_inTransaction = false;
    int64_t m_lastInsertId = 0;
};

// ---- SQL text, values and errors (used by the back-end; public so they can be tested without a server) ----

struct PositionalStatement {
    QString sql;                  // every marker as "?"
    std::vector<QVariant> values; // one per marker, in order
};

// Replaces the ":name" markers by "?" and lists the values in marker order (a name used twice gives its
// value twice); "?" markers take the parameters in order. Markers inside '...' and "..." literals,
// [...] names and comments are text; "::" is no marker. Raises DatabaseError for a name without a
// parameter, for too few parameters and for named and "?" markers mixed.
PositionalStatement toPositional(const QString &sql, const Params *params);

// For an INSERT's table and columns as the statement names them: per column, the bytes (UTF-8) it holds
// when it is a text column, else 0.
using TextColumnSizes = std::function<std::vector<int>(const QString &table, const QStringList &columns)>;

// An "INSERT ... VALUES(...)" of one row with its plain literals bound as parameters instead, so that rows
// of one shape share one prepared statement (Firebird): whole numbers, and text literals that the column
// takes as text. With textColumnSizes, a text column takes every text literal that fits it (a longer one
// stays, for the server to refuse); without it, or for other columns, only texts that hold a letter are
// bound, since a text of digits and separators (a date, a number) is read by the column's type. NULL,
// other numbers and expressions stay in the text. Any other statement, or one it cannot read safely,
// comes back unchanged.
PositionalStatement insertLiteralsAsParameters(PositionalStatement statement,
                                               const TextColumnSizes &textColumnSizes = {});

// An "INSERT INTO ... VALUES(...)" of one row: the VALUES list is the statement's last part, with no
// SELECT, DEFAULT VALUES or comment in it. On Firebird such a statement stores exactly one row when it
// does not fail, so its row count needs no question to the server.
bool isOneRowInsert(const QString &sql);

// A parameter as QtSql binds it (after bindValue): text QString, integers qlonglong, floats double,
// Booleans bool, blobs QByteArray, DateTime QDateTime, Date QDate, Time QTime. NULL is a null QVariant of
// the parameter's type (a QString one for ftUnknown).
QVariant toQVariant(const Param &param);

// A value read from QtSql: a null QVariant gives Null; integers Integer or Int64, floating numbers Double,
// text String, bytes a byte array, dates Date (TDateTime), Booleans Boolean; other types their text.
Variant fromQVariant(const QVariant &value);

// The field description of a result column.
FieldDef fieldDefOf(DriverKind kind, const QSqlField &field);

// The error as a DatabaseError. A ConnectionError of QtSql is kind Connection. Then by the native code:
// ODBC (SQL Server's error numbers, also through FreeTDS): 2627 and 2601 duplicate key (PrimaryKey when
// the message names a PRIMARY KEY, else Unique), 547 and 515 other constraints, 102, 105, 156, 170,
// 207, 208, 2812 Syntax, 1205 and 1222 Busy, 4060, 18456, 233, 10053, 10054 and FreeTDS's 20003, 20004,
// 20006, 20009, 20047 Connection; a message with "Communication link failure", "[ConnectionRead" or
// "[ConnectionWrite" is Connection too. Firebird (SQLCODE): -803 duplicate key, -530, -625 and -297
// other constraints, -104, -204, -206 and -804 Syntax, -913 Busy, -901 with "lock conflict" Busy, -902
// Connection. Everything else is Other. The message is QSqlError::text(); the native code its number.
DatabaseError toDatabaseError(DriverKind kind, const QSqlError &error);

} // namespace mv::db
