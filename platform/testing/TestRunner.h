#pragma once
// Shared main of the test programs: creates the QApplication (offscreen under CTest),
// starts the given module lists in order, runs GoogleTest and stops the modules.
#include "platform/rtl/Modules.h"

namespace mv::testing {
// With guarded the application object is the program's own CrashGuardApplication: an exception that
// escapes an event handler then fails the running test, where the program would report it to the user,
// instead of leaving the event loop.
int runTests(int argc, char **argv, const std::vector<const ModuleList *> &modules, bool guarded = false);
} // namespace mv::testing
