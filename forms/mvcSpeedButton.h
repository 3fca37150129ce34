#pragma once
// TmvCaptionLabel: the caption label of the program's pages, a label whose text is drawn at a size
// relative to its font (RelativeFontSize, a percentage of the font's height). The same drawing routine
// paints the label and, with the calculate-rectangle flag, measures it for AutoSize.
#include "platform/Graphics.h"

#include <QLabel>
#include <QString>

namespace mv {

enum TEllipsisPosition { epNone, epPathEllipsis, epEndEllipsis, epWordEllipsis };

class TmvCaptionLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int RelativeFontSize READ RelativeFontSize WRITE SetRelativeFontSize)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(bool ShowAccelChar READ ShowAccelChar WRITE SetShowAccelChar)
    Q_PROPERTY(bool Transparent READ Transparent WRITE SetTransparent)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(int EllipsisPosition READ EllipsisPosition WRITE SetEllipsisPosition)
    Q_PROPERTY(bool WordWrap READ wordWrap WRITE SetWordWrap)

public:
    // Flags of DoDrawText: Qt alignment and text flags, plus this one to measure instead of drawing.
    static constexpr int DT_CALCRECT = 0x40000000;

    // Chooses the drawing routine, then RelativeFontSize 100; AutoSize and ShowAccelChar on.
    explicit TmvCaptionLabel(QWidget *AOwner = nullptr);
    ~TmvCaptionLabel() override;

    QString Caption() const { return text(); }
    // Sets the text; an auto-sized label takes its new size.
    void SetCaption(const QString &Value);

    int RelativeFontSize() const { return FRelativeFontSize; }
    // A different value is stored, the label repainted and, with AutoSize, resized.
    void SetRelativeFontSize(int Value);

    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value);
    // "&" marks the accelerator character; off, the text is drawn as it is.
    bool ShowAccelChar() const { return FShowAccelChar; }
    void SetShowAccelChar(bool Value);
    // Without Transparent the background is filled with Color.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    // A TEllipsisPosition; used when AutoSize is off.
    int EllipsisPosition() const { return FEllipsisPosition; }
    void SetEllipsisPosition(int Value);
    void SetWordWrap(bool Value);

    // Chooses the text-drawing routine for the current style; runs again on every style change.
    void UpdateDrawTextProc();
    // Draws the caption into ARect with AFlags, or with DT_CALCRECT measures it: ARect keeps its top-left
    // corner and gets the size of the text (the width stays the limit for word wrap). ACanvas may be null
    // when measuring.
    void DoDrawText(QPainter *ACanvas, QRect &ARect, int AFlags);
    // The font the text is drawn with: the label's font, its height scaled by RelativeFontSize when that
    // is above 10 and not 100.
    QFont DrawFont() const;
    // Sets the size of an auto-sized label to its measured text.
    void AdjustBounds();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A wrapped caption is as high as its text drawn at that width, in its drawing font.
    bool hasHeightForWidth() const override;
    int heightForWidth(int AWidth) const override;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    using TDrawTextProc = void (TmvCaptionLabel::*)(QPainter *, const QRect &, int, const QString &);
    void DrawTextPlain(QPainter *ACanvas, const QRect &ARect, int AFlags, const QString &AText);
    void DrawTextThemed(QPainter *ACanvas, const QRect &ARect, int AFlags, const QString &AText);
    int TextFlags() const;
    QSize MeasuredSize(int AWidth) const;

    int FRelativeFontSize = 100;
    bool FAutoSize = true;
    bool FShowAccelChar = true;
    bool FTransparent = false;
    TColor FColor = clBtnFace;
    int FEllipsisPosition = epNone;
    TDrawTextProc FDrawTextProc = nullptr;
};

} // namespace mv
