// The letter page with the real office, the way the user meets it: the program's application object, the
// event loop running, mouse clicks on the wizard's buttons. The office loads and renders on its own
// thread; the window must keep answering meanwhile.
#include "app/FeedbackWizardForm.h"
#include "app/tests/AppTestSupport.h"

#include "app/modData.h"
#include "base/mvuAppEnvironment.h"
#include "base/testing/MessageRecorder.h"
#include "data/mvuDBUtils.h"
#include "platform/CrashGuard.h"
#include "platform/TaskDialog.h"
#include "platform/pdfview/PdfViewer.h"
#include "platform/rtl/SysUtils.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace mv {
namespace {

using testing::pdfText;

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
    void expectLetterShown()
    {
        ASSERT_TRUE(wizard->PreviewPDF().startsWith("%PDF-"))
            << wizard->lblPreviewError->text().toStdString();
        EXPECT_FALSE(wizard->RichEditControl->isEmpty());
        EXPECT_FALSE(wizard->lblPreviewBusy->isVisible());
        EXPECT_FALSE(wizard->lblPreviewError->isVisible());
        EXPECT_TRUE(pdfText(wizard->PreviewPDF()).contains(QStringLiteral("Max Muster (1237010180)")));
    }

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
    EXPECT_TRUE(wizard->PreviewPDF().isEmpty());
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
    EXPECT_TRUE(
        pdfText(wizard->PreviewPDF()).contains(QStringLiteral("Nachgetragen während das Office lädt.")));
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

} // namespace
} // namespace mv
