/*
 * Tests for TPopupCalendar, driven through its setters and through simulated mouse and key input.
 * Many checks rest on the grid: row 0 holds the weekday names, rows 1 to 6 the days and row 7 the
 * navigation cells. DayNumberOfCell gives a cell's number within the current month; values below 1
 * or above the month's length are the grey days of the neighbouring months. The fixture turns a
 * day into a cell and a cell into a click, and the tests then compare CalendarDate with the
 * expected day.
 */
#include "controls/cControls.h"

#include "platform/rtl/Clock.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"
#include "platform/testing/TestSupport.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace mv;

class PopupCalendarTest : public mv::testing::GermanSettingsTest {
protected:
    // Weeks begin on Monday, so column 0 is Monday and column 6 is Sunday. The cells and offsets
    // expected below depend on this; a test that needs another start of the week sets it itself.
    void SetUp() override { calendar.SetStartOfWeek(1); }

    // The cell that shows the given day number of the current month.
    QPoint cellOfDay(int day) const
    {
        // Rows 0 and 7 are left out because they hold no days. Grey cells are numbered outside the
        // month's range, so an existing day matches exactly one cell.
        for (int row = 1; row <= 6; ++row) {
            for (int col = 0; col < 7; ++col) {
                if (calendar.DayNumberOfCell(col, row) == day)
                    return QPoint(col, row);
            }
        }
        // Reached for a number that no cell carries, such as 50. A number just past the month's
        // end is still found, because grey cells count on: 32 in May is the cell of 1 June.
        return QPoint(-1, -1);
    }
    // Goes through the widget's real mouse handling. Tests that click row 7 turn the buttons on
    // first.
    void clickCell(int col, int row)
    {
        QTest::mouseClick(&calendar, Qt::LeftButton, {}, calendar.CellRect(col, row).center());
    }

    TPopupCalendar calendar;
};

TEST_F(PopupCalendarTest, FirstDayRowAlwaysHoldsTheFirst)
{
    calendar.SetCalendarDate(EncodeDate(2021, 3, 10)); // 1 March 2021 is a Monday
    // The offset is the day number of cell (0, 1); other cells add their column and 7 for each
    // further row.
    EXPECT_EQ(calendar.MonthOffset(), 1);
    EXPECT_EQ(calendar.GetCellText(0, 1), QStringLiteral("1"));

    calendar.SetCalendarDate(EncodeDate(2021, 5, 10)); // a Saturday
    const QStringList firstRow = {"26", "27", "28", "29", "30", "1", "2"};
    for (int col = 0; col < 7; ++col)
        EXPECT_EQ(calendar.GetCellText(col, 1), firstRow[col]) << col;
    // 1 May is in column 5, so column 4 has the number 0 although its text is 30.
    EXPECT_LT(calendar.DayNumberOfCell(4, 1), 1); // grey: April

    calendar.SetCalendarDate(EncodeDate(2021, 8, 1)); // a Sunday
    // With the 1st in the last column the offset is 1 - 6 = -5. Row 1 then holds a single day of
    // August, and the cell cursor must land on it.
    EXPECT_EQ(calendar.MonthOffset(), -5);
    EXPECT_EQ(calendar.DayNumberOfCell(6, 1), 1);
    EXPECT_EQ(calendar.Col(), 6);
    EXPECT_EQ(calendar.Row(), 1);
}

TEST_F(PopupCalendarTest, HeaderAndNavigationRowTexts)
{
    // ShortDayNames begins with Sunday at index 0, so a week from Monday starts with entry 1 and
    // ends with entry 0.
    EXPECT_EQ(calendar.GetCellText(0, 0), formatSettings().ShortDayNames[1]);
    EXPECT_EQ(calendar.GetCellText(6, 0), formatSettings().ShortDayNames[0]);
    EXPECT_EQ(calendar.GetCellText(0, 7), QStringLiteral("<<"));
    EXPECT_EQ(calendar.GetCellText(1, 7), QStringLiteral("<"));
    EXPECT_EQ(calendar.GetCellText(3, 7), QString());
    EXPECT_EQ(calendar.GetCellText(6, 7), QStringLiteral(">>"));
}

TEST_F(PopupCalendarTest, MonthAndYearStepsKeepTheDayWhereTheyCan)
{
    // The step is a pointer to a member function, so one loop covers months and years in both
    // directions.
    struct Case {
        TDateTime from;
        void (TPopupCalendar::*step)();
        TDateTime to;
    };
    const Case cases[] = {
        {EncodeDate(2021, 1, 31), &TPopupCalendar::NextMonth, EncodeDate(2021, 2, 28)},
        {EncodeDate(2020, 1, 30), &TPopupCalendar::NextMonth, EncodeDate(2020, 2, 29)},
        {EncodeDate(2021, 3, 31), &TPopupCalendar::PrevMonth, EncodeDate(2021, 2, 28)},
        {EncodeDate(2021, 12, 15), &TPopupCalendar::NextMonth, EncodeDate(2022, 1, 15)},
        {EncodeDate(2021, 1, 15), &TPopupCalendar::PrevMonth, EncodeDate(2020, 12, 15)},
        {EncodeDate(2020, 2, 29), &TPopupCalendar::NextYear, EncodeDate(2021, 2, 28)},
        {EncodeDate(2020, 2, 29), &TPopupCalendar::PrevYear, EncodeDate(2019, 2, 28)},
        {EncodeDate(2021, 7, 4), &TPopupCalendar::NextYear, EncodeDate(2022, 7, 4)},
    };
    for (const Case &c : cases) {
        calendar.SetCalendarDate(c.from);
        (calendar.*c.step)();
        EXPECT_EQ(calendar.CalendarDate(), c.to) << DateToStr(c.from).toStdString();
    }
}

TEST_F(PopupCalendarTest, DatePartSettersIgnoreImpossibleValues)
{
    int changes = 0;
    calendar.OnChange = [&](QObject *) { ++changes; };
    calendar.SetCalendarDate(EncodeDate(2021, 4, 10));
    // Setting the start date may have counted as a change; only the calls from here on matter.
    changes = 0;
    calendar.SetDay(31);
    calendar.SetDay(0);
    calendar.SetMonth(13);
    // The 10th is already set, so this must not notify either.
    calendar.SetDay(10);
    EXPECT_EQ(calendar.CalendarDate(), EncodeDate(2021, 4, 10));
    EXPECT_EQ(changes, 0);

    calendar.SetDay(30);
    EXPECT_EQ(calendar.CalendarDate(), EncodeDate(2021, 4, 30));
    EXPECT_FALSE(calendar.UseCurrentDate());
    EXPECT_EQ(changes, 1);
    // Into a shorter month the day moves to its last day.
    calendar.SetMonth(2);
    EXPECT_EQ(calendar.CalendarDate(), EncodeDate(2021, 2, 28));
    calendar.SetYear(2024);
    // The shortened day is not remembered: the 30th became the 28th in February 2021 and stays the
    // 28th in 2024, although that February has 29 days.
    EXPECT_EQ(calendar.CalendarDate(), EncodeDate(2024, 2, 28));
}

TEST_F(PopupCalendarTest, LeapYearsAndMonthLengths)
{
    EXPECT_TRUE(calendar.IsLeapYear(2000));
    // 1900 is divisible by 100 but not by 400.
    EXPECT_FALSE(calendar.IsLeapYear(1900));
    EXPECT_TRUE(calendar.IsLeapYear(2024));
    EXPECT_EQ(calendar.DaysPerMonth(2023, 2), 28);
    EXPECT_EQ(calendar.DaysPerMonth(2024, 2), 29);
    EXPECT_EQ(calendar.DaysPerMonth(2023, 11), 30);
}

TEST_F(PopupCalendarTest, ClickingADaySetsTheDateAndReadOnlyKeepsIt)
{
    calendar.SetShowButtons(true);
    calendar.show();
    calendar.SetCalendarDate(EncodeDate(2021, 5, 10));
    // 1 May 2021 is in column 5 of row 1, which puts the 20th in column 3 of row 4.
    const QPoint day20 = cellOfDay(20);
    clickCell(day20.x(), day20.y());
    EXPECT_EQ(calendar.CalendarDate(), EncodeDate(2021, 5, 20));

    calendar.SetReadOnly(true);
    const QPoint day3 = cellOfDay(3);
    clickCell(day3.x(), day3.y());
    EXPECT_EQ(calendar.CalendarDate(), EncodeDate(2021, 5, 20));
    // Read-only has to hold the cell cursor as well as the date, or the two would disagree.
    EXPECT_EQ(QPoint(calendar.Col(), calendar.Row()), day20);

    // The navigation row works in read-only mode too.
    clickCell(5, 7);
    // Column 5 steps one month on and column 0 one year back; both keep the 20th.
    EXPECT_EQ(calendar.CalendarDate(), EncodeDate(2021, 6, 20));
    clickCell(0, 7);
    EXPECT_EQ(calendar.CalendarDate(), EncodeDate(2020, 6, 20));
}

TEST_F(PopupCalendarTest, GreyCellsLeadIntoTheNeighbouringMonthWithAutoFollow)
{
    calendar.show();
    calendar.SetCalendarDate(EncodeDate(2021, 5, 10));
    clickCell(0, 1); // 26 April: not selectable without AutoFollow
    EXPECT_EQ(calendar.CalendarDate(), EncodeDate(2021, 5, 10));
    calendar.SetAutoFollow(true);
    clickCell(0, 1);
    EXPECT_EQ(calendar.CalendarDate(), EncodeDate(2021, 4, 26));
}

// The calendar holds 01.01.0001 to 31.12.9999. At either end a step past it (navigation row, arrow keys,
// a grey cell with AutoFollow) leaves the date as it is; a date given from outside is brought into the range.
TEST_F(PopupCalendarTest, TheDatesStayBetweenTheFirstAndTheLastDay)
{
    const TDateTime first = EncodeDate(1, 1, 1);
    const TDateTime last = EncodeDate(9999, 12, 31);
    calendar.SetShowButtons(true);
    calendar.SetAutoFollow(true);
    // Weeks from Sunday: the first row of January 0001 begins with 31 December of the year before.
    calendar.SetStartOfWeek(0);
    calendar.show();
    const struct {
        TDateTime date;
        std::vector<int> columns; // navigation cells that step past the end
        Qt::Key key;              // an arrow key towards the end
    } cases[] = {
        {last, {5, 6}, Qt::Key_Right},
        {first, {1, 0}, Qt::Key_Left},
        {EncodeDate(9999, 12, 1), {5, 6}, Qt::Key_Down},
        {EncodeDate(1, 1, 31), {1, 0}, Qt::Key_Up},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(FormatDateTime(QStringLiteral("dd.mm.yyyy"), c.date).toStdString());
        // The cases lie at the two ends of the range, so any date far between them tells the ends
        // apart.
        const bool top = c.date > EncodeDate(5000, 1, 1);
        calendar.SetCalendarDate(c.date);
        for (const int column : c.columns) {
            clickCell(column, 7);
            EXPECT_EQ(calendar.CalendarDate(), c.date) << "column " << column;
        }
        // The grey days of the month beyond the end are empty and cannot be picked.
        QPoint beyond(-1, -1);
        for (int row = 1; row <= 6; ++row) {
            for (int col = 0; col < 7; ++col) {
                const int number = calendar.DayNumberOfCell(col, row);
                if (top ? number > 31 : number < 1)
                    beyond = QPoint(col, row);
            }
        }
        // In January 0001 the only such cell is (0, 1) with number 0; with weeks from Monday there
        // would be none. In December 9999 the loop keeps the last match, (6, 6).
        ASSERT_NE(beyond, QPoint(-1, -1));
        EXPECT_EQ(calendar.GetCellText(beyond.x(), beyond.y()), QString());
        clickCell(beyond.x(), beyond.y());
        EXPECT_EQ(calendar.CalendarDate(), c.date);
        // Arrow keys never move onto a day beyond the end.
        for (int i = 0; i < 7; ++i)
            QTest::keyClick(&calendar, c.key);
        // Turns the cell cursor back into a date. Seven presses are more than enough to run into
        // the end: Down from 1 December reaches the 29th after four.
        const TDateTime current = EncodeDate(calendar.Year(), calendar.Month(), 1) +
                                  (calendar.DayNumberOfCell(calendar.Col(), calendar.Row()) - 1);
        EXPECT_GE(current, first);
        EXPECT_LE(current, last);
    }
    // One step inside the ends still works.
    calendar.SetCalendarDate(EncodeDate(9999, 11, 30));
    clickCell(5, 7);
    EXPECT_EQ(calendar.CalendarDate(), EncodeDate(9999, 12, 30));
    calendar.SetCalendarDate(EncodeDate(1, 2, 28));
    clickCell(1, 7);
    EXPECT_EQ(calendar.CalendarDate(), EncodeDate(1, 1, 28));

    calendar.SetCalendarDate(first - 1);
    EXPECT_EQ(calendar.CalendarDate(), first);
    calendar.SetCalendarDate(last + 1);
    EXPECT_EQ(calendar.CalendarDate(), last);
}

TEST_F(PopupCalendarTest, LayoutFitsTheCellsExactly)
{
    calendar.resize(176, 113);
    // Six pixels go between the seven columns: 170 / 7 gives 24. The remainder is given up, so the
    // width becomes 174 plus the frame instead of 176.
    EXPECT_EQ(calendar.ColWidth(), (176 - 6) / 7);
    EXPECT_EQ(calendar.RowHeight(), (113 - 6) / 7);
    EXPECT_EQ(calendar.width(), 7 * calendar.ColWidth() + 6 + 2 * calendar.frameWidth());
    calendar.SetShowButtons(true);
    EXPECT_EQ(calendar.RowsInUse(), 8);
    int col = -1, row = -1;
    ASSERT_TRUE(calendar.MouseToCell(calendar.CellRect(3, 7).center(), col, row));
    EXPECT_EQ(QPoint(col, row), QPoint(3, 7));
    EXPECT_FALSE(calendar.SpeedButton(0)->isVisible());
}

TEST_F(PopupCalendarTest, UseCurrentDateFollowsTheClock)
{
    mv::ScopedClock clock(QDateTime(QDate(2022, 3, 4), QTime(8, 0)));
    calendar.SetCalendarDate(EncodeDate(2021, 1, 1));
    calendar.SetUseCurrentDate(false);
    // Going through false first makes this a real change of the property, whatever state it was
    // in.
    calendar.SetUseCurrentDate(true);
    EXPECT_EQ(calendar.CalendarDate(), EncodeDate(2022, 3, 4));
    EXPECT_EQ(calendar.BackgroundText(), FormatDateTime(QStringLiteral("mmm yyyy"), EncodeDate(2022, 3, 4)));
}

} // namespace
