// The typed edit bound to a field of a real SQLite database.
#include "controls/cNCEdit.h"

#include "base/mvuSysUtils.h"
#include "base/testing/NCEValues.h"
#include "controls/tests/NCEditTestSupport.h"
#include "platform/testing/RetypedSqlite.h"
#include "platform/testing/TestSupport.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>

namespace {

using namespace mv;
using mv::testing::EditFormTest;
using mv::testing::paletteColor;
using mv::testing::raisedMessage;

// ---- Data binding
// -------------------------------------------------------------------------------------------

class BindingTest : public EditFormTest {
protected:
    // Each test gets its own database file with two rows. The column types are chosen so that the
    // edit meets integers of 32 and 64 bits, money, float, date, boolean, sized text and text
    // without a size.
    void SetUp() override
    {
        // The base class has to run first: it sets up the form and the edit that the tests bind.
        EditFormTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        connection =
            std::make_unique<mv::testing::RetypedSqliteConnection>(dir.filePath(QStringLiteral("bind.db")));
        connection->open();
        connection->execute(QStringLiteral(
            "CREATE TABLE tblTest (ID INTEGER, Anzahl INTEGER, Betrag MONEY, Name VARCHAR(40), Notiz TEXT, "
            "Aktiv BOOLEAN, Breit NTEXT, Geheim VARCHAR(80), Datum DATE, Menge INT, Gross BIGINT, "
            "Gewicht FLOAT)"));
        // Row 1 is the one the tests start on. Its Geheim column holds scrambled text, as the edit
        // itself would store it with the key Schluessel.
        connection->execute(QStringLiteral("INSERT INTO tblTest VALUES (1, 5, 12.5, 'Meier', "
                                           "'Farbe=rot,Größe=3', 1, 'x', '%1', '2020-01-15', 5, 5000000000, "
                                           "2.25)")
                                .arg(ScrambleText(QStringLiteral("Geheim"), QStringLiteral("Schluessel"))));
        // Row 2 supplies the empty cases: an empty Notiz and a NULL date.
        connection->execute(QStringLiteral(
            "INSERT INTO tblTest VALUES (2, 7, 3, 'Huber', '', 0, 'y', '', NULL, 7, 0, 12.5)"));
        // The order by ID is what makes next() lead from Meier to Huber.
        dataSet = connection->openQuery(QStringLiteral("SELECT * FROM tblTest ORDER BY ID"));
        source.setDataSet(dataSet.get());
        editor = db::DataSetEditor::of(dataSet.get());
    }
    void TearDown() override
    {
        // The edit goes while the source and the data set it is bound to still exist; the
        // fixture's members are destroyed only after TearDown.
        delete edit;
        edit = nullptr;
    }

    db::Field *field(const char *name) const { return dataSet->fieldByName(QString::fromLatin1(name)); }
    // Posts the row, writing the column into the database on the way (as a form's post does), and reads
    // the column of the current row back from the database.
    Variant stored(const char *name)
    {
        const QString column = QString::fromLatin1(name);
        // Read before posting, so that the update and the query below address the same row.
        const Variant id = field("ID")->value();
        // The hook runs inside post(), and the value is read only then. The parameters have empty
        // names because the statement uses plain question marks, so their order has to match:
        // value first, ID second.
        editor->beforePost = [&](db::DataSet &) {
            db::Params params;
            params.add(QString(), field(name)->dataType(), field(name)->value());
            params.add(QString(), ftLargeint, id);
            connection->execute(QStringLiteral("UPDATE tblTest SET %1 = ? WHERE ID = ?").arg(column), &params);
        };
        // Without a pending edit nothing is written and the call only reads. Tests use this to
        // show that a control left the row alone.
        if (editor->isEditing())
            editor->post();
        // The hook captures local variables by reference and must not outlive this call.
        editor->beforePost = nullptr;
        db::Params key;
        key.add(QString(), ftLargeint, id);
        // A new query makes the result come from SQLite and not from the data set's own copy of
        // the row.
        return connection->openQuery(QStringLiteral("SELECT %1 FROM tblTest WHERE ID = ?").arg(column), &key)
            ->field(0)
            ->value();
    }
    // Tab to the next control, as the user leaves the edit.
    void tab()
    {
        QTest::keyClick(edit, Qt::Key_Tab);
        // Lets queued events run before a test looks at the focus and the error state.
        QTest::qWait(20);
    }
    // May be called repeatedly in one test: the same edit then moves on to another column.
    void bind(const char *name)
    {
        edit->SetDataSource(&source);
        edit->SetDataField(QString::fromLatin1(name));
    }

    // Members are destroyed in reverse order, so the source goes before the data set, the data set
    // before the connection, and the connection before the directory that holds its file.
    QTemporaryDir dir;
    std::unique_ptr<mv::testing::RetypedSqliteConnection> connection;
    std::unique_ptr<db::DataSet> dataSet;
    db::DataSource source;
    // Not owned. It belongs to the current data set and has to be fetched again when that is
    // replaced.
    db::DataSetEditor *editor = nullptr;
};

TEST_F(BindingTest, TypeSensingChoosesTypeAndFormat)
{
    // Type and format are separate results: Betrag and a plain float are both dtDouble, but money
    // gets the currency format. A boolean column is handled as an integer.
    const std::tuple<const char *, TNCEDataType, TFormatType> cases[] = {
        {"Anzahl", dtInteger, fmtInteger}, {"Betrag", dtDouble, fmtCurrency},
        {"Name", dtString, fmtText},       {"Notiz", dtString, fmtText},
        {"Aktiv", dtInteger, fmtInteger},  {"Datum", dtDateTime, fmtShortDate},
        {"Breit", dtString, fmtText},
    };
    for (const auto &[name, type, format] : cases) {
        bind(name);
        EXPECT_EQ(edit->DataType(), type) << name;
        EXPECT_EQ(edit->FormatType(), format) << name;
    }
    bind("Anzahl");
    EXPECT_EQ(edit->AsInteger(), 5);
}

TEST_F(BindingTest, WideTextFieldsAreTextsBothWays)
{
    ASSERT_EQ(field("Breit")->dataType(), ftWideMemo);
    // raisedMessage yields nullopt when nothing was thrown, so this states that a wide text column
    // binds without an error.
    EXPECT_EQ(raisedMessage([&] { bind("Breit"); }), std::nullopt);
    EXPECT_EQ(edit->AsString(), QStringLiteral("x"));
    enter();
    // Ł, ź and the euro sign lie outside Latin-1 and would be lost on any detour through 8-bit
    // Latin-1 text.
    commit(QString::fromUtf8("Łódź 5 €"));
    EXPECT_EQ(edit->GetText(), QString::fromUtf8("Łódź 5 €"));
    EXPECT_EQ(source.state(), db::dsEdit);
    leave();
    EXPECT_EQ(field("Breit")->asString(), QString::fromUtf8("Łódź 5 €"));

    // One entry of a wide text.
    editor->setFieldValue(field("Breit"), Variant(QStringLiteral("Farbe=grün")));
    // From here the edit shows only what follows "Farbe=", and leaving it has to put the name back
    // in front of the new text.
    edit->SetDataFieldSub(QStringLiteral("Farbe"));
    EXPECT_EQ(edit->GetText(), QString::fromUtf8("grün"));
    enter();
    type(QStringLiteral("blau"));
    leave();
    EXPECT_EQ(field("Breit")->asString(), QStringLiteral("Farbe=blau"));
}

TEST_F(BindingTest, LoadsTheCurrentRowAndFollowsTheDataSet)
{
    bind("Name");
    EXPECT_EQ(edit->AsString(), QStringLiteral("Meier"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("Meier"));
    EXPECT_FALSE(edit->Modified());
    editor->next();
    EXPECT_EQ(edit->AsString(), QStringLiteral("Huber"));
    edit->SetDataField(QStringLiteral("Datum"));
    // Row 2 has no date. The edit must report null and not some date that stands for zero.
    EXPECT_EQ(edit->Value().Kind, vtNull);
}

TEST_F(BindingTest, TypedTextIsWrittenToTheField)
{
    bind("Anzahl");
    enter();
    type(QStringLiteral("42"));
    // The first typed character already puts the data set into the edit state, while the field
    // receives its new value on leaving.
    EXPECT_EQ(source.state(), db::dsEdit);
    leave();
    EXPECT_EQ(field("Anzahl")->asInteger(), 42);
    EXPECT_FALSE(edit->Modified());
}

TEST_F(BindingTest, SubFieldEditsOneEntryOfTheText)
{
    bind("Notiz");
    edit->SetDataFieldSub(QStringLiteral("Farbe"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("rot"));
    enter();
    type(QStringLiteral("blau"));
    leave();
    // Only the named entry is replaced; the one behind it and the separator stay as they were.
    EXPECT_EQ(field("Notiz")->asString(), QStringLiteral("Farbe=blau,Größe=3"));

    // A sub-field needs a text field.
    edit->SetDataType(dtInteger);
    // With sensing off the data type stays as set. The sub-field name is still in place, so
    // binding the integer column ends in the error text instead of a number.
    edit->SetTypeSensing(false);
    edit->SetDataField(QStringLiteral("Anzahl"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("#Fehler#"));
}

TEST_F(BindingTest, EncodedTextsAreStoredScrambled)
{
    // The key is set before binding, so the first load can already unscramble the text.
    edit->SetEncodeString(QStringLiteral("Schluessel"));
    bind("Geheim");
    EXPECT_EQ(edit->AsString(), QStringLiteral("Geheim"));
    edit->SetAsString(QStringLiteral("Neu"));
    EXPECT_EQ(field("Geheim")->asString(), ScrambleText(QStringLiteral("Neu"), QStringLiteral("Schluessel")));
    EXPECT_NE(field("Geheim")->asString(), QStringLiteral("Neu"));

    // Without a key the same edit writes plain text again.
    edit->SetEncodeString(QString());
    edit->SetDataField(QStringLiteral("Name"));
    edit->SetAsString(QStringLiteral("Klartext"));
    EXPECT_EQ(field("Name")->asString(), QStringLiteral("Klartext"));
}

TEST_F(BindingTest, EncodedFieldsRefuseWhatTheScramblerCannotCarry)
{
    const QString key = QStringLiteral("Schluessel");
    const QString stored = ScrambleText(QStringLiteral("Geheim"), key);
    edit->SetEncodeString(key);
    bind("Geheim");
    const struct {
        const char *text;
        const char *refused; // the characters the message names, empty when the text is stored
    } cases[] = {
        {"Café", "\"é\""},
        {"Preis 5 € – Łódź", "\"€\", \"–\", \"Ł\", \"ó\", \"ź\""},
        {"Größe über Maß", ""},
    };
    // The limit is not simply Latin-1: é and ó are refused, while ö, ü and ß are stored.
    for (const auto &c : cases) {
        QStringList shown;
        edit->OnDisplayError = [&](QObject *, const QString &message) { shown << message; };
        enter();
        commit(QString::fromUtf8(c.text));
        leave();
        QTest::qWait(20);
        // An empty string marks the case that is accepted; its first character is the terminating
        // zero.
        if (*c.refused) {
            EXPECT_EQ(shown,
                      QStringList{QString::fromUtf8("Die Zeichen %1 können in diesem verschlüsselten Feld "
                                                    "nicht gespeichert werden")
                                      .arg(QString::fromUtf8(c.refused))})
                << c.text;
            EXPECT_EQ(edit->ErrorType(), etInvalidValue) << c.text;
            // A refused text keeps the user in the edit, and the field still holds its earlier
            // value.
            EXPECT_TRUE(edit->hasFocus()) << c.text;
            EXPECT_EQ(field("Geheim")->asString(), stored) << c.text;
            // Valid input frees the focus for the next round and leaves Geheim in the field, which
            // the next case compares against.
            type(QStringLiteral("Geheim"));
            leave();
        } else {
            EXPECT_EQ(shown, QStringList()) << c.text;
            EXPECT_FALSE(edit->hasFocus()) << c.text;
            // Compared after unscrambling, so this covers the way there and back.
            EXPECT_EQ(UnscrambleText(field("Geheim")->asString(), key), QString::fromUtf8(c.text)) << c.text;
        }
    }

    // Set by the program: refused with the same message, the field keeps what it had.
    const QString before = field("Geheim")->asString();
    // Set from code, the refusal arrives as an exception and not through OnDisplayError. A line
    // break cannot be shown between quotes, so the message names it in words.
    EXPECT_EQ(
        raisedMessage([&] { edit->SetAsString(QStringLiteral("Zeile 1\nZeile 2")); }),
        QStringLiteral("Die Zeichen Zeilenumbruch können in diesem verschlüsselten Feld nicht gespeichert "
                       "werden"));
    EXPECT_EQ(field("Geheim")->asString(), before);
}

TEST_F(BindingTest, LinesAreWrittenToATextField)
{
    // More than one line makes the edit provide a lines editor, which the test then types into;
    // WantReturns lets Return start a new line there.
    edit->SetMaxLines(4);
    edit->SetWantReturns(true);
    bind("Notiz");
    QPlainTextEdit *lines = edit->LinesEditor();
    ASSERT_NE(lines, nullptr);
    enter();
    lines->selectAll();
    QTest::keyClicks(lines, QStringLiteral("Befund"));
    EXPECT_EQ(source.state(), db::dsEdit);
    QTest::keyClick(lines, Qt::Key_Return);
    QTest::keyClicks(lines, QStringLiteral("ohne Auffaelligkeiten"));
    leave();
    // Lines are joined by a single line feed.
    EXPECT_EQ(field("Notiz")->asString(), QStringLiteral("Befund\nohne Auffaelligkeiten"));

    // The next row's text is shown in lines.
    editor->post();
    editor->next();
    // Row 2 has an empty Notiz, so text left over from row 1 would show up here.
    EXPECT_EQ(lines->toPlainText(), QString());
    editor->first();
    EXPECT_EQ(lines->toPlainText(), QStringLiteral("Befund\nohne Auffaelligkeiten"));
}

TEST_F(BindingTest, BooleanFieldsLoadAsMinusOneAndWriteBackAsBoolean)
{
    bind("Aktiv");
    // True is -1 on the edit's side, following the variant convention, although the row was
    // inserted with 1.
    EXPECT_EQ(edit->AsInteger(), -1);
    edit->SetAsInteger(0);
    // Writing the number 0 must still leave a Boolean in the field, not an integer.
    EXPECT_EQ(field("Aktiv")->value().varType(), varBoolean);
    EXPECT_FALSE(field("Aktiv")->asBoolean());
}

TEST_F(BindingTest, IntegerFieldRefusesValuesBeyond32Bits)
{
    // Set by the program into a 32-bit column: the record-ID check of the field raises.
    bind("Menge");
    ASSERT_EQ(field("Menge")->dataType(), ftInteger);
    EXPECT_THROW(edit->SetAsInteger(5000000000LL), EAssertionFailed);
    // The exception comes before the write, so the field keeps the value from the insert.
    EXPECT_EQ(field("Menge")->asInteger(), 5);
}

TEST_F(BindingTest, IntegerColumnsHoldWhatSQLiteHolds)
{
    // INTEGER and BIGINT are SQLite's 64-bit integers: shown whole, typed whole, stored whole.
    bind("Gross");
    EXPECT_EQ(edit->GetText(), QStringLiteral("5000000000"));
    EXPECT_EQ(edit->AsInteger(), 5000000000LL);
    // 3000000000 is above the 32-bit limit of 2147483647. Both columns have to take it, whether
    // declared INTEGER or BIGINT.
    for (const char *name : {"Anzahl", "Gross"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(field(name)->dataType(), ftLargeint);
        bind(name);
        enter();
        type(QStringLiteral("3000000000"));
        tab();
        EXPECT_FALSE(edit->hasFocus());
        EXPECT_EQ(edit->ErrorType(), etNone);
        EXPECT_EQ(stored(name).toInt64(), 3000000000LL);
    }
}

TEST_F(BindingTest, IntegerColumnsOfEveryWidthAreNumbersAndBytesAreNot)
{
    // Other drivers report one-byte, short and unsigned integers, and fixed binary, as their own types.
    connection->execute(QStringLiteral(
        "CREATE TABLE tblBreiten (ID INTEGER, Stufe TINYINT, Kurz SMALLINT, Lang INT, Code BINARY(4))"));
    connection->execute(
        QStringLiteral("INSERT INTO tblBreiten VALUES (1, 200, -5, 3000000000, X'01020304')"));
    // The columns are given their reported types before the query below is opened, since that is
    // where the test reads the types from.
    connection->retype(QStringLiteral("Stufe"), ftByte);
    connection->retype(QStringLiteral("Kurz"), ftShortint);
    connection->retype(QStringLiteral("Lang"), ftLongWord);
    connection->retype(QStringLiteral("Code"), ftBytes);
    const auto widths = connection->openQuery(QStringLiteral("SELECT * FROM tblBreiten"));
    source.setDataSet(widths.get());

    // The values need the full width of their types: 200 does not fit a signed byte, and
    // 4000000000 fits 32 bits only without a sign.
    const std::tuple<const char *, TFieldType, int64_t, const char *, int64_t> cases[] = {
        {"Stufe", ftByte, 200, "17", 17},
        {"Kurz", ftShortint, -5, "-7", -7},
        {"Lang", ftLongWord, 3000000000LL, "4000000000", 4000000000LL},
    };
    for (const auto &[name, fieldType, loaded, typed, written] : cases) {
        SCOPED_TRACE(name);
        db::Field *column = widths->fieldByName(QString::fromLatin1(name));
        ASSERT_EQ(column->dataType(), fieldType);
        EXPECT_EQ(raisedMessage([&] { bind(name); }), std::nullopt);
        EXPECT_EQ(edit->DataType(), dtInteger);
        EXPECT_EQ(edit->Value().Kind, vtInt);
        EXPECT_EQ(edit->AsInteger(), loaded);
        enter();
        type(QString::fromLatin1(typed));
        leave();
        EXPECT_EQ(edit->ErrorType(), etNone);
        // The value written has to stay a whole number; arriving as text or as a double would fail
        // here.
        EXPECT_TRUE(column->value().isOrdinal());
        EXPECT_EQ(column->asLargeInt(), written);
    }

    // A binary column takes no number: the write is refused and the bytes stay.
    db::Field *code = widths->fieldByName(QStringLiteral("Code"));
    ASSERT_EQ(code->dataType(), ftBytes);
    // Type sensing finds no edit type for binary data and already raises while binding.
    EXPECT_EQ(raisedMessage([&] { bind("Code"); }),
              QStringLiteral("Das Datenbankfeld hat einen unbekannter Datentyp!"));
    // With sensing off and a type preset the binding goes through, so the refusal is tested at the
    // later point, the write.
    edit->SetTypeSensing(false);
    edit->SetDataType(dtInteger);
    bind("Code");
    EXPECT_EQ(raisedMessage([&] { edit->SetAsInteger(5); }),
              QStringLiteral("Ungültiger Datenbank-Feldtyp (Bytes)!"));
    EXPECT_EQ(code->asBytes(), QByteArray::fromHex("01020304"));
}

TEST_F(BindingTest, NumberBeyondTheColumnIsAnInputErrorNotACrash)
{
    // An INT column is 32 bits wide: typing more is the control's error state with a German message, the
    // focus stays, the data set keeps its value; the application object fails the test on an exception.
    QStringList shown;
    edit->OnDisplayError = [&](QObject *, const QString &message) { shown << message; };
    bind("Menge");
    enter();
    // Above 2147483647, the most a 32-bit column can take.
    type(QStringLiteral("3000000000"));
    tab();
    EXPECT_EQ(edit->ErrorType(), etInvalidValue);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(shown, QStringList{QStringLiteral("Die Zahl 3000000000 passt nicht in das Feld Menge: erlaubt "
                                                "sind ganze Zahlen von -2.147.483.647 bis 2.147.483.647.")});
    EXPECT_EQ(field("Menge")->asInteger(), 5);
    // The error state is also visible: the edit takes the error colour of the palette.
    EXPECT_EQ(edit->Color(), paletteColor(acError));

    // Corrected, it is stored.
    type(QStringLiteral("2147483647"));
    tab();
    EXPECT_EQ(edit->ErrorType(), etNone);
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(stored("Menge").toInt64(), 2147483647);
}

TEST_F(BindingTest, FormulasKeepEveryCharacterInBoundNumberFields)
{
    // The characters the type's filter drops pass inside a formula; outside one they still do not.
    const struct {
        const char *name;
        const char *typed;
        double stored;
    } cases[] = {
        {"Anzahl", "=(1+2)*3", 9},
        {"Anzahl", "=POWER(2,3)", 8},
        {"Gewicht", "=(1,5+2)*2", 7},
        {"Gewicht", "=(2+3)*2,5", 12.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        bind(c.name);
        enter();
        type(QString::fromLatin1(c.typed));
        // While it is being typed the formula stays as entered; it is computed on leaving, and the
        // result is what gets stored.
        EXPECT_EQ(edit->GetText(), QString::fromLatin1(c.typed));
        tab();
        EXPECT_EQ(edit->ErrorType(), etNone);
        EXPECT_DOUBLE_EQ(stored(c.name).toDouble(), c.stored);
    }
    bind("Anzahl");
    enter();
    // Without a leading equals sign the brackets and the letter are dropped and only the digit
    // remains.
    type(QStringLiteral("(1)x"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("1"));
}

// A formula the field refuses keeps its text until it is corrected or given up with Esc; one that cannot be
// computed says why, as it does in an unbound control.
TEST_F(BindingTest, ARefusedFormulaKeepsItsTextAndSaysWhy)
{
    QStringList shown;
    const auto collect = [&](QObject *, const QString &message) { shown << message; };
    edit->OnDisplayError = collect;
    const QString tooLarge = QStringLiteral("Die Zahl 2147483648 passt nicht in das Feld Menge: erlaubt sind "
                                            "ganze Zahlen von -2.147.483.647 bis 2.147.483.647.");
    const struct {
        const char *name;
        const char *typed;
        double stored; // what the field keeps
    } cases[] = {
        {"Menge", "=2^31", 5},       {"Menge", "=2^31+0", 5},   {"Gewicht", "=1e400", 2.25},
        {"Gewicht", "=SQRT(-1)", 2.25}, {"Menge", "='abc'", 5}, {"Gewicht", "=1/0", 2.25},
        {"Menge", "=7/2", 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        const QString typed = QString::fromLatin1(c.typed);
        // What an unbound control says about the formula.
        TCustomNCEdit offline(&form);
        offline.SetControlMode(cmOffline);
        offline.SetDataType(QLatin1String(c.name) == QLatin1String("Menge") ? dtInteger : dtDouble);
        QStringList offlineShown;
        offline.OnDisplayError = [&](QObject *, const QString &message) { offlineShown << message; };
        offline.show();
        offline.setFocus();
        QTest::keyClicks(&offline, typed);
        // Moving the focus away makes the unbound edit evaluate the formula and report its error.
        other->setFocus();
        QTest::qWait(20);
        // Given up, so that it lets the focus go.
        QTest::keyClick(&offline, Qt::Key_Escape);
        other->setFocus();
        QTest::qWait(20);
        // If this edit still held the focus, the steps on the bound one below would test nothing.
        ASSERT_FALSE(offline.hasFocus());

        bind(c.name);
        // The handler is shared by all cases, so messages of the previous one have to go first.
        shown.clear();
        enter();
        type(typed);
        tab();
        EXPECT_TRUE(edit->hasFocus());
        EXPECT_NE(edit->ErrorType(), etNone);
        EXPECT_EQ(edit->GetText(), typed);
        // 2^31 is 2147483648, one more than the column holds. The formula itself can be computed,
        // so the message is about the field and names the result.
        if (typed.startsWith(QLatin1String("=2^31"))) {
            EXPECT_EQ(shown, QStringList{tooLarge});
        } else {
            // Exactly one message is expected; an empty list on both sides would also compare as
            // equal.
            ASSERT_EQ(offlineShown.size(), 1);
            EXPECT_EQ(shown, offlineShown);
        }
        EXPECT_DOUBLE_EQ(stored(c.name).toDouble(), c.stored);
        // Esc gives the formula up: the field's value is shown again.
        QTest::keyClick(edit, Qt::Key_Escape);
        // Only two columns occur in the cases, so the stored number tells which text belongs to
        // it.
        EXPECT_EQ(edit->GetText(), c.stored == 5 ? QStringLiteral("5") : QStringLiteral("2,25"));
        tab();
        EXPECT_FALSE(edit->hasFocus());
    }

    // Corrected, the formula is taken and its result shown.
    bind("Menge");
    enter();
    type(QStringLiteral("=2^31"));
    tab();
    ASSERT_TRUE(edit->hasFocus());
    // End places the cursor behind the formula, so the correction is appended. 2^31-1 is
    // 2147483647, the largest value the column takes.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("-1"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("=2^31-1"));
    tab();
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->GetText(), QStringLiteral("2147483647"));
    EXPECT_EQ(stored("Menge").toInt64(), 2147483647);
}

TEST_F(BindingTest, FloatFieldsShowAndEditTheirDecimals)
{
    bind("Gewicht");
    EXPECT_EQ(edit->DataType(), dtDouble);
    EXPECT_EQ(edit->GetText(), QStringLiteral("2,25"));
    enter();
    EXPECT_EQ(edit->GetText(), QStringLiteral("2,25"));
    tab();
    EXPECT_FALSE(edit->Modified());
    EXPECT_EQ(source.state(), db::dsBrowse) << "leaving an unchanged control changes nothing";
    EXPECT_EQ(stored("Gewicht").toDouble(), 2.25);

    editor->next();
    // The display shows two decimals, but on entering the edit switches to the value without
    // padding, 12,5.
    EXPECT_EQ(edit->GetText(), QStringLiteral("12,50"));
    enter();
    EXPECT_EQ(edit->GetText(), QStringLiteral("12,5"));
    type(QStringLiteral("0,126"));
    tab();
    EXPECT_EQ(edit->GetText(), QStringLiteral("0,13")) << "the display rounds";
    // Rounding 0,126 to 0,13 concerns the shown text only. Were the text read back on leaving,
    // 0.13 would end up in the database.
    EXPECT_EQ(stored("Gewicht").toDouble(), 0.126) << "the value does not";
    enter();
    // Entering again has to bring back all the decimals, or the next edit would start from the
    // rounded number.
    EXPECT_EQ(edit->GetText(), QStringLiteral("0,126"));
}

TEST_F(BindingTest, ReadingTheValueWhileTypingLeavesTheTextAlone)
{
    // An OnChange handler reads the value as the user types, unbound and bound.
    QList<double> read;
    // Asks for the value on every change, in the middle of typing.
    edit->OnChange = [&](QObject *) { read << edit->AsFloat(); };
    for (const TNCEControlMode mode : {cmOffline, cmOnline}) {
        SCOPED_TRACE(int(mode));
        edit->SetControlMode(mode);
        edit->SetDataType(dtDouble);
        bind("Gewicht");
        read.clear();
        enter();
        type(QStringLiteral("1,5"));
        EXPECT_EQ(edit->GetText(), QStringLiteral("1,5"));
        QTest::keyClicks(edit, QStringLiteral("7"));
        // Had reading the value put the text into its display form 1,50, the 7 would not have
        // produced 1,57.
        EXPECT_EQ(edit->GetText(), QStringLiteral("1,57"));
        // The intermediate value shows that the handler ran during typing and saw the number as it
        // stood then.
        EXPECT_TRUE(read.contains(1.5));
        ASSERT_FALSE(read.isEmpty());
        EXPECT_EQ(read.last(), 1.57);
        tab();
        EXPECT_EQ(edit->AsFloat(), 1.57);
    }
    // Checked after the loop, when the last round has run in the bound mode.
    EXPECT_EQ(stored("Gewicht").toDouble(), 1.57);
}

// A handler that reads the value while the user types writes nothing into the field: Esc shows the field's
// value again and leaving stores nothing.
TEST_F(BindingTest, EscapeBringsBackTheFieldValueAfterAHandlerReadTheValue)
{
    QList<double> read;
    edit->OnChange = [&](QObject *) {
        read << edit->AsFloat();
        // The result is not needed; the call is there because reading must have no side effect on
        // the field.
        edit->Value();
    };
    bind("Gewicht");
    // A lone minus sign is not a number yet, so the handler also reads the value while the text
    // cannot be converted.
    for (const char *typed : {"1,5", "-"}) {
        SCOPED_TRACE(typed);
        read.clear();
        enter();
        type(QString::fromLatin1(typed));
        EXPECT_FALSE(read.isEmpty());
        EXPECT_EQ(field("Gewicht")->value().toDouble(), 2.25) << "reading the value wrote the field";
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_EQ(edit->GetText(), QStringLiteral("2,25"));
        tab();
        EXPECT_FALSE(edit->hasFocus());
        // After Esc, leaving must not store what had been typed.
        EXPECT_EQ(stored("Gewicht"), Variant(2.25));
    }
}

// A 64-bit value shows every digit; a value that a column holds beyond its declared size is no input of
// the user, so passing through the control never traps the focus.
TEST_F(BindingTest, WholeNumbersBeyondADoubleStayExact)
{
    bind("Gross");
    EXPECT_EQ(edit->GetText(), QStringLiteral("5000000000"));
    enter();
    // 2^53 + 1, the first whole number that a double cannot represent. A detour through floating
    // point would turn it into ...992.
    type(QStringLiteral("9007199254740993"));
    tab();
    EXPECT_EQ(edit->GetText(), QStringLiteral("9007199254740993"));
    EXPECT_EQ(stored("Gross").toInt64(), 9007199254740993LL);
    enter();
    EXPECT_EQ(edit->GetText(), QStringLiteral("9007199254740993"));
    // 2^63 - 1, the top of the 64-bit range.
    type(QStringLiteral("9223372036854775807"));
    tab();
    EXPECT_EQ(edit->GetText(), QStringLiteral("9223372036854775807"));
    EXPECT_EQ(stored("Gross").toInt64(), INT64_MAX);

    // SQLite does not enforce the declared width, so an INT column can hold a number above 32
    // bits. The update goes around the data set, which is why it is opened again below.
    connection->execute(QStringLiteral("UPDATE tblTest SET Menge = 5000000000 WHERE ID = 1"));
    dataSet = connection->openQuery(QStringLiteral("SELECT * FROM tblTest ORDER BY ID"));
    source.setDataSet(dataSet.get());
    // The previous editor belonged to the data set that has just been replaced.
    editor = db::DataSetEditor::of(dataSet.get());
    QStringList shown;
    edit->OnDisplayError = [&](QObject *, const QString &message) { shown << message; };
    bind("Menge");
    EXPECT_EQ(edit->GetText(), QStringLiteral("5000000000"));
    // Enters the edit and leaves it in the given way without typing. The shown list is not cleared
    // in between, so a message from any round would also fail the later ones.
    const auto passThrough = [&](const std::function<void()> &away, const char *how) {
        SCOPED_TRACE(how);
        enter();
        away();
        QTest::qWait(20);
        EXPECT_FALSE(edit->hasFocus());
        EXPECT_EQ(edit->ErrorType(), etNone);
        EXPECT_EQ(shown, QStringList());
    };
    passThrough([&] { QTest::keyClick(edit, Qt::Key_Tab); }, "Tab");
    passThrough(
        [&] {
            QTest::keyClick(edit, Qt::Key_Escape);
            QTest::keyClick(edit, Qt::Key_Tab);
        },
        "Esc, Tab");
    // Leaving by mouse has to behave like leaving by Tab.
    passThrough([&] { QTest::mouseClick(other, Qt::LeftButton); }, "a click elsewhere");
    EXPECT_EQ(stored("Menge").toInt64(), 5000000000LL);

    // Typing a number the column cannot hold is still refused, and the typed text stays for correcting.
    enter();
    type(QStringLiteral("6000000000"));
    tab();
    EXPECT_TRUE(edit->hasFocus());
    // The rounds above left the list empty, so this one message comes from the typed number.
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(edit->GetText(), QStringLiteral("6000000000"));
}

TEST_F(BindingTest, LongTextsAreNeverCut)
{
    // A text column without a size: any length, also after typing into it.
    const QString longText = QString(40000, QLatin1Char('a'));
    // The data set has to be in the edit state before a value is set from code; stored() then
    // posts it.
    editor->edit();
    editor->setFieldValue(field("Notiz"), Variant(longText));
    ASSERT_EQ(stored("Notiz").toString(), longText);
    bind("Notiz");
    EXPECT_EQ(edit->GetText(), longText);
    enter();
    // Moves the cursor to the end without selecting, so that the two letters are appended and do
    // not replace the text.
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral("bc"));
    tab();
    EXPECT_EQ(stored("Notiz").toString(), longText + QStringLiteral("bc"));

    // A sized column limits what is typed, but a longer value stored by others stays whole.
    bind("Name");
    enter();
    type(QString(50, QLatin1Char('x')));
    // Name is declared with 40 characters, so the last ten of the 50 typed are not accepted.
    EXPECT_EQ(edit->GetText(), QString(40, QLatin1Char('x')));
    tab();
    EXPECT_EQ(stored("Name").toString(), QString(40, QLatin1Char('x')));
    const QString stranger = QString(60, QLatin1Char('y'));
    editor->edit();
    editor->setFieldValue(field("Name"), Variant(stranger));
    ASSERT_EQ(stored("Name").toString(), stranger);
    // The limit applies to typing only: a value of 60 characters is shown whole.
    EXPECT_EQ(edit->GetText(), stranger);
    enter();
    tab();
    EXPECT_EQ(stored("Name").toString(), stranger);
    enter();
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_Backspace);
    tab();
    // Deleting one character leaves 59, still above the declared size. Cutting the text to 40 at
    // this point would lose data the user never touched.
    EXPECT_EQ(stored("Name").toString(), stranger.left(59));
}

TEST_F(BindingTest, ReadOnlyUntilTheDataSetEditsWhenAutoEditIsOff)
{
    source.setAutoEdit(false);
    bind("Name");
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->Color(), paletteColor(acReadOnly));
    // With automatic editing off, typing cannot start an edit; the program opens the row, and the
    // control follows the state of the data set in both directions.
    editor->edit();
    EXPECT_FALSE(edit->isReadOnly());
    editor->cancel();
    EXPECT_TRUE(edit->isReadOnly());
}

TEST_F(BindingTest, PropertyChangeEventsSwitchReadOnly)
{
    bind("Name");
    EXPECT_FALSE(edit->isReadOnly());
    // Bits 64 and 128 have to be set together for the event to count. The lowest bit then decides:
    // set makes the edit read-only, clear makes it writable.
    editor->dataEvent(db::dePropertyChange, 64 + 128 + 1);
    EXPECT_TRUE(edit->ReadOnly());
    EXPECT_TRUE(edit->isReadOnly());
    editor->dataEvent(db::dePropertyChange, 64 + 128);
    EXPECT_FALSE(edit->isReadOnly());
    editor->dataEvent(db::dePropertyChange, 64 + 1); // one of the two bits alone does nothing
    EXPECT_FALSE(edit->isReadOnly());
}

TEST_F(BindingTest, EscapeRestoresTheFieldAndShiftEscapeCancelsTheRow)
{
    bind("Name");
    enter();
    type(QStringLiteral("xyz"));
    // Esc alone concerns this control only: it shows the field's value again and selects it.
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->GetText(), QStringLiteral("Meier"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("Meier"));

    editor->setFieldValue(field("Name"), Variant(QStringLiteral("Anders")));
    // A change made by the program shows up in the edit at once, even while it has the focus.
    EXPECT_EQ(edit->GetText(), QStringLiteral("Anders"));
    // With Shift the whole row is given up: the data set returns to browsing and the name set by
    // the program is undone too.
    QTest::keyClick(edit, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(source.state(), db::dsBrowse);
    EXPECT_EQ(field("Name")->asString(), QStringLiteral("Meier"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("Meier"));
}

TEST_F(BindingTest, BoundKeysAreFilteredByType)
{
    bind("Anzahl");
    enter();
    // Starts from an empty text, so that the result consists only of the keys that passed the
    // filter.
    edit->SetText(QString());
    QTest::keyClicks(edit, QStringLiteral("1a2"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("12"));
    // The multiplication sign passes although the column is an integer, because simple arithmetic
    // may be typed.
    QTest::keyClicks(edit, QStringLiteral("*3"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("12*3"));
}

TEST_F(BindingTest, UnknownFieldNameMarksTheControl)
{
    // The name is set before the source here, so it can only be looked up once the source arrives.
    // The unknown name is then not kept: DataField reads as empty.
    edit->SetDataField(QStringLiteral("Gibtsnicht"));
    edit->SetDataSource(&source);
    EXPECT_EQ(edit->ErrorType(), etInvalidField);
    EXPECT_EQ(edit->ErrorNumber(), -2);
    EXPECT_EQ(edit->DataField(), QString());
    EXPECT_EQ(edit->Color(), paletteColor(acError));
}

TEST_F(BindingTest, ResetGoesBackToTheLoadedValue)
{
    bind("Name");
    // This local value hides the fixture's second control of the same name.
    TNCEValue other;
    NCEVFromString(other, QStringLiteral("Anders"));
    edit->ResetTempValue(other); // no notification, nothing written
    EXPECT_TRUE(edit->Modified());
    // Goes back to what was loaded from the field, which still holds Meier because the temporary
    // value was not written.
    edit->Reset();
    EXPECT_EQ(edit->AsString(), QStringLiteral("Meier"));
    EXPECT_FALSE(edit->Modified());
    EXPECT_EQ(field("Name")->asString(), QStringLiteral("Meier"));
}

} // namespace
