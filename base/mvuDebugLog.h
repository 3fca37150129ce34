#pragma once
// The debug log and the SQL error log: plain UTF-8 text files, "\r\n" line ends, appended under one mutex
// from any thread.
//
// - The application debug file is "appdebug.log" in the program folder (switch APPDEBUGFILE gives another
//   path); DebugLog writes to it entries up to the level of switch DEBUGLEVEL (default 0: nothing).
// - "sqlerrors.log" receives every failed statement. It lies in the sub-folder "appdebug" of the
//   temporary folder when that folder exists and belongs to the user running the program, else in the
//   program folder.
// - When the program folder cannot be written (an installed program), both files lie in the private log
//   folder instead: "morvane/log" in the local application-data folder.
//
// The files can hold patient data: folders that the log creates are 0700, files are created 0600, and
// entries are appended (O_APPEND) without ever following a symbolic link. A failing append loses the
// entry silently.
#include "platform/rtl/Exception.h"
#include "platform/rtl/SysUtils.h"

#include <QString>
#include <QStringList>

namespace mv {

// The highest level of DebugLog entries written; 0 unless switch DEBUGLEVEL says otherwise (a value that
// is no number counts as 1).
extern int DebugLevel;

// When DebugLevel is at least Level, appends Fmt formatted with Args as a time-stamped line to the
// application debug file. Without arguments Fmt is written as it stands. When formatting raises, the
// line is "Exception: " and the message.
void DebugLog(int Level, const QString &Fmt, const FormatArgs &Args = {});

// Appends one entry to FileName: with WithTime the local time as "dd.mm.yy hh:nn:ss " first, then Text,
// then with WithLineEnd "\r\n". An empty name means "Debug.txt" in the private log folder. Never raises.
void AppendToLogFile(const QString &FileName, const QString &Text, bool WithTime, bool WithLineEnd);

// Appends one entry for a failed statement to the SQL error file (nothing when that path is empty):
//   <short time stamp>Datum/Zeit: dd.mm.yyyy hh:nn:ss
//   Error: <class name> (<message>)      -- "Error: " alone when E is null
//   ASQL:
//   <the statement as given>
void LogSQLError(const Exception *E, const QString &SQL);

// The paths worked out at start-up.
QString AppDebugFileName();   // the application debug file
QString SQLErrorFileName();   // the SQL error file
QString DebugFileName();      // "DEBUG.LOG" in the program folder (switch DEBUGFILE); nothing writes to it
QString ExceptionsFileName(); // "EXCEPTIONS.LOG" in the program folder; nothing writes to it
QString DebugLogFolder();     // the private log folder, with a trailing "/" (created when first needed)

// Works the paths and DebugLevel out anew from a program folder, a temporary folder and the program's
// arguments (argument 0 is the program itself); start-up passes the real ones. Arguments are compared at
// their start, ignoring case, with "/DEBUGLEVEL:", "/DEBUGFILE:" and "/APPDEBUGFILE:"; a later one wins.
void rebuildDebugLog(const QString &ProgramFolder, const QString &TempFolder, const QStringList &Arguments);

// True when Folder is a real folder (no symbolic link) owned by the user running the program.
bool isOwnFolder(const QString &Folder);

void startDebugLog();
void finishDebugLog();

} // namespace mv
