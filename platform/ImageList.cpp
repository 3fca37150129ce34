/*
 * Keeps a vector of pictures whose positions are the indices callers use, and paints one of them
 * on demand. Incoming pictures pass through fitted, so a stored one matches the list's current
 * width and height. Masks are applied at the picture's own size, before that scaling. A call that
 * alters the vector emits changed once, after the change; a rejected call emits nothing.
 */
#include "platform/ImageList.h"

#include <QPainter>

namespace mv {

TImageList::TImageList(QObject *AOwner) : QObject(AOwner) {}

TImageList::TImageList(int AWidth, int AHeight, QObject *AOwner)
    : QObject(AOwner), FWidth(qMax(1, AWidth)), FHeight(qMax(1, AHeight))
{
}

TImageList::~TImageList() = default;

void TImageList::SetSize(int AWidth, int AHeight)
{
    // The clamp comes before the comparison, so a request for 0 x 0 on a 1 x 1 list counts as no
    // change.
    AWidth = qMax(1, AWidth);
    AHeight = qMax(1, AHeight);
    if (AWidth == FWidth && AHeight == FHeight)
        return;
    FWidth = AWidth;
    FHeight = AHeight;
    // Stored pictures have the old size and are not rescaled; callers must add them again.
    FImages.clear();
    emit changed();
}

QImage TImageList::fitted(const QImage &AImage) const
{
    QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
    if (image.width() != FWidth || image.height() != FHeight)
        image = image.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

int TImageList::Add(const QImage &AImage, const QImage &AMask)
{
    if (AImage.isNull())
        return -1;
    QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
    // Only the area that image and mask share is tested, so pixels beyond a smaller mask stay as
    // they are. A mask grey of 127 keeps the pixel, 128 clears it.
    if (!AMask.isNull()) {
        const QImage mask = AMask.convertToFormat(QImage::Format_RGB32);
        const int rows = qMin(image.height(), mask.height());
        const int columns = qMin(image.width(), mask.width());
        for (int y = 0; y < rows; ++y) {
            auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
            const auto *bits = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
            for (int x = 0; x < columns; ++x) {
                if (qGray(bits[x]) >= 128)
                    pixels[x] = 0;
            }
        }
    }
    FImages.push_back(fitted(image));
    emit changed();
    return Count() - 1;
}

int TImageList::AddMasked(const QImage &AImage, TColor AMaskColor)
{
    if (AImage.isNull())
        return -1;
    QImage image = AImage.convertToFormat(QImage::Format_ARGB32);
    const TColor plain = ColorToRGB(AMaskColor);
    // TColor holds red in its low byte and QRgb in its third, so the channels are moved one by
    // one: clRed, 0x0000FF, becomes 0xFFFF0000. The comparison below leaves alpha out.
    const QRgb mask = qRgb(GetRValue(plain), GetGValue(plain), GetBValue(plain));
    for (int y = 0; y < image.height(); ++y) {
        auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((pixels[x] & 0x00FFFFFF) == (mask & 0x00FFFFFF))
                pixels[x] = 0;
        }
    }
    FImages.push_back(fitted(image));
    emit changed();
    return Count() - 1;
}

bool TImageList::Replace(int AIndex, const QImage &AImage)
{
    if (AIndex < 0 || AIndex >= Count() || AImage.isNull())
        return false;
    FImages[size_t(AIndex)] = fitted(AImage);
    emit changed();
    return true;
}

void TImageList::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        return;
    // Later pictures move down by one, so indices held above AIndex now point one too far.
    FImages.erase(FImages.begin() + AIndex);
    emit changed();
}

void TImageList::Clear()
{
    if (FImages.empty())
        return;
    FImages.clear();
    emit changed();
}

QImage TImageList::GetImage(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        return QImage();
    return FImages[size_t(AIndex)];
}

void TImageList::Draw(QPainter &ACanvas, int X, int Y, int AIndex, bool AEnabled) const
{
    QImage image = GetImage(AIndex);
    if (image.isNull())
        return;
    if (!AEnabled) {
        for (int y = 0; y < image.height(); ++y) {
            // The image shares its pixels with the stored one until this non-const scanLine
            // detaches it, so the list keeps its colours. Pure red turns into grey 87 with its
            // alpha unchanged.
            auto *pixels = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int gray = qGray(pixels[x]);
                pixels[x] = qRgba(gray, gray, gray, qAlpha(pixels[x]));
            }
        }
    }
    ACanvas.drawImage(X, Y, image);
}

} // namespace mv
