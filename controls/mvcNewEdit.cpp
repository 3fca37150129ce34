/*
 * Implements line edits that draw their own frame and pick their background from the state they
 * are in. A frame controller, found by name, supplies the colours; they are stored as normal,
 * focus and disabled colour, and UpdateColor shows the one that fits the enabled and focus state.
 * Changes to the frame go through RepaintFrame, which gathers them into one posted message.
 * Reading from a stream runs with the loading flag set, and Loaded then attaches the controller
 * and applies its colours. The compact edit is tied to the shared controller for edits, while the
 * full edit also streams its own frame, list and border properties.
 */
#include "controls/mvcNewEdit.h"

#include "forms/mvcImageList.h"
#include "forms/mvuColorSystem.h"
#include "platform/PersistentClasses.h"
#include "platform/RzPanel.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <array>

namespace mv {

namespace {

bool sameName(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The position in this list is the TFrameStyle value: the writer indexes with the enum and the
// reader casts the found position back. The order must therefore follow the enum, or streamed
// styles change their meaning. The framing names below work the same way.
const std::array<const char *, 11> frameStyleNames = {"fsNone",    "fsFlat",       "fsGroove",  "fsBump",
                                                      "fsLowered", "fsButtonDown", "fsRaised",  "fsButtonUp",
                                                      "fsStatus",  "fsPopup",      "fsFlatBold"};
const std::array<const char *, 2> framingNames = {"fpXPThemes", "fpCustomFraming"};

const std::array<cNCEdit::FlagName, 4> sideNames = {
    {{sdLeft, "sdLeft"}, {sdTop, "sdTop"}, {sdRight, "sdRight"}, {sdBottom, "sdBottom"}}};
const std::array<cNCEdit::FlagName, 4> anchorNames = {
    {{akLeft, "akLeft"}, {akTop, "akTop"}, {akRight, "akRight"}, {akBottom, "akBottom"}}};

using cNCEdit::identIndex;
using cNCEdit::readColor;
using cNCEdit::readFlagSet;
using cNCEdit::writeColor;
using cNCEdit::writeFlagSet;

// The background of a parent widget: a panel's own colour, else its palette's window colour.
TColor parentColorOf(const QWidget *AParent)
{
    if (const auto *panel = qobject_cast<const TRzCustomPanel *>(AParent))
        return panel->Color();
    return QColorToColor(AParent->palette().color(QPalette::Window));
}

} // namespace

// ---- TmvCustomEdit: construction --------------------------------------------------------------------------

TmvCustomEdit::TmvCustomEdit(QWidget *AOwner) : TCustomPolyInput(AOwner)
{
    // Within a constructor this runs this class's version, even where a subclass has its own; such
    // a subclass has to run its defaults again.
    InitFrameDefaults();
    resize(width(), 16);
    WriteOwnText(QString());
    FTabOnEnter = false;
    QMargins margins = Margins();
    margins.setBottom(0);
    SetMargins(margins);
    RecreateWnd();
}

TmvCustomEdit::~TmvCustomEdit()
{
    // The controller and the parent both hold a reference to this edit, one in its list of
    // controls and one as event filter, so both ties are cut before the edit goes.
    if (FFrameController)
        FFrameController->RemoveControl(this);
    if (FWatchedParent)
        FWatchedParent->removeEventFilter(this);
}

// Writes the fields directly instead of using the setters, so nothing is repainted or recreated
// here. It also detaches the controller and clears its name, which lets a subclass start again
// from an unattached edit. WriteFrameProperties leaves out values equal to these, so a default
// changed here must be changed there too.
void TmvCustomEdit::InitFrameDefaults()
{
    FFrameColor = clBtnShadow;
    FFrameHotColor = clBtnShadow;
    FFrameHotTrack = false;
    FFrameHotStyle = fsFlatBold;
    FFrameSides = sdBottom;
    FFrameStyle = fsFlat;
    FFrameVisible = true;
    FFramingPreference = fpXPThemes;
    if (FFrameController)
        FFrameController->RemoveControl(this);
    FFrameController = nullptr;
    FFrameControllerName.clear();
}

bool TmvCustomEdit::UseThemes() const
{
    return false;
}

// ---- Frame controller
// ---------------------------------------------------------------------------------------

void TmvCustomEdit::SetFrameController(TRzFrameController *Value)
{
    // A controller of another class becomes null in this cast, so passing one only detaches the
    // present controller.
    auto *controller = qobject_cast<TmvFrameController *>(Value);
    if (FFrameController)
        FFrameController->RemoveControl(this);
    FFrameController = controller;
    if (controller) {
        controller->AddControl(this);
        // The name follows the attached controller, so it is what gets streamed. Detaching leaves
        // the name as it was; InitFrameDefaults and SetFrameControllerName clear or replace it
        // themselves.
        FFrameControllerName = controller->objectName();
    }
}

void TmvCustomEdit::SetFrameControllerName(const QString &Value)
{
    if (Value == FFrameControllerName)
        return;
    // The name is stored before the search and stays when no such controller exists yet. That
    // matters while a form is being read, because Loaded searches again with this stored name.
    FFrameControllerName = Value;
    ResolveFrameController(Value);
}

void TmvCustomEdit::ResolveFrameController(const QString &Name)
{
    if (Name.isEmpty()) {
        SetFrameController(nullptr);
        return;
    }
    // A name that finds nothing leaves the present attachment alone; only an empty name detaches.
    if (TmvFrameController *controller = FindFrameController(Name))
        SetFrameController(controller);
}

void TmvCustomEdit::AssignFrameSettings(TmvFrameController *AController)
{
    if (!AController)
        return;
    // The order counts: switching hot tracking on makes the frame visible and, outside loading,
    // selects all four sides. The controller's own FrameSides and FrameVisible come later and so
    // have the last word.
    SetFocusColor(AController->FocusColor());
    SetFrameColor(AController->FrameColor());
    SetFrameHotColor(AController->FrameHotColor());
    SetFrameHotTrack(AController->FrameHotTrack());
    SetFrameHotStyle(AController->FrameHotStyle());
    SetFrameSides(AController->FrameSides());
    SetFrameStyle(AController->FrameStyle());
    SetFrameVisible(AController->FrameVisible());
    SetFramingPreference(AController->FramingPreference());
}

// Takes the colours for the first state that fits: read-only, then error, then reachable by Tab,
// then not reachable by Tab. An editable search edit with a tab stop, for example, gets
// SearchColor as normal colour, and the setters turn its focus and disabled colours into
// FocusSearchColor and DisabledSearchColor. Without ARepaint the colours are mainly stored, though
// an edit that has the focus is still updated through its focus colour.
void TmvCustomEdit::ApplyFrameControllerColors(bool ARepaint)
{
    TmvFrameController *controller = FFrameController;
    if (!controller)
        return;
    const bool search = ControlMode() == cmSearch;
    if (ReadOnly() || isReadOnly()) {
        FNormalColor = search ? controller->ReadOnlySearchColor() : controller->ReadOnlyColor();
        SetFocusColor(controller->FocusReadOnlyColor());
    } else if (ErrorType() != etNone) {
        FNormalColor = controller->ErrorColor();
        // Directly: the focus stays in an edit with an error, so the search colour of the FocusColor setter
        // would hide the error for as long as it lasts.
        FFocusColor = controller->ErrorColor();
        if (hasFocus())
            UpdateColor();
    } else if (focusPolicy() & Qt::TabFocus) {
        FNormalColor = search ? controller->SearchColor() : controller->Color();
        SetFocusColor(controller->FocusColor());
    } else {
        FNormalColor = controller->NoTabStopColor();
        SetFocusColor(controller->FocusNoTabStopColor());
    }
    // Set before the update below, because a disabled edit shows exactly this colour.
    SetDisabledColor(search ? controller->DisabledSearchColor() : controller->DisabledColor());
    if (ARepaint)
        UpdateColor();
}

// ---- Colours
// ------------------------------------------------------------------------------------------------

TColor TmvCustomEdit::Color() const
{
    return TCustomPolyInput::Color();
}

void TmvCustomEdit::SetColor(TColor Value)
{
    // The state colours of UpdateColor are shown as they are; only a colour given from outside is replaced
    // in search mode (else the focus and read-only colours of a search edit could never be seen).
    if (FFrameController && !FUpdatingColor && ControlMode() == cmSearch && ErrorType() == etNone)
        Value = FFrameController->SearchColor();
    if (Value != TCustomPolyInput::Color())
        TCustomPolyInput::SetColor(Value);
    // A colour from outside becomes the new normal colour, and a focus colour that was equal to
    // the old one moves along. With normal and focus both white, setting grey makes both grey;
    // with a yellow focus colour only the normal one changes. During UpdateColor neither is
    // touched, otherwise showing yellow on focus would overwrite the white needed when the focus
    // leaves.
    if (!FUpdatingColor) {
        if (FFocusColor == FNormalColor)
            FFocusColor = Value;
        FNormalColor = Value;
    }
    if (FFrameVisible)
        RepaintFrame();
}

// Only stores the colour; a disabled edit shows it at the next UpdateColor.
void TmvCustomEdit::SetDisabledColor(TColor Value)
{
    if (FFrameController && ControlMode() == cmSearch)
        Value = FFrameController->DisabledSearchColor();
    FDisabledColor = Value;
}

void TmvCustomEdit::SetFocusColor(TColor Value)
{
    if (FFrameController && ControlMode() == cmSearch)
        Value = FFrameController->FocusSearchColor();
    FFocusColor = Value;
    if (hasFocus())
        UpdateColor();
}

bool TmvCustomEdit::IsColorStored() const
{
    // With a controller the colour comes from there. A disabled edit currently shows its disabled
    // colour, and writing that would make it the normal colour when read back.
    return !FFrameController && isEnabled();
}

bool TmvCustomEdit::IsFocusColorStored() const
{
    return !FFrameController && FFocusColor != Color();
}

// Shows the stored colour for the current state, disabled before focused before normal. It does
// nothing during loading, when the properties are still arriving in pieces.
void TmvCustomEdit::UpdateColor()
{
    if (ComponentLoading())
        return;
    // The old value is put back rather than false, so a nested call does not end the protection of
    // the outer one.
    const bool saved = FUpdatingColor;
    FUpdatingColor = true;
    if (!isEnabled())
        SetColor(FDisabledColor);
    else if (hasFocus())
        SetColor(FFocusColor);
    else
        SetColor(FNormalColor);
    FUpdatingColor = saved;
}

// Picks the font role from the application palette by the first state that fits, error before
// disabled before read-only before the control mode, then refreshes the controller colours.
// Without default colours or without a palette both steps are left out and only the button is
// painted.
void TmvCustomEdit::UpdateColors(bool Force)
{
    if (ComponentLoading())
        return;
    TAppColorPalette *palette = AppColorPalette();
    if (DefaultColors() && palette) {
        TApplicationColor role;
        if (ErrorType() != etNone)
            role = acError;
        else if (!isEnabled())
            role = acDisabled;
        else if (ReadOnly() || isReadOnly())
            role = acReadOnly;
        else if (ControlMode() == cmOnline)
            role = acOnline;
        else if (ControlMode() == cmOffline)
            role = acOffline;
        else
            role = acSearch;
        palette->GetColor(role)->AssignToFont(Font());
        ApplyFrameControllerColors(Force);
    }
    PaintButton();
}

void TmvCustomEdit::ReadOnlyChanged()
{
    ApplyFrameControllerColors(true);
}

void TmvCustomEdit::SetControlMode(TNCEControlMode Value)
{
    // The base class stores the mode first, because the controller colours are chosen by asking
    // ControlMode().
    TCustomPolyInput::SetControlMode(Value);
    if (FFrameController)
        ApplyFrameControllerColors(true);
}

void TmvCustomEdit::SetParentColor(bool Value)
{
    if (Value == FParentColor)
        return;
    FParentColor = Value;
    watchParent();
    if (Value)
        ParentColorChanged();
}

// Keeps the event filter on the current parent for as long as the parent colour is used. With the
// parent colour off, the wanted parent is null, so the same code removes the filter. An unchanged
// parent returns early.
void TmvCustomEdit::watchParent()
{
    QWidget *parent = FParentColor ? parentWidget() : nullptr;
    if (FWatchedParent == parent)
        return;
    if (FWatchedParent)
        FWatchedParent->removeEventFilter(this);
    FWatchedParent = parent;
    if (parent)
        parent->installEventFilter(this);
}

void TmvCustomEdit::ParentColorChanged()
{
    if (!FParentColor || !parentWidget())
        return;
    const TColor color = parentColorOf(parentWidget());
    // Goes straight to the base class, so the search mode replacement in SetColor does not apply
    // to a parent's colour. The focus colour then follows under the same rule as there.
    if (color != TCustomPolyInput::Color())
        TCustomPolyInput::SetColor(color);
    if (FFocusColor == FNormalColor)
        FFocusColor = color;
    FNormalColor = color;
    if (FFrameVisible)
        RepaintFrame();
}

// ---- Frame
// --------------------------------------------------------------------------------------------------

int TmvCustomEdit::FrameWidth(TSide ASide) const
{
    // Depends on the chosen sides and the style only; a hidden frame still reports its width.
    return (FFrameSides & ASide) ? FrameStyleWidth(FFrameStyle) : 0;
}

void TmvCustomEdit::SetFrameColor(TColor Value)
{
    if (Value == FFrameColor)
        return;
    FFrameColor = Value;
    RepaintFrame();
}

void TmvCustomEdit::SetFrameHotColor(TColor Value)
{
    if (Value == FFrameHotColor)
        return;
    FFrameHotColor = Value;
    RepaintFrame();
}

void TmvCustomEdit::SetFrameHotStyle(TFrameStyle Value)
{
    if (Value == FFrameHotStyle)
        return;
    FFrameHotStyle = Value;
    RepaintFrame();
}

void TmvCustomEdit::SetFrameStyle(TFrameStyle Value)
{
    if (Value == FFrameStyle)
        return;
    FFrameStyle = Value;
    RepaintFrame();
}

void TmvCustomEdit::SetFrameHotTrack(bool Value)
{
    if (Value == FFrameHotTrack)
        return;
    FFrameHotTrack = Value;
    if (Value) {
        // Hot tracking needs a frame to highlight, so it makes one visible. The sides are left
        // alone during loading: the stream leaves out FrameSides when it is just the bottom, and
        // selecting all sides here would then replace that choice for good. Switching hot tracking
        // off keeps the sides and the visibility.
        SetFrameVisible(true);
        if (!ComponentLoading())
            SetFrameSides(sdAllSides);
    }
    RepaintFrame();
    update();
}

void TmvCustomEdit::SetFrameSides(TSides Value)
{
    FFrameSides = Value & sdAllSides;
    // The offset is derived from the left frame width, so it must be set after the sides are
    // stored.
    SetPublishBarOffset(FrameWidth(sdLeft));
    RecreateWnd();
}

void TmvCustomEdit::SetFrameVisible(bool Value)
{
    FFrameVisible = Value;
    if (Value)
        SetCtl3D(true);
    RecreateWnd();
}

void TmvCustomEdit::SetFramingPreference(TFramingPreference Value)
{
    FFramingPreference = Value;
    if (Value == fpCustomFraming)
        RepaintFrame();
}

// Records mouse and focus separately, since either one alone makes a hot-tracked frame hot. With
// the focus inside, moving the mouse away thus keeps the frame hot. The colour is updated even
// without hot tracking, because the background depends on the focus as well.
void TmvCustomEdit::SetHotState(bool Mouse, bool Value)
{
    if (Mouse)
        FOverControl = Value;
    else
        FInControl = Value;
    if (FFrameHotTrack)
        RepaintFrame();
    UpdateColor();
}

void TmvCustomEdit::RepaintFrame()
{
    if (ComponentLoading() || !isVisible())
        return;
    // Only the first request posts a message; later ones just count. Three property changes in a
    // row raise the counter to 3 but cause one message and one repaint. The event queue owns the
    // posted event.
    if (++FRepaintCount == 1)
        QCoreApplication::postEvent(this, new WindowMessageEvent(UM_MV_REPAINTFRAME, 0, 0));
}

void TmvCustomEdit::DoRepaintFrame()
{
    if (FRepaintCount > 0 && isVisible())
        repaint(rect());
    // Reset even when the edit has been hidden meanwhile; a counter left above zero would keep
    // RepaintFrame from ever posting again. As the reset follows the synchronous repaint, requests
    // made while painting are absorbed instead of starting another round.
    FRepaintCount = 0;
}

QRect TmvCustomEdit::ClientRect() const
{
    return ClientAreaRect();
}

QString TmvCustomEdit::Text() const
{
    return text();
}

bool TmvCustomEdit::IsMarginsStored() const
{
    return Margins() != QMargins(0, 0, 0, 0);
}

// ---- Layout and painting
// ------------------------------------------------------------------------------------

void TmvCustomEdit::CalcNCLayout()
{
    TCustomPolyInput::CalcNCLayout();
    // The frame takes its part after the base class has laid out the client area. If that leaves
    // all of a 100 x 16 edit and only the bottom has a frame, 1 pixel wide, the area becomes left
    // 1, top 0, right 99, bottom 14. The text margins are then 2 left, 0 top, 100 - 1 - 99 + 2 = 2
    // right and 16 - 1 - 14 = 1 bottom.
    FClientRect.adjust(FrameWidth(sdLeft) + 1, FrameWidth(sdTop), -FrameWidth(sdRight),
                       -FrameWidth(sdBottom));
    // The same margins the typed edit gives its text area: 1 pixel free on the left, 2 on the right.
    setTextMargins(FClientRect.left() + 1, FClientRect.top(), width() - 1 - FClientRect.right() + 2,
                   height() - 1 - FClientRect.bottom());
}

void TmvCustomEdit::paintEvent(QPaintEvent *AEvent)
{
    TCustomPolyInput::paintEvent(AEvent);
    if (!FFrameVisible)
        return;
    // Drawn after the base class, so the frame lies on top of what that has painted.
    QPainter painter(this);
    const bool hot = FFrameHotTrack && (FInControl || FOverControl);
    DrawSides(painter, rect(), FFrameSides, hot ? FFrameHotColor : FFrameColor, Color(),
              hot ? FFrameHotStyle : FFrameStyle);
}

void TmvCustomEdit::PaintButtonFace(int Left, int Top, bool Flat, TmvCanvas *Canvas, int Bottom, int Right)
{
    // Keeps the button face one pixel off each side that has a frame: with only the bottom framed,
    // a Bottom of 16 becomes 15. Note the parameter order, in which Bottom comes before Right.
    if (FFrameSides & sdBottom)
        --Bottom;
    if (FFrameSides & sdTop)
        ++Top;
    if (FFrameSides & sdRight)
        --Right;
    TCustomPolyInput::PaintButtonFace(Left, Top, Flat, Canvas, Bottom, Right);
}

void TmvCustomEdit::PaintButtonGlyph(int Left, int Top, bool Flat, TmvCanvas *Canvas, int Bottom, int Right)
{
    // A right frame moves the glyph area by one pixel without changing its width, while top and
    // bottom frames enlarge it by one pixel each.
    if (FFrameSides & sdRight) {
        ++Left;
        ++Right;
    }
    if (FFrameSides & sdTop)
        --Top;
    if (FFrameSides & sdBottom)
        ++Bottom;
    TCustomPolyInput::PaintButtonGlyph(Left, Top, Flat, Canvas, Bottom, Right);
}

void TmvCustomEdit::PaintThemedButton(const QRect &ARect)
{
    // Here the frame's visibility decides and not its sides: a 17 x 16 button becomes 16 x 14,
    // with the left edge kept.
    TCustomPolyInput::PaintThemedButton(FFrameVisible ? ARect.adjusted(0, 1, -1, -1) : ARect);
}

// ---- Messages
// -----------------------------------------------------------------------------------------------

bool TmvCustomEdit::event(QEvent *AEvent)
{
    if (int(AEvent->type()) == UM_MV_REPAINTFRAME) {
        DoRepaintFrame();
        return true;
    }
    // The filter has to move to the new parent, or palette changes would still be taken from the
    // old one.
    if (AEvent->type() == QEvent::ParentChange)
        watchParent();
    return TCustomPolyInput::event(AEvent);
}

bool TmvCustomEdit::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Only reacts to the change; the event then goes on to the base class, whose answer decides
    // whether the parent receives it.
    if (AWatched == FWatchedParent && AEvent->type() == QEvent::PaletteChange)
        ParentColorChanged();
    return TCustomPolyInput::eventFilter(AWatched, AEvent);
}

void TmvCustomEdit::focusInEvent(QFocusEvent *AEvent)
{
    // The platform selects the text on entry only on systems of major version 4; none of them is this.
    SetHotState(false, true);
    TCustomPolyInput::focusInEvent(AEvent);
}

void TmvCustomEdit::focusOutEvent(QFocusEvent *AEvent)
{
    // The hot state is cleared last, after the base class has handled the loss of focus and a
    // mouse grab still held by this edit has been released.
    TCustomPolyInput::focusOutEvent(AEvent);
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    SetHotState(false, false);
}

void TmvCustomEdit::enterEvent(QEnterEvent *AEvent)
{
    TCustomPolyInput::enterEvent(AEvent);
    SetHotState(true, true);
    if (OnMouseEnter)
        OnMouseEnter(this);
}

void TmvCustomEdit::leaveEvent(QEvent *AEvent)
{
    TCustomPolyInput::leaveEvent(AEvent);
    SetHotState(true, false);
    if (OnMouseLeave)
        OnMouseLeave(this);
}

void TmvCustomEdit::changeEvent(QEvent *AEvent)
{
    TCustomPolyInput::changeEvent(AEvent);
    if (AEvent->type() == QEvent::EnabledChange)
        UpdateColor();
}

void TmvCustomEdit::resizeEvent(QResizeEvent *AEvent)
{
    TCustomPolyInput::resizeEvent(AEvent);
    if (FFrameVisible)
        RepaintFrame();
}

void TmvCustomEdit::mousePressEvent(QMouseEvent *AEvent)
{
    TCustomPolyInput::mousePressEvent(AEvent);
    // A press that did not bring the focus here must not leave the edit holding the mouse, since
    // later mouse events would all come to it.
    if (AEvent->button() == Qt::LeftButton && !hasFocus() && QWidget::mouseGrabber() == this)
        releaseMouse();
}

void TmvCustomEdit::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton && QWidget::mouseGrabber() == this)
        releaseMouse();
    TCustomPolyInput::mouseReleaseEvent(AEvent);
}

void TmvCustomEdit::keyPressEvent(QKeyEvent *AEvent)
{
    // Turns a plain Enter into a Tab, so the usual focus handling moves on to the next control.
    // The Tab is posted and arrives after this event is finished. Accepting the Enter keeps it
    // from travelling to the parent, where a dialog could press its default button. Enter with
    // Shift, for example, goes to the base class.
    if (FTabOnEnter && (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter) &&
        AEvent->modifiers() == Qt::NoModifier) {
        QCoreApplication::postEvent(this, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
        AEvent->accept();
        return;
    }
    TCustomPolyInput::keyPressEvent(AEvent);
}

// ---- Streaming
// ----------------------------------------------------------------------------------------------

void TmvCustomEdit::Loaded()
{
    TCustomPolyInput::Loaded();
    // Searches again by name, since the controller may have been created only after this edit's
    // properties were read. Its colours can be applied only once it is attached.
    ResolveFrameController(FFrameControllerName);
    ApplyFrameControllerColors(true);
    FInControl = false;
}

void TmvCustomEdit::Notification(QObject *AComponent, TOperation Operation)
{
    TCustomPolyInput::Notification(AComponent, Operation);
    // Only the pointer is dropped, because the controller itself is going away. The name is kept.
    if (Operation == TOperation::opRemove && AComponent && AComponent == FFrameController.data())
        FFrameController = nullptr;
}

void TmvCustomEdit::WriteFrameProperties(ComponentWriter &AWriter) const
{
    // Color goes out before FocusColor, because reading Color can drag an equal focus colour
    // along. If the focus colour were read first and matched the default normal colour, the Color
    // after it would overwrite it.
    if (IsColorStored())
        writeColor(AWriter, QStringLiteral("Color"), Color());
    if (IsFocusColorStored())
        writeColor(AWriter, QStringLiteral("FocusColor"), FFocusColor);
    if (FFrameColor != clBtnShadow)
        writeColor(AWriter, QStringLiteral("FrameColor"), FFrameColor);
    if (!FFrameControllerName.isEmpty())
        AWriter.writeStringProperty(QStringLiteral("FrameControllerName"), FFrameControllerName);
    if (FFrameHotColor != clBtnShadow)
        writeColor(AWriter, QStringLiteral("FrameHotColor"), FFrameHotColor);
    if (FFrameHotTrack)
        AWriter.writeBooleanProperty(QStringLiteral("FrameHotTrack"), true);
    if (FFrameHotStyle != fsFlatBold)
        AWriter.writeIdentProperty(QStringLiteral("FrameHotStyle"),
                                   QLatin1String(frameStyleNames[FFrameHotStyle]));
    if (FFrameStyle != fsFlat)
        AWriter.writeIdentProperty(QStringLiteral("FrameStyle"), QLatin1String(frameStyleNames[FFrameStyle]));
    if (!FFrameVisible)
        AWriter.writeBooleanProperty(QStringLiteral("FrameVisible"), false);
    if (FFramingPreference != fpXPThemes)
        AWriter.writeIdentProperty(QStringLiteral("FramingPreference"),
                                   QLatin1String(framingNames[FFramingPreference]));
}

void TmvCustomEdit::WriteProperties(ComponentWriter &AWriter) const
{
    TCustomPolyInput::WriteProperties(AWriter);
    if (IsMarginsStored()) {
        const QMargins margins = Margins();
        AWriter.writeIntegerProperty(QStringLiteral("Margins.Left"), margins.left());
        AWriter.writeIntegerProperty(QStringLiteral("Margins.Top"), margins.top());
        AWriter.writeIntegerProperty(QStringLiteral("Margins.Right"), margins.right());
        AWriter.writeIntegerProperty(QStringLiteral("Margins.Bottom"), margins.bottom());
    }
    if (FFrameSides != sdBottom)
        writeFlagSet(AWriter, QStringLiteral("FrameSides"), FFrameSides, sideNames);
}

bool TmvCustomEdit::ReadProperty(const QString &AName, ComponentReader &AReader)
{
    if (sameName(AName, "Color")) {
        SetColor(readColor(AReader));
    } else if (sameName(AName, "FocusColor")) {
        SetFocusColor(readColor(AReader));
    } else if (sameName(AName, "FrameColor")) {
        SetFrameColor(readColor(AReader));
    } else if (sameName(AName, "FrameHotColor")) {
        SetFrameHotColor(readColor(AReader));
    } else if (sameName(AName, "FrameControllerName")) {
        SetFrameControllerName(AReader.readString());
    } else if (sameName(AName, "FrameController")) {
        // The old form of the controller reference: an identifier, taken only when no name is set yet.
        const QString name = AReader.readIdent();
        // The identifier has been read in either case, so the reader stands at the next property
        // even when the value is not used.
        if (FFrameControllerName.isEmpty())
            SetFrameControllerName(name);
    } else if (sameName(AName, "FrameHotTrack")) {
        SetFrameHotTrack(AReader.readBoolean());
    } else if (sameName(AName, "FrameHotStyle")) {
        SetFrameHotStyle(TFrameStyle(identIndex(frameStyleNames, AReader.readIdent())));
    } else if (sameName(AName, "FrameStyle")) {
        SetFrameStyle(TFrameStyle(identIndex(frameStyleNames, AReader.readIdent())));
    } else if (sameName(AName, "FrameVisible")) {
        SetFrameVisible(AReader.readBoolean());
    } else if (sameName(AName, "FramingPreference")) {
        SetFramingPreference(TFramingPreference(identIndex(framingNames, AReader.readIdent())));
    } else if (sameName(AName, "FrameSides")) {
        SetFrameSides(readFlagSet(AReader, sideNames));
    } else if (AName.startsWith(QLatin1String("Margins."), Qt::CaseInsensitive)) {
        // The prefix has 8 characters, so "Margins.Left" leaves "Left". Each entry changes one
        // side of the current margins and keeps the other three, so the order does not matter. An
        // unknown side ends in false, which ReadProperties turns into an error.
        const QString side = AName.mid(8);
        QMargins margins = Margins();
        const int value = AReader.readInt32();
        if (sameName(side, "Left"))
            margins.setLeft(value);
        else if (sameName(side, "Top"))
            margins.setTop(value);
        else if (sameName(side, "Right"))
            margins.setRight(value);
        else if (sameName(side, "Bottom"))
            margins.setBottom(value);
        else
            return false;
        SetMargins(margins);
    } else {
        return TCustomPolyInput::ReadProperty(AName, AReader);
    }
    return true;
}

void TmvCustomEdit::ReadProperties(ComponentReader &AReader)
{
    // The flag holds back colour updates and frame repaints while the properties arrive one by
    // one. An empty name ends the list, as does the end of the data.
    SetComponentLoading(true);
    try {
        while (AReader.remaining() > 0) {
            const QString name = AReader.readStr();
            if (name.isEmpty())
                break;
            if (!ReadProperty(name, AReader))
                ComponentReader::raiseInvalid(QStringLiteral("unbekannte Eigenschaft %1").arg(name));
        }
    } catch (...) {
        // Without this a failed read would leave the edit in the loading state, where it no longer
        // updates its colours or repaints its frame.
        SetComponentLoading(false);
        throw;
    }
    // Must come before Loaded, whose colour update does nothing while the flag is set.
    SetComponentLoading(false);
    Loaded();
}

// ---- TmvSmallEdit
// -------------------------------------------------------------------------------------------

TmvSmallEdit::TmvSmallEdit(QWidget *AOwner) : TmvCustomEdit(AOwner)
{
    // The custom edit's constructor ran its own frame defaults; these are the compact edit's.
    InitFrameDefaults();
    SetColor(clWindow);
    SetFilterOperations(0);
    FAnchors = akLeft | akTop | akRight;
    SetItemHeight(16);
    SetReadOnly(false);
    FParentFont = false;
    FAutoSize = false;
    FTabOrder = 0;
    FWantReturns = false;
    // WriteProperties leaves out a left position of 96, a width of 160 and a height of 16, so
    // these numbers and the ones there have to stay the same.
    setGeometry(96, y(), 160, 16);
    RecreateWnd();
}

TmvSmallEdit::~TmvSmallEdit() = default;

void TmvSmallEdit::InitFrameDefaults()
{
    // The base version clears the controller name, and the next call relies on that: with
    // "fcEdits" still stored, SetFrameControllerName would return early and attach nothing. If the
    // shared controller does not exist, the two calls after it do nothing and the base defaults
    // remain.
    TmvCustomEdit::InitFrameDefaults();
    SetFrameControllerName(QStringLiteral("fcEdits"));
    AssignFrameSettings(FrameController());
    ApplyFrameControllerColors(false);
}

void TmvSmallEdit::ResolveFrameController(const QString &Name)
{
    Q_UNUSED(Name);
    // Whatever name is set or streamed, a compact edit ends up with the shared controller.
    SetFrameController(EditsFrameController());
}

bool TmvSmallEdit::IsAnchorsStored() const
{
    return FAnchors != (akLeft | akTop | akRight);
}

bool TmvSmallEdit::IsFilterOperationsStored() const
{
    const TFilterOperations operations = FilterOperations();
    // Applies in search mode only. Operations equal to none or to all of them count as not worth
    // storing while there is a control unit; without one they are stored whatever they are.
    return ControlMode() == cmSearch &&
           ((operations != 0 && operations != AllFilterOperations) || !ControlUnit());
}

void TmvSmallEdit::WriteProperties(ComponentWriter &AWriter) const
{
    if (IsAnchorsStored())
        writeFlagSet(AWriter, QStringLiteral("Anchors"), FAnchors, anchorNames);
    if (x() != 96)
        AWriter.writeIntegerProperty(QStringLiteral("Left"), x());
    if (height() != 16)
        AWriter.writeIntegerProperty(QStringLiteral("Height"), height());
    if (width() != 160)
        AWriter.writeIntegerProperty(QStringLiteral("Width"), width());
    if (FWantReturns)
        AWriter.writeBooleanProperty(QStringLiteral("WantReturns"), true);
    // The base class adds margins and frame sides only. The other frame properties are not written
    // for a compact edit, which takes them from its controller.
    TmvCustomEdit::WriteProperties(AWriter);
}

bool TmvSmallEdit::ReadProperty(const QString &AName, ComponentReader &AReader)
{
    if (sameName(AName, "Anchors"))
        FAnchors = readFlagSet(AReader, anchorNames);
    else if (sameName(AName, "Left"))
        move(AReader.readInt32(), y());
    else if (sameName(AName, "Top"))
        move(x(), AReader.readInt32());
    else if (sameName(AName, "Height"))
        resize(width(), AReader.readInt32());
    else if (sameName(AName, "Width"))
        resize(AReader.readInt32(), height());
    else if (sameName(AName, "WantReturns"))
        FWantReturns = AReader.readBoolean();
    else
        return TmvCustomEdit::ReadProperty(AName, AReader);
    return true;
}

// ---- TmvEdit
// ------------------------------------------------------------------------------------------------

TmvEdit::TmvEdit(QWidget *AOwner) : TmvCustomEdit(AOwner) {}

TmvEdit::~TmvEdit() = default;

void TmvEdit::WriteProperties(ComponentWriter &AWriter) const
{
    WriteFrameProperties(AWriter);
    TmvCustomEdit::WriteProperties(AWriter);
    // After the control type: Items are kept only by a control with a button.
    WriteListProperties(AWriter);
    WriteBorderProperties(AWriter);
}

bool TmvEdit::ReadProperty(const QString &AName, ComponentReader &AReader)
{
    // The first reader that knows the name takes the value and the later ones are not asked.
    return ReadListProperty(AName, AReader) || ReadBorderProperty(AName, AReader) ||
           TmvCustomEdit::ReadProperty(AName, AReader);
}

// ---- Module
// -------------------------------------------------------------------------------------------------

void startNewEdit()
{
    RegisterClass<TmvFormsImageList>();
    RegisterClass<TmvSmallEdit>();
    RegisterClass<TmvEdit>();
    RegisterClass<TmvSmallPanel>();
    RegisterClass<TmvPanel>();
    RegisterClass<TmvSmallLabel>();
    RegisterClass<TmvLabel>();
    // Deleting first lets a repeated start replace the preferences without leaking them; on the
    // first start the pointer is null and the delete does nothing.
    delete mvInputPreferences;
    mvInputPreferences = new TmvInputPreferences(nullptr);
}

void finishNewEdit()
{
    delete mvInputPreferences;
    // Cleared so that a later start or a second finish does not delete the same object again. The
    // classes are then taken out in the reverse order of their registration.
    mvInputPreferences = nullptr;
    UnRegisterClass(TmvLabel::staticMetaObject);
    UnRegisterClass(TmvSmallLabel::staticMetaObject);
    UnRegisterClass(TmvPanel::staticMetaObject);
    UnRegisterClass(TmvSmallPanel::staticMetaObject);
    UnRegisterClass(TmvEdit::staticMetaObject);
    UnRegisterClass(TmvSmallEdit::staticMetaObject);
    UnRegisterClass(TmvFormsImageList::staticMetaObject);
}

} // namespace mv
