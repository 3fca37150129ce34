/*
 * Implements an edit field that completes typed text from a list source, together with the
 * borderless list window that drops down below it. A key press passes through KeyDown, then
 * KeyPress, which tries the Ctrl commands and hands printable characters to TypeAhead for the
 * lookup in the source. DoDropDown creates the list window, which never takes the focus: the edit
 * forwards keys to it as messages, and the list writes a picked key back through ChooseRecord.
 * Both sides name records by the source's bookmark strings, where an empty string means no record.
 * A source must be attached through SetPopupData, since that registers the control and watches for
 * the source's destruction.
 */
#include "controls/cPolyInput.h"

#include "base/mvhAppConsts.h"
#include "base/mvuAppUtils.h"
#include "base/mvuDateUtils.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuMessages.h"
#include "base/mvuStrUtils.h"
#include "base/mvuUITools.h"
#include "base/uTools.h"
#include "controls/mvuPostDataSet.h"
#include "platform/ComponentStream.h"
#include "platform/PersistentClasses.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace mv {

// Set to null by both startPolyInput and finishPolyInput, so a handler has to be assigned after
// the start call. The properties entry of the context menu appears only while this is set and
// DesignSwitch is on.
TShowPropertiesHook ShowPropertiesHook;

namespace {

const QString NotInListText = QStringLiteral(
    "Die Eingabe \"%s\" entspricht keinem Eintrag der Liste! Es sind nur Einträge aus der Liste erlaubt!");

void beep()
{
    QApplication::beep();
}

// True by the Boolean word list of the value formats.
bool isTrueText(const QString &Text)
{
    // The brackets make this a whole-word test: "J" is looked up as "[J]" and so cannot match
    // inside a longer word. The text is upper-cased first, so the input's case does not matter.
    return QStringView(FormatBooleanWords)
        .contains(QLatin1Char('[') + AnsiUpperCase(Text) + QLatin1Char(']'));
}

bool isBoolFormat(TFormatType Type)
{
    return Type == fmtTextShortBool || Type == fmtTextLongBool;
}

// A key of the source as a value of the control's data type (key columns may be typed otherwise).
TNCEValue keyAsValue(const TNCEValue &AKey, TNCEDataType ADataType)
{
    const TNCEValueType kind = NCEDataTypeToNCEValueType(ADataType);
    // Null stays Null and a key already of the right kind passes through untouched; only a
    // differing kind is converted.
    if (AKey.Kind == vtNull || AKey.Kind == kind)
        return AKey;
    return NCEVConvert(AKey, kind);
}

// The tag a menu command carries; -1 without a sender.
int tagOf(QObject *Sender)
{
    if (!Sender)
        return -1;
    // Menu items carry the tag as a member, other senders as a dynamic "Tag" property, and a
    // sender without one counts as 0. The -1 returned for a null sender is also the tag of the
    // ordinary default-value entries, so loading or deleting a default without a sender acts like
    // those entries.
    if (auto *item = qobject_cast<TMenuItem *>(Sender))
        return int(item->Tag());
    const QVariant tag = Sender->property("Tag");
    return tag.isValid() ? tag.toInt() : 0;
}

// Appends a new item to AParent and returns it so that the caller can set more on it. The name
// matters: BuildContextMenu later finds the entries to enable or disable by it.
TMenuItem *addMenuItem(TMenuItem *AParent, const QString &AName, const QString &ACaption,
                       const TNotifyEvent &AOnClick = TNotifyEvent(), intptr_t ATag = 0,
                       const QKeySequence &AShortCut = QKeySequence())
{
    auto *item = new TMenuItem();
    item->SetName(AName);
    item->SetCaption(ACaption);
    item->OnClick = AOnClick;
    item->SetTag(ATag);
    item->SetShortCut(AShortCut);
    AParent->Add(item);
    return item;
}

void addSeparator(TMenuItem *AParent)
{
    addMenuItem(AParent, QString(), QStringLiteral("-"));
}

// A copy of a menu item with its sub-items (the help context only at the top).
void copyMenuItem(TMenuItem *ATarget, const TMenuItem *ASource, bool WithHelpContext)
{
    // Neither name nor tag is copied. Without a name the enabling pass in BuildContextMenu skips
    // the copy, which therefore keeps the enabled state of its original. Sub-items are copied by
    // recursion.
    auto *item = new TMenuItem();
    item->SetCaption(ASource->Caption());
    item->SetShortCut(ASource->ShortCut());
    item->SetChecked(ASource->Checked());
    if (WithHelpContext)
        item->SetHelpContext(ASource->HelpContext());
    item->OnClick = ASource->OnClick;
    item->SetEnabled(ASource->Enabled());
    ATarget->Add(item);
    for (int i = 0; i < ASource->Count(); ++i)
        copyMenuItem(item, ASource->Items(i), false);
}

// The ";" that separates a picked value from a search text typed before it.
void appendSearchSeparator(TCustomNCEdit *AEdit)
{
    const QString text = AEdit->GetText();
    const bool caretAtEnd = AEdit->cursorPosition() == text.length() && !AEdit->hasSelectedText();
    // No separator is added when the text is empty, already ends in an operator, wildcard or
    // blank, or has the caret elsewhere or a selection. An open range also stays open: "10.." is
    // left alone so that the picked value becomes its upper end, while "Meier" turns into
    // "Meier;". The empty test must come first because back() needs at least one character.
    if (!text.isEmpty() && !QStringLiteral("<>;*?%_ ").contains(text.back()) && caretAtEnd &&
        !(text.length() > 2 && text.endsWith(QStringLiteral("..")))) {
        AEdit->setText(text + QLatin1Char(';'));
        AEdit->setCursorPosition(AEdit->GetText().length());
    }
}

// The character code of the type-ahead range check: the Windows-1252 code of the character.
int ansiCode(QChar Key)
{
    if (Key.unicode() < 128)
        return Key.unicode();
    // A character outside the code page gives -1, which fails both ranges in KeyPress, so it goes
    // to the typed edit instead of TypeAhead.
    if (!isAnsiRepresentable(Key))
        return -1;
    // The cast through unsigned char keeps codes above 127 positive where char is signed: "ä" has
    // to give 228, not -28, or it would miss the range check.
    return static_cast<unsigned char>(toAnsiChar(Key));
}

// The control character a Ctrl combination brings (Ctrl+A = 1 ... Ctrl+Z = 26, Ctrl+] = 29); null for
// other keys.
QChar controlCharOf(const QKeyEvent *AEvent)
{
    // The keypad flag is masked out so that it cannot hide a combination. Alt is excluded because
    // Windows reports AltGr as Ctrl+Alt, and characters typed with AltGr must not turn into
    // commands. Shift is let through; the commands look at it themselves.
    const Qt::KeyboardModifiers mods = AEvent->modifiers() & ~Qt::KeypadModifier;
    if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return QChar();
    const int key = AEvent->key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QChar(char16_t(key - Qt::Key_A + 1));
    if (key == Qt::Key_BracketRight)
        return QChar(char16_t(29));
    return QChar();
}

// The commands of the character part that the control handles itself.
bool isCommandChar(QChar C)
{
    // These codes match cases of ControlCharCommand. A new Ctrl command has to be added in both
    // places, otherwise keyPressEvent passes the key to the typed edit and the command is never
    // reached.
    switch (C.unicode()) {
    case 1:  // Ctrl+A
    case 4:  // Ctrl+D
    case 5:  // Ctrl+E
    case 6:  // Ctrl+F
    case 14: // Ctrl+N
    case 19: // Ctrl+S
    case 20: // Ctrl+T
    case 26: // Ctrl+Z
    case 29: // Ctrl+]
        return true;
    default:
        return false;
    }
}

// The form a control sits on: the first window up its parent chain.
QWidget *formOf(QWidget *AControl)
{
    // The search starts at the parent, so a control that is itself a window does not find itself.
    // Without a parent the result is null, which the Ctrl+S command handles separately.
    for (QWidget *w = AControl ? AControl->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (w->isWindow())
            return w;
    }
    return nullptr;
}

} // namespace

// ---- TCustomPolyInput: construction -----------------------------------------------------------------------

TCustomPolyInput::TCustomPolyInput(QWidget *AOwner) : TCustomNCEdit(AOwner)
{
    // With this flag on, ValueToText appends the unit in the editing state as well as for display.
    SetDisplayUnit(true);
}

TCustomPolyInput::~TCustomPolyInput()
{
    // The popup is detached before it is deleted, so the list's destructor no longer finds itself
    // in PopupControl and does not call back into an edit that is being torn down.
    if (TPopupListbox *list = PopupListbox()) {
        SetPopupControl(nullptr);
        delete list;
    }
    // Lists that are still children (closing, or no longer the popup) go with ~QWidget, when only the
    // QWidget part of this edit is left: they must not call back into it.
    for (TPopupListbox *list : findChildren<TPopupListbox *>(Qt::FindDirectChildrenOnly))
        list->FEdit = nullptr;
    // Unregisters this control at the source and drops the destroyed connection while the object
    // is still complete.
    SetPopupData(nullptr);
}

// ---- Source -----------------------------------------------------------------------------------------------

void TCustomPolyInput::SetPopupData(TPIData *Value)
{
    // Switching sources unregisters at the old one before registering at the new one. Setting the
    // same source again repeats RegisterControl but does not connect a second time, so one
    // destruction gives one notification. The stored name follows the source's object name and is
    // emptied with a null source.
    TPIData *old = FFormat.FPopupData;
    if (old && old != Value) {
        old->UnRegisterControl(this);
        QObject::disconnect(FSourceConnection);
    }
    FFormat.FPopupData = Value;
    if (Value) {
        if (old != Value) {
            FSourceConnection = connect(Value, &QObject::destroyed, this,
                                        [this](QObject *Source) { sourceDestroyed(Source); });
        }
        Value->RegisterControl(this);
        FPopupDataName = Value->objectName();
    } else {
        FPopupDataName.clear();
    }
}

void TCustomPolyInput::sourceDestroyed(QObject *ASource)
{
    // Runs from the destroyed signal, when only the QObject part of the source is left. Going
    // through Notification avoids SetPopupData, which would call the source; it also leaves
    // FPopupDataName as it was.
    Notification(ASource, TOperation::opRemove);
}

void TCustomPolyInput::SetPopupDataName(const QString &Value)
{
    if (Value == FPopupDataName)
        return;
    FPopupDataName = Value;
    // While the component is being read, the named source may not exist yet, so only the name is
    // kept and Loaded() does the lookup.
    if (!ComponentLoading())
        ResolvePopupDataName();
}

void TCustomPolyInput::ResolvePopupDataName()
{
    if (FPopupDataName.isEmpty()) {
        SetPopupData(nullptr);
        return;
    }
    // A name that is not found changes nothing: the present source stays attached and the name is
    // kept. Only an empty name detaches the source.
    if (TPIData *source = FindPIData(FPopupDataName))
        SetPopupData(source);
}

void TCustomPolyInput::Loaded()
{
    // The loading flag is cleared before the lookup, so later name changes resolve at once.
    SetComponentLoading(false);
    ResolvePopupDataName();
}

void TCustomPolyInput::Notification(QObject *AComponent, TOperation Operation)
{
    if (Operation != TOperation::opRemove || !AComponent)
        return;
    if (AComponent == static_cast<QObject *>(FFormat.FPopupData)) {
        // The source is going: no unregistering at a half-destroyed object.
        QObject::disconnect(FSourceConnection);
        FFormat.FPopupData = nullptr;
    }
    if (AComponent == static_cast<QObject *>(FContextMenu.data()))
        FContextMenu = nullptr;
}

void TCustomPolyInput::RefreshList()
{
    // A source that is already attached wins over Items. Otherwise a non-empty Items list is
    // copied into a one-column source, which is remembered in FOwnedPopupData so that
    // RefreshList(bool) can tell it from a shared one.
    if (PopupData())
        return;
    if (Items().count() > 0) {
        auto *list = new TPIStringList(this);
        list->AddColumn();
        list->DataList().assign(Items());
        FOwnedPopupData = list;
        SetPopupData(list);
    }
}

void TCustomPolyInput::RefreshList(bool FreePopup)
{
    if (PopupData() && FreePopup) {
        TPIData *source = PopupData();
        // Detaching comes before the delete, so that unregistering still happens at a live source.
        SetPopupData(nullptr);
        // Only the list made from Items is ours to free; a shared source stays alive for its owner.
        if (source == FOwnedPopupData)
            delete source;
    }
    RefreshList();
}

void TCustomPolyInput::SetListWidth(int Value)
{
    // -1 means that DoDropDown works the width out from the columns. Other values up to 10 are
    // ignored and leave the old width in place.
    if (Value == -1 || Value > 10)
        FListWidth = Value;
}

void TCustomPolyInput::SetItems(const StringList &Value)
{
    // The list is dropped silently while HasButton() is false, so the control must have its button
    // before Items are set; this applies to reading them from a stream too.
    if (HasButton())
        Items().assign(Value);
}

void TCustomPolyInput::SetComboMode()
{
    SetControlType(ctCombo);
}

void TCustomPolyInput::RebuildList(bool ALimitToList)
{
    // The two flags are opposites here: a strict list forbids Null, a loose one permits it.
    // Whether or not there are Items, the current source is then detached, even a shared one, and
    // a new list is built from Items; with no Items the control ends up without a source.
    if (Items().count() > 0) {
        SetControlType(ctCombo);
        SetLimitToList(ALimitToList);
        SetAllowNull(!ALimitToList);
    }
    RefreshList(true);
}

void TCustomPolyInput::CreateWnd()
{
    // Called from the first showEvent. The flag keeps later shows from doing it again, and Items
    // or a source set before the first show are taken into account.
    FWindowCreated = true;
    RefreshList();
}

void TCustomPolyInput::showEvent(QShowEvent *AEvent)
{
    TCustomNCEdit::showEvent(AEvent);
    if (!FWindowCreated)
        CreateWnd();
}

TPopupListbox *TCustomPolyInput::PopupListbox() const
{
    // Null when nothing is open and also when the open popup is not a list, so callers can use the
    // result as the test for an open list.
    return qobject_cast<TPopupListbox *>(PopupControl());
}

void TCustomPolyInput::SetPopupMenu(TPopupMenu *Value)
{
    FPopupMenu = Value;
}

void TCustomPolyInput::GetColumnValue(int AColumn, TNCEValue &Result)
{
    // The result stays Null without a source or for a column out of range. The row is the record
    // whose key equals the control's current value.
    NCEVNull(Result);
    TPIData *source = PopupData();
    if (source && AColumn >= 0 && AColumn < source->ColumnCount())
        Result = source->GetValueCell(AColumn, source->SeekKey(Value()));
}

void TCustomPolyInput::PrepareListEdit()
{
    Edit();
}

// ---- Value and text ---------------------------------------------------------------------------------------

void TCustomPolyInput::DisplayValue()
{
    TCustomNCEdit::DisplayValue();
    if (TPIData *source = PopupData()) {
        // The field takes the colour its record has in the source and falls back to clWindow when
        // that record has no colour. Without a source the overruled colour is not touched.
        const QColor color = source->DSRowColor(source->DSSeekValue(source->KeyColumn(), FValue));
        SetOverruledColor(color.isValid() ? QColorToColor(color) : clWindow);
    }
}

void TCustomPolyInput::ApplyFormatDefaults()
{
    // The steps run from general to specific. A source asks for a combo; a date type then
    // overrides that, giving a plain edit for pure time formats and a combo for the rest.
    if (PopupData())
        SetControlType(ctCombo);
    if (DataType() == dtDateTime) {
        const TFormatType format = FormatType();
        if (format == fmtShortTime || format == fmtLongTime || format == fmtHugeTime)
            SetControlType(ctEdit);
        else
            SetControlType(ctCombo);
        SetLimitToList(false);
        SetAutoExpand(false);
        SetAllowNull(true);
    }
    // This decides the three flags in each case. Only an online combo that is not a date completes
    // the input and limits it to the list; anything else takes free text. Null is allowed on both
    // paths.
    if (ControlMode() != cmOnline || ControlType() != ctCombo || DataType() == dtDateTime) {
        SetAutoExpand(false);
        SetLimitToList(false);
        SetAllowNull(true);
    } else {
        SetAutoExpand(true);
        SetAllowNull(true);
        SetLimitToList(true);
    }
}

void TCustomPolyInput::AssignFormat(const TNCEFormat &AFormat)
{
    // The format is taken over setter by setter instead of by copying FFormat, because the source
    // has to pass through SetPopupData to be registered and watched.
    SetAlignment(AFormat.FAlignment);
    SetDataType(AFormat.FDataType);
    SetFormatType(AFormat.FFormatType);
    SetTextFormat(AFormat.FTextFormat);
    SetControlType(AFormat.FControlType);
    SetLimitToList(AFormat.FLimitToList);
    SetAutoExpand(AFormat.FAutoExpand);
    SetPopupData(AFormat.FPopupData);
    SetAllowNull(AFormat.FAllowNull);
    SetAllowEditing(AFormat.FAllowEditing);
    SetValueUnit(AFormat.FValueUnit);
}

bool TCustomPolyInput::Validate(const QString &TextValue, TNCEValue &AValue, QString &MessageText)
{
    bool inList = true;
    TPIData *source = PopupData();
    // The list check is left out in search mode, without a source, and for an empty text where
    // Null is allowed. If Null is not allowed, an empty text must itself be valid for the source.
    if (LimitToList() && (ControlMode() == cmOnline || ControlMode() == cmOffline) && source &&
        (!AllowNull() || !TextValue.isEmpty())) {
        inList = source->IsTextValueValid(TextValue);
        if (!inList) {
            MessageText = mv::Format(NotInListText, {TextValue});
            ShowInfoMessage(MessageText);
        }
    }
    // The typed edit validates even after the list check has failed, so AValue is still processed;
    // the input counts only if both agree.
    const bool valid = TCustomNCEdit::Validate(TextValue, AValue, MessageText);
    return inList && valid;
}

bool TCustomPolyInput::InputToValue(TNCEDataType ADataType, const QString &Text, TNCEValue &AValue)
{
    // An event handler replaces the whole conversion. It starts from the current value and decides
    // through ok whether the text is valid.
    if (OnTextToValue) {
        bool ok = true;
        AValue = FValue;
        DoTextToValue(Text, AValue, ok);
        return ok;
    }
    TPIData *source = PopupData();
    if (!source || ControlMode() == cmSearch) {
        // A formula is computed by the typed edit, in every mode.
        if ((ControlType() == ctCombo || ControlType() == ctUser) && ADataType == dtDateTime && !source &&
            !Text.trimmed().startsWith(QLatin1Char('='))) {
            TDateTime date = 0;
            // A result of 0 means unreadable, 1 means a date was read. Any other result is
            // accepted as Null, which is why AValue is cleared before the checks.
            const int result = ParseDateTimeInput(Text, date, FormatType() != fmtHugeTime);
            NCEVNull(AValue);
            if (result == 0)
                return false;
            if (result == 1)
                NCEVFromDateTime(AValue, date);
            return true;
        }
        return TCustomNCEdit::InputToValue(ADataType, Text, AValue);
    }

    TNCEValue key;
    // The source has the first say: a text it knows gives that record's key, converted to the
    // control's type. A Null key counts as not found and falls through to the rules below.
    if (source->TextToValue(Text, key) && key.Kind != vtNull) {
        AValue = keyAsValue(key, ADataType);
        return true;
    }

    NCEVNull(AValue);
    if (Text.trimmed().isEmpty() && AllowNull())
        return true;
    // This comes before the LimitToList test, so with a Boolean format a text the source does not
    // know is still accepted: a word from the true list is stored as "J", any other text as "N".
    if (ADataType == dtString && isBoolFormat(FormatType())) {
        NCEVFromString(AValue, isTrueText(Text) ? QStringLiteral("J") : QStringLiteral("N"));
        return true;
    }
    if (LimitToList())
        return false;
    // A text outside the list is read by the data type; one that does not read is invalid, as in the
    // plain typed edit (never a silent Null).
    switch (ADataType) {
    case dtDateTime:
    case dtInteger:
    case dtDouble: {
        const int result = ReadTypedText(ADataType, Text, AValue);
        // Only numbers that were really read get the follow-up step; a result other than 1 carries
        // no number to work on.
        if (result == 1 && ADataType != dtDateTime)
            AfterNumberInput(AValue, Text);
        return result != 0;
    }
    case dtString:
        NCEVFromString(AValue, Text);
        break;
    }
    return true;
}

void TCustomPolyInput::ValueToText(TNCEEditState State, TNCEDataType ADataType, QString &Text,
                                   const TNCEValue &AValue)
{
    if (OnValueToText) {
        // Works on a copy because NCEVClearNull changes its argument and AValue belongs to the
        // caller. The handler's ok is not evaluated; its text is used as it is.
        TNCEValue value = AValue;
        NCEVClearNull(value, ADataType);
        bool ok = true;
        DoValueToText(State, value, Text, ok);
        return;
    }
    TPIData *source = PopupData();
    if (!source || ControlMode() == cmSearch) {
        TCustomNCEdit::ValueToText(State, ADataType, Text, AValue);
        return;
    }
    QString found;
    if (source->ValueToText(AValue, found)) {
        // The source can report success with an empty text. If its key column is also the first
        // visible one, the key is what the user would read anyway, so the string value itself is
        // shown, provided free text is allowed.
        if (ADataType == dtString && !LimitToList() && source->KeyColumn() == source->FirstVisibleColumn() &&
            found.isEmpty() && AValue.Kind == vtString && !AValue.strValue.isEmpty())
            found = AValue.strValue;
        // The unit is added after a blank, for example "12" with unit "kg" becomes "12 kg". Since
        // the constructor turns DisplayUnit on, this normally applies while editing as well.
        if ((State == esDisplay || DisplayUnit()) && !ValueUnit().isEmpty())
            found += QLatin1Char(' ') + ValueUnit();
        Text = found;
        return;
    }
    // Reached when the source does not know the value. Strings count as empty only when Null,
    // other types by NCEVIsEmpty. With LimitToList an unknown value shows as blank, otherwise it
    // is formatted by its data type.
    const bool empty = ADataType == dtString ? AValue.Kind == vtNull : NCEVIsEmpty(AValue);
    if (LimitToList() || empty)
        Text.clear();
    else if (ADataType == dtString)
        Text = AValue.Kind == vtString ? AValue.strValue : NCEVToString(AValue);
    else
        TCustomNCEdit::ValueToText(State, ADataType, Text, AValue);
}

void TCustomPolyInput::SelectRecord(const QString &ABookmark)
{
    TPIData *source = PopupData();
    // An empty bookmark stands for a failed lookup. Leaving here keeps the old value, so an arrow
    // key that finds nothing does not clear the field.
    if (!source || ABookmark.isEmpty())
        return;
    SetValue(keyAsValue(source->GetKey(ABookmark), DataType()));
    setFocus();
    selectAll();
}

void TCustomPolyInput::SetValueFromMessage(const TNCEValue *AValue)
{
    if (!AValue)
        return;
    // A value of a kind other than the control's data type is ignored, though the before and after
    // update steps still run around it. The text is redrawn even for an equal value, which
    // replaces anything typed but not yet taken over.
    if (!NCEVSameText(*AValue, FValue)) {
        DoBeforeUpdate();
        switch (DataType()) {
        case dtString:
            if (AValue->Kind == vtString)
                SetAsString(AValue->strValue);
            break;
        case dtInteger:
            if (AValue->Kind == vtInt)
                SetAsInteger(AValue->intValue);
            break;
        case dtDouble:
            if (AValue->Kind == vtDouble)
                SetAsDouble(AValue->dblValue);
            break;
        case dtDateTime:
            if (AValue->Kind == vtDateTime)
                SetAsDateTime(AValue->dtmValue);
            break;
        }
        DoAfterUpdate();
    }
    DisplayValue();
}

// ---- Drop-down --------------------------------------------------------------------------------------------

void TCustomPolyInput::DoDropDown()
{
    if (!AllowEditing())
        return;
    // Runs the leave step first, since the value is used further down to choose the record the
    // list opens at.
    if (hasFocus())
        PrepareLeaveControl();
    // A handler takes over completely: neither the built-in list nor the calendar is opened.
    if (OnDropDown) {
        OnDropDown(this);
        return;
    }
    TPIData *source = PopupData();
    // With a popup already open no second one is created. A date field that can be written gets
    // the calendar here.
    if (PopupControl() || !source) {
        if (DataType() == dtDateTime && !ReadOnly())
            ShowCalender();
        return;
    }

    // The tooltip is removed while the list is open. The flag records that there is something for
    // RestoreHint to put back, which an empty saved text could not show.
    FSavedToolTip = toolTip();
    FSavedHintSaved = true;
    setToolTip(QString());
    setFocus();

    auto *list = new TPopupListbox(this);
    list->hide();
    list->setToolTip(QString());
    list->SetColor(Color());
    // An automatic width is the sum of the visible columns but at least the width of the edit:
    // columns of 80 and 120 under a 150 wide edit give 200.
    int listWidth = FListWidth;
    if (listWidth == -1) {
        int sum = 0;
        for (int i = 0; i < source->ColumnCount(); ++i) {
            if (TPIColumn *column = source->GetColumn(i); column && column->Visible())
                sum += column->Width();
        }
        listWidth = std::max(sum, width());
    }
    // A source that cannot count its records shows the full drop-down count.
    const int count = source->RecordCount();
    const int rows = count < 0 ? FDropDownCount : std::min(FDropDownCount, count);
    // The active record must be set before SetPopupData, because the list reads it there as its
    // top row. Likewise the row count comes first, so that the display list is filled at its final
    // size.
    source->SetActiveRecord(source->SeekKey(Value()));
    list->SetRowCount(rows);
    list->SetPopupData(source);
    // RowCount is read back because SetRowCount clamps it to 1 to 20, so an empty source still
    // shows one row. The 2 extra pixels are the frame: 8 rows of 16 give a height of 130.
    list->resize(listWidth, list->RowCount() * list->ItemHeight() + 2);

    QPoint position = mapToGlobal(QPoint(0, height()));
    const QScreen *screen = this->screen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    // A list that would run off the bottom opens above the edit, and one that would run off the
    // right side is aligned to the edit's right edge. QRect's bottom() and right() name the last
    // pixel inside, hence the + 1.
    if (position.y() + list->height() > work.bottom() + 1)
        position.setY(mapToGlobal(QPoint(0, 0)).y() - list->height());
    if (position.x() + list->width() > work.right() + 1)
        position.setX(std::max(0, mapToGlobal(QPoint(width(), 0)).x() - list->width()));
    list->move(position);
    list->SetReadOnly(isReadOnly());
    list->show();
    // From here on the control counts as dropped down: F4 closes instead of opens, and keys are
    // forwarded. It is set before OnDroppedDown so that the handler already finds the popup in
    // place.
    SetPopupControl(list);
    if (OnDroppedDown)
        OnDroppedDown(this);
}

void TCustomPolyInput::RestoreHint()
{
    // CloseUp and AfterCloseUp both call this, and one closing can pass through both. The flag
    // makes the second call do nothing, so a tooltip set in between is not overwritten.
    if (!FSavedHintSaved)
        return;
    FSavedHintSaved = false;
    setToolTip(FSavedToolTip);
}

void TCustomPolyInput::CloseUp()
{
    TCustomNCEdit::CloseUp();
    RestoreHint();
}

void TCustomPolyInput::AfterCloseUp()
{
    RestoreHint();
    TCustomNCEdit::AfterCloseUp();
}

// ---- Keys -------------------------------------------------------------------------------------------------

bool TCustomPolyInput::KeyDown(QKeyEvent *AEvent)
{
    const int key = AEvent->key();
    // A true result from KeyDown means the key is used up. The event handler is asked first, even
    // for a control that does not allow editing, where the remaining keys are swallowed.
    if (OnKeyDownAction) {
        bool handled = false;
        OnKeyDownAction(this, key, handled);
        if (handled)
            return true;
    }
    if (!AllowEditing())
        return true;
    TPIData *source = PopupData();
    // F5 and F9 reload the source's cache even in a read-only control. There is no return, so the
    // key still goes through the steps below.
    if ((key == Qt::Key_F5 || key == Qt::Key_F9) && source)
        source->RefreshCache(true);
    if (ReadOnly())
        return TCustomNCEdit::KeyDown(AEvent);

    // Keeps text, selection start and selection length as they were before this key changes
    // anything.
    FKeyDownText = GetText();
    FKeyDownSelStart = hasSelectedText() ? selectionStart() : cursorPosition();
    FKeyDownSelLength = int(selectedText().length());
    if (key == Qt::Key_F4) {
        if (PopupControl())
            CloseUp();
        else
            DoDropDown();
        return true;
    }

    // List closed. Keys that move the caret end the type-ahead, because the remembered characters
    // no longer fit the caret position. Backspace and Delete keep it; TypeAhead cuts it to length
    // itself.
    if (!PopupControl() && source && !isReadOnly()) {
        switch (key) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Left:
        case Qt::Key_Right:
            FTypedAhead.clear();
            return TCustomNCEdit::KeyDown(AEvent);
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            return TCustomNCEdit::KeyDown(AEvent);
        case Qt::Key_Up:
        case Qt::Key_Down: {
            const QString text = GetText();
            QString record;
            // An empty field starts at the first record. If the text is not that of the current
            // record, the first key press only finds the record for the text; when they agree, the
            // key moves one record up or down. So after typing a full entry, the first Down
            // settles on it and the second goes to the next one.
            if (text.isEmpty()) {
                record = source->FirstRecord();
            } else if (text != source->GetText(FCurrentRecord)) {
                record = source->SeekText(text);
            } else {
                record = FCurrentRecord;
                source->MoveNext(record, key == Qt::Key_Up ? -1 : 1);
            }
            FCurrentRecord = record;
            SelectRecord(record);
            return true;
        }
        default:
            break;
        }
    }

    if (TPopupListbox *list = PopupListbox(); list && source) {
        switch (key) {
        case Qt::Key_Escape:
            CloseUp();
            return true;
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
            // List open. The edit has the focus, so movement is passed to the list, which reports
            // the chosen record back through ChooseRecord.
            SendControlMessage(list, CM_PL_NAVKEY, quintptr(key));
            return true;
        case Qt::Key_Delete:
            TCustomNCEdit::KeyDown(AEvent);
            // The key must take effect before the lookup, so that the list selects by the text
            // that is left after deleting.
            PlatformKeyPress(AEvent);
            list->SetItemIndex(source->SeekText(GetText()));
            return true;
        default:
            break;
        }
    }
    return TCustomNCEdit::KeyDown(AEvent);
}

void TCustomPolyInput::keyPressEvent(QKeyEvent *AEvent)
{
    // KeyPress receives only a character, so the modifiers are kept here for ControlCharCommand to
    // read. They must be stored before any of the calls below.
    FKeyModifiers = AEvent->modifiers();
    if (!AllowEditing()) {
        AEvent->accept();
        return;
    }
    // The typed edit drops the characters of Ctrl combinations; the commands among them are ours.
    QChar key = controlCharOf(AEvent);
    if (!key.isNull() && isCommandChar(key)) {
        if (KeyDown(AEvent)) {
            AEvent->accept();
            return;
        }
        // KeyPress clears the character when it has used it. One that comes back unchanged, such
        // as Ctrl+Z in a field that is not a date if the typed edit leaves it too, goes on to the
        // platform's own handling.
        KeyPress(key);
        if (key.isNull()) {
            AEvent->accept();
            return;
        }
        PlatformKeyPress(AEvent);
        return;
    }
    TCustomNCEdit::keyPressEvent(AEvent);
}

void TCustomPolyInput::keyReleaseEvent(QKeyEvent *AEvent)
{
    if (!AllowEditing()) {
        AEvent->accept();
        return;
    }
    if (QWidget *popup = PopupControl()) {
        // The list accepts its selection on the release of Return or Enter, but the focus is here,
        // so the release has to be passed on. A copy is sent so that the popup's accept or ignore
        // does not touch the original event.
        QKeyEvent copy(AEvent->type(), AEvent->key(), AEvent->modifiers(), AEvent->text(),
                       AEvent->isAutoRepeat(), ushort(AEvent->count()));
        QCoreApplication::sendEvent(popup, &copy);
        AEvent->accept();
        return;
    }
    TCustomNCEdit::keyReleaseEvent(AEvent);
}

void TCustomPolyInput::KeyPress(QChar &Key)
{
    if (!AllowEditing()) {
        Key = QChar();
        return;
    }
    // Commands come first, then printable characters go to TypeAhead, and the remaining control
    // codes to the typed edit. Code 127 lies outside both ranges on purpose of the test: it is no
    // printable character.
    if (ControlCharCommand(Key))
        return;
    const int code = ansiCode(Key);
    if ((code >= 32 && code <= 126) || (code >= 128 && code <= 255)) {
        TypeAhead(Key);
        return;
    }
    TCustomNCEdit::KeyPress(Key);
}

bool TCustomPolyInput::ControlCharCommand(QChar &Key)
{
    // Returns true when the command is finished, with Key cleared so that nobody types it. On
    // false the character goes on to the other steps of KeyPress.
    const bool ctrl = FKeyModifiers & Qt::ControlModifier;
    const bool shift = FKeyModifiers & Qt::ShiftModifier;
    TPIData *source = PopupData();
    QWidget *owner = parentWidget();
    const auto handle = reinterpret_cast<TPIControlHandle>(this);
    // The source's record dialogs run with the edit function flag set, cleared again however they end.
    const auto inEditFunction = [this](const auto &ACall) {
        SetInEditFunction(true);
        try {
            ACall();
        } catch (...) {
            SetInEditFunction(false);
            throw;
        }
        SetInEditFunction(false);
    };

    switch (Key.unicode()) {
    case 29: // Ctrl+]
        if (ctrl && !shift) {
            Key = QChar();
            return true;
        }
        return false;
    case 27: // Esc
        // Shift+Esc gives up the changes of the whole record, Esc alone those of this field. The
        // parent is asked first, and an answer of 0 means it did not handle the request, so the
        // data set is cancelled directly.
        if (shift) {
            DoBeforeUpdate();
            if (!owner || SendControlMessage(owner, UM_PI_CANCEL) == 0) {
                if (db::DataSource *dataSource = DataSource(); dataSource && dataSource->dataSet()) {
                    try {
                        db::DataSetEditor::of(dataSource->dataSet())->cancel();
                    } catch (const std::exception &) {
                        // A failing cancel leaves the record as it is.
                    }
                }
            }
            DoAfterUpdate();
        } else {
            DoBeforeUpdate();
            Reset();
            DoAfterUpdate();
        }
        Key = QChar();
        return true;
    case 20: // Ctrl+T
        if (owner)
            SendControlMessage(owner, UM_PI_OWNERCOMMAND, 0, reinterpret_cast<qintptr>(this));
        Key = QChar();
        return true;
    case 4: // Ctrl+D
        // Puts in today's date. In other fields and in search mode the key is swallowed without
        // effect.
        if (DataType() == dtDateTime && ControlMode() != cmSearch)
            SetAsDateTime(Date());
        Key = QChar();
        return true;
    case 26: // Ctrl+Z
        if (DataType() == dtDateTime && ControlMode() != cmSearch) {
            const TDateTime now = Now();
            // A TDateTime holds days in its whole part and the time of day in its fraction. The
            // field's date is kept and only the time replaced: a value of 45000 at a current time
            // of 45010.75 becomes 45000.75.
            SetAsDateTime(std::trunc(AsDateTime()) + (now - std::trunc(now)));
            Key = QChar();
            return true;
        }
        return false;
    case 19: { // Ctrl+S
        PushCursor(Qt::WaitCursor);
        try {
            // The leave step runs before saving so that the current input is dealt with first.
            // Then the request goes up in stages, an answer of 0 meaning not handled: the parent,
            // then the form if a data set is being edited, and last a direct post with the usual
            // prompt.
            PrepareLeaveControl();
            if (!owner || SendControlMessage(owner, UM_PI_SAVE) == 0) {
                db::DataSource *dataSource = DataSource();
                db::DataSet *dataSet = dataSource ? dataSource->dataSet() : nullptr;
                if (dataSet && db::DataSetEditor::of(dataSet)->isEditing()) {
                    if (QWidget *form = formOf(this)) {
                        if (SendControlMessage(form, UM_PI_SAVE) == 0)
                            PostDataSetWithPrompt(form, dataSet);
                    } else {
                        PostDataSetWithPrompt(nullptr, dataSet);
                    }
                }
            }
        } catch (const std::exception &) {
            // Saving by key is a convenience; the record stays as it is.
        }
        PopCursor();
        Key = QChar();
        return true;
    }
    case 14: // Ctrl+N
        // Read-only or without a source the key is not consumed here. Ctrl+F behaves the same when
        // read-only, but Ctrl+E is still allowed then, as it changes the list entry and not this
        // field.
        if (ReadOnly())
            return false;
        if (!source)
            return false;
        inEditFunction([&] { source->InsertRecord(this, handle); });
        Key = QChar();
        return true;
    case 5: // Ctrl+E
        if (source) {
            inEditFunction([&] { source->EditRecord(this, handle); });
        } else {
            beep();
        }
        Key = QChar();
        return true;
    case 6: // Ctrl+F
        if (ReadOnly())
            return false;
        if (source) {
            inEditFunction([&] { source->FindRecord(this, handle); });
        } else {
            beep();
        }
        Key = QChar();
        return true;
    case 1: // Ctrl+A
        selectAll();
        Key = QChar();
        return true;
    default:
        return false;
    }
}

void TCustomPolyInput::TypeAhead(QChar &Key)
{
    TPIData *source = PopupData();
    if (!source) {
        TCustomNCEdit::KeyPress(Key);
        return;
    }
    if (ReadOnly() || isReadOnly()) {
        beep();
        Key = QChar();
        return;
    }
    const QString text = GetText();
    const int p = hasSelectedText() ? selectionStart() : cursorPosition();
    const int selLength = int(selectedText().length());
    // The text as it would be after the key, with the selection replaced: in "Berlin" with "lin"
    // selected, typing "n" gives "Bern". The control itself is not changed until the lookup has
    // decided.
    QString newText = text.left(p) + Key + text.mid(p + selLength);
    QString record;
    if (ControlMode() != cmSearch) {
        // FTypedAhead collects the characters really typed, as opposed to completed ones, and
        // begins with the first character of a field. After Backspace it can be too long, so it is
        // cut to one less than the new length before the key is added: "abcd" with a new text of 3
        // characters becomes 2 plus the key.
        if (newText.length() == 1 || !FTypedAhead.isEmpty()) {
            if (newText.length() == 1)
                FTypedAhead.clear();
            if (FTypedAhead.length() > newText.length() - 1)
                FTypedAhead.truncate(newText.length() - 1);
            FTypedAhead += Key;
        }
        record = source->SeekText(newText);
        // If nothing in the list fits and free text is allowed, the completed text is given up for
        // the typed characters alone, and the collection ends.
        if (record.isEmpty() && !LimitToList() && !FTypedAhead.isEmpty() && AutoExpand()) {
            newText = FTypedAhead;
            FTypedAhead.clear();
        }
    }
    // The key counts as used from here on, whether it is inserted or refused; newText already
    // contains it. Clearing it earlier would put a null character into the text.
    Key = QChar();

    const auto enterEdit = [this] {
        // A bound online control has to enter edit mode before its text changes. Both accepting
        // paths call this, while the refusing path leaves the record unedited.
        if (IsBound() && ControlMode() == cmOnline)
            Edit();
    };
    if (!record.isEmpty()) {
        enterEdit();
        // Keeps the selection of an open list in step with the typing.
        if (TPopupListbox *list = PopupListbox())
            list->SetItemIndex(record);
        if (!AutoExpand()) {
            setText(newText);
            setCursorPosition(std::min(p + 1, int(newText.length())));
            return;
        }
        const QString listText = source->GetText(record);
        // A strict list takes the entry in its own spelling, a loose one keeps what was typed and
        // adds the rest. Typing "b" for "Berlin" gives "Berlin" in the first case and "berlin" in
        // the second.
        const QString completed = LimitToList() ? listText : newText + listText.mid(p + 1);
        setText(completed);
        const int caret = std::min(p + 1, int(completed.length()));
        // The caret after the typed character, the completion selected behind it.
        setSelection(int(completed.length()), caret - int(completed.length()));
        return;
    }
    // A strict list refuses a character that leads to no entry: the text stays as it was. In
    // search mode such text is accepted, since no lookup was made for it.
    if (LimitToList() && (ControlMode() == cmOnline || ControlMode() == cmOffline)) {
        beep();
        return;
    }
    enterEdit();
    setText(newText);
    setCursorPosition(std::min(p + 1, int(newText.length())));
}

// ---- Mouse and context menu -------------------------------------------------------------------------------

void TCustomPolyInput::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::RightButton) {
        AEvent->accept();
        ShowContextMenu(AEvent->globalPosition().toPoint());
        return;
    }
    // A click moves the caret, so the characters collected for the type-ahead no longer apply.
    if (AEvent->button() == Qt::LeftButton)
        FTypedAhead.clear();
    TCustomNCEdit::mousePressEvent(AEvent);
}

void TCustomPolyInput::contextMenuEvent(QContextMenuEvent *AEvent)
{
    // The menu opens with the right button press.
    AEvent->accept();
}

// Builds a new menu for each opening. That matters because captions and enabled states are fixed
// here from the selection, the clipboard and the stored defaults of the moment. The entries are
// added first and enabled in one pass at the end.
std::unique_ptr<TPopupMenu> TCustomPolyInput::BuildContextMenu()
{
    auto menu = std::make_unique<TPopupMenu>();
    TMenuItem *root = menu->Items();
    addMenuItem(root, QStringLiteral("popCut"), QStringLiteral("&Ausschneiden"),
                TNotifyEvent::of<&TCustomPolyInput::DoCut>(this));
    addMenuItem(root, QStringLiteral("popCopy"), QStringLiteral("&Kopieren"),
                TNotifyEvent::of<&TCustomPolyInput::DoCopy>(this));
    addMenuItem(root, QStringLiteral("popPaste"), QStringLiteral("&Einfügen"),
                TNotifyEvent::of<&TCustomPolyInput::DoPaste>(this));
    addMenuItem(root, QStringLiteral("popDelete"), QStringLiteral("&Löschen"),
                TNotifyEvent::of<&TCustomPolyInput::DoDelete>(this));
    addSeparator(root);
    addMenuItem(root, QStringLiteral("popSelectAll"), QStringLiteral("&Alles markieren"),
                TNotifyEvent::of<&TCustomPolyInput::DoSelectAll>(this));
    addSeparator(root);

    if (TPIData *source = PopupData()) {
        bool any = false;
        // List commands are offered only where the source has a handler for them. Editing an entry
        // stays available in a read-only control, inserting and finding do not.
        if (source->OnInsertRecord && !ReadOnly()) {
            addMenuItem(root, QStringLiteral("popAddNewEntry"), QStringLiteral("&Neuer Listeneintrag"),
                        TNotifyEvent::of<&TCustomPolyInput::popAddNewEntryClick>(this), 0,
                        QKeySequence(QStringLiteral("Ctrl+N")));
            any = true;
        }
        if (source->OnEditRecord) {
            addMenuItem(root, QStringLiteral("popEditEntry"), QStringLiteral("Listeneintrag b&earbeiten"),
                        TNotifyEvent::of<&TCustomPolyInput::popEditEntryClick>(this), 0,
                        QKeySequence(QStringLiteral("Ctrl+E")));
            any = true;
        }
        if (source->OnFindRecord && !ReadOnly()) {
            addMenuItem(root, QStringLiteral("popFindEntry"), QStringLiteral("Listeneintrag &suchen"),
                        TNotifyEvent::of<&TCustomPolyInput::popFindEntryClick>(this), 0,
                        QKeySequence(QStringLiteral("Ctrl+F")));
            any = true;
        }
        if (any)
            addSeparator(root);
    }

    if (IsCurrencyField() && CurrencyCount() > 1) {
        TMenuItem *currencies =
            addMenuItem(root, QStringLiteral("spopCurrency"),
                        QStringLiteral("Währung (") + ActualCurrency() + QLatin1Char(')'));
        for (int i = 0; i < CurrencyCount(); ++i) {
            // The index goes along as the tag and popCurrencyClick turns it back into a currency
            // code. The check mark compares codes, not the names shown.
            TMenuItem *item =
                addMenuItem(currencies, QStringLiteral("popCurrency") + QString::number(i), CurrencyNameAt(i),
                            TNotifyEvent::of<&TCustomPolyInput::popCurrencyClick>(this), i);
            item->SetRadioItem(true);
            item->SetGroupIndex(i == 0 ? 0 : 1);
            item->SetChecked(CurrencyCodeAt(i).compare(ActualCurrency(), Qt::CaseInsensitive) == 0);
        }
        addMenuItem(root, QStringLiteral("popViewAll"), QStringLiteral("&Vollen Wert anzeigen"),
                    TNotifyEvent::of<&TCustomPolyInput::DoViewAll>(this));
        addSeparator(root);
    }

    const DefaultValueHookSet &hooks = defaultValueHooks();
    addMenuItem(root, QStringLiteral("popSaveDefault"), QStringLiteral("Standard speichern"),
                TNotifyEvent::of<&TCustomPolyInput::DoSaveDefault>(this), -1);
    // The two save entries share one name and differ by tag, -1 and 0, which DoSaveDefault passes
    // to the hook. The shared name lets the enabling pass treat them alike.
    if (SystemDefaultsSwitch || DesignSwitch)
        addMenuItem(root, QStringLiteral("popSaveDefault"), QStringLiteral("System-Standard speichern"),
                    TNotifyEvent::of<&TCustomPolyInput::DoSaveDefault>(this), 0);
    addMenuItem(root, QStringLiteral("popLoadDefault"), QStringLiteral("Standard laden"),
                TNotifyEvent::of<&TCustomPolyInput::DoLoadDefault>(this), -1);
    if (hooks.DeleteDefaultValueHook)
        addMenuItem(root, QStringLiteral("popDeleteDefault"), QStringLiteral("Standard löschen"),
                    TNotifyEvent::of<&TCustomPolyInput::DoDeleteDefault>(this),
                    SystemDefaultsSwitch ? -1 : 100);
    if (DesignSwitch && ShowPropertiesHook) {
        addSeparator(root);
        addMenuItem(root, QStringLiteral("popShowProperties"), QStringLiteral("Eigenschaften"),
                    TNotifyEvent::of<&TCustomPolyInput::DoShowProperties>(this));
    }

    // The application's own menu is appended as copies, so its items stay in FPopupMenu and can be
    // copied again at the next opening.
    if (FPopupMenu && FPopupMenu->Items()->Count() > 0) {
        addSeparator(root);
        for (int i = 0; i < FPopupMenu->Items()->Count(); ++i)
            copyMenuItem(root, FPopupMenu->Items()->Items(i), true);
    }

    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    const bool clipboardFilled = clipboard && !clipboard->formats().isEmpty();
    const QString defaultName = DefaultValueName();
    // Looks at the top level only and matches by name, so separators, currency entries and copied
    // items keep the state they already have. Loading and deleting need a stored default for
    // exactly the tag of the entry.
    for (int i = 0; i < root->Count(); ++i) {
        TMenuItem *item = root->Items(i);
        const QString name = item->Name();
        if (name == QLatin1String("popCut"))
            item->SetEnabled(!ReadOnly() && hasSelectedText());
        else if (name == QLatin1String("popCopy"))
            item->SetEnabled(hasSelectedText());
        else if (name == QLatin1String("popPaste"))
            item->SetEnabled(!ReadOnly() && clipboardFilled);
        else if (name == QLatin1String("popDelete"))
            item->SetEnabled(!ReadOnly());
        else if (name == QLatin1String("popSelectAll"))
            item->SetEnabled(!GetText().isEmpty());
        else if (name == QLatin1String("popSaveDefault"))
            item->SetEnabled(bool(hooks.SaveDefaultValueHook));
        else if (name.startsWith(QLatin1String("popLoadDefault")) ||
                 name.startsWith(QLatin1String("popDeleteDefault")))
            item->SetEnabled(hooks.DefaultValueExistsHook &&
                             hooks.DefaultValueExistsHook(this, defaultName, int(item->Tag())));
    }
    return menu;
}

void TCustomPolyInput::ShowContextMenu(const QPoint &AScreenPoint)
{
    CancelMode(this);
    if (FContextMenu)
        FContextMenu->deleteLater();
    TPopupMenu *menu = BuildContextMenu().release();
    menu->setParent(this);
    FContextMenu = menu;
    // The old menu may be destroyed after the new one is stored. Notification compares the
    // pointers, so a late signal from the old menu does not clear the new one.
    connect(menu, &QObject::destroyed, this,
            [this](QObject *Menu) { Notification(Menu, TOperation::opRemove); });
    menu->SetPopupComponent(this);
    menu->Popup(AScreenPoint.x(), AScreenPoint.y());
    if (QMenu *shown = menu->Menu()) {
        // QMenu hides before it triggers the chosen action, so the menu must not be deleted at
        // this point. The posted message is handled after control has returned to the event loop,
        // when the click is done.
        connect(shown, &QMenu::aboutToHide, this, [this] {
            QCoreApplication::postEvent(this, new WindowMessageEvent(UM_PI_FREECONTEXTMENU, 0, 0));
        });
    } else {
        QCoreApplication::postEvent(this, new WindowMessageEvent(UM_PI_FREECONTEXTMENU, 0, 0));
    }
}

void TCustomPolyInput::popAddNewEntryClick(QObject *)
{
    if (TPIData *source = PopupData())
        source->InsertRecord(this, reinterpret_cast<TPIControlHandle>(this));
}

void TCustomPolyInput::popEditEntryClick(QObject *)
{
    if (TPIData *source = PopupData())
        source->EditRecord(this, reinterpret_cast<TPIControlHandle>(this));
}

void TCustomPolyInput::popFindEntryClick(QObject *)
{
    if (TPIData *source = PopupData())
        source->FindRecord(this, reinterpret_cast<TPIControlHandle>(this));
}

void TCustomPolyInput::popCurrencyClick(QObject *Sender)
{
    const int index = tagOf(Sender);
    // The range check also stops the -1 that tagOf gives without a sender.
    if (index >= 0 && index < CurrencyCount())
        SetActualCurrency(CurrencyCodeAt(index));
}

// ---- Commands ---------------------------------------------------------------------------------------------

void TCustomPolyInput::DoCut(QObject *)
{
    cut();
}

void TCustomPolyInput::DoCopy(QObject *)
{
    copy();
}

void TCustomPolyInput::DoPaste(QObject *)
{
    paste();
}

void TCustomPolyInput::DoDelete(QObject *)
{
    // Clears the whole text, not just the selection; the menu entry is accordingly enabled without
    // one.
    setText(QString());
}

void TCustomPolyInput::DoSelectAll(QObject *)
{
    selectAll();
}

void TCustomPolyInput::DoViewAll(QObject *)
{
    const double value = ConvertCurrency(ActualCurrency(), 0, AsDouble());
    ShowInfoMessage(QStringLiteral("Voller Wert: ") + FormatFloat(QStringLiteral("#,##0.00000000"), value) +
                    QLatin1Char(' ') + ActualCurrency());
}

void TCustomPolyInput::LoadDefaultText(const QString &AText)
{
    // A search expression need not be a valid value of the data type, so it is set as plain text;
    // in the other modes the text goes through the value. DoSaveDefault reads by the same
    // distinction.
    if (ControlMode() == cmSearch)
        setText(AText);
    else
        SetAsString(AText);
}

void TCustomPolyInput::DoSaveDefault(QObject *Sender)
{
    const DefaultValueHookSet &hooks = defaultValueHooks();
    if (!hooks.SaveDefaultValueHook || !Sender)
        return;
    const QString text = ControlMode() == cmSearch ? GetText() : AsString();
    hooks.SaveDefaultValueHook(this, DefaultValueName(), text, tagOf(Sender));
}

void TCustomPolyInput::DoLoadDefault(QObject *Sender)
{
    const DefaultValueHookSet &hooks = defaultValueHooks();
    if (!hooks.DefaultValueExistsHook || !hooks.LoadDefaultValueHook)
        return;
    const int tag = tagOf(Sender);
    const QString name = DefaultValueName();
    // The hook is asked for the same name and tag first, so that a missing default does not reach
    // LoadDefaultText as an empty text and wipe the field.
    if (!hooks.DefaultValueExistsHook(this, name, tag))
        return;
    QString text;
    hooks.LoadDefaultValueHook(this, name, text, tag);
    LoadDefaultText(text);
}

void TCustomPolyInput::DoDeleteDefault(QObject *Sender)
{
    const DefaultValueHookSet &hooks = defaultValueHooks();
    if (!hooks.DefaultValueExistsHook || !hooks.DeleteDefaultValueHook)
        return;
    const int tag = tagOf(Sender);
    const QString name = DefaultValueName();
    if (hooks.DefaultValueExistsHook(this, name, tag))
        hooks.DeleteDefaultValueHook(this, name, tag);
}

void TCustomPolyInput::DoShowProperties(QObject *)
{
    const QString text = mv::Format(QStringLiteral("Name: %s"), {objectName()}) + QStringLiteral("\r\n") +
                         mv::Format(QStringLiteral("Datenfeld: %s"), {DataField()});
    if (ShowPropertiesHook)
        ShowPropertiesHook(this, text);
}

void TCustomPolyInput::InsertDefault()
{
    const DefaultValueHookSet &hooks = defaultValueHooks();
    if (!hooks.DefaultValueExistsHook || !hooks.LoadDefaultValueHook)
        return;
    try {
        const QString name = DefaultValueName();
        if (!hooks.DefaultValueExistsHook(this, name, -1))
            return;
        QString text;
        hooks.LoadDefaultValueHook(this, name, text, -1);
        db::DataSource *dataSource = DataSource();
        // Without a data source the default goes into the control alone. With one, the field must
        // exist and edit mode is entered first, as the data set takes field values only while
        // editing.
        if (!dataSource) {
            LoadDefaultText(text);
            return;
        }
        db::DataSet *dataSet = dataSource->dataSet();
        db::Field *field = dataSet ? dataSet->findField(DataField()) : nullptr;
        if (!field)
            return;
        Edit();
        // With a sub field the text goes through the control's own value instead of directly into
        // the whole field.
        if (!DataFieldSub().isEmpty())
            LoadDefaultText(text);
        else
            db::DataSetEditor::of(dataSet)->setFieldValue(field, Variant(text));
    } catch (const std::exception &) {
        // A default that does not fit leaves the new record as it is.
    }
}

// ---- Messages ---------------------------------------------------------------------------------------------

bool TCustomPolyInput::event(QEvent *AEvent)
{
    const int type = int(AEvent->type());
    if (AEvent->type() == QEvent::ShortcutOverride) {
        auto *keyEvent = static_cast<QKeyEvent *>(AEvent);
        const Qt::KeyboardModifiers mods = keyEvent->modifiers() & ~Qt::KeypadModifier;
        const int key = keyEvent->key();
        // Accepting a ShortcutOverride tells Qt to deliver the combination as a normal key press
        // instead of triggering a shortcut of the window. Without it a menu with Ctrl+N or Ctrl+S
        // would take the key before keyPressEvent sees it. Only Ctrl alone counts, the keypad flag
        // aside.
        if (mods == Qt::ControlModifier &&
            (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_E || key == Qt::Key_F ||
             key == Qt::Key_N || key == Qt::Key_S || key == Qt::Key_Plus)) {
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !ReadOnly())
                Edit();
            AEvent->accept();
            return true;
        }
        return TCustomNCEdit::event(AEvent);
    }
    auto *message = dynamic_cast<WindowMessageEvent *>(AEvent);
    if (message) {
        switch (type) {
        case UM_PI_FREECONTEXTMENU:
            if (FContextMenu)
                FContextMenu->deleteLater();
            FContextMenu = nullptr;
            return true;
        case UM_PI_SETVALUE:
            // The message carries a pointer to the sender's value, so that value must stay alive
            // until this call returns.
            SetValueFromMessage(reinterpret_cast<const TNCEValue *>(message->lParam()));
            return true;
        case UM_PI_FOCUSCONTROL: {
            QWidget *form = window();
            // Focus is taken only if both the control and its window can receive it; otherwise the
            // message is consumed without effect.
            const bool formReady = form == this || (form->isEnabled() && form->isVisible());
            if (isEnabled() && isVisible() && focusPolicy() != Qt::NoFocus && formReady)
                setFocus(Qt::OtherFocusReason);
            return true;
        }
        case CM_PL_NEWVALUE: {
            auto *newValue = reinterpret_cast<TNewValue *>(message->lParam());
            // The list sends this at the end of ChooseRecord. The record lives on the sender's
            // stack, so a handler has to copy what it wants to keep.
            if (OnSelectNewValue)
                OnSelectNewValue(this, newValue ? newValue->Value : TNCEValue(), newValue);
            return true;
        }
        default:
            break;
        }
    }
    return TCustomNCEdit::event(AEvent);
}

void TCustomPolyInput::focusOutEvent(QFocusEvent *AEvent)
{
    if (TPIData *source = PopupData(); source && source->Locked()) {
        // The source is busy (a record form of it is open): the leave step waits.
        PlatformFocusOut(AEvent);
        return;
    }
    TCustomNCEdit::focusOutEvent(AEvent);
}

// ---- Streaming --------------------------------------------------------------------------------------------

namespace {

bool isPropertyName(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

void TCustomPolyInput::WriteProperties(ComponentWriter &AWriter) const
{
    TCustomNCEdit::WriteProperties(AWriter);
    // The source is stored by name, not by content; reading it back goes through SetPopupDataName
    // and, after loading, the lookup by name.
    if (!FPopupDataName.isEmpty())
        AWriter.writeStringProperty(QStringLiteral("PopupDataName"), FPopupDataName);
}

bool TCustomPolyInput::ReadProperty(const QString &AName, ComponentReader &AReader)
{
    if (isPropertyName(AName, "PopupDataName")) {
        SetPopupDataName(AReader.readString());
        return true;
    }
    return TCustomNCEdit::ReadProperty(AName, AReader);
}

void TCustomPolyInput::WriteListProperties(ComponentWriter &AWriter) const
{
    // Values equal to the defaults 8, 16 and -1 are left out. These numbers must match the initial
    // values of the fields, or a control saved with the default would come back with a different
    // setting.
    if (FDropDownCount != 8)
        AWriter.writeIntegerProperty(QStringLiteral("DropDownCount"), FDropDownCount);
    if (FItemHeight != 16)
        AWriter.writeIntegerProperty(QStringLiteral("ItemHeight"), FItemHeight);
    if (FHistory.count() > 0)
        AWriter.writeStringListProperty(QStringLiteral("Items"), FHistory);
    if (FListWidth != -1)
        AWriter.writeIntegerProperty(QStringLiteral("ListWidth"), FListWidth);
}

bool TCustomPolyInput::ReadListProperty(const QString &AName, ComponentReader &AReader)
{
    // Reading goes through the setters, so their limits apply to stored values as well. False
    // tells the caller that the name is not one of these properties.
    if (isPropertyName(AName, "DropDownCount")) {
        SetDropDownCount(AReader.readInt32());
    } else if (isPropertyName(AName, "ItemHeight")) {
        SetItemHeight(AReader.readInt32());
    } else if (isPropertyName(AName, "Items")) {
        StringList items;
        AReader.readStringList(items);
        SetItems(items);
    } else if (isPropertyName(AName, "ListWidth")) {
        SetListWidth(AReader.readInt32());
    } else {
        return false;
    }
    return true;
}

// ---- TPopupListbox ----------------------------------------------------------------------------------------

TPopupListbox::TPopupListbox(QWidget *AOwner)
    : QWidget(AOwner,
              Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint)
{
    // A window of its own that is never activated: the edit keeps the focus and passes its keys on.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // With mouse tracking, moves arrive without a pressed button, so the selection follows the
    // pointer.
    setMouseTracking(true);
    hide();
    FScrollBar = new QScrollBar(Qt::Vertical, this);
    FScrollBar->setFocusPolicy(Qt::NoFocus);
    FScrollBar->hide();
    connect(FScrollBar, &QScrollBar::actionTriggered, this, [this](int Action) { scrollBarAction(Action); });
    connect(FScrollBar, &QScrollBar::sliderReleased, this, [this] { scrollBarReleased(); });
    FScrollTimer = new QTimer(this);
    // Single shot, because AutoScroll restarts the timer itself with an interval that depends on
    // the pointer's distance.
    FScrollTimer->setSingleShot(true);
    connect(FScrollTimer, &QTimer::timeout, this, [this] { AutoScroll(); });

    // There are two kinds of owner. A TCustomPolyInput is called directly through FEdit, while any
    // other widget becomes FParentWindow and is reached by CM_PL messages. At most one of the two
    // is set.
    FEdit = qobject_cast<TCustomPolyInput *>(AOwner);
    if (FEdit) {
        setFont(FEdit->font());
    } else if (AOwner) {
        FParentWindow = AOwner;
        if (QWidget *parent = AOwner->parentWidget())
            setFont(parent->font());
    }
    // At least 1, because TrackPoint divides by this height.
    FItemHeight = std::max(1, fontMetrics().height());
    SetRowCount(1);
    UpdateScrollBar();
    if (!FEdit && FParentWindow)
        SendControlMessage(FParentWindow, CM_PL_LISTCREATED, 0, reinterpret_cast<qintptr>(this));
}

TPopupListbox::~TPopupListbox()
{
    // Set first, so that a focus loss during destruction does not start Close on a dying object.
    FDestroying = true;
    if (FScrollTimer)
        FScrollTimer->stop();
    if (FEdit && FEdit->PopupControl() == this)
        FEdit->SetPopupControl(nullptr);
}

void TPopupListbox::RebuildDisplayList()
{
    // The display list has two slots more than there are rows. Slots 1 to FRowCount are the
    // visible rows, slot 0 holds the record before them and slot FRowCount + 1 the one after; an
    // empty string means there is none. With 8 rows that makes 10 slots. Scrolling and the scroll
    // bar read these outer slots to know whether more records follow.
    FDisplayList.clear();
    for (int i = 0; i < FRowCount + 2; ++i)
        FDisplayList.add(QString());
}

void TPopupListbox::SetRowCount(int Value)
{
    // The clamp means a caller may get fewer or more rows than it asked for and should read
    // RowCount back. A real change rebuilds and refills the display list, since its size depends
    // on the row count.
    Value = std::clamp(Value, 1, 20);
    if (Value == FRowCount)
        return;
    FRowCount = Value;
    RebuildDisplayList();
    if (FTopRecord.isEmpty() && FPopupData)
        FTopRecord = FPopupData->FirstRecord();
    FillFromRecord(FTopRecord);
    resize(width(), FRowCount * FItemHeight + 2);
    UpdateScrollBar();
}

void TPopupListbox::sourceDestroyed(QObject *)
{
    // The bookmarks mean nothing without their source, so selection and rows are emptied and the
    // window is drawn blank.
    FItemIndex.clear();
    FTopRecord.clear();
    RebuildDisplayList();
    update();
}

void TPopupListbox::SetPopupData(TPIData *Value)
{
    if (Value == FPopupData)
        return;
    if (FPopupData)
        disconnect(FPopupData, &QObject::destroyed, this, nullptr);
    FPopupData = Value;
    FItemIndex.clear();
    FTopRecord.clear();
    if (Value) {
        connect(Value, &QObject::destroyed, this, [this](QObject *Source) { sourceDestroyed(Source); });
        FColumnCount = Value->ColumnCount();
        FLastVisibleColumn = Value->LastVisibleColumn();
        // The window opens at the source's active record, or at the first one if none is active.
        // The selection is then looked up from the text in the edit; a search field with an
        // unknown text starts on the first record.
        FTopRecord = Value->ActiveRecord();
        if (FTopRecord.isEmpty())
            FTopRecord = Value->FirstRecord();
        RebuildDisplayList();
        FillFromRecord(FTopRecord);
        if (FEdit) {
            QString record = Value->SeekText(FEdit->GetText());
            if (record.isEmpty() && FEdit->ControlMode() == cmSearch)
                record = Value->FirstRecord();
            SetItemIndex(record);
        } else {
            QString text;
            // The owner fills the local string through the pointer while the message is being
            // handled; if it does nothing, the text stays empty.
            if (FParentWindow)
                SendControlMessage(FParentWindow, CM_PL_GETTEXT, 255, reinterpret_cast<qintptr>(&text));
            SetItemIndex(Value->SeekText(text));
        }
    }
    UpdateScrollBar();
}

int TPopupListbox::RowOf(const QString &ABookmark) const
{
    if (ABookmark.isEmpty())
        return -1;
    // Searches the visible rows only, counted from 1. A record in one of the outer slots is off
    // screen and gives -1, which makes SetItemIndex bring it into view.
    for (int i = 1; i <= FRowCount; ++i) {
        if (FDisplayList[i] == ABookmark)
            return i;
    }
    return -1;
}

void TPopupListbox::SetItemIndex(const QString &Value)
{
    if (Value == FItemIndex)
        return;
    FItemIndex = Value;
    // A record that is already visible is merely highlighted. One outside the window has the rows
    // reloaded around it.
    if (!Value.isEmpty() && FPopupData && RowOf(Value) < 0) {
        FillFromRecord(Value);
        while (FDisplayList[FRowCount].isEmpty() && !FDisplayList[0].isEmpty())
            Scroll(-1);
    }
    UpdateScrollBar();
    update();
}

void TPopupListbox::FillFromRecord(const QString &R)
{
    if (R.isEmpty() || !FPopupData) {
        for (int i = 0; i < FDisplayList.count(); ++i)
            FDisplayList.setString(i, QString());
        FTopRecord.clear();
        return;
    }
    // Goes FRowCount records ahead of R and then fills the slots backwards, so R lands in the
    // first row. If the source ends sooner, its last record goes into the bottom row instead. With
    // 5 rows and record 9 of 10, the walk stops at 10 and rows 1 to 5 show 6 to 10, with 5 in slot
    // 0. This relies on a failing MoveNext leaving the bookmark on the last record.
    QString record = R;
    bool ended = false;
    for (int i = 0; i < FRowCount; ++i) {
        if (!FPopupData->MoveNext(record)) {
            ended = true;
            break;
        }
    }
    int slot;
    if (ended) {
        FDisplayList.setString(FRowCount, record);
        FDisplayList.setString(FRowCount + 1, QString());
        slot = FRowCount - 1;
    } else {
        FDisplayList.setString(FRowCount + 1, record);
        slot = FRowCount;
    }
    bool atStart = false;
    for (; slot >= 0; --slot) {
        // After the first failure MovePrev is not called again; the remaining slots are blanked.
        if (!atStart && FPopupData->MovePrev(record)) {
            FDisplayList.setString(slot, record);
        } else {
            atStart = true;
            FDisplayList.setString(slot, QString());
        }
    }
    FTopRecord = FDisplayList[1];
}

void TPopupListbox::Scroll(int N)
{
    // Positive N scrolls towards the end, negative towards the start, and INT_MAX in either
    // direction jumps to that end. Nothing happens when the outer slot on that side is empty. The
    // selection is left alone and may leave the window.
    if (!FPopupData || N == 0)
        return;
    const int last = FRowCount + 1;
    if (N > 0) {
        if (FDisplayList[last].isEmpty())
            return;
        if (N == INT_MAX) {
            QString record = FDisplayList[last];
            FPopupData->MoveLast(record);
            FDisplayList.setString(last, QString());
            FDisplayList.setString(FRowCount, record);
            bool atStart = false;
            for (int slot = FRowCount - 1; slot >= 0; --slot) {
                if (!atStart && FPopupData->MovePrev(record)) {
                    FDisplayList.setString(slot, record);
                } else {
                    atStart = true;
                    FDisplayList.setString(slot, QString());
                }
            }
        } else {
            // Each step shifts the slots by one and fetches a single record for the freed outer
            // slot. With 3 rows, slots 2 3 4 5 6 become 3 4 5 6 7, so the rows go from 3-5 to 4-6.
            // It stops early once the outer slot is empty.
            for (int i = 0; i < N && !FDisplayList[last].isEmpty(); ++i) {
                for (int slot = 0; slot < last; ++slot)
                    FDisplayList.setString(slot, FDisplayList[slot + 1]);
                QString record = FDisplayList[last - 1];
                FDisplayList.setString(last, FPopupData->MoveNext(record) ? record : QString());
            }
        }
    } else {
        if (FDisplayList[0].isEmpty())
            return;
        // INT_MIN is caught here as well, since negating it for the loop below would overflow.
        if (N == -INT_MAX || N == INT_MIN) {
            QString record = FDisplayList[0];
            FPopupData->MoveFirst(record);
            FDisplayList.setString(0, QString());
            FDisplayList.setString(1, record);
            bool atEnd = false;
            for (int slot = 2; slot <= last; ++slot) {
                if (!atEnd && FPopupData->MoveNext(record)) {
                    FDisplayList.setString(slot, record);
                } else {
                    atEnd = true;
                    FDisplayList.setString(slot, QString());
                }
            }
        } else {
            for (int i = 0; i < -N && !FDisplayList[0].isEmpty(); ++i) {
                for (int slot = last; slot > 0; --slot)
                    FDisplayList.setString(slot, FDisplayList[slot - 1]);
                QString record = FDisplayList[1];
                FDisplayList.setString(0, FPopupData->MovePrev(record) ? record : QString());
            }
        }
    }
    FTopRecord = FDisplayList[1];
    UpdateScrollBar();
    update();
}

void TPopupListbox::UpdateScrollBar()
{
    // A font change in the constructor can lead here before the display list has been built, when
    // the slots read below do not exist yet.
    if (!FScrollBar || FDisplayList.count() < FRowCount + 2)
        return;
    const bool before = !FDisplayList[0].isEmpty();
    const bool after = !FDisplayList[FRowCount + 1].isEmpty();
    const bool wasVisible = !FScrollBar->isHidden();
    if (!before && !after) {
        FScrollBar->hide();
    } else {
        // The bar shows only whether records lie before or after the window, not the true
        // position. A zone is the height of the rows; the range is five zones and the thumb rests
        // at 0, 2 or 5 of them. With 8 rows of 16 the zone is 128, the range 640 and the middle
        // position 256.
        const int zone = FRowCount * FItemHeight;
        FScrollBar->setRange(0, 5 * zone);
        FScrollBar->setSingleStep(FItemHeight);
        FScrollBar->setPageStep(zone);
        const int position = zone * (!after ? 5 : (before ? 2 : 0));
        FScrollBar->setValue(position);
        FScrollBar->setSliderPosition(position);
        FScrollBar->show();
    }
    // Showing or hiding the bar needs its geometry set again; resizeEvent is called directly with
    // a null event, so it must not use its argument.
    if (wasVisible != !FScrollBar->isHidden())
        resizeEvent(nullptr);
}

void TPopupListbox::resizeEvent(QResizeEvent *)
{
    if (!FScrollBar)
        return;
    const int barWidth = FScrollBar->sizeHint().width();
    FScrollBar->setGeometry(width() - 1 - barWidth, 1, barWidth, std::max(0, height() - 2));
}

void TPopupListbox::scrollBarAction(int Action)
{
    // Translates Qt's slider actions into scroll codes. Dragging the thumb is not among them, so
    // the rows move only when the thumb is let go.
    switch (Action) {
    case QAbstractSlider::SliderSingleStepAdd:
        VScroll(scLineDown, 0);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        VScroll(scLineUp, 0);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        VScroll(scPageDown, 0);
        break;
    case QAbstractSlider::SliderPageStepSub:
        VScroll(scPageUp, 0);
        break;
    case QAbstractSlider::SliderToMinimum:
        VScroll(scTop, 0);
        break;
    case QAbstractSlider::SliderToMaximum:
        VScroll(scBottom, 0);
        break;
    default:
        break;
    }
}

void TPopupListbox::scrollBarReleased()
{
    VScroll(scPosition, FScrollBar->sliderPosition());
}

void TPopupListbox::VScroll(TScrollCode Code, int Position)
{
    switch (Code) {
    case scLineUp:
        Scroll(-1);
        break;
    case scLineDown:
        Scroll(1);
        break;
    case scPageUp:
        Scroll(-(FRowCount - 1));
        // A page is one row less than the window, so one known row stays visible. With a single
        // row this is 0 and Scroll does nothing.
        break;
    case scPageDown:
        Scroll(FRowCount - 1);
        break;
    case scTop:
        Scroll(-INT_MAX);
        break;
    case scBottom:
        Scroll(INT_MAX);
        break;
    case scPosition: {
        // The released thumb is read as a zone, not as a record. With 8 rows of 16, position 400
        // gives 400 / 16 = 25 and 25 / 8 = 3, which pages down, while 300 gives 2, the resting
        // zone, and moves nothing.
        const int zone = Position / std::max(1, FItemHeight) / std::max(1, FRowCount);
        if (zone == 0)
            Scroll(-INT_MAX);
        else if (zone == 1)
            Scroll(-(FRowCount - 1));
        else if (zone == 3)
            Scroll(FRowCount - 1);
        else if (zone >= 4) // the thumb at the very bottom reads 5
            Scroll(INT_MAX);
        break;
    }
    default:
        break;
    }
    // The thumb goes back to the zone of the window.
    UpdateScrollBar();
}

void TPopupListbox::SetColor(TColor Value)
{
    FColor = Value;
    update();
}

bool TPopupListbox::ScrollTimerActive() const
{
    return FScrollTimer && FScrollTimer->isActive();
}

void TPopupListbox::StopScrollTimer()
{
    if (FScrollTimer)
        FScrollTimer->stop();
    FScrollInterval = -1;
}

void TPopupListbox::Close(bool Accept)
{
    // Closing happens once. The calls below hide the window and notify the owner, and either can
    // lead back here.
    if (FDestroying || FClosed)
        return;
    FClosed = true;
    StopScrollTimer();
    hide();
    if (FEdit) {
        // The edit is told that the list is gone before the choice is handed over, so its handlers
        // already find no popup open.
        if (FEdit->PopupControl() == this)
            FEdit->SetPopupControl(nullptr);
        FEdit->AfterCloseUp();
    } else if (FParentWindow) {
        // The null pointer withdraws the list that was announced by the same message in the
        // constructor; the closed message follows.
        SendControlMessage(FParentWindow, CM_PL_LISTCREATED, 0, 0);
        SendControlMessage(FParentWindow, CM_PL_LISTCLOSED);
    }
    if (Accept)
        ChooseRecord(FItemIndex, true);
    FEdit = nullptr;
    FParentWindow = nullptr;
    deleteLater();
}

void TPopupListbox::ChooseRecord(const QString &ABookmark, bool Accept)
{
    if (!FPopupData)
        return;
    TNewValue newValue;
    newValue.Bookmark = ABookmark;
    newValue.PopupData = FPopupData;
    newValue.Text = FPopupData->GetText(ABookmark);
    newValue.Value = FPopupData->GetKey(ABookmark);
    // A foreign owner receives the record as a message and does the rest itself. The data is on
    // the stack and valid only during that call.
    if (!FEdit) {
        if (FParentWindow)
            SendControlMessage(FParentWindow, CM_PL_NEWVALUE, 0, reinterpret_cast<qintptr>(&newValue));
        return;
    }
    TCustomPolyInput *edit = FEdit;
    if (edit->ReadOnly() || FReadOnly)
        return;
    // Without a selected record there is nothing to take: the edit keeps its value.
    if (!ABookmark.isEmpty()) {
        const TNCEValue key = keyAsValue(newValue.Value, edit->DataType());
        // Outside search mode a choice replaces the value at once, even while merely moving
        // through the list. In search mode only an accepted choice is written, and it is added
        // after a separator, so that moving does not pile up values.
        if (edit->ControlMode() != cmSearch) {
            edit->SetValue(key);
            edit->selectAll();
        } else if (Accept) {
            appendSearchSeparator(edit);
            edit->SetValue(key);
        }
    }
    SendControlMessage(edit, CM_PL_NEWVALUE, 0, reinterpret_cast<qintptr>(&newValue));
}

void TPopupListbox::MoveSelection(int AKey)
{
    if (FReadOnly || !FPopupData)
        return;
    const QString &first = FDisplayList[1];
    const QString &lastRow = FDisplayList[FRowCount];
    // Both tests are made before any scrolling, because Scroll changes the slots that the two
    // references point to.
    const bool firstSelected = !FItemIndex.isEmpty() && FItemIndex == first;
    const bool lastSelected = !FItemIndex.isEmpty() && FItemIndex == lastRow;
    switch (AKey) {
    case Qt::Key_PageUp:
        // The first PageUp goes to the top visible row, and only from there does another one turn
        // the page. PageDown mirrors this at the bottom row.
        if (firstSelected)
            Scroll(-(FRowCount - 1));
        SetItemIndex(FDisplayList[1]);
        break;
    case Qt::Key_PageDown:
        if (lastSelected)
            Scroll(FRowCount - 1);
        SetItemIndex(FDisplayList[FRowCount]);
        break;
    case Qt::Key_Up: {
        // From the top row, scrolling by one moves the selected record to row 2, and the step
        // below then selects row 1. At the very start nothing scrolls, the row stays 1 and the
        // selection does not move.
        if (firstSelected)
            Scroll(-1);
        const int row = RowOf(FItemIndex);
        if (row > 1 && !FDisplayList[row - 1].isEmpty())
            SetItemIndex(FDisplayList[row - 1]);
        break;
    }
    case Qt::Key_Down: {
        // Without a selection, Down begins at the first record of the source, not at the first
        // visible row.
        if (FItemIndex.isEmpty()) {
            SetItemIndex(FPopupData->FirstRecord());
            break;
        }
        if (lastSelected)
            Scroll(1);
        const int row = RowOf(FItemIndex);
        if (row >= 1 && row < FRowCount && !FDisplayList[row + 1].isEmpty())
            SetItemIndex(FDisplayList[row + 1]);
        break;
    }
    default:
        break;
    }
}

void TPopupListbox::TrackPoint(const QPoint &APoint)
{
    if (FReadOnly)
        return;
    const int clientWidth = width() - 2 - (FScrollBar->isHidden() ? 0 : FScrollBar->width());
    const QRect client(1, 1, std::max(0, clientWidth), FRowCount * FItemHeight);
    // Outside the rows the selection is cleared, so letting the button go there closes the list
    // without taking anything.
    if (!client.contains(APoint)) {
        SetItemIndex(QString());
    } else {
        // The 1 pixel frame is taken off before dividing: with a height of 16, y = 16 is still row
        // 1 and y = 17 is row 2.
        const int row = (APoint.y() - 1) / FItemHeight + 1;
        SetItemIndex(row >= 1 && row <= FRowCount ? FDisplayList[row] : QString());
    }
    if (FItemIndex.isEmpty())
        return;
    if (!FEdit) {
        if (FParentWindow)
            SendControlMessage(FParentWindow, CM_PL_MOUSESELECT);
    } else if (!FEdit->ReadOnly()) {
        // Edit mode is entered as soon as the pointer is on a record, before the choice is
        // written.
        FEdit->PrepareListEdit();
    }
}

void TPopupListbox::AutoScroll()
{
    // Scrolls one row while the pointer is above or below the list and more records exist on that
    // side, then starts the timer to be called again. Inside the list, or at the end of the
    // records, distance stays -1 and the timer stops.
    const int y = FLastMousePos.y() - 1; // client coordinates
    const int bottom = height() - 2;
    int distance = -1;
    if (y < 0 && !FDisplayList[0].isEmpty()) {
        Scroll(-1);
        distance = -y;
    } else if (y >= bottom && !FDisplayList[FRowCount + 1].isEmpty()) {
        Scroll(1);
        distance = y - bottom;
    }
    if (distance < 0) {
        StopScrollTimer();
        return;
    }
    // The further away the pointer, the faster it scrolls: 4 pixels wait 140 ms, and from 14
    // pixels on the result is held at 0.
    FScrollInterval = std::max(0, 200 - 15 * distance);
    FScrollTimer->start(FScrollInterval);
}

bool TPopupListbox::event(QEvent *AEvent)
{
    if (auto *message = dynamic_cast<WindowMessageEvent *>(AEvent)) {
        switch (int(AEvent->type())) {
        case CM_PL_CLOSE:
            Close(message->wParam() != 0);
            return true;
        case CM_PL_NAVKEY: {
            const int key = int(message->wParam());
            // Only the vertical keys move the selection. The others that the edit sends, such as
            // Home or Left, just hand over the record already selected.
            if (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down)
                MoveSelection(key);
            ChooseRecord(FItemIndex, true);
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::event(AEvent);
}

void TPopupListbox::changeEvent(QEvent *AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange) {
        FItemHeight = std::max(1, fontMetrics().height());
        UpdateScrollBar();
    }
}

void TPopupListbox::mousePressEvent(QMouseEvent *AEvent)
{
    FLastMousePos = AEvent->position().toPoint();
    TrackPoint(FLastMousePos);
    AEvent->accept();
}

void TPopupListbox::mouseMoveEvent(QMouseEvent *AEvent)
{
    FLastMousePos = AEvent->position().toPoint();
    TrackPoint(FLastMousePos);
    AutoScroll();
    AEvent->accept();
}

void TPopupListbox::mouseReleaseEvent(QMouseEvent *AEvent)
{
    FLastMousePos = AEvent->position().toPoint();
    TrackPoint(FLastMousePos);
    AEvent->accept();
    // Takes the record under the pointer; without one, or read-only, the list closes and the value
    // stays.
    Close(!FReadOnly && !FItemIndex.isEmpty());
}

void TPopupListbox::keyPressEvent(QKeyEvent *AEvent)
{
    StopScrollTimer();
    const int key = AEvent->key();
    if ((key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down) &&
        FPopupData) {
        MoveSelection(key);
        // Moving is not an acceptance, so a search field is not changed here.
        ChooseRecord(FItemIndex, false);
        AEvent->accept();
        return;
    }
    if (key == Qt::Key_F4) {
        Close(false);
        AEvent->accept();
        return;
    }
    AEvent->ignore();
}

void TPopupListbox::keyReleaseEvent(QKeyEvent *AEvent)
{
    // Return acts on release, not on press; the edit forwards its key releases for this.
    if (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) {
        Close(true);
        AEvent->accept();
        return;
    }
    AEvent->ignore();
}

void TPopupListbox::focusOutEvent(QFocusEvent *AEvent)
{
    QWidget::focusOutEvent(AEvent);
    if (!FDestroying)
        Close(false);
}

void TPopupListbox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(ColorToQColor(clWindowFrame));
    // With a 1 pixel pen drawRect reaches one pixel beyond the given size, hence the -1 on the
    // right and at the bottom.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const int clientWidth = width() - 2 - (FScrollBar->isHidden() ? 0 : FScrollBar->width());
    for (int row = 1; row <= FRowCount; ++row)
        DrawRow(painter, row, QRect(1, 1 + (row - 1) * FItemHeight, std::max(0, clientWidth), FItemHeight));
}

void TPopupListbox::DrawRow(QPainter &APainter, int ARow, const QRect &ARect)
{
    const QString bookmark = FDisplayList[ARow];
    const bool selected = !bookmark.isEmpty() && bookmark == FItemIndex;
    const QColor fontColor = palette().color(QPalette::WindowText);
    // Slots without a record are painted as plain white rows.
    if (!FPopupData || bookmark.isEmpty()) {
        APainter.fillRect(ARect, Qt::white);
        return;
    }
    APainter.setFont(font());
    const TColor brush = selected ? clHighlight : FColor;
    const QColor textColor =
        FReadOnly ? ColorToQColor(clGrayText) : (selected ? ColorToQColor(clHighlightText) : fontColor);
    const QColor rowColor = FPopupData->DSRowColor(bookmark);
    TColor background;
    if (!rowColor.isValid())
        background = selected ? clHighlight : clWindow;
    else
        background = MixColors(QColorToColor(rowColor), brush);

    int x = ARect.left();
    for (int col = 0; col < FColumnCount; ++col) {
        TPIColumn *column = FPopupData->GetColumn(col);
        if (!column || !column->Visible())
            continue;
        const bool lastColumn = col == FLastVisibleColumn;
        // The last visible column takes what is left of the row, whatever its own width. With a
        // row from x = 1 to 250 and a first column of 80, it starts at 81 and gets 250 - 81 + 1 =
        // 170.
        const int cellWidth = lastColumn ? ARect.right() - x + 1 : column->Width();
        const QRect cell(x, ARect.top(), std::max(0, cellWidth), ARect.height());
        APainter.fillRect(cell, ColorToQColor(background));
        APainter.setPen(textColor);
        const QRect textRect = cell.adjusted(2, 0, -2, 0);
        int alignment = Qt::AlignVCenter;
        switch (column->Alignment()) {
        case TPIAlignment::taLeftJustify:
            alignment |= Qt::AlignLeft;
            break;
        case TPIAlignment::taRightJustify:
            alignment |= Qt::AlignRight;
            break;
        case TPIAlignment::taCenter:
            alignment |= Qt::AlignHCenter;
            break;
        }
        APainter.save();
        // The clip keeps a long text from running into the next column.
        APainter.setClipRect(cell);
        APainter.drawText(textRect, alignment, FPopupData->GetTextCell(col, bookmark));
        APainter.restore();
        if (!lastColumn) {
            APainter.setPen(ColorToQColor(clSilver));
            APainter.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
        }
        x += cellWidth;
        if (lastColumn)
            break;
    }
    if (selected) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = ARect;
        option.backgroundColor = ColorToQColor(clHighlight);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &APainter, this);
    }
}

// ---- Module -----------------------------------------------------------------------------------------------

void startPolyInput()
{
    // Registration comes before any form is read, so that these classes can be created from a
    // stream by name. The hook is cleared here, and the post data set part is started last and
    // finished first.
    RegisterClass<TPIColumn>();
    RegisterClass<TCustomPolyInput>();
    RegisterClass<TCustomNCEdit>();
    ShowPropertiesHook = nullptr;
    startPostDataSet();
}

void finishPolyInput()
{
    finishPostDataSet();
    ShowPropertiesHook = nullptr;
}

} // namespace mv
