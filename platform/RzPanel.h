#pragma once
// The framed panel of the Raize pack and its border and colour routines, as our labels and panels use them:
// - a border is an outer style, a band of BorderWidth pixels in BorderColor and an inner style, drawn on
//   the chosen sides; flat styles use the flat colour, the others the highlight and shadow colours;
// - TRzCustomPanel fills itself with its colour and draws that border.
// User-interface thread only.
#include "platform/FrameController.h"
#include "platform/Graphics.h"

#include <QRect>
#include <QWidget>

class QPainter;

namespace mv {

// Each channel moved towards white (Lighter) or black (Darker) by APercent of its distance; 100 gives white
// or black. System colours are resolved first.
TColor LighterColor(TColor AColor, int APercent);
TColor DarkerColor(TColor AColor, int APercent);
// Each channel plus AAmount, kept within 0..255 (the flat colour with its adjustment).
TColor AdjustColor(TColor AColor, int AAmount);

// The pixels one side of a style takes: none 0, flat 1, status and popup ABevelWidth, every other style 2.
int BorderStyleWidth(TFrameStyle AStyle, int ABevelWidth);

struct TRzBorderSettings {
    TFrameStyle Outer = fsNone;
    TFrameStyle Inner = fsNone;
    TSides Sides = sdAllSides;
    int BevelWidth = 1;
    int BorderWidth = 0;
    TColor BorderColor = clBtnFace;
    TColor Highlight = clBtnHighlight;
    TColor Shadow = clBtnShadow;
    TColor FlatColor = clBtnShadow;
    int FlatColorAdjustment = 30;
};

// The width the whole border takes on each side (outer style, BorderWidth, inner style), only on the
// bordered sides.
QMargins BorderMargins(const TRzBorderSettings &ASettings);
// ARect less the border.
QRect BorderInset(const QRect &ARect, const TRzBorderSettings &ASettings);

// Draws one style on the sides of ARect and moves ARect inside it.
void DrawBorderSides(QPainter &ACanvas, QRect &ARect, TFrameStyle AStyle, TSides ASides, int ABevelWidth,
                     TColor AHighlight, TColor AShadow, TColor AFlatColor);
// Draws the outer style, the BorderWidth band and the inner style; ARect becomes the area inside.
void DrawInnerOuterBorders(QPainter &ACanvas, QRect &ARect, const TRzBorderSettings &ASettings);
// The frame of a strip on its sides: flat styles in AFrameColor, the others in the highlight and shadow of
// ABackColor.
void DrawSides(QPainter &ACanvas, const QRect &ARect, TSides ASides, TColor AFrameColor, TColor ABackColor,
               TFrameStyle AStyle);

class TRzCustomPanel : public QWidget {
    Q_OBJECT

public:
    // Colour clBtnFace, outer border raised, inner none, all sides, bevel width 1, border width 0, border
    // colour clBtnFace, highlight clBtnHighlight, shadow clBtnShadow, flat colour clBtnShadow adjusted by 30.
    explicit TRzCustomPanel(QWidget *AOwner = nullptr);
    ~TRzCustomPanel() override;

    // Also the background that children with a parent colour take.
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);

    const TRzBorderSettings &BorderSettings() const { return FBorder; }
    TFrameStyle BorderOuter() const { return FBorder.Outer; }
    void SetBorderOuter(TFrameStyle Value);
    TFrameStyle BorderInner() const { return FBorder.Inner; }
    void SetBorderInner(TFrameStyle Value);
    TSides BorderSides() const { return FBorder.Sides; }
    void SetBorderSides(TSides Value);
    int BevelWidth() const { return FBorder.BevelWidth; }
    void SetBevelWidth(int Value);
    int BorderWidth() const { return FBorder.BorderWidth; }
    void SetBorderWidth(int Value);
    TColor BorderColor() const { return FBorder.BorderColor; }
    void SetBorderColor(TColor Value);
    TColor BorderHighlight() const { return FBorder.Highlight; }
    void SetBorderHighlight(TColor Value);
    TColor BorderShadow() const { return FBorder.Shadow; }
    void SetBorderShadow(TColor Value);
    TColor FlatColor() const { return FBorder.FlatColor; }
    void SetFlatColor(TColor Value);
    int FlatColorAdjustment() const { return FBorder.FlatColorAdjustment; }
    void SetFlatColorAdjustment(int Value);

    // Fills the panel with its colour and draws the border.
    virtual void Paint(QPainter &ACanvas);

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    TColor FColor = clBtnFace;
    TRzBorderSettings FBorder;
};

} // namespace mv
