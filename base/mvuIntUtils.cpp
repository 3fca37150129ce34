/*
 * Compares two integers and reads text as an integer, giving 0 rather than raising.
 */
#include "base/mvuIntUtils.h"

#include "platform/rtl/SysUtils.h"

namespace mv {

int IntMin(int A, int B)
{
    return A < B ? A : B;
}

int IntMax(int A, int B)
{
    return A > B ? A : B;
}

int StrToIntOrZero(const QString &Text)
{
    return StrToIntDef(QLatin1Char('0') + Trim(Text), 0);
}

} // namespace mv
