// The drop-down of the typed edit: the popup calendar and opening and closing it.
#include "controls/cNCEdit.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

namespace mv {

// ---- TPopupCalendar2 --------------------------------------------------------------------------------------

TPopupCalendar2::TPopupCalendar2(QWidget *AOwner) : TPopupCalendar(AOwner)
{
    // A window of its own that is never activated: the edit keeps the focus and its keys. (A tool
    // window would be activated by some platforms when shown.)
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, Qt reports moves only while a button is held, and the marked day would not
    // follow the mouse.
    setMouseTracking(true);
    SetStartOfWeek(1);
    // Null if the owner is not a typed edit; CloseUp checks for that.
    FEdit = qobject_cast<TCustomNCEdit *>(AOwner);
}

TPopupCalendar2::~TPopupCalendar2() = default;

// Finds the cell under the point and selects it; -1 in both results means no cell. Only y is
// clamped, so a point above or below still meets the edge of the grid, while one to the side may
// miss.
void TPopupCalendar2::TrackPoint(const QPoint &APoint, int &ACol, int &ARow)
{
    const QRect client = contentsRect();
    QPoint p = APoint;
    p.setY(std::clamp(p.y(), client.top(), client.bottom()));
    ACol = -1;
    ARow = -1;
    if (MouseToCell(p, ACol, ARow)) {
        // A row above 6 is reported but not selected; the press and release handlers leave it to
        // the base class.
        if (ARow <= 6)
            SetCell(ACol, ARow);
    } else {
        ACol = -1;
        ARow = -1;
    }
}

void TPopupCalendar2::mousePressEvent(QMouseEvent *AEvent)
{
    try {
        int col, row;
        TrackPoint(AEvent->position().toPoint(), col, row);
        if (AEvent->button() == Qt::LeftButton && row >= 0 && row <= 6) {
            // The press already closes the calendar. A release that still arrives finds FInCloseUp
            // set, and its CloseUp returns at once.
            CloseUp(true);
            AEvent->accept();
            return;
        }
        TPopupCalendar::mousePressEvent(AEvent);
    } catch (...) {
        // A failing click must not take the application down with the drop-down.
    }
}

void TPopupCalendar2::mouseMoveEvent(QMouseEvent *AEvent)
{
    int col, row;
    TrackPoint(AEvent->position().toPoint(), col, row);
    AEvent->accept();
}

void TPopupCalendar2::mouseReleaseEvent(QMouseEvent *AEvent)
{
    int col, row;
    TrackPoint(AEvent->position().toPoint(), col, row);
    if (AEvent->button() == Qt::LeftButton && row >= 0 && row <= 6) {
        // Only a release on rows 1 to 6 takes the date; on row 0 the calendar closes without one.
        CloseUp(col >= 0 && row > 0);
        AEvent->accept();
        return;
    }
    TPopupCalendar::mouseReleaseEvent(AEvent);
}

void TPopupCalendar2::focusOutEvent(QFocusEvent *AEvent)
{
    TPopupCalendar::focusOutEvent(AEvent);
    if (!FInCloseUp)
        CloseUp(false);
}

void TPopupCalendar2::CloseUp(bool Accept)
{
    if (FInCloseUp)
        return;
    // Set before the edit is touched, since setting value and focus can lead back here. It is not
    // reset, as the object is about to be deleted.
    FInCloseUp = true;
    TCustomNCEdit *edit = FEdit;
    if (Accept && edit) {
        // The clicked day is the date, as the grid's click makes it.
        if (Row() >= 1 && Row() <= 6)
            SetCalendarDate(DateOfCell(Col(), Row()));
        TNCEValue date;
        NCEVFromDateTime(date, CalendarDate());
        if (edit->ControlMode() == cmSearch) {
            const QString text = edit->GetText();
            const bool caretAtEnd = edit->cursorPosition() == text.length() && !edit->hasSelectedText();
            // In search mode a separator is added unless the text ends in an operator, wildcard,
            // blank or open range: 5 becomes 5; while > and 5.. stay as they are.
            if (!text.isEmpty() && !QStringLiteral("<>;*?%_ ").contains(text.back()) && caretAtEnd &&
                !(text.length() > 2 && text.endsWith(QStringLiteral("..")))) {
                edit->setText(text + QLatin1Char(';'));
                edit->setCursorPosition(edit->GetText().length());
            }
            edit->SetValue(date);
        } else {
            edit->SetValue(date);
            edit->setFocus();
            edit->selectAll();
        }
        // Follows SetValue, so that the record is updated with the new date.
        edit->AfterCloseUp();
    }
    hide();
    // A popup registered in the meantime is left alone.
    if (edit && edit->PopupControl() == this)
        edit->SetPopupControl(nullptr);
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    // Deletion waits for the event loop because this object's mouse or focus handler may still be
    // running.
    deleteLater();
}

// ---- Drop-down --------------------------------------------------------------------------------------------

void TCustomNCEdit::DoDropDown() {}

void TCustomNCEdit::ShowCalender()
{
    setFocus();
    auto *calendar = new TPopupCalendar2(this);
    SetPopupControl(calendar);
    calendar->hide();
    calendar->resize(176, 113);
    TDateTime date = Date();
    // A search text need not be a single date, so the calendar then opens on today, as it does for
    // the date value 0.
    if (FControlMode != cmSearch) {
        const TDateTime current = AsDateTime();
        if (current != 0)
            date = current;
    }
    calendar->SetCalendarDate(date);
    calendar->SetShowButtons(true);
    calendar->SetBackgroundMonth(true);

    QPoint position = mapToGlobal(QPoint(0, height()));
    const QScreen *screen = this->screen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    // QRect::bottom() is the last row inside, hence the + 1. With a work area of rows 0 to 799, a
    // calendar 113 high fits at 687 but moves above the edit at 688.
    if (position.y() + calendar->height() > work.bottom() + 1)
        position.setY(mapToGlobal(QPoint(0, 0)).y() - calendar->height());
    if (position.x() + calendar->width() > work.right() + 1)
        position.setX(std::max(0, mapToGlobal(QPoint(width(), 0)).x() - calendar->width()));
    calendar->move(position);
    calendar->show();
    if (OnDroppedDown)
        OnDroppedDown(this);
    calendar->setVisible(true);
}

void TCustomNCEdit::CloseUp()
{
    if (!FPopupControl)
        return;
    QWidget *popup = FPopupControl;
    auto *calendar = qobject_cast<TPopupCalendar2 *>(popup);
    // A calendar that is already closing is only hidden, because its own CloseUp unregisters and
    // deletes it. Any other popup is dismissed completely here.
    if (calendar && calendar->InCloseUp()) {
        calendar->hide();
    } else {
        popup->hide();
        popup->deleteLater();
        SetPopupControl(nullptr);
    }
    if (FProperties.IsThemed())
        PaintButton();
    if (OnCloseUp)
        OnCloseUp(this);
}

void TCustomNCEdit::AfterCloseUp()
{
    // Passes the value on only if the record is already being edited; it does not start editing.
    if (IsBound() && !FReadOnly && FDataLink->editing())
        FDataLink->updateRecord();
    if (FProperties.IsThemed())
        PaintButton();
}

} // namespace mv
