// The selection store (a tree of stores that keeps nodes alive and drops removed ones) and the native
// fields of a node.
#include "forms/mvuDDSystem.h"

#include "platform/testing/TestSupport.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace mv {
namespace {

// Together with SubFolderNode this gives the homogeneity tests a two-step class chain: a subclass
// may stand beside its base class, a plain TDataInfo may not.
class FolderNode : public TDataInfo {
    Q_OBJECT

public:
    // Q_INVOKABLE puts the constructor into the meta-object, so that QMetaObject::newInstance can
    // create the class.
    Q_INVOKABLE explicit FolderNode(QObject *AOwner = nullptr) : TDataInfo(AOwner) {}
};

class SubFolderNode : public FolderNode {
    Q_OBJECT

public:
    Q_INVOKABLE explicit SubFolderNode(QObject *AOwner = nullptr) : FolderNode(AOwner) {}
};

// ---- Selection store
// ----------------------------------------------------------------------------------------

TEST(DataInfoStore, KeepsItsNodesAlive)
{
    // QPointer watches the node without holding it and turns null when the node is deleted. That
    // is what lets the last line ask about the node after the store is gone.
    QPointer<TDataInfo> node = new TDataInfo();
    {
        TmvDataInfoStore store;
        // AddDataInfo wraps the node in a new child store, owned by the outer one, and returns
        // that child. The child is the node's only observer, hence a NotifyCount of 1.
        TmvDataInfoStore *child = store.AddDataInfo(node);
        EXPECT_EQ(child->DataInfo(), node.data());
        EXPECT_EQ(child->OwnedBy(), &store);
        EXPECT_EQ(node->NotifyCount(), 1);
        // The lock count goes from 0 to 1 and back to 0. Its return to zero must not free the node
        // while a store still observes it.
        node->Lock();
        node->Unlock();
        EXPECT_FALSE(node.isNull()) << "observed by the store";
    }
    EXPECT_TRUE(node.isNull()) << "the store let go of the last hold";
}

TEST(DataInfoStore, RemovedNodeLeavesUnlessLocked)
{
    // Neither node is deleted by the test: each goes when the last store holding it lets go, so a
    // delete here would free it twice.
    auto *a = new TDataInfo();
    auto *b = new TDataInfo();
    TmvDataInfoStore store;
    store.AddDataInfo(a);
    TmvDataInfoStore *second = store.AddDataInfo(b);
    second->AddDataInfo(a); // a grandchild holding a as well

    // Locking runs down the whole tree and locks a node once per store that holds it: a sits in a
    // child and in a grandchild (2), b in one child (1).
    store.Lock();
    EXPECT_EQ(a->LockCount(), 2);
    EXPECT_EQ(b->LockCount(), 1);
    // The removal is ignored while the store is locked. It must not be made up for in Unlock
    // either, because a is still read after that.
    a->RefreshAll(nmRemoved, nullptr);
    EXPECT_EQ(store.Count(), 2) << "a locked store keeps its nodes";
    EXPECT_TRUE(store.ContainsDataInfo(a));
    store.Unlock();
    EXPECT_EQ(a->LockCount(), 0);

    // The watch has to be set before the second notification: a is gone when its own RefreshAll
    // returns, and the raw pointer dangles from then on. The checks below therefore use watch.
    QPointer<TDataInfo> watch = a;
    a->RefreshAll(nmRemoved, nullptr);
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(second->Count(), 0);
    EXPECT_FALSE(store.ContainsDataInfo(watch));
    EXPECT_TRUE(watch.isNull()) << "no store held it any more";

    // A top-level store drops its own node.
    TmvDataInfoStore top(b);
    // One hold comes from the child store behind second, the other from top.
    EXPECT_EQ(b->NotifyCount(), 2);
    // A child store leaves its owner's list when its node is removed. A top-level store has no
    // owner to leave, so it stays and only its DataInfo becomes null.
    b->RefreshAll(nmRemoved, nullptr);
    EXPECT_EQ(top.DataInfo(), nullptr);
}

// A store's lock is a state, not a counter: two calls of Lock give 1, and the first Unlock takes
// it back. The node must see the same single step, or the second Unlock would take away a lock
// that another holder had set.
TEST(DataInfoStore, LockIsNotCounted)
{
    auto *node = new TDataInfo();
    TmvDataInfoStore store(node);
    store.Lock();
    store.Lock();
    EXPECT_EQ(store.LockCount(), 1);
    EXPECT_EQ(node->LockCount(), 1);
    store.Unlock();
    store.Unlock(); // nothing more to give back
    EXPECT_EQ(store.LockCount(), 0);
    EXPECT_EQ(node->LockCount(), 0);
}

TEST(DataInfoStore, FreedWhileLocked_GivesTheLocksBack)
{
    QPointer<TDataInfo> node = new TDataInfo();
    TmvDataInfoStore store;
    store.AddDataInfo(node);
    store.Lock();
    // The child store is destroyed while it holds a lock on the node. It has to return that lock
    // before it lets go, since nobody else could do so later.
    store.Delete(0);
    EXPECT_TRUE(node.isNull());
    // The store is still locked but has no children left, so this must end the lock without
    // reaching for the deleted child.
    store.Unlock();
}

TEST(DataInfoStore, ListNotificationKeepsOwnedBy)
{
    TmvDataInfoStore store;
    auto *child = new TmvDataInfoStore();
    store.Add(child);
    EXPECT_EQ(child->OwnedBy(), &store);
    // Extract takes the child out without deleting it and clears OwnedBy. The caller owns it until
    // the next Add.
    EXPECT_EQ(store.Extract(child), child);
    EXPECT_EQ(child->OwnedBy(), nullptr);
    TmvDataInfoStore other;
    other.Add(child);
    // A child has one owner at a time, so Add first takes it out of the other list. If it stayed
    // in both, each list would treat it as its own.
    store.Add(child); // moves over
    EXPECT_EQ(other.Count(), 0);
    EXPECT_EQ(child->OwnedBy(), &store);
    auto *replacement = new TmvDataInfoStore();
    // The replacement takes slot 0 and child leaves the list, so child is not used after this.
    store.SetItem(0, replacement);
    EXPECT_EQ(store.Items(0), replacement);
    EXPECT_EQ(replacement->OwnedBy(), &store);
    // The list holds one entry, so 0 is the only valid index and 1 already raises.
    EXPECT_THROW(store.Items(1), EListError);
}

TEST(DataInfoStore, QueriesOverTheTree)
{
    auto *root = new TDataInfo();
    auto *a = new FolderNode();
    auto *b = new SubFolderNode();
    auto *c = new TDataInfo();
    // Parent links between nodes are independent of the store tree: root is above a, and b is
    // above c, whatever the stores hold.
    a->AddParent(root);
    c->AddParent(b);
    // This store gives root a hold of its own, as the store under test takes it in only near the
    // end.
    TmvDataInfoStore rootHolder(root);
    TmvDataInfoStore store;
    TmvDataInfoStore *sa = store.AddDataInfo(a);
    TmvDataInfoStore *sb = store.AddDataInfo(b);
    sb->AddDataInfo(c);

    EXPECT_EQ(store.AsDataInfoArray(false), (TmvDataInfoArray{a, b}));
    // With true the child stores are searched too, which adds c from below b.
    EXPECT_EQ(store.AsDataInfoArray(true), (TmvDataInfoArray{a, b, c}));
    EXPECT_TRUE(store.ContainsDataInfo(c));
    EXPECT_FALSE(store.ContainsDataInfo(root));
    EXPECT_TRUE(store.ContainsAnyDataInfo({root, c}));
    EXPECT_FALSE(store.ContainsAnyDataInfo({root}));
    EXPECT_TRUE(store.ContainsAnyParentDataInfo({b}));
    // The question is about the nodes' parents: a in the store has root as parent, while c is
    // nobody's parent.
    EXPECT_TRUE(store.AnyDataInfoHasParent(root));
    EXPECT_FALSE(store.AnyDataInfoHasParent(c));
    EXPECT_TRUE(store.HoldsDataInfos());
    EXPECT_EQ(store.FirstDataInfo(), a);
    EXPECT_TRUE(sa->IsHomogeneous()) << "an empty store";

    // The first-level check looks at a and b only. The full check also goes down to c, which is a
    // plain TDataInfo and so breaks the rule until it is deleted.
    EXPECT_TRUE(store.IsFirstLevelHomogeneous()) << "b is a subclass of a's class";
    EXPECT_FALSE(store.IsHomogeneous()) << "c below b is no folder";
    sb->Delete(0);
    EXPECT_TRUE(store.IsHomogeneous());

    // The class test works in one direction: root is of the base class TDataInfo, so it does not
    // pass as a FolderNode although FolderNode derives from it.
    store.AddDataInfo(root);
    EXPECT_FALSE(store.IsFirstLevelHomogeneous());
    TmvDataInfoStore empty;
    // A child store without a node is not the same as no child at all: the empty store sa counted
    // as homogeneous, this one does not.
    empty.Add(new TmvDataInfoStore());
    EXPECT_FALSE(empty.HoldsDataInfos());
    EXPECT_FALSE(empty.IsFirstLevelHomogeneous()) << "a child without node";
}

// ---- Native fields
// ------------------------------------------------------------------------------------------

TEST(NativeFields, AddAndLookUp)
{
    TmvNativeFields fields(nullptr);
    fields.AddField(QStringLiteral("Name"), QStringLiteral("Nachname"), varUString, true);
    fields.AddDataField(QStringLiteral("Geburt"), varDate);
    // Names are compared without regard to case, so this is a duplicate of the first field. It is
    // ignored as a whole: the count stays 2 and the first caption, type and public flag remain.
    fields.AddField(QStringLiteral("NAME"), QStringLiteral("anders"), varInteger, false);
    EXPECT_EQ(fields.FieldCount(), 2);
    int index = -1;
    ASSERT_TRUE(fields.FindFieldIndex(QStringLiteral("name"), index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(fields.FieldCaption(0), QStringLiteral("Nachname"));
    EXPECT_TRUE(fields.FieldPublic(0));
    // AddDataField takes only a name and a type; the name serves as the caption too, and the field
    // is not public.
    EXPECT_EQ(fields.GetFieldDescription(QStringLiteral("geburt")), QStringLiteral("Geburt"));
    EXPECT_FALSE(fields.GetFieldPublic(QStringLiteral("Geburt")));
    EXPECT_EQ(fields.GetFieldType(QStringLiteral("Geburt")), varDate);
    EXPECT_TRUE(fields.Modified()) << "adding a field is a change";
}

TEST(NativeFields, UnknownNamesAndIndexes)
{
    TmvNativeFields fields(nullptr);
    // Unknown names and indexes raise nothing. Each getter has a neutral answer: 256 as the type,
    // Null as the data, empty text, false, or -1 as the index.
    EXPECT_EQ(fields.GetFieldType(QStringLiteral("fehlt")), 256);
    EXPECT_TRUE(VarIsNull(fields.GetFieldData(QStringLiteral("fehlt"))));
    EXPECT_TRUE(fields.GetFieldDescription(QStringLiteral("fehlt")).isEmpty());
    EXPECT_FALSE(fields.GetFieldModified(QStringLiteral("fehlt")));
    EXPECT_FALSE(fields.GetFieldPublic(QStringLiteral("fehlt")));
    EXPECT_EQ(fields.FieldType(3), 256);
    EXPECT_TRUE(fields.FieldName(-1).isEmpty());
    EXPECT_EQ(fields.CaptionIndex(QStringLiteral("x")), -1);
}

TEST(NativeFields, CaptionIndex_IsTheIndexTheGettersTake)
{
    // Added in another order than the names sort, so a position in the name list would differ.
    TmvNativeFields fields(nullptr);
    // Sorted by name the fields would be Anzahl, Betrag, Zeit. A position in that order would give
    // 2 for "Uhrzeit" instead of 0; Betrag is 1 either way.
    fields.AddField(QStringLiteral("Zeit"), QStringLiteral("Uhrzeit"), varDate, true);
    fields.AddField(QStringLiteral("Betrag"), QStringLiteral("Summe"), varDouble, false);
    fields.AddField(QStringLiteral("Anzahl"), QStringLiteral("St\u00fcck"), varInteger, false);
    const struct {
        const char *caption;
        int index;
        const char *name;
    } cases[] = {
        {"uhrzeit", 0, "Zeit"},
        {"SUMME", 1, "Betrag"},
        {"St\u00fcck", 2, "Anzahl"},
        {"Zeit", -1, ""}, // a name is no caption
    };
    for (const auto &c : cases) {
        const int index = fields.CaptionIndex(QString::fromUtf8(c.caption));
        EXPECT_EQ(index, c.index) << c.caption;
        // The -1 of an unknown caption may be passed straight on: FieldName answers it with an
        // empty text.
        EXPECT_EQ(fields.FieldName(index), QString::fromUtf8(c.name)) << c.caption;
    }
    EXPECT_EQ(fields.FieldType(fields.CaptionIndex(QStringLiteral("Summe"))), varDouble);
    EXPECT_TRUE(fields.FieldPublic(fields.CaptionIndex(QStringLiteral("Uhrzeit"))));
}

TEST(NativeFields, SetFieldData_MarksOnlyRealChanges)
{
    TmvNativeFields fields(nullptr);
    // Writing to an unknown name adds the field and takes its type from the value, here varDouble.
    fields.SetFieldData(QStringLiteral("Betrag"), Variant(12.5));
    EXPECT_EQ(fields.GetFieldType(QStringLiteral("Betrag")), varDouble);
    EXPECT_TRUE(fields.GetFieldModified(QStringLiteral("Betrag")));
    // The flags of the single fields and the flag of the whole set are separate, so a clean start
    // needs both calls.
    fields.ResetFieldModifiedFlags();
    fields.SetModified(false);

    // A change of type counts even when the values are equal (12.0 to 12). The two exceptions are
    // doubles that differ only by a tiny amount and the two string types, which are compared by
    // their text.
    const struct {
        const char *what;
        Variant before;
        Variant after;
        bool changes;
    } cases[] = {
        {"the same double", Variant(12.5), Variant(12.5), false},
        {"a double within tolerance", Variant(12.5), Variant(12.5 + 1e-14), false},
        {"another double", Variant(12.5), Variant(12.6), true},
        {"an integer of equal value", Variant(12.0), Variant(12), true},
        {"a Unicode string after an ANSI one", Variant::fromString(QStringLiteral("x"), varString),
         Variant(QStringLiteral("x")), false},
        {"equal bytes", Variant(QByteArray("ab")), Variant(QByteArray("ab")), false},
        {"other bytes", Variant(QByteArray("ab")), Variant(QByteArray("ac")), true},
    };
    for (const auto &test : cases) {
        fields.SetFieldData(QStringLiteral("Betrag"), test.before);
        // Writing the "before" value may set the flags itself, so they are cleared between the two
        // writes.
        fields.ResetFieldModifiedFlags();
        fields.SetModified(false);
        fields.SetFieldData(QStringLiteral("Betrag"), test.after);
        EXPECT_EQ(fields.GetFieldModified(QStringLiteral("Betrag")), test.changes) << test.what;
        EXPECT_EQ(fields.Modified(), test.changes) << test.what;
    }

    // Between BeginUpdate and EndUpdate a value is stored but not marked, which suits loading
    // data. Here 99 replaces the bytes "ac", a real change that leaves both flags unset.
    fields.BeginUpdate();
    fields.ResetFieldModifiedFlags();
    fields.SetModified(false);
    fields.SetFieldData(QStringLiteral("Betrag"), Variant(99));
    fields.EndUpdate();
    EXPECT_EQ(fields.GetFieldData(QStringLiteral("Betrag")).toInt(), 99);
    EXPECT_FALSE(fields.GetFieldModified(QStringLiteral("Betrag"))) << "updating";
    EXPECT_FALSE(fields.Modified());
}

TEST(NativeFields, CustomIndexLookupAndAdditionalFields)
{
    // Stands in for an owner with its own field numbering: it knows "eins" as index 0 and nothing
    // else.
    struct Finder {
        bool find(const QString &AName, int &AIndex)
        {
            if (AName == QLatin1String("eins")) {
                AIndex = 0;
                return true;
            }
            return false;
        }
    } finder;
    TmvNativeFields fields(nullptr);
    fields.AddDataField(QStringLiteral("eins"), varInteger);
    fields.OnGetFieldIndex = TmvNativeFieldIndexFind::of<&Finder::find>(&finder);
    // "zwei" is added to the declared data, but the custom lookup does not know it: the value goes into an
    // additional field.
    fields.SetFieldData(QStringLiteral("zwei"), Variant(2));
    EXPECT_EQ(fields.GetFieldData(QStringLiteral("zwei")).toInt(), 2);
    EXPECT_TRUE(fields.GetFieldModified(QStringLiteral("zwei")));
    // The count is taken after the first write. If the second write did not search the additional
    // fields, it would append another "zwei" each time.
    const int count = fields.FieldCount();
    fields.SetFieldData(QStringLiteral("zwei"), Variant(3));
    EXPECT_EQ(fields.FieldCount(), count) << "found among the additional fields now";
    EXPECT_EQ(fields.GetFieldData(QStringLiteral("zwei")).toInt(), 3);
}

TEST(NativeFields, ClearPresetInitialize)
{
    TmvNativeFields fields(nullptr);
    fields.AddDataField(QStringLiteral("Datum"), varDate);
    fields.AddDataField(QStringLiteral("Name"), varUString);
    fields.AddDataField(QStringLiteral("Ansi"), varString);
    fields.AddDataField(QStringLiteral("Aktiv"), varBoolean);
    fields.AddDataField(QStringLiteral("Anzahl"), varInt64);
    // Set so that the check below proves PresetData takes it back.
    fields.SetDataAvailable(true);
    // PresetData gives every field the empty value of its own type and leaves the set unmodified,
    // although adding the fields had marked it.
    fields.PresetData();
    const Variant date = fields.GetFieldData(QStringLiteral("Datum"));
    EXPECT_EQ(date.varType(), varDate);
    EXPECT_EQ(date.toDouble(), 0.0) << "the zero date, not Null";
    EXPECT_EQ(fields.GetFieldData(QStringLiteral("Name")).varType(), varUString);
    EXPECT_EQ(fields.GetFieldData(QStringLiteral("Ansi")).varType(), varString);
    EXPECT_TRUE(fields.GetFieldData(QStringLiteral("Name")).toString().isEmpty());
    EXPECT_EQ(fields.GetFieldData(QStringLiteral("Aktiv")), Variant(false));
    EXPECT_EQ(fields.GetFieldData(QStringLiteral("Anzahl")), Variant(0));
    EXPECT_FALSE(fields.Modified());
    EXPECT_FALSE(fields.DataAvailable());

    fields.SetFieldData(QStringLiteral("Name"), Variant(QStringLiteral("Huber")));
    // Unlike PresetData, ClearData leaves Null in the field, and it drops the mark that writing
    // "Huber" had set.
    fields.ClearData();
    EXPECT_TRUE(VarIsNull(fields.GetFieldData(QStringLiteral("Name"))));
    EXPECT_FALSE(fields.GetFieldModified(QStringLiteral("Name")));
    EXPECT_FALSE(fields.Modified());

    TmvNativeFieldInfo defaults[5];
    defaults[1].Data = Variant(QStringLiteral("Standard"));
    // The defaults are matched by position, not by name: entry 1 belongs to "Name", the second
    // field added.
    fields.InitializeFields(std::vector<TmvNativeFieldInfo>(std::begin(defaults), std::end(defaults)));
    EXPECT_EQ(fields.GetFieldData(QStringLiteral("Name")).toString(), QStringLiteral("Standard"));

    fields.AddField(QStringLiteral("Zeit"), QStringLiteral("Uhrzeit"), varDate, false);
    EXPECT_EQ(fields.CaptionIndex(QStringLiteral("UHRZEIT")), 5);
    EXPECT_EQ(fields.FieldName(fields.CaptionIndex(QStringLiteral("UHRZEIT"))), QStringLiteral("Zeit"));
    // Starts as false, so the true below must come from ValidateFieldData itself.
    bool valid = false;
    fields.ValidateFieldData(mvvmSaveRecord, valid);
    EXPECT_TRUE(valid);
}

TEST(NativeFields, NodeCreatesThemOnDemand)
{
    // A node takes part by overriding both methods: one says that it has native fields, the other
    // builds them. The node passes itself in, which is what DataInfo returns later.
    class FieldNode : public TDataInfo {
    public:
        bool NativeFieldsSupported() const override { return true; }
        TmvNativeFields *CreateNativeFields() override
        {
            auto *fields = new TmvNativeFields(this);
            fields->AddDataField(QStringLiteral("Nummer"), varInteger);
            return fields;
        }
    };
    auto *node = new FieldNode();
    TmvDataInfoStore holder(node);
    ASSERT_NE(node->NativeFields(), nullptr);
    EXPECT_EQ(node->NativeFields()->DataInfo(), node);
    EXPECT_EQ(node->GetNativeFields(), node->NativeFields()) << "made once";
    node->PresetNativeFields();
    EXPECT_EQ(node->NativeFields()->GetFieldData(QStringLiteral("Nummer")), Variant(0));
    TmvDataInfoStore plain(new TDataInfo());
    // A node that does not override NativeFieldsSupported has none, so callers must expect null
    // here.
    EXPECT_EQ(plain.DataInfo()->NativeFields(), nullptr);
}

} // namespace
} // namespace mv

#include "mvuDDSystemStore_test.moc"
