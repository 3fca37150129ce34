/*
 * Picks defaults for Variants by their type code and compares two Variants, first by type and then
 * by a rule that fits the type.
 */
#include "base/mvuVarUtils.h"

#include <algorithm>
#include <cmath>

namespace mv {

TDateTime VarToDateTimeDef(const Variant &V, TDateTime Default)
{
    switch (V.varType()) {
    case varInteger:
    case varSingle:
    case varDouble:
    case varDate:
    case varString:
    case varUString:
        return V.toDateTime();
    default:
        return Default;
    }
}

Variant VarCoalesce(const Variant &A, const Variant &B)
{
    return A.isEmpty() || A.isNull() ? B : A;
}

namespace {

// The runtime's SameValue for doubles with the default epsilon: relative to the smaller magnitude.
bool sameDouble(double a, double b)
{
    constexpr double resolution = 1e-15 * 1000;
    // The allowed difference: 1000 and 1000.0000000005 get 1e-9 and count as the same; near zero
    // the floor of 1e-12 applies, so 0 and 5e-13 do too.
    const double epsilon = std::max(std::min(std::fabs(a), std::fabs(b)) * resolution, resolution);
    // With a NaN on either side the difference is NaN and the test false, so NaN is not even the
    // same as itself.
    return a > b ? a - b <= epsilon : b - a <= epsilon;
}

TVarType typeForComparison(const Variant &v)
{
    return v.varType() == varString ? TVarType(varUString) : v.varType();
}

} // namespace

bool VarSameValueTolerant(const Variant &A, const Variant &B)
{
    // Once the types agree, looking at A's type is enough to choose the rule below.
    if (typeForComparison(A) != typeForComparison(B))
        return false;
    switch (A.varType()) {
    case varSingle:
    case varDouble:
    case varCurrency:
        return sameDouble(A.toDouble(), B.toDouble());
    default:
        break;
    }
    if (A.isByteArray()) {
        try {
            const QByteArray a = A.toByteArray(), b = B.toByteArray();
            return a.size() == b.size() && a == b;
        } catch (const std::exception &) {
            return false;
        }
    }
    return VarSameValue(A, B);
}

} // namespace mv
