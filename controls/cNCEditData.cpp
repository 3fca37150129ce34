// The typed edit bound to a data set: the field data link, the filter links, loading the field into the
// control and writing the value back.
#include "controls/cNCEdit.h"

#include "base/mvhDBUtils.h"
#include "base/mvhSysTypes.h"
#include "base/mvuSysUtils.h"
#include "base/uTools.h"
#include "controls/cNCEditInternal.h"
#include "data/mvuDBUtils.h"
#include "platform/rtl/FieldType.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <limits>

namespace mv {

using namespace ncedit_detail;

namespace {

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

// The enum value is the index into the name table, so the table must keep the order of TFieldType.
// A value beyond the table comes back as its number. UpdateData puts the result into its message
// for a field type it cannot write.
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
    return Type == ftString || Type == ftFixedChar || Type == ftBlob || isWideFieldType(Type) ||
           (isMemoFieldType(Type) && Type != ftOraClob);
}

// The integer columns a value is written to: every width but the counter the database fills itself.
bool isWritableIntegerField(TFieldType Type)
{
    // LoadField asks the wider isIntegerFieldType instead, so a counter is still loaded and shown
    // as a number.
    return isIntegerFieldType(Type) && Type != ftAutoInc;
}

} // namespace

// ---- TNCEFieldDataLink ------------------------------------------------------------------------------------

TNCEFieldDataLink::TNCEFieldDataLink(TCustomNCEdit *AEdit) : FEdit(AEdit)
{
    setControl(AEdit);
}

// With an open data set the name is looked up: a hit clears the error, a miss sets etInvalidField.
// While there is no open data set nothing can be checked, and only the colours are brought up to
// date.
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
            // The unknown name is removed from the link. A later check then finds an empty name
            // and returns above, leaving the error as it is.
            setFieldName(QString());
            FEdit->SetError(etInvalidField, -2);
        }
    } else {
        FEdit->UpdateColors(false);
    }
}

void TNCEFieldDataLink::activeChanged()
{
    // The check comes before the inherited handling, so an unknown field name is already gone from
    // the link when the base class reacts.
    CheckFieldName();
    db::FieldDataLink::activeChanged();
}

void TNCEFieldDataLink::dataEvent(db::TDataEvent Event, qintptr Info)
{
    db::FieldDataLink::dataEvent(Event, Info);
    if (Event != db::dePropertyChange)
        return;
    // Info is a bit field here. The low six bits count only when 64 and 128 are both set: 193 (128
    // + 64 + 1) makes the edit read-only, 192 makes it writable, 64 alone changes nothing.
    if ((Info & 64) && (Info & 128))
        FEdit->SetReadOnly((Info & 63) != 0);
    // Tested independently of the bits above: 256 alone only recomputes the state, while 449 (256
    // + 193) does both, in this order.
    if (Info & 256)
        FEdit->RefreshReadOnly();
}

// ---- Filter links -----------------------------------------------------------------------------------------

TmvFilterLinkItem::TmvFilterLinkItem(Collection *ACollection) : CollectionItem(ACollection) {}

void TmvFilterLinkItem::assign(const CollectionItem &Source)
{
    // The pointer form of dynamic_cast gives null for an item of another class, which then goes to
    // the base class.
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

// ---- Data binding -----------------------------------------------------------------------------------------

void TCustomNCEdit::SetDataSource(db::DataSource *Value)
{
    FDataLink->setDataSource(Value);
    // The read-only state of a bound edit depends on the source's autoEdit, so a new source means
    // computing it again.
    if (IsBound())
        RefreshReadOnly();
}

void TCustomNCEdit::SetDataField(const QString &Value)
{
    FDataLink->setFieldName(Value);
    // Sensing needs the field object itself. As long as the link has none for this name, the edit
    // keeps its present data type and format.
    if (FTypeSensing && FDataLink->field())
        ApplyTypeSensing(FDataLink->field());
}

void TCustomNCEdit::SetDataFieldSub(const QString &Value)
{
    if (Value == FDataFieldSub)
        return;
    FDataFieldSub = Value;
    // LoadField reads the field only while this flag is false; without the reset the value of the
    // former sub-field would stay.
    FValueLoaded = false;
    LoadField();
}

void TCustomNCEdit::SetDataLink(db::DataSource *ASource, const QString &AField, const QString &ASubField)
{
    // The source comes first so that the field name is looked up in the new data set and type
    // sensing sees its field. The sub-field comes last and loads the value only if its name
    // differs from the present one.
    SetDataSource(ASource);
    SetDataField(AField);
    SetDataFieldSub(ASubField);
}

// Derives data type and display format from the column. ftBCD, ftCurrency, ftDate and ftTime are
// asked for by name ahead of the general float and date tests, so those cannot claim them; keep
// this order when adding a type.
void TCustomNCEdit::ApplyTypeSensing(db::Field *AField)
{
    const TFieldType fieldType = AField->dataType();
    TNCEDataType type = dtString;
    TFormatType format = fmtText;
    if (isTextFieldType(fieldType)) {
        // dtString and fmtText
    } else if (isWritableIntegerField(fieldType) || fieldType == ftBoolean || fieldType == ftBCD) {
        // A boolean column is thus edited as a number, but LoadField and UpdateData go by the
        // field's own type and still convert it as a boolean.
        type = dtInteger;
        format = fmtInteger;
    } else if (fieldType == ftCurrency) {
        type = dtDouble;
        format = fmtCurrency;
    } else if (isFloatFieldType(fieldType)) {
        // With decimals: the plain number format shows none, so 2,25 would be shown as 2.
        type = dtDouble;
        format = fmtFormattedNumber;
    } else if (fieldType == ftDate) {
        type = dtDateTime;
        format = fmtShortDate;
    } else if (fieldType == ftTime) {
        type = dtDateTime;
        format = fmtShortTime;
    } else if (isDateTimeFieldType(fieldType)) {
        type = dtDateTime;
        format = fmtDateTime;
    } else {
        // Thrown before the setters below run, so the edit keeps its former data type and format.
        throw Exception(QStringLiteral("Das Datenbankfeld hat einen unbekannter Datentyp!"));
    }
    // Must be worked out before SetDataType puts the new type in place; afterwards there would be
    // no difference left to see.
    const bool typeChanged = type != FFormat.FDataType;
    SetDataType(type);
    SetFormatType(format);
    // The field was loaded under the old type: load it again as a value of the new one.
    if (typeChanged && IsBound())
        ReloadData();
}

// If the edit is unbound or FFieldToValue is off, the text is emptied and the value counts as not
// loaded. RefreshReadOnly treats a bound edit in that state as read-only.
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
    // IsBound is asked first because the data source is dereferenced right after it.
    if (IsBound() && FDataLink->dataSource()->state() == db::dsInsert)
        InsertDefault();
}

void TCustomNCEdit::ReloadData()
{
    FValueLoaded = false;
    LoadField();
}

// Brings the field, or one named entry of its text, into the edit. The field is read only while
// FValueLoaded is false, but a bound edit clears its error and, outside search mode, refreshes its
// display on every call.
void TCustomNCEdit::LoadField()
{
    if (!IsBound())
        return;
    // The former flag is restored instead of being set to false, so a nested call does not end the
    // loading state of the outer one. The destructor does this on every way out, also when a
    // setter throws.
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
                // FValueLoaded stays false on this path, so RefreshReadOnly below locks the edit
                // and the next LoadField tries again.
                subFieldFailed = true;
            } else {
                QString text = field->asString();
                if (!FEncodeString.isEmpty())
                    text = UnscrambleText(text, FEncodeString);
                // The column text is unscrambled as a whole and only then split into entries, the
                // reverse of what UpdateData does.
                TDataStringList list;
                list.setCommaText(text);
                // The column holds only text, so the edit's own data type decides how the entry is
                // read. For a plain field further down, the field's type decides.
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
            // If reading throws, FValueLoaded stays false and RefreshReadOnly below makes the edit
            // read-only, so nobody types over a value that was never shown.
            try {
                const Variant value = field->value();
                if (value.isEmpty() || value.isNull()) {
                    // Null is kept apart from 0 and the empty text, so that UpdateData can write
                    // it back as null.
                    SetValue(nullValue());
                } else {
                    const TFieldType type = field->dataType();
                    if (isIntegerFieldType(type)) {
                        SetAsInteger(field->asLargeInt());
                    } else if (type == ftBoolean) {
                        SetAsBoolean(field->asBoolean());
                    } else if (isFloatFieldType(type)) {
                        SetAsDouble(field->asFloat());
                    } else if (isDateTimeFieldType(type)) {
                        SetAsDateTime(field->asDateTime());
                    } else {
                        QString text = field->asString();
                        if (!FEncodeString.isEmpty())
                            text = UnscrambleText(text, FEncodeString);
                        SetAsString(text);
                    }
                }
                // Reached only after a setter has succeeded. The setters may mark the edit as
                // changed, but a value that came from the field needs no writing back.
                SetModified(false);
                FValueLoaded = true;
            } catch (...) {
                // A value that does not load leaves the control as it was.
            }
        }
        // Has to follow the loading, as the result depends on FValueLoaded.
        RefreshReadOnly();
    }
    SetError(etNone, 0);
    // The error text of a sub-field that cannot be read stays visible.
    if (FControlMode != cmSearch && !subFieldFailed)
        DisplayValue();
}

// Writes FValue to the field or to the named entry of its text. A value refused by an exception
// never reaches SetModified(false), so the edit still counts as changed.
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
            // The other entries share this column. The present text is therefore read, one entry
            // replaced and the whole list written back; writing the own value alone would lose the
            // rest.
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
                // A null text is stored as an empty entry.
                list.WriteString(FDataFieldSub, FValue.Kind == vtNull ? QString() : NCEVToString(FValue));
                break;
            }
            QString out = list.commaText();
            if (!FEncodeString.isEmpty())
                out = encodedText(out);
            editor->setFieldValue(field, Variant(out));
        }
    } else if (FValue.Kind == vtNull) {
        // Null skips the conversions, the encoding and the type tests below.
        editor->setFieldValue(field, Variant::null());
    } else {
        // Called only by the two text branches. Trimming comes before encoding, so the characters
        // checked and scrambled are exactly those stored.
        const auto textToWrite = [this, &encodedText] {
            QString text = AsStringOf(FValue);
            if (FProperties.AutoTrimText())
                text = Trim(text);
            if (!FEncodeString.isEmpty())
                text = encodedText(text);
            return text;
        };
        if (isWritableIntegerField(type)) {
            const int64_t id = AsIntegerOf(FValue);
            // Stands before setFieldValue so that an exception from the check keeps the number out
            // of the field.
            checkFieldIDAssignment(type, GetComponentPath(*field), id);
            editor->setFieldValue(field, Variant(static_cast<long long>(id)));
        } else if (type == ftBoolean) {
            editor->setFieldValue(field, Variant(AsBooleanOf(FValue)));
        } else if (isFloatFieldType(type) && type != ftBCD) {
            editor->setFieldValue(field, Variant(AsDoubleOf(FValue)));
        } else if (isDateTimeFieldType(type)) {
            editor->setFieldValue(field, Variant::fromDate(AsDateTimeOf(FValue)));
        } else if (isWideFieldType(type)) {
            // This branch must precede the general text test, which accepts the wide types too and
            // would write them without varOleStr.
            editor->setFieldValue(field, Variant::fromString(textToWrite(), varOleStr));
        } else if (isTextFieldType(type)) {
            editor->setFieldValue(field, Variant(textToWrite()));
        } else {
            throw Exception(
                mv::Format(QStringLiteral("Ungültiger Datenbank-Feldtyp (%s)!"), {fieldTypeName(type)}));
        }
    }
    SetModified(false);
}

void TCustomNCEdit::SetMaxLength(int Value)
{
    // A negative length becomes 0, which means no limit of its own: ApplyLengthLimit then looks at
    // the field's size.
    FMaxLength = std::max(Value, 0);
    ApplyLengthLimit(int(GetText().length()));
}

void TCustomNCEdit::PutText(const QString &AText)
{
    // The limit is raised before the text is set. In the other order Qt would cut a longer text to
    // the old limit.
    ApplyLengthLimit(int(AText.length()));
    setText(AText);
}

// FMaxLength takes precedence over the field's size, and the limit is never shorter than the text.
// FMaxLength 10 with 14 characters gives 14; FMaxLength 0 with a text field of size 30 and 5
// characters gives 30.
void TCustomNCEdit::ApplyLengthLimit(int TextLength)
{
    // The lines editor takes any length; the edit behind it must hold all of it.
    int limit = std::numeric_limits<int>::max();
    if (!FLines) {
        // With a sub-field the column's size applies to the whole list, not to the single entry,
        // so it is not used as a limit.
        const db::Field *field = IsBound() && FDataFieldSub.isEmpty() ? FDataLink->field() : nullptr;
        if (FMaxLength > 0)
            limit = FMaxLength;
        else if (field && isTextFieldType(field->dataType()) && field->size() > 0)
            limit = field->size();
    }
    setMaxLength(std::max(limit, TextLength));
}

// Returns the message for a value the field cannot take, or an empty text if there is no
// objection. This allows a check without the exceptions of UpdateData.
QString TCustomNCEdit::FieldRefusal(const TNCEValue &AValue) const
{
    if (!FValueToField || !IsBound())
        return QString();
    // An encoded field stores only what the scrambler gives back unchanged.
    if (!FEncodeString.isEmpty() && AValue.Kind == vtString) {
        // Stands ahead of the sub-field exit below, because entries of an encoded list are
        // scrambled too.
        const QString refused = unencodableCharacters(AValue.strValue);
        if (!refused.isEmpty())
            return mv::Format(UnencodableText, {characterList(refused)});
    }
    const db::Field *field = FDataLink->field();
    if (!field || !FDataFieldSub.isEmpty() || AValue.Kind == vtNull)
        return QString();
    const TFieldType type = field->dataType();
    if (!isWritableIntegerField(type))
        return QString();
    const bool int32Field = isInt32FieldType(type);
    // The number as the field would take it; a number beyond 64 bits fits no integer field.
    bool fits = false;
    try {
        fits = FieldTypeHoldsID(type, AsIntegerOf(AValue));
    } catch (const std::exception &) {
        fits = false;
    }
    if (fits)
        return QString();
    // A formula is named by its result, the number the field would get.
    const QString typed = GetText().trimmed();
    // An entry of =2000000*2000 is reported as its result 4000000000, any other entry just as it
    // was typed.
    const QString number = typed.startsWith(QLatin1Char('=')) ? NCEVToString(AValue) : typed;
    return mv::Format(QStringLiteral("Die Zahl %s passt nicht in das Feld %s: erlaubt sind ganze Zahlen von "
                                     "%s bis %s."),
                      {number, field->fieldName(),
                       int32Field ? QStringLiteral("-2.147.483.647") : QStringLiteral("-9.223.372.036.854.775.808"),
                       int32Field ? QStringLiteral("2.147.483.647") : QStringLiteral("9.223.372.036.854.775.807")});
}

void TCustomNCEdit::RefreshReadOnly()
{
    bool readOnly = FReadOnly;
    if (IsBound()) {
        const db::DataSource *source = FDataLink->dataSource();
        // A bound edit is writable only if its value is loaded, the source starts editing by
        // itself or is already editing, the field can be modified and FReadOnly is off.
        readOnly = !FValueLoaded || (!source->autoEdit() && !FDataLink->editing()) ||
                   !FDataLink->canModify() || FReadOnly;
    }
    if (readOnly == isReadOnly())
        return;
    setReadOnly(readOnly);
    // While the component is loading only the widget's state is set; the notification and the
    // colours are left out.
    if (!FComponentLoading) {
        ReadOnlyChanged();
        UpdateColors(false);
    }
}

void TCustomNCEdit::ReadOnlyChanged() {}

void TCustomNCEdit::Edit()
{
    // FExternalAssignment lets an assignment put the data set into edit mode even though FReadOnly
    // is set.
    if (IsBound() && (!FReadOnly || FExternalAssignment))
        FDataLink->edit();
}

// Does nothing here; EditingChanged calls it when the bound data set is in insert state.
void TCustomNCEdit::InsertDefault() {}

} // namespace mv
