/*
 * Checks the day number behind every date and time here: whole days counted from 30.12.1899, with
 * the time of day as the fraction. Fixed serials anchor the encoders and decoders, and the
 * calendar helpers, the Qt conversions and the clock are then measured against those. One rule
 * runs through all of it: before the zero date the fraction is subtracted on encoding and read by
 * its absolute value on decoding. The clock and time zone tests change state shared by the whole
 * process and have to put it back before they end.
 */
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <iomanip>

namespace {

using namespace mv;

struct DateCase {
    int year, month, day;
    // Whole days from 30.12.1899, negative before it. These are exact in a double, so the tests
    // can compare with EXPECT_EQ.
    double serial;
};

// The rows for 1900 check the leap year rule: 1 January is 2 and 1 March is 2 + 31 + 28 = 61, so
// there is no 29 February. Dates before 1582 are counted by the Gregorian rules as well, back to
// year 1.
const DateCase dates[] = {
    {1899, 12, 30, 0},  {1899, 12, 31, 1},       {1900, 1, 1, 2},      {1899, 12, 29, -1},
    {1900, 3, 1, 61},   {2000, 1, 1, 36526},     {2024, 2, 29, 45351}, {2024, 3, 5, 45356},
    {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1800, 1, 1, -36522}, {1582, 10, 15, -115858},
};

TEST(EncodeDate, MatchesTheRuntimeSerials)
{
    for (const DateCase &c : dates) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        EXPECT_EQ(EncodeDate(c.year, c.month, c.day), c.serial);
        int y = 0, m = 0, d = 0;
        // Each row is decoded from the listed serial and not from the encoder's result, so equal
        // mistakes in both directions cannot cancel out.
        DecodeDate(c.serial, y, m, d);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(d, c.day);
        // QDate serves as a second calendar that the table has to agree with in both directions.
        EXPECT_EQ(fromQDate(QDate(c.year, c.month, c.day)), c.serial);
        EXPECT_EQ(toQDate(c.serial), QDate(c.year, c.month, c.day));
    }
}

TEST(EncodeDate, RejectsInvalidParts)
{
    // The rows lie just outside the limits: years run from 1 to 9999, and 1900 is no leap year
    // although 4 divides it.
    const int invalid[][3] = {{2023, 2, 29}, {1900, 2, 29}, {0, 1, 1},    {10000, 1, 1}, {-5, 1, 1},
                              {2023, 13, 1}, {2023, 0, 1},  {2023, 1, 0}, {2023, 4, 31}, {2023, 1, -1}};
    for (const auto &p : invalid) {
        SCOPED_TRACE(testing::Message() << p[0] << "-" << p[1] << "-" << p[2]);
        // A start value that must survive each refused call, so a caller can keep a default in the
        // variable.
        TDateTime v = 42.0;
        EXPECT_FALSE(TryEncodeDate(p[0], p[1], p[2], v));
        EXPECT_EQ(v, 42.0);
        // EXPECT_THROW would not show the message, so the exception is caught by hand. ADD_FAILURE
        // does not end the test, and the remaining rows still run.
        try {
            EncodeDate(p[0], p[1], p[2]);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Ungültiges Argument für Datumscodierung"));
        }
    }
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29, v));
    // 1.1.2000 is 36526, and 31 + 28 days later comes 29 February with 36585. Unlike 1900, the
    // year 2000 is divisible by 400 and has that day.
    EXPECT_EQ(v, 36585.0);
}

TEST(EncodeTime, EncodesAndRejects)
{
    EXPECT_EQ(EncodeTime(0, 0, 0, 0), 0.0);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    // The last millisecond of a day has no exact double, unlike the quarters above, so this check
    // allows for rounding in the last bits.
    EXPECT_DOUBLE_EQ(EncodeTime(23, 59, 59, 999), 86399999.0 / 86400000.0);
    // Each row breaks one limit by one. 24:00 is no time of day here, and a sixtieth second is
    // refused too.
    const int invalid[][4] = {{24, 0, 0, 0},   {0, 60, 0, 0}, {0, 0, 60, 0},
                              {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, 0, -1}};
    for (const auto &p : invalid) {
        SCOPED_TRACE(testing::Message() << p[0] << ":" << p[1] << ":" << p[2] << "." << p[3]);
        TDateTime v = 7.0;
        EXPECT_FALSE(TryEncodeTime(p[0], p[1], p[2], p[3], v));
        EXPECT_EQ(v, 7.0);
        try {
            EncodeTime(p[0], p[1], p[2], p[3]);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Ungültiges Argument für Zeitcodierung"));
        }
    }
}

TEST(EncodeDateTime, SubtractsTheTimeBeforeTheZeroDate)
{
    // On the zero date itself the time is added. From the day before on it is subtracted: -1 and
    // 0.25 give -1.25, and -2 and 0.75 give -2.75.
    EXPECT_EQ(EncodeDateTime(1899, 12, 30, 6, 0, 0, 0), 0.25);
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    EXPECT_EQ(EncodeDateTime(1899, 12, 28, 18, 0, 0, 0), -2.75);
    EXPECT_EQ(EncodeDateTime(2024, 2, 29, 18, 0, 0, 0), 45351.75);
    try {
        EncodeDateTime(2023, 2, 30, 10, 0, 0, 0);
        ADD_FAILURE() << "no exception";
    } catch (const EConvertError &e) {
        // The combined encoder has its own message, which lists the parts as plain numbers without
        // padding, whatever date format is in use.
        EXPECT_EQ(e.message(), QStringLiteral("'2023.2.30 10:0:0,0' ist kein gültiges Datum und Zeit"));
    }
    EXPECT_THROW(EncodeDateTime(2023, 2, 3, 25, 0, 0, 0), EConvertError);
}

TEST(DecodeDateTime, NegativeValuesUseTheAbsoluteFraction)
{
    // -0.25 and 0.25 both decode to 30.12.1899 06:00, so two different values can mean the same
    // moment. Rounding up at the end of a day moves to the next calendar day, which below zero
    // means towards zero: just short of -2 is late on 29.12. and becomes 30.12. A value before
    // year 1 gives zeros for the date but still a proper time.
    struct Case {
        double value;
        int y, mo, d, h, mi, s, ms;
    } cases[] = {
        {-1.25, 1899, 12, 29, 6, 0, 0, 0},
        {-0.25, 1899, 12, 30, 6, 0, 0, 0},
        {0.25, 1899, 12, 30, 6, 0, 0, 0},
        {-2.75, 1899, 12, 28, 18, 0, 0, 0},
        {-1.5, 1899, 12, 29, 12, 0, 0, 0},
        {1.5, 1899, 12, 31, 12, 0, 0, 0},
        {45351.75, 2024, 2, 29, 18, 0, 0, 0},
        // Rounded to the millisecond; 24:00 moves to 00:00 of the next day.
        {1.0 - 1e-10, 1899, 12, 31, 0, 0, 0, 0},
        {45351.0 - 1e-10, 2024, 2, 29, 0, 0, 0, 0},
        {-1.0 - (1.0 - 1e-10), 1899, 12, 30, 0, 0, 0, 0}, // 29.12. 23:59:59.99999...
        {-693594.5, 0, 0, 0, 12, 0, 0, 0},                // before 1.1.0001: no date, as the runtime
    };
    for (const Case &c : cases) {
        // 17 digits are needed for the trace to tell 1 - 1e-10 from 1.
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << c.value);
        int y, mo, d, h, mi, s, ms;
        DecodeDateTime(c.value, y, mo, d, h, mi, s, ms);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(mo, c.mo);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(mi, c.mi);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(ms, c.ms);
    }
}

TEST(DecodeDateTime, RoundTripsEveryPartIncludingNegativeDates)
{
    const int days[][3] = {{1899, 12, 30}, {1899, 12, 29}, {1899, 1, 1},   {1, 1, 1},     {1752, 9, 14},
                           {1900, 2, 28},  {2000, 2, 29},  {2024, 12, 31}, {9999, 12, 31}};
    for (const auto &dd : days) {
        // The step is one millisecond short of an hour, so hours, minutes, seconds and
        // milliseconds all change: 0:00:00.000, 0:59:59.999, 1:59:59.998 and so on. That makes 25
        // times a day, the last at 23:59:59.976.
        for (int ms = 0; ms < 86400000; ms += 3599999) {
            const int hour = ms / 3600000, min = ms / 60000 % 60, sec = ms / 1000 % 60, msec = ms % 1000;
            const TDateTime v = EncodeDateTime(dd[0], dd[1], dd[2], hour, min, sec, msec);
            int y, mo, d, h, mi, s, z;
            DecodeDateTime(v, y, mo, d, h, mi, s, z);
            // ASSERT ends the test at the first mismatch, where a systematic error would otherwise
            // report hundreds of them.
            ASSERT_EQ(QDate(y, mo, d), QDate(dd[0], dd[1], dd[2])) << v;
            ASSERT_EQ(QTime(h, mi, s, z), QTime(hour, min, sec, msec)) << v;
            const QDateTime qdt = toQDateTime(v);
            ASSERT_EQ(qdt.date(), QDate(dd[0], dd[1], dd[2]));
            ASSERT_EQ(qdt.time(), QTime(hour, min, sec, msec));
            // The way back from Qt must hit the very same double as the encoder, not just a close
            // one.
            ASSERT_EQ(fromQDateTime(qdt), v);
        }
    }
}

TEST(DecodeTime, EveryMillisecondOfADayRoundTrips)
{
    // The larger the day number, the fewer bits of the double are left for the time. The last day
    // of the year 9999 is therefore the hardest case for getting the milliseconds back.
    for (const double day : {0.0, 45351.0, 2958465.0}) {
        for (int ms = 0; ms < 86400000; ms += 997) {
            const TDateTime v = day + EncodeTime(ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
            int h, mi, s, z;
            DecodeTime(v, h, mi, s, z);
            // The parts are put together again as milliseconds since midnight, so one comparison
            // covers all four.
            ASSERT_EQ(((h * 60 + mi) * 60 + s) * 1000 + z, ms) << day;
        }
    }
}

TEST(DateTime, DayOfWeekLeapYearsAndMonths)
{
    // Weekdays run from 1 for Sunday to 7 for Saturday. The time of day must not change them,
    // neither late in the day (+ 0.9) nor below zero, where -1.25 belongs to day -1.
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);     // Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);       // Sunday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5) + 0.9), 3); // Tuesday
    EXPECT_EQ(DayOfWeek(-1.25), 6);                        // 29.12.1899, a Friday
    EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);          // Monday
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(DaysInAMonth(2023, 2), 28);
    EXPECT_EQ(DaysInAMonth(2023, 4), 30);
    EXPECT_EQ(DaysInAMonth(2023, 12), 31);
    // A month outside the year gives 0 days and raises nothing, so a caller has to check for it.
    EXPECT_EQ(DaysInAMonth(2023, 13), 0);
}

TEST(DateTime, DateOfAndTimeOf)
{
    EXPECT_EQ(DateOf(45351.75), 45351.0);
    EXPECT_EQ(TimeOf(45351.75), 0.75);
    // TimeOf is positive on both sides of zero. -1 + 0.25 is -0.75 and not -1.25, so below zero
    // the two parts must not simply be added.
    EXPECT_EQ(DateOf(-1.25), -1.0);
    EXPECT_EQ(TimeOf(-1.25), 0.25);
    EXPECT_EQ(DateOf(-0.25), 0.0);
    EXPECT_EQ(TimeOf(-0.25), 0.25);
    // Both functions round to the millisecond and move to the next day together. If just one did,
    // the result would be a day off at midnight.
    EXPECT_EQ(DateOf(45351.0 - 1e-10), 45351.0);
    EXPECT_EQ(TimeOf(45351.0 - 1e-10), 0.0);
}

TEST(DateTime, IncMonthClipsTheDay)
{
    // The day is cut to the length of the target month: 31.5.2024 plus 25 months is 30.6.2026.
    // Steps back cross the year as well, so January 2024 minus 13 months is December 2022.
    struct Case {
        int y, m, d, months, ry, rm, rd;
    } cases[] = {
        {2024, 1, 31, 1, 2024, 2, 29},    {2023, 1, 31, 1, 2023, 2, 28},   {2023, 3, 31, -1, 2023, 2, 28},
        {2023, 11, 15, 3, 2024, 2, 15},   {2024, 1, 15, -1, 2023, 12, 15}, {2024, 1, 15, -12, 2023, 1, 15},
        {2024, 1, 15, -13, 2022, 12, 15}, {2024, 2, 29, 12, 2025, 2, 28},  {2024, 5, 31, 25, 2026, 6, 30},
        {2024, 5, 31, 0, 2024, 5, 31},    {1899, 12, 29, 1, 1900, 1, 29},  {1900, 1, 29, -1, 1899, 12, 29},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d << " " << c.months);
        EXPECT_EQ(IncMonth(EncodeDate(c.y, c.m, c.d), c.months), EncodeDate(c.ry, c.rm, c.rd));
    }
    // The time of day is kept, on either side of the zero date.
    EXPECT_EQ(IncMonth(EncodeDateTime(2024, 1, 31, 18, 0, 0, 0)), EncodeDateTime(2024, 2, 29, 18, 0, 0, 0));
    // Crossing the zero date turns the sign of the fraction: 29.1.1900 06:00 is 30.25, and one
    // month earlier it is -1.25. Shifting the number by whole days would give the wrong time.
    EXPECT_EQ(IncMonth(EncodeDateTime(1900, 1, 29, 6, 0, 0, 0), -1), -1.25);
    EXPECT_EQ(IncMonth(-1.25, 1), EncodeDateTime(1900, 1, 29, 6, 0, 0, 0));
    // The result would fall in January 10000, beyond the last year, and raises.
    EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
}

TEST(DateTime, QtConversions)
{
    // An invalid Qt date becomes the zero date, while the zero date converts to a real day. An
    // empty value is therefore not empty any more after the way there and back.
    EXPECT_EQ(fromQDate(QDate()), ZeroDate);
    EXPECT_EQ(fromQDateTime(QDateTime()), ZeroDate);
    EXPECT_EQ(toQDate(0.0), QDate(1899, 12, 30));
    EXPECT_EQ(toQDate(-1.25), QDate(1899, 12, 29));
    EXPECT_EQ(toQDate(45351.99), QDate(2024, 2, 29));
    // NaN and infinity have no day. They give invalid Qt values and raise nothing.
    EXPECT_FALSE(toQDate(std::nan("")).isValid());
    EXPECT_FALSE(toQDateTime(HUGE_VAL).isValid());

    const QDateTime at(QDate(2024, 2, 29), QTime(10, 30, 15, 123));
    const TDateTime v = fromQDateTime(at);
    EXPECT_EQ(v, EncodeDateTime(2024, 2, 29, 10, 30, 15, 123));
    EXPECT_EQ(toQDateTime(v), at);
    EXPECT_EQ(toQDateTime(-1.25), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
    EXPECT_EQ(fromQDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    // Rounds to the nearest millisecond, not down.
    EXPECT_EQ(toQDateTime(45351.0 + 999.0 / MSecsPerDay - 1e-12).time(), QTime(0, 0, 0, 999));
    // 1e-10 of a day is less than 9 microseconds, so the value rounds up to midnight and takes the
    // date along to 1 March.
    EXPECT_EQ(toQDateTime(45352.0 - 1e-10), QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    // The wall-clock time of a UTC value is taken as it stands.
    const QDateTime utc(QDate(2024, 7, 1), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(fromQDateTime(utc), EncodeDateTime(2024, 7, 1, 23, 30, 0, 0));
}

TEST(DateTime, WallClockTimesTheLocalZoneSkipsStillConvert)
{
    // A null result means the variable was not set, which differs from an empty one. The restore
    // at the end needs to know which it was.
    const QByteArray savedTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Vienna");
    // The C library reads TZ again on this call. Without it the old zone could stay in force.
    tzset();
    const TDateTime v = EncodeDateTime(2024, 3, 31, 2, 30, 0, 0); // skipped in Vienna
    // Clocks in Vienna go from 02:00 straight to 03:00 that night, so 02:30 is no local time. The
    // conversion must still give a valid value with the same wall-clock time, and one that leads
    // back to v. A time the zone does have comes back as ordinary local time, as the check for
    // 03:30 shows.
    const QDateTime qdt = toQDateTime(v);
    EXPECT_TRUE(qdt.isValid());
    EXPECT_EQ(qdt.date(), QDate(2024, 3, 31));
    EXPECT_EQ(qdt.time(), QTime(2, 30));
    EXPECT_EQ(fromQDateTime(qdt), v);
    EXPECT_EQ(toQDateTime(EncodeDateTime(2024, 3, 31, 3, 30, 0, 0)).timeSpec(), Qt::LocalTime);
    // The checks above are EXPECTs, so control gets here even when one fails. An ASSERT would
    // return early and leave the Vienna zone set for later tests.
    if (savedTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedTz);
    tzset();
}

TEST(Clock, FixedAndScopedClocks)
{
    const QDateTime at(QDate(2024, 6, 15), QTime(10, 20, 30, 400));
    {
        ScopedClock scoped(at);
        // The name is qualified because <ctime> brings in a clock() of its own.
        EXPECT_EQ(mv::clock().now(), at);
        EXPECT_EQ(Now(), EncodeDateTime(2024, 6, 15, 10, 20, 30, 400));
        EXPECT_EQ(Date(), EncodeDate(2024, 6, 15));
        EXPECT_EQ(Time(), EncodeTime(10, 20, 30, 400));
        {
            ScopedClock inner(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
            EXPECT_EQ(Date(), EncodeDate(2030, 1, 1));
            // set() moves the installed clock without installing a new one. At the end of this
            // block the outer clock of 2024 is back.
            inner.set(QDateTime(QDate(2031, 1, 1), QTime(12, 0)));
            EXPECT_EQ(Now(), EncodeDateTime(2031, 1, 1, 12, 0, 0, 0));
        }
        EXPECT_EQ(Date(), EncodeDate(2024, 6, 15));

        // The test keeps its own pointer to the clock it installs, so it can still move the time
        // afterwards. Leaving the outer scope also throws out a clock that was set with setClock
        // inside it.
        auto fixed = std::make_shared<FixedClock>(QDateTime(QDate(2001, 2, 3), QTime(4, 5)));
        setClock(fixed);
        EXPECT_EQ(Now(), EncodeDateTime(2001, 2, 3, 4, 5, 0, 0));
        fixed->set(QDateTime(QDate(2001, 2, 4), QTime(4, 5)));
        EXPECT_EQ(Date(), EncodeDate(2001, 2, 4));
    }
    // Leaving the outer scope restores the clock from before it: the system clock.
    EXPECT_NE(dynamic_cast<const SystemClock *>(&mv::clock()), nullptr);
    // Null selects the system clock; there is no state without a clock.
    setClock(nullptr);
    EXPECT_NE(dynamic_cast<const SystemClock *>(&mv::clock()), nullptr);
    // The real clock cannot be compared with a fixed value, so Now() is bracketed by two readings
    // from Qt.
    const QDateTime before = QDateTime::currentDateTime();
    const TDateTime now = Now();
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_GE(now, fromQDateTime(before));
    EXPECT_LE(now, fromQDateTime(after));
}

TEST(Clock, SystemClockFollowsAChangeOfTheLocalZone)
{
    const QByteArray savedTz = qgetenv("TZ");
    // Milliseconds until Now() gives the wall-clock time Qt gives; -1 when it does not within 3 seconds.
    const auto msecsUntilNowAgreesWithQt = [] {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 3000) {
            // Two seconds cover the gap between the two readings. A wrong zone is off by half a
            // day, so it cannot pass by chance.
            if (std::abs(Now() - fromQDateTime(QDateTime::currentDateTime())) < 2.0 / 86400)
                return timer.elapsed();
            QThread::msleep(20);
        }
        // Written as qint64 to match timer.elapsed(), since all returns of this lambda must have
        // one type.
        return qint64(-1);
    };
    // Twelve hours apart: the clock may keep the zone it had to the end of the current second, no longer.
    for (const char *zone : {"Asia/Tokyo", "America/Sao_Paulo"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        tzset();
        const qint64 msecs = msecsUntilNowAgreesWithQt();
        // This check catches the -1 for a timeout, which would pass the upper limit below. That
        // limit of 1500 ms leaves one second for the clock to keep the old zone, plus some slack.
        EXPECT_GE(msecs, 0);
        EXPECT_LT(msecs, 1500);
    }
    if (savedTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", savedTz);
    tzset();
}

} // namespace
