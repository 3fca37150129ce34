// The collection node, the text collection and the text entry: holding and releasing nodes, menus,
// columns, grouping, names, mail merge, piggyback nodes and display styles.
#include "forms/mvuDDSystem.h"

#include "forms/mvmSystemActions.h"
#include "forms/tests/DataInfoTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace mv {
namespace {

using testing::Held;

// A node that offers a menu in the selection view.
class MenuNode : public TDataInfo {
    Q_OBJECT

public:
    // Three items with different tag states: 77 is set on "Mehr", while "Öffnen" and the nested
    // "Drucken" get no tag here. SelectionMenu_IsTheFirstNodesMenuTaggedWithTheCollection depends
    // on that mix. Q_INVOKABLE lets the constructor be called through the Qt meta-object.
    Q_INVOKABLE explicit MenuNode(QObject *AOwner = nullptr) : TDataInfo(AOwner), menu(new TPopupMenu(this))
    {
        auto *open = new TMenuItem();
        open->SetCaption(QStringLiteral("Öffnen"));
        auto *more = new TMenuItem();
        more->SetCaption(QStringLiteral("Mehr"));
        more->SetTag(77);
        auto *print = new TMenuItem();
        print->SetCaption(QStringLiteral("Drucken"));
        more->Add(print);
        menu->Items()->Add(open);
        menu->Items()->Add(more);
    }
    // Hands out the node's own menu object, not a copy, so tests can compare pointers to tell it
    // from a menu made elsewhere. Every mode but mvvmSelection gives null.
    TPopupMenu *GetPopupMenu(TmvViewMode AViewMode) override
    {
        return AViewMode == mvvmSelection ? menu : nullptr;
    }
    TPopupMenu *menu;
};

// Adds nothing to TDataInfo, but has its own meta-object and no kinship with MenuNode. Put into a
// collection that starts with a MenuNode, it ends the homogeneity.
class OtherNode : public TDataInfo {
    Q_OBJECT

public:
    Q_INVOKABLE explicit OtherNode(QObject *AOwner = nullptr) : TDataInfo(AOwner) {}
};

// Stands for a subclass of the first node's class: it is a MenuNode by inheritance, yet a class of
// its own by its meta-object.
class SubMenuNode : public MenuNode {
    Q_OBJECT

public:
    Q_INVOKABLE explicit SubMenuNode(QObject *AOwner = nullptr) : MenuNode(AOwner) {}
};

// A node with two mail-merge fields.
class MailMergeSource : public TDataInfo {
public:
    // Valid indices are therefore 0 and 1.
    int GetMailMergeFieldCount() const override { return 2; }
    // The index is not checked: whatever is not 0 gives the second field. A bounds check seen
    // through an entry that took over these fields must therefore be the entry's own.
    QString GetMailMergeFieldName(int AIndex) const override
    {
        return AIndex == 0 ? QStringLiteral("Name") : QStringLiteral("Ort");
    }
    QString GetMailMerge(int AIndex) const override
    {
        return AIndex == 0 ? QStringLiteral("Maier") : QStringLiteral("Wels");
    }
};

// A text entry class of its own, to see the factory at work.
class NoteInfo : public TmvBaseTextInfo {
    Q_OBJECT

public:
    // A subclass without additions, so the one thing a test can tell from an entry is whether the
    // factory made it as NoteInfo or as the base class.
    Q_INVOKABLE explicit NoteInfo(QObject *AOwner = nullptr) : TmvBaseTextInfo(AOwner) {}
};

// ---- Collection
// ---------------------------------------------------------------------------------------------

TEST(CollectionInfo, Construction)
{
    Held<TCollectionInfo> held(new TCollectionInfo());
    EXPECT_EQ(held.node->TreeText(), QStringLiteral("Collection"));
    EXPECT_EQ(held.node->ImageIndex(), 0);
    EXPECT_EQ(held.node->SelectedIndex(), 0);
    EXPECT_EQ(held.node->DisplayMode(), dmStructure);
    // The default bookmark carries the object's address in hex. The 4 is a minimum digit count, so
    // a longer address is not cut, and two collections alive at once cannot get the same one.
    EXPECT_EQ(held.node->Bookmark(),
              QStringLiteral("COLLECTION-$") + IntToHex(uint64_t(reinterpret_cast<quintptr>(held.node)), 4));
    EXPECT_EQ(held.node->ListHeaderCount(), 1);
    EXPECT_EQ(held.node->GetListHeaders(0), QStringLiteral("Name"));
    EXPECT_EQ(held.node->GetListHeaderWidths(0), 1000);
    EXPECT_FALSE(held.node->HoldsDataInfos());
    // With no first node to compare against, an empty collection counts as homogeneous.
    EXPECT_TRUE(held.node->IsHomogeneous());
}

TEST(CollectionInfo, AddAndRemove_ObserveAndRelease)
{
    Held<TCollectionInfo> held(new TCollectionInfo());
    TCollectionInfo *collection = held.node;
    // QPointer becomes null when the QObject is destroyed, so the test can see a release without
    // touching a dead node. The true makes the collection the child's parent; the child added with
    // false further down has none.
    QPointer<TDataInfo> child = collection->AddDataInfo(new TDataInfo(), true);
    ASSERT_FALSE(child.isNull());
    EXPECT_EQ(collection->FirstDataInfo(), child.data());
    EXPECT_EQ(child->FirstParent(), collection);
    EXPECT_EQ(child->GetNotify(0)->FData, collection) << "observed with the collection as data pointer";
    EXPECT_EQ(held.observer.count(nmAddedChild), 1);

    // Adding between BeginUpdate and EndUpdate is not made up for later: the count is still 1
    // after EndUpdate.
    collection->BeginUpdate();
    QPointer<TDataInfo> quiet = collection->AddDataInfo(new TDataInfo(), false);
    collection->EndUpdate();
    EXPECT_EQ(held.observer.count(nmAddedChild), 1) << "no notification while updating";
    EXPECT_EQ(quiet->FirstParent(), nullptr);

    // The observers hear of the child while it still lives; it goes right after.
    bool aliveAtNotice = false;
    QString bookmarkAtNotice;
    held.observer.onCall = [&](const testing::Observer::Call &ACall) {
        if (ACall.mode != nmRemovedChild)
            return;
        // The null check comes first, because the cast and the Bookmark call below need a node
        // that still lives. For nmRemovedChild the user pointer is the removed child itself.
        aliveAtNotice = !quiet.isNull() && ACall.user == quiet.data();
        if (aliveAtNotice)
            bookmarkAtNotice = static_cast<TDataInfo *>(ACall.user)->Bookmark();
    };
    // Read before the removal, since the node is gone once RemoveDataInfo returns.
    const QString quietBookmark = quiet->Bookmark();
    // The return value tells what became of the node: null when the collection was its last
    // observer and the removal freed it, the node itself when another observer keeps it. Callers
    // must not go on using the pointer they passed in.
    EXPECT_EQ(collection->RemoveDataInfo(quiet, true), nullptr) << "freed: nobody else held it";
    // The handler captures locals by reference, and held was declared before them, so it outlives
    // them. Without the reset, a call during the teardown of held would write to variables that
    // are gone.
    held.observer.onCall = nullptr;
    EXPECT_TRUE(quiet.isNull());
    EXPECT_EQ(held.observer.count(nmRemovedChild), 1);
    EXPECT_TRUE(aliveAtNotice);
    EXPECT_EQ(bookmarkAtNotice, quietBookmark);

    // Held observes the node too, so the collection leaving is not the last observer leaving, and
    // the removal returns the node instead of null.
    Held<TDataInfo> other(new TDataInfo());
    EXPECT_EQ(collection->AddDataInfo(other.node, false), other.node);
    EXPECT_EQ(collection->RemoveDataInfo(other.node, false), other.node) << "still observed elsewhere";

    // A second removal of the same node raises and takes nothing away. The one child left is the
    // first one added above.
    const auto message = testing::raisedMessage([&] { collection->RemoveDataInfo(other.node, false); });
    EXPECT_EQ(message, QStringLiteral("datainfo not found in collection."));
    EXPECT_EQ(collection->SubDataCount(), 1);
}

TEST(CollectionInfo, RegisteredInstanceIsShared)
{
    Held<TDataInfo> first(new TDataInfo());
    first.node->SetBookmark(QStringLiteral("Patient/1"));
    auto *second = new TDataInfo();
    // The same bookmark in other case. The node has no observer yet and so is not registered,
    // which is why setting a taken bookmark does not raise here.
    second->SetBookmark(QStringLiteral("patient/1"));
    QPointer<TDataInfo> watch = second;
    Held<TCollectionInfo> collection(new TCollectionInfo());
    // Adding looks the bookmark up without regard to case, finds the registered first node, holds
    // that one and frees the node passed in. Code that adds a node must therefore continue with
    // the returned pointer, as second is dangling from here on.
    EXPECT_EQ(collection.node->AddDataInfo(second, false), first.node);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(collection.node->FirstDataInfo(), first.node);
}

TEST(CollectionInfo, RemovedChildLeavesTheCollection)
{
    Held<TCollectionInfo> held(new TCollectionInfo());
    Held<TDataInfo> child(new TDataInfo());
    held.node->AddDataInfo(child.node, false);
    // A child that reports nmRemoved is dropped by the collection, which also takes its observer
    // off the child. The count of 1 that remains is the observer of Held.
    child.node->RefreshAll(nmRemoved, nullptr);
    EXPECT_EQ(held.node->SubDataCount(), 0);
    EXPECT_EQ(child.node->NotifyCount(), 1);
}

TEST(CollectionInfo, KeepsWhatItHolds_UntilDestroyed)
{
    // Declared outside the inner block so that it can be checked after the collection has been
    // destroyed.
    QPointer<TDataInfo> child;
    {
        Held<TCollectionInfo> held(new TCollectionInfo());
        child = held.node->AddDataInfo(new TDataInfo(), true);
        // Even a forced release leaves the children of a collection in place, whereas a plain
        // TDataInfo empties its sub-data on the same call. ClearSubData is what empties a
        // collection.
        held.node->ReleaseSubData(true);
        EXPECT_EQ(held.node->SubDataCount(), 1);
        held.node->ClearSubData();
        EXPECT_TRUE(child.isNull());
        // A second child, so that the collection has something to release when it is destroyed at
        // the end of the block.
        child = held.node->AddDataInfo(new TDataInfo(), true);
    }
    EXPECT_TRUE(child.isNull()) << "the collection released it as it went";
}

TEST(CollectionInfo, SortsOnlyWithDefaultSort)
{
    Held<TmvBaseTextCollection> held(new TmvBaseTextCollection());
    for (const char *text : {"b", "c", "a"})
        held.node->AddTextEntry(QLatin1String(text), QString(), false, 0, QString());
    auto texts = [&] {
        QStringList list;
        for (TDataInfo *node : held.node->DataList())
            list << node->TreeText();
        return list;
    };
    // Without default sort the order stays b, c, a, but the observer still gets one
    // nmSortSequenceChanged. The notification therefore does not prove that the order changed.
    held.node->Sort(ksdAscending, false, true);
    EXPECT_EQ(texts(), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(held.observer.count(nmSortSequenceChanged), 1);
    // From here on Sort really reorders the children by their text.
    held.node->SetDefaultSort(true);
    held.node->Sort(ksdAscending, false, false);
    EXPECT_EQ(texts(), (QStringList{"a", "b", "c"}));
    held.node->Sort(ksdDescending, false, false);
    EXPECT_EQ(texts(), (QStringList{"c", "b", "a"}));
}

TEST(CollectionInfo, IsHomogeneous_AcceptsSubclassesOfTheFirst)
{
    Held<TCollectionInfo> held(new TCollectionInfo());
    // The first node sets the class the others are measured by: SubMenuNode derives from MenuNode
    // and passes, OtherNode does not and turns the answer to false.
    held.node->AddDataInfo(new MenuNode(), false);
    held.node->AddDataInfo(new SubMenuNode(), false);
    EXPECT_TRUE(held.node->IsHomogeneous());
    held.node->AddDataInfo(new OtherNode(), false);
    EXPECT_FALSE(held.node->IsHomogeneous());
}

TEST(CollectionInfo, SelectionMenu_IsTheFirstNodesMenuTaggedWithTheCollection)
{
    Held<TCollectionInfo> held(new TCollectionInfo());
    TCollectionInfo *collection = held.node;
    EXPECT_EQ(collection->GetPopupMenu(mvvmSelection), nullptr) << "empty";
    auto *first = static_cast<MenuNode *>(collection->AddDataInfo(new MenuNode(), false));
    collection->AddDataInfo(new MenuNode(), false);
    EXPECT_EQ(collection->GetPopupMenu(mvvmTreeView), nullptr);

    // The collection builds a menu of its own from the first node's items. The node's menu stays
    // as it is, because the tags are written to the copies.
    TPopupMenu *menu = collection->GetPopupMenu(mvvmSelection);
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu, first->menu);
    EXPECT_NE(dynamic_cast<ImvDataInfoMenu *>(menu), nullptr) << "made by the shared factory";
    EXPECT_EQ(menu->Images(), first->menu->Images());
    // The tag carries the collection's address as an integer. It goes to the menu and to items
    // without a tag of their own.
    const intptr_t tag = reinterpret_cast<intptr_t>(collection);
    EXPECT_EQ(menu->Tag(), tag);
    ASSERT_EQ(menu->Items()->Count(), 2);
    EXPECT_EQ(menu->Items()->Items(0)->Caption(), QStringLiteral("Öffnen"));
    EXPECT_EQ(menu->Items()->Items(0)->Tag(), tag);
    EXPECT_EQ(menu->Items()->Items(1)->Tag(), 77) << "an item with a tag keeps it";
    ASSERT_EQ(menu->Items()->Items(1)->Count(), 1);
    // Tagging goes down into submenus and decides item by item: "Mehr" keeps its 77, while
    // "Drucken" below it still gets the collection's address.
    EXPECT_EQ(menu->Items()->Items(1)->Items(0)->Tag(), tag);

    // Asked again, the menu is filled anew, not doubled.
    EXPECT_EQ(collection->GetPopupMenu(mvvmSelection), menu);
    EXPECT_EQ(menu->Items()->Count(), 2);

    // The menu already built does not count any more: homogeneity is checked on each request, so
    // one foreign node is enough to get null.
    collection->AddDataInfo(new OtherNode(), false);
    EXPECT_EQ(collection->GetPopupMenu(mvvmSelection), nullptr) << "no longer homogeneous";
}

TEST(CollectionInfo, SelectionCloneHoldsParentedNodes)
{
    Held<TDataInfo> a(new TDataInfo());
    Held<TDataInfo> b(new TDataInfo());
    // The clone holds the nodes as parented sub-data: it is their parent and counts them, but does
    // not observe them. It does not keep them alive, so a and b must be held by others, here by
    // their own Held objects, which are declared first and go last.
    TCollectionInfo *clone = a.node->CreateSelectionClone({a.node, b.node}, dmData);
    Held<TCollectionInfo> held(clone);
    EXPECT_EQ(clone->DisplayMode(), dmData);
    EXPECT_EQ(clone->SubDataCount(), 2);
    EXPECT_TRUE(a.node->HasParent(clone));
    EXPECT_EQ(a.node->NotifyCount(), 1) << "not observed by the clone";
    // Counterpart for nodes held by parent link alone. It undoes the link, takes the node out of
    // the sub-data and sends nmRemovedChild to the clone's observers.
    clone->RemoveParentedDataInfo(b.node);
    EXPECT_FALSE(b.node->HasParent(clone));
    EXPECT_EQ(clone->SubDataCount(), 1);
    EXPECT_EQ(held.observer.count(nmRemovedChild), 1);
}

// ---- Text collection
// ----------------------------------------------------------------------------------------

TEST(TextCollection, EntriesTakeTheCollectionsSettings)
{
    const struct {
        int baseWidth;
        bool editable;
        // A base width of 120 is passed on as it is; a base width of 0 means no width of its own,
        // so the entry keeps its default of 300.
        int expectedWidth;
    } cases[] = {{120, true, 120}, {0, false, 300}};
    for (const auto &test : cases) {
        Held<TmvBaseTextCollection> held(new TmvBaseTextCollection());
        // The settings come before AddTextEntry, because an entry takes them over as it is made.
        held.node->SetBaseWidth(test.baseWidth);
        held.node->SetItemsAreEditable(test.editable);
        held.node->SetCheckSupportEnabled(true);
        // The 7 ends up as both image index and selected index, and the true makes the collection
        // the entry's parent.
        TmvBaseTextInfo *entry = held.node->AddTextEntry(QStringLiteral("Eintrag"), QStringLiteral("g"), true,
                                                         7, QStringLiteral("Gruppe"));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->TextWidth(), test.expectedWidth);
        // The one collection setting decides three flags of the entry: its text, its own
        // sub-entries and editing in the tree.
        EXPECT_EQ(entry->CanEditText(), test.editable);
        EXPECT_EQ(entry->ItemsAreEditable(), test.editable);
        EXPECT_EQ(entry->TreeTextEditingEnabled(), test.editable);
        EXPECT_EQ(entry->ImageIndex(), 7);
        EXPECT_EQ(entry->SelectedIndex(), 7);
        EXPECT_TRUE(entry->CheckSupportEnabled());
        EXPECT_EQ(entry->Text(), QStringLiteral("Eintrag"));
        EXPECT_EQ(entry->Group(), QStringLiteral("g"));
        EXPECT_EQ(entry->GroupDisplay(), QStringLiteral("Gruppe"));
        EXPECT_EQ(entry->FirstParent(), held.node);
        EXPECT_EQ(entry->DisplayMode(), dmData);
        // Class name and address in decimal, unlike the bookmark of the collection, which has the
        // address in hex.
        EXPECT_EQ(entry->Bookmark(), QStringLiteral("TmvBaseTextInfo:") +
                                         QString::number(qulonglong(reinterpret_cast<quintptr>(entry))));
    }
}

TEST(TextCollection, ItemsAreEditableFalse_MakesEveryEntryReadOnly)
{
    Held<TmvBaseTextCollection> held(new TmvBaseTextCollection());
    held.node->SetItemsAreEditable(true);
    TmvBaseTextInfo *a = held.node->AddTextEntry(QStringLiteral("a"), QString(), false, 0, QString());
    TmvBaseTextInfo *b = held.node->AddTextEntry(QStringLiteral("b"), QString(), false, 0, QString());
    TmvBaseTextInfo *nested = a->AddTextEntry(QStringLiteral("n"), QString(), false, 0, QString());
    // The nested entry is made editable by hand, so that switching the collection off has
    // something to undo on the second level as well.
    nested->SetCanEditText(true);
    nested->SetItemsAreEditable(true);
    // Switching off is not just a setting for later entries: it goes down through the existing
    // ones, including the entry below a, and overrides what was set on them directly.
    held.node->SetItemsAreEditable(false);
    for (TmvBaseTextInfo *entry : {a, b, nested}) {
        EXPECT_FALSE(entry->CanEditText()) << entry->Text().toStdString();
        EXPECT_FALSE(entry->GetListColumnCanEdit(0));
    }
}

TEST(TextCollection, FactoryClass)
{
    Held<TmvBaseTextCollection> held(new TmvBaseTextCollection());
    // The result class decides what AddTextEntry creates; the return type stays TmvBaseTextInfo,
    // so the test needs qobject_cast to see the real class.
    held.node->SetResultClass(TmvBaseTextInfoClass::of<NoteInfo>());
    EXPECT_NE(qobject_cast<NoteInfo *>(
                  held.node->AddTextEntry(QStringLiteral("x"), QString(), false, 0, QString())),
              nullptr);
    // An empty class reference leaves nothing to create entries from. Both ways of adding raise
    // EAssertionFailed before the sub-data changes, so the count stays at the one entry made
    // above.
    held.node->SetResultClass(TmvBaseTextInfoClass());
    const auto message = testing::raisedMessage<EAssertionFailed>(
        [&] { held.node->AddTextEntry(QStringLiteral("y"), QString(), false, 0, QString()); });
    EXPECT_EQ(message, QStringLiteral("Factory Class MUST be defined: TmvBaseTextCollection.AddTextEntry"));
    EXPECT_THROW(held.node->AddPiggyBackEntry(held.node, nullptr, false), EAssertionFailed);
    EXPECT_EQ(held.node->SubDataCount(), 1);
}

TEST(TextCollection, GroupingAndReleaseData)
{
    Held<TmvBaseTextCollection> held(new TmvBaseTextCollection());
    EXPECT_TRUE(held.node->SubDataGroupable());
    // Column 0 holds the entry's text and cannot be grouped, while column 2 can. The answer does
    // not depend on entries, as the collection is still empty.
    EXPECT_FALSE(held.node->GetListHeaderGroupInfos(0).CanGroup);
    EXPECT_TRUE(held.node->GetListHeaderGroupInfos(2).CanGroup);
    EXPECT_EQ(held.node->GetListHeaderGroupInfos(2).GroupMode, mvgaNone);
    held.node->SetImageIndices(4);
    EXPECT_EQ(held.node->SelectedIndex(), 4);

    // The entries have no observer but the collection, so leaving it frees them and both QPointers
    // turn null.
    QPointer<TDataInfo> a = held.node->AddTextEntry(QStringLiteral("a"), QString(), false, 0, QString());
    QPointer<TDataInfo> b = held.node->AddTextEntry(QStringLiteral("b"), QString(), false, 0, QString());
    // Unlike ReleaseSubData(true), which leaves a collection's children in place, this call
    // empties it, and does so without nmRemovedChild. An observer that must know cannot rely on
    // that notification here.
    held.node->ReleaseData();
    EXPECT_EQ(held.node->SubDataCount(), 0);
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(held.observer.count(nmRemovedChild), 0) << "removed without refresh";
}

// ---- Text entry
// ---------------------------------------------------------------------------------------------

TEST(TextEntry, Construction)
{
    Held<TmvBaseTextInfo> held(new TmvBaseTextInfo());
    EXPECT_EQ(held.node->TextWidth(), 300);
    EXPECT_EQ(held.node->BackgroundColor(), clDefault);
    EXPECT_EQ(held.node->DBID(), 0);
    // A new entry has one header, its text as column 0, whose width is the text width of 300.
    // Asking for column 3, which does not exist, gives the column default of 50 rather than an
    // error.
    EXPECT_EQ(held.node->ListHeaderCount(), 1);
    EXPECT_EQ(held.node->GetListHeaderWidths(0), 300);
    EXPECT_EQ(held.node->GetListHeaderWidths(3), 50);
    EXPECT_EQ(held.node->PiggybackDataInfo(), nullptr);
}

TEST(TextEntry, TextAndGroupChangesNotify)
{
    Held<TmvBaseTextInfo> held(new TmvBaseTextInfo());
    held.node->SetText(QStringLiteral("Neu"));
    // Setting the same text again is silent, so two calls make one nmChanged.
    held.node->SetText(QStringLiteral("Neu"));
    EXPECT_EQ(held.observer.count(nmChanged), 1);
    EXPECT_EQ(held.node->TreeText(), QStringLiteral("Neu"));
    // Tree text and text are one value: each setter shows up in the other getter.
    held.node->SetTreeText(QStringLiteral("Baum"));
    EXPECT_EQ(held.node->Text(), QStringLiteral("Baum"));
    // Group, group display and caption report nmSortSequenceChanged instead of nmChanged. Four
    // calls give 3 notifications, since the second caption equals the first.
    held.node->SetGroup(QStringLiteral("g"));
    held.node->SetGroupDisplay(QStringLiteral("G"));
    held.node->SetCaption(QStringLiteral("Spalte"));
    held.node->SetCaption(QStringLiteral("Spalte"));
    EXPECT_EQ(held.observer.count(nmSortSequenceChanged), 3);
    EXPECT_EQ(held.node->GetListHeaders(0), QStringLiteral("Spalte"));
}

TEST(TextEntry, SetColumnValues_CreatesNamedColumnsUpToThePosition)
{
    Held<TmvBaseTextInfo> held(new TmvBaseTextInfo());
    // Positions count from 1 because position 0 is the text. Writing to 3 on an entry without
    // columns first creates Column_1 and Column_2, empty and 50 wide, then puts "x" into Column_3.
    held.node->SetColumnValues(3, QStringLiteral("x"));
    ASSERT_EQ(held.node->ColumnCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(held.node->Column(i).Name, QStringLiteral("Column_%1").arg(i + 1));
        EXPECT_EQ(held.node->Column(i).Width, 50);
    }
    EXPECT_TRUE(VarIsNull(held.node->Column(0).VarValue));
    EXPECT_EQ(held.node->GetColumnValues(3), QStringLiteral("x"));
    // Column() counts from 0, GetColumnValues from 1, so Column(2) and GetColumnValues(3) are the
    // same column.
    EXPECT_EQ(held.node->Column(2).VarValue.toString(), QStringLiteral("x"));
    // Creating three columns and filling one is a single change to the observer.
    EXPECT_EQ(held.observer.count(nmChanged), 1);
    held.node->SetColumnValues(3, QStringLiteral("x"));
    EXPECT_EQ(held.observer.count(nmChanged), 1) << "same text, no notification";
    // Three columns and the text make 4 headers. Header 0 is the text, so header 2 is Column_2.
    EXPECT_EQ(held.node->ListHeaderCount(), 4);
    EXPECT_EQ(held.node->GetListHeaders(2), QStringLiteral("Column_2"));
}

TEST(TextEntry, SetColumnValue_ColumnOneIsTheFirstColumn)
{
    Held<TmvBaseTextInfo> held(new TmvBaseTextInfo());
    // Adding a column sends no nmChanged: the 2 counted at the end come from the two
    // SetColumnValue calls.
    held.node->AddColumn(QStringLiteral("Ort"), Variant(QStringLiteral("Graz")), 80);
    // Here the value comes first and the position second, the other way round from
    // SetColumnValues.
    held.node->SetColumnValue(QStringLiteral("Linz"), 1);
    EXPECT_EQ(held.node->GetListColumns(1), QStringLiteral("Linz"));
    EXPECT_EQ(held.node->GetListColumns(0), QString());
    // Position 0 writes the entry's text, not a column.
    held.node->SetColumnValue(QStringLiteral("Text"), 0);
    EXPECT_EQ(held.node->GetListColumns(0), QStringLiteral("Text"));
    EXPECT_EQ(held.node->GetListColumns(5), QString());
    EXPECT_EQ(held.observer.count(nmChanged), 2);
}

TEST(TextEntry, ColumnsDescribeTheList)
{
    Held<TmvBaseTextInfo> held(new TmvBaseTextInfo());
    TmvBaseTextInfo *entry = held.node;
    entry->SetText(QStringLiteral("Huber"));
    entry->AddColumn(QStringLiteral("Alter"), Variant(42), 60);
    // With one column present, writing to 3 also creates column 2 as a placeholder. The next call
    // fills that placeholder and adds no column, so AddColumn then returns 4, the position of the
    // new column counted from 1.
    entry->SetColumnData(3, QStringLiteral("Betrag"), fmtNumber, taRightJustify, 90, Variant(12.5));
    // The last four values answer different questions about column 2: "W" is the group value,
    // "Wien" its display, "Wien 1010" the text shown and 1010 the sort value. Swapping two of them
    // still compiles but changes grouping or sorting.
    entry->SetColumnData(2, QStringLiteral("Ort"), fmtText, taCenter, 70, Variant(QStringLiteral("W")),
                         Variant(QStringLiteral("Wien")), QStringLiteral("Wien 1010"), Variant(1010));
    EXPECT_EQ(entry->AddColumn(), 4);
    ASSERT_EQ(entry->ColumnCount(), 4);
    EXPECT_EQ(entry->GetListColumns(1), QStringLiteral("42"));
    EXPECT_EQ(entry->GetListHeaderWidths(3), 90);
    EXPECT_EQ(entry->GetListColumnAlign(3), taRightJustify);
    EXPECT_EQ(entry->GetListColumnAlign(0), taLeftJustify);
    // Starts with old content to show that the call clears the output string for a column without
    // a user format.
    QString userFormat = QStringLiteral("stale");
    EXPECT_EQ(entry->GetListColumnFormat(3, userFormat), fmtNumber);
    EXPECT_TRUE(userFormat.isEmpty());
    EXPECT_EQ(entry->GetListColumnFormat(9, userFormat), fmtText);
    EXPECT_EQ(entry->GetListColumns(2), QStringLiteral("Wien 1010"));
    EXPECT_EQ(entry->GetListSortColumns(2).toInt(), 1010);
    EXPECT_EQ(entry->GetListSortColumns(0).toString(), QStringLiteral("Huber"));
    EXPECT_EQ(entry->GetListSortColumns(7).toString(), QString());
    // Column 0 is the text and has no column record, so SetColumnData refuses it; AddColumn and
    // SetColumnData work from position 1 on.
    EXPECT_THROW(entry->SetColumnData(0, QStringLiteral("x"), 10, Variant(1)), EAssertionFailed);

    // Group values: the text for column 0, the column's group value where it has one, else the entry's.
    entry->SetGroup(QStringLiteral("H"));
    entry->SetGroupDisplay(QStringLiteral("Buchstabe H"));
    // Column 0 groups by the text "Huber" and column 2 by its own pair. Column 1 has the value 42
    // but no group value, and column 8 does not exist, so both fall back to the entry's "H" and
    // "Buchstabe H".
    const struct {
        int column;
        const char *value;
        const char *display;
    } groups[] = {{0, "Huber", "Huber"}, {2, "W", "Wien"}, {1, "H", "Buchstabe H"}, {8, "H", "Buchstabe H"}};
    for (const auto &g : groups) {
        const TmvGroupValues values = entry->GetListGroupColumnValues(g.column);
        // Stops here if the count is not 1, since the checks below read element 0.
        ASSERT_EQ(values.Count(), 1) << g.column;
        EXPECT_EQ(values.GroupValues[0].toString(), QLatin1String(g.value)) << g.column;
        EXPECT_EQ(values.GroupDisplays[0], QString::fromUtf8(g.display)) << g.column;
    }
}

TEST(TextEntry, NamesValuesAndMailMerge)
{
    Held<TmvBaseTextInfo> held(new TmvBaseTextInfo());
    TmvBaseTextInfo *entry = held.node;
    entry->AddColumn(QStringLiteral("Ort"), Variant(QStringLiteral("Graz")), 80);
    entry->AddColumn(QStringLiteral("PLZ"), Variant(8010), 40);
    // Names are compared without regard to case. GetInfoByName gives the column's text,
    // GetValueByName its variant, and an unknown name gives a null variant instead of raising.
    EXPECT_EQ(entry->GetInfoByName(QStringLiteral("ort")), QStringLiteral("Graz"));
    EXPECT_EQ(entry->GetValueByName(QStringLiteral("plz")).toInt(), 8010);
    EXPECT_TRUE(VarIsNull(entry->GetValueByName(QStringLiteral("Name"))));
    EXPECT_TRUE(entry->ExistsInfoByName(QStringLiteral("PLZ")));
    EXPECT_FALSE(entry->ExistsInfoByName(QStringLiteral("Name")));

    Held<TmvBaseTextInfo> merged(new TmvBaseTextInfo());
    // A null source is accepted and leaves the entry without fields.
    merged.node->AssignMailMerge(nullptr);
    EXPECT_EQ(merged.node->MailMergeFieldCount(), 0);
    Held<TDataInfo> source(new MailMergeSource());
    merged.node->AssignMailMerge(source.node);
    EXPECT_EQ(merged.node->MailMergeFieldCount(), 2);
    EXPECT_EQ(merged.node->GetMailMergeFieldName(1), QStringLiteral("Ort"));
    EXPECT_EQ(merged.node->GetMailMerge(0), QStringLiteral("Maier"));
    EXPECT_EQ(merged.node->GetInfoByName(QStringLiteral("name")), QStringLiteral("Maier"));
    // The source would answer "Wels" for index 5, so the empty string shows that the entry checks
    // the range itself.
    EXPECT_EQ(merged.node->GetMailMerge(5), QString());
    // Clearing the lines before reading them from the source would lose them when both are the
    // same node; the count of 2 guards against that.
    merged.node->AssignMailMerge(merged.node);
    EXPECT_EQ(merged.node->MailMergeFieldCount(), 2) << "assigning itself keeps the lines";

    // "Ort" now exists as a column with "Graz" and as a merge field with "Wels". Columns are
    // searched first, and the merge fields supply names such as "Name" that no column has.
    entry->AssignMailMerge(merged.node);
    EXPECT_EQ(entry->GetInfoByName(QStringLiteral("Ort")), QStringLiteral("Graz")) << "a column wins";
    EXPECT_EQ(entry->GetInfoByName(QStringLiteral("Name")), QStringLiteral("Maier"));
}

TEST(TextEntry, SubEntriesAreObservedWithoutDataPointer)
{
    Held<TmvBaseTextInfo> held(new TmvBaseTextInfo());
    held.node->SetTextWidth(150);
    held.node->SetCheckSupportEnabled(true);
    // Sub-entries take width and check support from the entry above them, much as entries of a
    // collection do, but that entry registers without itself as data pointer.
    QPointer<TmvBaseTextInfo> child =
        held.node->AddTextEntry(QStringLiteral("c"), QString(), true, 3, QString());
    ASSERT_FALSE(child.isNull());
    EXPECT_EQ(child->GetNotify(0)->FData, nullptr);
    EXPECT_EQ(child->TextWidth(), 150);
    EXPECT_EQ(child->ImageIndex(), 3);
    EXPECT_TRUE(child->CheckSupportEnabled());

    // A sub-entry that reports its removal leaves, and its observer with it.
    Held<TDataInfo> other(new TDataInfo());
    held.node->AddDataInfo(other.node, false);
    other.node->RefreshAll(nmRemoved, nullptr);
    EXPECT_EQ(held.node->SubDataIndexOf(other.node), -1);
    EXPECT_EQ(other.node->NotifyCount(), 1);

    // The entry was the child's sole observer, so removing it frees the child and returns null,
    // just as in a collection.
    EXPECT_EQ(held.node->RemoveDataInfo(child, false), nullptr);
    EXPECT_TRUE(child.isNull());
}

TEST(TextEntry, PiggybackNodeFillsTheEntry)
{
    struct Filler {
        int calls = 0;
        TDataInfo *last = nullptr;
        void fill(TmvBaseTextInfo *AInfo, TDataInfo *APiggyback)
        {
            ++calls;
            last = APiggyback;
            // The callback also runs with a null node when the piggyback is taken off, so it has
            // to check before reading from it.
            if (APiggyback)
                AInfo->SetText(APiggyback->TreeText());
        }
    } filler;
    Held<TDataInfo> source(new TDataInfo());
    source.node->SetTreeText(QStringLiteral("Quelle"));
    Held<TmvBaseTextInfo> held(new TmvBaseTextInfo());
    // Setting the node does two things at once: it runs the callback, so the text is there on
    // return, and it observes the source, which brings the source's observers to 2.
    held.node->SetPiggybackData(source.node, TmvFillPiggybackDataEvent::of<&Filler::fill>(&filler));
    EXPECT_EQ(held.node->PiggybackDataInfo(), source.node);
    EXPECT_EQ(held.node->Text(), QStringLiteral("Quelle"));
    EXPECT_EQ(source.node->NotifyCount(), 2);

    source.node->SetTreeText(QStringLiteral("Geändert"));
    // Four modes are sent and three of them fill the entry. The count alone does not tell which
    // one is passed over.
    for (TNotifyMode mode : {nmChanged, nmReload, nmRefreshDisplay, nmModified})
        source.node->RefreshAll(mode, nullptr);
    EXPECT_EQ(filler.calls, 4) << "one fill on setting, three for the modes that fill";
    EXPECT_EQ(held.node->Text(), QStringLiteral("Geändert"));

    // The observer leaves the source, and the callback runs once more with null, which is what
    // resets filler.last.
    held.node->SetPiggybackDataInfo(nullptr);
    EXPECT_EQ(source.node->NotifyCount(), 1);
    EXPECT_EQ(filler.last, nullptr);
}

TEST(TextEntry, PiggybackEntryOfACollectionUsesTheCallback)
{
    Held<TDataInfo> source(new TDataInfo());
    source.node->SetTreeText(QStringLiteral("Quelle"));
    Held<TmvBaseTextCollection> collection(new TmvBaseTextCollection());
    // The callback runs before AddPiggyBackEntry returns, so the entry already has its text. The
    // final true makes the collection the entry's parent.
    TmvBaseTextInfo *entry = collection.node->AddPiggyBackEntry(
        source.node,
        [](TmvBaseTextInfo *AInfo, TDataInfo *APiggyback) { AInfo->SetText(APiggyback->TreeText() + "!"); },
        true);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->Text(), QStringLiteral("Quelle!"));
    EXPECT_EQ(entry->FirstParent(), collection.node);
}

TEST(TextEntry, PopupMenuOrder)
{
    struct Menus {
        TPopupMenu own;
        // The event keeps a pointer to this object, so menus must outlive the entry; it is
        // declared first and thus destroyed last.
        TPopupMenu *get(TDataInfo *, TmvViewMode) { return &own; }
    } menus;
    Held<MenuNode> piggyback(new MenuNode());
    Held<TmvBaseTextInfo> held(new TmvBaseTextInfo());
    EXPECT_EQ(held.node->GetPopupMenu(mvvmSelection), nullptr);
    held.node->SetPiggybackDataInfo(piggyback.node);
    // With no handler set, the entry passes on the piggyback's menu itself, not a copy.
    EXPECT_EQ(held.node->GetPopupMenu(mvvmSelection), piggyback.node->menu);
    // A handler goes before the piggyback: the entry still has its piggyback node here, yet the
    // handler's menu is returned.
    held.node->OnGetPopupMenu = TDataInfoGetPopupMenuEvent::of<&Menus::get>(&menus);
    EXPECT_EQ(held.node->GetPopupMenu(mvvmSelection), &menus.own);
    held.node->SetPiggybackDataInfo(nullptr);
}

TEST(TextEntry, DisplayStyles)
{
    Held<TmvBaseTextInfo> held(new TmvBaseTextInfo());
    TmvTreeDisplayRec styles;
    // Set to the wrong value on purpose: with neither colour nor detailed content, the call must
    // reset it, even for vdkHTML.
    styles.RenderAsHTML = true;
    held.node->SetTreeDisplayStyles(nullptr, styles, vdkHTML);
    EXPECT_TRUE(styles.UseDefaultStyle);
    EXPECT_FALSE(styles.RenderAsHTML);

    // A background colour of its own is enough to leave the default style. HTML needs two things
    // together, detailed content and the vdkHTML kind, so the same entry renders plain for
    // vdkNormal.
    held.node->SetBackgroundColor(clYellow);
    held.node->SetDetailedContent(QStringLiteral("<b>fett</b>"));
    TmvTreeDisplayRec normal;
    held.node->SetTreeDisplayStyles(nullptr, normal, vdkNormal);
    EXPECT_FALSE(normal.UseDefaultStyle);
    EXPECT_EQ(normal.BackgroundColor, clYellow);
    EXPECT_FALSE(normal.RenderAsHTML);
    TmvTreeDisplayRec html;
    held.node->SetTreeDisplayStyles(nullptr, html, vdkHTML);
    EXPECT_TRUE(html.RenderAsHTML);

    struct Styler {
        void style(TmvBaseTextInfo *, TmvTreeDisplayRec &AStyles, TmvValueDisplayKind)
        {
            AStyles.EntryHeight = 33;
        }
    } styler;
    // The handler gets the same record by reference, and its height of 33 is still there on
    // return.
    held.node->OnSetTextDisplayStyles = TmvSetTextDisplayStylesEvent::of<&Styler::style>(&styler);
    TmvTreeDisplayRec last;
    held.node->SetTreeDisplayStyles(nullptr, last, vdkNormal);
    EXPECT_EQ(last.EntryHeight, 33);
}

} // namespace
} // namespace mv

#include "mvuDDSystemCollection_test.moc"
