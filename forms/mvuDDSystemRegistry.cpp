// The registry of data-object nodes: registration and release of observed nodes, the recently used nodes
// and the background sweep that releases them, the stream classes.
#include "forms/mvuDDSystem.h"

#include "forms/mvmSystemActions.h"
#include "forms/mvuDDSystemInternal.h"
#include "platform/PersistentClasses.h"
#include "platform/rtl/DateTime.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace mv {

// ==== Data-object registry: state
// ============================================================================

TDataRegistrationList *DataRegistration = nullptr;
TRecentDataInfos *RecentDataInfos = nullptr;
std::recursive_mutex DataRegistrationLock;
std::mutex DataInfoIDLock;
bool KeepSubDataLoaded = false;
std::atomic<bool> GarbageTaskRunning{false};

namespace {

uint64_t dataInfoIDCounter = 1;
std::atomic<bool> garbageCancelled{false};

} // namespace

namespace ddsystem_detail {

// The handler every node observes its sub-data and siblings with. Always bound through the base
// class's member, so that registration and release name the same routine.
TDataNotifyEvent dataNotifyOf(TDataInfo *ANode)
{
    return TDataNotifyEvent::of<&TDataInfo::DataNotify>(ANode);
}

std::shared_ptr<void> unowned(TDataInfo *ANode)
{
    return std::shared_ptr<void>(static_cast<void *>(ANode), [](void *) {});
}

// Removes every entry of RecentDataInfos that holds the node (its bookmark key, and any other).
void forgetRecent(TDataInfo *ANode)
{
    if (RecentDataInfos)
        RecentDataInfos->RemoveNode(ANode);
}

// A node without observers and locks is freed (later, when it is busy).
void checkRemoveNode(TDataInfo *ANode)
{
    if (ANode && ANode->NotifyCount() == 0 && ANode->LockCount() == 0) {
        forgetRecent(ANode);
        freeReleasedDataInfo(ANode);
    }
}

bool contains(const TmvDataInfoArray &AList, const TDataInfo *ANode)
{
    return std::find(AList.begin(), AList.end(), ANode) != AList.end();
}

// Moves the observation held in ASlot to AValue (nullptr: none); the slot is already empty while the old
// node is released.
void replaceObservedDataInfo(TDataInfo *&ASlot, TDataInfo *AValue, void *AData,
                             const TDataNotifyEvent &AHandler)
{
    if (TDataInfo *old = ASlot) {
        ASlot = nullptr;
        UnregisterDataInfoNotify(old, AData, AHandler);
    }
    if (AValue)
        ASlot = RegisterDataInfoNotify(AValue, AData, AHandler);
}

// Nodes released on another thread (the background sweep), waiting to be freed on their own thread.
// Guarded by DataRegistrationLock; a node that goes meanwhile leaves the list in its destructor.
std::vector<TDataInfo *> handedOverNodes;

} // namespace ddsystem_detail

using namespace ddsystem_detail;

namespace {

// Runs on the user-interface thread.
void freeHandedOverNodes()
{
    std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
    while (!handedOverNodes.empty()) {
        TDataInfo *node = handedOverNodes.front();
        handedOverNodes.erase(handedOverNodes.begin());
        freeReleasedDataInfo(node);
    }
}

} // namespace

// Frees a node the registry released; a node inside one of its own operations goes when that ends.
// Runs under DataRegistrationLock, or on the user-interface thread at the end of such an operation.
void freeReleasedDataInfo(TDataInfo *ANode)
{
    std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
    if (ANode->FRefreshDepth.load() > 0) {
        ANode->FReleasePending = true;
        return;
    }
    // A Qt object is freed on its own thread: a release on the sweep's pool thread is handed over.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != ANode->thread()) {
        ANode->FReleasePending = true;
        if (!contains(handedOverNodes, ANode)) {
            handedOverNodes.push_back(ANode);
            if (handedOverNodes.size() == 1)
                QMetaObject::invokeMethod(app, &freeHandedOverNodes, Qt::QueuedConnection);
        }
        return;
    }
    if (ANode->FReleasePending.exchange(false) && (ANode->NotifyCount() > 0 || ANode->LockCount() > 0))
        return; // taken up again meanwhile
    delete ANode;
}

// Removes the node's observer entries of that handler with any data pointer, then lets the registry
// release it.
void releaseNodeObservers(TDataInfo *ANode, const TDataNotifyEvent &ANotifyEvent)
{
    std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
    ANode->removeObserverEntries(nullptr, ANotifyEvent, true);
    if (DataRegistration)
        DataRegistration->UnRegisterData(ANode);
}

// ==== Data-object registry
// ===================================================================================

uint64_t NextDataInfoID()
{
    std::lock_guard<std::mutex> lock(DataInfoIDLock);
    return dataInfoIDCounter++;
}

TDataInfo *RegisterDataInfoNotify(TDataInfo *ADataInfo, void *AData, const TDataNotifyEvent &ANotifyEvent)
{
    if (!ADataInfo)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
    TDataInfo *target = ADataInfo;
    if (ADataInfo->FNotifyList.empty() && DataRegistration)
        target = DataRegistration->RegisterData(ADataInfo, true);
    if (!target)
        return nullptr;
    target->FNotifyList.push_back(std::make_unique<TDataNotify>(AData, ANotifyEvent));
    return target;
}

TDataInfo *UnregisterDataInfoNotify(TDataInfo *ADataInfo, void *AData, const TDataNotifyEvent &ANotifyEvent)
{
    if (!ADataInfo)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
    ADataInfo->removeObserverEntries(AData, ANotifyEvent, false);
    return DataRegistration ? DataRegistration->UnRegisterData(ADataInfo) : ADataInfo;
}

TDataRegistrationList::TDataRegistrationList()
{
    setSorted(true);
    setCaseSensitive(false);
    setDuplicates(TDuplicates::dupError);
}

TDataRegistrationList::~TDataRegistrationList()
{
    // The nodes stay; they only forget this list.
    for (int i = 0; i < count(); ++i) {
        TDataInfo *node = Items(i);
        node->FRegistered = false;
        node->FRegisterList = nullptr;
    }
}

void TDataRegistrationList::addNode(TDataInfo *ADataInfo)
{
    addObject(ADataInfo->FBookmark, unowned(ADataInfo));
    ADataInfo->FRegistered = true;
    ADataInfo->FRegisterList = this;
}

TDataInfo *TDataRegistrationList::RegisterData(TDataInfo *ADataInfo, bool AAddToList)
{
    if (!ADataInfo)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
    const int i = indexOf(ADataInfo->FBookmark);
    if (i >= 0) {
        TDataInfo *registered = Items(i);
        if (AAddToList && registered != ADataInfo) {
            forgetRecent(ADataInfo);
            freeReleasedDataInfo(ADataInfo);
        }
        return registered;
    }
    if (AAddToList)
        addNode(ADataInfo);
    return ADataInfo;
}

TDataInfo *TDataRegistrationList::UnRegisterData(TDataInfo *ADataInfo)
{
    if (!ADataInfo)
        return nullptr;
    std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
    if (!ADataInfo->FNotifyList.empty())
        return ADataInfo;
    const int i = indexOf(ADataInfo->FBookmark);
    // Another node under the same bookmark is not this one's registration.
    if (i < 0 || Items(i) != ADataInfo)
        return ADataInfo;
    remove(i);
    ADataInfo->FRegistered = false;
    ADataInfo->FRegisterList = nullptr;
    if (ADataInfo->LockCount() != 0)
        return ADataInfo;
    RemoveDataInfoFromGarbage(ADataInfo);
    freeReleasedDataInfo(ADataInfo);
    return nullptr;
}

TDataInfo *TDataRegistrationList::FindDataInfo(const QString &ABookmark) const
{
    const int i = indexOf(ABookmark);
    return i >= 0 ? Items(i) : nullptr;
}

bool TDataRegistrationList::ExistsDataInfo(const TDataInfo *ADataInfo) const
{
    return ADataInfo && indexOf(ADataInfo->Bookmark()) >= 0;
}

TDataInfo *TDataRegistrationList::Items(int AIndex) const
{
    return static_cast<TDataInfo *>(object(AIndex).get());
}

void TDataRegistrationList::CheckRemove(TDataInfo *ADataInfo)
{
    checkRemoveNode(ADataInfo);
}

void TDataRegistrationList::RemoveDataInfoFromGarbage(TDataInfo *ADataInfo)
{
    if (ADataInfo)
        forgetRecent(ADataInfo);
}

void TDataRegistrationList::SafeBroadcastCommand(TDataInfo *ASender, const QString &ACommand,
                                                 TmvBroadcastRecipients ARecipients, int AData)
{
    std::vector<std::pair<QString, TDataInfo *>> copy;
    copy.reserve(size_t(count()));
    for (int i = 0; i < count(); ++i)
        copy.emplace_back(strings(i), Items(i));
    FListChanged = false;
    for (size_t i = 0; i < copy.size(); ++i) {
        TDataInfo *target = nullptr;
        if (!FListChanged) {
            if (int(i) < count())
                target = Items(int(i));
        } else {
            const int live = indexOf(copy[i].first);
            if (live >= 0)
                target = Items(live);
        }
        if (target)
            target->BroadcastCMD(ASender, ACommand, ARecipients, AData);
    }
}

void TDataRegistrationList::RegisterChangeNotification(const TmvRegistrationChangeEvent &ANotify)
{
    for (const auto &entry : FNotificationList) {
        if (entry->IsSame(ANotify))
            return;
    }
    FNotificationList.push_back(std::make_unique<TmvNotifyObject>(ANotify));
}

void TDataRegistrationList::UnRegisterChangeNotification(const TmvRegistrationChangeEvent &ANotify)
{
    for (auto it = FNotificationList.begin(); it != FNotificationList.end(); ++it) {
        if ((*it)->IsSame(ANotify)) {
            FNotificationList.erase(it);
            return;
        }
    }
}

void TDataRegistrationList::changed()
{
    StringList::changed();
    FListChanged = true;
    for (size_t i = 0; i < FNotificationList.size(); ++i) {
        const TmvRegistrationChangeEvent handler = FNotificationList[i]->FOnNotify;
        if (handler)
            handler(this);
    }
}

void TRecentDataInfos::Add(const QString &ABookmark, TDataInfo *ADataInfo)
{
    std::lock_guard<std::mutex> lock(FLock);
    FItems[ABookmark] = ADataInfo;
}

bool TRecentDataInfos::Remove(const QString &ABookmark)
{
    std::lock_guard<std::mutex> lock(FLock);
    return FItems.erase(ABookmark) > 0;
}

void TRecentDataInfos::RemoveNode(const TDataInfo *ADataInfo)
{
    std::lock_guard<std::mutex> lock(FLock);
    for (auto it = FItems.begin(); it != FItems.end();) {
        if (it->second == ADataInfo)
            it = FItems.erase(it);
        else
            ++it;
    }
}

bool TRecentDataInfos::ContainsKey(const QString &ABookmark) const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FItems.count(ABookmark) > 0;
}

TDataInfo *TRecentDataInfos::Get(const QString &ABookmark) const
{
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = FItems.find(ABookmark);
    return it == FItems.end() ? nullptr : it->second;
}

int TRecentDataInfos::Count() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return int(FItems.size());
}

std::vector<std::pair<QString, TDataInfo *>> TRecentDataInfos::Snapshot() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return {FItems.begin(), FItems.end()};
}

void DataInfoGarbageLoop()
{
    GarbageTaskRunning = true;
    while (RecentDataInfos && !garbageCancelled.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(DataInfoGarbageInterval));
        if (garbageCancelled.load())
            break;
        const auto snapshot = RecentDataInfos->Snapshot();
        if (snapshot.empty())
            continue;
        const TDateTime now = Now();
        for (const auto &[bookmark, node] : snapshot) {
            // Under the registration lock, and only while the dictionary still holds the node: the
            // user-interface thread may have released it since the snapshot.
            std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
            if (RecentDataInfos->Get(bookmark) != node || now - node->LastUsed() <= DataInfoGarbageAge)
                continue;
            RecentDataInfos->Remove(bookmark);
            node->Lock();
            node->Unlock();
        }
    }
    GarbageTaskRunning = false;
}

namespace {

ComponentClassFactory &streamClasses()
{
    static ComponentClassFactory factory;
    return factory;
}

// The task's body object: runs the loop on the default thread pool.
class GarbageTask : public QRunnable {
public:
    GarbageTask() { setAutoDelete(false); }
    void run() override
    {
        // The loop sleeps most of the time; it does not keep a pool thread from other work.
        QThreadPool::globalInstance()->releaseThread();
        DataInfoGarbageLoop();
        QThreadPool::globalInstance()->reserveThread();
    }
};

GarbageTask *garbageTask = nullptr;

// Ends the task when the application object goes before the module's end (the pool waits for it).
void cancelGarbageTask()
{
    garbageCancelled = true;
}

} // namespace

namespace ddsystem_detail {

void startDataRegistry()
{
    garbageCancelled = false;
    RecentDataInfos = new TRecentDataInfos;
    garbageTask = new GarbageTask;
    // Set before the pool picks the task up, so that an early end waits for it.
    GarbageTaskRunning = true;
    QThreadPool::globalInstance()->start(garbageTask);
    qAddPostRoutine(cancelGarbageTask);
    {
        std::lock_guard<std::mutex> lock(DataInfoIDLock);
        dataInfoIDCounter = 1;
    }
    KeepSubDataLoaded = true;
    RegisterClass<TmvBaseTextInfo>();
    RegisterClass<TmvBaseTextCollection>();
    streamClasses().registerClass<TmvBaseTextInfo>();
    streamClasses().registerClass<TmvBaseTextCollection>();
    DataRegistration = new TDataRegistrationList;
}

void finishDataRegistry()
{
    {
        // The registered nodes stay; they only forget the list.
        std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
        delete DataRegistration;
        DataRegistration = nullptr;
    }
    if (PopupMenuFactory == &createInternalPopupMenu)
        PopupMenuFactory = nullptr;
    UnRegisterClass(TmvBaseTextInfo::staticMetaObject);
    UnRegisterClass(TmvBaseTextCollection::staticMetaObject);
    streamClasses().clear();
    garbageCancelled = true;
    if (QThreadPool::globalInstance()->tryTake(garbageTask))
        GarbageTaskRunning = false; // never started
    while (GarbageTaskRunning.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // What the task released last and the event loop has not freed yet.
    freeHandedOverNodes();
    qRemovePostRoutine(cancelGarbageTask);
    delete garbageTask;
    garbageTask = nullptr;
    delete RecentDataInfos;
    RecentDataInfos = nullptr;
}

} // namespace ddsystem_detail

const ComponentClassFactory &DataInfoStreamClasses()
{
    return streamClasses();
}

} // namespace mv
