// The feedback wizard's value rules, its JSON arguments and its console output; the pages, the questionnaire
// and pre-fill, the letter and the delivery have their own tests.
#include "app/FeedbackWizardForm.h"

#include "base/mvuVariantJSON.h"
#include "data/mvuDBUtils.h"
#include "platform/rtl/Clock.h"
#include "platform/testing/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mv {
namespace {

// ---- Value rules ------------------------------------------------------------------------------------------

TEST(SVNrCheck, AcceptsValidNumbersAndRefusesOthers)
{
    // The first three digits weigh 3, 7, 9 and the date digits 5, 8, 4, 2, 1, 6; the sum modulo 11
    // must equal the fourth digit. For 1237010180 that is 44 + 18 = 62, remainder 7. For
    // 0000010180 it is 18, also remainder 7, which is not the 0 in fourth place, so that number
    // passes only with allowZero.
    const struct {
        const char *number;
        bool allowZero;
        bool valid;
    } cases[] = {
        {"1237010180", true, true},   // check digit 7
        {"1234010180", true, false},  // wrong check digit
        {"1000010180", true, true},   // r = 10 at first, weights from 400 give 0
        {"0000010180", true, true},   // accepted on its date part
        {"0000010180", false, false}, // without the exception the digits are checked
        {"0000320180", true, false},  // day 32
        {"0000000180", true, false},  // day 0
        {"0000011680", true, false},  // month 16
        {"00000115ab", true, false},  // year is no number
        {"123a010180", true, false},  // check digit is no digit
        {"", true, false},
        {"1237", true, false},
        {"123701018", true, false},
        {"12370101800", true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsValidSVNr(QString::fromLatin1(c.number), c.allowZero), c.valid)
            << c.number << " allowZero " << c.allowZero;
}

// Syntactic validity and a usable birth date are separate answers, so a caller that has checked
// the number must still expect 0.0 as "no date".
TEST(SVNrCheck, MonthThirteenPassesButHasNoBirthDate)
{
    // 1234011380: 3+14+27 + 5*0+8*1+4*1+2*3+1*8+6*0 = 70, 70 mod 11 = 4 -> check digit 4.
    const QString number = QStringLiteral("1234011380");
    // Asserted first, so that the 0.0 below is due to the month and not to a refused number.
    ASSERT_TRUE(IsValidSVNr(number, true));
    ScopedClock clock(QDateTime(QDate(2018, 3, 21), QTime(10, 0)));
    EXPECT_EQ(BirthDateFromSVNr(number), 0.0);
}

TEST(SVNrCheck, EditShowsTheErrorText)
{
    // The validators return false and hand the message back through the reference. "123456789" is
    // one digit short of the ten required.
    QString error;
    EXPECT_FALSE(TFeedbackWizardForm::edtPATSVNrPropertiesValidate(QStringLiteral("123456789"), error));
    EXPECT_EQ(error, QStringLiteral("Die SVNr ist syntaktisch falsch. Bitte kontrollieren Sie die Nummer."));
    // Cleared so that the text of the first validator cannot be taken for that of the second.
    error.clear();
    // Blanks and tabs alone count as an empty value.
    EXPECT_FALSE(TFeedbackWizardForm::FieldRequiredValidate(QStringLiteral(" \t "), error));
    EXPECT_EQ(error, QStringLiteral("Der Wert darf nicht leer bleiben."));
}

TEST(BirthDate, CenturyFollowsTheCurrentYear)
{
    // Only the year decides the century, not the whole date: 15 June 2024 is still ahead of this
    // clock and is nevertheless read as 2024, not 1924.
    ScopedClock clock(QDateTime(QDate(2024, 6, 1), QTime(10, 0)));
    // The check digit plays no part here. By its weights 1237150624 would need a 6 (44 + 83 = 127,
    // remainder 6), yet its date is decoded all the same.
    const struct {
        const char *number;
        QDate date; // invalid: no birth date
    } cases[] = {
        {"1237010180", QDate(1980, 1, 1)},
        {"1237150624", QDate(2024, 6, 15)}, // this year's two digits: 2000s
        {"1237150625", QDate(1925, 6, 15)}, // above them: 1900s
        {"1237300200", QDate()},            // 30 February
        {"123701018", QDate()},
        {"", QDate()},
    };
    for (const auto &c : cases) {
        const TDateTime date = BirthDateFromSVNr(QString::fromLatin1(c.number));
        if (c.date.isValid())
            EXPECT_EQ(toQDate(date), c.date) << c.number;
        else
            EXPECT_EQ(date, 0.0) << c.number;
    }
}

// The codes do not follow the order of the combo's entries, so an index must never be stored as a
// code. No selection, index -1, has its own code 1, distinct from the 0 of the third entry.
TEST(GenderCode, MapsTheComboIndex)
{
    EXPECT_EQ(GenderIndexToCode(0), 2); // Männlich
    EXPECT_EQ(GenderIndexToCode(1), 3); // Weiblich
    EXPECT_EQ(GenderIndexToCode(2), 0); // Unbestimmt
    EXPECT_EQ(GenderIndexToCode(-1), 1);
}

TEST(ZipCity, SplitsCountryPostalCodeAndPlace)
{
    // A country is split off only by a hyphen ahead of the postal code; the one in Deutsch-Wagram
    // stays in the place. Without such a hyphen the country defaults to A, with a leading one it
    // is empty. The first blank ends the postal code, so a lone "Wien" lands there, and empty text
    // leaves all three parts empty, without the default.
    const struct {
        const char *text, *country, *zip, *city;
    } cases[] = {
        {"A-1234 Wien", "A", "1234", "Wien"},
        {"1234 Wien", "A", "1234", "Wien"},
        {"2232 Deutsch-Wagram", "A", "2232", "Deutsch-Wagram"},
        {"-1234 Wien", "", "1234", "Wien"},
        {"Wien", "A", "Wien", ""},
        {"D-80331 München Altstadt", "D", "80331", "München Altstadt"},
        {"", "", "", ""},
    };
    for (const auto &c : cases) {
        QString country, zip, city;
        SplitZipCity(QString::fromUtf8(c.text), country, zip, city);
        EXPECT_EQ(country, QString::fromUtf8(c.country)) << c.text;
        EXPECT_EQ(zip, QString::fromUtf8(c.zip)) << c.text;
        EXPECT_EQ(city, QString::fromUtf8(c.city)) << c.text;
    }
}

// ---- JSON arguments ---------------------------------------------------------------------------------------

TEST(JSONArgument, ReadsAFileOrTheTextItself)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("content.json"));
    // The file starts with a UTF-8 byte order mark, which must not reach the JSON parser or spoil
    // the umlaut.
    ASSERT_TRUE(
        testing::writeFileBytes(file, QByteArray("\xEF\xBB\xBF{\"patient\": {\"lastname\": \"Müller\"}}")));

    const Variant fromFile = ReadJSONArgument(file);
    EXPECT_EQ(jsonGet(jsonGet(fromFile, QStringLiteral("patient")), QStringLiteral("lastname")).toString(),
              QStringLiteral("Müller"));
    // The value stays the text "01"; read as a number it would lose its leading zero.
    const Variant fromText = ReadJSONArgument(QStringLiteral("{\"presets\": {\"q02\": \"01\"}}"));
    EXPECT_EQ(jsonGet(jsonGet(fromText, QStringLiteral("presets")), QStringLiteral("q02")).toString(),
              QStringLiteral("01"));

    EXPECT_TRUE(ReadJSONArgument(QString()).isNull());
    // A missing default file is read as text, which is no JSON: empty.
    EXPECT_TRUE(ReadJSONArgument(QStringLiteral("questions.json")).isEmpty());
    // JSON that breaks off yields an empty value instead of an exception or a half-read object.
    EXPECT_TRUE(ReadJSONArgument(QStringLiteral("{\"broken\": ")).isEmpty());
}

TEST(JSONArgument, DatesFromISOOrGermanText)
{
    // The German format settings are needed for 21.03.2018; they hold until the end of the test.
    testing::ScopedFormatSettings german;
    const struct {
        Variant value;
        QDate date; // invalid: Null
    } cases[] = {
        {Variant(QStringLiteral("2018-03-21")), QDate(2018, 3, 21)},
        {Variant(QStringLiteral("21.03.2018")), QDate(2018, 3, 21)},
        {Variant::fromDate(EncodeDate(2019, 5, 4)), QDate(2019, 5, 4)},
        {Variant(QString()), QDate()},
        {Variant::null(), QDate()},
        {Variant(), QDate()},
        {Variant(QStringLiteral("kein Datum")), QDate()},
    };
    for (const auto &c : cases) {
        const Variant date = JSONValueToDate(c.value);
        if (c.date.isValid()) {
            // Stops here on Null, so that the conversion below is not tried on a value without a
            // date.
            ASSERT_FALSE(date.isNull());
            EXPECT_EQ(toQDate(date.toDateTime()), c.date);
        } else {
            EXPECT_TRUE(date.isNull());
        }
    }
}

TEST(ConsoleOutput, DocumentAsBase64InLinesOf76)
{
    // 300 bytes in steps of 7 wrap around at 256 and take in every byte value, zero and invalid
    // UTF-8 included.
    QByteArray bytes;
    for (int i = 0; i < 300; ++i)
        bytes.append(char(i * 7));
    const QString json = QString::fromUtf8(ConsoleDocumentJSON(bytes));
    // The CR LF pairs between the Base64 lines must be escaped inside the JSON string; a raw line
    // break would end the output line early.
    EXPECT_FALSE(json.contains(QLatin1Char('\n'))); // one line of JSON text
    Variant object;
    ASSERT_TRUE(JSONTextToVariant(json, object));
    const QString text = jsonGet(object, QStringLiteral("document")).toString();
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 6); // 400 characters
    // The last line is left out because it holds the rest: 400 - 5 * 76 = 20 characters.
    for (int i = 0; i < lines.size() - 1; ++i)
        EXPECT_EQ(lines[i].size(), 76);
    EXPECT_EQ(QByteArray::fromBase64(lines.join(QString()).toLatin1()), bytes);
}

} // namespace
} // namespace mv
