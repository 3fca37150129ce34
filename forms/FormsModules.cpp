/*
 * Builds one table that pairs the name of each listed unit with its start and finish functions,
 * and hands it out by const reference. None of those functions is called here; the table only
 * makes them available to whoever walks it. The position of a row carries meaning, because the
 * list stands in link order.
 */
#include "forms/FormsModules.h"

#include "forms/mvcAlphaImgLst.h"
#include "forms/mvcImageList.h"
#include "forms/mvcRzFrameCtrl.h"
#include "forms/mvmSystemActions.h"
#include "forms/mvuColorSystem.h"
#include "forms/mvuDDSystem.h"
#include "forms/mvuEvents.h"
#include "forms/mvuPatchDevExpressTextHint.h"
#include "forms/mvuPictureHelper.h"
#include "forms/mvuSearchSystem.h"
#include "forms/mvuSearchSystemCustomProvider.h"
#include "forms/uColPgControl.h"
#include "forms/uForms.h"
#include "forms/uSmartHelp.h"

namespace mv {

// Modules of the forms library in link order. Add a line per unit that has global state.
const ModuleList &formsModules()
{
    // A function-local static is built on the first call, so the table is ready even if another
    // unit's static initialiser asks for it.
    static const ModuleList list = {
        {"mvuColorSystem", startColorSystem, finishColorSystem},
        {"mvuEvents", startEvents, finishEvents},
        {"uSmartHelp", startSmartHelp, finishSmartHelp},
        {"uForms", startForms, finishForms},
        {"mvcImageList", startImageList, finishImageList},
        {"mvcRzFrameCtrl", startRzFrameCtrl, finishRzFrameCtrl},
        {"mvcAlphaImgLst", startAlphaImgLst, finishAlphaImgLst},
        {"mvuPictureHelper", startPictureHelper, finishPictureHelper},
        {"uColPgControl", startColPgControl, finishColPgControl},
        {"mvuPatchDevExpressTextHint", startPatchDevExpressTextHint, finishPatchDevExpressTextHint},
        {"mvmSystemActions", startSystemActions, finishSystemActions},
        {"mvuDDSystem", startDDSystem, finishDDSystem},
        {"mvuSearchSystem", startSearchSystem, finishSearchSystem},
        {"mvuSearchSystemCustomProvider", startSearchSystemCustomProvider, finishSearchSystemCustomProvider},
    };
    // Each call returns this same object, so callers may keep the reference while the program
    // runs.
    return list;
}

} // namespace mv
