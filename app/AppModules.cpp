/*
 * Names each unit of the program together with the routines that start and finish it; a unit that
 * needs only one of the two has a null pointer in the other place.
 */
#include "app/AppModules.h"

#include "app/FeedbackWizardForm.h"
#include "app/LetterOffice.h"
#include "app/MainForm.h"
#include "app/ScriptedRun.h"
#include "app/SettingsForm.h"
#include "app/UpdateRecovery.h"
#include "app/WelcomeForm.h"
#include "app/auAutoUpgrader.h"
#include "app/mvuMedNetParticipants.h"

namespace mv {

// Modules of the program's units in link order. Add a line per unit that has global state.
const ModuleList &appModules()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for its callers.
    static const ModuleList list = {
        {"ScriptedRun", startScriptedRun, finishScriptedRun},
        {"UpdateRecovery", recoverInterruptedUpdateAtStart, nullptr},
        {"mvuMedNetParticipants", nullptr, finishMedNetParticipants},
        {"frmWelcomeForm", startWelcomeForm, finishWelcomeForm},
        {"frmSettingsForm", startSettingsForm, finishSettingsForm},
        {"LetterOffice", nullptr, finishLetterOffice},
        {"frmFeedbackWizardForm", startFeedbackWizardForm, nullptr},
        {"auAutoUpgrader", startAutoUpgrader, finishAutoUpgrader},
        {"frmMainForm", startMainForm, finishMainForm},
    };
    return list;
}

} // namespace mv
