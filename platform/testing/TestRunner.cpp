/*
 * Runs a whole GoogleTest program in one process: it settles the Qt platform and sandbox folders,
 * builds one of two application objects, starts the modules, runs the tests and stops the modules.
 * The application exists before any module starts and is destroyed only after the last one
 * stopped.
 */
#include "platform/testing/TestRunner.h"
#include "platform/CrashGuard.h"
#include "platform/TaskDialog.h"
#include "platform/testing/Sandbox.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace mv::testing {

int runTests(int argc, char **argv, const std::vector<const ModuleList *> &modules, bool guarded)
{
    // A platform already set in the environment wins. Qt reads the variable while the application
    // object is built, so this has to come first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // Declared before the application and so destroyed after it, which keeps the folder of the
    // crash log there until the end.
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
