#pragma once
// The evaluator component: parses a text with the expression parser, gives names their meaning, keeps the
// tree and hands out the result in the type asked for. The module's start-up creates the global evaluator
// and publishes it as the base library's ImvEvaluator, which computes number texts beginning with "=".
//
// Names are resolved in this order, the first answer wins: the global resolver hook, the external
// callbacks, the constants (PI, DATE, DATENUM, NOW, NOWNUM, GINTMAINEMPLOYEE, GSTRPRIVATEKEY), the
// function registry, the conversions AsInteger/AsFloat/AsDouble/Round/Round100 and the lookup-list
// translators, data-set fields and named values, OnEvaluate, the direct parameters; a name nothing
// resolves becomes the text "#NAME#" and leaves a message in LastError without failing the evaluation.
//
// Single-threaded: the global evaluator is shared, so a nested evaluation through it replaces its tree.
#include "base/mviDataSet.h"
#include "base/mviEvaluator.h"
#include "controls/mvuExpressions.h"
#include "platform/ComponentStream.h"
#include "platform/db/DataSet.h"
#include "platform/rtl/Event.h"
#include "platform/rtl/StringList.h"

#include <QMap>
#include <QPointer>
#include <QString>
#include <memory>

namespace mv {

class TXEvaluator;

// Gives a node for a name (upper-cased) and its parameters (null without parentheses); may move the list
// into the node. Null: not known.
using TEvaluationCallback = MethodRef<std::unique_ptr<TExpression>(
    const QString &Identifier, std::unique_ptr<TParameterList> &ParameterList)>;
using TGlobalResolverHook = std::unique_ptr<TExpression> (*)(const QString &Identifier,
                                                             std::unique_ptr<TParameterList> &ParameterList);

class TXEvaluator : public Component, public ImvEvaluator {
    Q_OBJECT

public:
    explicit TXEvaluator(QObject *aOwner = nullptr);
    ~TXEvaluator() override;

    // Parses pExpression (the Expression property when empty; an empty text is the empty string) and
    // keeps the tree. Failures of the Exception family end in LastError and false; other exceptions
    // travel on. Results are computed when read, so reading may raise.
    bool Evaluate(const QString &pExpression) override;
    // The kept tree read as text (empty without a tree), float (0), date-time (the float reading), integer
    // (0), Boolean (false); AsVariant by the tree's type (Null without a tree).
    QString AsString() override;
    double AsFloat() override;
    TDateTime AsDateTime() override;
    int64_t AsInteger() override;
    bool AsBoolean() override;
    Variant AsVariant() override;
    // ttString without a tree.
    TExprType ExprType();

    const QString &LastError() const { return FLastError; }
    const QString &Expression() const { return FExprText; }
    void SetExpression(const QString &Value) { FExprText = Value; }

    // Data sets whose fields are names ("NAME" or "KUNDEN.NAME"). A second data set under a registered name
    // is ignored; a destroyed data set leaves the list.
    void AddDataSet(const QString &pDataSetName, db::DataSet *pDataSet);
    // Kept for the library's users; nothing in this program calls it.
    void RemoveDataSet(const QString &pDataSetName, db::DataSet *pDataSet);
    // Empties the data sets, the field cache and the named values.
    void ClearDataSets();
    void ClearFieldOptimization();
    const StringList &DataSets() const { return FDataSets; }
    // Sets a named value; an empty value removes it.
    void AddFieldValue(const QString &AIdentifier, const QString &AValue);
    // Kept for the library's users; nothing in this program calls it.
    void ClearFieldValues();
    // Name=Value lines the owner fills; a name without parameters takes its value as text.
    StringList &DirectParams() { return FDirectParams; }

    // Collects the names without parameters that the text uses, each once; parse errors raise.
    bool FillFieldList(const QString &AExpression, StringList &AFieldList);
    // The same as comma text.
    QString GetFields(const QString &AExpression);

    std::shared_ptr<ImvDBConnection> Connection() const { return FConnection; }
    void SetConnection(const std::shared_ptr<ImvDBConnection> &Value) { FConnection = Value; }

    // SQLPEEK(type letter, SELECT text, arguments...): the first field of the first row read as "D", "F",
    // "I" or "S". Every "$" of the text stands for the next argument, which goes in as a statement
    // parameter (a "$" without an argument raises EListError). Answers "#gqryEvalSQLPeek#" without the
    // default connection, "#SELECT#" for any other statement, "#EOF#" without a row, "#Type#" for another
    // letter and "#Error#" when the row cannot be read; errors of the query itself travel on.
    std::unique_ptr<TExpression> SQLPeek(TParameterList *pParameterList);

    // The identifier function handed to the parser.
    std::unique_ptr<TExpression> ResolveIdentifier(const QString &AName,
                                                   std::unique_ptr<TParameterList> &AParameterList);

    TEvaluationCallback OnEvaluate;

private:
    struct CachedField {
        QPointer<db::DataSet> DataSet;
        db::Field *Field = nullptr;
        QString FieldName;
        int Index = -1;
    };
    std::unique_ptr<TExpression> ResolveDataSetField(const QString &AName);
    std::unique_ptr<TExpression> TranslateValue(const QString &AName, TParameterList &AParameters);
    db::Field *cachedField(const QString &AName);
    void dataSetDestroyed(QObject *ADataSet);

    StringList FDataSets;
    QMap<QString, CachedField> FFieldCache; // keys upper-cased
    StringList FFieldValues;
    std::unique_ptr<TExpression> FExpression;
    QString FLastError;
    bool FFindFields = false;
    StringList *FFieldList = nullptr;
    QString FExprText;
    StringList FDirectParams;
    std::shared_ptr<ImvDBConnection> FConnection;
};

// A literal for a Variant: integers (Smallint, Integer, Int64), floats (Single, Double, Currency, BCD),
// dates (Date, SQL time stamp), texts and Booleans; anything else, Null included, the empty text.
std::unique_ptr<TExpression> VariantToLiteral(const Variant &AValue);

// Empty after start-up; nothing in this program sets it.
extern TGlobalResolverHook GlobalResolverHook;
// The process-wide evaluator; exists between the module's start and end.
extern TXEvaluator *GlobalEvaluator;

// Module start-up: creates the global evaluator and sets the base library's ImvEvaluator to it; the end
// clears the interface first, then frees the evaluator.
void startEvaluator();
void finishEvaluator();

} // namespace mv
