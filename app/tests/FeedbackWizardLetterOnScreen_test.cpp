// The letter page of the whole wizard window on a real X display, with the real office: keys pressed on
// the X server's keyboard (XTEST), so that Qt's own focus chain decides where they go, and the screen read
// back from the server as the user sees it.
#include "app/FeedbackWizardForm.h"
#include "app/bench/XClient.h"
#include "app/tests/FeedbackWizardTestSupport.h"

#include "platform/pdf/OfficeEditor.h"
#include "platform/richedit/DocxDocument.h"
#include "platform/richedit/DocxPackage.h"
#include "platform/testing/PrivateXServer.h"
#include "platform/tests/DocxFixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

namespace mv {
namespace {

// The program's windows go to a private Xvfb of this test program, started before the application object
// is made (Qt chooses its platform then) and ended after it; never to the desktop's display, where the keys
// pressed would go to whatever has its focus. Not while the tests are only listed.
bool onlyListingTests()
{
    QFile command(QStringLiteral("/proc/self/cmdline"));
    return command.open(QIODevice::ReadOnly) && command.readAll().contains("--gtest_list_tests");
}

class LetterXServer : public testing::PrivateXServer {
public:
    LetterXServer() : PrivateXServer(!onlyListingTests())
    {
        if (name().isEmpty())
            return;
        qputenv("DISPLAY", name().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
};

const LetterXServer xServer;

// X keysyms of the keys pressed.
constexpr xcb_keysym_t Tab = 0xff09, Return = 0xff0d, Home = 0xff50, End = 0xff57, F12 = 0xffc9,
                       Shift = 0xffe1, Control = 0xffe3;

class LetterOnScreen : public testing::WizardTest {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(xServer.name().isEmpty()) << "Xvfb could not be started";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        WizardTest::SetUp();
        qputenv("MV_PDFHELPER", MV_PDFHELPER_PATH);
        SetLetterOffice(nullptr); // the real office
        x = std::make_unique<testing::XClient>(xServer.name());
        open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
        wizard->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(wizard));
        toLetter();
        editor = wizard->RichEditControl;
        ASSERT_TRUE(QTest::qWaitFor([this] { return wizard->LetterReady(); }, 120000))
            << wizard->lblPreviewError->text().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([this] { return editor->hasFocus(); }, 5000));
        ASSERT_TRUE(settled());
    }
    void TearDown() override
    {
        delete wizard.data();
        EXPECT_TRUE(QTest::qWaitFor([] { return DocumentRendererIdle(); }, 120000));
        x.reset();
        WizardTest::TearDown();
    }

    // Keys pressed together (the modifiers first), then released; the window takes them from the server.
    void press(const std::vector<xcb_keysym_t> &AKeys)
    {
        x->pressKeys(AKeys);
        QTest::qWait(50);
    }
    // Lower-case letters, one key each.
    void type(const char *AText)
    {
        for (const char *c = AText; *c; ++c)
            press({xcb_keysym_t(*c)});
    }
    // The office has dealt with the input and the page shows its answer.
    bool settled()
    {
        QTest::qWait(200);
        return QTest::qWaitFor([this] { return !editor->isBusy(); }, 20000) && (QTest::qWait(150), true) &&
               QTest::qWaitFor([this] { return !editor->isBusy(); }, 20000);
    }
    // The letter's body as the office holds it, as Word XML.
    QString bodyXml()
    {
        QByteArray docx;
        bool done = false;
        editor->exportDocument("docx", [&](const QByteArray &ABytes, const QString &AError) {
            EXPECT_TRUE(AError.isEmpty()) << AError.toStdString();
            docx = ABytes;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
        DocxPackage package;
        package.load(docx);
        return QString::fromUtf8(package.data(QStringLiteral("word/document.xml")));
    }
    // The widget Qt's focus chain gives the focus next (or before) from the editor.
    QWidget *neighbour(bool ANext) const
    {
        for (QWidget *w = ANext ? editor->nextInFocusChain() : editor->previousInFocusChain(); w != editor;
             w = ANext ? w->nextInFocusChain() : w->previousInFocusChain())
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && w->window() == wizard)
                return w;
        return nullptr;
    }
    // What the screen shows of the editor's view, read from the X server.
    QImage onScreen()
    {
        QTest::qWait(300);
        return x->grab(QRect(editor->viewport()->mapToGlobal(QPoint(0, 0)), editor->viewport()->size()));
    }

    std::unique_ptr<testing::XClient> x;
    OfficeEditor *editor = nullptr;
};

// Tab and Shift+Tab are the letter's: a tab in the text, a list's level; the text typed next arrives. Ctrl+Tab
// and Ctrl+Shift+Tab go to the window's next and previous field, as in other editors.
TEST_F(LetterOnScreen, TabStaysInTheLetterAndCtrlTabLeavesIt)
{
    using Keys = std::vector<std::vector<xcb_keysym_t>>;
    struct Step {
        const char *name;
        Keys keys;
        const char *typed;     // typed after the keys
        bool leaves;           // the focus goes to the window's next (or previous) field
        bool back;
        const char *paragraph; // a text of the paragraph the letter then has...
        const char *xml;       // ...and what that paragraph's Word XML holds
    };
    const Step steps[] = {
        {"Tab", {{Control, End}, {Return}, {xcb_keysym_t('k')}, {Tab}}, "mango", false, false, "mango",
         ">k</w:t>.*<w:tab/>.*mango</w:t>"},
        {"a numbered paragraph", {{Return}, {F12}}, "papaya", false, false, "papaya", "<w:numPr>"},
        {"Tab at a list item's start", {{Home}, {Tab}}, "", false, false, "papaya", "<w:ilvl w:val=\"1\"/>"},
        {"Shift+Tab", {{Shift, Tab}, {End}}, "melone", false, false, "papayamelone", "<w:ilvl w:val=\"0\"/>"},
        {"Ctrl+Tab", {{Control, Tab}}, "quitte", true, false, "papayamelone", "^(?!.*<w:tab/>)"},
        {"Ctrl+Shift+Tab", {{Control, Shift, Tab}}, "feige", true, true, "papayamelone", "^(?!.*<w:tab/>)"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        editor->setFocus(Qt::OtherFocusReason); // back into the letter after a step that left it
        QWidget *const expected = step.leaves ? neighbour(!step.back) : editor;
        ASSERT_NE(expected, nullptr);
        for (const std::vector<xcb_keysym_t> &keys : step.keys)
            press(keys);
        type(step.typed);
        ASSERT_TRUE(settled());
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
        const QString body = bodyXml();
        const QString paragraph = testing::paragraphOf(body, QString::fromUtf8(step.paragraph));
        ASSERT_FALSE(paragraph.isEmpty()) << "no paragraph with " << step.paragraph;
        EXPECT_TRUE(paragraph.contains(QRegularExpression(QString::fromUtf8(step.xml),
                                                          QRegularExpression::DotMatchesEverythingOption)))
            << paragraph.toStdString();
        // What is typed after leaving goes to the field left for, not into the letter.
        EXPECT_EQ(body.contains(QString::fromUtf8(step.typed)), !step.leaves);
    }
}

// The pixels of the picture that show something other than the fresh one: ink or paper where the fresh
// picture has neither near that place (a pixel either way, for the tiles' edges). Blank paper and the grey
// around the page, where the office has not painted yet, are no stale picture.
int stalePixels(const QImage &AShown, const QImage &AFresh)
{
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <= 150;
    };
    const QRgb paper = qRgb(255, 255, 255);
    const QRgb grey = qRgb(0xd0, 0xd0, 0xd0);
    int stale = 0;
    for (int y = 1; y + 1 < AShown.height(); ++y)
        for (int x = 1; x + 1 < AShown.width(); ++x) {
            const QRgb shown = AShown.pixel(x, y);
            if (shown == paper || shown == grey)
                continue;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx)
                    found = near(shown, AFresh.pixel(x + dx, y + dy));
            stale += !found;
        }
    return stale;
}

// A resized window shows no piece of the old picture where the page no longer is, also before the office
// has painted the new size: compared with the office's fresh paint of that size.
TEST_F(LetterOnScreen, AResizeShowsNoStalePicture)
{
    // No caret blinking in the pictures compared.
    wizard->cmdBack->setFocus();
    struct Case {
        const char *name;
        QSize change;
    };
    const Case cases[] = {
        {"wider", QSize(240, 0)},
        {"narrower than the page", QSize(-240, 0)},
        {"taller and wider", QSize(120, 160)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(settled());
        // The office busy with something else meanwhile: its new tiles wait.
        std::atomic<bool> release = false;
        officeRenderer().runAsync(
            [&release](PdfRenderer &) -> std::function<void()> {
                while (!release)
                    QThread::msleep(5);
                return {};
            },
            wizard);
        const QSize before = editor->size();
        wizard->resize(wizard->size() + c.change);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->size() != before; }, 5000));
        const QImage shown = onScreen();
        release = true;
        ASSERT_TRUE(settled());
        const QImage fresh = onScreen();
        ASSERT_EQ(shown.size(), fresh.size());
        EXPECT_EQ(stalePixels(shown, fresh), 0);
    }
}

} // namespace
} // namespace mv
