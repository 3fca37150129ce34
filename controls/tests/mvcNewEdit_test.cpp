/*
 * Exercises the framed edits, TmvEdit and the compact TmvSmallEdit, through the frame controllers
 * that give them colours and sides, the pixels they paint, and the stream that saves and loads
 * their properties. FramedEditForm puts an edit in a window beside a plain one so that the focus
 * can move. The stream helpers write properties into memory and read them back, either to list the
 * names or to fill a second edit for comparison. Colours reach an edit when it has a controller
 * and is loaded, or when they are applied explicitly, so the tests do this before they look. The
 * edits controller and the class registry are shared by the whole process, so the last test starts
 * the module again after finishing it.
 */
#include "controls/mvcNewEdit.h"

#include "controls/mvcPIData.h"

#include "forms/mvcImageList.h"
#include "forms/mvcRzFrameCtrl.h"
#include "platform/PersistentClasses.h"
#include "platform/rtl/Stream.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace mv;

namespace {

// A form with the edit under test and a plain edit that takes the focus away.
template <class TEdit> class FramedEditForm {
public:
    FramedEditForm()
    {
        auto *layout = new QVBoxLayout(&form);
        edit = new TEdit(&form);
        other = new QLineEdit(&form);
        layout->addWidget(edit);
        layout->addWidget(other);
    }
    // Focus changes take effect only in an active window, so this waits for activation and returns
    // false if it does not come. The focus is then parked on the plain edit, so that the edit
    // under test starts without it.
    bool showActive()
    {
        form.show();
        form.activateWindow();
        if (!QTest::qWaitForWindowActive(&form))
            return false;
        other->setFocus();
        QCoreApplication::processEvents();
        return true;
    }
    void focusEdit() { edit->setFocus(Qt::TabFocusReason); }
    void focusOther() { other->setFocus(Qt::TabFocusReason); }

    // Owns the layout and both edits as their parent. The two pointers below must not be deleted.
    QWidget form;
    TEdit *edit = nullptr;
    QLineEdit *other = nullptr;
};

// Reads hand-written properties into an edit as a form load would.
void loadEdit(TmvCustomEdit &AEdit, const std::function<void(ComponentWriter &)> &AWrite)
{
    // The properties go through a memory stream and ReadProperties. With an empty AWrite nothing
    // is read, yet the edit still takes its controller's colours as at the end of a load.
    MemoryStream out;
    ComponentWriter writer(out);
    AWrite(writer);
    MemoryStream in(out.bytes());
    ComponentClassFactory factory;
    ComponentReader reader(in, factory);
    AEdit.ReadProperties(reader);
}

// The names an edit writes; TSink reads each value, so every name must be one it knows.
template <class TSink = TmvSmallEdit> QStringList writtenNames(const TmvCustomEdit &AEdit)
{
    MemoryStream out;
    ComponentWriter writer(out);
    AEdit.WriteProperties(writer);
    MemoryStream in(out.bytes());
    ComponentClassFactory factory;
    ComponentReader reader(in, factory);
    QStringList names;
    // The stream can only be passed by reading each value, so a scratch edit consumes them. The
    // default compact edit refuses names such as Items or DropDownCount; a full edit that writes
    // these needs TmvEdit as TSink.
    TSink sink;
    while (reader.remaining() > 0) {
        const QString name = reader.readStr();
        names << name;
        if (!sink.ReadProperty(name, reader))
            ADD_FAILURE() << name.toStdString();
    }
    return names;
}

QRgb pixel(QWidget *AWidget, int x, int y)
{
    // grab renders the widget even when it is not on the screen, so hidden edits can be checked
    // too. The coordinates count image pixels, which match widget coordinates only at a device
    // pixel ratio of 1.
    return AWidget->grab().toImage().pixel(x, y);
}

// Converts a TColor into the form of a grabbed pixel, so that the two can be compared directly.
QRgb rgbOf(TColor AColor)
{
    return ColorToQColor(AColor).rgb();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *AWidget) { AWidget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Paint)
            ++count;
        // False lets the event go on to the widget, which still paints; the filter only counts.
        return false;
    }
};

} // namespace

// ---- The compact edit and the shared edits controller
// -------------------------------------------------------

TEST(SmallEdit, AttachesToTheEditsControllerAndTakesItsFrame)
{
    TmvFrameController *edits = EditsFrameController();
    ASSERT_NE(edits, nullptr);
    TmvSmallEdit edit;
    EXPECT_EQ(edit.FrameController(), edits);
    EXPECT_EQ(edit.FrameControllerName(), QStringLiteral("fcEdits"));
    // The link must exist on both sides: the edit knows its controller, and the controller lists
    // the edit among its controls.
    bool attached = false;
    for (int i = 0; i < edits->ControlCount(); ++i)
        attached = attached || edits->Controls(i) == &edit;
    EXPECT_TRUE(attached);

    EXPECT_EQ(edit.FrameColor(), TColor(0xCFCFCF));
    EXPECT_EQ(edit.FrameHotColor(), TColor(0xDCA6A5));
    EXPECT_TRUE(edit.FrameHotTrack());
    EXPECT_EQ(edit.FrameHotStyle(), fsFlat);
    // Hot tracking framed all four sides; the controller's own sides came after it.
    EXPECT_EQ(edit.FrameSides(), TSides(sdBottom));
    EXPECT_TRUE(edit.FrameVisible());
    EXPECT_EQ(edit.FocusColor(), TColor(0xFFFFFF));

    // The top is taken from the edit itself, so only left 96, width 160 and height 16 are fixed by
    // this check.
    EXPECT_EQ(edit.geometry(), QRect(96, edit.y(), 160, 16));
    EXPECT_EQ(edit.Anchors(), TAnchors(akLeft | akTop | akRight));
    EXPECT_EQ(edit.FilterOperations(), TFilterOperations(0));
    EXPECT_EQ(edit.ItemHeight(), 16);
    EXPECT_EQ(edit.Margins().bottom(), 0);
    EXPECT_TRUE(edit.text().isEmpty());
}

TEST(SmallEdit, StaysWithTheEditsControllerWhateverTheName)
{
    TmvFrameController other;
    // The name makes the controller findable: plain is attached to it below by this text alone,
    // without a pointer.
    other.SetName(QStringLiteral("fcSmallEditTest"));
    TmvSmallEdit edit;
    // A controller of this name exists, so a lookup would succeed. The compact edit keeps the
    // shared one all the same, and an empty name does not detach it either.
    edit.SetFrameControllerName(QStringLiteral("fcSmallEditTest"));
    EXPECT_EQ(edit.FrameController(), EditsFrameController());
    edit.SetFrameControllerName(QString());
    EXPECT_EQ(edit.FrameController(), EditsFrameController());

    // The published edit follows the name.
    TmvEdit plain;
    EXPECT_EQ(plain.FrameController(), nullptr);
    plain.SetFrameControllerName(QStringLiteral("fcSmallEditTest"));
    EXPECT_EQ(plain.FrameController(), &other);
    // A name that is not found leaves the controller in place; only the empty name detaches the
    // edit.
    plain.SetFrameControllerName(QStringLiteral("fcUnbekannt"));
    EXPECT_EQ(plain.FrameController(), &other);
    plain.SetFrameControllerName(QString());
    EXPECT_EQ(plain.FrameController(), nullptr);
}

TEST(SmallEdit, ControllerThatGoesAwayIsForgotten)
{
    TmvEdit edit;
    {
        // The controller is destroyed at the end of this block while the edit lives on. The edit
        // must drop its pointer by then, or the colour update below would reach a dead object.
        TmvFrameController controller;
        controller.SetName(QStringLiteral("fcShortLived"));
        edit.SetFrameController(&controller);
        EXPECT_EQ(edit.FrameController(), &controller);
        EXPECT_EQ(edit.FrameControllerName(), QStringLiteral("fcShortLived"));
    }
    EXPECT_EQ(edit.FrameController(), nullptr);
    edit.ApplyFrameControllerColors(true); // nothing without a controller
}

TEST(SmallEdit, LoadedOnAFormItShowsTheControllersColours)
{
    FramedEditForm<TmvSmallEdit> f;
    // Nothing is written, but loading makes the edit take its controller's colours.
    loadEdit(*f.edit, [](ComponentWriter &) {});
    TmvFrameController *edits = EditsFrameController();
    EXPECT_EQ(f.edit->NormalColor(), edits->Color());
    EXPECT_EQ(f.edit->Color(), edits->Color());
    EXPECT_EQ(f.edit->DisabledColor(), edits->DisabledColor());

    ASSERT_TRUE(f.showActive());
    f.edit->SetControlMode(cmSearch);
    EXPECT_EQ(f.edit->Color(), edits->SearchColor());
    f.focusEdit();
    ASSERT_TRUE(f.edit->hasFocus());
    // The focus picks the focus variant of the current mode's colour, and leaving the edit brings
    // the plain search colour back.
    EXPECT_EQ(f.edit->Color(), edits->FocusSearchColor());
    f.focusOther();
    EXPECT_EQ(f.edit->Color(), edits->SearchColor());
}

TEST(SmallEdit, ReadOnlyShowsTheReadOnlyColours)
{
    FramedEditForm<TmvSmallEdit> f;
    loadEdit(*f.edit, [](ComponentWriter &) {});
    ASSERT_TRUE(f.showActive());
    // The new state shows at once; the controller's colours need not be applied again.
    f.edit->SetReadOnly(true);
    TmvFrameController *edits = EditsFrameController();
    EXPECT_EQ(f.edit->Color(), edits->ReadOnlyColor());
    f.focusEdit();
    ASSERT_TRUE(f.edit->hasFocus());
    EXPECT_EQ(f.edit->Color(), edits->FocusReadOnlyColor());
}

TEST(SmallEdit, StoredPropertyRules)
{
    TmvSmallEdit edit;
    EXPECT_FALSE(edit.IsAnchorsStored());
    // The default anchors are left, top and right. Without the right one the value differs and has
    // to be stored.
    edit.SetAnchors(akLeft | akTop);
    EXPECT_TRUE(edit.IsAnchorsStored());
    EXPECT_FALSE(edit.IsMarginsStored());
    edit.SetMargins(QMargins(0, 0, 0, 1));
    EXPECT_TRUE(edit.IsMarginsStored());

    struct Case {
        TNCEControlMode mode;
        TFilterOperations operations;
        bool unit;
        bool stored;
    };
    // Declared outside the loop, so it outlives the edits that join it.
    TControlUnit unit;
    // Online mode stores nothing here. In search mode with a unit, the empty and the full set both
    // count as default, and only a partial set is stored. Without a unit even the empty and the
    // full set are stored.
    const Case cases[] = {
        {cmOnline, FilterOperationBit(foEqual), false, false},
        {cmSearch, 0, true, false},
        {cmSearch, AllFilterOperations, true, false},
        {cmSearch, FilterOperationBit(foEqual), true, true},
        {cmSearch, AllFilterOperations, false, true},
        {cmSearch, 0, false, true},
    };
    for (const Case &c : cases) {
        TmvSmallEdit e;
        // A unit hands its own mode to its clients: the mode comes after it.
        e.SetControlUnit(c.unit ? &unit : nullptr);
        e.SetControlMode(c.mode);
        e.SetFilterOperations(c.operations);
        EXPECT_EQ(e.IsFilterOperationsStored(), c.stored)
            << int(c.mode) << " " << int(c.operations) << " " << c.unit;
        e.SetControlUnit(nullptr);
    }
}

// ---- Colours by state
// ---------------------------------------------------------------------------------------

// A controller with a colour of its own in every slot.
class StateColours : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each slot gets a number of its own, so a colour taken from the wrong slot shows as a
        // wrong value. A 6, for example, can only come from the focus search colour.
        controller.SetColor(0x000001);
        controller.SetFocusColor(0x000002);
        controller.SetDisabledColor(0x000003);
        controller.SetReadOnlyColor(0x000004);
        controller.SetSearchColor(0x000005);
        controller.SetFocusSearchColor(0x000006);
        controller.SetDisabledSearchColor(0x000007);
        controller.SetReadOnlySearchColor(0x000008);
        controller.SetFocusReadOnlyColor(0x000009);
        controller.SetErrorColor(0x00000A);
        controller.SetFocusErrorColor(0x00000B);
        controller.SetNoTabStopColor(0x00000C);
        controller.SetFocusNoTabStopColor(0x00000D);
        // The slots must be filled before this, because applying copies their colours into the
        // edit. The window is shown last, so the edit appears with the colours in place.
        f.edit->SetFrameController(&controller);
        f.edit->ApplyFrameControllerColors(true);
        ASSERT_TRUE(f.showActive());
    }
    // Stands before the form, so the form and its edit are destroyed while the controller still
    // exists.
    TmvFrameController controller;
    FramedEditForm<TmvEdit> f;
};

TEST_F(StateColours, EachStateShowsItsControllerColour)
{
    struct Case {
        const char *name;
        bool readOnly;
        bool error;
        bool tabStop;
        bool search;
        TColor normal;
        TColor focused;
    };
    // The rows also fix which state wins. Read-only comes before an error, and an error before
    // search mode; an edit with an error keeps its colour with the focus. A read-only edit in
    // search mode takes the search colour 6 with the focus, not the read-only one 9.
    const Case cases[] = {
        {"online", false, false, true, false, 0x000001, 0x000002},
        {"search", false, false, true, true, 0x000005, 0x000006},
        {"read-only", true, false, true, false, 0x000004, 0x000009},
        {"read-only search", true, false, true, true, 0x000008, 0x000006},
        {"error", false, true, true, false, 0x00000A, 0x00000A},
        {"error in search", false, true, true, true, 0x00000A, 0x00000A},
        {"read-only before error", true, true, true, false, 0x000004, 0x000009},
        {"no tab stop", false, false, false, false, 0x00000C, 0x00000D},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TmvEdit *edit = f.edit;
        // All rows share one edit, so the state of the row before is cleared first: the focus goes
        // away, then the error and read-only are reset.
        f.focusOther();
        edit->SetErrorType(etNone);
        edit->SetReadOnly(false);
        edit->SetControlMode(c.search ? cmSearch : cmOnline);
        // ClickFocus takes the edit out of the Tab order, yet setFocus still reaches it, which the
        // focused half of the row needs.
        edit->setFocusPolicy(c.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        edit->SetReadOnly(c.readOnly);
        edit->SetErrorType(c.error ? etParse : etNone);
        // Applied after the last change, so that the expected colour follows from the whole
        // combination and not from a state in between.
        edit->ApplyFrameControllerColors(true);
        EXPECT_EQ(edit->Color(), c.normal);
        f.focusEdit();
        ASSERT_TRUE(edit->hasFocus());
        EXPECT_EQ(edit->Color(), c.focused);
        // Leaving an edit with an error is refused; the error goes first.
        edit->SetErrorType(etNone);
        f.focusOther();
    }
}

TEST_F(StateColours, DisabledShowsTheDisabledColour)
{
    f.edit->setEnabled(false);
    EXPECT_EQ(f.edit->Color(), TColor(0x000003));
    f.edit->setEnabled(true);
    EXPECT_EQ(f.edit->Color(), TColor(0x000001));
    // The mode changes while the edit is enabled. Its disabled colour switches to the search
    // variant 7 at once and is shown when the edit is disabled next.
    f.edit->SetControlMode(cmSearch);
    EXPECT_EQ(f.edit->DisabledColor(), TColor(0x000007));
    f.edit->setEnabled(false);
    EXPECT_EQ(f.edit->Color(), TColor(0x000007));
}

TEST_F(StateColours, ColourFromOutsideInSearchModeBecomesTheSearchColour)
{
    f.edit->SetControlMode(cmSearch);
    // Red is not kept. With a controller attached, search mode puts its own colours 5 and 6 in
    // place of whatever is assigned.
    f.edit->SetColor(clRed);
    EXPECT_EQ(f.edit->Color(), TColor(0x000005));
    f.edit->SetFocusColor(clRed);
    EXPECT_EQ(f.edit->FocusColor(), TColor(0x000006));
}

TEST(EditColours, WithoutControllerTheFocusColourFollowsTheColour)
{
    TmvEdit edit;
    EXPECT_EQ(edit.FocusColor(), edit.NormalColor());
    edit.SetColor(clYellow);
    EXPECT_EQ(edit.Color(), clYellow);
    EXPECT_EQ(edit.FocusColor(), clYellow);
    // The focus colour only follows the yellow colour and was not set itself, so storing the
    // colour alone is enough to restore both.
    EXPECT_FALSE(edit.IsFocusColorStored());
    EXPECT_TRUE(edit.IsColorStored());
    // Once set, the focus colour no longer follows: it stays aqua when the colour turns to lime,
    // and from now on it is stored.
    edit.SetFocusColor(clAqua);
    edit.SetColor(clLime);
    EXPECT_EQ(edit.FocusColor(), clAqua);
    EXPECT_TRUE(edit.IsFocusColorStored());
    edit.setEnabled(false);
    // The colour shown now comes from the disabled state, so it is not stored.
    EXPECT_FALSE(edit.IsColorStored());

    TmvSmallEdit small;
    EXPECT_FALSE(small.IsColorStored());
    EXPECT_FALSE(small.IsFocusColorStored());
}

TEST(EditColours, ParentColourIsFollowed)
{
    TRzCustomPanel panel;
    panel.SetColor(clAqua);
    // The panel owns the edit as its parent and deletes it.
    auto *edit = new TmvEdit(&panel);
    edit->SetParentColor(true);
    EXPECT_EQ(edit->Color(), clAqua);
    EXPECT_EQ(edit->FocusColor(), clAqua);
    panel.SetColor(clYellow);
    EXPECT_EQ(edit->Color(), clYellow);
    EXPECT_EQ(edit->NormalColor(), clYellow);
    // The edit keeps the last colour it took over, yellow, and later changes of the panel pass it
    // by.
    edit->SetParentColor(false);
    panel.SetColor(clLime);
    EXPECT_EQ(edit->Color(), clYellow);
}

// ---- Frame
// --------------------------------------------------------------------------------------------------

TEST(EditFrame, RepaintRequestsInARowGiveOneRedraw)
{
    FramedEditForm<TmvEdit> f;
    // Invisible: nothing is requested.
    f.edit->SetFrameColor(clRed);
    EXPECT_EQ(f.edit->PendingFrameRepaints(), 0);

    ASSERT_TRUE(f.showActive());
    QCoreApplication::processEvents();
    // Installed after the pending events have run, so the paints caused by showing the form are
    // not counted.
    PaintCounter paints(f.edit);
    f.edit->SetFrameColor(clBlue);
    f.edit->SetFrameColor(clLime);
    f.edit->SetFrameColor(clFuchsia);
    f.edit->SetFrameColor(clFuchsia); // unchanged: no request
    // Three real changes made three requests, and the repeated colour made none. They are posted
    // events, so nothing has been painted up to here.
    EXPECT_EQ(f.edit->PendingFrameRepaints(), 3);
    EXPECT_EQ(paints.count, 0);
    // Delivers only the frame requests and no other posted events. All three end in one paint and
    // reset the counter, so the second delivery below finds nothing to draw.
    QCoreApplication::sendPostedEvents(f.edit, UM_MV_REPAINTFRAME);
    EXPECT_EQ(paints.count, 1);
    EXPECT_EQ(f.edit->PendingFrameRepaints(), 0);
    QCoreApplication::sendPostedEvents(f.edit, UM_MV_REPAINTFRAME);
    EXPECT_EQ(paints.count, 1);
    // This pixel is in the middle of the bottom row, where the frame line runs; it shows the last
    // of the three colours.
    EXPECT_EQ(pixel(f.edit, f.edit->width() / 2, f.edit->height() - 1), rgbOf(clFuchsia));
}

TEST(EditFrame, LeftSideShiftsThePublishBarAndTheText)
{
    TmvEdit edit;
    edit.resize(120, 21);
    edit.SetFrameColor(RGBColor(10, 20, 30));
    edit.SetColor(clWhite);
    edit.SetPublishMode(pmPublished);
    edit.SetPublishColor(clRed);
    edit.SetFrameSides(sdBottom); // lays the hidden edit out at its new size
    // Measured with only the bottom framed. With only the left side framed, the text must start
    // one pixel further right and gain the row that the bottom line took.
    const int textLeft = edit.ClientRect().left();
    const int textBottom = edit.ClientRect().bottom();
    EXPECT_EQ(edit.PublishBarOffset(), 0);
    EXPECT_EQ(pixel(&edit, 0, 5), rgbOf(clRed));
    // Row 20 is the last of 21, so it holds the bottom line.
    EXPECT_EQ(pixel(&edit, 60, 20), rgbOf(RGBColor(10, 20, 30)));

    edit.SetFrameSides(sdLeft);
    EXPECT_EQ(edit.FrameWidth(sdLeft), 1);
    EXPECT_EQ(edit.FrameWidth(sdBottom), 0);
    EXPECT_EQ(edit.PublishBarOffset(), 1);
    EXPECT_EQ(edit.ClientRect().left(), textLeft + 1);
    EXPECT_EQ(edit.ClientRect().bottom(), textBottom + 1);
    // From the left, column 0 is the frame, columns 1 and 2 are the publish bar and column 3 is
    // the white ground. The bar thus begins at the offset 1 checked above.
    EXPECT_EQ(pixel(&edit, 0, 5), rgbOf(RGBColor(10, 20, 30)));
    EXPECT_EQ(pixel(&edit, 1, 5), rgbOf(clRed));
    EXPECT_EQ(pixel(&edit, 2, 5), rgbOf(clRed));
    EXPECT_EQ(pixel(&edit, 3, 5), rgbOf(clWhite));
    EXPECT_EQ(pixel(&edit, 60, 20), rgbOf(clWhite));

    // A wider style takes more room; an invisible frame is not drawn.
    edit.SetFrameStyle(fsGroove);
    EXPECT_EQ(edit.FrameWidth(sdLeft), 2);
    // A hidden frame still takes its room. Flat again, it is one pixel wide, so column 0 shows the
    // ground and the bar stays at column 1.
    edit.SetFrameVisible(false);
    edit.SetFrameStyle(fsFlat);
    EXPECT_EQ(pixel(&edit, 0, 5), rgbOf(clWhite));
    EXPECT_EQ(pixel(&edit, 1, 5), rgbOf(clRed));
}

TEST(EditFrame, HotTrackingFramesAllSidesAndDrawsHotWhileTheMouseIsOver)
{
    FramedEditForm<TmvEdit> f;
    TmvEdit *edit = f.edit;
    edit->SetFrameColor(clBlue);
    edit->SetFrameHotColor(clRed);
    // Hidden on purpose: turning hot tracking on has to make the frame visible again and give it
    // all four sides.
    edit->SetFrameVisible(false);
    edit->SetFrameHotTrack(true);
    EXPECT_TRUE(edit->FrameVisible());
    EXPECT_EQ(edit->FrameSides(), TSides(sdAllSides));
    ASSERT_TRUE(f.showActive());

    int entered = 0;
    int left = 0;
    // Only calls that pass the edit itself as Sender are counted.
    edit->OnMouseEnter = [&](QObject *Sender) { entered += Sender == edit; };
    edit->OnMouseLeave = [&](QObject *Sender) { left += Sender == edit; };
    const QPointF inside(5, 5);
    // Built by hand and sent directly, so the test does not depend on where the real mouse pointer
    // is.
    QEnterEvent enter(inside, edit->mapTo(&f.form, inside), edit->mapToGlobal(inside));
    QCoreApplication::sendEvent(edit, &enter);
    EXPECT_TRUE(edit->OverControl());
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(pixel(edit, 0, 5), rgbOf(clRed));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(edit, &leave);
    EXPECT_FALSE(edit->OverControl());
    EXPECT_EQ(left, 1);
    EXPECT_EQ(pixel(edit, 0, 5), rgbOf(clBlue));

    f.focusEdit();
    EXPECT_TRUE(edit->InControl());
    // The focus alone also draws the hot frame; the mouse has already left the edit.
    EXPECT_EQ(pixel(edit, 0, 5), rgbOf(clRed));
    f.focusOther();
    EXPECT_FALSE(edit->InControl());
}

// ---- Streaming
// ----------------------------------------------------------------------------------------------

TEST(EditStreaming, OldFrameControllerPropertyAttachesThatController)
{
    TmvEdit edit;
    loadEdit(edit, [](ComponentWriter &w) {
        w.writeIdentProperty(QStringLiteral("FrameController"), QStringLiteral("fcEdits"));
    });
    EXPECT_EQ(edit.FrameController(), EditsFrameController());
    EXPECT_EQ(edit.FrameControllerName(), QStringLiteral("fcEdits"));
    EXPECT_EQ(edit.NormalColor(), EditsFrameController()->Color());
    // The property is only read. When the edit is written again, the reference does not come back
    // under this name.
    EXPECT_FALSE(writtenNames(edit).contains(QStringLiteral("FrameController")));

    // A name given before wins over the old property.
    TmvEdit named;
    loadEdit(named, [](ComponentWriter &w) {
        w.writeStringProperty(QStringLiteral("FrameControllerName"), QStringLiteral("fcLabels"));
        w.writeIdentProperty(QStringLiteral("FrameController"), QStringLiteral("fcEdits"));
    });
    EXPECT_EQ(named.FrameController(), LabelsFrameController());
}

TEST(EditStreaming, FrameSidesAreWrittenAsASetUnlessOnlyBottom)
{
    TmvEdit edit;
    EXPECT_FALSE(writtenNames(edit).contains(QStringLiteral("FrameSides")));
    edit.SetFrameSides(sdLeft | sdTop);
    edit.SetFrameColor(clRed);
    edit.SetFrameStyle(fsGroove);
    edit.SetFrameHotTrack(true);
    // Hot tracking has just set all four sides, so the wanted ones must be set again after it.
    edit.SetFrameSides(sdLeft | sdTop);
    edit.SetMargins(QMargins(2, 0, 0, 0));
    const QStringList names = writtenNames(edit);
    EXPECT_TRUE(names.contains(QStringLiteral("FrameSides")));
    EXPECT_TRUE(names.contains(QStringLiteral("Margins.Left")));

    MemoryStream out;
    ComponentWriter writer(out);
    edit.WriteProperties(writer);
    MemoryStream in(out.bytes());
    ComponentClassFactory factory;
    ComponentReader reader(in, factory);
    TmvEdit copy;
    // Starts with the two other sides. The check below then proves that loading replaces the set
    // and does not add to it, which would give all four.
    copy.SetFrameSides(sdRight | sdBottom);
    copy.ReadProperties(reader);
    EXPECT_EQ(copy.FrameSides(), TSides(sdLeft | sdTop));
    EXPECT_EQ(copy.FrameColor(), clRed);
    EXPECT_EQ(copy.FrameStyle(), fsGroove);
    EXPECT_TRUE(copy.FrameHotTrack());
    EXPECT_EQ(copy.Margins(), QMargins(2, 0, 0, 0));

    // The compact edit publishes no frame settings, but carries its sides and position.
    TmvSmallEdit small;
    small.SetFrameSides(sdAllSides);
    small.move(10, 0);
    const QStringList smallNames = writtenNames(small);
    EXPECT_TRUE(smallNames.contains(QStringLiteral("FrameSides")));
    EXPECT_TRUE(smallNames.contains(QStringLiteral("Left")));
    EXPECT_FALSE(smallNames.contains(QStringLiteral("FrameColor")));
    EXPECT_FALSE(smallNames.contains(QStringLiteral("Width")));
}

TEST(EditStreaming, UnknownPropertyIsRefused)
{
    TmvEdit edit;
    EXPECT_THROW(
        loadEdit(edit, [](ComponentWriter &w) { w.writeIntegerProperty(QStringLiteral("Unsinn"), 1); }),
        EReadError);
    // The property is known, but fsWavy is no frame style. An unknown value name ends the load
    // just like an unknown property.
    EXPECT_THROW(loadEdit(edit,
                          [](ComponentWriter &w) {
                              w.writeIdentProperty(QStringLiteral("FrameStyle"), QStringLiteral("fsWavy"));
                          }),
                 EReadError);
}

// ---- Streaming the typed edit's and the poly-input's properties
// ------------------------------------------------

namespace {

// Every property the stream carries for an edit, as "Name=value" lines, so that two edits compare whole.
template <class TEdit> std::string streamedState(TEdit &AEdit)
{
    // The values come from the getters and not from a stream, so a property that gets lost on the
    // way shows as a differing line.
    QStringList lines;
    const auto add = [&lines](const char *AName, const QString &AValue) {
        lines << QLatin1String(AName) + QLatin1Char('=') + AValue;
    };
    const auto num = [](qint64 AValue) { return QString::number(AValue); };
    add("AutoReplace", num(AEdit.AutoReplace()));
    add("Alignment", num(AEdit.Alignment()));
    add("AutoExpand", num(AEdit.AutoExpand()));
    add("AutoBindField", num(AEdit.GetAutoBindField()));
    add("ControlMode", num(AEdit.ControlMode()));
    add("ControlType", num(AEdit.ControlType()));
    add("DataField", AEdit.DataField());
    add("DataFieldSub", AEdit.DataFieldSub());
    add("DataType", num(AEdit.DataType()));
    add("DefaultColors", num(AEdit.DefaultColors()));
    add("DefaultValue", AEdit.DefaultValue());
    add("DropDownOnClick", num(AEdit.DropDownOnClick()));
    add("Enabled", num(AEdit.isEnabled()));
    add("ExplicitCurrency", AEdit.ExplicitCurrency());
    add("FilterOperations", num(AEdit.FilterOperations()));
    add("FormatType", num(AEdit.FormatType()));
    add("HideCurrencyUnit", num(AEdit.HideCurrencyUnit()));
    add("Precision", num(AEdit.Precision()));
    add("ReadOnly", num(AEdit.ReadOnly()));
    add("TextFormat", AEdit.TextFormat());
    add("TypeSensing", num(AEdit.TypeSensing()));
    add("MaxLines", num(AEdit.MaxLines()));
    add("MaxLength", num(AEdit.MaxLength()));
    add("MaxHistroyItems", num(AEdit.MaxHistroyItems()));
    add("PermanentValidate", num(AEdit.PermanentValidate()));
    add("PublishMode", num(AEdit.PublishMode()));
    add("PublishColor", num(AEdit.PublishColor()));
    add("Properties.AutoMarkContent", num(AEdit.Properties().AutoMarkContent()));
    add("Properties.AutoTrimText", num(AEdit.Properties().AutoTrimText()));
    add("Properties.AutoCaseTextMode", num(AEdit.Properties().AutoCaseTextMode()));
    add("Properties.IsThemed", num(AEdit.Properties().IsThemed()));
    add("Visible", num(!AEdit.isHidden()));
    add("ValueUnit", AEdit.ValueUnit());
    add("AllowNull", num(AEdit.AllowNull()));
    add("AllowEditing", num(AEdit.AllowEditing()));
    add("LimitToList", num(AEdit.LimitToList()));
    add("PopupDataName", AEdit.PopupDataName());
    // The source is compared by its object name; an edit without a source gives an empty value.
    add("PopupData", AEdit.PopupData() ? AEdit.PopupData()->objectName() : QString());
    // A picture is reduced to its size and the pixel at (1, 1), which is enough for images of one
    // colour. It has to be at least 2x2 for that pixel to exist.
    const QImage *glyph = AEdit.ButtonGlyph();
    add("Glyph", glyph ? QStringLiteral("%1x%2 %3")
                             .arg(glyph->width())
                             .arg(glyph->height())
                             .arg(glyph->pixel(1, 1), 0, 16)
                       : QString());
    add("DropDownCount", num(AEdit.DropDownCount()));
    add("ItemHeight", num(AEdit.ItemHeight()));
    add("Items", AEdit.Items().text());
    add("ListWidth", num(AEdit.ListWidth()));
    add("BorderStyle", num(int(AEdit.BorderStyle())));
    add("Ctl3D", num(AEdit.Ctl3D()));
    // The stored colour, not the shown one (a disabled edit shows its disabled colour).
    add("Color", num(AEdit.NormalColor()));
    add("FocusColor", num(AEdit.FocusColor()));
    add("FrameSides", num(AEdit.FrameSides()));
    return lines.join(QLatin1Char('\n')).toStdString();
}

// Writes the edit and reads the stream into ACopy as a form load does.
void copyByStream(const TmvCustomEdit &AEdit, TmvCustomEdit &ACopy)
{
    // ACopy has to publish whatever AEdit writes, since a name it does not know ends the load with
    // EReadError. The tests therefore pair edits of the same class.
    MemoryStream out;
    ComponentWriter writer(out);
    AEdit.WriteProperties(writer);
    MemoryStream in(out.bytes());
    ComponentClassFactory factory;
    ComponentReader reader(in, factory);
    ACopy.ReadProperties(reader);
}

} // namespace

TEST(EditStreaming, NonDefaultPropertiesComeBackIntoAFreshEdit)
{
    // Must exist before a copy is loaded, because the stream carries only the name of the source
    // and the copy looks the object up by it.
    TPIStringList kinds;
    kinds.setObjectName(QStringLiteral("plStreamKinds"));
    QImage glyph(6, 6, QImage::Format_ARGB32);
    glyph.fill(Qt::red);

    struct Case {
        const char *what;
        std::function<void(TmvEdit &)> setUp;
        QStringList written; // among the names the stream must hold
    };
    // Each case moves its properties away from their defaults. Defaults are not written, and a
    // fresh copy would match them without anything having passed through the stream.
    const std::vector<Case> cases = {
        {"combo over a list",
         [&](TmvEdit &e) {
             e.SetDataField(QStringLiteral("Betrag"));
             e.SetDataType(dtDouble);
             e.SetFormatType(fmtCurrency);
             e.SetControlType(ctCombo);
             e.SetLimitToList(true);
             e.SetAllowNull(false);
             e.SetMaxLength(12);
             StringList items;
             items.add(QStringLiteral("eins"));
             items.add(QStringLiteral("zwei"));
             e.SetItems(items);
             e.SetPopupDataName(QStringLiteral("plStreamKinds"));
             e.SetFrameSides(sdLeft | sdTop);
             e.SetColor(clYellow);
             e.SetDropDownCount(12);
             e.SetItemHeight(20);
             e.SetListWidth(200);
         },
         {"DataField", "DataType", "FormatType", "ControlType", "LimitToList", "AllowNull", "MaxLength",
          "Items", "PopupDataName", "FrameSides", "Color", "DropDownCount", "ItemHeight", "ListWidth"}},
        {"search edit with its settings",
         [&](TmvEdit &e) {
             e.SetControlMode(cmSearch);
             e.SetFilterOperations(FilterOperationBit(foEqual) | FilterOperationBit(foLike));
             e.SetDataFieldSub(QStringLiteral("Farbe"));
             e.SetDataType(dtInteger);
             e.SetPrecision(4);
             e.SetValueUnit(QStringLiteral("kg"));
             e.SetTextFormat(QStringLiteral("#,##0"));
             e.SetDefaultValue(QStringLiteral("7"));
             e.SetAutoReplace(false);
             e.SetAutoBindField(false);
             e.SetTypeSensing(false);
             e.SetDefaultColors(false);
             e.SetDropDownOnClick(true);
             e.SetHideCurrencyUnit(true);
             e.SetReadOnly(true);
             e.SetMaxHistroyItems(20);
             e.SetPermanentValidate(true);
             e.SetAllowEditing(false);
             e.SetPublishMode(pmPublished);
             e.SetPublishColor(clRed);
             e.Properties().SetAutoMarkContent(true);
             e.Properties().SetAutoTrimText(true);
             e.Properties().SetAutoCaseTextMode(cmAllWordsUpperCase);
             e.Properties().SetIsThemed(true);
             e.SetBorderStyle(TNCEBorderStyle::bsSingle);
             e.SetCtl3D(false);
             e.SetButtonGlyph(&glyph);
         },
         {"ControlMode",
          "FilterOperations",
          "DataFieldSub",
          "Precision",
          "ValueUnit",
          "TextFormat",
          "DefaultValue",
          "AutoReplace",
          "AutoBindField",
          "TypeSensing",
          "DefaultColors",
          "DropDownOnClick",
          "HideCurrencyUnit",
          "ReadOnly",
          "MaxHistroyItems",
          "PermanentValidate",
          "AllowEditing",
          "PublishMode",
          "PublishColor",
          "Properties.AutoMarkContent",
          "Properties.AutoTrimText",
          "Properties.AutoCaseTextMode",
          "Properties.IsThemed",
          "BorderStyle",
          "Ctl3D",
          "Glyph"}},
        {"multi-line edit, right aligned",
         [&](TmvEdit &e) {
             e.SetAlignment(taRightJustify);
             e.SetMaxLines(3);
         },
         {"Alignment", "MaxLines"}},
        {"user button with type-ahead",
         [&](TmvEdit &e) {
             e.SetControlType(ctUser);
             e.SetAutoExpand(true);
             e.SetExplicitCurrency(QStringLiteral("EUR"));
         },
         {"ControlType", "AutoExpand", "ExplicitCurrency"}},
        {"disabled and hidden",
         [&](TmvEdit &e) {
             e.setEnabled(false);
             e.setVisible(false);
         },
         {"Enabled", "Visible"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TmvEdit edit;
        c.setUp(edit);
        const QStringList names = writtenNames<TmvEdit>(edit);
        for (const QString &name : c.written)
            EXPECT_TRUE(names.contains(name)) << name.toStdString();
        // Fresh and with defaults, so each value that agrees with the changed original has come
        // through the stream.
        TmvEdit copy;
        copyByStream(edit, copy);
        // Comparing the whole state and not only the listed names also catches a property that
        // changes another one while loading.
        EXPECT_EQ(streamedState(copy), streamedState(edit));
    }
}

TEST(EditStreaming, ResolvesTheListSourceByItsNameWhenLoaded)
{
    TPIStringList kinds;
    kinds.setObjectName(QStringLiteral("plStreamKinds"));
    TmvEdit edit;
    edit.SetPopupData(&kinds);
    // Setting the object also sets the name, and that name is what the stream carries.
    EXPECT_EQ(edit.PopupDataName(), QStringLiteral("plStreamKinds"));
    TmvEdit copy;
    copyByStream(edit, copy);
    // The copy was never given the pointer. It found the same object by name, so the source has to
    // be alive when the copy is loaded.
    EXPECT_EQ(copy.PopupData(), &kinds);
}

TEST(EditStreaming, DefaultsAndNeverStoredPropertiesAreNotWritten)
{
    // Without a controller an enabled edit's colour is always stored; nothing else of a fresh edit.
    TmvEdit edit;
    EXPECT_EQ(writtenNames<TmvEdit>(edit), QStringList{QStringLiteral("Color")});
    TmvSmallEdit small;
    // The expectation depends on the sides the shared controller hands out. The bottom alone is
    // the default and not written; other sides add exactly this one name.
    const QStringList expected =
        small.FrameSides() != sdBottom ? QStringList{QStringLiteral("FrameSides")} : QStringList();
    EXPECT_EQ(writtenNames(small), expected);

    // A value set back to its default is not written either.
    edit.SetPrecision(5);
    // The value decides whether a property is written, not whether it was ever set: two decimals
    // and a length of 0 are the defaults.
    edit.SetPrecision(2);
    edit.SetMaxLength(10);
    edit.SetMaxLength(0);
    EXPECT_EQ(writtenNames<TmvEdit>(edit), QStringList{QStringLiteral("Color")});

    // The glyph travels as the binary "Glyph"; the source as its name; size and parent colour never.
    TPIStringList kinds;
    kinds.setObjectName(QStringLiteral("plStreamKinds"));
    QImage glyph(4, 4, QImage::Format_ARGB32);
    glyph.fill(Qt::blue);
    edit.SetButtonGlyph(&glyph);
    edit.SetPopupData(&kinds);
    // Set on both edits together with the size flag on the compact one, so that their absence from
    // the stream is not just due to default values.
    edit.SetParentColor(true);
    small.SetAutoSize(true);
    small.SetParentColor(true);
    small.SetButtonGlyph(&glyph);
    for (const QStringList &names : {writtenNames<TmvEdit>(edit), writtenNames(small)}) {
        EXPECT_TRUE(names.contains(QStringLiteral("Glyph")));
        for (const char *never : {"ButtonGlyph", "AutoSize", "ParentColor", "PopupData"})
            EXPECT_FALSE(names.contains(QLatin1String(never))) << never;
    }
    // Only the full edit was given a source, so only its stream is asked for the name.
    EXPECT_TRUE(writtenNames<TmvEdit>(edit).contains(QStringLiteral("PopupDataName")));
}

TEST(EditStreaming, ValueOfAnotherTypeIsRefusedAndAssignsNothing)
{
    struct Case {
        const char *name;
        // Gets the property name and writes it with a value of its own choice, so each row can
        // pick a wrong kind of value.
        std::function<void(ComponentWriter &, const QString &)> write;
    };
    // The rows cover values of another type, unknown value names, and numbers out of range. For
    // MaxLength, 1 << 40 is a proper integer but does not fit 32 bits.
    const std::vector<Case> cases = {
        {"DataField", [](ComponentWriter &w, const QString &n) { w.writeIntegerProperty(n, 5); }},
        {"DataType", [](ComponentWriter &w, const QString &n) { w.writeStringProperty(n, "dtDouble"); }},
        {"DataType", [](ComponentWriter &w, const QString &n) { w.writeIdentProperty(n, "dtBlob"); }},
        {"FormatType", [](ComponentWriter &w, const QString &n) { w.writeIntegerProperty(n, 12); }},
        {"ControlType", [](ComponentWriter &w, const QString &n) { w.writeBooleanProperty(n, true); }},
        {"ControlMode", [](ComponentWriter &w, const QString &n) { w.writeIdentProperty(n, "cmOff"); }},
        {"AllowNull", [](ComponentWriter &w, const QString &n) { w.writeIntegerProperty(n, 0); }},
        {"LimitToList", [](ComponentWriter &w, const QString &n) { w.writeIdentProperty(n, "Ja"); }},
        {"MaxLength", [](ComponentWriter &w, const QString &n) { w.writeStringProperty(n, "12"); }},
        {"MaxLength",
         [](ComponentWriter &w, const QString &n) { w.writeIntegerProperty(n, int64_t(1) << 40); }},
        {"Precision",
         [](ComponentWriter &w, const QString &n) {
             // The name and the value are written separately here to give an integer property the
             // fraction 2.5, which must be refused and not rounded.
             w.writePropName(n);
             w.writeDouble(2.5);
         }},
        {"Items", [](ComponentWriter &w, const QString &n) { w.writeStringProperty(n, "eins"); }},
        {"Items",
         [](ComponentWriter &w, const QString &n) {
             // The list itself is of the right kind, but its entry is a number where a text
             // belongs.
             w.writePropName(n);
             w.writeListBegin();
             w.writeInteger(1);
             w.writeListEnd();
         }},
        {"FilterOperations",
         [](ComponentWriter &w, const QString &n) { w.writeIdentProperty(n, "foEqual"); }},
        {"FilterOperations",
         [](ComponentWriter &w, const QString &n) {
             // A set is its value type, then the element names, then an empty string as the end.
             // foLike is valid and foMaybe is not, so the refusal must not leave foLike behind in
             // the edit.
             w.writePropName(n);
             w.writeValueType(TValueType::vaSet);
             w.writeStr("foLike");
             w.writeStr("foMaybe");
             w.writeStr(QString());
         }},
        {"PopupDataName", [](ComponentWriter &w, const QString &n) { w.writeBooleanProperty(n, false); }},
        {"PublishColor", [](ComponentWriter &w, const QString &n) { w.writeStringProperty(n, "clRed"); }},
        {"Properties.AutoTrimText",
         [](ComponentWriter &w, const QString &n) { w.writeIntegerProperty(n, 1); }},
        {"Properties.AutoCaseTextMode",
         [](ComponentWriter &w, const QString &n) { w.writeIdentProperty(n, "cmOnline"); }},
        {"Glyph", [](ComponentWriter &w, const QString &n) { w.writeStringProperty(n, "PNG"); }},
        {"DropDownCount", [](ComponentWriter &w, const QString &n) { w.writeStringProperty(n, "8"); }},
        {"BorderStyle", [](ComponentWriter &w, const QString &n) { w.writeIdentProperty(n, "bsDouble"); }},
        {"Visible", [](ComponentWriter &w, const QString &n) { w.writeStringProperty(n, "False"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TmvEdit edit;
        // Taken before the load, so the comparison after the exception shows that no part of the
        // refused value was assigned.
        const std::string before = streamedState(edit);
        EXPECT_THROW(loadEdit(edit, [&](ComponentWriter &w) { c.write(w, QLatin1String(c.name)); }),
                     EReadError);
        EXPECT_EQ(streamedState(edit), before);
    }
}

TEST(EditStreaming, CompactEditRefusesWhatOnlyTheFullEditPublishes)
{
    // The same integer is written for all of them, but the value does not matter: the compact edit
    // refuses these names because it does not publish them.
    for (const char *name : {"Items", "DropDownCount", "ListWidth", "ItemHeight", "BorderStyle", "Ctl3D"}) {
        SCOPED_TRACE(name);
        TmvSmallEdit small;
        EXPECT_THROW(
            loadEdit(small, [&](ComponentWriter &w) { w.writeIntegerProperty(QLatin1String(name), 1); }),
            EReadError);
    }
}

TEST(EditStreaming, CompactEditStoresAnchorsAndFilterOperationsByItsRules)
{
    // Outlives the edits made in the loop; each edit leaves it again at the end of its case.
    TControlUnit unit;
    struct Case {
        const char *what;
        std::function<void(TmvSmallEdit &)> setUp;
        bool anchorsStored;
        bool operationsStored;
    };
    const std::vector<Case> cases = {
        {"fresh", [](TmvSmallEdit &) {}, false, false},
        {"anchored left and top", [](TmvSmallEdit &e) { e.SetAnchors(akLeft | akTop); }, true, false},
        {"anchored on all sides", [](TmvSmallEdit &e) { e.SetAnchors(akLeft | akTop | akRight | akBottom); },
         true, false},
        {"online with operations", [](TmvSmallEdit &e) { e.SetFilterOperations(FilterOperationBit(foLike)); },
         false, false},
        {"search without a unit, no operations", [](TmvSmallEdit &e) { e.SetControlMode(cmSearch); }, false,
         true},
        {"search without a unit, all operations",
         [](TmvSmallEdit &e) {
             e.SetControlMode(cmSearch);
             e.SetFilterOperations(AllFilterOperations);
         },
         false, true},
        {"search with a unit, all operations",
         [&](TmvSmallEdit &e) {
             // Joining a unit takes the unit's mode: the mode comes after.
             e.SetControlUnit(&unit);
             e.SetControlMode(cmSearch);
         },
         false, false},
        {"search with a unit, some operations",
         [&](TmvSmallEdit &e) {
             // Joining a unit takes the unit's mode: the mode comes after.
             e.SetControlUnit(&unit);
             e.SetControlMode(cmSearch);
             e.SetFilterOperations(FilterOperationBit(foEqual) | FilterOperationBit(foBetween));
         },
         false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TmvSmallEdit edit;
        c.setUp(edit);
        const QStringList names = writtenNames(edit);
        EXPECT_EQ(names.contains(QStringLiteral("Anchors")), c.anchorsStored);
        EXPECT_EQ(names.contains(QStringLiteral("FilterOperations")), c.operationsStored);

        TmvSmallEdit copy;
        // The copy starts with a set of its own. A stored empty set must clear it, which could not
        // be seen on a copy that was empty from the start.
        copy.SetFilterOperations(FilterOperationBit(foSet));
        copyByStream(edit, copy);
        EXPECT_EQ(copy.Anchors(), edit.Anchors());
        EXPECT_EQ(copy.ControlMode(), edit.ControlMode());
        // A stored set replaces the copy's, the empty one included.
        if (c.operationsStored) {
            // Compared only when the set was stored; otherwise the stream holds nothing that would
            // replace the one the copy started with.
            EXPECT_EQ(copy.FilterOperations(), edit.FilterOperations());
        }
        edit.SetControlUnit(nullptr);
    }
}

// ---- Module
// -------------------------------------------------------------------------------------------------

TEST(NewEditModule, RegistersTheClassesInOrderAndCreatesThePreferences)
{
    const QStringList names = RegisteredClassNames();
    const char *expected[] = {"TmvFormsImageList", "TmvSmallEdit",  "TmvEdit", "TmvSmallPanel",
                              "TmvPanel",          "TmvSmallLabel", "TmvLabel"};
    // Each class must stand after the one before, with others allowed in between. A missing class
    // fails as well, since indexOf gives -1, which is never greater than previous.
    int previous = -1;
    for (const char *name : expected) {
        const int index = names.indexOf(QLatin1String(name));
        EXPECT_GT(index, previous) << name;
        previous = index;
    }
    // Created without a parent, so the pointer owns the object and deletes it at the end of the
    // test.
    std::unique_ptr<QObject> created(CreateRegisteredObject(QStringLiteral("TmvSmallEdit"), nullptr));
    ASSERT_NE(qobject_cast<TmvSmallEdit *>(created.get()), nullptr);

    ASSERT_NE(mvInputPreferences, nullptr);
    // Without a parent, no other object deletes the preferences; finishing the module is what
    // clears the pointer below.
    EXPECT_EQ(mvInputPreferences->parent(), nullptr);

    // Finishing takes the classes out of the registry and the preferences away. The start that
    // follows checks that both come back, and tests that run later in the same process need them.
    finishNewEdit();
    EXPECT_EQ(mvInputPreferences, nullptr);
    EXPECT_EQ(GetClass(QStringLiteral("TmvEdit")), nullptr);
    startNewEdit();
    EXPECT_NE(mvInputPreferences, nullptr);
    EXPECT_NE(GetClass(QStringLiteral("TmvEdit")), nullptr);
}
