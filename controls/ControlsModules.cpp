#include "controls/ControlsModules.h"

namespace mv {

// Modules of the controls library in link order. Add a line per unit that has global state.
const ModuleList &controlsModules()
{
    static const ModuleList list = {
    };
    return list;
}

} // namespace mv
