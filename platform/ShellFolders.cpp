/*
 * Turns folder numbers into paths, with an environment variable taking precedence over the
 * standard location. Paths that are found end in a slash, so callers can append a file name
 * directly. The variables are read on each call, so a change takes effect with the next one.
 */
#include "platform/ShellFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace mv {

namespace {

QString withTrailingSlash(const QString &path)
{
    // An empty path has to stay empty: with a slash added, an unknown location would turn into the
    // root of the file system.
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

// The override variable if set, else the standard location.
QString folderOf(const char *variable, QStandardPaths::StandardLocation location)
{
    const QString overridden = qEnvironmentVariable(variable);
    if (!overridden.isEmpty())
        return withTrailingSlash(QDir::fromNativeSeparators(overridden));
    return withTrailingSlash(QStandardPaths::writableLocation(location));
}

} // namespace

QString shellFolderPath(int csidl)
{
    switch (csidl) {
    case CSIDL_APPDATA:
        return folderOf("QUARLEN_APPDATA", QStandardPaths::GenericConfigLocation);
    case CSIDL_LOCAL_APPDATA:
        return folderOf("QUARLEN_LOCALAPPDATA", QStandardPaths::GenericDataLocation);
    case CSIDL_PERSONAL:
        return folderOf("QUARLEN_DOCUMENTS", QStandardPaths::DocumentsLocation);
    case CSIDL_COMMON_APPDATA:
        // Shares its standard location with CSIDL_LOCAL_APPDATA, so the two are the same folder
        // unless a variable separates them.
        return folderOf("QUARLEN_COMMONDATA", QStandardPaths::GenericDataLocation);
    case CSIDL_DESKTOP:
        return folderOf("QUARLEN_DESKTOP", QStandardPaths::DesktopLocation);
    default:
        return QString();
    }
}

QString processTempPath()
{
    // Repeats the steps of folderOf because the fallback here is QDir::tempPath and not a
    // QStandardPaths location.
    const QString overridden = qEnvironmentVariable("QUARLEN_TEMP");
    if (!overridden.isEmpty())
        return withTrailingSlash(QDir::fromNativeSeparators(overridden));
    return withTrailingSlash(QDir::tempPath());
}

QString processCachePath()
{
    return folderOf("QUARLEN_CACHE", QStandardPaths::GenericCacheLocation);
}

} // namespace mv
