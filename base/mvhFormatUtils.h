#pragma once
// The display format of a value, as the data-entry controls, lookup lists and value formats use it.
#include <cstdint>

namespace mv {

enum TFormatType : uint8_t {
    fmtText,
    fmtUpperCase,
    fmtLowerCase,
    fmtTextShortBool, // "J" / "N"
    fmtTextLongBool,  // "Ja" / "Nein"
    fmtShortDate,
    fmtMediumDate,
    fmtLongDate,
    fmtShortTime,
    fmtLongTime,
    fmtDateTime,
    fmtHugeTime, // a duration as hours text ("36:00")
    fmtNumber,
    fmtFormattedNumber,
    fmtInteger,
    fmtScience,
    fmtCurrency,
    fmtHex,
    fmtUserDefined,
};

} // namespace mv
