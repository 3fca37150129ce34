#pragma once
// The expression-evaluator interface and the global evaluator. The base library reaches the expression
// language only through it: the number texts beginning with "=" are computed by the global evaluator,
// which the evaluator's own module sets at start-up.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Interface.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace mv {

class ImvEvaluator : public virtual IInterface {
public:
    // The result of the last evaluation in the type asked for.
    virtual QString AsString() = 0;
    virtual double AsFloat() = 0;
    virtual TDateTime AsDateTime() = 0;
    virtual int64_t AsInteger() = 0;
    virtual bool AsBoolean() = 0;
    virtual Variant AsVariant() = 0;
    // Parses and keeps the expression.
    virtual bool Evaluate(const QString &AText) = 0;
};

// The global evaluator; empty until the expression evaluator's module sets it, cleared at its end.
extern std::shared_ptr<ImvEvaluator> Evaluator;

// Module start-up and end: both clear the global evaluator.
void startEvaluatorInterface();
void finishEvaluatorInterface();

} // namespace mv
