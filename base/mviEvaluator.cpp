/*
 * Holds the global evaluator; start and finish both drop the reference.
 */
#include "base/mviEvaluator.h"

namespace mv {

std::shared_ptr<ImvEvaluator> Evaluator;

void startEvaluatorInterface()
{
    Evaluator.reset();
}

void finishEvaluatorInterface()
{
    Evaluator.reset();
}

} // namespace mv
