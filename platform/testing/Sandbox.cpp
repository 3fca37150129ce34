/*
 * Walks a fixed table of environment variables, makes a folder under root for each and sets the
 * variable to its path, then does the same for Qt's runtime folder. The settings belong to the
 * whole process, so the call has to come before code that reads them.
 */
#include "platform/testing/Sandbox.h"

#include <QDir>
#include <QFile>

namespace mv::testing {

void redirectFolders(const QString &root)
{
    const struct {
        const char *variable;
        const char *sub;
    } folders[] = {
        {"QUARLEN_APPDATA", "appdata"},     {"QUARLEN_LOCALAPPDATA", "localappdata"},
        {"QUARLEN_DOCUMENTS", "documents"}, {"QUARLEN_COMMONDATA", "commondata"},
        {"QUARLEN_TEMP", "temp"},           {"QUARLEN_DESKTOP", "desktop"},
        {"QUARLEN_CACHE", "cache"},
        {"XDG_CONFIG_HOME", "xdgconfig"},   {"XDG_DATA_HOME", "xdgdata"},
        {"XDG_CACHE_HOME", "xdgcache"},
    };
    for (const auto &folder : folders) {
        // With root "/tmp/t" the entry for QUARLEN_CACHE gives "/tmp/t/cache".
        const QString path = root + QLatin1Char('/') + QLatin1String(folder.sub);
        QDir().mkpath(path);
        qputenv(folder.variable, QFile::encodeName(path));
    }
    // Qt wants a private runtime folder; without one it warns in every program.
    const QString runtime = root + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    // Qt expects this folder to be open to its owner alone, which mkpath by itself does not
    // ensure.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

} // namespace mv::testing
