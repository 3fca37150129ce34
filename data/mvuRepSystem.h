#pragma once
// Replication blocks: a change block records one change of one record, special blocks carry many rows
// of a table, a structure text to check, free information or the status of the member systems; a file
// header and a replication block frame a set of blocks. Every block is a component and travels in the
// binary component stream form (platform/ComponentStream.h), optionally packed in the "CMP2" container.
//
// Stored properties, in stream order: change blocks first "Name" (always, also when empty); then "Tag"
// (when not 0) and "Timestamp" (when not 0); then each class's own properties: 64-bit integers,
// ReplicationBlocks, SystemID and UserTag always, texts when not empty, DestinationID and date-times when
// not 0, string lists as "<name>.Strings" when they have lines, the entries of a database change block as
// "Data.Strings" and "Data.Objects". Then the defined properties: "AdditionalData" (change blocks, when
// not empty), "Data" of the data blocks (always), "BulkData" of the bulk block (when its table is open and
// has rows: a 32-bit length N, then N bytes of the "CMP2" container at level fastest of the table's
// binary form).
//
// Reading accepts only the classes of replicationClasses() (mvuRepUtils.h).
#include "base/mviDataSet.h"
#include "data/mvuRepUtils.h"
#include "platform/ComponentStream.h"
#include "platform/MemTable.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mv {

namespace db {
class DataSet;
class Param;
} // namespace db

MV_DECLARE_EXCEPTION(EmvReplicationException, Exception)

class TReplicationBaseClass;
class TRepCustomChangeBlock;

using TRepProcessState = std::function<void(TReplicationBaseClass *Sender, const QString &AMessage)>;
using TOnRepProtocolLog = std::function<void(QObject *Sender, int Level, const QString &Text)>;

// What the processing of blocks is told about the database it works on; Text names it in messages.
struct TmvRepEnvironment {
    QString Text;
};

// When on, processing skips change-block entries for columns the target table lacks instead of failing.
// Off after the module's start-up.
extern bool IgnoreUnknownRepFields;

// ---- Base
// ---------------------------------------------------------------------------------------------------

class TReplicationBaseClass : public Component {
    Q_OBJECT

public:
    explicit TReplicationBaseClass(QObject *AOwner = nullptr);

    TDateTime Timestamp() const { return FTimestamp; }
    void SetTimestamp(TDateTime AValue) { FTimestamp = AValue; }
    StringList &Params() { return FParams; }
    const StringList &Params() const { return FParams; }
    const TRepProcessState &OnRepProcessState() const { return FOnRepProcessState; }
    void SetOnRepProcessState(TRepProcessState AValue) { FOnRepProcessState = std::move(AValue); }
    const TOnRepProtocolLog &OnRepProtocolLog() const { return FOnRepProtocolLog; }
    void SetOnRepProtocolLog(TOnRepProtocolLog AValue) { FOnRepProtocolLog = std::move(AValue); }

    // "ClassName of ChangeBlock: " + class name, CR LF, "TimeStamp=" + timestamp ("dd.mm.yyyy hh:nn:ss"),
    // CR LF, "Params=(" + the params' text + ")".
    virtual QString DisplayInfo() const;
    // A new object of this level's base class with the copied properties; the caller owns it.
    virtual std::unique_ptr<TReplicationBaseClass> Copy() const;
    // Copies Timestamp; a target that is no TReplicationBaseClass raises EmvReplicationException
    // "TReplicationBaseClass.CopyProperties: wrong class for parameter!".
    virtual void CopyProperties(QObject *ATarget) const;
    // The block's component stream, packed into the "CMP2" container (level fastest) when ACompress, as
    // the parameter's blob value.
    void SaveToParam(db::Param &AParam, bool ACompress) const;

    // Protocol helpers: to OnRepProtocolLog, to OnRepProcessState, and the state formatted (a format error
    // sends nothing).
    void ProtocolLog(int Level, const QString &Text);
    void ProcessState(const QString &Text);
    void ProcessState(const QString &AFormat, const FormatArgs &AArgs);

    void writeProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

protected:
    TDateTime FTimestamp = 0;
    StringList FParams;
    TRepProcessState FOnRepProcessState;
    TOnRepProtocolLog FOnRepProtocolLog;
};

// "dd.mm.yyyy hh:nn:ss" with the global settings.
QString repTimestampText(TDateTime AValue);

// ---- Frame ------------------------------------------------------------------------------------------------

class TRepFileHeader : public TReplicationBaseClass {
    Q_OBJECT

public:
    explicit TRepFileHeader(QObject *AOwner = nullptr);

    const QString &From() const { return FFrom; }
    void SetFrom(const QString &AValue) { FFrom = AValue; }
    const QString &Programm() const { return FProgramm; }
    void SetProgramm(const QString &AValue) { FProgramm = AValue; }
    int32_t ReplicationBlocks() const { return FReplicationBlocks; }
    void SetReplicationBlocks(int32_t AValue) { FReplicationBlocks = AValue; }

    // Programm|From|timestamp|ReplicationBlocks
    QString DisplayInfo() const override;
    void writeProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

private:
    QString FFrom;
    QString FProgramm;
    int32_t FReplicationBlocks = 0;
};

class TRepReplicationBlock : public TReplicationBaseClass {
    Q_OBJECT

public:
    explicit TRepReplicationBlock(QObject *AOwner = nullptr);

    int64_t ReplicationID() const { return FReplicationID; }
    void SetReplicationID(int64_t AValue) { FReplicationID = AValue; }
    int64_t ChangeBlocks() const { return FChangeBlocks; }
    void SetChangeBlocks(int64_t AValue) { FChangeBlocks = AValue; }
    TDateTime FromTimeStamp() const { return FFromTimeStamp; }
    void SetFromTimeStamp(TDateTime AValue) { FFromTimeStamp = AValue; }
    int32_t SystemID() const { return FSystemID; }
    void SetSystemID(int32_t AValue) { FSystemID = AValue; }

    // SystemID|timestamp|FromTimeStamp|ChangeBlocks, with "|null|" for a FromTimeStamp of 0.
    QString DisplayInfo() const override;
    void writeProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

private:
    int64_t FReplicationID = 0;
    int64_t FChangeBlocks = 0;
    TDateTime FFromTimeStamp = 0;
    int32_t FSystemID = 0;
};

// ---- Change blocks
// ------------------------------------------------------------------------------------------

// One change of one record: Location is the table, Name the record's key as text, Action "I" (insert),
// "U" (update), "D" (soft delete) or "P" (physical delete).
class TRepCustomChangeBlock : public TReplicationBaseClass {
    Q_OBJECT

public:
    explicit TRepCustomChangeBlock(QObject *AOwner = nullptr);

    // A new block of class T with these values; owned by AOwner, by the caller when AOwner is null.
    template <class T = TRepCustomChangeBlock>
    static T *ExCreate(QObject *AOwner, const QString &pAction, const QString &pName,
                       const QString &pLocation, TDateTime pTimeStamp, int64_t pUser)
    {
        auto *block = new T(AOwner);
        block->FAction = pAction;
        block->FName = pName;
        block->FLocation = pLocation;
        block->FTimestamp = pTimeStamp;
        block->FUser = pUser;
        return block;
    }

    const QString &Name() const { return FName; }
    void SetName(const QString &AValue) { FName = AValue; }
    int64_t ChangeID() const { return FChangeID; }
    void SetChangeID(int64_t AValue) { FChangeID = AValue; }
    int64_t ReplicationID() const { return FReplicationID; }
    void SetReplicationID(int64_t AValue) { FReplicationID = AValue; }
    int64_t User() const { return FUser; }
    void SetUser(int64_t AValue) { FUser = AValue; }
    const QString &Location() const { return FLocation; }
    void SetLocation(const QString &AValue) { FLocation = AValue; }
    const QString &Action() const { return FAction; }
    void SetAction(const QString &AValue) { FAction = AValue; }
    int32_t DestinationID() const { return FDestinationID; }
    void SetDestinationID(int32_t AValue) { FDestinationID = AValue; }
    bool WriteBack() const { return FWriteBack; }
    void SetWriteBack(bool AValue) { FWriteBack = AValue; }
    bool InsertInToDB() const { return FInsertInToDB; }
    void SetInsertInToDB(bool AValue) { FInsertInToDB = AValue; }
    StringList &AdditionalData() { return FAdditionalData; }
    const StringList &AdditionalData() const { return FAdditionalData; }

    // A new TRepCustomChangeBlock with the copied properties.
    std::unique_ptr<TReplicationBaseClass> Copy() const override;
    // Timestamp, ChangeID, ReplicationID, User, Location, Name, Action and DestinationID; a target that is
    // no change block raises EmvReplicationException "TRepCustomChangeBlock.CopyProperties: wrong class for
    // parameter!".
    void CopyProperties(QObject *ATarget) const override;

    // Processing, in the order a block goes through it. The base: no conflict, import, processing, export
    // and packet filter succeed, ApplyContentToStrings adds nothing.
    virtual bool HasConflict(const TRepCustomChangeBlock *AOther) const;
    virtual bool DoImport(ImvDBConnection *AConn);
    virtual bool DoProcess(ImvDBConnection *AConn);
    virtual bool DoExport(ImvDBConnection *AConn);
    // DoProcess.
    virtual bool DoProcessEx(ImvDBConnection *AConn, const TmvRepEnvironment &AEnvironment);
    // This block's DoProcessEx, then each listed change block's while all succeed.
    virtual bool DoProcessEx(ImvDBConnection *AConn,
                             const std::vector<TRepCustomChangeBlock *> &AChangeBlockList,
                             const TmvRepEnvironment &AEnvironment);
    virtual bool DoPacketFilter(const TPacketFilterCollection &AFilter);
    virtual void ApplyContentToStrings(StringList &AList) const;
    // Location + "|" + Name.
    virtual QString GroupName() const;

    void writeProperties(ComponentWriter &writer) const override;
    void defineProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

protected:
    QString FName;
    int64_t FChangeID = 0;
    int64_t FReplicationID = 0;
    int64_t FUser = 0;
    QString FLocation;
    QString FAction;
    int32_t FDestinationID = 0;
    bool FWriteBack = false;
    bool FInsertInToDB = true;
    StringList FAdditionalData;
};

class TRepInfoBlock : public TRepCustomChangeBlock {
    Q_OBJECT

public:
    explicit TRepInfoBlock(QObject *AOwner = nullptr);

    const QString &Kind() const { return FKind; }
    void SetKind(const QString &AValue) { FKind = AValue; }
    StringList &Info() { return FInfo; }
    const StringList &Info() const { return FInfo; }

    // The Info text.
    QString DisplayInfo() const override;
    void writeProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

private:
    QString FKind;
    StringList FInfo;
};

// A structure text to check: Location "CheckStructure", Name "Structure", Action "S".
class TRepStructureCheckBlock : public TRepCustomChangeBlock {
    Q_OBJECT

public:
    explicit TRepStructureCheckBlock(QObject *AOwner = nullptr); // CheckDate and Timestamp now

    TDateTime CheckDate() const { return FCheckDate; }
    void SetCheckDate(TDateTime AValue) { FCheckDate = AValue; }
    const QString &Structure() const { return FStructure; }
    void SetStructure(const QString &AValue) { FStructure = AValue; }
    const QString &IgnorePrefixes() const { return FIgnorePrefixes; }
    void SetIgnorePrefixes(const QString &AValue) { FIgnorePrefixes = AValue; }
    const QString &IgnoreTables() const { return FIgnoreTables; }
    void SetIgnoreTables(const QString &AValue) { FIgnoreTables = AValue; }
    const QString &Tables() const { return FTables; }
    void SetTables(const QString &AValue) { FTables = AValue; }

    // "StrukturPrüfung vom " + CheckDate ("dd.mm.yyyy"), CR LF CR LF, Structure.
    QString DisplayInfo() const override;
    // Adds the structure's lines.
    void ApplyContentToStrings(StringList &AList) const override;
    // Raises EmvReplicationException: the structure update runs through DoProcessEx.
    bool DoProcess(ImvDBConnection *AConn) override;
    using TRepCustomChangeBlock::DoProcessEx;
    // Brings the database to Structure (table masks from Tables, IgnoreTables, IgnorePrefixes) in one
    // transaction, then clears the connection's table-information cache. Errors of the update propagate.
    bool DoProcessEx(ImvDBConnection *AConn, const TmvRepEnvironment &AEnvironment) override;
    void writeProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

private:
    TDateTime FCheckDate = 0;
    QString FStructure;
    QString FIgnorePrefixes;
    QString FIgnoreTables;
    QString FTables;
};

// Many rows of one table in an in-memory table: Location "DataBlock", Action "B"; Name is the table name,
// "DataBlock" while there is none.
class TmvRepBulkDataBlock : public TRepCustomChangeBlock {
    Q_OBJECT

public:
    explicit TmvRepBulkDataBlock(QObject *AOwner = nullptr); // Timestamp now, a closed table

    const QString &TableName() const { return FTableName; }
    // Name follows: the table name, or "DataBlock" for an empty one.
    void SetTableName(const QString &AValue);
    int32_t UserTag() const { return FUserTag; }
    void SetUserTag(int32_t AValue) { FUserTag = AValue; }
    MemTable &MemData() { return FMemData; }
    const MemTable &MemData() const { return FMemData; }

    // Opens the table (its structure must be set) and appends the data set's current row.
    void AddRecordFromDataSet(const db::DataSet &ADataSet);
    // Structure and all rows of the data set; TableName becomes ATableName.
    void FillFromDataSet(db::DataSet &ADataSet, const QString &ATableName);
    // The data set's structure only; the table is closed.
    void StructureFromDataSet(const db::DataSet &ADataSet);
    // 0 while the table is closed.
    int RecordCount() const { return FMemData.recordCount(); }

    // Location + "|" + TableName.
    QString GroupName() const override;
    // The base text, CR LF, ChangeID|TableName|Name, CR LF; then "1 Datensatz" or "<n> Datensätze", CR LF,
    // "Data:", CR LF and the rows as a text table; "keine Daten" while the table is closed.
    QString DisplayInfo() const override;
    // Raises EmvReplicationException: bulk blocks are processed through DoProcessEx.
    bool DoProcess(ImvDBConnection *AConn) override;
    using TRepCustomChangeBlock::DoProcessEx;
    // Inserts or updates every row in one transaction: by <prefix>ID when the rows carry it, else as
    // inserts where a duplicate-key error skips the row. Any other error rolls back and propagates; so does
    // a table that does not replicate and a row key that is not a whole number from 1 (see
    // TRepDBChangeBlock).
    bool DoProcessEx(ImvDBConnection *AConn, const TmvRepEnvironment &AEnvironment) override;
    void writeProperties(ComponentWriter &writer) const override;
    void defineProperties(ComponentWriter &writer) const override;
    // Reading "BulkData" fails with EAssertionFailed "Die interne Datenquelle ist nicht geöffnet. Diese
    // Situation ist undefiniert." when the table is not open afterwards.
    bool readProperty(const QString &name, ComponentReader &reader) override;

private:
    QString FTableName;
    int32_t FUserTag = 0;
    MemTable FMemData;
};

// The changed columns of one record: per column an entry column=value, or for binary and memo columns an
// entry with the column name whose object is a TMemoryObject with the bytes.
class TRepDBChangeBlock : public TRepCustomChangeBlock {
    Q_OBJECT

public:
    explicit TRepDBChangeBlock(QObject *AOwner = nullptr);

    TObjectStringList &Data() { return FData; }
    const TObjectStringList &Data() const { return FData; }
    TObjectStringList &UndoData() { return FUndoData; }
    const TObjectStringList &UndoData() const { return FUndoData; }

    // The base text, CR LF, ChangeID|Location|Name|Action, CR LF; then per entry CR LF and the entry,
    // object entries followed by "=" + size + " Bytes".
    QString DisplayInfo() const override;
    // Adds the entries; object entries as name + "=" + the memory object's AsText.
    void ApplyContentToStrings(StringList &AList) const override;
    bool HasConflict(const TRepCustomChangeBlock *AOther) const override;
    // Raises EmvReplicationException: change blocks are applied through DoProcessEx.
    bool DoProcess(ImvDBConnection *AConn) override;
    // Applies the block to the record <prefix>ID = Name of the table Location: "P" deletes it physically;
    // otherwise an update when it exists, else an insert (with Name as ID unless an entry gives it), of
    // the listed columns only, without replication. A column the table lacks raises
    // EmvReplicationException unless IgnoreUnknownRepFields (Deleted and VisibleState stand in for each
    // other); a failing write raises EmvReplicationException "Update des Datensatzes schlug fehl.".
    // Refused with EmvReplicationException, written to the protocol log at level 1 and nothing written:
    // a table the database lacks, a table that does not replicate (the connection's PSShallReplicate with
    // rmReplicate: its ignore list), and a key (Name or the ID entry) that is not a whole number from 1.
    bool DoProcessEx(ImvDBConnection *AConn, const TmvRepEnvironment &AEnvironment) override;
    // Merges the listed change blocks of the same record into this one (later values win; "I" makes an
    // insert, "P" deletes at once, "D" adds the delete marks) and applies the result; this block's entries
    // are restored afterwards. False, with nothing done, when the block is meant for another system.
    bool DoProcessEx(ImvDBConnection *AConn, const std::vector<TRepCustomChangeBlock *> &AChangeBlockList,
                     const TmvRepEnvironment &AEnvironment) override;
    // Deletes the record physically; true.
    bool PhysicalDeleteEx(ImvDBConnection *AConn);
    // For actions "U" and "I": removes the entries whose column the filter blocks for Location. False.
    bool DoPacketFilter(const TPacketFilterCollection &AFilter) override;
    void writeProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

private:
    TObjectStringList FData;
    TObjectStringList FUndoData;
};

class TDBChangeBlock : public TRepDBChangeBlock {
    Q_OBJECT

public:
    explicit TDBChangeBlock(QObject *AOwner = nullptr);
};

// ---- Data blocks ------------------------------------------------------------------------------------------

// Lines of text streamed as the defined property "Data".
class TRepCustomDataBlock : public TReplicationBaseClass {
    Q_OBJECT

public:
    explicit TRepCustomDataBlock(QObject *AOwner = nullptr);

    StringList &Data() { return FData; }
    const StringList &Data() const { return FData; }

    void defineProperties(ComponentWriter &writer) const override;
    bool readProperty(const QString &name, ComponentReader &reader) override;

protected:
    StringList FData;
};

// One line per member system: ID=name|new date|change date|delete date|, each date "dd.mm.yyyy hh:nn:ss"
// or empty for 0.
class TRepMemberStatus : public TRepCustomDataBlock {
    Q_OBJECT

public:
    explicit TRepMemberStatus(QObject *AOwner = nullptr);

    void Append(int pID, const QString &pName, TDateTime pDeleteDate, TDateTime pChangeDate,
                TDateTime pNewDate);
    int Count() const { return FData.count(); }
    // False for an index out of range. Dates are read with the global settings (EConvertError for text
    // that is no date); an empty part gives 0.
    bool GetData(int pIndex, int &pID, TDateTime &pDeleteDate, TDateTime &pChangeDate, TDateTime &pNewDate,
                 QString &pName) const;
    // -1 for an index out of range.
    int GetID(int pIndex) const;
    // The name of the line with that ID, or "System <ID> nicht vorhanden".
    QString GetName(int pID) const;
    // A delete date is set and has been reached (by the program's clock).
    bool IsDeleted(int pIndex) const;
    // AList receives the IDs of the members not deleted; a null list raises EmvReplicationException
    // "TRepMemberStatus.GetActiveMembers: parameter is nil!".
    void GetActiveMembers(QList<int> *AList) const;
    // The lines, each followed by CR LF.
    QString DisplayInfo() const override;
};

// ---- Streams ----------------------------------------------------------------------------------------------

// The block's root component stream.
QByteArray replicationBlockToBytes(const TReplicationBaseClass &ABlock);
// A block from its stream, unpacked first when it is a "CMP2" container. Raises EReadError for a stream
// that is not a replication block, EClassNotFound for a class outside replicationClasses(),
// ZLIBUtilException for a broken container.
std::unique_ptr<TReplicationBaseClass> replicationBlockFromBytes(const QByteArray &ABytes);

void startRepSystem();  // registers the ten block classes, pushes the German format settings
void finishRepSystem(); // pops them, unregisters the classes

} // namespace mv
