// The data-object node: lifetime and locks, observers and notifications, sub-data, parents and siblings,
// sorting, rights, drag and drop and streaming.
#include "forms/mvuDDSystem.h"

#include "base/mvhAppConsts.h"
#include "forms/mvmSystemActions.h"
#include "forms/mvuDDSystemInternal.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace mv {

using namespace ddsystem_detail;

namespace {

// Keeps a node alive while an operation of its own runs: a release that falls into that time is done
// when the outermost guard ends.
class BusyGuard {
public:
    // The guard holds references to the node's own counter and pending flag, so nested guards on
    // one node share a depth. Going from depth 2 to 1 does nothing; going from 1 to 0 with a
    // release pending frees the node.
    explicit BusyGuard(TDataInfo *ANode, std::atomic<int> &ADepth, std::atomic<bool> &APending)
        : FNode(ANode), FDepth(ADepth), FPending(APending)
    {
        ++FDepth;
    }
    ~BusyGuard()
    {
        // This can destroy the node that owns both references, so nothing of the node may be used
        // after it.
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

// An empty right list falls back to GeneralIDList. If that is empty as well, or the ID is 0, the
// right is granted. Otherwise the ID must equal a whole entry: with "3, 12" the ID 12 passes,
// because entries are trimmed, while 1 does not.
bool rightGranted(const QString &ARightList, int64_t AID)
{
    const QString list = Trim(ARightList).isEmpty() ? GeneralIDList : ARightList;
    if (Trim(list).isEmpty() || AID == 0)
        return true;
    const QString id = IntToStr(AID);
    const QStringList items = list.split(QLatin1Char(','));
    return std::any_of(items.begin(), items.end(), [&](const QString &item) { return Trim(item) == id; });
}

// AColumn counts from 1, whereas GetListSortColumns counts from 0. Empty or null values sort
// before filled ones, and two of them are equal.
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
    // Two varString values are compared as text without regard to case; other pairings go through
    // the variant comparison.
    if (a.varType() == varString && b.varType() == varString) {
        const int c = CompareText(a.toString(), b.toString());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    switch (VarCompareValue(a, b)) {
    case TVariantRelationship::vrLessThan:
        return -1;
    case TVariantRelationship::vrGreaterThan:
        return 1;
    // Values without a defined order count as equal, which leaves the decision to the next column
    // or to the stable sort.
    default:
        return 0;
    }
}

// The direction is read from the node itself, where SortSubDataEx has put it before sorting.
// Descending negates the result, so equal captions keep their existing order in both directions.
int compareByDescription(TDataInfo *A, TDataInfo *B)
{
    if (!A || !B)
        return 0;
    const int c = CompareText(A->Description(), B->Description());
    const int result = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return A->TempSortDirection() == ksdDescending ? -result : result;
}

// ATo is the position after the node has been taken out. In [a, b, c, d], moving 0 to 2 gives [b,
// c, a, d]. Both positions are checked before the list changes, so a bad one raises and leaves it
// intact.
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

// The first match goes and later duplicates stay; a node that is not in the list is ignored.
void eraseOne(TmvDataInfoArray &AList, const TDataInfo *ANode)
{
    const auto it = std::find(AList.begin(), AList.end(), ANode);
    if (it != AList.end())
        AList.erase(it);
}

// The place of a name is the bit number of its permission. Writing and reading both rely on that,
// so the order must follow pmRead to pmOwner.
const QString permissionNames[] = {QStringLiteral("pmRead"), QStringLiteral("pmWrite"),
                                   QStringLiteral("pmDelete"), QStringLiteral("pmOwner")};

} // namespace

// ==== Data-object node
// =======================================================================================

TDataInfo::TDataInfo(QObject *AOwner)
    : Component(AOwner), FDataClassName(QStringLiteral("unknown")),
      FParameters(std::make_unique<StringList>()), FTextProperties(std::make_unique<StringList>())
{
    FDataID = NextDataInfoID();
    UpdateBookmark();
}

// The destructor undoes the links in both directions so that no other node keeps a pointer to this
// one. Sub-data and siblings are let go first; then, under the registration lock, come the
// children that still name this node as parent, the parents that still list it, and the registry.
TDataInfo::~TDataInfo()
{
    // This flag makes the release below go through even when KeepSubDataLoaded is set.
    FDestroying = true;
    // The qualified call names this class's own version, since the derived part of the object is
    // already gone here.
    TDataInfo::ReleaseSubData(false);
    TDataInfo::ReleaseSiblings();
    std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
    const TmvDataInfoArray watchers = FChildWatchers;
    // Children left at this point have the parent link without standing in FSubData any more; they
    // must forget the parent too.
    for (TDataInfo *child : watchers)
        child->parentDestroyed(this);
    // A parent holds its parented sub-data without observing it; a node that goes leaves those lists.
    for (TDataInfo *parent : FParentList) {
        eraseOne(parent->FChildWatchers, this);
        // A node may stand in a parent's list more than once, so all its occurrences are removed.
        parent->FSubData.erase(std::remove(parent->FSubData.begin(), parent->FSubData.end(), this),
                               parent->FSubData.end());
    }
    FParentList.clear();
    eraseOne(handedOverNodes, this);
    // A node freed by its owner must not stay behind in the registry.
    if (FRegistered && FRegisterList) {
        const int i = FRegisterList->indexOf(FBookmark);
        // The entry is removed only if it still holds this node; another node may be registered
        // under the same bookmark.
        if (i >= 0 && FRegisterList->Items(i) == this)
            FRegisterList->remove(i);
    }
    forgetRecent(this);
}

// A child is told here that a parent is going. It drops its own link and leaves the parent's
// watcher list alone, which the parent is taking apart itself.
void TDataInfo::parentDestroyed(TDataInfo *AParent)
{
    FParentList.erase(std::remove(FParentList.begin(), FParentList.end(), AParent), FParentList.end());
}

void TDataInfo::SetDisplayMode(TmvDisplayMode Value)
{
    if (Value == FDisplayMode)
        return;
    FDisplayMode = Value;
    // The display tag follows the mode, 1 for structure and 0 for data, and replaces a tag set
    // earlier. BookmarkChanged comes last so that it finds both new values.
    FDisplayTag = Value == dmStructure ? 1 : 0;
    BookmarkChanged();
}

// For a registered node the bookmark is also its key in the registry, so the entry is moved along
// with it. FBookmark changes last; after a failure the node still carries the key it is registered
// under.
void TDataInfo::SetBookmark(const QString &Value)
{
    if (Value == FBookmark)
        return;
    if (FRegistered && FRegisterList) {
        std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
        const int i = FRegisterList->indexOf(FBookmark);
        // If the old entry is missing or belongs to another node, the change is refused before
        // anything is altered.
        if (i < 0 || FRegisterList->Items(i) != this)
            throw Exception(QStringLiteral("can't find old registration. (TDataInfo.InternalSetBookmark)"));
        FRegisterList->remove(i);
        try {
            FRegisterList->addObject(Value, unowned(this));
        } catch (...) {
            // The new key was not accepted, for example as a duplicate, so the entry goes back
            // under the old one before the error is passed on.
            FRegisterList->addObject(FBookmark, unowned(this));
            throw;
        }
    }
    FBookmark = Value;
}

// The position refers to the first parent alone, even if the node has several. Without a parent it
// is -1.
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

// Column 0 shows the node's own image. Column n is kept at n - 1 in FColumnImages, so column 3
// reads entry 2; a column with no entry yields -1.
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

// The date and time names are accepted in English and German. User mail-merge fields are looked up
// afterwards, so a user field called "Date" replaces the built-in value.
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

// The default tells a list that the column cannot be grouped and has no aggregate.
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

// The key joins the class name and the node's address in hex, padded to at least 8 digits: class
// "TFoo" at address 1A2B gives "TFoo@00001A2B". It goes through SetBookmark, so a registered node
// is re-keyed as well.
void TDataInfo::UpdateBookmark()
{
    SetBookmark(GetDataClassName() + QLatin1Char('@') + IntToHex(uint64_t(Address()), 8));
}

// SortSubData asks here for its comparison. An override must return the same three-way result:
// negative, zero or positive.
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
    // A class without native fields yields null here and is left as it is.
    if (TmvNativeFields *fields = GetNativeFields())
        fields->PresetData();
}

// The fields are created on first use and then belong to the node. If CreateNativeFields returns
// null, nothing is kept and the next call asks again.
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

// A name whose value is empty counts as not existing.
bool TDataInfo::ExistsInfoByName(const QString &AName) const
{
    return !GetInfoByName(AName).isEmpty();
}

// The parents are appended; what the caller already has in the list stays.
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

// The match ignores case and looks at direct sub-data only; the first one in list order wins.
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

// This is the handler a node registers with the nodes it observes. A removed node is dropped from
// the siblings unless they are locked; for a node that is no sibling, the removal does nothing. A
// reload request from below is passed on to this node's own observers as a plain reload.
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

// Column and direction are stored in the sub-nodes because the comparison is a plain function that
// receives nothing but two nodes. The column is raised by one so that 0 can mean "no column":
// column 0 is stored as 1. A negative column leaves the order as it is.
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
    // The sort is stable, so nodes that compare equal keep the order of an earlier sort.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [compare](TDataInfo *a, TDataInfo *b) { return compare(a, b) < 0; });
    FSubData = std::move(sorted);
}

void TDataInfo::SortSubDataViaDescription(TmvSortDirection ADirection)
{
    SortSubDataEx(&compareByDescription, ADirection);
}

// The direction is merely stored in the nodes; ACompare has to read and apply it, as
// compareByDescription does. The sort column keeps its earlier value.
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

// A node without a parent gets a group name made from its own address, so two separate root nodes
// do not count as members of one group.
QString TDataInfo::ParentDragGroup() const
{
    if (const TDataInfo *parent = FirstParent())
        return parent->DragGroupName();
    return QLatin1Char('$') + IntToHex(uint64_t(Address()), 8);
}

// Dropping above or below is a reorder and needs a parent with manual sorting and the same drag
// group. Dropping on the node makes it the new parent, so the dragged group must match this node's
// own and none of the dragged nodes may be its child already. The first dragged node stands for
// the group of all.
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
    // The handler runs last and sees the default decision, which it may change either way.
    if (OnAcceptDrag)
        OnAcceptDrag(this, ADragged, AShift, ADropMode, result);
    return result;
}

// OnDoDrag is asked first and can take over the drop completely. Otherwise a drop beside this node
// reorders or adopts under its first parent, and a drop on it adopts under the node itself.
// Without a dragged store, or where the conditions are not met, the answer is false and nothing is
// moved.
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
        // Beside a node, dropping also needs the data display mode; with structure display the
        // order is not changed.
        if (!parent || !parent->ManualSortEnabled() || DisplayMode() != dmData)
            return false;
        ADragged->Lock();
        TmvDataInfoArray oldParents;
        for (int k = 0; k < ADragged->Count(); ++k) {
            TDataInfo *node = ADragged->Items(k)->DataInfo();
            if (!node)
                continue;
            const int i = node->Index();
            // Both positions are read again for each dragged node, since the moves before it may
            // have shifted them.
            const int t = Index();
            if (node->FirstParent() == parent) {
                int to = t;
                // Taking the node out first shifts the target when the node stood before it. In
                // [a, b, c, d], a dropped above d moves from 0 to 2, giving [b, c, a, d].
                if (ADropMode == mvdmAbove && t > i)
                    to = t - 1;
                else if (ADropMode == mvdmBelow && t < i)
                    to = t + 1;
                // Notification is held back here; the parents' observers hear of the new order
                // once, after the loop.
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
            // The index -1 appends, so nodes dropped on this one end up last, in the order they
            // were dragged.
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

// RemoveSiblingDataInfo shortens the list by one on each pass, which ends the loop. Taking the
// last one avoids moving the others.
void TDataInfo::ReleaseSiblings()
{
    while (!FSiblingList.empty())
        RemoveSiblingDataInfo(FSiblingList.back());
}

// Without force, a node with KeepSubDataLoaded keeps its sub-data, except when it is being
// destroyed.
void TDataInfo::InternalReleaseSubData(bool AForce)
{
    if (!AForce && KeepSubDataLoaded && !FDestroying)
        return;
    const TDataNotifyEvent handler = dataNotifyOf(this);
    for (int i = int(FSubData.size()) - 1; i >= 0; --i) {
        // Releasing a node's observers can run code that shortens this list, so the position is
        // checked again before it is used.
        if (i >= int(FSubData.size()))
            continue;
        TDataInfo *node = FSubData[size_t(i)];
        // Both links are cut before the observers are released, because that last step may free
        // the node.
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

// The node that registration returns is the one stored and handed back, and it may differ from the
// one passed in. If registration yields null, nothing is added. The parent link is not set here;
// AddParent does that separately.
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

// This links a node as sub-data without observing it, which sets it apart from
// InternalAddDataInfo. An index out of range, such as -1, appends.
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

// The counterpart of AddParentedDataInfo cuts both links and unregisters nothing, as no observer
// was registered.
void TDataInfo::RemoveParentedDataInfo(TDataInfo *ADataInfo)
{
    if (!ADataInfo)
        return;
    ADataInfo->RemoveParent(this);
    eraseOne(FSubData, ADataInfo);
}

// Siblings are observed, and a node is listed at most once. The list takes the node returned by
// registration, which is why membership is checked before and after registering. An index out of
// range appends.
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

// The node leaves the list before the observer is unregistered, since unregistering may free it
// and a notification arriving meanwhile must not find it here. For a node that is not listed
// nothing happens, so the call can be repeated.
void TDataInfo::RemoveSiblingDataInfo(TDataInfo *ADataInfo)
{
    if (!contains(FSiblingList, ADataInfo))
        return;
    eraseOne(FSiblingList, ADataInfo);
    UnregisterDataInfoNotify(ADataInfo, nullptr, dataNotifyOf(this));
}

// Observers are called from a snapshot, because a handler may register or unregister entries while
// the loop runs. Entries added during the loop are not called in this round.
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
            // An entry that an earlier handler removed has been deleted. The search compares
            // addresses without looking into the entry, so a stale pointer is skipped before it is
            // used.
            const bool listed = std::any_of(FNotifyList.begin(), FNotifyList.end(),
                                            [entry](const auto &live) { return live.get() == entry; });
            if (!listed || !entry->FOnNotify)
                continue;
            // Handler and data are copied first, as the handler may remove its own entry during
            // the call.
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
    // The loop runs on a copy, since observers may change the parent links while they are being
    // notified.
    const TmvDataInfoArray parents = FParentList;
    for (TDataInfo *parent : parents) {
        // A parent freed by an earlier observer has left the list.
        if (contains(FParentList, parent))
            parent->RefreshAll(AMode, AData);
    }
}

// The node detaches from its parents from the last to the first. The guard keeps it alive until
// the loop is over, even if one of the parents was the last to hold it.
void TDataInfo::RemoveFromParents(bool ARefresh)
{
    BusyGuard busy(this, FRefreshDepth, FReleasePending);
    for (int i = int(FParentList.size()) - 1; i >= 0; --i) {
        // A handler called during the refresh may have removed further parents, so the position is
        // checked again.
        if (i >= int(FParentList.size()))
            continue;
        TDataInfo *parent = FParentList[size_t(i)];
        // The lock keeps the parent alive while it drops the node and informs its observers.
        parent->Lock();
        parent->InternalRemoveDataInfo(this);
        // Observers are told after the node has left the parent's list, so they see the new state,
        // while the node can still name the parent.
        if (ARefresh)
            parent->RefreshAll(nmRemovedChild, this);
        // The link goes before the unlock, which may free the parent.
        RemoveParent(parent);
        parent->Unlock();
    }
}

void TDataInfo::BroadcastAction(TActionMode, TmvBroadcastRecipients) {}

// A position out of range raises a list error. What is reported with ANotify goes to the observers
// of this node's parents, not to those of the node itself.
void TDataInfo::MoveChild(int AFrom, int ATo, bool ANotify)
{
    moveWithin(FSubData, AFrom, ATo);
    if (ANotify)
        RefreshAllParents(nmSortSequenceChanged, nullptr);
}

// The same two positions are used in the list of every parent. Where MoveChild would raise for a
// position out of range, a parent with too short a list is skipped.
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

// Names and values are two parallel lists tied by position, created together and extended
// together. An insertion into one of them alone would pair names with the wrong values.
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

// Comparing neighbours is enough: if each equals the one before it, all are equal. An empty list
// or a single node counts as homogeneous.
bool TDataInfo::SubDataHomogeneous() const
{
    for (size_t i = 1; i < FSubData.size(); ++i) {
        if (!SameText(FSubData[i - 1]->DetailClassName(), FSubData[i]->DetailClassName()))
            return false;
    }
    return true;
}

// The node is found by identity, and the first occurrence counts; -1 means it is not listed.
int TDataInfo::SubDataIndexOf(const TDataInfo *ADataInfo) const
{
    const auto it = std::find(FSubData.begin(), FSubData.end(), ADataInfo);
    return it == FSubData.end() ? -1 : int(it - FSubData.begin());
}

// The selected nodes themselves are linked into a new collection, not copied, so they gain one
// more parent. The collection has no owner; the caller has to free it.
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

// A data lock blocks writing and, through CanWrite, adding; CanDelete checks it too. Reading and
// changing rights do not depend on it.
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

// Descriptive values and permissions are copied. Bookmark, ID, parents, sub-data, siblings and
// observers stay those of the target, since they belong to its identity and its place in the tree.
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

// The object is created through Qt's meta-object, so the result has the actual class of this node.
// That class needs an invokable constructor taking a QObject pointer; without one the result is
// null. The copy has no owner and carries what Assign transfers.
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

// When the count falls from 1 to 0, the registry checks whether the node can go. The node may be
// freed in that check, so a caller must not use it afterwards unless something else holds it.
void TDataInfo::Unlock()
{
    if (FLockCount.fetch_sub(1) == 1) {
        std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
        // Without a registry object, the check runs on the node directly.
        if (DataRegistration)
            DataRegistration->CheckRemove(this);
        else
            checkRemoveNode(this);
    }
}

// While siblings are locked, DataNotify leaves removed nodes in the sibling list.
void TDataInfo::LockSiblings()
{
    ++FSiblingLockCount;
}

void TDataInfo::UnLockSiblings()
{
    if (FSiblingLockCount > 0)
        --FSiblingLockCount;
}

// Locks nest, and observers hear about the outermost one only. The count goes up before they are
// called, so they already find the node locked.
void TDataInfo::BeginUpdateLock()
{
    if (FUpdateLockCount++ == 0)
        RefreshAll(nmLockChanged, nullptr);
}

void TDataInfo::EndUpdateLock()
{
    // A surplus call is ignored and causes no notification.
    if (FUpdateLockCount == 0)
        return;
    if (--FUpdateLockCount == 0)
        RefreshAll(nmLockChanged, nullptr);
}

// Entries are not checked for duplicates: an observer registered twice is called twice on a
// refresh. The node owns the entries.
void TDataInfo::RegisterNotify(void *AData, const TDataNotifyEvent &ANotifyEvent)
{
    std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
    FNotifyList.push_back(std::make_unique<TDataNotify>(AData, ANotifyEvent));
}

// Entries matching both handler and data are removed, including repeated ones.
void TDataInfo::UnRegisterNotify(void *AData, const TDataNotifyEvent &ANotifyEvent)
{
    std::lock_guard<std::recursive_mutex> lock(DataRegistrationLock);
    removeObserverEntries(AData, ANotifyEvent, false);
}

// Running backwards keeps the positions still to be visited valid after an erase. With AAnyData
// the handler alone decides, whatever data it was registered with. The method takes no lock
// itself; UnRegisterNotify holds the registration lock around it.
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

// The link is kept on both sides: the node lists its parent, and the parent lists the node as a
// watcher so that its destructor can reach it. A null or known parent is ignored, so each pair is
// linked once.
void TDataInfo::AddParent(TDataInfo *AParent)
{
    if (!AParent || contains(FParentList, AParent))
        return;
    FParentList.push_back(AParent);
    AParent->FChildWatchers.push_back(this);
}

void TDataInfo::RemoveParent(TDataInfo *AParent)
{
    // Membership is checked before the pointer is used. Null cannot be in the list, because
    // AddParent refuses it, so it ends here as well.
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

// The menu's default item is carried out as if it had been clicked. If several are marked as
// default the last one wins, and without a mark the first item is used. Submenus are not searched.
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

// Column 0 sets the node's own image, and negative columns are ignored. Missing entries in between
// are filled with -1: setting column 3 to 7 on an empty list gives [-1, -1, 7].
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

// The sort column can hold several columns, two decimal digits each, with the lowest pair compared
// first. SortSubData called with 301 stores 302, which compares by column 2 and, on a tie, by
// column 3, both counted from 1. Both nodes must carry the same code, as it is read from the first
// alone.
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
        // After a complete tie the first column decides, unless the last part compared was that
        // column itself.
        if (result == 0 && part >= 2)
            result = compareListColumn(A, B, 1);
    }
    // Descending reverses the whole result, including the later columns and the fallback.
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
    // The mode is written even when it is the default, and ahead of DisplayTag: reading the mode
    // sets the tag, and a stored tag that follows then replaces it.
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
    // Here and for the overlays the value -1 means "none" and is left out, while 0 is a real value
    // and gets written.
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
    // The default of read, write and delete is the mask 7 and is left out. Any other set is
    // written by name: mask 9 gives pmRead and pmOwner.
    if (FPermissions != TPermissions((1 << pmRead) | (1 << pmWrite) | (1 << pmDelete))) {
        writer.writePropName(QStringLiteral("Permissions"));
        writer.writeValueType(TValueType::vaSet);
        for (int p = pmRead; p <= pmOwner; ++p) {
            if (FPermissions & (1 << p))
                writer.writeStr(permissionNames[p]);
        }
        // An empty string ends the set. Reading stops at it, so it is needed for an empty set as
        // well.
        writer.writeStr(QString());
    }
}

// UserData is a block whose format the derived class defines. SaveToStream and LoadFromStream must
// match exactly, or the reader loses its place in the stream.
void TDataInfo::defineProperties(ComponentWriter &writer) const
{
    Component::defineProperties(writer);
    if (HasUserData()) {
        writer.writePropName(QStringLiteral("UserData"));
        SaveToStream(writer);
    }
}

// Names are matched without regard to case, and unknown ones go to the base class. True means the
// value has been consumed. A property added to writeProperties needs its branch here with the
// matching read call.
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
        // The set is gathered in a local value, so an unknown name raises before FPermissions is
        // touched. Unlike property names, the permission names must match in case.
        TPermissions permissions = 0;
        for (QString element = reader.readStr(); !element.isEmpty(); element = reader.readStr()) {
            const auto *found = std::find(std::begin(permissionNames), std::end(permissionNames), element);
            if (found == std::end(permissionNames))
                ComponentReader::raiseInvalid(QStringLiteral("Berechtigung %1 unbekannt").arg(element));
            // The position in permissionNames becomes the bit: pmDelete at position 2 adds 4.
            permissions |= TPermissions(1 << int(found - std::begin(permissionNames)));
        }
        FPermissions = permissions;
    } else if (is("UserData"))
        LoadFromStream(reader);
    else
        return Component::readProperty(name, reader);
    return true;
}

} // namespace mv
