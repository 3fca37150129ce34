#pragma once
// TPopupCalendar: a month calendar drawn as a grid of 7 columns and 8 rows: a header row with the weekday
// names, six rows of days (days of the neighbouring months in grey), a navigation row ("<<", "<", ">",
// ">>"), weekend colouring and the month and year as a large faint text behind the days. The typed
// edit's drop-down calendar builds on it.
//
// The grid: the cell in column c and row r (r from 1) shows day number offset + c + 7r - 7 of the
// current month, where numbers below 1 or above the month's length are days of the previous or next
// month. Col/Row is the current (selected) cell.
#include "platform/Graphics.h"
#include "platform/rtl/DateTime.h"

#include <QFrame>
#include <QString>
#include <array>
#include <functional>

class QToolButton;

namespace mv {

// The screen shows more than 256 colours (set by the module's start-up).
extern bool HighColor;

enum TGridBorderStyle : uint8_t { gbsNone, gbsSingle };

class TPopupCalendar : public QFrame {
    Q_OBJECT

public:
    static constexpr int ColCount = 7;
    static constexpr int RowCount = 8;

    // 7 x 8 cells, one fixed header row; AutoFollow off, UseCurrentDate on, BackgroundMonth off; the date is
    // today; the background font "Arial Narrow", 30 pt, silver; five hidden speed buttons.
    explicit TPopupCalendar(QWidget *AOwner = nullptr);
    ~TPopupCalendar() override;

    // ---- Date
    TDateTime CalendarDate() const { return FDate; }
    // Sets the date, UpdateCalendar, Change. The calendar holds 01.01.0001 to 31.12.9999: a date beyond
    // shows the nearest end, and a month or year step past an end does nothing.
    void SetCalendarDate(TDateTime Value);
    int Year() const;
    int Month() const;
    int Day() const;
    // A value below 1, a month above 12, a day beyond the month's length or the same value is ignored;
    // otherwise the date gets the new part, UseCurrentDate goes off, UpdateCalendar and Change follow.
    void SetYear(int Value);
    void SetMonth(int Value);
    void SetDay(int Value);
    void PrevMonth();
    void NextMonth();
    // 29 February becomes 28 February first.
    void PrevYear();
    void NextYear();

    // ---- Settings
    // The weekday of the first column, 0 = Sunday ... 6 = Saturday.
    int StartOfWeek() const { return FStartOfWeek; }
    void SetStartOfWeek(int Value);
    bool UseCurrentDate() const { return FUseCurrentDate; }
    // Switching it on sets the date to today.
    void SetUseCurrentDate(bool Value);
    // Any cell may be selected, not only days of the current month.
    bool AutoFollow() const { return FAutoFollow; }
    void SetAutoFollow(bool Value) { FAutoFollow = Value; }
    // Clicks do not move the selection (the navigation row still works).
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    bool BackgroundMonth() const { return FBackgroundMonth; }
    void SetBackgroundMonth(bool Value);
    const TFont &BackgroundFont() const { return FBackgroundFont; }
    // Kept for the library's users; nothing in this program calls it.
    void SetBackgroundFont(const TFont &Value);
    // The navigation row (row 7) is in use.
    bool ShowButtons() const { return FShowButtons; }
    void SetShowButtons(bool Value);
    int GridLineWidth() const { return FGridLineWidth; }
    // Kept for the library's users; nothing in this program calls it.
    void SetGridLineWidth(int Value);
    TGridBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TGridBorderStyle Value);

    // ---- Calendar arithmetic
    virtual bool IsLeapYear(int AYear) const;
    virtual int DaysPerMonth(int AYear, int AMonth) const;
    virtual int DaysThisMonth() const;
    // The day number shown in the first column of the first day row.
    int MonthOffset() const { return FMonthOffset; }
    // offset + col + 7 * row - 7 (may lie outside the month).
    int DayNumberOfCell(int ACol, int ARow) const { return FMonthOffset + ACol + 7 * ARow - 7; }
    virtual void UpdateCalendar();

    // ---- The grid
    int Col() const { return FCol; }
    int Row() const { return FRow; }
    // Makes the cell current when SelectCell allows it.
    void SetCell(int ACol, int ARow);
    virtual bool SelectCell(int ACol, int ARow);
    virtual QString GetCellText(int ACol, int ARow) const;
    int ColWidth() const { return FColWidth; }
    int RowHeight() const { return FRowHeight; }
    // 8 with ShowButtons, else 7.
    int RowsInUse() const { return FShowButtons ? 8 : 7; }
    // The cell at a point of the client area; false outside the cells.
    bool MouseToCell(const QPoint &APoint, int &ACol, int &ARow) const;
    QRect CellRect(int ACol, int ARow) const;
    // "mmm yyyy" of the date.
    const QString &BackgroundText() const { return FBackgroundText; }
    QToolButton *SpeedButton(int AIndex) const { return FButtons.at(size_t(AIndex)); }

    // OnChange, then the background text is renewed.
    virtual void Change();
    // The grid's click: the date becomes the current cell's date, UpdateCalendar, Change.
    virtual void Click();
    void ReDisplay() { update(); }

    std::function<void(QObject *Sender)> OnChange;
    std::function<void(QObject *Sender)> OnClick;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    virtual void DrawCell(QPainter &APainter, int ACol, int ARow, const QRect &ARect);
    // The navigation row: column 0 PrevYear, 1 PrevMonth, 5 NextMonth, 6 NextYear, then Change.
    void NavigationClick(int ACol);
    // The date of the cell's day number (a grey cell lies in the neighbouring month).
    TDateTime DateOfCell(int ACol, int ARow) const;
    void ChangeMonth(int Delta);
    void UpdateLayout();

    bool FUpdating = false;
    bool FPressedInCell = false;

private:
    void RenewBackgroundText();
    void LayoutButtons();

    TDateTime FDate = 0;
    int FMonthOffset = 0;
    int FStartOfWeek = 0;
    bool FUseCurrentDate = true;
    bool FAutoFollow = false;
    bool FReadOnly = false;
    bool FBackgroundMonth = false;
    TFont FBackgroundFont;
    bool FShowButtons = false;
    int FGridLineWidth = 1;
    TGridBorderStyle FBorderStyle = gbsSingle;
    QString FBackgroundText;
    int FCol = 0;
    int FRow = 1;
    int FColWidth = 20;
    int FRowHeight = 14;
    bool FInResize = false;
    std::array<QToolButton *, 5> FButtons{};
};

// Module start-up: probes whether the screen has high colour.
void startControls();

} // namespace mv
