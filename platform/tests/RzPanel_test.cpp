/*
 * Pins colour arithmetic, border widths and border drawing to exact values, partly by painting
 * into small images and reading single pixels back. The colour and width tests call free
 * functions, while the others go through a QPainter and a panel that is rendered without being
 * shown. DrawInnerOuterBorders shrinks the rectangle it is given, and BorderInset must arrive at
 * the same result without painting, so the two have to change together.
 */
#include "platform/RzPanel.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

using namespace mv;

TEST(RzColours, LighterDarkerAndAdjusted)
{
    EXPECT_EQ(LighterColor(RGBColor(100, 0, 255), 100), RGBColor(255, 255, 255));
    // Each channel covers the given percentage of its distance to 255, fractions dropped: 100 +
    // 77.5 gives 177 and 0 + 127.5 gives 127.
    EXPECT_EQ(LighterColor(RGBColor(100, 0, 255), 50), RGBColor(177, 127, 255));
    EXPECT_EQ(DarkerColor(RGBColor(100, 0, 255), 50), RGBColor(50, 0, 128));
    EXPECT_EQ(DarkerColor(RGBColor(100, 0, 255), 0), RGBColor(100, 0, 255));
    // Channels stop at the ends of their range instead of wrapping: 250 + 10 gives 255, and below
    // 5 - 10 gives 0.
    EXPECT_EQ(AdjustColor(RGBColor(250, 5, 100), 10), RGBColor(255, 15, 110));
    EXPECT_EQ(AdjustColor(RGBColor(250, 5, 100), -10), RGBColor(240, 0, 90));
}

struct WidthCase {
    TFrameStyle style;
    int bevel;
    int width;
};

class BorderWidths : public ::testing::TestWithParam<WidthCase> {};

TEST_P(BorderWidths, PerStyle)
{
    EXPECT_EQ(BorderStyleWidth(GetParam().style, GetParam().bevel), GetParam().width);
}

// With a bevel of 3 only fsStatus becomes 3 wide; fsNone, fsFlat, fsLowered and fsRaised keep
// their own widths.
INSTANTIATE_TEST_SUITE_P(Styles, BorderWidths,
                         ::testing::Values(WidthCase{fsNone, 3, 0}, WidthCase{fsFlat, 3, 1},
                                           WidthCase{fsStatus, 3, 3}, WidthCase{fsPopup, 1, 1},
                                           WidthCase{fsLowered, 3, 2}, WidthCase{fsRaised, 3, 2},
                                           WidthCase{fsGroove, 1, 2}, WidthCase{fsFlatBold, 1, 2}));

TEST(RzBorders, DrawnOnlyOnTheChosenSides)
{
    QImage image(10, 10, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    TRzBorderSettings settings;
    settings.Outer = fsFlat;
    settings.FlatColor = RGBColor(255, 0, 0);
    settings.FlatColorAdjustment = 0;
    settings.Sides = sdLeft | sdBottom;
    QRect area = image.rect();
    DrawInnerOuterBorders(painter, area, settings);
    painter.end();
    // One pixel is taken at the left and one at the bottom, so x moves to 1, y stays 0 and both
    // lengths drop from 10 to 9.
    EXPECT_EQ(area, QRect(1, 0, 9, 9));
    EXPECT_EQ(area, BorderInset(image.rect(), settings));
    EXPECT_EQ(QColor(image.pixel(0, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(5, 9)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(5, 0)), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(9, 5)), QColor(Qt::white));
}

TEST(RzPanel, FillsWithItsColourAndGivesItToChildren)
{
    TRzCustomPanel panel;
    panel.resize(20, 20);
    panel.SetBorderOuter(fsNone);
    panel.SetColor(RGBColor(10, 200, 30));
    QImage image(panel.size(), QImage::Format_RGB32);
    panel.render(&image);
    EXPECT_EQ(QColor(image.pixel(10, 10)), QColor(10, 200, 30));
    // Qt hands palette colours down to child widgets, so the colour must be in the palette and not
    // just painted.
    EXPECT_EQ(panel.palette().color(QPalette::Window), QColor(10, 200, 30));
}

} // namespace
