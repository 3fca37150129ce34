#pragma once
// Test helper: TNCEValue of a plain value in one call, for tables of cases.
//
//     using mv::testing::intValue;
//     EXPECT_EQ(NCEVToInteger(intValue(5)), 5);
//
// Header only, usable from the tests of every folder.
#include "base/mvhNCEUtils.h"
#include "platform/rtl/DateTime.h"

#include <QString>
#include <cstdint>

namespace mv::testing {

inline TNCEValue intValue(int64_t v)
{
    TNCEValue r;
    NCEVFromInteger(r, v);
    return r;
}

inline TNCEValue doubleValue(double v)
{
    TNCEValue r;
    NCEVFromDouble(r, v);
    return r;
}

inline TNCEValue textValue(const QString &v)
{
    TNCEValue r;
    NCEVFromString(r, v);
    return r;
}

inline TNCEValue boolValue(bool v)
{
    TNCEValue r;
    NCEVFromBoolean(r, v);
    return r;
}

inline TNCEValue dateValue(TDateTime v)
{
    TNCEValue r;
    NCEVFromDateTime(r, v);
    return r;
}

inline TNCEValue nullValue()
{
    TNCEValue r;
    NCEVNull(r);
    return r;
}

} // namespace mv::testing
