#pragma once
// The one table of German readings of technical errors: the English texts of SQLite, Qt, the office, libzip
// and the system, and the system's error numbers. The program's messages and the updater's reports read
// their reasons here.
//
// Qt Core only: the updater links this piece without the rest of the library.
#include <QString>

namespace mv {

// Error texts of SQLite, the office, the operating system and libzip are English and tell the user
// nothing. GermanErrorReason gives the German reading of such a text: what failed and what the user can
// do, as whole sentences; empty when ATechnical holds none of the known texts (matched ignoring case; the
// first entry of the table that occurs wins, so "unable to open database file (Is a directory)" reads as
// a folder in the file's place).
QString GermanErrorReason(const QString &ATechnical);

// The German reason of a system error number (errno) as one clause without a full stop, for a message
// that ends with it: "Auf dem Datenträger ist nicht genug Platz" for ENOSPC and EDQUOT. A number the
// table does not know is named by its number, never by the system's English text; 0 reads as an
// unknown cause.
QString systemErrorReason(int error);

// The same short clause for a technical text (a Qt error string such as "Permission denied"); empty when
// the table does not know it.
QString technicalErrorReason(const QString &technical);

} // namespace mv
