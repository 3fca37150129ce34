#pragma once
#include "platform/rtl/Modules.h"

namespace mv {
// Modules of the program's own units in link order (started after those of platform, base, data, forms
// and controls).
const ModuleList &appModules();
} // namespace mv
