// The editing flow of the typed edit: entering and leaving, validation and error states, change
// handling, the multi-line editor, keys, messages, commands and smart help.
#include "controls/cNCEdit.h"

#include "base/mvhSysConsts.h"
#include "base/mvuDateUtils.h"
#include "base/mvuStrUtils.h"
#include "base/uTools.h"
#include "controls/cNCEditInternal.h"
#include "controls/fValidateSingleForm.h"
#include "platform/rtl/SysUtils.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mv {

namespace ncedit_detail {

// An encoded field keeps only the characters of the scrambler's table.
const QString UnencodableText =
    QStringLiteral("Die Zeichen %s können in diesem verschlüsselten Feld nicht gespeichert werden");

// The characters of Text that the scrambler cannot carry (it folds them onto one character of its table),
// each once, in their order; empty when the text survives scrambling.
QString unencodableCharacters(const QString &Text)
{
    const QStringView table = ScramblerTableA();
    QString result;
    // The result keeps first occurrences only, and the second test is what drops repeats: with a
    // table that holds just letters, "a1b21" gives "12".
    for (const QChar c : Text) {
        if (!table.contains(c) && !result.contains(c))
            result += c;
    }
    return result;
}

// A quoted list of the characters for messages; control characters by name.
QString characterList(const QString &Characters)
{
    // Works on single characters and names each one. The text "\r\n\tx" first gives Zeilenumbruch
    // twice, then Tabulator and "x" in quotes; other control characters show their decimal code,
    // so character 7 becomes #7.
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
    // CR and LF share one name, so without this a single CR LF pair would be listed as two line
    // breaks.
    names.removeDuplicates();
    return names.join(QStringLiteral(", "));
}

} // namespace ncedit_detail

using namespace ncedit_detail;

namespace {

const QString InvalidInputText =
    QStringLiteral("Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch");
const QString EmptyFieldText = QStringLiteral("Das Feld %s darf keinen leeren Inhalt haben !");

// The label of the same parent whose buddy is the control.
QLabel *focusLabelOf(const QWidget *Control)
{
    // Validate takes the field's name for its message from this label, and changeEvent enables and
    // disables it together with the control. A control without a parent has no siblings and so no
    // label.
    const QWidget *owner = Control->parentWidget();
    if (!owner)
        return nullptr;
    // Only direct children of the parent are searched, so a label nested in another container is
    // not found even if its buddy is this control.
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
    // The pairs must go first. If lone CRs were replaced before them, each CR LF would turn into
    // two line feeds. In this order "a\r\nb\rc" becomes "a\nb\nc".
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

// The text that shows the result of a formula in full and reads back to it: whole numbers in digits,
// numbers in the user's form without exponent and with every digit they need, hours as hours text, dates
// with their time.
QString formulaResultText(const TNCEValue &Value, TFormatType Format)
{
    // The member of Value that is read depends on Kind. A kind without a case here gives an empty
    // text.
    switch (Value.Kind) {
    case vtInt:
        return IntToStr(Value.intValue);
    case vtDouble: {
        if (Format == fmtHugeTime)
            return DaysToHoursText(Value.dblValue);
        // The C locale writes a point and no group separators, so exchanging the point is all that
        // is needed: 1234.5 becomes "1234,5" with a decimal comma. The shortest form has just
        // enough digits to read back as the same double.
        QString text = QLocale::c().toString(Value.dblValue, 'f', QLocale::FloatingPointShortest);
        return text.replace(QLatin1Char('.'), formatSettings().DecimalSeparator);
    }
    // The fraction of a date value is its time of day. 45000.0 equals its truncated value and
    // shows the date alone, while 45000.25 also shows 06:00:00.
    case vtDateTime:
        return FormatDateTime(Value.dtmValue == std::trunc(Value.dtmValue) ? QStringLiteral("dd.mm.yyyy")
                                                                           : QStringLiteral("dd.mm.yyyy hh:nn:ss"),
                              Value.dtmValue);
    default:
        return QString();
    }
}

} // namespace

// ---- Editing flow -----------------------------------------------------------------------------------------

void TCustomNCEdit::focusInEvent(QFocusEvent *AEvent)
{
    // A popup menu or a message window on top does not end the edit.
    if (!FPendingMessage.isEmpty() || AEvent->reason() == Qt::PopupFocusReason) {
        PlatformFocusIn(AEvent);
        return;
    }
    FGotFocus = true;
    // Back after a refused leave, the typed text stays so that the user can correct it.
    const bool refused = FEditState == esEdit && FErrorType != etNone;
    // The old state has to be read before this assignment. A successful leave sets esDisplay, so
    // esEdit together with an error at this point means that the last leave was refused.
    FEditState = esEdit;
    if (!refused)
        DisplayValue();
    // The text at entry is kept so that leaving or EndEdit can tell whether the search text really
    // changed before OnSearchChange is raised.
    if (FControlMode == cmSearch)
        FSearchTextAtEntry = GetText();
    // After a click the caret stays where the mouse put it; entering by keyboard or from code
    // selects the whole text.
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

// Leaving is decided in PrepareLeaveControl. If it agrees, the control returns to its display
// state; if not, the state stays esEdit, the typed text remains, and the focus is asked back by a
// posted event.
void TCustomNCEdit::focusOutEvent(QFocusEvent *AEvent)
{
    // While a message is pending, its window takes and returns the focus. Running the leave check
    // for those moves would validate the same input again and could raise the next message from
    // within the first.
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
        // The platform part runs even for a refused leave, because the widget really loses the
        // focus here. FHasFocus and the smart help entries stay as they are, since the control is
        // to be entered again.
        PlatformFocusOut(AEvent);
        // The request is posted and not carried out at once, so the focus change in progress can
        // finish first. A zero event number means that nothing is posted.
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
    // The control may have been hidden or disabled between posting and delivery of the request, so
    // its ability to take the focus is tested only now.
    if (isEnabled() && isVisible() && focusPolicy() != Qt::NoFocus && window()->isEnabled())
        setFocus(Qt::OtherFocusReason);
}

// Finishes the input without a focus change. Unlike focusOutEvent it leaves FEditState as it is,
// and on refusal it takes the focus directly, because no focus change is under way here.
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
    // The text is stored before the event is posted, because a non-empty FPendingMessage also
    // tells the focus handlers to stand back until the message has been shown. An empty text posts
    // nothing, so a refusal without a message stays silent.
    FPendingMessage = AMessage;
    if (!AMessage.isEmpty())
        QCoreApplication::postEvent(this, new WindowMessageEvent(UM_NCE_SHOWPENDINGMESSAGE, 0, 0));
}

void TCustomNCEdit::ShowPendingMessage()
{
    // The member keeps its text while the message is on screen, so focus events caused by the
    // message window do not count as entering or leaving the control. It is cleared only
    // afterwards.
    const QString message = FPendingMessage;
    try {
        if (OnDisplayError) {
            OnDisplayError(this, message);
        } else if (!message.isEmpty()) {
            TValidateSingleForm form(this, message);
            form.ShowModal();
        }
    } catch (...) {
        // A text left behind after an exception would keep the focus handlers switched off for
        // good.
        FPendingMessage.clear();
        throw;
    }
    FPendingMessage.clear();
}

// Returns true when the control may be left. The order is formula, conversion, check against the
// field, then OnValidate; only after these are the text, the history, the value and the record
// touched. Outside search mode a refusal in these checks sets an error, hands over a message and
// returns false with the typed text unchanged.
bool TCustomNCEdit::PrepareLeaveControl()
{
    // The destructor resets the flag on each way out, including an exception from a handler. The
    // flag itself is raised only just before OnValidate.
    struct Restore {
        bool &flag;
        ~Restore() { flag = false; }
    } restore{FInValidation};

    const TNCEDataType type = FFormat.FDataType;
    TNCEValue value;
    // The result of a formula goes on as the number it is; the text only shows it.
    bool formula = false;
    if (FControlMode == cmOnline) {
        const QString text = GetText().trimmed();
        // Only date, integer and double fields calculate. In other fields a text such as "=A" is
        // ordinary input and goes to ConvertInput with its equals sign.
        if (text.startsWith(QLatin1Char('=')) &&
            (type == dtDateTime || type == dtInteger || type == dtDouble)) {
            // EvaluateFormula can fail in two ways: false leaves the message empty and leads to
            // etEvalTerm with the general text, while EInvalidInput brings its own text and leads
            // to etInvalidValue.
            QString message;
            try {
                formula = EvaluateFormula(type, text.mid(1), value);
            } catch (const EInvalidInput &e) {
                message = e.message();
            }
            if (!formula) {
                // Said as for any refused entry; the formula stays as typed for correcting.
                if (message.isEmpty())
                    SetError(etEvalTerm, 0);
                else
                    SetError(etInvalidValue, -1);
                PostPendingMessage(message.isEmpty() ? InvalidInputText : message);
                return false;
            }
        }
    }

    // An error from an earlier attempt must be gone before the conversion. The later tests for
    // etNone then show whether this attempt has already set a more specific error, which must not
    // be overwritten.
    SetError(etNone, 0);

    // Search mode ends here: no value is converted, OnValidate and OnExit are not called and no
    // record is written. KeyDown marks the filter invalid on each key, so the state after this
    // parse decides whether the control can be left.
    if (FControlMode == cmSearch) {
        Parse(QString(), QString(), nullptr);
        return FFilterState != fsInvalid;
    }

    QString message;
    // A formula has already delivered its value. Converting the text as well would fail, since the
    // text still begins with "=".
    if (!formula && !ConvertInput(type, GetText(), value, &message)) {
        if (FErrorType == etNone)
            SetError(etInvalidValue, -1);
        PostPendingMessage(message.isEmpty() ? InvalidInputText : message);
        return false;
    }

    // A value the bound field cannot hold stays in the control as an input error; writing it would fail.
    // The value the field already holds is no input: passing through never traps the focus.
    if (const QString refused = NCEVEqual(value, FValue) ? QString() : FieldRefusal(value); !refused.isEmpty()) {
        if (FErrorType == etNone)
            SetError(etInvalidValue, -1);
        PostPendingMessage(refused);
        return false;
    }

    // An unchanged value is not validated again unless FPermanentValidate asks for it. The
    // comparison is NCEVEqualText here but NCEVEqual in the field check above.
    if (OnValidate && (FPermanentValidate || !NCEVEqualText(value, FValue))) {
        NCEVClearNull(value, type);
        // FTempValue gets the value before the handler runs, so code called from the handler can
        // find the new value while FValue still holds the old one.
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

    // The result replaces the formula only once it is taken: a refused one stays as typed.
    if (formula)
        WriteOwnText(formulaResultText(value, FFormat.FFormatType));

    if (FFormat.FControlType != ctCombo)
        AddToHistory();

    if (FTextToValue) {
        // The flag is lowered before SetValue so that taking over the value no longer counts as
        // part of the validation.
        FInValidation = false;
        SetValue(value);
    }

    // OnExit runs after the value has been taken over but before the record is updated, so a
    // handler sees the new value and can still act ahead of the write.
    if (OnExit)
        OnExit(this);

    // The field is written only for a bound, changed control that is not read-only. Edit comes
    // first because the data set must be in edit mode before the record is updated.
    if (FValueToField && IsBound() && Modified() && !FReadOnly) {
        try {
            Edit();
            FDataLink->updateRecord();
        } catch (...) {
            // If the write fails, the focus returns to the control with the input in it, and the
            // exception goes on to the caller.
            setFocus();
            throw;
        }
    }
    return true;
}

// Keeps the newest text at index 0. With room for 3 and the entries A, B, C, a new D gives n = 2,
// moves B to index 2 and A to index 1, and C drops out: D, A, B. Entering B instead finds it at
// index 1 and swaps it with A: B, A, C.
void TCustomNCEdit::AddToHistory()
{
    // Without room for one entry there is no history to keep.
    if (FMaxHistroyItems <= 0)
        return;
    const QString text = GetText();
    // The last slot of a full history is left out of the search. It is overwritten by the shift
    // below, so a text that stands there still does not end up in the list twice.
    const int n = std::min(FHistory.count(), FMaxHistroyItems - 1);
    for (int i = 0; i < n; ++i) {
        if (FHistory[i] == text) {
            FHistory.exchange(i, 0);
            return;
        }
    }
    // While there is room, the list first grows by one empty entry; the shift writes by index and
    // needs that slot to exist.
    if (n >= FHistory.count())
        FHistory.add(QString());
    // The shift runs from the end to the front. In the other direction each step would overwrite
    // the entry that the next one has to copy.
    for (int i = n; i > 0; --i)
        FHistory.setString(i, FHistory[i - 1]);
    FHistory.setString(0, text);
}

bool TCustomNCEdit::Validate(const QString &TextValue, TNCEValue &AValue, QString &MessageText)
{
    bool result = true;
    if (!FFormat.FAllowNull && TextValue.trimmed().isEmpty()) {
        // The message names the field by its label without colons, then by the field name, and by
        // the object name when both are empty. A label "Ort:" gives "Das Feld Ort darf keinen
        // leeren Inhalt haben !".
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
    // Without CheckAlways, a value that still equals FOldValue is not validated again; the answer
    // is then just whether the text could be converted.
    if (!CheckAlways && NCEVEqualText(value, FOldValue))
        return converted;
    const bool result = Validate(GetText(), value, MessageText);
    // The general error is set only if none is present, so a more specific one set during
    // conversion or by the handler is kept.
    if (!result && FErrorType == etNone)
        SetError(etInvalidValue, -1);
    return result;
}

void TCustomNCEdit::SetError(TNCEErrorType AErrorType, int AErrorNumber)
{
    // The state and the colours are updated before any handler runs, so the hook and OnError
    // already see the new error. Clearing with etNone stops after the recolouring, without a beep
    // or event.
    FErrorType = AErrorType;
    FErrorNumber = AErrorNumber;
    UpdateColors(true);
    if (AErrorType == etNone)
        return;
    if (BeepOnError)
        beep();
    // The global hook comes first and can set handled, which keeps the error from the control's
    // own OnError.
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
    // The order of the tests is the precedence: an error shows even on a disabled or read-only
    // control, and the mode counts only when none of the earlier states applies.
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
    // Without default colours or without a palette the current colours stay, and only the button
    // is painted again.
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
    // The host supplies the script for this control and event name. An empty script means that
    // nothing is attached to the event, and it is not run.
    FScriptHost->GetEventScript(this, AEventName, script, -1);
    if (!script.isEmpty())
        FScriptHost->RunScript(this, script);
}

void TCustomNCEdit::DoBeforeUpdate()
{
    // The assigned handler runs before the script of the same event, and either may be missing.
    // DoAfterUpdate and DoValueChange keep the same order.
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
    // Without a handler Value and Ok remain as the caller set them, so the caller must give both a
    // valid start value. The same holds for Text and Ok in DoValueToText.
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
    // The dirty mark and OnChange apply to every text change. FIgnoreChanges holds back only the
    // part between them: the pending update, the notice to the data link, completion and
    // replacement.
    FValueDirty = true;
    if (!FIgnoreChanges) {
        FAfterUpdatePending = true;
        FTextChanged = true;
        if (IsBound())
            FDataLink->modified();
        // The permission is good for one change. keyPressEvent grants it for a typed character,
        // and clearing it here keeps later changes from code or by Backspace from being completed.
        const bool completionAllowed = FCompletionAllowed;
        FCompletionAllowed = false;

        const QString text = GetText();
        if (FFormat.FAutoExpand && FEditState == esEdit && !text.isEmpty() &&
            FFormat.FControlType != ctCombo && completionAllowed) {
            // AddToHistory puts the newest entry at index 0, so this loop starts with the oldest
            // and the oldest match wins.
            for (int i = FHistory.count() - 1; i >= 0; --i) {
                const QString &entry = FHistory[i];
                if (entry.startsWith(text, Qt::CaseInsensitive)) {
                    // The user's own letters stay as typed and only the rest comes from the entry.
                    // "be" with the entry "Berlin" gives "berlin" with 4 characters selected from
                    // position 2, so the next key overwrites the suggestion.
                    WriteOwnText(text + entry.mid(text.length()));
                    EditSetSelection(int(text.length()), int(entry.length() - text.length()));
                    break;
                }
            }
        }

        if (FAutoReplace && FEditState == esEdit && !text.isEmpty() && FFormat.FControlType != ctCombo &&
            g_autoReplace) {
            // The text is read again because completion may have changed it since the first
            // reading.
            const QString current = GetText();
            const int caret = EditCursorPosition();
            // A blank just typed ends the word. With "ab xy " and the caret at 6, end is 5 and
            // start is 3, so "xy" is looked up in lower case.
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
                    // The rest from end on still begins with the blank. If "xy" is replaced by
                    // "xyz", "ab xy " becomes "ab xyz " and the caret goes to 3 + 3 + 1 = 7,
                    // behind that blank.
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
    // An existing selection is extended or cut to the word that ends where it ends. For "Hallo
    // mfg" with the caret at 9 the search stops at the blank and selects 3 characters from
    // position 6. Right after a delimiter the selection is empty.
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
        // The focus is noted before the editor becomes the focus proxy, so that it can be handed
        // to the editor at the end.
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
        ApplyLengthLimit(int(GetText().length()));
        // The editor is filled before the two connections are made, so this first text does not
        // come back as a change by the user.
        FLines->setPlainText(linesText(GetText()));
        FLines->installEventFilter(this);
        // Both hold the same lines; a text with CR LF (as stored by other programs) is shown with line
        // feeds and stays as it is until the user changes it.
        connect(FLines, &QPlainTextEdit::textChanged, this, [this] {
            // Both directions compare the texts in line feed form before writing. This ends the
            // echo between the two widgets after one step and keeps a stored CR LF from being
            // rewritten just by being shown.
            if (FLines && FLines->toPlainText() != linesText(GetText()))
                setText(FLines->toPlainText());
        });
        connect(this, &QLineEdit::textChanged, FLines, [this] {
            if (FLines && FLines->toPlainText() != linesText(GetText())) {
                FLines->setPlainText(linesText(GetText()));
                // Setting the whole text puts the caret at the start, so it is moved back to the
                // end, where typing would go on.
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
        // The member is cleared before the editor is deleted. The event filter and the Edit...
        // helpers then already use the one-line edit if events arrive during the removal.
        FLines = nullptr;
        lines->removeEventFilter(this);
        setFocusProxy(nullptr);
        const bool focused = lines->hasFocus();
        delete lines;
        ApplyLengthLimit(int(GetText().length()));
        if (focused)
            setFocus();
    }
}

// Returning true keeps an event from the editor. A key first runs through the control's own
// keyPressEvent and reaches the editor only when PlatformKeyPress sends it on with FForwardingKey
// set. Focus events are handled in the control and then also left to the editor.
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
        // The composed text is filtered in place, and the editor then inserts what is left of it.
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
        // The editor gets a plain Return in place of the original key, because Ctrl+Enter with its
        // modifier would not break the line there.
        QKeyEvent lineBreak(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        FForwardingKey = true;
        QCoreApplication::sendEvent(FLines, &lineBreak);
        FForwardingKey = false;
        AEvent->accept();
        return;
    }
    // The flag marks the key as already processed: LinesEvent then lets the editor have it instead
    // of calling keyPressEvent again, which would recurse.
    FForwardingKey = true;
    QCoreApplication::sendEvent(FLines, AEvent);
    FForwardingKey = false;
}

void TCustomNCEdit::PlatformFocusIn(QFocusEvent *AEvent)
{
    // With the line editor in place this edit is only the text store behind it. Its own focus
    // handling is skipped, so it does not show a caret or selection of its own.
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
    // The text cursor rejects positions outside the document and stays where it was, so the
    // position is limited to the text first.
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
    // The first call sets the anchor and the second moves only the caret, so the caret ends up
    // behind the selection. With 5 characters, a start of 3 and a length of 10 select positions 3
    // to 5.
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
    // Any key makes the parsed filter out of date. PrepareLeaveControl parses it again before the
    // control is left.
    if (FControlMode == cmSearch)
        FFilterState = fsInvalid;
    const int key = AEvent->key();
    const Qt::KeyboardModifiers mods = AEvent->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;

    if (key == Qt::Key_Escape) {
        // Shift+Esc cancels the edit of the whole data set; Esc alone leaves the data set to the
        // character part, which resets only this control. keyPressEvent lets Esc go on although
        // this returns true.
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
    // Ctrl+Alt+J stores the selected text as an auto text. Ctrl+J selects the word before the
    // caret and inserts its expansion over that selection.
    if (key == Qt::Key_J && ctrl && GetAutoTextProvider(provider)) {
        if (alt) {
            provider->StoreAutoText(EditSelectedText());
            return true;
        }
        SelectWordBeforeCaret();
        QString expansion = provider->ExpandAutoText(EditSelectedText(), 1);
        // A one-line control cannot show line breaks, so each CR LF becomes a blank; the line
        // editor gets line feeds instead.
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
        // The open popup gets the key first, as a copy that starts out not accepted. Whether the
        // copy comes back accepted then shows if the popup used the key, and the original stays
        // untouched for the control.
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
    // The handler can change the character or set it to null. Null means here and in the callers
    // that the key is used up and must not reach the text.
    if (OnKeyPress)
        OnKeyPress(this, Key);
    if (Key.isNull())
        return;
    if (!IsBound()) {
        // Esc gives up what was typed: the stored value is shown again. With nothing typed it goes on to
        // the window (a dialog closes).
        const bool typed = FErrorType != etNone || (FTextChanged && GetText() != FLastDisplayedText);
        if (Key.unicode() == 27 && FControlMode != cmSearch && FEditState == esEdit && typed) {
            SetError(etNone, 0);
            DisplayValue();
            EditSelectAll();
            Key = QChar();
        }
        return;
    }
    const char16_t c = Key.unicode();
    // The filter covers the codes 32 to 255. The calculation signs pass it at any place so that a
    // formula can be started, and inside a formula TypingFormula lets the other characters
    // through.
    if (!QStringLiteral("*+-/=").contains(Key) && c >= 32 && c <= 255 && FDataLink->field() &&
        !TypingFormula(Key)) {
        if (!IsValidChar(Key)) {
            const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
            // A currency field also takes letters and blanks although its number format rejects
            // them as characters.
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
        // For a bound control Esc resets the data link, which drops the typed input. The character
        // is then used up and does not go on to the window.
        FDataLink->reset();
        EditSelectAll();
        Key = QChar();
    }
}

bool TCustomNCEdit::TypingFormula(QChar Key) const
{
    // The text as it will be with the character in place of the selection: a formula after "=" is read
    // by the evaluator on leaving, which needs its parentheses, names and separators.
    const QString text = GetText();
    // With "=2" and the caret at 2, a "(" gives "=2(" and counts as formula input. With the caret
    // at 0 an "x" gives "x=2", which does not begin with "=", so the normal filter applies.
    const int start = EditHasSelection() ? EditSelectionStart() : EditCursorPosition();
    const int end = EditHasSelection() ? EditSelectionEnd() : start;
    const QString typed = text.left(start) + Key + text.mid(end);
    return typed.trimmed().startsWith(QLatin1Char('=')) && start > int(typed.indexOf(QLatin1Char('=')));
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
        // KeyPress gets each character by reference and may replace it or set it to null. The
        // event is rewritten only if something changed, with its replacement range kept.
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
        // The data set must be in edit mode before the text changes. Paste brings no character of
        // its own, so KeyPress cannot do this for it.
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
    // Backspace, Enter and Esc get fixed character codes here, so KeyPress does not depend on what
    // text the platform delivers for them. Other keys pressed with Ctrl bring no character and go
    // straight to the editor.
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
    // Only characters that extend a word allow completion. After Backspace removes the suggested
    // part of "Berlin", "Be" would otherwise be completed again at once and could not be
    // shortened.
    FCompletionAllowed = (c >= 32 && c <= 126) || QStringLiteral("äÄüÜöÖ,.-;:_@").contains(key);
    KeyPress(key);
    if (key.isNull()) {
        // A rejected key causes no text change that would use up the permission, so it is
        // withdrawn here. Otherwise the next change from code would be completed.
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
    // The user types in the line editor, so a change of the read-only state has to be passed on to
    // it.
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
    // The number is tested for zero first, so that an unset one is not taken for an event type.
    // The same goes for the smart help event below.
    if (WMRefocusAgain && type == WMRefocusAgain) {
        RefocusAgain();
        return true;
    }
    if (WMSM_CHECKSMARTHELPDISPLAY && type == WMSM_CHECKSMARTHELPDISPLAY) {
        // The focus is read on delivery and not when the event was posted, so the entries match
        // the present state.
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
        // An index outside the currency list, such as -1, selects the default currency.
        SetActualCurrency(index >= 0 && index < CurrencyCount() ? CurrencyCodeAt(index)
                                                                : GetDefaultCurrency());
        return true;
    }
    case UM_NCE_GETCURRENCYINDEX:
        // The answer goes back in the event itself, so it is available only to a sender that uses
        // a TControlMessage and sends it directly. Any other event with this number is taken
        // without an answer.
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
        // A press counts as inside on this control, on the popup or its children, or on anything
        // in the popup's window. The event is not consumed, so a press elsewhere still reaches its
        // target while the popup is told to end.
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

// Goes through one table of entries. An entry is registered if its condition holds and the control
// is active, otherwise removed, so a call with Active false removes them all and repeated calls
// bring the register up to date.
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
    // The register keeps the actions beyond this call, so they hold a guarded pointer that becomes
    // null when the control is destroyed. Each action tests it before use.
    QPointer<TCustomNCEdit> self(this);
    // Builds the action for both save entries, which differ only in the tag passed to the hook.
    // The value is read when the action runs, not when it is registered.
    const auto saveDefault = [self](int tag) {
        return [self, tag](QObject *, const QString &) {
            DefaultValueHookSet &hooks = defaultValueHooks();
            if (self && hooks.SaveDefaultValueHook)
                hooks.SaveDefaultValueHook(self, self->DefaultValueName(), self->AsString(), tag);
        };
    };
    // An entry has either an action or the name of a wizard form; the other one stays empty. The
    // caption is also the key under which the entry is registered and removed, so both calls must
    // use the same text.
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
        // The update bracket is closed on an exception as well, so the register does not remain in
        // its updating state.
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

} // namespace mv
