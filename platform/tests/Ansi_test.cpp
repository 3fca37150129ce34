#include "platform/rtl/Ansi.h"

#include <gtest/gtest.h>

namespace {

using mv::fromAnsi;
using mv::fromAnsiChar;
using mv::isAnsiRepresentable;
using mv::toAnsi;
using mv::toAnsiChar;

struct CharCase {
    char16_t unicode;
    unsigned char byte;
};

// Characters that Windows-1252 holds, with their bytes.
const CharCase mapped[] = {
    {u'A', 0x41},
    {u'?', 0x3F},
    {0x0000, 0x00},
    {0x007F, 0x7F},
    {0x20AC, 0x80} /* € */,
    {0x201A, 0x82} /* ‚ */,
    {0x0192, 0x83} /* ƒ */,
    {0x201E, 0x84} /* „ */,
    {0x2026, 0x85} /* … */,
    {0x0160, 0x8A} /* Š */,
    {0x0152, 0x8C} /* Œ */,
    {0x017D, 0x8E} /* Ž */,
    {0x2018, 0x91},
    {0x2019, 0x92},
    {0x201C, 0x93},
    {0x201D, 0x94},
    {0x2022, 0x95},
    {0x2013, 0x96},
    {0x2014, 0x97},
    {0x02DC, 0x98},
    {0x2122, 0x99} /* ™ */,
    {0x0161, 0x9A},
    {0x0153, 0x9C},
    {0x017E, 0x9E} /* ž */,
    {0x0178, 0x9F} /* Ÿ */,
    {0x00A0, 0xA0},
    {0x00E4, 0xE4} /* ä */,
    {0x00DF, 0xDF} /* ß */,
    {0x00FF, 0xFF},
    // The five bytes Windows leaves undefined map to the C1 controls of the same number.
    {0x0081, 0x81},
    {0x008D, 0x8D},
    {0x008F, 0x8F},
    {0x0090, 0x90},
    {0x009D, 0x9D},
};

TEST(Ansi, MapsCharactersBothWays)
{
    for (const CharCase &c : mapped) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << int(c.unicode));
        EXPECT_EQ(static_cast<unsigned char>(toAnsiChar(QChar(c.unicode))), c.byte);
        EXPECT_EQ(fromAnsiChar(c.byte), QChar(c.unicode));
        EXPECT_TRUE(isAnsiRepresentable(QChar(c.unicode)));
    }
}

TEST(Ansi, UnmappedCharactersBecomeQuestionMarks)
{
    const char16_t unmapped[] = {0x0080, 0x0082,         0x009F, 0x0100 /* Ā */,
                                 0x20AD, 0x2713 /* ✓ */, 0x4E2D, 0xFFFD};
    for (const char16_t u : unmapped) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << int(u));
        EXPECT_EQ(toAnsiChar(QChar(u)), '?');
        EXPECT_FALSE(isAnsiRepresentable(QChar(u)));
    }
}

TEST(Ansi, ConvertsText)
{
    EXPECT_EQ(toAnsi(QStringLiteral("€ 12,50 ‚Žž‘ Grüße")),
              QByteArray("\x80 12,50 \x82\x8E\x9E\x91 Gr\xFC\xDF"
                         "e"));
    EXPECT_EQ(fromAnsi(QByteArray("\x80 12,50 \x82\x8E\x9E\x91 Gr\xFC\xDF"
                                  "e")),
              QStringLiteral("€ 12,50 ‚Žž‘ Grüße"));
    EXPECT_EQ(toAnsi(QStringLiteral("Ā✓x")), QByteArray("??x"));
    // A character outside the BMP (two UTF-16 units) becomes one question mark.
    EXPECT_EQ(toAnsi(QStringLiteral("a😀b")), QByteArray("a?b"));
    // A lone surrogate is one unmapped unit.
    EXPECT_EQ(toAnsi(QString(QChar(0xD83D))), QByteArray("?"));
    EXPECT_EQ(toAnsi(QString()), QByteArray());
    EXPECT_EQ(fromAnsi(QByteArray()), QString());
    // Embedded zero bytes are kept.
    EXPECT_EQ(fromAnsi(QByteArray("a\0b", 3)), QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

TEST(Ansi, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = fromAnsi(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toAnsi(text), all);
    // The decoded characters are distinct, so the table is a bijection.
    for (int b = 0; b < 256; ++b) {
        for (int c = b + 1; c < 256; ++c)
            ASSERT_NE(text.at(b), text.at(c)) << b << " " << c;
    }
    // Latin-1 outside 0x80..0x9F is the identity.
    for (int b = 0; b < 256; ++b) {
        if (b < 0x80 || b >= 0xA0) {
            EXPECT_EQ(text.at(b).unicode(), b);
        }
    }
}

} // namespace

TEST(Ansi, BestFitKeepsWhatWindows1252HoldsAndFitsTheRest)
{
    const struct {
        QString text;
        QString fitted;
    } cases[] = {
        {QStringLiteral("Weiß Ödön Zoë € é"), QStringLiteral("Weiß Ödön Zoë € é")},
        {QStringLiteral("Kovačević"), QStringLiteral("Kovacevic")},
        {QStringLiteral("Łucja Đoković"), QStringLiteral("Lucja Dokovic")},
        {QStringLiteral("Dvořák Erdős Ţepeş"), QStringLiteral("Dvorák Erdos Tepes")},
        {QStringLiteral("Šťastný Žofie"), QStringLiteral("Štastný Žofie")}, // Š, ž and ý are held
        {QStringLiteral("ǖ"), QStringLiteral("ü")},                         // only the extra mark goes
        {QStringLiteral("Kovac\u030Cevic\u0301 Mu\u0308ller"), QStringLiteral("Kovacevic Müller")},
        {QStringLiteral("ﬁne Ａ１ ǅ"), QStringLiteral("fine A1 Dž")},
        {QStringLiteral("Anna 😀 中 x\u20DD"), QStringLiteral("Anna   x")},
        {QStringLiteral("a\u2011b \u2212 1"), QStringLiteral("a-b - 1")},
        {QStringLiteral("? ' + :"), QStringLiteral("? ' + :")},
        {QString(), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString fitted = mv::bestFitAnsi(c.text);
        EXPECT_EQ(fitted, c.fitted);
        // Nothing left that toAnsi would turn into a question mark of its own.
        EXPECT_EQ(toAnsi(fitted).count('?'), c.text.count(QLatin1Char('?')));
        EXPECT_EQ(fromAnsi(toAnsi(fitted)), fitted);
    }
}

TEST(Utf16LE, UnitsLowByteFirstSurrogatesKept)
{
    const struct {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QString(), QByteArray()},
        {QStringLiteral("A"), QByteArray("A\0", 2)},
        {QStringLiteral("ä€"), QByteArray("\xE4\x00\xAC\x20", 4)},
        // One character outside the first plane: its two surrogate units, each low byte first.
        {QString::fromUcs4(U"\U0001F600"), QByteArray("\x3D\xD8\x00\xDE", 4)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mv::toUtf16LE(c.text), c.bytes) << c.text.toStdString();
}
