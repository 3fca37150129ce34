// The frame of the typed edit: layout of the non-client area, painting of border, button and publish
// bar, the appearance setters and the mouse over the button.
#include "controls/cNCEdit.h"

#include "forms/mvuGDIUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace mv {

// Only these two control types carry a button. For the others CalcNCLayout leaves FButtonRect
// empty, so a new type with a button must be added here to get layout, painting and mouse handling
// together.
bool TCustomNCEdit::HasButton() const
{
    return FFormat.FControlType == ctCombo || FFormat.FControlType == ctUser;
}

// ---- Non-client layout ------------------------------------------------------------------------------------

void TCustomNCEdit::CalcNCLayout()
{
    // Works from the outside in: border, border width, bevel, then the button column, and what
    // remains becomes FClientRect. It reads only the current size and appearance fields, so it can
    // be repeated at any time, and it has to run again after each of them changes.
    const QRect window(0, 0, width(), height());
    QRect client = window;
    // The platform's own border: a sunken edge of 2 pixels with Ctl3D, else a line of 1.
    if (FBorderStyle == TNCEBorderStyle::bsSingle) {
        const int border = FCtl3D ? 2 : 1;
        client.adjust(border, border, -border, -border);
    }
    client.adjust(FBorderWidth, FBorderWidth, -FBorderWidth, -FBorderWidth);
    int b = 0;
    if (FBevelKind != TBevelKind::bkNone) {
        // Each cut that is present adds one bevel width: with width 2 and both cuts set, b is 4.
        // PaintNonClient draws the same number of lines.
        if (FBevelInner != TBevelCut::bvNone)
            b += FBevelWidth;
        if (FBevelOuter != TBevelCut::bvNone)
            b += FBevelWidth;
        if (FBevelEdges & beLeft)
            client.setLeft(client.left() + b);
        if (FBevelEdges & beTop)
            client.setTop(client.top() + b);
        if (FBevelEdges & beRight)
            client.setRight(client.right() - b);
        if (FBevelEdges & beBottom)
            client.setBottom(client.bottom() - b);
        client.setLeft(client.left() + b);
    }
    int inset = FBorderStyle == TNCEBorderStyle::bsSingle ? (FCtl3D ? 4 : 2) : b;
    // The height left inside the frame, kept between 13 and 16 before scaling. With an inset of 4
    // and unscaled limits, a height of 19 gives 14, while a height of 30 gives 25 and is cut to
    // 16.
    const int buttonSize = std::clamp(height() - inset - 1, ScaleToScreenPPI(13), ScaleToScreenPPI(16));
    QRect button = window;
    // QRect::right() is the last pixel inside, hence the + 1. The themed button starts as a square
    // of the control's height at the right edge and is then shrunk by the inset. A control of 100
    // by 21 with the 3D border starts at 79; an inset of 6 moves that to 85, and the button covers
    // 85 to 93 across and 6 to 14 down.
    button.setLeft(window.right() + 1 - window.height());
    if (FBorderStyle == TNCEBorderStyle::bsSingle) {
        inset += 2;
        button.setLeft(button.left() + inset);
    }
    button.adjust(0, inset, -inset, -inset);
    if (HasButton()) {
        if (FProperties.IsThemed()) {
            client.setRight(client.right() - button.width());
            FButtonRect = button;
        } else {
            // The face: a column of the button size at the right of the text area.
            client.setRight(client.right() - buttonSize);
            // Taken after the text area has been narrowed, so the column begins on the first pixel
            // the text no longer owns.
            FButtonRect = QRect(client.right() + 1, client.top(), buttonSize, client.height());
        }
    } else {
        FButtonRect = QRect();
    }
    // Without a bevel two pixels stay free on the left, the width of the coloured strip in
    // PaintPublishBar.
    if (FBevelKind == TBevelKind::bkNone)
        client.setLeft(client.left() + 2);
    // FClientRect must be stored before the margins are computed, because UpdateTextMargins reads
    // the field.
    FClientRect = client;
    UpdateTextMargins();
    if (FLines)
        FLines->setGeometry(FClientRect);
}

void TCustomNCEdit::UpdateTextMargins()
{
    // Inside the text area the edit keeps 1 pixel on the left and 2 on the right free.
    setTextMargins(FClientRect.left() + 1, FClientRect.top(), width() - 1 - FClientRect.right() + 2,
                   height() - 1 - FClientRect.bottom());
}

void TCustomNCEdit::RecreateWnd()
{
    // No window is made anew: the layout is recomputed and a repaint queued. Setters that change
    // the thickness of the frame come through here; those that change only colours or the publish
    // bar call update() alone.
    CalcNCLayout();
    update();
}

void TCustomNCEdit::RefreshBounds()
{
    // Qt sends a resize event only when the size really changes, so the width goes down by one and
    // back up to force resizeEvent and with it a new layout. A fixed width would suppress both
    // steps.
    resize(width() - 1, height());
    resize(width() + 1, height());
}

void TCustomNCEdit::resizeEvent(QResizeEvent *AEvent)
{
    QLineEdit::resizeEvent(AEvent);
    CalcNCLayout();
}

void TCustomNCEdit::AdjustHeight()
{
    const QFontMetrics metrics(FFont.toQFont());
    // Room for one text line plus the frame: a font 13 pixels high gives 21 with Ctl3D and 19
    // without. The width is kept.
    resize(width(), metrics.height() + (FCtl3D ? 8 : 6));
}

// ---- Painting ---------------------------------------------------------------------------------------------

bool TCustomNCEdit::AcquireNCCanvas(QPainter *DC)
{
    if (DC) {
        // The painter stays the property of the caller; in paintEvent it is a local object, so the
        // canvas must not release it.
        FNCCanvas->SetHandle(DC);
        FNCCanvas->ReleaseHandle = false;
    }
    // Outside the paint event there is no painter to take: the caller's drawing becomes a repaint.
    return FNCCanvas->HandleAllocated();
}

void TCustomNCEdit::ReleaseNCCanvas()
{
    // Has to run before the painter goes away. An empty handle is also how PaintButton recognises
    // that it is outside a paint event.
    if (FNCCanvas->HandleAllocated()) {
        FNCCanvas->SetHandle(nullptr);
        FNCCanvas->ReleaseHandle = false;
    }
}

void TCustomNCEdit::paintEvent(QPaintEvent *AEvent)
{
    // The base class draws the text first and has closed its own painter when it returns; Qt
    // allows one active painter per widget. The frame then covers whatever the base drew outside
    // the text area.
    QLineEdit::paintEvent(AEvent);
    QPainter painter(this);
    PaintNonClient(&painter);
}

void TCustomNCEdit::PaintNonClient(QPainter *APainter)
{
    if (!AcquireNCCanvas(APainter))
        return;
    QPainter &p = *APainter;
    const QRect window(0, 0, width(), height());
    // The non-client area in the control's colour (the text area is the edit's own).
    QRegion area(window);
    // Cutting out the text area keeps the fill below from erasing the text just drawn. The restore
    // afterwards lifts the clip again, so border, bevel and button are not limited by it.
    area -= QRegion(FClientRect);
    p.save();
    p.setClipRegion(area);
    p.fillRect(window, ColorToQColor(FColor));
    p.restore();
    // Painted after the background, which would wipe it out, and before the border and bevel,
    // which may draw over its ends.
    PaintPublishBar();
    if (FBorderStyle == TNCEBorderStyle::bsSingle) {
        if (FCtl3D) {
            QStyleOptionFrame option;
            option.initFrom(this);
            option.rect = window;
            option.lineWidth = 2;
            option.state |= QStyle::State_Sunken;
            style()->drawPrimitive(QStyle::PE_Frame, &option, &p, this);
        } else {
            p.setPen(ColorToQColor(clWindowFrame));
            p.setBrush(Qt::NoBrush);
            // A one pixel pen draws a rectangle one pixel wider and higher than its size, so it is
            // reduced by one to keep the right and bottom lines inside the control.
            p.drawRect(window.adjusted(0, 0, -1, -1));
        }
    }
    if (FBevelKind != TBevelKind::bkNone) {
        const auto edgeColors = [](TBevelCut cut, QColor &topLeft, QColor &bottomRight) {
            const QColor light = ColorToQColor(clBtnHighlight);
            const QColor dark = ColorToQColor(clBtnShadow);
            // A raised edge is light at the top left and dark at the bottom right; every other cut
            // gets the reverse.
            topLeft = cut == TBevelCut::bvRaised ? light : dark;
            bottomRight = cut == TBevelCut::bvRaised ? dark : light;
        };
        QRect r = window.adjusted(0, 0, -1, -1);
        // The outer cut comes first because r shrinks inwards with each line drawn. With width 2
        // the outer cut takes pixels 0 and 1 and the inner one 2 and 3.
        for (TBevelCut cut : {FBevelOuter, FBevelInner}) {
            if (cut == TBevelCut::bvNone)
                continue;
            QColor topLeft, bottomRight;
            edgeColors(cut, topLeft, bottomRight);
            if (FBevelKind == TBevelKind::bkFlat)
                topLeft = bottomRight = ColorToQColor(clBtnShadow);
            for (int i = 0; i < FBevelWidth; ++i) {
                p.setPen(topLeft);
                if (FBevelEdges & beLeft)
                    p.drawLine(r.topLeft(), r.bottomLeft());
                if (FBevelEdges & beTop)
                    p.drawLine(r.topLeft(), r.topRight());
                p.setPen(bottomRight);
                if (FBevelEdges & beRight)
                    p.drawLine(r.topRight(), r.bottomRight());
                if (FBevelEdges & beBottom)
                    p.drawLine(r.bottomLeft(), r.bottomRight());
                // Only edges that were drawn move inwards, so the lines of the remaining edges
                // still run up to the side that has no bevel.
                r.adjust(FBevelEdges & beLeft ? 1 : 0, FBevelEdges & beTop ? 1 : 0,
                         FBevelEdges & beRight ? -1 : 0, FBevelEdges & beBottom ? -1 : 0);
            }
        }
    }
    if (HasButton()) {
        // The style's arrow is used for a themed combo only. A ctUser button gets face and glyph
        // even when themed, inside the rectangle of the themed layout.
        if (FProperties.IsThemed() && FFormat.FControlType == ctCombo) {
            PaintThemedButton(FButtonRect);
        } else {
            const bool flat = FBorderStyle == TNCEBorderStyle::bsNone && NCEFlatButtons;
            const QRect r = FButtonRect;
            // Bottom and Right are exclusive here, hence the + 1, and Bottom comes before Right in
            // the parameter list, which is easy to swap unnoticed.
            PaintButtonFace(r.left(), r.top(), flat, FNCCanvas.get(), r.bottom() + 1, r.right() + 1);
            PaintButtonGlyph(r.left() + ScaleToScreenPPI(3), r.top() + ScaleToScreenPPI(2), flat,
                             FNCCanvas.get(), r.bottom() + 1 - ScaleToScreenPPI(2),
                             r.right() + 1 - ScaleToScreenPPI(2));
        }
    }
    ReleaseNCCanvas();
}

void TCustomNCEdit::PaintButton()
{
    if (!HasButton())
        return;
    // Mouse handlers and setters call this with no painter at hand; they get a queued repaint of
    // the button, which comes back through PaintNonClient. The drawing below runs only while a
    // painter is held and must stay the same as the button part there.
    if (!FNCCanvas->HandleAllocated()) {
        update(FButtonRect);
        return;
    }
    if (FProperties.IsThemed() && FFormat.FControlType == ctCombo) {
        PaintThemedButton(FButtonRect);
        return;
    }
    const bool flat = FBorderStyle == TNCEBorderStyle::bsNone && NCEFlatButtons;
    const QRect r = FButtonRect;
    PaintButtonFace(r.left(), r.top(), flat, FNCCanvas.get(), r.bottom() + 1, r.right() + 1);
    PaintButtonGlyph(r.left() + ScaleToScreenPPI(3), r.top() + ScaleToScreenPPI(2), flat, FNCCanvas.get(),
                     r.bottom() + 1 - ScaleToScreenPPI(2), r.right() + 1 - ScaleToScreenPPI(2));
}

namespace {

QColor blendColors(TColor C1, TColor C2, int Percent)
{
    // Percent is the share of C1. At 80 percent, channel values of 240 and 128 mix to 192 + 25.6,
    // rounded to 218. System colours are turned into plain RGB before their channels are read.
    if (Percent >= 100)
        return ColorToQColor(C1);
    if (Percent <= 0)
        return ColorToQColor(C2);
    const TColor a = ColorToRGB(C1);
    const TColor b = ColorToRGB(C2);
    const double p = Percent / 100.0;
    const auto mix = [p](int x, int y) { return int(std::lround(p * x + (1 - p) * y)); };
    return ColorToQColor(RGBColor(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
                                  mix(GetBValue(a), GetBValue(b))));
}

} // namespace

void TCustomNCEdit::PaintButtonFace(int Left, int Top, bool Flat, TmvCanvas *Canvas, int Bottom, int Right)
{
    QPainter *p = Canvas ? Canvas->Handle() : nullptr;
    if (!p)
        return;
    if (!FCtl3D)
        --Left;
    p->save();
    if (Flat) {
        QColor brush = ColorToQColor(clBtnFace);
        // Pressed takes precedence over hover: full grey when down, and a face with a fifth of
        // that grey mixed in when the mouse is merely over it.
        if (FButtonDown)
            brush = QColor(128, 128, 128);
        else if (FOverButton)
            brush = blendColors(clBtnFace, RGBColor(128, 128, 128), 80);
        // The outline has the control's own colour, so the flat face appears set off from its
        // surroundings without a visible border.
        p->setPen(ColorToQColor(FColor));
        p->fillRect(QRect(QPoint(Left, Top + 1), QPoint(Right - 2, Bottom - 2)), brush);
        p->setBrush(Qt::NoBrush);
        p->drawRect(QRect(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1)).adjusted(0, 0, -1, -1));
    } else {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = QRect(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1));
        option.state |= FButtonDown ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, p, this);
    }
    p->restore();
}

void TCustomNCEdit::PaintButtonGlyph(int Left, int Top, bool Flat, TmvCanvas *Canvas, int Bottom, int Right)
{
    QPainter *p = Canvas ? Canvas->Handle() : nullptr;
    if (!p)
        return;
    p->save();
    const QRect rect(QPoint(Left, Top), QPoint(Right - 1, Bottom - 1));
    if (FButtonGlyph && !FButtonGlyph->isNull()) {
        const QImage &glyph = *FButtonGlyph;
        // An image that fits is drawn pixel for pixel at 96 dpi, and may be up to 2 pixels higher
        // than the area. Anything else is scaled with its proportions kept.
        if (ScreenPixelsPerInch() == 96 && glyph.width() <= Right - Left &&
            glyph.height() <= Bottom - Top + 2) {
            p->setClipRect(rect.adjusted(1, 1, -1, -1));
            // Centred, then shifted: a glyph 10 wide in an area from 85 to 101 starts at 88.
            // Raised it sits one pixel higher, pressed one further right, so a press appears to
            // move it right and down by one.
            int x = Left + (Right - Left - glyph.width()) / 2;
            int y = Top + (Bottom - Top - glyph.height()) / 2;
            if (FButtonDown)
                ++x;
            else
                --y;
            p->drawImage(x, y, glyph);
        } else {
            QRect target = rect.adjusted(0, -ScaleToScreenPPI(1), 0, -ScaleToScreenPPI(1));
            QSize size = glyph.size().scaled(target.size(), Qt::KeepAspectRatio);
            QRect placed(QPoint(0, 0), size);
            placed.moveCenter(target.center());
            if (FButtonDown)
                placed.translate(1, 1);
            // Transparent where the glyph has the colour of its top-left pixel.
            QImage transparent = glyph.convertToFormat(QImage::Format_ARGB32);
            // The colour key applies to the whole image, so pixels of that colour inside the glyph
            // turn transparent too. The 32 bit format makes the QRgb cast of the scan lines valid,
            // and writing to them leaves FButtonGlyph unchanged because QImage copies on write.
            const QRgb key = transparent.pixel(0, 0);
            for (int y = 0; y < transparent.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(transparent.scanLine(y));
                for (int x = 0; x < transparent.width(); ++x) {
                    if (line[x] == key)
                        line[x] = 0;
                }
            }
            DrawAlphaBitmap(*p, placed, transparent);
        }
    } else {
        p->setPen(isEnabled() ? QColor(Qt::black) : QColor(Qt::gray));
        QPoint centre((Left + Right) / 2, (Top + Bottom) / 2 + ScaleToScreenPPI(1));
        if (FButtonDown && !Flat)
            centre += QPoint(ScaleToScreenPPI(1), ScaleToScreenPPI(1));
        const int m = FLargeButton ? 0 : ScaleToScreenPPI(4);
        // Half the free width gives the number of lines. An unscaled button 16 wide passes an area
        // of 11: (11 - 4) / 2 is 3 lines, or 5 with FLargeButton.
        const int n = (Right - Left - m) / 2;
        if (FFormat.FControlType == ctCombo) {
            // A downward triangle of n lines.
            int y = centre.y() - n / 2;
            for (int i = 0; i < n; ++i, ++y) {
                // Each line is two pixels shorter than the one above: for n = 3 the lengths are 5,
                // 3 and 1, ending in the tip.
                const int half = n - 1 - i;
                p->drawLine(centre.x() - half, y, centre.x() + half, y);
            }
        } else {
            p->setClipRect(rect.adjusted(1, 1, -1, -1));
            QFont dots = font();
            // The lower limit of 1 matters on very low controls, since Qt refuses a pixel size of
            // zero or less.
            dots.setPixelSize(std::max(1, rect.height() - ScaleToScreenPPI(3)));
            p->setFont(dots);
            const QString text = QStringLiteral("...");
            const int w = QFontMetrics(dots).horizontalAdvance(text);
            p->drawText(QRect(centre.x() - w / 2, rect.top(), w + 1, rect.height()), Qt::AlignCenter, text);
        }
    }
    p->restore();
}

void TCustomNCEdit::PaintThemedButton(const QRect &ARect)
{
    QPainter *p = FNCCanvas->Handle();
    if (!p)
        return;
    const QRect r = ARect.adjusted(0, -1, 1, 1);
    if (FFormat.FControlType == ctCombo) {
        QStyleOptionComboBox option;
        option.initFrom(this);
        option.rect = r;
        option.subControls = QStyle::SC_ComboBoxArrow;
        if (FButtonDown)
            option.state |= QStyle::State_Sunken;
        else if (FPopupControl)
            option.state |= QStyle::State_MouseOver;
        if (!isEnabled())
            option.state &= ~QStyle::State_Enabled;
        style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, p, this);
    } else {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = r;
        option.state |= FButtonDown ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButton, &option, p, this);
    }
}

void TCustomNCEdit::PaintPublishBar()
{
    QPainter *p = FNCCanvas->Handle();
    if (!p)
        return;
    // An unpublished control gets the bar in its own colour, which makes it invisible and paints
    // over an earlier one. When published, clNone as FPublishColor selects the default mark
    // colour.
    TColor color = FColor;
    if (FPublishMode == pmPublished)
        color = FPublishColor == clNone ? PublishMarkColor : FPublishColor;
    const int bevel = FBevelKind == TBevelKind::bkNone ? 0 : FBevelWidth;
    // With a bevel width of 1 and an offset of 2 the bar begins at 3: pixels 3 and 4 carry the
    // colour and pixel 5 separates it from what follows.
    const int x = bevel + FPublishBarOffset;
    p->fillRect(QRect(x, 0, 2, height()), ColorToQColor(color));
    p->fillRect(QRect(x + 2, 0, 1, height()), ColorToQColor(FColor));
}

// ---- Appearance setters -----------------------------------------------------------------------------------

void TCustomNCEdit::SetButtonGlyph(const QImage *Value)
{
    // Null removes the glyph, and the button goes back to the drawn triangle or dots.
    if (!Value) {
        FButtonGlyph.reset();
        PaintButton();
        return;
    }
    // A glyph already set is kept. Replacing one takes a reset first, as SetGlyphData does.
    if (FButtonGlyph)
        return;
    // The control keeps a copy of its own, so the caller's image may go away afterwards. Starting
    // from a transparent image preserves the alpha of the source.
    auto glyph = std::make_unique<QImage>(Value->size(), QImage::Format_ARGB32);
    glyph->fill(Qt::transparent);
    QPainter painter(glyph.get());
    painter.drawImage(0, 0, *Value);
    painter.end();
    FButtonGlyph = std::move(glyph);
    PaintButton();
}

void TCustomNCEdit::SetLargeButton(bool Value)
{
    FLargeButton = Value;
    PaintButton();
}

void TCustomNCEdit::SetPublishMode(TPublishMode Value)
{
    FPublishMode = Value;
    update();
}

void TCustomNCEdit::SetPublishColor(TColor Value)
{
    FPublishColor = Value;
    update();
}

void TCustomNCEdit::SetPublishBarOffset(int Value)
{
    FPublishBarOffset = Value;
    update();
}

void TCustomNCEdit::SetBevelEdges(TBevelEdges Value)
{
    FBevelEdges = Value;
    RecreateWnd();
}

void TCustomNCEdit::SetBevelInner(TBevelCut Value)
{
    FBevelInner = Value;
    RecreateWnd();
}

void TCustomNCEdit::SetBevelOuter(TBevelCut Value)
{
    FBevelOuter = Value;
    RecreateWnd();
}

void TCustomNCEdit::SetBevelKind(TBevelKind Value)
{
    FBevelKind = Value;
    RecreateWnd();
}

void TCustomNCEdit::SetBevelWidth(int Value)
{
    // At least 1, so that a cut which is switched on has a visible line; bkNone is the way to have
    // no bevel.
    FBevelWidth = std::max(1, Value);
    RecreateWnd();
}

void TCustomNCEdit::SetBorderWidth(int Value)
{
    FBorderWidth = std::max(0, Value);
    RecreateWnd();
}

void TCustomNCEdit::SetBorderStyle(TNCEBorderStyle Value)
{
    FBorderStyle = Value;
    RecreateWnd();
}

void TCustomNCEdit::SetCtl3D(bool Value)
{
    FCtl3D = Value;
    RecreateWnd();
}

QByteArray TCustomNCEdit::GlyphData() const
{
    // No glyph gives an empty array, which SetGlyphData ignores. PNG keeps the transparency
    // through saving and loading.
    if (!FButtonGlyph || FButtonGlyph->isNull())
        return QByteArray();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    FButtonGlyph->save(&buffer, "PNG");
    return bytes;
}

void TCustomNCEdit::SetGlyphData(const QByteArray &Value)
{
    QImage image;
    // The old glyph is dropped only after the new data has been decoded, so empty or unreadable
    // data leaves the button as it was. The reset is required because SetButtonGlyph does not
    // replace an existing glyph.
    if (!Value.isEmpty() && image.loadFromData(Value)) {
        FButtonGlyph.reset();
        SetButtonGlyph(&image);
    }
}

// ---- Mouse ------------------------------------------------------------------------------------------------

bool TCustomNCEdit::PassMouseToDropDown(QMouseEvent *AEvent)
{
    // Supports press, drag and release as one gesture: press the button, move into the open list,
    // let go on an entry. The first move inside the list just sets FAutoCloseUp; from the next
    // event on, everything is forwarded to the list.
    if (!FMousePressed || !FPopupControl)
        return false;
    const QPointF global = AEvent->globalPosition();
    const QPointF local = FPopupControl->mapFromGlobal(global);
    if (FAutoCloseUp) {
        // The list expects positions relative to itself, so the event is rebuilt with the mapped
        // local position and the unchanged global one.
        QMouseEvent copy(AEvent->type(), local, global, AEvent->button(), AEvent->buttons(),
                         AEvent->modifiers());
        QCoreApplication::sendEvent(FPopupControl, &copy);
        return true;
    }
    if (AEvent->type() == QEvent::MouseMove && FPopupControl->rect().contains(local.toPoint()))
        FAutoCloseUp = true;
    return false;
}

void TCustomNCEdit::NCLeftButtonDown(const QPoint &APoint)
{
    FMousePressed = true;
    FButtonDown = true;
    // Each press starts with forwarding off. A plain click whose mouse does not enter the list
    // therefore sends it no release.
    FAutoCloseUp = false;
    PaintButton();
    // A second press closes what the first one opened. A combo opens on the press already, a
    // ctUser button waits for the release in mouseReleaseEvent.
    if (FPopupControl)
        CloseUp();
    else if (FFormat.FControlType == ctCombo)
        DoDropDown();
    UpdateOverButton(mapToGlobal(APoint));
}

void TCustomNCEdit::mousePressEvent(QMouseEvent *AEvent)
{
    const QPoint point = AEvent->position().toPoint();
    // A press on the button does not reach the line edit, so the text cursor and selection stay
    // where they are.
    if (AEvent->button() == Qt::LeftButton && HasButton() && FButtonRect.contains(point)) {
        NCLeftButtonDown(point);
        AEvent->accept();
        return;
    }
    if (AEvent->button() == Qt::LeftButton) {
        FMouseButtonDown = true;
        PassMouseToDropDown(AEvent);
        if (HasButton()) {
            // With FDropDownOnClick a click into the text toggles the drop-down; otherwise it can
            // close an open one but not open it.
            if (FDropDownOnClick) {
                if (FPopupControl)
                    CloseUp();
                else
                    DoDropDown();
            } else if (FPopupControl) {
                CloseUp();
            }
        }
        FOverButton = false;
    }
    QLineEdit::mousePressEvent(AEvent);
}

void TCustomNCEdit::mouseMoveEvent(QMouseEvent *AEvent)
{
    const QPoint point = AEvent->position().toPoint();
    // While the button is held this branch is skipped, so that a drag gets through to
    // PassMouseToDropDown below.
    if (!FMousePressed && HasButton() && FButtonRect.contains(point)) {
        // Over the button: the hover timer follows the mouse until it leaves.
        if (!FHoverTimer) {
            FHoverTimer = std::make_unique<QTimer>();
            FHoverTimer->setInterval(20);
            QObject::connect(FHoverTimer.get(), &QTimer::timeout, this, [this] { MouseTimerTick(); });
        }
        if (!FHoverTimer->isActive())
            FHoverTimer->start();
        FMouseInNC = true;
        setCursor(Qt::ArrowCursor);
        UpdateOverButton(AEvent->globalPosition().toPoint());
        AEvent->accept();
        return;
    }
    // FMouseInNC remembers that the arrow cursor was set, so the text cursor is restored once on
    // the way back and not on each move.
    if (FMouseInNC) {
        FMouseInNC = false;
        setCursor(Qt::IBeamCursor);
    }
    PassMouseToDropDown(AEvent);
    if (FOverButton) {
        FOverButton = false;
        PaintButton();
    }
    // After a press on the button the text saw no press: moving must not select text.
    if (FMousePressed) {
        AEvent->accept();
        return;
    }
    QLineEdit::mouseMoveEvent(AEvent);
}

void TCustomNCEdit::mouseReleaseEvent(QMouseEvent *AEvent)
{
    // Must come before the flags are cleared: forwarding depends on FMousePressed and
    // FAutoCloseUp, and the list needs this release to finish a drag.
    PassMouseToDropDown(AEvent);
    if (!FMousePressed)
        QLineEdit::mouseReleaseEvent(AEvent);
    if (HasButton() && FMousePressed && AEvent->button() == Qt::LeftButton) {
        FMousePressed = false;
        FButtonDown = false;
        FAutoCloseUp = false;
        if (QWidget::mouseGrabber() == this)
            releaseMouse();
        // A ctUser button acts only when released over itself, so dragging away cancels the click.
        // The flags are already cleared, so whatever DoDropDown sets off sees the button as up.
        if (FFormat.FControlType == ctUser && FButtonRect.contains(AEvent->position().toPoint()))
            DoDropDown();
        PaintButton();
    }
    FOverButton = false;
}

void TCustomNCEdit::leaveEvent(QEvent *AEvent)
{
    QLineEdit::leaveEvent(AEvent);
    FMouseInNC = false;
    if (FOverButton) {
        FOverButton = false;
        PaintButton();
    }
}

void TCustomNCEdit::UpdateOverButton(const QPoint &ScreenPoint)
{
    if (!parentWidget() && !isWindow())
        return;
    const bool over = HasButton() && FButtonRect.contains(mapFromGlobal(ScreenPoint));
    // The timer asks every 20 ms; returning when nothing changed limits repaints to entering and
    // leaving the button.
    if (over == FOverButton)
        return;
    FOverButton = over;
    try {
        PaintButton();
    } catch (...) {
        // Hover painting is cosmetic.
    }
}

void TCustomNCEdit::MouseTimerTick()
{
    // Asks for the real cursor position, because the mouse can leave the control without another
    // move event arriving here.
    UpdateOverButton(QCursor::pos());
    if (!FOverButton && FHoverTimer) {
        FHoverTimer->stop();
        // This runs inside the timer's own timeout signal, so it must not be destroyed on the
        // spot; deleteLater waits for the event loop. The emptied pointer makes mouseMoveEvent
        // create a new timer at the next hover.
        FHoverTimer.release()->deleteLater();
    }
}

} // namespace mv
