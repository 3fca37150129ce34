/*
 * Exercises a JSON reader and writer whose documents live in variants: parsing, error reports,
 * writing, member access, sharing of nodes, and filling of objects. Most tests parse a text, look
 * at or change the resulting node, and compare the text written from it. A container variant
 * refers to a shared node, so a change made through one variant shows in the others that hold it.
 * Reading answers true only for an object or array at the top; a plain value is stored but answers
 * false, and a separate error record tells this from unreadable text. The QObject classes near the
 * end are declared in this source file, hence its own moc output is included last.
 */
#include "base/mvuVariantJSON.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/StringList.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <cmath>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

// The test library finds this printer by argument-dependent lookup, so it must stand in the global
// namespace beside QString and not in the unnamed one below.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace mv;

// Drops the answer on purpose: callers get whatever was built, and a text that fails to read shows
// up in their later checks.
Variant parse(const QString &text)
{
    Variant v;
    JSONTextToVariant(text, v);
    return v;
}

// The text; the UTF-8 writer must give the same text's bytes.
QString toJSON(const Variant &v)
{
    const QString text = JSONVariantDataOf(v)->ToJSON();
    EXPECT_EQ(JSONVariantDataOf(v)->ToJSONUtf8(), text.toUtf8()) << text.toStdString();
    return text;
}

// What JSONTextToVariant reports for unreadable text, or "" when it reads the text. It must answer false
// and never raise for such text.
QString parseError(const QString &text)
{
    Variant v;
    TJSONParseError error;
    // Starts as true so that the check for false below cannot pass on a value the call never set.
    bool result = true;
    EXPECT_NO_THROW(result = JSONTextToVariant(text, v, error));
    // The error record decides, not the answer, because a plain value such as 42 also answers
    // false without being an error.
    if (!error.failed())
        return QString();
    EXPECT_FALSE(result);
    EXPECT_EQ(error.message(),
              QStringLiteral("Invalid JSON: %1 at offset %2").arg(error.Text).arg(error.Offset));
    return error.message();
}

// ---- Parsing ------------------------------------------------------------------------------------------

TEST(JSONParse, ArrayItemsKeepTheirKindsAndWriteBackWithoutBlanks)
{
    Variant v;
    ASSERT_TRUE(JSONTextToVariant(QStringLiteral("[1, 2.5, \"a\", true, null]"), v));
    ASSERT_EQ(JSONKindOf(v), jvArray);
    ASSERT_EQ(JSONArrayCount(v), 5);
    const struct {
        TVarType type;
        Variant value;
    } expected[] = {
        {varInt64, Variant(1LL)},    {varDouble, Variant(2.5)},  {varUString, Variant(QStringLiteral("a"))},
        {varBoolean, Variant(true)}, {varNull, Variant::null()},
    };
    for (int i = 0; i < 5; ++i) {
        Variant item;
        JSONArrayItem(v, i, item);
        // The type is checked apart from the value: 1 must come back as a 64-bit integer and 2.5
        // as a double.
        EXPECT_EQ(item.varType(), expected[i].type) << i;
        EXPECT_TRUE(item == expected[i].value) << i;
    }
    EXPECT_EQ(toJSON(v), QStringLiteral("[1,2.5,\"a\",true,null]"));
}

TEST(JSONParse, TopValuesThatAreNoContainerAnswerFalse)
{
    // False here means "no container at the top", not failure; the value is still stored with its
    // type. Integers that do not fit 64 bits, or are written with an exponent, become doubles.
    const struct {
        const char *text;
        TVarType type;
        Variant value;
    } cases[] = {
        {"12abc", varInt64, Variant(12LL)},    // text after the value is ignored
        {"1e5", varDouble, Variant(100000.0)}, // no integer, so a float
        {"  -7 ", varInt64, Variant(-7LL)},
        {"99999999999999999999", varDouble, Variant(1e20)}, // beyond 64 bits: a float
        {"1e-400", varDouble, Variant(0.0)},                // too small reads as zero
        {"\"x\"", varUString, Variant(QStringLiteral("x"))},
        {"null", varNull, Variant::null()},
        {"false", varBoolean, Variant(false)},
        {"true]", varBoolean, Variant(true)},
    };
    for (const auto &c : cases) {
        Variant v;
        EXPECT_FALSE(JSONTextToVariant(QString::fromUtf8(c.text), v)) << c.text;
        EXPECT_EQ(v.varType(), c.type) << c.text;
        EXPECT_TRUE(v == c.value) << c.text;
    }
}

TEST(JSONParse, UnquotedNamesTakeColonOrEquals)
{
    // Bare names may start with a letter, an underscore or a dollar sign, and take either
    // separator directly after the name. The quoted name may be followed by a blank before its
    // colon.
    const Variant v = parse(QStringLiteral("{a:1, b=2, $x_9:3, _y:\"z\", \"q r\" : 4}"));
    EXPECT_EQ(toJSON(v), QStringLiteral("{\"a\":1,\"b\":2,\"$x_9\":3,\"_y\":\"z\",\"q r\":4}"));
    EXPECT_TRUE(jsonGet(v, QStringLiteral("b")) == Variant(2LL));
}

TEST(JSONParse, ManyDistinctNamesReadBack)
{
    // Names are pooled up to a bound; beyond it they are plain strings, read the same.
    QString text = QStringLiteral("{");
    // Each round adds one quoted and one bare name, so member n of round i sits at index 2 * i and
    // member k right after it.
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("\"n%1\":%1,k%1=%1,").arg(i);
    // The empty name is a valid member and takes the comma left by the loop; it brings the count
    // to 2 * 20000 + 1 = 40001.
    text += QStringLiteral("\"\":0}");
    const Variant v = parse(text);
    const auto data = JSONVariantDataOf(v);
    ASSERT_EQ(data->GetCount(), 40001);
    // Samples the start, the middle, both sides of 16384 and the end, so names read early and late
    // are both looked up.
    for (int i : {0, 9999, 16383, 16384, 19999}) {
        EXPECT_EQ(data->Names[size_t(2 * i)], QStringLiteral("n%1").arg(i));
        EXPECT_EQ(data->Names[size_t(2 * i + 1)], QStringLiteral("k%1").arg(i));
        EXPECT_TRUE(jsonGet(v, QStringLiteral("k%1").arg(i)) == Variant(static_cast<long long>(i)));
    }
    EXPECT_EQ(data->Names.back(), QString());
}

TEST(JSONParse, SiblingNamesAreReadFromTheirOwnText)
{
    // Objects read after one another (in one text, at one depth, or in texts read before) mostly repeat
    // their names; each must still be read from its own text, however much it looks like the ones before.
    const struct {
        const char *text;
        const char *written; // empty: the text must be refused
    } cases[] = {
        {R"([{"id":1,"name":"a"},{"id":2,"name":"b"}])", R"([{"id":1,"name":"a"},{"id":2,"name":"b"}])"},
        {R"([{"ab":1},{"a":2},{"abc":3},{"ab":4}])", R"([{"ab":1},{"a":2},{"abc":3},{"ab":4}])"},
        {R"([{"a":1,"b":2},{"b":3,"a":4},{"a":5}])", R"([{"a":1,"b":2},{"b":3,"a":4},{"a":5}])"},
        {R"([{"x":{"a":1}},{"x":{"a":2,"b":3}},{"y":{"b":4}}])",
         R"([{"x":{"a":1}},{"x":{"a":2,"b":3}},{"y":{"b":4}}])"},
        {R"([{"ab":1},{a:2},{ab=3},{"ab":4}])", R"([{"ab":1},{"a":2},{"ab":3},{"ab":4}])"},
        {R"([{"a\"b":1},{"a\"b":2}])", R"([{"a\"b":1},{"a\"b":2}])"},
        {R"([{"a\u0062":1},{"ab":2},{"a\u0062":3}])", R"([{"ab":1},{"ab":2},{"ab":3}])"},
        {R"([{"a\"b":1},{"a"b":2}])", ""},
        {R"([{"ab":1},{"ab)", ""},
        {R"([{"ab":1},{"ab"})", ""},
    };
    // The second pass meets whatever the first reading left behind, so a result that depends on
    // earlier texts would differ here.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text);
            Variant v;
            const bool read = JSONTextToVariant(QString::fromUtf8(c.text), v);
            // Stops this test on a refused text, because writing needs the container that was
            // read.
            if (*c.written) {
                ASSERT_TRUE(read);
                EXPECT_EQ(toJSON(v), QString::fromUtf8(c.written));
            } else {
                // In these texts the repeated name is cut short, closes at an earlier quote or
                // lacks its colon; resembling the sibling before it must not get it accepted.
                EXPECT_FALSE(read);
            }
        }
    }
}

TEST(JSONParse, EscapesReadBack)
{
    const struct {
        const char *text;
        QString value;
    } cases[] = {
        {R"("x\u0041y")", QStringLiteral("xAy")},
        {R"("\b\t\n\f\r")", QString::fromUtf16(u"\b\t\n\f\r")},
        {R"("\"\\\/")", QStringLiteral("\"\\/")},
        {R"("\q")", QStringLiteral("q")}, // any other escaped character stands for itself
        {R"("\u00e4\u00DF")", QStringLiteral("äß")},
        {R"("\uD83D\uDE00")", QString::fromUtf16(u"\U0001F600")},
        {"\"raw \xF0\x9F\x98\x80 pair\"", QString::fromUtf16(u"raw \U0001F600 pair")},
        {"\"line\nbreak\"", QStringLiteral("line\nbreak")}, // raw control characters are kept
    };
    for (const auto &c : cases) {
        Variant v;
        // A string at the top is a plain value, so the answer is false although it was read.
        EXPECT_FALSE(JSONTextToVariant(QString::fromUtf8(c.text), v)) << c.text;
        EXPECT_EQ(v.toString(), c.value) << c.text;
    }
    // A very long escaped string, then short ones again.
    const Variant v =
        parse(QStringLiteral("[\"%1\",\"a\\tb\",\"\\u00e4\"]").arg(QStringLiteral("x\\ny").repeated(30000)));
    Variant item;
    JSONArrayItem(v, 0, item);
    // Each group takes four characters in the text and three once read, so 120000 characters
    // shrink to 90000. The two short strings after it must show no trace of the long one.
    EXPECT_EQ(item.toString(), QStringLiteral("x\ny").repeated(30000));
    JSONArrayItem(v, 1, item);
    EXPECT_EQ(item.toString(), QStringLiteral("a\tb"));
    JSONArrayItem(v, 2, item);
    EXPECT_EQ(item.toString(), QStringLiteral("ä"));
}

// Calls the parser's string step directly. The text starts just after an opening quote, and the
// result is appended to what the string already holds, hence the "pre" in each expected value.
TEST(JSONParse, UnescapingAppendsWhatItReadUpToTheQuoteOrTheError)
{
    const struct {
        const char *text;
        bool read;
        QString value;
        // In the first case a, the six-character escape, the escaped quote and b fill positions 1
        // to 10; the closing quote is at 11, so reading goes on at 12.
        int next; // 1-based position after the closing quote
    } cases[] = {
        {R"(a\u0041\"b" tail)", true, QStringLiteral("preaA\"b"), 12},
        {R"(\\\/\n"")", true, QStringLiteral("pre\\/\n"), 8},
        {R"(ab\uZZ12")", false, QStringLiteral("preab"), 1},
        {R"(ab\)", false, QStringLiteral("preab"), 1},
        {R"(abc)", false, QStringLiteral("preabc"), 1},
    };
    for (const auto &c : cases) {
        TJSONParser parser(QString::fromUtf8(c.text));
        QString value = QStringLiteral("pre");
        EXPECT_EQ(parser.GetNextStringUnEscape(value), c.read) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        // After a failure only the text gathered so far is pinned; the position is left open.
        if (c.read) {
            EXPECT_EQ(parser.Index, c.next) << c.text;
        }
    }
}

TEST(JSONParse, DuplicateNamesAreKeptAndTheFirstIsFound)
{
    const Variant v = parse(QStringLiteral("{\"a\":1,\"a\":2}"));
    // The node keeps both members in their order, and a lookup by name stops at the first.
    EXPECT_EQ(JSONVariantDataOf(v)->GetCount(), 2);
    EXPECT_TRUE(jsonGet(v, QStringLiteral("a")) == Variant(1LL));
    EXPECT_EQ(toJSON(v), QStringLiteral("{\"a\":1,\"a\":2}"));
}

TEST(JSONParse, BadTextAnswersFalseWithWhatAndWhere)
{
    // Offsets count from zero. A bad number, string or escape is reported where it starts, and a
    // text that ends too soon at its length. For "[0, -1.5e309]" that gives 4, the place of the
    // minus sign.
    const struct {
        const char *text;
        // Holds the part after the common "Invalid JSON: " prefix, which the loop adds.
        const char *message;
    } cases[] = {
        // truncated
        {"", "unexpected end of text at offset 0"},
        {"   ", "unexpected end of text at offset 3"},
        {"[1,2", "unexpected end of text at offset 4"},
        {"{\"a\":", "unexpected end of text at offset 5"},
        {"\"abc", "unterminated string at offset 0"},
        {"[\"ab\\", "unterminated string at offset 1"},
        {"[\"a\\u00", "invalid \\u escape at offset 3"},
        {"tru", "unexpected end of text at offset 3"},
        // wrong tokens
        {"-", "invalid number at offset 0"},
        {"1.2.3", "invalid number at offset 0"},
        {"x", "unexpected \"x\" at offset 0"},
        {"[1 2]", "expected \",\" or \"]\" at offset 3"},
        {"[1,]", "unexpected \"]\" at offset 3"},
        {"[,1]", "unexpected \",\" at offset 1"},
        {"{a 1}", "expected \":\" or \"=\" at offset 2"},
        {"{a :1}", "expected \":\" or \"=\" at offset 2"},
        {"{\"a\"=1}", "expected \":\" at offset 4"},
        {"{1:2}", "expected a member name at offset 1"},
        {"{\"a\":1,}", "expected a member name at offset 7"},
        {"{\"a\":1]", "expected \",\" or \"}\" at offset 6"},
        {"[truex]", "expected \",\" or \"]\" at offset 5"},
        {"nul1", "unexpected character at offset 3"},
        // bad escapes and surrogates
        {"\"\\u12G4\"", "invalid \\u escape at offset 1"},
        {"\"a\\uD800\"", "unpaired UTF-16 surrogate at offset 2"},
        {"\"\\uDC00\"", "unpaired UTF-16 surrogate at offset 1"},
        {"\"\\uD800x\"", "unpaired UTF-16 surrogate at offset 1"},
        {"\"\\uD800\\u0041\"", "unpaired UTF-16 surrogate at offset 1"},
        // numbers out of range
        {"1e400", "number out of range at offset 0"},
        {"[0, -1.5e309]", "number out of range at offset 4"},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(parseError(text), QStringLiteral("Invalid JSON: ") + QString::fromUtf8(c.message))
            << c.text;
        // The short form answers false as well, without a word.
        Variant v;
        EXPECT_NO_THROW(EXPECT_FALSE(JSONTextToVariant(text, v))) << c.text;
        // The record's own entry point must refuse the same texts as the two variant forms.
        TJSONVariantData data;
        EXPECT_FALSE(data.FromJSON(text)) << c.text;
    }
}

TEST(JSONParse, BadTextKeepsWhatWasBuiltAndReadingAgainClearsTheError)
{
    // The value holds what was read up to the error.
    Variant v;
    TJSONParseError error;
    EXPECT_FALSE(JSONTextToVariant(QStringLiteral("[1, \"a\", {\"b\":2"), v, error));
    EXPECT_EQ(error.Text, QStringLiteral("unexpected end of text"));
    // The text is 15 characters long, and the missing bracket is noticed only at its end.
    EXPECT_EQ(error.Offset, 15);
    ASSERT_EQ(JSONKindOf(v), jvArray);
    EXPECT_EQ(JSONArrayCount(v), 2); // 1 and "a"; the broken object is not an item
    EXPECT_FALSE(JSONTextToVariant(QStringLiteral("\"open"), v, error));
    // The array of the read before must not survive: the variant is emptied even when the new text
    // yields nothing.
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(error.Offset, 0);

    // A readable text clears an earlier error; a plain value is read but answers false.
    EXPECT_TRUE(JSONTextToVariant(QStringLiteral("{\"a\":1}"), v, error));
    // The same error record is used throughout, so a successful read has to reset it, or the old
    // message would be taken for a new failure.
    EXPECT_FALSE(error.failed());
    EXPECT_EQ(error.Text, QString());
    EXPECT_EQ(error.message(), QString());
    EXPECT_FALSE(JSONTextToVariant(QStringLiteral("42"), v, error));
    EXPECT_FALSE(error.failed());
    EXPECT_TRUE(v == Variant(42LL));
}

TEST(JSONParse, UnpairedSurrogatesInTheTextItselfAreRefused)
{
    QString text = QStringLiteral("[\"ab\"]");
    // Replaces the first letter inside the quotes by a low half with no high half before it. The
    // second text below tests a high half followed by the closing quote.
    text[2] = QChar(0xDC01);
    EXPECT_EQ(parseError(text), QStringLiteral("Invalid JSON: unpaired UTF-16 surrogate at offset 2"));
    text = QStringLiteral("\"a\"");
    text[1] = QChar(0xD801);
    EXPECT_EQ(parseError(text), QStringLiteral("Invalid JSON: unpaired UTF-16 surrogate at offset 1"));
}

TEST(JSONParse, NestingDeeperThan512LevelsIsRefused)
{
    // Gives depth opening brackets followed by as many closing ones, so the number is exactly the
    // nesting level.
    auto nested = [](int depth) {
        return QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']'));
    };
    Variant v;
    // The limit itself is allowed. The 513th bracket stands at offset 512, which is the place
    // reported for one level more.
    EXPECT_TRUE(JSONTextToVariant(nested(512), v));
    EXPECT_EQ(toJSON(v), nested(512));
    EXPECT_EQ(parseError(nested(513)),
              QStringLiteral("Invalid JSON: nesting deeper than 512 levels at offset 512"));
    // Far deeper input fails the same way instead of overflowing the stack.
    EXPECT_EQ(parseError(QString(1000000, QLatin1Char('{'))),
              QStringLiteral("Invalid JSON: expected a member name at offset 1"));
    // Reading stops at the first bracket beyond the limit and does not look at the rest.
    EXPECT_EQ(parseError(QString(1000000, QLatin1Char('['))),
              QStringLiteral("Invalid JSON: nesting deeper than 512 levels at offset 512"));
    TJSONVariantData data;
    // The object adds one level around the 600 arrays; the record's reader keeps the same limit.
    EXPECT_FALSE(data.FromJSON(QStringLiteral("{\"a\":") + nested(600) + QStringLiteral("}")));
}

TEST(JSONParse, RecordReadingLeavesPlainValuesUndefined)
{
    TJSONVariantData data;
    // Blanks before the value and any text after it are accepted, as they are by the variant form.
    EXPECT_TRUE(data.FromJSON(QStringLiteral(" {\"a\":[1]} trailing")));
    EXPECT_EQ(data.ToJSON(), QStringLiteral("{\"a\":[1]}"));
    for (const char *text : {"42", "\"s\"", "null", "", "junk"}) {
        // In the first round the record still holds the object read above, so this also shows that
        // Init discards earlier content.
        data.Init(QString::fromUtf8(text));
        EXPECT_EQ(data.GetKind(), jvUndefined) << text;
        EXPECT_EQ(data.ToJSON(), QStringLiteral("null")) << text;
    }
}

TEST(JSONParse, StringsStayAsReadWhateverHappensToTheTextOrEachOther)
{
    // Read strings share the text's buffer: changing or dropping the text, changing one string or
    // keeping one string of a dropped document must leave every other string as it was read.
    QString text = QStringLiteral("{\"a\":\"alpha\",\"b\":[\"beta\",\"gamma\\\"q\"],\"c\":\"delta\"}");
    // A string literal lies in static memory; detaching gives the text a buffer of its own that
    // read strings can share.
    text.detach();
    Variant v = parse(text);
    Variant a = jsonGet(v, QStringLiteral("a"));
    // Index 6 is the first letter of "alpha" in the text, exactly where the string already read
    // begins. A string that did not keep its own view of the text would now start with X.
    text[6] = QLatin1Char('X');
    text.append(QStringLiteral("tail"));
    QString aText = a.toString();
    // Growing a string and then overwriting its first letter covers both kinds of change, behind
    // its end and inside it.
    aText.append(QStringLiteral("-changed"));
    aText[0] = QLatin1Char('A');
    Variant b = jsonGet(v, QStringLiteral("b"));
    // The array's first item has no escape in it, unlike its neighbour "gamma", so the two differ
    // in whether their characters stand in the text as they are.
    QString beta = JSONVariantDataOf(b)->Values[0].toString();
    beta.prepend(QLatin1Char('>'));
    text = QString();
    EXPECT_EQ(aText, QStringLiteral("Alpha-changed"));
    EXPECT_EQ(beta, QStringLiteral(">beta"));
    EXPECT_EQ(toJSON(v), QStringLiteral("{\"a\":\"alpha\",\"b\":[\"beta\",\"gamma\\\"q\"],\"c\":\"delta\"}"));
    // The last holder of the buffer may grow its string in place; nothing else sees it.
    Variant c = jsonGet(v, QStringLiteral("c"));
    // Lets go of the holders one after the other until only the string taken from the last member
    // remains.
    v = Variant();
    b = Variant();
    a = Variant();
    QString delta = c.toString();
    c = Variant();
    // The characters after "delta" in the buffer belonged to the document's text; growing over
    // them is harmless now that nobody else reads them.
    delta.append(QString(200, QLatin1Char('!')));
    EXPECT_EQ(delta, QStringLiteral("delta") + QString(200, QLatin1Char('!')));
}

TEST(JSONParse, AParserOutlivedByItsValuesOrCopiedHandsOutSoundStrings)
{
    // Run under the address sanitizer, a miscounted share of the text shows as a leak or a use after
    // free.
    QString text = QStringLiteral("[\"one\",\"two\"] {\"three\":\"four\"}");
    text.detach();
    Variant first, second;
    {
        // The block ends the life of both parsers before the values are written, so the strings
        // cannot lean on a parser.
        TJSONParser parser(text);
        // One call reads one value and leaves the position behind it, so the next call goes on
        // with the object after the blank.
        ASSERT_EQ(parser.GetNextJSON(first), kArray);
        // The copy takes over the position too. Both parsers then read the same object
        // independently of each other.
        TJSONParser copy(parser);
        ASSERT_EQ(copy.GetNextJSON(second), kObject);
        EXPECT_EQ(parser.GetNextJSON(second), kObject);
        copy = parser;
        // Gives up the share of the first text just assigned and takes a new one; the parser it
        // was copied from must not notice.
        copy.Init(QStringLiteral("[\"five\"]"));
        Variant third;
        ASSERT_EQ(copy.GetNextJSON(third), kArray);
        EXPECT_EQ(toJSON(third), QStringLiteral("[\"five\"]"));
    }
    // Now only the values read keep the first text's characters alive.
    text = QString();
    EXPECT_EQ(toJSON(first), QStringLiteral("[\"one\",\"two\"]"));
    EXPECT_EQ(toJSON(second), QStringLiteral("{\"three\":\"four\"}"));
}

TEST(JSONParse, ContainersOfEverySizeSideBySideReadBack)
{
    // Siblings of very different sizes, empty ones and nesting, in one document.
    QString text = QStringLiteral("[");
    for (int row = 0; row < 40; ++row) {
        // 7 and 23 have no common factor, so the first 23 rows take each size from 0 to 22 once,
        // in a jumping order: 0, 7, 14, 21, 5 and so on.
        const int members = (row * 7) % 23;
        text += row ? QStringLiteral(",{") : QStringLiteral("{");
        for (int m = 0; m < members; ++m) {
            text += QStringLiteral("%1\"k%2\":").arg(m ? QStringLiteral(",") : QString()).arg(m);
            // In every five members the fourth is an empty object and the fifth an array of row %
            // 9 ones and a 2; the others are strings naming their row and member.
            if (m % 5 == 4)
                text +=
                    QStringLiteral("[%1]").arg(QStringLiteral("1,").repeated(row % 9) + QStringLiteral("2"));
            else if (m % 5 == 3)
                text += QStringLiteral("{}");
            else
                text += QStringLiteral("\"v%1_%2\"").arg(row).arg(m);
        }
        text += QStringLiteral("}");
    }
    text += QStringLiteral(",[],[[]],{\"x\":[{\"y\":[]}]}]");
    // Read twice: the second reading meets the sizes the first one left.
    for (int pass = 0; pass < 2; ++pass) {
        const Variant v = parse(text);
        EXPECT_EQ(toJSON(v), text);
        // The 40 generated rows and the three containers appended after the loop.
        EXPECT_EQ(JSONArrayCount(v), 43);
        Variant row;
        // Row 22 has 154 % 23 = 16 members, so k11 exists, and as 11 % 5 is 1 it holds a string.
        JSONArrayItem(v, 22, row);
        EXPECT_TRUE(jsonGet(row, QStringLiteral("k11")) == Variant(QStringLiteral("v22_11")));
    }
}

// ---- Writing ------------------------------------------------------------------------------------------

TEST(JSONWrite, EscapesWhereverTheyStandInTheText)
{
    // Each character that needs an escape and some that do not, at every place of texts up to 19 long.
    const struct {
        // The set covers both sides of each border: 0x1F needs an escape and 0x20 does not, and
        // the characters above take one, two or three bytes in UTF-8.
        char16_t c;
        const char *escaped;
    } chars[] = {
        {0x01, "\\u0001"},
        {0x08, "\\b"},
        {0x09, "\\t"},
        {0x0A, "\\n"},
        {0x0C, "\\f"},
        {0x0D, "\\r"},
        {0x1F, "\\u001F"},
        {u'"', "\\\""},
        {u'\\', "\\\\"},
        {0x20, " "},
        {0x7F, "\x7F"},
        {u'/', "/"},
        {0xD6, "\xC3\x96"},
        {0x8000, "\xE8\x80\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const auto &c : chars) {
        for (int length = 1; length < 20; ++length) {
            for (int at = 0; at < length; ++at) {
                // Filling with a plain letter leaves one special character per text, so a failure
                // names its exact place and length.
                QString value(length, QLatin1Char('a'));
                value[at] = QChar(c.c);
                Variant array;
                NewJSONArray(array);
                // The writer works on a node, so a single value is tested as the only item of an
                // array.
                JSONArrayAdd(array, Variant(value));
                const QString expected = QStringLiteral("[\"%1%2%3\"]")
                                             .arg(QString(at, QLatin1Char('a')), QString::fromUtf8(c.escaped),
                                                  QString(length - at - 1, QLatin1Char('a')));
                ASSERT_EQ(toJSON(array), expected) << int(c.c) << " at " << at << " of " << length;
            }
        }
    }
    // A long text with escapes far apart, and one that is nothing but escapes.
    QString value = QString(1000, QLatin1Char('x'));
    value[0] = QLatin1Char('"');
    // Splits the run of x into 516 characters before this place and 481 after it, the two lengths
    // in the expected text.
    value[517] = QChar(0x1B);
    value[999] = QLatin1Char('\\');
    Variant array;
    NewJSONArray(array);
    JSONArrayAdd(array, Variant(value));
    JSONArrayAdd(array, Variant(QString(50, QChar(0x0A))));
    EXPECT_EQ(toJSON(array), QStringLiteral("[\"\\\"%1\\u001B%2\\\\\",\"%3\"]")
                                 .arg(QString(516, QLatin1Char('x')), QString(481, QLatin1Char('x')),
                                      QStringLiteral("\\n").repeated(50)));
}

// Characters beyond the first plane and surrogates without their partner, at every place of short texts
// (the UTF-8 writer checks eight characters at a time): the bytes are those of the text.
TEST(JSONWrite, SurrogatePairsAndLoneSurrogatesInUtf8)
{
    // The pieces are a full pair, each half alone, the halves in the wrong order, a high half
    // before a quote that needs an escape, and a pair before a two-byte character.
    const std::u16string pieces[] = {u"\U0001F600",   u"\xD83D",   u"\xDE00",
                                     u"\xDE00\xD83D", u"\xD83D\"", u"\U0001F600\xE4"};
    for (const std::u16string &piece : pieces) {
        for (int length = 0; length < 18; ++length) {
            // The insert may also go behind the last letter, so a piece can stand at the very end,
            // where no character follows a lone high half.
            for (int at = 0; at <= length; ++at) {
                QString value(length, QLatin1Char('a'));
                value.insert(at, QString::fromStdU16String(piece));
                Variant array;
                NewJSONArray(array);
                JSONArrayAdd(array, Variant(value));
                const QByteArray utf8 = JSONVariantDataOf(array)->ToJSONUtf8();
                ASSERT_EQ(utf8, JSONVariantDataOf(array)->ToJSON().toUtf8()) << at << " of " << length;
                if (piece == u"\U0001F600") {
                    // The comparison above would also pass if both writers were wrong alike; for
                    // the full pair the four expected bytes are checked directly.
                    ASSERT_TRUE(utf8.contains("\xF0\x9F\x98\x80"));
                }
            }
        }
    }
}

TEST(JSONWrite, ValuesByType)
{
    // Not a number and infinity have no JSON form and become null. The largest unsigned 64-bit
    // value must not turn negative, and a currency is stored in ten-thousandths, so 123456 is
    // written as 12.3456.
    const struct {
        Variant value;
        const char *json;
    } cases[] = {
        {Variant(), "null"},
        {Variant::null(), "null"},
        {Variant(true), "true"},
        {Variant(false), "false"},
        {Variant(-5), "-5"},
        {Variant::fromInteger(200, varByte), "200"},
        {Variant(9223372036854775807LL), "9223372036854775807"},
        {Variant(18446744073709551615ULL), "18446744073709551615"},
        {Variant(0.1), "0.1"},
        {Variant(-2.5), "-2.5"},
        {Variant(1e20), "1E20"},
        {Variant(1.0 / 3.0), "0.3333333333333333"},
        {Variant(std::numeric_limits<double>::max()), "1.7976931348623157E308"},
        {Variant(Currency::fromRaw(123456)), "12.3456"},
        {Variant(std::numeric_limits<double>::quiet_NaN()), "null"},
        {Variant(std::numeric_limits<double>::infinity()), "null"},
        {Variant(QString()), "\"\""}, // a string without a buffer
        {Variant(QStringLiteral("plain ä/€")), "\"plain ä/€\""},
        {Variant(QString::fromUtf16(u"q\"b\\\b\t\n\f\r\x01\x1f")), R"("q\"b\\\b\t\n\f\r\u0001\u001F")"},
        {Variant::fromString(QStringLiteral("ansi"), varString), "\"ansi\""},
        {Variant::fromDate(0), "\"\""},
    };
    for (const auto &c : cases) {
        Variant array;
        NewJSONArray(array);
        JSONArrayAdd(array, c.value);
        EXPECT_EQ(toJSON(array), QStringLiteral("[") + QString::fromUtf8(c.json) + QStringLiteral("]"))
            << c.json;
    }
}

// Every double reads back as the same double; where 15 digits do that, they are what is written.
TEST(JSONWrite, NumbersReadBackAsTheSameDouble)
{
    // 0.1 is exact enough with 15 digits. One third needs 16, and 0.1 + 0.2 needs 17, because its
    // 15 digits would read back as 0.3.
    const struct {
        double value;
        const char *json; // nullptr: only the round trip counts
    } cases[] = {
        {std::numeric_limits<double>::max(), "1.7976931348623157E308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157E308"},
        {std::numeric_limits<double>::min(), nullptr},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.0 / 3.0, "0.6666666666666666"},
        {9007199254740991.0, "9007199254740991"},
        {123456789.123456789, "123456789.12345679"},
        {0.1, "0.1"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {-2.5, "-2.5"},
        {1234567.25, "1234567.25"},
        {std::nextafter(1.0, 2.0), nullptr},
        {std::nextafter(1e300, 0.0), nullptr},
        {std::nextafter(5e-324, 1.0), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json ? c.json : "");
        Variant array;
        NewJSONArray(array);
        JSONArrayAdd(array, Variant(c.value));
        const QString written = toJSON(array);
        if (c.json) {
            EXPECT_EQ(written, QStringLiteral("[") + QString::fromUtf8(c.json) + QStringLiteral("]"));
        }
        Variant back;
        ASSERT_TRUE(JSONTextToVariant(written, back)) << written.toStdString();
        Variant item;
        JSONArrayItem(back, 0, item);
        // An exact comparison without tolerance, since a difference in the last bit is what the
        // test looks for.
        EXPECT_EQ(item.toDouble(), c.value) << written.toStdString();
    }
}

TEST(JSONWrite, NumbersIgnoreTheProcessWideSeparators)
{
    FormatSettings saved = formatSettings();
    // With a decimal comma the number would come out as 1234567,25, which an array reads as two
    // items.
    formatSettings().DecimalSeparator = QLatin1Char(',');
    formatSettings().ThousandSeparator = QLatin1Char('.');
    Variant array;
    NewJSONArray(array);
    JSONArrayAdd(array, Variant(1234567.25));
    const QString json = toJSON(array);
    // Restored before the check, so the changed separators cannot reach other tests whatever the
    // outcome.
    formatSettings() = saved;
    EXPECT_EQ(json, QStringLiteral("[1234567.25]"));
}

TEST(JSONWrite, EmptyAndNestedContainers)
{
    Variant v;
    NewJSONObject(v);
    EXPECT_EQ(toJSON(v), QStringLiteral("{}"));
    Variant inner;
    NewJSONArray(inner);
    JSONObjectSetValue(v, QStringLiteral("list"), inner);
    JSONObjectSetValue(v, QStringLiteral("obj"), parse(QStringLiteral("{}")));
    // A record that was never given a value or a kind is written as null, which keeps the
    // surrounding object valid JSON.
    JSONObjectSetValue(v, QStringLiteral("undefined"), Variant(std::make_shared<TJSONVariantData>()));
    EXPECT_EQ(toJSON(v), QStringLiteral("{\"list\":[],\"obj\":{},\"undefined\":null}"));
    // Casting to a string gives the text too.
    EXPECT_EQ(v.toString(), toJSON(v));
    EXPECT_EQ(VarToStr(v), toJSON(v));
}

TEST(JSONWrite, RoundTripKeepsEveryCharacter)
{
    QString text = QStringLiteral("{\"n\":\"");
    // Steps by 7 from character 1 and stays far below the surrogate range. A raw quote or
    // backslash would end the string or start an escape, so an x takes its place.
    for (char16_t c = 1; c < 0x2100; c += 7)
        text += QChar(c) == QLatin1Char('"') || QChar(c) == QLatin1Char('\\') ? QChar(u'x') : QChar(c);
    text += QStringLiteral("\",\"e\":\"\\u0000\"}");
    const Variant v = parse(text);
    Variant again;
    ASSERT_TRUE(JSONTextToVariant(toJSON(v), again));
    EXPECT_TRUE(jsonGet(again, QStringLiteral("n")) == jsonGet(v, QStringLiteral("n")));
    // The escaped zero has to come back as a string of one character, not as an empty one cut off
    // at the zero.
    EXPECT_EQ(jsonGet(again, QStringLiteral("e")).toString(), QString(QChar(0)));
}

// The local offset comes from the time zone, so each case sets TZ.
class JSONDates : public ::testing::Test {
protected:
    void SetUp() override { m_savedTz = qgetenv("TZ"); }
    void TearDown() override
    {
        // A null value means TZ was not set before, so it is removed again instead of being set to
        // empty text.
        if (m_savedTz.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_savedTz);
        tzset();
    }
    static void setZone(const char *zone)
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it has read; without this call the new TZ could go
        // unnoticed.
        tzset();
    }
    static QString written(TDateTime value)
    {
        Variant array;
        NewJSONArray(array);
        JSONArrayAdd(array, Variant::fromDate(value));
        return toJSON(array);
    }

private:
    QByteArray m_savedTz;
};

TEST_F(JSONDates, DateTextsWithTheLocalOffset)
{
    // Day zero is written as empty text and a date without a time as the date alone. With a time,
    // the offset is the one valid on that day: +01:00 for Vienna in January, +02:00 in July, Z for
    // UTC, and a half-hour zone for St. John's.
    const struct {
        const char *zone;
        TDateTime value;
        const char *json;
    } cases[] = {
        {"Europe/Vienna", 0, R"([""])"},
        {"Europe/Vienna", EncodeDate(2018, 3, 21), R"(["2018-03-21"])"},
        {"Europe/Vienna", EncodeDateTime(2018, 1, 15, 10, 30, 0, 123),
         R"(["2018-01-15T10:30:00.123+01:00"])"},
        {"Europe/Vienna", EncodeDateTime(2018, 7, 1, 0, 0, 1, 0), R"(["2018-07-01T00:00:01.000+02:00"])"},
        {"UTC", EncodeDateTime(2018, 7, 1, 23, 59, 59, 999), R"(["2018-07-01T23:59:59.999Z"])"},
        {"America/St_Johns", EncodeDateTime(2020, 1, 2, 3, 4, 5, 6), R"(["2020-01-02T03:04:05.006-03:30"])"},
    };
    for (const auto &c : cases) {
        setZone(c.zone);
        EXPECT_EQ(written(c.value), QString::fromUtf8(c.json)) << c.json;
    }
}

// ---- Members and items ----------------------------------------------------------------------------------

TEST(JSONMembers, LateBoundReadsAreCaseSensitiveAndMissingMeansEmptyText)
{
    const Variant v = parse(QStringLiteral("{\"Name\":\"upper\",\"name\":\"lower\"}"));
    EXPECT_EQ(jsonGet(v, QStringLiteral("Name")).toString(), QStringLiteral("upper"));
    EXPECT_EQ(jsonGet(v, QStringLiteral("name")).toString(), QStringLiteral("lower"));
    const Variant missing = jsonGet(v, QStringLiteral("NAME"));
    // A missing member reads as an empty ANSI string, neither null nor an error, so this result
    // cannot tell it from a member holding empty text; JSONHasName can.
    EXPECT_EQ(missing.varType(), varString);
    EXPECT_EQ(missing.toString(), QString());
    EXPECT_FALSE(JSONHasName(v, QStringLiteral("NAME")));
    EXPECT_TRUE(JSONHasName(v, QStringLiteral("name")));
}

TEST(JSONMembers, ArrayItemOutsideTheArrayIsEmptyAndOnAnObjectNull)
{
    const Variant array = parse(QStringLiteral("[10,20]"));
    Variant item;
    for (int index : {-1, 2, 1000}) {
        // A value left from before makes it visible that an index out of range overwrites the
        // target with Empty.
        item = Variant(1);
        JSONArrayItem(array, index, item);
        EXPECT_TRUE(item.isEmpty()) << index;
    }
    JSONArrayItem(array, 1, item);
    EXPECT_TRUE(item == Variant(20LL));
    JSONArrayItem(parse(QStringLiteral("{\"a\":1}")), 0, item);
    // Null, unlike the Empty of a bad index, marks that the node is no array at all.
    EXPECT_TRUE(item.isNull());
    EXPECT_EQ(JSONArrayCount(parse(QStringLiteral("{\"a\":1}"))), 0);
}

TEST(JSONMembers, MisuseRaisesEJSONException)
{
    const Variant object = parse(QStringLiteral("{\"a\":1}"));
    const Variant array = parse(QStringLiteral("[1]"));
    // The misuse is wrapped in callables so that it runs inside the try block of the loop. The
    // numbers in the messages are the type codes of the variants passed, such as 3 for an Integer
    // and 258 for a Unicode string.
    const std::pair<std::function<void()>, const char *> cases[] = {
        {[&] { JSONArrayAdd(object, Variant(1)); }, "AddValue() over object"},
        {[&] { JSONVariantDataOf(array)->AddNameValue(QStringLiteral("x"), Variant(1)); },
         "AddNameValue(x) over array"},
        {[&] { JSONObjectSetValue(object, QString(), Variant(1)); }, "Unexpected Value['']"},
        {[&] { JSONVariantDataOf(Variant(5)); }, "JSONVariantData.Data(3<>JSONVariant)"},
        {[&] { JSONKindOf(Variant(QStringLiteral("{}"))); }, "JSONVariantData.Data(258<>JSONVariant)"},
        {[&] { JSONArrayCount(Variant()); }, "JSONVariantData.Data(0<>JSONVariant)"},
        {[&] { jsonGet(Variant::null(), QStringLiteral("a")); }, "JSONVariantData.Data(1<>JSONVariant)"},
    };
    for (const auto &[call, message] : cases) {
        try {
            call();
            // Reached only if the call returned normally; an exception of another type is not
            // caught here and fails the test by itself.
            ADD_FAILURE() << "no exception: " << message;
        } catch (const EJSONException &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(message));
        }
    }
}

TEST(JSONMembers, SafeAccessorNeverRaises)
{
    const Variant object = parse(QStringLiteral("{\"a\":1}"));
    EXPECT_EQ(JSONVariantDataOrEmpty(object)->GetCount(), 1);
    EXPECT_EQ(JSONVariantDataOrEmpty(object, jvObject)->GetCount(), 1);
    // A node of the wrong kind is answered like no node: with an empty record, so that callers can
    // count or loop without a check.
    EXPECT_EQ(JSONVariantDataOrEmpty(object, jvArray)->GetCount(), 0);
    EXPECT_EQ(JSONVariantDataOrEmpty(Variant(7))->GetKind(), jvUndefined);
    EXPECT_EQ(JSONVariantDataOrEmpty(Variant::null())->ToJSON(), QStringLiteral("null"));
}

TEST(JSONMembers, SetValueReplacesTheFirstAndAddsNew)
{
    Variant v = parse(QStringLiteral("{\"a\":1,\"b\":2,\"a\":3}"));
    // Only the first of the two members named a changes, and it keeps its place; a new name goes
    // to the end.
    JSONObjectSetValue(v, QStringLiteral("a"), Variant(QStringLiteral("x")));
    jsonSet(v, QStringLiteral("c"), Variant(true));
    EXPECT_EQ(toJSON(v), QStringLiteral("{\"a\":\"x\",\"b\":2,\"a\":3,\"c\":true}"));
}

TEST(JSONMembers, PathsCreateTheirObjects)
{
    auto data = std::make_shared<TJSONVariantData>();
    // Creates the objects a and b on the way. The next call finds a already there and adds to it
    // instead of replacing it.
    data->SetPath(QStringLiteral("a.b.c"), Variant(1));
    data->SetPath(QStringLiteral("a.d"), Variant(2));
    data->SetPath(QStringLiteral("top"), Variant(3));
    data->SetValue(QStringLiteral("plain"), Variant(4));
    data->SetPath(QStringLiteral("plain.x"), Variant(5)); // a member holding no JSON is replaced
    EXPECT_EQ(data->ToJSON(),
              QStringLiteral("{\"a\":{\"b\":{\"c\":1},\"d\":2},\"top\":3,\"plain\":{\"x\":5}}"));
    // An existing object on the path is returned as it is, here with its one member c.
    EXPECT_EQ(data->EnsureData(QStringLiteral("a.b"))->GetCount(), 1);
    auto item = std::make_shared<TJSONVariantData>();
    // Adding an item turns the fresh record into an array. The new item has no kind until a member
    // is set, which is why the second one is written as null.
    item->AddItem()->SetValue(QStringLiteral("k"), Variant(1));
    item->AddItem();
    EXPECT_EQ(item->ToJSON(), QStringLiteral("[{\"k\":1},null]"));
    // The record is an array by now and cannot take a named member.
    EXPECT_THROW(item->EnsureData(QStringLiteral("x")), EJSONException);
}

TEST(JSONMembers, InitFromAndGetItem)
{
    TJSONVariantData data;
    data.InitFrom({Variant(1), Variant(QStringLiteral("b"))});
    EXPECT_EQ(data.ToJSON(), QStringLiteral("[1,\"b\"]"));
    Variant item(5);
    data.GetItem(1, item);
    EXPECT_EQ(item.toString(), QStringLiteral("b"));
    // The index is one past the end, so the text from the read before is replaced by Empty.
    data.GetItem(2, item);
    EXPECT_TRUE(item.isEmpty());
    data.Clear();
    EXPECT_EQ(data.GetKind(), jvUndefined);
    EXPECT_EQ(data.GetCount(), 0);
}

// ---- Shared nodes ---------------------------------------------------------------------------------------

TEST(JSONNodes, NestedReadsShareTheNodeSoWritesReachTheParent)
{
    const Variant v = parse(QStringLiteral("{\"patient\":{\"name\":\"A\"}}"));
    const Variant patient = jsonGet(v, QStringLiteral("patient"));
    // The variant read from the parent refers to the same node, so the write shows in the parent
    // without being stored back.
    jsonSet(patient, QStringLiteral("name"), Variant(QStringLiteral("B")));
    jsonSet(jsonGet(v, QStringLiteral("patient")), QStringLiteral("age"), Variant(3));
    EXPECT_EQ(toJSON(v), QStringLiteral("{\"patient\":{\"name\":\"B\",\"age\":3}}"));
    // Copying a variant copies the reference too, so a member added through v later appears here
    // as well.
    const Variant copy = v;
    jsonSet(v, QStringLiteral("more"), Variant(1));
    EXPECT_TRUE(JSONHasName(copy, QStringLiteral("more")));
}

TEST(JSONNodes, RecordsAndReadsStayValidWhileTheParentGrows)
{
    Variant v;
    NewJSONObject(v);
    jsonSet(v, QStringLiteral("first"), parse(QStringLiteral("{\"x\":1}")));
    // Taken in two forms, as a record and as a variant, so both can be checked after the parent
    // has changed.
    const auto first = JSONVariantDataOf(v)->Data(QStringLiteral("first"));
    Variant firstValue;
    ASSERT_TRUE(JSONVariantDataOf(v)->GetVarData(QStringLiteral("first"), firstValue));
    // A thousand new members force the parent's storage to grow. A record that pointed into that
    // storage would be left dangling.
    for (int i = 0; i < 1000; ++i)
        jsonSet(v, QStringLiteral("m%1").arg(i), Variant(QString(100, QLatin1Char('z'))));
    first->SetValue(QStringLiteral("y"), Variant(2));
    EXPECT_EQ(toJSON(jsonGet(v, QStringLiteral("first"))), QStringLiteral("{\"x\":1,\"y\":2}"));
    EXPECT_EQ(toJSON(firstValue), QStringLiteral("{\"x\":1,\"y\":2}"));
    // Replacing the member leaves the taken record alive and detached.
    jsonSet(v, QStringLiteral("first"), Variant(0));
    // The parent's member is now the number 0, so this write reaches only the record still held
    // here, its third member after x and y.
    first->SetValue(QStringLiteral("z"), Variant(3));
    EXPECT_EQ(first->GetCount(), 3);
    EXPECT_TRUE(jsonGet(v, QStringLiteral("first")) == Variant(0));
}

TEST(JSONNodes, InsertingANodeIntoItselfInsertsACopy)
{
    Variant array = parse(QStringLiteral("[1]"));
    // Sharing the node here would make it contain itself: writing it would never end and its
    // reference count could not fall to zero. The copy is of the array as it was before the
    // insert.
    JSONArrayAdd(array, array);
    EXPECT_EQ(toJSON(array), QStringLiteral("[1,[1]]"));
    Variant outer = parse(QStringLiteral("{\"in\":{}}"));
    const Variant inner = jsonGet(outer, QStringLiteral("in"));
    // The same loop across two levels, as outer already holds inner. The copy shows "in" still
    // empty, the state before this call.
    jsonSet(inner, QStringLiteral("loop"), outer);
    EXPECT_EQ(toJSON(outer), QStringLiteral("{\"in\":{\"loop\":{\"in\":{}}}}"));
}

TEST(JSONNodes, CopyAndCloneGiveSeparateNodes)
{
    const Variant v = parse(QStringLiteral("{\"a\":{\"b\":1}}"));
    Variant separate;
    // False asks for a copy with nodes of its own at every depth, true for a second reference. The
    // write below goes to the nested object, where a shallow copy would give itself away.
    jsonVariantType().Copy(separate, v, false);
    Variant shared;
    jsonVariantType().Copy(shared, v, true);
    jsonSet(jsonGet(v, QStringLiteral("a")), QStringLiteral("b"), Variant(2));
    EXPECT_EQ(toJSON(separate), QStringLiteral("{\"a\":{\"b\":1}}"));
    EXPECT_EQ(toJSON(shared), QStringLiteral("{\"a\":{\"b\":2}}"));
    EXPECT_FALSE(separate == v);
    jsonSet(jsonGet(separate, QStringLiteral("a")), QStringLiteral("b"), Variant(2));
    // The two have different nodes, so equality must come from comparing their content.
    EXPECT_TRUE(separate == v); // equal by content
    jsonVariantType().Clear(separate);
    EXPECT_TRUE(separate.isEmpty());
}

TEST(JSONNodes, CastsGiveTheTextAndRefuseOtherVariants)
{
    const Variant v = parse(QStringLiteral("[1,{\"a\":\"b\"}]"));
    Variant dest;
    // The requested type is not followed: an integer was asked for and the JSON text comes back.
    jsonVariantType().CastTo(dest, v, varInteger);
    EXPECT_EQ(dest.varType(), varUString);
    EXPECT_EQ(dest.toString(), QStringLiteral("[1,{\"a\":\"b\"}]"));
    jsonVariantType().Cast(dest, v);
    EXPECT_EQ(dest.toString(), QStringLiteral("[1,{\"a\":\"b\"}]"));
    EXPECT_THROW(jsonVariantType().CastTo(dest, Variant(1), varUString), EVariantTypeCastError);
    // Names must keep their case, since members that differ only in case are separate.
    EXPECT_EQ(jsonVariantType().FixupIdent(QStringLiteral("MixedCase")), QStringLiteral("MixedCase"));
}

// ---- Objects from JSON ----------------------------------------------------------------------------------

class Target : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(double ratio MEMBER ratio)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(bool active MEMBER active)
    Q_PROPERTY(qint64 id MEMBER id)
    Q_PROPERTY(Level level MEMBER level)
    Q_PROPERTY(QDateTime at MEMBER at)
    Q_PROPERTY(QByteArray bytes MEMBER bytes)
    Q_PROPERTY(QObject *child MEMBER child)
public:
    // The values are 0, 1 and 2; JSON gives a level by this number.
    enum Level { Low, Mid, High };
    Q_ENUM(Level)
    int count = 0;
    double ratio = 0;
    QString name;
    bool active = false;
    qint64 id = 0;
    Level level = Low;
    QDateTime at;
    // A start value that is not empty, so bytes that were cleared can be told from bytes that were
    // never touched.
    QByteArray bytes = "unchanged";
    // Not owned, and null unless a test sets it; filling from JSON uses only an object that is
    // already there.
    QObject *child = nullptr;
};

class TargetItem : public QObject, public CollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString name MEMBER name)
public:
    explicit TargetItem(Collection *collection) : CollectionItem(collection) {}
    QString name;
};

class TargetItems : public TypedCollection<TargetItem> {};

TEST(JSONObjects, PropertiesAreSetByKind)
{
    // The expected local time further down depends on the zone, so it is fixed before anything is
    // converted.
    qputenv("TZ", "Europe/Vienna");
    tzset();
    Target target;
    Target child;
    // The nested object in the JSON is filled into this existing one.
    target.child = &child;
    // The kinds are mixed on purpose: a text for the integer count, a number for the name, an id
    // beyond 32 bits and the enum as a number. The member without a matching property is skipped
    // and does not make the result false.
    const Variant v = parse(
        QStringLiteral(R"({"count":"12","ratio":2.5,"name":7,"active":true,"id":5000000000,"level":2,)"
                       R"("at":"2020-05-06T07:08:09.010Z","unknown":1,"child":{"name":"inner","count":3}})"));
    EXPECT_TRUE(JSONVariantDataOf(v)->ToObject(&target));
    EXPECT_EQ(target.count, 12);
    EXPECT_EQ(target.ratio, 2.5);
    EXPECT_EQ(target.name, QStringLiteral("7"));
    EXPECT_TRUE(target.active);
    EXPECT_EQ(target.id, 5000000000LL);
    EXPECT_EQ(target.level, Target::High);
    // Checks the instant first and the stored local time next: 07:08 UTC is 09:08 in Vienna in
    // May, two hours ahead.
    EXPECT_EQ(target.at.toUTC(), QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9, 10), Qt::UTC));
    EXPECT_EQ(target.at.time(), QTime(9, 8, 9, 10)); // local time, summer offset
    EXPECT_EQ(child.name, QStringLiteral("inner"));
    EXPECT_EQ(child.count, 3);
    qunsetenv("TZ");
    tzset();

    EXPECT_FALSE(JSONVariantDataOf(parse(QStringLiteral("[1]")))->ToObject(&target));
    // The cast picks the overload for object pointers; a null target is answered with false.
    EXPECT_FALSE(JSONVariantDataOf(v)->ToObject(static_cast<QObject *>(nullptr)));
}

TEST(JSONObjects, BytesComeFromMarkedBase64)
{
    // One leading character that sets Base64 apart from ordinary text; without it the text is not
    // decoded.
    const QString marker(QChar(0xFFF0));
    const struct {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {marker + QStringLiteral("aGVsbG8="), "hello"},
        {marker + QStringLiteral("aGk="), "hi"},
        {marker + QStringLiteral("AAEC"), QByteArray("\x00\x01\x02", 3)},
        {marker, QByteArray()},                              // the marker alone: no bytes
        {marker + QStringLiteral("aGVsbG8"), QByteArray()},  // length no multiple of 4
        {marker + QStringLiteral("aGV$bG8="), QByteArray()}, // not Base64
        {QStringLiteral("aGVsbG8="), QByteArray()},          // no marker
    };
    for (const auto &c : cases) {
        Target target;
        Variant v;
        NewJSONObject(v);
        jsonSet(v, QStringLiteral("bytes"), Variant(c.text));
        JSONVariantDataOf(v)->ToObject(&target);
        // In the cases that cannot be decoded the property ends up empty instead of keeping its
        // "unchanged" start value.
        EXPECT_EQ(target.bytes, c.bytes) << c.text.toStdString();
    }
}

TEST(JSONObjects, ArraysFillStringListsAndCollections)
{
    StringList lines;
    lines.add(QStringLiteral("old"));
    EXPECT_TRUE(JSONVariantDataOf(parse(QStringLiteral("[\"a\",1,true,null]")))->ToObject(lines));
    // The old line is gone, so filling replaces the content. Items become text: true gives "True"
    // and null an empty line.
    EXPECT_EQ(lines.toQStringList(), (QStringList{"a", "1", "True", ""}));

    TargetItems items;
    // An item from before, which must be gone after the filling: the count is then two, not three.
    items.add();
    EXPECT_TRUE(
        JSONVariantDataOf(parse(QStringLiteral("[{\"name\":\"x\"},{\"name\":\"y\"}]")))->ToObject(items));
    ASSERT_EQ(items.count(), 2);
    EXPECT_EQ(items.item(0)->name, QStringLiteral("x"));
    EXPECT_EQ(items.item(1)->name, QStringLiteral("y"));
    // An element that is no object stops the filling.
    EXPECT_FALSE(JSONVariantDataOf(parse(QStringLiteral("[{\"name\":\"x\"},2,{}]")))->ToObject(items));
    // Filling ends at the number in second place, so the third element never gets an item.
    EXPECT_EQ(items.count(), 2);

    // A record that was never filled is no array, and that is answered with false.
    EXPECT_FALSE(TJSONVariantData().ToObject(lines));
}

TEST(JSONObjects, NoClassIsEverCreatedFromTheInput)
{
    Target target;
    // The input names a class that does exist, to show that such a name has no effect.
    const Variant v = parse(QStringLiteral("{\"child\":{\"ClassName\":\"QObject\",\"objectName\":\"x\"}}"));
    EXPECT_EQ(JSONVariantDataOf(jsonGet(v, QStringLiteral("child")))->ToNewObject(), nullptr);
    // The answer is still true: a nested object with no target to fill is passed over and the
    // property stays null.
    EXPECT_TRUE(JSONVariantDataOf(v)->ToObject(&target));
    EXPECT_EQ(target.child, nullptr);
}

} // namespace

#include "mvuVariantJSON_test.moc"
