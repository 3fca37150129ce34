// The writers of the small system tables: settings records, saved logs and replication change blocks.
#include "data/mvuDBUtils.h"

#include "base/mvhAppConsts.h"
#include "base/mvhDBUtils.h"
#include "base/mvuZLIBUtils.h"
#include "data/mvuRepSystem.h"
#include "data/mvuRepUtils.h"
#include "platform/db/Params.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/SysUtils.h"

namespace mv {

namespace {

// Writes settings records, log entries and replication change blocks by filling a
// TmvInsertUpdateHelper field by field and executing it last. A settings write first counts the
// matching rows to choose between update and insert, while logs and change blocks are inserted
// under a new ID. Settings contents for a binary column and log texts pass through
// textToStoredBytes, which settles on one encoding for the whole text. For a change block the
// target database comes first, because the ID is drawn from that database's numbers.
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
    // O'Neil becomes 'O''Neil'. WriteSysConfigValues joins two such literals with a comma, so the
    // quotes are what keeps a comma inside a user name from starting a new key value.
    QString doubled = AText;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

} // namespace

QByteArray textToStoredBytes(const QString &AText)
{
    // A single character that does not fit switches the whole text to UTF-8: "aΩ" is stored as EF
    // BB BF 61 CE A9. An empty text never enters the loop and gets no byte-order mark.
    for (const QChar c : AText) {
        if (!isAnsiRepresentable(c))
            return QByteArray("\xEF\xBB\xBF") + AText.toUtf8();
    }
    return toAnsi(AText);
}

void WriteSysConfigValues(ImvDBConnection *AConn, const QString &ACode, const QString &AUser,
                          const std::shared_ptr<ImvNamedValues> &AValues)
{
    // Without AValues the list stays empty and the record is still written, with empty contents.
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
    // An update names the row through the key fields and values; a new row has to carry both keys
    // as ordinary fields.
    if (count.toInt64() != 0) {
        helper.SetUpdateKind(ukModify);
        helper.SetKeyFields(QStringLiteral("CFGUser,CFGCode"));
        helper.SetKeyValues(keyValueLiteral(AUser) + QLatin1Char(',') + keyValueLiteral(ACode));
    } else {
        helper.SetUpdateKind(ukInsert);
        helper.AddField(QStringLiteral("CFGUser"), Variant(AUser), true, fkString);
        helper.AddField(QStringLiteral("CFGCode"), Variant(ACode), true, fkString);
    }

    // Without table information the contents go the binary way. When the information is there but
    // lacks the column, FieldByName raises before anything is written.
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
    // Zero means that there is no external number: the column is then left out of the insert
    // instead of being set to 0.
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
    // The helper is asked for its ID only after Execute has succeeded, so a failed insert cannot
    // hand out the ID of a row that does not exist.
    return helper->Execute() ? helper->ID() : 0;
}

bool SaveChangeBlockRecord(ImvDBConnection *AConn, TRepCustomChangeBlock *ABlock, bool AFreeBlock)
{
    // Ownership is taken before the first statement that can throw, so the block is deleted on
    // every way out. Without AFreeBlock this pointer is empty and the block stays with the caller.
    std::unique_ptr<TRepCustomChangeBlock> owned(AFreeBlock ? ABlock : nullptr);
    if (!ABlock)
        throw Exception(QStringLiteral("SaveChangeBlockRecord: no change block given."));

    ImvDBConnection *target = AConn;
    std::shared_ptr<ImvDBConnection> replicationDatabase;
    // A connection of another kind without a replication database writes on AConn itself. The
    // shared pointer lives outside this branch because target is a bare pointer that is used up to
    // Execute.
    if (AConn->PSGetDatabaseKind() != mvdkTransaction) {
        replicationDatabase = AConn->PSReplicationDatabase();
        if (replicationDatabase)
            target = replicationDatabase.get();
    }

    const QString table = QStringLiteral("sysREChangeBlocks");
    const int64_t changeID = NextNumberCache()->GetNextNumber(
        target, target->PSSessionName(), ChangeBlockIDBlockSize, target->PSSystemID(), table);
    ABlock->SetChangeID(changeID);
    // Whole-number division: if SystemIDRange were 1000, ID 5007 would belong to system 5.
    const int64_t system = changeID / SystemIDRange;
    const TDateTime timestamp = ABlock->Timestamp();
    int year = 0;
    int month = 0;
    int day = 0;
    // Year, month and day come from the same time stamp that goes into RECTimeStamp, so the four
    // columns agree.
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

} // namespace mv
