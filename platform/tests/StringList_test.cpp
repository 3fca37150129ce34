/*
 * Checks mv::StringList through its public interface: splitting and joining text, name and value
 * lines, sorting and lookup, shared objects, change notification, and files. Tests fill a list,
 * often with listOf, change its settings and compare lines or produced text with literal
 * expectations. The order of calls matters, because some settings act at once on the lines already
 * held. File tests use a temporary folder and compare raw bytes where saving is concerned.
 */
#include "platform/rtl/StringList.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

using mv::StringList;
using mv::TDuplicates;
using mv::testing::raisedMessage;
using mv::testing::readFileBytes;
using mv::testing::writeFileBytes;

StringList listOf(const QStringList &lines)
{
    return StringList::fromQStringList(lines);
}

// --- Text ---------------------------------------------------------------------------------------

struct TextCase {
    const char *name;
    QString text;
    QStringList lines;
};

// CR directly followed by LF is one break, but LF followed by CR is two: "a\n\rb" ends "a" at the
// LF, ends an empty line at the CR and leaves "b". A break at the very end closes the last line
// without opening another, so "a\r\nb\r\n" and "a\r\nb" both give two lines.
TEST(StringListText, SplitsAtEveryLineBreakKind)
{
    const TextCase cases[] = {
        {"empty", "", {}},
        {"crlf", "a\r\nb\r\n", {"a", "b"}},
        {"no final break", "a\r\nb", {"a", "b"}},
        {"lf", "a\nb\n", {"a", "b"}},
        {"cr", "a\rb\r", {"a", "b"}},
        {"mixed", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"empty lines kept", "a\r\n\r\nb", {"a", "", "b"}},
        {"lf cr is two breaks", "a\n\rb", {"a", "", "b"}},
        {"only a break", "\r\n", {""}},
        {"two breaks", "\n\n", {"", ""}},
        {"blanks kept", "  x  \r\n\t", {"  x  ", "\t"}},
    };
    for (const TextCase &c : cases) {
        StringList list;
        list.setText(c.text);
        EXPECT_EQ(list.toQStringList(), c.lines) << c.name;
    }
}

TEST(StringListText, JoinsWithLineBreakAfterEveryLine)
{
    StringList list = listOf({"a", "", "b"});
    EXPECT_EQ(list.text(), QStringLiteral("a\r\n\r\nb\r\n"));
    list.setTrailingLineBreak(false);
    EXPECT_EQ(list.text(), QStringLiteral("a\r\n\r\nb"));
    list.setLineBreak(QStringLiteral("\n"));
    EXPECT_EQ(list.text(), QStringLiteral("a\n\nb"));
    // An empty list gives an empty text and one empty line gives a bare CRLF, so splitting the
    // text again can tell them apart.
    EXPECT_EQ(StringList().text(), QString());
    EXPECT_EQ(listOf({""}).text(), QStringLiteral("\r\n"));
}

// With "||" set, CRLF is ordinary content of a line. The four bars after c are two breaks around
// an empty line, and the final pair closes "d" without adding a line, so joining returns the same
// text.
TEST(StringListText, CustomLineBreakSplitsAndJoins)
{
    StringList list;
    list.setLineBreak(QStringLiteral("||"));
    list.setText(QStringLiteral("a||b\r\nc||||d||"));
    EXPECT_EQ(list.toQStringList(), (QStringList{"a", "b\r\nc", "", "d"}));
    EXPECT_EQ(list.text(), QStringLiteral("a||b\r\nc||||d||"));
}

TEST(StringListText, RoundTripsThroughText)
{
    const QStringList lines{"eins", "", "  zwei  ", "drei;\"vier\"", "ä ö ü ß €"};
    StringList list = listOf(lines);
    StringList copy;
    copy.setText(list.text());
    EXPECT_EQ(copy.toQStringList(), lines);
}

// --- CommaText / DelimitedText ------------------------------------------------------------------

struct JoinCase {
    const char *name;
    QStringList lines;
    QString text;
};

// The delimiter, the quote character, a blank or a control character in an item calls for quotes,
// and inner quotes are doubled. Empty items stay bare where delimiters mark them, as in ",x,". A
// single empty item is written as two quotes, because an empty text already stands for the empty
// list.
TEST(StringListCommaText, QuotesItemsWithDelimiterQuoteOrBlanks)
{
    const JoinCase cases[] = {
        {"empty list", {}, ""},
        {"one empty item", {""}, "\"\""},
        {"plain", {"a", "b"}, "a,b"},
        {"blank inside", {"a b", "c"}, "\"a b\",c"},
        {"delimiter inside", {"a,b"}, "\"a,b\""},
        {"quote doubled", {"say \"hi\""}, "\"say \"\"hi\"\"\""},
        {"tab", {"x\ty"}, "\"x\ty\""},
        {"control character", {QString("x") + QChar(1)}, QString("\"x") + QChar(1) + "\""},
        {"empty items unquoted", {"", "x", ""}, ",x,"},
        {"umlauts not quoted", {"Größe", "€"}, "Größe,€"},
        {"semicolon not quoted", {"a;b"}, "a;b"},
        {"leading blank", {" a"}, "\" a\""},
    };
    for (const JoinCase &c : cases)
        EXPECT_EQ(listOf(c.lines).commaText(), c.text) << c.name;
}

// In strict mode blanks and tabs are ordinary content. Quotes remain for the delimiter, the quote
// character and the lone empty item, so "a,b" stays bare while the delimiter is a semicolon.
TEST(StringListDelimitedText, StrictDelimiterQuotesOnlyDelimiterAndQuote)
{
    const JoinCase cases[] = {
        {"blank not quoted", {"a b", "c"}, "a b;c"}, {"delimiter quoted", {"c;d"}, "'c;d'"},
        {"quote doubled", {"it's"}, "'it''s'"},      {"tab not quoted", {"x\ty"}, "x\ty"},
        {"comma not quoted", {"a,b"}, "a,b"},        {"one empty item", {""}, "''"},
    };
    for (const JoinCase &c : cases) {
        StringList list = listOf(c.lines);
        list.setDelimiter(QLatin1Char(';'));
        list.setQuoteChar(QLatin1Char('\''));
        list.setStrictDelimiter(true);
        EXPECT_EQ(list.delimitedText(), c.text) << c.name;
    }
}

struct SplitCase {
    const char *name;
    QString text;
    QStringList lines;
};

// Blanks and control characters around items are skipped, and within unquoted text they end the
// item. A quote has meaning only at the start of an item, so a"b stays whole, and an unterminated
// quote takes the rest, commas included. The end is delicate: "a," adds an empty item, but "a, "
// does not.
TEST(StringListDelimitedText, NonStrictSkipsBlanksAndSplitsAtThem)
{
    const SplitCase cases[] = {
        {"empty", "", {}},
        {"plain", "a,b,c", {"a", "b", "c"}},
        {"blanks around items", "  a ,  b  ", {"a", "b"}},
        {"blank splits", "a b", {"a", "b"}},
        {"control characters split", QString("a") + QChar(1) + "b\tc", {"a", "b", "c"}},
        {"quoted keeps blanks", "\"a b\", c", {"a b", "c"}},
        {"doubled quote", "\"a\"\"b\"", {"a\"b"}},
        {"trailing delimiter adds empty item", "a,", {"a", ""}},
        {"trailing delimiter then blank adds nothing", "a, ", {"a"}},
        {"leading delimiter", ",a", {"", "a"}},
        {"empty middle", "a,,b", {"a", "", "b"}},
        {"only delimiter", ",", {"", ""}},
        {"two quotes are one empty item", "\"\"", {""}},
        {"unterminated quote takes the rest", "\"ab, c", {"ab, c"}},
        {"text after closing quote is an item", "\"a\"b,c", {"a", "b", "c"}},
        {"quote inside unquoted item", "a\"b,c", {"a\"b", "c"}},
        {"umlauts", "Größe,Maß", {"Größe", "Maß"}},
    };
    for (const SplitCase &c : cases) {
        StringList list;
        list.setDelimitedText(c.text);
        EXPECT_EQ(list.toQStringList(), c.lines) << c.name;
    }
}

// Nothing is skipped after a closing quote either: in "x" ,z the blank before the comma becomes an
// item by itself, which gives three items. Unlike in the other mode, "a, " yields a second item
// holding one blank.
TEST(StringListDelimitedText, StrictKeepsBlanks)
{
    const SplitCase cases[] = {
        {"blanks kept", " a , b ", {" a ", " b "}},
        {"blank does not split", "a b,c", {"a b", "c"}},
        {"trailing delimiter", "a,", {"a", ""}},
        {"trailing delimiter and blank", "a, ", {"a", " "}},
        {"quoted", "\"x,y\",z", {"x,y", "z"}},
        {"blank after quote is its own item", "\"x\" ,z", {"x", " ", "z"}},
    };
    for (const SplitCase &c : cases) {
        StringList list;
        list.setStrictDelimiter(true);
        list.setDelimitedText(c.text);
        EXPECT_EQ(list.toQStringList(), c.lines) << c.name;
    }
}

TEST(StringListDelimitedText, RoundTripsInBothModes)
{
    const QStringList tricky{"plain",      "",     "with blank", " lead", "trail ", "a,b",
                             "\"quoted\"", "x\"y", "tab\there",  "ä€",    ";semi;"};
    for (const bool strict : {false, true}) {
        for (const QChar delimiter : {QChar(u','), QChar(u';'), QChar(u'|')}) {
            StringList list = listOf(tricky);
            list.setStrictDelimiter(strict);
            list.setDelimiter(delimiter);
            StringList back;
            // Reader and writer need the same mode: strict text leaves "with blank" unquoted, and
            // a non-strict reader would split it in two.
            back.setStrictDelimiter(strict);
            back.setDelimiter(delimiter);
            back.setDelimitedText(list.delimitedText());
            EXPECT_EQ(back.toQStringList(), tricky)
                << "strict " << strict << " delimiter " << delimiter.toLatin1();
        }
    }
    StringList single = listOf({""});
    StringList back;
    back.setCommaText(single.commaText());
    EXPECT_EQ(back.toQStringList(), QStringList{""});
}

// Comma text ignores the delimiter and quote character set on the list and leaves both as they
// were. Apostrophes are plain characters here, so the blank in 'c d' splits it.
TEST(StringListCommaText, UsesCommaAndDoubleQuoteForTheCallOnly)
{
    StringList list;
    list.setDelimiter(QLatin1Char(';'));
    list.setQuoteChar(QLatin1Char('\''));
    list.setCommaText(QStringLiteral("\"a;b\",'c d'"));
    EXPECT_EQ(list.toQStringList(), (QStringList{"a;b", "'c", "d'"}));
    EXPECT_EQ(list.commaText(), QStringLiteral("a;b,'c,d'"));
    EXPECT_EQ(list.delimiter(), QLatin1Char(';'));
    EXPECT_EQ(list.quoteChar(), QLatin1Char('\''));
    // The list's own characters apply again: a;b is quoted for its semicolon, and 'c becomes '''c'
    // with its apostrophe doubled.
    EXPECT_EQ(list.delimitedText(), QStringLiteral("'a;b';'''c';'d'''"));
}

// --- Names and values ---------------------------------------------------------------------------

TEST(StringListValues, ReadsNamesAndValues)
{
    StringList list = listOf({"Host=db1", "Port=", "novalue", "=leer", "Pfad=a=b", "host=zweiter"});
    EXPECT_EQ(list.names(0), QStringLiteral("Host"));
    // Names 2 and 3 are both empty, but "novalue" has no separator while "=leer" has one with
    // nothing before it. That is why looking up an empty name finds index 3.
    EXPECT_EQ(list.names(2), QString());
    EXPECT_EQ(list.names(3), QString());
    EXPECT_EQ(list.valueFromIndex(0), QStringLiteral("db1"));
    EXPECT_EQ(list.valueFromIndex(2), QString());
    EXPECT_EQ(list.valueFromIndex(4), QStringLiteral("a=b"));
    // Index -1 gives an empty value instead of raising, so a failed indexOfName can be passed
    // straight in.
    EXPECT_EQ(list.valueFromIndex(-1), QString());
    EXPECT_EQ(list.values(QStringLiteral("HOST")), QStringLiteral("db1")); // the first, ignoring case
    EXPECT_EQ(list.values(QStringLiteral("Pfad")), QStringLiteral("a=b"));
    EXPECT_EQ(list.values(QStringLiteral("fehlt")), QString());
    EXPECT_EQ(list.values(QStringLiteral("novalue")), QString());
    EXPECT_EQ(list.indexOfName(QStringLiteral("port")), 1);
    EXPECT_EQ(list.indexOfName(QStringLiteral("novalue")), -1);
    EXPECT_EQ(list.indexOfName(QString()), 3);
    list.setCaseSensitive(true);
    EXPECT_EQ(list.indexOfName(QStringLiteral("host")), 5);
}

TEST(StringListValues, EmptyValueRemovesLineAndNewNameAppends)
{
    StringList list = listOf({"a=1", "b=2", "c=3"});
    list.setValue(QStringLiteral("B"), QString());
    EXPECT_EQ(list.toQStringList(), (QStringList{"a=1", "c=3"}));
    list.setValue(QStringLiteral("fehlt"), QString());
    EXPECT_EQ(list.count(), 2);
    list.setValue(QStringLiteral("d"), QStringLiteral("4"));
    EXPECT_EQ(list.toQStringList(), (QStringList{"a=1", "c=3", "d=4"}));
    // The whole line is rebuilt from the arguments, so the name takes the caller's spelling: "a=1"
    // becomes "A=neu".
    list.setValue(QStringLiteral("A"), QStringLiteral("neu"));
    EXPECT_EQ(list.toQStringList(), (QStringList{"A=neu", "c=3", "d=4"}));
    list.setValueFromIndex(1, QStringLiteral("x"));
    EXPECT_EQ(list[1], QStringLiteral("c=x"));
    // Index -1 appends a line with an empty name, growing the list from three lines to four.
    list.setValueFromIndex(-1, QStringLiteral("y"));
    EXPECT_EQ(list[3], QStringLiteral("=y"));
    list.setValueFromIndex(0, QString());
    EXPECT_EQ(list.toQStringList(), (QStringList{"c=x", "d=4", "=y"}));
}

// The separator governs both reading and writing: after the switch to a colon, "b=2" no longer has
// a name and cannot be looked up.
TEST(StringListValues, HonoursNameValueSeparator)
{
    StringList list = listOf({"a:1", "b=2"});
    list.setNameValueSeparator(QLatin1Char(':'));
    EXPECT_EQ(list.values(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(list.values(QStringLiteral("b")), QString());
    list.setValue(QStringLiteral("c"), QStringLiteral("3"));
    EXPECT_EQ(list[2], QStringLiteral("c:3"));
}

// A value is refused for a new name and for an existing one. The comparison after the two throws
// makes sure that "a=1" was not altered before the exception.
TEST(StringListValues, SortedListRefusesValueChangesWithoutChangingIt)
{
    StringList list = listOf({"b=2", "a=1"});
    list.setSorted(true);
    EXPECT_THROW(list.setValue(QStringLiteral("c"), QStringLiteral("3")), mv::EStringListError);
    EXPECT_THROW(list.setValue(QStringLiteral("a"), QStringLiteral("9")), mv::EStringListError);
    EXPECT_EQ(list.toQStringList(), (QStringList{"a=1", "b=2"}));
    list.setValue(QStringLiteral("a"), QString()); // removing is fine
    EXPECT_EQ(list.toQStringList(), QStringList{"b=2"});
}

// --- Sorted, duplicates, find -------------------------------------------------------------------

TEST(StringListSorted, SortsIgnoringCaseByDefault)
{
    StringList list = listOf({"banane", "Apfel", "citrus", "apfel2", "Birne"});
    list.setSorted(true);
    EXPECT_EQ(list.toQStringList(), (QStringList{"Apfel", "apfel2", "banane", "Birne", "citrus"}));
    // On a sorted list add() returns the place where the line landed: "Aal" goes to the front, and
    // "zz" follows six lines at 6.
    EXPECT_EQ(list.add(QStringLiteral("Aal")), 0);
    EXPECT_EQ(list.add(QStringLiteral("zz")), 6);
    EXPECT_EQ(list.indexOf(QStringLiteral("BIRNE")), 4);
    EXPECT_EQ(list.indexOf(QStringLiteral("Birnen")), -1);
}

TEST(StringListSorted, CaseSensitiveIsOrdinal)
{
    StringList list = listOf({"b", "B", "a", "A", "_"});
    list.setSorted(true);
    list.setCaseSensitive(true); // switching re-sorts
    EXPECT_EQ(list.toQStringList(), (QStringList{"A", "B", "_", "a", "b"}));
    EXPECT_EQ(list.indexOf(QStringLiteral("b")), 4);
    EXPECT_EQ(list.indexOf(QStringLiteral("B")), 1);
}

// "b" meets an existing "B", equal because case is ignored. dupIgnore keeps the old line and
// returns its index 1; dupAccept inserts the new line before the equal one, which is index 1 as
// well, so the contents have to tell the two apart.
TEST(StringListSorted, DuplicatesFollowTheSetting)
{
    struct Case {
        TDuplicates duplicates;
        QStringList expected;
    };
    const Case cases[] = {
        {TDuplicates::dupIgnore, {"a", "B", "c"}},
        {TDuplicates::dupAccept, {"a", "b", "B", "c"}},
    };
    for (const Case &c : cases) {
        StringList list;
        list.setDuplicates(c.duplicates);
        list.setSorted(true);
        list.add(QStringLiteral("c"));
        list.add(QStringLiteral("B"));
        list.add(QStringLiteral("a"));
        const int index = list.add(QStringLiteral("b"));
        EXPECT_EQ(index, 1);
        EXPECT_EQ(list.toQStringList(), c.expected) << int(c.duplicates);
    }

    StringList strict;
    strict.setSorted(true);
    strict.setDuplicates(TDuplicates::dupError);
    strict.add(QStringLiteral("x"));
    EXPECT_EQ(raisedMessage<mv::EStringListError>([&] { strict.add(QStringLiteral("X")); }),
              QStringLiteral("Stringliste erlaubt keine Duplikate"));
    EXPECT_EQ(strict.count(), 1);
}

TEST(StringListSorted, DupIgnoreDropsDuplicatesFromTextAndKeepsFirstObject)
{
    // With no duplicates setting made, this pins the default: repeats are dropped, and the
    // spelling that came first, "b", wins over "B".
    StringList list;
    list.setSorted(true);
    list.setText(QStringLiteral("b\r\na\r\nB\r\na\r\n"));
    EXPECT_EQ(list.toQStringList(), (QStringList{"a", "b"}));
    auto first = std::make_shared<int>(1);
    list.addObject(QStringLiteral("c"), first);
    EXPECT_EQ(list.addObject(QStringLiteral("C"), std::make_shared<int>(2)), 2);
    EXPECT_EQ(list.object(2), first);
}

TEST(StringListSorted, RefusesPositionalChanges)
{
    StringList list = listOf({"b", "a"});
    list.setSorted(true);
    EXPECT_THROW(list.insert(0, QStringLiteral("z")), mv::EStringListError);
    EXPECT_THROW(list.setString(0, QStringLiteral("z")), mv::EStringListError);
    EXPECT_THROW(list.move(0, 1), mv::EStringListError);
    EXPECT_EQ(list.toQStringList(), (QStringList{"a", "b"}));
    // Turning sorting off keeps the current order; the order from before sorting does not come
    // back.
    list.setSorted(false);
    list.insert(0, QStringLiteral("z"));
    EXPECT_EQ(list.toQStringList(), (QStringList{"z", "a", "b"}));
}

TEST(StringListSorted, SortOnlySortsUnsortedLists)
{
    StringList list = listOf({"b", "c", "a"});
    // The callback gets the list and two indexes, not two strings; negating the comparison sorts
    // downwards.
    list.customSort([](const StringList &l, int a, int b) { return -l.compareStrings(l[a], l[b]); });
    EXPECT_EQ(list.toQStringList(), (QStringList{"c", "b", "a"}));
    list.sort();
    EXPECT_EQ(list.toQStringList(), (QStringList{"a", "b", "c"}));

    // Many equal and unequal items: every item kept, in order.
    StringList many;
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        // 37 and 50 share no factor, so the values run through 0 to 49 in scattered order (0, 37,
        // 24, 11) and 200 rounds give each one four times. Padding 7 to "07" makes text order
        // match number order.
        const QString s = QString::number((i * 37) % 50).rightJustified(2, u'0');
        many.add(s);
        expected.append(s);
    }
    expected.sort();
    many.sort();
    EXPECT_EQ(many.toQStringList(), expected);
}

// For equal lines the index is that of the first, so "d" gives 1. A missing key gives the place
// where it would go: "e" gives 3, and "g" gives 4, one past the last line.
TEST(StringListFind, ReportsWhereItIsOrWouldBe)
{
    struct Case {
        const char *key;
        bool found;
        int index;
    };
    StringList list = listOf({"b", "d", "d", "f"});
    list.setSorted(true);
    // Sorting has kept both "d" lines even though duplicates are accepted only from here on. Had
    // one been lost, "e" would report 2.
    list.setDuplicates(TDuplicates::dupAccept);
    const Case cases[] = {
        {"a", false, 0}, {"b", true, 0},  {"B", true, 0}, {"c", false, 1},
        {"d", true, 1},  {"e", false, 3}, {"f", true, 3}, {"g", false, 4},
    };
    for (const Case &c : cases) {
        // No row expects -1, so find() must write the index even when it finds nothing.
        int index = -1;
        EXPECT_EQ(list.find(QString::fromLatin1(c.key), index), c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
    int index = -1;
    EXPECT_FALSE(StringList().find(QStringLiteral("x"), index));
    EXPECT_EQ(index, 0);
}

// --- Indexes, objects, notifications ------------------------------------------------------------

TEST(StringListIndex, OutOfRangeRaisesWithTheIndex)
{
    StringList list = listOf({"a", "b"});
    EXPECT_EQ(raisedMessage<mv::EStringListError>([&] { (void)list[2]; }),
              QStringLiteral("Listenindex überschreitet das Maximum (2)"));
    EXPECT_THROW((void)list.strings(-1), mv::EStringListError);
    EXPECT_THROW(list.remove(2), mv::EStringListError);
    EXPECT_THROW(list.insert(3, QStringLiteral("x")), mv::EStringListError);
    EXPECT_THROW(list.insert(-1, QStringLiteral("x")), mv::EStringListError);
    EXPECT_THROW(list.object(5), mv::EStringListError);
    EXPECT_THROW(list.exchange(0, 2), mv::EStringListError);
    EXPECT_THROW(list.move(0, 2), mv::EStringListError);
    EXPECT_THROW(list.move(2, 0), mv::EStringListError);
    EXPECT_EQ(list.toQStringList(), (QStringList{"a", "b"}));
    list.insert(2, QStringLiteral("c")); // at the end is fine
    // The move turns a, b, c into c, a, b, and the exchange then gives c, b, a.
    list.move(2, 0);
    list.exchange(1, 2);
    EXPECT_EQ(list.toQStringList(), (QStringList{"c", "b", "a"}));
}

TEST(StringListObjects, TravelWithTheirLinesAndAreShared)
{
    auto one = std::make_shared<QString>(QStringLiteral("eins"));
    auto two = std::make_shared<QString>(QStringLiteral("zwei"));
    StringList list;
    list.addObject(QStringLiteral("b"), two);
    list.addObject(QStringLiteral("a"), one);
    list.add(QStringLiteral("c"));
    list.setSorted(true);
    EXPECT_EQ(*list.objectAs<QString>(0), QStringLiteral("eins"));
    EXPECT_EQ(list.indexOfObject(two.get()), 1);
    EXPECT_EQ(list.object(2), nullptr);
    EXPECT_EQ(list.indexOfObject(nullptr), 2);

    StringList copy(list);
    EXPECT_EQ(copy.object(0), one);
    EXPECT_TRUE(copy.sorted());
    // Three owners: the local variable, list and copy. Copying a list shares its objects.
    EXPECT_EQ(one.use_count(), 3);

    StringList assigned;
    assigned.assign(list);
    // Assigning a list to itself must not clear the lines before they are read.
    assigned.assign(assigned);
    EXPECT_EQ(assigned.toQStringList(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(assigned.object(1), two);
}

TEST(StringListChange, NotifiesOutsideUpdatesAndOnceAtTheEnd)
{
    StringList list;
    int calls = 0;
    list.onChange = [&] { ++calls; };
    list.add(QStringLiteral("a"));
    EXPECT_EQ(calls, 1);
    list.setText(QStringLiteral("x\ny\nz"));
    EXPECT_EQ(calls, 2);
    // Changes stay silent until endUpdate, which then notifies once for both.
    list.beginUpdate();
    list.add(QStringLiteral("b"));
    list.remove(0);
    list.endUpdate();
    EXPECT_EQ(calls, 3);
    list.clear();
    EXPECT_EQ(calls, 4);
    list.clear(); // nothing to clear
    EXPECT_EQ(calls, 4);

    // A copy takes the lines but not the handler, so changing it does not notify the original's
    // listener.
    StringList copy(list);
    copy.add(QStringLiteral("nicht gemeldet"));
    EXPECT_EQ(calls, 4);
}

// --- Files --------------------------------------------------------------------------------------

TEST(StringListFile, ReadsEveryEncoding)
{
    // The same two lines must come out of five encodings. A byte order mark decides where there is
    // one; without it, bytes that are not valid UTF-8, like F6 DF here, are read as Windows-1252,
    // where 80 is the euro sign.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList expected{"Größe", "€ 5"};
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // The UTF-16 rows pass their length, two bytes of mark plus nine characters of two bytes,
    // because a plain literal would end at its first zero byte. Some literals are split because an
    // escape would swallow the next character: \x9F followed by e reads as one longer hex number.
    const Case cases[] = {
        {"utf-8", QByteArray("Gr\xC3\xB6\xC3\x9F"
                             "e\r\n\xE2\x82\xAC 5\r\n")},
        {"utf-8 bom", QByteArray("\xEF\xBB\xBFGr\xC3\xB6\xC3\x9F"
                                 "e\n\xE2\x82\xAC 5")},
        {"utf-16 le bom", QByteArray("\xFF\xFEG\0r\0\xF6\0\xDF\0e\0\n\0\xAC\x20 \0"
                                     "5\0",
                                     20)},
        {"utf-16 be bom", QByteArray("\xFE\xFF\0G\0r\0\xF6\0\xDF\0e\0\n\x20\xAC\0 \0"
                                     "5",
                                     20)},
        {"windows-1252", QByteArray("Gr\xF6\xDF"
                                    "e\r\n\x80 5")},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QStringLiteral("in.txt"));
        writeFileBytes(path, c.bytes);
        StringList list;
        list.loadFromFile(path);
        EXPECT_EQ(list.toQStringList(), expected) << c.name;
    }
}

TEST(StringListFile, SavesUtf8WithOptionalBom)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    StringList list = listOf({"Maß", "x"});
    list.saveToFile(path);
    EXPECT_EQ(readFileBytes(path), QByteArray("Ma\xC3\x9F\r\nx\r\n"));
    list.saveToFile(path, true);
    EXPECT_EQ(readFileBytes(path), QByteArray("\xEF\xBB\xBFMa\xC3\x9F\r\nx\r\n"));
    // Loading strips the mark again; otherwise it would end up in the first line and the
    // comparison would fail.
    StringList back;
    back.loadFromFile(path);
    EXPECT_EQ(back.toQStringList(), list.toQStringList());
}

// A loaded list is saved in the encoding its file was read in, so that the lines nobody changed keep
// their bytes; a list that was never loaded is UTF-8.
TEST(StringListFile, SavesInTheEncodingItWasLoadedIn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("liste.txt"));
    // In the first row one invalid sequence makes the whole file count as Windows-1252: the two
    // bytes of ü return unchanged, and the new line gets D6 for Ö and 80 for €. In the last row
    // the odd byte 7F, half a UTF-16 unit, is held back and written after the new line, so 11
    // bytes become 23.
    const struct {
        const char *name;
        QByteArray before;
        QByteArray after; // with the line "Öl €" added
    } cases[] = {
        {"utf-8 with a stray byte", QByteArray("M\xC3\xBCller\r\n\xFC\x81\r\n"),
         QByteArray("M\xC3\xBCller\r\n\xFC\x81\r\n\xD6l \x80\r\n")},
        {"windows-1252",
         QByteArray("Gr\xF6\xDF"
                    "e\r\n"),
         QByteArray("Gr\xF6\xDF"
                    "e\r\n\xD6l \x80\r\n")},
        {"utf-8", QByteArray("M\xC3\xBCller\r\n"), QByteArray("M\xC3\xBCller\r\n\xC3\x96l \xE2\x82\xAC\r\n")},
        {"utf-8 bom", QByteArray("\xEF\xBB\xBFM\xC3\xBCller\r\n"),
         QByteArray("\xEF\xBB\xBFM\xC3\xBCller\r\n\xC3\x96l \xE2\x82\xAC\r\n")},
        {"utf-16 le", QByteArray("\xFF\xFEM\0\xFC\0\r\0\n\0", 10),
         QByteArray("\xFF\xFEM\0\xFC\0\r\0\n\0\xD6\0l\0 \0\xAC\x20\r\0\n\0", 22)},
        {"utf-16 be with a stray last byte", QByteArray("\xFE\xFF\0M\0\xFC\0\r\0\n\x7F", 11),
         QByteArray("\xFE\xFF\0M\0\xFC\0\r\0\n\0\xD6\0l\0 \x20\xAC\0\r\0\n\x7F", 23)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(path, c.before);
        StringList list;
        list.loadFromFile(path);
        list.add(QStringLiteral("Öl €"));
        // No mark is asked for here, yet the UTF-8 row that had one keeps it, because it is
        // remembered from loading.
        list.saveToFile(path);
        EXPECT_EQ(readFileBytes(path), c.after);
        // A copy saves the same way.
        StringList copy(list);
        copy.saveToFile(path);
        EXPECT_EQ(readFileBytes(path), c.after);
    }
}

// A write that breaks off (here: the process's file size limit) leaves the old file whole, and no
// temporary file behind.
TEST(StringListFile, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("teilnehmer.json"));
    const QByteArray old("[{\"ln\":\"Alt\"}]\r\n");
    writeFileBytes(path, old);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    StringList list;
    // 4096 characters exceed the 1024 bytes allowed below, so this write cannot finish.
    list.add(QString(4096, QLatin1Char('x')));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit sends SIGXFSZ, which ends the process by default. When it is ignored,
    // the write fails with an error that saveToFile can turn into an exception.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; with the hard limit untouched, the process may raise it
    // again afterwards.
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only noted here and checked after the limit and the signal handling are
    // restored, since both apply to the whole process.
    bool raised = false;
    try {
        list.saveToFile(path);
    } catch (const mv::Exception &) {
        raised = true;
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    EXPECT_TRUE(raised);
    EXPECT_EQ(readFileBytes(path), old);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"teilnehmer.json"});

    // A whole write replaces it and keeps its permissions.
    StringList fresh = listOf({"neu"});
    fresh.saveToFile(path);
    EXPECT_EQ(readFileBytes(path), QByteArray("neu\r\n"));
    // The mask leaves out Qt's User bits, which describe the current user, and compares the rights
    // of owner, group and others.
    EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
}

// A failed load must not clear the list first. Saving does not create the missing folder but
// raises, with a different type than loading.
TEST(StringListFile, MissingFileOrFolderRaisesAndKeepsTheList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    StringList list = listOf({"bleibt"});
    EXPECT_THROW(list.loadFromFile(dir.filePath(QStringLiteral("fehlt.txt"))), mv::EFOpenError);
    EXPECT_EQ(list.toQStringList(), QStringList{"bleibt"});
    EXPECT_THROW(list.saveToFile(dir.filePath(QStringLiteral("kein/ordner.txt"))), mv::EFCreateError);
}

} // namespace
