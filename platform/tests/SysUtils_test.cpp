/*
 * Pins down the free functions for numbers, booleans, strings, paths and folders, mostly with
 * tables of inputs and expected results. Where a conversion has several forms, the same text goes
 * through each: the Try form reports failure by its result, the plain form raises EConvertError,
 * and the Def form returns the caller's substitute. The fixture supplies German settings, on which
 * the decimal comma and the message texts depend.
 */
#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>

using namespace mv;

namespace {

class GermanTexts : public mv::testing::GermanSettingsTest {};

// Blanks may lead but not follow. Hex covers the full 32-bit pattern, so $FFFFFFFF is -1, while
// decimal 2147483648 is out of range. Leading zeros do not count towards the width: $000000001 is
// accepted with nine digits, $1FFFFFFFF is not.
TEST_F(GermanTexts, StrToInt_DecimalHexAndSign)
{
    const struct {
        const char *text;
        int value;
    } good[] = {
        {"42", 42},
        {"  42", 42},
        {"-42", -42},
        {"+7", 7},
        {"007", 7},
        {"$FF", 255},
        {"0x1f", 31},
        {"0X1F", 31},
        {"x10", 16},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$FFFFFFFF", -1},
        {"$7FFFFFFF", INT32_MAX},
        {"$000000001", 1},
    };
    for (const auto &c : good) {
        SCOPED_TRACE(c.text);
        int v = 0;
        EXPECT_TRUE(TryStrToInt(QString::fromUtf8(c.text), v));
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(StrToInt(QString::fromUtf8(c.text)), c.value);
    }
    const char *bad[] = {"2147483648", "-2147483649", "42 ", "",    " ",  "4 2",          "1,5", "$", "0x",
                         "-",          "$1FFFFFFFF",  "abc", "--1", "$G", "\u0661\u0662", "1e3"};
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        // Starts at 5 to show that a failed conversion leaves the caller's variable alone.
        int v = 5;
        EXPECT_FALSE(TryStrToInt(QString::fromUtf8(text), v));
        EXPECT_EQ(v, 5);
        EXPECT_THROW(StrToInt(QString::fromUtf8(text)), EConvertError);
        EXPECT_EQ(StrToIntDef(QString::fromUtf8(text), -3), -3);
    }
    EXPECT_EQ(mv::testing::raisedMessage<EConvertError>([] { StrToInt("abc"); }),
              QStringLiteral("'abc' ist kein gültiger Integerwert"));
}

TEST_F(GermanTexts, StrToInt64_FullRange)
{
    // $FFFFFFFF is 4294967295 here, not -1 as in the 32-bit conversion; the sign bit is now the
    // 64th.
    const struct {
        const char *text;
        int64_t value;
    } good[] = {
        {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}, {"$FFFFFFFFFFFFFFFF", -1},
        {"$FFFFFFFF", 4294967295LL},        {" 2147483648", 2147483648LL},
    };
    for (const auto &c : good) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt64(QString::fromUtf8(c.text)), c.value);
    }
    const char *bad[] = {"9223372036854775808", "-9223372036854775809", "$1FFFFFFFFFFFFFFFF", "1 "};
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        int64_t v = 0;
        EXPECT_FALSE(TryStrToInt64(QString::fromUtf8(text), v));
        EXPECT_THROW(StrToInt64(QString::fromUtf8(text)), EConvertError);
        EXPECT_EQ(StrToInt64Def(QString::fromUtf8(text), 9), 9);
    }
}

TEST_F(GermanTexts, IntToStrAndIntToHex)
{
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(IntToStr(0), "0");
    // The second argument is a minimum width: 255 is padded to "00FF", but 0xABCDEF keeps its six
    // digits with a width of 2. For negative numbers the argument's type sets the length, so an
    // int16_t of -2 gives four digits.
    EXPECT_EQ(IntToHex(uint64_t(255), 4), "00FF");
    EXPECT_EQ(IntToHex(uint64_t(0), 0), "0");
    EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
    EXPECT_EQ(IntToHex(-1, 1), "FFFFFFFF"); // an int shows 32 bits
    EXPECT_EQ(IntToHex(int64_t(-1), 1), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(IntToHex(int16_t(-2), 2), "FFFE");
}

TEST_F(GermanTexts, StrToBool_WordsAndNumbers)
{
    // The words match in any case, and a number is true unless it is zero. Numbers use the decimal
    // comma, so "1,5" is true and "1.5" is refused.
    const struct {
        const char *text;
        bool value;
    } good[] = {
        {"True", true}, {"true", true}, {"FALSE", false}, {"0", false},
        {"-1", true},   {"1,5", true},  {"0,0", false},   {" 2 ", true},
    };
    for (const auto &c : good) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected value, so a conversion that writes nothing fails.
        bool v = !c.value;
        EXPECT_TRUE(TryStrToBool(QString::fromUtf8(c.text), v));
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(StrToBool(QString::fromUtf8(c.text)), c.value);
    }
    for (const char *text : {"yes", "1.5", "", "wahr"}) {
        SCOPED_TRACE(text);
        bool v = false;
        EXPECT_FALSE(TryStrToBool(QString::fromUtf8(text), v));
        EXPECT_THROW(StrToBool(QString::fromUtf8(text)), EConvertError);
    }
    EXPECT_EQ(BoolToStr(true), "-1");
    EXPECT_EQ(BoolToStr(false), "0");
    EXPECT_EQ(BoolToStr(true, true), "True");
    EXPECT_EQ(BoolToStr(false, true), "False");
}

TEST_F(GermanTexts, TrimRemovesControlCharactersOnly)
{
    // Blanks between a and b stay, as trimming works from the ends inwards.
    const QString text = QStringLiteral("\t\n a b \r\x01");
    EXPECT_EQ(Trim(text), "a b");
    EXPECT_EQ(TrimLeft(text), QStringLiteral("a b \r\x01"));
    EXPECT_EQ(TrimRight(text), QStringLiteral("\t\n a b"));
    const QString nbsp = QStringLiteral(" \u00A0x\u00A0 ");
    EXPECT_EQ(Trim(nbsp), QStringLiteral("\u00A0x\u00A0")); // not a character <= ' '
    EXPECT_EQ(Trim("   "), "");
    EXPECT_EQ(Trim(""), "");
}

TEST_F(GermanTexts, CaseMappingKeepsLength)
{
    // UpperCase and LowerCase change ASCII letters only; the Ansi forms also map umlauts. ß stays
    // in both, since SS would make the text longer.
    const QString text = QStringLiteral("straße äb Éz");
    EXPECT_EQ(UpperCase(text), QStringLiteral("STRAßE äB ÉZ"));
    EXPECT_EQ(LowerCase(QStringLiteral("STRAßE ÄB")), QStringLiteral("straße Äb"));
    EXPECT_EQ(AnsiUpperCase(text), QStringLiteral("STRAßE ÄB ÉZ"));
    EXPECT_EQ(AnsiLowerCase(QStringLiteral("ÄÖÜ AB")), QStringLiteral("äöü ab"));
    EXPECT_EQ(AnsiUpperCase(text).size(), text.size());
}

TEST_F(GermanTexts, CompareTextIgnoresCase)
{
    // Only the sign of the result counts. By plain character codes "abc" would come after "ABD".
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_GT(CompareText("b", "A"), 0);
    EXPECT_EQ(CompareText("Hallo", "hALLO"), 0);
    EXPECT_TRUE(SameText(QStringLiteral("Äpfel"), QStringLiteral("äPFEL")));
    EXPECT_FALSE(SameText("abc", "abcd"));
}

TEST_F(GermanTexts, QuotingAndDequoting)
{
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
    EXPECT_EQ(QuotedStr(""), "''");
    EXPECT_EQ(QuotedStr("a\"b", QLatin1Char('"')), "\"a\"\"b\"");
    // Text that does not start with the quote comes back unchanged, and so does 'abc with no
    // closing quote. What follows the closing quote is dropped: 'ab'c gives ab.
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"'abc'", "abc"}, {"abc", "abc"}, {"'it''s'", "it's"}, {"'abc", "'abc"}, {"'ab'c", "ab"}, {"''", ""},
        {"'", ""},        {"", ""},       {"x'a'", "x'a'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AnsiDequotedStr(QString::fromUtf8(c.text), QLatin1Char('\'')),
                  QString::fromUtf8(c.expected));
    }
}

TEST_F(GermanTexts, PosAndCopyAreOneBased)
{
    EXPECT_EQ(Pos("b", "abcb"), 2);
    // The third argument is where the search starts, yet the result still counts from the
    // beginning of the text. A start of 0 or past the end finds nothing.
    EXPECT_EQ(Pos("b", "abcb", 3), 4);
    EXPECT_EQ(Pos("b", "abcb", 5), 0);
    EXPECT_EQ(Pos("b", "abcb", 0), 0);
    EXPECT_EQ(Pos("", "abc"), 0);
    EXPECT_EQ(Pos("x", "abc"), 0);
    EXPECT_EQ(Pos("abc", "abc"), 1);

    // An index below 1 counts as 1 without shortening the count, so (-5, 2) still gives "ab". A
    // count beyond the end is cut off there.
    const struct {
        int index, count;
        const char *expected;
    } cases[] = {
        {1, 3, "abc"}, {2, 2, "bc"}, {0, 2, "ab"}, {-5, 2, "ab"}, {4, 10, "def"},
        {6, 1, "f"},   {7, 1, ""},   {2, 0, ""},   {2, -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + "," + std::to_string(c.count));
        EXPECT_EQ(Copy("abcdef", c.index, c.count), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(StringOfChar('-', 3), "---");
    EXPECT_EQ(StringOfChar('-', 0), "");
    EXPECT_EQ(StringOfChar('-', -2), "");
}

TEST_F(GermanTexts, PathPartsUseSlash)
{
    // The extension is looked for after the last slash, so the dot in /a.d/b does not count. The
    // folder form drops the final slash, except for the root "/" and for "a//", which stay whole.
    const struct {
        const char *name, *path, *dir, *file, *ext;
    } cases[] = {
        {"/home/a/b.txt", "/home/a/", "/home/a", "b.txt", ".txt"},
        {"b.tar.gz", "", "", "b.tar.gz", ".gz"},
        {"/b", "/", "/", "b", ""},
        {"/a.d/b", "/a.d/", "/a.d", "b", ""},
        {"a//b", "a//", "a//", "b", ""},
        {"dir/", "dir/", "dir", "", ""},
        {"x/.hidden", "x/", "x", ".hidden", ".hidden"},
        {"file.", "", "", "file.", "."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(ExtractFilePath(name), QString::fromUtf8(c.path));
        EXPECT_EQ(ExtractFileDir(name), QString::fromUtf8(c.dir));
        EXPECT_EQ(ExtractFileName(name), QString::fromUtf8(c.file));
        EXPECT_EQ(ExtractFileExt(name), QString::fromUtf8(c.ext));
    }
    EXPECT_EQ(ChangeFileExt("/a.d/b.txt", ".pdf"), "/a.d/b.pdf");
    EXPECT_EQ(ChangeFileExt("/a.d/b", ".pdf"), "/a.d/b.pdf");
    EXPECT_EQ(ChangeFileExt("b.txt", ""), "b");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
    // An empty path turns into the root folder, so callers must check for empty before appending a
    // name.
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp/"), "/tmp");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp"), "/tmp");
}

TEST_F(GermanTexts, FilesAndFolders)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString base = IncludeTrailingPathDelimiter(tmp.path());
    const QString file = base + "datei.txt";
    ASSERT_TRUE(mv::testing::writeFileBytes(file, QByteArray()));

    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(base + "fehlt.txt"));
    EXPECT_FALSE(FileExists(tmp.path())); // a folder is no file
    EXPECT_FALSE(FileExists(""));
    EXPECT_TRUE(DirectoryExists(tmp.path()));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_FALSE(DirectoryExists(""));

    const QString deep = base + "a/b/c";
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(ForceDirectories(deep + "/"));     // exists already
    EXPECT_FALSE(ForceDirectories(file + "/sub")); // a file is in the way
    // An empty name raises, whereas a blocked path just returns false.
    EXPECT_THROW(ForceDirectories(""), EInOutError);
}

} // namespace
