/*
 * Checks how a tab control and its pages keep track of each other: which page is active, how pages
 * move or die, and where tabs sit in the strip. The tests get their control from one builder,
 * which hands over ownership of the control while the pages are reached by raw pointer. Two
 * numberings run side by side: a page index counts hidden tabs too, a visible tab index skips
 * them.
 */
#include "platform/PageControl.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace mv;

std::unique_ptr<TcxPageControl> controlWithPages(int ACount)
{
    auto control = std::make_unique<TcxPageControl>();
    control->resize(300, 150);
    for (int i = 0; i < ACount; ++i) {
        auto *page = new TcxTabSheet(control.get());
        page->SetCaption(QStringLiteral("Seite %1").arg(i));
        page->SetPageControl(control.get());
    }
    return control;
}

TEST(PageControl, FirstPageBecomesActiveAndOnlyTheActiveOneShows)
{
    auto control = controlWithPages(3);
    // Qt reports a child as visible only once its ancestors are shown, so the isVisible checks
    // need this.
    control->show();
    EXPECT_EQ(control->ActivePageIndex(), 0);
    control->SetActivePageIndex(2);
    EXPECT_TRUE(control->Pages(2)->isVisible());
    EXPECT_FALSE(control->Pages(0)->isVisible());
    control->SetActivePageIndex(7); // no such page: none active
    EXPECT_EQ(control->ActivePage(), nullptr);
}

TEST(PageControl, DeletedPageLeavesItsControl)
{
    auto control = controlWithPages(3);
    control->SetActivePageIndex(1);
    delete control->Pages(1);
    EXPECT_EQ(control->PageCount(), 2);
    // Captions keep the number given at creation, so "Seite 2" at index 1 proves the later page
    // moved up.
    EXPECT_EQ(control->Pages(1)->Caption(), QStringLiteral("Seite 2"));
    EXPECT_EQ(control->ActivePageIndex(), 0);
}

TEST(PageControl, PagesDieWithTheirControl)
{
    auto control = controlWithPages(2);
    // A QPointer turns null when its object is destroyed; a raw pointer would dangle here.
    QPointer<TcxTabSheet> page = control->Pages(1);
    control.reset();
    EXPECT_TRUE(page.isNull());
}

TEST(PageControl, MovingAPageToAnotherControl)
{
    auto first = controlWithPages(2);
    auto second = controlWithPages(1);
    TcxTabSheet *page = first->Pages(0);
    page->SetPageControl(second.get());
    EXPECT_EQ(first->PageCount(), 1);
    EXPECT_EQ(second->PageCount(), 2);
    EXPECT_EQ(page->PageIndex(), 1);
    EXPECT_EQ(page->parentWidget(), second.get());
    page->SetPageControl(nullptr);
    EXPECT_EQ(page->PageIndex(), -1);
    EXPECT_EQ(second->PageCount(), 1);
}

TEST(PageControl, HiddenTabsAreSkippedInTheStrip)
{
    auto control = controlWithPages(4);
    // Pages 0, 2 and 3 keep their tabs as visible tabs 0, 1 and 2, so visible tab 3 does not
    // exist.
    control->Pages(1)->SetTabVisible(false);
    EXPECT_EQ(control->VisibleTabCount(), 3);
    EXPECT_EQ(control->VisibleIndexOfPage(1), -1);
    EXPECT_EQ(control->VisibleIndexOfPage(2), 1);
    EXPECT_EQ(control->PageIndexOfVisibleTab(1), 2);
    EXPECT_EQ(control->PageIndexOfVisibleTab(3), -1);
    const QRect first = control->TabRect(0);
    const QRect second = control->TabRect(1);
    // QRect::right() is left + width - 1, so the + 1 means the tabs touch without gap or overlap.
    EXPECT_EQ(second.left(), first.right() + 1);
    EXPECT_EQ(control->PageIndexAt(second.center()), 2);
    EXPECT_TRUE(control->TabRect(3).isEmpty());

    control->SetHideTabs(true);
    EXPECT_TRUE(control->TabRect(0).isEmpty());
    EXPECT_EQ(control->PageRect(), control->rect());
}

TEST(PageControl, UnknownStyleFallsBackToTabs)
{
    auto control = controlWithPages(1);
    control->SetStyle(TcxPCFlatPainter::StyleID);
    EXPECT_EQ(control->Style(), TcxPCFlatPainter::StyleID);
    control->SetStyle(4711);
    EXPECT_EQ(control->Style(), TcxPCTabsPainter::StyleID);
    EXPECT_NE(control->Painter(), nullptr);
    UnregisterPCPainterClass(TcxPCTabsPainter::StyleID); // built-ins stay
    EXPECT_TRUE(PCPainterRegistered(TcxPCTabsPainter::StyleID));
}

} // namespace
