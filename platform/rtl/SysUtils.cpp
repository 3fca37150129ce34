// Integers and Booleans as text and back, the runtime's string routines and its path helpers.
// Floats, Currency and Format live in FormatFloat.cpp; dates in DateFormat.cpp.
#include "platform/rtl/SysUtils.h"

#include <QDir>
#include <QFileInfo>

namespace mv {

namespace {

// Narrower than QChar::isDigit, which also accepts digits of other scripts; scanInteger subtracts
// '0' from what passes here, so only '0' to '9' may pass.
bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Returns 0 to 15, or -1 for any other character, which scanInteger takes as the end of a valid
// number.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The runtime's Val for an integer of `bits` (32 or 64): leading blanks, a sign, decimal digits or hex
// digits after "$", "x" or "0x", and nothing after them. Hex fills the unsigned width and wraps.
bool scanInteger(const QString &text, int bits, int64_t &value)
{
    // value is written only on the two successful exits, so a failed scan leaves the caller's
    // variable as it was.
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        negative = text.at(i++) == QLatin1Char('-');
    bool hex = false;
    if (i < n && (text.at(i) == QLatin1Char('$') || text.at(i) == QLatin1Char('x') ||
                  text.at(i) == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0') &&
               (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // Empty text, blanks alone, a lone sign or a bare prefix such as "$" or "0x" holds no digit
    // and fails here.
    if (i >= n)
        return false;
    uint64_t magnitude = 0;
    if (hex) {
        for (; i < n; ++i) {
            const int digit = hexValue(text.at(i));
            // A digit may be shifted in only while the top four bits of the width are free.
            // Leading zeros therefore cost nothing, but "$100000000" fails in 32 bits at its ninth
            // digit, when 0x10000000 >> 28 is 1.
            if (digit < 0 || (magnitude >> (bits - 4)) != 0)
                return false;
            magnitude = (magnitude << 4) | uint64_t(digit);
        }
        // The bit pattern is read as a signed number of the given width: "$FFFFFFFF" is -1 in 32
        // bits but 4294967295 in 64.
        const int64_t wrapped = bits == 32 ? int64_t(int32_t(uint32_t(magnitude))) : int64_t(magnitude);
        // Negated as unsigned, because negating the smallest int64_t would overflow. "-$FFFFFFFF"
        // gives 1 in 32 bits.
        value = negative ? int64_t(0 - uint64_t(wrapped)) : wrapped;
        // Cuts the negated value back to 32 bits: "-$80000000" is 2147483648 at this point and
        // becomes -2147483648, which TryStrToInt can narrow without loss.
        if (bits == 32)
            value = int32_t(uint32_t(uint64_t(value)));
        return true;
    }
    // The largest magnitude allowed; the negative side reaches one further. For 32 bits that is
    // 2147483647, or 2147483648 after a minus.
    const uint64_t limit = (uint64_t(1) << (bits - 1)) - (negative ? 0 : 1);
    for (; i < n; ++i) {
        if (!isAsciiDigit(text.at(i)))
            return false;
        const unsigned digit = text.at(i).unicode() - '0';
        // Tests magnitude * 10 + digit against the limit before computing it, so nothing can
        // overflow. At the last digit of "2147483648" magnitude is 214748364 and (2147483647 - 8)
        // / 10 is 214748363, so it fails; with a minus the quotient is 214748364 and it passes.
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    // Subtracting in unsigned arithmetic also works for the lowest 64-bit value, whose magnitude
    // has no positive int64_t.
    value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    return true;
}

[[noreturn]] void invalidInteger(const QString &text)
{
    throw EConvertError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
}

bool isDelimiter(const QString &path, qsizetype index)
{
    return index >= 0 && index < path.size() && path.at(index) == QLatin1Char('/');
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Integers and Booleans

QString IntToStr(int64_t value)
{
    return QString::number(value);
}

QString IntToHex(uint64_t value, int digits)
{
    const QString hex = QString::number(value, 16).toUpper();
    // Pads only and never cuts: 255 with 4 digits gives "00FF", with 1 digit "FF".
    return hex.size() < digits ? QString(digits - hex.size(), QLatin1Char('0')) + hex : hex;
}

bool TryStrToInt(const QString &text, int &value)
{
    int64_t v = 0;
    if (!scanInteger(text, 32, v))
        return false;
    // Loses nothing, since scanInteger was limited to 32 bits.
    value = int(v);
    return true;
}

int StrToInt(const QString &text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        invalidInteger(text);
    return value;
}

int StrToIntDef(const QString &text, int def)
{
    int value = 0;
    return TryStrToInt(text, value) ? value : def;
}

bool TryStrToInt64(const QString &text, int64_t &value)
{
    return scanInteger(text, 64, value);
}

int64_t StrToInt64(const QString &text)
{
    int64_t value = 0;
    if (!TryStrToInt64(text, value))
        invalidInteger(text);
    return value;
}

int64_t StrToInt64Def(const QString &text, int64_t def)
{
    int64_t value = 0;
    return TryStrToInt64(text, value) ? value : def;
}

bool TryStrToBool(const QString &text, bool &value)
{
    // The two words are tried first; other text must be a number by TryStrToFloat, where anything
    // but zero counts as true. value stays untouched on failure.
    if (SameText(text, QStringLiteral("True"))) {
        value = true;
        return true;
    }
    if (SameText(text, QStringLiteral("False"))) {
        value = false;
        return true;
    }
    double number = 0;
    if (!TryStrToFloat(text, number))
        return false;
    value = number != 0;
    return true;
}

bool StrToBool(const QString &text)
{
    bool value = false;
    if (!TryStrToBool(text, value))
        throw EConvertError(QStringLiteral("'%1' ist kein gültiger Boolescher Wert").arg(text));
    return value;
}

QString BoolToStr(bool value, bool useBoolStrs)
{
    if (useBoolStrs)
        return value ? QStringLiteral("True") : QStringLiteral("False");
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

// ---------------------------------------------------------------------------------------------------
// Strings

QString Trim(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // The bound on first stops the scan in text made only of blanks, which then gives an empty
    // string.
    while (first < last && text.at(first).unicode() <= ' ')
        ++first;
    while (last > first && text.at(last - 1).unicode() <= ' ')
        --last;
    return text.mid(first, last - first);
}

QString TrimLeft(const QString &text)
{
    qsizetype first = 0;
    while (first < text.size() && text.at(first).unicode() <= ' ')
        ++first;
    return text.mid(first);
}

QString TrimRight(const QString &text)
{
    qsizetype last = text.size();
    while (last > 0 && text.at(last - 1).unicode() <= ' ')
        --last;
    return text.left(last);
}

QString UpperCase(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        // Letters outside a to z, such as "ä", stay as they are; AnsiUpperCase changes those too.
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 32);
    }
    return result;
}

QString LowerCase(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    }
    return result;
}

QString AnsiUpperCase(const QString &text)
{
    QString result = text;
    for (QChar &c : result)
        c = c.toUpper();
    return result;
}

QString AnsiLowerCase(const QString &text)
{
    QString result = text;
    for (QChar &c : result)
        c = c.toLower();
    return result;
}

int CompareText(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

bool SameText(const QString &a, const QString &b)
{
    return CompareText(a, b) == 0;
}

QString QuotedStr(const QString &text, QChar quote)
{
    QString result;
    // Room for the two outer quotes; each doubled quote inside may still make the string grow.
    result.reserve(text.size() + 2);
    result += quote;
    for (const QChar c : text) {
        result += c;
        if (c == quote)
            result += quote;
    }
    result += quote;
    return result;
}

QString AnsiDequotedStr(const QString &text, QChar quote)
{
    // The runtime's rule: the text is returned unchanged unless it begins with the quote and the quoted
    // part either ends the text with a closing quote or is followed by more text.
    if (text.isEmpty() || text.at(0) != quote)
        return text;
    QString result;
    qsizetype i = 1;
    const qsizetype n = text.size();
    while (i < n) {
        // A quote followed by a second one falls through and adds a single quote; otherwise it is
        // the closing one, and i is left just behind it.
        if (text.at(i) == quote) {
            ++i;
            if (i >= n || text.at(i) != quote)
                break;
        }
        result += text.at(i++);
    }
    const bool atEnd = i >= n;
    // With a single quote as quote, "'abc" runs to the end unclosed and comes back unchanged, as
    // does "''x" with its empty quoted part. "'abc'def" gives "abc" and drops the rest.
    if ((result.isEmpty() || atEnd) && text.at(n - 1) != quote)
        return text;
    return result;
}

QString StringOfChar(QChar c, int count)
{
    return count > 0 ? QString(count, c) : QString();
}

int Pos(const QString &sub, const QString &text, int offset)
{
    if (sub.isEmpty() || offset < 1 || offset > text.size())
        return 0;
    // indexOf counts from 0 and gives -1 when nothing is found, so adding 1 yields both the
    // 1-based position and the 0 for absent.
    return int(text.indexOf(sub, offset - 1)) + 1;
}

QString Copy(const QString &text, int index, int count)
{
    // Moving the start to 1 does not shorten count: index -1 with count 2 still gives the first
    // two characters.
    if (index < 1)
        index = 1;
    if (count <= 0 || index > text.size())
        return QString();
    // mid stops at the end of the text, so count may reach beyond it.
    return text.mid(index - 1, count);
}

// ---------------------------------------------------------------------------------------------------
// Paths

QString IncludeTrailingPathDelimiter(const QString &path)
{
    // An empty path becomes "/", the root, so callers with an optional folder must test for that
    // first.
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString ExcludeTrailingPathDelimiter(const QString &path)
{
    // Removes one delimiter only; "/" becomes empty.
    return path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
}

QString ExtractFilePath(const QString &fileName)
{
    // Without a delimiter lastIndexOf gives -1, so left(0) returns an empty path; ExtractFileName
    // relies on the same sum to return the whole name.
    return fileName.left(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ExtractFileDir(const QString &fileName)
{
    qsizetype i = fileName.lastIndexOf(QLatin1Char('/'));
    // Keeps the delimiter of the root ("/a" -> "/") and of a doubled one.
    if (i > 0 && !isDelimiter(fileName, i - 1))
        return fileName.left(i);
    // Also reached with i at -1, where a bare file name gives an empty folder.
    return fileName.left(i + 1);
}

QString ExtractFileName(const QString &fileName)
{
    return fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
}

namespace {
// Index of the extension's point, or -1 when the name has none.
qsizetype extensionIndex(const QString &fileName)
{
    // Searches backwards and stops at the last delimiter, so a point in a folder name does not
    // count: "a.b/c" has no extension. In ".profile" the whole name is the extension.
    for (qsizetype i = fileName.size() - 1; i >= 0; --i) {
        if (fileName.at(i) == QLatin1Char('.'))
            return i;
        if (fileName.at(i) == QLatin1Char('/'))
            break;
    }
    return -1;
}
} // namespace

QString ExtractFileExt(const QString &fileName)
{
    const qsizetype i = extensionIndex(fileName);
    return i < 0 ? QString() : fileName.mid(i);
}

QString ChangeFileExt(const QString &fileName, const QString &extension)
{
    const qsizetype i = extensionIndex(fileName);
    // The extension is appended as given and must bring its own point; an empty one strips the old
    // extension.
    return (i < 0 ? fileName : fileName.left(i)) + extension;
}

bool FileExists(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    const QFileInfo info(fileName);
    return info.exists() && !info.isDir();
}

bool DirectoryExists(const QString &folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

bool ForceDirectories(const QString &folder)
{
    // An empty name raises an exception, while a failure to create the folder is reported only by
    // the result.
    if (folder.isEmpty())
        throw EInOutError(QStringLiteral("Verzeichnis kann nicht erstellt werden"));
    // Creates missing parent folders too, and returns true when the folder already exists.
    return QDir().mkpath(folder);
}

} // namespace mv
