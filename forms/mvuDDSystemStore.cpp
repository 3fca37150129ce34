// The selection store: a tree of observed data-object nodes.
#include "forms/mvuDDSystem.h"

#include "forms/mvuDDSystemInternal.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace mv {

using namespace ddsystem_detail;

// ==== Selection store
// ========================================================================================

TmvDataInfoStore::TmvDataInfoStore() = default;

// The node is observed through SetDataInfo, so the store keeps whichever node the registry
// returns. If another node is already registered under the same bookmark, FDataInfo is that one
// and not ADataInfo.
TmvDataInfoStore::TmvDataInfoStore(TDataInfo *ADataInfo)
{
    SetDataInfo(ADataInfo);
}

TmvDataInfoStore::~TmvDataInfoStore()
{
    // A store freed while locked gives its locks back before it lets go of the nodes.
    if (FLockCount > 0) {
        // Unlock passes on to nodes and children only when the count reaches zero, so setting it
        // to 1 makes a single call enough.
        FLockCount = 1;
        Unlock();
    }
    SetDataInfo(nullptr);
    Clear();
    // Still set only when the store is deleted directly; Delete, Remove and SetItem detach it
    // first, and the parent's list is then left alone.
    if (FOwnedBy) {
        auto &siblings = FOwnedBy->FItems;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TmvDataInfoStore::SetDataInfo(TDataInfo *Value)
{
    // Without this test, setting the same node again would unregister it first, and the registry
    // could free it before it is registered anew.
    if (Value == FDataInfo)
        return;
    replaceObservedDataInfo(FDataInfo, Value, this,
                            TDataNotifyEvent::of<&TmvDataInfoStore::DataInfoNotify>(this));
}

void TmvDataInfoStore::DataInfoNotify(TNotifyMode AMode, void *, TDataInfo *, void *)
{
    // While locked, the store keeps its node even when a removal is announced.
    if (AMode != nmRemoved || FLockCount > 0)
        return;
    // A child store goes together with its whole subtree, and no member may be touched after
    // Remove. A root store only drops its node and keeps its children.
    if (FOwnedBy)
        FOwnedBy->Remove(this); // frees this store
    else
        SetDataInfo(nullptr);
}

void TmvDataInfoStore::added(TmvDataInfoStore *AStore)
{
    AStore->FOwnedBy = this;
}

void TmvDataInfoStore::removed(TmvDataInfoStore *AStore)
{
    if (AStore->FOwnedBy == this)
        AStore->FOwnedBy = nullptr;
}

TmvDataInfoStore *TmvDataInfoStore::GetItem(int AIndex) const
{
    // SetItem and Delete rely on this check, as they index FItems with the same value afterwards.
    if (AIndex < 0 || AIndex >= Count())
        throw EListError(Format(QStringLiteral("List index out of bounds (%d)"), {AIndex}));
    return FItems[size_t(AIndex)];
}

void TmvDataInfoStore::SetItem(int AIndex, TmvDataInfoStore *AStore)
{
    TmvDataInfoStore *old = GetItem(AIndex);
    if (old == AStore)
        return;
    if (AStore && AStore->FOwnedBy)
        AStore->FOwnedBy->Extract(AStore);
    FItems[size_t(AIndex)] = AStore;
    removed(old);
    delete old;
    if (AStore)
        added(AStore);
}

// Takes ownership and returns the new index, or -1 for nullptr. A store that already has a parent
// is moved: with children A, B, C, adding A again gives B, C, A and returns 2.
int TmvDataInfoStore::Add(TmvDataInfoStore *AStore)
{
    if (!AStore)
        return -1;
    if (AStore->FOwnedBy)
        AStore->FOwnedBy->Extract(AStore);
    FItems.push_back(AStore);
    added(AStore);
    return Count() - 1;
}

void TmvDataInfoStore::Delete(int AIndex)
{
    TmvDataInfoStore *store = GetItem(AIndex);
    FItems.erase(FItems.begin() + AIndex);
    // Clears the back pointer so that the destructor doesn't search this list again.
    removed(store);
    delete store;
}

// Hands ownership to the caller. Only direct children are found; for any other store the result is
// nullptr and nothing changes.
TmvDataInfoStore *TmvDataInfoStore::Extract(TmvDataInfoStore *AStore)
{
    const auto it = std::find(FItems.begin(), FItems.end(), AStore);
    if (it == FItems.end())
        return nullptr;
    FItems.erase(it);
    removed(AStore);
    return AStore;
}

void TmvDataInfoStore::Remove(TmvDataInfoStore *AStore)
{
    // For a store that is not a direct child this deletes nullptr, which does nothing.
    delete Extract(AStore);
}

void TmvDataInfoStore::Clear()
{
    while (!FItems.empty())
        Delete(Count() - 1);
}

TmvDataInfoStore *TmvDataInfoStore::AddDataInfo(TDataInfo *ADataInfo)
{
    auto *store = new TmvDataInfoStore(ADataInfo);
    Add(store);
    return store;
}

// Locks don't nest: a second call has no effect, so one Unlock releases the whole tree.
void TmvDataInfoStore::Lock()
{
    if (FLockCount != 0)
        return;
    FLockCount = 1;
    if (FDataInfo)
        FDataInfo->Lock();
    for (TmvDataInfoStore *store : FItems)
        store->Lock();
}

void TmvDataInfoStore::Unlock()
{
    // Also covers a child added after the parent was locked: it was never locked itself, so it
    // gives nothing back.
    if (FLockCount == 0)
        return;
    if (--FLockCount > 0)
        return;
    // Iterates over a copy, so that a change to FItems during a child's Unlock can't invalidate
    // the loop.
    const std::vector<TmvDataInfoStore *> children = FItems;
    for (TmvDataInfoStore *store : children)
        store->Unlock();
    if (FDataInfo)
        FDataInfo->Unlock();
}

// Lists each child before its own descendants and leaves out this store's node. Children A
// (holding A1) and B give A, A1, B, or just A, B without AWithChildren. A child without a node
// contributes nullptr.
TmvDataInfoArray TmvDataInfoStore::AsDataInfoArray(bool AWithChildren) const
{
    TmvDataInfoArray result;
    for (const TmvDataInfoStore *store : FItems) {
        result.push_back(store->FDataInfo);
        if (AWithChildren) {
            const TmvDataInfoArray below = store->AsDataInfoArray(true);
            result.insert(result.end(), below.begin(), below.end());
        }
    }
    return result;
}

// Searches this store's own node and all levels below. A null argument never matches, even where a
// store has no node.
bool TmvDataInfoStore::ContainsDataInfo(const TDataInfo *ADataInfo) const
{
    if (FDataInfo && FDataInfo == ADataInfo)
        return true;
    return std::any_of(FItems.begin(), FItems.end(), [ADataInfo](const TmvDataInfoStore *store) {
        return store->ContainsDataInfo(ADataInfo);
    });
}

bool TmvDataInfoStore::ContainsAnyDataInfo(const TmvDataInfoArray &ADataInfos) const
{
    if (FDataInfo && contains(ADataInfos, FDataInfo))
        return true;
    return std::any_of(FItems.begin(), FItems.end(), [&ADataInfos](const TmvDataInfoStore *store) {
        return store->ContainsAnyDataInfo(ADataInfos);
    });
}

bool TmvDataInfoStore::ContainsAnyParentDataInfo(const TmvDataInfoArray &ADataInfos) const
{
    if (FDataInfo && std::any_of(ADataInfos.begin(), ADataInfos.end(),
                                 [this](const TDataInfo *node) { return FDataInfo->HasParent(node); }))
        return true;
    return std::any_of(FItems.begin(), FItems.end(), [&ADataInfos](const TmvDataInfoStore *store) {
        return store->ContainsAnyParentDataInfo(ADataInfos);
    });
}

bool TmvDataInfoStore::AnyDataInfoHasParent(const TDataInfo *ADataInfo) const
{
    if (FDataInfo && FDataInfo->HasParent(ADataInfo))
        return true;
    return std::any_of(FItems.begin(), FItems.end(), [ADataInfo](const TmvDataInfoStore *store) {
        return store->AnyDataInfoHasParent(ADataInfo);
    });
}

// The first child's class is the yardstick, so order matters: a base class followed by a derived
// one passes, the reverse fails. No children counts as homogeneous, a child without a node does
// not.
bool TmvDataInfoStore::IsFirstLevelHomogeneous() const
{
    if (FItems.empty())
        return true;
    const TDataInfo *first = FItems.front()->FDataInfo;
    if (!first)
        return false;
    return std::all_of(FItems.begin(), FItems.end(), [first](const TmvDataInfoStore *store) {
        return store->FDataInfo && store->FDataInfo->metaObject()->inherits(first->metaObject());
    });
}

// Tests all descendants but not this store's own node; a store without children passes, which ends
// the recursion.
bool TmvDataInfoStore::homogeneousAgainst(const QMetaObject *AClass) const
{
    return std::all_of(FItems.begin(), FItems.end(), [AClass](const TmvDataInfoStore *store) {
        return store->FDataInfo && store->FDataInfo->metaObject()->inherits(AClass) &&
               store->homogeneousAgainst(AClass);
    });
}

bool TmvDataInfoStore::IsHomogeneous() const
{
    if (FItems.empty())
        return true;
    // Every level is measured against the class of the first direct child, not against the first
    // node of its own level.
    const TDataInfo *first = FItems.front()->FDataInfo;
    return first && homogeneousAgainst(first->metaObject());
}

bool TmvDataInfoStore::HoldsDataInfos() const
{
    return !FItems.empty() && FItems.front()->FDataInfo;
}

// A nullptr result means either no children or a first child without a node.
TDataInfo *TmvDataInfoStore::FirstDataInfo() const
{
    return FItems.empty() ? nullptr : FItems.front()->FDataInfo;
}

} // namespace mv
