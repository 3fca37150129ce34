// The typed edit: construction and properties, value, text and formats.
#include "controls/cNCEdit.h"

#include "base/testing/NCEValues.h"
#include "base/uTools.h"
#include "controls/tests/NCEditTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace mv;
using mv::testing::doubleValue;
using mv::testing::EditFormTest;
using mv::testing::intValue;
using mv::testing::paletteColor;
using mv::testing::raisedMessage;

// ---- Construction and properties --------------------------------------------------------------------------

TEST_F(EditFormTest, NewControlDefaults)
{
    TCustomNCEdit fresh;
    EXPECT_EQ(fresh.EditState(), esDisplay);
    EXPECT_EQ(fresh.Value().Kind, vtNull);
    EXPECT_FALSE(fresh.Modified());
    // Zero stands for "not set yet"; attaching a control unit relies on it to decide whether to
    // fill in all operations.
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

// The first control still has no operations and receives the full set. The second was limited to
// foEqual beforehand and must keep that limit.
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

// Automatic expansion and several lines exclude each other, and the setter called last wins.
// Expansion forces one line and left alignment; asking for three lines then switches expansion off
// again.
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

    // A combo has room for one line only, so the 3 set above falls back to 1.
    edit->SetControlType(ctCombo);
    EXPECT_EQ(edit->MaxLines(), 1);
}

TEST_F(EditFormTest, LeavingSearchModeAfterTypingReportsTheSearchOnceThenReloads)
{
    int searchChanges = 0;
    edit->OnSearchChange = [&](QObject *) { ++searchChanges; };
    edit->SetControlMode(cmSearch);
    EXPECT_EQ(edit->Color(), paletteColor(acSearch));
    // The search is reported because something was typed, so the control needs the focus and real
    // key strokes here, not an assigned text.
    enter();
    QTest::keyClicks(edit, QStringLiteral("Mei"));
    edit->SetControlMode(cmOnline);
    EXPECT_EQ(searchChanges, 1);
    EXPECT_EQ(edit->Color(), paletteColor(acOnline));
    // This switch starts from online mode, so there is no search left to report and the count
    // stays at 1. The typed "Mei" must not survive as text or value.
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
    // Values out of range are ignored and not clamped: after 101 and after -1 the limit is still
    // 10.
    edit->SetMaxHistroyItems(101);
    EXPECT_EQ(edit->MaxHistroyItems(), 10);
    edit->SetMaxHistroyItems(-1);
    EXPECT_EQ(edit->MaxHistroyItems(), 10);
    // Lowering the limit shortens the existing list at once and cuts from its end: of a, b, c, d
    // the entries a and b remain.
    edit->SetMaxHistroyItems(2);
    EXPECT_EQ(edit->HistoryItems().count(), 2);
    EXPECT_EQ(edit->HistoryItems()[1], QStringLiteral("b"));
}

// ---- Value, text and formats ------------------------------------------------------------------------------

TEST_F(EditFormTest, FormatFollowsTheDataType)
{
    edit->SetDataType(dtInteger);
    // An integer cannot carry the currency format, so the request ends in fmtInteger and raises no
    // error.
    edit->SetFormatType(fmtCurrency);
    EXPECT_EQ(edit->FormatType(), fmtInteger);
    edit->SetDataType(dtDouble);
    EXPECT_EQ(edit->FormatType(), fmtNumber);
    // A double may also hold a duration, hence the time format is accepted for it.
    edit->SetFormatType(fmtHugeTime);
    EXPECT_EQ(edit->FormatType(), fmtHugeTime);
    edit->SetDataType(dtDouble);
    EXPECT_EQ(edit->FormatType(), fmtNumber); // the type setter does not keep it
    edit->SetDataType(dtDateTime);
    EXPECT_EQ(edit->FormatType(), fmtShortDate);
    // A text format does not suit a date, and the current date format stays in place.
    edit->SetFormatType(fmtText);
    EXPECT_EQ(edit->FormatType(), fmtShortDate);
}

TEST_F(EditFormTest, BooleanTextsAndAccessors)
{
    // In a string control a boolean is kept as the letter J or N. With the short boolean format,
    // words such as "wahr" and "nein" are reduced to these letters when assigned.
    edit->SetAsBoolean(true);
    EXPECT_EQ(edit->Value().strValue, QStringLiteral("J"));
    edit->SetFormatType(fmtTextShortBool);
    edit->SetAsString(QStringLiteral("wahr"));
    EXPECT_EQ(edit->Value().strValue, QStringLiteral("J"));
    edit->SetAsString(QStringLiteral("nein"));
    EXPECT_EQ(edit->Value().strValue, QStringLiteral("N"));
    EXPECT_FALSE(edit->AsBoolean());
    // A date of zero counts as false, which this format stores as N.
    edit->SetAsDateTime(0);
    EXPECT_EQ(edit->Value().strValue, QStringLiteral("N"));

    edit->SetDataType(dtInteger);
    edit->SetAsBoolean(true);
    // True is -1 in an integer control, not 1, so code comparing with 1 would miss it.
    EXPECT_EQ(edit->AsInteger(), -1);
    edit->SetDataType(dtDateTime);
    // A date has no form for a boolean; the value ends up null instead of some day near day zero.
    edit->SetAsBoolean(true);
    EXPECT_EQ(edit->Value().Kind, vtNull);
}

TEST_F(EditFormTest, TypedAccessorsConvertByDataType)
{
    edit->SetDataType(dtDouble);
    // The conversion to integer cuts towards zero, so -2.7 gives -2 and not -3. As a boolean, a
    // number other than zero is true.
    edit->SetAsDouble(-2.7);
    EXPECT_EQ(edit->AsInteger(), -2);
    EXPECT_EQ(edit->AsString(), QStringLiteral("-2,7"));
    EXPECT_TRUE(edit->AsBoolean());

    edit->SetDataType(dtDateTime);
    edit->ResetValue();
    // An empty value reads as 0 through AsVariant. Callers that must tell empty from zero need
    // AsVariantAllowNull.
    EXPECT_EQ(edit->AsVariant(), Variant(0));
    EXPECT_TRUE(edit->AsVariantAllowNull().isNull());
    edit->SetAsString(QStringLiteral("5.3.2018"));
    EXPECT_EQ(edit->AsDateTime(), EncodeDate(2018, 3, 5));
    // The integer form of a date is its day number, counted from 1899-12-30; 5 March 2018 is
    // 43164.
    EXPECT_EQ(edit->AsInteger(), int64_t(EncodeDate(2018, 3, 5)));

    edit->SetDataType(dtString);
    // A string control keeps the date as text in the short form with a two-digit year, so the
    // century is lost.
    edit->SetAsDateTime(EncodeDate(2018, 3, 5));
    EXPECT_EQ(edit->AsString(), QStringLiteral("05.03.18"));
    // The dot groups thousands and the comma starts the decimals, which makes this 1234.5.
    edit->SetAsString(QStringLiteral("1.234,5"));
    EXPECT_DOUBLE_EQ(edit->AsDouble(), 1234.5);

    edit->SetDataType(dtInteger);
    edit->SetAsVariant(Variant(QStringLiteral("17")));
    EXPECT_EQ(edit->AsInteger(), 17);
    EXPECT_EQ(edit->AsVariant(), Variant(17LL));
}

// The kind of an assigned value must match the data type, or an exception naming the control is
// raised. A null value is the exception to this and clears the control.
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
    // Assigning the value already held is no change and must not notify again.
    edit->SetAsInteger(5);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(edit->Modified());
    // Resetting the flag makes the current value the new starting point, so OldValue is now 5.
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
    // The currency table is shared by the whole process. CHF lands at index 1 behind EUR at 0, and
    // the reset at the end keeps it out of other tests.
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
    // The message carries the index in the table. Only the unit changes: the amount stays 1.234,50
    // and is not converted at the rate.
    SendControlMessage(edit, UM_NCE_SETCURRENCY, 1);
    EXPECT_EQ(edit->ActualCurrency(), QStringLiteral("CHF"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("1.234,50 CHF"));
    EXPECT_EQ(SendControlMessage(edit, UM_NCE_GETCURRENCYINDEX), 1);
    // With two currencies registered, index 7 matches none and the control falls back to EUR. That
    // counts as a change too, which makes two.
    SendControlMessage(edit, UM_NCE_SETCURRENCY, 7);
    EXPECT_EQ(edit->ActualCurrency(), QStringLiteral("EUR"));
    EXPECT_EQ(currencyChanges, 2);

    edit->SetHideCurrencyUnit(true);
    EXPECT_EQ(edit->GetText(), QStringLiteral("1.234,50"));

    edit->SetDataType(dtInteger);
    EXPECT_EQ(SendControlMessage(edit, UM_NCE_ISCURRENCYFIELD), 0);
    ResetCurrencies(false);
}

// Entering the control removes the unit, so that only the number is there to edit. DisplayUnit
// brings it back even during editing.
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
    // The assigned date goes in at the cursor, so the cursor must stand behind the two dots for
    // the range to be completed.
    edit->setCursorPosition(edit->GetText().length());
    edit->SetAsDateTime(EncodeDate(2020, 1, 15));
    EXPECT_EQ(edit->GetText(), QStringLiteral("01.01.2020..15.01.2020"));
    // In search mode the text is a condition and not a value, so assigning a date leaves the value
    // null.
    EXPECT_EQ(edit->Value().Kind, vtNull);

    edit->SetText(QStringLiteral("<;x"));
    // Position 2 with length 1 selects the "x". The date replaces it and leaves "<;" alone, and
    // nothing stays selected afterwards.
    edit->setSelection(2, 1);
    edit->SetAsDateTime(EncodeDate(2020, 2, 1));
    EXPECT_EQ(edit->GetText(), QStringLiteral("<;01.02.2020"));
    EXPECT_FALSE(edit->hasSelectedText());
}

TEST_F(EditFormTest, ExpressionsTakeNumbersInTheGermanForm)
{
    // A dot can group thousands or mark decimals: "1.000,5*2" is 1000.5 times 2, yet "12*3.5" is
    // 42. A comma is a decimal sign in "(2,5+1)*2" but parts the arguments in "POWER(2,3)".
    // Results come back with a decimal comma.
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
        // The preset text shows that a failure empties the result and does not leave the caller's
        // old text there.
        QString result = QStringLiteral("old");
        bool ok = false;
        // Broken syntax and arithmetic errors such as LN(0) are both reported by the return value;
        // no exception may escape.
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
    // The format matters as well as the type: a double refuses the colon as a plain number but
    // takes it as a duration.
    const Case cases[] = {
        {dtInteger, fmtInteger, QLatin1Char('7'), true},  {dtInteger, fmtInteger, QLatin1Char(','), false},
        {dtDouble, fmtNumber, QLatin1Char(','), true},    {dtDouble, fmtNumber, QLatin1Char(':'), false},
        {dtDouble, fmtHugeTime, QLatin1Char(':'), true},  {dtString, fmtText, QChar(0xE4), true},
        {dtDateTime, fmtShortDate, QChar(0x20AC), false},
    };
    for (const Case &c : cases) {
        // The type goes first, since setting it resets the format.
        edit->SetDataType(c.type);
        edit->SetFormatType(c.format);
        EXPECT_EQ(edit->IsValidChar(c.key), c.valid) << int(c.type) << " " << int(c.key.unicode());
    }
    // The handler has the last word. The control is still a date control from the final case,
    // where the same character was refused.
    edit->OnIsValidChar = [](QObject *, QChar, bool &allow) { allow = true; };
    EXPECT_TRUE(edit->IsValidChar(QChar(0x20AC)));
}

TEST_F(EditFormTest, DataTypeFromFieldKindCodes)
{
    // Several codes lead to the same data type, so the code cannot be recovered from the control
    // afterwards.
    const std::pair<int, TNCEDataType> cases[] = {{1, dtInteger}, {3, dtInteger}, {16, dtInteger},
                                                  {2, dtString},  {12, dtString}, {18, dtString},
                                                  {4, dtDouble}};
    for (const auto &[code, type] : cases) {
        edit->SetDataTypeFromTypeKind(code);
        EXPECT_EQ(edit->DataType(), type) << code;
    }
    // A code without a matching type raises an error instead of silently keeping the previous
    // type.
    EXPECT_EQ(raisedMessage([&] { edit->SetDataTypeFromTypeKind(6); }),
              QStringLiteral("Nicht unterstützter Datentyp"));
}

} // namespace
