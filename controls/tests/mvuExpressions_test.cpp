/*
 * Turns formula texts into expression nodes and checks the type, the value and the errors they
 * give. The fixture's parse() hands CreateExpression a resolver for identifiers, which also logs
 * what the parser asked for. Errors come in two stages: syntax and unknown names fail while
 * parsing, whereas wrong operand types and parameters fail only when the finished node is read.
 * The fixture runs under German settings, so number texts come out with a comma although formulas
 * are written with a point. The last tests build nodes and query the type rules directly, without
 * the parser.
 */
#include "controls/mvuExpressions.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <variant>

namespace {

using namespace mv;
using mv::testing::raisedMessage;

// Names the parser hands on: X is the integer 5, TEXT the string "abc", F(...) counts its parameters,
// ANY(...) is a function node that takes its list over; everything else is unknown.
class ExpressionsTest : public mv::testing::GermanSettingsTest {
protected:
    // The resolver logs every request before deciding, so names it then refuses appear in the
    // lists too.
    std::unique_ptr<TExpression> parse(const QString &text)
    {
        return CreateExpression(
            text,
            [this](TXEvaluator *, const QString &name,
                   std::unique_ptr<TParameterList> &parameters) -> std::unique_ptr<TExpression> {
                names << name;
                // Has to be noted before the ANY branch moves the list out, after which the
                // pointer would be empty.
                hadList << bool(parameters);
                if (name == QLatin1String("X"))
                    return std::make_unique<TIntegerLiteral>(5);
                if (name == QLatin1String("TEXT"))
                    return std::make_unique<TStringLiteral>(QStringLiteral("abc"));
                // -1 tells a bare F from one with a parameter list, whose count is at least 1
                // because the parser refuses "f()".
                if (name == QLatin1String("F"))
                    return std::make_unique<TIntegerLiteral>(parameters ? parameters->Count() : -1);
                if (name == QLatin1String("ANY"))
                    return std::make_unique<TTypeCast>(std::move(parameters), ttString);
                // A null node makes the parser raise "Unknown Identifier" with the upper-cased
                // name.
                return nullptr;
            },
            nullptr);
    }

    // Gives the message of the EExpression raised while parsing, or nullopt when the text parses.
    std::optional<QString> parseError(const QString &text)
    {
        return raisedMessage<EExpression>([&] { parse(text); });
    }

    std::optional<QString> readError(const QString &text, void (*read)(TExpression &))
    {
        // Parsing stays outside the guarded call, so an error raised here is not mistaken for the
        // reading error under test.
        std::unique_ptr<TExpression> node = parse(text);
        return raisedMessage<EExpression>([&] { read(*node); });
    }

    QStringList names;
    QList<bool> hadList;
};

using Expected = std::variant<int64_t, double, QString, bool>;

// The alternative held in value also selects the accessor the loop reads the node with, so it has
// to suit the type given beside it.
struct ValueCase {
    const char *text;
    TExprType type;
    Expected value;
};

TEST_F(ExpressionsTest, Formulas_GiveTypeAndValue)
{
    // Operators of equal rank group from the left, powers included: 2^3^2 is (2^3)^2 = 64. A sign
    // binds tighter than a power, so -2^2 is 4. Hex literals are signed 32-bit values, which makes
    // $FFFFFFFF -1. Word operators may be shortened, as in "NO 1" and "7 mo 4". AND and OR skip
    // the right side once the left decides, so the 1 DIV 0 there is not evaluated. ROUND takes
    // halves to the even neighbour: 2.5 gives 2, 3.5 gives 4. Shift counts wrap at 64, so 1 SHL 64
    // stays 1, and SHR fills with zeros.
    const ValueCase cases[] = {
        {"2+3*4", ttInteger, int64_t(14)},
        {"(2+3)*4", ttInteger, int64_t(20)},
        {"2^3^2", ttFloat, 64.0},
        {"-2^2", ttFloat, 4.0},
        {"10-2-3", ttInteger, int64_t(5)},
        {"1 < 2 = TRUE", ttBoolean, true},
        {"'it''s'", ttString, QStringLiteral("it's")},
        {"$ff", ttInteger, int64_t(255)},
        {"$FFFFFFFF", ttInteger, int64_t(-1)},
        {"$000000000ff", ttInteger, int64_t(255)},
        {"1.5e-3", ttFloat, 0.0015},
        {"12", ttInteger, int64_t(12)},
        {"12.0", ttFloat, 12.0},
        {"12.", ttFloat, 12.0},
        {"not 1", ttInteger, int64_t(-2)},
        {"NO 1", ttInteger, int64_t(-2)},
        {"not (1 = 2)", ttBoolean, true},
        {"7/2", ttFloat, 3.5},
        {"7 DIV 2", ttInteger, int64_t(3)},
        {"-7 MOD 2", ttInteger, int64_t(-1)},
        {"7 mo 4", ttInteger, int64_t(3)},
        {"1/0", ttFloat, 0.0},
        {"'a'+1", ttString, QStringLiteral("a1")},
        {"(1=0) AND (1 DIV 0 = 1)", ttBoolean, false},
        {"(1=1) OR (1 DIV 0 = 1)", ttBoolean, true},
        {"TRUE AND 1", ttInteger, int64_t(1)},
        {"TRUE XOR TRUE", ttBoolean, false},
        {"6 XOR 3", ttInteger, int64_t(5)},
        {"5 = 5.0", ttBoolean, true},
        {"'10' < '9'", ttBoolean, true},
        {"'a' = 'A'", ttBoolean, false},
        {"ROUND(2.5)", ttInteger, int64_t(2)},
        {"ROUND(3.5)", ttInteger, int64_t(4)},
        {"TRUNC(-1.7)", ttInteger, int64_t(-1)},
        {"IF(1=1, 'x', 2)", ttString, QStringLiteral("x")},
        {"IF(1=2, 'x', 2)", ttInteger, int64_t(2)},
        {"1 SHL 64", ttInteger, int64_t(1)},
        {"-1 SHR 63", ttInteger, int64_t(1)},
        {"UPPER('abc' + 'ä')", ttString, QStringLiteral("ABCä")},
        {"LOWER('ÄBC')", ttString, QStringLiteral("Äbc")},
        {"COPY('abcdef', 2, 3)", ttString, QStringLiteral("bcd")},
        {"COPY('abc', 3, 10)", ttString, QStringLiteral("c")},
        {"COPY('abc', 5, 1)", ttString, QString()},
        {"POS('c', 'abc')", ttInteger, int64_t(3)},
        {"POS('x', 'abc')", ttInteger, int64_t(0)},
        {"LENGTH('abc')", ttInteger, int64_t(3)},
        {"SQR(3)", ttFloat, 9.0},
        {"ABS(-2.5)", ttFloat, 2.5},
        {"INT(-2.5)", ttFloat, -2.0},
        {"FRAC(2.25)", ttFloat, 0.25},
        {"SQRT(16)", ttFloat, 4.0},
        {"PI", ttFloat, 3.141592653589793},
        {"POWER(2, 3)", ttFloat, 8.0},
        {"TRUNC(5^2)", ttInteger, int64_t(25)},
        {"TRUNC(10^3)", ttInteger, int64_t(1000)},
        {"TRUNC(POWER(3, 4))", ttInteger, int64_t(81)},
        {"TRUNC(POWER(7, 2))", ttInteger, int64_t(49)},
        {"TRUNC((-3)^3)", ttInteger, int64_t(-27)},
        {"TRUNC(2^-1 * 4)", ttInteger, int64_t(2)},
        {"FLOAT(1)", ttFloat, 1.0},
        {"INTEGER('12')", ttInteger, int64_t(12)},
        {"STRING(1.5)", ttString, QStringLiteral("1,5")},
        {"  X * 2  ", ttInteger, int64_t(10)},
        {"TEXT + X", ttString, QStringLiteral("abc5")},
        {"F(1, 'a', 3)", ttInteger, int64_t(3)},
        {"F", ttInteger, int64_t(-1)},
        {"1AND 3", ttInteger, int64_t(1)},
    };
    for (const ValueCase &c : cases) {
        // Adds the formula to any failure message, since the whole table shares these few checks.
        SCOPED_TRACE(c.text);
        std::unique_ptr<TExpression> node = parse(QString::fromUtf8(c.text));
        // Ends the test on a null node, which the next lines would dereference.
        ASSERT_TRUE(node);
        EXPECT_EQ(node->ExprType(), c.type);
        // Reads through the accessor that matches the expected value. The TRUNC rows with powers
        // depend on exact results: a power computed as 24.999... would truncate to 24 instead of
        // 25.
        if (const auto *i = std::get_if<int64_t>(&c.value))
            EXPECT_EQ(node->AsInteger(), *i);
        else if (const auto *d = std::get_if<double>(&c.value))
            EXPECT_DOUBLE_EQ(node->AsFloat(), *d);
        else if (const auto *s = std::get_if<QString>(&c.value))
            EXPECT_EQ(node->AsString(), *s);
        else
            EXPECT_EQ(node->AsBoolean(), std::get<bool>(c.value));
    }
}

TEST_F(ExpressionsTest, Readings_ConvertByTheNodesType)
{
    // The text form follows the German settings, hence the comma, while the formula itself uses
    // the point.
    EXPECT_EQ(parse(QStringLiteral("7/2"))->AsString(), QStringLiteral("3,5"));
    EXPECT_EQ(parse(QStringLiteral("7/2"))->AsInteger(), 0); // a float result has no integer reading
    // A float literal does have an integer reading, unlike the computed 7/2 above. It cuts towards
    // zero, so -1.9 gives -1 and not -2.
    EXPECT_EQ(parse(QStringLiteral("1.9"))->AsInteger(), 1);
    EXPECT_EQ(parse(QStringLiteral("-1.9"))->AsInteger(), -1);
    EXPECT_EQ(parse(QStringLiteral("2 = 2"))->AsString(), QStringLiteral("TRUE"));
    EXPECT_EQ(parse(QStringLiteral("2 = 3"))->AsInteger(), 0);
    EXPECT_EQ(parse(QStringLiteral("TRUE"))->AsFloat(), 1.0);
    EXPECT_EQ(parse(QStringLiteral("''"))->AsFloat(), 0.0);
    EXPECT_EQ(parse(QStringLiteral("'12'"))->AsInteger(), 12);
    // Text that is no number reads as 0 here, whereas reading the same node as a float raises.
    EXPECT_EQ(parse(QStringLiteral("'x'"))->AsInteger(), 0);
    EXPECT_EQ(parse(QStringLiteral("1 + 2"))->AsString(), QStringLiteral("3"));
    EXPECT_NEAR(parse(QStringLiteral("2^10"))->AsFloat(), 1024.0, 1e-9);
    // Readability goes one way: an integer can serve as a float, but a float is not offered as an
    // integer, even when it is whole.
    EXPECT_TRUE(parse(QStringLiteral("1"))->CanReadAs(ttFloat));
    EXPECT_FALSE(parse(QStringLiteral("1.0"))->CanReadAs(ttInteger));
    // Beyond 15 digits an integer literal shows its float text.
    EXPECT_EQ(parse(QStringLiteral("1234567890123456789"))->AsString(), FloatToStr(1234567890123456789.0));
    // Only the text goes through a float; the integer reading keeps all 19 digits.
    EXPECT_EQ(parse(QStringLiteral("1234567890123456789"))->AsInteger(), 1234567890123456789);
}

TEST_F(ExpressionsTest, DateLiterals_ReadAsDatesFloatsAndTexts)
{
    std::unique_ptr<TExpression> date = parse(QStringLiteral("#15.04.2026#"));
    EXPECT_EQ(date->ExprType(), ttDateTime);
    EXPECT_DOUBLE_EQ(date->AsDateTime(), EncodeDate(2026, 4, 15));
    EXPECT_EQ(date->AsString(), QStringLiteral("15.04.2026"));
    EXPECT_EQ(parse(QStringLiteral("#15.04.2026 12:30#"))->AsString(), QStringLiteral("15.04.2026 12:30:00"));
    // The day must exist in that year: 2021 is no leap year, so 29 February fails with the same
    // message as plain words.
    for (const char *noDate : {"#kein Datum#", "#31.02.2020#", "#29.02.2021#", "##"})
        EXPECT_EQ(parseError(QString::fromLatin1(noDate)), QStringLiteral("Invalid char in date value")) << noDate;
    EXPECT_EQ(TDateTimeLiteral(0).AsString(), QString());
    // Adding an integer moves the date by whole days and keeps its type, while adding 0.5 turns
    // the result into a float.
    EXPECT_EQ(parse(QStringLiteral("#15.04.2026# + 1"))->AsString(), QStringLiteral("16.04.2026"));
    EXPECT_EQ(parse(QStringLiteral("#15.04.2026# + 0.5"))->ExprType(), ttFloat);

    // While set, the hook replaces the normal reading of the text between the # signs, so
    // "anything" becomes the date value 42. Its EConvertError reaches the caller as the parser's
    // own date message.
    ExprDateTextHook = [](const QString &text) -> TDateTime {
        if (text == QLatin1String("bad"))
            throw EConvertError(QStringLiteral("no"));
        return 42;
    };
    EXPECT_DOUBLE_EQ(parse(QStringLiteral("#anything#"))->AsDateTime(), 42);
    EXPECT_EQ(parseError(QStringLiteral("#bad#")), QStringLiteral("Invalid char in date value"));
    // The hook is global, so it has to be reset, or the next check and later tests would still
    // read dates through it.
    ExprDateTextHook = nullptr;
    EXPECT_TRUE(parseError(QStringLiteral("#01.01.2020")).has_value());
}

TEST_F(ExpressionsTest, NumberLiterals_AlwaysTakeThePoint)
{
    EXPECT_DOUBLE_EQ(parse(QStringLiteral("1.25"))->AsFloat(), 1.25);
    // Parsing 1.25 with a point must leave the global separator as it was, a comma.
    EXPECT_EQ(formatSettings().DecimalSeparator, QLatin1Char(','));
    // Twenty nines exceed the 64-bit range. The conversion's own exception comes through here, not
    // the parser's EExpression.
    EXPECT_THROW(parse(QStringLiteral("99999999999999999999")), EConvertError);
    EXPECT_EQ(raisedMessage<EExpression>([&] { parse(QStringLiteral("1.5")); }), std::nullopt);
    // The limit is on the length of the literal, not its value: "1." with 27 zeros has 29
    // characters and fails, with 26 zeros it has 28 and passes.
    EXPECT_EQ(parseError(QStringLiteral("1.") + QString(27, QLatin1Char('0'))),
              QStringLiteral("Bad numeric format"));
    EXPECT_EQ(parseError(QStringLiteral("1.") + QString(26, QLatin1Char('0'))), std::nullopt);
}

// The message is compared in full, so a change of wording or spacing in the parser fails the row.
struct ErrorCase {
    const char *text;
    const char *message;
};

TEST_F(ExpressionsTest, ParseErrors_NameTheProblem)
{
    // Hex digits are limited after leading zeros: $123456789 has nine and fails, while
    // $000000000ff in the value table passes. An exponent takes a minus but no plus, so 1e-3 is
    // fine and 1e+3 is not. Empty parentheses are an error; a function without parameters is
    // written without them. The leading space in " ) expected" belongs to the message.
    const ErrorCase cases[] = {
        {"'abc", "Unterminated string"},
        {"$", "Invalid char in hex number"},
        {"$123456789", "Invalid char in hex number"},
        {"1e+3", "Bad numeric format"},
        {"1..2", "Bad numeric format"},
        {"1.2.3", "Bad numeric format"},
        {"1e5.1", "Bad numeric format"},
        {"1e", "Bad numeric format"},
        {"1e3e4", "Bad numeric format"},
        {"f()", "Unexpected end of factor"},
        {"f(1,2", "Incorrectly formed parameters"},
        {"f(1 2)", "Incorrectly formed parameters"},
        {"(1", " ) expected"},
        {"", "Unexpected end of factor"},
        {"   ", "Unexpected end of factor"},
        {"1 +", "Unexpected end of factor"},
        {"*2", "opMult not allowed here"},
        {"AND 1", "opAnd not allowed here"},
        {"\xC3\xA4", "Syntax error"},
        {"xyz", "Unknown Identifier XYZ"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The table holds UTF-8 bytes: the row "\xC3\xA4" is the single letter ä, which cannot
        // start a name.
        EXPECT_EQ(parseError(QString::fromUtf8(c.text)), QString::fromUtf8(c.message));
    }
}

TEST_F(ExpressionsTest, LeftOverText_IsTheSilentAbort)
{
    // Each text begins with a complete formula, and the parser stops where it ends; the rest
    // triggers EAbort instead of an EExpression with a message. Word operators may be shortened
    // but not extended, so ANDY is not read as AND and stays behind as left-over text.
    for (const char *text : {"1 2", "1)", "(1))", "1 NOT 2", "1 ANDY 2", "1,2"})
        EXPECT_THROW(parse(QString::fromLatin1(text)), EAbort) << text;
}

TEST_F(ExpressionsTest, Literals_HaveLengthLimits)
{
    // The limit counts the characters between the quotes: 4097 are accepted, one more is refused.
    const QString longest = QStringLiteral("'") + QString(4097, QLatin1Char('a')) + QStringLiteral("'");
    EXPECT_EQ(parse(longest)->AsString().size(), 4097);
    const QString tooLong = QStringLiteral("'") + QString(4098, QLatin1Char('a')) + QStringLiteral("'");
    EXPECT_EQ(parseError(tooLong), QStringLiteral("String too long"));
    // Zeros keep the value itself valid, since leading zeros are allowed in hex literals, so only
    // the length can be the cause.
    EXPECT_EQ(parseError(QStringLiteral("$") + QString(4097, QLatin1Char('0'))),
              QStringLiteral("Hex string too long"));
    EXPECT_EQ(parseError(QStringLiteral("#") + QString(4097, QLatin1Char('1')) + QStringLiteral("#")),
              QStringLiteral("Date string too long"));
}

TEST_F(ExpressionsTest, ReadingErrors_ComeWhenTheResultIsRead)
{
    // Each row names the accessor that triggers the error, because the message depends on the
    // reading as well as on the formula. The literal 1 read as boolean says "Cannot read Integer
    // as boolean", while the sum 1 + 2 gives the internal parser error. Asking for the type alone
    // can raise too, as with -'a' or an IF that lacks its third parameter. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    const struct {
        const char *text;
        void (*read)(TExpression &);
        const char *message;
    } cases[] = {
        {"'a'-1", [](TExpression &e) { e.AsString(); }, "Operator opMinus incompatible with String"},
        {"IF(1, 'x', 'y')", [](TExpression &e) { e.AsString(); }, "Invalid parameters to If"},
        {"IF(1=1, 'x')", [](TExpression &e) { e.ExprType(); }, "Invalid parameters to If"},
        {"COPY('abc', 2)", [](TExpression &e) { e.AsString(); }, "Invalid parameter to COPY"},
        {"COPY('abc', '1', 2)", [](TExpression &e) { e.AsString(); }, "Invalid parameter to COPY"},
        {"SIN('x')", [](TExpression &e) { e.AsFloat(); }, "Invalid parameter to SIN"},
        {"POWER(2)", [](TExpression &e) { e.AsFloat(); }, "Invalid parameter to POWER"},
        {"-#01.01.2020#", [](TExpression &e) { e.AsString(); }, "Cannot read DateTime as String"},
        {"TRUE < FALSE", [](TExpression &e) { e.AsBoolean(); }, "cannot apply opLT to boolean operands"},
        {"'x'", [](TExpression &e) { e.AsFloat(); }, "Cannot read String as Float"},
        {"1", [](TExpression &e) { e.AsBoolean(); }, "Cannot read Integer as boolean"},
        {"1.5", [](TExpression &e) { e.AsBoolean(); }, "Cannot read Float as boolean"},
        {"'x'", [](TExpression &e) { e.AsDateTime(); }, "Cannot read String as DateTime"},
        {"#01.01.2020#", [](TExpression &e) { e.AsInteger(); }, "Cannot read DateTime as Integer"},
        {"1 + 2", [](TExpression &e) { e.AsBoolean(); }, "Internal parser error. Code 13"},
        {"FLOAT", [](TExpression &e) { e.AsFloat(); }, "Invalid parameter to FLOAT"},
        {"-'a'", [](TExpression &e) { e.ExprType(); }, "Operator opMinus incompatible with String"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Requires that the formula parses: readError guards only the read, so a parse error would
        // escape and fail the test.
        EXPECT_EQ(readError(QString::fromUtf8(c.text), c.read), QString::fromUtf8(c.message));
    }
}

TEST_F(ExpressionsTest, ArithmeticErrors_PassThrough)
{
    // Integer division by zero raises, unlike 1/0 with the float operator, which gives 0.0 in the
    // value table.
    EXPECT_THROW(parse(QStringLiteral("1 DIV 0"))->AsInteger(), EDivByZero);
    EXPECT_THROW(parse(QStringLiteral("1 MOD 0"))->AsInteger(), EDivByZero);
    EXPECT_THROW(parse(QStringLiteral("LN(-1)"))->AsFloat(), EInvalidOp);
    EXPECT_THROW(parse(QStringLiteral("SQRT(-1)"))->AsFloat(), EInvalidOp);
    // A negative base is accepted with a whole exponent, as in (-3)^3 = -27, but an exponent of
    // 0.5 has no real result.
    EXPECT_THROW(parse(QStringLiteral("(-2)^0.5"))->AsFloat(), EInvalidOp);
    // 1e300 is a valid float but lies far outside the 64-bit integer range, so truncating it
    // fails.
    EXPECT_THROW(parse(QStringLiteral("TRUNC(1e300)"))->AsInteger(), EInvalidOp);
    // Integer arithmetic wraps.
    EXPECT_EQ(parse(QStringLiteral("9223372036854775807 + 1"))->AsInteger(),
              std::numeric_limits<int64_t>::min());
}

TEST_F(ExpressionsTest, Identifiers_ReachTheFunctionUpperCased)
{
    EXPECT_EQ(parseError(QStringLiteral("Text + abc.Def_1")), QStringLiteral("Unknown Identifier ABC.DEF_1"));
    // Operands are resolved from left to right, and points and underscores belong to the name, so
    // ABC.DEF_1 arrives as one identifier.
    EXPECT_EQ(names, QStringList({QStringLiteral("TEXT"), QStringLiteral("ABC.DEF_1")}));
    EXPECT_EQ(hadList, QList<bool>({false, false}));

    // The lists grow with every parse in a test, so they are emptied before the next exact
    // comparison.
    names.clear();
    hadList.clear();
    // Spaces between a name and its parenthesis do not matter: the first f still gets a list and
    // the bare one gets none.
    parse(QStringLiteral("f ( 1 ) + f"));
    EXPECT_EQ(hadList, QList<bool>({true, false}));

    // A function node keeps the list it took.
    EXPECT_EQ(parse(QStringLiteral("any('x' + 'y')"))->AsString(), QStringLiteral("xy"));
    // TRUE and FALSE are literals, in any case.
    EXPECT_TRUE(parse(QStringLiteral("true"))->AsBoolean());
    // ".5" is no number but a name.
    names.clear();
    // A number has to start with a digit, so the point leads into the identifier branch and the
    // resolver is asked for ".5".
    EXPECT_EQ(parseError(QStringLiteral(".5")), QStringLiteral("Unknown Identifier .5"));
    EXPECT_EQ(names, QStringList{QStringLiteral(".5")});
    // Without a resolver no name can be known, so the parser raises its usual error instead of
    // calling an empty function.
    EXPECT_EQ(raisedMessage<EExpression>([] { CreateExpression(QStringLiteral("y"), nullptr, nullptr); }),
              QStringLiteral("Unknown Identifier Y"));
}

TEST(ExpressionNodes, ConstructorsRefuseWrongOperators)
{
    // Makes a new node per use, because the constructors take ownership of their operands.
    auto one = [] { return std::make_unique<TIntegerLiteral>(1); };
    EXPECT_EQ(raisedMessage<EExpression>([&] { TUnaryOp(opMult, one()); }),
              QStringLiteral("opMult is not simple unary operator"));
    // Each node class accepts only its own group of operators: a comparison belongs in
    // TRelationalOp, which in turn refuses opPlus below.
    EXPECT_EQ(raisedMessage<EExpression>([&] { TBinaryOp(opEq, one(), one()); }),
              QStringLiteral("opEq is not a simple binary operator"));
    EXPECT_EQ(raisedMessage<EExpression>([&] { TRelationalOp(opPlus, one(), one()); }),
              QStringLiteral("opPlus is not relational operator"));
}

TEST(ExpressionNodes, TypeRules_FollowTheTable)
{
    // The rule takes an operator and one operand type and needs no node. Comparisons give a
    // boolean whatever they compare, and dividing integers gives a float even if the result is
    // whole.
    EXPECT_EQ(ResultTypeOf(opPlus, ttString), ttString);
    EXPECT_EQ(ResultTypeOf(opLTE, ttString), ttBoolean);
    EXPECT_EQ(ResultTypeOf(opDivide, ttInteger), ttFloat);
    EXPECT_EQ(ResultTypeOf(opExp, ttDateTime), ttDateTime);
    EXPECT_EQ(ResultTypeOf(opXor, ttBoolean), ttBoolean);
    // Combinations outside the table raise instead of falling back to some type: DIV refuses
    // floats, and booleans have no order, so opLT refuses them.
    EXPECT_EQ(raisedMessage<EExpression>([] { ResultTypeOf(opDiv, ttFloat); }),
              QStringLiteral("Operator opDiv incompatible with Float"));
    EXPECT_EQ(raisedMessage<EExpression>([] { ResultTypeOf(opLT, ttBoolean); }),
              QStringLiteral("Operator opLT incompatible with Boolean"));
    EXPECT_EQ(raisedMessage<EExpression>([] { ResultTypeOf(opNot, ttDateTime); }),
              QStringLiteral("Operator opNot incompatible with DateTime"));
}

} // namespace
