// Floating-point and Currency numbers as text and back: FloatToStr(F), FormatFloat, FormatCurr, CurrToStr,
// StrToFloat, StrToCurr, and Format, which formats its numbers through the same routines.
//
// Every number goes through a decimal digit string first (std::to_chars, exact and locale-free), and all
// rounding is done on those digits, half away from zero, as the runtime does. Doubles are taken to 15
// significant digits before any further rounding, so binary artefacts (1.005 = 1.00499999...) do not leak.
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

namespace mv {

namespace {

constexpr int DoubleDigits = 15; // significant digits of a double in the runtime's texts
constexpr int MaxPrecision = 18; // the runtime's cap on precision and decimals
// Currency counts units of 1/10000, so raw 12345 stands for 1.2345.
constexpr int CurrencyScale = 4;

// 0.d1d2d3... x 10^exponent; no digits means zero. Digits carry no leading or trailing zeros.
struct Decimal {
    bool negative = false;
    std::string digits;
    // Equals the number of integer digits when positive: 12.5 is "125" with exponent 2, while 0.05
    // is "5" with exponent -1.
    int exponent = 0;

    bool isZero() const { return digits.empty(); }
    // The digit for 10^place (place 0 = units, -1 = tenths).
    char digitAt(int place) const
    {
        // For 12.5 (digits "125", exponent 2) place 0 gives index 1, the '2', and place -1 gives
        // index 2, the '5'. Places outside the stored digits read as '0', which lets callers ask
        // for padding without testing the length.
        const int index = exponent - 1 - place;
        return index >= 0 && index < int(digits.size()) ? digits[size_t(index)] : '0';
    }
};

// Restores the form that the other routines rely on: a non-zero first digit, and an empty string
// for zero. The sign is left alone, so a negative value that became zero still has negative set.
void normalise(Decimal &d)
{
    size_t lead = 0;
    while (lead < d.digits.size() && d.digits[lead] == '0')
        ++lead;
    d.digits.erase(0, lead);
    // Dropping a leading zero moves the point, so the exponent must follow: "0012" with exponent 3
    // is 1.2 and becomes "12" with exponent 1. Trailing zeros carry no value and need no such
    // correction.
    d.exponent -= int(lead);
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.exponent = 0;
}

// Keeps `count` significant digits, rounding half away from zero.
void roundDigits(Decimal &d, int count)
{
    // Nothing to round away. Missing digits are not filled in here; the text routines pad with
    // zeros themselves.
    if (count >= int(d.digits.size()))
        return;
    // The rounding position lies above even the first digit's neighbour, so the value is less than
    // half a unit and becomes zero: 0.0006 at two decimals asks for -3 + 2 = -1 digits.
    if (count < 0) {
        d.digits.clear();
        d.exponent = 0;
        return;
    }
    // A count of 0 is valid and looks at the first digit. 0.006 at two decimals has digits "6" and
    // exponent -2; the 6 rounds up, and the insert below turns it into "1" with exponent -1, which
    // is 0.01.
    const bool up = d.digits[size_t(count)] >= '5';
    d.digits.resize(size_t(count));
    if (up) {
        // Carries through trailing nines. 9.96 to two digits becomes "99", then "00", then "100"
        // with the exponent raised from 1 to 2, which normalise shortens to "1", that is 10.
        int i = count - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9')
            d.digits[size_t(i--)] = '0';
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exponent;
        } else {
            ++d.digits[size_t(i)];
        }
    }
    normalise(d);
}

// The exact decimal expansion of |value| to `count` significant digits (to_chars rounds correctly).
Decimal exactDigits(double value, int count)
{
    Decimal d;
    d.negative = std::signbit(value);
    if (value == 0)
        return d;
    char buf[64];
    const auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, count - 1);
    const std::string_view text(buf, size_t(res.ptr - buf)); // "d.dddde+XX"
    const size_t e = text.find('e');
    for (size_t i = 0; i < e; ++i) {
        if (text[i] != '.')
            d.digits += text[i];
    }
    int exp10 = 0;
    const char *expBegin = text.data() + e + 1;
    // from_chars accepts a minus sign but not a plus, so the plus has to be skipped.
    if (*expBegin == '+')
        ++expBegin;
    std::from_chars(expBegin, text.data() + text.size(), exp10);
    // The text has one digit before the point, while Decimal has none, hence the extra one: 1234.5
    // is printed as 1.2345e+03 and gets exponent 4.
    d.exponent = exp10 + 1;
    normalise(d);
    return d;
}

// A double to `precision` significant digits: first 15 (the runtime's view of a double), then rounded
// further; more than 15 digits are asked for as they are.
Decimal doubleDigits(double value, int precision)
{
    if (precision > DoubleDigits)
        return exactDigits(value, std::min(precision, MaxPrecision));
    // Two steps on purpose. 1.005 is stored slightly below its decimal value; at 15 digits it
    // becomes 1.00500000000000, and rounding that to three digits gives 1.01, where rounding the
    // exact expansion directly would give 1.00.
    Decimal d = exactDigits(value, DoubleDigits);
    roundDigits(d, std::max(precision, 1));
    return d;
}

Decimal currencyDigits(Currency value)
{
    Decimal d;
    d.negative = value.raw < 0;
    // The subtraction is done unsigned because the lowest int64_t has no positive counterpart and
    // negating it as a signed number would overflow.
    const uint64_t magnitude = d.negative ? 0 - uint64_t(value.raw) : uint64_t(value.raw);
    d.digits = std::to_string(magnitude);
    // The last four digits of the unit count are decimals. Raw 12345 has five digits, so the
    // exponent is 1 and the value 1.2345; raw 5 gets exponent -3, which is 0.0005.
    d.exponent = int(d.digits.size()) - CurrencyScale;
    normalise(d);
    return d;
}

// A number to format: a double (seen with 15 digits) or a Currency (exact).
struct Number {
    bool isCurrency = false;
    double real = 0;
    Currency money;

    static Number of(double v) { return Number{false, v, {}}; }
    static Number of(Currency c) { return Number{true, 0, c}; }

    bool isSpecial() const { return !isCurrency && !std::isfinite(real); }
    // Significant digits up to `precision`.
    Decimal significant(int precision) const
    {
        if (!isCurrency)
            return doubleDigits(real, precision);
        Decimal d = currencyDigits(money);
        roundDigits(d, precision);
        return d;
    }
    // Rounded to `decimals` places after the point, within `precision` significant digits.
    Decimal fixed(int precision, int decimals) const
    {
        // A double is limited to 15 digits here even when the caller allows more, so fixed forms
        // fill the remaining places with zeros instead of binary remainders. A Currency starts
        // from its exact digits.
        Decimal d =
            isCurrency ? currencyDigits(money) : doubleDigits(real, std::min(precision, DoubleDigits));
        // Integer digits plus decimals give the significant digits to keep. 1234.5678 with two
        // decimals has exponent 4, so 6 digits stay and the result is 1234.57. With a smaller
        // precision the rounding can reach into the integer part.
        if (!d.isZero())
            roundDigits(d, std::min(precision, d.exponent + decimals));
        return d;
    }
};

QString specialText(double value)
{
    // NaN must be tested first: it compares false with everything, so the sign test below would
    // report it as "INF".
    if (std::isnan(value))
        return QStringLiteral("NAN");
    return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

QString digitsText(const std::string &digits)
{
    return QString::fromLatin1(digits.data(), qsizetype(digits.size()));
}

// minDigits only pads and never shortens: exponent 5 with a minimum of 3 gives "+005" when the
// sign is forced, while 120 with a minimum of 2 stays "120". A minus sign appears regardless of
// alwaysSign.
void appendExponent(QString &out, int exponent, bool alwaysSign, int minDigits)
{
    if (exponent < 0)
        out += QLatin1Char('-');
    else if (alwaysSign)
        out += QLatin1Char('+');
    const QString digits = QString::number(std::abs(exponent));
    if (digits.size() < minDigits)
        out += QString(minDigits - digits.size(), QLatin1Char('0'));
    out += digits;
}

// The general form of digits already rounded to `precision` significant digits.
QString generalText(const Decimal &d, int precision, int expDigits, const FormatSettings &fs)
{
    // Returns before the sign is looked at, so a negative zero shows as plain "0".
    if (d.isZero())
        return QStringLiteral("0");
    QString out;
    if (d.negative)
        out += QLatin1Char('-');
    const QString digits = digitsText(d.digits);
    // Scientific form is used when the integer digits exceed the precision or more than three
    // zeros follow the point. 0.0001 has exponent -3 and stays plain; 0.00001 has -4 and becomes
    // "1E-5". With precision 15, 1E15 has exponent 16 and stays scientific.
    if (d.exponent > precision || d.exponent < -3) {
        out += digits.at(0);
        if (digits.size() > 1)
            out += fs.DecimalSeparator + digits.mid(1);
        out += QLatin1Char('E');
        appendExponent(out, d.exponent - 1, false, expDigits);
    } else if (d.exponent <= 0) {
        // A negative exponent counts the zeros between the point and the first digit: digits "5"
        // with exponent -1 give "0.05".
        out += QLatin1Char('0') + fs.DecimalSeparator + QString(-d.exponent, QLatin1Char('0')) + digits;
    } else {
        // Trailing zeros were stripped from the digits and are put back here for whole numbers:
        // 1200 is "12" with exponent 4, so two zeros are appended.
        out += digits.left(d.exponent);
        if (digits.size() < d.exponent)
            out += QString(d.exponent - digits.size(), QLatin1Char('0'));
        if (digits.size() > d.exponent)
            out += fs.DecimalSeparator + digits.mid(d.exponent);
    }
    return out;
}

QString exponentText(const Decimal &d, int precision, int expDigits, const FormatSettings &fs)
{
    QString out;
    if (d.negative && !d.isZero())
        out += QLatin1Char('-');
    QString digits = digitsText(d.digits);
    // The mantissa is shown at full precision, unlike the general form. The padding also makes
    // zero work: its digit string is empty, and because precision is at least 1 there is a first
    // character to take below. Zero with precision 3 and three exponent digits reads "0.00E+000".
    if (digits.size() < precision)
        digits += QString(precision - digits.size(), QLatin1Char('0'));
    out += digits.at(0);
    if (precision > 1)
        out += fs.DecimalSeparator + digits.mid(1);
    out += QLatin1Char('E');
    appendExponent(out, d.isZero() ? 0 : d.exponent - 1, true, expDigits);
    return out;
}

// The unsigned "ddd.ddd" form of digits already rounded to `decimals` places.
QString fixedText(const Decimal &d, int decimals, bool thousands, const FormatSettings &fs)
{
    QString out;
    const int intDigits = std::max(d.exponent, 0);
    if (intDigits == 0)
        out += QLatin1Char('0');
    // Works from the highest integer place down to the units. A separator follows a digit whose
    // place is a multiple of three other than 0, so 1234567 gets one after place 6 and one after
    // place 3: "1,234,567" when the separator is a comma.
    for (int place = intDigits - 1; place >= 0; --place) {
        out += QLatin1Char(d.digitAt(place));
        if (thousands && place > 0 && place % 3 == 0 && !fs.ThousandSeparator.isNull())
            out += fs.ThousandSeparator;
    }
    // The decimals are written in full, with digitAt supplying zeros past the stored digits: 1.5
    // at three decimals gives "500" after the separator.
    if (decimals > 0) {
        out += fs.DecimalSeparator;
        for (int place = -1; place >= -decimals; --place)
            out += QLatin1Char(d.digitAt(place));
    }
    return out;
}

// Places currency string, sign and blanks around a number that is passed without its sign. Values
// outside the listed cases use the default layout. With "$" and 1.10, negative format 1 gives
// "-$1.10", 5 gives "-1.10$", 8 gives "-1.10 $" and the default "($1.10)".
QString currencyText(const QString &number, bool negative, const FormatSettings &fs)
{
    const QString &c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 1:
            return number + c;
        case 2:
            return c + QLatin1Char(' ') + number;
        case 3:
            return number + QLatin1Char(' ') + c;
        default:
            return c + number;
        }
    }
    const QString n = number;
    switch (fs.NegCurrFormat) {
    case 1:
        return QLatin1Char('-') + c + n;
    case 2:
        return c + QLatin1Char('-') + n;
    case 3:
        return c + n + QLatin1Char('-');
    case 4:
        return QLatin1Char('(') + n + c + QLatin1Char(')');
    case 5:
        return QLatin1Char('-') + n + c;
    case 6:
        return n + QLatin1Char('-') + c;
    case 7:
        return n + c + QLatin1Char('-');
    case 8:
        return QLatin1Char('-') + n + QLatin1Char(' ') + c;
    case 9:
        return QLatin1Char('-') + c + QLatin1Char(' ') + n;
    case 10:
        return n + QLatin1Char(' ') + c + QLatin1Char('-');
    case 11:
        return c + QLatin1Char(' ') + n + QLatin1Char('-');
    case 12:
        return c + QLatin1Char(' ') + QLatin1Char('-') + n;
    case 13:
        return n + QLatin1Char('-') + QLatin1Char(' ') + c;
    case 14:
        return QLatin1Char('(') + c + QLatin1Char(' ') + n + QLatin1Char(')');
    case 15:
        return QLatin1Char('(') + n + QLatin1Char(' ') + c + QLatin1Char(')');
    default:
        return QLatin1Char('(') + c + n + QLatin1Char(')');
    }
}

// The runtime's FloatToText. `expDigits` is the least number of exponent digits (ffGeneral, ffExponent),
// `digits` the decimals of the fixed forms.
QString floatToText(const Number &v, TFloatFormat format, int precision, int digits, const FormatSettings &fs)
{
    if (v.isSpecial())
        return specialText(v.real);
    // A Currency is a 64-bit unit count with up to 19 digits, so it may show one digit more than a
    // double. The lower bound of 1 guarantees exponentText a leading digit.
    precision = std::clamp(precision, 1, v.isCurrency ? 19 : MaxPrecision);
    switch (format) {
    case TFloatFormat::ffGeneral:
        return generalText(v.significant(precision), precision, std::clamp(digits, 0, 4), fs);
    case TFloatFormat::ffExponent:
        return exponentText(v.significant(precision), precision, std::clamp(digits, 0, 4), fs);
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency: {
        digits = std::clamp(digits, 0, MaxPrecision);
        // When the integer part has more digits than the precision, the fixed form would have to
        // invent digits, so the general form takes over and writes an exponent: 1E20 with
        // precision 18 has exponent 21 and comes out as "1E20".
        const Decimal d = v.fixed(precision, digits);
        if (d.exponent > precision)
            return generalText(v.significant(precision), precision, 0, fs);
        // A value rounded to zero shows no sign.
        const bool negative = d.negative && !d.isZero();
        const QString number = fixedText(d, digits, format != TFloatFormat::ffFixed, fs);
        if (format == TFloatFormat::ffCurrency)
            return currencyText(number, negative, fs);
        return negative ? QLatin1Char('-') + number : number;
    }
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------------
// FormatFloat / FormatCurr

// The pattern split into its sections at ";" outside quotes; at most three count.
QList<QStringView> splitSections(QStringView pattern)
{
    QList<QStringView> sections;
    qsizetype start = 0;
    QChar quote;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections.append(pattern.mid(start, i - start));
            start = i + 1;
            // The text after a third ";" is ignored.
            if (sections.size() == 3)
                return sections;
        }
    }
    sections.append(pattern.mid(start));
    return sections;
}

// An E starts an exponent only when a sign follows directly; otherwise it is copied as ordinary
// text. The index i must lie inside s.
bool isExponentAt(QStringView s, qsizetype i)
{
    return (s.at(i) == QLatin1Char('E') || s.at(i) == QLatin1Char('e')) && i + 1 < s.size() &&
           (s.at(i + 1) == QLatin1Char('+') || s.at(i + 1) == QLatin1Char('-'));
}

struct SectionLayout {
    int digitCount = 0;      // "0" and "#" placeholders
    int decimalIndex = 0;    // placeholders before the first "."
    int firstZero = INT_MAX; // index of the first "0" placeholder
    int lastZero = 0;        // index after the last "0" placeholder
    bool thousands = false;
    bool scientific = false;
};

// Measures a section before anything is written. "#,##0.00" gives digitCount 6, decimalIndex 4,
// firstZero 3, lastZero 6 and thousands on. The quote and exponent rules must match those of the
// output loop in formatNumber, or the placeholder counts of the two passes would disagree.
SectionLayout scanSection(QStringView s, const FormatSettings &fs)
{
    SectionLayout l;
    int decimalIndex = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('#')) {
            ++l.digitCount;
        } else if (c == QLatin1Char('0')) {
            l.firstZero = std::min(l.firstZero, l.digitCount);
            l.lastZero = ++l.digitCount;
        } else if (c == QLatin1Char('.')) {
            // Only the first point separates integer and decimal placeholders; later ones are
            // ignored.
            if (decimalIndex < 0)
                decimalIndex = l.digitCount;
        } else if (c == QLatin1Char(',')) {
            l.thousands = !fs.ThousandSeparator.isNull();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = s.indexOf(c, i + 1);
            // Quoted characters are not placeholders, so the scan jumps to the closing quote, or
            // past the end when there is none.
            i = end < 0 ? s.size() : end;
        } else if (isExponentAt(s, i)) {
            l.scientific = true;
            // The zeros behind the exponent sign set its width and must not count as digit
            // placeholders. The step back afterwards offsets the increment of the for loop.
            i += 2;
            while (i < s.size() && s.at(i) == QLatin1Char('0'))
                ++i;
            --i;
        }
    }
    // Without a point all placeholders belong to the integer part.
    l.decimalIndex = decimalIndex < 0 ? l.digitCount : decimalIndex;
    return l;
}

QString formatNumber(QStringView pattern, const Number &v, const FormatSettings &fs)
{
    if (v.isSpecial())
        return specialText(v.real);
    const auto general = [&] {
        return v.isCurrency ? floatToText(v, TFloatFormat::ffGeneral, 19, 0, fs)
                            : floatToText(v, TFloatFormat::ffGeneral, DoubleDigits, 0, fs);
    };
    const QList<QStringView> sections = splitSections(pattern);
    const auto sectionAt = [&](int index) {
        return index < sections.size() ? sections.at(index) : QStringView();
    };
    // An empty first section selects the general form for every finite value, even when other
    // sections have content.
    if (sectionAt(0).isEmpty())
        return general();

    // These look at the value before rounding. A small value that rounds to zero is dealt with
    // separately below.
    const bool isZero = v.isCurrency ? v.money.raw == 0 : v.real == 0;
    const bool isNegative = v.isCurrency ? v.money.raw < 0 : v.real < 0;
    int sectionIndex = isZero ? 2 : isNegative ? 1 : 0;
    // A missing or empty section for negatives or zero falls back to the first one.
    if (sectionAt(sectionIndex).isEmpty())
        sectionIndex = 0;
    QStringView section = sectionAt(sectionIndex);
    SectionLayout layout = scanSection(section, fs);

    Decimal d;
    int shownExponent = 0;
    const auto roundValue = [&] {
        if (layout.scientific) {
            // For "0.00E+00" and 1234.5 three digits are kept, "123" with exponent 4. One
            // placeholder stands before the point, so the shown exponent is 4 - 1 = 3, and setting
            // d.exponent to 1 makes the mantissa print as 1.23: "1.23E+03".
            d = v.significant(std::clamp(layout.digitCount, 1, MaxPrecision));
            shownExponent = d.isZero() ? 0 : d.exponent - layout.decimalIndex;
            if (!d.isZero())
                d.exponent = layout.decimalIndex;
        } else {
            // INT_MAX leaves the decimals of the pattern as the only limit for a Currency; a
            // double is still cut to 15 digits inside fixed.
            d = v.fixed(INT_MAX, layout.digitCount - layout.decimalIndex);
        }
    };
    roundValue();
    // A minus sign is added only when a negative value uses the first section. A negative section
    // supplies its own marks: -5 with "0.00;(0.00)" gives "(5.00)", with "0.00" alone "-5.00".
    bool sign = isNegative && sectionIndex == 0;
    // For example -0.001 with "0.00;(0.00)" prints "0.00" and not "(0.00)". Layout and rounding
    // depend on the section, so both are worked out again after the switch.
    if (d.isZero() && !isZero) {
        // Rounded to zero: the zero section when there is one, else the positive one, without a sign.
        sectionIndex = sectionAt(2).isEmpty() ? 0 : 2;
        section = sectionAt(sectionIndex);
        layout = scanSection(section, fs);
        roundValue();
        sign = false;
    }
    // Too many integer digits for the pattern: the general form replaces the whole result,
    // including the literal text. Scientific sections are exempt because their exponent was set to
    // the number of integer placeholders.
    if (!layout.scientific && d.exponent > MaxPrecision)
        return general();

    const int intDigits = std::max(d.exponent, 0);
    // Every place from the first "0" down to the units must appear, even below a "#": "0##" needs
    // three digits and shows 5 as "005". A section without "0" before the point needs none.
    const int minInt = layout.firstZero < layout.decimalIndex ? layout.decimalIndex - layout.firstZero : 0;
    const int decimals = layout.digitCount - layout.decimalIndex;
    // Counts the decimals that hold stored digits. With "0.0##", 1.5 has one and shows "1.5"; 2
    // has none, but the "0" after the point forces one, giving "2.0"; 1.234 shows all three.
    const int fracSignificant = std::clamp(int(d.digits.size()) - d.exponent, 0, decimals);
    const int fracOut = std::max(fracSignificant, layout.lastZero - layout.decimalIndex);
    // Becomes -1 when no integer digit is to be shown, so 0.5 with "#.##" prints as ".5" with no
    // zero in front.
    const int topPlace = std::max(intDigits, minInt) - 1;

    QString out;
    if (sign)
        out += QLatin1Char('-');
    // The separator depends on the digit's place and not on where the comma stands in the pattern.
    const auto putInt = [&](int place) {
        out += QLatin1Char(d.digitAt(place));
        if (layout.thousands && place > 0 && place % 3 == 0)
            out += fs.ThousandSeparator;
    };
    int placeholder = 0;
    bool decimalSeen = false;
    // Second pass over the section, now writing. 1234567.891 with "#,##0.00" has topPlace 6; the
    // first "#" stands for place 3 and first writes places 6 to 4, then each placeholder writes
    // its own digit, giving "1,234,567.89" when the separators are a comma and a point.
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section.at(i);
        if (c == QLatin1Char('#') || c == QLatin1Char('0')) {
            if (placeholder < layout.decimalIndex) {
                const int place = layout.decimalIndex - 1 - placeholder;
                // The first placeholder takes every digit above the pattern's own.
                if (placeholder == 0) {
                    for (int p = topPlace; p > place; --p)
                        putInt(p);
                }
                // Places above topPlace are unused "#" positions and print nothing, not even a
                // blank.
                if (place <= topPlace)
                    putInt(place);
            } else {
                const int j = placeholder - layout.decimalIndex;
                // Decimal placeholders beyond fracOut are trailing "#" positions without a digit
                // and are left out.
                if (j < fracOut)
                    out += QLatin1Char(d.digitAt(-(j + 1)));
            }
            ++placeholder;
        } else if (c == QLatin1Char('.')) {
            if (!decimalSeen) {
                decimalSeen = true;
                // No placeholder before the point: the integer digits go here.
                if (layout.decimalIndex == 0) {
                    for (int p = topPlace; p >= 0; --p)
                        putInt(p);
                }
                // The separator is dropped when no decimals follow, so 3 with "0.##" gives "3"
                // without a trailing point.
                if (fracOut > 0)
                    out += fs.DecimalSeparator;
            }
        } else if (c == QLatin1Char(',')) {
            // only switches the thousands separators on
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = section.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? section.size() : end;
            // The quotes themselves are not copied. An unclosed quote makes the rest of the
            // section literal.
            out += section.mid(i + 1, stop - i - 1);
            i = stop;
        } else if (isExponentAt(section, i)) {
            // The letter keeps the case used in the pattern. A "+" forces a sign on positive
            // exponents, while "-" shows only a minus, and the zeros set the least number of
            // digits, up to four.
            out += c;
            const bool alwaysSign = section.at(i + 1) == QLatin1Char('+');
            i += 2;
            int zeros = 0;
            while (i < section.size() && section.at(i) == QLatin1Char('0')) {
                ++zeros;
                ++i;
            }
            --i;
            appendExponent(out, shownExponent, alwaysSign, std::min(zeros, 4));
        } else {
            out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Text to numbers

// Reads [blanks][sign]digits[sep digits][E[sign]digits][blanks] into exact decimal digits.
bool scanFloat(const QString &text, QChar decimalSeparator, Decimal &d)
{
    d = Decimal();
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        d.negative = text.at(i++) == QLatin1Char('-');
    int mantissaDigits = 0;
    int intDigits = 0;
    while (i < n && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9') {
        d.digits += char(text.at(i++).unicode());
        ++mantissaDigits;
        ++intDigits;
    }
    if (i < n && text.at(i) == decimalSeparator) {
        ++i;
        while (i < n && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9') {
            d.digits += char(text.at(i++).unicode());
            ++mantissaDigits;
        }
    }
    // One digit on either side of the separator is enough: "5," and ",5" pass when the separator
    // is a comma, while an empty text or a lone sign fails.
    if (mantissaDigits == 0)
        return false;
    long long exp10 = 0;
    if (i < n && (text.at(i) == QLatin1Char('E') || text.at(i) == QLatin1Char('e'))) {
        ++i;
        bool expNegative = false;
        if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
            expNegative = text.at(i++) == QLatin1Char('-');
        int expDigits = 0;
        while (i < n && text.at(i).unicode() >= '0' && text.at(i).unicode() <= '9') {
            // The cap keeps a long exponent from overflowing. A value that large is already far
            // beyond what the converters below accept.
            exp10 = std::min(exp10 * 10 + (text.at(i++).unicode() - '0'), 1000000LL);
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
        if (expNegative)
            exp10 = -exp10;
    }
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    // Anything left over, such as a unit or a second separator, makes the whole text invalid.
    if (i != n)
        return false;
    // "12.5E3" has digits "125", two of them before the separator, and exponent 3, so the result
    // is 0.125 x 10^5 = 12500.
    d.exponent = int(intDigits + exp10);
    normalise(d);
    return true;
}

// Writes value only on success. Numbers too large fail, while numbers too small become zero with
// their sign kept.
bool decimalToDouble(const Decimal &d, double &value)
{
    if (d.isZero()) {
        value = d.negative ? -0.0 : 0.0;
        return true;
    }
    // Far outside the double range: decide without asking from_chars.
    if (d.exponent > 400)
        return false;
    if (d.exponent < -400) {
        value = d.negative ? -0.0 : 0.0;
        return true;
    }
    // The text is built with a point whatever separator the user typed, because from_chars does
    // not depend on the locale.
    const std::string text = "0." + d.digits + 'e' + std::to_string(d.exponent);
    double result = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), result);
    if (res.ec == std::errc::result_out_of_range) {
        // Out of range covers both ends; the exponent tells overflow, which fails, from underflow,
        // which counts as zero.
        if (d.exponent > 0)
            return false;
        result = 0;
    } else if (res.ec != std::errc() || std::isinf(result)) {
        return false;
    }
    value = d.negative ? -result : result;
    return true;
}

// Decimal digits to Currency units, rounded half away from zero at the fourth place.
bool decimalToCurrency(Decimal d, Currency &value)
{
    if (!d.isZero())
        roundDigits(d, d.exponent + CurrencyScale);
    const int length = d.exponent + CurrencyScale; // digits of the unit count
    if (d.isZero() || length <= 0) {
        value = Currency{};
        return true;
    }
    // The largest int64_t has 19 digits, so a longer count cannot fit.
    if (length > 19)
        return false;
    uint64_t units = 0;
    for (int k = 0; k < length; ++k) {
        // Stripped trailing zeros count as digits here: 100 is "1" with exponent 3, so length is 7
        // and the loop yields 1000000 units.
        const unsigned digit = k < int(d.digits.size()) ? unsigned(d.digits[size_t(k)] - '0') : 0;
        if (units > (UINT64_MAX - digit) / 10)
            return false;
        units = units * 10 + digit;
    }
    // The negative side reaches one unit further. Subtracting unsigned before the cast also
    // handles that lowest value, which could not be negated as a signed number.
    const uint64_t limit = uint64_t(INT64_MAX) + (d.negative ? 1 : 0);
    if (units > limit)
        return false;
    value.raw = d.negative ? int64_t(0 - units) : int64_t(units);
    return true;
}

QString formatErrorText(const QString &pattern)
{
    return QStringLiteral("Format '%1' ungültig oder nicht kompatibel mit Argument").arg(pattern);
}

// ---------------------------------------------------------------------------------------------------
// Format

class Formatter {
public:
    Formatter(const QString &pattern, const FormatArgs &args, const FormatSettings &fs)
        : m_pattern(pattern), m_args(args), m_fs(fs)
    {
    }
    QString run();

private:
    [[noreturn]] void invalid() const { throw EConvertError(formatErrorText(m_pattern)); }
    [[noreturn]] void missing() const
    {
        throw EConvertError(QStringLiteral("Kein Argument für Format '%1'").arg(m_pattern));
    }
    const FormatArg &nextArg()
    {
        if (m_argIndex < 0 || m_argIndex >= int(m_args.size()))
            missing();
        // The index moves on with each use, so "%*.*f" takes its width, its precision and then its
        // value from three arguments in a row.
        return m_args[size_t(m_argIndex++)];
    }
    // A number or "*" at the cursor; -1 when there is neither.
    int readNumber();
    QString formatOne(QChar type, int precision);

    const QString &m_pattern;
    const FormatArgs &m_args;
    const FormatSettings &m_fs;
    qsizetype m_pos = 0;
    int m_argIndex = 0;
};

int Formatter::readNumber()
{
    // A "*" takes an integer argument, clamped to the int range; other kinds raise the format
    // error. A negative width taken this way pads nothing.
    if (m_pos < m_pattern.size() && m_pattern.at(m_pos) == QLatin1Char('*')) {
        ++m_pos;
        const FormatArg &arg = nextArg();
        if (const auto *i = std::get_if<int64_t>(&arg.value()))
            return int(std::clamp<int64_t>(*i, INT_MIN, INT_MAX));
        if (const auto *u = std::get_if<uint64_t>(&arg.value()))
            return int(std::min<uint64_t>(*u, INT_MAX));
        invalid();
    }
    if (m_pos >= m_pattern.size() ||
        !(m_pattern.at(m_pos) >= QLatin1Char('0') && m_pattern.at(m_pos) <= QLatin1Char('9')))
        return -1;
    int n = 0;
    while (m_pos < m_pattern.size() && m_pattern.at(m_pos) >= QLatin1Char('0') &&
           m_pattern.at(m_pos) <= QLatin1Char('9')) {
        // The cap keeps a long run of digits from overflowing int while the cursor still passes
        // over all of them.
        n = std::min(n * 10 + (m_pattern.at(m_pos).unicode() - '0'), 999999);
        ++m_pos;
    }
    return n;
}

QString Formatter::run()
{
    QString out;
    const qsizetype n = m_pattern.size();
    while (m_pos < n) {
        const QChar c = m_pattern.at(m_pos++);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (m_pos >= n)
            invalid();
        if (m_pattern.at(m_pos) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++m_pos;
            continue;
        }
        bool left = false;
        int width = -1;
        if (m_pattern.at(m_pos) == QLatin1Char('-')) {
            left = true;
            ++m_pos;
            width = readNumber();
        } else {
            // The number may be an argument index or a width; only a following ":" tells. In
            // "%1:-8s" the 1 selects the second argument, then the minus sign and the width 8 are
            // read.
            width = readNumber();
            if (width >= 0 && m_pos < n && m_pattern.at(m_pos) == QLatin1Char(':')) {
                // Later specifiers carry on from here: "%1:s %s" uses arguments 1 and 2, counted
                // from zero.
                m_argIndex = width;
                ++m_pos;
                width = -1;
                if (m_pos < n && m_pattern.at(m_pos) == QLatin1Char('-')) {
                    left = true;
                    ++m_pos;
                }
                width = readNumber();
            }
        }
        int precision = -1;
        if (m_pos < n && m_pattern.at(m_pos) == QLatin1Char('.')) {
            ++m_pos;
            precision = readNumber();
            // A point without digits, or a negative "*" value, counts as no precision, so the
            // default of the type applies.
            if (precision < 0)
                precision = -1;
        }
        if (m_pos >= n)
            invalid();
        const QChar type = m_pattern.at(m_pos++);
        QString item = formatOne(type, precision);
        // The width is a minimum; longer items are not cut.
        if (width > item.size()) {
            const QString fill(width - item.size(), QLatin1Char(' '));
            item = left ? item + fill : fill + item;
        }
        out += item;
    }
    return out;
}

QString Formatter::formatOne(QChar type, int precision)
{
    const char16_t lower = type.toLower().unicode();
    const char t = lower < 128 ? char(lower) : 0;
    // The test for 0 is needed because strchr also finds the terminating null, so a non-ASCII
    // letter would otherwise be accepted.
    if (t == 0 || !std::strchr("duefgnmpsx", t))
        invalid();
    const FormatArg &arg = nextArg();
    const FormatArg::Value &value = arg.value();
    switch (t) {
    case 'd':
    case 'u':
    case 'x': {
        bool negative = false;
        uint64_t magnitude = 0;
        if (const auto *i = std::get_if<int64_t>(&value)) {
            if (t == 'd') {
                negative = *i < 0;
                magnitude = negative ? 0 - uint64_t(*i) : uint64_t(*i);
            } else {
                // For "u" and "x" a negative number shows its bit pattern in its own width: a
                // 32-bit -1 gives FFFFFFFF with "x", a 64-bit one sixteen F digits.
                magnitude = arg.isInt32() ? uint64_t(uint32_t(*i)) : uint64_t(*i);
            }
        } else if (const auto *u = std::get_if<uint64_t>(&value)) {
            magnitude = *u;
        } else {
            invalid();
        }
        QString digits = t == 'x' ? QString::number(magnitude, 16).toUpper() : QString::number(magnitude);
        // Here the precision is the least number of digits. The sign is added afterwards and does
        // not count: -7 with "%.3d" gives "-007".
        if (precision > digits.size())
            digits.prepend(QString(precision - digits.size(), QLatin1Char('0')));
        return negative ? QLatin1Char('-') + digits : digits;
    }
    case 'e':
    case 'f':
    case 'g':
    case 'n':
    case 'm': {
        // Takes only a double or a Currency; an argument held as an integer raises the format
        // error.
        Number number;
        if (const auto *d = std::get_if<double>(&value))
            number = Number::of(*d);
        else if (const auto *c = std::get_if<Currency>(&value))
            number = Number::of(*c);
        else
            invalid();
        // Precision means significant digits for "e" and "g" but decimals for "f", "n" and "m".
        // Without one, "e" and "g" use 15, "f" and "n" two decimals, and "m" the decimals of the
        // settings.
        switch (t) {
        case 'e':
            return floatToText(number, TFloatFormat::ffExponent, precision < 0 ? 15 : precision, 3, m_fs);
        case 'g':
            return floatToText(number, TFloatFormat::ffGeneral, precision < 0 ? 15 : precision, 0, m_fs);
        case 'f':
            return floatToText(number, TFloatFormat::ffFixed, MaxPrecision, precision < 0 ? 2 : precision,
                               m_fs);
        case 'n':
            return floatToText(number, TFloatFormat::ffNumber, MaxPrecision, precision < 0 ? 2 : precision,
                               m_fs);
        default:
            return floatToText(number, TFloatFormat::ffCurrency, MaxPrecision,
                               precision < 0 ? m_fs.CurrencyDecimals : precision, m_fs);
        }
    }
    case 'p': {
        const auto *p = std::get_if<const void *>(&value);
        if (!p)
            invalid();
        // Padded to the full pointer width, two digits per byte.
        const QString digits = QString::number(quintptr(*p), 16).toUpper();
        return QString(int(sizeof(void *) * 2) - digits.size(), QLatin1Char('0')) + digits;
    }
    default: { // 's'
        const auto *s = std::get_if<QString>(&value);
        if (!s)
            invalid();
        // For text the precision is a maximum length: "%.3s" with "abcdef" gives "abc".
        return precision >= 0 && precision < s->size() ? s->left(precision) : *s;
    }
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------------

Currency Currency::fromDouble(double d)
{
    // The shortest digits that read back as d, so 0.1 becomes 1000 units and not 999.99...
    Decimal dec;
    if (std::isfinite(d)) {
        char buf[64];
        const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
        const std::string text(buf, size_t(res.ptr - buf));
        const size_t e = text.find('e');
        dec.negative = std::signbit(d);
        for (size_t i = 0; i < e; ++i) {
            // Skips the point and a leading minus sign; the sign was already taken from signbit.
            if (text[i] >= '0' && text[i] <= '9')
                dec.digits += text[i];
        }
        int exp10 = 0;
        const char *expBegin = text.data() + e + 1;
        if (*expBegin == '+')
            ++expBegin;
        std::from_chars(expBegin, text.data() + text.size(), exp10);
        dec.exponent = exp10 + 1;
        normalise(dec);
        Currency c;
        // A value beyond the Currency range falls through to the same error as infinity and NaN.
        if (decimalToCurrency(dec, c))
            return c;
    }
    throw ERangeError(QStringLiteral("Fehler bei Bereichsprüfung"));
}

QString Format(const QString &pattern, const FormatArgs &args)
{
    return Format(pattern, args, formatSettings());
}

QString Format(const QString &pattern, const FormatArgs &args, const FormatSettings &fs)
{
    return Formatter(pattern, args, fs).run();
}

QString FormatFloat(const QString &pattern, double value)
{
    return FormatFloat(pattern, value, formatSettings());
}

QString FormatFloat(const QString &pattern, double value, const FormatSettings &fs)
{
    return formatNumber(pattern, Number::of(value), fs);
}

QString FormatCurr(const QString &pattern, Currency value)
{
    return FormatCurr(pattern, value, formatSettings());
}

QString FormatCurr(const QString &pattern, Currency value, const FormatSettings &fs)
{
    return formatNumber(pattern, Number::of(value), fs);
}

QString FloatToStr(double value)
{
    return FloatToStr(value, formatSettings());
}

QString FloatToStr(double value, const FormatSettings &fs)
{
    // At 15 digits 0.1 + 0.2 reads "0.3". The text may therefore not read back as exactly the same
    // double.
    return floatToText(Number::of(value), TFloatFormat::ffGeneral, DoubleDigits, 0, fs);
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits)
{
    return FloatToStrF(value, format, precision, digits, formatSettings());
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const FormatSettings &fs)
{
    return floatToText(Number::of(value), format, precision, digits, fs);
}

QString CurrToStr(Currency value)
{
    return CurrToStr(value, formatSettings());
}

QString CurrToStr(Currency value, const FormatSettings &fs)
{
    // 19 digits cover every Currency exactly, and its exponent stays between -3 and 15, so the
    // general form does not switch to scientific notation.
    return floatToText(Number::of(value), TFloatFormat::ffGeneral, 19, 0, fs);
}

bool TryStrToFloat(const QString &text, double &value, const FormatSettings &fs)
{
    Decimal d;
    // The conversion runs only when the scan succeeded, and value keeps its old content on
    // failure.
    return scanFloat(text, fs.DecimalSeparator, d) && decimalToDouble(d, value);
}

bool TryStrToFloat(const QString &text, double &value)
{
    return TryStrToFloat(text, value, formatSettings());
}

double StrToFloat(const QString &text, const FormatSettings &fs)
{
    double value = 0;
    if (!TryStrToFloat(text, value, fs))
        throw EConvertError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text));
    return value;
}

double StrToFloat(const QString &text)
{
    return StrToFloat(text, formatSettings());
}

double StrToFloatDef(const QString &text, double def)
{
    double value = 0;
    // The default also covers numbers that are well formed but too large for a double, such as
    // "1E400".
    return TryStrToFloat(text, value) ? value : def;
}

bool TryStrToCurr(const QString &text, Currency &value, const FormatSettings &fs)
{
    Decimal d;
    // Goes straight from decimal digits to units without a double in between, so large amounts
    // keep all four decimals.
    return scanFloat(text, fs.DecimalSeparator, d) && decimalToCurrency(d, value);
}

bool TryStrToCurr(const QString &text, Currency &value)
{
    return TryStrToCurr(text, value, formatSettings());
}

Currency StrToCurr(const QString &text, const FormatSettings &fs)
{
    Currency value;
    // Text outside the Currency range raises the same error as malformed text, unlike
    // Currency::fromDouble, which raises ERangeError.
    if (!TryStrToCurr(text, value, fs))
        throw EConvertError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text));
    return value;
}

Currency StrToCurr(const QString &text)
{
    return StrToCurr(text, formatSettings());
}

} // namespace mv
