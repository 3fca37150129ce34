#pragma once
// The runtime's text and number routines: Format, FormatFloat, FormatDateTime and the conversions.
// They follow the runtime's patterns and rules with the process-wide FormatSettings (or the given ones).
// Arguments are typed; a mismatch between a format specifier and its argument raises EConvertError.
// Outside text is never used as a pattern: pass it as an argument ("%s").
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

#include <QString>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <variant>
#include <vector>

namespace mv {

// The runtime's Currency: a 64-bit integer counting 1/10000.
struct Currency {
    int64_t raw = 0;
    static Currency fromRaw(int64_t r) { return Currency{r}; }
    static Currency
    fromDouble(double d); // rounded to 4 places, half away from zero; ERangeError when too large
    double toDouble() const { return static_cast<double>(raw) / 10000.0; }
    friend bool operator==(Currency a, Currency b) { return a.raw == b.raw; }
    friend auto operator<=>(Currency a, Currency b) { return a.raw <=> b.raw; }
};

// One argument of Format. A 32-bit integer remembers its width: "%x" and "%u" show a negative one
// in 32 bits ("FFFFFFFF"), as the runtime does for Integer, and a 64-bit one in 64 bits.
class FormatArg {
public:
    FormatArg(int v) : m_v(int64_t(v)), m_int32(true) {}
    FormatArg(long v) : m_v(int64_t(v)) {}
    FormatArg(long long v) : m_v(int64_t(v)) {}
    FormatArg(unsigned v) : m_v(uint64_t(v)), m_int32(true) {}
    FormatArg(unsigned long v) : m_v(uint64_t(v)) {}
    FormatArg(unsigned long long v) : m_v(uint64_t(v)) {}
    FormatArg(double v) : m_v(v) {}
    FormatArg(Currency v) : m_v(v) {}
    FormatArg(const QString &v) : m_v(v) {}
    FormatArg(const char *v) : m_v(QString::fromUtf8(v)) {}
    FormatArg(QChar v) : m_v(QString(v)) {}
    FormatArg(const void *v) : m_v(v) {}

    using Value = std::variant<int64_t, uint64_t, double, Currency, QString, const void *>;
    const Value &value() const { return m_v; }
    bool isInt32() const { return m_int32; }

private:
    Value m_v;
    bool m_int32 = false;
};
using FormatArgs = std::vector<FormatArg>;

// %[index:][-][width][.prec]type with types d u e f g n m p s x; "%%" is a percent sign. Index, width and
// precision may be "*" (taken from the next argument, an integer). Integers go to d u x (and to "*"), floats
// and Currency to e f g n m, text to s; anything else, a missing argument or a broken specifier raises
// EConvertError. "%.3d" pads with zeros, "%.3s" cuts the text; f, n and m default to 2 decimals
// (m: CurrencyDecimals), e and g to 15 significant digits.
QString Format(const QString &pattern, const FormatArgs &args);
QString Format(const QString &pattern, const FormatArgs &args, const FormatSettings &fs);

// Pattern sections ";" for positive, negative, zero; "0", "#", ".", ",", "E+", "E-", quoted text.
// Values are taken to 15 significant digits and then rounded half away from zero to the pattern's decimals
// (1.005 with "0.00" gives "1,01"). A value that rounds to zero uses the zero section, or else the positive
// one without a sign. An empty pattern or positive section, or more than 18 integer digits without "E",
// gives the FloatToStr form. NaN and infinities give "NAN", "INF", "-INF".
QString FormatFloat(const QString &pattern, double value);
QString FormatFloat(const QString &pattern, double value, const FormatSettings &fs);
QString FormatCurr(const QString &pattern, Currency value);
QString FormatCurr(const QString &pattern, Currency value, const FormatSettings &fs);
// "c", "d", "dd", "ddd", "dddd", "ddddd", "dddddd", "e", "m", "mm", "mmm", "mmmm", "yy", "yyyy", "h", "hh",
// "n", "nn", "s", "ss", "z", "zzz", "t", "tt", "am/pm", "a/p", "ampm", "/", ":", quoted text.
QString FormatDateTime(const QString &pattern, TDateTime value);
QString FormatDateTime(const QString &pattern, TDateTime value, const FormatSettings &fs);

// 15 significant digits without trailing zeros, runtime style ("1,5", "0,0001", "1E-5", "1E20"): the
// exponent form is used from 10^15 up and below 10^-4.
QString FloatToStr(double value);
QString FloatToStr(double value, const FormatSettings &fs);
// ffGeneral: as FloatToStr with `precision` digits, `digits` = least exponent digits.
// ffExponent: "-d,ddddE+ddd", `precision` digits in all, `digits` (0..4) least exponent digits.
// ffFixed, ffNumber (with thousands separators), ffCurrency (CurrencyString, CurrencyFormat, NegCurrFormat):
// `digits` decimals; a value with more than `precision` integer digits falls back to ffGeneral.
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const FormatSettings &fs);
QString CurrToStr(Currency value); // all its digits, no trailing zeros ("1,5")
QString CurrToStr(Currency value, const FormatSettings &fs);
QString IntToStr(int64_t value);
// Upper-case hex digits, at least `digits` of them. Other integer types show their own width:
// IntToHex(-1, 1) is "FFFFFFFF" for an int, as the runtime's Integer form.
QString IntToHex(uint64_t value, int digits);
template <std::integral T>
requires(!std::same_as<T, uint64_t> && !std::same_as<T, bool>) QString IntToHex(T value, int digits)
{
    return IntToHex(static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value)), digits);
}

// Conversions from text. The Str* forms raise EConvertError with the runtime's message
// ("'abc' ist kein gültiger Gleitkommawert" style); Try* return false; Def* return the default.
// Floats: blanks around, a sign, digits with the settings' DecimalSeparator (no thousands separators),
// an optional exponent ("1,5E-3"). Too large fails; too small gives 0.
double StrToFloat(const QString &text);
double StrToFloat(const QString &text, const FormatSettings &fs);
bool TryStrToFloat(const QString &text, double &value);
bool TryStrToFloat(const QString &text, double &value, const FormatSettings &fs);
double StrToFloatDef(const QString &text, double def);
Currency StrToCurr(const QString &text); // as StrToFloat, rounded to 4 places; too large fails
bool TryStrToCurr(const QString &text, Currency &value);
Currency StrToCurr(const QString &text, const FormatSettings &fs);
bool TryStrToCurr(const QString &text, Currency &value, const FormatSettings &fs);
// Integers: leading blanks, a sign, then decimal digits or hex digits after "$", "x" or "0x"; nothing may
// follow (not even a blank, as in the runtime). Out of range fails; hex may use the full unsigned width
// ("$FFFFFFFF" is -1).
int StrToInt(const QString &text);
bool TryStrToInt(const QString &text, int &value);
int StrToIntDef(const QString &text, int def);
int64_t StrToInt64(const QString &text);
bool TryStrToInt64(const QString &text, int64_t &value);
int64_t StrToInt64Def(const QString &text, int64_t def);
bool StrToBool(const QString &text); // "0"/"-1"/number, "True"/"False" ignoring case
bool TryStrToBool(const QString &text, bool &value);
QString BoolToStr(bool value, bool useBoolStrs = false); // "-1"/"0", or "True"/"False"

// Dates by the settings' ShortDateFormat order and separators; time parts optional.
TDateTime StrToDate(const QString &text);
bool TryStrToDate(const QString &text, TDateTime &value);
bool TryStrToDate(const QString &text, TDateTime &value, const FormatSettings &fs);
TDateTime StrToTime(const QString &text);
bool TryStrToTime(const QString &text, TDateTime &value);
TDateTime StrToDateTime(const QString &text);
bool TryStrToDateTime(const QString &text, TDateTime &value);
bool TryStrToDateTime(const QString &text, TDateTime &value, const FormatSettings &fs);
QString DateToStr(TDateTime value);
QString TimeToStr(TDateTime value);
QString DateTimeToStr(TDateTime value);

// Runtime-style trimming: removes characters <= ' ' (not only Unicode blanks).
QString Trim(const QString &text);
QString TrimLeft(const QString &text);
QString TrimRight(const QString &text);
// Upper/lower case mapping one UTF-16 unit to one (keeps positions: "ß" stays "ß").
QString UpperCase(const QString &text);     // ASCII only, as the runtime's UpperCase
QString LowerCase(const QString &text);     // ASCII only
QString AnsiUpperCase(const QString &text); // every letter, unit by unit
QString AnsiLowerCase(const QString &text);
int CompareText(const QString &a, const QString &b); // ordinal, ignoring case; <0, 0, >0
bool SameText(const QString &a, const QString &b);
QString QuotedStr(const QString &text, QChar quote = QLatin1Char('\''));
QString AnsiDequotedStr(const QString &text, QChar quote);
QString StringOfChar(QChar c, int count);
// 1-based positions, 0 when absent.
int Pos(const QString &sub, const QString &text, int offset = 1);
QString Copy(const QString &text, int index, int count); // 1-based, clipped like the runtime

QString IncludeTrailingPathDelimiter(const QString &path); // "/"
QString ExcludeTrailingPathDelimiter(const QString &path);
QString ExtractFilePath(const QString &fileName); // with trailing "/"
QString ExtractFileDir(const QString &fileName);  // without
QString ExtractFileName(const QString &fileName);
QString ExtractFileExt(const QString &fileName); // with its point
QString ChangeFileExt(const QString &fileName, const QString &extension);
bool FileExists(const QString &fileName);
bool DirectoryExists(const QString &folder);
bool ForceDirectories(const QString &folder);

} // namespace mv
