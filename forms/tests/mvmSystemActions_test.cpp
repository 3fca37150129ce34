// The shared actions, the shared popup menus, copying menus, the data-object menu that remembers where
// it was opened, and the main verb of a node.
#include "forms/mvmSystemActions.h"

#include "forms/mvuDDSystem.h"
#include "platform/testing/TestSupport.h"

#include <QLineEdit>
#include <QMenu>
#include <QWidget>
#include <gtest/gtest.h>

namespace mv {
namespace {

TEST(SystemActions, TheActionsWithTheirTexts)
{
    // All tests here use this shared object, so a null pointer stops the test before it is
    // dereferenced.
    ASSERT_NE(mvSystemActions, nullptr);
    TmvSystemActions *actions = mvSystemActions;
    // Each row ties an action's name to the member that should point to it, together with the
    // texts a user sees.
    const struct {
        const char *name;
        TAction *action;
        const char *category;
        const char *caption;
        const char *hint;
    } expected[] = {
        {"acEditCut", actions->acEditCut, "Bearbeiten", "acEditCut", ""},
        {"acEditCopy", actions->acEditCopy, "Bearbeiten", "acEditCopy", ""},
        {"acEditPaste", actions->acEditPaste, "Bearbeiten", "acEditPaste", ""},
        {"acEditSelectAll", actions->acEditSelectAll, "Bearbeiten", "acEditSelectAll", ""},
        {"acEditUndo", actions->acEditUndo, "Bearbeiten", "acEditUndo", ""},
        {"acEditDelete", actions->acEditDelete, "Bearbeiten", "acEditDelete", ""},
        {"acHelpContents", actions->acHelpContents, "Hilfe", "I&nhalt", "Inhalt der Hilfe"},
        {"acHelpTopicSearch", actions->acHelpTopicSearch, "Hilfe", "&Suche über Schlüsselwort",
         "Suche über Schlüsselwort"},
        {"acHelpOnHelp", actions->acHelpOnHelp, "Hilfe", "&Verwendung der Hilfe", "Verwendung der Hilfe"},
        {"acHelpContextAction", actions->acHelpContextAction, "Hilfe", "acHelpContextAction", ""},
        {"acWindowClose", actions->acWindowClose, "Fenster", "S&chließen", "Schließen"},
        {"acWindowCascade", actions->acWindowCascade, "Fenster", "Ü&berlappend", "Überlappend"},
        {"acWindowTileHorizontal", actions->acWindowTileHorizontal, "Fenster", "Hori&zontal anordnen",
         "Horizontal anordnen"},
        {"acWindowTileVertical", actions->acWindowTileVertical, "Fenster", "&Vertikal anordnen",
         "Vertikal anordnen"},
        {"acWindowMinimizeAll", actions->acWindowMinimizeAll, "Fenster", "&Alle verkleinern",
         "Alle verkleinern"},
        {"acWindowArrange", actions->acWindowArrange, "Fenster", "An&ordnen", ""},
        {"acListControlCopySelection", actions->acListControlCopySelection, "Liste",
         "acListControlCopySelection", ""},
        {"acListControlDeleteSelection", actions->acListControlDeleteSelection, "Liste",
         "acListControlDeleteSelection", ""},
        {"acListControlSelectAll", actions->acListControlSelectAll, "Liste", "acListControlSelectAll", ""},
        {"acListControlClearSelection", actions->acListControlClearSelection, "Liste",
         "acListControlClearSelection", ""},
        {"acListControlMoveSelection", actions->acListControlMoveSelection, "Liste",
         "acListControlMoveSelection", ""},
        {"acStaticListAction", actions->acStaticListAction, "Liste", "acStaticListAction", ""},
        {"acVirtualListAction", actions->acVirtualListAction, "Liste", "acVirtualListAction", ""},
    };
    // Comparing the count with the table makes the test fail when an action is added to the list
    // without a row here.
    EXPECT_EQ(actions->alMain->Count(), int(std::size(expected)));
    EXPECT_EQ(actions->alMain->Images(), actions->imgToolbar);
    for (const auto &e : expected) {
        TAction *found = actions->alMain->FindAction(QLatin1String(e.name));
        // Finding by name must give the very object the member points to. This is an ASSERT
        // because the checks below read through the pointer.
        ASSERT_EQ(found, e.action) << e.name;
        // Categories, captions and hints are decoded as UTF-8 because some contain umlauts, while
        // the action names are plain ASCII.
        EXPECT_EQ(found->Category(), QString::fromUtf8(e.category)) << e.name;
        EXPECT_EQ(found->Caption(), QString::fromUtf8(e.caption)) << e.name;
        EXPECT_EQ(found->Hint(), QString::fromUtf8(e.hint)) << e.name;
    }
}

TEST(SystemActions, EditActionsWorkOnTheirTarget)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("Hallo Welt"));
    // Starts without a selection, so the text found selected below is the work of the action. The
    // steps build on each other: select all, delete the selection, then undo the deletion.
    edit.deselect();
    EXPECT_TRUE(mvSystemActions->acEditSelectAll->ExecuteTarget(&edit));
    EXPECT_EQ(edit.selectedText(), QStringLiteral("Hallo Welt"));
    EXPECT_TRUE(mvSystemActions->acEditDelete->ExecuteTarget(&edit));
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_TRUE(mvSystemActions->acEditUndo->ExecuteTarget(&edit));
    EXPECT_EQ(edit.text(), QStringLiteral("Hallo Welt"));
    QObject plain;
    // ExecuteTarget returns whether the action could work on the target. A plain QObject has no
    // text to cut, and the help action does nothing with a line edit.
    EXPECT_FALSE(mvSystemActions->acEditCut->ExecuteTarget(&plain)) << "nothing to cut in a plain object";
    EXPECT_FALSE(mvSystemActions->acHelpContents->ExecuteTarget(&edit));
}

TEST(SystemPopupMenus, MadeByTheFactoryWithTheToolbarImages)
{
    // Without an owner the caller has to free the menu, hence the unique_ptr.
    std::unique_ptr<TPopupMenu> shared(CreateSystemPopupMenu(nullptr));
    EXPECT_EQ(shared->Images(), mvSystemActions->imgToolbar);
    EXPECT_NE(dynamic_cast<TOldInternalPopupMenu *>(shared.get()), nullptr);

    // The factory is a global pointer. It is saved, set to null for one call and restored before
    // the checks, so a failing check can't leave later tests without it.
    const TmvPopupMenuFactory installed = PopupMenuFactory;
    PopupMenuFactory = nullptr;
    QObject owner;
    // With no factory installed the function still returns a menu, of the plain kind but with the
    // same toolbar images. The owner frees it, so a raw pointer is enough.
    TPopupMenu *plain = CreateSystemPopupMenu(&owner);
    PopupMenuFactory = installed;
    EXPECT_EQ(plain->parent(), &owner);
    EXPECT_EQ(dynamic_cast<TOldInternalPopupMenu *>(plain), nullptr);
    EXPECT_EQ(plain->Images(), mvSystemActions->imgToolbar);
}

// ---- Copying menus
// ------------------------------------------------------------------------------------------

TMenuItem *itemWith(const QString &ACaption)
{
    // The item has no parent yet. Callers either add it to a menu or hold it in a unique_ptr.
    auto *item = new TMenuItem();
    item->SetCaption(ACaption);
    return item;
}

// A root item with the given sub-item captions.
std::unique_ptr<TMenuItem> menuOf(const QStringList &ACaptions)
{
    // The root stands for the menu itself: its caption is left unset, and the captions given
    // become its direct sub-items.
    auto root = std::make_unique<TMenuItem>();
    for (const QString &caption : ACaptions)
        root->Add(itemWith(caption));
    return root;
}

// Reads just the direct sub-items in order; deeper levels need checks of their own.
QStringList captionsOf(const TMenuItem *AItem)
{
    QStringList captions;
    for (int i = 0; i < AItem->Count(); ++i)
        captions << AItem->Items(i)->Caption();
    return captions;
}

// Runs the same three-item source, a, b and c, against different targets, positions and flags, and
// compares the resulting order of captions.
TEST(CopyMenuItems, PositionsSeparatorsAndClearing)
{
    const struct {
        const char *what;
        QStringList target;
        // Index in the target at which the first copy goes. With 2 in a target of five, a, b and c
        // take indexes 2 to 4, the separator takes 5 and the old "3" moves to 6. Both -1 and an
        // index equal to the count append.
        int position;
        // The separator goes behind the copies and is left out when no old item follows them, so a
        // menu does not end with a line.
        bool separator;
        // Clearing happens before the position is used. With three old items, position 0 and both
        // flags set, the target is already empty, so the copies have nothing behind them to be
        // separated from.
        bool clear;
        QStringList expected;
    } cases[] = {
        {"into five at 2 with separator",
         {"1", "2", "3", "4", "5"},
         2,
         true,
         false,
         {"1", "2", "a", "b", "c", "-", "3", "4", "5"}},
        {"appending never separates", {"1", "2"}, -1, true, false, {"1", "2", "a", "b", "c"}},
        {"clearing leaves only the copies", {"1", "2", "3"}, -1, false, true, {"a", "b", "c"}},
        {"a position at the end is outside", {"1", "2"}, 2, true, false, {"1", "2", "a", "b", "c"}},
        {"at the start without separator", {"1"}, 0, false, false, {"a", "b", "c", "1"}},
        {"clearing first leaves nothing to separate", {"1", "2", "3"}, 0, true, true, {"a", "b", "c"}},
    };
    for (const auto &test : cases) {
        // Source and target are built anew for each case, because the copy changes the target.
        auto source = menuOf({"a", "b", "c"});
        auto target = menuOf(test.target);
        CopyMenuItems(source.get(), target.get(), test.position, test.separator, test.clear);
        EXPECT_EQ(captionsOf(target.get()), test.expected) << test.what;
    }
    // A position beyond the (cleared) target is a menu index out of range.
    auto source = menuOf({"a"});
    // Position 1 would lie inside these two items, but clearing empties the target first, so 1 is
    // beyond a count of 0 and the call throws.
    auto target = menuOf({"1", "2"});
    EXPECT_THROW(CopyMenuItems(source.get(), target.get(), 1, false, true), EListError);
}

// Sets a long list of properties on one item, copies it and reads them all back. A property added
// to TMenuItem needs a line in both halves to be covered.
TEST(CopyMenuItems, CopiesSettingsHandlersAndSubtree)
{
    struct Clicks {
        QObject *sender = nullptr;
        void click(QObject *Sender) { sender = Sender; }
    } clicks;
    // The image list and the action are declared before the menus, so they are destroyed after the
    // items that point to them.
    TImageList images;
    QAction action;
    auto source = menuOf({});
    TMenuItem *item = itemWith(QStringLiteral("&Öffnen"));
    item->SetName(QStringLiteral("miOpen"));
    item->SetShortCut(QKeySequence(QStringLiteral("Ctrl+O")));
    item->SetTag(42);
    item->SetEnabled(false);
    item->SetChecked(true);
    item->SetAutoCheck(true);
    item->SetDefault(true);
    item->SetGroupIndex(3);
    item->SetHint(QStringLiteral("Öffnet"));
    item->SetImageIndex(5);
    item->SetRadioItem(true);
    item->SetVisible(false);
    item->SetBreak(mbBarBreak);
    item->SetHelpContext(17);
    item->SetSubMenuImages(&images);
    item->SetAction(&action);
    // The handler binds a method to the local clicks object, so that object has to outlive both
    // the item and its copy.
    item->OnClick = TNotifyEvent::of<&Clicks::click>(&clicks);
    // Two nested levels show that the copy goes on below the first sub-menu.
    item->Add(itemWith(QStringLiteral("Unten")));
    item->Items(0)->Add(itemWith(QStringLiteral("Ganz unten")));
    source->Add(item);

    auto target = menuOf({});
    CopyMenuItems(source.get(), target.get(), -1, false, false);
    ASSERT_EQ(target->Count(), 1);
    TMenuItem *copy = target->Items(0);
    // The copy is a new item, while the image list and the action it refers to are the same
    // objects as in the source.
    EXPECT_NE(copy, item);
    EXPECT_EQ(copy->Caption(), QStringLiteral("&Öffnen"));
    EXPECT_EQ(copy->Name(), QStringLiteral("miOpen"));
    EXPECT_EQ(copy->ShortCut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(copy->Tag(), 42);
    EXPECT_FALSE(copy->Enabled());
    EXPECT_TRUE(copy->Checked());
    EXPECT_TRUE(copy->AutoCheck());
    EXPECT_TRUE(copy->Default());
    EXPECT_EQ(copy->GroupIndex(), 3);
    EXPECT_EQ(copy->Hint(), QStringLiteral("Öffnet"));
    EXPECT_EQ(copy->ImageIndex(), 5);
    EXPECT_TRUE(copy->RadioItem());
    EXPECT_FALSE(copy->Visible());
    EXPECT_EQ(copy->Break(), mbBarBreak);
    EXPECT_EQ(copy->HelpContext(), 17);
    EXPECT_EQ(copy->SubMenuImages(), &images);
    EXPECT_EQ(copy->Action(), &action);
    ASSERT_EQ(copy->Count(), 1);
    ASSERT_EQ(copy->Items(0)->Count(), 1);
    EXPECT_EQ(copy->Items(0)->Items(0)->Caption(), QStringLiteral("Ganz unten"));
    // Calls the handler directly, so the copy's disabled state plays no part. The recorded sender
    // shows that the handler reports the item it was called with, not the original.
    copy->OnClick(copy);
    EXPECT_EQ(clicks.sender, copy);
}

TEST(CopyPopupMenu, CopiesTheMenusSettings)
{
    // The handler can stay empty because the test compares the binding and does not call it.
    struct Popups {
        void popup(QObject *) {}
    } popups;
    TImageList images;
    TPopupMenu source;
    source.SetAlignment(paRight);
    source.SetAutoHotkeys(maManual);
    source.SetAutoLineReduction(maManual);
    source.SetAutoPopup(false);
    source.SetHelpContext(9);
    source.SetImages(&images);
    source.SetMenuAnimation(maTopToBottom);
    source.SetTag(11);
    source.OnPopup = TNotifyEvent::of<&Popups::popup>(&popups);
    source.Items()->Add(itemWith(QStringLiteral("x")));
    TPopupMenu target;
    target.Items()->Add(itemWith(QStringLiteral("alt")));
    // The arguments come in another order than in CopyMenuItems: here the clearing flag is first
    // and the position last. Clearing removes the "alt" item, so only "x" remains.
    CopyPopupMenu(&source, &target, true, false, -1);
    EXPECT_EQ(target.Alignment(), paRight);
    EXPECT_EQ(target.AutoHotkeys(), maManual);
    EXPECT_EQ(target.AutoLineReduction(), maManual);
    EXPECT_FALSE(target.AutoPopup());
    EXPECT_EQ(target.HelpContext(), 9);
    EXPECT_EQ(target.Images(), &images);
    EXPECT_EQ(target.MenuAnimation(), maTopToBottom);
    EXPECT_EQ(target.Tag(), 11);
    EXPECT_TRUE(target.OnPopup == source.OnPopup);
    EXPECT_EQ(captionsOf(target.Items()), QStringList{"x"});
}

TEST(CopyMenuItems, SeparatorItem)
{
    // The separator comes back without a parent, so the caller owns it until it is added to a
    // menu.
    std::unique_ptr<TMenuItem> separator(NewSeparatorItem());
    EXPECT_EQ(separator->Caption(), QStringLiteral("-"));
    EXPECT_EQ(separator->parent(), nullptr);
    EXPECT_TRUE(separator->IsLine());
}

// ---- Menus at work
// ------------------------------------------------------------------------------------------

TEST(PopupMenu, ShowsItsItemsAndClicksThrough)
{
    struct Clicks {
        int count = 0;
        void click(QObject *) { ++count; }
    } clicks;
    TPopupMenu menu;
    TMenuItem *first = itemWith(QStringLiteral("Erster"));
    first->OnClick = TNotifyEvent::of<&Clicks::click>(&clicks);
    first->SetAutoCheck(true);
    menu.Items()->Add(first);
    menu.Items()->Add(NewSeparatorItem());
    TMenuItem *hidden = itemWith(QStringLiteral("Versteckt"));
    hidden->SetVisible(false);
    menu.Items()->Add(hidden);
    TMenuItem *sub = itemWith(QStringLiteral("Mehr"));
    sub->Add(itemWith(QStringLiteral("Innen")));
    menu.Items()->Add(sub);

    // The test goes on while the menu is still open, so the Qt menu built for it can be examined
    // and its actions triggered.
    menu.Popup(10, 10);
    ASSERT_NE(menu.Menu(), nullptr);
    const QList<QAction *> actions = menu.Menu()->actions();
    // Four items were added, but the hidden one gets no action. That leaves the first item, the
    // separator and the sub-menu, which is why the sub-menu is found at index 2.
    ASSERT_EQ(actions.size(), 3);
    EXPECT_TRUE(actions[1]->isSeparator());
    ASSERT_NE(actions[2]->menu(), nullptr);
    EXPECT_EQ(actions[2]->menu()->actions().size(), 1);
    // Triggering the Qt action has to reach the menu item behind it: the handler runs once and the
    // check mark changes.
    actions[0]->trigger();
    EXPECT_EQ(clicks.count, 1);
    EXPECT_TRUE(first->Checked()) << "auto-check toggles";
    menu.Menu()->close();

    QAction action;
    int triggered = 0;
    QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
    TMenuItem *withAction = itemWith(QStringLiteral("Aktion"));
    withAction->SetAction(&action);
    menu.Items()->Add(withAction);
    // This item has no handler of its own; the click is passed on to the QAction assigned to it.
    withAction->Click();
    EXPECT_EQ(triggered, 1);
    // The menu has five items by now, so 99 is out of range. The failed insert must not take the
    // item over, or both the menu and the unique_ptr would free it.
    const std::unique_ptr<TMenuItem> tooFar(itemWith(QStringLiteral("zu weit")));
    EXPECT_THROW(menu.Items()->Insert(99, tooFar.get()), EListError);
    EXPECT_EQ(tooFar->parent(), nullptr);
}

TEST(DataInfoMenu, RemembersWhereItWasOpened)
{
    // The control sits in a panel inside the form, so the form is reached by going up to the
    // window and not by taking the direct parent.
    QWidget form;
    QWidget panel(&form);
    QWidget control(&panel);
    auto *node = new TDataInfo();
    // The node is handed to the holder, and the test does not delete it itself.
    TmvDataInfoStore holder(node);
    std::unique_ptr<TPopupMenu> menu(CreateSystemPopupMenu(nullptr));
    // This is a second view of the same menu object through its interface. The unique_ptr stays
    // the owner, so dataMenu must not be deleted.
    auto *dataMenu = dynamic_cast<ImvDataInfoMenu *>(menu.get());
    ASSERT_NE(dataMenu, nullptr);
    EXPECT_TRUE(dataMenu->GetCallingInfo().TextTag.isEmpty());
    EXPECT_TRUE(dataMenu->GetCallingInfo().CallingDataInfo.isNull());
    menu->Items()->Add(itemWith(QStringLiteral("Eins")));

    dataMenu->DataInfoPopup(20, 30, QStringLiteral("Liste"), node, &control);
    // Keeps the calling information in a local variable, so the checks below look at one state
    // taken right after the popup.
    const TOriginInformation info = dataMenu->GetCallingInfo();
    EXPECT_EQ(info.CallingControl, &control);
    EXPECT_EQ(info.ParentForm, &form);
    EXPECT_EQ(info.TextTag, QStringLiteral("Liste"));
    EXPECT_EQ(info.CallingDataInfo, node);
    // The control is also recorded as the menu's popup component, apart from the calling
    // information.
    EXPECT_EQ(menu->PopupComponent(), &control);
    ASSERT_NE(menu->Menu(), nullptr);
    EXPECT_TRUE(menu->Menu()->isVisible());
    menu->Menu()->close();

    // A control in a window of its own; then no control at all.
    QWidget loose;
    QWidget inner(&loose);
    // The null node must replace the one remembered from the previous popup; a value left over
    // would make the menu act on the wrong data.
    dataMenu->DataInfoPopup(0, 0, QString(), nullptr, &inner);
    EXPECT_EQ(dataMenu->GetCallingInfo().ParentForm, &loose);
    EXPECT_TRUE(dataMenu->GetCallingInfo().CallingDataInfo.isNull());
    // Without a control there is no window to look up, so both pointers end up null and the
    // previous window is not kept.
    dataMenu->DataInfoPopup(0, 0, QString(), nullptr, nullptr);
    EXPECT_TRUE(dataMenu->GetCallingInfo().ParentForm.isNull());
    EXPECT_TRUE(dataMenu->GetCallingInfo().CallingControl.isNull());
    menu->Menu()->close();

    TOriginInformation replaced;
    replaced.SetTextTag(QStringLiteral("neu"));
    // The calling information can also be set without opening the menu, and the text tag then
    // reads back as given.
    dataMenu->SetCallingInfo(replaced);
    EXPECT_EQ(dataMenu->GetCallingInfo().TextTag, QStringLiteral("neu"));
    EXPECT_TRUE(dataMenu->GetCallingInfo().CallingControl.isNull());
}

// A node with a menu of three items, the second and third marked default.
class VerbNode : public TDataInfo {
public:
    // The menu is a member of the node, so the pointer returned by GetPopupMenu is valid as long
    // as the node lives.
    TPopupMenu menu;
    QObject *sender = nullptr;
    // -1 means that no item has been clicked, as 0 already stands for the first one.
    int chosen = -1;
    void clickFirst(QObject *Sender) { record(0, Sender); }
    void clickSecond(QObject *Sender) { record(1, Sender); }
    void clickThird(QObject *Sender) { record(2, Sender); }
    void record(int AIndex, QObject *Sender)
    {
        chosen = AIndex;
        sender = Sender;
    }
    // Returns the same menu whatever the view mode, so the mode passed to DoMainVerb doesn't
    // affect which items it finds.
    TPopupMenu *GetPopupMenu(TmvViewMode) override { return &menu; }
};

TEST(DataInfoMenu, MainVerbIsTheLastDefaultItemElseTheFirst)
{
    auto *node = new VerbNode();
    TmvDataInfoStore holder(node);
    TMenuItem *items[3];
    for (TMenuItem *&item : items) {
        item = itemWith(QStringLiteral("x"));
        node->menu.Items()->Add(item);
    }
    // The items get separate handlers, so the index recorded in the node tells which one was
    // chosen.
    items[0]->OnClick = TNotifyEvent::of<&VerbNode::clickFirst>(node);
    items[1]->OnClick = TNotifyEvent::of<&VerbNode::clickSecond>(node);
    items[2]->OnClick = TNotifyEvent::of<&VerbNode::clickThird>(node);
    QObject sender;
    // No item is marked as default yet, so the first one runs. The handler receives the sender
    // passed in here, not the menu item.
    node->DoMainVerb(mvvmTreeView, &sender, 0);
    EXPECT_EQ(node->chosen, 0);
    EXPECT_EQ(node->sender, &sender);
    items[1]->SetDefault(true);
    items[2]->SetDefault(true);
    // Items 1 and 2 are both marked now, and the later one wins, so index 2 is recorded.
    node->DoMainVerb(mvvmTreeView, &sender, 0);
    EXPECT_EQ(node->chosen, 2);
}

} // namespace
} // namespace mv
