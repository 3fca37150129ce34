#pragma once
// How SQLite columns look to the rest of the system: the field type and size of a declared column type,
// and the text form of date-time values.
//
// One mapping serves the result columns of the SQLite back-end and the table information read from
// PRAGMA table_info, so both describe a column alike. It covers what the structure update creates on
// SQLite (VARCHAR(n), INT, BIGINT, FLOAT, MONEY, DATETIME, TEXT, IMAGE) and the names the table
// information knows; further names that hold numbers, dates or bytes map to those types instead of text.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FieldType.h"

#include <QString>
#include <QStringView>

namespace mv::db {

struct SqliteDeclaredType {
    TFieldType fieldType = ftString;
    // The field size a data set reports: the declared length of a text type, else 0.
    int size = 0;
    // The declared type has a part in parentheses ...
    bool hasLength = false;
    // ... which is one whole number (not so for "(10,2)" or "(MAX)") ...
    bool lengthIsNumber = false;
    // ... of this value (0 when it is none).
    int declaredLength = 0;
};

// The type name is the text before "(" (trimmed, blanks folded, case ignored); the length is what stands
// between "(" and ")".
//   contains VARCHAR (also NVARCHAR, LONG VARCHAR), CHAR, NCHAR, CHARACTER, STRING -> ftString
//   DATETIME, SMALLDATETIME -> ftDateTime;  DATE -> ftDate;  TIME -> ftTime;  TIMESTAMP -> ftTimeStamp
//   FLOAT, NUMERIC, DOUBLE, DOUBLE PRECISION, REAL, DECIMAL -> ftFloat
//   INTEGER, BIGINT -> ftLargeint (SQLite's integers are 64 bits wide)
//   INT, SMALLINT, TINYINT, MEDIUMINT -> ftInteger (a value beyond 32 bits is still read whole:
//     asLargeInt gives it)
//   MONEY, SMALLMONEY, CURRENCY -> ftCurrency
//   IMAGE, BLOB, BINARY, VARBINARY, LONG BINARY -> ftBlob
//   TEXT, MEMO, CLOB -> ftMemo;  NTEXT -> ftWideMemo
//   BOOLEAN, BOOL, BIT -> ftBoolean
//   any other name -> ftString
// An empty declaration (an expression column) gives ftUnknown: the back-end then types the column by
// its values.
SqliteDeclaredType sqliteDeclaredType(QStringView declared);

// SQLite stores dates as text. Writing: "yyyy-mm-dd hh:nn:ss", with ".zzz" when there are milliseconds.
QString sqliteDateTimeText(TDateTime value);
// Date parameters: "yyyy-mm-dd 00:00:00", the form of the system's SQLite date literals.
QString sqliteDateText(TDateTime value);
// Time parameters: "hh:nn:ss", with ".zzz" when there are milliseconds.
QString sqliteTimeText(TDateTime value);

// Reading: "yyyy-mm-dd", optionally followed by " " or "T" and "hh:nn", "hh:nn:ss" or "hh:nn:ss.f..."
// (a trailing "Z" is ignored), and the German forms "dd.mm.yyyy" and "dd.mm.yyyy hh:nn[:ss]" that
// column defaults of the structure text hold ('30.12.1899'); a time alone ("hh:nn[:ss[.f...]]") gives the
// time of day. False, and value untouched, for anything else or an impossible date.
bool parseSqliteDateTime(QStringView text, TDateTime &value);
// The same from the UTF-8 bytes of a column.
bool parseSqliteDateTime(const char *utf8, qsizetype length, TDateTime &value);

} // namespace mv::db
