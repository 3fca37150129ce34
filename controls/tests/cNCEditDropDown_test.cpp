// The calendar drop-down of a date edit.
#include "controls/cNCEdit.h"

#include "platform/rtl/Clock.h"
#include "platform/testing/TestSupport.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace mv;

// A date edit whose drop-down is the calendar, as the combo edits make it.
class DateEdit : public TCustomNCEdit {
public:
    using TCustomNCEdit::TCustomNCEdit;
    // The tests that press the button or F4 reach the calendar through this override; the others
    // call ShowCalender() themselves.
    void DoDropDown() override { ShowCalender(); }
};

// Puts a calendar edit and a plain line edit on one form, under German settings and a fixed clock.
// The form owns both edits, so the raw pointers stay valid as long as the form and are not deleted
// here.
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
        // The key and focus tests need an active window, so a form that does not become active
        // ends the test here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    // Null when nothing is dropped down and also when the popup is something other than a
    // calendar, since qobject_cast passes null through.
    TPopupCalendar2 *calendar() const { return qobject_cast<TPopupCalendar2 *>(edit->PopupControl()); }

    // The global centre of the calendar's cell showing day `day` of its month.
    QPoint dayPoint(int day) const
    {
        // The calendar must be open, because the pointer is used unchecked. Rows 1 to 6 hold the
        // days; the cells are searched because the weekday of the first moves each day to another
        // cell from month to month. A day that no cell shows gives the null point (0, 0).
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
        // The event goes straight to the target, whatever widget lies under the point. That lets a
        // drag keep sending to the edit while the pointer is already over the calendar.
        const QPointF local = target->mapFromGlobal(QPointF(global));
        QMouseEvent event(type, local, QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }

    // Today is 15.01.2020 for every test. Declared before the form, the clock also outlives it,
    // since members are destroyed in reverse order.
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
    // The edit is still empty, so the calendar shows the month of the fixed clock and day 20 means
    // 20.01.2020.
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
    // Set only after the first opening, the handler counts closings: one by F4, one by the click
    // further down.
    edit->OnCloseUp = [&](QObject *) { ++closeUps; };
    QTest::keyClick(edit, Qt::Key_F4);
    EXPECT_EQ(edit->PopupControl(), nullptr);
    EXPECT_EQ(closeUps, 1);

    QTest::keyClick(edit, Qt::Key_F4);
    ASSERT_NE(calendar(), nullptr);
    // The point (1, 1) lies in the margin of the layout, outside both edits and the calendar.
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
    // The calendar follows the value and not the clock, so day 12 is 12.06.2019.
    const QPoint day = dayPoint(12);
    // The press alone picks the day; no release is sent.
    sendMouse(calendar(), QEvent::MouseButtonPress, day, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->AsDateTime(), EncodeDate(2019, 6, 12));
    EXPECT_EQ(edit->PopupControl(), nullptr);
}

TEST_F(CalendarDropDownTest, PickingInSearchModeExtendsTheSearchText)
{
    // An open range ("..") and an operator ("<") take the date directly, while a complete date is
    // first closed with ";" so that the pick becomes a further alternative.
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

// The calendar reaches from 01.01.0001 to 31.12.9999: a step past either end, by the navigation row or by
// the arrow keys, leaves it where it is, and the days beyond the ends are neither shown nor picked.
TEST_F(CalendarDropDownTest, TheCalendarStopsAtTheFirstAndTheLastDate)
{
    // Dates are day numbers counted from 30.12.1899, so the formula "=-693593" below is 01.01.0001
    // and "=-693579", 14 days later, is 15.01.0001.
    const TDateTime first = EncodeDate(1, 1, 1);
    const TDateTime last = EncodeDate(9999, 12, 31);
    const struct {
        const char *typed;
        TDateTime date;
        std::vector<int> columns; // navigation cells that step past the end
        // Empty for the dates in mid-month: from there an arrow key moves to a valid neighbouring
        // day, while a whole month, as from 15.12.9999, already leads past the end.
        std::vector<Qt::Key> keys;
    } cases[] = {
        {"31.12.9999", last, {5, 6}, {Qt::Key_Right, Qt::Key_Down}},
        {"=-693593", first, {1, 0}, {Qt::Key_Left, Qt::Key_Up}},
        {"15.12.9999", EncodeDate(9999, 12, 15), {5, 6}, {}},
        {"=-693579", EncodeDate(1, 1, 15), {1, 0}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        edit->setFocus();
        // The typed text has to replace the value that the previous case left behind.
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        QTest::keyClick(edit, Qt::Key_F4);
        ASSERT_NE(calendar(), nullptr);
        TPopupCalendar2 *cal = calendar();
        ASSERT_EQ(cal->CalendarDate(), c.date);
        // Tells the two ends apart. December 9999 and January 0001 both have 31 days, so the
        // checks below can use 1 to 31 for either.
        const bool top = c.date >= EncodeDate(9999, 1, 1);
        for (const int column : c.columns) {
            // Row 7 is the navigation row, below the six rows of days.
            QTest::mouseClick(cal, Qt::LeftButton, {}, cal->CellRect(column, 7).center());
            EXPECT_EQ(cal->CalendarDate(), c.date) << "column " << column;
        }
        // The days of the neighbouring month that lies beyond the end stay empty.
        for (int row = 1; row <= 6; ++row) {
            for (int col = 0; col < 7; ++col) {
                const int number = cal->DayNumberOfCell(col, row);
                // Numbers run on past the month: above 31 they would fall in January 10000, below
                // 1 before 01.01.0001. The neighbouring month on the valid side meets neither
                // branch and is not checked.
                const bool beyond = top ? number > 31 : number < 1;
                if (beyond) {
                    EXPECT_EQ(cal->GetCellText(col, row), QString()) << col << "," << row;
                } else if (number >= 1 && number <= 31) {
                    EXPECT_EQ(cal->GetCellText(col, row), QString::number(number));
                }
            }
        }
        // The arrow keys go to the calendar through the edit; none leaves the month at its end.
        for (const Qt::Key key : c.keys) {
            QTest::keyClick(edit, key);
            const int number = cal->DayNumberOfCell(cal->Col(), cal->Row());
            EXPECT_GE(number, 1);
            EXPECT_LE(number, 31);
        }
        // A day picked afterwards is a day of that month.
        QTest::mouseClick(cal, Qt::LeftButton, {}, cal->mapFromGlobal(dayPoint(top ? 31 : 1)));
        QCoreApplication::processEvents();
        EXPECT_EQ(edit->PopupControl(), nullptr);
        // The day picked was the very end of the range, 31.12.9999 or 01.01.0001, so the limit
        // itself must remain selectable.
        EXPECT_EQ(edit->AsDateTime(), top ? last : first);
    }
}

} // namespace
