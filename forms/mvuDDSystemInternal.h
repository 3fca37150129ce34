#pragma once
// What the source files of the data-object system share; not part of the unit's interface.
#include "forms/mvuDDSystem.h"

#include <memory>
#include <vector>

namespace mv {

// Friends of the node: the registry frees and releases nodes through them.
void freeReleasedDataInfo(TDataInfo *ANode);
void releaseNodeObservers(TDataInfo *ANode, const TDataNotifyEvent &ANotifyEvent);

namespace ddsystem_detail {

extern std::vector<TDataInfo *> handedOverNodes;

TDataNotifyEvent dataNotifyOf(TDataInfo *ANode);
std::shared_ptr<void> unowned(TDataInfo *ANode);
void forgetRecent(TDataInfo *ANode);
void checkRemoveNode(TDataInfo *ANode);
bool contains(const TmvDataInfoArray &AList, const TDataInfo *ANode);
void replaceObservedDataInfo(TDataInfo *&ASlot, TDataInfo *AValue, void *AData,
                             const TDataNotifyEvent &AHandler);
TPopupMenu *createInternalPopupMenu(QObject *AOwner);
void startDataRegistry();
void finishDataRegistry();

} // namespace ddsystem_detail
} // namespace mv
