#pragma once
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
#include "base/mviDataSet.h"
#include "base/mvuNamedValues.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace mv {

class TRepCustomChangeBlock;

// Stores the values (each as its text) as the settings record (AUser, ACode): inserts the row when there
// is none, else updates its CFGContents. Each value is escaped as encodeSysConfigValue
// (mvuDBUtilsNamedValues.h) says, the Name=Value items joined as comma text (an item with a blank, a
// comma, a double quote or a control character in double quotes, double quotes doubled). A memo column
// gets the text, a binary column its bytes (see above). Never replicated; no audit columns.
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

} // namespace mv
