/*
 * Builds the table that ties the name of each base library unit to its start function and, where
 * it has one, its finish function. Nothing runs here: the rows only refer to the functions, and
 * the calls are left to whoever walks the list from baseModules(). A row's position carries
 * meaning, so a new unit belongs where its link order puts it, not simply at the end. One unit may
 * take several rows, as mvuAppEnvironment does with four, of which only CommandLine has something
 * to finish.
 */
#include "base/BaseModules.h"

#include "base/mvfBugReportForm.h"
#include "base/mvhAppConsts.h"
#include "base/mvhDBUtils.h"
#include "base/mvhNCEUtils.h"
#include "base/mvhSysConsts.h"
#include "base/mviCommon.h"
#include "base/mviDataSet.h"
#include "base/mviEvaluator.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuAppHelper.h"
#include "base/mvuAppUtils.h"
#include "base/mvuCaptionTerms.h"
#include "base/mvuDebugLog.h"
#include "base/mvuExceptionUtils.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuHTMLUtils.h"
#include "base/mvuMessageBinder.h"
#include "base/mvuMessages.h"
#include "base/mvuStrUtils.h"
#include "base/mvuSysUtils.h"
#include "base/mvuTranslationSystem.h"
#include "base/mvuUITools.h"
#include "base/mvuVariantJSON.h"
#include "base/uTools.h"

namespace mv {

// Modules of the base library in link order. Add a line per unit that has global state.
const ModuleList &baseModules()
{
    // The list is built on the first call rather than at program load, so a caller that runs
    // during the static initialisation of another unit still gets a complete table. A nullptr in
    // the third place means the row has no finish step, so a walker has to check for it before
    // calling.
    static const ModuleList list = {
        {"mvuStrUtils", startStrUtils, finishStrUtils},
        {"mvuCaptionTerms", startCaptionTerms, finishCaptionTerms},
        {"mvuAppEnvironment.VersionFolders", startVersionFolders, nullptr},
        {"mvuAppEnvironment.CommandLine", startCommandLine, finishCommandLine},
        {"mvuAppEnvironment.WindowMessages", startWindowMessages, nullptr},
        {"mvuAppEnvironment.OperatingSystem", startOperatingSystem, nullptr},
        {"mvuDebugLog", startDebugLog, finishDebugLog},
        {"mvuMessages", startMessages, finishMessages},
        {"mvuMessageBinder", startMessageBinder, finishMessageBinder},
        {"mvuExceptionUtils", startExceptionUtils, finishExceptionUtils},
        {"mvfBugReportForm", startBugReportForm, finishBugReportForm},
        {"mvhSysConsts", startSysConsts, finishSysConsts},
        {"mvuSysUtils", startSysUtils, finishSysUtils},
        {"mvhAppConsts", startAppConsts, finishAppConsts},
        {"mvuUITools", startUITools, finishUITools},
        {"mvuVariantJSON", startVariantJSON, finishVariantJSON},
        {"mvhDBUtils", startDBUtilsHeader, nullptr},
        {"mviDataSet", startDataSetInterfaces, finishDataSetInterfaces},
        {"mviCommon", startCommonInterfaces, finishCommonInterfaces},
        {"mviEvaluator", startEvaluatorInterface, finishEvaluatorInterface},
        {"mvhNCEUtils", startNCEUtils, finishNCEUtils},
        {"mvuFormatUtils", startFormatUtils, finishFormatUtils},
        {"mvuAppUtils", startAppUtils, finishAppUtils},
        {"mvuAppHelper", startAppHelper, finishAppHelper},
        {"uTools", startTools, finishTools},
        {"mvuTranslationSystem", startTranslationSystem, finishTranslationSystem},
        {"mvuHTMLUtils", startHTMLUtils, finishHTMLUtils},
    };
    // The reference points to the one static list, which lasts until the statics are destroyed at
    // program exit. Callers share it and must not free it.
    return list;
}

} // namespace mv
