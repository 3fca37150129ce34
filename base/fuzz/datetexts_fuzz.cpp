// Date, number and ISO 8601 texts on any input, through every reader of the runtime and the library.
#include "base/BaseModules.h"
#include "base/mvuDateUtils.h"
#include "base/mvuFormatUtils.h"
#include "base/mvuIntUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testing/FuzzSupport.h"

#include <cmath>

using namespace mv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    mv::fuzzing::startOnce({&platformModules(), &baseModules()});
    const QString text = mv::fuzzing::textOf(data, size);
    TDateTime date = 0;
    double number = 0;
    int int32 = 0;
    int64_t int64 = 0;
    Currency currency;
    bool flag = false;
    TryStrToDate(text, date);
    TryStrToTime(text, date);
    TryStrToDateTime(text, date);
    TryStrToFloat(text, number);
    TryStrToCurr(text, currency);
    TryStrToInt(text, int32);
    TryStrToInt64(text, int64);
    TryStrToBool(text, flag);
    StrToIntOrZero(text);
    HoursTextToDays(text);
    TryISO8601ToDate(text, date, true);
    TryISO8601ToDate(text, date, false);
    ISO8601ToDateDef(text, false, 0);
    for (bool american : {false, true}) {
        try {
            ParseDateTimeText(text, date, american);
        } catch (const EConvertError &) {
        }
    }
    try {
        StrToDateTimeTolerant(text);
    } catch (const EConvertError &) {
    }
    for (bool timeOfDay : {false, true}) {
        try {
            ParseDateTimeInput(text, date, timeOfDay);
        } catch (const EConvertError &) {
        }
    }
    try {
        ParseFloatText(text, number);
        ParseInt64Text(text, int64);
        StrToFloatTolerant(text);
    } catch (const Exception &) {
        // texts beginning with "=" go to the evaluator, which is not there in this library
    }
    // A number that reads is formatted with 15 digits and reads back to nearly the same value.
    if (TryStrToFloat(text, number) && std::isfinite(number)) {
        double back = 0;
        if (!TryStrToFloat(FloatToStr(number), back) ||
            std::fabs(back - number) > 1e-14 * std::fabs(number) + 1e-300)
            mv::fuzzing::fail("a number does not read back",
                              text + QStringLiteral(" / ") + FloatToStr(number));
    }
    return 0;
}
