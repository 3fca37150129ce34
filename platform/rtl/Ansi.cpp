#include "platform/rtl/Ansi.h"

#include <array>

namespace mv {

namespace {

// The characters of Windows-1252 for the bytes 0x80..0x9F. The five bytes Windows leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control characters of the same number, as Windows does.
constexpr char16_t HighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80..0x87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 0x88..0x8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90..0x97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 0x98..0x9F
};

// The one 256-entry table: byte -> UTF-16 unit.
constexpr std::array<char16_t, 256> makeTable()
{
    std::array<char16_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = (i >= 0x80 && i < 0xA0) ? HighTable[i - 0x80] : char16_t(i);
    return table;
}
constexpr std::array<char16_t, 256> Cp1252 = makeTable();

// Byte for a UTF-16 unit, or -1 when Windows-1252 has none.
int byteFor(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int i = 0x80; i < 0xA0; ++i) {
        if (Cp1252[i] == u)
            return i;
    }
    return -1;
}

// Letters with a stroke and dashes have no decomposition to their base character.
constexpr struct {
    char16_t from;
    char16_t to;
} NoDecomposition[] = {
    {0x0110, u'D'}, {0x0111, u'd'}, {0x0126, u'H'}, {0x0127, u'h'}, {0x0131, u'i'},
    {0x0141, u'L'}, {0x0142, u'l'}, {0x0166, u'T'}, {0x0167, u't'}, {0x0180, u'b'},
    {0x0197, u'I'}, {0x019A, u'l'}, {0x01B5, u'Z'}, {0x01B6, u'z'}, {0x01E4, u'G'},
    {0x01E5, u'g'}, {0x2010, u'-'}, {0x2011, u'-'}, {0x2012, u'-'}, {0x2212, u'-'},
};

// The base character of a character without decomposition, or 0.
char16_t undecomposedFit(char16_t c)
{
    for (const auto &entry : NoDecomposition) {
        if (entry.from == c)
            return entry.to;
    }
    return 0;
}

bool isMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

bool allRepresentable(const QString &text)
{
    for (QChar c : text) {
        if (byteFor(c.unicode()) < 0)
            return false;
    }
    return true;
}

// The best fit of one character (a surrogate pair included) that Windows-1252 lacks; empty for none.
QString bestFitOf(const QString &character)
{
    if (character.size() == 1) {
        if (const char16_t fit = undecomposedFit(character.at(0).unicode()))
            return QString(QChar(fit));
    }
    // Take diacritics off from the last one until what is left composes to characters Windows-1252 holds.
    QString decomposed = character.normalized(QString::NormalizationForm_KD);
    while (!decomposed.isEmpty()) {
        const QString composed = decomposed.normalized(QString::NormalizationForm_C);
        if (allRepresentable(composed))
            return composed;
        if (!isMark(decomposed.back().unicode()))
            break;
        decomposed.chop(1);
    }
    // A compatibility form of several characters: each one on its own, without its marks.
    QString result;
    for (QChar c : decomposed) {
        if (isMark(c.unicode()))
            continue;
        if (byteFor(c.unicode()) >= 0)
            result += c;
        else if (const char16_t fit = undecomposedFit(c.unicode()))
            result += QChar(fit);
    }
    return result;
}

} // namespace

QString bestFitAnsi(const QString &text)
{
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QString result;
    result.reserve(composed.size());
    const qsizetype n = composed.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = composed.at(i);
        if (byteFor(c.unicode()) >= 0) {
            result += c;
            continue;
        }
        qsizetype length = 1;
        if (c.isHighSurrogate() && i + 1 < n && composed.at(i + 1).isLowSurrogate())
            length = 2;
        result += bestFitOf(composed.mid(i, length));
        i += length - 1;
    }
    return result;
}

QByteArray toUtf16LE(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

QByteArray toAnsi(const QString &text)
{
    QByteArray result;
    result.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            // One character outside the BMP: one question mark, as Windows writes it.
            result.append('?');
            ++i;
            continue;
        }
        const int b = byteFor(c.unicode());
        result.append(b < 0 ? '?' : char(b));
    }
    return result;
}

QString fromAnsi(const QByteArray &bytes)
{
    QString result(bytes.size(), Qt::Uninitialized);
    QChar *out = result.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(Cp1252[static_cast<unsigned char>(bytes.at(i))]);
    return result;
}

char toAnsiChar(QChar c)
{
    const int b = byteFor(c.unicode());
    return b < 0 ? '?' : char(b);
}

QChar fromAnsiChar(unsigned char b)
{
    return QChar(Cp1252[b]);
}

bool isAnsiRepresentable(QChar c)
{
    return byteFor(c.unicode()) >= 0;
}

} // namespace mv
