/*
 * Pins how an INSERT statement's value list is found, split into items, and rewritten with "?"
 * markers for the values taken out. insertValueList gives offsets into the statement text, and
 * withValueMarkers uses those offsets to build the new text, so both must get the same string.
 * isTextLiteral and wholeNumber then judge a single item by its span. A statement that does not
 * fit the expected form gives no list at all, never a partial one.
 */
#include "platform/db/LiteralParameters.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

using namespace mv::db;

// The items as the scan splits them, "|" between; "-" when the statement is left alone.
QString itemsOf(const char *sql, const LiteralScanRules &rules)
{
    const QString text = QString::fromUtf8(sql);
    // The list holds positions, not text. For "INSERT INTO t (a, b) VALUES (1, 'x')" open is 28,
    // close is 35, and the items are [29,30) and [32,35): "to" is exclusive and the blanks around
    // an item are left out.
    const std::optional<ValueList> list = insertValueList(text, rules);
    if (!list)
        return QStringLiteral("-");
    // EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
    // function that returns a QString.
    EXPECT_EQ(text.at(list->open), QLatin1Char('('));
    EXPECT_EQ(text.at(list->close), QLatin1Char(')'));
    QStringList items;
    for (const ValueItem item : list->items)
        items << text.mid(item.from, item.to - item.from);
    // An empty list joins to "", which keeps VALUES() apart from the "-" of a refused statement.
    return items.join(QLatin1Char('|'));
}

// Both drivers read the list the same way; they differ only in the markers they allow.
TEST(LiteralParameters, TheValueListIsReadAtItsOwnCommas)
{
    // The string lists the characters that count as markers outside quotes, and the flag allows an
    // item that is just "?". So rdb$t is refused with the first rules because of its "$" and
    // accepted with the second, while a "?" inside COALESCE is refused by both.
    const LiteralScanRules sqlite{u"?:@$", false};
    const LiteralScanRules firebird{u"?", true};
    const struct {
        const char *sql;
        const char *sqliteItems;
        const char *firebirdItems;
    } cases[] = {
        {"INSERT INTO t (a, b) VALUES (1, 'x')", "1|'x'", "1|'x'"},
        // Quoted parts are read whole: commas, parentheses, doubled quotes and keywords inside are text.
        {"insert into \"T,(\" (a, b, c) values ( 'O''Neil, (Co)' ,\"x)\", [y,z] )",
         "'O''Neil, (Co)'|\"x)\"|[y,z]", "'O''Neil, (Co)'|\"x)\"|[y,z]"},
        {"INSERT INTO t (a) SELECT 'VALUES(1)' FROM u", "-", "-"},
        {"INSERT INTO t (a, b) VALUES(COALESCE(1, 2), f(3, (4)))", "COALESCE(1, 2)|f(3, (4))",
         "COALESCE(1, 2)|f(3, (4))"},
        {"INSERT INTO t (a) VALUES()", "", ""},
        // Markers: a lone "?" item only where the driver keeps its value in place.
        {"INSERT INTO t (a, b) VALUES(?, 1)", "-", "?|1"},
        {"INSERT INTO t (a) VALUES(COALESCE(?, 1))", "-", "-"},
        {"INSERT INTO t (a) VALUES(:a)", "-", ":a"},
        {"INSERT INTO t (a) VALUES($1)", "-", "$1"},
        {"INSERT INTO t (a) SELECT ? FROM u WHERE 1 IN (VALUES(1))", "-", "-"},
        {"INSERT INTO rdb$t (a) VALUES(1)", "-", "1"},
        // What cannot be read safely, or more than the one list.
        {"INSERT INTO t (a) VALUES('offen)", "-", "-"},
        {"INSERT INTO t (a) VALUES(1) -- eins", "-", "-"},
        {"INSERT INTO t (a) VALUES(1 /* eins */)", "-", "-"},
        {"INSERT INTO t (a) VALUES(1) RETURNING a", "-", "-"},
        {"INSERT INTO t (a) VALUES(1), (2)", "-", "-"},
        {"INSERT INTO t (a)) VALUES(1)", "-", "-"},
        {"INSERT INTO t DEFAULT VALUES", "-", "-"},
        {"UPDATE t SET a = 'VALUES(1)'", "-", "-"},
        {"INSERTED INTO t VALUES(1)", "-", "-"},
        {"  INSERT INTO t (a) VALUES (1)  \n", "1", "1"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(itemsOf(c.sql, sqlite), QString::fromUtf8(c.sqliteItems)) << c.sql;
        EXPECT_EQ(itemsOf(c.sql, firebird), QString::fromUtf8(c.firebirdItems)) << c.sql;
    }
}

TEST(LiteralParameters, MarkersReplaceTheTakenItemsOnly)
{
    const QString sql = QStringLiteral("INSERT INTO t (a, b, c) VALUES ( 1 , 'x,y', NULL ) ");
    const std::optional<ValueList> list = insertValueList(sql, {});
    // Must be fatal, since the list is dereferenced right below.
    ASSERT_TRUE(list);
    std::vector<size_t> asked;
    // The callback is asked once per item, in order, and its answer decides: true puts a "?" in
    // the item's place, false keeps the item's text.
    const QString shape = withValueMarkers(sql, *list, [&](size_t index, ValueItem item) {
        asked.push_back(index);
        return sql.mid(item.from, item.to - item.from) != QLatin1String("NULL");
    });
    // The list is rebuilt without the blanks around its items, so "( 1 , 'x,y', NULL )" becomes
    // "(?,?,NULL)". Text outside the parentheses stays as it was, including the blank at the end.
    EXPECT_EQ(shape, QStringLiteral("INSERT INTO t (a, b, c) VALUES (?,?,NULL) "));
    EXPECT_EQ(asked, (std::vector<size_t>{0, 1, 2}));
}

TEST(LiteralParameters, LiteralsAreKnownByTheirWholeText)
{
    // Spans the whole text, so whatever is left over after a literal has to make the check fail.
    const auto item = [](const QString &text) { return ValueItem{0, text.size()}; };
    const struct {
        QString text;
        bool textLiteral;
        std::optional<int64_t> number;   // without a digit limit
        std::optional<int64_t> eighteen; // with at most 18 digits
    } cases[] = {
        {QStringLiteral("'a''b'"), true, std::nullopt, std::nullopt},
        {QStringLiteral("''"), true, std::nullopt, std::nullopt},
        {QStringLiteral("'a' || 'b'"), false, std::nullopt, std::nullopt},
        {QStringLiteral("'a''"), false, std::nullopt, std::nullopt},
        {QStringLiteral("-42"), false, -42, -42},
        {QStringLiteral("-"), false, std::nullopt, std::nullopt},
        {QStringLiteral("1.5"), false, std::nullopt, std::nullopt},
        {QStringLiteral("9223372036854775807"), false, INT64_MAX, std::nullopt},
        {QStringLiteral("-9223372036854775807"), false, -INT64_MAX, std::nullopt},
        {QStringLiteral("9223372036854775808"), false, std::nullopt, std::nullopt},
        {QStringLiteral("000000000000000000001"), false, 1, std::nullopt},
        {QStringLiteral("999999999999999999"), false, 999999999999999999, 999999999999999999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Quotes at both ends are not enough: 'a' || 'b' is an expression, and in 'a'' the doubled
        // quote is an escaped one, which leaves the literal unclosed.
        EXPECT_EQ(isTextLiteral(c.text, item(c.text)), c.textLiteral);
        // INT64_MAX is still accepted and one more gives nullopt, so an overflowing number is
        // refused and not wrapped.
        EXPECT_EQ(wholeNumber(c.text, item(c.text)), c.number);
        // The limit counts digits, not size: INT64_MAX has 19 and is refused, and so is the value
        // 1 behind a long run of zeros. Eighteen nines pass.
        EXPECT_EQ(wholeNumber(c.text, item(c.text), 18), c.eighteen);
    }
}

} // namespace
