// The date and time parts of SysUtils.h: FormatDateTime, the Str*Date*/Try* scanners and the *ToStr forms,
// following the runtime's DateTimeToString, ScanDate and ScanTime.
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <array>

namespace mv {

namespace {

// ---------------------------------------------------------------------------------------------------------
// FormatDateTime

bool matchesAt(QStringView text, qsizetype pos, QLatin1StringView word)
{
    return text.mid(pos, word.size()).compare(word, Qt::CaseInsensitive) == 0 &&
           pos + word.size() <= text.size();
}

template <size_t N> QString nameAt(const std::array<QString, N> &names, int oneBased)
{
    return oneBased >= 1 && oneBased <= int(N) ? names[oneBased - 1] : QString();
}

class DateTimeFormatter {
public:
    DateTimeFormatter(TDateTime value, const FormatSettings &fs) : m_value(value), m_fs(fs) {}

    QString run(const QString &pattern)
    {
        if (pattern.isEmpty())
            appendFormat(u"C");
        else
            appendFormat(pattern);
        return m_out;
    }

private:
    void appendNumber(int number, int digits)
    {
        m_out += QString::number(number).rightJustified(digits, QLatin1Char('0'));
    }

    void appendFormat(QStringView format);

    TDateTime m_value;
    const FormatSettings &m_fs;
    QString m_out;
    int m_level = 0;
};

void DateTimeFormatter::appendFormat(QStringView format)
{
    // Nested formats ("c", "ddddd", "t" ...) are expanded one level deep only, as the runtime does.
    if (format.isEmpty() || m_level >= 2)
        return;
    ++m_level;
    char16_t lastToken = u' ';
    bool dateDecoded = false, timeDecoded = false, use12HourClock = false;
    int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
    const auto getDate = [&] {
        if (!dateDecoded) {
            DecodeDate(m_value, year, month, day);
            dateDecoded = true;
        }
    };
    const auto getTime = [&] {
        if (!timeDecoded) {
            DecodeTime(m_value, hour, min, sec, msec);
            timeDecoded = true;
        }
    };

    const qsizetype n = format.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar starter = format[i];
        ++i;
        // Repeats of the same character (case-sensitive, as the runtime counts them).
        const auto getCount = [&] {
            const qsizetype start = i;
            while (i < n && format[i] == starter)
                ++i;
            return int(i - start + 1);
        };
        char16_t token = starter.unicode();
        if (token >= u'a' && token <= u'z')
            token -= 32;
        if (token >= u'A' && token <= u'Z') {
            if (token == u'M' && lastToken == u'H')
                token = u'N'; // "m" right after "h" means minutes
            lastToken = token;
        }
        switch (token) {
        case u'Y': {
            const int count = getCount();
            getDate();
            if (count <= 2)
                appendNumber(year % 100, 2);
            else
                appendNumber(year, 4);
            break;
        }
        case u'G':
            getCount();
            getDate();
            m_out += m_fs.EraName;
            break;
        case u'E': {
            // Year of the era; the Gregorian era counts years as they are.
            const int count = getCount();
            getDate();
            QString text = count <= 2 ? QString::number(year % 100).rightJustified(2, QLatin1Char('0'))
                                      : QString::number(year).rightJustified(4, QLatin1Char('0'));
            if (count == 1 && text.startsWith(QLatin1Char('0')))
                text.remove(0, 1);
            m_out += text;
            break;
        }
        case u'M': {
            const int count = getCount();
            getDate();
            if (count <= 2)
                appendNumber(month, count);
            else if (count == 3)
                m_out += nameAt(m_fs.ShortMonthNames, month);
            else
                m_out += nameAt(m_fs.LongMonthNames, month);
            break;
        }
        case u'D': {
            const int count = getCount();
            switch (count) {
            case 1:
            case 2:
                getDate();
                appendNumber(day, count);
                break;
            case 3:
                m_out += nameAt(m_fs.ShortDayNames, DayOfWeek(m_value));
                break;
            case 4:
                m_out += nameAt(m_fs.LongDayNames, DayOfWeek(m_value));
                break;
            case 5:
                appendFormat(m_fs.ShortDateFormat);
                break;
            default:
                appendFormat(m_fs.LongDateFormat);
                break;
            }
            break;
        }
        case u'H': {
            int count = getCount();
            getTime();
            // Looks ahead to the next "h" for an am/pm marker outside quotes.
            bool betweenQuotes = false;
            for (qsizetype p = i; p < n; ++p) {
                const QChar c = format[p];
                if ((c == u'A' || c == u'a') && !betweenQuotes) {
                    if (matchesAt(format, p, QLatin1StringView("AM/PM")) ||
                        matchesAt(format, p, QLatin1StringView("A/P")) ||
                        matchesAt(format, p, QLatin1StringView("AMPM")))
                        use12HourClock = true;
                    break;
                }
                if (c == u'H' || c == u'h')
                    break;
                if (c == u'\'' || c == u'"')
                    betweenQuotes = !betweenQuotes;
            }
            int h = hour;
            if (use12HourClock) {
                if (h == 0)
                    h = 12;
                else if (h > 12)
                    h -= 12;
            }
            appendNumber(h, std::min(count, 2));
            break;
        }
        case u'N': {
            const int count = getCount();
            getTime();
            appendNumber(min, std::min(count, 2));
            break;
        }
        case u'S': {
            const int count = getCount();
            getTime();
            appendNumber(sec, std::min(count, 2));
            break;
        }
        case u'T': {
            const int count = getCount();
            appendFormat(count == 1 ? m_fs.ShortTimeFormat : m_fs.LongTimeFormat);
            break;
        }
        case u'Z': {
            const int count = getCount();
            getTime();
            appendNumber(msec, std::min(count, 3));
            break;
        }
        case u'A': {
            getTime();
            const qsizetype p = i - 1;
            if (matchesAt(format, p, QLatin1StringView("AM/PM"))) {
                m_out += format.mid(p + (hour >= 12 ? 3 : 0), 2);
                i += 4;
                use12HourClock = true;
            } else if (matchesAt(format, p, QLatin1StringView("A/P"))) {
                m_out += format[p + (hour >= 12 ? 2 : 0)];
                i += 2;
                use12HourClock = true;
            } else if (matchesAt(format, p, QLatin1StringView("AMPM"))) {
                m_out += hour < 12 ? m_fs.TimeAMString : m_fs.TimePMString;
                i += 3;
                use12HourClock = true;
            } else if (matchesAt(format, p, QLatin1StringView("AAAA"))) {
                getDate();
                m_out += nameAt(m_fs.LongDayNames, DayOfWeek(m_value));
                i += 3;
            } else if (matchesAt(format, p, QLatin1StringView("AAA"))) {
                getDate();
                m_out += nameAt(m_fs.ShortDayNames, DayOfWeek(m_value));
                i += 2;
            } else {
                m_out += starter;
            }
            break;
        }
        case u'C':
            getCount();
            appendFormat(m_fs.ShortDateFormat);
            getTime();
            if (hour != 0 || min != 0 || sec != 0) {
                m_out += QLatin1Char(' ');
                appendFormat(m_fs.LongTimeFormat);
            }
            break;
        case u'/':
            if (!m_fs.DateSeparator.isNull())
                m_out += m_fs.DateSeparator;
            break;
        case u':':
            if (!m_fs.TimeSeparator.isNull())
                m_out += m_fs.TimeSeparator;
            break;
        case u'\'':
        case u'"': {
            const qsizetype start = i;
            while (i < n && format[i] != starter)
                ++i;
            m_out += format.mid(start, i - start);
            if (i < n)
                ++i;
            break;
        }
        default:
            m_out += starter;
            break;
        }
    }
    --m_level;
}

// ---------------------------------------------------------------------------------------------------------
// Scanning (the runtime's ScanDate / ScanTime)

enum class DateOrder { MDY, DMY, YMD };

DateOrder dateOrder(const QString &shortDateFormat)
{
    for (const QChar c : shortDateFormat) {
        switch (c.unicode() & ~0x20) {
        case u'E':
        case u'Y':
            return DateOrder::YMD;
        case u'M':
            return DateOrder::MDY;
        case u'D':
            return DateOrder::DMY;
        default:
            break;
        }
    }
    return DateOrder::MDY;
}

class Scanner {
public:
    explicit Scanner(QStringView text) : m_s(text) {}

    bool atEnd() const { return m_pos >= m_s.size(); }

    // Skips spaces (only ' ', as the runtime); true when there were some.
    bool blanks()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_s.size() && m_s[m_pos] == u' ')
            ++m_pos;
        return m_pos > start;
    }

    // Up to the number 1000 or more: digits after blanks; count is the number of digits read.
    bool number(int &value, int &count)
    {
        blanks();
        qsizetype i = m_pos;
        int n = 0;
        while (i < m_s.size() && m_s[i] >= u'0' && m_s[i] <= u'9' && n < 1000) {
            n = n * 10 + (m_s[i].unicode() - u'0');
            ++i;
        }
        if (i == m_pos)
            return false;
        count = int(i - m_pos);
        m_pos = i;
        value = n;
        return true;
    }

    bool symbol(const QString &text)
    {
        if (text.isEmpty())
            return false;
        blanks();
        if (m_s.mid(m_pos, text.size()).compare(text, Qt::CaseInsensitive) == 0 &&
            m_pos + text.size() <= m_s.size()) {
            m_pos += text.size();
            return true;
        }
        return false;
    }

    bool character(QChar c)
    {
        if (c == u' ' && blanks())
            return true;
        blanks();
        if (m_pos < m_s.size() && m_s[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    void toNumber()
    {
        while (m_pos < m_s.size() && !(m_s[m_pos] >= u'0' && m_s[m_pos] <= u'9'))
            ++m_pos;
    }

private:
    QStringView m_s;
    qsizetype m_pos = 0;
};

int currentYear()
{
    return clock().now().date().year();
}

bool scanDate(Scanner &sc, TDateTime &date, const FormatSettings &fs)
{
    const DateOrder order = dateOrder(fs.ShortDateFormat);
    if (fs.ShortDateFormat.startsWith(QLatin1Char('g')))
        sc.toNumber(); // skips an era name in front
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    if (!(sc.number(n1, l1) && sc.character(fs.DateSeparator) && sc.number(n2, l2)))
        return false;
    int y = 0, m = 0, d = 0;
    if (sc.character(fs.DateSeparator)) {
        if (!sc.number(n3, l3))
            return false;
        int yearLen = 0;
        switch (order) {
        case DateOrder::MDY:
            y = n3, yearLen = l3, m = n1, d = n2;
            break;
        case DateOrder::DMY:
            y = n3, yearLen = l3, m = n2, d = n1;
            break;
        case DateOrder::YMD:
            y = n1, yearLen = l1, m = n2, d = n3;
            break;
        }
        if (yearLen <= 2) {
            // Two-digit years fall into the window of TwoDigitYearCenturyWindow years before today.
            const int centuryBase = currentYear() - fs.TwoDigitYearCenturyWindow;
            y += centuryBase / 100 * 100;
            if (fs.TwoDigitYearCenturyWindow > 0 && y < centuryBase)
                y += 100;
        }
    } else {
        y = currentYear();
        if (order == DateOrder::DMY)
            d = n1, m = n2;
        else
            m = n1, d = n2;
    }
    sc.character(fs.DateSeparator);
    sc.blanks();
    return TryEncodeDate(y, m, d, date);
}

bool scanTime(Scanner &sc, TDateTime &time, const FormatSettings &fs)
{
    const auto am = [&] { return sc.symbol(fs.TimeAMString) || sc.symbol(QStringLiteral("AM")); };
    const auto pm = [&] { return sc.symbol(fs.TimePMString) || sc.symbol(QStringLiteral("PM")); };
    int baseHour = -1;
    if (am())
        baseHour = 0;
    else if (pm())
        baseHour = 12;
    if (baseHour >= 0)
        sc.blanks();
    int hour = 0, min = 0, sec = 0, msec = 0, junk = 0;
    if (!sc.number(hour, junk))
        return false;
    if (sc.character(fs.TimeSeparator)) {
        if (!sc.number(min, junk))
            return false;
        if (sc.character(fs.TimeSeparator)) {
            if (!sc.number(sec, junk))
                return false;
            if (sc.character(fs.DecimalSeparator) && !sc.number(msec, junk))
                return false;
        }
    }
    if (baseHour < 0) {
        if (am())
            baseHour = 0;
        else if (pm())
            baseHour = 12;
    }
    if (baseHour >= 0) {
        if (hour == 0 || hour > 12)
            return false;
        if (hour == 12)
            hour = 0;
        hour += baseHour;
    }
    sc.blanks();
    return TryEncodeTime(hour, min, sec, msec, time);
}

// The whole text, read by one scanner (scanDate or scanTime); value is left alone when it does not read.
template <class Scan>
bool tryScanWhole(const QString &text, TDateTime &value, const FormatSettings &fs, const Scan &scan)
{
    Scanner sc(text);
    TDateTime read = 0.0;
    if (!scan(sc, read, fs) || !sc.atEnd())
        return false;
    value = read;
    return true;
}

bool tryStrToTime(const QString &text, TDateTime &value, const FormatSettings &fs)
{
    return tryScanWhole(text, value, fs, scanTime);
}

[[noreturn]] void invalid(const char *message, const QString &text)
{
    throw EConvertError(QString::fromUtf8(message).arg(text));
}

} // namespace

QString FormatDateTime(const QString &pattern, TDateTime value)
{
    return FormatDateTime(pattern, value, formatSettings());
}

QString FormatDateTime(const QString &pattern, TDateTime value, const FormatSettings &fs)
{
    return DateTimeFormatter(value, fs).run(pattern);
}

bool TryStrToDate(const QString &text, TDateTime &value, const FormatSettings &fs)
{
    return tryScanWhole(text, value, fs, scanDate);
}

bool TryStrToDate(const QString &text, TDateTime &value)
{
    return TryStrToDate(text, value, formatSettings());
}

TDateTime StrToDate(const QString &text)
{
    TDateTime value = 0.0;
    if (!TryStrToDate(text, value))
        invalid("'%1' ist kein gültiges Datum", text);
    return value;
}

bool TryStrToTime(const QString &text, TDateTime &value)
{
    return tryStrToTime(text, value, formatSettings());
}

TDateTime StrToTime(const QString &text)
{
    TDateTime value = 0.0;
    if (!TryStrToTime(text, value))
        invalid("'%1' ist keine gültige Zeit", text);
    return value;
}

bool TryStrToDateTime(const QString &text, TDateTime &value, const FormatSettings &fs)
{
    Scanner sc(text);
    TDateTime date = 0.0;
    if (scanDate(sc, date, fs)) {
        if (sc.atEnd()) {
            value = date;
            return true;
        }
        TDateTime time = 0.0;
        if (scanTime(sc, time, fs) && sc.atEnd()) {
            value = date < 0 ? date - time : date + time;
            return true;
        }
    }
    // Not a date (with a time): perhaps a time alone.
    return tryStrToTime(text, value, fs);
}

bool TryStrToDateTime(const QString &text, TDateTime &value)
{
    return TryStrToDateTime(text, value, formatSettings());
}

TDateTime StrToDateTime(const QString &text)
{
    TDateTime value = 0.0;
    if (!TryStrToDateTime(text, value))
        invalid("'%1' ist kein gültiges Datum und Zeit", text);
    return value;
}

QString DateToStr(TDateTime value)
{
    return FormatDateTime(formatSettings().ShortDateFormat, value);
}

QString TimeToStr(TDateTime value)
{
    return FormatDateTime(formatSettings().LongTimeFormat, value);
}

QString DateTimeToStr(TDateTime value)
{
    return FormatDateTime(QString(), value);
}

} // namespace mv
