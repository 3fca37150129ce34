#pragma once
// Variants as doubles with fall-backs, and rounding to a fraction.
#include "platform/rtl/Variant.h"

namespace mv {

// 0 for Empty, Null and every value that does not convert to a double (a text that is no number, an
// array); else the double.
double VarToDoubleOrZero(const Variant &V);
// As VarToDoubleOrZero, but 1 in place of every 0 (also for a value that converts to 0): a safe divisor.
double VarToDoubleNonZero(const Variant &V);
// Rounds |Value|'s fraction half up to the nearest 1/Divisor and puts the sign back, so halves round away
// from zero: RoundToFraction(100, 2.125) = 2.13, RoundToFraction(100, -2.125) = -2.13. A Divisor of 0
// raises EConvertError.
double RoundToFraction(int Divisor, double Value);

} // namespace mv
