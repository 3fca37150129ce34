#include "controls/mvcNewEdit.h"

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

#include <memory>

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

    QWidget form;
    TEdit *edit = nullptr;
    QLineEdit *other = nullptr;
};

// Reads hand-written properties into an edit as a form load would.
void loadEdit(TmvCustomEdit &AEdit, const std::function<void(ComponentWriter &)> &AWrite)
{
    MemoryStream out;
    ComponentWriter writer(out);
    AWrite(writer);
    MemoryStream in(out.bytes());
    ComponentClassFactory factory;
    ComponentReader reader(in, factory);
    AEdit.ReadProperties(reader);
}

// The names an edit writes.
QStringList writtenNames(const TmvCustomEdit &AEdit)
{
    MemoryStream out;
    ComponentWriter writer(out);
    AEdit.WriteProperties(writer);
    MemoryStream in(out.bytes());
    ComponentClassFactory factory;
    ComponentReader reader(in, factory);
    QStringList names;
    TmvSmallEdit sink;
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
    return AWidget->grab().toImage().pixel(x, y);
}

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
    other.SetName(QStringLiteral("fcSmallEditTest"));
    TmvSmallEdit edit;
    edit.SetFrameControllerName(QStringLiteral("fcSmallEditTest"));
    EXPECT_EQ(edit.FrameController(), EditsFrameController());
    edit.SetFrameControllerName(QString());
    EXPECT_EQ(edit.FrameController(), EditsFrameController());

    // The published edit follows the name.
    TmvEdit plain;
    EXPECT_EQ(plain.FrameController(), nullptr);
    plain.SetFrameControllerName(QStringLiteral("fcSmallEditTest"));
    EXPECT_EQ(plain.FrameController(), &other);
    plain.SetFrameControllerName(QStringLiteral("fcUnbekannt"));
    EXPECT_EQ(plain.FrameController(), &other);
    plain.SetFrameControllerName(QString());
    EXPECT_EQ(plain.FrameController(), nullptr);
}

TEST(SmallEdit, ControllerThatGoesAwayIsForgotten)
{
    TmvEdit edit;
    {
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
    EXPECT_EQ(f.edit->Color(), edits->FocusSearchColor());
    f.focusOther();
    EXPECT_EQ(f.edit->Color(), edits->SearchColor());
}

TEST(SmallEdit, ReadOnlyShowsTheReadOnlyColours)
{
    FramedEditForm<TmvSmallEdit> f;
    loadEdit(*f.edit, [](ComponentWriter &) {});
    ASSERT_TRUE(f.showActive());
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
    TControlUnit unit;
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
        f.edit->SetFrameController(&controller);
        f.edit->ApplyFrameControllerColors(true);
        ASSERT_TRUE(f.showActive());
    }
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
        f.focusOther();
        edit->SetErrorType(etNone);
        edit->SetReadOnly(false);
        edit->SetControlMode(c.search ? cmSearch : cmOnline);
        edit->setFocusPolicy(c.tabStop ? Qt::StrongFocus : Qt::ClickFocus);
        edit->SetReadOnly(c.readOnly);
        edit->SetErrorType(c.error ? etParse : etNone);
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
    f.edit->SetControlMode(cmSearch);
    EXPECT_EQ(f.edit->DisabledColor(), TColor(0x000007));
    f.edit->setEnabled(false);
    EXPECT_EQ(f.edit->Color(), TColor(0x000007));
}

TEST_F(StateColours, ColourFromOutsideInSearchModeBecomesTheSearchColour)
{
    f.edit->SetControlMode(cmSearch);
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
    EXPECT_FALSE(edit.IsFocusColorStored());
    EXPECT_TRUE(edit.IsColorStored());
    edit.SetFocusColor(clAqua);
    edit.SetColor(clLime);
    EXPECT_EQ(edit.FocusColor(), clAqua);
    EXPECT_TRUE(edit.IsFocusColorStored());
    edit.setEnabled(false);
    EXPECT_FALSE(edit.IsColorStored());

    TmvSmallEdit small;
    EXPECT_FALSE(small.IsColorStored());
    EXPECT_FALSE(small.IsFocusColorStored());
}

TEST(EditColours, ParentColourIsFollowed)
{
    TRzCustomPanel panel;
    panel.SetColor(clAqua);
    auto *edit = new TmvEdit(&panel);
    edit->SetParentColor(true);
    EXPECT_EQ(edit->Color(), clAqua);
    EXPECT_EQ(edit->FocusColor(), clAqua);
    panel.SetColor(clYellow);
    EXPECT_EQ(edit->Color(), clYellow);
    EXPECT_EQ(edit->NormalColor(), clYellow);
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
    PaintCounter paints(f.edit);
    f.edit->SetFrameColor(clBlue);
    f.edit->SetFrameColor(clLime);
    f.edit->SetFrameColor(clFuchsia);
    f.edit->SetFrameColor(clFuchsia); // unchanged: no request
    EXPECT_EQ(f.edit->PendingFrameRepaints(), 3);
    EXPECT_EQ(paints.count, 0);
    QCoreApplication::sendPostedEvents(f.edit, UM_MV_REPAINTFRAME);
    EXPECT_EQ(paints.count, 1);
    EXPECT_EQ(f.edit->PendingFrameRepaints(), 0);
    QCoreApplication::sendPostedEvents(f.edit, UM_MV_REPAINTFRAME);
    EXPECT_EQ(paints.count, 1);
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
    const int textLeft = edit.ClientRect().left();
    const int textBottom = edit.ClientRect().bottom();
    EXPECT_EQ(edit.PublishBarOffset(), 0);
    EXPECT_EQ(pixel(&edit, 0, 5), rgbOf(clRed));
    EXPECT_EQ(pixel(&edit, 60, 20), rgbOf(RGBColor(10, 20, 30)));

    edit.SetFrameSides(sdLeft);
    EXPECT_EQ(edit.FrameWidth(sdLeft), 1);
    EXPECT_EQ(edit.FrameWidth(sdBottom), 0);
    EXPECT_EQ(edit.PublishBarOffset(), 1);
    EXPECT_EQ(edit.ClientRect().left(), textLeft + 1);
    EXPECT_EQ(edit.ClientRect().bottom(), textBottom + 1);
    EXPECT_EQ(pixel(&edit, 0, 5), rgbOf(RGBColor(10, 20, 30)));
    EXPECT_EQ(pixel(&edit, 1, 5), rgbOf(clRed));
    EXPECT_EQ(pixel(&edit, 2, 5), rgbOf(clRed));
    EXPECT_EQ(pixel(&edit, 3, 5), rgbOf(clWhite));
    EXPECT_EQ(pixel(&edit, 60, 20), rgbOf(clWhite));

    // A wider style takes more room; an invisible frame is not drawn.
    edit.SetFrameStyle(fsGroove);
    EXPECT_EQ(edit.FrameWidth(sdLeft), 2);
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
    edit->SetFrameVisible(false);
    edit->SetFrameHotTrack(true);
    EXPECT_TRUE(edit->FrameVisible());
    EXPECT_EQ(edit->FrameSides(), TSides(sdAllSides));
    ASSERT_TRUE(f.showActive());

    int entered = 0;
    int left = 0;
    edit->OnMouseEnter = [&](QObject *Sender) { entered += Sender == edit; };
    edit->OnMouseLeave = [&](QObject *Sender) { left += Sender == edit; };
    const QPointF inside(5, 5);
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
    EXPECT_THROW(loadEdit(edit,
                          [](ComponentWriter &w) {
                              w.writeIdentProperty(QStringLiteral("FrameStyle"), QStringLiteral("fsWavy"));
                          }),
                 EReadError);
}

// ---- Module
// -------------------------------------------------------------------------------------------------

TEST(NewEditModule, RegistersTheClassesInOrderAndCreatesThePreferences)
{
    const QStringList names = RegisteredClassNames();
    const char *expected[] = {"TmvFormsImageList", "TmvSmallEdit",  "TmvEdit", "TmvSmallPanel",
                              "TmvPanel",          "TmvSmallLabel", "TmvLabel"};
    int previous = -1;
    for (const char *name : expected) {
        const int index = names.indexOf(QLatin1String(name));
        EXPECT_GT(index, previous) << name;
        previous = index;
    }
    std::unique_ptr<QObject> created(CreateRegisteredObject(QStringLiteral("TmvSmallEdit"), nullptr));
    ASSERT_NE(qobject_cast<TmvSmallEdit *>(created.get()), nullptr);

    ASSERT_NE(mvInputPreferences, nullptr);
    EXPECT_EQ(mvInputPreferences->parent(), nullptr);

    finishNewEdit();
    EXPECT_EQ(mvInputPreferences, nullptr);
    EXPECT_EQ(GetClass(QStringLiteral("TmvEdit")), nullptr);
    startNewEdit();
    EXPECT_NE(mvInputPreferences, nullptr);
    EXPECT_NE(GetClass(QStringLiteral("TmvEdit")), nullptr);
}
