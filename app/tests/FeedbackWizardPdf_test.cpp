// The feedback letter through the real office renderer: the built-in template, filled, shown as PDF and
// delivered. Slow (LibreOffice), so the cases run alone.
#include "app/FeedbackWizardForm.h"
#include "app/tests/AppTestSupport.h"

#include "app/modData.h"
#include "app/tests/EdifactReader.h"
#include "app/tests/FeedbackWizardTestSupport.h"
#include "base/mvuAppEnvironment.h"
#include "base/testing/MessageRecorder.h"
#include "data/mvuDBUtils.h"
#include "platform/CrashGuard.h"
#include "platform/EditControls.h"
#include "platform/pdf/OfficeEditor.h"
#include "platform/richedit/DocxDocument.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/SysUtils.h"
#include "platform/tests/DocxFixture.h"
#include "platform/testing/TestSupport.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace mv {
namespace {

using testing::pdfText;

// Types the text into the widget key by key, as a keyboard with the letters on it would.
void typeText(QWidget *widget, const QString &text)
{
    // A character beyond the basic plane is two UTF-16 units in a QString and must travel in one
    // key event, or the widget would receive two broken halves. For an emoji length is 2, and i
    // moves on by one here and by one in the loop. The key code is Key_unknown, since only the
    // text matters; keys with a function of their own, such as Return, need QTest::keyClick.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, length), Qt::NoModifier);
        i += length - 1;
    }
}

// Gives each case a new database and an export folder inside a temporary directory. A case creates
// the wizard itself, after it has set any further switches, and finds deliveries in outbox() and
// the shown messages in messages.
class OfficeLetterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef MV_PDFHELPER_PATH
        qputenv("MV_PDFHELPER", MV_PDFHELPER_PATH);
#endif
        ASSERT_TRUE(m_dir.isValid());
        // The switches are process-wide, so they are reset here to the bare program name;
        // otherwise a template set by an earlier case would still apply.
        rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback")});
        // The database and settings of an earlier case must be gone before TmodData is created, so
        // that no stored document or setting carries over.
        QFile::remove(TmodData::DatabaseFileName());
        QFile::remove(TmodData::IniFileName());
        m_data = new TmodData();
        QDir().mkpath(outbox());
        auto values = std::make_shared<TmvNamedValues>();
        values->SetValueAsString(QStringLiteral("ExportFolder"), outbox());
        // Deliveries go to the folder stored here, so it must be written before a wizard loads its
        // configuration.
        WriteSysConfigValues(m_data->Connection().get(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"),
                             values);
    }
    void TearDown() override
    {
        // The window goes before the data module. After a successful delivery the wizard has
        // already deleted itself and the QPointer is null, which delete accepts.
        delete wizard.data();
        delete m_data;
    }
    QString outbox() const
    {
        return m_dir.filePath(QStringLiteral("outbox"));
    }

    std::shared_ptr<ImvDBConnection> connection() const
    {
        return m_data->Connection();
    }

    testing::MessageRecorder messages;
    // Becomes null when the window is deleted, which is how the cases notice that a delivery has
    // closed it.
    QPointer<TFeedbackWizardForm> wizard;

private:
    QTemporaryDir m_dir;
    // Owned by the fixture: created in SetUp and deleted in TearDown, after the wizard.
    TmodData *m_data = nullptr;
};

TEST_F(OfficeLetterTest, BuiltInLetterIsShownAndDeliveredAsPDF)
{
    // The order matters: configuration first, then the questions, and only then the values, whose
    // presets refer to questions by their keys.
    wizard = new TFeedbackWizardForm();
    wizard->LoadConfig();
    wizard->CreateQuestions(QString());
    wizard->PrepareValues(QStringLiteral(R"({
        "patient": {"lastname": "Muster", "firstname": "Max", "gender": "male", "ssnr": "1237010180",
                    "zipcity": "A-1010 Wien", "street": "Hauptstraße 1"},
        "referrer": {"name": "Dr. Anna Berger", "mailbox": "ME100200", "street": "Ring 5", "zipcity": "1010 Wien"},
        "referral": {"diagnosis": "Lumbalgie", "therapist": "Eva Huber", "therapistextension": "Physiotherapeutin",
                     "therapistfield": "63", "therapistmailbox": "ME300400",
                     "start": "2024-03-01", "end": "2024-04-30"},
        "presets": {"q02": "01", "q04": "06"}})"));
    wizard->memContent->setPlainText(QStringLiteral("Weiterhin Heimübungen."));
    wizard->resize(1000, 800);
    wizard->show();
    wizard->SetActivePage(TFeedbackWizardForm::PagePublish);
    // Rendering runs in the background, so the event loop has to keep turning until the preview is
    // idle. Idle also covers a failure, hence the separate check of LetterReady below.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard->PreviewBusy(); }, 120000));

    ASSERT_TRUE(wizard->LetterReady()) << messages.shownTexts().join(' ').toStdString();
    EXPECT_TRUE(wizard->lblPreviewError->isHidden());
    // Zoomed to the page width: the A4 page 100 pixels narrower than the view.
    OfficeEditor *view = wizard->RichEditControl;
    // The page size is in twips, 1440 to the inch. At 96 dpi the width is 11906 * 96 / 1440 =
    // 793.7 pixels, so a view 900 pixels wide needs a zoom of 800 / 793.7 = 1.008.
    const double pageWidth = 11906 * view->logicalDpiX() / 1440.0;
    EXPECT_NEAR(view->zoom(), (view->width() - 100) / pageWidth, 0.01);
    wizard->acRTCZoomWholePage->trigger();
    // The same for the height: 16838 twips are 1122.5 pixels at 96 dpi.
    const double pageHeight = 16838 * view->logicalDpiY() / 1440.0;
    EXPECT_NEAR(view->zoom(), (view->height() - 100) / pageHeight, 0.01);
    const QString shown = pdfText(testing::letterPdf(wizard));
    EXPECT_TRUE(shown.contains(QStringLiteral("Physiotherapeutischer Bericht"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Max Muster (1237010180)")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Compliance")));
    EXPECT_TRUE(shown.contains(QStringLiteral("sehr gut")));
    EXPECT_TRUE(shown.contains(QStringLiteral("Weiterhin Heimübungen.")));
    // A brace left in the text would be a placeholder that was not filled.
    EXPECT_FALSE(shown.contains(QLatin1Char('{'))) << shown.toStdString();

    wizard->cmdExportClick();
    // The wizard deletes itself once the delivery is through, so no member of it may be used after
    // this wait.
    EXPECT_TRUE(QTest::qWaitFor([this] { return wizard.isNull(); }, 60000));
    EXPECT_EQ(messages.shownTexts(),
              QStringList{QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt.")});
    const QStringList files = QDir(outbox()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QByteArray result = testing::readFileBytes(QDir(outbox()).filePath(files[0]));
    // The delivered file is an EDIFACT header, a line break and then the PDF. A position above 0
    // rules out both a missing PDF (-1) and a missing header (0).
    const int pdfStart = result.indexOf("\r\n%PDF-");
    ASSERT_GT(pdfStart, 0);
    EXPECT_TRUE(result.left(pdfStart).startsWith("UNA:+.? '"));
    EXPECT_TRUE(pdfText(result).contains(QStringLiteral("Dr. Anna Berger")));
}

// A template in US Letter with its header 2 cm from the edge: the letter still comes out as the printed
// form, A4 with the header 6.35 mm from the edge, titled "Rückmeldeformular".
TEST_F(OfficeLetterTest, LetterUsesThePrintedFormsPageSetupAndTitle)
{
    namespace fixture = mv::testing;
    // 12240 by 15840 twips are 8.5 by 11 inches, and 1134 twips are 56.7 points. Both differ
    // clearly from the printed form, so values taken over from the template would show in the
    // checks below.
    const QByteArray body =
        "<w:p><w:r><w:t>Diagnose: {DIAGNOSE}</w:t></w:r></w:p>"
        "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdX1\"/>"
        "<w:pgSz w:w=\"12240\" w:h=\"15840\" w:orient=\"portrait\"/>"
        "<w:pgMar w:top=\"2268\" w:right=\"1417\" w:bottom=\"2268\" w:left=\"1417\" w:header=\"1134\" "
        "w:footer=\"1134\" w:gutter=\"0\"/></w:sectPr>";
    const QByteArray docx = fixture::docxPackage(
        fixture::documentXml(body),
        {{QStringLiteral("header1.xml"),
          fixture::headerXml("hdr", "<w:p><w:r><w:t>Kopfzeile {THERAPEUT}</w:t></w:r></w:p>"), "header",
          fixture::headerType()}});
    // Placed beside the outbox, not in it, so that the outbox holds nothing but deliveries.
    const QString file = QDir(outbox()).filePath(QStringLiteral("../letter.docx"));
    ASSERT_TRUE(testing::writeFileBytes(file, docx));
    // Must come before the wizard is set up; the switch names the template that replaces the
    // built-in one.
    rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback"), QStringLiteral("/tf:") + file});

    wizard = new TFeedbackWizardForm();
    wizard->LoadConfig();
    wizard->CreateQuestions(QString());
    wizard->PrepareValues(
        QStringLiteral(R"({"referral": {"diagnosis": "Lumbalgie", "therapist": "Eva Huber"}})"));
    wizard->resize(1000, 800);
    wizard->show();
    wizard->SetActivePage(TFeedbackWizardForm::PagePublish);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard->PreviewBusy(); }, 120000));
    ASSERT_TRUE(wizard->LetterReady()) << wizard->lblPreviewError->text().toStdString();

    // Read back from the PDF the page shows and the one delivered.
    for (const QByteArray &pdf : {testing::letterPdf(wizard), RenderDocumentPDF(wizard->DocumentBytes())}) {
        // Declared before the document so that it is destroyed after it: QPdfDocument reads from
        // the device but does not own it.
        QBuffer buffer;
        buffer.setData(pdf);
        buffer.open(QIODevice::ReadOnly);
        QPdfDocument document;
        document.load(&buffer);
        ASSERT_EQ(document.status(), QPdfDocument::Status::Ready);
        EXPECT_EQ(document.metaData(QPdfDocument::MetaDataField::Title).toString(),
                  QStringLiteral("Rückmeldeformular"));
        // A4 is 11906 by 16838 twips, and a twentieth of that gives the points: 595.3 by 841.9. US
        // Letter would give 612 by 792, far outside the tolerance.
        const QSizeF page = document.pagePointSize(0);
        EXPECT_NEAR(page.width(), 595.3, 1.0); // A4 in points
        EXPECT_NEAR(page.height(), 841.9, 1.0);
        // The header's text starts 6.35 mm (18 pt) below the top edge, not the template's 2 cm (57 pt).
        const QString text = document.getAllText(0).text();
        // Finding the filled name also shows that placeholders in the page header are replaced,
        // not only those in the body.
        const int at = text.indexOf(QStringLiteral("Kopfzeile Eva Huber"));
        ASSERT_GE(at, 0) << text.toStdString();
        // The selection covers the nine letters of "Kopfzeile"; its box gives the position of the
        // header line.
        const QRectF header = document.getSelectionAtIndex(0, at, 9).boundingRectangle();
        // The range leaves room for the space between the line's top edge and its glyphs around
        // the expected 18 points, and still excludes the template's 57.
        EXPECT_GT(header.top(), 14.0);
        EXPECT_LT(header.top(), 30.0) << header.top();
    }
}

// The letter for a patient whose name Windows-1252 cannot hold, typed in by hand: the letter shows the name
// as typed, and the result file's header splits into exactly the elements the mailbox software expects.
TEST_F(OfficeLetterTest, TypedLetterForANameOutsideWindows1252GoesOutWithAStrictHeader)
{
    // Qt passes each key and mouse event through the application object, so the case insists on
    // the program's own class instead of a plain QApplication.
    ASSERT_NE(dynamic_cast<CrashGuardApplication *>(QCoreApplication::instance()), nullptr);
    // The header carries the date and time of sending; with the clock fixed, 240502, 0930 and
    // 20240502 can be compared literally.
    ScopedClock clock(QDateTime(QDate(2024, 5, 2), QTime(9, 30)));
    wizard = new TFeedbackWizardForm();
    wizard->LoadConfig();
    wizard->CreateQuestions(QString());
    // No values are passed in, so what the letter and the header say about the patient comes from
    // the keys typed below.
    wizard->PrepareValues(QString());
    wizard->resize(1000, 800);
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));

    typeText(wizard->edtPATLastname, QStringLiteral("Kovačević"));
    typeText(wizard->edtPATFirstname, QStringLiteral("Łucja"));
    typeText(wizard->edtPATStreet, QStringLiteral("Hauptstraße 1"));
    typeText(wizard->edtPATZIPCity, QStringLiteral("1010 Wien"));
    typeText(wizard->edtPATSVNr, QStringLiteral("1237010180"));
    // Checked before the click, because a click on a disabled button does nothing and the failure
    // would only show up later as a wrong page.
    ASSERT_TRUE(wizard->cmdNext->isEnabled());
    QTest::mouseClick(wizard->cmdNext, Qt::LeftButton);
    ASSERT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PageDoctorReferral);

    typeText(wizard->edtDOCName, QStringLiteral("Dr. Anna Berger"));
    typeText(wizard->edtDOCStreet, QStringLiteral("Ring 5"));
    typeText(wizard->edtDOCZIPCity, QStringLiteral("1010 Wien"));
    typeText(wizard->edtDOCMailbox, QStringLiteral("ME100200"));
    typeText(wizard->edtTHPDiagnosis, QStringLiteral("Lumbalgie"));
    typeText(wizard->edtTHPStart, QStringLiteral("01.03.2024"));
    typeText(wizard->edtTHPEnd, QStringLiteral("30.04.2024"));
    typeText(wizard->edtTHPTherapist, QStringLiteral("Eva Huber"));
    typeText(wizard->edtTHPTherapistExtension, QStringLiteral("Physiotherapeutin"));
    typeText(wizard->edtTHPTherapistField, QStringLiteral("63"));
    typeText(wizard->edtTHPTherapistMailbox, QStringLiteral("ME300400"));
    ASSERT_TRUE(wizard->cmdNext->isEnabled());
    QTest::mouseClick(wizard->cmdNext, Qt::LeftButton);

    // The remarks keep the line break typed into them.
    typeText(wizard->memContent, QStringLiteral("Zeile eins"));
    // A real Return key, since typeText sends text without a key code.
    QTest::keyClick(wizard->memContent, Qt::Key_Return);
    typeText(wizard->memContent, QStringLiteral("Zeile zwei"));
    QTest::mouseClick(wizard->cmdNext, Qt::LeftButton);
    ASSERT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PagePublish);

    // A message also ends the wait, so an error fails the case at once with its text instead of
    // after two minutes.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return wizard->LetterReady() || !messages.isEmpty(); }, 120000));
    ASSERT_TRUE(wizard->LetterReady()) << messages.shownTexts().join(' ').toStdString();
    const QString shown = pdfText(testing::letterPdf(wizard));
    EXPECT_TRUE(shown.contains(QStringLiteral("Łucja Kovačević (1237010180)"))) << shown.toStdString();
    // The PDF reader may give one or more line breaks of any kind between the two lines; what
    // counts is that they are not run together.
    EXPECT_TRUE(shown.contains(QRegularExpression(QStringLiteral("Zeile eins\\R+Zeile zwei"))))
        << shown.toStdString();

    ASSERT_TRUE(wizard->cmdFinish->isEnabled());
    QTest::mouseClick(wizard->cmdFinish, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard.isNull(); }, 120000))
        << messages.shownTexts().join(' ').toStdString();
    EXPECT_EQ(messages.shownTexts(),
              QStringList{QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt.")});

    // Exactly one file may lie in the outbox; a second one would mean a double delivery or a
    // leftover temporary file.
    const QStringList files = QDir(outbox()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QByteArray result = testing::readFileBytes(QDir(outbox()).filePath(files[0]));
    const testing::EdifactHeader header = testing::readEdifactHeader(result);
    ASSERT_TRUE(header.error.isEmpty()) << header.error.toStdString();
    // UNB names the therapist's mailbox as sender and the doctor's as recipient. In BGM,
    // 123701011980 is the first four digits of the number, 1237, followed by the birth date with
    // its full year, 01011980; the next element is the same date as 19800101. Empty elements hold
    // their place, since the reader goes by position. In NAD the letters Windows-1252 lacks lose
    // their marks (Kovačević becomes Kovacevic, Łucja becomes Lucja), while the ß, which it has,
    // stays.
    const std::vector<testing::EdifactSegment> expected = {
        {{"UNB"}, {"ANSI", "1"}, {"ME300400"}, {"ME100200"}, {"240502"}, {"0930"}, {"1"}},
        {{"UNH"}, {"0"}, {"MEDRPT", "1", "901", "UN"}},
        {{"BGM"}, {"63"}, {""}, {""}, {"20240502"}, {""}, {"123701011980"}, {"19800101"}},
        {{"NAD"},
         {"PAT"},
         {""},
         {"Kovacevic", "Lucja", "", "Hauptstraße 1"},
         {""},
         {""},
         {"Wien"},
         {""},
         {"1010"}},
    };
    EXPECT_EQ(header.segments, expected);
    EXPECT_FALSE(header.lastTerminated); // the header ends with NAD, without UNT or UNZ
    const qsizetype pdfStart = result.indexOf("\r\n%PDF-");
    ASSERT_GT(pdfStart, 0);
    // Only the header is reduced to Windows-1252; the PDF behind it keeps the name as typed.
    EXPECT_TRUE(pdfText(result).contains(QStringLiteral("Łucja Kovačević")));

    // The stored document is the file as it went out.
    const std::shared_ptr<TmvNamedValues> row = QueryFirstRowAsNamedValues(
        connection().get(), QStringLiteral("SELECT DOCDokumentPDF FROM tblDokumente"), {}, false, false);
    // Compared byte for byte, so the stored value includes the EDIFACT header and not just the
    // PDF.
    EXPECT_EQ(row->GetAsBytes(QStringLiteral("DOCDokumentPDF")), result);
}

// The words of a PDF's first page as poppler's text reader sees them, in reading order, with their boxes.
struct PdfWord {
    QString text;
    // Horizontal edges in PDF points; heights are not kept, as only neighbours on one line are
    // compared.
    double left = 0;
    double right = 0;
};
std::vector<PdfWord> pdfWords(const QString &AFile)
{
    QProcess reader;
    // Only page 1 is read, and the final "-" sends the result to standard output instead of a
    // file.
    reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                               QStringLiteral("-l"), QStringLiteral("1"), AFile, QStringLiteral("-")});
    // EXPECT and not ASSERT, because ASSERT can only return from a function without a result. If
    // the tool fails, the list stays empty and the caller stops at its own check.
    EXPECT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    // The groups are the left edge, the right edge and the text, hence the order 3, 1, 2 below.
    // XML escapes in a word are not decoded, so a name with an ampersand would come back as &amp;.
    static const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    std::vector<PdfWord> words;
    const QString xml = QString::fromUtf8(reader.readAllStandardOutput());
    for (QRegularExpressionMatchIterator it = word.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        words.push_back({match.captured(3), match.captured(1).toDouble(), match.captured(2).toDouble()});
    }
    return words;
}

// A name with emoji in the letter rendered by the office: each emoji is drawn by a font that has it, in a
// place of its own, so the text reader gives the name back as typed and no emoji lies over its neighbours
// (without an emoji font the office falls back to the text font's empty box, or to a font whose glyph
// runs into the next letter).
TEST_F(OfficeLetterTest, EmojiInANameAreDrawnBesideTheirNeighbours)
{
    ASSERT_NE(dynamic_cast<CrashGuardApplication *>(QCoreApplication::instance()), nullptr);
    wizard = new TFeedbackWizardForm();
    wizard->LoadConfig();
    wizard->CreateQuestions(QString());
    // The JSON has no patient part, so the name in the letter can only come from the typing.
    wizard->PrepareValues(QStringLiteral(R"({"referral": {"diagnosis": "Lumbalgie", "therapist": "Eva Huber"}})"));
    wizard->resize(1000, 800);
    wizard->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
    typeText(wizard->edtPATFirstname, QStringLiteral("Lena😀Maus"));
    typeText(wizard->edtPATLastname, QStringLiteral("🌷Blume"));
    // Jumps straight to the letter page, so the fields of the pages between can stay empty.
    wizard->SetActivePage(TFeedbackWizardForm::PagePublish);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard->PreviewBusy(); }, 120000));
    ASSERT_TRUE(wizard->LetterReady()) << wizard->lblPreviewError->text().toStdString();
    const QByteArray pdf = testing::letterPdf(wizard);
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    const QString file = QDir(outbox()).filePath(QStringLiteral("../brief.pdf"));
    ASSERT_TRUE(testing::writeFileBytes(file, pdf));

    const std::vector<PdfWord> words = pdfWords(file);
    // Each emoji is expected as a word of its own, which gives it a box to measure. The full stop
    // after "Blume" was not typed; it belongs to the letter's sentence.
    const QStringList expected = {QStringLiteral("Lena"), QStringLiteral("😀"), QStringLiteral("Maus"),
                                  QStringLiteral("🌷"), QStringLiteral("Blume.")};
    QStringList read;
    for (const PdfWord &word : words)
        read << word.text;
    const qsizetype at = read.indexOf(expected.first());
    ASSERT_GE(at, 0) << read.join(QLatin1Char(' ')).toStdString();
    // Also guards the indexing below: if fewer words follow than expected, mid returns a shorter
    // list and the case stops before it could read past the end of words.
    ASSERT_EQ(read.mid(at, expected.size()), expected) << read.join(QLatin1Char(' ')).toStdString();
    for (qsizetype i = at; i < at + expected.size(); ++i) {
        SCOPED_TRACE(words[size_t(i)].text.toStdString());
        // A glyph with almost no width would be an emoji that was not really drawn.
        EXPECT_GT(words[size_t(i)].right - words[size_t(i)].left, 5.0);
        if (i > at) { // at most a rounding of the glyph boxes, not a glyph over the next one
            // If "Lena" ends at 120.0 points, for example, the emoji must not begin before 119.5.
            EXPECT_LE(words[size_t(i - 1)].right, words[size_t(i)].left + 0.5);
        }
    }
}

} // namespace
} // namespace mv
