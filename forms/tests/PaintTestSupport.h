#pragma once
// Test helper of the forms tests: a fixed font and a look at what a widget paints, pixel by pixel.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <utility>

namespace mv::testing {

// DejaVu Sans at 12 pixels, so that measured sizes do not depend on the machine's default font.
inline QFont testFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    return font;
}

// Only what the widget paints itself (its children included), over a magenta ground.
inline QImage rendered(QWidget &AWidget)
{
    QImage image(AWidget.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    AWidget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// First and last row holding a pixel other than ABackground inside AArea; -1 for both without one.
inline std::pair<int, int> inkRows(const QImage &AImage, const QColor &ABackground, const QRect &AArea)
{
    int first = -1;
    int last = -1;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y)
        for (int x = AArea.left(); x <= AArea.right(); ++x)
            if (QColor(AImage.pixel(x, y)) != ABackground) {
                if (first < 0)
                    first = y;
                last = y;
            }
    return {first, last};
}

// The same over the whole image.
inline std::pair<int, int> inkRows(const QImage &AImage, const QColor &ABackground)
{
    return inkRows(AImage, ABackground, AImage.rect());
}

} // namespace mv::testing
