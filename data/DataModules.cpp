#include "data/DataModules.h"

#include "data/mvcDBConnection.h"
#include "data/mvuDBCascade.h"
#include "data/mvuDBUtils.h"
#include "data/mvuRepSystem.h"
#include "data/mvuRepUtils.h"

namespace mv {

// Modules of the data library in link order. Add a line per unit that has global state.
const ModuleList &dataModules()
{
    static const ModuleList list = {
        {"mvuRepUtils", startRepUtils, finishRepUtils},
        {"mvuRepSystem", startRepSystem, finishRepSystem},
        {"mvuDBUtils", startDBUtilsInsertUpdate, finishDBUtilsInsertUpdate},
        {"mvcDBConnection", startDBConnection, finishDBConnection},
        {"mvuDBCascade", startDBCascade, finishDBCascade},
    };
    return list;
}

} // namespace mv
