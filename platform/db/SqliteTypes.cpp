/*
 * Turns the declared type of an SQLite column into a field type with its length, and converts
 * date-time values to and from the text SQLite keeps. The declared name is normalised first,
 * because the lookup compares upper-case names. Reading tries a quick parser with fixed positions
 * first and falls back to regular expressions for other shapes; a failed read leaves the caller's
 * value alone. Nothing is kept between calls but the compiled patterns.
 */
#include "platform/db/SqliteTypes.h"

#include <QRegularExpression>
#include <charconv>

namespace mv::db {

namespace {

// "  double   precision " -> "DOUBLE PRECISION"; unit-by-unit upper case, ASCII names only matter here.
QString normalisedName(QStringView name)
{
    QString result;
    bool blank = false;
    for (const QChar c : name.trimmed()) {
        if (c.isSpace()) {
            blank = true;
            continue;
        }
        if (blank)
            result += QLatin1Char(' ');
        blank = false;
        result += c.toUpper();
    }
    return result;
}

// The comparison is exact, so name must come from normalisedName: "bigint" would not match
// "BIGINT".
bool isOneOf(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        if (name == QLatin1String(n))
            return true;
    }
    return false;
}

TFieldType fieldTypeOfName(const QString &name)
{
    // An empty name has to be caught here, since the last line would make it ftString.
    if (name.isEmpty())
        return ftUnknown;
    if (name.contains(QLatin1String("VARCHAR")) || isOneOf(name, {"CHAR", "NCHAR", "CHARACTER", "STRING"}))
        return ftString;
    if (isOneOf(name, {"DATETIME", "SMALLDATETIME"}))
        return ftDateTime;
    if (name == QLatin1String("DATE"))
        return ftDate;
    if (name == QLatin1String("TIME"))
        return ftTime;
    if (name == QLatin1String("TIMESTAMP"))
        return ftTimeStamp;
    if (isOneOf(name, {"FLOAT", "NUMERIC", "DOUBLE", "DOUBLE PRECISION", "REAL", "DECIMAL"}))
        return ftFloat;
    // SQLite keeps 64 bits in every integer column; INT and the smaller names are the structure's 32-bit
    // columns (record IDs are checked against that width), INTEGER and BIGINT hold the whole range.
    if (isOneOf(name, {"INTEGER", "BIGINT"}))
        return ftLargeint;
    if (isOneOf(name, {"INT", "SMALLINT", "TINYINT", "MEDIUMINT"}))
        return ftInteger;
    if (isOneOf(name, {"MONEY", "SMALLMONEY", "CURRENCY"}))
        return ftCurrency;
    if (isOneOf(name, {"IMAGE", "BLOB", "BINARY", "VARBINARY", "LONG BINARY"}))
        return ftBlob;
    if (isOneOf(name, {"TEXT", "MEMO", "CLOB"}))
        return ftMemo;
    if (name == QLatin1String("NTEXT"))
        return ftWideMemo;
    if (isOneOf(name, {"BOOLEAN", "BOOL", "BIT"}))
        return ftBoolean;
    return ftString;
}

// Decides whether a declared length becomes the field size. Memo types are not among these, so
// "TEXT(100)" keeps declaredLength 100 but reports size 0.
bool isTextType(TFieldType type)
{
    return type == ftString || type == ftWideString || type == ftFixedChar || type == ftFixedWideChar;
}

// Pads to at least digits places and never cuts: 7 with two digits gives "07", 2024 would stay
// "2024".
void appendNumber(QString &out, int value, int digits)
{
    // A 32-bit int takes at most 11 characters with its sign, so to_chars cannot run out of room.
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    const int length = int(result.ptr - buffer);
    for (int i = length; i < digits; ++i)
        out += QLatin1Char('0');
    out += QLatin1String(buffer, length);
}

void appendDate(QString &out, int year, int month, int day)
{
    appendNumber(out, year, 4);
    out += QLatin1Char('-');
    appendNumber(out, month, 2);
    out += QLatin1Char('-');
    appendNumber(out, day, 2);
}

void appendTime(QString &out, int hour, int min, int sec, int msec)
{
    appendNumber(out, hour, 2);
    out += QLatin1Char(':');
    appendNumber(out, min, 2);
    out += QLatin1Char(':');
    appendNumber(out, sec, 2);
    // Left out when zero, so a date-time is 19 or 23 characters long, both lengths that
    // parseCommonDateTime reads. 5 ms become ".005".
    if (msec != 0) {
        out += QLatin1Char('.');
        appendNumber(out, msec, 3);
    }
}

// Checks nothing: the caller passes ASCII digits, few enough for an int. An empty view gives 0,
// which the optional groups of the patterns rely on.
int toInt(QStringView digits)
{
    int value = 0;
    for (const QChar c : digits)
        value = value * 10 + (c.unicode() - '0');
    return value;
}

// The first three digits of a fraction of a second as milliseconds ("5" -> 500, "12345" -> 123).
int fractionToMsec(QStringView digits)
{
    int msec = 0;
    // Missing places count as 0 and further ones are cut, not rounded, so "9996" gives 999 and
    // never carries into the seconds.
    for (int i = 0; i < 3; ++i)
        msec = msec * 10 + (i < digits.size() ? digits.at(i).unicode() - '0' : 0);
    return msec;
}

} // namespace

// "VARCHAR(40)" splits at index 7 into the name and the inner text "40", giving declaredLength and
// size 40. "DECIMAL(10,2)" sets hasLength only, as the comma is no digit.
SqliteDeclaredType sqliteDeclaredType(QStringView declared)
{
    SqliteDeclaredType result;
    const qsizetype open = declared.indexOf(QLatin1Char('('));
    const QStringView name = open < 0 ? declared : declared.left(open);
    result.fieldType = fieldTypeOfName(normalisedName(name));
    if (open >= 0) {
        result.hasLength = true;
        qsizetype close = declared.indexOf(QLatin1Char(')'), open + 1);
        // Without a closing parenthesis the rest counts as the inner part: "VARCHAR(40" still
        // gives 40.
        if (close < 0)
            close = declared.size();
        const QStringView inner = declared.mid(open + 1, close - open - 1).trimmed();
        const std::u16string_view digits(reinterpret_cast<const char16_t *>(inner.utf16()),
                                         size_t(inner.size()));
        // Nine digits always fit: 999999999 is below the int limit of 2147483647, while ten could
        // overflow in toInt. A longer number is treated as no number.
        bool allDigits = !digits.empty() && digits.size() <= 9;
        for (const char16_t c : digits)
            allDigits = allDigits && c >= u'0' && c <= u'9';
        if (allDigits) {
            result.lengthIsNumber = true;
            result.declaredLength = toInt(inner);
        }
    }
    if (isTextType(result.fieldType))
        result.size = result.declaredLength;
    return result;
}

QString sqliteDateTimeText(TDateTime value)
{
    int year, month, day, hour, min, sec, msec;
    DecodeDateTime(value, year, month, day, hour, min, sec, msec);
    QString out;
    out.reserve(23);
    appendDate(out, year, month, day);
    out += QLatin1Char(' ');
    appendTime(out, hour, min, sec, msec);
    return out;
}

QString sqliteDateText(TDateTime value)
{
    int year, month, day;
    DecodeDate(value, year, month, day);
    QString out;
    out.reserve(19);
    appendDate(out, year, month, day);
    out += QLatin1String(" 00:00:00");
    return out;
}

QString sqliteTimeText(TDateTime value)
{
    int hour, min, sec, msec;
    DecodeTime(value, hour, min, sec, msec);
    QString out;
    appendTime(out, hour, min, sec, msec);
    return out;
}

namespace {

// The shapes the program writes and its column defaults hold, read without the patterns:
// "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss" (or with "T"), the same with ".zzz", and "dd.mm.yyyy". Answers
// false when the text has another shape (the patterns decide then); a shape read here with an
// impossible date leaves result unset and answers true with ok false.
template <class Char> bool parseCommonDateTime(const Char *p, qsizetype n, bool &ok, TDateTime &result)
{
    // Sets out only when all count places are digits. This works for char and char16_t alike: a
    // UTF-8 byte above 127 falls outside '0' to '9' whether char is signed or not.
    const auto digits = [p](qsizetype from, qsizetype count, int &out) {
        int v = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            if (p[i] < Char('0') || p[i] > Char('9'))
                return false;
            v = v * 10 + int(p[i] - Char('0'));
        }
        out = v;
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    // The length test comes first so that indexes 2 and 5 exist. "05.03.2024" gives day 5, month
    // 3, year 2024; "2024-03-05" has a digit at index 2 and takes the other branch.
    if (n == 10 && p[2] == Char('.') && p[5] == Char('.')) {
        if (!digits(0, 2, day) || !digits(3, 2, month) || !digits(6, 4, year))
            return false;
    } else {
        // These lengths make the fixed indexes below valid. "2024-03-05 07:08" has 16 characters
        // and is left to the patterns.
        if (n != 10 && n != 19 && n != 23)
            return false;
        if (p[4] != Char('-') || p[7] != Char('-') || !digits(0, 4, year) || !digits(5, 2, month) ||
            !digits(8, 2, day))
            return false;
        if (n > 10) {
            if ((p[10] != Char(' ') && p[10] != Char('T')) || p[13] != Char(':') || p[16] != Char(':') ||
                !digits(11, 2, hour) || !digits(14, 2, minute) || !digits(17, 2, second))
                return false;
            if (n == 23 && (p[19] != Char('.') || !digits(20, 3, msec)))
                return false;
        }
    }
    ok = TryEncodeDateTime(year, month, day, hour, minute, second, msec, result);
    return true;
}

} // namespace

bool parseSqliteDateTime(const char *utf8, qsizetype length, TDateTime &value)
{
    bool ok = false;
    TDateTime result = 0;
    // Tries the bytes as they are, which spares the usual shapes a conversion to QString. A true
    // answer is final even when ok is false.
    if (parseCommonDateTime(utf8, length, ok, result)) {
        if (ok)
            value = result;
        return ok;
    }
    return parseSqliteDateTime(QString::fromUtf8(utf8, length), value);
}

bool parseSqliteDateTime(QStringView text, TDateTime &value)
{
    {
        bool ok = false;
        TDateTime result = 0;
        if (parseCommonDateTime(text.utf16(), text.size(), ok, result)) {
            if (ok)
                value = result;
            return ok;
        }
    }
    // Built once, on the first text that needs them. An hour without minutes matches none of the
    // three, and \d takes ASCII digits only, as toInt needs.
    static const QRegularExpression iso(QStringLiteral(
        R"(^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?Z?$)"));
    static const QRegularExpression german(
        QStringLiteral(R"(^(\d{1,2})\.(\d{1,2})\.(\d{4})(?: +(\d{1,2}):(\d{2})(?::(\d{2}))?)?$)"));
    static const QRegularExpression timeOnly(
        QStringLiteral(R"(^(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?$)"));

    const QStringView trimmed = text.trimmed();
    TDateTime result = 0;
    // Groups that did not take part come back empty and count as 0: "2024-3-5 7:08" gets second 0
    // and 0 ms.
    if (const auto m = iso.match(trimmed); m.hasMatch()) {
        if (!TryEncodeDateTime(toInt(m.capturedView(1)), toInt(m.capturedView(2)), toInt(m.capturedView(3)),
                               toInt(m.capturedView(4)), toInt(m.capturedView(5)), toInt(m.capturedView(6)),
                               fractionToMsec(m.capturedView(7)), result))
            return false;
    } else if (const auto g = german.match(trimmed); g.hasMatch()) {
        // The captures run day, month, year, hence the order 3, 2, 1.
        if (!TryEncodeDateTime(toInt(g.capturedView(3)), toInt(g.capturedView(2)), toInt(g.capturedView(1)),
                               toInt(g.capturedView(4)), toInt(g.capturedView(5)), toInt(g.capturedView(6)),
                               0, result))
            return false;
    } else if (const auto t = timeOnly.match(trimmed); t.hasMatch()) {
        if (!TryEncodeTime(toInt(t.capturedView(1)), toInt(t.capturedView(2)), toInt(t.capturedView(3)),
                           fractionToMsec(t.capturedView(4)), result))
            return false;
    } else {
        return false;
    }
    // Reached only after a successful conversion; working in result keeps value untouched on
    // failure.
    value = result;
    return true;
}

} // namespace mv::db
