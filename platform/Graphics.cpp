/*
 * Translates colours between the TColor form and Qt, converts font sizes to pixel heights and
 * holds the TFont description. Colour lookups go through ColorToRGB, which resolves system colours
 * from the application palette or, failing that, from a fixed table. TFont stores a height in
 * pixels and derives the point size from it with MulDiv and its own pixels per inch; its setters
 * raise OnChange, and applyTo carries the result to a widget.
 */
#include "platform/Graphics.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace mv {

namespace {

int g_fixedPixelsPerInch = 0;

// Classic defaults of the system colours, for a process without a GUI application.
TColor classicSystemColor(int index)
{
    switch (index) {
    case 0:
        return 0xC8C8C8;
    case 1:
        return 0x000000;
    case 2:
        return 0xD1B499;
    case 3:
        return 0xDBCDBF;
    case 4:
        return 0xF0F0F0;
    case 5:
        return 0xFFFFFF;
    case 6:
        return 0x646464;
    case 7:
        return 0x000000;
    case 8:
        return 0x000000;
    case 9:
        return 0x000000;
    case 10:
        return 0xB4B4B4;
    case 11:
        return 0xFCF7F4;
    case 12:
        return 0xABABAB;
    case 13:
        return 0xD77800;
    case 14:
        return 0xFFFFFF;
    case 15:
        return 0xF0F0F0;
    case 16:
        return 0xA0A0A0;
    case 17:
        return 0x6D6D6D;
    case 18:
        return 0x000000;
    case 19:
        return 0x000000;
    case 20:
        return 0xFFFFFF;
    case 21:
        return 0x696969;
    case 22:
        return 0xE3E3E3;
    case 23:
        return 0x000000;
    case 24:
        return 0xE1FFFF;
    case 26:
        return 0xCC6600;
    case 27:
        return 0xEAD1B9;
    case 28:
        return 0xF2E4D7;
    case 29:
        return 0xFF9933;
    case 30:
        return 0xF0F0F0;
    default:
        return 0x000000;
    }
}

bool paletteRole(int index, QPalette::ColorGroup &group, QPalette::ColorRole &role)
{
    // Only index 17 leaves the active group. When the result is false, role has not been set and
    // must not be read.
    group = QPalette::Active;
    switch (index) {
    case 2:
    case 13:
    case 29:
        role = QPalette::Highlight;
        return true;
    case 4:
    case 10:
    case 11:
    case 30:
        role = QPalette::Window;
        return true;
    case 5:
        role = QPalette::Base;
        return true;
    case 7:
    case 8:
        role = QPalette::Text;
        return true;
    case 9:
    case 14:
        role = QPalette::HighlightedText;
        return true;
    case 12:
        role = QPalette::Mid;
        return true;
    case 15:
        role = QPalette::Button;
        return true;
    case 16:
        role = QPalette::Dark;
        return true;
    case 17:
        group = QPalette::Disabled;
        role = QPalette::Text;
        return true;
    case 18:
        role = QPalette::ButtonText;
        return true;
    case 20:
        role = QPalette::Light;
        return true;
    case 21:
        role = QPalette::Shadow;
        return true;
    case 22:
        role = QPalette::Midlight;
        return true;
    case 23:
        role = QPalette::ToolTipText;
        return true;
    case 24:
        role = QPalette::ToolTipBase;
        return true;
    case 26:
        role = QPalette::Link;
        return true;
    default:
        return false;
    }
}

} // namespace

TColor ColorToRGB(TColor color)
{
    if (!IsSystemColor(color))
        return color;
    const int index = color & 0xFF;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    // The order matters: the palette needs a GUI application, and role is set only once
    // paletteRole returned true. Indices without a role, such as 0, take the classic colour.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && paletteRole(index, group, role))
        return QColorToColor(QGuiApplication::palette().color(group, role));
    return classicSystemColor(index);
}

QColor ColorToQColor(TColor color)
{
    // Tested first, because clNone means no colour and must not be resolved to one.
    if (color == clNone)
        return QColor(Qt::transparent);
    const TColor plain = ColorToRGB(color);
    return QColor(GetRValue(plain), GetGValue(plain), GetBValue(plain));
}

TColor QColorToColor(const QColor &color)
{
    // Converting first covers colours given in HSV or another model. Alpha is dropped, so fully
    // transparent black comes back as plain black.
    const QColor rgb = color.toRgb();
    return RGBColor(rgb.red(), rgb.green(), rgb.blue());
}

int ScreenPixelsPerInch()
{
    if (g_fixedPixelsPerInch > 0)
        return g_fixedPixelsPerInch;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            return qRound(screen->logicalDotsPerInch());
    }
    return 96;
}

void SetScreenPixelsPerInch(int value)
{
    // Zero or a negative value lifts the override. Fonts that already exist keep the resolution
    // they were made with.
    g_fixedPixelsPerInch = value > 0 ? value : 0;
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The 64-bit product of two ints cannot overflow. MulDiv(8, 96, 72) gives 768 / 72 = 10
    // remainder 48; twice 48 is at least 72, so the result is 11.
    const int64_t product = int64_t(a) * int64_t(b);
    int64_t quotient = product / c;
    // The rounding sign is taken from product and c, since the quotient may be 0: -1 / 2 leaves
    // remainder -1 and becomes -1.
    const int64_t remainder = product % c;
    // Round half away from zero.
    if (2 * std::llabs(remainder) >= std::llabs(int64_t(c)))
        quotient += ((product < 0) != (c < 0)) ? -1 : 1;
    return int(quotient);
}

// ---- TFont ---------------------------------------------------------------------------------------------

TFont::TFont() : FName(QStringLiteral("Tahoma")), FHeight(0), FPixelsPerInch(ScreenPixelsPerInch())
{
    // A negative height is the em size without internal leading: 8 points at 96 pixels per inch
    // give -11.
    FHeight = -MulDiv(8, FPixelsPerInch, 72);
}

// OnChange is not copied: a listener belongs to the one object it was set on.
TFont::TFont(const TFont &other)
    : FName(other.FName), FHeight(other.FHeight), FPixelsPerInch(other.FPixelsPerInch), FStyle(other.FStyle),
      FColor(other.FColor), FCharset(other.FCharset)
{
}

TFont &TFont::operator=(const TFont &other)
{
    if (this != &other)
        Assign(other);
    return *this;
}

void TFont::Assign(const TFont &source)
{
    FName = source.FName;
    FHeight = source.FHeight;
    FPixelsPerInch = source.FPixelsPerInch;
    FStyle = source.FStyle;
    FColor = source.FColor;
    FCharset = source.FCharset;
    // Raised once for the whole copy, and even when source held the same values.
    changed();
}

void TFont::SetName(const QString &value)
{
    if (FName == value)
        return;
    FName = value;
    changed();
}

void TFont::SetHeight(int value)
{
    if (FHeight == value)
        return;
    FHeight = value;
    changed();
}

int TFont::Size() const
{
    // Height -11 at 96 gives -792 / 96, rounded to -8, so the size is 8 again. A positive height
    // yields a negative size.
    return -MulDiv(FHeight, 72, FPixelsPerInch);
}

void TFont::SetSize(int value)
{
    SetHeight(-MulDiv(value, FPixelsPerInch, 72));
}

void TFont::SetPixelsPerInch(int value)
{
    if (value <= 0 || FPixelsPerInch == value)
        return;
    // The height stays, so the point size shifts: -11 reads as 8 at 96 but as 4 at 192.
    FPixelsPerInch = value;
    changed();
}

void TFont::SetStyle(TFontStyles value)
{
    if (FStyle == value)
        return;
    FStyle = value;
    changed();
}

void TFont::SetColor(TColor value)
{
    if (FColor == value)
        return;
    FColor = value;
    changed();
}

void TFont::SetCharset(int value)
{
    if (FCharset == value)
        return;
    FCharset = value;
    changed();
}

void TFont::changed()
{
    if (OnChange)
        OnChange();
}

QFont TFont::toQFont() const
{
    QFont font(FName);
    // A positive height counts the internal leading as well; the em is about four fifths of it.
    const int pixels = FHeight < 0 ? -FHeight : (FHeight > 0 ? qMax(1, qRound(FHeight * 0.8)) : 0);
    // Height 16 becomes 13 pixels and -11 becomes 11; height 0 leaves Qt's default size.
    if (pixels > 0)
        font.setPixelSize(pixels);
    font.setBold(FStyle & fsBold);
    font.setItalic(FStyle & fsItalic);
    font.setUnderline(FStyle & fsUnderline);
    font.setStrikeOut(FStyle & fsStrikeOut);
    return font;
}

void TFont::applyTo(QWidget *widget) const
{
    if (!widget)
        return;
    widget->setFont(toQFont());
    // Starting from the widget's own palette keeps its other roles; the text colours are set for
    // all colour groups, disabled included.
    QPalette palette = widget->palette();
    const QColor color = ColorToQColor(FColor);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

bool operator==(const TFont &a, const TFont &b)
{
    return a.FName == b.FName && a.FHeight == b.FHeight && a.FPixelsPerInch == b.FPixelsPerInch &&
           a.FStyle == b.FStyle && a.FColor == b.FColor && a.FCharset == b.FCharset;
}

} // namespace mv
