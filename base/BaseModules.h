#pragma once
#include "platform/rtl/Modules.h"

namespace mv {
// Modules of the base library in link order.
const ModuleList &baseModules();
} // namespace mv
