/*
 * Pins down how date and time values become text and how text is read back, both under the
 * process-wide settings, which start as the German-Austrian ones, and under settings handed in by
 * the caller. The formatting half renders one fixed moment through many patterns. The parsing half
 * freezes today's date with ScopedClock where a missing or two-digit year depends on it, and
 * expects a failed parse to leave the output variable as it was. Larger sets run as tables with a
 * SCOPED_TRACE that names the failing row. The last test joins both halves by reading back what
 * was written.
 */
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace mv;
using mv::testing::raisedMessage;

// Both strings are UTF-8 bytes and must pass through QString::fromUtf8, or an umlaut as in "Mär"
// would not compare as one character.
struct FormatCase {
    const char *pattern;
    const char *expected;
};

// Tuesday, 5 March 2024, 14:07:09.045.
TDateTime sample()
{
    // Day, month, minute and second have one digit, so padding shows: "d" gives 5 and "dd" gives
    // 05. The hour lies above 12 to tell the two clocks apart, and 45 ms separates "zz" (45) from
    // "zzz" (045).
    return EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
}

// The meaning of a letter depends on what stands around it. In "h:nn am/pm" the marker at the end
// already changes the hour before it to 2, so the formatter has to know about it before it prints
// "h". In "h 'a' h" the quoted letter has no such effect and both hours stay 14. Quoted text
// between "hh" and "mm" does not stop "mm" from meaning minutes.
TEST(FormatDateTime, GermanPatterns)
{
    // A run of letters longer than the longest known form acts like that form: "zzzz" prints 045
    // as "zzz" does, "ddddddd" equals "dddddd", and "cc" equals "c". Quotes are dropped and their
    // content copied. An unclosed quote reaches to the end of the pattern, and a doubled quote
    // closes and reopens the text, so 'it''s' gives its. Letters that form no specifier, as in
    // "xa", come out as written, and an empty pattern behaves like "c".
    const FormatCase cases[] = {
        {"mmm yyyy", "Mär 2024"},
        {"mmmm yyyy", "März 2024"},
        {"MMMM YYYY", "März 2024"},
        {"hh:nn", "14:07"},
        {"hh:mm", "14:07"}, // "m" after "h" means minutes
        {"hh 'Uhr' mm", "14 Uhr 07"},
        {"h d m", "14 5 3"}, // after another letter "m" is the month again
        {"h:n:s", "14:7:9"},
        {"hh:nn:ss.zzz", "14:07:09.045"},
        {"s z zz zzz zzzz", "9 45 45 045 045"},
        {"d.m.yy", "5.3.24"},
        {"d.m.y", "5.3.24"},
        {"dd.mm.yyyy", "05.03.2024"},
        {"yyy", "2024"},
        {"DD.MM.YYYY HH:NN", "05.03.2024 14:07"},
        {"ddd", "Di"},
        {"dddd", "Dienstag"},
        {"aaa, aaaa", "Di, Dienstag"},
        {"ddddd", "05.03.2024"},
        {"dddddd", "Dienstag, 5. März 2024"},
        {"ddddddd", "Dienstag, 5. März 2024"},
        {"dddd, d. mmmm yyyy", "Dienstag, 5. März 2024"},
        {"c", "05.03.2024 14:07:09"},
        {"cc", "05.03.2024 14:07:09"},
        {"", "05.03.2024 14:07:09"},
        {"t", "14:07"},
        {"tt", "14:07:09"},
        {"yyyy/mm/dd", "2024.03.05"}, // "/" is the date separator
        {"hh:nn", "14:07"},
        {"'Heute ist' dddd", "Heute ist Dienstag"},
        {"\"um\" hh:nn \"Uhr\"", "um 14:07 Uhr"},
        {"'dd.mm.yyyy' dd", "dd.mm.yyyy 05"},
        {"'it''s'", "its"},
        {"\"'\"", "'"},
        {"'offen", "offen"},
        {"dd-mm [yyyy]", "05-03 [2024]"},
        {"h:nn am/pm", "2:07 pm"},
        {"hh AM/PM", "02 PM"},
        {"h a/p", "2 p"},
        {"h A/P", "2 P"},
        {"h ampm|", "2 |"},     // the German locale has no AM/PM strings
        {"h 'a' h", "14 a 14"}, // an "a" in quotes is text
        {"xa", "xa"},
        {"g e ee eee", "n. Chr. 24 24 2024"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.pattern);
        // No settings are passed here, so month names, day names and separators come from the
        // process-wide ones. A test that left those changed would break this table.
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), sample()), QString::fromUtf8(c.expected));
    }
}

TEST(FormatDateTime, TwelveHourClock)
{
    // The rows sit on the borders of the twelve-hour clock. Hours 0 and 12 both print as 12 and
    // differ in the suffix alone, while 13 becomes 13 - 12 = 1 with pm.
    struct Case {
        int hour;
        const char *expected;
    } cases[] = {{0, "12:30 am"},  {1, "1:30 am"},  {11, "11:30 am"},
                 {12, "12:30 pm"}, {13, "1:30 pm"}, {23, "11:30 pm"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hour);
        // With "am/pm" the suffix is spelled by the pattern itself, so it appears although the
        // German settings have empty AM and PM strings.
        EXPECT_EQ(FormatDateTime(QStringLiteral("h:nn am/pm"), EncodeTime(c.hour, 30, 0, 0)),
                  QString::fromUtf8(c.expected));
    }
    // "ampm" takes its text from the settings instead. The invariant ones supply AM and PM, where
    // the German ones print nothing.
    const FormatSettings inv = FormatSettings::invariant();
    EXPECT_EQ(FormatDateTime(QStringLiteral("h ampm"), EncodeTime(0, 0, 0, 0), inv), QStringLiteral("12 AM"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("h ampm"), EncodeTime(15, 0, 0, 0), inv), QStringLiteral("3 PM"));
}

TEST(FormatDateTime, DatesAndTimesOnTheirOwn)
{
    // "c" leaves the time out at midnight.
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), EncodeDate(2024, 12, 24)), QStringLiteral("24.12.2024"));
    // Half a second past midnight still counts as midnight for "c": the time is dropped although
    // the value is not a whole number. Checking the fraction against zero would print 00:00:00
    // here.
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), EncodeDate(2024, 12, 24) + EncodeTime(0, 0, 0, 500)),
              QStringLiteral("24.12.2024"));
    // A pure time has day number 0, which is 30.12.1899. "c" prints that date and does not leave
    // it out.
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), EncodeTime(8, 5, 0, 0)),
              QStringLiteral("30.12.1899 08:05:00"));
    // Below zero the whole part counts days backwards, but the fraction still counts forward from
    // midnight. So -1.25 is day -1, 29.12.1899, at 0.25 of a day, 06:00. Plain arithmetic on the
    // number would give 28.12. at 18:00.
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), -1.25), QStringLiteral("29.12.1899 06:00:00"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), -1.25), QStringLiteral("29.12.1899 06:00"));
    // January is the month in which the Austrian names differ from those used in Germany, so it
    // shows which set is in use.
    EXPECT_EQ(FormatDateTime(QStringLiteral("mmm yyyy"), EncodeDate(2025, 1, 10)),
              QStringLiteral("Jän 2025"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("mmmm"), EncodeDate(2025, 1, 10)), QStringLiteral("Jänner"));
    // 12.1.2025 is a Sunday and the line below takes the Saturday before it. They are the first
    // and last weekday in the name tables, where an index that is off by one shows up.
    EXPECT_EQ(FormatDateTime(QStringLiteral("dddd"), EncodeDate(2025, 1, 12)), QStringLiteral("Sonntag"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("ddd"), EncodeDate(2025, 1, 11)), QStringLiteral("Sa"));
    // "e" is the year within its century without padding, so 2005 gives 5, and "ee" pads it to 05.
    EXPECT_EQ(FormatDateTime(QStringLiteral("e ee"), EncodeDate(2005, 1, 1)), QStringLiteral("5 05"));
    // A small year is padded to four digits by "yyyy". The parser relies on the digit count too,
    // since it takes four digits as the year as written.
    EXPECT_EQ(FormatDateTime(QStringLiteral("yy yyyy"), EncodeDate(5, 1, 1)), QStringLiteral("05 0005"));
    // 23:59:59.9996 rounds to the next day, as in every decoder.
    EXPECT_EQ(
        FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss.zzz"), EncodeDate(2024, 12, 31) + 0.999999995),
        QStringLiteral("01.01.2025 00:00:00.000"));
}

TEST(FormatDateTime, UsesTheGivenSettings)
{
    // The invariant settings put the month first and use "/" between the parts, so 5 March becomes
    // 03/05/2024.
    const FormatSettings inv = FormatSettings::invariant();
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), sample(), inv), QStringLiteral("03/05/2024 14:07:09"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("dddddd"), sample(), inv),
              QStringLiteral("Tuesday, 05 March 2024"));
    // The "/" in a pattern stands for the date separator of the settings. The same pattern gives
    // 2024.03.05 under the German settings and 2024/03/05 here.
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy/mm/dd hh:nn"), sample(), inv),
              QStringLiteral("2024/03/05 14:07"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("g"), sample(), inv), QStringLiteral("A.D."));

    // This is a local object, so changing its fields does not touch the process-wide settings.
    FormatSettings fs = FormatSettings::germanAustria();
    fs.TimeSeparator = QLatin1Char('.');
    fs.DateSeparator = QLatin1Char('-');
    // ":" is a placeholder as well and prints the changed TimeSeparator, which turns 14:07 into
    // 14.07.
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), sample(), fs),
              QStringLiteral("05-03-2024 14.07"));
    // Nested formats expand one level deep only, as the runtime does.
    fs.ShortDateFormat = QStringLiteral("ddddd|yyyy");
    // "ddddd" expands to the short date format, which here contains "ddddd" itself. The inner one
    // yields nothing, which leaves "|2024". Without that limit a format that names itself would
    // expand for ever.
    EXPECT_EQ(FormatDateTime(QStringLiteral("ddddd"), sample(), fs), QStringLiteral("|2024"));
}

TEST(DateToStr, UseTheProcessSettings)
{
    EXPECT_EQ(DateToStr(sample()), QStringLiteral("05.03.2024"));
    EXPECT_EQ(TimeToStr(sample()), QStringLiteral("14:07:09"));
    EXPECT_EQ(DateTimeToStr(sample()), QStringLiteral("05.03.2024 14:07:09"));
    // A value at midnight is written without its time, the same rule that "c" follows.
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5)), QStringLiteral("05.03.2024"));

    {
        // The guard swaps the process-wide settings for this block and puts the old ones back when
        // it is destroyed. The check after the block proves the return, on which the German
        // expectations of other tests depend.
        const mv::testing::ScopedFormatSettings invariant(FormatSettings::invariant());
        EXPECT_EQ(DateToStr(sample()), QStringLiteral("03/05/2024"));
    }
    EXPECT_EQ(DateToStr(sample()), QStringLiteral("05.03.2024"));
}

// Fixes the single values that the other tests build on, so a changed default shows up here by its
// field name and not just as odd text elsewhere.
TEST(FormatSettings, GermanAustria)
{
    const FormatSettings fs = FormatSettings::germanAustria();
    EXPECT_EQ(fs.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(fs.ThousandSeparator, QLatin1Char('.'));
    EXPECT_EQ(fs.DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(fs.TimeSeparator, QLatin1Char(':'));
    EXPECT_EQ(fs.ListSeparator, QLatin1Char(';'));
    EXPECT_EQ(fs.CurrencyString, QStringLiteral("€"));
    EXPECT_EQ(fs.CurrencyFormat, 2);
    EXPECT_EQ(fs.NegCurrFormat, 12);
    EXPECT_EQ(fs.CurrencyDecimals, 2);
    EXPECT_EQ(fs.ShortDateFormat, QStringLiteral("dd.mm.yyyy"));
    EXPECT_EQ(fs.LongDateFormat, QStringLiteral("dddd, d. mmmm yyyy"));
    EXPECT_EQ(fs.ShortTimeFormat, QStringLiteral("hh:nn"));
    EXPECT_EQ(fs.LongTimeFormat, QStringLiteral("hh:nn:ss"));
    // These two are empty, which is why "ampm" prints nothing under the German settings.
    EXPECT_TRUE(fs.TimeAMString.isEmpty());
    EXPECT_TRUE(fs.TimePMString.isEmpty());
    // Month names are indexed from 0, so October, month 10, is at index 9.
    EXPECT_EQ(fs.LongMonthNames[0], QStringLiteral("Jänner"));
    EXPECT_EQ(fs.LongMonthNames[2], QStringLiteral("März"));
    EXPECT_EQ(fs.ShortMonthNames[0], QStringLiteral("Jän"));
    EXPECT_EQ(fs.ShortMonthNames[9], QStringLiteral("Okt"));
    EXPECT_EQ(fs.ShortMonthNames[11], QStringLiteral("Dez"));
    // Day names start with Sunday at index 0. A weekday number that counts Sunday as 1 needs one
    // subtracted.
    EXPECT_EQ(fs.LongDayNames[0], QStringLiteral("Sonntag"));
    EXPECT_EQ(fs.ShortDayNames[1], QStringLiteral("Mo"));
    // The window of 50 decides how two-digit years are read: seen from 2024 it runs from 1974 to
    // 2073.
    EXPECT_EQ(fs.TwoDigitYearCenturyWindow, 50);
    // The process-wide settings start as these.
    EXPECT_EQ(formatSettings().ShortDateFormat, fs.ShortDateFormat);
    EXPECT_EQ(formatSettings().DecimalSeparator, fs.DecimalSeparator);
}

// ---------------------------------------------------------------------------------------------------------

struct DateCase {
    // Year 0 can mark a refused text because no valid date has it: the smallest year that can be
    // encoded is 1.
    const char *text;
    int year, month, day; // year 0: invalid
};

TEST(StrToDate, GermanOrderTwoDigitYearsAndMissingYear)
{
    // Freezes today at 15.6.2024. The rows without a year and those with a short year depend on
    // it, and under the real clock their results would move as the years pass.
    ScopedClock clock(QDateTime(QDate(2024, 6, 15), QTime(10, 0)));
    // The number of digits decides how a year is read. One or two digits go through the century
    // window, so 74 is 1974, 73 is 2073 and 1 is 2001. Three or four are taken as written, so 024
    // is the year 24, and five are refused. Spaces may surround the numbers and a dot may follow
    // the year, but other text after the date is an error, even a valid time.
    const DateCase cases[] = {
        {"05.03.2024", 2024, 3, 5},
        {"5.3.2024", 2024, 3, 5},
        {" 5 . 3 . 2024 ", 2024, 3, 5},
        {"05.03.2024.", 2024, 3, 5},
        {"29.02.2024", 2024, 2, 29},
        {"5.3.24", 2024, 3, 5},
        {"5.3.74", 1974, 3, 5}, // the window starts 50 years before today
        {"5.3.73", 2073, 3, 5},
        {"5.3.99", 1999, 3, 5},
        {"5.3.00", 2000, 3, 5},
        {"5.3.024", 24, 3, 5}, // three digits are a year as written
        {"5.3.0024", 24, 3, 5},
        {"5.3", 2024, 3, 5}, // no year: this year by the clock
        {"31.12", 2024, 12, 31},
        {"1.1.1", 2001, 1, 1},
        {"", 0, 0, 0},
        {"abc", 0, 0, 0},
        {"5", 0, 0, 0},
        {"5.", 0, 0, 0},
        {"5.3.", 0, 0, 0}, // a separator after the month asks for a year
        {"31.02.2024", 0, 0, 0},
        {"29.02.2023", 0, 0, 0},
        {"1.13.2024", 0, 0, 0},
        {"0.1.2024", 0, 0, 0},
        {"5-3-2024", 0, 0, 0},
        {"05.03.2024x", 0, 0, 0},
        {"05.03.2024 10:00", 0, 0, 0},
        {"5.3.20245", 0, 0, 0},
        {"\t5.3.2024", 0, 0, 0}, // only spaces are blanks
    };
    for (const DateCase &c : cases) {
        SCOPED_TRACE(c.text);
        // -7.0 is a value that no row produces. Finding it again after a refused text shows that
        // the function wrote nothing.
        TDateTime v = -7.0;
        const bool ok = TryStrToDate(QString::fromUtf8(c.text), v);
        EXPECT_EQ(ok, c.year != 0);
        if (c.year != 0)
            EXPECT_EQ(v, EncodeDate(c.year, c.month, c.day));
        else
            EXPECT_EQ(v, -7.0);
    }
}

TEST(StrToDate, FollowsTheClockAndTheSettings)
{
    // A later year moves both rules at once: a missing year becomes 2031, and the window starts at
    // 2031 - 50 = 1981. So 81 is read as 1981 and 80 as 2080.
    ScopedClock clock(QDateTime(QDate(2031, 1, 2), QTime(10, 0)));
    EXPECT_EQ(StrToDate(QStringLiteral("5.3")), EncodeDate(2031, 3, 5));
    EXPECT_EQ(StrToDate(QStringLiteral("5.3.81")), EncodeDate(1981, 3, 5));
    EXPECT_EQ(StrToDate(QStringLiteral("5.3.80")), EncodeDate(2080, 3, 5));

    FormatSettings fs = FormatSettings::germanAustria();
    // The variable is shared by the parses below. Each is wrapped in ASSERT_TRUE so that a failed
    // one ends the test before a left-over value is compared.
    TDateTime v = 0;
    // With the default window of 50, 99 would be 1999. With 0 it stays in the century of the clock
    // and gives 2099.
    fs.TwoDigitYearCenturyWindow = 0; // no window: the current century
    ASSERT_TRUE(TryStrToDate(QStringLiteral("5.3.99"), v, fs));
    EXPECT_EQ(v, EncodeDate(2099, 3, 5));

    // The order of the parts follows the short date format. 31/12 is therefore month 31 and is
    // refused; the parser does not try the other order.
    const FormatSettings inv = FormatSettings::invariant(); // month first
    ASSERT_TRUE(TryStrToDate(QStringLiteral("03/05/2024"), v, inv));
    EXPECT_EQ(v, EncodeDate(2024, 3, 5));
    ASSERT_TRUE(TryStrToDate(QStringLiteral("12/31"), v, inv));
    EXPECT_EQ(v, EncodeDate(2031, 12, 31));
    EXPECT_FALSE(TryStrToDate(QStringLiteral("31/12/2024"), v, inv));

    // Starts from fresh settings, which brings the window of 50 back. The row "24-3-5" needs it.
    fs = FormatSettings::germanAustria();
    fs.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    // The separator must change along with the format, because the parser accepts the one from the
    // settings and refused 5-3-2024 under the German ones.
    fs.DateSeparator = QLatin1Char('-');
    ASSERT_TRUE(TryStrToDate(QStringLiteral("2024-03-05"), v, fs));
    EXPECT_EQ(v, EncodeDate(2024, 3, 5));
    ASSERT_TRUE(TryStrToDate(QStringLiteral("24-3-5"), v, fs));
    EXPECT_EQ(v, EncodeDate(2024, 3, 5));
    // The day before the zero date reads as -1.0, so negative day numbers are valid results and
    // cannot serve as an error mark.
    ASSERT_TRUE(TryStrToDate(QStringLiteral("1899-12-29"), v, fs));
    EXPECT_EQ(v, -1.0);
}

TEST(StrToDate, RaisesTheRuntimeMessage)
{
    // Each function words its message differently, for a date, a time or both. StrToDateTime
    // quotes the whole text even though just the part after the date is wrong.
    EXPECT_EQ(raisedMessage<EConvertError>([] { StrToDate(QStringLiteral("31.02.2024")); }),
              QStringLiteral("'31.02.2024' ist kein gültiges Datum"));
    EXPECT_EQ(raisedMessage<EConvertError>([] { StrToTime(QStringLiteral("25:00")); }),
              QStringLiteral("'25:00' ist keine gültige Zeit"));
    EXPECT_EQ(raisedMessage<EConvertError>([] { StrToDateTime(QStringLiteral("05.03.2024 Mittag")); }),
              QStringLiteral("'05.03.2024 Mittag' ist kein gültiges Datum und Zeit"));
    // The text goes in as it is, percent signs included.
    EXPECT_EQ(raisedMessage<EConvertError>([] { StrToDate(QStringLiteral("%1 %s")); }),
              QStringLiteral("'%1 %s' ist kein gültiges Datum"));
}

struct TimeCase {
    const char *text;
    // The mark for a refused text is -1 and not 0, since hour 0 is midnight and appears in valid
    // rows.
    int hour, min, sec, msec; // hour -1: invalid
};

TEST(StrToTime, HoursMinutesSecondsAndAmPm)
{
    // With AM or PM the hour must lie between 1 and 12: 12 AM is hour 0, 12 PM stays 12, 2 PM
    // becomes 14, while 13 PM and 0 AM are refused. The marker may stand before or after the time,
    // in either case, with or without a space. An hour alone is a full time, but a colon asks for
    // a number after it. The comma before the milliseconds is the German decimal separator.
    const TimeCase cases[] = {
        {"14:07", 14, 7, 0, 0},      {"14:07:09", 14, 7, 9, 0},  {"14:07:09,045", 14, 7, 9, 45},
        {"14:07:09,5", 14, 7, 9, 5}, // the digits after the decimal separator are milliseconds as written
        {"14", 14, 0, 0, 0},         {" 14 : 07 ", 14, 7, 0, 0}, {"0:00", 0, 0, 0, 0},
        {"23:59:59", 23, 59, 59, 0}, {"2:07 PM", 14, 7, 0, 0},   {"2:07 pm", 14, 7, 0, 0},
        {"2:07pm", 14, 7, 0, 0},     {"PM 2:07", 14, 7, 0, 0},   {"12:00 AM", 0, 0, 0, 0},
        {"12 PM", 12, 0, 0, 0},      {"11:59 am", 11, 59, 0, 0}, {"13 PM", -1, 0, 0, 0},
        {"0 AM", -1, 0, 0, 0},       {"24:00", -1, 0, 0, 0},     {"14:60", -1, 0, 0, 0},
        {"14:", -1, 0, 0, 0},        {"14:07:", -1, 0, 0, 0},    {"14.07", -1, 0, 0, 0},
        {"abc", -1, 0, 0, 0},        {"", -1, 0, 0, 0},          {"14:07 Uhr", -1, 0, 0, 0},
    };
    for (const TimeCase &c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime v = -7.0;
        const bool ok = TryStrToTime(QString::fromUtf8(c.text), v);
        EXPECT_EQ(ok, c.hour >= 0);
        if (c.hour >= 0)
            EXPECT_EQ(v, EncodeTime(c.hour, c.min, c.sec, c.msec));
        else
            EXPECT_EQ(v, -7.0);
    }
    // Six hours are a quarter of a day, which a double holds exactly, so the comparison needs no
    // tolerance.
    EXPECT_EQ(StrToTime(QStringLiteral("06:00")), 0.25);
}

TEST(StrToDateTime, DateTimeDateOrTime)
{
    // Needed for the row "5.3 14:07", whose year comes from the clock.
    ScopedClock clock(QDateTime(QDate(2024, 6, 15), QTime(10, 0)));
    EXPECT_EQ(StrToDateTime(QStringLiteral("05.03.2024 14:07:09")), EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
    EXPECT_EQ(StrToDateTime(QStringLiteral("5.3.24 14:07")), EncodeDateTime(2024, 3, 5, 14, 7, 0, 0));
    EXPECT_EQ(StrToDateTime(QStringLiteral("5.3 14:07")), EncodeDateTime(2024, 3, 5, 14, 7, 0, 0));
    EXPECT_EQ(StrToDateTime(QStringLiteral("05.03.2024")), EncodeDate(2024, 3, 5));
    EXPECT_EQ(StrToDateTime(QStringLiteral("05.03.2024 2:07 PM")), EncodeDateTime(2024, 3, 5, 14, 7, 0, 0));
    // A time alone gets no date from the clock. The result is a bare fraction on day 0.
    EXPECT_EQ(StrToDateTime(QStringLiteral("14:07")), EncodeTime(14, 7, 0, 0));
    // Before the zero date the time is subtracted: 29.12.1899 is -1 and 06:00 is 0.25, which makes
    // -1.25. Adding would give -0.75, which stands for another day.
    EXPECT_EQ(StrToDateTime(QStringLiteral("29.12.1899 06:00")), -1.25);
    EXPECT_EQ(StrToDateTime(QStringLiteral("28.12.1899 18:00")), -2.75);
    TDateTime v = 0;
    // Both halves must be valid and nothing may follow them. A good date does not rescue a bad
    // time, and a null string is a refusal, not the zero date.
    EXPECT_FALSE(TryStrToDateTime(QStringLiteral("05.03.2024 25:00"), v));
    EXPECT_FALSE(TryStrToDateTime(QStringLiteral("05.03.2024 14:07 Uhr"), v));
    EXPECT_FALSE(TryStrToDateTime(QStringLiteral("31.02.2024 14:07"), v));
    EXPECT_FALSE(TryStrToDateTime(QString(), v));

    const FormatSettings inv = FormatSettings::invariant();
    ASSERT_TRUE(TryStrToDateTime(QStringLiteral("03/05/2024 2:07:09 PM"), v, inv));
    EXPECT_EQ(v, EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
}

TEST(StrToDateTime, ReadsBackWhatDateTimeToStrWrites)
{
    // The text stops at whole seconds, so the 45 ms of sample() are taken off first; they could
    // not be read back. The other values cover a bare date, both sides of the zero date and the
    // ends of the year range. Year 1 survives because it is written as 0001, which the parser
    // takes as it stands.
    const TDateTime values[] = {sample() - EncodeTime(0, 0, 0, 45),
                                EncodeDate(2024, 3, 5),
                                -1.25,
                                -2.75,
                                EncodeDateTime(1, 1, 1, 23, 59, 59, 0),
                                EncodeDateTime(9999, 12, 31, 0, 0, 1, 0)};
    for (const TDateTime v : values) {
        const QString text = DateTimeToStr(v);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(StrToDateTime(text), v);
        // The halves are compared with DateOf and TimeOf, since for -1.25 they are -1 and a
        // positive 0.25 and do not simply add up to the value.
        EXPECT_EQ(StrToDate(DateToStr(v)), DateOf(v));
        EXPECT_EQ(StrToTime(TimeToStr(v)), TimeOf(v));
    }
}

} // namespace
