#pragma once
// Where the shell's special folders lie on Linux. Each folder comes from the XDG locations unless an
// environment variable names another one, so tests and deployments choose where data lives:
//   CSIDL_APPDATA         roaming application data    XDG config home     QUARLEN_APPDATA
//   CSIDL_LOCAL_APPDATA   local application data      XDG data home       QUARLEN_LOCALAPPDATA
//   CSIDL_PERSONAL        the user's documents        XDG documents       QUARLEN_DOCUMENTS
//   CSIDL_COMMON_APPDATA  common application data     XDG data home       QUARLEN_COMMONDATA
//   CSIDL_DESKTOP         the desktop                 XDG desktop         QUARLEN_DESKTOP
//   (temporary folder)                                QDir::tempPath()    QUARLEN_TEMP
//   (cache folder)                                    XDG cache home      QUARLEN_CACHE
// An empty variable counts as not set.
#include <QString>

namespace mv {

// The shell's folder numbers that the system asks for.
constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;

// The folder of a CSIDL number with a trailing "/"; empty for a number without a counterpart here or when
// the location is unknown. The folder is not created.
QString shellFolderPath(int csidl);

// The temporary folder of the process with a trailing "/".
QString processTempPath();

// The user's cache folder with a trailing "/": what the program keeps only to be quicker next time, and
// may lose. Not created.
QString processCachePath();

} // namespace mv
