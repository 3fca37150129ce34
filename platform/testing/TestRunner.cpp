#include "platform/testing/TestRunner.h"
#include "platform/CrashGuard.h"
#include "platform/TaskDialog.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace mv::testing {

namespace {

// Every folder the program may write to points into one temporary folder per test run,
// so no test touches the user's real configuration or data.
void redirectFolders(const QString &root)
{
    const struct {
        const char *variable;
        const char *sub;
    } folders[] = {
        {"QUARLEN_APPDATA", "appdata"},     {"QUARLEN_LOCALAPPDATA", "localappdata"},
        {"QUARLEN_DOCUMENTS", "documents"}, {"QUARLEN_COMMONDATA", "commondata"},
        {"QUARLEN_TEMP", "temp"},           {"QUARLEN_DESKTOP", "desktop"},
        {"XDG_CONFIG_HOME", "xdgconfig"},   {"XDG_DATA_HOME", "xdgdata"},
        {"XDG_CACHE_HOME", "xdgcache"},
    };
    for (const auto &folder : folders) {
        const QString path = root + QLatin1Char('/') + QLatin1String(folder.sub);
        QDir().mkpath(path);
        qputenv(folder.variable, QFile::encodeName(path));
    }
    // Qt wants a private runtime folder; without one it warns in every test program.
    const QString runtime = root + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

} // namespace

int runTests(int argc, char **argv, const std::vector<const ModuleList *> &modules, bool guarded)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir sandbox;
    if (sandbox.isValid())
        redirectFolders(sandbox.path());
    std::unique_ptr<QApplication> app;
    if (guarded) {
        app = std::make_unique<CrashGuardApplication>(argc, argv);
        setCrashLogFile(sandbox.path() + QStringLiteral("/crash.log"));
        CrashActions actions;
        actions.startProgram = [](const QString &, const QStringList &) { return false; };
        actions.quit = [](int exitCode) {
            ADD_FAILURE() << "the crash layer ended the program: " << exitCode;
        };
        setCrashActions(actions);
        // Ahead of the handlers the modules register: no crash dialog in a test run.
        registerCrashHandler([](CrashReport &report, bool &handled) {
            ADD_FAILURE() << "exception reached the event loop: " << report.className().toStdString() << ": "
                          << report.message().toStdString() << "\n"
                          << report.stackTrace().toStdString();
            handled = true;
        });
    } else {
        app = std::make_unique<QApplication>(argc, argv);
    }
    startModules(modules);
    // A message box that a test did not expect must not wait for a click.
    setTaskDialogsUnattended(true);
    const int rc = RUN_ALL_TESTS();
    stopModules();
    return rc;
}

} // namespace mv::testing
