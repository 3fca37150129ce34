#include "base/BaseModules.h"

namespace mv {

// Modules of the base library in link order. Add a line per unit that has global state.
const ModuleList &baseModules()
{
    static const ModuleList list = {
    };
    return list;
}

} // namespace mv
