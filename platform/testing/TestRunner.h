#pragma once
// Shared main of the test programs: creates the QApplication (offscreen under CTest),
// starts the given module lists in order, runs GoogleTest and stops the modules.
#include "platform/rtl/Modules.h"

namespace mv::testing {
int runTests(int argc, char **argv, const std::vector<const ModuleList *> &modules);
} // namespace mv::testing
