/*
 * Builds the object holding the standard edit, help, window and list actions, and offers helpers
 * that create popup menus and clone menu trees. The constructor sends each action through
 * addAction, which enters it in the action list; that list and the menus of CreateSystemPopupMenu
 * share one image list. startSystemActions therefore has to run before a popup menu is created if
 * it is to have images. CopyPopupMenu transfers the menu's own settings and leaves its items to
 * CopyMenuItems, which walks the source tree recursively.
 */
#include "forms/mvmSystemActions.h"

#include <memory>

namespace mv {

TmvSystemActions *mvSystemActions = nullptr;
TmvPopupMenuFactory PopupMenuFactory = nullptr;

namespace {
const QString catEdit = QStringLiteral("Bearbeiten");
const QString catHelp = QStringLiteral("Hilfe");
const QString catWindow = QStringLiteral("Fenster");
const QString catList = QStringLiteral("Liste");
} // namespace

// addAction writes to alMain, so both lists are created in the initialiser list, ahead of the
// first action. They get this object as owner, and so do the actions.
TmvSystemActions::TmvSystemActions(QObject *AOwner)
    : QObject(AOwner), imgToolbar(new TImageList(this)), alMain(new TActionList(this))
{
    setObjectName(QStringLiteral("mvSystemActions"));
    imgToolbar->setObjectName(QStringLiteral("imgToolbar"));
    alMain->setObjectName(QStringLiteral("alMain"));
    alMain->SetImages(imgToolbar);

    using K = TStandardActionKind;
    acEditCut = addAction("acEditCut", K::EditCut, catEdit, QStringLiteral("acEditCut"), QString());
    acEditCopy = addAction("acEditCopy", K::EditCopy, catEdit, QStringLiteral("acEditCopy"), QString());
    acEditPaste = addAction("acEditPaste", K::EditPaste, catEdit, QStringLiteral("acEditPaste"), QString());
    acEditSelectAll =
        addAction("acEditSelectAll", K::EditSelectAll, catEdit, QStringLiteral("acEditSelectAll"), QString());
    acEditUndo = addAction("acEditUndo", K::EditUndo, catEdit, QStringLiteral("acEditUndo"), QString());
    acEditDelete =
        addAction("acEditDelete", K::EditDelete, catEdit, QStringLiteral("acEditDelete"), QString());
    // The ampersand marks the access key, here n; the hint repeats the text without it. The help
    // captions use n, s and v, so a new one needs a different letter.
    acHelpContents = addAction("acHelpContents", K::HelpContents, catHelp, QStringLiteral("I&nhalt"),
                               QStringLiteral("Inhalt der Hilfe"));
    acHelpTopicSearch =
        addAction("acHelpTopicSearch", K::HelpTopicSearch, catHelp,
                  QStringLiteral("&Suche über Schlüsselwort"), QStringLiteral("Suche über Schlüsselwort"));
    acHelpOnHelp = addAction("acHelpOnHelp", K::HelpOnHelp, catHelp, QStringLiteral("&Verwendung der Hilfe"),
                             QStringLiteral("Verwendung der Hilfe"));
    acHelpContextAction = addAction("acHelpContextAction", K::HelpContextAction, catHelp,
                                    QStringLiteral("acHelpContextAction"), QString());
    acWindowClose = addAction("acWindowClose", K::WindowClose, catWindow, QStringLiteral("S&chließen"),
                              QStringLiteral("Schließen"));
    acWindowCascade = addAction("acWindowCascade", K::WindowCascade, catWindow,
                                QStringLiteral("Ü&berlappend"), QStringLiteral("Überlappend"));
    acWindowTileHorizontal =
        addAction("acWindowTileHorizontal", K::WindowTileHorizontal, catWindow,
                  QStringLiteral("Hori&zontal anordnen"), QStringLiteral("Horizontal anordnen"));
    acWindowTileVertical =
        addAction("acWindowTileVertical", K::WindowTileVertical, catWindow,
                  QStringLiteral("&Vertikal anordnen"), QStringLiteral("Vertikal anordnen"));
    acWindowMinimizeAll = addAction("acWindowMinimizeAll", K::WindowMinimizeAll, catWindow,
                                    QStringLiteral("&Alle verkleinern"), QStringLiteral("Alle verkleinern"));
    acWindowArrange =
        addAction("acWindowArrange", K::WindowArrange, catWindow, QStringLiteral("An&ordnen"), QString());
    acListControlCopySelection = addAction("acListControlCopySelection", K::ListControlCopySelection, catList,
                                           QStringLiteral("acListControlCopySelection"), QString());
    acListControlDeleteSelection =
        addAction("acListControlDeleteSelection", K::ListControlDeleteSelection, catList,
                  QStringLiteral("acListControlDeleteSelection"), QString());
    acListControlSelectAll = addAction("acListControlSelectAll", K::ListControlSelectAll, catList,
                                       QStringLiteral("acListControlSelectAll"), QString());
    acListControlClearSelection =
        addAction("acListControlClearSelection", K::ListControlClearSelection, catList,
                  QStringLiteral("acListControlClearSelection"), QString());
    acListControlMoveSelection = addAction("acListControlMoveSelection", K::ListControlMoveSelection, catList,
                                           QStringLiteral("acListControlMoveSelection"), QString());
    acStaticListAction = addAction("acStaticListAction", K::StaticListAction, catList,
                                   QStringLiteral("acStaticListAction"), QString());
    acVirtualListAction = addAction("acVirtualListAction", K::VirtualListAction, catList,
                                    QStringLiteral("acVirtualListAction"), QString());
}

TmvSystemActions::~TmvSystemActions() = default;

// Creates the action with this object as owner and lists it in alMain, so the returned pointer is
// for a member field and must not be deleted separately.
TAction *TmvSystemActions::addAction(const char *AName, TStandardActionKind AKind, const QString &ACategory,
                                     const QString &ACaption, const QString &AHint)
{
    auto *action = new TAction(this, AKind);
    action->setObjectName(QLatin1String(AName));
    action->SetCategory(ACategory);
    action->SetCaption(ACaption);
    action->SetHint(AHint);
    alMain->Add(action);
    return action;
}

// ---- Popup menus
// --------------------------------------------------------------------------------------------

TPopupMenu *CreateSystemPopupMenu(QObject *AOwner)
{
    // The factory is looked up on each call: menus made before one is installed are plain
    // TPopupMenu objects and stay so.
    TPopupMenu *menu = PopupMenuFactory ? PopupMenuFactory(AOwner) : new TPopupMenu(AOwner);
    menu->SetImages(mvSystemActions ? mvSystemActions->imgToolbar : nullptr);
    return menu;
}

// Overwrites the target item itself, then adds clones of the source's children depth first. If
// either pointer is null, nothing happens.
void CopyMenuItems(TMenuItem *ASource, TMenuItem *ATarget, int APosition, bool ASeparator, bool AClear)
{
    if (!ASource || !ATarget)
        return;
    // The action goes first, so that whatever attaching it writes into the item is overwritten by
    // the source's own caption, hint, checked state and other values below.
    ATarget->SetAction(ASource->Action());
    ATarget->SetAutoCheck(ASource->AutoCheck());
    ATarget->SetAutoHotkeys(ASource->AutoHotkeys());
    ATarget->SetAutoLineReduction(ASource->AutoLineReduction());
    ATarget->SetBitmap(ASource->Bitmap());
    ATarget->SetBreak(ASource->Break());
    ATarget->SetCaption(ASource->Caption());
    ATarget->SetChecked(ASource->Checked());
    ATarget->SetSubMenuImages(ASource->SubMenuImages());
    ATarget->SetDefault(ASource->Default());
    ATarget->SetEnabled(ASource->Enabled());
    ATarget->SetGroupIndex(ASource->GroupIndex());
    ATarget->SetHelpContext(ASource->HelpContext());
    ATarget->SetHint(ASource->Hint());
    ATarget->SetImageIndex(ASource->ImageIndex());
    ATarget->SetRadioItem(ASource->RadioItem());
    ATarget->SetShortCut(ASource->ShortCut());
    ATarget->SetTag(ASource->Tag());
    ATarget->SetVisible(ASource->Visible());
    ATarget->OnClick = ASource->OnClick;
    ATarget->OnDrawItem = ASource->OnDrawItem;
    ATarget->OnAdvancedDrawItem = ASource->OnAdvancedDrawItem;
    ATarget->OnMeasureItem = ASource->OnMeasureItem;
    if (!ASource->Name().isEmpty())
        ATarget->SetName(ASource->Name());

    // Clearing comes before the separator test, so a cleared target counts 0 items and gets no
    // separator.
    if (AClear)
        ATarget->Clear();
    // Decided now because the inserts change the count. With 3 items in the target, position 1
    // asks for a separator; position 3, behind the last item, and -1 do not.
    const bool separator = ASeparator && APosition >= 0 && APosition < ATarget->Count();
    const int count = ASource->Count();
    for (int i = 0; i < count; ++i) {
        // Owned here until the target takes it: an index out of range raises.
        auto item = std::make_unique<TMenuItem>();
        // Adding i keeps the source order: two children inserted from 1 on land at 1 and 2, where
        // a fixed position would reverse them.
        if (APosition == -1)
            ATarget->Add(item.get());
        else
            ATarget->Insert(APosition + i, item.get());
        TMenuItem *added = item.release();
        // The new item has no children yet, so position 0 keeps their order and the separator test
        // fails (0 < 0): submenus get no extra line even with ASeparator set.
        CopyMenuItems(ASource->Items(i), added, 0, ASeparator, AClear);
    }
    if (separator) {
        std::unique_ptr<TMenuItem> line(NewSeparatorItem());
        // With two copies inserted from 1 on, the line lands at 3, right before the item that used
        // to be at 1.
        ATarget->Insert(APosition + count, line.get());
        line.release();
    }
}

// The last three parameters run in the opposite order to those of CopyMenuItems. As bool and int
// convert into each other silently, a mixed-up call still compiles.
void CopyPopupMenu(TPopupMenu *ASource, TPopupMenu *ATarget, bool AClear, bool ASeparator, int APosition)
{
    if (!ASource || !ATarget)
        return;
    ATarget->SetAlignment(ASource->Alignment());
    ATarget->SetAutoHotkeys(ASource->AutoHotkeys());
    ATarget->SetAutoLineReduction(ASource->AutoLineReduction());
    ATarget->SetAutoPopup(ASource->AutoPopup());
    ATarget->SetHelpContext(ASource->HelpContext());
    ATarget->SetImages(ASource->Images());
    ATarget->SetMenuAnimation(ASource->MenuAnimation());
    ATarget->SetTag(ASource->Tag());
    ATarget->OnChange = ASource->OnChange;
    ATarget->OnPopup = ASource->OnPopup;
    CopyMenuItems(ASource->Items(), ATarget->Items(), APosition, ASeparator, AClear);
}

// The caller owns the item until a menu takes it; CopyMenuItems holds it in a unique_ptr for that
// time.
TMenuItem *NewSeparatorItem()
{
    auto *item = new TMenuItem();
    item->SetCaption(QStringLiteral("-"));
    return item;
}

// ---- Module
// -------------------------------------------------------------------------------------------------

void startSystemActions()
{
    // A repeated start keeps the instance. Starts are not counted, so one finishSystemActions ends
    // the module however many came before.
    if (!mvSystemActions)
        mvSystemActions = new TmvSystemActions(nullptr);
}

void finishSystemActions()
{
    delete mvSystemActions;
    mvSystemActions = nullptr;
}

} // namespace mv
