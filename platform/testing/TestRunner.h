#pragma once
// Shared main of the test programs: creates the QApplication (offscreen under CTest),
// starts the given module lists in order, runs GoogleTest and stops the modules.
#include "platform/rtl/Modules.h"

namespace mv::testing {
// crashGuard: the program's own application object (CrashGuardApplication) instead of a plain
// QApplication, so that widget tests meet exceptions from event handlers the way the program does.
int runTests(int argc, char **argv, const std::vector<const ModuleList *> &modules, bool crashGuard = false);
} // namespace mv::testing
