/*
 * Checks both directions between German text and values: parsers for dates, calendar keywords,
 * numbers and formulas, and formatters for text, numbers, dates and tagged values. The parsers
 * answer 1 for a value, 0 for invalid and 2 for blank input, while the tolerant readers return
 * just a value. Dates with missing parts depend on today, and formulas go to a global evaluator,
 * so the fixture fixes the clock and clears the evaluator before each test. Most tests are tables
 * in which each row is one input with its exact outcome.
 */
#include "base/mviEvaluator.h"
#include "base/mvuDateUtils.h"
#include "base/mvhNCEUtils.h"
#include "base/testing/NCEValues.h"
#include "base/mvuFormatUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace mv;

TDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    return EncodeDateTime(y, m, d, h, n, s, 0);
}

TDateTime clockTime(int h, int n, int s = 0)
{
    return EncodeTime(h, n, s, 0);
}

// Gives a fixed result and records what it was asked; the expression language is not part of the base
// library.
class FakeEvaluator : public ImvEvaluator {
public:
    // The answers below are fixed and do not depend on the text, so these tests show what reached
    // the evaluator and what the parser did with its result, not arithmetic.
    QString AsString() override { return QString(); }
    double AsFloat() override { return floatResult; }
    TDateTime AsDateTime() override { return 0; }
    int64_t AsInteger() override { return integerResult; }
    bool AsBoolean() override { return false; }
    Variant AsVariant() override { return Variant(); }
    bool Evaluate(const QString &AText) override
    {
        // Recorded before the possible exception, so failed attempts count as well.
        expressions << AText;
        if (fail)
            throw Exception(QStringLiteral("Unknown Identifier X"));
        return !refuse;
    }

    // Grows with each call and is not cleared by itself. Tests compare it as a whole, which checks
    // order and number of calls too.
    QStringList expressions;
    double floatResult = 0;
    int64_t integerResult = 0;
    // Raises from Evaluate, unlike refuse, which returns normally with false. The parsers treat
    // the two differently: the exception passes through to the caller, the refusal becomes result
    // 0.
    bool fail = false;
    bool refuse = false; // Evaluate answers false, as for a formula that does not parse
};

// German settings, "today" is Wednesday 15.4.2026 10:30:45, and no evaluator unless a test sets one.
class FormatUtilsTest : public mv::testing::GermanSettingsTest {
protected:
    void SetUp() override
    {
        // The evaluator is a global shared with all other code in the process. Without one, a
        // formula such as "=2*3" is invalid input, which the number tables rely on.
        m_savedEvaluator = Evaluator;
        Evaluator.reset();
    }
    void TearDown() override { Evaluator = m_savedEvaluator; }

    // The global and the test share one object, so a test can change results or flags after
    // installing it and the next parse sees them.
    std::shared_ptr<FakeEvaluator> installEvaluator()
    {
        auto evaluator = std::make_shared<FakeEvaluator>();
        Evaluator = evaluator;
        return evaluator;
    }

    // The value behind "heute", with no time of day, whereas "jetzt" adds the 10:30:45 of the
    // clock below.
    const TDateTime m_today = at(2026, 4, 15);
    ScopedClock m_clock{QDateTime(QDate(2026, 4, 15), QTime(10, 30, 45))};
    std::shared_ptr<ImvEvaluator> m_savedEvaluator;
};

struct DateCase {
    const char *text;
    bool american;
    int result;
    TDateTime value;
};

// Runs each row through the parser and, in German order, through the tolerant reader as well, so
// that both stay in step. The reader has no American mode, so those rows skip it.
void checkDates(const std::vector<DateCase> &cases)
{
    for (const DateCase &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(std::string(c.text) + (c.american ? " (American)" : ""));
        // No row expects -1, so a parser that returned without setting the value would fail, even
        // for invalid input, where 0 is expected.
        TDateTime value = -1;
        EXPECT_EQ(ParseDateTimeText(text, value, c.american), c.result);
        // Dates are counted in days, so this tolerance is less than a tenth of a millisecond.
        EXPECT_NEAR(value, c.value, 1e-9);
        if (!c.american) {
            // The reader returns no result code; invalid and blank texts both give 0.
            EXPECT_NEAR(StrToDateTimeTolerant(text), c.result == 1 ? c.value : 0, 1e-9);
        }
    }
}

// ---- Dates -----------------------------------------------------------------------------------------------

TEST_F(FormatUtilsTest, DateTexts_NumericCompactAndTwoDigitYears)
{
    // Missing parts come from today: "5.3" takes the year 2026 and "5" the month April as well.
    // The limit for two-digit years moves with the clock: 26 + 10 = 36, so 35 is 2035 but 36 is
    // 1936. Digits without separators are cut in pairs, day first, so "0503" is 5 March and "1230"
    // fails for its month 30. Leading dots and blanks are skipped; if nothing else is left, the
    // input is blank (2), not invalid (0).
    checkDates({
        {"5.3.2018", false, 1, at(2018, 3, 5)},
        {"5.3.18", false, 1, at(2018, 3, 5)},
        {"5.3.45", false, 1, at(1945, 3, 5)},
        {"5.3.35", false, 1, at(2035, 3, 5)}, // below 26 + 10
        {"5.3.36", false, 1, at(1936, 3, 5)},
        {"5.3.0", false, 1, at(2000, 3, 5)},
        {"5.3.950", false, 1, at(1950, 3, 5)},
        {"5.3", false, 1, at(2026, 3, 5)},
        {"5", false, 1, at(2026, 4, 5)},
        {"050318", false, 1, at(2018, 3, 5)},
        {"05032018", false, 1, at(2018, 3, 5)},
        {"0503", false, 1, at(2026, 3, 5)},
        {"  5/3/2018  ", false, 1, at(2018, 3, 5)},
        {"...5-3-2018", false, 1, at(2018, 3, 5)},
        {"31.2.2018", false, 0, 0},
        {"0.3.2018", false, 0, 0},
        {"1230", false, 0, 0},      // a compact date with month 30
        {"1.1.70000", false, 0, 0}, // a year beyond what a date part holds
        {"", false, 2, 0},
        {"   ", false, 2, 0},
        {"...", false, 2, 0},
    });
}

TEST_F(FormatUtilsTest, DateTexts_MonthAndDayNames)
{
    // Full month names count in any letter case, also the Austrian "Jänner" and "Feber" and the
    // English "December", and may stand before or after the day. A weekday is skipped without
    // being compared with the date; alone it names no day and is invalid. "Mrz" is not known, so
    // the month stays open and is filled with today's April.
    checkDates({
        {"5. März 2018", false, 1, at(2018, 3, 5)},
        {"Montag, 5. März 2018", false, 1, at(2018, 3, 5)},
        {"5 Mai", false, 1, at(2026, 5, 5)},
        {"Mai 5", false, 1, at(2026, 5, 5)},
        {"1. Jänner 2019", false, 1, at(2019, 1, 1)},
        {"1 feber 19", false, 1, at(2019, 2, 1)},
        {"1 MÄRZ 2019", false, 1, at(2019, 3, 1)},
        {"24 December 2020", false, 1, at(2020, 12, 24)},
        {"3 Oktober", false, 1, at(2026, 10, 3)},
        {"Montag", false, 0, 0},
        {"5 Mrz 2018", false, 1, at(2018, 4, 5)}, // no name: the month is not given, then 2018 is the year
    });
}

TEST_F(FormatUtilsTest, DateTexts_TimesSetTheTimeFlagOnlyWithAColon)
{
    // Hours may exceed a day: "30:00" is 30 / 24 = 1.25 days, and beside 5.3.2018 it runs over to
    // 6:00 on the 6th. The 12 in "5.3.2018 12" has no colon and does not change the date. The row
    // of 1850 lies before day 0 of TDateTime, where the day number is negative, so the parser has
    // to join day and time the way EncodeDateTime does.
    checkDates({
        {"12:30", false, 1, clockTime(12, 30)},
        {"12:30:15", false, 1, clockTime(12, 30, 15)},
        {"5.3.2018 12:30", false, 1, at(2018, 3, 5, 12, 30)},
        {"5.3.18 12:30:45", false, 1, at(2018, 3, 5, 12, 30, 45)},
        {"5.3.2018 12", false, 1, at(2018, 3, 5)},
        {"050318 8:15", false, 1, at(2018, 3, 5, 8, 15)},
        {"30:00", false, 1, 1.25},
        {"24:00", false, 1, 1.0},
        {"1000:00", false, 1, 1000.0 / 24}, // four digits before ":" are hours, no compact date
        {"5.3.2018 30:00", false, 1, at(2018, 3, 6, 6)},
        {"12:30 PM", false, 1, clockTime(12, 30)},
        {"1.1.1850 12:00", false, 1, at(1850, 1, 1, 12)},
    });
}

// A date or time that does not exist is no input; stored text read by the tolerant reader still gives
// what it always gave (the time counting 0, the time alone beside a date that does not exist).
TEST_F(FormatUtilsTest, DateTexts_DatesAndTimesThatDoNotExistAreInvalid)
{
    // The second column is what the tolerant reader makes of the part that does exist. For
    // "31.02.2020 12:00" the date drops out and half a day is left; for "5.3.2018 12:60" the time
    // drops out and the date is left. Inside EndOfMonth the same happens to the argument before
    // the month end is taken.
    const struct {
        const char *text;
        TDateTime stored;
    } cases[] = {
        {"31.02.2020 12:00", clockTime(12, 0)},
        {"29.02.2021 10:30", clockTime(10, 30)},
        {"12:99", 0},
        {"12:75", 0},
        {"12:30:60", 0},
        {"5.3.2018 12:30:99", at(2018, 3, 5)},
        {"5.3.2018 12:60", at(2018, 3, 5)},
        {"EndOfMonth(5.3.2018 12:99)", at(2018, 3, 31)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // Starts at -1 so that the exact 0 expected below must have been set by the parser.
        TDateTime value = -1;
        EXPECT_EQ(ParseDateTimeText(text, value, false), 0);
        EXPECT_EQ(value, 0);
        EXPECT_EQ(ParseDateTimeText(text, value, true), 0);
        EXPECT_NEAR(StrToDateTimeTolerant(text), c.stored, 1e-9);
        // A tagged string value converts by the same tolerant rules, so code that reads stored
        // values gets the same dates.
        EXPECT_NEAR(NCEVToDateTime(mv::testing::textValue(text)), c.stored, 1e-9);
    }
    // The limits themselves exist.
    checkDates({
        {"29.02.2020 23:59:59", false, 1, at(2020, 2, 29, 23, 59, 59)},
        {"12:59", false, 1, clockTime(12, 59)},
        {"31.12.2018 0:00", false, 1, at(2018, 12, 31)},
    });
}

// Typed input is read whole; a time of day may end in "Uhr" as written in German, a duration may not.
// The parts say what the text named.
TEST_F(FormatUtilsTest, DateInput_TimesOfDayMayEndInUhr)
{
    // "0 Uhr" shows why the parts are needed: its value is 0, just like that of invalid input, and
    // only the time flag says that midnight was named. Likewise "15.01.2020 00:00" names a time
    // although the value has no fraction. With "Uhr" the hour may stand alone, as in "8 Uhr", but
    // it must lie within one day, so 24:00 is refused. Hours and minutes need the colon; "12.30
    // Uhr" is refused. Text left over at the end makes the whole input invalid.
    const struct {
        const char *text;
        bool timeOfDay;
        int result;
        TDateTime value;
        bool date, time; // what it named
    } cases[] = {
        {"12:30 Uhr", true, 1, clockTime(12, 30), false, true},
        {"12:30Uhr", true, 1, clockTime(12, 30), false, true},
        {"12:30 UHR", true, 1, clockTime(12, 30), false, true},
        {"12:30:15 uhr", true, 1, clockTime(12, 30, 15), false, true},
        {"8 Uhr", true, 1, clockTime(8, 0), false, true},
        {"8Uhr", true, 1, clockTime(8, 0), false, true},
        {"0 Uhr", true, 1, 0, false, true},
        {"5.3.2018 12:30 Uhr", true, 1, at(2018, 3, 5, 12, 30), true, true},
        {"5.3.2018 8 Uhr", true, 1, at(2018, 3, 5, 8), true, true},
        {"12:30", true, 1, clockTime(12, 30), false, true},
        {"15.01.2020 00:00", true, 1, at(2020, 1, 15), true, true},
        {"-1", true, 1, at(2026, 4, 14), true, false},
        {"heute", true, 1, m_today, true, false},
        {"jetzt", true, 1, at(2026, 4, 15, 10, 30, 45), true, true},
        {"Uhr", true, 0, 0, false, false},
        {"5.3.2018 Uhr", true, 0, 0, false, false},
        {"12:30 Uhr Uhr", true, 0, 0, false, false},
        {"12:30 Uhren", true, 0, 0, false, false},
        {"24:00 Uhr", true, 0, 0, false, false},
        {"123 Uhr", true, 0, 0, false, false},
        {"5.3.2018 12.30 Uhr", true, 0, 0, false, false},
        {"1.1.2020 abc", true, 0, 0, false, false},
        // Durations
        {"1:30 Uhr", false, 0, 0, false, false},
        {"8 Uhr", false, 0, 0, false, false},
        {"30:00", false, 1, 1.25, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.timeOfDay ? "" : " (duration)"));
        TDateTime value = -1;
        // Both flags start as true, so the parser has to clear them, on failure too.
        TDateTimeTextParts parts{true, true};
        EXPECT_EQ(ParseDateTimeInput(QString::fromUtf8(c.text), value, c.timeOfDay, &parts), c.result);
        EXPECT_NEAR(value, c.value, 1e-9);
        EXPECT_EQ(parts.Date, c.date);
        EXPECT_EQ(parts.Time, c.time);
    }
}

TEST_F(FormatUtilsTest, DateTexts_KeywordsWithNestedArguments)
{
    // A keyword without parentheses works on today, but empty parentheses are an argument that is
    // missing and therefore invalid. Arguments are resolved from the inside out:
    // StartOfYear(5.3.2018) gives 1.1.2018, and EndOfMonth of that gives 31.1.2018. A time in the
    // argument is dropped, so the 13:45 does not show up in the end of February. Weeks run from
    // Monday to Sunday. An invalid argument makes the whole text invalid.
    checkDates({
        {"heute", false, 1, m_today},
        {"HEUTE", false, 1, m_today},
        {"DATE", false, 1, m_today},
        {"NOW", false, 1, at(2026, 4, 15, 10, 30, 45)},
        {"jetzt", false, 1, at(2026, 4, 15, 10, 30, 45)},
        {"EndOfMonth(15.2.2018)", false, 1, at(2018, 2, 28)},
        {"endofmonth(15.2.2020 13:45)", false, 1, at(2020, 2, 29)},
        {"StartOfMonth(15.2.2018)", false, 1, at(2018, 2, 1)},
        {"StartOfYear(5.3.2018)", false, 1, at(2018, 1, 1)},
        {"EndOfYear(5.3.2018)", false, 1, at(2018, 12, 31)},
        {"StartOfWeek(7.3.2018)", false, 1, at(2018, 3, 5)},
        {"StartOfWeek(11.3.2018)", false, 1, at(2018, 3, 5)}, // Sunday ends the ISO week
        {"EndOfWeek(7.3.2018)", false, 1, at(2018, 3, 11)},
        {"StartOfQuarter(15.5.2018)", false, 1, at(2018, 4, 1)},
        {"EndOfQuarter(15.5.2018)", false, 1, at(2018, 6, 30)},
        {"EndOfMonth", false, 1, at(2026, 4, 30)},
        {"StartOfWeek", false, 1, at(2026, 4, 13)},
        {"EndOfMonth(StartOfYear(5.3.2018))", false, 1, at(2018, 1, 31)},
        {"EndOfMonth (15.2.2018)", false, 1, at(2018, 2, 28)},
        {"EndOfMonth(15.2.2018", false, 1, at(2018, 2, 28)}, // an open argument runs to the end
        {"EndOfMonth(31.2.2018)", false, 0, 0},
        {"EndOfMonth()", false, 0, 0},
        {"morgen", false, 0, 0},
        {"abc 5.3.2018", false, 0, 0},
    });
}

TEST_F(FormatUtilsTest, DateTexts_DaysFromToday)
{
    // The sign and its digits must stand together. The days are added to today first, and a number
    // that follows then replaces the day: "+3 12" goes to 18 April and ends on the 12th. A count
    // that leads beyond the range of dates is invalid, not an exception.
    checkDates({
        {"+3", false, 1, at(2026, 4, 18)},
        {"-1", false, 1, at(2026, 4, 14)},
        {"+30", false, 1, at(2026, 5, 15)},
        {"- 1", false, 1, at(2026, 4, 1)}, // no number after the sign: today, then 1 fills the day
        {"+", false, 1, m_today},
        {"+0", false, 1, m_today},
        {"+3 12", false, 1, at(2026, 4, 12)},
        {"+99999999", false, 0, 0},
    });
}

TEST_F(FormatUtilsTest, DateTexts_CalendarWeeks)
{
    // The week takes two digits, followed by a year of two or four digits or by none, which means
    // the current year; "kw5" is too short. The result is the Monday of the week. Week 1 is the
    // one that holds 4 January, so kw012021 starts on 4.1.2021, because 1 to 3 January 2021 still
    // belong to week 53 of 2020.
    checkDates({
        {"kw012018", false, 1, at(2018, 1, 1)},
        {"kw12", false, 1, at(2026, 3, 16)},
        {"KW 12", false, 1, at(2026, 3, 16)},
        {"kw1218", false, 1, at(2018, 3, 19)},
        {"kw532026", false, 1, at(2026, 12, 28)},
        {"kw012021", false, 1, at(2021, 1, 4)},
        {"kw5", false, 0, 0},
    });
    TDateTime value = 1;
    // A well-formed week that does not exist raises, even from the tolerant reader, which
    // otherwise answers 0, so callers have to expect it. 2025 has only 52 weeks, while week 53 of
    // 2026 is accepted above.
    for (const char *text : {"kw99", "kw00", "kw532025"}) {
        EXPECT_THROW(ParseDateTimeText(QString::fromUtf8(text), value, false), EConvertError) << text;
        EXPECT_THROW(StrToDateTimeTolerant(QString::fromUtf8(text)), EConvertError) << text;
    }
}

TEST_F(FormatUtilsTest, DateTexts_AmericanOrder)
{
    // The month comes first, in compact dates too, and is not swapped when it cannot be one, so
    // "31/12/18" is invalid. AM and PM count only in this order: the last row reads the text of
    // the fourth the German way and gives 3 May, 3:30, with the PM ignored.
    checkDates({
        {"3/5/2018", true, 1, at(2018, 3, 5)},
        {"12/31/18", true, 1, at(2018, 12, 31)},
        {"31/12/18", true, 0, 0},
        {"3/5/2018 3:30 PM", true, 1, at(2018, 3, 5, 15, 30)},
        {"3/5/2018 3:30 pm", true, 1, at(2018, 3, 5, 15, 30)},
        {"3/5/2018 3:30 AM", true, 1, at(2018, 3, 5, 3, 30)},
        {"030518", true, 1, at(2018, 3, 5)},
        {"May 5, 2018", true, 1, at(2018, 5, 5)},
        {"3/5/2018 3:30 PM", false, 1, at(2018, 5, 3, 3, 30)},
    });
}

// ---- Numbers ---------------------------------------------------------------------------------------------

TEST_F(FormatUtilsTest, NumberTexts_AcceptGermanSeparators)
{
    // "1.5" therefore gives 15, and "1e3" gives 1 because the number ends at the "e". At least one
    // digit is needed, and a second comma makes the text invalid where other trailing text is
    // ignored: "1,2,3" fails but "12a" gives 12. A leading minus is accepted, a plus is not. The
    // formula fails because no evaluator is set.
    struct Case {
        const char *text;
        int result;
        double value;
    };
    // "." groups thousands and is dropped wherever it stands; the number ends where its characters end.
    const Case cases[] = {
        {"1.234,5", 1, 1234.5}, {"12,5 kg", 1, 12.5}, {"-,5", 0, 0},
        {"abc", 0, 0},          {"", 2, 0},           {"   ", 2, 0},
        {"-5", 1, -5},          {",5", 1, 0.5},       {"1.5", 1, 15},
        {".5", 1, 5},           {"-", 0, 0},          {",", 0, 0},
        {"12:30", 0, 0},        {"  7  ", 1, 7},      {"1,2,3", 0, 0},
        {"-12,25€", 1, -12.25}, {"5-3", 1, 5},        {"+5", 0, 0},
        {"1e3", 1, 1},          {"=2*3", 0, 0},       {"12a", 1, 12},
        {"-1.000,5", 1, -1000.5}, {"1 500", 1, 1},    {",a", 0, 0},
    };
    for (const Case &c : cases) {
        double value = -1;
        EXPECT_EQ(ParseFloatText(QString::fromUtf8(c.text), value), c.result) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        // The reader gives the same value without a code, so a result of 0 may mean zero, blank or
        // invalid.
        EXPECT_DOUBLE_EQ(StrToFloatTolerant(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

TEST_F(FormatUtilsTest, NumberTexts_IntegersRefuseADecimalComma)
{
    struct Case {
        const char *text;
        int result;
        int64_t value;
    };
    // A comma refuses the whole text, even with nothing behind it, and is not cut off like other
    // trailing characters: "12,5" fails, "12a" gives 12. "0x10" ends at the "x" and gives 0 with
    // result 1. The two long numbers are the largest 64-bit value, which is read, and the next
    // one, which is invalid and neither wraps nor sticks at the limit.
    const Case cases[] = {
        {"12,5", 0, 0},
        {"1.000", 1, 1000},
        {"-42", 1, -42},
        {"42 Stück", 1, 42},
        {"12a", 1, 12},
        {"1.5", 1, 15},
        {"0x10", 1, 0},
        {"1,", 0, 0},
        {"9.223.372.036.854.775.807", 1, INT64_MAX},
        {"9223372036854775808", 0, 0},
        {"", 2, 0},
        {"x", 0, 0},
        {"=7", 0, 0},
    };
    for (const Case &c : cases) {
        int64_t value = -1;
        EXPECT_EQ(ParseInt64Text(QString::fromUtf8(c.text), value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST_F(FormatUtilsTest, NumberTexts_FormulasGoToTheGlobalEvaluator)
{
    auto evaluator = installEvaluator();
    // Different results for the two types show which accessor a parser reads after Evaluate.
    evaluator->floatResult = 6;
    evaluator->integerResult = 7;
    double value = 0;
    EXPECT_EQ(ParseFloatText(QStringLiteral("=2*3"), value), 1);
    EXPECT_EQ(value, 6);
    // Blanks around the formula and the "=" are removed, and the German separators are rewritten,
    // so the evaluator sees "1.5*2000". The returned value is still the fixed 6.
    EXPECT_EQ(ParseFloatText(QStringLiteral("  =1,5*2.000 "), value), 1);
    int64_t integer = 0;
    EXPECT_EQ(ParseInt64Text(QStringLiteral("=3+4"), integer), 1);
    EXPECT_EQ(integer, 7);
    EXPECT_EQ(StrToFloatTolerant(QStringLiteral("=2*3")), 6);
    // One entry for each of the four formulas, in call order; no formula is evaluated twice.
    EXPECT_EQ(evaluator->expressions, QStringList({QStringLiteral("2*3"), QStringLiteral("1.5*2000"),
                                                   QStringLiteral("3+4"), QStringLiteral("2*3")}));

    evaluator->fail = true;
    // An exception of the evaluator is not turned into result 0, so its message reaches the
    // caller.
    EXPECT_THROW(ParseFloatText(QStringLiteral("=X"), value), Exception);
    EXPECT_THROW(ParseInt64Text(QStringLiteral("=X"), integer), Exception);
}

// The evaluator takes "." as decimal point and "," between arguments: only the separators of number
// literals outside calls are read the German way, so a decimal point and the arguments survive.
TEST_F(FormatUtilsTest, NumberTexts_FormulaLiteralsReachTheEvaluatorIntact)
{
    auto evaluator = installEvaluator();
    // In these rows a dot before three digits groups thousands and is dropped, as in "1.000*2",
    // while one before fewer digits stays a decimal point, as in "12*3.5". Inside a call nothing
    // changes, so the comma in "POWER(2,3)" keeps separating arguments.
    const struct {
        const char *text;
        const char *expression;
    } cases[] = {
        {"=12*3.5", "12*3.5"},
        {"=12*3,5", "12*3.5"},
        {"=1.000,5*2", "1000.5*2"},
        {"=1.000*2", "1000*2"},
        {"=POWER(2,3)", "POWER(2,3)"},
        {"=ROUND(2.567,1)*1,5", "ROUND(2.567,1)*1.5"},
        {"=ROUND(2,567;1)", "ROUND(2,567;1)"},
        {" =0,25 + 1.5 ", "0.25 + 1.5"},
    };
    for (const auto &c : cases) {
        evaluator->expressions.clear();
        double value = 0;
        ParseFloatText(QString::fromUtf8(c.text), value);
        int64_t integer = 0;
        ParseInt64Text(QString::fromUtf8(c.text), integer);
        const QString expected = QString::fromUtf8(c.expression);
        // Two equal entries, as the float and the integer parser must hand over the same text. The
        // results of the calls do not matter here.
        EXPECT_EQ(evaluator->expressions, QStringList({expected, expected})) << c.text;
    }
}

TEST(FormulaNumbers, LiteralsOutsideCallsAreReadTheGermanWay)
{
    // A parenthesis opens a call only after a function name. In "2 AND (3,5)" the word is an
    // operator, and in "ROUND((1,5),0)" the inner pair has no name, so both commas become decimal
    // points, while the one before the 0 stays. Quoted text and dates between "#" are copied
    // unchanged. The 10 of "LOG10" belongs to the name and takes no decimals. A number takes one
    // comma, so "1,2,3" becomes "1.2,3".
    const struct {
        const char *input;
        const char *expression;
    } cases[] = {
        {"1.000,5*2", "1000.5*2"},
        {"12*3,5", "12*3.5"},
        {"12*3.5", "12*3.5"},
        {"1.000.000/1.000", "1000000/1000"},
        {"(2,5+1)*2", "(2.5+1)*2"},
        {"POWER(2,3)", "POWER(2,3)"},
        {"POWER (2,3)", "POWER (2,3)"},
        {"ROUND(2.567,1)*1,5", "ROUND(2.567,1)*1.5"},
        {"ROUND((1,5),0)", "ROUND((1.5),0)"},
        {"2 AND (3,5)", "2 AND (3.5)"},
        {"'1.000,5'+'2,5'", "'1.000,5'+'2,5'"},
        {"#01.02.2020#+1,5", "#01.02.2020#+1.5"},
        {"$1A*2,5", "$1A*2.5"},
        {"LOG10,5", "LOG10,5"},
        {"1,2,3", "1.2,3"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GermanNumbersToExpression(QString::fromUtf8(c.input)), QString::fromUtf8(c.expression))
            << c.input;
}

TEST_F(FormatUtilsTest, NumberTexts_FormulaTheEvaluatorRefusesIsInvalid)
{
    auto evaluator = installEvaluator();
    evaluator->refuse = true;
    // Results other than 0 are ready, so a parser that ignored the refusal and read them anyway
    // would return 5.
    evaluator->floatResult = 5;
    evaluator->integerResult = 5;
    for (const char *text : {"=2*", "=(1", "=ROUND(2,567;1)"}) {
        // Starts at 1 to show that the refusal sets the value back to 0.
        double value = 1;
        EXPECT_EQ(ParseFloatText(QString::fromUtf8(text), value), 0) << text;
        EXPECT_EQ(value, 0) << text;
        int64_t integer = 1;
        EXPECT_EQ(ParseInt64Text(QString::fromUtf8(text), integer), 0) << text;
        EXPECT_EQ(integer, 0) << text;
        EXPECT_EQ(StrToFloatTolerant(QString::fromUtf8(text)), 0) << text;
    }
}

// ---- Formatters ------------------------------------------------------------------------------------------

TEST_F(FormatUtilsTest, FormatTextValue_CaseAndBooleanWords)
{
    // The Boolean formats compare whole words from a fixed list: "wahr", "ein" and "x" count as
    // true, while an unknown word such as "JAA" counts as false and raises nothing. Other values
    // are turned into text first, so -1 is found as "-1" and True as "True". Edit mode skips the
    // formatting and returns the plain text. A format meant for dates leaves text as it is.
    struct Case {
        TFormatType type;
        Variant value;
        bool editMode;
        const char *text;
    };
    const Case cases[] = {
        {fmtTextShortBool, Variant("wahr"), false, "J"},
        {fmtTextShortBool, Variant("nein"), false, "N"},
        {fmtTextShortBool, Variant("x"), false, "J"},
        {fmtTextShortBool, Variant("ein"), false, "J"},
        {fmtTextShortBool, Variant("on"), false, "N"}, // a word of the tagged value's list only
        {fmtTextShortBool, Variant(""), false, "N"},
        {fmtTextShortBool, Variant("JAA"), false, "N"},
        {fmtTextShortBool, Variant(true), false, "J"}, // "True"
        {fmtTextShortBool, Variant("wahr"), true, "wahr"},
        {fmtTextLongBool, Variant("-1"), false, "Ja"},
        {fmtTextLongBool, Variant(-1), false, "Ja"},
        {fmtTextLongBool, Variant("0"), false, "Nein"},
        {fmtTextLongBool, Variant::null(), false, "Nein"},
        // Every letter changes case, one character for one, so positions keep ("ß" has no single capital).
        {fmtUpperCase, Variant("straße äb"), false, "STRAßE ÄB"},
        {fmtUpperCase, Variant("müller élan ørsted ǆ"), false, "MÜLLER ÉLAN ØRSTED Ǆ"},
        {fmtUpperCase, Variant("abc"), true, "abc"},
        {fmtLowerCase, Variant("ÄBC ÉLAN"), false, "äbc élan"},
        {fmtText, Variant("Abc"), false, "Abc"},
        {fmtShortDate, Variant("Abc"), false, "Abc"},
        {fmtText, Variant::null(), false, ""},
        {fmtText, Variant(1.5), false, "1,5"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatTextValue(QString(), c.type, c.value, c.editMode), QString::fromUtf8(c.text))
            << c.text << " " << int(c.type);
    // The user-defined format is a Format string with the text as its only argument. In edit mode
    // it is not applied.
    EXPECT_EQ(FormatTextValue(QStringLiteral("Name: %s!"), fmtUserDefined, Variant("abc"), false),
              QStringLiteral("Name: abc!"));
    EXPECT_EQ(FormatTextValue(QStringLiteral("Name: %s!"), fmtUserDefined, Variant("abc"), true),
              QStringLiteral("abc"));
}

TEST_F(FormatUtilsTest, FormatNumberValue_ByFormatType)
{
    // fmtNumber shows no decimals whatever the last argument says, while fmtFormattedNumber
    // follows it and gives an empty text for -1. fmtInteger rounds halves to the even neighbour:
    // 2.5 gives 2 and 3.5 gives 4. fmtHex works on 32 bits, so -1 is FFFFFFFF and 4294967296, one
    // above the largest 32-bit value, gives an empty text. Null, unreadable text and formats that
    // are not for numbers give an empty text too. In a user-defined pattern "," and "." are
    // placeholders; the output has the German separators.
    struct Case {
        TFormatType type;
        const char *formatText;
        Variant value;
        bool editMode;
        int decimals;
        const char *text;
    };
    const Case cases[] = {
        {fmtNumber, "", Variant(1234567.89), false, 2, "1.234.568"},
        {fmtFormattedNumber, "", Variant(1234.5), false, 2, "1.234,50"},
        {fmtFormattedNumber, "", Variant(1234.5), false, 3, "1.234,500"},
        {fmtCurrency, "", Variant(-1234.567), false, 2, "-1.234,57"},
        {fmtFormattedNumber, "", Variant("1,5"), false, 1, "1,5"},
        {fmtUserDefined, "0.00", Variant(2.5), false, 2, "2,50"},
        {fmtUserDefined, "#,##0.0 kg", Variant(1234.56), false, 2, "1.234,6 kg"},
        {fmtInteger, "", Variant(2.5), false, 2, "2"},
        {fmtInteger, "", Variant(3.5), false, 2, "4"},
        {fmtInteger, "", Variant(-7), false, 2, "-7"},
        {fmtInteger, "", Variant(1e30), false, 2, ""},
        {fmtHex, "", Variant(255), false, 2, "FF"},
        {fmtHex, "", Variant(-1), false, 2, "FFFFFFFF"},
        {fmtHex, "", Variant(0), false, 2, "0"},
        {fmtHex, "", Variant(255), true, 2, "255"},
        {fmtHex, "", Variant(4294967296.0), false, 2, ""},
        {fmtText, "", Variant(5), false, 2, ""},
        {fmtShortDate, "", Variant(5), false, 2, ""},
        {fmtNumber, "", Variant::null(), false, 2, ""},
        {fmtNumber, "", Variant("abc"), false, 2, ""},
        {fmtFormattedNumber, "", Variant(1.5), false, -1, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatNumberValue(QString::fromUtf8(c.formatText), c.type, c.value, c.editMode, c.decimals),
                  QString::fromUtf8(c.text))
            << c.text << " " << int(c.type);
    // The expected text comes from Format itself, so the number of digits is not fixed here; the
    // check after it only makes sure that an exponent with its sign is present.
    EXPECT_EQ(FormatNumberValue(QString(), fmtScience, Variant(1234.5), false, 2),
              Format(QStringLiteral("%e"), {1234.5}));
    EXPECT_TRUE(
        FormatNumberValue(QString(), fmtScience, Variant(1234.5), false, 2).contains(QLatin1String("E+")));
}

TEST_F(FormatUtilsTest, FormatDateValue_ByFormatTypeAndEditMode)
{
    const Variant date = Variant::fromDate(at(2018, 3, 5, 14, 5, 9));
    struct Case {
        TFormatType type;
        bool editMode;
        const char *text;
    };
    // Formats that are not for dates, such as fmtNumber, fall back to the short date. In edit mode
    // the medium and long forms, which contain names, also become the short numeric date, while a
    // time stays a time.
    const Case cases[] = {
        {fmtShortDate, false, "05.03.2018"},
        {fmtMediumDate, false, "05. Mär 2018"},
        {fmtLongDate, false, "Montag, 5. März 2018"},
        {fmtShortTime, false, "14:05"},
        {fmtLongTime, false, "14:05:09"},
        {fmtDateTime, false, "05.03.2018 14:05:09"},
        {fmtText, false, "05.03.2018"},
        {fmtNumber, false, "05.03.2018"},
        {fmtShortDate, true, "05.03.2018"},
        {fmtMediumDate, true, "05.03.2018"},
        {fmtLongDate, true, "05.03.2018"},
        {fmtShortTime, true, "14:05"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDateValue(QString(), c.type, date, c.editMode), QString::fromUtf8(c.text))
            << c.text << " " << int(c.type);
    EXPECT_EQ(FormatDateValue(QStringLiteral("yyyy-mm-dd hh:nn"), fmtUserDefined, date, false),
              QStringLiteral("2018-03-05 14:05"));
    // Hours are counted on beyond a day: 1.5 days are 36 hours.
    EXPECT_EQ(FormatDateValue(QString(), fmtHugeTime, Variant(1.5), false), QStringLiteral("36:00"));
    // A date given as text is parsed before it is formatted.
    EXPECT_EQ(FormatDateValue(QString(), fmtShortDate, Variant(QStringLiteral("05.03.2018")), false),
              QStringLiteral("05.03.2018"));
    // Zero and negative values count as no date, just like Null and an empty Variant, so a real
    // date before day 0 is shown as an empty text too.
    for (const Variant &nothing :
         {Variant::null(), Variant(), Variant(0.0), Variant(-1.5), Variant::fromDate(0)})
        EXPECT_EQ(FormatDateValue(QString(), fmtShortDate, nothing, false), QString());
    // Text that is no date gives a visible marker and not an empty text, so it can be told from a
    // missing value.
    EXPECT_EQ(FormatDateValue(QString(), fmtShortDate, Variant("abc"), false), QStringLiteral("#Fehler#"));
}

TEST_F(FormatUtilsTest, FormatNCEValue_ByKind)
{
    // One record is reused for all kinds, so each setter has to replace the kind left by the one
    // before; the kind decides which formatter gets the value.
    TNCEValue v;
    NCEVFromInteger(v, 1234);
    // For an integer the decimals argument is not used: 0 is passed and two decimals appear. The
    // double below follows it and shows one.
    EXPECT_EQ(FormatNCEValue(QString(), fmtFormattedNumber, v, false, 0), QStringLiteral("1.234,00"));
    EXPECT_EQ(FormatNCEValue(QString(), fmtInteger, v, false, 0), QStringLiteral("1234"));
    // A text format on a number gives an empty text, as in FormatNumberValue.
    EXPECT_EQ(FormatNCEValue(QString(), fmtText, v, false, 0), QString());
    NCEVFromDouble(v, 1234.567);
    EXPECT_EQ(FormatNCEValue(QString(), fmtFormattedNumber, v, false, 1), QStringLiteral("1.234,6"));
    NCEVFromDouble(v, 1.5);
    EXPECT_EQ(FormatNCEValue(QString(), fmtHugeTime, v, false, 2), QStringLiteral("36:00"));
    NCEVFromString(v, QStringLiteral("wahr"));
    EXPECT_EQ(FormatNCEValue(QString(), fmtTextLongBool, v, false, 2), QStringLiteral("Ja"));
    EXPECT_EQ(FormatNCEValue(QString(), fmtTextLongBool, v, true, 2), QStringLiteral("wahr"));
    NCEVFromBoolean(v, true);
    // Booleans keep their own words "True" and "False" whatever format is asked for; "Ja" comes
    // only from the string kind above.
    EXPECT_EQ(FormatNCEValue(QString(), fmtTextLongBool, v, false, 2), QStringLiteral("True"));
    NCEVFromBoolean(v, false);
    EXPECT_EQ(FormatNCEValue(QString(), fmtText, v, false, 2), QStringLiteral("False"));
    NCEVFromDateTime(v, 0);
    EXPECT_EQ(FormatNCEValue(QString(), fmtShortDate, v, false, 2), QString());
    NCEVFromDateTime(v, at(2018, 3, 5, 14, 5));
    EXPECT_EQ(FormatNCEValue(QString(), fmtMediumDate, v, false, 2), QStringLiteral("05. Mär 2018"));
    NCEVNull(v);
    EXPECT_EQ(FormatNCEValue(QString(), fmtShortDate, v, false, 2), QString());
    // The cast stores a number that none of the kinds handled above uses, so the formatter must
    // answer with a fixed text and not rely on the kind being valid.
    v.Kind = static_cast<TNCEValueType>(7); // a corrupt record
    EXPECT_EQ(FormatNCEValue(QString(), fmtText, v, false, 2), QStringLiteral("(unbekannter Typ)"));
}

} // namespace
