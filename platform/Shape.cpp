/*
 * Paints a filled and outlined rectangle that can follow the size of its parent. When aligned, it
 * watches the parent's events and takes over the parent's rectangle at each resize; painting then
 * works from its own rectangle.
 */
#include "platform/Shape.h"

#include <QEvent>
#include <QPainter>

namespace mv {

Shape::Shape(QWidget *parent) : QWidget(parent)
{
    // The outline lies over other controls without taking their clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::setPenColor(TColor value)
{
    m_penColor = value;
    update();
}

void Shape::setBrushColor(TColor value)
{
    m_brushColor = value;
    update();
}

void Shape::setAlignClient(bool value)
{
    if (m_alignClient == value)
        return;
    m_alignClient = value;
    // The filter goes on the parent the shape has at this moment, so the parent must be set before
    // the alignment is switched on.
    if (QWidget *owner = parentWidget()) {
        if (value)
            owner->installEventFilter(this);
        else
            owner->removeEventFilter(this);
    }
    fitParent();
}

void Shape::fitParent()
{
    if (m_alignClient && parentWidget())
        setGeometry(parentWidget()->rect());
}

bool Shape::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        fitParent();
    return QWidget::eventFilter(watched, event);
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_brushColor != clNone)
        painter.fillRect(rect(), ColorToQColor(m_brushColor));
    if (m_penWidth > 0) {
        QPen pen(ColorToQColor(m_penColor));
        pen.setWidth(m_penWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        // drawRect draws its right and bottom lines one pixel beyond the given size, so an odd pen
        // width takes off one more there: at width 1, a shape of 100 pixels passes 99 and the
        // lines fall on columns 0 and 99.
        const int inset = m_penWidth / 2;
        painter.drawRect(rect().adjusted(inset, inset, -inset - (m_penWidth % 2), -inset - (m_penWidth % 2)));
    }
}

} // namespace mv
