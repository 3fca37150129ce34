#pragma once
// The SQLite back-end on the libsqlite3 C API: one database file, UTF-8 text, extended result codes.
//
// Settings it makes: a busy timeout (a locked database is waited for before Busy is raised), and nothing
// else: foreign keys stay as SQLite has them (off). Transactions begin with BEGIN IMMEDIATE, so a writer
// takes the write lock at the start and a second writer waits for it instead of failing in the middle.
//
// Column types come from the declared types (sqliteDeclaredType); a column without one (an expression)
// is typed by its first value: integer ftLargeint, real ftFloat, blob ftBlob, text and NULL ftString.
// Date and time columns read the text forms of parseSqliteDateTime, and numbers as TDateTime values.
// Date-time parameters are written as sqliteDateTimeText (Date and Time by their own forms).
//
// Prepared statements are kept for reuse by their text (the 64 used last), each taken out while it runs;
// they go with close and with every statement that changes the schema (CREATE, DROP, ALTER, ...; PRAGMA
// too). A change made through another connection is noticed by SQLite, which prepares a kept statement
// again: its columns and its errors are then those a new statement would have. An INSERT with one row of
// VALUES is kept once per shape: its text and whole-number literals are bound as parameters, which stores
// what the literals would.
//
// Errors by SQLite result code: CONSTRAINT -> Constraint (PRIMARYKEY and UNIQUE named as such; a unique
// clash on exactly the primary-key columns counts as PrimaryKey, since a table whose key also has a unique
// index of its own reports a key clash through that index);
// CANTOPEN, NOTADB, IOERR, PERM, AUTH -> Connection; BUSY, LOCKED -> Busy; ERROR while the statement is
// prepared (syntax, unknown table or column) -> Syntax; everything else -> Other. The message is SQLite's.
#include "platform/db/Connection.h"

#include <QString>
#include <memory>

namespace mv::db {

struct SqliteOptions {
    int busyTimeoutMs = 5000;
    // Create the file when it is missing.
    bool create = true;
    bool readOnly = false;
};

class SqliteConnection : public Connection {
    Q_OBJECT

public:
    explicit SqliteConnection(const QString &fileName, const SqliteOptions &options = SqliteOptions(),
                              QObject *parent = nullptr);
    ~SqliteConnection() override;

    const QString &fileName() const { return m_fileName; }

    DriverKind driverKind() const override { return DriverKind::Sqlite; }
    // Opens the file and reads its header, so a file that is no database fails here (kind Connection).
    void open() override;
    void close() override;
    bool isConnected() const override;

    int64_t execute(const QString &sql, const Params *params = nullptr) override;
    void beginTransaction() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;
    // Tables and views of sqlite_master; the "sqlite_" tables only when asked.
    QStringList tableNames(bool includeSystemTables = false) override;
    int64_t lastInsertId() const override;
    void registerFunction(const QString &name, int argCount, const ScalarFunction &function) override;

    // While reason is not empty, every statement that would change the database (SQLite's own judgement
    // of the prepared statement) is refused with a DatabaseError of kind Busy and reason as its message;
    // reads go on. Empty allows writes again. Kept across close and open.
    void holdWrites(const QString &reason);
    const QString &writesHeldReason() const { return m_writesHeld; }
    std::unique_ptr<Cursor> openCursor(const QString &sql, const Params *params) override;
    PreparedText preparedText(const QString &sql, const Params *params, bool command) override;

    struct Handle;

private:
    struct Function {
        QString name;
        int argCount;
        ScalarFunction function;
    };
    void applyFunction(const Function &function);
    Handle &handle() const;

    QString m_fileName;
    SqliteOptions m_options;
    std::shared_ptr<Handle> m_handle;
    std::vector<Function> m_functions;
    QString m_writesHeld;
};

} // namespace mv::db
