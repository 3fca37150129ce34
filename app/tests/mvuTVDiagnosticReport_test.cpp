/*
 * Checks the writer of a MEDRPT letter: a one-line EDIFACT header, a CR LF and then the bytes of a
 * PDF, stored in an outbox folder. The fixture fills a map of named values with a complete
 * patient, therapist and doctor, and its write helper fixes the clock, runs the writer and reads
 * back the file whose name the writer put into the same map. Tests change a few values first and
 * then compare raw bytes, refusal texts or the elements that a separate EDIFACT reader finds. The
 * later group calls the segment builders directly, without a folder or a PDF. Expected times rest
 * on a scoped clock, so it has to be in place before the writer or the interchange builder runs.
 */
#include "app/mvuTVDiagnosticReport.h"
#include "app/tests/EdifactReader.h"
#include "platform/rtl/Clock.h"
#include "platform/testing/ReadOnlyFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <unistd.h>

// GoogleTest finds this printer by argument-dependent lookup, so it stands in the global namespace
// beside QString. Inside the unnamed namespace below it would not be found, and a failed
// comparison would not show its strings as readable text.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using namespace mv;

// Holds a zero byte, a byte that is not valid UTF-8 and both kinds of line end, so a copy that
// treats the PDF as text or stops at zero changes it. QByteArrayLiteral takes the length from the
// array, so the zero does not cut the constant short.
const QByteArray Pdf = QByteArrayLiteral("%PDF-1.4\n\x00\x01\xFF binary\r\n%%EOF\n");

// The worked example: specialty 63, report date 21 March 2018, number 1237010180 (born 1 January 1980),
// written at 10:15.
class MedrptWriter : public ::testing::Test {
protected:
    // GoogleTest runs this before each test, and the table tests call it again in their loops to
    // undo the previous case. It replaces the value map but keeps the same temporary folder, so
    // files written in earlier rounds stay there.
    void SetUp() override
    {
        ASSERT_TRUE(m_outbox.isValid());
        values = std::make_shared<TmvNamedValues>();
        values->SetValueAsString(QStringLiteral("CFGDaMeOutbox"), m_outbox.path());
        values->SetValueAsString(QStringLiteral("ADRDaMeCode"), QStringLiteral("ME100200"));
        // Neither this text nor PATTitel2 below occurs in the golden bytes, so that comparison
        // also fails if one of them slips into the header.
        values->SetValueAsString(QStringLiteral("TPTZusatzText1"), QStringLiteral("Therapeutin"));
        values->SetValueAsString(QStringLiteral("TPTDaMeCode"), QStringLiteral("ME300400"));
        values->SetValueAsString(QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("63"));
        // The last six digits repeat the birth date as day, month and two-digit year. The BGM
        // segment carries it with a four-digit year: 1237010180 becomes 123701011980.
        values->SetValueAsString(QStringLiteral("PATSVNr"), QStringLiteral("1237010180"));
        values->SetValueAsDateTime(QStringLiteral("PATGeburtstag"), EncodeDate(1980, 1, 1));
        values->SetValueAsString(QStringLiteral("PATNachname"), QStringLiteral("Muster"));
        values->SetValueAsString(QStringLiteral("PATVorname"), QStringLiteral("Max"));
        values->SetValueAsString(QStringLiteral("PATTitel"), QStringLiteral("Dr."));
        values->SetValueAsString(QStringLiteral("PATTitel2"), QStringLiteral("MSc"));
        // The ß makes the encoding visible: in the file it has to be the single Windows-1252 byte
        // DF, not the two bytes of UTF-8.
        values->SetValueAsString(QStringLiteral("PATPrivStrasse"), QStringLiteral("Hauptstraße 1"));
        values->SetValueAsString(QStringLiteral("PATPrivPLZ"), QStringLiteral("1010"));
        values->SetValueAsString(QStringLiteral("PATPrivOrtsname"), QStringLiteral("Wien"));
    }

    QString outbox() const { return m_outbox.path(); }
    // Hidden files are listed too, so a temporary left under a dot name would also break the
    // expectations on the outbox.
    QStringList outboxFiles() const
    {
        return QDir(outbox()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Writes with the example's date and clock; the file's bytes, or empty when refused.
    QByteArray write(QString *reasons = nullptr)
    {
        // Date and time in UNB come from this clock, while the report date is passed separately.
        // The 42 seconds do not show in the header, which has 1015, but they matter for the age of
        // left-over temporaries.
        ScopedClock clock(QDateTime(QDate(2018, 3, 21), QTime(10, 15, 42)));
        MemoryStream pdf(Pdf);
        pdf.seek(0, SeekOrigin::soEnd); // the whole stream is copied wherever it stands
        // Both outputs start with rubbish, so the checks below fail unless the writer clears the
        // reasons on success and the bytes on refusal.
        QString why = QStringLiteral("stale");
        QByteArray bytes = QByteArrayLiteral("stale");
        // The writer reports in two ways: missing or unusable values give false and a text in the
        // reasons, while a failure of the stream or of the file is thrown and passes through this
        // helper.
        const bool written = WriteDaMeReport(*values, pdf, why, EncodeDate(2018, 3, 21), &bytes);
        if (reasons)
            *reasons = why;
        if (!written) {
            // EXPECT is used here because the ASSERT macros return without a value and do not
            // compile in a function that returns a byte array.
            EXPECT_TRUE(bytes.isEmpty());
            return {};
        }
        EXPECT_TRUE(why.isEmpty());
        // The writer hands the path back through the map it took its input from. After a second
        // call the map names the second file, so a test that needs the first name has to copy it
        // before.
        QFile file(values->GetValueAsString(QStringLiteral("ResultFileName")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // The caller gets exactly what is in the file.
        const QByteArray inFile = file.readAll();
        EXPECT_EQ(bytes, inFile);
        return inFile;
    }

    // The first CR LF is the end of the header, because line breaks inside values are turned into
    // blanks before they are written. The CR LF inside the PDF comes later and is not reached.
    static QByteArray headerOf(const QByteArray &bytes) { return bytes.left(bytes.indexOf("\r\n")); }

    std::shared_ptr<TmvNamedValues> values;

private:
    // GoogleTest builds a new fixture object for each test, so each one starts with an empty
    // outbox, and the folder is deleted with the object.
    QTemporaryDir m_outbox;
};

TEST_F(MedrptWriter, WorkedExampleGivesTheGoldenBytes)
{
    const QByteArray bytes = write();
    // The literal is split after \xDF because a hex escape takes in as many hex digits as follow,
    // and the "e" of "Straße" would be read as one. The last segment has no closing apostrophe: CR
    // LF ends the header. The point in "Dr?." is released because UNA declares it as the decimal
    // mark.
    const QByteArray expected =
        QByteArrayLiteral("UNA:+.? 'UNB+ANSI:1+ME300400+ME100200+180321+1015+1'UNH+0+MEDRPT:1:901:UN'"
                          "BGM+63+++20180321++123701011980+19800101'"
                          "NAD+PAT++Muster:Max:Dr?.:Hauptstra\xDF"
                          "e 1+++Wien++1010\r\n") +
        Pdf;
    EXPECT_EQ(bytes, expected);

    const QString name = values->GetValueAsString(QStringLiteral("ResultFileName"));
    // A GUID in braces with upper-case hex digits. The clean-up of old temporaries depends on the
    // same form, so a change to the naming touches both tests.
    static const QRegularExpression form(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\.pdf$"));
    // The outbox is made absolute as well, so that both sides of the comparison have the same
    // form.
    EXPECT_EQ(QFileInfo(name).absolutePath(), QFileInfo(outbox()).absoluteFilePath());
    EXPECT_TRUE(form.match(QFileInfo(name).fileName()).hasMatch()) << name.toStdString();
    EXPECT_EQ(outboxFiles(), QStringList{QFileInfo(name).fileName()}); // no temporary file left
}

TEST_F(MedrptWriter, TrailingDelimitersOfTheFolderDoNotDouble)
{
    values->SetValueAsString(QStringLiteral("CFGDaMeOutbox"), outbox() + QLatin1Char('/'));
    ASSERT_FALSE(write().isEmpty());
    const QString name = values->GetValueAsString(QStringLiteral("ResultFileName"));
    // Two characters more than the folder: one delimiter and the brace that opens the GUID. With a
    // doubled delimiter the second one would stand where the brace is expected.
    EXPECT_EQ(name.left(outbox().size() + 2), outbox() + QStringLiteral("/{"));
}

// Both calls run with the same values and the same fixed time, so the names can differ only if
// they come from neither the content nor that clock. The bytes stay equal, including the reference
// 1 in UNB.
TEST_F(MedrptWriter, TwoCallsGiveTwoFiles)
{
    const QByteArray first = write();
    const QString firstName = values->GetValueAsString(QStringLiteral("ResultFileName"));
    const QByteArray second = write();
    const QString secondName = values->GetValueAsString(QStringLiteral("ResultFileName"));
    EXPECT_NE(firstName, secondName);
    EXPECT_EQ(first, second);
    EXPECT_EQ(outboxFiles().size(), 2);
}

TEST_F(MedrptWriter, MissingValuesAreRefusedWithOneLineEach)
{
    // This subfolder is never created, so the path is well formed but leads nowhere. The refusal
    // has to quote it in full.
    const QString folder = outbox() + QStringLiteral("/missing");
    // Each case spoils a complete set of values and gives the whole expected text, so an
    // additional or reordered reason fails too. The order is fixed, as the last case shows:
    // folder, birth date, doctor, transmission code, specialty, last name, first name. A birth
    // date of zero or below counts as not given. Missing postal code and place are not reported
    // there, because those are refused only when something was entered that the header cannot
    // carry.
    const struct {
        const char *what;
        std::function<void(TmvNamedValues &)> change;
        QString reasons;
    } cases[] = {
        {"folder and doctor",
         [&](TmvNamedValues &v) {
             v.SetValueAsString(QStringLiteral("CFGDaMeOutbox"), folder);
             v.SetValueAsString(QStringLiteral("ADRDaMeCode"), QString());
         },
         QStringLiteral("- Verzeichnis \"%1\" nicht vorhanden.\r\n- Arzt konnte nicht gefunden werden.")
             .arg(folder)},
        {"no birth date", [](TmvNamedValues &v) { v.Delete(QStringLiteral("PATGeburtstag")); },
         QStringLiteral("- Geburtsdatum wurde beim Patienten nicht angegeben.")},
        {"zero birth date",
         [](TmvNamedValues &v) { v.SetValueAsDateTime(QStringLiteral("PATGeburtstag"), 0); },
         QStringLiteral("- Geburtsdatum wurde beim Patienten nicht angegeben.")},
        {"birth date before 1900",
         [](TmvNamedValues &v) { v.SetValueAsDateTime(QStringLiteral("PATGeburtstag"), -1); },
         QStringLiteral("- Geburtsdatum wurde beim Patienten nicht angegeben.")},
        {"transmission code", [](TmvNamedValues &v) { v.Delete(QStringLiteral("TPTDaMeCode")); },
         QStringLiteral("- beim Therapeuten wurde kein Übermittlungscode eingegeben.")},
        {"specialty only a line break",
         [](TmvNamedValues &v) {
             // A specialty of nothing but CR LF is empty once trimmed, so it is reported in the
             // same words as a missing one.
             v.SetValueAsString(QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("\r\n"));
         },
         QStringLiteral("- beim Therapeuten wurde kein Fachgebiet eingegeben.")},
        {"mailbox codes nothing the header can carry",
         [](TmvNamedValues &v) {
             v.SetValueAsString(QStringLiteral("ADRDaMeCode"), QStringLiteral("  "));
             // Windows-1252 has no fit for the emoji, so nothing is left of the code. The check
             // has to look at the converted value: the raw string is not empty and would pass.
             v.SetValueAsString(QStringLiteral("TPTDaMeCode"), QStringLiteral("😀"));
         },
         QStringLiteral("- Arzt konnte nicht gefunden werden.\r\n"
                        "- beim Therapeuten wurde kein Übermittlungscode eingegeben.")},
        {"empty export folder",
         [](TmvNamedValues &v) { v.SetValueAsString(QStringLiteral("CFGDaMeOutbox"), QString()); },
         QStringLiteral("- Verzeichnis \"\" nicht vorhanden.")},
        {"mailbox codes with a blank or a control character inside",
         [](TmvNamedValues &v) {
             // The blanks at the ends would be trimmed and do no harm; the one in the middle is
             // the reason to refuse. Dropping it silently would yield a different mailbox code.
             v.SetValueAsString(QStringLiteral("ADRDaMeCode"), QStringLiteral(" ME 100200 "));
             v.SetValueAsString(QStringLiteral("TPTDaMeCode"), QStringLiteral("ME300\r\n400"));
         },
         QStringLiteral("- Die Mailboxadresse des Arztes enthält Leer- oder Steuerzeichen.\r\n"
                        "- Der Übermittlungscode des Therapeuten enthält Leer- oder Steuerzeichen.")},
        {"a tab and a no-break space inside codes",
         [](TmvNamedValues &v) {
             v.SetValueAsString(QStringLiteral("ADRDaMeCode"), QStringLiteral("ME\t100200"));
             v.SetValueAsString(QStringLiteral("TPTDaMeCode"), QStringLiteral("ME300\u00A0400"));
         },
         QStringLiteral("- Die Mailboxadresse des Arztes enthält Leer- oder Steuerzeichen.\r\n"
                        "- Der Übermittlungscode des Therapeuten enthält Leer- oder Steuerzeichen.")},
        {"names of which the header keeps nothing",
         [](TmvNamedValues &v) {
             v.SetValueAsString(QStringLiteral("PATNachname"), QStringLiteral("😀"));
             // Blanks and line breaks fold and trim to nothing, so this first name is treated like
             // one made of characters the header drops.
             v.SetValueAsString(QStringLiteral("PATVorname"), QStringLiteral(" \r\n "));
         },
         QStringLiteral("- Der Nachname des Patienten kann nicht übertragen werden.\r\n"
                        "- Der Vorname des Patienten kann nicht übertragen werden.")},
        {"given postal code and place of which the header keeps nothing",
         [](TmvNamedValues &v) {
             // Something was entered but nothing of it survives, so the letter would go out with
             // the address silently missing. A blank or absent postal code is accepted instead, as
             // the next test shows.
             v.SetValueAsString(QStringLiteral("PATPrivPLZ"), QStringLiteral("☎"));
             v.SetValueAsString(QStringLiteral("PATPrivOrtsname"), QStringLiteral("🏔️"));
         },
         QStringLiteral("- Die Postleitzahl des Patienten kann nicht übertragen werden.\r\n"
                        "- Der Ort des Patienten kann nicht übertragen werden.")},
        {"everything", [](TmvNamedValues &v) { v.Clear(); },
         QStringLiteral("- Verzeichnis \"\" nicht vorhanden.\r\n"
                        "- Geburtsdatum wurde beim Patienten nicht angegeben.\r\n"
                        "- Arzt konnte nicht gefunden werden.\r\n"
                        "- beim Therapeuten wurde kein Übermittlungscode eingegeben.\r\n"
                        "- beim Therapeuten wurde kein Fachgebiet eingegeben.\r\n"
                        "- Der Nachname des Patienten kann nicht übertragen werden.\r\n"
                        "- Der Vorname des Patienten kann nicht übertragen werden.")},
    };
    for (const auto &c : cases) {
        // Restores the values the previous case spoiled; otherwise reasons would add up from case
        // to case. The new map also has no ResultFileName, which the check below relies on.
        SetUp();
        c.change(*values);
        QString reasons;
        EXPECT_TRUE(write(&reasons).isEmpty()) << c.what;
        EXPECT_EQ(reasons, c.reasons) << c.what;
        EXPECT_FALSE(values->ValueExists(QStringLiteral("ResultFileName"))) << c.what;
        // The folder is shared by all cases, so a file left by one refusal would also fail the
        // cases after it.
        EXPECT_TRUE(outboxFiles().isEmpty()) << c.what;
    }
}

// Mailbox codes go into UNB trimmed; a patient without postal code and place is no reason to refuse.
TEST_F(MedrptWriter, CodesAreTrimmedAndAnAddressMayBeEmpty)
{
    values->SetValueAsString(QStringLiteral("ADRDaMeCode"), QStringLiteral(" ME100200 "));
    // Tab and CR LF are accepted here because they stand at the ends. The same characters inside a
    // code lead to a refusal.
    values->SetValueAsString(QStringLiteral("TPTDaMeCode"), QStringLiteral("\tME300400\r\n"));
    values->SetValueAsString(QStringLiteral("PATPrivPLZ"), QStringLiteral(" "));
    values->Delete(QStringLiteral("PATPrivOrtsname"));
    const QByteArray bytes = write();
    const mv::testing::EdifactHeader header = mv::testing::readEdifactHeader(bytes);
    ASSERT_TRUE(header.error.isEmpty()) << header.error.toStdString();
    const mv::testing::EdifactSegment *unb = header.segment(QStringLiteral("UNB"));
    ASSERT_NE(unb, nullptr);
    ASSERT_EQ(unb->size(), 7u);
    // Index 0 is the tag and 1 the syntax, so 2 is the sender, the therapist's code, and 3 the
    // recipient, the doctor's code. Swapping them would send the letter the wrong way.
    EXPECT_EQ((*unb)[2], QStringList{QStringLiteral("ME300400")});
    EXPECT_EQ((*unb)[3], QStringList{QStringLiteral("ME100200")});
    const mv::testing::EdifactSegment *nad = header.segment(QStringLiteral("NAD"));
    ASSERT_NE(nad, nullptr);
    ASSERT_EQ(nad->size(), 9u);
    // The reader gives an empty element as a list with one empty string, not as an empty list.
    // Place and postal code keep their positions 6 and 8 although both are empty.
    EXPECT_EQ((*nad)[6], QStringList{QString()});
    EXPECT_EQ((*nad)[8], QStringList{QString()});
}

TEST_F(MedrptWriter, InsuranceNumberElement)
{
    // The results fit the first eight characters of the trimmed number followed by the four-digit
    // birth year: 12370101 and 1980 give 123701011980, and the short 1237 gives 12371980. An empty
    // number or 0000 leaves the element empty, but its separator stays, so the birth date does not
    // move forward.
    const struct {
        const char *number;
        const char *bgm;
    } cases[] = {
        {"1237010180", "BGM+63+++20180321++123701011980+19800101"},
        {"  1237010180 ", "BGM+63+++20180321++123701011980+19800101"},
        {"0000", "BGM+63+++20180321+++19800101"},
        {" 0000 ", "BGM+63+++20180321+++19800101"},
        {"", "BGM+63+++20180321+++19800101"},
        {"1237", "BGM+63+++20180321++12371980+19800101"},
    };
    for (const auto &c : cases) {
        values->SetValueAsString(QStringLiteral("PATSVNr"), QString::fromUtf8(c.number));
        TmvDiagnosticTextEntry entry;
        // The report date comes from the entry and the birth date from the values. The builder
        // returns the segment without its closing apostrophe, which is added when segments are
        // joined.
        entry.ADate = EncodeDate(2018, 3, 21);
        EXPECT_EQ(BuildBgmSegment(*values, entry), QString::fromUtf8(c.bgm)) << c.number;
    }
}

TEST_F(MedrptWriter, ValuesAreEscapedAndKeptOnOneLine)
{
    // The outer blanks go first and the special characters are released afterwards: the result is
    // O?'Neil?+Co?: with no blank on either side.
    values->SetValueAsString(QStringLiteral("PATNachname"), QStringLiteral(" O'Neil+Co: "));
    values->SetValueAsString(QStringLiteral("PATVorname"), QStringLiteral("Wer?"));
    // CR LF becomes a single blank, not two, and both points are released: "Mag?. Dr?.".
    values->SetValueAsString(QStringLiteral("PATTitel"), QStringLiteral("Mag.\r\nDr."));
    values->SetValueAsString(QStringLiteral("PATPrivStrasse"), QStringLiteral("Gasse 2\n"));
    values->SetValueAsString(QStringLiteral("PATPrivOrtsname"), QStringLiteral("St. Pölten"));
    // Without escaping, the apostrophe would end BGM and the rest would read as a trailer segment
    // of its own. Codes and specialty therefore need the same treatment as names.
    values->SetValueAsString(QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("6'UNT+3"));
    values->SetValueAsString(QStringLiteral("ADRDaMeCode"), QStringLiteral("ME1+2:3"));
    values->SetValueAsString(QStringLiteral("TPTDaMeCode"), QStringLiteral("ME'9"));
    const QByteArray bytes = write();
    EXPECT_EQ(headerOf(bytes),
              QByteArrayLiteral("UNA:+.? 'UNB+ANSI:1+ME?'9+ME1?+2?:3+180321+1015+1'UNH+0+MEDRPT:1:901:UN'"
                                "BGM+6?'UNT?+3+++20180321++123701011980+19800101'"
                                "NAD+PAT++O?'Neil?+Co?::Wer??:Mag?. Dr?.:Gasse 2+++St?. P\xF6lten++1010"));
    // Escaping belongs to the header alone. The PDF holds points and other bytes that must not be
    // touched.
    EXPECT_EQ(bytes.mid(headerOf(bytes).size()), QByteArrayLiteral("\r\n") + Pdf);
}

// Names as practices meet them: the header must split into the same elements whatever the name holds.
// Letters Windows-1252 lacks get their best fit (an unmapped letter written as "?" would release the next
// separator), characters without a fit are dropped, line breaks become one blank.
TEST_F(MedrptWriter, RealNamesKeepTheHeaderStructure)
{
    const struct {
        QString last, first, street, place;
        QStringList name; // last, first, title, street as the reader gives them back
        QString readPlace;
    } cases[] = {
        {QStringLiteral("Kovačević"),
         QStringLiteral("Łucja"),
         QStringLiteral("Hauptstraße 1"),
         QStringLiteral("Wien"),
         {QStringLiteral("Kovacevic"), QStringLiteral("Lucja"), QStringLiteral("Dr."),
          QStringLiteral("Hauptstraße 1")},
         QStringLiteral("Wien")},
        {QStringLiteral("Dvořák"),
         QStringLiteral("Ödön"),
         QStringLiteral("Nagy Ferenc utca 2"),
         QStringLiteral("Győr"),
         {QStringLiteral("Dvorák"), QStringLiteral("Ödön"), QStringLiteral("Dr."),
          QStringLiteral("Nagy Ferenc utca 2")},
         QStringLiteral("Gyor")},
        {QStringLiteral("Weiß"),
         QStringLiteral("Zoë Élise"),
         QStringLiteral("Gasse 3"),
         QStringLiteral("St. Pölten"),
         {QStringLiteral("Weiß"), QStringLiteral("Zoë Élise"), QStringLiteral("Dr."),
          QStringLiteral("Gasse 3")},
         QStringLiteral("St. Pölten")},
        {QStringLiteral("Muster 😀"),
         QStringLiteral("😀 Eva"),
         QStringLiteral("😀 Weg 4"),
         QStringLiteral("Graz"),
         {QStringLiteral("Muster"), QStringLiteral("Eva"), QStringLiteral("Dr."), QStringLiteral("Weg 4")},
         QStringLiteral("Graz")},
        // Other scripts in Latin letters, without the accents of the transliteration.
        {QStringLiteral("Иванов"),
         QStringLiteral("Мария"),
         QStringLiteral("ул. Ленина 5"),
         QStringLiteral("Москва"),
         {QStringLiteral("Ivanov"), QStringLiteral("Maria"), QStringLiteral("Dr."),
          QStringLiteral("ul. Lenina 5")},
         QStringLiteral("Moskva")},
        {QStringLiteral("Παπαδόπουλος"),
         QStringLiteral("Νίκος"),
         QStringLiteral("Οδός Αθηνάς 3"),
         QStringLiteral("Θεσσαλονίκη"),
         {QStringLiteral("Papadopoulos"), QStringLiteral("Nikos"), QStringLiteral("Dr."),
          QStringLiteral("Odos Athenas 3")},
         QStringLiteral("Thessalonike")},
        // A name of two scripts: the Latin part keeps its letters as they are.
        {QStringLiteral("Жуков-Müller"),
         QStringLiteral("Ödön"),
         QStringLiteral("Gasse 1"),
         QStringLiteral("Київ"),
         {QStringLiteral("Zukov-Müller"), QStringLiteral("Ödön"), QStringLiteral("Dr."),
          QStringLiteral("Gasse 1")},
         QStringLiteral("Kiiv")},
        {QStringLiteral("Wer?"),
         QStringLiteral("?"),
         QStringLiteral("Platz ?5"),
         QStringLiteral("Linz?"),
         {QStringLiteral("Wer?"), QStringLiteral("?"), QStringLiteral("Dr."), QStringLiteral("Platz ?5")},
         QStringLiteral("Linz?")},
        {QStringLiteral("O'Neil"),
         QStringLiteral("D'Arcy"),
         QStringLiteral("Rue d'Or 5"),
         QStringLiteral("Wels"),
         {QStringLiteral("O'Neil"), QStringLiteral("D'Arcy"), QStringLiteral("Dr."),
          QStringLiteral("Rue d'Or 5")},
         QStringLiteral("Wels")},
        {QStringLiteral("Meier+Co"),
         QStringLiteral("A:B"),
         QStringLiteral("Weg 1+2"),
         QStringLiteral("Steyr"),
         {QStringLiteral("Meier+Co"), QStringLiteral("A:B"), QStringLiteral("Dr."),
          QStringLiteral("Weg 1+2")},
         QStringLiteral("Steyr")},
        {QStringLiteral("Huber"),
         QStringLiteral("Anna\r\nMaria"),
         QStringLiteral("Weg\n5\t7"),
         QStringLiteral("Bad\rIschl"),
         {QStringLiteral("Huber"), QStringLiteral("Anna Maria"), QStringLiteral("Dr."),
          QStringLiteral("Weg 5 7")},
         QStringLiteral("Bad Ischl")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.last.toStdString() + ", " + c.first.toStdString());
        // Files of earlier cases stay in the outbox, which does not matter here because the helper
        // reads the one that ResultFileName points to.
        SetUp();
        values->SetValueAsString(QStringLiteral("PATNachname"), c.last);
        values->SetValueAsString(QStringLiteral("PATVorname"), c.first);
        values->SetValueAsString(QStringLiteral("PATPrivStrasse"), c.street);
        values->SetValueAsString(QStringLiteral("PATPrivOrtsname"), c.place);
        const QByteArray bytes = write();
        ASSERT_FALSE(bytes.isEmpty());
        const mv::testing::EdifactHeader header = mv::testing::readEdifactHeader(bytes);
        // Stops before the segments are indexed below, since they mean nothing when the header
        // could not be read.
        ASSERT_TRUE(header.error.isEmpty()) << header.error.toStdString();
        // UNA is not among the tags. A name that broke out of its element with an unreleased
        // apostrophe would show up here as an additional segment.
        EXPECT_EQ(header.tags(), (QStringList{QStringLiteral("UNB"), QStringLiteral("UNH"),
                                              QStringLiteral("BGM"), QStringLiteral("NAD")}));
        // NAD is the last segment and is ended by the CR LF, not by an apostrophe.
        EXPECT_FALSE(header.lastTerminated);
        EXPECT_EQ(header.segments[0].size(), 7u); // UNB, syntax, sender, recipient, date, time, reference
        EXPECT_EQ(header.segments[2].size(), 8u); // BGM and its seven elements
        const mv::testing::EdifactSegment *nad = header.segment(QStringLiteral("NAD"));
        ASSERT_NE(nad, nullptr);
        // The tag and eight elements. An unreleased "+" in a name would raise the count, and a
        // stray "?" before a separator would lower it.
        ASSERT_EQ(nad->size(), 9u);
        EXPECT_EQ((*nad)[1], QStringList{QStringLiteral("PAT")});
        EXPECT_EQ((*nad)[2], QStringList{QString()});
        EXPECT_EQ((*nad)[3], c.name);
        EXPECT_EQ((*nad)[4], QStringList{QString()});
        EXPECT_EQ((*nad)[5], QStringList{QString()});
        EXPECT_EQ((*nad)[6], QStringList{c.readPlace});
        EXPECT_EQ((*nad)[7], QStringList{QString()});
        EXPECT_EQ((*nad)[8], QStringList{QStringLiteral("1010")});
        // Text after the header is the PDF, untouched.
        EXPECT_TRUE(bytes.endsWith(QByteArrayLiteral("\r\n") + Pdf));
    }
}

// A PDF stream that breaks off while it is copied.
class BrokenStream : public MemoryStream {
public:
    using MemoryStream::MemoryStream;
    // Throws on the first read, so no byte of the PDF gets through. The other stream operations
    // are those of MemoryStream, and a writer that asks for the size first still gets a sensible
    // answer.
    int64_t read(void *, int64_t) override { throw EReadError(QStringLiteral("Stream-Lesefehler")); }
};

TEST_F(MedrptWriter, AFailedWriteLeavesNothingInTheOutbox)
{
    ScopedClock clock(QDateTime(QDate(2018, 3, 21), QTime(10, 15)));
    BrokenStream pdf(Pdf);
    QString reasons;
    // The error has to reach the caller as it is, not as a line in the reasons, which are kept for
    // values the user can correct.
    EXPECT_THROW(WriteDaMeReport(*values, pdf, reasons, EncodeDate(2018, 3, 21)), EReadError);
    // Temporaries would be listed here as well, so the writer has to remove its unfinished file
    // before the exception leaves it.
    EXPECT_TRUE(outboxFiles().isEmpty());
}

TEST_F(MedrptWriter, StaleTemporariesOfOurOwnAreRemovedBeforeTheNextWrite)
{
    // The example writes at 10:15:42; a killed run left its temporary behind a minute and more before.
    const QDateTime stale(QDate(2018, 3, 21), QTime(10, 14, 30));
    // Only 12 seconds older than the write at 10:15:42, against 72 seconds for the stale time. Age
    // has to be measured with the scoped clock: by the real date both would be long past, and the
    // fresh file would be removed too.
    const QDateTime fresh(QDate(2018, 3, 21), QTime(10, 15, 30));
    // A file is removed only if the whole name fits, braces, upper-case GUID and .tmp with nothing
    // before or after, and it is old enough. The outbox may hold files of other programs, so a
    // looser pattern would delete what is not ours.
    const struct {
        const char *name;
        QDateTime modified;
        bool removed;
    } cases[] = {
        {"{0F8FAD5B-D9CB-469F-A165-70867728950E}.tmp", stale, true},
        {"{7C9E6679-7425-40DE-944B-E07FC1F90AE7}.tmp", fresh, false}, // perhaps being written right now
        {"{0f8fad5b-d9cb-469f-a165-70867728950e}.tmp", stale, false}, // not a name we give
        {"{0F8FAD5B-D9CB-469F-A165-70867728950E}.tmp.bak", stale, false},
        {"briefe.tmp", stale, false},
        {"{0F8FAD5B-D9CB-469F-A165-70867728950E}.pdf", stale, false},
        {"x{0F8FAD5B-D9CB-469F-A165-70867728950E}.tmp", stale, false},
    };
    for (const auto &c : cases) {
        const QString path = QDir(outbox()).filePath(QString::fromLatin1(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("left over"), 9);
        // The bytes have to be on disk before the time is set. Left in the buffer, they would be
        // written on closing and the modification time would jump to the present.
        file.flush();
        ASSERT_TRUE(file.setFileTime(c.modified, QFileDevice::FileModificationTime));
    }
    // The clean-up is part of writing a letter, so no separate call is needed to trigger it.
    ASSERT_FALSE(write().isEmpty());
    const QStringList files = outboxFiles();
    for (const auto &c : cases)
        EXPECT_EQ(!files.contains(QString::fromLatin1(c.name)), c.removed) << c.name;
    EXPECT_EQ(files.size(), 7) << "the new letter and the six others";
}

// Read-only for root as well (a read-only mount), so the refusal is tested wherever the tests run.
TEST_F(MedrptWriter, AnOutboxThatCannotBeWrittenRaises)
{
    {
        // Lives in its own block because its end makes the folder writable again, which the second
        // half of the test needs.
        mv::testing::ReadOnlyFolder readOnly(outbox());
        if (!readOnly.ok())
            GTEST_SKIP() << readOnly.why().toStdString();
        // Proves the precondition: if the folder still took files, the missing exception below
        // would wrongly be blamed on the writer.
        QFile probe(QDir(outbox()).filePath(QStringLiteral("probe")));
        ASSERT_FALSE(probe.open(QIODevice::WriteOnly)) << "the outbox must refuse every writer";

        ScopedClock clock(QDateTime(QDate(2018, 3, 21), QTime(10, 15)));
        MemoryStream pdf(Pdf);
        QString reasons;
        // The folder exists, so this is not the "nicht vorhanden" refusal. Failing to create the
        // file is thrown and not returned as false.
        EXPECT_THROW(WriteDaMeReport(*values, pdf, reasons, EncodeDate(2018, 3, 21)), EFCreateError);
    }
    EXPECT_TRUE(outboxFiles().isEmpty());
    // Writable again, the same letter goes out.
    EXPECT_FALSE(write().isEmpty());
    EXPECT_EQ(outboxFiles().size(), 1);
}

// ---- Building blocks -----------------------------------------------------------------------------------

TEST(MedrptSegments, EscapingReleasesEachSpecialCharacterOnce)
{
    const struct {
        const char *text;
        const char *escaped;
    } cases[] = {
        {"plain", "plain"}, {"a:b", "a?:b"},   {"1.5", "1?.5"}, {"x+y", "x?+y"}, {"O'Neil", "O?'Neil"},
        {"?", "??"},        {"??:", "?????:"}, {"", ""},        {"ä ß", "ä ß"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EdifactEscape(QString::fromUtf8(c.text)), QString::fromUtf8(c.escaped)) << c.text;
}

TEST(MedrptSegments, FreeTextIsCutIntoPiecesAndSegments)
{
    const QString a70(70, QLatin1Char('a'));
    const struct {
        QString text;
        QString segments;
        int count;
    } cases[] = {
        {QString(), QString(), 0},
        {QStringLiteral("  kurz. "), QStringLiteral("FTX+BFD++kurz?.'"), 1},
        {a70 + QStringLiteral("b"), QStringLiteral("FTX+BFD++") + a70 + QStringLiteral(":b'"), 1},
        // A cut never separates "?" from the character it releases.
        {QString(69, QLatin1Char('a')) + QStringLiteral(".x"),
         QStringLiteral("FTX+BFD++") + QString(69, QLatin1Char('a')) + QStringLiteral(":?.x'"), 1},
        {QString(68, QLatin1Char('a')) + QStringLiteral("?x"),
         QStringLiteral("FTX+BFD++") + QString(68, QLatin1Char('a')) + QStringLiteral("??:x'"), 1},
        // Five pieces to a segment; pieces are trimmed and empty ones left out.
        {a70.repeated(5) + QStringLiteral("tail"),
         QStringLiteral("FTX+BFD++") + QStringList(5, a70).join(':') + QStringLiteral("'FTX+BFD++tail'"), 2},
        {a70 + QString(70, QLatin1Char(' ')) + QStringLiteral(" b"),
         QStringLiteral("FTX+BFD++") + a70 + QStringLiteral(":b'"), 1},
        // A line break is one blank; a letter Windows-1252 lacks gets its best fit before the escaping.
        {QStringLiteral("Zeile 1\r\nZeile 2\nEnde"), QStringLiteral("FTX+BFD++Zeile 1 Zeile 2 Ende'"), 1},
        {QStringLiteral("Łódź? ✓"), QStringLiteral("FTX+BFD++Lódz?\?'"), 1},
    };
    for (const auto &c : cases) {
        // Starts at 4 and not at 0 to show that the builder adds to the caller's count. The
        // message trailer needs this, since it sums up the segments of several calls.
        int count = 4;
        EXPECT_EQ(BuildFtxSegments(QStringLiteral("FTX+BFD++"), c.text, count), c.segments)
            << c.text.toStdString();
        EXPECT_EQ(count, 4 + c.count) << c.text.toStdString();
    }
}

// The fewest values an interchange needs: codes, specialty, birth date and last name.
void setInterchangeValues(TmvNamedValues &values)
{
    values.SetValueAsString(QStringLiteral("TPTDaMeCode"), QStringLiteral("ME1"));
    values.SetValueAsString(QStringLiteral("ADRDaMeCode"), QStringLiteral("ME2"));
    values.SetValueAsString(QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("11"));
    values.SetValueAsDateTime(QStringLiteral("PATGeburtstag"), EncodeDate(2001, 2, 3));
    values.SetValueAsString(QStringLiteral("PATNachname"), QStringLiteral("N"));
}

TEST(MedrptSegments, InterchangeCountsSegmentsPerEntry)
{
    ScopedClock clock(QDateTime(QDate(2024, 12, 31), QTime(23, 5)));
    TmvNamedValues values;
    setInterchangeValues(values);
    // Without entries there is no envelope either, so a caller can tell from the empty string that
    // there is nothing to send.
    EXPECT_EQ(BuildMedrptInterchange(values, {}), QString());
    TmvDiagnosticTextEntry first;
    first.ANumber = 7;
    first.ADate = EncodeDate(2024, 12, 30);
    first.AText = QStringLiteral("Befund");
    first.AReason = QStringLiteral("Ergebnis");
    TmvDiagnosticTextEntry second;
    // Has neither text nor reason, so its message goes without FTX segments.
    second.ANumber = 8;
    second.ADate = EncodeDate(2024, 12, 31);
    // The first message counts UNH, BGM, two FTX, NAD and UNT, which makes 6; the second has no
    // texts and comes to 4. The entry's number stands in both UNH and UNT. UNZ gives two messages
    // and repeats the reference 1 from UNB. Unlike the header in front of a PDF, each segment here
    // is closed by an apostrophe.
    EXPECT_EQ(BuildMedrptInterchange(values, {first, second}),
              QStringLiteral("UNA:+.? 'UNB+ANSI:1+ME1+ME2+241231+2305+1'"
                             "UNH+7+MEDRPT:1:901:UN'BGM+11+++20241230+++20010203'FTX+BFD++Befund'"
                             "FTX+ERG++Ergebnis'NAD+PAT++N:::+++++'UNT+6+7'"
                             "UNH+8+MEDRPT:1:901:UN'BGM+11+++20241231+++20010203'NAD+PAT++N:::+++++'UNT+4+8'"
                             "UNZ+2+1'"));
}

// UNT's count read back by the independent reader: the segments from UNH up to UNT itself, whatever texts
// the message carries.
TEST(MedrptSegments, TrailerCountsTheSegmentsOfItsMessage)
{
    ScopedClock clock(QDateTime(QDate(2024, 12, 31), QTime(23, 5)));
    TmvNamedValues values;
    setInterchangeValues(values);
    const QString piece(70, QLatin1Char('a'));
    // Eleven full pieces need three segments of at most five, so the fourth message has UNH, BGM,
    // three FTX+BFD, one FTX+ERG, NAD and UNT: 8 in all. The trailer in the last reason must come
    // back as text and must not count as a UNT.
    const struct {
        QString text;
        QString reason;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("Befund"), QString()},
        {QString(), QStringLiteral("Ergebnis")},
        {piece.repeated(11), QStringLiteral("x")},           // three FTX+BFD, one FTX+ERG
        {QStringLiteral("   "), QStringLiteral("UNT+9+9'")}, // blanks give no segment; a trailer in the text
    };
    std::vector<TmvDiagnosticTextEntry> entries;
    for (const auto &c : cases) {
        TmvDiagnosticTextEntry entry;
        // Numbers run from 1 in the order of the entries, which lets the loop below compare each
        // trailer with its own message counter.
        entry.ANumber = qint64(entries.size()) + 1;
        entry.ADate = EncodeDate(2024, 12, 30);
        entry.AText = c.text;
        entry.AReason = c.reason;
        entries.push_back(entry);
    }
    // The reader takes bytes, so the string is converted as it would be for a file. The CR LF
    // gives the text the shape of the header line that the other tests pass to the reader.
    const mv::testing::EdifactHeader read = mv::testing::readEdifactHeader(
        toAnsi(BuildMedrptInterchange(values, entries)) + QByteArrayLiteral("\r\n"));
    ASSERT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    ASSERT_TRUE(read.lastTerminated);
    const QStringList tags = read.tags();
    ASSERT_EQ(tags.count(QStringLiteral("UNH")), qsizetype(std::size(cases)));
    ASSERT_EQ(tags.count(QStringLiteral("UNT")), qsizetype(std::size(cases)));
    int messages = 0;
    // Minus one means that no message is open. It is set again after each trailer, so a UNT
    // without a UNH of its own fails the check below.
    qsizetype start = -1;
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (tags[i] == QLatin1String("UNH"))
            start = i;
        if (tags[i] != QLatin1String("UNT"))
            continue;
        ASSERT_GE(start, 0);
        // Tags and segments run in parallel, so the index found in the tag list is valid here too.
        const mv::testing::EdifactSegment &trailer = read.segments[size_t(i)];
        ASSERT_EQ(trailer.size(), 3u);
        // Both ends count. In the message without texts UNH has index 1, after UNB, and UNT has
        // index 4, so the trailer has to say 4 - 1 + 1 = 4.
        EXPECT_EQ(trailer[1].front(), QString::number(i - start + 1)) << "message " << messages + 1;
        EXPECT_EQ(trailer[2].front(), QString::number(messages + 1));
        ++messages;
        start = -1;
    }
    EXPECT_EQ(messages, int(std::size(cases)));
    EXPECT_EQ(tags.last(), QStringLiteral("UNZ"));
    // UNZ counts the messages, not the segments.
    EXPECT_EQ(read.segments.back()[1].front(), QString::number(std::size(cases)));
}

TEST(MedrptSegments, ReasonsAreTrimmedAndJoinedByLineBreaks)
{
    QString reasons;
    bool success = true;
    // A condition that does not hold leaves text and flag alone. The flag is only ever lowered, so
    // the caller sets it to true once before the first check.
    AddReportError(false, QStringLiteral("never"), reasons, success);
    EXPECT_TRUE(success);
    EXPECT_EQ(reasons, QString());
    AddReportError(true, QStringLiteral(" - eins "), reasons, success);
    // An empty reason adds neither a line nor a line break; otherwise a gap would stand between "-
    // eins" and "- zwei".
    AddReportError(true, QString(), reasons, success);
    AddReportError(true, QStringLiteral("- zwei\r\n"), reasons, success);
    EXPECT_FALSE(success);
    EXPECT_EQ(reasons, QStringLiteral("- eins\r\n- zwei"));
}

} // namespace
