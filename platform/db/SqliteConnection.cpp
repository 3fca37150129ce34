#include "platform/db/SqliteConnection.h"

#include "platform/db/DatabaseError.h"
#include "platform/db/SqliteTypes.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <sqlite3.h>

namespace mv::db {

// The open database; shared with the cursors of one-way data sets, so it closes after the last of them.
struct SqliteConnection::Handle {
    explicit Handle(sqlite3 *db) : db(db) {}
    ~Handle() { sqlite3_close_v2(db); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    sqlite3 *db;
};

namespace {

using Handle = SqliteConnection::Handle;

enum class Stage { Open, Prepare, Run };

[[noreturn]] void raise(int rc, const QString &message, Stage stage, bool primaryKey = false)
{
    DatabaseErrorKind kind = DatabaseErrorKind::Other;
    ConstraintKind constraint = ConstraintKind::None;
    switch (rc & 0xFF) {
    case SQLITE_CONSTRAINT:
        kind = DatabaseErrorKind::Constraint;
        constraint = rc == SQLITE_CONSTRAINT_PRIMARYKEY || primaryKey ? ConstraintKind::PrimaryKey
                     : rc == SQLITE_CONSTRAINT_UNIQUE                 ? ConstraintKind::Unique
                                                                      : ConstraintKind::Other;
        break;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        kind = DatabaseErrorKind::Connection;
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        kind = DatabaseErrorKind::Busy;
        break;
    case SQLITE_ERROR:
        kind = stage == Stage::Prepare ? DatabaseErrorKind::Syntax : DatabaseErrorKind::Other;
        break;
    default:
        break;
    }
    if (stage == Stage::Open && kind == DatabaseErrorKind::Other)
        kind = DatabaseErrorKind::Connection;
    throw DatabaseError(message, kind, rc, constraint);
}

// A table whose key also has a unique index of its own (as the structure update creates them) reports a
// key clash as a unique clash. "UNIQUE constraint failed: tbl.a, tbl.b" names the columns: when they are
// exactly the table's primary key, it was the primary key.
bool namesThePrimaryKey(sqlite3 *db, const QString &message)
{
    const qsizetype colon = message.indexOf(QLatin1String(": "));
    if (colon < 0)
        return false;
    QString table;
    int keyColumns = 0;
    for (const QString &item : message.mid(colon + 2).split(QLatin1String(", "))) {
        const qsizetype dot = item.indexOf(QLatin1Char('.'));
        if (dot <= 0 || (!table.isEmpty() && item.left(dot) != table))
            return false;
        table = item.left(dot);
        int primaryKey = 0;
        if (sqlite3_table_column_metadata(db, nullptr, table.toUtf8().constData(),
                                          item.mid(dot + 1).toUtf8().constData(), nullptr, nullptr, nullptr,
                                          &primaryKey, nullptr) != SQLITE_OK ||
            !primaryKey)
            return false;
        ++keyColumns;
    }
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM pragma_table_info(?) WHERE pk > 0", -1, &stmt,
                           nullptr) != SQLITE_OK)
        return false;
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(stmt, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    const bool all = sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_int(stmt, 0) == keyColumns;
    sqlite3_finalize(stmt);
    return all;
}

[[noreturn]] void raise(sqlite3 *db, int rc, Stage stage)
{
    const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    raise(rc, message, stage, db && rc == SQLITE_CONSTRAINT_UNIQUE && namesThePrimaryKey(db, message));
}

// One prepared statement; finalized with its owner.
class Statement {
public:
    Statement(std::shared_ptr<Handle> handle, const QString &sql);
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_stmt; }
    sqlite3 *db() const { return m_handle->db; }
    void bind(const Params *params);
    // SQLITE_ROW or SQLITE_DONE; raises on every other result.
    int step();

private:
    std::shared_ptr<Handle> m_handle;
    sqlite3_stmt *m_stmt = nullptr;
};

bool isBlankTail(const char *tail)
{
    while (*tail == ' ' || *tail == '\t' || *tail == '\r' || *tail == '\n')
        ++tail;
    return *tail == '\0';
}

Statement::Statement(std::shared_ptr<Handle> handle, const QString &sql) : m_handle(std::move(handle))
{
    const QByteArray utf8 = sql.toUtf8();
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(db(), utf8.constData(), int(utf8.size()) + 1, &m_stmt, &tail);
    if (rc != SQLITE_OK)
        raise(db(), rc, Stage::Prepare);
    if (!m_stmt)
        throw DatabaseError(QStringLiteral("Die SQL-Anweisung ist leer"), DatabaseErrorKind::Syntax);
    // A second statement would be ignored without a word; refuse the text instead. Blanks, comments and
    // semicolons after the first statement are fine.
    if (tail && !isBlankTail(tail)) {
        sqlite3_stmt *next = nullptr;
        const char *rest = nullptr;
        rc = sqlite3_prepare_v2(db(), tail, -1, &next, &rest);
        sqlite3_finalize(next);
        if (rc != SQLITE_OK)
            raise(db(), rc, Stage::Prepare);
        if (next)
            throw DatabaseError(QStringLiteral("Die SQL-Anweisung enthält mehr als einen Befehl"),
                                DatabaseErrorKind::Syntax);
    }
}

void bindOne(sqlite3_stmt *stmt, int index, const BoundValue &value)
{
    int rc = SQLITE_OK;
    auto bindText = [&](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text64(stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    };
    switch (value.kind) {
    case BoundValue::Null:
        rc = sqlite3_bind_null(stmt, index);
        break;
    case BoundValue::Integer:
        rc = sqlite3_bind_int64(stmt, index, value.integer);
        break;
    case BoundValue::Float:
        rc = sqlite3_bind_double(stmt, index, value.real);
        break;
    case BoundValue::Boolean:
        rc = sqlite3_bind_int(stmt, index, value.boolean ? 1 : 0);
        break;
    case BoundValue::Text:
        rc = bindText(value.text);
        break;
    case BoundValue::Blob:
        // A zero-length blob stays a blob; a null data pointer would bind NULL.
        rc = value.bytes.isEmpty()
                 ? sqlite3_bind_zeroblob(stmt, index, 0)
                 : sqlite3_bind_blob64(stmt, index, value.bytes.constData(),
                                       sqlite3_uint64(value.bytes.size()), SQLITE_TRANSIENT);
        break;
    case BoundValue::Date:
        rc = bindText(sqliteDateText(value.real));
        break;
    case BoundValue::Time:
        rc = bindText(sqliteTimeText(value.real));
        break;
    case BoundValue::DateTime:
        rc = bindText(sqliteDateTimeText(value.real));
        break;
    }
    if (rc != SQLITE_OK)
        raise(sqlite3_db_handle(stmt), rc, Stage::Run);
}

void Statement::bind(const Params *params)
{
    const int count = sqlite3_bind_parameter_count(m_stmt);
    bool named = false;
    bool positional = false;
    for (int i = 1; i <= count; ++i) {
        const char *name = sqlite3_bind_parameter_name(m_stmt, i);
        (name && name[0] != '?' ? named : positional) = true;
    }
    if (named && positional)
        throw DatabaseError(QStringLiteral("Benannte und positionale Parameter dürfen nicht gemischt werden"),
                            DatabaseErrorKind::Syntax);
    for (int i = 1; i <= count; ++i) {
        const char *name = sqlite3_bind_parameter_name(m_stmt, i);
        const Param *param = nullptr;
        if (named) {
            // Only the names in use are numbered; SQLite leaves no gaps between them.
            const QString bare = QString::fromUtf8(name + 1);
            param = params ? params->findParam(bare) : nullptr;
            if (!param)
                throw DatabaseError(QStringLiteral("Parameter '%1' nicht gefunden").arg(bare));
        } else {
            if (!params || i > params->count())
                throw DatabaseError(
                    QStringLiteral("Für den Parameter %1 der Anweisung fehlt der Wert").arg(i));
            param = &params->at(i - 1);
        }
        bindOne(m_stmt, i, bindValue(*param));
    }
}

int Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        raise(db(), rc, Stage::Run);
    return rc;
}

// ---- Values
// -------------------------------------------------------------------------------------------------

QString columnText(sqlite3_stmt *stmt, int col)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, col));
}

QByteArray columnBytes(sqlite3_stmt *stmt, int col)
{
    const void *blob = sqlite3_column_blob(stmt, col);
    return QByteArray(static_cast<const char *>(blob), sqlite3_column_bytes(stmt, col));
}

Variant integerValue(int64_t value, TFieldType type)
{
    if (type != ftLargeint && value >= INT32_MIN && value <= INT32_MAX)
        return Variant(int(value));
    return Variant(static_cast<long long>(value));
}

// The value as stored, typed by its storage class.
Variant storedValue(sqlite3_stmt *stmt, int col, int storage)
{
    switch (storage) {
    case SQLITE_INTEGER:
        return Variant(static_cast<long long>(sqlite3_column_int64(stmt, col)));
    case SQLITE_FLOAT:
        return Variant(sqlite3_column_double(stmt, col));
    case SQLITE_TEXT:
        return Variant(columnText(stmt, col));
    case SQLITE_BLOB:
        return Variant(columnBytes(stmt, col));
    default:
        return Variant::null();
    }
}

// The value typed by its field; what does not fit the field's type comes as stored, so nothing is lost.
Variant columnValue(sqlite3_stmt *stmt, int col, TFieldType type)
{
    const int storage = sqlite3_column_type(stmt, col);
    if (storage == SQLITE_NULL)
        return Variant::null();
    switch (type) {
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftFixedWideChar:
    case ftMemo:
    case ftWideMemo:
    case ftFmtMemo:
        if (storage != SQLITE_BLOB)
            return Variant(columnText(stmt, col));
        break;
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
        if (storage == SQLITE_INTEGER)
            return integerValue(sqlite3_column_int64(stmt, col), type);
        break;
    case ftFloat:
    case ftCurrency:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return Variant(sqlite3_column_double(stmt, col));
        break;
    case ftBoolean:
        if (storage == SQLITE_INTEGER)
            return Variant(sqlite3_column_int64(stmt, col) != 0);
        break;
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return Variant::fromDate(sqlite3_column_double(stmt, col));
        if (storage == SQLITE_TEXT) {
            TDateTime value = 0;
            if (parseSqliteDateTime(columnText(stmt, col), value))
                return Variant::fromDate(value);
        }
        break;
    case ftBlob:
        if (storage == SQLITE_BLOB || storage == SQLITE_TEXT)
            return Variant(columnBytes(stmt, col));
        break;
    default:
        break;
    }
    return storedValue(stmt, col, storage);
}

Variant argumentValue(sqlite3_value *value)
{
    switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
        return Variant(static_cast<long long>(sqlite3_value_int64(value)));
    case SQLITE_FLOAT:
        return Variant(sqlite3_value_double(value));
    case SQLITE_TEXT:
        return Variant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(value)),
                                         sqlite3_value_bytes(value)));
    case SQLITE_BLOB:
        return Variant(
            QByteArray(static_cast<const char *>(sqlite3_value_blob(value)), sqlite3_value_bytes(value)));
    default:
        return Variant::null();
    }
}

void setResult(sqlite3_context *context, const Variant &result)
{
    const BoundValue value = bindValue(Param(QString(), ftUnknown, result));
    auto resultText = [&](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_result_text64(context, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                              SQLITE_UTF8);
    };
    switch (value.kind) {
    case BoundValue::Null:
        sqlite3_result_null(context);
        break;
    case BoundValue::Integer:
        sqlite3_result_int64(context, value.integer);
        break;
    case BoundValue::Float:
        sqlite3_result_double(context, value.real);
        break;
    case BoundValue::Boolean:
        sqlite3_result_int(context, value.boolean ? 1 : 0);
        break;
    case BoundValue::Text:
        resultText(value.text);
        break;
    case BoundValue::Blob:
        sqlite3_result_blob64(context, value.bytes.constData(), sqlite3_uint64(value.bytes.size()),
                              SQLITE_TRANSIENT);
        break;
    case BoundValue::Date:
        resultText(sqliteDateText(value.real));
        break;
    case BoundValue::Time:
        resultText(sqliteTimeText(value.real));
        break;
    case BoundValue::DateTime:
        resultText(sqliteDateTimeText(value.real));
        break;
    }
}

// Exceptions must not cross SQLite's C frames: they become the statement's error.
void callFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const auto *function = static_cast<const ScalarFunction *>(sqlite3_user_data(context));
    try {
        std::vector<Variant> args;
        args.reserve(size_t(argc));
        for (int i = 0; i < argc; ++i)
            args.push_back(argumentValue(argv[i]));
        setResult(context, (*function)(args));
    } catch (const Exception &e) {
        const QByteArray message = e.message().toUtf8();
        sqlite3_result_error(context, message.constData(), int(message.size()));
    } catch (const std::exception &e) {
        sqlite3_result_error(context, e.what(), -1);
    } catch (...) {
        sqlite3_result_error(context, "unknown error in a user function", -1);
    }
}

void destroyFunction(void *function)
{
    delete static_cast<ScalarFunction *>(function);
}

// ---- Cursor
// -------------------------------------------------------------------------------------------------

TFieldType typeOfStorage(int storage)
{
    switch (storage) {
    case SQLITE_INTEGER:
        return ftLargeint;
    case SQLITE_FLOAT:
        return ftFloat;
    case SQLITE_BLOB:
        return ftBlob;
    default:
        return ftString;
    }
}

bool isRequiredColumn(sqlite3_stmt *stmt, int col)
{
    const char *database = sqlite3_column_database_name(stmt, col);
    const char *table = sqlite3_column_table_name(stmt, col);
    const char *column = sqlite3_column_origin_name(stmt, col);
    if (!database || !table || !column)
        return false;
    int notNull = 0;
    if (sqlite3_table_column_metadata(sqlite3_db_handle(stmt), database, table, column, nullptr, nullptr,
                                      &notNull, nullptr, nullptr) != SQLITE_OK)
        return false;
    return notNull != 0;
}

class SqliteCursor : public Cursor {
public:
    SqliteCursor(std::shared_ptr<Handle> handle, const QString &sql, const Params *params)
        : m_statement(std::move(handle), sql)
    {
        sqlite3_stmt *stmt = m_statement.get();
        const int count = sqlite3_column_count(stmt);
        if (count == 0)
            throw DatabaseError(QStringLiteral("Die SQL-Anweisung liefert keine Datenmenge"));
        m_statement.bind(params);
        m_defs.resize(size_t(count));
        std::vector<int> untyped;
        for (int col = 0; col < count; ++col) {
            FieldDef &def = m_defs[size_t(col)];
            def.name = QString::fromUtf8(sqlite3_column_name(stmt, col));
            const char *declared = sqlite3_column_decltype(stmt, col);
            const SqliteDeclaredType type =
                sqliteDeclaredType(declared ? QString::fromUtf8(declared) : QString());
            def.dataType = type.fieldType;
            def.size = type.size;
            def.required = isRequiredColumn(stmt, col);
            if (def.dataType == ftUnknown)
                untyped.push_back(col);
        }
        // Expression columns: the first row tells what they hold.
        m_pending = m_statement.step() == SQLITE_ROW;
        for (const int col : untyped)
            m_defs[size_t(col)].dataType =
                m_pending ? typeOfStorage(sqlite3_column_type(stmt, col)) : ftString;
        m_done = !m_pending;
    }

    const std::vector<FieldDef> &fieldDefs() const override { return m_defs; }

    bool fetch(std::vector<Variant> &row) override
    {
        if (m_done)
            return false;
        if (!m_pending && m_statement.step() != SQLITE_ROW) {
            m_done = true;
            return false;
        }
        m_pending = false;
        sqlite3_stmt *stmt = m_statement.get();
        row.resize(m_defs.size());
        for (size_t col = 0; col < m_defs.size(); ++col)
            row[col] = columnValue(stmt, int(col), m_defs[col].dataType);
        return true;
    }

private:
    Statement m_statement;
    std::vector<FieldDef> m_defs;
    bool m_pending = false; // the row of the first step is not handed out yet
    bool m_done = false;
};

} // namespace

// ---- SqliteConnection
// ---------------------------------------------------------------------------------------

SqliteConnection::SqliteConnection(const QString &fileName, const SqliteOptions &options, QObject *parent)
    : Connection(parent), m_fileName(fileName), m_options(options)
{
}

SqliteConnection::~SqliteConnection()
{
    close();
}

void SqliteConnection::open()
{
    if (m_handle)
        return;
    if (m_fileName.isEmpty())
        throw DatabaseError(QStringLiteral("Es ist keine Datenbankdatei angegeben"),
                            DatabaseErrorKind::Connection);
    int flags = m_options.readOnly ? SQLITE_OPEN_READONLY
                                   : SQLITE_OPEN_READWRITE | (m_options.create ? SQLITE_OPEN_CREATE : 0);
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(m_fileName.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        raise(rc, message + QStringLiteral(": ") + m_fileName, Stage::Open);
    }
    auto handle = std::make_shared<Handle>(db);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, m_options.busyTimeoutMs);
    try {
        // Reading the schema reads the file header: a file that is no database fails here, not later.
        Statement check(handle, QStringLiteral("SELECT count(*) FROM sqlite_master"));
        check.step();
        if (!m_options.readOnly)
            Statement(handle, QStringLiteral("PRAGMA encoding = 'UTF-8'")).step();
    } catch (const DatabaseError &e) {
        const DatabaseErrorKind kind =
            e.kind() == DatabaseErrorKind::Busy ? DatabaseErrorKind::Busy : DatabaseErrorKind::Connection;
        throw DatabaseError(e.message() + QStringLiteral(": ") + m_fileName, kind, e.nativeCode());
    }
    m_handle = std::move(handle);
    for (const Function &f : m_functions)
        applyFunction(f);
}

void SqliteConnection::close()
{
    if (!m_handle)
        return;
    // A cursor may keep the file open a little longer; an open transaction must not outlive the close.
    if (!sqlite3_get_autocommit(m_handle->db))
        sqlite3_exec(m_handle->db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_handle.reset();
}

bool SqliteConnection::isConnected() const
{
    return bool(m_handle);
}

SqliteConnection::Handle &SqliteConnection::handle() const
{
    if (!m_handle)
        throw DatabaseError(QStringLiteral("Die Datenbankverbindung ist nicht geöffnet"),
                            DatabaseErrorKind::Connection);
    return *m_handle;
}

int64_t SqliteConnection::execute(const QString &sql, const Params *params)
{
    handle();
    Statement statement(m_handle, sql);
    statement.bind(params);
    sqlite3 *db = statement.db();
    const bool returnsRows = sqlite3_column_count(statement.get()) > 0;
    const sqlite3_int64 changesBefore = sqlite3_total_changes64(db);
    int64_t rows = 0;
    while (statement.step() == SQLITE_ROW)
        ++rows;
    if (!returnsRows)
        rows = sqlite3_total_changes64(db) != changesBefore ? sqlite3_changes64(db) : 0;
    return rows;
}

void SqliteConnection::beginTransaction()
{
    if (inTransaction())
        throw DatabaseError(QStringLiteral("Es ist bereits eine Transaktion offen"));
    execute(QStringLiteral("BEGIN IMMEDIATE"));
}

void SqliteConnection::commit()
{
    if (!inTransaction())
        throw DatabaseError(QStringLiteral("Es ist keine Transaktion offen"));
    execute(QStringLiteral("COMMIT"));
}

void SqliteConnection::rollback()
{
    if (!inTransaction())
        throw DatabaseError(QStringLiteral("Es ist keine Transaktion offen"));
    execute(QStringLiteral("ROLLBACK"));
}

bool SqliteConnection::inTransaction() const
{
    return m_handle && !sqlite3_get_autocommit(m_handle->db);
}

QStringList SqliteConnection::tableNames(bool includeSystemTables)
{
    handle();
    Statement statement(m_handle,
                        QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table', 'view')"));
    QStringList names;
    while (statement.step() == SQLITE_ROW) {
        const QString name = columnText(statement.get(), 0);
        if (includeSystemTables || !name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            names += name;
    }
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return CompareText(a, b) < 0; });
    return names;
}

int64_t SqliteConnection::lastInsertId() const
{
    return m_handle ? sqlite3_last_insert_rowid(m_handle->db) : 0;
}

void SqliteConnection::registerFunction(const QString &name, int argCount, const ScalarFunction &function)
{
    Function entry{name, argCount, function};
    if (m_handle)
        applyFunction(entry);
    const auto same = [&](const Function &f) { return SameText(f.name, name) && f.argCount == argCount; };
    m_functions.erase(std::remove_if(m_functions.begin(), m_functions.end(), same), m_functions.end());
    m_functions.push_back(std::move(entry));
}

void SqliteConnection::applyFunction(const Function &function)
{
    // SQLite frees the copy through destroyFunction, also when registering fails.
    auto *copy = new ScalarFunction(function.function);
    const int rc = sqlite3_create_function_v2(m_handle->db, function.name.toUtf8().constData(),
                                              function.argCount, SQLITE_UTF8 | SQLITE_DETERMINISTIC, copy,
                                              &callFunction, nullptr, nullptr, &destroyFunction);
    if (rc != SQLITE_OK)
        raise(m_handle->db, rc, Stage::Run);
}

std::unique_ptr<Cursor> SqliteConnection::openCursor(const QString &sql, const Params *params)
{
    handle();
    return std::make_unique<SqliteCursor>(m_handle, sql, params);
}

} // namespace mv::db
