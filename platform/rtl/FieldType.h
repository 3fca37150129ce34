#pragma once
// TFieldType: the runtime's data-set field types, in the runtime's order (the numbers are part of the
// contract: they are stored with values and compared as numbers). The data layer's fields use it; the
// named values carry it along with a column's value.
#include <cstdint>

namespace mv {

enum TFieldType : uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftOraTimeStamp,
    ftOraInterval,
    ftLongWord,
    ftShortint,
    ftByte,
    ftExtended,
    ftConnection,
    ftParams,
    ftStream,
    ftTimeStampOffset,
    ftObject,
    ftSingle,
};

// ---- Kinds of field type ----------------------------------------------------------------------------------
// One answer per question for every caller; a caller that needs a narrower set says so where it asks.

// Whole numbers of any width: ftSmallint, ftInteger, ftWord, ftAutoInc, ftLargeint, ftShortint, ftByte and
// ftLongWord.
constexpr bool isIntegerFieldType(TFieldType type)
{
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftShortint:
    case ftByte:
    case ftLongWord:
        return true;
    default:
        return false;
    }
}

// Floating and decimal numbers: ftFloat, ftCurrency, ftBCD, ftFMTBcd, ftExtended and ftSingle.
constexpr bool isFloatFieldType(TFieldType type)
{
    switch (type) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
    case ftSingle:
        return true;
    default:
        return false;
    }
}

// Dates, times or both: ftDate, ftTime, ftDateTime and ftTimeStamp (not ftOraTimeStamp or
// ftTimeStampOffset).
constexpr bool isDateTimeFieldType(TFieldType type)
{
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

// Text stored as UTF-16: ftWideString, ftFixedWideChar and ftWideMemo.
constexpr bool isWideFieldType(TFieldType type)
{
    return type == ftWideString || type == ftFixedWideChar || type == ftWideMemo;
}

// Long text: ftMemo, ftFmtMemo, ftWideMemo and ftOraClob.
constexpr bool isMemoFieldType(TFieldType type)
{
    return type == ftMemo || type == ftFmtMemo || type == ftWideMemo || type == ftOraClob;
}

// Bytes of any length: ftBlob, ftGraphic, ftTypedBinary, ftOraBlob, ftBytes, ftVarBytes and the two OLE
// kinds. Memos are not binary.
constexpr bool isBinaryFieldType(TFieldType type)
{
    switch (type) {
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftOraBlob:
    case ftBytes:
    case ftVarBytes:
    case ftParadoxOle:
    case ftDBaseOle:
        return true;
    default:
        return false;
    }
}

// The runtime's blob fields: every memo and every binary kind except the short ftBytes and ftVarBytes.
constexpr bool isBlobFieldType(TFieldType type)
{
    return isMemoFieldType(type) || (isBinaryFieldType(type) && type != ftBytes && type != ftVarBytes);
}

} // namespace mv
