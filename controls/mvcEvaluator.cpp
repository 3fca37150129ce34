/*
 * Turns an expression text into a tree of typed nodes. Evaluate builds the tree through
 * CreateExpression, which calls back into ResolveIdentifier for the names; the As... readers then
 * take their result from the stored tree. ResolveIdentifier asks its sources in a fixed order, and
 * the first to return a node wins. Data-set fields enter the tree as values, so Evaluate has to
 * run again after a record change. FillFieldList takes the same path with a collecting flag set.
 * The module start creates one shared evaluator, which the module end deletes.
 */
#include "controls/mvcEvaluator.h"

#include "base/mvhAppConsts.h"
#include "base/mvhNCEUtils.h"
#include "base/mvuDblUtils.h"
#include "base/mvuFormatUtils.h"
#include "controls/mvcPIData.h"
#include "controls/mvuEvaluatorUtils.h"
#include "controls/mvuExprUtils.h"
#include "data/mvuDBUtils.h"
#include "platform/db/Params.h"
#include "platform/rtl/FieldType.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace mv {

TGlobalResolverHook GlobalResolverHook = nullptr;
TXEvaluator *GlobalEvaluator = nullptr;

namespace {

std::unique_ptr<TExpression> stringLiteral(const QString &text)
{
    return std::make_unique<TStringLiteral>(text);
}

// The value of a parameter read once in its own type.
Variant parameterValue(TExpression &parameter)
{
    switch (parameter.ExprType()) {
    case ttString:
        return Variant(parameter.AsString());
    case ttFloat:
        return Variant(parameter.AsFloat());
    case ttDateTime:
        return Variant::fromDate(parameter.AsDateTime());
    case ttInteger:
        return Variant(static_cast<long long>(parameter.AsInteger()));
    case ttBoolean:
        return Variant(parameter.AsBoolean());
    }
    return Variant::null();
}

// Puts the field's current value into a literal; the node does not follow the data set to another
// record. Types outside the four groups are read as strings.
std::unique_ptr<TExpression> fieldLiteral(const db::Field &field)
{
    // Every integer width is a number, the one-byte columns too: 5 + 1 is 6, not "51".
    const TFieldType type = field.dataType();
    if (isIntegerFieldType(type))
        return std::make_unique<TIntegerLiteral>(field.asLargeInt());
    if (type == ftBoolean)
        return std::make_unique<TBooleanLiteral>(field.asBoolean());
    if (isFloatFieldType(type))
        return std::make_unique<TFloatLiteral>(field.asFloat());
    if (isDateTimeFieldType(type))
        return std::make_unique<TDateTimeLiteral>(field.asDateTime());
    return stringLiteral(field.asString());
}

} // namespace

std::unique_ptr<TExpression> VariantToLiteral(const Variant &AValue)
{
    // The tagged value sorts the Variant types the same way.
    const TNCEValue value = NCEVFromVariant(AValue);
    switch (value.Kind) {
    case vtInt:
        return std::make_unique<TIntegerLiteral>(value.intValue);
    case vtDouble:
        return std::make_unique<TFloatLiteral>(value.dblValue);
    case vtDateTime:
        return std::make_unique<TDateTimeLiteral>(value.dtmValue);
    case vtString:
        return stringLiteral(value.strValue);
    case vtBool:
        return std::make_unique<TBooleanLiteral>(value.booValue);
    // Null becomes an empty string literal, so a callback that answers Null still yields a node
    // and the search in ResolveIdentifier ends there.
    case vtNull:
        break;
    }
    return stringLiteral(QString());
}

// ---- TXEvaluator ------------------------------------------------------------------------------------------

TXEvaluator::TXEvaluator(QObject *aOwner) : Component(aOwner)
{
    // The sorted list also fixes the search order for names without a data-set part: by data-set
    // name, whatever the order of the AddDataSet calls.
    FDataSets.setSorted(true);
    FDataSets.setDuplicates(TDuplicates::dupIgnore);
}

TXEvaluator::~TXEvaluator()
{
    FExpression.reset();
    for (int i = 0; i < FDataSets.count(); ++i)
        disconnect(static_cast<QObject *>(FDataSets.object(i).get()), nullptr, this, nullptr);
    FDataSets.clear();
    FFieldCache.clear();
    FConnection.reset();
}

// An empty argument falls back on FExprText, and if that is empty too, on the literal ''. The old
// tree goes first, so after a failed parse the readers do not repeat the previous result. True
// means only that the tree was built: an unknown name still gives true, with its message in
// FLastError.
bool TXEvaluator::Evaluate(const QString &pExpression)
{
    QString text = pExpression.isEmpty() ? FExprText : pExpression;
    FLastError.clear();
    if (text.isEmpty())
        text = QStringLiteral("''");
    FExpression.reset();
    try {
        FExpression = CreateExpression(
            text,
            [](TXEvaluator *evaluator, const QString &name, std::unique_ptr<TParameterList> &parameters) {
                return evaluator->ResolveIdentifier(name, parameters);
            },
            this);
    } catch (const Exception &e) {
        FLastError = e.message();
        FExpression.reset();
        return false;
    }
    return true;
}

QString TXEvaluator::AsString()
{
    return FExpression ? FExpression->AsString() : QString();
}

double TXEvaluator::AsFloat()
{
    return FExpression ? FExpression->AsFloat() : 0;
}

TDateTime TXEvaluator::AsDateTime()
{
    return FExpression ? FExpression->AsFloat() : 0;
}

int64_t TXEvaluator::AsInteger()
{
    return FExpression ? FExpression->AsInteger() : 0;
}

bool TXEvaluator::AsBoolean()
{
    return FExpression ? FExpression->AsBoolean() : false;
}

Variant TXEvaluator::AsVariant()
{
    if (!FExpression)
        return Variant::null();
    return parameterValue(*FExpression);
}

TExprType TXEvaluator::ExprType()
{
    return FExpression ? FExpression->ExprType() : ttString;
}

// ---- Data sets and named values

void TXEvaluator::AddDataSet(const QString &pDataSetName, db::DataSet *pDataSet)
{
    if (!pDataSet)
        return;
    int index = 0;
    if (FDataSets.find(pDataSetName, index))
        return;
    // One data set may stand under several names, but a single destroyed connection covers them,
    // because dataSetDestroyed removes each entry of the object.
    const bool watched = FDataSets.indexOfObject(static_cast<QObject *>(pDataSet)) >= 0;
    // The list holds the pointer as QObject * with a deleter that does nothing: it does not own
    // the data set, and reading the pointer back must pass through QObject * again to get the
    // right address.
    FDataSets.addObject(pDataSetName, std::shared_ptr<void>(static_cast<QObject *>(pDataSet), [](void *) {}));
    if (!watched)
        connect(pDataSet, &QObject::destroyed, this, [this](QObject *object) { dataSetDestroyed(object); });
}

void TXEvaluator::RemoveDataSet(const QString &pDataSetName, db::DataSet *)
{
    int index = 0;
    if (!FDataSets.find(pDataSetName, index))
        return;
    auto *object = static_cast<QObject *>(FDataSets.object(index).get());
    FDataSets.remove(index);
    // The connection goes only with the last name: a data set registered as A and B is still
    // watched after A is removed.
    if (FDataSets.indexOfObject(object) < 0)
        disconnect(object, nullptr, this, nullptr);
    FFieldCache.clear();
}

void TXEvaluator::dataSetDestroyed(QObject *ADataSet)
{
    // Runs from the destroyed signal, when only the QObject part is left, so addresses are
    // compared and nothing is called on the object. Counting down keeps the remaining indexes
    // valid during removal.
    for (int i = FDataSets.count() - 1; i >= 0; --i) {
        if (FDataSets.object(i).get() == static_cast<void *>(ADataSet))
            FDataSets.remove(i);
    }
    FFieldCache.clear();
}

void TXEvaluator::ClearDataSets()
{
    for (int i = 0; i < FDataSets.count(); ++i)
        disconnect(static_cast<QObject *>(FDataSets.object(i).get()), nullptr, this, nullptr);
    FDataSets.clear();
    FFieldCache.clear();
    FFieldValues.clear();
}

void TXEvaluator::ClearFieldOptimization()
{
    FFieldCache.clear();
}

void TXEvaluator::AddFieldValue(const QString &AIdentifier, const QString &AValue)
{
    FFieldValues.setValue(AIdentifier, AValue);
}

void TXEvaluator::ClearFieldValues()
{
    FFieldValues.clear();
}

// Parses the text with FFindFields set and discards the tree, leaving the last Evaluate result in
// place. "PREIS * MENGE + PI" gives PREIS and MENGE: PI is answered as a constant before names are
// collected. An empty text does not fall back on FExprText here. A parse error reaches the caller
// as an exception.
bool TXEvaluator::FillFieldList(const QString &AExpression, StringList &AFieldList)
{
    FFindFields = true;
    FFieldList = &AFieldList;
    try {
        CreateExpression(
            AExpression.isEmpty() ? QStringLiteral("''") : AExpression,
            [](TXEvaluator *evaluator, const QString &name, std::unique_ptr<TParameterList> &parameters) {
                return evaluator->ResolveIdentifier(name, parameters);
            },
            this);
    } catch (...) {
        // Both members must be reset on this path too: Evaluate uses the same resolver, which
        // would otherwise answer names with 1 and write to a list that may be gone.
        FFindFields = false;
        FFieldList = nullptr;
        throw;
    }
    FFindFields = false;
    FFieldList = nullptr;
    return true;
}

QString TXEvaluator::GetFields(const QString &AExpression)
{
    StringList fields;
    FillFieldList(AExpression, fields);
    return fields.commaText();
}

// ---- Resolving names

db::Field *TXEvaluator::cachedField(const QString &AName)
{
    const auto it = FFieldCache.constFind(AName.toUpper());
    if (it == FFieldCache.constEnd())
        return nullptr;
    // Fields live from open to close of their data set: one that is gone empties the cache.
    const CachedField &cached = it.value();
    // The order of the tests matters: the stored field pointer is followed only after the open
    // data set has been found to hold that same pointer at that index. The name test then catches
    // a different field at the old address.
    db::DataSet *dataSet = cached.DataSet.data();
    if (dataSet && dataSet->isActive() && cached.Index < dataSet->fieldCount() &&
        dataSet->field(cached.Index) == cached.Field && cached.Field->fieldName() == cached.FieldName)
        return cached.Field;
    FFieldCache.clear();
    return nullptr;
}

std::unique_ptr<TExpression> TXEvaluator::ResolveDataSetField(const QString &AName)
{
    db::Field *field = cachedField(AName);
    db::DataSet *owner = field ? field->dataSet() : nullptr;
    if (!field) {
        // Only the first dot separates: "KUNDE.NAME" looks for NAME in KUNDE alone, while "NAME"
        // and ".NAME" go through the data sets in sorted order until one has the field. Closed
        // data sets are passed over.
        const qsizetype dot = AName.indexOf(QLatin1Char('.'));
        const QString dataSetPart = dot >= 0 ? Trim(AName.left(dot)) : QString();
        const QString fieldPart = dot >= 0 ? Trim(AName.mid(dot + 1)) : Trim(AName);
        auto search = [&](int index) {
            auto *dataSet = static_cast<db::DataSet *>(static_cast<QObject *>(FDataSets.object(index).get()));
            if (dataSet && dataSet->isActive()) {
                field = FindDataSetField(dataSet, fieldPart, true);
                owner = dataSet;
            }
        };
        if (!dataSetPart.isEmpty()) {
            int index = 0;
            if (FDataSets.find(dataSetPart, index))
                search(index);
        } else {
            for (int i = 0; i < FDataSets.count() && !field; ++i)
                search(i);
        }
        if (field) {
            FFieldCache.insert(AName.toUpper(),
                               CachedField{owner, field, field->fieldName(), field->index()});
        }
    }
    if (field)
        return fieldLiteral(*field);
    // Named values come after the fields, so a field hides a value of the same name. An empty
    // value counts as not found and leaves the name to the later steps.
    const QString value = FFieldValues.values(AName);
    if (!value.isEmpty())
        return stringLiteral(value);
    return nullptr;
}

std::unique_ptr<TExpression> TXEvaluator::TranslateValue(const QString &AName, TParameterList &AParameters)
{
    TTranslatorList *translators = TranslatorList();
    TPIData *source = translators ? translators->FindTranslator(AName) : nullptr;
    // Null means that no translator has this name, and the resolver goes on to its next step; from
    // here on the call is answered with a text.
    if (!source)
        return nullptr;
    const TPIColumn *keyColumn = source->GetColumn(source->KeyColumn());
    if (!keyColumn)
        return stringLiteral(QStringLiteral("#Fehler#"));
    TNCEValue key;
    switch (keyColumn->DataType()) {
    case dtString:
        NCEVFromString(key, AParameters.AsString(0));
        break;
    case dtDateTime:
        NCEVFromDateTime(key, AParameters.AsDateTime(0));
        break;
    case dtInteger:
        NCEVFromInteger(key, AParameters.AsInteger(0));
        break;
    case dtDouble:
        NCEVFromDouble(key, AParameters.AsFloat(0));
        break;
    }
    QString text;
    if (!source->ValueToText(key, text))
        text = AParameters.AsString(0);
    return stringLiteral(text);
}

std::unique_ptr<TExpression> TXEvaluator::ResolveIdentifier(const QString &AName,
                                                            std::unique_ptr<TParameterList> &AParameterList)
{
    // 1. the global hook
    if (GlobalResolverHook) {
        // The hook gets the owning pointer by reference and may move the arguments into its node,
        // which is why they are counted only afterwards.
        if (std::unique_ptr<TExpression> node = GlobalResolverHook(AName, AParameterList))
            return node;
    }
    const int count = AParameterList ? AParameterList->Count() : 0;

    // 2. external callbacks, with every argument read once in its own type
    std::vector<Variant> arguments;
    arguments.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(parameterValue(*AParameterList->GetParam(i)));
    Variant result;
    bool handled = false;
    CallEvalCallback(AName, arguments, result, handled);
    if (handled)
        return VariantToLiteral(result);

    // 3. constants
    if (!AParameterList) {
        // Constants match only without an argument list, and they come before the fields: a column
        // named DATE needs its data set in front, as in KUNDE.DATE.
        if (SameText(AName, QStringLiteral("PI")))
            return std::make_unique<TFloatLiteral>(3.141592653589793);
        if (SameText(AName, QStringLiteral("DATE")))
            return std::make_unique<TDateTimeLiteral>(Date());
        if (SameText(AName, QStringLiteral("DATENUM")))
            return std::make_unique<TFloatLiteral>(Date());
        if (SameText(AName, QStringLiteral("NOW")))
            return std::make_unique<TDateTimeLiteral>(Now());
        if (SameText(AName, QStringLiteral("NOWNUM")))
            return std::make_unique<TFloatLiteral>(Now());
        if (SameText(AName, QStringLiteral("GINTMAINEMPLOYEE")))
            return std::make_unique<TIntegerLiteral>(MainEmployeeNumber);
        if (SameText(AName, QStringLiteral("GSTRPRIVATEKEY")))
            return stringLiteral(PrivateKeyText);
    }

    // 4. the function registry
    if (TEvaluatorFunction function = FindEvaluatorFunction(AName, count)) {
        // The argument count is part of the look-up. A function that returns null declines, and
        // the later steps get the name.
        if (std::unique_ptr<TExpression> node = function(this, AParameterList.get()))
            return node;
    }

    // 5. collecting the names a text uses
    if (FFindFields && FFieldList) {
        // Only names without an argument list are collected, each once. The node 1 lets parsing go
        // on, and as this step precedes the data sets, none has to be open.
        if (!AParameterList && FFieldList->indexOf(AName) < 0)
            FFieldList->add(AName);
        return std::make_unique<TIntegerLiteral>(1);
    }

    // 6. conversions and translators, data-set fields and named values
    if (AParameterList) {
        if (count == 1) {
            if (SameText(AName, QStringLiteral("AsInteger"))) {
                int value = 0;
                return std::make_unique<TIntegerLiteral>(
                    TryStrToInt(AParameterList->AsString(0), value) ? value : 0);
            }
            if (SameText(AName, QStringLiteral("AsFloat")) || SameText(AName, QStringLiteral("AsDouble"))) {
                double value = 0;
                return std::make_unique<TFloatLiteral>(
                    ParseFloatText(AParameterList->AsString(0), value) == 1 ? value : 0);
            }
            // Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5
            // gives 4.
            if (SameText(AName, QStringLiteral("Round")))
                return std::make_unique<TFloatLiteral>(std::nearbyint(AParameterList->AsFloat(0)));
            if (SameText(AName, QStringLiteral("Round100")))
                return std::make_unique<TFloatLiteral>(RoundToFraction(100, AParameterList->AsFloat(0)));
            if (std::unique_ptr<TExpression> node = TranslateValue(AName, *AParameterList))
                return node;
        }
    } else if (std::unique_ptr<TExpression> node = ResolveDataSetField(AName)) {
        return node;
    }

    // 7. the owner's event
    if (OnEvaluate) {
        if (std::unique_ptr<TExpression> node = OnEvaluate(AName, AParameterList))
            return node;
    }

    // 8. direct parameters
    if (!AParameterList) {
        // Asked after the fields and the event, so a direct parameter does not override them. An
        // entry ZAHL=12,5 is delivered as the string 12,5.
        const int index = FDirectParams.indexOfName(AName);
        if (index >= 0)
            return stringLiteral(FDirectParams.valueFromIndex(index));
    }

    // 9. a visible placeholder
    FLastError = QStringLiteral("Identifier %1 could not be interpreted").arg(AName);
    // The name comes back between # signs instead of stopping the evaluation, so the gap shows in
    // the result.
    return stringLiteral(QLatin1Char('#') + AName + QLatin1Char('#'));
}

// ---- SQLPEEK

std::unique_ptr<TExpression> TXEvaluator::SQLPeek(TParameterList *pParameterList)
{
    const std::shared_ptr<ImvDBConnection> connection = DefaultConnection;
    if (!connection)
        return stringLiteral(QStringLiteral("#gqryEvalSQLPeek#"));
    if (!pParameterList)
        throw EListError(QStringLiteral("Listenindex überschreitet das Maximum (0)"));
    // Only the first letter counts: I, Integer and int all ask for a whole number.
    const QString type = UpperCase(pParameterList->AsString(0)).left(1);
    // Each "$" becomes a parameter marker: argument texts never become SQL text.
    const QString source = pParameterList->AsString(1);
    QString sql;
    db::Params params;
    int argument = 2;
    // Example: 'I', 'SELECT A FROM T WHERE B = $ AND C = $', 7, 'x' gives "... B = ? AND C = ?"
    // with the parameters 7 and x, bound as strings in order of appearance. Arguments left over
    // are ignored.
    for (QChar c : source) {
        if (c != QLatin1Char('$')) {
            sql += c;
            continue;
        }
        const QString value = pParameterList->AsString(argument++); // EListError when none is left
        sql += QLatin1Char('?');
        params.add().setAsString(value);
    }
    sql = Trim(sql);
    // Tested after trimming and before the query is opened: text that does not begin with SELECT
    // is answered with a marker and not run.
    if (UpperCase(sql.left(6)) != QLatin1String("SELECT"))
        return stringLiteral(QStringLiteral("#SELECT#"));
    sql = AddTableDeleteCondition(connection.get(), sql);
    std::shared_ptr<db::DataSet> query = connection->PSOpenQuery(sql, &params, false, false);
    // Closes the query on every way out, exceptions included. The fields are read into literals
    // before that, so the returned node does not depend on the open query.
    struct Closer {
        std::shared_ptr<db::DataSet> &query;
        ~Closer()
        {
            if (query)
                query->close();
        }
    } closer{query};
    if (!query || query->eof())
        return stringLiteral(QStringLiteral("#EOF#"));
    try {
        db::Field *field = query->field(0);
        if (type == QLatin1String("D"))
            return std::make_unique<TDateTimeLiteral>(field->asDateTime());
        if (type == QLatin1String("F"))
            return std::make_unique<TFloatLiteral>(field->asFloat());
        if (type == QLatin1String("I"))
            return std::make_unique<TIntegerLiteral>(field->asLargeInt());
        if (type == QLatin1String("S"))
            return stringLiteral(field->asString());
        return stringLiteral(QStringLiteral("#Type#"));
    } catch (const std::exception &) {
        return stringLiteral(QStringLiteral("#Error#"));
    }
}

// ---- Module -----------------------------------------------------------------------------------------------

void startEvaluator()
{
    // Clears the hook, so a resolver has to be installed after this call.
    GlobalResolverHook = nullptr;
    GlobalEvaluator = new TXEvaluator(nullptr);
    // The component's life is its own: the interface does not free it.
    Evaluator = std::shared_ptr<ImvEvaluator>(GlobalEvaluator, [](ImvEvaluator *) {});
}

void finishEvaluator()
{
    // The interface goes first, because its pointer does not own the evaluator and would be left
    // dangling by the delete.
    Evaluator.reset();
    delete GlobalEvaluator;
    GlobalEvaluator = nullptr;
    GlobalResolverHook = nullptr;
}

} // namespace mv
