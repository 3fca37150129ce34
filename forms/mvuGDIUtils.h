#pragma once
// Pixels of 32-bit bitmaps: read and write them as one array, set the alpha channel, draw a bitmap with
// its alpha channel smoothly scaled into a rectangle, and scale sizes to the screen's pixels per inch.
//
// A bitmap is a QImage. Its alpha format follows from its pixel format: Format_ARGB32 is a bitmap with
// defined (straight) alpha, Format_ARGB32_Premultiplied one with premultiplied alpha, and every other
// format one whose alpha is ignored. Pixels move as the raw 32-bit values B, G, R, A of each pixel.
#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

class QPainter;

namespace mv {

enum TAlphaFormat { afIgnored, afDefined, afPremultiplied };

// 32-bit pixels, blue in the low byte, alpha in the high byte.
using TRGBColors = std::vector<uint32_t>;

#pragma pack(push, 1)
// The 40-byte bitmap information header.
struct TBitmapInfoHeader {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(TBitmapInfoHeader) == 40, "the header has 40 bytes");

// The alpha format of a bitmap (see above).
TAlphaFormat BitmapAlphaFormat(const QImage &Bitmap);

// A header for 32 bits per pixel, one plane, no compression; the height is negative for top-down rows.
void InitBitmapInfo32(TBitmapInfoHeader &Header, int Width, int Height, bool TopDown);

// Fills Pixels with width x height values, row by row, the top row first with TopDown, else the bottom
// row first. False, and Pixels empty, for an empty bitmap. A bitmap of another depth is read as 32 bits.
bool ReadBitmapPixels(const QImage &Bitmap, TRGBColors &Pixels, bool TopDown);

// Writes the pixels back in the same order. False for an empty bitmap and for an array with fewer than
// width x height values (then nothing changes). A bitmap of another depth becomes a 32-bit one first
// (ARGB32 when it has an alpha channel, else RGB32).
bool WriteBitmapPixels(QImage &Bitmap, const TRGBColors &Pixels, bool TopDown);

// Reads the pixels bottom-up, sets the alpha byte of every pixel to Alpha and writes them back. The
// alpha format stays: for a bitmap whose alpha is ignored the new bytes do not count when it is drawn.
void SetBitmapAlpha(QImage &Bitmap, uint8_t Alpha);

// Draws the bitmap with its alpha channel into Rect, scaled smoothly: straight alpha for afDefined,
// premultiplied for the others. Nothing is drawn when the pixels cannot be read.
void DrawAlphaBitmap(QPainter &Canvas, const QRect &Rect, const QImage &Bitmap);

// Value x the screen's pixels per inch / 96, rounded.
int ScaleToScreenPPI(int Value);

} // namespace mv
