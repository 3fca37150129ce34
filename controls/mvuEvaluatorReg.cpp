/*
 * Supplies functions for the expression evaluator and registers them by name and parameter count.
 * A handler typically reads its parameters from the list, passes them to a helper routine or
 * computes the result itself, and returns a new literal node. Many handlers store one parameter in
 * a local before reading the next, because C++ leaves the evaluation order of call arguments open
 * and the locals fix it from left to right. The table at the end ties names to handlers, and
 * startEvaluatorReg registers it row by row. Application values, lookup sources, connections and
 * hooks are fetched at call time and may be absent.
 */
#include "controls/mvuEvaluatorReg.h"

#include "base/mvhAppConsts.h"
#include "base/mvhDBUtils.h"
#include "base/mviDataSet.h"
#include "base/mvuAppUtils.h"
#include "base/mvuDateUtils.h"
#include "base/mvuDblUtils.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuHashUtils.h"
#include "base/mvuStrUtils.h"
#include "base/mvuSysUtils.h"
#include "controls/mvcEvaluator.h"
#include "controls/mvcPIData.h"
#include "controls/mvuAppValues.h"
#include "controls/mvuEvaluatorUtils.h"
#include "controls/mvuExpressions.h"
#include "controls/mvuPaymentUtils.h"
#include "data/mvuDBUtils.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <QStringList>
#include <algorithm>
#include <climits>
#include <cmath>

namespace mv {

namespace {

using Node = std::unique_ptr<TExpression>;
using Params = TParameterList;

const QString lineBreak = QStringLiteral("\r\n");

// The five small factories from here on wrap a result in a literal node that the caller owns. The
// factory a handler picks decides the type of its result, so changing it changes what the
// surrounding expression receives.
Node text(const QString &value)
{
    return std::make_unique<TStringLiteral>(value);
}

Node number(double value)
{
    return std::make_unique<TFloatLiteral>(value);
}

// Keeps the serial number as a date literal instead of a float literal. TIMEDIFFERENCE and
// TIMEDIFFERENCENUM compute the same difference and differ only in this choice.
Node date(TDateTime value)
{
    return std::make_unique<TDateTimeLiteral>(value);
}

Node integer(int64_t value)
{
    return std::make_unique<TIntegerLiteral>(value);
}

Node boolean(bool value)
{
    return std::make_unique<TBooleanLiteral>(value);
}

// Integer readings are 64-bit while the routines take 32-bit counts and positions: clamp rather than
// let a large value wrap round to a small one.
int int32Of(int64_t value)
{
    // For example 4294967297 becomes INT_MAX here, where a plain cast to 32 bits would leave 1.
    return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// The optional trailing parameter at Index read as text, else Default.
QString textOr(Params *P, int Index, const QString &Default)
{
    // The count decides, not the content: a separator passed as an empty text stays empty and does
    // not bring back the default.
    return P->Count() > Index ? P->AsString(Index) : Default;
}

// Removes the space character wherever it stands, not just at the ends; tabs and line breaks stay.
QString withoutBlanks(QString value)
{
    value.remove(QLatin1Char(' '));
    return value;
}

// Halves to the even neighbour; beyond 64 bits an invalid operation, as the runtime's Round.
int64_t roundHalfEven(double value)
{
    // nearbyint follows the current rounding mode, which by default sends halves to the even
    // neighbour: 2.5 gives 2 and 3.5 gives 4.
    const double rounded = std::nearbyint(value);
    // The upper bound is exclusive because 2^63 itself no longer fits into int64_t. The test is
    // written as a negated range so that NaN, for which both comparisons are false, also raises
    // instead of reaching the cast.
    if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
        throw EInvalidOp(QStringLiteral("Ungültige Gleitkommaoperation"));
    return static_cast<int64_t>(rounded);
}

// ---- Numbers ----------------------------------------------------------------------------------------------

Node fnCNR1(TXEvaluator *, Params *P)
{
    return number(VarToDoubleNonZero(Variant(P->AsFloat(0))));
}

Node fnCINT(TXEvaluator *, Params *P)
{
    // Blanks around the number are removed first; text that is no whole number, such as "abc",
    // gives 0 rather than an error.
    return integer(StrToIntDef(Trim(P->AsString(0)), 0));
}

Node fnCNR0(TXEvaluator *, Params *P)
{
    return number(VarToDoubleOrZero(Variant(P->AsFloat(0))));
}

Node fnProzent(TXEvaluator *, Params *P)
{
    const double base = P->AsFloat(0);
    const double part = P->AsFloat(1);
    // The first parameter is the base and the second the part, and the result is a fraction: 200
    // and 50 give 0.25. A base of 0 gives 0 so that no division by zero takes place.
    return number(base == 0 ? 0.0 : part / base);
}

Node fnCalcDB(TXEvaluator *, Params *P)
{
    return number(MarginPercent(P->AsFloat(0), P->AsFloat(1)));
}

// Adds up amounts cumulatively by level. With the amounts 100, 10, 5, 3 and 2, level 0 gives 100,
// level 1 gives 110, level 2 gives 115, levels 3 to 98 give 118 and level 99 or above gives 120.
// Parameters above the level are not read.
Node fnGetFullAmount(TXEvaluator *, Params *P)
{
    const int64_t level = P->AsInteger(0);
    double amount = P->AsFloat(1);
    if (level >= 1)
        amount += P->AsFloat(2);
    if (level >= 2)
        amount += P->AsFloat(3);
    if (level >= 3)
        amount += P->AsFloat(4);
    if (level >= 99)
        amount += P->AsFloat(5);
    return number(amount);
}

Node fnGetHashCode(TXEvaluator *, Params *P)
{
    return integer(mvHashText(P->AsString(0), 0));
}

Node fnNot0(TXEvaluator *, Params *P)
{
    const QString value = P->AsString(0);
    // Just the exact text "0" becomes empty; "0,00" or a zero with a blank beside it is returned
    // unchanged.
    return text(value == QLatin1String("0") ? QString() : value);
}

// ---- Dates and times --------------------------------------------------------------------------------------

Node fnDate(TXEvaluator *, Params *)
{
    return date(Date());
}

Node fnYear(TXEvaluator *, Params *P)
{
    return integer(YearOfDate(P->AsFloat(0)));
}

Node fnMonth(TXEvaluator *, Params *P)
{
    return integer(MonthOfDate(P->AsFloat(0)));
}

Node fnDay(TXEvaluator *, Params *P)
{
    return integer(DayOfDate(P->AsFloat(0)));
}

Node fnMonthName(TXEvaluator *, Params *P)
{
    static const char *const names[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    const int64_t month = P->AsInteger(0);
    // The range test guards the array index, so month 0 or 13 gives an empty text. Month 3 reads
    // names[2]; fromUtf8 is needed for the umlaut in that name.
    return text(month >= 1 && month <= 12 ? QString::fromUtf8(names[month - 1]) : QString());
}

Node fnDtmIIf(TXEvaluator *, Params *P)
{
    // Both branches are read whatever the condition says, so an exception raised by the branch
    // that is not chosen still leaves the function. STRIIF works the same way.
    const bool condition = P->AsBoolean(0);
    const TDateTime whenTrue = P->AsDateTime(1);
    const TDateTime whenFalse = P->AsDateTime(2);
    return date(condition ? whenTrue : whenFalse);
}

Node fnGroupDateValue(TXEvaluator *, Params *P)
{
    return integer(GroupDateValue(P->AsDateTime(0)));
}

Node fnGroupDateValueDays(TXEvaluator *, Params *P)
{
    return integer(GroupDateValueDays(P->AsDateTime(0)));
}

Node fnGroupDateDisplay(TXEvaluator *, Params *P)
{
    return text(GroupDateDisplay(P->AsDateTime(0)));
}

Node fnGroupDateDisplayDays(TXEvaluator *, Params *P)
{
    return text(GroupDateDisplayDays(P->AsDateTime(0)));
}

Node fnFormatDate(TXEvaluator *, Params *P)
{
    const double value = P->AsFloat(0);
    const QString pattern = P->AsString(1);
    // A serial number of 0 or below counts as "no date" and prints as an empty text instead of a
    // date around the end of 1899. FORMATDATETIME, WORKWEEK and SORTDATE keep the same rule.
    return text(value <= 0 ? QString() : FormatDateTime(pattern, value));
}

// The pattern comes first here, unlike FORMATDATE.
Node fnFormatDateTime(TXEvaluator *, Params *P)
{
    const QString pattern = P->AsString(0);
    const double value = P->AsFloat(1);
    return text(value <= 0 ? QString() : FormatDateTime(pattern, value));
}

Node fnWorkWeek(TXEvaluator *, Params *P)
{
    const double value = P->AsFloat(0);
    return text(value <= 0 ? QString() : IntToStr(WorkWeekOf(value)));
}

Node fnSortDate(TXEvaluator *, Params *P)
{
    const double value = P->AsFloat(0);
    // The fields run from year to second with fixed widths, so comparing the texts also orders
    // them by time: 5 March 2024, 14:07:09 becomes 20240305140709. "nn" stands for minutes, as
    // "mm" is the month.
    return text(value <= 0 ? QString() : FormatDateTime(QStringLiteral("yyyymmddhhnnss"), value));
}

Node fnTimeDifference(TXEvaluator *, Params *P)
{
    const double from = P->AsFloat(0);
    // The second parameter is subtracted from the first, in days: 10.75 and 10.5 give 0.25, which
    // is six hours. The result is negative when the second one is later.
    return date(from - P->AsFloat(1));
}

Node fnTimeDifferenceNum(TXEvaluator *, Params *P)
{
    const double from = P->AsFloat(0);
    return number(from - P->AsFloat(1));
}

Node fnSQLDate(TXEvaluator *, Params *P)
{
    // There is no test for 0 or below here, unlike in SORTDATE, so a zero date is formatted like
    // any other.
    return text(FormatDateTime(SQLDateFormat, P->AsDateTime(0)));
}

Node fnLongTime(TXEvaluator *, Params *P)
{
    return text(DaysToHoursText(P->AsFloat(0)));
}

// ---- Texts ------------------------------------------------------------------------------------------------

Node fnTrim(TXEvaluator *, Params *P)
{
    return text(Trim(P->AsString(0)));
}

Node fnTrimNL(TXEvaluator *, Params *P)
{
    return text(PrependLineBreak(P->AsString(0)));
}

Node fnTrimNLR(TXEvaluator *, Params *P)
{
    return text(TrimAppendLineBreak(P->AsString(0)));
}

Node fnStrIIf(TXEvaluator *, Params *P)
{
    const bool condition = P->AsBoolean(0);
    const QString whenTrue = P->AsString(1);
    const QString whenFalse = P->AsString(2);
    return text(condition ? whenTrue : whenFalse);
}

Node fnFormat(TXEvaluator *, Params *P)
{
    // The type of the first parameter selects the formatter, so the same pattern parameter is a
    // number pattern for floats and integers and a date pattern for dates. Strings and booleans
    // leave the switch and come back as plain text, without the pattern being read.
    switch (P->ExprType(0)) {
    case ttFloat:
    case ttInteger: {
        const double value = P->AsFloat(0);
        return text(FormatFloat(P->AsString(1), value));
    }
    case ttDateTime: {
        const TDateTime value = P->AsDateTime(0);
        return text(FormatDateTime(P->AsString(1), value));
    }
    case ttString:
    case ttBoolean:
        break;
    }
    return text(P->AsString(0));
}

Node fnFormatFloat(TXEvaluator *, Params *P)
{
    // The pattern is the first parameter here, while FORMAT expects the value first.
    const QString pattern = P->AsString(0);
    return text(FormatFloat(pattern, P->AsFloat(1)));
}

Node fnGetToken(TXEvaluator *, Params *P)
{
    // TakeToken works on a local copy, so whatever it does to the text does not reach the
    // parameter.
    QString source = P->AsString(0);
    return text(TakeToken(source, P->AsString(1)));
}

Node fnExtractLine(TXEvaluator *, Params *P)
{
    const QString source = P->AsString(0);
    return text(ExtractTextLine(source, int32Of(P->AsInteger(1))));
}

Node fnCopy(TXEvaluator *, Params *P)
{
    const QString source = P->AsString(0);
    const int from = int32Of(P->AsInteger(1));
    // The form with two parameters asks for the largest possible count, which means the rest of
    // the text: COPY of "abcdef" from position 3 gives "cdef". Positions start at 1.
    const int count = P->Count() > 2 ? int32Of(P->AsInteger(2)) : INT_MAX;
    return text(Copy(source, from, count));
}

Node fnExtractTextPart(TXEvaluator *, Params *P)
{
    return text(ExtractBracketText(P->AsString(0)));
}

Node fnReduce(TXEvaluator *, Params *P)
{
    const QString source = P->AsString(0);
    return text(ReduceText(source, int32Of(P->AsInteger(1))));
}

Node fnHTMLCR(TXEvaluator *, Params *P)
{
    return text(TextToHTMLBreaks(P->AsString(0)));
}

Node fnHTMLCode(TXEvaluator *, Params *P)
{
    return text(HTMLEncodeText(P->AsString(0)));
}

Node fnBinStrToHex(TXEvaluator *, Params *P)
{
    // The text is converted to ANSI first, so the hexadecimal digits describe its ANSI bytes and
    // not the UTF-16 units of the QString.
    return text(AnsiBytesToHex(ToAnsiString(P->AsString(0))));
}

Node fnStrCombine(TXEvaluator *, Params *P)
{
    const QString first = P->AsString(0);
    const QString second = P->AsString(1);
    const QString separator = textOr(P, 2, QString());
    return text(CombineTermArray({first, second}, separator, false, QString()));
}

Node fnReplace(TXEvaluator *, Params *P)
{
    const QString source = P->AsString(0);
    const QString old = P->AsString(1);
    return text(ReplaceAllText(source, old, P->AsString(2)));
}

Node fnReplaceAll(TXEvaluator *, Params *P)
{
    // "#13#10" is how a template writes a line break.
    const auto breakOf = [](const QString &value) {
        // The whole parameter must equal the marker; a longer text that merely contains "#13#10"
        // is used literally.
        return value == QLatin1String("#13#10") ? lineBreak : value;
    };
    const QString source = P->AsString(0);
    const QString old = breakOf(P->AsString(1));
    return text(ReplaceAllText(source, old, breakOf(P->AsString(2))));
}

// %1%, %2%, ... replaced in turn by the second, third, ... parameter; a later round also sees what the
// earlier ones put in.
QString replaceNumberedVariables(Params *P, bool Rtf)
{
    // The first parameter is the template, so the loop index matches the number in the
    // placeholder: the template "%1% of %2%" with "3" and "7" becomes "3 of 7". Placeholders
    // numbered beyond the given parameters stay in the text.
    QString result = P->AsString(0);
    for (int i = 1; i < P->Count(); ++i) {
        QString value = P->AsString(i);
        // Only the inserted value is escaped. The template is left as it is, because escaping it
        // would turn its own RTF markup into visible text.
        if (Rtf)
            value = EscapeRTFText(value);
        // Searching with both percent signs keeps %1% from matching the beginning of %10%.
        result = ReplaceAllStr(result, QLatin1Char('%') + IntToStr(i) + QLatin1Char('%'), value);
    }
    return result;
}

Node fnVarReplace(TXEvaluator *, Params *P)
{
    return text(replaceNumberedVariables(P, false));
}

Node fnVarReplaceRTF(TXEvaluator *, Params *P)
{
    return text(replaceNumberedVariables(P, true));
}

Node fnForceRTF(TXEvaluator *, Params *P)
{
    const QString source = P->AsString(0);
    // The table registers this function with one or three parameters, so font and size are given
    // together or both take the defaults.
    if (P->Count() < 3)
        return text(ForceRTF(source, QStringLiteral("Times New Roman"), 12));
    const QString font = P->AsString(1);
    return text(ForceRTF(source, font, int32Of(P->AsInteger(2))));
}

Node fnFileExists(TXEvaluator *, Params *P)
{
    return boolean(FileExists(P->AsString(0)));
}

// ---- Name=value texts -------------------------------------------------------------------------------------

QString delimitedValue(Params *P)
{
    const QString list = P->AsString(0);
    const QString name = P->AsString(1);
    return GetDelimitedValue(list, name, textOr(P, 2, QStringLiteral(",")));
}

Node fnValueOutOf(TXEvaluator *, Params *P)
{
    return text(delimitedValue(P));
}

Node fnFloatValueOutOf(TXEvaluator *, Params *P)
{
    // The conversion happens after the lookup, so whatever text delimitedValue returns for an
    // absent name goes through the tolerant conversion too.
    return number(StrToFloatTolerant(delimitedValue(P)));
}

Node fnDateValueOutOf(TXEvaluator *, Params *P)
{
    return date(StrToDateTimeTolerant(delimitedValue(P)));
}

Node fnNameOutOf(TXEvaluator *, Params *P)
{
    const QString list = P->AsString(0);
    return text(NameOfValue(list, P->AsString(1)));
}

Node fnValue(TXEvaluator *, Params *P)
{
    const QString list = P->AsString(0);
    return text(CommaTextValue(list, P->AsString(1)));
}

Node fnDtmValue(TXEvaluator *, Params *P)
{
    const QString list = P->AsString(0);
    // The value is fetched as a float and used directly as the serial number of the date; it is
    // not parsed as a date text.
    return date(CommaTextFloatValue(list, P->AsString(1)));
}

Node fnNamesOf(TXEvaluator *, Params *P)
{
    const QString list = P->AsString(0);
    // Without a second parameter the names are joined with CR LF; VALUESOF uses the same default
    // for the values.
    return text(JoinNames(list, textOr(P, 1, lineBreak)));
}

Node fnValuesOf(TXEvaluator *, Params *P)
{
    const QString list = P->AsString(0);
    return text(JoinValues(list, textOr(P, 1, lineBreak)));
}

Node fnBulkReplaceName(TXEvaluator *, Params *P)
{
    const QString list = P->AsString(0);
    const QString map = P->AsString(1);
    // The table also registers a form with two parameters, for which this flag counts as false.
    const bool dropUnmapped = P->Count() > 2 ? P->AsBoolean(2) : false;
    return text(MapNames(list, map, dropUnmapped));
}

// ---- Persons, addresses and phones ------------------------------------------------------------------------

// The first Count parameters as texts; those the call does not have are empty.
QStringList texts(Params *P, int Count)
{
    // The list ends up with exactly Count entries, so handlers can index a[0] to a[Count - 1]
    // without a check. A PERSON call with four parameters thus leaves a[4] empty. A handler that
    // reads a further index must raise the Count it passes.
    QStringList result;
    for (int i = 0; i < Count; ++i)
        result << (i < P->Count() ? P->AsString(i) : QString());
    return result;
}

Node fnPerson(TXEvaluator *, Params *P)
{
    const QStringList a = texts(P, 5);
    return text(FormatPersonName(a[0], a[1], a[2], a[3], a[4]));
}

Node fnZuHanden(TXEvaluator *, Params *P)
{
    const QStringList a = texts(P, 5);
    // The order changes on the way: the second parameter of the expression is passed on fourth,
    // after the third and fourth. Keep this mapping when touching either side, because with
    // nothing but QString arguments the compiler would not notice a swap.
    return text(FormatAttentionLine(a[0], a[2], a[3], a[1], a[4]));
}

Node fnEinzelAnrede(TXEvaluator *, Params *P)
{
    return text(SalutationWord(P->AsString(0)));
}

Node fnGAnrede(TXEvaluator *, Params *P)
{
    const QStringList a = texts(P, 7);
    return text(FormatLetterSalutation(a[0], a[1], a[2], a[3], a[4], a[5], a[6]));
}

Node fnGArztAnrede(TXEvaluator *, Params *P)
{
    const QString kind = P->AsString(0);
    return text(FormatDoctorSalutation(kind, P->AsString(1), QString()));
}

Node fnGAnredeEx(TXEvaluator *, Params *P)
{
    const QStringList a = texts(P, 10);
    // Parameters 10 and 11 are read directly, without the padding that texts gives, which holds
    // because this handler is registered only with exactly 12 parameters.
    const int64_t id = P->AsInteger(10);
    const QString keyColumn = P->AsString(11);
    return text(
        FormatLetterSalutationEx(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], id, keyColumn));
}

Node fnGAnredeDB(TXEvaluator *, Params *P)
{
    const int64_t addressID = P->AsInteger(0);
    return text(LetterSalutationFromDB(addressID, P->AsInteger(1)));
}

Node fnOrtsName(TXEvaluator *, Params *P)
{
    const QStringList a = texts(P, 3);
    return text(FormatPlaceName(a[0], a[1], a[2]));
}

Node fnPostOrtsName(TXEvaluator *, Params *P)
{
    const QStringList a = texts(P, 3);
    return text(FormatPostalPlace(a[0], a[1], a[2]));
}

Node fnTelefon(TXEvaluator *, Params *P)
{
    const QStringList a = texts(P, 4);
    return text(
        FormatPhoneNumber(a[0], a[1], a[2], a[3], QStringLiteral(" "), QStringLiteral("-"), false, false));
}

Node fnInternationalPhone(TXEvaluator *, Params *P)
{
    const QStringList a = texts(P, 4);
    return text(FormatPhoneInternational(a[0], a[1], a[2], a[3], QStringLiteral(" ")));
}

Node fnTelefon2(TXEvaluator *, Params *P)
{
    const QStringList a = texts(P, 4);
    return text(FormatPhoneLocal(a[0], a[1], a[2], a[3], QStringLiteral(" "), QStringLiteral(" ")));
}

Node fnTelefon3(TXEvaluator *, Params *P)
{
    const QStringList a = texts(P, 6);
    // Also registered with four parameters; a[4] and a[5] are then empty texts.
    return text(FormatPhoneFull(a[0], a[1], a[2], a[3], a[4], a[5]));
}

// ---- Passwords and scrambling -----------------------------------------------------------------------------

Node fnEncodePwd(TXEvaluator *, Params *P)
{
    const QString password = P->AsString(0);
    // Encodes first and then converts to the stored form. DECODEPWD takes the two steps in the
    // opposite order, so a change to one handler needs its counterpart in the other.
    return text(ToStoredPassword(EncodePassword(password, P->AsString(1))));
}

Node fnDecodePwd(TXEvaluator *, Params *P)
{
    const QString stored = P->AsString(0);
    return text(DecodePassword(FromStoredPassword(stored), P->AsString(1)));
}

Node fnDechiffre(TXEvaluator *, Params *P)
{
    const QString source = P->AsString(0);
    return text(UnscrambleText(source, P->AsString(1)));
}

Node fnChiffreEx(TXEvaluator *, Params *P)
{
    const QString source = P->AsString(0);
    return text(ScrambleTextAlt(source, P->AsString(1)));
}

Node fnGeneratePwd(TXEvaluator *, Params *P)
{
    return text(GeneratePatternPassword(P->AsString(0)));
}

// ---- Position tables --------------------------------------------------------------------------------------

Node fnTVAktPos(TXEvaluator *, Params *P)
{
    return text(FormatSelectedPositions(P->AsString(0)));
}

Node fnTVAktPosName(TXEvaluator *, Params *P)
{
    return text(SelectedPositionNames(P->AsString(0)));
}

Node fnTVAktPosWert(TXEvaluator *, Params *P)
{
    return number(SelectedPositionsTotal(P->AsString(0)));
}

Node fnTVAktPosCode(TXEvaluator *, Params *P)
{
    const QString table = P->AsString(0);
    return text(SelectedPositionCodes(table, P->AsString(1)));
}

// ---- Application, lookup and database ---------------------------------------------------------------------

Node fnAppValue(TXEvaluator *, Params *P)
{
    // Upper-casing makes the kind independent of case, so "int", "INT" and "#int#" select the same
    // branch.
    const QString kind = UpperCase(P->AsString(0));
    const QString key = P->AsString(1);
    // The store is null before its module starts and after it ends; the known kinds then give an
    // empty text or 0.
    TAppValues *values = GlobalAppValues;
    if (kind == QLatin1String("STR") || kind == QLatin1String("#STR#"))
        return text(values ? values->ReadString(key, QString()) : QString());
    if (kind == QLatin1String("INT") || kind == QLatin1String("#INT#"))
        return integer(values ? values->ReadInteger(key, 0) : 0);
    // Stored text that is no number raises EConvertError in this branch, whereas the integer
    // branch above gives 0 for it.
    if (kind == QLatin1String("DBL") || kind == QLatin1String("#DBL#"))
        return number(values ? values->ReadDouble(key, 0) : 0.0);
    // An unknown kind gives a visible marker instead of an error: "xyz" produces "#APPVALUE:XYZ#".
    return text(QStringLiteral("#APPVALUE:") + kind + QLatin1Char('#'));
}

Node fnTranslate(TXEvaluator *, Params *P)
{
    const QString sourceName = P->AsString(0);
    const QString key = P->AsString(1);
    TTranslatorList *translators = TranslatorList();
    TPIData *source = translators ? translators->FindTranslator(sourceName) : nullptr;
    // With no translator list or no source of that name, the key itself is shown, so the
    // expression still yields something readable.
    if (!source)
        return text(key);
    // False for MustExist lets a key the source does not find fall back to its own text, in line
    // with the missing-source case above.
    return text(source->DisplayTextFromKey(Variant(key), false));
}

// The evaluator's own connection, else the application's default one (either may be empty).
std::shared_ptr<ImvDBConnection> connectionOf(TXEvaluator *Evaluator)
{
    std::shared_ptr<ImvDBConnection> connection = Evaluator ? Evaluator->Connection() : nullptr;
    return connection ? connection : DefaultConnection;
}

Node fnSetOf(TXEvaluator *Evaluator, Params *P)
{
    const QString sql = P->AsString(0);
    const QString field = P->AsString(1);
    const QString separator = textOr(P, 2, QStringLiteral(","));
    // The temporary shared pointer lives until the end of the full expression, so the connection
    // stays alive during the query although only the raw pointer is passed. That pointer is null
    // when neither connection exists.
    return text(GetFieldValuesText(connectionOf(Evaluator).get(), sql, field, QString(), separator));
}

Node fnSetOfWithCaption(TXEvaluator *Evaluator, Params *P)
{
    const QString sql = P->AsString(0);
    const QString field = P->AsString(1);
    const QString caption = P->AsString(2);
    const QString separator = textOr(P, 3, QStringLiteral(","));
    const QString list = GetFieldValuesText(connectionOf(Evaluator).get(), sql, field, QString(), separator);
    // The caption appears only in front of a non-empty list: "Items: " and "a,b" give "Items:
    // a,b", while an empty list gives an empty text without the caption. Trim also removes blanks
    // at the outer ends of the combined text.
    return text(list.isEmpty() ? list : Trim(caption + list));
}

Node fnSQLPeek(TXEvaluator *Evaluator, Params *P)
{
    // The evaluator of the call comes first, then the global one. With neither, the result is a
    // null node and not a literal, unlike in the other handlers.
    TXEvaluator *evaluator = Evaluator ? Evaluator : GlobalEvaluator;
    return evaluator ? evaluator->SQLPeek(P) : nullptr;
}

Node fnGetMTBFromTPT(TXEvaluator *, Params *P)
{
    // The database lookup behind this function is reached through a hook; while none is set the
    // function gives 0, and the QR data functions below give an empty text in the same case.
    return integer(MTBFromTPTHook ? MTBFromTPTHook(P->AsInteger(0)) : 0);
}

Node fnGetMTBFromVERK(TXEvaluator *, Params *P)
{
    return integer(MTBFromVERKHook ? MTBFromVERKHook(P->AsInteger(0)) : 0);
}

Node fnGetQRDataFromRCH(TXEvaluator *, Params *P)
{
    return text(QRDataFromRCHHook ? QRDataFromRCHHook(P->AsInteger(0)) : QString());
}

Node fnGetQRDataFromEAJ(TXEvaluator *, Params *P)
{
    return text(QRDataFromEAJHook ? QRDataFromEAJHook(P->AsInteger(0)) : QString());
}

// ---- Payment data -----------------------------------------------------------------------------------------

Node fnFormatIBAN(TXEvaluator *, Params *P)
{
    const QString iban = P->AsString(0);
    // Groups of four are the default; the clamp keeps a huge group size from wrapping round to a
    // small or negative one.
    const int groupSize = P->Count() > 1 ? int32Of(P->AsInteger(1)) : 4;
    return text(FormatIBANGroups(iban, groupSize));
}

Node fnBBNNummer(TXEvaluator *, Params *P)
{
    return text(BuildBBNNumber(P->AsString(0), QStringLiteral("00"), QStringLiteral("900614")));
}

Node fnCalculatePaymentQRText(TXEvaluator *, Params *P)
{
    // BIC and IBAN are often written in blocks, so blanks are removed before they go into the
    // payload; the name and the two texts keep theirs.
    const QString bic = withoutBlanks(P->AsString(0));
    const QString iban = withoutBlanks(P->AsString(1));
    const QString name = P->AsString(2);
    // The amount is passed on as a whole number of ten-thousandths: 12.34 becomes 123400. Rounding
    // also absorbs the small binary error of the multiplication, which a plain cast would cut off
    // downwards.
    const int64_t amount = roundHalfEven(P->AsFloat(3) * 10000);
    const QString remittance = P->AsString(4);
    const QString information = P->AsString(5);
    // One character per payload byte, so a QR encoder writing the text back as ANSI gets the UTF-8 bytes.
    return text(fromAnsi(BuildEPCPaymentText(bic, iban, name, amount, remittance, information)));
}

// One row for each accepted parameter count. A function with an optional parameter therefore has
// several rows with the same handler, while GANREDE uses the count to choose between handlers: 6
// or 7, 12, and 2 parameters lead to three different ones. A handler may read no index beyond the
// smallest count registered for it unless it checks Count or goes through texts or textOr.
struct Registration {
    const char *name;
    TEvaluatorFunction function;
    // The number of parameters, or -1 for the functions that take a varying number.
    int32_t count;
};

// In the library's registration order.
const Registration registrations[] = {
    {"CNR1", fnCNR1, 1},
    {"CINT", fnCINT, 1},
    {"CNR0", fnCNR0, 1},
    {"VALUEOUTOF", fnValueOutOf, 2},
    {"VALUEOUTOF", fnValueOutOf, 3},
    {"NAMEOUTOF", fnNameOutOf, 2},
    {"FLOATVALUEOUTOF", fnFloatValueOutOf, 2},
    {"FLOATVALUEOUTOF", fnFloatValueOutOf, 3},
    {"DATEVALUEOUTOF", fnDateValueOutOf, 2},
    {"DATEVALUEOUTOF", fnDateValueOutOf, 3},
    {"DATE", fnDate, 0},
    {"YEAR", fnYear, 1},
    {"MONTH", fnMonth, 1},
    {"MONTHNAME", fnMonthName, 1},
    {"DAY", fnDay, 1},
    {"STRIIF", fnStrIIf, 3},
    {"DTMIIF", fnDtmIIf, 3},
    {"PROZENT", fnProzent, 2},
    {"CALCDB", fnCalcDB, 2},
    {"GETHASHCODE", fnGetHashCode, 1},
    {"GETTOKEN", fnGetToken, 2},
    {"TRIM", fnTrim, 1},
    {"TRIMNL", fnTrimNL, 1},
    {"TRIMNLR", fnTrimNLR, 1},
    {"NOT0", fnNot0, 1},
    {"FORMAT", fnFormat, 2},
    {"GROUPDATEVALUE", fnGroupDateValue, 1},
    {"GROUPDATEVALUEDAYS", fnGroupDateValueDays, 1},
    {"GROUPDATEDISPLAY", fnGroupDateDisplay, 1},
    {"GROUPDATEDISPLAYDAYS", fnGroupDateDisplayDays, 1},
    {"FORMATFLOAT", fnFormatFloat, 2},
    {"FORMATDATE", fnFormatDate, 2},
    {"FORMATDATETIME", fnFormatDateTime, 2},
    {"WORKWEEK", fnWorkWeek, 1},
    {"SORTDATE", fnSortDate, 1},
    {"TIMEDIFFERENCE", fnTimeDifference, 2},
    {"TIMEDIF", fnTimeDifference, 2},
    {"TIMEDIFFERENCENUM", fnTimeDifferenceNum, 2},
    {"TIMEDIFNUM", fnTimeDifferenceNum, 2},
    {"SQLDATE", fnSQLDate, 1},
    {"SQLPEEK", fnSQLPeek, -1},
    {"LONGTIME", fnLongTime, 1},
    {"EXTRACTLINE", fnExtractLine, 2},
    {"LINE", fnExtractLine, 2},
    {"GETLINE", fnExtractLine, 2},
    {"COPY", fnCopy, 2},
    {"COPY", fnCopy, 3},
    {"EXTRACTTEXTPART", fnExtractTextPart, 1},
    {"ENCODEPWD", fnEncodePwd, 2},
    {"REDUCE", fnReduce, 2},
    {"HTMLCR", fnHTMLCR, 1},
    {"HTMLCODE", fnHTMLCode, 1},
    {"HTMLCALL", fnHTMLCode, 1},
    {"DECODEPWD", fnDecodePwd, 2},
    {"GENERATEPWD", fnGeneratePwd, 1},
    {"DECHIFFRE", fnDechiffre, 2},
    {"CHIFFREEX", fnChiffreEx, 2},
    {"BINSTRTOHEX", fnBinStrToHex, 1},
    {"VALUE", fnValue, 2},
    {"GETVALUE", fnValue, 2},
    {"DTMVALUE", fnDtmValue, 2},
    {"GETDTMVALUE", fnDtmValue, 2},
    {"PERSON", fnPerson, 4},
    {"PERSON", fnPerson, 5},
    {"ZUHANDEN", fnZuHanden, 4},
    {"ZUHANDEN", fnZuHanden, 5},
    {"EINZELANREDE", fnEinzelAnrede, 1},
    {"GANREDE", fnGAnrede, 6},
    {"GANREDE", fnGAnrede, 7},
    {"GANREDE", fnGAnredeEx, 12},
    {"GANREDE", fnGAnredeDB, 2},
    {"GARZTANREDE", fnGArztAnrede, 6},
    {"GANREDEDB", fnGAnredeEx, 12},
    {"GANREDEDB", fnGAnredeDB, 2},
    {"APPVALUE", fnAppValue, 2},
    {"ORTSNAME", fnOrtsName, 3},
    {"POSTORTSNAME", fnPostOrtsName, 3},
    {"TELEFON", fnTelefon, 4},
    {"INTERNATIONALPHONE", fnInternationalPhone, 4},
    {"TELEFON2", fnTelefon2, 4},
    {"TELEFON3", fnTelefon3, 6},
    {"TELEFON3", fnTelefon3, 4},
    {"VARREPLACE", fnVarReplace, -1},
    {"VARREPLACERTF", fnVarReplaceRTF, -1},
    {"GETFULLAMOUNT", fnGetFullAmount, 6},
    {"STRCOMBINE", fnStrCombine, 3},
    {"STRCOMBINE", fnStrCombine, 2},
    {"REPLACE", fnReplace, 3},
    {"REPLACEALL", fnReplaceAll, 3},
    {"BULKREPLACENAME", fnBulkReplaceName, 2},
    {"BULKREPLACENAME", fnBulkReplaceName, 3},
    {"BULKREPLACEVALUE", fnBulkReplaceName, 2},
    {"BULKREPLACEVALUE", fnBulkReplaceName, 3},
    {"FORMATIBAN", fnFormatIBAN, 1},
    {"FORMATIBAN", fnFormatIBAN, 2},
    {"FORCERTF", fnForceRTF, 1},
    {"FORCERTF", fnForceRTF, 3},
    {"BBNNUMMER", fnBBNNummer, 1},
    {"SETOF", fnSetOf, 2},
    {"SETOF", fnSetOf, 3},
    {"SETOFWITHCAPTION", fnSetOfWithCaption, 3},
    {"SETOFWITHCAPTION", fnSetOfWithCaption, 4},
    {"NAMESOF", fnNamesOf, 1},
    {"NAMESOF", fnNamesOf, 2},
    {"VALUESOF", fnValuesOf, 1},
    {"VALUESOF", fnValuesOf, 2},
    {"TVAKTPOS", fnTVAktPos, 1},
    {"TVAKTPOSNAME", fnTVAktPosName, 1},
    {"TVAKTPOSWERT", fnTVAktPosWert, 1},
    {"TVAKTPOSCODE", fnTVAktPosCode, 2},
    {"GETMTBFROMTPT", fnGetMTBFromTPT, 1},
    {"GETMTBFROMVERK", fnGetMTBFromVERK, 1},
    {"TRANSLATE", fnTranslate, 2},
    {"FILEEXISTS", fnFileExists, 1},
    {"GETQRDATAFROMRCH", fnGetQRDataFromRCH, 1},
    {"GETQRDATAFROMEAJ", fnGetQRDataFromEAJ, 1},
    {"CALCULATEPAYMENTQRTEXT", fnCalculatePaymentQRText, 6},
};

} // namespace

void startEvaluatorReg()
{
    // These three names are exactly the rows with count -1. A further function with a varying
    // number of parameters needs both such a row and a check registered here.
    RegisterSpecialCheck(QStringLiteral("SQLPEEK"), VariableCountCheck);
    RegisterSpecialCheck(QStringLiteral("VARREPLACE"), VariableCountCheck);
    RegisterSpecialCheck(QStringLiteral("VARREPLACERTF"), VariableCountCheck);
    // The names are plain ASCII, so fromLatin1 reproduces them exactly.
    for (const Registration &registration : registrations)
        RegisterEvaluatorFunction(QString::fromLatin1(registration.name), registration.function,
                                  registration.count);
}

} // namespace mv
