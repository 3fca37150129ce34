#pragma once
// Collection with the runtime's collection rules (TCollection / TCollectionItem): an ordered list of
// items that the collection creates and owns. Every item gets an ID when it joins, counting up from 0
// and never reused in that collection (clear() does not reset it). Indexes are 0-based; an index out
// of range raises EListError.
//
// Items are made by the collection: add() and insert() call createItem(), whose item constructor
// (CollectionItem(collection)) puts the item at the end of the collection, so the constructor already
// knows its index. add() announces the item (notify cnAdded, then update) once it is fully constructed.
// Deleting an item (remove(), clear(), or delete) takes it out of its collection in the base destructor,
// after the derived destructors ran, with notify cnExtracting and update. An exception thrown by
// notify() or update() during that removal is dropped, since it happens inside a destructor.
#include "platform/rtl/Exception.h"

#include <QString>
#include <vector>

namespace mv {

class Collection;

enum class TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class CollectionItem {
public:
    // Puts the item at the end of the collection (when one is given), which then owns it.
    explicit CollectionItem(Collection *collection);
    virtual ~CollectionItem();
    CollectionItem(const CollectionItem &) = delete;
    CollectionItem &operator=(const CollectionItem &) = delete;

    Collection *collection() const { return m_collection; }
    int id() const { return m_id; }
    int index() const; // -1 outside a collection
    // Moves the item to the index; EListError when the index is out of range (nothing moves).
    void setIndex(int index);
    // Copies another item's content; the base raises EConvertError, as the runtime's Assign does.
    virtual void assign(const CollectionItem &source);

protected:
    // Reports a change of this item (or, with allItems, of the whole collection) through update().
    void changed(bool allItems);

private:
    friend class Collection;
    Collection *m_collection = nullptr;
    int m_id = 0;
    bool m_announced = false;
};

class Collection {
public:
    Collection();
    virtual ~Collection(); // deletes every item, without update notifications
    Collection(const Collection &) = delete;
    Collection &operator=(const Collection &) = delete;

    int count() const { return int(m_items.size()); }
    CollectionItem *item(int index) const;                // EListError out of range
    void setItem(int index, const CollectionItem &value); // item(index)->assign(value)
    CollectionItem *add();                                // a new item at the end
    // A new item at index (0..count); EListError before anything is added when out of range.
    CollectionItem *insert(int index);
    void remove(int index);                   // the runtime's Delete: notify cnDeleting, delete
    void clear();                             // deletes every item, one update at the end
    CollectionItem *findItemID(int id) const; // nullptr when none has that ID
    // Clears, then adds one item per source item and assigns it.
    void assign(const Collection &source);

    void beginUpdate() { ++m_updateCount; }
    void endUpdate(); // the last one calls update(nullptr)
    int updateCount() const { return m_updateCount; }

protected:
    // Makes the item for add() and insert(); the base makes a plain CollectionItem.
    virtual CollectionItem *createItem();
    // After a change outside begin/endUpdate: the changed item, or nullptr for the whole collection.
    virtual void update(CollectionItem *item);
    // An item joined (cnAdded, after), is about to be deleted (cnDeleting) or leaves (cnExtracting).
    virtual void notify(CollectionItem *item, TCollectionNotification action);
    void changed();
    // Swaps two items without notification, for subclasses that sort.
    void exchangeItems(int a, int b);

private:
    friend class CollectionItem;
    void attach(CollectionItem *item);
    void detach(CollectionItem *item) noexcept;
    void checkIndex(int index) const;
    std::vector<CollectionItem *> m_items;
    int m_nextId = 0;
    int m_updateCount = 0;
};

// A collection of T (a CollectionItem with a constructor taking the collection), optionally on a
// collection base class of the system's own. It holds only T items when they are made by add()/insert().
template <class T, class Base = Collection> class TypedCollection : public Base {
public:
    using Base::Base;
    T *add() { return static_cast<T *>(Base::add()); }
    T *insert(int index) { return static_cast<T *>(Base::insert(index)); }
    T *item(int index) const { return static_cast<T *>(Base::item(index)); }
    T *findItemID(int id) const { return static_cast<T *>(Base::findItemID(id)); }

protected:
    CollectionItem *createItem() override { return new T(this); }
};

} // namespace mv
