#pragma once
// Variant defaults and a comparison that respects the Variant type.
#include "platform/rtl/Variant.h"

namespace mv {

// Default for Null and for every type other than Integer, Single, Double, Date, ANSI and Unicode string
// (so Empty, Int64 and OLE strings give Default too); those types convert as Variants do, and a string
// that is no date raises.
TDateTime VarToDateTimeDef(const Variant &V, TDateTime Default);
// A copy of A unless A is Empty or Null, else a copy of B.
Variant VarCoalesce(const Variant &A, const Variant &B);
// False when the Variant types differ (an ANSI and a Unicode string count as one type, an OLE string
// does not; Integer 1 and Double 1.0 differ). Singles, doubles and currencies are the same within the
// runtime's relative tolerance for doubles (1e-12); byte arrays by size and then byte by byte; every other
// type by VarSameValue, which raises where it does (arrays of Variants).
bool VarSameValueTolerant(const Variant &A, const Variant &B);

} // namespace mv
