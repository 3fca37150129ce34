#include "forms/mvuDDSystem.h"

#include "base/mvhAppConsts.h"
#include "base/mvuMessages.h"
#include "base/mvuVarUtils.h"
#include "forms/mvmSystemActions.h"
#include "platform/Graphics.h"
#include "platform/PersistentClasses.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace mv {

void freeReleasedDataInfo(TDataInfo *ANode);
void releaseNodeObservers(TDataInfo *ANode, const TDataNotifyEvent &ANotifyEvent);

namespace {

QString dimensionMessage(const QString &AName)
{
    return Format(QStringLiteral("Das interne Bild %s weist falsche Abmessungen auf!"), {AName});
}

[[noreturn]] void raiseOutOfSync()
{
    throw EAssertionFailed(
        QStringLiteral("Die interne Bildbibliothek ist nicht mehr synchron! (Windows.mvuDDSystem)"));
}

void checkInSync(int AIndex32, int AIndex16)
{
    if (AIndex32 != AIndex16)
        raiseOutOfSync();
}

// Ends the update of both lists however the block is left.
struct DataImageUpdate {
    DataImageUpdate() { BeginDataImageUpdate(); }
    ~DataImageUpdate() { EndDataImageUpdate(); }
    DataImageUpdate(const DataImageUpdate &) = delete;
    DataImageUpdate &operator=(const DataImageUpdate &) = delete;
};

// A square picture: itself into the 32-pixel list, a 16 x 16 copy into the 16-pixel list.
int registerSquare(const QString &AName, TGraphic *APicture)
{
    std::unique_ptr<TmvGDIPPicture> small = ResizeSquareImage(APicture, 16);
    const int index32 = DataImageList32->RegisterAlphaImage(AName, APicture, false);
    const int index16 = DataImageList16->RegisterAlphaImage(AName, small.release(), true);
    checkInSync(index32, index16);
    return index32;
}

// A 2:1 strip: its 32 x 32 and 16 x 16 parts.
int registerStrip(const QString &AName, TGraphic *APicture)
{
    std::unique_ptr<TmvGDIPPicture> part32;
    std::unique_ptr<TmvGDIPPicture> part16;
    SplitImageStrip(APicture, part32, part16);
    const int index32 = DataImageList32->RegisterAlphaImage(AName, part32.release(), true);
    const int index16 = DataImageList16->RegisterAlphaImage(AName, part16.release(), true);
    checkInSync(index32, index16);
    return index32;
}

int startCount = 0;
QCursor *screenCursors[5] = {};

void installDragCursors()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    const char *names[] = {"DragCopy", "DragMove", "DragLink", "DragDelete"};
    for (int i = 0; i < 4; ++i) {
        const QString path = BuiltInResourcePath(QStringLiteral("cursor"), QLatin1String(names[i]));
        const QPixmap pixmap(path);
        delete screenCursors[i + 1];
        // The pictures have the arrow's tip at (1, 1).
        screenCursors[i + 1] = pixmap.isNull() ? nullptr : new QCursor(pixmap, 1, 1);
    }
}

void removeDragCursors()
{
    for (QCursor *&cursor : screenCursors) {
        delete cursor;
        cursor = nullptr;
    }
}

} // namespace

// ==== Named image registry
// ===================================================================================

TmvDataImageList *DataImageList16 = nullptr;
TmvDataImageList *DataImageList32 = nullptr;
StringList *DataImageNames = nullptr;

int ImageIndexFolderClosed = -1;
int ImageIndexFolderOpen = -1;
int ImageIndexWorld = -1;
int ImageIndexOverlayLink = -1;
int ImageIndexOverlayRecycle = -1;

int RegisterAlphaImage(const QString &AName, TGraphic *APicture)
{
    TmvGDIPPicture *image = nullptr;
    bool temporary = false;
    if (!GraphicToGPImage(APicture, image, temporary))
        return -1;
    std::unique_ptr<TmvGDIPPicture> owner(temporary ? image : nullptr);
    // An empty picture has no shape to register.
    if (image->Empty())
        return -1;
    DataImageUpdate update;
    int index;
    if (image->Width() == image->Height())
        index = registerSquare(AName, image);
    else if (image->Width() == 2 * image->Height())
        index = registerStrip(AName, image);
    else
        throw Exception(dimensionMessage(AName));
    SetDataImageIndex(AName, index);
    return index;
}

void RegisterAlphaImageCollection(TmvAlphaImageCollectionItems *AItems)
{
    if (!AItems)
        return;
    DataImageUpdate update;
    for (int i = 0; i < AItems->Count(); ++i) {
        TmvAlphaImageCollectionItem *item = AItems->Items(i);
        TGraphic *picture = item->Picture()->Graphic();
        if (!picture || picture->Empty())
            continue;
        const QStringList parts = item->Name().split(QLatin1Char(';'));
        for (const QString &part : parts) {
            if (part.isEmpty())
                continue;
            const int w = picture->Width();
            const int h = picture->Height();
            int index;
            if (w == 32 && h == 32) {
                index = registerSquare(part, picture);
            } else if (w == 64 && h == 32) {
                index = registerStrip(part, picture);
            } else if (w == h) {
                // Each list scales the picture to its own size.
                index = DataImageList32->RegisterAlphaImage(part, picture, false);
                DataImageList16->RegisterAlphaImage(part, picture, false);
            } else {
                throw Exception(dimensionMessage(item->Name()));
            }
            SetDataImageIndex(part, index);
        }
    }
}

int RegisterImagePair(const QString &AName, TBitmap *ASmall, TBitmap *ALarge)
{
    const int index16 = DataImageList16->RegisterAlphaImage(AName, ASmall, false);
    const int index32 = DataImageList32->RegisterAlphaImage(AName, ALarge, false);
    if (index16 == index32)
        return index16;
    ShowMessageDialog(mkInformation, QString(),
                      QStringLiteral("Die Bilder konnten nicht zusammengeführt werden !!!"), QString(), {},
                      mdtNone, {mbtOK}, {}, false);
    return -1;
}

int RegisterBitmapStrip(const QString &AName, TBitmap *ABitmap)
{
    if (!ABitmap)
        return -1;
    const int known = DataImageNames->indexOf(AName);
    if (known >= 0)
        return *DataImageNames->objectAs<int>(known);
    const int entry = DataImageNames->addObject(AName, std::make_shared<int>(0));
    TBitmap small(16, 16, 24);
    TBitmap large(32, 32, 24);
    large.DrawGraphic(0, 0, *ABitmap);
    small.DrawGraphic(-33, 0, *ABitmap);
    const int result = RegisterImagePair(AnsiUpperCase(AName), &small, &large);
    DataImageNames->setObject(entry, std::make_shared<int>(result));
    return result;
}

int RegisterResourceBitmap(const QString &AName)
{
    TBitmap bitmap;
    const QString path = BuiltInResourcePath(QStringLiteral("bitmap"), AName);
    bool loaded = false;
    if (!path.isEmpty()) {
        try {
            bitmap.LoadFromFile(path);
            loaded = true;
        } catch (const Exception &) {
            loaded = false;
        }
    }
    if (!loaded)
        bitmap.SetSize(64, 32);
    return RegisterBitmapStrip(AName, &bitmap);
}

int RegisterResourcePicture(const QString &AName, const QString &AResourceName)
{
    TmvGDIPPicture picture;
    picture.LoadFromResourceName(AResourceName);
    return RegisterAlphaImage(AName, &picture);
}

int DataImageIndexOf(const QString &AName)
{
    if (AName.isEmpty())
        return -1;
    const int i = DataImageNames->indexOf(AName);
    if (i >= 0)
        return *DataImageNames->objectAs<int>(i);
    // Recorded, so that a later registration under the name replaces the 0.
    DataImageNames->addObject(AName, std::make_shared<int>(0));
    return 0;
}

void SetDataImageIndex(const QString &AName, int AIndex)
{
    const int i = DataImageNames->indexOf(AName);
    if (i >= 0)
        DataImageNames->setObject(i, std::make_shared<int>(AIndex));
    else
        DataImageNames->addObject(AName, std::make_shared<int>(AIndex));
}

void BeginDataImageUpdate()
{
    DataImageList16->BeginUpdate();
    DataImageList32->BeginUpdate();
}

void EndDataImageUpdate()
{
    DataImageList16->EndUpdate();
    DataImageList32->EndUpdate();
}

// ==== Drag cursors
// ===========================================================================================

QCursor ScreenCursorOf(int ACursor)
{
    if (ACursor >= crDragCopy && ACursor <= crDragDelete && screenCursors[ACursor])
        return *screenCursors[ACursor];
    return QCursor(Qt::ArrowCursor);
}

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

// Keeps a node alive while an operation of its own runs: a release that falls into that time is done
// when the outermost guard ends.
class BusyGuard {
public:
    explicit BusyGuard(TDataInfo *ANode, std::atomic<int> &ADepth, std::atomic<bool> &APending)
        : FNode(ANode), FDepth(ADepth), FPending(APending)
    {
        ++FDepth;
    }
    ~BusyGuard()
    {
        if (--FDepth == 0 && FPending.load())
            freeReleasedDataInfo(FNode);
    }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    TDataInfo *FNode;
    std::atomic<int> &FDepth;
    std::atomic<bool> &FPending;
};

// A node without observers and locks is freed (later, when it is busy).
void checkRemoveNode(TDataInfo *ANode)
{
    if (ANode && ANode->NotifyCount() == 0 && ANode->LockCount() == 0) {
        forgetRecent(ANode);
        freeReleasedDataInfo(ANode);
    }
}

bool rightGranted(const QString &ARightList, int64_t AID)
{
    const QString list = Trim(ARightList).isEmpty() ? GeneralIDList : ARightList;
    if (Trim(list).isEmpty() || AID == 0)
        return true;
    const QString id = IntToStr(AID);
    const QStringList items = list.split(QLatin1Char(','));
    return std::any_of(items.begin(), items.end(), [&](const QString &item) { return Trim(item) == id; });
}

int compareListColumn(TDataInfo *A, TDataInfo *B, int AColumn)
{
    const Variant a = A->GetListSortColumns(AColumn - 1);
    const Variant b = B->GetListSortColumns(AColumn - 1);
    const bool noA = VarIsEmptyOrNull(a);
    const bool noB = VarIsEmptyOrNull(b);
    if (noA && noB)
        return 0;
    if (noA)
        return -1;
    if (noB)
        return 1;
    if (a.varType() == varString && b.varType() == varString) {
        const int c = CompareText(a.toString(), b.toString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    switch (VarCompareValue(a, b)) {
    case TVariantRelationship::vrLessThan:
        return -1;
    case TVariantRelationship::vrGreaterThan:
        return 1;
    default:
        return 0;
    }
}

int compareByDescription(TDataInfo *A, TDataInfo *B)
{
    if (!A || !B)
        return 0;
    const int c = CompareText(A->Description(), B->Description());
    const int result = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return A->TempSortDirection() == ksdDescending ? -result : result;
}

void moveWithin(TmvDataInfoArray &AList, int AFrom, int ATo)
{
    const int count = int(AList.size());
    if (AFrom < 0 || AFrom >= count)
        throw EListError(Format(QStringLiteral("List index out of bounds (%d)"), {AFrom}));
    if (ATo < 0 || ATo >= count)
        throw EListError(Format(QStringLiteral("List index out of bounds (%d)"), {ATo}));
    if (AFrom == ATo)
        return;
    TDataInfo *node = AList[size_t(AFrom)];
    AList.erase(AList.begin() + AFrom);
    AList.insert(AList.begin() + ATo, node);
}

bool contains(const TmvDataInfoArray &AList, const TDataInfo *ANode)
{
    return std::find(AList.begin(), AList.end(), ANode) != AList.end();
}

void eraseOne(TmvDataInfoArray &AList, const TDataInfo *ANode)
{
    const auto it = std::find(AList.begin(), AList.end(), ANode);
    if (it != AList.end())
        AList.erase(it);
}

const QString permissionNames[] = {QStringLiteral("pmRead"), QStringLiteral("pmWrite"),
                                   QStringLiteral("pmDelete"), QStringLiteral("pmOwner")};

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

} // namespace

namespace {

// Nodes released on another thread (the background sweep), waiting to be freed on their own thread.
// Guarded by DataRegistrationLock; a node that goes meanwhile leaves the list in its destructor.
std::vector<TDataInfo *> handedOverNodes;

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

// ==== Data-object node
// =======================================================================================

TDataInfo::TDataInfo(QObject *AOwner)
    : Component(AOwner), FDataClassName(QStringLiteral("unknown")),
      FParameters(std::make_unique<StringList>()), FTextProperties(std::make_unique<StringList>())
{
    FDataID = NextDataInfoID();
    UpdateBookmark();
}

TDataInfo::~TDataInfo()
{
    FDestroying = true;
    TDataInfo::ReleaseSubData(false);
    TDataInfo::ReleaseSiblings();
    std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
    const TmvDataInfoArray watchers = FChildWatchers;
    for (TDataInfo *child : watchers)
        child->parentDestroyed(this);
    // A parent holds its parented sub-data without observing it; a node that goes leaves those lists.
    for (TDataInfo *parent : FParentList) {
        eraseOne(parent->FChildWatchers, this);
        parent->FSubData.erase(std::remove(parent->FSubData.begin(), parent->FSubData.end(), this),
                               parent->FSubData.end());
    }
    FParentList.clear();
    eraseOne(handedOverNodes, this);
    // A node freed by its owner must not stay behind in the registry.
    if (FRegistered && FRegisterList) {
        const int i = FRegisterList->indexOf(FBookmark);
        if (i >= 0 && FRegisterList->Items(i) == this)
            FRegisterList->remove(i);
    }
    forgetRecent(this);
}

void TDataInfo::parentDestroyed(TDataInfo *AParent)
{
    FParentList.erase(std::remove(FParentList.begin(), FParentList.end(), AParent), FParentList.end());
}

void TDataInfo::SetDisplayMode(TmvDisplayMode Value)
{
    if (Value == FDisplayMode)
        return;
    FDisplayMode = Value;
    FDisplayTag = Value == dmStructure ? 1 : 0;
    BookmarkChanged();
}

void TDataInfo::SetBookmark(const QString &Value)
{
    if (Value == FBookmark)
        return;
    if (FRegistered && FRegisterList) {
        std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
        const int i = FRegisterList->indexOf(FBookmark);
        if (i < 0 || FRegisterList->Items(i) != this)
            throw Exception(QStringLiteral("can't find old registration. (TDataInfo.InternalSetBookmark)"));
        FRegisterList->remove(i);
        try {
            FRegisterList->addObject(Value, unowned(this));
        } catch (...) {
            FRegisterList->addObject(FBookmark, unowned(this));
            throw;
        }
    }
    FBookmark = Value;
}

int TDataInfo::Index() const
{
    const TDataInfo *parent = FirstParent();
    return parent ? parent->SubDataIndexOf(this) : -1;
}

Variant TDataInfo::GetDataInfoID() const
{
    return Variant(QString());
}

void TDataInfo::DoPopup(QObject *Sender)
{
    if (OnPopup)
        OnPopup(Sender);
}

QString TDataInfo::GetDataClass() const
{
    return QStringLiteral("undefined");
}

TPopupMenu *TDataInfo::GetPopupMenu(TmvViewMode)
{
    return nullptr;
}

QString TDataInfo::GetUserMailMerge(int AIndex) const
{
    if (!FUserMailMergeValues || AIndex < 0 || AIndex >= FUserMailMergeValues->count())
        return QString();
    return FUserMailMergeValues->strings(AIndex);
}

int TDataInfo::GetUserMailMergeFieldCount() const
{
    return FUserMailMergeNames ? FUserMailMergeNames->count() : 0;
}

QString TDataInfo::GetUserMailMergeFieldName(int AIndex) const
{
    if (!FUserMailMergeNames || AIndex < 0 || AIndex >= FUserMailMergeNames->count())
        return QString();
    return FUserMailMergeNames->strings(AIndex);
}

QString TDataInfo::GetListHeaders(int) const
{
    return QString();
}

int TDataInfo::GetListHeaderWidths(int) const
{
    return 100;
}

QString TDataInfo::GetListColumns(int) const
{
    return GetTreeText();
}

int TDataInfo::GetListColumnImages(int AIndex) const
{
    if (AIndex == 0)
        return GetImageIndex();
    if (AIndex < 1 || AIndex > int(FColumnImages.size()))
        return -1;
    return FColumnImages[size_t(AIndex - 1)];
}

Variant TDataInfo::GetListSortColumns(int) const
{
    return Variant::null();
}

TAlignment TDataInfo::GetListColumnAlign(int) const
{
    return taLeftJustify;
}

TFormatType TDataInfo::GetListColumnFormat(int, QString &AUserFormat) const
{
    AUserFormat.clear();
    return fmtText;
}

bool TDataInfo::GetListColumnCanEdit(int) const
{
    return false;
}

QString TDataInfo::GetListHeaderName(int) const
{
    return QString();
}

QString TDataInfo::GetInformation() const
{
    return QStringLiteral("abstract base class.\r\n"
                          "A data object of the data-object tree; concrete data classes override it.");
}

QString TDataInfo::GetInfoByName(const QString &AName) const
{
    QString result;
    if (SameText(AName, QStringLiteral("Date")) || SameText(AName, QStringLiteral("Datum")))
        result = FormatDateTime(QStringLiteral("c"), Date());
    else if (SameText(AName, QStringLiteral("Time")) || SameText(AName, QStringLiteral("Zeit")))
        result = FormatDateTime(QStringLiteral("t"), Time());
    if (FUserMailMergeNames) {
        const int i = FUserMailMergeNames->indexOf(AName);
        if (i >= 0)
            result = GetUserMailMerge(i);
    }
    return result;
}

Variant TDataInfo::GetValueByName(const QString &) const
{
    return Variant::null();
}

TmvGroupValues TDataInfo::GetListGroupColumnValues(int) const
{
    return TmvGroupValues();
}

TmvGroupInfo TDataInfo::GetListHeaderGroupInfos(int) const
{
    TmvGroupInfo info;
    info.CanGroup = false;
    info.GroupMode = mvgaNone;
    info.AggregatValue = Variant(0);
    return info;
}

TDataInfo *TDataInfo::GetSubData(int AIndex) const
{
    if (AIndex < 0 || AIndex >= int(FSubData.size()))
        return nullptr;
    return FSubData[size_t(AIndex)];
}

void TDataInfo::UpdateBookmark()
{
    SetBookmark(GetDataClassName() + QLatin1Char('@') + IntToHex(uint64_t(Address()), 8));
}

TmvDataInfoCompare TDataInfo::GetSortCompare() const
{
    return &TDataInfo::CompareByColumns;
}

TmvNativeFields *TDataInfo::CreateNativeFields()
{
    return nullptr;
}

void TDataInfo::PresetNativeFields()
{
    if (TmvNativeFields *fields = GetNativeFields())
        fields->PresetData();
}

TmvNativeFields *TDataInfo::GetNativeFields()
{
    if (!FNativeFields)
        FNativeFields.reset(CreateNativeFields());
    return FNativeFields.get();
}

void TDataInfo::ApplyCheckSupportEnabled(bool AEnabled)
{
    for (TDataInfo *node : FSubData)
        node->SetCheckSupportEnabled(AEnabled);
    SetCheckSupportEnabled(true);
}

bool TDataInfo::ExistsInfoByName(const QString &AName) const
{
    return !GetInfoByName(AName).isEmpty();
}

void TDataInfo::GetParentsList(TmvDataInfoArray &AList) const
{
    AList.insert(AList.end(), FParentList.begin(), FParentList.end());
}

void TDataInfo::FillInfoByNameList(StringList &AList) const
{
    for (const char *name : {"Date", "Datum", "Time", "Zeit"})
        AList.add(QLatin1String(name));
    for (int i = 0; i < GetUserMailMergeFieldCount(); ++i)
        AList.add(GetUserMailMergeFieldName(i));
}

TDataInfo *TDataInfo::FindChildDataInfoByTreeText(const QString &AText) const
{
    for (TDataInfo *node : FSubData) {
        if (SameText(node->TreeText(), AText))
            return node;
    }
    return nullptr;
}

void TDataInfo::BroadcastCMD(TDataInfo *, const QString &, TmvBroadcastRecipients, int) {}

QString TDataInfo::GetDataClassName() const
{
    return streamClassName();
}

void TDataInfo::DataNotify(TNotifyMode AMode, void *, TDataInfo *ADataInfo, void *)
{
    if (AMode == nmRemoved && FSiblingLockCount == 0)
        RemoveSiblingDataInfo(ADataInfo);
    else if (AMode == nmReloadParent)
        RefreshAll(nmReload, nullptr);
}

void TDataInfo::SetTreeDisplayStyles(QWidget *, TmvTreeDisplayRec &AStyles, TmvValueDisplayKind)
{
    AStyles.UseDefaultStyle = true;
    AStyles.RenderAsHTML = false;
    AStyles.HeightEvaluated = false;
}

void TDataInfo::ReloadData(bool) {}

void TDataInfo::SortSubData(int AColumn, TmvSortDirection ADirection)
{
    if (AColumn < 0)
        return;
    for (TDataInfo *node : FSubData) {
        node->FTempSortColumn = AColumn + 1;
        node->FTempSortDirection = ADirection;
    }
    const TmvDataInfoCompare compare = GetSortCompare();
    // Sorted on a copy: a comparison that raises leaves the sub-data as it was.
    TmvDataInfoArray sorted = FSubData;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [compare](TDataInfo *a, TDataInfo *b) { return compare(a, b) < 0; });
    FSubData = std::move(sorted);
}

void TDataInfo::SortSubDataViaDescription(TmvSortDirection ADirection)
{
    SortSubDataEx(&compareByDescription, ADirection);
}

void TDataInfo::SortSubDataEx(TmvDataInfoCompare ACompare, TmvSortDirection ADirection)
{
    if (!ACompare)
        return;
    for (TDataInfo *node : FSubData)
        node->FTempSortDirection = ADirection;
    TmvDataInfoArray sorted = FSubData;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [ACompare](TDataInfo *a, TDataInfo *b) { return ACompare(a, b) < 0; });
    FSubData = std::move(sorted);
}

bool TDataInfo::Delete(QObject *)
{
    return true;
}

bool TDataInfo::Save(QObject *)
{
    return true;
}

bool TDataInfo::New(QObject *)
{
    return true;
}

bool TDataInfo::Edit(QObject *, int)
{
    return true;
}

void TDataInfo::Print(QObject *) {}

TDataInfo *TDataInfo::CreateCopy()
{
    return nullptr;
}

TDataInfo *TDataInfo::CreateChildCopy(bool)
{
    return nullptr;
}

void TDataInfo::FillReportList(std::vector<TmvReportInformation> &) {}

QString TDataInfo::ParentDragGroup() const
{
    if (const TDataInfo *parent = FirstParent())
        return parent->DragGroupName();
    return QLatin1Char('$') + IntToHex(uint64_t(Address()), 8);
}

TAcceptMode TDataInfo::AcceptDrag(TmvDataInfoStore *ADragged, TShiftState AShift, TmvDropMode ADropMode)
{
    TAcceptMode result = amNoDrag;
    TDataInfo *first = ADragged ? ADragged->FirstDataInfo() : nullptr;
    if (ADropMode == mvdmAbove || ADropMode == mvdmBelow) {
        const TDataInfo *parent = FirstParent();
        if (parent && parent->ManualSortEnabled() && first && first->ParentDragGroup() == ParentDragGroup())
            result = amMove;
    } else if (ADropMode == mvdmOnNode) {
        if (first && first->ParentDragGroup() == DragGroupName() && !ADragged->AnyDataInfoHasParent(this))
            result = amMove;
    }
    if (OnAcceptDrag)
        OnAcceptDrag(this, ADragged, AShift, ADropMode, result);
    return result;
}

bool TDataInfo::DoDrag(TmvDataInfoStore *ADragged, TDataInfo *&ASelect, TmvDropMode ADropMode,
                       TShiftState AShift)
{
    bool handled = false;
    if (OnDoDrag) {
        OnDoDrag(this, ADragged, ASelect, AShift, ADropMode, handled);
        if (handled)
            return true;
    }
    if (!ADragged)
        return false;
    if (ADropMode == mvdmAbove || ADropMode == mvdmBelow) {
        TDataInfo *parent = FirstParent();
        if (!parent || !parent->ManualSortEnabled() || DisplayMode() != dmData)
            return false;
        ADragged->Lock();
        TmvDataInfoArray oldParents;
        for (int k = 0; k < ADragged->Count(); ++k) {
            TDataInfo *node = ADragged->Items(k)->DataInfo();
            if (!node)
                continue;
            const int i = node->Index();
            const int t = Index();
            if (node->FirstParent() == parent) {
                int to = t;
                if (ADropMode == mvdmAbove && t > i)
                    to = t - 1;
                else if (ADropMode == mvdmBelow && t < i)
                    to = t + 1;
                parent->MoveChild(i, to, false);
            } else {
                for (TDataInfo *old : node->FParentList) {
                    if (!contains(oldParents, old))
                        oldParents.push_back(old);
                }
                node->RemoveFromParents(false);
                parent->AddParentedDataInfo(node, ADropMode == mvdmAbove ? t : t + 1);
            }
        }
        RefreshAllParents(nmSortSequenceChanged, nullptr);
        for (TDataInfo *old : oldParents)
            old->RefreshAll(nmSortSequenceChanged, nullptr);
        ADragged->Unlock();
        return true;
    }
    if (ADropMode == mvdmOnNode) {
        TDataInfo *first = ADragged->FirstDataInfo();
        if (!first || first->ParentDragGroup() != DragGroupName())
            return false;
        ADragged->Lock();
        TmvDataInfoArray oldParents;
        for (int k = 0; k < ADragged->Count(); ++k) {
            TDataInfo *node = ADragged->Items(k)->DataInfo();
            if (!node)
                continue;
            for (TDataInfo *old : node->FParentList) {
                if (!contains(oldParents, old))
                    oldParents.push_back(old);
            }
            node->RemoveFromParents(false);
            AddParentedDataInfo(node, -1);
        }
        RefreshAll(nmSortSequenceChanged, nullptr);
        for (TDataInfo *old : oldParents)
            old->RefreshAll(nmSortSequenceChanged, nullptr);
        ADragged->Unlock();
        return true;
    }
    return false;
}

bool TDataInfo::DoParamDrag(TDataInfo *, ImvParamValueList *, TShiftState)
{
    return true;
}

bool TDataInfo::SourceAcceptDrag(TDataInfo *, TShiftState)
{
    return true;
}

QString TDataInfo::GetDragDescription(TmvDataInfoStore *, TShiftState, TmvDropMode) const
{
    return QString();
}

void TDataInfo::ForceFields(StringList *) {}

void TDataInfo::SetSmartHELPItems(bool) {}

void TDataInfo::SaveToStream(ComponentWriter &) const {}

void TDataInfo::LoadFromStream(ComponentReader &) {}

void TDataInfo::PrepareSubSubData(TmvDataInfoArray &) {}

void TDataInfo::ReadSubData(void *) {}

void TDataInfo::ReleaseSubData(bool AForce)
{
    InternalReleaseSubData(AForce);
}

void TDataInfo::ReleaseSiblings()
{
    while (!FSiblingList.empty())
        RemoveSiblingDataInfo(FSiblingList.back());
}

void TDataInfo::InternalReleaseSubData(bool AForce)
{
    if (!AForce && KeepSubDataLoaded && !FDestroying)
        return;
    const TDataNotifyEvent handler = dataNotifyOf(this);
    for (int i = int(FSubData.size()) - 1; i >= 0; --i) {
        if (i >= int(FSubData.size()))
            continue;
        TDataInfo *node = FSubData[size_t(i)];
        node->RemoveParent(this);
        FSubData.erase(FSubData.begin() + i);
        releaseNodeObservers(node, handler);
    }
    FSubData.clear();
}

TDataInfo *TDataInfo::FirstParent() const
{
    return FParentList.empty() ? nullptr : FParentList.front();
}

TDataInfo *TDataInfo::FirstSibling() const
{
    return FSiblingList.empty() ? nullptr : FSiblingList.front();
}

TDataInfo *TDataInfo::DataInfoByName(const QString &AName) const
{
    return FindChildDataInfoByTreeText(AName);
}

TDataInfo *TDataInfo::InternalAddDataInfo(TDataInfo *ADataInfo, void *AData)
{
    TDataInfo *registered = RegisterDataInfoNotify(ADataInfo, AData, dataNotifyOf(this));
    if (registered)
        FSubData.push_back(registered);
    return registered;
}

void TDataInfo::InternalRemoveDataInfo(TDataInfo *ADataInfo)
{
    eraseOne(FSubData, ADataInfo);
    UnregisterDataInfoNotify(ADataInfo, this, dataNotifyOf(this));
}

void TDataInfo::AddParentedDataInfo(TDataInfo *ADataInfo, int AIndex)
{
    if (!ADataInfo)
        return;
    if (AIndex >= 0 && AIndex < int(FSubData.size()))
        FSubData.insert(FSubData.begin() + AIndex, ADataInfo);
    else
        FSubData.push_back(ADataInfo);
    ADataInfo->AddParent(this);
}

void TDataInfo::RemoveParentedDataInfo(TDataInfo *ADataInfo)
{
    if (!ADataInfo)
        return;
    ADataInfo->RemoveParent(this);
    eraseOne(FSubData, ADataInfo);
}

void TDataInfo::AddSiblingDataInfo(TDataInfo *ADataInfo, int AIndex)
{
    if (!ADataInfo || contains(FSiblingList, ADataInfo))
        return;
    TDataInfo *registered = RegisterDataInfoNotify(ADataInfo, nullptr, dataNotifyOf(this));
    if (!registered || contains(FSiblingList, registered))
        return;
    if (AIndex >= 0 && AIndex < int(FSiblingList.size()))
        FSiblingList.insert(FSiblingList.begin() + AIndex, registered);
    else
        FSiblingList.push_back(registered);
}

void TDataInfo::RemoveSiblingDataInfo(TDataInfo *ADataInfo)
{
    if (!contains(FSiblingList, ADataInfo))
        return;
    eraseOne(FSiblingList, ADataInfo);
    UnregisterDataInfoNotify(ADataInfo, nullptr, dataNotifyOf(this));
}

void TDataInfo::RefreshAll(TNotifyMode AMode, void *AData)
{
    // A locked node takes one more lock; any node stays alive until the loop is over.
    const bool locked = LockCount() > 0;
    if (locked)
        Lock();
    {
        BusyGuard busy(this, FRefreshDepth, FReleasePending);
        std::vector<TDataNotify *> copy;
        copy.reserve(FNotifyList.size());
        for (const auto &entry : FNotifyList)
            copy.push_back(entry.get());
        for (TDataNotify *entry : copy) {
            const bool listed = std::any_of(FNotifyList.begin(), FNotifyList.end(),
                                            [entry](const auto &live) { return live.get() == entry; });
            if (!listed || !entry->FOnNotify)
                continue;
            const TDataNotifyEvent handler = entry->FOnNotify;
            void *data = entry->FData;
            try {
                handler(AMode, data, this, AData);
            } catch (...) {
                // An observer's failure does not stop the others.
            }
        }
        if (locked) {
            // The extra lock goes before the guard ends; its unlock cannot free a node that is still busy.
            Unlock();
        }
    }
}

void TDataInfo::RefreshAllParents(TNotifyMode AMode, void *AData)
{
    const TmvDataInfoArray parents = FParentList;
    for (TDataInfo *parent : parents) {
        // A parent freed by an earlier observer has left the list.
        if (contains(FParentList, parent))
            parent->RefreshAll(AMode, AData);
    }
}

void TDataInfo::RemoveFromParents(bool ARefresh)
{
    BusyGuard busy(this, FRefreshDepth, FReleasePending);
    for (int i = int(FParentList.size()) - 1; i >= 0; --i) {
        if (i >= int(FParentList.size()))
            continue;
        TDataInfo *parent = FParentList[size_t(i)];
        parent->Lock();
        parent->InternalRemoveDataInfo(this);
        if (ARefresh)
            parent->RefreshAll(nmRemovedChild, this);
        // The link goes before the unlock, which may free the parent.
        RemoveParent(parent);
        parent->Unlock();
    }
}

void TDataInfo::BroadcastAction(TActionMode, TmvBroadcastRecipients) {}

void TDataInfo::MoveChild(int AFrom, int ATo, bool ANotify)
{
    moveWithin(FSubData, AFrom, ATo);
    if (ANotify)
        RefreshAllParents(nmSortSequenceChanged, nullptr);
}

void TDataInfo::MoveMySelf(int AFrom, int ATo, bool ANotify)
{
    for (TDataInfo *parent : FParentList) {
        const int count = int(parent->FSubData.size());
        if (AFrom >= 0 && AFrom < count && ATo >= 0 && ATo < count)
            moveWithin(parent->FSubData, AFrom, ATo);
    }
    if (ANotify)
        RefreshAllParents(nmSortSequenceChanged, nullptr);
}

void TDataInfo::SetColumnValue(const QString &, int) {}

int TDataInfo::GetSpecialImageIndex(bool, bool, bool) const
{
    return -1;
}

QString TDataInfo::GetMailMerge(int) const
{
    return QString();
}

QString TDataInfo::GetMailMergeFieldName(int) const
{
    return QString();
}

void TDataInfo::UserMailMergeAddData(const QString &AName, const QString &AValue)
{
    if (!FUserMailMergeNames) {
        FUserMailMergeNames = std::make_unique<StringList>();
        FUserMailMergeValues = std::make_unique<StringList>();
    }
    FUserMailMergeNames->add(AName);
    FUserMailMergeValues->add(AValue);
}

void TDataInfo::UserMailMergeClear()
{
    if (FUserMailMergeNames) {
        FUserMailMergeNames->clear();
        FUserMailMergeValues->clear();
    }
}

bool TDataInfo::SubDataHomogeneous() const
{
    for (size_t i = 1; i < FSubData.size(); ++i) {
        if (!SameText(FSubData[i - 1]->DetailClassName(), FSubData[i]->DetailClassName()))
            return false;
    }
    return true;
}

int TDataInfo::SubDataIndexOf(const TDataInfo *ADataInfo) const
{
    const auto it = std::find(FSubData.begin(), FSubData.end(), ADataInfo);
    return it == FSubData.end() ? -1 : int(it - FSubData.begin());
}

TCollectionInfo *TDataInfo::CreateSelectionClone(const TmvDataInfoArray &ADataInfos)
{
    auto *clone = new TCollectionInfo(nullptr);
    for (TDataInfo *node : ADataInfos)
        clone->AddParentedDataInfo(node, -1);
    return clone;
}

TCollectionInfo *TDataInfo::CreateSelectionClone(const TmvDataInfoArray &ADataInfos,
                                                 TmvDisplayMode ADisplayMode)
{
    TCollectionInfo *clone = CreateSelectionClone(ADataInfos);
    clone->SetDisplayMode(ADisplayMode);
    return clone;
}

bool TDataInfo::CanRead() const
{
    return rightGranted(ReadRightsIDList, GetReadID());
}

bool TDataInfo::CanWrite() const
{
    return !FDataLocked && rightGranted(WriteRightsIDList, GetWriteID());
}

bool TDataInfo::CanAdd() const
{
    return CanWrite();
}

bool TDataInfo::CanDelete() const
{
    return !FDataLocked && rightGranted(DeleteRightsIDList, GetDeleteID());
}

bool TDataInfo::CanChangeRights() const
{
    return rightGranted(ChangeRightsIDList, GetOwnerID());
}

void TDataInfo::Assign(const TDataInfo *ASource)
{
    if (!ASource)
        return;
    FDataClassName = ASource->FDataClassName;
    SetDetailClassName(ASource->GetDetailClassName());
    SetTreeText(ASource->GetTreeText());
    SetImageIndex(ASource->GetImageIndex());
    SetSelectedIndex(ASource->GetSelectedIndex());
    FTag = ASource->FTag;
    FReportCaption = ASource->FReportCaption;
    FPermissions = ASource->FPermissions;
}

TDataInfo *TDataInfo::Clone() const
{
    QObject *created = metaObject()->newInstance(Q_ARG(QObject *, nullptr));
    auto *node = qobject_cast<TDataInfo *>(created);
    if (!node) {
        delete created;
        return nullptr;
    }
    node->Assign(this);
    return node;
}

void TDataInfo::Lock()
{
    ++FLockCount;
}

void TDataInfo::Unlock()
{
    if (FLockCount.fetch_sub(1) == 1) {
        std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
        if (DataRegistration)
            DataRegistration->CheckRemove(this);
        else
            checkRemoveNode(this);
    }
}

void TDataInfo::LockSiblings()
{
    ++FSiblingLockCount;
}

void TDataInfo::UnLockSiblings()
{
    if (FSiblingLockCount > 0)
        --FSiblingLockCount;
}

void TDataInfo::BeginUpdateLock()
{
    if (FUpdateLockCount++ == 0)
        RefreshAll(nmLockChanged, nullptr);
}

void TDataInfo::EndUpdateLock()
{
    if (FUpdateLockCount == 0)
        return;
    if (--FUpdateLockCount == 0)
        RefreshAll(nmLockChanged, nullptr);
}

void TDataInfo::RegisterNotify(void *AData, const TDataNotifyEvent &ANotifyEvent)
{
    std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
    FNotifyList.push_back(std::make_unique<TDataNotify>(AData, ANotifyEvent));
}

void TDataInfo::UnRegisterNotify(void *AData, const TDataNotifyEvent &ANotifyEvent)
{
    std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
    removeObserverEntries(AData, ANotifyEvent, false);
}

void TDataInfo::removeObserverEntries(void *AData, const TDataNotifyEvent &ANotifyEvent, bool AAnyData)
{
    for (int i = int(FNotifyList.size()) - 1; i >= 0; --i) {
        const TDataNotify &entry = *FNotifyList[size_t(i)];
        if (entry.FOnNotify == ANotifyEvent && (AAnyData || entry.FData == AData))
            FNotifyList.erase(FNotifyList.begin() + i);
    }
}

TDataNotify *TDataInfo::GetNotify(int AIndex) const
{
    if (AIndex < 0 || AIndex >= int(FNotifyList.size()))
        return nullptr;
    return FNotifyList[size_t(AIndex)].get();
}

void TDataInfo::AddParent(TDataInfo *AParent)
{
    if (!AParent || contains(FParentList, AParent))
        return;
    FParentList.push_back(AParent);
    AParent->FChildWatchers.push_back(this);
}

void TDataInfo::RemoveParent(TDataInfo *AParent)
{
    if (!contains(FParentList, AParent))
        return;
    eraseOne(FParentList, AParent);
    eraseOne(AParent->FChildWatchers, this);
}

bool TDataInfo::HasParent(const TDataInfo *AParent) const
{
    return contains(FParentList, AParent);
}

TDataInfo *TDataInfo::GetSibling(int AIndex) const
{
    if (AIndex < 0 || AIndex >= int(FSiblingList.size()))
        return nullptr;
    return FSiblingList[size_t(AIndex)];
}

void TDataInfo::DoMainVerb(TmvViewMode AViewMode, QObject *Sender, int)
{
    TPopupMenu *menu = GetPopupMenu(AViewMode);
    if (!menu || menu->Items()->Count() == 0)
        return;
    TMenuItem *chosen = nullptr;
    for (int i = 0; i < menu->Items()->Count(); ++i) {
        if (menu->Items()->Items(i)->Default())
            chosen = menu->Items()->Items(i);
    }
    if (!chosen)
        chosen = menu->Items()->Items(0);
    if (chosen->OnClick)
        chosen->OnClick(Sender);
}

void TDataInfo::SetListColumnImages(int AIndex, int AImage)
{
    if (AIndex == 0) {
        SetImageIndex(AImage);
        return;
    }
    if (AIndex < 0)
        return;
    if (int(FColumnImages.size()) < AIndex)
        FColumnImages.resize(size_t(AIndex), -1);
    FColumnImages[size_t(AIndex - 1)] = AImage;
}

int TDataInfo::CompareByColumns(TDataInfo *A, TDataInfo *B)
{
    if (!A || !B)
        return 0;
    int code = A->FTempSortColumn;
    int result = 0;
    if (code > 0) {
        int part = 0;
        do {
            part = code % 100;
            code /= 100;
            result = part == 0 ? 0 : compareListColumn(A, B, part);
        } while (result == 0 && code > 0);
        if (result == 0 && part >= 2)
            result = compareListColumn(A, B, 1);
    }
    return A->FTempSortDirection == ksdDescending ? -result : result;
}

// ---- Streaming
// ----------------------------------------------------------------------------------------------

void TDataInfo::writeProperties(ComponentWriter &writer) const
{
    // Tag is this node's own 64-bit property, written below.
    if (FAutoActivate)
        writer.writeBooleanProperty(QStringLiteral("AutoActivate"), true);
    if (!GetDetailClassName().isEmpty())
        writer.writeStringProperty(QStringLiteral("DetailClassName"), GetDetailClassName());
    if (!FDataClassName.isEmpty())
        writer.writeStringProperty(QStringLiteral("DataClassName"), FDataClassName);
    writer.writeIdentProperty(QStringLiteral("DisplayMode"), FDisplayMode == dmStructure
                                                                 ? QStringLiteral("dmStructure")
                                                                 : QStringLiteral("dmData"));
    if (FTag != 0)
        writer.writeIntegerProperty(QStringLiteral("Tag"), FTag);
    const std::pair<const char *, QString> texts[] = {{"TextTag", FTextTag},
                                                      {"TreeText", GetTreeText()},
                                                      {"ReportCaption", FReportCaption},
                                                      {"Homepage", FHomepage},
                                                      {"URL", FURL}};
    for (const auto &[name, value] : texts) {
        if (!value.isEmpty())
            writer.writeStringProperty(QLatin1String(name), value);
    }
    if (FDisplayTag != 0)
        writer.writeIntegerProperty(QStringLiteral("DisplayTag"), FDisplayTag);
    if (FParameters->count() > 0)
        writer.writeStringListProperty(QStringLiteral("Parameters"), *FParameters);
    if (FTextProperties->count() > 0)
        writer.writeStringListProperty(QStringLiteral("TextProperties"), *FTextProperties);
    if (!GetVisible())
        writer.writeBooleanProperty(QStringLiteral("Visible"), false);
    if (GetDefaultGroupIndex() != -1)
        writer.writeIntegerProperty(QStringLiteral("DefaultGroupIndex"), GetDefaultGroupIndex());
    if (GetToggleGroupNodes())
        writer.writeBooleanProperty(QStringLiteral("ToggleGroupNodes"), true);
    if (GetImageIndex() != 0)
        writer.writeIntegerProperty(QStringLiteral("ImageIndex"), GetImageIndex());
    if (GetSelectedIndex() != 0)
        writer.writeIntegerProperty(QStringLiteral("SelectedIndex"), GetSelectedIndex());
    if (FOverlayIndex != -1)
        writer.writeIntegerProperty(QStringLiteral("OverlayIndex"), FOverlayIndex);
    if (GetOverlay2Index() != -1)
        writer.writeIntegerProperty(QStringLiteral("Overlay2Index"), GetOverlay2Index());
    if (FPermissions != TPermissions((1 << pmRead) | (1 << pmWrite) | (1 << pmDelete))) {
        writer.writePropName(QStringLiteral("Permissions"));
        writer.writeValueType(TValueType::vaSet);
        for (int p = pmRead; p <= pmOwner; ++p) {
            if (FPermissions & (1 << p))
                writer.writeStr(permissionNames[p]);
        }
        writer.writeStr(QString());
    }
}

void TDataInfo::defineProperties(ComponentWriter &writer) const
{
    Component::defineProperties(writer);
    if (HasUserData()) {
        writer.writePropName(QStringLiteral("UserData"));
        SaveToStream(writer);
    }
}

bool TDataInfo::readProperty(const QString &name, ComponentReader &reader)
{
    const auto is = [&name](const char *property) { return SameText(name, QLatin1String(property)); };
    if (is("AutoActivate"))
        FAutoActivate = reader.readBoolean();
    else if (is("DetailClassName"))
        SetDetailClassName(reader.readString());
    else if (is("DataClassName"))
        FDataClassName = reader.readString();
    else if (is("DisplayMode")) {
        const QString mode = reader.readIdent();
        if (SameText(mode, QStringLiteral("dmStructure")))
            SetDisplayMode(dmStructure);
        else if (SameText(mode, QStringLiteral("dmData")))
            SetDisplayMode(dmData);
        else
            ComponentReader::raiseInvalid(QStringLiteral("DisplayMode %1 unbekannt").arg(mode));
    } else if (is("Tag"))
        FTag = reader.readInteger();
    else if (is("TextTag"))
        FTextTag = reader.readString();
    else if (is("TreeText"))
        SetTreeText(reader.readString());
    else if (is("ReportCaption"))
        FReportCaption = reader.readString();
    else if (is("Homepage"))
        FHomepage = reader.readString();
    else if (is("URL"))
        FURL = reader.readString();
    else if (is("DisplayTag"))
        FDisplayTag = reader.readInt32();
    else if (is("Parameters"))
        reader.readStringList(*FParameters);
    else if (is("TextProperties"))
        reader.readStringList(*FTextProperties);
    else if (is("Visible"))
        SetVisible(reader.readBoolean());
    else if (is("DefaultGroupIndex"))
        SetDefaultGroupIndex(reader.readInt32());
    else if (is("ToggleGroupNodes"))
        SetToggleGroupNodes(reader.readBoolean());
    else if (is("ImageIndex"))
        SetImageIndex(reader.readInt32());
    else if (is("SelectedIndex"))
        SetSelectedIndex(reader.readInt32());
    else if (is("OverlayIndex"))
        FOverlayIndex = reader.readInt32();
    else if (is("Overlay2Index"))
        SetOverlay2Index(reader.readInt32());
    else if (is("Permissions")) {
        if (reader.readValueType() != TValueType::vaSet)
            ComponentReader::raiseInvalid(QStringLiteral("Permissions ist keine Menge"));
        TPermissions permissions = 0;
        for (QString element = reader.readStr(); !element.isEmpty(); element = reader.readStr()) {
            const auto *found = std::find(std::begin(permissionNames), std::end(permissionNames), element);
            if (found == std::end(permissionNames))
                ComponentReader::raiseInvalid(QStringLiteral("Berechtigung %1 unbekannt").arg(element));
            permissions |= TPermissions(1 << int(found - std::begin(permissionNames)));
        }
        FPermissions = permissions;
    } else if (is("UserData"))
        LoadFromStream(reader);
    else
        return Component::readProperty(name, reader);
    return true;
}

// ==== Collection and text nodes
// ==============================================================================

TCollectionInfo::TCollectionInfo(QObject *AOwner) : TDataInfo(AOwner)
{
    SetDisplayMode(dmStructure);
    SetTreeText(QStringLiteral("Collection"));
    SetImageIndex(0);
    SetSelectedIndex(GetImageIndex());
    FDisplayText.clear();
}

TCollectionInfo::~TCollectionInfo()
{
    delete FPopupMenu;
}

bool TCollectionInfo::IsHomogeneous() const
{
    if (FSubData.size() <= 1)
        return true;
    const QMetaObject *first = FSubData.front()->metaObject();
    return std::all_of(FSubData.begin(), FSubData.end(),
                       [first](const TDataInfo *node) { return node->metaObject()->inherits(first); });
}

TDataInfo *TCollectionInfo::AddDataInfo(TDataInfo *ADataInfo, bool AParented)
{
    TDataInfo *registered = RegisterDataInfoNotify(ADataInfo, ObserverData(), dataNotifyOf(this));
    if (!registered)
        return nullptr;
    FSubData.push_back(registered);
    if (AParented)
        registered->AddParent(this);
    if (!IsUpdating())
        RefreshAll(nmAddedChild, registered);
    return registered;
}

TDataInfo *TCollectionInfo::RemoveDataInfo(TDataInfo *ADataInfo, bool ARefresh)
{
    const int i = SubDataIndexOf(ADataInfo);
    if (i < 0)
        throw Exception(QStringLiteral("datainfo not found in collection."));
    FSubData.erase(FSubData.begin() + i);
    // A lock keeps the child alive until the observers have heard of it; the unlock then frees it when
    // nothing else observes or locks it.
    ADataInfo->Lock();
    TDataInfo *result = UnregisterDataInfoNotify(ADataInfo, ObserverData(), dataNotifyOf(this));
    const bool released = ADataInfo->NotifyCount() == 0 && ADataInfo->LockCount() == 1;
    if (ARefresh) {
        try {
            RefreshAll(nmRemovedChild, ADataInfo);
        } catch (...) {
            ADataInfo->Unlock();
            throw;
        }
    }
    ADataInfo->Unlock();
    return released ? nullptr : result;
}

void TCollectionInfo::ClearSubData()
{
    const TDataNotifyEvent handler = dataNotifyOf(this);
    while (!FSubData.empty()) {
        TDataInfo *node = FSubData.back();
        FSubData.pop_back();
        UnregisterDataInfoNotify(node, ObserverData(), handler);
    }
}

void TCollectionInfo::BeginUpdate()
{
    ++FUpdateCount;
}

void TCollectionInfo::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
}

TPopupMenu *TCollectionInfo::GetPopupMenu(TmvViewMode AViewMode)
{
    if (AViewMode != mvvmSelection || FSubData.empty() || !IsHomogeneous())
        return TDataInfo::GetPopupMenu(AViewMode);
    TPopupMenu *source = FSubData.front()->GetPopupMenu(AViewMode);
    if (!source)
        return nullptr;
    if (!FPopupMenu)
        FPopupMenu = CreateSystemPopupMenu(nullptr);
    CopyPopupMenu(source, FPopupMenu, true, false, -1);
    const intptr_t tag = reinterpret_cast<intptr_t>(this);
    FPopupMenu->SetTag(tag);
    const std::function<void(TMenuItem *)> tagItems = [&](TMenuItem *item) {
        for (int i = 0; i < item->Count(); ++i) {
            TMenuItem *sub = item->Items(i);
            if (sub->Tag() == 0)
                sub->SetTag(tag);
            tagItems(sub);
        }
    };
    tagItems(FPopupMenu->Items());
    return FPopupMenu;
}

QString TCollectionInfo::GetListHeaders(int AIndex) const
{
    return AIndex == 0 ? QStringLiteral("Name") : TDataInfo::GetListHeaders(AIndex);
}

int TCollectionInfo::GetListHeaderWidths(int AIndex) const
{
    return AIndex == 0 ? 1000 : TDataInfo::GetListHeaderWidths(AIndex);
}

void TCollectionInfo::UpdateBookmark()
{
    SetBookmark(QStringLiteral("COLLECTION-$") + IntToHex(uint64_t(Address()), 4));
}

void TCollectionInfo::DataNotify(TNotifyMode AMode, void *AData, TDataInfo *ADataInfo, void *AUserData)
{
    TDataInfo::DataNotify(AMode, AData, ADataInfo, AUserData);
    if (AMode == nmRemoved)
        RemoveDataInfo(ADataInfo, false);
}

void TCollectionInfo::SortSubData(int AColumn, TmvSortDirection ADirection)
{
    if (FDefaultSort)
        TDataInfo::SortSubData(AColumn, ADirection);
}

void TCollectionInfo::ReadSubData(void *) {}

void TCollectionInfo::ReleaseSubData(bool) {}

void TCollectionInfo::AddParentedDataInfo(TDataInfo *ADataInfo, int AIndex)
{
    TDataInfo::AddParentedDataInfo(ADataInfo, AIndex);
    if (!IsUpdating())
        RefreshAll(nmAddedChild, ADataInfo);
}

void TCollectionInfo::RemoveParentedDataInfo(TDataInfo *ADataInfo)
{
    if (ADataInfo)
        ADataInfo->RemoveParent(this);
    RemoveDataInfo(ADataInfo, true);
}

// ---- Text collection
// ----------------------------------------------------------------------------------------

TmvBaseTextInfo *TmvBaseTextInfoClass::CreateEx(const QString &AText, const QString &AGroupDisplay,
                                                const QString &AGroup) const
{
    if (!FCreate)
        return nullptr;
    TmvBaseTextInfo *entry = FCreate();
    entry->CreateEx(AText, AGroupDisplay, AGroup);
    return entry;
}

TmvBaseTextInfo *TmvBaseTextInfoClass::CreateEx(const QString &AText, const TmvFillPiggybackDataProc &AProc,
                                                TDataInfo *APiggyback, const QString &AGroupDisplay,
                                                const QString &AGroup) const
{
    if (!FCreate)
        return nullptr;
    TmvBaseTextInfo *entry = FCreate();
    entry->CreateEx(AText, AProc, APiggyback, AGroupDisplay, AGroup);
    return entry;
}

namespace {
const QString noFactoryClass =
    QStringLiteral("Factory Class MUST be defined: TmvBaseTextCollection.AddTextEntry");
}

TmvBaseTextCollection::TmvBaseTextCollection(QObject *AOwner)
    : TCollectionInfo(AOwner), FResultClass(TmvBaseTextInfoClass::of<TmvBaseTextInfo>())
{
}

TmvBaseTextCollection::~TmvBaseTextCollection() = default;

void TmvBaseTextCollection::SetItemsAreEditable(bool Value)
{
    if (Value == FItemsAreEditable)
        return;
    FItemsAreEditable = Value;
    const TmvDataInfoArray entries = FSubData;
    for (TDataInfo *node : entries) {
        if (auto *entry = qobject_cast<TmvBaseTextInfo *>(node)) {
            entry->SetCanEditText(Value);
            entry->SetItemsAreEditable(Value);
        }
    }
}

TmvBaseTextInfo *TmvBaseTextCollection::AddTextEntry(const QString &AText, const QString &AGroup,
                                                     bool AParented, int AImageIndex,
                                                     const QString &AGroupDisplay)
{
    if (!FResultClass)
        throw EAssertionFailed(noFactoryClass);
    TmvBaseTextInfo *entry = FResultClass.CreateEx(AText, AGroupDisplay, AGroup);
    auto *added = qobject_cast<TmvBaseTextInfo *>(AddDataInfo(entry, AParented));
    if (!added)
        return nullptr;
    added->SetItemsAreEditable(FItemsAreEditable);
    added->SetCanEditText(FItemsAreEditable);
    added->SetImageIndex(AImageIndex);
    added->SetSelectedIndex(AImageIndex);
    added->SetCheckSupportEnabled(GetCheckSupportEnabled());
    if (FBaseWidth != 0)
        added->SetTextWidth(FBaseWidth);
    return added;
}

TmvBaseTextInfo *TmvBaseTextCollection::AddPiggyBackEntry(TDataInfo *ADataInfo,
                                                          const TmvFillPiggybackDataProc &AProc,
                                                          bool AParented)
{
    if (!FResultClass)
        throw EAssertionFailed(noFactoryClass);
    TmvBaseTextInfo *entry = FResultClass.CreateEx(QString(), AProc, ADataInfo, QString(), QString());
    return qobject_cast<TmvBaseTextInfo *>(AddDataInfo(entry, AParented));
}

void TmvBaseTextCollection::SetImageIndices(int AIndex)
{
    SetImageIndex(AIndex);
    SetSelectedIndex(AIndex);
}

void TmvBaseTextCollection::Sort(TmvSortDirection ADirection, bool ARecursive, bool ARefresh)
{
    SortSubData(0, ADirection);
    if (ARefresh)
        RefreshAll(nmSortSequenceChanged, nullptr);
    if (ARecursive) {
        const TmvDataInfoArray entries = FSubData;
        for (TDataInfo *node : entries) {
            if (auto *entry = qobject_cast<TmvBaseTextInfo *>(node))
                entry->Sort(ADirection, true, false);
        }
    }
}

void TmvBaseTextCollection::ReleaseData()
{
    for (int i = int(FSubData.size()) - 1; i >= 0; --i) {
        if (i >= int(FSubData.size()))
            continue;
        if (auto *entry = qobject_cast<TmvBaseTextInfo *>(FSubData[size_t(i)])) {
            entry->ReleaseData();
            if (SubDataIndexOf(entry) >= 0)
                RemoveDataInfo(entry, false);
        }
    }
}

TPopupMenu *TmvBaseTextCollection::GetPopupMenu(TmvViewMode AViewMode)
{
    if (OnGetPopupMenu)
        return OnGetPopupMenu(this, AViewMode);
    return TCollectionInfo::GetPopupMenu(AViewMode);
}

TmvGroupInfo TmvBaseTextCollection::GetListHeaderGroupInfos(int AIndex) const
{
    TmvGroupInfo info = TCollectionInfo::GetListHeaderGroupInfos(AIndex);
    info.GroupMode = mvgaNone;
    info.CanGroup = AIndex > 0;
    return info;
}

// ---- Text entry
// ---------------------------------------------------------------------------------------------

TmvBaseTextInfo::TmvBaseTextInfo(QObject *AOwner)
    : TmvBaseTextCollection(AOwner), FMailMerge(std::make_unique<StringList>())
{
    SetDisplayMode(dmData);
}

TmvBaseTextInfo::~TmvBaseTextInfo()
{
    if (FPiggybackDataInfo) {
        TDataInfo *piggyback = FPiggybackDataInfo;
        FPiggybackDataInfo = nullptr;
        UnregisterDataInfoNotify(piggyback, nullptr,
                                 TDataNotifyEvent::of<&TmvBaseTextInfo::PiggybackDataNotify>(this));
    }
}

void TmvBaseTextInfo::CreateEx(const QString &AText, const QString &AGroupDisplay, const QString &AGroup)
{
    FText = AText;
    FGroupDisplay = AGroupDisplay;
    FGroup = AGroup;
    UpdateBookmark();
}

void TmvBaseTextInfo::CreateEx(const QString &AText, const TmvFillPiggybackDataProc &AProc,
                               TDataInfo *APiggyback, const QString &AGroupDisplay, const QString &AGroup)
{
    CreateEx(AText, AGroupDisplay, AGroup);
    SetPiggybackData(APiggyback, AProc);
}

void TmvBaseTextInfo::notifyChanged(TNotifyMode AMode)
{
    RefreshAll(AMode, nullptr);
}

void TmvBaseTextInfo::SetText(const QString &Value)
{
    if (Value == FText)
        return;
    FText = Value;
    UpdateBookmark();
    notifyChanged(nmChanged);
}

void TmvBaseTextInfo::SetGroup(const QString &Value)
{
    if (Value == FGroup)
        return;
    FGroup = Value;
    notifyChanged(nmSortSequenceChanged);
}

void TmvBaseTextInfo::SetGroupDisplay(const QString &Value)
{
    if (Value == FGroupDisplay)
        return;
    FGroupDisplay = Value;
    notifyChanged(nmSortSequenceChanged);
}

void TmvBaseTextInfo::SetCaption(const QString &Value)
{
    if (Value == FCaption)
        return;
    FCaption = Value;
    notifyChanged(nmSortSequenceChanged);
}

void TmvBaseTextInfo::SetPiggybackDataInfo(TDataInfo *Value)
{
    if (Value == FPiggybackDataInfo)
        return;
    replaceObservedDataInfo(FPiggybackDataInfo, Value, nullptr,
                            TDataNotifyEvent::of<&TmvBaseTextInfo::PiggybackDataNotify>(this));
    FillPiggybackData();
}

void TmvBaseTextInfo::ensureColumns(int ACount, bool ANamed)
{
    while (int(FColumns.size()) < ACount) {
        TmvColumnData column;
        if (ANamed) {
            column.Name = QStringLiteral("Column_") + IntToStr(int64_t(FColumns.size()) + 1);
            column.VarValue = Variant::null();
            column.Width = 50;
        }
        FColumns.push_back(column);
    }
}

void TmvBaseTextInfo::AddColumn(const QString &AName, const Variant &AValue, int AWidth)
{
    TmvColumnData column;
    column.Name = AName;
    column.Value = VarToStr(AValue);
    column.VarValue = AValue;
    column.GroupValue = Variant::null();
    column.GroupDisplay = Variant::null();
    column.Width = AWidth;
    FColumns.push_back(column);
}

int TmvBaseTextInfo::AddColumn()
{
    FColumns.emplace_back();
    return int(FColumns.size());
}

namespace {
void checkColumnPosition(int APosition)
{
    if (APosition < 1)
        throw EAssertionFailed(QStringLiteral("column position below 1: TmvBaseTextInfo.SetColumnData"));
}
} // namespace

void TmvBaseTextInfo::SetColumnData(int APosition, const QString &AName, int AWidth, const Variant &AValue)
{
    checkColumnPosition(APosition);
    ensureColumns(APosition, false);
    TmvColumnData &column = FColumns[size_t(APosition - 1)];
    column.Name = AName;
    column.Value = VarToStr(AValue);
    column.VarValue = AValue;
    column.GroupValue = Variant::null();
    column.GroupDisplay = Variant::null();
    column.Width = AWidth;
}

void TmvBaseTextInfo::SetColumnData(int APosition, const QString &AName, TFormatType AFormat,
                                    TAlignment AAlignment, int AWidth, const Variant &AValue)
{
    SetColumnData(APosition, AName, AWidth, AValue);
    TmvColumnData &column = FColumns[size_t(APosition - 1)];
    column.FormatType = AFormat;
    column.Alignment = AAlignment;
}

void TmvBaseTextInfo::SetColumnData(int APosition, const QString &AName, TFormatType AFormat,
                                    TAlignment AAlignment, int AWidth, const Variant &AGroupValue,
                                    const Variant &AGroupDisplay, const QString &ADisplayText,
                                    const Variant &AValue)
{
    checkColumnPosition(APosition);
    ensureColumns(APosition, false);
    TmvColumnData &column = FColumns[size_t(APosition - 1)];
    column.Name = AName;
    column.FormatType = AFormat;
    column.Alignment = AAlignment;
    column.Width = AWidth;
    column.GroupValue = AGroupValue;
    column.GroupDisplay = AGroupDisplay;
    column.Value = ADisplayText;
    column.VarValue = AValue;
}

void TmvBaseTextInfo::SetColumnValues(int APosition, const QString &AText)
{
    if (APosition < 1)
        return;
    ensureColumns(APosition, true);
    TmvColumnData &column = FColumns[size_t(APosition - 1)];
    if (column.Value == AText)
        return;
    column.Value = AText;
    column.VarValue = Variant(AText);
    notifyChanged(nmChanged);
}

QString TmvBaseTextInfo::GetColumnValues(int APosition) const
{
    if (APosition < 1 || APosition > ColumnCount())
        return QString();
    return FColumns[size_t(APosition - 1)].Value;
}

TmvBaseTextInfo *TmvBaseTextInfo::AddTextEntry(const QString &AText, const QString &AGroup, bool AParented,
                                               int AImageIndex, const QString &AGroupDisplay)
{
    TmvBaseTextInfo *entry =
        TmvBaseTextInfoClass::of<TmvBaseTextInfo>().CreateEx(AText, AGroupDisplay, AGroup);
    auto *added = qobject_cast<TmvBaseTextInfo *>(AddDataInfo(entry, AParented));
    if (!added)
        return nullptr;
    added->SetImageIndex(AImageIndex);
    added->SetSelectedIndex(AImageIndex);
    added->SetCheckSupportEnabled(GetCheckSupportEnabled());
    added->SetTextWidth(FTextWidth);
    return added;
}

void TmvBaseTextInfo::BeginUpdate()
{
    ++FOwnUpdateCount;
}

void TmvBaseTextInfo::EndUpdate()
{
    if (FOwnUpdateCount > 0)
        --FOwnUpdateCount;
}

void TmvBaseTextInfo::SetPiggybackData(TDataInfo *ADataInfo, const TmvFillPiggybackDataEvent &AEvent)
{
    OnFillPiggybackData = AEvent;
    SetPiggybackDataInfo(ADataInfo);
}

void TmvBaseTextInfo::SetPiggybackData(TDataInfo *ADataInfo, const TmvFillPiggybackDataProc &AProc)
{
    OnFillPiggybackDataProc = AProc;
    SetPiggybackDataInfo(ADataInfo);
}

void TmvBaseTextInfo::PiggybackDataNotify(TNotifyMode AMode, void *, TDataInfo *, void *)
{
    if (AMode == nmChanged || AMode == nmReload || AMode == nmRefreshDisplay)
        FillPiggybackData();
}

void TmvBaseTextInfo::FillPiggybackData()
{
    if (OnFillPiggybackData)
        OnFillPiggybackData(this, FPiggybackDataInfo);
    else if (OnFillPiggybackDataProc)
        OnFillPiggybackDataProc(this, FPiggybackDataInfo);
}

void TmvBaseTextInfo::AssignMailMerge(TDataInfo *ASource)
{
    if (!ASource)
        return;
    // Collected first: the source may be this entry.
    QStringList lines;
    for (int i = 0; i < ASource->GetMailMergeFieldCount(); ++i)
        lines << Format(QStringLiteral("%s=%s"),
                        {ASource->GetMailMergeFieldName(i), ASource->GetMailMerge(i)});
    FMailMerge->clear();
    FMailMerge->addStrings(lines);
}

void TmvBaseTextInfo::SetItemsAreEditable(bool Value)
{
    TmvBaseTextCollection::SetItemsAreEditable(Value);
    SetCanEditText(Value);
}

void TmvBaseTextInfo::UpdateBookmark()
{
    SetBookmark(QStringLiteral("TmvBaseTextInfo:") + QString::number(qulonglong(Address())));
}

QString TmvBaseTextInfo::GetInfoByName(const QString &AName) const
{
    for (const TmvColumnData &column : FColumns) {
        if (SameText(column.Name, AName))
            return column.Value;
    }
    const QString merged = FMailMerge->values(AName);
    if (!merged.isEmpty())
        return merged;
    return TmvBaseTextCollection::GetInfoByName(AName);
}

bool TmvBaseTextInfo::ExistsInfoByName(const QString &AName) const
{
    for (const TmvColumnData &column : FColumns) {
        if (SameText(column.Name, AName))
            return true;
    }
    return TmvBaseTextCollection::ExistsInfoByName(AName);
}

Variant TmvBaseTextInfo::GetValueByName(const QString &AName) const
{
    for (const TmvColumnData &column : FColumns) {
        if (SameText(column.Name, AName))
            return column.VarValue;
    }
    return Variant::null();
}

QString TmvBaseTextInfo::GetListHeaders(int AIndex) const
{
    if (AIndex == 0)
        return FCaption;
    return AIndex >= 1 && AIndex <= ColumnCount() ? FColumns[size_t(AIndex - 1)].Name : QString();
}

int TmvBaseTextInfo::GetListHeaderWidths(int AIndex) const
{
    if (AIndex == 0)
        return FTextWidth;
    return AIndex >= 1 && AIndex <= ColumnCount() ? FColumns[size_t(AIndex - 1)].Width : 50;
}

QString TmvBaseTextInfo::GetListColumns(int AIndex) const
{
    if (AIndex == 0)
        return FText;
    return GetColumnValues(AIndex);
}

TAlignment TmvBaseTextInfo::GetListColumnAlign(int AIndex) const
{
    return AIndex >= 1 && AIndex <= ColumnCount() ? FColumns[size_t(AIndex - 1)].Alignment : taLeftJustify;
}

TFormatType TmvBaseTextInfo::GetListColumnFormat(int AIndex, QString &AUserFormat) const
{
    AUserFormat.clear();
    return AIndex >= 1 && AIndex <= ColumnCount() ? FColumns[size_t(AIndex - 1)].FormatType : fmtText;
}

bool TmvBaseTextInfo::GetListColumnCanEdit(int AIndex) const
{
    return AIndex == 0 ? FCanEditText : TmvBaseTextCollection::GetListColumnCanEdit(AIndex);
}

Variant TmvBaseTextInfo::GetListSortColumns(int AIndex) const
{
    if (AIndex >= 1 && AIndex <= ColumnCount())
        return FColumns[size_t(AIndex - 1)].VarValue;
    return Variant(GetListColumns(AIndex));
}

TmvGroupValues TmvBaseTextInfo::GetListGroupColumnValues(int AIndex) const
{
    TmvGroupValues values;
    if (AIndex == 0) {
        values.Add(Variant(FText), FText);
    } else if (AIndex >= 1 && AIndex <= ColumnCount() &&
               !VarIsEmptyOrNull(FColumns[size_t(AIndex - 1)].GroupValue)) {
        const TmvColumnData &column = FColumns[size_t(AIndex - 1)];
        values.Add(column.GroupValue, VarToStr(column.GroupDisplay));
    } else {
        values.Add(Variant(FGroup), FGroupDisplay);
    }
    return values;
}

void TmvBaseTextInfo::SetColumnValue(const QString &AValue, int AColumn)
{
    if (AColumn == 0) {
        if (AValue == FText)
            return;
        FText = AValue;
        notifyChanged(nmChanged);
    } else if (AColumn >= 1) {
        SetColumnValues(AColumn, AValue);
    }
}

TPopupMenu *TmvBaseTextInfo::GetPopupMenu(TmvViewMode AViewMode)
{
    if (OnGetPopupMenu)
        return OnGetPopupMenu(this, AViewMode);
    if (FPiggybackDataInfo)
        return FPiggybackDataInfo->GetPopupMenu(AViewMode);
    return TCollectionInfo::GetPopupMenu(AViewMode);
}

QString TmvBaseTextInfo::GetMailMerge(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FMailMerge->count())
        return QString();
    return FMailMerge->valueFromIndex(AIndex);
}

QString TmvBaseTextInfo::GetMailMergeFieldName(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FMailMerge->count())
        return QString();
    return FMailMerge->names(AIndex);
}

void TmvBaseTextInfo::SetTreeDisplayStyles(QWidget *AControl, TmvTreeDisplayRec &AStyles,
                                           TmvValueDisplayKind AKind)
{
    TmvBaseTextCollection::SetTreeDisplayStyles(AControl, AStyles, AKind);
    if (FBackgroundColor != clDefault) {
        AStyles.UseDefaultStyle = false;
        AStyles.BackgroundColor = FBackgroundColor;
    }
    if (AKind == vdkHTML && !GetDetailedContent().isEmpty()) {
        AStyles.UseDefaultStyle = false;
        AStyles.RenderAsHTML = true;
    }
    if (OnSetTextDisplayStyles)
        OnSetTextDisplayStyles(this, AStyles, AKind);
}

// ==== Selection store
// ========================================================================================

TmvDataInfoStore::TmvDataInfoStore() = default;

TmvDataInfoStore::TmvDataInfoStore(TDataInfo *ADataInfo)
{
    SetDataInfo(ADataInfo);
}

TmvDataInfoStore::~TmvDataInfoStore()
{
    // A store freed while locked gives its locks back before it lets go of the nodes.
    if (FLockCount > 0) {
        FLockCount = 1;
        Unlock();
    }
    SetDataInfo(nullptr);
    Clear();
    if (FOwnedBy) {
        auto &siblings = FOwnedBy->FItems;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TmvDataInfoStore::SetDataInfo(TDataInfo *Value)
{
    if (Value == FDataInfo)
        return;
    replaceObservedDataInfo(FDataInfo, Value, this,
                            TDataNotifyEvent::of<&TmvDataInfoStore::DataInfoNotify>(this));
}

void TmvDataInfoStore::DataInfoNotify(TNotifyMode AMode, void *, TDataInfo *, void *)
{
    if (AMode != nmRemoved || FLockCount > 0)
        return;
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
    removed(store);
    delete store;
}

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
    if (FLockCount == 0)
        return;
    if (--FLockCount > 0)
        return;
    const std::vector<TmvDataInfoStore *> children = FItems;
    for (TmvDataInfoStore *store : children)
        store->Unlock();
    if (FDataInfo)
        FDataInfo->Unlock();
}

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
    const TDataInfo *first = FItems.front()->FDataInfo;
    return first && homogeneousAgainst(first->metaObject());
}

bool TmvDataInfoStore::HoldsDataInfos() const
{
    return !FItems.empty() && FItems.front()->FDataInfo;
}

TDataInfo *TmvDataInfoStore::FirstDataInfo() const
{
    return FItems.empty() ? nullptr : FItems.front()->FDataInfo;
}

// ==== Native fields
// ==========================================================================================

namespace {

std::unique_ptr<StringList> newFieldNameList()
{
    auto list = std::make_unique<StringList>();
    list->setSorted(true);
    list->setCaseSensitive(false);
    list->setDuplicates(TDuplicates::dupIgnore);
    return list;
}

bool lookUpField(const StringList *AList, const QString &AName, int &AIndex)
{
    if (!AList)
        return false;
    const int i = AList->indexOf(AName);
    if (i < 0)
        return false;
    AIndex = *AList->objectAs<int>(i);
    return true;
}

} // namespace

TmvNativeFields::TmvNativeFields(TDataInfo *ADataInfo) : FFields(newFieldNameList()), FDataInfo(ADataInfo) {}

TmvNativeFields::~TmvNativeFields() = default;

void TmvNativeFields::Changed()
{
    if (!IsUpdating())
        FModified = true;
}

void TmvNativeFields::NeedAdditionalFields()
{
    if (!FAdditionalFields)
        FAdditionalFields = newFieldNameList();
}

void TmvNativeFields::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
}

void TmvNativeFields::AddField(const QString &AName, const QString &ADescription, TVarType AVarType,
                               bool AIsPublic)
{
    int index = 0;
    if (FindFieldIndex(AName, index))
        return;
    TmvNativeFieldInfo info;
    info.Data = Variant::null();
    info.DataType = AVarType;
    info.FieldName = AName;
    info.Description = ADescription;
    info.IsPublic = AIsPublic;
    FData.push_back(info);
    FFields->addObject(AName, std::make_shared<int>(int(FData.size()) - 1));
    Changed();
}

void TmvNativeFields::AddDataField(const QString &AName, TVarType AVarType)
{
    AddField(AName, AName, AVarType, false);
}

void TmvNativeFields::InitializeFields(const std::vector<TmvNativeFieldInfo> &ADefaults)
{
    FData = ADefaults;
    if (FAdditionalFields)
        FAdditionalFields->clear();
}

bool TmvNativeFields::FindFieldIndex(const QString &AName, int &AIndex) const
{
    bool found = OnGetFieldIndex ? OnGetFieldIndex(AName, AIndex) : lookUpField(FFields.get(), AName, AIndex);
    if (!found)
        found = lookUpField(FAdditionalFields.get(), AName, AIndex);
    return found;
}

const TmvNativeFieldInfo *TmvNativeFields::fieldByName(const QString &AName) const
{
    int index = -1;
    if (!FindFieldIndex(AName, index) || index < 0 || index >= int(FData.size()))
        return nullptr;
    return &FData[size_t(index)];
}

QString TmvNativeFields::FieldName(int AIndex) const
{
    return AIndex >= 0 && AIndex < FieldCount() ? FData[size_t(AIndex)].FieldName : QString();
}

QString TmvNativeFields::FieldCaption(int AIndex) const
{
    return AIndex >= 0 && AIndex < FieldCount() ? FData[size_t(AIndex)].Description : QString();
}

TVarType TmvNativeFields::FieldType(int AIndex) const
{
    return AIndex >= 0 && AIndex < FieldCount() ? FData[size_t(AIndex)].DataType : TVarType(varString);
}

bool TmvNativeFields::FieldModified(int AIndex) const
{
    return AIndex >= 0 && AIndex < FieldCount() && FData[size_t(AIndex)].Modified;
}

bool TmvNativeFields::FieldPublic(int AIndex) const
{
    return AIndex >= 0 && AIndex < FieldCount() && FData[size_t(AIndex)].IsPublic;
}

Variant TmvNativeFields::GetFieldData(const QString &AName) const
{
    const TmvNativeFieldInfo *field = fieldByName(AName);
    return field ? field->Data : Variant::null();
}

QString TmvNativeFields::GetFieldDescription(const QString &AName) const
{
    const TmvNativeFieldInfo *field = fieldByName(AName);
    return field ? field->Description : QString();
}

TVarType TmvNativeFields::GetFieldType(const QString &AName) const
{
    const TmvNativeFieldInfo *field = fieldByName(AName);
    return field ? field->DataType : TVarType(varString);
}

bool TmvNativeFields::GetFieldModified(const QString &AName) const
{
    const TmvNativeFieldInfo *field = fieldByName(AName);
    return field && field->Modified;
}

bool TmvNativeFields::GetFieldPublic(const QString &AName) const
{
    const TmvNativeFieldInfo *field = fieldByName(AName);
    return field && field->IsPublic;
}

void TmvNativeFields::SetFieldData(const QString &AName, const Variant &AValue)
{
    AddField(AName, AName, AValue.varType(), false);
    int index = -1;
    if (FindFieldIndex(AName, index)) {
        if (index < 0 || index >= int(FData.size()))
            return;
        TmvNativeFieldInfo &field = FData[size_t(index)];
        if (VarSameValueTolerant(field.Data, AValue))
            return;
        field.Data = AValue;
        if (!IsUpdating())
            field.Modified = true;
        Changed();
    } else if (!AName.isEmpty()) {
        TmvNativeFieldInfo info;
        info.Data = AValue;
        info.DataType = AValue.varType();
        info.Modified = true;
        info.FieldName = AName;
        info.Description = AName;
        info.IsPublic = false;
        FData.push_back(info);
        NeedAdditionalFields();
        FAdditionalFields->addObject(AName, std::make_shared<int>(int(FData.size()) - 1));
        Changed();
    }
}

int TmvNativeFields::CaptionIndex(const QString &ACaption) const
{
    for (int i = 0; i < FFields->count(); ++i) {
        const int index = *FFields->objectAs<int>(i);
        if (index >= 0 && index < int(FData.size()) && SameText(FData[size_t(index)].Description, ACaption))
            return index;
    }
    return -1;
}

void TmvNativeFields::ClearData()
{
    for (TmvNativeFieldInfo &field : FData) {
        field.Data = Variant::null();
        field.Modified = false;
    }
    FModified = false;
    FDataAvailable = false;
}

void TmvNativeFields::PresetData()
{
    for (TmvNativeFieldInfo &field : FData) {
        switch (field.DataType) {
        case varDate:
            field.Data = Variant::fromDate(0);
            break;
        case varOleStr:
        case varString:
        case varUString:
            field.Data = Variant::fromString(QString(), field.DataType);
            break;
        case varBoolean:
            field.Data = Variant(false);
            break;
        default:
            field.Data = Variant(0);
            break;
        }
        field.Modified = false;
    }
    FModified = false;
    FDataAvailable = false;
}

void TmvNativeFields::ResetFieldModifiedFlags()
{
    for (TmvNativeFieldInfo &field : FData)
        field.Modified = false;
}

void TmvNativeFields::LoadFieldData() {}

void TmvNativeFields::SaveFieldData() {}

void TmvNativeFields::ValidateFieldData(TmvValidationMode, bool &AValid)
{
    AValid = true;
}

// ==== Popup menu of the data-object tree
// =====================================================================

TOldInternalPopupMenu::TOldInternalPopupMenu(QObject *AOwner) : TPopupMenu(AOwner) {}

void TOldInternalPopupMenu::DataInfoPopup(int X, int Y, const QString &ATextTag, TDataInfo *ADataInfo,
                                          QWidget *AControl)
{
    FCallingInfo.CallingControl = AControl;
    QWidget *form = nullptr;
    if (AControl) {
        for (QObject *owner = AControl->parent(); owner; owner = owner->parent()) {
            auto *widget = qobject_cast<QWidget *>(owner);
            if (!widget)
                break; // neither form nor control
            if (widget->isWindow()) {
                form = widget;
                break;
            }
        }
    }
    FCallingInfo.ParentForm = form;
    FCallingInfo.SetTextTag(ATextTag);
    FCallingInfo.CallingDataInfo = ADataInfo;
    SetPopupComponent(AControl);
    Popup(X, Y);
}

namespace {
TPopupMenu *createInternalPopupMenu(QObject *AOwner)
{
    return new TOldInternalPopupMenu(AOwner);
}
} // namespace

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

} // namespace

const ComponentClassFactory &DataInfoStreamClasses()
{
    return streamClasses();
}

// ==== Module
// =================================================================================================

void startDDSystem()
{
    if (startCount++ > 0)
        return;
    startDataRegistry();
    const int ppi = ScreenPixelsPerInch();
    DataImageNames = new StringList();
    DataImageNames->setSorted(true);
    DataImageNames->setCaseSensitive(false);
    DataImageNames->setDuplicates(TDuplicates::dupIgnore);
    DataImageList16 = new TmvDataImageList(nullptr);
    DataImageList16->SetSize(MulDiv(16, ppi, 96), MulDiv(16, ppi, 96));
    DataImageList32 = new TmvDataImageList(nullptr);
    DataImageList32->SetSize(MulDiv(32, ppi, 96), MulDiv(32, ppi, 96));
    for (TmvDataImageList *list : {DataImageList16, DataImageList32}) {
        list->SetColorDepth(cd32Bit);
        list->SetBkColor(Qt::transparent);
    }
    PopupMenuFactory = &createInternalPopupMenu;

    {
        DataImageUpdate update;
        ImageIndexFolderClosed =
            RegisterResourcePicture(QStringLiteral("OrdnerGeschlossen"), QStringLiteral("PNG_FOLDERCLOSED"));
        ImageIndexFolderOpen =
            RegisterResourcePicture(QStringLiteral("OrdnerOffen"), QStringLiteral("PNG_FOLDEROPEN"));
        ImageIndexWorld =
            RegisterResourcePicture(QStringLiteral("Weltkugel_Lupe"), QStringLiteral("PNG_WORLD"));
        ImageIndexOverlayLink =
            RegisterResourcePicture(QStringLiteral("OverlayLink"), QStringLiteral("PNG_OVERLAYLINK"));
        ImageIndexOverlayRecycle =
            RegisterResourcePicture(QStringLiteral("OverlayRecycle"), QStringLiteral("PNG_OVERLAYRECYCLE"));
        for (const char *name :
             {"mvmStrucDataStructure", "mvmStrucField", "mvmStrucReport", "mvmStrucCommand",
              "mvmStrucInternalData", "mvmStrucMailMerge", "mvmStrucTrigger", "mvmStrucDrag"})
            RegisterResourceBitmap(QLatin1String(name));
    }
    installDragCursors();
}

void finishDDSystem()
{
    if (startCount == 0 || --startCount > 0)
        return;
    removeDragCursors();
    delete DataImageList16;
    DataImageList16 = nullptr;
    delete DataImageList32;
    DataImageList32 = nullptr;
    delete DataImageNames;
    DataImageNames = nullptr;
    ImageIndexFolderClosed = ImageIndexFolderOpen = ImageIndexWorld = -1;
    ImageIndexOverlayLink = ImageIndexOverlayRecycle = -1;
    finishDataRegistry();
}

} // namespace mv
