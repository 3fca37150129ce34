// SQL literals and table information, the insert/update helper, the whole-row writers, the record
// numbering, rows as named values, the writers of the small system tables and the structure reader.
#include "data/mvuDBUtils.h"

#include "base/mvhAppConsts.h"
#include "base/mvhDBUtils.h"
#include "base/mvuDebugLog.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuHashUtils.h"
#include "base/mvuStrUtils.h"
#include "base/mvuZLIBUtils.h"
#include "data/mvuRepSystem.h"
#include "data/mvuRepUtils.h"
#include "data/mvuSQLSystem.h"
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
#include <cmath>
#include <functional>
#include <iterator>

namespace mv {

namespace {

const QChar apostrophe = QLatin1Char('\'');

TServerQueryMode maskedMode(TServerQueryMode AMode)
{
    return static_cast<TServerQueryMode>(static_cast<int>(AMode) & 127);
}

// Patterns quote "/" and ":", which FormatDateTime would otherwise replace by the settings' separators.
const QString dmyDateTime = QStringLiteral("\"'\"dd.mm.yyyy hh\":\"nn\":\"ss\"'\"");
const QString dmyDate = QStringLiteral("\"'\"dd.mm.yyyy\"'\"");
const QString isoDateTime = QStringLiteral("\"'\"yyyy-mm-dd hh\":\"nn\":\"ss\"'\"");
const QString isoDate = QStringLiteral("\"'\"yyyy-mm-dd\"'\"");

} // namespace

// ---- Literals ---------------------------------------------------------------------------------------------

QString SQLDateTimeFormatOf(TServerQueryMode AMode)
{
    switch (maskedMode(AMode)) {
    case qsmMSAccess:
        return QStringLiteral("\"#\"mm\"/\"dd\"/\"yyyy hh\":\"nn\":\"ss\"#\"");
    case qsmMySQL:
    case qsmACE:
    case qsmPERVASIVE:
    case qsmSQLite:
        return isoDateTime;
    case qsmInformix:
        return QStringLiteral("\"'\"mm\"/\"dd\"/\"yyyy hh\":\"nn\":\"ss\"'\"");
    default:
        return dmyDateTime;
    }
}

QString SQLDateFormatOf(TServerQueryMode AMode)
{
    switch (maskedMode(AMode)) {
    case qsmMSAccess:
        return QStringLiteral("\"#\"mm\"/\"dd\"/\"yyyy\"#\"");
    case qsmMySQL:
    case qsmACE:
    case qsmPERVASIVE:
        return isoDate;
    case qsmSQLite:
        return QStringLiteral("\"'\"yyyy-mm-dd\" 00:00:00'\"");
    case qsmInformix:
        return QStringLiteral("\"'\"mm\"/\"dd\"/\"yyyy\"'\"");
    default:
        return dmyDate;
    }
}

void SetSQLDateFormats(ImvDBConnection *AConn)
{
    if (!AConn)
        return;
    try {
        const TServerQueryMode mode = AConn->PSGetQueryMode();
        QString dateTimeFormat;
        QString dateFormat;
        switch (mode) {
        case qsmMSAccess:
            dateTimeFormat = SQLDateTimeFormatOf(qsmMSAccess);
            dateFormat = SQLDateFormatOf(qsmMSAccess);
            SQLDecimalSeparator = QStringLiteral(",");
            break;
        case qsmMySQL:
        case qsmPERVASIVE:
            dateTimeFormat = isoDateTime;
            dateFormat = isoDate;
            break;
        case qsmSQLite:
            dateTimeFormat = SQLDateTimeFormatOf(qsmSQLite);
            dateFormat = SQLDateFormatOf(qsmSQLite);
            break;
        case qsmFoxPro:
            dateTimeFormat = QStringLiteral("{mm\"/\"dd\"/\"yyyy hh\":\"nn}");
            dateFormat = QStringLiteral("{mm\"/\"dd\"/\"yyyy}");
            break;
        case qsmCenturaSQLBase:
        case qsmInformix:
            dateTimeFormat = QStringLiteral("mm\"/\"dd\"/\"yyyy hh\":\"nn");
            dateFormat = QStringLiteral("mm\"/\"dd\"/\"yyyy");
            break;
        case qsmFireBird:
            dateTimeFormat = dmyDateTime;
            dateFormat = dmyDate;
            break;
        default:
            // A dialect that rejects these statements still gets its formats below.
            try {
                if (mode == qsmMSSQL)
                    AConn->PSExecuteStatement(QStringLiteral("SET LANGUAGE Deutsch"), nullptr, nullptr, false,
                                              true);
                AConn->PSExecuteStatement(QStringLiteral("SET DATEFORMAT DMY"), nullptr, nullptr, false,
                                          true);
            } catch (...) {
            }
            dateTimeFormat = dmyDateTime;
            dateFormat = dmyDate;
            break;
        }
        SQLDateTimeFormat = dateTimeFormat;
        SQLDateFormat = dateFormat;
    } catch (...) {
    }
}

namespace {

const QString dmyDateTimeText = QStringLiteral("dd.mm.yyyy hh\":\"nn\":\"ss");

// Digits of a number from 0 up, at least width of them.
void appendDigits(QChar *&AOut, int AValue, int AWidth)
{
    QChar digits[10];
    int count = 0;
    do {
        digits[count++] = QChar(u'0' + AValue % 10);
        AValue /= 10;
    } while (AValue > 0);
    for (int i = count; i < AWidth; ++i)
        *AOut++ = QChar(u'0');
    while (count > 0)
        *AOut++ = digits[--count];
}

} // namespace

QString FormatFixedDateTime(const QString &APattern, TDateTime AValue)
{
    enum Layout { Other, IsoLiteral, DmyLiteral, DmyText };
    const Layout layout = APattern == isoDateTime       ? IsoLiteral
                          : APattern == dmyDateTime     ? DmyLiteral
                          : APattern == dmyDateTimeText ? DmyText
                                                        : Other;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    if (layout != Other && std::isfinite(AValue)) {
        DecodeDate(AValue, year, month, day);
        DecodeTime(AValue, hour, minute, second, msec);
    }
    // The general formatter for everything else, years of more than four digits included.
    if (layout == Other || !std::isfinite(AValue) || year < 0 || year > 9999)
        return FormatDateTime(APattern, AValue);
    QString text(21, Qt::Uninitialized);
    QChar *out = text.data();
    if (layout != DmyText)
        *out++ = apostrophe;
    if (layout == IsoLiteral) {
        appendDigits(out, year, 4);
        *out++ = QLatin1Char('-');
        appendDigits(out, month, 2);
        *out++ = QLatin1Char('-');
        appendDigits(out, day, 2);
    } else {
        appendDigits(out, day, 2);
        *out++ = QLatin1Char('.');
        appendDigits(out, month, 2);
        *out++ = QLatin1Char('.');
        appendDigits(out, year, 4);
    }
    *out++ = QLatin1Char(' ');
    appendDigits(out, hour, 2);
    *out++ = QLatin1Char(':');
    appendDigits(out, minute, 2);
    *out++ = QLatin1Char(':');
    appendDigits(out, second, 2);
    if (layout != DmyText)
        *out++ = apostrophe;
    text.truncate(out - text.constData());
    return text;
}

QString EncodeSQLDate(ImvDBConnection *AConn, int AKind, TDateTime AValue)
{
    if (AConn)
        return AKind == 0 ? AConn->PSEncodeDate(AValue) : AConn->PSEncodeDateTime(AValue);
    return AKind == 0 ? FormatDateTime(SQLDateFormat, AValue)
                      : FormatFixedDateTime(SQLDateTimeFormat, AValue);
}

QString DateToFixedText(TDateTime AValue)
{
    return FormatDateTime(QStringLiteral("dd.mm.yyyy"), AValue);
}

QString DateTimeToFixedText(TDateTime AValue)
{
    return FormatFixedDateTime(dmyDateTimeText, AValue);
}

QString FloatToFixedText(double AValue)
{
    FormatSettings fs = formatSettings();
    fs.DecimalSeparator = QLatin1Char(',');
    fs.ThousandSeparator = QLatin1Char('.');
    return FloatToStr(AValue, fs);
}

TDateTime TextToDateValue(const QString &AText)
{
    TDateTime value = 0;
    if (ParseDateTimeText(AText, value, AText.contains(QLatin1Char('/'))) != 1)
        return 0;
    return value;
}

double TextToFloatValue(const QString &AText)
{
    QString text = AText;
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    double value = 0;
    if (ParseFloatText(text, value) != 1)
        return 0;
    return value;
}

QString StripDefaultParentheses(const QString &AText)
{
    QString text = Trim(AText);
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char('('))
        ++start;
    qsizetype end = text.size();
    while (end > start && text.at(end - 1) == QLatin1Char(')'))
        --end;
    return Trim(text.mid(start, end - start));
}

QString EscapeSQLString(const QString &AText, TServerQueryMode AMode)
{
    if (AText.isEmpty())
        return AText;
    qsizetype length = AText.size();
    while (length > 0 && AText.at(length - 1) == QChar(0))
        --length;
    const bool backslashes = maskedMode(AMode) == qsmMySQL;
    // Most texts need nothing doubled and nothing cut: they stay as they are.
    const auto needsEscape = [&](QChar c) {
        return c == apostrophe || (backslashes && c == QLatin1Char('\\'));
    };
    if (length == AText.size() && std::none_of(AText.cbegin(), AText.cend(), needsEscape))
        return AText;
    QString result;
    result.reserve(length + 8);
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = AText.at(i);
        result += c;
        if (c == apostrophe || (backslashes && c == QLatin1Char('\\')))
            result += c;
    }
    return result;
}

QString EscapeSQLString(const QString &AText)
{
    return EscapeSQLString(AText, DefaultQueryMode);
}

QString SQLConcat(TServerQueryMode AMode, const QStringList &AParts)
{
    if (AParts.isEmpty())
        return QStringLiteral("''");
    if (AParts.size() == 1)
        return AParts.first();
    switch (maskedMode(AMode)) {
    case qsmMySQL:
        return QStringLiteral("CONCAT(") + AParts.join(QStringLiteral(", ")) + QLatin1Char(')');
    case qsmMSSQL:
    case qsmSYBASE:
    case qsmFoxPro:
    case qsmPERVASIVE:
        return AParts.join(QStringLiteral(" + "));
    case qsmMSAccess:
    case qsmACE:
        return AParts.join(QStringLiteral(" & "));
    default:
        return AParts.join(QStringLiteral(" || "));
    }
}

TmvAddFieldKind FieldTypeToAddFieldKind(TFieldType AFieldType)
{
    switch (AFieldType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftShortint:
        return fkInteger;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
    case ftSingle:
        return fkFloat;
    case ftDate:
        return fkDate;
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        return fkDateTime;
    default:
        return fkString;
    }
}

QByteArray VariantToBytes(const Variant &AValue, const QString &AFieldName)
{
    switch (AValue.varType()) {
    case varOleStr:
    case varString:
        return toAnsi(AValue.toString());
    case varUString: {
        const QString text = AValue.toString();
        QByteArray bytes;
        bytes.reserve(text.size() * 2);
        for (const QChar c : text) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
        return bytes;
    }
    default:
        if (AValue.isByteArray())
            return AValue.toByteArray();
        throw EDBUtilsException(Format(
            QStringLiteral("Das Format %d kann nicht in eine Bytefolge konvertiert werden: Zielfeld \"%s\"."),
            {int(AValue.varType()), AFieldName}));
    }
}

// ---- Soft-delete conditions and SELECT texts --------------------------------------------------------------

namespace {

// "((E) AND (C))", or C alone when E is empty.
QString joinCondition(const QString &AExisting, const QString &ACondition)
{
    if (AExisting.isEmpty())
        return ACondition;
    return QStringLiteral("((") + AExisting + QStringLiteral(") AND (") + ACondition + QStringLiteral("))");
}

} // namespace

QString DeletedCondition(const QString &APrefix)
{
    return QStringLiteral("(") + APrefix + QStringLiteral("Deleted<>'J' OR ") + APrefix +
           QStringLiteral("Deleted Is Null)");
}

void AddDeleteCondition(const QString &ATableName, const QString &APrefix, ImvDBConnection *AConn,
                        QString &ACondition)
{
    if (!AConn || ATableName.isEmpty())
        throw EmvDatabaseException(QStringLiteral("Entweder Verbindung oder Tabelle nicht definiert."));
    const QString prefix = APrefix.isEmpty() ? AConn->PSGetTablePrefix(ATableName) : APrefix;
    switch (AConn->PSGetDeleteFlagKindByTableName(ATableName)) {
    case dfkDeleted:
        ACondition = joinCondition(
            ACondition, Format(QStringLiteral("(%sDeleted<>'J' OR %sDeleted Is Null)"), {prefix, prefix}));
        break;
    case dfkVisibleState:
        ACondition = joinCondition(ACondition, Format(QStringLiteral("(%sVisibleState = 0)"), {prefix}));
        break;
    case dfkNone:
        break;
    }
}

QString TableDeleteCondition(ImvDBConnection *AConn, const QString &ATableName)
{
    const TmvTableInfo *info = GetTableInfo(AConn, ATableName);
    if (!info)
        return QString();
    const QString &prefix = info->Prefix();
    if (PreferVisibleState && info->FieldExists(prefix + QStringLiteral("VisibleState")))
        return Format(QStringLiteral("(%sVisibleState=0)"), {prefix});
    if (info->FieldExists(prefix + QStringLiteral("Deleted")))
        return DeletedCondition(prefix);
    return QString();
}

QString AddTableDeleteCondition(ImvDBConnection *AConn, const QString &ASQL)
{
    if (!AConn)
        return ASQL;
    const QString table = ExtractMainTableName(ASQL);
    if (table.isEmpty())
        return ASQL;
    if (!TryGetTableInfo(AConn, table) && !AConn->PSTableExists(table, false))
        return ASQL;
    return AddWhereCondition(ASQL, TableDeleteCondition(AConn, table));
}

QString FormatSQLWithDeleteCondition(ImvDBConnection *AConn, const QString &ASQL, const FormatArgs &AArgs,
                                     bool AAddDelete)
{
    const QString sql = AArgs.empty() ? ASQL : Format(ASQL, AArgs);
    return AAddDelete ? AddTableDeleteCondition(AConn, sql) : sql;
}

QString BuildSelectSQL(const QString &ATableName, const QString &AFields, ImvDBConnection *AConn,
                       bool AAddDeleteCondition, const QString &AOrderBy, const QString &AWhere)
{
    QString condition = AWhere;
    if (AAddDeleteCondition) {
        QString deleteCondition;
        AddDeleteCondition(ATableName, QString(), AConn, deleteCondition);
        condition = CombineTerms(condition, deleteCondition, QStringLiteral("AND"), false);
    }
    QString sql = QStringLiteral("SELECT ") + AFields + QStringLiteral(" FROM ") + ATableName;
    if (!condition.isEmpty())
        sql += QStringLiteral(" WHERE ") + condition;
    if (!AOrderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + AOrderBy;
    return sql;
}

namespace {

bool isNameEnd(QChar c)
{
    return c.unicode() <= u' ' || c == QLatin1Char(',') || c == QLatin1Char('(') || c == QLatin1Char(')') ||
           c == QLatin1Char(';') || c == QLatin1Char('.');
}

// The first table name of a FROM clause: parts joined by "." each plain or in "...", [...] or `...`,
// without their quotes.
QString firstTableName(const QString &AFrom)
{
    const qsizetype n = AFrom.size();
    qsizetype i = 0;
    while (i < n && AFrom.at(i).unicode() <= u' ')
        ++i;
    QString name;
    while (i < n) {
        const QChar c = AFrom.at(i);
        QChar close;
        if (c == QLatin1Char('"') || c == QLatin1Char('`'))
            close = c;
        else if (c == QLatin1Char('['))
            close = QLatin1Char(']');
        if (!close.isNull()) {
            const qsizetype end = AFrom.indexOf(close, i + 1);
            const qsizetype stop = end < 0 ? n : end;
            name += AFrom.mid(i + 1, stop - i - 1);
            i = end < 0 ? n : end + 1;
        } else {
            const qsizetype start = i;
            while (i < n && !isNameEnd(AFrom.at(i)))
                ++i;
            if (i == start)
                break;
            name += AFrom.mid(start, i - start);
        }
        if (i < n && AFrom.at(i) == QLatin1Char('.')) {
            name += QLatin1Char('.');
            ++i;
        } else {
            break;
        }
    }
    return name;
}

} // namespace

QString ExtractMainTableName(const QString &ASQL)
{
    if (!ASQL.contains(QLatin1String("select"), Qt::CaseInsensitive))
        return ASQL;
    TSQLObject query(ASQL);
    query.SetSelect(QStringLiteral("*"));
    // "(SELECT ...) alias" as the whole source: the table is the sub-select's.
    for (int depth = 0; depth < 100; ++depth) {
        if (query.SourceQueryCount() == 0 || !Trim(query.From()).startsWith(QLatin1Char('(')))
            break;
        const TSQLTokenizer *source = query.GetSourceQuery(0);
        if (source->ItemCount() == 0)
            break;
        query.SetSQL(source->GetItem(0));
        query.SetSelect(QStringLiteral("*"));
    }
    return firstTableName(query.From());
}

QString GetFieldValuesText(ImvDBConnection *AConn, const QString &ASQL, const QString &AFieldName,
                           const QString &AQuote, const QString &ASeparator)
{
    if (!AConn)
        return QStringLiteral("database not assigned.");
    const std::shared_ptr<db::DataSet> query = AConn->PSOpenQuery(ASQL, nullptr, false, false);
    return JoinFieldValues(*query, AFieldName, ASeparator, AQuote, AConn->PSGetQueryMode());
}

QString JoinFieldValues(db::DataSet &ADataSet, const QString &AFieldName, const QString &ASeparator,
                        const QString &AQuote, TServerQueryMode AMode)
{
    if (!ADataSet.isActive())
        ADataSet.open();
    const db::Field *field = ADataSet.findField(AFieldName);
    if (!field)
        throw EDBUtilsException(QStringLiteral("Das Feld ") + AFieldName +
                                QStringLiteral(" konnte nicht gefunden werden!"));
    const bool escape = AQuote == QString(apostrophe);
    QStringList values;
    ADataSet.first();
    while (!ADataSet.eof()) {
        const QString value = field->asString();
        values << AQuote + (escape ? EscapeSQLString(value, AMode) : value) + AQuote;
        ADataSet.next();
    }
    return values.join(ASeparator);
}

// ---- Parameters -------------------------------------------------------------------------------------------

void CompressBytesToParam(db::Param &AParam, const QByteArray &ABytes, TZCompressionLevel ALevel)
{
    if (ABytes.isEmpty())
        return;
    const std::unique_ptr<MemoryStream> packed = mvCompressBytesToStream(ABytes, ALevel);
    AParam.setAsBlob(StreamToBytes(*packed));
}

void CompressStreamToParam(db::Param &AParam, Stream &AStream, TZCompressionLevel ALevel)
{
    if (AStream.size() == 0) {
        AParam.setDataType(ftBlob);
        return;
    }
    const std::unique_ptr<MemoryStream> packed = mvCompressToMemoryStream(AStream, ALevel);
    AParam.setAsBlob(StreamToBytes(*packed));
}

bool IsBlobParam(const db::Param &AParam)
{
    const TFieldType type = AParam.dataType();
    return type == ftBlob || type == ftMemo || type == ftGraphic || type == ftFmtMemo;
}

bool IsDateTimeParam(const db::Param &AParam)
{
    return isDateTimeFieldType(AParam.dataType());
}

// ---- Table information ------------------------------------------------------------------------------------

QString QualifiedTableName(const QString &ATableName)
{
    const qsizetype dot = ATableName.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return ATableName;
    const QChar q = QLatin1Char('"');
    return q + ATableName.left(dot) + q + QLatin1Char('.') + q + ATableName.mid(dot + 1) + q;
}

// ---- Names ignoring case ----------------------------------------------------------------------------------

namespace {

bool isAsciiText(const QString &AText)
{
    for (const QChar c : AText) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

char16_t lowerAscii(char16_t u)
{
    return u >= u'A' && u <= u'Z' ? char16_t(u - u'A' + u'a') : u;
}

// FNV-1a over UTF-16 units, each mapped first.
template <typename Map> size_t hashUnits(const QString &AText, Map AMap)
{
    size_t hash = 14695981039346656037ULL;
    for (const QChar c : AText) {
        hash ^= AMap(c.unicode());
        hash *= 1099511628211ULL;
    }
    return hash;
}

} // namespace

size_t FoldedNameHash::operator()(const QString &AName) const
{
    // In ASCII the case-folded text is the lower-case one: hashed in one pass while that holds.
    size_t hash = 14695981039346656037ULL;
    for (const QChar c : AName) {
        if (c.unicode() >= 0x80)
            return hashUnits(AName.toCaseFolded(), [](char16_t u) { return u; });
        hash ^= lowerAscii(c.unicode());
        hash *= 1099511628211ULL;
    }
    return hash;
}

bool FoldedNameEqual::operator()(const QString &A, const QString &B) const
{
    // Two texts in ASCII are compared letter by letter; any other pair by their case-folded texts.
    if (A.size() == B.size()) {
        qsizetype i = 0;
        for (; i < A.size(); ++i) {
            const char16_t a = A.at(i).unicode();
            const char16_t b = B.at(i).unicode();
            if (a >= 0x80 || b >= 0x80 || lowerAscii(a) != lowerAscii(b))
                break;
        }
        if (i == A.size())
            return true;
    }
    if (isAsciiText(A) && isAsciiText(B))
        return false;
    return A.toCaseFolded() == B.toCaseFolded();
}

TmvFieldInfo::TmvFieldInfo(const QString &AFieldName, bool AIsUnicode, const QString &ADefault, int ASize,
                           TFieldType ADataType)
    : FFieldName(AFieldName), FDataType(ADataType), FSize(ASize), FDefault(ADefault), FIsUnicode(AIsUnicode)
{
}

void TmvFieldInfo::Assign(const TmvFieldInfo &ASource)
{
    FFieldName = ASource.FFieldName;
    FDataType = ASource.FDataType;
    FSize = ASource.FSize;
    FDefault = ASource.FDefault;
    FIsUnicode = ASource.FIsUnicode;
}

std::unique_ptr<TmvFieldInfo> TmvFieldInfo::Clone(const QString &APrefix) const
{
    auto copy = std::make_unique<TmvFieldInfo>(FFieldName, FIsUnicode || IsUnicodeFieldType(FDataType),
                                               FDefault, FSize, FDataType);
    copy->EvalSystemFieldState(APrefix);
    return copy;
}

void TmvFieldInfo::EvalSystemFieldState(const QString &APrefix)
{
    static const QStringList systemNames = {
        QStringLiteral("ID"),           QStringLiteral("AnlageAm"),     QStringLiteral("AnlageVon"),
        QStringLiteral("AenderungAm"),  QStringLiteral("AenderungVon"), QStringLiteral("Owner"),
        QStringLiteral("Read"),         QStringLiteral("Update"),       QStringLiteral("Delete"),
        QStringLiteral("VisibleState"), QStringLiteral("Deleted")};
    FIsSystemField = false;
    if (!SameText(FFieldName.left(3), APrefix))
        return;
    const QString rest = FFieldName.mid(3);
    for (const QString &name : systemNames) {
        if (SameText(rest, name)) {
            FIsSystemField = true;
            return;
        }
    }
}

TmvIndexInfo::TmvIndexInfo(const QString &AIndexName, TIndexOptions Options, const QString &Fields)
    : FIndexName(AIndexName), FFields(Fields), FOptions(Options)
{
}

void TmvIndexInfo::Assign(const TmvIndexInfo &ASource)
{
    FIndexName = ASource.FIndexName;
    FFields = ASource.FFields;
    FOptions = ASource.FOptions;
}

std::unique_ptr<TmvIndexInfo> TmvIndexInfo::Clone() const
{
    return std::make_unique<TmvIndexInfo>(FIndexName, FOptions, FFields);
}

TmvTableInfo::TmvTableInfo(ImvDBConnection *AConn, const QString &ATableName) : FTableName(ATableName)
{
    if (!AConn)
        return;
    QString sql;
    switch (AConn->PSGetQueryMode()) {
    case qsmMySQL:
    case qsmPostGre:
    case qsmSQLite:
        sql = QStringLiteral("SELECT * FROM ") + ATableName + QStringLiteral(" LIMIT 1");
        break;
    case qsmInformix:
    case qsmFireBird: // Firebird knows no TOP
        sql = QStringLiteral("SELECT FIRST 1 * FROM ") + ATableName;
        break;
    default:
        sql = QStringLiteral("SELECT TOP 1 * FROM ") + ATableName;
        break;
    }
    const std::shared_ptr<db::DataSet> query = AConn->PSOpenQuery(sql, nullptr, false, false);
    if (!query || query->fieldCount() == 0)
        throw EDBUtilsException(Format(
            QStringLiteral("Die Tabelle %s konnte nicht gefunden werden oder ist leer."), {ATableName}));
    for (int i = 0; i < query->fieldCount(); ++i) {
        const db::Field *field = query->field(i);
        AddField(field->fieldName(), field->dataType(), IsUnicodeFieldType(field->dataType()), QString(),
                 field->size());
    }
}

TmvTableInfo::~TmvTableInfo() = default;

void TmvTableInfo::clear()
{
    FFields.clear();
    FAsciiFields.clear();
    FIndexes.clear();
    FFieldNames.clear();
    FIndexNames.clear();
}

TmvFieldInfo *TmvTableInfo::AddField(const QString &AFieldName, TFieldType AFieldType, bool AIsUnicode,
                                     const QString &ADefault, int ASize)
{
    return AddField(std::make_unique<TmvFieldInfo>(AFieldName, AIsUnicode, ADefault, ASize, AFieldType));
}

TmvFieldInfo *TmvTableInfo::AddField(std::unique_ptr<TmvFieldInfo> AFieldInfo)
{
    if (TmvFieldInfo *existing = FindField(AFieldInfo->FieldName()))
        return existing;
    if (FFieldNames.empty())
        FPrefix = AFieldInfo->FieldName().left(3);
    AFieldInfo->EvalSystemFieldState(FPrefix);
    TmvFieldInfo *info = AFieldInfo.get();
    FFieldNames.push_back(std::move(AFieldInfo));
    addFieldName(info);
    return info;
}

TmvIndexInfo *TmvTableInfo::AddIndex(std::unique_ptr<TmvIndexInfo> AIndexInfo)
{
    if (TmvIndexInfo *existing = FindIndex(AIndexInfo->IndexName()))
        return existing;
    TmvIndexInfo *info = AIndexInfo.get();
    FIndexNames.push_back(std::move(AIndexInfo));
    FIndexes.emplace(info->IndexName(), info);
    return info;
}

void TmvTableInfo::Assign(const TmvTableInfo &ASource)
{
    if (&ASource == this)
        return;
    clear();
    FTableName = ASource.FTableName;
    FPrefix = ASource.FPrefix;
    for (const auto &field : ASource.FFieldNames) {
        std::unique_ptr<TmvFieldInfo> copy = field->Clone(FPrefix);
        TmvFieldInfo *info = copy.get();
        FFieldNames.push_back(std::move(copy));
        addFieldName(info);
    }
    for (const auto &index : ASource.FIndexNames)
        AddIndex(index->Clone());
}

std::unique_ptr<TmvTableInfo> TmvTableInfo::Clone() const
{
    auto copy = std::make_unique<TmvTableInfo>();
    copy->Assign(*this);
    return copy;
}

TmvFieldInfo *TmvTableInfo::FieldByName(const QString &AFieldName) const
{
    TmvFieldInfo *info = FindField(AFieldName);
    if (!info)
        throw EDBUtilsException(
            Format(QStringLiteral("Field %s not found in table %s"), {AFieldName, FTableName}));
    return info;
}

bool TmvTableInfo::FieldExists(const QString &AFieldName) const
{
    return FindField(AFieldName) != nullptr;
}

void TmvTableInfo::addFieldName(TmvFieldInfo *AInfo)
{
    FFields.emplace(AInfo->FieldName(), AInfo);
    if (isAsciiText(AInfo->FieldName()))
        FAsciiFields.emplace(AInfo->FieldName(), AInfo);
}

TmvFieldInfo *TmvTableInfo::FindField(const QString &AFieldName) const
{
    // A name in ASCII matches a name in ASCII exactly when their lower-case forms agree; any other match
    // (a name with a letter such as the Kelvin sign) is left to the ordered dictionary.
    if (isAsciiText(AFieldName)) {
        const auto ascii = FAsciiFields.find(AFieldName);
        if (ascii != FAsciiFields.end())
            return ascii->second;
    }
    const auto it = FFields.find(AFieldName);
    return it == FFields.end() ? nullptr : it->second;
}

TmvIndexInfo *TmvTableInfo::FindIndex(const QString &AIndexName) const
{
    const auto it = FIndexes.find(AIndexName);
    return it == FIndexes.end() ? nullptr : it->second;
}

TmvIndexInfo *TmvTableInfo::IndexByName(const QString &AIndexName) const
{
    TmvIndexInfo *info = FindIndex(AIndexName);
    if (!info)
        throw EDBUtilsException(
            Format(QStringLiteral("Index %s not found in table %s"), {AIndexName, FTableName}));
    return info;
}

TmvFieldInfo *TmvTableInfo::GetFieldInfo(int i) const
{
    if (i < 0 || i >= FieldCount())
        throw EListError(Format(QStringLiteral("Listenindex überschreitet das Maximum (%d)"), {i}));
    return FFieldNames[size_t(i)].get();
}

TmvIndexInfo *TmvTableInfo::GetIndexInfo(int i) const
{
    if (i < 0 || i >= IndexCount())
        throw EListError(Format(QStringLiteral("Listenindex überschreitet das Maximum (%d)"), {i}));
    auto it = FIndexes.begin();
    std::advance(it, i);
    return it->second;
}

bool TmvTableInfo::SupportsExtendedRights(TRightsInheritMode AType) const
{
    QString column;
    switch (AType) {
    case imRead:
        column = QStringLiteral("Read");
        break;
    case imWrite:
        column = QStringLiteral("Write");
        break;
    case imDelete:
        column = QStringLiteral("Delete");
        break;
    case imOwner:
        column = QStringLiteral("Owner");
        break;
    default:
        throw EDBUtilsException(QStringLiteral("Rechteabfrage mit diesem Typ nicht möglich"));
    }
    return FieldExists(FPrefix + column);
}

TmvTableInfoList::TmvTableInfoList() = default;
TmvTableInfoList::~TmvTableInfoList() = default;

TmvTableInfo *TmvTableInfoList::find(const QString &ATableName) const
{
    const auto it = FItems.find(ATableName);
    return it == FItems.end() ? nullptr : it->second.get();
}

TmvTableInfo *TmvTableInfoList::insert(const QString &ATableName, std::unique_ptr<TmvTableInfo> AInfo)
{
    TmvTableInfo *info = AInfo.get();
    FItems.insert_or_assign(ATableName, std::move(AInfo));
    return info;
}

void TmvTableInfoList::remove(const QString &ATableName)
{
    FItems.erase(ATableName);
}

void TmvTableInfoList::clear()
{
    FItems.clear();
}

QStringList TmvTableInfoList::tableNames() const
{
    QStringList names;
    for (const auto &item : FItems)
        names << item.first;
    return names;
}

// ---- The cache --------------------------------------------------------------------------------------------

TmvTableInfo *GetTableInfo(ImvDBConnection *AConn, const QString &ATableName, bool AForce)
{
    TmvTableInfoList *list = AConn ? AConn->PSGetTableInfoList() : nullptr;
    if (!list)
        return nullptr;
    if (AForce)
        list->remove(ATableName);
    else if (TmvTableInfo *cached = list->find(ATableName))
        return cached;
    try {
        return list->insert(ATableName, std::make_unique<TmvTableInfo>(AConn, ATableName));
    } catch (const std::exception &) {
        return nullptr;
    }
}

TmvTableInfo *TryGetTableInfo(ImvDBConnection *AConn, const QString &ATableName)
{
    TmvTableInfoList *list = AConn ? AConn->PSGetTableInfoList() : nullptr;
    return list ? list->find(ATableName) : nullptr;
}

bool TableExists(ImvDBConnection *AConn, const QString &ATableName, bool AForceReload)
{
    if (!AConn)
        return false;
    return TryGetTableInfo(AConn, ATableName) != nullptr || AConn->PSTableExists(ATableName, AForceReload);
}

QString GetTablePrefix(ImvDBConnection *AConn, const QString &ATableName)
{
    const TmvTableInfo *info = GetTableInfo(AConn, ATableName);
    return info ? info->Prefix() : QString();
}

TFieldType GetTableFieldType(const QString &ATableName, const QString &AFieldName, ImvDBConnection *AConn)
{
    const TmvTableInfo *info = GetTableInfo(AConn, ATableName);
    return info ? info->FieldByName(AFieldName)->DataType() : ftUnknown;
}

bool TableFieldExists(ImvDBConnection *AConn, const QString &ATableName, const QString &AFieldName)
{
    const TmvTableInfo *info = GetTableInfo(AConn, ATableName);
    return info && info->FieldExists(AFieldName);
}

void ClearTableInfoCache(ImvDBConnection *AConn)
{
    if (TmvTableInfoList *list = AConn ? AConn->PSGetTableInfoList() : nullptr)
        list->clear();
}

// ---- Catalog readers --------------------------------------------------------------------------------------

namespace {

const QString sqliteTableList = QStringLiteral("SELECT name as TableName\r\n"
                                               "FROM sqlite_master\r\n"
                                               "WHERE type='table'\r\n"
                                               "ORDER BY name");

const QString msSQLColumns = QStringLiteral(
    "SELECT sysObjects.name AS TableName, sysColumns.name AS FieldName, sysColumns.length AS FieldLength,\r\n"
    "  sysTypes.name AS FieldType, sysComments.text AS FieldDefault\r\n"
    "FROM sysObjects\r\n"
    "  INNER JOIN sysColumns ON (sysColumns.id = sysObjects.id)\r\n"
    "  INNER JOIN sysTypes ON (sysTypes.xusertype = sysColumns.xusertype)\r\n"
    "  LEFT OUTER JOIN sysComments ON (sysComments.id = sysColumns.cdefault)\r\n"
    "WHERE (sysObjects.xtype = 'U')\r\n"
    "ORDER BY sysObjects.name, sysColumns.colorder");

const QString sybaseColumns = QStringLiteral(
    "SELECT tname As TableName, cname as FieldName, coltype as FieldType, length as FieldLength, "
    "default_value as FieldDefault\r\n"
    "FROM sysObjects\r\n"
    "  INNER JOIN sysColumns ON (sysColumns.tname = sysObjects.name)\r\n"
    "WHERE (sysObjects.uid = 1)\r\n"
    "ORDER BY tname, colno");

const QString informixColumns =
    QStringLiteral("SELECT systables.tabname AS TableName, syscolumns.colname AS FieldName, "
                   "syscolumns.coltype AS FieldType,\r\n"
                   "  syscolumns.collength AS FieldLength\r\n"
                   "FROM systables\r\n"
                   "  INNER JOIN syscolumns ON (syscolumns.tabid = systables.tabid)\r\n"
                   "WHERE (systables.tabtype = 'T') AND (systables.tabid >= 100)\r\n"
                   "ORDER BY systables.tabname, syscolumns.colno");

// Firebird pads names to the column width; lengths are characters where the catalog knows them.
const QString firebirdColumns = QStringLiteral(
    "SELECT TRIM(rf.rdb$relation_name) AS TableName, TRIM(rf.rdb$field_name) AS FieldName,\r\n"
    "  f.rdb$field_type AS FieldType, f.rdb$field_sub_type AS FieldSubType,\r\n"
    "  COALESCE(f.rdb$character_length, f.rdb$field_length) AS FieldLength, rf.rdb$default_source AS "
    "FieldDefault\r\n"
    "FROM rdb$relation_fields rf\r\n"
    "  INNER JOIN rdb$fields f ON (f.rdb$field_name = rf.rdb$field_source)\r\n"
    "  INNER JOIN rdb$relations r ON (r.rdb$relation_name = rf.rdb$relation_name)\r\n"
    "WHERE (r.rdb$view_blr IS NULL) AND (COALESCE(r.rdb$system_flag, 0) = 0)\r\n"
    "ORDER BY rf.rdb$relation_name, rf.rdb$field_position");

const QString msSQLSoftDelete = QStringLiteral(
    "SELECT sysObjects.name AS TableName, sysColumns.name AS FieldName\r\n"
    "FROM sysObjects\r\n"
    "  INNER JOIN sysColumns ON (sysColumns.id = sysObjects.id)\r\n"
    "WHERE (sysObjects.type = 'U') AND ((sysColumns.name LIKE '___Deleted') OR (sysColumns.name LIKE "
    "'___VisibleState'))\r\n"
    "ORDER BY sysObjects.name, sysColumns.name");

const QString sybaseSoftDelete = QStringLiteral(
    "SELECT tname As TableName, cname as FieldName\r\n"
    "FROM sysObjects\r\n"
    "  INNER JOIN sysColumns ON (sysColumns.tname = sysObjects.name)\r\n"
    "WHERE (sysObjects.uid = 1) AND ((cname LIKE '___Deleted') OR (cname LIKE '___VisibleState'))\r\n"
    "ORDER BY tname, cname");

const QString informixSoftDelete =
    QStringLiteral("SELECT systables.tabname AS TableName, syscolumns.colname AS FieldName\r\n"
                   "FROM systables\r\n"
                   "  INNER JOIN syscolumns ON (syscolumns.tabid = systables.tabid)\r\n"
                   "WHERE (systables.tabtype = 'T') AND (systables.tabid >= 100) AND ((syscolumns.colname "
                   "LIKE '___Deleted') "
                   "OR (syscolumns.colname LIKE '___VisibleState'))\r\n"
                   "ORDER BY systables.tabname, syscolumns.colname");

// Firebird keeps unquoted names in upper case and padded.
const QString firebirdSoftDelete = QStringLiteral(
    "SELECT TRIM(rf.rdb$relation_name) AS TableName, TRIM(rf.rdb$field_name) AS FieldName\r\n"
    "FROM rdb$relation_fields rf\r\n"
    "  INNER JOIN rdb$relations r ON (r.rdb$relation_name = rf.rdb$relation_name)\r\n"
    "WHERE (r.rdb$view_blr IS NULL) AND (COALESCE(r.rdb$system_flag, 0) = 0) AND "
    "((UPPER(TRIM(rf.rdb$field_name)) LIKE '___DELETED') OR (UPPER(TRIM(rf.rdb$field_name)) LIKE "
    "'___VISIBLESTATE'))\r\n"
    "ORDER BY 1, 2");

QString pragmaTableInfo(const QString &ATableName)
{
    return Format(QStringLiteral("PRAGMA table_info('%s')"), {EscapeSQLString(ATableName, qsmSQLite)});
}

std::shared_ptr<db::DataSet> openCatalog(ImvDBConnection *AConn, const QString &ASQL)
{
    return AConn->PSOpenQuery(ASQL, nullptr, false, true);
}

QString fieldText(const db::DataSet &AQuery, const char *AName)
{
    return Trim(AQuery.fieldByName(QLatin1String(AName))->asString());
}

int fieldInt(const db::DataSet &AQuery, const char *AName)
{
    const db::Field *field = AQuery.fieldByName(QLatin1String(AName));
    return field->isNull() ? 0 : field->asInteger();
}

QStringList sqliteTableNames(ImvDBConnection *AConn)
{
    QStringList names;
    const std::shared_ptr<db::DataSet> tables = openCatalog(AConn, sqliteTableList);
    for (tables->first(); !tables->eof(); tables->next())
        names << tables->fieldByName(QStringLiteral("TableName"))->asString();
    return names;
}

// Size of a declared SQLite type: its number in parentheses, 1 without parentheses. SQLite also takes two
// numbers ("NUMERIC(10,2)"), decimals and hexadecimals there: the leading whole number counts, and a part
// without one, or a negative size, gives 0.
int sqliteDeclaredSize(const QString &ADeclared)
{
    const qsizetype open = ADeclared.indexOf(QLatin1Char('('));
    if (open < 0)
        return 1;
    qsizetype close = ADeclared.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0)
        close = ADeclared.size();
    const QString inner = Trim(ADeclared.mid(open + 1, close - open - 1));
    qsizetype end = 0;
    if (end < inner.size() && (inner.at(end) == QLatin1Char('+') || inner.at(end) == QLatin1Char('-')))
        ++end;
    while (end < inner.size() && inner.at(end) >= QLatin1Char('0') && inner.at(end) <= QLatin1Char('9'))
        ++end;
    int size = 0;
    if (!TryStrToInt(inner.left(end), size) || size < 0)
        return 0;
    return size;
}

TFieldType sqliteFieldType(const QString &ADeclared)
{
    if (ADeclared.contains(QLatin1String("varchar"), Qt::CaseInsensitive))
        return ftString;
    const QString name = Trim(ADeclared.section(QLatin1Char('('), 0, 0));
    struct Entry {
        const char *name;
        TFieldType type;
    };
    static const Entry types[] = {
        {"char", ftString},    {"datetime", ftDateTime}, {"smalldatetime", ftDateTime},
        {"float", ftFloat},    {"numeric", ftFloat},     {"int", ftInteger},
        {"bigint", ftInteger}, {"smallint", ftInteger},  {"image", ftBlob},
        {"text", ftMemo},      {"money", ftCurrency},    {"timestamp", ftTimeStamp},
    };
    for (const Entry &e : types) {
        if (SameText(name, QLatin1String(e.name)))
            return e.type;
    }
    return ftString;
}

void preloadSQLite(ImvDBConnection *AConn, TmvTableInfoList &AList)
{
    for (const QString &table : sqliteTableNames(AConn)) {
        auto info = std::make_unique<TmvTableInfo>(nullptr, table);
        const std::shared_ptr<db::DataSet> columns = openCatalog(AConn, pragmaTableInfo(table));
        for (columns->first(); !columns->eof(); columns->next()) {
            const QString declared = Trim(columns->fieldByName(QStringLiteral("type"))->asString());
            const TFieldType type = sqliteFieldType(declared);
            info->AddField(
                columns->fieldByName(QStringLiteral("name"))->asString(), type, IsUnicodeFieldType(type),
                StripDefaultParentheses(columns->fieldByName(QStringLiteral("dflt_value"))->asString()),
                sqliteDeclaredSize(declared));
        }
        AList.insert(table, std::move(info));
    }
}

TFieldType typeByName(const QString &AName, std::initializer_list<std::pair<const char *, TFieldType>> AMap)
{
    for (const auto &entry : AMap) {
        if (SameText(AName, QLatin1String(entry.first)))
            return entry.second;
    }
    return ftString;
}

TFieldType msSQLFieldType(const db::DataSet &AQuery)
{
    return typeByName(fieldText(AQuery, "FieldType"), {{"varchar", ftString},
                                                       {"char", ftString},
                                                       {"nvarchar", ftWideString},
                                                       {"nchar", ftWideString},
                                                       {"datetime", ftDateTime},
                                                       {"smalldatetime", ftDateTime},
                                                       {"float", ftFloat},
                                                       {"numeric", ftFloat},
                                                       {"int", ftInteger},
                                                       {"bigint", ftInteger},
                                                       {"smallint", ftInteger},
                                                       {"image", ftBlob},
                                                       {"text", ftMemo},
                                                       {"ntext", ftWideMemo},
                                                       {"money", ftCurrency},
                                                       {"timestamp", ftTimeStamp}});
}

TFieldType sybaseFieldType(const db::DataSet &AQuery)
{
    return typeByName(fieldText(AQuery, "FieldType"), {{"binary", ftBlob},
                                                       {"long binary", ftBlob},
                                                       {"varbinary", ftBlob},
                                                       {"char", ftString},
                                                       {"varchar", ftString},
                                                       {"datetime", ftDateTime},
                                                       {"date", ftDate},
                                                       {"time", ftTime},
                                                       {"float", ftFloat},
                                                       {"integer", ftInteger},
                                                       {"smallint", ftInteger},
                                                       {"long varchar", ftMemo},
                                                       {"numeric", ftCurrency},
                                                       {"timestamp", ftTimeStamp}});
}

TFieldType informixFieldType(const db::DataSet &AQuery)
{
    // The high byte marks NOT NULL.
    switch (fieldInt(AQuery, "FieldType") & 0xFF) {
    case 1:
    case 2:
    case 14:
    case 17:
        return ftInteger;
    case 3:
    case 4:
        return ftFloat;
    case 7:
        return ftDate;
    case 8:
        return ftCurrency;
    case 10:
        return ftDateTime;
    case 11:
        return ftBlob;
    case 40:
        return ftMemo;
    default:
        return ftString;
    }
}

TFieldType firebirdFieldType(const db::DataSet &AQuery)
{
    // A sub-type other than 0 on an integer type is NUMERIC or DECIMAL.
    const bool scaled = fieldInt(AQuery, "FieldSubType") != 0;
    switch (fieldInt(AQuery, "FieldType")) {
    case 7:
    case 8:
        return scaled ? ftFloat : ftInteger;
    case 16:
        return scaled ? ftFloat : ftLargeint;
    case 9:
    case 10:
    case 27:
        return ftFloat;
    case 12:
        return ftDate;
    case 13:
    case 35:
        return ftDateTime;
    case 261:
        // A text blob holds text: written as binary it would hold the text's UTF-16 bytes.
        return fieldInt(AQuery, "FieldSubType") == 1 ? ftMemo : ftBlob;
    default:
        return ftString;
    }
}

// One catalog query with a row per column, ordered by table: a new table information whenever the table
// name changes.
void preloadCatalog(ImvDBConnection *AConn, TmvTableInfoList &AList, const QString &ASQL,
                    const std::function<TFieldType(const db::DataSet &)> &AFieldType,
                    const std::function<int(const db::DataSet &, TFieldType)> &ASize, bool AHasDefault)
{
    const std::shared_ptr<db::DataSet> query = openCatalog(AConn, ASQL);
    std::unique_ptr<TmvTableInfo> info;
    const auto store = [&] {
        if (info) {
            const QString name = info->TableName();
            AList.insert(name, std::move(info));
        }
    };
    for (query->first(); !query->eof(); query->next()) {
        const QString table = fieldText(*query, "TableName");
        if (!info || info->TableName() != table) {
            store();
            info = std::make_unique<TmvTableInfo>(nullptr, table);
        }
        const TFieldType type = AFieldType(*query);
        QString dflt = AHasDefault ? fieldText(*query, "FieldDefault") : QString();
        // Firebird keeps the clause as it was written, keyword included.
        if (dflt.startsWith(QLatin1String("DEFAULT "), Qt::CaseInsensitive))
            dflt = Trim(dflt.mid(8));
        info->AddField(fieldText(*query, "FieldName"), type, IsUnicodeFieldType(type),
                       StripDefaultParentheses(dflt), ASize(*query, type));
    }
    store();
}

int catalogLength(const db::DataSet &AQuery, TFieldType)
{
    return fieldInt(AQuery, "FieldLength");
}

// The catalog gives bytes; a wide column holds half as many characters.
int msSQLLength(const db::DataSet &AQuery, TFieldType AType)
{
    const int length = fieldInt(AQuery, "FieldLength");
    return AType == ftWideString && length > 0 ? length / 2 : length;
}

[[noreturn]] void notImplemented()
{
    throw EAssertionFailed(QStringLiteral("not implemented."));
}

void addSoftDeleteRows(ImvDBConnection *AConn, StringList &AList, const QString &ASQL)
{
    const std::shared_ptr<db::DataSet> query = openCatalog(AConn, ASQL);
    for (query->first(); !query->eof(); query->next())
        AList.add(fieldText(*query, "TableName") + QLatin1Char('=') + fieldText(*query, "FieldName"));
}

} // namespace

bool HasCatalogReader(TServerQueryMode AMode)
{
    switch (AMode) {
    case qsmSQLite:
    case qsmMSSQL:
    case qsmSYBASE:
    case qsmSQLANYWHERE:
    case qsmInformix:
    case qsmFireBird:
    case qsmPERVASIVE:
        return true;
    default:
        return false;
    }
}

void PreloadTableInfos(ImvDBConnection *AConn)
{
    TmvTableInfoList *list = AConn ? AConn->PSGetTableInfoList() : nullptr;
    if (!list)
        return;
    list->clear();
    switch (AConn->PSGetQueryMode()) {
    case qsmSQLite:
        preloadSQLite(AConn, *list);
        break;
    case qsmMSSQL:
        preloadCatalog(AConn, *list, msSQLColumns, msSQLFieldType, msSQLLength, true);
        break;
    case qsmSYBASE:
    case qsmSQLANYWHERE:
        preloadCatalog(AConn, *list, sybaseColumns, sybaseFieldType, catalogLength, true);
        break;
    case qsmInformix:
        preloadCatalog(AConn, *list, informixColumns, informixFieldType, catalogLength, false);
        break;
    case qsmFireBird:
        preloadCatalog(AConn, *list, firebirdColumns, firebirdFieldType, catalogLength, true);
        break;
    case qsmPERVASIVE:
        break;
    default:
        notImplemented();
    }
}

void GetSoftDeleteFields(ImvDBConnection *AConn, StringList &AList)
{
    if (!AConn)
        return;
    switch (AConn->PSGetQueryMode()) {
    case qsmSQLite:
        for (const QString &table : sqliteTableNames(AConn)) {
            const std::shared_ptr<db::DataSet> columns = openCatalog(AConn, pragmaTableInfo(table));
            for (columns->first(); !columns->eof(); columns->next()) {
                const QString column = columns->fieldByName(QStringLiteral("name"))->asString();
                if (MatchesWildcard(column, QStringLiteral("???Deleted"), false) ||
                    MatchesWildcard(column, QStringLiteral("???VisibleState"), false))
                    AList.add(table + QLatin1Char('=') + column);
            }
        }
        break;
    case qsmMSSQL:
        addSoftDeleteRows(AConn, AList, msSQLSoftDelete);
        break;
    case qsmSYBASE:
    case qsmSQLANYWHERE:
        addSoftDeleteRows(AConn, AList, sybaseSoftDelete);
        break;
    case qsmInformix:
        addSoftDeleteRows(AConn, AList, informixSoftDelete);
        break;
    case qsmFireBird:
        addSoftDeleteRows(AConn, AList, firebirdSoftDelete);
        break;
    case qsmPERVASIVE:
        break;
    default:
        notImplemented();
    }
}

int ChangeBlockIDBlockSize = 10;
bool CompressChangeBlocks = true;
bool ReplicatePhysicalDeletes = false;

namespace {

const QString kAssertion = QStringLiteral("Assertion fehlgeschlagen (Morvane.mvuDBUtils)");
const QString kNoKeyFilter = QStringLiteral("SQL couldn't be created: no keyfilter given");
const QString kNoConnectionOrTable = QStringLiteral("Entweder Verbindung oder Tabelle nicht definiert.");
const QString kFieldTooLong =
    QStringLiteral("Der Inhalt des Feldes %s überschreitet die maximale Länge von %d Zeichen um %d Zeichen.");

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
    for (qsizetype i = 0; i + 1 < ABytes.size(); i += 2)
        text.append(QChar(char16_t(uchar(ABytes[i]) | (uchar(ABytes[i + 1]) << 8))));
    return text;
}

// A whole number as typed: an optional "-" and digits only, within 64 bits.
bool isWholeNumber(const QString &AText)
{
    const qsizetype start = AText.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (AText.size() <= start)
        return false;
    for (qsizetype i = start; i < AText.size(); ++i) {
        if (AText.at(i) < QLatin1Char('0') || AText.at(i) > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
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
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            parts.append(part.trimmed());
            part.clear();
            continue;
        }
        part.append(c);
    }
    parts.append(part.trimmed());
    return parts;
}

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
    if (!cached.valid || cached.prefix != APrefix) {
        cached.prefix = APrefix;
        for (size_t i = 0; i < std::size(suffixes); ++i)
            cached.names[i] = APrefix + suffixes[i];
        cached.valid = true;
    }
    return cached.names[size_t(AColumn)];
}

QString cutText(const QString &AText, int ASize)
{
    QString text = AText.left(ASize);
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

} // namespace

const QStringList &SystemFieldSuffixes()
{
    return gSystemFieldSuffixes;
}

// ---- Construction -----------------------------------------------------------------------------------------

// Room for a typical row: ID, four audit columns, a dozen values and the delete mark.
constexpr size_t kTypicalFieldCount = 24;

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

std::unique_ptr<TmvInsertUpdateHelper>
TmvInsertUpdateHelper::CreateAndInsertUpdate(ImvDBConnection *AConn, TmvInsertUpdateHelperModes AModes,
                                             bool APhysicalDelete, const QString &AKeyValue,
                                             const QString &AKeyField, const QString &ATableName)
{
    auto helper = std::make_unique<TmvInsertUpdateHelper>(AConn, APhysicalDelete, ATableName);
    helper->SetKeyFields(AKeyField);
    helper->SetKeyValues(AKeyValue);
    if (helper->FKeyFilter.isEmpty())
        throw EDBUtilsException(kNoKeyFilter);
    const QString idField = helper->FPrefix + QStringLiteral("ID");
    const bool selectID = helper->FieldExistsInTable(idField);
    const QString fields = selectID ? idField + QStringLiteral(" As __iKey , ") + AKeyField : AKeyField;
    const std::shared_ptr<db::DataSet> row =
        AConn->PSOpenQuery(QStringLiteral("SELECT ") + fields + QStringLiteral(" FROM ") + ATableName +
                               QStringLiteral(" WHERE ") + helper->FKeyFilter,
                           nullptr, false, false);
    if (!row || row->eof()) {
        helper->FUpdateKind = ukInsert;
        if (AModes.testFlag(mviuhAddCreationFields))
            helper->AddCreationFieldsEx(helper->FPrefix, 0);
        return helper;
    }
    helper->FUpdateKind = ukModify;
    if (AModes.testFlag(mviuhAddChangedFields)) {
        if (selectID) {
            const int64_t id = row->fieldByName(QStringLiteral("__iKey"))->asLargeInt();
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
    return FIgnoreExistingFields && FieldExists(AFieldName);
}

TmvFieldData &TmvInsertUpdateHelper::appendField(TmvFieldData &&AData)
{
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

void TmvInsertUpdateHelper::AddField(const QString &AFieldName, const Variant &ASQLValue, bool CheckMaxLen,
                                     TmvAddFieldKind AFieldKind)
{
    if (skipExisting(AFieldName))
        return;
    const TServerQueryMode mode = queryMode();
    if (ASQLValue.varType() == varString && (mode == qsmSYBASE || mode == qsmSQLANYWHERE) &&
        ASQLValue.toString().size() == 999996)
        return;
    const TmvFieldInfo *column = nullptr;
    TmvAddFieldKind kind = AFieldKind;
    if (FTableInfo) {
        column = FTableInfo->FindField(AFieldName);
        if (!column)
            return;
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
        if (CheckMaxLen && column && kind == fkString &&
            (column->DataType() == ftString || column->DataType() == ftWideString) && column->Size() > 0 &&
            value.size() > column->Size()) {
            const int excess = int(value.size()) - column->Size();
            value = cutText(value, column->Size());
            if (FRaiseExceptionOnFieldExtension)
                throw EmvDBException(Format(kFieldTooLong, {AFieldName, column->Size(), excess}));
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
        data.FieldData = FloatToStr(value).replace(QLatin1Char(','), QLatin1Char('.'));
        data.FieldDataCB = FloatToFixedText(value);
        break;
    }
    }
    appendField(std::move(data));
}

void TmvInsertUpdateHelper::AddField(const db::Field &AField, bool IgnoreNulls)
{
    const QString &name = AField.fieldName();
    if (skipExisting(name))
        return;
    if (AField.isNull() && IgnoreNulls)
        return;
    const TFieldType type = AField.dataType();
    const bool memo = isMemoFieldType(type);
    const bool lineBreak =
        (memo || AField.value().isStr()) && AField.asString().contains(QLatin1String("\r\n"));
    if (isBinaryFieldType(type) || (memo && (lineBreak || FHandleMemoAsBinary)) ||
        (lineBreak && FHandleMemoAsBinary)) {
        appendParamField(name, type, AField.value());
        return;
    }
    AddField(name, AField.value(), true, FieldTypeToAddFieldKind(type));
}

db::Param *TmvInsertUpdateHelper::AddField(const QString &AFieldName)
{
    if (skipExisting(AFieldName))
        return nullptr;
    return &appendParamField(AFieldName, ftUnknown, Variant::null());
}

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
    AddFieldMemory(AFieldName, QByteArray(static_cast<const char *>(AMemory), ASize), AFieldType);
}

void TmvInsertUpdateHelper::AddTextToBlobCompressed(const QString &AFieldName, const QString &AData,
                                                    TZCompressionLevel ACompressionLevel)
{
    if (AData.isEmpty() || skipExisting(AFieldName))
        return;
    db::Param &param = appendParamField(AFieldName, ftBlob, Variant::null());
    CompressBytesToParam(param, toAnsi(AData), ACompressionLevel);
}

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
    if (row && !row->eof())
        AddDataSetFields(*row, false, IgnoreNulls, AExceptFields);
}

void TmvInsertUpdateHelper::AddDataSetFieldsComplete(db::DataSet &ADataSet, bool IgnoreNulls)
{
    for (int i = 0; i < ADataSet.fieldCount(); ++i) {
        const db::Field *field = ADataSet.field(i);
        if (FTableInfo && !FTableInfo->FieldExists(field->fieldName()))
            continue;
        AddField(*field, IgnoreNulls);
    }
}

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
    const int64_t id = ANewID != 0 ? ANewID : newIDs(1);
    const QString idField = systemColumn(prefix, SystemColumn::ID);
    AddField(idField, Variant(static_cast<long long>(id)), false, fkInteger);
    AddCreationFields(prefix);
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

void TmvInsertUpdateHelper::addChangedFields(const QString &APrefix, TDateTime ANow)
{
    const QString changed = systemColumn(APrefix, SystemColumn::AenderungAm);
    if (FTableInfo && !FTableInfo->FieldExists(changed))
        return;
    AddField(changed, Variant::fromDate(ANow), false, fkDateTime);
    AddField(systemColumn(APrefix, SystemColumn::AenderungVon),
             Variant(static_cast<long long>(CurrentUserID)), false, fkInteger);
}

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
    FFieldList.clear();
    FFieldData.clear();
    FParams.clear();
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
    FID = StrToInt64Def(AValue.trimmed(), 0);
    rebuildKeyFilter();
}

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

QString TmvInsertUpdateHelper::SQLDelete(const QString &AFilter) const
{
    if (AFilter.isEmpty())
        throw EDBUtilsException(kNoKeyFilter);
    if (isPhysicalDelete())
        return Format(QStringLiteral("DELETE FROM %s WHERE %s"), {FTableName, AFilter});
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

bool TmvInsertUpdateHelper::Execute(ImvDBConnection *AConn, bool AReplicate, bool ABackupMode)
{
    if (!AConn)
        throw EAssertionFailed(kAssertion);
    FShallReplicate = AReplicate;
    AConn->PSStartTransaction();
    bool success = false;
    try {
        if (FUpdateKind == ukInsert && !ABackupMode)
            AddDeletedField(FPrefix);
        const bool requestLive = AConn->PSGetQueryMode() == qsmSQLANYWHERE;
        for (int run = 0; run < 3 && !success; ++run) {
            const QString sql = SQL();
            try {
                success = AConn->PSExecuteStatement(sql, FParams.isEmpty() ? nullptr : &FParams, nullptr,
                                                    requestLive, false) > 0;
            } catch (const Exception &e) {
                if (FUpdateKind != ukInsert || FIDProvided || !FieldExists(FKeyFields) ||
                    !isPrimaryKeyClash(e))
                    throw;
                const int64_t id = newIDs(1);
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
    return Execute(FConnection, FConnection->PSReplicate(FTableName), false);
}

std::unique_ptr<TRepDBChangeBlock> TmvInsertUpdateHelper::CreateDBChangeBlock(const QString &Action,
                                                                              const QString &AKey) const
{
    std::unique_ptr<TRepDBChangeBlock> block(TRepCustomChangeBlock::ExCreate<TRepDBChangeBlock>(
        nullptr, Action, AKey, FTableName, Now(), CurrentUserID));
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
    return helper->ID();
}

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
    if (AConn->PSGetQueryMode() == qsmFireBird) {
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
    try {
        int64_t last = ACount;
        db::Params params = counterParams(ACount, ATable);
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
        if (!exists) {
            insertCounter(AConn, ATable, ACount);
        } else if (value.isNull() || value.isEmpty()) {
            // A counter without a value counts as 0: the block starts at 1.
            db::Params set = counterParams(ACount, ATable);
            AConn->PSExecuteStatement(counterSet, &set, nullptr, false, false);
        } else {
            last = value.toInt64();
        }
        AConn->PSEndTransaction(true);
        return last;
    } catch (...) {
        try {
            AConn->PSEndTransaction(false);
        } catch (...) {
            // The counter's error is the one the caller needs.
        }
        throw;
    }
}

// A counter statement that may run again: outside a transaction of the caller nothing of it stayed
// behind, and the clash is over, because the other workstation's transaction has ended: a Firebird update
// conflict (the server let us wait for the other writer, who then moved the counter on), or a first counter
// row made at the same time. Each new attempt follows another workstation's number, so it is no busy loop;
// a workstation that draws many numbers in a row can keep winning, so the limit is only a last guard.
bool isPassingClash(const std::exception_ptr &AError, bool AFirebird)
{
    try {
        std::rethrow_exception(AError);
    } catch (const db::DatabaseError &e) {
        return (AFirebird && e.kind() == db::DatabaseErrorKind::Busy) || e.isKeyViolation();
    } catch (...) {
        return false;
    }
}

constexpr int kCounterAttempts = 1000;

} // namespace

int64_t ReserveIDs(ImvDBConnection *AConn, const QString &ATableName, int ASystem, int ACount)
{
    if (!AConn)
        throw EAssertionFailed(kAssertion);
    const QString table = ATableName.trimmed();
    const int64_t count = std::max(ACount, 1);
    const bool callersTransaction = AConn->PSInTransaction();
    int64_t last = 0;
    for (int attempt = 1;; ++attempt) {
        try {
            last = advanceCounter(AConn, table, count);
            break;
        } catch (...) {
            if (callersTransaction || attempt >= kCounterAttempts ||
                !isPassingClash(std::current_exception(), AConn->PSGetQueryMode() == qsmFireBird))
                throw;
        }
    }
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
    if (entry.NextID > entry.LastID) {
        if (log)
            DebugLog(8, QStringLiteral("  TmvNextNumberCache.GetNextNumber: load cache from database"));
        result = ReserveIDs(AConn, ATableName, ASystem, ACount);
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
    FEntries.clear();
}

TmvNextNumberCache *NextNumberCache()
{
    return gNextNumberCache.get();
}

// ---- Module -----------------------------------------------------------------------------------------------

void startDBUtilsInsertUpdate()
{
    gNextNumberCache = std::make_unique<TmvNextNumberCache>();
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

std::shared_ptr<TmvNamedValues> DataSetRowToNamedValues(db::DataSet &ADataSet)
{
    auto result = std::make_shared<TmvNamedValues>();
    if (!ADataSet.isActive() || ADataSet.eof())
        return result;
    for (int i = 0; i < ADataSet.fieldCount(); ++i) {
        const db::Field *field = ADataSet.field(i);
        result->Add(field->fieldName(), field->value());
        result->GetExistingValue(field->fieldName())->SetFieldType(field->dataType());
    }
    return result;
}

TmvNamedValuesList DataSetToNamedValuesList(db::DataSet &ADataSet)
{
    TmvNamedValuesList result;
    if (!ADataSet.isActive())
        return result;
    // While the names differ, every row shares one dictionary of them and is made in one piece. A
    // result where two names meet is made field by field.
    const int count = ADataSet.fieldCount();
    QStringList names;
    std::vector<TFieldType> types;
    std::vector<const db::Field *> fields;
    for (int i = 0; i < count; ++i) {
        fields.push_back(ADataSet.field(i));
        names.append(fields.back()->fieldName());
        types.push_back(fields.back()->dataType());
    }
    const auto index = TmvNamedValues::rowIndex(names);
    std::vector<Variant> values(static_cast<size_t>(count));
    while (!ADataSet.eof()) {
        if (index) {
            for (size_t i = 0; i < fields.size(); ++i)
                values[i] = fields[i]->value();
            result.push_back(std::make_shared<TmvNamedValues>(index, std::span<Variant>(values), types));
        } else {
            result.push_back(DataSetRowToNamedValues(ADataSet));
        }
        ADataSet.next();
    }
    return result;
}

std::shared_ptr<TmvNamedValues> QueryFirstRowAsNamedValues(ImvDBConnection *AConnection, const QString &ASQL,
                                                           const FormatArgs &AParams, bool AAddDelete,
                                                           bool ASystemQuery)
{
    const std::shared_ptr<db::DataSet> query =
        AConnection->PSOpenQueryEx(ASQL, AParams, AAddDelete, false, ASystemQuery);
    return DataSetRowToNamedValues(*query);
}

TmvNamedValuesList QueryRowsAsNamedValuesList(ImvDBConnection *AConnection, const QString &ASQL,
                                              const FormatArgs &AParams, bool AAddDelete, bool ASystemQuery)
{
    const std::shared_ptr<db::DataSet> query =
        AConnection->PSOpenQueryEx(ASQL, AParams, AAddDelete, false, ASystemQuery);
    return DataSetToNamedValuesList(*query);
}

QString encodeSysConfigValue(const QString &AValue)
{
    QString result;
    result.reserve(AValue.size());
    for (qsizetype i = 0; i < AValue.size(); ++i) {
        const QChar c = AValue.at(i);
        if (c == QLatin1Char('\\')) {
            result += QLatin1String("\\\\");
        } else if (c == QLatin1Char('\r') && i + 1 < AValue.size() && AValue.at(i + 1) == QLatin1Char('\n')) {
            result += QLatin1String("\\n");
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

QString decodeSysConfigValue(const QString &AValue)
{
    QString result;
    result.reserve(AValue.size());
    for (qsizetype i = 0; i < AValue.size(); ++i) {
        const QChar c = AValue.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= AValue.size()) {
            result += c;
            continue;
        }
        const QChar next = AValue.at(i + 1);
        if (next == QLatin1Char('n') || next == QLatin1Char('N')) {
            result += QLatin1String("\r\n");
            ++i;
        } else if (next == QLatin1Char('\\')) {
            result += QLatin1Char('\\');
            ++i;
        } else {
            result += c;
        }
    }
    return result;
}

std::shared_ptr<TmvNamedValues> ReadSysConfigValues(ImvDBConnection *AConnection, const QString &ACode,
                                                    const QString &AUser)
{
    const TServerQueryMode mode = AConnection->PSGetQueryMode();
    const QString sql =
        Format(QStringLiteral("SELECT CFGContents FROM sysConfig WHERE CFGCode='%s' AND CFGUser='%s'"),
               {EscapeSQLString(ACode, mode), EscapeSQLString(AUser, mode)});
    const QString contents =
        mvUncompressVariantToString(AConnection->PSQueryValue(sql, Variant(QString()), nullptr, false));

    auto result = std::make_shared<TmvNamedValues>();
    if (contents.isEmpty())
        return result;
    StringList items;
    items.setCommaText(contents);
    for (int i = 0; i < items.count(); ++i) {
        const QString &item = items[i];
        const qsizetype separator = item.indexOf(QLatin1Char('='));
        if (separator < 0)
            result->SetValueAsString(item, QString());
        else
            result->SetValueAsString(item.left(separator), decodeSysConfigValue(item.mid(separator + 1)));
    }
    return result;
}

namespace {

const QString kContentsField = QStringLiteral("CFGContents");

// The contents column takes memo text in these kinds; any other column, ftOraClob included, takes the bytes.
bool isContentsMemo(TFieldType AType)
{
    return isMemoFieldType(AType) && AType != ftOraClob;
}

// A literal for the helper's key values: the helper takes 'text' with inner apostrophes doubled as one
// value, commas inside included, and escapes it for the dialect itself.
QString keyValueLiteral(const QString &AText)
{
    QString doubled = AText;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

} // namespace

QByteArray textToStoredBytes(const QString &AText)
{
    for (const QChar c : AText) {
        if (!isAnsiRepresentable(c))
            return QByteArray("\xEF\xBB\xBF") + AText.toUtf8();
    }
    return toAnsi(AText);
}

void WriteSysConfigValues(ImvDBConnection *AConn, const QString &ACode, const QString &AUser,
                          const std::shared_ptr<ImvNamedValues> &AValues)
{
    StringList items;
    if (AValues) {
        for (const std::shared_ptr<TmvNamedValue> &value : AValues->GetValueList())
            items.add(value->Name() + QLatin1Char('=') + encodeSysConfigValue(value->AsString()));
    }
    const QString contents = items.commaText();

    const TServerQueryMode mode = AConn->PSGetQueryMode();
    const Variant count = AConn->PSQueryValue(
        Format(
            QStringLiteral("SELECT Count(*) As Anz FROM SYSCONFIG WHERE CFGUser = '%s' AND CFGCode = '%s'"),
            {EscapeSQLString(AUser, mode), EscapeSQLString(ACode, mode)}),
        Variant(0), nullptr, false);

    TmvInsertUpdateHelper helper(AConn, false, QStringLiteral("sysConfig"));
    if (count.toInt64() != 0) {
        helper.SetUpdateKind(ukModify);
        helper.SetKeyFields(QStringLiteral("CFGUser,CFGCode"));
        helper.SetKeyValues(keyValueLiteral(AUser) + QLatin1Char(',') + keyValueLiteral(ACode));
    } else {
        helper.SetUpdateKind(ukInsert);
        helper.AddField(QStringLiteral("CFGUser"), Variant(AUser), true, fkString);
        helper.AddField(QStringLiteral("CFGCode"), Variant(ACode), true, fkString);
    }

    const TmvTableInfo *info = helper.TableInfo();
    if (info && isContentsMemo(info->FieldByName(kContentsField)->DataType())) {
        if (db::Param *param = helper.AddField(kContentsField))
            param->setAsMemo(contents);
    } else {
        // A binary column takes the bytes as they are.
        helper.AddField(kContentsField, Variant(textToStoredBytes(contents)), true, fkUnknown);
    }
    helper.Execute(AConn, false, false);
}

int64_t AddLogRecord(ImvDBConnection *AConn, const QString &ALogType, const QString &ALogType2,
                     const QString &AText, int64_t AExternalNr1, int64_t AExternalNr2)
{
    const std::unique_ptr<TmvInsertUpdateHelper> helper = TmvInsertUpdateHelper::CreateAndInsert(
        AConn, mviuhAddID | mviuhAddCreationFields | mviuhAddChangedFields, false, QStringLiteral("tblLogs"));
    helper->AddField(QStringLiteral("LOGTyp"), Variant(ALogType), true, fkString);
    helper->AddField(QStringLiteral("LOGTyp2"), Variant(ALogType2), true, fkString);
    helper->AddField(QStringLiteral("LOGDatum"), Variant::fromDate(Now()), true, fkDateTime);
    if (AExternalNr1 != 0)
        helper->AddField(QStringLiteral("LOGExterneNr1"), Variant(static_cast<long long>(AExternalNr1)), true,
                         fkInteger);
    if (AExternalNr2 != 0)
        helper->AddField(QStringLiteral("LOGExterneNr2"), Variant(static_cast<long long>(AExternalNr2)), true,
                         fkInteger);
    helper->AddField(QStringLiteral("USRID"), Variant(static_cast<long long>(CurrentUserID)), true,
                     fkInteger);
    if (!AText.isEmpty()) {
        if (db::Param *param = helper->AddField(QStringLiteral("LOGText")))
            CompressBytesToParam(*param, textToStoredBytes(AText), TZCompressionLevel::zcDefault);
    }
    return helper->Execute() ? helper->ID() : 0;
}

bool SaveChangeBlockRecord(ImvDBConnection *AConn, TRepCustomChangeBlock *ABlock, bool AFreeBlock)
{
    std::unique_ptr<TRepCustomChangeBlock> owned(AFreeBlock ? ABlock : nullptr);
    if (!ABlock)
        throw Exception(QStringLiteral("SaveChangeBlockRecord: no change block given."));

    ImvDBConnection *target = AConn;
    std::shared_ptr<ImvDBConnection> replicationDatabase;
    if (AConn->PSGetDatabaseKind() != mvdkTransaction) {
        replicationDatabase = AConn->PSReplicationDatabase();
        if (replicationDatabase)
            target = replicationDatabase.get();
    }

    const QString table = QStringLiteral("sysREChangeBlocks");
    const int64_t changeID = NextNumberCache()->GetNextNumber(
        target, target->PSSessionName(), ChangeBlockIDBlockSize, target->PSSystemID(), table);
    ABlock->SetChangeID(changeID);
    const int64_t system = changeID / SystemIDRange;
    const TDateTime timestamp = ABlock->Timestamp();
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeDate(timestamp, year, month, day);

    TmvInsertUpdateHelper helper(target, true, table);
    helper.SetUpdateKind(ukInsert);
    helper.AddField(QStringLiteral("RECID"), Variant(static_cast<long long>(changeID)), true, fkInteger);
    helper.AddField(QStringLiteral("RECTimeStamp"), Variant::fromDate(timestamp), true, fkDateTime);
    helper.AddField(QStringLiteral("RECProcessed"), Variant(QStringLiteral("J")), true, fkString);
    helper.AddField(QStringLiteral("USRID"), Variant(static_cast<long long>(ABlock->User())), true,
                    fkInteger);
    helper.AddField(QStringLiteral("RECSystem"), Variant(static_cast<long long>(system)), true, fkInteger);
    helper.AddField(QStringLiteral("RECTemp"), Variant(0), true, fkInteger);
    helper.AddField(QStringLiteral("RECFilter1"), Variant(RepDateKey(int(system), timestamp)), true,
                    fkInteger);
    helper.AddField(QStringLiteral("RECLocation"), Variant(ABlock->Location()), true, fkString);
    helper.AddField(QStringLiteral("RECName"), Variant(ABlock->Name()), true, fkString);
    helper.AddField(QStringLiteral("RECAction"), Variant(ABlock->Action()), true, fkString);
    if (db::Param *param = helper.AddField(QStringLiteral("RECData")))
        ABlock->SaveToParam(*param, CompressChangeBlocks);
    helper.AddField(QStringLiteral("RECYear"), Variant(year), true, fkInteger);
    helper.AddField(QStringLiteral("RECMonth"), Variant(month), true, fkInteger);
    helper.AddField(QStringLiteral("RECDay"), Variant(day), true, fkInteger);
    return helper.Execute(target, false, false);
}

namespace {

const QString kCRLF = QStringLiteral("\r\n");

std::shared_ptr<db::DataSet> openQuery(ImvDBConnection *AConn, const QString &ASQL)
{
    return AConn->PSOpenQuery(ASQL, nullptr, false, false);
}

QString rawFieldText(const db::DataSet &ADataSet, const char *AName)
{
    return ADataSet.fieldByName(QLatin1String(AName))->asString();
}

QString fieldLine(const QString &AName, const QString &ALetter, int ASize, const QString &AKey,
                  const QString &ADefault, const QString &AUnicode)
{
    return QStringLiteral("F:") + AName + QLatin1Char(';') + ALetter + QLatin1Char(';') +
           QString::number(ASize) + QLatin1Char(';') + AKey + QLatin1Char(';') + ADefault + QLatin1Char(';') +
           AUnicode;
}

bool isOneOf(const QString &AText, std::initializer_list<const char *> ANames)
{
    for (const char *name : ANames) {
        if (SameText(AText, QLatin1String(name)))
            return true;
    }
    return false;
}

QString escaped(ImvDBConnection *AConn, const QString &AText)
{
    return EscapeSQLString(AText, AConn->PSGetQueryMode());
}

// ---- Fields -----------------------------------------------------------------------------------------------

QString sqliteFields(ImvDBConnection *AConn, const QString &ATableName)
{
    QStringList lines;
    const auto query = openQuery(AConn, Format(QStringLiteral("PRAGMA table_info(%s)"), {ATableName}));
    for (; !query->eof(); query->next()) {
        QString type = Trim(rawFieldText(*query, "type"));
        int size = 0;
        const qsizetype open = type.indexOf(QLatin1Char('('));
        if (open >= 0) {
            size = StrToIntDef(type.mid(open + 1, type.size() - open - 2), 0);
            type = Trim(type.left(open));
        }
        QString letter = type;
        int letterSize = 0;
        if (isOneOf(type, {"varchar", "char"})) {
            letter = QStringLiteral("S");
            letterSize = size;
        } else if (isOneOf(type, {"int", "bigint", "smallint"})) {
            letter = QStringLiteral("I");
        } else if (isOneOf(type, {"float", "double", "numeric"})) {
            letter = QStringLiteral("F");
        } else if (isOneOf(type, {"money"})) {
            letter = QStringLiteral("C");
        } else if (isOneOf(type, {"datetime", "timestamp", "date", "time"})) {
            letter = QStringLiteral("D");
        } else if (isOneOf(type, {"text", "long varchar"})) {
            letter = QStringLiteral("M");
            letterSize = 1;
        } else if (isOneOf(type, {"image", "long binary", "varbinary"})) {
            letter = QStringLiteral("B");
            letterSize = 1;
        }
        const QString key =
            query->fieldByName(QStringLiteral("pk"))->asInteger() == 1 ? QStringLiteral("P") : QString();
        const QString dflt = rawFieldText(*query, "dflt_value");
        lines << fieldLine(rawFieldText(*query, "name"), letter, letterSize, key,
                           Trim(dflt).isEmpty() ? QString() : dflt, QString());
    }
    return lines.join(kCRLF);
}

QString msSqlFields(ImvDBConnection *AConn, const QString &ATableName)
{
    // PrimaryValue names the column when it belongs to the index of the table's 'PK' constraint.
    const QString sql =
        QStringLiteral("SELECT sysColumns.name AS FieldName, sysColumns.length AS FieldLength,\r\n"
                       "  sysTypes.name AS FieldType, sysComments.text AS FieldDefault,\r\n"
                       "  (SELECT pkColumns.name FROM sysIndexes\r\n"
                       "     INNER JOIN sysObjects pkObjects ON (pkObjects.parent_obj = sysIndexes.id) AND "
                       "(pkObjects.name = sysIndexes.name) AND (pkObjects.xtype = 'PK')\r\n"
                       "     INNER JOIN sysIndexKeys ON (sysIndexKeys.id = sysIndexes.id) AND "
                       "(sysIndexKeys.indid = sysIndexes.indid)\r\n"
                       "     INNER JOIN sysColumns pkColumns ON (pkColumns.id = sysIndexKeys.id) AND "
                       "(pkColumns.colid = sysIndexKeys.colid)\r\n"
                       "   WHERE (sysIndexes.id = sysObjects.id) AND (pkColumns.colid = sysColumns.colid)) "
                       "AS PrimaryValue\r\n"
                       "FROM sysObjects\r\n"
                       "  INNER JOIN sysColumns ON (sysObjects.id = sysColumns.id)\r\n"
                       "  INNER JOIN sysTypes ON (sysColumns.xusertype = sysTypes.xusertype)\r\n"
                       "  LEFT OUTER JOIN sysComments ON (sysColumns.cdefault = sysComments.id)\r\n"
                       "WHERE (sysObjects.name = '") +
        escaped(AConn, ATableName) + QStringLiteral("')\r\nORDER BY sysColumns.colorder");
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    for (; !query->eof(); query->next()) {
        const QString type = Trim(rawFieldText(*query, "FieldType"));
        if (SameText(type, QStringLiteral("sysname")))
            continue;
        const int length = query->fieldByName(QStringLiteral("FieldLength"))->asInteger();
        QString letter = type;
        int size = 0;
        if (isOneOf(type, {"varchar", "nvarchar", "char", "nchar"}))
            letter = QStringLiteral("S");
        else if (isOneOf(type, {"datetime", "smalldatetime", "timestamp"}))
            letter = QStringLiteral("D");
        else if (isOneOf(type, {"float", "numeric"}))
            letter = QStringLiteral("F");
        else if (isOneOf(type, {"int", "bigint", "smallint"}))
            letter = QStringLiteral("I");
        else if (isOneOf(type, {"image"}))
            letter = QStringLiteral("B");
        else if (isOneOf(type, {"text", "ntext"}))
            letter = QStringLiteral("M");
        else if (isOneOf(type, {"money"}))
            letter = QStringLiteral("C");
        if (isOneOf(type, {"varchar", "char"}))
            size = length;
        else if (isOneOf(type, {"nvarchar", "nchar"}))
            size = length / 2;
        else if (isOneOf(type, {"image", "text", "ntext"}))
            size = 1;
        const QString name = rawFieldText(*query, "FieldName");
        const QString key =
            SameText(name, rawFieldText(*query, "PrimaryValue")) ? QStringLiteral("P") : QString();
        const QString unicode =
            isOneOf(type, {"nvarchar", "nchar", "ntext"}) ? QStringLiteral("U") : QString();
        lines << fieldLine(name, letter, size, key,
                           StripDefaultParentheses(rawFieldText(*query, "FieldDefault")), unicode);
    }
    return lines.join(kCRLF);
}

QString sybaseFields(ImvDBConnection *AConn, const QString &ATableName)
{
    const QString sql =
        QStringLiteral("SELECT cname as FieldName, coltype AS FieldType, length AS FieldLength, "
                       "in_primary_key AS PrimaryValue, default_value AS FieldDefault\r\n"
                       "FROM SYS.SYSCOLUMNS\r\n"
                       "WHERE tname = '") +
        escaped(AConn, ATableName) + QStringLiteral("'\r\nORDER BY colno");
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    // A table whose first column is its prefix + "ID" is keyed on it even without a key in the catalog.
    QString keyField;
    bool first = true;
    for (; !query->eof(); query->next()) {
        const QString type = Trim(rawFieldText(*query, "FieldType"));
        const QString name = rawFieldText(*query, "FieldName");
        QString letter = type;
        int size = 0;
        if (isOneOf(type, {"varchar", "char"})) {
            letter = QStringLiteral("S");
            size = query->fieldByName(QStringLiteral("FieldLength"))->asInteger();
        } else if (isOneOf(type, {"float", "double"})) {
            letter = QStringLiteral("F");
        } else if (isOneOf(type, {"integer", "bigint", "smallint"})) {
            letter = QStringLiteral("I");
        } else if (isOneOf(type, {"timestamp", "date", "time"})) {
            letter = QStringLiteral("D");
        } else if (isOneOf(type, {"long binary", "varbinary"})) {
            letter = QStringLiteral("B");
            size = 1;
        } else if (isOneOf(type, {"long varchar"})) {
            letter = QStringLiteral("M");
            size = 1;
        } else if (isOneOf(type, {"numeric"})) {
            letter = QStringLiteral("C");
        }
        bool isKey = SameText(Trim(rawFieldText(*query, "PrimaryValue")), QStringLiteral("Y"));
        if (first) {
            keyField = AConn->PSGetTablePrefix(ATableName) + QStringLiteral("ID");
            isKey = isKey || SameText(name, keyField);
            first = false;
        }
        lines << fieldLine(name, letter, size, isKey ? QStringLiteral("P") : QString(),
                           StripDefaultParentheses(rawFieldText(*query, "FieldDefault")), QString());
    }
    return lines.join(kCRLF);
}

QString aceFields(ImvDBConnection *AConn, const QString &ATableName)
{
    const QString sql = QStringLiteral("SELECT Name AS FieldName, Field_Type AS FieldType, Field_Length AS "
                                       "FieldLength, Field_Num AS FieldNum\r\n"
                                       "FROM system.columns\r\n"
                                       "WHERE Parent = '") +
                        escaped(AConn, ATableName) + QStringLiteral("'\r\nORDER BY Field_Num");
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    for (; !query->eof(); query->next()) {
        const int type = query->fieldByName(QStringLiteral("FieldType"))->asInteger();
        QString letter;
        int size = 0;
        switch (type) {
        case 5:
            letter = QStringLiteral("M");
            size = 1;
            break;
        case 6:
            letter = QStringLiteral("B");
            size = 1;
            break;
        case 10:
            letter = QStringLiteral("F");
            break;
        case 11:
            letter = QStringLiteral("I");
            break;
        case 14:
            letter = QStringLiteral("D");
            break;
        case 23:
            letter = QStringLiteral("S");
            size = std::min(query->fieldByName(QStringLiteral("FieldLength"))->asInteger(), 255);
            break;
        default:
            break;
        }
        const bool isKey = query->fieldByName(QStringLiteral("FieldNum"))->asInteger() == 1;
        lines << fieldLine(rawFieldText(*query, "FieldName"), letter, size,
                           isKey ? QStringLiteral("P") : QString(), QString(), QString());
    }
    return lines.join(kCRLF);
}

// Firebird keeps unquoted names in upper case: the table is matched ignoring case.
QString firebirdRelation(const QString &ATableName)
{
    return QStringLiteral("UPPER('") + EscapeSQLString(TableNameWithoutOwner(ATableName)) +
           QStringLiteral("')");
}

// Firebird's catalog, read like SQL Server's: the letter from the stored type (text blobs M, other blobs
// B, scaled integers C, integers I, 64-bit ones G), the size in characters, "P" for the primary key's
// column, and the default without its DEFAULT keyword.
QString firebirdFields(ImvDBConnection *AConn, const QString &ATableName)
{
    const QString sql =
        QStringLiteral(
            "SELECT TRIM(rf.rdb$field_name) AS FieldName, f.rdb$field_type AS FieldType,\r\n"
            "  COALESCE(f.rdb$field_sub_type, 0) AS FieldSubType,\r\n"
            "  COALESCE(f.rdb$character_length, f.rdb$field_length) AS FieldLength,\r\n"
            "  COALESCE(rf.rdb$default_source, f.rdb$default_source) AS FieldDefault,\r\n"
            "  (SELECT COUNT(*) FROM rdb$relation_constraints rc\r\n"
            "     INNER JOIN rdb$index_segments s ON (s.rdb$index_name = rc.rdb$index_name)\r\n"
            "   WHERE (rc.rdb$relation_name = rf.rdb$relation_name) AND (rc.rdb$constraint_type = 'PRIMARY "
            "KEY')\r\n"
            "     AND (s.rdb$field_name = rf.rdb$field_name)) AS PrimaryValue\r\n"
            "FROM rdb$relation_fields rf\r\n"
            "  INNER JOIN rdb$fields f ON (f.rdb$field_name = rf.rdb$field_source)\r\n"
            "WHERE UPPER(TRIM(rf.rdb$relation_name)) = %1\r\n"
            "ORDER BY rf.rdb$field_position")
            .arg(firebirdRelation(ATableName));
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    for (query->first(); !query->eof(); query->next()) {
        const int type = query->fieldByName(QStringLiteral("FieldType"))->asInteger();
        const int subType = query->fieldByName(QStringLiteral("FieldSubType"))->asInteger();
        QString letter;
        int size = 0;
        switch (type) {
        case 7:
        case 8:
            letter = subType != 0 ? QStringLiteral("C") : QStringLiteral("I");
            break;
        case 16:
            letter = subType != 0 ? QStringLiteral("C") : QStringLiteral("G");
            break;
        case 10:
        case 27:
            letter = QStringLiteral("F");
            break;
        case 12:
        case 13:
        case 35:
            letter = QStringLiteral("D");
            break;
        case 14:
        case 37:
            letter = QStringLiteral("S");
            size = query->fieldByName(QStringLiteral("FieldLength"))->asInteger();
            break;
        case 261:
            letter = subType == 1 ? QStringLiteral("M") : QStringLiteral("B");
            size = 1;
            break;
        default:
            letter = QString::number(type);
            break;
        }
        QString dflt = Trim(rawFieldText(*query, "FieldDefault"));
        if (dflt.startsWith(QLatin1String("DEFAULT"), Qt::CaseInsensitive))
            dflt = Trim(dflt.mid(7));
        const QString key = query->fieldByName(QStringLiteral("PrimaryValue"))->asInteger() > 0
                                ? QStringLiteral("P")
                                : QString();
        lines << fieldLine(rawFieldText(*query, "FieldName"), letter, size, key,
                           StripDefaultParentheses(dflt), QString());
    }
    return lines.join(kCRLF);
}

// Firebird's indexes with their columns in order: kind "P" for the primary key's index, "U" for other
// unique ones; the indexes of foreign keys and of the system are left out.
QString firebirdIndexes(ImvDBConnection *AConn, const QString &ATableName)
{
    const QString sql =
        QStringLiteral(
            "SELECT TRIM(i.rdb$index_name) AS IndexName, TRIM(s.rdb$field_name) AS FieldName,\r\n"
            "  COALESCE(i.rdb$unique_flag, 0) AS UniqueFlag, TRIM(rc.rdb$constraint_type) AS "
            "ConstraintType\r\n"
            "FROM rdb$indices i\r\n"
            "  INNER JOIN rdb$index_segments s ON (s.rdb$index_name = i.rdb$index_name)\r\n"
            "  LEFT JOIN rdb$relation_constraints rc ON (rc.rdb$index_name = i.rdb$index_name)\r\n"
            "WHERE UPPER(TRIM(i.rdb$relation_name)) = %1 AND (COALESCE(i.rdb$system_flag, 0) = 0)\r\n"
            "  AND (i.rdb$foreign_key IS NULL)\r\n"
            "ORDER BY i.rdb$index_name, s.rdb$field_position")
            .arg(firebirdRelation(ATableName));
    QStringList lines;
    QString current;
    QString line;
    const auto query = openQuery(AConn, sql);
    for (query->first(); !query->eof(); query->next()) {
        const QString name = rawFieldText(*query, "IndexName");
        if (name != current) {
            if (!line.isEmpty())
                lines << line;
            current = name;
            QString kind;
            if (SameText(rawFieldText(*query, "ConstraintType"), QStringLiteral("PRIMARY KEY")))
                kind = QStringLiteral("P");
            else if (query->fieldByName(QStringLiteral("UniqueFlag"))->asInteger() == 1)
                kind = QStringLiteral("U");
            line = QStringLiteral("I:") + name + QLatin1Char(';') + kind;
        }
        line += QLatin1Char(';') + rawFieldText(*query, "FieldName");
    }
    if (!line.isEmpty())
        lines << line;
    return lines.join(kCRLF);
}

QString genericFields(ImvDBConnection *AConn, const QString &ATableName)
{
    const TServerQueryMode mode = AConn->PSGetQueryMode();
    QString sql;
    if (mode == qsmMySQL || mode == qsmPostGre)
        sql = QStringLiteral("SELECT * FROM ") + QualifiedTableName(ATableName) + QStringLiteral(" LIMIT 1");
    else if (mode == qsmInformix || mode == qsmFireBird) // Firebird knows no TOP
        sql = QStringLiteral("SELECT FIRST 1 * FROM ") + QualifiedTableName(ATableName);
    else
        sql = QStringLiteral("SELECT TOP 1 * FROM ") + QualifiedTableName(ATableName);
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    for (int i = 0; i < query->fieldCount(); ++i) {
        const db::Field *field = query->field(i);
        QString typeAndSize;
        switch (field->dataType()) {
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
            typeAndSize = QStringLiteral("I;0");
            break;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
        case ftExtended:
        case ftSingle:
            typeAndSize = QStringLiteral("F;0");
            break;
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp:
            typeAndSize = QStringLiteral("D;0");
            break;
        case ftBlob:
        case ftGraphic:
            typeAndSize = QStringLiteral("B;1");
            break;
        case ftMemo:
        case ftFmtMemo:
            typeAndSize = QStringLiteral("M;1");
            break;
        default:
            typeAndSize = QStringLiteral("S;") + QString::number(field->size());
            break;
        }
        lines << QStringLiteral("F:") + field->fieldName() + QLatin1Char(';') + typeAndSize;
    }
    return lines.join(kCRLF);
}

// ---- Indexes ----------------------------------------------------------------------------------------------

QString sqliteIndexes(ImvDBConnection *AConn, const QString &ATableName)
{
    QStringList keyColumns;
    {
        const auto info = openQuery(AConn, Format(QStringLiteral("PRAGMA table_info(%s)"), {ATableName}));
        for (; !info->eof(); info->next()) {
            if (info->fieldByName(QStringLiteral("pk"))->asInteger() == 1)
                keyColumns << rawFieldText(*info, "name");
        }
    }
    const QString keyText = keyColumns.join(QLatin1Char(';'));

    QStringList lines;
    const auto list = openQuery(AConn, Format(QStringLiteral("PRAGMA index_list(%s)"), {ATableName}));
    for (; !list->eof(); list->next()) {
        const QString name = rawFieldText(*list, "name");
        if (name.startsWith(QLatin1String("sqlite_autoindex"), Qt::CaseInsensitive))
            continue;
        QString columns;
        const auto info = openQuery(AConn, Format(QStringLiteral("PRAGMA index_info(%s)"), {name}));
        for (; !info->eof(); info->next())
            columns += QLatin1Char(';') + rawFieldText(*info, "name");
        QString kind;
        if (list->fieldByName(QStringLiteral("unique"))->asInteger() == 1)
            kind = SameText(columns.mid(1), keyText) ? QStringLiteral("P") : QStringLiteral("U");
        lines << QStringLiteral("I:") + name + QLatin1Char(';') + kind + columns;
    }
    return lines.join(kCRLF);
}

QString msSqlIndexes(ImvDBConnection *AConn, const QString &ATableName)
{
    const QString sql =
        QStringLiteral(
            "SELECT sysIndexes.name AS IndexName, sysColumns.name AS FieldName, pkObjects.name AS "
            "PrimaryKey\r\n"
            "FROM sysObjects\r\n"
            "  INNER JOIN sysIndexes ON (sysIndexes.id = sysObjects.id)\r\n"
            "  INNER JOIN sysIndexKeys ON (sysIndexKeys.id = sysIndexes.id) AND (sysIndexKeys.indid = "
            "sysIndexes.indid)\r\n"
            "  INNER JOIN sysColumns ON (sysColumns.id = sysIndexKeys.id) AND (sysColumns.colid = "
            "sysIndexKeys.colid)\r\n"
            "  LEFT OUTER JOIN sysObjects pkObjects ON (pkObjects.parent_obj = sysObjects.id) AND "
            "(pkObjects.name = sysIndexes.name) AND (pkObjects.xtype = 'PK')\r\n"
            "WHERE (sysObjects.name = '") +
        escaped(AConn, ATableName) +
        QStringLiteral("') AND (sysIndexes.name NOT LIKE '_WA_%') AND (sysIndexes.name NOT LIKE '_dta%')\r\n"
                       "ORDER BY sysIndexes.name, sysIndexKeys.keyno");
    QStringList lines;
    QString current;
    QString line;
    const auto query = openQuery(AConn, sql);
    for (; !query->eof(); query->next()) {
        const QString name = rawFieldText(*query, "IndexName");
        if (line.isEmpty() || !SameText(name, current)) {
            if (!line.isEmpty())
                lines << line;
            current = name;
            const QString kind =
                SameText(name, rawFieldText(*query, "PrimaryKey")) ? QStringLiteral("P") : QString();
            line = QStringLiteral("I:") + name + QLatin1Char(';') + kind;
        }
        line += QLatin1Char(';') + rawFieldText(*query, "FieldName");
    }
    if (!line.isEmpty())
        lines << line;
    return lines.join(kCRLF);
}

QString sybaseIndexes(ImvDBConnection *AConn, const QString &ATableName)
{
    const QString sql = QStringLiteral("SELECT iname AS IndexName, indextype AS IndexType, colnames AS "
                                       "ColumnNames\r\n"
                                       "FROM SYS.sysindexes\r\n"
                                       "WHERE tname = '") +
                        escaped(AConn, ATableName) + QLatin1Char('\'');
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    for (; !query->eof(); query->next()) {
        const QString kind = SameText(Trim(rawFieldText(*query, "IndexType")), QStringLiteral("Unique"))
                                 ? QStringLiteral("P")
                                 : QString();
        QString columns = rawFieldText(*query, "ColumnNames");
        columns.remove(QStringLiteral("ASC"));
        columns.remove(QStringLiteral("DESC"));
        columns.remove(QLatin1Char(' '));
        columns.replace(QLatin1Char(','), QLatin1Char(';'));
        lines << QStringLiteral("I:") + rawFieldText(*query, "IndexName") + QLatin1Char(';') + kind +
                     QLatin1Char(';') + columns;
    }
    return lines.join(kCRLF);
}

QString aceIndexes(ImvDBConnection *AConn, const QString &ATableName)
{
    const QString sql =
        QStringLiteral("SELECT Name AS IndexName\r\nFROM system.Indexes\r\nWHERE Parent = '") +
        escaped(AConn, ATableName) + QLatin1Char('\'');
    QStringList lines;
    const auto query = openQuery(AConn, sql);
    for (; !query->eof(); query->next())
        lines << QStringLiteral("I:") + rawFieldText(*query, "IndexName") + QStringLiteral(";;");
    return lines.join(kCRLF);
}

} // namespace

QString GetTableStructureText(ImvDBConnection *AConn, const QString &ATableName)
{
    if (!AConn->PSTableExists(ATableName, true))
        return QString();
    QStringList lines{QStringLiteral("T:") + TableNameWithoutOwner(ATableName)};
    const QString fields = GetTableFieldsText(AConn, ATableName);
    if (!Trim(fields).isEmpty())
        lines << fields;
    const QString indexes = GetTableIndexesText(AConn, ATableName);
    if (!Trim(indexes).isEmpty())
        lines << indexes;
    if (lines.size() < 2)
        return QString();
    return lines.join(kCRLF) + kCRLF;
}

QString GetTableFieldsText(ImvDBConnection *AConn, const QString &ATableName)
{
    switch (AConn->PSGetQueryMode()) {
    case qsmSQLite:
        return sqliteFields(AConn, ATableName);
    case qsmMSSQL:
        return msSqlFields(AConn, ATableName);
    case qsmSYBASE:
    case qsmSQLANYWHERE:
        return sybaseFields(AConn, ATableName);
    case qsmACE:
        return aceFields(AConn, ATableName);
    case qsmFireBird:
        return firebirdFields(AConn, ATableName);
    default:
        return genericFields(AConn, ATableName);
    }
}

QString GetTableIndexesText(ImvDBConnection *AConn, const QString &ATableName)
{
    switch (AConn->PSGetQueryMode()) {
    case qsmSQLite:
        return sqliteIndexes(AConn, ATableName);
    case qsmMSSQL:
        return msSqlIndexes(AConn, ATableName);
    case qsmSYBASE:
    case qsmSQLANYWHERE:
        return sybaseIndexes(AConn, ATableName);
    case qsmACE:
        return aceIndexes(AConn, ATableName);
    case qsmFireBird:
        return firebirdIndexes(AConn, ATableName);
    default:
        return QString();
    }
}

QString TableNameWithoutOwner(const QString &ATableName)
{
    const qsizetype dot = ATableName.indexOf(QLatin1Char('.'));
    return dot < 0 ? ATableName : ATableName.mid(dot + 1);
}

} // namespace mv
