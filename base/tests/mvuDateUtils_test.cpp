/*
 * Checks date, duration and ISO 8601 functions against tables of inputs with known results. The
 * cases run in a fixture that fixes the settings, the clock and the time zone first, because the
 * expected message texts and local times depend on that state. A date is a double counting days
 * from 30.12.1899, with the time as its fraction, so one hour is 1/24 and dates before that day
 * are negative. Most expected dates are built with at(), and parsed ones are compared within a
 * small tolerance.
 */
#include "base/mvuDateUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/testing/TestSupport.h"

#include <QByteArray>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace mv;

TDateTime at(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0)
{
    return EncodeDateTime(y, m, d, h, n, s, ms);
}

// Known settings and clock; the local zone is Vienna, so the local-offset cases do not depend on the machine.
class DateUtilsTest : public mv::testing::GermanSettingsTest {
protected:
    void SetUp() override
    {
        m_savedTZ = qgetenv("TZ");
        // An unset variable and an empty one both read back as an empty array, so this flag is
        // what tells TearDown which of the two to restore.
        m_hadTZ = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "Europe/Vienna");
        // The C runtime keeps the zone it read earlier; without this call local conversions could
        // go on using the machine's zone.
        tzset();
    }
    void TearDown() override
    {
        // Writing back an empty value would leave TZ defined where it was not before, so it is
        // removed instead.
        if (m_hadTZ)
            qputenv("TZ", m_savedTZ);
        else
            qunsetenv("TZ");
        tzset();
    }

    ScopedClock m_clock{QDateTime(QDate(2026, 4, 15), QTime(10, 30))};
    QByteArray m_savedTZ;
    bool m_hadTZ = false;
};

// ---- Date parts ------------------------------------------------------------------------------------------

TEST_F(DateUtilsTest, DateParts_QuartersAndTheirBounds)
{
    struct Case {
        TDateTime date;
        int day, month, year, quarter;
        TDateTime start, end;
    };
    // Both bounds are midnights: 31.3.2018 23:59 gives 31.3.2018 00:00 as its quarter's end, which
    // is earlier than the input. The 1850 row is a negative value with a time. Rounding it down
    // would land on 1 November, so the day has to come from cutting off the fraction.
    const Case cases[] = {
        {at(2018, 1, 1), 1, 1, 2018, 1, at(2018, 1, 1), at(2018, 3, 31)},
        {at(2018, 3, 31, 23, 59), 31, 3, 2018, 1, at(2018, 1, 1), at(2018, 3, 31)},
        {at(2018, 4, 1), 1, 4, 2018, 2, at(2018, 4, 1), at(2018, 6, 30)},
        {at(2020, 8, 15, 12), 15, 8, 2020, 3, at(2020, 7, 1), at(2020, 9, 30)},
        {at(2020, 12, 31, 18), 31, 12, 2020, 4, at(2020, 10, 1), at(2020, 12, 31)},
        {at(1850, 11, 2, 6), 2, 11, 1850, 4, at(1850, 10, 1), at(1850, 12, 31)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        EXPECT_EQ(DayOfDate(c.date), c.day);
        EXPECT_EQ(MonthOfDate(c.date), c.month);
        EXPECT_EQ(YearOfDate(c.date), c.year);
        EXPECT_EQ(QuarterOfDate(c.date), c.quarter);
        EXPECT_EQ(StartOfQuarter(c.date), c.start);
        EXPECT_EQ(EndOfQuarter(c.date), c.end);
    }
}

TEST_F(DateUtilsTest, EncodeDateTimeParts_KeepsTheTimeBeforeTheZeroDate)
{
    // Six hours are 6/24 = 0.25 of a day, added because this date lies after the zero date.
    EXPECT_DOUBLE_EQ(EncodeDateTimeParts(2018, 3, 5, 6, 0, 0, 0), at(2018, 3, 5) + 0.25);
    // 29.12.1899 06:00 is -1.25: the time counts away from zero.
    EXPECT_DOUBLE_EQ(EncodeDateTimeParts(1899, 12, 29, 6, 0, 0, 0), -1.25);
    int y, m, d, h, n, s, ms;
    DecodeDateTime(EncodeDateTimeParts(1850, 1, 1, 12, 30, 0, 0), y, m, d, h, n, s, ms);
    EXPECT_EQ(QDate(y, m, d), QDate(1850, 1, 1));
    EXPECT_EQ(QTime(h, n, s), QTime(12, 30));
    // Parts out of range are refused, not carried over: 2018 has no 29 February, and hour 24 and
    // millisecond 1000 are each one past the largest value.
    EXPECT_THROW(EncodeDateTimeParts(2018, 2, 29, 0, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeDateTimeParts(2018, 2, 1, 24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeDateTimeParts(2018, 2, 1, 0, 0, 0, 1000), EConvertError);
}

// ---- Hours texts -----------------------------------------------------------------------------------------

TEST_F(DateUtilsTest, DaysToHoursText_RoundsMinutesHalfToEven)
{
    struct Case {
        double days;
        const char *text;
    };
    // Hours run on past 24, so 1.5 days give 36:00. The two ties are 1/64 and 3/64 of a day, which
    // a double holds exactly, so they really test the tie rule and not a rounding error.
    const Case cases[] = {
        {0, "0:00"},
        {1.5, "36:00"},
        {-0.25, "- 6:00"},
        {5.0 / 1440, "0:05"},
        {0.015625, "0:22"}, // exactly 22.5 minutes: to the even 22
        {0.046875, "1:08"}, // exactly 67.5 minutes: to the even 68
        {-0.015625, "- 0:22"},
        {100, "2400:00"},
        {29.0 / 86400, "0:00"}, // 29 seconds
        {31.0 / 86400, "0:01"}, // 31 seconds
    };
    for (const Case &c : cases)
        EXPECT_EQ(DaysToHoursText(c.days), QString::fromUtf8(c.text)) << c.days;
}

TEST_F(DateUtilsTest, HoursTextToDays_ReadsSignHoursAndMinutes)
{
    struct Case {
        const char *text;
        double days;
    };
    // Blanks are ignored even between digits, and a part that is not a number counts as 0 without
    // spoiling the other. In "-0:45" the sign has to apply to the whole text, since an hour of -0
    // would lose it.
    const Case cases[] = {
        {"- 1:30", -0.0625},
        {"1:30", 0.0625},
        {"1:5", 65.0 / 1440}, // one-digit minutes are minutes, not tens
        {"36:00", 1.5},
        {" 3 6 : 0 0 ", 1.5},
        {"2", 2.0 / 24},
        {":30", 30.0 / 1440},
        {"x:30", 30.0 / 1440},
        {"1:xx", 1.0 / 24},
        {"", 0},
        {"abc", 0},
        {"-0:45", -45.0 / 1440},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(HoursTextToDays(QString::fromUtf8(c.text)), c.days) << c.text;
    // 1:08 is 68/1440 of a day, which has no exact binary form; rounding to whole minutes on the
    // way back still restores the same text.
    for (const char *text : {"0:00", "36:00", "- 6:00", "1:08", "123:59"})
        EXPECT_EQ(DaysToHoursText(HoursTextToDays(QString::fromUtf8(text))), QString::fromUtf8(text));
}

// ---- ISO 8601 --------------------------------------------------------------------------------------------

TEST_F(DateUtilsTest, ISO8601_ReadsBasicAndExtendedFormsAsUTC)
{
    struct Case {
        const char *text;
        TDateTime value;
    };
    // An offset is subtracted to reach UTC: 10:00+01:00 becomes 09:00, and 00:30+01 falls on the
    // previous day at 23:30. Hour 24 and second 60 roll over to the next day. Fractions round to
    // milliseconds, so 59.9996 seconds carry into the next minute.
    const Case cases[] = {
        {"2018-03-05", at(2018, 3, 5)},
        {"20180305", at(2018, 3, 5)},
        {"-2018-03-05", at(2018, 3, 5)},
        {"2018-3-5", at(2018, 3, 5)},
        {"2018-03-05T24:00:00", at(2018, 3, 6)},
        {"2018-03-05T24:00", at(2018, 3, 6)},
        {"2018-03-05T23:59:60", at(2018, 3, 6)},
        {"2018-03-05T10:00:00+01:00", at(2018, 3, 5, 9)},
        {"2018-03-05T10:00:00-05:30", at(2018, 3, 5, 15, 30)},
        {"2018-03-05T00:30:00+01", at(2018, 3, 4, 23, 30)},
        {"20180305T101500+0100", at(2018, 3, 5, 9, 15)},
        {"20180305T1015", at(2018, 3, 5, 10, 15)},
        {"20180305T10", at(2018, 3, 5, 10)},
        {"2018-03-05T10:15:30.5", at(2018, 3, 5, 10, 15, 30, 500)},
        {"2018-03-05T10:15:30.1234", at(2018, 3, 5, 10, 15, 30, 123)},
        {"2018-03-05T10:15:59.9996", at(2018, 3, 5, 10, 16)},
        {"2018-03-05T10:15:30Z", at(2018, 3, 5, 10, 15, 30)},
        {"2018-03-05T10:00:00.250+02:00", at(2018, 3, 5, 8, 0, 0, 250)},
        {"1850-06-01T12:00:00", at(1850, 6, 1, 12)},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        TDateTime value = -1;
        ASSERT_TRUE(TryISO8601ToDate(text, value, true));
        // 1e-9 days are about 0.09 ms, enough for rounding in the double but too little to hide an
        // error of one millisecond.
        EXPECT_NEAR(value, c.value, 1e-9);
        EXPECT_NEAR(ISO8601ToDate(text, true), c.value, 1e-9);
        // The default -7 matches no expected value, so a wrong fallback would show.
        EXPECT_NEAR(ISO8601ToDateDef(text, true, -7), c.value, 1e-9);
    }
}

TEST_F(DateUtilsTest, ISO8601_BadInputRaisesTheMessageOfThePartThatFailed)
{
    const QString date = QStringLiteral("Ungültiger Datums-String: ");
    const QString time = QStringLiteral("Ungültiger Zeit-String: ");
    const QString offset = QStringLiteral("Ungültiger Zeit-Offset-String: ");
    struct Case {
        const char *text;
        QString message;
    };
    // The first part that fails decides the message. A plus sign without a digit right after it
    // still counts against the time; with one digit, as in "+1", it counts against the offset.
    const Case cases[] = {
        {"2018", date}, // month and day 0
        {"201", date},
        {"2018-03", date},
        {"2018-", date},
        {"2018--05", date},
        {"2018-02-30", date},
        {"2018-03-05x", date},
        {"abcd-03-05", date},
        {"2018-03-05T", time},
        {"2018-03-05Tab", time},
        {"2018-03-05T25:00", time},
        {"2018-03-05T10:61", time},
        {"2018-03-05T10:00:00.", time},
        {"2018-03-05T10:00:00+", time},
        {"2018-03-05T10:00:00+x1", time},
        {"2018-03-05T10:00:00 ", time},
        {"2018-03-05T10:00:00+1", offset},
        {"2018-03-05T10:00:00+01:", offset},
        {"2018-03-05T10:00:00+01:3", offset},
        {"2018-03-05T10:00:00+0130x", offset},
        {"2018-03-05T10:00:00+25:00", offset},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        const std::optional<QString> message =
            mv::testing::raisedMessage<EDateTimeException>([&] { ISO8601ToDate(text, true); });
        // Stops here if nothing was raised, because the next check dereferences the optional.
        ASSERT_TRUE(message.has_value());
        // The message quotes the whole input, not just the part that failed.
        EXPECT_EQ(*message, c.message + text);
        TDateTime value = 1;
        EXPECT_FALSE(TryISO8601ToDate(text, value, true));
        EXPECT_EQ(ISO8601ToDateDef(text, true, 42.5), 42.5);
    }
    EXPECT_EQ(ISO8601ToDateDef(QString(), true, 3), 3);
    EXPECT_EQ(ISO8601ToDateDef(QStringLiteral("2018"), true, 0), 0);
}

TEST_F(DateUtilsTest, ISO8601_LocalResultUsesTheOffsetAtThatMoment)
{
    struct Case {
        const char *text;
        TDateTime local;
    };
    // The offset must belong to the converted moment, not to the current date: the fixed clock
    // stands in summer time, whose two hours would turn the January case into 14:00. An offset in
    // the text only fixes the moment, so 12:00-04:00 is 16:00 UTC and 18:00 in Vienna. In October,
    // one minute later in UTC reads 59 minutes earlier locally.
    const Case cases[] = {
        // Vienna changed from UTC+1 to UTC+2 at 01:00 UTC on 25.3.2018.
        {"2018-03-25T00:30:00Z", at(2018, 3, 25, 1, 30)},
        {"2018-03-25T01:30:00Z", at(2018, 3, 25, 3, 30)},
        {"2018-03-25T01:30:00", at(2018, 3, 25, 3, 30)}, // no offset: read as UTC
        {"2018-01-01T12:00:00", at(2018, 1, 1, 13)},
        {"2018-07-01T12:00:00+02:00", at(2018, 7, 1, 12)},
        {"2018-07-01T12:00:00-04:00", at(2018, 7, 1, 18)},
        // Back to UTC+1 at 01:00 UTC on 28.10.2018.
        {"2018-10-28T00:59:00Z", at(2018, 10, 28, 2, 59)},
        {"2018-10-28T01:00:00Z", at(2018, 10, 28, 2, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(ISO8601ToDate(QString::fromUtf8(c.text), false), c.local, 1e-9);
    }
}

} // namespace
