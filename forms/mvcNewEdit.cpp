/*
 * Implements labels and panels with their own borders, the collapsible header strip of a panel,
 * and a component holding an edit font and a label font. Frame controllers are kept by name as
 * well as by pointer: the name is resolved when it is set on a label or panel and again in Loaded,
 * and a label then copies the controller's look into its own border. A panel owns its header and
 * hands it scaling, button clicks and the "Header." properties; the header calls back to repaint
 * or resize the panel. Streams leave out header values equal to the defaults, so constructor,
 * constants and omission tests must stay in step.
 */
#include "forms/mvcNewEdit.h"

#include "base/mvuCaptionTerms.h"
#include "forms/mvcAlphaImgLst.h"
#include "forms/mvcImageList.h"
#include "forms/mvuGDIUtils.h"
#include "forms/mvuPictureHelper.h"

#include <QMouseEvent>
#include <QPainter>

#include <array>

namespace mv {

// Starts as null, and constructing a TmvInputPreferences does not set it; whoever creates the
// object has to assign it.
TmvInputPreferences *mvInputPreferences = nullptr;

namespace {

// Colours of the compact label and panel.
constexpr TColor SmallShadowColor = RGBColor(180, 175, 164);
constexpr TColor SmallBackColor = RGBColor(228, 226, 222);
// Serves both as the header's initial colour and as the value WriteProperties leaves out, so a
// change also alters how streams without a Color entry look.
constexpr TColor HeaderBackColor = RGBColor(197, 191, 180);
constexpr TColor HeaderFrameColor = RGBColor(140, 131, 111);

// The header values a stream leaves out: those the constructor sets, so that every other value (the
// indents 3 and 0 and the colour clNone too) is written and read back.
constexpr int HeaderDefaultHeight = 20;
constexpr int HeaderDefaultLeftIndent = 5;
constexpr int HeaderDefaultTopIndent = 1;

// Ignores letter case, so property names and identifiers in a stream match however they are
// capitalised.
bool sameName(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The position in this table is the numeric TFrameStyle value: writing indexes it with the enum
// and reading casts the index back. A new style has to be inserted at the matching place.
const std::array<const char *, 11> frameStyleNames = {"fsNone",    "fsFlat",       "fsGroove",  "fsBump",
                                                      "fsLowered", "fsButtonDown", "fsRaised",  "fsButtonUp",
                                                      "fsStatus",  "fsPopup",      "fsFlatBold"};
const std::array<const char *, 2> framingNames = {"fpXPThemes", "fpCustomFraming"};
// Indexed by TmvPanelHeaderButtonPosition in the same way, so the order must follow that enum.
const std::array<const char *, 2> buttonPositionNames = {"bpLeft", "bpRight"};
struct SideName {
    TSide side;
    const char *name;
};
// Sides are combined bits, not indexes, so each name carries its value. The order here only
// decides the order in which the names are written.
const std::array<SideName, 4> sideNames = {
    {{sdLeft, "sdLeft"}, {sdTop, "sdTop"}, {sdRight, "sdRight"}, {sdBottom, "sdBottom"}}};
struct FontStyleName {
    TFontStyle style;
    const char *name;
};
const std::array<FontStyleName, 4> fontStyleNames = {
    {{fsBold, "fsBold"}, {fsItalic, "fsItalic"}, {fsUnderline, "fsUnderline"}, {fsStrikeOut, "fsStrikeOut"}}};

// Returns the position of the identifier in the table, which callers cast to the enum. An unknown
// identifier ends in raiseInvalid and so never turns into an out-of-range enum value.
template <size_t N> int identIndex(const std::array<const char *, N> &names, const QString &ident)
{
    for (size_t i = 0; i < N; ++i) {
        if (sameName(ident, names[i]))
            return int(i);
    }
    ComponentReader::raiseInvalid(QStringLiteral("unbekannter Wert %1").arg(ident));
}

// Writes the set marker, the item names and an empty string as terminator. Left and bottom sides
// give "sdLeft", "sdBottom", ""; an empty set is the marker and the terminator alone. An empty
// item would end the set early for readSet.
void writeSet(ComponentWriter &AWriter, const QString &AName, const QStringList &AItems)
{
    AWriter.writePropName(AName);
    AWriter.writeValueType(TValueType::vaSet);
    for (const QString &item : AItems)
        AWriter.writeStr(item);
    AWriter.writeStr(QString());
}

// Counterpart of writeSet: insists on the set marker, then collects names until the empty string,
// which is consumed but not returned.
QStringList readSet(ComponentReader &AReader)
{
    if (AReader.readValueType() != TValueType::vaSet)
        ComponentReader::raiseInvalid(QStringLiteral("Menge erwartet"));
    QStringList items;
    for (;;) {
        const QString item = AReader.readStr();
        if (item.isEmpty())
            break;
        items << item;
    }
    return items;
}

// Reads a value whose content does not matter (a legacy property).
void skipValue(ComponentReader &AReader)
{
    // The kind is only looked at here and the matching read consumes the value; readSet, for one,
    // reads the marker itself. Afterwards the reader stands behind the value, ready for the next
    // property.
    switch (AReader.nextValue()) {
    case TValueType::vaIdent:
    case TValueType::vaFalse:
    case TValueType::vaTrue:
    case TValueType::vaNil:
    case TValueType::vaNull:
        AReader.readIdent();
        break;
    case TValueType::vaInt8:
    case TValueType::vaInt16:
    case TValueType::vaInt32:
    case TValueType::vaInt64:
        AReader.readInteger();
        break;
    case TValueType::vaBinary:
        AReader.readBinary();
        break;
    case TValueType::vaSet:
        readSet(AReader);
        break;
    case TValueType::vaExtended:
    case TValueType::vaDouble:
    case TValueType::vaSingle:
    case TValueType::vaCurrency:
    case TValueType::vaDate:
        AReader.readFloat();
        break;
    default:
        AReader.readString();
        break;
    }
}

} // namespace

// ---- TmvCustomLabel -------------------------------------------------------------------------------------

TmvCustomLabel::TmvCustomLabel(QWidget *AOwner) : TCustomLabel(AOwner) {}

// Undoes the AddControl of SetFrameController, so that the controller keeps no registration of a
// destroyed label.
TmvCustomLabel::~TmvCustomLabel()
{
    if (FFrameController)
        FFrameController->RemoveControl(this);
}

// The border counts towards AutoSizeExtent, so the bounds are adjusted before the repaint.
void TmvCustomLabel::repaintLabel()
{
    AdjustBounds();
    update();
}

// Generates the border setters. An unchanged value returns early, which spares the adjustment of
// the bounds as well as the repaint.
#define MV_LABEL_BORDER_SETTER(Setter, Field, Type)                                                          \
    void TmvCustomLabel::Setter(Type Value)                                                                  \
    {                                                                                                        \
        if (FBorder.Field == Value)                                                                          \
            return;                                                                                          \
        FBorder.Field = Value;                                                                               \
        repaintLabel();                                                                                      \
    }

MV_LABEL_BORDER_SETTER(SetBevelWidth, BevelWidth, int)
MV_LABEL_BORDER_SETTER(SetBorderInner, Inner, TFrameStyle)
MV_LABEL_BORDER_SETTER(SetBorderOuter, Outer, TFrameStyle)
MV_LABEL_BORDER_SETTER(SetBorderSides, Sides, TSides)
MV_LABEL_BORDER_SETTER(SetBorderColor, BorderColor, TColor)
MV_LABEL_BORDER_SETTER(SetBorderHighlight, Highlight, TColor)
MV_LABEL_BORDER_SETTER(SetBorderShadow, Shadow, TColor)
MV_LABEL_BORDER_SETTER(SetBorderWidth, BorderWidth, int)
MV_LABEL_BORDER_SETTER(SetFlatColor, FlatColor, TColor)
MV_LABEL_BORDER_SETTER(SetFlatColorAdjustment, FlatColorAdjustment, int)

#undef MV_LABEL_BORDER_SETTER

void TmvCustomLabel::SetCondenseCaption(TmvCondenseCaption Value)
{
    if (Value == FCondenseCaption)
        return;
    FCondenseCaption = Value;
    // Shortening the text needs a width that does not follow the text, so auto size goes off.
    // Going back to ccNone does not switch it on again.
    if (Value != ccNone)
        SetAutoSize(false);
    update();
}

void TmvCustomLabel::SetLayout(TTextLayout Value)
{
    TCustomLabel::SetLayout(Value);
    update();
}

void TmvCustomLabel::SetLightTextStyle(bool Value)
{
    if (Value == FLightTextStyle)
        return;
    FLightTextStyle = Value;
    update();
}

void TmvCustomLabel::SetHighlightColor(TColor Value)
{
    if (Value == FHighlightColor)
        return;
    FHighlightColor = Value;
    update();
}

// There is no test for an unchanged value: setting true again realigns the label after its focus
// control has moved.
void TmvCustomLabel::SetAutoAdjust(bool Value)
{
    FAutoAdjust = Value;
    if (Value)
        applyAutoAdjust();
}

// Takes over the top and height of the focus control and keeps the label's own left edge and
// width. A label at 10, 40 sized 60 by 16 beside a control with top 38 and height 22 ends at 10,
// 38 sized 60 by 22. Without a focus control nothing moves.
void TmvCustomLabel::applyAutoAdjust()
{
    if (!FAutoAdjust)
        return;
    if (const QWidget *control = FocusControl())
        setGeometry(x(), control->y(), width(), control->height());
}

// Moves the registration from the old controller to the new one. The pointer is stored before
// AddControl because UpdateColors reads it. The name follows a new controller, but null leaves the
// name alone, so a later ResolveFrameController can find the controller again.
void TmvCustomLabel::SetFrameController(TRzFrameController *Value)
{
    if (FFrameController == Value)
        return;
    if (FFrameController)
        FFrameController->RemoveControl(this);
    FFrameController = Value;
    if (Value) {
        Value->AddControl(this);
        FFrameControllerName = Value->objectName();
    }
}

void TmvCustomLabel::SetFrameControllerName(const QString &Value)
{
    FFrameControllerName = Value;
    ResolveFrameController();
}

// An empty name detaches the label. A name that finds no controller changes nothing, so a name may
// be set before its controller exists; Loaded tries once more.
void TmvCustomLabel::ResolveFrameController()
{
    if (FFrameControllerName.isEmpty()) {
        SetFrameController(nullptr);
        return;
    }
    if (TmvFrameController *controller = FindFrameController(FFrameControllerName))
        SetFrameController(controller);
}

void TmvCustomLabel::UpdateColors()
{
    TRzFrameController *controller = FFrameController;
    // A controller whose frame is not visible leaves the label's present look untouched.
    if (!controller || !controller->FrameVisible())
        return;
    // Written straight into the border rather than through the setters, each of which would adjust
    // the bounds and repaint; the single repaintLabel at the end covers them all.
    FBorder.Outer = controller->FrameStyle();
    FBorder.Sides = controller->FrameSides();
    FBorder.FlatColor = controller->FrameColor();
    FBorder.FlatColorAdjustment = 0;
    SetColor(controller->Color());
    SetParentColor(controller->ParentColor());
    // Both shades derive from Color(), so they have to come after the controller's colour has been
    // taken over.
    FBorder.Highlight = LighterColor(Color(), 100);
    FBorder.Shadow = DarkerColor(Color(), 50);
    repaintLabel();
}

// The argument is not needed, since UpdateColors copies the whole look again whatever has changed.
void TmvCustomLabel::CustomFramingChanged(int)
{
    UpdateColors();
}

// Gives a controller name that found nothing when it was set a second chance, then aligns the
// label, which SetAutoAdjust could not do if the focus control was not assigned yet.
void TmvCustomLabel::Loaded()
{
    ResolveFrameController();
    applyAutoAdjust();
}

// Translates on each call while Caption() keeps the original text, so the stored caption is never
// replaced by its translation.
QString TmvCustomLabel::GetLabelText() const
{
    return TranslateCaption(Caption());
}

// Used by both Paint and AutoSizeExtent, so that the text is measured under the same shortening it
// is drawn with.
int TmvCustomLabel::condenseFlag() const
{
    switch (FCondenseCaption) {
    case ccAtEnd:
        return dtEndEllipsis;
    case ccWithinPath:
        return dtPathEllipsis;
    default:
        return 0;
    }
}

QRect TmvCustomLabel::BorderInsetRect(const QRect &ARect) const
{
    return BorderInset(ARect, FBorder);
}

QSize TmvCustomLabel::BorderGrowth() const
{
    const QMargins margins = BorderMargins(FBorder);
    return QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void TmvCustomLabel::Paint(QPainter &ACanvas)
{
    QRect area = rect();
    DrawInnerOuterBorders(ACanvas, area, FBorder);
    if (!Transparent())
        ACanvas.fillRect(area, ColorToQColor(EffectiveColor()));
    const int flags = dtExpandTabs | AlignmentFlags() | condenseFlag();
    // Centre and bottom layout need the text height first, so a pass with dtCalcRect and no
    // painter measures a copy of the area. A label 40 high without border width and a text 16 high
    // starting at 0 give an offset of 24: bottom layout shifts by 24, centre by 12. A text taller
    // than the label gives a negative offset and moves up.
    if (Layout() != tlTop) {
        QRect measured = area;
        DoDrawText(nullptr, measured, flags | dtCalcRect);
        int offset = height() - FBorder.BorderWidth - (measured.top() + measured.height());
        if (Layout() == tlCenter)
            offset /= 2;
        area.translate(0, offset);
    }
    DoDrawText(&ACanvas, area, flags);
}

// Measures the text inside the border and adds the border again: a text of 50 by 14 with margins
// of 1 on every side gives 52 by 16. The const_cast is needed because DoDrawText is not const;
// with no painter and dtCalcRect the call only measures.
QSize TmvCustomLabel::AutoSizeExtent() const
{
    QRect area = BorderInsetRect(rect());
    const_cast<TmvCustomLabel *>(this)->DoDrawText(
        nullptr, area, dtCalcRect | dtExpandTabs | (WordWrap() ? dtWordBreak : 0) | condenseFlag());
    return area.size() + BorderGrowth();
}

// Passes the focus on only to a control that can take it. isVisibleTo with the window also fails
// when a container between the control and its window is hidden, such as a page not shown.
void TmvCustomLabel::focusFocusControl()
{
    QWidget *control = FocusControl();
    if (!control || !control->isEnabled() || control->focusPolicy() == Qt::NoFocus ||
        !control->isVisibleTo(control->window()))
        return;
    try {
        control->setFocus(Qt::MouseFocusReason);
    } catch (...) {
        // A control that refuses the focus leaves the click without effect.
    }
}

// A handler replaces the focus move, it does not add to it: with OnClick set, the label no longer
// focuses its control by itself. DblClick follows the same rule.
void TmvCustomLabel::Click()
{
    if (OnClick)
        OnClick(this);
    else
        focusFocusControl();
}

void TmvCustomLabel::DblClick()
{
    if (OnDblClick)
        OnDblClick(this);
    else
        focusFocusControl();
}

// ---- TmvLabel, TmvSmallLabel
// ---------------------------------------------------------------------------------

TmvLabel::TmvLabel(QWidget *AOwner) : TmvCustomLabel(AOwner) {}

TmvLabel::~TmvLabel() = default;

TmvSmallLabel::TmvSmallLabel(QWidget *AOwner) : TmvCustomLabel(AOwner)
{
    // Auto size goes off before the border setters, each of which runs AdjustBounds, and the fixed
    // size of 64 by 16 is set last.
    SetAutoSize(false);
    SetBorderOuter(fsFlat);
    SetBorderSides(sdBottom);
    SetBorderHighlight(clWhite);
    SetBorderShadow(SmallShadowColor);
    SetFlatColor(RGBColor(207, 207, 207));
    SetFlatColorAdjustment(0);
    SetColor(SmallBackColor);
    SetFrameControllerName(QStringLiteral("fcLabels"));
    setGeometry(32, y(), 64, 16);
}

TmvSmallLabel::~TmvSmallLabel() = default;

// Goes by the shared labels controller, not by the stored name. SetFrameController then replaces
// the name with that controller's object name; null detaches the label.
void TmvSmallLabel::ResolveFrameController()
{
    SetFrameController(LabelsFrameController());
}

// ---- TmvPanelHeader --------------------------------------------------------------------------------------

TmvPanelHeader::TmvPanelHeader(TmvCustomPanel *APanel)
    : FPanel(APanel), FColor(HeaderBackColor), FFrameColor(HeaderFrameColor)
{
    FFont.SetName(QStringLiteral("Trebuchet MS"));
    FFont.SetHeight(-12);
    FHeight = HeaderDefaultHeight;
    FTextLeftIndent = HeaderDefaultLeftIndent;
    FTextTopIndent = HeaderDefaultTopIndent;
    FFont.SetStyle(0);
    // Connected last, so that the font setup above asks for no repaint of a panel still under
    // construction.
    FFont.OnChange = [this] { repaintPanel(); };
}

TmvPanelHeader::~TmvPanelHeader() = default;

void TmvPanelHeader::repaintPanel()
{
    if (FPanel)
        FPanel->update();
}

// Takes over the caption and the frame settings. Colour, font, height, indents and the collapsed
// state stay those of the target, as does its link to its own panel.
void TmvPanelHeader::Assign(const TmvPanelHeader &ASource)
{
    if (&ASource == this)
        return;
    FFrameVisible = ASource.FFrameVisible;
    FCaption = ASource.FCaption;
    FFrameColor = ASource.FFrameColor;
    FFrameStyle = ASource.FFrameStyle;
    FFramingPreference = ASource.FFramingPreference;
    SetFrameController(ASource.FFrameController);
    FFrameSides = ASource.FFrameSides;
    repaintPanel();
}

// Generates the header setters. They repaint the whole panel, not just the strip, because the
// header height also decides where the panel's image is drawn.
#define MV_HEADER_SETTER(Setter, Field, Type)                                                                \
    void TmvPanelHeader::Setter(Type Value)                                                                  \
    {                                                                                                        \
        if (Field == Value)                                                                                  \
            return;                                                                                          \
        Field = Value;                                                                                       \
        repaintPanel();                                                                                      \
    }

MV_HEADER_SETTER(SetCaption, FCaption, const QString &)
MV_HEADER_SETTER(SetColor, FColor, TColor)
MV_HEADER_SETTER(SetHeight, FHeight, int)
MV_HEADER_SETTER(SetTextLeftIndent, FTextLeftIndent, int)
MV_HEADER_SETTER(SetTextTopIndent, FTextTopIndent, int)
MV_HEADER_SETTER(SetFrameColor, FFrameColor, TColor)
MV_HEADER_SETTER(SetFrameSides, FFrameSides, TSides)
MV_HEADER_SETTER(SetFrameStyle, FFrameStyle, TFrameStyle)
MV_HEADER_SETTER(SetFrameVisible, FFrameVisible, bool)
MV_HEADER_SETTER(SetFramingPreference, FFramingPreference, TFramingPreference)

#undef MV_HEADER_SETTER

void TmvPanelHeader::SetFont(const TFont &Value)
{
    // The repaint is left to the OnChange handler that the constructor installed.
    FFont.Assign(Value);
}

void TmvPanelHeader::SetShowCollapseButton(bool Value)
{
    if (Value == FShowCollapseButton)
        return;
    FShowCollapseButton = Value;
    RepaintHeader();
}

void TmvPanelHeader::SetCollapseButtonPosition(TmvPanelHeaderButtonPosition Value)
{
    if (Value == FCollapseButtonPosition)
        return;
    FCollapseButtonPosition = Value;
    RepaintHeader();
}

void TmvPanelHeader::SetCollapsed(bool Value)
{
    // This test also protects FOriginalHeight: collapsing a second time would store the strip's
    // height as the height to restore.
    if (Value == FCollapsed)
        return;
    FCollapsed = Value;
    if (!FPanel)
        return;
    // A panel of 200 by 120 with a header of 20 remembers 120 and shrinks to 200 by 20; expanding
    // gives it 120 again. The width stays as it is at the time of the change.
    if (Value) {
        FOriginalHeight = FPanel->height();
        FPanel->resize(FPanel->width(), FHeight);
    } else {
        FPanel->resize(FPanel->width(), FOriginalHeight);
    }
    FPanel->update();
}

// Unlike the label, the header does not register with the controller; it only keeps pointer and
// name. Null leaves the name for a later ResolveFrameController.
void TmvPanelHeader::SetFrameController(TRzFrameController *Value)
{
    FFrameController = Value;
    if (Value)
        FFrameControllerName = Value->objectName();
}

// Only stores the name; the panel's Loaded has the header look the controller up.
void TmvPanelHeader::SetFrameControllerName(const QString &Value)
{
    FFrameControllerName = Value;
}

void TmvPanelHeader::ResolveFrameController()
{
    if (FFrameControllerName.isEmpty()) {
        FFrameController = nullptr;
        return;
    }
    if (TmvFrameController *controller = FindFrameController(FFrameControllerName))
        FFrameController = controller;
}

// Scales the font by M / D, then height and indents by the ratio the font really reached, so that
// the strip follows the font's rounding. From 96 to 120 the font height -12 becomes -15, the
// height 20 becomes 25, the left indent 5 becomes 6 and the top indent 1 stays 1. A zero D changes
// nothing.
void TmvPanelHeader::ChangeScale(int M, int D)
{
    if (D == 0)
        return;
    const int oldFontHeight = FFont.Height();
    FFont.SetHeight(MulDiv(oldFontHeight, M, D));
    const int newFontHeight = FFont.Height();
    // A font height of 0 gives no ratio and would be the divisor, so height and indents then stay
    // as they are.
    if (oldFontHeight != 0) {
        FHeight = MulDiv(FHeight, newFontHeight, oldFontHeight);
        FTextLeftIndent = MulDiv(FTextLeftIndent, newFontHeight, oldFontHeight);
        FTextTopIndent = MulDiv(FTextTopIndent, newFontHeight, oldFontHeight);
    }
    // The panel's ChangeScale checks this flag: without font scaling, a header already scaled is
    // left alone.
    FIsScaled = true;
    repaintPanel();
}

// The area that reacts to a click, based on the same left edge paintHeader uses for the triangle,
// so the two must be changed together. At 96 ppi with a panel 200 wide and a header 20 high, s is
// 5: on the right x is 185 and the area starts at 182, 13 wide; on the left it starts at 2.
QRect TmvPanelHeader::CollapseButtonRect() const
{
    const int s = MulDiv(5, ScreenPixelsPerInch(), 96);
    const int clientWidth = FPanel ? FPanel->width() : 0;
    const int x = FCollapseButtonPosition == bpLeft ? s : clientWidth - FHeight + s;
    // Left x - 3, right x + height - 2 s (exclusive), the strip's full height.
    return QRect(x - 3, 0, FHeight - 2 * s + 3, FHeight);
}

// Enough for changes to the button, which lies wholly within the strip.
void TmvPanelHeader::RepaintHeader()
{
    if (FPanel)
        FPanel->update(QRect(0, 0, FPanel->width(), FHeight));
}

// Puts APrefix before every name; the panel passes "Header." and strips it again before calling
// ReadProperty.
void TmvPanelHeader::WriteProperties(ComponentWriter &AWriter, const QString &APrefix) const
{
    if (!FCaption.isEmpty())
        AWriter.writeStringProperty(APrefix + QLatin1String("Caption"), FCaption);
    if (FCollapsed)
        AWriter.writeBooleanProperty(APrefix + QLatin1String("Collapsed"), true);
    if (FCollapseButtonPosition != bpRight)
        AWriter.writeIdentProperty(APrefix + QLatin1String("CollapseButtonPosition"),
                                   QLatin1String(buttonPositionNames[FCollapseButtonPosition]));
    if (FColor != HeaderBackColor)
        AWriter.writeIntegerProperty(APrefix + QLatin1String("Color"), FColor);
    // The font entries are written unconditionally; no default is compared for them.
    AWriter.writeIntegerProperty(APrefix + QLatin1String("Font.Color"), FFont.Color());
    AWriter.writeIntegerProperty(APrefix + QLatin1String("Font.Height"), FFont.Height());
    AWriter.writeStringProperty(APrefix + QLatin1String("Font.Name"), FFont.Name());
    QStringList styles;
    for (const auto &style : fontStyleNames) {
        if (FFont.Style() & style.style)
            styles << QLatin1String(style.name);
    }
    writeSet(AWriter, APrefix + QLatin1String("Font.Style"), styles);
    if (FFrameColor != HeaderFrameColor)
        AWriter.writeIntegerProperty(APrefix + QLatin1String("FrameColor"), FFrameColor);
    if (!FFrameControllerName.isEmpty())
        AWriter.writeStringProperty(APrefix + QLatin1String("FrameControllerName"), FFrameControllerName);
    // The default is the bottom side alone. No sides at all differs from it and is written as an
    // empty set, so it survives reading back.
    if (FFrameSides != sdBottom) {
        QStringList sides;
        for (const auto &side : sideNames) {
            if (FFrameSides & side.side)
                sides << QLatin1String(side.name);
        }
        writeSet(AWriter, APrefix + QLatin1String("FrameSides"), sides);
    }
    if (FFrameStyle != fsNone)
        AWriter.writeIdentProperty(APrefix + QLatin1String("FrameStyle"),
                                   QLatin1String(frameStyleNames[size_t(FFrameStyle)]));
    if (FFrameVisible)
        AWriter.writeBooleanProperty(APrefix + QLatin1String("FrameVisible"), true);
    if (FFramingPreference != fpCustomFraming)
        AWriter.writeIdentProperty(APrefix + QLatin1String("FramingPreference"),
                                   QLatin1String(framingNames[size_t(FFramingPreference)]));
    if (FHeight != HeaderDefaultHeight)
        AWriter.writeIntegerProperty(APrefix + QLatin1String("Height"), FHeight);
    if (FShowCollapseButton)
        AWriter.writeBooleanProperty(APrefix + QLatin1String("ShowCollapseButton"), true);
    if (FTextLeftIndent != HeaderDefaultLeftIndent)
        AWriter.writeIntegerProperty(APrefix + QLatin1String("TextLeftIndent"), FTextLeftIndent);
    if (FTextTopIndent != HeaderDefaultTopIndent)
        AWriter.writeIntegerProperty(APrefix + QLatin1String("TextTopIndent"), FTextTopIndent);
    // The height before collapsing only means something while collapsed.
    if (FCollapsed)
        AWriter.writeIntegerProperty(APrefix + QLatin1String("OriginalHeight"), FOriginalHeight);
}

// Reads the value of a known property, mostly through the setters, so the panel is repainted or
// resized on the way. For an unknown name it returns false without touching the reader, and the
// value is still the caller's to consume.
bool TmvPanelHeader::ReadProperty(const QString &AName, ComponentReader &AReader)
{
    if (sameName(AName, "Caption")) {
        SetCaption(AReader.readString());
    } else if (sameName(AName, "Collapsed")) {
        SetCollapsed(AReader.readBoolean());
    } else if (sameName(AName, "CollapseButtonPosition")) {
        SetCollapseButtonPosition(
            TmvPanelHeaderButtonPosition(identIndex(buttonPositionNames, AReader.readIdent())));
    } else if (sameName(AName, "Color")) {
        SetColor(AReader.readInt32());
    } else if (sameName(AName, "Font.Color")) {
        FFont.SetColor(AReader.readInt32());
    } else if (sameName(AName, "Font.Height")) {
        FFont.SetHeight(AReader.readInt32());
    } else if (sameName(AName, "Font.Name")) {
        FFont.SetName(AReader.readString());
    } else if (sameName(AName, "Font.Style")) {
        TFontStyles styles = 0;
        // Names not in the table are dropped silently here, whereas identIndex raises an error for
        // an unknown single value.
        for (const QString &item : readSet(AReader)) {
            for (const auto &style : fontStyleNames) {
                if (sameName(item, style.name))
                    styles |= style.style;
            }
        }
        FFont.SetStyle(styles);
    } else if (sameName(AName, "FrameColor")) {
        SetFrameColor(AReader.readInt32());
    } else if (sameName(AName, "FrameControllerName")) {
        SetFrameControllerName(AReader.readString());
    } else if (sameName(AName, "FrameController")) {
        // Older streams named the controller itself.
        const QString name = AReader.readIdent();
        // FrameControllerName wins in either order: read earlier it is kept here, read later it
        // replaces this name.
        if (FFrameControllerName.isEmpty())
            FFrameControllerName = name;
    } else if (sameName(AName, "FrameSides")) {
        TSides sides = 0;
        for (const QString &item : readSet(AReader)) {
            for (const auto &side : sideNames) {
                if (sameName(item, side.name))
                    sides |= side.side;
            }
        }
        SetFrameSides(sides);
    } else if (sameName(AName, "FrameStyle")) {
        SetFrameStyle(TFrameStyle(identIndex(frameStyleNames, AReader.readIdent())));
    } else if (sameName(AName, "FrameVisible")) {
        SetFrameVisible(AReader.readBoolean());
    } else if (sameName(AName, "FramingPreference")) {
        SetFramingPreference(TFramingPreference(identIndex(framingNames, AReader.readIdent())));
    } else if (sameName(AName, "Height")) {
        SetHeight(AReader.readInt32());
    } else if (sameName(AName, "ShowCollapseButton")) {
        SetShowCollapseButton(AReader.readBoolean());
    } else if (sameName(AName, "TextLeftIndent")) {
        SetTextLeftIndent(AReader.readInt32());
    } else if (sameName(AName, "TextTopIndent")) {
        SetTextTopIndent(AReader.readInt32());
    } else if (sameName(AName, "OriginalHeight")) {
        // Replaces the height SetCollapsed noted while Collapsed was read, which may already be
        // that of the collapsed panel. WriteProperties puts this entry after Collapsed for that to
        // work.
        FOriginalHeight = AReader.readInt32();
    } else {
        return false;
    }
    return true;
}

// ---- TmvCustomPanel ---------------------------------------------------------------------------------------

TmvCustomPanel::TmvCustomPanel(QWidget *AOwner)
    : TRzCustomPanel(AOwner), FHeader(std::make_unique<TmvPanelHeader>(this))
{
    SetBorderOuter(fsNone);
}

TmvCustomPanel::~TmvCustomPanel() = default;

// Copies into the existing header object, so a pointer obtained from Header() stays valid.
void TmvCustomPanel::SetHeader(const TmvPanelHeader &Value)
{
    FHeader->Assign(Value);
}

void TmvCustomPanel::SetImageList(TImageList *Value)
{
    if (FImageList == Value)
        return;
    FImageList = Value;
    update();
}

// The index is not checked against the list, which may be assigned later; paintImage draws nothing
// while it is out of range.
void TmvCustomPanel::SetImageIndex(int Value)
{
    if (Value == FImageIndex)
        return;
    FImageIndex = Value;
    update();
}

void TmvCustomPanel::SetImageIndentLeft(int Value)
{
    if (Value == FImageIndentLeft)
        return;
    FImageIndentLeft = Value;
    update();
}

void TmvCustomPanel::SetImageIndentTop(int Value)
{
    if (Value == FImageIndentTop)
        return;
    FImageIndentTop = Value;
    update();
}

void TmvCustomPanel::SetFrameControllerName(const QString &Value)
{
    FFrameControllerName = Value;
    ResolveFrameController();
}

// Same rule as for labels: an empty name detaches, an unknown one keeps the present controller.
void TmvCustomPanel::ResolveFrameController()
{
    if (FFrameControllerName.isEmpty()) {
        AssignFrameController(nullptr);
        return;
    }
    if (TmvFrameController *controller = FindFrameController(FFrameControllerName))
        AssignFrameController(controller);
}

// Focuses the first direct child widget that is not a window, in the order of children(). AForm
// only serves as a null test.
void TmvCustomPanel::SetActiveControl(QWidget *AForm)
{
    if (!AForm)
        return;
    for (QObject *child : children()) {
        auto *control = qobject_cast<QWidget *>(child);
        if (control && !control->isWindow()) {
            control->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// Widens the parent but never narrows it: for a minimum of 200 a parent of 180 grows to 200 and
// one of 250 stays.
void TmvCustomPanel::SetContainerMinWidth(int AWidth)
{
    QWidget *parent = parentWidget();
    if (parent && parent->width() < AWidth)
        parent->resize(AWidth, parent->height());
}

// An image list assigned earlier is kept; otherwise the panel takes the forms image list of this
// moment and does not follow a later one. If that is null too, no image is drawn.
void TmvCustomPanel::Loaded()
{
    FHeader->ResolveFrameController();
    ResolveFrameController();
    if (!FImageList)
        SetImageList(FormsImageList);
}

// Without font scaling the header is scaled only the first time, so repeated calls do not enlarge
// the strip again and again.
void TmvCustomPanel::ChangeScale(int M, int D, bool AScaleFonts)
{
    if (AScaleFonts || !FHeader->IsScaled())
        FHeader->ChangeScale(M, D);
}

void TmvCustomPanel::Paint(QPainter &ACanvas)
{
    TRzCustomPanel::Paint(ACanvas);
    if (FHeader->FrameVisible())
        paintHeader(ACanvas);
    paintImage(ACanvas);
}

void TmvCustomPanel::paintHeader(QPainter &ACanvas)
{
    const TmvPanelHeader &header = *FHeader;
    const int clientWidth = width();
    const int headerHeight = header.Height();
    const QRect strip(0, 0, clientWidth, headerHeight);
    ACanvas.save();
    // With clNone the strip is not filled and what the base class painted stays visible behind the
    // text.
    if (header.Color() != clNone)
        ACanvas.fillRect(strip, ColorToQColor(header.Color()));

    const int left = header.TextLeftIndent();
    const int top = ScaleToScreenPPI(header.TextTopIndent());
    // Leaves out the last column and row of the strip. For 200 by 20 with a left indent of 5 and a
    // top of 1 the text gets 194 by 18.
    QRect textRect(left, top, (clientWidth - 1) - left, (headerHeight - 1) - top);
    ACanvas.setPen(ColorToQColor(header.Font().Color()));
    DrawTextRect(&ACanvas, textRect, TranslateCaption(header.Caption()), dtWordBreak,
                 header.Font().toQFont());

    DrawSides(ACanvas, strip, header.FrameSides(), header.FrameColor(),
              header.Color() != clNone ? header.Color() : Color(), header.FrameStyle());

    if (header.ShowCollapseButton()) {
        // Must stay in line with CollapseButtonRect, which works out the same inset and left edge
        // for the click.
        const int s = MulDiv(5, ScreenPixelsPerInch(), 96);
        const int x0 = header.CollapseButtonPosition() == bpLeft ? s : clientWidth - headerHeight + s;
        const int y0 = s + s / 2;
        // The number of lines in the triangle: 5 for a height of 20 and an inset of 5. A header no
        // higher than twice the inset gives none, and the loop draws nothing.
        const int n = (headerHeight - 2 * s) / 2;
        // Lines shorter towards the tip: down while collapsed, up while expanded.
        for (int c = n; c >= 1; --c) {
            // With s = 5 and height 20, y0 is 7. Collapsed, the lines run from y 7, 9 pixels wide,
            // down to y 11, 1 pixel wide; expanded, from y 10 up to y 6. The middle column is x0 +
            // 4 for every line.
            const int y = header.Collapsed() ? y0 + s - c : y0 - s / 2 + c;
            ACanvas.fillRect(QRect(x0 + s - c, y, 2 * c - 1, 1), Qt::black);
        }
    }
    ACanvas.restore();
}

void TmvCustomPanel::paintImage(QPainter &ACanvas)
{
    // Also covers index -1, which stands for no image.
    if (!FImageList || FImageIndex < 0 || FImageIndex >= FImageList->Count())
        return;
    const int ppi = ScreenPixelsPerInch();
    // The image starts below the header height even when the header is not visible and no strip
    // has been painted.
    const int top = FHeader->Height();
    if (ppi == 96) {
        FImageList->Draw(ACanvas, FImageIndentLeft, top + FImageIndentTop, FImageIndex);
        return;
    }
    // Other resolutions: the image on the panel's colour, resampled to the screen.
    TBitmap bitmap(FImageList->Width(), FImageList->Height(), 24);
    // A QImage copy detaches as soon as it is painted on, so the result has to be handed back with
    // SetImage below.
    QImage pixels = bitmap.Image();
    pixels.fill(ColorToQColor(Color()));
    {
        // The inner scope ends the painter before the image is passed on.
        QPainter painter(&pixels);
        FImageList->Draw(painter, 0, 0, FImageIndex);
    }
    bitmap.SetImage(pixels);
    ScaleBitmap(&bitmap, ppi, 96, rfFastLinear);
    // Only the indents are scaled here, the header height is used as it stands. At 144 ppi,
    // indents of 2 and 6 become 3 and 9.
    ACanvas.drawImage(MulDiv(FImageIndentLeft, ppi, 96), top + MulDiv(FImageIndentTop, ppi, 96),
                      bitmap.Image());
}

// A left click on the shown button toggles the header and goes no further; every other press
// reaches the base class.
void TmvCustomPanel::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton && FHeader->ShowCollapseButton() &&
        FHeader->CollapseButtonRect().contains(AEvent->position().toPoint())) {
        FHeader->SetCollapsed(!FHeader->Collapsed());
        AEvent->accept();
        return;
    }
    TRzCustomPanel::mousePressEvent(AEvent);
}

void TmvCustomPanel::WriteProperties(ComponentWriter &AWriter) const
{
    if (!FFrameControllerName.isEmpty())
        AWriter.writeStringProperty(QStringLiteral("FrameControllerName"), FFrameControllerName);
    if (FImageIndex != -1)
        AWriter.writeIntegerProperty(QStringLiteral("ImageIndex"), FImageIndex);
    if (FImageIndentLeft != 1)
        AWriter.writeIntegerProperty(QStringLiteral("ImageIndentLeft"), FImageIndentLeft);
    if (FImageIndentTop != 1)
        AWriter.writeIntegerProperty(QStringLiteral("ImageIndentTop"), FImageIndentTop);
    if (!FScaleWidthForUser)
        AWriter.writeBooleanProperty(QStringLiteral("ScaleWidthForUser"), false);
    FHeader->WriteProperties(AWriter, QStringLiteral("Header."));
}

bool TmvCustomPanel::ReadProperty(const QString &AName, ComponentReader &AReader)
{
    static const QString headerPrefix = QStringLiteral("Header.");
    // "Header.Height" arrives at the header as "Height". Its result is returned as it is, so an
    // unknown header property is reported as unknown too.
    if (AName.startsWith(headerPrefix, Qt::CaseInsensitive))
        return FHeader->ReadProperty(AName.mid(headerPrefix.size()), AReader);
    if (sameName(AName, "FrameControllerName")) {
        // Stored without the setter, so that the lookup waits for Loaded.
        FFrameControllerName = AReader.readString();
    } else if (sameName(AName, "FrameController")) {
        const QString name = AReader.readIdent();
        if (FFrameControllerName.isEmpty())
            FFrameControllerName = name;
    } else if (sameName(AName, "ImageIndex") || sameName(AName, "mxImageIndex")) {
        // The names beginning with mx are accepted for reading only; WriteProperties uses the
        // plain ones.
        SetImageIndex(AReader.readInt32());
    } else if (sameName(AName, "ImageIndentLeft") || sameName(AName, "mxImageIndentLeft")) {
        SetImageIndentLeft(AReader.readInt32());
    } else if (sameName(AName, "ImageIndentTop") || sameName(AName, "mxImageIndentTop")) {
        SetImageIndentTop(AReader.readInt32());
    } else if (sameName(AName, "ScaleWidthForUser")) {
        FScaleWidthForUser = AReader.readBoolean();
    } else if (sameName(AName, "mxImageList")) {
        // The value has to be consumed to reach the next property, but the list it names is not
        // used; Loaded falls back to the forms image list.
        skipValue(AReader);
    } else if (sameName(AName, "Caption")) {
        // The panel's own caption becomes the header's. An empty one is ignored, so it cannot wipe
        // out a header caption already read.
        const QString caption = AReader.readString();
        if (!caption.isEmpty())
            FHeader->SetCaption(caption);
    } else {
        return false;
    }
    return true;
}

// ---- TmvPanel, TmvSmallPanel -----------------------------------------------------------------------------

TmvPanel::TmvPanel(QWidget *AOwner) : TmvCustomPanel(AOwner) {}

TmvPanel::~TmvPanel() = default;

TmvSmallPanel::TmvSmallPanel(QWidget *AOwner) : TmvCustomPanel(AOwner)
{
    SetImageIndentLeft(2);
    SetImageIndentTop(6);
    TmvPanelHeader &header = *Header();
    header.Font().SetColor(clWindowText);
    header.Font().SetName(QStringLiteral("Trebuchet MS"));
    header.Font().SetStyle(0);
    header.SetColor(HeaderBackColor);
    header.SetTextLeftIndent(5);
    header.SetTextTopIndent(1);
    header.SetFrameColor(HeaderFrameColor);
    header.SetFrameSides(sdBottom);
    // Without this, Paint would skip the header strip altogether.
    header.SetFrameVisible(true);
    header.SetFramingPreference(fpCustomFraming);
    SetBorderOuter(fsFlat);
    SetBorderColor(clBlack);
    SetBorderHighlight(clWhite);
    SetBorderShadow(SmallShadowColor);
    SetColor(SmallBackColor);
    SetFlatColor(RGBColor(220, 217, 211));
    SetFlatColorAdjustment(0);
    SetFrameControllerName(QStringLiteral("fcPanels"));
}

TmvSmallPanel::~TmvSmallPanel() = default;

// Goes by the shared panels controller, whatever name is stored.
void TmvSmallPanel::ResolveFrameController()
{
    AssignFrameController(PanelsFrameController());
}

// ---- TmvInputPreferences ---------------------------------------------------------------------------------

TmvInputPreferences::TmvInputPreferences(QObject *AOwner) : Component(AOwner)
{
    // The palette is asked once, here. Without one, both fonts keep their initial state.
    if (TAppColorPalette *palette = AppColorPalette()) {
        FEditFont.Assign(palette->GetColor(acInput)->Font());
        FLabelFont.Assign(palette->GetColor(acLabel)->Font());
    }
}

TmvInputPreferences::~TmvInputPreferences() = default;

} // namespace mv
