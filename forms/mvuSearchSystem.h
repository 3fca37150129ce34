#pragma once
// The search system: search-as-you-type over providers. A search index manager asks each of its providers
// for hits and shows them in a drop-down tree grouped by provider (one group row per provider, then its hit
// rows); choosing a row hands the hit to the application.
//
// - TmvSearchData: one hit; TmvCustomSearchProviderItem: one provider inside a manager;
// - TmvCustomSearchIndexManager / TmvSearchIndexManager: the providers, the search, the result tree with its
//   row budget, selection and keyboard movement;
// - TmvSearchIndexProvider with its properties object: the form-level description of one provider, which
//   creates the matching provider item in its manager;
// - the two database providers: the search index table sysSearchIndex (TmvSearchProviderDBSearchIndexItem)
//   and direct SQL over one table (TmvSearchProviderSQLItem), with their properties classes. The in-memory
//   provider is in mvuSearchSystemCustomProvider.h.
//
// Search texts typed by the user go into SQL as escaped literals, and their LIKE wildcards ("%", "_") are
// escaped for the dialect, so they match themselves.
//
// Events are std::function; a Sender is the object that fires (a provider item, a search edit, ...).
#include "base/mviDataSet.h"
#include "base/mvuSysUtils.h"
#include "platform/VirtualStringTree.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mv {

class TSQLObject;
class TmvCustomSearchProviderItem;
class TmvCustomSearchIndexManager;
class TmvSearchIndexManager;
class TmvSearchIndexProvider;

// ---- Hits and types ---------------------------------------------------------------------------------------

// One hit: the texts of the two columns, where it comes from and how it is shown.
struct TmvSearchData {
    QString AValue;
    QString ADescription;
    int ATableClass = 0;
    int AFieldClass = 0;
    int64_t AForeignID = -1; // the record's key
    int AImageIndex = -1;
    void *ACustomData = nullptr;
    QString AKey;
};
using TmvSearchDataArray = std::vector<TmvSearchData>;

enum TmvTreeMovement { tmvFirst, tmvLast, tmvDown, tmvUp, tmvPageDown, tmvPageUp };
enum TmvCaptionType { ctCaption1, ctCaption2 };
enum TmvSearchSystemKind { sstWildcardStartEnd, sstWildcardStart, sstWildcardEnd, sstWildcardNone };
// A provider code: at most 5 characters (longer texts are cut where one is stored).
using TmvSearchString = QString;
constexpr int TmvSearchStringMaxLength = 5;

using TmvNotifyEvent = std::function<void(QObject *Sender)>;
using TmvSelectItemNotifyEvent = std::function<void(QObject *Sender, int ATableClass, int64_t AForeignID,
                                                    void *ACustomData, bool &AHandled)>;
using TmvSelectGroupNotifyEvent = std::function<void(QObject *Sender, const QString &ASearchText, bool &AHandled)>;
using TmvSearchNotifyEvent = TmvSelectGroupNotifyEvent;
using TmvLoadCaptionValue = std::function<QString(QObject *Sender, TmvCaptionType ACaptionType,
                                                  const Variant &AValue, bool &AHandled)>;
using TmvSelectOnlyTextNotifyEvent = std::function<void(QObject *Sender, const QString &AText)>;
using TmvItemNotify = std::function<void(CollectionItem *Item, TCollectionNotification Action)>;
using TmvSearchSelectItem =
    std::function<void(QObject *Sender, TmvCustomSearchProviderItem *AProvider, int ATableClass,
                       int64_t AForeignID, void *ACustomData, bool &AHandled)>;
using TmvSearchSelectGroup = std::function<void(QObject *Sender, TmvCustomSearchProviderItem *AProvider,
                                                const QString &ASearchText, bool &AHandled)>;

// ---- Provider items ---------------------------------------------------------------------------------------

// One provider inside a manager's collection. Hits live in the item until its next search or ClearResults.
class TmvCustomSearchProviderItem : public QObject, public CollectionItem {
    Q_OBJECT

public:
    explicit TmvCustomSearchProviderItem(Collection *ACollection);
    ~TmvCustomSearchProviderItem() override;

    const QString &Name() const { return FName; }
    void SetName(const QString &Value) { FName = Value; }
    // Stored upper-cased: the code a "code:" prefix of the search text selects.
    const QString &SearchFilter() const { return FSearchFilter; }
    void SetSearchFilter(const QString &Value);
    const TmvSearchDataArray &SearchResult() const { return FSearchResult; }
    int SearchRecordCount() const { return int(FSearchResult.size()); }
    const QString &SearchGroupCaption() const { return FSearchGroupCaption; }
    void SetSearchGroupCaption(const QString &Value) { FSearchGroupCaption = Value; }
    int FolderImageIndex() const { return FFolderImageIndex; }
    void SetFolderImageIndex(int Value) { FFolderImageIndex = Value; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value) { FImageIndex = Value; }
    void *CustomData() const { return FCustomData; }
    void SetCustomData(void *Value) { FCustomData = Value; }
    bool Active() const { return FActive; }
    void SetActive(bool Value) { FActive = Value; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    // How many hit rows the tree shows (set by the manager's row budget).
    int ResultItemCount() const { return FResultItemCount; }
    void SetResultItemCount(int Value) { FResultItemCount = Value; }
    // The hit chosen last; -1 after a new search started.
    int LastResultIndex() const { return FLastResultIndex; }
    // Order among the providers of a manager; -1 comes last.
    int SearchSequenceIndex() const { return FSearchSequenceIndex; }
    void SetSearchSequenceIndex(int Value) { FSearchSequenceIndex = Value; }

    TmvSearchNotifyEvent OnProviderClick;
    TmvSelectItemNotifyEvent OnSelectItem;
    TmvSelectGroupNotifyEvent OnSelectGroup;
    TmvLoadCaptionValue OnLoadCaptionValue;

    // Empties the hits.
    virtual void ClearResults();
    // Does nothing here.
    virtual void SearchFinished();
    // LastResultIndex becomes -1.
    virtual void SearchStarted();
    // Looks for AText; the concrete providers fill the hits. Does nothing here and gives 0.
    virtual int Search(const QString &AText, const QString &ACodes, const TmvSearchString &ASearchCode);
    // OnProviderClick, then OnSelectGroup, each when assigned.
    virtual void DoProviderClick(QObject *Sender, const QString &ASearchText, bool &AHandled);
    // OnSelectItem when assigned.
    virtual void DoSelectItem(QObject *Sender, int ATableClass, int64_t AForeignID, void *ACustomData,
                              bool &AHandled);
    // Each concrete item answers its name; the base answers nothing.
    virtual QString GetProviderName() const;

    // A copy of hit Index; outside the hits an empty hit (classes 0, foreign ID and image -1).
    TmvSearchData GetItem(int Index) const;
    // Chooses hit Index: LastResultIndex becomes Index and, for a valid hit, DoSelectItem runs with the item
    // as Sender.
    void SelectResult(int Index);

protected:
    void AddResult(const TmvSearchData &AData) { FSearchResult.push_back(AData); }
    TmvSearchDataArray FSearchResult;

private:
    QString FName;
    QString FSearchFilter;
    QString FSearchGroupCaption;
    int FFolderImageIndex = -1;
    int FImageIndex = -1;
    void *FCustomData = nullptr;
    bool FActive = true;
    bool FEnabled = true;
    int FResultItemCount = 0;
    int FLastResultIndex = -1;
    int FSearchSequenceIndex = -1;
};

// A provider over a database connection. The connection is forgotten when its component is destroyed.
class TmvSearchProviderCustomDatabaseItem : public TmvCustomSearchProviderItem, public ImvDBConnectionBinding {
    Q_OBJECT

public:
    explicit TmvSearchProviderCustomDatabaseItem(Collection *ACollection);
    ~TmvSearchProviderCustomDatabaseItem() override;

    const std::shared_ptr<ImvDBConnection> &Connection() const { return FConnection; }
    // Also sets ConnectionName to the connection component's name.
    void SetConnection(const std::shared_ptr<ImvDBConnection> &AConnection) override;
    std::shared_ptr<ImvDBConnection> GetConnection() override { return FConnection; }
    const QString &ConnectionName() const { return FConnectionName; }
    // A different name is looked up in the connection registry; a registered connection is taken, an empty
    // name clears the connection.
    void SetConnectionName(const QString &Value);

private:
    void watch();
    std::shared_ptr<ImvDBConnection> FConnection;
    QString FConnectionName;
    QMetaObject::Connection FWatch;
};

// Makes a provider item of one class in a collection.
using TmvSearchProviderItemClass = TmvCustomSearchProviderItem *(*)(Collection *ACollection);
template <class T> TmvCustomSearchProviderItem *makeSearchProviderItem(Collection *ACollection)
{
    return new T(ACollection);
}

// The providers of a manager. Items are announced to OnItemNotify: an added item after it joined, an item
// being extracted or deleted before it leaves.
class TmvSearchProviderCollection : public Collection {
public:
    explicit TmvSearchProviderCollection(QObject *AOwner);
    ~TmvSearchProviderCollection() override;

    QObject *Owner() const { return FOwner; }
    int Count() const { return count(); }
    // The item of that name (ignoring case), else a new plain item of that name at the end.
    TmvCustomSearchProviderItem *Add(const QString &AName);
    // A new item of the class at the end.
    TmvCustomSearchProviderItem *AddItemOfClass(TmvSearchProviderItemClass AClass);
    template <class T> T *AddItem() { return static_cast<T *>(AddItemOfClass(&makeSearchProviderItem<T>)); }
    int FindItemIndex(const QString &AName) const;
    TmvCustomSearchProviderItem *FindItem(const QString &AName) const;
    TmvCustomSearchProviderItem *FindItemID(int AID) const;
    // EListError outside the items.
    TmvCustomSearchProviderItem *GetItem(int Index) const;
    void SetItem(int Index, const TmvCustomSearchProviderItem &Value);
    TmvCustomSearchProviderItem *Insert(int Index);
    // Deletes the item when it is one of ours.
    void RemoveItem(TmvCustomSearchProviderItem *AItem);

    TmvItemNotify OnItemNotify;

protected:
    CollectionItem *createItem() override;
    void notify(CollectionItem *Item, TCollectionNotification Action) override;

private:
    QObject *FOwner;
    TmvSearchProviderItemClass FNextClass = nullptr;
};

// ---- Manager ----------------------------------------------------------------------------------------------

class TmvCustomSearchIndexManager : public QObject {
    Q_OBJECT

public:
    explicit TmvCustomSearchIndexManager(QObject *AOwner = nullptr);
    ~TmvCustomSearchIndexManager() override;

    TmvSearchProviderCollection *Providers() const { return FProviders.get(); }
    // The providers in search order (SearchSequenceIndex, -1 last) as of the last search.
    const std::vector<TmvCustomSearchProviderItem *> &SortedProviders() const { return FSortedProviders; }
    // The providers with hits of the last search: the groups of the tree.
    const std::vector<TmvCustomSearchProviderItem *> &ResultProviders() const { return FResultProviders; }
    // The text searched last, without its code prefix.
    const QString &LastSearchText() const { return FLastSearchText; }

    VirtualStringTree *VirtualTree() const { return FVirtualTree; }
    // Attaches a tree (null detaches): installs the handlers and builds the columns; detaching empties the
    // tree and takes every handler off again. Not owned.
    void SetVirtualTree(VirtualStringTree *Value);
    // Extra rows PageDown and PageUp move on.
    int PageSize() const { return FPageSize; }
    void SetPageSize(int Value) { FPageSize = Value; }
    // Share of the first of two columns in percent; 0 (or above 90) splits half and half.
    int ColumnWidthPercent() const { return FColumnWidthPercent; }
    void SetColumnWidthPercent(int Value);
    int MaxChildCount() const { return FMaxChildCount; }
    void SetMaxChildCount(int Value) { FMaxChildCount = Value; }
    int TotalChildCount() const { return FTotalChildCount; }
    void SetTotalChildCount(int Value) { FTotalChildCount = Value; }
    int DataCount() const { return 0; }

    TmvNotifyEvent OnBeforeSearch;
    TmvNotifyEvent OnAfterSearch;
    // Not fired by the manager itself.
    TmvSelectItemNotifyEvent OnSelect;
    TmvSelectOnlyTextNotifyEvent OnSelectOnlyText;

    // Groups and rows from the providers with hits, with the row budget; then OnAfterSearch.
    virtual void BuildResultTree();
    // Fires OnBeforeSearch.
    virtual void BeforeSearch();
    // Fires OnSelectOnlyText.
    virtual void SelectOnlyText(const QString &AText);
    // Keeps the search order when providers come and go.
    virtual void ProviderNotify(CollectionItem *AItem, TCollectionNotification AAction);
    // OnBeforeSearch, no providers with hits, an empty tree.
    virtual void ClearSearch();
    // "C:text" with C of one to three characters searches with the code C (upper-cased): only providers
    // without a filter or with that filter search, the others' hits are cleared. Failures of a provider's
    // search reach the caller; the tree then keeps its previous content.
    virtual void DoSearch(const QString &AText, const QString &ACodes);

    // The focused group row: its provider's DoProviderClick; the focused hit row: that hit chosen. Without a
    // focused row: SelectOnlyText with the last search text unless it is blank.
    void DoSelect();
    void DoTreeMovement(TmvTreeMovement AMode);
    void DoTreePos1() { DoTreeMovement(tmvFirst); }
    void DoTreeEnd() { DoTreeMovement(tmvLast); }
    void DoTreeDown() { DoTreeMovement(tmvDown); }
    void DoTreeUp() { DoTreeMovement(tmvUp); }
    void DoTreePageDown() { DoTreeMovement(tmvPageDown); }
    void DoTreePageUp() { DoTreeMovement(tmvPageUp); }
    // Applies ColumnWidthPercent to an attached two-column tree.
    void ApplyTreeWidth();

    // Tree handlers.
    void VTAfterItemErase(VirtualStringTree *Sender, QPainter &TargetCanvas, PVirtualNode Node,
                          const QRect &ItemRect);
    void VTHotChange(VirtualStringTree *Sender, PVirtualNode OldNode, PVirtualNode NewNode);

    // The group row's provider, or the hit row's provider with the hit's index (-1 for a group row).
    TmvCustomSearchProviderItem *ProviderOfNode(PVirtualNode Node, int *AHitIndex = nullptr) const;

private:
    void sortProviders();
    void fillTree();
    void buildColumns();
    void detachTree();
    void VTGetText(VirtualStringTree *Sender, PVirtualNode Node, int Column, QString &CellText);
    void VTGetImageIndex(VirtualStringTree *Sender, PVirtualNode Node, int Column, int &ImageIndex);
    void VTInitChildren(VirtualStringTree *Sender, PVirtualNode Node, int &ChildCount);
    void VTMeasureItem(VirtualStringTree *Sender, PVirtualNode Node, int &NodeHeight);
    void VTPaintText(VirtualStringTree *Sender, QFont &Font, QColor &Color, PVirtualNode Node, int Column);

    std::unique_ptr<TmvSearchProviderCollection> FProviders;
    std::vector<TmvCustomSearchProviderItem *> FSortedProviders;
    std::vector<TmvCustomSearchProviderItem *> FResultProviders;
    QString FLastSearchText;
    QPointer<VirtualStringTree> FVirtualTree;
    QMetaObject::Connection FTreeWatch;
    int FPageSize = 0;
    int FColumnWidthPercent = 0;
    int FMaxChildCount = 5;
    int FTotalChildCount = 22;
};

class TmvSearchIndexManager : public TmvCustomSearchIndexManager {
    Q_OBJECT

public:
    explicit TmvSearchIndexManager(QObject *AOwner = nullptr);
};

// ---- Provider properties ----------------------------------------------------------------------------------

// The form-level description of one provider, owned by its TmvSearchIndexProvider. Concrete classes are
// registered by name (SearchIndexProviderClasses) and made with their owner as the only argument.
class TmvCustomSearchIndexProviderProperties : public QObject {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TmvCustomSearchIndexProviderProperties(mv::TmvSearchIndexProvider *AOwner);
    ~TmvCustomSearchIndexProviderProperties() override;

    TmvSearchIndexProvider *Owner() const { return FOwner; }
    // The item these properties describe; none while no item exists.
    TmvCustomSearchProviderItem *ProviderItem() const { return FProviderItem.data(); }
    void SetProviderItem(TmvCustomSearchProviderItem *AItem) { FProviderItem = AItem; }

    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }
    void *CustomData() const { return FCustomData; }
    void SetCustomData(void *Value) { FCustomData = Value; }
    const QString &Caption() const { return FCaption; }
    void SetCaption(const QString &Value) { FCaption = Value; }
    const QString &ImageName() const { return FImageName; }
    void SetImageName(const QString &Value) { FImageName = Value; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value) { FImageIndex = Value; }

    // Does nothing.
    virtual void PropertiesChanged();
    // After the properties were loaded.
    virtual void AfterLoad();
    // Pass the item's events to the owner component.
    virtual void DoSelectItem(QObject *Sender, int ATableClass, int64_t AForeignID, void *ACustomData,
                              bool &AHandled);
    virtual void DoSelectGroup(QObject *Sender, const QString &ASearchText, bool &AHandled);
    // Handled starts false; the owner's OnLoadCaptionValue when assigned, else an empty caption.
    virtual QString DoLoadCaptionValue(QObject *Sender, TmvCaptionType ACaptionType, const Variant &AValue,
                                       bool &AHandled);
    // Copies what this class shares with the source's class.
    virtual void DoAssign(TmvCustomSearchIndexProviderProperties *AProperties);
    // Caption and image (ImageIndex, or the registered image of ImageName when that is 0 or less) to the item.
    virtual void ApplyPropertiesToItem();
    // A new item of GetProviderItemClass in the manager's providers, its events bound to these properties.
    virtual TmvCustomSearchProviderItem *CreateProviderItem(TmvSearchIndexManager *AManager);
    // The base raises EAssertionFailed "GetProviderItemClass not declared.".
    virtual TmvSearchProviderItemClass GetProviderItemClass() const;

    // From other provider properties (between BeginUpdate and EndUpdate(true)): DoAssign. Nothing for null.
    void Assign(QObject *Source);
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate(bool AInvokeChanged);
    int UpdateCount() const { return FUpdateCount; }

private:
    TmvSearchIndexProvider *FOwner;
    QPointer<TmvCustomSearchProviderItem> FProviderItem;
    int FUpdateCount = 0;
    int FTag = 0;
    void *FCustomData = nullptr;
    QString FCaption;
    QString FImageName;
    int FImageIndex = 0;
};

// Properties of a provider over a database connection. The connection is forgotten when its component is
// destroyed.
class TmvCustomConnectionBasedProviderProperties : public TmvCustomSearchIndexProviderProperties {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TmvCustomConnectionBasedProviderProperties(mv::TmvSearchIndexProvider *AOwner);
    ~TmvCustomConnectionBasedProviderProperties() override;

    const std::shared_ptr<ImvDBConnection> &Connection() const { return FConnection; }
    // Also sets ConnectionName to the connection component's name.
    void SetConnection(const std::shared_ptr<ImvDBConnection> &Value);
    const QString &ConnectionName() const { return FConnectionName; }
    // A different name is looked up in the connection registry; an empty name clears the connection.
    void SetConnectionName(const QString &Value);

    // Resolves the connection name.
    void AfterLoad() override;
    void DoAssign(TmvCustomSearchIndexProviderProperties *AProperties) override;
    // The base part, then ConnectionName and Connection to the item.
    void ApplyPropertiesToItem() override;

private:
    void watch();
    std::shared_ptr<ImvDBConnection> FConnection;
    QString FConnectionName;
    std::unique_ptr<QObject> FConnector; // receives the connection component's destruction
};

// ---- Provider component -----------------------------------------------------------------------------------

// The form-level component of one provider: owns a properties object of a registered class and keeps the
// matching item in its manager while it has both.
class TmvSearchIndexProvider : public QObject {
    Q_OBJECT

public:
    explicit TmvSearchIndexProvider(QObject *AOwner = nullptr);
    ~TmvSearchIndexProvider() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    TmvSearchIndexManager *SearchIndexManager() const { return FSearchIndexManager; }
    // None removes the item; a manager while no item exists creates it.
    void SetSearchIndexManager(TmvSearchIndexManager *Value);
    const QString &SearchFilter() const { return FSearchFilter; }
    void SetSearchFilter(const QString &Value);
    int SearchSequenceIndex() const { return FSearchSequenceIndex; }
    void SetSearchSequenceIndex(int Value);
    // The registered name of the properties class; an unknown name gives no properties.
    QString PropertiesClassName() const;
    void SetPropertiesClassName(const QString &Value);
    const QMetaObject *PropertiesClass() const { return FPropertiesClass; }
    // A different class: new properties of that class and a new item.
    void SetPropertiesClass(const QMetaObject *Value);
    TmvCustomSearchIndexProviderProperties *Properties() const { return FProperties.get(); }
    template <class T> T *PropertiesAs() const { return qobject_cast<T *>(FProperties.get()); }
    // Kept for the library's users; nothing in this program calls it.
    // Copies the given properties into the own ones (Assign).
    void SetProperties(TmvCustomSearchIndexProviderProperties *Value);
    // The item in the manager; none while properties or manager are missing.
    TmvCustomSearchProviderItem *ProviderItem() const { return FProviderItem.data(); }

    TmvSearchSelectItem OnSelectItem;
    TmvSearchSelectGroup OnSelectGroup;
    TmvLoadCaptionValue OnLoadCaptionValue;

    // Fire OnSelectGroup / OnSelectItem with this component and its item.
    virtual void ProviderSelectGroup(const QString &ASearchText, bool &AHandled);
    virtual void ProviderSelectItem(int ATableClass, int64_t AForeignID, void *ACustomData, bool &AHandled);

    // Kept for the library's users; nothing in this program calls it.
    // Makes the item again from the properties.
    void PropertiesValueChanged();
    // After the component was loaded: the properties' AfterLoad, then a new item.
    void Loaded();

private:
    void createProviderItem();
    void removeProviderItem();
    bool FEnabled = true;
    QPointer<TmvSearchIndexManager> FSearchIndexManager;
    QMetaObject::Connection FManagerWatch;
    QString FSearchFilter;
    int FSearchSequenceIndex = -1;
    const QMetaObject *FPropertiesClass = nullptr;
    std::unique_ptr<TmvCustomSearchIndexProviderProperties> FProperties;
    QPointer<TmvCustomSearchProviderItem> FProviderItem;
};

// The registry of properties classes, made on first use; the module's start registers "SearchIndex Table"
// and "Database SQL", the custom-provider module "Custom Data".
TmvRegisteredClasses *SearchIndexProviderClasses();

// ---- Search index table provider ------------------------------------------------------------------------

// One table registration of the search index provider.
struct TmvSearchClassIndex {
    int ATableClass = 0;
    int AFieldClass = 0;
    int AImageIndex = -1;
    void *ACustomData = nullptr;
    TmvSearchString ASearchCode;
};

// Searches sysSearchIndex (SIXValue, SIXDescription, SIXForeignID, SIXTableClass, SIXFieldClass), at most
// 100 hits, values that begin with the text first; restricted to the registered tables when there are any.
class TmvSearchProviderDBSearchIndexItem : public TmvSearchProviderCustomDatabaseItem {
    Q_OBJECT

public:
    explicit TmvSearchProviderDBSearchIndexItem(Collection *ACollection);

    // The table registered last.
    const QString &TableName() const { return FTableName; }
    void SetTableName(const QString &Value) { FTableName = Value; }
    const std::vector<TmvSearchClassIndex> &Registrations() const { return FRegistrations; }

    // Registers the table (its class is the identifier hash of the name) with this field class once.
    void RegisterTable(const QString &ATableName, int AIndex, void *AData, const TmvSearchString &ACode,
                       int FieldClass);
    // The image of a table and field class: the registration's when it has one (0 or more), else ImageIndex.
    int GetTableImage(int ATableClass, int AFieldClass);
    // The table class of the first registration with that code (ignoring case); 0 when none or empty.
    int GetTableCodeFromSearchCode(const TmvSearchString &ACode) const;
    virtual void ClearRegistrations();

    // EAssertionFailed "Die Datenbankverbindung wurde im Suchsystem nicht definiert." without connection.
    // ACodes restricts the hits to table classes ("12,-7"); only items that are integers reach the
    // statement, and a list with none of them finds nothing.
    int Search(const QString &AText, const QString &ACodes, const TmvSearchString &ASearchCode) override;
    QString GetProviderName() const override { return QStringLiteral("Datenbank"); }
    // The registration found last (a cache).
    const TmvSearchClassIndex &LastFound() const { return FLastFound; }

private:
    std::vector<TmvSearchClassIndex> FRegistrations;
    TmvSearchClassIndex FLastFound;
    QString FTableName;
};

// ---- Direct SQL provider -----------------------------------------------------------------------------------

using TmvSearchGetAdditionalFilter = std::function<void(QObject *Sender, TSQLObject &ASQL)>;

// Searches text columns of one table through a base SELECT, at most 200 hits: exact matches first (in
// filter-field order), then values that begin with the text, then the rest, each by the sort fields.
// Parts of the text joined by "&" must all occur.
class TmvSearchProviderSQLItem : public TmvSearchProviderCustomDatabaseItem {
    Q_OBJECT

public:
    explicit TmvSearchProviderSQLItem(Collection *ACollection);
    // Sets SearchFilter (Code), TableName, BaseSQL, Kind, the four fields, ImageIndex (Index) and FieldClass;
    // Data is not used.
    TmvSearchProviderSQLItem(Collection *ACollection, const QString &ATableName, const QString &BaseSQL,
                             const QString &FilterFields, const QString &IDField, const QString &CaptionField,
                             const QString &CaptionField2, int Index, void *Data, const TmvSearchString &Code,
                             int FieldClass, TmvSearchSystemKind _Type);

    const QString &TableName() const { return FTableName; }
    // A different name also sets the table class to the identifier hash of the name.
    void SetTableName(const QString &Value);
    int TableClass() const { return FTableClass; }
    const QString &BaseSQL() const { return FBaseSQL; }
    void SetBaseSQL(const QString &Value) { FBaseSQL = Value; }
    // Column names separated by "," or ";".
    const QString &FilterFields() const { return FFilterFields; }
    void SetFilterFields(const QString &Value) { FFilterFields = Value; }
    const QString &IDField() const { return FIDField; }
    void SetIDField(const QString &Value) { FIDField = Value; }
    const QString &CaptionField() const { return FCaptionField; }
    void SetCaptionField(const QString &Value) { FCaptionField = Value; }
    const QString &CaptionField2() const { return FCaptionField2; }
    void SetCaptionField2(const QString &Value) { FCaptionField2 = Value; }
    TmvSearchSystemKind Kind() const { return FKind; }
    void SetKind(TmvSearchSystemKind Value) { FKind = Value; }
    int FieldClass() const { return FFieldClass; }
    void SetFieldClass(int Value) { FFieldClass = Value; }
    // Columns separated by "," or ";", each with an optional direction ("PATSuchname DESC; PATID").
    const QString &SortFields() const { return FSortFields; }
    void SetSortFields(const QString &Value) { FSortFields = Value; }
    // The WHERE clause of the last search.
    const QString &ActualFilter() const { return FActualFilter; }
    // The statement of the last search as it was opened.
    const QString &ActualSQL() const { return FActualSQL; }

    TmvSearchGetAdditionalFilter OnGetAdditionalFilter;

    // EAssertionFailed without connection ("Die Datenbankverbindung wurde im Suchsystem nicht definiert."),
    // FilterFields ("Es wurde kein direktes Suchfeld definiert.") or IDField ("Es wurde kein
    // Identifikationsfeld definiert."). An empty text only clears the hits.
    int Search(const QString &AText, const QString &ACodes, const TmvSearchString &ASearchCode) override;
    QString GetProviderName() const override { return QStringLiteral("DirectSQL"); }

    // The statement Search opens for AText (without running it).
    QString BuildSearchSQL(const QString &AText);

private:
    QString FTableName;
    int FTableClass = 0;
    QString FBaseSQL;
    QString FFilterFields;
    QString FIDField;
    QString FCaptionField;
    QString FCaptionField2;
    TmvSearchSystemKind FKind = sstWildcardStartEnd;
    int FFieldClass = 0;
    QString FSortFields;
    QString FActualFilter;
    QString FActualSQL;
};

// ---- Properties of the two database providers ------------------------------------------------------------

// "SearchIndex Table".
class TmvSysSearchIndexProviderProperties : public TmvCustomConnectionBasedProviderProperties {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TmvSysSearchIndexProviderProperties(mv::TmvSearchIndexProvider *AOwner);

    const QString &TableName() const { return FTableName; }
    void SetTableName(const QString &Value) { FTableName = Value; }
    const QString &Code() const { return FCode; }
    void SetCode(const QString &Value) { FCode = Value; }
    int FieldClass() const { return FFieldClass; }
    void SetFieldClass(int Value) { FFieldClass = Value; }

    void DoAssign(TmvCustomSearchIndexProviderProperties *AProperties) override;
    void ApplyPropertiesToItem() override;
    TmvSearchProviderItemClass GetProviderItemClass() const override;

private:
    QString FTableName;
    QString FCode;
    int FFieldClass = 0;
};

// "Database SQL".
class TmvDatabaseSearchIndexProviderProperties : public TmvCustomConnectionBasedProviderProperties {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TmvDatabaseSearchIndexProviderProperties(mv::TmvSearchIndexProvider *AOwner);
    ~TmvDatabaseSearchIndexProviderProperties() override;

    const QString &TableName() const { return FTableName; }
    void SetTableName(const QString &Value) { FTableName = Value; }
    // Lines of the base statement; any change applies the properties to the item again.
    StringList &BaseSQL() { return *FBaseSQL; }
    void SetBaseSQL(const StringList &Value);
    const QString &FilterFields() const { return FFilterFields; }
    void SetFilterFields(const QString &Value) { FFilterFields = Value; }
    const QString &IDField() const { return FIDField; }
    void SetIDField(const QString &Value) { FIDField = Value; }
    const QString &CaptionField() const { return FCaptionField; }
    void SetCaptionField(const QString &Value) { FCaptionField = Value; }
    const QString &CaptionField2() const { return FCaptionField2; }
    void SetCaptionField2(const QString &Value) { FCaptionField2 = Value; }
    TmvSearchSystemKind Kind() const { return FKind; }
    void SetKind(TmvSearchSystemKind Value) { FKind = Value; }
    int FieldClass() const { return FFieldClass; }
    void SetFieldClass(int Value) { FFieldClass = Value; }
    const QString &SortFields() const { return FSortFields; }
    void SetSortFields(const QString &Value) { FSortFields = Value; }
    TmvSearchGetAdditionalFilter OnGetAdditionalFilter;

    void DoAssign(TmvCustomSearchIndexProviderProperties *AProperties) override;
    void ApplyPropertiesToItem() override;
    TmvSearchProviderItemClass GetProviderItemClass() const override;

private:
    QString FTableName;
    std::unique_ptr<StringList> FBaseSQL;
    QString FFilterFields;
    QString FIDField;
    QString FCaptionField;
    QString FCaptionField2;
    TmvSearchSystemKind FKind = sstWildcardStartEnd;
    int FFieldClass = 0;
    QString FSortFields;
};

// ---- SQL helpers of the providers ---------------------------------------------------------------------------

// The search text for the body of a LIKE literal of the dialect: apostrophes (and what else the dialect
// needs) escaped, and "%" and "_" escaped so that they match themselves. AEscapeClause receives what must
// follow the literal (" ESCAPE '\'" for dialects that need it when something was escaped), else "".
QString EscapeLikeText(const QString &AText, TServerQueryMode AMode, QString &AEscapeClause);

void startSearchSystem();
void finishSearchSystem();

} // namespace mv
