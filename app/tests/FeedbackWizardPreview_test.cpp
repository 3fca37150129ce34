// The letter page with the real office, the way the user meets it: the program's application object, the
// event loop running, mouse clicks on the wizard's buttons. The office loads and renders on its own
// thread; the window must keep answering meanwhile.
#include "app/FeedbackWizardForm.h"
#include "app/tests/AppTestSupport.h"
#include "app/tests/FeedbackWizardTestSupport.h"

#include "app/FeedbackWizardFormInternal.h"
#include "app/modData.h"
#include "base/mvuAppEnvironment.h"
#include "base/testing/MessageRecorder.h"
#include "data/mvuDBUtils.h"
#include "platform/CrashGuard.h"
#include "platform/TaskDialog.h"
#include "platform/pdf/OfficeEditor.h"
#include "platform/richedit/DocxPackage.h"
#include "platform/rtl/SysUtils.h"

#include <QBuffer>
#include <QClipboard>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <csignal>

#include <gtest/gtest.h>

namespace mv {
namespace {

using testing::pdfText;
using namespace feedbackwizard_detail;

// What poppler's converter makes of a PDF as XML (without pictures), with further options of its own.
QString pdfXml(const QByteArray &APdf, const QStringList &AOptions = {})
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("letter.pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write(APdf) != APdf.size())
        return {};
    file.close();
    QProcess converter;
    converter.start(QStringLiteral("pdftohtml"), QStringList{QStringLiteral("-xml"), QStringLiteral("-i")} +
                                                     AOptions +
                                                     QStringList{QStringLiteral("-stdout"), file.fileName()});
    if (!converter.waitForFinished(60000))
        return {};
    return QString::fromUtf8(converter.readAllStandardOutput());
}

// The words of a PDF that poppler's converter marks bold (it reads the fonts' names), in order.
QStringList boldWords(const QByteArray &APdf)
{
    const QString xml = pdfXml(APdf);
    QStringList words;
    static const QRegularExpression bold(QStringLiteral("<b>([^<]*)</b>"));
    for (auto it = bold.globalMatch(xml); it.hasNext();)
        words += it.next().captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return words;
}

// The text lines of a PDF's first page as poppler's converter places them, in points from the page's top
// left, with their font size.
struct PdfLine {
    QString text;
    double left = 0;
    double width = 0;
    int size = 0;
};
std::vector<PdfLine> pdfLines(const QByteArray &APdf)
{
    const QString xml = pdfXml(APdf, {QStringLiteral("-zoom"), QStringLiteral("1"), QStringLiteral("-f"),
                                      QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1")});
    std::map<QString, int> sizes;
    static const QRegularExpression font(QStringLiteral("<fontspec id=\"(\\d+)\" size=\"(\\d+)\""));
    for (auto it = font.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        sizes[found.captured(1)] = found.captured(2).toInt();
    }
    static const QRegularExpression line(QStringLiteral(
        "<text top=\"[-\\d.]+\" left=\"([-\\d.]+)\" width=\"([-\\d.]+)\" height=\"[-\\d.]+\" font=\"(\\d+)\">(.*?)</text>"));
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    std::vector<PdfLine> lines;
    for (auto it = line.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        lines.push_back({found.captured(4).remove(tags), found.captured(1).toDouble(), found.captured(2).toDouble(),
                         sizes[found.captured(3)]});
    }
    return lines;
}

const PdfLine *lineWith(const std::vector<PdfLine> &ALines, const QString &AText)
{
    for (const PdfLine &line : ALines)
        if (line.text.contains(AText))
            return &line;
    return nullptr;
}

// The longest time the event loop went without running a 10 ms timer, from start() on.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_sinceTick.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_sinceTick.start();
        m_timer.start();
    }
    qint64 longestMs()
    {
        m_longest = std::max(m_longest, m_sinceTick.elapsed());
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};

class LetterPreview : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("MV_PDFHELPER", MV_PDFHELPER_PATH);
        ASSERT_TRUE(m_dir.isValid());
        rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback")});
        QFile::remove(TmodData::DatabaseFileName());
        QFile::remove(TmodData::IniFileName());
        m_data = new TmodData();
        auto values = std::make_shared<TmvNamedValues>();
        values->SetValueAsString(QStringLiteral("ExportFolder"), m_dir.path());
        WriteSysConfigValues(m_data->Connection().get(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"),
                             values);
        m_savedActions =
            setCrashActions({[](const QString &, const QStringList &) { return false; }, [](int) {}});
        m_crashHandler = registerCrashHandler([this](CrashReport &AReport, bool &AHandled) {
            crashes << AReport.className() + QStringLiteral(": ") + AReport.message();
            AHandled = true;
        });
        // Every case starts with the office not loaded, as a freshly started program does.
        StopDocumentRenderer();
    }
    void TearDown() override
    {
        delete wizard.data();
        EXPECT_TRUE(QTest::qWaitFor([] { return DocumentRendererIdle(); }, 120000));
        unregisterCrashHandler(m_crashHandler);
        setCrashActions(m_savedActions);
        delete m_data;
    }

    // A wizard filled the way a pre-fill does it, shown on its first page.
    void open()
    {
        wizard = new TFeedbackWizardForm();
        wizard->LoadConfig();
        wizard->CreateQuestions(QString());
        wizard->PrepareValues(QStringLiteral(R"({
            "patient": {"lastname": "Muster", "firstname": "Max", "gender": "male", "ssnr": "1237010180",
                        "zipcity": "A-1010 Wien", "street": "Hauptstraße 1"},
            "referrer": {"name": "Dr. Anna Berger", "mailbox": "ME100200", "street": "Ring 5",
                         "zipcity": "1010 Wien"},
            "referral": {"diagnosis": "Lumbalgie", "therapist": "Eva Huber",
                         "therapistextension": "Physiotherapeutin", "therapistfield": "63",
                         "therapistmailbox": "ME300400", "start": "2024-03-01", "end": "2024-04-30"}})"));
        wizard->resize(1000, 800);
        wizard->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
    }
    void click(QPushButton *AButton)
    {
        ASSERT_TRUE(AButton->isVisible() && AButton->isEnabled()) << AButton->objectName().toStdString();
        QTest::mouseClick(AButton, Qt::LeftButton);
    }
    void toLetter()
    {
        for (int page = 0; page < TFeedbackWizardForm::PagePublish; ++page)
            click(wizard->cmdNext);
        ASSERT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PagePublish);
    }
    // The wizard on its letter page, the letter in the office and the editor focused.
    void openLetter()
    {
        open();
        toLetter();
        ASSERT_TRUE(QTest::qWaitFor([this] { return wizard->LetterReady(); }, 120000))
            << wizard->lblPreviewError->text().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([this] { return wizard->RichEditControl->hasFocus(); }, 5000));
    }
    QByteArray letterPdf() { return testing::letterPdf(wizard); }
    void expectLetterShown()
    {
        ASSERT_TRUE(wizard->LetterReady()) << wizard->lblPreviewError->text().toStdString();
        EXPECT_EQ(wizard->RichEditControl->state(), OfficeEditor::State::Ready);
        EXPECT_FALSE(wizard->lblPreviewBusy->isVisible());
        EXPECT_FALSE(wizard->lblPreviewError->isVisible());
        EXPECT_TRUE(wizard->cmdFinish->isEnabled());
        EXPECT_TRUE(wizard->cmdExportPDF->isEnabled());
        EXPECT_TRUE(pdfText(letterPdf()).contains(QStringLiteral("Max Muster (1237010180)")));
    }
    // Waits until the office has dealt with the input and the page shows its answer.
    bool settled()
    {
        return QTest::qWaitFor([this] { return !wizard->RichEditControl->isBusy(); }, 20000) &&
               (QTest::qWait(150), true) &&
               QTest::qWaitFor([this] { return !wizard->RichEditControl->isBusy(); }, 20000);
    }
    qint64 helperProcessId()
    {
        qint64 pid = 0;
        bool done = false;
        officeRenderer().runAsync(
            [](PdfRenderer &ARenderer) -> std::function<void()> {
                const qint64 id = ARenderer.helperProcessId();
                return [id] { answeredPid = id; };
            },
            wizard);
        done = QTest::qWaitFor([] { return answeredPid != 0; }, 10000);
        pid = answeredPid;
        answeredPid = 0;
        return done ? pid : 0;
    }
    // The newest result file in the export folder.
    QByteArray resultFile() const
    {
        const QFileInfoList files = QDir(m_dir.path()).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files,
                                                                     QDir::Time);
        if (files.isEmpty())
            return QByteArray();
        QFile file(files.first().filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString exportFolder() const { return m_dir.path(); }
    static inline qint64 answeredPid = 0;

    testing::MessageRecorder messages;
    QPointer<TFeedbackWizardForm> wizard;
    QStringList crashes;

private:
    QTemporaryDir m_dir;
    TmodData *m_data = nullptr;
    CrashActions m_savedActions;
    int m_crashHandler = 0;
};

TEST_F(LetterPreview, WindowAnswersWhileTheOfficeLoadsAndRenders)
{
    open();
    toLetter();
    // The office is still loading: the page says so and the buttons work.
    EXPECT_TRUE(wizard->PreviewBusy());
    EXPECT_TRUE(wizard->lblPreviewBusy->isVisible());
    EXPECT_FALSE(wizard->LetterReady());
    EXPECT_FALSE(wizard->cmdFinish->isEnabled()); // enabled once the office has the letter
    EXPECT_FALSE(DocumentRendererIdle());
    click(wizard->cmdBack);
    EXPECT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PageContent);
    EXPECT_FALSE(wizard->lblPreviewBusy->isVisible());
    wizard->memContent->setPlainText(QStringLiteral("Nachgetragen während das Office lädt."));
    click(wizard->cmdNext);
    EXPECT_TRUE(wizard->lblPreviewBusy->isVisible());

    StallMeter meter;
    meter.start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard->PreviewBusy(); }, 120000));
    // Loading the office takes seconds; the event loop never waited for it.
    EXPECT_LT(meter.longestMs(), 1000);
    expectLetterShown();
    // The letter of the second visit, not the dropped first one.
    EXPECT_TRUE(pdfText(letterPdf()).contains(QStringLiteral("Nachgetragen während das Office lädt.")));
    EXPECT_TRUE(messages.isEmpty()) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(QLatin1Char('\n')).toStdString();
}

TEST_F(LetterPreview, AbbrechenWhileTheOfficeRendersClosesTheWizard)
{
    open();
    toLetter();
    ASSERT_TRUE(wizard->PreviewBusy());
    messages.answer(mrYes); // the letter begun is thrown away only when the user says so
    click(wizard->cmdCancel);
    EXPECT_TRUE(QTest::qWaitFor([this] { return wizard.isNull(); }, 5000));
    EXPECT_FALSE(DocumentRendererIdle()); // the office is still at it; its answer finds no page
    ASSERT_TRUE(QTest::qWaitFor([] { return DocumentRendererIdle(); }, 120000));
    QTest::qWait(100);
    EXPECT_EQ(messages.shownTexts(),
              QStringList{QStringLiteral("Möchten Sie die Rückmeldung wirklich verwerfen?")});
    messages.clear();
    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(QLatin1Char('\n')).toStdString();

    // The next wizard gets its letter from the same office.
    open();
    toLetter();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard->PreviewBusy(); }, 60000));
    expectLetterShown();
}

// The user takes longer to reach the letter than the office takes to load, with the event loop running
// all the time: the letter must come at once, not after the start time limit.
TEST_F(LetterPreview, FirstLetterLongAfterTheWizardOpened)
{
    open();
    QTest::qWait(12000);
    toLetter();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !wizard->PreviewBusy(); }, 15000));
    expectLetterShown();
    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(QLatin1Char('\n')).toStdString();
}

// What the therapist types into the letter on the page is what the doctor gets: typed with key events,
// a word made bold, delivered with Fertigstellen; the result file's PDF holds the sentence and the word
// in a bold font.
TEST_F(LetterPreview, TypedAndBoldTextIsDelivered)
{
    openLetter();
    OfficeEditor *editor = wizard->RichEditControl;
    // Zoomed to the page width: the page's width is the editor's width less 100 pixels.
    const double pageWidth = 11906 * editor->logicalDpiX() / 1440.0;
    EXPECT_NEAR(editor->zoom() * pageWidth, editor->width() - 100, 2.0);
    EXPECT_EQ(editor->horizontalScrollBar()->maximum(), 0);

    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("Die Therapie verlief erfolgreich"));
    QTest::keyClick(editor, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(editor, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClick(editor, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral(" und schmerzfrei."));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(wizard->LetterEdited());

    StallMeter meter;
    meter.start();
    click(wizard->cmdFinish);
    EXPECT_TRUE(wizard->Delivering());
    EXPECT_FALSE(wizard->cmdFinish->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard.isNull(); }, 60000));
    EXPECT_LT(meter.longestMs(), 1000); // the office exported on its own thread
    EXPECT_EQ(messages.shownTexts(), QStringList{QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt.")});

    const QByteArray result = resultFile();
    const QByteArray pdf = result.mid(result.indexOf("%PDF-"));
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    const QString text = pdfText(pdf).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Die Therapie verlief erfolgreich und schmerzfrei."))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Max Muster (1237010180)")));
    const QStringList bold = boldWords(pdf);
    EXPECT_TRUE(bold.contains(QStringLiteral("erfolgreich"))) << bold.join(QLatin1Char(' ')).toStdString();
    for (const QString &plain : {QStringLiteral("Therapie"), QStringLiteral("schmerzfrei.")})
        EXPECT_FALSE(bold.contains(plain)) << plain.toStdString();
    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(QLatin1Char('\n')).toStdString();
}

// The office's helper killed while the letter is edited: a German message, the page offers to build the
// letter again, and the rebuilt letter is edited and delivered as usual.
TEST_F(LetterPreview, HelperKilledWhileEditingOffersTheLetterAgain)
{
    open();
    toLetter();
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard->LetterReady(); }, 120000));
    QTest::keyClicks(wizard->RichEditControl, QStringLiteral("Verloren"));
    ASSERT_TRUE(settled());
    const qint64 pid = helperProcessId();
    ASSERT_NE(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !messages.isEmpty(); }, 20000));
    ASSERT_EQ(messages.shownTexts().size(), 1);
    EXPECT_TRUE(messages.shownTexts().first().contains(QStringLiteral("Ihre Änderungen am Brief")));
    messages.clear();
    EXPECT_TRUE(wizard->lblPreviewError->isVisible());
    EXPECT_TRUE(wizard->lblPreviewError->text().contains(QStringLiteral("verloren")));
    EXPECT_FALSE(wizard->cmdFinish->isEnabled());
    EXPECT_FALSE(wizard->cmdExportPDF->isEnabled());

    // Keys on the lost letter go nowhere; the offer builds it on a new helper.
    QTest::keyClicks(wizard->RichEditControl, QStringLiteral("weg"));
    click(wizard->cmdRebuildLetter);
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard->LetterReady(); }, 120000))
        << wizard->lblPreviewError->text().toStdString();
    EXPECT_FALSE(wizard->cmdRebuildLetter->isVisible());
    EXPECT_FALSE(wizard->lblPreviewError->isVisible());
    QTest::keyClick(wizard->RichEditControl, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(wizard->RichEditControl, QStringLiteral(" Wieder bearbeitet."));
    ASSERT_TRUE(settled());
    const QString text = pdfText(letterPdf()).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Wieder bearbeitet."))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Verloren")));
    EXPECT_TRUE(messages.isEmpty()) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(QLatin1Char('\n')).toStdString();
}

// Going back from an edited letter asks first, "Nein" keeping the letter; going back rebuilds it from the
// entries when the page is entered again.
TEST_F(LetterPreview, BackFromAnEditedLetterAsksAndRebuilds)
{
    open();
    toLetter();
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard->LetterReady(); }, 120000));
    // Unedited: back without a question.
    click(wizard->cmdBack);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PageContent);
    click(wizard->cmdNext);
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard->LetterReady(); }, 60000));

    QTest::keyClick(wizard->RichEditControl, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(wizard->RichEditControl, QStringLiteral(" Bearbeitet"));
    ASSERT_TRUE(settled());
    messages.answer(1); // "Nein", the first button and the default
    click(wizard->cmdBack);
    EXPECT_EQ(messages.shownTexts(),
              QStringList{QStringLiteral("Ihre Änderungen am Brief gehen verloren. Trotzdem zurück?")});
    EXPECT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PagePublish);
    EXPECT_TRUE(pdfText(letterPdf()).contains(QStringLiteral("Bearbeitet")));

    messages.clear();
    messages.answer(2); // "Ja"
    click(wizard->cmdBack);
    EXPECT_EQ(wizard->ActivePageIndex(), TFeedbackWizardForm::PageContent);
    wizard->memContent->setPlainText(QStringLiteral("Neue Bemerkung."));
    click(wizard->cmdNext);
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard->LetterReady(); }, 60000));
    const QString text = pdfText(letterPdf());
    EXPECT_FALSE(text.contains(QStringLiteral("Bearbeitet")));
    EXPECT_TRUE(text.contains(QStringLiteral("Neue Bemerkung.")));
    EXPECT_FALSE(wizard->LetterEdited());
    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(QLatin1Char('\n')).toStdString();
}

// A template of the user's own that the office cannot open (its package lacks the list of its parts' types,
// which the program's own reader does not need): the user is told which file, and the letter is made from
// the built-in template, shown, edited and delivered as usual.
TEST_F(LetterPreview, TemplateTheOfficeCannotOpenGivesWayToTheBuiltInOne)
{
    DocxPackage package;
    package.load(testing::readFileBytes(BuiltInTemplateResource));
    package.remove(QStringLiteral("[Content_Types].xml"));
    QByteArray body = package.data(QStringLiteral("word/document.xml"));
    ASSERT_TRUE(body.contains("Physiotherapeutischer Bericht"));
    body.replace("Physiotherapeutischer Bericht", "Bericht der eigenen Vorlage");
    package.setData(QStringLiteral("word/document.xml"), body);
    const QString own = QDir(exportFolder()).filePath(QStringLiteral("eigene Vorlage.docx"));
    ASSERT_TRUE(testing::writeFileBytes(own, package.save()));
    rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback"), QStringLiteral("/tf:") + own});

    open();
    toLetter();
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard->LetterReady(); }, 120000))
        << wizard->lblPreviewError->text().toStdString();
    ASSERT_EQ(messages.shownTexts().size(), 1) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(messages.shownTexts().first(),
              QStringLiteral("Die Dokumentvorlage \"%1\" konnte nicht geladen werden. Der Brief wird mit der "
                             "eingebauten Vorlage erstellt.")
                  .arg(own));
    messages.clear();
    expectLetterShown();
    const QString text = pdfText(letterPdf());
    EXPECT_TRUE(text.contains(QStringLiteral("Physiotherapeutischer Bericht")));
    EXPECT_FALSE(text.contains(QStringLiteral("eigenen Vorlage")));

    QTest::keyClick(wizard->RichEditControl, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(wizard->RichEditControl, QStringLiteral(" Nachtrag."));
    ASSERT_TRUE(settled());
    click(wizard->cmdFinish);
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard.isNull(); }, 60000));
    EXPECT_EQ(messages.shownTexts(),
              QStringList{QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt.")});
    const QByteArray result = resultFile();
    EXPECT_TRUE(
        pdfText(result.mid(result.indexOf("%PDF-"))).simplified().contains(QStringLiteral("Nachtrag.")));
    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(QLatin1Char('\n')).toStdString();
}

// The office's own keys, the clipboard and the ruler on the letter page: a paragraph centred with Ctrl+E
// and enlarged with Ctrl+], one indented 2 cm by dragging the ruler's left marker, a bold word copied and
// pasted further down. The result file's PDF has them where and as they were set.
TEST_F(LetterPreview, CentredLargerIndentedAndPastedTextIsDelivered)
{
    openLetter();
    OfficeEditor *editor = wizard->RichEditControl;

    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("Zentriert und gross"));
    QTest::keyClick(editor, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(editor, Qt::Key_E, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(editor, Qt::Key_BracketRight, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_L, Qt::ControlModifier);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(editor, Qt::Key_BracketLeft, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("Eingezogen mit Nachdruck"));
    QTest::keyClick(editor, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(editor, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClick(editor, Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == QStringLiteral("Nachdruck"); },
                                20000));
    // The office reports its ruler once it has laid the page out.
    ASSERT_TRUE(QTest::qWaitFor([editor] { return editor->ruler().valid; }, 20000));
    const OfficeEditor::Ruler ruler = editor->ruler();
    ASSERT_EQ(ruler.left, 0);

    // The page's left edge on the ruler: the first white of the paper in the editor's view, where the
    // ruler has the same column.
    const QImage view = editor->viewport()->grab().toImage();
    int paperEdge = -1;
    for (int x = 0; x < view.width() && paperEdge < 0; ++x)
        if (view.pixel(x, view.height() / 2) == qRgb(255, 255, 255))
            paperEdge = x;
    ASSERT_GT(paperEdge, 0);
    OfficeRuler *rulerWidget = wizard->rulHorizontal;
    const int origin = rulerWidget->mapFromGlobal(editor->viewport()->mapToGlobal(QPoint(paperEdge, 0))).x();
    const double pixelsPerTwip = editor->zoom() * editor->logicalDpiX() / 1440.0;
    const auto column = [&](int twips) { return origin + int(std::lround(twips * pixelsPerTwip)); };
    const int twoCm = 1134;
    const int y = rulerWidget->height() - 3;
    QTest::mousePress(rulerWidget, Qt::LeftButton, {}, QPoint(column(ruler.textLeft), y));
    for (int step = 1; step <= 4; ++step) {
        const QPoint at(column(ruler.textLeft + twoCm * step / 4), y);
        QMouseEvent move(QEvent::MouseMove, at, rulerWidget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(rulerWidget, &move);
    }
    QTest::mouseRelease(rulerWidget, Qt::LeftButton, {}, QPoint(column(ruler.textLeft + twoCm), y));
    ASSERT_TRUE(settled());

    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("Kopie: "));
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(settled());

    click(wizard->cmdFinish);
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard.isNull(); }, 60000));
    const QByteArray result = resultFile();
    const QByteArray pdf = result.mid(result.indexOf("%PDF-"));
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    const std::vector<PdfLine> lines = pdfLines(pdf);
    const PdfLine *body = lineWith(lines, QStringLiteral("Diagnose:"));
    const PdfLine *centred = lineWith(lines, QStringLiteral("Zentriert und gross"));
    const PdfLine *indented = lineWith(lines, QStringLiteral("Eingezogen mit"));
    const PdfLine *copy = lineWith(lines, QStringLiteral("Kopie:"));
    ASSERT_TRUE(body && centred && indented && copy) << pdfText(pdf).toStdString();
    // Points are twentieths of twips; the ruler measured the page in twips.
    const double near = 3;
    EXPECT_NEAR(centred->left + centred->width / 2, (ruler.textLeft + ruler.textRight) / 40.0, near);
    EXPECT_GE(centred->size, body->size * 13 / 10) << centred->size << " " << body->size;
    EXPECT_NEAR(body->left, ruler.textLeft / 20.0, near);
    EXPECT_NEAR(indented->left, (ruler.textLeft + twoCm) / 20.0, near);
    EXPECT_NEAR(copy->left, (ruler.textLeft + twoCm) / 20.0, near); // the next paragraph keeps the indent
    const QStringList bold = boldWords(pdf);
    EXPECT_EQ(bold.count(QStringLiteral("Nachdruck")), 2) << bold.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(bold.contains(QStringLiteral("Kopie:")));
    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(QLatin1Char('\n')).toStdString();
}

// The letter page's lines of the category "mv.app.letter", each with whether the office's tiles of the
// letter had been painted into the editor's view when it came; the category switched on meanwhile.
class LetterSignRecorder : public QObject {
public:
    explicit LetterSignRecorder(OfficeEditor *AEditor)
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LetterSignRecorder::handle);
        QLoggingCategory::setFilterRules(QStringLiteral("mv.app.letter.info=true"));
        AEditor->viewport()->installEventFilter(this);
        connect(AEditor, &OfficeEditor::repainted, this, [this] { m_tilesIn = true; });
    }
    ~LetterSignRecorder() override
    {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // Before the next letter is opened: its own tiles are awaited.
    void nextLetter() { m_tilesIn = m_tilesPainted = false; }

    struct Sign {
        QString text;
        bool tilesPainted;
    };
    std::vector<Sign> signs;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Paint && m_tilesIn)
            m_tilesPainted = true;
        return false;
    }

private:
    static void handle(QtMsgType AType, const QMessageLogContext &AContext, const QString &AText)
    {
        if (s_current && AContext.category && QByteArray(AContext.category) == "mv.app.letter")
            s_current->signs.push_back({AText, AType == QtInfoMsg && s_current->m_tilesPainted});
        else if (s_current && s_current->m_previous)
            s_current->m_previous(AType, AContext, AText);
    }

    static inline LetterSignRecorder *s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    bool m_tilesIn = false;
    bool m_tilesPainted = false;
};

// The line a caller outside the program times the letter by: one for each letter opened, only once the
// office's first tiles of it were painted into the editor's view, naming that view on the screen; none while
// the category is off.
TEST_F(LetterPreview, LetterOnScreenLineFollowsThePaintOfTheFirstTiles)
{
    open();
    auto recorder = std::make_unique<LetterSignRecorder>(wizard->RichEditControl);
    toLetter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder->signs.empty(); }, 120000));
    QWidget *view = wizard->RichEditControl->viewport();
    const QPoint at = view->mapToGlobal(QPoint(0, 0));
    const QString expected = QStringLiteral("letter on screen: view at %1,%2 size %3x%4")
                                 .arg(at.x())
                                 .arg(at.y())
                                 .arg(view->width())
                                 .arg(view->height());
    EXPECT_EQ(recorder->signs.front().text, expected);
    EXPECT_TRUE(recorder->signs.front().tilesPainted);

    // The next letter of the same page gets a line of its own, after its own tiles.
    ASSERT_TRUE(settled());
    click(wizard->cmdBack);
    recorder->nextLetter();
    click(wizard->cmdNext);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->signs.size() >= 2; }, 60000));
    EXPECT_TRUE(recorder->signs.back().tilesPainted);
    ASSERT_TRUE(settled());
    QTest::qWait(200);
    EXPECT_EQ(recorder->signs.size(), 2u);

    // Switched off, the page writes nothing.
    recorder.reset();
    int lines = 0;
    static int *counted = nullptr;
    counted = &lines;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &AContext, const QString &) {
            if (AContext.category && QByteArray(AContext.category) == "mv.app.letter")
                ++*counted;
        });
    click(wizard->cmdBack);
    click(wizard->cmdNext);
    ASSERT_TRUE(QTest::qWaitFor([this] { return wizard->LetterReady(); }, 60000));
    ASSERT_TRUE(settled());
    qInstallMessageHandler(previous);
    EXPECT_EQ(lines, 0);
    EXPECT_TRUE(crashes.isEmpty()) << crashes.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace mv
