/*
 * Keeps a sorted list of named callbacks and runs one with arguments that are already Variants.
 * Each entry carries a TmvEvalCallbackRegister as its object, which holds the expected parameter
 * count and the function. The list lives from startExprUtils to finishExprUtils; outside that span
 * registrations are dropped and calls come back unhandled.
 */
#include "controls/mvuExprUtils.h"

#include "platform/rtl/StringList.h"

#include <memory>

namespace mv {

namespace {

std::unique_ptr<StringList> &callbacks()
{
    static std::unique_ptr<StringList> list;
    return list;
}

} // namespace

TmvEvalCallbackRegister::TmvEvalCallbackRegister(const QString &AName, int32_t AParamCount,
                                                 TmvEvalCallback AProc, TmvEvalCallbackObj AProcObj)
    : FName(AName), FParamCount(AParamCount), FProc(AProc), FProcObj(AProcObj)
{
}

void RegisterEvalCallback(const QString &AName, TmvEvalCallback AProc, int32_t AParamCount)
{
    StringList *list = callbacks().get();
    if (!list)
        return;
    int index = 0;
    if (list->find(AName, index))
        return;
    list->addObject(AName, std::make_shared<TmvEvalCallbackRegister>(AName, AParamCount, AProc));
}

void CallEvalCallback(const QString &AName, const std::vector<Variant> &AArguments, Variant &AResult,
                      bool &AHandled)
{
    AResult = Variant::null();
    AHandled = false;
    StringList *list = callbacks().get();
    int index = 0;
    if (!list || !list->find(AName, index))
        return;
    const auto registration = list->objectAs<TmvEvalCallbackRegister>(index);
    // A wrong number of arguments raises nothing: the call returns with AHandled false and a Null
    // result.
    if (!registration || int64_t(AArguments.size()) != registration->ParamCount())
        return;
    // Set before the callback runs, so it stays true when the callback throws; the last branch
    // takes it back for an entry without a function.
    AHandled = true;
    if (registration->ProcObj())
        AResult = registration->ProcObj()(AArguments);
    else if (registration->Proc())
        AResult = registration->Proc()(AArguments);
    else
        AHandled = false;
}

void ClearEvalCallbacks()
{
    if (callbacks())
        callbacks()->clear();
}

void startExprUtils()
{
    auto list = std::make_unique<StringList>();
    list->setSorted(true);
    list->setDuplicates(TDuplicates::dupIgnore);
    callbacks() = std::move(list);
}

void finishExprUtils()
{
    ClearEvalCallbacks();
    callbacks().reset();
}

} // namespace mv
