// The search index manager: codes, search order, the row budget of the result tree, selection and
// keyboard movement; the provider components with their properties classes.
#include "forms/mvuSearchSystem.h"

#include "forms/mvuDDSystem.h"
#include "forms/mvuSearchSystemCustomProvider.h"
#include "platform/Graphics.h"
#include "platform/testing/TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace mv {
namespace {

// A provider that answers every search with a given number of hits and records what it was asked.
class FakeProvider : public TmvCustomSearchProviderItem {
    Q_OBJECT

public:
    using TmvCustomSearchProviderItem::TmvCustomSearchProviderItem;

    // Read at the start of each search, so a test can change it between two searches to tell old
    // hits from new ones.
    int hits = 0;
    // Shared by the providers of a test, which makes the order of their searches visible. Null
    // records nothing.
    QStringList *log = nullptr;
    QString lastText;
    QString lastCodes;
    QString lastCode;
    // Tests set this back to zero after preparing old hits, so that only the manager's search is
    // counted.
    int searches = 0;

    // Follows the order a search has to keep: report the start, drop the old hits, add the new
    // ones, report the end. Text, codes and search code are recorded as they arrive, so tests can
    // see what the manager passed on.
    int Search(const QString &AText, const QString &ACodes, const TmvSearchString &ASearchCode) override
    {
        SearchStarted();
        ++searches;
        lastText = AText;
        lastCodes = ACodes;
        lastCode = ASearchCode;
        if (log)
            *log << Name();
        ClearResults();
        for (int i = 0; i < hits; ++i) {
            TmvSearchData hit;
            hit.AValue = Name() + QString::number(i);
            hit.ADescription = QStringLiteral("Beschreibung %1").arg(i);
            // Depends on the position in the collection: the first provider reports 70, the second
            // 71.
            hit.ATableClass = 70 + index();
            // Above the 32-bit range, so a narrowed id would be noticed when a hit is selected.
            hit.AForeignID = 5000000000LL + i;
            hit.AImageIndex = 3;
            // Points back to the provider, which lets a test check that the pointer arrives
            // unchanged.
            hit.ACustomData = this;
            AddResult(hit);
        }
        SearchFinished();
        return 1;
    }
    QString GetProviderName() const override { return QStringLiteral("Fake"); }
};

// Holds a manager, a visible tree and the search log. The two are not connected yet: a test calls
// SetVirtualTree() when it needs rows, so the manager can also be tested without a tree.
class SearchManager : public ::testing::Test {
protected:
    SearchManager()
    {
        // Wide enough for two columns; a tree of width 300 gets only one.
        tree.resize(600, 500);
        tree.show();
    }

    // A sequence of -1 puts the provider behind all numbered ones, and an empty filter lets it
    // answer whatever code is typed.
    FakeProvider *addProvider(const QString &name, int hits, int sequence = -1, const QString &filter = QString())
    {
        // The item is created in the manager's collection; the returned pointer is valid until the
        // item is removed there.
        auto *provider = manager.Providers()->AddItem<FakeProvider>();
        provider->SetName(name);
        provider->SetSearchGroupCaption(name + QStringLiteral(" Gruppe"));
        provider->hits = hits;
        provider->log = &log;
        provider->SetSearchSequenceIndex(sequence);
        provider->SetSearchFilter(filter);
        return provider;
    }
    // Calls the handler that the manager installed, so the tree must be attached at this point.
    QString text(PVirtualNode node, int column = 0)
    {
        QString result;
        tree.OnGetText(&tree, node, column, result);
        return result;
    }
    // Counts group rows and the hits below expanded groups alike.
    int visibleRows()
    {
        int rows = 0;
        for (PVirtualNode node = tree.GetFirstVisible(); node; node = tree.GetNextVisible(node))
            ++rows;
        return rows;
    }
    // The n-th visible row (0-based).
    PVirtualNode row(int n)
    {
        // The walk also ends when the rows run out, so an index past the last row gives null.
        PVirtualNode node = tree.GetFirstVisible();
        while (node && n-- > 0)
            node = tree.GetNextVisible(node);
        return node;
    }

    // The tree is destroyed before the manager, often while still attached, and the log before
    // both. The manager has to cope with a tree that disappears first.
    TmvSearchIndexManager manager;
    VirtualStringTree tree;
    QStringList log;
};

// ---- Codes and order ---------------------------------------------------------------------------------------

struct CodeCase {
    // Read as Latin-1, like the other texts of the case.
    const char *typed;
    const char *searched; // what the searching providers get
    // The code in upper case, or empty when the typed text has none.
    const char *code;
    // Whether the provider with the filter "p" searches; if not, it must end up without hits.
    bool filterPSearches;
    bool filterASearches;
};

class SearchCodes : public SearchManager, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(SearchCodes, PrefixSelectsProviders)
{
    const CodeCase c = GetParam();
    // One provider is registered with a lower-case filter, one with an upper-case filter and one
    // without, which must search in every case.
    FakeProvider *p = addProvider(QStringLiteral("P"), 2, 0, QStringLiteral("p"));
    FakeProvider *a = addProvider(QStringLiteral("A"), 2, 1, QStringLiteral("A"));
    FakeProvider *any = addProvider(QStringLiteral("Any"), 2, 2);
    // Earlier hits show whether a provider was cleared.
    a->hits = 1;
    // Both filtered providers now hold hits from an earlier search. If the manager skipped a
    // provider without clearing it, these would still be counted.
    a->Search(QStringLiteral("old"), QString(), QString());
    p->Search(QStringLiteral("old"), QString(), QString());
    // A count of 2 can now come only from the new search, 1 would be the old hit and 0 a cleared
    // provider.
    a->hits = 2;
    p->searches = a->searches = 0;

    manager.DoSearch(QLatin1String(c.typed), QString());
    // The remembered text is the one without the code, the same that the providers receive.
    EXPECT_EQ(manager.LastSearchText(), QLatin1String(c.searched));
    EXPECT_EQ(any->searches, 1);
    EXPECT_EQ(any->lastText, QLatin1String(c.searched));
    EXPECT_EQ(any->lastCode, QLatin1String(c.code));
    EXPECT_EQ(p->searches, c.filterPSearches ? 1 : 0);
    EXPECT_EQ(p->SearchRecordCount(), c.filterPSearches ? 2 : 0);
    EXPECT_EQ(a->searches, c.filterASearches ? 1 : 0);
    EXPECT_EQ(a->SearchRecordCount(), c.filterASearches ? 2 : 0);
}

// A code has one or two characters before the first colon. "ab:Meier" gives the code AB, which
// matches neither filter, so only the unfiltered provider searches. In "xyz:Meier" the colon comes
// too late: the text stays whole and all three providers search for it.
INSTANTIATE_TEST_SUITE_P(
    Texts, SearchCodes,
    ::testing::Values(CodeCase{"P:Meier", "Meier", "P", true, false},  // filters are stored upper-cased
                      CodeCase{"p:Meier", "Meier", "P", true, false},  // codes are upper-cased
                      CodeCase{"a:x:y", "x:y", "A", false, true},      // the first colon counts
                      CodeCase{"ab:Meier", "Meier", "AB", false, false},
                      CodeCase{"xyz:Meier", "xyz:Meier", "", true, true}, // colon at position 4
                      CodeCase{"Abcde:Meier", "Abcde:Meier", "", true, true}, // colon at position 6
                      CodeCase{":Meier", "Meier", "", true, true},            // no code before the colon
                      CodeCase{"Meier", "Meier", "", true, true}));

// The providers are added in the order two, last, zero, with the sequence numbers 2, -1 and 0. The
// expected order can therefore come only from the sequence, with -1 at the end.
TEST_F(SearchManager, ProvidersSearchInSequenceOrder)
{
    addProvider(QStringLiteral("two"), 1, 2);
    addProvider(QStringLiteral("last"), 1, -1);
    addProvider(QStringLiteral("zero"), 1, 0);
    manager.SetVirtualTree(&tree);
    manager.DoSearch(QStringLiteral("x"), QStringLiteral("1,2"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("zero"), QStringLiteral("two"), QStringLiteral("last")}));
    // The groups of the tree follow the same order.
    ASSERT_EQ(tree.RootNodeCount(), 3);
    // The number in parentheses is the provider's count of hits.
    EXPECT_EQ(text(tree.GetFirst()), QStringLiteral("zero Gruppe (1)"));
    // Sorting leaves the collection itself alone: index 0 is still "two", which was added first.
    // The codes arrive as one unchanged text.
    EXPECT_EQ(static_cast<FakeProvider *>(manager.Providers()->GetItem(0))->lastCodes, QStringLiteral("1,2"));
}

// Neither provider is asked. The inactive one also loses the hits of its earlier search, so no
// outdated result stays behind.
TEST_F(SearchManager, InactiveProvidersAreClearedDisabledOnesLeftAlone)
{
    FakeProvider *inactive = addProvider(QStringLiteral("inactive"), 3);
    FakeProvider *disabled = addProvider(QStringLiteral("disabled"), 3);
    inactive->Search(QStringLiteral("old"), QString(), QString());
    inactive->searches = 0;
    inactive->SetActive(false);
    disabled->SetEnabled(false);
    manager.DoSearch(QStringLiteral("x"), QString());
    EXPECT_EQ(inactive->searches, 0);
    EXPECT_EQ(inactive->SearchRecordCount(), 0);
    EXPECT_EQ(disabled->searches, 0);
}

// ---- Result tree ---------------------------------------------------------------------------------------------

struct BudgetCase {
    // Hits per provider, in the order of the groups.
    std::vector<int> hits;
    // Rows for the whole tree, with the group rows included.
    int total;
    int max;
    // Rows expected below each group. A provider without hits has no entry here.
    std::vector<int> rows;
};

class RowBudget : public SearchManager, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(RowBudget, RowsPerGroup)
{
    const BudgetCase c = GetParam();
    std::vector<FakeProvider *> providers;
    // Using the index as sequence number keeps the groups in the order of the case data.
    for (size_t i = 0; i < c.hits.size(); ++i)
        providers.push_back(addProvider(QStringLiteral("G%1").arg(i), c.hits[i], int(i)));
    manager.SetTotalChildCount(c.total);
    manager.SetMaxChildCount(c.max);
    manager.SetVirtualTree(&tree);
    manager.DoSearch(QStringLiteral("x"), QString());

    // The same numbers are collected twice, from the nodes of the tree and from the providers,
    // because both must agree on how many rows a group has.
    std::vector<int> shown;
    std::vector<int> counted;
    for (PVirtualNode group = tree.GetFirst(); group; group = tree.GetNextSibling(group))
        shown.push_back(tree.ChildCount(group));
    for (FakeProvider *provider : providers) {
        // Providers without hits have no group, so counting them would shift the comparison.
        if (provider->SearchRecordCount() > 0)
            counted.push_back(provider->ResultItemCount());
    }
    EXPECT_EQ(shown, c.rows);
    EXPECT_EQ(counted, c.rows);
}

// The group rows are taken off the total first. In the first case 22 less 3 groups leaves 19 rows;
// the small groups need 3 and 1, so the large one gets 15. With {30, 30}, 20 rows are shared as 10
// and 10. With {8, 8, 8} and a total of 5 only 2 rows would be left, yet each group still shows
// the 3 that the second limit grants.
INSTANTIATE_TEST_SUITE_P(Budgets, RowBudget,
                         ::testing::Values(BudgetCase{{40, 3, 1}, 22, 5, {15, 3, 1}},
                                           BudgetCase{{2, 3}, 22, 5, {2, 3}},
                                           BudgetCase{{10, 10}, 22, 5, {10, 10}}, // 20 < 22 - 2 does not hold
                                           BudgetCase{{30, 30}, 22, 5, {10, 10}},
                                           BudgetCase{{4, 0, 9}, 12, 5, {4, 6}}, // a group without hits is left out
                                           BudgetCase{{8, 8, 8}, 5, 3, {3, 3, 3}})); // budget spent early

// The rows are the Arzt group with two hits and the Patient group with one, five in all. They
// count as visible only because the search leaves the groups expanded.
TEST_F(SearchManager, TreeShowsGroupsAndHits)
{
    FakeProvider *first = addProvider(QStringLiteral("Arzt"), 2, 0);
    first->SetFolderImageIndex(9);
    addProvider(QStringLiteral("Patient"), 1, 1);
    manager.SetVirtualTree(&tree);
    manager.DoSearch(QStringLiteral("Hu"), QString());

    ASSERT_EQ(visibleRows(), 5);
    PVirtualNode group = row(0);
    EXPECT_EQ(text(group), QStringLiteral("Arzt Gruppe (2)"));
    // A group has no text in the second column; only hits show their description there.
    EXPECT_EQ(text(group, 1), QString());
    EXPECT_EQ(text(row(1)), QStringLiteral("Arzt0"));
    EXPECT_EQ(text(row(1), 1), QStringLiteral("Beschreibung 0"));
    EXPECT_EQ(text(row(3)), QStringLiteral("Patient Gruppe (1)"));

    int image = -1;
    // A group row shows the provider's folder image, a hit row the image stored in the hit.
    tree.OnGetImageIndex(&tree, group, 0, image);
    EXPECT_EQ(image, 9);
    tree.OnGetImageIndex(&tree, row(1), 0, image);
    EXPECT_EQ(image, 3);
    // The variable still holds 3 from the call before, so the -1 must have been written by the
    // handler.
    tree.OnGetImageIndex(&tree, row(1), 1, image);
    EXPECT_EQ(image, -1);

    // The first hit is focused and selected.
    EXPECT_EQ(tree.FocusedNode(), row(1));
    EXPECT_TRUE(tree.Selected(row(1)));
}

// Fixes the font at 11 pixels so the heights can be calculated. Group text is 120 percent of it,
// 13.2 rounded to 13. At 96 dpi the spacing is 7, which makes a group row 20 and a hit row 18
// pixels high.
TEST_F(SearchManager, RowHeightsAndGroupFont)
{
    QFont font = tree.font();
    font.setPixelSize(11);
    tree.setFont(font);
    addProvider(QStringLiteral("A"), 1);
    manager.SetVirtualTree(&tree);
    manager.DoSearch(QStringLiteral("x"), QString());
    const int spacing = MulDiv(7, ScreenPixelsPerInch(), 96);
    EXPECT_EQ(tree.NodeHeight(row(0)), MulDiv(11, 120, 100) + spacing);
    EXPECT_EQ(tree.NodeHeight(row(1)), 11 + spacing);

    // Starts as the tree's font of 11 pixels, so the 13 below is the handler's enlargement and
    // matches the height of the group row.
    QFont groupFont = tree.font();
    QColor groupColor;
    tree.OnPaintText(&tree, groupFont, groupColor, row(0), 0);
    EXPECT_EQ(groupFont.pixelSize(), 13);
    EXPECT_EQ(groupColor, QColor(0x80, 0x80, 0x80));
    QFont hitFont;
    // The colour passed in for a hit must come back unchanged; only groups are drawn in grey.
    QColor hitColor = Qt::black;
    tree.OnPaintText(&tree, hitFont, hitColor, row(1), 0);
    EXPECT_EQ(hitFont.pixelSize(), 11);
    EXPECT_EQ(hitColor, QColor(Qt::black));
}

// Row 1 was selected by the search and row 2 is an ordinary hit of the same group, so the two
// differ only in the selection.
TEST_F(SearchManager, SelectedHitRowGetsItsOwnBackground)
{
    addProvider(QStringLiteral("A"), 2);
    manager.SetVirtualTree(&tree);
    manager.DoSearch(QStringLiteral("x"), QString());
    // The row rectangles are used below as positions in this picture, which fits as long as one
    // logical pixel is one picture pixel.
    const QImage shot = tree.viewport()->grab().toImage();
    const QRect selected = tree.GetDisplayRect(row(1));
    const QRect plain = tree.GetDisplayRect(row(2));
    ASSERT_TRUE(selected.isValid());
    // Close to the right edge, beyond the short texts, so that the background is sampled and not a
    // letter.
    const QPoint inSelected(selected.right() - 20, selected.center().y());
    const QPoint inPlain(plain.right() - 20, plain.center().y());
    EXPECT_NE(shot.pixelColor(inSelected), shot.pixelColor(inPlain));
    EXPECT_EQ(shot.pixelColor(inPlain), tree.Color());
}

// With a client width of 600 the first column starts at 300 - 12 = 288. At 30 percent the columns
// get 180 - 14 = 166 and 420 - 14 = 406. A value of 95 is not accepted and counts as 50, which
// gives 286.
TEST_F(SearchManager, ColumnsFollowTheTreeWidth)
{
    manager.SetVirtualTree(&tree);
    const int width = tree.ClientWidth();
    // The calculations below hold for the two-column layout, which a narrow tree does not get.
    ASSERT_GT(width, 400);
    EXPECT_EQ(tree.ColumnCount(), 2);
    EXPECT_EQ(tree.ColumnWidth(0), width / 2 - 12);
    manager.SetColumnWidthPercent(30);
    EXPECT_EQ(tree.ColumnWidth(0), MulDiv(width, 30, 100) - 14);
    EXPECT_EQ(tree.ColumnWidth(1), MulDiv(width, 70, 100) - 14);
    manager.SetColumnWidthPercent(95);
    EXPECT_EQ(tree.ColumnWidth(0), MulDiv(width, 50, 100) - 14);

    VirtualStringTree narrow;
    narrow.resize(300, 200);
    narrow.show();
    // Attaching another tree moves the manager over to it. This one has room for one column only,
    // which takes the client width less 24.
    manager.SetVirtualTree(&narrow);
    EXPECT_EQ(narrow.ColumnCount(), 1);
    EXPECT_EQ(narrow.ColumnWidth(0), narrow.ClientWidth() - 24);
}

// The handlers lead into the manager, so a detached tree must not keep them, and it must not keep
// nodes that only those handlers can fill.
TEST_F(SearchManager, DetachingEmptiesTheTreeAndTakesTheHandlers)
{
    addProvider(QStringLiteral("A"), 2);
    manager.SetVirtualTree(&tree);
    manager.DoSearch(QStringLiteral("x"), QString());
    ASSERT_EQ(tree.RootNodeCount(), 1);
    manager.SetVirtualTree(nullptr);
    EXPECT_EQ(tree.RootNodeCount(), 0);
    EXPECT_FALSE(tree.OnGetText);
    EXPECT_FALSE(tree.OnInitChildren);
    EXPECT_FALSE(tree.OnAfterItemErase);

    // A destroyed tree is forgotten.
    auto *shortLived = new VirtualStringTree;
    manager.SetVirtualTree(shortLived);
    // Deleted while still attached, without telling the manager beforehand.
    delete shortLived;
    EXPECT_EQ(manager.VirtualTree(), nullptr);
    // These calls have no expectations of their own; they must simply run without touching the
    // deleted tree.
    manager.DoSearch(QStringLiteral("y"), QString());
    manager.DoTreeDown();
    manager.DoSelect();
}

// Clearing counts as a search for the events: DoSearch() and ClearSearch() each raise the pair
// once, which gives 2 and 2.
TEST_F(SearchManager, ClearSearchEmptiesTheTree)
{
    addProvider(QStringLiteral("A"), 2);
    int before = 0;
    int after = 0;
    manager.OnBeforeSearch = [&](QObject *) { ++before; };
    manager.OnAfterSearch = [&](QObject *) { ++after; };
    manager.SetVirtualTree(&tree);
    manager.DoSearch(QStringLiteral("x"), QString());
    manager.ClearSearch();
    EXPECT_EQ(tree.RootNodeCount(), 0);
    EXPECT_TRUE(manager.ResultProviders().empty());
    EXPECT_EQ(before, 2);
    EXPECT_EQ(after, 2);
}

TEST_F(SearchManager, RemovedProviderLeavesTheTree)
{
    // Through the collection, and deleted directly (it then reports from the item's base destructor).
    const std::vector<std::pair<const char *, std::function<void(FakeProvider *)>>> ways = {
        {"removed from the collection", [this](FakeProvider *p) { manager.Providers()->RemoveItem(p); }},
        {"deleted directly", [](FakeProvider *p) { delete p; }},
    };
    // Both ways run on the same manager and tree, so the collection is emptied first and the tree
    // is filled again.
    for (const auto &[way, remove] : ways) {
        manager.Providers()->clear();
        FakeProvider *gone = addProvider(QStringLiteral("gone"), 2, 0);
        FakeProvider *stays = addProvider(QStringLiteral("stays"), 1, 1);
        manager.SetVirtualTree(&tree);
        manager.DoSearch(QStringLiteral("x"), QString());
        ASSERT_EQ(tree.RootNodeCount(), 2) << way;
        remove(gone);
        // The sorted list and the result list both hold plain pointers, so the removed provider
        // has to leave each of them.
        EXPECT_EQ(manager.SortedProviders(), std::vector<TmvCustomSearchProviderItem *>{stays}) << way;
        EXPECT_EQ(manager.ResultProviders(), std::vector<TmvCustomSearchProviderItem *>{stays}) << way;
        // The tree is rebuilt at once, without another search.
        ASSERT_EQ(tree.RootNodeCount(), 1) << way;
        EXPECT_EQ(text(tree.GetFirst()), QStringLiteral("stays Gruppe (1)")) << way;
        // Sorting again must not meet the freed item.
        addProvider(QStringLiteral("later"), 1, 2);
        // Holds "stays" and the provider just added.
        EXPECT_EQ(manager.SortedProviders().size(), 2u) << way;
    }
}

// Adding a name that exists, ignoring case, returns the existing item. An index outside the hits
// gives an empty record with id and image -1 instead of failing.
TEST(SearchProviderItem, GetItemOutsideTheHits)
{
    TmvSearchProviderCollection providers(nullptr);
    TmvCustomSearchProviderItem *item = providers.Add(QStringLiteral("plain"));
    EXPECT_EQ(providers.Add(QStringLiteral("PLAIN")), item);
    EXPECT_EQ(providers.FindItemIndex(QStringLiteral("Plain")), 0);
    const TmvSearchData empty = item->GetItem(-1);
    EXPECT_EQ(empty.AForeignID, -1);
    EXPECT_EQ(empty.AImageIndex, -1);
    EXPECT_EQ(empty.ATableClass, 0);
    EXPECT_EQ(empty.AValue, QString());
    // Without a search there are no hits, so even index 0 lies outside.
    EXPECT_EQ(item->GetItem(0).AForeignID, -1);
    EXPECT_EQ(item->LastResultIndex(), -1);
}

// ---- Selection and movement --------------------------------------------------------------------------------

TEST_F(SearchManager, SelectingAHitHandsItOver)
{
    // The search focuses the first hit and DoTreeDown() moves to the second. Selecting it must
    // report index 1 and the id 5000000001, with the table class 70 of the first provider.
    FakeProvider *provider = addProvider(QStringLiteral("A"), 3);
    QObject *sender = nullptr;
    int tableClass = 0;
    int64_t foreignID = 0;
    void *data = nullptr;
    // The sender is the provider item itself and not the manager.
    provider->OnSelectItem = [&](QObject *s, int tc, int64_t id, void *d, bool &) {
        sender = s;
        tableClass = tc;
        foreignID = id;
        data = d;
    };
    manager.SetVirtualTree(&tree);
    manager.DoSearch(QStringLiteral("x"), QString());
    manager.DoTreeDown();
    manager.DoSelect();
    EXPECT_EQ(sender, provider);
    EXPECT_EQ(tableClass, 70);
    EXPECT_EQ(foreignID, 5000000001LL);
    EXPECT_EQ(data, provider);
    EXPECT_EQ(provider->LastResultIndex(), 1);
}

// The provider has no filter, so it also answers a search with the code P. Selecting its group
// raises the click event first and then the group event, both with the text after the code.
TEST_F(SearchManager, SelectingAGroupClicksTheProvider)
{
    FakeProvider *provider = addProvider(QStringLiteral("A"), 3);
    QStringList calls;
    provider->OnProviderClick = [&](QObject *, const QString &text, bool &) { calls << QStringLiteral("click ") + text; };
    provider->OnSelectGroup = [&](QObject *, const QString &text, bool &) { calls << QStringLiteral("group ") + text; };
    manager.SetVirtualTree(&tree);
    manager.DoSearch(QStringLiteral("P:abc"), QString());
    // Moves the focus from the first hit up to the group row.
    manager.DoTreePos1();
    manager.DoSelect();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("click abc"), QStringLiteral("group abc")}));
}

// Without a focused row the typed text itself is handed over, trimmed at both ends. A text of
// blanks only is not handed over, so there is one entry after two selections.
TEST_F(SearchManager, SelectingWithoutARowSelectsTheText)
{
    QStringList texts;
    manager.OnSelectOnlyText = [&](QObject *, const QString &text) { texts << text; };
    manager.SetVirtualTree(&tree);
    manager.DoSearch(QStringLiteral("  nothing  "), QString()); // no providers, no rows
    manager.DoSelect();
    manager.DoSearch(QStringLiteral("   "), QString());
    manager.DoSelect();
    EXPECT_EQ(texts, QStringList{QStringLiteral("nothing")});
}

// One movement of the focus through seven visible rows.
struct MoveCase {
    TmvTreeMovement mode;
    // A page moves by this number plus one, so 0 moves a single row.
    int pageSize;
    int from; // visible row focused before, -1 none
    int to;   // visible row focused after
};

class TreeMovement : public SearchManager, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(TreeMovement, FocusMoves)
{
    const MoveCase c = GetParam();
    // Rows: 0 group, 1..3 hits, 4 group, 5..6 hits.
    addProvider(QStringLiteral("A"), 3, 0);
    addProvider(QStringLiteral("B"), 2, 1);
    manager.SetVirtualTree(&tree);
    manager.SetPageSize(c.pageSize);
    manager.DoSearch(QStringLiteral("x"), QString());
    ASSERT_EQ(visibleRows(), 7);
    // The search has already focused and selected the first hit; both are reset so that the case
    // alone sets the start.
    tree.ClearSelection();
    tree.SetFocusedNode(c.from >= 0 ? row(c.from) : nullptr);
    manager.DoTreeMovement(c.mode);
    EXPECT_EQ(tree.FocusedNode(), row(c.to));
    EXPECT_TRUE(tree.Selected(row(c.to)));
    // Moving must take the selection along and not add a second selected row.
    if (c.from >= 0 && c.from != c.to) {
        EXPECT_FALSE(tree.Selected(row(c.from)));
    }
}

// With a page size of 3 a page is four rows: from 1 down to 5 and from 5 up to 1. From row 3 the
// target would be 7, past the last row 6, so the focus stays instead of stopping at the end.
// Without a focus, moving down starts at the first row and moving up at the last.
INSTANTIATE_TEST_SUITE_P(
    Moves, TreeMovement,
    ::testing::Values(MoveCase{tmvDown, 0, 1, 2}, MoveCase{tmvUp, 0, 1, 0}, MoveCase{tmvDown, 0, 3, 4},
                      MoveCase{tmvDown, 0, 6, 6},                                      // past the end: stays
                      MoveCase{tmvFirst, 0, 5, 0}, MoveCase{tmvLast, 0, 1, 6},
                      MoveCase{tmvPageDown, 0, 1, 2}, MoveCase{tmvPageDown, 3, 1, 5}, // four rows on
                      MoveCase{tmvPageDown, 3, 3, 3},                                  // fewer follow: stays
                      MoveCase{tmvPageUp, 3, 5, 1}, MoveCase{tmvPageUp, 3, 2, 2},
                      MoveCase{tmvDown, 0, -1, 0}, MoveCase{tmvPageDown, 2, -1, 0}, // no focus: first
                      MoveCase{tmvUp, 0, -1, 6}, MoveCase{tmvPageUp, 2, -1, 6}));   // no focus: last

// Searching works without a tree; the movements have nothing to act on and must return quietly.
TEST_F(SearchManager, MovementWithoutTreeDoesNothing)
{
    addProvider(QStringLiteral("A"), 3);
    manager.DoSearch(QStringLiteral("x"), QString());
    manager.DoTreeDown();
    manager.DoTreePageUp();
    EXPECT_EQ(manager.VirtualTree(), nullptr);
}

// ---- Provider components ---------------------------------------------------------------------------------

class ProviderComponent : public ::testing::Test {
protected:
    // The components in the tests are local variables, so they are destroyed before this manager
    // unless a test arranges it otherwise.
    TmvSearchIndexManager manager;
};

// Each class has one static meta object, so comparing the addresses is enough to identify it.
TEST_F(ProviderComponent, PropertiesClassesAreRegisteredByName)
{
    EXPECT_EQ(SearchIndexProviderClasses()->FindByDescription(QStringLiteral("SearchIndex Table")),
              &TmvSysSearchIndexProviderProperties::staticMetaObject);
    EXPECT_EQ(SearchIndexProviderClasses()->FindByDescription(QStringLiteral("Database SQL")),
              &TmvDatabaseSearchIndexProviderProperties::staticMetaObject);
    EXPECT_EQ(SearchIndexProviderClasses()->FindByDescription(QStringLiteral("Custom Data")),
              &TmvCustomDataIndexProviderProperties::staticMetaObject);
}

// The component keeps its settings itself and creates the item only when it has both a manager and
// properties. Losing either one removes the item from the manager's collection again.
TEST_F(ProviderComponent, ItemExistsWhileManagerAndPropertiesDo)
{
    TmvSearchIndexProvider provider;
    // These are set while no item exists; the item must receive them when it is created.
    provider.SetSearchFilter(QStringLiteral("d"));
    provider.SetSearchSequenceIndex(4);
    provider.SetEnabled(false);
    provider.SetSearchIndexManager(&manager);
    EXPECT_EQ(provider.ProviderItem(), nullptr); // no properties yet
    EXPECT_EQ(manager.Providers()->Count(), 0);

    provider.SetPropertiesClassName(QStringLiteral("TmvDatabaseSearchIndexProviderProperties"));
    ASSERT_NE(provider.PropertiesAs<TmvDatabaseSearchIndexProviderProperties>(), nullptr);
    EXPECT_EQ(provider.PropertiesClassName(), QStringLiteral("TmvDatabaseSearchIndexProviderProperties"));
    auto *item = qobject_cast<TmvSearchProviderSQLItem *>(provider.ProviderItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(manager.Providers()->Count(), 1);
    EXPECT_EQ(provider.Properties()->ProviderItem(), item);
    EXPECT_EQ(item->SearchFilter(), QStringLiteral("D"));
    EXPECT_EQ(item->SearchSequenceIndex(), 4);
    EXPECT_FALSE(item->Enabled());
    // With an item present, a change is passed on immediately.
    provider.SetEnabled(true);
    EXPECT_TRUE(item->Enabled());

    // Removes the item, so the pointer taken above must not be used from here on.
    provider.SetSearchIndexManager(nullptr);
    EXPECT_EQ(provider.ProviderItem(), nullptr);
    EXPECT_EQ(manager.Providers()->Count(), 0);
    // The properties were kept, so setting the manager is enough to get a new item.
    provider.SetSearchIndexManager(&manager);
    EXPECT_NE(provider.ProviderItem(), nullptr);

    // Another class: new properties, a new item of the matching class.
    provider.SetPropertiesClass(&TmvCustomDataIndexProviderProperties::staticMetaObject);
    EXPECT_NE(qobject_cast<TmvSearchCustomDataProviderItem *>(provider.ProviderItem()), nullptr);
    // Still one: the item of the former class was removed and not left beside the new one.
    EXPECT_EQ(manager.Providers()->Count(), 1);

    // An unknown class name ends with no properties at all instead of keeping the previous ones.
    provider.SetPropertiesClassName(QStringLiteral("NoSuchProperties"));
    EXPECT_EQ(provider.Properties(), nullptr);
    EXPECT_EQ(provider.ProviderItem(), nullptr);
    EXPECT_EQ(manager.Providers()->Count(), 0);
}

// The image name is looked up without regard to case and gives 11 as long as the properties have
// no index of their own.
TEST_F(ProviderComponent, CaptionAndImageReachTheItem)
{
    SetDataImageIndex(QStringLiteral("people-doctor"), 11);
    TmvSearchIndexProvider provider;
    provider.SetPropertiesClass(&TmvCustomDataIndexProviderProperties::staticMetaObject);
    provider.Properties()->SetCaption(QStringLiteral("Ärzte"));
    provider.Properties()->SetImageName(QStringLiteral("People-Doctor"));
    provider.SetSearchIndexManager(&manager);
    TmvCustomSearchProviderItem *item = provider.ProviderItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->SearchGroupCaption(), QStringLiteral("Ärzte"));
    EXPECT_EQ(item->ImageIndex(), 11);
    provider.Properties()->SetImageIndex(4); // an own index wins over the name
    // Carries the changed index over to the item that already exists.
    provider.Properties()->ApplyPropertiesToItem();
    EXPECT_EQ(item->ImageIndex(), 4);
}

// The manager dies first here, the reverse of the usual order. Component and properties must both
// forget the item that went with it.
TEST_F(ProviderComponent, ManagerGoneLeavesNoItemBehind)
{
    auto provider = std::make_unique<TmvSearchIndexProvider>();
    {
        TmvSearchIndexManager shortLived;
        provider->SetPropertiesClass(&TmvCustomDataIndexProviderProperties::staticMetaObject);
        provider->SetSearchIndexManager(&shortLived);
        ASSERT_NE(provider->ProviderItem(), nullptr);
    }
    EXPECT_EQ(provider->SearchIndexManager(), nullptr);
    EXPECT_EQ(provider->ProviderItem(), nullptr);
    EXPECT_EQ(provider->Properties()->ProviderItem(), nullptr);
    // Destroying the component now must not reach for the manager or the item that are already
    // gone.
    provider.reset();
}

// A choice in the tree travels from the item to its properties and on to the component. The
// component's events name the component as sender and pass the item as an extra argument.
TEST_F(ProviderComponent, ChoosingAHitReachesTheComponent)
{
    TmvSearchIndexProvider provider;
    provider.SetPropertiesClass(&TmvCustomDataIndexProviderProperties::staticMetaObject);
    provider.SetSearchIndexManager(&manager);
    auto *properties = provider.PropertiesAs<TmvCustomDataIndexProviderProperties>();
    // The key "ME123" is text and no number, so the handler receives 0 as the id.
    properties->AddValuePair(QStringLiteral("Huber, Anna"), QStringLiteral("ME123"), QStringLiteral("Wien"));
    QObject *sender = nullptr;
    TmvCustomSearchProviderItem *item = nullptr;
    // Starts at a value that no hit has, so the 0 below shows that the handler was called.
    int64_t foreignID = -5;
    provider.OnSelectItem = [&](QObject *s, TmvCustomSearchProviderItem *p, int, int64_t id, void *, bool &) {
        sender = s;
        item = p;
        foreignID = id;
    };
    QString groupText;
    provider.OnSelectGroup = [&](QObject *, TmvCustomSearchProviderItem *, const QString &text, bool &) {
        groupText = text;
    };
    // Declared last and therefore destroyed first, before the component and the manager.
    VirtualStringTree tree;
    tree.resize(500, 300);
    tree.show();
    manager.SetVirtualTree(&tree);
    manager.DoSearch(QStringLiteral("huber"), QString());
    manager.DoSelect();
    EXPECT_EQ(sender, &provider);
    EXPECT_EQ(item, provider.ProviderItem());
    EXPECT_EQ(foreignID, 0);
    manager.DoTreePos1();
    manager.DoSelect();
    EXPECT_EQ(groupText, QStringLiteral("huber"));
}

// Properties pass the question for a caption on to their component. Without a handler there the
// result is empty and handled is set to false, even though it came in as true.
TEST_F(ProviderComponent, CaptionValuesAskTheComponent)
{
    TmvSearchIndexProvider provider;
    provider.SetPropertiesClass(&TmvDatabaseSearchIndexProviderProperties::staticMetaObject);
    bool handled = true;
    EXPECT_EQ(provider.Properties()->DoLoadCaptionValue(nullptr, ctCaption1, Variant(1), handled), QString());
    EXPECT_FALSE(handled);
    provider.OnLoadCaptionValue = [](QObject *, TmvCaptionType type, const Variant &value, bool &h) {
        // Setting this tells the caller to use the returned text instead of the field value.
        h = true;
        return QStringLiteral("%1:%2").arg(int(type)).arg(value.toInt64());
    };
    EXPECT_EQ(provider.Properties()->DoLoadCaptionValue(nullptr, ctCaption2, Variant(5), handled),
              QStringLiteral("1:5"));
    EXPECT_TRUE(handled);
}

// Between objects of the same class all settings are copied; a different properties class takes
// over only what both have in common, such as caption and image.
TEST(ProviderProperties, AssignCopiesWhatTheClassesShare)
{
    TmvDatabaseSearchIndexProviderProperties source(nullptr);
    source.SetTag(3);
    source.SetCaption(QStringLiteral("Patienten"));
    source.SetImageName(QStringLiteral("contact-card"));
    source.SetImageIndex(2);
    source.SetTableName(QStringLiteral("tblPatienten"));
    source.SetFilterFields(QStringLiteral("PATSuchname"));
    source.SetIDField(QStringLiteral("PATID"));
    source.SetKind(sstWildcardEnd);
    source.BaseSQL().setText(QStringLiteral("SELECT PATID FROM tblPatienten"));

    TmvDatabaseSearchIndexProviderProperties same(nullptr);
    same.Assign(&source);
    EXPECT_EQ(same.Tag(), 3);
    EXPECT_EQ(same.Caption(), QStringLiteral("Patienten"));
    EXPECT_EQ(same.TableName(), QStringLiteral("tblPatienten"));
    EXPECT_EQ(same.Kind(), sstWildcardEnd);
    EXPECT_EQ(same.BaseSQL().text(), source.BaseSQL().text());
    // Assigning must close every update it opened; a count left above zero would mean an update
    // that never ends.
    EXPECT_EQ(same.UpdateCount(), 0);

    TmvCustomDataIndexProviderProperties other(nullptr);
    other.Assign(&source); // only the common part
    EXPECT_EQ(other.Caption(), QStringLiteral("Patienten"));
    EXPECT_EQ(other.ImageIndex(), 2);
    EXPECT_EQ(other.ImageName(), QStringLiteral("contact-card"));

    QObject stranger;
    // An object that is no properties class is refused with an exception instead of being ignored.
    EXPECT_THROW(other.Assign(&stranger), EConvertError);
}

// The base class cannot say which item belongs to it, so a derived class has to override this
// method.
TEST(ProviderProperties, BaseClassHasNoItemClass)
{
    TmvCustomSearchIndexProviderProperties properties(nullptr);
    const auto message = testing::raisedMessage<EAssertionFailed>([&] { properties.GetProviderItemClass(); });
    // Without an exception the optional is empty and must not be read.
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, QStringLiteral("GetProviderItemClass not declared."));
}

} // namespace
} // namespace mv

#include "mvuSearchSystem_test.moc"
