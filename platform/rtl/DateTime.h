#pragma once
// TDateTime: days since 30.12.1899 (the zero date) as a double, the fraction being the time of day.
// Negative values keep the runtime's meaning: the integral part is the day, the time is |fraction|
// (-1.25 is 29.12.1899 06:00).
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstdint>

namespace mv {

using TDateTime = double;

constexpr TDateTime ZeroDate = 0.0; // 30.12.1899
constexpr double MSecsPerDay = 86400000.0;
constexpr int64_t DateDelta = 693594; // days between 1.1.0001 and 30.12.1899

// Raise EConvertError on invalid parts ("Ungültiges Argument für Datumscodierung" style messages).
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime &result);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime &result);
// Date plus time; for dates before 30.12.1899 the time is subtracted (the runtime's ComposeDateTime).
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime &result);

void DecodeDate(TDateTime value, int &year, int &month, int &day);
void DecodeTime(TDateTime value, int &hour, int &min, int &sec, int &msec);
void DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &min, int &sec,
                    int &msec);

int DayOfWeek(TDateTime value); // 1 = Sunday .. 7 = Saturday (runtime rule)
bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
TDateTime DateOf(TDateTime value); // day part only
TDateTime TimeOf(TDateTime value); // time part only (0 <= t < 1)
TDateTime IncMonth(TDateTime value, int months = 1);

// Conversions to and from Qt; invalid Qt values map to ZeroDate and back to an invalid QDate/QDateTime
// only when asked through the Try forms.
TDateTime fromQDate(const QDate &date);
TDateTime fromQDateTime(const QDateTime &dateTime); // local wall-clock time, no zone conversion
QDate toQDate(TDateTime value);
QDateTime toQDateTime(TDateTime value); // local time; a time the local zone skips (DST gap)
                                        // comes back as UTC with the same date() and time()

// "Now" and "today" through the settable clock (see Clock.h).
TDateTime Now();
TDateTime Date();
TDateTime Time();

} // namespace mv
