#pragma once
// Values as SQL text of a dialect, soft-delete conditions, SELECT texts, binary parameters, and the table
// information (columns, sizes, field prefix, indexes) that the connection caches per table.
//
// Literals: the routines here write dates as complete literals of the dialect (apostrophes or "#"
// included) and escape text for a literal between apostrophes. Values from outside go into SQL only that
// way or as parameters.
//
// Table information: every connection owns a dictionary of TmvTableInfo objects (PSGetTableInfoList).
// PreloadTableInfos fills it from the catalog after connecting; GetTableInfo reads a missing table on first
// use. Pointers handed out belong to the dictionary: they die when the entry is replaced (AForce) or the
// dictionary is cleared.
#include "base/mvhDBUtils.h"
#include "base/mviDataSet.h"
#include "base/mvuZLIBUtils.h"
#include "platform/db/DataSetFwd.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FieldType.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

namespace mv::db {
class Param;
} // namespace mv::db

namespace mv {

// Errors of the SQL helpers and of the table information.
MV_DECLARE_EXCEPTION(EDBUtilsException, Exception)
// A soft-delete condition asked for without connection or table.
MV_DECLARE_EXCEPTION(EmvDatabaseException, Exception)

// How a value is written into SQL text.
enum TmvAddFieldKind { fkUnknown, fkString, fkInteger, fkDate, fkDateTime, fkFloat };

// ---- Literals ---------------------------------------------------------------------------------------------

// FormatDateTime patterns that give complete date-time and date literals of a dialect (the dialect is
// masked with 127 first):
//   qsmMSAccess                      #mm/dd/yyyy hh:nn:ss#   #mm/dd/yyyy#
//   qsmMySQL, qsmACE, qsmPERVASIVE   'yyyy-mm-dd hh:nn:ss'   'yyyy-mm-dd'
//   qsmSQLite                        'yyyy-mm-dd hh:nn:ss'   'yyyy-mm-dd 00:00:00'
//   qsmInformix                      'mm/dd/yyyy hh:nn:ss'   'mm/dd/yyyy'
//   every other dialect              'dd.mm.yyyy hh:nn:ss'   'dd.mm.yyyy'
// Separators are part of the pattern, so the format settings never change a literal.
QString SQLDateTimeFormatOf(TServerQueryMode AMode);
QString SQLDateFormatOf(TServerQueryMode AMode);

// Sets SQLDateTimeFormat and SQLDateFormat (and for qsmMSAccess SQLDecimalSeparator ",") for the
// connection's dialect. qsmFoxPro gets {mm/dd/yyyy hh:nn} and {mm/dd/yyyy}, qsmCenturaSQLBase and
// qsmInformix mm/dd/yyyy hh:nn and mm/dd/yyyy without apostrophes, qsmFireBird the dd.mm.yyyy forms.
// Every other dialect besides qsmMSAccess, qsmMySQL, qsmPERVASIVE and qsmSQLite first prepares the
// session with the system statements "SET LANGUAGE Deutsch" (qsmMSSQL only) and "SET DATEFORMAT DMY",
// then gets the dd.mm.yyyy forms (qsmACE included). Never raises. The formats are set even when a session
// statement fails, so they never keep those of an earlier connection. A null connection changes nothing.
void SetSQLDateFormats(ImvDBConnection *AConn);

// The literal of a date (AKind 0) or date-time (any other AKind): PSEncodeDate/PSEncodeDateTime of the
// connection, without one the global SQLDateFormat/SQLDateTimeFormat.
QString EncodeSQLDate(ImvDBConnection *AConn, int AKind, TDateTime AValue);

// "dd.mm.yyyy" and "dd.mm.yyyy hh:nn:ss", whatever the format settings.
QString DateToFixedText(TDateTime AValue);
QString DateTimeToFixedText(TDateTime AValue);
// FloatToStr with "," as decimal and "." as thousands separator.
QString FloatToFixedText(double AValue);
// The tolerant date-time reader of the value formats, month first when the text holds a "/"; 0 when the
// text is no date.
TDateTime TextToDateValue(const QString &AText);
// Every "." becomes ",", then the tolerant number reader; 0 when the text is no number.
double TextToFloatValue(const QString &AText);

// Trimmed, all leading "(" and trailing ")" removed, trimmed again: a column default as catalogs give it
// ("((0))" -> "0", "('30.12.1899')" -> "'30.12.1899'").
QString StripDefaultParentheses(const QString &AText);

// Text for a literal between apostrophes: trailing #0 characters removed, every apostrophe doubled. For
// qsmMySQL every backslash is doubled too, since MySQL reads it as an escape character inside literals.
// A #0 inside the text is kept.
QString EscapeSQLString(const QString &AText, TServerQueryMode AMode);
// The same for DefaultQueryMode, the dialect where no connection is given.
QString EscapeSQLString(const QString &AText);

// The add-field kind of a field type: integer types fkInteger, float/currency/BCD types fkFloat, ftDate
// fkDate, ftTime/ftDateTime/ftTimeStamp fkDateTime, every other type (text, memo, binary, Boolean, byte,
// long word, unknown) fkString.
TmvAddFieldKind FieldTypeToAddFieldKind(TFieldType AFieldType);

// The bytes of a value for a binary column: ANSI and OLE strings as Windows-1252 bytes, Unicode strings
// as UTF-16LE bytes, byte arrays as they are. Any other type raises EDBUtilsException naming the type
// number and AFieldName.
QByteArray VariantToBytes(const Variant &AValue, const QString &AFieldName);

// ---- Soft-delete conditions and SELECT texts --------------------------------------------------------------

// "(" + P + "Deleted<>'J' OR " + P + "Deleted Is Null)".
QString DeletedCondition(const QString &APrefix);
// Joins the soft-delete condition of the table to ACondition ("((E) AND (C))", or C alone when ACondition
// is empty), by the connection's delete-flag kind for the table: dfkDeleted the Deleted test,
// dfkVisibleState "(<P>VisibleState = 0)", dfkNone nothing. An empty prefix is asked from the connection.
// Raises EmvDatabaseException "Entweder Verbindung oder Tabelle nicht definiert." without connection or
// table name.
void AddDeleteCondition(const QString &ATableName, const QString &APrefix, ImvDBConnection *AConn,
                        QString &ACondition);
// From the table information: "(<P>VisibleState=0)" when PreferVisibleState is on and the table has that
// column, else DeletedCondition when it has <P>Deleted, else empty (also for an unknown table).
QString TableDeleteCondition(ImvDBConnection *AConn, const QString &ATableName);
// ASQL with the TableDeleteCondition of its main table added to the WHERE clause, when that table is known
// (cached table information, else PSTableExists without reload); otherwise ASQL unchanged.
QString AddTableDeleteCondition(ImvDBConnection *AConn, const QString &ASQL);
// Format(ASQL, AArgs) (empty AArgs: ASQL as it is), then with AAddDelete AddTableDeleteCondition. The
// arguments are inserted as they are: values must already be escaped literals.
QString FormatSQLWithDeleteCondition(ImvDBConnection *AConn, const QString &ASQL, const FormatArgs &AArgs,
                                     bool AAddDelete);
// "SELECT " + fields + " FROM " + table, then " WHERE " + AWhere joined by " AND " to the table's
// soft-delete condition (when asked; AddDeleteCondition, so a connection is needed), then " ORDER BY ".
QString BuildSelectSQL(const QString &ATableName, const QString &AFields, ImvDBConnection *AConn,
                       bool AAddDeleteCondition, const QString &AOrderBy, const QString &AWhere);

// The table a SELECT reads from: the first name of its FROM clause, going into "(SELECT ...) alias"
// sub-selects; quotes and brackets around the name are removed, an owner stays ("dbo.tblX"). A text
// without "select" is returned as it is; a SELECT without FROM gives "".
QString ExtractMainTableName(const QString &ASQL);

// Opens the query (PSOpenQuery) and joins its values with JoinFieldValues, escaped for the connection's
// dialect. Without connection the text "database not assigned.".
QString GetFieldValuesText(ImvDBConnection *AConn, const QString &ASQL, const QString &AFieldName,
                           const QString &AQuote, const QString &ASeparator);
// Opens the data set when closed and joins AQuote + value + AQuote of every row from the first, with
// ASeparator between (Null as ""). With an apostrophe as AQuote every value is escaped for AMode, so the
// result can go into SQL. A missing field raises EDBUtilsException "Das Feld <name> konnte nicht gefunden
// werden!".
QString JoinFieldValues(db::DataSet &ADataSet, const QString &AFieldName, const QString &ASeparator,
                        const QString &AQuote, TServerQueryMode AMode = DefaultQueryMode);

// ---- Parameters -------------------------------------------------------------------------------------------

// Loads the "CMP2" container of the bytes at ALevel into the parameter as ftBlob; no bytes leave the
// parameter untouched.
void CompressBytesToParam(db::Param &AParam, const QByteArray &ABytes, TZCompressionLevel ALevel);
// The same for the whole stream; an empty stream only sets the data type ftBlob.
void CompressStreamToParam(db::Param &AParam, Stream &AStream, TZCompressionLevel ALevel);
// ftBlob, ftMemo, ftGraphic or ftFmtMemo.
bool IsBlobParam(const db::Param &AParam);
// ftDate, ftTime, ftDateTime or ftTimeStamp.
bool IsDateTimeParam(const db::Param &AParam);

// ---- Table information ------------------------------------------------------------------------------------

// owner.table as "owner"."table" (only the first "." counts); other names as they are.
QString QualifiedTableName(const QString &ATableName);

// One column.
class TmvFieldInfo {
public:
    TmvFieldInfo(const QString &AFieldName, bool AIsUnicode, const QString &ADefault, int ASize,
                 TFieldType ADataType);

    // Everything but the system mark.
    void Assign(const TmvFieldInfo &ASource);
    // A copy whose system mark is evaluated for APrefix and that is Unicode also by its type.
    std::unique_ptr<TmvFieldInfo> Clone(const QString &APrefix) const;
    // A system field: the name is APrefix (ignoring case) followed by ID, AnlageAm, AnlageVon, AenderungAm,
    // AenderungVon, Owner, Read, Update, Delete, VisibleState or Deleted (ignoring case).
    void EvalSystemFieldState(const QString &APrefix);

    const QString &FieldName() const { return FFieldName; }
    TFieldType DataType() const { return FDataType; }
    int Size() const { return FSize; }
    const QString &ADefault() const { return FDefault; }
    bool IsUnicode() const { return FIsUnicode; }
    bool IsSystemField() const { return FIsSystemField; }

private:
    QString FFieldName;
    TFieldType FDataType;
    int FSize;
    QString FDefault;
    bool FIsUnicode;
    bool FIsSystemField = false;
};

// The index options of the data-access platform.
enum TIndexOption {
    ixPrimary = 0x01,
    ixUnique = 0x02,
    ixDescending = 0x04,
    ixCaseInsensitive = 0x08,
    ixExpression = 0x10,
    ixNonMaintained = 0x20,
};
Q_DECLARE_FLAGS(TIndexOptions, TIndexOption)

// One index.
class TmvIndexInfo {
public:
    TmvIndexInfo(const QString &AIndexName, TIndexOptions Options, const QString &Fields);

    void Assign(const TmvIndexInfo &ASource);
    std::unique_ptr<TmvIndexInfo> Clone() const;

    const QString &IndexName() const { return FIndexName; }
    const QString &Fields() const { return FFields; }
    TIndexOptions Options() const { return FOptions; }

private:
    QString FIndexName;
    QString FFields;
    TIndexOptions FOptions;
};

// The columns and indexes of one table, and its field prefix (the first three characters of its first
// column). Names are looked up ignoring case; a second field or index of a name already present is not
// added.
class TmvTableInfo {
public:
    // Without connection an empty object for the table. With one, the columns of the table's first row
    // ("SELECT * FROM t LIMIT 1" on qsmMySQL, qsmPostGre, qsmSQLite; "SELECT FIRST 1 * FROM t" on
    // qsmInformix; "SELECT TOP 1 * FROM t" elsewhere): their names, types, sizes, Unicode by type, no
    // defaults. A result without fields raises EDBUtilsException "Die Tabelle %s konnte nicht gefunden
    // werden oder ist leer."; errors of the query reach the caller.
    explicit TmvTableInfo(ImvDBConnection *AConn = nullptr, const QString &ATableName = QString());
    ~TmvTableInfo();
    TmvTableInfo(const TmvTableInfo &) = delete;
    TmvTableInfo &operator=(const TmvTableInfo &) = delete;

    // Adds a column (the first one also sets the prefix) and marks it as system field by the prefix.
    TmvFieldInfo *AddField(const QString &AFieldName, TFieldType AFieldType, bool AIsUnicode,
                           const QString &ADefault, int ASize);
    TmvFieldInfo *AddField(std::unique_ptr<TmvFieldInfo> AFieldInfo);
    TmvIndexInfo *AddIndex(std::unique_ptr<TmvIndexInfo> AIndexInfo);

    // Name, prefix and clones of all fields and indexes of ASource (the previous ones are dropped).
    void Assign(const TmvTableInfo &ASource);
    std::unique_ptr<TmvTableInfo> Clone() const;

    // Raises EDBUtilsException "Field %s not found in table %s".
    TmvFieldInfo *FieldByName(const QString &AFieldName) const;
    bool FieldExists(const QString &AFieldName) const;
    TmvFieldInfo *FindField(const QString &AFieldName) const;
    TmvIndexInfo *FindIndex(const QString &AIndexName) const;
    // Raises EDBUtilsException "Index %s not found in table %s".
    TmvIndexInfo *IndexByName(const QString &AIndexName) const;
    // The i-th field in the order added; the i-th index in name order (0-based; out of range raises
    // EListError).
    TmvFieldInfo *GetFieldInfo(int i) const;
    TmvIndexInfo *GetIndexInfo(int i) const;

    // Whether the table has the rights column <prefix> + Read (imRead), Write (imWrite), Delete (imDelete)
    // or Owner (imOwner); other modes raise EDBUtilsException "Rechteabfrage mit diesem Typ nicht möglich".
    bool SupportsExtendedRights(TRightsInheritMode AType) const;

    const QString &TableName() const { return FTableName; }
    QString QualifiedTableName() const { return mv::QualifiedTableName(FTableName); }
    const QString &Prefix() const { return FPrefix; }
    int FieldCount() const { return int(FFieldNames.size()); }
    int IndexCount() const { return int(FIndexNames.size()); }

private:
    struct NameLess {
        bool operator()(const QString &a, const QString &b) const { return CompareText(a, b) < 0; }
    };
    void clear();

    std::map<QString, TmvFieldInfo *, NameLess> FFields;
    std::map<QString, TmvIndexInfo *, NameLess> FIndexes;
    std::vector<std::unique_ptr<TmvIndexInfo>> FIndexNames; // owns, in the order added
    std::vector<std::unique_ptr<TmvFieldInfo>> FFieldNames; // owns, in the order added
    QString FPrefix;
    QString FTableName;
};

// The connection's dictionary of table information: table name (ignoring case) to the information, which
// it owns.
class TmvTableInfoList {
public:
    TmvTableInfoList();
    ~TmvTableInfoList();
    TmvTableInfoList(const TmvTableInfoList &) = delete;
    TmvTableInfoList &operator=(const TmvTableInfoList &) = delete;

    // Null when the table has no entry.
    TmvTableInfo *find(const QString &ATableName) const;
    // Adds or replaces the entry of ATableName (a replaced one is freed) and returns the information.
    TmvTableInfo *insert(const QString &ATableName, std::unique_ptr<TmvTableInfo> AInfo);
    // Frees the entry; nothing when there is none.
    void remove(const QString &ATableName);
    void clear();
    int count() const { return int(FItems.size()); }
    // The names of the entries, sorted ignoring case.
    QStringList tableNames() const;

private:
    struct NameLess {
        bool operator()(const QString &a, const QString &b) const { return CompareText(a, b) < 0; }
    };
    std::map<QString, std::unique_ptr<TmvTableInfo>, NameLess> FItems;
};

// The cached information of the table; with AForce a cached entry is dropped first. A missing entry is
// read with TmvTableInfo(AConn, ATableName) and cached. Null when that fails (the error is swallowed),
// without connection, or when the connection keeps no dictionary.
TmvTableInfo *GetTableInfo(ImvDBConnection *AConn, const QString &ATableName, bool AForce = false);
// The cached information or null; never reads.
TmvTableInfo *TryGetTableInfo(ImvDBConnection *AConn, const QString &ATableName);
// True when cached, else PSTableExists(ATableName, AForceReload).
bool TableExists(ImvDBConnection *AConn, const QString &ATableName, bool AForceReload = false);
// The field prefix from GetTableInfo; empty for a table without information.
QString GetTablePrefix(ImvDBConnection *AConn, const QString &ATableName);
// The field's type from GetTableInfo (FieldByName, so a missing field raises); ftUnknown for a table
// without information.
TFieldType GetTableFieldType(const QString &ATableName, const QString &AFieldName, ImvDBConnection *AConn);
// False also for a table without information.
bool TableFieldExists(ImvDBConnection *AConn, const QString &ATableName, const QString &AFieldName);
void ClearTableInfoCache(ImvDBConnection *AConn);

// Empties the dictionary and fills it for every table from the catalog of the connection's dialect:
// qsmSQLite (sqlite_master and PRAGMA table_info), qsmMSSQL, qsmSYBASE/qsmSQLANYWHERE, qsmInformix,
// qsmFireBird; qsmPERVASIVE loads nothing; every other dialect raises EAssertionFailed "not implemented.".
//
// On SQLite the size is the number in parentheses of the declared type (1 without parentheses). A
// declaration with more than a whole number there takes its leading whole number ("NUMERIC(10,2)" -> 10),
// and one without a leading whole number, or a negative one, has size 0, so no column of the file can make
// connecting fail.
void PreloadTableInfos(ImvDBConnection *AConn);
// Adds "table=column" to AList for every column named three characters + "Deleted" or + "VisibleState"
// (ignoring case), by the same dialects as PreloadTableInfos.
void GetSoftDeleteFields(ImvDBConnection *AConn, StringList &AList);

} // namespace mv

Q_DECLARE_OPERATORS_FOR_FLAGS(mv::TIndexOptions)
