#pragma once
// A progress bar with a fractional position, a bar colour and, instead of a percentage, an optional text
// of its own: the stand-in for the suite's progress bar.
#include "platform/Graphics.h"

#include <QString>
#include <QWidget>

namespace mv {

class ProgressBar : public QWidget {
    Q_OBJECT

public:
    enum BarStyle { Solid, Animated };

    explicit ProgressBar(QWidget *parent = nullptr);

    double position() const { return m_position; }
    // Kept between minimum and maximum.
    void setPosition(double value);
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    void setRange(double minimum, double maximum);
    // A mark's value, kept as the window sets it; the bar draws no mark (the window leaves its display off).
    double peakValue() const { return m_peak; }
    void setPeakValue(double value);
    TColor beginColor() const { return m_beginColor; }
    void setBeginColor(TColor value);
    BarStyle barStyle() const { return m_style; }
    void setBarStyle(BarStyle value);
    // The bar always shows a text: with showTextProperty text(), otherwise the percentage.
    bool showTextProperty() const { return m_showTextProperty; }
    void setShowTextProperty(bool value);
    QString text() const { return m_text; }
    void setText(const QString &value);
    // What the bar shows as text: text() or the percentage.
    QString displayText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_position = 0;
    double m_minimum = 0;
    double m_maximum = 100;
    double m_peak = 0;
    TColor m_beginColor = clNavy;
    BarStyle m_style = Solid;
    bool m_showTextProperty = false;
    QString m_text;
};

} // namespace mv
