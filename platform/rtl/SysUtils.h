#pragma once
// The runtime's text and number routines: Format, FormatFloat, FormatDateTime and the conversions.
// They follow the runtime's patterns and rules with the process-wide FormatSettings (or the given ones).
// Arguments are typed; a mismatch between a format specifier and its argument raises EConvertError.
// Outside text is never used as a pattern: pass it as an argument ("%s").
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <variant>
#include <vector>

namespace mv {

// The runtime's Currency: a 64-bit integer counting 1/10000.
struct Currency {
    int64_t raw = 0;
    static Currency fromRaw(int64_t r) { return Currency{r}; }
    static Currency fromDouble(double d);  // rounded to 4 places, half away from zero; ERangeError when too large
    double toDouble() const { return static_cast<double>(raw) / 10000.0; }
    friend bool operator==(Currency a, Currency b) { return a.raw == b.raw; }
    friend auto operator<=>(Currency a, Currency b) { return a.raw <=> b.raw; }
};

// One argument of Format.
class FormatArg {
public:
    FormatArg(int v) : m_v(int64_t(v)) {}
    FormatArg(long v) : m_v(int64_t(v)) {}
    FormatArg(long long v) : m_v(int64_t(v)) {}
    FormatArg(unsigned v) : m_v(uint64_t(v)) {}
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

private:
    Value m_v;
};
using FormatArgs = std::vector<FormatArg>;

// %[index:][-][width][.prec]type with types d u e f g n m p s x; "%%" is a percent sign.
QString Format(const QString &pattern, const FormatArgs &args);
QString Format(const QString &pattern, const FormatArgs &args, const FormatSettings &fs);

// Pattern sections ";" for positive, negative, zero; "0", "#", ".", ",", "E+", "E-", quoted text.
QString FormatFloat(const QString &pattern, double value);
QString FormatFloat(const QString &pattern, double value, const FormatSettings &fs);
QString FormatCurr(const QString &pattern, Currency value);
// "c", "d", "dd", "ddd", "dddd", "ddddd", "dddddd", "e", "m", "mm", "mmm", "mmmm", "yy", "yyyy", "h", "hh",
// "n", "nn", "s", "ss", "z", "zzz", "t", "tt", "am/pm", "a/p", "ampm", "/", ":", quoted text.
QString FormatDateTime(const QString &pattern, TDateTime value);
QString FormatDateTime(const QString &pattern, TDateTime value, const FormatSettings &fs);

// Shortest text that reads back the same (15 significant digits), runtime style ("1,5", "1E20").
QString FloatToStr(double value);
QString FloatToStr(double value, const FormatSettings &fs);
// ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency.
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const FormatSettings &fs);
QString CurrToStr(Currency value);
QString IntToStr(int64_t value);
QString IntToHex(uint64_t value, int digits);

// Conversions from text. The Str* forms raise EConvertError with the runtime's message
// ("'abc' ist kein gültiger Gleitkommawert" style); Try* return false; Def* return the default.
double StrToFloat(const QString &text);
double StrToFloat(const QString &text, const FormatSettings &fs);
bool TryStrToFloat(const QString &text, double &value);
bool TryStrToFloat(const QString &text, double &value, const FormatSettings &fs);
double StrToFloatDef(const QString &text, double def);
Currency StrToCurr(const QString &text);
bool TryStrToCurr(const QString &text, Currency &value);
int StrToInt(const QString &text);           // decimal, or "$"/"0x" hex; blanks around allowed
bool TryStrToInt(const QString &text, int &value);
int StrToIntDef(const QString &text, int def);
int64_t StrToInt64(const QString &text);
bool TryStrToInt64(const QString &text, int64_t &value);
int64_t StrToInt64Def(const QString &text, int64_t def);
bool StrToBool(const QString &text);          // "0"/"-1"/number, "True"/"False" ignoring case
bool TryStrToBool(const QString &text, bool &value);
QString BoolToStr(bool value, bool useBoolStrs = false);  // "-1"/"0", or "True"/"False"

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
QString UpperCase(const QString &text);  // ASCII only, as the runtime's UpperCase
QString LowerCase(const QString &text);  // ASCII only
QString AnsiUpperCase(const QString &text);  // every letter, unit by unit
QString AnsiLowerCase(const QString &text);
int CompareText(const QString &a, const QString &b);     // ordinal, ignoring case; <0, 0, >0
bool SameText(const QString &a, const QString &b);
QString QuotedStr(const QString &text, QChar quote = QLatin1Char('\''));
QString AnsiDequotedStr(const QString &text, QChar quote);
QString StringOfChar(QChar c, int count);
// 1-based positions, 0 when absent.
int Pos(const QString &sub, const QString &text, int offset = 1);
QString Copy(const QString &text, int index, int count);  // 1-based, clipped like the runtime

QString IncludeTrailingPathDelimiter(const QString &path);  // "/"
QString ExcludeTrailingPathDelimiter(const QString &path);
QString ExtractFilePath(const QString &fileName);   // with trailing "/"
QString ExtractFileDir(const QString &fileName);    // without
QString ExtractFileName(const QString &fileName);
QString ExtractFileExt(const QString &fileName);    // with its point
QString ChangeFileExt(const QString &fileName, const QString &extension);
bool FileExists(const QString &fileName);
bool DirectoryExists(const QString &folder);
bool ForceDirectories(const QString &folder);

} // namespace mv
