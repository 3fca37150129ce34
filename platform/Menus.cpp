/*
 * Holds a tree of menu items and turns it into a Qt menu when a popup is shown. An item's list of
 * sub-items goes along with QObject ownership, and Insert and Remove change both together; an
 * item's destructor leaves its parent through Remove as well. Popup rebuilds the Qt menu from the
 * tree, and a chosen entry comes back through the triggered signal to the item's Click.
 */
#include "platform/Menus.h"

#include <QAction>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPixmap>

#include <algorithm>

namespace mv {

// ---- TMenuItem
// ----------------------------------------------------------------------------------------------

TMenuItem::TMenuItem(QObject *AOwner) : QObject(AOwner) {}

TMenuItem::~TMenuItem()
{
    // The sub-items go first: they reach back into this item's list while they leave it.
    Clear();
    // Leaving the parent's list here is what lets Delete and Clear use a plain delete, and what
    // ends Clear's loop.
    if (FParent)
        FParent->Remove(this);
}

void TMenuItem::checkIndex(int Index, int Limit) const
{
    if (Index < 0 || Index > Limit)
        throw EListError(QStringLiteral("Menu index out of range"));
}

TMenuItem *TMenuItem::Items(int Index) const
{
    checkIndex(Index, Count() - 1);
    return FItems[size_t(Index)];
}

int TMenuItem::IndexOf(const TMenuItem *Item) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), Item);
    return it == FItems.end() ? -1 : int(it - FItems.begin());
}

void TMenuItem::Add(TMenuItem *Item)
{
    Insert(Count(), Item);
}

void TMenuItem::Insert(int Index, TMenuItem *Item)
{
    if (!Item)
        return;
    checkIndex(Index, Count());
    if (Item->FParent)
        Item->FParent->Remove(Item);
    Item->setParent(this);
    Item->FParent = this;
    FItems.insert(FItems.begin() + Index, Item);
}

void TMenuItem::Delete(int Index)
{
    checkIndex(Index, Count() - 1);
    delete FItems[size_t(Index)];
}

void TMenuItem::Remove(TMenuItem *Item)
{
    const int i = IndexOf(Item);
    if (i < 0)
        return;
    FItems.erase(FItems.begin() + i);
    Item->FParent = nullptr;
    Item->setParent(nullptr);
}

void TMenuItem::Clear()
{
    while (!FItems.empty())
        delete FItems.back();
}

void TMenuItem::Click()
{
    // Toggled first, so the handler already sees the new state.
    if (FAutoCheck)
        FChecked = !FChecked;
    if (OnClick)
        OnClick(this);
    else if (FAction)
        FAction->trigger();
}

// ---- TPopupMenu
// ---------------------------------------------------------------------------------------------

TPopupMenu::TPopupMenu(QObject *AOwner) : QObject(AOwner), FItems(new TMenuItem(this)) {}

// The Qt menu is created without a parent and has to be deleted here; the root item is a QObject
// child and goes with this object.
TPopupMenu::~TPopupMenu()
{
    delete FMenu;
}

void TPopupMenu::buildMenu(QMenu *AMenu, TMenuItem *AItem, TImageList *AImages)
{
    TImageList *images = AItem->SubMenuImages() ? AItem->SubMenuImages() : AImages;
    for (int i = 0; i < AItem->Count(); ++i) {
        TMenuItem *item = AItem->Items(i);
        if (!item->Visible())
            continue;
        if (item->IsLine()) {
            AMenu->addSeparator();
            continue;
        }
        QIcon icon;
        if (images && item->ImageIndex() >= 0 && item->ImageIndex() < images->Count())
            icon = QIcon(QPixmap::fromImage(images->GetImage(item->ImageIndex())));
        else if (!item->Bitmap().isNull())
            icon = QIcon(QPixmap::fromImage(item->Bitmap()));
        // An entry with sub-items gets no connection, so choosing it does not run its Click.
        if (item->Count() > 0) {
            QMenu *sub = AMenu->addMenu(icon, item->Caption());
            sub->setEnabled(item->Enabled());
            buildMenu(sub, item, images);
            continue;
        }
        QAction *action = AMenu->addAction(icon, item->Caption());
        action->setEnabled(item->Enabled());
        action->setCheckable(item->AutoCheck() || item->Checked() || item->RadioItem());
        action->setChecked(item->Checked());
        action->setShortcut(item->ShortCut());
        action->setToolTip(item->Hint());
        action->setStatusTip(item->Hint());
        if (item->Default()) {
            QFont font = action->font();
            font.setBold(true);
            action->setFont(font);
        }
        // The item may be deleted while the Qt menu still exists, so the handler holds a QPointer,
        // which turns null then.
        const QPointer<TMenuItem> target(item);
        connect(action, &QAction::triggered, this, [target] {
            if (target)
                target->Click();
        });
    }
}

void TPopupMenu::Popup(int X, int Y)
{
    // Runs before the build, so changes the handler makes to the items appear in this menu.
    if (OnPopup)
        OnPopup(this);
    // popup() returns at once, so the menu has to outlive this call: it stays until the next Popup
    // or the destructor. A pointer taken from Menu() earlier is invalid from here on.
    delete FMenu;
    FMenu = new QMenu();
    buildMenu(FMenu, FItems, FImages);
    FMenu->popup(QPoint(X, Y));
}

} // namespace mv
