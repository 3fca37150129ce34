#pragma once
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
// their byte-order mark (Windows-1252 without one). WriteSysConfigValues (mvuDBUtilsSysTables.h) is the
// writer; every value it stores reads back unchanged.
#include "base/mviDataSet.h"
#include "base/mvuNamedValues.h"
#include "platform/db/DataSetFwd.h"
#include "platform/rtl/SysUtils.h"

#include <QString>
#include <memory>
#include <vector>

namespace mv {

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

} // namespace mv
