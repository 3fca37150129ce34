#include "platform/rtl/DateTime.h"

#include "platform/rtl/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

#include <cmath>

namespace mv {

namespace {

constexpr int64_t IMSecsPerDay = 86400000;
constexpr int64_t JulianDayOfZeroDate = 2415019; // QDate(1899, 12, 30).toJulianDay()
// Values beyond this many days (about 2.7 million years) are not dates; they decode as nothing.
constexpr double MaxDays = 1.0e9;

constexpr int MonthDays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// The runtime's TTimeStamp, counted from the zero date: a day (negative before 30.12.1899) and the
// milliseconds of the time of day. The time is |fraction| rounded to the millisecond; a time that rounds to
// 24:00 moves to 00:00 of the next day.
struct Stamp {
    int64_t day = 0;
    int64_t msec = 0;
    bool valid = false;
};

Stamp toStamp(TDateTime value)
{
    Stamp s;
    if (!std::isfinite(value) || std::fabs(value) > MaxDays)
        return s;
    double integral = 0.0;
    const double fraction = std::modf(value, &integral); // both carry the sign of value
    s.day = static_cast<int64_t>(integral);
    s.msec = std::llround(std::fabs(fraction) * MSecsPerDay);
    if (s.msec >= IMSecsPerDay) {
        s.msec -= IMSecsPerDay;
        s.day += 1;
    }
    s.valid = true;
    return s;
}

// The runtime's ComposeDateTime: before the zero date the time is subtracted.
TDateTime compose(int64_t day, int64_t msec)
{
    const double d = static_cast<double>(day);
    const double t = static_cast<double>(msec) / MSecsPerDay;
    return d < 0 ? d - t : d + t;
}

bool validTime(int hour, int min, int sec, int msec)
{
    return hour >= 0 && hour < 24 && min >= 0 && min < 60 && sec >= 0 && sec < 60 && msec >= 0 && msec < 1000;
}

} // namespace

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month)
{
    if (month < 1 || month > 12)
        return 0;
    return MonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime &result)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    const int *table = MonthDays[IsLeapYear(year) ? 1 : 0];
    int64_t days = day;
    for (int m = 1; m < month; ++m)
        days += table[m - 1];
    const int64_t y = year - 1;
    result = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + days - DateDelta);
    return true;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result)
{
    if (!validTime(hour, min, sec, msec))
        return false;
    const int64_t ms = int64_t(hour) * 3600000 + int64_t(min) * 60000 + int64_t(sec) * 1000 + msec;
    result = static_cast<double>(ms) / MSecsPerDay;
    return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime &result)
{
    TDateTime date = 0.0;
    TDateTime time = 0.0;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, min, sec, msec, time))
        return false;
    result = date < 0 ? date - time : date + time;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result = 0.0;
    if (!TryEncodeDate(year, month, day, result))
        throw EConvertError(QStringLiteral("Ungültiges Argument für Datumscodierung"));
    return result;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec)
{
    TDateTime result = 0.0;
    if (!TryEncodeTime(hour, min, sec, msec, result))
        throw EConvertError(QStringLiteral("Ungültiges Argument für Zeitcodierung"));
    return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec)
{
    TDateTime result = 0.0;
    if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, result)) {
        // The runtime's InvalidDateTimeError: the parts joined with the current separators.
        const FormatSettings &fs = formatSettings();
        const QString text = QString::number(year) + fs.DateSeparator + QString::number(month) +
                             fs.DateSeparator + QString::number(day) + QLatin1Char(' ') +
                             QString::number(hour) + fs.TimeSeparator + QString::number(min) +
                             fs.TimeSeparator + QString::number(sec) + fs.DecimalSeparator +
                             QString::number(msec);
        throw EConvertError(QStringLiteral("'%1' ist kein gültiges Datum und Zeit").arg(text));
    }
    return result;
}

void DecodeDate(TDateTime value, int &year, int &month, int &day)
{
    const Stamp s = toStamp(value);
    // Days before 1.1.0001 decode as 0/0/0, as the runtime's DecodeDateFully.
    if (!s.valid || DateDelta + s.day <= 0) {
        year = month = day = 0;
        return;
    }
    const QDate date = QDate::fromJulianDay(JulianDayOfZeroDate + s.day);
    year = date.year();
    month = date.month();
    day = date.day();
}

void DecodeTime(TDateTime value, int &hour, int &min, int &sec, int &msec)
{
    const Stamp s = toStamp(value);
    int64_t ms = s.valid ? s.msec : 0;
    hour = static_cast<int>(ms / 3600000);
    ms %= 3600000;
    min = static_cast<int>(ms / 60000);
    ms %= 60000;
    sec = static_cast<int>(ms / 1000);
    msec = static_cast<int>(ms % 1000);
}

void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &min, int &sec,
                    int &msec)
{
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value)
{
    const Stamp s = toStamp(value);
    const int64_t t = DateDelta + (s.valid ? s.day : 0); // 1.1.0001 (day 1) was a Monday
    return static_cast<int>(((t % 7) + 7) % 7) + 1;
}

TDateTime DateOf(TDateTime value)
{
    const Stamp s = toStamp(value);
    return s.valid ? static_cast<double>(s.day) : 0.0;
}

TDateTime TimeOf(TDateTime value)
{
    const Stamp s = toStamp(value);
    return s.valid ? static_cast<double>(s.msec) / MSecsPerDay : 0.0;
}

TDateTime IncMonth(TDateTime value, int months)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(value, year, month, day);
    // The runtime's IncAMonth.
    year += months / 12;
    month += months % 12;
    if (month < 1) {
        month += 12;
        --year;
    } else if (month > 12) {
        month -= 12;
        ++year;
    }
    if (month >= 1 && month <= 12 && day > DaysInAMonth(year, month))
        day = DaysInAMonth(year, month);
    const TDateTime date = EncodeDate(year, month, day);
    // ReplaceTime: the time of day of the original value.
    return compose(static_cast<int64_t>(date), toStamp(value).msec);
}

TDateTime fromQDate(const QDate &date)
{
    if (!date.isValid())
        return ZeroDate;
    return static_cast<double>(date.toJulianDay() - JulianDayOfZeroDate);
}

TDateTime fromQDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return ZeroDate;
    // The wall-clock date and time of the value as it stands, without converting between zones.
    return compose(dateTime.date().toJulianDay() - JulianDayOfZeroDate,
                   dateTime.time().msecsSinceStartOfDay());
}

QDate toQDate(TDateTime value)
{
    const Stamp s = toStamp(value);
    if (!s.valid)
        return QDate();
    return QDate::fromJulianDay(JulianDayOfZeroDate + s.day);
}

QDateTime toQDateTime(TDateTime value)
{
    const Stamp s = toStamp(value);
    if (!s.valid)
        return QDateTime();
    const QDate date = QDate::fromJulianDay(JulianDayOfZeroDate + s.day);
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(s.msec));
    QDateTime result(date, time);
    // A wall-clock time that the local zone skips (the hour of a DST change) is invalid as local time;
    // it keeps its date and time in a UTC value instead.
    if (!result.isValid() || result.time() != time || result.date() != date)
        result = QDateTime(date, time, Qt::UTC);
    return result;
}

TDateTime Now()
{
    const WallClockTime at = clock().wallClockNow();
    if (!at.date.isValid() || !at.time.isValid())
        return ZeroDate;
    return compose(at.date.toJulianDay() - JulianDayOfZeroDate, at.time.msecsSinceStartOfDay());
}

TDateTime Date()
{
    return DateOf(Now());
}

TDateTime Time()
{
    return TimeOf(Now());
}

} // namespace mv
