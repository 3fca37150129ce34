/*
 * Checks TExLabel in two ways: by painting it into an image and probing or counting pixels, and by
 * sending mouse events to it in a live window. The painting tests set font, caption and size
 * first, because the probed coordinates depend on them, and the magenta ground from rendered()
 * shows wherever the label paints nothing. The mouse tests share a fixture in which another edit
 * holds the focus at the start, so focus on the label's own edit can only come from the click
 * under test.
 */
#include "forms/cExLabel.h"

#include "forms/tests/PaintTestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace mv;
using mv::testing::inkRows;
using mv::testing::rendered;
using mv::testing::testFont;

const QColor Background(100, 150, 200);
const QColor Grey(128, 128, 128);
const QColor White(255, 255, 255);

// Counts exact matches only. Antialiased pixels blended with the ground are left out, so a test
// can ask for more than zero or for none, but not for the area of the text.
int countColour(const QImage &AImage, const QColor &AColour)
{
    int count = 0;
    for (int y = 0; y < AImage.height(); ++y)
        for (int x = 0; x < AImage.width(); ++x)
            count += QColor(AImage.pixel(x, y)) == AColour ? 1 : 0;
    return count;
}

// Counts the two events apart, so a test can tell which handler ran.
class Recorder : public QObject {
public:
    int clicks = 0;
    int doubleClicks = 0;
    void onClick(QObject *) { ++clicks; }
    void onDblClick(QObject *) { ++doubleClicks; }
};

// A label in a window beside the edit it focuses.
class ExLabelInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        label = new TExLabel;
        label->SetCaption(QStringLiteral("Nachname"));
        edit = new QLineEdit;
        other = new QLineEdit;
        // Adding to the layout makes the three widgets children of the window, which frees them.
        // That is why the fixture holds them as raw pointers.
        layout->addWidget(label);
        layout->addWidget(other);
        layout->addWidget(edit);
        label->SetFocusControl(edit);
        window->show();
        QApplication::setActiveWindow(window.get());
        // hasFocus() is true only in the active window, so a failed activation ends the set-up
        // instead of making each focus check fail.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Puts the focus on a neutral edit, or the first edit in the tab order might hold it by
        // itself.
        other->setFocus();
    }

    std::unique_ptr<QWidget> window;
    TExLabel *label = nullptr;
    QLineEdit *edit = nullptr;
    QLineEdit *other = nullptr;
};

TEST(ExLabel, Defaults)
{
    TExLabel label;
    EXPECT_EQ(label.LabelType(), ltNormal);
    EXPECT_TRUE(label.Enabled());
    EXPECT_TRUE(label.ShowDisabled());
    EXPECT_EQ(TExLabel::HeadlineTextIndent, 15);
}

TEST(ExLabel, HeadlineSetsTheTextIntoAnEtchedRule)
{
    TExLabel label;
    label.setFont(testFont());
    label.SetColor(QColorToColor(Background));
    label.SetLabelType(ltHeadline);
    label.SetCaption(QStringLiteral("Update"));
    label.SetAutoSize(false);
    // The same text flags and font give the width and height from which the positions below are
    // derived; the large rectangle keeps the text on one line.
    const QRect measured =
        QFontMetrics(testFont())
            .boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic,
                          QStringLiteral("Update"));
    label.resize(200, measured.height());
    const int w = measured.width();
    // Integer division picks the grey row: a height of 15 gives y = 7, with the white line in row
    // 8.
    const int y = measured.height() / 2;

    const QImage image = rendered(label);
    // The left part of the rule covers x 0 to 14. With w = 40 the text takes 15 to 54, column 55
    // stays clear and the right part runs from 56 to 199.
    for (int x : {0, 7, 14}) {
        EXPECT_EQ(QColor(image.pixel(x, y)), Grey) << x;
        EXPECT_EQ(QColor(image.pixel(x, y + 1)), White) << x;
    }
    EXPECT_NE(QColor(image.pixel(15, y)), Grey);
    for (int x : {16 + w, 16 + w + 20, 199}) {
        EXPECT_EQ(QColor(image.pixel(x, y)), Grey) << x;
        EXPECT_EQ(QColor(image.pixel(x, y + 1)), White) << x;
    }
    EXPECT_NE(QColor(image.pixel(15 + w, y)), Grey);
    // The text itself starts at x 15: nothing but background between the rule's two parts on a clear row.
    EXPECT_EQ(QColor(image.pixel(20, 0)), Background);
    // Below the white line only background is left.
    EXPECT_EQ(QColor(image.pixel(5, y + 2)), Background);
    EXPECT_EQ(QColor(image.pixel(5, y - 1)), Background);
    // Some text pixels lie between 15 and 15 + w.
    bool ink = false;
    // The rows y and y + 1 are left out, so that a rule drawn straight through the gap could not
    // pass for text.
    for (int x = 15; x < 15 + w && !ink; ++x)
        for (int row = 0; row < image.height() && !ink; ++row)
            ink = QColor(image.pixel(x, row)) != Background && row != y && row != y + 1;
    EXPECT_TRUE(ink);
}

TEST(ExLabel, TransparentHeadlineLeavesTheBackground)
{
    TExLabel label;
    label.setFont(testFont());
    label.SetLabelType(ltHeadline);
    label.SetTransparent(true);
    label.SetCaption(QStringLiteral("Status"));
    label.SetAutoSize(false);
    label.resize(150, 20);
    const QImage image = rendered(label);
    // The top right corner lies clear of text and rule, so the magenta laid down by rendered()
    // must still show there.
    EXPECT_EQ(QColor(image.pixel(149, 0)), QColor(Qt::magenta));
}

TEST(ExLabel, OwnEnabledKeepsTheWidgetEnabled)
{
    TExLabel label;
    label.SetEnabled(false);
    EXPECT_FALSE(label.Enabled());
    // The label's own flag is apart from QWidget's. Qt keeps mouse events from a disabled widget,
    // and the click on a disabled label tested below depends on getting them.
    EXPECT_TRUE(label.isEnabled());
}

struct DisabledLookCase {
    const char *name;
    TLabelType type;
};

class ExLabelDisabledLook : public ::testing::TestWithParam<DisabledLookCase> {};

TEST_P(ExLabelDisabledLook, EmbossedOnlyWithShowDisabled)
{
    // Builds labels that differ in the two flags alone. Font, size and caption are fixed, so whole
    // images can be compared.
    auto make = [](bool enabled, bool showDisabled) {
        auto label = std::make_unique<TExLabel>();
        label->setFont(testFont());
        label->SetColor(QColorToColor(Background));
        label->SetLabelType(GetParam().type);
        label->SetCaption(QStringLiteral("Herunterladen"));
        label->SetAutoSize(false);
        label->resize(160, 24);
        label->SetShowDisabled(showDisabled);
        label->SetEnabled(enabled);
        return label;
    };
    // The temporary label lives until the end of the statement, and the image does not depend on
    // it afterwards.
    const QImage enabled = rendered(*make(true, true));
    const QImage embossed = rendered(*make(false, true));
    const QImage plain = rendered(*make(false, false));

    // Without ShowDisabled a disabled label must look exactly like an enabled one, pixel for
    // pixel.
    EXPECT_EQ(plain, enabled);
    EXPECT_NE(embossed, enabled);
    const QColor shadow = ColorToQColor(clBtnShadow);
    const QColor highlight = ColorToQColor(clBtnHighlight);
    const QColor text = TExLabel().palette().color(QPalette::WindowText);
    EXPECT_GT(countColour(embossed, shadow), 0);
    EXPECT_GT(countColour(embossed, highlight), 0);
    // The embossed look replaces the text colour altogether; one pixel left of it means the normal
    // text was painted as well.
    EXPECT_EQ(countColour(embossed, text), 0);
    EXPECT_GT(countColour(enabled, text), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, ExLabelDisabledLook,
                         ::testing::Values(DisabledLookCase{"Normal", ltNormal},
                                           DisabledLookCase{"Headline", ltHeadline}),
                         [](const ::testing::TestParamInfo<DisabledLookCase> &info) {
                             // The name becomes the test's suffix, for which googletest allows
                             // only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(ExLabel, NormalLabelWithBottomLayoutDrawsAtTheBottom)
{
    TExLabel label;
    label.setFont(testFont());
    label.SetColor(QColorToColor(Background));
    label.SetCaption(QStringLiteral("Unten"));
    label.SetAutoSize(false);
    label.resize(100, 60);
    label.SetLayout(tlBottom);
    const auto [first, last] = inkRows(rendered(label), Background);
    // Text at the top would begin near row 0, and a centred line of this 12-pixel font would begin
    // above row 30; only the bottom layout passes both checks.
    EXPECT_GT(first, 30);
    EXPECT_GE(last, 50);
}

TEST_F(ExLabelInWindow, ClickFocusesTheFocusControlEvenWhenDisabled)
{
    label->SetEnabled(false);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(ExLabelInWindow, OwnClickHandlersComeFirst)
{
    Recorder recorder;
    label->OnClick = TNotifyEvent::of<&Recorder::onClick>(&recorder);
    label->OnDblClick = TNotifyEvent::of<&Recorder::onDblClick>(&recorder);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(recorder.clicks, 1);
    // A click that has a handler goes to the handler alone; the focus control is the fallback.
    EXPECT_FALSE(edit->hasFocus());
    QTest::mouseDClick(label, Qt::LeftButton);
    EXPECT_EQ(recorder.doubleClicks, 1);
    EXPECT_FALSE(edit->hasFocus());
}

TEST_F(ExLabelInWindow, DoubleClickWithoutHandlerFocusesToo)
{
    // No OnDblClick is set here, so the double click takes the same fallback as a single one.
    QTest::mouseDClick(label, Qt::LeftButton);
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(ExLabelInWindow, RightButtonIsNoClick)
{
    Recorder recorder;
    label->OnClick = TNotifyEvent::of<&Recorder::onClick>(&recorder);
    QTest::mouseClick(label, Qt::RightButton);
    EXPECT_EQ(recorder.clicks, 0);
}

} // namespace
