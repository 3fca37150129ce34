#pragma once
// Writing rows: the insert/update helper, the audit columns, soft delete and record numbering. One of the
// database utilities (mvuDBUtils.h holds the literals and the table information this builds on).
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
#include "base/mvhDBUtils.h"
#include "base/mviDataSet.h"
#include "base/mvuZLIBUtils.h"
#include "data/mvuDBUtils.h"
#include "platform/db/Params.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FieldType.h"
#include "platform/rtl/Variant.h"

#include <QFlags>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mv {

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

// The suffixes of the audit, rights and soft-delete columns, in this order: AnlageAm, AnlageVon,
// AenderungAm, AenderungVon, Read, Update, Owner, Delete, Deleted, VisibleState. Empty outside module
// start and end.
const QStringList &SystemFieldSuffixes();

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
    // RaiseExceptionOnFieldExtension is on, raises EmvDBException "Der Inhalt des Feldes %s überschreitet
    // die maximale Länge von %d Zeichen um %d Zeichen.". On SQL Server Unicode columns get the "N" prefix.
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
    // Collected names, case-folded, to their index in FFieldList.
    QHash<QString, int> FFieldData;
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
// succeed. Errors of the statement, and overlong text while ARaiseExceptionOnFieldExtension is on, raise.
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
// the block: number + SystemIDRange x max(ASystem, 1). Read and write are two statements: the caller's
// transaction keeps two writers apart.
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

} // namespace mv

Q_DECLARE_OPERATORS_FOR_FLAGS(mv::TmvInsertUpdateHelperModes)
