// Collection nodes and the text collection with its text entries.
#include "forms/mvuDDSystem.h"

#include "forms/mvmSystemActions.h"
#include "forms/mvuDDSystemInternal.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace mv {

using namespace ddsystem_detail;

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
    // GetPopupMenu creates this menu with no owner, so the collection has to free it. If no menu
    // was ever requested the pointer is null and delete does nothing.
    delete FPopupMenu;
}

bool TCollectionInfo::IsHomogeneous() const
{
    // Zero or one child counts as homogeneous, which is why GetPopupMenu tests for an empty list
    // separately before it touches the front child.
    if (FSubData.size() <= 1)
        return true;
    const QMetaObject *first = FSubData.front()->metaObject();
    // The first child sets the yardstick and later ones may be of its class or derived from it, so
    // order matters: a TmvBaseTextInfo followed by a subclass of it passes, the same two nodes in
    // reverse order do not.
    return std::all_of(FSubData.begin(), FSubData.end(),
                       [first](const TDataInfo *node) { return node->metaObject()->inherits(first); });
}

TDataInfo *TCollectionInfo::AddDataInfo(TDataInfo *ADataInfo, bool AParented)
{
    // Registration comes first, and its result, not the argument, is what gets stored. A null
    // result leaves FSubData and the parent links untouched.
    TDataInfo *registered = RegisterDataInfoNotify(ADataInfo, ObserverData(), dataNotifyOf(this));
    if (!registered)
        return nullptr;
    FSubData.push_back(registered);
    if (AParented)
        registered->AddParent(this);
    // Inside an update block no refresh goes out for the new child, and EndUpdate merely lowers
    // the counter, so a caller that adds in bulk has to trigger the refresh itself afterwards.
    if (!IsUpdating())
        RefreshAll(nmAddedChild, registered);
    return registered;
}

TDataInfo *TCollectionInfo::RemoveDataInfo(TDataInfo *ADataInfo, bool ARefresh)
{
    // Asking to remove a node that is not in the list is an error, not a no-op. Callers that
    // cannot be sure, such as ReleaseData, check SubDataIndexOf first.
    const int i = SubDataIndexOf(ADataInfo);
    if (i < 0)
        throw Exception(QStringLiteral("datainfo not found in collection."));
    // The child leaves the list before its observer is unregistered, so anything that runs during
    // the unregistering already sees the collection without it.
    FSubData.erase(FSubData.begin() + i);
    // A lock keeps the child alive until the observers have heard of it; the unlock then frees it when
    // nothing else observes or locks it.
    ADataInfo->Lock();
    TDataInfo *result = UnregisterDataInfoNotify(ADataInfo, ObserverData(), dataNotifyOf(this));
    // This must be worked out before the unlock, because the node may be gone afterwards. With no
    // observers and a lock count of 1, the one lock is ours and the child is about to go; with a
    // lock count of 2 somebody else still holds it.
    const bool released = ADataInfo->NotifyCount() == 0 && ADataInfo->LockCount() == 1;
    if (ARefresh) {
        try {
            RefreshAll(nmRemovedChild, ADataInfo);
        } catch (...) {
            // An observer may throw during the refresh. Without this unlock the extra lock would
            // stay on the child for good and keep it alive.
            ADataInfo->Unlock();
            throw;
        }
    }
    ADataInfo->Unlock();
    // Null tells the caller that the child was released and its pointer must not be used again.
    return released ? nullptr : result;
}

void TCollectionInfo::ClearSubData()
{
    const TDataNotifyEvent handler = dataNotifyOf(this);
    // Each node is popped before it is unregistered, and the loop tests the list afresh on every
    // pass, so it copes with a list that changes while observers are being detached. No refresh is
    // sent.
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
    // Update blocks nest by counting. A surplus EndUpdate is ignored, so it cannot push the
    // counter below zero and upset the next BeginUpdate.
    if (FUpdateCount > 0)
        --FUpdateCount;
}

TPopupMenu *TCollectionInfo::GetPopupMenu(TmvViewMode AViewMode)
{
    // A menu built from the children makes sense just for a selection whose members share a class;
    // every other case falls back to the inherited menu.
    if (AViewMode != mvvmSelection || FSubData.empty() || !IsHomogeneous())
        return TDataInfo::GetPopupMenu(AViewMode);
    // The first child stands for the whole selection. If it offers no menu, the selection has none
    // either.
    TPopupMenu *source = FSubData.front()->GetPopupMenu(AViewMode);
    if (!source)
        return nullptr;
    // The menu is created on first use and then kept, so later calls refill the same object and
    // hand out the same pointer. It stays owned by the collection.
    if (!FPopupMenu)
        FPopupMenu = CreateSystemPopupMenu(nullptr);
    CopyPopupMenu(source, FPopupMenu, true, false, -1);
    // The tag is this collection's address as an integer, which ties the copied menu to the whole
    // selection instead of the child it was copied from.
    const intptr_t tag = reinterpret_cast<intptr_t>(this);
    FPopupMenu->SetTag(tag);
    // The lambda calls itself to reach nested submenus, which needs a named std::function captured
    // by reference; a lambda declared with auto could not refer to itself this way.
    const std::function<void(TMenuItem *)> tagItems = [&](TMenuItem *item) {
        for (int i = 0; i < item->Count(); ++i) {
            TMenuItem *sub = item->Items(i);
            // Items that already carry a tag keep it, and just those with tag 0 receive the
            // collection's address. The walk goes on below both kinds.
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
    // The hex part is padded to at least four digits: an Address() of 0x2F gives COLLECTION-$002F.
    SetBookmark(QStringLiteral("COLLECTION-$") + IntToHex(uint64_t(Address()), 4));
}

void TCollectionInfo::DataNotify(TNotifyMode AMode, void *AData, TDataInfo *ADataInfo, void *AUserData)
{
    TDataInfo::DataNotify(AMode, AData, ADataInfo, AUserData);
    // The child is going away by itself, so it is dropped from the list without a nmRemovedChild
    // refresh. RemoveDataInfo throws if the node is not listed here.
    if (AMode == nmRemoved)
        RemoveDataInfo(ADataInfo, false);
}

void TCollectionInfo::SortSubData(int AColumn, TmvSortDirection ADirection)
{
    // With FDefaultSort off the request is ignored and the children keep their present order.
    // TmvBaseTextCollection::Sort passes through here as well.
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
    // The parent link is cut first, because RemoveDataInfo may release the node and it could not
    // be touched afterwards.
    if (ADataInfo)
        ADataInfo->RemoveParent(this);
    RemoveDataInfo(ADataInfo, true);
}

// ---- Text collection
// ----------------------------------------------------------------------------------------

TmvBaseTextInfo *TmvBaseTextInfoClass::CreateEx(const QString &AText, const QString &AGroupDisplay,
                                                const QString &AGroup) const
{
    // An empty class reference yields null here, while the collection's own add methods check for
    // it beforehand and throw.
    if (!FCreate)
        return nullptr;
    // Creation takes two steps: the factory makes a blank entry, then the entry's own CreateEx
    // fills it. A derived class therefore needs no constructor with these arguments.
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

// The result class starts as TmvBaseTextInfo, so entries can be added without any setup. The
// factory assertion fires if it has since been replaced by an empty class.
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
    // The loop runs over a copy, so a change to FSubData caused by one of the setters cannot
    // invalidate the iteration.
    const TmvDataInfoArray entries = FSubData;
    for (TDataInfo *node : entries) {
        if (auto *entry = qobject_cast<TmvBaseTextInfo *>(node)) {
            entry->SetCanEditText(Value);
            // The call on the entry passes the flag on to its own children, so the setting travels
            // down the whole tree of text entries. Children of other types are skipped.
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
    // The new entry takes over the collection's current editing and check settings. Later changes
    // to the editing flag reach it through SetItemsAreEditable.
    added->SetItemsAreEditable(FItemsAreEditable);
    added->SetCanEditText(FItemsAreEditable);
    added->SetImageIndex(AImageIndex);
    added->SetSelectedIndex(AImageIndex);
    added->SetCheckSupportEnabled(GetCheckSupportEnabled());
    // A base width of 0 means none was set, and the entry keeps its own text width.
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
    // The entry starts with empty texts. When ADataInfo is newly attached, AProc runs inside
    // CreateEx, so the columns are filled before AddDataInfo announces the entry to observers.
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
    // One refresh at the level where the sort began is enough; the recursive calls below pass
    // false so that nested levels do not each send their own.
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
    // Releasing an entry can remove further children, so the index is checked again on each pass.
    // If five children shrink to two while index 4 is handled, indexes 3 and 2 are skipped and
    // work resumes at 1.
    for (int i = int(FSubData.size()) - 1; i >= 0; --i) {
        if (i >= int(FSubData.size()))
            continue;
        if (auto *entry = qobject_cast<TmvBaseTextInfo *>(FSubData[size_t(i)])) {
            entry->ReleaseData();
            // The entry may already have left the list during its own ReleaseData, and
            // RemoveDataInfo would throw for it then.
            if (SubDataIndexOf(entry) >= 0)
                RemoveDataInfo(entry, false);
        }
    }
}

TPopupMenu *TmvBaseTextCollection::GetPopupMenu(TmvViewMode AViewMode)
{
    // An assigned handler replaces the built-in menu completely, even when it returns null.
    if (OnGetPopupMenu)
        return OnGetPopupMenu(this, AViewMode);
    return TCollectionInfo::GetPopupMenu(AViewMode);
}

TmvGroupInfo TmvBaseTextCollection::GetListHeaderGroupInfos(int AIndex) const
{
    TmvGroupInfo info = TCollectionInfo::GetListHeaderGroupInfos(AIndex);
    info.GroupMode = mvgaNone;
    // Column 0 holds the entry text and is not offered for grouping; columns from 1 on are.
    info.CanGroup = AIndex > 0;
    return info;
}

// ---- Text entry
// ---------------------------------------------------------------------------------------------

TmvBaseTextInfo::TmvBaseTextInfo(QObject *AOwner)
    : TmvBaseTextCollection(AOwner), FMailMerge(std::make_unique<StringList>())
{
    // This replaces the dmStructure mode that the TCollectionInfo constructor has just set.
    SetDisplayMode(dmData);
}

TmvBaseTextInfo::~TmvBaseTextInfo()
{
    if (FPiggybackDataInfo) {
        TDataInfo *piggyback = FPiggybackDataInfo;
        // The member is cleared before unregistering, so code that runs meanwhile no longer finds
        // the node. Observer and handler must match the pair used in SetPiggybackDataInfo, or the
        // registration would not be found.
        FPiggybackDataInfo = nullptr;
        UnregisterDataInfoNotify(piggyback, nullptr,
                                 TDataNotifyEvent::of<&TmvBaseTextInfo::PiggybackDataNotify>(this));
    }
}

void TmvBaseTextInfo::CreateEx(const QString &AText, const QString &AGroupDisplay, const QString &AGroup)
{
    // The fields are written directly instead of through the setters, so filling a fresh entry
    // sends no notifications.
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
    // Group, group display and caption changes are sent as nmSortSequenceChanged, a text change as
    // nmChanged. An entry that piggybacks on this one refills for the latter but not for the
    // former.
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
    // Attaching a node fills the entry at once, without waiting for the node's first notification.
    // Setting the same node again returns early and does not fill.
    FillPiggybackData();
}

void TmvBaseTextInfo::ensureColumns(int ACount, bool ANamed)
{
    // Columns are added until ACount exist, and none are removed. With two columns, ACount 4 and
    // ANamed set, Column_3 and Column_4 are appended at width 50; without ANamed the new ones keep
    // their default contents.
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
    // Value is the text to display, VarValue the raw value used for sorting. Null group fields
    // make grouping fall back to the entry's own group.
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
    // The new size doubles as the 1-based position of the added column, so it can be passed
    // straight to SetColumnData: the first call on an empty entry returns 1.
    return int(FColumns.size());
}

namespace {
void checkColumnPosition(int APosition)
{
    // Positions count from 1. Position 0 would become index -1, which turns into a huge number as
    // size_t and reads far outside the vector.
    if (APosition < 1)
        throw EAssertionFailed(QStringLiteral("column position below 1: TmvBaseTextInfo.SetColumnData"));
}
} // namespace

void TmvBaseTextInfo::SetColumnData(int APosition, const QString &AName, int AWidth, const Variant &AValue)
{
    checkColumnPosition(APosition);
    // The vector has to grow before the reference is taken, since growth may move the columns in
    // memory.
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
    // The shorter overload has already created and filled the column; format and alignment are the
    // two fields it leaves alone.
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
    // Display text and raw value are given separately here, so a column can show "12 MB" while
    // GetListSortColumns returns 12.
    column.Value = ADisplayText;
    column.VarValue = AValue;
}

void TmvBaseTextInfo::SetColumnValues(int APosition, const QString &AText)
{
    if (APosition < 1)
        return;
    // Missing columns up to the position are created with generated names: setting position 3 on
    // an entry without columns makes Column_1 to Column_3 and writes the text to the last.
    ensureColumns(APosition, true);
    TmvColumnData &column = FColumns[size_t(APosition - 1)];
    if (column.Value == AText)
        return;
    column.Value = AText;
    // The raw value is replaced along with the text, so a column that held a number sorts by a
    // string from then on.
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
    // Nested entries are created as plain TmvBaseTextInfo, whatever result class is set, and take
    // their width from this entry's FTextWidth.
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
    // The callback is stored before the node is attached, because attaching runs the fill
    // immediately.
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
    // These modes mean the observed node's content may differ, so the entry is filled again from
    // it. Other modes leave the columns as they are.
    if (AMode == nmChanged || AMode == nmReload || AMode == nmRefreshDisplay)
        FillPiggybackData();
}

void TmvBaseTextInfo::FillPiggybackData()
{
    // The event takes precedence: while one is assigned, a procedure set through the other
    // overload is not called.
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
    // Each line has the form name=value, which the name and value lookups of the string list rely
    // on.
    FMailMerge->addStrings(lines);
}

void TmvBaseTextInfo::SetItemsAreEditable(bool Value)
{
    TmvBaseTextCollection::SetItemsAreEditable(Value);
    // The inherited setter returns early when the flag is unchanged; this call still runs then and
    // brings the entry's own text editing into line.
    SetCanEditText(Value);
}

void TmvBaseTextInfo::UpdateBookmark()
{
    SetBookmark(QStringLiteral("TmvBaseTextInfo:") + QString::number(qulonglong(Address())));
}

QString TmvBaseTextInfo::GetInfoByName(const QString &AName) const
{
    for (const TmvColumnData &column : FColumns) {
        // Names are compared without regard to case, and the first match wins when two columns
        // share a name. Columns come before mail merge fields, and those before the inherited
        // lookup.
        if (SameText(column.Name, AName))
            return column.Value;
    }
    const QString merged = FMailMerge->values(AName);
    // An empty mail merge value is treated like a missing one, so the search goes on to the
    // inherited data.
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
    // Unlike GetInfoByName, this looks at the columns alone and returns the raw value; an unknown
    // name gives null.
    return Variant::null();
}

QString TmvBaseTextInfo::GetListHeaders(int AIndex) const
{
    if (AIndex == 0)
        return FCaption;
    // List index 0 stands for the entry itself, and the columns follow from 1, so index 3 reads
    // FColumns[2]. The other list getters use the same mapping.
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
    // The output string is cleared so that a caller reusing it does not carry over a format from
    // an earlier column.
    AUserFormat.clear();
    return AIndex >= 1 && AIndex <= ColumnCount() ? FColumns[size_t(AIndex - 1)].FormatType : fmtText;
}

bool TmvBaseTextInfo::GetListColumnCanEdit(int AIndex) const
{
    return AIndex == 0 ? FCanEditText : TmvBaseTextCollection::GetListColumnCanEdit(AIndex);
}

Variant TmvBaseTextInfo::GetListSortColumns(int AIndex) const
{
    // Sorting uses the raw value, so numbers can be compared as numbers. Index 0 and positions
    // past the last column fall back to the displayed text.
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
        // A column with its own group value overrides the entry's group: GroupValue 7 with
        // GroupDisplay "Week 7" is listed under "Week 7". If GroupValue is null or empty, FGroup
        // and FGroupDisplay apply.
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
        // SetColumnValues does its own comparison and notification, and creates the column if
        // needed. A negative index changes nothing.
        SetColumnValues(AColumn, AValue);
    }
}

TPopupMenu *TmvBaseTextInfo::GetPopupMenu(TmvViewMode AViewMode)
{
    if (OnGetPopupMenu)
        return OnGetPopupMenu(this, AViewMode);
    // Without a handler, the entry shows the menu of the node it piggybacks on, so that node's
    // menu replaces the collection menu even when it is null.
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
    // clDefault means that no colour was chosen for this entry, so the inherited background stays.
    if (FBackgroundColor != clDefault) {
        AStyles.UseDefaultStyle = false;
        AStyles.BackgroundColor = FBackgroundColor;
    }
    if (AKind == vdkHTML && !GetDetailedContent().isEmpty()) {
        AStyles.UseDefaultStyle = false;
        AStyles.RenderAsHTML = true;
    }
    // The handler runs last and sees the finished styles, so it can override both the colour and
    // the HTML setting.
    if (OnSetTextDisplayStyles)
        OnSetTextDisplayStyles(this, AStyles, AKind);
}

} // namespace mv
