/*
 * Draws and measures a caption through one routine, DoDrawText, so that a label's size follows the
 * same font and flags as its painting. Setters store a value and then call AdjustBounds, update or
 * both. AdjustBounds and the size hints go through MeasuredSize, which runs DoDrawText with
 * DT_CALCRECT and no painter, while paintEvent runs it with one. FDrawTextProc has to be set
 * before the first paint; the constructor does this and a style change chooses it again.
 */
#include "forms/mvcSpeedButton.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace mv {

namespace {

const QString Ellipsis = QStringLiteral("...");

// The pixel height of a font on a widget: its pixel size, or its point size at the widget's resolution.
int fontPixelHeight(const QFont &font, const QWidget *widget)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    // A font set in points reports no pixel size, so it is converted: 9 points at 96 dots per inch
    // give 9 * 96 / 72 = 12 pixels.
    return qMax(1, qRound(font.pointSizeF() * widget->logicalDpiY() / 72.0));
}

} // namespace

TmvCaptionLabel::TmvCaptionLabel(QWidget *AOwner) : QLabel(AOwner)
{
    UpdateDrawTextProc();
    FRelativeFontSize = 100;
}

TmvCaptionLabel::~TmvCaptionLabel() = default;

void TmvCaptionLabel::SetCaption(const QString &Value)
{
    if (Value == text())
        return;
    // The text has to be set before AdjustBounds, which measures text().
    setText(Value);
    AdjustBounds();
    update();
}

void TmvCaptionLabel::SetRelativeFontSize(int Value)
{
    if (Value == FRelativeFontSize)
        return;
    FRelativeFontSize = Value;
    update();
    // sizeHint depends on the scaled font, so a layout has to ask for it again even when AutoSize
    // is off.
    updateGeometry();
    AdjustBounds();
}

void TmvCaptionLabel::SetAutoSize(bool Value)
{
    if (Value == FAutoSize)
        return;
    FAutoSize = Value;
    AdjustBounds();
}

void TmvCaptionLabel::SetShowAccelChar(bool Value)
{
    if (Value == FShowAccelChar)
        return;
    FShowAccelChar = Value;
    update();
    AdjustBounds();
}

void TmvCaptionLabel::SetTransparent(bool Value)
{
    FTransparent = Value;
    update();
}

void TmvCaptionLabel::SetColor(TColor Value)
{
    FColor = Value;
    update();
}

void TmvCaptionLabel::SetEllipsisPosition(int Value)
{
    // Out-of-range values go to the nearest end: -1 becomes epNone, 7 becomes epWordEllipsis.
    FEllipsisPosition = qBound(int(epNone), Value, int(epWordEllipsis));
    update();
}

void TmvCaptionLabel::SetWordWrap(bool Value)
{
    setWordWrap(Value);
    AdjustBounds();
}

void TmvCaptionLabel::UpdateDrawTextProc()
{
    // A style sheet in effect styles the text; otherwise the plain routine draws it.
    FDrawTextProc =
        testAttribute(Qt::WA_StyleSheet) ? &TmvCaptionLabel::DrawTextThemed : &TmvCaptionLabel::DrawTextPlain;
}

void TmvCaptionLabel::changeEvent(QEvent *AEvent)
{
    QLabel::changeEvent(AEvent);
    if (AEvent->type() == QEvent::StyleChange)
        UpdateDrawTextProc();
    // DrawFont is derived from font(), so a new font changes the measured size as well.
    if (AEvent->type() == QEvent::FontChange)
        AdjustBounds();
}

QFont TmvCaptionLabel::DrawFont() const
{
    QFont result = font();
    // At 100, or at 10 and below, the label's font is returned unchanged. Otherwise the height is
    // scaled in pixels: 12 pixels at 150 become 18. The lower bound of 1 keeps the pixel size
    // valid.
    if (FRelativeFontSize != 100 && FRelativeFontSize > 10) {
        const int height = fontPixelHeight(result, this);
        result.setPixelSize(qMax(1, MulDiv(height, FRelativeFontSize, 100)));
    }
    return result;
}

int TmvCaptionLabel::TextFlags() const
{
    // Alignment and text flags share one int. The accelerator flag and right-to-left mirroring are
    // left to DoDrawText, which adds them for drawing and measuring alike.
    int flags = int(alignment());
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    return flags;
}

void TmvCaptionLabel::DrawTextPlain(QPainter *ACanvas, const QRect &ARect, int AFlags, const QString &AText)
{
    ACanvas->drawText(ARect, AFlags, AText);
}

void TmvCaptionLabel::DrawTextThemed(QPainter *ACanvas, const QRect &ARect, int AFlags, const QString &AText)
{
    // The style's text routine in the pen's colour.
    QPalette palette = this->palette();
    // drawItemText takes its colour from the palette role, not from the pen, so the pen's colour
    // is copied into a local palette. Enabled is passed as true because DoDrawText produces the
    // disabled look itself.
    palette.setColor(QPalette::WindowText, ACanvas->pen().color());
    style()->drawItemText(ACanvas, ARect, AFlags, palette, true, AText, QPalette::WindowText);
}

void TmvCaptionLabel::DoDrawText(QPainter *ACanvas, QRect &ARect, int AFlags)
{
    const bool measuring = (AFlags & DT_CALCRECT) != 0;
    QString caption = text();
    // The blank is added when measuring only. A lone "&" counts as empty here because it marks an
    // accelerator and shows no character.
    if (measuring && (caption.isEmpty() || (FShowAccelChar && caption == QLatin1String("&"))))
        caption += QLatin1Char(' '); // an empty caption still has a height
    if (caption.isEmpty())
        return;

    // DT_CALCRECT is this class's own bit and is removed before the flags reach Qt.
    int flags = AFlags & ~DT_CALCRECT;
    // Left and right swap in a right-to-left layout. The result carries AlignAbsolute, so Qt's
    // text routines do not mirror it a second time.
    if (layoutDirection() == Qt::RightToLeft)
        flags =
            int(QStyle::visualAlignment(Qt::RightToLeft, Qt::Alignment(flags & Qt::AlignHorizontal_Mask))) |
            (flags & ~Qt::AlignHorizontal_Mask);
    flags |= FShowAccelChar ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
    const QFont drawFont = DrawFont();
    const QFontMetrics metrics(drawFont);

    // An auto-sized label grows to its text, so it is not shortened. With word wrap,
    // epPathEllipsis matches neither branch and the caption stays whole.
    if (FEllipsisPosition != epNone && !FAutoSize) {
        if (wordWrap() && (FEllipsisPosition == epEndEllipsis || FEllipsisPosition == epWordEllipsis)) {
            // Shortens the text until it fits into the client height (or into one line).
            const int ellipsisWidth = metrics.horizontalAdvance(Ellipsis);
            QRect narrowed = ARect;
            // Measuring in a narrower rectangle than the one drawn into keeps room for the dots.
            narrowed.setWidth(qMax(1, ARect.width() - ellipsisWidth));
            QString shortened = caption;
            QString shown = caption;
            for (;;) {
                const QRect measured = metrics.boundingRect(narrowed, flags, shown);
                // A single line is accepted even if the label is lower than that line; otherwise
                // the loop would cut the text down to nothing.
                if (measured.height() <= contentsRect().height() || measured.height() <= metrics.height())
                    break;
                // Cuts at the last blank or tab, then character by character: "Open the file"
                // becomes "Open the...", "Open...", "Ope...". A blank at index 0 does not count as
                // a word break. Each pass shortens the text or leaves the loop, so it ends.
                const qsizetype blank =
                    qMax(shortened.lastIndexOf(QLatin1Char(' ')), shortened.lastIndexOf(QLatin1Char('\t')));
                if (blank > 0) {
                    shortened.truncate(blank);
                } else if (!shortened.isEmpty()) {
                    qsizetype cut = shortened.size() - 1;
                    if (cut > 0 && shortened.at(cut).isLowSurrogate() &&
                        shortened.at(cut - 1).isHighSurrogate())
                        --cut; // keeps a character of two units whole
                    shortened.truncate(cut);
                } else {
                    break;
                }
                // The dots go onto a copy, so they do not pile up and the next search for a blank
                // sees the bare text.
                shown = shortened + Ellipsis;
            }
            caption = shown;
        } else if (!wordWrap()) {
            const Qt::TextElideMode mode =
                FEllipsisPosition == epPathEllipsis ? Qt::ElideMiddle : Qt::ElideRight;
            // Passing the flags lets the width calculation treat "&" as the drawing does.
            caption = metrics.elidedText(caption, mode, ARect.width(), flags);
        }
    }

    if (measuring) {
        // Wrapped text is limited by the given width; unwrapped text gets a very large limit so
        // that the rectangle does not restrict it.
        const int limit = wordWrap() ? qMax(1, ARect.width()) : QWIDGETSIZE_MAX / 2;
        const QRect measured =
            metrics.boundingRect(QRect(ARect.left(), ARect.top(), limit, QWIDGETSIZE_MAX / 2),
                                 (flags & ~Qt::AlignVertical_Mask) | Qt::AlignTop | Qt::AlignLeft, caption);
        // Only the size is taken over. A word wider than the limit makes the result wider than the
        // width passed in, which minimumSizeHint relies on when it measures with width 1.
        ARect.setSize(QSize(measured.width(), measured.height()));
        return;
    }
    if (!ACanvas)
        return;
    ACanvas->save();
    ACanvas->setFont(drawFont);
    // A disabled caption is drawn twice: a light copy one pixel right and down, then the dark text
    // over it. The order matters, as the light copy would otherwise cover the dark one.
    if (isEnabled()) {
        ACanvas->setPen(palette().color(QPalette::WindowText));
        (this->*FDrawTextProc)(ACanvas, ARect, flags, caption);
    } else {
        ACanvas->setPen(palette().color(QPalette::Light));
        (this->*FDrawTextProc)(ACanvas, ARect.translated(1, 1), flags, caption);
        ACanvas->setPen(palette().color(QPalette::Dark));
        (this->*FDrawTextProc)(ACanvas, ARect, flags, caption);
    }
    ACanvas->restore();
}

// AWidth is the width inside the margins, and the result includes them: a text of 80 x 16 with
// margins of 2 on each side gives 84 x 20. The const_cast is possible because the measuring path
// changes nothing but the rectangle.
QSize TmvCaptionLabel::MeasuredSize(int AWidth) const
{
    QRect rect(0, 0, AWidth, 0);
    const_cast<TmvCaptionLabel *>(this)->DoDrawText(nullptr, rect, TextFlags() | DT_CALCRECT);
    const QMargins margins = contentsMargins();
    return QSize(rect.width() + margins.left() + margins.right(),
                 rect.height() + margins.top() + margins.bottom());
}

void TmvCaptionLabel::AdjustBounds()
{
    if (!FAutoSize)
        return;
    // A wrapped caption is measured within the label's present content width.
    const int width = wordWrap() ? contentsRect().width() : 0;
    resize(MeasuredSize(width));
}

QSize TmvCaptionLabel::sizeHint() const
{
    return MeasuredSize(wordWrap() ? contentsRect().width() : 0);
}

QSize TmvCaptionLabel::minimumSizeHint() const
{
    // Without AutoSize a layout may shrink the label to any size.
    if (!FAutoSize)
        return QSize(0, 0);
    // A wrapped caption gives way down to its widest word, taking more lines.
    return wordWrap() ? MeasuredSize(1) : sizeHint();
}

bool TmvCaptionLabel::hasHeightForWidth() const
{
    return wordWrap();
}

int TmvCaptionLabel::heightForWidth(int AWidth) const
{
    // -1 is Qt's answer for a height that does not depend on the width.
    if (!wordWrap())
        return -1;
    // AWidth covers the whole label, so the margins come off before measuring: 200 with 5 on each
    // side leaves 190. MeasuredSize adds the vertical margins back.
    const QMargins margins = contentsMargins();
    return MeasuredSize(qMax(1, AWidth - margins.left() - margins.right())).height();
}

void TmvCaptionLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!FTransparent)
        painter.fillRect(rect(), ColorToQColor(FColor));
    // QLabel's own painting is not called, since it would draw the text in the unscaled font. The
    // rectangle is a local copy because DoDrawText takes it by reference.
    QRect area = contentsRect();
    DoDrawText(&painter, area, TextFlags());
}

} // namespace mv
