#pragma once
// The data-object system of the form framework. This unit holds:
// - the named image registry: every picture a tree node, a search hit or a page shows is registered once
//   under one or more names and gets one index that is valid in the 16-pixel and in the 32-pixel list;
// - the drag cursors 1 to 4;
// - the data-object tree: the node TDataInfo, the collection and text nodes, the selection store and the
//   native fields, the popup menu that remembers where it was opened, and the data-object registry with
//   its background task.
//
// User-interface thread only, except where the registry says otherwise.
#include "base/mvhFormatUtils.h"
#include "base/mvhNCEUtils.h"
#include "forms/mvcAlphaImgLst.h"
#include "platform/ComponentStream.h"
#include "platform/Graphics.h"
#include "platform/Menus.h"
#include "platform/NotifyEvent.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace mv {

// ==== Named image registry
// ===================================================================================

// Both lists are made by the start-up, without owner, 32-bit colour depth, no background colour; their sides
// are 16 and 32 pixels scaled to the screen (n x pixels per inch / 96, rounded). Null before start-up.
extern TmvDataImageList *DataImageList16;
extern TmvDataImageList *DataImageList32;
// Image name (ignoring case) -> image index (the object of each entry).
extern StringList *DataImageNames;

// The indexes of five of the built-in images.
extern int ImageIndexFolderClosed;
extern int ImageIndexFolderOpen;
extern int ImageIndexWorld;
extern int ImageIndexOverlayLink;
extern int ImageIndexOverlayRecycle;

// Registers one picture under a name and returns its index; -1 for null. A square picture goes into the
// 32-pixel list as it is and as a 16 x 16 copy into the 16-pixel list; a picture twice as wide as high is a
// strip (see SplitImageStrip). Any other shape raises Exception "Das interne Bild %s weist falsche
// Abmessungen auf!" and records nothing; EAssertionFailed "Die interne Bildbibliothek ist nicht mehr
// synchron!" when the lists hand out different indexes.
int RegisterAlphaImage(const QString &AName, TGraphic *APicture);
// Every item that holds a picture, under each ";"-part of its name: 32 x 32 and 64 x 32 as above, other
// square pictures in both lists as they are (each list scales them), any other shape raises the
// dimension exception naming the item's whole name.
void RegisterAlphaImageCollection(TmvAlphaImageCollectionItems *AItems);
// The small bitmap into the 16-pixel list, the large one into the 32-pixel list, both under the name. When
// the lists disagree the message "Die Bilder konnten nicht zusammengeführt werden !!!" is shown and the
// result is -1.
int RegisterImagePair(const QString &AName, TBitmap *ASmall, TBitmap *ALarge);
// A 64 x 32 bitmap strip: -1 for null; a name already recorded gives its index; otherwise the 32 x 32 part
// and the 16 x 16 part (from x = 33) are registered as a pair under the upper-case name.
int RegisterBitmapStrip(const QString &AName, TBitmap *ABitmap);
// The built-in bitmap named by the upper-case name (an empty 64 x 32 bitmap when there is none) as a strip.
int RegisterResourceBitmap(const QString &AName);
// The built-in PNG resource registered with RegisterAlphaImage.
int RegisterResourcePicture(const QString &AName, const QString &AResourceName);
// -1 for an empty name; the recorded index of a known name; an unknown name is recorded with 0 and gives 0
// (a later SetDataImageIndex for it replaces the 0).
int DataImageIndexOf(const QString &AName);
// Records or replaces the index of a name.
void SetDataImageIndex(const QString &AName, int AIndex);
// Of both lists (their name lists and images).
void BeginDataImageUpdate();
void EndDataImageUpdate();

// ==== Drag cursors
// ===========================================================================================

// The screen cursors the start-up installs: 1 DragCopy, 2 DragMove, 3 DragLink, 4 DragDelete.
enum { crDragCopy = 1, crDragMove = 2, crDragLink = 3, crDragDelete = 4 };
// The installed screen cursor of that number; the arrow for any other number.
QCursor ScreenCursorOf(int ACursor);

// ==== Data-object tree: shared types
// =========================================================================

class TDataInfo;
class TCollectionInfo;
class TmvDataInfoStore;
class TmvNativeFields;
class TDataRegistrationList;

// A handler bound to an object. Two handlers are equal when they name the same object and the same
// routine; sameRoutine() compares the routine alone. Build one with BoundMethod<...>::of<&C::m>(object).
template <class Signature> class BoundMethod;

template <class R, class... Args> class BoundMethod<R(Args...)> {
public:
    BoundMethod() = default;

    template <auto Member, class C> static BoundMethod of(C *object)
    {
        BoundMethod method;
        method.m_object = object;
        method.m_thunk = [](void *obj, Args... args) -> R {
            return (static_cast<C *>(obj)->*Member)(std::forward<Args>(args)...);
        };
        method.m_routine = &routineId<Member>;
        return method;
    }

    explicit operator bool() const { return m_thunk != nullptr; }
    bool isAssigned() const { return m_thunk != nullptr; }
    void clear() { *this = BoundMethod(); }
    const void *object() const { return m_object; }
    bool sameRoutine(const BoundMethod &other) const { return m_routine == other.m_routine; }

    R operator()(Args... args) const { return m_thunk(m_object, std::forward<Args>(args)...); }

    friend bool operator==(const BoundMethod &a, const BoundMethod &b)
    {
        return a.m_object == b.m_object && a.m_routine == b.m_routine;
    }

private:
    template <auto Member> static inline const char routineId = 0;
    void *m_object = nullptr;
    R (*m_thunk)(void *, Args...) = nullptr;
    const char *m_routine = nullptr;
};

enum TNotifyMode : uint8_t {
    nmChanged,
    nmAdded,
    nmAddedChild,
    nmRemoved,
    nmReload,
    nmParentChanged,
    nmModified,
    nmRequestSave,
    nmRemovedChild,
    nmReloadParent,
    nmSubDataLoaded,
    nmRefreshDisplay,
    nmSortSequenceChanged,
    nmLockChanged,
    nmSetSelection,
    nmStatusChanged
};
// (mode, the observer's data pointer, the node that notifies, the notification's user pointer).
using TDataNotifyEvent =
    BoundMethod<void(TNotifyMode AMode, void *AData, TDataInfo *ADataInfo, void *AUserData)>;

enum TActionMode : uint8_t { amChange, amAdd, amDelete, amBeforeAdd };
enum TAcceptMode : uint8_t { amNoDrag, amCopy, amMove, amLink };
enum TmvDropMode : uint8_t { mvdmNowhere, mvdmAbove, mvdmOnNode, mvdmBelow };
enum TmvViewMode : uint8_t { mvvmTreeView, mvvmListView, mvvmDetail, mvvmTable, mvvmLink, mvvmSelection };
// A set of view modes: bit (1 << mode).
using TmvViewModeSet = uint8_t;
enum TmvDisplayMode : uint8_t { dmData, dmStructure };
enum TmvSortDirection : uint8_t { ksdAscending, ksdDescending };
enum TPermission : uint8_t { pmRead, pmWrite, pmDelete, pmOwner };
// A set of permissions: bit (1 << permission).
using TPermissions = uint8_t;
enum TmvBroadcastRecipient : uint8_t { mvbrInternal, mvbrExternal };
// A set of recipients: bit (1 << recipient).
using TmvBroadcastRecipients = uint8_t;
enum TmvPreferedViewType : uint8_t { pvtUndefined, pvtDetail, pvtList, pvtHTML, pvtReport };
enum TmvValueDisplayKind : uint8_t { vdkNormal, vdkHTML };
enum TmvGroupAggregat : uint8_t { mvgaNone, mvgaSum, mvgaAverage };

// The keyboard state of a drag.
using TShiftState = Qt::KeyboardModifiers;

using TmvIntegerArray = std::vector<int>;
using TmvDataInfoArray = std::vector<TDataInfo *>;

struct TmvGroupInfo {
    bool CanGroup = false;
    TmvGroupAggregat GroupMode = mvgaNone;
    Variant AggregatValue;
};

// Values and their display texts, always of equal length.
struct TmvGroupValues {
    std::vector<Variant> GroupValues;
    std::vector<QString> GroupDisplays;
    void Add(const Variant &AValue, const QString &ADisplay)
    {
        GroupValues.push_back(AValue);
        GroupDisplays.push_back(ADisplay);
    }
    int Count() const { return int(GroupValues.size()); }
};

// How a tree view draws one node.
struct TmvTreeDisplayRec {
    bool UseDefaultStyle = true;
    QImage BackgroundImage;
    QPoint BackgroundImageOffset;
    QImage Glyph;
    TImageList *ImageList = nullptr;
    int ImageIndex = -1;
    QPoint GlyphOffset;
    TColor BackgroundColor = clDefault;
    bool HideButton = false;
    bool HideImage = false;
    bool ReverseButton = false;
    QString FontName;
    int FontSize = 0;
    TColor FontColor = clDefault;
    TColor FontBackgroundColor = clDefault;
    TFontStyles FontStylesInclude = 0;
    TFontStyles FontStylesExclude = 0;
    int EntryHeight = 0;
    bool RenderAsHTML = false;
    bool HeightEvaluated = false;
};

struct TmvReportInformation {
    QString Report;
    QString Caption;
    int Index = 0;
};

// The value list a parameter drag hands over. Declared here so that the tree does not depend on the
// controls library, whose named value list TNCEValueList implements it.
class ImvParamValueList {
public:
    virtual ~ImvParamValueList() = default;
    // Replaces the value of a present name, else appends the name.
    virtual void AddValue(const QString &AName, const TNCEValue &ANCEValue) = 0;
    // Null when the name is absent.
    virtual TNCEValue GetValue(const QString &AName) const = 0;
    virtual bool ExistValue(const QString &AName) const = 0;
    virtual int Count() const = 0;
};

using TDataInfoAcceptDragEvent =
    BoundMethod<void(TDataInfo *ADataInfo, TmvDataInfoStore *ADragged, TShiftState AShift,
                     TmvDropMode ADropMode, TAcceptMode &AAccept)>;
using TDataInfoDoDragEvent =
    BoundMethod<void(TDataInfo *ADataInfo, TmvDataInfoStore *ADragged, TDataInfo *&ASelect,
                     TShiftState AShift, TmvDropMode ADropMode, bool &AHandled)>;
using TDataInfoGetPopupMenuEvent = BoundMethod<TPopupMenu *(TDataInfo *ADataInfo, TmvViewMode AViewMode)>;

// Compares two nodes while a node sorts its sub-data: < 0, 0, > 0.
using TmvDataInfoCompare = int (*)(TDataInfo *A, TDataInfo *B);

// One observer of a node, owned by the node's notify list.
class TDataNotify {
public:
    TDataNotify(void *AData, const TDataNotifyEvent &ANotifyEvent) : FOnNotify(ANotifyEvent), FData(AData) {}
    TDataNotifyEvent FOnNotify;
    void *FData = nullptr;     // identifies the observer
    void *FUserData = nullptr; // 0 when created
};

// ==== Data-object node
// =======================================================================================
//
// One object of the application's data (a record, a folder, a report, a list entry) as tree views, lists,
// menus and drag and drop see it: its sub-data (children), parents (several are possible), siblings,
// observers, rights and display properties. Almost everything is virtual; the base gives the defaults.
//
// Lifetime: a node lives while it is observed (RegisterDataInfoNotify) or locked. The last
// UnregisterDataInfoNotify or the last Unlock frees it, so nodes are made with new and handed to an
// observer or a lock at once; a node that nobody observes is freed by the final Unlock even when it was
// never registered. Sub-data and siblings are held by observing them; parented sub-data (AddParentedDataInfo)
// is not held, and a node that goes leaves the sub-data of its parents. A parent that is destroyed drops
// out of its children's parent lists.
//
// The registry's task thread may lock, unlock and free nodes that other code put into RecentDataInfos;
// everything else is user-interface thread only.
class TDataInfo : public Component {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TDataInfo(QObject *AOwner = nullptr);
    ~TDataInfo() override;

    // ---- Published properties
    bool AutoActivate() const { return FAutoActivate; }
    void SetAutoActivate(bool Value) { FAutoActivate = Value; }
    QString DetailClassName() const { return GetDetailClassName(); }
    // "unknown" after construction.
    QString DataClassName() const { return FDataClassName; }
    void SetDataClassName(const QString &Value) { FDataClassName = Value; }
    TmvDisplayMode DisplayMode() const { return FDisplayMode; }
    // A new mode sets DisplayTag (1 for dmStructure, else 0) and renews the bookmark.
    void SetDisplayMode(TmvDisplayMode Value);
    int64_t Tag() const { return FTag; }
    void SetTag(int64_t Value) { FTag = Value; }
    QString TextTag() const { return FTextTag; }
    void SetTextTag(const QString &Value) { FTextTag = Value; }
    QString TreeText() const { return GetTreeText(); }
    QString ReportCaption() const { return FReportCaption; }
    void SetReportCaption(const QString &Value) { FReportCaption = Value; }
    QString Homepage() const { return FHomepage; }
    void SetHomepage(const QString &Value) { FHomepage = Value; }
    QString URL() const { return FURL; }
    void SetURL(const QString &Value) { FURL = Value; }
    int DisplayTag() const { return FDisplayTag; }
    void SetDisplayTag(int Value) { FDisplayTag = Value; }
    StringList *Parameters() const { return FParameters.get(); }
    // Takes over the lines.
    void SetParameters(const StringList &Value) { FParameters->assign(Value); }
    StringList *TextProperties() const { return FTextProperties.get(); }
    void SetTextProperties(const StringList &Value) { FTextProperties->assign(Value); }
    bool Visible() const { return GetVisible(); }
    int DefaultGroupIndex() const { return GetDefaultGroupIndex(); }
    bool ToggleGroupNodes() const { return GetToggleGroupNodes(); }
    int ImageIndex() const { return GetImageIndex(); }
    int SelectedIndex() const { return GetSelectedIndex(); }
    int OverlayIndex() const { return GetOverlayIndex(); }
    void SetOverlayIndex(int Value) { FOverlayIndex = Value; }
    int Overlay2Index() const { return GetOverlay2Index(); }
    TPermissions Permissions() const { return FPermissions; }
    void SetPermissions(TPermissions Value) { FPermissions = Value; }
    TDataInfoAcceptDragEvent OnAcceptDrag;
    TDataInfoDoDragEvent OnDoDrag;

    // ---- Public properties
    QString Bookmark() const { return FBookmark; }
    // An equal text changes nothing. A registered node moves its registration entry to the new text
    // first; when its old entry is missing that raises Exception "can't find old registration.
    // (TDataInfo.InternalSetBookmark)" and the bookmark stays. A new text that is registered already
    // raises the registration list's duplicate error and leaves the old entry and bookmark as they were.
    void SetBookmark(const QString &Value);
    // The position in the first parent's sub-data; -1 without parent.
    int Index() const;
    uint64_t DataID() const { return FDataID; }
    Variant DataInfoID() const { return GetDataInfoID(); }
    int LockCount() const { return FLockCount.load(); }
    int NotifyCount() const { return GetNotifyCount(); }
    int SubDataCount() const { return GetSubDataCount(); }
    int SubDataCountPreview() const { return GetSubDataCountPreview(); }
    int SiblingCount() const { return int(FSiblingList.size()); }
    const TmvDataInfoArray &SiblingList() const { return FSiblingList; }
    const TmvDataInfoArray &DataList() const { return FSubData; }
    TNotifyEvent OnPopup;
    void *OwnerObject() const { return FOwnerObject; }
    void SetOwnerObject(void *Value) { FOwnerObject = Value; }
    QString Information() const { return GetInformation(); }
    QString DataClass() const { return GetDataClass(); }
    QString DataClassCaption() const { return GetDataClassCaption(); }
    QString Description() const { return GetDescription(); }
    TmvViewModeSet ViewsAllowed() const { return GetViewsAllowed(); }
    bool TreeTextEditingEnabled() const { return GetTreeTextEditingEnabled(); }
    int ListHeaderCount() const { return GetListHeaderCount(); }
    int ListHeaderNameCount() const { return GetListHeaderNameCount(); }
    int MailMergeFieldCount() const { return GetMailMergeFieldCount(); }
    int UserMailMergeFieldCount() const { return GetUserMailMergeFieldCount(); }
    int HelpContext() const { return GetHelpContext(); }
    QString HelpFileName() const { return GetHelpFileName(); }
    QString HelpText() const { return GetHelpText(); }
    bool SubDataGroupable() const { return GetSubDataGroupable(); }
    bool StandardDrag() const { return FStandardDrag; }
    void SetStandardDrag(bool Value) { FStandardDrag = Value; }
    int64_t TempTag() const { return FTempTag; }
    void SetTempTag(int64_t Value) { FTempTag = Value; }
    TDateTime TimeOut() const { return FTimeOut; }
    void SetTimeOut(TDateTime Value) { FTimeOut = Value; }
    int AdditionalMode() const { return FAdditionalMode; }
    void SetAdditionalMode(int Value) { FAdditionalMode = Value; }
    TmvPreferedViewType PreferedViewType() const { return GetPreferedViewType(); }
    TmvNativeFields *NativeFields() { return GetNativeFields(); }
    bool HasStaticEditor() const { return GetHasStaticEditor(); }
    QString DetailedContent() const { return GetDetailedContent(); }
    TmvSortDirection TempSortDirection() const { return FTempSortDirection; }
    void SetTempSortDirection(TmvSortDirection Value) { FTempSortDirection = Value; }
    bool DataLocked() const { return FDataLocked; }
    void SetDataLocked(bool Value) { FDataLocked = Value; }
    bool MultiSelectEnabled() const { return GetMultiSelectEnabled(); }
    bool CheckSupportEnabled() const { return GetCheckSupportEnabled(); }
    bool ManualSortEnabled() const { return FManualSortEnabled; }
    void SetManualSortEnabled(bool Value) { FManualSortEnabled = Value; }
    QString DragGroupName() const { return FDragGroupName; }
    void SetDragGroupName(const QString &Value) { FDragGroupName = Value; }
    int64_t ReadID() const { return GetReadID(); }
    int64_t WriteID() const { return GetWriteID(); }
    int64_t DeleteID() const { return GetDeleteID(); }
    int64_t OwnerID() const { return GetOwnerID(); }
    // The sort column code of the running sort: two decimal digits per 1-based column, lowest first.
    int TempSortColumn() const { return FTempSortColumn; }
    void SetTempSortColumn(int Value) { FTempSortColumn = Value; }
    QString DisplayText() const { return FDisplayText; }
    void SetDisplayText(const QString &Value) { FDisplayText = Value; }
    // The time of the last use, read by the registry's task for nodes in RecentDataInfos; whoever puts
    // a node there sets it.
    TDateTime LastUsed() const { return FLastUsed.load(); }
    void SetLastUsed(TDateTime Value) { FLastUsed.store(Value); }

    // ---- Virtual operations
    virtual int64_t GetDeleteID() const { return FDeleteID; }
    virtual int64_t GetOwnerID() const { return FOwnerID; }
    virtual int64_t GetReadID() const { return FReadID; }
    virtual int64_t GetWriteID() const { return FWriteID; }
    virtual void SetDeleteID(int64_t Value) { FDeleteID = Value; }
    virtual void SetOwnerID(int64_t Value) { FOwnerID = Value; }
    virtual void SetReadID(int64_t Value) { FReadID = Value; }
    virtual void SetWriteID(int64_t Value) { FWriteID = Value; }
    // An empty text.
    virtual Variant GetDataInfoID() const;
    // OnPopup with the sender when assigned.
    virtual void DoPopup(QObject *Sender);
    // "undefined".
    virtual QString GetDataClass() const;
    virtual QString GetDataClassCaption() const { return QString(); }
    virtual bool GetVisible() const { return FVisible; }
    virtual void SetVisible(bool Value) { FVisible = Value; }
    // Whether the stream property "UserData" is written.
    virtual bool HasUserData() const { return false; }
    // The menu for that view; null in the base.
    virtual TPopupMenu *GetPopupMenu(TmvViewMode AViewMode);
    virtual TmvViewModeSet GetViewsAllowed() const { return 0; }
    virtual TmvPreferedViewType GetPreferedViewType() const { return pvtUndefined; }
    // From the user mail-merge lists; empty or 0 without them.
    virtual QString GetUserMailMerge(int AIndex) const;
    virtual int GetUserMailMergeFieldCount() const;
    virtual QString GetUserMailMergeFieldName(int AIndex) const;
    virtual QString GetTreeText() const { return FTreeText; }
    virtual void SetTreeText(const QString &Value) { FTreeText = Value; }
    virtual bool GetTreeTextEditingEnabled() const { return false; }
    virtual QString GetDescription() const { return QString(); }
    virtual QString GetDetailedContent() const { return FDetailedContent; }
    virtual void SetDetailedContent(const QString &Value) { FDetailedContent = Value; }
    virtual int GetListHeaderCount() const { return 0; }
    virtual QString GetListHeaders(int AIndex) const;
    virtual int GetListHeaderWidths(int AIndex) const;
    // The tree text for every index.
    virtual QString GetListColumns(int AIndex) const;
    // Index 0: the image index; 1 and above: the column's image or -1.
    virtual int GetListColumnImages(int AIndex) const;
    // The value a column sorts by; Null in the base.
    virtual Variant GetListSortColumns(int AIndex) const;
    virtual TAlignment GetListColumnAlign(int AIndex) const;
    // The column's format type; AUserFormat receives its own format text (none in the base).
    virtual TFormatType GetListColumnFormat(int AIndex, QString &AUserFormat) const;
    virtual bool GetListColumnCanEdit(int AIndex) const;
    virtual int GetListHeaderNameCount() const { return 0; }
    virtual QString GetListHeaderName(int AIndex) const;
    virtual QString GetDetailClassName() const { return FDetailClassName; }
    virtual void SetDetailClassName(const QString &Value) { FDetailClassName = Value; }
    // A fixed text whose first line is "abstract base class.".
    virtual QString GetInformation() const;
    // "Date"/"Datum" (ignoring case): today as "c"; "Time"/"Zeit": now as "t"; a user mail-merge name
    // gives its value and wins over those; anything else an empty text.
    virtual QString GetInfoByName(const QString &AName) const;
    virtual Variant GetValueByName(const QString &AName) const;
    virtual bool GetSubDataGroupable() const { return false; }
    virtual TmvGroupValues GetListGroupColumnValues(int AIndex) const;
    virtual TmvGroupInfo GetListHeaderGroupInfos(int AIndex) const;
    virtual int GetDefaultGroupIndex() const { return FDefaultGroupIndex; }
    virtual void SetDefaultGroupIndex(int Value) { FDefaultGroupIndex = Value; }
    virtual bool GetToggleGroupNodes() const { return FToggleGroupNodes; }
    virtual void SetToggleGroupNodes(bool Value) { FToggleGroupNodes = Value; }
    virtual int GetImageIndex() const { return FImageIndex; }
    virtual void SetImageIndex(int Value) { FImageIndex = Value; }
    virtual int GetSelectedIndex() const { return FSelectedIndex; }
    virtual void SetSelectedIndex(int Value) { FSelectedIndex = Value; }
    virtual int GetOverlayIndex() const { return FOverlayIndex; }
    virtual int GetOverlay2Index() const { return FOverlay2Index; }
    virtual void SetOverlay2Index(int Value) { FOverlay2Index = Value; }
    virtual int GetHelpContext() const { return 0; }
    virtual QString GetHelpFileName() const { return QString(); }
    virtual QString GetHelpText() const { return QString(); }
    virtual int GetSubDataCountPreview() const { return int(FSubData.size()); }
    virtual int GetSubDataCount() const { return int(FSubData.size()); }
    // Null when the index is out of range.
    virtual TDataInfo *GetSubData(int AIndex) const;
    virtual int GetNotifyCount() const { return int(FNotifyList.size()); }
    // Class name, "@" and the node's address in hexadecimal (at least 8 digits).
    virtual void UpdateBookmark();
    virtual bool GetMultiSelectEnabled() const { return FMultiSelectEnabled; }
    virtual void SetMultiSelectEnabled(bool Value) { FMultiSelectEnabled = Value; }
    virtual bool GetCheckSupportEnabled() const { return FCheckSupportEnabled; }
    virtual void SetCheckSupportEnabled(bool Value) { FCheckSupportEnabled = Value; }
    // The column comparison (see CompareByColumns).
    virtual TmvDataInfoCompare GetSortCompare() const;
    // The native fields of this node's class; none in the base. The node owns what it returns.
    virtual TmvNativeFields *CreateNativeFields();
    // Presets the native fields when there are any.
    virtual void PresetNativeFields();
    virtual bool NativeFieldsSupported() const { return false; }
    // Every sub-data node's CheckSupportEnabled becomes the flag, this node's own true.
    virtual void ApplyCheckSupportEnabled(bool AEnabled);
    virtual bool IncrementIndent() const { return true; }
    virtual bool AutoExpand() const { return false; }
    // Whether GetInfoByName gives a non-empty text.
    virtual bool ExistsInfoByName(const QString &AName) const;
    // Appends the parents.
    virtual void GetParentsList(TmvDataInfoArray &AList) const;
    // Appends "Date", "Datum", "Time", "Zeit" and the user mail-merge names.
    virtual void FillInfoByNameList(StringList &AList) const;
    // The first sub-data node whose tree text equals the text ignoring case, or null.
    virtual TDataInfo *FindChildDataInfoByTreeText(const QString &AText) const;
    virtual void BroadcastCMD(TDataInfo *ASender, const QString &ACommand, TmvBroadcastRecipients ARecipients,
                              int AData);
    virtual QString GetDeleteBroadcastCommand() const { return QString(); }
    // The class name.
    virtual QString GetDataClassName() const;
    virtual bool GetHasStaticEditor() const { return false; }
    // The handler a node registers on its sub-data and siblings: on nmRemoved, unless the sibling lock
    // is held, the notifying node leaves the siblings; on nmReloadParent RefreshAll(nmReload).
    virtual void DataNotify(TNotifyMode AMode, void *AData, TDataInfo *ADataInfo, void *AUserData);
    // UseDefaultStyle on, RenderAsHTML and HeightEvaluated off.
    virtual void SetTreeDisplayStyles(QWidget *AControl, TmvTreeDisplayRec &AStyles,
                                      TmvValueDisplayKind AKind);
    virtual void ReloadData(bool ARefresh);
    // Nothing for a negative column; otherwise every sub-data node gets the code AColumn + 1 and the
    // direction, and the sub-data is sorted with GetSortCompare.
    virtual void SortSubData(int AColumn, TmvSortDirection ADirection);
    // By Description, ignoring case.
    virtual void SortSubDataViaDescription(TmvSortDirection ADirection);
    virtual void SortSubDataEx(TmvDataInfoCompare ACompare, TmvSortDirection ADirection);
    virtual bool Delete(QObject *Sender);
    virtual bool Save(QObject *Sender);
    virtual bool New(QObject *Sender);
    virtual bool Edit(QObject *Sender, int AOpenMode);
    virtual void Print(QObject *Sender);
    virtual TDataInfo *CreateCopy();
    virtual TDataInfo *CreateChildCopy(bool AAddToSubData);
    virtual bool IsNew() const { return false; }
    virtual void FillReportList(std::vector<TmvReportInformation> &AList);
    // The first parent's DragGroupName; without parent "$" and the node's address in hexadecimal.
    virtual QString ParentDragGroup() const;
    // amMove above or below a node whose first parent sorts by hand, when the first dragged node's
    // parent drag group is this node's; amMove on a node whose DragGroupName is the first dragged node's
    // parent drag group and that no dragged node has as parent; then OnAcceptDrag.
    virtual TAcceptMode AcceptDrag(TmvDataInfoStore *ADragged, TShiftState AShift, TmvDropMode ADropMode);
    // OnDoDrag first; else moves the dragged nodes (first level of the store) above, below or into this
    // node as AcceptDrag allows and notifies nmSortSequenceChanged. True when the drop was handled.
    virtual bool DoDrag(TmvDataInfoStore *ADragged, TDataInfo *&ASelect, TmvDropMode ADropMode,
                        TShiftState AShift);
    // True; the list is not touched here.
    virtual bool DoParamDrag(TDataInfo *ADataInfo, ImvParamValueList *AParams, TShiftState AShift);
    virtual bool SourceAcceptDrag(TDataInfo *ADataInfo, TShiftState AShift);
    virtual QString GetDragDescription(TmvDataInfoStore *ADragged, TShiftState AShift,
                                       TmvDropMode ADropMode) const;
    virtual void ForceFields(StringList *AFields);
    virtual void SetSmartHELPItems(bool AEnabled);
    // The reader and writer of the stream property "UserData"; nothing in the base.
    virtual void SaveToStream(ComponentWriter &AWriter) const;
    virtual void LoadFromStream(ComponentReader &AReader);
    virtual void PrepareSubSubData(TmvDataInfoArray &AList);
    virtual void ReadSubData(void *AUserData);
    virtual void ReleaseSubData(bool AForce);
    // Removes siblings until none is left.
    virtual void ReleaseSiblings();
    // Nothing when the flag is off while KeepSubDataLoaded is set and the node is not being destroyed;
    // otherwise every sub-data node, last first, drops this node as parent, leaves the list and loses
    // this node's observer (which frees it when nobody else holds it).
    virtual void InternalReleaseSubData(bool AForce);
    virtual TDataInfo *FirstParent() const;
    virtual TDataInfo *FirstSibling() const;
    virtual TDataInfo *DataInfoByName(const QString &AName) const;
    virtual QString GetMarkText() const { return QString(); }
    virtual TmvIntegerArray GetAdditionalImages() const { return {}; }
    // Observes the node (this node's DataNotify with AData) and appends the registered instance, which
    // it returns.
    virtual TDataInfo *InternalAddDataInfo(TDataInfo *ADataInfo, void *AData);
    // Removes it from the sub-data and this node's observer (data pointer this node) from it.
    virtual void InternalRemoveDataInfo(TDataInfo *ADataInfo);
    // Inserts at the index (appends out of range) and becomes a parent of it; observers untouched.
    virtual void AddParentedDataInfo(TDataInfo *ADataInfo, int AIndex);
    // Drops the parent link and the sub-data entry; observers untouched.
    virtual void RemoveParentedDataInfo(TDataInfo *ADataInfo);
    // Unless present: observes it (this node's DataNotify, no data pointer) and inserts the registered
    // instance (appends for a negative or too large index).
    virtual void AddSiblingDataInfo(TDataInfo *ADataInfo, int AIndex);
    virtual void RemoveSiblingDataInfo(TDataInfo *ADataInfo);
    // Calls every observer with (mode, its data pointer, this node, AData). A handler's exception is
    // swallowed. Observers may unregister during the call: the node is not freed before the call
    // returns (when that leaves it unobserved and unlocked, it is freed as the call returns).
    virtual void RefreshAll(TNotifyMode AMode, void *AData);
    // RefreshAll on every parent.
    virtual void RefreshAllParents(TNotifyMode AMode, void *AData);
    // Leaves every parent, last first; with the flag each parent notifies nmRemovedChild with this node.
    virtual void RemoveFromParents(bool ARefresh);
    virtual void BroadcastAction(TActionMode AAction, TmvBroadcastRecipients ARecipients);
    // Moves within the sub-data (EListError out of range); with the flag RefreshAllParents with
    // nmSortSequenceChanged.
    virtual void MoveChild(int AFrom, int ATo, bool ANotify);
    // Moves within every parent's sub-data; with the flag RefreshAllParents with nmSortSequenceChanged.
    virtual void MoveMySelf(int AFrom, int ATo, bool ANotify);
    virtual void SetColumnValue(const QString &AValue, int AColumn);
    virtual int GetSpecialImageIndex(bool AHasChildren, bool ASelected, bool AExpanded) const;
    virtual QString GetMailMerge(int AIndex) const;
    virtual QString GetMailMergeFieldName(int AIndex) const;
    virtual int GetMailMergeFieldCount() const { return 0; }
    virtual void UserMailMergeAddData(const QString &AName, const QString &AValue);
    virtual void UserMailMergeClear();
    // True when neighbouring sub-data nodes have the same detail class name (ignoring case).
    virtual bool SubDataHomogeneous() const;
    virtual int SubDataIndexOf(const TDataInfo *ADataInfo) const;
    // A new collection without owner holding the nodes as parented sub-data (not observed); the caller
    // takes it over.
    virtual TCollectionInfo *CreateSelectionClone(const TmvDataInfoArray &ADataInfos);
    virtual TCollectionInfo *CreateSelectionClone(const TmvDataInfoArray &ADataInfos,
                                                  TmvDisplayMode ADisplayMode);
    // Against the application's ID list of the right (GeneralIDList when that one is empty): an empty
    // list or an ID of 0 grants it, else the ID must be one of the list's items. CanWrite and CanDelete
    // are false while DataLocked; CanAdd is CanWrite.
    virtual bool CanRead() const;
    virtual bool CanWrite() const;
    virtual bool CanAdd() const;
    virtual bool CanDelete() const;
    virtual bool CanChangeRights() const;

    // ---- Non-virtual operations
    // Copies data class name, detail class name, tree text, image index, selected index, tag, report
    // caption and permissions of another node.
    void Assign(const TDataInfo *ASource);
    // A node of the same class without owner with this one assigned; null when the class's constructor
    // is not Q_INVOKABLE.
    TDataInfo *Clone() const;
    void Lock();
    // The unlock that takes the count from 1 to 0 frees the node when nobody observes it.
    void Unlock();
    void LockSiblings();
    void UnLockSiblings();
    // The first lock and the last unlock notify nmLockChanged.
    void BeginUpdateLock();
    void EndUpdateLock();
    bool IsUpdateLocked() const { return FUpdateLockCount > 0; }
    // Kept for the library's users; nothing in this program calls it.
    // Appends an observer entry to this node's notify list, without the registry (see
    // RegisterDataInfoNotify for observing a shared node).
    void RegisterNotify(void *AData, const TDataNotifyEvent &ANotifyEvent);
    // Removes every entry of that handler and data pointer, last first; frees nothing.
    void UnRegisterNotify(void *AData, const TDataNotifyEvent &ANotifyEvent);
    TDataNotify *GetNotify(int AIndex) const;
    // Adds the parent once; a destroyed parent leaves the list by itself.
    void AddParent(TDataInfo *AParent);
    void RemoveParent(TDataInfo *AParent);
    bool HasParent(const TDataInfo *AParent) const;
    TmvDataInfoArray GetParentArray() const { return FParentList; }
    // Kept for the library's users; nothing in this program calls it.
    TDataInfo *GetSibling(int AIndex) const;
    void BookmarkChanged() { UpdateBookmark(); }
    // The click handler of the last default item of the view's menu, else of its first item.
    void DoMainVerb(TmvViewMode AViewMode, QObject *Sender, int AOpenMode);
    void SetListColumnImages(int AIndex, int AImage);
    TmvNativeFields *GetNativeFields();

    // The column comparison: the first node's sort column code is read two digits at a time, lowest
    // first, each a 1-based list column compared by GetListSortColumns (Null first, two ANSI strings
    // ignoring case, else the Variant comparison); ties after a column of 2 or more go to column 1; a
    // descending first node reverses the result.
    static int CompareByColumns(TDataInfo *A, TDataInfo *B);

    // ---- Streaming: the published properties and "UserData"
    void writeProperties(ComponentWriter &writer) const override;
    void defineProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

protected:
    // The address of the node as a number (bookmarks, drag groups).
    quintptr Address() const { return reinterpret_cast<quintptr>(this); }

    TmvDataInfoArray FSubData;
    TmvDataInfoArray FParentList;
    TmvDataInfoArray FSiblingList;
    TmvIntegerArray FColumnImages;
    QString FDisplayText;

private:
    friend class TDataRegistrationList;
    friend TDataInfo *RegisterDataInfoNotify(TDataInfo *, void *, const TDataNotifyEvent &);
    friend TDataInfo *UnregisterDataInfoNotify(TDataInfo *, void *, const TDataNotifyEvent &);
    friend void releaseNodeObservers(TDataInfo *, const TDataNotifyEvent &);
    friend void freeReleasedDataInfo(TDataInfo *);

    void parentDestroyed(TDataInfo *AParent);
    // Removes the entries of that handler (routine and object) with that data pointer, or with any data
    // pointer; last first.
    void removeObserverEntries(void *AData, const TDataNotifyEvent &ANotifyEvent, bool AAnyData);

    bool FAutoActivate = false;
    QString FDetailClassName;
    QString FDataClassName;
    TmvDisplayMode FDisplayMode = dmData;
    int64_t FTag = 0;
    QString FTextTag;
    QString FTreeText;
    QString FReportCaption;
    QString FHomepage;
    QString FURL;
    int FDisplayTag = 0;
    std::unique_ptr<StringList> FParameters;
    std::unique_ptr<StringList> FTextProperties;
    bool FVisible = true;
    int FDefaultGroupIndex = -1;
    bool FToggleGroupNodes = false;
    int FImageIndex = 0;
    int FSelectedIndex = 0;
    int FOverlayIndex = -1;
    int FOverlay2Index = -1;
    TPermissions FPermissions = (1 << pmRead) | (1 << pmWrite) | (1 << pmDelete);

    QString FBookmark;
    uint64_t FDataID = 0;
    std::atomic<int> FLockCount{0};
    void *FOwnerObject = nullptr;
    bool FStandardDrag = true;
    int64_t FTempTag = 0;
    TDateTime FTimeOut = 0;
    int FAdditionalMode = 0;
    QString FDetailedContent;
    TmvSortDirection FTempSortDirection = ksdAscending;
    int FTempSortColumn = 0;
    bool FDataLocked = false;
    bool FMultiSelectEnabled = false;
    bool FCheckSupportEnabled = false;
    bool FManualSortEnabled = false;
    QString FDragGroupName;
    int64_t FReadID = 0;
    int64_t FWriteID = 0;
    int64_t FDeleteID = 0;
    int64_t FOwnerID = 0;

    std::vector<std::unique_ptr<TDataNotify>> FNotifyList;
    // Nodes that have this node as a parent; told when this node goes.
    TmvDataInfoArray FChildWatchers;
    bool FRegistered = false;
    TDataRegistrationList *FRegisterList = nullptr;
    int FSiblingLockCount = 0;
    int FUpdateLockCount = 0;
    std::unique_ptr<StringList> FUserMailMergeNames;
    std::unique_ptr<StringList> FUserMailMergeValues;
    std::unique_ptr<TmvNativeFields> FNativeFields;
    std::atomic<TDateTime> FLastUsed{0};
    // While RefreshAll runs the node is not freed; a release that falls into that time waits for its end.
    std::atomic<int> FRefreshDepth{0};
    std::atomic<bool> FReleasePending{false};
    bool FDestroying = false;
};

// ==== Collection and text nodes
// ==============================================================================

// A node that holds other nodes (a folder, a selection, a result list). It observes what it holds with
// itself as data pointer and keeps it: ReadSubData and ReleaseSubData do nothing, destruction releases.
class TCollectionInfo : public TDataInfo {
    Q_OBJECT

public:
    // Display mode dmStructure, tree text "Collection", image and selected index 0.
    Q_INVOKABLE explicit TCollectionInfo(QObject *AOwner = nullptr);
    ~TCollectionInfo() override;

    // Only with it does SortSubData sort.
    bool DefaultSort() const { return FDefaultSort; }
    void SetDefaultSort(bool Value) { FDefaultSort = Value; }
    // At most one sub-data node, or every one of the first one's class or a subclass of it.
    bool IsHomogeneous() const;
    bool HoldsDataInfos() const { return !FSubData.empty(); }
    TDataInfo *FirstDataInfo() const { return FSubData.empty() ? nullptr : FSubData.front(); }

    // Observes the node, appends the registered instance (which it returns), becomes its parent with
    // the flag and notifies nmAddedChild unless updating.
    virtual TDataInfo *AddDataInfo(TDataInfo *ADataInfo, bool AParented);
    // Exception "datainfo not found in collection." for a node it does not hold. Otherwise stops
    // observing it (which may free it), drops the entry and, with the flag, notifies nmRemovedChild.
    // Returns the node, or null when it was freed.
    virtual TDataInfo *RemoveDataInfo(TDataInfo *ADataInfo, bool ARefresh);
    // Stops observing and drops every entry, last first, without notification.
    void ClearSubData();
    virtual void BeginUpdate();
    virtual void EndUpdate();
    virtual bool IsUpdating() const { return FUpdateCount > 0; }

    // In mvvmSelection, when homogeneous: the first node's menu for that mode copied into the
    // collection's own menu, with the collection as tag of the menu and of every item whose tag was 0.
    TPopupMenu *GetPopupMenu(TmvViewMode AViewMode) override;
    // One column "Name", width 1000.
    int GetListHeaderCount() const override { return 1; }
    QString GetListHeaders(int AIndex) const override;
    int GetListHeaderWidths(int AIndex) const override;
    // "COLLECTION-$" and the address in hexadecimal (at least 4 digits).
    void UpdateBookmark() override;
    // The node's handling, then on nmRemoved RemoveDataInfo without refresh.
    void DataNotify(TNotifyMode AMode, void *AData, TDataInfo *ADataInfo, void *AUserData) override;
    void SortSubData(int AColumn, TmvSortDirection ADirection) override;
    void ReadSubData(void *AUserData) override;
    void ReleaseSubData(bool AForce) override;
    // The node's insertion, then nmAddedChild unless updating.
    void AddParentedDataInfo(TDataInfo *ADataInfo, int AIndex) override;
    // Drops the parent link and removes with refresh.
    void RemoveParentedDataInfo(TDataInfo *ADataInfo) override;

protected:
    // The data pointer the collection observes its entries with: itself.
    virtual void *ObserverData() { return this; }

private:
    int FUpdateCount = 0;
    bool FDefaultSort = false;
    TPopupMenu *FPopupMenu = nullptr;
};

class TmvBaseTextInfo;

// (this entry, piggyback node): fills the entry from the node it shows.
using TmvFillPiggybackDataEvent = BoundMethod<void(TmvBaseTextInfo *AInfo, TDataInfo *APiggyback)>;
using TmvFillPiggybackDataProc = std::function<void(TmvBaseTextInfo *AInfo, TDataInfo *APiggyback)>;
using TmvSetTextDisplayStylesEvent =
    BoundMethod<void(TmvBaseTextInfo *AInfo, TmvTreeDisplayRec &AStyles, TmvValueDisplayKind AKind)>;

// A class of text entries, the factory of a text collection: creates entries of one class.
class TmvBaseTextInfoClass {
public:
    TmvBaseTextInfoClass() = default;
    template <class T> static TmvBaseTextInfoClass of()
    {
        static_assert(std::is_base_of_v<TmvBaseTextInfo, T>, "a text entry class");
        TmvBaseTextInfoClass cls;
        cls.FCreate = [] { return static_cast<TmvBaseTextInfo *>(new T(nullptr)); };
        cls.FMeta = &T::staticMetaObject;
        return cls;
    }
    explicit operator bool() const { return FCreate != nullptr; }
    const QMetaObject *metaObject() const { return FMeta; }
    // A new entry without owner, then its CreateEx.
    TmvBaseTextInfo *CreateEx(const QString &AText, const QString &AGroupDisplay,
                              const QString &AGroup) const;
    TmvBaseTextInfo *CreateEx(const QString &AText, const TmvFillPiggybackDataProc &AProc,
                              TDataInfo *APiggyback, const QString &AGroupDisplay,
                              const QString &AGroup) const;

private:
    TmvBaseTextInfo *(*FCreate)() = nullptr;
    const QMetaObject *FMeta = nullptr;
};

// A collection that makes its entries itself from texts, through its factory class ResultClass.
class TmvBaseTextCollection : public TCollectionInfo {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TmvBaseTextCollection(QObject *AOwner = nullptr);
    ~TmvBaseTextCollection() override;

    // Text width of new entries when not 0.
    int BaseWidth() const { return FBaseWidth; }
    void SetBaseWidth(int Value) { FBaseWidth = Value; }
    // TmvBaseTextInfo after construction; an empty class makes AddTextEntry fail.
    TmvBaseTextInfoClass ResultClass() const { return FResultClass; }
    void SetResultClass(const TmvBaseTextInfoClass &Value) { FResultClass = Value; }
    bool ItemsAreEditable() const { return FItemsAreEditable; }
    // On a change every text entry gets CanEditText and ItemsAreEditable equal to the value.
    virtual void SetItemsAreEditable(bool Value);
    TDataInfoGetPopupMenuEvent OnGetPopupMenu;

    // EAssertionFailed "Factory Class MUST be defined: TmvBaseTextCollection.AddTextEntry" without a
    // factory class. The new entry takes the collection's ItemsAreEditable (also as CanEditText) and
    // CheckSupportEnabled, the image index as image and selected index, and BaseWidth when not 0.
    TmvBaseTextInfo *AddTextEntry(const QString &AText, const QString &AGroup, bool AParented,
                                  int AImageIndex, const QString &AGroupDisplay);
    // An entry that shows the node through the callback (same assertion).
    TmvBaseTextInfo *AddPiggyBackEntry(TDataInfo *ADataInfo, const TmvFillPiggybackDataProc &AProc,
                                       bool AParented);
    // Image and selected index.
    void SetImageIndices(int AIndex);
    // SortSubData by column 0 (which sorts only with DefaultSort); with ARefresh nmSortSequenceChanged;
    // with ARecursive every text entry sorts too (without refresh).
    virtual void Sort(TmvSortDirection ADirection, bool ARecursive, bool ARefresh);
    // Every text entry, last first, releases its data and is removed without refresh.
    virtual void ReleaseData();

    // OnGetPopupMenu when assigned, else the collection's.
    TPopupMenu *GetPopupMenu(TmvViewMode AViewMode) override;
    bool GetSubDataGroupable() const override { return true; }
    // No aggregate; grouping for positions above 0.
    TmvGroupInfo GetListHeaderGroupInfos(int AIndex) const override;

private:
    int FBaseWidth = 0;
    TmvBaseTextInfoClass FResultClass;
    bool FItemsAreEditable = false;
};

// One column of a text entry. List column 0 is the entry's text, list column k the column at k - 1.
struct TmvColumnData {
    QString Name;
    QString Value; // the display text
    Variant VarValue;
    Variant GroupValue;
    Variant GroupDisplay;
    int Width = 0;
    TAlignment Alignment = taLeftJustify;
    TFormatType FormatType = fmtText;
};

// A text entry with optional list columns, grouping, mail-merge data and a piggyback node whose data it
// shows. Its own sub-data is observed without data pointer.
class TmvBaseTextInfo : public TmvBaseTextCollection {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TmvBaseTextInfo(QObject *AOwner = nullptr);
    ~TmvBaseTextInfo() override;

    // The virtual constructors: run right after construction. Store the texts and renew the bookmark;
    // the piggyback form then sets the piggyback node with the callback.
    virtual void CreateEx(const QString &AText, const QString &AGroupDisplay, const QString &AGroup);
    virtual void CreateEx(const QString &AText, const TmvFillPiggybackDataProc &AProc, TDataInfo *APiggyback,
                          const QString &AGroupDisplay, const QString &AGroup);

    QString Text() const { return FText; }
    // On a change: stored, bookmark renewed, nmChanged.
    void SetText(const QString &Value);
    QString Group() const { return FGroup; }
    QString GroupDisplay() const { return FGroupDisplay; }
    QString Caption() const { return FCaption; }
    // On a change: stored, nmSortSequenceChanged.
    void SetGroup(const QString &Value);
    void SetGroupDisplay(const QString &Value);
    void SetCaption(const QString &Value);
    bool CanEditText() const { return FCanEditText; }
    void SetCanEditText(bool Value) { FCanEditText = Value; }
    int64_t DBID() const { return FDBID; }
    void SetDBID(int64_t Value) { FDBID = Value; }
    int TextWidth() const { return FTextWidth; }
    void SetTextWidth(int Value) { FTextWidth = Value; }
    // clDefault: no colour of its own.
    TColor BackgroundColor() const { return FBackgroundColor; }
    void SetBackgroundColor(TColor Value) { FBackgroundColor = Value; }
    void *ExternalData() const { return FExternalData; }
    void SetExternalData(void *Value) { FExternalData = Value; }
    TDataInfo *PiggybackDataInfo() const { return FPiggybackDataInfo; }
    // Another node: stops observing the old one, observes the new one (keeping the registered instance)
    // and fills the entry.
    virtual void SetPiggybackDataInfo(TDataInfo *Value);
    TmvFillPiggybackDataEvent OnFillPiggybackData;
    TmvFillPiggybackDataProc OnFillPiggybackDataProc;
    TmvSetTextDisplayStylesEvent OnSetTextDisplayStyles;

    // ---- Columns
    int ColumnCount() const { return int(FColumns.size()); }
    const TmvColumnData &Column(int AIndex) const { return FColumns.at(size_t(AIndex)); }
    // Name, the value's text (empty for Null), the value, Null group value and display, the width.
    void AddColumn(const QString &AName, const Variant &AValue, int AWidth);
    // An empty column; its 1-based position.
    int AddColumn();
    // Position 1 and up (EAssertionFailed below); empty columns are appended until it exists.
    void SetColumnData(int APosition, const QString &AName, int AWidth, const Variant &AValue);
    void SetColumnData(int APosition, const QString &AName, TFormatType AFormat, TAlignment AAlignment,
                       int AWidth, const Variant &AValue);
    void SetColumnData(int APosition, const QString &AName, TFormatType AFormat, TAlignment AAlignment,
                       int AWidth, const Variant &AGroupValue, const Variant &AGroupDisplay,
                       const QString &ADisplayText, const Variant &AValue);
    // Appends columns "Column_<n>" (Null, width 50) until the position exists; a different display text
    // becomes text and value of the column and notifies nmChanged. Nothing below position 1.
    void SetColumnValues(int APosition, const QString &AText);
    // The display text; empty out of range.
    QString GetColumnValues(int APosition) const;

    // ---- Sub-data
    // AddDataInfo and RemoveDataInfo work as the collection's, with no data pointer.
    // An entry of this class with the image as image and selected index, this entry's
    // CheckSupportEnabled and TextWidth.
    TmvBaseTextInfo *AddTextEntry(const QString &AText, const QString &AGroup, bool AParented,
                                  int AImageIndex, const QString &AGroupDisplay);
    void BeginUpdate() override;
    void EndUpdate() override;
    bool IsUpdating() const override { return FOwnUpdateCount > 0; }

    // Stores the handler or the callback, then sets the piggyback node.
    void SetPiggybackData(TDataInfo *ADataInfo, const TmvFillPiggybackDataEvent &AEvent);
    void SetPiggybackData(TDataInfo *ADataInfo, const TmvFillPiggybackDataProc &AProc);
    // Runs FillPiggybackData for nmChanged, nmReload and nmRefreshDisplay of the piggyback node.
    virtual void PiggybackDataNotify(TNotifyMode AMode, void *AData, TDataInfo *ADataInfo, void *AUserData);
    // OnFillPiggybackData when assigned, else the callback, with this entry and the piggyback node.
    virtual void FillPiggybackData();
    // "name=value" lines of every mail-merge field of the source; nothing for null.
    virtual void AssignMailMerge(TDataInfo *ASource);
    // The collection's change, and CanEditText becomes the value.
    void SetItemsAreEditable(bool Value) override;

    // ---- Overrides
    QString GetTreeText() const override { return FText; }
    void SetTreeText(const QString &Value) override { SetText(Value); }
    bool GetTreeTextEditingEnabled() const override { return FCanEditText; }
    // "TmvBaseTextInfo:" and the address as a decimal number.
    void UpdateBookmark() override;
    // A column's display text by name (ignoring case), else the mail-merge value, else the node's answer.
    QString GetInfoByName(const QString &AName) const override;
    bool ExistsInfoByName(const QString &AName) const override;
    // A column's value by name, else Null.
    Variant GetValueByName(const QString &AName) const override;
    int GetListHeaderCount() const override { return ColumnCount() + 1; }
    QString GetListHeaders(int AIndex) const override;
    int GetListHeaderWidths(int AIndex) const override;
    QString GetListColumns(int AIndex) const override;
    TAlignment GetListColumnAlign(int AIndex) const override;
    TFormatType GetListColumnFormat(int AIndex, QString &AUserFormat) const override;
    bool GetListColumnCanEdit(int AIndex) const override;
    Variant GetListSortColumns(int AIndex) const override;
    TmvGroupValues GetListGroupColumnValues(int AIndex) const override;
    // Column 0 changes Text (without a new bookmark); column k calls SetColumnValues(k, text).
    void SetColumnValue(const QString &AValue, int AColumn) override;
    // OnGetPopupMenu, else the piggyback node's menu, else the collection's.
    TPopupMenu *GetPopupMenu(TmvViewMode AViewMode) override;
    QString GetMailMerge(int AIndex) const override;
    QString GetMailMergeFieldName(int AIndex) const override;
    int GetMailMergeFieldCount() const override { return FMailMerge->count(); }
    void SetTreeDisplayStyles(QWidget *AControl, TmvTreeDisplayRec &AStyles,
                              TmvValueDisplayKind AKind) override;

protected:
    void *ObserverData() override { return nullptr; }

private:
    void notifyChanged(TNotifyMode AMode);
    void ensureColumns(int ACount, bool ANamed);

    QString FText;
    QString FGroup;
    QString FGroupDisplay;
    bool FCanEditText = false;
    int64_t FDBID = 0;
    QString FCaption;
    int FTextWidth = 300;
    TColor FBackgroundColor = clDefault;
    void *FExternalData = nullptr;
    TDataInfo *FPiggybackDataInfo = nullptr;
    std::vector<TmvColumnData> FColumns;
    std::unique_ptr<StringList> FMailMerge;
    int FOwnUpdateCount = 0;
};

// ==== Selection store and native fields
// ======================================================================

// A tree of stores holding a selection of nodes (for example the nodes being dragged). Each store
// observes its node, which keeps the node alive; a node that reports nmRemoved while the store is not
// locked leaves it (a child store is removed from its owner and freed, a top-level store drops the node).
// The store owns its child stores.
class TmvDataInfoStore {
public:
    TmvDataInfoStore();
    explicit TmvDataInfoStore(TDataInfo *ADataInfo); // CreateEx
    ~TmvDataInfoStore();
    TmvDataInfoStore(const TmvDataInfoStore &) = delete;
    TmvDataInfoStore &operator=(const TmvDataInfoStore &) = delete;

    int LockCount() const { return FLockCount; }
    TDataInfo *DataInfo() const { return FDataInfo; }
    // The same node changes nothing; the old node stops being observed, the new one is observed (the
    // registered instance is kept).
    void SetDataInfo(TDataInfo *Value);
    TmvDataInfoStore *OwnedBy() const { return FOwnedBy; }

    // ---- The list of child stores
    int Count() const { return int(FItems.size()); }
    // EListError out of range.
    TmvDataInfoStore *Items(int AIndex) const { return GetItem(AIndex); }
    TmvDataInfoStore *GetItem(int AIndex) const;
    // Replaces (and frees) the store at the index.
    void SetItem(int AIndex, TmvDataInfoStore *AStore);
    // Takes the store over.
    int Add(TmvDataInfoStore *AStore);
    // Frees the store at the index.
    void Delete(int AIndex);
    // Takes the store out; the caller owns it then. Null when it is not in the list.
    TmvDataInfoStore *Extract(TmvDataInfoStore *AStore);
    // Frees the store when it is in the list.
    void Remove(TmvDataInfoStore *AStore);
    void Clear();

    // A new child store holding the node.
    TmvDataInfoStore *AddDataInfo(TDataInfo *ADataInfo);
    // The first lock locks the node and every child store; Lock on a locked store does nothing.
    void Lock();
    // The unlock that takes the count from 1 to 0 unlocks the child stores, then the node.
    void Unlock();
    // The nodes of the child stores in order; with the flag each followed by those of its own children,
    // depth first. The store's own node is not included.
    TmvDataInfoArray AsDataInfoArray(bool AWithChildren) const;
    // The own node or any descendant store's node is the node.
    bool ContainsDataInfo(const TDataInfo *ADataInfo) const;
    bool ContainsAnyDataInfo(const TmvDataInfoArray &ADataInfos) const;
    // The own node or any descendant's node has one of the nodes as parent.
    bool ContainsAnyParentDataInfo(const TmvDataInfoArray &ADataInfos) const;
    // The own node or any descendant's node has the node as parent.
    bool AnyDataInfoHasParent(const TDataInfo *ADataInfo) const;

    // Every child store holds a node of the first child's node's class (or a subclass); true when empty.
    bool IsFirstLevelHomogeneous() const;
    // The same at every level, against the first child's node's class.
    bool IsHomogeneous() const;
    bool HoldsDataInfos() const;
    TDataInfo *FirstDataInfo() const;

private:
    void DataInfoNotify(TNotifyMode AMode, void *AData, TDataInfo *ADataInfo, void *AUserData);
    void added(TmvDataInfoStore *AStore);
    void removed(TmvDataInfoStore *AStore);
    bool homogeneousAgainst(const QMetaObject *AClass) const;

    int FLockCount = 0;
    TDataInfo *FDataInfo = nullptr;
    TmvDataInfoStore *FOwnedBy = nullptr;
    std::vector<TmvDataInfoStore *> FItems;
};

enum TmvValidationMode : uint8_t { mvvmUnknown, mvvmNewRecord, mvvmSaveRecord };

struct TmvNativeFieldInfo {
    Variant Data;
    TVarType DataType = varEmpty;
    bool Modified = false;
    QString FieldName;
    QString Description;
    bool IsPublic = false;
};

// (name, out data index) -> found.
using TmvNativeFieldIndexFind = BoundMethod<bool(const QString &AName, int &AIndex)>;

// The named, typed values of a node's record with per-field change flags, found by name ignoring case.
class TmvNativeFields {
public:
    explicit TmvNativeFields(TDataInfo *ADataInfo);
    virtual ~TmvNativeFields();
    TmvNativeFields(const TmvNativeFields &) = delete;
    TmvNativeFields &operator=(const TmvNativeFields &) = delete;

    TDataInfo *DataInfo() const { return FDataInfo; }
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }
    bool DataAvailable() const { return FDataAvailable; }
    void SetDataAvailable(bool Value) { FDataAvailable = Value; }
    TmvNativeFieldIndexFind OnGetFieldIndex;

    // A name that is found changes nothing; otherwise a Null field is appended and the change
    // notification runs.
    void AddField(const QString &AName, const QString &ADescription, TVarType AVarType, bool AIsPublic);
    // Description = name, not public.
    void AddDataField(const QString &AName, TVarType AVarType);
    // The data becomes a copy of the defaults; the additional fields are forgotten; the names stay.
    void InitializeFields(const std::vector<TmvNativeFieldInfo> &ADefaults);
    // OnGetFieldIndex when assigned, else the name list; then the additional fields.
    bool FindFieldIndex(const QString &AName, int &AIndex) const;
    int FieldCount() const { return int(FData.size()); }
    // By data index; Null/empty/false/256 out of range.
    QString FieldName(int AIndex) const;
    QString FieldCaption(int AIndex) const;
    TVarType FieldType(int AIndex) const;
    // Kept for the library's users; nothing in this program calls it.
    bool FieldModified(int AIndex) const;
    bool FieldPublic(int AIndex) const;
    // By name; Null, empty, 256 (the string type code), false and false for an unknown name.
    Variant GetFieldData(const QString &AName) const;
    QString GetFieldDescription(const QString &AName) const;
    TVarType GetFieldType(const QString &AName) const;
    bool GetFieldModified(const QString &AName) const;
    bool GetFieldPublic(const QString &AName) const;
    // Adds the field when unknown (type of the value); a value that differs from the stored one (same
    // type and value, ANSI and Unicode strings one type, numbers within tolerance) is stored, the field
    // marked modified unless updating, and the change notification runs.
    void SetFieldData(const QString &AName, const Variant &AValue);
    // The data index (the one FieldName, FieldCaption ... take) of the first field, in name order, whose
    // description equals the caption, ignoring case; -1 when none.
    int CaptionIndex(const QString &ACaption) const;
    // Every value Null, every flag off, Modified and DataAvailable false.
    virtual void ClearData();
    // Every value the empty value of its type (zero date, empty text, false, else the integer 0).
    virtual void PresetData();
    void ResetFieldModifiedFlags();
    virtual void LoadFieldData();
    virtual void SaveFieldData();
    // Valid in the base.
    virtual void ValidateFieldData(TmvValidationMode AMode, bool &AValid);
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }

protected:
    // Sets Modified unless updating.
    virtual void Changed();
    virtual void NeedAdditionalFields();
    const TmvNativeFieldInfo *fieldByName(const QString &AName) const;

    int FUpdateCount = 0;
    std::unique_ptr<StringList> FFields;
    std::unique_ptr<StringList> FAdditionalFields;
    std::vector<TmvNativeFieldInfo> FData;
    TDataInfo *FDataInfo;
    bool FModified = false;
    bool FDataAvailable = false;
};

// ==== Popup menu of the data-object tree
// =====================================================================

// Where a data-object menu was opened.
struct TOriginInformation {
    QPointer<QWidget> ParentForm;
    QPointer<QWidget> CallingControl;
    QString TextTag;
    QPointer<TDataInfo> CallingDataInfo;
    void SetTextTag(const QString &AText) { TextTag = AText; }
};

// A popup menu that remembers where it was opened.
class ImvDataInfoMenu {
public:
    static constexpr const char *IID = "{F7BDD6FB-DDB0-40C3-B314-5DD257D90A80}";
    virtual ~ImvDataInfoMenu() = default;
    virtual TOriginInformation GetCallingInfo() const = 0;
    virtual void SetCallingInfo(const TOriginInformation &AInfo) = 0;
    virtual void DataInfoPopup(int X, int Y, const QString &ATextTag, TDataInfo *ADataInfo,
                               QWidget *AControl) = 0;
};

// The shared popup menus' class once the module has started.
class TOldInternalPopupMenu : public TPopupMenu, public ImvDataInfoMenu {
    Q_OBJECT

public:
    explicit TOldInternalPopupMenu(QObject *AOwner = nullptr);

    TOriginInformation CallingInfo() const { return FCallingInfo; }
    TOriginInformation GetCallingInfo() const override { return FCallingInfo; }
    void SetCallingInfo(const TOriginInformation &AInfo) override { FCallingInfo = AInfo; }
    // Records the control, its form (the nearest form along the control's owners; none when the chain
    // reaches an owner that is neither form nor control), the text tag and the node; the control becomes
    // the popup component; the menu opens at the screen position (X, Y).
    void DataInfoPopup(int X, int Y, const QString &ATextTag, TDataInfo *ADataInfo,
                       QWidget *AControl) override;

private:
    TOriginInformation FCallingInfo;
};

// ==== Data-object registry
// ===================================================================================
//
// The observed nodes by bookmark: every observer of one bookmark shares one instance. Registration and
// release run under DataRegistrationLock, the id counter under DataInfoIDLock. A background task on the
// default thread pool releases, every DataInfoGarbageInterval milliseconds, the nodes of RecentDataInfos
// whose last use lies more than 5 seconds back. Nothing in this module puts nodes there.

// One change handler of the registration list; two count as the same when their routines are (the
// bound object is not compared).
using TmvRegistrationChangeEvent = BoundMethod<void(TDataRegistrationList *Sender)>;

class TmvNotifyObject {
public:
    explicit TmvNotifyObject(const TmvRegistrationChangeEvent &ANotify) : FOnNotify(ANotify) {}
    bool IsSame(const TmvRegistrationChangeEvent &ANotify) const { return FOnNotify.sameRoutine(ANotify); }
    TmvRegistrationChangeEvent FOnNotify;
};

// Sorted by bookmark, ignoring case; a duplicate bookmark raises the list's duplicate error. The object
// of each entry is the node (not owned).
class TDataRegistrationList : public StringList {
public:
    TDataRegistrationList();
    ~TDataRegistrationList() override;

    // Null gives null. A registered bookmark gives the registered instance (with AAddToList the given
    // node is freed when it is another one). Otherwise, with the flag, the node is added and marked.
    TDataInfo *RegisterData(TDataInfo *ADataInfo, bool AAddToList);
    // A node with observers, or whose bookmark is not registered, comes back unchanged. Otherwise its
    // entry goes; a locked node comes back, an unlocked one leaves RecentDataInfos and is freed (null).
    TDataInfo *UnRegisterData(TDataInfo *ADataInfo);
    TDataInfo *FindDataInfo(const QString &ABookmark) const;
    bool ExistsDataInfo(const TDataInfo *ADataInfo) const;
    TDataInfo *Items(int AIndex) const;
    // A node without observers and locks leaves RecentDataInfos and is freed. Run under
    // DataRegistrationLock.
    void CheckRemove(TDataInfo *ADataInfo);
    void RemoveDataInfoFromGarbage(TDataInfo *ADataInfo);
    // Calls BroadcastCMD of every registered node; a node that leaves the list meanwhile is skipped.
    void SafeBroadcastCommand(TDataInfo *ASender, const QString &ACommand, TmvBroadcastRecipients ARecipients,
                              int AData);
    // Adds the handler unless one with the same routine is there.
    void RegisterChangeNotification(const TmvRegistrationChangeEvent &ANotify);
    // Removes the first entry with the same routine.
    void UnRegisterChangeNotification(const TmvRegistrationChangeEvent &ANotify);
    bool ListChanged() const { return FListChanged; }

protected:
    void changed() override;

private:
    friend class TDataInfo;
    // Adds the node under its bookmark and marks it registered here.
    void addNode(TDataInfo *ADataInfo);

    std::vector<std::unique_ptr<TmvNotifyObject>> FNotificationList;
    bool FListChanged = false;
};

// RecentDataInfos: nodes kept a short time after their last use, by bookmark (case-sensitive). Every
// operation holds the dictionary's own lock.
class TRecentDataInfos {
public:
    void Add(const QString &ABookmark, TDataInfo *ADataInfo);
    bool Remove(const QString &ABookmark);
    // Removes every entry that holds the node, whatever its key.
    void RemoveNode(const TDataInfo *ADataInfo);
    bool ContainsKey(const QString &ABookmark) const;
    TDataInfo *Get(const QString &ABookmark) const;
    int Count() const;
    std::vector<std::pair<QString, TDataInfo *>> Snapshot() const;

private:
    mutable std::mutex FLock;
    std::map<QString, TDataInfo *> FItems;
};

// Null before the start-up and after the end.
extern TDataRegistrationList *DataRegistration;
extern TRecentDataInfos *RecentDataInfos;
// Guards observer registration and the release on the last unlock (re-entrant).
extern std::recursive_mutex DataRegistrationLock;
// Guards the id counter.
extern std::mutex DataInfoIDLock;
// While true a node releases its loaded sub-data only when forced or destroyed; true after start-up.
extern bool KeepSubDataLoaded;
// True while the background task's body runs.
extern std::atomic<bool> GarbageTaskRunning;
// The pause of the background task between two rounds, in milliseconds: 100.
constexpr int DataInfoGarbageInterval = 100;
// How long a node of RecentDataInfos is kept after its last use: 5 seconds, in days.
constexpr double DataInfoGarbageAge = 5.0 / 86400.0;

// The next node id (the counter starts at 1).
uint64_t NextDataInfoID();
// Adds an observer; the node is registered under its bookmark when it had none. Returns the registered
// instance, which may be another node than the given one (that one is then freed).
TDataInfo *RegisterDataInfoNotify(TDataInfo *ADataInfo, void *AData, const TDataNotifyEvent &ANotifyEvent);
// Removes the node's observer entries of that handler (same routine bound to the same object) and data
// pointer; returns the node, or null when that freed it.
TDataInfo *UnregisterDataInfoNotify(TDataInfo *ADataInfo, void *AData, const TDataNotifyEvent &ANotifyEvent);
// The body of the background task (exposed for the module).
void DataInfoGarbageLoop();

// The classes the data-object tree streams (TmvBaseTextInfo and TmvBaseTextCollection after start-up).
const ComponentClassFactory &DataInfoStreamClasses();

// ==== Module
// =================================================================================================

// Nested start-ups and ends count; only the first start and the last end work.
void startDDSystem();
void finishDDSystem();

} // namespace mv
