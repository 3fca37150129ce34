// The office's editing view against the real office, the way a user meets it: key and mouse events on the
// widget, the event loop running, the edited document exported by the office.
#include "platform/pdf/OfficeEditor.h"
#include "platform/richedit/DocxDocument.h"
#include "platform/richedit/DocxPackage.h"
#include "platform/tests/DocxFixture.h"
#include "platform/tests/RealOffice.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPdfDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <vector>

using namespace mv;
using namespace mv::testing;

namespace {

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

// Whether a run of the Word XML sets word in bold.
bool isBold(const QString &xml, const QString &word)
{
    const QRegularExpression run(QStringLiteral("<w:r>(?:(?!</w:r>).)*<w:b/>(?:(?!</w:r>).)*>") +
                                     QRegularExpression::escape(word) + QStringLiteral("</w:t>"),
                                 QRegularExpression::DotMatchesEverythingOption);
    return xml.contains(run);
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
    // The edited document's body as Word XML.
    QString bodyXml()
    {
        DocxPackage package;
        package.load(exported("docx"));
        return QString::fromUtf8(package.data(QStringLiteral("word/document.xml")));
    }
    void reopen(const QByteArray &docx)
    {
        editor->open(*office, docx);
        ASSERT_TRUE(QTest::qWaitFor([this] { return editor->isReady(); }, 120000));
        editor->setFocus();
        ASSERT_TRUE(settle());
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

// A key that changes nothing (Ctrl+End at the end) makes the office call nothing back. The letter typed
// after it is painted at once all the same, also while the view asks the office whether it is still
// alive a few seconds after such a key; and none of the letters is lost.
TEST_F(OfficeEditorTest, ALetterAfterAKeyThatChangedNothingIsPaintedAtOnce)
{
    int repaints = 0;
    QObject::connect(editor.get(), &OfficeEditor::repainted, [&] { ++repaints; });
    QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(settle());
    // From the key until the office moved the cursor past the letter and its tiles were put on screen.
    const auto typed = [&](QChar letter) {
        const int before = repaints;
        const int x = editor->cursorRect().x();
        QElapsedTimer timer;
        timer.start();
        QTest::keyClicks(editor.get(), QString(letter));
        return QTest::qWaitFor([&] { return editor->cursorRect().x() > x && repaints > before; }, 5000)
                   ? timer.elapsed()
                   : qint64(5000);
    };
    // In turns with letters typed after a letter, which the office answers: the same machine and load,
    // so a held-up letter shows as the difference.
    std::vector<qint64> afterNothing;
    std::vector<qint64> afterLetter;
    const QString nothingFirst = QStringLiteral("abcde");
    const QString letterFirst = QStringLiteral("vwxyz");
    for (qsizetype i = 0; i < nothingFirst.size(); ++i) {
        QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::qWait(30);
        afterNothing.push_back(typed(nothingFirst.at(i)));
        ASSERT_TRUE(settle());
        QTest::qWait(30);
        afterLetter.push_back(typed(letterFirst.at(i)));
        ASSERT_TRUE(settle());
    }
    // The office's own answer takes some tens of milliseconds; a letter held up by the key before it
    // waited some hundreds more (and not every time), so the slowest of each are compared.
    std::sort(afterNothing.begin(), afterNothing.end());
    std::sort(afterLetter.begin(), afterLetter.end());
    const qint64 usual = afterLetter[afterLetter.size() / 2];
    EXPECT_LT(afterNothing.back(), afterLetter.back() + 150)
        << "ms after a key that changed nothing: " << ::testing::PrintToString(afterNothing)
        << ", after a letter: " << ::testing::PrintToString(afterLetter);

    // Every key before is checked; the next check asks 3 s after this key.
    QTest::qWait(3500);
    QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::qWait(3100);
    EXPECT_LT(typed(QLatin1Char('f')), usual + 200);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(text().contains(QStringLiteral("Zweite Zeileavbwcxdyezf"))) << text().toStdString();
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
    // The office leaves a border of the document around its pages (the ruler tells how wide): the paper
    // starts inside it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return editor->ruler().valid; }, 20000));
    const auto paperCorner = [this](const QRect &ADocument) {
        const int border =
            int(std::ceil(editor->ruler().pageLeft * editor->zoom() * editor->logicalDpiX() / 1440.0));
        return QPoint(ADocument.left() + border + 8, ADocument.bottom() - border - 8);
    };
    const QRgb grey = qRgb(0xd0, 0xd0, 0xd0);
    // Both pages fit the view: no scroll bar comes or goes, which would repaint all of it anyway.
    editor->setZoom(0.5);
    ASSERT_TRUE(settle());
    const QImage large = onScreen(*editor);
    const QRect largePage = editor->toView(QRect(QPoint(0, 0), editor->documentSize()));
    ASSERT_TRUE(large.rect().contains(largePage));
    ASSERT_EQ(large.pixel(paperCorner(largePage)), qRgb(255, 255, 255));

    editor->setZoom(0.3);
    ASSERT_TRUE(settle());
    QTest::qWait(100);
    const QImage small = onScreen(*editor);
    const QRect page = editor->toView(QRect(QPoint(0, 0), editor->documentSize()));
    ASSERT_LT(page.bottom(), small.height() - 20);
    int stale = 0;
    for (int y = 0; y < small.height(); y += 4)
        for (int x = 0; x < small.width(); x += 4)
            if (!page.adjusted(-2, -2, 2, 2).contains(x, y) && small.pixel(x, y) != grey)
                ++stale;
    EXPECT_EQ(stale, 0);
    // The page shows at its new size: white paper right inside its edges.
    EXPECT_EQ(small.pixel(paperCorner(page)), qRgb(255, 255, 255));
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

// Keys and combinations the program does not use itself reach the office: alignment, font size, line
// spacing, line and page breaks, deleting words, overwrite, lists and tables. Each from a fresh letter.
TEST_F(OfficeEditorTest, OfficeShortcutsChangeTheDocument)
{
    const QByteArray table = docxPackage(documentXml(
        "<w:tbl><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr>"
        "<w:tc><w:p><w:r><w:t>A</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>Z</w:t></w:r></w:p></w:tc>"
        "</w:tr></w:tbl><w:p/><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>"));
    using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    struct Case {
        const char *name;
        bool inTable;
        Keys keys;
        QString typed;      // typed after the keys
        const char *xml;    // what the document's XML then holds
    };
    const Case cases[] = {
        {"Ctrl+E centres", false, {{Qt::Key_E, ctrl}}, {}, "<w:jc w:val=\"center\"/>.*Erste Zeile"},
        {"Ctrl+R aligns right", false, {{Qt::Key_R, ctrl}}, {}, "<w:jc w:val=\"(right|end)\"/>.*Erste Zeile"},
        {"Ctrl+J justifies", false, {{Qt::Key_J, ctrl}}, {}, "<w:jc w:val=\"both\"/>.*Erste Zeile"},
        {"Ctrl+L back to the left", false, {{Qt::Key_E, ctrl}, {Qt::Key_L, ctrl}}, {},
         "^(?!.*w:val=\"center\").*<w:jc w:val=\"(left|start)\"/>.*Erste Zeile"},
        {"Ctrl+] makes the font larger", false, {{Qt::Key_End, shift}, {Qt::Key_BracketRight, ctrl}}, {},
         "<w:sz w:val=\"(2[4-9]|[3-9][0-9])\"/>.*Erste Zeile"},
        {"Ctrl+5 spaces the lines by one and a half", false, {{Qt::Key_5, ctrl}}, {},
         "<w:spacing [^>]*w:line=\"360\"[^>]*/>.*Erste Zeile"},
        {"Ctrl+2 spaces them double", false, {{Qt::Key_2, ctrl}}, {},
         "<w:spacing [^>]*w:line=\"480\"[^>]*/>.*Erste Zeile"},
        {"Ctrl+1 back to single", false, {{Qt::Key_2, ctrl}, {Qt::Key_1, ctrl}}, {},
         "^(?!.*w:line=\"480\").*Erste Zeile"},
        {"Shift+Enter breaks the line", false, {{Qt::Key_Right, ctrl}, {Qt::Key_Return, shift}}, {},
         "Erste </w:t>.*<w:br/>.*Zeile</w:t>.*Zweite"},
        {"Ctrl+Enter breaks the page", false, {{Qt::Key_Down, none}, {Qt::Key_Return, ctrl}}, {},
         "Erste Zeile.*(w:type=\"page\"|<w:pageBreakBefore/>).*Zweite Zeile"},
        {"Ctrl+Delete deletes the next word", false, {{Qt::Key_Delete, ctrl}}, {},
         "^(?!.*Erste).*>Zeile</w:t>.*Zweite Zeile"},
        {"Ctrl+Backspace deletes the word before", false, {{Qt::Key_End, none}, {Qt::Key_Backspace, ctrl}}, {},
         "^(?!.*Erste Zeile).*>Erste </w:t>.*Zweite Zeile"},
        {"Insert types over", false, {{Qt::Key_Insert, none}}, QStringLiteral("Vi"), "Viste Zeile"},
        {"Tab moves into a list's next level", false,
         {{Qt::Key_F12, none}, {Qt::Key_Down, none}, {Qt::Key_F12, none}, {Qt::Key_Home, none}, {Qt::Key_Tab, none}}, {},
         "<w:ilvl w:val=\"0\"/>.*Erste Zeile.*<w:ilvl w:val=\"1\"/>.*Zweite Zeile"},
        {"Shift+Tab moves back", false,
         {{Qt::Key_F12, none}, {Qt::Key_Down, none}, {Qt::Key_F12, none}, {Qt::Key_Home, none}, {Qt::Key_Tab, none},
          {Qt::Key_Backtab, shift}},
         {}, "^(?!.*w:ilvl w:val=\"1\").*<w:numPr>.*Zweite Zeile"},
        {"Tab goes to the next cell", true, {{Qt::Key_End, none}, {Qt::Key_Tab, none}}, QStringLiteral("B"),
         ">A</w:t>.*</w:tc>.*<w:tc>.*>BZ?</w:t>"},
        {"Shift+Tab to the cell before", true,
         {{Qt::Key_End, none}, {Qt::Key_Tab, none}, {Qt::Key_Backtab, shift}}, QStringLiteral("C"),
         ">C?AC?</w:t>.*</w:tc>.*<w:tc>.*>Z</w:t>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reopen(c.inTable ? table : twoParagraphs());
        QTest::keyClick(editor.get(), Qt::Key_Home, Qt::ControlModifier);
        for (const auto &[key, modifiers] : c.keys)
            QTest::keyClick(editor.get(), key, modifiers);
        QTest::keyClicks(editor.get(), c.typed);
        ASSERT_TRUE(settle());
        const QString xml = bodyXml();
        const QRegularExpression expected(QString::fromUtf8(c.xml),
                                          QRegularExpression::DotMatchesEverythingOption);
        EXPECT_TRUE(xml.contains(expected)) << xml.mid(xml.indexOf(QStringLiteral("<w:body>"))).toStdString();
        EXPECT_TRUE(editor->isModified());
    }
}

// One answer decides what takes a key: the window's shortcut filter and the key handler agree. The
// program's own (the clipboard, the window's mnemonics) and the office's shortcuts for windows this view
// cannot show stay away from the office; the rest is the office's.
TEST_F(OfficeEditorTest, ShortcutFilterAndKeyHandlerAgree)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool taken;        // the window's shortcuts do not see it
        bool changesText;  // the document changes
    };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Case cases[] = {
        {Qt::Key_E, ctrl, {}, true, false},
        {Qt::Key_BracketRight, ctrl, {}, true, false},
        {Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true, true},
        {Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\r"), true, true},
        {Qt::Key_Escape, Qt::NoModifier, {}, true, false},
        {Qt::Key_X, Qt::NoModifier, QStringLiteral("x"), true, true},
        {Qt::Key_V, ctrl | Qt::ShiftModifier, {}, true, true},
        // A tab in the letter, Shift+Tab the office's too; with Ctrl they leave the letter.
        {Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"), true, true},
        {Qt::Key_Backtab, Qt::ShiftModifier, {}, true, false},
        {Qt::Key_Tab, ctrl, {}, false, false},
        {Qt::Key_Backtab, ctrl | Qt::ShiftModifier, {}, false, false},
        // AltGr on systems that report it as Ctrl+Alt: the character it makes.
        {Qt::Key_At, ctrl | Qt::AltModifier, QStringLiteral("@"), true, true},
        // The buttons' mnemonics.
        {Qt::Key_W, Qt::AltModifier, {}, false, false},
        // Find and replace, save, print: windows of the office that would wait unseen.
        {Qt::Key_H, ctrl, {}, false, false},
        {Qt::Key_S, ctrl, {}, false, false},
        {Qt::Key_P, ctrl, {}, false, false},
        {Qt::Key_F1, Qt::NoModifier, {}, false, false},
    };
    QApplication::clipboard()->setText(QStringLiteral("Zwischenablage"));
    for (const Case &c : cases) {
        SCOPED_TRACE(QKeySequence(int(c.modifiers) | c.key).toString().toStdString());
        QKeyEvent override(QEvent::ShortcutOverride, c.key, c.modifiers, c.text);
        override.ignore();
        QApplication::sendEvent(editor.get(), &override);
        EXPECT_EQ(override.isAccepted(), c.taken);
        const QString before = text();
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.text);
        press.ignore();
        QApplication::sendEvent(editor.get(), &press);
        EXPECT_EQ(press.isAccepted(), c.taken);
        ASSERT_TRUE(settle());
        EXPECT_EQ(text() != before, c.changesText) << text().toStdString();
    }
    // Whatever the keys did, the office still answers.
    QTest::keyClicks(editor.get(), QStringLiteral("Ende"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(text().contains(QStringLiteral("Ende")));
}

// Text copied in the letter keeps its formatting where it is pasted, and so does formatted text from other
// programs (HTML, RTF); Ctrl+Shift+V pastes the text alone.
TEST_F(OfficeEditorTest, ClipboardKeepsTheFormatting)
{
    reopen(docxPackage(documentXml("<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Fett</w:t></w:r>"
                                   "<w:r><w:t xml:space=\"preserve\"> und normal</w:t></w:r></w:p>"
                                   "<w:p><w:r><w:t>Ziel</w:t></w:r></w:p>"
                                   "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>")));
    QTest::keyClick(editor.get(), Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(editor.get(), Qt::Key_Right, Qt::ShiftModifier);
    QApplication::clipboard()->clear();
    QTest::keyClick(editor.get(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::clipboard()->text() == QStringLiteral("Fett"); }, 20000))
        << QApplication::clipboard()->text().toStdString();
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    EXPECT_TRUE(copied->html().contains(QStringLiteral("<b>Fett</b>"))) << copied->html().toStdString();
    EXPECT_TRUE(copied->data(QStringLiteral("text/rtf")).startsWith("{\\rtf"));
    QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(editor.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(settle());
    const QString xml = bodyXml();
    EXPECT_TRUE(isBold(xml.mid(xml.indexOf(QStringLiteral(">Ziel<"))), QStringLiteral("Fett"))) << xml.toStdString();

    struct Case {
        const char *name;
        const char *type;
        QByteArray data;
        bool withText; // the clipboard holds the text beside the format
        Qt::KeyboardModifiers modifiers;
        bool bold;
    };
    const Case cases[] = {
        {"HTML of a browser", "text/html", "<p>Vor <b>Grüße</b> nach</p>", true, Qt::ControlModifier, true},
        {"RTF of a word processor", "text/rtf", "{\\rtf1\\ansi Vor {\\b Gr\\'fc\\'dfe} nach\\par}", true,
         Qt::ControlModifier, true},
        {"plain text asked for", "text/html", "<p>Vor <b>Grüße</b> nach</p>", true,
         Qt::ControlModifier | Qt::ShiftModifier, false},
        {"plain text asked for, only HTML there", "text/html",
         "<html><head><style>p { color: red }</style></head><body><p>Vor <b>Grüße</b>&nbsp;nach</p></body></html>",
         false, Qt::ControlModifier | Qt::ShiftModifier, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reopen(twoParagraphs());
        auto *data = new QMimeData;
        data->setData(QLatin1String(c.type), c.data);
        if (c.withText)
            data->setText(QStringLiteral("Vor Grüße nach"));
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor.get(), Qt::Key_V, c.modifiers);
        ASSERT_TRUE(settle());
        const QString xml = bodyXml();
        EXPECT_TRUE(text().simplified().contains(QStringLiteral("Vor Grüße nach"))) << text().toStdString();
        EXPECT_FALSE(text().contains(QStringLiteral("color"))) << text().toStdString();
        EXPECT_EQ(isBold(xml, QStringLiteral("Grüße")), c.bold) << xml.toStdString();
    }
}

// Pasted text that links to pictures, style sheets or other files elsewhere does not make the office reach
// out for them: the letter's text and formatting arrive, the server on loopback sees no one.
TEST_F(OfficeEditorTest, PastedLinksReachNoHost)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(server.serverPort());
    int visits = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            ++visits;
            socket->close();
        }
    });
    struct Case {
        const char *type;
        QByteArray data;
        QString kept; // the text, also where it reads like a link
    };
    const Case cases[] = {
        {"text/html", "<html><head><link rel=\"stylesheet\" href=\"" + url + "/a.css\">"
                      "<style>@import url(" + url + "/b.css); p { background: url(" + url + "/c.png) }</style>"
                      "</head><body><p style=\"background-image: url('" + url + "/d.png')\">Bild <b>fett</b> src=x "
                      "<img src=\"" + url + "/e.png\" width=\"20\" height=\"20\"> da</p>"
                      "<table background=\"" + url + "/f.png\"><tr><td>Zelle</td></tr></table></body></html>",
         QStringLiteral("Bild fett src=x")},
        {"text/rtf", "{\\rtf1\\ansi Bild {\\b fett} {\\field{\\*\\fldinst { INCLUDEPICTURE \"" + url +
                         "/g.png\" \\\\* MERGEFORMAT }}{\\fldrslt {}}} da\\par}",
         QStringLiteral("Bild fett")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        reopen(twoParagraphs());
        visits = 0;
        auto *data = new QMimeData;
        data->setData(QLatin1String(c.type), c.data);
        QApplication::clipboard()->setMimeData(data);
        QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor.get(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_TRUE(settle());
        QTest::qWait(500);
        EXPECT_TRUE(text().contains(c.kept)) << text().toStdString();
        EXPECT_TRUE(isBold(bodyXml(), QStringLiteral("fett"))) << bodyXml().toStdString();
        EXPECT_EQ(visits, 0);
    }
}

// A4, 3 cm left and 2 cm right margin; the second paragraph has a tab stop of its own at 3000 twips.
QByteArray rulerLetter()
{
    return docxPackage(documentXml("<w:p><w:r><w:t>Erster Absatz</w:t></w:r></w:p>"
                                   "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"3000\"/></w:tabs></w:pPr>"
                                   "<w:r><w:t>Zweiter Absatz</w:t></w:r></w:p>"
                                   "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
                                   "<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" "
                                   "w:left=\"1701\"/></w:sectPr>"));
}

// An attribute's number in the paragraph's XML (w:left="1134"); 0 when it is not there.
int attributeOf(const QString &paragraph, const QString &element, const QString &name)
{
    const QRegularExpression attribute(QStringLiteral("<w:%1 [^>]*w:%2=\"(-?\\d+)\"").arg(element, name));
    return paragraph.contains(attribute) ? attribute.match(paragraph).captured(1).toInt() : 0;
}

// The ruler over the editor as the letter page has it, and where a place of the page (twips from its left
// edge) is on it: found from the paper the office painted, not from the ruler's own sums.
class OfficeRulerTest : public OfficeEditorTest {
protected:
    void SetUp() override
    {
        OfficeEditorTest::SetUp();
        reopen(rulerLetter());
        ruler = std::make_unique<OfficeRuler>(editor.get(), editor.get());
        ruler->setGeometry(0, 0, editor->width(), ruler->sizeHint().height());
        ruler->show();
        ruler->raise();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(QTest::qWaitFor([this] { return editor->ruler().valid; }, 20000));
        const QImage view = editor->viewport()->grab().toImage();
        for (int x = 0; x < view.width() && paperEdge < 0; ++x)
            if (view.pixel(x, view.height() / 2) == qRgb(255, 255, 255))
                paperEdge = x;
        ASSERT_GT(paperEdge, 0);
    }
    void TearDown() override
    {
        ruler.reset();
        OfficeEditorTest::TearDown();
    }
    int column(int twips) const
    {
        const int shift = editor->viewport()->mapTo(editor.get(), QPoint(0, 0)).x();
        return shift + paperEdge + int(std::lround(twips * editor->zoom() * editor->logicalDpiX() / 1440.0));
    }
    // A drag with the left button on the ruler, in steps as a hand moves.
    void drag(const QPoint &from, const QPoint &to)
    {
        QTest::mousePress(ruler.get(), Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) {
            QMouseEvent move(QEvent::MouseMove, from + (to - from) * step / 4,
                             ruler->mapToGlobal(from + (to - from) * step / 4), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(ruler.get(), &move);
        }
        QTest::mouseRelease(ruler.get(), Qt::LeftButton, {}, to);
    }
    int top() const { return 3; }
    int bottom() const { return ruler->height() - 3; }

    std::unique_ptr<OfficeRuler> ruler;
    int paperEdge = -1;
    static constexpr int textLeft = 1701;
    static constexpr int textRight = 11906 - 1134;
};

// Dragging the left, first-line and right markers sets those indents of the paragraph the cursor is in;
// the others stay. A pixel of the screen is some 20 twips at this zoom.
TEST_F(OfficeRulerTest, DraggingTheMarkersIndentsTheParagraph)
{
    struct Case {
        const char *name;
        int from;   // twips from the page's left edge
        int to;
        bool upper; // the first-line marker hangs from the top
        int left, right, firstLine;
    };
    const Case cases[] = {
        {"left", textLeft, textLeft + 1134, false, 1134, 0, 0},
        {"first line", textLeft, textLeft + 567, true, 0, 0, 567},
        {"right", textRight, textRight - 1701, false, 0, 1701, 0},
    };
    const int near = 40;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reopen(rulerLetter());
        ASSERT_TRUE(QTest::qWaitFor([this] { return editor->ruler().valid; }, 20000));
        const int y = c.upper ? top() : bottom();
        drag(QPoint(column(c.from), y), QPoint(column(c.to), y));
        ASSERT_TRUE(settle());
        const QString paragraph = paragraphOf(bodyXml(), QStringLiteral("Erster Absatz"));
        EXPECT_NEAR(attributeOf(paragraph, QStringLiteral("ind"), QStringLiteral("left")), c.left, near)
            << paragraph.toStdString();
        EXPECT_NEAR(attributeOf(paragraph, QStringLiteral("ind"), QStringLiteral("right")), c.right, near);
        EXPECT_NEAR(attributeOf(paragraph, QStringLiteral("ind"), QStringLiteral("firstLine")), c.firstLine, near);
        // The ruler shows what the office now holds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(editor->ruler().left - c.left) <= near; }, 20000));
        EXPECT_NEAR(editor->ruler().right, c.right, near);
        EXPECT_NEAR(editor->ruler().firstLine, c.firstLine, near);
        // The other paragraph keeps its indents.
        EXPECT_EQ(attributeOf(paragraphOf(bodyXml(), QStringLiteral("Zweiter Absatz")), QStringLiteral("ind"),
                              QStringLiteral("left")),
                  0);
    }
}

// A click on the ruler sets a left tab stop there, dragging it moves it, dragging it off the ruler
// removes it; the ruler shows the tab stops of the paragraph the cursor is in.
TEST_F(OfficeRulerTest, TabStopsAreSetMovedAndRemoved)
{
    const auto ownTabs = [this] {
        std::vector<int> positions;
        for (const OfficeEditor::Ruler::Tab &tab : editor->ruler().tabs)
            if (tab.kind != OfficeEditor::Ruler::DefaultTab)
                positions.push_back(tab.position);
        return positions;
    };
    const int near = 40;
    // The ruler follows the cursor: the second paragraph's own tab stop, none in the first.
    QTest::keyClick(editor.get(), Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownTabs().size() == 1; }, 20000));
    EXPECT_NEAR(ownTabs().front(), 3000, near);
    QTest::keyClick(editor.get(), Qt::Key_Home, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownTabs().empty(); }, 20000));
    ASSERT_TRUE(settle());

    // A click 5 cm into the text.
    const int fiveCm = 2835;
    QTest::mouseClick(ruler.get(), Qt::LeftButton, {}, QPoint(column(textLeft + fiveCm), bottom()));
    ASSERT_TRUE(settle());
    QString paragraph = paragraphOf(bodyXml(), QStringLiteral("Erster Absatz"));
    const QRegularExpression leftTab(QStringLiteral("<w:tab w:val=\"left\" w:pos=\"(\\d+)\""));
    ASSERT_TRUE(paragraph.contains(leftTab)) << paragraph.toStdString();
    EXPECT_NEAR(leftTab.match(paragraph).captured(1).toInt(), fiveCm, near);
    ASSERT_EQ(ownTabs().size(), 1u);
    EXPECT_NEAR(ownTabs().front(), fiveCm, near);

    // Moved to 8 cm.
    const int eightCm = 4536;
    drag(QPoint(column(textLeft + fiveCm), bottom()), QPoint(column(textLeft + eightCm), bottom()));
    ASSERT_TRUE(settle());
    paragraph = paragraphOf(bodyXml(), QStringLiteral("Erster Absatz"));
    ASSERT_TRUE(paragraph.contains(leftTab)) << paragraph.toStdString();
    EXPECT_NEAR(leftTab.match(paragraph).captured(1).toInt(), eightCm, near);
    EXPECT_EQ(paragraph.count(leftTab), 1);

    // Pulled down off the ruler.
    drag(QPoint(column(textLeft + eightCm), bottom()), QPoint(column(textLeft + eightCm), ruler->height() * 4));
    ASSERT_TRUE(settle());
    paragraph = paragraphOf(bodyXml(), QStringLiteral("Erster Absatz"));
    EXPECT_FALSE(paragraph.contains(leftTab)) << paragraph.toStdString();
    EXPECT_TRUE(ownTabs().empty());
    // The second paragraph kept its own.
    EXPECT_TRUE(paragraphOf(bodyXml(), QStringLiteral("Zweiter Absatz")).contains(leftTab));
}

} // namespace
