#include "platform/rtl/Modules.h"

namespace mv {

// Modules of the platform library in link order. Add a line per unit that has global state.
const ModuleList &platformModules()
{
    static const ModuleList list = {};
    return list;
}

} // namespace mv
