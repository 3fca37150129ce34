// The office's editing view against the real office, the way a user meets it: key and mouse events on the
// widget, the event loop running, the edited document exported by the office.
#include "platform/pdf/OfficeEditor.h"
#include "platform/richedit/DocxDocument.h"
#include "platform/tests/DocxFixture.h"
#include "platform/tests/RealOffice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QMenu>
#include <QPdfDocument>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace mv;
using namespace mv::testing;

namespace {

QByteArray twoParagraphs()
{
    return docxPackage(documentXml("<w:p><w:r><w:t>Erste Zeile</w:t></w:r></w:p>"
                                   "<w:p><w:r><w:t>Zweite Zeile</w:t></w:r></w:p>"
                                   "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>"));
}

QString pdfText(const QByteArray &pdf)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    QString text;
    for (int page = 0; page < document.pageCount(); ++page)
        text += document.getAllText(page).text() + QLatin1Char('\n');
    return text;
}

// One office for all cases: loading it takes seconds.
class OfficeEditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { office = new BackgroundPdfRenderer(realHelperOptions()); }
    static void TearDownTestSuite()
    {
        delete office;
        office = nullptr;
    }
    void SetUp() override
    {
        editor = std::make_unique<OfficeEditor>();
        editor->resize(900, 700);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        editor->open(*office, twoParagraphs());
        ASSERT_TRUE(QTest::qWaitFor([this] { return editor->state() != OfficeEditor::State::Loading; }, 120000));
        ASSERT_TRUE(editor->isReady());
        editor->setFocus();
        ASSERT_TRUE(settle());
    }
    void TearDown() override { editor.reset(); }

    // Waits until the office dealt with all input and the view shows its answer.
    bool settle()
    {
        return QTest::qWaitFor([this] { return !editor->isBusy(); }, 20000) && (QTest::qWait(150), true) &&
               QTest::qWaitFor([this] { return !editor->isBusy(); }, 20000);
    }
    QByteArray exported(const QByteArray &format)
    {
        QByteArray result;
        QString error;
        bool done = false;
        editor->exportDocument(format, [&](const QByteArray &bytes, const QString &message) {
            result = bytes;
            error = message;
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return result;
    }
    QString text()
    {
        DocxDocument document;
        document.loadFromBytes(exported("docx"));
        return document.parts().front().text();
    }
    // Where a point of the document (twips) is on the view.
    QPoint at(int x, int y) const
    {
        const double scale = editor->zoom() * editor->logicalDpiX() / 1440.0;
        const int width = int(editor->documentSize().width() * scale);
        const int left = width < editor->viewport()->width() ? (editor->viewport()->width() - width) / 2 : 0;
        return QPoint(left + int(x * scale), int(y * scale) - 0);
    }

    static BackgroundPdfRenderer *office;
    std::unique_ptr<OfficeEditor> editor;
};

BackgroundPdfRenderer *OfficeEditorTest::office = nullptr;

TEST_F(OfficeEditorTest, ShowsTheOfficesTilesAndTheCursor)
{
    // The office painted the page: white paper with dark letters, not the empty view's grey.
    const QImage shown = editor->viewport()->grab().toImage();
    int dark = 0;
    int white = 0;
    for (int y = 0; y < shown.height(); y += 2)
        for (int x = 0; x < shown.width(); x += 2) {
            const int gray = qGray(shown.pixel(x, y));
            dark += gray < 100;
            white += gray > 245;
        }
    EXPECT_GT(white, shown.width() * shown.height() / 16);
    EXPECT_GT(dark, 20);
    EXPECT_GT(editor->cursorRect().height(), 0); // a caret is as wide as nothing
    EXPECT_GT(editor->documentSize().height(), 16000);
}

TEST_F(OfficeEditorTest, KeysInputMethodAndUndoReachTheDocument)
{
    QTest::keyClick(editor.get(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(editor.get(), QStringLiteral("Neu "));
    // A dead key and its letter: the input method commits the composed character.
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("ü"));
    QApplication::sendEvent(editor.get(), &composed);
    QTest::keyClicks(editor.get(), QStringLiteral("berx"));
    QTest::keyClick(editor.get(), Qt::Key_Backspace);
    QTest::keyClick(editor.get(), Qt::Key_End);
    QTest::keyClick(editor.get(), Qt::Key_Return);
    QTest::keyClicks(editor.get(), QStringLiteral("Mitte"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(editor->isModified());
    const QString typed = text();
    EXPECT_TRUE(typed.contains(QStringLiteral("Neu überErste Zeile"))) << typed.toStdString();
    EXPECT_TRUE(typed.contains(QStringLiteral("Mitte"))) << typed.toStdString();

    QTest::keyClick(editor.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(text().contains(QStringLiteral("Mitte")));
    QTest::keyClick(editor.get(), Qt::Key_Y, Qt::ControlModifier);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(text().contains(QStringLiteral("Mitte")));
}

TEST_F(OfficeEditorTest, SelectionCopyCutAndPasteGoThroughTheSystemClipboard)
{
    // A double click on "Zweite" selects the word.
    const std::vector<QRect> none = editor->selectionRects();
    EXPECT_TRUE(none.empty());
    QTest::keyClick(editor.get(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_Down);
    ASSERT_TRUE(settle());
    const QRect line = editor->cursorRect();
    const QPoint word = at(line.x() + 200, line.y() + line.height() / 2) +
                        QPoint(0, -editor->verticalScrollBar()->value());
    QTest::mouseDClick(editor->viewport(), Qt::LeftButton, {}, word);
    ASSERT_TRUE(settle());
    ASSERT_FALSE(editor->selectionRects().empty());
    QApplication::clipboard()->clear();
    QTest::keyClick(editor.get(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(settle());
    EXPECT_EQ(QApplication::clipboard()->text().trimmed(), QStringLiteral("Zweite"));

    // Cut from the context menu's action, then paste at the start.
    editor->cutAction()->trigger();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(text().contains(QStringLiteral("Zweite")));
    QTest::keyClick(editor.get(), Qt::Key_Home, Qt::ControlModifier);
    QApplication::clipboard()->setText(QStringLiteral("Eingefügt "));
    QTest::keyClick(editor.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(text().startsWith(QStringLiteral("Eingefügt Erste"))) << text().toStdString();

    // Shift and the cursor keys select too; Ctrl+A all of it.
    QTest::keyClick(editor.get(), Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(settle());
    EXPECT_EQ(QApplication::clipboard()->text().trimmed(), QStringLiteral("Eingefügt"));
    QTest::keyClick(editor.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("Zeile")));
}

TEST_F(OfficeEditorTest, BoldTypedTextIsExportedAsPdf)
{
    QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_Space);
    QTest::keyClicks(editor.get(), QStringLiteral("kr"));
    QInputMethodEvent umlaut;
    umlaut.setCommitString(QStringLiteral("ä"));
    QApplication::sendEvent(editor.get(), &umlaut);
    QTest::keyClicks(editor.get(), QStringLiteral("ftig"));
    QTest::keyClick(editor.get(), Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(settle());
    EXPECT_EQ(editor->commandState(".uno:Bold"), "true");
    const QByteArray pdf = exported("pdf");
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdfText(pdf).contains(QStringLiteral("Zweite Zeile kräftig"))) << pdfText(pdf).toStdString();
}

TEST_F(OfficeEditorTest, AKilledHelperEndsTheSessionWithAReason)
{
    QString reason;
    QObject::connect(editor.get(), &OfficeEditor::lost, [&](const QString &text) { reason = text; });
    qint64 pid = 0;
    bool asked = false;
    office->runAsync(
        [&pid](PdfRenderer &renderer) -> std::function<void()> {
            const qint64 id = renderer.helperProcessId();
            return [&pid, id] { pid = id; };
        },
        editor.get());
    QTimer::singleShot(0, [&] { asked = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pid != 0; }, 10000));
    ASSERT_TRUE(asked);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reason.isEmpty(); }, 20000));
    EXPECT_EQ(editor->state(), OfficeEditor::State::Lost);
    // The input of a lost session goes nowhere and hangs nothing; a new document opens on a new helper.
    QTest::keyClicks(editor.get(), QStringLiteral("weg"));
    editor->open(*office, twoParagraphs());
    ASSERT_TRUE(QTest::qWaitFor([this] { return editor->state() != OfficeEditor::State::Loading; }, 120000));
    ASSERT_TRUE(editor->isReady());
    QTest::keyClicks(editor.get(), QStringLiteral("Wieder da "));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(text().contains(QStringLiteral("Wieder da Erste"))) << text().toStdString();
}

// A helper that stops answering while the document is edited: the next input finds out within the time
// limit, and the session ends with a reason instead of the view waiting for ever.
TEST_F(OfficeEditorTest, AHungHelperEndsTheSessionWithAReason)
{
    QString reason;
    QObject::connect(editor.get(), &OfficeEditor::lost, [&](const QString &text) { reason = text; });
    office->runAsync(
        [](PdfRenderer &renderer) -> std::function<void()> {
            ::kill(pid_t(renderer.helperProcessId()), SIGSTOP);
            return [] {};
        },
        editor.get());
    QTest::qWait(200);
    QElapsedTimer timer;
    timer.start();
    QTest::keyClicks(editor.get(), QStringLiteral("x"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reason.isEmpty(); }, 40000));
    EXPECT_LT(timer.elapsed(), 25000);
    EXPECT_TRUE(reason.contains(QStringLiteral("antwortet"))) << reason.toStdString();
    EXPECT_EQ(editor->state(), OfficeEditor::State::Lost);
}

namespace {

// What the screen shows of the view: the window's backing store, not a fresh paint of the widget.
QImage onScreen(OfficeEditor &editor)
{
    const QPoint at = editor.viewport()->mapTo(&editor, QPoint(0, 0));
    return editor.screen()
        ->grabWindow(editor.winId(), at.x(), at.y(), editor.viewport()->width(), editor.viewport()->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The helper stops while the user types on, right after the office answered the keys before: every key
// sent is still checked, and the page hears of the hang within the time limit instead of typing into
// nothing.
TEST_F(OfficeEditorTest, AHelperStoppedWhileTypingIsNoticedWithinTheLimit)
{
    QString reason;
    QObject::connect(editor.get(), &OfficeEditor::lost, [&](const QString &text) { reason = text; });
    QTest::keyClicks(editor.get(), QStringLiteral("ab"));
    ASSERT_TRUE(settle());
    QTest::qWait(3500);
    // A key the office answers and paints, then the stop, then more keys soon after the answer.
    QElapsedTimer sinceAnswered;
    sinceAnswered.start();
    QTest::keyClicks(editor.get(), QStringLiteral("c"));
    ASSERT_TRUE(settle());
    qint64 pid = 0;
    office->runAsync(
        [&pid](PdfRenderer &renderer) -> std::function<void()> {
            const qint64 id = renderer.helperProcessId();
            ::kill(pid_t(id), SIGSTOP);
            return [&pid, id] { pid = id; };
        },
        editor.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pid != 0; }, 5000));
    const auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); }); // for a helper left stopped
    QElapsedTimer timer;
    timer.start();
    QTest::keyClicks(editor.get(), QStringLiteral("de"));
    ASSERT_LT(sinceAnswered.elapsed(), 2500) << "the keys came too late to show the fault";
    // The check comes 3 s after the keys, its answer may take the 10 s limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reason.isEmpty(); }, 30000)) << "the hang went unnoticed";
    EXPECT_LT(timer.elapsed(), 3000 + 10000 + 3000);
    EXPECT_TRUE(reason.contains(QStringLiteral("antwortet"))) << reason.toStdString();
    EXPECT_EQ(editor->state(), OfficeEditor::State::Lost);
}

// Zooming out leaves nothing of the larger page on the screen: around the smaller page there is only the
// view's grey, and the page itself is the office's new paint.
TEST_F(OfficeEditorTest, NoTileOfTheOldZoomStaysOnScreen)
{
    // Both pages fit the view: no scroll bar comes or goes, which would repaint all of it anyway.
    editor->setZoom(0.5);
    ASSERT_TRUE(settle());
    const QImage large = onScreen(*editor);
    const QRect largePage = editor->toView(QRect(QPoint(0, 0), editor->documentSize()));
    ASSERT_TRUE(large.rect().contains(largePage));
    ASSERT_EQ(large.pixel(largePage.left() + 3, largePage.bottom() - 3), qRgb(255, 255, 255));

    editor->setZoom(0.3);
    ASSERT_TRUE(settle());
    QTest::qWait(100);
    const QImage small = onScreen(*editor);
    const QRect page = editor->toView(QRect(QPoint(0, 0), editor->documentSize()));
    ASSERT_LT(page.bottom(), small.height() - 20);
    int stale = 0;
    for (int y = 0; y < small.height(); y += 4)
        for (int x = 0; x < small.width(); x += 4)
            if (!page.adjusted(-2, -2, 2, 2).contains(x, y) && small.pixel(x, y) != qRgb(0xd0, 0xd0, 0xd0))
                ++stale;
    EXPECT_EQ(stale, 0);
    // The page shows at its new size: white paper right inside its edges.
    EXPECT_EQ(small.pixel(page.left() + 3, page.bottom() - 3), qRgb(255, 255, 255));
}

// The ruler over the editor shows the page's text width and the indents of the paragraph the cursor is in,
// as the office reports them, where the editor shows that paragraph; moving into another paragraph moves
// the markers.
TEST_F(OfficeEditorTest, RulerShowsTextWidthAndTheCurrentParagraphsIndents)
{
    // A4, 3 cm left and 2 cm right margin; the second paragraph indented 1 cm left, 1.5 cm right, its first
    // line 0.5 cm more.
    editor->open(*office, docxPackage(documentXml(
                              "<w:p><w:r><w:t>Ohne Einzug</w:t></w:r></w:p>"
                              "<w:p><w:pPr><w:ind w:left=\"567\" w:right=\"850\" w:firstLine=\"284\"/>"
                              "</w:pPr><w:r><w:t>Mit Einzug</w:t></w:r></w:p>"
                              "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
                              "<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" "
                              "w:left=\"1701\"/></w:sectPr>")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return editor->isReady(); }, 120000));
    // Over the editor's view, as the letter page has it.
    OfficeRuler ruler(editor.get(), editor.get());
    ruler.setGeometry(0, 0, editor->width(), ruler.sizeHint().height());
    ruler.show();
    ruler.raise();
    editor->setFocus();
    ASSERT_TRUE(settle());

    const int pageWidth = 11906, textLeft = 1701, textRight = 11906 - 1134;
    const int shift = editor->viewport()->mapTo(editor.get(), QPoint(0, 0)).x();
    // Where the page's left edge is on the screen: the first white of the paper in the editor's view.
    const QImage view = editor->viewport()->grab().toImage();
    int paperEdge = -1;
    for (int x = 0; x < view.width() && paperEdge < 0; ++x)
        if (view.pixel(x, view.height() / 2) == qRgb(255, 255, 255))
            paperEdge = x;
    ASSERT_GT(paperEdge, 0) << "the page is narrower than the view, grey on both sides";
    const double pixelsPerTwip = editor->zoom() * editor->logicalDpiX() / 1440.0;
    const auto column = [&](int twips) {
        return shift + paperEdge + int(std::lround(twips * pixelsPerTwip));
    };
    const auto isMarker = [&](const QImage &AShown, int ATwips, bool ABottom) {
        return AShown.pixel(column(ATwips), ABottom ? AShown.height() - 3 : 3) ==
               ruler.palette().color(QPalette::Text).rgb();
    };
    struct Case {
        Qt::Key key;
        int left, right, firstLine;
    };
    // Ctrl+End: the indented paragraph; Ctrl+Home: the plain first one. The office reports indents in
    // hundredths of an inch: twips within that rounding.
    const int near = 8;
    for (const Case &c : {Case{Qt::Key_End, 567, 850, 284}, Case{Qt::Key_Home, 0, 0, 0}}) {
        QTest::keyClick(editor.get(), c.key, Qt::ControlModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(editor->ruler().left - c.left) <= near; }, 20000))
            << editor->ruler().left;
        ASSERT_TRUE(settle());
        const OfficeEditor::Ruler r = editor->ruler();
        ASSERT_TRUE(r.valid);
        EXPECT_NEAR(r.pageWidth, pageWidth, near);
        EXPECT_NEAR(r.textLeft, textLeft, near);
        EXPECT_NEAR(r.textRight, textRight, near);
        EXPECT_NEAR(r.right, c.right, near);
        EXPECT_NEAR(r.firstLine, c.firstLine, near);

        // What the user sees: the margins in a darker colour than the text area, the indent markers
        // (first line above, left and right below) where the paragraph's edges are on the page.
        QTest::qWait(50);
        const QImage shown = ruler.grab().toImage();
        EXPECT_EQ(shown.pixel(column(2), 3), ruler.palette().color(QPalette::Mid).rgb());
        EXPECT_NE(shown.pixel(column(-40), 3), ruler.palette().color(QPalette::Mid).rgb());
        EXPECT_EQ(shown.pixel(column(textLeft / 2), 3), ruler.palette().color(QPalette::Mid).rgb());
        EXPECT_EQ(shown.pixel(column(textLeft) + 20, 3), ruler.palette().color(QPalette::Base).rgb());
        EXPECT_EQ(shown.pixel(column(textRight) - 20, 3), ruler.palette().color(QPalette::Base).rgb());
        EXPECT_EQ(shown.pixel(column((textRight + pageWidth) / 2), 3),
                  ruler.palette().color(QPalette::Mid).rgb());
        EXPECT_TRUE(isMarker(shown, textLeft + c.left + c.firstLine, false));
        EXPECT_TRUE(isMarker(shown, textLeft + c.left, true));
        EXPECT_TRUE(isMarker(shown, textRight - c.right, true));
    }
}

} // namespace
