#pragma once
// The tagged value of the data-entry controls (TNCEValue), its kinds and the pure routines that build,
// convert and compare such values. The text conversions read the process-wide format settings.
#include "base/mvhFormatUtils.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Event.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <cstdint>

class QObject;

namespace mv {

// Which payload of a TNCEValue is valid.
enum TNCEValueType : uint8_t { vtInt, vtDouble, vtString, vtBool, vtDateTime, vtNull };
// The data type a control or a lookup column declares.
enum TNCEDataType : uint8_t { dtString, dtDateTime, dtInteger, dtDouble };

// One value of one of five kinds, or Null. The setters write the kind and the payload; only NCEVFromString
// writes the text, so a value that once held a text keeps it (stale) under another kind. Read strValue
// only when Kind is vtString.
struct TNCEValue {
    QString strValue;
    TNCEValueType Kind = vtNull;
    union {
        int64_t intValue = 0;
        double dblValue;
        bool booValue;
        TDateTime dtmValue;
    };
};

// ---- Controls ---------------------------------------------------------------------------------------------
// The types of the typed edit and its descendants (one byte each).

class TPIData;
class TCustomControlUnit;

// Text alignment of a control.
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// The button of the control: none, an arrow that drops a list or calendar, or a "..." / glyph button
// whose click is the owner's business.
enum TNCEControlType : uint8_t { ctEdit, ctCombo, ctUser };
// esEdit while the control has the focus and shows the editing text, esDisplay otherwise.
enum TNCEEditState : uint8_t { esEdit, esDisplay };
// The search text's filter: none (empty text), invalid (changed or not parsable), or current.
// The values live in a namespace of their own, since the frame styles of the platform also have an
// fsNone: write TNCEFilterState::fsNone.
namespace mvhNCEUtils {
enum TNCEFilterState : uint8_t { fsNone, fsInvalid, fsValid };
}
using mvhNCEUtils::fsInvalid;
using mvhNCEUtils::fsValid;
using mvhNCEUtils::TNCEFilterState;
enum TNCEErrorType : uint8_t { etNone, etParse, etInvalidValue, etOutOfList, etEvalTerm, etInvalidField };
enum TPublishMode : uint8_t { pmNone, pmPublished };
// The search operations a control allows; a set of them is a bit set (bit 0 foEqual ... bit 4 foSet).
enum TFilterOperation : uint8_t { foEqual, foLike, foLessGreaterEqual, foBetween, foSet };
using TFilterOperations = uint8_t;
constexpr TFilterOperations FilterOperationBit(TFilterOperation Op)
{
    return TFilterOperations(1u << Op);
}
constexpr TFilterOperations AllFilterOperations = 31;

// The format settings of a typed edit, handed over whole between controls.
struct TNCEFormat {
    bool FOverride = false; // not read by the controls
    TAlignment FAlignment = taLeftJustify;
    TNCEDataType FDataType = dtString;
    TFormatType FFormatType = fmtText;
    QString FTextFormat; // user format text (fmtUserDefined and number masks)
    TNCEControlType FControlType = ctEdit;
    bool FLimitToList = false;     // only list entries are accepted
    bool FAutoExpand = false;      // type-ahead completion
    TPIData *FPopupData = nullptr; // list source, not owned
    bool FAllowNull = true;
    bool FAllowEditing = true; // keys are processed at all
    QString FValueUnit;
    TCustomControlUnit *FControlUnit = nullptr; // not read from the record by the controls
};

// ---- Setters ---------------------------------------------------------------------------------------------

// Kind vtNull, payload zeroed; the text is left as it was.
void NCEVNull(TNCEValue &V);
void NCEVFromInteger(TNCEValue &V, int64_t Value);
void NCEVFromDouble(TNCEValue &V, double Value);
void NCEVFromDateTime(TNCEValue &V, TDateTime Value);
void NCEVFromBoolean(TNCEValue &V, bool Value);
void NCEVFromString(TNCEValue &V, const QString &Value);
// By the Variant's type: Empty and Null give Null (empty text); the integer types vtInt (a UInt64 beyond
// the Int64 range vtDouble); Single, Double, Currency and the "FMTBcd" custom type vtDouble; Date and the
// "SQLTimeStamp" custom type vtDateTime; the three string kinds vtString; Boolean vtBool; anything else
// (arrays, other custom types) an empty vtString.
TNCEValue NCEVFromVariant(const Variant &V);
// vtInt from decimal text, vtDouble and vtDateTime from float text in the process settings (a date as its
// serial number), each 0 when invalid; vtString the text; vtBool true exactly for "J"; vtNull Null.
TNCEValue NCEVFromText(const QString &Text, TNCEValueType Kind);
// The Variant's text (empty for Null) through NCEVFromText.
TNCEValue NCEVFromVariantText(const Variant &V, TNCEValueType Kind);
// A Null value gets the payload of the data type cleared (empty text for dtString, else 0); it stays Null.
// A non-Null value is left alone.
void NCEVClearNull(TNCEValue &V, TNCEDataType DataType);

// ---- Conversions -----------------------------------------------------------------------------------------
// The kind of the source decides; invalid texts give 0, false or the empty text. A kind outside the six
// (a corrupt record) raises Exception "<routine>: Unbekannter TNCEValue!".

// Integers in decimal, doubles as FloatToStr, Booleans "Ja"/"Nein", dates "dd.mm.yyyy" (time dropped).
QString NCEVToString(const TNCEValue &V);
// Doubles and dates truncated toward zero (ERangeError beyond the Int64 range); true gives -1.
int64_t NCEVToInteger(const TNCEValue &V);
// Texts through SignedTextToFloat, 0 on any failure; true gives -1.
double NCEVToDouble(const TNCEValue &V);
// Texts through the tolerant date parser (ParseDateTimeText of stored text, AM/PM off), 0 unless it
// succeeds; a Boolean gives 0.
TDateTime NCEVToDateTime(const TNCEValue &V);
// Numbers and dates: not 0. Texts: true for the words of NCEValueBooleanWords, upper-cased and whole.
bool NCEVToBoolean(const TNCEValue &V);
// vtInt an Int64, vtDouble a Double, vtString a string, vtBool a Boolean, vtDateTime a Date Variant;
// Null a Null Variant.
Variant NCEVToVariant(const TNCEValue &V);
// A value of the target kind made with the conversion to that kind (target vtNull gives Null). An unknown
// kind raises "NCEVConvert: Unbekannter TNCEValueType!".
TNCEValue NCEVConvert(const TNCEValue &V, TNCEValueType Kind);
// dtString -> vtString, dtDateTime -> vtDateTime, dtInteger -> vtInt, dtDouble -> vtDouble.
TNCEValueType NCEDataTypeToNCEValueType(TNCEDataType DataType);
// Trimmed; a leading "-" negates DigitTextToFloat of the rest. Raises where DigitTextToFloat does.
double SignedTextToFloat(const QString &Text);
// 0 unless the text is non-empty and made only of 0-9, "," and "."; otherwise StrToFloat in the process
// settings, which raises EConvertError on a misplaced separator ("1.234,5" under German settings).
double DigitTextToFloat(const QString &Text);

// The words that NCEVToBoolean reads as true (each between "|"). Not the list of the value formats.
inline constexpr char16_t NCEValueBooleanWords[] = u"|J|JA|Y|YES|ON|1|TRUE|WAHR|";

// ---- Comparisons -----------------------------------------------------------------------------------------

// False when the kinds differ; two Nulls are the same; texts exactly (NCEVSame) or ignoring case
// (NCEVSameText). vtInt 1 and vtDouble 1.0 are not the same.
bool NCEVSame(const TNCEValue &A, const TNCEValue &B);
bool NCEVSameText(const TNCEValue &A, const TNCEValue &B);
// The Same test, or else Null against a blank value (empty text, integer, double or date 0; never a
// Boolean): NCEVEqual(Null, 0) is true, NCEVEqual(Null, false) is false.
bool NCEVEqual(const TNCEValue &A, const TNCEValue &B);
bool NCEVEqualText(const TNCEValue &A, const TNCEValue &B);
// Null, integer 0, double or date 0 and the empty text; a Boolean is never empty.
bool NCEVIsEmpty(const TNCEValue &V);

// ---- Default-value hooks ---------------------------------------------------------------------------------

// Handlers for the default-value commands of the poly-input control: all empty after start-up, and
// nothing in this program sets them. The control is passed as its QObject; the tag is the menu entry's.
struct DefaultValueHookSet {
    MethodRef<bool(QObject *Control, const QString &Name, int Tag)> DefaultValueExistsHook;
    MethodRef<void(QObject *Control, const QString &Name, QString &Text, int Tag)> LoadDefaultValueHook;
    MethodRef<void(QObject *Control, const QString &Name, const QString &Text, int Tag)> SaveDefaultValueHook;
    MethodRef<void(QObject *Control, const QString &Name, int Tag)> DeleteDefaultValueHook;
};
DefaultValueHookSet &defaultValueHooks();

// Module start-up and end: both clear the default-value hooks.
void startNCEUtils();
void finishNCEUtils();

} // namespace mv
