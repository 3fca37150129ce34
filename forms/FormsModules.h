#pragma once
#include "platform/rtl/Modules.h"

namespace mv {
// Modules of the forms library in link order.
const ModuleList &formsModules();
} // namespace mv
