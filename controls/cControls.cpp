/*
 * Draws a month as a grid of weekday names, six day rows and, when in use, a navigation row, and
 * lets the user pick a date from it. FDate is the central state: SetCalendarDate and the year,
 * month and day setters store it, then call UpdateCalendar, which works out FMonthOffset and moves
 * the selected cell onto the day, and then Change, which runs OnChange. DateOfCell goes the other
 * way, from cell to date, for texts, selection checks and clicks. UpdateLayout derives the cell
 * size that painting and mouse hits share, so it has to follow a change of size, frame or row
 * count.
 */
#include "controls/cControls.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

namespace mv {

bool HighColor = true;

namespace {
// February stands here without its leap day, which DaysPerMonth adds.
constexpr std::array<int, 12> MonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char *const ButtonCaptions[5] = {"<<", "<", "heute", ">", ">>"};

// The dates the calendar can show: 01.01.0001 to 31.12.9999 (the last day up to its end).
constexpr TDateTime FirstDate = -693593;
// The first day past the range, so tests use "<" and any time of day on 31.12.9999 (day 2958465)
// still counts as inside.
constexpr TDateTime EndDate = 2958466;

bool inCalendarRange(TDateTime Value)
{
    return Value >= FirstDate && Value < EndDate;
}
} // namespace

TPopupCalendar::TPopupCalendar(QWidget *AOwner) : QFrame(AOwner)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    FBackgroundFont.SetName(QStringLiteral("Arial Narrow"));
    FBackgroundFont.SetSize(30);
    FBackgroundFont.SetColor(clSilver);
    // SetBackgroundFont has no update() of its own, so repainting after a font change rests on
    // this handler. It is attached after the initial settings.
    FBackgroundFont.OnChange = [this] { update(); };
    FDate = Date();
    UpdateCalendar();
    using Action = void (TPopupCalendar::*)();
    // The null entry marks the middle button, which goes to today instead of stepping.
    const Action actions[5] = {&TPopupCalendar::PrevYear, &TPopupCalendar::PrevMonth, nullptr,
                               &TPopupCalendar::NextMonth, &TPopupCalendar::NextYear};
    for (int i = 0; i < 5; ++i) {
        // The calendar is the Qt parent and deletes the buttons with itself.
        auto *button = new QToolButton(this);
        button->setText(QString::fromUtf8(ButtonCaptions[i]));
        button->setFixedHeight(16);
        button->hide();
        const Action action = actions[i];
        connect(button, &QToolButton::clicked, this, [this, action] {
            if (action)
                (this->*action)();
            else
                SetCalendarDate(Date());
        });
        FButtons[size_t(i)] = button;
    }
    resize(176, 113);
    // Comes after the loop because LayoutButtons, called from here, may access all five buttons.
    UpdateLayout();
}

TPopupCalendar::~TPopupCalendar() = default;

// ---- Date -------------------------------------------------------------------------------------------------

void TPopupCalendar::SetCalendarDate(TDateTime Value)
{
    // A date beyond the ends shows the nearest end.
    if (!(Value >= FirstDate))
        Value = FirstDate;
    else if (!(Value < EndDate))
        Value = EndDate - 1;
    FDate = Value;
    UpdateCalendar();
    Change();
}

int TPopupCalendar::Year() const
{
    int y, m, d;
    DecodeDate(FDate, y, m, d);
    return y;
}

int TPopupCalendar::Month() const
{
    int y, m, d;
    DecodeDate(FDate, y, m, d);
    return m;
}

int TPopupCalendar::Day() const
{
    int y, m, d;
    DecodeDate(FDate, y, m, d);
    return d;
}

// A year outside 1 to 9999 or equal to the current one is ignored without OnChange. The time of
// day is kept.
void TPopupCalendar::SetYear(int Value)
{
    int y, m, d;
    DecodeDate(FDate, y, m, d);
    if (Value < 1 || Value > 9999 || Value == y)
        return;
    // 29 February would not exist in most target years.
    FDate = EncodeDate(Value, m, std::min(d, DaysPerMonth(Value, m))) + TimeOf(FDate);
    // Clearing the flag also lets a later SetUseCurrentDate(true) return to today, since that
    // method ignores an unchanged value.
    FUseCurrentDate = false;
    UpdateCalendar();
    Change();
}

void TPopupCalendar::SetMonth(int Value)
{
    int y, m, d;
    DecodeDate(FDate, y, m, d);
    if (Value < 1 || Value > 12 || Value == m)
        return;
    // The 31st would not exist in a shorter target month.
    FDate = EncodeDate(y, Value, std::min(d, DaysPerMonth(y, Value))) + TimeOf(FDate);
    FUseCurrentDate = false;
    UpdateCalendar();
    Change();
}

void TPopupCalendar::SetDay(int Value)
{
    int y, m, d;
    DecodeDate(FDate, y, m, d);
    if (Value < 1 || Value > DaysPerMonth(y, m) || Value == d)
        return;
    FDate = EncodeDate(y, m, Value) + TimeOf(FDate);
    FUseCurrentDate = false;
    UpdateCalendar();
    Change();
}

void TPopupCalendar::ChangeMonth(int Delta)
{
    int y, m, d;
    DecodeDate(FDate, y, m, d);
    // Starts from the edge of the month, so that one day further lies in the neighbouring month
    // whatever the current day is. For 31.03.2023 and Delta 1, from is 31.03. and from + 1 is
    // 01.04.; April has 30 days, so the result is 30.04.2023. For Delta -1 the 1st is used and
    // from - 1 is 28.02.2023.
    const TDateTime from = Delta <= 0 ? EncodeDate(y, m, 1) : EncodeDate(y, m, DaysPerMonth(y, m));
    // No month before the first or after the last one.
    if (!inCalendarRange(from + Delta))
        return;
    int ty, tm, td;
    DecodeDate(from + Delta, ty, tm, td);
    const int length = DaysPerMonth(ty, tm);
    SetCalendarDate(EncodeDate(ty, tm, d < length ? d : length));
}

void TPopupCalendar::PrevMonth()
{
    ChangeMonth(-1);
}

void TPopupCalendar::NextMonth()
{
    ChangeMonth(1);
}

void TPopupCalendar::PrevYear()
{
    // From 29 February OnChange runs twice, first for the 28th and then for the new year:
    // 29.02.2024 becomes 28.02.2024, then 28.02.2023. In year 1 SetYear refuses the 0 and the date
    // stays.
    if (IsLeapYear(Year()) && Month() == 2 && Day() == 29)
        SetDay(28);
    SetYear(Year() - 1);
}

void TPopupCalendar::NextYear()
{
    if (IsLeapYear(Year()) && Month() == 2 && Day() == 29)
        SetDay(28);
    SetYear(Year() + 1);
}

// ---- Settings ---------------------------------------------------------------------------------------------

void TPopupCalendar::SetStartOfWeek(int Value)
{
    if (Value == FStartOfWeek)
        return;
    FStartOfWeek = Value;
    UpdateCalendar();
}

void TPopupCalendar::SetUseCurrentDate(bool Value)
{
    if (Value == FUseCurrentDate)
        return;
    FUseCurrentDate = Value;
    if (Value) {
        // Today replaces the date without a call of Change, so OnChange does not run. Switching
        // the flag off leaves the date as it is.
        FDate = Date();
        UpdateCalendar();
    }
}

void TPopupCalendar::SetBackgroundMonth(bool Value)
{
    FBackgroundMonth = Value;
    update();
}

void TPopupCalendar::SetBackgroundFont(const TFont &Value)
{
    FBackgroundFont.Assign(Value);
}

void TPopupCalendar::SetShowButtons(bool Value)
{
    if (Value == FShowButtons)
        return;
    FShowButtons = Value;
    UpdateLayout();
    update();
}

void TPopupCalendar::SetGridLineWidth(int Value)
{
    FGridLineWidth = std::max(0, Value);
    UpdateLayout();
}

void TPopupCalendar::SetBorderStyle(TGridBorderStyle Value)
{
    FBorderStyle = Value;
    // The frame width enters the widget size, so the layout has to be computed after the new style
    // is set.
    setFrameStyle(Value == gbsSingle ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
    UpdateLayout();
}

// ---- Calendar arithmetic ----------------------------------------------------------------------------------

bool TPopupCalendar::IsLeapYear(int AYear) const
{
    // 2024 and 2000 are leap years, 1900 is not: it divides by 100 but not by 400.
    return AYear % 4 == 0 && (AYear % 100 != 0 || AYear % 400 == 0);
}

int TPopupCalendar::DaysPerMonth(int AYear, int AMonth) const
{
    // AMonth must lie in 1 to 12, because it indexes the table unchecked.
    int days = MonthDays[size_t(AMonth - 1)];
    if (AMonth == 2 && IsLeapYear(AYear))
        ++days;
    return days;
}

int TPopupCalendar::DaysThisMonth() const
{
    return DaysPerMonth(Year(), Month());
}

void TPopupCalendar::UpdateCalendar()
{
    // Lets SelectCell accept the move in a read-only calendar too, so the selection still follows
    // a date set by the program.
    FUpdating = true;
    int y, m, d;
    DecodeDate(FDate, y, m, d);
    // w is the distance of the 1st from the first column plus one, modulo 7, so 0 stands for the
    // last column. FMonthOffset is the day number of the top left day cell and runs from -5 to 1.
    // With w = 3 it is -1: the 1st has index 2 and lands in column 2 of row 1, the 31st has index
    // 32 and lands in column 4 of row 5. The largest index, 31 + 5 = 36, still falls in row 6.
    const int w = (DayOfWeek(EncodeDate(y, m, 1)) - FStartOfWeek + 7) % 7;
    // The first day row always holds the 1st.
    FMonthOffset = w == 0 ? -5 : 2 - w;
    const int index = d - FMonthOffset;
    SetCell(index % 7, index / 7 + 1);
    update();
    FUpdating = false;
    RenewBackgroundText();
}

TDateTime TPopupCalendar::DateOfCell(int ACol, int ARow) const
{
    int y, m, d;
    DecodeDate(FDate, y, m, d);
    // Plain day arithmetic also covers cells outside the month: day number 0 gives the last day of
    // the previous month, and numbers past the month's length run into the next one.
    return EncodeDate(y, m, 1) + (DayNumberOfCell(ACol, ARow) - 1);
}

// ---- Grid -------------------------------------------------------------------------------------------------

void TPopupCalendar::SetCell(int ACol, int ARow)
{
    if (ACol < 0 || ACol >= ColCount || ARow < 0 || ARow >= RowCount)
        return;
    if (ACol == FCol && ARow == FRow)
        return;
    if (!SelectCell(ACol, ARow))
        return;
    FCol = ACol;
    FRow = ARow;
    update();
}

bool TPopupCalendar::SelectCell(int ACol, int ARow)
{
    // Read-only blocks selection by the user, but not the one UpdateCalendar makes.
    if (!FUpdating && FReadOnly)
        return false;
    const int number = DayNumberOfCell(ACol, ARow);
    const bool dayRow = ARow >= 1 && ARow <= 6;
    const bool dayOfMonth = dayRow && number >= 1 && number <= DaysThisMonth();
    // Concerns the leading cells of January 0001 and the trailing cells of December 9999, which
    // have no date to show even when FAutoFollow admits days of other months.
    if (dayRow && !dayOfMonth && !inCalendarRange(DateOfCell(ACol, ARow)))
        return false;
    // The weekday row can be selected, but DrawCell does not highlight it, and on release Click
    // leaves the date alone and UpdateCalendar moves the selection back to the day.
    return dayOfMonth || ARow == 0 || FAutoFollow;
}

QString TPopupCalendar::GetCellText(int ACol, int ARow) const
{
    if (ARow == 0)
        return formatSettings().ShortDayNames[size_t((ACol + FStartOfWeek) % 7)];
    if (ARow == 7) {
        switch (ACol) {
        case 0:
            return QStringLiteral("<<");
        case 1:
            return QStringLiteral("<");
        case 5:
            return QStringLiteral(">");
        case 6:
            return QStringLiteral(">>");
        default:
            return QString();
        }
    }
    const TDateTime date = DateOfCell(ACol, ARow);
    // Cells beyond either end of the calendar stay blank.
    if (!inCalendarRange(date))
        return QString();
    int y, m, d;
    DecodeDate(date, y, m, d);
    return QString::number(d);
}

QRect TPopupCalendar::CellRect(int ACol, int ARow) const
{
    const QRect client = contentsRect();
    return QRect(client.left() + ACol * (FColWidth + FGridLineWidth),
                 client.top() + ARow * (FRowHeight + FGridLineWidth), FColWidth, FRowHeight);
}

bool TPopupCalendar::MouseToCell(const QPoint &APoint, int &ACol, int &ARow) const
{
    const QRect client = contentsRect();
    const int x = APoint.x() - client.left();
    const int y = APoint.y() - client.top();
    // Needed before the division, which truncates towards zero and would count a point just left
    // of or above the grid as column or row 0.
    if (x < 0 || y < 0)
        return false;
    // The step includes the grid line, so a point on a line belongs to the cell left of it or
    // above it.
    ACol = x / (FColWidth + FGridLineWidth);
    ARow = y / (FRowHeight + FGridLineWidth);
    return ACol < ColCount && ARow < RowsInUse();
}

void TPopupCalendar::UpdateLayout()
{
    const int rows = RowsInUse();
    const int lines = 6 * FGridLineWidth;
    FColWidth = std::max(1, (width() - lines) / ColCount);
    FRowHeight = std::max(1, (height() - lines) / rows);
    // resize() on a visible widget triggers resizeEvent at once; FInResize keeps that from
    // entering UpdateLayout again. With seven columns, 1-pixel lines and a 1-pixel frame, a width
    // of 180 gives (180 - 6) / 7 = 24 per column, and the widget shrinks to 7 * 24 + 6 + 2 = 176.
    if (!FInResize) {
        // The client area holds exactly the columns and the rows in use.
        FInResize = true;
        const int frame = 2 * frameWidth();
        resize(ColCount * FColWidth + (ColCount - 1) * FGridLineWidth + frame,
               rows * FRowHeight + (rows - 1) * FGridLineWidth + frame);
        FInResize = false;
    }
    LayoutButtons();
}

void TPopupCalendar::LayoutButtons()
{
    if (!FShowButtons)
        return;
    const QRect row = CellRect(0, 7);
    int x = row.left();
    for (int i = 0; i < 5; ++i) {
        // The middle button spans three columns and the two 1-pixel lines between them. With the
        // gap of 1 after each button, the five fill 7 * FColWidth + 6, the grid's width at a line
        // width of 1.
        const int w = i == 2 ? 3 * FColWidth + 2 : FColWidth;
        FButtons[size_t(i)]->setGeometry(x, row.top(), w, 16);
        x += w + 1;
    }
}

void TPopupCalendar::resizeEvent(QResizeEvent *AEvent)
{
    QFrame::resizeEvent(AEvent);
    if (!FInResize)
        UpdateLayout();
}

// ---- Events -----------------------------------------------------------------------------------------------

void TPopupCalendar::Change()
{
    if (OnChange)
        OnChange(this);
    // Runs after the handler, so the month text also reflects a date the handler has set.
    RenewBackgroundText();
}

void TPopupCalendar::Click()
{
    // OnClick runs before the selected cell becomes the date, so its handler still reads the old
    // one; OnChange comes after the update.
    if (OnClick)
        OnClick(this);
    // Takes the selected cell, not the one under the mouse. If SelectCell refused the pressed
    // cell, the previous selection counts. A day of a neighbouring month moves the calendar to
    // that month.
    if (FRow >= 1 && FRow <= 6)
        FDate = DateOfCell(FCol, FRow) + TimeOf(FDate);
    UpdateCalendar();
    Change();
}

void TPopupCalendar::RenewBackgroundText()
{
    FBackgroundText = FormatDateTime(QStringLiteral("mmm yyyy"), FDate);
    if (FBackgroundMonth)
        update();
}

void TPopupCalendar::NavigationClick(int ACol)
{
    switch (ACol) {
    case 0:
        PrevYear();
        break;
    case 1:
        PrevMonth();
        break;
    case 5:
        NextMonth();
        break;
    case 6:
        NextYear();
        break;
    default:
        break;
    }
    // Runs OnChange once more after the step's own call, and also for columns without an action or
    // when the step was refused at the end of the range.
    Change();
}

void TPopupCalendar::mousePressEvent(QMouseEvent *AEvent)
{
    FPressedInCell = false;
    int col = 0, row = 0;
    if (AEvent->button() == Qt::LeftButton && MouseToCell(AEvent->position().toPoint(), col, row)) {
        // Navigation acts on press and returns with FPressedInCell still false, so the release
        // does not count as a click on a day.
        if (row == 7) {
            NavigationClick(col);
            AEvent->accept();
            return;
        }
        SetCell(col, row);
        FPressedInCell = true;
    }
    QFrame::mousePressEvent(AEvent);
}

void TPopupCalendar::mouseReleaseEvent(QMouseEvent *AEvent)
{
    // The release may come over another cell, as long as it is inside the widget; the cell
    // selected on press still counts.
    const bool click =
        FPressedInCell && AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint());
    FPressedInCell = false;
    QFrame::mouseReleaseEvent(AEvent);
    if (click)
        Click();
}

void TPopupCalendar::keyPressEvent(QKeyEvent *AEvent)
{
    int col = FCol, row = FRow;
    switch (AEvent->key()) {
    case Qt::Key_Left:
        --col;
        break;
    case Qt::Key_Right:
        ++col;
        break;
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    default:
        QFrame::keyPressEvent(AEvent);
        return;
    }
    // Arrow keys move only the selected cell; FDate stays and OnChange does not run. There is no
    // wrapping: SetCell ignores a column outside the grid, and the weekday and navigation rows are
    // out of reach. The key is accepted even when nothing moves.
    if (row >= 1 && row <= 6)
        SetCell(col, row);
    AEvent->accept();
}

// ---- Painting ---------------------------------------------------------------------------------------------

void TPopupCalendar::DrawCell(QPainter &APainter, int ACol, int ARow, const QRect &ARect)
{
    const bool selected = ACol == FCol && ARow == FRow && ARow != 0;
    const bool fixed = ARow == 0;
    if (selected) {
        APainter.fillRect(ARect, ColorToQColor(clHighlight));
    } else if (fixed) {
        APainter.fillRect(ARect, ColorToQColor(clBtnFace));
    } else {
        QColor background = ColorToQColor(clWindow);
        // Sunday is 0 or 7 and Saturday 6 or 13, because the sum is not reduced modulo 7. With
        // FStartOfWeek = 1, column 5 gives 6 (Saturday) and column 6 gives 7 (Sunday).
        const int weekday = FStartOfWeek + ACol;
        if (weekday == 0 || weekday == 7)
            background = HighColor ? QColor(255, 128, 128) : QColor(Qt::red);
        else if (weekday == 6 || weekday == 13)
            background = HighColor ? QColor(255, 192, 192) : QColor(Qt::red);
        if (ARow == 7)
            background = ColorToQColor(clSilver);
        APainter.fillRect(ARect, background);
        if (FBackgroundMonth && ARow != 7) {
            // One large month text over all cells: each cell draws its part of it.
            APainter.save();
            APainter.setClipRect(ARect);
            APainter.setFont(FBackgroundFont.toQFont());
            APainter.setPen(ColorToQColor(FBackgroundFont.Color()));
            const QRect client = contentsRect();
            const QRect area(client.left(), client.top() + 16, client.width(), client.height() - 16);
            APainter.drawText(area, Qt::AlignCenter, FBackgroundText);
            APainter.restore();
        }
    }
    QColor textColor = Qt::black;
    if (ARow >= 1 && ARow <= 6) {
        const int number = DayNumberOfCell(ACol, ARow);
        if (number < 1 || number > DaysThisMonth())
            textColor = Qt::gray;
    }
    if (selected)
        textColor = ColorToQColor(clHighlightText);
    APainter.setFont(font());
    APainter.setPen(textColor);
    APainter.drawText(ARect, Qt::AlignCenter, GetCellText(ACol, ARow));
}

void TPopupCalendar::paintEvent(QPaintEvent *AEvent)
{
    QFrame::paintEvent(AEvent);
    QPainter painter(this);
    // Shows through between the cells as the grid lines. WA_OpaquePaintEvent stops Qt from erasing
    // the background, so these gaps have to be painted here.
    painter.fillRect(contentsRect(), ColorToQColor(clBtnFace));
    for (int row = 0; row < RowsInUse(); ++row) {
        for (int col = 0; col < ColCount; ++col)
            DrawCell(painter, col, row, CellRect(col, row));
    }
}

void startControls()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Decides between pale and plain red weekend cells in DrawCell. Without a screen full colour
    // is assumed; Qt's application object must exist for the screen to be found.
    HighColor = !screen || screen->depth() > 8;
}

} // namespace mv
