/*
 * Takes SQL text apart, lets callers change single clauses, and rewrites statements for SQLite.
 * TSQLTokenizer splits a text at its outer UNIONs; TSQLObject splits one such item into clauses
 * and puts each aliased sub-select of FROM into a tokenizer of its own, leaving a placeholder in
 * the text, so the two nest in turn. Both rebuild their text from the parts on SQL(), with
 * normalised keywords and blanks rather than the original layout. TmvSQLiteParser works
 * separately, in one pass over the characters: it moves TOP counts to a LIMIT and swaps function
 * names. Its quote, parenthesis and token state lives in members and outlasts a call.
 */
#include "data/mvuSQLSystem.h"

#include "base/mvuStrUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QLatin1String>
#include <memory>
#include <optional>

namespace mv {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Letters, digits and "_" as the SQLite rewriter reads identifiers (ASCII only).
bool isTokenChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_';
}

// Follows single-quoted literals and double-quoted names through a text. Inside one kind the other kind's
// quote is an ordinary character; '' inside a literal closes and reopens it, so the literal goes on.
class QuoteTracker {
public:
    // At most one of the two flags is set, because a quote mark of one kind is ignored while the
    // other kind is open.
    bool quoted() const { return m_literal || m_name; }
    // Feeds the next character; true when it is SQL code, false for quote marks and quoted text.
    bool code(QChar c)
    {
        // The state before and after the character is compared so that both the opening and the
        // closing mark count as quoted: a'b'c gives true, false, false, false, true. Callers must
        // feed every character once and in order, or the state drifts.
        const bool wasQuoted = quoted();
        if (c == u'\'' && !m_name)
            m_literal = !m_literal;
        else if (c == u'"' && !m_literal)
            m_name = !m_name;
        return !wasQuoted && !quoted();
    }

private:
    bool m_literal = false;
    bool m_name = false;
};

// Skips blanks at Pos and reads one word: up to the next blank outside parentheses and quotes. Pos ends
// behind the word.
QString readWord(const QString &Text, qsizetype &Pos)
{
    // Everything in parentheses belongs to the word, so "f(a, b) AS x" yields "f(a, b)" first.
    // This is what keeps keywords of sub-selects hidden from the callers, which compare whole
    // words. An unclosed parenthesis or quote makes the word run to the end of the text; if only
    // blanks are left, the word is empty and Pos is the text's size.
    const qsizetype n = Text.size();
    while (Pos < n && isBlank(Text.at(Pos)))
        ++Pos;
    const qsizetype start = Pos;
    QuoteTracker quotes;
    int depth = 0;
    for (; Pos < n; ++Pos) {
        const QChar c = Text.at(Pos);
        if (depth == 0 && !quotes.quoted() && isBlank(c))
            break;
        if (quotes.code(c)) {
            if (c == u'(')
                ++depth;
            else if (c == u')' && depth > 0)
                --depth;
        }
    }
    return Text.mid(start, Pos - start);
}

// A clause keyword of two words and the single word that stands for it while a statement is
// parsed. The joined forms also appear in clauseKeywords and in the calls of TSQLObject::SQL(), so
// a change has to be made in all three places.
struct KeywordPair {
    QLatin1String first;
    QLatin1String second;
    QLatin1String joined;
};

const KeywordPair keywordPairs[] = {
    {QLatin1String("INSERT"), QLatin1String("INTO"), QLatin1String("$INSERTINTO$")},
    {QLatin1String("ORDER"), QLatin1String("BY"), QLatin1String("$ORDERBY$")},
    {QLatin1String("GROUP"), QLatin1String("BY"), QLatin1String("$GROUPBY$")},
};

// Makes each two-word clause keyword one word, ignoring case, with exactly one blank between its words;
// quoted text is copied as it stands.
QString joinKeywordPairs(const QString &Text)
{
    QString out;
    out.reserve(Text.size());
    QuoteTracker quotes;
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n) {
        // Parentheses are not looked at here, so keywords inside sub-selects are joined too. They
        // stay joined in the stored clauses until TSQLObject::SQL() splits them again.
        if (!quotes.quoted()) {
            const KeywordPair *found = nullptr;
            for (const KeywordPair &k : keywordPairs) {
                const qsizetype blank = i + k.first.size();
                // The length test has to come first: it guarantees that both sliced() calls and
                // the at() between them stay inside the text.
                if (blank + 1 + k.second.size() <= n &&
                    QStringView(Text).sliced(i, k.first.size()).compare(k.first, Qt::CaseInsensitive) == 0 &&
                    isBlank(Text.at(blank)) &&
                    QStringView(Text)
                            .sliced(blank + 1, k.second.size())
                            .compare(k.second, Qt::CaseInsensitive) == 0) {
                    found = &k;
                    break;
                }
            }
            if (found) {
                out += found->joined;
                // The 1 is the single blank, which may also be a tab or line break. The keyword
                // contains no quote marks, so the tracker can miss it.
                i += found->first.size() + 1 + found->second.size();
                continue;
            }
        }
        quotes.code(Text.at(i));
        out += Text.at(i);
        ++i;
    }
    return out;
}

// Replaces the joined keyword Joined by Words (case-sensitive) outside quoted text.
QString splitKeyword(const QString &Text, QLatin1String Joined, QLatin1String Words)
{
    QString out;
    out.reserve(Text.size());
    QuoteTracker quotes;
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n) {
        // The joined form carries no trace of the original spelling, so "order by" comes back as
        // "ORDER BY".
        if (!quotes.quoted() && QStringView(Text).sliced(i).startsWith(Joined)) {
            out += Words;
            i += Joined.size();
            continue;
        }
        quotes.code(Text.at(i));
        out += Text.at(i);
        ++i;
    }
    return out;
}

// The values are indexes into clauseKeywords, and clauseOf() returns them as plain numbers; both
// lists must keep the same order.
enum Clause { cSelect, cFrom, cWhere, cOrderBy, cGroupBy, cHaving, cInsertInto };

const QLatin1String clauseKeywords[] = {
    QLatin1String("SELECT"),       QLatin1String("FROM"),      QLatin1String("WHERE"),
    QLatin1String("$ORDERBY$"),    QLatin1String("$GROUPBY$"), QLatin1String("HAVING"),
    QLatin1String("$INSERTINTO$"),
};

// The clause a word introduces, or -1.
int clauseOf(const QString &Word)
{
    for (int i = 0; i < int(std::size(clauseKeywords)); ++i) {
        if (Word.compare(clauseKeywords[i], Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Encloses the alias of a sub-select taken out of FROM: alias x becomes "$$$x$$$". From() cuts one
// mark off each end to get the alias back.
const QString placeholderMark = QStringLiteral("$$$");

} // namespace

// ---- TSQLTokenizer --------------------------------------------------------------------------------------

TSQLTokenizer::TSQLTokenizer(const QString &ASQL)
{
    SetSQL(ASQL);
}

// The items keep the blanks they were read with, and only the word UNION is written anew, on a
// line of its own.
QString TSQLTokenizer::SQL() const
{
    QStringList items;
    for (int i = 0; i < FItems.count(); ++i)
        items += FItems.strings(i);
    return items.join(QStringLiteral("\r\nUNION\r\n"));
}

// Only a UNION outside parentheses and quotes splits the text, because readWord returns a
// bracketed or quoted part as one piece. "SELECT a UNION SELECT b" gives the items "SELECT a" and
// " SELECT b".
void TSQLTokenizer::SetSQL(const QString &Value)
{
    FItems.clear();
    QString item;
    const qsizetype n = Value.size();
    qsizetype pos = 0;
    while (pos < n) {
        // A word here keeps the blanks before it.
        const qsizetype start = pos;
        readWord(Value, pos);
        const QString word = Value.mid(start, pos - start);
        if (Trim(word).compare(QLatin1String("UNION"), Qt::CaseInsensitive) == 0) {
            // Empty items are dropped, so a leading UNION adds nothing to the list.
            if (!item.isEmpty())
                FItems.add(item);
            item.clear();
        } else {
            item += word;
        }
    }
    if (!item.isEmpty())
        FItems.add(item);
}

// ---- TSQLObject -----------------------------------------------------------------------------------------

TSQLObject::TSQLObject(const QString &ASQL)
{
    SetSQL(ASQL);
}

TSQLObject::~TSQLObject() = default;

// The text must start with a clause keyword; otherwise the loop is never entered and all clauses
// stay empty. "select a from t order by b" gives FSelect "a", a FROM of "t" and FOrderBy "b". If a
// clause occurs twice, the later one replaces the earlier.
void TSQLObject::SetSQL(const QString &Value)
{
    const QString text = joinKeywordPairs(Value);
    FInsertInto.clear();
    FSelect.clear();
    SetFrom(QString()); // frees the source queries of an earlier statement
    FWhere.clear();
    FOrderBy.clear();
    FGroupBy.clear();
    FHaving.clear();

    qsizetype pos = 0;
    int clause = clauseOf(Trim(readWord(text, pos)));
    while (clause >= 0) {
        QString collected;
        // Stays -1 when the text ends before another keyword, which ends the outer loop.
        int next = -1;
        while (pos < text.size()) {
            const QString word = Trim(readWord(text, pos));
            next = clauseOf(word);
            if (next >= 0)
                break;
            // Words are joined by one blank, so line breaks and runs of blanks between them are
            // lost, while those inside parentheses or quotes survive as part of a word.
            collected += QLatin1Char(' ') + word;
        }
        collected = Trim(collected);
        switch (clause) {
        case cSelect:
            FSelect = collected;
            break;
        case cFrom:
            SetFrom(collected);
            break;
        case cWhere:
            FWhere = collected;
            break;
        case cOrderBy:
            FOrderBy = collected;
            break;
        case cGroupBy:
            FGroupBy = collected;
            break;
        case cHaving:
            FHaving = collected;
            break;
        case cInsertInto:
            FInsertInto = collected;
            break;
        }
        clause = next;
    }
}

// Writes the clauses in a fixed order, whatever order they were read in, and leaves out a clause
// with its keyword when it is blank. With FFormatOutput each clause starts on a new line indented
// by FIndent, a negative indent counting as 0.
QString TSQLObject::SQL() const
{
    const QString separator =
        FFormatOutput ? QStringLiteral("\r\n") + QString(qMax(FIndent, 0), QLatin1Char(' ')) : QString();
    QString result;
    const auto add = [&](QLatin1String keyword, const QString &clause) {
        const QString text = Trim(clause);
        if (!text.isEmpty())
            result += separator + keyword + text + QLatin1Char(' ');
    };
    add(QLatin1String("INSERT INTO "), FInsertInto);
    add(QLatin1String("SELECT "), FSelect);
    add(QLatin1String("FROM "), From());
    add(QLatin1String("WHERE "), FWhere);
    add(QLatin1String("GROUP BY "), FGroupBy);
    add(QLatin1String("HAVING "), FHaving);
    add(QLatin1String("ORDER BY "), FOrderBy);
    if (FFormatOutput && result.startsWith(separator))
        result.remove(0, 2);
    // The splitting runs over the finished text and not over single clauses, because joined
    // keywords can also sit inside sub-selects and bracketed expressions.
    result = splitKeyword(result, QLatin1String("$ORDERBY$"), QLatin1String("ORDER BY"));
    result = splitKeyword(result, QLatin1String("$GROUPBY$"), QLatin1String("GROUP BY"));
    return splitKeyword(Trim(result), QLatin1String("$INSERTINTO$"), QLatin1String("INSERT INTO"));
}

// Turns each placeholder back into "(sub-select) alias", using the current text of its source
// query, so changes made through SetWhere() show up here.
QString TSQLObject::From() const
{
    // The placeholders stand in the text in the order of the source queries.
    QString out;
    QuoteTracker quotes;
    int next = 0;
    const qsizetype n = FFrom.size();
    qsizetype i = 0;
    while (i < n) {
        // Only the next expected placeholder is looked for, so the list must keep the order in
        // which takeOutSubSelect() found the sub-selects.
        if (next < FSourceQueries.count() && !quotes.quoted() &&
            QStringView(FFrom).sliced(i).startsWith(FSourceQueries.strings(next))) {
            const QString &name = FSourceQueries.strings(next);
            const QString alias = name.mid(placeholderMark.size(), name.size() - 2 * placeholderMark.size());
            out += QLatin1Char('(') + GetSourceQuery(next)->SQL() + QStringLiteral(") ") + alias;
            // An alias may itself be a quoted name; its marks go through the tracker like other
            // text so that the state stays right behind it.
            for (QChar c : name)
                quotes.code(c);
            i += name.size();
            ++next;
            continue;
        }
        quotes.code(FFrom.at(i));
        out += FFrom.at(i);
        ++i;
    }
    return Trim(out);
}

// The old source queries go first, since the placeholders in the new text are matched against the
// list by position. Each pass of the loop removes one opening parenthesis from the text, so it
// comes to an end.
void TSQLObject::SetFrom(const QString &Value)
{
    ClearSourceQueries();
    QString text = Value;
    while (takeOutSubSelect(text)) {
    }
    FFrom = text;
}

// Takes the first "(SELECT ...) alias" out of Text as a source query; false when there is none.
bool TSQLObject::takeOutSubSelect(QString &Text)
{
    QuoteTracker quotes;
    int depth = 0;
    std::optional<int> marked; // depth of the sub-select's parenthesis
    // The position of the latest opening parenthesis per depth. In "(SELECT f(a) FROM t) x" the
    // inner pair overwrites only the entry for depth 2, and the start of the sub-select stays
    // under depth 1.
    QHash<int, qsizetype> openedAt;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text.at(i);
        if (!quotes.code(c))
            continue;
        if (c == u'(') {
            ++depth;
            openedAt.insert(depth, i);
            // Only the first parenthesis followed by the word SELECT is marked. Sub-selects inside
            // it remain part of its text and are taken out when a TSQLObject is built from that
            // text.
            if (!marked) {
                qsizetype pos = i + 1;
                if (Trim(readWord(Text, pos)).compare(QLatin1String("SELECT"), Qt::CaseInsensitive) == 0)
                    marked = depth;
            }
        } else if (c == u')') {
            if (marked && *marked == depth) {
                qsizetype pos = i + 1;
                // The alias is simply the next word, up to a blank. For "(SELECT a FROM b) x, c"
                // it is "x,", and the text becomes "$$$x,$$$ c"; with "AS x" it is "AS" and x
                // stays behind in the text. Both come back in the right order from From(). With no
                // word behind it, the sub-select stays in the text as it is.
                const QString alias = Trim(readWord(Text, pos));
                if (!alias.isEmpty()) {
                    const qsizetype open = openedAt.value(depth);
                    const QString name = placeholderMark + alias + placeholderMark;
                    FSourceQueries.addObject(
                        name, std::make_shared<TSQLTokenizer>(Text.mid(open + 1, i - open - 1)));
                    // Text has changed and the positions no longer fit, so the scan stops here and
                    // SetFrom() starts a new one.
                    Text = Text.left(open) + name + Text.mid(pos);
                    return true;
                }
            }
            --depth;
        }
    }
    return false;
}

// With sub-selects in FROM, this is the condition of the first one's first UNION item, and so on
// down through nested ones; the outer FWhere is not returned. For "SELECT * FROM (SELECT a FROM t
// WHERE a=1) x" the result is "a=1".
QString TSQLObject::Where() const
{
    if (SourceQueryCount() == 0)
        return FWhere;
    return TSQLObject(GetSourceQuery(0)->GetItem(0)).Where();
}

// Goes down the same path as Where(), so reading a condition and setting a changed one concern the
// same SELECT. FWhere of this statement stays as it is when there is a source query.
void TSQLObject::SetWhere(const QString &Value)
{
    if (SourceQueryCount() == 0) {
        FWhere = Value;
        return;
    }
    TSQLTokenizer *query = GetSourceQuery(0);
    TSQLObject inner(query->GetItem(0));
    inner.SetWhere(Value);
    // inner is a temporary copy parsed from the item's text; without writing its SQL back, the
    // change would be lost.
    query->SetItem(0, inner.SQL());
}

// Does not empty the clause but removes repeated terms: the first spelling stays, compared without
// case, and the order is kept. "a, b DESC, A" becomes "a, b DESC", while "a" and "a DESC" are
// different terms.
void TSQLObject::ClearOrderBy()
{
    QStringList kept;
    const auto keep = [&kept](const QString &item) {
        const QString text = Trim(item);
        for (const QString &k : kept) {
            if (SameText(k, text))
                return;
        }
        kept += text;
    };
    QuoteTracker quotes;
    int depth = 0;
    qsizetype start = 0;
    const qsizetype n = FOrderBy.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = FOrderBy.at(i);
        if (!quotes.code(c))
            continue;
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (depth > 0)
                --depth;
        } else if (c == u',' && depth == 0 && i < n - 1) {
            keep(FOrderBy.mid(start, i - start));
            start = i + 1;
        }
    }
    keep(FOrderBy.mid(start));
    FOrderBy = kept.join(QStringLiteral(", "));
}

// The list owns the tokenizer. The pointer must not be kept across SetFrom() or SetSQL(), which
// clear the list.
TSQLTokenizer *TSQLObject::GetSourceQuery(int Index) const
{
    return FSourceQueries.objectAs<TSQLTokenizer>(Index).get();
}

// A blank condition returns the text unchanged; otherwise the whole statement is parsed and
// written again, so its layout changes too. The condition lands where Where() reads, which is
// inside the first sub-select if FROM has one.
QString AddWhereCondition(const QString &SQL, const QString &Condition)
{
    if (Trim(Condition).isEmpty())
        return SQL;
    TSQLObject statement(SQL);
    statement.SetWhere(CombineTerms(statement.Where(), Condition, QStringLiteral("AND"), true));
    return statement.SQL();
}

// ---- TmvSQLiteParser ------------------------------------------------------------------------------------

namespace {

// The replacement table every parser starts with; parsers share it until one of them changes its own.
const QList<std::pair<QString, TmvReplaceDefs>> &defaultReplacements()
{
    // SQLite has no two-argument ISNULL; IFNULL does that job. TOTAL yields 0.0 over no rows,
    // where SUM yields Null.
    static const QList<std::pair<QString, TmvReplaceDefs>> table = {
        {QStringLiteral("ISNULL"), TmvReplaceDefs{QStringLiteral("ISNULL"), QStringLiteral("IFNULL")}},
        {QStringLiteral("SUM"), TmvReplaceDefs{QStringLiteral("SUM"), QStringLiteral("TOTAL")}},
    };
    return table;
}

char16_t upperAscii(char16_t u)
{
    return u >= u'a' && u <= u'z' ? char16_t(u - u'a' + u'A') : u;
}

// A token (letters, digits and "_" only) against an upper-cased name.
bool sameAsUpper(QStringView token, const QString &upper)
{
    // Compares in place without building an upper-cased copy, since this runs for many tokens of a
    // statement. Only the table's name has to be in upper case already.
    if (token.size() != upper.size())
        return false;
    for (qsizetype i = 0; i < token.size(); ++i) {
        if (upperAscii(token[i].unicode()) != upper[i].unicode())
            return false;
    }
    return true;
}

} // namespace

TmvSQLiteParser::TmvSQLiteParser() : FFunctionReplace(defaultReplacements()) {}

// AName is what tokens are matched with, in upper case as findReplace() needs it. AOldFunc is used
// only for its length: ParseSQL() chops that many characters before it adds ANewFunc, so it must
// be as long as the name in the SQL text. A name already in the table gets the new definition,
// which keeps names unique.
void TmvSQLiteParser::AddReplace(const QString &AName, const QString &AOldFunc, const QString &ANewFunc)
{
    const QString name = AnsiUpperCase(AName);
    for (auto &entry : FFunctionReplace) {
        if (entry.first == name) {
            entry.second = TmvReplaceDefs{AOldFunc, ANewFunc};
            return;
        }
    }
    FFunctionReplace.append({name, TmvReplaceDefs{AOldFunc, ANewFunc}});
}

void TmvSQLiteParser::RemoveReplace(const QString &AName)
{
    const QString name = AnsiUpperCase(AName);
    FFunctionReplace.removeIf(
        [&](const std::pair<QString, TmvReplaceDefs> &entry) { return entry.first == name; });
}

const TmvReplaceDefs *TmvSQLiteParser::findReplace(QStringView AToken) const
{
    for (const auto &entry : FFunctionReplace) {
        if (sameAsUpper(AToken, entry.first))
            return &entry.second;
    }
    return nullptr;
}

// Returns the rewritten text; unbalanced parentheses give a text starting with "ERROR:" instead of
// an exception, so callers have to look at the result. "SELECT TOP 5 a FROM t" becomes "SELECT a
// FROM t LIMIT 5", and "SUM(x)" becomes "TOTAL(x)". A token is judged only when a character behind
// it ends it; one that reaches the end of the text is left in FToken for the next call.
QString TmvSQLiteParser::ParseSQL(const QString &ASQL)
{
    // The text is copied in runs: result holds ASQL up to copied, with the changes made so far; most
    // statements need none and come back as they are.
    QString result;
    qsizetype copied = 0;
    bool changed = false;
    const auto flush = [&](qsizetype upTo) {
        if (!changed) {
            result.reserve(ASQL.size() + 16);
            changed = true;
        }
        result += QStringView(ASQL).mid(copied, upTo - copied);
        copied = upTo;
    };
    // The token being read: what an earlier call left in FToken, what a quote interrupted, and the run
    // since tokenStart.
    QString pending = std::move(FToken);
    FToken.clear();
    qsizetype tokenStart = -1;
    // Gives a view into ASQL when nothing interrupted the token, which saves a copy. Otherwise the
    // run is appended to pending and the view points there, so it must not be used after
    // pending.clear().
    const auto tokenAt = [&](qsizetype end) -> QStringView {
        if (tokenStart >= 0) {
            if (pending.isEmpty())
                return QStringView(ASQL).mid(tokenStart, end - tokenStart);
            pending += QStringView(ASQL).mid(tokenStart, end - tokenStart);
            tokenStart = -1;
        }
        return pending;
    };

    // Only tokens as long as "TOP" or a name of the table can change anything (also the empty one,
    // between two tokens, should the table hold the empty name).
    uint64_t examinedLengths = uint64_t(1) << 3;
    for (const auto &entry : std::as_const(FFunctionReplace))
        examinedLengths |= entry.first.size() < 64 ? uint64_t(1) << entry.first.size() : ~uint64_t(0);
    const auto examined = [&](qsizetype size) { return size >= 64 || (examinedLengths >> size & 1) != 0; };
    const bool emptyExamined = examined(0);

    const qsizetype n = ASQL.size();
    const QChar *text = ASQL.constData();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        qsizetype next = i + 1;
        // A character that neither reads nor ends a token changes nothing: on to the next one.
        if (tokenStart < 0 && !emptyExamined && !FStates.IsInString && pending.isEmpty() && c != u'\'' &&
            c != u'(' && c != u')' && !isTokenChar(c)) {
            i = next;
            continue;
        }
        if (c == u'\'') {
            FStates.IsInString = !FStates.IsInString;
            // Text in quotes does not belong to the token, which goes on after them.
            if (tokenStart >= 0) {
                pending += QStringView(ASQL).mid(tokenStart, i - tokenStart);
                tokenStart = -1;
            }
        } else if (FStates.IsInString) {
            // Nothing inside quotes counts: on to the closing one.
            const qsizetype quote = QStringView(ASQL).indexOf(u'\'', next);
            // Stops on the closing quote and not behind it, so that the next round switches
            // IsInString off. A doubled quote switches it off and on again.
            next = quote < 0 ? n : quote;
        } else {
            if (isTokenChar(c)) {
                if (tokenStart < 0)
                    tokenStart = i;
                while (next < n && isTokenChar(text[next]))
                    ++next;
            } else {
                if (c == u'(') {
                    // Each parenthesis level has its own TopStatement, so the outer one is put
                    // aside here and restored at the closing parenthesis.
                    FStatsStack.push_back(FStates);
                    FStates = TmvStats();
                    ++FLevel;
                } else if (c == u')') {
                    if (FLevel < 1) {
                        FToken = tokenAt(i).toString();
                        return QStringLiteral("ERROR: Die Anzahl der geöffneten und geschlossenen Klammern "
                                              "stimmt nicht überein");
                    }
                    // The LIMIT has to go in before the parenthesis is copied: "(SELECT TOP 3 a
                    // FROM t)" becomes "(SELECT a FROM t LIMIT 3)".
                    if (!FStates.TopStatement.isEmpty()) {
                        flush(i);
                        result += QStringLiteral(" LIMIT ") + FStates.TopStatement;
                    }
                    FStates = FStatsStack.back();
                    FStatsStack.pop_back();
                    --FLevel;
                }
                const QStringView token = tokenAt(i);
                if (!examined(token.size())) {
                    pending.clear();
                    tokenStart = -1;
                    i = next;
                    continue;
                }
                if (token.size() == 3 && token.compare(QLatin1String("TOP"), Qt::CaseInsensitive) == 0) {
                    // The count moves to the end of the level; "TOP", the blanks before the count, the count
                    // and the character after it are left out.
                    qsizetype first = i;
                    while (first < n && !isTokenChar(ASQL.at(first)))
                        ++first;
                    qsizetype last = first;
                    while (last < n && isTokenChar(ASQL.at(last)))
                        ++last;
                    FStates.TopStatement = ASQL.mid(first, last - first);
                    // flush(i) first copies the text up to and including TOP, and chop(3) then
                    // takes the word off again.
                    flush(i);
                    result.chop(3);
                    next = last + 1;
                    // If the count ends the text, next is n + 1; the limit keeps the later
                    // flush(n) from getting a negative length.
                    copied = std::min(next, n);
                } else if (const TmvReplaceDefs *replace = findReplace(token)) {
                    flush(i);
                    result.chop(replace->OldFunc.size());
                    result += replace->NewFunc;
                }
                pending.clear();
                tokenStart = -1;
            }
        }
        i = next;
    }
    // Copied into a string of its own, because the view may point into ASQL or pending, neither of
    // which outlives the call.
    FToken = tokenAt(n).toString();
    if (FLevel != 0)
        return Format(QStringLiteral("ERROR: Die Anzahl der geöffneten und geschlossenen Klammern stimmt "
                                     "nicht überein (offen %d)"),
                      {FLevel});
    if (!FStates.TopStatement.isEmpty()) {
        flush(n);
        result += QStringLiteral(" LIMIT ") + FStates.TopStatement;
    }
    // With no change made, result is still empty and the caller's text is returned without a copy
    // of its characters.
    if (!changed)
        return ASQL;
    flush(n);
    return result;
}

} // namespace mv
