#pragma once
// Where the program runs: the command-line switch list, the version, folders by kind, two registered
// window messages, facts about the operating system, the computer and the user name, and the two
// console flags. Everything is set up once at start-up and used from the user-interface thread.
//
// Folders end in "/" and come from ShellFolders.h (XDG locations, each overridable by a QUARLEN_*
// environment variable). Registry values come from the INI-backed stand-in of Registry.h.
#include "platform/ShellFolders.h"
#include "platform/rtl/StringList.h"

#include <QString>
#include <QStringList>

namespace mv {

// ---- Command line -------------------------------------------------------------------------------------

// The switch list of the process (not sorted, names ignore case), one line per argument in order:
// "/name:value" gives "name=value" (split at the first ":"; a later switch of the same name replaces the
// value), "/name" and "/name:" give the bare line "name", any other argument is kept as it is; last comes
// "ExeName=<program path>". Empty before the module has started.
const StringList &CommandLineSwitches();

// The value of the switch, empty when it is missing or has no value. "ExeName" gives the program path.
QString GetCommandLineParam(const QString &Name);
// True when the switch has a value or was given bare.
bool HasCommandLineParam(const QString &Name);
// True when the switch has a non-empty value.
bool CommandLineParamHasValue(const QString &Name);

// Fills Switches from Arguments (argument 0 is the program path) by the rules above. Without
// AKeepPlainArguments an argument that does not begin with "/" is left out (the second switch list of
// mvuAppUtils and the update switches read the command line that way).
void parseCommandLine(const QStringList &Arguments, StringList &Switches, bool AKeepPlainArguments = true);
// The arguments of the process with the full program path as argument 0: those of the application
// object when there is one, else those of /proc/self/cmdline.
QStringList processArguments();
// Builds the process's switch list anew from Arguments (tests; start-up uses processArguments()).
void rebuildCommandLineSwitches(const QStringList &Arguments);

// Console flags, false at start; the program's entry block sets them, the delivery reads them.
extern bool ConsoleMode;
extern bool ConsoleAllocated;

// ---- Version ------------------------------------------------------------------------------------------

// Full path of the program.
QString GetModuleFileNameText();
// The version of the file as "a.b.c.d". Only the program itself carries a version (the project version
// it was built with); any other file gives an empty text.
QString GetFileVersionText(const QString &FileName);
// The program's version, "a.b.c.d".
QString GetAppVersion();
// Version a.b.c.d as a comparable ten-digit text: a*10,000,000 + b*100,000 + c*1,000 + d, missing or
// non-numeric parts counting 0 ("1.2.3.4" -> "0010203004", "2.10" -> "0021000000", "" -> "0000000000").
// Comparable only while b and c stay below 100 and d below 1000: larger parts spill into the next
// place. Each product wraps like a 32-bit integer; a negative sum gets a leading "-".
QString VersionToNumberText(const QString &Version);

// ---- Folders ------------------------------------------------------------------------------------------

// Folder kinds (GetFolderByKind).
enum FolderKind : unsigned char {
    FolderKindNone = 0,
    FolderKindRoamingAppData = 1, // CSIDL_APPDATA
    FolderKindLocalAppData = 2,   // CSIDL_LOCAL_APPDATA
    FolderKindDocuments = 3,      // CSIDL_PERSONAL
    FolderKindCommonAppData = 4,  // CSIDL_COMMON_APPDATA
    FolderKindTemp = 5,           // the temporary folder of the process
    FolderKindDesktop = 6,        // CSIDL_DESKTOP
};

// The shell folder of a CSIDL number with a trailing "/"; empty when it has none.
QString GetSpecialFolderPath(int CSIDL);
// The folder of Kind (1 to 6) with SubFolder appended and a trailing "/"; Force creates the missing
// levels. Empty for any other kind or when the folder is unknown (SubFolder is then not appended).
QString GetFolderByKind(int Kind, const QString &SubFolder, bool Force);
// The common application-data folder with SubFolder, or the program folder when that folder does not
// exist, with a trailing "/" and Tail appended. Create makes the missing levels of the folder and then of
// the whole result, so Tail is created as a folder too.
QString GetCommonDataPath(const QString &SubFolder, const QString &Tail, bool Create);
// A text value under the current user's root of the registry stand-in; Default when the key or the
// value is missing.
QString ReadRegistryString(const QString &Key, const QString &ValueName, const QString &Default);
// The value Name under "\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders" of the
// current user with environment variables expanded; empty when missing. "APPDATA" falls back to the
// roaming application-data folder when the value is missing.
QString GetUserShellFolder(const QString &Name);
// The per-user data folder: the APPDATA shell folder + "/Qesk" (doubled "/" collapsed, no trailing "/").
// Empty when the shell folder is unknown. Created at start-up.
QString GetUserDataFolder();

// ---- Registered window messages -----------------------------------------------------------------------

// Registered at start-up; 0 before. See WindowMessages.h for posting them.
extern int OpenRecordMsg;          // "morvane_open_record"
extern int CloseToolsForUpdateMsg; // "morvane_close_tools_for_update"

// ---- Operating system and host ------------------------------------------------------------------------

// Facts about the Windows version the library was written for. On Linux every one is false.
struct WindowsVersionFacts {
    bool win9x = false;
    bool win95 = false;
    bool win98 = false;
    bool winMe = false;
    bool winNT = false;
    bool win2000 = false;
    bool winNTAbove4 = false;
    bool winXP = false;
    bool winXPOrLater = false;
    bool win2000OrXP = false;
    bool winVista = false;
    bool winVistaOrLater = false;
    bool win7 = false;
    bool win7OrLater = false;
    bool win8 = false;
    bool laterThan7 = false;
};

// The facts for a platform identifier (1 9x, 2 NT, anything else neither) and version.
WindowsVersionFacts windowsVersionFactsFor(int PlatformId, int Major, int Minor);
// The facts detected at start-up.
const WindowsVersionFacts &WindowsVersion();
// True when a 32-bit process runs under WOW64; always false here.
extern bool RunningOnWow64;
// Fills the facts and RunningOnWow64 (start-up).
void DetectWindowsVersion();

// The computer's name; the name of the user the program runs as.
QString GetComputerNameText();
QString GetUserNameText();

// ---- Module start-up, in this order --------------------------------------------------------------------

void startVersionFolders(); // creates the per-user data folder, ignoring errors
void startCommandLine();    // builds the switch list
void finishCommandLine();
void startWindowMessages();  // registers both messages
void startOperatingSystem(); // detects the facts

} // namespace mv
