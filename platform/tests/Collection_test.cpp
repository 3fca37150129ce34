/*
 * Checks how a collection and its items keep ids, positions, notifications and ownership in step.
 * One collection class writes its callbacks down as text and one item class logs its own
 * destruction, so the tests can compare whole sequences of events. The typed wrapper creates the
 * items and takes the collection base as its second argument, which lets the same item class run
 * on the plain, the recording and the sorting base.
 */
#include "platform/rtl/Collection.h"

#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace {

using mv::Collection;
using mv::CollectionItem;
using mv::TCollectionNotification;
using mv::TypedCollection;

// Records what the collection reports, in order.
class RecordingCollection : public Collection {
public:
    std::vector<QString> events;

protected:
    void update(CollectionItem *item) override
    {
        // A null item stands for a change to the collection as a whole, such as an added, moved or
        // removed item.
        events.push_back(item ? QStringLiteral("update %1").arg(item->id()) : QStringLiteral("update all"));
    }
    void notify(CollectionItem *item, TCollectionNotification action) override
    {
        // Indexed by the number of the notification, so the order must match the enumeration, and
        // a further value there needs a name here.
        static const char *const names[] = {"added", "extracting", "deleting"};
        events.push_back(
            QStringLiteral("%1 %2").arg(QString::fromLatin1(names[int(action)])).arg(item->id()));
    }
};

// An item with content, a name made from its index at construction, and a log of its destruction.
class Picture : public CollectionItem {
public:
    explicit Picture(Collection *collection) : CollectionItem(collection)
    {
        // The base constructor has already appended the item, so index() is valid here and gives
        // the last position.
        name = QStringLiteral("Image%1").arg(index());
    }
    ~Picture() override
    {
        // The item is still in its collection while this body runs, so index() gives its position
        // at that moment. Items without a log stay silent.
        if (destroyed)
            destroyed->push_back(QStringLiteral("%1 at %2").arg(name).arg(index()));
    }
    void assign(const CollectionItem &source) override
    {
        // Copies only the name and the width; id, position and log stay the target's own. Any
        // other kind of source goes to the base class, which raises EConvertError.
        if (const auto *other = dynamic_cast<const Picture *>(&source)) {
            name = other->name;
            width = other->width;
            return;
        }
        CollectionItem::assign(source);
    }
    void setWidth(int w)
    {
        width = w;
        // Passing false reports this item alone, seen as "update 0" in the event test, and not the
        // whole collection.
        changed(false);
    }
    QString name;
    int width = 0;
    std::vector<QString> *destroyed = nullptr;
};

using Pictures = TypedCollection<Picture>;

QStringList namesOf(const Pictures &pictures)
{
    QStringList names;
    for (int i = 0; i < pictures.count(); ++i)
        names << pictures.item(i)->name;
    return names;
}

TEST(Collection, IdsCountUpAndAreNeverReused)
{
    Pictures pictures;
    EXPECT_EQ(pictures.add()->id(), 0);
    EXPECT_EQ(pictures.add()->id(), 1);
    EXPECT_EQ(pictures.add()->id(), 2);
    pictures.remove(1);
    EXPECT_EQ(pictures.findItemID(1), nullptr);
    // Removing id 1 moves the item with id 2 down to index 1: ids stay with their items while
    // indices shift.
    EXPECT_EQ(pictures.findItemID(2), pictures.item(1));
    pictures.clear();
    EXPECT_EQ(pictures.count(), 0);
    Picture *next = pictures.add();
    // Clearing does not reset the counter. Ids 0 to 2 were given out, so the next is 3 although
    // the index starts at 0 again.
    EXPECT_EQ(next->id(), 3);
    EXPECT_EQ(next->index(), 0);
    EXPECT_EQ(next->collection(), &pictures);
}

TEST(Collection, ItemKnowsItsIndexWhileItIsConstructed)
{
    Pictures pictures;
    pictures.add();
    pictures.add();
    Picture *third = pictures.insert(0);
    EXPECT_EQ(third->name, QStringLiteral("Image2")); // made at the end, then moved
    EXPECT_EQ(namesOf(pictures), (QStringList{"Image2", "Image0", "Image1"}));
    // An insert position equal to the count, here 3, is allowed and appends.
    EXPECT_EQ(pictures.insert(3)->index(), 3);
}

TEST(Collection, SetIndexMovesAndChecksTheRange)
{
    Pictures pictures;
    for (int i = 0; i < 4; ++i)
        pictures.add();
    // The new index is the position after the move: the first item goes to the end and the other
    // three each move down by one.
    pictures.item(0)->setIndex(3);
    EXPECT_EQ(namesOf(pictures), (QStringList{"Image1", "Image2", "Image3", "Image0"}));
    pictures.item(3)->setIndex(1);
    EXPECT_EQ(namesOf(pictures), (QStringList{"Image1", "Image0", "Image2", "Image3"}));
    try {
        // With four items the last valid target is 3. Unlike an insert, a move to the count itself
        // is refused.
        pictures.item(0)->setIndex(4);
        FAIL() << "no exception";
    } catch (const mv::EListError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Listenindex überschreitet das Maximum (4)"));
    }
    EXPECT_THROW(pictures.item(0)->setIndex(-1), mv::EListError);
    EXPECT_EQ(namesOf(pictures), (QStringList{"Image1", "Image0", "Image2", "Image3"}));
}

TEST(Collection, IndexErrorsChangeNothing)
{
    Pictures pictures;
    pictures.add();
    EXPECT_THROW(pictures.item(1), mv::EListError);
    EXPECT_THROW(pictures.item(-1), mv::EListError);
    EXPECT_THROW(pictures.remove(1), mv::EListError);
    EXPECT_THROW(pictures.insert(2), mv::EListError);
    EXPECT_THROW(pictures.insert(-1), mv::EListError);
    EXPECT_EQ(pictures.count(), 1);
    EXPECT_EQ(pictures.add()->id(), 1); // a refused insert used no ID
}

TEST(Collection, ReportsChangesUnlessUpdating)
{
    struct Step {
        const char *name;
        std::function<void(RecordingCollection &)> action;
        std::vector<QString> events;
    };
    // The steps build on each other. By ids, the list starts as 0 1, is 0 1 2 after the add and 1
    // 2 0 after the move; remove then takes 1 and the direct delete takes 2, which leaves 0. Only
    // remove reports "deleting"; a direct delete and clear report just "extracting".
    const Step steps[] = {
        {"add", [](RecordingCollection &c) { c.add(); }, {"added 2", "update all"}},
        {"item change",
         [](RecordingCollection &c) { static_cast<Picture *>(c.item(0))->setWidth(5); },
         {"update 0"}},
        {"move", [](RecordingCollection &c) { c.item(0)->setIndex(2); }, {"update all"}},
        {"move to the same place", [](RecordingCollection &c) { c.item(0)->setIndex(0); }, {}},
        {"remove", [](RecordingCollection &c) { c.remove(0); }, {"deleting 1", "extracting 1", "update all"}},
        {"delete directly", [](RecordingCollection &c) { delete c.item(0); }, {"extracting 2", "update all"}},
        {"updating",
         [](RecordingCollection &c) {
             // The calls nest, so the move after the first endUpdate is still held back. "added"
             // is reported at once, while the three changes end up as one "update all" at the last
             // endUpdate. The list is then 3 0, and since clear works from the end, it takes out 0
             // first.
             c.beginUpdate();
             c.beginUpdate();
             c.add();
             static_cast<Picture *>(c.item(0))->setWidth(1);
             c.endUpdate();
             c.item(0)->setIndex(1);
             c.endUpdate();
         },
         {"added 3", "update all"}},
        {"clear", [](RecordingCollection &c) { c.clear(); }, {"extracting 0", "extracting 3", "update all"}},
        {"clear empty", [](RecordingCollection &c) { c.clear(); }, {}},
    };

    // One collection through all steps, so each starts from the state the last one left.
    TypedCollection<Picture, RecordingCollection> pictures;
    pictures.add();
    pictures.add();
    // Drops the events of the two items added as a starting point, so that the first step is
    // compared alone.
    pictures.events.clear();
    for (const Step &step : steps) {
        step.action(pictures);
        EXPECT_EQ(pictures.events, step.events) << step.name;
        pictures.events.clear();
    }
}

TEST(Collection, ItemLeavesAfterItsOwnDestructorRan)
{
    std::vector<QString> destroyed;
    {
        Pictures pictures;
        for (int i = 0; i < 3; ++i)
            pictures.add()->destroyed = &destroyed;
        pictures.remove(1);
        delete pictures.item(0);
        EXPECT_EQ(pictures.count(), 1);
        EXPECT_EQ(pictures.item(0)->name, QStringLiteral("Image2"));
    } // the collection deletes what is left
    // Image2 was created at index 2 but is logged at 0, because the two items before it had left
    // by then.
    EXPECT_EQ(destroyed, (std::vector<QString>{"Image1 at 1", "Image0 at 0", "Image2 at 0"}));
}

TEST(Collection, FailingConstructorLeavesNoItemBehind)
{
    struct Fragile : CollectionItem {
        explicit Fragile(Collection *c) : CollectionItem(c)
        {
            // The base part is complete when this throws, so C++ still runs its destructor, which
            // takes the half-built item out of the collection.
            if (id() == 1)
                throw mv::EConvertError(QStringLiteral("kaputt"));
        }
    };
    TypedCollection<Fragile, RecordingCollection> items;
    items.add();
    items.events.clear();
    EXPECT_THROW(items.add(), mv::EConvertError);
    EXPECT_EQ(items.count(), 1);
    EXPECT_TRUE(items.events.empty()); // never announced, so never withdrawn
    // Id 1 was used up by the failed item, unlike a refused insert, which is turned down before an
    // item is made.
    EXPECT_EQ(items.add()->id(), 2);
}

TEST(Collection, AssignCopiesItemsThroughTheirAssign)
{
    Pictures source;
    source.add()->width = 10;
    source.add()->width = 20;
    source.item(1)->name = QStringLiteral("Logo");
    Pictures target;
    target.add();
    target.add();
    target.add();
    target.assign(source);
    EXPECT_EQ(namesOf(target), (QStringList{"Image0", "Logo"}));
    EXPECT_EQ(target.item(1)->width, 20);
    // The target's old items had ids 0 to 2. Assigning replaces them with new items instead of
    // reusing them, so the first one now has id 3.
    EXPECT_EQ(target.item(0)->id(), 3);
    target.assign(target); // itself: unchanged
    EXPECT_EQ(target.count(), 2);
    target.setItem(0, *source.item(1));
    EXPECT_EQ(target.item(0)->name, QStringLiteral("Logo"));

    Collection plain;
    plain.add();
    try {
        plain.setItem(0, *source.item(0));
        FAIL() << "no exception";
    } catch (const mv::EConvertError &e) {
        // The message names the actual classes of both items, the source first.
        EXPECT_EQ(e.message(), QStringLiteral("Picture kann nicht zu CollectionItem zugewiesen werden"));
    }
}

// A collection base of the system's own (sorting), with the typed wrapper on top.
class SortableCollection : public Collection {
public:
    void sortByName()
    {
        // An insertion sort that swaps neighbours only: c a b becomes a c b, then a b c. Equal
        // names are not swapped and keep their order.
        for (int i = 1; i < count(); ++i) {
            for (int j = i; j > 0 && nameAt(j - 1) > nameAt(j); --j)
                exchangeItems(j - 1, j);
        }
    }

private:
    // The cast is unchecked, so this base may only be used with items that are Pictures.
    QString nameAt(int i) const { return static_cast<const Picture *>(item(i))->name; }
};

TEST(Collection, TypedWrapperWorksOnAnotherBase)
{
    TypedCollection<Picture, SortableCollection> pictures;
    const QStringList names{"c", "a", "b"};
    for (const QString &n : names)
        pictures.add()->name = n;
    pictures.sortByName();
    QStringList sorted;
    for (int i = 0; i < pictures.count(); ++i)
        sorted << pictures.item(i)->name + QString::number(pictures.item(i)->index());
    // The digit is each item's index after sorting, which shows that an exchange updates
    // positions. The id stays put: c was added first and is still found under 0.
    EXPECT_EQ(sorted, (QStringList{"a0", "b1", "c2"}));
    EXPECT_EQ(pictures.findItemID(0)->name, QStringLiteral("c"));
}

} // namespace
