#include "base/BaseModules.h"
#include "controls/ControlsModules.h"
#include "data/DataModules.h"
#include "forms/FormsModules.h"
#include "platform/testing/TestRunner.h"

int main(int argc, char **argv)
{
    // Under the program's application object: an exception escaping an event handler of a control fails
    // the test instead of opening the crash report.
    return mv::testing::runTests(argc, argv,
                                 {&mv::platformModules(), &mv::baseModules(), &mv::dataModules(),
                                  &mv::formsModules(), &mv::controlsModules()},
                                 true);
}
