#pragma once
#include "platform/rtl/Modules.h"

namespace mv {
// Modules of the data library in link order.
const ModuleList &dataModules();
} // namespace mv
