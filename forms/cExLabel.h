#pragma once
// TExLabel: a label that can be drawn as a headline (its text set into an etched horizontal rule) and that
// has an Enabled of its own: a "disabled" label is drawn embossed but still takes clicks.
#include "platform/Label.h"

namespace mv {

enum TLabelType { ltNormal, ltHeadline };

class TExLabel : public TCustomLabel {
    Q_OBJECT

public:
    // The headline text starts this far from the left edge.
    static constexpr int HeadlineTextIndent = 15;

    // ltNormal, Enabled and ShowDisabled on.
    explicit TExLabel(QWidget *AOwner = nullptr);
    ~TExLabel() override;

    TLabelType LabelType() const { return FLabelType; }
    void SetLabelType(TLabelType Value);
    // The label's own enabled state: repaints only; the widget stays enabled, so clicks still arrive.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    // Whether a label whose own Enabled is off is drawn embossed.
    bool ShowDisabled() const { return FShowDisabled; }
    void SetShowDisabled(bool Value);

    // Draws once while Enabled (or without ShowDisabled), else in clBtnHighlight one pixel right and down
    // and then in clBtnShadow in place.
    void DoDrawText(QPainter *ACanvas, QRect &ARect, int AFlags) override;
    // ltNormal as the platform label; ltHeadline: background, the rule in grey with a white line below it,
    // left of the text (x 0 to 14) and from one pixel after it to the right edge, then the text at x 15.
    void Paint(QPainter &ACanvas) override;

    // OnClick / OnDblClick when assigned, else the focus control gets the focus.
    void Click() override;
    void DblClick() override;

private:
    void focusFocusControl();

    TLabelType FLabelType = ltNormal;
    bool FEnabled = true;
    bool FShowDisabled = true;
};

} // namespace mv
