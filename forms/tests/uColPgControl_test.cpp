/*
 * Checks the coloured page control from three sides: the tint arithmetic as a plain function, the
 * bookkeeping of pages and tab colours, and what the page menu and the painters make of them. Most
 * tests share a fixture whose control starts with four pages, each with one text as both caption
 * and name. A data mark is kept as a tab colour, so marks, menu check marks and tinted tabs all go
 * back to the same per-index colours. Tests that click show the control and wait for its window
 * first; tests of mixed colours pin the application's button colour so that results can be
 * compared exactly.
 */
#include "forms/uColPgControl.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace mv;

// ---- Tint mixing
// -------------------------------------------------------------------------------------------

struct MorphCase {
    TColor painter;
    TColor tint;
    // Share of the tint in percent: 0 leaves the painter's colour as it is, 100 gives the tint
    // alone.
    int grade;
    TColor expected;
};

class TabColorMorph : public ::testing::TestWithParam<MorphCase> {};

TEST_P(TabColorMorph, MixesEachByteWithIntegerDivision)
{
    const MorphCase &c = GetParam();
    // For grade 8 on grey 200 with red, the red byte is 200 * 92 / 100 = 184 plus 255 * 8 / 100 =
    // 20, so 204. Green and blue get nothing from the tint and stay at 184.
    EXPECT_EQ(MorphTabColor(c.painter, c.tint, c.grade), c.expected);
}

// The two ends, 0 and 100, must return one of the inputs unchanged. The last case shows the lost
// remainder: 255 * 50 / 100 is 127, not 128.
INSTANTIATE_TEST_SUITE_P(
    Colours, TabColorMorph,
    ::testing::Values(MorphCase{RGBColor(200, 200, 200), clRed, 8, RGBColor(204, 184, 184)},
                      MorphCase{RGBColor(200, 200, 200), clRed, 0, RGBColor(200, 200, 200)},
                      MorphCase{RGBColor(200, 200, 200), clRed, 100, clRed},
                      // 92 * 99 / 100 = 91 and 8 * 255 / 100 = 20, each truncated on its own.
                      MorphCase{RGBColor(99, 99, 99), clBlue, 8, RGBColor(91, 91, 111)},
                      MorphCase{clWhite, clBlack, 50, RGBColor(127, 127, 127)}));

// ---- Fixture
// -----------------------------------------------------------------------------------------------

class ColoredPageControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        control = std::make_unique<TColoredPageControl>();
        control->resize(400, 200);
        // The third argument is 0 each time, yet the pages end up in the order of this list,
        // because new pages are appended. The tests rely on it: Patient is 0, Arzt 1, Therapie 2,
        // Dokument 3.
        for (const char *caption : {"Patient", "Arzt", "Therapie", "Dokument"})
            control->CreatePage(QString::fromUtf8(caption), QString::fromUtf8(caption), 0);
    }

    std::unique_ptr<TColoredPageControl> control;
};

TEST_F(ColoredPageControlTest, Defaults)
{
    TColoredPageControl fresh;
    EXPECT_EQ(fresh.DataColor(), clRed);
    EXPECT_EQ(fresh.DataColorMorphGrade(), 8);
    // Both ends of the valid index range are read although the control has no pages: tab colours
    // do not depend on existing pages.
    for (int i : {0, 1, 128, 255})
        EXPECT_EQ(fresh.GetTabColor(i), clDefault) << i;
    ASSERT_NE(fresh.PageMenu(), nullptr);
    EXPECT_TRUE(fresh.PageMenu()->actions().isEmpty());
    // Without a QObject parent the menu is not deleted by Qt's parent-child ownership, so its
    // lifetime has to be managed elsewhere.
    EXPECT_EQ(fresh.PageMenu()->parent(), nullptr);
}

TEST_F(ColoredPageControlTest, HasDataFollowsTheCurrentDataColor)
{
    control->SetHasData(2, true);
    EXPECT_TRUE(control->GetHasData(2));
    EXPECT_EQ(control->GetTabColor(2), clRed);
    EXPECT_FALSE(control->GetHasData(1));

    control->SetDataColor(clBlue);
    // The mark is not a flag of its own: it holds only while the tab's colour equals the current
    // data colour. Tab 2 is still red, the data colour is now blue, so the tab no longer counts as
    // marked.
    EXPECT_FALSE(control->GetHasData(2));
    EXPECT_EQ(control->GetTabColor(2), clRed); // tinted tabs keep their colour

    control->SetHasData(1, true);
    EXPECT_EQ(control->GetTabColor(1), clBlue);
    // Taking the mark away writes clDefault, not the colour the tab had before it was marked.
    control->SetHasData(1, false);
    EXPECT_EQ(control->GetTabColor(1), clDefault);
}

TEST_F(ColoredPageControlTest, TabColoursExistOnlyForTheFixedRange)
{
    control->SetTabColor(255, clGreen);
    EXPECT_EQ(control->GetTabColor(255), clGreen);
    // Indexes outside 0 to 255 are ignored on writing and read as clDefault, without an exception.
    // 256 and -1 are the nearest values on either side.
    control->SetTabColor(256, clGreen);
    control->SetTabColor(-1, clGreen);
    EXPECT_EQ(control->GetTabColor(256), clDefault);
    EXPECT_EQ(control->GetTabColor(-1), clDefault);
    EXPECT_FALSE(control->GetHasData(300));
}

TEST_F(ColoredPageControlTest, CreatePageAppendsWithTransliteratedName)
{
    // The name must become a usable identifier: the umlaut turns into two letters, and the space
    // and the hyphen are dropped. The caption keeps its spelling.
    TcxTabSheet *page =
        control->CreatePage(QStringLiteral("Übersicht"), QStringLiteral("Über Sicht-Daten"), 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(control->GetPageCount(), 5);
    EXPECT_EQ(control->GetPage(4), page); // the insert position is not used
    EXPECT_EQ(page->objectName(), QStringLiteral("UEberSichtDaten"));
    EXPECT_EQ(page->Caption(), QStringLiteral("Übersicht"));
    EXPECT_EQ(page->PageControl(), control.get());

    // An empty name is allowed and stays empty; no name is made up from the caption. The position
    // 2 is ignored as well, so the page lands at index 5.
    TcxTabSheet *unnamed = control->CreatePage(QStringLiteral("Ohne"), QString(), 2);
    EXPECT_TRUE(unnamed->objectName().isEmpty());
    EXPECT_EQ(control->GetPageIndex(unnamed), 5);
}

TEST_F(ColoredPageControlTest, FindPagesIgnoringCase)
{
    // FindPage compares names and FindPageByCaption compares captions. Only case is ignored: a
    // trailing blank already prevents a match.
    EXPECT_EQ(control->FindPage(QStringLiteral("arzt")), control->GetPage(1));
    EXPECT_EQ(control->FindPage(QStringLiteral("Ärzte")), nullptr);
    EXPECT_EQ(control->FindPageByCaption(QStringLiteral("THERAPIE")), control->GetPage(2));
    EXPECT_EQ(control->FindPageByCaption(QStringLiteral("Therapie ")), nullptr);

    // The first match wins.
    control->CreatePage(QStringLiteral("patient"), QStringLiteral("Zweiter"), 0);
    EXPECT_EQ(control->FindPageByCaption(QStringLiteral("Patient")), control->GetPage(0));
}

TEST_F(ColoredPageControlTest, FindTabSheetWalksUpFromTheParent)
{
    TcxTabSheet *page = control->GetPage(2);
    // The edit sits two levels below the page, so the search has to climb past the group box to
    // reach it.
    auto *group = new QWidget(page);
    auto *edit = new QLineEdit(group);
    EXPECT_EQ(control->FindTabSheet(edit), page);
    EXPECT_EQ(control->FindTabSheet(group), page);
    // The search starts at the parent: a page is not its own tab sheet.
    EXPECT_EQ(control->FindTabSheet(page), nullptr);

    // A sheet is found on the way up from the foreign edit too, but it belongs to another control
    // and must not be returned.
    TColoredPageControl other;
    TcxTabSheet *foreign = other.CreatePage(QStringLiteral("Fremd"), QString(), 0);
    auto *foreignEdit = new QLineEdit(foreign);
    EXPECT_EQ(control->FindTabSheet(foreignEdit), nullptr);
    EXPECT_EQ(control->FindTabSheet(nullptr), nullptr);

    EXPECT_EQ(control->GetPageIndex(page), 2);
    // A widget inside a page is not a page, and a page of another control has no index here. Both
    // give -1, as opposed to an exception.
    EXPECT_EQ(control->GetPageIndex(edit), -1);
    EXPECT_EQ(control->GetPageIndex(foreign), -1);
}

TEST_F(ColoredPageControlTest, InterfaceAnswersAsTheControl)
{
    ImvPagedControl *paged = control.get();
    EXPECT_EQ(paged->GetPageCount(), 4);
    EXPECT_EQ(paged->GetPage(3)->Caption(), QStringLiteral("Dokument"));
    // One past the last page gives null, so callers going through the interface can probe an index
    // without checking the count first.
    EXPECT_EQ(paged->GetPage(4), nullptr);
    control->SetActivePageIndex(3);
    EXPECT_EQ(paged->GetActivePageIndex(), 3);
}

// ---- Page menu
// ---------------------------------------------------------------------------------------------

TEST_F(ColoredPageControlTest, RightClickListsVisiblePagesUnderTheirIndexes)
{
    // Hiding page 1 leaves a gap, which tells page indexes apart from menu positions: the second
    // item must be CPCxx2, not CPCxx1.
    control->GetPage(1)->SetTabVisible(false);
    control->SetHasData(2, true);
    control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(control.get()));

    const QPoint onTabs = control->TabRect(0).center();
    QTest::mouseClick(control.get(), Qt::RightButton, {}, onTabs);

    const QList<QAction *> items = control->PageMenu()->actions();
    // The size has to be asserted, not just expected, because the loop below reads three items by
    // position.
    ASSERT_EQ(items.size(), 3);
    const struct {
        const char *name;
        const char *caption;
        // The check mark follows the data mark, which only page 2 has here.
        bool checked;
    } expected[] = {
        {"CPCxx0", "Patient", false}, {"CPCxx2", "Therapie", true}, {"CPCxx3", "Dokument", false}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i]->objectName(), QString::fromLatin1(expected[i].name));
        EXPECT_EQ(items[i]->text(), QString::fromLatin1(expected[i].caption));
        EXPECT_TRUE(items[i]->isCheckable());
        EXPECT_EQ(items[i]->isChecked(), expected[i].checked);
        EXPECT_TRUE(items[i]->isEnabled());
    }
    EXPECT_TRUE(control->PageMenu()->isVisible());
    control->PageMenu()->hide();

    // Choosing an item shows the page whose index its name carries.
    items[2]->trigger();
    EXPECT_EQ(control->ActivePageIndex(), 3);
    items[1]->trigger();
    EXPECT_EQ(control->ActivePageIndex(), 2);
}

TEST_F(ColoredPageControlTest, MenuIsRebuiltOnEveryRightClick)
{
    control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(control.get()));
    QTest::mouseClick(control.get(), Qt::RightButton, {}, control->TabRect(0).center());
    // Hiding the menu keeps its actions, so they can still be counted afterwards.
    control->PageMenu()->hide();
    EXPECT_EQ(control->PageMenu()->actions().size(), 4);

    control->GetPage(0)->SetTabVisible(false);
    control->SetHasData(3, true);
    // TabRect counts visible tabs. With page 0 hidden, rectangle 0 belongs to page 1, so the click
    // still hits a tab.
    QTest::mouseClick(control.get(), Qt::RightButton, {}, control->TabRect(0).center());
    control->PageMenu()->hide();
    const QList<QAction *> items = control->PageMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->objectName(), QStringLiteral("CPCxx1"));
    EXPECT_TRUE(items[2]->isChecked());
}

TEST_F(ColoredPageControlTest, OwnPopupMenuTakesThePlaceOfThePageMenu)
{
    // A popup menu set from outside is shown in place of the built-in one.
    QMenu own;
    own.addAction(QStringLiteral("Eigen"));
    control->SetPopupMenu(&own);
    control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(control.get()));
    QTest::mouseClick(control.get(), Qt::RightButton, {}, control->TabRect(1).center());
    EXPECT_FALSE(control->PageMenu()->isVisible());
    EXPECT_TRUE(own.isVisible());
    own.hide();
    EXPECT_EQ(control->PageMenu()->actions().size(), 4); // rebuilt all the same
}

TEST_F(ColoredPageControlTest, LeftClickOnATabShowsItsPage)
{
    control->GetPage(0)->SetTabVisible(false);
    control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(control.get()));
    // The second visible tab is page 2.
    QTest::mouseClick(control.get(), Qt::LeftButton, {}, control->TabRect(1).center());
    EXPECT_EQ(control->ActivePageIndex(), 2);
    EXPECT_TRUE(control->GetPage(2)->isVisible());
    EXPECT_FALSE(control->GetPage(1)->isVisible());
}

// ---- Painters
// ----------------------------------------------------------------------------------------------

TEST(ColoredPainters, RegisteredUnderTheirStyles)
{
    EXPECT_EQ(PCPainterStyleName(801), QStringLiteral("QeskTabs"));
    EXPECT_EQ(PCPainterStyleName(802), QStringLiteral("QeskFlat"));
    // The lookup by name ignores case, while the name read back keeps its registered spelling.
    EXPECT_EQ(PCPainterStyleID(QStringLiteral("qesktabs")), 801);
    EXPECT_EQ(PCPainterStyleID(QStringLiteral("QeskFlat")), 802);

    TColoredPageControl control;
    control.SetStyle(801);
    EXPECT_EQ(control.Style(), 801);
    EXPECT_NE(dynamic_cast<TColoredPageControlPainter *>(control.Painter()), nullptr);
    control.SetStyle(802);
    EXPECT_NE(dynamic_cast<TColoredPageControlFlatPainter *>(control.Painter()), nullptr);
}

// The application palette's button colour as the tab painters' own colour, restored afterwards.
class ButtonFaceGrey : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The palette belongs to the whole application and would otherwise carry over into later
        // tests.
        saved = QApplication::palette();
        QPalette grey = saved;
        grey.setColor(QPalette::Button, QColor(200, 200, 200));
        QApplication::setPalette(grey);
    }
    // GoogleTest runs TearDown even after a fatal assertion in the test body, so the palette is
    // put back in that case too.
    void TearDown() override { QApplication::setPalette(saved); }
    QPalette saved;
};

TEST_F(ButtonFaceGrey, TintedTabMixesTheTintIntoThePaintersColour)
{
    TColoredPageControl control;
    control.resize(300, 120);
    control.CreatePage(QStringLiteral("A"), QString(), 0);
    control.CreatePage(QStringLiteral("B"), QString(), 0);
    control.CreatePage(QStringLiteral("C"), QString(), 0);
    control.SetStyle(801);
    control.SetHasData(2, true);
    // The painter returns the mixed colour, 204, 184, 184, whereas the control's own GetTabColor
    // would return the unmixed red.
    EXPECT_EQ(control.Painter()->GetTabColor(2), RGBColor(204, 184, 184));
    EXPECT_EQ(control.Painter()->GetTabColor(1), RGBColor(200, 200, 200));

    // Rendering into an image needs no visible window. QColor built from a pixel value ignores the
    // alpha byte, so the comparison covers red, green and blue only.
    QImage image(control.size(), QImage::Format_RGB32);
    control.render(&image);
    const QRect tinted = control.TabRect(2);
    const QRect plain = control.TabRect(1);
    // Inside the tab, away from its edges and caption.
    EXPECT_EQ(QColor(image.pixel(tinted.left() + 3, tinted.top() + 3)), QColor(204, 184, 184));
    EXPECT_EQ(QColor(image.pixel(plain.left() + 3, plain.top() + 3)), QColor(200, 200, 200));

    // Changing the grade affects tabs that are already tinted, since mixing happens on request. At
    // 50 the red byte is 100 + 127 = 227 and the others are 100.
    control.SetDataColorMorphGrade(50);
    EXPECT_EQ(control.Painter()->GetTabColor(2), RGBColor(227, 100, 100));
}

TEST_F(ButtonFaceGrey, FlatPainterTintsToo)
{
    TColoredPageControl control;
    control.CreatePage(QStringLiteral("A"), QString(), 0);
    control.CreatePage(QStringLiteral("B"), QString(), 0);
    control.SetStyle(802);
    // Any tab colour is mixed in, not just one set through SetHasData.
    control.SetTabColor(1, clRed);
    EXPECT_EQ(control.Painter()->GetTabColor(1), RGBColor(204, 184, 184)); // inactive tab: button face
}

TEST_F(ButtonFaceGrey, PlainPageControlWithColouredPainterIsNotTinted)
{
    // The coloured painter can be chosen by style for a page control that has no tab colours. It
    // must then fall back to its own colour.
    TcxPageControl plain;
    auto *page = new TcxTabSheet(&plain);
    // Being a child widget is separate from being a page, so the sheet is attached explicitly as
    // well.
    page->SetPageControl(&plain);
    plain.SetStyle(801);
    EXPECT_EQ(plain.Painter()->GetTabColor(0), RGBColor(200, 200, 200));
}

} // namespace
