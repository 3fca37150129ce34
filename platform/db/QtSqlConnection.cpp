#include "platform/db/QtSqlConnection.h"

#include "platform/db/DatabaseError.h"
#include "platform/db/LiteralParameters.h"
#include "platform/rtl/SysUtils.h"

#include <QAtomicInteger>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <list>
#include <map>
#include <optional>

namespace mv::db {

// The connection's QSqlDatabase, known by its unique name; removed after the last user is gone.
//
// Inside a transaction prepared statements are kept by their text for reuse (the 32 used last), each
// taken out while it runs. Only there: a QIBASE statement keeps the transaction it first ran in, so a
// statement kept across a transaction's end would run in a finished transaction, and one prepared outside
// would read beside the transaction's own changes. The kept ones go at every start and end of a
// transaction and with every change of the structure.
struct QtSqlConnection::Handle {
    explicit Handle(const QString &name) : name(name) {}
    ~Handle()
    {
        cache.clear();
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    QSqlDatabase database() const { return QSqlDatabase::database(name, false); }

    // The kept statement of that text, taken out of the cache; null when there is none.
    std::unique_ptr<QSqlQuery> take(const QString &key)
    {
        if (!caching)
            return nullptr;
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->first == key) {
                std::unique_ptr<QSqlQuery> query = std::move(it->second);
                cache.erase(it);
                return query;
            }
        }
        return nullptr;
    }
    // Keeps a statement of the current generation (one that was prepared since the cache was last emptied).
    void put(const QString &key, std::unique_ptr<QSqlQuery> query, quint64 queryGeneration)
    {
        if (!caching || queryGeneration != generation || !query)
            return;
        cache.emplace_front(key, std::move(query));
        while (cache.size() > 32)
            cache.pop_back();
    }
    void resetCache(bool keep)
    {
        cache.clear();
        ++generation;
        caching = keep;
    }

    // The bytes each text column holds, by table and column (names as the server keeps them), read from
    // the catalog the first time an INSERT goes to the table; forgotten with every change of the structure.
    // Rows of one shape name the same columns: the sizes of the last column list of each table are kept.
    std::vector<int> textColumnSizes(const QString &table, const QStringList &columns)
    {
        LastShape &last = lastShapes[table];
        if (last.columns == columns && !last.sizes.empty())
            return last.sizes;
        auto found = textColumns.find(serverName(table));
        if (found == textColumns.end()) {
            std::map<QString, int> sizes;
            const QSqlRecord record = database().record(table);
            for (int i = 0; i < record.count(); ++i) {
                const QSqlField field = record.field(i);
                if (field.metaType().id() == QMetaType::QString && field.length() > 0)
                    sizes[field.name()] = field.length();
            }
            found = textColumns.emplace(serverName(table), std::move(sizes)).first;
        }
        last.columns = columns;
        last.sizes.clear();
        for (const QString &column : columns) {
            const auto size = found->second.find(serverName(column));
            last.sizes.push_back(size == found->second.end() ? 0 : size->second);
        }
        return last.sizes;
    }
    void forgetStructure()
    {
        textColumns.clear();
        lastShapes.clear();
    }
    // A plain name as the server keeps it: upper case; a quoted one as written.
    static QString serverName(const QString &name)
    {
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
            return name.mid(1, name.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
        return name.toUpper();
    }

    QString name;
    std::map<QString, std::map<QString, int>> textColumns;
    struct LastShape {
        QStringList columns;
        std::vector<int> sizes;
    };
    QHash<QString, LastShape> lastShapes;
    std::list<std::pair<QString, std::unique_ptr<QSqlQuery>>> cache;
    bool caching = false;
    quint64 generation = 0;
};

namespace {

using Handle = QtSqlConnection::Handle;

QString qtDriverOf(DriverKind kind)
{
    return kind == DriverKind::Firebird ? QStringLiteral("QIBASE") : QStringLiteral("QODBC");
}

QString uniqueConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("mv.db.%1").arg(++counter);
}

// ---- SQL text
// -----------------------------------------------------------------------------------------------

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Copies from i up to and including the closing character (a doubled closer stays inside); returns the
// position after it, or the end of the text when it is not closed.
qsizetype copyQuoted(const QString &sql, qsizetype i, QChar closer, QString &out)
{
    out += sql.at(i++);
    while (i < sql.size()) {
        const QChar c = sql.at(i++);
        out += c;
        if (c == closer) {
            if (i < sql.size() && sql.at(i) == closer) {
                out += sql.at(i++);
                continue;
            }
            break;
        }
    }
    return i;
}

qsizetype copyUntil(const QString &sql, qsizetype i, QLatin1String end, QString &out)
{
    const qsizetype found = sql.indexOf(end, i + 2);
    const qsizetype stop = found < 0 ? sql.size() : found + end.size();
    out += QStringView(sql).mid(i, stop - i);
    return stop;
}

// ---- Values
// -------------------------------------------------------------------------------------------------

QMetaType nullTypeOf(TFieldType type)
{
    switch (bindKindOf(type)) {
    case BoundValue::Integer:
        return QMetaType(QMetaType::LongLong);
    case BoundValue::Float:
        return QMetaType(QMetaType::Double);
    case BoundValue::Boolean:
        return QMetaType(QMetaType::Bool);
    case BoundValue::Date:
        return QMetaType(QMetaType::QDate);
    case BoundValue::Time:
        return QMetaType(QMetaType::QTime);
    case BoundValue::DateTime:
        return QMetaType(QMetaType::QDateTime);
    case BoundValue::Blob:
        return QMetaType(QMetaType::QByteArray);
    default:
        return QMetaType(QMetaType::QString);
    }
}

QTime timeOf(TDateTime value)
{
    int hour, min, sec, msec;
    DecodeTime(value, hour, min, sec, msec);
    return QTime(hour, min, sec, msec);
}

// ---- Errors
// -------------------------------------------------------------------------------------------------

int nativeNumber(const QSqlError &error)
{
    // Drivers may list several codes; the first one is the error's own.
    const QString code = error.nativeErrorCode().section(QLatin1Char(';'), 0, 0).trimmed();
    int64_t value = 0;
    return TryStrToInt64(code, value) && value >= INT32_MIN && value <= INT32_MAX ? int(value) : 0;
}

bool oneOf(int code, std::initializer_list<int> codes)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

} // namespace

// ---- Free functions
// -----------------------------------------------------------------------------------------

PositionalStatement toPositional(const QString &sql, const Params *params)
{
    PositionalStatement result;
    // Without a marker character nothing changes: the text is shared, not copied.
    if (!sql.contains(QLatin1Char('?')) && !sql.contains(QLatin1Char(':'))) {
        result.sql = sql;
        return result;
    }
    result.sql.reserve(sql.size());
    bool named = false;
    bool positional = false;
    int nextPosition = 0;
    qsizetype i = 0;
    while (i < sql.size()) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < sql.size() ? sql.at(i + 1) : QChar();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            i = copyQuoted(sql, i, c, result.sql);
        } else if (c == QLatin1Char('[')) {
            i = copyQuoted(sql, i, QLatin1Char(']'), result.sql);
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            i = copyUntil(sql, i, QLatin1String("\n"), result.sql);
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            i = copyUntil(sql, i, QLatin1String("*/"), result.sql);
        } else if (c == QLatin1Char(':') && next == QLatin1Char(':')) {
            result.sql += QLatin1String("::");
            i += 2;
        } else if (c == QLatin1Char(':') && isNameStart(next)) {
            qsizetype end = i + 1;
            while (end < sql.size() && isNameChar(sql.at(end)))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1);
            const Param *param = params ? params->findParam(name) : nullptr;
            if (!param)
                throw DatabaseError(QStringLiteral("Parameter '%1' nicht gefunden").arg(name));
            named = true;
            result.values.push_back(toQVariant(*param));
            result.sql += QLatin1Char('?');
            i = end;
        } else if (c == QLatin1Char('?')) {
            ++nextPosition;
            if (!params || nextPosition > params->count())
                throw DatabaseError(
                    QStringLiteral("Für den Parameter %1 der Anweisung fehlt der Wert").arg(nextPosition));
            positional = true;
            result.values.push_back(toQVariant(params->at(nextPosition - 1)));
            result.sql += QLatin1Char('?');
            ++i;
        } else {
            // A run of plain characters in one piece.
            qsizetype end = i + 1;
            while (end < sql.size()) {
                const QChar d = sql.at(end);
                if (d == QLatin1Char('\'') || d == QLatin1Char('"') || d == QLatin1Char('[') ||
                    d == QLatin1Char('-') || d == QLatin1Char('/') || d == QLatin1Char(':') ||
                    d == QLatin1Char('?'))
                    break;
                ++end;
            }
            result.sql += QStringView(sql).mid(i, end - i);
            i = end;
        }
    }
    if (named && positional)
        throw DatabaseError(QStringLiteral("Benannte und positionale Parameter dürfen nicht gemischt werden"),
                            DatabaseErrorKind::Syntax);
    return result;
}

QVariant toQVariant(const Param &param)
{
    const BoundValue value = bindValue(param);
    switch (value.kind) {
    case BoundValue::Null:
        return QVariant(nullTypeOf(param.dataType()));
    case BoundValue::Integer:
        return QVariant(qlonglong(value.integer));
    case BoundValue::Float:
        return QVariant(value.real);
    case BoundValue::Boolean:
        return QVariant(value.boolean);
    case BoundValue::Text:
        return QVariant(value.text);
    case BoundValue::Blob:
        return QVariant(value.bytes);
    case BoundValue::Date:
        return QVariant(toQDate(value.real));
    case BoundValue::Time:
        return QVariant(timeOf(value.real));
    case BoundValue::DateTime:
        return QVariant(toQDateTime(value.real));
    }
    return QVariant();
}

Variant fromQVariant(const QVariant &value)
{
    if (value.isNull())
        return Variant::null();
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return Variant(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Variant(value.toInt());
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return Variant(static_cast<long long>(value.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return Variant(static_cast<unsigned long long>(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return Variant(value.toDouble());
    case QMetaType::QByteArray:
        return Variant(value.toByteArray());
    case QMetaType::QDate:
        return Variant::fromDate(fromQDate(value.toDate()));
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        return Variant::fromDate(double(t.msecsSinceStartOfDay()) / MSecsPerDay);
    }
    case QMetaType::QDateTime:
        return Variant::fromDate(fromQDateTime(value.toDateTime()));
    default:
        return Variant(value.toString());
    }
}

FieldDef fieldDefOf(DriverKind kind, const QSqlField &field)
{
    FieldDef def;
    def.name = field.name();
    def.required = field.requiredStatus() == QSqlField::Required;
    switch (field.metaType().id()) {
    case QMetaType::Bool:
        def.dataType = ftBoolean;
        break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        def.dataType = ftInteger;
        break;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        def.dataType = ftLargeint;
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        def.dataType = ftFloat;
        break;
    case QMetaType::QByteArray:
        def.dataType = ftBlob;
        break;
    case QMetaType::QDate:
        def.dataType = ftDate;
        break;
    case QMetaType::QTime:
        def.dataType = ftTime;
        break;
    case QMetaType::QDateTime:
        def.dataType = ftDateTime;
        break;
    default:
        def.dataType = ftString;
        break;
    }
    if (kind == DriverKind::Odbc && def.dataType == ftString) {
        // ODBC's SQL types tell long and wide text apart.
        constexpr int sqlLongVarChar = -1, sqlWChar = -8, sqlWVarChar = -9, sqlWLongVarChar = -10;
        const int odbcType = field.typeID();
        if (odbcType == sqlLongVarChar)
            def.dataType = ftMemo;
        else if (odbcType == sqlWLongVarChar)
            def.dataType = ftWideMemo;
        else if (odbcType == sqlWChar || odbcType == sqlWVarChar)
            def.dataType = ftWideString;
    }
    if (kind == DriverKind::Firebird && def.dataType == ftBlob && field.precision() != 0) {
        // QIBASE gives a blob's character set as its precision: only text blobs have one.
        def.dataType = ftMemo;
    }
    if ((def.dataType == ftString || def.dataType == ftWideString) && field.length() > 0) {
        def.size = field.length();
        // QIBASE gives the length in bytes of the connection's character set, UTF8: four per character.
        if (kind == DriverKind::Firebird)
            def.size = std::max(1, int(def.size / 4));
    }
    return def;
}

DatabaseError toDatabaseError(DriverKind kind, const QSqlError &error)
{
    const QString message = error.text().trimmed();
    const int code = nativeNumber(error);
    auto make = [&](DatabaseErrorKind errorKind, ConstraintKind constraint = ConstraintKind::None) {
        return DatabaseError(message, errorKind, code, constraint);
    };
    auto duplicateKey = [&] {
        return make(DatabaseErrorKind::Constraint,
                    message.contains(QLatin1String("PRIMARY KEY"), Qt::CaseInsensitive)
                        ? ConstraintKind::PrimaryKey
                        : ConstraintKind::Unique);
    };
    if (error.type() == QSqlError::ConnectionError)
        return make(DatabaseErrorKind::Connection);
    if (kind == DriverKind::Firebird) {
        if (code == -803)
            return duplicateKey();
        if (oneOf(code, {-530, -625, -297}))
            return make(DatabaseErrorKind::Constraint, ConstraintKind::Other);
        if (oneOf(code, {-104, -204, -206, -804}))
            return make(DatabaseErrorKind::Syntax);
        if (code == -913 ||
            (code == -901 && message.contains(QLatin1String("lock conflict"), Qt::CaseInsensitive)))
            return make(DatabaseErrorKind::Busy);
        if (code == -902)
            return make(DatabaseErrorKind::Connection);
        return make(DatabaseErrorKind::Other);
    }
    if (oneOf(code, {2627, 2601}))
        return duplicateKey();
    if (oneOf(code, {547, 515}))
        return make(DatabaseErrorKind::Constraint, ConstraintKind::Other);
    if (oneOf(code, {102, 105, 156, 170, 207, 208, 2812}))
        return make(DatabaseErrorKind::Syntax);
    if (oneOf(code, {1205, 1222}))
        return make(DatabaseErrorKind::Busy);
    if (oneOf(code, {4060, 18456, 233, 10053, 10054, 20003, 20004, 20006, 20009, 20047}) ||
        message.contains(QLatin1String("Communication link failure"), Qt::CaseInsensitive) ||
        message.contains(QLatin1String("[ConnectionRead")) ||
        message.contains(QLatin1String("[ConnectionWrite")))
        return make(DatabaseErrorKind::Connection);
    return make(DatabaseErrorKind::Other);
}

// ---- Cursor
// -------------------------------------------------------------------------------------------------

namespace {

class QtSqlCursor : public Cursor {
public:
    // The handle is declared first so that the query goes before the database it runs on.
    // The kept statement of key, or a new one that still has to be prepared (prepared() false).
    QtSqlCursor(std::shared_ptr<Handle> handle, DriverKind kind, const QString &key)
        : m_handle(std::move(handle)), m_kind(kind), m_key(key), m_generation(m_handle->generation)
    {
        m_query = m_handle->take(key);
        m_prepared = m_query != nullptr;
        if (!m_query) {
            m_query = std::make_unique<QSqlQuery>(m_handle->database());
            m_query->setForwardOnly(true);
        }
    }
    ~QtSqlCursor() override
    {
        // Only a statement that ran is kept: one that failed goes with its error.
        if (m_ran && m_query) {
            m_query->finish();
            m_handle->put(m_key, std::move(m_query), m_generation);
        }
    }
    bool prepared() const { return m_prepared; }
    void setRan() { m_ran = true; }

    QSqlQuery &query() { return *m_query; }

    void describe()
    {
        const QSqlRecord record = m_query->record();
        m_defs.reserve(size_t(record.count()));
        for (int i = 0; i < record.count(); ++i)
            m_defs.push_back(fieldDefOf(m_kind, record.field(i)));
    }

    const std::vector<FieldDef> &fieldDefs() const override { return m_defs; }

    bool fetch(std::vector<Variant> &row) override
    {
        if (!m_query->next()) {
            if (m_query->lastError().isValid())
                throw toDatabaseError(m_kind, m_query->lastError());
            return false;
        }
        row.resize(m_defs.size());
        for (size_t i = 0; i < m_defs.size(); ++i) {
            const QVariant value = m_query->value(int(i));
            // A text blob comes as the bytes of the connection's character set (UTF8).
            if (m_defs[i].dataType == ftMemo && value.metaType().id() == QMetaType::QByteArray &&
                !value.isNull())
                row[i] = Variant(QString::fromUtf8(value.toByteArray()));
            else
                row[i] = fromQVariant(value);
        }
        return true;
    }

private:
    std::shared_ptr<Handle> m_handle;
    DriverKind m_kind;
    QString m_key;
    quint64 m_generation;
    bool m_prepared = false;
    bool m_ran = false;
    std::unique_ptr<QSqlQuery> m_query;
    std::vector<FieldDef> m_defs;
};

} // namespace

// ---- QtSqlConnection
// ----------------------------------------------------------------------------------------

QtSqlConnection::QtSqlConnection(DriverKind kind, const QtSqlSettings &settings, QObject *parent)
    : QtSqlConnection(kind, qtDriverOf(kind), settings, parent)
{
}

QtSqlConnection::QtSqlConnection(DriverKind kind, const QString &qtDriverName, const QtSqlSettings &settings,
                                 QObject *parent)
    : Connection(parent), m_kind(kind), m_qtDriverName(qtDriverName), m_settings(settings)
{
}

QtSqlConnection::~QtSqlConnection()
{
    close();
}

void QtSqlConnection::open()
{
    if (m_handle)
        return;
    auto handle = std::make_shared<Handle>(uniqueConnectionName());
    QSqlDatabase db = QSqlDatabase::addDatabase(m_qtDriverName, handle->name);
    if (!db.isValid())
        throw DatabaseError(QStringLiteral("Der Datenbanktreiber %1 ist nicht verfügbar").arg(m_qtDriverName),
                            DatabaseErrorKind::Connection);
    db.setDatabaseName(m_settings.databaseName);
    db.setHostName(m_settings.hostName);
    db.setPort(m_settings.port);
    db.setUserName(m_settings.userName);
    db.setPassword(m_settings.password);
    db.setConnectOptions(m_settings.connectOptions);
    if (!db.open()) {
        const DatabaseError error = toDatabaseError(m_kind, db.lastError());
        throw DatabaseError(error.message(), DatabaseErrorKind::Connection, error.nativeCode());
    }
    m_handle = std::move(handle);
    m_inTransaction = false;
}

void QtSqlConnection::close()
{
    if (!m_handle)
        return;
    if (m_inTransaction)
        m_handle->database().rollback();
    m_inTransaction = false;
    m_handle.reset();
}

bool QtSqlConnection::isConnected() const
{
    return m_handle && m_handle->database().isOpen();
}

QtSqlConnection::Handle &QtSqlConnection::handle() const
{
    if (!m_handle)
        throw DatabaseError(QStringLiteral("Die Datenbankverbindung ist nicht geöffnet"),
                            DatabaseErrorKind::Connection);
    return *m_handle;
}

void QtSqlConnection::raise(const QSqlError &error) const
{
    throw toDatabaseError(m_kind, error);
}

namespace {

// Statements that define or change the database's structure: no rows are affected.
bool isFirebirdDefinition(const QString &sql)
{
    qsizetype from = 0;
    while (from < sql.size() && sql.at(from).isSpace())
        ++from;
    qsizetype to = from;
    while (to < sql.size() && sql.at(to).isLetter())
        ++to;
    const QStringView word = QStringView(sql).mid(from, to - from);
    for (const char *keyword : {"CREATE", "ALTER", "DROP", "RECREATE", "COMMENT", "GRANT", "REVOKE"}) {
        if (word.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The value a plain literal item of a VALUES list stands for, when binding it gives the column what the
// literal would. A text column's size (textSize > 0, the bytes it holds) takes any text literal that fits:
// text goes in as text; a longer one stays in the statement, so the server refuses it as it would the
// literal. Without the column's type: whole numbers, and texts with a letter in them (a text of digits and
// separators may be a date or a number the server reads by the column's type, which a bound text would not
// be). Invalid otherwise.
QVariant literalValue(const QString &sql, ValueItem item, int textSize)
{
    if (isTextLiteral(sql, item)) {
        QString text = sql.mid(item.from + 1, item.to - item.from - 2);
        text.replace(QLatin1String("''"), QLatin1String("'"));
        if (text.isNull())
            text = QLatin1String(""); // an empty text, never a NULL
        if (textSize > 0) {
            // A UTF-16 unit is at most three bytes of UTF-8.
            const bool fits = text.size() * 3 <= textSize || text.toUtf8().size() <= textSize;
            return fits ? QVariant(text) : QVariant();
        }
        for (const QChar c : std::as_const(text)) {
            if (c.isLetter())
                return QVariant(text);
        }
        return {};
    }
    if (const std::optional<int64_t> number = wholeNumber(sql, item, 18))
        return QVariant(qlonglong(*number));
    return {};
}

// A name at i: a plain identifier or a "quoted" one (kept with its quotes). Returns the position after it,
// or -1 when there is none.
qsizetype readName(const QString &sql, qsizetype i, QString &name)
{
    const qsizetype n = sql.size();
    while (i < n && sql.at(i).isSpace())
        ++i;
    if (i < n && sql.at(i) == QLatin1Char('"')) {
        const qsizetype close = sql.indexOf(QLatin1Char('"'), i + 1);
        if (close < 0)
            return -1;
        name = sql.mid(i, close + 1 - i);
        return close + 1;
    }
    qsizetype end = i;
    while (end < n && (isNameChar(sql.at(end)) || sql.at(end) == QLatin1Char('$')))
        ++end;
    if (end == i)
        return -1;
    name = sql.mid(i, end - i);
    return end;
}

// The table and the column list of "INSERT INTO table (a, b, ...)"; false when the statement has no
// column list or one this cannot read.
bool insertTarget(const QString &sql, QString &table, QStringList &columns)
{
    QString word;
    qsizetype i = readName(sql, 0, word);
    if (i < 0 || word.compare(QLatin1String("INSERT"), Qt::CaseInsensitive) != 0)
        return false;
    i = readName(sql, i, word);
    if (i < 0 || word.compare(QLatin1String("INTO"), Qt::CaseInsensitive) != 0)
        return false;
    i = readName(sql, i, table);
    if (i < 0)
        return false;
    while (i < sql.size() && sql.at(i).isSpace())
        ++i;
    if (i == sql.size() || sql.at(i) != QLatin1Char('('))
        return false;
    ++i;
    for (;;) {
        QString column;
        i = readName(sql, i, column);
        if (i < 0)
            return false;
        columns << column;
        while (i < sql.size() && sql.at(i).isSpace())
            ++i;
        if (i == sql.size())
            return false;
        if (sql.at(i) == QLatin1Char(')'))
            return true;
        if (sql.at(i) != QLatin1Char(','))
            return false;
        ++i;
    }
}

} // namespace

PositionalStatement insertLiteralsAsParameters(PositionalStatement statement,
                                               const TextColumnSizes &textColumnSizes)
{
    const QString &sql = statement.sql;
    const std::optional<ValueList> list = insertValueList(sql, {u"?", true});
    if (!list)
        return statement;
    // The columns' text sizes, when there is someone to ask.
    std::vector<int> sizes;
    if (textColumnSizes) {
        QString table;
        QStringList columns;
        if (insertTarget(sql, table, columns))
            sizes = textColumnSizes(table, columns);
    }
    PositionalStatement result;
    size_t nextValue = 0;
    bool changed = false;
    result.sql = withValueMarkers(sql, *list, [&](size_t index, ValueItem item) {
        if (item.to - item.from == 1 && sql.at(item.from) == QLatin1Char('?')) {
            // A marker keeps its value in its place.
            if (nextValue < statement.values.size())
                result.values.push_back(statement.values[nextValue]);
            ++nextValue;
            return true;
        }
        const QVariant value = literalValue(sql, item, index < sizes.size() ? sizes[index] : 0);
        if (!value.isValid())
            return false;
        result.values.push_back(value);
        changed = true;
        return true;
    });
    return changed && nextValue == statement.values.size() ? result : statement;
}

bool isOneRowInsert(const QString &sql)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // The first two words: INSERT INTO.
    for (const char *word : {"INSERT", "INTO"}) {
        while (i < n && sql.at(i).isSpace())
            ++i;
        qsizetype end = i;
        while (end < n && isNameChar(sql.at(end)))
            ++end;
        if (QStringView(sql).mid(i, end - i).compare(QLatin1String(word), Qt::CaseInsensitive) != 0)
            return false;
        i = end;
    }
    // The VALUES word outside quotes and parentheses, then one balanced list, then nothing.
    int depth = 0;
    bool values = false;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A doubled quote closes and reopens: the scan goes on right behind each closing quote.
            const qsizetype close = sql.indexOf(c, i + 1);
            if (close < 0)
                return false;
            i = close + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            return false; // comments: not worth reading
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            return false;
        } else if (c == QLatin1Char('(')) {
            ++depth;
            ++i;
        } else if (c == QLatin1Char(')')) {
            if (--depth < 0)
                return false;
            ++i;
            if (depth == 0 && values) {
                while (i < n && sql.at(i).isSpace())
                    ++i;
                return i == n;
            }
        } else if (depth == 0 && isNameStart(c)) {
            qsizetype end = i;
            while (end < n && isNameChar(sql.at(end)))
                ++end;
            const QStringView word = QStringView(sql).mid(i, end - i);
            if (word.compare(QLatin1String("VALUES"), Qt::CaseInsensitive) == 0) {
                if (values)
                    return false;
                while (end < n && sql.at(end).isSpace())
                    ++end;
                if (end == n || sql.at(end) != QLatin1Char('('))
                    return false;
                values = true;
            } else if (values || word.compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0 ||
                       word.compare(QLatin1String("DEFAULT"), Qt::CaseInsensitive) == 0) {
                return false;
            }
            i = end;
        } else {
            ++i;
        }
    }
    return false;
}

namespace {

// Prepares the statement unless it is prepared already, binds the values in marker order and runs it.
void prepareAndRun(QSqlQuery &query, bool prepared, DriverKind kind, const PositionalStatement &statement)
{
    if (!prepared && !query.prepare(statement.sql))
        throw toDatabaseError(kind, query.lastError());
    for (size_t i = 0; i < statement.values.size(); ++i)
        query.bindValue(int(i), statement.values[i]);
    if (!query.exec())
        throw toDatabaseError(kind, query.lastError());
}

} // namespace

PositionalStatement QtSqlConnection::commandStatement(const QString &sql, const Params *params,
                                                      bool definition)
{
    PositionalStatement statement = toPositional(sql, params);
    if (m_kind != DriverKind::Firebird || definition)
        return statement;
    Handle &h = handle();
    return insertLiteralsAsParameters(
        std::move(statement),
        [&h](const QString &table, const QStringList &columns) { return h.textColumnSizes(table, columns); });
}

PreparedText QtSqlConnection::preparedText(const QString &sql, const Params *params, bool command)
{
    const PositionalStatement statement =
        command ? commandStatement(sql, params, m_kind == DriverKind::Firebird && isFirebirdDefinition(sql))
                : toPositional(sql, params);
    return {statement.sql, qsizetype(statement.values.size())};
}

int64_t QtSqlConnection::execute(const QString &sql, const Params *params)
{
    Handle &h = handle();
    const bool definition = m_kind == DriverKind::Firebird && isFirebirdDefinition(sql);
    if (definition) {
        h.resetCache(h.caching); // kept statements may describe what this one changes
        h.forgetStructure();
    }
    const PositionalStatement statement = commandStatement(sql, params, definition);
    const quint64 generation = h.generation;
    std::unique_ptr<QSqlQuery> kept = definition ? nullptr : h.take(statement.sql);
    const bool prepared = kept != nullptr;
    std::unique_ptr<QSqlQuery> made;
    if (!kept) {
        made = std::make_unique<QSqlQuery>(h.database());
        made->setForwardOnly(true);
    }
    QSqlQuery &query = kept ? *kept : *made;
    prepareAndRun(query, prepared, m_kind, statement);
    int64_t rows = 0;
    if (definition) {
        // QIBASE cannot count the rows of a definition and warns when asked.
    } else if (query.isSelect()) {
        while (query.next())
            ++rows;
        if (query.lastError().isValid())
            raise(query.lastError());
    } else if (m_kind == DriverKind::Firebird && isOneRowInsert(statement.sql)) {
        // It stored its row or it failed; asking QIBASE for the count is one more round trip.
        rows = 1;
    } else {
        rows = std::max(query.numRowsAffected(), 0);
    }
    const QVariant id = query.lastInsertId();
    if (id.isValid() && !id.isNull())
        m_lastInsertId = id.toLongLong();
    if (!definition) {
        query.finish();
        h.put(statement.sql, kept ? std::move(kept) : std::move(made), generation);
    }
    return rows;
}

void QtSqlConnection::beginTransaction()
{
    QSqlDatabase db = handle().database();
    if (m_inTransaction)
        throw DatabaseError(QStringLiteral("Es ist bereits eine Transaktion offen"));
    handle().resetCache(false);
    if (!db.transaction())
        raise(db.lastError());
    m_inTransaction = true;
    handle().resetCache(true);
}

void QtSqlConnection::commit()
{
    endTransaction(true);
}

void QtSqlConnection::rollback()
{
    endTransaction(false);
}

void QtSqlConnection::endTransaction(bool commit)
{
    QSqlDatabase db = handle().database();
    if (!m_inTransaction)
        throw DatabaseError(QStringLiteral("Es ist keine Transaktion offen"));
    handle().resetCache(false);
    if (!(commit ? db.commit() : db.rollback()))
        raise(db.lastError());
    m_inTransaction = false;
}

bool QtSqlConnection::inTransaction() const
{
    return m_handle && m_inTransaction;
}

QStringList QtSqlConnection::tableNames(bool includeSystemTables)
{
    const QSql::TableType types =
        QSql::TableType(QSql::Tables | QSql::Views | (includeSystemTables ? QSql::SystemTables : 0));
    QStringList names = handle().database().tables(types);
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return CompareText(a, b) < 0; });
    return names;
}

void QtSqlConnection::registerFunction(const QString &name, int, const ScalarFunction &)
{
    throw DatabaseError(
        QStringLiteral("Der Datenbanktreiber %1 kennt keine benutzerdefinierten Funktionen (%2)")
            .arg(m_qtDriverName, name));
}

std::unique_ptr<Cursor> QtSqlConnection::openCursor(const QString &sql, const Params *params)
{
    handle();
    const PositionalStatement statement = toPositional(sql, params);
    auto cursor = std::make_unique<QtSqlCursor>(m_handle, m_kind, statement.sql);
    prepareAndRun(cursor->query(), cursor->prepared(), m_kind, statement);
    cursor->setRan();
    if (!cursor->query().isSelect())
        throw DatabaseError(QStringLiteral("Die SQL-Anweisung liefert keine Datenmenge"));
    cursor->describe();
    return cursor;
}

} // namespace mv::db
