/*
 * Measures and paints a label's text through one chain: DoDrawText picks text, font and colour,
 * DrawLabelText adds the disabled look, and DrawTextRect does the Qt work. Setters that can alter
 * the text's extent call AdjustBounds, which measures through AutoSizeExtent and the same chain,
 * so size and painting follow the same text. Paint measures first when the text is not at the top,
 * then draws. Mouse events are reduced to Click and DblClick, with FClicked carrying a left press
 * over to its release.
 */
#include "platform/Label.h"

#include <QEnterEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace mv {

namespace {

// Stands for "no limit" when measuring, yet leaves room to add a rectangle's left or top without
// overflowing an int.
constexpr int Unlimited = QWIDGETSIZE_MAX / 2;

// Translates only alignment, wrapping, tabs and prefix; the measuring, ellipsis and reading-order
// bits are left to the callers. dtLeft is 0 and cannot be tested, so it is the fallback, and
// dtRight wins over dtCenter.
int qtTextFlags(int AFlags)
{
    int flags = Qt::AlignTop;
    if (AFlags & dtRight)
        flags |= Qt::AlignRight;
    else if (AFlags & dtCenter)
        flags |= Qt::AlignHCenter;
    else
        flags |= Qt::AlignLeft;
    if (AFlags & dtWordBreak)
        flags |= Qt::TextWordWrap;
    if (AFlags & dtExpandTabs)
        flags |= Qt::TextExpandTabs;
    // The sense is reversed: Qt must be asked to treat "&" as a prefix, while here that is the
    // default.
    if (!(AFlags & dtNoPrefix))
        flags |= Qt::TextShowMnemonic;
    return flags;
}

// Shortens every line wider than AWidth with "..." at its end or in its middle.
QString elided(const QString &AText, int AFlags, int AWidth, const QFontMetrics &AMetrics)
{
    // With both ellipsis flags set, the middle wins.
    const Qt::TextElideMode mode = (AFlags & dtPathEllipsis) ? Qt::ElideMiddle : Qt::ElideRight;
    const int flags = qtTextFlags(AFlags) & ~Qt::TextWordWrap;
    // Each line is shortened on its own, so a long first line leaves a short second one whole.
    QStringList lines = AText.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = AMetrics.elidedText(line, mode, qMax(0, AWidth), flags);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void DrawTextRect(QPainter *ACanvas, QRect &ARect, const QString &AText, int AFlags, const QFont &AFont)
{
    const QFontMetrics metrics(AFont);
    const bool ellipsis = (AFlags & (dtEndEllipsis | dtPathEllipsis)) && !(AFlags & dtWordBreak);
    const QString text = ellipsis ? elided(AText, AFlags, ARect.width(), metrics) : AText;
    const int flags = qtTextFlags(AFlags);

    if (AFlags & dtCalcRect) {
        const int limit = (AFlags & dtWordBreak) ? qMax(1, ARect.width()) : Unlimited;
        // Left alignment keeps the result near the rectangle's left edge instead of far out in the
        // unlimited width; only its size is used.
        const QRect measured =
            metrics.boundingRect(QRect(ARect.left(), ARect.top(), limit, Unlimited),
                                 (flags & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft, text);
        int width = measured.width();
        // Even the shortened text can be wider than a very narrow rectangle, so the width is
        // capped.
        if (ellipsis)
            width = qMin(width, ARect.width());
        ARect.setSize(QSize(width, text.isEmpty() ? 0 : measured.height()));
        return;
    }
    if (!ACanvas || text.isEmpty())
        return;
    // Font and layout direction are undone by restore; the pen set by the caller is used as it is.
    ACanvas->save();
    ACanvas->setFont(AFont);
    if (AFlags & dtRtlReading)
        ACanvas->setLayoutDirection(Qt::RightToLeft);
    ACanvas->drawText(ARect, flags, text);
    ACanvas->restore();
}

void DrawLabelText(QPainter *ACanvas, QRect &ARect, const QString &AText, int AFlags, const QFont &AFont,
                   const QColor &AColor, bool AEnabled)
{
    if ((AFlags & dtCalcRect) || !ACanvas) {
        DrawTextRect(nullptr, ARect, AText, AFlags, AFont);
        return;
    }
    ACanvas->save();
    if (AEnabled) {
        ACanvas->setPen(AColor);
        DrawTextRect(ACanvas, ARect, AText, AFlags, AFont);
    } else {
        // The highlight copy goes first so that the shadow copy covers it where they overlap. For
        // a rectangle at (10, 5) they are drawn at (11, 6) and (10, 5). AColor plays no part here.
        QRect shifted = ARect.translated(1, 1);
        ACanvas->setPen(ColorToQColor(clBtnHighlight));
        DrawTextRect(ACanvas, shifted, AText, AFlags, AFont);
        ACanvas->setPen(ColorToQColor(clBtnShadow));
        DrawTextRect(ACanvas, ARect, AText, AFlags, AFont);
    }
    ACanvas->restore();
}

// ---- TCustomLabel ---------------------------------------------------------------------------------------

TCustomLabel::TCustomLabel(QWidget *AOwner) : QLabel(AOwner)
{
    resize(65, 17);
}

TCustomLabel::~TCustomLabel() = default;

void TCustomLabel::SetCaption(const QString &Value)
{
    if (Value == text())
        return;
    // setText alone would not call AdjustBounds, so captions should be changed through this
    // method.
    setText(Value);
    AdjustBounds();
    update();
}

void TCustomLabel::SetAlignment(Qt::Alignment Value)
{
    // Vertical bits are dropped. The label is not measured again because AutoSizeExtent does not
    // depend on the alignment.
    Value &= Qt::AlignHorizontal_Mask;
    if (Value == FAlignment)
        return;
    FAlignment = Value;
    update();
}

void TCustomLabel::SetLayout(TTextLayout Value)
{
    if (Value == FLayout)
        return;
    FLayout = Value;
    update();
}

void TCustomLabel::SetWordWrap(bool Value)
{
    if (Value == FWordWrap)
        return;
    FWordWrap = Value;
    AdjustBounds();
    update();
}

void TCustomLabel::SetShowAccelChar(bool Value)
{
    if (Value == FShowAccelChar)
        return;
    FShowAccelChar = Value;
    // The setting changes the measured width: "&File" is as wide as "File" with it on, and wider
    // with it off.
    AdjustBounds();
    update();
}

void TCustomLabel::SetTransparent(bool Value)
{
    if (Value == FTransparent)
        return;
    FTransparent = Value;
    update();
}

void TCustomLabel::SetAutoSize(bool Value)
{
    if (Value == FAutoSize)
        return;
    FAutoSize = Value;
    // Switching on fits the label at once; switching off leaves it at its current size, as
    // AdjustBounds then returns early.
    AdjustBounds();
}

void TCustomLabel::SetColor(TColor Value)
{
    // There is no test for an equal value, because setting the same colour must still switch
    // ParentColor off.
    FColor = Value;
    FParentColor = false;
    update();
}

void TCustomLabel::SetParentColor(bool Value)
{
    // FColor is kept, so switching this off brings the label's own colour back.
    FParentColor = Value;
    update();
}

TColor TCustomLabel::EffectiveColor() const
{
    // The parent's palette is read at each call, so a new parent colour shows at the next paint. A
    // label without a parent uses its own colour.
    if (FParentColor) {
        if (const QWidget *parent = parentWidget())
            return QColorToColor(parent->palette().color(parent->backgroundRole()));
    }
    return FColor;
}

void TCustomLabel::SetFocusControl(QWidget *Value)
{
    FFocusControl = Value;
    setBuddy(Value);
}

QString TCustomLabel::GetLabelText() const
{
    // Measuring and painting both take their text from here, so an override affects the two alike.
    return text();
}

int TCustomLabel::DrawTextBiDiModeFlags(int AFlags) const
{
    return layoutDirection() == Qt::RightToLeft ? (AFlags | dtRtlReading) : AFlags;
}

int TCustomLabel::AlignmentFlags() const
{
    int flags = (FAlignment & Qt::AlignRight) ? dtRight : (FAlignment & Qt::AlignHCenter) ? dtCenter : dtLeft;
    if (FWordWrap)
        flags |= dtWordBreak;
    return DrawTextBiDiModeFlags(flags);
}

void TCustomLabel::DoDrawText(QPainter *ACanvas, QRect &ARect, int AFlags)
{
    QString text = GetLabelText();
    // DrawTextRect gives an empty text no height, and a lone "&" is only a prefix. The added blank
    // gives an auto-sized label the height of a line; painting does not add it.
    if ((AFlags & dtCalcRect) && (text.isEmpty() || (FShowAccelChar && text == QLatin1String("&"))))
        text += QLatin1Char(' ');
    int flags = DrawTextBiDiModeFlags(AFlags);
    if (!FShowAccelChar)
        flags |= dtNoPrefix;
    DrawLabelText(ACanvas, ARect, text, flags, font(), palette().color(QPalette::WindowText), isEnabled());
}

void TCustomLabel::Paint(QPainter &ACanvas)
{
    const QRect client = rect();
    if (!FTransparent)
        ACanvas.fillRect(client, ColorToQColor(EffectiveColor()));
    QRect area = client;
    const int flags = dtExpandTabs | AlignmentFlags();
    if (FLayout != tlTop) {
        // Measuring overwrites the rectangle, so it works on a copy.
        QRect measured = area;
        DoDrawText(nullptr, measured, flags | dtCalcRect);
        // In a label 40 high with text 14 high the offset is 26 at the bottom and 13 in the
        // centre. Text taller than the label gives a negative offset and moves up.
        int offset = client.height() - (measured.top() + measured.height());
        if (FLayout == tlCenter)
            offset /= 2;
        area.translate(0, offset);
    }
    DoDrawText(&ACanvas, area, flags);
}

void TCustomLabel::AdjustBounds()
{
    if (!FAutoSize)
        return;
    const QSize extent = AutoSizeExtent();
    int left = x();
    // Moves the left edge by the change in width: at x 10 and width 65, an extent of 40 gives x
    // 35, and the right edge stays at 75.
    if (FAlignment & Qt::AlignRight)
        left += width() - extent.width();
    setGeometry(left, y(), extent.width(), extent.height());
}

QSize TCustomLabel::AutoSizeExtent() const
{
    // The current width goes in as the wrapping limit, so with WordWrap the result depends on how
    // wide the label is now.
    QRect area = rect();
    // DoDrawText is not const because overrides may change state when painting; this call only
    // measures.
    const_cast<TCustomLabel *>(this)->DoDrawText(nullptr, area,
                                                 dtExpandTabs | dtCalcRect | (FWordWrap ? dtWordBreak : 0));
    return area.size();
}

QSize TCustomLabel::sizeHint() const
{
    return FAutoSize ? AutoSizeExtent() : size();
}

QSize TCustomLabel::minimumSizeHint() const
{
    // An auto-sized label asks layouts for room for its whole text; otherwise they may shrink it
    // to nothing.
    return FAutoSize ? sizeHint() : QSize(0, 0);
}

void TCustomLabel::Click()
{
    if (OnClick)
        OnClick(this);
}

void TCustomLabel::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
}

void TCustomLabel::MouseEnter()
{
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TCustomLabel::MouseLeave()
{
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TCustomLabel::paintEvent(QPaintEvent *)
{
    // QLabel's own paintEvent is not called, so its alignment and word wrap settings do not affect
    // the picture.
    QPainter painter(this);
    Paint(painter);
}

void TCustomLabel::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton)
        FClicked = true;
    // Accepting keeps the press from going on to the parent widget.
    AEvent->accept();
}

void TCustomLabel::mouseReleaseEvent(QMouseEvent *AEvent)
{
    AEvent->accept();
    if (AEvent->button() != Qt::LeftButton || !FClicked)
        return;
    // Cleared before the position test, so a release outside the label cancels the click, and
    // before Click, so the handler starts with no press pending.
    FClicked = false;
    if (rect().contains(AEvent->position().toPoint()))
        Click();
}

// Qt sends press, release, double click, release, so a double click runs Click once and then
// DblClick once.
void TCustomLabel::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    AEvent->accept();
    if (AEvent->button() != Qt::LeftButton)
        return;
    // The release that ends a double click is no click of its own.
    FClicked = false;
    DblClick();
}

void TCustomLabel::enterEvent(QEnterEvent *AEvent)
{
    QLabel::enterEvent(AEvent);
    MouseEnter();
}

void TCustomLabel::leaveEvent(QEvent *AEvent)
{
    QLabel::leaveEvent(AEvent);
    MouseLeave();
}

void TCustomLabel::changeEvent(QEvent *AEvent)
{
    QLabel::changeEvent(AEvent);
    // The measured size depends on the font, so an auto-sized label is fitted again.
    if (AEvent->type() == QEvent::FontChange)
        AdjustBounds();
}

} // namespace mv
