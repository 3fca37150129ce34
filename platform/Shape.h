#pragma once
// A rectangle shape: an outline in the pen colour, filled with the brush colour unless the brush is
// clear. Used as the drawn frame of borderless windows.
#include "platform/Graphics.h"

#include <QWidget>

namespace mv {

class Shape : public QWidget {
    Q_OBJECT

public:
    explicit Shape(QWidget *parent = nullptr);

    TColor penColor() const { return m_penColor; }
    void setPenColor(TColor value);
    int penWidth() const { return m_penWidth; }
    // clNone: a clear brush (nothing filled).
    TColor brushColor() const { return m_brushColor; }
    void setBrushColor(TColor value);
    // Keeps the shape on the whole client area of its parent.
    bool alignClient() const { return m_alignClient; }
    void setAlignClient(bool value);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitParent();

    TColor m_penColor = clBlack;
    int m_penWidth = 1;
    TColor m_brushColor = clWhite;
    bool m_alignClient = false;
};

} // namespace mv
