#pragma once
// The platform's menus: a tree of menu items (TMenuItem) carrying the settings a menu item has, and the
// popup menu (TPopupMenu) that shows such a tree at a screen position. The tree lives apart from Qt's
// QMenu, so menus can be built, copied and merged without showing anything; Popup builds a QMenu from the
// tree each time it is called. User-interface thread only.
#include "platform/ImageList.h"
#include "platform/NotifyEvent.h"
#include "platform/rtl/Event.h"
#include "platform/rtl/Exception.h"

#include <QAction>
#include <QImage>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <vector>

class QMenu;
class QPainter;
class QRect;

namespace mv {

class TMenuItem;

// Hotkeys and line reduction: decided by the menu, set by hand, or (items only) taken from the parent.
enum TMenuItemAutoFlag : uint8_t { maAutomatic, maManual, maParent };
enum TMenuBreak : uint8_t { mbNone, mbBreak, mbBarBreak };
enum TPopupAlignment : uint8_t { paLeft, paRight, paCenter };
// Animation of a popup menu: a set of these bits.
enum TMenuAnimations : uint8_t {
    maLeftToRight = 0x01,
    maRightToLeft = 0x02,
    maTopToBottom = 0x04,
    maBottomToTop = 0x08,
    maNone = 0x10
};
using TMenuAnimation = uint8_t;

using TMenuChangeEvent = MethodRef<void(QObject *Sender, TMenuItem *Source, bool Rebuild)>;
// The drawing and measuring handlers are kept and copied with an item; the Qt menu draws itself and does
// not call them.
using TMenuDrawItemEvent =
    MethodRef<void(QObject *Sender, QPainter *ACanvas, const QRect &ARect, bool Selected)>;
using TAdvancedMenuDrawItemEvent =
    MethodRef<void(QObject *Sender, QPainter *ACanvas, const QRect &ARect, int State)>;
using TMenuMeasureItemEvent = MethodRef<void(QObject *Sender, QPainter *ACanvas, int &Width, int &Height)>;

// One menu item and its sub-items. A sub-item belongs to its parent item: deleting the parent deletes
// it, and an item deleted on its own leaves its parent. The component name is the object name.
class TMenuItem : public QObject {
    Q_OBJECT

public:
    explicit TMenuItem(QObject *AOwner = nullptr);
    ~TMenuItem() override;

    // ---- Sub-items
    int Count() const { return int(FItems.size()); }
    // EListError out of range.
    TMenuItem *Items(int Index) const;
    TMenuItem *Parent() const { return FParent; }
    int IndexOf(const TMenuItem *Item) const;
    // Appends the item and takes it over; an item that has another parent leaves that one first.
    void Add(TMenuItem *Item);
    // Inserts at 0..Count; any other index raises EListError "Menu index out of range".
    void Insert(int Index, TMenuItem *Item);
    // Deletes the sub-item at the index (EListError out of range).
    void Delete(int Index);
    // Takes the item out without deleting it; the caller owns it afterwards.
    void Remove(TMenuItem *Item);
    // Deletes every sub-item.
    void Clear();

    // ---- Settings
    QAction *Action() const { return FAction; }
    void SetAction(QAction *Value) { FAction = Value; }
    bool AutoCheck() const { return FAutoCheck; }
    void SetAutoCheck(bool Value) { FAutoCheck = Value; }
    TMenuItemAutoFlag AutoHotkeys() const { return FAutoHotkeys; }
    void SetAutoHotkeys(TMenuItemAutoFlag Value) { FAutoHotkeys = Value; }
    TMenuItemAutoFlag AutoLineReduction() const { return FAutoLineReduction; }
    void SetAutoLineReduction(TMenuItemAutoFlag Value) { FAutoLineReduction = Value; }
    QImage Bitmap() const { return FBitmap; }
    void SetBitmap(const QImage &Value) { FBitmap = Value; }
    TMenuBreak Break() const { return FBreak; }
    void SetBreak(TMenuBreak Value) { FBreak = Value; }
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &Value) { FCaption = Value; }
    bool Checked() const { return FChecked; }
    void SetChecked(bool Value) { FChecked = Value; }
    TImageList *SubMenuImages() const { return FSubMenuImages; }
    void SetSubMenuImages(TImageList *Value) { FSubMenuImages = Value; }
    bool Default() const { return FDefault; }
    void SetDefault(bool Value) { FDefault = Value; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    uint8_t GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(uint8_t Value) { FGroupIndex = Value; }
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int Value) { FHelpContext = Value; }
    QString Hint() const { return FHint; }
    void SetHint(const QString &Value) { FHint = Value; }
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value) { FImageIndex = Value; }
    bool RadioItem() const { return FRadioItem; }
    void SetRadioItem(bool Value) { FRadioItem = Value; }
    QKeySequence ShortCut() const { return FShortCut; }
    void SetShortCut(const QKeySequence &Value) { FShortCut = Value; }
    // Any pointer-sized value; menus of the data-object tree keep the collection that offers them here.
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t Value) { FTag = Value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    QString Name() const { return objectName(); }
    void SetName(const QString &Value) { setObjectName(Value); }
    // True for a separator line (caption "-").
    bool IsLine() const { return FCaption == QLatin1String("-"); }

    TNotifyEvent OnClick;
    TMenuDrawItemEvent OnDrawItem;
    TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;
    TMenuMeasureItemEvent OnMeasureItem;

    // What choosing the item does: an auto-check item toggles Checked; then OnClick with the item as
    // sender, or the action's trigger when there is no handler.
    virtual void Click();

private:
    void checkIndex(int Index, int Limit) const;

    TMenuItem *FParent = nullptr;
    std::vector<TMenuItem *> FItems;
    QPointer<QAction> FAction;
    bool FAutoCheck = false;
    TMenuItemAutoFlag FAutoHotkeys = maParent;
    TMenuItemAutoFlag FAutoLineReduction = maParent;
    QImage FBitmap;
    TMenuBreak FBreak = mbNone;
    QString FCaption;
    bool FChecked = false;
    QPointer<TImageList> FSubMenuImages;
    bool FDefault = false;
    bool FEnabled = true;
    uint8_t FGroupIndex = 0;
    int FHelpContext = 0;
    QString FHint;
    int FImageIndex = -1;
    bool FRadioItem = false;
    QKeySequence FShortCut;
    intptr_t FTag = 0;
    bool FVisible = true;
};

// A popup menu: the root item Items() holds the entries.
class TPopupMenu : public QObject {
    Q_OBJECT

public:
    explicit TPopupMenu(QObject *AOwner = nullptr);
    ~TPopupMenu() override;

    TMenuItem *Items() const { return FItems; }

    TPopupAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TPopupAlignment Value) { FAlignment = Value; }
    // maAutomatic or maManual.
    TMenuItemAutoFlag AutoHotkeys() const { return FAutoHotkeys; }
    void SetAutoHotkeys(TMenuItemAutoFlag Value) { FAutoHotkeys = Value; }
    TMenuItemAutoFlag AutoLineReduction() const { return FAutoLineReduction; }
    void SetAutoLineReduction(TMenuItemAutoFlag Value) { FAutoLineReduction = Value; }
    bool AutoPopup() const { return FAutoPopup; }
    void SetAutoPopup(bool Value) { FAutoPopup = Value; }
    int HelpContext() const { return FHelpContext; }
    void SetHelpContext(int Value) { FHelpContext = Value; }
    TImageList *Images() const { return FImages; }
    void SetImages(TImageList *Value) { FImages = Value; }
    TMenuAnimation MenuAnimation() const { return FMenuAnimation; }
    void SetMenuAnimation(TMenuAnimation Value) { FMenuAnimation = Value; }
    intptr_t Tag() const { return FTag; }
    void SetTag(intptr_t Value) { FTag = Value; }
    // The control the menu was last opened for.
    QObject *PopupComponent() const { return FPopupComponent; }
    void SetPopupComponent(QObject *Value) { FPopupComponent = Value; }

    TMenuChangeEvent OnChange;
    TNotifyEvent OnPopup;

    // Runs OnPopup, builds the Qt menu from the items and opens it at the screen position (X, Y) without
    // waiting for a choice.
    virtual void Popup(int X, int Y);
    // The Qt menu built by the last Popup; null before.
    QMenu *Menu() const { return FMenu; }

private:
    void buildMenu(QMenu *AMenu, TMenuItem *AItem, TImageList *AImages);

    TMenuItem *FItems;
    TPopupAlignment FAlignment = paLeft;
    TMenuItemAutoFlag FAutoHotkeys = maAutomatic;
    TMenuItemAutoFlag FAutoLineReduction = maAutomatic;
    bool FAutoPopup = true;
    int FHelpContext = 0;
    QPointer<TImageList> FImages;
    TMenuAnimation FMenuAnimation = 0;
    intptr_t FTag = 0;
    QPointer<QObject> FPopupComponent;
    QMenu *FMenu = nullptr;
};

} // namespace mv
