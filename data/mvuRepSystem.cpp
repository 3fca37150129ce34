/*
 * Carries replicated changes between systems as streamable blocks and applies them to a database.
 * A block becomes bytes through writeProperties and defineProperties, and
 * replicationBlockFromBytes rebuilds it by looking up its class in the registry and feeding each
 * property to the readProperty chain. The DoProcessEx overrides then do the database work: they
 * resolve the target table through requireTableInfo, check keys and number ranges, and write
 * through TmvInsertUpdateHelper. startRepSystem has to run before blocks are read, because it
 * registers the classes and pushes the German settings that finishRepSystem takes away again. A
 * block that cannot be applied as it stands is refused with EmvReplicationException, while
 * progress and refusals go out through the two optional handlers.
 */
#include "data/mvuRepSystem.h"

#include "base/mvuStrUtils.h"
#include "base/mvuSysUtils.h"
#include "base/mvuZLIBUtils.h"
#include "data/mvcDBUpdate.h"
#include "data/mvuDBUtils.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Params.h"
#include "platform/rtl/FieldType.h"

#include <limits>
#include <utility>

namespace mv {

// Process-wide switch read by TRepDBChangeBlock::DoProcessEx: when true, a column the target table
// does not know is skipped instead of raising. startRepSystem sets it back to false, so a caller
// that wants it must set it afterwards.
bool IgnoreUnknownRepFields = false;

namespace {

const QString CRLF = QStringLiteral("\r\n");

// Property names are matched without regard to case, so a stream that spells a name in another
// case still loads.
bool isProperty(const QString &name, const char *property)
{
    return name.compare(QLatin1String(property), Qt::CaseInsensitive) == 0;
}

QString wrongClass(const char *routine)
{
    return QLatin1String(routine) + QStringLiteral(": wrong class for parameter!");
}

// Empty for 0.
QString memberDateText(TDateTime AValue)
{
    return AValue == 0 ? QString() : repTimestampText(AValue);
}

// Counterpart of memberDateText: an empty text gives 0 again, the value for no date. The stored
// text has the day first, so parsing depends on settings that read it that way.
TDateTime memberDate(const QString &AText)
{
    return AText.isEmpty() ? 0 : StrToDateTime(AText);
}

// The width of a column of the bulk block's text table.
int displayWidth(const db::FieldDef &def)
{
    // Must come before the general integer test below, which would otherwise give a 64-bit number
    // the width of 10.
    if (def.dataType == ftLargeint)
        return 20; // a 64-bit integer whole, sign included
    if (isIntegerFieldType(def.dataType) || isFloatFieldType(def.dataType))
        return 10;
    if (def.dataType == ftDate || def.dataType == ftDateTime)
        return 18;
    // Bytes are shown as their count, not sized as text: a blob's size of 0 would leave one character.
    if (isBinaryFieldType(def.dataType))
        return 20;
    return def.size + 1;
}

// A cell of that table. Bytes are no text: they are counted, as the change block shows its binary columns.
QString displayText(const Variant &AValue)
{
    if (AValue.isByteArray())
        return IntToStr(int(AValue.toByteArray().size())) + QStringLiteral(" Bytes");
    return VarToStr(AValue);
}

} // namespace

// In this format mm is the month and nn the minute. The text ends at the second, so a timestamp
// that passes through it loses its fraction of a second.
QString repTimestampText(TDateTime AValue)
{
    return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), AValue);
}

// ---- TReplicationBaseClass -------------------------------------------------------------------------------

TReplicationBaseClass::TReplicationBaseClass(QObject *AOwner) : Component(AOwner) {}

QString TReplicationBaseClass::DisplayInfo() const
{
    return QStringLiteral("ClassName of ChangeBlock: ") + streamClassName() + CRLF +
           QStringLiteral("TimeStamp=") + repTimestampText(FTimestamp) + CRLF + QStringLiteral("Params=(") +
           FParams.text() + QLatin1Char(')');
}

// The result is a plain TReplicationBaseClass that receives what CopyProperties hands over. Params
// and handlers are not part of that, so the copy reports to nobody until handlers are set on it.
std::unique_ptr<TReplicationBaseClass> TReplicationBaseClass::Copy() const
{
    auto copy = std::make_unique<TReplicationBaseClass>();
    CopyProperties(copy.get());
    return copy;
}

// qobject_cast yields null both for a null target and for an object of a foreign class, so either
// one ends in the exception and nothing is written.
void TReplicationBaseClass::CopyProperties(QObject *ATarget) const
{
    auto *target = qobject_cast<TReplicationBaseClass *>(ATarget);
    if (!target)
        throw EmvReplicationException(wrongClass("TReplicationBaseClass.CopyProperties"));
    target->FTimestamp = FTimestamp;
}

// Stores the whole block, class name and properties, as one blob. Compression is the caller's
// choice, and the reading side passes the bytes through mvUncompressBytes in both cases.
void TReplicationBaseClass::SaveToParam(db::Param &AParam, bool ACompress) const
{
    QByteArray bytes = replicationBlockToBytes(*this);
    if (ACompress)
        bytes = mvCompressBytesToStream(bytes, TZCompressionLevel::zcFastest)->bytes();
    AParam.setAsBlob(bytes);
}

// Without a handler the text is dropped, so blocks may log freely whether or not somebody listens.
void TReplicationBaseClass::ProtocolLog(int Level, const QString &Text)
{
    if (FOnRepProtocolLog)
        FOnRepProtocolLog(this, Level, Text);
}

void TReplicationBaseClass::ProcessState(const QString &Text)
{
    if (FOnRepProcessState)
        FOnRepProcessState(this, Text);
}

// Formats first and then reports through the plain overload. A format that does not match its
// arguments raises EConvertError, which is swallowed here: a status line is lost, but the
// processing of the block goes on. Other exceptions pass through.
void TReplicationBaseClass::ProcessState(const QString &AFormat, const FormatArgs &AArgs)
{
    QString text;
    try {
        text = Format(AFormat, AArgs);
    } catch (const EConvertError &) {
        return;
    }
    ProcessState(text);
}

// A timestamp of 0 is left out of the stream, and the reader then keeps what the constructor set.
void TReplicationBaseClass::writeProperties(ComponentWriter &writer) const
{
    Component::writeProperties(writer);
    if (FTimestamp != 0)
        writer.writeDateProperty(QStringLiteral("Timestamp"), FTimestamp);
}

// Each class tests its own names and hands the rest to its base, so a derived class has to call
// its parent's version last. True means that the value has been taken from the reader; a branch
// that returns true without reading would leave the reader in the middle of the value.
bool TReplicationBaseClass::readProperty(const QString &name, ComponentReader &reader)
{
    if (isProperty(name, "Timestamp")) {
        FTimestamp = reader.readDate();
        return true;
    }
    return Component::readProperty(name, reader);
}

// ---- TRepFileHeader ------------------------------------------------------------------------------------

TRepFileHeader::TRepFileHeader(QObject *AOwner) : TReplicationBaseClass(AOwner) {}

QString TRepFileHeader::DisplayInfo() const
{
    return FProgramm + QLatin1Char('|') + FFrom + QLatin1Char('|') + repTimestampText(FTimestamp) +
           QLatin1Char('|') + IntToStr(FReplicationBlocks);
}

void TRepFileHeader::writeProperties(ComponentWriter &writer) const
{
    TReplicationBaseClass::writeProperties(writer);
    if (!FFrom.isEmpty())
        writer.writeStringProperty(QStringLiteral("From"), FFrom);
    if (!FProgramm.isEmpty())
        writer.writeStringProperty(QStringLiteral("Programm"), FProgramm);
    // Written even when it is 0, unlike the two texts above, so the count is present in each
    // header stream.
    writer.writeIntegerProperty(QStringLiteral("ReplicationBlocks"), FReplicationBlocks);
}

bool TRepFileHeader::readProperty(const QString &name, ComponentReader &reader)
{
    if (isProperty(name, "From"))
        FFrom = reader.readString();
    else if (isProperty(name, "Programm"))
        FProgramm = reader.readString();
    else if (isProperty(name, "ReplicationBlocks"))
        FReplicationBlocks = reader.readInt32();
    else
        return TReplicationBaseClass::readProperty(name, reader);
    return true;
}

// ---- TRepReplicationBlock ------------------------------------------------------------------------------

TRepReplicationBlock::TRepReplicationBlock(QObject *AOwner) : TReplicationBaseClass(AOwner) {}

// The start time carries its own bars, so both cases give the same number of columns. System 3
// with 5 change blocks and no start time shows as 3, the timestamp, null and 5, separated by
// single bars.
QString TRepReplicationBlock::DisplayInfo() const
{
    const QString from = FFromTimeStamp == 0
                             ? QStringLiteral("|null|")
                             : QLatin1Char('|') + repTimestampText(FFromTimeStamp) + QLatin1Char('|');
    return IntToStr(FSystemID) + QLatin1Char('|') + repTimestampText(FTimestamp) + from +
           IntToStr(FChangeBlocks);
}

void TRepReplicationBlock::writeProperties(ComponentWriter &writer) const
{
    TReplicationBaseClass::writeProperties(writer);
    writer.writeIntegerProperty(QStringLiteral("ReplicationID"), FReplicationID);
    writer.writeIntegerProperty(QStringLiteral("ChangeBlocks"), FChangeBlocks);
    // An unset start time is omitted; DisplayInfo shows that state as null.
    if (FFromTimeStamp != 0)
        writer.writeDateProperty(QStringLiteral("FromTimeStamp"), FFromTimeStamp);
    writer.writeIntegerProperty(QStringLiteral("SystemID"), FSystemID);
}

bool TRepReplicationBlock::readProperty(const QString &name, ComponentReader &reader)
{
    if (isProperty(name, "ReplicationID"))
        FReplicationID = reader.readInteger();
    else if (isProperty(name, "ChangeBlocks"))
        FChangeBlocks = reader.readInteger();
    else if (isProperty(name, "FromTimeStamp"))
        FFromTimeStamp = reader.readDate();
    else if (isProperty(name, "SystemID"))
        FSystemID = reader.readInt32();
    else
        return TReplicationBaseClass::readProperty(name, reader);
    return true;
}

// ---- TRepCustomChangeBlock -----------------------------------------------------------------------------

TRepCustomChangeBlock::TRepCustomChangeBlock(QObject *AOwner) : TReplicationBaseClass(AOwner) {}

// Creates an object of exactly this class, so the copy holds the common head of a change block and
// not the payload that a derived class adds.
std::unique_ptr<TReplicationBaseClass> TRepCustomChangeBlock::Copy() const
{
    auto copy = std::make_unique<TRepCustomChangeBlock>();
    CopyProperties(copy.get());
    return copy;
}

// Sets the timestamp itself instead of calling the base version, so a field added to
// TReplicationBaseClass::CopyProperties has to be added here too. A derived block is accepted as
// target and gets the common fields alone; FAdditionalData is not transferred.
void TRepCustomChangeBlock::CopyProperties(QObject *ATarget) const
{
    auto *target = qobject_cast<TRepCustomChangeBlock *>(ATarget);
    if (!target)
        throw EmvReplicationException(wrongClass("TRepCustomChangeBlock.CopyProperties"));
    target->FTimestamp = FTimestamp;
    target->FChangeID = FChangeID;
    target->FReplicationID = FReplicationID;
    target->FUser = FUser;
    target->FLocation = FLocation;
    target->FName = FName;
    target->FAction = FAction;
    target->FDestinationID = FDestinationID;
}

// The default reports no conflict, whatever block it is compared with.
bool TRepCustomChangeBlock::HasConflict(const TRepCustomChangeBlock *) const
{
    return false;
}

// This and the two hooks below succeed without touching the connection, so a block class
// implements just the steps it needs.
bool TRepCustomChangeBlock::DoImport(ImvDBConnection *)
{
    return true;
}

bool TRepCustomChangeBlock::DoProcess(ImvDBConnection *)
{
    return true;
}

bool TRepCustomChangeBlock::DoExport(ImvDBConnection *)
{
    return true;
}

// Bridge from the form with an environment to the older one: the environment is dropped and
// DoProcess decides. The database, structure and bulk blocks below replace this step, since their
// DoProcess throws.
bool TRepCustomChangeBlock::DoProcessEx(ImvDBConnection *AConn, const TmvRepEnvironment &)
{
    return DoProcess(AConn);
}

// Applies this block first and then the listed ones in order, stopping at the first that returns
// false. Null entries are skipped. Nothing already applied is taken back here, so undoing a
// partial run is up to the caller's transaction. TRepDBChangeBlock replaces this with a merge into
// a single write.
bool TRepCustomChangeBlock::DoProcessEx(ImvDBConnection *AConn,
                                        const std::vector<TRepCustomChangeBlock *> &AChangeBlockList,
                                        const TmvRepEnvironment &AEnvironment)
{
    bool result = DoProcessEx(AConn, AEnvironment);
    for (size_t i = 0; result && i < AChangeBlockList.size(); ++i) {
        if (AChangeBlockList[i])
            result = AChangeBlockList[i]->DoProcessEx(AConn, AEnvironment);
    }
    return result;
}

bool TRepCustomChangeBlock::DoPacketFilter(const TPacketFilterCollection &)
{
    return true;
}

void TRepCustomChangeBlock::ApplyContentToStrings(StringList &) const {}

// Key under which changes belong together: for a database change it joins the table and the record
// number, so all changes of one record share it.
QString TRepCustomChangeBlock::GroupName() const
{
    return FLocation + QLatin1Char('|') + FName;
}

void TRepCustomChangeBlock::writeProperties(ComponentWriter &writer) const
{
    // Name takes the component name's place: first, and written also when empty.
    writer.writeStringProperty(QStringLiteral("Name"), FName);
    TReplicationBaseClass::writeProperties(writer);
    writer.writeIntegerProperty(QStringLiteral("ChangeID"), FChangeID);
    writer.writeIntegerProperty(QStringLiteral("ReplicationID"), FReplicationID);
    writer.writeIntegerProperty(QStringLiteral("User"), FUser);
    if (!FLocation.isEmpty())
        writer.writeStringProperty(QStringLiteral("Location"), FLocation);
    if (!FAction.isEmpty())
        writer.writeStringProperty(QStringLiteral("Action"), FAction);
    // 0 stands for no particular destination; the merging DoProcessEx of TRepDBChangeBlock
    // compares the destination just when it is above 0.
    if (FDestinationID != 0)
        writer.writeIntegerProperty(QStringLiteral("DestinationID"), FDestinationID);
}

// Lists and binary data are written in this second step, apart from the simple properties. An
// empty list is left out.
void TRepCustomChangeBlock::defineProperties(ComponentWriter &writer) const
{
    TReplicationBaseClass::defineProperties(writer);
    if (FAdditionalData.count() > 0)
        writer.writeStringListProperty(QStringLiteral("AdditionalData"), FAdditionalData);
}

bool TRepCustomChangeBlock::readProperty(const QString &name, ComponentReader &reader)
{
    // Goes through SetName instead of assigning the field, unlike the properties that follow.
    if (isProperty(name, "Name"))
        SetName(reader.readString());
    else if (isProperty(name, "ChangeID"))
        FChangeID = reader.readInteger();
    else if (isProperty(name, "ReplicationID"))
        FReplicationID = reader.readInteger();
    else if (isProperty(name, "User"))
        FUser = reader.readInteger();
    else if (isProperty(name, "Location"))
        FLocation = reader.readString();
    else if (isProperty(name, "Action"))
        FAction = reader.readString();
    else if (isProperty(name, "DestinationID"))
        FDestinationID = reader.readInt32();
    else if (isProperty(name, "AdditionalData"))
        reader.readStringList(FAdditionalData);
    else
        return TReplicationBaseClass::readProperty(name, reader);
    return true;
}

// ---- TRepInfoBlock ---------------------------------------------------------------------------------------

TRepInfoBlock::TRepInfoBlock(QObject *AOwner) : TRepCustomChangeBlock(AOwner) {}

QString TRepInfoBlock::DisplayInfo() const
{
    return FInfo.text();
}

void TRepInfoBlock::writeProperties(ComponentWriter &writer) const
{
    TRepCustomChangeBlock::writeProperties(writer);
    if (!FKind.isEmpty())
        writer.writeStringProperty(QStringLiteral("Kind"), FKind);
    // The dotted name is one flat property name here, and readProperty compares it as a whole, so
    // both places must keep the same spelling.
    if (FInfo.count() > 0)
        writer.writeStringListProperty(QStringLiteral("Info.Strings"), FInfo);
}

bool TRepInfoBlock::readProperty(const QString &name, ComponentReader &reader)
{
    if (isProperty(name, "Kind"))
        FKind = reader.readString();
    else if (isProperty(name, "Info.Strings"))
        reader.readStringList(FInfo);
    else
        return TRepCustomChangeBlock::readProperty(name, reader);
    return true;
}

// ---- TRepStructureCheckBlock -----------------------------------------------------------------------------

TRepStructureCheckBlock::TRepStructureCheckBlock(QObject *AOwner) : TRepCustomChangeBlock(AOwner)
{
    // One reading of the clock serves both fields, so check date and timestamp of a new block are
    // equal. When a block is loaded from a stream, the properties read later replace these
    // defaults.
    FCheckDate = Now();
    FTimestamp = FCheckDate;
    FLocation = QStringLiteral("CheckStructure");
    FName = QStringLiteral("Structure");
    FAction = QStringLiteral("S");
}

QString TRepStructureCheckBlock::DisplayInfo() const
{
    return QStringLiteral("StrukturPrüfung vom ") + FormatDateTime(QStringLiteral("dd.mm.yyyy"), FCheckDate) +
           CRLF + CRLF + FStructure;
}

// Splits the structure text into lines and appends them, leaving what the list already holds in
// place.
void TRepStructureCheckBlock::ApplyContentToStrings(StringList &AList) const
{
    StringList lines;
    lines.setText(FStructure);
    AList.addStrings(lines);
}

// Refuses the call outright, because the check needs the DoProcessEx override further down; a
// caller on the old path gets an exception instead of a silent success.
bool TRepStructureCheckBlock::DoProcess(ImvDBConnection *)
{
    throw EmvReplicationException(QStringLiteral("Diese Routine TRepStructureCheckBlock.DoProcess sollte "
                                                 "eigentlich nicht mehr verwendet werden ... "));
}

void TRepStructureCheckBlock::writeProperties(ComponentWriter &writer) const
{
    TRepCustomChangeBlock::writeProperties(writer);
    if (FCheckDate != 0)
        writer.writeDateProperty(QStringLiteral("CheckDate"), FCheckDate);
    if (!FStructure.isEmpty())
        writer.writeStringProperty(QStringLiteral("Structure"), FStructure);
    if (!FIgnorePrefixes.isEmpty())
        writer.writeStringProperty(QStringLiteral("IgnorePrefixes"), FIgnorePrefixes);
    if (!FIgnoreTables.isEmpty())
        writer.writeStringProperty(QStringLiteral("IgnoreTables"), FIgnoreTables);
    if (!FTables.isEmpty())
        writer.writeStringProperty(QStringLiteral("Tables"), FTables);
}

// The three filter texts and the structure are kept as plain text here and are split into lines
// when DoProcessEx hands them to the update object.
bool TRepStructureCheckBlock::readProperty(const QString &name, ComponentReader &reader)
{
    if (isProperty(name, "CheckDate"))
        FCheckDate = reader.readDate();
    else if (isProperty(name, "Structure"))
        FStructure = reader.readString();
    else if (isProperty(name, "IgnorePrefixes"))
        FIgnorePrefixes = reader.readString();
    else if (isProperty(name, "IgnoreTables"))
        FIgnoreTables = reader.readString();
    else if (isProperty(name, "Tables"))
        FTables = reader.readString();
    else
        return TRepCustomChangeBlock::readProperty(name, reader);
    return true;
}

// ---- TmvRepBulkDataBlock --------------------------------------------------------------------------------

TmvRepBulkDataBlock::TmvRepBulkDataBlock(QObject *AOwner) : TRepCustomChangeBlock(AOwner)
{
    // Defaults of a block that has no table yet. SetTableName replaces the name as soon as a table
    // is known.
    FTimestamp = Now();
    FLocation = QStringLiteral("DataBlock");
    FName = QStringLiteral("DataBlock");
    FAction = QStringLiteral("B");
}

// Keeps the block name in step with the table. Since the stream writes Name before TableName,
// reading a block ends with the name taken from the table; an empty table name brings back
// DataBlock.
void TmvRepBulkDataBlock::SetTableName(const QString &AValue)
{
    FTableName = AValue;
    FName = AValue.isEmpty() ? QStringLiteral("DataBlock") : AValue;
}

void TmvRepBulkDataBlock::AddRecordFromDataSet(const db::DataSet &ADataSet)
{
    FMemData.appendFromDataSet(ADataSet);
}

// The name is set through SetTableName, so the block's own name changes along with the table.
void TmvRepBulkDataBlock::FillFromDataSet(db::DataSet &ADataSet, const QString &ATableName)
{
    FMemData.loadFromDataSet(ADataSet);
    SetTableName(ATableName);
}

void TmvRepBulkDataBlock::StructureFromDataSet(const db::DataSet &ADataSet)
{
    FMemData.structureFromDataSet(ADataSet);
}

// Groups by table instead of by block name, which keeps the group tied to the target of the rows.
QString TmvRepBulkDataBlock::GroupName() const
{
    return FLocation + QLatin1Char('|') + FTableName;
}

QString TmvRepBulkDataBlock::DisplayInfo() const
{
    QString text = TRepCustomChangeBlock::DisplayInfo() + CRLF + IntToStr(FChangeID) + QLatin1Char('|') +
                   FTableName + QLatin1Char('|') + FName + CRLF;
    // A data set that was not opened has no fields to list, so the text ends here, before the
    // table is built.
    if (!FMemData.isActive())
        return text + QStringLiteral("keine Daten");

    const int rows = FMemData.recordCount();
    text += rows == 1 ? QStringLiteral("1 Datensatz") : IntToStr(rows) + QStringLiteral(" Datensätze");
    text += CRLF + QStringLiteral("Data:") + CRLF;

    const auto &defs = FMemData.fieldDefs();
    // The table starts with an empty line, then the header, then one line for each record.
    StringList table;
    table.add(QString());
    QString header;
    // Header and cells take their width from the same displayWidth call, so a change to one of the
    // two loops has to be made in the other to keep the columns aligned.
    for (const db::FieldDef &def : defs)
        header += PadLeft(def.name, displayWidth(def)) + QStringLiteral(" | ");
    table.add(header);
    for (int row = 0; row < rows; ++row) {
        QString line;
        for (size_t field = 0; field < defs.size(); ++field)
            line += PadLeft(displayText(FMemData.value(row, int(field))), displayWidth(defs[field])) +
                    QStringLiteral(" | ");
        table.add(line);
    }
    return text + table.text();
}

// Bulk rows need the transaction and the environment of the DoProcessEx override, so the plain
// call is refused.
bool TmvRepBulkDataBlock::DoProcess(ImvDBConnection *)
{
    throw EmvReplicationException(QStringLiteral(
        "Diese Routine TmvRepBulkDataBlock.DoProcess sollte eigentlich nicht verwendet werden ... "));
}

void TmvRepBulkDataBlock::writeProperties(ComponentWriter &writer) const
{
    TRepCustomChangeBlock::writeProperties(writer);
    if (!FTableName.isEmpty())
        writer.writeStringProperty(QStringLiteral("TableName"), FTableName);
    writer.writeIntegerProperty(QStringLiteral("UserTag"), FUserTag);
}

// Rows travel as one binary property, and a block without rows writes none, so after reading such
// a block the data set is as the constructor left it.
void TmvRepBulkDataBlock::defineProperties(ComponentWriter &writer) const
{
    TRepCustomChangeBlock::defineProperties(writer);
    if (!FMemData.isActive() || FMemData.recordCount() == 0)
        return;
    // The rows are packed on their own here, independently of the compression that SaveToParam may
    // apply to the whole block.
    const QByteArray packed =
        mvCompressBytesToStream(FMemData.saveToBytes(), TZCompressionLevel::zcFastest)->bytes();
    MemoryStream data;
    ComponentWriter content(data);
    // The payload is preceded by its length in 4 raw bytes. 100 packed bytes therefore make a
    // property of 104 bytes, and the reader relies on this layout.
    content.writeRawInt32(int32_t(packed.size()));
    data.writeBytes(packed);
    writer.writeBinaryProperty(QStringLiteral("BulkData"), data.bytes());
}

bool TmvRepBulkDataBlock::readProperty(const QString &name, ComponentReader &reader)
{
    if (isProperty(name, "TableName")) {
        // Uses the setter so that the block name follows the table, as it does for a block built
        // in memory.
        SetTableName(reader.readString());
    } else if (isProperty(name, "UserTag")) {
        FUserTag = reader.readInt32();
    } else if (isProperty(name, "BulkData")) {
        const QByteArray data = reader.readBinary();
        MemoryStream stream(data);
        // The length is read with a reader derived from the outer one over the property's bytes,
        // so the outer reader's position is not touched.
        ComponentReader content = reader.nestedReader(stream);
        const int32_t length = content.readRawInt32();
        // The length comes from the stream and is checked before it is used: negative, or more
        // than what follows, is refused. With 96 bytes left, a stated length of 100 raises, while
        // 96 passes.
        if (length < 0 || length > content.remaining())
            ComponentReader::raiseInvalid(QStringLiteral("BulkData: Länge %1 bei %2 vorhandenen Bytes")
                                              .arg(length)
                                              .arg(content.remaining()));
        // Skips the 4 length bytes and takes exactly the stated number; bytes beyond it are
        // ignored.
        FMemData.loadFromBytes(mvUncompressBytes(data.mid(4, length)));
        // Unpacking has to leave an open data set, because the code that applies the rows asks it
        // for records and fields right away.
        if (!FMemData.isActive())
            throw EAssertionFailed(QStringLiteral(
                "Die interne Datenquelle ist nicht geöffnet. Diese Situation ist undefiniert."));
    } else {
        return TRepCustomChangeBlock::readProperty(name, reader);
    }
    return true;
}

// ---- TRepDBChangeBlock ---------------------------------------------------------------------------------

TRepDBChangeBlock::TRepDBChangeBlock(QObject *AOwner) : TRepCustomChangeBlock(AOwner) {}

// Lists the head of the change and then one line for each entry. An entry that carries a memory
// object shows its size in place of its content, which keeps large blobs out of the text.
QString TRepDBChangeBlock::DisplayInfo() const
{
    QString text = TRepCustomChangeBlock::DisplayInfo() + CRLF + IntToStr(FChangeID) + QLatin1Char('|') +
                   FLocation + QLatin1Char('|') + FName + QLatin1Char('|') + FAction + CRLF;
    for (int i = 0; i < FData.count(); ++i) {
        text += CRLF + FData.strings(i);
        if (const auto memory = std::dynamic_pointer_cast<TMemoryObject>(FData.ComponentAt(i)))
            text += QLatin1Char('=') + IntToStr(memory->Size()) + QStringLiteral(" Bytes");
    }
    return text;
}

// Gives the entries with their content: an attached memory object is written out as text after the
// column name, and a plain entry already has the form column=value.
void TRepDBChangeBlock::ApplyContentToStrings(StringList &AList) const
{
    for (int i = 0; i < FData.count(); ++i) {
        if (const auto memory = std::dynamic_pointer_cast<TMemoryObject>(FData.ComponentAt(i)))
            AList.add(FData.strings(i) + QLatin1Char('=') + memory->AsText());
        else
            AList.add(FData.strings(i));
    }
}

bool TRepDBChangeBlock::HasConflict(const TRepCustomChangeBlock *) const
{
    return false;
}

bool TRepDBChangeBlock::DoProcess(ImvDBConnection *)
{
    throw EmvReplicationException(QStringLiteral(
        "Diese Routine TRepDBChangeBlock.DoProcess sollte eigentlich nicht mehr verwendet werden ... "));
}

void TRepDBChangeBlock::writeProperties(ComponentWriter &writer) const
{
    TRepCustomChangeBlock::writeProperties(writer);
    // The entries are stored under names that begin with this prefix; readProperty strips it again
    // before asking FData.
    FData.WriteProperties(writer, QStringLiteral("Data."));
}

bool TRepDBChangeBlock::readProperty(const QString &name, ComponentReader &reader)
{
    static const QString prefix = QStringLiteral("Data.");
    // The prefix alone does not settle it: when FData does not accept the remaining name, the base
    // class gets the full name, prefix included.
    if (name.startsWith(prefix, Qt::CaseInsensitive) && FData.ReadProperty(name.mid(prefix.size()), reader))
        return true;
    return TRepCustomChangeBlock::readProperty(name, reader);
}

// Adds no behaviour of its own here. It is registered as a separate class, so a stream that bears
// this class name can be loaded.
TDBChangeBlock::TDBChangeBlock(QObject *AOwner) : TRepDBChangeBlock(AOwner) {}

// ---- TRepCustomDataBlock / TRepMemberStatus ------------------------------------------------------------

TRepCustomDataBlock::TRepCustomDataBlock(QObject *AOwner) : TReplicationBaseClass(AOwner) {}

// The list is written even when it is empty, in contrast to the additional data of a change block.
void TRepCustomDataBlock::defineProperties(ComponentWriter &writer) const
{
    TReplicationBaseClass::defineProperties(writer);
    writer.writeStringListProperty(QStringLiteral("Data"), FData);
}

bool TRepCustomDataBlock::readProperty(const QString &name, ComponentReader &reader)
{
    if (isProperty(name, "Data")) {
        reader.readStringList(FData);
        return true;
    }
    return TReplicationBaseClass::readProperty(name, reader);
}

TRepMemberStatus::TRepMemberStatus(QObject *AOwner) : TRepCustomDataBlock(AOwner) {}

// Stores one member as a line of the form ID=name|new|changed|deleted| with empty places for dates
// of 0. Member 7 named Nord without dates becomes 7=Nord||||. The stored order of the dates is the
// reverse of the parameter order. The name must not contain a bar, because GetData splits at it.
void TRepMemberStatus::Append(int pID, const QString &pName, TDateTime pDeleteDate, TDateTime pChangeDate,
                              TDateTime pNewDate)
{
    FData.add(IntToStr(pID) + QLatin1Char('=') + pName + QLatin1Char('|') + memberDateText(pNewDate) +
              QLatin1Char('|') + memberDateText(pChangeDate) + QLatin1Char('|') +
              memberDateText(pDeleteDate) + QLatin1Char('|'));
}

// Takes a line number, not a member ID. For an index outside the list it returns false and leaves
// the output arguments as they were, so callers must look at the result before using them.
bool TRepMemberStatus::GetData(int pIndex, int &pID, TDateTime &pDeleteDate, TDateTime &pChangeDate,
                               TDateTime &pNewDate, QString &pName) const
{
    if (pIndex < 0 || pIndex >= FData.count())
        return false;
    pID = StrToInt(FData.names(pIndex));
    const QStringList parts = FData.valueFromIndex(pIndex).split(QLatin1Char('|'));
    // A line with fewer parts is accepted: missing ones count as empty, which memberDate turns
    // into 0.
    const auto part = [&parts](int index) { return index < parts.size() ? parts[index] : QString(); };
    pName = part(0);
    pNewDate = memberDate(part(1));
    pChangeDate = memberDate(part(2));
    pDeleteDate = memberDate(part(3));
    return true;
}

// Returns -1 for an index outside the list, so the result needs a check before it serves as a
// member number.
int TRepMemberStatus::GetID(int pIndex) const
{
    if (pIndex < 0 || pIndex >= FData.count())
        return -1;
    return StrToInt(FData.names(pIndex));
}

// Searches by member ID, line by line, and the first match wins. An unknown ID yields a readable
// German notice rather than an empty text, so the result is meant for display and does not tell
// whether the member exists.
QString TRepMemberStatus::GetName(int pID) const
{
    for (int i = 0; i < FData.count(); ++i) {
        int id = 0;
        TDateTime deleteDate, changeDate, newDate;
        QString name;
        if (GetData(i, id, deleteDate, changeDate, newDate, name) && id == pID)
            return name;
    }
    return QStringLiteral("System ") + IntToStr(pID) + QStringLiteral(" nicht vorhanden");
}

// A member counts as deleted once its delete date has been reached. A date still in the future, a
// date of 0 and an index outside the list all give false.
bool TRepMemberStatus::IsDeleted(int pIndex) const
{
    int id = 0;
    TDateTime deleteDate = 0, changeDate, newDate;
    QString name;
    if (!GetData(pIndex, id, deleteDate, changeDate, newDate, name))
        return false;
    return deleteDate != 0 && deleteDate <= Now();
}

// Empties the caller's list first and then fills in the IDs of the members not yet deleted, in
// stored order. The answer depends on the current time through IsDeleted.
void TRepMemberStatus::GetActiveMembers(QList<int> *AList) const
{
    if (!AList)
        throw EmvReplicationException(QStringLiteral("TRepMemberStatus.GetActiveMembers: parameter is nil!"));
    AList->clear();
    for (int i = 0; i < FData.count(); ++i) {
        if (!IsDeleted(i))
            AList->append(GetID(i));
    }
}

QString TRepMemberStatus::DisplayInfo() const
{
    return FData.text();
}

// ---- Streams ----------------------------------------------------------------------------------------------

QByteArray replicationBlockToBytes(const TReplicationBaseClass &ABlock)
{
    return componentToBytes(ABlock);
}

// Reads a block back, its class being chosen by the name in the stream among the registered ones.
// The caller owns the result.
std::unique_ptr<TReplicationBaseClass> replicationBlockFromBytes(const QByteArray &ABytes)
{
    std::unique_ptr<Component> component =
        componentFromBytes(mvUncompressBytes(ABytes), replicationClasses());
    // The cast is done while the unique_ptr still owns the object, so that the refusal for a class
    // that is no replication block frees it. Ownership passes on just after the check.
    auto *block = qobject_cast<TReplicationBaseClass *>(component.get());
    if (!block)
        ComponentReader::raiseInvalid(component->streamClassName() +
                                      QStringLiteral(" ist kein Replikationsblock"));
    component.release();
    return std::unique_ptr<TReplicationBaseClass>(block);
}

// Has to run before the first block is read. Each registration needs its counterpart in
// finishRepSystem, and a new block class has to be entered in both lists.
void startRepSystem()
{
    ComponentClassFactory &classes = replicationClasses();
    classes.registerClass<TReplicationBaseClass>();
    classes.registerClass<TRepFileHeader>();
    classes.registerClass<TRepReplicationBlock>();
    classes.registerClass<TRepCustomChangeBlock>();
    classes.registerClass<TRepDBChangeBlock>();
    classes.registerClass<TRepMemberStatus>();
    classes.registerClass<TRepInfoBlock>();
    classes.registerClass<TDBChangeBlock>();
    classes.registerClass<TRepStructureCheckBlock>();
    classes.registerClass<TmvRepBulkDataBlock>();
    // Pushes the settings for the whole time the system runs; finishRepSystem pops exactly one
    // level, so the two calls must be paired.
    PushGermanSettings();
    IgnoreUnknownRepFields = false;
}

void finishRepSystem()
{
    PopSetting();
    ComponentClassFactory &classes = replicationClasses();
    classes.unregisterClass<TReplicationBaseClass>();
    classes.unregisterClass<TRepFileHeader>();
    classes.unregisterClass<TRepReplicationBlock>();
    classes.unregisterClass<TRepCustomChangeBlock>();
    classes.unregisterClass<TRepDBChangeBlock>();
    classes.unregisterClass<TRepMemberStatus>();
    classes.unregisterClass<TRepInfoBlock>();
    classes.unregisterClass<TDBChangeBlock>();
    classes.unregisterClass<TRepStructureCheckBlock>();
    classes.unregisterClass<TmvRepBulkDataBlock>();
}

} // namespace mv

// ---- Applying blocks to a database ------------------------------------------------------------------------

namespace mv {

namespace {

// Level for the step-by-step trace of the processing code. Refused tables, keys and values are
// logged at level 1 instead.
constexpr int kRepLogLevel = 4;

// The two OLE kinds go in as plain values here, not as bytes.
bool isBinaryColumn(TFieldType AType)
{
    return isBinaryFieldType(AType) && AType != ftParadoxOle && AType != ftDBaseOle;
}

// The column an entry names: its text when it carries an object, else the part before "=", trimmed.
QString entryColumn(const TObjectStringList &AList, int AIndex)
{
    // An entry with an object holds the bare column name as its text, so an equals sign in it is
    // not treated as a separator.
    if (AList.ComponentAt(AIndex))
        return AList.strings(AIndex).trimmed();
    const QString &line = AList.strings(AIndex);
    // The first equals sign separates, so an entry A=B=C names column A. A line without one is a
    // column name as a whole.
    const int eq = line.indexOf(QLatin1Char('='));
    return (eq < 0 ? line : line.left(eq)).trimmed();
}

// Compares without regard to case and returns the first match, or -1. Blanks around names in the
// list are already trimmed by entryColumn; AColumn is taken as passed.
int indexOfColumn(const TObjectStringList &AList, const QString &AColumn)
{
    for (int i = 0; i < AList.count(); ++i) {
        if (entryColumn(AList, i).compare(AColumn, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Leaves exactly one entry for the column. The search restarts after each removal, because the
// positions behind the removed entry have moved; this also clears duplicates. The new entry goes
// to the end.
void setColumnValue(TObjectStringList &AList, const QString &AColumn, const QString &AValue)
{
    for (int i = indexOfColumn(AList, AColumn); i >= 0; i = indexOfColumn(AList, AColumn))
        AList.remove(i);
    AList.add(AColumn + QLatin1Char('=') + AValue);
}

// The table name comes from the received block and is written into the statements: only a table the
// database has is taken (the list read again once, for a table a structure block just made), and only one
// that replicates, by the rule that decides which tables send blocks (settings, counters and the systems
// of this installation never travel). A refusal goes to the block's protocol log as well.
TmvTableInfo *requireTableInfo(TReplicationBaseClass &ABlock, ImvDBConnection *AConn,
                               const QString &ATableName)
{
    // A null connection or an empty name makes this false through short-circuiting, so the refusal
    // below covers both and the connection is not touched.
    const bool known = AConn && !ATableName.isEmpty() &&
                       (AConn->PSTableExists(ATableName, false) || AConn->PSTableExists(ATableName, true));
    TmvTableInfo *info = known ? GetTableInfo(AConn, ATableName) : nullptr;
    if (!info)
        throw EmvReplicationException(Format(
            QStringLiteral("Die Tabelle %s konnte nicht gefunden werden oder ist leer."), {ATableName}));
    // The connection cannot be null at this point, since a table info exists only when the lookup
    // above has used it.
    if (!AConn->PSShallReplicate(ATableName, rmReplicate)) {
        const QString message =
            Format(QStringLiteral("Die Tabelle %s wird nicht repliziert, der Block wurde abgewiesen."),
                   {ATableName});
        ABlock.ProtocolLog(1, message);
        throw EmvReplicationException(message);
    }
    return info;
}

// The refusal of a record that is not written as the block says.
QString updateFailedText(const QString &ADatabase)
{
    return Format(QStringLiteral("Update des Datensatzes schlug fehl. (DB: %s)"), {ADatabase});
}

// The least and the largest whole number a column of the type holds; 64 bits for any other type.
std::pair<qlonglong, qlonglong> integerRange(TFieldType AType)
{
    // Signed and unsigned types of the same size differ here: ftShortint ends at 127 and ftByte at
    // 255. The largest value is positive in each case, which fitsIntegerColumn relies on when it
    // casts it to unsigned.
    switch (AType) {
    case ftShortint:
        return {std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max()};
    case ftByte:
        return {0, std::numeric_limits<uint8_t>::max()};
    case ftSmallint:
        return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    case ftWord:
        return {0, std::numeric_limits<uint16_t>::max()};
    case ftInteger:
    case ftAutoInc:
        return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    case ftLongWord:
        return {0, std::numeric_limits<uint32_t>::max()};
    default:
        return {std::numeric_limits<qlonglong>::min(), std::numeric_limits<qlonglong>::max()};
    }
}

// The largest record ID the table's ID column holds: SQLite stores any integer in an INT column, but
// every later read of the row as a 32-bit field would fail.
qlonglong largestRecordID(const TmvTableInfo &AInfo)
{
    // When the table info has no such column, the 64-bit limit applies. For an ftInteger column
    // the result is 2147483647.
    const TmvFieldInfo *column = AInfo.FindField(AInfo.Prefix() + QStringLiteral("ID"));
    return integerRange(column ? column->DataType() : ftLargeint).second;
}

// Whether a value fits an integer column. A text that is no whole number is left to the column's own rule
// (0, or the text for the server to judge); a whole number of any length must lie in the column's range.
bool fitsIntegerColumn(const Variant &AValue, TFieldType AType)
{
    const auto [least, largest] = integerRange(AType);
    if (AValue.isStr()) {
        const QString text = AValue.toString().trimmed();
        // A leading sign is stepped over so that the digit test below sees digits alone. An empty
        // text or a lone sign then has nothing left and counts as no number.
        const qsizetype first = text.startsWith(u'-') || text.startsWith(u'+') ? 1 : 0;
        if (first == text.size())
            return true;
        for (qsizetype i = first; i < text.size(); ++i) {
            if (text.at(i) < u'0' || text.at(i) > u'9')
                return true;
        }
        bool ok = false;
        // Here the text consists of digits with an optional sign, so a failed conversion means
        // that it exceeds 64 bits, and that is refused. For ftByte, 300 and -1 are refused too,
        // while 3.5 has already left through the digit test.
        const qlonglong number = text.toLongLong(&ok);
        return ok && number >= least && number <= largest;
    }
    // Compared as unsigned, because a value above the signed 64-bit maximum would turn negative in
    // the ordinal branch below.
    if (AValue.varType() == varUInt64)
        return AValue.toUInt64() <= static_cast<quint64>(largest);
    // The upper test is strict against largest + 1: for ftByte 255.5 passes and 256 does not. For
    // 64 bits the cast already rounds up to 2^63 and adding 1 leaves it there, so the limit still
    // holds. NaN fails both comparisons and is refused.
    if (AValue.isFloat()) {
        // largest + 1 is a power of two, which a double holds exactly.
        const double number = AValue.toDouble();
        return number >= static_cast<double>(least) && number < static_cast<double>(largest) + 1.0;
    }
    // Booleans and the remaining kinds, null among them, skip the range test and are accepted.
    if (AValue.isOrdinal() && AValue.varType() != varBoolean) {
        const qlonglong number = AValue.toInt64();
        return number >= least && number <= largest;
    }
    return true;
}

// A number that an integer column cannot hold would be stored cut, refused by the server or, by SQLite,
// whole, where every later read of the row fails: the block is refused before anything is written.
void requireFittingValue(TReplicationBaseClass &ABlock, const TmvFieldInfo &AColumn, const Variant &AValue,
                         const QString &ADatabase)
{
    // Columns that are not of an integer type are let through here whatever the value is.
    if (!isIntegerFieldType(AColumn.DataType()) || fitsIntegerColumn(AValue, AColumn.DataType()))
        return;
    const QString message = updateFailedText(ADatabase);
    ABlock.ProtocolLog(1, message);
    throw EmvReplicationException(message);
}

// A record key that a block writes must be a record ID: a whole number from 1 up to ALargest, what the
// table's ID column holds. Anything else would reach an integer key column as 0, or as a row nobody can read.
qlonglong requireRecordID(TReplicationBaseClass &ABlock, qlonglong ALargest, const QString &AKey,
                          const QString &ATableName, const QString &ADatabase)
{
    // Blanks around the key are tolerated, but signs, decimal points and letters are not. Callers
    // go on with the returned number rather than the text, so a key of 007 addresses record 7.
    const QString key = AKey.trimmed();
    bool ok = !key.isEmpty();
    for (const QChar c : key)
        ok = ok && c >= u'0' && c <= u'9';
    // Digits alone can still exceed 64 bits; the conversion then clears ok, and the key is refused
    // along with those out of range.
    const qlonglong number = ok ? key.toLongLong(&ok) : 0;
    if (!ok || number < 1 || number > ALargest) {
        const QString message =
            Format(QStringLiteral("Der Schlüssel %s der Tabelle %s ist keine gültige Datensatznummer, der "
                                  "Block wurde abgewiesen. (DB: %s)"),
                   {AKey, ATableName, ADatabase});
        ABlock.ProtocolLog(1, message);
        throw EmvReplicationException(message);
    }
    return number;
}

// Deletes the block's record physically; its key is checked like that of every other block, so a key that
// names no record is refused instead of answered as applied. ADatabase names the database in the refusal.
void deleteRecord(TRepDBChangeBlock &ABlock, ImvDBConnection *AConn, const QString &ADatabase)
{
    // The table must be resolved first: the permitted key range comes from its ID column, and the
    // name used in the statement comes from the table info instead of the block.
    TmvTableInfo *info = requireTableInfo(ABlock, AConn, ABlock.Location());
    const qlonglong recordID =
        requireRecordID(ABlock, largestRecordID(*info), ABlock.Name(), ABlock.Location(), ADatabase);
    // The record number is bound as a 64-bit parameter, so nothing from the block's key becomes
    // part of the SQL text.
    db::Params params;
    params.add(QString(), ftLargeint, Variant(static_cast<long long>(recordID)));
    // The outcome of the statement is not evaluated here; unless the call throws, the deletion
    // counts as done.
    AConn->PSExecuteStatement(QStringLiteral("DELETE FROM ") + info->QualifiedTableName() +
                                  QStringLiteral(" WHERE ") + info->Prefix() + QStringLiteral("ID=?"),
                              &params, nullptr, false, false);
}

// A row that is already there: the engine's key-violation kind, else the message test of drivers that
// report none (SQLite's "UNIQUE constraint failed" names neither word).
bool isDuplicateRow(const Exception &AError)
{
    // The engine's own classification decides when it reports a key violation. Otherwise, also for
    // a DatabaseError that does not report one, the message is searched for the English and the
    // German word in lower case.
    if (const auto *error = dynamic_cast<const db::DatabaseError *>(&AError);
        error && error->isKeyViolation())
        return true;
    const QString message = AError.message().toLower();
    return message.contains(QLatin1String("duplicate")) || message.contains(QLatin1String("doppelt"));
}

// A non-owning handle for the structure update, which keeps its connection as a shared pointer.
std::shared_ptr<ImvDBConnection> borrowed(ImvDBConnection *AConn)
{
    // The deleter does nothing, so releasing the handle leaves the connection open. The caller has
    // to keep the connection alive for as long as the handle is in use.
    return std::shared_ptr<ImvDBConnection>(AConn, [](ImvDBConnection *) {});
}

} // namespace

// Deletes the record whatever action the block carries. Failure shows as an exception, since the
// result is true otherwise.
bool TRepDBChangeBlock::PhysicalDeleteEx(ImvDBConnection *AConn)
{
    deleteRecord(*this, AConn, QString());
    return true;
}

// Writes one change as a single insert or update of the record whose number is the block's name.
// The steps are: settle the action, resolve the table, check the key, look for the row, convert
// each entry to its column type, then execute. It opens no transaction of its own.
bool TRepDBChangeBlock::DoProcessEx(ImvDBConnection *AConn, const TmvRepEnvironment &AEnvironment)
{
    ProcessState(QStringLiteral("bearbeite %s - %s"), {FLocation, FName});
    ProtocolLog(kRepLogLevel, Format(QStringLiteral("TRepDBChangeBlock.DoProcessEx(AConn): Location: %s - "
                                                    "Name: %s - START"),
                                     {FLocation, FName}));
    // Tested before the check for empty data, because a physical deletion needs a key but no
    // columns.
    if (SameText(FAction, QStringLiteral("P"))) {
        deleteRecord(*this, AConn, AEnvironment.Text);
        return true;
    }
    // Nothing to write counts as applied, and the table is not even looked up.
    if (FData.count() == 0 || FName.isEmpty())
        return true;

    TmvTableInfo *info = requireTableInfo(*this, AConn, FLocation);
    const QString table = info->QualifiedTableName();
    const QString prefix = info->Prefix();
    const QString keyField = prefix + QStringLiteral("ID");
    ProtocolLog(kRepLogLevel, Format(QStringLiteral("TRepDBChangeBlock.DoProcessEx(AConn): before record "
                                                    "exists (TableName: %s, Key: %s"),
                                     {table, FName}));
    const qlonglong recordID =
        requireRecordID(*this, largestRecordID(*info), FName, FLocation, AEnvironment.Text);
    db::Params keyParams;
    keyParams.add(QString(), ftLargeint, Variant(static_cast<long long>(recordID)));
    // The query falls back to 0 when it finds no row. As valid record numbers start at 1, a result
    // above 0 shows that the row exists.
    const Variant found =
        AConn->PSQueryValue(QStringLiteral("SELECT ") + keyField + QStringLiteral(" FROM ") + table +
                                QStringLiteral(" WHERE ") + keyField + QStringLiteral("=?"),
                            Variant(0), &keyParams, false);
    const bool exists = !found.isNull() && !found.isEmpty() && found.toInt64() > 0;

    TmvInsertUpdateHelper helper(AConn, false, table);
    if (exists) {
        // The update is limited to the one record through the key field and the checked number;
        // the other branch leaves the key for the column list.
        helper.SetUpdateKind(ukModify);
        helper.SetKeyFields(keyField);
        helper.SetKeyValues(QString::number(recordID));
    } else {
        helper.SetUpdateKind(ukInsert);
    }

    // Remembers whether the entries already contain the key column, so that an insert does not get
    // it twice.
    bool keyGiven = false;
    for (int i = 0; i < FData.count(); ++i) {
        const QString column = entryColumn(FData, i);
        // Null for a plain column=value entry. The code below takes the value from the object when
        // there is one and from the text otherwise.
        const std::shared_ptr<TMemoryObject> memory =
            std::dynamic_pointer_cast<TMemoryObject>(FData.ComponentAt(i));
        const QString value = memory ? memory->AsAnsiValue() : FData.valueFromIndex(i);
        if (SameText(column, keyField)) {
            requireRecordID(*this, largestRecordID(*info), value, FLocation, AEnvironment.Text);
            keyGiven = true;
        }

        // A column known to the table is finished inside this branch; what follows the continue
        // deals with columns the table does not have.
        if (const TmvFieldInfo *field = info->FindField(column)) {
            const TFieldType type = field->DataType();
            // Runs before conversion, which would otherwise turn a number too long for 64 bits
            // into 0. As the statement is executed after the loop, a refusal at a late entry still
            // leaves the record unwritten.
            requireFittingValue(*this, *field, Variant(value), AEnvironment.Text);
            if (isBinaryColumn(type)) {
                ProtocolLog(kRepLogLevel,
                            QStringLiteral("TRepDBChangeBlock.DoProcessEx(AConn): BlobToField - START"));
                if (db::Param *param = helper.AddField(column))
                    param->setAsBlob(memory ? memory->Memory() : VariantToBytes(Variant(value), column));
                ProtocolLog(kRepLogLevel,
                            QStringLiteral("TRepDBChangeBlock.DoProcessEx(AConn): BlobToField - END"));
            } else if (isMemoFieldType(type)) {
                // An attached but empty object is passed over in favour of the entry's own text.
                QString text = memory && memory->Size() > 0 ? memory->AsAnsiValue() : FData.valueFromIndex(i);
                // A memo text that ends in a closing brace is stored one blank longer than it was
                // sent, which matters when stored and received texts are compared.
                if (text.endsWith(QLatin1Char('}')))
                    text += QLatin1Char(' ');
                if (db::Param *param = helper.AddField(column))
                    param->setAsMemo(text);
            } else {
                const TmvAddFieldKind kind = FieldTypeToAddFieldKind(type);
                Variant converted;
                if (kind == fkInteger) {
                    // 64-bit: record IDs pass 2^31 (system number times the ID range).
                    bool ok = false;
                    const qlonglong number = value.trimmed().toLongLong(&ok);
                    // Text that is no whole number, such as 3.5 or an empty one, is stored as 0.
                    converted = Variant(static_cast<long long>(ok ? number : 0));
                } else if (kind == fkDate || kind == fkDateTime) {
                    converted = Variant::fromDate(TextToDateValue(value));
                } else if (kind == fkFloat) {
                    converted = Variant(TextToFloatValue(value));
                } else {
                    converted = Variant(value);
                }
                helper.AddField(column, converted, true, kind);
            }
            continue;
        }

        // Two spellings of the deletion state exist, a J/N text and a number. When the table lacks
        // the one named in the block, the state is translated into the other, so systems with
        // different table layouts can exchange it.
        const QString deletedField = prefix + QStringLiteral("Deleted");
        const QString visibleField = prefix + QStringLiteral("VisibleState");
        // J becomes 1 and all else 0. The field is left alone if the helper already has it, so a
        // value given directly takes precedence.
        if (SameText(column, deletedField)) {
            if (!helper.FieldExists(visibleField))
                helper.AddField(visibleField, Variant(SameText(value.trimmed(), QStringLiteral("J")) ? 1 : 0),
                                true, fkInteger);
        } else if (SameText(column, visibleField)) {
            // The opposite direction: a number other than 0 becomes J, while 0 and text that is no
            // number become N. So 2 gives J.
            if (!helper.FieldExists(deletedField)) {
                bool ok = false;
                const double number = value.trimmed().toDouble(&ok);
                helper.AddField(
                    deletedField,
                    Variant(QString(ok && number != 0 ? QStringLiteral("J") : QStringLiteral("N"))), true,
                    fkString);
            }
        } else if (!IgnoreUnknownRepFields) {
            // The system number in the message is derived from the change ID by integer division
            // with SystemIDRange, since IDs are handed out in one range for each system.
            throw EmvReplicationException(
                Format(QStringLiteral("Das Feld %s konnte in der Tabelle %s nicht gefunden werden. (DB: %s, "
                                      "System: %d, RECID: %d)"),
                       {column, FLocation, AEnvironment.Text, FChangeID / SystemIDRange, FChangeID}));
        }
    }

    // A new row needs its key. It comes from the block's name unless an entry has supplied it; an
    // existing row keeps the key it was found by.
    if (!exists && !keyGiven)
        helper.AddField(keyField, Variant(static_cast<long long>(recordID)), true, fkInteger);

    // A helper that reports failure without throwing is turned into an exception, so a true result
    // means that the write was reported as done.
    if (!helper.Execute(AConn, false, false))
        throw EmvReplicationException(updateFailedText(AEnvironment.Text));
    ProtocolLog(kRepLogLevel, Format(QStringLiteral("TRepDBChangeBlock.DoProcessEx(AConn): Location: %s - "
                                                    "Name: %s - END"),
                                     {FLocation, FName}));
    return true;
}

// Folds a run of later changes into this block and writes the record once. The listed blocks are
// expected to concern the same record, because Location and Name are taken from this block alone.
// Entries are merged in list order, so the latest value of a column wins.
bool TRepDBChangeBlock::DoProcessEx(ImvDBConnection *AConn,
                                    const std::vector<TRepCustomChangeBlock *> &AChangeBlockList,
                                    const TmvRepEnvironment &AEnvironment)
{
    ProtocolLog(kRepLogLevel, Format(QStringLiteral("TRepDBChangeBlock.DoProcessEx: start with %d changes"),
                                     {int(AChangeBlockList.size()) + 1}));
    // A block addressed to another system is not applied, and the false result tells the caller
    // so. A destination of 0 fits any system.
    if (FDestinationID > 0 && FDestinationID != AConn->PSSystemID())
        return false;

    TObjectStringList saved;
    saved.assign(FData);
    // Puts the original entries back when the method is left, by return or by exception, so the
    // merge does not remain in the block. It covers FData alone.
    struct Restore {
        TObjectStringList &data;
        TObjectStringList &saved;
        ~Restore() { data.assign(saved); }
    } restore{FData, saved};

    TmvTableInfo *info = nullptr;
    ProtocolLog(kRepLogLevel, QStringLiteral("TRepDBChangeBlock.DoProcessEx: iterate changeblocks - START"));
    for (TRepCustomChangeBlock *item : AChangeBlockList) {
        // Blocks of other classes and null entries both come out as null and are passed over.
        auto *block = qobject_cast<TRepDBChangeBlock *>(item);
        if (!block)
            continue;
        ProtocolLog(kRepLogLevel,
                    Format(QStringLiteral("TRepDBChangeBlock.DoProcessEx: ChangeBlock - Action %s  (ID: %d)"),
                           {block->Action(), block->ChangeID()}));
        if (SameText(block->Action(), QStringLiteral("I")))
            FAction = QStringLiteral("I");
        if (SameText(block->Action(), QStringLiteral("P"))) {
            deleteRecord(*this, AConn, AEnvironment.Text);
            continue;
        }
        const TObjectStringList &entries = block->Data();
        for (int i = 0; i < entries.count(); ++i) {
            const QString column = entryColumn(entries, i);
            // Removes all earlier entries of the column before the new one is appended. With A=1
            // in this block and A=2 in a later one, the merged data holds just A=2.
            for (int at = indexOfColumn(FData, column); at >= 0; at = indexOfColumn(FData, column))
                FData.remove(at);
            // An entry with an object keeps its bare column name and shares the object with the
            // source block; a plain entry is rebuilt as column=value with the trimmed name.
            if (const std::shared_ptr<void> object = entries.object(i); object && entries.ComponentAt(i))
                FData.addObject(entries.strings(i), object);
            else
                FData.add(column + QLatin1Char('=') + entries.valueFromIndex(i));
        }
        // A logical deletion is expressed as column values. It is applied after the block's own
        // entries, so the deletion mark overrides a state they contain.
        if (SameText(block->Action(), QStringLiteral("D"))) {
            // The table is looked up at the first deletion in the list and reused for later ones.
            if (!info)
                info = requireTableInfo(*this, AConn, FLocation);
            const QString deletedField = info->Prefix() + QStringLiteral("Deleted");
            const QString visibleField = info->Prefix() + QStringLiteral("VisibleState");
            // Tables may have one of the two columns, both or neither, so each is set just where
            // it exists.
            if (info->FieldExists(deletedField))
                setColumnValue(FData, deletedField, QStringLiteral("J"));
            if (info->FieldExists(visibleField))
                setColumnValue(FData, visibleField, QStringLiteral("1"));
        }
    }
    ProtocolLog(kRepLogLevel, QStringLiteral("TRepDBChangeBlock.DoProcessEx: iterate changeblocks - END"));
    // The merged data goes through the single-block form, so key checks, range checks and
    // conversions are the same for one change and for many.
    const bool result = DoProcessEx(AConn, AEnvironment);
    ProtocolLog(kRepLogLevel, QStringLiteral("TRepDBChangeBlock.DoProcessEx: finished"));
    return result;
}

// Removes the columns that the filter blocks for this table from insert and update changes,
// altering FData in place. Other actions and tables without a filter item are left unchanged. The
// result is false on each path.
bool TRepDBChangeBlock::DoPacketFilter(const TPacketFilterCollection &AFilter)
{
    if (!SameText(FAction, QStringLiteral("U")) && !SameText(FAction, QStringLiteral("I")))
        return false;
    const TPacketFilterItem *item = AFilter.FindTableFilter(FLocation);
    if (!item)
        return false;
    // Runs backwards because a removal moves the entries behind it; those still to be visited lie
    // in front and keep their positions.
    for (int i = FData.count() - 1; i >= 0; --i) {
        if (item->BlockField(entryColumn(FData, i)))
            FData.remove(i);
    }
    return false;
}

// Brings the database structure into line with the one in the block by means of TmvDBUpdate.
// Connection, filters and handlers have to be set before PerformCheck. An exception from the check
// passes to the caller, and the closing steps are then skipped.
bool TRepStructureCheckBlock::DoProcessEx(ImvDBConnection *AConn, const TmvRepEnvironment &)
{
    ProcessState(QStringLiteral("starte Strukturprüfung ..."));
    TmvDBUpdate update;
    // The update object is local, so the borrowed handle it keeps is meant to last no longer than
    // this call.
    update.SetConnection(borrowed(AConn));
    update.IgnorePrefixes().setText(FIgnorePrefixes);
    update.IgnoreTables().setText(FIgnoreTables);
    update.Tables().setText(FTables);
    update.Structure().setText(FStructure);
    // Both handlers capture this block and pass the update's messages on to the block's own
    // handlers, so the caller sees them like those of other blocks.
    update.OnStatus = [this](QObject *, const QString &, const QString &AStatus, TStatusCode) {
        ProcessState(AStatus);
    };
    update.OnProtocolLog = [this](int ALevel, const QString &AText) { ProtocolLog(ALevel, AText); };
    update.SetUseTransactions(true);
    update.PerformCheck();
    // The check may have changed tables, and later blocks look up columns and types through the
    // table info. Stale entries would make them refuse or misconvert new columns.
    ClearTableInfoCache(AConn);
    ProcessState(QStringLiteral("Strukturprüfung abgeschlossen"));
    return true;
}

// Writes the rows of the block in one transaction, so either all of them are kept or none. Rows
// with a key column are inserted or updated by that key; without one they are inserted, and those
// already present are passed over.
bool TmvRepBulkDataBlock::DoProcessEx(ImvDBConnection *AConn, const TmvRepEnvironment &AEnvironment)
{
    ProcessState(QStringLiteral("bearbeite Datenblock %s - %s"),
                 {FTableName, FormatDateTime(QStringLiteral("dd.mm.yyyy"), FTimestamp)});
    ProtocolLog(kRepLogLevel,
                Format(QStringLiteral("TmvRepBulkDataBlock.DoProcessEx(AConn): TableName: %s - START"),
                       {FTableName}));
    // A block without rows is applied at once, without a table lookup or a transaction.
    const int rows = FMemData.recordCount();
    if (rows > 0) {
        const QString stamp = FormatDateTime(QStringLiteral("dd.mm.yyyy"), FTimestamp);
        ProcessState(QStringLiteral("bearbeite Datenblock %s - %s (%d Datensätze)"),
                     {FTableName, stamp, rows});
        // Resolved before the transaction starts, so a refused table leaves nothing to roll back.
        const TmvTableInfo *info = requireTableInfo(*this, AConn, FTableName);
        const QString keyField = info->Prefix() + QStringLiteral("ID");
        const qlonglong largestKey = largestRecordID(*info);
        // Negative when the block has no column for the table's key; this one value selects
        // between the two ways of writing for the whole block.
        const int keyIndex = FMemData.fieldIndex(keyField);
        const std::vector<db::FieldDef> &defs = FMemData.fieldDefs();

        AConn->PSStartTransaction();
        try {
            for (int row = 0; row < rows; ++row) {
                const QString key = keyIndex >= 0 ? FMemData.value(row, keyIndex).toString() : QString();
                ProtocolLog(
                    kRepLogLevel,
                    keyIndex >= 0
                        ? Format(QStringLiteral("TmvRepBulkDataBlock.DoProcessEx(AConn): before record "
                                                "exists (TableName: %s, Key: %s)"),
                                 {FTableName, key})
                        : Format(QStringLiteral("TmvRepBulkDataBlock.DoProcessEx(AConn): before record "
                                                "exists (TableName: %s)"),
                                 {FTableName}));
                // Progress is reported at rows 10, 20 and so on, which limits the number of
                // messages for large blocks.
                if ((row + 1) % 10 == 0)
                    ProcessState(QStringLiteral("bearbeite Datensatz %d von %d aus Datenblock %s - %s"),
                                 {row + 1, rows, FTableName, stamp});

                std::unique_ptr<TmvInsertUpdateHelper> helper;
                if (keyIndex >= 0) {
                    const qlonglong recordID =
                        requireRecordID(*this, largestKey, key, FTableName, AEnvironment.Text);
                    // The helper decides between insert and update for this key. An insert has to
                    // be given the key as a column, while an update has it as its condition.
                    helper = TmvInsertUpdateHelper::CreateAndInsertUpdate(
                        AConn, {}, false, QString::number(recordID), keyField, FTableName);
                    if (helper->UpdateKind() == ukInsert)
                        helper->AddField(keyField, Variant(static_cast<long long>(recordID)), true,
                                         fkInteger);
                } else {
                    helper = TmvInsertUpdateHelper::CreateAndInsert(AConn, {}, false, FTableName);
                }
                // Every column of the row but the key, system columns and nulls included.
                for (int f = 0; f < int(defs.size()); ++f) {
                    const db::FieldDef &def = defs[size_t(f)];
                    // The key was dealt with above. Columns that the target table lacks are
                    // skipped without an error here, regardless of IgnoreUnknownRepFields.
                    if (SameText(def.name, keyField) || !helper->FieldExistsInTable(def.name))
                        continue;
                    const Variant &value = FMemData.value(row, f);
                    // A number that does not fit raises inside the transaction, so one unsuitable
                    // value takes back the rows written before it as well.
                    if (const TmvFieldInfo *column = info->FindField(def.name))
                        requireFittingValue(*this, *column, value, AEnvironment.Text);
                    // The column type recorded in the block chooses the way of writing here,
                    // whereas the range check above goes by the type in the target table.
                    if (isBinaryColumn(def.dataType) || isMemoFieldType(def.dataType)) {
                        if (db::Param *param = helper->AddField(def.name)) {
                            // The parameter gets its type before the value, so a null value still
                            // goes to the database with a known type.
                            param->setDataType(def.dataType);
                            param->setValue(value);
                        }
                    } else {
                        helper->AddField(def.name, value, true, FieldTypeToAddFieldKind(def.dataType));
                    }
                }
                if (keyIndex >= 0) {
                    // A write that reports no row would turn the block's commit into a silent rollback.
                    if (!helper->Execute(AConn, false, false))
                        throw EmvReplicationException(updateFailedText(AEnvironment.Text));
                } else {
                    // The insert runs straight in the block's transaction: a refused duplicate must not
                    // mark the whole transaction for rollback, as a nested one of the helper would.
                    helper->AddDeletedField();
                    try {
                        AConn->PSExecuteStatement(helper->SQL(),
                                                  helper->Params().isEmpty() ? nullptr : &helper->Params(),
                                                  nullptr, false, false);
                    } catch (const Exception &e) {
                        // A row that is already there counts as delivered, which lets the same
                        // block be applied again. Other errors go on to the outer handler and undo
                        // the whole block.
                        if (!isDuplicateRow(e))
                            throw;
                    }
                }
            }
        } catch (...) {
            // Catches all exception types, so the transaction is closed whatever went wrong, and
            // then passes the original exception on.
            AConn->PSEndTransaction(false);
            throw;
        }
        // Stands outside the try block, so an exception from the commit does not lead to a second
        // call that ends the same transaction.
        AConn->PSEndTransaction(true);
    }
    ProtocolLog(
        kRepLogLevel,
        Format(QStringLiteral("TmvRepBulkDataBlock.DoProcessEx(AConn): Location: %s - END"), {FLocation}));
    return true;
}

} // namespace mv
