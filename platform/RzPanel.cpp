/*
 * Draws frames out of one-pixel rings and works out the room they take. DrawBorderSides picks the
 * colours of a style and calls drawRing, which shrinks the caller's rectangle, so outer style,
 * band and inner style nest by being drawn in turn on the same rectangle. BorderMargins gets the
 * same widths without painting, so BorderStyleWidth must agree with the number of rings drawn for
 * each style. The panel keeps its settings in FBorder; a border setter stores the value and asks
 * for a repaint, which runs through paintEvent into the virtual Paint.
 */
#include "platform/RzPanel.h"

#include <QPainter>

#include <algorithm>

namespace mv {

namespace {

// AMap gets one channel and AValue and must itself keep its result within 0..255, as nothing is
// limited here. It is a plain function pointer, so the lambdas passed in cannot capture, and the
// percentage or amount travels as AValue.
TColor mapChannels(TColor AColor, int (*AMap)(int, int), int AValue)
{
    const TColor plain = ColorToRGB(AColor);
    return RGBColor(AMap(GetRValue(plain), AValue), AMap(GetGValue(plain), AValue),
                    AMap(GetBValue(plain), AValue));
}

// One ring of a border: top and left in ATopLeft, bottom and right in ABottomRight, on the chosen sides.
void drawRing(QPainter &ACanvas, QRect &ARect, TSides ASides, const QColor &ATopLeft,
              const QColor &ABottomRight)
{
    // Once earlier rings have used up the area, further ones draw nothing, so a border too wide
    // for its rectangle does not paint outside it.
    if (ARect.width() <= 0 || ARect.height() <= 0)
        return;
    if (ASides & sdTop)
        ACanvas.fillRect(QRect(ARect.left(), ARect.top(), ARect.width(), 1), ATopLeft);
    if (ASides & sdLeft)
        ACanvas.fillRect(QRect(ARect.left(), ARect.top(), 1, ARect.height()), ATopLeft);
    // Bottom and right are painted after top and left, so the shared corners at the bottom left
    // and top right take ABottomRight. QRect::bottom() and right() are the last row and column
    // inside the rectangle, which keeps the ring within it.
    if (ASides & sdBottom)
        ACanvas.fillRect(QRect(ARect.left(), ARect.bottom(), ARect.width(), 1), ABottomRight);
    if (ASides & sdRight)
        ACanvas.fillRect(QRect(ARect.right(), ARect.top(), 1, ARect.height()), ABottomRight);
    // A side without a line keeps its edge, so the next ring starts flush there: 10 by 10 pixels
    // with only the top side become 10 by 9.
    ARect = ARect.marginsRemoved(QMargins((ASides & sdLeft) ? 1 : 0, (ASides & sdTop) ? 1 : 0,
                                          (ASides & sdRight) ? 1 : 0, (ASides & sdBottom) ? 1 : 0));
}

} // namespace

TColor LighterColor(TColor AColor, int APercent)
{
    // A channel of 100 at 50 percent gives 100 + 155 * 50 / 100 = 177, the fraction being cut off.
    // The clamp matters for percentages outside 0..100.
    return mapChannels(
        AColor, [](int c, int p) { return std::clamp(c + (255 - c) * p / 100, 0, 255); }, APercent);
}

TColor DarkerColor(TColor AColor, int APercent)
{
    // A channel of 255 at 50 percent loses 127 (127.5 cut off) and gives 128.
    return mapChannels(
        AColor, [](int c, int p) { return std::clamp(c - c * p / 100, 0, 255); }, APercent);
}

TColor AdjustColor(TColor AColor, int AAmount)
{
    // A channel of 240 plus 30 stops at 255 while lower ones still move by the full amount, so the
    // hue can shift. A negative amount darkens.
    return mapChannels(
        AColor, [](int c, int a) { return std::clamp(c + a, 0, 255); }, AAmount);
}

int BorderStyleWidth(TFrameStyle AStyle, int ABevelWidth)
{
    switch (AStyle) {
    case fsNone:
        return 0;
    case fsFlat:
        return 1;
    case fsStatus:
    case fsPopup:
        // A negative bevel width counts as 0, just as the drawing loops for these two styles then
        // make no pass.
        return qMax(0, ABevelWidth);
    default:
        return 2;
    }
}

QMargins BorderMargins(const TRzBorderSettings &ASettings)
{
    // A raised outer style (2), a band of 3 and a flat inner style (1) give 6 pixels on each
    // chosen side.
    const int width = BorderStyleWidth(ASettings.Outer, ASettings.BevelWidth) +
                      qMax(0, ASettings.BorderWidth) +
                      BorderStyleWidth(ASettings.Inner, ASettings.BevelWidth);
    const TSides sides = ASettings.Sides;
    return QMargins((sides & sdLeft) ? width : 0, (sides & sdTop) ? width : 0, (sides & sdRight) ? width : 0,
                    (sides & sdBottom) ? width : 0);
}

QRect BorderInset(const QRect &ARect, const TRzBorderSettings &ASettings)
{
    // The result is not limited: margins of 6 on both sides of a width of 10 give a width of -2.
    return ARect.marginsRemoved(BorderMargins(ASettings));
}

void DrawBorderSides(QPainter &ACanvas, QRect &ARect, TFrameStyle AStyle, TSides ASides, int ABevelWidth,
                     TColor AHighlight, TColor AShadow, TColor AFlatColor)
{
    const QColor highlight = ColorToQColor(AHighlight);
    const QColor shadow = ColorToQColor(AShadow);
    // These two come from the system colours and not from the parameters, so a custom highlight
    // and shadow recolour only one of the two rings of the lowered and raised styles.
    const QColor dark = ColorToQColor(cl3DDkShadow);
    const QColor light = ColorToQColor(cl3DLight);
    const QColor flat = ColorToQColor(AFlatColor);
    switch (AStyle) {
    case fsNone:
        break;
    case fsFlat:
        drawRing(ACanvas, ARect, ASides, flat, flat);
        break;
    case fsFlatBold:
        drawRing(ACanvas, ARect, ASides, flat, flat);
        drawRing(ACanvas, ARect, ASides, flat, flat);
        break;
    case fsGroove:
        // The second ring swaps the colours of the first: a sunken edge with a raised one inside
        // it reads as a cut line. The bump uses the opposite order and reads as a ridge.
        drawRing(ACanvas, ARect, ASides, shadow, highlight);
        drawRing(ACanvas, ARect, ASides, highlight, shadow);
        break;
    case fsBump:
        drawRing(ACanvas, ARect, ASides, highlight, shadow);
        drawRing(ACanvas, ARect, ASides, shadow, highlight);
        break;
    case fsLowered:
    case fsButtonDown:
        // Dark at the top left and bright at the bottom right looks sunken; the raised styles
        // below turn this round.
        drawRing(ACanvas, ARect, ASides, shadow, highlight);
        drawRing(ACanvas, ARect, ASides, dark, light);
        break;
    case fsRaised:
    case fsButtonUp:
        drawRing(ACanvas, ARect, ASides, light, dark);
        drawRing(ACanvas, ARect, ASides, highlight, shadow);
        break;
    case fsStatus:
        for (int i = 0; i < ABevelWidth; ++i)
            drawRing(ACanvas, ARect, ASides, shadow, highlight);
        break;
    case fsPopup:
        for (int i = 0; i < ABevelWidth; ++i)
            drawRing(ACanvas, ARect, ASides, highlight, shadow);
        break;
    }
}

void DrawInnerOuterBorders(QPainter &ACanvas, QRect &ARect, const TRzBorderSettings &ASettings)
{
    // Adjusted once here for both styles; DrawBorderSides takes the flat colour as it is given.
    const TColor flat = AdjustColor(ASettings.FlatColor, ASettings.FlatColorAdjustment);
    DrawBorderSides(ACanvas, ARect, ASettings.Outer, ASettings.Sides, ASettings.BevelWidth,
                    ASettings.Highlight, ASettings.Shadow, flat);
    if (ASettings.BorderWidth > 0) {
        const QColor band = ColorToQColor(ASettings.BorderColor);
        // Drawing the band ring by ring leaves out the unchosen sides and moves ARect inwards, so
        // that the inner style starts where the band ends.
        for (int i = 0; i < ASettings.BorderWidth; ++i)
            drawRing(ACanvas, ARect, ASettings.Sides, band, band);
    }
    DrawBorderSides(ACanvas, ARect, ASettings.Inner, ASettings.Sides, ASettings.BevelWidth,
                    ASettings.Highlight, ASettings.Shadow, flat);
}

void DrawSides(QPainter &ACanvas, const QRect &ARect, TSides ASides, TColor AFrameColor, TColor ABackColor,
               TFrameStyle AStyle)
{
    QRect area = ARect;
    // Lightening by 100 percent makes the highlight white whatever ABackColor is, while the shadow
    // is half as bright: a channel of 200 gives 100. The bevel width of 1 gives status and popup
    // frames a single ring.
    DrawBorderSides(ACanvas, area, AStyle, ASides, 1, LighterColor(ABackColor, 100),
                    DarkerColor(ABackColor, 50), AFrameColor);
}

// ---- TRzCustomPanel -------------------------------------------------------------------------------------

TRzCustomPanel::TRzCustomPanel(QWidget *AOwner) : QWidget(AOwner)
{
    FBorder.Outer = fsRaised;
    // Goes through the setter although FColor already has this value, because the palette has to
    // be set too.
    SetColor(clBtnFace);
    resize(185, 41);
}

TRzCustomPanel::~TRzCustomPanel() = default;

void TRzCustomPanel::SetColor(TColor Value)
{
    FColor = Value;
    QPalette palette = this->palette();
    // The panel paints itself from FColor; the palette entry is there for child widgets, which
    // inherit it by default.
    palette.setColor(QPalette::Window, ColorToQColor(Value));
    setPalette(palette);
    update();
}

// Generates the border setters. An unchanged value causes no repaint, and a changed one only
// repaints: child widgets are not moved when the border gets wider.
#define MV_BORDER_SETTER(Setter, Field, Type)                                                                \
    void TRzCustomPanel::Setter(Type Value)                                                                  \
    {                                                                                                        \
        if (FBorder.Field == Value)                                                                          \
            return;                                                                                          \
        FBorder.Field = Value;                                                                               \
        update();                                                                                            \
    }

MV_BORDER_SETTER(SetBorderOuter, Outer, TFrameStyle)
MV_BORDER_SETTER(SetBorderInner, Inner, TFrameStyle)
MV_BORDER_SETTER(SetBorderSides, Sides, TSides)
MV_BORDER_SETTER(SetBevelWidth, BevelWidth, int)
MV_BORDER_SETTER(SetBorderWidth, BorderWidth, int)
MV_BORDER_SETTER(SetBorderColor, BorderColor, TColor)
MV_BORDER_SETTER(SetBorderHighlight, Highlight, TColor)
MV_BORDER_SETTER(SetBorderShadow, Shadow, TColor)
MV_BORDER_SETTER(SetFlatColor, FlatColor, TColor)
MV_BORDER_SETTER(SetFlatColorAdjustment, FlatColorAdjustment, int)

#undef MV_BORDER_SETTER

void TRzCustomPanel::Paint(QPainter &ACanvas)
{
    QRect area = rect();
    // The fill covers the whole panel first, as the rings are painted over it and sides without a
    // border must show the colour up to the edge.
    ACanvas.fillRect(area, ColorToQColor(FColor));
    DrawInnerOuterBorders(ACanvas, area, FBorder);
}

void TRzCustomPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Paint(painter);
}

} // namespace mv
