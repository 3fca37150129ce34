/*
 * Exercises the functions registered for the expression evaluator, mostly by evaluating
 * expressions and comparing both the resulting text and its type. The registry itself is queried
 * with a name and a parameter count, since the two together select a function. Many functions also
 * depend on shared state such as the clock, the own country, the default connection, host hooks or
 * application values. Tests and fixtures set that state up first and reset it afterwards, so that
 * one test does not change the results of the next.
 */
#include "controls/mvuEvaluatorReg.h"

#include "base/mvhAppConsts.h"
#include "base/mvhDBUtils.h"
#include "base/mviDataSet.h"
#include "base/mvuAppUtils.h"
#include "base/mvuSysUtils.h"
#include "controls/mvcEvaluator.h"
#include "controls/mvcPIData.h"
#include "controls/mvuAppValues.h"
#include "controls/mvuEvaluatorUtils.h"
#include "controls/mvuExpressions.h"
#include "data/mvcDBConnection.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace mv;

// An expression literal for any text: quotes doubled.
QString quoted(const QString &text)
{
    QString result = text;
    // A single quote would end the literal early: da's.txt becomes 'da''s.txt'.
    result.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + result + QLatin1Char('\'');
}

// The expected value is its text under German settings. The type is kept separately because the
// text "0" may come from an integer as well as from a float.
struct Case {
    const char *expression;
    const char *expected; // UTF-8
    TExprType type;
};

class EvaluatorRegTest : public mv::testing::GermanSettingsTest {
protected:
    QString evaluate(const QString &text)
    {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions
        // returning void. After a failed evaluation the error is reported and the test goes on, so
        // clean-up code further down still runs.
        EXPECT_TRUE(evaluator.Evaluate(text))
            << text.toStdString() << ": " << evaluator.LastError().toStdString();
        return evaluator.AsString();
    }
    void expectCases(std::initializer_list<Case> cases)
    {
        for (const Case &c : cases) {
            const QString expression = QString::fromUtf8(c.expression);
            EXPECT_EQ(evaluate(expression), QString::fromUtf8(c.expected)) << c.expression;
            // Asks for the type of the expression evaluated one line above, so the two checks must
            // stay in this order.
            EXPECT_EQ(evaluator.ExprType(), c.type) << c.expression;
        }
    }
    // The message with which the evaluation fails; none when it succeeds.
    std::optional<QString> failure(const QString &text)
    {
        if (evaluator.Evaluate(text))
            return std::nullopt;
        return evaluator.LastError();
    }
    // Shared by all evaluations of a test: a new Evaluate replaces the previous result, while a
    // connection set on it stays.
    TXEvaluator evaluator;
};

// ---- Registration -----------------------------------------------------------------------------------------

TEST(EvaluatorRegistration, EveryNameAndCount_IsFound)
{
    // Each name with parameter counts under which it must be found. Where a function takes an open
    // number of parameters, as SQLPEEK with 2, 3 and 9, the counts are samples.
    const struct {
        const char *name;
        std::initializer_list<int> counts;
    } names[] = {
        {"CNR1", {1}},
        {"CINT", {1}},
        {"CNR0", {1}},
        {"VALUEOUTOF", {2, 3}},
        {"NAMEOUTOF", {2}},
        {"FLOATVALUEOUTOF", {2, 3}},
        {"DATEVALUEOUTOF", {2, 3}},
        {"DATE", {0}},
        {"YEAR", {1}},
        {"MONTH", {1}},
        {"MONTHNAME", {1}},
        {"DAY", {1}},
        {"STRIIF", {3}},
        {"DTMIIF", {3}},
        {"PROZENT", {2}},
        {"CALCDB", {2}},
        {"GETHASHCODE", {1}},
        {"GETTOKEN", {2}},
        {"TRIM", {1}},
        {"TRIMNL", {1}},
        {"TRIMNLR", {1}},
        {"NOT0", {1}},
        {"FORMAT", {2}},
        {"GROUPDATEVALUE", {1}},
        {"GROUPDATEVALUEDAYS", {1}},
        {"GROUPDATEDISPLAY", {1}},
        {"GROUPDATEDISPLAYDAYS", {1}},
        {"FORMATFLOAT", {2}},
        {"FORMATDATE", {2}},
        {"FORMATDATETIME", {2}},
        {"WORKWEEK", {1}},
        {"SORTDATE", {1}},
        {"TIMEDIFFERENCE", {2}},
        {"TIMEDIF", {2}},
        {"TIMEDIFFERENCENUM", {2}},
        {"TIMEDIFNUM", {2}},
        {"SQLDATE", {1}},
        {"SQLPEEK", {2, 3, 9}},
        {"LONGTIME", {1}},
        {"EXTRACTLINE", {2}},
        {"LINE", {2}},
        {"GETLINE", {2}},
        {"COPY", {2, 3}},
        {"EXTRACTTEXTPART", {1}},
        {"ENCODEPWD", {2}},
        {"REDUCE", {2}},
        {"HTMLCR", {1}},
        {"HTMLCODE", {1}},
        {"HTMLCALL", {1}},
        {"DECODEPWD", {2}},
        {"GENERATEPWD", {1}},
        {"DECHIFFRE", {2}},
        {"CHIFFREEX", {2}},
        {"BINSTRTOHEX", {1}},
        {"VALUE", {2}},
        {"GETVALUE", {2}},
        {"DTMVALUE", {2}},
        {"GETDTMVALUE", {2}},
        {"PERSON", {4, 5}},
        {"ZUHANDEN", {4, 5}},
        {"EINZELANREDE", {1}},
        {"GANREDE", {2, 6, 7, 12}},
        {"GARZTANREDE", {6}},
        {"GANREDEDB", {2, 12}},
        {"APPVALUE", {2}},
        {"ORTSNAME", {3}},
        {"POSTORTSNAME", {3}},
        {"TELEFON", {4}},
        {"INTERNATIONALPHONE", {4}},
        {"TELEFON2", {4}},
        {"TELEFON3", {4, 6}},
        {"VARREPLACE", {2, 5}},
        {"VARREPLACERTF", {2, 5}},
        {"GETFULLAMOUNT", {6}},
        {"STRCOMBINE", {2, 3}},
        {"REPLACE", {3}},
        {"REPLACEALL", {3}},
        {"BULKREPLACENAME", {2, 3}},
        {"BULKREPLACEVALUE", {2, 3}},
        {"FORMATIBAN", {1, 2}},
        {"FORCERTF", {1, 3}},
        {"BBNNUMMER", {1}},
        {"SETOF", {2, 3}},
        {"SETOFWITHCAPTION", {3, 4}},
        {"NAMESOF", {1, 2}},
        {"VALUESOF", {1, 2}},
        {"TVAKTPOS", {1}},
        {"TVAKTPOSNAME", {1}},
        {"TVAKTPOSWERT", {1}},
        {"TVAKTPOSCODE", {2}},
        {"GETMTBFROMTPT", {1}},
        {"GETMTBFROMVERK", {1}},
        {"TRANSLATE", {2}},
        {"FILEEXISTS", {1}},
        {"GETQRDATAFROMRCH", {1}},
        {"GETQRDATAFROMEAJ", {1}},
        {"CALCULATEPAYMENTQRTEXT", {6}},
    };
    for (const auto &entry : names) {
        const QString name = QString::fromLatin1(entry.name);
        for (const int count : entry.counts)
            EXPECT_NE(FindEvaluatorFunction(name, count), nullptr) << entry.name << " " << count;
        // Names are found ignoring case.
        EXPECT_NE(FindEvaluatorFunction(name.toLower(), *entry.counts.begin()), nullptr) << entry.name;
    }

    // Counts that are not registered are not found.
    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("DAY"), 2), nullptr);
    // Its neighbour GANREDE is registered for 7 parameters, GARZTANREDE for 6 alone.
    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("GARZTANREDE"), 7), nullptr);
    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("VARREPLACE"), 1), nullptr);
    // An open number of parameters still has a lower limit.
    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("SQLPEEK"), 0), nullptr);

    // A second start-up would register the same keys again and is refused.
    EXPECT_THROW(startEvaluatorReg(), Exception);
}

// The parser's COPY and the evaluator's DATE come first; the registered ones answer through the registry.
TEST_F(EvaluatorRegTest, ShadowedCopyAndDate_StillWorkThroughTheRegistry)
{
    // Evaluate succeeds with two parameters; the complaint comes only when the value is read. A
    // successful Evaluate is therefore no proof that a result can be fetched.
    ASSERT_TRUE(evaluator.Evaluate(QStringLiteral("COPY('abcdef', 3)")));
    EXPECT_EQ(mv::testing::raisedMessage<EExpression>([&] { evaluator.AsString(); }),
              QStringLiteral("Invalid parameter to COPY"));

    // Built by hand to get past the parser and call the registered function directly. The list
    // takes ownership of the literals.
    TParameterList parameters;
    parameters.Add(std::make_unique<TStringLiteral>(QStringLiteral("abcdef")));
    parameters.Add(std::make_unique<TIntegerLiteral>(3));
    // With two parameters the text is copied from position 3, counted from 1, to its end.
    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("COPY"), 2)(&evaluator, &parameters)->AsString(),
              QStringLiteral("cdef"));
    // Extends the same list, so the call below has three parameters and copies 2 characters from
    // position 3.
    parameters.Add(std::make_unique<TIntegerLiteral>(2));
    EXPECT_EQ(FindEvaluatorFunction(QStringLiteral("COPY"), 3)(&evaluator, &parameters)->AsString(),
              QStringLiteral("cd"));

    // Holds the clock at 15:30, so a time of day left in the result of DATE would show.
    ScopedClock clock(QDateTime(QDate(2025, 12, 24), QTime(15, 30)));
    // DATE takes no parameters, so no list is passed. The caller owns the returned expression.
    const std::unique_ptr<TExpression> today =
        FindEvaluatorFunction(QStringLiteral("DATE"), 0)(&evaluator, nullptr);
    EXPECT_EQ(today->ExprType(), ttDateTime);
    // Whole days since 30 December 1899, without the fraction that 15:30 would add.
    EXPECT_EQ(today->AsFloat(), 46015.0);
}

// ---- Numbers ----------------------------------------------------------------------------------------------

TEST_F(EvaluatorRegTest, Numbers)
{
    // PROZENT(200, 50) is 50 / 200, and CALCDB(200, 50) is (200 - 50) / 200 * 100; a first value
    // of 0 gives 0 instead of a division. CNR1 turns 0 and empty text into 1, CNR0 turns empty
    // text into 0. CINT allows blanks around a whole number and gives 0 for the rest, including
    // 3000000000, which exceeds 32 bits. GETFULLAMOUNT adds surcharges by level: level 2 gives 100
    // + 10 + 20, levels 3 and 98 add 30, and level 99 adds 40 as well. NOT0 blanks exactly "0",
    // not "00" or " 0".
    expectCases({
        {"PROZENT(200, 50)", "0,25", ttFloat},
        {"PROZENT(0, 50)", "0", ttFloat},
        {"CALCDB(200, 50)", "75", ttFloat},
        {"CALCDB(0, 50)", "0", ttFloat},
        {"CNR1(0)", "1", ttFloat},
        {"CNR1(2.5)", "2,5", ttFloat},
        {"CNR1('')", "1", ttFloat},
        {"CNR0('')", "0", ttFloat},
        {"CNR0(-3)", "-3", ttFloat},
        {"CINT(' 42 ')", "42", ttInteger},
        {"CINT('4x')", "0", ttInteger},
        {"CINT(3000000000)", "0", ttInteger},
        {"CINT(2.5)", "0", ttInteger},
        {"GETFULLAMOUNT(0, 100, 10, 20, 30, 40)", "100", ttFloat},
        {"GETFULLAMOUNT(2, 100, 10, 20, 30, 40)", "130", ttFloat},
        {"GETFULLAMOUNT(3, 100, 10, 20, 30, 40)", "160", ttFloat},
        {"GETFULLAMOUNT(98, 100, 10, 20, 30, 40)", "160", ttFloat},
        {"GETFULLAMOUNT(99, 100, 10, 20, 30, 40)", "200", ttFloat},
        {"GETHASHCODE('abc')", "1043745117", ttInteger},
        {"GETHASHCODE('ABC')", "1043745117", ttInteger},
        {"NOT0('0')", "", ttString},
        {"NOT0(0)", "", ttString},
        {"NOT0('00')", "00", ttString},
        {"NOT0(' 0')", " 0", ttString},
    });
}

// ---- Dates and times --------------------------------------------------------------------------------------

class EvaluatorRegDateTest : public EvaluatorRegTest {
protected:
    // Wednesday, 24 December 2025, 15:30.
    ScopedClock clock{QDateTime(QDate(2025, 12, 24), QTime(15, 30))};
};

// The cases using DATE depend on the fixture's clock. Today is a Wednesday, so DATE - 1 is shown
// as Dienstag, and its group value is 1 where today's is 0.
TEST_F(EvaluatorRegDateTest, DatesAndTimes)
{
    // Dates are day numbers counted from 30.12.1899. A difference of one day read as a date is
    // therefore 31.12.1899, and the NUM variants return the plain number instead. A date of 0
    // counts as no date and is formatted as empty text. LONGTIME does not wrap at a day: 1.5 days
    // are 36:00, and -0.25 is - 6:00. WORKWEEK puts Monday, 29.12.2025, into week 1, because that
    // week contains the first Thursday of 2026.
    expectCases({
        {"YEAR(#24.12.2025#)", "2025", ttInteger},
        {"MONTH(#24.12.2025#)", "12", ttInteger},
        {"DAY(#24.12.2025#)", "24", ttInteger},
        {"DAY(46015)", "24", ttInteger},
        {"MONTHNAME(3)", "März", ttString},
        {"MONTHNAME(12)", "Dezember", ttString},
        {"MONTHNAME(13)", "", ttString},
        {"MONTHNAME(0)", "", ttString},
        {"DTMIIF(1 = 1, #01.02.2025#, #03.04.2025#)", "01.02.2025", ttDateTime},
        {"DTMIIF(1 = 2, #01.02.2025#, #03.04.2025#)", "03.04.2025", ttDateTime},
        {"FORMATDATE(0, 'dd.mm.yyyy')", "", ttString},
        {"FORMATDATE(-1, 'dd.mm.yyyy')", "", ttString},
        {"FORMATDATE(#24.12.2025#, 'yyyy-mm-dd')", "2025-12-24", ttString},
        {"FORMATDATETIME('dd.mm.yyyy hh:nn', #24.12.2025# + 0.5)", "24.12.2025 12:00", ttString},
        {"FORMATDATETIME('dd.mm.yyyy', 0)", "", ttString},
        {"WORKWEEK(#29.12.2025#)", "1", ttString},
        {"WORKWEEK(#24.12.2025#)", "52", ttString},
        {"WORKWEEK(0)", "", ttString},
        {"SORTDATE(#24.12.2025# + 0.5)", "20251224120000", ttString},
        {"SORTDATE(0)", "", ttString},
        {"TIMEDIFFERENCE(#02.01.2025#, #01.01.2025#)", "31.12.1899", ttDateTime},
        {"TIMEDIF(#02.01.2025#, #01.01.2025#)", "31.12.1899", ttDateTime},
        {"TIMEDIFFERENCENUM(#02.01.2025#, #01.01.2025#)", "1", ttFloat},
        {"TIMEDIFNUM(2.5, 1)", "1,5", ttFloat},
        {"LONGTIME(1.5)", "36:00", ttString},
        {"LONGTIME(-0.25)", "- 6:00", ttString},
        {"GROUPDATEVALUE(DATE)", "0", ttInteger},
        {"GROUPDATEVALUE(DATE - 1)", "1", ttInteger},
        {"GROUPDATEVALUEDAYS(DATE)", "-7", ttInteger},
        {"GROUPDATEDISPLAY(DATE)", "Heute", ttString},
        {"GROUPDATEDISPLAYDAYS(DATE)", "Heute", ttString},
        {"GROUPDATEDISPLAYDAYS(DATE - 1)", "Dienstag", ttString},
    });
}

TEST_F(EvaluatorRegDateTest, SQLDate_UsesTheSQLDatePattern)
{
    // The pattern is a global, so it is saved here and put back below for the tests that follow.
    const QString saved = SQLDateFormat;
    // The double quotes mark literal text inside the pattern, so the single quotes within them
    // appear in the result around the date.
    SQLDateFormat = QStringLiteral("\"'\"yyyy-mm-dd\"'\"");
    EXPECT_EQ(evaluate(QStringLiteral("SQLDATE(#24.12.2025#)")), QStringLiteral("'2025-12-24'"));
    SQLDateFormat = saved;
}

// ---- Texts ------------------------------------------------------------------------------------------------

TEST_F(EvaluatorRegTest, Texts)
{
    // TRIMNL and TRIMNLR trim and then put a line break before or after the text, but none when
    // nothing is left. REDUCE drops blanks, converts to upper case and cuts: "ab cd" becomes
    // "ABCD" and then "ABC". GETTOKEN respects case in its delimiter, REPLACE ignores case in its
    // search text. BINSTRTOHEX works on ANSI bytes, so the euro sign is the single byte 80. In
    // REPLACEALL a written #13#10 means a line break as search or replacement text, but the same
    // characters inside the searched text are left alone. FORMAT returns texts and booleans
    // unformatted.
    expectCases({
        {"TRIM('  a b \t')", "a b", ttString},
        {"TRIMNL('x')", "\r\nx", ttString},
        {"TRIMNL('  ')", "", ttString},
        {"TRIMNLR(' x ')", "x\r\n", ttString},
        {"TRIMNLR(' ')", "", ttString},
        {"STRIIF(1 > 2, 'a', 'b')", "b", ttString},
        {"STRIIF(TRUE, 'a', 'b')", "a", ttString},
        {"FORMAT(1.5, '0.00')", "1,50", ttString},
        {"FORMAT(7, '000')", "007", ttString},
        {"FORMAT(#24.12.2025#, 'yyyy')", "2025", ttString},
        {"FORMAT('abc', '0.00')", "abc", ttString},
        {"FORMAT(TRUE, '0.00')", "TRUE", ttString},
        {"FORMATFLOAT('#,##0.00', 1234.5)", "1.234,50", ttString},
        {"GETTOKEN('a;b;c', ';')", "a", ttString},
        {"GETTOKEN('abc', ';')", "abc", ttString},
        {"GETTOKEN('aXb', 'x')", "aXb", ttString},
        {"EXTRACTLINE('a\r\nb\r\nc', 2)", "b", ttString},
        {"LINE('a\r\nb\r\nc', 1)", "a", ttString},
        {"GETLINE('a\r\nb\r\nc', 9)", "", ttString},
        {"EXTRACTTEXTPART('Massage (MA)')", "MA", ttString},
        {"EXTRACTTEXTPART('Massage')", "Massage", ttString},
        {"REDUCE('ab cd', 3)", "ABC", ttString},
        {"HTMLCR('a#13#10b')", "a<br>b", ttString},
        {"HTMLCODE('a<b & c')", "a&lt;b%20&amp;%20c", ttString},
        {"HTMLCALL('ä')", "&auml;", ttString},
        {"BINSTRTOHEX('Aä€')", "41E480", ttString},
        {"STRCOMBINE('a', 'b', ' - ')", "a - b", ttString},
        {"STRCOMBINE('a', '  ', ' - ')", "a", ttString},
        {"STRCOMBINE('', 'b', ' - ')", "b", ttString},
        {"STRCOMBINE('a', 'b')", "ab", ttString},
        {"REPLACE('Aha aha', 'AHA', 'x')", "x x", ttString},
        {"REPLACE('abc', '', 'x')", "abc", ttString},
        {"REPLACEALL('a\r\nb\r\nc', '#13#10', ', ')", "a, b, c", ttString},
        {"REPLACEALL('a|b', '|', '#13#10')", "a\r\nb", ttString},
        {"REPLACEALL('a#13#10b', '#13#10', '-')", "a#13#10b", ttString},
        {"FILEEXISTS('/no/such/file')", "FALSE", ttBoolean},
        {"FILEEXISTS('')", "FALSE", ttBoolean},
    });
}

TEST_F(EvaluatorRegTest, VarReplace_NumberedPlaceholders)
{
    // A placeholder ends with its own percent sign, so %10% is not taken for %1%, and a number
    // without a replacement stays in the text. The RTF variant puts a backslash before braces and
    // backslashes of the inserted value, which would otherwise act as RTF control characters.
    expectCases({
        {"VARREPLACE('%1% und %2%', 'a', 'b')", "a und b", ttString},
        {"VARREPLACE('%1%%1%', 'y')", "yy", ttString},
        // A replacement takes part in the later rounds.
        {"VARREPLACE('%1%', '%2%', 'x')", "x", ttString},
        {"VARREPLACE('%10%', 1, 2, 3, 4, 5, 6, 7, 8, 9, 'zehn')", "zehn", ttString},
        {"VARREPLACE('%3%', 'a')", "%3%", ttString},
        {"VARREPLACERTF('x%1%', '{a}\\')", "x\\{a\\}\\\\", ttString},
        // One parameter is not enough: the name stays unresolved.
        {"VARREPLACE('%1%')", "#VARREPLACE#", ttString},
        {"VARREPLACERTF('%1%')", "#VARREPLACERTF#", ttString},
    });
}

TEST_F(EvaluatorRegTest, ForceRTF_WrapsPlainText)
{
    // Font and size are left out here, so the defaults apply. RTF gives sizes in half points: fs24
    // is 12 point, and the 10 of the next call becomes fs20. The brace is escaped, since it would
    // open a group.
    const QString plain = evaluate(QStringLiteral("FORCERTF('a{b')"));
    EXPECT_TRUE(plain.startsWith(QStringLiteral("{\\rtf1"))) << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("Times New Roman")));
    EXPECT_TRUE(plain.contains(QStringLiteral("a\\{b")));
    EXPECT_TRUE(plain.contains(QStringLiteral("\\fs24")));

    const QString arial = evaluate(QStringLiteral("FORCERTF('x', 'Arial', 10)"));
    EXPECT_TRUE(arial.contains(QStringLiteral("Arial")));
    EXPECT_TRUE(arial.contains(QStringLiteral("\\fs20")));

    // Text that is RTF already comes back unchanged and is not wrapped a second time.
    EXPECT_EQ(evaluate(QStringLiteral("FORCERTF('{\\rtf1 x}')")), QStringLiteral("{\\rtf1 x}"));
}

TEST_F(EvaluatorRegTest, FileExists_SeesFilesButNotFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The apostrophe in the name makes the test depend on quoted; without the doubling the
    // expression would not parse.
    const QString file = dir.filePath(QStringLiteral("da's.txt"));
    ASSERT_TRUE(mv::testing::writeFileBytes(file, "x"));
    EXPECT_EQ(evaluate(QStringLiteral("FILEEXISTS(%1)").arg(quoted(file))), QStringLiteral("TRUE"));
    // The folder does exist, so FALSE shows that more than the mere path is checked.
    EXPECT_EQ(evaluate(QStringLiteral("FILEEXISTS(%1)").arg(quoted(dir.path()))), QStringLiteral("FALSE"));
}

// ---- Name=value texts -------------------------------------------------------------------------------------

TEST_F(EvaluatorRegTest, NameValueTexts)
{
    // Pairs are divided by commas unless another separator is given. 'a=1,5;b=2' needs the ';', or
    // the decimal comma would cut the number. Names ignore case. GETVALUE respects double quotes,
    // which keep "b=x y" together. VALUEOUTOF's typed variants turn bad text into 0 or an empty
    // date, whereas DTMVALUE fails, as checked below the table. DTMVALUE reads a day number: 1,5
    // is noon on 31.12.1899. In BULKREPLACENAME the second text maps old to new names, and TRUE
    // drops the lines that have no mapping.
    expectCases({
        {"VALUEOUTOF('a=1,b=2', 'B')", "2", ttString},
        {"VALUEOUTOF('a=1;b=2', 'b', ';')", "2", ttString},
        {"VALUEOUTOF('a=1,b=2', 'c')", "", ttString},
        {"FLOATVALUEOUTOF('a=1,5;b=2', 'a', ';')", "1,5", ttFloat},
        {"FLOATVALUEOUTOF('a=x', 'a')", "0", ttFloat},
        {"DATEVALUEOUTOF('d=24.12.2025', 'd')", "24.12.2025", ttDateTime},
        {"DATEVALUEOUTOF('d=kein Datum', 'd')", "", ttDateTime},
        {"NAMEOUTOF('a=1;b=2', '2')", "b", ttString},
        {"NAMEOUTOF('a=1;b=2', '3')", "", ttString},
        {"VALUE('a=1,b=2', 'b')", "2", ttString},
        {"GETVALUE('a=1,\"b=x y\"', 'b')", "x y", ttString},
        {"DTMVALUE('\"x=1,5\"', 'x')", "31.12.1899 12:00:00", ttDateTime},
        {"GETDTMVALUE('x=46015', 'x')", "24.12.2025", ttDateTime},
        {"NAMESOF('a=1\r\nb=2', ';')", "a;b", ttString},
        {"NAMESOF('a=1\r\nb=2')", "a\r\nb", ttString},
        {"VALUESOF('a=1\r\nb=2', ';')", "1;2", ttString},
        {"VALUESOF('a=1\r\nb=2')", "1\r\n2", ttString},
        {"BULKREPLACENAME('a=1\r\nb=2', 'a=x')", "x=1\r\nb=2\r\n", ttString},
        {"BULKREPLACENAME('a=1\r\nb=2', 'a=x', TRUE)", "x=1\r\n", ttString},
        {"BULKREPLACEVALUE('a=1\r\nb=2', 'b=y', FALSE)", "a=1\r\ny=2\r\n", ttString},
    });
    // A value that is no number is a conversion error and ends the evaluation.
    EXPECT_TRUE(failure(QStringLiteral("DTMVALUE('x=abc', 'x')")).has_value());
}

// ---- Persons, addresses and phones ------------------------------------------------------------------------

TEST_F(EvaluatorRegTest, PersonsAndSalutations)
{
    // The first code selects the form: '2' a man, '3' a woman, '4' a family, for which PERSON
    // omits title and first name. An unknown code gives Firma in EINZELANREDE. A salutation
    // supplied by the caller, such as 'Lieber Max' or 'Hallo Max', wins over the one that would be
    // built. For code '1' GANREDE addresses the contact person, here code '3' and Berg, not 'Firma
    // X'. The flag 'D' switches to the informal form with the first name, hence "Liebe Anna".
    expectCases({
        {"PERSON('2', 'Dr.', 'Max', 'Berg')", "Hr. Dr. Max Berg", ttString},
        {"PERSON('2', 'Dr.', 'Max', 'Berg', 'MSc')", "Hr. Dr. Max Berg, MSc", ttString},
        {"PERSON('4', 'Dr.', 'Max', 'Berg', 'MSc')", "Fam. Berg", ttString},
        // Title comes second in the call but is the routine's fourth argument.
        {"ZUHANDEN('3', 'Dr.', 'Anna', 'Berg')", "Frau Dr. Anna Berg", ttString},
        {"ZUHANDEN('2', '', 'Max', 'Berg', 'jun.')", "Herrn Max Berg, jun.", ttString},
        {"EINZELANREDE('3')", "Frau", ttString},
        {"EINZELANREDE('x')", "Firma", ttString},
        {"EINZELANREDE('4')", "", ttString},
        {"GANREDE('2', 'Berg', '', '', '', '')", "Sehr geehrter Herr Berg", ttString},
        {"GANREDE('1', 'Firma X', '3', 'Berg', 'Dr.', '', '')", "Sehr geehrte Frau Dr. Berg", ttString},
        {"GARZTANREDE('0', '', 'Dr. Berg', 'x', 'y', 'z')", "Sehr geehrte Damen und Herren", ttString},
        {"GARZTANREDE('2', 'Lieber Max', 'Dr. Berg', 'x', 'y', 'z')", "Lieber Max", ttString},
        {"GANREDE('4', '', '', 'Berg', '', '', '', '', '', '', 0, '')", "Sehr geehrte Familie", ttString},
        {"GANREDEDB('2', '', '3', 'Berg', 'Anna', '', '', '', 'D', '', 0, '')", "Liebe Anna", ttString},
        {"GANREDE('2', '', '2', 'Berg', 'Max', 'Dr.', '', '', '', 'Hallo Max', 0, '')", "Hallo Max",
         ttString},
        // Without the default connection nothing is read.
        {"GANREDE(1, 2)", "", ttString},
        {"GANREDEDB(1, 2)", "", ttString},
    });
}

class EvaluatorRegPlaceTest : public EvaluatorRegTest {
protected:
    void SetUp() override
    {
        // These globals are changed for the tests of this fixture and restored in TearDown, which
        // gtest runs even after a failed check.
        savedCountry = OwnCountryCode;
        savedArea = OwnAreaCode;
        // Numbers and places are formatted relative to this country and area: what matches them is
        // left out of the short forms.
        OwnCountryCode = QStringLiteral("A");
        OwnAreaCode = QStringLiteral("0662");
        // POSTORTSNAME takes the country line of a foreign address from this table and writes it
        // in capitals.
        CountryNames().setValue(QStringLiteral("D"), QStringLiteral("Deutschland"));
    }
    void TearDown() override
    {
        OwnCountryCode = savedCountry;
        OwnAreaCode = savedArea;
        CountryNames().setValue(QStringLiteral("D"), QString());
    }
    QString savedCountry;
    QString savedArea;
};

TEST_F(EvaluatorRegPlaceTest, PlacesAndPhones)
{
    // TELEFON shortens as far as it can: within 0662 the number alone, elsewhere in the country
    // with area code, abroad as +49 89 with the leading 0 of 089 dropped. For Italy the 0 is part
    // of the number and stays: +39 06. INTERNATIONALPHONE writes the country code even for the own
    // country. TELEFON2 sets the extension off with a blank instead of a hyphen. TELEFON3 takes
    // its separators as parameters, first the one between the parts and then the one before the
    // extension, and uses none when they are missing.
    expectCases({
        {"ORTSNAME('A', '5020', 'Salzburg')", "5020 Salzburg", ttString},
        {"ORTSNAME('D', '80331', 'München')", "D 80331 München", ttString},
        {"POSTORTSNAME('A', '5020', 'Salzburg')", "5020 Salzburg", ttString},
        {"POSTORTSNAME('D', '80331', 'München')", "80331 München\r\nDEUTSCHLAND", ttString},
        {"TELEFON('A', '0662', '123456', '')", "123456", ttString},
        {"TELEFON('A', '01', '123456', '20')", "01 123456-20", ttString},
        {"TELEFON('D', '089', '123456', '')", "+49 89 123456", ttString},
        {"TELEFON('A', '', '', '')", "", ttString},
        {"INTERNATIONALPHONE('A', '0662', '123456', '')", "+43 662 123456", ttString},
        {"INTERNATIONALPHONE('I', '06', '123456', '9')", "+39 06 123456-9", ttString},
        {"TELEFON2('A', '01', '123456', '20')", "01 123456 20", ttString},
        {"TELEFON3('A', '0662', '123456', '20', '/', '-')", "+43/662/123456-20", ttString},
        {"TELEFON3('A', '0662', '123456', '')", "+43662123456", ttString},
    });
}

// ---- Passwords and scrambling -----------------------------------------------------------------------------

TEST_F(EvaluatorRegTest, Passwords)
{
    const QString stored = evaluate(QStringLiteral("ENCODEPWD('geheim', 'Schlüssel')"));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("PWD"))) << stored.toStdString();
    // The prefix alone would satisfy the check above; this one makes sure that the password behind
    // it is not readable as it stands.
    EXPECT_NE(stored, QStringLiteral("PWDgeheim"));
    // quoted is needed because the encoded text may contain an apostrophe.
    EXPECT_EQ(evaluate(QStringLiteral("DECODEPWD(%1, 'Schlüssel')").arg(quoted(stored))),
              QStringLiteral("geheim"));
    EXPECT_EQ(evaluate(QStringLiteral("DECODEPWD(ENCODEPWD('geheim', 'k'), 'k')")), QStringLiteral("geheim"));

    // The input is made by calling the routine directly, because CHIFFREEX uses the other
    // scrambler and DECHIFFRE could not undo it.
    const QString scrambled = ScrambleText(QStringLiteral("Text 123"), QStringLiteral("k"));
    EXPECT_EQ(evaluate(QStringLiteral("DECHIFFRE(%1, 'k')").arg(quoted(scrambled))),
              QStringLiteral("Text 123"));
    // The alternative scrambler has no inverse; the key makes a difference.
    const QString alt = evaluate(QStringLiteral("CHIFFREEX('Text 123', 'k')"));
    EXPECT_EQ(alt, ScrambleTextAlt(QStringLiteral("Text 123"), QStringLiteral("k")));
    EXPECT_NE(alt, evaluate(QStringLiteral("CHIFFREEX('Text 123', 'anders')")));
}

TEST_F(EvaluatorRegTest, GeneratedPasswords_FollowTheirPattern)
{
    // Each pattern character yields one character: C and c a consonant in upper or lower case, v a
    // vowel, 9 a digit, ! a special character. The result varies from run to run, so the checks
    // ask for membership in a set and not for a fixed text.
    const QString password = evaluate(QStringLiteral("GENERATEPWD('Cvcv99!')"));
    // Must stop the test on failure, since the lines below index up to position 6.
    ASSERT_EQ(password.size(), 7);
    EXPECT_TRUE(QStringLiteral("BCDFGHKLMNPQRSTVWXYZ").contains(password[0]));
    EXPECT_TRUE(QStringLiteral("aeiou").contains(password[1]));
    EXPECT_TRUE(QStringLiteral("bcdfghklmnpqrstvwxyz").contains(password[2]));
    EXPECT_TRUE(QStringLiteral("aeiou").contains(password[3]));
    EXPECT_TRUE(password[4].isDigit() && password[5].isDigit());
    EXPECT_TRUE(QStringLiteral("$%&/+-_~").contains(password[6]));
    // A letter without a meaning in the pattern is not replaced by a random one but comes out in
    // upper case.
    EXPECT_EQ(evaluate(QStringLiteral("GENERATEPWD('x')")), QStringLiteral("X"));
}

// ---- Position tables --------------------------------------------------------------------------------------

// A row of the position table: selection, text, price, kind marker, code, count, exclusion.
QString positionRow(const QString &selected, const QString &text, const QString &price, const QString &kind,
                    const QString &code, const QString &count, const QString &excluded)
{
    // Columns are addressed by position and 20 is the highest one used, so 21 are needed. Those
    // not set stay empty but still count.
    QStringList columns(21);
    columns[0] = selected;
    columns[1] = text;
    columns[2] = price;
    columns[12] = kind;
    columns[13] = code;
    columns[16] = count;
    columns[20] = excluded;
    // Empty columns keep their tabs, including a last one, so each field stays at its index.
    return columns.join(QLatin1Char('\t'));
}

TEST_F(EvaluatorRegTest, PositionTables)
{
    // The heading and four rows: two that count, one not selected, one selected but excluded. Each
    // of the functions below has to decide which of them to take.
    const QString table =
        QStringList{
            QStringLiteral("Kopf"),
            positionRow(QStringLiteral("Y"), QStringLiteral("Massage (MA)"), QStringLiteral("20"), QString(),
                        QStringLiteral("MA1"), QStringLiteral("2"), QStringLiteral("0")),
            positionRow(QStringLiteral("Y"), QStringLiteral("Fango"), QStringLiteral("10"),
                        QStringLiteral("FA"), QStringLiteral("FG"), QStringLiteral("1"), QString()),
            positionRow(QString(), QStringLiteral("Nicht gewählt (NG)"), QStringLiteral("99"), QString(),
                        QStringLiteral("NG"), QStringLiteral("1"), QString()),
            positionRow(QStringLiteral("Y"), QStringLiteral("Ausgenommen (AU)"), QStringLiteral("5"),
                        QString(), QStringLiteral("AU"), QStringLiteral("1"), QStringLiteral("1")),
        }
            .join(QStringLiteral("\r\n"));
    const QString literal = quoted(table);
    // The first row has count 2, and its kind marker is empty, so the short name MA comes from the
    // brackets in its text. The second has count 1, which is not written, and uses its marker FA.
    // The unselected and the excluded row are missing.
    EXPECT_EQ(evaluate(QStringLiteral("TVAKTPOS(%1)").arg(literal)), QStringLiteral("2 x MA, FA"));
    // The list of names includes the excluded row, unlike the other three functions; only the
    // unselected one is left out.
    EXPECT_EQ(evaluate(QStringLiteral("TVAKTPOSNAME(%1)").arg(literal)),
              QStringLiteral("Massage (MA), Fango, Ausgenommen (AU)"));
    // Price times count over the same rows as TVAKTPOS: 20 * 2 + 10 * 1 = 50. The 5 of the
    // excluded row is not added.
    EXPECT_EQ(evaluate(QStringLiteral("TVAKTPOSWERT(%1)").arg(literal)), QStringLiteral("50"));
    EXPECT_EQ(evaluator.ExprType(), ttFloat);
    // Takes the code column instead of the short name and joins with the given separator.
    EXPECT_EQ(evaluate(QStringLiteral("TVAKTPOSCODE(%1, ';')").arg(literal)), QStringLiteral("2 x MA1;FG"));
}

// ---- Application values, translators and hooks ------------------------------------------------------------

TEST_F(EvaluatorRegTest, AppValues_ByKind)
{
    // Stops here if the store is missing, since the next lines dereference the pointer.
    ASSERT_NE(GlobalAppValues, nullptr);
    GlobalAppValues->WriteString(QStringLiteral("Text"), QStringLiteral("Wert"));
    GlobalAppValues->WriteInteger(QStringLiteral("Zahl"), 42);
    GlobalAppValues->WriteDouble(QStringLiteral("Betrag"), 1.5);
    // The first parameter names the kind, with or without # and ignoring case, and thereby fixes
    // the result type. A missing value gives an empty text or 0 of that type. An unknown kind is
    // no failure: the evaluation succeeds with a marker text containing the kind in capitals.
    expectCases({
        {"APPVALUE('str', 'Text')", "Wert", ttString},
        {"APPVALUE('#STR#', 'text')", "Wert", ttString},
        {"APPVALUE('STR', 'Fehlt')", "", ttString},
        {"APPVALUE('INT', 'Zahl')", "42", ttInteger},
        {"APPVALUE('#int#', 'Fehlt')", "0", ttInteger},
        {"APPVALUE('DBL', 'Betrag')", "1,5", ttFloat},
        {"APPVALUE('#DBL#', 'Fehlt')", "0", ttFloat},
        {"APPVALUE('xyz', 'k')", "#APPVALUE:XYZ#", ttString},
    });
    // Writing an empty text deletes the entry. The store is global, so the values would otherwise
    // be there for later tests.
    for (const char *key : {"Text", "Zahl", "Betrag"})
        GlobalAppValues->WriteString(QString::fromLatin1(key), QString());
}

TEST_F(EvaluatorRegTest, Translate_ThroughANamedLookupList)
{
    // Without a translator of that name the value comes back as it is.
    EXPECT_EQ(evaluate(QStringLiteral("TRANSLATE('UNKNOWN', 'x')")), QStringLiteral("x"));

    TPIStringList salutations;
    salutations.setObjectName(QStringLiteral("REGANREDEN"));
    // With integer keys both '3' as text and 2 as a number find their line in the cases below.
    salutations.AddColumn()->SetDataType(dtInteger);
    // Leaves the second column as the visible one, which supplies the translation.
    salutations.Columns(0)->SetVisible(false);
    salutations.AddColumn();
    salutations.DataList().add(QStringLiteral("2") + QChar(7) + QStringLiteral("Herr"));
    salutations.DataList().add(QStringLiteral("3") + QChar(7) + QStringLiteral("Frau"));
    // The translator list is shared, but a lookup list is forgotten there when it is destroyed, so
    // this local one needs no removal.
    TranslatorList()->AddTranslator(&salutations);

    EXPECT_EQ(evaluate(QStringLiteral("TRANSLATE('RegAnreden', '3')")), QStringLiteral("Frau"));
    EXPECT_EQ(evaluate(QStringLiteral("TRANSLATE('REGANREDEN', 2)")), QStringLiteral("Herr"));
    // This translator exists but has no key 9, and the result is again the value itself.
    EXPECT_EQ(evaluate(QStringLiteral("TRANSLATE('REGANREDEN', '9')")), QStringLiteral("9"));
}

struct HostHooks {
    int64_t mtb(int64_t value) { return value * 10; }
    QString qr(int64_t value) { return QStringLiteral("QR%1").arg(value); }
};

TEST_F(EvaluatorRegTest, HostHooks_AnswerOnlyWhenSet)
{
    // Without a hook the functions still evaluate and give 0 or an empty text of the expected
    // type.
    expectCases({
        {"GETMTBFROMTPT(5)", "0", ttInteger},
        {"GETMTBFROMVERK(5)", "0", ttInteger},
        {"GETQRDATAFROMRCH(5)", "", ttString},
        {"GETQRDATAFROMEAJ(5)", "", ttString},
    });

    HostHooks hooks;
    // The hooks are globals pointing at the local object above, so they must be cleared before
    // this test ends.
    MTBFromTPTHook = TMTBHook::of<&HostHooks::mtb>(&hooks);
    MTBFromVERKHook = TMTBHook::of<&HostHooks::mtb>(&hooks);
    QRDataFromRCHHook = TQRDataHook::of<&HostHooks::qr>(&hooks);
    QRDataFromEAJHook = TQRDataHook::of<&HostHooks::qr>(&hooks);
    // The '7' is a text and reaches the hook as the number 7, which gives 70.
    expectCases({
        {"GETMTBFROMTPT(5)", "50", ttInteger},
        {"GETMTBFROMVERK('7')", "70", ttInteger},
        {"GETQRDATAFROMRCH(5)", "QR5", ttString},
        {"GETQRDATAFROMEAJ(6)", "QR6", ttString},
    });
    // Reached even when a case above fails, because expectCases uses EXPECT checks only.
    MTBFromTPTHook.clear();
    MTBFromVERKHook.clear();
    QRDataFromRCHHook.clear();
    QRDataFromEAJHook.clear();
}

// ---- Database lookups -------------------------------------------------------------------------------------

class EvaluatorRegDatabaseTest : public EvaluatorRegTest {
protected:
    void SetUp() override
    {
        // If the folder could not be created, gtest skips the test body after this failure, so no
        // test runs without its database.
        ASSERT_TRUE(dir.isValid());
        database.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("setof.s3db")), QString());
        database.SetConnected(true);
        database.PSExecuteStatement(QStringLiteral("CREATE TABLE t (ID INTEGER, Name TEXT)"), nullptr,
                                    nullptr, false, false);
        database.PSExecuteStatement(QStringLiteral("INSERT INTO t VALUES (1, 'A'), (2, 'B'), (3, 'C')"),
                                    nullptr, nullptr, false, false);
    }
    // Runs before the fixture's members are destroyed, so the global no longer refers to the
    // database when that goes away.
    void TearDown() override { DefaultConnection.reset(); }
    // Declared before the database because members are destroyed in reverse order: the database
    // goes first, and then the folder with its file is deleted.
    QTemporaryDir dir;
    TmvDBConnection database;
};

TEST_F(EvaluatorRegDatabaseTest, SetOf_JoinsAFieldOfEveryRow)
{
    // Neither the evaluator nor the default has a connection yet. The message is the result text
    // of a successful evaluation, so a caller cannot recognise it by an error.
    EXPECT_EQ(evaluate(QStringLiteral("SETOF('SELECT Name FROM t', 'Name')")),
              QStringLiteral("database not assigned."));

    evaluator.SetConnection(database.asInterface());
    // The field name ignores case, and the separator is a comma unless one is given. The caption
    // is placed before the joined values, without its leading blank. When no row is found there is
    // no caption either, just an empty text.
    expectCases({
        {"SETOF('SELECT Name FROM t ORDER BY ID', 'Name')", "A,B,C", ttString},
        {"SETOF('SELECT Name FROM t ORDER BY ID', 'name', '; ')", "A; B; C", ttString},
        {"SETOF('SELECT Name FROM t WHERE ID > 9', 'Name')", "", ttString},
        {"SETOFWITHCAPTION('SELECT Name FROM t ORDER BY ID', 'Name', ' Namen: ')", "Namen: A,B,C", ttString},
        {"SETOFWITHCAPTION('SELECT Name FROM t ORDER BY ID', 'Name', 'Namen: ', '/')", "Namen: A/B/C",
         ttString},
        {"SETOFWITHCAPTION('SELECT Name FROM t WHERE ID > 9', 'Name', 'Namen: ')", "", ttString},
    });
    // A field the query does not have ends the evaluation.
    EXPECT_TRUE(failure(QStringLiteral("SETOF('SELECT Name FROM t', 'Fehlt')")).has_value());

    // Without an own connection the default one is used.
    evaluator.SetConnection(nullptr);
    // Set after the evaluator's own connection was removed, so that the three rows can only come
    // from the default one.
    DefaultConnection = database.asInterface();
    EXPECT_EQ(evaluate(QStringLiteral("SETOF('SELECT ID FROM t ORDER BY ID', 'ID', '+')")),
              QStringLiteral("1+2+3"));
}

TEST_F(EvaluatorRegDatabaseTest, SQLPeek_IsRegisteredForTwoOrMoreParameters)
{
    // Two different markers: with two parameters the function is found but has no connection to
    // ask, with one parameter it is not found at all and the evaluator returns the name itself.
    EXPECT_EQ(evaluate(QStringLiteral("SQLPEEK('S', 'SELECT 1')")), QStringLiteral("#gqryEvalSQLPeek#"));
    EXPECT_EQ(evaluate(QStringLiteral("SQLPEEK('S')")), QStringLiteral("#SQLPEEK#"));
    DefaultConnection = database.asInterface();
    // The $ in the statement is filled from the third parameter, so the query asks for ID 2 and
    // returns its name B.
    EXPECT_EQ(evaluate(QStringLiteral("SQLPEEK('S', 'SELECT Name FROM t WHERE ID = $', 2)")),
              QStringLiteral("B"));
}

// ---- Payment data -----------------------------------------------------------------------------------------

TEST_F(EvaluatorRegTest, PaymentData)
{
    // FORMATIBAN first removes white space, tab and non-breaking space included, and converts to
    // upper case, so an already grouped number is not grouped twice. It then cuts into groups of
    // four, or of the size given as second parameter. With 2, AT6119043 ends in a single 3, and
    // with 0 it is left in one piece.
    expectCases({
        {"FORMATIBAN('AT611904300234573201')", "AT61 1904 3002 3457 3201", ttString},
        {"FORMATIBAN('AT61 1904 3002 3457 3201')", "AT61 1904 3002 3457 3201", ttString},
        {"FORMATIBAN('DE89370400440532013000')", "DE89 3704 0044 0532 0130 00", ttString},
        {"FORMATIBAN('AT61 1904', 2)", "AT 61 19 04", ttString},
        {"FORMATIBAN('AT61 19043', 2)", "AT 61 19 04 3", ttString},
        {"FORMATIBAN('AT61 1904', 0)", "AT611904", ttString},
        {"FORMATIBAN('at61\t1904\u00a03002 3457 3201')", "AT61 1904 3002 3457 3201", ttString},
        {"BBNNUMMER('12345')", "9006140023450", ttString},
    });
}

TEST_F(EvaluatorRegTest, PaymentQRText_CarriesThePayloadBytes)
{
    // BIC and IBAN are given with blanks and stored without them. The amount is written with a
    // point and two decimals, EUR12.50, regardless of the German settings in force.
    const QString payload =
        evaluate(QStringLiteral("CALCULATEPAYMENTQRTEXT('GIBA ATWW', 'AT61 1904 3002 3457 3201', "
                                "'Müller', 12.5, 'RF18539007547034', 'Danke')"));
    // Each payload byte is one character of the ANSI code page: "ü" arrives as its two UTF-8 bytes.
    EXPECT_EQ(payload,
              QStringLiteral("BCD\r\n002\r\n1\r\nSCT\r\nGIBAATWW\r\nM\u00C3\u00BCller\r\n"
                             "AT611904300234573201\r\nEUR12.50\r\n\r\nRF18539007547034\r\n\r\nDanke\r\n"));
    // Converting back to the ANSI code page must give the exact bytes, with "ü" as C3 BC, because
    // these bytes are what the code has to carry.
    EXPECT_EQ(toAnsi(payload), QByteArray("BCD\r\n002\r\n1\r\nSCT\r\nGIBAATWW\r\nM\xC3\xBCller\r\n"
                                          "AT611904300234573201\r\nEUR12.50\r\n\r\nRF18539007547034\r\n\r\n"
                                          "Danke\r\n"));

    // Empty fields do not prevent a payload, and a whole amount still gets its two decimals.
    EXPECT_TRUE(evaluate(QStringLiteral("CALCULATEPAYMENTQRTEXT('', '', '', 7, '', '')"))
                    .contains(QStringLiteral("\r\nEUR7.00\r\n")));
    // An amount beyond 64 bits of ten-thousandths cannot be rounded.
    EXPECT_EQ(failure(QStringLiteral("CALCULATEPAYMENTQRTEXT('', '', '', 1e300, '', '')")),
              QStringLiteral("Ungültige Gleitkommaoperation"));
}

// ---- Failures ---------------------------------------------------------------------------------------------

TEST_F(EvaluatorRegTest, ParameterReadingsTheTreeRefuses_EndTheEvaluation)
{
    // In these cases the function exists, but it asks a parameter for a kind of value that the
    // parameter's type cannot deliver. Evaluate then returns false and LastError holds the
    // message. The kind asked for matters: MONTHNAME wants an integer month and refuses a date,
    // while YEAR reads a float, which a date can supply but the text 'abc' cannot.
    const struct {
        const char *expression;
        const char *message;
    } cases[] = {
        {"YEAR('abc')", "Cannot read String as Float"},
        {"MONTHNAME(#01.03.2025#)", "Cannot read DateTime as Integer"},
        {"STRIIF(1, 'a', 'b')", "Cannot read Integer as boolean"},
        {"TRIM(-#01.03.2025#)", "Cannot read DateTime as String"},
        {"FORMATFLOAT('0', 'x')", "Cannot read String as Float"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(failure(QString::fromUtf8(c.expression)), QString::fromUtf8(c.message)) << c.expression;
}

} // namespace
