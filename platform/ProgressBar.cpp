/*
 * Draws a framed bar whose filled width and percentage both come from the position's share of the
 * range. The setters store a value and ask for a repaint, and painting reads the stored state
 * afresh. setPosition and setRange together keep the position inside the range.
 */
#include "platform/ProgressBar.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace mv {

ProgressBar::ProgressBar(QWidget *parent) : QWidget(parent) {}

void ProgressBar::setPosition(double value)
{
    value = qBound(m_minimum, value, m_maximum);
    if (value == m_position)
        return;
    m_position = value;
    update();
}

void ProgressBar::setRange(double minimum, double maximum)
{
    // Bounds given in reverse are swapped, since qBound needs them in order: (50, 10) becomes 10
    // to 50, and a position of 0 then moves to 10.
    if (maximum < minimum)
        std::swap(minimum, maximum);
    m_minimum = minimum;
    m_maximum = maximum;
    m_position = qBound(m_minimum, m_position, m_maximum);
    update();
}

void ProgressBar::setPeakValue(double value)
{
    m_peak = value;
    update();
}

void ProgressBar::setBeginColor(TColor value)
{
    m_beginColor = value;
    update();
}

void ProgressBar::setBarStyle(BarStyle value)
{
    m_style = value;
    update();
}

void ProgressBar::setShowTextProperty(bool value)
{
    m_showTextProperty = value;
    update();
}

void ProgressBar::setText(const QString &value)
{
    m_text = value;
    update();
}

QString ProgressBar::displayText() const
{
    if (m_showTextProperty)
        return m_text;
    const double range = m_maximum - m_minimum;
    // In a range of 0 to 200, position 50 gives 25 %. An empty range gives 0 % instead of a
    // division by zero.
    const double percent = range > 0 ? (m_position - m_minimum) * 100.0 / range : 0.0;
    return QString::number(int(std::lround(percent))) + QLatin1String(" %");
}

QSize ProgressBar::sizeHint() const
{
    return QSize(150, 21);
}

void ProgressBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), palette().base());
    const double range = m_maximum - m_minimum;
    const double share = range > 0 ? (m_position - m_minimum) / range : 0.0;
    // The frame takes one pixel on each side: a widget 150 wide has 148 pixels inside, and half
    // the range fills 74.
    const int width = int(std::lround((frame.width() - 1) * share));
    if (width > 0) {
        const QRect bar(frame.left() + 1, frame.top() + 1, width, frame.height() - 1);
        const QColor color = ColorToQColor(m_beginColor);
        // The style only chooses a vertical gradient, lighter at the top, over a plain fill;
        // nothing moves.
        if (m_style == Animated) {
            QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
            gradient.setColorAt(0, color.lighter(130));
            gradient.setColorAt(1, color);
            painter.fillRect(bar, gradient);
        } else {
            painter.fillRect(bar, color);
        }
    }
    // Frame and text come after the bar so that the fill does not cover them.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(rect(), Qt::AlignCenter, displayText());
}

} // namespace mv
