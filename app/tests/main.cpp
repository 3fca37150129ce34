/*
 * Hands the command line and six module sets, from platform up to app, to the shared test runner.
 */
#include "app/AppModules.h"
#include "base/BaseModules.h"
#include "controls/ControlsModules.h"
#include "data/DataModules.h"
#include "forms/FormsModules.h"
#include "platform/testing/TestRunner.h"

int main(int argc, char **argv)
{
    // The runner's return value becomes the process exit status, which is how a calling script
    // sees the outcome.
    return mv::testing::runTests(argc, argv,
                                 {&mv::platformModules(), &mv::baseModules(), &mv::dataModules(),
                                  &mv::formsModules(), &mv::controlsModules(), &mv::appModules()},
                                 true);
}
