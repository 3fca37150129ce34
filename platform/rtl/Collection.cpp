/*
 * Keeps an ordered list of items that it owns and reports changes through the virtual hooks notify
 * and update. Item and collection point at each other; attach and detach set both sides, so an
 * item that is deleted directly also leaves its list. add marks an item as announced once it is
 * complete, and detach reports only such items. While m_updateCount is above zero, update is held
 * back, but notify is not.
 */
#include "platform/rtl/Collection.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace mv {

namespace {

[[noreturn]] void raiseIndexError(int index)
{
    throw EListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index));
}

// The class name without namespaces, as the runtime names classes in its messages.
QString className(const std::type_info &type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
    int depth = 0;
    qsizetype start = 0;
    // Only a "::" outside brackets moves the start: "mv::List<mv::Item>" gives "List<mv::Item>".
    for (qsizetype i = 0; i + 1 < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == u'<' || c == u'(')
            ++depth;
        else if (c == u'>' || c == u')')
            --depth;
        else if (depth == 0 && c == u':' && name.at(i + 1) == u':')
            start = i + 2;
    }
    return name.mid(start);
}

} // namespace

// CollectionItem

CollectionItem::CollectionItem(Collection *collection)
{
    // The derived part of the item does not exist yet, so attach notifies nobody; add does so
    // later.
    if (collection)
        collection->attach(this);
}

CollectionItem::~CollectionItem()
{
    // Derived destructors have already run, so notify sees only the CollectionItem part here.
    if (m_collection)
        m_collection->detach(this);
}

int CollectionItem::index() const
{
    if (!m_collection)
        return -1;
    const auto &items = m_collection->m_items;
    const auto it = std::find(items.begin(), items.end(), this);
    return it == items.end() ? -1 : int(it - items.begin());
}

void CollectionItem::setIndex(int index)
{
    const int current = this->index();
    if (current < 0 || current == index)
        return;
    m_collection->checkIndex(index);
    auto &items = m_collection->m_items;
    // index counts in the list without the item: moving A to 2 in A B C D gives B C A D. It was
    // checked first, so a bad index changes nothing.
    items.erase(items.begin() + current);
    items.insert(items.begin() + index, this);
    changed(true);
}

void CollectionItem::assign(const CollectionItem &source)
{
    throw EConvertError(QStringLiteral("%1 kann nicht zu %2 zugewiesen werden")
                            .arg(className(typeid(source)), className(typeid(*this))));
}

void CollectionItem::changed(bool allItems)
{
    if (m_collection && m_collection->m_updateCount == 0)
        m_collection->update(allItems ? nullptr : this);
}

// Collection

Collection::Collection() = default;

Collection::~Collection()
{
    // Holds update back while the items detach themselves one by one.
    m_updateCount = 1;
    while (!m_items.empty())
        delete m_items.back();
}

void Collection::attach(CollectionItem *item)
{
    m_items.push_back(item);
    item->m_id = m_nextId++;
    item->m_collection = this;
}

// Runs from the item's destructor, so exceptions of the hooks are swallowed. cnExtracting is sent
// while the item still has its place, the change is reported after it has gone.
void Collection::detach(CollectionItem *item) noexcept
{
    const bool announced = item->m_announced;
    if (announced) {
        try {
            notify(item, TCollectionNotification::cnExtracting);
        } catch (...) {
        }
    }
    const auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it != m_items.end())
        m_items.erase(it);
    item->m_collection = nullptr;
    item->m_announced = false;
    if (announced) {
        try {
            changed();
        } catch (...) {
        }
    }
}

void Collection::checkIndex(int index) const
{
    if (index < 0 || index >= count())
        raiseIndexError(index);
}

CollectionItem *Collection::item(int index) const
{
    checkIndex(index);
    return m_items[size_t(index)];
}

void Collection::setItem(int index, const CollectionItem &value)
{
    item(index)->assign(value);
}

CollectionItem *Collection::add()
{
    CollectionItem *item = createItem();
    if (!item)
        throw EListError(QStringLiteral("Das Element der Collection konnte nicht erzeugt werden"));
    // createItem may answer an item that its constructor already attached, or a free one that is
    // attached here.
    if (item->m_collection != this) {
        if (item->m_collection) {
            // Made for another collection: not ours to own.
            throw EListError(QStringLiteral("Das Element gehört zu einer anderen Collection"));
        }
        try {
            attach(item);
        } catch (...) {
            delete item;
            throw;
        }
    }
    // Set before notify, so that an item whose cnAdded handler throws is still reported when it
    // leaves.
    item->m_announced = true;
    notify(item, TCollectionNotification::cnAdded);
    changed();
    return item;
}

CollectionItem *Collection::insert(int index)
{
    if (index < 0 || index > count())
        raiseIndexError(index);
    // The item is added at the end and then moved, so cnAdded sees it in last place and update can
    // run twice.
    CollectionItem *item = add();
    item->setIndex(index);
    return item;
}

void Collection::remove(int index)
{
    CollectionItem *doomed = item(index);
    notify(doomed, TCollectionNotification::cnDeleting);
    // The destructor calls detach, so cnExtracting follows cnDeleting for an announced item.
    delete doomed;
}

void Collection::clear()
{
    if (m_items.empty())
        return;
    // Makes one update out of many; each announced item still gets its cnExtracting, but no
    // cnDeleting.
    beginUpdate();
    while (!m_items.empty())
        delete m_items.back();
    endUpdate();
}

CollectionItem *Collection::findItemID(int id) const
{
    for (CollectionItem *item : m_items) {
        if (item->m_id == id)
            return item;
    }
    return nullptr;
}

void Collection::assign(const Collection &source)
{
    // Clearing would otherwise destroy the items to be copied.
    if (&source == this)
        return;
    beginUpdate();
    try {
        clear();
        for (const CollectionItem *sourceItem : source.m_items)
            add()->assign(*sourceItem);
    } catch (...) {
        // Keeps the count balanced; the items copied so far stay.
        endUpdate();
        throw;
    }
    endUpdate();
}

void Collection::endUpdate()
{
    // A surplus call cannot take the count below zero, but it still reports a change.
    if (m_updateCount > 0)
        --m_updateCount;
    changed();
}

CollectionItem *Collection::createItem()
{
    return new CollectionItem(this);
}

void Collection::update(CollectionItem *) {}

void Collection::notify(CollectionItem *, TCollectionNotification) {}

void Collection::changed()
{
    if (m_updateCount == 0)
        update(nullptr);
}

// Swaps the pointers without reporting a change, which is left to the caller.
void Collection::exchangeItems(int a, int b)
{
    checkIndex(a);
    checkIndex(b);
    std::swap(m_items[size_t(a)], m_items[size_t(b)]);
}

} // namespace mv
