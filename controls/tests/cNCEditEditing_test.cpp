// The editing flow of the typed edit: history, validation and error states, leaving and closing, editing
// in lines, events and smart help.
#include "controls/cNCEdit.h"

#include "controls/fValidateSingleForm.h"
#include "controls/tests/NCEditTestSupport.h"
#include "forms/mvcSpeedButton.h"
#include "forms/uSmartHelp.h"
#include "platform/CrashGuard.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace mv;
using mv::testing::EditFormTest;
using mv::testing::paletteColor;

// ---- Editing flow -----------------------------------------------------------------------------------------

TEST_F(EditFormTest, HistoryKeepsTheLastTextsFirst)
{
    StringList history;
    for (const char *entry : {"c", "b", "a"})
        history.add(QString::fromLatin1(entry));
    edit->SetHistoryItems(history);
    // The list is already full with three entries, so the next new text has to push one out.
    edit->SetMaxHistroyItems(3);
    enter();
    type(QStringLiteral("b"));
    leave();
    // "b" was in the list already: it moves to the front instead of being added twice, and nothing
    // is dropped.
    EXPECT_EQ(edit->HistoryItems().toQStringList(), QStringList({"b", "c", "a"}));
    enter();
    type(QStringLiteral("d"));
    leave();
    // "d" is new and goes to the front; "a", the last of "b", "c", "a", falls off at the limit of
    // three.
    EXPECT_EQ(edit->HistoryItems().toQStringList(), QStringList({"d", "b", "c"}));
}

TEST_F(EditFormTest, ComboAndEmptyHistoryLimits)
{
    edit->SetControlType(ctCombo);
    StringList history;
    history.add(QStringLiteral("a"));
    edit->SetHistoryItems(history);
    edit->SetText(QStringLiteral("x"));
    // Runs the leave step directly, without moving the focus. It succeeds, yet a combo does not
    // record "x" in its history.
    EXPECT_TRUE(edit->PrepareLeaveControl());
    EXPECT_EQ(edit->HistoryItems().toQStringList(), QStringList({"a"}));

    TCustomNCEdit noHistory;
    // A limit of 0 switches the recording off: the text is accepted but the list stays empty.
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
    // The entry is found regardless of case, and the typed letters stay as typed: "mu" plus
    // "stermann", not "Mustermann".
    EXPECT_EQ(edit->GetText(), QStringLiteral("mustermann"));
    // The added rest is selected, so the next key typed overwrites it and Backspace removes just
    // that part. Completing again after Backspace would bring back what the user has just deleted.
    EXPECT_EQ(edit->selectedText(), QStringLiteral("stermann"));
    // Deleting gives no completion.
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->GetText(), QStringLiteral("mu"));
}

TEST_F(EditFormTest, AutoReplaceReplacesAWordTypedBeforeABlank)
{
    // An entry is the short word, "=", and its replacement. The list is not tied to one edit, so
    // it is emptied again below before the next test can see the entry.
    AutoReplaceList()->add(QStringLiteral("mfg=Mit freundlichen Grüßen"));
    enter();
    edit->SetText(QString());
    // The blank after "MFG" triggers the replacement, and upper case matches the entry "mfg".
    QTest::keyClicks(edit, QStringLiteral("Gruss MFG "));
    AutoReplaceList()->clear();
    EXPECT_EQ(edit->GetText(), QStringLiteral("Gruss Mit freundlichen Grüßen "));
    // The replacement is longer than the word, so the caret must move along and end behind the
    // blank just typed.
    EXPECT_EQ(edit->cursorPosition(), edit->GetText().length());
}

TEST_F(EditFormTest, InvalidInputKeepsTheFocusUntilCorrected)
{
    QStringList shown;
    // With a handler set, the message goes to it and no validation form opens, so the test does
    // not block.
    edit->OnDisplayError = [&](QObject *, const QString &message) { shown << message; };
    edit->SetDataType(dtInteger);
    enter();
    type(QStringLiteral("a12"));
    leave();
    // Comparing the whole list also proves that one failed attempt to leave reports the error just
    // once.
    EXPECT_EQ(shown, QStringList({"Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch"}));
    EXPECT_EQ(edit->ErrorType(), etInvalidValue);
    EXPECT_EQ(edit->ErrorNumber(), -1);
    EXPECT_EQ(edit->Color(), paletteColor(acError));
    // The control takes the focus back and stays in edit mode, so the wrong text can be corrected
    // at once.
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->EditState(), esEdit);
    // The message has been handed to the handler and is no longer pending; otherwise it could be
    // shown again.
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
    // Returning false rejects the value, and the text written to the message parameter is what the
    // user then sees. The value is copied to `seen` for the checks after leaving.
    edit->OnValidate = [&](QObject *, const TNCEValue &value, QString &message) {
        seen = value;
        // While the handler runs the control reports the new value.
        EXPECT_EQ(edit->Value().strValue, value.strValue);
        message = QStringLiteral("Nicht erlaubt");
        return value.strValue != QStringLiteral("x");
    };
    // OnValueChange must stay silent for the rejected "x" and fire once for the accepted "y".
    int changes = 0;
    edit->OnValueChange = [&](QObject *) { ++changes; };
    enter();
    type(QStringLiteral("x"));
    leave();
    EXPECT_EQ(seen.strValue, QStringLiteral("x"));
    EXPECT_EQ(shown, QStringList({"Nicht erlaubt"}));
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(changes, 0) << "a rejected value is not stored";
    EXPECT_EQ(edit->GetText(), QStringLiteral("x")) << "the rejected text stays for correcting";

    type(QStringLiteral("y"));
    leave();
    EXPECT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->AsString(), QStringLiteral("y"));
    EXPECT_EQ(changes, 1);
}

TEST_F(EditFormTest, ExpressionInputIsEvaluatedOnLeaving)
{
    edit->SetDataType(dtDouble);
    enter();
    // The comma is the decimal sign here: 2 * 3.5 gives 7, which replaces the formula in the text.
    type(QStringLiteral("=2*3,5"));
    leave();
    EXPECT_DOUBLE_EQ(edit->AsDouble(), 7.0);
    EXPECT_EQ(edit->GetText(), QStringLiteral("7"));

    // A formula that cannot be computed says so, and stays as typed.
    QStringList shown;
    edit->OnDisplayError = [&](QObject *, const QString &message) { shown << message; };
    enter();
    type(QStringLiteral("=2*("));
    leave();
    // A formula that fails has its own error state, apart from the etInvalidValue that a wrong
    // plain number such as "a12" gets.
    EXPECT_EQ(edit->ErrorType(), etEvalTerm);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->GetText(), QStringLiteral("=2*("));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch")});
}

TEST_F(EditFormTest, FormulasKeepDecimalsAndArgumentsWhenLeaving)
{
    // The comma has two meanings: in "=12*3,5" it is the decimal sign and gives 42, in
    // "=POWER(2,3)" it separates arguments and gives 8. The point is a decimal sign in "=12*3.5"
    // online, but a thousands separator in "=1.000*3" offline, which gives 3000.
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
        // Mode and type are set before entering, so the whole pass, from typing to evaluating,
        // runs under them.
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

TEST_F(EditFormTest, TheEditTextIsTheWholeValueAndLeavingItUnchangedKeepsIt)
{
    // The display format shows what it shows; the editing text is the value, and tabbing through the
    // control, or typing its editing text again, gives back the same value.
    const TDateTime day = EncodeDate(2018, 3, 5);
    // The day number gets its time as a fraction: 12:30 adds 750 of 1440 minutes.
    const TDateTime at = day + EncodeTime(12, 30, 0, 0);
    // The editing text leaves out what is zero: a date at midnight shows no time, a time without a
    // date shows no date, and seconds appear only when there are some. Numbers are written without
    // thousands separators or exponent, with enough digits to read back the same value; one third
    // needs sixteen.
    const struct {
        TNCEDataType type;
        TFormatType format;
        double value;
        const char *display; // checked when set
        const char *editing;
    } cases[] = {
        {dtDouble, fmtNumber, 1.5, "2", "1,5"},
        {dtDouble, fmtNumber, -2.5, "-3", "-2,5"},
        {dtDouble, fmtFormattedNumber, 1234.5678, "1.234,57", "1234,5678"},
        {dtDouble, fmtFormattedNumber, 1e15, nullptr, "1000000000000000"},
        {dtDouble, fmtScience, 0.00001, nullptr, "0,00001"},
        {dtDouble, fmtNumber, 1.0 / 3.0, "0", "0,3333333333333333"},
        {dtDateTime, fmtShortDate, at, "05.03.2018", "05.03.2018 12:30"},
        {dtDateTime, fmtShortDate, day, "05.03.2018", "05.03.2018"},
        {dtDateTime, fmtShortTime, at, "12:30", "05.03.2018 12:30"},
        {dtDateTime, fmtShortTime, EncodeTime(12, 30, 0, 0), "12:30", "12:30"},
        {dtDateTime, fmtMediumDate, at + EncodeTime(0, 0, 15, 0), nullptr, "05.03.2018 12:30:15"},
    };
    for (const TNCEControlMode mode : {cmOffline, cmOnline}) {
        edit->SetControlMode(mode);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.editing);
            edit->SetDataType(c.type);
            edit->SetFormatType(c.format);
            // The value is built according to the type, because both kinds of case keep theirs in
            // the same double column.
            TNCEValue value;
            if (c.type == dtDouble)
                NCEVFromDouble(value, c.value);
            else
                NCEVFromDateTime(value, c.value);
            edit->SetValue(value);
            if (c.display) {
                EXPECT_EQ(edit->GetText(), QString::fromUtf8(c.display));
            }
            enter();
            EXPECT_EQ(edit->GetText(), QString::fromUtf8(c.editing));
            leave();
            // Compares with the value set, not with the display. 1.5 is shown as "2"; if leaving
            // read the shown text, the value would silently become 2.
            EXPECT_TRUE(NCEVEqual(edit->Value(), value)) << "tabbed through";
            if (c.display) {
                EXPECT_EQ(edit->GetText(), QString::fromUtf8(c.display));
            }
            enter();
            // Typing the same text again forces it through parsing, which merely tabbing through
            // need not do.
            type(QString::fromUtf8(c.editing));
            leave();
            EXPECT_EQ(edit->ErrorType(), etNone);
            EXPECT_TRUE(NCEVEqual(edit->Value(), value)) << "typed again";
        }
    }
}

// Counts the crash reports while it lives: the crash log receives every report that reaches the crash
// layer, and a report dialog that opens is closed at once and counted. (The test runner's crash handler
// fails a test that lets an exception escape as well.)
class CrashReportWatch {
public:
    // Redirects the crash log to a temporary directory and starts looking for report dialogs. The
    // old path is kept for the destructor.
    CrashReportWatch()
    {
        savedLog = crashLogFile();
        setCrashLogFile(dir.path() + QStringLiteral("/crash.log"));
        // A modal dialog would hold up the test in its own event loop, but timers still fire
        // there, so this one can find the dialog by its title and close it. The timer is a member,
        // so it stops together with the object it uses.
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
    // The destructor body runs before the members are destroyed, so the log path is restored
    // before the temporary directory is removed.
    ~CrashReportWatch() { setCrashLogFile(savedLog); }
    // Empty also when the file was never created, which is the normal case without a report.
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
    // The crash layer sits in this application class. Under a plain application, finding no
    // reports would prove nothing.
    ASSERT_NE(dynamic_cast<CrashGuardApplication *>(QCoreApplication::instance()), nullptr);
    const char *invalid = "Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch";
    const char *division = "Die Formel enthält eine Division durch Null.";
    // The same failure can end in different states: "=LN(0)" gives etEvalTerm online but
    // etInvalidValue offline. Division by zero in an integer field has a message of its own and
    // remains etInvalidValue even online.
    const struct {
        TNCEDataType type;
        TNCEControlMode mode;
        const char *text;
        TNCEErrorType error;
        const char *message; // what the message window reports, if anything
    } cases[] = {
        {dtDateTime, cmOnline, "kw99", etInvalidValue, invalid},
        {dtDateTime, cmOffline, "kw99", etInvalidValue, invalid},
        {dtDouble, cmOnline, "=LN(0)", etEvalTerm, invalid},
        {dtDouble, cmOnline, "='a'-1", etEvalTerm, invalid},
        {dtInteger, cmOnline, "=1 DIV 0", etInvalidValue, division},
        {dtDateTime, cmOnline, "=DATE-'x'", etEvalTerm, invalid},
        {dtDouble, cmOffline, "=LN(0)", etInvalidValue, invalid},
        {dtDouble, cmOffline, "=POWER(2", etInvalidValue, invalid},
        {dtInteger, cmOffline, "='a'-1", etInvalidValue, invalid},
    };
    // Watches all cases together; dialogs and log are checked once, after the loop.
    CrashReportWatch reports;
    for (const auto &c : cases) {
        QStringList shown;
        // The handler refers to the list of this pass, so it has to be set anew each time.
        edit->OnDisplayError = [&](QObject *, const QString &message) { shown << message; };
        edit->SetControlMode(c.mode);
        edit->SetDataType(c.type);
        enter();
        type(QString::fromUtf8(c.text));
        leave();
        // Gives the 5 ms timer of the watch several ticks in which to catch a dialog.
        QTest::qWait(20);
        EXPECT_EQ(edit->ErrorType(), c.error) << c.text;
        EXPECT_EQ(shown, c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList()) << c.text;
        EXPECT_TRUE(edit->hasFocus()) << c.text;
        EXPECT_EQ(edit->EditState(), esEdit) << c.text;
        EXPECT_EQ(edit->Color(), paletteColor(acError)) << c.text;
        TNCEValue value;
        // Reading the value while the text is wrong must not throw; it yields a null value
        // instead.
        EXPECT_NO_THROW(value = edit->Value()) << c.text;
        EXPECT_EQ(value.Kind, vtNull) << c.text;
        EXPECT_NO_THROW(edit->AsDouble()) << c.text;

        // An empty text is valid again and lets the focus go.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        // The edit must be left cleanly before the next case changes its type and mode.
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
    // Closing runs the same validation as leaving. Wrong input refuses the request, and the
    // control stays open with its error state set.
    EXPECT_FALSE(edit->close());
    EXPECT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->ErrorType(), etInvalidValue);
    // The message is checked only after the event loop has run, since the refusal itself need not
    // have shown it yet.
    QTest::qWait(20);
    EXPECT_EQ(shown,
              QStringList{QStringLiteral("Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch")});

    type(QStringLiteral("=2*6"));
    // Closing also evaluates a pending formula: "=2*6" is stored as 12 before the control
    // disappears.
    EXPECT_TRUE(edit->close());
    EXPECT_FALSE(edit->isVisible());
    EXPECT_EQ(edit->ErrorType(), etNone);
    EXPECT_EQ(edit->AsInteger(), 12);

    // A control that edits nothing closes at once.
    TCustomNCEdit idle(&form);
    idle.SetDataType(dtInteger);
    idle.show();
    // This text is no integer, but the control was never entered, so there is no input to validate
    // and nothing holds up the close.
    idle.SetText(QStringLiteral("kein Wert"));
    EXPECT_TRUE(idle.close());
}

// ---- Editing in lines -------------------------------------------------------------------------------------

// Counts the Enter keys that reach a widget.
class EnterCounter : public QObject {
public:
    // Meant to be installed on the form: a key press that a child does not accept travels on to
    // its parent, so the count shows which Enter keys the edit passed on.
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        // The type is tested first because the cast is valid only for key events. The Enter key of
        // the number pad is Key_Enter and is not counted.
        if (AEvent->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(AEvent)->key() == Qt::Key_Return)
            ++count;
        // False lets the event continue, so counting does not change what the keys do.
        return false;
    }
};

TEST_F(EditFormTest, MaxLinesAboveOneEditsInLines)
{
    EXPECT_EQ(edit->LinesEditor(), nullptr);
    edit->SetText(QStringLiteral("eins"));
    edit->SetMaxLines(3);
    // The lines editor exists only while more than one line is allowed, and it takes over the text
    // already present.
    ASSERT_NE(edit->LinesEditor(), nullptr);
    EXPECT_TRUE(edit->Multiline());
    EXPECT_EQ(edit->LinesEditor()->toPlainText(), QStringLiteral("eins"));
    EXPECT_EQ(edit->LinesEditor()->geometry(), edit->ClientAreaRect());
    // A long text is kept whole.
    const QString longText = QString(40000, QLatin1Char('x')) + QStringLiteral("\nEnde");
    // A QLineEdit cuts its text at 32767 characters by default, so 40000 characters would lose
    // their end if the text were kept there alone.
    edit->SetText(longText);
    EXPECT_EQ(edit->GetText(), longText);
    EXPECT_EQ(edit->LinesEditor()->toPlainText(), longText);

    // Line breaks stored by other programs (CR LF) are shown as lines and not changed by showing them.
    edit->SetAsString(QStringLiteral("Zeile 1\r\nZeile 2"));
    EXPECT_EQ(edit->LinesEditor()->toPlainText(), QStringLiteral("Zeile 1\nZeile 2"));
    // The editor shows a plain line feed, but the stored text keeps CR LF. Reading the text back
    // from the editor would change data that nobody edited.
    EXPECT_EQ(edit->GetText(), QStringLiteral("Zeile 1\r\nZeile 2"));
    // Cleared so that the check below shows whether merely entering and leaving marks the control
    // as modified.
    edit->SetModified(false);
    enter();
    leave();
    EXPECT_FALSE(edit->Modified());
    EXPECT_EQ(edit->AsString(), QStringLiteral("Zeile 1\r\nZeile 2"));

    // Going back to one line takes the editor away, so LinesEditor() has to be asked again after a
    // change of the limit.
    edit->SetMaxLines(1);
    EXPECT_EQ(edit->LinesEditor(), nullptr);
    edit->SetMaxLines(2);
    ASSERT_NE(edit->LinesEditor(), nullptr);
    edit->SetControlType(ctCombo);
    // A combo is limited to one line: choosing the type resets MaxLines from 2 to 1 and removes
    // the editor.
    EXPECT_EQ(edit->MaxLines(), 1);
    EXPECT_EQ(edit->LinesEditor(), nullptr);
}

TEST_F(EditFormTest, LinesTakeEnterWithWantReturnsAndCtrlEnterAlways)
{
    EnterCounter formEnters;
    // The filter on the form sees the Enter keys that neither the lines editor nor the edit has
    // used up.
    form.installEventFilter(&formEnters);
    edit->SetMaxLines(3);
    QPlainTextEdit *lines = edit->LinesEditor();
    ASSERT_NE(lines, nullptr);
    enter();
    // Entering the control puts the focus in the inner editor, which is why the keys below are
    // sent to it.
    EXPECT_TRUE(lines->hasFocus());
    EXPECT_EQ(edit->EditState(), esEdit);

    QTest::keyClicks(lines, QStringLiteral("Zeile 1"));
    // Without WantReturns a plain Enter adds no line and reaches the form, where it could trigger
    // a default button.
    QTest::keyClick(lines, Qt::Key_Return);
    EXPECT_EQ(formEnters.count, 1);
    EXPECT_EQ(edit->GetText(), QStringLiteral("Zeile 1"));
    // Ctrl+Enter breaks the line even while WantReturns is off, and the form does not get to see
    // it.
    QTest::keyClick(lines, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(lines, QStringLiteral("Zeile 2"));
    edit->SetWantReturns(true);
    QTest::keyClick(lines, Qt::Key_Return);
    QTest::keyClicks(lines, QStringLiteral("Zeile 3"));
    // Still 1: neither Ctrl+Enter nor the Enter taken with WantReturns was passed on.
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
    // Tab leaves the control instead of inserting a tab character, so it starts the same
    // validation as in a single-line edit.
    QTest::keyClick(lines, Qt::Key_Tab);
    QTest::qWait(20);
    EXPECT_EQ(shown,
              QStringList{QStringLiteral("Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch")});
    EXPECT_EQ(edit->ErrorType(), etInvalidValue);
    // The focus has to return to the inner editor, not just to the control around it, so that
    // typing can continue.
    EXPECT_TRUE(lines->hasFocus());

    // Selecting everything makes the formula replace the rejected "a12" instead of being appended
    // to it.
    lines->selectAll();
    QTest::keyClicks(lines, QStringLiteral("=6*7"));
    QTest::keyClick(lines, Qt::Key_Tab);
    QTest::qWait(20);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(edit->ErrorType(), etNone);
    EXPECT_EQ(edit->AsInteger(), 42);
    // The result replaces the formula in the editor as well, so text and value agree after
    // leaving.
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
    // "mfg" starts the second line: the search for the word must stop at the line break, or
    // "Gruss" would become part of it.
    QTest::keyClicks(lines, QStringLiteral("mfg x"));
    AutoReplaceList()->clear();
    EXPECT_EQ(edit->GetText(), QString::fromUtf8("Gruss\nMit freundlichen Grüßen x"));

    // Editing switched off: keys change nothing.
    edit->SetAllowEditing(false);
    QTest::keyClicks(lines, QStringLiteral("abc"));
    // WantReturns is still on, so without the block by AllowEditing this Enter would add a line.
    QTest::keyClick(lines, Qt::Key_Return);
    EXPECT_EQ(edit->GetText(), QString::fromUtf8("Gruss\nMit freundlichen Grüßen x"));
    edit->SetAllowEditing(true);

    // Read-only follows the control.
    edit->SetReadOnly(true);
    // The inner editor has a read-only flag of its own and has to follow the control in both
    // directions.
    EXPECT_TRUE(lines->isReadOnly());
    edit->SetReadOnly(false);
    EXPECT_FALSE(lines->isReadOnly());
}

TEST_F(EditFormTest, EmptyMandatoryFieldNamesItsLabel)
{
    auto *label = new QLabel(QStringLiteral("Nachname:"), &form);
    // The buddy link is how the control finds its label. The message uses the caption without the
    // colon, "Nachname" for "Nachname:".
    label->setBuddy(edit);
    edit->SetAllowNull(false);
    QString message;
    EXPECT_FALSE(edit->ValidateValue(message));
    EXPECT_EQ(message, QStringLiteral("Das Feld Nachname darf keinen leeren Inhalt haben !"));
    EXPECT_EQ(edit->ErrorType(), etInvalidValue);

    // With the label gone the message falls back to "edtTest"; the control must not hold on to the
    // deleted label.
    delete label;
    EXPECT_FALSE(edit->ValidateValue(message));
    EXPECT_EQ(message, QStringLiteral("Das Feld edtTest darf keinen leeren Inhalt haben !"));

    // A validator may accept the empty value.
    edit->OnValidate = [](QObject *, const TNCEValue &, QString &) { return true; };
    // The answer of the handler overrides the rule against empty values, although AllowNull is
    // still false.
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
    // The value is stored before OnAfterUpdate runs, and OnExit comes last, so an exit handler
    // already sees the new value. OnBeforeUpdate has a handler here but does not occur in this
    // sequence.
    EXPECT_EQ(events, QStringList({"enter", "change", "after", "exit"}));
}

TEST_F(EditFormTest, EndEditValidatesWithoutLeaving)
{
    edit->SetDataType(dtInteger);
    enter();
    type(QStringLiteral("42"));
    EXPECT_EQ(edit->AsInteger(), 42); // the typed text is read while editing
    // EndEdit runs the validation without moving the focus, so the user can go on typing.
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
    // The state is passed on to the buddy label, so the caption is greyed together with its field.
    edit->setEnabled(false);
    EXPECT_FALSE(label->isEnabled());
    EXPECT_EQ(edit->Color(), paletteColor(acDisabled));
    edit->setEnabled(true);
    // One call for each change, with the new state as argument.
    EXPECT_EQ(changes, std::vector<bool>({false, true}));
}

TEST_F(EditFormTest, EditingOffIgnoresKeys)
{
    edit->SetAllowEditing(false);
    // The control can still be entered; only the input is ignored.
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
    // The form is modal and blocks the code that opened it. The timer keeps firing inside its
    // event loop and presses OK there; without it the test would hang.
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *form = qobject_cast<TValidateSingleForm *>(window);
            // A form that is hidden, perhaps already answered, is passed over, so its button is
            // not clicked again.
            if (form && form->isVisible()) {
                // The text is read before the click, because OK closes the form.
                shownText = form->lblInfo()->Caption();
                form->cmdOk()->click();
            }
        }
    });
    answer.start();
    enter();
    type(QStringLiteral("x1"));
    leave();
    // Leaves time for a message shown only after leaving, and for at least one 20 ms tick to
    // answer it.
    QTest::qWait(50);
    answer.stop();
    EXPECT_EQ(shownText, QStringLiteral("Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch"));
    // The message is used up by showing it in the form, just as when a handler receives it.
    EXPECT_EQ(edit->PendingMessage(), QString());
}

// ---- Smart help
// ---------------------------------------------------------------------------------------------

class SmartHelpTest : public EditFormTest {
protected:
    void SetUp() override
    {
        // The base set-up has to be called explicitly, as this override replaces it.
        EditFormTest::SetUp();
        for (const char *id : {"Edit.Copy", "Edit.Paste", "Edit.Cut", "Edit.SetDefault", "Edit.SetAsDefault",
                               "Edit.SetAsSystemDefault", "Wizards.SearchHelper", "Wizards.DateWizard"}) {
            const QString name = QString::fromLatin1(id);
            // Each name is split at the dot: "Edit.Copy" becomes an item of the group "Edit" with
            // the data class "Copy".
            TSmartHelpItem *item = SmartHelpContainer()->CreateItem(name.section(QLatin1Char('.'), 0, 0));
            item->SetDataClass(name.section(QLatin1Char('.'), 1));
            SmartHelpContainer()->AddItem(item);
        }
    }
    // The container is shared by all tests of the program, so the items must not stay in it.
    void TearDown() override { SmartHelpContainer()->Clear(); }

    QStringList registered() const
    {
        QStringList ids;
        for (int i = 0; i < SmartHelpRegister()->Count(); ++i)
            ids << SmartHelpRegister()->GetCallbackItem(i)->ID();
        // Sorted, so the comparisons do not depend on the order in which the commands were
        // registered.
        ids.sort();
        return ids;
    }
};

TEST_F(SmartHelpTest, CommandsFollowFocusModeAndSelection)
{
    // Gives Edit.Paste something to paste, independent of what the clipboard held before.
    QGuiApplication::clipboard()->setText(QStringLiteral("Zwischenablage"));
    edit->SetDataField(QStringLiteral("Name"));
    edit->SetFilterOperations(AllFilterOperations);
    edit->SetControlMode(cmSearch);
    edit->SetText(QStringLiteral("Meier"));
    enter();
    edit->selectAll();
    // Registers the commands anew for the current state, because the selection was changed by code
    // after entering.
    edit->CheckSmartHelp();
    // Copy and Cut come with the selection, the search helper with search mode.
    EXPECT_EQ(registered(), QStringList({"Edit.Copy", "Edit.Cut", "Edit.Paste", "Wizards.SearchHelper"}));

    leave();
    // Leaving withdraws all commands, so none can act on a control that is no longer being edited.
    EXPECT_EQ(registered(), QStringList());

    edit->SetControlMode(cmOnline);
    edit->SetDataType(dtDateTime);
    enter();
    edit->deselect();
    edit->CheckSmartHelp();
    // Without a selection Copy and Cut are gone. Online mode brings the default value commands
    // instead of the search helper, and the date type brings the date wizard.
    EXPECT_EQ(registered(), QStringList({"Edit.Paste", "Edit.SetAsDefault", "Edit.SetAsSystemDefault",
                                         "Edit.SetDefault", "Wizards.DateWizard"}));
    const TsmCallbackItem *wizard = nullptr;
    for (int i = 0; i < SmartHelpRegister()->Count(); ++i) {
        if (SmartHelpRegister()->GetCallbackItem(i)->ID() == QStringLiteral("Wizards.DateWizard"))
            wizard = SmartHelpRegister()->GetCallbackItem(i);
    }
    // The item belongs to the register and is therefore used before leave() empties it.
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->WizardClass(), QStringLiteral("TSmartHelpNCECalendarWizardForm"));
    leave();
}

TEST_F(SmartHelpTest, SaveCommandsHandTheDefaultNameToTheHook)
{
    QStringList saved;
    struct Saver {
        // Points to the list of the test, so what the hook saves can be checked after the call.
        QStringList *saved;
        void save(QObject *, const QString &name, const QString &text, int tag)
        {
            *saved << name + QLatin1Char('|') + text + QLatin1Char('|') + QString::number(tag);
        }
    } saver{&saved};
    // The hook is global and refers to the local saver, so it has to be cleared before this
    // function ends.
    defaultValueHooks().SaveDefaultValueHook =
        MethodRef<void(QObject *, const QString &, const QString &, int)>::of<&Saver::save>(&saver);
    edit->SetDataField(QStringLiteral("Name"));
    edit->SetDataFieldSub(QStringLiteral("Sub"));
    edit->SetDefaultNamePrefixString(QStringLiteral("P"));
    edit->SetAsString(QStringLiteral("Meier"));
    // Entering registers the commands, so the loop below has something to find and activate.
    enter();
    for (int i = 0; i < SmartHelpRegister()->Count(); ++i) {
        const TsmCallbackItem *item = SmartHelpRegister()->GetCallbackItem(i);
        if (item->ID() == QStringLiteral("Edit.SetAsSystemDefault"))
            item->DoActivateItem(nullptr, QString());
    }
    defaultValueHooks().SaveDefaultValueHook.clear();
    // The name is joined by dots from a class name, the data field, the sub field and the prefix
    // string, which comes last despite its name. The text and the tag 0 follow, separated by the
    // bars that the saver adds.
    EXPECT_EQ(saved, QStringList({"QWidget.Name.Sub.P|Meier|0"}));
    leave();
}

} // namespace
