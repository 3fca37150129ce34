/*
 * Runs the text, path and temp-item helpers of mvuStrUtils through GoogleTest, mostly as tables of
 * cases that a loop feeds to one function. Rows are compared with EXPECT, so a failing row does
 * not hide the ones after it, and many expectations stream the input text to tell which row
 * failed. ASSERT stands where the following lines could not run without the condition. Positions
 * in these helpers count from 1, and 0 means not found. The folder tests work in a QTemporaryDir
 * of their own, while the environment variables and the TempItems list are shared by the whole
 * process, so the tests that fill them also clear them.
 */
#include "base/mvuStrUtils.h"
#include "platform/rtl/Ansi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the global
// namespace where QString lives, not in the unnamed one below. The quotes make empty texts and
// trailing blanks visible in failure messages.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace mv;

// Turns the list into a QStringList so that one EXPECT_EQ checks count, order and content
// together.
QStringList itemsOf(const StringList &list)
{
    return list.toQStringList();
}

// ---- Tokens -------------------------------------------------------------------------------------------

TEST(Tokens, ExtractTokenCutsBeforeFirstSeparator)
{
    // `token` is the expected return value, `rest` what must remain in the text that ExtractToken
    // shortens in place.
    struct Case {
        QString text, separator;
        bool ignoreCase;
        QString token, rest;
    };
    // The separator itself belongs to neither part: "oneANDtwoANDthree" is cut after 3 characters
    // and the rest starts behind the 3 of "AND". Without a match, or with an empty separator, the
    // whole text is the token and the rest is empty. "x;" and a plain "x" would therefore leave
    // the same empty rest, and a caller cannot tell them apart by it.
    const Case cases[] = {
        {"a;b;c", ";", false, "a", "b;c"},
        {"abc", ";", false, "abc", ""},
        {"abc", "", false, "abc", ""},
        {";x", ";", false, "", "x"},
        {"x;", ";", false, "x", ""},
        {"oneANDtwoANDthree", "AND", false, "one", "twoANDthree"},
        {"a and b", "AND", false, "a and b", ""},
        {"a and b", "AND", true, "a ", " b"},
        {"", ";", false, "", ""},
    };
    for (const Case &c : cases) {
        // Works on a copy because ExtractToken changes its argument, while the original is still
        // needed for TextBefore and for the message.
        QString text = c.text;
        EXPECT_EQ(ExtractToken(text, c.separator, c.ignoreCase), c.token) << c.text.toStdString();
        EXPECT_EQ(text, c.rest) << c.text.toStdString();
        // TextBefore must cut at the same place as ExtractToken but leaves its argument alone.
        EXPECT_EQ(TextBefore(c.text, c.separator, c.ignoreCase), c.token) << c.text.toStdString();
    }
}

TEST(Tokens, IgnoreCaseFoldsOnlyAsciiInUnicodeTexts)
{
    // The Unicode form folds ASCII only; the ANSI form folds every letter.
    QString text = QStringLiteral("größe\u00C4x");
    // The text holds a capital "Ä" and the separator a small one, so nothing matches and the call
    // consumes the whole text.
    EXPECT_EQ(ExtractToken(text, QStringLiteral("ä"), true), QStringLiteral("größe\u00C4x"));
    EXPECT_TRUE(text.isEmpty());

    // In the ANSI form "äX" matches "Äx" by folding both letters, so the cut lies before "Äx" and
    // ";y" remains.
    QByteArray ansi = toAnsi(QStringLiteral("größeÄx;y"));
    EXPECT_EQ(fromAnsi(ExtractTokenAnsi(ansi, toAnsi(QStringLiteral("äX")), true)), QStringLiteral("größe"));
    EXPECT_EQ(ansi, QByteArray(";y"));
    ansi = QByteArray("a;b");
    EXPECT_EQ(ExtractTokenAnsi(ansi, QByteArray(";")), QByteArray("a"));
    EXPECT_EQ(ansi, QByteArray("b"));
    // Without the third argument the ANSI form respects case: "B" is not found in "ab", which
    // comes back whole.
    ansi = QByteArray("ab");
    EXPECT_EQ(ExtractTokenAnsi(ansi, QByteArray("B")), QByteArray("ab"));
    EXPECT_TRUE(ansi.isEmpty());
}

TEST(Tokens, PartsOfAText)
{
    // The name ends at the first "=", so later ones belong to the value. A text without "=" has no
    // name and gives an empty string, unlike ExtractToken, which would return the whole text.
    EXPECT_EQ(ExtractNamePart(QStringLiteral("Name=Wert=x")), QStringLiteral("Name"));
    EXPECT_EQ(ExtractNamePart(QStringLiteral("NurWert")), QString());
    EXPECT_EQ(ExtractNamePart(QStringLiteral("=x")), QString());

    // Positions 1 to 3 are valid for "abc"; 0 and 4 lie just outside and must give a null
    // character instead of reading beyond the text.
    EXPECT_EQ(CharAt(QStringLiteral("abc"), 1), QLatin1Char('a'));
    EXPECT_EQ(CharAt(QStringLiteral("abc"), 3), QLatin1Char('c'));
    EXPECT_TRUE(CharAt(QStringLiteral("abc"), 0).isNull());
    EXPECT_TRUE(CharAt(QStringLiteral("abc"), 4).isNull());

    // The euro sign becomes the single byte 80, as in Windows-1252, and a character without a
    // place in the code page becomes "?".
    EXPECT_EQ(ToAnsiString(QStringLiteral("Ä€\u4E2D")), QByteArray("\xC4\x80?"));
}

TEST(Tokens, NewGUIDStringIsUpperCaseInBraces)
{
    // The anchors and the A-F range make the pattern reject lower-case digits, missing braces and
    // any text around the GUID.
    const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    // Two values are drawn so that a function returning a well-formed constant would fail the last
    // check.
    const QString a = NewGUIDString();
    const QString b = NewGUIDString();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(form.match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(a, b);
}

// ---- Replacing ----------------------------------------------------------------------------------------

TEST(Replace, ReplaceAllFromKeepsThePartBeforeStart)
{
    // `start` counts from 1; the characters before it are copied to the result without being
    // searched.
    struct Case {
        bool caseSensitive;
        QString text, oldText, newText;
        int start;
        QString expected;
    };
    // With "aXbxc" and start 3, "aX" is copied as it is and the search sees "bxc", giving "aXb-c".
    // Matches do not overlap: "aaaa" holds "aa" at 1 and 3, so it shrinks to "aa". In the row with
    // "sse" the "ße" of "Straße" is no match, because "ß" is not folded to "ss"; the "SSE" at the
    // end is.
    const Case cases[] = {
        {false, "aXbxc", "x", "-", 1, "a-b-c"},
        {false, "aXbxc", "x", "-", 3, "aXb-c"},
        {true, "aXbxc", "x", "-", 1, "aXb-c"},
        {true, "aaa", "a", "aa", 1, "aaaaaa"}, // replaced text is not searched again
        {true, "aaaa", "aa", "a", 1, "aa"},
        {true, "abc", "", "x", 1, "abc"}, // empty Old replaces nothing
        {true, "abab", "ab", "", 2, "ab"},
        {true, "abab", "ab", "x", 0, "xx"},   // StartPos <= 1: from the start
        {true, "abab", "ab", "x", 5, "abab"}, // start behind the text
        {true, "abab", "ab", "x", 99, "abab"},
        // Folding keeps lengths: "ß" stays one unit, so the output takes the right characters of Text.
        {false, "Straße und STRASSE", "sse", "ße", 1, "Straße und STRAße"},
        {false, "Maße, MASSE", "ße", "ss", 1, "Mass, MASSE"},
        {false, "Äpfel und äpfel", "ÄPFEL", "Birnen", 1, "Birnen und Birnen"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ReplaceAllFrom(c.caseSensitive, c.text, c.oldText, c.newText, c.start), c.expected)
            << c.text.toStdString() << " / " << c.oldText.toStdString() << " from " << c.start;
    }
    // Start 3 protects the "X" at position 2, so this row holds whether or not the call respects
    // case.
    EXPECT_EQ(ReplaceAllText(QStringLiteral("aXbxc"), QStringLiteral("x"), QStringLiteral("-"), 3),
              QStringLiteral("aXb-c"));
    // Here no start is given, yet the "X" stays, which shows that this form respects case.
    EXPECT_EQ(ReplaceAllStr(QStringLiteral("aXbxc"), QStringLiteral("x"), QStringLiteral("-")),
              QStringLiteral("aXb-c"));
}

TEST(Replace, MultiStringReplaceInOnePass)
{
    // `olds` and `news` are paired by index; if their lengths differ, the text comes back
    // unchanged.
    struct Case {
        QString text;
        QStringList olds, news;
        bool caseSensitive;
        QString expected;
    };
    // "abcabc" is scanned once from the left: "ab" becomes "x", "c" is copied, and the "bc" that
    // began inside the consumed "ab" no longer counts, which gives "xcxc". The row that swaps "a"
    // and "b" shows why one pass is needed: two replacements in a row would turn "a-b" into "b-b"
    // and then into "a-a".
    const Case cases[] = {
        {"abcabc", {"ab", "bc"}, {"x", "y"}, true, "xcxc"},
        {"abcabc", {"bc", "ab"}, {"y", "x"}, true, "xcxc"}, // no pattern matches at 'c'
        {"abc", {"abc", "ab"}, {"1", "2"}, true, "1"},      // array order wins at a position
        {"abc", {"ab", "abc"}, {"2", "1"}, true, "2c"},
        {"a-b", {"a", "b"}, {"b", "a"}, true, "b-a"}, // no rescan of replaced text
        {"ABab", {"ab"}, {"x"}, true, "ABx"},
        {"ABab", {"ab"}, {"x"}, false, "xx"},
        {"abc", {"", "b"}, {"x", "y"}, true, "ayc"}, // empty old text ignored
        {"abc", {"b"}, {"b"}, true, "abc"},          // old == new ignored
        {"abc", {"a", "b"}, {"x"}, true, "abc"},     // arrays differ in length
        {"", {"a"}, {"x"}, true, ""},
        {"abc", {"z"}, {"x"}, true, "abc"},
        {"Maße, MASSE", {"SSE"}, {"ße"}, false, "Maße, MAße"},
        // U+0130 has no one-unit lower case and stays: positions remain those of the original text.
        {"\u0130stanbul ist", {"IST"}, {"x"}, false, "\u0130stanbul x"},
        {"xaay", {"aa"}, {"bbbb"}, true, "xbbbby"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MultiStringReplace(c.text, c.olds, c.news, c.caseSensitive), c.expected)
            << c.text.toStdString();
    }
}

TEST(Replace, CollapseDoubleBackslashes)
{
    // Building the runs with repeated() keeps their lengths readable; as escaped literals each
    // backslash would have to be written twice.
    const QString bs = QStringLiteral("\\");
    struct Case {
        QString path, expected;
    };
    // The first two characters are kept as they are, so the leading pair of a server path
    // survives. Behind them a run shrinks but need not end as one backslash: 8 become 1, while 9
    // become 2. Halving pairs three times gives these numbers, 8, 4, 2, 1 and 9, 5, 3, 2, so
    // callers must not count on a result without doubles.
    const Case cases[] = {
        {"C:" + bs.repeated(2) + "b", "C:" + bs + "b"},
        {"C:" + bs.repeated(8) + "b", "C:" + bs + "b"},
        {"C:" + bs.repeated(9) + "b", "C:" + bs.repeated(2) + "b"},
        {"a" + bs.repeated(2) + "b",
         "a" + bs.repeated(2) + "b"}, // the second backslash is one of the first two
        {bs.repeated(2) + "server" + bs.repeated(2) + "share", bs.repeated(2) + "server" + bs + "share"},
        {bs.repeated(4) + "x", bs.repeated(3) + "x"}, // the first two stay, the rest collapses
        {"C:" + bs + "a" + bs + "b", "C:" + bs + "a" + bs + "b"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CollapseDoubleBackslashes(c.path), c.expected) << c.path.toStdString();
}

TEST(Replace, TransliterateToName)
{
    // Umlauts become two letters and "ß" becomes "ss", while blanks and brackets are dropped
    // without a replacement.
    EXPECT_EQ(TransliterateToName(QStringLiteral("Größe (cm)")), QStringLiteral("Groessecm"));
    // A capital umlaut gives two capitals even at the start of a mixed-case word, so "Ärzte"
    // becomes "AErzte" and not "Aerzte".
    EXPECT_EQ(TransliterateToName(QStringLiteral("Ärzte-Übersicht: Öl/Süß")),
              QStringLiteral("AErzteUEbersichtOElSuess"));
    // Each letter is followed by another punctuation mark, so a mark that slips through shows
    // between two known letters. The underscore stays, as it may be part of a name.
    EXPECT_EQ(TransliterateToName(QStringLiteral("a.b:c;d,e\\f!g\"h§i%j&k=l?m{n}o_p")),
              QStringLiteral("abcdefghijklmno_p"));
}

// ---- Splitting ----------------------------------------------------------------------------------------

TEST(Split, SplitToStringsFollowsTheDelimitedTextRules)
{
    // `strict` and `quote` go into the list's own properties, while `delimiter` is passed to the
    // split call.
    struct Case {
        QString text, delimiter;
        bool strict;
        QChar quote;
        QStringList expected;
    };
    const QChar dq = QLatin1Char('"');
    const QChar sq = QLatin1Char('\'');
    // Without the strict setting, blanks separate items too and are skipped around them. That is
    // why "a,b," ends with an empty third item but "a,b, " does not: after the last comma the
    // blank is skipped and no text is left to make an item. In strict mode the same blank is a
    // third item. A doubled quote inside a quoted item stands for one quote. The row with the null
    // character gives its length 5 explicitly, since the text would otherwise already end there
    // when it is built.
    const Case cases[] = {
        {"a,b,", ",", false, dq, {"a", "b", ""}},
        {"a,b,", ",", true, dq, {"a", "b", ""}},
        {"a,b, ", ",", false, dq, {"a", "b"}}, // blanks after the delimiter are skipped first
        {"a,b, ", ",", true, dq, {"a", "b", " "}},
        {",a", ",", false, dq, {"", "a"}},
        {"a,,b", ",", false, dq, {"a", "", "b"}},
        {"  a , b  ", ",", false, dq, {"a", "b"}},
        {"  a , b  ", ",", true, dq, {"  a ", " b  "}},
        {"a b,c", ",", false, dq, {"a", "b", "c"}}, // a blank also ends an item
        {"a b,c", ",", true, dq, {"a b", "c"}},
        {"a\tb", ",", false, dq, {"a", "b"}},
        {"\"x, y\",z", ",", false, dq, {"x, y", "z"}},
        {"\"x, y\",z", ",", true, dq, {"x, y", "z"}},
        {"\"say \"\"hi\"\"\",z", ",", false, dq, {"say \"hi\"", "z"}},
        {"\"\",z", ",", false, dq, {"", "z"}},
        {"\"ab\"cd,e", ",", true, dq, {"ab", "cd", "e"}}, // text after the closing quote is a new item
        {"\"open, end", ",", false, dq, {"open, end"}},   // no closing quote: the rest of the text
        {"'a,b',c", ",", false, sq, {"a,b", "c"}},
        {"'a,b',c", ",", false, dq, {"'a", "b'", "c"}},
        {"a;b;c", ";", true, dq, {"a", "b", "c"}},
        {"a;b c", ";;", true, dq, {"a;b c"}}, // a longer delimiter never matches
        {"a;b c", ";;", false, dq, {"a;b", "c"}},
        {"a;b", "", true, dq, {"a;b"}},
        {"", ",", false, dq, {}},
        {"   ", ",", false, dq, {}},
        {"   ", ",", true, dq, {"   "}},
        {",", ",", true, dq, {"", ""}},
        {"e\u0301,x\u0301", ",", true, dq, {"e\u0301", "x\u0301"}},
        {QString::fromUtf16(u"ab\0cd", 5), ",", true, dq, {"ab"}}, // the text ends at a null character
    };
    for (const Case &c : cases) {
        StringList list;
        // The old item must be gone afterwards, which shows that the split replaces the content
        // instead of adding to it.
        list.add(QStringLiteral("old"));
        list.setStrictDelimiter(c.strict);
        list.setQuoteChar(c.quote);
        SplitToStrings(list, c.text, c.delimiter);
        EXPECT_EQ(itemsOf(list), c.expected) << "[" << c.text.toStdString() << "] at ["
                                             << c.delimiter.toStdString() << "] strict " << c.strict;
    }
}

TEST(Split, SplitToStringsWithLineBreakSetsTheText)
{
    StringList list;
    list.add(QStringLiteral("old"));
    // With a line break as delimiter the text is taken line by line: blanks and commas do not
    // split, and the break at the end adds no empty third item.
    SplitToStrings(list, QStringLiteral("a b\r\nc,d\r\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(itemsOf(list), (QStringList{"a b", "c,d"}));
}

TEST(Split, SplitToStringsHonoursASortedList)
{
    StringList list;
    // The order and the duplicate rule belong to the list and are set before it is filled: the
    // items arrive as c, a, b, a, are put in order, and the second "a" is dropped.
    list.setSorted(true);
    list.setDuplicates(TDuplicates::dupIgnore);
    SplitToStrings(list, QStringLiteral("c,a,b,a"), QStringLiteral(","));
    EXPECT_EQ(itemsOf(list), (QStringList{"a", "b", "c"}));
}

TEST(Split, SplitKeepingQuotesKeepsSingleQuotes)
{
    // No delimiter is passed to this splitter; quote and delimiter are both read from the list.
    struct Case {
        QString text;
        QChar quote, delimiter;
        QStringList expected;
    };
    const QChar dq = QLatin1Char('"');
    const QChar sq = QLatin1Char('\'');
    const QChar comma = QLatin1Char(',');
    // An item in single quotes keeps them when the list's quote is the double one, but blanks and
    // commas inside it still do not split. In "'it''s'" the inner pair shrinks to one quote while
    // the outer two stay. An item that is never closed gets its closing quote added. Once the
    // single quote is the list's own quote character, it is removed as usual.
    const Case cases[] = {
        {"'a b',\"c d\",e", dq, comma, {"'a b'", "c d", "e"}},
        {"'it''s',x", dq, comma, {"'it's'", "x"}},
        {"'a b',c", sq, comma, {"a b", "c"}},
        {"a b;c", dq, QLatin1Char(';'), {"a", "b", "c"}}, // blanks end items: never strict
        {"x,", dq, comma, {"x", ""}},
        {"'open", dq, comma, {"'open'"}},
    };
    for (const Case &c : cases) {
        StringList list;
        list.setStrictDelimiter(true); // ignored by this splitter
        list.setQuoteChar(c.quote);
        list.setDelimiter(c.delimiter);
        SplitKeepingQuotes(list, c.text);
        EXPECT_EQ(itemsOf(list), c.expected) << c.text.toStdString();
    }
}

TEST(Split, NextCharPositionStepsOverWholeCharacters)
{
    // Counted in UTF-16 units from 1: "a" with two marks fills 1 to 3, "b" is 4, the emoji pair 5
    // and 6, the mark outside the BMP 7 and 8, and "c" is 9.
    const QString text =
        QStringLiteral("a\u0301\u0302b\U0001F600\U0001D167c"); // U+1D167 is a non-spacing mark
    EXPECT_EQ(NextCharPosition(text, 1), 4);
    EXPECT_EQ(NextCharPosition(text, 4), 5);
    EXPECT_EQ(NextCharPosition(text, 5), 9); // pair plus a mark outside the BMP
    EXPECT_EQ(NextCharPosition(text, 9), 10);
    // Position 10 already lies behind the 9 units. The result still grows by one, so a loop that
    // steps until it passes the end cannot get stuck.
    EXPECT_EQ(NextCharPosition(text, 10), 11);
}

TEST(Split, NameValueTexts)
{
    const QString settings = QStringLiteral("Host=srv;PORT=5;port=6;Leer=;Name=a=b");
    // Names ignore case and the first match wins, so "port" finds "PORT=5" and not the later
    // "port=6".
    EXPECT_EQ(GetDelimitedValue(settings, QStringLiteral("port"), QStringLiteral(";")), QStringLiteral("5"));
    EXPECT_EQ(GetDelimitedValue(settings, QStringLiteral("Name"), QStringLiteral(";")),
              QStringLiteral("a=b"));
    // An existing name with an empty value and a missing name both give an empty text; the caller
    // cannot tell them apart from the result.
    EXPECT_EQ(GetDelimitedValue(settings, QStringLiteral("Leer"), QStringLiteral(";")), QString());
    EXPECT_EQ(GetDelimitedValue(settings, QStringLiteral("Fehlt"), QStringLiteral(";")), QString());
    EXPECT_EQ(GetDelimitedValue(QStringLiteral("A=1 x, B=2"), QStringLiteral(" b"), QStringLiteral(",")),
              QStringLiteral("2")); // strict: blanks belong to the item

    // NameOfValue searches the other way round, comparing the text behind the first "=" without
    // regard to case. "Vielleicht" has no "=" and so no name to return, and "Ja " fails because
    // blanks are not trimmed.
    const QString choices = QStringLiteral("J=Ja;N=Nein;Vielleicht;X=a=b");
    EXPECT_EQ(NameOfValue(choices, QStringLiteral("nein")), QStringLiteral("N"));
    EXPECT_EQ(NameOfValue(choices, QStringLiteral("VIELLEICHT")), QString());
    EXPECT_EQ(NameOfValue(choices, QStringLiteral("a=b")), QStringLiteral("X"));
    EXPECT_EQ(NameOfValue(choices, QStringLiteral("Ja ")), QString());

    // The two joins treat a line without "=" differently: "b" contributes an empty name but its
    // whole text as the value. Empty parts keep their separator, so the names a, empty, c and
    // empty become "a,,c,".
    const QString lines = QStringLiteral("a=1\r\nb\r\nc=3=4\r\n=5");
    EXPECT_EQ(JoinNames(lines, QStringLiteral(",")), QStringLiteral("a,,c,"));
    EXPECT_EQ(JoinValues(lines, QStringLiteral(", ")), QStringLiteral("1, b, 3=4, 5"));
    EXPECT_EQ(JoinNames(QString(), QStringLiteral(",")), QString());
}

TEST(Split, MapNamesRenamesByTheMap)
{
    // The map assigns new names to old ones and its names ignore case, so "A=alpha" renames "a".
    // An entry with an empty target, like "b=", counts as no entry.
    const QString text = QStringLiteral("a=1\r\nb=2\r\nc\r\nd=x=y");
    const QString map = QStringLiteral("A=alpha\r\nb=\r\nd=delta");
    // With false, lines without a mapping stay, but "c" comes out as "c=". Every line of the
    // result ends with a line break, also the last one, which had none in the input.
    EXPECT_EQ(MapNames(text, map, false), QStringLiteral("alpha=1\r\nb=2\r\nc=\r\ndelta=x=y\r\n"));
    // With true, lines without a usable mapping are dropped: "c" because the map lacks it, "b"
    // because its target is empty.
    EXPECT_EQ(MapNames(text, map, true), QStringLiteral("alpha=1\r\ndelta=x=y\r\n"));
    EXPECT_EQ(MapNames(QString(), map, false), QString());
}

// ---- Joining ------------------------------------------------------------------------------------------

TEST(Join, CombineTerms)
{
    // `spacer` is put on both sides of `op`, and `bracket` wraps each term by itself.
    struct Case {
        QString a, b, op;
        bool bracket;
        QString spacer, expected;
    };
    // A missing term takes the operator with it, but a single term is still bracketed. A blank is
    // a term here: blank, spacer, "AND", spacer and "b" give "  AND b" with two leading blanks.
    const Case cases[] = {
        {"A=1", "B=2", "AND", true, " ", "(A=1) AND (B=2)"},
        {"A=1", "B=2", "AND", false, " ", "A=1 AND B=2"},
        {"A=1", "", "AND", true, " ", "(A=1)"},
        {"", "B=2", "OR", false, " ", "B=2"},
        {"", "", "AND", true, " ", ""},
        {"a", "b", ",", false, "", "a,b"},
        {" ", "b", "AND", false, " ", "  AND b"}, // only empty counts as missing here
    };
    for (const Case &c : cases)
        EXPECT_EQ(CombineTerms(c.a, c.b, c.op, c.bracket, c.spacer), c.expected);
}

TEST(Join, CombineTermArraySkipsBlankTerms)
{
    // The middle term is blank but not empty. The array forms skip it, where CombineTerms would
    // have joined it.
    const QStringList terms{"A=1", "  ", "B=2"};
    EXPECT_EQ(CombineTermArray(terms, QStringLiteral("AND"), true, QStringLiteral(" ")),
              QStringLiteral("(A=1) AND (B=2)"));
    EXPECT_EQ(JoinTerms(terms, QStringLiteral(","), false, QString()), QStringLiteral("A=1,B=2"));
    // If no term is left, the result is empty, without a stray pair of brackets.
    EXPECT_EQ(CombineTermArray({" ", "", "\t"}, QStringLiteral("AND"), true), QString());
    // Trimming decides whether a term counts but does not change it: " x " keeps its blanks inside
    // the brackets.
    EXPECT_EQ(CombineTermArray({" x "}, QStringLiteral("AND"), true), QStringLiteral("( x )"));
    EXPECT_EQ(CombineTermArray({}, QStringLiteral("AND"), true), QString());
}

TEST(Join, ConcatAndLineBreaks)
{
    struct Case {
        QString a, b;
        bool trim;
        QString expected;
    };
    // `trim` also decides what counts as empty. " a " and two blanks give "a" when trimmed;
    // untrimmed, the second text counts and the result is " a ", the comma with its blank, and the
    // two blanks.
    const Case cases[] = {
        {" a ", " b ", true, "a, b"}, {" a ", "  ", true, "a"}, {" a ", "  ", false, " a ,   "},
        {"a", "", false, "a"},        {"", "b", false, "b"},    {"", "", true, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConcatNonEmpty(c.a, c.b, QStringLiteral(", "), c.trim), c.expected);

    // Both line-break helpers return an empty text for blank input, so no empty line arises. They
    // differ in trimming: this one keeps the leading blank, TrimAppendLineBreak removes blanks at
    // both ends.
    EXPECT_EQ(PrependLineBreak(QStringLiteral(" x")), QStringLiteral("\r\n x"));
    EXPECT_EQ(PrependLineBreak(QStringLiteral(" \t")), QString());
    EXPECT_EQ(TrimAppendLineBreak(QStringLiteral(" x ")), QStringLiteral("x\r\n"));
    EXPECT_EQ(TrimAppendLineBreak(QStringLiteral("  ")), QString());
}

// ---- Escapes, hexadecimal, filling --------------------------------------------------------------------

TEST(HexPad, UnescapeText)
{
    struct Case {
        QString text, expected;
    };
    // The text is read from the left, two characters at a time after a backslash. Two backslashes
    // followed by "n" therefore give one backslash and a plain "n", while three followed by "n"
    // give a backslash and a line break. Unknown escapes such as "\d", and a backslash at the very
    // end, stay as they are.
    const Case cases[] = {
        {"a\\nb\\\\c\\d", "a\r\nb\\c\\d"},
        {"\\N", "\r\n"},
        {"x\\", "x\\"},
        {"\\\\n", "\\n"},
        {"\\\\\\n", "\\\r\n"},
        {"\\t", "\\t"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UnescapeText(c.text), c.expected) << c.text.toStdString();
}

TEST(HexPad, HexTexts)
{
    // The length is given because the first byte is 0 and would otherwise end the array at once.
    EXPECT_EQ(AnsiBytesToHex(QByteArray("\x00\x0F\xA0\xFF", 4)), QStringLiteral("000FA0FF"));
    EXPECT_EQ(AnsiBytesToHex(toAnsi(QStringLiteral("Ä€"))), QStringLiteral("C480"));
    EXPECT_EQ(AnsiBytesToHex(QByteArray()), QString());

    struct Case {
        QString text;
        int64_t expected;
    };
    // "1a2B" is 1*4096 + 10*256 + 2*16 + 11 = 6699. Sixteen F set all 64 bits, which reads as -1
    // in a signed number. Seventeen digits need 68 bits, so the leading 1 of "10000000000000001"
    // falls out and 1 remains. "g" is treated like "G", whose code 71 minus 55 gives 16.
    const Case cases[] = {
        {"", 0},
        {"ff", 255},
        {"FF", 255},
        {"1a2B", 0x1A2B},
        {"7FFFFFFFFFFFFFFF", INT64_MAX},
        {"FFFFFFFFFFFFFFFF", -1},
        {"10000000000000001", 1}, // overflow wraps
        {"G", 16},                // not validated: code - 55
        {"g", 16},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexToInt64(c.text), c.expected) << c.text.toStdString();
}

TEST(HexPad, PadLeftAndRight)
{
    // `left` chooses the function, so both share one table and their opposite cuts can be
    // compared.
    struct Case {
        bool left;
        QString text;
        int width;
        QChar fill;
        QString expected;
    };
    const QChar zero = QLatin1Char('0');
    const QChar blank = QLatin1Char(' ');
    // Both functions also shorten: PadLeft keeps the right end, so "12345" at width 4 becomes
    // "2345", and PadRight keeps the left end, "1234". A width of 0 or less gives an empty text.
    const Case cases[] = {
        {true, "12345", 4, zero, "2345"},  {true, "12345", 7, zero, "0012345"},
        {true, "12345", 5, zero, "12345"}, {true, "12345", 0, zero, ""},
        {true, "12345", -3, zero, ""},     {true, "", 3, blank, "   "},
        {false, "12345", 4, zero, "1234"}, {false, "12345", 7, blank, "12345  "},
        {false, "12345", 0, blank, ""},    {false, "ab", -1, blank, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.left ? PadLeft(c.text, c.width, c.fill) : PadRight(c.text, c.width, c.fill), c.expected)
            << c.text.toStdString() << " to " << c.width;
    }
}

// ---- Matching -----------------------------------------------------------------------------------------

TEST(Match, MatchesWildcard)
{
    struct Case {
        QString text, mask;
        bool caseSensitive, expected;
    };
    // For "abcbd" against "a*b?" the first "b" at 2 is a dead end, as "?" would take "c" and leave
    // "bd" over. The star has to take more, until "b" matches at 4 and "?" takes "d". Two stars
    // are not equal to one at the end of the text: after "a" is used up, the rest "**" of the mask
    // fails, while with "ab" the "b" is still there to be taken.
    const Case cases[] = {
        {"Bab", "*b*", true, true},
        {"abc", "a?c", false, true},
        {"abc", "a*d", false, false},
        {"a", "a**", false, false}, // text used up: only "" or "*" may be left
        {"ab", "a**", false, true},
        {"a", "a*", false, true},
        {"", "*", false, true},
        {"", "**", false, false},
        {"", "", false, true},
        {"abc", "", false, false},
        {"", "?", false, false},
        {"abc", "*", true, true},
        {"abc", "ABC", false, true},
        {"abc", "ABC", true, false},
        {"äbc", "Ä*", false, false}, // only ASCII letters ignore case
        {"abcbd", "a*b?", false, true},
        {"abcbd", "*b", false, false},
        {"Datei.txt", "*.TXT", false, true},
        {"Datei.txt.bak", "*.txt", false, false},
        {"ab", "??", false, true},
        {"ab", "???", false, false},
        {"mississippi", "m*iss*ppi", true, true},
        {"mississippi", "m*iss*x*", true, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MatchesWildcard(c.text, c.mask, c.caseSensitive), c.expected)
            << c.text.toStdString() << " ~ " << c.mask.toStdString();
    }
}

TEST(Match, MatchesWildcardWithManyStarsStaysFast)
{
    // Plain backtracking would try every way to spread the stars over the text.
    const QString text(1000, QLatin1Char('a'));
    // The text holds no "b", so the match must fail, and a matcher that tries each split would
    // have to exhaust them first. No time is measured; a slow matcher shows as a test run that
    // does not end.
    EXPECT_FALSE(MatchesWildcard(text, QStringLiteral("*a*a*a*a*a*a*a*a*a*a*b"), true));
    // One "b" at the end makes the same mask match, so the speed may not come from giving up
    // early.
    EXPECT_TRUE(MatchesWildcard(text + QLatin1Char('b'), QStringLiteral("*a*a*a*a*a*a*a*a*a*a*b"), true));
}

TEST(Match, FoldedCharacters)
{
    // Besides the ASCII letters only the three umlauts have a capital here; "ß" and "é" come back
    // unchanged.
    EXPECT_EQ(UpCaseGermanChar(QChar(0x00E4)), QChar(0x00C4));
    EXPECT_EQ(UpCaseGermanChar(QChar(0x00F6)), QChar(0x00D6));
    EXPECT_EQ(UpCaseGermanChar(QChar(0x00FC)), QChar(0x00DC));
    EXPECT_EQ(UpCaseGermanChar(QLatin1Char('q')), QLatin1Char('Q'));
    EXPECT_EQ(UpCaseGermanChar(QChar(0x00DF)), QChar(0x00DF));
    EXPECT_EQ(UpCaseGermanChar(QChar(0x00E9)), QChar(0x00E9));

    // The result is the sign of the comparison. Respecting case, "a" (97) lies behind "A" (65) and
    // gives 1; ignoring it, "A" is compared with "B" and gives -1.
    EXPECT_EQ(CompareCharFolded(QLatin1Char('a'), QLatin1Char('A'), false), 0);
    EXPECT_EQ(CompareCharFolded(QLatin1Char('a'), QLatin1Char('A'), true), 1);
    EXPECT_EQ(CompareCharFolded(QLatin1Char('A'), QLatin1Char('b'), false), -1);
    EXPECT_EQ(CompareCharFolded(QChar(0x00FC), QChar(0x00DC), false), 0);
}

TEST(Match, PosFolded)
{
    struct Case {
        QString sub, text;
        bool caseSensitive;
        int expected;
    };
    // "aab" in "aaab" fails at position 1 on the third character and must be tried again at 2, not
    // behind the characters already compared. An empty search text is not found and gives 0.
    const Case cases[] = {
        {"über", "Das Über", false, 5},
        {"über", "Das Über", true, 0},
        {"ÜBER", "über über", false, 1},
        {"", "abc", false, 0},
        {"a", "", false, 0},
        {"ss", "Straße", false, 0}, // no length-changing folds
        {"É", "é", false, 0},       // only the German umlauts fold
        {"cde", "abcd", false, 0},
        {"ab", "xxab", false, 3},
        {"aab", "aaab", false, 2},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PosFolded(c.sub, c.text, c.caseSensitive), c.expected)
            << c.sub.toStdString() << " in " << c.text.toStdString();
    }
    // The text needs a variable of its own, because the result is a pointer into its buffer and is
    // compared with that buffer's address.
    const QString text = QStringLiteral("xÖl");
    EXPECT_EQ(StrPosFolded(text.constData(), QStringLiteral("öL").constData(), false), text.constData() + 1);
    // The pointer form reports an empty search text with nullptr, as PosFolded does with 0.
    EXPECT_EQ(StrPosFolded(text.constData(), QString().constData(), false), nullptr);
}

// ---- Proper case --------------------------------------------------------------------------------------

TEST(ProperCase, CapitalizeWords)
{
    struct Case {
        QString text, expected;
    };
    // Words such as "von", "der", "jun." and "sen" become small and abbreviations such as "LKH"
    // become capitals, whatever their case in the input. At position 1 the small words get a
    // capital too; in "  von x" the word begins at 3 and stays small. Digits, hyphens and
    // apostrophes end a word, so "a1b" becomes "A1B". For the single character "ǆ" the title-case
    // form "ǅ" is expected, not the full capital.
    const Case cases[] = {
        {"maria VON trapp", "Maria von Trapp"},
        {"von trapp", "Von Trapp"},
        {"lkh graz", "LKH Graz"},
        {"franz meier JUN.", "Franz Meier jun."},
        {"jun. meier", "Jun. Meier"},
        {"hans SEN", "Hans sen"},
        {"VAN DER BERG", "Van der Berg"},
        {"  von x", "  von X"}, // the capital is kept only at position 1
        {"kh st. pölten", "KH St. Pölten"},
        {"bkh, ooe", "BKH, OOE"},
        {"ÄRZTE-ZENTRUM", "Ärzte-Zentrum"},
        {"straße", "Straße"},
        {"o'brien", "O'Brien"},
        {"ÉLISE ÀLVAREZ", "Élise Àlvarez"},
        {"a1b", "A1B"},
        // Letters of every script are word characters and change case.
        {"kovačević françois", "Kovačević François"},
        {"KOVAČEVIĆ FRANÇOIS", "Kovačević François"},
        {"łódź ŻÓŁTY", "Łódź Żółty"},
        {"ДМИТРИЙ иванов", "Дмитрий Иванов"},
        {"ΜΑΡΙΑ von ΠΑΠΑΔΟΠΟΥΛΟΥ", "Μαρια von Παπαδοπουλου"},
        {"ÿvonne", "Ÿvonne"},
        {"STRAẞE", "Straße"},
        // A combining mark stays inside its word; a letter outside the BMP is a letter too.
        {"c\u030Cech MU\u0308LLER", "C\u030Cech Mu\u0308ller"},
        {"\U00010428\U00010429 x", "\U00010400\U00010429 X"},
        {"van ČEŠKA", "Van Češka"},
        {"ǆ", "ǅ"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CapitalizeWords(c.text), c.expected) << c.text.toStdString();
}

TEST(ProperCase, LetterConversions)
{
    // Each conversion maps one character to one character. That is why "ß" has to stay: its usual
    // capital form is two letters.
    EXPECT_EQ(LowerCaseChar(QChar(0x00C0)), QChar(0x00E0));
    EXPECT_EQ(LowerCaseChar(QChar(0x00DC)), QChar(0x00FC));
    EXPECT_EQ(LowerCaseChar(QChar(0x00C7)), QChar(0x00E7));
    EXPECT_EQ(LowerCaseChar(QChar(0x010C)), QChar(0x010D)); // Č
    EXPECT_EQ(LowerCaseChar(QLatin1Char('Q')), QLatin1Char('q'));
    EXPECT_EQ(UpperCaseChar(QChar(0x00FA)), QChar(0x00DA));
    // The capital of "ÿ" lies outside Latin-1, so it cannot be reached by the fixed distance of 32
    // that suits the letters around it.
    EXPECT_EQ(UpperCaseChar(QChar(0x00FF)), QChar(0x0178)); // ÿ
    EXPECT_EQ(UpperCaseChar(QChar(0x00DF)), QChar(0x00DF));
    // Subtracting 32 from the division sign F7 would give D7, the multiplication sign, so it must
    // be kept out of the letter range.
    EXPECT_EQ(UpperCaseChar(QChar(0x00F7)), QChar(0x00F7)); // the division sign stays
    EXPECT_EQ(UpperCaseChar(QLatin1Char('1')), QLatin1Char('1'));
}

// ---- Paths and folders --------------------------------------------------------------------------------

void writeFile(const QString &path)
{
    // ASSERT_TRUE returns from this helper alone; after a failed open the calling test is marked
    // as failed but goes on. The file is closed when `f` is destroyed.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

TEST(Paths, ModulePaths)
{
    // Qt takes these paths from the application object, so a QCoreApplication has to exist while
    // this test runs.
    EXPECT_EQ(ModuleFileName(), QCoreApplication::applicationFilePath());
    EXPECT_TRUE(ModuleFolder().endsWith(QLatin1Char('/')));
    EXPECT_EQ(ModuleFolder(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    // This ties the test to the name of its executable: renaming the build target breaks it. The
    // empty extension and HOME below likewise assume a Unix-like system.
    EXPECT_EQ(ModuleBaseName(), QStringLiteral("base_mvuStrUtils_test"));
    EXPECT_EQ(ModuleExtension(), QString());
    EXPECT_EQ(UserProfileFolder(), qEnvironmentVariable("HOME"));
}

TEST(Paths, IncludeLeadingPathDelimiter)
{
    // The delimiter is added only if the text does not begin with one, so applying the function
    // twice changes nothing more. An empty path becomes the delimiter alone.
    EXPECT_EQ(IncludeLeadingPathDelimiter(QStringLiteral("a/b")), QStringLiteral("/a/b"));
    EXPECT_EQ(IncludeLeadingPathDelimiter(QStringLiteral("/a")), QStringLiteral("/a"));
    EXPECT_EQ(IncludeLeadingPathDelimiter(QString()), QStringLiteral("/"));
}

TEST(Paths, CreateFolderPathLevelByLevel)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();

    // The doubled and the trailing slash make empty levels, which are passed over.
    EXPECT_TRUE(CreateFolderPath(root + QStringLiteral("/a/b//c/")));
    EXPECT_TRUE(QDir(root + QStringLiteral("/a/b/c")).exists());
    EXPECT_TRUE(CreateFolderPath(root + QStringLiteral("/a/b"))); // already there

    // A plain file in place of a folder blocks the path, and the call reports false. An empty path
    // is refused as well.
    writeFile(root + QStringLiteral("/file"));
    EXPECT_FALSE(CreateFolderPath(root + QStringLiteral("/file/sub")));
    EXPECT_FALSE(CreateFolderPath(QString()));
}

TEST(Paths, ExpandEnvironmentText)
{
    // The variables belong to the whole process, hence the long names and the removal at the end.
    // The third one is unset in case the environment already defines it.
    qputenv("MV_STRUTILS_TEST_A", "eins");
    qputenv("MV_STRUTILS_TEST_B", "zwei");
    qunsetenv("MV_STRUTILS_TEST_UNSET");
    struct Case {
        QString text, expected;
    };
    // Percent signs are paired from the left. In the row with two variables side by side, the
    // middle "%%" is the end of one and the start of the next, not an escape for "%". In
    // "a%...%b%c" the last sign finds no partner and is copied. An undefined name between two
    // signs is replaced by nothing.
    const Case cases[] = {
        {"x%MV_STRUTILS_TEST_A%y", "xeinsy"},
        {"%MV_STRUTILS_TEST_A%%MV_STRUTILS_TEST_B%", "einszwei"},
        {"[%MV_STRUTILS_TEST_UNSET%]", "[]"},
        {"100%%", "100%"},
        {"50% off", "50% off"},
        {"a%MV_STRUTILS_TEST_A%b%c", "aeinsb%c"},
        {"no percent", "no percent"},
        {"%", "%"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExpandEnvironmentText(c.text), c.expected) << c.text.toStdString();
    qunsetenv("MV_STRUTILS_TEST_A");
    qunsetenv("MV_STRUTILS_TEST_B");
}

TEST(Paths, DeleteFolderTreeNeverFollowsLinks)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path();
    // `outside` stands next to the tree, within the same temporary folder, and is reached from the
    // tree only through the link.
    const QString outside = root + QStringLiteral("/outside");
    const QString tree = root + QStringLiteral("/tree");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/sub/deeper")));
    writeFile(outside + QStringLiteral("/keep.txt"));
    writeFile(tree + QStringLiteral("/a.txt"));
    // On Unix a name with a leading dot is hidden, and a plain QDir listing leaves it out. If the
    // function overlooked it, the folder would not be empty and could not be removed.
    writeFile(tree + QStringLiteral("/.hidden"));
    writeFile(tree + QStringLiteral("/sub/deeper/b"));
    // A deletion that followed this link would remove keep.txt. This overload throws if the link
    // cannot be made, so the test cannot pass without it.
    std::filesystem::create_directory_symlink(outside.toStdString(),
                                              (tree + QStringLiteral("/link")).toStdString());

    EXPECT_TRUE(DeleteFolderTree(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));

    // A link given as the folder goes itself; what it points to stays.
    const QString link = root + QStringLiteral("/link2");
    std::filesystem::create_directory_symlink(outside.toStdString(), link.toStdString());
    EXPECT_TRUE(DeleteFolderTree(link));
    // Asks for the link itself, because QFileInfo::exists() follows links and would report on the
    // target.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));

    // A file is no folder.
    EXPECT_FALSE(DeleteFolderTree(outside + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));

    // A folder that does not exist counts as deleted, so callers need not check beforehand.
    EXPECT_TRUE(DeleteFolderTree(root + QStringLiteral("/never-there")));
}

TEST(Paths, DeleteTempItemsRemovesFilesAndFolders)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString file = tmp.path() + QStringLiteral("/temp.dat");
    const QString folder = tmp.path() + QStringLiteral("/tempdir");
    writeFile(file);
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    writeFile(folder + QStringLiteral("/inner/x"));

    // An ASSERT, since the next lines use the pointer.
    ASSERT_NE(TempItems(), nullptr);
    // The type tells how an item has to be removed: the folder entry here has content and must go
    // with its whole tree.
    TempItems()->push_back({file, TmvTempType::File});
    TempItems()->push_back({folder, TmvTempType::Folder});
    // An entry whose file is already gone must leave the list like the others.
    TempItems()->push_back({tmp.path() + QStringLiteral("/missing"), TmvTempType::File});
    DeleteTempItems();

    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The emptied list keeps a later DeleteTempItems from trying the same paths again.
    EXPECT_TRUE(TempItems()->empty());
}

} // namespace
