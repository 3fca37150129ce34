// The button and frame of the typed edit: size, glyph, painting, clicks, hover and read-only colours.
#include "controls/cNCEdit.h"

#include "controls/tests/NCEditTestSupport.h"
#include "platform/Graphics.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace mv;
using mv::testing::EditFormTest;
using mv::testing::paletteColor;

// ---- Button, layout and drop-down
// ---------------------------------------------------------------------------

TEST_F(EditFormTest, ButtonSizeFollowsHeightWithinLimits)
{
    struct Case {
        int ppi;
        bool framed;
        int height;
        int button;
    };
    // At 96 ppi the framed width is 16 at heights 21 and 30 alike; 120 ppi raises that to 20,
    // which is 16 * 120 / 96. At height 15 the width drops to 13 with a frame and 14 without.
    const Case cases[] = {
        {96, true, 21, 16},  {96, true, 30, 16},  {96, true, 15, 13},
        {96, false, 15, 14}, {120, true, 30, 20}, {120, true, 15, 16},
    };
    TCustomNCEdit probe(&form);
    probe.SetControlType(ctCombo);
    probe.show();
    for (const Case &c : cases) {
        SetScreenPixelsPerInch(c.ppi);
        probe.SetBorderStyle(c.framed ? TNCEBorderStyle::bsSingle : TNCEBorderStyle::bsNone);
        probe.resize(120, c.height);
        QCoreApplication::processEvents();
        EXPECT_EQ(probe.ButtonRect().width(), c.button) << c.ppi << " " << c.framed << " " << c.height;
        // QRect::right() is the last column inside the rectangle, so right() + 1 is the first one
        // after it: the button must start there with no gap or overlap.
        EXPECT_EQ(probe.ClientAreaRect().right() + 1, probe.ButtonRect().left());
    }
    // Replaces the 120 ppi left by the last case before the plain edit is examined.
    SetScreenPixelsPerInch(0);
    probe.SetControlType(ctEdit);
    EXPECT_TRUE(probe.ButtonRect().isNull());
}

TEST_F(EditFormTest, ButtonGlyphIsReplacedOnlyAfterClearing)
{
    // The two glyphs differ in size, so the size alone tells which one the edit kept.
    QImage first(10, 10, QImage::Format_ARGB32);
    first.fill(Qt::red);
    QImage second(12, 8, QImage::Format_ARGB32);
    second.fill(Qt::blue);
    edit->SetButtonGlyph(&first);
    // A glyph is already set, so this call changes nothing and the size stays 10 x 10 until
    // nullptr clears it.
    edit->SetButtonGlyph(&second);
    ASSERT_NE(edit->ButtonGlyph(), nullptr);
    EXPECT_EQ(edit->ButtonGlyph()->size(), QSize(10, 10));
    edit->SetButtonGlyph(nullptr);
    edit->SetButtonGlyph(&second);
    EXPECT_EQ(edit->ButtonGlyph()->size(), QSize(12, 8));
    EXPECT_EQ(edit->ButtonGlyph()->pixelColor(0, 0), QColor(Qt::blue));

    TCustomNCEdit copy;
    copy.SetGlyphData(edit->GlyphData());
    ASSERT_NE(copy.ButtonGlyph(), nullptr);
    EXPECT_EQ(copy.ButtonGlyph()->size(), QSize(12, 8));
}

TEST_F(EditFormTest, PaintingDoesNotDisturbTheState)
{
    edit->SetControlType(ctUser);
    edit->SetPublishMode(pmPublished);
    edit->SetBevelKind(TBevelKind::bkFlat);
    edit->SetBevelInner(TBevelCut::bvNone);
    edit->SetText(QStringLiteral("Text"));
    // grab() renders the widget into a pixmap at once, so the paint code has run before the checks
    // below.
    const QImage image = edit->grab().toImage();
    EXPECT_FALSE(image.isNull());
    // The publish bar is drawn in the mark colour inside the bevel.
    EXPECT_EQ(QColorToColor(image.pixelColor(1, image.height() / 2)), PublishMarkColor);
    EXPECT_EQ(edit->GetText(), QStringLiteral("Text"));
}

// Counts the drop-down requests of the button.
class CountingEdit : public TCustomNCEdit {
public:
    using TCustomNCEdit::TCustomNCEdit;
    // The base method is not called, so a click raises the counter and opens nothing.
    void DoDropDown() override { ++dropDowns; }
    int dropDowns = 0;
};

TEST_F(EditFormTest, ButtonClicksRequestTheDropDownByControlType)
{
    struct Case {
        TNCEControlType type;
        bool dropDownOnClick;
        bool onButton;
        int expected;
    };
    const Case cases[] = {
        {ctCombo, false, true, 1}, // on pressing
        {ctUser, false, true, 1},  // on releasing over the button
        {ctUser, false, false, 0}, {ctCombo, true, false, 1}, {ctEdit, true, false, 0},
    };
    for (const Case &c : cases) {
        // A new probe for each case starts with the counter at 0 and no button state from the case
        // before.
        CountingEdit probe(&form);
        probe.SetControlType(c.type);
        probe.SetDropDownOnClick(c.dropDownOnClick);
        probe.resize(120, 21);
        probe.show();
        QCoreApplication::processEvents();
        const QPoint point = c.onButton ? probe.ButtonRect().center() : QPoint(5, 5);
        // mouseClick sends the press and the release, so a combo reacting to the first and a user
        // button reacting to the second both end at 1.
        QTest::mouseClick(&probe, Qt::LeftButton, {}, point);
        EXPECT_EQ(probe.dropDowns, c.expected) << int(c.type) << c.dropDownOnClick << c.onButton;
        EXPECT_FALSE(probe.ButtonDown());
        EXPECT_FALSE(probe.MousePressed());
    }
}

TEST_F(EditFormTest, HoverFollowsTheMouseOverTheButton)
{
    edit->SetControlType(ctUser);
    QCoreApplication::processEvents();
    // UpdateOverButton takes screen coordinates, hence the mapping from the widget's own.
    edit->UpdateOverButton(edit->mapToGlobal(edit->ButtonRect().center()));
    EXPECT_TRUE(edit->OverButton());
    edit->UpdateOverButton(edit->mapToGlobal(QPoint(2, 2)));
    EXPECT_FALSE(edit->OverButton());
    edit->SetControlType(ctEdit);
    // This point lies 2 pixels from the right edge, where a button would be; a plain edit has
    // none, so hover stays off.
    edit->UpdateOverButton(edit->mapToGlobal(QPoint(edit->width() - 2, 2)));
    EXPECT_FALSE(edit->OverButton());
}

TEST_F(EditFormTest, ReadOnlyPropertyLocksTheTextAndColoursIt)
{
    edit->SetReadOnly(true);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->Color(), paletteColor(acReadOnly));
    enter();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->GetText(), QString());
    edit->SetReadOnly(false);
    EXPECT_EQ(edit->Color(), paletteColor(acOnline));
    // The overruled colour takes the place of the online colour once UpdateColors has run.
    edit->SetOverruledColor(clYellow);
    edit->UpdateColors(true);
    EXPECT_EQ(edit->Color(), clYellow);
}

} // namespace
