#pragma once
// The labels and panels of the data-entry forms:
// - TmvCustomLabel: a label with a border of its own (outer style, band, inner style) that takes its
//   colours from a frame controller; TmvLabel publishes it, TmvSmallLabel is the compact one bound to the
//   labels controller "fcLabels";
// - TmvCustomPanel: a framed panel with a header strip (caption, frame, a button that collapses the panel
//   to the strip) and an image from an image list; TmvPanel publishes it, TmvSmallPanel is the compact one
//   bound to the panels controller "fcPanels" (the update wizard's panels);
// - TmvPanelHeader: the header strip's settings, owned by its panel;
// - TmvInputPreferences: the edit and label fonts of the colour palette.
// Frame controllers are found by name in the registry of mvcRzFrameCtrl. IfThenColor lives in
// mvuColorSystem. The framed edits of the same module are in controls/mvcNewEdit.
// User-interface thread only.
#include "forms/mvcRzFrameCtrl.h"
#include "forms/mvuColorSystem.h"
#include "platform/ComponentStream.h"
#include "platform/FrameController.h"
#include "platform/Graphics.h"
#include "platform/ImageList.h"
#include "platform/Label.h"
#include "platform/RzPanel.h"
#include "platform/rtl/Interface.h"

#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>

namespace mv {

// ---- Interfaces
// ---------------------------------------------------------------------------------------------

// A control whose frame and colours come from a frame controller.
class ImvFrameableControl : public virtual IInterface {
public:
    virtual void SetFrameController(TRzFrameController *Value) = 0;
    virtual void SetFrameControllerName(const QString &Value) = 0;
    virtual void UpdateColor() = 0;
};

// A container that a form lays out by itself (caption, size, image, collapsed state).
class ImvAutoAdjustContainer : public virtual IInterface {
public:
    virtual QString GetCaption() = 0;
    virtual void SetCaption(const QString &Value) = 0;
    virtual bool GetCollapsed() = 0;
    virtual void SetCollapsed(bool Value) = 0;
    virtual QObject *GetController() = 0;
    virtual void SetController(QObject *Value) = 0;
    virtual int GetHeight() = 0;
    virtual void SetHeight(int Value) = 0;
    virtual int GetWidth() = 0;
    virtual void SetWidth(int Value) = 0;
    virtual int GetImageIndex() = 0;
    virtual void SetImageIndex(int Value) = 0;
    virtual TImageList *GetImageList() = 0;
    virtual void SetImageList(TImageList *Value) = 0;
    // True when AComponent is this container.
    virtual bool IsComponent(QObject *AComponent) = 0;
    // The control that stands for the container.
    virtual QWidget *ControlOfContainer() = 0;
};

// Whether a control lets the skin engine paint it.
class ISkinSupport : public virtual IInterface {
public:
    virtual bool SkinSupported() = 0;
};

// ---- Labels
// -------------------------------------------------------------------------------------------------

enum TmvCondenseCaption { ccNone, ccAtEnd, ccWithinPath };

class TmvCustomLabel : public TCustomLabel, public ImvFrameableControl, public IRzCustomFramingNotification {
    Q_OBJECT

public:
    // BevelWidth 1, no inner or outer border, all sides, BorderColor clBtnFace, BorderHighlight
    // clBtnHighlight, BorderShadow clBtnShadow, BorderWidth 0, ccNone, FlatColor clBtnShadow adjusted by 30,
    // top layout, LightTextStyle off, HighlightColor clBtnHighlight, the parent's colour, opaque,
    // AutoAdjust on, no frame controller.
    explicit TmvCustomLabel(QWidget *AOwner = nullptr);
    // Leaves its frame controller.
    ~TmvCustomLabel() override;

    // ---- Border
    const TRzBorderSettings &BorderSettings() const { return FBorder; }
    int BevelWidth() const { return FBorder.BevelWidth; }
    virtual void SetBevelWidth(int Value);
    TFrameStyle BorderInner() const { return FBorder.Inner; }
    virtual void SetBorderInner(TFrameStyle Value);
    TFrameStyle BorderOuter() const { return FBorder.Outer; }
    virtual void SetBorderOuter(TFrameStyle Value);
    TSides BorderSides() const { return FBorder.Sides; }
    virtual void SetBorderSides(TSides Value);
    TColor BorderColor() const { return FBorder.BorderColor; }
    virtual void SetBorderColor(TColor Value);
    TColor BorderHighlight() const { return FBorder.Highlight; }
    virtual void SetBorderHighlight(TColor Value);
    TColor BorderShadow() const { return FBorder.Shadow; }
    virtual void SetBorderShadow(TColor Value);
    int BorderWidth() const { return FBorder.BorderWidth; }
    virtual void SetBorderWidth(int Value);
    TColor FlatColor() const { return FBorder.FlatColor; }
    virtual void SetFlatColor(TColor Value);
    int FlatColorAdjustment() const { return FBorder.FlatColorAdjustment; }
    virtual void SetFlatColorAdjustment(int Value);

    // ---- Text
    TmvCondenseCaption CondenseCaption() const { return FCondenseCaption; }
    // Anything but ccNone switches AutoSize off.
    virtual void SetCondenseCaption(TmvCondenseCaption Value);
    virtual TTextLayout GetLayout() const { return Layout(); }
    void SetLayout(TTextLayout Value) override;
    bool LightTextStyle() const { return FLightTextStyle; }
    virtual void SetLightTextStyle(bool Value);
    TColor HighlightColor() const { return FHighlightColor; }
    virtual void SetHighlightColor(TColor Value);

    // ---- Focus control
    // While on, the label's top and height follow its focus control's, applied when it is switched on and
    // when the label is loaded (not when the control moves later).
    bool AutoAdjust() const { return FAutoAdjust; }
    void SetAutoAdjust(bool Value);

    // ---- Frame controller
    TRzFrameController *FrameController() const { return FFrameController; }
    // The old controller drops the label, the new one adds it; the name becomes the controller's.
    void SetFrameController(TRzFrameController *Value) override;
    QString FrameControllerName() const { return FFrameControllerName; }
    // Stores the name and resolves it: a registered controller of that name is set, an empty name clears
    // the controller, an unknown name changes nothing else.
    void SetFrameControllerName(const QString &Value) override;
    // Only while the controller's frame is visible: border outer style, sides and flat colour from the
    // controller, adjustment 0, the controller's colour and parent-colour flag, the highlight lightened by
    // 100 and the shadow darkened by 50 from that colour; repaints.
    virtual void UpdateColors();
    void UpdateColor() override { UpdateColors(); }
    // The controller changed a setting: its colours are applied.
    void CustomFramingChanged(int AUpdateKind) override;
    virtual void ResolveFrameController();

    // After the label's properties were read: resolves the controller name and applies AutoAdjust.
    virtual void Loaded();

    // ---- Drawing
    // The caption through the caption terms.
    QString GetLabelText() const override;
    // Border, background (unless transparent), then the text placed by Layout within the border.
    void Paint(QPainter &ACanvas) override;
    // The measured text plus the borders of the bordered sides.
    QSize AutoSizeExtent() const override;
    // The size the borders add on the bordered sides.
    virtual QSize BorderGrowth() const;
    // ARect less the borders.
    virtual QRect BorderInsetRect(const QRect &ARect) const;

    // OnClick / OnDblClick when assigned, else the focus control gets the focus when it can.
    void Click() override;
    void DblClick() override;

private:
    void repaintLabel();
    void focusFocusControl();
    void applyAutoAdjust();
    int condenseFlag() const;

    TRzBorderSettings FBorder;
    TmvCondenseCaption FCondenseCaption = ccNone;
    bool FLightTextStyle = false;
    TColor FHighlightColor = clBtnHighlight;
    bool FAutoAdjust = true;
    QPointer<TRzFrameController> FFrameController;
    QString FFrameControllerName;
};

// The published form of the custom label.
class TmvLabel : public TmvCustomLabel {
    Q_OBJECT

public:
    explicit TmvLabel(QWidget *AOwner = nullptr);
    ~TmvLabel() override;
};

// Flat bottom border, highlight white, shadow RGB 180, 175, 164, flat colour RGB 207, 207, 207 without
// adjustment, colour RGB 228, 226, 222, no auto-size, 64 x 16 at left 32; always bound to the labels
// controller "fcLabels".
class TmvSmallLabel : public TmvCustomLabel {
    Q_OBJECT

public:
    explicit TmvSmallLabel(QWidget *AOwner = nullptr);
    ~TmvSmallLabel() override;

    // The labels controller, whatever the name says.
    void ResolveFrameController() override;
};

// ---- Panel header
// -------------------------------------------------------------------------------------------

enum TmvPanelHeaderButtonPosition { bpLeft, bpRight };

class TmvCustomPanel;

class TmvPanelHeader {
public:
    // Font "Trebuchet MS" height -12, height 20, colour RGB 197, 191, 180, text indents 5 and 1, not
    // collapsed, no collapse button (at the right), frame colour RGB 140, 131, 111, bottom side, style
    // fsNone, frame invisible, custom framing, no controller.
    explicit TmvPanelHeader(TmvCustomPanel *APanel);
    virtual ~TmvPanelHeader();
    TmvPanelHeader(const TmvPanelHeader &) = delete;
    TmvPanelHeader &operator=(const TmvPanelHeader &) = delete;

    // Copies frame visibility, caption, frame colour, frame style, framing preference, frame controller and
    // frame sides (not font, colour, height or indents).
    void Assign(const TmvPanelHeader &ASource);

    TmvCustomPanel *Panel() const { return FPanel; }

    // Caption, Color, Font, FrameColor, Height and the indents repaint the panel.
    QString Caption() const { return FCaption; }
    void SetCaption(const QString &Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    const TFont &Font() const { return FFont; }
    TFont &Font() { return FFont; }
    void SetFont(const TFont &Value);
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    int TextLeftIndent() const { return FTextLeftIndent; }
    void SetTextLeftIndent(int Value);
    int TextTopIndent() const { return FTextTopIndent; }
    void SetTextTopIndent(int Value);

    // Collapses the panel to the header height, or gives it back the height it had before.
    bool Collapsed() const { return FCollapsed; }
    void SetCollapsed(bool Value);
    // These two repaint the header strip.
    bool ShowCollapseButton() const { return FShowCollapseButton; }
    void SetShowCollapseButton(bool Value);
    TmvPanelHeaderButtonPosition CollapseButtonPosition() const { return FCollapseButtonPosition; }
    void SetCollapseButtonPosition(TmvPanelHeaderButtonPosition Value);

    TColor FrameColor() const { return FFrameColor; }
    void SetFrameColor(TColor Value);
    TSides FrameSides() const { return FFrameSides; }
    void SetFrameSides(TSides Value);
    TFrameStyle FrameStyle() const { return FFrameStyle; }
    void SetFrameStyle(TFrameStyle Value);
    // The header strip (fill, caption, frame, button) is drawn only while this is on.
    bool FrameVisible() const { return FFrameVisible; }
    void SetFrameVisible(bool Value);
    TFramingPreference FramingPreference() const { return FFramingPreference; }
    void SetFramingPreference(TFramingPreference Value);

    TRzFrameController *FrameController() const { return FFrameController; }
    void SetFrameController(TRzFrameController *Value);
    QString FrameControllerName() const { return FFrameControllerName; }
    // Stores the name; it is resolved when the panel is loaded.
    void SetFrameControllerName(const QString &Value);
    // A registered controller of that name is set; an empty name clears it.
    virtual void ResolveFrameController();

    // Whether the header has been scaled already.
    bool IsScaled() const { return FIsScaled; }
    // The panel's height before it was collapsed (meaningful while collapsed).
    int OriginalHeight() const { return FOriginalHeight; }

    // Multiplies the font height by M / D; height and indents follow the font's new to old height ratio.
    // The header counts as scaled afterwards.
    void ChangeScale(int M, int D);

    // The collapse button: left x is s (bpLeft) or client width - header height + s (bpRight), s being 5
    // at the screen's pixels per inch; the rectangle spans x - 3 .. x + height - 2 s across the strip.
    virtual QRect CollapseButtonRect() const;
    // Repaints the strip (client width x header height).
    virtual void RepaintHeader();

    // Streaming as part of the panel, each name with APrefix ("Header."): the settings that differ from
    // the constructor's (the font always), then "OriginalHeight" only while collapsed.
    void WriteProperties(ComponentWriter &AWriter, const QString &APrefix) const;
    // A name without the prefix. Also reads the legacy "FrameController" (an identifier that becomes the
    // controller name while that is empty). False for a name the header does not know.
    bool ReadProperty(const QString &AName, ComponentReader &AReader);

private:
    void repaintPanel();

    TmvCustomPanel *FPanel;
    QString FCaption;
    TFont FFont;
    int FHeight = 20;
    TColor FColor;
    int FTextLeftIndent = 5;
    int FTextTopIndent = 1;
    bool FCollapsed = false;
    bool FShowCollapseButton = false;
    TmvPanelHeaderButtonPosition FCollapseButtonPosition = bpRight;
    TColor FFrameColor;
    QString FFrameControllerName;
    QPointer<TRzFrameController> FFrameController;
    TSides FFrameSides = sdBottom;
    TFrameStyle FFrameStyle = fsNone;
    bool FFrameVisible = false;
    TFramingPreference FFramingPreference = fpCustomFraming;
    bool FIsScaled = false;
    int FOriginalHeight = 0;
};

// ---- Panels
// -------------------------------------------------------------------------------------------------

class TmvCustomPanel : public TRzCustomPanel, public ImvAutoAdjustContainer, public ISkinSupport {
    Q_OBJECT

public:
    // No outer border, no image (index -1, indents 1 and 1), a default header, ScaleWidthForUser on.
    explicit TmvCustomPanel(QWidget *AOwner = nullptr);
    ~TmvCustomPanel() override;

    TmvPanelHeader *Header() const { return FHeader.get(); }
    // Assigns the given header's settings to this panel's header.
    void SetHeader(const TmvPanelHeader &Value);
    // Passed to the header.
    bool ShowCollapseButton() const { return FHeader->ShowCollapseButton(); }
    void SetShowCollapseButton(bool Value) { FHeader->SetShowCollapseButton(Value); }
    TmvPanelHeaderButtonPosition CollapseButtonPosition() const { return FHeader->CollapseButtonPosition(); }
    void SetCollapseButtonPosition(TmvPanelHeaderButtonPosition Value)
    {
        FHeader->SetCollapseButtonPosition(Value);
    }

    // The image drawn below the header strip; the list is forgotten when it is destroyed.
    TImageList *ImageList() const { return FImageList; }
    void SetImageList(TImageList *Value) override;
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value) override;
    int ImageIndentLeft() const { return FImageIndentLeft; }
    void SetImageIndentLeft(int Value);
    int ImageIndentTop() const { return FImageIndentTop; }
    void SetImageIndentTop(int Value);
    bool ScaleWidthForUser() const { return FScaleWidthForUser; }
    void SetScaleWidthForUser(bool Value) { FScaleWidthForUser = Value; }

    TRzFrameController *FrameController() const { return FFrameController; }
    QString FrameControllerName() const { return FFrameControllerName; }
    // Stores the name and resolves it.
    void SetFrameControllerName(const QString &Value);
    // A registered controller of that name is set; an empty name clears it.
    virtual void ResolveFrameController();

    // The first child widget becomes AForm's focused control.
    void SetActiveControl(QWidget *AForm);
    // Widens the parent to AWidth when it is narrower.
    void SetContainerMinWidth(int AWidth);

    // ---- ImvAutoAdjustContainer
    QString GetCaption() override { return FHeader->Caption(); }
    void SetCaption(const QString &Value) override { FHeader->SetCaption(Value); }
    // Always false; the header's Collapsed is what collapses the panel.
    bool GetCollapsed() override { return false; }
    void SetCollapsed(bool Value) override { FCollapsed = Value; }
    QObject *GetController() override { return FController; }
    void SetController(QObject *Value) override { FController = Value; }
    int GetHeight() override { return height(); }
    void SetHeight(int Value) override { resize(width(), Value); }
    int GetWidth() override { return width(); }
    void SetWidth(int Value) override { resize(Value, height()); }
    int GetImageIndex() override { return FImageIndex; }
    TImageList *GetImageList() override { return FImageList; }
    bool IsComponent(QObject *AComponent) override { return AComponent == this; }
    QWidget *ControlOfContainer() override { return this; }
    // ---- ISkinSupport
    bool SkinSupported() override { return false; }

    // After the panel's properties were read: the header resolves its controller, then the panel; a panel
    // without image list takes the forms image list.
    virtual void Loaded();
    // Scales the header when fonts are scaled or when it has not been scaled yet.
    virtual void ChangeScale(int M, int D, bool AScaleFonts = true);

    // The panel (colour, border), then the header strip when its frame is visible, then the image.
    void Paint(QPainter &ACanvas) override;

    // Streaming: FrameControllerName, the image fields, ScaleWidthForUser and the header ("Header.").
    void WriteProperties(ComponentWriter &AWriter) const;
    // Also reads the legacy "mxImageList" (ignored), "mxImageIndex", "mxImageIndentLeft",
    // "mxImageIndentTop", "FrameController" (the controller name while that is empty) and "Caption" (a
    // non-empty text becomes the header caption). False for a name the panel does not know.
    bool ReadProperty(const QString &AName, ComponentReader &AReader);

protected:
    // Sets the controller without touching the name.
    void AssignFrameController(TRzFrameController *Value) { FFrameController = Value; }
    // A left click on the collapse button toggles the header's Collapsed; other clicks go on as usual.
    void mousePressEvent(QMouseEvent *AEvent) override;

private:
    void paintHeader(QPainter &ACanvas);
    void paintImage(QPainter &ACanvas);

    std::unique_ptr<TmvPanelHeader> FHeader;
    QPointer<TImageList> FImageList;
    int FImageIndex = -1;
    int FImageIndentLeft = 1;
    int FImageIndentTop = 1;
    bool FScaleWidthForUser = true;
    bool FCollapsed = false;
    QObject *FController = nullptr;
    QPointer<TRzFrameController> FFrameController;
    QString FFrameControllerName;
};

// The published form of the custom panel.
class TmvPanel : public TmvCustomPanel {
    Q_OBJECT

public:
    explicit TmvPanel(QWidget *AOwner = nullptr);
    ~TmvPanel() override;
};

// The compact panel: image indents 2 and 6; a visible header strip (font "Trebuchet MS" in clWindowText,
// colour RGB 197, 191, 180, text indents 5 and 1, frame RGB 140, 131, 111 at the bottom, custom framing);
// flat outer border (black band colour, highlight white, shadow RGB 180, 175, 164, flat colour RGB 220,
// 217, 211 without adjustment); colour RGB 228, 226, 222; always bound to the panels controller.
class TmvSmallPanel : public TmvCustomPanel {
    Q_OBJECT

public:
    explicit TmvSmallPanel(QWidget *AOwner = nullptr);
    ~TmvSmallPanel() override;

    // The header's caption.
    QString HeaderCaption() const { return Header()->Caption(); }
    void SetHeaderCaption(const QString &Value) { Header()->SetCaption(Value); }

    // The panels controller "fcPanels", whatever the name says.
    void ResolveFrameController() override;
};

// ---- Input preferences
// --------------------------------------------------------------------------------------

class TmvInputPreferences : public Component {
    Q_OBJECT

public:
    // Copies of the fonts of the palette entries acInput and acLabel (default fonts without a palette).
    explicit TmvInputPreferences(QObject *AOwner = nullptr);
    ~TmvInputPreferences() override;

    TFont &EditFont() { return FEditFont; }
    const TFont &EditFont() const { return FEditFont; }
    TFont &LabelFont() { return FLabelFont; }
    const TFont &LabelFont() const { return FLabelFont; }

private:
    TFont FEditFont;
    TFont FLabelFont;
};

// The global input preferences: created without owner by the start-up of the mvcNewEdit module (with the
// framed edits, in controls) and freed by its finalisation; null outside. Nothing reads it.
extern TmvInputPreferences *mvInputPreferences;

} // namespace mv
