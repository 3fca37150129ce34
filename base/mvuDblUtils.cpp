/*
 * Converts variants to doubles with a fall-back in place of a raised error, and rounds magnitudes
 * to a fraction before restoring the sign.
 */
#include "base/mvuDblUtils.h"

#include <cmath>

namespace mv {

double VarToDoubleOrZero(const Variant &V)
{
    if (V.isEmpty() || V.isNull())
        return 0;
    try {
        return V.toDouble();
    } catch (const std::exception &) {
        return 0;
    }
}

double VarToDoubleNonZero(const Variant &V)
{
    const double value = VarToDoubleOrZero(V);
    return value == 0 ? 1 : value;
}

double RoundToFraction(int Divisor, double Value)
{
    // The division by zero would give NaN silently.
    if (Divisor == 0)
        throw EConvertError(QStringLiteral("RoundToFraction: Der Teiler darf nicht 0 sein"));
    double whole = 0;
    const double fraction = std::modf(std::fabs(Value), &whole);
    // For Divisor 4 and 2.4, 0.4 * 4 + 0.5 is 2.1, cut to 2, so the result is 2 + 2 / 4 = 2.5.
    const double rounded = whole + std::trunc(fraction * Divisor + 0.5) / Divisor;
    return Value < 0 ? -rounded : rounded;
}

} // namespace mv
