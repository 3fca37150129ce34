/*
 * Turns the text of an expression into a tree of typed nodes and computes its value when the tree
 * is read. CreateExpression runs a recursive-descent parser that builds literals, operators and
 * built-in functions itself and hands other names to the caller's identifier function. Operators
 * with two operands work in the lower of the two types, in the order String, Float, DateTime,
 * Integer, Boolean. Readings then pull values up from the leaves, with TExpression supplying the
 * default conversions. Errors leave as exceptions, and a per-thread flag turns integer wrap-around
 * and float division by zero into errors.
 */
#include "controls/mvuExpressions.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mv {

// When set, it converts the text between the # signs of a date literal; while it is null,
// TryStrToDateTime does. startExpressions sets it to null, so a hook has to be installed after
// that call.
TExprDateTextFunction ExprDateTextHook = nullptr;

namespace {

// The name tables are indexed directly by enum value, so a new enum member needs its name at the
// same position. The upper-case tables also serve the parser, which compares identifiers with
// them.
const char *const TypeNames[] = {"String", "Float", "DateTime", "Integer", "Boolean"};
const char *const CastNames[] = {"STRING", "FLOAT", "DATETIME", "INTEGER", "BOOLEAN"};
const char *const OperatorNames[] = {"opNot", "opExp", "opMult", "opDivide", "opDiv", "opMod", "opAnd",
                                     "opShl", "opShr", "opPlus", "opMinus",  "opOr",  "opXor", "opEq",
                                     "opNEQ", "opLT",  "opGT",   "opLTE",    "opGTE"};
const char *const MathNames[] = {"TRUNC", "ROUND", "ABS", "ARCTAN", "COS", "EXP",  "FRAC",
                                 "INT",   "LN",    "PI",  "SIN",    "SQR", "SQRT", "POWER"};
const char *const StringNames[] = {"UPPER", "LOWER", "COPY", "POS", "LENGTH"};

constexpr double PiValue = 3.141592653589793;

[[noreturn]] void raise(const QString &message)
{
    throw EExpression(message);
}

[[noreturn]] void cannotRead(TExprType type, const char *target)
{
    raise(QStringLiteral("Cannot read %1 as %2").arg(ExprTypeName(type), QLatin1String(target)));
}

[[noreturn]] void internalError(int code)
{
    raise(QStringLiteral("Internal parser error. Code %1").arg(code));
}

// Relies on the six comparison operators standing together in the enum, from opEq to opGTE.
bool isRelational(TOperator op)
{
    return op >= opEq && op <= opGTE;
}

// Truncation toward zero as the runtime's Trunc; beyond 64 bits it is an invalid operation.
int64_t truncToInt64(double value)
{
    const double t = std::trunc(value);
    // The range is tested in the positive and then negated so that NaN, for which both comparisons
    // are false, is refused too. The upper bound is exclusive because 2^63 itself no longer fits,
    // while -2^63 does.
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
        throw EInvalidOp(QStringLiteral("Ungültige Gleitkommaoperation"));
    return static_cast<int64_t>(t);
}

// Rounding to the nearest integer, halves to the even neighbour.
int64_t roundToInt64(double value)
{
    // nearbyint follows the current floating-point rounding mode; under the default one 2.5 gives
    // 2 and 3.5 gives 4.
    return truncToInt64(std::nearbyint(value));
}

// A float result of the math functions: NaN is an invalid operation, an infinity from finite arguments
// an overflow.
double checkedFloat(double value)
{
    if (std::isnan(value))
        throw EInvalidOp(QStringLiteral("Ungültige Gleitkommaoperation"));
    if (std::isinf(value))
        throw EOverflow(QStringLiteral("Gleitkommaüberlauf"));
    return value;
}

double lnOf(double x)
{
    // Tested ahead of std::log, which would return an infinity or NaN for these values instead of
    // raising.
    if (x == 0)
        throw EZeroDivide(QStringLiteral("Gleitkommadivision durch Null"));
    if (x < 0 || std::isnan(x))
        throw EInvalidOp(QStringLiteral("Ungültige Gleitkommaoperation"));
    return std::log(x);
}

// x to the power y. A whole exponent is taken exactly (5^2 is 25, not 24.999...; TRUNC must not cut it to
// 24); any other as e^(y ln x). A base of 0 or below has no logarithm; there the power itself is taken,
// so (-2)^2 is 4 while (-2)^0.5 stays an invalid operation.
double powerOf(double x, double y)
{
    if (x > 0 && y != std::trunc(y))
        return checkedFloat(std::exp(y * std::log(x)));
    // std::pow would give an infinity here, and checkedFloat would report it as an overflow rather
    // than a division by zero.
    if (x == 0 && y < 0)
        throw EZeroDivide(QStringLiteral("Gleitkommadivision durch Null"));
    // A negative base with a fractional exponent makes std::pow return NaN, which checkedFloat
    // turns into the invalid operation.
    return checkedFloat(std::pow(x, y));
}

QString dateTimeText(TDateTime value)
{
    // The whole part is the day and the fraction the time of day, so 45000 prints the date alone
    // and 45000.5 adds 12:00:00.
    const double whole = std::trunc(value);
    if (value - whole <= 0)
        return FormatDateTime(QStringLiteral("dd.mm.yyyy"), value);
    return FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), value);
}

QString booleanText(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

// Set for the lifetime of a TExactArithmetic object on the same thread; wrapped and the float
// division in computeFloat consult it.
thread_local bool t_exactArithmetic = false;

// The language wraps integer results around; exact arithmetic refuses them.
int64_t wrapped(bool overflow, int64_t result)
{
    if (overflow && t_exactArithmetic)
        throw EIntOverflow(QStringLiteral("Integer-Überlauf"));
    return result;
}

int64_t wrapAdd(int64_t a, int64_t b)
{
    int64_t result = 0;
    // The builtin stores the wrapped two's complement result even when it reports an overflow, so
    // the largest integer plus 1 yields the smallest one without undefined behaviour. The
    // subtraction and multiplication below work the same way.
    const bool overflow = __builtin_add_overflow(a, b, &result);
    return wrapped(overflow, result);
}

int64_t wrapSub(int64_t a, int64_t b)
{
    int64_t result = 0;
    const bool overflow = __builtin_sub_overflow(a, b, &result);
    return wrapped(overflow, result);
}

int64_t wrapMul(int64_t a, int64_t b)
{
    int64_t result = 0;
    const bool overflow = __builtin_mul_overflow(a, b, &result);
    return wrapped(overflow, result);
}

} // namespace

// Remembers the flag it found, so scopes may nest: leaving an inner one puts back true while an
// outer one is still alive. Operator nodes compute when they are read, so the scope has to
// surround the reading of the value; surrounding the parsing alone does not reach them.
TExactArithmetic::TExactArithmetic() : FOuter(t_exactArithmetic)
{
    t_exactArithmetic = true;
}

TExactArithmetic::~TExactArithmetic()
{
    t_exactArithmetic = FOuter;
}

bool TExactArithmetic::Active()
{
    return t_exactArithmetic;
}

QString ExprTypeName(TExprType AType)
{
    return QLatin1String(TypeNames[AType]);
}

QString OperatorName(TOperator AOperator)
{
    return QLatin1String(OperatorNames[AOperator]);
}

QString MathFunctionName(TMF AFunction)
{
    return QLatin1String(MathNames[AFunction]);
}

QString StringFunctionName(TSF AFunction)
{
    return QLatin1String(StringNames[AFunction]);
}

QString CastName(TExprType AType)
{
    return QLatin1String(CastNames[AType]);
}

// Gives the result type of an operator for an operand type that the caller has already reduced to
// one. Integers under / and ^ become Float, so 7 / 2 is 3.5, while 7 DIV 2 stays the Integer 3.
// Dates keep the type DateTime even for a difference of two dates. A pair that no case accepts
// leaves the switch and reaches the raise at the end.
TExprType ResultTypeOf(TOperator AOperator, TExprType AOperandType)
{
    switch (AOperandType) {
    case ttString:
        if (AOperator == opPlus)
            return ttString;
        if (isRelational(AOperator))
            return ttBoolean;
        break;
    case ttFloat:
    case ttDateTime:
        switch (AOperator) {
        case opExp:
        case opMult:
        case opDivide:
        case opPlus:
        case opMinus:
            return AOperandType;
        default:
            if (isRelational(AOperator))
                return ttBoolean;
        }
        break;
    case ttInteger:
        switch (AOperator) {
        case opNot:
        case opMult:
        case opDiv:
        case opMod:
        case opAnd:
        case opShl:
        case opShr:
        case opPlus:
        case opMinus:
        case opOr:
        case opXor:
            return ttInteger;
        case opExp:
        case opDivide:
            return ttFloat;
        default:
            if (isRelational(AOperator))
                return ttBoolean;
        }
        break;
    case ttBoolean:
        switch (AOperator) {
        case opNot:
        case opAnd:
        case opOr:
        case opXor:
        case opEq:
        case opNEQ:
            return ttBoolean;
        default:
            break;
        }
        break;
    }
    raise(QStringLiteral("Operator %1 incompatible with %2")
              .arg(OperatorName(AOperator), ExprTypeName(AOperandType)));
}

// ---- TExpression ------------------------------------------------------------------------------------------

TExpression::~TExpression() = default;

// The defaults in this class convert from the node's own type by calling the reading that belongs
// to that type. A node class must therefore override the reading of its own type. For String and
// DateTime nodes this method has no conversion and raises.
QString TExpression::AsString()
{
    const TExprType type = ExprType();
    switch (type) {
    case ttFloat:
        return FloatToStr(AsFloat());
    case ttInteger:
        return IntToStr(AsInteger());
    case ttBoolean:
        return booleanText(AsBoolean());
    default:
        cannotRead(type, "String");
    }
}

double TExpression::AsFloat()
{
    const TExprType type = ExprType();
    switch (type) {
    case ttString:
        // An empty text counts as 0; any other text raises, even one that looks like a number.
        if (AsString().isEmpty())
            return 0;
        break;
    case ttDateTime:
        return AsDateTime();
    case ttInteger:
    case ttBoolean:
        return double(AsInteger());
    default:
        break;
    }
    cannotRead(type, "Float");
}

// Texts are not converted to dates here, not even empty ones; numbers and Booleans are taken as a
// day count.
TDateTime TExpression::AsDateTime()
{
    const TExprType type = ExprType();
    switch (type) {
    case ttFloat:
        return AsFloat();
    case ttInteger:
    case ttBoolean:
        return double(AsInteger());
    default:
        cannotRead(type, "DateTime");
    }
}

// Unlike AsFloat, this tries to convert a text: '12' gives 12, and a text that is no integer gives
// 0 instead of an error. A Float is cut toward zero, and a DateTime raises.
int64_t TExpression::AsInteger()
{
    const TExprType type = ExprType();
    switch (type) {
    case ttString: {
        int64_t value = 0;
        return TryStrToInt64(AsString(), value) ? value : 0;
    }
    case ttFloat:
        return truncToInt64(AsFloat());
    case ttBoolean:
        return AsBoolean() ? 1 : 0;
    default:
        cannotRead(type, "Integer");
    }
}

// No type converts to Boolean, so an Integer 1 is not accepted as TRUE; nodes that can yield a
// Boolean override this.
bool TExpression::AsBoolean()
{
    cannotRead(ExprType(), "boolean");
}

// Depends on the enum order String, Float, DateTime, Integer, Boolean: a node is readable as its
// own type or an earlier one. An Integer can thus be read as DateTime but not as Boolean.
bool TExpression::CanReadAs(TExprType aExprType)
{
    return ExprType() >= aExprType;
}

// ---- Literals ---------------------------------------------------------------------------------------------

TStringLiteral::TStringLiteral(const QString &aAsString) : FAsString(aAsString) {}

QString TStringLiteral::AsString()
{
    return FAsString;
}

TFloatLiteral::TFloatLiteral(double aAsFloat) : FAsFloat(aAsFloat) {}

double TFloatLiteral::AsFloat()
{
    return FAsFloat;
}

TDateTime TFloatLiteral::AsDateTime()
{
    return FAsFloat;
}

TDateTimeLiteral::TDateTimeLiteral(TDateTime aAsDateTime) : FAsDateTime(aAsDateTime) {}

QString TDateTimeLiteral::AsString()
{
    // Zero and negative values give an empty text instead of a formatted day.
    if (FAsDateTime <= 0)
        return QString();
    return dateTimeText(FAsDateTime);
}

double TDateTimeLiteral::AsFloat()
{
    return FAsDateTime;
}

TDateTime TDateTimeLiteral::AsDateTime()
{
    return FAsDateTime;
}

TIntegerLiteral::TIntegerLiteral(int64_t aAsInteger) : FAsInteger(aAsInteger) {}

QString TIntegerLiteral::AsString()
{
    return FloatToStr(double(FAsInteger));
}

int64_t TIntegerLiteral::AsInteger()
{
    return FAsInteger;
}

TBooleanLiteral::TBooleanLiteral(bool aAsBoolean) : FAsBoolean(aAsBoolean) {}

bool TBooleanLiteral::AsBoolean()
{
    return FAsBoolean;
}

// ---- TUnaryOp ---------------------------------------------------------------------------------------------

TUnaryOp::TUnaryOp(TOperator aOperator, std::unique_ptr<TExpression> aOperand)
    : Operand(std::move(aOperand)), Operator(aOperator), OperandType(ttString)
{
    // The signs and NOT are the operators that may stand before a single operand; the parser's
    // factor makes the same test before it builds the node.
    if (aOperator != opNot && aOperator != opPlus && aOperator != opMinus)
        raise(QStringLiteral("%1 is not simple unary operator").arg(OperatorName(aOperator)));
    // The operand's type is fetched once and kept. Fetching it can already raise or compute
    // something while the text is being parsed: an operand IF(...) evaluates its condition to know
    // its type.
    OperandType = Operand->ExprType();
}

// A sign that does not suit the operand is noticed here and not in the constructor: -TRUE can be
// built, but asking for its type raises.
TExprType TUnaryOp::ExprType()
{
    return ResultTypeOf(Operator, OperandType);
}

double TUnaryOp::AsFloat()
{
    switch (Operator) {
    case opPlus:
        return Operand->AsFloat();
    case opMinus:
        return -Operand->AsFloat();
    default:
        // NOT has no float form of its own. The default reads the Integer result and converts it,
        // so NOT 5 gives -6.0.
        return TExpression::AsFloat();
    }
}

TDateTime TUnaryOp::AsDateTime()
{
    switch (Operator) {
    case opPlus:
        return Operand->AsDateTime();
    case opMinus:
        return -Operand->AsDateTime();
    default:
        return TExpression::AsDateTime();
    }
}

int64_t TUnaryOp::AsInteger()
{
    switch (Operator) {
    case opPlus:
        return Operand->AsInteger();
    case opMinus:
        // Written as 0 minus the value so that negating the smallest integer wraps to itself, or
        // raises under exact arithmetic.
        return wrapSub(0, Operand->AsInteger());
    case opNot:
        // On an Integer NOT flips all bits, so NOT 5 is -6; on a Boolean it is the logical
        // negation, given as 0 or 1.
        if (OperandType == ttInteger)
            return ~Operand->AsInteger();
        if (OperandType == ttBoolean)
            return Operand->AsBoolean() ? 0 : 1;
        internalError(6);
    default:
        return TExpression::AsInteger();
    }
}

bool TUnaryOp::AsBoolean()
{
    if (Operator == opNot) {
        if (OperandType == ttBoolean)
            return !Operand->AsBoolean();
        // The result is an Integer here, and the default raises because Integers do not convert to
        // Boolean.
        if (OperandType == ttInteger)
            return TExpression::AsBoolean();
        internalError(6);
    }
    return TExpression::AsBoolean();
}

// ---- TBinaryOp --------------------------------------------------------------------------------------------

TBinaryOp::TBinaryOp(TOperator aOperator, std::unique_ptr<TExpression> aOperand1,
                     std::unique_ptr<TExpression> aOperand2)
    : Operand1(std::move(aOperand1)), Operand2(std::move(aOperand2)), Operator(aOperator),
      OperandType(ttString)
{
    // Comparisons belong to TRelationalOp, which chooses its common type at reading time, and NOT
    // takes a single operand.
    if (aOperator == opNot || isRelational(aOperator))
        raise(QStringLiteral("%1 is not a simple binary operator").arg(OperatorName(aOperator)));
    // The lower enum value is a type both sides can be read in. A date plus 1 stays a DateTime, a
    // date plus 0.5 becomes a Float, and 1 + 'a' becomes the text 1a.
    OperandType = std::min(Operand1->ExprType(), Operand2->ExprType());
}

TExprType TBinaryOp::ExprType()
{
    return ResultTypeOf(Operator, OperandType);
}

double TBinaryOp::computeFloat(double Left, double Right) const
{
    switch (Operator) {
    case opExp:
        return powerOf(Left, Right);
    case opMult:
        return Left * Right;
    case opDivide:
        // Normally a division by zero yields 0 so that an expression still gets a value; exact
        // arithmetic raises instead. Integer DIV and MOD by zero raise in both modes.
        if (Right == 0) {
            if (t_exactArithmetic)
                throw EDivByZero(QStringLiteral("Division durch Null"));
            return 0;
        }
        return Left / Right;
    case opPlus:
        return Left + Right;
    case opMinus:
        return Left - Right;
    default:
        internalError(11);
    }
}

QString TBinaryOp::AsString()
{
    switch (ExprType()) {
    case ttString:
        if (Operator != opPlus)
            internalError(10);
        return Operand1->AsString() + Operand2->AsString();
    case ttFloat:
        return FloatToStr(AsFloat());
    case ttDateTime:
        return dateTimeText(AsDateTime());
    case ttInteger:
        return IntToStr(AsInteger());
    case ttBoolean:
        return booleanText(AsBoolean());
    }
    return QString();
}

// Floats and dates share one arithmetic and read each other; the operands are read in the result's type.
double TBinaryOp::floatOrDateValue()
{
    // The result type decides how the operands are read, not their own type: in 7 / 2 both are
    // Integers, but the result is Float, so they are read as 7.0 and 2.0.
    const TExprType type = ExprType();
    switch (type) {
    case ttFloat:
    case ttDateTime:
        if (Operator == opExp || Operator == opMult || Operator == opDivide || Operator == opPlus ||
            Operator == opMinus) {
            if (type == ttFloat)
                return computeFloat(Operand1->AsFloat(), Operand2->AsFloat());
            return computeFloat(Operand1->AsDateTime(), Operand2->AsDateTime());
        }
        internalError(11);
    case ttInteger:
        return double(AsInteger());
    case ttBoolean:
        return AsBoolean() ? 1 : 0;
    case ttString:
        break;
    }
    return 0;
}

double TBinaryOp::AsFloat()
{
    return floatOrDateValue();
}

TDateTime TBinaryOp::AsDateTime()
{
    return floatOrDateValue();
}

int64_t TBinaryOp::AsInteger()
{
    switch (ExprType()) {
    case ttInteger: {
        // Both operands are read before the operator is looked at, left one first, so an error in
        // the left operand is the one reported.
        const int64_t left = Operand1->AsInteger();
        const int64_t right = Operand2->AsInteger();
        switch (Operator) {
        case opMult:
            return wrapMul(left, right);
        case opDiv:
            if (right == 0)
                throw EDivByZero(QStringLiteral("Division durch Null"));
            // The quotient would be 2^63, which does not fit, and the machine division can trap on
            // it. This raises even without exact arithmetic, unlike the wrapping operators.
            if (left == std::numeric_limits<int64_t>::min() && right == -1)
                throw EIntOverflow(QStringLiteral("Integer-Überlauf"));
            return left / right;
        case opMod:
            if (right == 0)
                throw EDivByZero(QStringLiteral("Division durch Null"));
            // The remainder by -1 is 0 for all integers; answering directly avoids the undefined
            // case of the smallest integer modulo -1.
            if (right == -1)
                return 0;
            return left % right;
        case opAnd:
            return left & right;
        case opOr:
            return left | right;
        case opXor:
            return left ^ right;
        case opShl:
            // The shift count is taken modulo 64, since C++ leaves larger or negative counts
            // undefined: SHL 65 shifts by 1. The unsigned cast makes SHR fill with zeros, so -1
            // SHR 1 is 9223372036854775807.
            return static_cast<int64_t>(static_cast<uint64_t>(left) << (static_cast<uint64_t>(right) & 63));
        case opShr:
            return static_cast<int64_t>(static_cast<uint64_t>(left) >> (static_cast<uint64_t>(right) & 63));
        case opPlus:
            return wrapAdd(left, right);
        case opMinus:
            return wrapSub(left, right);
        default:
            internalError(12);
        }
    }
    case ttBoolean:
        return AsBoolean() ? 1 : 0;
    default:
        return 0;
    }
}

// AND and OR stop as soon as the left operand decides, so FALSE AND (1 DIV 0 = 1) is FALSE and the
// division is not computed. XOR needs both sides. Integer operands are combined bitwise in
// AsInteger instead.
bool TBinaryOp::AsBoolean()
{
    switch (Operator) {
    case opAnd:
        return Operand1->AsBoolean() && Operand2->AsBoolean();
    case opOr:
        return Operand1->AsBoolean() || Operand2->AsBoolean();
    case opXor: {
        const bool left = Operand1->AsBoolean();
        const bool right = Operand2->AsBoolean();
        return left != right;
    }
    default:
        internalError(13);
    }
}

// ---- TRelationalOp ----------------------------------------------------------------------------------------

TRelationalOp::TRelationalOp(TOperator aOperator, std::unique_ptr<TExpression> aOperand1,
                             std::unique_ptr<TExpression> aOperand2)
    : Operand1(std::move(aOperand1)), Operand2(std::move(aOperand2)), Operator(aOperator)
{
    if (!isRelational(aOperator))
        raise(QStringLiteral("%1 is not relational operator").arg(OperatorName(aOperator)));
}

namespace {
// For texts the parser of the result is simple: a is the outcome of the string comparison and b is
// 0, so a negative outcome answers opLT with true.
template <class T> bool compareBy(TOperator op, const T &a, const T &b)
{
    switch (op) {
    case opEq:
        return a == b;
    case opNEQ:
        return a != b;
    case opLT:
        return a < b;
    case opGT:
        return a > b;
    case opLTE:
        return a <= b;
    case opGTE:
        return a >= b;
    default:
        return false;
    }
}
} // namespace

bool TRelationalOp::AsBoolean()
{
    // Both sides are read in the lower of their types. A text on either side makes it a text
    // comparison: 10 < '9' is TRUE because the character 1 sorts before 9. Upper and lower case
    // differ.
    const TExprType common = std::min(Operand1->ExprType(), Operand2->ExprType());
    switch (common) {
    case ttString: {
        const int c = Operand1->AsString().compare(Operand2->AsString(), Qt::CaseSensitive);
        return compareBy(Operator, c, 0);
    }
    case ttFloat:
        // Compared without a tolerance, so 0.1 + 0.2 = 0.3 is FALSE in binary floating point.
        return compareBy(Operator, Operand1->AsFloat(), Operand2->AsFloat());
    case ttDateTime:
        return compareBy(Operator, Operand1->AsDateTime(), Operand2->AsDateTime());
    case ttInteger:
        return compareBy(Operator, Operand1->AsInteger(), Operand2->AsInteger());
    case ttBoolean:
        // Raised when the value is read; the constructor accepts the operands without looking at
        // their types.
        if (Operator != opEq && Operator != opNEQ)
            raise(QStringLiteral("cannot apply %1 to boolean operands").arg(OperatorName(Operator)));
        return compareBy(Operator, Operand1->AsBoolean(), Operand2->AsBoolean());
    }
    return false;
}

// ---- TParameterList ---------------------------------------------------------------------------------------

TParameterList::TParameterList() = default;

TParameterList::~TParameterList() = default;

// The list takes ownership; parameters keep the order in which they are added, which is the order
// they stand in the text.
void TParameterList::Add(std::unique_ptr<TExpression> AItem)
{
    FItems.push_back(std::move(AItem));
}

// The index starts at 0. The pointer is borrowed: the list keeps the node, so it must not be
// deleted or used after the list is gone.
TExpression *TParameterList::GetParam(int64_t AIndex) const
{
    if (AIndex < 0 || AIndex >= int64_t(FItems.size()))
        throw EListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(AIndex));
    return FItems[size_t(AIndex)].get();
}

TExprType TParameterList::ExprType(int64_t AIndex) const
{
    return GetParam(AIndex)->ExprType();
}

QString TParameterList::AsString(int64_t AIndex) const
{
    return GetParam(AIndex)->AsString();
}

double TParameterList::AsFloat(int64_t AIndex) const
{
    return GetParam(AIndex)->AsFloat();
}

TDateTime TParameterList::AsDateTime(int64_t AIndex) const
{
    return GetParam(AIndex)->AsDateTime();
}

int64_t TParameterList::AsInteger(int64_t AIndex) const
{
    return GetParam(AIndex)->AsInteger();
}

bool TParameterList::AsBoolean(int64_t AIndex) const
{
    return GetParam(AIndex)->AsBoolean();
}

// ---- TFunction --------------------------------------------------------------------------------------------

TFunction::TFunction(std::unique_ptr<TParameterList> aParameterList)
    : FParameterList(std::move(aParameterList))
{
}

TFunction::~TFunction() = default;

// A name written without parentheses has no list at all; asking for a parameter then raises the
// same error as an index out of range.
TExpression *TFunction::GetParam(int64_t n) const
{
    if (!FParameterList)
        throw EListError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(n));
    return FParameterList->GetParam(n);
}

// A missing list counts as no parameters, which lets the validations test the count before they
// touch a parameter.
int TFunction::ParameterCount() const
{
    return FParameterList ? FParameterList->Count() : 0;
}

// ---- TStringExpression ------------------------------------------------------------------------------------

TStringExpression::TStringExpression(std::unique_ptr<TParameterList> aParameterList, TSF aOperator)
    : TFunction(std::move(aParameterList)), Operator(aOperator)
{
}

// Answers without looking at the parameters, so an operator can be built around a call whose
// parameters later prove wrong.
TExprType TStringExpression::ExprType()
{
    return Operator == sfPos || Operator == sfLength ? ttInteger : ttString;
}

// Runs at each reading and not at construction: UPPER('a', 'b') parses and fails when its value is
// read.
void TStringExpression::ValidateParameters()
{
    bool valid = false;
    switch (Operator) {
    case sfCopy:
        // The count is tested first because GetParam would raise a list error for a missing
        // parameter. Start and length must be Integer or Boolean, so a Float such as 4 / 2 is
        // refused even though its value is whole.
        valid = ParameterCount() == 3 &&
                (GetParam(1)->ExprType() == ttInteger || GetParam(1)->ExprType() == ttBoolean) &&
                (GetParam(2)->ExprType() == ttInteger || GetParam(2)->ExprType() == ttBoolean);
        break;
    case sfPos:
        valid = ParameterCount() == 2;
        break;
    default:
        valid = ParameterCount() == 1;
        break;
    }
    if (!valid)
        raise(QStringLiteral("Invalid parameter to %1").arg(StringFunctionName(Operator)));
}

QString TStringExpression::AsString()
{
    ValidateParameters();
    switch (Operator) {
    case sfUpper:
        return UpperCase(GetParam(0)->AsString());
    case sfLower:
        return LowerCase(GetParam(0)->AsString());
    case sfCopy: {
        const QString text = GetParam(0)->AsString();
        // Copy takes int positions. A plain cast could turn 4294967297 into 1, so large values
        // stop at the largest int and all negative ones become -1.
        const auto clip = [](int64_t v) {
            return int(std::clamp<int64_t>(v, -1, std::numeric_limits<int>::max()));
        };
        return Copy(text, clip(GetParam(1)->AsInteger()), clip(GetParam(2)->AsInteger()));
    }
    default:
        return TExpression::AsString();
    }
}

int64_t TStringExpression::AsInteger()
{
    ValidateParameters();
    switch (Operator) {
    case sfPos:
        return Pos(GetParam(0)->AsString(), GetParam(1)->AsString());
    case sfLength:
        // Counts UTF-16 units, so a character outside the basic plane counts as 2.
        return GetParam(0)->AsString().size();
    default:
        return TExpression::AsInteger();
    }
}

// ---- TMathExpression --------------------------------------------------------------------------------------

TMathExpression::TMathExpression(std::unique_ptr<TParameterList> aParameterList, TMF aOperator)
    : TFunction(std::move(aParameterList)), Operator(aOperator)
{
}

// ABS is typed Float even for an Integer argument, as are INT and SQR; TRUNC and ROUND are the two
// that give an Integer.
TExprType TMathExpression::ExprType()
{
    return Operator == mfTrunc || Operator == mfRound ? ttInteger : ttFloat;
}

// Texts are refused by type, so SQRT('4') raises although the text holds a number. PI is not
// checked at all, and POWER is the one function here that takes two parameters.
void TMathExpression::ValidateParameters()
{
    bool valid = true;
    if (Operator == mfPower)
        valid = ParameterCount() == 2 && GetParam(0)->ExprType() != ttString &&
                GetParam(1)->ExprType() != ttString;
    else if (Operator != mfPi)
        valid = ParameterCount() == 1 && GetParam(0)->ExprType() != ttString;
    if (!valid)
        raise(QStringLiteral("Invalid parameter to %1").arg(MathFunctionName(Operator)));
}

double TMathExpression::AsFloat()
{
    ValidateParameters();
    // Answered before the first parameter is read, because PI normally has none and GetParam would
    // raise.
    if (Operator == mfPi)
        return PiValue;
    // These two are Integer nodes; the default calls AsInteger and widens the result.
    if (Operator == mfTrunc || Operator == mfRound)
        return TExpression::AsFloat();
    const double x = GetParam(0)->AsFloat();
    switch (Operator) {
    case mfAbs:
        return std::fabs(x);
    case mfArcTan:
        return std::atan(x);
    case mfCos:
        return std::cos(x);
    case mfExp:
        // EXP(1000) exceeds the range of a double and raises an overflow instead of returning an
        // infinity.
        return checkedFloat(std::exp(x));
    case mfFrac:
        // The sign is kept: -1.25 gives -0.25 here and -1 for INT.
        return x - std::trunc(x);
    case mfInt:
        return std::trunc(x);
    case mfLn:
        return lnOf(x);
    case mfSin:
        return std::sin(x);
    case mfSqr:
        return x * x;
    case mfSqrt:
        if (x < 0)
            throw EInvalidOp(QStringLiteral("Ungültige Gleitkommaoperation"));
        return std::sqrt(x);
    case mfPower:
        return powerOf(x, GetParam(1)->AsFloat());
    default:
        return 0;
    }
}

// TRUNC, ROUND and ABS have an integer form of their own. The other functions go through the
// default, which cuts the float result, so SQRT(10) read as an Integer is 3.
int64_t TMathExpression::AsInteger()
{
    ValidateParameters();
    switch (Operator) {
    case mfTrunc:
        return truncToInt64(GetParam(0)->AsFloat());
    case mfRound:
        return roundToInt64(GetParam(0)->AsFloat());
    case mfAbs: {
        // The argument is read as an Integer, so large values keep all their digits, while
        // ABS(-2.7) gives 2. The smallest integer has no positive counterpart and wraps to itself,
        // or raises under exact arithmetic.
        const int64_t value = GetParam(0)->AsInteger();
        return value < 0 ? wrapSub(0, value) : value;
    }
    default:
        return TExpression::AsInteger();
    }
}

// ---- TTypeCast --------------------------------------------------------------------------------------------

TTypeCast::TTypeCast(std::unique_ptr<TParameterList> aParameterList, TExprType aOperator)
    : TFunction(std::move(aParameterList)), Operator(aOperator)
{
}

// Supplies the first parameter to the readings below, which forward to the same reading of that
// node. The conversion is therefore the operand's own: INTEGER(2.7) read as an Integer is 2
// because the literal cuts its value. Further parameters are ignored.
TExpression *TTypeCast::operand()
{
    // A cast written without its argument has nothing to forward to.
    if (ParameterCount() < 1)
        raise(QStringLiteral("Invalid parameter to %1").arg(CastName(Operator)));
    return GetParam(0);
}

QString TTypeCast::AsString()
{
    return operand()->AsString();
}

double TTypeCast::AsFloat()
{
    return operand()->AsFloat();
}

int64_t TTypeCast::AsInteger()
{
    return operand()->AsInteger();
}

bool TTypeCast::AsBoolean()
{
    return operand()->AsBoolean();
}

TDateTime TTypeCast::AsDateTime()
{
    return operand()->AsDateTime();
}

// ---- TConditional -----------------------------------------------------------------------------------------

TConditional::TConditional(std::unique_ptr<TParameterList> aParameterList)
    : TFunction(std::move(aParameterList))
{
}

// Picks the branch anew at each reading and leaves the other one unread, so IF(TRUE, 1, 1 DIV 0)
// gives 1. The condition must have the type Boolean; an Integer is refused.
TExpression *TConditional::chosen()
{
    if (ParameterCount() != 3 || GetParam(0)->ExprType() != ttBoolean)
        raise(QStringLiteral("Invalid parameters to If"));
    return GetParam(0)->AsBoolean() ? GetParam(1) : GetParam(2);
}

QString TConditional::AsString()
{
    return chosen()->AsString();
}

double TConditional::AsFloat()
{
    return chosen()->AsFloat();
}

int64_t TConditional::AsInteger()
{
    return chosen()->AsInteger();
}

bool TConditional::AsBoolean()
{
    return chosen()->AsBoolean();
}

TDateTime TConditional::AsDateTime()
{
    return chosen()->AsDateTime();
}

// The type is that of the chosen branch, so IF(TRUE, 1, 'a') is an Integer and the same call with
// FALSE a String. Asking for the type already evaluates the condition.
TExprType TConditional::ExprType()
{
    return chosen()->ExprType();
}

// ---- Parser -----------------------------------------------------------------------------------------------

std::unique_ptr<TExpression> CreateBuiltInFunction(const QString &Name,
                                                   std::unique_ptr<TParameterList> &ParameterList)
{
    // The comparison is exact, so the name must arrive in upper case. The parameter list is moved
    // from on a match and stays with the caller when null is returned, which lets the parser pass
    // it on to the identifier function.
    if (Name == QLatin1String("IF"))
        return std::make_unique<TConditional>(std::move(ParameterList));
    for (int i = ttString; i <= ttBoolean; ++i) {
        if (Name == QLatin1String(CastNames[i]))
            return std::make_unique<TTypeCast>(std::move(ParameterList), TExprType(i));
    }
    for (int i = mfTrunc; i <= mfPower; ++i) {
        if (Name == QLatin1String(MathNames[i]))
            return std::make_unique<TMathExpression>(std::move(ParameterList), TMF(i));
    }
    for (int i = sfUpper; i <= sfLength; ++i) {
        if (Name == QLatin1String(StringNames[i]))
            return std::make_unique<TStringExpression>(std::move(ParameterList), TSF(i));
    }
    return nullptr;
}

namespace {

// Bounds the characters gathered for one text, hex or date literal.
constexpr int MaxCollected = 4096;

// Recursive descent over the text with a single forward position. The four calls of level handle
// the binary operators from loosest to tightest, factor reads one operand, and parentheses and
// parameters lead back to expression. An error leaves by exception, and the unique pointers then
// free the half-built tree. Text and identifier function are held by reference, so the parser must
// not outlive them.
class Parser {
public:
    Parser(const QString &text, const TIdentifierFunction &identifierFunction, TXEvaluator *evaluator)
        : m_text(text), m_identifierFunction(identifierFunction), m_evaluator(evaluator)
    {
    }

    std::unique_ptr<TExpression> parse()
    {
        std::unique_ptr<TExpression> root = expression();
        // expression stops at the first thing it cannot use, such as a stray closing parenthesis
        // or the 2 in "1 2". Without this test the rest of the text would be ignored silently.
        if (current() != 0)
            Abort();
        return root;
    }

private:
    // The character at the position; 0 at the end of the text.
    char16_t current() const { return charAt(m_pos); }
    // Returning 0 past the end lets the look-ahead of one or more characters go without bounds
    // checks of its own. A zero character inside the text therefore ends it as well.
    char16_t charAt(qsizetype pos) const { return pos < m_text.size() ? m_text.at(pos).unicode() : 0; }

    static bool isEndChar(char16_t c) { return c == 0 || c == u')' || c == u','; }
    static bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
    static bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
    static char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }
    // The point counts as part of a name, so a dotted name reaches the identifier function in one
    // piece.
    static bool isIdentChar(char16_t c) { return isLetter(c) || isDigit(c) || c == u'_' || c == u'.'; }

    // Skips tabs and line breaks along with spaces; 0 is left out because it marks the end.
    void skipBlanks()
    {
        while (current() >= 1 && current() <= 32)
            ++m_pos;
    }

    // A higher number binds tighter. AND ranks with multiplication and OR with addition, both
    // above the comparisons, so 1 = 1 AND 2 = 2 is read as (1 = (1 AND 2)) = 2 and comparisons to
    // be joined need parentheses. NOT gets 0, which no level accepts as a binary operator.
    static int levelOf(TOperator op)
    {
        switch (op) {
        case opEq:
        case opNEQ:
        case opLT:
        case opGT:
        case opLTE:
        case opGTE:
            return 1;
        case opPlus:
        case opMinus:
        case opOr:
        case opXor:
            return 2;
        case opMult:
        case opDivide:
        case opDiv:
        case opMod:
        case opAnd:
        case opShl:
        case opShr:
            return 3;
        case opExp:
            return 4;
        case opNot:
            break;
        }
        return 0;
    }

    // Reads an operator at the position without moving; its length goes to length.
    bool lexOperator(TOperator &op, int &length) const
    {
        // The position stays put because the caller may find that the operator belongs to another
        // level and must leave it for an outer call.
        const char16_t c = current();
        length = 1;
        switch (c) {
        case u'*':
            op = opMult;
            return true;
        case u'+':
            op = opPlus;
            return true;
        case u'-':
            op = opMinus;
            return true;
        case u'/':
            op = opDivide;
            return true;
        case u'^':
            op = opExp;
            return true;
        case u'=':
            op = opEq;
            return true;
        case u'<':
            // The second character decides before the single sign is accepted; otherwise <= would
            // be read as < followed by a stray =.
            if (charAt(m_pos + 1) == u'=') {
                op = opLTE;
                length = 2;
            } else if (charAt(m_pos + 1) == u'>') {
                op = opNEQ;
                length = 2;
            } else {
                op = opLT;
            }
            return true;
        case u'>':
            if (charAt(m_pos + 1) == u'=') {
                op = opGTE;
                length = 2;
            } else {
                op = opGT;
            }
            return true;
        default:
            break;
        }
        const char16_t u = upper(c);
        // No operator word starts with another letter, so most characters are turned away before a
        // word is collected.
        if (u != u'A' && u != u'D' && u != u'M' && u != u'N' && u != u'O' && u != u'S' && u != u'X')
            return false;
        char16_t word[4];
        int read = 0;
        // Up to four characters are read although no operator has more than three: the fourth
        // reveals a longer name. ORDER gives four and is refused, while "OR(" stops at two.
        while (read < 4 && isIdentChar(charAt(m_pos + read))) {
            word[read] = upper(charAt(m_pos + read));
            ++read;
        }
        if (read != 2 && read != 3)
            return false;
        // Compared over the characters read: "NO" is NOT, "DI" is DIV, but "ORX" is not OR.
        static const struct {
            const char *text;
            TOperator op;
        } words[] = {{"NOT", opNot}, {"DIV", opDiv}, {"MOD", opMod}, {"AND", opAnd},
                     {"SHL", opShl}, {"SHR", opShr}, {"OR", opOr},   {"XOR", opXor}};
        for (const auto &w : words) {
            bool same = true;
            // The zero test ends the comparison at the terminator of OR before a third character
            // could match.
            for (int i = 0; i < read && same; ++i)
                same = w.text[i] != 0 && char16_t(w.text[i]) == word[i];
            if (same) {
                op = w.op;
                length = read;
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<TExpression> expression() { return level(1); }

    // Reads one level of binary operators, with operands from the next tighter level. Each result
    // becomes the left operand of the next round, so operators group from the left: 10 - 4 - 3 is
    // 3, and 2 ^ 3 ^ 2 is (2 ^ 3) ^ 2 = 64.
    std::unique_ptr<TExpression> level(int n)
    {
        std::unique_ptr<TExpression> left = n == 4 ? factor() : level(n + 1);
        for (;;) {
            skipBlanks();
            if (isEndChar(current()))
                break;
            TOperator op;
            int length = 0;
            // An operator of another level ends the loop unread; an outer call of level finds it
            // at the same position.
            if (!lexOperator(op, length) || levelOf(op) != n)
                break;
            m_pos += length;
            std::unique_ptr<TExpression> right = n == 4 ? factor() : level(n + 1);
            if (levelOf(op) == 1)
                left = std::make_unique<TRelationalOp>(op, std::move(left), std::move(right));
            else
                left = std::make_unique<TBinaryOp>(op, std::move(left), std::move(right));
        }
        return left;
    }

    std::unique_ptr<TExpression> factor()
    {
        skipBlanks();
        const char16_t c = current();
        TOperator op;
        int length = 0;
        // Tried before the identifiers, as NOT would otherwise be read as a name. A binary
        // operator in this place, as the / in "2 * / 3", raises.
        if (lexOperator(op, length)) {
            if (op != opNot && op != opPlus && op != opMinus)
                raise(QStringLiteral("%1 not allowed here").arg(OperatorName(op)));
            m_pos += length;
            // The sign takes just the next factor and so binds tighter than ^: -2 ^ 2 is (-2) ^ 2
            // = 4. Likewise NOT 1 = 2 compares NOT 1 with 2. Several signs in a row nest.
            return std::make_unique<TUnaryOp>(op, factor());
        }
        if (c == u'\'')
            return stringLiteral();
        if (c == u'$')
            return hexLiteral();
        if (c == u'#')
            return dateLiteral();
        if (isDigit(c))
            return numberLiteral();
        if (c == u'(') {
            ++m_pos;
            std::unique_ptr<TExpression> inner = expression();
            if (!inner)
                raise(QStringLiteral("invalid sub-expression"));
            // expression also stops at a comma or the end of the text, so (1, 2) and an unclosed
            // parenthesis both end here.
            if (current() != u')')
                raise(QStringLiteral(" ) expected"));
            ++m_pos;
            return inner;
        }
        if (isLetter(c) || c == u'_' || c == u'.')
            return identifier();
        if (isEndChar(c))
            raise(QStringLiteral("Unexpected end of factor"));
        raise(QStringLiteral("Syntax error"));
    }

    std::unique_ptr<TExpression> stringLiteral()
    {
        ++m_pos; // the opening quote
        QString text;
        for (;;) {
            const char16_t c = current();
            if (c == 0)
                raise(QStringLiteral("Unterminated string"));
            if (c == u'\'') {
                // A quote followed by another one belongs to the text: 'It''s' yields It's. A
                // quote followed by anything else closes the literal.
                if (charAt(m_pos + 1) != u'\'') {
                    ++m_pos;
                    break;
                }
                ++m_pos; // a doubled quote stands for one
            }
            if (text.size() > MaxCollected)
                raise(QStringLiteral("String too long"));
            text += QChar(c);
            ++m_pos;
        }
        return std::make_unique<TStringLiteral>(text);
    }

    std::unique_ptr<TExpression> hexLiteral()
    {
        ++m_pos; // "$"
        QString digits;
        for (;;) {
            const char16_t c = current();
            if (!(isDigit(c) || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
                break;
            if (digits.size() >= MaxCollected)
                raise(QStringLiteral("Hex string too long"));
            digits += QChar(c);
            ++m_pos;
        }
        // Leading zeros do not count toward the limit of eight digits, so $000000001 is 1. A lone
        // $ has no digits and raises.
        qsizetype first = 0;
        while (first < digits.size() && digits.at(first) == QLatin1Char('0'))
            ++first;
        if (digits.isEmpty() || digits.size() - first > 8)
            raise(QStringLiteral("Invalid char in hex number"));
        // With zeros alone nothing is left to convert and the value is 0. The 32 bits are then
        // taken as signed: $7FFFFFFF is 2147483647 and $FFFFFFFF is -1.
        const uint32_t value = first < digits.size() ? digits.mid(first).toUInt(nullptr, 16) : 0;
        return std::make_unique<TIntegerLiteral>(static_cast<int32_t>(value));
    }

    std::unique_ptr<TExpression> dateLiteral()
    {
        ++m_pos; // "#"
        QString text;
        for (;;) {
            const char16_t c = current();
            if (c == 0)
                raise(QStringLiteral("Unterminated date value"));
            if (c == u'#') {
                ++m_pos;
                break;
            }
            if (text.size() >= MaxCollected)
                raise(QStringLiteral("Date string too long"));
            text += QChar(c);
            ++m_pos;
        }
        TDateTime value = 0;
        bool named = true;
        // An exception from either conversion is folded into the same error as a text that is no
        // date, so the caller sees one EExpression for all bad date literals.
        try {
            if (ExprDateTextHook)
                value = ExprDateTextHook(text);
            else
                named = TryStrToDateTime(text, value);
        } catch (const std::exception &) {
            named = false;
        }
        // A text that names no date ("31.02.2020") is an error, never a stand-in date.
        if (!named)
            raise(QStringLiteral("Invalid char in date value"));
        return std::make_unique<TDateTimeLiteral>(value);
    }

    // Accepts digits with at most one point and one exponent, and no point after the exponent. The
    // exponent may carry a minus but no plus: 1E-3 is read, 1E+3 raises. A number must begin with
    // a digit, because factor sends a leading point to identifier.
    std::unique_ptr<TExpression> numberLiteral()
    {
        const qsizetype start = m_pos;
        bool point = false;
        bool exponent = false;
        for (;;) {
            const char16_t c = current();
            if (isDigit(c)) {
                ++m_pos;
            } else if (c == u'.') {
                if (point || exponent)
                    raise(QStringLiteral("Bad numeric format"));
                point = true;
                ++m_pos;
            } else if (c == u'E' || c == u'e') {
                if (exponent)
                    raise(QStringLiteral("Bad numeric format"));
                exponent = true;
                ++m_pos;
                if (current() == u'-')
                    ++m_pos;
                if (!isDigit(current()))
                    raise(QStringLiteral("Bad numeric format"));
            } else {
                break;
            }
            // Checked after each step, so a literal of more than 28 characters is refused before
            // it is converted.
            if (m_pos - start > 28)
                raise(QStringLiteral("Bad numeric format"));
        }
        const QString text = m_text.mid(start, m_pos - start);
        // The spelling decides the type: 1000 is an Integer, while 1000.0 and 1E3 are Floats. A
        // whole number beyond 64 bits is refused by StrToInt64.
        if (!point && !exponent)
            return std::make_unique<TIntegerLiteral>(StrToInt64(text));
        // The literal always takes "." whatever the process settings say.
        FormatSettings settings = formatSettings();
        settings.DecimalSeparator = QLatin1Char('.');
        settings.ThousandSeparator = QLatin1Char(',');
        return std::make_unique<TFloatLiteral>(StrToFloat(text, settings));
    }

    std::unique_ptr<TExpression> identifier()
    {
        QString name;
        while (isIdentChar(current())) {
            name += QChar(upper(current()));
            ++m_pos;
        }
        // The two constants are taken before any parenthesis is looked at and cannot be redefined
        // by the identifier function.
        if (name == QLatin1String("TRUE"))
            return std::make_unique<TBooleanLiteral>(true);
        if (name == QLatin1String("FALSE"))
            return std::make_unique<TBooleanLiteral>(false);
        skipBlanks();
        // Stays null when no parenthesis follows, which is how later steps tell a bare name from a
        // call.
        std::unique_ptr<TParameterList> parameters;
        if (current() == u'(') {
            parameters = std::make_unique<TParameterList>();
            for (;;) {
                ++m_pos; // "(" or ","
                // A nested call consumes its own commas and parentheses, so the character found
                // afterwards belongs to this list. Empty parentheses are an error: PI() fails in
                // factor at the closing one, so a function without parameters is written without
                // them.
                parameters->Add(expression());
                if (current() == u',')
                    continue;
                if (current() != u')')
                    raise(QStringLiteral("Incorrectly formed parameters"));
                ++m_pos;
                break;
            }
        }
        // Built-in names win over the identifier function, which is asked only when none matched
        // and then still finds the parameter list intact.
        std::unique_ptr<TExpression> node = CreateBuiltInFunction(name, parameters);
        if (!node && m_identifierFunction)
            node = m_identifierFunction(m_evaluator, name, parameters);
        if (!node)
            raise(QStringLiteral("Unknown Identifier %1").arg(name));
        return node;
    }

    const QString &m_text;
    const TIdentifierFunction &m_identifierFunction;
    TXEvaluator *m_evaluator;
    qsizetype m_pos = 0;
};

} // namespace

// Builds the tree and leaves the computing of operators and built-in functions to the caller's
// readings of the root. The evaluator is not used here beyond being passed to the identifier
// function. An empty text raises, since an operand is required.
std::unique_ptr<TExpression>
CreateExpression(const QString &Text, const TIdentifierFunction &IdentifierFunction, TXEvaluator *Evaluator)
{
    Parser parser(Text, IdentifierFunction, Evaluator);
    return parser.parse();
}

void startExpressions()
{
    ExprDateTextHook = nullptr;
}

} // namespace mv
