/*
 * Pins down how numbers become text and text becomes numbers, mostly through tables of input and
 * expected result. The fixture supplies German settings, so calls without a settings argument use
 * a decimal comma and a thousands dot, while a few calls pass other settings to show that the
 * argument wins. Formatting by pattern comes first, then the plain and currency conversions, the
 * Format function and the parsers, and finally a round trip from number to text and back. The
 * trace in the loops names the failing row.
 */
#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace mv;

namespace {

using mv::testing::raisedMessage;

// Calls that pass no settings depend on this fixture; under other settings most of the expected
// texts would differ.
class GermanNumbers : public mv::testing::GermanSettingsTest {};

// The texts are UTF-8 and are converted before use, so literals outside ASCII can be added to the
// tables.
struct PatternCase {
    const char *pattern;
    double value;
    const char *expected;
};

TEST_F(GermanNumbers, FormatFloat_PlaceholdersSeparatorsAndLiterals)
{
    // A 0 always prints a digit and a # only a significant one, so zero under "#" gives an empty
    // text and 0.5 under "#.##" starts with the comma. The decimal comma disappears when no
    // decimals remain, as for 1.0 under "0.##". Literals may stand between digits: 123456 fills
    // "000-000" from the right and gives 123-456.
    const PatternCase cases[] = {
        {"#,##0.00", 1234.5, "1.234,50"},
        {"#,##0.00", -1234.5, "-1.234,50"},
        {"#,##0", 1234567.89, "1.234.568"},
        {"#,##0.00", 1e15, "1.000.000.000.000.000,00"},
        {"0.##", 1.5, "1,5"},
        {"0.##", 1.0, "1"},
        {"0.0#", 2.0, "2,0"},
        {"0000000000", 10203004, "0010203004"},
        {"#", 0, ""},
        {"#.##", 0.5, ",5"},
        {"0.00", 0, "0,00"},
        {"000-000", 123456, "123-456"},
        {"0", 98765, "98765"}, // digits above the pattern go to the first placeholder
        {"\"EUR \"#,##0.00", 1234.5, "EUR 1.234,50"},
        {"0.00 'kg'", 3, "3,00 kg"},
        {"'a;b' 0", 7, "a;b 7"}, // ";" inside quotes splits nothing
        {"", 1.5, "1,5"},
        {"", 1e20, "1E20"},
        {"0", 1e20, "1E20"}, // more than 18 integer digits
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.expected));
    }
}

TEST_F(GermanNumbers, FormatFloat_RoundsHalfAwayFromZeroOnDecimalDigits)
{
    // The nearest double to 1.005 lies slightly below it, so rounding the binary value would give
    // 1,00. The expected 1,01 requires rounding the decimal digits. A carry may add an integer
    // digit, as when 9.995 becomes 10,00, and grouping follows the rounding, so 999.5 becomes
    // 1.000.
    const PatternCase cases[] = {
        {"0.00", 0.125, "0,13"},  {"0.00", -0.125, "-0,13"}, {"0.00", 1.005, "1,01"},
        {"0.00", 2.675, "2,68"},  {"0.00", 1.115, "1,12"},   {"0", 0.5, "1"},
        {"0", 2.5, "3"},          {"0", -0.5, "-1"},         {"0.0", 0.05, "0,1"},
        {"0.00", 9.995, "10,00"}, {"#,##0", 999.5, "1.000"}, {"0.000", 1.0005, "1,001"},
    };
    for (const auto &c : cases) {
        // The value is part of the trace because several rows share one pattern.
        SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.value));
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.expected));
    }
}

TEST_F(GermanNumbers, FormatFloat_SectionsForNegativeAndZero)
{
    // The section is chosen by the rounded value: -0.001 becomes zero at two decimals, so it uses
    // the zero section, or the positive one without a sign if there is none. A negative section of
    // its own gets no automatic minus, which is why -5.5 gives (5,50).
    const PatternCase cases[] = {
        {"0.00;(0.00)", -5.5, "(5,50)"},
        {"0.00;(0.00)", 5.5, "5,50"},
        {"0.00;(0.00);'Null'", 0, "Null"},
        {"0.00;(0.00);'Null'", -0.0, "Null"},
        {"0.00;;'Null'", -1.5, "-1,50"},        // empty negative section: positive one with a sign
        {"0.00;(0.00);", 0, "0,00"},            // empty zero section: the positive one
        {"0.00;(0.00);'Null'", -0.001, "Null"}, // rounds to zero
        {"0.00;(0.00)", -0.001, "0,00"},
        {"0.00", -0.001, "0,00"},
        {";0.00", 1.5, "1,5"}, // empty positive section: general form
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.value));
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.expected));
    }
}

TEST_F(GermanNumbers, FormatFloat_ExponentPatterns)
{
    // E+ writes the sign of every exponent, E- only a minus, and the zeros after it set the least
    // number of exponent digits. The integer placeholders fix how many digits precede the comma,
    // so "00.0E+0" turns 1234.5 into 12,3E+2. Rounding can raise the exponent: 9.999 becomes 10.00
    // and is written as 1,00E+01.
    const PatternCase cases[] = {
        {"0.00E+00", 1234.5, "1,23E+03"},    {"0.00E-00", 1234.5, "1,23E03"},
        {"0.00E-00", 0.0012345, "1,23E-03"}, {"0.00e+0", 0.0012345, "1,23e-3"},
        {"0.###E+0", 0.0012345, "1,235E-3"}, {"00.0E+0", 1234.5, "12,3E+2"},
        {"0.00E+00", 0, "0,00E+00"},         {"0.00E+00", -1234.5, "-1,23E+03"},
        {"0.0E+0000", 1e100, "1,0E+0100"},   {"0.00E+00", 9.999, "1,00E+01"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.expected));
    }
}

TEST_F(GermanNumbers, FormatFloat_SpecialValuesAndOtherSettings)
{
    // NaN and the infinities have no digits to place, so the pattern is ignored.
    EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::quiet_NaN()), "NAN");
    EXPECT_EQ(FormatFloat("0.00", std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(FormatFloat("0.00", -std::numeric_limits<double>::infinity()), "-INF");
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5, FormatSettings::invariant()), "1,234.50");
}

TEST_F(GermanNumbers, FormatCurr_UsesExactDigits)
{
    // The raw value counts ten-thousandths: 12345678 is 1234.5678 and rounds to 1.234,57. Raw 50
    // is 0.0050 and rounds up, while -49 is -0.0049 and becomes zero without a sign. The largest
    // raw value has 19 digits, more than a double can hold, so formatting must not pass through
    // one.
    EXPECT_EQ(FormatCurr("#,##0.00", Currency::fromRaw(12345678)), "1.234,57");
    EXPECT_EQ(FormatCurr("0.0000", Currency::fromRaw(-1)), "-0,0001");
    EXPECT_EQ(FormatCurr("0.00", Currency::fromRaw(50)), "0,01");
    EXPECT_EQ(FormatCurr("0.00", Currency::fromRaw(-49)), "0,00");
    EXPECT_EQ(FormatCurr("#,##0.0000", Currency::fromRaw(INT64_MAX)), "922.337.203.685.477,5807");
    EXPECT_EQ(FormatCurr("", Currency::fromRaw(15000)), "1,5");
}

// Like the pattern table, but for conversions that take no pattern.
struct FloatTextCase {
    double value;
    const char *expected;
};

TEST_F(GermanNumbers, FloatToStr_FifteenDigitsAndExponentForm)
{
    // At most 15 significant digits are written, which hides the binary remainder of 0.1 + 0.2.
    // The exponent form starts when the integer part needs more than 15 digits, so 999999999999999
    // is written out and 1e15 is not; on the small side 0.0001 is written out and 1e-5 is not.
    // Negative zero loses its sign.
    const FloatTextCase cases[] = {
        {0.1, "0,1"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {1e20, "1E20"},
        {1e15, "1E15"},
        {999999999999999.0, "999999999999999"},
        {1e-5, "1E-5"},
        {1.5e-5, "1,5E-5"},
        {0.0001, "0,0001"},
        {-0.5, "-0,5"},
        {0, "0"},
        {-0.0, "0"},
        {100, "100"},
        {-1234.5678, "-1234,5678"},
        {123456789012345678.0, "1,23456789012346E17"},
        {1.7976931348623157e308, "1,79769313486232E308"},
        {std::numeric_limits<double>::infinity(), "INF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FloatToStr(c.value), QString::fromUtf8(c.expected));
    }
}

TEST_F(GermanNumbers, FloatToStrF_Formats)
{
    // Precision limits the significant digits, while the meaning of digits depends on the format:
    // decimals for fixed, number and currency, least exponent digits for exponent and general.
    // With precision 4, 123.456 is first cut to 123.5 and then padded to 123,50.
    struct Case {
        double value;
        TFloatFormat format;
        int precision, digits;
        const char *expected;
    } const cases[] = {
        {1234.5, TFloatFormat::ffFixed, 15, 2, "1234,50"},
        {1234.5, TFloatFormat::ffFixed, 15, 0, "1235"},
        {0.125, TFloatFormat::ffFixed, 15, 2, "0,13"},
        {-0.001, TFloatFormat::ffFixed, 15, 2, "0,00"},
        {123.456, TFloatFormat::ffFixed, 4, 2, "123,50"}, // precision limits the digits
        {1e20, TFloatFormat::ffFixed, 15, 2, "1E20"},     // too many integer digits
        {1234.5, TFloatFormat::ffNumber, 15, 2, "1.234,50"},
        {-1234567.0, TFloatFormat::ffNumber, 15, 0, "-1.234.567"},
        {1234.5, TFloatFormat::ffCurrency, 15, 2, "€ 1.234,50"},
        {-1234.5, TFloatFormat::ffCurrency, 15, 2, "€ -1.234,50"},
        {1234.5, TFloatFormat::ffExponent, 4, 2, "1,235E+03"},
        {0.000123, TFloatFormat::ffExponent, 3, 0, "1,23E-4"},
        {0, TFloatFormat::ffExponent, 3, 2, "0,00E+00"},
        {1234.5, TFloatFormat::ffGeneral, 3, 0, "1,23E3"},
        {1234.5, TFloatFormat::ffGeneral, 15, 0, "1234,5"},
        {1e-7, TFloatFormat::ffGeneral, 15, 2, "1E-07"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FloatToStrF(c.value, c.format, c.precision, c.digits), QString::fromUtf8(c.expected));
    }
}

TEST_F(GermanNumbers, FloatToStrF_CurrencyPatterns)
{
    FormatSettings fs = FormatSettings::invariant();
    fs.CurrencyString = QStringLiteral("$");
    // The position in the array is the CurrencyFormat value, so the order of the texts matters.
    const char *positive[] = {"$1.50", "1.50$", "$ 1.50", "1.50 $"};
    for (int f = 0; f < 4; ++f) {
        fs.CurrencyFormat = f;
        EXPECT_EQ(FloatToStrF(1.5, TFloatFormat::ffCurrency, 15, 2, fs), positive[f]) << f;
    }
    // Again the index is the setting, here NegCurrFormat from 0 to 15. CurrencyFormat keeps its
    // last value 3 from the loop above, and the results show that negative amounts do not depend
    // on it.
    const char *negative[] = {"($1.50)", "-$1.50",  "$-1.50",   "$1.50-",  "(1.50$)", "-1.50$",
                              "1.50-$",  "1.50$-",  "-1.50 $",  "-$ 1.50", "1.50 $-", "$ 1.50-",
                              "$ -1.50", "1.50- $", "($ 1.50)", "(1.50 $)"};
    for (int f = 0; f < 16; ++f) {
        fs.NegCurrFormat = f;
        EXPECT_EQ(FloatToStrF(-1.5, TFloatFormat::ffCurrency, 15, 2, fs), negative[f]) << f;
    }
}

TEST_F(GermanNumbers, CurrToStrAndCurrencyFromDouble)
{
    EXPECT_EQ(CurrToStr(Currency::fromRaw(15000)), "1,5");
    EXPECT_EQ(CurrToStr(Currency::fromRaw(0)), "0");
    EXPECT_EQ(CurrToStr(Currency::fromRaw(-1)), "-0,0001");
    EXPECT_EQ(CurrToStr(Currency::fromRaw(INT64_MAX)), "922337203685477,5807");
    // The smallest raw value has no positive counterpart in 64 bits, so simply negating it to
    // write the digits would overflow.
    EXPECT_EQ(CurrToStr(Currency::fromRaw(INT64_MIN)), "-922337203685477,5808");

    // The double is scaled by 10000 and rounded half away from zero: 1.00005 becomes 10000.5 and
    // then 10001, and -0.000025 becomes -0.25 and then 0.
    const struct {
        double value;
        int64_t raw;
    } cases[] = {
        {0.1, 1000},
        {1.00005, 10001},
        {-0.00005, -1},
        {-0.000025, 0},
        {1234.56785, 12345679},
        {0, 0},
        {900000000000000.0, 9000000000000000000LL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Currency::fromDouble(c.value).raw, c.raw);
    }
    // Scaled, this is 1e19, above the 64-bit limit of about 9.22e18, whereas 900000000000000 in
    // the table still fits.
    EXPECT_THROW(Currency::fromDouble(1e15), ERangeError);
    EXPECT_THROW(Currency::fromDouble(-1e15), ERangeError);
    EXPECT_THROW(Currency::fromDouble(std::numeric_limits<double>::quiet_NaN()), ERangeError);
}

TEST_F(GermanNumbers, Format_Specifiers)
{
    const int minusOne = -1;
    // An explicit index also moves the position for the next plain specifier: after %0:s, a plain
    // %s takes argument 1. A star reads the width or precision from the arguments, ahead of the
    // value. Precision means least digits for %d and %x, greatest length for %s, and total
    // significant digits for %e. The width of an integer argument counts for %x and %u: an int of
    // -1 gives eight F, a 64-bit one sixteen.
    const struct {
        const char *pattern;
        FormatArgs args;
        const char *expected;
    } cases[] = {
        {"%d;%5.2f;%-4s|;%x;%.3d", {42, 3.14159, "ab", 255, 7}, "42; 3,14;ab  |;FF;007"},
        {"%.3d|%5d|%-5d|", {-7, -7, 42}, "-007|   -7|42   |"},
        {"%1:s %0:s %s", {"a", "b", "c"}, "b a b"},
        {"%*d|%-*d|", {5, 42, 4, 1}, "   42|1   |"},
        {"%.*f", {1, 2.25}, "2,3"},
        {"100%% %s", {"sicher"}, "100% sicher"},
        {"%e", {1234.5}, "1,23450000000000E+003"},
        {"%.3e", {-0.000123}, "-1,23E-004"},
        {"%g|%g|%g", {1234.5, 1e20, 1e-5}, "1234,5|1E20|1E-5"},
        {"%n|%.0n", {1234567.891, 1234.5}, "1.234.567,89|1.235"},
        {"%m|%.0m", {-1234.5, 2.5}, "€ -1.234,50|€ 3"},
        {"%f|%m", {Currency::fromRaw(15000), Currency::fromRaw(12345678)}, "1,50|€ 1.234,57"},
        {"%f", {1.005}, "1,01"},
        {"%u|%x|%x", {minusOne, minusOne, int64_t(-1)}, "4294967295|FFFFFFFF|FFFFFFFFFFFFFFFF"},
        {"%d", {uint64_t(18446744073709551615ULL)}, "18446744073709551615"},
        {"%.2s|%5s|%s", {"abcdef", "ab", QChar(0x00E4)}, "ab|   ab|ä"},
        {"%D %S", {3, "x"}, "3 x"},
        {"%.4x", {10}, "000A"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Format(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected));
    }
    // Pointers are padded to two hex digits per byte, so the expected length depends on the
    // platform.
    EXPECT_EQ(Format("%p", {static_cast<const void *>(nullptr)}), QString(int(sizeof(void *) * 2), '0'));
    EXPECT_EQ(Format("%.1f", {1.25}, FormatSettings::invariant()), "1.3");
}

TEST_F(GermanNumbers, Format_MismatchOrMissingArgumentRaises)
{
    // Types are not converted: %d refuses 1.5, and %f refuses the integer 1. The other rows cover
    // missing arguments, an index past the end, a star whose width is a text, an unknown letter
    // and specifiers that break off.
    const struct {
        const char *pattern;
        FormatArgs args;
    } cases[] = {
        {"%d", {1.5}},    {"%f", {1}}, {"%s", {5}},          {"%x", {"ff"}},    {"%d", {}},
        {"%s %s", {"a"}}, {"%z", {1}}, {"abc%", {}},         {"%*d", {"x", 1}}, {"%2:d", {1, 2}},
        {"%.", {1}},      {"%p", {1}}, {"%m", {QChar('a')}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_THROW(Format(QString::fromUtf8(c.pattern), c.args), EConvertError);
    }
    // A wrong type and a missing argument give different messages, and both quote the whole
    // pattern rather than the failing specifier.
    EXPECT_EQ(raisedMessage<EConvertError>([] { Format("Wert: %d", {1.5}); }),
              QStringLiteral("Format 'Wert: %d' ungültig oder nicht kompatibel mit Argument"));
    EXPECT_EQ(raisedMessage<EConvertError>([] { Format("%s und %s", {"a"}); }),
              QStringLiteral("Kein Argument für Format '%s und %s'"));
}

TEST_F(GermanNumbers, StrToFloat_AcceptsGermanSeparatorsOnly)
{
    // Surrounding spaces are ignored, and digits may be missing on one side of the comma. A number
    // too small for a double becomes 0 rather than an error, unlike one that is too large.
    const struct {
        const char *text;
        double value;
    } good[] = {
        {"1,5", 1.5},    {" 1,5 ", 1.5},  {"-1,5E3", -1500},
        {"1e-3", 0.001}, {",5", 0.5},     {"1,", 1},
        {"+2", 2},       {"0,1", 0.1},    {"1E+2", 100},
        {"1e-400", 0},   {"000123", 123}, {"123456789012345678901234567890", 1.2345678901234568e29},
    };
    for (const auto &c : good) {
        SCOPED_TRACE(c.text);
        // No row expects -1, so a result that was never written would be noticed.
        double v = -1;
        EXPECT_TRUE(TryStrToFloat(QString::fromUtf8(c.text), v));
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(StrToFloat(QString::fromUtf8(c.text)), c.value);
    }
    // The thousands dot is refused even where it is placed correctly, as in 1.000,5, and a comma
    // or minus alone is no number.
    const char *bad[] = {"1.5", "1.000,5", "",      " ",   "abc", "1,5x", "1E",
                         "E5",  "--1",     "1e400", "1 5", ",",   "-"};
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        // A failed attempt must leave the variable as it was, so callers can put a default there
        // beforehand.
        double v = 7;
        EXPECT_FALSE(TryStrToFloat(QString::fromUtf8(text), v));
        EXPECT_EQ(v, 7);
        EXPECT_THROW(StrToFloat(QString::fromUtf8(text)), EConvertError);
        EXPECT_EQ(StrToFloatDef(QString::fromUtf8(text), 2.5), 2.5);
    }
    EXPECT_EQ(raisedMessage<EConvertError>([] { StrToFloat("1.5"); }),
              QStringLiteral("'1.5' ist kein gültiger Gleitkommawert"));
    EXPECT_EQ(StrToFloat("1.5", FormatSettings::invariant()), 1.5);
    // Comparing with zero would not tell -0 from 0, so the sign bit is checked.
    EXPECT_TRUE(std::signbit(StrToFloat("-0")));
}

TEST_F(GermanNumbers, StrToCurr_RoundsToFourPlaces)
{
    // Places beyond the fourth round half away from zero: 1,23456 becomes raw 12346, and -0,000049
    // becomes 0. The last two rows are the exact limits of the range, which would be lost if the
    // text were read through a double.
    const struct {
        const char *text;
        int64_t raw;
    } good[] = {
        {"1,23456", 12346},
        {"-0,00005", -1},
        {"-0,000049", 0},
        {"1,5E2", 1500000},
        {"922337203685477,5807", INT64_MAX},
        {"-922337203685477,5808", INT64_MIN},
    };
    for (const auto &c : good) {
        SCOPED_TRACE(c.text);
        Currency v;
        EXPECT_TRUE(TryStrToCurr(QString::fromUtf8(c.text), v));
        EXPECT_EQ(v.raw, c.raw);
    }
    // The first text is one ten-thousandth above the largest value; with a minus sign the same
    // digits are accepted in the table above.
    const char *bad[] = {"922337203685477,5808", "1e20", "1.5", "x"};
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        Currency v;
        EXPECT_FALSE(TryStrToCurr(QString::fromUtf8(text), v));
        EXPECT_THROW(StrToCurr(QString::fromUtf8(text)), EConvertError);
    }
}

TEST_F(GermanNumbers, NumbersReadBackWhatTheyWrite)
{
    // The values have no more than 15 significant digits, so the written text loses nothing and
    // exact comparison is valid. A value such as 0.1 + 0.2 does not belong here, since it is
    // written as 0,3 and reads back as a different double.
    const double values[] = {0.1, -2.5, 1234.5678, 1e-5, 3.14159265358979, 1e20, 123456789012345.0};
    for (const double v : values) {
        SCOPED_TRACE(v);
        EXPECT_EQ(StrToFloat(FloatToStr(v)), v);
    }
}

} // namespace
