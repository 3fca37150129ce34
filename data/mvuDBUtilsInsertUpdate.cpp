// The insert/update helper, the whole-row writers and the record numbering.
#include "data/mvuDBUtils.h"

#include "base/mvhAppConsts.h"
#include "base/mvhDBUtils.h"
#include "base/mvuDebugLog.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuHashUtils.h"
#include "base/mvuZLIBUtils.h"
#include "data/mvuDBUtilsInternal.h"
#include "data/mvuRepSystem.h"
#include "data/mvuRepUtils.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Params.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <QStringList>
#include <algorithm>

namespace mv {

using namespace dbutils_detail;

int ChangeBlockIDBlockSize = 10;
bool CompressChangeBlocks = true;
// While this is false, a physical delete that is also to be replicated is turned into a logical
// one: isPhysicalDelete combines the two, and both the statement and the action letter of the
// change block follow its answer.
bool ReplicatePhysicalDeletes = false;

namespace {

const QString kAssertion = QStringLiteral("Assertion fehlgeschlagen (Morvane.mvuDBUtils)");
const QString kNoKeyFilter = QStringLiteral("SQL couldn't be created: no keyfilter given");
const QString kNoConnectionOrTable = QStringLiteral("Entweder Verbindung oder Tabelle nicht definiert.");
// The placeholders are filled by the EmvFieldTooLong constructor in this order: field name, column
// size, excess. A reworded text has to keep that order and the %s, %d, %d kinds.
const QString kFieldTooLong =
    QStringLiteral("Der Inhalt des Feldes %s überschreitet die maximale Länge von %d Zeichen um %d Zeichen.");

// Column suffixes that AddDataSetFields leaves out when system fields are not wanted. The list is
// empty until startDBUtilsInsertUpdate has run, and an empty list excludes nothing.
QStringList gSystemFieldSuffixes;
std::unique_ptr<TmvNextNumberCache> gNextNumberCache;

constexpr TmvInsertUpdateHelperModes kAllModes =
    TmvInsertUpdateHelperModes(mviuhAddID) | mviuhAddCreationFields | mviuhAddChangedFields;

// The text of memo bytes: UTF-16LE for wide memos, else Windows-1252.
QString memoText(const QByteArray &ABytes, TFieldType AType)
{
    if (AType != ftWideMemo)
        return fromAnsi(ABytes);
    QString text;
    text.reserve(ABytes.size() / 2);
    // Two bytes make one unit, low byte first: E4 00 becomes U+00E4. The casts to uchar matter
    // where char is signed, because E4 would otherwise be widened to FFE4. A single byte left over
    // at the end is ignored.
    for (qsizetype i = 0; i + 1 < ABytes.size(); i += 2)
        text.append(QChar(char16_t(uchar(ABytes[i]) | (uchar(ABytes[i + 1]) << 8))));
    return text;
}

// A whole number as typed: an optional "-" and digits only, within 64 bits.
bool isWholeNumber(const QString &AText)
{
    const qsizetype start = AText.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Refuses the empty text and a lone "-", which would both pass the digit loop without a single
    // digit having been looked at.
    if (AText.size() <= start)
        return false;
    for (qsizetype i = start; i < AText.size(); ++i) {
        if (AText.at(i) < QLatin1Char('0') || AText.at(i) > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    // The digits alone are no proof of range: a number of twenty nines passes the loop but fails
    // here, and keyLiteral then writes it as quoted text.
    AText.toLongLong(&ok);
    return ok;
}

// 'text' with every inner apostrophe doubled: the text between the quotes, undoubled. False for anything
// else (a lone apostrophe inside means the value is no complete literal).
bool unquoteLiteral(const QString &AText, QString &AResult)
{
    if (AText.size() < 2 || !AText.startsWith(QLatin1Char('\'')) || !AText.endsWith(QLatin1Char('\'')))
        return false;
    QString text;
    text.reserve(AText.size() - 2);
    for (qsizetype i = 1; i < AText.size() - 1; ++i) {
        const QChar c = AText.at(i);
        if (c == QLatin1Char('\'')) {
            // An apostrophe needs its partner before the closing quote. 'a''b' gives a'b, while
            // 'a'b' and 'a'' are refused: in the last one the second apostrophe is already the
            // closing quote and can't serve twice. On refusal AResult stays as it was.
            if (i + 1 >= AText.size() - 1 || AText.at(i + 1) != QLatin1Char('\''))
                return false;
            ++i;
        }
        text.append(c);
    }
    AResult = text;
    return true;
}

// Splits at "," outside single quotes; parts are trimmed.
QStringList splitKeyValues(const QString &AText)
{
    QStringList parts;
    QString part;
    bool quoted = false;
    for (const QChar c : AText) {
        // A doubled apostrophe flips the state twice and so changes nothing: in 'a'',b' the comma
        // still counts as quoted. The quotes stay in the part; keyLiteral takes them off later.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            parts.append(part.trimmed());
            part.clear();
            continue;
        }
        part.append(c);
    }
    // The last part is added even when it is empty, as are empty parts in between: "1,,2" gives
    // three parts. rebuildKeyFilter compares this count with the number of fields, so a missing
    // value has to stay visible as a part of its own.
    parts.append(part.trimmed());
    return parts;
}

// Each character of ASeparators separates. Unlike splitKeyValues this drops empty parts, so "A;
// ;B" split at ",;" gives A and B.
QStringList splitNames(const QString &AText, const QString &ASeparators)
{
    QStringList names;
    QString name;
    for (const QChar c : AText) {
        if (ASeparators.contains(c)) {
            if (!name.trimmed().isEmpty())
                names.append(name.trimmed());
            name.clear();
            continue;
        }
        name.append(c);
    }
    if (!name.trimmed().isEmpty())
        names.append(name.trimmed());
    return names;
}

// An empty side is left out, so no dangling AND can arise. The parts are joined as they stand: a
// condition that contains an OR has to bring its own parentheses.
QString joinConditions(const QString &AFirst, const QString &ASecond)
{
    if (AFirst.isEmpty())
        return ASecond;
    if (ASecond.isEmpty())
        return AFirst;
    return AFirst + QStringLiteral(" AND ") + ASecond;
}

// Cuts a text to ASize UTF-16 units without leaving half of a surrogate pair at the end.
enum class SystemColumn { ID, AnlageAm, AnlageVon, AenderungAm, AenderungVon, VisibleState, Deleted };

// Prefix + the column's suffix. The names of the prefix asked for last are kept (per thread), since every
// new row needs them.
QString systemColumn(const QString &APrefix, SystemColumn AColumn)
{
    // Indexed with the value of SystemColumn, so the order here and in the enum must stay the
    // same. A new column goes to the same place in both.
    static const QLatin1String suffixes[] = {QLatin1String("ID"),           QLatin1String("AnlageAm"),
                                             QLatin1String("AnlageVon"),    QLatin1String("AenderungAm"),
                                             QLatin1String("AenderungVon"), QLatin1String("VisibleState"),
                                             QLatin1String("Deleted")};
    struct Names {
        bool valid = false;
        QString prefix;
        QString names[std::size(suffixes)];
    };
    thread_local Names cached;
    // The valid flag is needed for the empty prefix: it equals the prefix of a fresh cache, and
    // without the flag the names, still empty, would be handed out as column names.
    if (!cached.valid || cached.prefix != APrefix) {
        cached.prefix = APrefix;
        for (size_t i = 0; i < std::size(suffixes); ++i)
            cached.names[i] = APrefix + suffixes[i];
        cached.valid = true;
    }
    return cached.names[size_t(AColumn)];
}

// The result can be one unit shorter than ASize. Example: a, b and a character beyond U+FFFF are
// four units; cut to 3 they would end in a high surrogate, so that half is dropped as well and
// "ab" remains.
QString cutText(const QString &AText, int ASize)
{
    QString text = AText.left(ASize);
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

} // namespace

EmvFieldTooLong::EmvFieldTooLong(const QString &ATableName, const QString &AFieldName, int ASize, int AExcess)
    : EmvDBException(Format(kFieldTooLong, {AFieldName, ASize, AExcess})), FTableName(ATableName),
      FFieldName(AFieldName), FSize(ASize), FExcess(AExcess)
{
}

// ---- Construction -----------------------------------------------------------------------------------------

// Room for a typical row: ID, four audit columns, a dozen values and the delete mark.
constexpr size_t kTypicalFieldCount = 24;

// A helper without connection has no table info either: AddField then takes each field name
// unchecked, texts are escaped for DefaultQueryMode, and whatever needs new IDs throws.
TmvInsertUpdateHelper::TmvInsertUpdateHelper(const QString &ATableName, const QString &APrefix)
    : FTableName(ATableName), FPrefix(APrefix)
{
    FFieldList.reserve(kTypicalFieldCount);
    FFieldData.reserve(kTypicalFieldCount);
}

TmvInsertUpdateHelper::TmvInsertUpdateHelper(ImvDBConnection *AConn, bool APhysicalDelete,
                                             const QString &ATableName)
    : FTableName(ATableName), FConnection(AConn), FPhysicalDelete(APhysicalDelete)
{
    FFieldList.reserve(kTypicalFieldCount);
    FFieldData.reserve(kTypicalFieldCount);
    // Loads the column list and, as no prefix is set yet, takes the table's prefix. The Create
    // functions read FPrefix right after construction, so this must happen here and not on first
    // use.
    if (!FTableName.isEmpty())
        ForceTableInfo();
}

TmvInsertUpdateHelper::~TmvInsertUpdateHelper() = default;

std::unique_ptr<TmvInsertUpdateHelper>
TmvInsertUpdateHelper::CreateAndInsert(ImvDBConnection *AConn, TmvInsertUpdateHelperModes AModes,
                                       bool APhysicalDelete, const QString &ATableName)
{
    auto helper = std::make_unique<TmvInsertUpdateHelper>(AConn, APhysicalDelete, ATableName);
    helper->FUpdateKind = ukInsert;
    // The 0 asks AddCreationFieldsEx to draw an ID, which throws without a connection. Without
    // this mode the helper has neither ID nor key, and the caller has to add what the row needs,
    // for example through AddIDField.
    if (AModes.testFlag(mviuhAddCreationFields))
        helper->AddCreationFieldsEx(helper->FPrefix, 0);
    return helper;
}

std::unique_ptr<TmvInsertUpdateHelper>
TmvInsertUpdateHelper::CreateAndInsertWithID(ImvDBConnection *AConn, TmvInsertUpdateHelperModes AModes,
                                             bool APhysicalDelete, int64_t ANewID, const QString &ATableName)
{
    auto helper = std::make_unique<TmvInsertUpdateHelper>(AConn, APhysicalDelete, ATableName);
    helper->FUpdateKind = ukInsert;
    // Tells Execute that the ID was chosen by the caller: a primary key clash is then passed on
    // and not cured by drawing another number.
    helper->FIDProvided = true;
    helper->FID = ANewID;
    if (AModes.testFlag(mviuhAddCreationFields))
        helper->AddCreationFieldsEx(helper->FPrefix, ANewID);
    return helper;
}

std::unique_ptr<TmvInsertUpdateHelper>
TmvInsertUpdateHelper::CreateAndUpdate(ImvDBConnection *AConn, TmvInsertUpdateHelperModes AModes,
                                       bool APhysicalDelete, const QString &AKeyValue,
                                       const QString &AKeyField, const QString &ATableName)
{
    auto helper = std::make_unique<TmvInsertUpdateHelper>(AConn, APhysicalDelete, ATableName);
    helper->FUpdateKind = ukModify;
    helper->SetKeyFields(AKeyField);
    helper->SetKeyValues(AKeyValue);
    if (AModes.testFlag(mviuhAddChangedFields))
        helper->AddChangedFields(helper->FPrefix);
    return helper;
}

// Looks the row up first and decides by the result between insert and update. The key values serve
// for the search alone and are not added as fields, so for a new row the caller must add the key
// columns too, or the next call won't find the row.
std::unique_ptr<TmvInsertUpdateHelper>
TmvInsertUpdateHelper::CreateAndInsertUpdate(ImvDBConnection *AConn, TmvInsertUpdateHelperModes AModes,
                                             bool APhysicalDelete, const QString &AKeyValue,
                                             const QString &AKeyField, const QString &ATableName)
{
    auto helper = std::make_unique<TmvInsertUpdateHelper>(AConn, APhysicalDelete, ATableName);
    helper->SetKeyFields(AKeyField);
    helper->SetKeyValues(AKeyValue);
    // An empty filter arises when fields or values are missing or their counts differ. Refusing
    // here keeps the SELECT below from being built with an empty WHERE.
    if (helper->FKeyFilter.isEmpty())
        throw EDBUtilsException(kNoKeyFilter);
    const QString idField = helper->FPrefix + QStringLiteral("ID");
    const bool selectID = helper->FieldExistsInTable(idField);
    // The alias gives the ID a fixed name in the result, whatever the table's prefix is. Where the
    // table has no such column, or there is no table info, just the key fields are read.
    const QString fields = selectID ? idField + QStringLiteral(" As __iKey , ") + AKeyField : AKeyField;
    const std::shared_ptr<db::DataSet> row =
        AConn->PSOpenQuery(QStringLiteral("SELECT ") + fields + QStringLiteral(" FROM ") + ATableName +
                               QStringLiteral(" WHERE ") + helper->FKeyFilter,
                           nullptr, false, false);
    if (!row || row->eof()) {
        helper->FUpdateKind = ukInsert;
        // Replaces the search key by the new ID, so from here on the key fields and values name
        // the new row and the change block carries that ID.
        if (AModes.testFlag(mviuhAddCreationFields))
            helper->AddCreationFieldsEx(helper->FPrefix, 0);
        return helper;
    }
    helper->FUpdateKind = ukModify;
    if (AModes.testFlag(mviuhAddChangedFields)) {
        if (selectID) {
            const int64_t id = row->fieldByName(QStringLiteral("__iKey"))->asLargeInt();
            // The update switches from the search key to the ID of the row found. Statement and
            // change block then name the row by its ID, even if a field of the search key is among
            // those being changed.
            helper->SetKeyFields(idField);
            helper->SetKeyValues(IntToStr(id));
        }
        helper->AddChangedFields(helper->FPrefix);
    }
    return helper;
}

std::unique_ptr<TmvInsertUpdateHelper>
TmvInsertUpdateHelper::CreateAndDelete(ImvDBConnection *AConn, TmvInsertUpdateHelperModes AModes,
                                       bool APhysicalDelete, const QString &AKeyValue,
                                       const QString &AKeyField, const QString &ATableName)
{
    auto helper = std::make_unique<TmvInsertUpdateHelper>(AConn, APhysicalDelete, ATableName);
    helper->FUpdateKind = ukDelete;
    helper->SetKeyFields(AKeyField);
    helper->SetKeyValues(AKeyValue);
    // The fields added here do not reach the statement, since SQLDelete builds its own SET list.
    // They fill the change block, so the receiver gets the delete mark and the change data. A
    // physical delete needs neither.
    if (!APhysicalDelete) {
        const QString &prefix = helper->FPrefix;
        if (AModes.testFlag(mviuhAddChangedFields))
            helper->AddChangedFields(prefix);
        switch (AConn ? AConn->PSGetDeleteFlagKindByPrefix(prefix) : dfkNone) {
        case dfkDeleted:
            helper->AddField(prefix + QStringLiteral("Deleted"), Variant(QStringLiteral("J")), false,
                             fkString);
            break;
        case dfkVisibleState:
            helper->AddField(prefix + QStringLiteral("VisibleState"), Variant(1), false, fkInteger);
            break;
        case dfkNone:
            break;
        }
    }
    return helper;
}

// ---- Adding fields ----------------------------------------------------------------------------------------

bool TmvInsertUpdateHelper::skipExisting(const QString &AFieldName) const
{
    // FIgnoreExistingFields makes the first value of a field win. Without it a second AddField
    // appends the field again and the statement names the column twice.
    return FIgnoreExistingFields && FieldExists(AFieldName);
}

TmvFieldData &TmvInsertUpdateHelper::appendField(TmvFieldData &&AData)
{
    // The index stores the position the field is about to get, which is the list size before the
    // push. Swapping the two lines would make each entry point one too far, and Execute would
    // overwrite the wrong field when it replaces an ID.
    FFieldData.insert(FoldedName{AData.FieldName}, int(FFieldList.size()));
    FFieldList.push_back(std::move(AData));
    return FFieldList.back();
}

db::Param &TmvInsertUpdateHelper::appendParamField(const QString &AFieldName, TFieldType ADataType,
                                                   const Variant &AValue)
{
    // Parameters are bound in the order of their "?" markers, which is the order of the fields.
    db::Param &param = FParams.add(AFieldName, ADataType, AValue);
    TmvFieldData data;
    data.FieldName = AFieldName;
    data.FieldData = QStringLiteral("?");
    data.Param = &param;
    appendField(std::move(data));
    return param;
}

QString TmvInsertUpdateHelper::prefixOr(const QString &APrefix) const
{
    return APrefix.isEmpty() ? FPrefix : APrefix;
}

TServerQueryMode TmvInsertUpdateHelper::queryMode() const
{
    return FConnection ? FConnection->PSGetQueryMode() : DefaultQueryMode;
}

// Turns the value into an SQL literal and, beside it, the plain text for the change block. Blank
// values don't become NULL: they are written as '' or 0, and as the date value 0 for dates. Binary
// columns go through a bound parameter instead, provided the table info is there and the caller
// left the kind open.
void TmvInsertUpdateHelper::AddField(const QString &AFieldName, const Variant &ASQLValue, bool CheckMaxLen,
                                     TmvAddFieldKind AFieldKind)
{
    if (skipExisting(AFieldName))
        return;
    const TServerQueryMode mode = queryMode();
    // A text of exactly 999,996 characters is the library's marker for a long text that was never loaded
    // (the RTF view leaves a stream of that size alone too).
    if (ASQLValue.varType() == varString && SkipsUnloadedTextMarker(mode) &&
        ASQLValue.toString().size() == 999996)
        return;
    const TmvFieldInfo *column = nullptr;
    TmvAddFieldKind kind = AFieldKind;
    if (FTableInfo) {
        // With table info, a field the table doesn't have is dropped without an error. Callers
        // rely on this: AddCreationFields adds AnlageVon after checking for AnlageAm alone.
        column = FTableInfo->FindField(AFieldName);
        if (!column)
            return;
        // Bytes can't be written as one of the literals below, so they are bound as a parameter. A
        // kind given by the caller takes precedence and skips this branch.
        if (kind == fkUnknown && (column->DataType() == ftBlob || column->DataType() == ftGraphic)) {
            appendParamField(AFieldName, ftBlob, Variant(VariantToBytes(ASQLValue, AFieldName)));
            return;
        }
        if (kind == fkUnknown)
            kind = FieldTypeToAddFieldKind(column->DataType());
    }

    const bool blank = ASQLValue.isEmpty() || ASQLValue.isNull();
    const bool text = ASQLValue.isStr();
    TmvFieldData data;
    data.FieldName = AFieldName;
    data.FieldKind = kind;
    switch (kind) {
    case fkUnknown:
    case fkString: {
        QString value = blank ? QString() : VarToStr(ASQLValue);
        // The length is checked in UTF-16 units and before escaping, since doubled apostrophes
        // don't count towards the column size. Without table info the size is unknown and the text
        // goes through uncut.
        if (CheckMaxLen && column && kind == fkString &&
            (column->DataType() == ftString || column->DataType() == ftWideString) && column->Size() > 0 &&
            value.size() > column->Size()) {
            // The excess has to be taken before the cut. Example: 13 characters for a column of 10
            // give an excess of 3 and a value of 10. If an exception is wanted, it leaves before
            // the field is appended, so the helper holds no half-added field.
            const int excess = int(value.size()) - column->Size();
            value = cutText(value, column->Size());
            if (FRaiseExceptionOnFieldExtension)
                throw EmvFieldTooLong(FTableName, AFieldName, column->Size(), excess);
        }
        const QString escaped = EscapeSQLString(value, mode);
        QString unicodePrefix;
        if (FConnection && FConnection->PSUnicodeEnabled() &&
            FConnection->PSIsFieldUnicode(FTableName, AFieldName))
            unicodePrefix = FConnection->PSUnicodeStringPrefix();
        data.FieldData.reserve(unicodePrefix.size() + escaped.size() + 2);
        data.FieldData += unicodePrefix;
        data.FieldData += apostrophe;
        data.FieldData += escaped;
        data.FieldData += apostrophe;
        data.FieldDataCB = value; // change blocks carry the plain text; the receiver escapes it
        break;
    }
    case fkInteger: {
        // A text that is no number gives 0 instead of an error.
        const int64_t value = blank ? 0 : text ? StrToInt64Def(ASQLValue.toString(), 0) : ASQLValue.toInt64();
        data.FieldData = IntToStr(value);
        data.FieldDataCB = data.FieldData;
        break;
    }
    case fkDate:
    case fkDateTime: {
        const TDateTime value = blank  ? 0
                                : text ? StrToDateTimeTolerant(ASQLValue.toString())
                                       : ASQLValue.toDateTime();
        // The audit columns of a row carry one moment twice: its texts are made once.
        if (!FLastDate || FLastDate->kind != kind || FLastDate->value != value) {
            FLastDate = LastDate{kind, value, EncodeSQLDate(FConnection, kind == fkDate ? 0 : 1, value),
                                 kind == fkDate ? DateToFixedText(value) : DateTimeToFixedText(value)};
        }
        data.FieldData = FLastDate->literal;
        data.FieldDataCB = FLastDate->text;
        break;
    }
    case fkFloat: {
        const double value = blank  ? 0.0
                             : text ? StrToFloatTolerant(ASQLValue.toString())
                                    : ASQLValue.toDouble();
        // SQL needs a decimal point: where FloatToStr gives "1,5", the literal must read 1.5, or
        // the comma would split it into two values of the VALUES list.
        data.FieldData = FloatToStr(value).replace(QLatin1Char(','), QLatin1Char('.'));
        data.FieldDataCB = FloatToFixedText(value);
        break;
    }
    }
    appendField(std::move(data));
}

// Copies a field from a data set. Binary fields and memos with line breaks are bound as
// parameters; the rest goes through the literal path with the length check on. The kind comes from
// the source field's type, not from the target column.
void TmvInsertUpdateHelper::AddField(const db::Field &AField, bool IgnoreNulls)
{
    const QString &name = AField.fieldName();
    if (skipExisting(name))
        return;
    if (AField.isNull() && IgnoreNulls)
        return;
    const TFieldType type = AField.dataType();
    const bool memo = isMemoFieldType(type);
    // The text is looked at just for memos and string values. A CR LF alone sends a memo to a
    // parameter, while a plain string is bound only if FHandleMemoAsBinary is set too.
    const bool lineBreak =
        (memo || AField.value().isStr()) && AField.asString().contains(QLatin1String("\r\n"));
    if (isBinaryFieldType(type) || (memo && (lineBreak || FHandleMemoAsBinary)) ||
        (lineBreak && FHandleMemoAsBinary)) {
        appendParamField(name, type, AField.value());
        return;
    }
    AddField(name, AField.value(), true, FieldTypeToAddFieldKind(type));
}

// Reserves a "?" for the field and hands out its parameter for the caller to fill before Execute;
// until then it is null. The pointer stays the helper's property and is nullptr if the field was
// skipped as existing, so callers that set FIgnoreExistingFields must check it.
db::Param *TmvInsertUpdateHelper::AddField(const QString &AFieldName)
{
    if (skipExisting(AFieldName))
        return nullptr;
    return &appendParamField(AFieldName, ftUnknown, Variant::null());
}

// Chooses the conversion by the column type given, so a value kept as text ends up as a proper
// number, date or parameter. Integer text that can't be read becomes 0. For binary and memo types
// an empty text adds no field at all, which leaves the column untouched in an update.
void TmvInsertUpdateHelper::AddFieldText(const QString &AFieldName, const QString &AValue, bool CheckMaxLen,
                                         TFieldType AFieldType)
{
    if (skipExisting(AFieldName))
        return;
    if (isIntegerFieldType(AFieldType)) {
        AddField(AFieldName, Variant(static_cast<long long>(StrToInt64Def(AValue, 0))), CheckMaxLen,
                 fkInteger);
    } else if (isDateTimeFieldType(AFieldType)) {
        AddField(AFieldName, Variant::fromDate(TextToDateValue(AValue)), CheckMaxLen,
                 FieldTypeToAddFieldKind(AFieldType));
    } else if (isFloatFieldType(AFieldType)) {
        AddField(AFieldName, Variant(TextToFloatValue(AValue)), CheckMaxLen, fkFloat);
    } else if (isBinaryFieldType(AFieldType) || isMemoFieldType(AFieldType)) {
        if (AValue.isEmpty())
            return;
        if (isMemoFieldType(AFieldType))
            appendParamField(AFieldName, AFieldType, Variant(AValue));
        else
            appendParamField(AFieldName, AFieldType, Variant(toAnsi(AValue)));
    } else {
        AddField(AFieldName, Variant(AValue), CheckMaxLen, fkString);
    }
}

void TmvInsertUpdateHelper::AddFieldMemory(const QString &AFieldName, const QByteArray &AMemory,
                                           TFieldType AFieldType)
{
    if (skipExisting(AFieldName))
        return;
    // Memo bytes are decoded to text first, so an empty memo is stored as empty text. For the
    // other types no bytes mean NULL.
    if (isMemoFieldType(AFieldType))
        appendParamField(AFieldName, AFieldType, Variant(memoText(AMemory, AFieldType)));
    else
        appendParamField(AFieldName, AFieldType, AMemory.isEmpty() ? Variant::null() : Variant(AMemory));
}

void TmvInsertUpdateHelper::AddFieldMemory(const QString &AFieldName, MemoryStream *AMemory,
                                           TFieldType AFieldType)
{
    AddFieldMemory(AFieldName, AMemory ? AMemory->bytes() : QByteArray(), AFieldType);
}

void TmvInsertUpdateHelper::AddFieldMemory(const QString &AFieldName, const void *AMemory,
                                           TFieldType AFieldType, int ASize)
{
    if (ASize <= 0 || !AMemory)
        return;
    // The QByteArray copies the ASize bytes, so the caller may release its buffer right after the
    // call.
    AddFieldMemory(AFieldName, QByteArray(static_cast<const char *>(AMemory), ASize), AFieldType);
}

void TmvInsertUpdateHelper::AddTextToBlobCompressed(const QString &AFieldName, const QString &AData,
                                                    TZCompressionLevel ACompressionLevel)
{
    if (AData.isEmpty() || skipExisting(AFieldName))
        return;
    // The field is added with a null first, because the compressor writes its result straight into
    // the parameter that already belongs to the field. An empty text adds nothing, so it doesn't
    // clear an existing blob.
    db::Param &param = appendParamField(AFieldName, ftBlob, Variant::null());
    CompressBytesToParam(param, toAnsi(AData), ACompressionLevel);
}

// Takes over the fields of the current row. The ID is skipped even when system fields are wanted,
// so that a copied row doesn't claim the ID of its source. Names are compared without regard to
// case.
void TmvInsertUpdateHelper::AddDataSetFields(db::DataSet &ADataSet, bool ASystemFields, bool IgnoreNulls,
                                             const QString &ExcludeFields)
{
    const QStringList excluded = splitNames(ExcludeFields, QStringLiteral(",;"));
    const QString idField = FPrefix + QStringLiteral("ID");
    for (int i = 0; i < ADataSet.fieldCount(); ++i) {
        const db::Field *field = ADataSet.field(i);
        const QString &name = field->fieldName();
        if (SameText(name, idField))
            continue;
        if (!ASystemFields &&
            std::any_of(gSystemFieldSuffixes.cbegin(), gSystemFieldSuffixes.cend(),
                        [&](const QString &suffix) { return SameText(name, FPrefix + suffix); }))
            continue;
        if (excluded.contains(name, Qt::CaseInsensitive))
            continue;
        if (FTableInfo && !FTableInfo->FieldExists(name))
            continue;
        AddField(*field, IgnoreNulls);
    }
}

void TmvInsertUpdateHelper::AddDataSetFields(const QString &ATableName, const QString &AFields,
                                             bool IgnoreNulls, const QString &AExceptFields,
                                             const QString &AFilter)
{
    if (!FConnection)
        throw EDBUtilsException(kNoConnectionOrTable);
    const std::shared_ptr<db::DataSet> row = FConnection->PSOpenQuery(
        BuildSelectSQL(ATableName, AFields, FConnection, true, QString(), AFilter), nullptr, false, false);
    // Copies the first row alone, without its system fields; if the filter finds nothing, no field
    // is added and no error is raised.
    if (row && !row->eof())
        AddDataSetFields(*row, false, IgnoreNulls, AExceptFields);
}

// Unlike AddDataSetFields this copies the ID and the system columns too. A helper that has already
// added its creation fields needs FIgnoreExistingFields here, or those columns would appear twice
// in the statement.
void TmvInsertUpdateHelper::AddDataSetFieldsComplete(db::DataSet &ADataSet, bool IgnoreNulls)
{
    for (int i = 0; i < ADataSet.fieldCount(); ++i) {
        const db::Field *field = ADataSet.field(i);
        if (FTableInfo && !FTableInfo->FieldExists(field->fieldName()))
            continue;
        AddField(*field, IgnoreNulls);
    }
}

// The one place where the helper draws numbers, used for a new row and again when Execute replaces
// an ID that clashed. A generator set in FKeyGen takes precedence over the connection's own.
int64_t TmvInsertUpdateHelper::newIDs(int ACount)
{
    if (!FConnection)
        throw EAssertionFailed(kAssertion);
    return FKeyGen ? FKeyGen(FConnection, FTableName, ACount, -1)
                   : FConnection->PSGenID(FTableName, -1, ACount);
}

int64_t TmvInsertUpdateHelper::AddIDField(int ARange)
{
    if (!FConnection || FTableName.isEmpty())
        throw EDBUtilsException(kNoConnectionOrTable);
    const int64_t id = newIDs(ARange);
    const QString idField = FPrefix + QStringLiteral("ID");
    AddField(idField, Variant(static_cast<long long>(id)), false, fkInteger);
    // The new ID becomes the row's key just for an insert without one; a key set earlier stays in
    // force. SetKeyValues sets FID as well, but the line after this block is still needed for the
    // cases that skip it.
    if (FUpdateKind == ukInsert && FKeyValues.isEmpty()) {
        if (FKeyFields.isEmpty())
            FKeyFields = idField;
        SetKeyValues(IntToStr(id));
    }
    FID = id;
    return id;
}

int64_t TmvInsertUpdateHelper::AddCreationFieldsEx(const QString &APrefix, int64_t ANewID)
{
    const QString prefix = prefixOr(APrefix);
    // An ID of 0 means "none given", so 0 itself can't be used as the ID of a new row.
    const int64_t id = ANewID != 0 ? ANewID : newIDs(1);
    const QString idField = systemColumn(prefix, SystemColumn::ID);
    AddField(idField, Variant(static_cast<long long>(id)), false, fkInteger);
    AddCreationFields(prefix);
    // The key is set for an insert as well, although its statement has no WHERE: the change block
    // names the row by it, and Execute finds the ID field through FKeyFields when it has to
    // replace a clashing number.
    SetKeyFields(idField);
    SetKeyValues(IntToStr(id));
    return id;
}

void TmvInsertUpdateHelper::AddCreationFields(const QString &APrefix)
{
    const QString prefix = prefixOr(APrefix);
    // One moment for both dates: a new row is created and changed at the same time.
    const TDateTime now = Now();
    const QString created = systemColumn(prefix, SystemColumn::AnlageAm);
    if (!FTableInfo || FTableInfo->FieldExists(created)) {
        AddField(created, Variant::fromDate(now), false, fkDateTime);
        AddField(systemColumn(prefix, SystemColumn::AnlageVon),
                 Variant(static_cast<long long>(CurrentUserID)), false, fkInteger);
    }
    addChangedFields(prefix, now);
}

void TmvInsertUpdateHelper::AddChangedFields(const QString &APrefix)
{
    addChangedFields(prefixOr(APrefix), Now());
}

// Checks the date column before adding either field, so a table without AenderungAm gets no user
// entry either. The time is passed in so that AddCreationFields can write the same moment into
// both pairs of columns.
void TmvInsertUpdateHelper::addChangedFields(const QString &APrefix, TDateTime ANow)
{
    const QString changed = systemColumn(APrefix, SystemColumn::AenderungAm);
    if (FTableInfo && !FTableInfo->FieldExists(changed))
        return;
    AddField(changed, Variant::fromDate(ANow), false, fkDateTime);
    AddField(systemColumn(APrefix, SystemColumn::AenderungVon),
             Variant(static_cast<long long>(CurrentUserID)), false, fkInteger);
}

// Marks a new row as live: VisibleState 0, Deleted "N". A value the caller has added already is
// kept, so a row can also be inserted as deleted. Without table info it isn't known which of the
// two columns exist, and nothing is added.
void TmvInsertUpdateHelper::AddDeletedField(const QString &APrefix)
{
    if (!FTableInfo)
        return;
    const QString prefix = prefixOr(APrefix);
    const QString visibleState = systemColumn(prefix, SystemColumn::VisibleState);
    if (FTableInfo->FieldExists(visibleState) && !FieldExists(visibleState))
        AddField(visibleState, Variant(0), false, fkInteger);
    const QString deleted = systemColumn(prefix, SystemColumn::Deleted);
    if (FTableInfo->FieldExists(deleted) && !FieldExists(deleted))
        AddField(deleted, Variant(QStringLiteral("N")), false, fkString);
}

// ---- Other operations -------------------------------------------------------------------------------------

void TmvInsertUpdateHelper::Clear()
{
    // List, index and parameters go together: the index holds positions in the list, and the
    // fields point into the parameters.
    FFieldList.clear();
    FFieldData.clear();
    FParams.clear();
    // Table, prefix and key texts are kept, but the filter is gone. An update or delete throws
    // until SetKeyFields or SetKeyValues builds it anew.
    FKeyFilter.clear();
    FUpdateKind = ukModify;
    FIDProvided = false;
}

bool TmvInsertUpdateHelper::FieldExists(const QString &AFieldName) const
{
    return FFieldData.contains(FoldedName{AFieldName});
}

bool TmvInsertUpdateHelper::FieldExistsInTable(const QString &AFieldName) const
{
    return FTableInfo && FTableInfo->FieldExists(AFieldName);
}

void TmvInsertUpdateHelper::ForceTableInfo()
{
    if (!FConnection || FTableName.isEmpty())
        return;
    FTableInfo = GetTableInfo(FConnection, FTableName);
    // A prefix that is already set is kept; the table's own prefix just fills an empty one.
    if (FTableInfo && FPrefix.isEmpty())
        FPrefix = FTableInfo->Prefix();
}

void TmvInsertUpdateHelper::SetTableName(const QString &AValue)
{
    if (SameText(AValue, FTableName))
        return;
    FTableName = AValue;
    FTableInfo = nullptr;
    ForceTableInfo();
}

void TmvInsertUpdateHelper::SetKeyFields(const QString &AValue)
{
    FKeyFields = AValue;
    rebuildKeyFilter();
}

void TmvInsertUpdateHelper::SetKeyValues(const QString &AValue)
{
    FKeyValues = AValue;
    // Useful for a single numeric key: "42" gives 42, while a text key or a list such as "1,2"
    // gives 0. FID is thus not a sign of whether a key is set.
    FID = StrToInt64Def(AValue.trimmed(), 0);
    rebuildKeyFilter();
}

// Both 'a''b' and a'b end up as the same literal. Without the unquoting, the quotes of a finished
// literal would be escaped once more and become part of the value. Whole numbers are written bare.
QString TmvInsertUpdateHelper::keyLiteral(const QString &AField, const QString &AValue) const
{
    if (isWholeNumber(AValue))
        return AValue;
    // Text keys may come quoted as a literal or bare; either way the helper writes the literal itself.
    QString text;
    if (!unquoteLiteral(AValue, text))
        text = AValue;
    QString unicodePrefix;
    if (FConnection && FConnection->PSUnicodeEnabled() && FConnection->PSIsFieldUnicode(FTableName, AField))
        unicodePrefix = FConnection->PSUnicodeStringPrefix();
    return unicodePrefix + QLatin1Char('\'') + EscapeSQLString(text, queryMode()) + QLatin1Char('\'');
}

void TmvInsertUpdateHelper::rebuildKeyFilter()
{
    FKeyFilter.clear();
    if (FKeyFields.isEmpty() || FKeyValues.isEmpty())
        return;
    // One field and one value, as for every new row: no lists to split.
    if (!FKeyFields.contains(QLatin1Char(',')) && !FKeyValues.contains(QLatin1Char(','))) {
        const QString field = FKeyFields.trimmed();
        if (field.isEmpty())
            return;
        FKeyFilter = QLatin1Char('(') + field + QLatin1Char('=') + keyLiteral(field, FKeyValues.trimmed()) +
                     QLatin1Char(')');
        return;
    }
    const QStringList fields = splitNames(FKeyFields, QStringLiteral(","));
    // Example: fields "A,B" with values "1,'x,y'" give (A=1 AND B='x,y'). A text value with a
    // comma must come quoted, even for a single field: bare, it counts as two values and no filter
    // is built.
    const QStringList values = splitKeyValues(FKeyValues);
    // Fewer values than fields would widen the filter to rows that were not meant: no filter at all, so
    // UPDATE and DELETE refuse to run.
    if (fields.size() != values.size())
        return;
    QStringList pairs;
    for (qsizetype i = 0; i < fields.size(); ++i)
        pairs.append(fields[i] + QLatin1Char('=') + keyLiteral(fields[i], values[i]));
    FKeyFilter = QLatin1Char('(') + pairs.join(QStringLiteral(" AND ")) + QLatin1Char(')');
}

// Fills both hashes on the first call, and HashCodeVisibleStateField relies on that. They are
// taken from the prefix as it is then and are not renewed, so the prefix must be settled before
// either is asked for.
int32_t TmvInsertUpdateHelper::HashCodeDeletedField()
{
    if (!FHashCodesValid) {
        FHashCodeDeleted = mvHashIdentifier(FPrefix + QStringLiteral("Deleted"));
        FHashCodeVisibleState = mvHashIdentifier(FPrefix + QStringLiteral("VisibleState"));
        FHashCodesValid = true;
    }
    return FHashCodeDeleted;
}

int32_t TmvInsertUpdateHelper::HashCodeVisibleStateField()
{
    HashCodeDeletedField();
    return FHashCodeVisibleState;
}

// ---- Statements -------------------------------------------------------------------------------------------

bool TmvInsertUpdateHelper::isPhysicalDelete() const
{
    // The answer depends on FShallReplicate, which Execute sets. Example: physical delete wanted,
    // replication on and ReplicatePhysicalDeletes false gives a logical delete. SQL() called
    // before Execute may therefore show a different statement from the one that is run.
    return FPhysicalDelete && !(FShallReplicate && !ReplicatePhysicalDeletes);
}

QString TmvInsertUpdateHelper::SQLInsert() const
{
    // Built once in a text of its final size: this runs for every row written.
    const QLatin1String head("INSERT INTO "), open(" ("), middle(") VALUES("), comma(", ");
    qsizetype size = head.size() + FTableName.size() + open.size() + middle.size() + 1;
    for (const TmvFieldData &field : FFieldList)
        size += field.FieldName.size() + field.FieldData.size() + 2 * comma.size();
    QString sql;
    sql.reserve(size);
    sql += head;
    sql += FTableName;
    sql += open;
    for (size_t i = 0; i < FFieldList.size(); ++i) {
        if (i > 0)
            sql += comma;
        sql += FFieldList[i].FieldName;
    }
    sql += middle;
    // Names and values come from two passes over the same list, so they match by position. The "?"
    // of the bound fields appear in list order too, which is the order of FParams.
    for (size_t i = 0; i < FFieldList.size(); ++i) {
        if (i > 0)
            sql += comma;
        sql += FFieldList[i].FieldData;
    }
    sql += QLatin1Char(')');
    return sql;
}

QString TmvInsertUpdateHelper::SQLUpdate(const QString &AFilter) const
{
    if (AFilter.isEmpty())
        throw EDBUtilsException(kNoKeyFilter);
    QString pairs;
    for (const TmvFieldData &field : FFieldList) {
        if (!pairs.isEmpty())
            pairs += QStringLiteral(", ");
        pairs += field.FieldName + QStringLiteral(" = ") + field.FieldData;
    }
    return QStringLiteral("UPDATE ") + FTableName + QStringLiteral(" SET ") + pairs +
           QStringLiteral(" WHERE ") + joinConditions(AFilter, FExternalFilter);
}

// Builds either a real DELETE or an UPDATE that marks the row. The marking statement writes its
// own SET list from the columns the table has; fields added to the helper are not part of it.
QString TmvInsertUpdateHelper::SQLDelete(const QString &AFilter) const
{
    if (AFilter.isEmpty())
        throw EDBUtilsException(kNoKeyFilter);
    if (isPhysicalDelete())
        return Format(QStringLiteral("DELETE FROM %s WHERE %s"), {FTableName, AFilter});
    // Without a connection there is nothing to encode the change date with, so this form sets just
    // the mark and takes a Deleted column for granted.
    if (!FConnection) {
        return Format(
            QStringLiteral("UPDATE %s SET %s='J' WHERE %s"),
            {FTableName, FPrefix + QStringLiteral("Deleted"), joinConditions(AFilter, FExternalFilter)});
    }
    const auto has = [this](const QString &ASuffix) {
        return FTableInfo && FTableInfo->FieldExists(FPrefix + ASuffix);
    };
    // Without a mark the row would only get a new change date and still count as live.
    if (!has(QStringLiteral("Deleted")) && !has(QStringLiteral("VisibleState")))
        throw EDBUtilsException(
            Format(QStringLiteral("SQL couldn't be created: table %s has no column to mark deleted rows"),
                   {FTableName}));
    // If a table has both mark columns, both are set, so that readers of either see the row as
    // deleted.
    QStringList set;
    if (has(QStringLiteral("AenderungAm")))
        set.append(FPrefix + QStringLiteral("AenderungAm=") + FConnection->PSEncodeDateTime(Now()));
    if (has(QStringLiteral("AenderungVon")))
        set.append(FPrefix + QStringLiteral("AenderungVon=") + IntToStr(CurrentUserID));
    if (has(QStringLiteral("Deleted")))
        set.append(FPrefix + QStringLiteral("Deleted='J'"));
    if (has(QStringLiteral("VisibleState")))
        set.append(FPrefix + QStringLiteral("VisibleState=1"));
    return Format(QStringLiteral("UPDATE %s SET %s WHERE %s"),
                  {FTableName, set.join(QStringLiteral(", ")), AFilter});
}

QString TmvInsertUpdateHelper::SQL() const
{
    switch (FUpdateKind) {
    case ukInsert:
        return SQLInsert();
    case ukDelete:
        return SQLDelete(FKeyFilter);
    case ukModify:
        break;
    }
    return SQLUpdate(FKeyFilter);
}

// ---- Running ----------------------------------------------------------------------------------------------

bool TmvInsertUpdateHelper::isPrimaryKeyClash(const Exception &AError) const
{
    const bool mentionsPrimary = AError.message().contains(QLatin1String("primary"), Qt::CaseInsensitive);
    if (const auto *error = dynamic_cast<const db::DatabaseError *>(&AError)) {
        switch (error->constraint()) {
        case db::ConstraintKind::PrimaryKey:
            return true;
        case db::ConstraintKind::Unique:
            // A clash on another unique index is not cured by a new ID. Engines that report both kinds
            // alike (Firebird) name the primary key in the message.
            return mentionsPrimary;
        case db::ConstraintKind::Other:
            return false;
        case db::ConstraintKind::None:
            break;
        }
    }
    return mentionsPrimary;
}

// Runs the statement and, if asked, stores the change block in the same transaction: if the block
// can't be saved, the row isn't kept either. Returns false when no row was affected, and throws on
// errors other than a curable ID clash.
bool TmvInsertUpdateHelper::Execute(ImvDBConnection *AConn, bool AReplicate, bool ABackupMode)
{
    if (!AConn)
        throw EAssertionFailed(kAssertion);
    // Must come before SQL() and the change block, which both ask isPhysicalDelete.
    FShallReplicate = AReplicate;
    AConn->PSStartTransaction();
    bool success = false;
    try {
        // Backup mode writes the row just as it was handed over, without the marks for a live row
        // being added.
        if (FUpdateKind == ukInsert && !ABackupMode)
            AddDeletedField(FPrefix);
        const bool requestLive = StoresWithLiveRequest(AConn->PSGetQueryMode());
        for (int run = 0; run < 3 && !success; ++run) {
            // Built anew in each run, because a clash changes the ID literal. The bound parameters
            // stay valid, since the ID added by the helper is a literal and not a parameter. A run
            // that affects no row is repeated as well, and after three runs without success the
            // result is false, even if each ended in a clash.
            const QString sql = SQL();
            try {
                success = AConn->PSExecuteStatement(sql, FParams.isEmpty() ? nullptr : &FParams, nullptr,
                                                    requestLive, false) > 0;
            } catch (const Exception &e) {
                // A new number is drawn just for an insert whose ID came from the helper and whose
                // key is a field of the statement. FKeyFields is looked up as one name here, so a
                // key list such as "A,B" isn't found and the error goes on to the caller.
                if (FUpdateKind != ukInsert || FIDProvided || !FieldExists(FKeyFields) ||
                    !isPrimaryKeyClash(e))
                    throw;
                const int64_t id = newIDs(1);
                // The new ID replaces the literal in place, so the field keeps its position. The
                // change block text must be replaced too, or the receiver would store the row
                // under the old number.
                TmvFieldData &key = FFieldList[size_t(FFieldData.value(FoldedName{FKeyFields}))];
                key.FieldData = IntToStr(id);
                key.FieldDataCB = key.FieldData;
                // The key values name the row in the change block: they follow the new ID.
                SetKeyValues(key.FieldData);
            }
        }
        if (AReplicate && success)
            success = AConn->PSSaveChangeBlock(CreateDBChangeBlock().release(), true);
    } catch (...) {
        try {
            AConn->PSEndTransaction(false);
        } catch (...) {
            // The statement's error is the one the caller needs.
        }
        throw;
    }
    AConn->PSEndTransaction(success);
    return success;
}

bool TmvInsertUpdateHelper::Execute()
{
    if (!FConnection)
        throw EAssertionFailed(kAssertion);
    // Without arguments the connection decides by the table's name whether the change is
    // replicated.
    return Execute(FConnection, FConnection->PSReplicate(FTableName), false);
}

std::unique_ptr<TRepDBChangeBlock> TmvInsertUpdateHelper::CreateDBChangeBlock(const QString &Action,
                                                                              const QString &AKey) const
{
    std::unique_ptr<TRepDBChangeBlock> block(TRepCustomChangeBlock::ExCreate<TRepDBChangeBlock>(
        nullptr, Action, AKey, FTableName, Now(), CurrentUserID));
    // Each field takes one of three forms: literals go in as name=plain text, blobs as a memory
    // object under the field's name, other parameters as name=value. Literals use FieldDataCB and
    // not FieldData, which is quoted and escaped for this database.
    for (const TmvFieldData &field : FFieldList) {
        if (!field.Param)
            block->Data().add(field.FieldName + QLatin1Char('=') + field.FieldDataCB);
        else if (IsBlobParam(*field.Param))
            block->Data().addObject(field.FieldName,
                                    std::shared_ptr<Component>(TMemoryObject::CreateFromParam(*field.Param)));
        else
            block->Data().add(field.FieldName + QLatin1Char('=') + VarToStr(field.Param->value()));
    }
    return block;
}

std::unique_ptr<TRepDBChangeBlock> TmvInsertUpdateHelper::CreateDBChangeBlock() const
{
    QString action;
    switch (FUpdateKind) {
    case ukModify:
        action = QStringLiteral("U");
        break;
    case ukInsert:
        action = QStringLiteral("I");
        break;
    case ukDelete:
        // P stands for a row that was really removed, D for one that was marked. Asking
        // isPhysicalDelete here keeps the letter in step with the statement SQLDelete has built.
        action = isPhysicalDelete() ? QStringLiteral("P") : QStringLiteral("D");
        break;
    }
    return CreateDBChangeBlock(action, FKeyValues);
}

// ---- Whole rows -------------------------------------------------------------------------------------------

int64_t InsertRecord(ImvDBConnection *AConn, const QString &ATableName, const QStringList &AFieldNames,
                     const std::vector<Variant> &AValues, bool ARaiseExceptionOnFieldExtension,
                     TmvReplicationMode AWantReplicate)
{
    if (!AConn || AFieldNames.size() != qsizetype(AValues.size()))
        throw EAssertionFailed(kAssertion);
    auto helper = TmvInsertUpdateHelper::CreateAndInsert(AConn, kAllModes, false, ATableName);
    helper->SetRaiseExceptionOnFieldExtension(ARaiseExceptionOnFieldExtension);
    for (qsizetype i = 0; i < AFieldNames.size(); ++i)
        helper->AddField(AFieldNames[i], AValues[size_t(i)], true, fkUnknown);
    if (!helper->Execute(AConn, AConn->PSShallReplicate(ATableName, AWantReplicate), false))
        return 0;
    // Read after Execute on purpose: if the first number clashed, SetKeyValues has moved ID() on
    // to the one that was stored.
    return helper->ID();
}

// Names and values must be equal in number. A key that gives no filter makes Execute throw instead
// of changing other rows. Of the modes, just mviuhAddChangedFields has an effect here.
bool UpdateRecord(ImvDBConnection *AConn, const QString &ATableName, const QString &AKeyFields,
                  const QString &AKeyValues, TmvInsertUpdateHelperModes AModes,
                  TmvReplicationMode AWantReplicate, const QStringList &AFieldNames,
                  const std::vector<Variant> &AValues)
{
    if (!AConn || AFieldNames.size() != qsizetype(AValues.size()))
        throw EAssertionFailed(kAssertion);
    TmvInsertUpdateHelper helper(AConn, false, ATableName);
    helper.SetUpdateKind(ukModify);
    helper.SetKeyFields(AKeyFields);
    helper.SetKeyValues(AKeyValues);
    if (AModes.testFlag(mviuhAddChangedFields))
        helper.AddChangedFields();
    for (qsizetype i = 0; i < AFieldNames.size(); ++i)
        helper.AddField(AFieldNames[i], AValues[size_t(i)], true, fkUnknown);
    return helper.Execute(AConn, AConn->PSShallReplicate(ATableName, AWantReplicate), false);
}

bool DeleteRecord(ImvDBConnection *AConn, const QString &ATableName, const QString &AKeyField,
                  bool APhysicalDelete, int64_t AID)
{
    if (!AConn)
        throw EAssertionFailed(kAssertion);
    // The ID is passed as text because the helper takes its keys that way; as a whole number it
    // ends up unquoted in the filter.
    auto helper = TmvInsertUpdateHelper::CreateAndDelete(AConn, kAllModes, APhysicalDelete, IntToStr(AID),
                                                         AKeyField, ATableName);
    return helper->Execute();
}

// ---- Record numbering -------------------------------------------------------------------------------------

namespace {

const QString counterUpdate =
    QStringLiteral("UPDATE sysTableIDs SET TIDCount=TIDCount+? WHERE TIDTableName=?");
const QString counterRead = QStringLiteral("SELECT TIDCount FROM sysTableIDs WHERE TIDTableName=?");
const QString counterSet = QStringLiteral("UPDATE sysTableIDs SET TIDCount=? WHERE TIDTableName=?");
const QString counterInsert = QStringLiteral("INSERT INTO sysTableIDs (TIDCount, TIDTableName) VALUES(?, ?)");
// Firebird moves the counter and gives the new value back in one statement (one round trip to the server).
// A table without counter row gives a null; a null counter counts as 0, as a read of it would.
const QString counterUpdateReturning = QStringLiteral(
    "UPDATE sysTableIDs SET TIDCount=COALESCE(TIDCount, 0)+? WHERE TIDTableName=? RETURNING TIDCount");

// The number comes first and the name second, matching the order of the "?" in each counter
// statement that takes both. A new statement has to keep that order or bring its own parameters.
db::Params counterParams(int64_t ANumber, const QString &ATable)
{
    db::Params params;
    params.add(QStringLiteral("TIDCount"), ftLargeint, Variant(static_cast<long long>(ANumber)));
    params.add(QStringLiteral("TIDTableName"), ftString, Variant(ATable));
    return params;
}

// The table's first counter row, holding ACount. Returns the new last number.
int64_t insertCounter(ImvDBConnection *AConn, const QString &ATable, int64_t ACount)
{
    db::Params params = counterParams(ACount, ATable);
    AConn->PSExecuteStatement(counterInsert, &params, nullptr, false, false);
    return ACount;
}

// Moves the counter on by ACount and returns its new value: the last number of the block. The counter is
// written before it is read, so the row is locked from the first statement on and a second writer waits
// (or fails) instead of reading the same number.
int64_t advanceCounter(ImvDBConnection *AConn, const QString &ATable, int64_t ACount)
{
    if (CountsWithReturning(AConn->PSGetQueryMode())) {
        db::Params params = counterParams(ACount, ATable);
        Variant last;
        {
            const std::shared_ptr<db::DataSet> row =
                AConn->PSOpenQuery(counterUpdateReturning, &params, false, false);
            if (row && !row->eof())
                last = row->field(0)->value();
        }
        return last.isNull() || last.isEmpty() ? insertCounter(AConn, ATable, ACount) : last.toInt64();
    }
    AConn->PSStartTransaction();
    int64_t last = ACount;
    try {
        db::Params params = counterParams(ACount, ATable);
        // Adding to a null counter leaves it null in SQL, which is why the read below treats a
        // null value separately from a missing row.
        AConn->PSExecuteStatement(counterUpdate, &params, nullptr, false, false);
        // Whether the row is there is read back, not taken from the row count, which some drivers don't know.
        db::Params name;
        name.add(QStringLiteral("TIDTableName"), ftString, Variant(ATable));
        bool exists = false;
        Variant value;
        {
            const std::shared_ptr<db::DataSet> row = AConn->PSOpenQuery(counterRead, &name, false, false);
            if (row && !row->eof()) {
                exists = true;
                value = row->field(0)->value();
            }
        }
        // For a missing row or a null counter, last keeps its start value ACount: a first block of
        // 10 ends at 10 and so begins at 1. Otherwise the value read is the end of the block, as
        // the update has already moved it.
        if (!exists) {
            insertCounter(AConn, ATable, ACount);
        } else if (value.isNull() || value.isEmpty()) {
            // A counter without a value counts as 0: the block starts at 1.
            db::Params set = counterParams(ACount, ATable);
            AConn->PSExecuteStatement(counterSet, &set, nullptr, false, false);
        } else {
            last = value.toInt64();
        }
    } catch (...) {
        try {
            AConn->PSEndTransaction(false);
        } catch (...) {
            // The counter's error is the one the caller needs.
        }
        throw;
    }
    // Outside the guard: a failed commit has ended the level itself.
    AConn->PSEndTransaction(true);
    return last;
}

// A counter statement that may run again: outside a transaction of the caller nothing of it stayed
// behind, and the clash is over, because the other workstation's transaction has ended: a Firebird update
// conflict (the server let us wait for the other writer, who then moved the counter on), or a first counter
// row made at the same time. Each new attempt follows another workstation's number, so it is no busy loop;
// a workstation that draws many numbers in a row can keep winning, so the limit is only a last guard.
bool isPassingClash(const std::exception_ptr &AError, bool ABusyPasses)
{
    try {
        std::rethrow_exception(AError);
    } catch (const db::DatabaseError &e) {
        // Busy errors count just where the caller says the wait for the other writer is over. A
        // key violation counts in any case: it means another workstation has just inserted the
        // first counter row, and the next attempt finds it.
        return (ABusyPasses && e.kind() == db::DatabaseErrorKind::Busy) || e.isKeyViolation();
    } catch (...) {
        return false;
    }
}

constexpr int kCounterAttempts = 1000;

} // namespace

// Returns the first number of a block of ACount; the caller may use it and the ACount - 1 numbers
// after it. A count below 1 reserves one number. The table name is trimmed, so stray blanks don't
// lead to a second counter.
int64_t ReserveIDs(ImvDBConnection *AConn, const QString &ATableName, int ASystem, int ACount)
{
    if (!AConn)
        throw EAssertionFailed(kAssertion);
    const QString table = ATableName.trimmed();
    const int64_t count = std::max(ACount, 1);
    // Read before the first attempt. Inside the caller's transaction a failed statement can't
    // simply be repeated, because the caller's own work hangs on the same transaction; the error
    // is then passed on at once.
    const bool callersTransaction = AConn->PSInTransaction();
    int64_t last = 0;
    for (int attempt = 1;; ++attempt) {
        try {
            last = advanceCounter(AConn, table, count);
            break;
        } catch (...) {
            if (callersTransaction || attempt >= kCounterAttempts ||
                !isPassingClash(std::current_exception(), BusyCounterMayRunAgain(AConn->PSGetQueryMode())))
                throw;
        }
    }
    // Example: a counter at 40 moved on by 10 gives last = 50, so the block begins at 41, to which
    // SystemIDRange times the system number is added. System numbers below 1 count as 1. The cast
    // makes the product a 64-bit one, which a large range times a high system number may need.
    return last - count + 1 + int64_t(SystemIDRange) * std::max(ASystem, 1);
}

TmvNextNumberCache::TmvNextNumberCache() = default;
TmvNextNumberCache::~TmvNextNumberCache() = default;

int64_t TmvNextNumberCache::GetNextNumber(ImvDBConnection *AConn, const QString &ASession, int ACount,
                                          int ASystem, const QString &ATableName)
{
    // The log lines cost a formatting each; they are built only when someone reads them.
    const bool log = DebugLevel >= 8;
    if (log) {
        DebugLog(
            8,
            QStringLiteral("  TmvNextNumberCache.GetNextNumber: start: Session: %s   TableName: %s  ASystem: "
                           "%d   ACount: %d"),
            {ASession, ATableName, ASystem, ACount});
        DebugLog(8, QStringLiteral("  TmvNextNumberCache.GetNextNumber: try to find entry in cache"));
    }
    // The separator keeps pairs apart that would otherwise run together, such as session "A1" with
    // table "B" and session "A" with table "1B".
    const QString key = ASession + QLatin1Char('|') + ATableName;
    auto found = FEntries.find(key);
    if (found != FEntries.end()) {
        if (log)
            DebugLog(
                8, QStringLiteral("  TmvNextNumberCache.GetNextNumber: entry found: NextID=%d  LastID=%d"),
                {static_cast<long long>(found->second.NextID), static_cast<long long>(found->second.LastID)});
    } else {
        found = FEntries.emplace(key, TmvNextNumberRecord()).first;
        if (log)
            DebugLog(
                8,
                QStringLiteral("  TmvNextNumberCache.GetNextNumber: new entry created: NextID=%d  LastID=%d"),
                {static_cast<long long>(found->second.NextID), static_cast<long long>(found->second.LastID)});
    }
    TmvNextNumberRecord &entry = found->second;
    int64_t result = 0;
    // NextID above LastID means the block is used up. A new entry must start in that state too, so
    // the defaults of TmvNextNumberRecord matter here: otherwise numbers would be handed out that
    // were never reserved.
    if (entry.NextID > entry.LastID) {
        if (log)
            DebugLog(8, QStringLiteral("  TmvNextNumberCache.GetNextNumber: load cache from database"));
        result = ReserveIDs(AConn, ATableName, ASystem, ACount);
        // Example: ACount 10 and a first number of 101 give LastID 110 and NextID 102. 101 is
        // returned now, 102 to 110 come from memory, and the call after that reserves anew. The
        // entry is changed after ReserveIDs has succeeded, so an exception leaves it used up and
        // the next call tries again.
        entry.LastID = result + ACount - 1;
        entry.NextID = result + 1;
        if (log)
            DebugLog(8, QStringLiteral("  TmvNextNumberCache.GetNextNumber: Result from database: Result=") +
                            IntToStr(result));
    } else {
        result = entry.NextID++;
        if (log)
            DebugLog(8, QStringLiteral("  TmvNextNumberCache.GetNextNumber: Result from cache: Result=%d"),
                     {static_cast<long long>(result)});
    }
    if (log)
        DebugLog(
            8,
            QStringLiteral("TmvNextNumberCache.GetNextNumber: Table=%s   ACount=%d  ASystem=%d  Result=%d "),
            {ATableName, ACount, ASystem, static_cast<long long>(result)});
    return result;
}

void TmvNextNumberCache::ResetCache()
{
    // Numbers reserved but not yet handed out are lost, as the counter in the database has already
    // moved past them. This leaves gaps but no duplicates.
    FEntries.clear();
}

// Gives nullptr before startDBUtilsInsertUpdate and after finishDBUtilsInsertUpdate. The cache
// belongs to this module, so callers must not delete it or keep the pointer beyond the finish.
TmvNextNumberCache *NextNumberCache()
{
    return gNextNumberCache.get();
}

// ---- Module -----------------------------------------------------------------------------------------------

void startDBUtilsInsertUpdate()
{
    gNextNumberCache = std::make_unique<TmvNextNumberCache>();
    // The ID suffix is missing on purpose: AddDataSetFields skips the ID column by a test of its
    // own, even when system fields are wanted.
    gSystemFieldSuffixes = {QStringLiteral("AnlageAm"),    QStringLiteral("AnlageVon"),
                            QStringLiteral("AenderungAm"), QStringLiteral("AenderungVon"),
                            QStringLiteral("Read"),        QStringLiteral("Update"),
                            QStringLiteral("Owner"),       QStringLiteral("Delete"),
                            QStringLiteral("Deleted"),     QStringLiteral("VisibleState")};
}

void finishDBUtilsInsertUpdate()
{
    gNextNumberCache.reset();
    gSystemFieldSuffixes.clear();
}

} // namespace mv
