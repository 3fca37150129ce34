#include "platform/db/SqliteConnection.h"

#include "platform/db/DatabaseError.h"
#include "platform/db/LiteralParameters.h"
#include "platform/db/Params.h"
#include "platform/db/SqliteTypes.h"
#include "platform/rtl/SysUtils.h"

#include <QHash>
#include <algorithm>
#include <list>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <string.h>
#include <string_view>
#include <vector>

namespace mv::db {

namespace {

// A prepared statement with the declared form of its result columns. The columns stay valid while SQLite
// has not prepared the statement again (it does so by itself after a schema change).
struct PreparedStatement {
    PreparedStatement() = default;
    ~PreparedStatement() { sqlite3_finalize(stmt); }
    PreparedStatement(const PreparedStatement &) = delete;
    PreparedStatement &operator=(const PreparedStatement &) = delete;

    QString key; // the text it was prepared from
    sqlite3_stmt *stmt = nullptr;
    std::vector<FieldDef> columns;
    int columnsPreparedAs = -1; // the re-prepare count the columns were read at; -1: not read
};

// Prepared statements kept for reuse by their text, the least recently used dropped first. A statement is
// taken out while it runs, so a statement that runs inside another (a user function) gets its own.
class StatementCache {
public:
    static constexpr size_t Capacity = 64;

    std::unique_ptr<PreparedStatement> take(const QString &key)
    {
        const auto found = m_index.find(key);
        if (found == m_index.end())
            return nullptr;
        std::unique_ptr<PreparedStatement> statement = std::move(*found.value());
        m_items.erase(found.value());
        m_index.erase(found);
        return statement;
    }

    // The statement must be reset, its bindings cleared.
    void give(std::unique_ptr<PreparedStatement> statement)
    {
        if (m_index.contains(statement->key))
            return;
        m_items.push_front(std::move(statement));
        m_index.insert(m_items.front()->key, m_items.begin());
        if (m_items.size() > Capacity) {
            m_index.remove(m_items.back()->key);
            m_items.pop_back();
        }
    }

    void clear()
    {
        m_index.clear();
        m_items.clear();
    }

private:
    std::list<std::unique_ptr<PreparedStatement>> m_items; // most recently used first
    QHash<QString, std::list<std::unique_ptr<PreparedStatement>>::iterator> m_index;
};

} // namespace

// The open database; shared with the cursors of one-way data sets, so it closes after the last of them.
struct SqliteConnection::Handle {
    explicit Handle(sqlite3 *db) : db(db) {}
    ~Handle()
    {
        cache.clear();
        sqlite3_close_v2(db);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    sqlite3 *db;
    StatementCache cache;
    // After close, statements that come back from cursors are finalized instead of kept.
    bool closed = false;
    // Not empty: statements that write are refused with this message.
    QString writesHeld;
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

[[noreturn]] void raise(sqlite3 *db, int rc, const QString &message, Stage stage)
{
    raise(rc, message, stage, db && rc == SQLITE_CONSTRAINT_UNIQUE && namesThePrimaryKey(db, message));
}

[[noreturn]] void raise(sqlite3 *db, int rc, Stage stage)
{
    raise(db, rc, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)), stage);
}

bool isBlankTail(const char *tail)
{
    while (*tail == ' ' || *tail == '\t' || *tail == '\r' || *tail == '\n')
        ++tail;
    return *tail == '\0';
}

bool isSqlBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The first word of the text (ASCII letters only) in upper case, cut after 8 letters; empty when the text
// starts otherwise.
struct Keyword {
    char letters[8] = {};
    size_t size = 0;
    std::string_view view() const { return std::string_view(letters, size); }
};

Keyword firstKeyword(const QString &sql)
{
    Keyword word;
    qsizetype i = 0;
    while (i < sql.size() && isSqlBlank(sql.at(i)))
        ++i;
    for (; i < sql.size() && word.size < sizeof(word.letters); ++i) {
        const char16_t u = sql.at(i).unicode();
        if (u >= u'a' && u <= u'z')
            word.letters[word.size++] = char(u - u'a' + 'A');
        else if (u >= u'A' && u <= u'Z')
            word.letters[word.size++] = char(u);
        else
            break;
    }
    return word;
}

// Statements that change the schema, or may read it while being prepared (PRAGMA): they are not kept, and
// the statements kept before them are dropped, since they may describe tables that are no more.
bool changesSchema(const QString &sql)
{
    static constexpr std::string_view words[] = {"CREATE", "DROP",    "ALTER",   "VACUUM", "ATTACH",
                                                 "DETACH", "REINDEX", "ANALYZE", "PRAGMA"};
    const Keyword first = firstKeyword(sql);
    return std::find(std::begin(words), std::end(words), first.view()) != std::end(words);
}

// The values taken out of the text of a statement: whole numbers, and texts as UTF-8 in one buffer.
struct Literals {
    struct Value {
        bool isText = false;
        qsizetype offset = 0; // of the text in texts
        qsizetype size = 0;
        int64_t integer = 0;
    };
    std::vector<Value> values;
    QByteArray texts;
};

// Appends text as UTF-8 the way QString::toUtf8 writes it, a lone surrogate as "?".
void appendUtf8(QByteArray &out, QStringView text)
{
    const qsizetype start = out.size();
    out.resize(start + text.size() * 3);
    char *p = out.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            *p++ = char(u);
        } else if (u < 0x800) {
            *p++ = char(0xC0 | (u >> 6));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (!QChar::isSurrogate(u)) {
            *p++ = char(0xE0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t c = QChar::surrogateToUcs4(u, text[i + 1].unicode());
            ++i;
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            *p++ = '?';
        }
    }
    out.resize(p - out.constData());
}

// One value of a VALUES list as a literal: a text in single quotes or a whole number that fits 64 bits.
bool readLiteral(const QString &sql, ValueItem item, Literals &literals)
{
    Literals::Value value;
    if (isTextLiteral(sql, item)) {
        const QStringView text = QStringView(sql).mid(item.from + 1, item.to - item.from - 2);
        // SQLite's reading of a literal stops at a NUL character; a bound value would not.
        if (text.contains(QChar(0)))
            return false;
        value.isText = true;
        value.offset = literals.texts.size();
        appendUtf8(literals.texts, text);
        // A doubled quote stands for one; the bytes move up over the second.
        char *begin = literals.texts.data() + value.offset;
        char *end = literals.texts.data() + literals.texts.size();
        char *out = begin;
        for (const char *in = begin; in < end; ++in) {
            *out++ = *in;
            if (*in == '\'' && in + 1 < end && in[1] == '\'')
                ++in;
        }
        literals.texts.resize(out - literals.texts.constData());
        value.size = literals.texts.size() - value.offset;
        literals.values.push_back(value);
        return true;
    }
    // Beyond 64 bits SQLite reads a number as a float: it stays in the text.
    const std::optional<int64_t> number = wholeNumber(sql, item);
    if (!number)
        return false;
    value.integer = *number;
    literals.values.push_back(value);
    return true;
}

// "INSERT ... VALUES(...)" with the literal values of its one row replaced by parameter markers, so that
// rows of one shape share one prepared statement; the values come out in order. Only a statement without
// markers, comments or anything after its value list qualifies; other values (NULL, expressions, floats)
// stay in the text. False when nothing was taken out.
bool literalsAsParameters(const QString &sql, QString &shape, Literals &literals)
{
    if (firstKeyword(sql).view() != "INSERT")
        return false;
    const std::optional<ValueList> list = insertValueList(sql, {u"?:@$", false});
    if (!list)
        return false;
    literals.values.clear();
    literals.values.reserve(list->items.size());
    literals.texts.clear();
    literals.texts.reserve(3 * sql.size());
    shape = withValueMarkers(sql, *list, [&](size_t, ValueItem item) {
        return item.from != item.to && readLiteral(sql, item, literals);
    });
    return !literals.values.empty();
}

// One prepared statement, taken from the connection's cache or prepared for the occasion; it goes back to
// the cache (reset, without bindings) when done, unless the connection closed meanwhile.
class Statement {
public:
    enum Caching { Cached, Uncached };
    // The statement of sql. With a shape (literalsAsParameters), the shape is prepared instead; when that
    // fails, sql itself, and isShape() tells which one it got.
    Statement(std::shared_ptr<Handle> handle, const QString &sql, Caching caching = Cached,
              const QString *shape = nullptr);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return m_prepared->stmt; }
    sqlite3 *db() const { return m_handle->db; }
    PreparedStatement &prepared() { return *m_prepared; }
    bool isShape() const { return m_isShape; }
    void bind(const Params *params);
    // Binds the texts where they are: they must stay until the statement is done.
    void bind(const Literals &literals);
    // SQLITE_ROW or SQLITE_DONE; raises on every other result.
    int step();

private:
    void prepare(const QString &text);

    std::shared_ptr<Handle> m_handle;
    std::unique_ptr<PreparedStatement> m_prepared;
    QString m_sql;
    bool m_cached;
    bool m_fromCache = false;
    bool m_isShape = false;
    bool m_stepped = false;
};

Statement::Statement(std::shared_ptr<Handle> handle, const QString &sql, Caching caching,
                     const QString *shape)
    : m_handle(std::move(handle)), m_sql(sql), m_cached(caching == Cached)
{
    const QString &key = shape ? *shape : sql;
    if (m_cached)
        m_prepared = m_handle->cache.take(key);
    if (m_prepared) {
        m_fromCache = true;
        m_isShape = shape != nullptr;
        return;
    }
    if (shape) {
        try {
            prepare(*shape);
            m_isShape = true;
            return;
        } catch (const DatabaseError &) {
            // The text as given decides, and names the error in its own words.
        }
    }
    prepare(sql);
}

Statement::~Statement()
{
    if (!m_prepared)
        return;
    if (!m_cached || m_handle->closed)
        return;
    sqlite3_reset(m_prepared->stmt);
    sqlite3_clear_bindings(m_prepared->stmt);
    m_handle->cache.give(std::move(m_prepared));
}

void Statement::prepare(const QString &text)
{
    auto prepared = std::make_unique<PreparedStatement>();
    prepared->key = text;
    const QByteArray utf8 = text.toUtf8();
    const char *tail = nullptr;
    int rc = sqlite3_prepare_v2(db(), utf8.constData(), int(utf8.size()) + 1, &prepared->stmt, &tail);
    if (rc != SQLITE_OK)
        raise(db(), rc, Stage::Prepare);
    if (!prepared->stmt)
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
    m_prepared = std::move(prepared);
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
    const int count = sqlite3_bind_parameter_count(m_prepared->stmt);
    bool named = false;
    bool positional = false;
    for (int i = 1; i <= count; ++i) {
        const char *name = sqlite3_bind_parameter_name(m_prepared->stmt, i);
        (name && name[0] != '?' ? named : positional) = true;
    }
    if (named && positional)
        throw DatabaseError(QStringLiteral("Benannte und positionale Parameter dürfen nicht gemischt werden"),
                            DatabaseErrorKind::Syntax);
    // A value that no placeholder takes means the statement is not the one the caller built (a name
    // from outside that ended it early, say): refused rather than run without it.
    if (params && params->count() > count)
        throw DatabaseError(QStringLiteral("Die Anweisung hat %1 Parameter, übergeben wurden %2")
                                .arg(count)
                                .arg(params->count()));
    for (int i = 1; i <= count; ++i) {
        const char *name = sqlite3_bind_parameter_name(m_prepared->stmt, i);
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
        bindOne(m_prepared->stmt, i, bindValue(*param));
    }
}

void Statement::bind(const Literals &literals)
{
    for (size_t i = 0; i < literals.values.size(); ++i) {
        const Literals::Value &value = literals.values[i];
        // The texts outlive the run: the bindings are cleared before the statement goes back.
        const int rc =
            value.isText
                ? sqlite3_bind_text64(m_prepared->stmt, int(i) + 1, literals.texts.constData() + value.offset,
                                      sqlite3_uint64(value.size), SQLITE_STATIC, SQLITE_UTF8)
                : sqlite3_bind_int64(m_prepared->stmt, int(i) + 1, value.integer);
        if (rc != SQLITE_OK)
            raise(db(), rc, Stage::Run);
    }
}

int Statement::step()
{
    if (!m_stepped && !m_handle->writesHeld.isEmpty() && !sqlite3_stmt_readonly(m_prepared->stmt))
        throw DatabaseError(m_handle->writesHeld, DatabaseErrorKind::Busy);
    const int rc = sqlite3_step(m_prepared->stmt);
    const bool first = !m_stepped;
    m_stepped = true;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return rc;
    if (first && m_fromCache && ((rc & 0xFF) == SQLITE_ERROR || (rc & 0xFF) == SQLITE_SCHEMA)) {
        // A kept statement that SQLite could not prepare again after a schema change fails here; a new
        // one would have failed while being prepared. Preparing the text anew tells which it was, and
        // reports it as before.
        const QString message = QString::fromUtf8(sqlite3_errmsg(db()));
        m_handle->cache.clear();
        sqlite3_reset(m_prepared->stmt);
        m_prepared.reset();
        prepare(m_sql);
        m_isShape = false;
        raise(db(), rc, message, Stage::Run);
    }
    raise(db(), rc, Stage::Run);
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
    switch (bindKindOf(type)) {
    case BoundValue::Text:
        if (storage != SQLITE_BLOB)
            return Variant(columnText(stmt, col));
        break;
    case BoundValue::Integer:
        if (storage == SQLITE_INTEGER)
            return integerValue(sqlite3_column_int64(stmt, col), type);
        break;
    case BoundValue::Float:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return Variant(sqlite3_column_double(stmt, col));
        break;
    case BoundValue::Boolean:
        if (storage == SQLITE_INTEGER)
            return Variant(sqlite3_column_int64(stmt, col) != 0);
        break;
    case BoundValue::Date:
    case BoundValue::Time:
    case BoundValue::DateTime:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
            return Variant::fromDate(sqlite3_column_double(stmt, col));
        if (storage == SQLITE_TEXT) {
            TDateTime value = 0;
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, col));
            if (parseSqliteDateTime(text, sqlite3_column_bytes(stmt, col), value))
                return Variant::fromDate(value);
        }
        break;
    case BoundValue::Blob:
        if (storage == SQLITE_BLOB || storage == SQLITE_TEXT)
            return Variant(columnBytes(stmt, col));
        break;
    case BoundValue::Null:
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

// Runs a statement to its end; the rows it changed, or for a query the rows it returned.
int64_t run(Statement &&statement, const Params *params, const Literals *literals)
{
    if (literals && statement.isShape())
        statement.bind(*literals);
    else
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

// The result columns as the statement declares them; expression columns stay ftUnknown.
std::vector<FieldDef> declaredColumns(sqlite3_stmt *stmt)
{
    std::vector<FieldDef> defs(size_t(sqlite3_column_count(stmt)));
    for (int col = 0; col < int(defs.size()); ++col) {
        FieldDef &def = defs[size_t(col)];
        def.name = QString::fromUtf8(sqlite3_column_name(stmt, col));
        const char *declared = sqlite3_column_decltype(stmt, col);
        const SqliteDeclaredType type =
            sqliteDeclaredType(declared ? QString::fromUtf8(declared) : QString());
        def.dataType = type.fieldType;
        def.size = type.size;
        def.required = isRequiredColumn(stmt, col);
    }
    return defs;
}

class SqliteCursor : public Cursor {
public:
    SqliteCursor(std::shared_ptr<Handle> handle, const QString &sql, const Params *params,
                 Statement::Caching caching)
        : m_statement(std::move(handle), sql, caching)
    {
        sqlite3_stmt *stmt = m_statement.get();
        const int count = sqlite3_column_count(stmt);
        if (count == 0)
            throw DatabaseError(QStringLiteral("Die SQL-Anweisung liefert keine Datenmenge"));
        m_statement.bind(params);
        m_pending = m_statement.step() == SQLITE_ROW;
        // Read after the first step: a kept statement that SQLite prepared again there may have other
        // columns now.
        PreparedStatement &prepared = m_statement.prepared();
        const int preparedAs = sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
        if (prepared.columnsPreparedAs != preparedAs) {
            prepared.columns = declaredColumns(stmt);
            prepared.columnsPreparedAs = preparedAs;
        }
        m_defs = prepared.columns;
        // Expression columns: the first row tells what they hold.
        for (size_t col = 0; col < m_defs.size(); ++col) {
            if (m_defs[col].dataType == ftUnknown)
                m_defs[col].dataType =
                    m_pending ? typeOfStorage(sqlite3_column_type(stmt, int(col))) : ftString;
        }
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
        QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // "unable to open" says nothing of why; the system's reason (a folder in the file's place, a file
        // in a folder's) in its English words, whatever the locale, for the German reading.
        const int error = db ? sqlite3_system_errno(db) : 0;
        if (const char *reason = error ? strerrordesc_np(error) : nullptr)
            message += QStringLiteral(" (%1)").arg(QString::fromUtf8(reason));
        sqlite3_close_v2(db);
        raise(rc, message + QStringLiteral(": ") + m_fileName, Stage::Open);
    }
    auto handle = std::make_shared<Handle>(db);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, m_options.busyTimeoutMs);
    try {
        // Reading the schema reads the file header: a file that is no database fails here, not later.
        Statement check(handle, QStringLiteral("SELECT count(*) FROM sqlite_master"), Statement::Uncached);
        check.step();
        if (!m_options.readOnly)
            Statement(handle, QStringLiteral("PRAGMA encoding = 'UTF-8'"), Statement::Uncached).step();
    } catch (const DatabaseError &e) {
        const DatabaseErrorKind kind =
            e.kind() == DatabaseErrorKind::Busy ? DatabaseErrorKind::Busy : DatabaseErrorKind::Connection;
        throw DatabaseError(e.message() + QStringLiteral(": ") + m_fileName, kind, e.nativeCode());
    }
    handle->writesHeld = m_writesHeld;
    m_handle = std::move(handle);
    for (const Function &f : m_functions)
        applyFunction(f);
}

void SqliteConnection::holdWrites(const QString &reason)
{
    m_writesHeld = reason;
    if (m_handle)
        m_handle->writesHeld = reason;
}

void SqliteConnection::close()
{
    if (!m_handle)
        return;
    // A cursor may keep the file open a little longer; an open transaction must not outlive the close.
    m_handle->cache.clear();
    m_handle->closed = true;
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
    if (changesSchema(sql)) {
        // Kept statements may describe what this one changes: none of them is used again.
        m_handle->cache.clear();
        return run(Statement(m_handle, sql, Statement::Uncached), params, nullptr);
    }
    QString shape;
    Literals literals;
    if (literalsAsParameters(sql, shape, literals))
        return run(Statement(m_handle, sql, Statement::Cached, &shape), params, &literals);
    return run(Statement(m_handle, sql), params, nullptr);
}

PreparedText SqliteConnection::preparedText(const QString &sql, const Params *params, bool command)
{
    QString shape;
    Literals literals;
    if (command && !changesSchema(sql) && literalsAsParameters(sql, shape, literals))
        return {shape, qsizetype(literals.values.size())};
    return Connection::preparedText(sql, params, command);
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
    if (changesSchema(sql)) {
        m_handle->cache.clear();
        return std::make_unique<SqliteCursor>(m_handle, sql, params, Statement::Uncached);
    }
    return std::make_unique<SqliteCursor>(m_handle, sql, params, Statement::Cached);
}

} // namespace mv::db
