/*
 * Drives the combo side of TCustomPolyInput through real Qt widgets: a form holds the control and
 * a plain line edit, and moving focus between the two triggers the control's enter and leave
 * steps. Record sources supply the list that text is matched against, either small string lists or
 * a generated source that counts its moves. Tests send keys, mouse events or control messages,
 * then read back text, value, list window and the messages the form received. The default-value
 * hooks are global, so the fixture resets them after each test. A derived fixture binds the same
 * control to a field in a temporary SQLite database to check editing and posting.
 */
#include "controls/cPolyInput.h"

#include "base/testing/MessageRecorder.h"
#include "base/testing/NCEValues.h"
#include "controls/mvuPostDataSet.h"
#include "platform/db/SqliteConnection.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/DateTime.h"
#include "platform/testing/TestSupport.h"

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <climits>
#include <map>

namespace {

using namespace mv;
using mv::testing::dateValue;
using mv::testing::doubleValue;
using mv::testing::intValue;
using mv::testing::textValue;

// A form that answers the control's owner messages and records them.
class OwnerForm : public QWidget {
public:
    // Result per message code. A code without an entry gets 0, which the control takes as "not
    // handled" for UM_PI_SAVE, so a test only sets the codes it wants the owner to take over.
    std::map<int, qintptr> answers;
    QList<int> received;
    // Overwritten by each control message, so it belongs to received.last() and not to earlier
    // entries.
    qintptr lastLParam = 0;

protected:
    bool event(QEvent *AEvent) override
    {
        // The cast picks out the control's own messages by type, and everything else goes on to
        // QWidget. Returning true marks the message as consumed, so the answer reaches the sender
        // only through Result.
        if (auto *message = dynamic_cast<TControlMessage *>(AEvent)) {
            received << message->message();
            lastLParam = message->lParam();
            const auto it = answers.find(message->message());
            message->Result = it == answers.end() ? 0 : it->second;
            return true;
        }
        return QWidget::event(AEvent);
    }
};

// A source of generated records (bookmark = number) that counts how often it is asked to move, so tests
// can see that the list never walks the whole source.
class NumberSource : public TPIData {
public:
    // ACount must be at least 1. With 0, DSMoveLast would name record -1 and the std::clamp in
    // DSMoveBy would get an upper bound below its lower one, which the standard does not allow.
    explicit NumberSource(int ACount) : count(ACount)
    {
        // Column 0 is the hidden integer key and column 1 the shown text. The width of 150 is what
        // the list width test expects when no list width has been set.
        TPIColumn *key = AddColumn();
        key->SetDataType(dtInteger);
        key->SetVisible(false);
        TPIColumn *text = AddColumn();
        text->SetWidth(150);
        SetKeyColumn(0);
    }
    TNCEValue DSGetValueCell(int ACol, const QString &ABookmark) override
    {
        const int n = ABookmark.toInt();
        // The number is padded to five digits, so record 42 reads "Eintrag 00042". DSSeekText
        // depends on this format.
        return ACol == 0 ? intValue(n)
                         : textValue(QStringLiteral("Eintrag %1").arg(n, 5, 10, QLatin1Char('0')));
    }
    QString DSMoveFirst() override { return QStringLiteral("0"); }
    QString DSMoveLast() override { return QString::number(count - 1); }
    QString DSMoveBy(const QString &ABookmark, int pintDistance) override
    {
        // Only relative moves are counted. Jumps to the first or last record and seeks do not add
        // to the total.
        ++moves;
        // A move past either end stops at the end record instead of returning an empty bookmark.
        // With 100 records, moving by 7 from 96 gives 99.
        return QString::number(std::clamp(ABookmark.toInt() + pintDistance, 0, count - 1));
    }
    int DSRecordCount() override { return count; }
    QString DSSeekText(int, const QString &AText, bool) override
    {
        if (AText.isEmpty())
            return QString();
        bool ok = false;
        // "Eintrag " is eight characters long, so the rest is the number: "Eintrag 00042" gives
        // 42. Text that is not followed by a number, or a number outside the source, finds
        // nothing. The column and the flag argument are ignored.
        const int n = AText.mid(8).toInt(&ok);
        return ok && n >= 0 && n < count ? QString::number(n) : QString();
    }
    QString DSSeekValue(int, const TNCEValue &AValue) override
    {
        return AValue.Kind == vtInt && AValue.intValue >= 0 && AValue.intValue < count
                   ? QString::number(AValue.intValue)
                   : QString();
    }
    int count;
    int moves = 0;
};

// Records the source's record actions.
struct RecordActions {
    void insert(TPIData *, TPIControlHandle) { ++inserts; }
    void edit(TPIData *, QObject *, TPIControlHandle, int64_t) { ++edits; }
    int inserts = 0;
    int edits = 0;
};

// Default values kept in a map, installed as the default-value hooks.
struct DefaultStore {
    bool exists(QObject *, const QString &Name, int Tag) { return values.count({Name, Tag}) > 0; }
    // operator[] adds an empty entry when the key is missing, so a load without a prior exists
    // check returns empty text and also makes the store non-empty.
    void load(QObject *, const QString &Name, QString &Text, int Tag) { Text = values[{Name, Tag}]; }
    void save(QObject *, const QString &Name, const QString &Text, int Tag) { values[{Name, Tag}] = Text; }
    void remove(QObject *, const QString &Name, int Tag) { values.erase({Name, Tag}); }
    // Keyed by default name and tag together, so the same name can hold separate values under
    // different tags. The tests use tag -1.
    std::map<std::pair<QString, int>, QString> values;
};

class PolyInputTest : public mv::testing::GermanSettingsTest {
protected:
    void SetUp() override
    {
        auto *layout = new QVBoxLayout(&form);
        edit = new TCustomPolyInput(&form);
        edit->setObjectName(QStringLiteral("edtOrt"));
        other = new QLineEdit(&form);
        layout->addWidget(edit);
        layout->addWidget(other);
        cities.AddColumn();
        cities.DataList().add(QStringLiteral("Graz"));
        cities.DataList().add(QStringLiteral("Wien"));
        cities.DataList().add(QStringLiteral("Wels"));
        form.show();
        form.activateWindow();
        // Keyboard focus only works in an active window, and enter() and leave() rely on focus
        // changes, so the set-up fails here if activation does not happen in time.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // Puts the focus outside the control so that enter() causes a real focus change. Setting
        // focus on a widget that already has it would not run the enter step.
        other->setFocus();
    }
    void TearDown() override
    {
        // The control is a child of the form, and the form is destroyed after cities and persons
        // because members go in reverse order of declaration. Deleting the control here keeps it
        // from outliving the fixture's sources.
        delete edit;
        edit = nullptr;
        // The hooks are global and bound to a DefaultStore that is local to one test. Resetting
        // them keeps the next test from calling into an object that no longer exists.
        defaultValueHooks() = DefaultValueHookSet();
    }

    void useCities(bool LimitToList, bool AutoExpand)
    {
        edit->SetControlType(ctCombo);
        edit->SetPopupData(&cities);
        edit->SetLimitToList(LimitToList);
        edit->SetAutoExpand(AutoExpand);
    }
    void enter()
    {
        edit->setFocus(Qt::TabFocusReason);
        // A failed ASSERT leaves only this helper, not the calling test, which runs on with the
        // failure recorded.
        ASSERT_TRUE(edit->hasFocus());
    }
    void leave()
    {
        other->setFocus(Qt::TabFocusReason);
        // Runs whatever the focus change has posted before the caller checks its expectations.
        QCoreApplication::processEvents();
    }
    bool toValue(const QString &Text, TNCEValue &Value)
    {
        // Converts with the control's current data type, so a test must set the type first. The
        // result goes to Value and the return value tells whether the text was accepted.
        return edit->InputToValue(edit->DataType(), Text, Value);
    }
    QString toText(const TNCEValue &Value, TNCEEditState State = esEdit)
    {
        QString text;
        edit->ValueToText(State, edit->DataType(), text, Value);
        return text;
    }
    // Names over hidden integer keys: 7 Huber, 9 Meier.
    void usePersons()
    {
        // The separator splits each added line into columns: "7;Huber" becomes key 7 and name
        // Huber. With the integer data type the control's value is the hidden key while its text
        // is the name.
        persons.SetSepChar(QLatin1Char(';'));
        persons.AddColumn()->SetDataType(dtInteger);
        persons.GetColumn(0)->SetVisible(false);
        persons.AddColumn();
        persons.DataList().add(QStringLiteral("7;Huber"));
        persons.DataList().add(QStringLiteral("9;Meier"));
        edit->SetDataType(dtInteger);
        edit->SetControlType(ctCombo);
        edit->SetPopupData(&persons);
    }

    OwnerForm form;
    TCustomPolyInput *edit = nullptr;
    QLineEdit *other = nullptr;
    TPIStringList cities;
    TPIStringList persons;
};

// ---- Value and text ---------------------------------------------------------------------------------------

TEST_F(PolyInputTest, Defaults)
{
    EXPECT_EQ(edit->DropDownCount(), 8);
    EXPECT_EQ(edit->ListWidth(), -1);
    EXPECT_EQ(edit->ItemHeight(), 16);
    EXPECT_TRUE(edit->DisplayUnit());
    // A width this small is ignored and the old setting of -1 stays, whereas 200 is taken.
    edit->SetListWidth(5);
    EXPECT_EQ(edit->ListWidth(), -1);
    edit->SetListWidth(200);
    EXPECT_EQ(edit->ListWidth(), 200);
}

TEST_F(PolyInputTest, TextToValueWithSource)
{
    useCities(false, false);
    struct Case {
        bool limitToList;
        bool allowNull;
        QString text;
        bool ok;
        TNCEValue value;
    };
    // Matching ignores case but returns the list's spelling, so "wien" becomes "Wien". An unlisted
    // "Linz" fails under LimitToList and passes as typed without it. Blank text counts as empty
    // and gives null when AllowNull is set.
    const Case cases[] = {
        {true, false, QStringLiteral("wien"), true, textValue(QStringLiteral("Wien"))},
        {true, false, QStringLiteral("Linz"), false, TNCEValue()},
        {true, true, QStringLiteral("  "), true, TNCEValue()},
        {false, false, QStringLiteral("Linz"), true, textValue(QStringLiteral("Linz"))},
    };
    for (const Case &c : cases) {
        edit->SetLimitToList(c.limitToList);
        edit->SetAllowNull(c.allowNull);
        TNCEValue value;
        EXPECT_EQ(toValue(c.text, value), c.ok) << c.text.toStdString();
        EXPECT_TRUE(NCEVSame(value, c.value)) << c.text.toStdString();
    }
}

TEST_F(PolyInputTest, IntegerKeysAndUnitsWithSource)
{
    usePersons();

    TNCEValue value;
    // Converts in both directions through the source: the name Meier gives key 9, and key 7 gives
    // the name Huber.
    ASSERT_TRUE(toValue(QStringLiteral("Meier"), value));
    EXPECT_TRUE(NCEVSame(value, intValue(9)));
    EXPECT_EQ(toText(intValue(7)), QStringLiteral("Huber"));

    // Not in the list: the typed edit's text without LimitToList, nothing with it or for an empty value.
    EXPECT_EQ(toText(intValue(42)), QStringLiteral("42"));
    EXPECT_EQ(toText(TNCEValue()), QString());
    edit->SetLimitToList(true);
    EXPECT_EQ(toText(intValue(42)), QString());

    edit->SetValueUnit(QStringLiteral("Stk"));
    // In display state the unit follows the list text after a space. The unit is not part of the
    // value, which stays 7.
    EXPECT_EQ(toText(intValue(7), esDisplay), QStringLiteral("Huber Stk"));
    edit->SetDisplayUnit(false);
    EXPECT_EQ(toText(intValue(7), esEdit), QStringLiteral("Huber"));
}

TEST_F(PolyInputTest, UnreadableTextOutsideTheListIsInvalid)
{
    usePersons();
    edit->SetLimitToList(false);
    edit->SetAllowNull(true);
    struct Case {
        TNCEDataType type;
        QString text;
        bool ok;
        TNCEValue value;
    };
    // The list is tried along with the normal typed conversion: "Meier" gives its key 9, "42" is
    // read as a number although no such key exists, and "=2*3" is calculated to 6. "=2*" is
    // incomplete and 31.02. is no calendar day, so both fail. The decimal comma comes from the
    // German settings.
    const Case cases[] = {
        {dtInteger, QStringLiteral("Meier"), true, intValue(9)},
        {dtInteger, QStringLiteral("42"), true, intValue(42)},
        {dtInteger, QStringLiteral("=2*3"), true, intValue(6)},
        {dtInteger, QStringLiteral("abc"), false, TNCEValue()},
        {dtInteger, QStringLiteral("=2*"), false, TNCEValue()},
        {dtInteger, QStringLiteral(" "), true, TNCEValue()},
        {dtDouble, QStringLiteral("2,5"), true, doubleValue(2.5)},
        {dtDouble, QStringLiteral("zwei"), false, TNCEValue()},
        {dtDateTime, QStringLiteral("15.01.2020"), true, dateValue(EncodeDate(2020, 1, 15))},
        {dtDateTime, QStringLiteral("31.02.2020"), false, TNCEValue()},
    };
    for (const Case &c : cases) {
        edit->SetDataType(c.type);
        // Starts with a non-null value to prove that a failed conversion resets the output to null
        // and does not leave the caller's old content in place.
        TNCEValue value = intValue(1);
        EXPECT_EQ(toValue(c.text, value), c.ok) << c.text.toStdString();
        EXPECT_TRUE(NCEVSame(value, c.value)) << c.text.toStdString();
    }

    // Through the control: the error state and the focus kept, as in the plain typed edit.
    edit->SetDataType(dtInteger);
    QStringList shown;
    edit->OnDisplayError = [&](QObject *, const QString &message) { shown << message; };
    enter();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("abc"));
    leave();
    // The focus returns to the control only after the leave step has rejected the text, so the
    // event loop needs time to run before the focus is checked.
    QTest::qWait(20);
    EXPECT_EQ(edit->ErrorType(), etInvalidValue);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(shown,
              QStringList{QStringLiteral("Der eingegebene Ausdruck ist inhaltlich oder syntaktisch falsch")});
    // The rejected text never becomes a value, so the control still holds null.
    EXPECT_EQ(edit->Value().Kind, vtNull);
}

TEST_F(PolyInputTest, BooleanTextsGiveJN)
{
    TPIStringList yesNo;
    yesNo.AddColumn();
    yesNo.DataList().add(QStringLiteral("Ja"));
    yesNo.DataList().add(QStringLiteral("Nein"));
    edit->SetFormatType(fmtTextShortBool);
    edit->SetPopupData(&yesNo);
    edit->SetLimitToList(true);
    // "wahr" and "falsch" are not in the list, yet they pass under LimitToList because the boolean
    // format turns them into J and N. "Ja" is a list entry and comes back as listed, not shortened
    // to J.
    const std::pair<const char *, const char *> cases[] = {{"wahr", "J"}, {"falsch", "N"}, {"Ja", "Ja"}};
    for (const auto &[text, expected] : cases) {
        TNCEValue value;
        ASSERT_TRUE(toValue(QString::fromUtf8(text), value)) << text;
        EXPECT_TRUE(NCEVSame(value, textValue(QString::fromUtf8(expected)))) << text;
    }
}

// A combo without a source falls back to the conversion of its data type, here a German date.
// Empty text succeeds with null, while text that is no date fails.
TEST_F(PolyInputTest, WithoutSourceTheTypedEditConverts)
{
    edit->SetDataType(dtDateTime);
    edit->SetControlType(ctCombo);
    enter();
    TNCEValue value;
    edit->setText(QStringLiteral("15.01.2020"));
    ASSERT_TRUE(toValue(QStringLiteral("15.01.2020"), value));
    EXPECT_TRUE(NCEVSame(value, dateValue(EncodeDate(2020, 1, 15))));
    EXPECT_TRUE(toValue(QString(), value));
    EXPECT_EQ(value.Kind, vtNull);
    EXPECT_FALSE(toValue(QStringLiteral("kein Datum"), value));
}

TEST_F(PolyInputTest, LimitToListValidationShowsListMessage)
{
    useCities(true, false);
    edit->SetAllowNull(true);
    mv::testing::MessageRecorder messages;
    QString message;
    TNCEValue value;
    // Validate returns the text in its last argument and also shows it, so the recorder has to
    // exist before the call.
    EXPECT_FALSE(edit->Validate(QStringLiteral("Linz"), value, message));
    EXPECT_EQ(message, QStringLiteral("Die Eingabe \"Linz\" entspricht keinem Eintrag der Liste! Es sind nur "
                                      "Einträge aus der Liste erlaubt!"));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, message);
    EXPECT_EQ(messages.last().kind, mkInformation);

    message.clear();
    // Neither a listed text nor an empty one under AllowNull shows anything, so the count stays at
    // the one message from "Linz".
    EXPECT_TRUE(edit->Validate(QStringLiteral("Wels"), value, message));
    EXPECT_TRUE(edit->Validate(QString(), value, message));
    EXPECT_EQ(messages.count(), 1);
}

TEST_F(PolyInputTest, EmptyTextWithAllowNullLeavesNull)
{
    useCities(true, false);
    edit->SetAllowNull(true);
    // Starts from a listed value so that the null at the end proves that deleting the text cleared
    // it, not that it was never set.
    edit->SetAsString(QStringLiteral("Wien"));
    mv::testing::MessageRecorder messages;
    enter();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->GetText(), QString());
    leave();
    EXPECT_EQ(edit->Value().Kind, vtNull);
    // Under LimitToList an empty text matches no record, but AllowNull lets it through: leaving
    // raises no list message, neither pending nor shown.
    EXPECT_TRUE(edit->PendingMessage().isEmpty());
    EXPECT_EQ(messages.count(), 0);
}

// ---- Keys -------------------------------------------------------------------------------------------------

TEST_F(PolyInputTest, UpAndDownStepThroughTheSource)
{
    useCities(true, false);
    enter();
    // From an empty text the first key lands on the first record, even with Up. At the last record
    // Down stays on Wels. Each step sets the value at once, without leaving the control, and
    // selects the whole text.
    const std::pair<Qt::Key, const char *> steps[] = {
        {Qt::Key_Up, "Graz"},   {Qt::Key_Down, "Wien"}, {Qt::Key_Down, "Wels"},
        {Qt::Key_Down, "Wels"}, {Qt::Key_Up, "Wien"},
    };
    for (const auto &[key, expected] : steps) {
        QTest::keyClick(edit, key);
        EXPECT_EQ(edit->GetText(), QString::fromUtf8(expected));
        EXPECT_TRUE(NCEVSame(edit->Value(), textValue(QString::fromUtf8(expected))));
        EXPECT_EQ(edit->selectedText(), edit->GetText());
    }
}

TEST_F(PolyInputTest, TypeAheadCompletesFromTheSource)
{
    useCities(false, true);
    enter();
    QTest::keyClicks(edit, QStringLiteral("W"));
    // "W" completes to Wien, the first match in source order. The added "ien" is selected with the
    // cursor at 1, so the next key replaces it: "e" makes the typed part "We", which matches Wels
    // instead.
    EXPECT_EQ(edit->GetText(), QStringLiteral("Wien"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("ien"));
    EXPECT_EQ(edit->cursorPosition(), 1);
    QTest::keyClicks(edit, QStringLiteral("e"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("Wels"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("ls"));
    // Only the typed characters count here, not the completed rest, and they are what the next
    // search is based on.
    EXPECT_EQ(edit->TypedAheadText(), QStringLiteral("We"));
}

TEST_F(PolyInputTest, TypeAheadWithLimitToListRefusesUnknownText)
{
    useCities(true, true);
    enter();
    QTest::keyClicks(edit, QStringLiteral("Gr"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("Graz"));
    EXPECT_EQ(edit->selectedText(), QStringLiteral("az"));
    // "Grx" would match no record, so the key is refused and the completed text from before stays.
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("Graz"));

    // Without AutoExpand a found record leaves the typed text as it is.
    edit->SetAutoExpand(false);
    edit->setText(QString());
    QTest::keyClicks(edit, QStringLiteral("We"));
    EXPECT_EQ(edit->GetText(), QStringLiteral("We"));
    EXPECT_EQ(edit->cursorPosition(), 2);
}

TEST_F(PolyInputTest, KeyDownActionCanTakeTheKey)
{
    useCities(true, false);
    enter();
    QList<int> keys;
    edit->OnKeyDownAction = [&](QObject *, int Key, bool &Handled) {
        keys << Key;
        // The action runs before the control's own handling. Taking Up leaves the text empty,
        // where an untaken Up would have stepped to Graz. Down is passed on and does step.
        Handled = Key == Qt::Key_Up;
    };
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->GetText(), QString());
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->GetText(), QStringLiteral("Graz"));
    EXPECT_EQ(keys, (QList<int>{Qt::Key_Up, Qt::Key_Down}));
}

TEST_F(PolyInputTest, CtrlCommandsGoToTheOwner)
{
    useCities(true, false);
    enter();
    // Ctrl+T is forwarded to the owner, with a pointer to the sending control in the lParam so
    // that one owner can tell several controls apart.
    QTest::keyClick(edit, Qt::Key_T, Qt::ControlModifier);
    ASSERT_FALSE(form.received.isEmpty());
    EXPECT_EQ(form.received.last(), UM_PI_OWNERCOMMAND);
    EXPECT_EQ(form.lastLParam, reinterpret_cast<qintptr>(edit));

    // Shift+Esc asks the owner to cancel.
    form.received.clear();
    QTest::keyClick(edit, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(form.received.contains(UM_PI_CANCEL));
    // The cancel request must not leave a character from the Escape key in the text.
    EXPECT_EQ(edit->GetText(), QString());
}

TEST_F(PolyInputTest, CtrlNInsertsThroughTheSourceWithoutControlCharacter)
{
    useCities(false, false);
    RecordActions actions;
    cities.OnInsertRecord = TPIRecordActionEvent::of<&RecordActions::insert>(&actions);
    enter();
    edit->setText(QStringLiteral("Gr"));
    QTest::keyClick(edit, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(actions.inserts, 1);
    // Qt key events for Ctrl combinations can carry a control character as text. The unchanged
    // "Gr" shows that it was not inserted.
    EXPECT_EQ(edit->GetText(), QStringLiteral("Gr"));

    // Ctrl+E without a source only beeps.
    edit->SetPopupData(nullptr);
    QTest::keyClick(edit, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(edit->GetText(), QStringLiteral("Gr"));
}

TEST_F(PolyInputTest, CtrlDGivesTodayExceptInSearchMode)
{
    // Fixes the current time at 14:30 on 5 March 2024, so the expected results do not depend on
    // when the test runs.
    ScopedClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 30)));
    edit->SetDataType(dtDateTime);
    enter();
    QTest::keyClick(edit, Qt::Key_D, Qt::ControlModifier);
    // Ctrl+D sets the date alone, without the 14:30 of the clock.
    EXPECT_DOUBLE_EQ(edit->AsDateTime(), EncodeDate(2024, 3, 5));

    edit->SetAsDateTime(EncodeDate(2020, 1, 2));
    QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Z keeps the date already entered and adds the current time: 2 January 2020 becomes 2
    // January 2020, 14:30. The comparison allows a small difference because date and time share
    // one floating-point number.
    EXPECT_NEAR(edit->AsDateTime(), EncodeDateTime(2020, 1, 2, 14, 30, 0, 0), 1e-6);

    // The mode is changed while the control is out of focus, and entering again then starts in
    // search mode, where Ctrl+D must not fill in a date.
    leave();
    edit->SetControlMode(cmSearch);
    enter();
    edit->setText(QString());
    QTest::keyClick(edit, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(edit->GetText(), QString());
}

// ---- Drop-down --------------------------------------------------------------------------------------------

TEST_F(PolyInputTest, F4OpensAListOfAtMostTheRecordCount)
{
    useCities(true, false);
    edit->SetAsString(QStringLiteral("Wien"));
    enter();
    QTest::keyClick(edit, Qt::Key_F4);
    TPopupListbox *list = edit->PopupListbox();
    ASSERT_NE(list, nullptr);
    // The source has three records, so the list shows three rows and not the default eight, and
    // needs no scroll bar. The extra 2 in the height is the border, one pixel above and one below
    // the rows.
    EXPECT_EQ(list->RowCount(), 3);
    EXPECT_TRUE(list->VerticalScrollBar()->isHidden());
    EXPECT_EQ(list->height(), 3 * list->ItemHeight() + 2);
    EXPECT_EQ(list->width(), edit->width());
    EXPECT_EQ(list->ItemIndex(), cities.SeekText(QStringLiteral("Wien")));
    EXPECT_EQ(list->pos(), edit->mapToGlobal(QPoint(0, edit->height())));
    QTest::keyClick(edit, Qt::Key_F4);
    // The second F4 closes the list, so the pointer fetched earlier must not be used after this.
    EXPECT_EQ(edit->PopupListbox(), nullptr);
}

TEST_F(PolyInputTest, ListWidthAndPlacementAboveAtTheScreenBottom)
{
    NumberSource numbers(100);
    edit->SetDataType(dtInteger);
    edit->SetControlType(ctCombo);
    edit->SetPopupData(&numbers);
    const QRect work = edit->screen()->availableGeometry();
    // Puts the form's last pixel row on the last row of the work area. QRect::bottom() is
    // inclusive, hence the + 1. With no room left below the control, the list has to open above
    // it.
    form.move(work.left() + 10, work.bottom() - form.height() + 1);
    QCoreApplication::processEvents();
    enter();
    edit->DoDropDown();
    TPopupListbox *list = edit->PopupListbox();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->RowCount(), 8);
    // Without a set list width the list takes the source's column width of 150, but is never
    // narrower than the control.
    EXPECT_EQ(list->width(), std::max(150, edit->width()));
    // The lower edge of the list meets the upper edge of the control.
    EXPECT_EQ(list->y(), edit->mapToGlobal(QPoint(0, 0)).y() - list->height());
    edit->CloseUp();

    // Changed while the list is closed, and checked on the newly opened one: a set width replaces
    // the calculated one.
    edit->SetListWidth(200);
    edit->DoDropDown();
    ASSERT_NE(edit->PopupListbox(), nullptr);
    EXPECT_EQ(edit->PopupListbox()->width(), 200);
}

TEST_F(PolyInputTest, ListMovesRecordByRecord)
{
    NumberSource numbers(100000);
    edit->SetDataType(dtInteger);
    edit->SetControlType(ctCombo);
    edit->SetPopupData(&numbers);
    edit->SetAsInteger(500);
    enter();
    edit->DoDropDown();
    TPopupListbox *list = edit->PopupListbox();
    ASSERT_NE(list, nullptr);
    // DisplayList holds one record more than the window on each side. Index 0 is the record above
    // it, 1 to 8 are the visible rows 500 to 507, and 9 is the record below, 508.
    EXPECT_EQ(list->TopRecord(), QStringLiteral("500"));
    EXPECT_EQ(list->DisplayList()[0], QStringLiteral("499"));
    EXPECT_EQ(list->DisplayList()[9], QStringLiteral("508"));

    list->SetItemIndex(list->DisplayList()[8]);
    // A page is one row less than the window, so one record stays in view. From 507 in the last
    // row, 7 records further is 514, and the old bottom record 507 becomes the top.
    list->MoveSelection(Qt::Key_PageDown);
    EXPECT_EQ(list->TopRecord(), QStringLiteral("507"));
    EXPECT_EQ(list->ItemIndex(), QStringLiteral("514"));
    const int zone = list->RowCount() * list->ItemHeight();
    // The scroll bar does not show the record number. It works in zones of one window height: 0 at
    // the first record, 2 zones somewhere in the middle, and 5 zones at the last record.
    EXPECT_EQ(list->VerticalScrollBar()->value(), 2 * zone);

    list->VScroll(scBottom, 0);
    EXPECT_EQ(list->DisplayList()[8], QStringLiteral("99999"));
    // Past the end the neighbour slot is empty, although the source itself clamps the move to its
    // last record. The window then ends at 99999 and starts 7 records earlier, at 99992.
    EXPECT_EQ(list->DisplayList()[9], QString());
    EXPECT_EQ(list->TopRecord(), QStringLiteral("99992"));
    EXPECT_EQ(list->VerticalScrollBar()->value(), 5 * zone);
    list->VScroll(scTop, 0);
    EXPECT_EQ(list->TopRecord(), QStringLiteral("0"));
    EXPECT_EQ(list->DisplayList()[0], QString());
    EXPECT_EQ(list->VerticalScrollBar()->value(), 0);
    // One pixel beyond the third zone counts as a page down, not as a jump to a matching place in
    // the source: the top moves 7 records from 0 to 7.
    list->VScroll(scPosition, 3 * zone + 1);
    EXPECT_EQ(list->TopRecord(), QStringLiteral("7"));
    list->VScroll(scLineUp, 0);
    EXPECT_EQ(list->TopRecord(), QStringLiteral("6"));

    // Only the window and its neighbours were ever visited.
    EXPECT_LT(numbers.moves, 500);

    list->SetRowCount(50);
    // The number of rows is capped at 20, whatever larger count is asked for.
    EXPECT_EQ(list->RowCount(), 20);
}

TEST_F(PolyInputTest, SelectionKeysAtTheWindowEdges)
{
    NumberSource numbers(100);
    edit->SetDataType(dtInteger);
    edit->SetControlType(ctCombo);
    edit->SetPopupData(&numbers);
    enter();
    edit->DoDropDown();
    TPopupListbox *list = edit->PopupListbox();
    ASSERT_NE(list, nullptr);
    // With nothing selected, Down picks the first record instead of moving past it. Up then stays
    // there, because nothing lies above.
    list->SetItemIndex(QString());
    list->MoveSelection(Qt::Key_Down);
    EXPECT_EQ(list->ItemIndex(), QStringLiteral("0"));
    list->MoveSelection(Qt::Key_Up);
    EXPECT_EQ(list->ItemIndex(), QStringLiteral("0"));
    // Record 7 is the last visible row while 0 is on top. Moving down to 8 scrolls by just one
    // record, which makes 1 the top.
    list->SetItemIndex(QStringLiteral("7"));
    list->MoveSelection(Qt::Key_Down);
    EXPECT_EQ(list->ItemIndex(), QStringLiteral("8"));
    EXPECT_EQ(list->TopRecord(), QStringLiteral("1"));
    // The first PageUp only goes to the top row of the current window. The second one scrolls, and
    // stops at record 0 because fewer than 7 records lie above.
    list->MoveSelection(Qt::Key_PageUp);
    EXPECT_EQ(list->ItemIndex(), QStringLiteral("1"));
    list->MoveSelection(Qt::Key_PageUp);
    EXPECT_EQ(list->TopRecord(), QStringLiteral("0"));
    EXPECT_EQ(list->ItemIndex(), QStringLiteral("0"));
}

TEST_F(PolyInputTest, AutoScrollIsFasterFartherOutside)
{
    NumberSource numbers(100);
    edit->SetDataType(dtInteger);
    edit->SetControlType(ctCombo);
    edit->SetPopupData(&numbers);
    enter();
    edit->DoDropDown();
    TPopupListbox *list = edit->PopupListbox();
    ASSERT_NE(list, nullptr);
    // Pairs of pixels below the rows and timer interval. They fit 200 - 15 * distance with a floor
    // of 0: 4 gives 140, 10 gives 50, and 20 would be negative and so gives 0.
    const std::pair<int, int> cases[] = {{0, 200}, {4, 140}, {10, 50}, {20, 0}};
    for (const auto &[distance, interval] : cases) {
        // The rows start at y = 1 and take up height() - 2 pixels, so distance 0 is the first
        // pixel below the last row.
        const QPoint point(5, list->height() - 2 + 1 + distance);
        // The left button is passed as held down, since the list scrolls by itself only during a
        // drag.
        QMouseEvent move(QEvent::MouseMove, point, list->mapToGlobal(point), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(list, &move);
        EXPECT_EQ(list->ScrollInterval(), interval) << distance;
        EXPECT_TRUE(list->ScrollTimerActive());
    }
    const QString top = list->TopRecord();
    const QPoint inside(5, 5);
    QMouseEvent move(QEvent::MouseMove, inside, list->mapToGlobal(inside), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // Moving back inside the rows stops the timer and must not scroll once more.
    QCoreApplication::sendEvent(list, &move);
    EXPECT_FALSE(list->ScrollTimerActive());
    EXPECT_EQ(list->TopRecord(), top);
    // The four outside moves each scrolled by one record right away, without waiting for the
    // timer, whose events are not processed in this test.
    EXPECT_EQ(top, QStringLiteral("4"));
}

TEST_F(PolyInputTest, ChoosingARecordSetsTheValueAndReports)
{
    useCities(true, false);
    QList<QString> chosen;
    edit->OnSelectNewValue = [&](QObject *, const TNCEValue &Value, void *UserData) {
        chosen << (Value.Kind == vtString ? Value.strValue : QStringLiteral("<null>"));
        EXPECT_NE(UserData, nullptr);
    };
    enter();
    edit->DoDropDown();
    TPopupListbox *list = edit->PopupListbox();
    ASSERT_NE(list, nullptr);
    QTest::keyClick(edit, Qt::Key_PageDown); // moves the selection without accepting
    // While the list is open the control's text follows the selection, even before the record is
    // accepted. With three records a page goes straight to the last one.
    EXPECT_EQ(edit->GetText(), QStringLiteral("Wels"));
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->GetText(), QStringLiteral("Wien"));
    // The list is accepted when Return is released, not when it is pressed, so the test sends only
    // the release.
    QTest::keyRelease(edit, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->PopupListbox(), nullptr);
    EXPECT_TRUE(NCEVSame(edit->Value(), textValue(QStringLiteral("Wien"))));
    // Only the last report is checked, so further reports during the key moves would not matter.
    EXPECT_EQ(chosen.last(), QStringLiteral("Wien"));

    // A click on a row chooses it.
    edit->DoDropDown();
    list = edit->PopupListbox();
    ASSERT_NE(list, nullptr);
    // The y value is the border pixel plus half a row, the middle of the first row. All three
    // records fit into the window, so that row is Graz.
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, QPoint(5, 1 + list->ItemHeight() / 2));
    EXPECT_TRUE(NCEVSame(edit->Value(), textValue(QStringLiteral("Graz"))));
}

TEST_F(PolyInputTest, EnterWithoutSelectionKeepsTheValue)
{
    useCities(true, false);
    edit->SetAsString(QStringLiteral("Wels"));
    enter();
    edit->DoDropDown();
    TPopupListbox *list = edit->PopupListbox();
    ASSERT_NE(list, nullptr);
    // An empty bookmark means that no row is selected. Accepting in this state must not overwrite
    // Wels with an empty value.
    list->SetItemIndex(QString());
    QTest::keyRelease(edit, Qt::Key_Return);
    EXPECT_TRUE(NCEVSame(edit->Value(), textValue(QStringLiteral("Wels"))));
}

TEST_F(PolyInputTest, SetValueMessage)
{
    edit->SetDataType(dtInteger);
    int before = 0, after = 0;
    edit->OnBeforeUpdate = [&](QObject *) { ++before; };
    edit->OnAfterUpdate = [&](QObject *) { ++after; };
    TNCEValue value = intValue(12);
    // The lParam is the address of a TNCEValue owned by the sender. The message is handled before
    // the call returns, so a local variable is enough.
    SendControlMessage(edit, UM_PI_SETVALUE, 0, reinterpret_cast<qintptr>(&value));
    EXPECT_EQ(edit->AsInteger(), 12);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    SendControlMessage(edit, UM_PI_SETVALUE, 0, reinterpret_cast<qintptr>(&value));
    // Sending the value the control already holds is no update, so the events do not fire again.
    EXPECT_EQ(before, 1);
    // A value of another kind is not taken.
    TNCEValue text = textValue(QStringLiteral("13"));
    SendControlMessage(edit, UM_PI_SETVALUE, 0, reinterpret_cast<qintptr>(&text));
    EXPECT_EQ(edit->AsInteger(), 12);
    // A null pointer in the lParam is ignored and the value stays 12.
    SendControlMessage(edit, UM_PI_SETVALUE, 0, 0);
    EXPECT_EQ(edit->AsInteger(), 12);
}

TEST_F(PolyInputTest, LockedSourceKeepsTheLeaveStepFromRunning)
{
    useCities(true, false);
    int exits = 0;
    edit->OnExit = [&](QObject *) { ++exits; };
    enter();
    cities.BeginLock();
    // While the source is locked, losing the focus must not run OnExit. The skipped exit is not
    // made up for after EndLock either: the next full enter and leave brings the count to exactly
    // 1.
    leave();
    EXPECT_EQ(exits, 0);
    cities.EndLock();
    enter();
    leave();
    EXPECT_EQ(exits, 1);
}

TEST_F(PolyInputTest, SourceByNameAndItems)
{
    cities.setObjectName(QStringLiteral("piOrte"));
    // The source is found by its object name although it is not a child of the form. An empty name
    // detaches it again.
    edit->SetPopupDataName(QStringLiteral("piOrte"));
    EXPECT_EQ(edit->PopupData(), &cities);
    edit->SetPopupDataName(QString());
    EXPECT_EQ(edit->PopupData(), nullptr);

    StringList items;
    items.add(QStringLiteral("rot"));
    items.add(QStringLiteral("grün"));
    edit->Items().clear(); // leaving the edit in SetUp added an empty history line
    edit->SetItems(items); // no button: not taken
    EXPECT_EQ(edit->Items().count(), 0);
    edit->SetComboMode();
    edit->SetItems(items);
    // Builds a source of the control's own from Items. The result is a strict list: only its
    // entries are allowed, and null is not.
    edit->RebuildList(true);
    ASSERT_NE(edit->PopupData(), nullptr);
    EXPECT_TRUE(edit->LimitToList());
    EXPECT_FALSE(edit->AllowNull());
    TNCEValue value;
    EXPECT_TRUE(toValue(QStringLiteral("Grün"), value));
    EXPECT_TRUE(NCEVSame(value, textValue(QStringLiteral("grün"))));

    // A destroyed source is forgotten.
    auto *source = new TPIStringList();
    // The control does not own a source passed in from outside, but it has to notice its
    // destruction, or PopupData() would point to freed memory.
    edit->SetPopupData(source);
    delete source;
    EXPECT_EQ(edit->PopupData(), nullptr);
}

// ---- Default values and the context menu ------------------------------------------------------------------

TEST_F(PolyInputTest, DefaultValueCommandsUseTheHooks)
{
    DefaultStore store;
    TMenuItem sender;
    // The save and delete commands take the tag from the menu item that called them. Here -1 is
    // the tag under which the value is stored.
    sender.SetTag(-1);
    edit->DoSaveDefault(&sender); // no hooks: nothing
    EXPECT_TRUE(store.values.empty());

    DefaultValueHookSet &hooks = defaultValueHooks();
    hooks.DefaultValueExistsHook = decltype(hooks.DefaultValueExistsHook)::of<&DefaultStore::exists>(&store);
    hooks.LoadDefaultValueHook = decltype(hooks.LoadDefaultValueHook)::of<&DefaultStore::load>(&store);
    hooks.SaveDefaultValueHook = decltype(hooks.SaveDefaultValueHook)::of<&DefaultStore::save>(&store);
    hooks.DeleteDefaultValueHook = decltype(hooks.DeleteDefaultValueHook)::of<&DefaultStore::remove>(&store);

    // The name is created by the control and is the store's key, so the test asks for it instead
    // of writing it out.
    const QString name = edit->DefaultValueName();
    {
        std::unique_ptr<TPopupMenu> menu = edit->BuildContextMenu();
        TMenuItem *root = menu->Items();
        for (int i = 0; i < root->Count(); ++i) {
            if (root->Items(i)->Name() == QLatin1String("popLoadDefault")) {
                // Nothing is stored yet, so there is nothing to load, while saving is already
                // possible.
                EXPECT_FALSE(root->Items(i)->Enabled());
            }
            if (root->Items(i)->Name() == QLatin1String("popSaveDefault")) {
                EXPECT_TRUE(root->Items(i)->Enabled());
            }
        }
    }

    edit->SetAsString(QStringLiteral("Salzburg"));
    edit->DoSaveDefault(&sender);
    EXPECT_EQ(store.values[std::make_pair(name, -1)], QStringLiteral("Salzburg"));

    edit->SetAsString(QString());
    // Without a sender the load uses tag -1, which is why it finds the value saved through the
    // menu item above.
    edit->DoLoadDefault(nullptr);
    EXPECT_EQ(edit->AsString(), QStringLiteral("Salzburg"));

    {
        std::unique_ptr<TPopupMenu> menu = edit->BuildContextMenu();
        TMenuItem *root = menu->Items();
        // Makes a missing entry fail the test, which the loop alone would not notice.
        bool sawLoad = false;
        for (int i = 0; i < root->Count(); ++i) {
            if (root->Items(i)->Name() == QLatin1String("popLoadDefault")) {
                sawLoad = true;
                EXPECT_TRUE(root->Items(i)->Enabled());
            }
        }
        EXPECT_TRUE(sawLoad);
    }

    edit->DoDeleteDefault(&sender);
    EXPECT_TRUE(store.values.empty());
}

TEST_F(PolyInputTest, InsertDefaultLoadsIntoAnUnboundControl)
{
    DefaultStore store;
    DefaultValueHookSet &hooks = defaultValueHooks();
    hooks.DefaultValueExistsHook = decltype(hooks.DefaultValueExistsHook)::of<&DefaultStore::exists>(&store);
    hooks.LoadDefaultValueHook = decltype(hooks.LoadDefaultValueHook)::of<&DefaultStore::load>(&store);
    // With no stored value the exists hook answers false, so the control stays empty and nothing
    // is loaded.
    edit->InsertDefault();
    EXPECT_EQ(edit->AsString(), QString());
    store.values[{edit->DefaultValueName(), -1}] = QStringLiteral("Linz");
    edit->InsertDefault();
    EXPECT_EQ(edit->AsString(), QStringLiteral("Linz"));
}

TEST_F(PolyInputTest, ContextMenuEntriesFollowTheState)
{
    useCities(false, false);
    RecordActions actions;
    cities.OnInsertRecord = TPIRecordActionEvent::of<&RecordActions::insert>(&actions);
    cities.OnEditRecord = TPIRecordEditEvent::of<&RecordActions::edit>(&actions);
    edit->setText(QStringLiteral("Graz"));
    // Cut and copy need a selection, here the first two characters.
    edit->setSelection(0, 2);

    std::unique_ptr<TPopupMenu> menu = edit->BuildContextMenu();
    std::map<QString, bool> enabled;
    TMenuItem *root = menu->Items();
    for (int i = 0; i < root->Count(); ++i)
        enabled[root->Items(i)->Name()] = root->Items(i)->Enabled();
    EXPECT_TRUE(enabled.at(QStringLiteral("popCut")));
    EXPECT_TRUE(enabled.at(QStringLiteral("popCopy")));
    EXPECT_TRUE(enabled.at(QStringLiteral("popSelectAll")));
    // The entries for adding and editing exist because the source has handlers for these actions.
    // Those for finding and for deleting a default are left out of the menu altogether, not just
    // disabled.
    EXPECT_TRUE(enabled.count(QStringLiteral("popAddNewEntry")));
    EXPECT_TRUE(enabled.count(QStringLiteral("popEditEntry")));
    EXPECT_FALSE(enabled.count(QStringLiteral("popFindEntry")));
    EXPECT_FALSE(enabled.count(QStringLiteral("popDeleteDefault")));

    edit->SetReadOnly(true);
    edit->deselect();
    // The assignment destroys the first menu, so root has to be fetched again before it is used.
    // The map is kept, and entries of the same name are overwritten.
    menu = edit->BuildContextMenu();
    root = menu->Items();
    for (int i = 0; i < root->Count(); ++i)
        enabled[root->Items(i)->Name()] = root->Items(i)->Enabled();
    EXPECT_FALSE(enabled.at(QStringLiteral("popCut")));
    EXPECT_FALSE(enabled.at(QStringLiteral("popCopy")));
    EXPECT_FALSE(enabled.at(QStringLiteral("popDelete")));
}

TEST_F(PolyInputTest, ShowPropertiesGoesToTheHook)
{
    edit->SetDataField(QStringLiteral("Ort"));
    QString shown;
    ShowPropertiesHook = [&](QObject *, const QString &Text) { shown = Text; };
    edit->DoShowProperties(nullptr);
    // The hook is global and holds a reference to the local variable shown. TearDown does not
    // reset it, so it has to be cleared here.
    ShowPropertiesHook = nullptr;
    EXPECT_EQ(shown, QStringLiteral("Name: edtOrt\r\nDatenfeld: Ort"));
}

// ---- Ctrl+S posts the bound data set
// -----------------------------------------------------------------------

class PolyInputPostTest : public PolyInputTest {
protected:
    void SetUp() override
    {
        // The base set-up creates the control, so it has to run before the control is bound at the
        // end of this method.
        PolyInputTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        connection = std::make_unique<db::SqliteConnection>(dir.filePath(QStringLiteral("post.db")));
        connection->open();
        connection->execute(QStringLiteral("CREATE TABLE tblOrt (ID INTEGER, Ort VARCHAR(40))"));
        connection->execute(QStringLiteral("INSERT INTO tblOrt VALUES (1, 'Graz')"));
        dataSet = connection->openQuery(QStringLiteral("SELECT * FROM tblOrt"));
        source.setDataSet(dataSet.get());
        // Gives access to the data set's edit state, which the tests use to tell a pending edit
        // from a posted one.
        editor = db::DataSetEditor::of(dataSet.get());
        edit->SetDataSource(&source);
        edit->SetDataField(QStringLiteral("Ort"));
    }
    void TearDown() override { PolyInputTest::TearDown(); }

    // The order of these members matters, since they are destroyed from last to first: data
    // source, data set, connection, and finally the directory with the database file, which is
    // closed by then.
    QTemporaryDir dir;
    std::unique_ptr<db::SqliteConnection> connection;
    std::unique_ptr<db::DataSet> dataSet;
    db::DataSource source;
    db::DataSetEditor *editor = nullptr;
};

TEST_F(PolyInputPostTest, CtrlSPostsUnlessTheOwnerHandlesIt)
{
    enter();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Wien"));
    // Typing alone puts the bound data set into edit state, before the control is left.
    ASSERT_EQ(editor->state(), db::dsEdit);

    // An answer other than 0 means that the owner has dealt with saving, so the control does not
    // post and the edit stays open.
    form.answers[UM_PI_SAVE] = 1;
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(editor->state(), db::dsEdit);

    // With 0 the control posts by itself: the data set returns to browse state with Wien in the
    // field. The owner is still sent UM_PI_POSTPROMPT along the way.
    form.answers[UM_PI_SAVE] = 0;
    form.received.clear();
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(editor->state(), db::dsBrowse);
    EXPECT_EQ(dataSet->fieldByName(QStringLiteral("Ort"))->asString(), QStringLiteral("Wien"));
    EXPECT_TRUE(form.received.contains(UM_PI_POSTPROMPT));
}

TEST_F(PolyInputPostTest, InsertDefaultSetsTheField)
{
    DefaultStore store;
    DefaultValueHookSet &hooks = defaultValueHooks();
    hooks.DefaultValueExistsHook = decltype(hooks.DefaultValueExistsHook)::of<&DefaultStore::exists>(&store);
    hooks.LoadDefaultValueHook = decltype(hooks.LoadDefaultValueHook)::of<&DefaultStore::load>(&store);
    store.values[{edit->DefaultValueName(), -1}] = QStringLiteral("Linz");
    edit->InsertDefault();
    // On a bound control the default goes into the field and opens an edit, but is not posted, so
    // the user can still cancel it.
    EXPECT_EQ(editor->state(), db::dsEdit);
    EXPECT_EQ(dataSet->fieldByName(QStringLiteral("Ort"))->asString(), QStringLiteral("Linz"));
}

} // namespace
