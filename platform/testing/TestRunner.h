#pragma once
// Shared main of the test programs: creates the QApplication (offscreen under CTest),
// starts the given module lists in order, runs GoogleTest and stops the modules.
#include "platform/rtl/Modules.h"

#include <QApplication>

#include <functional>
#include <memory>

namespace mv::testing {
// Makes the application object; empty: a plain QApplication.
using ApplicationFactory = std::function<std::unique_ptr<QApplication>(int &argc, char **argv)>;
int runTests(int argc, char **argv, const std::vector<const ModuleList *> &modules,
             const ApplicationFactory &makeApplication = {});
} // namespace mv::testing
