#pragma once
// Colours and fonts as the system's forms know them, on top of Qt.
//
// - TColor is the platform's colour value: 0x00BBGGRR (blue in the high byte, red in the low byte) for a
//   plain colour, 0xFF0000nn for system colour nn, which is resolved through the application's palette
//   when it is used. clNone and clDefault share one value: "no colour of its own".
// - TFont is a font with a colour and a change notification, measured the platform's way: Height in
//   pixels (negative: character height without internal leading), Size in points at PixelsPerInch.
// - The screen's pixels per inch can be fixed for tests.
#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace mv {

using TColor = int32_t;

// ---- Plain colours
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;

// ---- System colours (resolved when used)
constexpr TColor clSystemColor = TColor(0xFF000000u);
constexpr TColor clScrollBar = clSystemColor | 0;
constexpr TColor clBackground = clSystemColor | 1;
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clMenu = clSystemColor | 4;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowFrame = clSystemColor | 6;
constexpr TColor clMenuText = clSystemColor | 7;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clActiveBorder = clSystemColor | 10;
constexpr TColor clInactiveBorder = clSystemColor | 11;
constexpr TColor clAppWorkSpace = clSystemColor | 12;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoText = clSystemColor | 23;
constexpr TColor clInfoBk = clSystemColor | 24;
constexpr TColor clHotLight = clSystemColor | 26;
constexpr TColor clGradientActiveCaption = clSystemColor | 27;
constexpr TColor clGradientInactiveCaption = clSystemColor | 28;
constexpr TColor clMenuHighlight = clSystemColor | 29;
constexpr TColor clMenuBar = clSystemColor | 30;

// "No colour of its own": a property holding it resets to its default, or has none.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x1FFFFFFF;

// The colour value of red, green and blue (each 0..255).
constexpr TColor RGBColor(int r, int g, int b)
{
    return TColor((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(TColor c)
{
    return c & 0xFF;
}
constexpr int GetGValue(TColor c)
{
    return (c >> 8) & 0xFF;
}
constexpr int GetBValue(TColor c)
{
    return (c >> 16) & 0xFF;
}
constexpr bool IsSystemColor(TColor c)
{
    return (uint32_t(c) & 0xFF000000u) == 0xFF000000u;
}

// A system colour resolved to its plain value (through the application's palette while a GUI application
// runs, else the classic defaults); any other value unchanged.
TColor ColorToRGB(TColor color);
// The QColor of a colour (system colours resolved); clNone/clDefault give a transparent colour.
QColor ColorToQColor(TColor color);
// The plain value of a QColor (alpha dropped).
TColor QColorToColor(const QColor &color);

// ---- Pixels per inch

// The screen's pixels per inch: the fixed value when one is set, else the primary screen's logical
// resolution (96 without a screen).
int ScreenPixelsPerInch();
// Fixes the value ScreenPixelsPerInch answers (for tests); 0 goes back to the screen's own.
void SetScreenPixelsPerInch(int value);

// a * b / c rounded half away from zero, computed in 64 bits; -1 when c is 0.
int MulDiv(int a, int b, int c);

// ---- Fonts

enum TFontStyle : uint8_t { fsBold = 0x01, fsItalic = 0x02, fsUnderline = 0x04, fsStrikeOut = 0x08 };
using TFontStyles = uint8_t;

class TFont {
public:
    // "Tahoma", height -11 at the screen's pixels per inch (8 points at 96), no style, clWindowText.
    TFont();
    TFont(const TFont &other);
    TFont &operator=(const TFont &other); // as Assign; the change handler stays this font's own

    // Copies name, height, pixels per inch, style, colour and charset; announces one change.
    void Assign(const TFont &source);

    QString Name() const { return FName; }
    void SetName(const QString &value);
    // Pixels; negative: the character height without internal leading.
    int Height() const { return FHeight; }
    void SetHeight(int value);
    // Points at PixelsPerInch.
    int Size() const;
    void SetSize(int value);
    int PixelsPerInch() const { return FPixelsPerInch; }
    void SetPixelsPerInch(int value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles value);
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    int Charset() const { return FCharset; }
    void SetCharset(int value);

    // Called after every change.
    std::function<void()> OnChange;

    // The Qt font (pixel size from the height).
    QFont toQFont() const;
    // Gives a widget this font and its colour as the text colour of the widget's palette.
    void applyTo(QWidget *widget) const;

    friend bool operator==(const TFont &a, const TFont &b);

private:
    void changed();

    QString FName;
    int FHeight;
    int FPixelsPerInch;
    TFontStyles FStyle = 0;
    TColor FColor = clWindowText;
    int FCharset = 1; // the platform's default charset
};

} // namespace mv
