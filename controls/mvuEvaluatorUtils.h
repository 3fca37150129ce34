#pragma once
// The evaluator's function registry: native functions keyed by name (ignoring case) and parameter count.
// A function receives the parsed parameter nodes and returns the node that stands for the call. The
// function library fills the registry at start-up; at run time it is only read.
#include "controls/mvuExpressions.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace mv {

class TXEvaluator;

// The key of a registered function; Count -1 marks a variable number of parameters.
struct TRegIndex {
    QString Name;
    int32_t Count = 0;
};

// Equal when the names are equal ignoring case and the counts are equal. The hash is lookup3 of the
// upper-cased name's UTF-16 bytes (ASCII letters upper-cased), chained as seed into lookup3 of the
// count's four bytes.
class TRegIndexComparer {
public:
    bool Equals(const TRegIndex &Left, const TRegIndex &Right) const;
    uint32_t GetHashCode(const TRegIndex &Value) const;
    bool operator()(const TRegIndex &Left, const TRegIndex &Right) const { return Equals(Left, Right); }
    size_t operator()(const TRegIndex &Value) const { return GetHashCode(Value); }
};

// Gets the evaluator and the call's parameters (null when the name stood without parentheses) and
// returns the node for the call, or null to decline. The parameter list stays with the parser.
using TEvaluatorFunction = std::unique_ptr<TExpression> (*)(TXEvaluator *Evaluator,
                                                            TParameterList *ParameterList);
// Maps the actual parameter count to the count the function is registered with.
using TRegSpecialCheck = int32_t (*)(int32_t ActualCount);

// Adds the function under (name, count); AddEvaluatorFunction does the adding and raises Exception
// "Procedure %s Count %d is already registered" for a key that is present.
void RegisterEvaluatorFunction(const QString &AName, TEvaluatorFunction AFunction, int32_t ACount);
void AddEvaluatorFunction(const QString &AName, TEvaluatorFunction AFunction, int32_t ACount);
// A special check for a name (ignoring case); a second one for the same name raises EListError.
void RegisterSpecialCheck(const QString &AName, TRegSpecialCheck ACheck);
// The function for a call with ActualCount parameters, after the name's special check; null when none.
TEvaluatorFunction FindEvaluatorFunction(const QString &AName, int32_t ActualCount);
// The check of the variable-count functions: 2 or more give -1, fewer 0.
int32_t VariableCountCheck(int32_t ActualCount);

// Module start-up and end: the registry and the special checks.
void startEvaluatorUtils();
void finishEvaluatorUtils();

} // namespace mv
