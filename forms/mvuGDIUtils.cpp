/*
 * Moves pixels between a QImage and a flat array of 32-bit values, and builds alpha setting and
 * alpha drawing on top of that. SetBitmapAlpha reads, changes and writes back through the array;
 * DrawAlphaBitmap reads top-down and lets QPainter scale an image wrapped around the array. A read
 * and its matching write must use the same row order, or the picture comes back upside down.
 */
#include "forms/mvuGDIUtils.h"

#include "platform/Graphics.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace mv {

namespace {

bool isThirtyTwoBit(QImage::Format format)
{
    // These formats use exactly 4 bytes per pixel, so a row has no padding and can be copied in
    // one block of width x 4 bytes.
    return format == QImage::Format_ARGB32 || format == QImage::Format_ARGB32_Premultiplied ||
           format == QImage::Format_RGB32;
}

} // namespace

TAlphaFormat BitmapAlphaFormat(const QImage &Bitmap)
{
    switch (Bitmap.format()) {
    case QImage::Format_ARGB32:
        return afDefined;
    case QImage::Format_ARGB32_Premultiplied:
        return afPremultiplied;
    default:
        return afIgnored;
    }
}

void InitBitmapInfo32(TBitmapInfoHeader &Header, int Width, int Height, bool TopDown)
{
    Header = TBitmapInfoHeader();
    Header.biSize = sizeof(TBitmapInfoHeader);
    Header.biWidth = Width;
    Header.biHeight = TopDown ? -Height : Height;
    Header.biPlanes = 1;
    Header.biBitCount = 32;
    Header.biCompression = 0; // uncompressed RGB
}

bool ReadBitmapPixels(const QImage &Bitmap, TRGBColors &Pixels, bool TopDown)
{
    Pixels.clear();
    if (Bitmap.isNull() || Bitmap.width() <= 0 || Bitmap.height() <= 0)
        return false;
    // Another depth is read as 32 bits, as the 32-bit header asks for.
    const QImage source =
        isThirtyTwoBit(Bitmap.format())
            ? Bitmap
            : Bitmap.convertToFormat(Bitmap.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int width = source.width();
    const int height = source.height();
    Pixels.resize(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row) {
        const int line = TopDown ? row : height - 1 - row;
        std::memcpy(Pixels.data() + size_t(row) * size_t(width), source.constScanLine(line),
                    size_t(width) * sizeof(uint32_t));
    }
    return true;
}

bool WriteBitmapPixels(QImage &Bitmap, const TRGBColors &Pixels, bool TopDown)
{
    if (Bitmap.isNull() || Bitmap.width() <= 0 || Bitmap.height() <= 0)
        return false;
    const int width = Bitmap.width();
    const int height = Bitmap.height();
    // A short array would be read past its end.
    if (Pixels.size() < size_t(width) * size_t(height))
        return false;
    // Converted only after the size check, so a rejected array leaves the bitmap in its old
    // format.
    if (!isThirtyTwoBit(Bitmap.format()))
        Bitmap =
            Bitmap.convertToFormat(Bitmap.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
        const int line = TopDown ? row : height - 1 - row;
        // scanLine detaches the image first, so other QImage copies sharing its data keep their
        // pixels.
        std::memcpy(Bitmap.scanLine(line), Pixels.data() + size_t(row) * size_t(width),
                    size_t(width) * sizeof(uint32_t));
    }
    return true;
}

void SetBitmapAlpha(QImage &Bitmap, uint8_t Alpha)
{
    TRGBColors pixels;
    if (!ReadBitmapPixels(Bitmap, pixels, false))
        return;
    // Keeps the three colour bytes and replaces the top one: 0x80112233 with Alpha 0xFF becomes
    // 0xFF112233.
    for (uint32_t &pixel : pixels)
        pixel = (pixel & 0x00FFFFFFu) | (uint32_t(Alpha) << 24);
    WriteBitmapPixels(Bitmap, pixels, false);
}

void DrawAlphaBitmap(QPainter &Canvas, const QRect &Rect, const QImage &Bitmap)
{
    TRGBColors pixels;
    if (!ReadBitmapPixels(Bitmap, pixels, true))
        return;
    const QImage::Format format =
        BitmapAlphaFormat(Bitmap) == afDefined ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied;
    // Wraps the pixels (stride width x 4) without copying; they live until the drawing is done.
    const QImage wrapped(reinterpret_cast<const uchar *>(pixels.data()), Bitmap.width(), Bitmap.height(),
                         Bitmap.width() * 4, format);
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, true);
    Canvas.setRenderHint(QPainter::SmoothPixmapTransform, true);
    Canvas.drawImage(Rect, wrapped);
    Canvas.restore();
}

int ScaleToScreenPPI(int Value)
{
    // The cast to double keeps the fraction until lround, which rounds halves away from zero: at
    // 120 pixels per inch 10 gives 12.5 and so 13, and -10 gives -13.
    return int(std::lround(double(Value) * ScreenPixelsPerInch() / 96.0));
}

} // namespace mv
