#pragma once
// Parts of dates, quarters, durations as hours texts and the ISO 8601 reader.
// Dates are TDateTime values (days since 30.12.1899, the time of day as fraction).
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

#include <QString>

namespace mv {

// Raised by the ISO 8601 reader; the message names the part that failed and quotes the whole text.
MV_DECLARE_EXCEPTION(EDateTimeException, Exception)

// The calendar parts of a date.
int DayOfDate(TDateTime Date);
int MonthOfDate(TDateTime Date);
int YearOfDate(TDateTime Date);
// 1..4: (month - 1) div 3 + 1.
int QuarterOfDate(TDateTime Date);
// The first day of the date's quarter (0:00).
TDateTime StartOfQuarter(TDateTime Date);
// 31 March, 30 June, 30 September or 31 December of the date's year (0:00, not the end of that day).
TDateTime EndOfQuarter(TDateTime Date);
// The date with the time of day; invalid parts raise EConvertError. Before 30.12.1899 the time counts
// away from zero, as every TDateTime does.
TDateTime EncodeDateTimeParts(int Year, int Month, int Day, int Hour, int Minute, int Second, int MSec);

// A duration in days as "h:mm" hours text, the minutes rounded half to even: 1.5 -> "36:00",
// -0.25 -> "- 6:00". A negative value that rounds to no minute still keeps its "- ".
QString DaysToHoursText(double Days);
// The inverse: blanks are removed, a leading "-" negates, hours before the first ":" and minutes after it
// (each 0 when it is no number). "- 1:30" -> -0.0625.
double HoursTextToDays(const QString &Text);

// Reads an ISO 8601 date with an optional time: basic ("20180305T101500") and extended
// ("2018-03-05T10:15:00") forms, fractions of a second, hour 24 (the next day), second 60 (the next minute),
// and an offset ("+01:00", "+0100", "-05", or "Z" for UTC). With ReturnUTC the value is moved from the given
// offset to UTC (a text without offset stays as read); without it the value is moved from the given offset
// (UTC when none is given) to the local time zone's offset at that moment, so DST is applied by the date.
// Raises EDateTimeException on bad input.
TDateTime ISO8601ToDate(const QString &Text, bool ReturnUTC);
// As ISO8601ToDate; false for any failure.
bool TryISO8601ToDate(const QString &Text, TDateTime &Value, bool ReturnUTC);
// As ISO8601ToDate; Default for an empty text or any failure ("2018" alone gives Default: month and day 0).
TDateTime ISO8601ToDateDef(const QString &Text, bool ReturnUTC, TDateTime Default);

} // namespace mv
