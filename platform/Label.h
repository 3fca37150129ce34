#pragma once
// The platform's label: a caption drawn by one overridable routine, DoDrawText, which paints it or (with
// dtCalcRect) measures it. AutoSize fits the label to its measured text; Layout places the text at the top,
// in the middle or at the bottom; a disabled label draws its text embossed. Clicks go to Click and
// DblClick, which run OnClick and OnDblClick. User-interface thread only.
#include "platform/Graphics.h"
#include "platform/NotifyEvent.h"

#include <QLabel>
#include <QPointer>
#include <QRect>
#include <QString>

class QPainter;

namespace mv {

enum TTextLayout { tlTop, tlCenter, tlBottom };

// Flags of the text drawing routine.
enum TDrawTextFlags : int {
    dtLeft = 0x0,
    dtCenter = 0x1,
    dtRight = 0x2,
    dtWordBreak = 0x10,
    dtExpandTabs = 0x40,
    dtCalcRect = 0x400,      // measure only: the rectangle takes the size of the text
    dtNoPrefix = 0x800,      // "&" is an ordinary character
    dtPathEllipsis = 0x4000, // "..." in the middle of a line that is too wide
    dtEndEllipsis = 0x8000,  // "..." at the end of a line that is too wide
    dtRtlReading = 0x20000,
};

// Draws AText into ARect (top-aligned, clipped to it), or with dtCalcRect measures it: ARect keeps its
// top-left corner and gets the size of the text, the width staying the limit with dtWordBreak. Without
// dtNoPrefix "&x" underlines x and "&&" is one "&". The ellipsis flags shorten lines that are wider than the
// rectangle (not with dtWordBreak). ACanvas may be null when measuring; it draws in its current pen.
void DrawTextRect(QPainter *ACanvas, QRect &ARect, const QString &AText, int AFlags, const QFont &AFont);
// A label's caption: with dtCalcRect or without a canvas only measures (DrawTextRect); else paints in AColor,
// or when not AEnabled embossed (clBtnHighlight one pixel down and right, then clBtnShadow). The canvas's
// pen is kept.
void DrawLabelText(QPainter *ACanvas, QRect &ARect, const QString &AText, int AFlags, const QFont &AFont,
                   const QColor &AColor, bool AEnabled);

class TCustomLabel : public QLabel {
    Q_OBJECT

public:
    // AutoSize, ShowAccelChar and ParentColor on, Color clBtnFace, opaque, left-aligned, top layout,
    // no word wrap.
    explicit TCustomLabel(QWidget *AOwner = nullptr);
    ~TCustomLabel() override;

    // The text; a change repaints and, with AutoSize, resizes the label.
    QString Caption() const { return text(); }
    void SetCaption(const QString &Value);

    // Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter (the horizontal part counts).
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment Value);
    TTextLayout Layout() const { return FLayout; }
    virtual void SetLayout(TTextLayout Value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value);
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool Value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    bool AutoSize() const { return FAutoSize; }
    virtual void SetAutoSize(bool Value);

    // The label's own colour; setting it switches ParentColor off.
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    // With ParentColor the background is the parent's.
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool Value);
    // The colour the background is filled with: the parent's with ParentColor, else Color.
    TColor EffectiveColor() const;

    // The control that a click (and the accelerator) focuses.
    QWidget *FocusControl() const { return FFocusControl; }
    void SetFocusControl(QWidget *Value);

    // The text drawn: the caption as it is.
    virtual QString GetLabelText() const;
    // Draws the label text into ARect with AFlags, or measures it with dtCalcRect (an empty text, or "&"
    // alone with ShowAccelChar, is measured as a blank). A disabled label draws the text in
    // clBtnHighlight one pixel right and down, then in clBtnShadow in place.
    virtual void DoDrawText(QPainter *ACanvas, QRect &ARect, int AFlags);
    // Background (unless transparent), then the text placed by Layout.
    virtual void Paint(QPainter &ACanvas);
    // With AutoSize: takes the size AutoSizeExtent gives; a right-aligned label keeps its right edge.
    virtual void AdjustBounds();
    // The size of the text measured in the client rectangle (tabs expanded, word break with WordWrap).
    virtual QSize AutoSizeExtent() const;

    // Run OnClick / OnDblClick.
    virtual void Click();
    virtual void DblClick();
    // Run OnMouseEnter / OnMouseLeave.
    virtual void MouseEnter();
    virtual void MouseLeave();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // The alignment flag, dtWordBreak with WordWrap and dtRtlReading for right-to-left widgets.
    int AlignmentFlags() const;
    // Adds dtRtlReading for right-to-left widgets.
    int DrawTextBiDiModeFlags(int AFlags) const;

    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    Qt::Alignment FAlignment = Qt::AlignLeft;
    TTextLayout FLayout = tlTop;
    bool FWordWrap = false;
    bool FShowAccelChar = true;
    bool FTransparent = false;
    bool FAutoSize = true;
    TColor FColor = clBtnFace;
    bool FParentColor = true;
    bool FClicked = false;
    QPointer<QWidget> FFocusControl;
};

} // namespace mv
