#pragma once
// The framed edits that forms place: the poly-input edit with a flat frame of its own (frame sides, frame
// and hot-track colours, frame style) and background colours that come from a frame controller, one per
// state (normal, focused, disabled, read-only, error, search, no tab stop).
// - TmvCustomEdit: the framed edit;
// - TmvSmallEdit: the compact one, always bound to the shared edits controller "fcEdits";
// - TmvEdit: the custom edit with every property published.
// The module's start-up also registers the labels, panels and the forms image list of forms/mvcNewEdit
// for streaming and creates the global input preferences.
//
// On Qt the frame belongs to the "non-client" margins of the typed edit: it is painted over the window
// after the typed edit's own painting, and the text area shrinks by the frame's width. Requests to redraw
// the frame are collected: the first one posts UM_MV_REPAINTFRAME, whose handler redraws once.
// User-interface thread only.
#include "controls/cPolyInput.h"
#include "forms/mvcNewEdit.h"
#include "forms/mvcRzFrameCtrl.h"
#include "platform/ComponentStream.h"
#include "platform/FrameController.h"
#include "platform/Graphics.h"

#include <QPointer>
#include <QRect>
#include <QString>

#include <cstdint>

namespace mv {

// Posted by a framed edit to itself: the collected frame repaint requests are carried out.
constexpr int UM_MV_REPAINTFRAME = UserMessageBase + 694;

// The sides of its parent a control keeps its distance to (stored, not applied: Qt lays out by itself).
enum TAnchorKind : uint8_t { akLeft = 0x01, akTop = 0x02, akRight = 0x04, akBottom = 0x08 };
using TAnchors = uint8_t;

class TmvCustomEdit : public TCustomPolyInput, public ImvFrameableControl {
    Q_OBJECT

public:
    // Frame defaults (InitFrameDefaults), disabled colour clBtnFace, normal and focus colour clWindow;
    // then height 16, no text, no tab on Enter, bottom margin 0.
    explicit TmvCustomEdit(QWidget *AOwner = nullptr);
    // Leaves its frame controller.
    ~TmvCustomEdit() override;

    // ---- Colours
    // The background the edit shows now.
    virtual TColor Color() const;
    // With a controller in search mode without an error, an outside value becomes the controller's search
    // colour. A value that differs from the shown colour is shown; the focus colour follows when it was
    // equal to the normal colour, and the value becomes the normal colour; a visible frame is redrawn.
    virtual void SetColor(TColor Value);
    // The colour while the edit is neither focused nor disabled.
    TColor NormalColor() const { return FNormalColor; }
    TColor DisabledColor() const { return FDisabledColor; }
    // With a controller in search mode the controller's disabled search colour replaces the value.
    virtual void SetDisabledColor(TColor Value);
    TColor FocusColor() const { return FFocusColor; }
    // With a controller in search mode the controller's focus search colour replaces the value; a focused
    // edit shows it at once.
    virtual void SetFocusColor(TColor Value);
    // Whether the stream carries Color (only without a controller and while enabled) and FocusColor (only
    // without a controller and when it differs from the colour).
    bool IsColorStored() const;
    bool IsFocusColorStored() const;
    // The edit takes its parent's colour; a change of the parent's colour is followed.
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool Value);

    // ---- Frame
    TColor FrameColor() const { return FFrameColor; }
    virtual void SetFrameColor(TColor Value);
    TColor FrameHotColor() const { return FFrameHotColor; }
    virtual void SetFrameHotColor(TColor Value);
    // Switching it on also makes the frame visible and, unless loading, frames all four sides.
    bool FrameHotTrack() const { return FFrameHotTrack; }
    virtual void SetFrameHotTrack(bool Value);
    TFrameStyle FrameHotStyle() const { return FFrameHotStyle; }
    virtual void SetFrameHotStyle(TFrameStyle Value);
    // The publish bar moves right by the left side's frame width; the text area is laid out again.
    TSides FrameSides() const { return FFrameSides; }
    virtual void SetFrameSides(TSides Value);
    TFrameStyle FrameStyle() const { return FFrameStyle; }
    virtual void SetFrameStyle(TFrameStyle Value);
    // Switching it on also sets Ctl3D.
    bool FrameVisible() const { return FFrameVisible; }
    virtual void SetFrameVisible(bool Value);
    TFramingPreference FramingPreference() const { return FFramingPreference; }
    virtual void SetFramingPreference(TFramingPreference Value);
    // The pixels the frame takes on one side: the frame style's width when the side is framed, else 0.
    int FrameWidth(TSide ASide) const;

    // ---- Frame controller
    TmvFrameController *FrameController() const { return FFrameController; }
    // Leaves the old controller, joins the new one and takes its name. A controller that is not a
    // TmvFrameController (it has none of the state colours) counts as none.
    void SetFrameController(TRzFrameController *Value) override;
    QString FrameControllerName() const { return FFrameControllerName; }
    // When different: stores the name and resolves it (ResolveFrameController).
    void SetFrameControllerName(const QString &Value) override;

    // ---- State
    // The edit has the focus / the mouse is over it (as the focus and mouse messages left them).
    bool InControl() const { return FInControl; }
    bool OverControl() const { return FOverControl; }
    // Frame repaint requests since the last redraw.
    int PendingFrameRepaints() const { return FRepaintCount; }
    // Enter moves on like Tab (off; nothing in the program switches it on).
    bool TabOnEnter() const { return FTabOnEnter; }
    void SetTabOnEnter(bool Value) { FTabOnEnter = Value; }
    TNCENotifyEvent OnMouseEnter;
    TNCENotifyEvent OnMouseLeave;

    // ---- Virtual operations, in slot order
    // A non-empty registered name becomes the controller, an empty one clears it, an unknown one changes
    // nothing.
    virtual void ResolveFrameController(const QString &Name);
    // Not while loading: shows the disabled colour when disabled, the focus colour when focused, else the
    // normal colour.
    void UpdateColor() override;
    // Sets OverControl (Mouse) or InControl; with hot tracking the frame is redrawn; UpdateColor.
    virtual void SetHotState(bool Mouse, bool Value);
    // The handler of UM_MV_REPAINTFRAME: redraws the edit with its frame once when requests are pending.
    virtual void DoRepaintFrame();
    // Not while loading or invisible: counts the request; the first one posts UM_MV_REPAINTFRAME.
    virtual void RepaintFrame();
    // The text area in widget coordinates.
    virtual QRect ClientRect() const;
    virtual QString Text() const;
    // Only with a controller: the normal, focus and disabled colours of the edit's state (read-only, error,
    // tab stop, no tab stop; search mode has colours of its own); with ARepaint UpdateColor follows.
    virtual void ApplyFrameControllerColors(bool ARepaint);
    // Copies the controller's focus colour and frame settings (nothing without a controller).
    virtual void AssignFrameSettings(TmvFrameController *AController);
    // Frame colour and hot colour clBtnShadow, no hot tracking, hot style fsFlatBold, bottom side only,
    // style fsFlat, frame visible, fpXPThemes, no controller and no controller name.
    virtual void InitFrameDefaults();
    // Always false: the frame is drawn by the edit, never by the visual style.
    virtual bool UseThemes() const;

    // ---- Overrides of the typed edit
    // The font of the palette's colour role (with DefaultColors and a palette), then the controller's
    // colours; the button is repainted.
    void UpdateColors(bool Force) override;
    void ReadOnlyChanged() override;
    void SetControlMode(TNCEControlMode Value) override;
    // Any margin other than 0.
    bool IsMarginsStored() const override;
    // The poly-input's, then the controller is resolved from its name and its colours applied.
    void Loaded() override;
    // The poly-input's; a removed frame controller is forgotten.
    void Notification(QObject *AComponent, TOperation Operation) override;

    // ---- Streaming
    // The poly-input's properties, then FrameSides as a set when not exactly [sdBottom] and Margins when
    // stored.
    void WriteProperties(ComponentWriter &AWriter) const override;
    // One property by name (this unit's, then the poly-input's); also the legacy "FrameController" (an
    // identifier that becomes the controller name while none is set; never written). False for a name the
    // edit does not know.
    bool ReadProperty(const QString &AName, ComponentReader &AReader) override;
    // Reads properties up to the end of the list (or of the stream) while loading, then Loaded. Raises
    // EReadError for an unknown property.
    void ReadProperties(ComponentReader &AReader);

protected:
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
    void focusInEvent(QFocusEvent *AEvent) override;
    void focusOutEvent(QFocusEvent *AEvent) override;
    void enterEvent(QEnterEvent *AEvent) override;
    void leaveEvent(QEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

    // The typed edit's layout, then the text area shrinks by the frame (one pixel more on the left).
    void CalcNCLayout() override;
    // The button face loses one pixel on each framed side among bottom, top and right.
    void PaintButtonFace(int Left, int Top, bool Flat, TmvCanvas *Canvas, int Bottom, int Right) override;
    // The glyph area grows by one pixel towards the framed sides.
    void PaintButtonGlyph(int Left, int Top, bool Flat, TmvCanvas *Canvas, int Bottom, int Right) override;
    // With a visible frame the themed button loses one pixel at the top, right and bottom.
    void PaintThemedButton(const QRect &ARect) override;

    // The parent's colour changed: taken with ParentColor (focus colour follows the normal colour).
    void ParentColorChanged();
    // Writes the published frame and colour properties (TmvEdit).
    void WriteFrameProperties(ComponentWriter &AWriter) const;

private:
    void watchParent();

    TColor FDisabledColor = clBtnFace;
    TColor FFocusColor = clWindow;
    TColor FNormalColor = clWindow;
    TColor FFrameColor = clBtnShadow;
    TColor FFrameHotColor = clBtnShadow;
    QPointer<TmvFrameController> FFrameController;
    QString FFrameControllerName;
    bool FFrameHotTrack = false;
    TFrameStyle FFrameHotStyle = fsFlatBold;
    TSides FFrameSides = sdBottom;
    TFrameStyle FFrameStyle = fsFlat;
    bool FFrameVisible = true;
    TFramingPreference FFramingPreference = fpXPThemes;
    bool FUpdatingColor = false;
    bool FInControl = false;
    bool FOverControl = false;
    int FRepaintCount = 0;
    bool FTabOnEnter = false;
    bool FParentColor = false;
    QPointer<QWidget> FWatchedParent;
};

// The compact edit: bound to the shared edits controller "fcEdits" whatever its name says; 160 x 16 at
// left 96, anchored left, top and right, colour clWindow, no filter operations, not read-only.
class TmvSmallEdit : public TmvCustomEdit {
    Q_OBJECT

public:
    explicit TmvSmallEdit(QWidget *AOwner = nullptr);
    ~TmvSmallEdit() override;

    // The custom edit's defaults, then the "fcEdits" controller with its frame settings and colours.
    void InitFrameDefaults() override;
    // Always the shared edits controller.
    void ResolveFrameController(const QString &Name) override;

    TAnchors Anchors() const { return FAnchors; }
    void SetAnchors(TAnchors Value) { FAnchors = Value; }
    // Anchors not left, top and right.
    virtual bool IsAnchorsStored() const;
    // In search mode: neither empty nor all five, or without a control unit.
    bool IsFilterOperationsStored() const override;

    // Platform settings the edit keeps for its form (stored, not applied).
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool Value) { FParentFont = Value; }
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool Value) { FAutoSize = Value; }
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int Value) { FTabOrder = Value; }

    // Anchors, Left, Height, Width and WantReturns when they differ from their defaults, then the custom
    // edit's.
    void WriteProperties(ComponentWriter &AWriter) const override;
    bool ReadProperty(const QString &AName, ComponentReader &AReader) override;

private:
    TAnchors FAnchors = akLeft | akTop | akRight;
    bool FParentFont = false;
    bool FAutoSize = false;
    int FTabOrder = 0;
};

// The custom edit with the frame and colour properties published.
class TmvEdit : public TmvCustomEdit {
    Q_OBJECT

public:
    explicit TmvEdit(QWidget *AOwner = nullptr);
    ~TmvEdit() override;

    // The published frame and colour properties, the custom edit's, then the list settings (DropDownCount,
    // ItemHeight, Items, ListWidth), BorderStyle and Ctl3D.
    void WriteProperties(ComponentWriter &AWriter) const override;
    // The list settings, BorderStyle and Ctl3D, then the custom edit's.
    bool ReadProperty(const QString &AName, ComponentReader &AReader) override;
};

// Registers TmvFormsImageList, TmvSmallEdit, TmvEdit, TmvSmallPanel, TmvPanel, TmvSmallLabel and TmvLabel
// as persistent classes (in this order) and creates mvInputPreferences; the finish frees it.
void startNewEdit();
void finishNewEdit();

} // namespace mv
