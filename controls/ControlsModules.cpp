/*
 * Supplies the ordered table of units in the controls library that have global state, each with
 * its name and its start and finish functions.
 */
#include "controls/ControlsModules.h"

#include "controls/cControls.h"
#include "controls/cNCEdit.h"
#include "controls/cPolyInput.h"
#include "controls/mvcEvaluator.h"
#include "controls/mvcNewEdit.h"
#include "controls/mvcPIData.h"
#include "controls/mvuAppValues.h"
#include "controls/mvuEvaluatorReg.h"
#include "controls/mvuEvaluatorUtils.h"
#include "controls/mvuExprUtils.h"
#include "controls/mvuExpressions.h"
#include "controls/mvuRTFUtils.h"

namespace mv {

// Modules of the controls library in link order. Add a line per unit that has global state.
const ModuleList &controlsModules()
{
    // Built on the first call and shared by later ones, so callers may keep the reference. A
    // nullptr in the third place marks a unit that names no finish function. The order of the
    // lines is part of the contract: a new unit belongs at its link position, not simply at the
    // end.
    static const ModuleList list = {
        {"mvuExpressions", startExpressions, nullptr},
        {"mvuEvaluatorUtils", startEvaluatorUtils, finishEvaluatorUtils},
        {"mvuExprUtils", startExprUtils, finishExprUtils},
        {"mvcPIData", startPIData, finishPIData},
        {"mvuRTFUtils", startRTFUtils, finishRTFUtils},
        {"mvcEvaluator", startEvaluator, finishEvaluator},
        {"mvuEvaluatorReg", startEvaluatorReg, nullptr},
        {"mvuAppValues", startAppValues, finishAppValues},
        {"cControls", startControls, nullptr},
        {"cNCEdit", startNCEdit, finishNCEdit},
        {"cPolyInput", startPolyInput, finishPolyInput},
        {"mvcNewEdit", startNewEdit, finishNewEdit},
    };
    return list;
}

} // namespace mv
