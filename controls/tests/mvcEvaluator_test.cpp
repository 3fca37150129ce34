/*
 * Feeds expressions to TXEvaluator and compares the text, type and error that come back.
 * EvaluatorTest holds one evaluator, and its evaluate helper parses a text and reads the result as
 * a string; the derived fixtures add SQLite data sets for field names and a default connection for
 * SQLPEEK. Names are offered to several sources, such as the hook, registered functions, the
 * event, direct parameters and fields, and a name without an answer ends as a #NAME# text while
 * the evaluation itself succeeds. The last test takes the way through the number parsers, which
 * pass texts beginning with = to the global evaluator. The hook and the default connection are
 * process-wide, so whoever sets them must reset them.
 */
#include "controls/mvcEvaluator.h"

#include "base/mvhAppConsts.h"
#include "base/mviEvaluator.h"
#include "base/mvuFormatUtils.h"
#include "controls/mvcPIData.h"
#include "controls/mvuEvaluatorUtils.h"
#include "controls/mvuExprUtils.h"
#include "data/mvcDBConnection.h"
#include "platform/rtl/Clock.h"
#include "platform/testing/RetypedSqlite.h"
#include "platform/testing/TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace mv;

class EvaluatorTest : public mv::testing::GermanSettingsTest {
protected:
    // A text that does not parse is recorded as a failure, but EXPECT_TRUE does not stop here, so
    // a string is returned in any case. Unknown names count as success, which lets the tests
    // compare their placeholders like ordinary results.
    QString evaluate(const QString &text)
    {
        EXPECT_TRUE(evaluator.Evaluate(text))
            << text.toStdString() << ": " << evaluator.LastError().toStdString();
        return evaluator.AsString();
    }
    // gtest builds a new fixture for each test, so values and data sets added in one test do not
    // reach the next. Within a test they stay from call to call.
    TXEvaluator evaluator;
};

TEST_F(EvaluatorTest, Evaluate_KeepsTheTreeOrReportsTheError)
{
    // An empty text means the stored expression. None is stored yet, so the result is an empty
    // text of type ttString and not an error.
    EXPECT_TRUE(evaluator.Evaluate(QString()));
    EXPECT_EQ(evaluator.AsString(), QString());
    EXPECT_EQ(evaluator.ExprType(), ttString);

    // After a failed parse the readers do not throw: the number falls back to 0.0 and the variant
    // to null.
    EXPECT_FALSE(evaluator.Evaluate(QStringLiteral("1+")));
    EXPECT_EQ(evaluator.LastError(), QStringLiteral("Unexpected end of factor"));
    EXPECT_EQ(evaluator.AsFloat(), 0.0); // no tree
    EXPECT_TRUE(evaluator.AsVariant().isNull());

    // The 1 is already a whole expression and the 2 is left over. Leftover text fails with another
    // message than an expression that ends too early.
    EXPECT_FALSE(evaluator.Evaluate(QStringLiteral("1 2")));
    EXPECT_EQ(evaluator.LastError(), QStringLiteral("Operation aborted"));

    // Now the empty text finds a stored expression and computes 6*7 = 42; the error of the failed
    // call before is cleared.
    evaluator.SetExpression(QStringLiteral("6*7"));
    EXPECT_TRUE(evaluator.Evaluate(QString()));
    EXPECT_TRUE(evaluator.LastError().isEmpty());
    EXPECT_EQ(evaluator.AsInteger(), 42);
    // An integer result travels as varInt64 in a variant, even when the value is as small as 42.
    EXPECT_EQ(evaluator.AsVariant().varType(), varInt64);

    // Reading errors reach the reader.
    ASSERT_TRUE(evaluator.Evaluate(QStringLiteral("'x'")));
    // The text literal parses without trouble. Only the conversion to a number fails, so the
    // exception comes from the reader and not from Evaluate.
    EXPECT_THROW(evaluator.AsFloat(), EExpression);
}

TEST_F(EvaluatorTest, Results_InEveryType)
{
    // One tree is read in several types. As text, 3.5 takes the decimal comma of the German
    // settings; as a date-time it stays the plain number 3.5.
    ASSERT_TRUE(evaluator.Evaluate(QStringLiteral("7/2")));
    EXPECT_EQ(evaluator.AsString(), QStringLiteral("3,5"));
    EXPECT_DOUBLE_EQ(evaluator.AsDateTime(), 3.5);
    EXPECT_EQ(evaluator.AsVariant(), Variant(3.5));
    // Text between # signs is a date literal, so the variant carries varDate and not a plain
    // floating-point number.
    ASSERT_TRUE(evaluator.Evaluate(QStringLiteral("#24.12.2025#")));
    EXPECT_EQ(evaluator.AsVariant().varType(), varDate);
    ASSERT_TRUE(evaluator.Evaluate(QStringLiteral("1 < 2")));
    EXPECT_TRUE(evaluator.AsBoolean());
    EXPECT_EQ(evaluator.AsVariant(), Variant(true));
}

TEST_F(EvaluatorTest, UnknownNames_BecomeVisiblePlaceholders)
{
    // Evaluate returns true for an unknown name, yet LastError still reports it. Callers that care
    // about unknown names have to look at the error text as well as at the result.
    EXPECT_EQ(evaluate(QStringLiteral("XYZ")), QStringLiteral("#XYZ#"));
    EXPECT_EQ(evaluator.LastError(), QStringLiteral("Identifier XYZ could not be interpreted"));
    // Names are turned into upper case before the lookup, so b shows as #B#, and the placeholder
    // joins the text 'a' like any other string.
    EXPECT_EQ(evaluate(QStringLiteral("'a' + b")), QStringLiteral("a#B#"));
    EXPECT_EQ(evaluate(QStringLiteral("1")), QStringLiteral("1"));
    // The next expression without an unknown name clears the message; it does not pile up over
    // calls.
    EXPECT_TRUE(evaluator.LastError().isEmpty());
}

TEST_F(EvaluatorTest, ConstantsAndConversions)
{
    // The clock stands at noon, so DATE and NOW give fixed texts, and NOWNUM is the day number
    // plus 0.5, because 12 of 24 hours are half a day.
    ScopedClock clock(QDateTime(QDate(2026, 4, 15), QTime(12, 0)));
    EXPECT_EQ(evaluate(QStringLiteral("DATE")), QStringLiteral("15.04.2026"));
    EXPECT_EQ(evaluator.ExprType(), ttDateTime);
    EXPECT_EQ(evaluate(QStringLiteral("NOW")), QStringLiteral("15.04.2026 12:00:00"));
    EXPECT_EQ(evaluate(QStringLiteral("DATENUM")), FloatToStr(EncodeDate(2026, 4, 15)));
    EXPECT_EQ(evaluator.ExprType(), ttFloat);
    EXPECT_EQ(evaluate(QStringLiteral("NOWNUM")), FloatToStr(EncodeDate(2026, 4, 15) + 0.5));
    // The comma operator runs the evaluation first and then reads the same tree as a number, which
    // avoids comparing a formatted text.
    EXPECT_DOUBLE_EQ((evaluate(QStringLiteral("PI")), evaluator.AsFloat()), 3.141592653589793);
    EXPECT_EQ((evaluate(QStringLiteral("GINTMAINEMPLOYEE")), evaluator.AsInteger()), MainEmployeeNumber);
    EXPECT_EQ(evaluate(QStringLiteral("GSTRPRIVATEKEY")), PrivateKeyText);

    // The built-in ROUND takes the name before the evaluator's own Round.
    EXPECT_EQ(evaluate(QStringLiteral("ROUND(2.5)")), QStringLiteral("2"));
    EXPECT_EQ(evaluator.ExprType(), ttInteger);
    // Round100 keeps two decimals and takes this half up, 2.125 to 2.13, whereas ROUND above
    // turned 2.5 into the integer 2.
    EXPECT_EQ(evaluate(QStringLiteral("Round100(2.125)")), QStringLiteral("2,13"));
    // A fraction is not cut off: '12,5' is no integer text and gives 0, not 12. A leading blank,
    // as in the next line, is accepted.
    EXPECT_EQ(evaluate(QStringLiteral("AsInteger('12,5')")), QStringLiteral("0"));
    EXPECT_EQ(evaluate(QStringLiteral("asinteger(' 12')")), QStringLiteral("12"));
    EXPECT_EQ(evaluate(QStringLiteral("AsFloat('12,5')")), QStringLiteral("12,5"));
    // With German settings the dot groups thousands and the comma starts the decimals, so
    // '1.234,5' is 1234.5.
    EXPECT_EQ(evaluate(QStringLiteral("AsDouble('1.234,5')")), QStringLiteral("1234,5"));
    // The tolerant reader takes the number at the start of a text.
    EXPECT_EQ(evaluate(QStringLiteral("AsDouble('1.234,5 kg')")), QStringLiteral("1234,5"));
    // A text without a number at its start gives 0 and no error.
    EXPECT_EQ(evaluate(QStringLiteral("AsFloat('x')")), QStringLiteral("0"));
    // With another number of parameters the conversions are unknown.
    EXPECT_EQ(evaluate(QStringLiteral("AsInteger('1', 2)")), QStringLiteral("#ASINTEGER#"));
}

TEST_F(EvaluatorTest, DirectParamsNamedValuesAndTheEvent)
{
    // A direct parameter is a Name=value line, and the name is found whatever its case.
    evaluator.DirectParams().add(QStringLiteral("Anrede=Herr"));
    EXPECT_EQ(evaluate(QStringLiteral("ANREDE")), QStringLiteral("Herr"));
    evaluator.AddFieldValue(QStringLiteral("Kunde"), QStringLiteral("Meier"));
    EXPECT_EQ(evaluate(QStringLiteral("kunde + ', ' + anrede")), QStringLiteral("Meier, Herr"));
    // An empty value takes the name away again: KUNDE ends as a placeholder, not as an empty text.
    evaluator.AddFieldValue(QStringLiteral("Kunde"), QString());
    EXPECT_EQ(evaluate(QStringLiteral("KUNDE")), QStringLiteral("#KUNDE#"));

    struct Handler {
        // The name arrives in upper case, and parameters is null for a name without brackets.
        // ANSWER therefore gives 42 and ANSWER(1, 2) gives the count 2, together 44. Returning
        // nullptr hands the name on to the next source.
        std::unique_ptr<TExpression> resolve(const QString &name, std::unique_ptr<TParameterList> &parameters)
        {
            seen << name;
            if (name == QLatin1String("ANSWER"))
                return std::make_unique<TIntegerLiteral>(parameters ? parameters->Count() : 42);
            return nullptr;
        }
        QStringList seen;
    } handler;
    // The callback is bound to a local object, while the evaluator belongs to the fixture and
    // lives longer. Nothing may be evaluated with this event once the test body has ended.
    evaluator.OnEvaluate = TEvaluationCallback::of<&Handler::resolve>(&handler);
    EXPECT_EQ(evaluate(QStringLiteral("ANSWER + ANSWER(1, 2)")), QStringLiteral("44"));
    // The event comes before the direct parameters.
    EXPECT_EQ(evaluate(QStringLiteral("ANREDE")), QStringLiteral("Herr"));
    EXPECT_TRUE(handler.seen.contains(QStringLiteral("ANREDE")));
}

TEST_F(EvaluatorTest, FieldCollection_ListsEachNameOnce)
{
    // Names are collected in the order they first appear, so the second A adds nothing.
    EXPECT_EQ(evaluator.GetFields(QStringLiteral("A+B+A")), QStringLiteral("A,B"));
    StringList fields;
    // Function names such as IF and f are left out, but the names inside their arguments are
    // listed. A dotted name stays one entry.
    EXPECT_TRUE(evaluator.FillFieldList(QStringLiteral("IF(X > 1, Kunde.Name, f(Y))"), fields));
    EXPECT_EQ(fields.commaText(), QStringLiteral("X,KUNDE.NAME,Y"));
    // Collecting throws on a syntax error, where Evaluate would return false.
    EXPECT_THROW(evaluator.GetFields(QStringLiteral("1+")), EExpression);
    // The mode ends with the call, also after a failure.
    EXPECT_EQ(evaluate(QStringLiteral("A")), QStringLiteral("#A#"));
}

// ---- Registered functions, callbacks and the hook -------------------------------------------------------

std::unique_ptr<TExpression> twice(TXEvaluator *, TParameterList *parameters)
{
    // The argument is read without a null check. This relies on the registration with exactly one
    // parameter, which keeps calls with other counts away.
    return std::make_unique<TIntegerLiteral>(parameters->AsInteger(0) * 2);
}

// Stands for a registered function that finds no answer: nullptr is allowed, and the name then
// ends as its placeholder.
std::unique_ptr<TExpression> declining(TXEvaluator *, TParameterList *)
{
    return nullptr;
}

Variant joinArguments(const std::vector<Variant> &params)
{
    // Both elements are read without a size check, which holds because the callback is registered
    // for exactly two parameters.
    return Variant(params[0].toString() + QLatin1Char('|') + params[1].toString());
}

Variant byteResult(const std::vector<Variant> &)
{
    return Variant::fromInteger(7, varByte);
}

TEST_F(EvaluatorTest, RegistryCallbacksAndHook_AnswerInOrder)
{
    // Registration names no evaluator, so these functions are known to other evaluators of the
    // process too. Later tests should not use the same names for something else.
    RegisterEvaluatorFunction(QStringLiteral("TWICE"), twice, 1);
    RegisterEvaluatorFunction(QStringLiteral("DECLINE"), declining, 0);
    RegisterEvalCallback(QStringLiteral("JoinTest"), joinArguments, 2);
    RegisterEvalCallback(QStringLiteral("ByteTest"), byteResult, 0);

    EXPECT_EQ(evaluate(QStringLiteral("twice(21)")), QStringLiteral("42"));
    EXPECT_EQ(evaluate(QStringLiteral("twice")), QStringLiteral("#TWICE#")); // no function for 0 parameters
    EXPECT_EQ(evaluate(QStringLiteral("DECLINE")), QStringLiteral("#DECLINE#"));
    // Callback arguments are read in their own types.
    EXPECT_EQ(evaluate(QStringLiteral("JOINTEST(1.5, 2 > 1)")), QStringLiteral("1,5|True"));
    EXPECT_EQ(evaluate(QStringLiteral("JOINTEST(1, 2, 3)")), QStringLiteral("#JOINTEST#"));
    // A Byte result is none of the literal kinds: the empty text.
    EXPECT_EQ(evaluate(QStringLiteral("BYTETEST")), QString());
    EXPECT_EQ(evaluator.ExprType(), ttString);

    // The hook comes before the registry: TWICE(1) gives hooked, not the 2 of the registered
    // function.
    GlobalResolverHook = [](const QString &name,
                            std::unique_ptr<TParameterList> &) -> std::unique_ptr<TExpression> {
        return name == QLatin1String("TWICE") ? std::make_unique<TStringLiteral>(QStringLiteral("hooked"))
                                              : nullptr;
    };
    EXPECT_EQ(evaluate(QStringLiteral("TWICE(1)")), QStringLiteral("hooked"));
    // The hook is global. Left in place, it would go on answering TWICE in later tests.
    GlobalResolverHook = nullptr;
}

TEST_F(EvaluatorTest, RTFCallbacks_AreReachable)
{
    // The paragraph mark becomes a carriage return and a line feed. The doubled backslashes are
    // C++ escapes; the expression itself holds single ones.
    EXPECT_EQ(evaluate(QStringLiteral("RTF2Plain('{\\rtf1 Hallo\\par}')")), QStringLiteral("Hallo\r\n"));
    // Text that is not RTF comes back unchanged.
    EXPECT_EQ(evaluate(QStringLiteral("RTFToPlain('abc')")), QStringLiteral("abc"));
}

TEST_F(EvaluatorTest, Translators_TurnKeysIntoTexts)
{
    // A translator is a list whose object name serves as the function name. Column 0 holds the
    // hidden integer key and column 1 the text that is returned.
    TPIStringList anreden;
    anreden.setObjectName(QStringLiteral("ANREDEN"));
    anreden.AddColumn()->SetDataType(dtInteger);
    anreden.Columns(0)->SetVisible(false);
    anreden.AddColumn();
    // Character 7 separates the columns within a row, so this row is key 2 with the text Herr.
    anreden.DataList().add(QStringLiteral("2") + QChar(7) + QStringLiteral("Herr"));
    anreden.DataList().add(QStringLiteral("3") + QChar(7) + QStringLiteral("Frau"));
    TranslatorList()->AddTranslator(&anreden);

    EXPECT_EQ(evaluate(QStringLiteral("Anreden(3)")), QStringLiteral("Frau"));
    EXPECT_EQ(evaluate(QStringLiteral("ANREDEN(1+1)")), QStringLiteral("Herr"));
    // A key without a row is returned as text, so the reader still sees the number.
    EXPECT_EQ(evaluate(QStringLiteral("ANREDEN(9)")), QStringLiteral("9"));
    // The list has only two columns, so key column 7 cannot be read. This gives #Fehler#, which
    // differs from the placeholder of an unknown function.
    anreden.SetKeyColumn(7);
    EXPECT_EQ(evaluate(QStringLiteral("ANREDEN(3)")), QStringLiteral("#Fehler#"));
    EXPECT_EQ(evaluate(QStringLiteral("UNBEKANNT(3)")), QStringLiteral("#UNBEKANNT#"));
}

// ---- Data-set fields --------------------------------------------------------------------------------------

class EvaluatorDataSetTest : public EvaluatorTest {
protected:
    // Both tables have a Name column with different values, so the tests can tell which data set
    // has answered.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        connection = std::make_unique<mv::testing::RetypedSqliteConnection>(
            dir.filePath(QStringLiteral("felder.s3db")));
        connection->open();
        connection->execute(QStringLiteral("CREATE TABLE Kunden (Name TEXT, Nr INTEGER, Betrag FLOAT)"));
        connection->execute(QStringLiteral("INSERT INTO Kunden VALUES ('x', 7, 2.5)"));
        connection->execute(QStringLiteral("CREATE TABLE Lieferanten (Name TEXT)"));
        connection->execute(QStringLiteral("INSERT INTO Lieferanten VALUES ('Lieferant')"));
        kunden = connection->openQuery(QStringLiteral("SELECT Name, Nr, Betrag FROM Kunden"));
        lieferanten = connection->openQuery(QStringLiteral("SELECT Name FROM Lieferanten"));
    }
    // Members are destroyed in reverse order: the data sets go first, then the connection, then
    // the directory with the database file. The evaluator in the base class goes last, after the
    // data sets it was given.
    QTemporaryDir dir;
    std::unique_ptr<mv::testing::RetypedSqliteConnection> connection;
    std::unique_ptr<db::DataSet> kunden;
    std::unique_ptr<db::DataSet> lieferanten;
};

TEST_F(EvaluatorDataSetTest, Fields_ResolveWithAndWithoutTheirDataSet)
{
    evaluator.AddDataSet(QStringLiteral("Kunden"), kunden.get());
    evaluator.AddDataSet(QStringLiteral("Lieferanten"), lieferanten.get());
    // Both data sets have this field; the plain name is answered by Kunden, which was added first.
    // A dotted name picks its data set.
    EXPECT_EQ(evaluate(QStringLiteral("NAME")), QStringLiteral("x"));
    EXPECT_EQ(evaluate(QStringLiteral("KUNDEN.NAME")), QStringLiteral("x"));
    EXPECT_EQ(evaluate(QStringLiteral("lieferanten.name")), QStringLiteral("Lieferant"));
    // The string plus rule: a text field and a number.
    EXPECT_EQ(evaluate(QStringLiteral("NAME+1")), QStringLiteral("x1"));
    EXPECT_EQ(evaluate(QStringLiteral("Nr * 2")), QStringLiteral("14"));
    EXPECT_EQ(evaluator.ExprType(), ttInteger);
    EXPECT_EQ(evaluate(QStringLiteral("BETRAG")), QStringLiteral("2,5"));
    EXPECT_EQ(evaluator.ExprType(), ttFloat);
    // The data set is known but the field is not, and the placeholder keeps the whole dotted name.
    EXPECT_EQ(evaluate(QStringLiteral("KUNDEN.FEHLT")), QStringLiteral("#KUNDEN.FEHLT#"));
}

TEST_F(EvaluatorDataSetTest, IntegerFieldsOfEveryWidth_AreNumbers)
{
    // Other drivers report one-byte, short and unsigned integers as their own types.
    connection->execute(QStringLiteral("CREATE TABLE Lager (Stufe TINYINT, Kurz SMALLINT, Lang INT)"));
    // 3000000000 is above the signed 32-bit limit of 2147483647 but fits an unsigned field. LANG+1
    // must give 3000000001 and not a negative number.
    connection->execute(QStringLiteral("INSERT INTO Lager VALUES (5, -3, 3000000000)"));
    // The types are set before the query is opened, and the assertion below makes sure that the
    // field really reports the new type.
    connection->retype(QStringLiteral("Stufe"), ftByte);
    connection->retype(QStringLiteral("Kurz"), ftShortint);
    connection->retype(QStringLiteral("Lang"), ftLongWord);
    const auto lager = connection->openQuery(QStringLiteral("SELECT * FROM Lager"));
    ASSERT_EQ(lager->fieldByName(QStringLiteral("Stufe"))->dataType(), ftByte);
    evaluator.AddDataSet(QStringLiteral("Lager"), lager.get());
    const std::pair<const char *, const char *> cases[] = {
        {"STUFE+1", "6"},
        {"KURZ*2", "-6"},
        {"LANG+1", "3000000001"},
    };
    for (const auto &[text, result] : cases) {
        EXPECT_EQ(evaluate(QString::fromLatin1(text)), QString::fromLatin1(result)) << text;
        EXPECT_EQ(evaluator.ExprType(), ttInteger) << text;
    }
}

TEST_F(EvaluatorDataSetTest, DestroyedDataSets_AndClosedFields_AreForgotten)
{
    evaluator.AddDataSet(QStringLiteral("Kunden"), kunden.get());
    evaluator.AddDataSet(QStringLiteral("KUNDEN"), lieferanten.get()); // the name is taken
    EXPECT_EQ(evaluator.DataSets().count(), 1);
    EXPECT_EQ(evaluate(QStringLiteral("NAME")), QStringLiteral("x")); // now cached

    // Closing destroys the field objects, so a cached field must not be used again. After
    // reopening, the name has to be looked up anew.
    kunden->close(); // its fields are gone
    EXPECT_EQ(evaluate(QStringLiteral("NAME")), QStringLiteral("#NAME#"));
    kunden->open();
    EXPECT_EQ(evaluate(QStringLiteral("NAME")), QStringLiteral("x"));

    // Destroying the data set is enough to take it off the evaluator's list; no call removes it.
    kunden.reset();
    EXPECT_EQ(evaluator.DataSets().count(), 0);
    EXPECT_EQ(evaluate(QStringLiteral("NAME")), QStringLiteral("#NAME#"));

    evaluator.AddDataSet(QStringLiteral("L"), lieferanten.get());
    evaluator.AddFieldValue(QStringLiteral("Wert"), QStringLiteral("1"));
    // This also drops the values given by AddFieldValue, so WERT is unknown afterwards.
    evaluator.ClearDataSets();
    EXPECT_EQ(evaluator.DataSets().count(), 0);
    EXPECT_EQ(evaluate(QStringLiteral("WERT")), QStringLiteral("#WERT#"));
}

// ---- SQLPEEK ----------------------------------------------------------------------------------------------

class SQLPeekTest : public EvaluatorTest {
protected:
    // The global connection refers to the fixture's database. It is released here, before that
    // member is destroyed, and the next test starts without one.
    void TearDown() override { DefaultConnection.reset(); }
    // Called by the tests that need it and not from SetUp, since one test checks the case without
    // a connection. A failing ASSERT leaves only this helper, not the test that called it.
    void connect()
    {
        ASSERT_TRUE(dir.isValid());
        database.InitDirectSQLiteDatabase(dir.filePath(QStringLiteral("peek.s3db")), QString());
        database.SetConnected(true);
        database.PSExecuteStatement(QStringLiteral("CREATE TABLE t (ID INTEGER, Name TEXT, Am DATETIME)"),
                                    nullptr, nullptr, false, false);
        database.PSExecuteStatement(QStringLiteral("INSERT INTO t VALUES (2, 'Zwei', 46000.5)"), nullptr,
                                    nullptr, false, false);
        DefaultConnection = database.asInterface();
    }
    QTemporaryDir dir;
    TmvDBConnection database;
};

TEST_F(SQLPeekTest, WithoutDefaultConnection_GivesItsMarker)
{
    EXPECT_EQ(evaluate(QStringLiteral("SQLPEEK('S', 'SELECT 1')")), QStringLiteral("#gqryEvalSQLPeek#"));
    // Fewer than two parameters do not reach the function.
    EXPECT_EQ(evaluate(QStringLiteral("SQLPEEK('S')")), QStringLiteral("#SQLPEEK#"));
}

TEST_F(SQLPeekTest, Queries_ReadTheFirstFieldInTheAskedType)
{
    connect();
    // The $ takes the value of the next argument, so this asks for the row with ID 2.
    EXPECT_EQ(evaluate(QStringLiteral("SQLPEEK('S', 'SELECT Name FROM t WHERE ID = $', 2)")),
              QStringLiteral("Zwei"));
    // The first argument chooses the result type, in either case. Read as an integer, the 2 can be
    // added to: 2 + 1 = 3.
    EXPECT_EQ(evaluate(QStringLiteral("SQLPEEK('i', 'SELECT ID FROM t') + 1")), QStringLiteral("3"));
    EXPECT_EQ(evaluate(QStringLiteral("SQLPEEK('F', 'SELECT ID FROM t')")), QStringLiteral("2"));
    EXPECT_EQ(evaluator.ExprType(), ttFloat);
    EXPECT_EQ(evaluate(QStringLiteral("SQLPEEK('X', 'SELECT 1')")), QStringLiteral("#Type#"));
    // No row has ID 3. An empty result gives the marker #EOF#, not a failed evaluation.
    EXPECT_EQ(evaluate(QStringLiteral("SQLPEEK('S', 'SELECT Name FROM t WHERE ID = $', 3)")),
              QStringLiteral("#EOF#"));
    // Arguments are values, never SQL text.
    EXPECT_EQ(
        evaluate(QStringLiteral("SQLPEEK('S', 'SELECT Name FROM t WHERE Name = $', 'x'' OR ''1''=''1')")),
        QStringLiteral("#EOF#"));
    // 'Zwei' and 2 fill the two $ in order; the 9 has none left to fill and is ignored.
    EXPECT_EQ(evaluate(QStringLiteral(
                  "SQLPEEK('S', 'SELECT Name FROM t WHERE Name = $ AND ID = $', 'Zwei', 2, 9)")),
              QStringLiteral("Zwei"));
}

TEST_F(SQLPeekTest, OtherStatementsAndMissingArguments)
{
    connect();
    // Leading blanks and lower case do not hide another kind of statement. The count below proves
    // that the delete was not run.
    EXPECT_EQ(evaluate(QStringLiteral("SQLPEEK('S', '  delete FROM t')")), QStringLiteral("#SELECT#"));
    EXPECT_EQ(
        database.PSQueryValue(QStringLiteral("SELECT COUNT(*) FROM t"), Variant(0), nullptr, false).toInt(),
        1);

    // A $ without an argument makes the evaluation fail, unlike the marker texts above, so the
    // evaluate helper with its expected success cannot be used here.
    EXPECT_FALSE(evaluator.Evaluate(QStringLiteral("SQLPEEK('S', 'SELECT Name FROM t WHERE ID = $')")));
    EXPECT_FALSE(evaluator.LastError().isEmpty());
    EXPECT_FALSE(evaluator.Evaluate(QStringLiteral("SQLPEEK('S', 'SELECT Nope FROM t')")));
    EXPECT_FALSE(evaluator.LastError().isEmpty());
}

// ---- The global evaluator ---------------------------------------------------------------------------------

TEST(GlobalEvaluator, ComputesNumberTextsBeginningWithEquals)
{
    mv::testing::ScopedFormatSettings german;
    ASSERT_NE(GlobalEvaluator, nullptr);
    // The same object must stand behind both globals, so that the LastError read below belongs to
    // the calls made by the parsers.
    ASSERT_EQ(Evaluator.get(), static_cast<ImvEvaluator *>(GlobalEvaluator));
    double value = 0;
    EXPECT_EQ(ParseFloatText(QStringLiteral("=12*3,5"), value), 1);
    EXPECT_DOUBLE_EQ(value, 42.0);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant(QStringLiteral("=1.000*2")), 2000.0);
    // A decimal point and the arguments of a call survive the German reading of the literals.
    const std::pair<const char *, double> formulas[] = {
        {"=12*3.5", 42.0}, {"=1.000,5*2", 2001.0}, {"=POWER(2,3)", 8.0}, {"=POWER(1.5,2)*2", 4.5}};
    // The dot is read in two ways: 3.5 is a decimal number, so 12*3.5 = 42, but in 1.000,5 it
    // groups thousands, so the product is 2001. The comma in POWER(2,3) separates arguments and
    // gives 8.
    for (const auto &[text, expected] : formulas) {
        // Reset so that the value of the formula before cannot pass for this one.
        value = 0;
        EXPECT_EQ(ParseFloatText(QString::fromUtf8(text), value), 1) << text;
        EXPECT_DOUBLE_EQ(value, expected) << text;
    }
    int64_t integer = 0;
    // DIV drops the rest: 7 DIV 2 is 3, which an integer can hold.
    EXPECT_EQ(ParseInt64Text(QStringLiteral("=7 DIV 2"), integer), 1);
    EXPECT_EQ(integer, 3);
    // A formula that does not parse is invalid input, not the number 0.
    EXPECT_EQ(ParseFloatText(QStringLiteral("=1+"), value), 0);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(GlobalEvaluator->LastError(), QStringLiteral("Unexpected end of factor"));
    for (const char *text : {"=2*", "=(1", "=ROUND(2,567;1)"}) {
        // Starts at 1, so that a 0 afterwards proves the parser wrote it on failure and did not
        // leave the variable alone.
        value = 1;
        EXPECT_EQ(ParseFloatText(QString::fromUtf8(text), value), 0) << text;
        EXPECT_EQ(value, 0.0) << text;
        integer = 1;
        EXPECT_EQ(ParseInt64Text(QString::fromUtf8(text), integer), 0) << text;
        EXPECT_FALSE(GlobalEvaluator->LastError().isEmpty()) << text;
    }
}

} // namespace
