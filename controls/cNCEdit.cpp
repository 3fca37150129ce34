// The typed edit: module globals and messages, construction, the value and its typed accessors, the
// format, the currency and the modes of the control.
#include "controls/cNCEdit.h"

#include "base/mvuDateUtils.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuStrUtils.h"
#include "base/uTools.h"
#include "controls/cNCEditInternal.h"
#include "controls/mvcEvaluator.h"
#include "controls/mvuExpressions.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>

#include <charconv>
#include <cmath>

namespace mv {

// ---- Module globals ---------------------------------------------------------------------------------------

int WMRefocusAgain = 0;
// The globals and the functions below stand for the whole module. Their values apply to every
// typed edit at once, not to a single control.
bool BeepOnError = true;
TNCEErrorHook NCEErrorHook;
bool NCEFlatButtons = true;
bool NCESearchContains = false;

namespace ncedit_detail {

// Null until startNCEdit creates the list and again after finishNCEdit; AutoReplaceList hands out
// this pointer as it is.
StringList *g_autoReplace = nullptr;

TNCEValue nullValue()
{
    return TNCEValue();
}

void beep()
{
    QApplication::beep();
}

} // namespace ncedit_detail

using namespace ncedit_detail;

namespace {

const QString RefocusAgainName = QStringLiteral("mvRefocusAgain");
const QString FormulaDivisionByZeroText = QStringLiteral("Die Formel enthält eine Division durch Null.");
const QString FormulaOverflowText =
    QStringLiteral("Das Ergebnis der Formel liegt außerhalb des zulässigen Zahlenbereichs.");
const QString FormulaFractionText = QStringLiteral("Das Ergebnis der Formel ist keine ganze Zahl.");

// True by the Boolean word list of the value formats ("[J][JA][Y]...").
bool isTrueText(const QString &Text)
{
    // The brackets make the search match whole words only: "ja" becomes "[JA]" and is found, while
    // a lone "A" becomes "[A]" and is not found inside "[JA]".
    return QStringView(FormatBooleanWords)
        .contains(QLatin1Char('[') + AnsiUpperCase(Text) + QLatin1Char(']'));
}

// The stored form of a Boolean in a text field. "J" is itself in the word list, so isTrueText
// reads it back as true.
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
    // The negated test also catches NaN, for which every comparison is false. The upper bound is
    // exclusive because 2^63 is a valid double but one more than the largest int64; casting a
    // value outside the range would be undefined.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
        throw ERangeError(QStringLiteral("Wert außerhalb des Int64-Bereichs"));
    return static_cast<int64_t>(t);
}

// The readers raise for some texts ("kw99", a formula that fails); a getter reads those as "not parsed".
double parsedFloat(const QString &Text)
{
    // Zero stands for every failure: an empty text, a text the reader refuses and one it raises
    // for all look like a typed 0 to the caller.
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
        // As in parsedFloat, any result other than 1 reads as 0, so a caller cannot tell an
        // unreadable date from the date value 0.
        if (ParseDateTimeText(Text, value, false) != 1)
            return 0;
    } catch (const std::exception &) {
        return 0;
    }
    return value;
}

// A number in the edit's data type; the text and the whole number are only made for the type that wants them,
// since the whole number raises for values beyond 64 bits.
template <class Text, class Whole>
TNCEValue numberValue(TNCEDataType DataType, double Number, const Text &AsText, const Whole &AsWhole)
{
    // AsText and AsWhole are called in their own branch only. SetAsDouble with 1e30 therefore
    // works for a dtDouble field, while the same value raises ERangeError for a dtInteger field.
    TNCEValue v;
    switch (DataType) {
    case dtString:
        NCEVFromString(v, AsText());
        break;
    case dtDateTime:
        NCEVFromDateTime(v, Number);
        break;
    case dtInteger:
        NCEVFromInteger(v, AsWhole());
        break;
    case dtDouble:
        NCEVFromDouble(v, Number);
        break;
    }
    return v;
}

// A number in full for editing: every digit the value has, in fixed notation (the number reader takes no
// exponent), with the decimal separator of the settings and no thousands separators.
QString fullNumberText(double Value)
{
    if (!std::isfinite(Value))
        return FloatToStr(Value);
    // Negative zero compares equal to 0 as well, so it is written "0" and not "-0".
    if (Value == 0)
        return QStringLiteral("0");
    // Large enough for any finite double in fixed notation: the largest has 309 digits before the
    // point, and the smallest need fewer than 330 characters with sign and leading zeros. That is
    // why the error code of to_chars is not looked at.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    text.replace(QLatin1Char('.'), formatSettings().DecimalSeparator);
    return text;
}

// A date in full for editing: the date, and the time of day when it has one (with seconds when it has
// them). Time formats show the time always and the date only when there is one.
QString fullDateText(TDateTime Value, TFormatType Format)
{
    // Zero, negative values and NaN all give an empty text.
    if (!(Value > 0))
        return QString();
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(Value, hour, minute, second, msec);
    const bool timeFormat = Format == fmtShortTime || Format == fmtLongTime;
    const bool hasTime = hour != 0 || minute != 0 || second != 0 || msec != 0;
    QString text;
    // With a time format, 0.5 gives only "12:00" and 1.5 gives "31.12.1899 12:00", as day 0 is
    // 30.12.1899. With a date format the date is written even for values below 1.
    if (Value >= 1 || !timeFormat)
        text = FormatDateTime(QStringLiteral("dd.mm.yyyy"), Value);
    if (hasTime || timeFormat) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        // Milliseconds alone also bring in the seconds, though they are not written themselves.
        text += FormatDateTime(second != 0 || msec != 0 ? QStringLiteral("hh:nn:ss") : QStringLiteral("hh:nn"),
                               Value);
    }
    return text;
}

// The editing text of numbers and dates: the value in full, whatever the display format shows of it (a
// rounded "2" for 1,5 read back would change the value). False for the kinds whose editing form the
// formatter gives (texts, integers, hours).
bool editedInFull(const TNCEValue &Value, TFormatType Format, QString &Text)
{
    // An hours value is stored in days, so writing the plain number here would show 0,25 for six
    // hours. The formatter writes the hours instead.
    if (Format == fmtHugeTime)
        return false;
    if (Value.Kind == vtDouble) {
        Text = fullNumberText(Value.dblValue);
        return true;
    }
    if (Value.Kind == vtDateTime) {
        Text = fullDateText(Value.dtmValue, Format);
        return true;
    }
    return false;
}

bool isDigitChar(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Hours typed into an hours field: decimal hours ("1,5") or hours and minutes with optional seconds
// ("1:30", "1:5", "1:30:00"), minutes and seconds below 60, each with an optional "-" ("- 6:00", as the
// hours format writes it). 2 for an empty text, 0 for anything else.
int readHoursText(const QString &Text, double &Days)
{
    Days = 0;
    QString text = Text.trimmed();
    if (text.isEmpty())
        return 2;
    // The sign is taken off first and applied to the whole sum at the end, so "-1:30" is minus one
    // and a half hours and not -1 hour plus 30 minutes.
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text = text.mid(1).trimmed();
    // The first character after the sign must be a digit. This refuses a second "-" and a leading
    // decimal separator, and guarantees that the part before the first colon is not empty.
    if (text.isEmpty() || !isDigitChar(text[0]))
        return 0;
    double hours = 0;
    if (!text.contains(QLatin1Char(':'))) {
        if (!ncedit_detail::isWholeNumberText(text, true) || ParseFloatText(text, hours) != 1)
            return 0;
    } else {
        const QStringList parts = text.split(QLatin1Char(':'));
        if (parts.size() > 3)
            return 0;
        int64_t whole = 0;
        // The digits are checked first because the conversion alone does not define the accepted
        // form; its own failure covers hours too large for 64 bits.
        if (!std::all_of(parts[0].begin(), parts[0].end(), isDigitChar) || !TryStrToInt64(parts[0], whole))
            return 0;
        hours = double(whole);
        double unit = 1;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString &part = parts[i];
            if (part.isEmpty() || part.size() > 2 || !std::all_of(part.begin(), part.end(), isDigitChar) ||
                part.toInt() > 59)
                return 0;
            // The unit shrinks from 1 to 1/60 and then 1/3600 of an hour. "1:30:36" adds up as 1 +
            // 0.5 + 0.01 = 1.51 hours.
            unit /= 60;
            hours += part.toInt() * unit;
        }
    }
    // The result is in days, the unit in which hours are stored: "1:30" and "1,5" both give 1.5 /
    // 24 = 0.0625.
    Days = (negative ? -hours : hours) / 24;
    return 1;
}

// Names in a date formula that the date reader knows ("heute", "jetzt", "kw12") stand for their dates.
struct FormulaDateNames {
    std::unique_ptr<TExpression> resolve(const QString &Name, std::unique_ptr<TParameterList> &Parameters)
    {
        // A name with a parameter list is a function call and never a date name; null tells the
        // evaluator that this callback has no expression for it.
        if (Parameters)
            return nullptr;
        TDateTime date = 0;
        // The date reader may raise for a name that only resembles a date, such as "kw99". The
        // name then counts as unknown, like any other the reader does not take.
        try {
            if (ParseDateTimeInput(Name, date, false) == 1)
                return std::make_unique<TDateTimeLiteral>(date);
        } catch (const std::exception &) {
        }
        return nullptr;
    }
};

// The gate SetFormatType uses. fmtHugeTime fits both dtDateTime and dtDouble, since a length of
// time in days can be held as either. The range test for dates depends on the order of the
// TFormatType values.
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

} // namespace

// Checks only the shape of a number, before ReadTypedText or readHoursText converts it. With ","
// as decimal and "." as thousands separator, "1.234" passes, "1.5" fails because a group needs
// three digits, and "1,5" passes only with Decimals. An empty text fails, and so does a leading
// "+".
bool ncedit_detail::isWholeNumberText(const QString &Text, bool Decimals)
{
    const FormatSettings &fs = formatSettings();
    const QChar decimal = fs.DecimalSeparator;
    const QChar thousands = fs.ThousandSeparator;
    const QString text = Text.trimmed();
    const qsizetype n = text.size();
    qsizetype i = 0;
    if (i < n && text[i] == QLatin1Char('-'))
        ++i;
    // Moves i over a run of digits and returns its length; the checks below all advance the same
    // position i.
    auto digits = [&] {
        const qsizetype start = i;
        while (i < n && isDigitChar(text[i]))
            ++i;
        return i - start;
    };
    const qsizetype leading = digits();
    // A number may begin with the decimal separator, as in ",5", but only without a sign: after
    // "-" the position is no longer 0, so "-,5" is refused.
    if (leading == 0 && !(Decimals && i < n && text[i] == decimal && i == 0))
        return false;
    // Grouping is tried only after one to three leading digits. "1234.567" skips this loop, stops
    // at the separator and fails the final test for the end of the text.
    if (leading > 0 && leading <= 3 && !thousands.isNull() && thousands != decimal) {
        while (i < n && text[i] == thousands) {
            ++i;
            if (digits() != 3)
                return false;
        }
    }
    if (Decimals && i < n && text[i] == decimal) {
        ++i;
        // A decimal separator needs at least one digit after it, so "1," is refused.
        if (digits() == 0)
            return false;
    }
    // Anything left over, such as a unit, an exponent or a second decimal separator, makes the
    // text no number.
    return i == n;
}

// Null before startNCEdit and after finishNCEdit. The list belongs to the module, so a pointer
// kept by a caller becomes invalid at the next start or finish.
StringList *AutoReplaceList()
{
    return g_autoReplace;
}

// Gives the refocus message its number and creates an empty replacement list. The old list is
// deleted first, so a second call starts afresh without leaking.
void startNCEdit()
{
    WMRefocusAgain = registerWindowMessage(RefocusAgainName);
    delete g_autoReplace;
    g_autoReplace = new StringList;
}

void finishNCEdit()
{
    delete g_autoReplace;
    // The null pointer lets AutoReplaceList report that there is no list, and makes a second call
    // of finishNCEdit harmless.
    g_autoReplace = nullptr;
}

// ---- Messages ---------------------------------------------------------------------------------------------

TControlMessage::~TControlMessage() = default;

// Delivery is synchronous: sendEvent returns only after the receiver has handled the message. The
// message can therefore live on the stack, and its Result can be read straight afterwards. Without
// a receiver the answer is 0.
qintptr SendControlMessage(QObject *Receiver, int Msg, quintptr WParam, qintptr LParam)
{
    if (!Receiver)
        return 0;
    TControlMessage message(Msg, WParam, LParam);
    QCoreApplication::sendEvent(Receiver, &message);
    return message.Result;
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
    // The palette font is assigned before OnChange is connected, so the assignment triggers
    // nothing; ApplyFont and AdjustHeight are called explicitly further down.
    if (TAppColorPalette *palette = AppColorPalette())
        FFont.Assign(palette->GetColor(acOnline)->Font());
    // Later font changes reach the widget through this handler. While the component is loading the
    // height stays as it is, so a stored size is not overridden.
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
    // Must be set before CurrencyUnitUpdate at the end, which takes the unit of a currency field
    // from it.
    FActualCurrency = GetDefaultCurrency();
    NCEVNull(FValue);
    NCEVNull(FOldValue);
    // Connected only after the values are null, so a text change that reaches Change finds an
    // initialised value.
    connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
    ApplyLengthLimit(0);
    CalcNCLayout();
    UpdateColors(false);
    CurrencyUnitUpdate();
}

TCustomNCEdit::~TCustomNCEdit()
{
    // Set before anything else, because the steps below can still run code of the control;
    // SetValue sends no update or change events while it is set.
    FDestroying = true;
    if (FPopupControl)
        CancelMode(this);
    WatchClicksElsewhere(false);
    // From here on a text change during destruction no longer calls Change.
    disconnect(this, &QLineEdit::textChanged, this, nullptr);
    // The unit must drop this client while the control still exists.
    if (FControlUnit)
        FControlUnit->RemoveClient(this);
    // The link calls back into the control: it goes first.
    FDataLink.reset();
}

void TCustomNCEdit::ApplyFont()
{
    FFont.applyTo(this);
}

// Puts a text into the control with FIgnoreChanges set. The previous state is restored rather than
// cleared, so a call nested in another ignoring section does not end that section early.
void TCustomNCEdit::WriteOwnText(const QString &AText)
{
    const bool saved = FIgnoreChanges;
    FIgnoreChanges = true;
    PutText(AText);
    FIgnoreChanges = saved;
}

// Stores the popup and ties the application-wide event filter to it: clicks elsewhere are watched
// exactly while a popup is set, and null ends both.
void TCustomNCEdit::SetPopupControl(QWidget *Value)
{
    FPopupControl = Value;
    WatchClicksElsewhere(Value != nullptr);
}

void TCustomNCEdit::WatchClicksElsewhere(bool On)
{
    // Qt holds a filter object only once per watched object and ignores the removal of one that is
    // not installed, so repeated calls in either direction need no counting.
    if (On)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// ---- Value ------------------------------------------------------------------------------------------------

bool TCustomNCEdit::IsBound() const
{
    // All conditions are needed: a link, a data source, a field name that is not blank, and online
    // mode. Offline and search controls never count as bound, even with a field name set.
    return FDataLink && FDataLink->dataSource() && !FDataLink->fieldName().trimmed().isEmpty() &&
           FControlMode == cmOnline;
}

bool TCustomNCEdit::IsCurrencyField() const
{
    return FFormat.FDataType == dtDouble && FFormat.FFormatType == fmtCurrency;
}

// The central way to set a value. It checks the type, stores and shows the value, writes it to a
// bound field and then raises the events. Equal values are still displayed again but cause no
// field update and no events. In search mode the stored value stays as it is and the value goes
// into the search text.
void TCustomNCEdit::SetValue(const TNCEValue &Value)
{
    // An assignment made without FGotFocus counts as external and may write even to a read-only
    // control. The destructor of Restore puts the flag back, also when the type check below
    // throws.
    const bool savedExternal = FExternalAssignment;
    if (!FGotFocus)
        FExternalAssignment = true;
    struct Restore {
        bool &flag;
        bool saved;
        ~Restore() { flag = saved; }
    } restore{FExternalAssignment, savedExternal};

    // Null fits every data type; any other value must have exactly the kind that belongs to the
    // current data type. Nothing has been changed yet when this throws.
    if (Value.Kind != vtNull && Value.Kind != NCEDataTypeToNCEValueType(FFormat.FDataType))
        throw Exception(objectName() + QStringLiteral(": Falscher Datentyp in der Value-Zuweisung!"));

    // Both are taken before the value is stored: afterwards the comparison would always find
    // equality, and FGotFocus is set anew at the end.
    const bool changed = !NCEVEqual(Value, FValue);
    const bool hadGotFocus = FGotFocus;
    if (changed && !FLoadingFromField && IsBound() && FControlMode == cmOnline)
        Edit();

    if (FControlMode == cmSearch) {
        QString text;
        // The editing form is used, so numbers and dates enter the search text in full and not
        // rounded by the display format.
        ValueToText(esEdit, FFormat.FDataType, text, Value);
        InsertSearchText(text);
    } else {
        FValue = Value;
        // Trimming and capitalising apply to changed texts only and never to what is loaded from
        // the field, so showing a record does not alter its data.
        if (FFormat.FDataType == dtString && FValue.Kind == vtString && changed && !FLoadingFromField) {
            if (FProperties.AutoTrimText())
                FValue.strValue = Trim(FValue.strValue);
            if (FProperties.AutoCaseTextMode() == cmAllWordsUpperCase)
                FValue.strValue = CapitalizeWords(FValue.strValue);
        }
        DisplayValue();
    }

    if (changed && !FDestroying) {
        // Values loaded from the field are not written back. A read-only control writes only
        // external assignments.
        if (!FLoadingFromField && IsBound() && (!FReadOnly || FExternalAssignment)) {
            Edit();
            // Called after the new value is stored and shown but before the record takes it; the
            // value-change event follows once the record is updated.
            DoBeforeUpdate();
            FDataLink->updateRecord();
        }
        DoValueChange();
        // Reported only for a change made with the focus flag set. The SetAs... methods clear that
        // flag first, so an assignment by program code does not raise it.
        if (!FLoadingFromField && hadGotFocus)
            DoAfterUpdate();
    }
    // Brings the flag back in line with the real focus, since the SetAs... methods clear it before
    // they call SetValue.
    FGotFocus = hasFocus();
}

void TCustomNCEdit::InsertSearchText(const QString &AText)
{
    const QString text = GetText();
    // With a selection the start of the selection counts, otherwise the cursor. Only a position at
    // the very end appends the text and moves the cursor behind it.
    const int position = EditHasSelection() ? EditSelectionStart() : EditCursorPosition();
    if (position >= text.length()) {
        SetText(text + AText);
        EditSetCursorPosition(int(GetText().length()));
    } else {
        EditInsert(AText);
    }
    EditDeselect();
}

// Gives the current value without storing it. During validation that is FTempValue; for an
// unedited, displayed or loading control, and in modes that do not convert text, it is the stored
// value. Otherwise the typed text is converted on each call, and a text that cannot be read gives
// null, not the old value.
TNCEValue TCustomNCEdit::Value()
{
    if (FInValidation)
        return FTempValue;
    if (!FValueDirty || !FTextToValue || FEditState == esDisplay || FLoadingFromField)
        return FValue;
    // Reading the value while the user types stores nothing: the field and the stored value change when
    // the edit is left, and Esc can still bring the stored value back.
    TNCEValue converted;
    if (!ConvertInput(FFormat.FDataType, GetText(), converted))
        converted = nullValue();
    return converted;
}

// The wrapper that lets no standard exception out of InputToValue. Only EInvalidInput carries a
// text for the user, which goes to Message when the caller asks for it; for every other failure
// Message stays untouched.
bool TCustomNCEdit::ConvertInput(TNCEDataType ADataType, const QString &Text, TNCEValue &AValue,
                                 QString *Message)
{
    try {
        return InputToValue(ADataType, Text, AValue);
    } catch (const EInvalidInput &e) {
        if (Message)
            *Message = e.message();
    } catch (const std::exception &) {
    }
    AValue = nullValue();
    return false;
}

// Returns 1 with a value, 2 for an empty text and 0 for an unreadable one; AValue is null unless
// the result is 1. Unit and currency sign are removed first, so a formula may also be followed by
// the unit.
int TCustomNCEdit::ReadTypedText(TNCEDataType ADataType, const QString &Text, TNCEValue &AValue)
{
    AValue = nullValue();
    QString text = Text.trimmed();
    const QString unit = FFormat.FValueUnit.trimmed();
    // "12 kg" with the unit "kg" becomes "12". A text consisting of the unit alone is not
    // shortened and so does not pass as empty.
    if (!unit.isEmpty() && text.size() > unit.size() && text.endsWith(unit, Qt::CaseInsensitive))
        text = text.chopped(unit.size()).trimmed();
    // A currency field also takes the currency sign as it is typed, before or after the amount.
    static const QChar euro(0x20AC);
    // A lone currency sign stays in place and is then refused as a number, instead of becoming an
    // empty text that would clear the value.
    if (IsCurrencyField() && text.size() > 1) {
        if (text.endsWith(euro))
            text = text.chopped(1).trimmed();
        else if (text.startsWith(euro))
            text = text.mid(1).trimmed();
    }
    if (text.startsWith(QLatin1Char('=')))
        return EvaluateFormula(ADataType, text.mid(1), AValue) ? 1 : 0;
    // Comes before the test for an empty text, so the date reader itself decides about that case
    // and its result code is passed on.
    if (ADataType == dtDateTime) {
        TDateTime date = 0;
        const int result = ParseDateTimeInput(text, date, FFormat.FFormatType != fmtHugeTime);
        if (result == 1)
            NCEVFromDateTime(AValue, date);
        return result;
    }
    if (text.isEmpty())
        return 2;
    int result = 0;
    if (ADataType == dtInteger) {
        int64_t number = 0;
        // A text of the wrong shape leaves the result at 0 without reaching the reader. With "."
        // as thousands separator "1.5" is refused and not taken for 15 or 1.
        if (ncedit_detail::isWholeNumberText(text, false))
            result = ParseInt64Text(text, number);
        if (result == 1)
            NCEVFromInteger(AValue, number);
    } else {
        double number = 0;
        // Hours are returned in days, so NCEVFromDouble stores the same unit that the formula
        // branch produces.
        if (FFormat.FFormatType == fmtHugeTime)
            result = readHoursText(text, number);
        else if (ncedit_detail::isWholeNumberText(text, true))
            result = ParseFloatText(text, number);
        if (result == 1)
            NCEVFromDouble(AValue, number);
    }
    return result;
}

// Evaluates the text after "=". False means the formula cannot be read; a formula that is readable
// but has no usable result raises EInvalidInput with a message, which ConvertInput passes on.
bool TCustomNCEdit::EvaluateFormula(TNCEDataType ADataType, const QString &Formula, TNCEValue &AValue)
{
    AValue = nullValue();
    const bool number = ADataType == dtInteger || ADataType == dtDouble;
    TExactArithmetic exact;
    TXEvaluator evaluator;
    FormulaDateNames dateNames;
    // Only date fields know names such as "heute"; a number field leaves them unresolved by this
    // callback.
    if (ADataType == dtDateTime)
        evaluator.OnEvaluate = TEvaluationCallback::of<&FormulaDateNames::resolve>(&dateNames);
    try {
        // Numbers are converted from German notation for number fields only; a date formula goes
        // to the evaluator as typed.
        if (!evaluator.Evaluate(number ? GermanNumbersToExpression(Formula) : Formula))
            return false;
        const TExprType type = evaluator.ExprType();
        if (type == ttBoolean)
            return false;
        if (ADataType == dtDateTime) {
            // A date or a number of days is the date value; a text result is no date (it is never read as
            // date text: "=7/2" is not 3 May).
            if (type == ttString)
                return false;
            const TDateTime date = type == ttDateTime ? evaluator.AsDateTime() : evaluator.AsFloat();
            // 1.1.0001 to 31.12.9999
            if (!(date >= -693593.0 && date < 2958466.0))
                throw EInvalidInput(FormulaOverflowText);
            NCEVFromDateTime(AValue, date);
            return true;
        }
        if (type == ttString) {
            // A text result is read as typed text would be.
            const QString text = evaluator.AsString();
            // A result that begins with "=" is refused rather than evaluated again as a formula.
            if (text.trimmed().startsWith(QLatin1Char('=')))
                return false;
            return ReadTypedText(ADataType, text, AValue) == 1;
        }
        // Whole results keep their full 64 bits for an integer field; going through a double would
        // round values beyond 53 bits.
        if (type == ttInteger) {
            const int64_t whole = evaluator.AsInteger();
            if (ADataType == dtInteger)
                NCEVFromInteger(AValue, whole);
            else
                NCEVFromDouble(AValue, FFormat.FFormatType == fmtHugeTime ? double(whole) / 24 : double(whole));
            return true;
        }
        const double result = evaluator.AsFloat();
        if (!std::isfinite(result))
            throw EInvalidInput(FormulaOverflowText);
        if (ADataType == dtDouble) {
            NCEVFromDouble(AValue, FFormat.FFormatType == fmtHugeTime ? result / 24 : result);
            return true;
        }
        // The range is tested before the cast below, which would be undefined for larger values. A
        // result of 3.5 passes here but fails the next test, so a fraction is reported and never
        // rounded.
        if (!(result >= -9223372036854775808.0 && result < 9223372036854775808.0))
            throw EInvalidInput(FormulaOverflowText);
        if (result != std::trunc(result))
            throw EInvalidInput(FormulaFractionText);
        NCEVFromInteger(AValue, static_cast<int64_t>(result));
        return true;
    } catch (const EDivByZero &) {
        throw EInvalidInput(FormulaDivisionByZeroText);
    } catch (const EIntOverflow &) {
        throw EInvalidInput(FormulaOverflowText);
    } catch (const EOverflow &) {
        throw EInvalidInput(FormulaOverflowText);
    } catch (const EInvalidInput &) {
        // Passed on unchanged so that the messages raised above survive; the general handler below
        // would turn them into a plain false.
        throw;
    } catch (const std::exception &) {
        AValue = nullValue();
        return false;
    }
}

// Turns a text into a value for the data type. True also covers an empty number or date, which
// gives null. It can raise EInvalidInput through a formula, so callers that need a plain answer
// use ConvertInput.
bool TCustomNCEdit::InputToValue(TNCEDataType ADataType, const QString &Text, TNCEValue &AValue)
{
    if (FEditState == esDisplay) {
        AValue = FValue;
        return true;
    }
    // A text left as it was shown is the value it shows, in every mode: leaving an unchanged control never
    // changes its value.
    if (!FTextChanged || Text == FLastDisplayedText) {
        AValue = FValue;
        return true;
    }
    // The handler starts from the stored value and decides about success itself; the built-in
    // readers are not used.
    if (FFormat.FControlType == ctCombo && OnTextToValue) {
        bool ok = true;
        AValue = FValue;
        DoTextToValue(Text, AValue, ok);
        return ok;
    }
    switch (ADataType) {
    case dtDateTime:
    case dtInteger:
    case dtDouble: {
        // Result 2, an empty text, counts as success with a null value. AfterNumberInput runs only
        // when a number was really read.
        const int result = ReadTypedText(ADataType, Text, AValue);
        if (result == 1 && ADataType != dtDateTime)
            AfterNumberInput(AValue, Text);
        return result != 0;
    }
    case dtString:
        // A Boolean text field stores only "J" or "N": any text outside the word list, an empty
        // one included, is decided by isTrueText and never kept as typed.
        if (isBoolFormat(FFormat.FFormatType))
            NCEVFromString(AValue, boolText(isTrueText(Text)));
        else
            NCEVFromString(AValue, Text);
        return true;
    }
    return true;
}

// Makes the text for display or editing. An OnValueToText handler replaces all built-in
// formatting, but the unit is still appended afterwards.
void TCustomNCEdit::ValueToText(TNCEEditState State, TNCEDataType ADataType, QString &Text,
                                const TNCEValue &AValue)
{
    TNCEValue value = AValue;
    NCEVClearNull(value, ADataType);
    if (OnValueToText) {
        bool ok = true;
        DoValueToText(State, value, Text, ok);
    } else if (value.Kind == vtInt &&
               (FFormat.FFormatType == fmtInteger || (State == esEdit && FFormat.FFormatType == fmtHex))) {
        // Every digit: the number formatter goes through a double, which holds 53 bits.
        Text = IntToStr(value.intValue);
    } else if (State != esEdit || !editedInFull(value, FFormat.FFormatType, Text)) {
        // The display format is for the display; the editing text of numbers and dates is the value.
        Text = FormatNCEValue(FFormat.FTextFormat, FFormat.FFormatType, value, State == esEdit, FPrecision);
    }
    // While editing, the unit appears only with FDisplayUnit; ReadTypedText removes it again from
    // the end of the text.
    if (!FFormat.FValueUnit.isEmpty() && (State == esDisplay || FDisplayUnit))
        Text += QLatin1Char(' ') + FFormat.FValueUnit;
}

void TCustomNCEdit::DisplayValue()
{
    // Off in search mode, so the typed search text is left alone.
    if (FValueToText) {
        QString text;
        ValueToText(FEditState, FFormat.FDataType, text, FValue);
        PutText(text);
    }
    // Cleared after PutText, so writing the text does not count as typing. The text is read back
    // from the control, because InputToValue compares what the control really holds.
    FTextChanged = false;
    FLastDisplayedText = GetText();
}

// Does nothing here; InputToValue calls it after a number has been read, with the value still open
// to change.
void TCustomNCEdit::AfterNumberInput(TNCEValue &Value, const QString &Text)
{
    Q_UNUSED(Value);
    Q_UNUSED(Text);
}

// Gives the result as text, whatever its type. Unlike EvaluateFormula it has no messages: every
// failure is false with an empty Result.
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

// Compares the typed text, converted on the fly, with the value last marked as unmodified. An
// unreadable text counts as null here.
bool TCustomNCEdit::Modified()
{
    return !NCEVEqualText(Value(), FOldValue);
}

// Only false has an effect: it makes the stored value the new reference for Modified and Reset.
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

// Goes back to the reference value. Outside search mode this runs through SetValue, with its field
// update and events; a control without a data set or field name is left as it is.
void TCustomNCEdit::Reset()
{
    if (!FDataLink->dataSet() || FDataLink->fieldName().isEmpty())
        return;
    if (FControlMode == cmSearch) {
        QString text;
        ValueToText(esEdit, FFormat.FDataType, text, FOldValue);
        PutText(text);
    } else {
        SetValue(FOldValue);
        SetModified(false);
    }
}

// Drops the stored value silently: no display, no field update and no events. SetControlMode
// relies on this to keep the text on entering search mode.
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
        // The kind can differ from the data type, because SetDataType does not convert a value
        // already stored; the conversion covers that.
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
        // "2,9" gives 2, as the fraction is cut off and not rounded. An unreadable text gives 0,
        // but a number beyond 64 bits raises ERangeError.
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
    // A date is a number of days, so the number of any non-text value serves directly.
    return NCEVToDouble(V);
}

bool TCustomNCEdit::AsBooleanOf(const TNCEValue &V) const
{
    if (FFormat.FDataType == dtString)
        return V.Kind == vtString && isTrueText(V.strValue);
    if (V.Kind == vtNull)
        return false;
    // Any number other than 0 is true, which fits the -1 that SetAsBoolean stores.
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
    // Only a non-null value gets here, so AsVariant does not replace anything by 0.
    return AsVariant();
}

Variant TCustomNCEdit::AsVariant()
{
    const TNCEValue v = Value();
    // Null becomes an empty text or 0 here; a null date is a plain 0 and not a date variant.
    // AsVariantAllowNull keeps the difference.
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
    // Makes SetValue treat this as an external assignment, which may write to a read-only control
    // and raises no after-update event. The other SetAs... methods do the same.
    FGotFocus = false;
    TNCEValue v;
    switch (FFormat.FDataType) {
    case dtString:
        NCEVFromString(v, isBoolFormat(FFormat.FFormatType) ? boolText(isTrueText(Value)) : Value);
        break;
    case dtDateTime:
        // An unreadable text is stored as 0 and not as null, for dates and numbers alike.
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
    SetValue(numberValue(
        FFormat.FDataType, double(Value), [Value] { return QString::number(Value); },
        [Value] { return Value; }));
}

void TCustomNCEdit::SetAsDouble(double Value)
{
    FGotFocus = false;
    // In an integer field 2.9 is stored as 2; a value beyond 64 bits raises before anything is
    // assigned.
    SetValue(numberValue(
        FFormat.FDataType, Value, [Value] { return FloatToStr(Value); },
        [Value] { return truncToInt64(Value); }));
}

void TCustomNCEdit::SetAsDateTime(TDateTime Value)
{
    FGotFocus = false;
    const auto text = [this, Value] {
        if (isBoolFormat(FFormat.FFormatType))
            return Value <= 0 ? QStringLiteral("N") : QStringLiteral("J");
        return FormatDateTime(QStringLiteral("dd.mm.yy"), Value);
    };
    // An integer field receives the whole days, so the time of day is lost; a double field keeps
    // it as the fraction.
    SetValue(numberValue(FFormat.FDataType, Value, text, [Value] { return truncToInt64(Value); }));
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
        // Raised for a code not listed above; the data type then stays as it was.
        throw Exception(QStringLiteral("Nicht unterstützter Datentyp"));
    }
}

// ---- Format -----------------------------------------------------------------------------------------------

TNCEFormat TCustomNCEdit::Format() const
{
    TNCEFormat result = FFormat;
    // The control unit is held by the control and not in FFormat, so it is added to the copy.
    // SetFormat does not take it back.
    result.FControlUnit = FControlUnit;
    return result;
}

// The order matters. The data type comes before the format type, since SetFormatType ignores a
// format that does not fit. Control type and auto-expand come after the alignment and can override
// it: a right-aligned format with FAutoExpand ends left-aligned, because auto-expand switches
// multiline off. The unit comes last, when it is known whether this is a currency field.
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

// Keeps the format type when it suits the new data type and otherwise picks a default. The stored
// value is not converted. fmtHugeTime is not kept for dtDouble; an hours field needs SetFormatType
// afterwards, as SetFormat does.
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
    // A format that does not fit the data type is ignored without an error, so set the data type
    // first.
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
    // Any alignment other than left needs the multiline mode, which in turn switches auto-expand
    // off. The way back, SetMultiline(false), calls this method with left alignment and so does
    // not loop.
    if (Value != taLeftJustify)
        SetMultiline(true);
    Qt::Alignment align = Qt::AlignLeft;
    if (FFormat.FAlignment == taRightJustify)
        align = Qt::AlignRight;
    else if (FFormat.FAlignment == taCenter)
        align = Qt::AlignHCenter;
    setAlignment(align | Qt::AlignVCenter);
    // The lines editor has its own document and does not follow the alignment of the line edit.
    if (FLines) {
        QTextOption option = FLines->document()->defaultTextOption();
        option.setAlignment(align);
        FLines->document()->setDefaultTextOption(option);
    }
}

void TCustomNCEdit::SetValueUnit(const QString &Value)
{
    // A currency field ignores Value: its unit is the actual currency, or empty while the unit is
    // hidden. It is displayed again even when unchanged, which is how the currency setters refresh
    // the text.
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
    // With an open field the sensing is applied at once; otherwise only the flag is kept.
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
    // Setting the same currency again raises no OnCurrencyChange.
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
    // The explicit currency also becomes the actual one. A later SetActualCurrency changes only
    // the actual currency and leaves the explicit one.
    SetActualCurrency(Value);
}

void TCustomNCEdit::SetActualCurrencyFac(long double Value)
{
    if (Value == FActualCurrencyFac)
        return;
    FActualCurrencyFac = Value;
    // A new factor refreshes the display but does not raise OnCurrencyChange, unlike a new
    // currency.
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
    // The handler receives the default decision and has the last word: it can allow a refused
    // character as well as refuse an allowed one.
    if (OnIsValidChar)
        OnIsValidChar(this, Key, allow);
    return allow;
}

// ---- Mode and state ---------------------------------------------------------------------------------------

void TCustomNCEdit::SetControlMode(TNCEControlMode Value)
{
    if (Value == FControlMode)
        return;
    // Reported before the mode changes, so the handler still finds the control in search mode with
    // its final text.
    if (FControlMode == cmSearch && GetText() != FSearchTextAtEntry && OnSearchChange)
        OnSearchChange(this);
    SetError(etNone, 0);
    FControlMode = Value;
    switch (Value) {
    case cmOnline:
        FExitEnabled = false;
        // The four flags say which ways data may flow between field, value and text. They are set
        // before ReloadData, which then works under the rules of the new mode.
        FFieldToValue = FValueToText = FTextToValue = FValueToField = true;
        ReloadData();
        break;
    case cmOffline:
        FExitEnabled = false;
        FFieldToValue = false;
        FValueToText = true;
        FTextToValue = true;
        FValueToField = false;
        // FControlMode is already offline, so IsBound is false and this null never reaches the
        // field.
        SetValue(nullValue());
        break;
    case cmSearch:
        FExitEnabled = true;
        FFieldToValue = true;
        FValueToText = FTextToValue = FValueToField = false;
        if (!FComponentLoading)
            ResetValue();
        // The reference for the comparison made when search mode is left.
        FSearchTextAtEntry = GetText();
        break;
    }
    // A search text is no field value: only a bound control takes the field's size as its limit.
    ApplyLengthLimit(int(GetText().length()));
    UpdateColors(true);
}

// A change of type always empties the history. A combo is forced to a single, left-aligned line;
// other types keep their settings.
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
    // More than one line implies multiline, but a return to 1 does not switch it off.
    // SetMultiline(false) calls this with 1, which skips this branch, so the two do not call each
    // other endlessly.
    if (Value > 1)
        SetMultiline(true);
    if (Value == FMaxLines)
        return;
    FMaxLines = Value;
    UpdateLinesEditor();
    RecreateWnd();
}

// Multiline and auto-expand exclude each other: switching one on switches the other off. Without
// multiline the control is back to one line and left alignment.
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
    // Values outside 0 to 100 are ignored, not clamped. A smaller limit removes entries from the
    // end of the list at once.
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
    // The number belongs to the previous error type and would be misleading with the new one.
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
    // The control leaves the old unit before it joins the new one, so it is a client of at most
    // one unit through this setter.
    if (FControlUnit)
        FControlUnit->RemoveClient(this);
    FControlUnit = Value;
    if (Value) {
        // Joining a unit without any filter operation chosen enables them all; an existing choice
        // is kept.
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
    // With a control unit the full set is the default that SetControlUnit fills in, so it need not
    // be stored. Without a unit nothing fills it in, and it is stored in search mode whatever its
    // value.
    return FControlMode == cmSearch && (FFilterOperations != AllFilterOperations || !FControlUnit);
}

// Builds the name from window class, field and optional suffixes, joined by dots. A control
// without a data field uses its object name, and one without a parent gets "null" in place of the
// class.
QString TCustomNCEdit::DefaultValueName() const
{
    QString owner = QStringLiteral("null");
    if (const QWidget *parent = parentWidget()) {
        owner = QString::fromLatin1(parent->window()->metaObject()->className());
        // Drops the namespace: "mv::TOrders" becomes "TOrders". Without a colon the search gives
        // -1, so the whole name is kept.
        owner = owner.mid(owner.lastIndexOf(QLatin1Char(':')) + 1);
    }
    QString name = owner + QLatin1Char('.') + (DataField().isEmpty() ? objectName() : DataField());
    if (!FDataFieldSub.isEmpty())
        name += QLatin1Char('.') + FDataFieldSub;
    if (!FDefaultNamePrefixString.isEmpty())
        name += QLatin1Char('.') + FDefaultNamePrefixString;
    return name;
}

} // namespace mv
