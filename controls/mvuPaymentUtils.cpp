/*
 * Builds four kinds of text from plain arguments, without state kept between calls: grouped IBANs,
 * a thirteen-character number with its check digit, the line-based payload of a payment QR code
 * and random passwords drawn by a pattern. The small helpers above the public functions remove
 * white space, shorten texts by UTF-16 units and test for printable ASCII.
 */
#include "controls/mvuPaymentUtils.h"

#include "base/mvuStrUtils.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

#include <QRandomGenerator>

namespace mv {

namespace {

// Every kind of white space goes: a pasted IBAN may carry tabs, line breaks or non-breaking spaces.
QString withoutWhiteSpace(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            result += c;
    }
    return result;
}

// The first count characters, without cutting a surrogate pair in half.
QString cutTo(const QString &text, int count)
{
    if (text.size() <= count)
        return text;
    QString result = text.left(count);
    // The cut counts UTF-16 units and may fall between the two halves of a pair; the lone first
    // half is dropped, so the result can be one unit shorter than count.
    if (!result.isEmpty() && result.back().isHighSurrogate())
        result.chop(1);
    return result;
}

bool isPrintableAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() < 32 || c.unicode() > 126)
            return false;
    }
    return true;
}

} // namespace

QString FormatIBANGroups(const QString &AText, int AGroupSize)
{
    const QString text = AnsiUpperCase(withoutWhiteSpace(AText));
    // This return also keeps a zero divisor away from the division and the remainder below.
    if (AGroupSize < 1)
        return text;
    QString result;
    // Room for the blanks as well: 22 characters in groups of 4 take 22 / 4 = 5 blanks.
    result.reserve(text.size() + text.size() / AGroupSize);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && i % AGroupSize == 0)
            result += QLatin1Char(' ');
        result += text.at(i);
    }
    return result;
}

QString BuildBBNNumber(const QString &ANumber, const QString &AMiddle, const QString &APrefix)
{
    const QString number = ANumber.size() == 5 ? ANumber.mid(1) : ANumber;
    const QString twelve =
        PadRight(APrefix, 6) + PadLeft(AMiddle, 2, QLatin1Char('0')) + PadLeft(number, 4, QLatin1Char('0'));
    int sum = 0;
    for (qsizetype i = 0; i < twelve.size(); ++i) {
        const QChar c = twelve.at(i);
        const int digit = c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : 0;
        sum += digit * (i % 2 == 0 ? 1 : 3);
    }
    // The outer remainder turns 10 into 0 when the sum ends in 0. Example: prefix "400000", middle
    // "3" and number "7" give "400000030007"; the sum is 4 + 3*3 + 7*3 = 34, so the check digit is
    // 6 and the result "4000000300076".
    const int check = (10 - sum % 10) % 10;
    return twelve + QChar(u'0' + check);
}

QByteArray BuildEPCPaymentText(const QString &ABIC, const QString &AIBAN, const QString &AName,
                               int64_t AAmount, const QString &ARemittance, const QString &AInformation)
{
    // A copy is changed, so the amount gets its "." whatever the program's own settings are, and
    // those stay as they were. An AAmount of 125000 becomes "12.50".
    FormatSettings settings = formatSettings();
    settings.DecimalSeparator = QLatin1Char('.');
    settings.ThousandSeparator = QLatin1Char(',');
    const QString amount = FormatFloat(QStringLiteral("0.00"), double(AAmount) / 10000.0, settings);
    const bool structured = ARemittance.size() <= 35 && isPrintableAscii(ARemittance);
    const QByteArray crlf = "\r\n";
    QByteArray text;
    text += "BCD" + crlf;
    text += "002" + crlf;
    text += "1" + crlf;
    text += "SCT" + crlf;
    text += toAnsi(ABIC) + crlf;
    text += cutTo(AName, 70).toUtf8() + crlf;
    text += toAnsi(AIBAN) + crlf;
    text += toAnsi(QStringLiteral("EUR") + amount) + crlf;
    text += crlf; // purpose
    // At most one of these two lines has content, but both are written, because a reader of the
    // payload knows a field by its line number.
    text += (structured ? ARemittance.toUtf8() : QByteArray()) + crlf;
    text += (structured ? QByteArray() : cutTo(ARemittance, 140).toUtf8()) + crlf;
    text += cutTo(AInformation, 70).toUtf8() + crlf;
    return text;
}

QString GeneratePatternPassword(const QString &APattern)
{
    static const QString upper = QStringLiteral("ABCDEFGHIKLMNOPQRSTUVWXYZ");
    static const QString lower = QStringLiteral("abcdefghiklmnopqrstuvwxyz");
    // Y counts as a consonant here, so it is missing from the vowel sets below.
    static const QString upperConsonants = QStringLiteral("BCDFGHKLMNPQRSTVWXYZ");
    static const QString lowerConsonants = QStringLiteral("bcdfghklmnpqrstvwxyz");
    static const QString upperVowels = QStringLiteral("AEIOU");
    static const QString lowerVowels = QStringLiteral("aeiou");
    static const QString digits = QStringLiteral("0123456789");
    static const QString symbols = QStringLiteral("$%&/+-_~");
    static const QString any = lower + upper + digits + QStringLiteral("!\"\u00A7$%&/()=?#@~*_.,:;|<>\u00B0");
    QRandomGenerator *random = QRandomGenerator::system();
    // bounded(n) gives 0 to n - 1, so the index fits the set, which must not be empty.
    auto draw = [random](const QString &set) { return set.at(qsizetype(random->bounded(int(set.size())))); };
    QString result;
    result.reserve(APattern.size());
    for (QChar c : APattern) {
        switch (c.unicode()) {
        case u'A':
            result += draw(upper);
            break;
        case u'a':
            result += draw(lower);
            break;
        case u'C':
            result += draw(upperConsonants);
            break;
        case u'c':
            result += draw(lowerConsonants);
            break;
        case u'V':
            result += draw(upperVowels);
            break;
        case u'v':
            result += draw(lowerVowels);
            break;
        case u'9':
            result += draw(digits);
            break;
        case u'!':
            result += draw(symbols);
            break;
        case u'?':
            result += draw(any);
            break;
        default:
            result += QLatin1Char('X');
            break;
        }
    }
    return result;
}

} // namespace mv
