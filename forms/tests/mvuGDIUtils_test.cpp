/*
 * Checks the conversion between QImage and arrays of 32-bit 0xAARRGGBB values, the alpha handling
 * when bitmaps are drawn, and the scaling of lengths from 96 pixels per inch. The row order tests
 * start from an image in which each pixel has its own value, so a swapped row or column shows up
 * in the array. The last argument of the read and write calls selects whether the array starts
 * with the top or the bottom row.
 */
#include "forms/mvuGDIUtils.h"

#include "platform/Graphics.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

using namespace mv;

// A 2 x 3 bitmap whose pixels number themselves: 0xAARRGGBB with the row in red and the column in blue.
QImage numbered(QImage::Format format)
{
    QImage image(2, 3, format);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            image.setPixel(x, y, qRgba(y * 10, 7, x * 10, 255));
    return image;
}

TEST(GdiPixels, HeaderFor32BitRows)
{
    TBitmapInfoHeader header;
    // A leftover value, to show that the call resets this field and does not just fill in the
    // sizes.
    header.biClrUsed = 99;
    InitBitmapInfo32(header, 16, 8, true);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 16);
    // In a Windows bitmap header a negative height means that the first row in memory is the top
    // one.
    EXPECT_EQ(header.biHeight, -8);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, 0u);
    EXPECT_EQ(header.biClrUsed, 0u);
    InitBitmapInfo32(header, 16, 8, false);
    EXPECT_EQ(header.biHeight, 8);
}

TEST(GdiPixels, RowOrderFollowsTopDown)
{
    const QImage image = numbered(QImage::Format_ARGB32);
    TRGBColors pixels;
    ASSERT_TRUE(ReadBitmapPixels(image, pixels, true));
    ASSERT_EQ(pixels.size(), 6u);
    EXPECT_EQ(pixels[0], 0xFF000700u); // top left
    EXPECT_EQ(pixels[1], 0xFF00070Au); // top row, second column (blue 10)
    EXPECT_EQ(pixels[5], 0xFF14070Au); // bottom right (red 20)
    ASSERT_TRUE(ReadBitmapPixels(image, pixels, false));
    EXPECT_EQ(pixels[0], 0xFF140700u); // bottom left first
    EXPECT_EQ(pixels[5], 0xFF00070Au);

    // Another depth is read as 32 bits.
    ASSERT_TRUE(ReadBitmapPixels(image.convertToFormat(QImage::Format_RGB888), pixels, true));
    EXPECT_EQ(pixels[5], 0xFF14070Au);
}

TEST(GdiPixels, WritingBackKeepsTheOrder)
{
    QImage image = numbered(QImage::Format_ARGB32);
    TRGBColors pixels;
    ASSERT_TRUE(ReadBitmapPixels(image, pixels, false));
    QImage copy(2, 3, QImage::Format_ARGB32);
    copy.fill(Qt::white);
    // Reading and writing with the same flag must cancel out.
    ASSERT_TRUE(WriteBitmapPixels(copy, pixels, false));
    EXPECT_EQ(copy, image);
}

TEST(GdiPixels, EmptyBitmapsAndShortArraysAreRefused)
{
    // Filled beforehand, so that the failed read is seen to clear the array.
    TRGBColors pixels{1, 2, 3};
    QImage empty;
    EXPECT_FALSE(ReadBitmapPixels(empty, pixels, true));
    EXPECT_TRUE(pixels.empty());
    EXPECT_FALSE(WriteBitmapPixels(empty, TRGBColors{1}, true));

    QImage image = numbered(QImage::Format_ARGB32);
    const QImage before = image;
    // Five values for 2 x 3 = 6 pixels: the call refuses before it changes any pixel.
    EXPECT_FALSE(WriteBitmapPixels(image, TRGBColors(5, 0u), true));
    EXPECT_EQ(image, before);
}

TEST(GdiPixels, SetBitmapAlphaMakesABitmapOpaque)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 30, 0));
    image.setPixel(1, 2, qRgba(200, 100, 50, 77));
    SetBitmapAlpha(image, 255);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(qAlpha(image.pixel(x, y)), 255);
    // Only the alpha byte is replaced; the colour stored beside the old alpha of 77 stays.
    EXPECT_EQ(image.pixel(1, 2), qRgba(200, 100, 50, 255));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);

    SetBitmapAlpha(image, 128);
    EXPECT_EQ(qAlpha(image.pixel(3, 3)), 128);
}

TEST(GdiPixels, DrawAlphaBitmapHonoursTheAlphaFormat)
{
    // Half-transparent white over black: straight alpha gives grey, premultiplied values are added as they
    // are.
    QImage straight(4, 4, QImage::Format_ARGB32);
    straight.fill(qRgba(255, 255, 255, 128));
    QImage premultiplied(4, 4, QImage::Format_ARGB32_Premultiplied);
    // Alpha 128 with each colour at 128, which is white already multiplied by its alpha.
    TRGBColors raw(16, 0x80808080u);
    ASSERT_TRUE(WriteBitmapPixels(premultiplied, raw, true));

    QImage canvas(8, 8, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        DrawAlphaBitmap(painter, QRect(0, 0, 8, 4), straight);
        DrawAlphaBitmap(painter, QRect(0, 4, 8, 4), premultiplied);
        DrawAlphaBitmap(painter, QRect(0, 0, 8, 8), QImage()); // nothing to read: nothing drawn
    }
    // Blending gives 255 * 128 / 255 + 0 = 128; multiplying the premultiplied pixels by alpha
    // again would give about 64 in the lower half.
    EXPECT_NEAR(qRed(canvas.pixel(4, 1)), 128, 2);
    EXPECT_NEAR(qRed(canvas.pixel(4, 6)), 128, 2);
    EXPECT_EQ(BitmapAlphaFormat(straight), afDefined);
    EXPECT_EQ(BitmapAlphaFormat(premultiplied), afPremultiplied);
    EXPECT_EQ(BitmapAlphaFormat(QImage(1, 1, QImage::Format_RGB32)), afIgnored);
}

struct PpiCase {
    int ppi;
    int value;
    int expected;
};

class ScreenPpi : public ::testing::TestWithParam<PpiCase> {
protected:
    // The resolution is global, so the value of one case is replaced before the next test runs.
    ~ScreenPpi() override { SetScreenPixelsPerInch(0); }
};

TEST_P(ScreenPpi, ScalesFrom96)
{
    SetScreenPixelsPerInch(GetParam().ppi);
    EXPECT_EQ(ScaleToScreenPPI(GetParam().value), GetParam().expected);
}

// 3 * 120 / 96 = 3.75 becomes 4 and -11 * 144 / 96 = -16.5 becomes -17, so this half is rounded
// away from zero.
INSTANTIATE_TEST_SUITE_P(Values, ScreenPpi,
                         ::testing::Values(PpiCase{144, 16, 24}, PpiCase{96, 16, 16}, PpiCase{120, 16, 20},
                                           PpiCase{120, 3, 4}, PpiCase{144, -11, -17}, PpiCase{72, 0, 0}));

} // namespace
