// Filling the letter template: placeholders in every part, the answers block, the template choice, the
// preview error and the export to a PDF file. The letter goes through a stand-in renderer.
#include "app/FeedbackWizardForm.h"

#include "app/FeedbackWizardFormInternal.h"
#include "app/tests/FeedbackWizardTestSupport.h"
#include "base/mvuAppEnvironment.h"
#include "data/mvuDBUtils.h"
#include "platform/testing/ProcessMemory.h"
#include "platform/testing/TestSupport.h"
#include "platform/tests/DocxFixture.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QToolButton>

#include <optional>

namespace mv {
namespace {

using testing::WizardTest;
using testing::FakePdf;
using testing::allText;

// ---- The letter

namespace fixture = mv::testing;

// A template with placeholders in the body, an even footer, a text box in the default header, one that no
// value names, and the answers block in a 14 pt paragraph.
QByteArray letterTemplate(bool withContent)
{
    // The body comes in up to three pieces, joined in the order Word needs: fixed paragraphs, the
    // optional answers paragraph, then the section properties as the last element.
    QByteArray body =
        "<w:p><w:r><w:t>Für {ARZT_NAME}, {ARZT_STRASSE}, {ARZT_PLZORT}</w:t></w:r></w:p>"
        "<w:p><w:r><w:t xml:space=\"preserve\">Danke {PATGESCHLECHT} {PATIENT}: {VON}-{BIS}</w:t>"
        "</w:r></w:p>"
        "<w:p><w:r><w:t>{DIAGNOSE} {UNBEKANNT}</w:t></w:r></w:p>";
    // w:sz counts half points, so 28 is the 14 pt that the font checks start from. The hanging
    // indent is there to be lost: the answers block must not keep it.
    if (withContent)
        body +=
            "<w:p><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:r><w:rPr><w:sz w:val=\"28\"/>"
            "</w:rPr><w:t>{INHALT}</w:t></w:r></w:p>";
    // The even footer and the default header hang on these references. Without them the parts
    // would lie in the package but belong to no section.
    body +=
        "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdX1\"/>"
        "<w:footerReference w:type=\"even\" r:id=\"rIdX2\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
    // The header placeholders sit in a text box inside a run, so replacing text only in plain body
    // paragraphs would miss them.
    const std::vector<fixture::WordPart> parts = {
        {QStringLiteral("header1.xml"),
         fixture::headerXml("hdr",
                            "<w:p><w:r><w:t>Kopf</w:t></w:r>" +
                                fixture::textBoxRun("<w:p><w:r><w:t>{THERAPEUT}, {BERUFSBEZEICHNUNG}</w:t>"
                                                    "</w:r></w:p>",
                                                    1) +
                                "</w:p>"),
         "header", fixture::headerType()},
        {QStringLiteral("footer1.xml"),
         fixture::headerXml("ftr", "<w:p><w:r><w:t>Gerade {THERAPEUT}</w:t></w:r></w:p>"), "footer",
         fixture::footerType()},
    };
    return fixture::docxPackage(fixture::documentXml(body), parts);
}

// Walks all the pages with real entries, then checks the letter twice: as plain text for the
// values, and as fonts and raw XML for the layout of the answers block.
TEST_F(WizardTest, Letter_PlaceholdersEverywhereAndTheAnswersBlock)
{
    const QString file = path(QStringLiteral("vorlage.docx"));
    ASSERT_TRUE(testing::writeFileBytes(file, letterTemplate(true)));
    writeSettings(outbox(), file);
    // The two questions differ in depth: q1 holds its items in a subcategory, q2 holds them
    // directly. The preset answers q1.1 with code 01, which must reach the letter as its caption
    // "besser", not as the code.
    open(QStringLiteral(R"({"questions": [
        {"name": "q1", "description": "Ergebnis", "subcategories": [
            {"name": "q1.1", "description": "Schmerz", "items": [{"code": "01", "caption": "besser"}]}]},
        {"name": "q2", "description": "Mitarbeit", "items": [{"code": "01", "caption": "gut"}]}]})"),
         QStringLiteral(R"({"presets": {"q1.1": "01"}})"));
    fillPatient();
    wizard->cmdNextClick();
    fillReferral();
    wizard->cmdNextClick();
    // Headings count as entries of Content(): 0 is Ergebnis, 1 Schmerz, 2 Mitarbeit, 3 the answer
    // to Mitarbeit. The text matches no item, so it must go into the letter as typed.
    wizard->Content()[3].Combo->setEditText(QStringLiteral("sehr gut, selbst getippt"));
    // The spaces in front and the line break behind are there to be trimmed; the block below
    // expects the bare sentence.
    wizard->memContent->setPlainText(QStringLiteral("  Bitte weiter beobachten.\n"));
    wizard->cmdNextClick();
    ASSERT_EQ(wizard->ActivePageIndex(), 3);
    EXPECT_TRUE(messages.isEmpty()) << messages.shownTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(testing::letterPdf(wizard), FakePdf);

    const QString text = allText(wizard->DocumentBytes());
    EXPECT_TRUE(text.contains(QStringLiteral("Für Dr. Anna Berger, Ring 5, 2232 Deutsch-Wagram")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(
        QStringLiteral("Danke Ihres Patienten Max Muster (1237010180): 01.03.2024-30.04.2024")));
    EXPECT_TRUE(text.contains(QStringLiteral("Lumbalgie {UNBEKANNT}")));        // no value of that name
    EXPECT_TRUE(text.contains(QStringLiteral("Eva Huber, Physiotherapeutin"))); // text box in the header
    EXPECT_TRUE(text.contains(QStringLiteral("Gerade Eva Huber")));             // even footer
    EXPECT_FALSE(text.contains(QStringLiteral("{INHALT}")));
    // QChar(11) is a line break within a paragraph and \r ends the paragraph, so each question is
    // one paragraph with its heading on the first line. An answer in a subcategory is indented by
    // two tabs, one directly under a question by a single tab.
    const QString block = QStringLiteral("Ergebnis") + QChar(11) + QStringLiteral("\t\tSchmerz: \tbesser\r") +
                          QStringLiteral("Mitarbeit") + QChar(11) +
                          QStringLiteral("\tMitarbeit: \tsehr gut, selbst getippt\rBitte weiter beobachten.");
    EXPECT_TRUE(text.contains(block)) << text.toStdString();

    // Headings at 1.2 times the size of the placeholder, answers at its size; tab stops 80, 160, 900.
    DocxDocument document;
    document.loadFromBytes(wizard->DocumentBytes());
    DocxTextPart body = document.parts().front();
    // Font sizes are looked up by position in the part's text, so each position is taken from a
    // word of the heading or the answer itself.
    const int heading = body.text().indexOf(QStringLiteral("Ergebnis"));
    const int answer = body.text().indexOf(QStringLiteral("Schmerz"));
    // 14 pt times 1.2 is 16.8 pt, or 33.6 half points; rounded to 34 that gives 17.0.
    EXPECT_DOUBLE_EQ(body.fontSizeAt(heading), 17.0); // 16.8, as Word stores half points
    EXPECT_DOUBLE_EQ(body.fontSizeAt(answer), 14.0);
    DocxPackage package;
    package.load(wizard->DocumentBytes());
    const QByteArray xml = package.data(QStringLiteral("word/document.xml"));
    // Word stores tab stops in twips, 1440 to the inch. The factor is 4.8: 80 gives 384, 160 gives
    // 768 and 900 gives 4320.
    EXPECT_TRUE(xml.contains("w:pos=\"384\"") && xml.contains("w:pos=\"768\"") &&
                xml.contains("w:pos=\"4320\""));
    // Only the {INHALT} paragraph of the template had a hanging indent, so a search through the
    // whole document part is enough.
    EXPECT_FALSE(xml.contains("w:hanging"));
}

// The place of {INHALT} decides whether answers and remarks appear at all: a template without it
// gets neither, and nothing is appended at the end instead.
TEST_F(WizardTest, Letter_NoAnswersBlockWithoutItsPlaceholder)
{
    const QString file = path(QStringLiteral("ohne.docx"));
    ASSERT_TRUE(testing::writeFileBytes(file, letterTemplate(false)));
    // Here the template comes from the /tf: switch instead of the settings. The switches must be
    // rebuilt before open(), so that the wizard starts with them.
    rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback"), QStringLiteral("/tf:") + file});
    open();
    toLetter();
    // toLetter() has already built a letter, so remarks entered now show only after another
    // BuildDocument().
    wizard->memContent->setPlainText(QStringLiteral("Anmerkung"));
    wizard->BuildDocument();
    const QString text = allText(wizard->DocumentBytes());
    // Shows that the template was filled, so the two absences below cannot come from an empty
    // document.
    EXPECT_TRUE(text.contains(QStringLiteral("Lumbalgie")));
    EXPECT_FALSE(text.contains(QStringLiteral("Behandlungsergebnis")));
    EXPECT_FALSE(text.contains(QStringLiteral("Anmerkung")));
}

TEST_F(WizardTest, Letter_BlankRemarksAddNothingAndEmptyAnswersKeepTheirLine)
{
    open();
    toLetter();
    // Remarks of nothing but spaces and line breaks are trimmed to nothing and must not leave an
    // empty paragraph behind the last answer.
    wizard->memContent->setPlainText(QStringLiteral("  \n\n  "));
    wizard->BuildDocument();
    const QString text = allText(wizard->DocumentBytes());
    // The built-in template: no answer chosen, every line ends in ": " and a tab.
    EXPECT_TRUE(text.contains(QStringLiteral("\tProcedere: \t\n---"))) << text.toStdString();
    // An unanswered question keeps its label and both tabs, so the reader of the letter sees that
    // it was asked.
    EXPECT_TRUE(text.contains(QStringLiteral("Behandlungsergebnis") + QChar(11) +
                              QStringLiteral("\t\tBeschwerdesymptomatik: \t") + QChar(11)));
    EXPECT_TRUE(text.contains(QStringLiteral("Mit freundlichen Grüßen")));
    // The two spaces before "Max" belong to the built-in template: the same values come out with
    // one space in the test's own template above.
    EXPECT_TRUE(
        text.contains(QStringLiteral("Danke für die Überweisung Ihres Patienten  Max Muster (1237010180). "
                                     "Behandlungszeitraum: 01.03.2024 bis 30.04.2024.")));
    // Not one brace may be left, which also catches a placeholder in the built-in template that
    // has no value.
    EXPECT_FALSE(text.contains(QLatin1Char('{'))) << text.toStdString();
}

// What the user types is text, never a placeholder: values are not searched again after they went in.
TEST_F(WizardTest, Letter_TypedBracesStayText)
{
    // Each case would go wrong if inserted values were searched again: {INHALT} would bring a
    // second answers block, {DIAGNOSE} would refer to itself, and the last case spreads an opening
    // and a closing brace over two values.
    const struct {
        QString diagnosis;
        QString lastName;
    } cases[] = {
        {QStringLiteral("{INHALT}"), QStringLiteral("Muster")},
        {QStringLiteral("Lumbalgie {PATIENT} {THERAPEUT}"), QStringLiteral("Muster")},
        {QStringLiteral("{DIAGNOSE}"), QStringLiteral("{DIAGNOSE}")},
        {QStringLiteral("{{INHALT}}"), QStringLiteral("Mu{ster")},
        {QStringLiteral("Zustand nach {VON"), QStringLiteral("BIS}")},
    };
    open();
    toLetter();
    // One wizard serves all the cases. This works only because each build starts from the unfilled
    // template; a letter filled before would have no placeholders left for the next case.
    for (const auto &c : cases) {
        wizard->edtTHPDiagnosis->setText(c.diagnosis);
        wizard->edtPATLastname->setText(c.lastName);
        wizard->BuildDocument();
        const QString text = allText(wizard->DocumentBytes());
        const QString label = c.diagnosis + QStringLiteral(" / ") + c.lastName;
        // The \r right behind the diagnosis proves that the value ends where the user's text ends,
        // with nothing added or swallowed.
        EXPECT_TRUE(text.contains(QStringLiteral("Diagnose: ") + c.diagnosis + QLatin1Char('\r')))
            << label.toStdString() << "\n"
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Max ") + c.lastName + QStringLiteral(" (1237010180)")))
            << label.toStdString();
        // The answers block once, at the template's own place.
        EXPECT_EQ(text.count(QStringLiteral("Behandlungsergebnis")), 1) << label.toStdString();
        // A placeholder of the template itself must still be filled, whatever braces the other
        // values contain.
        EXPECT_TRUE(text.contains(QStringLiteral("Therapeut / Therapeutin: Eva Huber")))
            << label.toStdString();
    }
}

// The template's own text: placeholders next to each other, inside stray braces, unknown ones.
// A template value the field table names that the built-in template lacks would never reach a letter.
TEST(BuiltInTemplate, HoldsEveryTemplateValueOfTheFields)
{
    DocxDocument document;
    document.loadFromBytes(testing::readFileBytes(feedbackwizard_detail::BuiltInTemplateResource));
    QString text;
    // The separator keeps the end of one part and the start of the next from forming a placeholder
    // that neither contains.
    for (const DocxTextPart &part : document.parts())
        text += part.text() + QLatin1Char('\r');
    // For the practice's own templates: the built-in letter greets no one by name.
    const QStringList ownTemplatesOnly = {QStringLiteral("ARZT_DIREKTANREDE")};
    // Counts the fields really checked. Without it the test would pass with an empty field table
    // or one without template names.
    int named = 0;
    for (const feedbackwizard_detail::WizardField &field : feedbackwizard_detail::wizardFields()) {
        // A field without a template name never goes into a letter under its own name, so there is
        // nothing to look for.
        if (!field.templateName || ownTemplatesOnly.contains(QString::fromLatin1(field.templateName)))
            continue;
        ++named;
        const QString placeholder =
            QLatin1Char('{') + QString::fromLatin1(field.templateName) + QLatin1Char('}');
        EXPECT_TRUE(text.contains(placeholder)) << field.name << " " << placeholder.toStdString();
    }
    EXPECT_GT(named, 0);
}

TEST_F(WizardTest, Letter_PlaceholdersOfTheTemplateItself)
{
    // The first paragraph mixes doubled braces, two placeholders without a gap, an unknown name
    // and an opening brace that is never closed. The second splits {THERAPEUT} over two runs with
    // different formatting, as Word often does.
    const QByteArray body =
        "<w:p><w:r><w:t>{{THERAPEUT}} {VON}{BIS} {UNBEKANNT} {VON {DIAGNOSE}</w:t></w:r></w:p>"
        "<w:p><w:r><w:t xml:space=\"preserve\">{THERA</w:t></w:r><w:r><w:rPr><w:b/></w:rPr>"
        "<w:t>PEUT}</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>{INHALT}</w:t></w:r></w:p>"
        "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
    const QString file = path(QStringLiteral("eigen.docx"));
    ASSERT_TRUE(testing::writeFileBytes(file, fixture::docxPackage(fixture::documentXml(body))));
    writeSettings(outbox(), file);
    open();
    toLetter();
    // The diagnosis looks like the answers placeholder, so the template's real {INHALT} and the
    // typed one meet in the same letter.
    wizard->edtTHPDiagnosis->setText(QStringLiteral("{INHALT}"));
    wizard->BuildDocument();
    const QString text = allText(wizard->DocumentBytes());
    // Only the inner braces of {{THERAPEUT}} are used up, which leaves {Eva Huber}. The open "{VON
    // " stays as text while {DIAGNOSE} behind it is still filled, and the split placeholder comes
    // out whole.
    EXPECT_TRUE(text.startsWith(QStringLiteral("{Eva Huber} 01.03.202430.04.2024 {UNBEKANNT} {VON {INHALT}\r"
                                               "Eva Huber\r")))
        << text.toStdString();
    // A count of 2 would mean that the typed {INHALT} had been expanded as well.
    EXPECT_EQ(text.count(QStringLiteral("Behandlungsergebnis")), 1) << text.toStdString();
}

TEST_F(WizardTest, Letter_TemplateChoice)
{
    const QString setting = path(QStringLiteral("einstellung.docx"));
    ASSERT_TRUE(testing::writeFileBytes(setting, letterTemplate(false)));
    writeSettings(outbox(), setting);
    // The switch names a missing file: the setting's file is used.
    rebuildCommandLineSwitches(
        {QStringLiteral("quarlen-feedback"), QStringLiteral("/tf:") + path("fehlt.docx")});
    open();
    toLetter();
    // {UNBEKANNT} marks the template from the settings: the built-in one leaves no brace in the
    // letter, so a wrong fallback would show here.
    EXPECT_TRUE(allText(wizard->DocumentBytes()).contains(QStringLiteral("{UNBEKANNT}")));
}

// A chosen template the program itself cannot read (random bytes, no ZIP) gives way to the built-in one
// as a template the office cannot open does: one message naming the file and why, in German, and the
// letter goes out with the built-in text.
TEST_F(WizardTest, Letter_UnreadableTemplateGivesWayToTheBuiltInOne)
{
    QByteArray noise(4096, Qt::Uninitialized);
    for (char &byte : noise)
        byte = char(QRandomGenerator::global()->bounded(256));
    noise[0] = 'x'; // no ZIP signature by chance
    const QString broken = path(QStringLiteral("kaputt.docx"));
    ASSERT_TRUE(testing::writeFileBytes(broken, noise));
    // The same broken file is named once by the switch and once by the setting, never by both, so
    // that each way is tested alone.
    for (const bool bySetting : {false, true}) {
        SCOPED_TRACE(bySetting ? "setting" : "switch tf");
        writeSettings(outbox(), bySetting ? broken : QString());
        // The switches are rebuilt in the second round too; otherwise the /tf: of the first round
        // would still be in force.
        rebuildCommandLineSwitches(bySetting ? QStringList{QStringLiteral("quarlen-feedback")}
                                             : QStringList{QStringLiteral("quarlen-feedback"),
                                                           QStringLiteral("/tf:") + broken});
        // The first round ends with a success message, which would spoil the count of one below.
        messages.clear();
        open();
        toLetter();
        ASSERT_EQ(messages.count(), 1) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
        const QString shown = messages.last().shownText;
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Die Dokumentvorlage \"%1\" konnte nicht geladen werden. Der "
                                                    "Brief wird mit der eingebauten Vorlage erstellt.")
                                         .arg(broken)))
            << shown.toStdString();
        // The user reads the reason in German without technical terms, while the raw English error
        // goes into the message's detail.
        EXPECT_TRUE(shown.contains(QStringLiteral("kein Word-Dokument"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(QStringLiteral("zip"), Qt::CaseInsensitive)) << shown.toStdString();
        EXPECT_TRUE(messages.last().detail.contains(QStringLiteral("Not a zip archive")))
            << messages.last().detail.toStdString();
        // This title identifies the built-in template, as the broken file has no text of its own.
        EXPECT_TRUE(allText(wizard->DocumentBytes()).contains(QStringLiteral("Physiotherapeutischer Bericht")));

        messages.clear();
        // Delivery closes the wizard, so each round opens a new one. The only message now is the
        // success: the warning about the template is not repeated.
        deliver();
        EXPECT_TRUE(wizard.isNull());
        EXPECT_EQ(messages.shownTexts(), QStringList{QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt.")});
        EXPECT_TRUE(allText(lastDocx).contains(QStringLiteral("Eva Huber")));
        EXPECT_TRUE(allText(lastDocx).contains(QStringLiteral("Physiotherapeutischer Bericht")));
        const QStringList files = outboxFiles();
        ASSERT_EQ(files.size(), 1);
        // Clears the outbox, so that the next round again finds exactly one file.
        QFile::remove(QDir(outbox()).filePath(files.first()));
    }
}

// Back from the letter, the user changes and clears entries: the next build shows what is entered now,
// a cleared treatment date as an empty place.
TEST_F(WizardTest, Letter_NextBuildShowsChangedAndClearedValues)
{
    const QString file = path(QStringLiteral("vorlage.docx"));
    ASSERT_TRUE(testing::writeFileBytes(file, letterTemplate(false)));
    writeSettings(outbox(), file);
    open();
    toLetter();
    // Makes sure that the dates were in the letter before they are cleared; otherwise their
    // absence later would prove nothing.
    EXPECT_TRUE(allText(wizard->DocumentBytes()).contains(QStringLiteral(": 01.03.2024-30.04.2024")));
    // Two steps back: from the letter to the answers, and from there to the referral page with the
    // treatment dates.
    QTest::mouseClick(wizard->cmdBack, Qt::LeftButton);
    QTest::mouseClick(wizard->cmdBack, Qt::LeftButton);
    ASSERT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PageDoctorReferral);
    wizard->edtTHPStart->selectAll();
    QTest::keyClick(wizard->edtTHPStart, Qt::Key_Delete);
    wizard->edtTHPEnd->selectAll();
    QTest::keyClick(wizard->edtTHPEnd, Qt::Key_Delete);
    // The focus leaves the date fields before their values are read, as it does when a user moves
    // on after deleting.
    wizard->edtTHPTherapist->setFocus();
    ASSERT_TRUE(wizard->edtTHPStart->value().isNull());
    ASSERT_TRUE(wizard->edtTHPEnd->value().isNull());
    wizard->edtPATGender->setCurrentIndex(1);
    // A blank first name and an empty number must take their space and parentheses with them: "Max
    // Muster (1237010180)" becomes just "Muster".
    wizard->edtPATFirstname->setText(QStringLiteral("  "));
    wizard->edtPATSVNr->clear();
    wizard->BuildDocument();
    EXPECT_EQ(wizard->Values().GetAsString(QStringLiteral("PATGESCHLECHT")),
              QStringLiteral("Ihrer Patientin"));
    EXPECT_EQ(wizard->Values().GetAsString(QStringLiteral("PATIENT")), QStringLiteral("Muster"));
    EXPECT_EQ(wizard->Values().GetAsString(QStringLiteral("VON")), QString());
    EXPECT_EQ(wizard->Values().GetAsString(QStringLiteral("BIS")), QString());
    const QString text = allText(wizard->DocumentBytes());
    // The template's own "{VON}-{BIS}" keeps its hyphen between two empty values, hence ": -"
    // before the end of the paragraph.
    EXPECT_TRUE(text.contains(QStringLiteral("Danke Ihrer Patientin Muster: -\rLumbalgie"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("2024"))) << text.toStdString();
}

TEST_F(WizardTest, Letter_ExportToPDFFile)
{
    open();
    toLetter();
    const QString file = path(QStringLiteral("brief.pdf"));
    // Empty until the callback runs, which tells "not finished yet" apart from "finished with
    // false".
    std::optional<bool> written;
    wizard->ExportPDFToFile(file, [&](bool AWritten) { written = AWritten; });
    // The result arrives through the event loop, so the test has to keep it running, here for at
    // most ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 10000));
    EXPECT_TRUE(*written);
    EXPECT_EQ(testing::readFileBytes(file), FakePdf);
    failRendering = true;
    // Without the reset the second wait would end at once with the result of the first export.
    written.reset();
    wizard->ExportPDFToFile(path(QStringLiteral("zweiter.pdf")), [&](bool AWritten) { written = AWritten; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return written.has_value(); }, 10000));
    EXPECT_FALSE(*written);
    // A failed export must not leave an empty or partial file under the chosen name.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("zweiter.pdf"))));
    // One message over both exports: the successful one shows nothing, the failed one tells the
    // user.
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(
        messages.last().shownText,
        QStringLiteral(
            "Die Erstellung des PDF ist fehlgeschlagen. Bitte wenden Sie sich an Ihren Administrator."));
}


// A PDF of A4 pages with a line of text each.
QByteArray pagesPdf(int count)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Set before the painter starts, so that the first page has this size too.
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int page = 0; page < count; ++page) {
        // The writer begins with a page already open, so a new one is needed only from the second
        // on: a count of 2 calls newPage() once.
        if (page > 0)
            writer.newPage();
        painter.drawText(QPointF(500, 500), QStringLiteral("Seite %1").arg(page + 1));
    }
    // Ending the painter completes the PDF. It must happen before the return, or the bytes handed
    // back would lack the end of the file.
    painter.end();
    return bytes;
}

// The print preview shows pictures of the pages at the screen's resolution, made while the window keeps
// answering: not pages of the printer's 1,200 dpi (over 500 MB each) drawn on the window's thread.
TEST_F(WizardTest, Letter_PrintPreviewPreparesItsPagesOffTheWindowThread)
{
    open();
    toLetter();
    const QByteArray pdf = pagesPdf(2);
    // Swapped in only after the letter page is reached. The preview needs a real PDF whose pages
    // can be drawn and counted.
    testing::useStandInOffice([pdf](const QByteArray &) { return pdf; });

    // Stays -1 if no preview was ever found, which the final check tells apart from a preview
    // without pages.
    int previewPages = -1;
    bool closed = false;
    // The preview is a modal dialog, so the test cannot simply go on after opening it. This timer
    // looks for the dialog from within the event loop and closes it.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog || closed)
            return;
        // Set before the wait, because QTest::qWait() runs the event loop and this timer would
        // otherwise enter the same block again.
        closed = true;
        QTest::qWait(200); // the preview paints its pages
        if (auto *view = dialog->findChild<QPrintPreviewWidget *>())
            previewPages = view->pageCount();
        dialog->reject();
    });
    watch.start(20);
    QElapsedTimer clock;
    qint64 longestPause = 0;
    QTimer tick;
    // The tick is due every 10 ms and restart() returns the time since the last one. If the
    // window's thread is blocked, the next tick comes late and the gap is kept as the longest
    // pause.
    QObject::connect(&tick, &QTimer::timeout, [&] { longestPause = std::max(longestPause, clock.restart()); });

    // VmHWM is the peak memory of the process and never falls by itself, so it is reset first;
    // otherwise an earlier, higher peak would hide what the preview uses.
    fixture::resetPeakMemory();
    const qint64 before = fixture::statusMegabytes("VmHWM");
    // Guards the memory check: without a real starting value the difference below would mean
    // nothing.
    ASSERT_GT(before, 0);
    clock.start();
    tick.start(10);
    wizard->cmdPrintClick();
    // Checked right after the click, before events run again: the call has to return with the
    // pages still in preparation and the notice showing.
    EXPECT_TRUE(wizard->lblPreviewBusy->isVisible());
    EXPECT_EQ(wizard->lblPreviewBusy->text(), QStringLiteral("Die Druckvorschau wird vorbereitet …"));
    // Waits for both, the dialog closed and the preparation ended, because the busy notice is
    // checked next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed && !wizard->PrintPreviewPreparing(); }, 60000));
    tick.stop();
    EXPECT_EQ(previewPages, 2);
    EXPECT_FALSE(wizard->lblPreviewBusy->isVisible());
    // The limit lies far below a single page at printer resolution, so drawing even one that way
    // would fail here.
    EXPECT_LT(fixture::statusMegabytes("VmHWM") - before, 150);
    EXPECT_LT(longestPause, 1000);
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
} // namespace mv
