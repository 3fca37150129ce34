/*
 * Runs a text search over a set of providers and shows their hits in a two-level tree, groups
 * above hits. The manager splits an optional short code off the typed text, calls the enabled
 * providers in sequence order, collects those with hits in FResultProviders and rebuilds the tree,
 * whose callbacks read captions, images and row counts back from the providers. One database
 * provider reads a common index table, the other runs a configured SELECT. A provider component
 * with a properties object creates the matching item in the manager's collection and pushes its
 * settings into it; selections travel the opposite way to the component's events.
 * startSearchSystem has to run before the two properties classes can be found by name.
 */
#include "forms/mvuSearchSystem.h"

#include "base/mvuHashUtils.h"
#include "data/mvuDBUtils.h"
#include "data/mvuSQLSystem.h"
#include "forms/mvuDDSystem.h"
#include "platform/Graphics.h"
#include "platform/db/DataSet.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <climits>
#include <cmath>

namespace mv {

namespace {

// Thrown by the Search methods of both database providers before they touch the hits of the
// previous search.
const QString kNoConnection = QStringLiteral("Die Datenbankverbindung wurde im Suchsystem nicht definiert.");

// The order key of a provider: -1 counts as the largest value.
int sequenceKey(const TmvCustomSearchProviderItem *AItem)
{
    // Indexes 3, -1 and 0 are searched in the order 0, 3, -1.
    return AItem->SearchSequenceIndex() == -1 ? INT_MAX : AItem->SearchSequenceIndex();
}

// Every byte (100 - p) % of c1 plus p % of c2, each term divided on its own.
QColor mixColors(const QColor &c1, const QColor &c2, int p)
{
    // Both integer divisions drop their fraction, so the sum can lie one below the exact mix: 255
    // with 255 at p = 10 gives 229 + 25 = 254.
    auto mix = [p](int a, int b) { return (100 - p) * a / 100 + p * b / 100; };
    return QColor(mix(c1.red(), c2.red()), mix(c1.green(), c2.green()), mix(c1.blue(), c2.blue()));
}

// The absolute font height in pixels, as the platform's Font.Height gives it.
int fontPixelHeight(const QFont &AFont, const QWidget *AWidget)
{
    // QFont reports a pixel size only when the font was set in pixels, otherwise -1. A point size
    // is converted at 72 points to the inch, so 9 points at 96 dpi give 12 pixels.
    if (AFont.pixelSize() > 0)
        return AFont.pixelSize();
    const int ppi = AWidget ? AWidget->logicalDpiY() : ScreenPixelsPerInch();
    return int(std::lround(AFont.pointSizeF() * ppi / 72.0));
}

// Takes both separators and skips blank parts: "A; B,,C" gives A, B and C, an empty text gives an
// empty list. The order is kept, and BuildSearchSQL ranks its fields by it.
QStringList splitFieldList(const QString &AText)
{
    QStringList result;
    QString normalized = AText;
    normalized.replace(QLatin1Char(';'), QLatin1Char(','));
    for (const QString &part : normalized.split(QLatin1Char(','))) {
        const QString field = Trim(part);
        if (!field.isEmpty())
            result << field;
    }
    return result;
}

// The table classes of a code list for an IN list: only the items that are integers, as their digits.
// A list without any leaves "NULL", which matches no row rather than every row.
QString tableClassList(const QString &ACodes)
{
    QStringList codes;
    QString normalized = ACodes;
    normalized.replace(QLatin1Char(';'), QLatin1Char(','));
    for (const QString &part : normalized.split(QLatin1Char(','))) {
        int64_t code = 0;
        // The parsed number is written back instead of the original text, so "12; x,7" becomes
        // "12,7" and the "x" never reaches the statement.
        if (TryStrToInt64(Trim(part), code))
            codes << IntToStr(code);
    }
    return codes.isEmpty() ? QStringLiteral("NULL") : codes.join(QLatin1Char(','));
}

// BuildSearchSQL compares columns of these four types directly; a column of another type is
// wrapped in a CAST to varchar before LIKE is applied.
bool isStringFieldType(TFieldType AType)
{
    return AType == TFieldType::ftString || AType == TFieldType::ftWideString || AType == TFieldType::ftFixedChar ||
           AType == TFieldType::ftFixedWideChar;
}

// Forgets a connection when its component is destroyed: the shared pointer does not keep it alive.
QMetaObject::Connection watchConnection(const std::shared_ptr<ImvDBConnection> &AConnection, QObject *AContext,
                                        std::function<void()> AOnGone)
{
    // With nothing to watch, a default Connection is returned; passing that to QObject::disconnect
    // later has no effect, so callers need no check of their own.
    if (!AConnection)
        return {};
    QObject *component = AConnection->PSSelf();
    if (!component)
        return {};
    // AContext as the receiver ends the watch when that object dies, so the callback cannot reach
    // a deleted owner. The signal is sent from ~QObject, when the derived parts of the component
    // are gone already, so a callback may forget the connection but must not use it.
    return QObject::connect(component, &QObject::destroyed, AContext, [onGone = std::move(AOnGone)] { onGone(); });
}

// The name a connection is kept under: its component's.
QString connectionNameOf(const std::shared_ptr<ImvDBConnection> &AConnection)
{
    // No connection, or one without a component, gives an empty name, so setting a null connection
    // clears the stored name as well.
    return AConnection && AConnection->PSSelf() ? AConnection->PSSelf()->objectName() : QString();
}

// A new name looks its connection up; an empty one drops it, an unknown one keeps the old. False when the
// name is the same.
bool takeConnectionName(const QString &Value, QString &Name, std::shared_ptr<ImvDBConnection> &Connection)
{
    if (Value == Name)
        return false;
    // The name is stored before the lookup and stays even when nothing is found. AfterLoad of the
    // connection-based properties can then try the same name again.
    Name = Value;
    if (Value.isEmpty()) {
        Connection.reset();
    } else if (std::shared_ptr<ImvDBConnection> connection = GetConnectionByName(Value)) {
        Connection = connection;
    }
    // True also when the old connection was kept; the caller then renews its watch on whatever is
    // held now.
    return true;
}

// Created on first use by SearchIndexProviderClasses and deleted by finishSearchSystem, which
// resets it to null so that a later call can create it again.
TmvRegisteredClasses *providerClasses = nullptr;

} // namespace

// ---- Escaping for LIKE ------------------------------------------------------------------------------------

QString EscapeLikeText(const QString &AText, TServerQueryMode AMode, QString &AEscapeClause)
{
    // Cleared first because callers paste the clause behind the pattern whether or not anything
    // had to be escaped.
    AEscapeClause.clear();
    QString text;
    text.reserve(AText.size());
    bool escaped = false;
    // In these modes a wildcard is put in brackets as a set of one character, so "50%" becomes
    // "50[%]" and no ESCAPE clause is needed.
    const bool brackets = AMode == qsmMSSQL || AMode == qsmSYBASE || AMode == qsmSQLANYWHERE ||
                          AMode == qsmMSAccess || AMode == qsmACE;
    for (const QChar c : AText) {
        if (brackets) {
            if (c == u'%' || c == u'_' || c == u'[') {
                text += QLatin1Char('[') + c + QLatin1Char(']');
                continue;
            }
        } else if (c == u'%' || c == u'_' || c == u'\\') {
            // The other modes mask with a backslash, and therefore the backslash itself has to be
            // masked too: "a_b" becomes "a\_b", and a typed backslash is doubled.
            text += QLatin1Char('\\');
            escaped = true;
        }
        text += c;
    }
    // SQLite's like function of the connection and MySQL take the backslash without being told.
    if (escaped && AMode != qsmSQLite && AMode != qsmMySQL)
        AEscapeClause = QStringLiteral(" ESCAPE '\\'");
    // Quoting for the SQL literal comes last so that it works on the finished pattern, including
    // the characters added above.
    return EscapeSQLString(text, AMode);
}

// ---- TmvCustomSearchProviderItem -------------------------------------------------------------------------

TmvCustomSearchProviderItem::TmvCustomSearchProviderItem(Collection *ACollection)
    : QObject(nullptr), CollectionItem(ACollection)
{
}

TmvCustomSearchProviderItem::~TmvCustomSearchProviderItem() = default;

void TmvCustomSearchProviderItem::SetSearchFilter(const QString &Value)
{
    // Kept in upper case because DoSearch compares it case-sensitively with a code that it has
    // upper-cased.
    FSearchFilter = AnsiUpperCase(Value);
}

// Removes the hits only; FLastResultIndex keeps its value until SearchStarted resets it.
void TmvCustomSearchProviderItem::ClearResults()
{
    FSearchResult.clear();
}

// Does nothing here. Both database providers call it after their last row, but it is not reached
// when the query throws, nor in the SQL provider when the text is empty.
void TmvCustomSearchProviderItem::SearchFinished() {}

void TmvCustomSearchProviderItem::SearchStarted()
{
    // -1 means that no hit of the new search has been selected yet.
    FLastResultIndex = -1;
}

// The plain item finds nothing and leaves its list as it is. DoSearch ignores the result; the
// database providers return 1 for a completed run, however many hits there were.
int TmvCustomSearchProviderItem::Search(const QString &, const QString &, const TmvSearchString &)
{
    return 0;
}

// Both events run one after the other: the second is called even if the first has set AHandled,
// and sees that value. CreateProviderItem connects OnSelectGroup, through which the click reaches
// the properties and then the component.
void TmvCustomSearchProviderItem::DoProviderClick(QObject *Sender, const QString &ASearchText, bool &AHandled)
{
    if (OnProviderClick)
        OnProviderClick(Sender, ASearchText, AHandled);
    if (OnSelectGroup)
        OnSelectGroup(Sender, ASearchText, AHandled);
}

// Called by SelectResult. For an item made by CreateProviderItem the event leads through the
// properties object to OnSelectItem of the component.
void TmvCustomSearchProviderItem::DoSelectItem(QObject *Sender, int ATableClass, int64_t AForeignID,
                                               void *ACustomData, bool &AHandled)
{
    if (OnSelectItem)
        OnSelectItem(Sender, ATableClass, AForeignID, ACustomData, AHandled);
}

QString TmvCustomSearchProviderItem::GetProviderName() const
{
    return QString();
}

TmvSearchData TmvCustomSearchProviderItem::GetItem(int Index) const
{
    // Old tree rows can still ask for their hit after ClearResults and before the tree is
    // refilled. An index outside the list therefore yields a default record instead of reading
    // past the end.
    if (Index < 0 || Index >= SearchRecordCount())
        return TmvSearchData();
    return FSearchResult[size_t(Index)];
}

void TmvCustomSearchProviderItem::SelectResult(int Index)
{
    // The index is remembered even when it is out of range; only the event is held back in that
    // case.
    FLastResultIndex = Index;
    if (Index < 0 || Index >= SearchRecordCount())
        return;
    // A copy, so nothing here refers into FSearchResult while the handler runs. The handler may
    // start a new search, which empties that list.
    const TmvSearchData hit = FSearchResult[size_t(Index)];
    bool handled = false;
    DoSelectItem(this, hit.ATableClass, hit.AForeignID, hit.ACustomData, handled);
}

// ---- TmvSearchProviderCustomDatabaseItem -----------------------------------------------------------------

TmvSearchProviderCustomDatabaseItem::TmvSearchProviderCustomDatabaseItem(Collection *ACollection)
    : TmvCustomSearchProviderItem(ACollection)
{
}

TmvSearchProviderCustomDatabaseItem::~TmvSearchProviderCustomDatabaseItem() = default;

// Has to follow each change of FConnection. With the old watch still in place, the end of the
// previous component would reset the new connection.
void TmvSearchProviderCustomDatabaseItem::watch()
{
    QObject::disconnect(FWatch);
    FWatch = watchConnection(FConnection, this, [this] { FConnection.reset(); });
}

// Replaces connection and name as a pair, so the name describes the connection that is held; null
// clears both.
void TmvSearchProviderCustomDatabaseItem::SetConnection(const std::shared_ptr<ImvDBConnection> &AConnection)
{
    FConnection = AConnection;
    FConnectionName = connectionNameOf(AConnection);
    watch();
}

void TmvSearchProviderCustomDatabaseItem::SetConnectionName(const QString &Value)
{
    // Setting the same name again does nothing, so it does not repeat a lookup that found no
    // connection before.
    if (takeConnectionName(Value, FConnectionName, FConnection))
        watch();
}

// ---- TmvSearchProviderCollection ---------------------------------------------------------------------------

TmvSearchProviderCollection::TmvSearchProviderCollection(QObject *AOwner) : FOwner(AOwner) {}

TmvSearchProviderCollection::~TmvSearchProviderCollection()
{
    // Dropped before clear() so that removing the items does not call back into an owner that may
    // be in the middle of its own destruction.
    OnItemNotify = nullptr;
    clear();
}

CollectionItem *TmvSearchProviderCollection::createItem()
{
    // add() has no parameter for a class, so AddItemOfClass passes its factory through FNextClass.
    // Without one a plain item is made.
    if (FNextClass)
        return FNextClass(this);
    return new TmvCustomSearchProviderItem(this);
}

void TmvSearchProviderCollection::notify(CollectionItem *Item, TCollectionNotification Action)
{
    // For an addition the base class runs first, for anything else last. A listener thus hears of
    // a new item after the base class has dealt with it, and of a leaving item before.
    if (Action == TCollectionNotification::cnAdded) {
        Collection::notify(Item, Action);
        if (OnItemNotify)
            OnItemNotify(Item, Action);
    } else {
        if (OnItemNotify)
            OnItemNotify(Item, Action);
        Collection::notify(Item, Action);
    }
}

TmvCustomSearchProviderItem *TmvSearchProviderCollection::Add(const QString &AName)
{
    // A name that exists already, ignoring case, returns its item instead of adding a second one.
    // AddItemOfClass and Insert make no such check.
    if (TmvCustomSearchProviderItem *item = FindItem(AName))
        return item;
    TmvCustomSearchProviderItem *item = AddItemOfClass(nullptr);
    item->SetName(AName);
    return item;
}

TmvCustomSearchProviderItem *TmvSearchProviderCollection::AddItemOfClass(TmvSearchProviderItemClass AClass)
{
    // Null asks for the plain item. FNextClass has to return to null on success and on failure,
    // otherwise the next plain add() would create this class again.
    FNextClass = AClass;
    try {
        CollectionItem *item = add();
        FNextClass = nullptr;
        return static_cast<TmvCustomSearchProviderItem *>(item);
    } catch (...) {
        FNextClass = nullptr;
        throw;
    }
}

int TmvSearchProviderCollection::FindItemIndex(const QString &AName) const
{
    // The first match wins if a name occurs more than once; -1 tells that there is none.
    for (int i = 0; i < count(); ++i) {
        if (SameText(GetItem(i)->Name(), AName))
            return i;
    }
    return -1;
}

TmvCustomSearchProviderItem *TmvSearchProviderCollection::FindItem(const QString &AName) const
{
    const int i = FindItemIndex(AName);
    return i < 0 ? nullptr : GetItem(i);
}

TmvCustomSearchProviderItem *TmvSearchProviderCollection::FindItemID(int AID) const
{
    return static_cast<TmvCustomSearchProviderItem *>(findItemID(AID));
}

TmvCustomSearchProviderItem *TmvSearchProviderCollection::GetItem(int Index) const
{
    // The cast is unchecked and relies on createItem: the plain item is a
    // TmvCustomSearchProviderItem, and factories given to AddItemOfClass must return one as well.
    return static_cast<TmvCustomSearchProviderItem *>(item(Index));
}

void TmvSearchProviderCollection::SetItem(int Index, const TmvCustomSearchProviderItem &Value)
{
    setItem(Index, Value);
}

TmvCustomSearchProviderItem *TmvSearchProviderCollection::Insert(int Index)
{
    return static_cast<TmvCustomSearchProviderItem *>(insert(Index));
}

void TmvSearchProviderCollection::RemoveItem(TmvCustomSearchProviderItem *AItem)
{
    // The owner is compared because the index of an item from another collection would remove an
    // unrelated item here.
    if (AItem && AItem->collection() == this)
        remove(AItem->index());
}

// ---- Manager ----------------------------------------------------------------------------------------------

TmvCustomSearchIndexManager::TmvCustomSearchIndexManager(QObject *AOwner)
    : QObject(AOwner), FProviders(std::make_unique<TmvSearchProviderCollection>(this))
{
    // FSortedProviders and FResultProviders hold plain pointers to the items; this notification
    // keeps them in step with the collection.
    FProviders->OnItemNotify = [this](CollectionItem *AItem, TCollectionNotification AAction) {
        ProviderNotify(AItem, AAction);
    };
}

TmvCustomSearchIndexManager::~TmvCustomSearchIndexManager()
{
    // The tree goes first so that none of its callbacks asks for a provider during the teardown.
    // The notifier is dropped next, so that freeing the collection no longer calls ProviderNotify,
    // which would work on the lists emptied here.
    detachTree();
    FProviders->OnItemNotify = nullptr;
    FResultProviders.clear();
    FSortedProviders.clear();
    FProviders.reset();
}

void TmvCustomSearchIndexManager::ProviderNotify(CollectionItem *AItem, TCollectionNotification AAction)
{
    if (AAction == TCollectionNotification::cnAdded) {
        auto *provider = dynamic_cast<TmvCustomSearchProviderItem *>(AItem);
        if (!provider)
            return;
        // An item that is reported twice is still listed once, and so searched once per run.
        if (std::find(FSortedProviders.begin(), FSortedProviders.end(), provider) == FSortedProviders.end())
            FSortedProviders.push_back(provider);
        sortProviders();
        return;
    }
    // An item deleted directly reports from ~CollectionItem, when its derived part is gone already: it is
    // matched by address, never cast or touched.
    const auto isItem = [AItem](TmvCustomSearchProviderItem *provider) {
        // Compared as CollectionItem pointers: that is the second base class of a provider, so its
        // address differs from that of the whole object.
        return static_cast<CollectionItem *>(provider) == AItem;
    };
    // Both lists are purged before fillTree runs, because the tree callbacks fetch their provider
    // from FResultProviders.
    std::erase_if(FSortedProviders, isItem);
    // A group of the shown tree must not outlive its provider.
    if (std::erase_if(FResultProviders, isItem) > 0 && FVirtualTree)
        fillTree();
}

void TmvCustomSearchIndexManager::sortProviders()
{
    // The stable sort keeps providers with equal keys, such as several at -1, in their present
    // order, so repeated sorting does not shuffle the groups.
    std::stable_sort(FSortedProviders.begin(), FSortedProviders.end(),
                     [](const TmvCustomSearchProviderItem *a, const TmvCustomSearchProviderItem *b) {
                         return sequenceKey(a) < sequenceKey(b);
                     });
}

void TmvCustomSearchIndexManager::BeforeSearch()
{
    if (OnBeforeSearch)
        OnBeforeSearch(this);
}

void TmvCustomSearchIndexManager::SelectOnlyText(const QString &AText)
{
    if (OnSelectOnlyText)
        OnSelectOnlyText(this, AText);
}

// Empties the tree but leaves the hits inside the providers and FLastSearchText alone. DoSelect
// can therefore still report the last text when no row has the focus.
void TmvCustomSearchIndexManager::ClearSearch()
{
    BeforeSearch();
    FResultProviders.clear();
    fillTree();
    if (OnAfterSearch)
        OnAfterSearch(this);
}

void TmvCustomSearchIndexManager::DoSearch(const QString &AText, const QString &ACodes)
{
    BeforeSearch();
    QString code;
    QString text = AText;
    // A colon at position 0, 1 or 2 ends a code: "ku:Meier" gives the code KU and the text
    // "Meier", ":Meier" an empty code. In "abc:def" the colon is at position 3 and stays part of
    // the text.
    const qsizetype colon = AText.indexOf(QLatin1Char(':'));
    if (colon >= 0 && colon <= 2) {
        code = AnsiUpperCase(AText.left(colon));
        text = AText.mid(colon + 1);
    }
    // Stored without the code. DoSelect passes it to the click event of a group or, when no row is
    // focused, to SelectOnlyText.
    FLastSearchText = text;
    // Sorted again because a sequence index can change after the item was added;
    // createProviderItem, for one, sets it only then.
    sortProviders();
    // A search may add or remove providers: work on a copy.
    const std::vector<TmvCustomSearchProviderItem *> providers = FSortedProviders;
    for (TmvCustomSearchProviderItem *provider : providers) {
        if (!provider->Enabled())
            continue;
        // A provider that is inactive or has a different filter must lose its old hits, or
        // BuildResultTree would list them under the new text. A provider without a filter is
        // searched whatever the code is.
        if (!provider->Active() ||
            (!code.isEmpty() && !provider->SearchFilter().isEmpty() && provider->SearchFilter() != code))
            provider->ClearResults();
        else
            provider->Search(text, ACodes, code);
    }
    BuildResultTree();
}

// Shares FTotalChildCount rows among the groups, each group caption taking one itself. With a
// total of 20, a maximum of 5 per group and groups of 30, 3 and 10 hits, 17 rows are left for
// hits. The groups start with 5, 3 and 5, and the remaining 4 rows go in turn to the first and the
// third, which gives 7, 3 and 7.
void TmvCustomSearchIndexManager::BuildResultTree()
{
    // Without a tree no groups are collected and no rows are shared out, but OnAfterSearch below
    // is still raised.
    if (FVirtualTree) {
        FResultProviders.clear();
        int total = 0;
        for (TmvCustomSearchProviderItem *provider : FSortedProviders) {
            if (provider->SearchRecordCount() > 0) {
                FResultProviders.push_back(provider);
                total += provider->SearchRecordCount();
            }
        }
        const int groups = int(FResultProviders.size());
        // Here all hits fit, so each group shows its full list, even beyond FMaxChildCount.
        if (total < FTotalChildCount - groups) {
            for (TmvCustomSearchProviderItem *provider : FResultProviders)
                provider->SetResultItemCount(provider->SearchRecordCount());
        } else {
            // The first round takes up to FMaxChildCount rows per group without asking the budget.
            // With many groups the budget can drop below zero, and then the passes below do not
            // start.
            int budget = FTotalChildCount - groups;
            for (TmvCustomSearchProviderItem *provider : FResultProviders) {
                const int rows = std::min(provider->SearchRecordCount(), FMaxChildCount);
                provider->SetResultItemCount(rows);
                budget -= rows;
            }
            // One more row per pass to every group that still hides hits.
            while (budget > 0) {
                // Stays false when no group could take another row, and then ends the loop, which
                // would otherwise run on with the same budget.
                bool given = false;
                for (TmvCustomSearchProviderItem *provider : FResultProviders) {
                    if (budget <= 0)
                        break;
                    if (provider->ResultItemCount() < provider->SearchRecordCount()) {
                        provider->SetResultItemCount(provider->ResultItemCount() + 1);
                        --budget;
                        given = true;
                    }
                }
                if (!given)
                    break;
            }
        }
        // Comes after the row counts are set, because VTInitChildren reads them when the groups
        // get their children.
        fillTree();
    }
    if (OnAfterSearch)
        OnAfterSearch(this);
}

void TmvCustomSearchIndexManager::fillTree()
{
    VirtualStringTree *tree = FVirtualTree;
    if (!tree)
        return;
    // Paired with EndUpdate on the error path as well, since an exception would otherwise leave
    // the tree in its update state.
    tree->BeginUpdate();
    try {
        // Going through 0 drops the old nodes. If the number of groups were unchanged, they could
        // otherwise keep the children of the previous search.
        tree->SetRootNodeCount(0);
        tree->SetRootNodeCount(int(FResultProviders.size()));
        for (PVirtualNode node = tree->GetFirst(); node; node = tree->GetNextSibling(node)) {
            tree->SetHasChildren(node, true);
            tree->SetExpanded(node, true);
        }
        // The first hit of the first group gets the focus, so DoSelect can pick it without any
        // movement before.
        if (PVirtualNode first = tree->GetFirst()) {
            if (PVirtualNode child = tree->GetFirstChild(first)) {
                tree->SetFocusedNode(child);
                tree->SetSelected(child, true);
            }
        }
    } catch (...) {
        tree->EndUpdate();
        throw;
    }
    tree->EndUpdate();
}

// Maps a node to its data by position: a top node's index is the group, a child's index the hit.
// The third child of the second group gives FResultProviders[1] and hit 2; a group itself gives
// hit -1. This holds only while the top nodes and FResultProviders are built together, as fillTree
// does.
TmvCustomSearchProviderItem *TmvCustomSearchIndexManager::ProviderOfNode(PVirtualNode Node, int *AHitIndex) const
{
    if (AHitIndex)
        *AHitIndex = -1;
    VirtualStringTree *tree = FVirtualTree;
    if (!tree || !Node)
        return nullptr;
    PVirtualNode parent = tree->NodeParent(Node);
    const int group = parent ? tree->NodeIndex(parent) : tree->NodeIndex(Node);
    // A callback may come from an old node while FResultProviders has been emptied or shortened
    // and the tree is not yet refilled. Callers must therefore expect null.
    if (group < 0 || group >= int(FResultProviders.size()))
        return nullptr;
    if (parent && AHitIndex)
        *AHitIndex = tree->NodeIndex(Node);
    return FResultProviders[size_t(group)];
}

void TmvCustomSearchIndexManager::DoSelect()
{
    VirtualStringTree *tree = FVirtualTree;
    PVirtualNode node = tree ? tree->FocusedNode() : nullptr;
    if (node) {
        int hit = -1;
        TmvCustomSearchProviderItem *provider = ProviderOfNode(node, &hit);
        // A focused node without a provider ends here; the bare text is not reported instead.
        if (!provider)
            return;
        // A row with a parent is a hit and is selected by its index. A row without one is a group,
        // for which the click event gets the last search text.
        if (tree->NodeParent(node)) {
            provider->SelectResult(hit);
        } else {
            bool handled = false;
            provider->DoProviderClick(provider, FLastSearchText, handled);
        }
        return;
    }
    // Reached only when no row has the focus, for instance after a search without hits. A text of
    // blanks alone is not reported.
    const QString text = Trim(FLastSearchText);
    if (!text.isEmpty())
        SelectOnlyText(text);
}

void TmvCustomSearchIndexManager::DoTreeMovement(TmvTreeMovement AMode)
{
    VirtualStringTree *tree = FVirtualTree;
    if (!tree)
        return;
    PVirtualNode focused = tree->FocusedNode();
    PVirtualNode target = nullptr;
    if (focused) {
        switch (AMode) {
        case tmvFirst:
            target = tree->GetFirstVisible();
            break;
        case tmvLast:
            target = tree->GetLastVisible();
            break;
        case tmvDown:
            target = tree->GetNextVisible(focused);
            break;
        case tmvUp:
            target = tree->GetPreviousVisible(focused);
            break;
        case tmvPageDown:
            target = tree->GetNextVisible(focused);
            // One step has been taken before the loop, so with a page size of 10 the focus moves
            // 11 rows. When the rows run out first, target becomes null and the focus stays where
            // it is.
            for (int i = 0; i < FPageSize && target; ++i)
                target = tree->GetNextVisible(target);
            break;
        case tmvPageUp:
            target = tree->GetPreviousVisible(focused);
            for (int i = 0; i < FPageSize && target; ++i)
                target = tree->GetPreviousVisible(target);
            break;
        }
        // Taken away before the move; the end of the method selects whichever row is focused then.
        tree->SetSelected(focused, false);
    } else {
        // Without a focused row there is nothing to move from, so downward modes and tmvFirst
        // enter at the top, the others at the bottom.
        const bool downwards = AMode == tmvFirst || AMode == tmvDown || AMode == tmvPageDown;
        target = downwards ? tree->GetFirstVisible() : tree->GetLastVisible();
    }
    if (target) {
        // An edit in progress is ended before the focus leaves its row.
        tree->EndEditNode();
        if (tree->FocusedColumn() < 0)
            tree->SetFocusedColumn(0);
        tree->SetFocusedNode(target);
    } else if (focused) {
        tree->InvalidateNode(focused);
    }
    // Runs with and without a target: it selects the new row or gives the old one back the
    // selection removed above.
    if (PVirtualNode node = tree->FocusedNode())
        tree->SetSelected(node, true);
}

void TmvCustomSearchIndexManager::SetVirtualTree(VirtualStringTree *Value)
{
    if (Value == FVirtualTree)
        return;
    // The callbacks of the old tree capture this manager, so they have to be removed before the
    // pointer to that tree is replaced.
    detachTree();
    FVirtualTree = Value;
    if (!Value)
        return;
    // The tree can be destroyed before the manager. By then only its QObject part is left, so the
    // handler forgets the pointer and makes no call on the tree, not even the cleanup of
    // detachTree.
    FTreeWatch = connect(Value, &QObject::destroyed, this, [this] {
        FVirtualTree = nullptr;
        FResultProviders.clear();
    });
    Value->OnAfterItemErase = [this](VirtualStringTree *s, QPainter &p, PVirtualNode n, const QRect &r) {
        VTAfterItemErase(s, p, n, r);
    };
    Value->OnGetText = [this](VirtualStringTree *s, PVirtualNode n, int c, QString &t) { VTGetText(s, n, c, t); };
    Value->OnGetImageIndex = [this](VirtualStringTree *s, PVirtualNode n, int c, int &i) {
        VTGetImageIndex(s, n, c, i);
    };
    Value->OnInitChildren = [this](VirtualStringTree *s, PVirtualNode n, int &c) { VTInitChildren(s, n, c); };
    Value->OnHotChange = [this](VirtualStringTree *s, PVirtualNode o, PVirtualNode n) { VTHotChange(s, o, n); };
    Value->OnMeasureItem = [this](VirtualStringTree *s, PVirtualNode n, int &h) { VTMeasureItem(s, n, h); };
    Value->OnPaintText = [this](VirtualStringTree *s, QFont &f, QColor &c, PVirtualNode n, int col) {
        VTPaintText(s, f, c, n, col);
    };
    // Groups are taller than hits, and VTMeasureItem supplies the height of each row.
    Value->SetVariableNodeHeight(true);
    Value->SetHotTrack(false);
    buildColumns();
}

void TmvCustomSearchIndexManager::detachTree()
{
    VirtualStringTree *tree = FVirtualTree;
    // The watch and FVirtualTree are dropped before Clear(), so a callback raised while the tree
    // empties finds no provider in ProviderOfNode. The callbacks themselves are taken off
    // afterwards.
    QObject::disconnect(FTreeWatch);
    FVirtualTree = nullptr;
    if (!tree)
        return;
    tree->Clear();
    tree->OnAfterItemErase = nullptr;
    tree->OnGetText = nullptr;
    tree->OnGetImageIndex = nullptr;
    tree->OnInitChildren = nullptr;
    tree->OnHotChange = nullptr;
    tree->OnMeasureItem = nullptr;
    tree->OnPaintText = nullptr;
}

void TmvCustomSearchIndexManager::buildColumns()
{
    VirtualStringTree *tree = FVirtualTree;
    if (!tree)
        return;
    const int width = tree->ClientWidth();
    // Up to a width of 400 there is a single column, and the description of a hit is not shown.
    if (width <= 400) {
        tree->SetColumnCount(1);
        tree->SetColumnWidth(0, width - 24);
        return;
    }
    tree->SetColumnCount(2);
    tree->SetColumnWidth(0, width / 2 - 12);
    tree->SetColumnWidth(1, width / 2 - 12);
    // A percentage from 1 to 90 replaces the equal halves set above. At a width of 800 and 60
    // percent the columns get 480 - 14 = 466 and 320 - 14 = 306.
    if (FColumnWidthPercent > 0 && FColumnWidthPercent <= 90) {
        tree->SetColumnWidth(0, MulDiv(width, FColumnWidthPercent, 100) - 14);
        tree->SetColumnWidth(1, MulDiv(width, 100 - FColumnWidthPercent, 100) - 14);
    }
}

void TmvCustomSearchIndexManager::SetColumnWidthPercent(int Value)
{
    // Stored without a range check; outside 1 to 90 the columns are split in equal parts.
    FColumnWidthPercent = Value;
    ApplyTreeWidth();
}

void TmvCustomSearchIndexManager::ApplyTreeWidth()
{
    VirtualStringTree *tree = FVirtualTree;
    // Adjusts widths only. The number of columns was chosen by buildColumns when the tree was
    // attached, and a single column is left as it is.
    if (!tree || tree->ColumnCount() != 2)
        return;
    const int width = tree->ClientWidth();
    if (FColumnWidthPercent >= 1 && FColumnWidthPercent <= 90) {
        tree->SetColumnWidth(0, MulDiv(width, FColumnWidthPercent, 100) - 14);
        tree->SetColumnWidth(1, MulDiv(width, 100 - FColumnWidthPercent, 100) - 14);
    } else {
        // Without a usable percentage both columns get half: a width of 800 gives 400 - 14 = 386
        // each.
        tree->SetColumnWidth(0, MulDiv(width, 50, 100) - 14);
        tree->SetColumnWidth(1, MulDiv(width, 50, 100) - 14);
    }
}

void TmvCustomSearchIndexManager::VTGetText(VirtualStringTree *Sender, PVirtualNode Node, int Column,
                                            QString &CellText)
{
    // Cleared first, so a node without a provider and the second column of a group stay blank.
    CellText.clear();
    int hit = -1;
    TmvCustomSearchProviderItem *provider = ProviderOfNode(Node, &hit);
    if (!provider)
        return;
    if (!Sender->NodeParent(Node)) {
        // A column below 0 counts as the first one. The number is that of all hits found, not of
        // the rows shown: a group with 30 hits and 7 visible rows still says 30.
        if (Column <= 0)
            CellText = Format(QStringLiteral("%s (%d)"), {provider->SearchGroupCaption(), provider->SearchRecordCount()});
        return;
    }
    const TmvSearchData data = provider->GetItem(hit);
    if (Column <= 0)
        CellText = data.AValue;
    else if (Column == 1)
        CellText = data.ADescription;
}

void TmvCustomSearchIndexManager::VTGetImageIndex(VirtualStringTree *Sender, PVirtualNode Node, int Column,
                                                  int &ImageIndex)
{
    int hit = -1;
    TmvCustomSearchProviderItem *provider = ProviderOfNode(Node, &hit);
    // For an unknown node ImageIndex keeps the value it came with.
    if (!provider)
        return;
    // A hit carries its image in the first column only; -1 leaves the description without one.
    if (!Sender->NodeParent(Node))
        ImageIndex = provider->FolderImageIndex();
    else
        ImageIndex = Column <= 0 ? provider->GetItem(hit).AImageIndex : -1;
}

void TmvCustomSearchIndexManager::VTInitChildren(VirtualStringTree *, PVirtualNode Node, int &ChildCount)
{
    TmvCustomSearchProviderItem *provider = ProviderOfNode(Node);
    if (!provider)
        return;
    // The share given by BuildResultTree decides; if it is 0, FMaxChildCount is the limit. Both
    // are capped by the present number of hits, so no row is created without a hit behind it.
    int count = provider->SearchRecordCount();
    if (provider->ResultItemCount() > 0)
        count = std::min(count, provider->ResultItemCount());
    else if (FMaxChildCount > 0)
        count = std::min(count, FMaxChildCount);
    ChildCount = count;
}

void TmvCustomSearchIndexManager::VTMeasureItem(VirtualStringTree *Sender, PVirtualNode Node, int &NodeHeight)
{
    const int height = fontPixelHeight(Sender->font(), Sender);
    // The 7 pixels are meant for 96 dpi and grow with the screen, to 14 at 192. At 96 dpi and a
    // font height of 20, a hit row is 27 high and a group row 24 + 7 = 31. The 120 percent must
    // match the enlargement in VTPaintText, or group captions no longer fit their row.
    const int spacing = MulDiv(7, ScreenPixelsPerInch(), 96);
    if (!Sender->NodeParent(Node))
        NodeHeight = MulDiv(height, 120, 100) + spacing;
    else
        NodeHeight = height + spacing;
}

void TmvCustomSearchIndexManager::VTPaintText(VirtualStringTree *Sender, QFont &Font, QColor &Color,
                                              PVirtualNode Node, int)
{
    // Starts from the tree's own font, so the enlargement of a group does not carry over to hit
    // rows.
    Font = Sender->font();
    if (!Sender->NodeParent(Node)) {
        Color = QColor(0x80, 0x80, 0x80);
        // QFont accepts only pixel sizes above 0, hence the lower bound of 1.
        Font.setPixelSize(std::max(1, MulDiv(fontPixelHeight(Sender->font(), Sender), 120, 100)));
    }
}

void TmvCustomSearchIndexManager::VTAfterItemErase(VirtualStringTree *Sender, QPainter &TargetCanvas,
                                                   PVirtualNode Node, const QRect &ItemRect)
{
    // Only selected hits get the painted bar; a selected group keeps its plain background.
    if (!Sender->NodeParent(Node) || !Sender->Selected(Node))
        return;
    const QColor white(0xFF, 0xFF, 0xFF);
    // The selection colour is moved 10 percent towards grey and then 70 percent towards white. A
    // selected row without the focus is lightened by half once more, which keeps the focused one
    // distinct.
    QColor frame = mixColors(mixColors(Sender->FocusedSelectionColor(), QColor(0xC0, 0xC0, 0xC0), 10), white, 70);
    if (Node != Sender->FocusedNode())
        frame = mixColors(frame, white, 50);
    // Spans the whole client width whatever the left edge and width of ItemRect, so the bar also
    // covers the indent and both columns.
    const QRect row(0, ItemRect.top(), Sender->ClientWidth(), ItemRect.height());
    TargetCanvas.save();
    TargetCanvas.setRenderHint(QPainter::Antialiasing, true);
    TargetCanvas.setPen(frame);
    TargetCanvas.setBrush(mixColors(Sender->Color(), frame, 10));
    // The inset of half a pixel puts the one-pixel pen on pixel centres, which keeps the straight
    // edges sharp under antialiasing.
    TargetCanvas.drawRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    const QRect inner = row.adjusted(2, 2, -2, -2);
    QLinearGradient gradient(inner.topLeft(), inner.bottomLeft());
    gradient.setColorAt(0, frame);
    gradient.setColorAt(1, mixColors(Sender->Color(), frame, 20));
    // Switched off again because the inner rectangle lies on whole pixels and needs no smoothing.
    TargetCanvas.setRenderHint(QPainter::Antialiasing, false);
    TargetCanvas.fillRect(inner, gradient);
    if (Node == Sender->FocusedNode() && Sender->hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(Sender);
        focus.rect = row.adjusted(1, 1, -1, -1);
        Sender->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &TargetCanvas, Sender);
    }
    TargetCanvas.restore();
}

void TmvCustomSearchIndexManager::VTHotChange(VirtualStringTree *, PVirtualNode, PVirtualNode) {}

TmvSearchIndexManager::TmvSearchIndexManager(QObject *AOwner) : TmvCustomSearchIndexManager(AOwner) {}

// ---- Provider properties ----------------------------------------------------------------------------------

TmvCustomSearchIndexProviderProperties::TmvCustomSearchIndexProviderProperties(TmvSearchIndexProvider *AOwner)
    : QObject(nullptr), FOwner(AOwner)
{
}

TmvCustomSearchIndexProviderProperties::~TmvCustomSearchIndexProviderProperties() = default;

void TmvCustomSearchIndexProviderProperties::PropertiesChanged() {}

// Does nothing here. The component calls it from Loaded() before it builds the item; the
// connection-based properties use it to look up their connection.
void TmvCustomSearchIndexProviderProperties::AfterLoad() {}

// The sender is dropped on the way: the component reports itself and its current item to its own
// handler.
void TmvCustomSearchIndexProviderProperties::DoSelectItem(QObject *, int ATableClass, int64_t AForeignID,
                                                          void *ACustomData, bool &AHandled)
{
    if (FOwner)
        FOwner->ProviderSelectItem(ATableClass, AForeignID, ACustomData, AHandled);
}

void TmvCustomSearchIndexProviderProperties::DoSelectGroup(QObject *, const QString &ASearchText, bool &AHandled)
{
    if (FOwner)
        FOwner->ProviderSelectGroup(ASearchText, AHandled);
}

QString TmvCustomSearchIndexProviderProperties::DoLoadCaptionValue(QObject *Sender, TmvCaptionType ACaptionType,
                                                                   const Variant &AValue, bool &AHandled)
{
    // Without a handler AHandled stays false, which makes the SQL provider show the field's own
    // text.
    AHandled = false;
    if (FOwner && FOwner->OnLoadCaptionValue)
        return FOwner->OnLoadCaptionValue(Sender, ACaptionType, AValue, AHandled);
    return QString();
}

void TmvCustomSearchIndexProviderProperties::DoAssign(TmvCustomSearchIndexProviderProperties *AProperties)
{
    // Copies the stored fields directly instead of going through setters. The overrides call their
    // base first and then take their own fields if the source is of their type.
    FTag = AProperties->FTag;
    FCustomData = AProperties->FCustomData;
    FCaption = AProperties->FCaption;
    FImageIndex = AProperties->FImageIndex;
    FImageName = AProperties->FImageName;
}

void TmvCustomSearchIndexProviderProperties::ApplyPropertiesToItem()
{
    TmvCustomSearchProviderItem *item = ProviderItem();
    if (!item)
        return;
    item->SetSearchGroupCaption(FCaption);
    // An image index above 0 wins. Otherwise the image name is looked up, provided there is one
    // and DataImageNames is set.
    int index = FImageIndex;
    if (index <= 0 && !FImageName.isEmpty() && DataImageNames)
        index = DataImageIndexOf(FImageName);
    item->SetImageIndex(index);
}

TmvCustomSearchProviderItem *TmvCustomSearchIndexProviderProperties::CreateProviderItem(TmvSearchIndexManager *AManager)
{
    if (!AManager)
        return nullptr;
    TmvCustomSearchProviderItem *item = AManager->Providers()->AddItemOfClass(GetProviderItemClass());
    // The three handlers capture these properties, so the item must not outlive them. The
    // component keeps to this by removing the item before it resets FProperties.
    item->OnSelectItem = [this](QObject *s, int tc, int64_t id, void *data, bool &handled) {
        DoSelectItem(s, tc, id, data, handled);
    };
    item->OnSelectGroup = [this](QObject *s, const QString &text, bool &handled) { DoSelectGroup(s, text, handled); };
    item->OnLoadCaptionValue = [this](QObject *s, TmvCaptionType type, const Variant &value, bool &handled) {
        return DoLoadCaptionValue(s, type, value, handled);
    };
    return item;
}

TmvSearchProviderItemClass TmvCustomSearchIndexProviderProperties::GetProviderItemClass() const
{
    // Reached only if a properties class does not override this method, since CreateProviderItem
    // cannot choose an item type without it.
    throw EAssertionFailed(QStringLiteral("GetProviderItemClass not declared."));
}

void TmvCustomSearchIndexProviderProperties::Assign(QObject *Source)
{
    // Null is ignored, while an object of an unrelated class raises an error that names both
    // classes.
    if (!Source)
        return;
    auto *source = qobject_cast<TmvCustomSearchIndexProviderProperties *>(Source);
    if (!source) {
        throw EConvertError(QStringLiteral("%1 kann nicht zu %2 zugewiesen werden")
                                .arg(QLatin1String(Source->metaObject()->className()),
                                     QLatin1String(metaObject()->className())));
    }
    if (source == this)
        return;
    // The update count is lowered on both ways out, so a failing DoAssign does not leave it
    // raised.
    BeginUpdate();
    try {
        DoAssign(source);
    } catch (...) {
        EndUpdate(true);
        throw;
    }
    EndUpdate(true);
}

void TmvCustomSearchIndexProviderProperties::EndUpdate(bool)
{
    // The count does not go below zero, so a surplus call is absorbed. The parameter has no
    // influence here.
    if (FUpdateCount > 0)
        --FUpdateCount;
}

// ---- Connection-based properties ------------------------------------------------------------------------

TmvCustomConnectionBasedProviderProperties::TmvCustomConnectionBasedProviderProperties(TmvSearchIndexProvider *AOwner)
    : TmvCustomSearchIndexProviderProperties(AOwner), FConnector(std::make_unique<QObject>())
{
}

TmvCustomConnectionBasedProviderProperties::~TmvCustomConnectionBasedProviderProperties() = default;

void TmvCustomConnectionBasedProviderProperties::watch()
{
    // A new connector drops every watch of the old one.
    FConnector = std::make_unique<QObject>();
    // The context object belongs to these properties, so the watch ends with them at the latest.
    watchConnection(FConnection, FConnector.get(), [this] { FConnection.reset(); });
}

void TmvCustomConnectionBasedProviderProperties::SetConnection(const std::shared_ptr<ImvDBConnection> &Value)
{
    // An item built earlier is not told from here; it gets the connection when
    // ApplyPropertiesToItem runs again.
    FConnection = Value;
    FConnectionName = connectionNameOf(Value);
    watch();
}

void TmvCustomConnectionBasedProviderProperties::SetConnectionName(const QString &Value)
{
    if (takeConnectionName(Value, FConnectionName, FConnection))
        watch();
}

void TmvCustomConnectionBasedProviderProperties::AfterLoad()
{
    TmvCustomSearchIndexProviderProperties::AfterLoad();
    if (!FConnectionName.isEmpty()) {
        // The name may have been set before its connection could be found, so it is looked up
        // again. If that fails once more, a connection already held is kept.
        if (std::shared_ptr<ImvDBConnection> connection = GetConnectionByName(FConnectionName))
            FConnection = connection;
    }
    watch();
}

void TmvCustomConnectionBasedProviderProperties::DoAssign(TmvCustomSearchIndexProviderProperties *AProperties)
{
    TmvCustomSearchIndexProviderProperties::DoAssign(AProperties);
    // A source without a connection contributes only the general fields. Connection and name are
    // copied as a pair past the setters, and therefore the watch has to be renewed here.
    if (auto *source = qobject_cast<TmvCustomConnectionBasedProviderProperties *>(AProperties)) {
        FConnection = source->FConnection;
        FConnectionName = source->FConnectionName;
        watch();
    }
}

void TmvCustomConnectionBasedProviderProperties::ApplyPropertiesToItem()
{
    TmvCustomSearchIndexProviderProperties::ApplyPropertiesToItem();
    auto *item = dynamic_cast<TmvSearchProviderCustomDatabaseItem *>(ProviderItem());
    if (!item)
        return;
    // The name comes first because looking it up may find nothing or something else. A connection
    // held here then overrides the result and sets the name again from its component.
    item->SetConnectionName(FConnectionName);
    if (FConnection)
        item->SetConnection(FConnection);
}

// ---- Provider component -----------------------------------------------------------------------------------

TmvSearchIndexProvider::TmvSearchIndexProvider(QObject *AOwner) : QObject(AOwner) {}

TmvSearchIndexProvider::~TmvSearchIndexProvider()
{
    // The item is removed before the properties because its handlers capture them.
    removeProviderItem();
    FProperties.reset();
    QObject::disconnect(FManagerWatch);
}

void TmvSearchIndexProvider::SetEnabled(bool Value)
{
    // Kept here as well as in the item, like the search filter and the sequence index:
    // createProviderItem builds a new item and has to pass the values on.
    FEnabled = Value;
    if (FProviderItem)
        FProviderItem->SetEnabled(Value);
}

void TmvSearchIndexProvider::SetSearchIndexManager(TmvSearchIndexManager *Value)
{
    if (Value == FSearchIndexManager)
        return;
    // The item sits in the collection of the old manager, so it is removed before the pointer
    // changes; the new manager gets an item of its own.
    removeProviderItem();
    QObject::disconnect(FManagerWatch);
    FSearchIndexManager = Value;
    if (!Value)
        return;
    // The manager frees our item with itself.
    FManagerWatch = connect(Value, &QObject::destroyed, this, [this] {
        FSearchIndexManager = nullptr;
        FProviderItem = nullptr;
        if (FProperties)
            FProperties->SetProviderItem(nullptr);
    });
    if (!FProviderItem)
        createProviderItem();
}

void TmvSearchIndexProvider::SetSearchFilter(const QString &Value)
{
    FSearchFilter = Value;
    if (FProviderItem)
        FProviderItem->SetSearchFilter(Value);
}

void TmvSearchIndexProvider::SetSearchSequenceIndex(int Value)
{
    FSearchSequenceIndex = Value;
    if (FProviderItem)
        FProviderItem->SetSearchSequenceIndex(Value);
}

QString TmvSearchIndexProvider::PropertiesClassName() const
{
    return FPropertiesClass ? TmvRegisteredClasses::classNameOf(FPropertiesClass) : QString();
}

void TmvSearchIndexProvider::SetPropertiesClassName(const QString &Value)
{
    SetPropertiesClass(SearchIndexProviderClasses()->FindByClassName(Value));
}

void TmvSearchIndexProvider::SetPropertiesClass(const QMetaObject *Value)
{
    if (Value == FPropertiesClass)
        return;
    // The order matters: the item's handlers point into the properties, so it must be gone before
    // they are.
    removeProviderItem();
    FProperties.reset();
    FPropertiesClass = Value;
    if (Value) {
        // newInstance needs an invokable constructor with exactly this argument type and returns
        // null without one. An object that is no properties object is deleted again, and
        // FProperties stays empty in both cases.
        QObject *object = Value->newInstance(Q_ARG(mv::TmvSearchIndexProvider *, this));
        auto *properties = qobject_cast<TmvCustomSearchIndexProviderProperties *>(object);
        if (!properties)
            delete object;
        FProperties.reset(properties);
    }
    // Returns at once without properties, so a null class leaves the component without an item.
    createProviderItem();
}

void TmvSearchIndexProvider::SetProperties(TmvCustomSearchIndexProviderProperties *Value)
{
    // Copies the contents; the caller keeps Value. Nothing happens until a properties class has
    // been chosen, since there is no object to copy into.
    if (FProperties && Value)
        FProperties->Assign(Value);
}

void TmvSearchIndexProvider::ProviderSelectGroup(const QString &ASearchText, bool &AHandled)
{
    if (OnSelectGroup)
        OnSelectGroup(this, FProviderItem.data(), ASearchText, AHandled);
}

void TmvSearchIndexProvider::ProviderSelectItem(int ATableClass, int64_t AForeignID, void *ACustomData,
                                                bool &AHandled)
{
    if (OnSelectItem)
        OnSelectItem(this, FProviderItem.data(), ATableClass, AForeignID, ACustomData, AHandled);
}

void TmvSearchIndexProvider::PropertiesValueChanged()
{
    // Replaces the whole item instead of updating it, so the hits it held are gone until the next
    // search.
    createProviderItem();
}

void TmvSearchIndexProvider::Loaded()
{
    // Comes before the item is built so that the connection found by name can be passed on to it.
    if (FProperties)
        FProperties->AfterLoad();
    createProviderItem();
}

void TmvSearchIndexProvider::createProviderItem()
{
    if (!FProperties || !FSearchIndexManager)
        return;
    removeProviderItem();
    TmvCustomSearchProviderItem *item = FProperties->CreateProviderItem(FSearchIndexManager);
    FProviderItem = item;
    // Has to precede ApplyPropertiesToItem, which gets its target from ProviderItem() and does
    // nothing when that is null.
    FProperties->SetProviderItem(item);
    FProperties->ApplyPropertiesToItem();
    // These three values belong to the component and not to the properties, so
    // ApplyPropertiesToItem does not cover them.
    item->SetSearchFilter(FSearchFilter);
    item->SetSearchSequenceIndex(FSearchSequenceIndex);
    item->SetEnabled(FEnabled);
}

void TmvSearchIndexProvider::removeProviderItem()
{
    // The references are cleared before the delete: the removal is reported to the manager, which
    // may refill its tree, and nothing should reach the dying item through them meanwhile. Without
    // an item the delete of null does nothing.
    TmvCustomSearchProviderItem *item = FProviderItem.data();
    FProviderItem = nullptr;
    if (FProperties)
        FProperties->SetProviderItem(nullptr);
    delete item;
}

TmvRegisteredClasses *SearchIndexProviderClasses()
{
    // Created on demand, so it does not matter whether startSearchSystem or another caller comes
    // first.
    if (!providerClasses)
        providerClasses = new TmvRegisteredClasses(false);
    return providerClasses;
}

// ---- Search index table provider ------------------------------------------------------------------------

TmvSearchProviderDBSearchIndexItem::TmvSearchProviderDBSearchIndexItem(Collection *ACollection)
    : TmvSearchProviderCustomDatabaseItem(ACollection)
{
    // FLastFound remembers the latest lookup of GetTableImage; -1 stands for no table yet.
    FLastFound.ATableClass = -1;
    SetSearchGroupCaption(QStringLiteral("Datenbank"));
}

void TmvSearchProviderDBSearchIndexItem::RegisterTable(const QString &ATableName, int AIndex, void *AData,
                                                       const TmvSearchString &ACode, int FieldClass)
{
    FTableName = ATableName;
    // A table is known by the hash of its name, and that number is what Search compares with
    // SIXTableClass. A second registration with the same table and field class is ignored, so the
    // first image, code and custom data stay.
    const int tableClass = mvHashIdentifier(ATableName);
    for (const TmvSearchClassIndex &registration : FRegistrations) {
        if (registration.ATableClass == tableClass && registration.AFieldClass == FieldClass)
            return;
    }
    TmvSearchClassIndex registration;
    registration.ATableClass = tableClass;
    registration.AFieldClass = FieldClass;
    registration.AImageIndex = AIndex;
    registration.ACustomData = AData;
    registration.ASearchCode = ACode.left(TmvSearchStringMaxLength);
    FRegistrations.push_back(registration);
    FLastFound = registration;
}

// Besides returning the image it leaves the matching record in FLastFound, from which Search takes
// the custom data straight afterwards. Each way out must therefore leave FLastFound set for this
// pair.
int TmvSearchProviderDBSearchIndexItem::GetTableImage(int ATableClass, int AFieldClass)
{
    if (FLastFound.ATableClass == ATableClass && FLastFound.AFieldClass == AFieldClass)
        return FLastFound.AImageIndex;
    for (const TmvSearchClassIndex &registration : FRegistrations) {
        if (registration.ATableClass == ATableClass && registration.AFieldClass == AFieldClass) {
            // A negative image index counts as none, and the search ends with the provider's own
            // image below.
            if (registration.AImageIndex >= 0) {
                FLastFound = registration;
                return registration.AImageIndex;
            }
            break;
        }
    }
    // The fallback is remembered too, so the next row with this pair is answered without a scan.
    // Its custom data is that of a default record.
    FLastFound = TmvSearchClassIndex();
    FLastFound.ATableClass = ATableClass;
    FLastFound.AFieldClass = AFieldClass;
    FLastFound.AImageIndex = ImageIndex();
    return ImageIndex();
}

int TmvSearchProviderDBSearchIndexItem::GetTableCodeFromSearchCode(const TmvSearchString &ACode) const
{
    // 0 means that no table goes with the code, and Search then does not narrow by it. Case is
    // ignored, and the first registration with the code wins.
    if (ACode.isEmpty())
        return 0;
    for (const TmvSearchClassIndex &registration : FRegistrations) {
        if (SameText(registration.ASearchCode, ACode))
            return registration.ATableClass;
    }
    return 0;
}

void TmvSearchProviderDBSearchIndexItem::ClearRegistrations()
{
    FRegistrations.clear();
}

int TmvSearchProviderDBSearchIndexItem::Search(const QString &AText, const QString &ACodes,
                                               const TmvSearchString &ASearchCode)
{
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    if (!connection)
        throw EAssertionFailed(kNoConnection);
    SearchStarted();

    QString extra;
    if (!ACodes.isEmpty())
        extra = QStringLiteral(" AND (SIXTableClass IN(") + tableClassList(ACodes) + QStringLiteral("))");
    // A known code replaces the condition built from ACodes instead of adding to it; an unknown
    // one leaves that condition in force.
    if (!ASearchCode.isEmpty()) {
        const int tableClass = GetTableCodeFromSearchCode(ASearchCode);
        if (tableClass != 0)
            extra = QStringLiteral(" AND (SIXTableClass = ") + IntToStr(tableClass) + QLatin1Char(')');
    }
    // Registered tables limit the search in addition to the conditions above. Without any
    // registration the whole index table is searched.
    if (!FRegistrations.empty()) {
        QStringList terms;
        for (const TmvSearchClassIndex &registration : FRegistrations)
            terms << Format(QStringLiteral("(SIXTableClass = %d)"), {registration.ATableClass});
        extra += QStringLiteral(" AND (") + terms.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }

    ClearResults();
    QString escapeClause;
    const QString text = EscapeLikeText(AText, connection->PSGetQueryMode(), escapeClause);
    // Fetches at most 100 rows. In the format "%%" stands for one percent sign, so "mei" is
    // searched as '%mei%'. The CASE gives ' ' to values that begin with the text and 'X' to the
    // rest, and since a blank sorts before X, "Meier" comes ahead of "Obermeier".
    const QString sql =
        Format(QStringLiteral("SELECT TOP %d SIXValue, SIXDescription, SIXForeignID, SIXTableClass, SIXFieldClass "
                              "FROM sysSearchIndex WHERE (SIXValue LIKE '%%%s%%'%s)%s ORDER BY CASE WHEN "
                              "(SIXValue LIKE '%s%%'%s) THEN ' ' ELSE 'X' END, SIXValue "),
               {100, text, escapeClause, extra, text, escapeClause});
    std::shared_ptr<db::DataSet> rows = connection->PSOpenQuery(sql, nullptr, false, false);
    // A null result set is treated like one without rows.
    while (rows && !rows->eof()) {
        TmvSearchData hit;
        hit.AValue = rows->fieldByName(QStringLiteral("SIXValue"))->asString();
        hit.ADescription = rows->fieldByName(QStringLiteral("SIXDescription"))->asString();
        hit.ATableClass = rows->fieldByName(QStringLiteral("SIXTableClass"))->asInteger();
        hit.AForeignID = rows->fieldByName(QStringLiteral("SIXForeignID"))->asLargeInt();
        hit.AFieldClass = rows->fieldByName(QStringLiteral("SIXFieldClass"))->asInteger();
        // Must come before the next line, because it moves FLastFound to the record for this row's
        // table and field class.
        hit.AImageIndex = GetTableImage(hit.ATableClass, hit.AFieldClass);
        hit.ACustomData = FLastFound.ACustomData;
        AddResult(hit);
        rows->next();
    }
    // The result set is released before the closing hook runs.
    rows.reset();
    SearchFinished();
    return 1;
}

// ---- Direct SQL provider ----------------------------------------------------------------------------------

TmvSearchProviderSQLItem::TmvSearchProviderSQLItem(Collection *ACollection)
    : TmvSearchProviderCustomDatabaseItem(ACollection)
{
}

TmvSearchProviderSQLItem::TmvSearchProviderSQLItem(Collection *ACollection, const QString &ATableName,
                                                   const QString &BaseSQL, const QString &FilterFields,
                                                   const QString &IDField, const QString &CaptionField,
                                                   const QString &CaptionField2, int Index, void *,
                                                   const TmvSearchString &Code, int FieldClass,
                                                   TmvSearchSystemKind _Type)
    : TmvSearchProviderCustomDatabaseItem(ACollection)
{
    // The setters are used where they do more than store: this one turns the code into upper case,
    // SetTableName also computes the table class.
    SetSearchFilter(Code);
    SetTableName(ATableName);
    FBaseSQL = BaseSQL;
    FKind = _Type;
    FFilterFields = FilterFields;
    FIDField = IDField;
    FCaptionField = CaptionField;
    FCaptionField2 = CaptionField2;
    SetImageIndex(Index);
    FFieldClass = FieldClass;
}

void TmvSearchProviderSQLItem::SetTableName(const QString &Value)
{
    if (Value == FTableName)
        return;
    FTableName = Value;
    // The hash goes into each hit as its table class, so name and class have to change together.
    FTableClass = mvHashIdentifier(Value);
}

// Extends FBaseSQL by a filter built from the text. Parts separated by "&" must all occur in the
// same field, and one such field is enough: "a&b" over X and Y finds rows where X contains both or
// Y contains both, but not those with a in X and b in Y. With sort fields set, better matches are
// placed first.
QString TmvSearchProviderSQLItem::BuildSearchSQL(const QString &AText)
{
    ImvDBConnection *connection = Connection().get();
    // Without a connection the default mode decides the escaping, so the statement can be built
    // even then; Search itself insists on a connection.
    const TServerQueryMode mode = connection ? connection->PSGetQueryMode() : DefaultQueryMode;
    // sstWildcardStartEnd puts a percent sign on both sides, sstWildcardStart only in front and
    // sstWildcardEnd only behind. Other kinds use LIKE without added wildcards.
    const QString before =
        FKind == sstWildcardStartEnd || FKind == sstWildcardStart ? QStringLiteral("%") : QString();
    const QString after = FKind == sstWildcardStartEnd || FKind == sstWildcardEnd ? QStringLiteral("%") : QString();

    struct Part {
        QString plain; // for "="
        QString like;  // for LIKE, wildcards escaped
        QString escapeClause;
    };
    std::vector<Part> parts;
    // A text without "&" gives a single part. Parts are not trimmed, so "a & b" looks for "a " and
    // " b".
    for (const QString &text : AText.split(QLatin1Char('&'))) {
        Part part;
        part.plain = EscapeSQLString(text, mode);
        part.like = EscapeLikeText(text, mode, part.escapeClause);
        parts.push_back(part);
    }

    const QStringList fields = splitFieldList(FFilterFields);
    // The ID column is recognised by this name and left out of the ranking for values that begin
    // with a part.
    const QString idColumn = GetTablePrefix(connection, FTableName) + QStringLiteral("ID");
    QString filter;
    QString order;  // W: exact matches by field
    QString prefix; // S: values that begin with a part
    for (int i = 0; i < fields.size(); ++i) {
        const QString &field = fields[i];
        // The type is asked only for a column that exists in the table; any other entry, such as a
        // computed expression, goes through the CAST.
        const bool isString = TableFieldExists(connection, FTableName, field) &&
                              isStringFieldType(GetTableFieldType(FTableName, field, connection));
        const QString expression = isString ? field : Format(QStringLiteral("CAST(%s as varchar)"), {field});
        QStringList conditions;
        for (const Part &part : parts) {
            conditions << Format(QStringLiteral("(%s LIKE '%s%s%s'%s)"),
                                 {expression, before, part.like, after, part.escapeClause});
            // An exact match is ranked by the position of its field, so one in the first field
            // gets '0' and comes before one in the second with '1'. sstWildcardNone needs no
            // ranking because its filter has no wildcards added.
            if (FKind != sstWildcardNone) {
                if (!order.isEmpty())
                    order += QLatin1Char(' ');
                order += Format(QStringLiteral("WHEN (%s = '%s') THEN '%s'"), {expression, part.plain, IntToStr(i)});
            }
            if ((FKind == sstWildcardStartEnd || FKind == sstWildcardEnd) && !SameText(field, idColumn)) {
                if (!prefix.isEmpty())
                    prefix += QStringLiteral(" OR ");
                prefix += Format(QStringLiteral("(%s like '%s%s'%s)"), {expression, part.like, after, part.escapeClause});
            }
        }
        if (!filter.isEmpty())
            filter += QStringLiteral(" OR ");
        filter += QLatin1Char('(') + conditions.join(QStringLiteral(" AND ")) + QLatin1Char(')');
    }
    // Several fields are joined by OR and need outer brackets so they stay one condition next to
    // others in the WHERE clause. A single field has its brackets already.
    if (fields.size() > 1)
        filter = QLatin1Char('(') + filter + QLatin1Char(')');

    QString sql = FBaseSQL;
    // The limit is inserted only if the text begins with SELECT and a blank, in any case: "select
    // * from T" becomes "SELECT TOP 200 * from T".
    if (sql.left(7).compare(QLatin1String("SELECT "), Qt::CaseInsensitive) == 0)
        sql = Format(QStringLiteral("SELECT TOP %d "), {200}) + sql.mid(7);
    sql = AddWhereCondition(sql, filter);

    QString orderBy;
    // Without sort fields the ranking is dropped and FBaseSQL keeps whatever order it has.
    if (!FSortFields.isEmpty()) {
        orderBy = order;
        // With two fields, exact matches get '0' or '1', values that begin with a part '3' and the
        // rest 'X'. CASE takes the first branch that applies, so an exact match is not ranked as a
        // mere beginning.
        if (!prefix.isEmpty())
            orderBy += Format(QStringLiteral(" WHEN %s THEN '%s' "), {prefix, IntToStr(fields.size() + 1)});
        if (!orderBy.isEmpty())
            orderBy = QStringLiteral("CASE ") + orderBy + QStringLiteral(" ELSE 'X' END");
        // Split at "," and ";" only: a blank belongs to its item ("PATSuchname DESC" is one column).
        for (const QString &sortField : splitFieldList(FSortFields)) {
            if (!orderBy.isEmpty())
                orderBy += QStringLiteral(", ");
            orderBy += sortField;
        }
    }

    TSQLObject statement(sql);
    if (!FSortFields.isEmpty())
        statement.SetOrderBy(orderBy);
    // The handler runs after the order is set and before filter and SQL are read back, so its
    // changes appear in FActualFilter and FActualSQL.
    if (OnGetAdditionalFilter)
        OnGetAdditionalFilter(this, statement);
    FActualFilter = statement.Where();
    FActualSQL = statement.SQL();
    return FActualSQL;
}

int TmvSearchProviderSQLItem::Search(const QString &AText, const QString &, const TmvSearchString &)
{
    // Cleared up front, so a run that fails does not leave the filter of the previous one behind.
    FActualFilter.clear();
    const std::shared_ptr<ImvDBConnection> connection = Connection();
    if (!connection)
        throw EAssertionFailed(kNoConnection);
    // Missing settings are reported before the text is looked at, so even an empty search reveals
    // them.
    if (FFilterFields.isEmpty())
        throw EAssertionFailed(QStringLiteral("Es wurde kein direktes Suchfeld definiert."));
    if (FIDField.isEmpty())
        throw EAssertionFailed(QStringLiteral("Es wurde kein Identifikationsfeld definiert."));
    SearchStarted();
    // With wildcards an empty text would match each row that has a value. It ends with an empty
    // list and without a query instead.
    if (AText.isEmpty()) {
        ClearResults();
        return 1;
    }
    // Built before the old hits are cleared, so they survive if the filter handler throws.
    const QString sql = BuildSearchSQL(AText);
    ClearResults();
    std::shared_ptr<db::DataSet> rows = connection->PSOpenQueryEx(sql, {}, true, false, false);
    // The handler's text counts only when it sets handled; otherwise the field's own text is used.
    // The type tells the handler which of the two captions is meant.
    auto caption = [this](TmvCaptionType type, db::Field *field) {
        if (OnLoadCaptionValue) {
            bool handled = false;
            const QString text = OnLoadCaptionValue(this, type, field->value(), handled);
            if (handled)
                return text;
        }
        return field->asString();
    };
    while (rows && !rows->eof()) {
        TmvSearchData hit;
        // Each caption field may be left empty and then leaves its column blank, unlike the ID
        // field, which was required above.
        if (!FCaptionField.isEmpty())
            hit.AValue = caption(ctCaption1, rows->fieldByName(FCaptionField));
        if (!FCaptionField2.isEmpty())
            hit.ADescription = caption(ctCaption2, rows->fieldByName(FCaptionField2));
        // Table class, field class, image and custom data come from the provider's settings and
        // are the same for all hits of this search.
        hit.ATableClass = FTableClass;
        hit.AForeignID = rows->fieldByName(FIDField)->asLargeInt();
        hit.AFieldClass = FFieldClass;
        hit.AImageIndex = ImageIndex();
        hit.ACustomData = CustomData();
        AddResult(hit);
        rows->next();
    }
    rows.reset();
    SearchFinished();
    return 1;
}

// ---- Properties of the two database providers ------------------------------------------------------------

TmvSysSearchIndexProviderProperties::TmvSysSearchIndexProviderProperties(TmvSearchIndexProvider *AOwner)
    : TmvCustomConnectionBasedProviderProperties(AOwner)
{
}

void TmvSysSearchIndexProviderProperties::DoAssign(TmvCustomSearchIndexProviderProperties *AProperties)
{
    TmvCustomConnectionBasedProviderProperties::DoAssign(AProperties);
    if (auto *source = qobject_cast<TmvSysSearchIndexProviderProperties *>(AProperties)) {
        FTableName = source->FTableName;
        FCode = source->FCode;
        FFieldClass = source->FFieldClass;
    }
}

void TmvSysSearchIndexProviderProperties::ApplyPropertiesToItem()
{
    TmvCustomConnectionBasedProviderProperties::ApplyPropertiesToItem();
    auto *item = dynamic_cast<TmvSearchProviderDBSearchIndexItem *>(ProviderItem());
    if (!item)
        return;
    // The properties describe one table, so the old registration is dropped and a changed name
    // replaces it. With an empty name none is left, and the item then searches the whole index.
    item->ClearRegistrations();
    if (!FTableName.isEmpty()) {
        int index = ImageIndex();
        // The image name is consulted only for index 0. A negative index is registered as it is,
        // and GetTableImage then falls back to the item's own image.
        if (index == 0 && !ImageName().isEmpty() && DataImageNames)
            index = DataImageIndexOf(ImageName());
        item->RegisterTable(FTableName, index, CustomData(), FCode, FFieldClass);
    }
    if (Connection())
        item->SetConnection(Connection());
}

TmvSearchProviderItemClass TmvSysSearchIndexProviderProperties::GetProviderItemClass() const
{
    // The function pointer is what CreateProviderItem hands to AddItemOfClass as the factory.
    return &makeSearchProviderItem<TmvSearchProviderDBSearchIndexItem>;
}

TmvDatabaseSearchIndexProviderProperties::TmvDatabaseSearchIndexProviderProperties(TmvSearchIndexProvider *AOwner)
    : TmvCustomConnectionBasedProviderProperties(AOwner), FBaseSQL(std::make_unique<StringList>())
{
    // A change to the SQL lines goes straight into an existing item without rebuilding it.
    // SetBaseSQL relies on this too, as it only assigns the list.
    FBaseSQL->onChange = [this] { ApplyPropertiesToItem(); };
}

TmvDatabaseSearchIndexProviderProperties::~TmvDatabaseSearchIndexProviderProperties()
{
    // Dropped so that the list cannot call back into this object while it is being destroyed.
    FBaseSQL->onChange = nullptr;
}

void TmvDatabaseSearchIndexProviderProperties::SetBaseSQL(const StringList &Value)
{
    FBaseSQL->assign(Value);
}

void TmvDatabaseSearchIndexProviderProperties::DoAssign(TmvCustomSearchIndexProviderProperties *AProperties)
{
    TmvCustomConnectionBasedProviderProperties::DoAssign(AProperties);
    auto *source = qobject_cast<TmvDatabaseSearchIndexProviderProperties *>(AProperties);
    if (!source)
        return;
    BeginUpdate();
    FTableName = source->FTableName;
    FFilterFields = source->FFilterFields;
    FIDField = source->FIDField;
    FCaptionField = source->FCaptionField;
    FCaptionField2 = source->FCaptionField2;
    FKind = source->FKind;
    FFieldClass = source->FFieldClass;
    FSortFields = source->FSortFields;
    OnGetAdditionalFilter = source->OnGetAdditionalFilter;
    // Assigned last because its change handler calls ApplyPropertiesToItem, which then finds the
    // other fields already copied.
    FBaseSQL->assign(*source->FBaseSQL);
    EndUpdate(true);
}

void TmvDatabaseSearchIndexProviderProperties::ApplyPropertiesToItem()
{
    // The base call supplies caption, image and connection; what follows is specific to the SQL
    // item.
    TmvCustomConnectionBasedProviderProperties::ApplyPropertiesToItem();
    auto *item = dynamic_cast<TmvSearchProviderSQLItem *>(ProviderItem());
    if (!item)
        return;
    item->SetBaseSQL(FBaseSQL->text());
    // Also recomputes the table class that the hits will carry.
    item->SetTableName(FTableName);
    item->SetKind(FKind);
    item->SetFieldClass(FFieldClass);
    item->SetFilterFields(FFilterFields);
    item->SetCaptionField2(FCaptionField2);
    item->SetIDField(FIDField);
    item->SetCaptionField(FCaptionField);
    item->SetSortFields(FSortFields);
    item->OnGetAdditionalFilter = OnGetAdditionalFilter;
}

TmvSearchProviderItemClass TmvDatabaseSearchIndexProviderProperties::GetProviderItemClass() const
{
    return &makeSearchProviderItem<TmvSearchProviderSQLItem>;
}

// ---- Module -------------------------------------------------------------------------------------------------

void startSearchSystem()
{
    // From here on SetPropertiesClassName can find both properties classes by name and create them
    // through their meta objects.
    SearchIndexProviderClasses()->Register(&TmvSysSearchIndexProviderProperties::staticMetaObject,
                                           QStringLiteral("SearchIndex Table"));
    SearchIndexProviderClasses()->Register(&TmvDatabaseSearchIndexProviderProperties::staticMetaObject,
                                           QStringLiteral("Database SQL"));
}

void finishSearchSystem()
{
    // Tests the pointer itself, because SearchIndexProviderClasses() would create the registry
    // just to have it deleted again.
    if (providerClasses) {
        providerClasses->Unregister(&TmvSysSearchIndexProviderProperties::staticMetaObject);
        providerClasses->Unregister(&TmvDatabaseSearchIndexProviderProperties::staticMetaObject);
    }
    delete providerClasses;
    providerClasses = nullptr;
}

} // namespace mv
