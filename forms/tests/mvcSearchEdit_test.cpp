// The search edit with its drop-down tree, driven by keys and mouse: searching while typing, the wait
// timer, choosing, cancelling, moving in the tree from the edit, placement, and the empty-text hint.
#include "forms/mvcSearchEdit.h"

#include "forms/mvuSearchSystemCustomProvider.h"
#include "platform/Graphics.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace mv {
namespace {

// Stands in for a control bound to the edit and counts the wheel events that reach it.
class WheelSpy : public QWidget {
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        ++wheels;
        event->accept();
    }
};

// Puts a plain edit and the search edit on one form, with one provider of four names, and counts
// searches, choices and empty selections through the callbacks. Each test starts with the search
// edit focused and its text empty.
class SearchEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        form.resize(900, 700);
        other = new QLineEdit(&form);
        other->setGeometry(10, 10, 200, 24);
        edit = new TmvSearchEdit(&form);
        edit->setGeometry(20, 60, 220, 24);
        edit->SetSearchIndex(&manager);
        provider = manager.Providers()->AddItem<TmvSearchCustomDataProviderItem>();
        provider->SetSearchGroupCaption(QStringLiteral("Teilnehmer"));
        for (const char *name : {"Huber, Anna", "Hubmann, Karl", "Hubinger, Eva", "Gruber, Max"})
            provider->AddValuePair(QLatin1String(name), QStringLiteral("ME"), QStringLiteral("Wien"));
        // The id recorded here is the position among the current hits, not among the added pairs:
        // after "hub", Hubmann is 1, but after "gru", Gruber is 0 although it was added fourth.
        provider->OnSelectItem = [this](QObject *, int, int64_t id, void *, bool &) { chosen << id; };
        manager.OnBeforeSearch = [this](QObject *) { ++searches; };
        edit->OnSelectEmpty = [this](QObject *) { ++emptySelections; };
        form.show();
        QApplication::setActiveWindow(&form);
        // Keyboard focus needs an active window. Without it the hasFocus checks would fail, so the
        // test stops here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // Focused first so that the search edit has a previous focus to remember, which Escape
        // later gives back.
        other->setFocus();
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
    }

    PVirtualNode focusedRow() { return edit->SearchTree() ? edit->SearchTree()->FocusedNode() : nullptr; }
    // Asks the tree's OnGetText for column 0 of the focused row, the same way the tree gets its
    // text. Returns an empty string when there is no tree, no focused row or no handler.
    QString focusedText()
    {
        QString text;
        TmvSearchTree *tree = edit->SearchTree();
        if (tree && tree->FocusedNode() && tree->OnGetText)
            tree->OnGetText(tree, tree->FocusedNode(), 0, text);
        return text;
    }

    // Declared before manager and therefore destroyed after it: the search edit, a child of the
    // form, outlives the manager it was given and has to let go of it.
    QWidget form;
    QLineEdit *other = nullptr;
    TmvSearchEdit *edit = nullptr;
    TmvSearchIndexManager manager;
    TmvSearchCustomDataProviderItem *provider = nullptr;
    QList<int64_t> chosen;
    int searches = 0;
    int emptySelections = 0;
};

TEST_F(SearchEdit, TypingSearchesAtOnceAndShowsThePanel)
{
    QTest::keyClicks(edit, QStringLiteral("hub"));
    // No wait time is set, so "h", "hu" and "hub" each start a search.
    EXPECT_EQ(searches, 3);
    ASSERT_TRUE(edit->SearchPanelVisible());
    EXPECT_EQ(manager.LastSearchText(), QStringLiteral("hub"));
    EXPECT_EQ(manager.TotalChildCount(), edit->SearchIndexLines());
    EXPECT_EQ(manager.VirtualTree(), edit->SearchTree());
    // The only root row is the group Teilnehmer; the hits are its children, and the focus goes to
    // the first hit rather than to the group.
    EXPECT_EQ(edit->SearchTree()->RootNodeCount(), 1);
    EXPECT_EQ(focusedText(), QStringLiteral("Huber, Anna"));
    EXPECT_TRUE(edit->hasFocus()); // the tree does not take the focus
}

TEST_F(SearchEdit, WaitTimeRunsOneSearchAfterTheLastKey)
{
    edit->SetSearchWaitTime(150);
    QElapsedTimer typing;
    typing.start();
    QTest::keyClicks(edit, QStringLiteral("hub"));
    // Checked only if typing took less than the wait time; on a slow machine the timer may already
    // have been due.
    if (typing.elapsed() < 150) {
        EXPECT_EQ(searches, 0);
        EXPECT_TRUE(edit->WaitTimer()->isActive());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return searches > 0; }, 3000));
    // Twice the wait time, enough for a search left over from an earlier key to show up as a
    // second count.
    QTest::qWait(300);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(manager.LastSearchText(), QStringLiteral("hub"));
    EXPECT_FALSE(edit->WaitTimer()->isActive());
}

TEST_F(SearchEdit, EnterWithClosedPanelSearchesAndTakesTheFirstHit)
{
    // Far longer than the test runs, so the one search counted below can only come from the Return
    // key.
    edit->SetSearchWaitTime(100000);
    edit->SetAutoClearText(false);
    QTest::keyClicks(edit, QStringLiteral("hub"));
    EXPECT_EQ(searches, 0);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(manager.LastSearchText(), QStringLiteral("hub"));
    EXPECT_EQ(chosen, QList<int64_t>{0});
    EXPECT_FALSE(edit->SearchPanelVisible());
}

TEST_F(SearchEdit, EscapeGivesTheFocusBackAndSelectsEmpty)
{
    int escapesSeen = 0;
    // Runs before the edit handles the key: the panel is still visible here, while it is gone once
    // keyClick returns.
    edit->OnKeyDown = [&](QObject *, int &key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_Escape && edit->SearchPanelVisible())
            ++escapesSeen;
    };
    int hidden = 0;
    edit->OnAfterHideSearchPanel = [&](QWidget *panel) {
        EXPECT_EQ(panel, edit->SearchTree());
        ++hidden;
    };
    QTest::keyClicks(edit, QStringLiteral("hub"));
    ASSERT_TRUE(edit->SearchPanelVisible());
    EXPECT_EQ(edit->PreviousFocus(), other);
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(escapesSeen, 1);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(emptySelections, 1);
    EXPECT_FALSE(edit->SearchPanelVisible());
    // At least once, not exactly once: Escape also moves the focus away, and losing the focus
    // hides the panel as well.
    EXPECT_GE(hidden, 1);
    EXPECT_EQ(edit->text(), QString());
    EXPECT_EQ(manager.VirtualTree(), nullptr);
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(SearchEdit, EnterOnAnEmptyEditSelectsEmpty)
{
    // Opens the panel without typing, so Return finds no search text and reports an empty
    // selection instead of a hit.
    edit->ShowSearchPanel();
    ASSERT_TRUE(edit->SearchPanelVisible());
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(emptySelections, 1);
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_FALSE(edit->SearchPanelVisible());
}

TEST_F(SearchEdit, KeysMoveInTheTreeAndEnterChooses)
{
    QTest::keyClicks(edit, QStringLiteral("hu"));
    ASSERT_TRUE(edit->SearchPanelVisible());
    EXPECT_EQ(edit->cursorPosition(), 2);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(focusedText(), QStringLiteral("Hubmann, Karl"));
    QTest::keyClick(edit, Qt::Key_End);
    EXPECT_EQ(focusedText(), QStringLiteral("Hubinger, Eva"));
    QTest::keyClick(edit, Qt::Key_Home);
    // The group row comes before the hits and shows its caption with the number of hits, here 3.
    EXPECT_EQ(focusedText(), QStringLiteral("Teilnehmer (3)"));
    // From the group row this has to land on Huber, as the single Down after it reaches Hubmann.
    QTest::keyClick(edit, Qt::Key_PageDown);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(focusedText(), QStringLiteral("Hubmann, Karl"));
    EXPECT_EQ(edit->cursorPosition(), 2); // the keys stayed away from the caret
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(chosen, QList<int64_t>{1});
    EXPECT_FALSE(edit->SearchPanelVisible());
    EXPECT_EQ(edit->text(), QString()); // AutoClearText
    EXPECT_EQ(emptySelections, 0);
}

TEST_F(SearchEdit, WithoutAutoClearTheTextStays)
{
    edit->SetAutoClearText(false);
    QTest::keyClicks(edit, QStringLiteral("gru"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(chosen, QList<int64_t>{0});
    EXPECT_EQ(edit->text(), QStringLiteral("gru"));
}

TEST_F(SearchEdit, ClickingAHitChoosesIt)
{
    QTest::keyClicks(edit, QStringLiteral("hub"));
    TmvSearchTree *tree = edit->SearchTree();
    ASSERT_NE(tree, nullptr);
    // Steps from the group row over Huber and Hubmann to Hubinger, whose id is 2. Hits keep the
    // order in which they were added; sorted by name, Hubinger would come before Hubmann.
    PVirtualNode third = tree->GetNextVisible(tree->GetNextVisible(tree->GetNextVisible(tree->GetFirst())));
    ASSERT_NE(third, nullptr);
    const QRect rect = tree->GetDisplayRect(third);
    ASSERT_TRUE(rect.isValid());
    // Sent to the viewport, since the row's rectangle is in viewport coordinates.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(chosen, QList<int64_t>{2});
    EXPECT_FALSE(edit->SearchPanelVisible());
}

TEST_F(SearchEdit, LeavingTheEditHidesThePanel)
{
    QTest::keyClicks(edit, QStringLiteral("hub"));
    ASSERT_TRUE(edit->SearchPanelVisible());
    other->setFocus();
    EXPECT_FALSE(edit->SearchPanelVisible());
    // The remembered widget is dropped once the focus has left.
    EXPECT_EQ(edit->PreviousFocus(), nullptr);
}

TEST_F(SearchEdit, TreeIsPlacedBelowTheEdit)
{
    QWidget *shownPanel = nullptr;
    edit->OnBeforeShowSearchPanel = [&](QWidget *panel) { shownPanel = panel; };
    QTest::keyClicks(edit, QStringLiteral("h"));
    TmvSearchTree *tree = edit->SearchTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(shownPanel, tree);
    EXPECT_EQ(tree->parentWidget(), &form);
    // The gap below the edit, 2 pixels at 96 dpi. With the edit at y 60 and 24 high, the tree then
    // starts at y 86.
    const int s2 = MulDiv(2, ScreenPixelsPerInch(), 96);
    EXPECT_EQ(tree->pos(), QPoint(20, 60 + edit->height() + s2));
    EXPECT_EQ(tree->width(), 600);
    const QFont font = edit->font();
    // pixelSize() is -1 for a font set in points, so the height is converted at 72 points per
    // inch. At 96 dpi a 9 point font gives 12 pixels, and the tree is 25 + 15 * (7 + 12) = 310
    // high.
    const int fontHeight = font.pixelSize() > 0 ? font.pixelSize()
                                                : int(std::lround(font.pointSizeF() * ScreenPixelsPerInch() / 72.0));
    EXPECT_EQ(tree->height(), MulDiv(25, ScreenPixelsPerInch(), 96) +
                                  15 * (MulDiv(7, ScreenPixelsPerInch(), 96) + fontHeight));
}

TEST_F(SearchEdit, PanelParentAndSizeFromTheApplication)
{
    QWidget holder(&form);
    holder.setGeometry(300, 300, 400, 300);
    holder.show();
    edit->OnGetSearchTreeParent = [&](QObject *) { return &holder; };
    // Overrides the default placement below the edit. The rectangle is relative to holder, the
    // parent returned above.
    edit->OnMeasureSearchPanel = [](QWidget *panel) { panel->setGeometry(5, 6, 320, 100); };
    QTest::keyClicks(edit, QStringLiteral("h"));
    TmvSearchTree *tree = edit->SearchTree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->parentWidget(), &holder);
    EXPECT_EQ(tree->geometry(), QRect(5, 6, 320, 100));
    EXPECT_TRUE(edit->SearchPanelVisible());
}

TEST_F(SearchEdit, SelectItemAsksTheApplicationFirst)
{
    int64_t seen = -1;
    TmvCustomSearchProviderItem *seenProvider = nullptr;
    edit->OnSelectItem = [&](QObject *sender, TmvCustomSearchProviderItem *p, int, int64_t id, void *, bool &handled) {
        EXPECT_EQ(sender, edit);
        seenProvider = p;
        seen = id;
        // Only id 1 is claimed by the application; ids 3 and 4 pass on to the provider, if there
        // is one.
        handled = id == 1;
    };
    edit->SelectItem(provider, 0, 1, nullptr);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(seenProvider, provider);
    EXPECT_TRUE(chosen.isEmpty()); // handled: the provider is not asked
    edit->SelectItem(provider, 0, 3, nullptr);
    EXPECT_EQ(chosen, QList<int64_t>{3});
    edit->SelectItem(&form, 0, 4, nullptr); // no provider: only the application hears of it
    EXPECT_EQ(seen, 4);
    EXPECT_EQ(seenProvider, nullptr);
    EXPECT_EQ(chosen, QList<int64_t>{3});
}

TEST_F(SearchEdit, DpiChangeScalesWidthAndHintFont)
{
    const qreal points = edit->EmptyFont().pointSizeF();
    edit->ChangeScale(144, 96);
    // The default 600 times 144 / 96; the hint font grows by the same factor of 1.5.
    EXPECT_EQ(edit->SearchTreeWidth(), 900);
    EXPECT_DOUBLE_EQ(edit->EmptyFont().pointSizeF(), points * 1.5);
}

TEST_F(SearchEdit, EmptyTextIsShownOnlyWhileTheEditIsEmpty)
{
    EXPECT_TRUE(edit->EmptyFont().italic());
    const QImage without = edit->grab().toImage();
    edit->SetEmptyText(QStringLiteral("Schnellsuche Patient"));
    // The edit has the focus from SetUp, so the hint must be painted even in a focused edit.
    const QImage with = edit->grab().toImage();
    EXPECT_TRUE(edit->EmptyTextShown());
    EXPECT_NE(with, without);
    edit->SetAutoClearText(false);
    edit->setText(QStringLiteral("x"));
    // Forces a paint with the new text before EmptyTextShown is read.
    edit->grab();
    EXPECT_FALSE(edit->EmptyTextShown());
}

TEST_F(SearchEdit, WheelTurnsGoToTheBoundControl)
{
    auto *spy = new WheelSpy;
    edit->SetBoundWinControl(spy);
    // An angle delta of 120 is one notch on a common wheel.
    QWheelEvent wheel(QPointF(5, 5), edit->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(edit, &wheel);
    EXPECT_EQ(spy->wheels, 1);
    // The spy has no parent, so the test frees it. The edit does not own it and must return null
    // afterwards.
    delete spy;
    EXPECT_EQ(edit->BoundWinControl(), nullptr);
    QApplication::sendEvent(edit, &wheel); // nothing bound: no crash
}

TEST_F(SearchEdit, FreedManagerIsForgotten)
{
    auto *shortLived = new TmvSearchIndexManager;
    edit->SetSearchIndex(shortLived);
    delete shortLived;
    EXPECT_EQ(edit->SearchIndex(), nullptr);
    // With no manager left there is nothing to search, and typing must not open the panel.
    QTest::keyClicks(edit, QStringLiteral("hub"));
    EXPECT_FALSE(edit->SearchPanelVisible());
}

} // namespace
} // namespace mv
