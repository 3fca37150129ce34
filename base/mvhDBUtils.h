#pragma once
// Database types shared by every layer, and the process-wide SQL settings. The settings get their start
// values when the module starts; the connection overwrites the two date formats for its dialect when it
// connects.
#include "platform/rtl/Exception.h"

#include <QString>

namespace mv {

// Errors of the database utilities.
MV_DECLARE_EXCEPTION(EmvDBException, Exception)

enum TRightsInheritMode { imAny, imRead, imWrite, imDelete, imOwner, imNone };

enum TmvReplicationMode { rmAuto, rmNone, rmReplicate };

// The SQL dialect of a connection. The order is part of the contract (dialects are stored as numbers).
// Only the low 7 bits name the dialect: callers may carry flags above them, so every int is a value.
enum TServerQueryMode : int {
    qsmStandard,
    qsmMSAccess,
    qsmMSSQL,
    qsmINTERBASE,
    qsmORACLE,
    qsmSYBASE,
    qsmSQLANYWHERE,
    qsmMySQL,
    qsmPostGre,
    qsmSQLite,
    qsmACE,
    qsmFoxPro,
    qsmCenturaSQLBase,
    qsmInformix,
    qsmPERVASIVE,
    qsmFireBird,
};

struct TmvConnectionDescription {
    QString Name;
    QString AliasName;
    QString DriverName;
    QString GetDriverFunc;
    QString LibraryName;
    QString Params;
    QString VendorLib;
    QString SessionName;
};

// FormatDateTime patterns that give a complete SQL literal, apostrophes included
// (start: "'"dd.mm.yyyy hh:nn:ss"'" and "'"dd.mm.yyyy"'").
extern QString SQLDateTimeFormat;
extern QString SQLDateFormat;
// Decimal separator of number literals (start: ".").
extern QString SQLDecimalSeparator;
// Soft-delete conditions use a table's <prefix>VisibleState column when it has one (start: true).
extern bool PreferVisibleState;
// Switches the rewrite of ConvertDeletedToVisibleState on (start: false; nothing turns it on).
extern bool VisibleStateConversionEnabled;
// Record IDs are system ID x SystemIDRange + running number (start: 10000000).
extern int SystemIDRange;
// Put before every table name of a CREATE TABLE (start: empty).
extern QString CreateTablePrefix;
// The dialect where no connection is given (start: qsmStandard).
extern TServerQueryMode DefaultQueryMode;
// Pairs of wildcards for one character and for any run: the SQL pair first, then the user's
// (start: "_%?*").
extern QString SQLWildcardChars;

// Module start-up: sets the start values above.
void startDBUtilsHeader();

} // namespace mv
