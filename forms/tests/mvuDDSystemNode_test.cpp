// The data-object node: defaults, locks and release, notifications, sorting, names, rights, drag and
// drop, bookmarks, siblings and streaming.
#include "forms/mvuDDSystem.h"

#include "base/mvhAppConsts.h"
#include "forms/tests/DataInfoTestSupport.h"
#include "platform/PersistentClasses.h"
#include "platform/rtl/Clock.h"
#include "platform/testing/TestSupport.h"

#include <QPointer>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace mv {
namespace {

// A node whose sort value and description tests set.
class ValueNode : public TDataInfo {
    Q_OBJECT

public:
    // Q_INVOKABLE lets the node be created through its meta-object; the Clone test expects a copy
    // of this very class.
    Q_INVOKABLE explicit ValueNode(QObject *AOwner = nullptr) : TDataInfo(AOwner) {}
    // Index in this vector is the list column index. Rows may be shorter than the columns a sort
    // asks for, since a missing value reads as null.
    std::vector<Variant> columns;
    QString description;
    Variant GetListSortColumns(int AIndex) const override
    {
        return AIndex >= 0 && AIndex < int(columns.size()) ? columns[size_t(AIndex)] : Variant::null();
    }
    // Read by SortSubDataViaDescription; the column sorts do not use it.
    QString GetDescription() const override { return description; }
};

using testing::Observer;
using Held = testing::Held<TDataInfo>;

TEST(DataInfoNode, Construction_GivesTheListedDefaults)
{
    Held held(new TDataInfo());
    TDataInfo *node = held.node;
    EXPECT_TRUE(node->Visible());
    EXPECT_EQ(node->DataClassName(), QStringLiteral("unknown"));
    EXPECT_EQ(node->DataClass(), QStringLiteral("undefined"));
    EXPECT_EQ(node->OverlayIndex(), -1);
    EXPECT_EQ(node->Overlay2Index(), -1);
    EXPECT_EQ(node->DefaultGroupIndex(), -1);
    EXPECT_EQ(node->DisplayMode(), dmData);
    // Permissions are a bit set, one bit per pm value, so they are combined with shifts and or.
    EXPECT_EQ(node->Permissions(), TPermissions((1 << pmRead) | (1 << pmWrite) | (1 << pmDelete)));
    EXPECT_TRUE(node->StandardDrag());
    EXPECT_EQ(node->Index(), -1);
    EXPECT_TRUE(node->Information().startsWith(QStringLiteral("abstract base class.")));
    // The default ID is an empty string variant, not a null one, so VarIsNull does not recognise a
    // missing ID.
    EXPECT_EQ(node->DataInfoID().varType(), varUString);
    EXPECT_TRUE(node->DataInfoID().toString().isEmpty());
    EXPECT_EQ(node->GetListHeaderWidths(3), 100);
    // The base class has no columns of its own and answers column 5 with the tree text, while the
    // sort value is null. Subclasses that want sorting by column must override GetListSortColumns.
    EXPECT_EQ(node->GetListColumns(5), node->TreeText());
    EXPECT_TRUE(VarIsNull(node->GetListSortColumns(0)));
    // The address in hex, padded to at least 8 digits, makes the default bookmark differ between
    // nodes that are alive at the same time.
    const QString expected =
        QStringLiteral("TDataInfo@") + IntToHex(uint64_t(reinterpret_cast<quintptr>(node)), 8);
    EXPECT_EQ(node->Bookmark(), expected);
    EXPECT_EQ(node->ParentDragGroup(),
              QLatin1Char('$') + IntToHex(uint64_t(reinterpret_cast<quintptr>(node)), 8));
}

TEST(DataInfoNode, DataIds_AreTakenInOrder)
{
    Held a(new TDataInfo());
    Held b(new TDataInfo());
    // IDs come from one running counter. A node created between these lines would shift the
    // numbers, so nothing else may be made here.
    EXPECT_EQ(b.node->DataID(), a.node->DataID() + 1);
    EXPECT_EQ(NextDataInfoID(), b.node->DataID() + 1);
}

TEST(DataInfoNode, DisplayMode_SetsDisplayTag)
{
    Held held(new TDataInfo());
    // The display tag follows the display mode: 1 for dmStructure and back to 0 for dmData.
    held.node->SetDisplayMode(dmStructure);
    EXPECT_EQ(held.node->DisplayTag(), 1);
    held.node->SetDisplayMode(dmData);
    EXPECT_EQ(held.node->DisplayTag(), 0);
}

// ---- Locks and release
// --------------------------------------------------------------------------------------

TEST(DataInfoRelease, LastUnlockOfAnUnobservedNode_FreesIt)
{
    // No observer is registered, so the locks are all that holds the node. Two locks need two
    // unlocks; the one that brings the count to 0 deletes the node, and its pointer must not be
    // used afterwards.
    QPointer<TDataInfo> node = new TDataInfo();
    node->Lock();
    node->Lock();
    node->Unlock();
    ASSERT_FALSE(node.isNull()) << "still locked once";
    node->Unlock();
    EXPECT_TRUE(node.isNull());
}

TEST(DataInfoRelease, UnlockOfAnObservedNode_KeepsIt)
{
    Held held(new TDataInfo());
    held.node->Lock();
    // Brings the lock count to 0 as well, but the observer of Held still holds the node, so
    // nothing is freed.
    held.node->Unlock();
    EXPECT_FALSE(held.watch.isNull());
    EXPECT_EQ(held.node->LockCount(), 0);
}

TEST(DataInfoRelease, LastObserverLeaving_FreesTheNodeUnlessLocked)
{
    Observer observer;
    QPointer<TDataInfo> node = RegisterDataInfoNotify(new TDataInfo(), &observer, observer.handler());
    node->Lock();
    // The last observer leaves while a lock remains: the node is returned and lives on, yet its
    // registration is gone at once. From here it can no longer be found by its bookmark.
    EXPECT_EQ(UnregisterDataInfoNotify(node, &observer, observer.handler()), node.data());
    ASSERT_FALSE(node.isNull());
    EXPECT_FALSE(DataRegistration->ExistsDataInfo(node)) << "unregistered while locked";
    // Neither lock nor observer is left now, so this unlock frees the node.
    node->Unlock();
    EXPECT_TRUE(node.isNull());
}

TEST(DataInfoRelease, UpdateLock_NotifiesOnFirstAndLast)
{
    Held held(new TDataInfo());
    // Notifications come on the way from 0 to 1 and from 1 to 0; the nested begin and end are
    // silent. Two begins and three ends thus give 2.
    held.node->BeginUpdateLock();
    held.node->BeginUpdateLock();
    EXPECT_TRUE(held.node->IsUpdateLocked());
    held.node->EndUpdateLock();
    held.node->EndUpdateLock();
    held.node->EndUpdateLock(); // never below 0
    EXPECT_FALSE(held.node->IsUpdateLocked());
    EXPECT_EQ(held.observer.count(nmLockChanged), 2);
    held.node->BeginUpdateLock();
    EXPECT_EQ(held.observer.count(nmLockChanged), 3) << "a stray end left the count at 0";
    held.node->EndUpdateLock();
}

// ---- Notifications
// ------------------------------------------------------------------------------------------

TEST(DataInfoRefresh, CallsEveryObserverWithItsDataPointer)
{
    Observer second;
    Held held(new TDataInfo());
    int marker = 0;
    RegisterDataInfoNotify(held.node, &second, second.handler());
    held.node->RefreshAll(nmChanged, &marker);
    ASSERT_EQ(held.observer.calls.size(), 1u);
    // Each observer gets back the data pointer it registered with, here its own address, while
    // node and user are the same for both.
    EXPECT_EQ(held.observer.calls[0].data, &held);
    EXPECT_EQ(held.observer.calls[0].node, held.node);
    EXPECT_EQ(held.observer.calls[0].user, &marker);
    ASSERT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(second.calls[0].data, &second);
    // An observer left registered would keep the node alive after held has gone and leave it with
    // a handler to a dead object.
    UnregisterDataInfoNotify(held.node, &second, second.handler());
}

TEST(DataInfoRefresh, AnObserverThatRaises_DoesNotStopTheOthers)
{
    Observer failing;
    failing.onCall = [](const Observer::Call &) { throw Exception(QStringLiteral("observer failed")); };
    auto *node = new TDataInfo();
    // Registered ahead of held, so its exception comes before the call that must still reach held.
    RegisterDataInfoNotify(node, &failing, failing.handler());
    Held held(node);
    // The exception is swallowed per observer: it reaches neither the caller nor the next
    // observer.
    EXPECT_NO_THROW(node->RefreshAll(nmModified, nullptr));
    EXPECT_EQ(held.observer.count(nmModified), 1);
    UnregisterDataInfoNotify(node, &failing, failing.handler());
}

TEST(DataInfoRefresh, ObserverUnregisteringItself_DoesNotFreeTheNodeDuringTheLoop)
{
    Observer leaving;
    Observer staying;
    // Both observers are registered by hand, without Held, so that the handler below can take away
    // everything that holds the node.
    QPointer<TDataInfo> node = RegisterDataInfoNotify(new TDataInfo(), &leaving, leaving.handler());
    RegisterDataInfoNotify(node, &staying, staying.handler());
    bool aliveForSecond = false;
    bool aliveAfterRelease = false;
    leaving.onCall = [&](const Observer::Call &call) {
        UnregisterDataInfoNotify(call.node, &leaving, leaving.handler());
        UnregisterDataInfoNotify(call.node, &staying, staying.handler());
        // Both observers are off at this point, which would normally free the node. That it still
        // lives shows that RefreshAll itself holds it while it loops.
        aliveAfterRelease = !node.isNull();
    };
    // The second observer was unregistered by the first, so it is not called; the node must survive the
    // rest of the loop and go as the call returns, since nothing holds it any more.
    node->RefreshAll(nmChanged, nullptr);
    EXPECT_TRUE(aliveAfterRelease);
    EXPECT_EQ(leaving.calls.size(), 1u);
    EXPECT_TRUE(staying.calls.empty());
    EXPECT_TRUE(node.isNull());

    // One observer leaves, the other stays: the node lives on and the other is still called.
    Observer first;
    Observer other;
    QPointer<TDataInfo> kept = RegisterDataInfoNotify(new TDataInfo(), &first, first.handler());
    RegisterDataInfoNotify(kept, &other, other.handler());
    first.onCall = [&](const Observer::Call &call) {
        // Leaving shortens the observer list in the middle of the loop. The loop must not skip the
        // next observer because of that; if it did, aliveForSecond would stay false.
        UnregisterDataInfoNotify(call.node, &first, first.handler());
    };
    other.onCall = [&](const Observer::Call &) { aliveForSecond = !kept.isNull(); };
    kept->RefreshAll(nmChanged, nullptr);
    EXPECT_TRUE(aliveForSecond);
    ASSERT_FALSE(kept.isNull());
    // The last observer leaves outside a refresh, so the node is freed right here.
    UnregisterDataInfoNotify(kept, &other, other.handler());
    EXPECT_TRUE(kept.isNull());
}

TEST(DataInfoRefresh, RefreshAllParents_ReachesEveryParent)
{
    Held parentA(new TDataInfo());
    Held parentB(new TDataInfo());
    Held child(new TDataInfo());
    // AddParent records the link alone; it neither adds the child to the parent's sub-data nor
    // observes it.
    child.node->AddParent(parentA.node);
    child.node->AddParent(parentB.node);
    child.node->AddParent(parentA.node); // once only
    EXPECT_EQ(child.node->GetParentArray().size(), 2u);
    child.node->RefreshAllParents(nmParentChanged, nullptr);
    // Parent A was added twice but is notified once, because the second AddParent was ignored.
    EXPECT_EQ(parentA.observer.count(nmParentChanged), 1);
    EXPECT_EQ(parentB.observer.count(nmParentChanged), 1);
}

TEST(DataInfoRefresh, DestroyedParent_LeavesItsChildrensParentLists)
{
    Held child(new TDataInfo());
    {
        Held parent(new TDataInfo());
        // The child is not in the parent's sub-data here, so the parent must find it by the parent
        // link when it is destroyed. Otherwise FirstParent would return a dangling pointer.
        child.node->AddParent(parent.node);
        ASSERT_EQ(child.node->FirstParent(), parent.node);
    }
    EXPECT_EQ(child.node->FirstParent(), nullptr);
    EXPECT_TRUE(child.node->GetParentArray().empty());
}

// ---- Sorting
// ------------------------------------------------------------------------------------------------

struct SortFixture : ::testing::Test {
    // Observes the parent for the whole test. The rows are held by the parent as sub-data and go
    // with it, so the pointers in nodes are borrowed.
    Held parent{new TDataInfo()};
    std::vector<ValueNode *> nodes;

    // Each row gives the values of list columns 0, 1 and 2 of one node; the names are column 0.
    void build(const std::vector<std::vector<Variant>> &rows)
    {
        for (const auto &row : rows) {
            auto *node = new ValueNode();
            node->columns = row;
            // Stored in build order: nodes[0] stays the first row however the parent's sub-data is
            // sorted later.
            nodes.push_back(static_cast<ValueNode *>(parent.node->InternalAddDataInfo(node, parent.node)));
        }
    }
    QStringList order() const
    {
        QStringList names;
        for (TDataInfo *node : parent.node->DataList())
            names << static_cast<ValueNode *>(node)->columns[0].toString();
        return names;
    }
};

TEST_F(SortFixture, CodeOf302_SortsByColumn2Then3Then1)
{
    // Columns are counted from 1 here. Column 2 puts b with 0 first. Among the three with 1,
    // column 3 puts the two x before y, so c comes last, and column 1 orders the tie a before d:
    // b, a, d, c.
    build({{"d", 1, "x"}, {"c", 1, "y"}, {"b", 0, "z"}, {"a", 1, "x"}});
    for (ValueNode *node : nodes)
        node->SetTempSortColumn(302);
    // CompareByColumns reads the code from the nodes, so it has to be set on each of them before
    // this call.
    parent.node->SortSubDataEx(&TDataInfo::CompareByColumns, ksdAscending);
    EXPECT_EQ(order(), (QStringList{"b", "a", "d", "c"}));
}

TEST_F(SortFixture, SortSubData_ByOneColumnWithTiesOnColumnOne)
{
    build({{"d", 2}, {"c", 1}, {"b", 2}, {"a", 1}});
    // The argument counts from 0, the code stored in each node from 1, hence the 2 below. Value 1
    // gives c and a, value 2 gives d and b; ties go by column one, so the result is a, c, b, d.
    parent.node->SortSubData(1, ksdAscending);
    EXPECT_EQ(order(), (QStringList{"a", "c", "b", "d"}));
    EXPECT_EQ(nodes[0]->TempSortColumn(), 2);
    // Descending turns the ties round as well: d before b, then c before a, the exact reverse of
    // the ascending order.
    parent.node->SortSubData(1, ksdDescending);
    EXPECT_EQ(order(), (QStringList{"d", "b", "c", "a"}));
}

TEST_F(SortFixture, NullValues_SortBeforeAllOthers)
{
    // The -3 shows that null is not read as 0; if it were, c would come before a.
    build({{"b", 5}, {"a", Variant::null()}, {"c", -3}});
    parent.node->SortSubData(1, ksdAscending);
    EXPECT_EQ(order(), (QStringList{"a", "c", "b"}));
}

TEST_F(SortFixture, NegativeColumn_LeavesTheOrder)
{
    build({{"b"}, {"a"}, {"c"}});
    // A negative column means no sorting; it neither raises nor changes anything.
    parent.node->SortSubData(-1, ksdAscending);
    EXPECT_EQ(order(), (QStringList{"b", "a", "c"}));
}

TEST_F(SortFixture, AnsiStrings_CompareIgnoringCase)
{
    // The type is given explicitly so that the comparison gets ANSI string variants.
    build({{Variant::fromString("b", varString)},
           {Variant::fromString("A", varString)},
           {Variant::fromString("c", varString)}});
    parent.node->SortSubData(0, ksdAscending);
    EXPECT_EQ(order(), (QStringList{"A", "b", "c"}));
}

TEST_F(SortFixture, ViaDescription_IgnoresCase)
{
    // The columns serve just as names here; the descriptions set below decide. Alpha, beta, gamma
    // belong to nodes 2, 1 and 3.
    build({{"1"}, {"2"}, {"3"}});
    nodes[0]->description = QStringLiteral("beta");
    nodes[1]->description = QStringLiteral("Alpha");
    nodes[2]->description = QStringLiteral("gamma");
    parent.node->SortSubDataViaDescription(ksdAscending);
    EXPECT_EQ(order(), (QStringList{"2", "1", "3"}));
    parent.node->SortSubDataViaDescription(ksdDescending);
    EXPECT_EQ(order(), (QStringList{"3", "1", "2"}));
}

TEST_F(SortFixture, ComparisonThatRaises_LeavesTheSubData)
{
    // Column 1 holds a text in one node and a number in the other, which cannot be compared.
    build({{"b", "text"}, {"a", 3}});
    // The error goes through to the caller, and the sub-data keeps both nodes in their old order.
    EXPECT_THROW(parent.node->SortSubData(1, ksdAscending), Exception);
    EXPECT_EQ(order(), (QStringList{"b", "a"}));
}

// ---- Names, mail merge, rights ----------------------------------------------------------------------------

TEST(DataInfoNames, DateAndTime_AndUserMailMergeWins)
{
    // The texts expected below depend on the German date and time formats, so the test must not
    // use the settings of the machine it runs on.
    testing::ScopedFormatSettings german;
    // Fixes the current time at 14:07:09; the time comes out as 14:07, without the seconds.
    ScopedClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    Held held(new TDataInfo());
    // The built-in names exist in German and English and are matched without regard to case.
    EXPECT_EQ(held.node->GetInfoByName(QStringLiteral("datum")), QStringLiteral("05.03.2024"));
    EXPECT_EQ(held.node->GetInfoByName(QStringLiteral("DATE")), QStringLiteral("05.03.2024"));
    EXPECT_EQ(held.node->GetInfoByName(QStringLiteral("Zeit")), QStringLiteral("14:07"));
    EXPECT_TRUE(held.node->GetInfoByName(QStringLiteral("Sonstiges")).isEmpty());
    EXPECT_FALSE(held.node->ExistsInfoByName(QStringLiteral("Sonstiges")));

    // Takes the name of a built-in field on purpose: user fields are searched first, so the lookup
    // now gives "gestern" instead of the date.
    held.node->UserMailMergeAddData(QStringLiteral("Datum"), QStringLiteral("gestern"));
    held.node->UserMailMergeAddData(QStringLiteral("Ort"), QStringLiteral("Wien"));
    EXPECT_EQ(held.node->GetInfoByName(QStringLiteral("datum")), QStringLiteral("gestern"));
    EXPECT_EQ(held.node->GetInfoByName(QStringLiteral("ORT")), QStringLiteral("Wien"));
    EXPECT_EQ(held.node->UserMailMergeFieldCount(), 2);

    StringList names;
    held.node->FillInfoByNameList(names);
    // The list is not freed of duplicates: "Datum" stands there once as built-in name and once as
    // user field, with the built-in names first.
    EXPECT_EQ(names.toQStringList(), (QStringList{"Date", "Datum", "Time", "Zeit", "Datum", "Ort"}));
    // Removes the user fields, and the built-in date shows through again.
    held.node->UserMailMergeClear();
    EXPECT_EQ(held.node->GetInfoByName(QStringLiteral("Datum")), QStringLiteral("05.03.2024"));
}

// Sets the application's ID lists for one test and gives them back.
struct RightsFixture : ::testing::Test {
    // Saved as the fixture is built, before the test body changes anything. The order must match
    // the indices used in the destructor.
    QString saved[5] = {GeneralIDList, ReadRightsIDList, WriteRightsIDList, DeleteRightsIDList,
                        ChangeRightsIDList};
    // Restoring in the destructor works even when an assertion ends the test early. The lists are
    // global, so leftovers would change the rights in later tests.
    ~RightsFixture() override
    {
        GeneralIDList = saved[0];
        ReadRightsIDList = saved[1];
        WriteRightsIDList = saved[2];
        DeleteRightsIDList = saved[3];
        ChangeRightsIDList = saved[4];
    }
};

TEST_F(RightsFixture, IdLists_DecideTheRights)
{
    Held held(new TDataInfo());
    TDataInfo *node = held.node;
    // All five lists are emptied first, so the result does not depend on what the application or
    // another test put there.
    GeneralIDList.clear();
    ReadRightsIDList.clear();
    WriteRightsIDList.clear();
    DeleteRightsIDList.clear();
    ChangeRightsIDList.clear();
    node->SetReadID(7);
    EXPECT_TRUE(node->CanRead()) << "empty lists grant every right";

    // The blanks around 7 are ignored when the list is read.
    GeneralIDList = QStringLiteral("3, 7 ,9");
    EXPECT_TRUE(node->CanRead()) << "the general list stands in for an empty right list";
    // A filled right list replaces the general one instead of adding to it: 7 is still in the
    // general list but not in "1,2", so reading is refused.
    ReadRightsIDList = QStringLiteral("1,2");
    EXPECT_FALSE(node->CanRead());
    node->SetReadID(0);
    EXPECT_TRUE(node->CanRead()) << "an ID of 0 is always granted";

    WriteRightsIDList = QStringLiteral("5");
    // Adding follows the write right; no separate ID is set for it.
    node->SetWriteID(5);
    EXPECT_TRUE(node->CanWrite());
    EXPECT_TRUE(node->CanAdd());
    // The data lock goes before the lists: 5 is still in the write list, yet writing, adding and
    // deleting are refused until it is lifted.
    node->SetDataLocked(true);
    EXPECT_FALSE(node->CanWrite());
    EXPECT_FALSE(node->CanAdd());
    EXPECT_FALSE(node->CanDelete());
    node->SetDataLocked(false);

    DeleteRightsIDList = QStringLiteral("4");
    // 9 is in the general list, but the delete list has content and is therefore the one that
    // counts.
    node->SetDeleteID(9);
    EXPECT_FALSE(node->CanDelete());
    ChangeRightsIDList.clear();
    // The right to change rights is checked with the owner ID. Its list is empty, so the general
    // list decides: 9 is in it, 10 is not.
    node->SetOwnerID(9);
    EXPECT_TRUE(node->CanChangeRights()) << "9 is in the general list";
    node->SetOwnerID(10);
    EXPECT_FALSE(node->CanChangeRights());
}

// ---- Sub-data, siblings, column images
// ----------------------------------------------------------------------

TEST(DataInfoSubData, ReleaseKeepsSubDataUnlessForced)
{
    Held parent(new TDataInfo());
    // Adds the child and lets the parent observe it. The parent link is a separate step, made on
    // the next line.
    QPointer<TDataInfo> child = parent.node->InternalAddDataInfo(new TDataInfo(), parent.node);
    child->AddParent(parent.node);
    // A global switch that the unforced release depends on. If it were off, the next check would
    // fail for a reason that has nothing to do with the node.
    ASSERT_TRUE(KeepSubDataLoaded);
    parent.node->ReleaseSubData(false);
    EXPECT_EQ(parent.node->SubDataCount(), 1);
    // Forced, the parent lets go of its children, and since it was the sole observer of this one,
    // the child is freed.
    parent.node->ReleaseSubData(true);
    EXPECT_EQ(parent.node->SubDataCount(), 0);
    EXPECT_TRUE(child.isNull()) << "nobody else held the child";
}

TEST(DataInfoSubData, DestroyingTheParent_ReleasesItsSubData)
{
    QPointer<TDataInfo> child;
    QPointer<TDataInfo> kept;
    // Lives outside the block, so this node has an observer that outlasts the parent.
    Held other(new TDataInfo());
    {
        Held parent(new TDataInfo());
        child = parent.node->InternalAddDataInfo(new TDataInfo(), parent.node);
        kept = parent.node->InternalAddDataInfo(other.node, parent.node);
        // One observer is the test's own, the other the parent's.
        EXPECT_EQ(other.node->NotifyCount(), 2);
    }
    // Destroying the parent removes its observers from the children. What happens to a child then
    // depends on who else holds it: this one had nobody, the other is still held by the test.
    EXPECT_TRUE(child.isNull());
    ASSERT_FALSE(kept.isNull());
    EXPECT_EQ(other.node->NotifyCount(), 1) << "the parent's observer left with it";
}

TEST(DataInfoSubData, RemoveFromParents_LeavesEveryParentAndNotifies)
{
    Held parentA(new TDataInfo());
    Held parentB(new TDataInfo());
    Held child(new TDataInfo());
    parentA.node->InternalAddDataInfo(child.node, parentA.node);
    parentB.node->InternalAddDataInfo(child.node, parentB.node);
    // RemoveFromParents goes by the child's own parent list. Without these links it would not find
    // the nodes that have the child in their sub-data.
    child.node->AddParent(parentA.node);
    child.node->AddParent(parentB.node);
    child.node->RemoveFromParents(true);
    EXPECT_EQ(parentA.node->SubDataCount(), 0);
    EXPECT_EQ(parentB.node->SubDataCount(), 0);
    EXPECT_TRUE(child.node->GetParentArray().empty());
    EXPECT_EQ(child.node->NotifyCount(), 1) << "only the test's own observer is left";
    ASSERT_EQ(parentA.observer.count(nmRemovedChild), 1);
    // The user pointer of nmRemovedChild is the child that left.
    EXPECT_EQ(parentA.observer.calls.back().user, child.node);
}

TEST(DataInfoSiblings, RemovedSiblingLeavesUnlessSiblingsAreLocked)
{
    Held node(new TDataInfo());
    Held sibling(new TDataInfo());
    node.node->AddSiblingDataInfo(sibling.node, -1);
    node.node->AddSiblingDataInfo(sibling.node, 0); // once only
    ASSERT_EQ(node.node->SiblingCount(), 1);
    // Adding a sibling also observes it, and the repeated add did not register a second time.
    EXPECT_EQ(sibling.node->NotifyCount(), 2);

    // While the siblings are locked, nmRemoved does not take the sibling out.
    node.node->LockSiblings();
    sibling.node->RefreshAll(nmRemoved, nullptr);
    EXPECT_EQ(node.node->SiblingCount(), 1);
    node.node->UnLockSiblings();
    // Sent again after the unlock, the same notification now removes the sibling and takes the
    // node's observer off it.
    sibling.node->RefreshAll(nmRemoved, nullptr);
    EXPECT_EQ(node.node->SiblingCount(), 0);
    EXPECT_EQ(sibling.node->NotifyCount(), 1);
}

TEST(DataInfoSubData, ReloadParentNotification_ReloadsTheParent)
{
    Held parent(new TDataInfo());
    TDataInfo *child = parent.node->InternalAddDataInfo(new TDataInfo(), parent.node);
    // The child sends nmReloadParent to its own observers. The parent is one of them and answers
    // by sending nmReload to those who observe the parent.
    child->RefreshAll(nmReloadParent, nullptr);
    EXPECT_EQ(parent.observer.count(nmReload), 1);
}

TEST(DataInfoSubData, ColumnImages_AndHomogeneity)
{
    Held parent(new TDataInfo());
    // Column 0 has no image of its own: it is the node's image index, as the next checks show.
    parent.node->SetListColumnImages(0, 4);
    parent.node->SetListColumnImages(3, 9);
    EXPECT_EQ(parent.node->ImageIndex(), 4);
    EXPECT_EQ(parent.node->GetListColumnImages(0), 4);
    // Setting column 3 leaves the gap at columns 1 and 2 without an image. -1 means none, for a
    // gap as well as for an index past the end.
    EXPECT_EQ(parent.node->GetListColumnImages(1), -1);
    EXPECT_EQ(parent.node->GetListColumnImages(3), 9);
    EXPECT_EQ(parent.node->GetListColumnImages(4), -1);

    TDataInfo *a = parent.node->InternalAddDataInfo(new TDataInfo(), parent.node);
    TDataInfo *b = parent.node->InternalAddDataInfo(new TDataInfo(), parent.node);
    // Both nodes are plain TDataInfo; the detail class name decides here, without regard to case,
    // while a collection's IsHomogeneous goes by the real class.
    a->SetDetailClassName(QStringLiteral("Patient"));
    b->SetDetailClassName(QStringLiteral("PATIENT"));
    EXPECT_TRUE(parent.node->SubDataHomogeneous());
    b->SetDetailClassName(QStringLiteral("Arzt"));
    EXPECT_FALSE(parent.node->SubDataHomogeneous());
    b->SetTreeText(QStringLiteral("Zweiter"));
    EXPECT_EQ(parent.node->FindChildDataInfoByTreeText(QStringLiteral("zweiter")), b);
    // Sets the flag on the node itself as well as on its children.
    parent.node->ApplyCheckSupportEnabled(true);
    EXPECT_TRUE(a->CheckSupportEnabled());
    EXPECT_TRUE(parent.node->CheckSupportEnabled());
}

TEST(DataInfoSubData, Clone_MakesTheSameClassWithTheAssignedFields)
{
    Held held(new ValueNode());
    held.node->SetTreeText(QStringLiteral("Original"));
    held.node->SetDetailClassName(QStringLiteral("Detail"));
    held.node->SetImageIndex(5);
    // Larger than 4294967295, so the value comes through just if the tag is kept in 64 bits all
    // the way.
    held.node->SetTag(1234567890123);
    held.node->SetPermissions(1 << pmRead);
    held.node->SetDataClassName(QStringLiteral("Data"));
    TDataInfo *copy = held.node->Clone();
    ASSERT_NE(copy, nullptr);
    // The clone comes without an observer. Held takes it over so that it is freed at the end of
    // the test.
    Held copyHeld(copy);
    // The clone is created as the real class of the source, not as TDataInfo. Values are copied by
    // assignment, so each field expected below must be covered there.
    EXPECT_NE(qobject_cast<ValueNode *>(copy), nullptr);
    EXPECT_EQ(copy->TreeText(), QStringLiteral("Original"));
    EXPECT_EQ(copy->DetailClassName(), QStringLiteral("Detail"));
    EXPECT_EQ(copy->ImageIndex(), 5);
    EXPECT_EQ(copy->Tag(), 1234567890123);
    EXPECT_EQ(copy->Permissions(), TPermissions(1 << pmRead));
    EXPECT_EQ(copy->DataClassName(), QStringLiteral("Data"));
}

// ---- Bookmarks
// ----------------------------------------------------------------------------------------------

TEST(DataInfoBookmark, RegisteredNodeMovesItsEntry)
{
    Held held(new TDataInfo());
    const QString old = held.node->Bookmark();
    // Held has registered the node, so the registry entry must move along: it is found under the
    // new name, without regard to case, and no longer under the old one.
    held.node->SetBookmark(QStringLiteral("Patient/4711"));
    EXPECT_EQ(DataRegistration->FindDataInfo(QStringLiteral("PATIENT/4711")), held.node);
    EXPECT_EQ(DataRegistration->FindDataInfo(old), nullptr);
}

TEST(DataInfoBookmark, MovingOntoATakenBookmark_KeepsTheOldEntry)
{
    Held first(new TDataInfo());
    Held second(new TDataInfo());
    first.node->SetBookmark(QStringLiteral("taken"));
    const QString old = second.node->Bookmark();
    // The other case still counts as taken. The failed move must leave node and registry in
    // agreement: the node keeps its old bookmark and is still found under it, and the first node
    // keeps its entry.
    EXPECT_THROW(second.node->SetBookmark(QStringLiteral("TAKEN")), EStringListError);
    EXPECT_EQ(second.node->Bookmark(), old);
    EXPECT_EQ(DataRegistration->FindDataInfo(old), second.node);
    EXPECT_EQ(DataRegistration->FindDataInfo(QStringLiteral("taken")), first.node);
}

TEST(DataInfoBookmark, MissingOldEntry_RaisesAndKeepsTheBookmark)
{
    Held held(new TDataInfo());
    const QString old = held.node->Bookmark();
    // The entry goes behind the node's back.
    DataRegistration->remove(DataRegistration->indexOf(old));
    // The node looks for its old entry before it takes the new name; with none there it raises and
    // keeps its bookmark.
    const auto message = testing::raisedMessage([&] { held.node->SetBookmark(QStringLiteral("neu")); });
    EXPECT_EQ(message, QStringLiteral("can't find old registration. (TDataInfo.InternalSetBookmark)"));
    EXPECT_EQ(held.node->Bookmark(), old);
    // Puts the entry back, so that node and registry agree again when held lets the node go. The
    // empty deleter is needed because the registry does not own the node; a real one would delete
    // it a second time.
    DataRegistration->addObject(old, std::shared_ptr<void>(static_cast<void *>(held.node), [](void *) {}));
}

// ---- Drag and drop
// ------------------------------------------------------------------------------------------

struct DragFixture : ::testing::Test {
    // Owner of the three nodes through its sub-data; a, b and c are borrowed and can dangle once a
    // test moves one away.
    Held parent{new TDataInfo()};
    TDataInfo *a = nullptr;
    TDataInfo *b = nullptr;
    TDataInfo *c = nullptr;

    void SetUp() override
    {
        // Manual sort allows drops between nodes, the drag group name drops onto a node. Only the
        // parent gets the name here, so the children refuse drops onto themselves until a test
        // names them.
        parent.node->SetManualSortEnabled(true);
        parent.node->SetDragGroupName(QStringLiteral("list"));
        // Each node is sub-data of the parent and has it in its parent list as well; a drop needs
        // the link to find the list it has to reorder.
        for (TDataInfo **slot : {&a, &b, &c}) {
            *slot = parent.node->InternalAddDataInfo(new TDataInfo(), parent.node);
            (*slot)->AddParent(parent.node);
        }
        a->SetTreeText(QStringLiteral("a"));
        b->SetTreeText(QStringLiteral("b"));
        c->SetTreeText(QStringLiteral("c"));
    }
    QString order() const
    {
        QString text;
        for (TDataInfo *node : parent.node->DataList())
            text += node->TreeText();
        return text;
    }
    QString dropOne(TDataInfo *dragged, TDataInfo *target, TmvDropMode mode)
    {
        // The store locks what it holds. The order is read while it still lives; on return the
        // lock is released, and a node that nothing else holds goes with it.
        TmvDataInfoStore store;
        store.AddDataInfo(dragged);
        TDataInfo *select = nullptr;
        EXPECT_TRUE(target->DoDrag(&store, select, mode, Qt::NoModifier));
        return order();
    }
};

TEST_F(DragFixture, ManualSortMoves)
{
    // A move takes the node out first and then inserts it. For a below c in abc, taking out a
    // leaves bc and c slides from index 2 to 1, so a goes in at 2: bca. With the old index of c
    // the result would be off by one. Dropping b on itself changes nothing.
    const struct {
        const char *dragged;
        const char *target;
        TmvDropMode mode;
        const char *expected;
    } cases[] = {
        {"a", "c", mvdmBelow, "bca"}, // the first of three below the third goes to the end
        {"a", "c", mvdmAbove, "bac"}, {"c", "a", mvdmAbove, "cab"},
        {"c", "a", mvdmBelow, "acb"}, {"b", "b", mvdmAbove, "abc"},
    };
    for (const auto &test : cases) {
        // Back to a, b, c.
        parent.node->SortSubDataEx(
            [](TDataInfo *x, TDataInfo *y) { return QString::compare(x->TreeText(), y->TreeText()); },
            ksdAscending);
        // The letter minus 'a' is the index, so "c" picks element 2. The pointers stay valid, as
        // sorting moves nodes but does not recreate them.
        TDataInfo *byName[] = {a, b, c};
        TDataInfo *dragged = byName[test.dragged[0] - 'a'];
        TDataInfo *target = byName[test.target[0] - 'a'];
        EXPECT_EQ(dropOne(dragged, target, test.mode), QLatin1String(test.expected))
            << test.dragged << " onto " << test.target << " mode " << int(test.mode);
    }
}

TEST_F(DragFixture, AcceptDrag_FollowsManualSortAndDragGroups)
{
    TmvDataInfoStore store;
    store.AddDataInfo(a);
    // Above and below depend on manual sort in the parent, dropping onto a node depends on the
    // drag group. The cases here switch one condition at a time.
    EXPECT_EQ(c->AcceptDrag(&store, Qt::NoModifier, mvdmBelow), amMove);
    EXPECT_EQ(c->AcceptDrag(&store, Qt::NoModifier, mvdmNowhere), amNoDrag);
    EXPECT_EQ(c->AcceptDrag(&store, Qt::NoModifier, mvdmOnNode), amNoDrag) << "c has no drag group";
    // Now c carries the same group name as the parent that a lies in, which is what allows the
    // drop onto it.
    c->SetDragGroupName(QStringLiteral("list"));
    EXPECT_EQ(c->AcceptDrag(&store, Qt::NoModifier, mvdmOnNode), amMove);
    EXPECT_EQ(parent.node->AcceptDrag(&store, Qt::NoModifier, mvdmOnNode), amNoDrag)
        << "a dragged node has the target as parent";
    // The drag group of c does not help for a drop above it: without manual sort the place between
    // nodes is refused.
    parent.node->SetManualSortEnabled(false);
    EXPECT_EQ(c->AcceptDrag(&store, Qt::NoModifier, mvdmAbove), amNoDrag);
    TmvDataInfoStore empty;
    // Nothing dragged, nothing accepted, although c has the drag group by now.
    EXPECT_EQ(c->AcceptDrag(&empty, Qt::NoModifier, mvdmOnNode), amNoDrag);
}

TEST_F(DragFixture, DropOnNode_MovesIntoIt)
{
    c->SetDragGroupName(QStringLiteral("list"));
    Observer watcher;
    // Counts what c sends. It must be taken off again at the end, because watcher dies with the
    // test body while c lives on in the fixture.
    RegisterDataInfoNotify(c, &watcher, watcher.handler());
    // The node is freed in the course of the test, so it is followed by QPointer; a itself dangles
    // after the block.
    QPointer<TDataInfo> moved = a;
    {
        TmvDataInfoStore store;
        store.AddDataInfo(a);
        TDataInfo *select = nullptr;
        ASSERT_TRUE(c->DoDrag(&store, select, mvdmOnNode, Qt::NoModifier));
        EXPECT_EQ(order(), QStringLiteral("bc"));
        ASSERT_EQ(c->SubDataCount(), 1);
        EXPECT_EQ(c->GetSubData(0), a);
        EXPECT_EQ(a->FirstParent(), c);
        // Both lists changed, so the old parent and the new one each report once.
        EXPECT_EQ(parent.observer.count(nmSortSequenceChanged), 1);
        EXPECT_EQ(watcher.count(nmSortSequenceChanged), 1);
    }
    // The new parent holds the node as parented sub-data only; once the drag's store lets go, nothing
    // holds it, and it leaves the parent's sub-data as it goes.
    EXPECT_TRUE(moved.isNull());
    EXPECT_EQ(c->SubDataCount(), 0);
    UnregisterDataInfoNotify(c, &watcher, watcher.handler());
}

TEST_F(DragFixture, DropFromAnotherParent_InsertsAtThePlace)
{
    Held other(new TDataInfo());
    TDataInfo *x = other.node->InternalAddDataInfo(new TDataInfo(), other.node);
    // The link is what lets the drop take x out of its old parent's sub-data, which must be empty
    // afterwards.
    x->AddParent(other.node);
    x->SetTreeText(QStringLiteral("x"));
    x->Lock(); // the store's lock keeps it, and so does this one after the move
    // The place is found in the target's parent: b is at index 1, below it is 2, which gives abxc.
    EXPECT_EQ(dropOne(x, b, mvdmBelow), QStringLiteral("abxc"));
    EXPECT_EQ(other.node->SubDataCount(), 0);
    EXPECT_EQ(x->FirstParent(), parent.node);
    EXPECT_EQ(other.observer.count(nmSortSequenceChanged), 1);
    // The parent holds x by parent link alone after the move, so x leaves the list first. The
    // unlock then gives up the last hold on it and frees it.
    parent.node->RemoveParentedDataInfo(x);
    x->Unlock();
}

TEST_F(DragFixture, HandlersDecideFirst)
{
    struct Handlers {
        int accepted = 0;
        void accept(TDataInfo *, TmvDataInfoStore *, TShiftState, TmvDropMode, TAcceptMode &mode)
        {
            ++accepted;
            // amCopy differs from the amMove that the same drop gets from the built-in rules, so
            // the result shows whose answer was used.
            mode = amCopy;
        }
        void drop(TDataInfo *, TmvDataInfoStore *, TDataInfo *&select, TShiftState, TmvDropMode,
                  bool &handled)
        {
            select = nullptr;
            // Tells DoDrag that the drop is done, so the built-in move does not run.
            handled = true;
        }
    } handlers;
    c->OnAcceptDrag = TDataInfoAcceptDragEvent::of<&Handlers::accept>(&handlers);
    c->OnDoDrag = TDataInfoDoDragEvent::of<&Handlers::drop>(&handlers);
    TmvDataInfoStore store;
    store.AddDataInfo(a);
    EXPECT_EQ(c->AcceptDrag(&store, Qt::NoModifier, mvdmBelow), amCopy);
    TDataInfo *select = a;
    EXPECT_TRUE(c->DoDrag(&store, select, mvdmBelow, Qt::NoModifier));
    EXPECT_EQ(order(), QStringLiteral("abc")) << "the handler took the drop";
}

// ---- Streaming
// ----------------------------------------------------------------------------------------------

TEST(DataInfoStreaming, PublishedPropertiesRoundTrip)
{
    // The typed pointer is for the setters; held observes the same object and keeps it alive.
    auto *source = new TmvBaseTextCollection();
    Held held(source);
    source->SetTreeText(QStringLiteral("Ordner"));
    // Below -2147483648, so a stream that wrote just 32 bits would not give the value back.
    source->SetTag(-5000000000);
    source->SetTextTag(QStringLiteral("tt"));
    source->SetDataClassName(QStringLiteral("Folder"));
    source->SetVisible(false);
    source->SetImageIndex(3);
    source->SetOverlayIndex(2);
    source->SetPermissions((1 << pmRead) | (1 << pmOwner));
    StringList parameters;
    // Two lines of name and value; the copy is asked for "b" to see that the list was split into
    // lines again.
    parameters.setText(QStringLiteral("a=1\r\nb=2"));
    source->SetParameters(parameters);
    // The object goes to bytes and comes back as a new one. The class is looked up by name among
    // DataInfoStreamClasses, so a class missing there could not be read.
    const QByteArray bytes = componentToBytes(*source);
    // read owns the new object; copy is just a typed view of it and must not be used after read
    // has gone.
    std::unique_ptr<Component> read = componentFromBytes(bytes, DataInfoStreamClasses());
    auto *copy = qobject_cast<TmvBaseTextCollection *>(read.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->TreeText(), QStringLiteral("Ordner"));
    EXPECT_EQ(copy->Tag(), -5000000000);
    EXPECT_EQ(copy->TextTag(), QStringLiteral("tt"));
    EXPECT_EQ(copy->DataClassName(), QStringLiteral("Folder"));
    EXPECT_FALSE(copy->Visible());
    EXPECT_EQ(copy->ImageIndex(), 3);
    EXPECT_EQ(copy->OverlayIndex(), 2);
    // The source never sets the mode, so this is the collection's own default, which must hold
    // after reading too.
    EXPECT_EQ(copy->DisplayMode(), dmStructure);
    EXPECT_EQ(copy->Permissions(), TPermissions((1 << pmRead) | (1 << pmOwner)));
    EXPECT_EQ(copy->Parameters()->values(QStringLiteral("b")), QStringLiteral("2"));
    // The entry class can be found by name as well, although no entry was streamed here.
    EXPECT_TRUE(GetClass(QStringLiteral("TmvBaseTextInfo")) != nullptr);
}

} // namespace
} // namespace mv

#include "mvuDDSystemNode_test.moc"
