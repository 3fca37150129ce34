#pragma once
// The expression language's function library: about a hundred functions for numbers, dates, texts,
// name=value lists, persons and addresses, phone numbers, passwords, position tables, lookup lists,
// application values, database lookups and payment data, registered in the evaluator's function registry
// under their upper-case names and parameter counts.
//
// Each function reads its parameters once in a fixed type, hands them to a routine of the base library
// and returns a literal at once, so library calls are computed while the text is parsed, not when the
// result is read. A reading the parameter does not allow raises EExpression; conversions raise their own
// errors; either ends the evaluation with LastError set. Nothing here catches.
//
// SQLPEEK, VARREPLACE and VARREPLACERTF take two or more parameters (special check VariableCountCheck);
// with fewer they are not found and the name falls through to the evaluator's later steps.
// The parser's own COPY and the evaluator's DATE constant come first, so the registered COPY (2 and 3
// parameters) and DATE (no parameters) are only reached through the registry itself.

namespace mv {

// Module start-up: registers the three special checks, then every function. A duplicate registration
// raises and aborts the start-up.
void startEvaluatorReg();

} // namespace mv
