/*
 * Tests the progress window: its designed geometry and texts, the reading and writing of its
 * percentage, the function that creates and shows it, and the colours it takes from a skin. Most
 * tests build the form on the stack and compare its accessors with the child widgets behind them,
 * so the two must stay in step. The skin tests work through a global painter registry and the
 * global ColorSchemeName, and both have to be put back after use. A scheme name leads to a
 * registered skin, from there to a form content element, and finally to the colours of labels and
 * border.
 */
#include "forms/mvfProgressMessageNewForm.h"

#include "base/mvhAppConsts.h"
#include "platform/ProgressBar.h"
#include "platform/Shape.h"
#include "platform/Skins.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace mv;

TEST(ProgressWindow, DesignedLayout)
{
    TProgressMessageNewForm form;
    EXPECT_EQ(form.size(), QSize(564, 152));
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.lblCaption->geometry(), QRect(25, 1, 337, 80));
    EXPECT_TRUE(form.lblCaption->font().bold());
    EXPECT_EQ(form.lblCaption->font().pixelSize(), 60);
    EXPECT_EQ(form.Caption(), QStringLiteral("Willkommen"));
    EXPECT_EQ(form.Info(), QStringLiteral("Was drinnen"));
    EXPECT_TRUE(form.lblHinweis->wordWrap());
    EXPECT_EQ(form.objProgress->geometry().topLeft(), QPoint(56, 123));
    EXPECT_EQ(form.objProgress->width(), 501);
    EXPECT_EQ(form.objProgress->beginColor(), RGBColor(40, 211, 0));
    EXPECT_EQ(form.objProgress->maximum(), 100);
    EXPECT_EQ(form.objProgress->peakValue(), 50);
    EXPECT_TRUE(form.objProgress->showTextProperty());
    EXPECT_TRUE(form.objProgress_temp->isHidden());
    // The border shape covers the whole client area.
    EXPECT_EQ(form.shpBorder->geometry(), form.rect());
    // The form is shown first because Qt holds back the resize event of a hidden widget until it
    // is shown, and the border has to follow the new size at once.
    form.show();
    form.resize(600, 200);
    EXPECT_EQ(form.shpBorder->geometry(), QRect(0, 0, 600, 200));
}

TEST(ProgressWindow, ProgressMovesTheInformationText)
{
    TProgressMessageNewForm form;
    form.SetProgress(true);
    EXPECT_TRUE(form.Progress());
    // With progress on, the information text sits at 92, 7 pixels higher than the 99 it returns to
    // when progress is off.
    EXPECT_EQ(form.lblHinweis->y(), 92);
    form.SetProgress(false);
    EXPECT_FALSE(form.Progress());
    EXPECT_EQ(form.lblHinweis->y(), 99);
}

struct PercentCase {
    double position;
    int read;
};

class ProgressPercent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(ProgressPercent, ReadsTheTruncatedAbsolutePosition)
{
    TProgressMessageNewForm form;
    form.objProgress->setPosition(GetParam().position);
    EXPECT_EQ(form.ProgressPercent(), GetParam().read);
}

// The fraction is cut off, not rounded: 41.7 reads as 41 and 99.99 as 99, so 100 is not reported
// before the bar reaches it.
INSTANTIATE_TEST_SUITE_P(Positions, ProgressPercent,
                         ::testing::Values(PercentCase{41.7, 41}, PercentCase{0, 0}, PercentCase{99.99, 99},
                                           PercentCase{100, 100}));

TEST(ProgressWindow, WritingPercentTakesTheAbsoluteValue)
{
    TProgressMessageNewForm form;
    form.SetProgressPercent(-30);
    EXPECT_EQ(form.ProgressPercent(), 30);
    // The sign is dropped when the value is written, so the bar itself holds 30 and not -30.
    EXPECT_EQ(form.objProgress->position(), 30);
    // The third argument is the one that reads back as the percentage: 55 replaces the 30 written
    // before.
    form.DoStatus(QStringLiteral("x"), 0, 55, 100);
    EXPECT_EQ(form.ProgressPercent(), 55);
    form.DoShowInfo(QStringLiteral("Lade Teilnehmer"));
    EXPECT_EQ(form.Info(), QStringLiteral("Lade Teilnehmer"));
    form.SetInfo(QStringLiteral("fertig"));
    EXPECT_EQ(form.lblHinweis->text(), QStringLiteral("fertig"));
}

TEST(ProgressWindow, ShowProgressMessageCreatesFillsAndShows)
{
    QWidget owner;
    // The owner is larger than the form and away from the screen origin, so a form left at a
    // default position would not pass the centring check below.
    owner.setGeometry(100, 50, 800, 600);
    owner.show();
    // A QPointer turns null when its object is destroyed, which suits a form that belongs to its
    // owner and is not deleted by the test.
    QPointer<TProgressMessageNewForm> form = ShowProgressMessage(
        &owner, QStringLiteral("Bitte warten"), QStringLiteral("Verzeichnis wird geladen"), false);
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
    // The form stays a window of its own even though it has a parent widget.
    EXPECT_TRUE(form->isWindow());
    EXPECT_EQ(form->Caption(), QStringLiteral("Bitte warten"));
    EXPECT_EQ(form->Info(), QStringLiteral("Verzeichnis wird geladen"));
    EXPECT_FALSE(form->Progress());
    EXPECT_EQ(form->lblHinweis->y(), 99);
    EXPECT_EQ(form->ProgressPercent(), 0);
    EXPECT_TRUE(form->Constructed());
    EXPECT_EQ(form->parentWidget(), &owner); // freed with its owner
    // Centred on the owner's window.
    EXPECT_LE((form->frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
}

// A skin whose form content has a text colour and is drawn in a colour of its own.
class SkinColours : public ::testing::Test {
protected:
    // Registered painters outlive a test, so both names are removed after each one. A name the
    // test did not register is passed too.
    ~SkinColours() override
    {
        UnregisterLookAndFeelPainter(QStringLiteral("Testhaut"));
        UnregisterLookAndFeelPainter(QStringLiteral("Leer"));
    }
    // A second call under the same name replaces the first skin, which
    // ElementColoursOrTheDrawnPixel relies on. The drawing colour 10, 20, 30 differs from the
    // element colours used, so a result shows which source it came from.
    static void registerSkin(TColor color, TColor textColor)
    {
        auto data = std::make_shared<TdxSkinData>();
        TdxSkinElement element;
        element.Color = color;
        element.TextColor = textColor;
        element.Draw = [](QPainter &canvas, const QRect &rect) { canvas.fillRect(rect, QColor(10, 20, 30)); };
        data->SetElement(QStringLiteral("Form"), QStringLiteral("FormContent"), element);
        RegisterLookAndFeelPainter({QStringLiteral("Testhaut"), data});
    }
};

TEST_F(SkinColours, UnknownSkinOrNoSkinDataGiveDefaults)
{
    // Both variables start as red so that the test can tell a written clDefault from a variable
    // left alone.
    TColor text = clRed;
    TColor back = clRed;
    TProgressMessageNewForm::GetSkinFormColors(QStringLiteral("GibtEsNicht"), text, back);
    EXPECT_EQ(text, clDefault);
    EXPECT_EQ(back, clDefault);
    RegisterLookAndFeelPainter({QStringLiteral("Leer"), nullptr});
    text = back = clRed;
    // The skin was registered as "Leer", so finding it as "leer" would show that case plays no
    // part; either way, null skin data must end in the defaults.
    TProgressMessageNewForm::GetSkinFormColors(QStringLiteral("leer"), text, back);
    EXPECT_EQ(text, clDefault);
    EXPECT_EQ(back, clDefault);
}

TEST_F(SkinColours, ElementColoursOrTheDrawnPixel)
{
    registerSkin(0x00A0B0, 0x112233);
    TColor text = clDefault;
    TColor back = clDefault;
    TProgressMessageNewForm::GetSkinFormColors(QStringLiteral("Testhaut"), text, back);
    EXPECT_EQ(back, 0x00A0B0);
    EXPECT_EQ(text, 0x112233);

    // With no colour in the element, the background is taken from what Draw paints. The text
    // colour has no such second source and stays clDefault.
    registerSkin(clDefault, clDefault);
    TProgressMessageNewForm::GetSkinFormColors(QStringLiteral("Testhaut"), text, back);
    EXPECT_EQ(back, RGBColor(10, 20, 30));
    EXPECT_EQ(text, clDefault);
}

TEST_F(SkinColours, ColourSchemeColoursLabelsAndBorder)
{
    registerSkin(0x00A0B0, 0x112233);
    // The global name must be set before AfterConstruction runs and is cleared right afterwards,
    // so that forms in later tests don't pick it up. The colours already taken stay with the form.
    ColorSchemeName = QStringLiteral("Testhaut");
    TProgressMessageNewForm form;
    form.AfterConstruction();
    ColorSchemeName.clear();
    EXPECT_EQ(form.BackgroundColor(), 0x00A0B0);
    EXPECT_EQ(form.ForegroundColor(), 0x112233);
    EXPECT_EQ(form.lblCaption->palette().color(QPalette::WindowText), ColorToQColor(0x112233));
    EXPECT_EQ(form.lblHinweis->palette().color(QPalette::WindowText), ColorToQColor(0x112233));
    EXPECT_EQ(form.shpBorder->penColor(), 0x112233);

    // A skin without colours resets them; the labels keep a visible text colour.
    form.SetColorScheme(QStringLiteral("GibtEsNicht"));
    EXPECT_EQ(form.ForegroundColor(), clDefault);
    EXPECT_EQ(form.lblCaption->palette().color(QPalette::WindowText).alpha(), 255);
}

} // namespace
