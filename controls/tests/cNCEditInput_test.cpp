// Typed input as the user meets it: numbers in the user's form, dates and times that exist, hours, and
// formulas whose results go on as numbers; typed with keys into the typed edit and the poly-input edit,
// left with the focus, and stored into a real SQLite database where the control is bound.
#include "controls/cNCEdit.h"

#include "base/mviEvaluator.h"
#include "base/mvuFormatUtils.h"
#include "controls/cPolyInput.h"
#include "controls/mvcEvaluator.h"
#include "controls/tests/NCEditTestSupport.h"
#include "platform/db/Params.h"
#include "platform/db/SqliteConnection.h"
#include "platform/rtl/DateTime.h"
#include "platform/testing/TestSupport.h"

#include <QDate>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <cstdint>
#include <optional>

namespace {

using namespace mv;
using mv::testing::EditFormTest;

const char *const Invalid = "Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch";
const char *const Division = "Die Formel enthält eine Division durch Null.";
const char *const Overflow = "Das Ergebnis der Formel liegt außerhalb des zulässigen Zahlenbereichs.";
const char *const Fraction = "Das Ergebnis der Formel ist keine ganze Zahl.";

// A form whose control under test can be replaced by a fresh one (a typed edit or a poly-input edit), so
// that every case starts from a control without error and value. The messages the control shows are
// collected in `shown`.
class InputFormTest : public EditFormTest {
protected:
    void SetUp() override
    {
        EditFormTest::SetUp();
        renew(false);
    }

    void renew(bool polyInput)
    {
        TCustomNCEdit *fresh = polyInput ? new TCustomPolyInput(&form) : new TCustomNCEdit(&form);
        fresh->setObjectName(QStringLiteral("edtWert"));
        delete form.layout()->replaceWidget(edit, fresh);
        delete edit;
        edit = fresh;
        edit->show();
        edit->OnDisplayError = [this](QObject *, const QString &message) { shown << message; };
        shown.clear();
    }

    // Types the text into the control (text beyond ASCII as an input method commits it) and tabs away.
    void typeAndLeave(const QString &text)
    {
        enter();
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            type(text);
        else
            commit(text);
        leave();
        QTest::qWait(20);
    }

    // Types every character as a key (the key simulation types ASCII; other characters arrive as a key
    // that carries the character, as a keyboard layout sends "€") and tabs away.
    void keyInAndLeave(const QString &text)
    {
        enter();
        edit->selectAll();
        for (const QChar c : text) {
            if (c.unicode() < 128)
                QTest::keyClick(edit, char(c.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        leave();
        QTest::qWait(20);
    }

    // The control kept the focus in the error state (and, unless bound, holds no value: reading the value
    // of a bound control would store it).
    void expectRefused(const char *message)
    {
        EXPECT_EQ(shown, QStringList{QString::fromUtf8(message)});
        EXPECT_EQ(edit->ErrorType(), etInvalidValue);
        EXPECT_TRUE(edit->hasFocus());
        if (!edit->DataSource()) {
            EXPECT_EQ(edit->Value().Kind, vtNull);
        }
    }
    void expectTaken()
    {
        EXPECT_EQ(shown, QStringList());
        EXPECT_EQ(edit->ErrorType(), etNone);
        EXPECT_FALSE(edit->hasFocus());
    }
    // Keys the text in and leaves; checks that it was taken or refused as invalid. True when taken.
    bool keyInAndCheck(const QString &text, bool taken)
    {
        keyInAndLeave(text);
        if (taken)
            expectTaken();
        else
            expectRefused(Invalid);
        return taken;
    }

    QStringList shown;
};

// The same cases through the typed edit and the poly-input edit (without a source it reads by data type).
class InputTest : public InputFormTest, public ::testing::WithParamInterface<bool> {
protected:
    // A fresh control of the kind under test, in the given mode and data type.
    void start(TNCEControlMode mode, TNCEDataType type, std::optional<TFormatType> format = std::nullopt)
    {
        renew(GetParam());
        edit->SetControlMode(mode);
        edit->SetDataType(type);
        if (format)
            edit->SetFormatType(*format);
    }
};

// ---- Formula results ---------------------------------------------------------------------------------------

TEST_P(InputTest, FormulaResultsKeepTheirExponentAndEveryDigit)
{
    const struct {
        TNCEDataType type;
        const char *text;
        double number;
        int64_t whole;
    } cases[] = {
        {dtDouble, "=10^15", 1e15, 0},
        {dtDouble, "=1/10000000", 1e-7, 0},
        {dtDouble, "=0,00001*1", 1e-5, 0},
        {dtDouble, "=123456789012345678", 123456789012345678.0, 0},
        {dtDouble, "=2/3", 2.0 / 3, 0},
        {dtInteger, "=123456789012345678", 0, 123456789012345678},
        {dtInteger, "=10^15", 0, 1000000000000000},
        {dtInteger, "=9223372036854775806+1", 0, INT64_MAX},
    };
    for (const TNCEControlMode mode : {cmOnline, cmOffline}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.text) + (mode == cmOnline ? " online" : " offline"));
            start(mode, c.type);
            typeAndLeave(QString::fromUtf8(c.text));
            expectTaken();
            const TNCEValue value = edit->Value();
            if (c.type == dtInteger) {
                ASSERT_EQ(value.Kind, vtInt);
                EXPECT_EQ(value.intValue, c.whole);
            } else {
                ASSERT_EQ(value.Kind, vtDouble);
                EXPECT_EQ(value.dblValue, c.number);
            }
        }
    }
}

// A formula typed by the user that has no true result is wrong input, with a German message; the
// control keeps the focus and takes no value.
TEST_P(InputTest, FormulasWithoutATrueResultAreRefusedWithAMessage)
{
    const struct {
        TNCEDataType type;
        const char *text;
        const char *message;
    } cases[] = {
        {dtInteger, "=1/0", Division},
        {dtDouble, "=1/0", Division},
        {dtDouble, "=5/(2-2)", Division},
        {dtInteger, "=1 DIV 0", Division},
        {dtInteger, "=7 MOD 0", Division},
        {dtInteger, "=9223372036854775807+1", Overflow},
        {dtInteger, "=-9223372036854775807-2", Overflow},
        {dtInteger, "=3037000500*3037000500", Overflow},
        {dtDouble, "=9223372036854775807+1", Overflow},
        {dtDouble, "=10^308*10", Overflow},
        {dtInteger, "=10^19", Overflow},
        {dtInteger, "=7/2", Fraction},
    };
    for (const TNCEControlMode mode : {cmOnline, cmOffline}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.text) + (mode == cmOnline ? " online" : " offline"));
            start(mode, c.type);
            typeAndLeave(QString::fromUtf8(c.text));
            expectRefused(c.message);
        }
    }
}

// ---- Numbers, dates, times and hours ---------------------------------------------------------------------

TEST_P(InputTest, NumbersAreTheWholeTextInTheUsersForm)
{
    const struct {
        TNCEDataType type;
        const char *text;
        std::optional<double> value; // none: refused
    } cases[] = {
        {dtDouble, "1.5", std::nullopt},       {dtDouble, "1 500", std::nullopt},
        {dtDouble, "12a", std::nullopt},       {dtDouble, "1e3", std::nullopt},
        {dtDouble, "0x10", std::nullopt},      {dtDouble, "12,5 kg", std::nullopt},
        {dtDouble, "1.23.456", std::nullopt},  {dtInteger, "12a", std::nullopt},
        {dtInteger, "1.5", std::nullopt},      {dtInteger, "1e3", std::nullopt},
        {dtInteger, "0x10", std::nullopt},     {dtInteger, "12,5", std::nullopt},
        {dtDouble, "1.500", 1500},             {dtDouble, "1.234.567,25", 1234567.25},
        {dtDouble, " -0,25 ", -0.25},          {dtInteger, "1.000", 1000},
        {dtInteger, "-42", -42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        start(cmOffline, c.type);
        typeAndLeave(QString::fromUtf8(c.text));
        if (!c.value) {
            expectRefused(Invalid);
            continue;
        }
        expectTaken();
        EXPECT_EQ(edit->AsDouble(), *c.value);
    }

    // The control's own unit may stand after the number; another word may not.
    start(cmOffline, dtDouble);
    edit->SetValueUnit(QStringLiteral("kg"));
    typeAndLeave(QStringLiteral("12,5 kg"));
    expectTaken();
    EXPECT_EQ(edit->AsDouble(), 12.5);
    start(cmOffline, dtDouble);
    edit->SetValueUnit(QStringLiteral("kg"));
    typeAndLeave(QStringLiteral("12,5 g"));
    expectRefused(Invalid);

    // A currency field also takes the currency sign as it is typed; other fields do not.
    const struct {
        TFormatType format;
        const char *text;
        std::optional<double> value;
    } money[] = {
        {fmtCurrency, "12,50 €", 12.5},   {fmtCurrency, "5 €", 5},          {fmtCurrency, "5€", 5},
        {fmtCurrency, "€ 1.234,5", 1234.5}, {fmtCurrency, "12,50 EUR", 12.5}, {fmtCurrency, "12a", std::nullopt},
        {fmtCurrency, "12 € €", std::nullopt}, {fmtCurrency, "€", std::nullopt}, {fmtNumber, "5 €", std::nullopt},
    };
    for (const auto &c : money) {
        SCOPED_TRACE(c.text);
        start(cmOffline, dtDouble, c.format);
        if (keyInAndCheck(QString::fromUtf8(c.text), c.value.has_value())) {
            EXPECT_EQ(edit->AsDouble(), *c.value);
        }
    }
}

// What was typed into a date field is read whole; a time of day ends before 24:00, a duration runs on.
TEST_P(InputTest, DateTextsAreReadWholeAndTimesOfDayEndBefore24)
{
    const TDateTime today = fromQDate(QDate::currentDate());
    const struct {
        TFormatType format;
        const char *text;
        std::optional<TDateTime> value; // none: refused
    } cases[] = {
        {fmtShortDate, "1.1.2020 abc", std::nullopt},
        {fmtDateTime, "5.3.2018 12.30", std::nullopt},
        {fmtDateTime, "5.3.2018 12", std::nullopt},
        {fmtShortDate, "abc", std::nullopt},
        {fmtShortDate, "heute 5", std::nullopt},
        {fmtShortDate, "kw12x", std::nullopt},
        {fmtShortTime, "25:00", std::nullopt},
        {fmtShortTime, "24:00", std::nullopt},
        {fmtDateTime, "5.3.2018 24:00", std::nullopt},
        {fmtHugeTime, "30:00", 1.25},
        {fmtShortTime, "23:59", EncodeTime(23, 59, 0, 0)},
        {fmtDateTime, "5.3.2018 12:30", EncodeDate(2018, 3, 5) + EncodeTime(12, 30, 0, 0)},
        {fmtShortDate, "5.3.18", EncodeDate(2018, 3, 5)},
        {fmtShortDate, "050318", EncodeDate(2018, 3, 5)},
        {fmtShortDate, "5. März 2018", EncodeDate(2018, 3, 5)},
        {fmtShortDate, "Montag, 5. März 2018", EncodeDate(2018, 3, 5)},
        {fmtShortDate, "kw012018", EncodeDate(2018, 1, 1)},
        {fmtShortDate, "EndOfMonth(15.2.2018)", EncodeDate(2018, 2, 28)},
        {fmtShortDate, "heute", today},
        {fmtShortDate, "+3", today + 3},
    };
    for (const TNCEControlMode mode : {cmOnline, cmOffline}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.text) + (mode == cmOnline ? " online" : " offline"));
            start(mode, dtDateTime, c.format);
            if (keyInAndCheck(QString::fromUtf8(c.text), c.value.has_value())) {
                EXPECT_NEAR(edit->AsDateTime(), *c.value, 1e-9);
            }
        }
    }
}

// A formula typed into a date field gives a date value in every mode; its result is never read as date
// text.
TEST_P(InputTest, DateFormulasGiveDateValues)
{
    const TDateTime today = fromQDate(QDate::currentDate());
    const struct {
        const char *text;
        TDateTime value; // 0: refused
    } cases[] = {
        {"=#18.12.2026#+7", EncodeDate(2026, 12, 25)},
        {"=7/2", 3.5}, // three and a half days after the zero date, not 3 May
        {"=heute+7", today + 7},
        {"=HEUTE - 1", today - 1},
        {"=kw012018", EncodeDate(2018, 1, 1)},
        {"='5.3.2018'", 0},
        {"=abc", 0},
        {"=2*(", 0},
    };
    for (const TNCEControlMode mode : {cmOnline, cmOffline}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.text) + (mode == cmOnline ? " online" : " offline"));
            start(mode, dtDateTime, fmtDateTime);
            // The poly-input edit reads dates of its calendar combo by itself.
            if (GetParam())
                edit->SetControlType(ctCombo);
            keyInAndLeave(QString::fromUtf8(c.text));
            if (c.value == 0) {
                EXPECT_NE(edit->ErrorType(), etNone);
                EXPECT_TRUE(edit->hasFocus());
                continue;
            }
            expectTaken();
            EXPECT_NEAR(edit->AsDateTime(), c.value, 1e-9);
        }
    }
}

// After a refused leave the focus comes back with the text as typed: the user corrects it, or (in the
// typed edit; the poly-input edit's Esc resets a bound record) Esc brings the stored value back.
TEST_P(InputTest, ARefusedEntryKeepsItsTextUntilCorrectedOrEscaped)
{
    // Leaves again after the correction: 12 is taken.
    const auto leaveWith12 = [this] {
        shown.clear();
        leave();
        QTest::qWait(20);
        expectTaken();
        EXPECT_EQ(edit->AsInteger(), 12);
    };
    for (const TNCEControlMode mode : {cmOnline, cmOffline}) {
        SCOPED_TRACE(mode == cmOnline ? "online" : "offline");
        start(mode, dtInteger);
        typeAndLeave(QStringLiteral("12a"));
        expectRefused(Invalid);
        EXPECT_EQ(edit->GetText(), QStringLiteral("12a"));
        EXPECT_EQ(edit->EditState(), esEdit);

        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClick(edit, Qt::Key_Backspace);
        EXPECT_EQ(edit->GetText(), QStringLiteral("12"));
        leaveWith12();

        typeAndLeave(QStringLiteral("7x"));
        EXPECT_EQ(edit->GetText(), QStringLiteral("7x"));
        ASSERT_TRUE(edit->hasFocus());
        if (GetParam())
            continue;
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_EQ(edit->GetText(), QStringLiteral("12"));
        leaveWith12();
    }
}

// Reading the value while the user types stores nothing: Esc still brings back the stored value.
TEST_F(InputFormTest, EscapeBringsBackTheStoredValueAfterTheValueWasRead)
{
    int changes = 0;
    QList<double> read;
    for (const char *typed : {"1,5", "-"}) {
        SCOPED_TRACE(typed);
        renew(false);
        edit->SetControlMode(cmOffline);
        edit->SetDataType(dtDouble);
        edit->SetAsFloat(2.25);
        changes = 0;
        read.clear();
        edit->OnValueChange = [&](QObject *) { ++changes; };
        edit->OnChange = [&](QObject *) { read << edit->AsFloat(); };
        enter();
        type(QString::fromLatin1(typed));
        EXPECT_FALSE(read.isEmpty());
        EXPECT_EQ(changes, 0) << "reading the value stored it";
        QTest::keyClick(edit, Qt::Key_Escape);
        EXPECT_EQ(edit->GetText(), QStringLiteral("2,25"));
        leave();
        QTest::qWait(20);
        expectTaken();
        EXPECT_EQ(edit->AsFloat(), 2.25);
        EXPECT_EQ(changes, 0);
    }

    // With nothing typed Esc is not the control's: it reaches the window (where a dialog closes).
    struct EscapeSeen : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                ++count;
            return false;
        }
    } seen;
    form.installEventFilter(&seen);
    enter();
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(seen.count, 1);
    type(QStringLiteral("3"));
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(edit->GetText(), QStringLiteral("2,25"));
    form.removeEventFilter(&seen);
    edit->OnChange = nullptr;
    edit->OnValueChange = nullptr;
}

// Whole numbers keep every digit, as typed and as shown.
TEST_P(InputTest, WholeNumbersKeepEveryDigit)
{
    for (const int64_t number : {int64_t(9007199254740993), INT64_MAX, INT64_MIN + 1, int64_t(-9007199254740993)}) {
        SCOPED_TRACE(number);
        const QString digits = QString::number(number);
        start(cmOffline, dtInteger);
        typeAndLeave(digits);
        expectTaken();
        EXPECT_EQ(edit->AsInteger(), number);
        EXPECT_EQ(edit->GetText(), digits);
        enter();
        EXPECT_EQ(edit->GetText(), digits);
        leave();
        EXPECT_EQ(edit->AsInteger(), number);
    }
}

TEST_P(InputTest, DatesAndTimesThatDoNotExistAreRefused)
{
    const struct {
        TFormatType format;
        const char *text;
        TDateTime value; // 0: refused
    } cases[] = {
        {fmtDateTime, "31.02.2020 12:00", 0},
        {fmtDateTime, "29.02.2021 10:30", 0},
        {fmtShortTime, "12:99", 0},
        {fmtDateTime, "5.3.2018 12:30:99", 0},
        {fmtDateTime, "5.3.2018 24:60", 0},
        {fmtDateTime, "29.02.2020 10:30", EncodeDate(2020, 2, 29) + EncodeTime(10, 30, 0, 0)},
        {fmtDateTime, "5.3.2018 12:30:59", EncodeDate(2018, 3, 5) + EncodeTime(12, 30, 59, 0)},
        {fmtShortTime, "23:59", EncodeTime(23, 59, 0, 0)},
    };
    for (const TNCEControlMode mode : {cmOnline, cmOffline}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.text) + (mode == cmOnline ? " online" : " offline"));
            start(mode, dtDateTime, c.format);
            typeAndLeave(QString::fromUtf8(c.text));
            if (c.value == 0) {
                expectRefused(Invalid);
                continue;
            }
            expectTaken();
            EXPECT_NEAR(edit->AsDateTime(), c.value, 1e-9);
        }
    }
}

TEST_P(InputTest, HoursAreDecimalHoursOrHoursAndMinutes)
{
    const struct {
        const char *text;
        std::optional<double> hours; // none: refused
    } cases[] = {
        {"1,5", 1.5},         {"1:30", 1.5},        {"1:30:00", 1.5},     {"0:00:36", 0.01},
        {"- 0:45", -0.75},    {"36", 36},           {"=1+0,5", 1.5},      {"abc", std::nullopt},
        {"1:75", std::nullopt}, {"1:30:99", std::nullopt}, {"1.5", std::nullopt}, {"1,5h", std::nullopt},
        {"1:3", 1.05},        {"1:", std::nullopt}, {"1:300", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        start(cmOffline, dtDouble, fmtHugeTime);
        ASSERT_EQ(edit->FormatType(), fmtHugeTime);
        typeAndLeave(QString::fromUtf8(c.text));
        if (!c.hours) {
            expectRefused(Invalid);
            continue;
        }
        expectTaken();
        EXPECT_NEAR(edit->AsDouble(), *c.hours / 24, 1e-12);
    }
    // What the control shows reads back to the same value.
    start(cmOffline, dtDouble, fmtHugeTime);
    typeAndLeave(QStringLiteral("1:30:00"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("1:30"));
    typeAndLeave(edit->GetText());
    expectTaken();
    EXPECT_NEAR(edit->AsDouble(), 1.5 / 24, 1e-12);
}

// An hours field shows every duration it takes, none and less than none too, and what it shows reads back
// to the same value.
TEST_P(InputTest, HoursShowEveryDurationTheyTake)
{
    const struct {
        const char *text;
        const char *shown;
        double hours;
    } cases[] = {
        {"-1:30", "- 1:30", -1.5}, {"- 0:45", "- 0:45", -0.75}, {"-0,5", "- 0:30", -0.5},
        {"-36", "- 36:00", -36},   {"0:00", "0:00", 0},         {"0", "0:00", 0},
        {"1:30", "1:30", 1.5},
    };
    for (const TNCEControlMode mode : {cmOnline, cmOffline}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.text) + (mode == cmOnline ? " online" : " offline"));
            start(mode, dtDouble, fmtHugeTime);
            keyInAndLeave(QString::fromUtf8(c.text));
            expectTaken();
            EXPECT_EQ(edit->GetText(), QString::fromUtf8(c.shown));
            enter();
            EXPECT_EQ(edit->GetText(), QString::fromUtf8(c.shown));
            // Typed again as shown, it is the same value.
            type(edit->GetText());
            leave();
            QTest::qWait(20);
            expectTaken();
            EXPECT_NEAR(edit->AsDouble(), c.hours / 24, 1e-12);
            EXPECT_EQ(edit->GetText(), QString::fromUtf8(c.shown));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, InputTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "PolyInput" : "TypedEdit");
                         });

// The language's own rules stay for every caller but the user's typing: a division by zero gives 0 and
// integers wrap.
TEST_F(InputFormTest, OtherCallersKeepTheLanguagesRules)
{
    TXEvaluator evaluator;
    ASSERT_TRUE(evaluator.Evaluate(QStringLiteral("1/0")));
    EXPECT_EQ(evaluator.AsFloat(), 0);
    ASSERT_TRUE(evaluator.Evaluate(QStringLiteral("9223372036854775807+1")));
    EXPECT_EQ(evaluator.AsInteger(), INT64_MIN);
    double value = -1;
    ASSERT_NE(Evaluator, nullptr);
    EXPECT_EQ(ParseFloatText(QStringLiteral("=1/0"), value), 1);
    EXPECT_EQ(value, 0);
}

// ---- Search texts ----------------------------------------------------------------------------------------

TEST_F(InputFormTest, SearchTextsThatAreNoNumberOrDateAreRefused)
{
    const struct {
        TNCEDataType type;
        const char *text;
        const char *sql; // empty: refused
    } cases[] = {
        {dtDouble, "1.5", ""},
        {dtDouble, "12a", ""},
        {dtInteger, "1e3", ""},
        {dtDateTime, "31.02.2020 12:00", ""},
        {dtDateTime, "12:99", ""},
        {dtDouble, "1.500", "(T.Wert = 1500)"},
        {dtInteger, "42", "(T.Wert = 42)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        renew(false);
        edit->SetDataField(QStringLiteral("Wert"));
        edit->SetFilterOperations(AllFilterOperations);
        edit->SetControlMode(cmSearch);
        edit->SetDataType(c.type);
        edit->SetText(QString::fromUtf8(c.text));
        QString sql;
        edit->GetFilter(QStringLiteral("T"), QString(), sql, nullptr);
        EXPECT_EQ(sql, QString::fromUtf8(c.sql));
        EXPECT_EQ(edit->FilterState(), *c.sql ? fsValid : fsInvalid);
        EXPECT_EQ(edit->ErrorType(), *c.sql ? etNone : etParse);
    }
}

// ---- Display format --------------------------------------------------------------------------------------

TEST_F(InputFormTest, UpperCaseFormatShowsEveryLetterInCapitals)
{
    edit->SetDataType(dtString);
    edit->SetFormatType(fmtUpperCase);
    typeAndLeave(QString::fromUtf8("müller-ßöl éa"));
    expectTaken();
    EXPECT_EQ(edit->GetText(), QString::fromUtf8("MÜLLER-ßÖL ÉA"));
    EXPECT_EQ(edit->AsString(), QString::fromUtf8("müller-ßöl éa"));
    enter();
    EXPECT_EQ(edit->GetText(), QString::fromUtf8("müller-ßöl éa"));
}

// ---- Bound fields ----------------------------------------------------------------------------------------

// A row of a real SQLite database; every case binds a fresh control to a freshly read row, types, leaves,
// posts the row and reads the stored value back.
class BoundInputTest : public InputFormTest {
protected:
    void SetUp() override
    {
        InputFormTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        connection = std::make_unique<db::SqliteConnection>(dir.filePath(QStringLiteral("input.db")));
        connection->open();
        connection->execute(QStringLiteral(
            "CREATE TABLE tblWerte (ID INTEGER, Betrag FLOAT, Dauer FLOAT, Beginn DATETIME, Uhrzeit TIME)"));
    }
    void TearDown() override
    {
        delete edit;
        edit = nullptr;
        dataSet.reset();
    }

    // A fresh control (a typed edit or a poly-input edit) bound to the field of a fresh row.
    void bind(const char *field, std::optional<TFormatType> format = std::nullopt, bool polyInput = false)
    {
        renew(polyInput);
        dataSet.reset();
        connection->execute(QStringLiteral("DELETE FROM tblWerte"));
        connection->execute(QStringLiteral(
            "INSERT INTO tblWerte VALUES (1, 12.5, 0.5, '2020-01-15 09:30:00', '08:15:00')"));
        dataSet = connection->openQuery(QStringLiteral("SELECT * FROM tblWerte"));
        // Posting the row writes the field into the table.
        const QString name = QString::fromLatin1(field);
        db::DataSetEditor::of(dataSet.get())->beforePost = [this, name](db::DataSet &row) {
            const db::Field *value = row.fieldByName(name);
            db::Params params;
            params.add(QString(), value->dataType(), value->value());
            connection->execute(QStringLiteral("UPDATE tblWerte SET %1 = ? WHERE ID = 1").arg(name), &params);
        };
        source.setDataSet(dataSet.get());
        edit->SetDataSource(&source);
        edit->SetDataField(QString::fromLatin1(field));
        if (format)
            edit->SetFormatType(*format);
    }
    // The row posted (also after a refused input, so that a value written anyway would show) and the
    // field read back from the database. Bound number controls let only the characters of numbers and
    // formulas through (a currency field also letters, blanks and "€"), so the cases type nothing else.
    double stored(const char *field)
    {
        if (source.state() != db::dsBrowse)
            db::DataSetEditor::of(dataSet.get())->post();
        auto query = connection->openQuery(QStringLiteral("SELECT %1 FROM tblWerte").arg(QLatin1String(field)));
        return query->fieldByName(QString::fromLatin1(field))->asDateTime();
    }

    QTemporaryDir dir;
    std::unique_ptr<db::SqliteConnection> connection;
    std::unique_ptr<db::DataSet> dataSet;
    db::DataSource source;
};

TEST_F(BoundInputTest, FieldsStoreTheTypedValueOrNothing)
{
    const TDateTime begin = EncodeDate(2020, 1, 15) + EncodeTime(9, 30, 0, 0);
    const TDateTime time = EncodeTime(8, 15, 0, 0);
    const struct {
        const char *field;
        std::optional<TFormatType> format;
        const char *text;
        const char *message; // null: taken
        double stored;
    } cases[] = {
        {"Betrag", std::nullopt, "=1/10000000", nullptr, 1e-7},
        {"Betrag", std::nullopt, "=0,00001*1", nullptr, 1e-5},
        {"Betrag", std::nullopt, "1.500", nullptr, 1500},
        {"Betrag", std::nullopt, "1.5", Invalid, 12.5},
        {"Betrag", std::nullopt, "1.2,5", Invalid, 12.5},
        {"Betrag", std::nullopt, "=1/0", Division, 12.5},
        {"Betrag", fmtCurrency, "12,50 €", nullptr, 12.5},
        {"Betrag", fmtCurrency, "5 €", nullptr, 5},
        {"Betrag", fmtCurrency, "7,5 EUR", nullptr, 7.5},
        {"Betrag", fmtCurrency, "12a", Invalid, 12.5},
        {"Dauer", fmtHugeTime, "1:30", nullptr, 1.5 / 24},
        {"Dauer", fmtHugeTime, "1,5", nullptr, 1.5 / 24},
        {"Dauer", fmtHugeTime, "1:30:00", nullptr, 1.5 / 24},
        {"Dauer", fmtHugeTime, "1:75", Invalid, 0.5},
        {"Beginn", std::nullopt, "29.02.2020 10:30", nullptr, EncodeDate(2020, 2, 29) + EncodeTime(10, 30, 0, 0)},
        {"Beginn", std::nullopt, "31.02.2020 12:00", Invalid, begin},
        {"Beginn", std::nullopt, "5.3.2018 12:30:99", Invalid, begin},
        {"Uhrzeit", std::nullopt, "12:45", nullptr, EncodeTime(12, 45, 0, 0)},
        {"Uhrzeit", std::nullopt, "12:99", Invalid, time},
        {"Uhrzeit", std::nullopt, "24:00", Invalid, time},
        {"Uhrzeit", std::nullopt, "25:00", Invalid, time},
        {"Beginn", std::nullopt, "1.1.2020 abc", Invalid, begin},
        {"Beginn", std::nullopt, "5.3.2018 12.30", Invalid, begin},
        {"Beginn", std::nullopt, "=#18.12.2026#+7", nullptr, EncodeDate(2026, 12, 25)},
        {"Beginn", std::nullopt, "=7/2", nullptr, 3.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        bind(c.field, c.format);
        keyInAndLeave(QString::fromUtf8(c.text));
        if (c.message)
            expectRefused(c.message);
        else
            expectTaken();
        EXPECT_NEAR(stored(c.field), c.stored, 1e-9 * std::max(1.0, std::abs(c.stored)));
    }
}

// A date literal that names no date is wrong input, in the typed edit and the poly-input edit, bound and
// unbound: the message, the focus and the text as typed stay, and the field keeps what it held.
TEST_F(BoundInputTest, DateLiteralsThatNameNoDateAreRefused)
{
    const TDateTime begin = EncodeDate(2020, 1, 15) + EncodeTime(9, 30, 0, 0);
    const struct {
        const char *text;
        TDateTime value; // 0: refused
    } cases[] = {
        {"=#31.02.2020#", 0},
        {"=#29.02.2021#+1", 0},
        {"=#31.12.2020 25:00#", 0},
        {"=#kein Datum#", 0},
        {"=##", 0},
        {"=#29.02.2020#+1", EncodeDate(2020, 3, 1)},
    };
    for (const bool polyInput : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.text) + (polyInput ? " poly-input" : " typed edit"));
            bind("Beginn", std::nullopt, polyInput);
            keyInAndLeave(QString::fromUtf8(c.text));
            if (c.value == 0) {
                EXPECT_EQ(shown, QStringList{QString::fromUtf8(Invalid)});
                EXPECT_NE(edit->ErrorType(), etNone);
                EXPECT_TRUE(edit->hasFocus());
                EXPECT_EQ(edit->GetText(), QString::fromUtf8(c.text));
            } else {
                expectTaken();
            }
            EXPECT_NEAR(stored("Beginn"), c.value == 0 ? begin : c.value, 1e-9);

            renew(polyInput);
            edit->SetControlMode(cmOffline);
            edit->SetDataType(dtDateTime);
            keyInAndLeave(QString::fromUtf8(c.text));
            if (c.value == 0) {
                expectRefused(Invalid);
                EXPECT_EQ(edit->GetText(), QString::fromUtf8(c.text));
            } else {
                expectTaken();
                EXPECT_EQ(edit->AsDateTime(), c.value);
            }
        }
    }
}

} // namespace
