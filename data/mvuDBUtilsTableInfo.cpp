// The table information: columns, sizes and indexes of a table, the cache each connection keeps of them,
// and the catalog readers that fill it and list the soft-delete columns.
#include "data/mvuDBUtils.h"

#include "base/mvuStrUtils.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <QStringList>
#include <functional>
#include <iterator>

namespace mv {

// ---- Table information ------------------------------------------------------------------------------------

QString QualifiedTableName(const QString &ATableName)
{
    // Only the first dot separates owner and table: dbo.Kunden becomes "dbo"."Kunden", and a.b.c
    // becomes "a"."b.c". A name without a dot comes back unquoted.
    const qsizetype dot = ATableName.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return ATableName;
    const QChar q = QLatin1Char('"');
    return q + ATableName.left(dot) + q + QLatin1Char('.') + q + ATableName.mid(dot + 1) + q;
}

// ---- Names ignoring case ----------------------------------------------------------------------------------

namespace {

// An empty text counts as ASCII.
bool isAsciiText(const QString &AText)
{
    for (const QChar c : AText) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Changes A to Z only, so for ASCII input it agrees with case folding; the hash and the comparison
// below depend on that.
char16_t lowerAscii(char16_t u)
{
    return u >= u'A' && u <= u'Z' ? char16_t(u - u'A' + u'a') : u;
}

// FNV-1a over UTF-16 units, each mapped first.
template <typename Map> size_t hashUnits(const QString &AText, Map AMap)
{
    // The start value and the multiplier must stay the same as in FoldedNameHash, because a folded
    // name and an ASCII name that are equal have to reach the same hash.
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
    // The first character outside ASCII discards the hash so far and starts again over the whole
    // folded name. Names that FoldedNameEqual takes as equal therefore hash alike: the Kelvin sign
    // folds to "k" and gets the same hash as a plain "K".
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
        // The loop gives up at the first letter that differs or lies outside ASCII. Reaching the
        // end proves equality without building any folded text.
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
    // Two ASCII names that get here differ in length or in a letter, so folding could not make
    // them equal. A Kelvin sign against "k" passes this test and is found equal by the folded
    // comparison below.
    if (isAsciiText(A) && isAsciiText(B))
        return false;
    return A.toCaseFolded() == B.toCaseFolded();
}

// The system-field mark is not decided here, because it depends on the prefix of the table;
// AddField and Clone work it out through EvalSystemFieldState.
TmvFieldInfo::TmvFieldInfo(const QString &AFieldName, bool AIsUnicode, const QString &ADefault, int ASize,
                           TFieldType ADataType)
    : FFieldName(AFieldName), FDataType(ADataType), FSize(ASize), FDefault(ADefault), FIsUnicode(AIsUnicode)
{
}

// Leaves the system-field mark of the target as it was. Call EvalSystemFieldState afterwards when
// the name or the prefix has changed.
void TmvFieldInfo::Assign(const TmvFieldInfo &ASource)
{
    FFieldName = ASource.FFieldName;
    FDataType = ASource.FDataType;
    FSize = ASource.FSize;
    FDefault = ASource.FDefault;
    FIsUnicode = ASource.FIsUnicode;
}

// The copy counts as unicode when either the mark or the data type says so, which means it can
// carry the mark where its source does not. The system-field mark is worked out anew for APrefix.
std::unique_ptr<TmvFieldInfo> TmvFieldInfo::Clone(const QString &APrefix) const
{
    auto copy = std::make_unique<TmvFieldInfo>(FFieldName, FIsUnicode || IsUnicodeFieldType(FDataType),
                                               FDefault, FSize, FDataType);
    copy->EvalSystemFieldState(APrefix);
    return copy;
}

// A system field is the three-letter table prefix followed by one of the fixed endings, ignoring
// case. With prefix KUN, KUNAnlageAm is one, while KUNName and ADRAnlageAm are not.
void TmvFieldInfo::EvalSystemFieldState(const QString &APrefix)
{
    static const QStringList systemNames = {
        QStringLiteral("ID"),           QStringLiteral("AnlageAm"),     QStringLiteral("AnlageVon"),
        QStringLiteral("AenderungAm"),  QStringLiteral("AenderungVon"), QStringLiteral("Owner"),
        QStringLiteral("Read"),         QStringLiteral("Update"),       QStringLiteral("Delete"),
        QStringLiteral("VisibleState"), QStringLiteral("Deleted")};
    // Reset first, so that a second call with another prefix cannot leave an old mark standing.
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
    // Without a connection the object starts with a name and no fields. The preload functions use
    // this form and add the columns from the catalog themselves.
    if (!AConn)
        return;
    // The columns are taken from the result of a query on the table, not from a catalog. Such a
    // result brings no defaults and no indexes, so fields loaded this way have an empty default
    // and the index list stays empty.
    const QString sql = FirstRowSelectSQL(AConn->PSGetQueryMode(), ATableName);
    const std::shared_ptr<db::DataSet> query = AConn->PSOpenQuery(sql, nullptr, false, false);
    // The test looks at columns and not at rows: a table without rows passes as long as the query
    // reports its columns.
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

// The dictionaries hold bare pointers to objects owned by FFieldNames and FIndexNames, so they are
// emptied before their owners. Table name and prefix stay; the prefix is set again by the next
// first field.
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
    // The constructor takes its arguments in another order than this method: name, unicode mark,
    // default, size, type.
    return AddField(std::make_unique<TmvFieldInfo>(AFieldName, AIsUnicode, ADefault, ASize, AFieldType));
}

TmvFieldInfo *TmvTableInfo::AddField(std::unique_ptr<TmvFieldInfo> AFieldInfo)
{
    // A second field of the same name is dropped and the first one returned, so the caller may get
    // a type and size other than those passed in.
    if (TmvFieldInfo *existing = FindField(AFieldInfo->FieldName()))
        return existing;
    // The first field decides the prefix of the whole table: KUNID gives KUN. Fields must
    // therefore be added in column order.
    if (FFieldNames.empty())
        FPrefix = AFieldInfo->FieldName().left(3);
    // Has to follow the prefix assignment above, otherwise the first field would be judged against
    // an empty or old prefix.
    AFieldInfo->EvalSystemFieldState(FPrefix);
    // The bare pointer is taken before ownership moves into the list. It stays valid when the list
    // grows, because the list moves its owning pointers and not the field objects.
    TmvFieldInfo *info = AFieldInfo.get();
    FFieldNames.push_back(std::move(AFieldInfo));
    addFieldName(info);
    return info;
}

TmvIndexInfo *TmvTableInfo::AddIndex(std::unique_ptr<TmvIndexInfo> AIndexInfo)
{
    // As with fields, the first index of a name wins and the new object is discarded.
    if (TmvIndexInfo *existing = FindIndex(AIndexInfo->IndexName()))
        return existing;
    TmvIndexInfo *info = AIndexInfo.get();
    FIndexNames.push_back(std::move(AIndexInfo));
    FIndexes.emplace(info->IndexName(), info);
    return info;
}

void TmvTableInfo::Assign(const TmvTableInfo &ASource)
{
    // Assigning an object to itself would otherwise clear the very fields that are to be copied.
    if (&ASource == this)
        return;
    clear();
    FTableName = ASource.FTableName;
    // The prefix is taken over before the fields are cloned, because Clone judges each field
    // against it.
    FPrefix = ASource.FPrefix;
    // The copies go past AddField on purpose of the prefix: that method would derive it again from
    // the first field instead of keeping the one of the source.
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
    // Goes through Assign, so the copy owns its own field and index objects and outlives the
    // source without sharing pointers.
    auto copy = std::make_unique<TmvTableInfo>();
    copy->Assign(*this);
    return copy;
}

TmvFieldInfo *TmvTableInfo::FieldByName(const QString &AFieldName) const
{
    // For fields that must exist. Use FindField or FieldExists where a missing field is an
    // ordinary case, since this one raises.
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
    // Every name goes into the general dictionary, and ASCII names into the quick one as well. A
    // field missing here would still be counted by position but not be found by name.
    FFields.emplace(AInfo->FieldName(), AInfo);
    if (isAsciiText(AInfo->FieldName()))
        FAsciiFields.emplace(AInfo->FieldName(), AInfo);
}

TmvFieldInfo *TmvTableInfo::FindField(const QString &AFieldName) const
{
    // A name in ASCII matches a name in ASCII exactly when their lower-case forms agree; any other match
    // (a name with a letter such as the Kelvin sign) is left to the ordered dictionary.
    if (isAsciiText(AFieldName)) {
        // The quick dictionary can only confirm a match. A miss falls through to the general one,
        // because an ASCII name may still equal a stored name with a character outside ASCII.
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
    // Positions follow the order in which the fields were added. The returned pointer belongs to
    // this object and ends with it or with clear.
    if (i < 0 || i >= FieldCount())
        throw EListError(Format(QStringLiteral("Listenindex überschreitet das Maximum (%d)"), {i}));
    return FFieldNames[size_t(i)].get();
}

TmvIndexInfo *TmvTableInfo::GetIndexInfo(int i) const
{
    if (i < 0 || i >= IndexCount())
        throw EListError(Format(QStringLiteral("Listenindex überschreitet das Maximum (%d)"), {i}));
    // Positions follow the order of the dictionary, not the order of adding, so a newly added
    // index can shift the others. Each call walks from the start.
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
    // The right is supported when the table has the matching column: prefix KUN and imOwner ask
    // for KUNOwner. A table without fields has an empty prefix and no columns, so the answer is
    // false.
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
    // An entry of the same name is replaced and its old object deleted, so pointers handed out
    // earlier for that table must no longer be used.
    TmvTableInfo *info = AInfo.get();
    FItems.insert_or_assign(ATableName, std::move(AInfo));
    return info;
}

void TmvTableInfoList::remove(const QString &ATableName)
{
    // Deletes the information along with the entry; pointers to it or to its fields end here.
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
    // A null connection and a connection without a list both give null, which callers have to
    // expect.
    TmvTableInfoList *list = AConn ? AConn->PSGetTableInfoList() : nullptr;
    if (!list)
        return nullptr;
    // The old entry goes before the new one is read. If reading then fails, the table has no entry
    // at all rather than an outdated one.
    if (AForce)
        list->remove(ATableName);
    else if (TmvTableInfo *cached = list->find(ATableName))
        return cached;
    try {
        // The information enters the list only after its constructor has finished. An exception
        // becomes null and is not remembered, so the next call for the same name queries again.
        return list->insert(ATableName, std::make_unique<TmvTableInfo>(AConn, ATableName));
    } catch (const std::exception &) {
        return nullptr;
    }
}

TmvTableInfo *TryGetTableInfo(ImvDBConnection *AConn, const QString &ATableName)
{
    // Looks in the cache only and never runs a statement; null can also mean that the table was
    // not loaded yet.
    TmvTableInfoList *list = AConn ? AConn->PSGetTableInfoList() : nullptr;
    return list ? list->find(ATableName) : nullptr;
}

bool TableExists(ImvDBConnection *AConn, const QString &ATableName, bool AForceReload)
{
    if (!AConn)
        return false;
    // A cached table answers at once. AForceReload reaches the connection only when the cache does
    // not know the table.
    return TryGetTableInfo(AConn, ATableName) != nullptr || AConn->PSTableExists(ATableName, AForceReload);
}

QString GetTablePrefix(ImvDBConnection *AConn, const QString &ATableName)
{
    const TmvTableInfo *info = GetTableInfo(AConn, ATableName);
    // An unknown table gives an empty prefix, the same result as a table information without
    // fields.
    return info ? info->Prefix() : QString();
}

TFieldType GetTableFieldType(const QString &ATableName, const QString &AFieldName, ImvDBConnection *AConn)
{
    const TmvTableInfo *info = GetTableInfo(AConn, ATableName);
    // The two failures differ: an unknown table gives ftUnknown, while an unknown field of a known
    // table raises from FieldByName.
    return info ? info->FieldByName(AFieldName)->DataType() : ftUnknown;
}

bool TableFieldExists(ImvDBConnection *AConn, const QString &ATableName, const QString &AFieldName)
{
    const TmvTableInfo *info = GetTableInfo(AConn, ATableName);
    return info && info->FieldExists(AFieldName);
}

void ClearTableInfoCache(ImvDBConnection *AConn)
{
    // Every table information of this connection is deleted, so no pointer from GetTableInfo may
    // be kept across this call.
    if (TmvTableInfoList *list = AConn ? AConn->PSGetTableInfoList() : nullptr)
        list->clear();
}

// ---- Catalog readers --------------------------------------------------------------------------------------

namespace {

// The type condition leaves out views and indexes, which sqlite_master lists as well.
const QString sqliteTableList = QStringLiteral("SELECT name as TableName\r\n"
                                               "FROM sqlite_master\r\n"
                                               "WHERE type='table'\r\n"
                                               "ORDER BY name");

// The outer join keeps columns that have no default. The order matters twice: rows of one table
// must stand together for preloadCatalog, and colorder brings the column that gives the prefix
// first.
const QString msSQLColumns = QStringLiteral(
    "SELECT sysObjects.name AS TableName, sysColumns.name AS FieldName, sysColumns.length AS FieldLength,\r\n"
    "  sysTypes.name AS FieldType, sysComments.text AS FieldDefault\r\n"
    "FROM sysObjects\r\n"
    "  INNER JOIN sysColumns ON (sysColumns.id = sysObjects.id)\r\n"
    "  INNER JOIN sysTypes ON (sysTypes.xusertype = sysColumns.xusertype)\r\n"
    "  LEFT OUTER JOIN sysComments ON (sysComments.id = sysColumns.cdefault)\r\n"
    "WHERE (sysObjects.xtype = 'U')\r\n"
    "ORDER BY sysObjects.name, sysColumns.colorder");

// Here the columns are joined by table name, and only tables of owner number 1 are taken. The
// result uses the same column names as the SQL Server query, so the same loop can read it.
const QString sybaseColumns = QStringLiteral(
    "SELECT tname As TableName, cname as FieldName, coltype as FieldType, length as FieldLength, "
    "default_value as FieldDefault\r\n"
    "FROM sysObjects\r\n"
    "  INNER JOIN sysColumns ON (sysColumns.tname = sysObjects.name)\r\n"
    "WHERE (sysObjects.uid = 1)\r\n"
    "ORDER BY tname, colno");

// Table numbers below 100 belong to the system catalog of Informix. The query has no FieldDefault
// column, which is why its caller passes false for AHasDefault.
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

// In LIKE each underscore stands for exactly one character, so '___Deleted' means any
// three-character prefix followed by the ending: KUNDeleted matches, Deleted alone does not.
const QString msSQLSoftDelete = QStringLiteral(
    "SELECT sysObjects.name AS TableName, sysColumns.name AS FieldName\r\n"
    "FROM sysObjects\r\n"
    "  INNER JOIN sysColumns ON (sysColumns.id = sysObjects.id)\r\n"
    "WHERE (sysObjects.type = 'U') AND ((sysColumns.name LIKE '___Deleted') OR (sysColumns.name LIKE "
    "'___VisibleState'))\r\n"
    "ORDER BY sysObjects.name, sysColumns.name");

// Uses the same patterns and result columns as the SQL Server query, so addSoftDeleteRows can read
// both.
const QString sybaseSoftDelete = QStringLiteral(
    "SELECT tname As TableName, cname as FieldName\r\n"
    "FROM sysObjects\r\n"
    "  INNER JOIN sysColumns ON (sysColumns.tname = sysObjects.name)\r\n"
    "WHERE (sysObjects.uid = 1) AND ((cname LIKE '___Deleted') OR (cname LIKE '___VisibleState'))\r\n"
    "ORDER BY tname, cname");

// Repeats the table conditions of informixColumns, so the soft-delete list covers the same tables
// as the preload.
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
    // The table name is passed as a text literal, so an apostrophe in it must be escaped.
    return Format(QStringLiteral("PRAGMA table_info('%s')"), {EscapeSQLString(ATableName, qsmSQLite)});
}

std::shared_ptr<db::DataSet> openCatalog(ImvDBConnection *AConn, const QString &ASQL)
{
    return AConn->PSOpenQuery(ASQL, nullptr, false, true);
}

QString fieldText(const db::DataSet &AQuery, const char *AName)
{
    // Trimmed because catalogs may pad their texts with blanks; a padded name would not match
    // later lookups.
    return Trim(AQuery.fieldByName(QLatin1String(AName))->asString());
}

int fieldInt(const db::DataSet &AQuery, const char *AName)
{
    // NULL becomes 0. The Firebird reader relies on this, since a missing sub-type then counts as
    // not scaled.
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
    // A missing closing parenthesis is tolerated: "CHAR(20" is read up to its end and gives 20.
    qsizetype close = ADeclared.indexOf(QLatin1Char(')'), open + 1);
    if (close < 0)
        close = ADeclared.size();
    const QString inner = Trim(ADeclared.mid(open + 1, close - open - 1));
    // Finds the end of the leading whole number. For "10,2" it stops at the comma with end = 2, so
    // "10" is converted.
    qsizetype end = 0;
    if (end < inner.size() && (inner.at(end) == QLatin1Char('+') || inner.at(end) == QLatin1Char('-')))
        ++end;
    while (end < inner.size() && inner.at(end) >= QLatin1Char('0') && inner.at(end) <= QLatin1Char('9'))
        ++end;
    int size = 0;
    // Covers a part without digits such as "max", a number too large for int, and a negative one
    // such as "-5".
    if (!TryStrToInt(inner.left(end), size) || size < 0)
        return 0;
    return size;
}

TFieldType sqliteFieldType(const QString &ADeclared)
{
    // Must come before the list, which compares whole names: this test also catches nvarchar and
    // any other type that contains the word.
    if (ADeclared.contains(QLatin1String("varchar"), Qt::CaseInsensitive))
        return ftString;
    // The size is cut off before comparing, so "NUMERIC(10,2)" is looked up as NUMERIC and gives
    // ftFloat.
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
    // Column types in SQLite are free text and may be missing; whatever the list does not name is
    // handled as text.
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
        // Stored only once all columns are read, so an error in the middle leaves this table out
        // instead of half filled.
        AList.insert(table, std::move(info));
    }
}

TFieldType typeByName(const QString &AName, std::initializer_list<std::pair<const char *, TFieldType>> AMap)
{
    // Compares whole names ignoring case and takes the first match. An unknown type becomes
    // ftString, which callers cannot tell from a real text type.
    for (const auto &entry : AMap) {
        if (SameText(AName, QLatin1String(entry.first)))
            return entry.second;
    }
    return ftString;
}

TFieldType msSQLFieldType(const db::DataSet &AQuery)
{
    // The wide types matter beyond this map: msSQLLength halves the length for ftWideString, and
    // the unicode mark is derived from the type.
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
    // Unlike the SQL Server map, numeric is read as ftCurrency here and not as ftFloat.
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
            // The name is copied before the object moves away, since it lives inside that object.
            // After the move info is empty, so a further call stores nothing.
            const QString name = info->TableName();
            AList.insert(name, std::move(info));
        }
    };
    for (query->first(); !query->eof(); query->next()) {
        const QString table = fieldText(*query, "TableName");
        // Relies on the query being ordered by table. If the rows of a table came in two groups,
        // the second group would replace the first in the list.
        if (!info || info->TableName() != table) {
            store();
            info = std::make_unique<TmvTableInfo>(nullptr, table);
        }
        const TFieldType type = AFieldType(*query);
        // Without AHasDefault the query has no such column and it must not be asked for. A
        // Firebird text "DEFAULT 0" loses its first 8 characters below and leaves "0".
        QString dflt = AHasDefault ? fieldText(*query, "FieldDefault") : QString();
        // Firebird keeps the clause as it was written, keyword included.
        if (dflt.startsWith(QLatin1String("DEFAULT "), Qt::CaseInsensitive))
            dflt = Trim(dflt.mid(8));
        info->AddField(fieldText(*query, "FieldName"), type, IsUnicodeFieldType(type),
                       StripDefaultParentheses(dflt), ASize(*query, type));
    }
    // No change of name follows the last table, so it is stored here. With an empty result there
    // is nothing to store.
    store();
}

int catalogLength(const db::DataSet &AQuery, TFieldType)
{
    // The type parameter goes unused; it is there so that the function fits the ASize signature
    // shared with msSQLLength.
    return fieldInt(AQuery, "FieldLength");
}

// The catalog gives bytes; a wide column holds half as many characters.
int msSQLLength(const db::DataSet &AQuery, TFieldType AType)
{
    // 80 bytes of nvarchar give 40 characters. The test for a positive length leaves special
    // values such as the -1 of nvarchar(max) as they are, and ftWideMemo is not halved either.
    const int length = fieldInt(AQuery, "FieldLength");
    return AType == ftWideString && length > 0 ? length / 2 : length;
}

[[noreturn]] void notImplemented()
{
    // Never returns, so a switch may end with this call for dialects that have no reader.
    throw EAssertionFailed(QStringLiteral("not implemented."));
}

void addSoftDeleteRows(ImvDBConnection *AConn, StringList &AList, const QString &ASQL)
{
    // Appends one "Table=Field" entry per row. A table with both columns appears twice, so its
    // name is not a unique key in the list.
    const std::shared_ptr<db::DataSet> query = openCatalog(AConn, ASQL);
    for (query->first(); !query->eof(); query->next())
        AList.add(fieldText(*query, "TableName") + QLatin1Char('=') + fieldText(*query, "FieldName"));
}

} // namespace

bool HasCatalogReader(TServerQueryMode AMode)
{
    // Must name the same dialects as the two switches below, which raise EAssertionFailed for all
    // others. qsmPERVASIVE counts as handled although both do nothing for it.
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
    // Invalidates every pointer handed out before, even when the dialect then turns out to have no
    // reader. If a query fails later, the tables stored up to then remain.
    list->clear();
    switch (AConn->PSGetQueryMode()) {
    case qsmSQLite:
        preloadSQLite(AConn, *list);
        break;
    case qsmMSSQL:
        // Each dialect supplies its query, its type map and its length rule; the shared loop does
        // the rest. None of these readers fills indexes.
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
    // The list stays empty here, and GetTableInfo then loads each table when it is first asked
    // for.
    case qsmPERVASIVE:
        break;
    default:
        notImplemented();
    }
}

void GetSoftDeleteFields(ImvDBConnection *AConn, StringList &AList)
{
    // The entries are added to what AList already holds; it is not cleared, neither here nor
    // below.
    if (!AConn)
        return;
    switch (AConn->PSGetQueryMode()) {
    case qsmSQLite:
        for (const QString &table : sqliteTableNames(AConn)) {
            const std::shared_ptr<db::DataSet> columns = openCatalog(AConn, pragmaTableInfo(table));
            for (columns->first(); !columns->eof(); columns->next()) {
                const QString column = columns->fieldByName(QStringLiteral("name"))->asString();
                // Each question mark stands for one character, like the underscores in the server
                // queries: KUNDeleted fits, Deleted alone does not.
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
        // The statement folds names to upper case only for comparing; the list gets them as the
        // catalog stores them.
        addSoftDeleteRows(AConn, AList, firebirdSoftDelete);
        break;
    case qsmPERVASIVE:
        break;
    default:
        notImplemented();
    }
}

} // namespace mv
