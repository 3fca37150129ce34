#pragma once
// Shared main of the test programs: creates the QApplication (offscreen under CTest),
// starts the given module lists in order, runs GoogleTest and stops the modules.
#include "platform/rtl/Modules.h"

namespace mv::testing {
// With crashGuarded the application object is the program's own CrashGuardApplication, so window tests
// meet exceptions from event handlers the way the program does.
int runTests(int argc, char **argv, const std::vector<const ModuleList *> &modules,
             bool crashGuarded = false);
} // namespace mv::testing
