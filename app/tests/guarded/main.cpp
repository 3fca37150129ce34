// The test runner of the widget tests that run under the program's own application object: an exception
// that escapes an event handler goes to the crash layer, as in the program.
#include "app/AppModules.h"
#include "base/BaseModules.h"
#include "controls/ControlsModules.h"
#include "data/DataModules.h"
#include "forms/FormsModules.h"
#include "platform/testing/TestRunner.h"

int main(int argc, char **argv)
{
    return mv::testing::runTests(argc, argv,
                                 {&mv::platformModules(), &mv::baseModules(), &mv::dataModules(),
                                  &mv::formsModules(), &mv::controlsModules(), &mv::appModules()},
                                 true);
}
