#pragma once
// The application-wide actions: the standard edit, help, window and list actions with the shared toolbar
// image list, and the routines that create popup menus with that image list and copy menus into each
// other. The data-object module installs the factory of the shared popup menus.
#include "platform/Actions.h"
#include "platform/ImageList.h"
#include "platform/Menus.h"

#include <QObject>

namespace mv {

// The shared data module: one instance, created by the module's start-up without owner.
class TmvSystemActions : public QObject {
    Q_OBJECT

public:
    explicit TmvSystemActions(QObject *AOwner = nullptr);
    ~TmvSystemActions() override;

    TImageList *imgToolbar;
    TActionList *alMain;

    TAction *acEditCut;
    TAction *acEditCopy;
    TAction *acEditPaste;
    TAction *acEditSelectAll;
    TAction *acEditUndo;
    TAction *acEditDelete;
    TAction *acHelpContents;
    TAction *acHelpTopicSearch;
    TAction *acHelpOnHelp;
    TAction *acHelpContextAction;
    TAction *acWindowClose;
    TAction *acWindowCascade;
    TAction *acWindowTileHorizontal;
    TAction *acWindowTileVertical;
    TAction *acWindowMinimizeAll;
    TAction *acWindowArrange;
    TAction *acListControlCopySelection;
    TAction *acListControlDeleteSelection;
    TAction *acListControlSelectAll;
    TAction *acListControlClearSelection;
    TAction *acListControlMoveSelection;
    TAction *acStaticListAction;
    TAction *acVirtualListAction;

private:
    TAction *addAction(const char *AName, TStandardActionKind AKind, const QString &ACategory,
                       const QString &ACaption, const QString &AHint);
};

// The instance of the start-up; null before it and after the end.
extern TmvSystemActions *mvSystemActions;

// Creates the popup menus of CreateSystemPopupMenu: (owner) -> new menu. Null until a module installs
// one.
using TmvPopupMenuFactory = TPopupMenu *(*)(QObject *AOwner);
extern TmvPopupMenuFactory PopupMenuFactory;

// A new popup menu with that owner, made by the installed factory or else a plain TPopupMenu; its images
// are the shared toolbar images (none while the module is not started).
TPopupMenu *CreateSystemPopupMenu(QObject *AOwner);

// Copies the source item's settings, handlers and name into the target, then its whole subtree.
// AClear first deletes the target's sub-items. The copies are appended (APosition -1) or inserted from
// APosition on. With ASeparator a separator follows the copies, but only when APosition lies within the
// target's sub-items as they were before the copy; appending never adds one.
void CopyMenuItems(TMenuItem *ASource, TMenuItem *ATarget, int APosition, bool ASeparator, bool AClear);
// The menu's settings (alignment, hotkeys, line reduction, auto popup, help context, images, animation,
// tag, change and popup handlers), then CopyMenuItems of its items.
void CopyPopupMenu(TPopupMenu *ASource, TPopupMenu *ATarget, bool AClear, bool ASeparator, int APosition);
// A new item without owner whose caption is "-".
TMenuItem *NewSeparatorItem();

void startSystemActions();
void finishSystemActions();

} // namespace mv
