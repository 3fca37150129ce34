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

// Turns a one-based number into the zero-based array slot. Anything outside 1..N gives an empty
// string, which covers the month 0 that DecodeDate returns for days before 1.1.0001.
template <size_t N> QString nameAt(const std::array<QString, N> &names, int oneBased)
{
    return oneBased >= 1 && oneBased <= int(N) ? names[oneBased - 1] : QString();
}

// Expands one format text into m_out. appendFormat() walks the text, tokenOf() classifies the
// character found, and appendToken() hands it to an append method that takes the rest of its token
// from the pass. The settings are held by reference, so they must outlive the formatter. m_out is
// not reset between runs, so use a new object for another result.
class DateTimeFormatter {
public:
    DateTimeFormatter(TDateTime value, const FormatSettings &fs) : m_value(value), m_fs(fs) {}

    // An empty pattern means "C": the short date, plus the long time unless it is midnight.
    // DateTimeToStr relies on this.
    QString run(const QString &pattern)
    {
        if (pattern.isEmpty())
            appendFormat(u"C");
        else
            appendFormat(pattern);
        return m_out;
    }

private:
    // Where one pass over a format text stands, with the value's parts once they are needed. A nested
    // format ("c", "ddddd", "t" ...) gets a pass of its own.
    struct Pass {
        Pass(QStringView text, TDateTime value) : format(text), value(value) {}

        // Repeats of the starter (case-sensitive, as the runtime counts them), taken from the text.
        int count()
        {
            // The caller has already stepped past the starter, hence the + 1 below: for "yyyy" pos
            // goes from 1 to 4 and the result is 4. A change of case ends the run, so "Yyyy" is a
            // run of 1 followed by a run of 3.
            const qsizetype start = pos;
            while (pos < format.size() && format[pos] == starter)
                ++pos;
            return int(pos - start + 1);
        }
        // Decodes once per pass, on first need. Date and time both come from the value rounded to
        // the millisecond, so a time that rounds up to 24:00 shows as 00:00 together with the next
        // day's date.
        void decodeDate()
        {
            if (!dateDecoded) {
                DecodeDate(value, year, month, day);
                dateDecoded = true;
            }
        }
        void decodeTime()
        {
            if (!timeDecoded) {
                DecodeTime(value, hour, min, sec, msec);
                timeDecoded = true;
            }
        }

        QStringView format;
        TDateTime value;
        qsizetype pos = 0;
        QChar starter;
        // The last letter token seen by tokenOf(); the blank at the start makes a leading "m" a
        // month.
        char16_t lastToken = u' ';
        // use12HourClock belongs to the pass, so a marker in the outer pattern does not switch the
        // hours of a nested time format. Once set, it holds for the later hours of the same pass.
        bool dateDecoded = false, timeDecoded = false, use12HourClock = false;
        int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
    };

    // Pads with zeros up to digits but never cuts: 7 with 3 digits gives "007", while 123 with 1
    // digit stays "123".
    void appendNumber(int number, int digits)
    {
        m_out += QString::number(number).rightJustified(digits, QLatin1Char('0'));
    }

    void appendFormat(QStringView format);
    // The token a starter character stands for: upper case, "m" after "h" as minutes ("N").
    static char16_t tokenOf(Pass &p);
    void appendToken(Pass &p, char16_t token);
    void appendYear(Pass &p);
    void appendEraYear(Pass &p);
    void appendMonth(Pass &p);
    void appendDay(Pass &p);
    void appendHour(Pass &p);
    // "AM/PM", "A/P", "AMPM" (which also switch the hours to the 12-hour clock), "AAAA", "AAA".
    void appendMarkerOrDayName(Pass &p);
    void appendDateAndTime(Pass &p);
    void appendQuoted(Pass &p);

    TDateTime m_value;
    const FormatSettings &m_fs;
    QString m_out;
    // Depth of appendFormat() calls in progress: 1 in the pattern itself, 2 in a format it refers
    // to.
    int m_level = 0;
};

void DateTimeFormatter::appendFormat(QStringView format)
{
    // Nested formats are expanded one level deep only, as the runtime does.
    if (format.isEmpty() || m_level >= 2)
        return;
    // The pattern runs at level 1 and, say, ShortDateFormat at level 2; a "ddddd" inside that one
    // adds nothing. This is also what ends the recursion when a format refers to itself.
    ++m_level;
    Pass pass(format, m_value);
    while (pass.pos < format.size()) {
        pass.starter = format[pass.pos];
        // Step past the starter before dispatching: count(), appendQuoted() and the marker
        // matching all expect pos just behind it. It also guarantees progress for characters that
        // no token claims.
        ++pass.pos;
        appendToken(pass, tokenOf(pass));
    }
    --m_level;
}

char16_t DateTimeFormatter::tokenOf(Pass &p)
{
    char16_t token = p.starter.unicode();
    if (token >= u'a' && token <= u'z')
        token -= 32;
    // Only letters update lastToken, so the colon in "hh:mm" does not come between the two and
    // "mm" becomes minutes. The token is then remembered as "N", so in "hh:mm dd.mm" the second
    // "mm" is a month again.
    if (token >= u'A' && token <= u'Z') {
        if (token == u'M' && p.lastToken == u'H')
            token = u'N';
        p.lastToken = token;
    }
    return token;
}

void DateTimeFormatter::appendToken(Pass &p, char16_t token)
{
    switch (token) {
    case u'Y':
        appendYear(p);
        break;
    case u'G':
        p.count();
        p.decodeDate();
        m_out += m_fs.EraName;
        break;
    case u'E':
        appendEraYear(p);
        break;
    case u'M':
        appendMonth(p);
        break;
    case u'D':
        appendDay(p);
        break;
    case u'H':
        appendHour(p);
        break;
    case u'N': {
        const int count = p.count();
        p.decodeTime();
        appendNumber(p.min, std::min(count, 2));
        break;
    }
    case u'S': {
        const int count = p.count();
        p.decodeTime();
        appendNumber(p.sec, std::min(count, 2));
        break;
    }
    // One "t" selects the short time format, two or more the long one.
    case u'T':
        appendFormat(p.count() == 1 ? m_fs.ShortTimeFormat : m_fs.LongTimeFormat);
        break;
    case u'Z': {
        const int count = p.count();
        p.decodeTime();
        // Longer runs are capped at three digits: 7 ms gives "7" for "z" and "007" for "zzz".
        appendNumber(p.msec, std::min(count, 3));
        break;
    }
    case u'A':
        appendMarkerOrDayName(p);
        break;
    case u'C':
        appendDateAndTime(p);
        break;
    // "/" and ":" are placeholders for the configured separators: with "." as DateSeparator,
    // "dd/mm" gives "24.12". A null separator writes nothing.
    case u'/':
        if (!m_fs.DateSeparator.isNull())
            m_out += m_fs.DateSeparator;
        break;
    case u':':
        if (!m_fs.TimeSeparator.isNull())
            m_out += m_fs.TimeSeparator;
        break;
    case u'\'':
    case u'"':
        appendQuoted(p);
        break;
    default:
        // Writes the starter as typed, not the upper-case token. Repeats are not collected here;
        // they come round again one by one.
        m_out += p.starter;
        break;
    }
}

// Up to two letters give the year within its century, more give four digits: 2005 is "05" for "y"
// and "yy", "2005" for "yyy" and "yyyy".
void DateTimeFormatter::appendYear(Pass &p)
{
    const int count = p.count();
    p.decodeDate();
    if (count <= 2)
        appendNumber(p.year % 100, 2);
    else
        appendNumber(p.year, 4);
}

void DateTimeFormatter::appendEraYear(Pass &p)
{
    // The Gregorian era counts years as they are.
    const int count = p.count();
    p.decodeDate();
    QString text = count <= 2 ? QString::number(p.year % 100).rightJustified(2, QLatin1Char('0'))
                              : QString::number(p.year).rightJustified(4, QLatin1Char('0'));
    // Only a single "e" drops the leading zero, and just one of them: 2005 gives "5", 2000 gives
    // "0", while "ee" keeps "05" and "00".
    if (count == 1 && text.startsWith(QLatin1Char('0')))
        text.remove(0, 1);
    m_out += text;
}

void DateTimeFormatter::appendMonth(Pass &p)
{
    const int count = p.count();
    p.decodeDate();
    if (count <= 2)
        appendNumber(p.month, count);
    else if (count == 3)
        m_out += nameAt(m_fs.ShortMonthNames, p.month);
    else
        m_out += nameAt(m_fs.LongMonthNames, p.month);
}

void DateTimeFormatter::appendDay(Pass &p)
{
    const int count = p.count();
    switch (count) {
    case 1:
    case 2:
        p.decodeDate();
        appendNumber(p.day, count);
        break;
    case 3:
        // DayOfWeek counts from 1 for Sunday to 7 for Saturday, so the day name arrays must start
        // with Sunday.
        m_out += nameAt(m_fs.ShortDayNames, DayOfWeek(m_value));
        break;
    case 4:
        m_out += nameAt(m_fs.LongDayNames, DayOfWeek(m_value));
        break;
    case 5:
        appendFormat(m_fs.ShortDateFormat);
        break;
    // Six or more letters all mean the long date format. Like "ddddd", it adds nothing when
    // already inside a nested format.
    default:
        appendFormat(m_fs.LongDateFormat);
        break;
    }
}

void DateTimeFormatter::appendHour(Pass &p)
{
    const int count = p.count();
    p.decodeTime();
    // Looks ahead to the next "h" for an am/pm marker outside quotes.
    bool betweenQuotes = false;
    // The hour is written before its marker is reached, so the marker has to be found in advance.
    // The first unquoted "a" settles the question, marker or not, and another "h" ends the search
    // because that hour looks for its own marker.
    for (qsizetype at = p.pos; at < p.format.size(); ++at) {
        const QChar c = p.format[at];
        if ((c == u'A' || c == u'a') && !betweenQuotes) {
            if (matchesAt(p.format, at, QLatin1StringView("AM/PM")) ||
                matchesAt(p.format, at, QLatin1StringView("A/P")) ||
                matchesAt(p.format, at, QLatin1StringView("AMPM")))
                p.use12HourClock = true;
            break;
        }
        if (c == u'H' || c == u'h')
            break;
        if (c == u'\'' || c == u'"')
            betweenQuotes = !betweenQuotes;
    }
    int h = p.hour;
    if (p.use12HourClock) {
        // On the 12-hour clock midnight and noon both show 12: 0 becomes 12, 12 stays, 15 becomes
        // 3.
        if (h == 0)
            h = 12;
        else if (h > 12)
            h -= 12;
    }
    appendNumber(h, std::min(count, 2));
}

void DateTimeFormatter::appendMarkerOrDayName(Pass &p)
{
    p.decodeTime();
    // Index of the starter, since pos is already behind it. For the same reason the steps below
    // are one less than the length of the word matched.
    const qsizetype at = p.pos - 1;
    if (matchesAt(p.format, at, QLatin1StringView("AM/PM"))) {
        // Copies the marker from the pattern, which keeps its case: at 15:00 "am/pm" gives "pm"
        // and "AM/PM" gives "PM". Only "AMPM" uses the configured strings.
        m_out += p.format.mid(at + (p.hour >= 12 ? 3 : 0), 2);
        p.pos += 4;
        p.use12HourClock = true;
    } else if (matchesAt(p.format, at, QLatin1StringView("A/P"))) {
        m_out += p.format[at + (p.hour >= 12 ? 2 : 0)];
        p.pos += 2;
        p.use12HourClock = true;
    } else if (matchesAt(p.format, at, QLatin1StringView("AMPM"))) {
        m_out += p.hour < 12 ? m_fs.TimeAMString : m_fs.TimePMString;
        p.pos += 3;
        p.use12HourClock = true;
    } else if (matchesAt(p.format, at, QLatin1StringView("AAAA"))) {
        p.decodeDate();
        m_out += nameAt(m_fs.LongDayNames, DayOfWeek(m_value));
        p.pos += 3;
    } else if (matchesAt(p.format, at, QLatin1StringView("AAA"))) {
        p.decodeDate();
        m_out += nameAt(m_fs.ShortDayNames, DayOfWeek(m_value));
        p.pos += 2;
    } else {
        m_out += p.starter;
    }
}

void DateTimeFormatter::appendDateAndTime(Pass &p)
{
    // Swallows repeats, so "cc" writes the date and time once.
    p.count();
    appendFormat(m_fs.ShortDateFormat);
    p.decodeTime();
    // Milliseconds do not count here: half a second after midnight still shows the date alone.
    if (p.hour != 0 || p.min != 0 || p.sec != 0) {
        m_out += QLatin1Char(' ');
        appendFormat(m_fs.LongTimeFormat);
    }
}

void DateTimeFormatter::appendQuoted(Pass &p)
{
    const qsizetype start = p.pos;
    // Only the same kind of quote closes the text, so the other kind can stand inside it. Without
    // a closing quote the text runs to the end of the format.
    while (p.pos < p.format.size() && p.format[p.pos] != p.starter)
        ++p.pos;
    m_out += p.format.mid(start, p.pos - start);
    if (p.pos < p.format.size())
        ++p.pos;
}

// ---------------------------------------------------------------------------------------------------------
// Scanning (the runtime's ScanDate / ScanTime)

enum class DateOrder { MDY, DMY, YMD };

// The first of the letters e, y, m or d decides, in either case: "dd.mm.yyyy" gives DMY. A format
// without them counts as MDY.
DateOrder dateOrder(const QString &shortDateFormat)
{
    for (const QChar c : shortDateFormat) {
        // Clearing this bit turns lower-case ASCII letters into upper case.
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

// A cursor over the text that only moves forward. A failed read may still have skipped blanks but
// consumes nothing else, so callers can try one alternative after another.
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
        // Stopping once n reaches 1000 keeps it at 9999 or less, so it cannot overflow. From
        // "20240131" this reads 2024 and leaves "0131" for the next read.
        while (i < m_s.size() && m_s[i] >= u'0' && m_s[i] <= u'9' && n < 1000) {
            n = n * 10 + (m_s[i].unicode() - u'0');
            ++i;
        }
        if (i == m_pos)
            return false;
        // Leading zeros count as digits, which lets scanDate() tell "05", a year still lacking its
        // century, from "0005", the year 5.
        count = int(i - m_pos);
        m_pos = i;
        value = n;
        return true;
    }

    bool symbol(const QString &text)
    {
        // An empty text would match everywhere; with an empty TimeAMString every time would then
        // read as a.m.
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
        // When the separator itself is a space, skipping blanks already consumes it, so that has
        // to count as a match.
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

// Reads two or three numbers in the order given by ShortDateFormat and leaves the scanner behind
// them and any blanks, where a time may follow. Two numbers mean day and month of the current
// year.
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
            // Example for 2024 with a window of 50: centuryBase is 1974, so 80 becomes 1980, while
            // 24 becomes 1924, lies before 1974 and moves on to 2024. With a window of 0 the
            // current century is kept as it is.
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
    // Accepts one more separator after the third number, as in "24.12.2024.".
    sc.character(fs.DateSeparator);
    sc.blanks();
    return TryEncodeDate(y, m, d, date);
}

// Reads hour[:min[:sec[.msec]]] with an optional am/pm marker in front or behind. An hour alone is
// enough, so "14" is 14:00, but a separator must be followed by a number.
bool scanTime(Scanner &sc, TDateTime &time, const FormatSettings &fs)
{
    // The configured strings are tried first; plain "AM" and "PM" are accepted whatever the
    // settings say.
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
        // With a marker the hour must be 1..12. 12 counts as 0 before the base is added: 12 am is
        // 0, 12 pm is 12, 3 pm is 15.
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
    // Both scanners skip trailing blanks themselves, so atEnd() fails only on other leftovers,
    // such as the "x" in "1.2.2024 x".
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
    // The messages contain umlauts, so they must be decoded as UTF-8 before the text is filled in.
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
    // The time is read by the same scanner, continuing where the date ended. value is written only
    // after a complete read.
    if (scanDate(sc, date, fs)) {
        if (sc.atEnd()) {
            value = date;
            return true;
        }
        TDateTime time = 0.0;
        if (scanTime(sc, time, fs) && sc.atEnd()) {
            // Before the zero date the fraction points away from zero: 29.12.1899 06:00 is -1 -
            // 0.25 = -1.25, which decodes as day -1 and a quarter of a day. Adding would give
            // -0.75, which is day 0 at 18:00.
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
    // The empty pattern leaves out the time at midnight, so the result may be a date alone.
    return FormatDateTime(QString(), value);
}

} // namespace mv
