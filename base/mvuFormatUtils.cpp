#include "base/mvuFormatUtils.h"

#include "base/mviEvaluator.h"
#include "base/mvuDateUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QStringView>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

namespace mv {

namespace {

// ---- Name table ------------------------------------------------------------------------------------------

struct CaseInsensitiveLess {
    bool operator()(const QString &a, const QString &b) const { return CompareText(a, b) < 0; }
};
using NameTable = std::map<QString, TmvDayMonthRecord, CaseInsensitiveLess>;

std::unique_ptr<NameTable> &nameTable()
{
    static std::unique_ptr<NameTable> table;
    return table;
}

bool findName(const QString &word, TmvDayMonthRecord &record)
{
    const auto &table = nameTable();
    if (!table || word.isEmpty())
        return false;
    const auto it = table->find(word);
    if (it == table->end())
        return false;
    record = it->second;
    return true;
}

// ---- Characters ------------------------------------------------------------------------------------------

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == u'Ä' || u == u'Ö' || u == u'Ü' ||
           u == u'ä' || u == u'ö' || u == u'ü';
}

bool isTokenChar(QChar c)
{
    return isDigit(c) || isLetter(c);
}

QString collapseBlanks(const QString &text)
{
    QString result = text;
    result.replace(QStringLiteral("  "), QStringLiteral(" ")); // one pass, as users type
    return result;
}

// ---- Dates -----------------------------------------------------------------------------------------------

// The largest number a date or time part holds.
constexpr int MaxPart = 32767;

// 2000 + year below (this year's last two digits + 10) mod 100, else 1900 + year.
int windowYear(int year, int currentYear)
{
    return year < (currentYear % 100 + 10) % 100 ? 2000 + year : 1900 + year;
}

// The Monday of an ISO week; EConvertError for a week the year does not have.
TDateTime mondayOfWeek(int year, int week)
{
    const QDate lastWeekDay(year, 12, 28); // always in the year's last ISO week
    if (!lastWeekDay.isValid() || week < 1 || week > lastWeekDay.weekNumber())
        throw EConvertError(
            QStringLiteral("'%1, %2, 1' ist keine gültige Kalenderwoche").arg(year).arg(week));
    const QDate jan4(year, 1, 4); // always in week 1
    return fromQDate(jan4.addDays(1 - jan4.dayOfWeek() + (week - 1) * 7));
}

// A time of day written the German way, "12:30 Uhr" or "8 Uhr", as the reader takes it: "12:30", "8:00".
// Any other text is returned as it is, so that an "Uhr" not after a time is a word the reader refuses.
QString withoutClockWord(const QString &text)
{
    static const QString word = QStringLiteral("Uhr");
    if (!text.endsWith(word, Qt::CaseInsensitive))
        return text;
    QString rest = text.chopped(word.size()).trimmed();
    qsizetype digits = rest.size();
    while (digits > 0 && isDigit(rest[digits - 1]))
        --digits;
    const qsizetype length = rest.size() - digits;
    if (length == 0)
        return text;
    if (digits > 0 && rest[digits - 1] == QLatin1Char(':'))
        return rest;
    // A whole hour: one or two digits standing alone, the only number of a time.
    if (length <= 2 && (digits == 0 || rest[digits - 1] == QLatin1Char(' ')) &&
        !rest.contains(QLatin1Char(':')))
        return rest + QStringLiteral(":00");
    return text;
}

int isoDayOfWeek(TDateTime date)
{
    return (DayOfWeek(date) + 5) % 7 + 1; // Monday 1 .. Sunday 7
}

class DateTimeReader {
public:
    DateTimeReader(bool american, bool acceptInvalidTime, TDateTime now, bool wholeText = false,
                   bool timeOfDay = false)
        : m_american(american), m_acceptInvalidTime(acceptInvalidTime), m_wholeText(wholeText),
          m_timeOfDay(timeOfDay), m_now(now)
    {
        DecodeDate(now, m_currentYear, m_currentMonth, m_currentDay);
    }

    int read(const QString &originalText, TDateTime &value);
    // What the text named, after read.
    TDateTimeTextParts parts() const { return {m_dateFlag, m_timeFlag}; }

private:
    // Parts 0..2 are the date positions in reading order, 3..5 hour, minute and second.
    enum { Hour = 3, Second = 5 };
    int &day() { return m_parts[m_american ? 1 : 0]; }
    int &month() { return m_parts[m_american ? 0 : 1]; }
    int &year() { return m_parts[2]; }

    void setDate(TDateTime date)
    {
        int y = 0, m = 0, d = 0;
        DecodeDate(date, y, m, d);
        year() = y;
        month() = m;
        day() = d;
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar current() const { return m_text[m_pos]; }

    QString readWhile(bool (*accept)(QChar))
    {
        const int start = m_pos;
        while (!atEnd() && accept(current()))
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    // Skips to the next token; a ":" on the way sets the time flag.
    void skipSeparators()
    {
        while (!atEnd() && !isTokenChar(current())) {
            if (current() == QLatin1Char(':'))
                m_timeFlag = m_colonBefore = true;
            ++m_pos;
        }
    }

    // Whole-text reading: something the reader passes over makes the text invalid.
    void passedOver()
    {
        if (m_wholeText)
            m_leftover = true;
    }

    // A run of digits as a part; -1 when it is none. A run beyond what a part holds spoils the text.
    int numberOf(QStringView digits)
    {
        if (digits.isEmpty())
            return -1;
        int value = 0;
        for (const QChar c : digits) {
            if (!isDigit(c))
                return -1;
            value = value * 10 + (c.unicode() - '0');
            if (value > MaxPart) {
                m_overflow = true;
                return -1;
            }
        }
        return value;
    }

    void fillToken(const QString &token);
    void readNumbers(int startPosition);
    void continueNumbers(int startPosition);
    void readCalendarWeek();
    void readKeyword();
    void readDaysFromToday();

    bool m_american;
    bool m_acceptInvalidTime;
    bool m_wholeText;
    bool m_timeOfDay;
    TDateTime m_now;
    int m_currentYear = 0, m_currentMonth = 0, m_currentDay = 0;
    QString m_text;
    int m_pos = 0;
    int m_parts[6] = {-1, -1, -1, 0, 0, 0};
    int m_fill = 0;
    bool m_dateFlag = false;
    bool m_timeFlag = false;
    bool m_overflow = false;
    bool m_colonBefore = false; // a ":" since the last token
    bool m_hourFilled = false;
    bool m_leftover = false;
};

void DateTimeReader::fillToken(const QString &token)
{
    if (m_timeFlag && m_fill < Hour)
        m_fill = Hour;
    if (m_fill > Second) {
        passedOver();
        return;
    }
    const int number = numberOf(token);
    TmvDayMonthRecord name;
    if (number >= 0) {
        m_parts[m_fill] = number;
    } else if (findName(token, name)) {
        // The American order has no fixed place for a month name: it sets the month wherever it stands.
        if (m_american)
            month() = name.Month;
        else
            m_parts[m_fill] = name.Month;
    } else {
        passedOver();
    }
    // Minutes and seconds follow a ":" ("12.30" after a date is no time).
    if (m_fill == Hour)
        m_hourFilled = true;
    else if (m_fill > Hour && !m_colonBefore)
        passedOver();
    m_colonBefore = false;
    ++m_fill;
}

// Fills tokens from the given position until the second is filled or no token is left.
void DateTimeReader::continueNumbers(int startPosition)
{
    m_fill = startPosition;
    while (m_fill <= Second) {
        skipSeparators();
        if (atEnd())
            break;
        fillToken(readWhile(isTokenChar));
    }
}

// The numeric reader with its first-token rule: a first token of 4, 6 or 8 characters that no ":" follows is
// a compact date (ddmm, ddmmyy, ddmmyyyy); otherwise a ":" after it makes it the hour.
void DateTimeReader::readNumbers(int startPosition)
{
    m_colonBefore = false;
    while (!atEnd() && !isDigit(current())) {
        if (current() == QLatin1Char(':'))
            m_timeFlag = m_colonBefore = true;
        else if (isLetter(current()))
            passedOver();
        ++m_pos;
    }
    if (atEnd())
        return;
    const QString first = readWhile(isTokenChar);
    const bool colonBeforeFirst = m_colonBefore;
    m_colonBefore = false;
    skipSeparators(); // looks ahead for the ":" that makes the token an hour
    const bool colonAfterFirst = m_colonBefore;
    const int length = first.size();
    if (!m_timeFlag && (length == 4 || length == 6 || length == 8)) {
        const QStringView view(first);
        m_parts[0] = numberOf(view.mid(0, 2));
        m_parts[1] = numberOf(view.mid(2, 2));
        if (length > 4)
            m_parts[2] = numberOf(view.mid(4));
        m_dateFlag = true;
        continueNumbers(Hour);
        return;
    }
    if (!m_timeFlag)
        m_dateFlag = true;
    m_fill = m_timeFlag ? int(Hour) : startPosition;
    m_colonBefore = colonBeforeFirst;
    fillToken(first);
    m_colonBefore = colonAfterFirst;
    continueNumbers(m_fill);
}

void DateTimeReader::readCalendarWeek()
{
    m_pos += 2; // "kw"
    year() = m_currentYear;
    while (!atEnd() && !isDigit(current())) {
        if (isLetter(current()))
            passedOver();
        ++m_pos;
    }
    const QString digits = readWhile(isDigit);
    if (digits.size() == 2 || digits.size() == 4 || digits.size() == 6) {
        const int week = digits.left(2).toInt();
        int weekYear = m_currentYear;
        if (digits.size() > 2) {
            weekYear = digits.mid(2).toInt();
            if (digits.size() == 4)
                weekYear = windowYear(weekYear, m_currentYear);
        }
        setDate(mondayOfWeek(weekYear, week));
    } else {
        passedOver();
    }
    m_dateFlag = true;
    continueNumbers(0);
}

void DateTimeReader::readKeyword()
{
    const QString word = readWhile(isLetter);
    while (!atEnd() && !isLetter(current()) && current() != QLatin1Char('(') &&
           current() != QLatin1Char(')')) {
        if (current() == QLatin1Char(':'))
            m_timeFlag = true;
        else if (isDigit(current()))
            passedOver();
        ++m_pos;
    }
    TDateTime base = m_now;
    if (!atEnd() && current() == QLatin1Char('(')) {
        const int open = m_pos;
        int depth = 0;
        int close = open;
        for (; close < m_text.size(); ++close) {
            if (m_text[close] == QLatin1Char('('))
                ++depth;
            else if (m_text[close] == QLatin1Char(')') && --depth == 0)
                break;
        }
        // Without its ")" the argument runs to the end of the text.
        m_pos = close < m_text.size() ? close + 1 : close;
        DateTimeReader inner(m_american, m_acceptInvalidTime, m_now, m_wholeText, m_timeOfDay);
        if (inner.read(m_text.mid(open + 1, close - open - 1), base) != 1) {
            passedOver();
            return;
        }
    }
    const TDateTime day = DateOf(base);
    int y = 0, m = 0, d = 0;
    DecodeDate(day, y, m, d);
    auto is = [&word](const char *keyword) { return SameText(word, QLatin1String(keyword)); };
    TDateTime result = 0;
    if (is("StartOfYear")) {
        result = EncodeDate(y, 1, 1);
    } else if (is("EndOfYear")) {
        result = EncodeDate(y, 12, 31);
    } else if (is("StartOfMonth")) {
        result = EncodeDate(y, m, 1);
    } else if (is("EndOfMonth")) {
        result = EncodeDate(y, m, DaysInAMonth(y, m));
    } else if (is("StartOfWeek")) {
        result = day - (isoDayOfWeek(day) - 1);
    } else if (is("EndOfWeek")) {
        result = day + (7 - isoDayOfWeek(day));
    } else if (is("StartOfQuarter")) {
        result = StartOfQuarter(day);
    } else if (is("EndOfQuarter")) {
        result = EndOfQuarter(day);
    } else if (is("heute") || is("DATE")) {
        result = DateOf(m_now);
    } else if (is("jetzt") || is("NOW")) {
        result = DateOf(m_now);
        int msec = 0;
        DecodeTime(m_now, m_parts[3], m_parts[4], m_parts[5], msec);
        m_timeFlag = true;
    } else {
        passedOver();
        return;
    }
    setDate(result);
    m_dateFlag = true;
}

// "+n" / "-n": n days from today; numbers after it fill the date again from its first position.
void DateTimeReader::readDaysFromToday()
{
    m_text = collapseBlanks(Trim(m_text.mid(m_pos)));
    m_pos = 0;
    if (atEnd())
        return;
    if (current() != QLatin1Char('+') && current() != QLatin1Char('-')) {
        passedOver();
        return;
    }
    const bool minus = current() == QLatin1Char('-');
    ++m_pos;
    const QString digits = readWhile(isDigit);
    double days = 0;
    for (const QChar c : digits)
        days = days * 10 + (c.unicode() - '0');
    setDate(DateOf(m_now) + (minus ? -days : days));
    m_dateFlag = true;
    m_timeFlag = false;
    continueNumbers(0);
}

int DateTimeReader::read(const QString &originalText, TDateTime &value)
{
    value = 0;
    double timeOffset = 0;
    if (m_american && originalText.right(2).compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0)
        timeOffset = 0.5;
    m_text = collapseBlanks(Trim(originalText));
    if (m_text.isEmpty())
        return 2;
    if (m_wholeText && m_timeOfDay)
        m_text = withoutClockWord(m_text);
    while (!atEnd() && !isDigit(current()) && !isLetter(current()) && current() != QLatin1Char(':') &&
           current() != QLatin1Char('+') && current() != QLatin1Char('-'))
        ++m_pos;
    if (atEnd())
        return 2;
    if (m_pos > 0)
        passedOver();

    if (isDigit(current()) || current() == QLatin1Char(':')) {
        readNumbers(0);
    } else if (isLetter(current())) {
        const int start = m_pos;
        const QString word = readWhile(isLetter);
        TmvDayMonthRecord name;
        if (findName(word, name)) {
            int startPosition = 0;
            if (name.Month > 0) {
                month() = name.Month;
                // In the American order the month is the first position, which the name has filled.
                if (m_american)
                    startPosition = 1;
            }
            readNumbers(startPosition);
        } else {
            m_pos = start;
            if (m_text.mid(m_pos, 2).compare(QLatin1String("kw"), Qt::CaseInsensitive) == 0)
                readCalendarWeek();
            else
                readKeyword();
        }
    }
    readDaysFromToday();
    if (m_overflow || m_leftover || (m_wholeText && m_hourFilled && !m_timeFlag))
        return 0;
    // A time of day ends before 24:00; a duration may run on ("30:00").
    if (m_timeOfDay && m_timeFlag && m_parts[Hour] > 23)
        return 0;

    int y = year(), m = month();
    const int d = day();
    if (y < 0)
        y = m_currentYear;
    else if (y < 100)
        y = windowYear(y, m_currentYear);
    else if (y >= 900 && y <= 999)
        y += 1000;
    if (m < 0)
        m = m_currentMonth;
    TDateTime datePart = 0;
    const bool validDate = TryEncodeDate(y, m, d, datePart);
    if (!(m_dateFlag && validDate) && !m_timeFlag)
        return 0;
    // A date that does not exist is no input, also beside a time ("31.02.2020 12:00").
    if (m_dateFlag && !validDate && !m_acceptInvalidTime)
        return 0;

    int hour = m_parts[3];
    const int days = hour / 24;
    hour %= 24;
    TDateTime time = 0;
    if (!TryEncodeTime(hour, m_parts[4], m_parts[5], 0, time)) {
        // Minutes or seconds beyond 59 ("12:99"): stored text still reads, with the time counting 0.
        if (!m_acceptInvalidTime)
            return 0;
        time = 0;
    }
    const double timePart = days + time + timeOffset;

    if (!m_timeFlag) {
        value = datePart;
    } else if (!m_dateFlag) {
        value = timePart;
    } else {
        // Before 30.12.1899 the time of day counts away from zero.
        double wholeDays = 0;
        const double fraction = std::modf(timePart, &wholeDays);
        const double dayNumber = datePart + wholeDays;
        value = dayNumber < 0 ? dayNumber - fraction : dayNumber + fraction;
    }
    return 1;
}

// ---- Numbers ---------------------------------------------------------------------------------------------

// The steps the float and the integer reader share: 2 for an empty text, 0 when it is refused, else 1 with
// the number part that is left for the conversion (thousands separators dropped, the rest cut off, so
// "12,5 kg" leaves "12,5").
int prepareNumberText(const QString &text, QString &number)
{
    if (text.isEmpty())
        return 2;
    static const QString firstChars = QStringLiteral("-0123456789,.");
    const QChar first = text[0];
    if (!firstChars.contains(first))
        return 0;
    if ((first == QLatin1Char('-') || first == QLatin1Char(',') || first == QLatin1Char('.')) &&
        text.size() > 1 && !isDigit(text[1]))
        return 0;
    QString rest = text;
    rest.remove(QLatin1Char('.'));
    qsizetype end = rest.startsWith(QLatin1Char('-')) ? 1 : 0;
    static const QString numberChars = QStringLiteral("0123456789,:");
    while (end < rest.size() && numberChars.contains(rest[end]))
        ++end;
    number = rest.left(end);
    return 1;
}

// "," as the decimal separator whatever the process settings say: the reader's own form.
const FormatSettings &commaDecimal()
{
    static const FormatSettings settings = FormatSettings::germanAustria();
    return settings;
}

// ---- Formulas --------------------------------------------------------------------------------------------

bool isNameStart(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_') || c == QLatin1Char('.');
}

// The word operators of the expression language (and the beginnings it accepts for them): a parenthesis
// after one of them opens a group, not a call.
bool isWordOperator(const QString &Name)
{
    static const char *const words[] = {"NOT", "NO",  "DIV", "DI", "MOD", "MO",  "AND",
                                        "AN",  "SHL", "SHR", "SH", "OR",  "XOR", "XO"};
    return std::any_of(std::begin(words), std::end(words), [&Name](const char *w) {
        return Name.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    });
}

// Whether three digits stand at Position and no fourth follows.
bool isThousandsGroup(const QString &Text, qsizetype Position)
{
    if (Position + 3 > Text.size())
        return false;
    for (qsizetype i = Position; i < Position + 3; ++i) {
        if (!isDigit(Text.at(i)))
            return false;
    }
    return Position + 3 == Text.size() || !isDigit(Text.at(Position + 3));
}

// The expression after "=", its number literals made the evaluator's.
QString expressionOf(const QString &text)
{
    return GermanNumbersToExpression(text.mid(1));
}

} // namespace

// ---- Formulas in number texts ----------------------------------------------------------------------------

QString GermanNumbersToExpression(const QString &Text)
{
    QString out;
    out.reserve(Text.size());
    std::vector<bool> calls; // one entry per open parenthesis: whether it belongs to a function call
    bool afterName = false;  // the last thing read was a name that may be called
    qsizetype i = 0;
    const qsizetype n = Text.size();
    while (i < n) {
        const QChar c = Text.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
            // A string or date literal up to its closing character ('' inside a string is two literals
            // in a row here, which copies the same characters).
            const qsizetype end = Text.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? n : end + 1;
            out += QStringView(Text).mid(i, stop - i);
            i = stop;
            afterName = false;
        } else if (c == QLatin1Char('$')) {
            qsizetype j = i + 1;
            while (j < n && (isDigit(Text.at(j)) || (Text.at(j).toUpper() >= QLatin1Char('A') &&
                                                     Text.at(j).toUpper() <= QLatin1Char('F'))))
                ++j;
            out += QStringView(Text).mid(i, j - i);
            i = j;
            afterName = false;
        } else if (isNameStart(c)) {
            qsizetype j = i + 1;
            while (j < n && (isNameStart(Text.at(j)) || isDigit(Text.at(j))))
                ++j;
            const QString name = Text.mid(i, j - i);
            out += name;
            i = j;
            afterName = !isWordOperator(name);
        } else if (isDigit(c)) {
            const bool inCall = !calls.empty() && calls.back();
            qsizetype j = i;
            while (j < n && isDigit(Text.at(j)))
                ++j;
            if (inCall) {
                // The evaluator's own form: digits, one ".", an exponent.
                while (j < n && (isDigit(Text.at(j)) || Text.at(j) == QLatin1Char('.') ||
                                 Text.at(j) == QLatin1Char('e') || Text.at(j) == QLatin1Char('E') ||
                                 ((Text.at(j) == QLatin1Char('-')) && (Text.at(j - 1) == QLatin1Char('e') ||
                                                                       Text.at(j - 1) == QLatin1Char('E')))))
                    ++j;
                out += QStringView(Text).mid(i, j - i);
            } else {
                QString literal = Text.mid(i, j - i);
                bool decimal = false;
                while (j < n) {
                    const QChar d = Text.at(j);
                    if (d == QLatin1Char('.') && !decimal && isThousandsGroup(Text, j + 1)) {
                        literal += QStringView(Text).mid(j + 1, 3);
                        j += 4;
                    } else if ((d == QLatin1Char('.') || d == QLatin1Char(',')) && !decimal && j + 1 < n &&
                               isDigit(Text.at(j + 1))) {
                        decimal = true;
                        literal += QLatin1Char('.');
                        ++j;
                        while (j < n && isDigit(Text.at(j)))
                            literal += Text.at(j++);
                    } else {
                        break;
                    }
                }
                out += literal;
                i = j;
                afterName = false;
                continue;
            }
            i = j;
            afterName = false;
        } else if (c == QLatin1Char('(')) {
            calls.push_back(afterName);
            out += c;
            ++i;
            afterName = false;
        } else if (c == QLatin1Char(')')) {
            if (!calls.empty())
                calls.pop_back();
            out += c;
            ++i;
            afterName = false;
        } else {
            out += c;
            ++i;
            // Blanks between a name and its parenthesis keep the call.
            if (c.unicode() > 32)
                afterName = false;
        }
    }
    return out;
}

// ---- Module ----------------------------------------------------------------------------------------------

void startFormatUtils()
{
    auto table = std::make_unique<NameTable>();
    const struct {
        const char16_t *name;
        int month;
    } names[] = {
        {u"Januar", 1},     {u"Jänner", 1},    {u"January", 1},  {u"Februar", 2},  {u"Feber", 2},
        {u"February", 2},   {u"März", 3},      {u"March", 3},    {u"April", 4},    {u"Mai", 5},
        {u"May", 5},        {u"Juni", 6},      {u"June", 6},     {u"Juli", 7},     {u"July", 7},
        {u"August", 8},     {u"September", 9}, {u"Oktober", 10}, {u"October", 10}, {u"November", 11},
        {u"Dezember", 12},  {u"December", 12}, {u"Montag", 0},   {u"Dienstag", 0}, {u"Mittwoch", 0},
        {u"Donnerstag", 0}, {u"Freitag", 0},   {u"Samstag", 0},  {u"Sonntag", 0},
    };
    for (const auto &entry : names)
        table->emplace(QString::fromUtf16(entry.name), TmvDayMonthRecord{0, entry.month});
    nameTable() = std::move(table);
}

void finishFormatUtils()
{
    nameTable().reset();
}

// ---- Parsers ---------------------------------------------------------------------------------------------

namespace {

int readDateTime(DateTimeReader &&reader, const QString &Text, TDateTime &Value,
                 TDateTimeTextParts *Parts = nullptr)
{
    TDateTime value = 0;
    const int result = reader.read(Text, value);
    Value = result == 1 ? value : 0;
    if (Parts)
        *Parts = result == 1 ? reader.parts() : TDateTimeTextParts{};
    return result;
}

} // namespace

int ParseDateTimeText(const QString &Text, TDateTime &Value, bool AmericanOrder, bool AcceptInvalidTime)
{
    return readDateTime(DateTimeReader(AmericanOrder, AcceptInvalidTime, Now()), Text, Value);
}

int ParseDateTimeInput(const QString &Text, TDateTime &Value, bool TimeOfDay, TDateTimeTextParts *Parts)
{
    return readDateTime(DateTimeReader(false, false, Now(), true, TimeOfDay), Text, Value, Parts);
}

TDateTime StrToDateTimeTolerant(const QString &Text)
{
    TDateTime value = 0;
    return ParseDateTimeText(Text, value, false, true) == 1 ? value : 0;
}

namespace {

// A number typed as text: a formula after '=' while an evaluator is set, else the prepared number text.
template <class Number, class Evaluated, class Convert>
int parseNumberText(const QString &Text, Number &Value, const Evaluated &evaluated, const Convert &convert)
{
    Value = 0;
    const QString text = Trim(Text);
    if (text.startsWith(QLatin1Char('='))) {
        if (const std::shared_ptr<ImvEvaluator> evaluator = Evaluator) {
            // A formula that does not parse is invalid input, not the number 0.
            if (!evaluator->Evaluate(expressionOf(text)))
                return 0;
            Value = evaluated(*evaluator);
            return 1;
        }
    }
    QString number;
    const int result = prepareNumberText(text, number);
    if (result != 1)
        return result;
    Number value = 0;
    if (!convert(number, value))
        return 0;
    Value = value;
    return 1;
}

} // namespace

int ParseFloatText(const QString &Text, double &Value)
{
    return parseNumberText(
        Text, Value, [](ImvEvaluator &evaluator) { return evaluator.AsFloat(); },
        [](const QString &number, double &value) {
            return TryStrToFloat(number, value, commaDecimal()) && std::isfinite(value);
        });
}

int ParseInt64Text(const QString &Text, int64_t &Value)
{
    return parseNumberText(
        Text, Value, [](ImvEvaluator &evaluator) { return evaluator.AsInteger(); },
        [](const QString &number, int64_t &value) { return TryStrToInt64(number, value); });
}

double StrToFloatTolerant(const QString &Text)
{
    double value = 0;
    return ParseFloatText(Text, value) == 1 ? value : 0;
}

// ---- Formatters ------------------------------------------------------------------------------------------

QString FormatNCEValue(const QString &FormatText, TFormatType FormatType, const TNCEValue &Value,
                       bool EditMode, int Decimals)
{
    switch (Value.Kind) {
    case vtInt:
        return FormatNumberValue(FormatText, FormatType, Variant(static_cast<long long>(Value.intValue)),
                                 EditMode, 2);
    case vtDouble:
        if (FormatType == fmtHugeTime)
            return FormatDateValue(FormatText, FormatType, Variant(Value.dblValue), EditMode);
        return FormatNumberValue(FormatText, FormatType, Variant(Value.dblValue), EditMode, Decimals);
    case vtString:
        return FormatTextValue(FormatText, FormatType, Variant(Value.strValue), EditMode);
    case vtBool:
        return Value.booValue ? QStringLiteral("True") : QStringLiteral("False");
    case vtDateTime:
        if (Value.dtmValue == 0)
            return QString();
        return FormatDateValue(FormatText, FormatType, Variant::fromDate(Value.dtmValue), EditMode);
    case vtNull:
        return QString();
    }
    return QString::fromUtf16(UnknownTypeText);
}

QString FormatTextValue(const QString &FormatText, TFormatType FormatType, const Variant &V, bool EditMode)
{
    const QString text = VarToStr(V);
    if (EditMode)
        return text;
    switch (FormatType) {
    case fmtUpperCase:
        return AnsiUpperCase(text);
    case fmtLowerCase:
        return AnsiLowerCase(text);
    case fmtTextShortBool:
    case fmtTextLongBool: {
        const bool yes =
            QStringView(FormatBooleanWords).contains(QLatin1Char('[') + UpperCase(text) + QLatin1Char(']'));
        if (FormatType == fmtTextShortBool)
            return yes ? QStringLiteral("J") : QStringLiteral("N");
        return yes ? QStringLiteral("Ja") : QStringLiteral("Nein");
    }
    case fmtUserDefined:
        return Format(FormatText, {text});
    default:
        return text;
    }
}

QString FormatNumberValue(const QString &FormatText, TFormatType FormatType, const Variant &V, bool EditMode,
                          int Decimals)
{
    try {
        const double value = V.toDouble();
        // Rounded half to even, as the runtime's Round; a value beyond the width is a conversion error.
        auto rounded = [value](double low, double high) {
            const double r = std::nearbyint(value);
            if (!(r >= low && r <= high))
                throw EConvertError(QStringLiteral("Ungültige Gleitkommaoperation"));
            return static_cast<long long>(r);
        };
        switch (FormatType) {
        case fmtNumber:
            return Format(QStringLiteral("%.0n"), {value});
        case fmtFormattedNumber:
        case fmtCurrency:
            return Format(QStringLiteral("%.") + QString::number(Decimals) + QStringLiteral("n"), {value});
        case fmtScience:
            return Format(QStringLiteral("%e"), {value});
        case fmtUserDefined:
            return FormatFloat(FormatText, value);
        case fmtInteger:
            return IntToStr(rounded(-9223372036854775808.0, 9223372036854774784.0));
        case fmtHex:
            if (EditMode)
                return IntToStr(rounded(-9223372036854775808.0, 9223372036854774784.0));
            return IntToHex(static_cast<int32_t>(rounded(-2147483648.0, 2147483647.0)), 1);
        default:
            return QString();
        }
    } catch (const std::exception &) {
        return QString();
    }
}

QString FormatDateValue(const QString &FormatText, TFormatType FormatType, const Variant &V, bool EditMode)
{
    if (V.isEmpty() || V.isNull())
        return QString();
    try {
        const TDateTime date = V.toDateTime();
        // Hours are a duration: zero and negative ones are shown too ("0:00", "- 1:30").
        if (FormatType == fmtHugeTime && std::isfinite(date))
            return DaysToHoursText(date);
        if (!(date > 0))
            return QString();
        const FormatSettings &fs = formatSettings();
        if (EditMode &&
            (FormatType == fmtShortDate || FormatType == fmtMediumDate || FormatType == fmtLongDate))
            return FormatDateTime(QStringLiteral("dd.mm.yyyy"), date);
        switch (FormatType) {
        case fmtShortDate:
            return FormatDateTime(QStringLiteral("dd.mm.yyyy"), date);
        case fmtMediumDate:
            return FormatDateTime(QStringLiteral("dd. mmm yyyy"), date);
        case fmtLongDate:
            return FormatDateTime(fs.LongDateFormat, date);
        case fmtShortTime:
            return FormatDateTime(fs.ShortTimeFormat, date);
        case fmtLongTime:
            return FormatDateTime(fs.LongTimeFormat, date);
        case fmtDateTime:
            return FormatDateTime(QStringLiteral("c"), date);
        case fmtHugeTime:
            return DaysToHoursText(date);
        case fmtUserDefined:
            return FormatDateTime(FormatText, date);
        default:
            return FormatDateTime(fs.ShortDateFormat, date);
        }
    } catch (const std::exception &) {
        return QStringLiteral("#Fehler#");
    }
}

} // namespace mv
