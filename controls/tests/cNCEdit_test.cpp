#include "controls/cNCEdit.h"

#include "base/mvhDBUtils.h"
#include "base/mvuSysUtils.h"
#include "base/testing/NCEValues.h"
#include "base/uTools.h"
#include "controls/fValidateSingleForm.h"
#include "data/mvuDBUtils.h"
#include "forms/mvcSpeedButton.h"
#include "forms/mvuColorSystem.h"
#include "forms/uSmartHelp.h"
#include "platform/CrashGuard.h"
#include "platform/Graphics.h"
#include "platform/db/SqliteConnection.h"
#include "platform/rtl/Clock.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace mv;
using mv::testing::doubleValue;
using mv::testing::intValue;
using mv::testing::raisedMessage;

TColor paletteColor(TApplicationColor role)
{
    return AppColorPalette()->GetColor(role)->BackColor();
}

// A form with the edit under test and a second edit that takes the focus away.
class EditFormTest : public mv::testing::GermanSettingsTest {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&form);
        edit = new TCustomNCEdit(&form);
        edit->setObjectName(QStringLiteral("edtTest"));
        other = new QLineEdit(&form);
        layout->addWidget(edit);
        layout->addWidget(other);
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        other->setFocus();
    }

    void enter()
    {
        edit->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(edit->hasFocus());
    }
    void leave()
    {
        other->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    void type(const QString &text)
    {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Text beyond ASCII, which the key simulation cannot type, arrives as an input method commits it.
    void commit(const QString &text)
    {
        edit->selectAll();
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(edit, &event);
    }

    QWidget form;
    TCustomNCEdit *edit = nullptr;
    QLineEdit *other = nullptr;
};

// ---- Construction and properties --------------------------------------------------------------------------

TEST_F(EditFormTest, NewControlDefaults)
{
    TCustomNCEdit fresh;
    EXPECT_EQ(fresh.EditState(), esDisplay);
    EXPECT_EQ(fresh.Value().Kind, vtNull);
    EXPECT_FALSE(fresh.Modified());
    EXPECT_EQ(fresh.FilterOperations(), 0);
    EXPECT_EQ(fresh.MaxHistroyItems(), 10);
    EXPECT_EQ(fresh.ActualCurrency(), GetDefaultCurrency());
    EXPECT_EQ(fresh.ControlMode(), cmOnline);
    EXPECT_EQ(fresh.DataType(), dtString);
    EXPECT_EQ(fresh.FormatType(), fmtText);
    EXPECT_EQ(fresh.ErrorType(), etNone);
    EXPECT_EQ(fresh.width(), 105);
    EXPECT_EQ(fresh.Color(), paletteColor(acOnline));
}

TEST_F(EditFormTest, AttachingAControlUnitAllowsAllOperationsOnlyWhenNoneWereSet)
{
    TControlUnit unit;
    edit->SetControlUnit(&unit);
    EXPECT_EQ(edit->FilterOperations(), AllFilterOperations);

    TCustomNCEdit narrowed;
    narrowed.SetFilterOperations(FilterOperationBit(foEqual));
    narrowed.SetControlUnit(&unit);
    EXPECT_EQ(narrowed.FilterOperations(), FilterOperationBit(foEqual));
}

TEST_F(EditFormTest, AlignmentAndAutoExpandDecideTheLineMode)
{
    edit->SetAlignment(taRightJustify);
    EXPECT_TRUE(edit->Multiline());
    edit->SetAutoExpand(true);
    EXPECT_FALSE(edit->Multiline());
    EXPECT_EQ(edit->MaxLines(), 1);
    EXPECT_EQ(edit->Alignment(), taLeftJustify);

    edit->SetMaxLines(3);
    EXPECT_TRUE(edit->Multiline());
    EXPECT_FALSE(edit->AutoExpand());

    edit->SetControlType(ctCombo);
    EXPECT_EQ(edit->MaxLines(), 1);
}

TEST_F(EditFormTest, LeavingSearchModeAfterTypingReportsTheSearchOnceThenReloads)
{
    int searchChanges = 0;
    edit->OnSearchChange = [&](QObject *) { ++searchChanges; };
    edit->SetControlMode(cmSearch);
    EXPECT_EQ(edit->Color(), paletteColor(acSearch));
    enter();
    QTest::keyClicks(edit, QStringLiteral("Mei"));
    edit->SetControlMode(cmOnline);
    EXPECT_EQ(searchChanges, 1);
    EXPECT_EQ(edit->Color(), paletteColor(acOnline));
    edit->SetControlMode(cmOffline);
    EXPECT_EQ(searchChanges, 1);
    EXPECT_EQ(edit->GetText(), QString());
    EXPECT_TRUE(NCEVIsEmpty(edit->Value()));
    EXPECT_EQ(edit->Color(), paletteColor(acOffline));
}

TEST_F(EditFormTest, MaxHistoryItemsSetterRules)
{
    StringList history;
    for (const char *entry : {"a", "b", "c", "d"})
        history.add(QString::fromLatin1(entry));
    edit->SetHistoryItems(history);
    edit->SetMaxHistroyItems(101);
    EXPECT_EQ(edit->MaxHistroyItems(), 10);
    edit->SetMaxHistroyItems(-1);
    EXPECT_EQ(edit->MaxHistroyItems(), 10);
    edit->SetMaxHistroyItems(2);
    EXPECT_EQ(edit->HistoryItems().count(), 2);
    EXPECT_EQ(edit->HistoryItems()[1], QStringLiteral("b"));
}

// ---- Value, text and formats ------------------------------------------------------------------------------

TEST_F(EditFormTest, FormatFollowsTheDataType)
{
    edit->SetDataType(dtInteger);
    edit->SetFormatType(fmtCurrency);
    EXPECT_EQ(edit->FormatType(), fmtInteger);
    edit->SetDataType(dtDouble);
    EXPECT_EQ(edit->FormatType(), fmtNumber);
    edit->SetFormatType(fmtHugeTime);
    EXPECT_EQ(edit->FormatType(), fmtHugeTime);
    edit->SetDataType(dtDouble);
    EXPECT_EQ(edit->FormatType(), fmtNumber); // the type setter does not keep it
    edit->SetDataType(dtDateTime);
    EXPECT_EQ(edit->FormatType(), fmtShortDate);
    edit->SetFormatType(fmtText);
    EXPECT_EQ(edit->FormatType(), fmtShortDate);
}

TEST_F(EditFormTest, BooleanTextsAndAccessors)
{
    edit->SetAsBoolean(true);
    EXPECT_EQ(edit->Value().strValue, QStringLiteral("J"));
    edit->SetFormatType(fmtTextShortBool);
    edit->SetAsString(QStringLiteral("wahr"));
    EXPECT_EQ(edit->Value().strValue, QStringLiteral("J"));
    edit->SetAsString(QStringLiteral("nein"));
    EXPECT_EQ(edit->Value().strValue, QStringLiteral("N"));
    EXPECT_FALSE(edit->AsBoolean());
    edit->SetAsDateTime(0);
    EXPECT_EQ(edit->Value().strValue, QStringLiteral("N"));

    edit->SetDataType(dtInteger);
    edit->SetAsBoolean(true);
    EXPECT_EQ(edit->AsInteger(), -1);
    edit->SetDataType(dtDateTime);
    edit->SetAsBoolean(true);
    EXPECT_EQ(edit->Value().Kind, vtNull);
}

TEST_F(EditFormTest, TypedAccessorsConvertByDataType)
{
    edit->SetDataType(dtDouble);
    edit->SetAsDouble(-2.7);
    EXPECT_EQ(edit->AsInteger(), -2);
    EXPECT_EQ(edit->AsString(), QStringLiteral("-2,7"));
    EXPECT_TRUE(edit->AsBoolean());

    edit->SetDataType(dtDateTime);
    edit->ResetValue();
    EXPECT_EQ(edit->AsVariant(), Variant(0));
    EXPECT_TRUE(edit->AsVariantAllowNull().isNull());
    edit->SetAsString(QStringLiteral("5.3.2018"));
    EXPECT_EQ(edit->AsDateTime(), EncodeDate(2018, 3, 5));
    EXPECT_EQ(edit->AsInteger(), int64_t(EncodeDate(2018, 3, 5)));

    edit->SetDataType(dtString);
    edit->SetAsDateTime(EncodeDate(2018, 3, 5));
    EXPECT_EQ(edit->AsString(), QStringLiteral("05.03.18"));
    edit->SetAsString(QStringLiteral("1.234,5"));
    EXPECT_DOUBLE_EQ(edit->AsDouble(), 1234.5);

    edit->SetDataType(dtInteger);
    edit->SetAsVariant(Variant(QStringLiteral("17")));
    EXPECT_EQ(edit->AsInteger(), 17);
    EXPECT_EQ(edit->AsVariant(), Variant(17LL));
}

TEST_F(EditFormTest, WrongValueKindRaisesWithTheControlsName)
{
    edit->SetDataType(dtInteger);
    EXPECT_EQ(raisedMessage([&] { edit->SetValue(doubleValue(1.5)); }),
              QStringLiteral("edtTest: Falscher Datentyp in der Value-Zuweisung!"));
    edit->SetValue(intValue(3));
    EXPECT_NO_THROW(edit->SetValue(TNCEValue()));
    EXPECT_EQ(edit->Value().Kind, vtNull);
}

TEST_F(EditFormTest, ValueChangeNotifiesOnlyRealChanges)
{
    int changes = 0;
    edit->OnValueChange = [&](QObject *) { ++changes; };
    edit->SetDataType(dtInteger);
    edit->SetAsInteger(5);
    edit->SetAsInteger(5);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(edit->Modified());
    edit->SetModified(false);
    EXPECT_FALSE(edit->Modified());
    EXPECT_EQ(edit->OldValue().intValue, 5);
}

TEST_F(EditFormTest, AutoTrimAndCapitalisation)
{
    edit->Properties().SetAutoTrimText(true);
    edit->Properties().SetAutoCaseTextMode(cmAllWordsUpperCase);
    edit->SetAsString(QStringLiteral("  anna maria  "));
    EXPECT_EQ(edit->AsString(), QStringLiteral("Anna Maria"));
}

TEST_F(EditFormTest, CurrencyFieldShowsItsUnitAndAnswersItsMessages)
{
    RegisterCurrency(QStringLiteral("CHF"), QStringLiteral("Franken"), 1.1L);
    edit->SetDataType(dtDouble);
    edit->SetFormatType(fmtCurrency);
    EXPECT_EQ(edit->ActualCurrency(), QStringLiteral("EUR"));
    edit->SetAsDouble(1234.5);
    EXPECT_EQ(edit->GetText(), QStringLiteral("1.234,50 EUR"));
    EXPECT_EQ(SendControlMessage(edit, UM_NCE_ISCURRENCYFIELD), 1);
    EXPECT_EQ(SendControlMessage(edit, UM_NCE_GETCURRENCYINDEX), 0);

    int currencyChanges = 0;
    edit->OnCurrencyChange = [&](QObject *) { ++currencyChanges; };
    SendControlMessage(edit, UM_NCE_SETCURRENCY, 1);
    EXPECT_EQ(edit->ActualCurrency(), QStringLiteral("CHF"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("1.234,50 CHF"));
    EXPECT_EQ(SendControlMessage(edit, UM_NCE_GETCURRENCYINDEX), 1);
    SendControlMessage(edit, UM_NCE_SETCURRENCY, 7);
    EXPECT_EQ(edit->ActualCurrency(), QStringLiteral("EUR"));
    EXPECT_EQ(currencyChanges, 2);

    edit->SetHideCurrencyUnit(true);
    EXPECT_EQ(edit->GetText(), QStringLiteral("1.234,50"));

    edit->SetDataType(dtInteger);
    EXPECT_EQ(SendControlMessage(edit, UM_NCE_ISCURRENCYFIELD), 0);
    ResetCurrencies(false);
}

TEST_F(EditFormTest, UnitIsShownInDisplayAndOnlyOnRequestWhileEditing)
{
    edit->SetDataType(dtInteger);
    edit->SetValueUnit(QStringLiteral("kg"));
    edit->SetAsInteger(5);
    EXPECT_EQ(edit->GetText(), QStringLiteral("5 kg"));
    enter();
    EXPECT_EQ(edit->GetText(), QStringLiteral("5"));
    edit->SetDisplayUnit(true);
    EXPECT_EQ(edit->GetText(), QStringLiteral("5 kg"));
}

TEST_F(EditFormTest, SearchModeInsertsAssignedValuesIntoTheText)
{
    edit->SetDataType(dtDateTime);
    edit->SetControlMode(cmSearch);
    edit->SetText(QStringLiteral("01.01.2020.."));
    edit->setCursorPosition(edit->GetText().length());
    edit->SetAsDateTime(EncodeDate(2020, 1, 15));
    EXPECT_EQ(edit->GetText(), QStringLiteral("01.01.2020..15.01.2020"));
    EXPECT_EQ(edit->Value().Kind, vtNull);

    edit->SetText(QStringLiteral("<;x"));
    edit->setSelection(2, 1);
    edit->SetAsDateTime(EncodeDate(2020, 2, 1));
    EXPECT_EQ(edit->GetText(), QStringLiteral("<;01.02.2020"));
    EXPECT_FALSE(edit->hasSelectedText());
}

TEST_F(EditFormTest, ExpressionsTakeNumbersInTheGermanForm)
{
    const struct {
        const char *text;
        bool ok;
        const char *result;
    } cases[] = {
        {"1.000,5*2", true, "2001"},
        {"12*3,5", true, "42"},
        {"12*3.5", true, "42"},
        {"POWER(2,3)", true, "8"},
        {"POWER(1.5,2)", true, "2,25"},
        {"(2,5+1)*2", true, "7"},
        {"2*(", false, ""},
        {"LN(0)", false, ""},
        {"'a'-1", false, ""},
        {"ROUND(2,567;1)", false, ""},
    };
    for (const auto &c : cases) {
        QString result = QStringLiteral("old");
        bool ok = false;
        EXPECT_NO_THROW(ok = edit->EvaluateExpression(QString::fromUtf8(c.text), result, true)) << c.text;
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(result, QString::fromUtf8(c.result)) << c.text;
    }
}

TEST_F(EditFormTest, CharacterFilterOfBoundTypes)
{
    struct Case {
        TNCEDataType type;
        TFormatType format;
        QChar key;
        bool valid;
    };
    const Case cases[] = {
        {dtInteger, fmtInteger, QLatin1Char('7'), true},  {dtInteger, fmtInteger, QLatin1Char(','), false},
        {dtDouble, fmtNumber, QLatin1Char(','), true},    {dtDouble, fmtNumber, QLatin1Char(':'), false},
        {dtDouble, fmtHugeTime, QLatin1Char(':'), true},  {dtString, fmtText, QChar(0xE4), true},
        {dtDateTime, fmtShortDate, QChar(0x20AC), false},
    };
    for (const Case &c : cases) {
        edit->SetDataType(c.type);
        edit->SetFormatType(c.format);
        EXPECT_EQ(edit->IsValidChar(c.key), c.valid) << int(c.type) << " " << int(c.key.unicode());
    }
    edit->OnIsValidChar = [](QObject *, QChar, bool &allow) { allow = true; };
    EXPECT_TRUE(edit->IsValidChar(QChar(0x20AC)));
}

TEST_F(EditFormTest, DataTypeFromFieldKindCodes)
{
    const std::pair<int, TNCEDataType> cases[] = {{1, dtInteger}, {3, dtInteger}, {16, dtInteger},
                                                  {2, dtString},  {12, dtString}, {18, dtString},
                                                  {4, dtDouble}};
    for (const auto &[code, type] : cases) {
        edit->SetDataTypeFromTypeKind(code);
        EXPECT_EQ(edit->DataType(), type) << code;
    }
    EXPECT_EQ(raisedMessage([&] { edit->SetDataTypeFromTypeKind(6); }),
              QStringLiteral("Nicht unterstützter Datentyp"));
}

// ---- Search language --------------------------------------------------------------------------------------

struct SearchCase {
    TNCEDataType type;
    const char *text;
    const char *sql; // expected filter, or empty when an error is expected
    int error;       // expected parse error number, 0 for none
};

class SearchTest : public mv::testing::GermanSettingsTest {
protected:
    void SetUp() override
    {
        edit.SetDataField(QStringLiteral("Name"));
        edit.SetFilterOperations(AllFilterOperations);
        edit.SetControlMode(cmSearch);
    }
    QString filter(const QString &text)
    {
        edit.SetText(text);
        QString result;
        edit.GetFilter(QStringLiteral("T"), QString(), result, nullptr);
        return result;
    }
    TCustomNCEdit edit;
};

TEST_F(SearchTest, SearchTextsBecomeConditions)
{
    const SearchCase cases[] = {
        {dtString, "Meier", "(T.Name = 'Meier')", 0},
        {dtString, "Meier;Huber", "(T.Name in ('Meier','Huber'))", 0},
        {dtString, "Mei*;Hub?r", "((T.Name like 'Mei%') OR (T.Name like 'Hub_r'))", 0},
        {dtString, "Meier;Mei*", "((T.Name = 'Meier') OR (T.Name like 'Mei%'))", 0},
        {dtString, "O'Neil", "(T.Name = 'O''Neil')", 0},
        {dtString, "NOT NULL", "(NOT(T.Name  IS NULL))", 0},
        {dtString, "not Meier", "(NOT(T.Name = 'Meier'))", 0},
        {dtString, "=Meier", "(T.Name = 'Meier')", 0},
        {dtString, "<>Meier", "(T.Name <>'Meier')", 0},
        {dtString, "A..M", "(T.Name between 'A' and 'M')", 0},
        {dtString, "A..", "(T.Name >='A')", 0},
        {dtString, "Nullinger", "(T.Name = 'Nullinger')", 0},
        {dtString, "Annullierung", "(T.Name = 'Annullierung')", 0},
        {dtString, "null", "(T.Name  IS NULL)", 0},
        {dtString, "NOT Nullinger", "(NOT(T.Name = 'Nullinger'))", 0},
        {dtString, "Meier;Nullinger", "(T.Name in ('Meier','Nullinger'))", 0},
        {dtString, "a<b", "(T.Name = 'a<b')", 0},
        {dtString, "x>=y", "(T.Name = 'x>=y')", 0},
        {dtString, "<a<b", "(T.Name <'a<b')", 0},
        {dtString, "..M", "", 2},
        {dtString, "<>=M", "", 2},
        {dtString, ">=M&<=P", "(((T.Name >='M')) AND (T.Name <='P'))", 0},
        {dtInteger, "1..x", "", 5},
        {dtInteger, "1..5", "(T.Name between 1 and 5)", 0},
        {dtInteger, "1..", "(T.Name >=1)", 0},
        {dtInteger, "1..;7", "((T.Name = 7) OR (T.Name >=1))", 0},
        {dtInteger, "5*", "", 4},
        {dtInteger, "abc", "", 6},
        {dtInteger, "<10", "(T.Name <10)", 0},
        {dtInteger, "1;x", "", 5},
        {dtInteger, "1;2;3", "(T.Name in (1,2,3))", 0},
        {dtDouble, "1,5", "(T.Name = 1.5)", 0},
        {dtDouble, ">=1.000,25", "(T.Name >=1000.25)", 0},
        {dtDateTime, "{2020-01-01}", "(T.Name = '01.01.2020')", 0},
        {dtDateTime, "{2020-01-01 12:30}", "(T.Name = '01.01.2020 12:30:00')", 0},
        {dtDateTime, "{2020-02-30}", "", 6},
        {dtDateTime, "{5.3.2018}", "(T.Name = '05.03.2018')", 0},
        {dtDateTime, "{2020-0a-01}", "", 6},
        {dtDateTime, "{2020(01)}", "", 6},
        {dtDateTime, "{2020--01}", "", 6},
        {dtDateTime, "5.3.2018", "(T.Name = '05.03.2018')", 0},
        {dtDateTime, "5.3.2018 12:30", "(T.Name = '05.03.2018 12:30:00')", 0},
        {dtDateTime, "31.02.2018", "", 6},
    };
    for (const SearchCase &c : cases) {
        edit.SetDataType(c.type);
        const QString result = filter(QString::fromUtf8(c.text));
        EXPECT_EQ(result, QString::fromUtf8(c.sql)) << c.text;
        EXPECT_EQ(edit.ErrorNumber(), c.error) << c.text;
        EXPECT_EQ(edit.ErrorType(), c.error ? etParse : etNone) << c.text;
        EXPECT_EQ(edit.FilterState(), c.error ? fsInvalid : fsValid) << c.text;
        if (c.error) {
            EXPECT_EQ(edit.FilterSQL(), QString()) << c.text;
        }
    }
}

// The search conditions against a real SQLite database with the dialect's date literals.
TEST_F(SearchTest, ConditionsFindTheRowsOnSQLite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    db::SqliteConnection connection(dir.filePath(QStringLiteral("search.db")));
    connection.open();
    connection.execute(QStringLiteral("CREATE TABLE T (ID INTEGER, Name VARCHAR(40), Anzahl INTEGER, "
                                      "Datum DATETIME)"));
    const struct {
        int id;
        const char *name;
        int count;
        TDateTime date;
    } rows[] = {
        {1, "Nullinger", 0, EncodeDate(2020, 1, 1)},
        {2, "Annullierung", 1, EncodeDate(2020, 1, 15) + EncodeTime(9, 30, 0, 0)},
        {3, nullptr, 5, EncodeDate(2020, 2, 1)},
        {4, "a<b", 9, EncodeDate(2019, 12, 31)},
    };
    for (const auto &r : rows) {
        db::Params params;
        params.add().setAsInteger(r.id);
        if (r.name)
            params.add().setAsString(QString::fromUtf8(r.name));
        else
            params.add().clear();
        params.add().setAsInteger(r.count);
        params.add().setAsDateTime(r.date);
        connection.execute(QStringLiteral("INSERT INTO T VALUES (?, ?, ?, ?)"), &params);
    }
    const QString savedDate = SQLDateFormat, savedDateTime = SQLDateTimeFormat;
    SQLDateFormat = SQLDateFormatOf(qsmSQLite);
    SQLDateTimeFormat = SQLDateTimeFormatOf(qsmSQLite);
    const auto ids = [&](const QString &condition) {
        QStringList result;
        std::unique_ptr<db::DataSet> found = connection.openQuery(QStringLiteral("SELECT ID FROM T WHERE ") +
                                                                  condition + QStringLiteral(" ORDER BY ID"));
        for (found->first(); !found->eof(); found->next())
            result << found->fieldByName(QStringLiteral("ID"))->asString();
        return result.join(QLatin1Char(','));
    };
    const struct {
        const char *field;
        TNCEDataType type;
        const char *text;
        const char *ids;
    } cases[] = {
        {"Name", dtString, "Nullinger", "1"},
        {"Name", dtString, "NULL", "3"},
        {"Name", dtString, "NOT NULL", "1,2,4"},
        {"Name", dtString, "a<b", "4"},
        {"Name", dtString, "<O", "1,2"},
        {"Name", dtString, "*null*", "1,2"},
        {"Anzahl", dtInteger, "1..", "2,3,4"},
        {"Anzahl", dtInteger, "1..5", "2,3"},
        {"Datum", dtDateTime, "{2020-01-01}", "1"},
        {"Datum", dtDateTime, "{2020-01-15 09:30}", "2"},
        {"Datum", dtDateTime, "1.1.2020", "1"},
        {"Datum", dtDateTime, "15.1.2020..", "2,3"},
        {"Datum", dtDateTime, "<{2020-01-01}", "4"},
    };
    for (const auto &c : cases) {
        edit.SetDataField(QString::fromUtf8(c.field));
        edit.SetDataType(c.type);
        const QString condition = filter(QString::fromUtf8(c.text));
        ASSERT_FALSE(condition.isEmpty()) << c.text;
        EXPECT_EQ(ids(condition), QString::fromUtf8(c.ids)) << c.text << " " << condition.toStdString();
    }
    SQLDateFormat = savedDate;
    SQLDateTimeFormat = savedDateTime;
}

TEST_F(SearchTest, AllowedOperationsAndTableName)
{
    edit.SetFilterOperations(AllFilterOperations & ~FilterOperationBit(foLike));
    EXPECT_EQ(filter(QStringLiteral("Mei*")), QString());
    EXPECT_EQ(edit.ErrorNumber(), 3);
    edit.SetFilterOperations(FilterOperationBit(foLike));
    EXPECT_EQ(filter(QStringLiteral("Meier")), QString());
    EXPECT_EQ(edit.ErrorNumber(), 3);
    edit.SetFilterOperations(AllFilterOperations);

    edit.SetIgnoreTableName(true);
    EXPECT_EQ(filter(QStringLiteral("Meier")), QStringLiteral("(Name = 'Meier')"));
}

TEST_F(SearchTest, EmptyTextAndMissingField)
{
    EXPECT_EQ(filter(QStringLiteral("   ")), QString());
    EXPECT_EQ(edit.FilterState(), TNCEFilterState::fsNone);
    EXPECT_EQ(edit.ErrorType(), etNone);

    edit.SetDataField(QString());
    EXPECT_EQ(filter(QStringLiteral("Meier")), QString());
    EXPECT_EQ(edit.ErrorNumber(), 1);
    // A field name given by the caller is used instead.
    edit.SetText(QStringLiteral("Meier"));
    QString result;
    edit.GetFilter(QString(), QStringLiteral("Ort"), result, nullptr);
    EXPECT_EQ(result, QStringLiteral("(Ort = 'Meier')"));
}

TEST_F(SearchTest, ContainsSwitchWrapsPlainTexts)
{
    NCESearchContains = true;
    const QString plain = filter(QStringLiteral("eier"));
    const QString exact = filter(QStringLiteral("=Meier"));
    NCESearchContains = false;
    EXPECT_EQ(plain, QStringLiteral("(T.Name like '%eier%')"));
    EXPECT_EQ(exact, QStringLiteral("(T.Name = 'Meier')"));
}

TEST_F(SearchTest, OutsideSearchModeThereIsNoFilter)
{
    edit.SetControlMode(cmOffline);
    EXPECT_EQ(filter(QStringLiteral("Meier")), QString());
}

TEST_F(SearchTest, ErrorsRunThroughHookAndEvent)
{
    int events = 0;
    std::vector<TNCEErrorType> hooked;
    edit.OnError = [&](QObject *) { ++events; };
    NCEErrorHook = [&](QObject *, TNCEErrorType type, bool &handled) {
        hooked.push_back(type);
        handled = hooked.size() > 1;
    };
    BeepOnError = false;
    filter(QStringLiteral("..M"));
    filter(QStringLiteral("..M"));
    NCEErrorHook = nullptr;
    BeepOnError = true;
    EXPECT_EQ(hooked.size(), 2u);
    EXPECT_EQ(events, 1); // the second error was handled by the hook
    EXPECT_EQ(edit.Color(), paletteColor(acError));
}

// ---- Editing flow -----------------------------------------------------------------------------------------

TEST_F(EditFormTest, HistoryKeepsTheLastTextsFirst)
{
    StringList history;
    for (const char *entry : {"c", "b", "a"})
        history.add(QString::fromLatin1(entry));
    edit->SetHistoryItems(history);
    edit->SetMaxHistroyItems(3);
    enter();
    type(QStringLiteral("b"));
    leave();
    EXPECT_EQ(edit->HistoryItems().toQStringList(), QStringList({"b", "c", "a"}));
    enter();
    type(QStringLiteral("d"));
    leave();
    EXPECT_EQ(edit->HistoryItems().toQStringList(), QStringList({"d", "b", "c"}));
}

TEST_F(EditFormTest, ComboAndEmptyHistoryLimits)
{
    edit->SetControlType(ctCombo);
    StringList history;
    history.add(QStringLiteral("a"));
    edit->SetHistoryItems(history);
    edit->SetText(QStringLiteral("x"));
    EXPECT_TRUE(edit->PrepareLeaveControl());
    EXPECT_EQ(edit->HistoryItems().toQStringList(), QStringList({"a"}));

    TCustomNCEdit noHistory;
    noHistory.SetMaxHistroyItems(0);
    noHistory.SetText(QStringLiteral("x"));
    EXPECT_TRUE(noHistory.PrepareLeaveControl());
    EXPECT_EQ(noHistory.HistoryItems().count(), 0);
}

TEST_F(EditFormTest, CompletionAddsTheRestOfAHistoryEntry)
{
    StringList history;
    history.add(QStringLiteral("Mustermann"));
    edit->SetHistoryItems(history);
    edit->SetAutoExpand(true);
    enter();
    edit->SetText(QString());
    QTest::keyClicks(edit, QStringLiteral("mu"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("mustermann"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("stermann"));
    // Deleting gives no completion.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->GetText(), QStringLiteral("mu"));
}

TEST_F(EditFormTest, AutoReplaceReplacesAWordTypedBeforeABlank)
{
    AutoReplaceList()->add(QStringLiteral("mfg=Mit freundlichen Grüßen"));
    enter();
    edit->SetText(QString());
    QTest::keyClicks(edit, QStringLiteral("Gruss MFG "));
    AutoReplaceList()->clear();
    EXPECT_EQ(edit->GetText(), QStringLiteral("Gruss Mit freundlichen Grüßen "));
    EXPECT_EQ(edit->cursorPosition(), edit->GetText().length());
}

TEST_F(EditFormTest, InvalidInputKeepsTheFocusUntilCorrected)
{
    QStringList shown;
    edit->OnDisplayError = [&](QObject *, const QString &message) { shown << message; };
    edit->SetDataType(dtInteger);
    enter();
    type(QStringLiteral("a12"));
    leave();
    EXPECT_EQ(shown, QStringList({"Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch"}));
    EXPECT_EQ(edit->ErrorType(), etInvalidValue);
    EXPECT_EQ(edit->ErrorNumber(), -1);
    EXPECT_EQ(edit->Color(), paletteColor(acError));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->EditState(), esEdit);
    EXPECT_EQ(edit->PendingMessage(), QString());

    type(QStringLiteral("12"));
    leave();
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->ErrorType(), etNone);
    EXPECT_EQ(edit->EditState(), esDisplay);
    EXPECT_EQ(edit->AsInteger(), 12);
    EXPECT_EQ(edit->Color(), paletteColor(acOnline));
}

TEST_F(EditFormTest, RejectedValueShowsTheValidatorsMessage)
{
    QStringList shown;
    edit->OnDisplayError = [&](QObject *, const QString &message) { shown << message; };
    TNCEValue seen;
    edit->OnValidate = [&](QObject *, const TNCEValue &value, QString &message) {
        seen = value;
        // While the handler runs the control reports the new value.
        EXPECT_EQ(edit->Value().strValue, value.strValue);
        message = QStringLiteral("Nicht erlaubt");
        return value.strValue != QStringLiteral("x");
    };
    enter();
    type(QStringLiteral("x"));
    leave();
    EXPECT_EQ(seen.strValue, QStringLiteral("x"));
    EXPECT_EQ(shown, QStringList({"Nicht erlaubt"}));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->Value().Kind, vtNull);

    type(QStringLiteral("y"));
    leave();
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->AsString(), QStringLiteral("y"));
}

TEST_F(EditFormTest, ExpressionInputIsEvaluatedOnLeaving)
{
    edit->SetDataType(dtDouble);
    enter();
    type(QStringLiteral("=2*3,5"));
    leave();
    EXPECT_DOUBLE_EQ(edit->AsDouble(), 7.0);
    EXPECT_EQ(edit->GetText(), QStringLiteral("7"));

    enter();
    type(QStringLiteral("=2*("));
    leave();
    EXPECT_EQ(edit->ErrorType(), etEvalTerm);
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(EditFormTest, FormulasKeepDecimalsAndArgumentsWhenLeaving)
{
    const struct {
        TNCEDataType type;
        TNCEControlMode mode;
        const char *text;
        double value;
    } cases[] = {
        {dtDouble, cmOnline, "=12*3.5", 42},      {dtDouble, cmOnline, "=POWER(2,3)", 8},
        {dtDouble, cmOnline, "=7/2", 3.5},        {dtDouble, cmOffline, "=12*3,5", 42},
        {dtDouble, cmOffline, "=POWER(2,3)", 8},  {dtInteger, cmOnline, "=POWER(2,10)", 1024},
        {dtInteger, cmOffline, "=1.000*3", 3000},
    };
    for (const auto &c : cases) {
        edit->SetControlMode(c.mode);
        edit->SetDataType(c.type);
        enter();
        type(QString::fromUtf8(c.text));
        leave();
        EXPECT_FALSE(edit->hasFocus()) << c.text;
        EXPECT_EQ(edit->ErrorType(), etNone) << c.text;
        EXPECT_DOUBLE_EQ(edit->AsDouble(), c.value) << c.text;
    }
}

// Counts the crash reports while it lives: the crash log receives every report that reaches the crash
// layer, and a report dialog that opens is closed at once and counted. (The test runner's crash handler
// fails a test that lets an exception escape as well.)
class CrashReportWatch {
public:
    CrashReportWatch()
    {
        savedLog = crashLogFile();
        setCrashLogFile(dir.path() + QStringLiteral("/crash.log"));
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window->windowTitle().contains(QStringLiteral("Fehlerbericht"))) {
                    ++dialogs;
                    window->close();
                }
            }
        });
        timer.start(5);
    }
    ~CrashReportWatch() { setCrashLogFile(savedLog); }
    QByteArray log() const
    {
        QFile file(dir.path() + QStringLiteral("/crash.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    int dialogs = 0;

private:
    QTemporaryDir dir;
    QString savedLog;
    QTimer timer;
};

TEST_F(EditFormTest, FailedConversionsAndFormulasBecomeErrorStatesNotCrashReports)
{
    ASSERT_NE(dynamic_cast<CrashGuardApplication *>(QCoreApplication::instance()), nullptr);
    const QString invalid = QStringLiteral("Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch");
    const struct {
        TNCEDataType type;
        TNCEControlMode mode;
        const char *text;
        TNCEErrorType error;
        bool message; // the message window reports the input
    } cases[] = {
        {dtDateTime, cmOnline, "kw99", etInvalidValue, true},
        {dtDateTime, cmOffline, "kw99", etInvalidValue, true},
        {dtDouble, cmOnline, "=LN(0)", etEvalTerm, false},
        {dtDouble, cmOnline, "='a'-1", etEvalTerm, false},
        {dtInteger, cmOnline, "=1 DIV 0", etEvalTerm, false},
        {dtDateTime, cmOnline, "=DATE-'x'", etEvalTerm, false},
        {dtDouble, cmOffline, "=LN(0)", etInvalidValue, true},
        {dtDouble, cmOffline, "=POWER(2", etInvalidValue, true},
        {dtInteger, cmOffline, "='a'-1", etInvalidValue, true},
    };
    CrashReportWatch reports;
    for (const auto &c : cases) {
        QStringList shown;
        edit->OnDisplayError = [&](QObject *, const QString &message) { shown << message; };
        edit->SetControlMode(c.mode);
        edit->SetDataType(c.type);
        enter();
        type(QString::fromUtf8(c.text));
        leave();
        QTest::qWait(20);
        EXPECT_EQ(edit->ErrorType(), c.error) << c.text;
        EXPECT_EQ(shown, c.message ? QStringList{invalid} : QStringList()) << c.text;
        EXPECT_TRUE(edit->hasFocus()) << c.text;
        EXPECT_EQ(edit->EditState(), esEdit) << c.text;
        EXPECT_EQ(edit->Color(), paletteColor(acError)) << c.text;
        TNCEValue value;
        EXPECT_NO_THROW(value = edit->Value()) << c.text;
        EXPECT_EQ(value.Kind, vtNull) << c.text;
        EXPECT_NO_THROW(edit->AsDouble()) << c.text;

        // An empty text is valid again and lets the focus go.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        leave();
        QTest::qWait(20);
        EXPECT_FALSE(edit->hasFocus()) << c.text;
        EXPECT_EQ(edit->ErrorType(), etNone) << c.text;
    }
    EXPECT_EQ(reports.dialogs, 0);
    EXPECT_EQ(reports.log(), QByteArray());
}

TEST_F(EditFormTest, CloseRequestWaitsUntilTheInputCanBeLeft)
{
    QStringList shown;
    edit->OnDisplayError = [&](QObject *, const QString &message) { shown << message; };
    edit->SetDataType(dtInteger);
    enter();
    type(QStringLiteral("a12"));
    EXPECT_FALSE(edit->close());
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->ErrorType(), etInvalidValue);
    QTest::qWait(20);
    EXPECT_EQ(shown,
              QStringList{QStringLiteral("Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch")});

    type(QStringLiteral("=2*6"));
    EXPECT_TRUE(edit->close());
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(edit->ErrorType(), etNone);
    EXPECT_EQ(edit->AsInteger(), 12);

    // A control that edits nothing closes at once.
    TCustomNCEdit idle(&form);
    idle.SetDataType(dtInteger);
    idle.show();
    idle.SetText(QStringLiteral("kein Wert"));
    EXPECT_TRUE(idle.close());
}

// ---- Editing in lines -------------------------------------------------------------------------------------

// Counts the Enter keys that reach a widget.
class EnterCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Return)
            ++count;
        return false;
    }
};

TEST_F(EditFormTest, MaxLinesAboveOneEditsInLines)
{
    EXPECT_EQ(edit->LinesEditor(), nullptr);
    edit->SetText(QStringLiteral("eins"));
    edit->SetMaxLines(3);
    ASSERT_NE(edit->LinesEditor(), nullptr);
    EXPECT_TRUE(edit->Multiline());
    EXPECT_EQ(edit->LinesEditor()->toPlainText(), QStringLiteral("eins"));
    EXPECT_EQ(edit->LinesEditor()->geometry(), edit->ClientAreaRect());
    // A long text is kept whole.
    const QString longText = QString(40000, QLatin1Char('x')) + QStringLiteral("\nEnde");
    edit->SetText(longText);
    EXPECT_EQ(edit->GetText(), longText);
    EXPECT_EQ(edit->LinesEditor()->toPlainText(), longText);

    // Line breaks stored by other programs (CR LF) are shown as lines and not changed by showing them.
    edit->SetAsString(QStringLiteral("Zeile 1\r\nZeile 2"));
    EXPECT_EQ(edit->LinesEditor()->toPlainText(), QStringLiteral("Zeile 1\nZeile 2"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("Zeile 1\r\nZeile 2"));
    edit->SetModified(false);
    enter();
    leave();
    EXPECT_FALSE(edit->Modified());
    EXPECT_EQ(edit->AsString(), QStringLiteral("Zeile 1\r\nZeile 2"));

    edit->SetMaxLines(1);
    EXPECT_EQ(edit->LinesEditor(), nullptr);
    edit->SetMaxLines(2);
    ASSERT_NE(edit->LinesEditor(), nullptr);
    edit->SetControlType(ctCombo);
    EXPECT_EQ(edit->MaxLines(), 1);
    EXPECT_EQ(edit->LinesEditor(), nullptr);
}

TEST_F(EditFormTest, LinesTakeEnterWithWantReturnsAndCtrlEnterAlways)
{
    EnterCounter formEnters;
    form.installEventFilter(&formEnters);
    edit->SetMaxLines(3);
    QPlainTextEdit *lines = edit->LinesEditor();
    ASSERT_NE(lines, nullptr);
    enter();
    EXPECT_TRUE(lines->hasFocus());
    EXPECT_EQ(edit->EditState(), esEdit);

    QTest::keyClicks(lines, QStringLiteral("Zeile 1"));
    QTest::keyClick(lines, Qt::Key_Return);
    EXPECT_EQ(formEnters.count, 1);
    EXPECT_EQ(edit->GetText(), QStringLiteral("Zeile 1"));
    QTest::keyClick(lines, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(lines, QStringLiteral("Zeile 2"));
    edit->SetWantReturns(true);
    QTest::keyClick(lines, Qt::Key_Return);
    QTest::keyClicks(lines, QStringLiteral("Zeile 3"));
    EXPECT_EQ(formEnters.count, 1);
    const QString typed = QStringLiteral("Zeile 1\nZeile 2\nZeile 3");
    EXPECT_EQ(edit->GetText(), typed);

    leave();
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->EditState(), esDisplay);
    EXPECT_EQ(edit->AsString(), typed);
    EXPECT_EQ(lines->toPlainText(), typed);
    form.removeEventFilter(&formEnters);
}

TEST_F(EditFormTest, LinesRunTheLeaveStepAndKeepTheFocusOnWrongInput)
{
    QStringList shown;
    edit->OnDisplayError = [&](QObject *, const QString &message) { shown << message; };
    edit->SetDataType(dtInteger);
    edit->SetMaxLines(2);
    QPlainTextEdit *lines = edit->LinesEditor();
    ASSERT_NE(lines, nullptr);
    enter();
    QTest::keyClicks(lines, QStringLiteral("a12"));
    QTest::keyClick(lines, Qt::Key_Tab);
    QTest::qWait(20);
    EXPECT_EQ(shown,
              QStringList{QStringLiteral("Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch")});
    EXPECT_EQ(edit->ErrorType(), etInvalidValue);
    EXPECT_TRUE(lines->hasFocus());

    lines->selectAll();
    QTest::keyClicks(lines, QStringLiteral("=6*7"));
    QTest::keyClick(lines, Qt::Key_Tab);
    QTest::qWait(20);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(edit->ErrorType(), etNone);
    EXPECT_EQ(edit->AsInteger(), 42);
    EXPECT_EQ(lines->toPlainText(), QStringLiteral("42"));
}

TEST_F(EditFormTest, LinesKeepTheKeyHandlingOfTheControl)
{
    edit->SetMaxLines(3);
    edit->SetWantReturns(true);
    QPlainTextEdit *lines = edit->LinesEditor();
    ASSERT_NE(lines, nullptr);
    enter();
    // Auto-replace works on the word before the caret of the line.
    AutoReplaceList()->add(QStringLiteral("mfg=Mit freundlichen Grüßen"));
    QTest::keyClicks(lines, QStringLiteral("Gruss"));
    QTest::keyClick(lines, Qt::Key_Return);
    QTest::keyClicks(lines, QStringLiteral("mfg x"));
    AutoReplaceList()->clear();
    EXPECT_EQ(edit->GetText(), QString::fromUtf8("Gruss\nMit freundlichen Grüßen x"));

    // Editing switched off: keys change nothing.
    edit->SetAllowEditing(false);
    QTest::keyClicks(lines, QStringLiteral("abc"));
    QTest::keyClick(lines, Qt::Key_Return);
    EXPECT_EQ(edit->GetText(), QString::fromUtf8("Gruss\nMit freundlichen Grüßen x"));
    edit->SetAllowEditing(true);

    // Read-only follows the control.
    edit->SetReadOnly(true);
    EXPECT_TRUE(lines->isReadOnly());
    edit->SetReadOnly(false);
    EXPECT_FALSE(lines->isReadOnly());
}

TEST_F(EditFormTest, EmptyMandatoryFieldNamesItsLabel)
{
    auto *label = new QLabel(QStringLiteral("Nachname:"), &form);
    label->setBuddy(edit);
    edit->SetAllowNull(false);
    QString message;
    EXPECT_FALSE(edit->ValidateValue(message));
    EXPECT_EQ(message, QStringLiteral("Das Feld Nachname darf keinen leeren Inhalt haben !"));
    EXPECT_EQ(edit->ErrorType(), etInvalidValue);

    delete label;
    EXPECT_FALSE(edit->ValidateValue(message));
    EXPECT_EQ(message, QStringLiteral("Das Feld edtTest darf keinen leeren Inhalt haben !"));

    // A validator may accept the empty value.
    edit->OnValidate = [](QObject *, const TNCEValue &, QString &) { return true; };
    EXPECT_TRUE(edit->ValidateValue(message));
}

TEST_F(EditFormTest, EventsAroundEnteringAndLeaving)
{
    QStringList events;
    edit->OnEnter = [&](QObject *) { events << QStringLiteral("enter"); };
    edit->OnExit = [&](QObject *) { events << QStringLiteral("exit"); };
    edit->OnBeforeUpdate = [&](QObject *) { events << QStringLiteral("before"); };
    edit->OnAfterUpdate = [&](QObject *) { events << QStringLiteral("after"); };
    edit->OnValueChange = [&](QObject *) { events << QStringLiteral("change"); };
    enter();
    type(QStringLiteral("neu"));
    leave();
    EXPECT_EQ(events, QStringList({"enter", "change", "after", "exit"}));
}

TEST_F(EditFormTest, EndEditValidatesWithoutLeaving)
{
    edit->SetDataType(dtInteger);
    enter();
    type(QStringLiteral("42"));
    EXPECT_EQ(edit->AsInteger(), 42); // the typed text is read while editing
    edit->EndEdit();
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->AsInteger(), 42);
}

TEST_F(EditFormTest, DisabledEditCarriesItsLabelAlong)
{
    auto *label = new QLabel(QStringLiteral("Name:"), &form);
    label->setBuddy(edit);
    std::vector<bool> changes;
    edit->OnEnabledChanged = [&](QObject *, bool enabled) { changes.push_back(enabled); };
    edit->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    EXPECT_EQ(edit->Color(), paletteColor(acDisabled));
    edit->setEnabled(true);
    EXPECT_EQ(changes, std::vector<bool>({false, true}));
}

TEST_F(EditFormTest, EditingOffIgnoresKeys)
{
    edit->SetAllowEditing(false);
    enter();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->GetText(), QString());
}

TEST_F(EditFormTest, PendingMessageWithoutHandlerUsesTheValidationForm)
{
    edit->SetDataType(dtInteger);
    QString shownText;
    // Answer the modal form as a user would, and make sure no test waits on it.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *form = qobject_cast<TValidateSingleForm *>(window);
            if (form && form->isVisible()) {
                shownText = form->lblInfo()->Caption();
                form->cmdOk()->click();
            }
        }
    });
    answer.start();
    enter();
    type(QStringLiteral("x1"));
    leave();
    QTest::qWait(50);
    answer.stop();
    EXPECT_EQ(shownText, QStringLiteral("Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch"));
    EXPECT_EQ(edit->PendingMessage(), QString());
}

// ---- Smart help
// ---------------------------------------------------------------------------------------------

class SmartHelpTest : public EditFormTest {
protected:
    void SetUp() override
    {
        EditFormTest::SetUp();
        for (const char *id : {"Edit.Copy", "Edit.Paste", "Edit.Cut", "Edit.SetDefault", "Edit.SetAsDefault",
                               "Edit.SetAsSystemDefault", "Wizards.SearchHelper", "Wizards.DateWizard"}) {
            const QString name = QString::fromLatin1(id);
            TSmartHelpItem *item = SmartHelpContainer()->CreateItem(name.section(QLatin1Char('.'), 0, 0));
            item->SetDataClass(name.section(QLatin1Char('.'), 1));
            SmartHelpContainer()->AddItem(item);
        }
    }
    void TearDown() override { SmartHelpContainer()->Clear(); }

    QStringList registered() const
    {
        QStringList ids;
        for (int i = 0; i < SmartHelpRegister()->Count(); ++i)
            ids << SmartHelpRegister()->GetCallbackItem(i)->ID();
        ids.sort();
        return ids;
    }
};

TEST_F(SmartHelpTest, CommandsFollowFocusModeAndSelection)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("Zwischenablage"));
    edit->SetDataField(QStringLiteral("Name"));
    edit->SetFilterOperations(AllFilterOperations);
    edit->SetControlMode(cmSearch);
    edit->SetText(QStringLiteral("Meier"));
    enter();
    edit->selectAll();
    edit->CheckSmartHelp();
    EXPECT_EQ(registered(), QStringList({"Edit.Copy", "Edit.Cut", "Edit.Paste", "Wizards.SearchHelper"}));

    leave();
    EXPECT_EQ(registered(), QStringList());

    edit->SetControlMode(cmOnline);
    edit->SetDataType(dtDateTime);
    enter();
    edit->deselect();
    edit->CheckSmartHelp();
    EXPECT_EQ(registered(), QStringList({"Edit.Paste", "Edit.SetAsDefault", "Edit.SetAsSystemDefault",
                                         "Edit.SetDefault", "Wizards.DateWizard"}));
    const TsmCallbackItem *wizard = nullptr;
    for (int i = 0; i < SmartHelpRegister()->Count(); ++i) {
        if (SmartHelpRegister()->GetCallbackItem(i)->ID() == QStringLiteral("Wizards.DateWizard"))
            wizard = SmartHelpRegister()->GetCallbackItem(i);
    }
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->WizardClass(), QStringLiteral("TSmartHelpNCECalendarWizardForm"));
    leave();
}

TEST_F(SmartHelpTest, SaveCommandsHandTheDefaultNameToTheHook)
{
    QStringList saved;
    struct Saver {
        QStringList *saved;
        void save(QObject *, const QString &name, const QString &text, int tag)
        {
            *saved << name + QLatin1Char('|') + text + QLatin1Char('|') + QString::number(tag);
        }
    } saver{&saved};
    defaultValueHooks().SaveDefaultValueHook =
        MethodRef<void(QObject *, const QString &, const QString &, int)>::of<&Saver::save>(&saver);
    edit->SetDataField(QStringLiteral("Name"));
    edit->SetDataFieldSub(QStringLiteral("Sub"));
    edit->SetDefaultNamePrefixString(QStringLiteral("P"));
    edit->SetAsString(QStringLiteral("Meier"));
    enter();
    for (int i = 0; i < SmartHelpRegister()->Count(); ++i) {
        const TsmCallbackItem *item = SmartHelpRegister()->GetCallbackItem(i);
        if (item->ID() == QStringLiteral("Edit.SetAsSystemDefault"))
            item->DoActivateItem(nullptr, QString());
    }
    defaultValueHooks().SaveDefaultValueHook.clear();
    EXPECT_EQ(saved, QStringList({"QWidget.Name.Sub.P|Meier|0"}));
    leave();
}

// ---- Button, layout and drop-down
// ---------------------------------------------------------------------------

TEST_F(EditFormTest, ButtonSizeFollowsHeightWithinLimits)
{
    struct Case {
        int ppi;
        bool framed;
        int height;
        int button;
    };
    const Case cases[] = {
        {96, true, 21, 16},  {96, true, 30, 16},  {96, true, 15, 13},
        {96, false, 15, 14}, {120, true, 30, 20}, {120, true, 15, 16},
    };
    TCustomNCEdit probe(&form);
    probe.SetControlType(ctCombo);
    probe.show();
    for (const Case &c : cases) {
        SetScreenPixelsPerInch(c.ppi);
        probe.SetBorderStyle(c.framed ? TNCEBorderStyle::bsSingle : TNCEBorderStyle::bsNone);
        probe.resize(120, c.height);
        QCoreApplication::processEvents();
        EXPECT_EQ(probe.ButtonRect().width(), c.button) << c.ppi << " " << c.framed << " " << c.height;
        EXPECT_EQ(probe.ClientAreaRect().right() + 1, probe.ButtonRect().left());
    }
    SetScreenPixelsPerInch(0);
    probe.SetControlType(ctEdit);
    EXPECT_TRUE(probe.ButtonRect().isNull());
}

TEST_F(EditFormTest, ButtonGlyphIsReplacedOnlyAfterClearing)
{
    QImage first(10, 10, QImage::Format_ARGB32);
    first.fill(Qt::red);
    QImage second(12, 8, QImage::Format_ARGB32);
    second.fill(Qt::blue);
    edit->SetButtonGlyph(&first);
    edit->SetButtonGlyph(&second);
    ASSERT_NE(edit->ButtonGlyph(), nullptr);
    EXPECT_EQ(edit->ButtonGlyph()->size(), QSize(10, 10));
    edit->SetButtonGlyph(nullptr);
    edit->SetButtonGlyph(&second);
    EXPECT_EQ(edit->ButtonGlyph()->size(), QSize(12, 8));
    EXPECT_EQ(edit->ButtonGlyph()->pixelColor(0, 0), QColor(Qt::blue));

    TCustomNCEdit copy;
    copy.SetGlyphData(edit->GlyphData());
    ASSERT_NE(copy.ButtonGlyph(), nullptr);
    EXPECT_EQ(copy.ButtonGlyph()->size(), QSize(12, 8));
}

TEST_F(EditFormTest, PaintingDoesNotDisturbTheState)
{
    edit->SetControlType(ctUser);
    edit->SetPublishMode(pmPublished);
    edit->SetBevelKind(TBevelKind::bkFlat);
    edit->SetBevelInner(TBevelCut::bvNone);
    edit->SetText(QStringLiteral("Text"));
    const QImage image = edit->grab().toImage();
    EXPECT_FALSE(image.isNull());
    // The publish bar is drawn in the mark colour inside the bevel.
    EXPECT_EQ(QColorToColor(image.pixelColor(1, image.height() / 2)), PublishMarkColor);
    EXPECT_EQ(edit->GetText(), QStringLiteral("Text"));
}

// Counts the drop-down requests of the button.
class CountingEdit : public TCustomNCEdit {
public:
    using TCustomNCEdit::TCustomNCEdit;
    void DoDropDown() override { ++dropDowns; }
    int dropDowns = 0;
};

TEST_F(EditFormTest, ButtonClicksRequestTheDropDownByControlType)
{
    struct Case {
        TNCEControlType type;
        bool dropDownOnClick;
        bool onButton;
        int expected;
    };
    const Case cases[] = {
        {ctCombo, false, true, 1}, // on pressing
        {ctUser, false, true, 1},  // on releasing over the button
        {ctUser, false, false, 0}, {ctCombo, true, false, 1}, {ctEdit, true, false, 0},
    };
    for (const Case &c : cases) {
        CountingEdit probe(&form);
        probe.SetControlType(c.type);
        probe.SetDropDownOnClick(c.dropDownOnClick);
        probe.resize(120, 21);
        probe.show();
        QCoreApplication::processEvents();
        const QPoint point = c.onButton ? probe.ButtonRect().center() : QPoint(5, 5);
        QTest::mouseClick(&probe, Qt::LeftButton, {}, point);
        EXPECT_EQ(probe.dropDowns, c.expected) << int(c.type) << c.dropDownOnClick << c.onButton;
        EXPECT_FALSE(probe.ButtonDown());
        EXPECT_FALSE(probe.MousePressed());
    }
}

TEST_F(EditFormTest, HoverFollowsTheMouseOverTheButton)
{
    edit->SetControlType(ctUser);
    QCoreApplication::processEvents();
    edit->UpdateOverButton(edit->mapToGlobal(edit->ButtonRect().center()));
    EXPECT_TRUE(edit->OverButton());
    edit->UpdateOverButton(edit->mapToGlobal(QPoint(2, 2)));
    EXPECT_FALSE(edit->OverButton());
    edit->SetControlType(ctEdit);
    edit->UpdateOverButton(edit->mapToGlobal(QPoint(edit->width() - 2, 2)));
    EXPECT_FALSE(edit->OverButton());
}

TEST_F(EditFormTest, ReadOnlyPropertyLocksTheTextAndColoursIt)
{
    edit->SetReadOnly(true);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->Color(), paletteColor(acReadOnly));
    enter();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    EXPECT_EQ(edit->GetText(), QString());
    edit->SetReadOnly(false);
    EXPECT_EQ(edit->Color(), paletteColor(acOnline));
    edit->SetOverruledColor(clYellow);
    edit->UpdateColors(true);
    EXPECT_EQ(edit->Color(), clYellow);
}

// A date edit whose drop-down is the calendar, as the combo edits make it.
class DateEdit : public TCustomNCEdit {
public:
    using TCustomNCEdit::TCustomNCEdit;
    void DoDropDown() override { ShowCalender(); }
};

class CalendarDropDownTest : public mv::testing::GermanSettingsTest {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&form);
        edit = new DateEdit(&form);
        edit->SetDataType(dtDateTime);
        edit->SetControlType(ctCombo);
        other = new QLineEdit(&form);
        layout->addWidget(edit);
        layout->addWidget(other);
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    TPopupCalendar2 *calendar() const { return qobject_cast<TPopupCalendar2 *>(edit->PopupControl()); }

    // The global centre of the calendar's cell showing day `day` of its month.
    QPoint dayPoint(int day) const
    {
        TPopupCalendar2 *cal = calendar();
        for (int row = 1; row <= 6; ++row) {
            for (int col = 0; col < 7; ++col) {
                if (cal->DayNumberOfCell(col, row) == day)
                    return cal->mapToGlobal(cal->CellRect(col, row).center());
            }
        }
        return QPoint();
    }

    void sendMouse(QWidget *target, QEvent::Type type, const QPoint &global, Qt::MouseButtons buttons)
    {
        const QPointF local = target->mapFromGlobal(QPointF(global));
        QMouseEvent event(type, local, QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }

    mv::ScopedClock clock{QDateTime(QDate(2020, 1, 15), QTime(10, 0))};
    QWidget form;
    DateEdit *edit = nullptr;
    QLineEdit *other = nullptr;
};

TEST_F(CalendarDropDownTest, PressOnButtonDragIntoCalendarAndReleaseSelectsTheDay)
{
    const QPoint button = edit->mapToGlobal(edit->ButtonRect().center());
    sendMouse(edit, QEvent::MouseButtonPress, button, Qt::LeftButton);
    ASSERT_NE(calendar(), nullptr);
    EXPECT_TRUE(edit->ButtonDown());
    const QPoint day = dayPoint(20);
    sendMouse(edit, QEvent::MouseMove, day, Qt::LeftButton);
    sendMouse(edit, QEvent::MouseMove, day, Qt::LeftButton);
    sendMouse(edit, QEvent::MouseButtonRelease, day, Qt::NoButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->PopupControl(), nullptr);
    EXPECT_EQ(edit->AsDateTime(), EncodeDate(2020, 1, 20));
    EXPECT_FALSE(edit->ButtonDown());
    EXPECT_EQ(edit->selectedText(), edit->GetText());
}

TEST_F(CalendarDropDownTest, F4TogglesAndAClickElsewhereCloses)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F4);
    ASSERT_NE(calendar(), nullptr);
    int closeUps = 0;
    edit->OnCloseUp = [&](QObject *) { ++closeUps; };
    QTest::keyClick(edit, Qt::Key_F4);
    EXPECT_EQ(edit->PopupControl(), nullptr);
    EXPECT_EQ(closeUps, 1);

    QTest::keyClick(edit, Qt::Key_F4);
    ASSERT_NE(calendar(), nullptr);
    QTest::mouseClick(&form, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(edit->PopupControl(), nullptr);
    EXPECT_EQ(closeUps, 2);
}

TEST_F(CalendarDropDownTest, ClickOnADayOfTheCalendarSetsTheValue)
{
    edit->SetAsDateTime(EncodeDate(2019, 6, 3));
    edit->ShowCalender();
    ASSERT_NE(calendar(), nullptr);
    EXPECT_EQ(calendar()->CalendarDate(), EncodeDate(2019, 6, 3));
    EXPECT_EQ(calendar()->StartOfWeek(), 1);
    const QPoint day = dayPoint(12);
    sendMouse(calendar(), QEvent::MouseButtonPress, day, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->AsDateTime(), EncodeDate(2019, 6, 12));
    EXPECT_EQ(edit->PopupControl(), nullptr);
}

TEST_F(CalendarDropDownTest, PickingInSearchModeExtendsTheSearchText)
{
    const std::pair<const char *, const char *> cases[] = {
        {"01.01.2020..", "01.01.2020..15.01.2020"},
        {"01.01.2020", "01.01.2020;15.01.2020"},
        {"<", "<15.01.2020"},
    };
    edit->SetControlMode(cmSearch);
    for (const auto &[before, after] : cases) {
        edit->setFocus();
        edit->SetText(QString::fromLatin1(before));
        edit->setCursorPosition(edit->GetText().length());
        edit->ShowCalender();
        ASSERT_NE(calendar(), nullptr);
        const QPoint day = dayPoint(15); // today: the calendar shows January 2020
        sendMouse(calendar(), QEvent::MouseButtonPress, day, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(edit->GetText(), QString::fromLatin1(after));
    }
}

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
