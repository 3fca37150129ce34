#include "platform/testing/TestRunner.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace mv::testing {

int runTests(int argc, char **argv, const std::vector<const ModuleList *> &modules)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    startModules(modules);
    const int rc = RUN_ALL_TESTS();
    stopModules();
    return rc;
}

} // namespace mv::testing
