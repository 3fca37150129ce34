/*
 * Keeps the registry of named connections and the hook that rewrites SQL text before it runs. The
 * default hook scans a statement from left to right for soft-delete mentions, asks the connection
 * which kind of flag each prefix uses, and replaces the mention or the whole condition around it.
 * Registry, hook and default connection are globals without locking, set up by
 * startDataSetInterfaces and emptied by finishDataSetInterfaces.
 */
#include "base/mviDataSet.h"

#include <map>

namespace mv {

std::shared_ptr<ImvDBConnection> DefaultConnection;
SQLConversionFunction SQLConversionHook = nullptr;

bool IsUnicodeFieldType(TFieldType FieldType)
{
    return isWideFieldType(FieldType);
}

// ---- Connection registry ----------------------------------------------------------------------------------

namespace {

// Ordering by CompareText makes names that differ only in case the same map key, for lookup as
// well as for insertion.
struct NameLess {
    bool operator()(const QString &a, const QString &b) const { return CompareText(a, b) < 0; }
};

// Weak entries: a connection leaves the registry in its destructor, so a strong one would keep it alive.
std::map<QString, std::weak_ptr<ImvDBConnection>, NameLess> &registry()
{
    static std::map<QString, std::weak_ptr<ImvDBConnection>, NameLess> connections;
    return connections;
}

} // namespace

void registerConnection(const QString &Name, const std::shared_ptr<ImvDBConnection> &Connection)
{
    if (Name.isEmpty() || !Connection)
        return;
    auto &connections = registry();
    const auto it = connections.find(Name);
    // A live entry is left alone, so the first connection of a name wins; only an entry whose
    // connection has gone is taken over.
    if (it == connections.end())
        connections.emplace(Name, Connection);
    else if (it->second.expired())
        it->second = Connection;
}

void unregisterConnection(const QString &Name, const ImvDBConnection *Connection)
{
    auto &connections = registry();
    const auto it = connections.find(Name);
    if (it == connections.end())
        return;
    const std::shared_ptr<ImvDBConnection> registered = it->second.lock();
    // An entry that no longer locks is erased whichever pointer is passed. A live one goes only on
    // a pointer match, so a connection that lost the race for a name can't remove the winner.
    if (!registered || registered.get() == Connection)
        connections.erase(it);
}

std::shared_ptr<ImvDBConnection> GetConnectionByName(const QString &Name)
{
    if (Name.isEmpty())
        return nullptr;
    const auto &connections = registry();
    const auto it = connections.find(Name);
    return it == connections.end() ? nullptr : it->second.lock();
}

// ---- SQL conversion hook ----------------------------------------------------------------------------------

QString ConvertSQL(const QString &SQL, ImvDBConnection *Connection)
{
    return SQLConversionHook ? SQLConversionHook(SQL, Connection) : SQL;
}

namespace {

constexpr QLatin1String deletedWord("Deleted");
constexpr int prefixLength = 3;
constexpr int maxPasses = 1000;

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool isBlank(QChar c)
{
    // Tabs, line breaks and other control characters count as blanks too, so the layout of a
    // statement doesn't affect the distances measured with nonBlankCount.
    return c.unicode() <= ' ';
}

// Where each position stands: true inside a single-quoted literal (quotes included). A doubled quote
// inside a literal closes and reopens it, which marks the same positions.
std::vector<bool> literalMask(const QString &sql)
{
    // One flag for each character of exactly this text; any change to the text makes the mask
    // invalid.
    std::vector<bool> inside(size_t(sql.size()), false);
    bool open = false;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        if (sql.at(i) == QLatin1Char('\'')) {
            inside[size_t(i)] = true;
            open = !open;
        } else {
            inside[size_t(i)] = open;
        }
    }
    return inside;
}

struct Mention {
    qsizetype start = -1; // first character of the prefix
    qsizetype end = -1;   // just after "Deleted"
    bool found() const { return start >= 0; }
    QString prefix(const QString &sql) const { return sql.mid(start, prefixLength); }
};

// The next "<prefix>Deleted" word outside literals at or after from; with a prefix, only mentions of it.
Mention findMention(const QString &sql, const std::vector<bool> &inLiteral, qsizetype from,
                    const QString &prefix = QString())
{
    // i stands on "Deleted", not on the prefix. Starting three characters after from keeps the
    // whole prefix at or behind from, so a mention never overlaps text already handled.
    for (qsizetype i = std::max<qsizetype>(from + prefixLength, prefixLength);
         i + deletedWord.size() <= sql.size(); ++i) {
        if (QStringView(sql).mid(i, deletedWord.size()).compare(deletedWord, Qt::CaseInsensitive) != 0)
            continue;
        const qsizetype start = i - prefixLength;
        const qsizetype end = i + deletedWord.size();
        bool outside = true;
        for (qsizetype k = start; k < end; ++k)
            outside = outside && !inLiteral[size_t(k)];
        if (!outside)
            continue;
        // The prefix is any three characters, so this boundary test is what rejects longer names:
        // in "XpatDeleted" the "X" before "pat" rules the mention out. The test after it does the
        // same for "patDeletedAt".
        if (start > 0 && isWordChar(sql.at(start - 1)))
            continue;
        if (end < sql.size() && isWordChar(sql.at(end)))
            continue;
        if (!prefix.isEmpty() &&
            QStringView(sql).mid(start, prefixLength).compare(prefix, Qt::CaseInsensitive) != 0)
            continue;
        return Mention{start, end};
    }
    return Mention{};
}

int nonBlankCount(const QString &sql, qsizetype from, qsizetype to)
{
    int count = 0;
    for (qsizetype i = from; i < to; ++i)
        count += isBlank(sql.at(i)) ? 0 : 1;
    return count;
}

qsizetype findClosingParenthesis(const QString &sql, const std::vector<bool> &inLiteral, qsizetype from)
{
    // Parentheses are not paired; the first closing one outside a literal counts.
    for (qsizetype i = from; i < sql.size(); ++i)
        if (sql.at(i) == QLatin1Char(')') && !inLiteral[size_t(i)])
            return i;
    return -1;
}

} // namespace

QString ConvertDeletedToVisibleState(const QString &SQL, ImvDBConnection *Connection)
{
    if (!VisibleStateConversionEnabled)
        return SQL;
    QString sql = SQL;
    qsizetype pos = 0;
    int passes = 0;
    for (;;) {
        // Rebuilt on each pass because a replacement changes the length of the text and shifts the
        // positions behind it.
        const std::vector<bool> inLiteral = literalMask(sql);
        const Mention first = findMention(sql, inLiteral, pos);
        if (!first.found())
            break;
        // Counts every mention, including those skipped for their prefix: 1000 are handled and the
        // next one raises.
        if (++passes > maxPasses)
            throw Exception(Format(QStringLiteral("statement could not be converted:\r\n\r\n%s"), {SQL}));
        const QString prefix = first.prefix(sql);
        if (Connection && Connection->PSGetDeleteFlagKindByPrefix(prefix) != dfkVisibleState) {
            // Without moving on, the next pass would find the same mention again.
            pos = first.end;
            continue;
        }
        const Mention second = findMention(sql, inLiteral, first.end, prefix);
        // In "(patDeleted<>'J' OR patDeleted Is Null)" the seven characters <>'J'OR lie between
        // the mentions, so they form one condition. Six more, IsNull, precede the parenthesis, so
        // the range reaches up to it and the result is "(patVisibleState=0)".
        if (second.found() && nonBlankCount(sql, first.end, second.start) <= 21) {
            qsizetype end = second.end;
            const Mention third = findMention(sql, inLiteral, end, prefix);
            if (third.found() && nonBlankCount(sql, end, third.start) < 10)
                end = third.end;
            const qsizetype parenthesis = findClosingParenthesis(sql, inLiteral, end);
            // The range ends before the parenthesis, which therefore stays in the statement.
            if (parenthesis >= 0 && nonBlankCount(sql, end, parenthesis) < 10)
                end = parenthesis;
            // The prefix keeps the spelling of the first mention, although the later ones were
            // matched ignoring case.
            const QString replacement = prefix + QStringLiteral("VisibleState=0");
            sql.replace(first.start, end - first.start, replacement);
            pos = first.start + replacement.size();
        } else {
            const QString replacement = QStringLiteral("VisibleState");
            // Only the seven letters of "Deleted" are exchanged; the prefix and whatever follows
            // the word stay as they were.
            sql.replace(first.start + prefixLength, deletedWord.size(), replacement);
            pos = first.start + prefixLength + replacement.size();
        }
    }
    return sql;
}

// ---- Module -----------------------------------------------------------------------------------------------

void startDataSetInterfaces()
{
    registry().clear();
    SQLConversionHook = ConvertDeletedToVisibleState;
    DefaultConnection.reset();
}

void finishDataSetInterfaces()
{
    // Dropped first, so that if this was the last reference, the connection's destructor still
    // runs with the hook and the registry in place.
    DefaultConnection.reset();
    SQLConversionHook = nullptr;
    registry().clear();
}

} // namespace mv
