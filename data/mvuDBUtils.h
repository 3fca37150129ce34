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
//
// Writing rows: the insert/update helper, the audit columns, soft delete and record numbering, built on
// the literals and the table information above.
//
// Every row the system writes goes through TmvInsertUpdateHelper: it collects field names with values for
// one table, turns each value into a literal of the connection's dialect (binary and long data into
// parameters), adds the audit columns (<prefix>AnlageAm/-Von, <prefix>AenderungAm/-Von), the soft-delete
// marks and a new record ID, and runs one INSERT, UPDATE or DELETE inside a transaction of the connection.
// InsertRecord, UpdateRecord and DeleteRecord wrap it for whole rows.
//
// Record IDs: the running number of the table in sysTableIDs (TIDTableName, TIDCount: the last number
// handed out) + SystemIDRange x max(system, 1), reserved in blocks. IDs are 64-bit everywhere: systems from
// 215 on give IDs beyond 32 bits.
//
// Key values: KeyValues is a comma-separated list (a part in single quotes stays whole). A whole number
// goes into the key filter as a number; anything else as a text literal escaped by the helper, so a caller
// may pass text quoted ('SYSTEM') or bare, and no key value can change what the statement does.
//
// A helper lives for one statement and works on the thread that owns its connection.
//
// Database rows as named values, and the settings record of sysConfig read as named values.
//
// A row becomes one TmvNamedValues: an entry per field, named by the field (names ignore case), holding
// the field's value (Null stays Null) and carrying the field's data type as its field type. A later field
// of a name already present replaces the earlier value, so of two result columns with one name the later
// wins.
//
// The settings record is the column CFGContents of one sysConfig row, keyed by CFGCode and CFGUser: a
// comma text of Name=Value items whose values are escaped with backslash sequences (CR LF as "\n", a
// backslash as "\\"). Binary columns hold the text as bytes, possibly in the "CMP2" container, decoded by
// their byte-order mark (Windows-1252 without one). WriteSysConfigValues (below) is the writer; every
// value it stores reads back unchanged.
//
// The writers of three small tables: the settings records of sysConfig, the saved logs of tblLogs and the
// replication change blocks of sysREChangeBlocks. All three write through TmvInsertUpdateHelper.
//
// tblLogs and sysREChangeBlocks are not part of the feedback program's structure text; a database that
// wants them needs these columns:
//   tblLogs            LOGID and the audit columns (written when the table has them), LOGTyp, LOGTyp2
//                      (text), LOGDatum (date-time), LOGExterneNr1, LOGExterneNr2, USRID (integers),
//                      LOGText (binary)
//   sysREChangeBlocks  RECID (64-bit), RECTimeStamp (date-time), RECProcessed (text 1), USRID, RECSystem,
//                      RECTemp, RECFilter1 (integers), RECLocation, RECName, RECAction (text), RECData
//                      (binary), RECYear, RECMonth, RECDay (integers)
//
// Texts in binary columns: Windows-1252 bytes, as the system always stored them, unless the text holds a
// character Windows-1252 cannot; then UTF-8 behind its byte-order mark, so nothing turns into "?". The
// readers decode by byte-order mark, so old rows and new rows read alike.
//
// The structure reader: the present structure of one table written in the form
// of the structure text (see mvcDBUpdate.h), so that the structure update can compare it line by line.
//
//   T:<table>
//   F:<name>;<type letter>;<size>;<key "P">;<default>;<unicode "U">     one line per column, catalog order
//   I:<index>;<kind "P", "U" or empty>;<field>;<field>...               one line per index
//
// Catalogs by dialect: SQLite (PRAGMA table_info, index_list, index_info), SQL Server (sysObjects,
// sysColumns, sysTypes, sysComments, sysIndexes, sysIndexKeys), Sybase and SQL Anywhere (SYS.SYSCOLUMNS,
// SYS.sysindexes) and ACE (system.columns, system.Indexes). Every other dialect gets field lines of the old
// form (name;type;size, no key, no default) from an empty query result, and no index lines.
//
// Table names come from the catalog or the structure text and are put into the catalog statements as they
// are (SQLite) or as escaped literals (the catalog queries of the servers). Errors of the statements reach
// the caller.
#include "base/mvhDBUtils.h"
#include "base/mviDataSet.h"
#include "base/mvuNamedValues.h"
#include "base/mvuZLIBUtils.h"
#include "platform/db/DataSetFwd.h"
#include "platform/db/Params.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FieldType.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"

#include <QByteArray>
#include <QFlags>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace mv::db {
class Param;
} // namespace mv::db

namespace mv {

// Errors of the SQL helpers and of the table information.
MV_DECLARE_EXCEPTION(EDBUtilsException, Exception)
// A soft-delete condition asked for without connection or table.
MV_DECLARE_EXCEPTION(EmvDatabaseException, Exception)

// A text longer than its column, raised by the insert/update helper: the table, the column, the column's
// size and by how many characters the text is longer. Callers word their own message from these; the
// message is the German developer text "Der Inhalt des Feldes <column> überschreitet die maximale Länge
// von <size> Zeichen um <excess> Zeichen.".
class EmvFieldTooLong : public EmvDBException {
public:
    EmvFieldTooLong(const QString &ATableName, const QString &AFieldName, int ASize, int AExcess);

    const QString &TableName() const { return FTableName; }
    const QString &FieldName() const { return FFieldName; }
    int Size() const { return FSize; }
    int Excess() const { return FExcess; }

    QString className() const override { return QStringLiteral("EmvFieldTooLong"); }
    QStringList ancestry() const override
    {
        QStringList names{QStringLiteral("EmvFieldTooLong")};
        names += EmvDBException::ancestry();
        return names;
    }

private:
    QString FTableName;
    QString FFieldName;
    int FSize = 0;
    int FExcess = 0;
};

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
// The literal where the day ADay begins, compared with date and date-time columns alike: the date in the
// global SQLDateFormat; for SQLite, which compares dates as text and keeps a DATE as 'yyyy-mm-dd' alone
// (sorting before 'yyyy-mm-dd 00:00:00'), the date alone.
QString SQLDayStartLiteral(TDateTime ADay);
// The literals between which the stored values of the moment AMoment lie, both included: its date-time
// literal in the global SQLDateTimeFormat, once (AFirst == ALast); at midnight SQLDayStartLiteral, which
// DATE columns take as well. On SQLite, which compares text, a moment at midnight lies between the day
// alone that a DATE column may hold (AFirst) and the date-time literal (ALast).
void SQLMomentLiterals(TDateTime AMoment, QString &AFirst, QString &ALast);
// The literal of the time of day of ATime as TIME columns compare it ('hh:nn:ss'), in the delimiters of
// the global SQLDateTimeFormat.
QString SQLTimeOfDayLiteral(TDateTime ATime);
// FormatDateTime(APattern, AValue); the date-time literal patterns of SQLDateTimeFormatOf for SQLite and
// for the dd.mm.yyyy dialects, and the pattern of DateTimeToFixedText, are written without the general
// formatter, since every row written needs them.
QString FormatFixedDateTime(const QString &APattern, TDateTime AValue);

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

// The SQL expression that joins the given text expressions in that order, in the dialect's own form (the
// dialect is masked with 127 first): "a || b" for SQLite, Firebird, InterBase, Oracle, PostgreSQL,
// Informix, SQL Anywhere, SQLBase and the standard dialect; "a + b" for SQL Server, Sybase, FoxPro and
// Pervasive; "a & b" for Access and ACE; "CONCAT(a, b)" for MySQL, where "||" means OR. On SQLite "+"
// adds numbers ("1010" + ", " + "Wien" gives 1010), so display text built in SQL goes through here.
// A single part comes back as it is; no part gives the empty literal ''. A Null part makes the result
// Null except on Access and ACE: callers wrap nullable columns in IsNull.
QString SQLConcat(TServerQueryMode AMode, const QStringList &AParts);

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

// "SELECT * FROM " + ATableText limited to its first row in the dialect's own words: "... LIMIT 1" on
// qsmMySQL, qsmPostGre and qsmSQLite, "SELECT FIRST 1 * FROM ..." on qsmInformix and qsmFireBird (they know
// no TOP), "SELECT TOP 1 * FROM ..." elsewhere. ATableText goes in as it is.
QString FirstRowSelectSQL(TServerQueryMode AMode, const QString &ATableText);

// Where storing a row differs by dialect (the insert/update helper and the record numbers ask here):
// - a text of exactly 999,996 characters, the library's marker for a long text that was never loaded, is
//   not written on the Sybase family (qsmSYBASE, qsmSQLANYWHERE), where it would replace the stored text;
bool SkipsUnloadedTextMarker(TServerQueryMode AMode);
// - a storing statement asks for a live result on qsmSQLANYWHERE;
bool StoresWithLiveRequest(TServerQueryMode AMode);
// - the record counter moves on and is read in one statement (UPDATE ... RETURNING) on qsmFireBird; the
//   others update and read it back in a transaction;
bool CountsWithReturning(TServerQueryMode AMode);
// - a busy error of a counter statement is another workstation's ended transaction, after which the
//   statement may run again, on qsmFireBird (an update conflict after waiting for the other writer).
bool BusyCounterMayRunAgain(TServerQueryMode AMode);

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

// Hash and equality of names that ignore case the way their case-folded texts (QString::toCaseFolded) do;
// names in ASCII are compared without building those texts.
struct FoldedNameHash {
    size_t operator()(const QString &AName) const;
};
struct FoldedNameEqual {
    bool operator()(const QString &A, const QString &B) const;
};
// A name as a QHash key that ignores case the same way.
struct FoldedName {
    QString Text;
    bool operator==(const FoldedName &AOther) const { return FoldedNameEqual()(Text, AOther.Text); }
};
inline size_t qHash(const FoldedName &AName, size_t ASeed = 0)
{
    return FoldedNameHash()(AName.Text) ^ ASeed;
}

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
    // (FirstRowSelectSQL): their names, types, sizes, Unicode by type, no defaults. A result without fields raises EDBUtilsException "Die Tabelle %s konnte nicht
    // gefunden werden oder ist leer."; errors of the query reach the caller.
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
    void addFieldName(TmvFieldInfo *AInfo);

    std::map<QString, TmvFieldInfo *, NameLess> FFields;
    // The fields with names in ASCII once more, for lookups by such names without comparing text by text.
    std::unordered_map<QString, TmvFieldInfo *, FoldedNameHash, FoldedNameEqual> FAsciiFields;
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
// True for the dialects PreloadTableInfos and GetSoftDeleteFields know (qsmPERVASIVE included, which loads
// nothing); the connection asks before it reads the catalog, so that connecting in any other dialect works
// (its tables then have no soft-delete columns).
bool HasCatalogReader(TServerQueryMode AMode);
// Adds "table=column" to AList for every column named three characters + "Deleted" or + "VisibleState"
// (ignoring case), by the same dialects as PreloadTableInfos.
void GetSoftDeleteFields(ImvDBConnection *AConn, StringList &AList);

namespace db {
class DataSet;
class Field;
} // namespace db

class TRepDBChangeBlock;
class MemoryStream;

// What the Create... constructors add besides the caller's fields.
enum TmvInsertUpdateHelperMode {
    mviuhAddID = 0x1,
    mviuhAddCreationFields = 0x2,
    mviuhAddChangedFields = 0x4,
};
Q_DECLARE_FLAGS(TmvInsertUpdateHelperModes, TmvInsertUpdateHelperMode)

// The statement a helper builds: UPDATE, INSERT, or DELETE (a soft delete is an UPDATE).
enum TUpdateKind { ukModify, ukInsert, ukDelete };

// Hands out ACount new IDs of the table and returns the first (ASystem -1: the connection's system).
using TmvKeyGenProc =
    std::function<int64_t(ImvDBConnection *AConn, const QString &ATableName, int ACount, int ASystem)>;

// One collected field.
struct TmvFieldData {
    QString FieldName;
    TmvAddFieldKind FieldKind = fkUnknown;
    // The value as it goes into the SQL text: a literal, or "?" for a parameter.
    QString FieldData;
    // The value as plain text for change blocks.
    QString FieldDataCB;
    // The parameter of a parameter field (owned by the helper's Params), else null.
    db::Param *Param = nullptr;
};

// ---- Module settings --------------------------------------------------------------------------------------

// Change IDs are reserved in blocks of this size (10).
extern int ChangeBlockIDBlockSize;
// Stored change blocks are packed as "CMP2" container (on).
extern bool CompressChangeBlocks;
// When a table is replicated, a delete stays physical only while this is on (off): otherwise it becomes
// a soft delete, so the other systems learn of it.
extern bool ReplicatePhysicalDeletes;

// ---- The helper -------------------------------------------------------------------------------------------

class TmvInsertUpdateHelper {
public:
    // A helper without connection: statements can be built, not run; IDs cannot be drawn.
    TmvInsertUpdateHelper(const QString &ATableName, const QString &APrefix);
    // A helper on the connection; with a table name its table information and prefix are loaded.
    // APhysicalDelete false makes deletes soft.
    TmvInsertUpdateHelper(ImvDBConnection *AConn, bool APhysicalDelete, const QString &ATableName);
    ~TmvInsertUpdateHelper();
    TmvInsertUpdateHelper(const TmvInsertUpdateHelper &) = delete;
    TmvInsertUpdateHelper &operator=(const TmvInsertUpdateHelper &) = delete;

    // An insert; with mviuhAddCreationFields a new ID is drawn and ID and audit columns are added.
    static std::unique_ptr<TmvInsertUpdateHelper> CreateAndInsert(ImvDBConnection *AConn,
                                                                  TmvInsertUpdateHelperModes AModes,
                                                                  bool APhysicalDelete,
                                                                  const QString &ATableName);
    // The same with the caller's ID (IDProvided: a key clash is then no reason to draw another).
    static std::unique_ptr<TmvInsertUpdateHelper> CreateAndInsertWithID(ImvDBConnection *AConn,
                                                                        TmvInsertUpdateHelperModes AModes,
                                                                        bool APhysicalDelete, int64_t ANewID,
                                                                        const QString &ATableName);
    // An update of the rows the key gives; with mviuhAddChangedFields the change columns are added.
    static std::unique_ptr<TmvInsertUpdateHelper>
    CreateAndUpdate(ImvDBConnection *AConn, TmvInsertUpdateHelperModes AModes, bool APhysicalDelete,
                    const QString &AKeyValue, const QString &AKeyField, const QString &ATableName);
    // Looks the key up (soft-deleted rows included) and becomes an update of the row found, or an
    // insert. When the table has an ID column the update then goes by the row's ID.
    static std::unique_ptr<TmvInsertUpdateHelper>
    CreateAndInsertUpdate(ImvDBConnection *AConn, TmvInsertUpdateHelperModes AModes, bool APhysicalDelete,
                          const QString &AKeyValue, const QString &AKeyField, const QString &ATableName);
    // A delete; a soft one collects the change columns (mviuhAddChangedFields) and the table's delete mark
    // for the change block.
    static std::unique_ptr<TmvInsertUpdateHelper>
    CreateAndDelete(ImvDBConnection *AConn, TmvInsertUpdateHelperModes AModes, bool APhysicalDelete,
                    const QString &AKeyValue, const QString &AKeyField, const QString &ATableName);

    // ---- Adding fields. Each does nothing when IgnoreExistingFields is on and the name is collected.

    // The central operation. With table information a name the table lacks is left out silently, fkUnknown
    // takes the kind of the column, and a binary column gets the value's bytes as a parameter
    // (VariantToBytes: EDBUtilsException for a value without bytes). Empty and Null become '', 0,
    // 30.12.1899 or 0.0 by kind; text converts to the kind (0 when it is no number or date). With
    // CheckMaxLen a text longer than its text column is cut to the column's size and, while
    // RaiseExceptionOnFieldExtension is on, raises EmvFieldTooLong (an EmvDBException) naming table,
    // column, size and excess. On SQL Server Unicode columns get the "N" prefix.
    void AddField(const QString &AFieldName, const Variant &ASQLValue, bool CheckMaxLen = true,
                  TmvAddFieldKind AFieldKind = fkUnknown);
    // A data-set field: binary fields, and memo fields with a line break or while HandleMemoAsBinary, go
    // as parameters of the field's type; Null is skipped with IgnoreNulls; the rest by the field's kind.
    void AddField(const db::Field &AField, bool IgnoreNulls);
    // A parameter field; the new parameter, null when nothing was added.
    db::Param *AddField(const QString &AFieldName);
    // A value given as text for a column of AFieldType: integer types as whole numbers (0 when none), date
    // types by the date reader ("/" selects month first), float types by the number reader after "." became
    // ","; blob and memo types as a parameter of the text's Windows-1252 bytes (nothing for an empty text);
    // every other type as text.
    void AddFieldText(const QString &AFieldName, const QString &AValue, bool CheckMaxLen,
                      TFieldType AFieldType);
    // A parameter of AFieldType: blob types get the bytes (Null when there are none), memo types the text.
    void AddFieldMemory(const QString &AFieldName, const QByteArray &AMemory, TFieldType AFieldType);
    void AddFieldMemory(const QString &AFieldName, MemoryStream *AMemory, TFieldType AFieldType);
    // The same from ASize bytes at AMemory; nothing when ASize is 0 or less.
    void AddFieldMemory(const QString &AFieldName, const void *AMemory, TFieldType AFieldType, int ASize);
    // Kept for the library's users; nothing in this program calls it.
    // A binary parameter holding the "CMP2" container of the text's Windows-1252 bytes; nothing for an
    // empty text.
    void AddTextToBlobCompressed(const QString &AFieldName, const QString &AData,
                                 TZCompressionLevel ACompressionLevel);
    // Every field of the current record except <prefix>ID, the system fields (unless ASystemFields), the
    // names in ExcludeFields ("," or ";" separated) and fields the table does not have.
    void AddDataSetFields(db::DataSet &ADataSet, bool ASystemFields, bool IgnoreNulls,
                          const QString &ExcludeFields);
    // The first row of "SELECT AFields FROM ATableName" with the table's soft-delete condition and AFilter,
    // added as above without system fields. Nothing without a row.
    void AddDataSetFields(const QString &ATableName, const QString &AFields, bool IgnoreNulls,
                          const QString &AExceptFields, const QString &AFilter);
    // Kept for the library's users; nothing in this program calls it.
    // Every field of the record that the table has, system fields included.
    void AddDataSetFieldsComplete(db::DataSet &ADataSet, bool IgnoreNulls);
    // Draws ARange new IDs and adds <prefix>ID with the first; an insert without key values is keyed by it.
    // Without connection: EDBUtilsException "Entweder Verbindung oder Tabelle nicht definiert.".
    int64_t AddIDField(int ARange);
    // <prefix>ID with ANewID (a new ID when 0), the creation and change columns, and the key set to it;
    // returns the ID.
    int64_t AddCreationFieldsEx(const QString &APrefix, int64_t ANewID);
    // <prefix>AnlageAm = now and <prefix>AnlageVon = CurrentUserID (unless the table information lacks
    // AnlageAm), then AddChangedFields. An empty APrefix means Prefix().
    void AddCreationFields(const QString &APrefix = QString());
    // <prefix>AenderungAm = now and <prefix>AenderungVon = CurrentUserID, unless the table information
    // lacks AenderungAm.
    void AddChangedFields(const QString &APrefix = QString());
    // With table information: <prefix>VisibleState = 0 and <prefix>Deleted = 'N' for the columns the table
    // has and the caller did not give.
    void AddDeletedField(const QString &APrefix = QString());

    // ---- Other operations

    // Empties fields, parameters and the key filter; kind back to ukModify, IDProvided off.
    void Clear();
    int FieldCount() const { return int(FFieldList.size()); }
    // The collected field of that name (ignoring case).
    bool FieldExists(const QString &AFieldName) const;
    // The table information has the column; false without table information.
    bool FieldExistsInTable(const QString &AFieldName) const;
    // Loads the table information through the connection's cache when connection and table name are set,
    // and takes its prefix when Prefix is empty.
    void ForceTableInfo();

    // The statement texts. UPDATE and DELETE raise EDBUtilsException "SQL couldn't be created: no
    // keyfilter given" for an empty filter; a soft delete on a table without <prefix>Deleted and
    // <prefix>VisibleState raises EDBUtilsException as well (there is nothing to mark).
    QString SQLInsert() const;
    QString SQLUpdate(const QString &AFilter) const;
    QString SQLDelete(const QString &AFilter) const;

    // Runs the statement on AConn in a transaction: up to three runs while it affects no row; an insert
    // whose drawn ID clashes with the primary key gets a new ID for the next run. Success is at least one
    // row affected (and, when replicated, the change block saved); the transaction commits on success and
    // rolls back otherwise. Any other error rolls back and reaches the caller. ABackupMode: an insert gets
    // no delete-mark defaults.
    bool Execute(ImvDBConnection *AConn, bool AReplicate, bool ABackupMode);
    // On the helper's connection, replicated as PSReplicate says for the table.
    bool Execute();

    // A change block of the collected fields: Action, Location = table, Name = AKey, User = CurrentUserID,
    // Timestamp = now. The caller owns it.
    std::unique_ptr<TRepDBChangeBlock> CreateDBChangeBlock(const QString &Action, const QString &AKey) const;
    // Action by the kind ("U", "I", "P" for a physical delete, "D" for a soft one), key KeyValues.
    std::unique_ptr<TRepDBChangeBlock> CreateDBChangeBlock() const;

    // ---- Properties

    // The statement for the current kind.
    QString SQL() const;
    TUpdateKind UpdateKind() const { return FUpdateKind; }
    void SetUpdateKind(TUpdateKind AValue) { FUpdateKind = AValue; }
    const QString &KeyFilter() const { return FKeyFilter; }
    const QString &ExternalFilter() const { return FExternalFilter; }
    void SetExternalFilter(const QString &AValue) { FExternalFilter = AValue; }
    bool PhysicalDelete() const { return FPhysicalDelete; }
    void SetPhysicalDelete(bool AValue) { FPhysicalDelete = AValue; }
    const QString &KeyFields() const { return FKeyFields; }
    void SetKeyFields(const QString &AValue);
    const QString &KeyValues() const { return FKeyValues; }
    // Also sets ID to the value read as a whole number (0 when it is none).
    void SetKeyValues(const QString &AValue);
    int64_t ID() const { return FID; }
    const QString &Prefix() const { return FPrefix; }
    void SetPrefix(const QString &AValue) { FPrefix = AValue; }
    // mvHashIdentifier of <prefix>Deleted and <prefix>VisibleState, computed on first use.
    int32_t HashCodeDeletedField();
    // Kept for the library's users; nothing in this program calls it.
    int32_t HashCodeVisibleStateField();
    bool IgnoreExistingFields() const { return FIgnoreExistingFields; }
    void SetIgnoreExistingFields(bool AValue) { FIgnoreExistingFields = AValue; }
    bool HandleMemoAsBinary() const { return FHandleMemoAsBinary; }
    void SetHandleMemoAsBinary(bool AValue) { FHandleMemoAsBinary = AValue; }
    const QString &TableName() const { return FTableName; }
    // A different name (ignoring case) loads its table information.
    void SetTableName(const QString &AValue);
    db::Params &Params() { return FParams; }
    bool RaiseExceptionOnFieldExtension() const { return FRaiseExceptionOnFieldExtension; }
    void SetRaiseExceptionOnFieldExtension(bool AValue) { FRaiseExceptionOnFieldExtension = AValue; }
    // Not owned: the connection's table-information cache keeps it.
    TmvTableInfo *TableInfo() const { return FTableInfo; }
    bool IDProvided() const { return FIDProvided; }
    void SetIDProvided(bool AValue) { FIDProvided = AValue; }
    const TmvKeyGenProc &KeyGen() const { return FKeyGen; }
    void SetKeyGen(const TmvKeyGenProc &AValue) { FKeyGen = AValue; }
    // The collected fields in the order added.
    const std::vector<TmvFieldData> &FieldList() const { return FFieldList; }

private:
    struct LastDate {
        TmvAddFieldKind kind;
        TDateTime value;
        QString literal;
        QString text;
    };

    bool skipExisting(const QString &AFieldName) const;
    TmvFieldData &appendField(TmvFieldData &&AData);
    db::Param &appendParamField(const QString &AFieldName, TFieldType ADataType, const Variant &AValue);
    QString prefixOr(const QString &APrefix) const;
    int64_t newIDs(int ACount);
    void addChangedFields(const QString &APrefix, TDateTime ANow);
    void rebuildKeyFilter();
    QString keyLiteral(const QString &AField, const QString &AValue) const;
    bool isPhysicalDelete() const;
    bool isPrimaryKeyClash(const Exception &AError) const;
    TServerQueryMode queryMode() const;

    QString FTableName;
    QString FPrefix;
    std::vector<TmvFieldData> FFieldList;
    // Collected names (compared case-folded) to their index in FFieldList.
    QHash<FoldedName, int> FFieldData;
    TmvKeyGenProc FKeyGen;
    ImvDBConnection *FConnection = nullptr;
    TmvTableInfo *FTableInfo = nullptr;
    db::Params FParams;
    TUpdateKind FUpdateKind = ukModify;
    QString FKeyFilter;
    bool FPhysicalDelete = true;
    QString FKeyValues;
    QString FKeyFields;
    bool FRaiseExceptionOnFieldExtension = true;
    QString FExternalFilter;
    int32_t FHashCodeDeleted = 0;
    int32_t FHashCodeVisibleState = 0;
    bool FHashCodesValid = false;
    int64_t FID = 0;
    bool FIgnoreExistingFields = false;
    bool FHandleMemoAsBinary = false;
    bool FIDProvided = false;
    bool FShallReplicate = false;
    std::optional<LastDate> FLastDate;
};

// ---- Whole rows -------------------------------------------------------------------------------------------

// Inserts one row with a new ID and the audit columns (soft-delete marks at their defaults); each name with
// its value through AddField (fkUnknown, CheckMaxLen). Returns the new row's ID, 0 when the insert did not
// succeed. Errors of the statement raise, and so does overlong text while ARaiseExceptionOnFieldExtension is
// on (EmvFieldTooLong).
int64_t InsertRecord(ImvDBConnection *AConn, const QString &ATableName, const QStringList &AFieldNames,
                     const std::vector<Variant> &AValues, bool ARaiseExceptionOnFieldExtension = true,
                     TmvReplicationMode AWantReplicate = rmAuto);
// Updates the rows of the key (see KeyValues) with the given fields only, plus the change columns with
// mviuhAddChangedFields. Names and values of different length raise EAssertionFailed. Success: a row was
// changed.
bool UpdateRecord(ImvDBConnection *AConn, const QString &ATableName, const QString &AKeyFields,
                  const QString &AKeyValues, TmvInsertUpdateHelperModes AModes,
                  TmvReplicationMode AWantReplicate, const QStringList &AFieldNames,
                  const std::vector<Variant> &AValues);
// Deletes the row of that ID: physically, or by marking it deleted (and changed). Success: a row was hit.
bool DeleteRecord(ImvDBConnection *AConn, const QString &ATableName, const QString &AKeyField,
                  bool APhysicalDelete, int64_t AID);

// ---- Record numbering -------------------------------------------------------------------------------------

// Reserves max(ACount, 1) numbers of the table (name trimmed) in sysTableIDs and returns the first ID of
// the block: number + SystemIDRange x max(ASystem, 1). The counter is moved on before it is read (in one
// statement on Firebird, else inside a transaction), so two workstations never get the same numbers: the
// second waits for the first, or gets the server's conflict error. Outside a transaction of the caller a
// passing conflict (a busy counter row, a first counter row made at the same time) is tried again.
int64_t ReserveIDs(ImvDBConnection *AConn, const QString &ATableName, int ASystem, int ACount);

// Blocks of IDs per session and table, handed out one by one without asking the database until the block
// is used up. Numbers left in a block at the end of the run are lost. No lock: one thread.
class TmvNextNumberCache {
public:
    TmvNextNumberCache();
    ~TmvNextNumberCache();
    TmvNextNumberCache(const TmvNextNumberCache &) = delete;
    TmvNextNumberCache &operator=(const TmvNextNumberCache &) = delete;

    // The next ID of the table for that session; a used-up block reserves ACount more (ReserveIDs).
    int64_t GetNextNumber(ImvDBConnection *AConn, const QString &ASession, int ACount, int ASystem,
                          const QString &ATableName);
    void ResetCache();

private:
    struct TmvNextNumberRecord {
        int64_t LastID = -1;
        int64_t NextID = 1;
    };
    struct NameLess {
        bool operator()(const QString &a, const QString &b) const { return CompareText(a, b) < 0; }
    };
    std::map<QString, TmvNextNumberRecord, NameLess> FEntries;
};

// The global number cache; null outside module start and end.
TmvNextNumberCache *NextNumberCache();

// Module start-up: the number cache and the system field suffixes; the end frees them.
void startDBUtilsInsertUpdate();
void finishDBUtilsInsertUpdate();

using TmvNamedValuesList = std::vector<std::shared_ptr<ImvNamedValues>>;

// The current row of the data set; an empty object when the data set is closed or at its end.
std::shared_ptr<TmvNamedValues> DataSetRowToNamedValues(db::DataSet &ADataSet);
// One object per row from the current row to the end; the data set is moved past its last row.
TmvNamedValuesList DataSetToNamedValuesList(db::DataSet &ADataSet);

// PSOpenQueryEx(ASQL, AParams, AAddDelete, not live, ASystemQuery), then the first row (an empty object
// when there is none) or all rows (an empty list). The arguments go into the text as they are: values
// must already be escaped literals. Query errors reach the caller.
std::shared_ptr<TmvNamedValues> QueryFirstRowAsNamedValues(ImvDBConnection *AConnection, const QString &ASQL,
                                                           const FormatArgs &AParams, bool AAddDelete,
                                                           bool ASystemQuery);
TmvNamedValuesList QueryRowsAsNamedValuesList(ImvDBConnection *AConnection, const QString &ASQL,
                                              const FormatArgs &AParams, bool AAddDelete, bool ASystemQuery);

// The settings record (ACode, AUser) as string entries; an empty object when the row does not exist or
// its contents are empty. Code and user go into the statement as escaped literals of the connection's
// dialect. The statement is no system query, so the SQL conversion hook sees it.
std::shared_ptr<TmvNamedValues> ReadSysConfigValues(ImvDBConnection *AConnection, const QString &ACode,
                                                    const QString &AUser);

// The value escapes of the settings record. Encoding: each "\" becomes "\\", each CR LF "\n". Decoding:
// "\n" and "\N" give CR LF, "\\" one "\", a "\" before any other character (or at the end) stays.
QString encodeSysConfigValue(const QString &AValue);
QString decodeSysConfigValue(const QString &AValue);

class TRepCustomChangeBlock;

// Stores the values (each as its text) as the settings record (AUser, ACode): inserts the row when there
// is none, else updates its CFGContents. Each value is escaped as encodeSysConfigValue says, the
// Name=Value items joined as comma text (an item with a blank, a comma, a double quote or a control
// character in double quotes, double quotes doubled). A memo column gets the text, a binary column its
// bytes (see above). Never replicated; no audit columns.
// A sysConfig without CFGContents raises EDBUtilsException "Field CFGContents not found in table
// sysConfig"; statement errors reach the caller after the helper's rollback.
void WriteSysConfigValues(ImvDBConnection *AConn, const QString &ACode, const QString &AUser,
                          const std::shared_ptr<ImvNamedValues> &AValues);

// Writes one tblLogs row: a new ID with the creation and change columns, LOGTyp, LOGTyp2, LOGDatum (now),
// LOGExterneNr1 and LOGExterneNr2 when not 0, USRID (CurrentUserID), and LOGText, when AText is not empty,
// as the "CMP2" container (level default) of its bytes (see above). Replicated when the connection
// replicates tblLogs. Returns the new row's ID, 0 when the insert did not succeed.
int64_t AddLogRecord(ImvDBConnection *AConn, const QString &ALogType, const QString &ALogType2,
                     const QString &AText, int64_t AExternalNr1, int64_t AExternalNr2);

// Writes one sysREChangeBlocks row for the change block, on AConn when it is a transaction database, else
// on its replication database. The change ID comes from the number cache in blocks (the session's next
// number of "sysREChangeBlocks") and is stored into the block before it is streamed into RECData ("CMP2"
// at level fastest while change blocks are compressed). RECSystem is the ID's system (RECID div
// SystemIDRange), RECFilter1 the date key of that system and the block's time stamp. Never replicated.
// Returns success. With AFreeBlock the block is deleted afterwards, also when writing fails (the error
// then still reaches the caller). A null block raises Exception.
bool SaveChangeBlockRecord(ImvDBConnection *AConn, TRepCustomChangeBlock *ABlock, bool AFreeBlock);

// The bytes a text goes into a binary column with: Windows-1252 when every character fits, else the UTF-8
// byte-order mark followed by UTF-8.
QByteArray textToStoredBytes(const QString &AText);

// The block of one table: "T:" + the name without owner, then the field lines, then the index lines, each
// line ended by CR LF. Empty when PSTableExists (with the table list reloaded) does not know the table, or
// when the block would have no line besides "T:".
QString GetTableStructureText(ImvDBConnection *AConn, const QString &ATableName);

// The "F:" lines of the table joined with CR LF (no line break after the last).
//   SQLite: the declared type gives letter and size ("VARCHAR(80)" -> S;80, "INT" -> I;0, "TEXT" -> M;1,
//   "IMAGE" -> B;1; a type it does not know stands as it is, with size 0); key "P" for the column whose pk
//   is 1 (only the first column of a composite key); the default as PRAGMA gives it ('30.12.1899' keeps
//   its apostrophes). A BIGINT column reads as I.
//   SQL Server: nvarchar, nchar and ntext get the unicode mark, nvarchar and nchar half their byte length;
//   columns of type sysname are left out; defaults lose their parentheses.
QString GetTableFieldsText(ImvDBConnection *AConn, const QString &ATableName);

// The "I:" lines of the table joined with CR LF; empty for dialects without an index reader.
//   SQLite: the indexes SQLite made for UNIQUE and PRIMARY KEY clauses ("sqlite_autoindex...") are left
//   out; a unique index over exactly the key column reads as kind "P", any other unique index as "U".
//   SQL Server: kind "P" for the primary-key constraint's index, every other index (unique ones too) with
//   an empty kind.
QString GetTableIndexesText(ImvDBConnection *AConn, const QString &ATableName);

// The part after the first ".", or the whole name.
QString TableNameWithoutOwner(const QString &ATableName);

} // namespace mv

Q_DECLARE_OPERATORS_FOR_FLAGS(mv::TIndexOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(mv::TmvInsertUpdateHelperModes)
