/*
 * Renders edits and combo boxes into images and judges the painted hint by its ink, that is the
 * pixels that differ from the field colour. makeEdit builds an edit with a fixed font and size,
 * rendered paints it into a white image, and inkOf measures extent, count and darkest grey inside
 * a rectangle clear of the frame. The patched painting is expected to be active when a test
 * starts, so the test that switches it off must switch it on again.
 */
#include "forms/mvuPatchDevExpressTextHint.h"

#include "platform/EditControls.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using namespace mv;

QFont testFont()
{
    // Family and pixel size are fixed, so that widths and grey values do not follow the
    // application's default font.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    return font;
}

template <class Edit = QLineEdit>
std::unique_ptr<Edit> makeEdit(const QString &AHint, const QString &AText = QString())
{
    auto edit = std::make_unique<Edit>();
    edit->setFont(testFont());
    edit->resize(180, 28);
    edit->setPlaceholderText(AHint);
    edit->setText(AText);
    return edit;
}

QImage rendered(QWidget &AWidget)
{
    // QWidget::render also paints a widget that was never shown, so a test needs a window only for
    // focus or mouse input.
    QImage image(AWidget.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    AWidget.render(&image);
    return image;
}

// The text area: inside the frame, where only the field colour and text are painted.
QRect textArea(const QWidget &AWidget)
{
    return AWidget.rect().adjusted(4, 4, -4, -4);
}

struct Ink {
    int darkest = 255; // the darkest grey of any ink pixel
    int left = -1;     // leftmost and rightmost ink columns
    int right = -1;
    int count = 0;
};

Ink inkOf(const QImage &AImage, const QRect &AArea, const QColor &AField = Qt::white)
{
    Ink ink;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y)
        for (int x = AArea.left(); x <= AArea.right(); ++x) {
            const QColor colour(AImage.pixel(x, y));
            // The comparison is exact, so antialiased edge pixels count as ink as well; they are
            // lighter than the stroke, which is why callers look at the darkest pixel.
            if (colour == AField)
                continue;
            ++ink.count;
            ink.darkest = qMin(ink.darkest, qGray(colour.rgb()));
            ink.left = ink.left < 0 ? x : qMin(ink.left, x);
            ink.right = qMax(ink.right, x);
        }
    return ink;
}

constexpr int Silver = 192;

// Drawn in silver: no ink darker than silver, and some of it close to silver.
void expectSilverHint(const Ink &AInk)
{
    EXPECT_GT(AInk.count, 0);
    // Accepts 190 to 200: a darker pixel means another text colour, and a darkest pixel above 200
    // means that no stroke came near full silver.
    EXPECT_GE(AInk.darkest, Silver - 2);
    EXPECT_LE(AInk.darkest, Silver + 8);
}

TEST(TextHint, EmptyEditShowsItsHintInSilverTypedTextInTheFontColour)
{
    auto edit = makeEdit(QStringLiteral("Nachname"));
    expectSilverHint(inkOf(rendered(*edit), textArea(*edit)));

    QTest::keyClicks(edit.get(), QStringLiteral("M"));
    EXPECT_EQ(edit->text(), QStringLiteral("M"));
    const Ink typed = inkOf(rendered(*edit), textArea(*edit));
    EXPECT_GT(typed.count, 0);
    EXPECT_LT(typed.darkest, 80);

    // Emptied again, the hint comes back.
    QTest::keyClick(edit.get(), Qt::Key_Backspace);
    expectSilverHint(inkOf(rendered(*edit), textArea(*edit)));
}

TEST(TextHint, HintSpansItsTextWidth)
{
    auto shortHint = makeEdit(QStringLiteral("Ort"));
    auto longHint = makeEdit(QStringLiteral("Ort und Postleitzahl"));
    const Ink a = inkOf(rendered(*shortHint), textArea(*shortHint));
    const Ink b = inkOf(rendered(*longHint), textArea(*longHint));
    EXPECT_EQ(a.left, b.left);
    EXPECT_GT(b.right - a.right, 60);
}

TEST(TextHint, PasswordHintShowsOneStarPerCharacterInSilver)
{
    auto password = makeEdit(QStringLiteral("Hallo"));
    password->setEchoMode(QLineEdit::Password);
    auto stars = makeEdit(QStringLiteral("*****"));
    const QImage image = rendered(*password);
    expectSilverHint(inkOf(image, textArea(*password)));
    // Hallo has five characters, so the image must equal that of an ordinary edit whose hint is
    // five stars, pixel for pixel.
    EXPECT_EQ(image, rendered(*stars));
}

// Typed password text is drawn where the edit lays it out: a click just after the last drawn character
// puts the cursor at the end, and the edit's cursor lies at the end of the ink.
TEST(TextHint, PasswordTextIsDrawnWhereTheCursorGoes)
{
    for (const int length : {6, 16}) {
        SCOPED_TRACE(length);
        auto password = makeEdit(QStringLiteral("Passwort"));
        password->setEchoMode(QLineEdit::Password);
        // Wider than the 180 pixels of makeEdit, to give the 16 characters room without scrolling.
        password->resize(320, 28);
        password->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(password.get()));
        password->setText(QString(length, QLatin1Char('x')));
        const Ink ink = inkOf(rendered(*password), textArea(*password));
        ASSERT_GT(ink.count, 0);
        EXPECT_LT(ink.darkest, 80); // the font colour, not silver

        // If the characters were painted with other widths than the edit uses for its layout, the
        // error would add up over the text and the click could land at another position.
        QTest::mouseClick(password.get(), Qt::LeftButton, {}, QPoint(ink.right + 2, password->height() / 2));
        EXPECT_EQ(password->cursorPosition(), length);
        QTest::mouseClick(password.get(), Qt::LeftButton, {}, QPoint(ink.left, password->height() / 2));
        EXPECT_EQ(password->cursorPosition(), 0);
    }
}

struct AlignmentCase {
    const char *name;
    Qt::Alignment alignment;
};

class TextHintAlignment : public ::testing::TestWithParam<AlignmentCase> {};

// The hint stands where the same text stands once typed.
TEST_P(TextHintAlignment, HintStandsWhereTheTypedTextWould)
{
    auto hinted = makeEdit(QStringLiteral("Telefon"));
    auto typed = makeEdit(QString(), QStringLiteral("Telefon"));
    hinted->setAlignment(GetParam().alignment);
    typed->setAlignment(GetParam().alignment);
    const Ink hint = inkOf(rendered(*hinted), textArea(*hinted));
    const Ink text = inkOf(rendered(*typed), textArea(*typed));
    // One column of tolerance, because the lighter hint colour can lose the faintest edge pixels.
    EXPECT_NEAR(hint.right, text.right, 1);
    EXPECT_NEAR(hint.left, text.left, 1);
}

INSTANTIATE_TEST_SUITE_P(Alignments, TextHintAlignment,
                         ::testing::Values(AlignmentCase{"Left", Qt::AlignLeft},
                                           AlignmentCase{"Right", Qt::AlignRight},
                                           AlignmentCase{"Centre", Qt::AlignHCenter}),
                         [](const ::testing::TestParamInfo<AlignmentCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(TextHint, RightAlignedHintEndsAtTheRightMargin)
{
    auto edit = makeEdit(QStringLiteral("Betrag"));
    edit->setAlignment(Qt::AlignRight);
    const Ink ink = inkOf(rendered(*edit), textArea(*edit));
    // Within a few pixels of the frame on the right, far from it on the left.
    EXPECT_GE(ink.right, edit->width() - 10);
    EXPECT_GT(ink.left, edit->width() / 2);
}

TEST(TextHint, RightAlignedPasswordHintWithTextMargins)
{
    auto edit = makeEdit(QStringLiteral("abc"));
    edit->setEchoMode(QLineEdit::Password);
    edit->setAlignment(Qt::AlignRight);
    const int plainRight = inkOf(rendered(*edit), textArea(*edit)).right;
    // A right margin of 20 must move the end of the ink 20 columns to the left, measured against
    // the same edit without margins.
    edit->setTextMargins(0, 0, 20, 0);
    EXPECT_NEAR(inkOf(rendered(*edit), textArea(*edit)).right, plainRight - 20, 1);
}

TEST(TextHint, FocusedEmptyEditKeepsItsHint)
{
    QWidget window;
    // Owned by window, which deletes it as its child.
    auto *edit = new QLineEdit(&window);
    edit->setFont(testFont());
    edit->resize(180, 28);
    edit->setPlaceholderText(QStringLiteral("Vorname"));
    window.show();
    // hasFocus is true only in the active window, so the window is activated before the focus is
    // set and checked.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    const QImage image = rendered(*edit);
    int silver = 0;
    const QRect area = textArea(*edit);
    // Counts pixels near silver instead of using expectSilverHint, since the text cursor at the
    // left end may be painted in a dark colour. Starting four columns further right steps over it.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left() + 4; x <= area.right(); ++x)
            silver += qAbs(qGray(image.pixel(x, y)) - Silver) <= 8 ? 1 : 0;
    EXPECT_GT(silver, 0);
}

TEST(TextHint, ComboBoxesShowTheirHintInSilver)
{
    QComboBox fixed;
    fixed.setFont(testFont());
    fixed.resize(180, 30);
    fixed.addItems({QStringLiteral("Herr"), QStringLiteral("Frau")});
    fixed.setPlaceholderText(QStringLiteral("Anrede"));
    // Adding items to an empty combo box selects the first one; only without a current item is the
    // placeholder shown.
    fixed.setCurrentIndex(-1);
    // Polishing normally waits until the widget is first shown; it is forced here before the
    // palette is read.
    fixed.ensurePolished();
    EXPECT_EQ(fixed.palette().color(QPalette::PlaceholderText), QColor(Silver, Silver, Silver));
    // The hint's ink (left of the arrow) is never darker than silver.
    const QImage image = rendered(fixed);
    // The field of this combo box need not be white, so a pixel near its corner, taken as
    // background, gives the field colour.
    const Ink hint = inkOf(image, QRect(6, 6, 90, 18), image.pixel(8, 8));
    expectSilverHint(hint);

    QComboBox editable;
    editable.setEditable(true);
    editable.lineEdit()->setFont(testFont());
    editable.resize(180, 30);
    editable.lineEdit()->setPlaceholderText(QStringLiteral("Titel"));
    const QImage editImage = rendered(*editable.lineEdit());
    expectSilverHint(inkOf(editImage, editable.lineEdit()->rect().adjusted(2, 2, -2, -2)));
}

TEST(TextHint, DateDropDownEditShowsItsHintInSilver)
{
    auto edit = makeEdit<DateEdit>(QStringLiteral("Geburtsdatum"));
    // Left of the calendar button.
    expectSilverHint(inkOf(rendered(*edit), QRect(4, 4, 110, 20)));
}

// Adds nothing but a C++ type of its own. Without Q_OBJECT its meta object still names QLineEdit,
// so a check of that name could not tell it from a plain edit.
class OwnPaintingEdit : public QLineEdit {};

TEST(TextHint, EditsOfOtherClassesKeepTheirOwnPainting)
{
    auto own = makeEdit<OwnPaintingEdit>(QStringLiteral("Nachname"));
    auto plain = makeEdit(QStringLiteral("Nachname"));
    const Ink ink = inkOf(rendered(*own), textArea(*own));
    EXPECT_GT(ink.count, 0);
    EXPECT_NE(rendered(*own), rendered(*plain));
}

TEST(TextHint, EndOfTheModuleRestoresThePlainPainting)
{
    auto edit = makeEdit(QStringLiteral("Nachname"));
    const QImage patched = rendered(*edit);
    // Order matters: the patched image is taken first, the plain one between finish and start, and
    // the start call also restores the patch for tests that run later.
    finishPatchDevExpressTextHint();
    const QImage plain = rendered(*edit);
    startPatchDevExpressTextHint();
    EXPECT_NE(patched, plain);
    EXPECT_EQ(rendered(*edit), patched);
}

} // namespace
