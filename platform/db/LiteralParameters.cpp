/*
 * Reads a one-row INSERT from left to right, notes where its values stand, and can rebuild the
 * text with chosen values replaced by markers. insertValueList returns positions, not copies, and
 * the other public functions take these positions back, so they must be given the same unchanged
 * SQL string. Quoted parts are jumped over whole by quotedEnd, which keeps commas, parentheses and
 * markers inside them from counting. No state is kept between calls.
 */
#include "platform/db/LiteralParameters.h"

namespace mv::db {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}

// Characters of a bare name, keyword or number.
bool isWordChar(QChar c)
{
    // Code units from 0x80 up, surrogates included, count as word characters, so a name with
    // umlauts is read as one word and its tail cannot pass for a keyword.
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u >= 0x80;
}

bool isQuote(QChar c)
{
    return c == u'\'' || c == u'"' || c == u'`' || c == u'[';
}

bool startsComment(const QString &sql, qsizetype i)
{
    // A single "-" or "/" is an ordinary operator. The size test comes before the second read, so
    // the last character of the text is never looked past.
    const QChar c = sql.at(i);
    return (c == u'-' || c == u'/') && i + 1 < sql.size() && sql.at(i + 1) == (c == u'-' ? u'-' : u'*');
}

// The word at from..to is keyword (upper case ASCII), ignoring case.
bool isKeyword(const QString &sql, qsizetype from, qsizetype to, QLatin1String keyword)
{
    if (to - from != keyword.size())
        return false;
    // Only a to z are folded, so the match does not depend on locale or Unicode case rules.
    for (qsizetype k = 0; k < keyword.size(); ++k) {
        const char16_t u = sql.at(from + k).unicode();
        if ((u >= u'a' && u <= u'z' ? char16_t(u - u'a' + u'A') : u) != char16_t(keyword.at(k).unicode()))
            return false;
    }
    return true;
}

qsizetype wordEnd(const QString &sql, qsizetype i)
{
    // Returns i itself when no word starts there; isKeyword then fails on the length, which is how
    // an empty statement is turned down.
    while (i < sql.size() && isWordChar(sql.at(i)))
        ++i;
    return i;
}

qsizetype skipBlanks(const QString &sql, qsizetype i)
{
    while (i < sql.size() && isBlank(sql.at(i)))
        ++i;
    return i;
}

ValueItem trimmed(const QString &sql, ValueItem item)
{
    // An item of blanks alone ends with from equal to to; both loops test the bounds first, so the
    // two never cross.
    while (item.from < item.to && isBlank(sql.at(item.from)))
        ++item.from;
    while (item.to > item.from && isBlank(sql.at(item.to - 1)))
        --item.to;
    return item;
}

// One past the closing quote of the quoted part that starts at i ('...', "...", `...`, [...]; a doubled
// quote stands for itself); -1 when it is not closed.
qsizetype quotedEnd(const QString &sql, qsizetype i)
{
    const QChar open = sql.at(i);
    const QChar close = open == u'[' ? QChar(u']') : open;
    for (qsizetype k = i + 1; k < sql.size(); ++k) {
        if (sql.at(k) != close)
            continue;
        // In 'it''s' the quotes at offsets 3 and 4 are skipped as a pair and the one at 6 closes,
        // giving 7. A bracketed name ends at its first "]".
        if (open != u'[' && k + 1 < sql.size() && sql.at(k + 1) == close) {
            ++k;
            continue;
        }
        return k + 1;
    }
    return -1;
}

} // namespace

std::optional<ValueList> insertValueList(const QString &sql, const LiteralScanRules &rules)
{
    const qsizetype n = sql.size();
    qsizetype i = skipBlanks(sql, 0);
    if (!isKeyword(sql, i, wordEnd(sql, i), QLatin1String("INSERT")))
        return std::nullopt;
    ValueList list;
    // The VALUES keyword outside parentheses and quotes, followed by its "(". No marker may stand before
    // it, so that the markers of the list are the statement's first.
    list.open = -1;
    // The depth hides the column list: in INSERT INTO t(a, b) VALUES (1, 2) it rises to 1 and is
    // back at 0 when VALUES is reached.
    int depth = 0;
    while (i < n && list.open < 0) {
        const QChar c = sql.at(i);
        if (isWordChar(c)) {
            const qsizetype end = wordEnd(sql, i);
            if (depth == 0 && isKeyword(sql, i, end, QLatin1String("VALUES"))) {
                const qsizetype open = skipBlanks(sql, end);
                // DEFAULT VALUES ends up here, since no "(" follows the keyword.
                if (open == n || sql.at(open) != u'(')
                    return std::nullopt;
                list.open = open;
            }
            // The step covers the whole word, so VALUES at the end of a longer name is not matched
            // from its middle.
            i = end;
        } else if (isQuote(c)) {
            i = quotedEnd(sql, i);
            if (i < 0)
                return std::nullopt;
        } else if (rules.markers.contains(c) || startsComment(sql, i)) {
            return std::nullopt;
        } else {
            if (c == u'(')
                ++depth;
            else if (c == u')' && --depth < 0)
                return std::nullopt;
            ++i;
        }
    }
    if (list.open < 0)
        return std::nullopt;

    list.close = -1;
    depth = 0;
    // From here on depth 0 means the list's own level, so COALESCE(1, 2), 3 splits into two items.
    qsizetype itemStart = list.open + 1;
    bool marker = false;
    const auto endItem = [&](qsizetype at) {
        // An item may be empty: "()" yields one item whose from equals its to. With a marker seen,
        // "?" passes with a length of 1, while "? + 1" is refused.
        const ValueItem item = trimmed(sql, {itemStart, at});
        // A marker is fine only as the whole item: inside an expression its value's place is not clear.
        if (marker && !(item.to - item.from == 1 && sql.at(item.from) == u'?'))
            return false;
        list.items.push_back(item);
        itemStart = at + 1;
        marker = false;
        return true;
    };
    for (i = list.open + 1; i < n && list.close < 0;) {
        const QChar c = sql.at(i);
        if (isQuote(c)) {
            i = quotedEnd(sql, i);
            if (i < 0)
                return std::nullopt;
            continue;
        }
        if (rules.markers.contains(c)) {
            // The rules may name further marker characters, but "?" is the only one that can stand
            // as an item.
            if (!rules.markerItems || c != u'?')
                return std::nullopt;
            marker = true;
        } else if (startsComment(sql, i)) {
            return std::nullopt;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            // At depth 0 this is the list's own ")", which also ends the last item. The depth then
            // drops to -1, which does no harm because setting close ends the loop.
            if (depth == 0) {
                if (!endItem(i))
                    return std::nullopt;
                list.close = i;
            }
            --depth;
        } else if (c == u',' && depth == 0 && !endItem(i)) {
            // The call of endItem in the condition records the item. When it succeeds, the
            // condition is false and the scan moves on past the comma.
            return std::nullopt;
        }
        ++i;
    }
    // A second row, a RETURNING clause or even a closing semicolon leaves text after the list and
    // gives nothing.
    if (list.close < 0 || skipBlanks(sql, list.close + 1) != n)
        return std::nullopt;
    return list;
}

QString withValueMarkers(const QString &sql, const ValueList &list,
                         const std::function<bool(size_t index, ValueItem item)> &take)
{
    QString result;
    result.reserve(sql.size());
    result += QStringView(sql).left(list.open + 1);
    // take is called once for each item, in list order, so a callback can collect its values in
    // the order of the markers. If it accepts only the second item, "( 1 , 'a' )" becomes "(1,?)".
    // An item that already is "?" stays one when take declines it.
    for (size_t index = 0; index < list.items.size(); ++index) {
        const ValueItem item = list.items[index];
        if (index > 0)
            result += QLatin1Char(',');
        if (take(index, item))
            result += QLatin1Char('?');
        else
            result += QStringView(sql).mid(item.from, item.to - item.from);
    }
    result += QStringView(sql).mid(list.close);
    return result;
}

bool isTextLiteral(const QString &sql, ValueItem item)
{
    // The closing quote must be the item's last character: 'a' || 'b' closes too early, and N'a'
    // does not start with a quote.
    return item.to > item.from && sql.at(item.from) == u'\'' && quotedEnd(sql, item.from) == item.to;
}

std::optional<int64_t> wholeNumber(const QString &sql, ValueItem item, int maxDigits)
{
    const bool negative = item.from < item.to && sql.at(item.from) == u'-';
    const qsizetype first = negative ? item.from + 1 : item.from;
    // Turns down an empty item and a lone "-". The sign does not count as a digit, so -123 passes
    // with maxDigits 3, but leading zeros do count.
    if (first == item.to || (maxDigits > 0 && item.to - first > maxDigits))
        return std::nullopt;
    uint64_t number = 0;
    for (qsizetype k = first; k < item.to; ++k) {
        const char16_t u = sql.at(k).unicode();
        if (u < u'0' || u > u'9')
            return std::nullopt;
        const uint64_t digit = u - u'0';
        // Tested before the multiplication, so number cannot wrap. After 922337203685477580 a
        // digit 7 still fits, while an 8 is refused.
        if (number > (uint64_t(INT64_MAX) - digit) / 10)
            return std::nullopt;
        number = number * 10 + digit;
    }
    // The magnitude is at most INT64_MAX here, so the negation cannot overflow.
    return negative ? -int64_t(number) : int64_t(number);
}

} // namespace mv::db
