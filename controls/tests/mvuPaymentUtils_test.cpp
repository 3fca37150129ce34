/*
 * Exercises text helpers for payments: IBAN grouping, numbers with a check digit, the payload of a
 * payment QR code, and passwords drawn from a pattern. The payload tests first cut the text with
 * lines(), so that they can address a field by its line index. Fixed results are compared as they
 * are, while the random passwords are checked for membership of character sets over many rounds.
 */
#include "controls/mvuPaymentUtils.h"

#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace mv;

// White space is dropped and letters become upper case before the grouping. The 22 characters of
// the DE number give five groups of 4 and a rest of 2; ABCDEF at size 3 gets no space at the end.
// Size 0 means no groups.
TEST(PaymentNumbers, IBANGroups_CountFromTheLeft)
{
    const struct {
        const char *text;
        int size;
        const char *expected;
    } cases[] = {
        {"AT61 1904 3002 3457 3201", 4, "AT61 1904 3002 3457 3201"},
        {"AT611904300234573201", 4, "AT61 1904 3002 3457 3201"},
        {"DE89370400440532013000", 4, "DE89 3704 0044 0532 0130 00"},
        {"DE 8937 0400 4405 3201 3000", 4, "DE89 3704 0044 0532 0130 00"},
        {"MT84MALT011000012345MTLCAST001S", 4, "MT84 MALT 0110 0001 2345 MTLC AST0 01S"},
        {"ABCDEFG", 3, "ABC DEF G"},
        {"ABC", 4, "ABC"},
        {"AB CDE", 0, "ABCDE"},
        {"ABCDEF", 3, "ABC DEF"},
        {"", 4, ""},
        // Pasted IBANs: tabs, non-breaking and other spaces, line breaks, lower case.
        {"at61\t1904\u00a03002 3457\u20073201", 4, "AT61 1904 3002 3457 3201"},
        {"de89 3704\r\n0044 0532 0130 00", 4, "DE89 3704 0044 0532 0130 00"},
        {"\u00a0ab\tc\u00a0", 0, "ABC"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatIBANGroups(QString::fromUtf8(c.text), c.size), QString::fromUtf8(c.expected)) << c.text;
}

// Twelve characters come first: base, two digits, and the number cut or zero-filled to four. Their
// weights alternate between 1 and 3 from the left, and the last digit lifts the sum to a multiple
// of ten: 61 needs 9, 78 needs 2, 70 needs 0.
TEST(PaymentNumbers, BBNNumbers_CarryTheEANCheckDigit)
{
    const struct {
        const char *number;
        const char *expected;
    } cases[] = {
        {"12345", "9006140023450"},  // the first of five characters goes; the weights sum to 70
        {"7", "9006140000079"},      // 9 + 18 + 1 + 12 + 21 = 61
        {"123456", "9006140034562"}, // cut to the last four: 3456, sum 78
        {"ab", "9006140000ab0"},
    };
    for (const auto &c : cases) {
        const QString result =
            BuildBBNNumber(QLatin1String(c.number), QStringLiteral("00"), QStringLiteral("900614"));
        EXPECT_EQ(result, QLatin1String(c.expected)) << c.number;
        EXPECT_EQ(result.size(), 13);
    }
    // Short parts are filled to keep the width: the base with spaces to six, 5 to 05, 1 to 0001.
    // left(12) leaves out the check digit.
    EXPECT_EQ(BuildBBNNumber(QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("12")).left(12),
              QStringLiteral("12    050001"));
}

QList<QByteArray> lines(const QByteArray &text)
{
    EXPECT_TRUE(text.endsWith("\r\n"));
    QList<QByteArray> result = text.split('\n');
    // The closing line break leaves an empty piece behind it, which is no line of the payload.
    result.removeLast();
    for (QByteArray &line : result) {
        EXPECT_TRUE(line.endsWith('\r'));
        line.chop(1);
    }
    return result;
}

TEST(PaymentQRText, LinesOfThePayload)
{
    // The amount counts ten-thousandths, so 125000 is written as 12.50. The name, given third,
    // comes out ahead of the account number.
    const QByteArray text = BuildEPCPaymentText(
        QStringLiteral("GIBAATWWXXX"), QStringLiteral("AT611904300234573201"),
        QStringLiteral("Praxis Müller"), 125000, QStringLiteral("RE 2026/17"), QStringLiteral("Danke"));
    const QList<QByteArray> expected = {
        "BCD",      "002", "1",          "SCT", "GIBAATWWXXX", "Praxis M\xC3\xBCller", "AT611904300234573201",
        "EUR12.50", "",    "RE 2026/17", "",    "Danke"};
    EXPECT_EQ(lines(text), expected);
}

TEST(PaymentQRText, LongOrNonAsciiRemittance_MovesToTheTextLine)
{
    const QString ascii36 = QString(36, QLatin1Char('r'));
    QList<QByteArray> result = lines(BuildEPCPaymentText(QStringLiteral("B"), QStringLiteral("I"),
                                                         QStringLiteral("N"), 10000, ascii36, QString()));
    ASSERT_EQ(result.size(), 12);
    EXPECT_EQ(result[9], QByteArray());
    EXPECT_EQ(result[10], ascii36.toUtf8());

    const QString umlaut = QStringLiteral("Zahlung\u00E4ab");
    result = lines(BuildEPCPaymentText(QStringLiteral("B"), QStringLiteral("I"), QStringLiteral("N"), 1,
                                       umlaut, QString(80, QLatin1Char('i'))));
    // One ten-thousandth rounds to 0.00; further down, 1234567 stands for 123.4567 and rounds up
    // to 123.46.
    EXPECT_EQ(result[7], QByteArray("EUR0.00"));
    EXPECT_EQ(result[9], QByteArray());
    EXPECT_EQ(result[10], umlaut.toUtf8());
    EXPECT_EQ(result[11], QByteArray(70, 'i'));

    result =
        lines(BuildEPCPaymentText(QStringLiteral("B"), QStringLiteral("I"), QString(75, QLatin1Char('n')),
                                  1234567, QString(150, QChar(0x00FC)), QString()));
    EXPECT_EQ(result[5], QByteArray(70, 'n'));
    EXPECT_EQ(result[7], QByteArray("EUR123.46"));
    // The limit counts characters, not bytes: 140 times ü takes 280 bytes in UTF-8.
    EXPECT_EQ(QString::fromUtf8(result[10]).size(), 140);
}

TEST(PatternPasswords, EachCharacterDrawsFromItsSet)
{
    const QString upperConsonants = QStringLiteral("BCDFGHKLMNPQRSTVWXYZ");
    const QString symbols = QStringLiteral("$%&/+-_~");
    for (int round = 0; round < 50; ++round) {
        const QString password = GeneratePatternPassword(QStringLiteral("Cvcv99!"));
        ASSERT_EQ(password.size(), 7);
        EXPECT_TRUE(upperConsonants.contains(password[0])) << password.toStdString();
        EXPECT_TRUE(QStringLiteral("aeiou").contains(password[1]));
        EXPECT_TRUE(QStringLiteral("bcdfghklmnpqrstvwxyz").contains(password[2]));
        EXPECT_TRUE(QStringLiteral("aeiou").contains(password[3]));
        EXPECT_TRUE(password[4].isDigit() && password[5].isDigit());
        EXPECT_TRUE(symbols.contains(password[6]));

        const QString letters = GeneratePatternPassword(QStringLiteral("AaVV?"));
        EXPECT_FALSE(letters.contains(QLatin1Char('J')) || letters.contains(QLatin1Char('j')));
        EXPECT_TRUE(QStringLiteral("AEIOU").contains(letters[2]));
    }
    EXPECT_EQ(GeneratePatternPassword(QStringLiteral("x")), QStringLiteral("X"));
    EXPECT_EQ(GeneratePatternPassword(QString()), QString());
    // Over many draws "?" reaches symbols outside ASCII too.
    QString many;
    // 40 strings of 50 make 2000 draws, enough for at least one of the two symbols to turn up.
    for (int i = 0; i < 40; ++i)
        many += GeneratePatternPassword(QString(50, QLatin1Char('?')));
    EXPECT_TRUE(many.contains(QChar(0x00A7)) || many.contains(QChar(0x00B0)));
}

} // namespace
