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

} // namespace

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
