/*
 * Does calendar arithmetic on TDateTime values, converts day counts to and from hours-and-minutes
 * text, and parses ISO 8601 strings. The ISO parser cuts the text at the T and gives each half to
 * its own helper, which moves a position through the digits and throws with the whole input text
 * when something does not fit. The results are joined in a QDateTime, moved to UTC or local time,
 * and converted to TDateTime last. The non-throwing variants wrap that same parser.
 */
#include "base/mvuDateUtils.h"

#include "platform/rtl/SysUtils.h"

#include <QDateTime>
#include <QTimeZone>
#include <cmath>

namespace mv {

int DayOfDate(TDateTime Date)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(Date, year, month, day);
    return day;
}

int MonthOfDate(TDateTime Date)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(Date, year, month, day);
    return month;
}

int YearOfDate(TDateTime Date)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(Date, year, month, day);
    return year;
}

int QuarterOfDate(TDateTime Date)
{
    // Integer division groups the months by three: May gives (5 - 1) / 3 + 1 = 2.
    return (MonthOfDate(Date) - 1) / 3 + 1;
}

TDateTime StartOfQuarter(TDateTime Date)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(Date, year, month, day);
    // The division drops the remainder before the multiplication, so the order matters: May gives
    // 4 / 3 * 3 + 1 = 4, April.
    return EncodeDate(year, (month - 1) / 3 * 3 + 1, 1);
}

TDateTime EndOfQuarter(TDateTime Date)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(Date, year, month, day);
    const int lastMonth = ((month - 1) / 3 + 1) * 3;
    // The result is the start of the quarter's last day, so a moment later on that day compares
    // greater than it.
    return EncodeDate(year, lastMonth, DaysInAMonth(year, lastMonth));
}

TDateTime EncodeDateTimeParts(int Year, int Month, int Day, int Hour, int Minute, int Second, int MSec)
{
    const TDateTime date = EncodeDate(Year, Month, Day);
    const TDateTime time = EncodeTime(Hour, Minute, Second, MSec);
    // In a TDateTime the fraction is the time of day counted away from zero, even for negative
    // dates. Day -2 at 06:00 is therefore -2.25; adding would give -1.75, which is day -1 at
    // 18:00.
    return date < 0 ? date - time : date + time;
}

QString DaysToHoursText(double Days)
{
    QString sign;
    if (Days < 0) {
        sign = QStringLiteral("- ");
        Days = -Days;
    }
    // nearbyint rounds halves to even in the default rounding mode, as the runtime's Round.
    const double minutes = std::nearbyint(Days * 24 * 60);
    // The limit lies just under the largest long long (about 9.22e18), so the cast below cannot
    // overflow; NaN and infinity are caught by the first test.
    if (!std::isfinite(minutes) || minutes >= 9.2e18)
        throw EConvertError(QStringLiteral("Ungültige Gleitkommaoperation"));
    const auto total = static_cast<long long>(minutes);
    // Hours are not wrapped at 24: 1.5 days are 2160 minutes and give "36:00".
    return sign + Format(QStringLiteral("%d:%.2d"), {total / 60, total % 60});
}

double HoursTextToDays(const QString &Text)
{
    QString text = Text;
    // Removing the blanks lets the "- " sign written by DaysToHoursText be read back.
    text.remove(QLatin1Char(' '));
    // The sign is taken from the text rather than from the hour number, because "-0:30" has hour 0
    // and would otherwise lose its minus.
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text.remove(0, 1);
    const int colon = text.indexOf(QLatin1Char(':'));
    const int hours = StrToIntDef(colon < 0 ? text : text.left(colon), 0);
    const int minutes = colon < 0 ? 0 : StrToIntDef(text.mid(colon + 1), 0);
    // Minutes are not limited to 59, so "1:90" counts as two and a half hours. Parts that are no
    // number count as 0.
    const double days = hours / 24.0 + minutes / 60.0 / 24.0;
    return negative ? -days : days;
}

// ---- ISO 8601 ------------------------------------------------------------------------------------------

namespace {

[[noreturn]] void dateError(const QString &text)
{
    throw EDateTimeException(QStringLiteral("Ungültiger Datums-String: ") + text);
}

[[noreturn]] void timeError(const QString &text)
{
    throw EDateTimeException(QStringLiteral("Ungültiger Zeit-String: ") + text);
}

[[noreturn]] void offsetError(const QString &text)
{
    throw EDateTimeException(QStringLiteral("Ungültiger Zeit-Offset-String: ") + text);
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reads at least `least` and at most `most` digits from pos; -1 when fewer than `least` are there.
int readDigits(const QString &s, int &pos, int least, int most)
{
    int value = 0;
    int count = 0;
    while (count < most && pos < s.size() && isDigit(s[pos])) {
        value = value * 10 + (s[pos].unicode() - '0');
        ++pos;
        ++count;
    }
    // pos stays behind the digits already consumed even when the answer is -1; the callers throw
    // in that case and do not read on.
    return count < least ? -1 : value;
}

QDate readIsoDate(QString part, const QString &text)
{
    if (part.startsWith(QLatin1Char('-')))
        part.remove(0, 1);
    if (part.size() < 4)
        dateError(text);
    int year = 0, month = 0, day = 0;
    int pos = 0;
    // Without a dash the fields have fixed widths, as in 20240105; with dashes month and day may
    // have one digit, as in 2024-1-5.
    if (!part.contains(QLatin1Char('-'))) {
        year = readDigits(part, pos, 4, 4);
        if (year < 0)
            dateError(text);
        if (pos < part.size() && (month = readDigits(part, pos, 2, 2)) < 0)
            dateError(text);
        if (pos < part.size() && (day = readDigits(part, pos, 2, 2)) < 0)
            dateError(text);
    } else {
        year = readDigits(part, pos, 1, 4);
        if (year < 0)
            dateError(text);
        if (pos < part.size() && part[pos] == QLatin1Char('-')) {
            ++pos;
            if ((month = readDigits(part, pos, 1, 2)) < 0)
                dateError(text);
        }
        if (pos < part.size() && part[pos] == QLatin1Char('-')) {
            ++pos;
            if ((day = readDigits(part, pos, 1, 2)) < 0)
                dateError(text);
        }
    }
    if (pos != part.size())
        dateError(text);
    const QDate date(year, month, day);
    // Month and day are still 0 when the text ended early, so "2024" and "2024-05" are rejected
    // here and a full date is required.
    if (month < 1 || day < 1 || !date.isValid())
        dateError(text);
    return date;
}

struct IsoTime {
    qint64 msecs = 0; // from the start of the day; may reach past midnight (hour 24, second 60)
    bool hasOffset = false;
    int offsetSeconds = 0;
};

IsoTime readIsoTime(const QString &part, const QString &text)
{
    IsoTime result;
    int pos = 0;
    int minute = 0, second = 0, msec = 0;
    const int hour = readDigits(part, pos, 2, 2);
    if (hour < 0)
        timeError(text);
    if (pos < part.size() && part[pos] == QLatin1Char(':')) {
        ++pos;
        if ((minute = readDigits(part, pos, 1, 2)) < 0)
            timeError(text);
        if (pos < part.size() && part[pos] == QLatin1Char(':')) {
            ++pos;
            if ((second = readDigits(part, pos, 1, 2)) < 0)
                timeError(text);
        }
    } else if (pos < part.size() && isDigit(part[pos])) {
        // Without colons each field needs exactly two digits, since nothing else separates minutes
        // from seconds.
        if ((minute = readDigits(part, pos, 2, 2)) < 0)
            timeError(text);
        if (pos < part.size() && isDigit(part[pos]) && (second = readDigits(part, pos, 2, 2)) < 0)
            timeError(text);
    }
    if (pos < part.size() && part[pos] == QLatin1Char('.')) {
        ++pos;
        double fraction = 0, scale = 0.1;
        int count = 0;
        // Digits after the eighteenth stay unread and make the text fail at the end check.
        while (count < 18 && pos < part.size() && isDigit(part[pos])) {
            fraction += (part[pos].unicode() - '0') * scale;
            scale /= 10;
            ++pos;
            ++count;
        }
        if (count == 0)
            timeError(text);
        // Rounding can give 1000, as for .9996; the sum at the end carries that into the next
        // second.
        msec = static_cast<int>(std::nearbyint(fraction * 1000));
    }
    if (hour > 24 || minute > 59 || second > 60)
        timeError(text);

    if (pos < part.size() && (part[pos] == QLatin1Char('+') || part[pos] == QLatin1Char('-'))) {
        const int sign = part[pos] == QLatin1Char('-') ? -1 : 1;
        ++pos;
        if (pos >= part.size() || !isDigit(part[pos]))
            timeError(text);
        const int offsetHours = readDigits(part, pos, 2, 2);
        if (offsetHours < 0)
            offsetError(text);
        int offsetMinutes = 0;
        // The offset may be written +05, +0530 or +05:30.
        if (pos < part.size() && part[pos] == QLatin1Char(':')) {
            ++pos;
            if ((offsetMinutes = readDigits(part, pos, 2, 2)) < 0)
                offsetError(text);
        } else if (pos < part.size() && (offsetMinutes = readDigits(part, pos, 2, 2)) < 0) {
            offsetError(text);
        }
        if (pos != part.size() || offsetHours > 23 || offsetMinutes > 59)
            offsetError(text);
        result.hasOffset = true;
        // Positive means ahead of UTC, so the callers subtract it: -03:30 becomes -12600.
        result.offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    } else if (pos + 1 == part.size() && part[pos] == QLatin1Char('Z')) {
        result.hasOffset = true; // UTC
    } else if (pos != part.size()) {
        timeError(text);
    }
    // Hour 24 and second 60 carry into the next day and minute through the sum.
    result.msecs = ((qint64(hour) * 60 + minute) * 60 + second) * 1000 + msec;
    return result;
}

} // namespace

TDateTime ISO8601ToDate(const QString &Text, bool ReturnUTC)
{
    const int t = Text.indexOf(QLatin1Char('T'));
    const QDate date = readIsoDate(t < 0 ? Text : Text.left(t), Text);
    IsoTime time;
    if (t >= 0)
        time = readIsoTime(Text.mid(t + 1), Text);

    // The time is added as a duration because a QTime cannot hold hour 24 or second 60. Thus
    // 2024-01-31T24:00 becomes 2024-02-01 00:00.
    QDateTime value = QDateTime(date, QTime(0, 0), Qt::UTC).addMSecs(time.msecs);
    if (ReturnUTC) {
        // With an offset, 23:30-02:00 becomes 01:30 of the next day; without one the digits are
        // taken as UTC already.
        if (time.hasOffset)
            value = value.addSecs(-time.offsetSeconds);
    } else {
        // From the given offset (UTC without one) to the local zone's offset at that moment.
        value = value.addSecs(-time.offsetSeconds).toLocalTime();
    }
    if (!value.isValid())
        dateError(Text);
    return fromQDateTime(value);
}

bool TryISO8601ToDate(const QString &Text, TDateTime &Value, bool ReturnUTC)
{
    try {
        // Value is assigned only after the parser has returned, so a failed parse leaves the
        // caller's variable unchanged.
        Value = ISO8601ToDate(Text, ReturnUTC);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

TDateTime ISO8601ToDateDef(const QString &Text, bool ReturnUTC, TDateTime Default)
{
    TDateTime value = 0;
    // Empty text goes straight to the default without the cost of a thrown and caught exception.
    if (Text.isEmpty() || !TryISO8601ToDate(Text, value, ReturnUTC))
        return Default;
    return value;
}

} // namespace mv
