#pragma once
// The expression language's tree and its parser. A text such as "12*3.5" or "IF(A>1, 'x', COPY(B, 1, 3))"
// becomes a tree of nodes; every node can be read as a string, float, integer, Boolean or date-time and
// reports its own result type. Reading converts on the fly by fixed rules; a reading the rules do not
// allow raises EExpression. Results are computed when they are read, not when the tree is built.
//
// The parser is a one-pass recursive descent over the text. Names it does not know itself go to an
// identifier function of the caller (the evaluator), which returns a node for them.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mv {

// Every failure of the expression language.
MV_DECLARE_EXCEPTION(EExpression, Exception)
// The runtime's arithmetic errors, raised where its arithmetic would raise them.
MV_DECLARE_EXCEPTION(EIntError, Exception)
MV_DECLARE_EXCEPTION(EDivByZero, EIntError)   // "Division durch Null"
MV_DECLARE_EXCEPTION(EIntOverflow, EIntError) // "Integer-Überlauf"
MV_DECLARE_EXCEPTION(EMathError, Exception)
MV_DECLARE_EXCEPTION(EInvalidOp, EMathError)  // "Ungültige Gleitkommaoperation"
MV_DECLARE_EXCEPTION(EZeroDivide, EMathError) // "Gleitkommadivision durch Null"
MV_DECLARE_EXCEPTION(EOverflow, EMathError)   // "Gleitkommaüberlauf"

// Result types; the order matters (the common type of two operands is the lower one).
enum TExprType { ttString, ttFloat, ttDateTime, ttInteger, ttBoolean };
enum TOperator {
    opNot,
    opExp,
    opMult,
    opDivide,
    opDiv,
    opMod,
    opAnd,
    opShl,
    opShr,
    opPlus,
    opMinus,
    opOr,
    opXor,
    opEq,
    opNEQ,
    opLT,
    opGT,
    opLTE,
    opGTE
};
// Math functions: TRUNC, ROUND, ABS, ARCTAN, COS, EXP, FRAC, INT, LN, PI, SIN, SQR, SQRT, POWER.
enum TMF {
    mfTrunc,
    mfRound,
    mfAbs,
    mfArcTan,
    mfCos,
    mfExp,
    mfFrac,
    mfInt,
    mfLn,
    mfPi,
    mfSin,
    mfSqr,
    mfSqrt,
    mfPower
};
// String functions: UPPER, LOWER, COPY, POS, LENGTH.
enum TSF { sfUpper, sfLower, sfCopy, sfPos, sfLength };

// While one lives, the arithmetic of this thread gives no stand-in for a result that does not exist: a
// division by zero raises EDivByZero instead of giving 0, and an integer result beyond 64 bits raises
// EIntOverflow instead of wrapping. Formulas that a user types are computed so; every other caller keeps
// the language's own rules. Scopes nest.
class TExactArithmetic {
public:
    TExactArithmetic();
    ~TExactArithmetic();
    TExactArithmetic(const TExactArithmetic &) = delete;
    TExactArithmetic &operator=(const TExactArithmetic &) = delete;
    // Whether a scope lives on this thread.
    static bool Active();

private:
    bool FOuter;
};

// "String", "Float", "DateTime", "Integer", "Boolean".
QString ExprTypeName(TExprType AType);
// The identifier of an operator ("opMinus").
QString OperatorName(TOperator AOperator);
// The source names of the math and string functions and of the casts ("TRUNC", "UPPER", "FLOAT").
QString MathFunctionName(TMF AFunction);
QString StringFunctionName(TSF AFunction);
QString CastName(TExprType AType);

// The result type of an operator over an operand type; raises EExpression "Operator %s incompatible
// with %s" for a pair the language does not allow.
TExprType ResultTypeOf(TOperator AOperator, TExprType AOperandType);

// ---- Nodes ------------------------------------------------------------------------------------------------

// A node. The default readings convert from the node's own type: AsString of a float is its float text,
// of an integer its digits, of a Boolean "TRUE"/"FALSE"; AsFloat of an empty text is 0; AsInteger of a
// text is its number (0 when it is none), of a float the truncated value, of a Boolean 0/1; AsBoolean is
// never a default. Anything else raises "Cannot read <type> as <String|Float|DateTime|Integer|boolean>".
class TExpression {
public:
    TExpression() = default;
    virtual ~TExpression();
    TExpression(const TExpression &) = delete;
    TExpression &operator=(const TExpression &) = delete;

    virtual QString AsString();
    virtual double AsFloat();
    virtual int64_t AsInteger();
    virtual bool AsBoolean();
    virtual TDateTime AsDateTime();
    virtual TExprType ExprType() = 0;
    // True when ExprType is at least aExprType in the type order.
    bool CanReadAs(TExprType aExprType);
};

class TStringLiteral : public TExpression {
public:
    explicit TStringLiteral(const QString &aAsString);
    QString AsString() override;
    TExprType ExprType() override { return ttString; }

private:
    QString FAsString;
};

class TFloatLiteral : public TExpression {
public:
    explicit TFloatLiteral(double aAsFloat);
    double AsFloat() override;
    TDateTime AsDateTime() override;
    TExprType ExprType() override { return ttFloat; }

private:
    double FAsFloat;
};

// As text: empty for 0 or less, "dd.mm.yyyy" without a time, else "dd.mm.yyyy hh:nn:ss".
class TDateTimeLiteral : public TExpression {
public:
    explicit TDateTimeLiteral(TDateTime aAsDateTime);
    QString AsString() override;
    double AsFloat() override;
    TDateTime AsDateTime() override;
    TExprType ExprType() override { return ttDateTime; }

private:
    TDateTime FAsDateTime;
};

// As text: the float text of the value (the digits up to 15 of them).
class TIntegerLiteral : public TExpression {
public:
    explicit TIntegerLiteral(int64_t aAsInteger);
    QString AsString() override;
    int64_t AsInteger() override;
    TExprType ExprType() override { return ttInteger; }

private:
    int64_t FAsInteger;
};

class TBooleanLiteral : public TExpression {
public:
    explicit TBooleanLiteral(bool aAsBoolean);
    bool AsBoolean() override;
    TExprType ExprType() override { return ttBoolean; }

private:
    bool FAsBoolean;
};

// NOT, + or - over one operand. Other operators raise "%s is not simple unary operator".
class TUnaryOp : public TExpression {
public:
    TUnaryOp(TOperator aOperator, std::unique_ptr<TExpression> aOperand);
    double AsFloat() override;
    TDateTime AsDateTime() override;
    int64_t AsInteger() override;
    bool AsBoolean() override;
    TExprType ExprType() override;

    std::unique_ptr<TExpression> Operand;
    TOperator Operator;
    TExprType OperandType;
};

// A binary operator other than NOT and the relational ones ("%s is not a simple binary operator"). The
// operand type is the lower of the operands' types at construction; the result type follows
// ResultTypeOf at every reading.
class TBinaryOp : public TExpression {
public:
    TBinaryOp(TOperator aOperator, std::unique_ptr<TExpression> aOperand1,
              std::unique_ptr<TExpression> aOperand2);
    QString AsString() override;
    double AsFloat() override;
    TDateTime AsDateTime() override;
    int64_t AsInteger() override;
    bool AsBoolean() override;
    TExprType ExprType() override;

    std::unique_ptr<TExpression> Operand1;
    std::unique_ptr<TExpression> Operand2;
    TOperator Operator;
    TExprType OperandType;

private:
    double computeFloat(double Left, double Right) const;
    double floatOrDateValue();
};

// One of the six comparisons ("%s is not relational operator" otherwise); Boolean. Operands compare in
// their common type: texts by code unit (case-sensitive), numbers and dates numerically; Booleans only
// with = and <> ("cannot apply %s to boolean operands").
class TRelationalOp : public TExpression {
public:
    TRelationalOp(TOperator aOperator, std::unique_ptr<TExpression> aOperand1,
                  std::unique_ptr<TExpression> aOperand2);
    bool AsBoolean() override;
    TExprType ExprType() override { return ttBoolean; }

    std::unique_ptr<TExpression> Operand1;
    std::unique_ptr<TExpression> Operand2;
    TOperator Operator;
};

// The parameters of a call; owns its nodes. Index access raises EListError out of range.
class TParameterList {
public:
    TParameterList();
    ~TParameterList();
    TParameterList(const TParameterList &) = delete;
    TParameterList &operator=(const TParameterList &) = delete;

    int Count() const { return int(FItems.size()); }
    void Add(std::unique_ptr<TExpression> AItem);
    TExpression *GetParam(int64_t AIndex) const;
    TExpression *Param(int64_t AIndex) const { return GetParam(AIndex); }
    TExprType ExprType(int64_t AIndex) const;
    QString AsString(int64_t AIndex) const;
    double AsFloat(int64_t AIndex) const;
    TDateTime AsDateTime(int64_t AIndex) const;
    int64_t AsInteger(int64_t AIndex) const;
    bool AsBoolean(int64_t AIndex) const;

private:
    std::vector<std::unique_ptr<TExpression>> FItems;
};

// A call with a parameter list (which it owns; it may have none).
class TFunction : public TExpression {
public:
    explicit TFunction(std::unique_ptr<TParameterList> aParameterList);
    ~TFunction() override;
    // EListError when the call has no such parameter.
    TExpression *GetParam(int64_t n) const;
    // 0 without a list.
    int ParameterCount() const;
    TParameterList *ParameterList() const { return FParameterList.get(); }

protected:
    std::unique_ptr<TParameterList> FParameterList;
};

// UPPER, LOWER (ASCII letters only), COPY(text, from, count), POS(sub, text), LENGTH (UTF-16 units).
// Parameters are checked at each reading ("Invalid parameter to %s").
class TStringExpression : public TFunction {
public:
    TStringExpression(std::unique_ptr<TParameterList> aParameterList, TSF aOperator);
    QString AsString() override;
    int64_t AsInteger() override;
    TExprType ExprType() override;

    TSF Operator;

private:
    void ValidateParameters();
};

// TRUNC and ROUND (halves to even) give integers, the others floats. Parameters are checked at each
// reading: PI takes any, POWER two, the others one, none of them a text ("Invalid parameter to %s").
class TMathExpression : public TFunction {
public:
    TMathExpression(std::unique_ptr<TParameterList> aParameterList, TMF aOperator);
    double AsFloat() override;
    int64_t AsInteger() override;
    TExprType ExprType() override;

    TMF Operator;

private:
    void ValidateParameters();
};

// STRING(x), FLOAT(x), ...: every reading goes to the first parameter; only the declared type differs.
class TTypeCast : public TFunction {
public:
    TTypeCast(std::unique_ptr<TParameterList> aParameterList, TExprType aOperator);
    QString AsString() override;
    double AsFloat() override;
    int64_t AsInteger() override;
    bool AsBoolean() override;
    TDateTime AsDateTime() override;
    TExprType ExprType() override { return Operator; }

    TExprType Operator;

private:
    TExpression *operand();
};

// IF(condition, then, else): every reading, the type included, goes to the branch the condition picks
// at that moment. Anything but three parameters with a Boolean first raises "Invalid parameters to If".
class TConditional : public TFunction {
public:
    explicit TConditional(std::unique_ptr<TParameterList> aParameterList);
    QString AsString() override;
    double AsFloat() override;
    int64_t AsInteger() override;
    bool AsBoolean() override;
    TDateTime AsDateTime() override;
    TExprType ExprType() override;

private:
    TExpression *chosen();
};

// ---- Parser -----------------------------------------------------------------------------------------------

class TXEvaluator;

// Gives a node for a name the parser does not know: the name upper-cased (ASCII letters), the parameter
// list (null when no parenthesis followed the name). The function may move the list into the node it
// returns; what it leaves is freed by the parser. Null: not known.
using TIdentifierFunction = std::function<std::unique_ptr<TExpression>(
    TXEvaluator *Evaluator, const QString &Name, std::unique_ptr<TParameterList> &ParameterList)>;

// The date-text hook: reads the text between "#" characters. Empty after start-up; nothing sets it.
using TExprDateTextFunction = TDateTime (*)(const QString &Text);
extern TExprDateTextFunction ExprDateTextHook;

// IF, the casts, and the math and string functions, by their exact upper-case names; the node takes the
// list over. Null (and the list left alone) for any other name.
std::unique_ptr<TExpression> CreateBuiltInFunction(const QString &Name,
                                                   std::unique_ptr<TParameterList> &ParameterList);

// Parses one expression that must fill the whole text. Number literals always use "." as decimal
// separator. Parse errors raise EExpression; a decimal literal beyond 64 bits raises EConvertError; text
// left over after the expression raises EAbort (the silent abort). Nothing is left behind on failure.
std::unique_ptr<TExpression>
CreateExpression(const QString &Text, const TIdentifierFunction &IdentifierFunction, TXEvaluator *Evaluator);

// Module start-up: clears the date-text hook.
void startExpressions();

} // namespace mv
