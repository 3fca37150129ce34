#include "controls/cNCEdit.h"

#include "base/mvhDBUtils.h"
#include "base/mvhSysConsts.h"
#include "base/mvhSysTypes.h"
#include "base/mvuDateUtils.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuStrUtils.h"
#include "base/mvuSysUtils.h"
#include "base/uTools.h"
#include "controls/fValidateSingleForm.h"
#include "controls/mvcEvaluator.h"
#include "data/mvuDBUtils.h"
#include "forms/mvuGDIUtils.h"
#include "platform/ComponentStream.h"
#include "platform/db/DatabaseError.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mv {

// ---- Module globals ---------------------------------------------------------------------------------------

int WMRefocusAgain = 0;
bool BeepOnError = true;
TNCEErrorHook NCEErrorHook;
bool NCEFlatButtons = true;
bool NCESearchContains = false;

namespace {

StringList *g_autoReplace = nullptr;

const QString RefocusAgainName = QStringLiteral("mvRefocusAgain");
const QString InvalidInputText =
    QStringLiteral("Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch");
const QString EmptyFieldText = QStringLiteral("Das Feld %s darf keinen leeren Inhalt haben !");
// An encoded field keeps only the characters of the scrambler's table.
const QString UnencodableText =
    QStringLiteral("Die Zeichen %s können in diesem verschlüsselten Feld nicht gespeichert werden");

// Field type names as the platform's data-set framework spells them.
const char *const FieldTypeNames[] = {
    "Unknown",    "String",          "SmallInt",      "Integer",     "Word",         "Boolean",
    "Float",      "Currency",        "BCD",           "Date",        "Time",         "DateTime",
    "Bytes",      "VarBytes",        "AutoInc",       "Blob",        "Memo",         "Graphic",
    "FmtMemo",    "ParadoxOle",      "DBaseOle",      "TypedBinary", "Cursor",       "FixedChar",
    "WideString", "LargeInt",        "ADT",           "Array",       "Reference",    "DataSet",
    "OraBlob",    "OraClob",         "Variant",       "Interface",   "IDispatch",    "Guid",
    "TimeStamp",  "FMTBcd",          "FixedWideChar", "WideMemo",    "OraTimeStamp", "OraInterval",
    "LongWord",   "ShortInt",        "Byte",          "Extended",    "Connection",   "Params",
    "Stream",     "TimeStampOffset", "Object",        "Single"};

QString fieldTypeName(TFieldType Type)
{
    const size_t index = size_t(Type);
    if (index < sizeof(FieldTypeNames) / sizeof(FieldTypeNames[0]))
        return QString::fromLatin1(FieldTypeNames[index]);
    return QString::number(int(Type));
}

// Texts, blobs and memos; the wide (Unicode) kinds that ODBC and SQLite's NTEXT give are texts as well.
bool isTextFieldType(TFieldType Type)
{
    return Type == ftString || Type == ftBlob || Type == ftMemo || Type == ftWideString ||
           Type == ftWideMemo || Type == ftFixedChar || Type == ftFixedWideChar || Type == ftFmtMemo;
}

// True by the Boolean word list of the value formats ("[J][JA][Y]...").
bool isTrueText(const QString &Text)
{
    return QStringView(FormatBooleanWords)
        .contains(QLatin1Char('[') + AnsiUpperCase(Text) + QLatin1Char(']'));
}

QString boolText(bool Value)
{
    return Value ? QStringLiteral("J") : QStringLiteral("N");
}

bool isBoolFormat(TFormatType Type)
{
    return Type == fmtTextShortBool || Type == fmtTextLongBool;
}

int64_t truncToInt64(double Value)
{
    const double t = std::trunc(Value);
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
        throw ERangeError(QStringLiteral("Wert außerhalb des Int64-Bereichs"));
    return static_cast<int64_t>(t);
}

// The readers raise for some texts ("kw99", a formula that fails); a getter reads those as "not parsed".
double parsedFloat(const QString &Text)
{
    double value = 0;
    try {
        if (ParseFloatText(Text, value) != 1)
            return 0;
    } catch (const std::exception &) {
        return 0;
    }
    return value;
}

TDateTime parsedDate(const QString &Text)
{
    TDateTime value = 0;
    try {
        if (ParseDateTimeText(Text, value, false) != 1)
            return 0;
    } catch (const std::exception &) {
        return 0;
    }
    return value;
}

TNCEValue nullValue()
{
    return TNCEValue();
}

void beep()
{
    QApplication::beep();
}

bool fitsDataType(TNCEDataType DataType, TFormatType Format)
{
    switch (DataType) {
    case dtString:
        return Format == fmtText || Format == fmtUpperCase || Format == fmtLowerCase ||
               Format == fmtTextShortBool || Format == fmtTextLongBool || Format == fmtUserDefined;
    case dtDateTime:
        return (Format >= fmtShortDate && Format <= fmtHugeTime) || Format == fmtUserDefined;
    case dtInteger:
        return Format == fmtInteger || Format == fmtHex;
    case dtDouble:
        return Format == fmtHugeTime || Format == fmtNumber || Format == fmtFormattedNumber ||
               Format == fmtScience || Format == fmtCurrency || Format == fmtUserDefined;
    }
    return false;
}

// The label of the same parent whose buddy is the control.
QLabel *focusLabelOf(const QWidget *Control)
{
    const QWidget *owner = Control->parentWidget();
    if (!owner)
        return nullptr;
    const auto labels = owner->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    for (QLabel *label : labels) {
        if (label->buddy() == Control)
            return label;
    }
    return nullptr;
}

// A text as the line editor holds it: every CR LF pair and lone CR a line feed.
QString linesText(const QString &Text)
{
    if (!Text.contains(QLatin1Char('\r')))
        return Text;
    QString result = Text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

// ---- Search helpers

bool isComparison(cNCEdit::TOperator Op)
{
    return Op == cNCEdit::opEqual || Op == cNCEdit::opLess || Op == cNCEdit::opLessThan ||
           Op == cNCEdit::opGreater || Op == cNCEdit::opGreaterThan || Op == cNCEdit::opUnEqual;
}

// Whether a piece of a search text (between ";") is more than a plain value: a comparison at its start,
// a leading "NOT ", NULL as the whole piece, a range or an "&" (wildcards are asked separately).
bool isSpecialPiece(const QString &Piece)
{
    const QString t = Piece.trimmed();
    return t.startsWith(QLatin1Char('<')) || t.startsWith(QLatin1Char('>')) ||
           t.startsWith(QLatin1Char('=')) || t.startsWith(QLatin1String("NOT "), Qt::CaseInsensitive) ||
           t.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0 || t.contains(QLatin1String("..")) ||
           t.contains(QLatin1Char('&'));
}

// The date of a braced search value: the ISO form yyyy-mm-dd with an optional time hh:nn[:ss], or any
// form the date reader takes ("5.3.2018 12:30").
bool readBracedDate(const QString &Text, TDateTime &Value)
{
    static const QRegularExpression iso(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?: +(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = iso.match(Text);
    if (m.hasMatch()) {
        TDateTime date = 0, time = 0;
        if (!TryEncodeDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), date))
            return false;
        if (!m.captured(4).isEmpty() &&
            !TryEncodeTime(m.captured(4).toInt(), m.captured(5).toInt(),
                           m.captured(6).isEmpty() ? 0 : m.captured(6).toInt(), 0, time))
            return false;
        Value = date + time;
        return true;
    }
    if (Text.contains(QLatin1Char('-')))
        return false;
    try {
        return ParseDateTimeText(Text, Value, false) == 1;
    } catch (const std::exception &) {
        return false;
    }
}

// The characters of Text that the scrambler cannot carry (it folds them onto one character of its table),
// each once, in their order; empty when the text survives scrambling.
QString unencodableCharacters(const QString &Text)
{
    const QStringView table = ScramblerTableA();
    QString result;
    for (const QChar c : Text) {
        if (!table.contains(c) && !result.contains(c))
            result += c;
    }
    return result;
}

// A quoted list of the characters for messages; control characters by name.
QString characterList(const QString &Characters)
{
    QStringList names;
    for (const QChar c : Characters) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            names << QStringLiteral("Zeilenumbruch");
        else if (c == QLatin1Char('\t'))
            names << QStringLiteral("Tabulator");
        else if (c.unicode() < 32)
            names << QStringLiteral("#%1").arg(c.unicode());
        else
            names << QStringLiteral("\"") + c + QStringLiteral("\"");
    }
    names.removeDuplicates();
    return names.join(QStringLiteral(", "));
}

} // namespace

StringList *AutoReplaceList()
{
    return g_autoReplace;
}

void startNCEdit()
{
    WMRefocusAgain = registerWindowMessage(RefocusAgainName);
    delete g_autoReplace;
    g_autoReplace = new StringList;
}

void finishNCEdit()
{
    delete g_autoReplace;
    g_autoReplace = nullptr;
}

// ---- Messages ---------------------------------------------------------------------------------------------

TControlMessage::~TControlMessage() = default;

qintptr SendControlMessage(QObject *Receiver, int Msg, quintptr WParam, qintptr LParam)
{
    if (!Receiver)
        return 0;
    TControlMessage message(Msg, WParam, LParam);
    QCoreApplication::sendEvent(Receiver, &message);
    return message.Result;
}

// ---- Operators --------------------------------------------------------------------------------------------

const cNCEdit::TOperatorRecord cNCEdit::OperatorTable[11] = {
    {cNCEdit::opANDCombine, u"&", true},   {cNCEdit::opLessThan, u"<=", true},
    {cNCEdit::opGreaterThan, u">=", true}, {cNCEdit::opUnEqual, u"<>", true},
    {cNCEdit::opEqual, u"=", true},        {cNCEdit::opLess, u"<", true},
    {cNCEdit::opGreater, u">", true},      {cNCEdit::opBetween, u"..", true},
    {cNCEdit::opSet, u";", true},          {cNCEdit::opNull, u"NULL", true},
    {cNCEdit::opNot, u"NOT ", false},
};

QString cNCEdit::OperatorSQLText(cNCEdit::TOperator Op)
{
    switch (Op) {
    case cNCEdit::opLess:
        return QStringLiteral("<");
    case cNCEdit::opLessThan:
        return QStringLiteral("<=");
    case cNCEdit::opGreater:
        return QStringLiteral(">");
    case cNCEdit::opGreaterThan:
        return QStringLiteral(">=");
    case cNCEdit::opUnEqual:
        return QStringLiteral("<>");
    case cNCEdit::opNull:
        return QStringLiteral(" IS NULL");
    case cNCEdit::opNot:
        return QStringLiteral("NOT");
    default:
        return QString();
    }
}

// ---- TNCEFieldDataLink ------------------------------------------------------------------------------------

TNCEFieldDataLink::TNCEFieldDataLink(TCustomNCEdit *AEdit) : FEdit(AEdit)
{
    setControl(AEdit);
}

void TNCEFieldDataLink::CheckFieldName()
{
    db::DataSet *ds = dataSet();
    if (ds && ds->isActive()) {
        // A link without a field name has nothing to check.
        if (fieldName().trimmed().isEmpty())
            return;
        if (ds->findField(fieldName())) {
            FEdit->SetError(etNone, 0);
        } else {
            setFieldName(QString());
            FEdit->SetError(etInvalidField, -2);
        }
    } else {
        FEdit->UpdateColors(false);
    }
}

void TNCEFieldDataLink::activeChanged()
{
    CheckFieldName();
    db::FieldDataLink::activeChanged();
}

void TNCEFieldDataLink::dataEvent(db::TDataEvent Event, qintptr Info)
{
    db::FieldDataLink::dataEvent(Event, Info);
    if (Event != db::dePropertyChange)
        return;
    if ((Info & 64) && (Info & 128))
        FEdit->SetReadOnly((Info & 63) != 0);
    if (Info & 256)
        FEdit->RefreshReadOnly();
}

// ---- Filter links -----------------------------------------------------------------------------------------

TmvFilterLinkItem::TmvFilterLinkItem(Collection *ACollection) : CollectionItem(ACollection) {}

void TmvFilterLinkItem::assign(const CollectionItem &Source)
{
    if (const auto *other = dynamic_cast<const TmvFilterLinkItem *>(&Source)) {
        FDataField = other->FDataField;
        FControlUnit = other->FControlUnit;
        FDataDefinition = other->FDataDefinition;
        FTag = other->FTag;
        return;
    }
    CollectionItem::assign(Source);
}

TmvFilterLinkItem *TmvFilterLinkCollection::Add(const QString &AFieldName, TControlUnit *AControlUnit,
                                                TBaseDataDefinition *ADataDefinition)
{
    TmvFilterLinkItem *item = add();
    item->SetDataField(AFieldName);
    item->SetControlUnit(AControlUnit);
    item->SetDataDefinition(ADataDefinition);
    return item;
}

// ---- TPopupCalendar2 --------------------------------------------------------------------------------------

TPopupCalendar2::TPopupCalendar2(QWidget *AOwner) : TPopupCalendar(AOwner)
{
    // A window of its own that is never activated: the edit keeps the focus and its keys. (A tool
    // window would be activated by some platforms when shown.)
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    SetStartOfWeek(1);
    FEdit = qobject_cast<TCustomNCEdit *>(AOwner);
}

TPopupCalendar2::~TPopupCalendar2() = default;

void TPopupCalendar2::TrackPoint(const QPoint &APoint, int &ACol, int &ARow)
{
    const QRect client = contentsRect();
    QPoint p = APoint;
    p.setY(std::clamp(p.y(), client.top(), client.bottom()));
    ACol = -1;
    ARow = -1;
    if (MouseToCell(p, ACol, ARow)) {
        if (ARow <= 6)
            SetCell(ACol, ARow);
    } else {
        ACol = -1;
        ARow = -1;
    }
}

void TPopupCalendar2::mousePressEvent(QMouseEvent *AEvent)
{
    try {
        int col, row;
        TrackPoint(AEvent->position().toPoint(), col, row);
        if (AEvent->button() == Qt::LeftButton && row >= 0 && row <= 6) {
            CloseUp(true);
            AEvent->accept();
            return;
        }
        TPopupCalendar::mousePressEvent(AEvent);
    } catch (...) {
        // A failing click must not take the application down with the drop-down.
    }
}

void TPopupCalendar2::mouseMoveEvent(QMouseEvent *AEvent)
{
    int col, row;
    TrackPoint(AEvent->position().toPoint(), col, row);
    AEvent->accept();
}

void TPopupCalendar2::mouseReleaseEvent(QMouseEvent *AEvent)
{
    int col, row;
    TrackPoint(AEvent->position().toPoint(), col, row);
    if (AEvent->button() == Qt::LeftButton && row >= 0 && row <= 6) {
        CloseUp(col >= 0 && row > 0);
        AEvent->accept();
        return;
    }
    TPopupCalendar::mouseReleaseEvent(AEvent);
}

void TPopupCalendar2::focusOutEvent(QFocusEvent *AEvent)
{
    TPopupCalendar::focusOutEvent(AEvent);
    if (!FInCloseUp)
        CloseUp(false);
}

void TPopupCalendar2::CloseUp(bool Accept)
{
    if (FInCloseUp)
        return;
    FInCloseUp = true;
    TCustomNCEdit *edit = FEdit;
    if (Accept && edit) {
        // The clicked day is the date, as the grid's click makes it.
        if (Row() >= 1 && Row() <= 6)
            SetCalendarDate(DateOfCell(Col(), Row()));
        TNCEValue date;
        NCEVFromDateTime(date, CalendarDate());
        if (edit->ControlMode() == cmSearch) {
            const QString text = edit->GetText();
            const bool caretAtEnd = edit->cursorPosition() == text.length() && !edit->hasSelectedText();
            if (!text.isEmpty() && !QStringLiteral("<>;*?%_ ").contains(text.back()) && caretAtEnd &&
                !(text.length() > 2 && text.endsWith(QStringLiteral("..")))) {
                edit->setText(text + QLatin1Char(';'));
                edit->setCursorPosition(edit->GetText().length());
            }
            edit->SetValue(date);
        } else {
            edit->SetValue(date);
            edit->setFocus();
            edit->selectAll();
        }
        edit->AfterCloseUp();
    }
    hide();
    if (edit && edit->PopupControl() == this)
        edit->SetPopupControl(nullptr);
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    deleteLater();
}

// ---- TCustomNCEdit: construction ------------------------------------------------------------------------

TCustomNCEdit::TCustomNCEdit(QWidget *AOwner)
    : QLineEdit(AOwner), FDataLink(std::make_unique<TNCEFieldDataLink>(this)),
      FNCCanvas(std::make_unique<TmvCanvas>())
{
    // The frame, the bevels and the button are painted here, around the text margins.
    setFrame(false);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    resize(105, 15);
    if (TAppColorPalette *palette = AppColorPalette())
        FFont.Assign(palette->GetColor(acOnline)->Font());
    FFont.OnChange = [this] {
        ApplyFont();
        if (!FComponentLoading)
            AdjustHeight();
    };
    ApplyFont();
    AdjustHeight();
    FDataLink->onDataChange = [this] { FieldChanged(); };
    FDataLink->onEditingChange = [this] { EditingChanged(); };
    FDataLink->onUpdateData = [this] { UpdateData(this); };
    FActualCurrency = GetDefaultCurrency();
    NCEVNull(FValue);
    NCEVNull(FOldValue);
    connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
    CalcNCLayout();
    UpdateColors(false);
    CurrencyUnitUpdate();
}

TCustomNCEdit::~TCustomNCEdit()
{
    FDestroying = true;
    if (FPopupControl)
        CancelMode(this);
    WatchClicksElsewhere(false);
    disconnect(this, &QLineEdit::textChanged, this, nullptr);
    if (FControlUnit)
        FControlUnit->RemoveClient(this);
    // The link calls back into the control: it goes first.
    FDataLink.reset();
}

void TCustomNCEdit::ApplyFont()
{
    FFont.applyTo(this);
}

void TCustomNCEdit::WriteOwnText(const QString &AText)
{
    const bool saved = FIgnoreChanges;
    FIgnoreChanges = true;
    setText(AText);
    FIgnoreChanges = saved;
}

void TCustomNCEdit::SetPopupControl(QWidget *Value)
{
    FPopupControl = Value;
    WatchClicksElsewhere(Value != nullptr);
}

void TCustomNCEdit::WatchClicksElsewhere(bool On)
{
    if (On)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// ---- Value ------------------------------------------------------------------------------------------------

bool TCustomNCEdit::IsBound() const
{
    return FDataLink && FDataLink->dataSource() && !FDataLink->fieldName().trimmed().isEmpty() &&
           FControlMode == cmOnline;
}

bool TCustomNCEdit::IsCurrencyField() const
{
    return FFormat.FDataType == dtDouble && FFormat.FFormatType == fmtCurrency;
}

void TCustomNCEdit::SetValue(const TNCEValue &Value)
{
    const bool savedExternal = FExternalAssignment;
    if (!FGotFocus)
        FExternalAssignment = true;
    struct Restore {
        bool &flag;
        bool saved;
        ~Restore() { flag = saved; }
    } restore{FExternalAssignment, savedExternal};

    if (Value.Kind != vtNull && Value.Kind != NCEDataTypeToNCEValueType(FFormat.FDataType))
        throw Exception(objectName() + QStringLiteral(": Falscher Datentyp in der Value-Zuweisung!"));

    const bool changed = !NCEVEqual(Value, FValue);
    const bool hadGotFocus = FGotFocus;
    if (changed && !FLoadingFromField && IsBound() && FControlMode == cmOnline)
        Edit();

    if (FControlMode == cmSearch) {
        QString text;
        ValueToText(esEdit, FFormat.FDataType, text, Value);
        InsertSearchText(text);
    } else {
        FValue = Value;
        if (FFormat.FDataType == dtString && FValue.Kind == vtString && changed && !FLoadingFromField) {
            if (FProperties.AutoTrimText())
                FValue.strValue = Trim(FValue.strValue);
            if (FProperties.AutoCaseTextMode() == cmAllWordsUpperCase)
                FValue.strValue = CapitalizeWords(FValue.strValue);
        }
        DisplayValue();
    }

    if (changed && !FDestroying) {
        if (!FLoadingFromField && IsBound() && (!FReadOnly || FExternalAssignment)) {
            Edit();
            DoBeforeUpdate();
            FDataLink->updateRecord();
        }
        DoValueChange();
        if (!FLoadingFromField && hadGotFocus)
            DoAfterUpdate();
    }
    FGotFocus = hasFocus();
}

void TCustomNCEdit::InsertSearchText(const QString &AText)
{
    const QString text = GetText();
    const int position = EditHasSelection() ? EditSelectionStart() : EditCursorPosition();
    if (position >= text.length()) {
        SetText(text + AText);
        EditSetCursorPosition(int(GetText().length()));
    } else {
        EditInsert(AText);
    }
    EditDeselect();
}

TNCEValue TCustomNCEdit::Value()
{
    if (FInValidation)
        return FTempValue;
    if (!FValueDirty || !FTextToValue || FEditState == esDisplay || FLoadingFromField)
        return FValue;
    TNCEValue converted;
    if (!ConvertInput(FFormat.FDataType, GetText(), converted))
        converted = nullValue();
    if (!NCEVSame(converted, FValue))
        SetValue(converted);
    FValueDirty = false;
    return FValue;
}

bool TCustomNCEdit::ConvertInput(TNCEDataType ADataType, const QString &Text, TNCEValue &AValue)
{
    try {
        return InputToValue(ADataType, Text, AValue);
    } catch (const std::exception &) {
        AValue = nullValue();
        return false;
    }
}

bool TCustomNCEdit::NumberInputText(TNCEDataType ADataType, const QString &Text, QString &Input)
{
    Input = Text;
    const QString trimmed = Text.trimmed();
    if ((ADataType != dtInteger && ADataType != dtDouble) || !trimmed.startsWith(QLatin1Char('=')))
        return true;
    // A formula is computed here, so that its number literals are read the German way and the commas
    // between its arguments stay what they are. A formula that gives nothing is no number either.
    return EvaluateExpression(trimmed.mid(1), Input, true) && !Input.trimmed().isEmpty();
}

bool TCustomNCEdit::InputToValue(TNCEDataType ADataType, const QString &Text, TNCEValue &AValue)
{
    if (FEditState == esDisplay) {
        AValue = FValue;
        return true;
    }
    if (FControlMode == cmOnline && (!FTextChanged || Text == FLastDisplayedText)) {
        AValue = FValue;
        return true;
    }
    if (FFormat.FControlType == ctCombo && OnTextToValue) {
        bool ok = true;
        AValue = FValue;
        DoTextToValue(Text, AValue, ok);
        return ok;
    }
    switch (ADataType) {
    case dtDateTime: {
        TDateTime date = 0;
        const int result = ParseDateTimeText(Text, date, false);
        if (result == 0) {
            AValue = nullValue();
            return false;
        }
        if (result == 2)
            AValue = nullValue();
        else
            NCEVFromDateTime(AValue, date);
        return true;
    }
    case dtInteger: {
        QString input;
        int64_t number = 0;
        const int result = NumberInputText(ADataType, Text, input) ? ParseInt64Text(input, number) : 0;
        if (result == 0) {
            AValue = nullValue();
            return false;
        }
        if (result == 2)
            AValue = nullValue();
        else
            NCEVFromInteger(AValue, number);
        return true;
    }
    case dtDouble: {
        if (FFormat.FFormatType == fmtHugeTime) {
            NCEVFromDouble(AValue, HoursTextToDays(Text));
            AfterNumberInput(AValue, Text);
            return true;
        }
        QString input;
        double number = 0;
        const int result = NumberInputText(ADataType, Text, input) ? ParseFloatText(input, number) : 0;
        if (result == 0) {
            AValue = nullValue();
            return false;
        }
        if (result == 2) {
            AValue = nullValue();
        } else {
            NCEVFromDouble(AValue, number);
            AfterNumberInput(AValue, Text);
        }
        return true;
    }
    case dtString:
        if (isBoolFormat(FFormat.FFormatType))
            NCEVFromString(AValue, boolText(isTrueText(Text)));
        else
            NCEVFromString(AValue, Text);
        return true;
    }
    return true;
}

void TCustomNCEdit::ValueToText(TNCEEditState State, TNCEDataType ADataType, QString &Text,
                                const TNCEValue &AValue)
{
    TNCEValue value = AValue;
    NCEVClearNull(value, ADataType);
    if (OnValueToText) {
        bool ok = true;
        DoValueToText(State, value, Text, ok);
    } else {
        Text = FormatNCEValue(FFormat.FTextFormat, FFormat.FFormatType, value, State == esEdit, FPrecision);
    }
    if (!FFormat.FValueUnit.isEmpty() && (State == esDisplay || FDisplayUnit))
        Text += QLatin1Char(' ') + FFormat.FValueUnit;
}

void TCustomNCEdit::DisplayValue()
{
    if (FValueToText) {
        QString text;
        ValueToText(FEditState, FFormat.FDataType, text, FValue);
        setText(text);
    }
    FTextChanged = false;
    FLastDisplayedText = GetText();
}

void TCustomNCEdit::AfterNumberInput(TNCEValue &Value, const QString &Text)
{
    Q_UNUSED(Value);
    Q_UNUSED(Text);
}

bool TCustomNCEdit::EvaluateExpression(const QString &Text, QString &Result, bool NumberText)
{
    const QString expression = NumberText ? GermanNumbersToExpression(Text) : Text;
    Result.clear();
    // The result is computed when it is read: a division by zero or a type mismatch raises only then.
    // Either way the formula cannot be evaluated.
    try {
        TXEvaluator evaluator;
        if (!evaluator.Evaluate(expression))
            return false;
        Result = evaluator.AsString();
    } catch (const std::exception &) {
        Result.clear();
        return false;
    }
    return true;
}

bool TCustomNCEdit::Modified()
{
    return !NCEVEqualText(Value(), FOldValue);
}

void TCustomNCEdit::SetModified(bool Value)
{
    if (!Value)
        FOldValue = FValue;
}

void TCustomNCEdit::Clear()
{
    if (FControlMode == cmSearch)
        setText(QString());
    else
        SetValue(nullValue());
}

void TCustomNCEdit::Reset()
{
    if (!FDataLink->dataSet() || FDataLink->fieldName().isEmpty())
        return;
    if (FControlMode == cmSearch) {
        QString text;
        ValueToText(esEdit, FFormat.FDataType, text, FOldValue);
        setText(text);
    } else {
        SetValue(FOldValue);
        SetModified(false);
    }
}

void TCustomNCEdit::ResetValue()
{
    FValue = nullValue();
}

void TCustomNCEdit::ResetTempValue(const TNCEValue &NewValue)
{
    FValue = NewValue;
}

bool TCustomNCEdit::HasValue()
{
    return !NCEVIsEmpty(Value());
}

// ---- Typed accessors --------------------------------------------------------------------------------------

QString TCustomNCEdit::AsStringOf(const TNCEValue &V) const
{
    if (V.Kind == vtNull)
        return QString();
    switch (FFormat.FDataType) {
    case dtString:
        return V.Kind == vtString ? V.strValue : NCEVToString(V);
    case dtDateTime:
        return DateTimeToStr(NCEVToDateTime(V));
    case dtInteger:
        return QString::number(NCEVToInteger(V));
    case dtDouble:
        return FloatToStr(NCEVToDouble(V));
    }
    return QString();
}

int64_t TCustomNCEdit::AsIntegerOf(const TNCEValue &V) const
{
    if (FFormat.FDataType == dtString) {
        const QString text = V.Kind == vtString ? V.strValue : QString();
        return text.isEmpty() ? 0 : truncToInt64(parsedFloat(text));
    }
    if (V.Kind == vtNull)
        return 0;
    return NCEVToInteger(V);
}

double TCustomNCEdit::AsDoubleOf(const TNCEValue &V) const
{
    if (FFormat.FDataType == dtString) {
        const QString text = V.Kind == vtString ? V.strValue : QString();
        return text.isEmpty() ? 0 : parsedFloat(text);
    }
    if (V.Kind == vtNull)
        return 0;
    return NCEVToDouble(V);
}

TDateTime TCustomNCEdit::AsDateTimeOf(const TNCEValue &V) const
{
    if (FFormat.FDataType == dtString)
        return V.Kind == vtString ? parsedDate(V.strValue) : 0;
    if (V.Kind == vtNull)
        return 0;
    return NCEVToDouble(V);
}

bool TCustomNCEdit::AsBooleanOf(const TNCEValue &V) const
{
    if (FFormat.FDataType == dtString)
        return V.Kind == vtString && isTrueText(V.strValue);
    if (V.Kind == vtNull)
        return false;
    return NCEVToDouble(V) != 0;
}

QString TCustomNCEdit::AsString()
{
    return AsStringOf(Value());
}

int64_t TCustomNCEdit::AsInteger()
{
    return AsIntegerOf(Value());
}

double TCustomNCEdit::AsDouble()
{
    return AsDoubleOf(Value());
}

TDateTime TCustomNCEdit::AsDateTime()
{
    return AsDateTimeOf(Value());
}

bool TCustomNCEdit::AsBoolean()
{
    return AsBooleanOf(Value());
}

Variant TCustomNCEdit::AsVariantAllowNull()
{
    const TNCEValue v = Value();
    if (v.Kind == vtNull)
        return Variant::null();
    return AsVariant();
}

Variant TCustomNCEdit::AsVariant()
{
    const TNCEValue v = Value();
    switch (FFormat.FDataType) {
    case dtString:
        return Variant(AsStringOf(v));
    case dtDateTime:
        return v.Kind == vtNull ? Variant(0) : Variant::fromDate(NCEVToDouble(v));
    case dtInteger:
        return v.Kind == vtNull ? Variant(0) : Variant(static_cast<long long>(NCEVToInteger(v)));
    case dtDouble:
        return v.Kind == vtNull ? Variant(0.0) : Variant(NCEVToDouble(v));
    }
    return Variant();
}

void TCustomNCEdit::SetAsString(const QString &Value)
{
    FGotFocus = false;
    TNCEValue v;
    switch (FFormat.FDataType) {
    case dtString:
        NCEVFromString(v, isBoolFormat(FFormat.FFormatType) ? boolText(isTrueText(Value)) : Value);
        break;
    case dtDateTime:
        NCEVFromDateTime(v, parsedDate(Value));
        break;
    case dtInteger:
        NCEVFromInteger(v, truncToInt64(parsedFloat(Value)));
        break;
    case dtDouble:
        NCEVFromDouble(v, parsedFloat(Value));
        break;
    }
    SetValue(v);
}

void TCustomNCEdit::SetAsInteger(int64_t Value)
{
    FGotFocus = false;
    TNCEValue v;
    switch (FFormat.FDataType) {
    case dtString:
        NCEVFromString(v, QString::number(Value));
        break;
    case dtDateTime:
        NCEVFromDateTime(v, double(Value));
        break;
    case dtInteger:
        NCEVFromInteger(v, Value);
        break;
    case dtDouble:
        NCEVFromDouble(v, double(Value));
        break;
    }
    SetValue(v);
}

void TCustomNCEdit::SetAsDouble(double Value)
{
    FGotFocus = false;
    TNCEValue v;
    switch (FFormat.FDataType) {
    case dtString:
        NCEVFromString(v, FloatToStr(Value));
        break;
    case dtDateTime:
        NCEVFromDateTime(v, Value);
        break;
    case dtInteger:
        NCEVFromInteger(v, truncToInt64(Value));
        break;
    case dtDouble:
        NCEVFromDouble(v, Value);
        break;
    }
    SetValue(v);
}

void TCustomNCEdit::SetAsDateTime(TDateTime Value)
{
    FGotFocus = false;
    TNCEValue v;
    switch (FFormat.FDataType) {
    case dtString:
        if (isBoolFormat(FFormat.FFormatType))
            NCEVFromString(v, Value <= 0 ? QStringLiteral("N") : QStringLiteral("J"));
        else
            NCEVFromString(v, FormatDateTime(QStringLiteral("dd.mm.yy"), Value));
        break;
    case dtDateTime:
        NCEVFromDateTime(v, Value);
        break;
    case dtInteger:
        NCEVFromInteger(v, truncToInt64(Value));
        break;
    case dtDouble:
        NCEVFromDouble(v, Value);
        break;
    }
    SetValue(v);
}

void TCustomNCEdit::SetAsBoolean(bool Value)
{
    FGotFocus = false;
    TNCEValue v;
    switch (FFormat.FDataType) {
    case dtString:
        NCEVFromString(v, boolText(Value));
        break;
    case dtDateTime:
        break; // Null
    case dtInteger:
        NCEVFromInteger(v, Value ? -1 : 0);
        break;
    case dtDouble:
        NCEVFromDouble(v, Value ? -1 : 0);
        break;
    }
    SetValue(v);
}

void TCustomNCEdit::SetAsVariant(const Variant &Value)
{
    FGotFocus = false;
    SetValue(NCEVFromVariantText(Value, NCEDataTypeToNCEValueType(FFormat.FDataType)));
}

void TCustomNCEdit::SetDataTypeFromTypeKind(int ATypeKind)
{
    switch (ATypeKind) {
    case 1:
    case 3:
    case 16:
        SetDataType(dtInteger);
        break;
    case 2:
    case 5:
    case 9:
    case 10:
    case 11:
    case 12:
    case 18:
        SetDataType(dtString);
        break;
    case 4:
        SetDataType(dtDouble);
        break;
    default:
        throw Exception(QStringLiteral("Nicht unterstützter Datentyp"));
    }
}

// ---- Format -----------------------------------------------------------------------------------------------

TNCEFormat TCustomNCEdit::Format() const
{
    TNCEFormat result = FFormat;
    result.FControlUnit = FControlUnit;
    return result;
}

void TCustomNCEdit::SetFormat(const TNCEFormat &Value)
{
    FFormat.FOverride = Value.FOverride;
    SetAlignment(Value.FAlignment);
    SetDataType(Value.FDataType);
    SetFormatType(Value.FFormatType);
    SetTextFormat(Value.FTextFormat);
    SetControlType(Value.FControlType);
    SetLimitToList(Value.FLimitToList);
    SetAutoExpand(Value.FAutoExpand);
    FFormat.FPopupData = Value.FPopupData;
    SetAllowNull(Value.FAllowNull);
    SetAllowEditing(Value.FAllowEditing);
    SetValueUnit(Value.FValueUnit);
}

void TCustomNCEdit::SetDataType(TNCEDataType Value)
{
    FFormat.FDataType = Value;
    const TFormatType format = FFormat.FFormatType;
    switch (Value) {
    case dtString:
        if (!((format >= fmtText && format <= fmtTextLongBool) || format == fmtUserDefined))
            FFormat.FFormatType = fmtText;
        break;
    case dtDateTime:
        if (!((format >= fmtShortDate && format <= fmtDateTime) || format == fmtUserDefined))
            FFormat.FFormatType = fmtShortDate;
        break;
    case dtInteger:
        if (format != fmtInteger && format != fmtHex)
            FFormat.FFormatType = fmtInteger;
        break;
    case dtDouble:
        if (format != fmtNumber && format != fmtFormattedNumber && format != fmtScience &&
            format != fmtCurrency && format != fmtUserDefined)
            FFormat.FFormatType = fmtNumber;
        break;
    }
    CurrencyUnitUpdate();
}

void TCustomNCEdit::SetFormatType(TFormatType Value)
{
    if (!fitsDataType(FFormat.FDataType, Value))
        return;
    FFormat.FFormatType = Value;
    CurrencyUnitUpdate();
    DisplayValue();
}

void TCustomNCEdit::SetTextFormat(const QString &Value)
{
    FFormat.FTextFormat = Value;
    DisplayValue();
}

void TCustomNCEdit::SetPrecision(int Value)
{
    if (Value == FPrecision)
        return;
    FPrecision = Value;
    DisplayValue();
}

void TCustomNCEdit::SetAlignment(TAlignment Value)
{
    FFormat.FAlignment = Value;
    if (Value != taLeftJustify)
        SetMultiline(true);
    Qt::Alignment align = Qt::AlignLeft;
    if (FFormat.FAlignment == taRightJustify)
        align = Qt::AlignRight;
    else if (FFormat.FAlignment == taCenter)
        align = Qt::AlignHCenter;
    setAlignment(align | Qt::AlignVCenter);
    if (FLines) {
        QTextOption option = FLines->document()->defaultTextOption();
        option.setAlignment(align);
        FLines->document()->setDefaultTextOption(option);
    }
}

void TCustomNCEdit::SetValueUnit(const QString &Value)
{
    if (IsCurrencyField()) {
        FFormat.FValueUnit = FHideCurrencyUnit ? QString() : FActualCurrency;
        DisplayValue();
        return;
    }
    if (Value == FFormat.FValueUnit)
        return;
    FFormat.FValueUnit = Value;
    DisplayValue();
}

void TCustomNCEdit::SetDisplayUnit(bool Value)
{
    if (Value == FDisplayUnit)
        return;
    FDisplayUnit = Value;
    DisplayValue();
}

void TCustomNCEdit::SetTypeSensing(bool Value)
{
    FTypeSensing = Value;
    if (Value && IsBound() && FDataLink->field())
        ApplyTypeSensing(FDataLink->field());
}

void TCustomNCEdit::ApplyFormatDefaults() {}

void TCustomNCEdit::AssignFormat(const TNCEFormat &AFormat)
{
    Q_UNUSED(AFormat);
}

// ---- Currency ---------------------------------------------------------------------------------------------

void TCustomNCEdit::CurrencyUnitUpdate()
{
    if (IsCurrencyField())
        SetValueUnit(FActualCurrency);
}

void TCustomNCEdit::SetActualCurrency(const QString &Value)
{
    if (Value == FActualCurrency)
        return;
    FActualCurrency = Value;
    CurrencyChanged();
}

void TCustomNCEdit::CurrencyChanged()
{
    CurrencyUnitUpdate();
    if (OnCurrencyChange)
        OnCurrencyChange(this);
}

void TCustomNCEdit::SetExplicitCurrency(const QString &Value)
{
    if (Value == FExplicitCurrency)
        return;
    FExplicitCurrency = Value;
    SetActualCurrency(Value);
}

void TCustomNCEdit::SetActualCurrencyFac(long double Value)
{
    if (Value == FActualCurrencyFac)
        return;
    FActualCurrencyFac = Value;
    CurrencyUnitUpdate();
}

void TCustomNCEdit::SetHideCurrencyUnit(bool Value)
{
    if (Value == FHideCurrencyUnit)
        return;
    FHideCurrencyUnit = Value;
    CurrencyUnitUpdate();
}

bool TCustomNCEdit::IsValidChar(QChar Key)
{
    bool allow = false;
    const char16_t c = Key.unicode();
    switch (FFormat.FDataType) {
    case dtInteger:
        allow = c >= u'0' && c <= u'9';
        break;
    case dtDouble:
        allow = (c >= u'0' && c <= u'9') || c == u',' || c == u'.' ||
                (FFormat.FFormatType == fmtHugeTime && c == u':');
        break;
    case dtString:
    case dtDateTime:
        allow = c < 256;
        break;
    }
    if (OnIsValidChar)
        OnIsValidChar(this, Key, allow);
    return allow;
}

// ---- Mode and state ---------------------------------------------------------------------------------------

void TCustomNCEdit::SetControlMode(TNCEControlMode Value)
{
    if (Value == FControlMode)
        return;
    if (FControlMode == cmSearch && GetText() != FSearchTextAtEntry && OnSearchChange)
        OnSearchChange(this);
    SetError(etNone, 0);
    FControlMode = Value;
    switch (Value) {
    case cmOnline:
        FExitEnabled = false;
        FFieldToValue = FValueToText = FTextToValue = FValueToField = true;
        ReloadData();
        break;
    case cmOffline:
        FExitEnabled = false;
        FFieldToValue = false;
        FValueToText = true;
        FTextToValue = true;
        FValueToField = false;
        SetValue(nullValue());
        break;
    case cmSearch:
        FExitEnabled = true;
        FFieldToValue = true;
        FValueToText = FTextToValue = FValueToField = false;
        if (!FComponentLoading)
            ResetValue();
        FSearchTextAtEntry = GetText();
        break;
    }
    UpdateColors(true);
}

void TCustomNCEdit::SetControlType(TNCEControlType Value)
{
    if (Value == FFormat.FControlType)
        return;
    FFormat.FControlType = Value;
    if (Value == ctCombo) {
        SetMaxLines(1);
        SetAlignment(taLeftJustify);
    }
    FHistory.clear();
    if (!FComponentLoading)
        RecreateWnd();
}

void TCustomNCEdit::SetMaxLines(int Value)
{
    if (Value > 1)
        SetMultiline(true);
    if (Value == FMaxLines)
        return;
    FMaxLines = Value;
    UpdateLinesEditor();
    RecreateWnd();
}

void TCustomNCEdit::SetMultiline(bool Value)
{
    FMultiline = Value;
    if (!Value) {
        SetMaxLines(1);
        if (FFormat.FAlignment != taLeftJustify)
            SetAlignment(taLeftJustify);
    } else if (FFormat.FAutoExpand) {
        FFormat.FAutoExpand = false;
    }
}

void TCustomNCEdit::SetAutoExpand(bool Value)
{
    FFormat.FAutoExpand = Value;
    if (Value)
        SetMultiline(false);
}

void TCustomNCEdit::SetMaxHistroyItems(int Value)
{
    if (Value < 0 || Value > 100 || Value == FMaxHistroyItems)
        return;
    while (FHistory.count() > Value)
        FHistory.remove(FHistory.count() - 1);
    FMaxHistroyItems = Value;
}

void TCustomNCEdit::SetHistoryItems(const StringList &Value)
{
    FHistory.assign(Value);
}

void TCustomNCEdit::SetErrorType(TNCEErrorType Value)
{
    if (Value == FErrorType)
        return;
    FErrorType = Value;
    FErrorNumber = 0;
    UpdateColors(true);
}

void TCustomNCEdit::SetReadOnly(bool Value)
{
    FReadOnly = Value;
    RefreshReadOnly();
}

void TCustomNCEdit::SetControlUnit(TCustomControlUnit *Value)
{
    if (FControlUnit == Value)
        return;
    if (FControlUnit)
        FControlUnit->RemoveClient(this);
    FControlUnit = Value;
    if (Value) {
        if (FFilterOperations == 0)
            FFilterOperations = AllFilterOperations;
        Value->AddClient(this);
    }
}

bool TCustomNCEdit::IsMarginsStored() const
{
    return FMargins != QMargins(0, 0, 0, 1);
}

bool TCustomNCEdit::IsFilterOperationsStored() const
{
    return FControlMode == cmSearch && (FFilterOperations != AllFilterOperations || !FControlUnit);
}

QString TCustomNCEdit::DefaultValueName() const
{
    QString owner = QStringLiteral("null");
    if (const QWidget *parent = parentWidget()) {
        owner = QString::fromLatin1(parent->window()->metaObject()->className());
        owner = owner.mid(owner.lastIndexOf(QLatin1Char(':')) + 1);
    }
    QString name = owner + QLatin1Char('.') + (DataField().isEmpty() ? objectName() : DataField());
    if (!FDataFieldSub.isEmpty())
        name += QLatin1Char('.') + FDataFieldSub;
    if (!FDefaultNamePrefixString.isEmpty())
        name += QLatin1Char('.') + FDefaultNamePrefixString;
    return name;
}

// ---- Data binding -----------------------------------------------------------------------------------------

void TCustomNCEdit::SetDataSource(db::DataSource *Value)
{
    FDataLink->setDataSource(Value);
    if (IsBound())
        RefreshReadOnly();
}

void TCustomNCEdit::SetDataField(const QString &Value)
{
    FDataLink->setFieldName(Value);
    if (FTypeSensing && FDataLink->field())
        ApplyTypeSensing(FDataLink->field());
}

void TCustomNCEdit::SetDataFieldSub(const QString &Value)
{
    if (Value == FDataFieldSub)
        return;
    FDataFieldSub = Value;
    FValueLoaded = false;
    LoadField();
}

void TCustomNCEdit::SetDataLink(db::DataSource *ASource, const QString &AField, const QString &ASubField)
{
    SetDataSource(ASource);
    SetDataField(AField);
    SetDataFieldSub(ASubField);
}

void TCustomNCEdit::ApplyTypeSensing(db::Field *AField)
{
    TNCEDataType type = dtString;
    TFormatType format = fmtText;
    switch (AField->dataType()) {
    case ftString:
    case ftBlob:
    case ftMemo:
    case ftWideString:
    case ftWideMemo:
    case ftFixedChar:
    case ftFixedWideChar:
    case ftFmtMemo:
        break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftBCD:
    case ftLargeint:
        type = dtInteger;
        format = fmtInteger;
        break;
    case ftFloat:
    case ftFMTBcd:
    case ftExtended:
    case ftSingle:
        type = dtDouble;
        format = fmtNumber;
        break;
    case ftCurrency:
        type = dtDouble;
        format = fmtCurrency;
        break;
    case ftDate:
        type = dtDateTime;
        format = fmtShortDate;
        break;
    case ftTime:
        type = dtDateTime;
        format = fmtShortTime;
        break;
    case ftDateTime:
    case ftTimeStamp:
        type = dtDateTime;
        format = fmtDateTime;
        break;
    default:
        throw Exception(QStringLiteral("Das Datenbankfeld hat einen unbekannter Datentyp!"));
    }
    const bool typeChanged = type != FFormat.FDataType;
    SetDataType(type);
    SetFormatType(format);
    // The field was loaded under the old type: load it again as a value of the new one.
    if (typeChanged && IsBound())
        ReloadData();
}

void TCustomNCEdit::FieldChanged()
{
    if (IsBound() && FFieldToValue) {
        FValueLoaded = false;
        LoadField();
    } else {
        WriteOwnText(QString());
        FValueLoaded = false;
    }
}

void TCustomNCEdit::EditingChanged()
{
    RefreshReadOnly();
    if (IsBound() && FDataLink->dataSource()->state() == db::dsInsert)
        InsertDefault();
}

void TCustomNCEdit::ReloadData()
{
    FValueLoaded = false;
    LoadField();
}

void TCustomNCEdit::LoadField()
{
    if (!IsBound())
        return;
    const bool savedLoading = FLoadingFromField;
    FLoadingFromField = true;
    struct Restore {
        bool &flag;
        bool saved;
        ~Restore() { flag = saved; }
    } restore{FLoadingFromField, savedLoading};

    bool subFieldFailed = false;
    if (!FValueLoaded) {
        db::Field *field = FDataLink->field();
        if (!FDataFieldSub.isEmpty()) {
            if (!field || !isTextFieldType(field->dataType())) {
                WriteOwnText(QStringLiteral("#Fehler#"));
                subFieldFailed = true;
            } else {
                QString text = field->asString();
                if (!FEncodeString.isEmpty())
                    text = UnscrambleText(text, FEncodeString);
                TDataStringList list;
                list.setCommaText(text);
                switch (FFormat.FDataType) {
                case dtString:
                    SetAsString(list.ReadString(FDataFieldSub, QString()));
                    break;
                case dtDateTime:
                    SetAsDateTime(list.ReadDateTime(FDataFieldSub, 0));
                    break;
                case dtInteger:
                    SetAsInteger(list.ReadInteger(FDataFieldSub, 0));
                    break;
                case dtDouble:
                    SetAsDouble(list.ReadDouble(FDataFieldSub, 0));
                    break;
                }
                SetModified(false);
                FValueLoaded = true;
            }
        } else if (field) {
            try {
                const Variant value = field->value();
                if (value.isEmpty() || value.isNull()) {
                    SetValue(nullValue());
                } else {
                    switch (field->dataType()) {
                    case ftSmallint:
                    case ftInteger:
                    case ftWord:
                    case ftAutoInc:
                        SetAsInteger(field->asInteger());
                        break;
                    case ftBoolean:
                        SetAsBoolean(field->asBoolean());
                        break;
                    case ftFloat:
                    case ftCurrency:
                    case ftBCD:
                    case ftFMTBcd:
                    case ftExtended:
                    case ftSingle:
                        SetAsDouble(field->asFloat());
                        break;
                    case ftDate:
                    case ftTime:
                    case ftDateTime:
                    case ftTimeStamp:
                        SetAsDateTime(field->asDateTime());
                        break;
                    case ftLargeint:
                        SetAsInteger(field->asLargeInt());
                        break;
                    default: {
                        QString text = field->asString();
                        if (!FEncodeString.isEmpty())
                            text = UnscrambleText(text, FEncodeString);
                        SetAsString(text);
                        break;
                    }
                    }
                }
                SetModified(false);
                FValueLoaded = true;
            } catch (...) {
                // A value that does not load leaves the control as it was.
            }
        }
        RefreshReadOnly();
    }
    SetError(etNone, 0);
    // The error text of a sub-field that cannot be read stays visible.
    if (FControlMode != cmSearch && !subFieldFailed)
        DisplayValue();
}

void TCustomNCEdit::UpdateData(QObject *Sender)
{
    Q_UNUSED(Sender);
    if (!IsBound() || !FValueToField)
        return;
    db::Field *field = FDataLink->field();
    if (!field)
        return;
    db::DataSetEditor *editor = db::DataSetEditor::of(field->dataSet());
    const TFieldType type = field->dataType();
    // A text the scrambler would change is refused, never stored changed.
    const auto encodedText = [this](const QString &Text) {
        const QString refused = unencodableCharacters(Text);
        if (!refused.isEmpty())
            throw Exception(mv::Format(UnencodableText, {characterList(refused)}));
        return ScrambleText(Text, FEncodeString);
    };
    if (!FDataFieldSub.isEmpty()) {
        if (!isTextFieldType(type)) {
            WriteOwnText(QStringLiteral("#Fehler#"));
        } else {
            QString text = field->asString();
            if (!FEncodeString.isEmpty())
                text = UnscrambleText(text, FEncodeString);
            TDataStringList list;
            list.setCommaText(text);
            switch (FFormat.FDataType) {
            case dtDateTime:
                list.WriteDateTime(FDataFieldSub, NCEVToDateTime(FValue));
                break;
            case dtInteger:
                list.WriteInteger(FDataFieldSub, NCEVToInteger(FValue));
                break;
            case dtDouble:
                list.WriteDouble(FDataFieldSub, NCEVToDouble(FValue));
                break;
            case dtString:
                list.WriteString(FDataFieldSub, FValue.Kind == vtNull ? QString() : NCEVToString(FValue));
                break;
            }
            QString out = list.commaText();
            if (!FEncodeString.isEmpty())
                out = encodedText(out);
            editor->setFieldValue(field, Variant(out));
        }
    } else if (FValue.Kind == vtNull) {
        editor->setFieldValue(field, Variant::null());
    } else {
        const auto textToWrite = [this, &encodedText] {
            QString text = AsStringOf(FValue);
            if (FProperties.AutoTrimText())
                text = Trim(text);
            if (!FEncodeString.isEmpty())
                text = encodedText(text);
            return text;
        };
        switch (type) {
        case ftString:
        case ftBlob:
        case ftMemo:
        case ftFixedChar:
        case ftFmtMemo:
            editor->setFieldValue(field, Variant(textToWrite()));
            break;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftBytes: {
            const int64_t id = AsIntegerOf(FValue);
            checkFieldIDAssignment(type, GetComponentPath(*field), id);
            editor->setFieldValue(field, Variant(static_cast<long long>(id)));
            break;
        }
        case ftBoolean:
            editor->setFieldValue(field, Variant(AsBooleanOf(FValue)));
            break;
        case ftFloat:
        case ftCurrency:
        case ftFMTBcd:
        case ftExtended:
        case ftSingle:
            editor->setFieldValue(field, Variant(AsDoubleOf(FValue)));
            break;
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp:
            editor->setFieldValue(field, Variant::fromDate(AsDateTimeOf(FValue)));
            break;
        case ftWideString:
        case ftWideMemo:
        case ftFixedWideChar:
            editor->setFieldValue(field, Variant::fromString(textToWrite(), varOleStr));
            break;
        case ftLargeint:
            editor->setFieldValue(field, Variant(static_cast<long long>(AsIntegerOf(FValue))));
            break;
        default:
            throw Exception(
                mv::Format(QStringLiteral("Ungültiger Datenbank-Feldtyp (%s)!"), {fieldTypeName(type)}));
        }
    }
    SetModified(false);
}

void TCustomNCEdit::RefreshReadOnly()
{
    bool readOnly = FReadOnly;
    if (IsBound()) {
        const db::DataSource *source = FDataLink->dataSource();
        readOnly = !FValueLoaded || (!source->autoEdit() && !FDataLink->editing()) ||
                   !FDataLink->canModify() || FReadOnly;
    }
    if (readOnly == isReadOnly())
        return;
    setReadOnly(readOnly);
    if (!FComponentLoading) {
        ReadOnlyChanged();
        UpdateColors(false);
    }
}

void TCustomNCEdit::ReadOnlyChanged() {}

void TCustomNCEdit::Edit()
{
    if (IsBound() && (!FReadOnly || FExternalAssignment))
        FDataLink->edit();
}

void TCustomNCEdit::InsertDefault() {}

QByteArray TCustomNCEdit::GlyphData() const
{
    if (!FButtonGlyph || FButtonGlyph->isNull())
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    FButtonGlyph->save(&buffer, "PNG");
    return bytes;
}

void TCustomNCEdit::SetGlyphData(const QByteArray &Value)
{
    QImage image;
    if (!Value.isEmpty() && image.loadFromData(Value)) {
        FButtonGlyph.reset();
        SetButtonGlyph(&image);
    }
}

// ---- Editing flow -----------------------------------------------------------------------------------------

void TCustomNCEdit::focusInEvent(QFocusEvent *AEvent)
{
    // A popup menu or a message window on top does not end the edit.
    if (!FPendingMessage.isEmpty() || AEvent->reason() == Qt::PopupFocusReason) {
        PlatformFocusIn(AEvent);
        return;
    }
    FGotFocus = true;
    FEditState = esEdit;
    DisplayValue();
    if (FControlMode == cmSearch)
        FSearchTextAtEntry = GetText();
    if (AEvent->reason() != Qt::MouseFocusReason && !FMouseButtonDown)
        EditSelectAll();
    FMouseButtonDown = false;
    if (OnEnter)
        OnEnter(this);
    FAfterUpdatePending = false;
    PlatformFocusIn(AEvent);
    FHasFocus = true;
    UpdateSmartHelp(true);
}

void TCustomNCEdit::focusOutEvent(QFocusEvent *AEvent)
{
    if (!FPendingMessage.isEmpty() || AEvent->reason() == Qt::PopupFocusReason) {
        PlatformFocusOut(AEvent);
        return;
    }
    if (PrepareLeaveControl()) {
        CloseUp();
        FEditState = esDisplay;
        DisplayValue();
        update();
        if (FControlMode == cmSearch && GetText() != FSearchTextAtEntry && OnSearchChange)
            OnSearchChange(this);
        PlatformFocusOut(AEvent);
        FHasFocus = false;
        UpdateSmartHelp(false);
    } else {
        PlatformFocusOut(AEvent);
        if (WMRefocusAgain)
            QCoreApplication::postEvent(this, new WindowMessageEvent(WMRefocusAgain, 0, 0));
    }
}

void TCustomNCEdit::closeEvent(QCloseEvent *AEvent)
{
    // A close request does not carry wrong input away: it is processed only when nothing is being
    // edited or when the input can be left.
    if (FEditState == esDisplay || PrepareLeaveControl())
        QLineEdit::closeEvent(AEvent);
    else
        AEvent->ignore();
}

void TCustomNCEdit::RefocusAgain()
{
    if (isEnabled() && isVisible() && focusPolicy() != Qt::NoFocus && window()->isEnabled())
        setFocus(Qt::OtherFocusReason);
}

void TCustomNCEdit::EndEdit()
{
    if (PrepareLeaveControl()) {
        CloseUp();
        DisplayValue();
        update();
        if (FControlMode == cmSearch && GetText() != FSearchTextAtEntry && OnSearchChange)
            OnSearchChange(this);
    } else {
        setFocus();
    }
}

void TCustomNCEdit::PostPendingMessage(const QString &AMessage)
{
    FPendingMessage = AMessage;
    if (!AMessage.isEmpty())
        QCoreApplication::postEvent(this, new WindowMessageEvent(UM_NCE_SHOWPENDINGMESSAGE, 0, 0));
}

void TCustomNCEdit::ShowPendingMessage()
{
    const QString message = FPendingMessage;
    try {
        if (OnDisplayError) {
            OnDisplayError(this, message);
        } else if (!message.isEmpty()) {
            TValidateSingleForm form(this, message);
            form.ShowModal();
        }
    } catch (...) {
        FPendingMessage.clear();
        throw;
    }
    FPendingMessage.clear();
}

bool TCustomNCEdit::PrepareLeaveControl()
{
    struct Restore {
        bool &flag;
        ~Restore() { flag = false; }
    } restore{FInValidation};

    const TNCEDataType type = FFormat.FDataType;
    if (FControlMode == cmOnline) {
        const QString text = GetText().trimmed();
        if (text.startsWith(QLatin1Char('=')) &&
            (type == dtDateTime || type == dtInteger || type == dtDouble)) {
            QString result;
            bool evaluated = false;
            try {
                evaluated = EvaluateExpression(text.mid(1), result, type == dtInteger || type == dtDouble);
            } catch (const std::exception &) {
                evaluated = false;
            }
            if (!evaluated) {
                SetError(etEvalTerm, 0);
                return false;
            }
            WriteOwnText(result);
        }
    }

    SetError(etNone, 0);

    if (FControlMode == cmSearch) {
        Parse(QString(), QString(), nullptr);
        return FFilterState != fsInvalid;
    }

    TNCEValue value;
    if (!ConvertInput(type, GetText(), value)) {
        if (FErrorType == etNone)
            SetError(etInvalidValue, -1);
        PostPendingMessage(InvalidInputText);
        return false;
    }

    // An encoded field stores only what the scrambler gives back unchanged.
    if (!FEncodeString.isEmpty() && FValueToField && IsBound() && value.Kind == vtString) {
        const QString refused = unencodableCharacters(value.strValue);
        if (!refused.isEmpty()) {
            if (FErrorType == etNone)
                SetError(etInvalidValue, -1);
            PostPendingMessage(mv::Format(UnencodableText, {characterList(refused)}));
            return false;
        }
    }

    if (OnValidate && (FPermanentValidate || !NCEVEqualText(value, FValue))) {
        NCEVClearNull(value, type);
        FTempValue = value;
        FInValidation = true;
        if (!FInEditFunction) {
            QString message;
            if (!OnValidate(this, value, message)) {
                if (FErrorType == etNone)
                    SetError(etInvalidValue, -1);
                PostPendingMessage(message);
                return false;
            }
        }
    }

    if (FFormat.FControlType != ctCombo)
        AddToHistory();

    if (FTextToValue) {
        FInValidation = false;
        SetValue(value);
    }

    if (OnExit)
        OnExit(this);

    if (FValueToField && IsBound() && Modified() && !FReadOnly) {
        try {
            Edit();
            FDataLink->updateRecord();
        } catch (...) {
            setFocus();
            throw;
        }
    }
    return true;
}

void TCustomNCEdit::AddToHistory()
{
    // Without room for one entry there is no history to keep.
    if (FMaxHistroyItems <= 0)
        return;
    const QString text = GetText();
    const int n = std::min(FHistory.count(), FMaxHistroyItems - 1);
    for (int i = 0; i < n; ++i) {
        if (FHistory[i] == text) {
            FHistory.exchange(i, 0);
            return;
        }
    }
    if (n >= FHistory.count())
        FHistory.add(QString());
    for (int i = n; i > 0; --i)
        FHistory.setString(i, FHistory[i - 1]);
    FHistory.setString(0, text);
}

bool TCustomNCEdit::Validate(const QString &TextValue, TNCEValue &AValue, QString &MessageText)
{
    bool result = true;
    if (!FFormat.FAllowNull && TextValue.trimmed().isEmpty()) {
        const QLabel *label = focusLabelOf(this);
        const QString labelCaption = label ? QString(label->text()).remove(QLatin1Char(':')) : QString();
        QString name;
        db::Field *field = FDataLink->field();
        if (field)
            name = field->fieldName(); // the display label of our fields is their name
        if (field && name == field->fieldName())
            name = labelCaption;
        else if (!field)
            name = labelCaption;
        if (name.isEmpty() && field)
            name = field->fieldName();
        if (name.isEmpty())
            name = objectName();
        MessageText = mv::Format(EmptyFieldText, {name});
        result = false;
    }
    if (OnValidate) {
        NCEVClearNull(AValue, FFormat.FDataType);
        result = OnValidate(this, AValue, MessageText);
    }
    return result;
}

bool TCustomNCEdit::CheckValue(QString &MessageText, bool CheckAlways)
{
    TNCEValue value;
    const bool converted = ConvertInput(FFormat.FDataType, GetText(), value);
    if (!CheckAlways && NCEVEqualText(value, FOldValue))
        return converted;
    const bool result = Validate(GetText(), value, MessageText);
    if (!result && FErrorType == etNone)
        SetError(etInvalidValue, -1);
    return result;
}

void TCustomNCEdit::SetError(TNCEErrorType AErrorType, int AErrorNumber)
{
    FErrorType = AErrorType;
    FErrorNumber = AErrorNumber;
    UpdateColors(true);
    if (AErrorType == etNone)
        return;
    if (BeepOnError)
        beep();
    bool handled = false;
    if (NCEErrorHook)
        NCEErrorHook(this, AErrorType, handled);
    if (!handled && OnError)
        OnError(this);
}

void TCustomNCEdit::UpdateColors(bool Force)
{
    Q_UNUSED(Force);
    if (FComponentLoading)
        return;
    TApplicationColor role;
    if (FErrorType != etNone)
        role = acError;
    else if (!isEnabled())
        role = acDisabled;
    else if (FReadOnly || isReadOnly())
        role = acReadOnly;
    else if (FControlMode == cmOnline)
        role = acOnline;
    else if (FControlMode == cmOffline)
        role = acOffline;
    else
        role = acSearch;
    TAppColorPalette *palette = AppColorPalette();
    if (FDefaultColors && palette) {
        TColorPaletteEntry *entry = palette->GetColor(role);
        TColor color = entry->BackColor();
        if (FControlMode == cmOnline && FOverruledColor != clNone)
            color = FOverruledColor;
        SetColor(color);
        entry->AssignToFont(FFont);
    }
    PaintButton();
}

void TCustomNCEdit::SetColor(TColor Value)
{
    FColor = Value;
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ColorToQColor(Value));
    setPalette(pal);
    update();
}

void TCustomNCEdit::RunEventScript(const QString &AEventName)
{
    if (!FScriptHost)
        return;
    QString script;
    FScriptHost->GetEventScript(this, AEventName, script, -1);
    if (!script.isEmpty())
        FScriptHost->RunScript(this, script);
}

void TCustomNCEdit::DoBeforeUpdate()
{
    if (OnBeforeUpdate)
        OnBeforeUpdate(this);
    RunEventScript(QStringLiteral("OnBeforeUpdate"));
}

void TCustomNCEdit::DoAfterUpdate()
{
    if (OnAfterUpdate)
        OnAfterUpdate(this);
    RunEventScript(QStringLiteral("OnAfterUpdate"));
}

void TCustomNCEdit::DoValueChange()
{
    if (OnValueChange)
        OnValueChange(this);
    RunEventScript(QStringLiteral("OnValueChange"));
}

void TCustomNCEdit::DoTextToValue(const QString &Text, TNCEValue &Value, bool &Ok)
{
    if (OnTextToValue)
        OnTextToValue(Text, Value, Ok);
}

void TCustomNCEdit::DoValueToText(TNCEEditState State, const TNCEValue &Value, QString &Text, bool &Ok)
{
    if (OnValueToText)
        OnValueToText(State, Value, Text, Ok);
}

void TCustomNCEdit::Change()
{
    FValueDirty = true;
    if (!FIgnoreChanges) {
        FAfterUpdatePending = true;
        FTextChanged = true;
        if (IsBound())
            FDataLink->modified();
        const bool completionAllowed = FCompletionAllowed;
        FCompletionAllowed = false;

        const QString text = GetText();
        if (FFormat.FAutoExpand && FEditState == esEdit && !text.isEmpty() &&
            FFormat.FControlType != ctCombo && completionAllowed) {
            for (int i = FHistory.count() - 1; i >= 0; --i) {
                const QString &entry = FHistory[i];
                if (entry.startsWith(text, Qt::CaseInsensitive)) {
                    WriteOwnText(text + entry.mid(text.length()));
                    EditSetSelection(int(text.length()), int(entry.length() - text.length()));
                    break;
                }
            }
        }

        if (FAutoReplace && FEditState == esEdit && !text.isEmpty() && FFormat.FControlType != ctCombo &&
            g_autoReplace) {
            const QString current = GetText();
            const int caret = EditCursorPosition();
            if (caret > 0 && current.at(caret - 1) == QLatin1Char(' ')) {
                const int end = caret - 1;
                // The word begins after the previous blank (or line break, in lines).
                int start = end;
                while (start > 0 && current.at(start - 1) != QLatin1Char(' ') &&
                       current.at(start - 1) != QLatin1Char('\n') &&
                       current.at(start - 1) != QLatin1Char('\r'))
                    --start;
                const QString word = current.mid(start, end - start).trimmed().toLower();
                const QString replacement = word.isEmpty() ? QString() : g_autoReplace->values(word);
                if (!replacement.isEmpty()) {
                    WriteOwnText(current.left(start) + replacement + current.mid(end));
                    EditSetCursorPosition(start + int(replacement.length()) + 1);
                }
            }
        }
    }
    if (OnChange)
        OnChange(this);
}

void TCustomNCEdit::SelectWordBeforeCaret()
{
    static const QString delimiters = QStringLiteral("\n\r !,.;?");
    const QString text = GetText();
    const int end = EditHasSelection() ? EditSelectionEnd() : EditCursorPosition();
    int start = end;
    while (start > 0 && !delimiters.contains(text.at(start - 1)))
        --start;
    EditSetSelection(start, end - start);
}

// ---- Multi-line editing -----------------------------------------------------------------------------------

void TCustomNCEdit::UpdateLinesEditor()
{
    if (FMaxLines > 1 && !FLines) {
        const bool focused = hasFocus();
        FLines = new QPlainTextEdit(this);
        FLines->setObjectName(QStringLiteral("lines"));
        FLines->setFrameShape(QFrame::NoFrame);
        FLines->setTabChangesFocus(true);
        FLines->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        FLines->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        FLines->setReadOnly(isReadOnly());
        // The edit keeps the text (every routine of the control reads it there), so it must hold any
        // length; the editor shows it in lines.
        setMaxLength(std::numeric_limits<int>::max());
        FLines->setPlainText(linesText(GetText()));
        FLines->installEventFilter(this);
        // Both hold the same lines; a text with CR LF (as stored by other programs) is shown with line
        // feeds and stays as it is until the user changes it.
        connect(FLines, &QPlainTextEdit::textChanged, this, [this] {
            if (FLines && FLines->toPlainText() != linesText(GetText()))
                setText(FLines->toPlainText());
        });
        connect(this, &QLineEdit::textChanged, FLines, [this] {
            if (FLines && FLines->toPlainText() != linesText(GetText())) {
                FLines->setPlainText(linesText(GetText()));
                FLines->moveCursor(QTextCursor::End);
            }
        });
        setFocusProxy(FLines);
        SetAlignment(FFormat.FAlignment);
        FLines->setGeometry(FClientRect);
        FLines->show();
        if (focused)
            FLines->setFocus();
    } else if (FMaxLines <= 1 && FLines) {
        QPlainTextEdit *lines = FLines;
        FLines = nullptr;
        lines->removeEventFilter(this);
        setFocusProxy(nullptr);
        const bool focused = lines->hasFocus();
        delete lines;
        setMaxLength(32767);
        if (focused)
            setFocus();
    }
}

bool TCustomNCEdit::LinesEvent(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        // The editor's own turn (see PlatformKeyPress), and Tab, which moves on to the next control.
        if (FForwardingKey || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            return false;
        key->accept();
        keyPressEvent(key);
        if (!key->isAccepted() && parentWidget()) {
            // Not for the control (Enter without WantReturns): the form's, as from a one-line edit.
            key->accept();
            QCoreApplication::sendEvent(parentWidget(), key);
        }
        // Handled here either way: the key must not travel up through the control a second time.
        key->accept();
        return true;
    }
    case QEvent::KeyRelease:
        return !FFormat.FAllowEditing;
    case QEvent::InputMethod:
        if (!FFormat.FAllowEditing)
            return true;
        FilterComposedText(static_cast<QInputMethodEvent *>(AEvent));
        return false;
    case QEvent::FocusIn:
        focusInEvent(static_cast<QFocusEvent *>(AEvent));
        return false;
    case QEvent::FocusOut:
        focusOutEvent(static_cast<QFocusEvent *>(AEvent));
        return false;
    default:
        return false;
    }
}

void TCustomNCEdit::PlatformKeyPress(QKeyEvent *AEvent)
{
    if (!FLines) {
        QLineEdit::keyPressEvent(AEvent);
        return;
    }
    const bool enter = AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter;
    if (enter) {
        // Enter breaks the line with WantReturns, Ctrl+Enter always; otherwise it belongs to the form.
        if (!FWantReturns && !(AEvent->modifiers() & Qt::ControlModifier)) {
            AEvent->ignore();
            return;
        }
        QKeyEvent lineBreak(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        FForwardingKey = true;
        QCoreApplication::sendEvent(FLines, &lineBreak);
        FForwardingKey = false;
        AEvent->accept();
        return;
    }
    FForwardingKey = true;
    QCoreApplication::sendEvent(FLines, AEvent);
    FForwardingKey = false;
}

void TCustomNCEdit::PlatformFocusIn(QFocusEvent *AEvent)
{
    if (!FLines)
        QLineEdit::focusInEvent(AEvent);
}

void TCustomNCEdit::PlatformFocusOut(QFocusEvent *AEvent)
{
    if (!FLines)
        QLineEdit::focusOutEvent(AEvent);
}

int TCustomNCEdit::EditCursorPosition() const
{
    return FLines ? FLines->textCursor().position() : cursorPosition();
}

void TCustomNCEdit::EditSetCursorPosition(int Position)
{
    if (!FLines) {
        setCursorPosition(Position);
        return;
    }
    QTextCursor cursor = FLines->textCursor();
    cursor.setPosition(std::clamp(Position, 0, int(FLines->toPlainText().length())));
    FLines->setTextCursor(cursor);
}

bool TCustomNCEdit::EditHasSelection() const
{
    return FLines ? FLines->textCursor().hasSelection() : hasSelectedText();
}

int TCustomNCEdit::EditSelectionStart() const
{
    return FLines ? FLines->textCursor().selectionStart() : selectionStart();
}

int TCustomNCEdit::EditSelectionEnd() const
{
    return FLines ? FLines->textCursor().selectionEnd() : selectionEnd();
}

void TCustomNCEdit::EditSetSelection(int Start, int Length)
{
    if (!FLines) {
        setSelection(Start, Length);
        return;
    }
    const int size = int(FLines->toPlainText().length());
    QTextCursor cursor = FLines->textCursor();
    cursor.setPosition(std::clamp(Start, 0, size));
    cursor.setPosition(std::clamp(Start + Length, 0, size), QTextCursor::KeepAnchor);
    FLines->setTextCursor(cursor);
}

QString TCustomNCEdit::EditSelectedText() const
{
    if (!FLines)
        return selectedText();
    // The editor marks line ends in a selection with the paragraph separator.
    return FLines->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

void TCustomNCEdit::EditInsert(const QString &AText)
{
    if (FLines)
        FLines->insertPlainText(AText);
    else
        insert(AText);
}

void TCustomNCEdit::EditSelectAll()
{
    if (FLines)
        FLines->selectAll();
    else
        selectAll();
}

void TCustomNCEdit::EditDeselect()
{
    if (!FLines) {
        deselect();
        return;
    }
    QTextCursor cursor = FLines->textCursor();
    cursor.clearSelection();
    FLines->setTextCursor(cursor);
}

// ---- Keys -------------------------------------------------------------------------------------------------

bool TCustomNCEdit::KeyDown(QKeyEvent *AEvent)
{
    if (FControlMode == cmSearch)
        FFilterState = fsInvalid;
    const int key = AEvent->key();
    const Qt::KeyboardModifiers mods = AEvent->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;

    if (key == Qt::Key_Escape) {
        if (shift && !ctrl) {
            if (db::DataSet *ds = FDataLink->dataSet())
                db::DataSetEditor::of(ds)->cancel();
        }
        return true;
    }
    if (key == Qt::Key_F4) {
        if (FPopupControl)
            CloseUp();
        else
            DoDropDown();
        return true;
    }
    std::shared_ptr<ImvAutoTextProvider> provider;
    if (key == Qt::Key_J && ctrl && GetAutoTextProvider(provider)) {
        if (alt) {
            provider->StoreAutoText(EditSelectedText());
            return true;
        }
        SelectWordBeforeCaret();
        QString expansion = provider->ExpandAutoText(EditSelectedText(), 1);
        if (!FMultiline)
            expansion.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        else if (FLines)
            expansion = linesText(expansion);
        if (!expansion.isEmpty()) {
            FAutoTextProcessed = true;
            EditInsert(expansion);
            return true;
        }
    }
    if (FPopupControl) {
        QKeyEvent copy(AEvent->type(), AEvent->key(), AEvent->modifiers(), AEvent->text(),
                       AEvent->isAutoRepeat(), ushort(AEvent->count()));
        copy.setAccepted(false);
        QCoreApplication::sendEvent(FPopupControl, &copy);
        if (copy.isAccepted())
            return true;
    }
    if (key == Qt::Key_Delete && IsBound())
        Edit();
    return false;
}

void TCustomNCEdit::KeyPress(QChar &Key)
{
    if (OnKeyPress)
        OnKeyPress(this, Key);
    if (Key.isNull() || !IsBound())
        return;
    const char16_t c = Key.unicode();
    if (!QStringLiteral("*+-/=").contains(Key) && c >= 32 && c <= 255 && FDataLink->field()) {
        if (!IsValidChar(Key)) {
            const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
            if (!(IsCurrencyField() && (letter || c == 128 || c == u' '))) {
                beep();
                Key = QChar();
                return;
            }
        }
    }
    // Characters beyond 255 ("€", "Ł") are typed text as well.
    if (c == 8 || c == 9 || c == 13 || c == 22 || c == 24 || c >= 32) {
        Edit();
    } else if (c == 27) {
        FDataLink->reset();
        EditSelectAll();
        Key = QChar();
    }
}

void TCustomNCEdit::inputMethodEvent(QInputMethodEvent *AEvent)
{
    if (!FFormat.FAllowEditing) {
        AEvent->ignore();
        return;
    }
    FilterComposedText(AEvent);
    QLineEdit::inputMethodEvent(AEvent);
}

void TCustomNCEdit::FilterComposedText(QInputMethodEvent *AEvent)
{
    // Text composed by an input method (a dead key and "e" give "é") is typed text: the same character
    // filter and the same switch of a bound data set into edit mode as a character key, or the field
    // would never receive it.
    const QString typed = AEvent->commitString();
    if (!typed.isEmpty()) {
        QString accepted;
        for (const QChar c : typed) {
            QChar key = c;
            KeyPress(key);
            if (!key.isNull())
                accepted += key;
        }
        if (accepted != typed)
            AEvent->setCommitString(accepted, AEvent->replacementStart(), AEvent->replacementLength());
    }
}

void TCustomNCEdit::keyPressEvent(QKeyEvent *AEvent)
{
    if (!FFormat.FAllowEditing) {
        AEvent->accept();
        return;
    }
    // Esc ends its key-down part early but still arrives as a character.
    if (KeyDown(AEvent) && AEvent->key() != Qt::Key_Escape) {
        AEvent->accept();
        return;
    }
    if (AEvent->matches(QKeySequence::Paste)) {
        if (IsBound() && !FReadOnly)
            Edit();
        PlatformKeyPress(AEvent);
        return;
    }
    if (AEvent->matches(QKeySequence::Cut)) {
        if (IsBound())
            Edit();
        PlatformKeyPress(AEvent);
        return;
    }
    // The character part: keys that bring a character (Backspace, Enter and Esc included).
    QChar key;
    const QString text = AEvent->text();
    switch (AEvent->key()) {
    case Qt::Key_Backspace:
        key = QChar(8);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = QChar(13);
        break;
    case Qt::Key_Escape:
        key = QChar(27);
        break;
    default:
        if (!text.isEmpty() && !(AEvent->modifiers() & Qt::ControlModifier))
            key = text.at(0);
        break;
    }
    if (key.isNull()) {
        PlatformKeyPress(AEvent);
        return;
    }
    if (IsBound() && isReadOnly())
        Edit();
    const char16_t c = key.unicode();
    FCompletionAllowed = (c >= 32 && c <= 126) || QStringLiteral("äÄüÜöÖ,.-;:_@").contains(key);
    KeyPress(key);
    if (key.isNull()) {
        FCompletionAllowed = false;
        AEvent->accept();
        return;
    }
    PlatformKeyPress(AEvent);
}

void TCustomNCEdit::keyReleaseEvent(QKeyEvent *AEvent)
{
    if (!FFormat.FAllowEditing) {
        AEvent->accept();
        return;
    }
    QLineEdit::keyReleaseEvent(AEvent);
}

void TCustomNCEdit::changeEvent(QEvent *AEvent)
{
    QLineEdit::changeEvent(AEvent);
    if (AEvent->type() == QEvent::ReadOnlyChange && FLines)
        FLines->setReadOnly(isReadOnly());
    if (AEvent->type() == QEvent::EnabledChange) {
        const bool enabled = isEnabled();
        if (QLabel *label = focusLabelOf(this))
            label->setEnabled(enabled);
        if (OnEnabledChanged)
            OnEnabledChanged(this, enabled);
        UpdateColors(false);
    }
}

// ---- Messages ---------------------------------------------------------------------------------------------

bool TCustomNCEdit::event(QEvent *AEvent)
{
    const int type = int(AEvent->type());
    // A key that the line editor did not take travels up to its parent, this control, while the control
    // is still handing it over: it goes on to the form instead of into the control's handling again.
    if (FForwardingKey && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        AEvent->ignore();
        return false;
    }
    if (WMRefocusAgain && type == WMRefocusAgain) {
        RefocusAgain();
        return true;
    }
    if (WMSM_CHECKSMARTHELPDISPLAY && type == WMSM_CHECKSMARTHELPDISPLAY) {
        UpdateSmartHelp(hasFocus());
        return true;
    }
    switch (type) {
    case UM_NCE_SHOWPENDINGMESSAGE:
        ShowPendingMessage();
        return true;
    case UM_NCE_SETCURRENCY: {
        const auto *message = static_cast<WindowMessageEvent *>(AEvent);
        const int index = int(message->wParam());
        SetActualCurrency(index >= 0 && index < CurrencyCount() ? CurrencyCodeAt(index)
                                                                : GetDefaultCurrency());
        return true;
    }
    case UM_NCE_GETCURRENCYINDEX:
        if (auto *message = dynamic_cast<TControlMessage *>(AEvent))
            message->Result = IndexOfCurrency(FActualCurrency);
        return true;
    case UM_NCE_ISCURRENCYFIELD:
        if (auto *message = dynamic_cast<TControlMessage *>(AEvent))
            message->Result = IsCurrencyField() ? 1 : 0;
        return true;
    default:
        break;
    }
    return QLineEdit::event(AEvent);
}

bool TCustomNCEdit::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (FLines && AWatched == FLines)
        return LinesEvent(AEvent);
    if (FPopupControl && AEvent->type() == QEvent::MouseButtonPress && AWatched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(AWatched);
        const bool inside = widget == this || FPopupControl->isAncestorOf(widget) ||
                            widget == FPopupControl || widget->window() == FPopupControl->window();
        if (!inside)
            CancelMode(widget);
    }
    return QLineEdit::eventFilter(AWatched, AEvent);
}

void TCustomNCEdit::CancelMode(QObject *ASource)
{
    if (!FPopupControl)
        return;
    if (ASource && ASource == FPopupControl)
        return;
    if (FDropDownOnClick && ASource != this)
        return;
    CloseUp();
}

// ---- Search -----------------------------------------------------------------------------------------------

void TCustomNCEdit::GetFilter(const QString &pTablename, const QString &AFieldName, QString &Result,
                              ImvUnicodeCache *AUnicodeCache)
{
    Result.clear();
    if (FControlMode != cmSearch)
        return;
    FFilterState = TNCEFilterState::fsNone;
    SetError(etNone, 0);
    Parse(pTablename, AFieldName, AUnicodeCache);
    if (FFilterState == fsValid) {
        Result = FFilterSQL;
        if (FErrorType != etNone)
            SetError(etNone, 0);
    }
}

void TCustomNCEdit::Parse(const QString &pTablename, const QString &AFieldName,
                          ImvUnicodeCache *AUnicodeCache)
{
    if (FControlMode != cmSearch)
        return;
    const QString field = AFieldName.isEmpty() ? DataField() : AFieldName;
    FFilterState = fsInvalid;
    FFilterSQL.clear();
    QString text = GetText().trimmed();
    if (text.isEmpty()) {
        FFilterState = TNCEFilterState::fsNone;
        SetError(etNone, 0);
        return;
    }
    if (field.isEmpty()) {
        SetError(etParse, 1);
        return;
    }

    // Pieces with an operator or a wildcard are alternatives of their own; the plain ones form one set.
    QStringList specials;
    QStringList plains;
    while (!text.isEmpty()) {
        const QString piece = EscapeSQLString(ExtractToken(text, QStringLiteral(";")));
        bool special = isSpecialPiece(piece);
        for (const QChar c : SQLWildcardChars)
            special = special || piece.contains(c);
        if (special)
            specials << piece;
        else
            plains << piece;
    }
    const QString plainText = plains.join(QLatin1Char(';'));

    QStringList specialSQL;
    for (QString term : specials) {
        if (!ToSQL(term, pTablename, AUnicodeCache, field)) {
            FFilterState = fsInvalid;
            return;
        }
        specialSQL << term;
    }
    QString plainSQL = plainText;
    if (!plainText.isEmpty() && !ToSQL(plainSQL, pTablename, AUnicodeCache, field)) {
        FFilterState = fsInvalid;
        return;
    }

    QString result = plainText.isEmpty() ? QString() : QLatin1Char('(') + plainSQL + QLatin1Char(')');
    for (const QString &sql : specialSQL) {
        if (result.isEmpty())
            result = QLatin1Char('(') + sql + QLatin1Char(')');
        else
            result += QStringLiteral(" OR (") + sql + QLatin1Char(')');
    }
    if (result.contains(QStringLiteral(" OR ")))
        result = QLatin1Char('(') + result + QLatin1Char(')');
    FFilterState = fsValid;
    SetError(etNone, 0);
    FFilterSQL = result;
}

bool TCustomNCEdit::ToSQL(QString &ASQLString, const QString &ATableName, ImvUnicodeCache *AUnicodeCache,
                          const QString &AFieldName)
{
    if (ASQLString.isEmpty())
        return true;
    QString term = ASQLString;
    bool negate = false;
    const cNCEdit::TOperator op = GetOperator(term, negate);
    if (op == cNCEdit::opInvalid) {
        FFilterState = fsInvalid;
        return false;
    }
    if (op != cNCEdit::opANDCombine) {
        if (!ConvertToSQL(term, negate, AUnicodeCache, AFieldName, ATableName, op)) {
            FFilterState = fsInvalid;
            return false;
        }
        ASQLString = term;
        return true;
    }
    QString rest = term;
    QString result;
    while (!rest.isEmpty()) {
        QString part = ExtractToken(rest, QStringLiteral("&"));
        bool partNot = false;
        const cNCEdit::TOperator partOp = GetOperator(part, partNot);
        if (partOp == cNCEdit::opInvalid ||
            !ConvertToSQL(part, partNot, AUnicodeCache, AFieldName, ATableName, partOp)) {
            FFilterState = fsInvalid;
            return false;
        }
        result = CombineTerms(result, part, QStringLiteral("AND"), true);
    }
    ASQLString = result;
    return true;
}

cNCEdit::TOperator TCustomNCEdit::GetOperator(QString &pstrStatement, bool &ANot)
{
    ANot = false;
    cNCEdit::TOperator result = cNCEdit::opInvalid;
    bool found = false;
    int position = 0;
    int afterOperator = -1; // the position right behind the operator found
    while (position < pstrStatement.length()) {
        const QString padded = pstrStatement + QStringLiteral("  ");
        const cNCEdit::TOperatorRecord *match = nullptr;
        // A comparison stands at the start of the term (or right after another operator, which is then
        // an error): "a<b" is a value. NULL is only the whole term: "Nullinger" is a value too.
        const bool atStart =
            QStringView(pstrStatement).left(position).trimmed().isEmpty() || position == afterOperator;
        for (const cNCEdit::TOperatorRecord &entry : cNCEdit::OperatorTable) {
            const QString text = QString::fromUtf16(entry.Text);
            if (QStringView(padded).mid(position, text.length()).compare(text, Qt::CaseInsensitive) != 0 ||
                !(entry.AllowedAfterFirst || position == 0))
                continue;
            if (isComparison(entry.Operator) && !atStart)
                continue;
            if (entry.Operator == cNCEdit::opNull &&
                pstrStatement.trimmed().compare(text, Qt::CaseInsensitive) != 0)
                continue;
            match = &entry;
            break;
        }
        if (!match) {
            ++position;
            continue;
        }
        if (match->Operator == cNCEdit::opANDCombine)
            return cNCEdit::opANDCombine;
        const int length = int(QString::fromUtf16(match->Text).length());
        if (!found) {
            if ((match->Operator == cNCEdit::opBetween || match->Operator == cNCEdit::opSet) &&
                position == 0) {
                SetError(etParse, 2);
                return cNCEdit::opInvalid;
            }
            if (match->Operator == cNCEdit::opNot) {
                ANot = true;
                pstrStatement.remove(0, length);
                position = 0;
                continue;
            }
            result = match->Operator;
            found = true;
            position += length;
            afterOperator = position;
            continue;
        }
        if (match->Operator == cNCEdit::opSet && result == cNCEdit::opSet) {
            position += length;
            continue;
        }
        SetError(etParse, 2);
        return cNCEdit::opInvalid;
    }
    return found ? result : cNCEdit::opEqual;
}

bool TCustomNCEdit::ConvertToSQL(QString &pstrStatement, bool ANot, ImvUnicodeCache *AUnicodeCache,
                                 const QString &AFieldName, const QString &pTableName,
                                 cNCEdit::TOperator pobjOperator)
{
    const QString prefix =
        (pTableName.isEmpty() || FIgnoreTableName) ? QString() : pTableName + QLatin1Char('.');
    const QString field = prefix + (AFieldName.isEmpty() ? DataField() : AFieldName);
    const auto allowed = [this](TFilterOperation op) {
        return (FFilterOperations & FilterOperationBit(op)) != 0;
    };
    const auto refuse = [this](int number) {
        SetError(etParse, number);
        return false;
    };
    QString term = pstrStatement;
    QString sql;
    switch (pobjOperator) {
    case cNCEdit::opEqual: {
        const auto hasWildcard = [](const QString &t) {
            return std::any_of(SQLWildcardChars.begin(), SQLWildcardChars.end(),
                               [&t](QChar c) { return t.contains(c); });
        };
        bool like = hasWildcard(term);
        if (NCESearchContains && FFormat.FDataType == dtString && !term.startsWith(QLatin1Char('=')) &&
            !like) {
            term = QLatin1Char('*') + term + QLatin1Char('*');
            like = true;
        }
        // The user's wildcard pairs become the SQL pair.
        for (int i = 2; i + 1 < SQLWildcardChars.length(); i += 2) {
            term.replace(SQLWildcardChars.at(i), SQLWildcardChars.at(0));
            term.replace(SQLWildcardChars.at(i + 1), SQLWildcardChars.at(1));
        }
        if (!allowed(like ? foLike : foEqual))
            return refuse(3);
        if (like && FFormat.FDataType != dtString)
            return refuse(4);
        if (term.startsWith(QLatin1Char('=')))
            term.remove(0, 1);
        QString value;
        ConvertToFieldValue(term, AUnicodeCache, value);
        sql = field + (like ? QStringLiteral(" like ") : QStringLiteral(" = ")) + value;
        break;
    }
    case cNCEdit::opLess:
    case cNCEdit::opGreater:
    case cNCEdit::opLessThan:
    case cNCEdit::opGreaterThan:
    case cNCEdit::opUnEqual: {
        const bool needsEqual = pobjOperator == cNCEdit::opUnEqual;
        if (!allowed(needsEqual ? foEqual : foLessGreaterEqual))
            return refuse(3);
        const int skip = (pobjOperator == cNCEdit::opLess || pobjOperator == cNCEdit::opGreater) ? 1 : 2;
        QString value;
        ConvertToFieldValue(term.mid(skip), AUnicodeCache, value);
        sql = field + QLatin1Char(' ') + cNCEdit::OperatorSQLText(pobjOperator) + value;
        break;
    }
    case cNCEdit::opBetween: {
        if (!allowed(foBetween))
            return refuse(3);
        const int at = int(term.indexOf(QStringLiteral("..")));
        const QString lowerText = term.left(at);
        const QString upperText = term.mid(at + 2);
        // An open range has one bound: "1.." is from 1 on, not between 1 and 0.
        if (upperText.trimmed().isEmpty() || lowerText.trimmed().isEmpty()) {
            const bool from = upperText.trimmed().isEmpty();
            QString bound;
            ConvertToFieldValue(from ? lowerText : upperText, AUnicodeCache, bound);
            sql = field + (from ? QStringLiteral(" >=") : QStringLiteral(" <=")) + bound;
            break;
        }
        QString lower, upper;
        ConvertToFieldValue(lowerText, AUnicodeCache, lower);
        ConvertToFieldValue(upperText, AUnicodeCache, upper);
        if (upper.isEmpty())
            SetError(etParse, 5);
        sql = field + QStringLiteral(" between ") + lower + QStringLiteral(" and ") + upper;
        break;
    }
    case cNCEdit::opSet: {
        if (!allowed(foSet))
            return refuse(3);
        QString rest = term;
        QStringList elements;
        int index = 0;
        while (!rest.isEmpty()) {
            QString value;
            ConvertToFieldValue(ExtractToken(rest, QStringLiteral(";")), AUnicodeCache, value);
            if (value.isEmpty() && index > 0) {
                if (index == 1)
                    SetError(etParse, 5);
                break;
            }
            elements << value;
            ++index;
        }
        sql = field + QStringLiteral(" in (") + elements.join(QLatin1Char(',')) + QLatin1Char(')');
        break;
    }
    case cNCEdit::opNull:
        sql = field + QLatin1Char(' ') + cNCEdit::OperatorSQLText(cNCEdit::opNull);
        break;
    default:
        return refuse(3);
    }
    if (ANot)
        sql = QStringLiteral("NOT(") + sql + QLatin1Char(')');
    pstrStatement = sql;
    return FErrorType == etNone;
}

void TCustomNCEdit::ConvertToFieldValue(const QString &pstrFieldValue, ImvUnicodeCache *AUnicodeCache,
                                        QString &Result)
{
    const QString value = pstrFieldValue.trimmed();
    const auto invalid = [this, &Result] {
        Result.clear();
        SetError(etParse, 6);
    };
    try {
        switch (FFormat.FDataType) {
        case dtString: {
            // The real table is not known here; the cache is asked as the connection asks it.
            const bool unicode =
                AUnicodeCache && AUnicodeCache->PSIsFieldUnicode(QStringLiteral("."), DataField());
            Result = (unicode ? AUnicodeCache->PSUnicodeStringPrefix() : QString()) + QLatin1Char('\'') +
                     value + QLatin1Char('\'');
            break;
        }
        case dtDateTime: {
            if (value.length() >= 3 && value.startsWith(QLatin1Char('{')) &&
                value.endsWith(QLatin1Char('}'))) {
                const QString inner = value.mid(1, value.length() - 2);
                const bool clean = std::all_of(inner.begin(), inner.end(), [](QChar c) {
                    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(' ') ||
                           c == QLatin1Char('.') || c == QLatin1Char(':') || c == QLatin1Char('-');
                });
                TDateTime date = 0;
                if (!clean || inner.contains(QStringLiteral("--")) ||
                    !readBracedDate(inner.trimmed(), date)) {
                    invalid();
                    break;
                }
                // The dialect's own literal: SQLite reads no escape form.
                Result = FormatDateTime(date != std::trunc(date) ? SQLDateTimeFormat : SQLDateFormat, date);
                break;
            }
            TDateTime date = 0;
            if (!value.isEmpty() && ParseDateTimeText(value, date, false) == 0) {
                invalid();
                break;
            }
            Result = FormatDateTime(date != std::trunc(date) ? SQLDateTimeFormat : SQLDateFormat, date);
            break;
        }
        case dtInteger: {
            int64_t number = 0;
            if (!value.isEmpty() && ParseInt64Text(value, number) == 0) {
                invalid();
                break;
            }
            Result = QString::number(number);
            break;
        }
        case dtDouble: {
            double number = 0;
            bool ok = true;
            if (!value.isEmpty()) {
                if (FFormat.FFormatType == fmtHugeTime)
                    ok = ParseDateTimeText(value, number, false) != 0;
                else
                    ok = ParseFloatText(value, number) != 0;
            }
            if (!ok) {
                invalid();
                break;
            }
            FormatSettings fs = formatSettings();
            fs.DecimalSeparator =
                SQLDecimalSeparator.isEmpty() ? QLatin1Char('.') : SQLDecimalSeparator.at(0);
            Result = FloatToStr(number, fs);
            break;
        }
        }
    } catch (const std::exception &) {
        Result = QStringLiteral("0");
        SetError(etParse, 6);
    }
    if (FErrorType == etParse)
        Result.clear();
}

bool TCustomNCEdit::HasButton() const
{
    return FFormat.FControlType == ctCombo || FFormat.FControlType == ctUser;
}

// ---- Non-client layout ------------------------------------------------------------------------------------

void TCustomNCEdit::CalcNCLayout()
{
    const QRect window(0, 0, width(), height());
    QRect client = window;
    // The platform's own border: a sunken edge of 2 pixels with Ctl3D, else a line of 1.
    if (FBorderStyle == TNCEBorderStyle::bsSingle) {
        const int border = FCtl3D ? 2 : 1;
        client.adjust(border, border, -border, -border);
    }
    client.adjust(FBorderWidth, FBorderWidth, -FBorderWidth, -FBorderWidth);
    int b = 0;
    if (FBevelKind != TBevelKind::bkNone) {
        if (FBevelInner != TBevelCut::bvNone)
            b += FBevelWidth;
        if (FBevelOuter != TBevelCut::bvNone)
            b += FBevelWidth;
        if (FBevelEdges & beLeft)
            client.setLeft(client.left() + b);
        if (FBevelEdges & beTop)
            client.setTop(client.top() + b);
        if (FBevelEdges & beRight)
            client.setRight(client.right() - b);
        if (FBevelEdges & beBottom)
            client.setBottom(client.bottom() - b);
        client.setLeft(client.left() + b);
    }
    int inset = FBorderStyle == TNCEBorderStyle::bsSingle ? (FCtl3D ? 4 : 2) : b;
    const int buttonSize = std::clamp(height() - inset - 1, ScaleToScreenPPI(13), ScaleToScreenPPI(16));
    QRect button = window;
    button.setLeft(window.right() + 1 - window.height());
    if (FBorderStyle == TNCEBorderStyle::bsSingle) {
        inset += 2;
        button.setLeft(button.left() + inset);
    }
    button.adjust(0, inset, -inset, -inset);
    if (HasButton()) {
        if (FProperties.IsThemed()) {
            client.setRight(client.right() - button.width());
            FButtonRect = button;
        } else {
            // The face: a column of the button size at the right of the text area.
            client.setRight(client.right() - buttonSize);
            FButtonRect = QRect(client.right() + 1, client.top(), buttonSize, client.height());
        }
    } else {
        FButtonRect = QRect();
    }
    if (FBevelKind == TBevelKind::bkNone)
        client.setLeft(client.left() + 2);
    FClientRect = client;
    UpdateTextMargins();
    if (FLines)
        FLines->setGeometry(FClientRect);
}

void TCustomNCEdit::UpdateTextMargins()
{
    // Inside the text area the edit keeps 1 pixel on the left and 2 on the right free.
    setTextMargins(FClientRect.left() + 1, FClientRect.top(), width() - 1 - FClientRect.right() + 2,
                   height() - 1 - FClientRect.bottom());
}

void TCustomNCEdit::RecreateWnd()
{
    CalcNCLayout();
    update();
}

void TCustomNCEdit::RefreshBounds()
{
    resize(width() - 1, height());
    resize(width() + 1, height());
}

void TCustomNCEdit::resizeEvent(QResizeEvent *AEvent)
{
    QLineEdit::resizeEvent(AEvent);
    CalcNCLayout();
}

void TCustomNCEdit::AdjustHeight()
{
    const QFontMetrics metrics(FFont.toQFont());
    resize(width(), metrics.height() + (FCtl3D ? 8 : 6));
}

// ---- Painting ---------------------------------------------------------------------------------------------

bool TCustomNCEdit::AcquireNCCanvas(QPainter *DC)
{
    if (DC) {
        FNCCanvas->SetHandle(DC);
        FNCCanvas->ReleaseHandle = false;
    }
    // Outside the paint event there is no painter to take: the caller's drawing becomes a repaint.
    return FNCCanvas->HandleAllocated();
}

void TCustomNCEdit::ReleaseNCCanvas()
{
    if (FNCCanvas->HandleAllocated()) {
        FNCCanvas->SetHandle(nullptr);
        FNCCanvas->ReleaseHandle = false;
    }
}

void TCustomNCEdit::paintEvent(QPaintEvent *AEvent)
{
    QLineEdit::paintEvent(AEvent);
    QPainter painter(this);
    PaintNonClient(&painter);
}

void TCustomNCEdit::PaintNonClient(QPainter *APainter)
{
    if (!AcquireNCCanvas(APainter))
        return;
    QPainter &p = *APainter;
    const QRect window(0, 0, width(), height());
    // The non-client area in the control's colour (the text area is the edit's own).
    QRegion area(window);
    area -= QRegion(FClientRect);
    p.save();
    p.setClipRegion(area);
    p.fillRect(window, ColorToQColor(FColor));
    p.restore();
    PaintPublishBar();
    if (FBorderStyle == TNCEBorderStyle::bsSingle) {
        if (FCtl3D) {
            QStyleOptionFrame option;
            option.initFrom(this);
            option.rect = window;
            option.lineWidth = 2;
            option.state |= QStyle::State_Sunken;
            style()->drawPrimitive(QStyle::PE_Frame, &option, &p, this);
        } else {
            p.setPen(ColorToQColor(clWindowFrame));
            p.setBrush(Qt::NoBrush);
            p.drawRect(window.adjusted(0, 0, -1, -1));
        }
    }
    if (FBevelKind != TBevelKind::bkNone) {
        const auto edgeColors = [](TBevelCut cut, QColor &topLeft, QColor &bottomRight) {
            const QColor light = ColorToQColor(clBtnHighlight);
            const QColor dark = ColorToQColor(clBtnShadow);
            topLeft = cut == TBevelCut::bvRaised ? light : dark;
            bottomRight = cut == TBevelCut::bvRaised ? dark : light;
        };
        QRect r = window.adjusted(0, 0, -1, -1);
        for (TBevelCut cut : {FBevelOuter, FBevelInner}) {
            if (cut == TBevelCut::bvNone)
                continue;
            QColor topLeft, bottomRight;
            edgeColors(cut, topLeft, bottomRight);
            if (FBevelKind == TBevelKind::bkFlat)
                topLeft = bottomRight = ColorToQColor(clBtnShadow);
            for (int i = 0; i < FBevelWidth; ++i) {
                p.setPen(topLeft);
                if (FBevelEdges & beLeft)
                    p.drawLine(r.topLeft(), r.bottomLeft());
                if (FBevelEdges & beTop)
                    p.drawLine(r.topLeft(), r.topRight());
                p.setPen(bottomRight);
                if (FBevelEdges & beRight)
                    p.drawLine(r.topRight(), r.bottomRight());
                if (FBevelEdges & beBottom)
                    p.drawLine(r.bottomLeft(), r.bottomRight());
                r.adjust(FBevelEdges & beLeft ? 1 : 0, FBevelEdges & beTop ? 1 : 0,
                         FBevelEdges & beRight ? -1 : 0, FBevelEdges & beBottom ? -1 : 0);
            }
        }
    }
    if (HasButton()) {
        if (FProperties.IsThemed() && FFormat.FControlType == ctCombo) {
            PaintThemedButton(FButtonRect);
        } else {
            const bool flat = FBorderStyle == TNCEBorderStyle::bsNone && NCEFlatButtons;
            const QRect r = FButtonRect;
            PaintButtonFace(r.left(), r.top(), flat, FNCCanvas.get(), r.bottom() + 1, r.right() + 1);
            PaintButtonGlyph(r.left() + ScaleToScreenPPI(3), r.top() + ScaleToScreenPPI(2), flat,
                             FNCCanvas.get(), r.bottom() + 1 - ScaleToScreenPPI(2),
                             r.right() + 1 - ScaleToScreenPPI(2));
        }
    }
    ReleaseNCCanvas();
}

void TCustomNCEdit::PaintButton()
{
    if (!HasButton())
        return;
    if (!FNCCanvas->HandleAllocated()) {
        update(FButtonRect);
        return;
    }
    if (FProperties.IsThemed() && FFormat.FControlType == ctCombo) {
        PaintThemedButton(FButtonRect);
        return;
    }
    const bool flat = FBorderStyle == TNCEBorderStyle::bsNone && NCEFlatButtons;
    const QRect r = FButtonRect;
    PaintButtonFace(r.left(), r.top(), flat, FNCCanvas.get(), r.bottom() + 1, r.right() + 1);
    PaintButtonGlyph(r.left() + ScaleToScreenPPI(3), r.top() + ScaleToScreenPPI(2), flat, FNCCanvas.get(),
                     r.bottom() + 1 - ScaleToScreenPPI(2), r.right() + 1 - ScaleToScreenPPI(2));
}

namespace {

QColor blendColors(TColor C1, TColor C2, int Percent)
{
    if (Percent >= 100)
        return ColorToQColor(C1);
    if (Percent <= 0)
        return ColorToQColor(C2);
    const TColor a = ColorToRGB(C1);
    const TColor b = ColorToRGB(C2);
    const double p = Percent / 100.0;
    const auto mix = [p](int x, int y) { return int(std::lround(p * x + (1 - p) * y)); };
    return ColorToQColor(RGBColor(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
                                  mix(GetBValue(a), GetBValue(b))));
}

} // namespace

void TCustomNCEdit::PaintButtonFace(int Left, int Top, bool Flat, TmvCanvas *Canvas, int Bottom, int Right)
{
    QPainter *p = Canvas ? Canvas->Handle() : nullptr;
    if (!p)
        return;
    if (!FCtl3D)
        --Left;
    p->save();
    if (Flat) {
        QColor brush = ColorToQColor(clBtnFace);
        if (FButtonDown)
            brush = QColor(128, 128, 128);
        else if (FOverButton)
            brush = blendColors(clBtnFace, RGBColor(128, 128, 128), 80);
        p->setPen(ColorToQColor(FColor));
        p->fillRect(QRect(QPoint(Left, Top + 1), QPoint(Right - 2, Bottom - 2)), brush);
        p->setBrush(Qt::NoBrush);
        p->drawRect(QRect(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1)).adjusted(0, 0, -1, -1));
    } else {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = QRect(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1));
        option.state |= FButtonDown ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, p, this);
    }
    p->restore();
}

void TCustomNCEdit::PaintButtonGlyph(int Left, int Top, bool Flat, TmvCanvas *Canvas, int Bottom, int Right)
{
    QPainter *p = Canvas ? Canvas->Handle() : nullptr;
    if (!p)
        return;
    p->save();
    const QRect rect(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1));
    if (FButtonGlyph && !FButtonGlyph->isNull()) {
        const QImage &glyph = *FButtonGlyph;
        if (ScreenPixelsPerInch() == 96 && glyph.width() <= Right - Left &&
            glyph.height() <= Bottom - Top + 2) {
            p->setClipRect(rect.adjusted(1, 1, -1, -1));
            int x = Left + (Right - Left - glyph.width()) / 2;
            int y = Top + (Bottom - Top - glyph.height()) / 2;
            if (FButtonDown)
                ++x;
            else
                --y;
            p->drawImage(x, y, glyph);
        } else {
            QRect target = rect.adjusted(0, -ScaleToScreenPPI(1), 0, -ScaleToScreenPPI(1));
            QSize size = glyph.size().scaled(target.size(), Qt::KeepAspectRatio);
            QRect placed(QPoint(0, 0), size);
            placed.moveCenter(target.center());
            if (FButtonDown)
                placed.translate(1, 1);
            // Transparent where the glyph has the colour of its top-left pixel.
            QImage transparent = glyph.convertToFormat(QImage::Format_ARGB32);
            const QRgb key = transparent.pixel(0, 0);
            for (int y = 0; y < transparent.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(transparent.scanLine(y));
                for (int x = 0; x < transparent.width(); ++x) {
                    if (line[x] == key)
                        line[x] = 0;
                }
            }
            DrawAlphaBitmap(*p, placed, transparent);
        }
    } else {
        p->setPen(isEnabled() ? QColor(Qt::black) : QColor(Qt::gray));
        QPoint centre((Left + Right) / 2, (Top + Bottom) / 2 + ScaleToScreenPPI(1));
        if (FButtonDown && !Flat)
            centre += QPoint(ScaleToScreenPPI(1), ScaleToScreenPPI(1));
        const int m = FLargeButton ? 0 : ScaleToScreenPPI(4);
        const int n = (Right - Left - m) / 2;
        if (FFormat.FControlType == ctCombo) {
            // A downward triangle of n lines.
            int y = centre.y() - n / 2;
            for (int i = 0; i < n; ++i, ++y) {
                const int half = n - 1 - i;
                p->drawLine(centre.x() - half, y, centre.x() + half, y);
            }
        } else {
            p->setClipRect(rect.adjusted(1, 1, -1, -1));
            QFont dots = font();
            dots.setPixelSize(std::max(1, rect.height() - ScaleToScreenPPI(3)));
            p->setFont(dots);
            const QString text = QStringLiteral("...");
            const int w = QFontMetrics(dots).horizontalAdvance(text);
            p->drawText(QRect(centre.x() - w / 2, rect.top(), w + 1, rect.height()), Qt::AlignCenter, text);
        }
    }
    p->restore();
}

void TCustomNCEdit::PaintThemedButton(const QRect &ARect)
{
    QPainter *p = FNCCanvas->Handle();
    if (!p)
        return;
    const QRect r = ARect.adjusted(0, -1, 1, 1);
    if (FFormat.FControlType == ctCombo) {
        QStyleOptionComboBox option;
        option.initFrom(this);
        option.rect = r;
        option.subControls = QStyle::SC_ComboBoxArrow;
        if (FButtonDown)
            option.state |= QStyle::State_Sunken;
        else if (FPopupControl)
            option.state |= QStyle::State_MouseOver;
        if (!isEnabled())
            option.state &= ~QStyle::State_Enabled;
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, p, this);
    } else {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = r;
        option.state |= FButtonDown ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButton, &option, p, this);
    }
}

void TCustomNCEdit::PaintPublishBar()
{
    QPainter *p = FNCCanvas->Handle();
    if (!p)
        return;
    TColor color = FColor;
    if (FPublishMode == pmPublished)
        color = FPublishColor == clNone ? PublishMarkColor : FPublishColor;
    const int bevel = FBevelKind == TBevelKind::bkNone ? 0 : FBevelWidth;
    const int x = bevel + FPublishBarOffset;
    p->fillRect(QRect(x, 0, 2, height()), ColorToQColor(color));
    p->fillRect(QRect(x + 2, 0, 1, height()), ColorToQColor(FColor));
}

// ---- Appearance setters -----------------------------------------------------------------------------------

void TCustomNCEdit::SetButtonGlyph(const QImage *Value)
{
    if (!Value) {
        FButtonGlyph.reset();
        PaintButton();
        return;
    }
    if (FButtonGlyph)
        return;
    auto glyph = std::make_unique<QImage>(Value->size(), QImage::Format_ARGB32);
    glyph->fill(Qt::transparent);
    QPainter painter(glyph.get());
    painter.drawImage(0, 0, *Value);
    painter.end();
    FButtonGlyph = std::move(glyph);
    PaintButton();
}

void TCustomNCEdit::SetLargeButton(bool Value)
{
    FLargeButton = Value;
    PaintButton();
}

void TCustomNCEdit::SetPublishMode(TPublishMode Value)
{
    FPublishMode = Value;
    update();
}

void TCustomNCEdit::SetPublishColor(TColor Value)
{
    FPublishColor = Value;
    update();
}

void TCustomNCEdit::SetPublishBarOffset(int Value)
{
    FPublishBarOffset = Value;
    update();
}

void TCustomNCEdit::SetBevelEdges(TBevelEdges Value)
{
    FBevelEdges = Value;
    RecreateWnd();
}

void TCustomNCEdit::SetBevelInner(TBevelCut Value)
{
    FBevelInner = Value;
    RecreateWnd();
}

void TCustomNCEdit::SetBevelOuter(TBevelCut Value)
{
    FBevelOuter = Value;
    RecreateWnd();
}

void TCustomNCEdit::SetBevelKind(TBevelKind Value)
{
    FBevelKind = Value;
    RecreateWnd();
}

void TCustomNCEdit::SetBevelWidth(int Value)
{
    FBevelWidth = std::max(1, Value);
    RecreateWnd();
}

void TCustomNCEdit::SetBorderWidth(int Value)
{
    FBorderWidth = std::max(0, Value);
    RecreateWnd();
}

void TCustomNCEdit::SetBorderStyle(TNCEBorderStyle Value)
{
    FBorderStyle = Value;
    RecreateWnd();
}

void TCustomNCEdit::SetCtl3D(bool Value)
{
    FCtl3D = Value;
    RecreateWnd();
}

// ---- Mouse ------------------------------------------------------------------------------------------------

bool TCustomNCEdit::PassMouseToDropDown(QMouseEvent *AEvent)
{
    if (!FMousePressed || !FPopupControl)
        return false;
    const QPointF global = AEvent->globalPosition();
    const QPointF local = FPopupControl->mapFromGlobal(global);
    if (FAutoCloseUp) {
        QMouseEvent copy(AEvent->type(), local, global, AEvent->button(), AEvent->buttons(),
                         AEvent->modifiers());
        QCoreApplication::sendEvent(FPopupControl, &copy);
        return true;
    }
    if (AEvent->type() == QEvent::MouseMove && FPopupControl->rect().contains(local.toPoint()))
        FAutoCloseUp = true;
    return false;
}

void TCustomNCEdit::NCLeftButtonDown(const QPoint &APoint)
{
    FMousePressed = true;
    FButtonDown = true;
    FAutoCloseUp = false;
    PaintButton();
    if (FPopupControl)
        CloseUp();
    else if (FFormat.FControlType == ctCombo)
        DoDropDown();
    UpdateOverButton(mapToGlobal(APoint));
}

void TCustomNCEdit::mousePressEvent(QMouseEvent *AEvent)
{
    const QPoint point = AEvent->position().toPoint();
    if (AEvent->button() == Qt::LeftButton && HasButton() && FButtonRect.contains(point)) {
        NCLeftButtonDown(point);
        AEvent->accept();
        return;
    }
    if (AEvent->button() == Qt::LeftButton) {
        FMouseButtonDown = true;
        PassMouseToDropDown(AEvent);
        if (HasButton()) {
            if (FDropDownOnClick) {
                if (FPopupControl)
                    CloseUp();
                else
                    DoDropDown();
            } else if (FPopupControl) {
                CloseUp();
            }
        }
        FOverButton = false;
    }
    QLineEdit::mousePressEvent(AEvent);
}

void TCustomNCEdit::mouseMoveEvent(QMouseEvent *AEvent)
{
    const QPoint point = AEvent->position().toPoint();
    if (!FMousePressed && HasButton() && FButtonRect.contains(point)) {
        // Over the button: the hover timer follows the mouse until it leaves.
        if (!FHoverTimer) {
            FHoverTimer = std::make_unique<QTimer>();
            FHoverTimer->setInterval(20);
            QObject::connect(FHoverTimer.get(), &QTimer::timeout, this, [this] { MouseTimerTick(); });
        }
        if (!FHoverTimer->isActive())
            FHoverTimer->start();
        FMouseInNC = true;
        setCursor(Qt::ArrowCursor);
        UpdateOverButton(AEvent->globalPosition().toPoint());
        AEvent->accept();
        return;
    }
    if (FMouseInNC) {
        FMouseInNC = false;
        setCursor(Qt::IBeamCursor);
    }
    PassMouseToDropDown(AEvent);
    if (FOverButton) {
        FOverButton = false;
        PaintButton();
    }
    // After a press on the button the text saw no press: moving must not select text.
    if (FMousePressed) {
        AEvent->accept();
        return;
    }
    QLineEdit::mouseMoveEvent(AEvent);
}

void TCustomNCEdit::mouseReleaseEvent(QMouseEvent *AEvent)
{
    PassMouseToDropDown(AEvent);
    if (!FMousePressed)
        QLineEdit::mouseReleaseEvent(AEvent);
    if (HasButton() && FMousePressed && AEvent->button() == Qt::LeftButton) {
        FMousePressed = false;
        FButtonDown = false;
        FAutoCloseUp = false;
        if (QWidget::mouseGrabber() == this)
            releaseMouse();
        if (FFormat.FControlType == ctUser && FButtonRect.contains(AEvent->position().toPoint()))
            DoDropDown();
        PaintButton();
    }
    FOverButton = false;
}

void TCustomNCEdit::leaveEvent(QEvent *AEvent)
{
    QLineEdit::leaveEvent(AEvent);
    FMouseInNC = false;
    if (FOverButton) {
        FOverButton = false;
        PaintButton();
    }
}

void TCustomNCEdit::UpdateOverButton(const QPoint &ScreenPoint)
{
    if (!parentWidget() && !isWindow())
        return;
    const bool over = HasButton() && FButtonRect.contains(mapFromGlobal(ScreenPoint));
    if (over == FOverButton)
        return;
    FOverButton = over;
    try {
        PaintButton();
    } catch (...) {
        // Hover painting is cosmetic.
    }
}

void TCustomNCEdit::MouseTimerTick()
{
    UpdateOverButton(QCursor::pos());
    if (!FOverButton && FHoverTimer) {
        FHoverTimer->stop();
        FHoverTimer.release()->deleteLater();
    }
}

// ---- Drop-down --------------------------------------------------------------------------------------------

void TCustomNCEdit::DoDropDown() {}

void TCustomNCEdit::ShowCalender()
{
    setFocus();
    auto *calendar = new TPopupCalendar2(this);
    SetPopupControl(calendar);
    calendar->hide();
    calendar->resize(176, 113);
    TDateTime date = Date();
    if (FControlMode != cmSearch) {
        const TDateTime current = AsDateTime();
        if (current != 0)
            date = current;
    }
    calendar->SetCalendarDate(date);
    calendar->SetShowButtons(true);
    calendar->SetBackgroundMonth(true);

    QPoint position = mapToGlobal(QPoint(0, height()));
    const QScreen *screen = this->screen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    if (position.y() + calendar->height() > work.bottom() + 1)
        position.setY(mapToGlobal(QPoint(0, 0)).y() - calendar->height());
    if (position.x() + calendar->width() > work.right() + 1)
        position.setX(std::max(0, mapToGlobal(QPoint(width(), 0)).x() - calendar->width()));
    calendar->move(position);
    calendar->show();
    if (OnDroppedDown)
        OnDroppedDown(this);
    calendar->setVisible(true);
}

void TCustomNCEdit::CloseUp()
{
    if (!FPopupControl)
        return;
    QWidget *popup = FPopupControl;
    auto *calendar = qobject_cast<TPopupCalendar2 *>(popup);
    if (calendar && calendar->InCloseUp()) {
        calendar->hide();
    } else {
        popup->hide();
        popup->deleteLater();
        SetPopupControl(nullptr);
    }
    if (FProperties.IsThemed())
        PaintButton();
    if (OnCloseUp)
        OnCloseUp(this);
}

void TCustomNCEdit::AfterCloseUp()
{
    if (IsBound() && !FReadOnly && FDataLink->editing())
        FDataLink->updateRecord();
    if (FProperties.IsThemed())
        PaintButton();
}

// ---- Commands and smart help ------------------------------------------------------------------------------

void TCustomNCEdit::DoCut(QObject *) {}
void TCustomNCEdit::DoCopy(QObject *) {}
void TCustomNCEdit::DoPaste(QObject *) {}
void TCustomNCEdit::DoDelete(QObject *) {}
void TCustomNCEdit::DoSelectAll(QObject *) {}
void TCustomNCEdit::DoSaveDefault(QObject *) {}
void TCustomNCEdit::DoLoadDefault(QObject *) {}
void TCustomNCEdit::DoDeleteDefault(QObject *) {}
void TCustomNCEdit::DoShowProperties(QObject *) {}
void TCustomNCEdit::DoViewAll(QObject *) {}

void TCustomNCEdit::UpdateSmartHelp(bool Active)
{
    TsmRegister *smartHelp = SmartHelpRegister();
    if (!smartHelp)
        return;
    struct Item {
        const char *caption;
        bool condition;
        const char *wizard;
        TsmDoCmdEvent action;
    };
    const bool search = FControlMode == cmSearch;
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const bool clipboardText = clipboard && clipboard->mimeData() && clipboard->mimeData()->hasText();
    QPointer<TCustomNCEdit> self(this);
    const auto saveDefault = [self](int tag) {
        return [self, tag](QObject *, const QString &) {
            DefaultValueHookSet &hooks = defaultValueHooks();
            if (self && hooks.SaveDefaultValueHook)
                hooks.SaveDefaultValueHook(self, self->DefaultValueName(), self->AsString(), tag);
        };
    };
    const Item items[] = {
        {"Edit.Copy", EditHasSelection(), "",
         [self](QObject *, const QString &) {
             if (self)
                 self->copy();
         }},
        {"Edit.Paste", clipboardText, "",
         [self](QObject *, const QString &) {
             if (self)
                 self->paste();
         }},
        {"Edit.Cut", EditHasSelection(), "",
         [self](QObject *, const QString &) {
             if (self)
                 self->cut();
         }},
        {"Edit.SetDefault", !search, "",
         [self](QObject *, const QString &) {
             if (self)
                 self->DoLoadDefault(nullptr);
         }},
        {"Edit.SetAsDefault", !search, "", saveDefault(-1)},
        {"Edit.SetAsSystemDefault", !search, "", saveDefault(0)},
        {"Wizards.SearchHelper", search, "TSmartHelpNCESearchWizardForm", TsmDoCmdEvent()},
        {"Wizards.DateWizard", !search && FFormat.FDataType == dtDateTime, "TSmartHelpNCECalendarWizardForm",
         TsmDoCmdEvent()},
    };
    smartHelp->BeginUpdate();
    try {
        for (const Item &item : items) {
            const QString caption = QString::fromLatin1(item.caption);
            if (item.condition && Active)
                smartHelp->RegisterItem(this, item.action, caption, caption, 0, QString(), QString(),
                                        QString(), QString::fromLatin1(item.wizard));
            else
                smartHelp->UnRegisterItem(this, caption, caption);
        }
    } catch (...) {
        smartHelp->EndUpdate();
        throw;
    }
    smartHelp->EndUpdate();
}

void TCustomNCEdit::CheckSmartHelp()
{
    UpdateSmartHelp(hasFocus());
}

void TCustomNCEdit::CheckSmartHelpState()
{
    UpdateSmartHelp(hasFocus());
}

// ---- Streaming --------------------------------------------------------------------------------------------

namespace {

bool isName(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The colour identifiers a form file may carry instead of a number.
struct ColorName {
    TColor color;
    const char *name;
};
const ColorName colorNames[] = {
    {clBlack, "clBlack"},     {clMaroon, "clMaroon"},       {clGreen, "clGreen"},
    {clOlive, "clOlive"},     {clNavy, "clNavy"},           {clPurple, "clPurple"},
    {clTeal, "clTeal"},       {clGray, "clGray"},           {clSilver, "clSilver"},
    {clRed, "clRed"},         {clLime, "clLime"},           {clYellow, "clYellow"},
    {clBlue, "clBlue"},       {clFuchsia, "clFuchsia"},     {clAqua, "clAqua"},
    {clWhite, "clWhite"},     {clWindow, "clWindow"},       {clWindowText, "clWindowText"},
    {clBtnFace, "clBtnFace"}, {clBtnShadow, "clBtnShadow"}, {clBtnHighlight, "clBtnHighlight"},
    {clInfoBk, "clInfoBk"},   {clHighlight, "clHighlight"}, {clNone, "clNone"},
};

const char *const alignmentNames[] = {"taLeftJustify", "taRightJustify", "taCenter"};
const char *const controlModeNames[] = {"cmOnline", "cmOffline", "cmSearch"};
const char *const controlTypeNames[] = {"ctEdit", "ctCombo", "ctUser"};
const char *const dataTypeNames[] = {"dtString", "dtDateTime", "dtInteger", "dtDouble"};
const char *const formatTypeNames[] = {
    "fmtText",      "fmtUpperCase",  "fmtLowerCase", "fmtTextShortBool",   "fmtTextLongBool",
    "fmtShortDate", "fmtMediumDate", "fmtLongDate",  "fmtShortTime",       "fmtLongTime",
    "fmtDateTime",  "fmtHugeTime",   "fmtNumber",    "fmtFormattedNumber", "fmtInteger",
    "fmtScience",   "fmtCurrency",   "fmtHex",       "fmtUserDefined"};
const char *const publishModeNames[] = {"pmNone", "pmPublished"};
const char *const caseModeNames[] = {"cmOff", "cmAllWordsUpperCase"};
const char *const borderStyleNames[] = {"bsNone", "bsSingle"};
const cNCEdit::FlagName filterOperationNames[] = {
    {FilterOperationBit(foEqual), "foEqual"},
    {FilterOperationBit(foLike), "foLike"},
    {FilterOperationBit(foLessGreaterEqual), "foLessGreaterEqual"},
    {FilterOperationBit(foBetween), "foBetween"},
    {FilterOperationBit(foSet), "foSet"}};

// QLineEdit's "no limit"; the stream's is 0.
constexpr int unlimitedLength = 32767;

} // namespace

int cNCEdit::identIndex(std::span<const char *const> names, const QString &ident)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (isName(ident, names[i]))
            return int(i);
    }
    ComponentReader::raiseInvalid(QStringLiteral("unbekannter Wert %1").arg(ident));
}

void cNCEdit::writeFlagSet(ComponentWriter &writer, const QString &name, uint8_t flags,
                           std::span<const FlagName> names)
{
    writer.writePropName(name);
    writer.writeValueType(TValueType::vaSet);
    for (const FlagName &entry : names) {
        if (flags & entry.flag)
            writer.writeStr(QLatin1String(entry.name));
    }
    writer.writeStr(QString());
}

uint8_t cNCEdit::readFlagSet(ComponentReader &reader, std::span<const FlagName> names)
{
    const TValueType type = reader.readValueType();
    if (type != TValueType::vaSet)
        ComponentReader::raiseInvalid(QStringLiteral("Menge erwartet"));
    uint8_t flags = 0;
    for (;;) {
        const QString item = reader.readStr();
        if (item.isEmpty())
            return flags;
        bool known = false;
        for (const FlagName &entry : names) {
            if (isName(item, entry.name)) {
                flags |= entry.flag;
                known = true;
            }
        }
        if (!known)
            ComponentReader::raiseInvalid(QStringLiteral("unbekannter Wert %1").arg(item));
    }
}

void cNCEdit::writeColor(ComponentWriter &writer, const QString &name, TColor color)
{
    for (const ColorName &entry : colorNames) {
        if (entry.color == color) {
            writer.writeIdentProperty(name, QLatin1String(entry.name));
            return;
        }
    }
    writer.writeIntegerProperty(name, color);
}

TColor cNCEdit::readColor(ComponentReader &reader)
{
    if (reader.nextValue() != TValueType::vaIdent)
        return TColor(reader.readInt32());
    const QString ident = reader.readIdent();
    for (const ColorName &entry : colorNames) {
        if (isName(ident, entry.name))
            return entry.color;
    }
    ComponentReader::raiseInvalid(QStringLiteral("unbekannte Farbe %1").arg(ident));
}

void TCustomNCEdit::WriteProperties(ComponentWriter &AWriter) const
{
    using cNCEdit::writeColor;
    const auto writeIdent = [&AWriter](const char *AName, std::span<const char *const> ANames, int AIndex) {
        AWriter.writeIdentProperty(QLatin1String(AName), QLatin1String(ANames[size_t(AIndex)]));
    };
    if (!FAutoReplace)
        AWriter.writeBooleanProperty(QStringLiteral("AutoReplace"), false);
    if (FFormat.FAlignment != taLeftJustify)
        writeIdent("Alignment", alignmentNames, FFormat.FAlignment);
    if (FFormat.FAutoExpand)
        AWriter.writeBooleanProperty(QStringLiteral("AutoExpand"), true);
    if (!FAutoBindField)
        AWriter.writeBooleanProperty(QStringLiteral("AutoBindField"), false);
    if (FControlMode != cmOnline)
        writeIdent("ControlMode", controlModeNames, FControlMode);
    if (FFormat.FControlType != ctEdit)
        writeIdent("ControlType", controlTypeNames, FFormat.FControlType);
    if (!DataField().isEmpty())
        AWriter.writeStringProperty(QStringLiteral("DataField"), DataField());
    if (!FDataFieldSub.isEmpty())
        AWriter.writeStringProperty(QStringLiteral("DataFieldSub"), FDataFieldSub);
    // The data type before the format: setting the type moves the format to one that fits it.
    if (FFormat.FDataType != dtString)
        writeIdent("DataType", dataTypeNames, FFormat.FDataType);
    if (!FDefaultColors)
        AWriter.writeBooleanProperty(QStringLiteral("DefaultColors"), false);
    if (!FDefaultValue.isEmpty())
        AWriter.writeStringProperty(QStringLiteral("DefaultValue"), FDefaultValue);
    if (FDropDownOnClick)
        AWriter.writeBooleanProperty(QStringLiteral("DropDownOnClick"), true);
    // The control's own flag, not the one it inherits from a disabled parent.
    if (!isEnabledTo(parentWidget()))
        AWriter.writeBooleanProperty(QStringLiteral("Enabled"), false);
    if (!FExplicitCurrency.isEmpty())
        AWriter.writeStringProperty(QStringLiteral("ExplicitCurrency"), FExplicitCurrency);
    if (IsFilterOperationsStored())
        cNCEdit::writeFlagSet(AWriter, QStringLiteral("FilterOperations"), FFilterOperations,
                              filterOperationNames);
    if (FFormat.FFormatType != fmtText)
        writeIdent("FormatType", formatTypeNames, FFormat.FFormatType);
    if (FHideCurrencyUnit)
        AWriter.writeBooleanProperty(QStringLiteral("HideCurrencyUnit"), true);
    if (FPrecision != 2)
        AWriter.writeIntegerProperty(QStringLiteral("Precision"), FPrecision);
    if (FReadOnly)
        AWriter.writeBooleanProperty(QStringLiteral("ReadOnly"), true);
    if (!FFormat.FTextFormat.isEmpty())
        AWriter.writeStringProperty(QStringLiteral("TextFormat"), FFormat.FTextFormat);
    if (!FTypeSensing)
        AWriter.writeBooleanProperty(QStringLiteral("TypeSensing"), false);
    if (FMaxLines != 1)
        AWriter.writeIntegerProperty(QStringLiteral("MaxLines"), FMaxLines);
    if (maxLength() != unlimitedLength)
        AWriter.writeIntegerProperty(QStringLiteral("MaxLength"), maxLength());
    if (FMaxHistroyItems != 10)
        AWriter.writeIntegerProperty(QStringLiteral("MaxHistroyItems"), FMaxHistroyItems);
    if (FPermanentValidate)
        AWriter.writeBooleanProperty(QStringLiteral("PermanentValidate"), true);
    if (FPublishMode != pmNone)
        writeIdent("PublishMode", publishModeNames, FPublishMode);
    if (FPublishColor != clNone)
        writeColor(AWriter, QStringLiteral("PublishColor"), FPublishColor);
    if (FProperties.AutoMarkContent())
        AWriter.writeBooleanProperty(QStringLiteral("Properties.AutoMarkContent"), true);
    if (FProperties.AutoTrimText())
        AWriter.writeBooleanProperty(QStringLiteral("Properties.AutoTrimText"), true);
    if (FProperties.AutoCaseTextMode() != cmOff)
        writeIdent("Properties.AutoCaseTextMode", caseModeNames, FProperties.AutoCaseTextMode());
    if (FProperties.IsThemed())
        AWriter.writeBooleanProperty(QStringLiteral("Properties.IsThemed"), true);
    // Hidden by the program, not merely not shown yet.
    if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide))
        AWriter.writeBooleanProperty(QStringLiteral("Visible"), false);
    if (!FFormat.FValueUnit.isEmpty())
        AWriter.writeStringProperty(QStringLiteral("ValueUnit"), FFormat.FValueUnit);
    if (!FFormat.FAllowNull)
        AWriter.writeBooleanProperty(QStringLiteral("AllowNull"), false);
    if (!FFormat.FAllowEditing)
        AWriter.writeBooleanProperty(QStringLiteral("AllowEditing"), false);
    if (FFormat.FLimitToList)
        AWriter.writeBooleanProperty(QStringLiteral("LimitToList"), true);
    const QByteArray glyph = GlyphData();
    if (!glyph.isEmpty())
        AWriter.writeBinaryProperty(QStringLiteral("Glyph"), glyph);
}

bool TCustomNCEdit::ReadProperty(const QString &AName, ComponentReader &AReader)
{
    using cNCEdit::identIndex;
    if (isName(AName, "AutoReplace")) {
        SetAutoReplace(AReader.readBoolean());
    } else if (isName(AName, "Alignment")) {
        SetAlignment(TAlignment(identIndex(alignmentNames, AReader.readIdent())));
    } else if (isName(AName, "AutoExpand")) {
        SetAutoExpand(AReader.readBoolean());
    } else if (isName(AName, "AutoBindField")) {
        SetAutoBindField(AReader.readBoolean());
    } else if (isName(AName, "ControlMode")) {
        SetControlMode(TNCEControlMode(identIndex(controlModeNames, AReader.readIdent())));
    } else if (isName(AName, "ControlType")) {
        SetControlType(TNCEControlType(identIndex(controlTypeNames, AReader.readIdent())));
    } else if (isName(AName, "DataField")) {
        SetDataField(AReader.readString());
    } else if (isName(AName, "DataFieldSub")) {
        SetDataFieldSub(AReader.readString());
    } else if (isName(AName, "DataType")) {
        SetDataType(TNCEDataType(identIndex(dataTypeNames, AReader.readIdent())));
    } else if (isName(AName, "DefaultColors")) {
        SetDefaultColors(AReader.readBoolean());
    } else if (isName(AName, "DefaultValue")) {
        SetDefaultValue(AReader.readString());
    } else if (isName(AName, "DropDownOnClick")) {
        SetDropDownOnClick(AReader.readBoolean());
    } else if (isName(AName, "Enabled")) {
        setEnabled(AReader.readBoolean());
    } else if (isName(AName, "ExplicitCurrency")) {
        SetExplicitCurrency(AReader.readString());
    } else if (isName(AName, "FilterOperations")) {
        SetFilterOperations(cNCEdit::readFlagSet(AReader, filterOperationNames));
    } else if (isName(AName, "FormatType")) {
        SetFormatType(TFormatType(identIndex(formatTypeNames, AReader.readIdent())));
    } else if (isName(AName, "HideCurrencyUnit")) {
        SetHideCurrencyUnit(AReader.readBoolean());
    } else if (isName(AName, "Precision")) {
        SetPrecision(AReader.readInt32());
    } else if (isName(AName, "ReadOnly")) {
        SetReadOnly(AReader.readBoolean());
    } else if (isName(AName, "TextFormat")) {
        SetTextFormat(AReader.readString());
    } else if (isName(AName, "TypeSensing")) {
        SetTypeSensing(AReader.readBoolean());
    } else if (isName(AName, "MaxLines")) {
        SetMaxLines(AReader.readInt32());
    } else if (isName(AName, "MaxLength")) {
        const int value = AReader.readInt32();
        setMaxLength(value > 0 ? value : unlimitedLength);
    } else if (isName(AName, "MaxHistroyItems")) {
        SetMaxHistroyItems(AReader.readInt32());
    } else if (isName(AName, "PermanentValidate")) {
        SetPermanentValidate(AReader.readBoolean());
    } else if (isName(AName, "PublishMode")) {
        SetPublishMode(TPublishMode(identIndex(publishModeNames, AReader.readIdent())));
    } else if (isName(AName, "PublishColor")) {
        SetPublishColor(cNCEdit::readColor(AReader));
    } else if (isName(AName, "Properties.AutoMarkContent")) {
        FProperties.SetAutoMarkContent(AReader.readBoolean());
    } else if (isName(AName, "Properties.AutoTrimText")) {
        FProperties.SetAutoTrimText(AReader.readBoolean());
    } else if (isName(AName, "Properties.AutoCaseTextMode")) {
        FProperties.SetAutoCaseTextMode(TmvCaseMode(identIndex(caseModeNames, AReader.readIdent())));
    } else if (isName(AName, "Properties.IsThemed")) {
        FProperties.SetIsThemed(AReader.readBoolean());
    } else if (isName(AName, "Visible")) {
        // Showing is left to the parent: true only undoes an explicit hide.
        const bool visible = AReader.readBoolean();
        if (!visible)
            setVisible(false);
        else if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide))
            setVisible(true);
    } else if (isName(AName, "ValueUnit")) {
        SetValueUnit(AReader.readString());
    } else if (isName(AName, "AllowNull")) {
        SetAllowNull(AReader.readBoolean());
    } else if (isName(AName, "AllowEditing")) {
        SetAllowEditing(AReader.readBoolean());
    } else if (isName(AName, "LimitToList")) {
        SetLimitToList(AReader.readBoolean());
    } else if (isName(AName, "Glyph")) {
        SetGlyphData(AReader.readBinary());
    } else {
        return false;
    }
    return true;
}

void TCustomNCEdit::WriteBorderProperties(ComponentWriter &AWriter) const
{
    if (FBorderStyle != TNCEBorderStyle::bsNone)
        AWriter.writeIdentProperty(QStringLiteral("BorderStyle"),
                                   QLatin1String(borderStyleNames[size_t(FBorderStyle)]));
    if (!FCtl3D)
        AWriter.writeBooleanProperty(QStringLiteral("Ctl3D"), false);
}

bool TCustomNCEdit::ReadBorderProperty(const QString &AName, ComponentReader &AReader)
{
    if (isName(AName, "BorderStyle"))
        SetBorderStyle(TNCEBorderStyle(cNCEdit::identIndex(borderStyleNames, AReader.readIdent())));
    else if (isName(AName, "Ctl3D"))
        SetCtl3D(AReader.readBoolean());
    else
        return false;
    return true;
}

} // namespace mv
