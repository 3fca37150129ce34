#pragma once
// TCustomNCEdit: the library's typed input control. It holds a typed value (TNCEValue) instead of plain
// text and converts between value and text by a data type and a display format; it binds to a field of a
// data set (or to one named entry inside a text field of name=value lines); in search mode its text is a
// small search language that it turns into an SQL condition for a control unit; it draws an optional
// button at its right edge that drops down a calendar or a list; it validates what was typed, marks
// errors by colour and a message window and keeps the focus until the input is valid; it keeps an input
// history with completion and offers smart-help commands.
//
// On Qt the control is a QLineEdit: the "non-client" area (border, bevels, publish bar and button) is a
// frame of text margins that the control paints itself, and the platform's owner messages are custom
// events (SendControlMessage for the ones that answer). With MaxLines above 1 a plain-text editor inside
// the control edits the text in lines; the control keeps the text and runs its own key handling first.
//
// Search language (cmSearch): alternatives separated by ";", conditions combined with "&", the operators
// =, <, <=, >, >=, <>, ".." (range), NULL, a leading "NOT ", and the wildcards "*" and "?" (and the SQL
// pair "%" and "_"). Values are written into the SQL as literals of the control's data type; texts are
// escaped for the dialect (EscapeSQLString), numbers and dates are re-written from what they read as.
#include "base/mvhNCEUtils.h"
#include "base/mviCommon.h"
#include "base/mviDataSet.h"
#include "controls/cControlSystem.h"
#include "controls/cControls.h"
#include "forms/mvuColorSystem.h"
#include "forms/uSmartHelp.h"
#include "platform/Graphics.h"
#include "platform/WindowMessages.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/Collection.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"

#include <QImage>
#include <QLineEdit>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class QPainter;
class QPlainTextEdit;
class QTimer;

namespace mv {

class TCustomNCEdit;
class TBaseDataDefinition;
class ComponentWriter;
class ComponentReader;

// Typed input that gives no value, with the German message that tells the user why (a formula that
// divides by zero, a result beyond the number range). The leave step shows the message.
MV_DECLARE_EXCEPTION(EInvalidInput, Exception)

// ---- Messages ---------------------------------------------------------------------------------------------

// The platform's user message base; the owner messages of the data-entry controls count from it.
constexpr int UserMessageBase = QEvent::User;
// WParam: index of a registered currency; ActualCurrency becomes it (the default currency out of range).
constexpr int UM_NCE_SETCURRENCY = UserMessageBase + 250;
// Result: index of ActualCurrency among the registered currencies, -1 when not registered.
constexpr int UM_NCE_GETCURRENCYINDEX = UserMessageBase + 251;
// Result: 1 for a currency field, else 0.
constexpr int UM_NCE_ISCURRENCYFIELD = UserMessageBase + 252;
// Posted by the leave step: shows the pending error message.
constexpr int UM_NCE_SHOWPENDINGMESSAGE = UserMessageBase + 265;

// A message sent to a control and answered at once (the platform's SendMessage): the handler writes
// Result.
class TControlMessage : public WindowMessageEvent {
public:
    using WindowMessageEvent::WindowMessageEvent;
    ~TControlMessage() override;
    qintptr Result = 0;
};
// Delivers the message to Receiver synchronously and returns its answer (0 when nobody answered).
qintptr SendControlMessage(QObject *Receiver, int Msg, quintptr WParam = 0, qintptr LParam = 0);

// ---- Types ------------------------------------------------------------------------------------------------

// The search language's operators; TOperator of the expression language is another type, so these live
// in a namespace of this unit.
namespace cNCEdit {

enum TOperator : uint8_t {
    opANDCombine,
    opEqual,
    opLess,
    opLessThan, // "<="
    opGreater,
    opGreaterThan, // ">="
    opUnEqual,
    opBetween,
    opSet,
    opNull,
    opNot,
    opInvalid
};

struct TOperatorRecord {
    TOperator Operator;
    const char16_t *Text;
    bool AllowedAfterFirst; // may stand after the first position of a term
};
// The operator table, scanned in this order (two-character operators before their prefixes).
extern const TOperatorRecord OperatorTable[11];
// The SQL text of an operator (" IS NULL" with its blank); empty for those that have none.
QString OperatorSQLText(TOperator Op);
// Where the stored values that a search value names end: a literal, included or not. An empty literal that
// is not included has no end (the calendar's last day).
struct TSearchEnd {
    QString Literal;
    bool Included = false;
};

// ---- Property values of the edit classes in the component stream
// Enumerations are identifiers, sets are sets of identifiers, colours are identifiers where the colour has
// a name, else numbers. Every reader raises EReadError for a value of another type or an unknown name.

struct FlagName {
    uint8_t flag;
    const char *name;
};

// The index of the identifier in names (ignoring case).
int identIndex(std::span<const char *const> names, const QString &ident);
void writeFlagSet(ComponentWriter &writer, const QString &name, uint8_t flags,
                  std::span<const FlagName> names);
// Only the named flags are set.
uint8_t readFlagSet(ComponentReader &reader, std::span<const FlagName> names);
void writeColor(ComponentWriter &writer, const QString &name, TColor color);
TColor readColor(ComponentReader &reader);

} // namespace cNCEdit

enum TmvCaseMode : uint8_t { cmOff, cmAllWordsUpperCase };

enum class TBevelCut : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
enum class TBevelKind : uint8_t { bkNone, bkTile, bkSoft, bkFlat };
enum TBevelEdge : uint8_t { beLeft = 0x01, beTop = 0x02, beRight = 0x04, beBottom = 0x08 };
using TBevelEdges = uint8_t;
enum class TNCEBorderStyle : uint8_t { bsNone, bsSingle };

using TNCENotifyEvent = std::function<void(QObject *Sender)>;
using TNCEOnValidate = std::function<bool(QObject *Sender, const TNCEValue &AValue, QString &AMessageText)>;
using TNCEDisplayError = std::function<void(QObject *Sender, const QString &AMessage)>;
using TNCEValueToText = std::function<void(TNCEEditState pobjEditState, const TNCEValue &pvarValue,
                                           QString &pstrText, bool &pbooOk)>;
using TNCETextToValue = std::function<void(const QString &pstrText, TNCEValue &pvarValue, bool &pbooOk)>;
using TOnIsValidChar = std::function<void(QObject *Sender, QChar Key, bool &Allow)>;
using TmvEnabledChangedEvent = std::function<void(QObject *Sender, bool NewEnabled)>;
using TNCEKeyPressEvent = std::function<void(QObject *Sender, QChar &Key)>;
// Called on every error before OnError; Handled keeps OnError from running.
using TNCEErrorHook = std::function<void(QObject *Sender, TNCEErrorType ErrorType, bool &Handled)>;

// ---- Interfaces -------------------------------------------------------------------------------------------

// An outside script engine that runs scripts bound to the events of controls.
class ImvScriptHost : public virtual IInterface {
public:
    // The script bound to the named event of the control (empty when none). The controls pass Flags -1.
    virtual void GetEventScript(QObject *AControl, const QString &AEventName, QString &AScript,
                                int Flags) = 0;
    virtual void RunScript(QObject *AControl, const QString &AScript) = 0;
};

class ImvScriptClient : public virtual IInterface {
public:
    virtual void SetScriptHost(const std::shared_ptr<ImvScriptHost> &AHost) = 0;
};

// A control that a form may attach to a control unit by itself.
class ImvAutoAdjustControlUnit : public virtual IInterface {
public:
    virtual void SetControlUnit(TCustomControlUnit *Value) = 0;
    virtual TCustomControlUnit *GetControlUnit() = 0;
    virtual bool GetAutoBindField() = 0;
};

// A control that a form may bind to a data source by itself.
class ImvAutoAdjustDataLink : public virtual IInterface {
public:
    virtual QString GetDataField() = 0;
    virtual QString GetDataFieldSub() = 0;
    virtual db::DataSource *GetDataSource() = 0;
    virtual void SetDataField(const QString &Value) = 0;
    virtual void SetDataFieldSub(const QString &Value) = 0;
    virtual void SetDataSource(db::DataSource *Value) = 0;
    // Source, field and sub-field, in this order.
    virtual void SetDataLink(db::DataSource *ASource, const QString &AField, const QString &ASubField) = 0;
    virtual void AssignFormat(const TNCEFormat &AFormat) = 0;
    virtual void ApplyFormatDefaults() = 0;
};

// ---- Companion classes ------------------------------------------------------------------------------------

class TmvNCEProperties {
public:
    bool AutoMarkContent() const { return FAutoMarkContent; }
    void SetAutoMarkContent(bool Value) { FAutoMarkContent = Value; }
    // Texts are trimmed when assigned and written back.
    bool AutoTrimText() const { return FAutoTrimText; }
    void SetAutoTrimText(bool Value) { FAutoTrimText = Value; }
    // cmAllWordsUpperCase capitalises every word of an assigned text.
    TmvCaseMode AutoCaseTextMode() const { return FAutoCaseTextMode; }
    void SetAutoCaseTextMode(TmvCaseMode Value) { FAutoCaseTextMode = Value; }
    // The style's own buttons are drawn (a visual style always exists here, so it reads the flag).
    bool IsThemed() const { return FIsThemed; }
    void SetIsThemed(bool Value) { FIsThemed = Value; }

private:
    bool FAutoMarkContent = false;
    bool FAutoTrimText = false;
    TmvCaseMode FAutoCaseTextMode = cmOff;
    bool FIsThemed = false;
};

// The painter of the non-client area. A widget paints only inside its paint event: the canvas has a
// handle while the control paints, and ReleaseHandle tells whether the canvas obtained it itself.
class TmvCanvas {
public:
    QPainter *Handle() const { return FHandle; }
    void SetHandle(QPainter *Value) { FHandle = Value; }
    bool HandleAllocated() const { return FHandle != nullptr; }
    bool ReleaseHandle = false;

private:
    QPainter *FHandle = nullptr;
};

// The field data link of a typed edit: checks the field name when the data set opens and lets the data
// set switch the control read-only by a property change event.
class TNCEFieldDataLink : public db::FieldDataLink {
public:
    explicit TNCEFieldDataLink(TCustomNCEdit *AEdit);
    TCustomNCEdit *Edit() const { return FEdit; }
    // With an open data set: a field of the name clears the control's error, a missing one empties the
    // field name and sets (etInvalidField, -2). Without an open data set the colours are refreshed.
    void CheckFieldName();

protected:
    void activeChanged() override;
    void dataEvent(db::TDataEvent Event, qintptr Info) override;

private:
    TCustomNCEdit *FEdit;
};

// A link of a field to a control unit; configuration that the control unit reads.
class TmvFilterLinkItem : public CollectionItem {
public:
    explicit TmvFilterLinkItem(Collection *ACollection);
    const QString &DataField() const { return FDataField; }
    void SetDataField(const QString &Value) { FDataField = Value; }
    TControlUnit *ControlUnit() const { return FControlUnit; }
    void SetControlUnit(TControlUnit *Value) { FControlUnit = Value; }
    TBaseDataDefinition *DataDefinition() const { return FDataDefinition; }
    void SetDataDefinition(TBaseDataDefinition *Value) { FDataDefinition = Value; }
    int Tag() const { return FTag; }
    void SetTag(int Value) { FTag = Value; }
    // Copies the four from another filter link; anything else as the platform assigns.
    void assign(const CollectionItem &Source) override;

private:
    QString FDataField;
    QPointer<TControlUnit> FControlUnit;
    TBaseDataDefinition *FDataDefinition = nullptr;
    int FTag = 0;
};

class TmvFilterLinkCollection : public TypedCollection<TmvFilterLinkItem> {
public:
    TmvFilterLinkItem *Add(const QString &AFieldName, TControlUnit *AControlUnit,
                           TBaseDataDefinition *ADataDefinition);
    TmvFilterLinkItem *Items(int Index) const { return item(Index); }
    void SetItems(int Index, const TmvFilterLinkItem &Value) { setItem(Index, Value); }
    TmvFilterLinkItem *FindItemID(int ID) const { return findItemID(ID); }
    TmvFilterLinkItem *Insert(int Index) { return insert(Index); }
};

// The drop-down calendar of the typed edit: a tool window that never takes the focus; a click on a day
// accepts it.
class TPopupCalendar2 : public TPopupCalendar {
    Q_OBJECT

public:
    explicit TPopupCalendar2(QWidget *AOwner);
    ~TPopupCalendar2() override;

    bool InCloseUp() const { return FInCloseUp; }
    TCustomNCEdit *Edit() const { return FEdit; }
    // Accepting writes the date into the edit (in search mode it goes into the search text); then the
    // calendar hides, leaves the edit and frees itself (later, so that event handlers may call it).
    void CloseUp(bool Accept);

protected:
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;

private:
    // The cell under the point (its height clamped into the client area) becomes current when allowed.
    void TrackPoint(const QPoint &APoint, int &ACol, int &ARow);

    QPointer<TCustomNCEdit> FEdit;
    bool FInCloseUp = false;
};

// ---- The control ------------------------------------------------------------------------------------------

class TCustomNCEdit : public QLineEdit,
                      public ImvValidationHandler,
                      public ImvDataControl,
                      public ImvDataFieldConnector,
                      public IsmSmartHelpProvider,
                      public ImvScriptClient,
                      public ImvDataContainer,
                      public ImvISFilter,
                      public ImvAutoAdjustControlUnit,
                      public ImvAutoAdjustDataLink {
    Q_OBJECT
    friend class TNCEFieldDataLink;

public:
    // Defaults as listed with the properties; width 105, the height fitted to the font of the palette's
    // acOnline entry; ActualCurrency the default currency; value and old value Null.
    explicit TCustomNCEdit(QWidget *AOwner = nullptr);
    ~TCustomNCEdit() override;

    // ---- Value access
    // While the user types, the typed text converted (Null when it does not convert); reading it stores
    // nothing: the stored value and the field change when the edit is left.
    TNCEValue Value();
    TNCEValue OldValue() const { return FOldValue; }
    // Whether the value differs from OldValue (texts ignoring case). Writing false makes the stored value
    // the old value; writing true does nothing.
    bool Modified();
    void SetModified(bool Value);
    QString AsString();
    void SetAsString(const QString &Value) override;
    int64_t AsInteger();
    void SetAsInteger(int64_t Value) override;
    double AsDouble();
    void SetAsDouble(double Value) override;
    double AsFloat() { return AsDouble(); }
    void SetAsFloat(double Value) { SetAsDouble(Value); }
    bool AsBoolean();
    void SetAsBoolean(bool Value) override;
    TDateTime AsDateTime();
    void SetAsDateTime(TDateTime Value) override;
    Variant AsVariant();
    void SetAsVariant(const Variant &Value) override;
    Variant AsVariantAllowNull();
    void SetAsVariantAllowNull(const Variant &Value) { SetAsVariant(Value); }
    TNCEFormat Format() const;
    // Applies the fields of the record through their setters.
    void SetFormat(const TNCEFormat &Value);

    // ---- Type and format
    TNCEDataType DataType() const { return FFormat.FDataType; }
    // Stores the type and moves the format to one that fits it.
    void SetDataType(TNCEDataType Value);
    TFormatType FormatType() const { return FFormat.FFormatType; }
    const QString &TextFormat() const { return FFormat.FTextFormat; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int Value);
    TAlignment Alignment() const { return FFormat.FAlignment; }
    // A non-left alignment switches Multiline on.
    void SetAlignment(TAlignment Value);
    const QString &ValueUnit() const { return FFormat.FValueUnit; }
    void SetValueUnit(const QString &Value);
    bool DisplayUnit() const { return FDisplayUnit; }
    void SetDisplayUnit(bool Value);
    bool TypeSensing() const { return FTypeSensing; }
    void SetTypeSensing(bool Value);
    bool AllowNull() const { return FFormat.FAllowNull; }
    void SetAllowNull(bool Value) { FFormat.FAllowNull = Value; }
    bool AllowEditing() const { return FFormat.FAllowEditing; }
    void SetAllowEditing(bool Value) { FFormat.FAllowEditing = Value; }
    bool LimitToList() const { return FFormat.FLimitToList; }
    void SetLimitToList(bool Value) { FFormat.FLimitToList = Value; }
    const QString &DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(const QString &Value) { FDefaultValue = Value; }
    // A control with DataType dtDouble and FormatType fmtCurrency.
    bool IsCurrencyField() const;

    // ---- Currency
    const QString &ActualCurrency() const { return FActualCurrency; }
    const QString &ExplicitCurrency() const { return FExplicitCurrency; }
    void SetExplicitCurrency(const QString &Value);
    long double ActualCurrencyFac() const { return FActualCurrencyFac; }
    // Kept for the library's users; nothing in this program calls it.
    void SetActualCurrencyFac(long double Value);
    bool HideCurrencyUnit() const { return FHideCurrencyUnit; }
    void SetHideCurrencyUnit(bool Value);

    // ---- Mode and state
    TNCEControlMode ControlMode() const { return FControlMode; }
    TNCEControlType ControlType() const { return FFormat.FControlType; }
    TNCEEditState EditState() const { return FEditState; }
    TNCEErrorType ErrorType() const { return FErrorType; }
    // Stores the type (number 0) and refreshes the colours when it changes; no beep, no events.
    void SetErrorType(TNCEErrorType Value);
    int ErrorNumber() const { return FErrorNumber; }
    bool HasFocus() const { return FHasFocus; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value);
    bool PermanentValidate() const { return FPermanentValidate; }
    void SetPermanentValidate(bool Value) { FPermanentValidate = Value; }
    TFilterOperations FilterOperations() const { return FFilterOperations; }
    void SetFilterOperations(TFilterOperations Value) { FFilterOperations = Value & AllFilterOperations; }
    bool IgnoreTableName() const { return FIgnoreTableName; }
    void SetIgnoreTableName(bool Value) { FIgnoreTableName = Value; }
    TCustomControlUnit *ControlUnit() const { return FControlUnit; }
    // Leaves the old unit's clients, joins the new one's; attaching a unit to a control without filter
    // operations allows all five.
    void SetControlUnit(TCustomControlUnit *Value) override;
    TCustomControlUnit *GetControlUnit() override { return FControlUnit; }
    TmvFilterLinkCollection &FilterItems() { return FFilterItems; }
    void SetFilterItems(const TmvFilterLinkCollection &Value) { FFilterItems.assign(Value); }
    // The open drop-down window, null when none. A drop-down that closes itself clears it.
    QWidget *PopupControl() const { return FPopupControl; }
    void SetPopupControl(QWidget *Value);
    TNCEFilterState FilterState() const { return FFilterState; }
    const QString &FilterSQL() const { return FFilterSQL; }
    // Text changes of the control's own are being written.
    bool IgnoreChanges() const { return FIgnoreChanges; }

    // ---- Data binding
    db::DataSource *DataSource() const { return FDataLink->dataSource(); }
    void SetDataSource(db::DataSource *Value) override;
    db::DataSource *GetDataSource() override { return DataSource(); }
    QString DataField() const { return FDataLink->fieldName(); }
    QString GetDataField() override { return DataField(); }
    const QString &DataFieldSub() const { return FDataFieldSub; }
    QString GetDataFieldSub() override { return FDataFieldSub; }
    void SetDataLink(db::DataSource *ASource, const QString &AField, const QString &ASubField) override;
    void SetAutoBindField(bool Value) { FAutoBindField = Value; }
    const QString &EncodeString() const { return FEncodeString; }
    void SetEncodeString(const QString &Value) { FEncodeString = Value; }
    // The field data link (the platform's data-link query).
    TNCEFieldDataLink *DataLink() const { return FDataLink.get(); }
    // A data source and a field name that is not blank, and cmOnline.
    bool IsBound() const;
    bool ValueLoaded() const { return FValueLoaded; }
    // The bound data set goes into edit mode (when bound, and not read-only or assigned from outside).
    void Edit();
    // Writes the value into the field (the data link's update-data notification).
    void UpdateData(QObject *Sender);

    // ---- Input help
    bool AutoExpand() const { return FFormat.FAutoExpand; }
    // On switches Multiline off.
    void SetAutoExpand(bool Value);
    bool AutoReplace() const { return FAutoReplace; }
    void SetAutoReplace(bool Value) { FAutoReplace = Value; }
    int MaxHistroyItems() const { return FMaxHistroyItems; }
    // Below 0, above 100 or unchanged is ignored; a smaller maximum drops entries from the end.
    void SetMaxHistroyItems(int Value);
    StringList &HistoryItems() { return FHistory; }
    void SetHistoryItems(const StringList &Value);
    bool Multiline() const { return FMultiline; }
    // Off forces MaxLines 1 and left alignment; on switches AutoExpand off.
    void SetMultiline(bool Value);
    int MaxLines() const { return FMaxLines; }
    // Above 1 switches Multiline on and edits the text in lines (LinesEditor); 1 makes it one line again.
    void SetMaxLines(int Value);
    // In lines: Enter breaks the line (false: Enter is the form's, Ctrl+Enter breaks the line).
    bool WantReturns() const { return FWantReturns; }
    void SetWantReturns(bool Value) { FWantReturns = Value; }
    // The plain-text editor inside the control while MaxLines is above 1 (null otherwise). It takes the
    // focus for the control and shows and edits the control's text, whose line breaks are "\n"; keys,
    // composed text and focus changes run through the control's own handling first.
    QPlainTextEdit *LinesEditor() const { return FLines; }
    bool DropDownOnClick() const { return FDropDownOnClick; }
    void SetDropDownOnClick(bool Value) { FDropDownOnClick = Value; }
    const QString &DefaultNamePrefixString() const { return FDefaultNamePrefixString; }
    void SetDefaultNamePrefixString(const QString &Value) { FDefaultNamePrefixString = Value; }
    TmvNCEProperties &Properties() { return FProperties; }
    std::shared_ptr<ImvScriptHost> ScriptHost() const { return FScriptHost; }
    void SetScriptHost(const std::shared_ptr<ImvScriptHost> &AHost) override { FScriptHost = AHost; }
    // The owner's class name, ".", DataField (the name when empty), then "." DataFieldSub and "."
    // DefaultNamePrefixString when set.
    QString DefaultValueName() const;

    // ---- Appearance
    bool DefaultColors() const { return FDefaultColors; }
    void SetDefaultColors(bool Value) { FDefaultColors = Value; }
    TColor OverruledColor() const { return FOverruledColor; }
    void SetOverruledColor(TColor Value) { FOverruledColor = Value; }
    TPublishMode PublishMode() const { return FPublishMode; }
    void SetPublishMode(TPublishMode Value);
    TColor PublishColor() const { return FPublishColor; }
    void SetPublishColor(TColor Value);
    // Null when none. A new bitmap is taken only while no glyph exists (assign none first).
    const QImage *ButtonGlyph() const { return FButtonGlyph.get(); }
    void SetButtonGlyph(const QImage *Value);
    // The "Glyph" binary property (PNG bytes); empty when no glyph is stored.
    QByteArray GlyphData() const;
    void SetGlyphData(const QByteArray &Value);
    bool LargeButton() const { return FLargeButton; }
    // Kept for the library's users; nothing in this program calls it.
    void SetLargeButton(bool Value);
    bool AlwaysEraseBackground() const { return FAlwaysEraseBackground; }
    void SetAlwaysEraseBackground(bool Value) { FAlwaysEraseBackground = Value; }
    TBevelEdges BevelEdges() const { return FBevelEdges; }
    // Kept for the library's users; nothing in this program calls it.
    void SetBevelEdges(TBevelEdges Value);
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut Value);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    // Kept for the library's users; nothing in this program calls it.
    void SetBevelOuter(TBevelCut Value);
    TBevelKind BevelKind() const { return FBevelKind; }
    void SetBevelKind(TBevelKind Value);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int Value);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int Value);
    TNCEBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TNCEBorderStyle Value);
    QMargins Margins() const { return FMargins; }
    void SetMargins(const QMargins &Value) { FMargins = Value; }
    bool Ctl3D() const { return FCtl3D; }
    void SetCtl3D(bool Value);
    TFont &Font() { return FFont; }
    void SetFont(const TFont &Value) { FFont.Assign(Value); }
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    // The button's rectangle and the text area, in widget coordinates (after the last layout).
    QRect ButtonRect() const { return FButtonRect; }
    QRect ClientAreaRect() const { return FClientRect; }
    // ctCombo or ctUser.
    bool HasButton() const;
    bool ButtonDown() const { return FButtonDown; }
    bool MousePressed() const { return FMousePressed; }
    bool OverButton() const { return FOverButton; }
    int PublishBarOffset() const { return FPublishBarOffset; }
    void SetPublishBarOffset(int Value);
    TmvCanvas *NCCanvas() const { return FNCCanvas.get(); }

    // ---- Plain text and editing flow
    QString GetText() const { return text(); }
    // Sets the text whole, however long (see MaxLength).
    void SetText(const QString &Value) { PutText(Value); }
    // The most characters that can be typed into the one-line edit; 0 (the default) leaves the limit to
    // the bound field: its declared size for a text field, else none. A text the control or the program
    // puts in is never cut: the limit then grows to its length. The lines editor has no limit.
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int Value);
    // Converts, validates and writes back what was typed; false keeps the focus in the control.
    bool PrepareLeaveControl();
    // The leave step without leaving: on success the drop-down closes and the value is shown again; on
    // failure the control takes the focus.
    void EndEdit();
    // Search mode: the text is emptied; otherwise the value becomes Null.
    void Clear();
    // With a data set and a field name: back to OldValue (in search mode its editing text).
    void Reset();
    // The stored value becomes Null / NewValue without notification or display.
    void ResetValue();
    void ResetTempValue(const TNCEValue &NewValue);
    // Converts the text; unless CheckAlways, a value equal to OldValue is not validated. A false answer
    // without an error type sets (etInvalidValue, -1).
    bool CheckValue(QString &MessageText, bool CheckAlways);
    bool ValidateValue(QString &MessageText) override { return CheckValue(MessageText, true); }
    // The error type is not etNone.
    bool GetError() const { return FErrorType != etNone; }
    // The pending error message of a failed leave step (empty when none).
    const QString &PendingMessage() const { return FPendingMessage; }

    // ---- Search
    // Only in cmSearch (else Result is empty): the filter SQL of the current text, empty when the text is
    // empty or invalid (then the error is set).
    void GetFilter(const QString &pTablename, const QString &AFieldName, QString &Result,
                   ImvUnicodeCache *AUnicodeCache);
    // Builds FilterSQL of the current text and sets FilterState. Nothing outside cmSearch.
    void Parse(const QString &pTablename, const QString &AFieldName, ImvUnicodeCache *AUnicodeCache);
    // One alternative (ASQLString in: the term, out: its SQL), "&" parts combined with AND.
    bool ToSQL(QString &ASQLString, const QString &ATableName, ImvUnicodeCache *AUnicodeCache,
               const QString &AFieldName);
    // The operator of one term; a leading "NOT " is removed from the term and sets ANot.
    cNCEdit::TOperator GetOperator(QString &pstrStatement, bool &ANot);
    // One term with a known operator to SQL (pstrStatement in: the term, out: the SQL).
    bool ConvertToSQL(QString &pstrStatement, bool ANot, ImvUnicodeCache *AUnicodeCache,
                      const QString &AFieldName, const QString &pTableName, cNCEdit::TOperator pobjOperator);
    // One value as an SQL literal of the control's data type; empty after a parse error.
    void ConvertToFieldValue(const QString &pstrFieldValue, ImvUnicodeCache *AUnicodeCache, QString &Result);

    // ---- Drop-down and smart help
    // Drops the month calendar below the control (above it when there is no room).
    void ShowCalender();
    void CheckSmartHelp();
    void CheckSmartHelpState() override;

    // ---- Interfaces
    TDateTime GetAsDateTime() override { return AsDateTime(); }
    QString GetAsString() override { return AsString(); }
    int64_t GetAsInteger() override { return AsInteger(); }
    double GetAsDouble() override { return AsDouble(); }
    bool GetAsBoolean() override { return AsBoolean(); }
    Variant GetAsVariant() override { return AsVariant(); }
    // The value is not empty (NCEVIsEmpty).
    bool HasValue() override;
    // Field kind codes 1, 3, 16 give dtInteger; 2, 5, 9, 10, 11, 12, 18 dtString; 4 dtDouble; others raise
    // "Nicht unterstützter Datentyp".
    void SetDataTypeFromTypeKind(int ATypeKind) override;
    bool GetAutoMarkContent() override { return FProperties.AutoMarkContent(); }
    bool HasFilterText() override { return !GetText().isEmpty(); }

    // ---- Streaming
    // The published properties every framed edit shares, each when it differs from its default
    // (FilterOperations when IsFilterOperationsStored), then the binary "Glyph" (PNG) when a glyph is set.
    // Never written: the button glyph itself, the data source and the control unit (references).
    virtual void WriteProperties(ComponentWriter &AWriter) const;
    // One of those properties by name, through its setter; false for a name it does not know. A value of
    // another type or an unknown identifier raises EReadError.
    virtual bool ReadProperty(const QString &AName, ComponentReader &AReader);

    // ---- Virtual operations, in slot order
    virtual void SetActualCurrency(const QString &Value);
    // Sets the width one pixel smaller and back, which lays the frame out again.
    virtual void RefreshBounds();
    virtual bool AcquireNCCanvas(QPainter *DC);
    virtual void ReleaseNCCanvas();
    virtual bool IsMarginsStored() const;
    // Stored only in search mode when not all five, or in search mode without a control unit.
    virtual bool IsFilterOperationsStored() const;
    bool GetAutoBindField() override { return FAutoBindField; }
    virtual void DoAfterUpdate();
    virtual void DoBeforeUpdate();
    virtual void DoValueChange();
    virtual void DoTextToValue(const QString &Text, TNCEValue &Value, bool &Ok);
    virtual void DoValueToText(TNCEEditState State, const TNCEValue &Value, QString &Text, bool &Ok);
    virtual void UpdateSmartHelp(bool Active);
    virtual void DoCut(QObject *Sender);
    virtual void DoCopy(QObject *Sender);
    virtual void DoPaste(QObject *Sender);
    virtual void DoDelete(QObject *Sender);
    virtual void DoSelectAll(QObject *Sender);
    virtual void DoSaveDefault(QObject *Sender);
    virtual void DoLoadDefault(QObject *Sender);
    virtual void DoDeleteDefault(QObject *Sender);
    virtual void DoShowProperties(QObject *Sender);
    virtual void DoViewAll(QObject *Sender);
    virtual void InsertDefault();
    // The currency unit update, then OnCurrencyChange.
    virtual void CurrencyChanged();
    // Called after a number was read from text; nothing here.
    virtual void AfterNumberInput(TNCEValue &Value, const QString &Text);
    virtual void ValueToText(TNCEEditState State, TNCEDataType ADataType, QString &Text,
                             const TNCEValue &AValue);
    virtual bool InputToValue(TNCEDataType ADataType, const QString &Text, TNCEValue &AValue);
    virtual void PaintButtonFace(int Left, int Top, bool Flat, TmvCanvas *Canvas, int Bottom, int Right);
    virtual void PaintButtonGlyph(int Left, int Top, bool Flat, TmvCanvas *Canvas, int Bottom, int Right);
    // The button alone (a repaint request outside the paint event).
    virtual void PaintButton();
    virtual void PaintThemedButton(const QRect &ARect);
    // Evaluates Text with a new evaluator; with NumberText the number literals are read the German way
    // (GermanNumbersToExpression). Result is the evaluator's text of the result. False, with an empty
    // Result, when the text does not parse or its result cannot be computed (a division by zero, a type
    // mismatch); never raises for either.
    virtual bool EvaluateExpression(const QString &Text, QString &Result, bool NumberText);
    // Reads typed text of a date, whole-number or number data type: the whole text, blanks, the control's
    // unit after it and, in a currency field, the currency sign aside, must be one date (ParseDateTimeInput;
    // hours beyond a day only for fmtHugeTime), one number in the user's form, or hours for fmtHugeTime; a
    // text beginning with "=" is a formula (EvaluateFormula). Answers 0 invalid, 1 read, 2 empty; Value is
    // Null unless it answers 1. Raises EInvalidInput as EvaluateFormula does.
    int ReadTypedText(TNCEDataType ADataType, const QString &Text, TNCEValue &AValue);
    // Computes a formula typed after "=" (given without it) for a number or date data type, with exact
    // arithmetic, and hands its result over as a value at full precision: an integer result exactly, a
    // float as it is (for a dtInteger control only when it is whole), for fmtHugeTime as hours. A date
    // control takes a date or a number of days and knows the date words of the date reader ("heute"); a
    // text result is no date. False when the formula
    // does not parse or cannot be computed; raises EInvalidInput with a German message for a division by
    // zero, a result beyond the number range and a fraction where a whole number is wanted.
    bool EvaluateFormula(TNCEDataType ADataType, const QString &Formula, TNCEValue &AValue);
    // The character filter of bound controls.
    virtual bool IsValidChar(QChar Key);
    virtual void AfterCloseUp();
    virtual void CloseUp();
    virtual void DoDropDown();
    virtual void PaintPublishBar();
    virtual void RefocusAgain();
    virtual void SelectWordBeforeCaret();
    virtual void UpdateColors(bool Force);
    // The font's character height plus 8 (Ctl3D) or 6.
    virtual void AdjustHeight();
    virtual void UpdateOverButton(const QPoint &ScreenPoint);
    virtual void MouseTimerTick();
    virtual void ReadOnlyChanged();
    virtual void SetError(TNCEErrorType AErrorType, int AErrorNumber);
    virtual void SetControlMode(TNCEControlMode Value);
    virtual void SetControlType(TNCEControlType Value);
    virtual void SetValue(const TNCEValue &Value);
    virtual void SetFormatType(TFormatType Value);
    virtual void SetTextFormat(const QString &Value);
    void SetDataField(const QString &Value) override;
    void SetDataFieldSub(const QString &Value) override;
    void ApplyFormatDefaults() override;
    void AssignFormat(const TNCEFormat &AFormat) override;
    virtual void ReloadData();
    void DisplayValue() override;
    virtual bool Validate(const QString &TextValue, TNCEValue &AValue, QString &MessageText);

    // ---- Events
    TNCENotifyEvent OnChange;
    TNCENotifyEvent OnValueChange;
    TNCENotifyEvent OnEnter;
    TNCENotifyEvent OnExit;
    TNCENotifyEvent OnBeforeUpdate;
    TNCENotifyEvent OnAfterUpdate;
    TNCEOnValidate OnValidate;
    TNCENotifyEvent OnError;
    TNCEDisplayError OnDisplayError;
    TNCEValueToText OnValueToText;
    TNCETextToValue OnTextToValue;
    TOnIsValidChar OnIsValidChar;
    TmvEnabledChangedEvent OnEnabledChanged;
    TNCENotifyEvent OnSearchChange;
    TNCENotifyEvent OnDropDown;
    TNCENotifyEvent OnDroppedDown;
    TNCENotifyEvent OnCloseUp;
    TNCENotifyEvent OnCurrencyChange;
    TNCEKeyPressEvent OnKeyPress;

protected:
    // ---- Platform handlers
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void focusInEvent(QFocusEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;
    // A close request is refused (ignored) while the control edits input that cannot be left.
    void closeEvent(QCloseEvent *AEvent) override;
    // Composed text goes through KeyPress character by character, as typed characters do.
    void inputMethodEvent(QInputMethodEvent *AEvent) override;
    void FilterComposedText(QInputMethodEvent *AEvent);
    void keyPressEvent(QKeyEvent *AEvent) override;
    void keyReleaseEvent(QKeyEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

    // The platform's part of a key or a focus change: the one-line edit's, or in lines the editor's (Enter
    // without WantReturns and Ctrl is left to the form).
    void PlatformKeyPress(QKeyEvent *AEvent);
    void PlatformFocusIn(QFocusEvent *AEvent);
    void PlatformFocusOut(QFocusEvent *AEvent);
    // Caret and selection of the text, in whichever editor shows it (positions 0-based).
    int EditCursorPosition() const;
    void EditSetCursorPosition(int Position);
    bool EditHasSelection() const;
    int EditSelectionStart() const;
    int EditSelectionEnd() const;
    void EditSetSelection(int Start, int Length);
    QString EditSelectedText() const;
    void EditInsert(const QString &AText);
    void EditSelectAll();
    void EditDeselect();

    // The key-down part of a key: true when it went no further.
    virtual bool KeyDown(QKeyEvent *AEvent);
    // The character part (the dynamic KeyPress): Key becomes 0 to drop the character. In a bound control
    // the characters of a formula after "=" all pass; other characters pass the type's filter.
    virtual void KeyPress(QChar &Key);
    // Key, typed at the caret (in place of the selection), goes into a formula: the text then begins with
    // "=" before the caret.
    bool TypingFormula(QChar Key) const;
    // The text changed (by typing or by the program).
    virtual void Change();
    // The platform's cancel-mode notification (a click elsewhere): closes the drop-down unless it comes
    // from the drop-down itself or DropDownOnClick is set.
    virtual void CancelMode(QObject *ASource);
    // The non-client layout: the text area and the button rectangle from the size and the frame.
    virtual void CalcNCLayout();
    // The whole non-client painting on the painter.
    void PaintNonClient(QPainter *APainter);
    // The window is re-created: a new non-client layout.
    void RecreateWnd();

    // The form is being loaded from its stream (colours and windows wait).
    bool ComponentLoading() const { return FComponentLoading; }
    void SetComponentLoading(bool Value) { FComponentLoading = Value; }
    bool InEditFunction() const { return FInEditFunction; }
    void SetInEditFunction(bool Value) { FInEditFunction = Value; }
    // BorderStyle and Ctl3D, which only the full edit publishes.
    void WriteBorderProperties(ComponentWriter &AWriter) const;
    bool ReadBorderProperty(const QString &AName, ComponentReader &AReader);
    // Writes the control's own text, with changes ignored.
    void WriteOwnText(const QString &AText);
    // Sets the text without cutting it: the length limit of the edit is set first (ApplyLengthLimit).
    void PutText(const QString &AText);
    // The one-line edit's limit: MaxLength, the bound text field's size or none, but at least TextLength.
    void ApplyLengthLimit(int TextLength);
    // InputToValue, with an exception on the way ("kw99", a failing formula) read as a failed conversion;
    // the message of an EInvalidInput goes to Message when one is asked for.
    bool ConvertInput(TNCEDataType ADataType, const QString &Text, TNCEValue &AValue,
                      QString *Message = nullptr);
    // Loads the field into the control (only when bound).
    void LoadField();
    // Why the bound field cannot take AValue (a text the scrambler of an encoded field cannot carry, a
    // number beyond the width of an integer field), as the message for the user; empty when it can, and
    // when the control writes no field.
    QString FieldRefusal(const TNCEValue &AValue) const;
    void RefreshReadOnly();
    void ApplyTypeSensing(db::Field *AField);
    // The As conversions of a given value by the data type.
    QString AsStringOf(const TNCEValue &V) const;
    int64_t AsIntegerOf(const TNCEValue &V) const;
    double AsDoubleOf(const TNCEValue &V) const;
    bool AsBooleanOf(const TNCEValue &V) const;
    TDateTime AsDateTimeOf(const TNCEValue &V) const;
    void CurrencyUnitUpdate();
    void RunEventScript(const QString &AEventName);
    void PostPendingMessage(const QString &AMessage);
    void ShowPendingMessage();

    // ---- State
    TNCEFormat FFormat;
    TNCEValue FValue;
    TNCEValue FOldValue;
    TNCEValue FTempValue;
    QString FPendingMessage;
    int FErrorNumber = 0;
    TNCEErrorType FErrorType = etNone;
    bool FValueDirty = false;
    bool FTextChanged = false;
    QString FLastDisplayedText;
    bool FIgnoreChanges = false;
    QString FSearchTextAtEntry;
    bool FLoadingFromField = false;
    bool FValueLoaded = false;
    bool FInValidation = false;
    bool FInEditFunction = false;
    bool FExternalAssignment = false;
    bool FGotFocus = false;
    bool FHasFocus = false;
    bool FMouseButtonDown = false;
    bool FAfterUpdatePending = false;
    bool FExitEnabled = false;
    bool FAutoTextProcessed = false;
    bool FCompletionAllowed = false;
    bool FFieldToValue = true;
    bool FValueToText = true;
    bool FTextToValue = true;
    bool FValueToField = true;
    TNCEFilterState FFilterState = TNCEFilterState::fsNone;
    QString FFilterSQL;
    QRect FButtonRect;
    QRect FClientRect;
    bool FButtonDown = false;
    bool FMousePressed = false;
    bool FAutoCloseUp = false;
    bool FOverButton = false;
    bool FMouseInNC = false;
    std::unique_ptr<QTimer> FHoverTimer;
    int FPublishBarOffset = 0;
    bool FComponentLoading = false;
    bool FDestroying = false;

    int FPrecision = 2;
    bool FDisplayUnit = false;
    bool FTypeSensing = true;
    QString FDefaultValue;
    QString FActualCurrency;
    QString FExplicitCurrency;
    long double FActualCurrencyFac = 0;
    bool FHideCurrencyUnit = false;
    TNCEControlMode FControlMode = cmOnline;
    TNCEEditState FEditState = esDisplay;
    bool FReadOnly = false;
    bool FPermanentValidate = false;
    TFilterOperations FFilterOperations = 0;
    bool FIgnoreTableName = false;
    QPointer<TCustomControlUnit> FControlUnit;
    TmvFilterLinkCollection FFilterItems;
    QPointer<QWidget> FPopupControl;
    QString FDataFieldSub;
    bool FAutoBindField = true;
    QString FEncodeString;
    bool FAutoReplace = true;
    int FMaxHistroyItems = 10;
    StringList FHistory;
    bool FMultiline = false;
    int FMaxLines = 1;
    bool FWantReturns = false;
    int FMaxLength = 0;
    QPlainTextEdit *FLines = nullptr; // child widget, owned by the widget tree
    bool FForwardingKey = false;
    bool FDropDownOnClick = false;
    QString FDefaultNamePrefixString;
    TmvNCEProperties FProperties;
    std::shared_ptr<ImvScriptHost> FScriptHost;
    bool FDefaultColors = true;
    TColor FOverruledColor = clNone;
    TPublishMode FPublishMode = pmNone;
    TColor FPublishColor = clNone;
    std::unique_ptr<QImage> FButtonGlyph;
    bool FLargeButton = false;
    bool FAlwaysEraseBackground = false;
    TBevelEdges FBevelEdges = beLeft | beTop | beRight | beBottom;
    TBevelCut FBevelInner = TBevelCut::bvRaised;
    TBevelCut FBevelOuter = TBevelCut::bvLowered;
    TBevelKind FBevelKind = TBevelKind::bkNone;
    int FBevelWidth = 1;
    int FBorderWidth = 0;
    TNCEBorderStyle FBorderStyle = TNCEBorderStyle::bsNone;
    QMargins FMargins{0, 0, 0, 1};
    bool FCtl3D = true;
    TFont FFont;
    TColor FColor = clWindow;

    std::unique_ptr<TNCEFieldDataLink> FDataLink;
    std::unique_ptr<TmvCanvas> FNCCanvas;

private:
    // Creates or removes the line editor as MaxLines asks.
    void UpdateLinesEditor();
    // The line editor's events, seen before it handles them.
    bool LinesEvent(QEvent *AEvent);
    void UpdateTextMargins();
    bool PassMouseToDropDown(QMouseEvent *AEvent);
    void NCLeftButtonDown(const QPoint &APoint);
    void InsertSearchText(const QString &AText);
    void AddToHistory();
    void FieldChanged();
    void EditingChanged();
    void ApplyFont();
    void WatchClicksElsewhere(bool On);
    // The steps of ConvertToSQL, one per operator kind: each sets ASQL for the term (operator included,
    // as typed) against AField, false when the control's filter operations refuse it.
    bool EqualToSQL(const QString &ATerm, ImvUnicodeCache *AUnicodeCache, const QString &AField,
                    QString &ASQL);
    bool ComparisonToSQL(const QString &ATerm, cNCEdit::TOperator AOperator, ImvUnicodeCache *AUnicodeCache,
                         const QString &AField, QString &ASQL);
    bool BetweenToSQL(const QString &ATerm, ImvUnicodeCache *AUnicodeCache, const QString &AField,
                      QString &ASQL);
    bool SetToSQL(const QString &ATerm, ImvUnicodeCache *AUnicodeCache, const QString &AField, QString &ASQL);
    // Where the stored values named by the search value AText end, when they are more than one literal: a
    // whole day ends before the next one; none for a single literal or when the control holds no dates.
    std::optional<cNCEdit::TSearchEnd> SearchEnd(const QString &AText) const;
    // Whether the control allows the operation; sets the parse error when not.
    bool CheckFilterOperation(TFilterOperation AOperation);
};

// ---- Module -----------------------------------------------------------------------------------------------

// The number of the registered window message "mvRefocusAgain" (0 before start-up).
extern int WMRefocusAgain;
// The auto-replace list: name=value lines (names ignore case); a typed word that is a name is replaced by
// its value. Null outside the module's life; nothing in the program fills it.
StringList *AutoReplaceList();
// A standard beep with every error (true).
extern bool BeepOnError;
// Called on every error before OnError; nothing sets it.
extern TNCEErrorHook NCEErrorHook;
// The button is drawn flat when the control has no border (true; nothing changes it).
extern bool NCEFlatButtons;
// Equality terms of text fields search for the text anywhere (false; nothing sets it).
extern bool NCESearchContains;

// Module start-up registers "mvRefocusAgain" and creates the auto-replace list; the end frees the list.
void startNCEdit();
void finishNCEdit();

} // namespace mv
