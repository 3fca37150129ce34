/*
 * Draws a text label either in the plain inherited way or as a headline with a two-tone rule on
 * both sides of the text. The setters request a repaint only when a value really changes. Headline
 * painting runs DoDrawText twice, first to measure and then to draw, so both passes share the same
 * text and flags.
 */
#include "forms/cExLabel.h"

#include <QPainter>

namespace mv {

TExLabel::TExLabel(QWidget *AOwner) : TCustomLabel(AOwner) {}

TExLabel::~TExLabel() = default;

void TExLabel::SetLabelType(TLabelType Value)
{
    if (Value == FLabelType)
        return;
    FLabelType = Value;
    update();
}

void TExLabel::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    update();
}

void TExLabel::SetShowDisabled(bool Value)
{
    if (Value == FShowDisabled)
        return;
    FShowDisabled = Value;
    update();
}

void TExLabel::DoDrawText(QPainter *ACanvas, QRect &ARect, int AFlags)
{
    QString text = GetLabelText();
    // When measuring, empty text or a lone accelerator mark would have nothing to size, so a space
    // stands in for it.
    if ((AFlags & dtCalcRect) && (text.isEmpty() || (ShowAccelChar() && text == QLatin1String("&"))))
        text += QLatin1Char(' ');
    int flags = DrawTextBiDiModeFlags(AFlags);
    if (!ShowAccelChar())
        flags |= dtNoPrefix;
    // The last argument is false only when the label is disabled and FShowDisabled is set.
    DrawLabelText(ACanvas, ARect, text, flags, font(), palette().color(QPalette::WindowText),
                  FEnabled || !FShowDisabled);
}

void TExLabel::Paint(QPainter &ACanvas)
{
    if (FLabelType == ltNormal) {
        TCustomLabel::Paint(ACanvas);
        return;
    }
    const int flags = AlignmentFlags() | dtExpandTabs;
    const QRect client = rect();
    if (!Transparent())
        ACanvas.fillRect(client, ColorToQColor(EffectiveColor()));

    QRect textRect = client;
    // The measured rectangle replaces the client area in textRect; the steps below depend on its
    // size.
    DoDrawText(nullptr, textRect, flags | dtCalcRect);
    // With a client height of 40 and text 16 high from top 0, 24 is left: tlBottom shifts by 24,
    // any other layout by 12.
    int offset = client.height() - (textRect.top() + textRect.height());
    if (Layout() != tlBottom)
        offset /= 2;
    textRect.translate(HeadlineTextIndent, offset);
    const int w = textRect.width();
    const int y = textRect.height() / 2;
    const int right = client.width();

    ACanvas.save();
    ACanvas.setRenderHint(QPainter::Antialiasing, false);
    ACanvas.setPen(ColorToQColor(clGray));
    ACanvas.drawLine(0, y, HeadlineTextIndent - 1, y);
    ACanvas.drawLine(HeadlineTextIndent + w + 1, y, right, y);
    ACanvas.setPen(ColorToQColor(clWhite));
    ACanvas.drawLine(0, y + 1, HeadlineTextIndent - 1, y + 1);
    ACanvas.drawLine(w + HeadlineTextIndent + 1, y + 1, right, y + 1);
    ACanvas.restore();

    DoDrawText(&ACanvas, textRect, flags);
}

void TExLabel::focusFocusControl()
{
    QWidget *control = FocusControl();
    if (!control)
        return;
    try {
        control->setFocus(Qt::MouseFocusReason);
    } catch (...) {
        // A control that refuses the focus leaves the click without effect.
    }
}

void TExLabel::Click()
{
    if (OnClick)
        OnClick(this);
    else
        focusFocusControl();
}

void TExLabel::DblClick()
{
    // Only OnDblClick is checked, so without it a double click moves the focus even if OnClick is
    // set.
    if (OnDblClick)
        OnDblClick(this);
    else
        focusFocusControl();
}

} // namespace mv
