#include "forms/FormsModules.h"

namespace mv {

// Modules of the forms library in link order. Add a line per unit that has global state.
const ModuleList &formsModules()
{
    static const ModuleList list = {
    };
    return list;
}

} // namespace mv
