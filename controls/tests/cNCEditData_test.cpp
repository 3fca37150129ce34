// The typed edit bound to a field of a real SQLite database.
#include "controls/cNCEdit.h"

#include "base/mvuSysUtils.h"
#include "base/testing/NCEValues.h"
#include "controls/tests/NCEditTestSupport.h"
#include "platform/db/SqliteConnection.h"
#include "platform/testing/TestSupport.h"

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace mv;
using mv::testing::EditFormTest;
using mv::testing::paletteColor;
using mv::testing::raisedMessage;

// ---- Data binding
// -------------------------------------------------------------------------------------------

class BindingTest : public EditFormTest {
protected:
    void SetUp() override
    {
        EditFormTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        connection = std::make_unique<db::SqliteConnection>(dir.filePath(QStringLiteral("bind.db")));
        connection->open();
        connection->execute(QStringLiteral(
            "CREATE TABLE tblTest (ID INTEGER, Anzahl INTEGER, Betrag MONEY, Name VARCHAR(40), Notiz TEXT, "
            "Aktiv BOOLEAN, Breit NTEXT, Geheim VARCHAR(80), Datum DATE)"));
        connection->execute(QStringLiteral("INSERT INTO tblTest VALUES (1, 5, 12.5, 'Meier', "
                                           "'Farbe=rot,Größe=3', 1, 'x', '%1', '2020-01-15')")
                                .arg(ScrambleText(QStringLiteral("Geheim"), QStringLiteral("Schluessel"))));
        connection->execute(
            QStringLiteral("INSERT INTO tblTest VALUES (2, 7, 3, 'Huber', '', 0, 'y', '', NULL)"));
        dataSet = connection->openQuery(QStringLiteral("SELECT * FROM tblTest ORDER BY ID"));
        source.setDataSet(dataSet.get());
        editor = db::DataSetEditor::of(dataSet.get());
    }
    void TearDown() override
    {
        delete edit;
        edit = nullptr;
    }

    db::Field *field(const char *name) const { return dataSet->fieldByName(QString::fromLatin1(name)); }
    void bind(const char *name)
    {
        edit->SetDataSource(&source);
        edit->SetDataField(QString::fromLatin1(name));
    }

    QTemporaryDir dir;
    std::unique_ptr<db::SqliteConnection> connection;
    std::unique_ptr<db::DataSet> dataSet;
    db::DataSource source;
    db::DataSetEditor *editor = nullptr;
};

TEST_F(BindingTest, TypeSensingChoosesTypeAndFormat)
{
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
    EXPECT_EQ(raisedMessage([&] { bind("Breit"); }), std::nullopt);
    EXPECT_EQ(edit->AsString(), QStringLiteral("x"));
    enter();
    commit(QString::fromUtf8("Łódź 5 €"));
    EXPECT_EQ(edit->GetText(), QString::fromUtf8("Łódź 5 €"));
    EXPECT_EQ(source.state(), db::dsEdit);
    leave();
    EXPECT_EQ(field("Breit")->asString(), QString::fromUtf8("Łódź 5 €"));

    // One entry of a wide text.
    editor->setFieldValue(field("Breit"), Variant(QStringLiteral("Farbe=grün")));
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
    EXPECT_EQ(edit->Value().Kind, vtNull);
}

TEST_F(BindingTest, TypedTextIsWrittenToTheField)
{
    bind("Anzahl");
    enter();
    type(QStringLiteral("42"));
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
    EXPECT_EQ(field("Notiz")->asString(), QStringLiteral("Farbe=blau,Größe=3"));

    // A sub-field needs a text field.
    edit->SetDataType(dtInteger);
    edit->SetTypeSensing(false);
    edit->SetDataField(QStringLiteral("Anzahl"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("#Fehler#"));
}

TEST_F(BindingTest, EncodedTextsAreStoredScrambled)
{
    edit->SetEncodeString(QStringLiteral("Schluessel"));
    bind("Geheim");
    EXPECT_EQ(edit->AsString(), QStringLiteral("Geheim"));
    edit->SetAsString(QStringLiteral("Neu"));
    EXPECT_EQ(field("Geheim")->asString(), ScrambleText(QStringLiteral("Neu"), QStringLiteral("Schluessel")));
    EXPECT_NE(field("Geheim")->asString(), QStringLiteral("Neu"));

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
    for (const auto &c : cases) {
        QStringList shown;
        edit->OnDisplayError = [&](QObject *, const QString &message) { shown << message; };
        enter();
        commit(QString::fromUtf8(c.text));
        leave();
        QTest::qWait(20);
        if (*c.refused) {
            EXPECT_EQ(shown,
                      QStringList{QString::fromUtf8("Die Zeichen %1 können in diesem verschlüsselten Feld "
                                                    "nicht gespeichert werden")
                                      .arg(QString::fromUtf8(c.refused))})
                << c.text;
            EXPECT_EQ(edit->ErrorType(), etInvalidValue) << c.text;
            EXPECT_TRUE(edit->hasFocus()) << c.text;
            EXPECT_EQ(field("Geheim")->asString(), stored) << c.text;
            type(QStringLiteral("Geheim"));
            leave();
        } else {
            EXPECT_EQ(shown, QStringList()) << c.text;
            EXPECT_FALSE(edit->hasFocus()) << c.text;
            EXPECT_EQ(UnscrambleText(field("Geheim")->asString(), key), QString::fromUtf8(c.text)) << c.text;
        }
    }

    // Set by the program: refused with the same message, the field keeps what it had.
    const QString before = field("Geheim")->asString();
    EXPECT_EQ(
        raisedMessage([&] { edit->SetAsString(QStringLiteral("Zeile 1\nZeile 2")); }),
        QStringLiteral("Die Zeichen Zeilenumbruch können in diesem verschlüsselten Feld nicht gespeichert "
                       "werden"));
    EXPECT_EQ(field("Geheim")->asString(), before);
}

TEST_F(BindingTest, LinesAreWrittenToATextField)
{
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
    EXPECT_EQ(field("Notiz")->asString(), QStringLiteral("Befund\nohne Auffaelligkeiten"));

    // The next row's text is shown in lines.
    editor->post();
    editor->next();
    EXPECT_EQ(lines->toPlainText(), QString());
    editor->first();
    EXPECT_EQ(lines->toPlainText(), QStringLiteral("Befund\nohne Auffaelligkeiten"));
}

TEST_F(BindingTest, BooleanFieldsLoadAsMinusOneAndWriteBackAsBoolean)
{
    bind("Aktiv");
    EXPECT_EQ(edit->AsInteger(), -1);
    edit->SetAsInteger(0);
    EXPECT_EQ(field("Aktiv")->value().varType(), varBoolean);
    EXPECT_FALSE(field("Aktiv")->asBoolean());
}

TEST_F(BindingTest, IntegerFieldRefusesValuesBeyond32Bits)
{
    bind("Anzahl");
    EXPECT_THROW(edit->SetAsInteger(5000000000LL), EAssertionFailed);
    EXPECT_EQ(field("Anzahl")->asInteger(), 5);
}

TEST_F(BindingTest, ReadOnlyUntilTheDataSetEditsWhenAutoEditIsOff)
{
    source.setAutoEdit(false);
    bind("Name");
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->Color(), paletteColor(acReadOnly));
    editor->edit();
    EXPECT_FALSE(edit->isReadOnly());
    editor->cancel();
    EXPECT_TRUE(edit->isReadOnly());
}

TEST_F(BindingTest, PropertyChangeEventsSwitchReadOnly)
{
    bind("Name");
    EXPECT_FALSE(edit->isReadOnly());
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
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->GetText(), QStringLiteral("Meier"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("Meier"));

    editor->setFieldValue(field("Name"), Variant(QStringLiteral("Anders")));
    EXPECT_EQ(edit->GetText(), QStringLiteral("Anders"));
    QTest::keyClick(edit, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(source.state(), db::dsBrowse);
    EXPECT_EQ(field("Name")->asString(), QStringLiteral("Meier"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("Meier"));
}

TEST_F(BindingTest, BoundKeysAreFilteredByType)
{
    bind("Anzahl");
    enter();
    edit->SetText(QString());
    QTest::keyClicks(edit, QStringLiteral("1a2"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("12"));
    QTest::keyClicks(edit, QStringLiteral("*3"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("12*3"));
}

TEST_F(BindingTest, UnknownFieldNameMarksTheControl)
{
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
    TNCEValue other;
    NCEVFromString(other, QStringLiteral("Anders"));
    edit->ResetTempValue(other); // no notification, nothing written
    EXPECT_TRUE(edit->Modified());
    edit->Reset();
    EXPECT_EQ(edit->AsString(), QStringLiteral("Meier"));
    EXPECT_FALSE(edit->Modified());
    EXPECT_EQ(field("Name")->asString(), QStringLiteral("Meier"));
}

} // namespace
