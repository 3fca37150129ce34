#pragma once
#include "platform/rtl/Modules.h"

namespace mv {
// Modules of the controls library in link order.
const ModuleList &controlsModules();
} // namespace mv
