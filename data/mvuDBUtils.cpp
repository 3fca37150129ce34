#include "data/mvuDBUtils.h"

#include "base/mvuFormatUtils.h"
#include "base/mvuStrUtils.h"
#include "data/mvuSQLSystem.h"
#include "platform/db/DataSet.h"
#include "platform/db/Params.h"
#include "platform/rtl/Ansi.h"

#include <functional>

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

QString EncodeSQLDate(ImvDBConnection *AConn, int AKind, TDateTime AValue)
{
    if (AConn)
        return AKind == 0 ? AConn->PSEncodeDate(AValue) : AConn->PSEncodeDateTime(AValue);
    return FormatDateTime(AKind == 0 ? SQLDateFormat : SQLDateTimeFormat, AValue);
}

QString DateToFixedText(TDateTime AValue)
{
    return FormatDateTime(QStringLiteral("dd.mm.yyyy"), AValue);
}

QString DateTimeToFixedText(TDateTime AValue)
{
    return FormatDateTime(QStringLiteral("dd.mm.yyyy hh\":\"nn\":\"ss"), AValue);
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
    const TFieldType type = AParam.dataType();
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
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
    FFields.emplace(info->FieldName(), info);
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
        FFields.emplace(info->FieldName(), info);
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

TmvFieldInfo *TmvTableInfo::FindField(const QString &AFieldName) const
{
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
        return ftBlob;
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
        info->AddField(fieldText(*query, "FieldName"), type, IsUnicodeFieldType(type),
                       AHasDefault ? StripDefaultParentheses(fieldText(*query, "FieldDefault")) : QString(),
                       ASize(*query, type));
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

} // namespace mv
