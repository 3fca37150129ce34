#pragma once
// External callbacks of the evaluator: functions keyed by name alone (ignoring case) that receive the
// already evaluated arguments as Variants and return a Variant. Registered at start-up (the RTF
// functions use them); at run time only read.
#include "platform/rtl/Event.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace mv {

using TmvEvalCallback = Variant (*)(const std::vector<Variant> &Params);
using TmvEvalCallbackObj = MethodRef<Variant(const std::vector<Variant> &Params)>;

// One registration.
class TmvEvalCallbackRegister {
public:
    TmvEvalCallbackRegister(const QString &AName, int32_t AParamCount, TmvEvalCallback AProc,
                            TmvEvalCallbackObj AProcObj = TmvEvalCallbackObj());
    const QString &Name() const { return FName; }
    int32_t ParamCount() const { return FParamCount; }
    TmvEvalCallback Proc() const { return FProc; }
    const TmvEvalCallbackObj &ProcObj() const { return FProcObj; }

private:
    QString FName;
    int32_t FParamCount;
    TmvEvalCallback FProc;
    TmvEvalCallbackObj FProcObj;
};

// Registers the plain function; a name already registered (ignoring case) keeps its first function and
// the new registration is dropped silently.
void RegisterEvalCallback(const QString &AName, TmvEvalCallback AProc, int32_t AParamCount);
// AResult starts as Null and AHandled as false. A registered name called with exactly its parameter
// count is handled: the method when set, else the plain function, and AResult is what it returned.
void CallEvalCallback(const QString &AName, const std::vector<Variant> &AArguments, Variant &AResult,
                      bool &AHandled);
// Frees every registration.
void ClearEvalCallbacks();

// Module start-up and end: the callback list.
void startExprUtils();
void finishExprUtils();

} // namespace mv
