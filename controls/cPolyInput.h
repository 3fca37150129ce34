#pragma once
// TCustomPolyInput: the typed edit as a combo over a lookup data source (TPIData). The text shows the list
// text of the record whose key is the value; typing searches the list and completes the text, Up and Down
// step through the records, F4 or the button drops down the list window (TPopupListbox; the month
// calendar for dates), Ctrl key commands insert, edit, find, post and reset records, and a right click
// opens a context menu with clipboard, list, currency and default-value commands.
//
// TPopupListbox: the drop-down list. It shows RowCount records of the source and moves through the source
// record by record (MoveNext/MovePrev/MoveFirst/MoveLast), keeping only the bookmarks of the visible
// records and of one record on each side, so a large source is never loaded whole. Its vertical scroll
// bar is "virtual": five zones (start, page up, middle, page down, end).
//
// Owner messages are custom events numbered from UserMessageBase; the ones that expect an answer are sent
// with SendControlMessage and answered through TControlMessage::Result.
#include "base/mviCommon.h"
#include "controls/cNCEdit.h"
#include "controls/mvcPIData.h"
#include "platform/Menus.h"
#include "platform/rtl/StringList.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QScrollBar;
class QTimer;

namespace mv {

class TCustomPolyInput;
class TPopupListbox;

// ---- Messages ---------------------------------------------------------------------------------------------

// Posted by the control to itself after its context menu closed: frees the menu.
constexpr int UM_PI_FREECONTEXTMENU = UserMessageBase + 95;
// LParam: pointer to a TNCEValue that becomes the value (through the As setter of the data type).
constexpr int UM_PI_SETVALUE = UserMessageBase + 96;
// Ctrl+T: sent to the owner, LParam = the control.
constexpr int UM_PI_OWNERCOMMAND = UserMessageBase + 102;
// Ctrl+S: "save"; an answer other than 0 means the owner handled it.
constexpr int UM_PI_SAVE = UserMessageBase + 240;
// Shift+Esc: "cancel"; an answer other than 0 means the owner handled it.
constexpr int UM_PI_CANCEL = UserMessageBase + 241;
// Focuses the control when it and its form can take the focus.
constexpr int UM_PI_FOCUSCONTROL = UserMessageBase + 1300;

// The platform's control-message base; the list window and its owner talk with these private messages.
constexpr int ControlMessageBase = QEvent::User + 0x4000;
// List to parent window: LParam = the list after creation, 0 when it closes.
constexpr int CM_PL_LISTCREATED = ControlMessageBase + 900;
// List to parent window: the list has closed.
constexpr int CM_PL_LISTCLOSED = ControlMessageBase + 901;
// List to parent window: the mouse selected a record.
constexpr int CM_PL_MOUSESELECT = ControlMessageBase + 902;
// List to edit or parent window: a record was chosen; LParam = pointer to a TNewValue.
constexpr int CM_PL_NEWVALUE = ControlMessageBase + 903;
// List to parent window: WParam 255 (the room), LParam a QString * the parent writes its text into.
constexpr int CM_PL_GETTEXT = ControlMessageBase + 904;
// To the list: close; WParam not 0 accepts the selected record.
constexpr int CM_PL_CLOSE = ControlMessageBase + 905;
// To the list: navigation key (WParam = Qt key code), then the selected record is chosen with acceptance.
constexpr int CM_PL_NAVKEY = ControlMessageBase + 906;

// ---- Types ------------------------------------------------------------------------------------------------

// The notification a component receives when another one it watches is inserted or removed.
enum class TOperation : uint8_t { opInsert, opRemove };

// What the list window sends when a record is chosen.
struct TNewValue {
    QString Bookmark;
    TPIData *PopupData = nullptr;
    QString Text;
    TNCEValue Value;
};

// Runs before the control's own key handling; Handled stops it.
using TOnKeyDownAction = std::function<void(QObject *Sender, int Key, bool &Handled)>;
// A record was chosen in the list (ANewValue Null without one); AUserData is the TNewValue, or null.
using TOnSelectNewValue = std::function<void(QObject *Sender, const TNCEValue &ANewValue, void *AUserData)>;
// Shows the properties text of a control (name and data field).
using TShowPropertiesHook = std::function<void(QObject *Control, const QString &Text)>;

// Empty at start-up; nothing in the program sets it.
extern TShowPropertiesHook ShowPropertiesHook;

// ---- The control ------------------------------------------------------------------------------------------

class TCustomPolyInput : public TCustomNCEdit, public ImvComboControl {
    Q_OBJECT

public:
    // The typed edit, then DropDownCount 8, ListWidth -1, ItemHeight 16 and DisplayUnit on.
    explicit TCustomPolyInput(QWidget *AOwner = nullptr);
    // PopupData becomes none first.
    ~TCustomPolyInput() override;

    // ---- Source
    TPIData *PopupData() const { return FFormat.FPopupData; }
    // Unregisters from the old source, registers with the new one (watching its destruction) and takes
    // its name as PopupDataName.
    void SetPopupData(TPIData *Value);
    const QString &PopupDataName() const { return FPopupDataName; }
    // When different: stores and resolves the name in the lookup sources' registry (an empty name clears
    // the source; an unknown name leaves it).
    void SetPopupDataName(const QString &Value);
    // Without a source: a list of Items (when it holds lines) becomes an owned one-column source.
    void RefreshList();
    // With a source and FreePopup the source is freed first.
    void RefreshList(bool FreePopup);

    // ---- List settings
    int DropDownCount() const { return FDropDownCount; }
    void SetDropDownCount(int Value) { FDropDownCount = Value; }
    // -1 = the visible columns' widths, at least the control's width. Only -1 or values above 10.
    int ListWidth() const { return FListWidth; }
    void SetListWidth(int Value);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int Value) { FItemHeight = Value; }
    // The history list of the typed edit; the setter copies lines only when the control has a button.
    StringList &Items() { return HistoryItems(); }

    // ---- ImvComboControl
    StringList &GetItems() override { return Items(); }
    void SetItems(const StringList &Value) override;
    // ControlType becomes ctCombo.
    void SetComboMode() override;
    // With items: ctCombo, LimitToList = ALimitToList, AllowNull = !ALimitToList, a new source.
    void RebuildList(bool ALimitToList) override;

    // ---- State
    // The open list window, null when none (or when the calendar is open).
    TPopupListbox *PopupListbox() const;
    // The characters typed since the last jump.
    const QString &TypedAheadText() const { return FTypedAhead; }
    // The bookmark of the current list record.
    const QString &CurrentRecord() const { return FCurrentRecord; }
    // The context menu while it is open (owned until it has closed).
    TPopupMenu *ContextMenu() const { return FContextMenu; }
    // The control's own popup menu, whose items the context menu copies.
    TPopupMenu *PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu *Value);

    // Kept for the library's users; nothing in this program calls it.
    // Null, except with a source and a column in range: that column of the record whose key is the value.
    void GetColumnValue(int AColumn, TNCEValue &Result);

    // Builds the context menu for the current state (not shown); the caller owns it.
    std::unique_ptr<TPopupMenu> BuildContextMenu();
    // Builds the context menu and opens it at the screen point; it is freed after it closed.
    void ShowContextMenu(const QPoint &AScreenPoint);

    // ---- Streaming
    // The typed edit's, then PopupDataName when set (the source itself is never written: the name
    // carries it and is resolved by Loaded).
    void WriteProperties(ComponentWriter &AWriter) const override;
    bool ReadProperty(const QString &AName, ComponentReader &AReader) override;

    // ---- Virtual operations
    // Called by the list when the user moves onto a record: the data set goes into edit mode.
    virtual void PrepareListEdit();
    // After the control's properties were read: resolves PopupDataName.
    virtual void Loaded();
    // A removed source or context menu is forgotten.
    virtual void Notification(QObject *AComponent, TOperation Operation);

    // ---- Overrides of the typed edit
    void DisplayValue() override;
    void ApplyFormatDefaults() override;
    void AssignFormat(const TNCEFormat &AFormat) override;
    bool Validate(const QString &TextValue, TNCEValue &AValue, QString &MessageText) override;
    bool InputToValue(TNCEDataType ADataType, const QString &Text, TNCEValue &AValue) override;
    void ValueToText(TNCEEditState State, TNCEDataType ADataType, QString &Text,
                     const TNCEValue &AValue) override;
    void DoDropDown() override;
    // The typed edit's close-up; the hint settings saved when the list opened come back.
    void CloseUp() override;
    // Restores the hint settings, then the typed edit's.
    void AfterCloseUp() override;
    void DoCut(QObject *Sender) override;
    void DoCopy(QObject *Sender) override;
    void DoPaste(QObject *Sender) override;
    void DoDelete(QObject *Sender) override;
    void DoSelectAll(QObject *Sender) override;
    void DoSaveDefault(QObject *Sender) override;
    void DoLoadDefault(QObject *Sender) override;
    void DoDeleteDefault(QObject *Sender) override;
    void DoShowProperties(QObject *Sender) override;
    void DoViewAll(QObject *Sender) override;
    void InsertDefault() override;

    // ---- Events
    TOnKeyDownAction OnKeyDownAction;
    TOnSelectNewValue OnSelectNewValue;

protected:
    // ---- Platform handlers
    bool event(QEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    // While the source is locked the leave step does not run.
    void focusOutEvent(QFocusEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void keyReleaseEvent(QKeyEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void contextMenuEvent(QContextMenuEvent *AEvent) override;

    // The key-down part (OnKeyDownAction, F4, stepping, list navigation); true when the key went no
    // further.
    bool KeyDown(QKeyEvent *AEvent) override;
    // The character part: commands, type-ahead, else the typed edit's.
    void KeyPress(QChar &Key) override;
    // The window was created: the typed edit's, then RefreshList.
    virtual void CreateWnd();

    // DropDownCount, ItemHeight, Items and ListWidth, which only the full edit publishes, each when it
    // differs from its default (Items when it holds lines). Items are read through SetItems, so they are
    // kept only by a control with a button.
    void WriteListProperties(ComponentWriter &AWriter) const;
    bool ReadListProperty(const QString &AName, ComponentReader &AReader);

    // The type-ahead of one character (the text before the caret, the character, the text after the
    // selection); Key becomes 0 when it was handled here.
    void TypeAhead(QChar &Key);
    // The value becomes the key of the record (Up/Down stepping, a chosen record).
    void SelectRecord(const QString &ABookmark);

    QString FPopupDataName;
    int FDropDownCount = 8;
    int FListWidth = -1;
    int FItemHeight = 16;
    QString FCurrentRecord;
    QString FTypedAhead;
    QString FKeyDownText;
    int FKeyDownSelStart = 0;
    int FKeyDownSelLength = 0;
    QString FSavedToolTip;
    bool FSavedHintSaved = false;
    bool FWindowCreated = false;
    QPointer<TPopupMenu> FContextMenu;
    QPointer<TPopupMenu> FPopupMenu;
    // The source made from Items (owned by the control).
    QPointer<TPIData> FOwnedPopupData;

private:
    void popAddNewEntryClick(QObject *Sender);
    void popEditEntryClick(QObject *Sender);
    void popFindEntryClick(QObject *Sender);
    void popCurrencyClick(QObject *Sender);
    void sourceDestroyed(QObject *ASource);
    // Ctrl+S, Shift+Esc, Ctrl+N/E/F and the date keys; true when the character was a command.
    bool ControlCharCommand(QChar &Key);
    void SetValueFromMessage(const TNCEValue *AValue);
    void RestoreHint();
    void ResolvePopupDataName();
    // The modifiers of the key being handled (the character part needs Ctrl and Shift).
    Qt::KeyboardModifiers FKeyModifiers;
    void LoadDefaultText(const QString &AText);
    QMetaObject::Connection FSourceConnection;
};

// ---- The list window --------------------------------------------------------------------------------------

// The vertical scroll bar's commands, as the platform numbers them.
enum TScrollCode : uint8_t {
    scLineUp,
    scLineDown,
    scPageUp,
    scPageDown,
    scPosition,
    scTrack,
    scTop,
    scBottom,
    scEndScroll
};

class TPopupListbox : public QWidget {
    Q_OBJECT

public:
    // Hidden, window colour, RowCount 1, nothing selected, no source. With a TCustomPolyInput owner the
    // list takes its font and talks to it directly; otherwise it remembers the owner window and announces
    // itself with CM_PL_LISTCREATED.
    explicit TPopupListbox(QWidget *AOwner = nullptr);
    ~TPopupListbox() override;

    TPIData *PopupData() const { return FPopupData; }
    // Takes the columns and the top record (the source's ActiveRecord, or its first record), fills the
    // window and selects the record of the edit's (or parent's) text.
    void SetPopupData(TPIData *Value);
    int RowCount() const { return FRowCount; }
    // Clamped to 1 .. 20; rebuilds and refills the window; height RowCount x ItemHeight + 2.
    void SetRowCount(int Value);
    // The text height of the list's font.
    int ItemHeight() const { return FItemHeight; }
    // The bookmark of the selected record; empty when none.
    const QString &ItemIndex() const { return FItemIndex; }
    // Scrolls the record into view when it is not visible (keeping the window full where possible).
    void SetItemIndex(const QString &Value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    TCustomPolyInput *Edit() const { return FEdit; }

    // The bookmarks: entry 0 before the window, 1 .. RowCount the rows, RowCount + 1 after the window.
    const StringList &DisplayList() const { return FDisplayList; }
    // The first visible row's bookmark.
    const QString &TopRecord() const { return FTopRecord; }
    // The scroll bar (hidden when the whole source is visible).
    QScrollBar *VerticalScrollBar() const { return FScrollBar; }
    bool ScrollTimerActive() const;

    // Hides the list, tells the edit (or the parent window) and, with Accept, chooses the selected
    // record; then the list frees itself (later).
    void Close(bool Accept);
    // N records forward (negative: back); INT_MAX / -INT_MAX jump to the end / start.
    void Scroll(int N);
    // Fills the window starting with the record R.
    void FillFromRecord(const QString &R);
    // Page Up, Page Down, Up and Down move the selection.
    void MoveSelection(int AKey);
    // Reports the record (and, for the edit, sets its value).
    void ChooseRecord(const QString &ABookmark, bool Accept);
    // A scroll bar command (the thumb position for scPosition).
    void VScroll(TScrollCode Code, int Position);
    // The selection follows the point (client coordinates).
    void TrackPoint(const QPoint &APoint);
    // Scrolls one record when the last mouse position is outside the list and restarts the timer.
    void AutoScroll();
    // The interval the automatic scrolling last used (ms); -1 when stopped.
    int ScrollInterval() const { return FScrollInterval; }
    // The list's colour.
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);

protected:
    bool event(QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void keyReleaseEvent(QKeyEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

    // One row (1 .. RowCount) in its rectangle.
    void DrawRow(QPainter &APainter, int ARow, const QRect &ARect);
    void UpdateScrollBar();

private:
    friend class TCustomPolyInput; // lets a dying edit detach its lists
    void RebuildDisplayList();
    void StopScrollTimer();
    int RowOf(const QString &ABookmark) const;
    void scrollBarAction(int Action);
    void scrollBarReleased();
    void sourceDestroyed(QObject *ASource);

    QPointer<TPIData> FPopupData;
    int FRowCount = 0;
    int FItemHeight = 16;
    QString FItemIndex;
    bool FReadOnly = false;
    StringList FDisplayList;
    QString FTopRecord;
    int FColumnCount = 0;
    int FLastVisibleColumn = -1;
    QPointer<TCustomPolyInput> FEdit;
    QPointer<QWidget> FParentWindow;
    QPoint FLastMousePos;
    QTimer *FScrollTimer = nullptr;
    int FScrollInterval = -1;
    QScrollBar *FScrollBar = nullptr;
    TColor FColor = clWindow;
    bool FDestroying = false;
    bool FClosed = false;
    bool FUpdatingScrollBar = false;
};

// ---- Module -----------------------------------------------------------------------------------------------

// Registers TPIColumn, TCustomPolyInput and TCustomNCEdit as persistent classes and clears the
// show-properties hook.
void startPolyInput();
void finishPolyInput();

} // namespace mv
