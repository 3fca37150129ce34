// The typed edit in the component stream: its properties and the shared readers and writers of
// enumerations, sets and colours.
#include "controls/cNCEdit.h"

#include "platform/ComponentStream.h"
#include "platform/rtl/SysUtils.h"

namespace mv {

// ---- Streaming --------------------------------------------------------------------------------------------

namespace {

// Compares without regard to case, for property names as well as for values, so "TALEFTJUSTIFY"
// reads the same as "taLeftJustify". The name tables are plain Latin-1 literals and can be
// compared without building a QString for each.
bool isName(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The colour identifiers a form file may carry instead of a number.
struct ColorName {
    TColor color;
    const char *name;
};
// Serves both directions: writeColor searches it by value and readColor by name. writeColor stops
// at the first entry with a matching value, so if two constants shared a value, the earlier name
// would be the one written while both could still be read.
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

// In these string arrays the position is the enumerator's numeric value. The writer indexes the
// array with the enum and the reader casts the found index back, so "taCenter" at index 2 becomes
// TAlignment(2). The order has to follow the enum's declaration; an entry inserted in the middle
// would shift the meaning of those after it, with no error raised.
const char *const alignmentNames[] = {"taLeftJustify", "taRightJustify", "taCenter"};
const char *const controlModeNames[] = {"cmOnline", "cmOffline", "cmSearch"};
const char *const controlTypeNames[] = {"ctEdit", "ctCombo", "ctUser"};
const char *const dataTypeNames[] = {"dtString", "dtDateTime", "dtInteger", "dtDouble"};
// The longest of the positional tables, and the easiest to get out of step: "fmtNumber" has to
// stay at index 12 because the reader turns that index straight into a TFormatType.
const char *const formatTypeNames[] = {
    "fmtText",      "fmtUpperCase",  "fmtLowerCase", "fmtTextShortBool",   "fmtTextLongBool",
    "fmtShortDate", "fmtMediumDate", "fmtLongDate",  "fmtShortTime",       "fmtLongTime",
    "fmtDateTime",  "fmtHugeTime",   "fmtNumber",    "fmtFormattedNumber", "fmtInteger",
    "fmtScience",   "fmtCurrency",   "fmtHex",       "fmtUserDefined"};
const char *const publishModeNames[] = {"pmNone", "pmPublished"};
// Some names here share the "cm" prefix with controlModeNames, but each property searches only its
// own table. "cmOnline" given for Properties.AutoCaseTextMode is therefore rejected as unknown.
const char *const caseModeNames[] = {"cmOff", "cmAllWordsUpperCase"};
const char *const borderStyleNames[] = {"bsNone", "bsSingle"};
// Unlike the arrays above, each entry carries its own bit, so the order here need not follow the
// enum. It decides only the order in which the names are written.
const cNCEdit::FlagName filterOperationNames[] = {
    {FilterOperationBit(foEqual), "foEqual"},
    {FilterOperationBit(foLike), "foLike"},
    {FilterOperationBit(foLessGreaterEqual), "foLessGreaterEqual"},
    {FilterOperationBit(foBetween), "foBetween"},
    {FilterOperationBit(foSet), "foSet"}};

} // namespace

// Returns the position of the first matching name, which is what lets callers cast the result to
// an enum without a range check: it always lies between 0 and the table size minus one. An unknown
// name raises an error instead of falling back to a default.
int cNCEdit::identIndex(std::span<const char *const> names, const QString &ident)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (isName(ident, names[i]))
            return int(i);
    }
    // No return follows, so the function depends on raiseInvalid leaving by exception and not
    // coming back.
    ComponentReader::raiseInvalid(QStringLiteral("unbekannter Wert %1").arg(ident));
}

// Writes the property name, the set tag, one string for each flag present and an empty string as
// the end mark. With foEqual and foBetween set, the strings are "foEqual", "foBetween" and "".
// Only bits that have an entry in the table reach the stream.
void cNCEdit::writeFlagSet(ComponentWriter &writer, const QString &name, uint8_t flags,
                           std::span<const FlagName> names)
{
    writer.writePropName(name);
    writer.writeValueType(TValueType::vaSet);
    for (const FlagName &entry : names) {
        if (flags & entry.flag)
            writer.writeStr(QLatin1String(entry.name));
    }
    // readFlagSet loops until it meets this empty string. Without it the reader would take the
    // data of the next property for set members. It is written for an empty set too.
    writer.writeStr(QString());
}

// Expects the property name to have been consumed already and reads from the value tag to the end
// mark. An empty set gives 0, and a name that occurs twice changes nothing because the bits are
// combined with OR.
uint8_t cNCEdit::readFlagSet(ComponentReader &reader, std::span<const FlagName> names)
{
    // The tag is consumed here, since the members that follow are bare strings without a tag of
    // their own.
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
        // An unknown member aborts the whole read, so the caller never receives a set with some of
        // its members dropped.
        if (!known)
            ComponentReader::raiseInvalid(QStringLiteral("unbekannter Wert %1").arg(item));
    }
}

// Prefers the symbolic name, so a colour such as clWindow stays symbolic in the stream. A colour
// without an entry in the table is written as a number, and readColor accepts both forms.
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
    // Only looks at the tag to choose the form; readInt32 and readIdent still have to find the
    // value complete. Anything that is not an identifier is taken to be a number, and it is up to
    // readInt32 to deal with a wrong type.
    if (reader.nextValue() != TValueType::vaIdent)
        return TColor(reader.readInt32());
    const QString ident = reader.readIdent();
    for (const ColorName &entry : colorNames) {
        if (isName(ident, entry.name))
            return entry.color;
    }
    ComponentReader::raiseInvalid(QStringLiteral("unbekannte Farbe %1").arg(ident));
}

// Writes only what differs from the value tested in each condition: a precision of 2 leaves no
// trace, a precision of 3 is written. A property missing from the stream keeps whatever the
// control already holds, so these literals have to agree with the state of a newly created
// control. Each name written here needs its counterpart in ReadProperty.
void TCustomNCEdit::WriteProperties(ComponentWriter &AWriter) const
{
    using cNCEdit::writeColor;
    // The index is used unchecked, so a new enumerator needs its table entry before a control can
    // be stored with it.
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
    if (FMaxLength != 0)
        AWriter.writeIntegerProperty(QStringLiteral("MaxLength"), FMaxLength);
    if (FMaxHistroyItems != 10)
        AWriter.writeIntegerProperty(QStringLiteral("MaxHistroyItems"), FMaxHistroyItems);
    if (FPermanentValidate)
        AWriter.writeBooleanProperty(QStringLiteral("PermanentValidate"), true);
    if (FPublishMode != pmNone)
        writeIdent("PublishMode", publishModeNames, FPublishMode);
    // clNone stands for no colour of its own and is left out. The name is in the colour table all
    // the same, so a stream that spells it out can be read.
    if (FPublishColor != clNone)
        writeColor(AWriter, QStringLiteral("PublishColor"), FPublishColor);
    // The settings of the nested FProperties object are written flat, with the dot as part of the
    // name. ReadProperty compares the whole dotted string and does not descend into a sub-object.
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

// Applies one property whose name has already been read. True means the name was recognised and
// its value consumed; each branch must read exactly one value, or the stream position is wrong for
// whatever follows. Values go through the setters, in stream order, so a setter that adjusts other
// settings does so during loading too.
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
        // Because this setter also moves the format, a DataType that came after FormatType in the
        // stream could replace the format just read. The writer's order prevents that.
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
        SetMaxLength(AReader.readInt32());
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
        // A new child widget already counts as hidden in Qt, but without the explicit flag, and
        // will appear together with its parent. Calling setVisible(true) on it is unnecessary, and
        // on a widget without a parent it would open a window during loading. Only a control
        // hidden earlier by setVisible(false) passes both tests and is shown again.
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
        // Nothing has been read from the value at this point, so the caller can still offer the
        // name to another reader, such as ReadBorderProperty, or skip the value.
        return false;
    }
    return true;
}

// WriteProperties does not include the border, and ReadProperty does not know its names. A control
// that streams its border has to call this method and ReadBorderProperty in addition to those two.
// No border and Ctl3D switched on are the values left out.
void TCustomNCEdit::WriteBorderProperties(ComponentWriter &AWriter) const
{
    if (FBorderStyle != TNCEBorderStyle::bsNone)
        AWriter.writeIdentProperty(QStringLiteral("BorderStyle"),
                                   QLatin1String(borderStyleNames[size_t(FBorderStyle)]));
    if (!FCtl3D)
        AWriter.writeBooleanProperty(QStringLiteral("Ctl3D"), false);
}

// Follows the same contract as ReadProperty: true once the value is consumed, false with the value
// untouched, so the two can be tried one after the other in either order.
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
