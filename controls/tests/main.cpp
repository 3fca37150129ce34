#include "base/BaseModules.h"
#include "controls/ControlsModules.h"
#include "data/DataModules.h"
#include "forms/FormsModules.h"
#include "platform/CrashGuard.h"
#include "platform/testing/TestRunner.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // The controls run under the program's application object. An exception that escapes one of their
    // event handlers would open the crash report there; here it fails the test at once. Registered before
    // the modules start, this handler comes before the report dialog's.
    mv::registerCrashHandler([](mv::CrashReport &report, bool &handled) {
        ADD_FAILURE() << "an exception reached the crash layer: " << report.className().toStdString() << ": "
                      << report.message().toStdString();
        handled = true;
    });
    return mv::testing::runTests(argc, argv,
                                 {&mv::platformModules(), &mv::baseModules(), &mv::dataModules(),
                                  &mv::formsModules(), &mv::controlsModules()},
                                 true);
}
