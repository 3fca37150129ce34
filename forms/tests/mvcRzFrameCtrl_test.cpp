/*
 * Checks frame controllers, which hold framing colours and styles under a name and tell attached
 * controls about changes, and the global pointer to the forms image list. The four start
 * controllers are compared with a table, while fresh ones are driven through their colour setters
 * with a recording control attached. The name registry and FormsImageList outlive a single test,
 * so a test has to leave both as it found them. Otherwise the final list of names, or the null
 * pointer expected before the first image list, no longer matches.
 */
#include "forms/mvcRzFrameCtrl.h"

#include "forms/mvcFormsImageList.h"
#include "forms/mvcImageList.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace mv;

// A control attached to a controller that records what it is told.
class FramedControl : public QObject, public IRzCustomFramingNotification {
    Q_OBJECT

public:
    // One entry per notification in order of arrival, so the size tells how often the control was
    // told and the values tell with which kind.
    std::vector<int> kinds;
    void CustomFramingChanged(int AUpdateKind) override { kinds.push_back(AUpdateKind); }
};

// Expected settings of one start controller, filled by position in the suite below. The colours
// share one type, so two swapped values in a row still compile and only show up as a failed
// comparison.
struct StartController {
    const char *name;
    TColor color;
    TColor focusColor;
    TColor frameColor;
    TColor frameHotColor;
    TFrameStyle frameHotStyle;
    bool frameHotTrack;
    TSides frameSides;
};

class StartControllers : public ::testing::TestWithParam<StartController> {};

TEST_P(StartControllers, CreatedWithTheirSettings)
{
    const StartController &c = GetParam();
    TmvFrameController *controller = FindFrameController(QString::fromLatin1(c.name));
    // A fatal check, because the lines below dereference the pointer.
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->Registered());
    EXPECT_EQ(controller->Name(), QString::fromLatin1(c.name));
    EXPECT_EQ(controller->Color(), c.color);
    EXPECT_EQ(controller->FocusColor(), c.focusColor);
    EXPECT_EQ(controller->FrameColor(), c.frameColor);
    EXPECT_EQ(controller->FrameHotColor(), c.frameHotColor);
    EXPECT_EQ(controller->FrameHotStyle(), c.frameHotStyle);
    EXPECT_EQ(controller->FrameHotTrack(), c.frameHotTrack);
    EXPECT_EQ(controller->FrameSides(), c.frameSides);
    EXPECT_TRUE(controller->FrameVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Names, StartControllers,
    ::testing::Values(
        StartController{"fcEdits", 0xF1F5F5, 0xFFFFFF, 0xCFCFCF, 0xDCA6A5, fsFlat, true, sdBottom},
        StartController{"fcLabels", 0xDEE2E4, 0xDEE2E4, 0xCFCFCF, 0xC7BABA, fsFlatBold, false, sdBottom},
        StartController{"fcPanels", 0xDEE2E4, 0xFFFFFF, 0xD3D9DC, 0xDCA6A5, fsNone, true, sdAllSides},
        StartController{"fcHeader", 0xE3E8EA, 0xFFFFFF, 0xC4C4C4, 0xDCA6A5, fsFlatBold, true, sdBottom}));

TEST(FrameControllers, EditsControllerColoursAndGlobals)
{
    TmvFrameController *edits = EditsFrameController();
    // The name is fcEdits, so this lookup succeeds only if case is ignored. The accessor must
    // return the registered object itself.
    ASSERT_EQ(edits, FindFrameController(QStringLiteral("FCEDITS")));
    EXPECT_EQ(edits->SearchColor(), 0xFFFFE0);
    EXPECT_EQ(edits->FocusErrorColor(), 0xE8F0FD);
    EXPECT_EQ(edits->ErrorColor(), 0xD7DBFD);
    EXPECT_EQ(edits->ReadOnlyColor(), 0xEBDDDA);
    EXPECT_EQ(edits->FocusReadOnlyColor(), 0xF3EFED);
    EXPECT_EQ(LabelsFrameController()->Name(), QStringLiteral("fcLabels"));
    EXPECT_EQ(PanelsFrameController()->Name(), QStringLiteral("fcPanels"));
    EXPECT_EQ(HeaderFrameController()->Name(), QStringLiteral("fcHeader"));
}

TEST(FrameControllers, NewControllerDefaults)
{
    // Has no name yet and therefore stays out of the registry.
    TmvFrameController controller;
    EXPECT_FALSE(controller.Registered());
    EXPECT_EQ(controller.FocusSearchColor(), clWindow);
    EXPECT_EQ(controller.DisabledSearchColor(), clBtnFace);
    EXPECT_EQ(controller.ReadOnlySearchColor(), clInfoBk);
    EXPECT_EQ(controller.SearchColor(), clWindow);
    EXPECT_EQ(controller.FocusReadOnlyColor(), clInfoBk);
    EXPECT_EQ(controller.ErrorColor(), 0xE0E0FF);
    EXPECT_EQ(controller.FocusErrorColor(), 0xE0E0FF);
    EXPECT_EQ(controller.NoTabStopColor(), 0xBBEEFD);
    EXPECT_EQ(controller.FocusNoTabStopColor(), 0xD6F5FE);
}

struct SetterCase {
    const char *name;
    std::function<void(TmvFrameController &, TColor)> set;
    std::function<TColor(const TmvFrameController &)> get;
    // The value CustomFramingChanged must receive after a change. It depends on the colour:
    // SearchColor sends 0, FocusSearchColor 1, ReadOnlySearchColor 3 and the other six send 2.
    int kind;
};

class ControllerSetters : public ::testing::TestWithParam<SetterCase> {};

TEST_P(ControllerSetters, AChangeUpdatesTheControlsOnce)
{
    const SetterCase &c = GetParam();
    TmvFrameController controller;
    FramedControl control;
    controller.AddControl(&control);
    controller.AddControl(&control); // attached once
    // If the second AddControl made another entry, the single change below would arrive twice and
    // kinds would hold two values.
    EXPECT_EQ(controller.ControlCount(), 1);
    const TColor current = c.get(controller);
    c.set(controller, current); // unchanged: nothing
    EXPECT_TRUE(control.kinds.empty()) << c.name;
    // Has to differ from the default of each colour in the suite, because setting an equal value
    // sends nothing.
    c.set(controller, 0x123456);
    EXPECT_EQ(c.get(controller), 0x123456) << c.name;
    EXPECT_EQ(control.kinds, (std::vector<int>{c.kind})) << c.name;
    controller.RemoveControl(&control);
    // Another new value, so that only the removal can explain why the count stays at 1.
    c.set(controller, 0x654321);
    EXPECT_EQ(control.kinds.size(), 1u) << c.name;
}

// Builds a row from a property name: MV_SETTER(ErrorColor, 2) becomes the text "ErrorColor", a
// call of SetErrorColor(v), a call of ErrorColor() and the kind 2. It relies on the setter being
// named Set plus the getter's name.
#define MV_SETTER(Name, kind)                                                                                \
    SetterCase                                                                                               \
    {                                                                                                        \
#Name, [](TmvFrameController & c,                                                                    \
                  TColor v) { c.Set##Name(v); }, [](const TmvFrameController &c) { return c.Name(); }, kind  \
    }

INSTANTIATE_TEST_SUITE_P(Colours, ControllerSetters,
                         ::testing::Values(MV_SETTER(SearchColor, 0), MV_SETTER(FocusSearchColor, 1),
                                           MV_SETTER(ReadOnlySearchColor, 3),
                                           MV_SETTER(DisabledSearchColor, 2), MV_SETTER(ErrorColor, 2),
                                           MV_SETTER(FocusErrorColor, 2), MV_SETTER(FocusReadOnlyColor, 2),
                                           MV_SETTER(FocusNoTabStopColor, 2), MV_SETTER(NoTabStopColor, 2)));

TEST(FrameControllers, NamesInTheRegistry)
{
    {
        TmvFrameController first;
        first.SetName(QStringLiteral("fcTest"));
        EXPECT_TRUE(first.Registered());
        EXPECT_EQ(FindFrameController(QStringLiteral("fctest")), &first);

        TmvFrameController second;
        second.SetName(QStringLiteral("fcTest")); // taken: stays out
        EXPECT_FALSE(second.Registered());
        EXPECT_EQ(FindFrameController(QStringLiteral("fcTest")), &first);

        // Renaming frees the old name, but second, which asked for it earlier, does not move up:
        // fcTest is found nowhere until someone sets it again.
        first.SetName(QStringLiteral("fcAnders"));
        EXPECT_EQ(FindFrameController(QStringLiteral("fcTest")), nullptr);
        EXPECT_EQ(FindFrameController(QStringLiteral("fcAnders")), &first);
        first.setObjectName(QString()); // an empty name is not registered
        EXPECT_FALSE(first.Registered());
        EXPECT_EQ(FindFrameController(QStringLiteral("fcAnders")), nullptr);

        // Registered when the block ends, so the lookup after the block shows that destruction
        // removes the entry.
        second.SetName(QStringLiteral("fcZweiter"));
        EXPECT_TRUE(second.Registered());
    }
    EXPECT_EQ(FindFrameController(QStringLiteral("fcZweiter")), nullptr);
    // Compared in order: the names come back alphabetically, with fcHeader second although the
    // table above has it last.
    EXPECT_EQ(RegisteredFrameControllerNames(),
              (QStringList{QStringLiteral("fcEdits"), QStringLiteral("fcHeader"), QStringLiteral("fcLabels"),
                           QStringLiteral("fcPanels")}));
}

TEST(FormsImageList, TheLastCreatedListIsTheFormsImageList)
{
    EXPECT_EQ(FormsImageList, nullptr);
    auto *first = new TmvFormsImageList;
    EXPECT_EQ(FormsImageList, first);
    auto *second = new TmvFormsPNGImageList;
    EXPECT_EQ(FormsImageList, second);
    // Deleted while second is current; the other order would not show that a list clears the
    // global only when it is the one pointed to.
    delete first; // not the current one: unchanged
    EXPECT_EQ(FormsImageList, second);
    delete second;
    EXPECT_EQ(FormsImageList, nullptr);
}

} // namespace

#include "mvcRzFrameCtrl_test.moc"
