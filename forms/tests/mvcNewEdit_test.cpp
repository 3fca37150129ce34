#include "forms/mvcNewEdit.h"

#include "base/mvuCaptionTerms.h"
#include "forms/mvcImageList.h"
#include "forms/tests/PaintTestSupport.h"
#include "platform/rtl/Stream.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace mv;
using mv::testing::inkRows;
using mv::testing::rendered;
using mv::testing::testFont;

const QColor Ground(Qt::magenta);

QSize textSize(const QString &AText)
{
    return QFontMetrics(testFont())
        .boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, AText)
        .size();
}

class Recorder : public QObject {
public:
    int clicks = 0;
    void onClick(QObject *) { ++clicks; }
};

// A frame controller of the test's own, registered under its name while it lives.
class OwnController : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller = std::make_unique<TmvFrameController>();
        controller->SetName(QStringLiteral("fcNewEditTest"));
        ASSERT_TRUE(controller->Registered());
    }

    std::unique_ptr<TmvFrameController> controller;
};

// ---- Labels: properties and frame controllers ------------------------------------------------------------

TEST(CustomLabel, Defaults)
{
    TmvLabel label;
    EXPECT_EQ(label.BevelWidth(), 1);
    EXPECT_EQ(label.BorderInner(), fsNone);
    EXPECT_EQ(label.BorderOuter(), fsNone);
    EXPECT_EQ(label.BorderSides(), sdAllSides);
    EXPECT_EQ(label.BorderColor(), clBtnFace);
    EXPECT_EQ(label.BorderHighlight(), clBtnHighlight);
    EXPECT_EQ(label.BorderShadow(), clBtnShadow);
    EXPECT_EQ(label.BorderWidth(), 0);
    EXPECT_EQ(label.CondenseCaption(), ccNone);
    EXPECT_EQ(label.FlatColor(), clBtnShadow);
    EXPECT_EQ(label.FlatColorAdjustment(), 30);
    EXPECT_EQ(label.GetLayout(), tlTop);
    EXPECT_FALSE(label.LightTextStyle());
    EXPECT_EQ(label.HighlightColor(), clBtnHighlight);
    EXPECT_EQ(label.Color(), clBtnFace);
    EXPECT_TRUE(label.ParentColor());
    EXPECT_FALSE(label.Transparent());
    EXPECT_TRUE(label.AutoAdjust());
    EXPECT_TRUE(label.AutoSize());
    EXPECT_TRUE(label.FrameControllerName().isEmpty());
    EXPECT_EQ(label.FrameController(), nullptr);
}

TEST(SmallLabel, CompactSettingsAndTheLabelsController)
{
    TmvSmallLabel label;
    EXPECT_EQ(label.BorderOuter(), fsFlat);
    EXPECT_EQ(label.BorderSides(), sdBottom);
    EXPECT_EQ(label.BorderHighlight(), clWhite);
    EXPECT_EQ(label.BorderShadow(), RGBColor(180, 175, 164));
    EXPECT_EQ(label.FlatColor(), RGBColor(207, 207, 207));
    EXPECT_EQ(label.FlatColorAdjustment(), 0);
    EXPECT_EQ(label.Color(), RGBColor(228, 226, 222));
    EXPECT_FALSE(label.ParentColor());
    EXPECT_FALSE(label.AutoSize());
    EXPECT_EQ(label.geometry(), QRect(32, 0, 64, 16));
    ASSERT_NE(LabelsFrameController(), nullptr);
    EXPECT_EQ(label.FrameController(), LabelsFrameController());
    EXPECT_EQ(label.FrameControllerName(), QStringLiteral("fcLabels"));
}

TEST_F(OwnController, SmallLabelIgnoresTheNameItIsGiven)
{
    TmvSmallLabel label;
    label.SetFrameControllerName(QStringLiteral("fcNewEditTest"));
    EXPECT_EQ(label.FrameController(), LabelsFrameController());
    label.Loaded();
    EXPECT_EQ(label.FrameController(), LabelsFrameController());
}

TEST_F(OwnController, LabelResolvesItsControllerByName)
{
    TmvLabel label;
    label.SetFrameControllerName(QStringLiteral("FCNEWEDITTEST"));
    EXPECT_EQ(label.FrameController(), controller.get());
    EXPECT_EQ(label.FrameControllerName(), QStringLiteral("fcNewEditTest")); // the controller's own name
    EXPECT_EQ(controller->ControlCount(), 1);

    // An unknown name keeps the controller, an empty one drops it.
    label.SetFrameControllerName(QStringLiteral("fcUnbekannt"));
    EXPECT_EQ(label.FrameController(), controller.get());
    label.SetFrameControllerName(QString());
    EXPECT_EQ(label.FrameController(), nullptr);
    EXPECT_EQ(controller->ControlCount(), 0);
}

TEST_F(OwnController, SwitchingControllersMovesTheLabel)
{
    TmvLabel label;
    label.SetFrameController(controller.get());
    label.SetFrameController(HeaderFrameController());
    EXPECT_EQ(controller->ControlCount(), 0);
    EXPECT_EQ(label.FrameControllerName(), QStringLiteral("fcHeader"));
    label.SetFrameController(nullptr);
    EXPECT_EQ(label.FrameControllerName(), QStringLiteral("fcHeader"));
}

TEST_F(OwnController, DestroyedLabelLeavesItsController)
{
    auto label = std::make_unique<TmvLabel>();
    label->SetFrameController(controller.get());
    ASSERT_EQ(controller->ControlCount(), 1);
    label.reset();
    EXPECT_EQ(controller->ControlCount(), 0);
}

TEST_F(OwnController, RemovedControllerIsForgotten)
{
    TmvLabel label;
    label.SetFrameController(controller.get());
    controller.reset();
    EXPECT_EQ(label.FrameController(), nullptr);
    label.UpdateColors(); // nothing to take colours from
    EXPECT_EQ(label.FlatColorAdjustment(), 30);
}

TEST_F(OwnController, ColoursComeFromAVisibleControllerFrame)
{
    TmvLabel label;
    controller->SetColor(RGBColor(128, 64, 200));
    controller->SetFrameColor(RGBColor(10, 20, 30));
    controller->SetFrameSides(sdTop | sdBottom);
    controller->SetFrameStyle(fsGroove);
    label.SetFrameController(controller.get());

    label.UpdateColors(); // the frame is not visible yet
    EXPECT_EQ(label.BorderOuter(), fsNone);
    EXPECT_EQ(label.FlatColorAdjustment(), 30);

    controller->SetFrameVisible(true); // tells the label
    EXPECT_EQ(label.BorderOuter(), fsGroove);
    EXPECT_EQ(label.BorderSides(), sdTop | sdBottom);
    EXPECT_EQ(label.FlatColor(), RGBColor(10, 20, 30));
    EXPECT_EQ(label.FlatColorAdjustment(), 0);
    EXPECT_EQ(label.Color(), RGBColor(128, 64, 200));
    EXPECT_FALSE(label.ParentColor());
    EXPECT_EQ(label.BorderHighlight(), RGBColor(255, 255, 255));
    EXPECT_EQ(label.BorderShadow(), RGBColor(64, 32, 100));

    controller->SetColor(RGBColor(100, 100, 100));
    EXPECT_EQ(label.Color(), RGBColor(100, 100, 100));
    EXPECT_EQ(label.BorderShadow(), RGBColor(50, 50, 50));

    controller->SetParentColor(true);
    EXPECT_TRUE(label.ParentColor());
}

TEST_F(OwnController, LoadedResolvesTheNameAndAdjustsToTheFocusControl)
{
    QWidget form;
    auto *label = new TmvLabel(&form);
    auto *edit = new QLineEdit(&form);
    edit->setGeometry(100, 40, 120, 25);
    label->setGeometry(10, 5, 80, 17);
    label->SetFocusControl(edit);
    label->SetAutoAdjust(false);
    label->SetAutoAdjust(true);
    EXPECT_EQ(label->geometry(), QRect(10, 40, 80, 25));

    // The control moves: the label stays until AutoAdjust is applied again.
    edit->setGeometry(100, 70, 120, 30);
    EXPECT_EQ(label->geometry(), QRect(10, 40, 80, 25));
    label->Loaded();
    EXPECT_EQ(label->geometry(), QRect(10, 70, 80, 30));

    // Switched off, loading leaves the label where it is.
    label->SetAutoAdjust(false);
    edit->setGeometry(100, 10, 120, 20);
    label->Loaded();
    EXPECT_EQ(label->geometry(), QRect(10, 70, 80, 30));
}

// ---- Labels: text, size and painting ---------------------------------------------------------------------

TEST(CustomLabel, CondenseCaptionSwitchesAutoSizeOff)
{
    TmvLabel label;
    label.SetCondenseCaption(ccNone);
    EXPECT_TRUE(label.AutoSize());
    label.SetCondenseCaption(ccAtEnd);
    EXPECT_FALSE(label.AutoSize());
    label.SetAutoSize(true);
    label.SetCondenseCaption(ccWithinPath);
    EXPECT_FALSE(label.AutoSize());
}

struct CondenseCase {
    const char *name;
    TmvCondenseCaption condense;
    Qt::TextElideMode mode;
};

class LabelCondense : public ::testing::TestWithParam<CondenseCase> {};

TEST_P(LabelCondense, LongCaptionIsShortenedWithAnEllipsis)
{
    const QString caption = QStringLiteral("C:/Programme/Quarlen/Vorlagen/Kurzbericht.docx");
    auto make = [](const QString &text) {
        auto label = std::make_unique<TmvLabel>();
        label->setFont(testFont());
        label->SetAutoSize(false);
        label->resize(120, 16);
        label->SetColor(clWhite);
        label->SetCaption(text);
        return label;
    };
    auto condensed = make(caption);
    condensed->SetCondenseCaption(GetParam().condense);
    const QString shortened =
        QFontMetrics(testFont()).elidedText(caption, GetParam().mode, 120, Qt::TextShowMnemonic);
    ASSERT_NE(shortened, caption);
    EXPECT_EQ(rendered(*condensed), rendered(*make(shortened)));
    EXPECT_NE(rendered(*condensed), rendered(*make(caption)));
}

INSTANTIATE_TEST_SUITE_P(Kinds, LabelCondense,
                         ::testing::Values(CondenseCase{"AtEnd", ccAtEnd, Qt::ElideRight},
                                           CondenseCase{"WithinPath", ccWithinPath, Qt::ElideMiddle}),
                         [](const ::testing::TestParamInfo<CondenseCase> &info) {
                             return std::string(info.param.name);
                         });

struct BorderSizeCase {
    const char *name;
    TFrameStyle outer;
    int borderWidth;
    TFrameStyle inner;
    int bevelWidth;
    TSides sides;
    int left, top, right, bottom; // border growth per side
};

class LabelAutoSize : public ::testing::TestWithParam<BorderSizeCase> {};

TEST_P(LabelAutoSize, TextPlusTheBordersOfTheBorderedSides)
{
    const BorderSizeCase &c = GetParam();
    TmvLabel label;
    label.setFont(testFont());
    label.SetCaption(QStringLiteral("Nachname"));
    label.SetBevelWidth(c.bevelWidth);
    label.SetBorderOuter(c.outer);
    label.SetBorderWidth(c.borderWidth);
    label.SetBorderInner(c.inner);
    label.SetBorderSides(c.sides);
    const QSize text = textSize(QStringLiteral("Nachname"));
    EXPECT_EQ(label.size(), QSize(text.width() + c.left + c.right, text.height() + c.top + c.bottom));
}

INSTANTIATE_TEST_SUITE_P(
    Borders, LabelAutoSize,
    ::testing::Values(BorderSizeCase{"None", fsNone, 0, fsNone, 1, sdAllSides, 0, 0, 0, 0},
                      BorderSizeCase{"Flat", fsFlat, 0, fsNone, 1, sdAllSides, 1, 1, 1, 1},
                      BorderSizeCase{"FlatBottom", fsFlat, 0, fsNone, 1, sdBottom, 0, 0, 0, 1},
                      BorderSizeCase{"StatusBevel3", fsStatus, 0, fsNone, 3, sdLeft | sdTop, 3, 3, 0, 0},
                      BorderSizeCase{"Stacked", fsFlat, 2, fsLowered, 1, sdAllSides, 5, 5, 5, 5},
                      BorderSizeCase{"RaisedPopup", fsRaised, 1, fsPopup, 2, sdRight, 0, 0, 5, 0}),
    [](const ::testing::TestParamInfo<BorderSizeCase> &info) { return std::string(info.param.name); });

TEST(CustomLabel, RightAlignedAutoSizeKeepsTheRightEdge)
{
    QWidget form;
    auto *label = new TmvLabel(&form);
    label->setFont(testFont());
    label->SetAlignment(Qt::AlignRight);
    label->SetCaption(QStringLiteral("Ort"));
    label->move(200 - label->width(), 10);
    const int right = label->geometry().right();
    label->SetCaption(QStringLiteral("Ort und Postleitzahl"));
    EXPECT_EQ(label->geometry().right(), right);
    EXPECT_EQ(label->width(), textSize(QStringLiteral("Ort und Postleitzahl")).width());
}

class LabelLayout : public ::testing::TestWithParam<bool> {};

TEST_P(LabelLayout, BottomLayoutDrawsTheTextAtTheBottom)
{
    TmvLabel label;
    label.setFont(testFont());
    label.SetAutoSize(false);
    label.resize(100, 60);
    label.SetColor(clWhite);
    label.SetCaption(QStringLiteral("Unten"));
    label.SetLayout(tlBottom);
    label.setEnabled(GetParam());
    const int textHeight = textSize(QStringLiteral("Unten")).height();
    const auto [first, last] = inkRows(rendered(label), Qt::white, label.rect());
    EXPECT_GE(first, 60 - textHeight);
    EXPECT_GE(last, 60 - 6);

    label.SetLayout(tlCenter);
    const auto [centreFirst, centreLast] = inkRows(rendered(label), Qt::white, label.rect());
    EXPECT_GE(centreFirst, (60 - textHeight) / 2);
    EXPECT_LT(centreLast, 60 - (60 - textHeight) / 2 + 2);
}

INSTANTIATE_TEST_SUITE_P(EnabledAndDisabled, LabelLayout, ::testing::Bool());

TEST(CustomLabel, BordersAreDrawnAroundTheFilledInside)
{
    TmvLabel label;
    label.SetAutoSize(false);
    label.resize(40, 20);
    label.SetColor(RGBColor(0, 255, 0));
    label.SetBorderOuter(fsFlat);
    label.SetFlatColor(RGBColor(255, 0, 0));
    label.SetFlatColorAdjustment(0);
    label.SetBorderWidth(2);
    label.SetBorderColor(RGBColor(0, 0, 255));
    const QImage image = rendered(label);
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(39, 19)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(1, 10)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(image.pixel(2, 10)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(image.pixel(3, 10)), QColor(0, 255, 0));

    label.SetTransparent(true);
    EXPECT_EQ(QColor(rendered(label).pixel(10, 10)), Ground);
}

TEST(CustomLabel, TextPassesTheCaptionTerms)
{
    ASSERT_NE(CaptionTerms(), nullptr);
    CaptionTerms()->addObject(QStringLiteral("Patient"),
                              std::make_shared<CaptionTerm>(CaptionTerm{0, QStringLiteral("Klient")}));
    TmvLabel label;
    label.SetCaption(QStringLiteral("Patientendaten"));
    EXPECT_EQ(label.GetLabelText(), QStringLiteral("Klientendaten"));
    CaptionTerms()->clear();
    EXPECT_EQ(label.GetLabelText(), QStringLiteral("Patientendaten"));
}

class LabelInWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        label = new TmvLabel(window.get());
        label->SetCaption(QStringLiteral("Vorname"));
        edit = new QLineEdit(window.get());
        edit->move(0, 40);
        other = new QLineEdit(window.get());
        other->move(0, 80);
        label->SetFocusControl(edit);
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        other->setFocus();
    }

    std::unique_ptr<QWidget> window;
    TmvLabel *label = nullptr;
    QLineEdit *edit = nullptr;
    QLineEdit *other = nullptr;
};

TEST_F(LabelInWindow, ClickFocusesTheFocusControl)
{
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(LabelInWindow, DoubleClickFocusesTheFocusControl)
{
    QTest::mouseDClick(label, Qt::LeftButton);
    EXPECT_TRUE(edit->hasFocus());
}

TEST_F(LabelInWindow, DisabledFocusControlIsNotFocused)
{
    edit->setEnabled(false);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_TRUE(other->hasFocus());
}

TEST_F(LabelInWindow, OwnClickHandlerComesFirst)
{
    Recorder recorder;
    label->OnClick = TNotifyEvent::of<&Recorder::onClick>(&recorder);
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(recorder.clicks, 1);
    EXPECT_TRUE(other->hasFocus());
}

// ---- Panel header ----------------------------------------------------------------------------------------

TEST(PanelHeader, Defaults)
{
    TmvPanel panel;
    const TmvPanelHeader &header = *panel.Header();
    EXPECT_EQ(header.Panel(), &panel);
    EXPECT_TRUE(header.Caption().isEmpty());
    EXPECT_EQ(header.Font().Name(), QStringLiteral("Trebuchet MS"));
    EXPECT_EQ(header.Font().Height(), -12);
    EXPECT_EQ(header.Font().Style(), 0);
    EXPECT_EQ(header.Height(), 20);
    EXPECT_EQ(header.Color(), RGBColor(197, 191, 180));
    EXPECT_EQ(header.TextLeftIndent(), 5);
    EXPECT_EQ(header.TextTopIndent(), 1);
    EXPECT_FALSE(header.Collapsed());
    EXPECT_FALSE(header.ShowCollapseButton());
    EXPECT_EQ(header.CollapseButtonPosition(), bpRight);
    EXPECT_EQ(header.FrameColor(), RGBColor(140, 131, 111));
    EXPECT_TRUE(header.FrameControllerName().isEmpty());
    EXPECT_EQ(header.FrameSides(), sdBottom);
    EXPECT_EQ(header.FrameStyle(), fsNone);
    EXPECT_FALSE(header.FrameVisible());
    EXPECT_EQ(header.FramingPreference(), fpCustomFraming);
    EXPECT_FALSE(header.IsScaled());
}

TEST(PanelHeader, AssignCopiesFrameAndCaptionOnly)
{
    TmvPanel source;
    TmvPanelHeader &from = *source.Header();
    from.SetFrameVisible(true);
    from.SetCaption(QStringLiteral("Status"));
    from.SetFrameColor(clRed);
    from.SetFrameStyle(fsGroove);
    from.SetFramingPreference(fpXPThemes);
    from.SetFrameController(PanelsFrameController());
    from.SetFrameSides(sdTop | sdLeft);
    from.SetColor(clBlue);
    from.SetHeight(33);
    from.SetTextLeftIndent(9);
    from.Font().SetName(QStringLiteral("Arial"));

    TmvPanel target;
    target.SetHeader(from);
    const TmvPanelHeader &to = *target.Header();
    EXPECT_TRUE(to.FrameVisible());
    EXPECT_EQ(to.Caption(), QStringLiteral("Status"));
    EXPECT_EQ(to.FrameColor(), clRed);
    EXPECT_EQ(to.FrameStyle(), fsGroove);
    EXPECT_EQ(to.FramingPreference(), fpXPThemes);
    EXPECT_EQ(to.FrameController(), PanelsFrameController());
    EXPECT_EQ(to.FrameSides(), sdTop | sdLeft);
    EXPECT_EQ(to.Color(), RGBColor(197, 191, 180));
    EXPECT_EQ(to.Height(), 20);
    EXPECT_EQ(to.TextLeftIndent(), 5);
    EXPECT_EQ(to.Font().Name(), QStringLiteral("Trebuchet MS"));
}

TEST(PanelHeader, ScalingFollowsTheFontHeight)
{
    TmvPanel panel;
    TmvPanelHeader &header = *panel.Header();
    header.ChangeScale(3, 2);
    EXPECT_EQ(header.Font().Height(), -18);
    EXPECT_EQ(header.Height(), 30);
    EXPECT_EQ(header.TextLeftIndent(), 8); // 7.5 rounded
    EXPECT_EQ(header.TextTopIndent(), 2);
    EXPECT_TRUE(header.IsScaled());
}

TEST(PanelHeader, PanelScalesTheHeaderWhenFontsScaleOrOnce)
{
    TmvPanel panel;
    panel.ChangeScale(2, 1, false); // not scaled yet: scales
    EXPECT_EQ(panel.Header()->Font().Height(), -24);
    panel.ChangeScale(2, 1, false); // scaled already, fonts not scaled: stays
    EXPECT_EQ(panel.Header()->Font().Height(), -24);
    panel.ChangeScale(1, 2, true);
    EXPECT_EQ(panel.Header()->Font().Height(), -12);
    EXPECT_EQ(panel.Header()->Height(), 20);
}

// ---- Panels: properties, collapsing and streaming
// ------------------------------------------------------------

TEST(CustomPanel, Defaults)
{
    TmvPanel panel;
    EXPECT_EQ(panel.BorderOuter(), fsNone);
    EXPECT_EQ(panel.ImageList(), nullptr);
    EXPECT_EQ(panel.ImageIndex(), -1);
    EXPECT_EQ(panel.ImageIndentLeft(), 1);
    EXPECT_EQ(panel.ImageIndentTop(), 1);
    EXPECT_TRUE(panel.ScaleWidthForUser());
    EXPECT_FALSE(panel.ShowCollapseButton());
    EXPECT_EQ(panel.CollapseButtonPosition(), bpRight);
    EXPECT_FALSE(panel.SkinSupported());
    EXPECT_FALSE(panel.GetCollapsed());
    panel.SetCollapsed(true);
    EXPECT_FALSE(panel.GetCollapsed());
    EXPECT_TRUE(panel.IsComponent(&panel));
    EXPECT_FALSE(panel.IsComponent(nullptr));
    EXPECT_EQ(panel.ControlOfContainer(), &panel);

    panel.SetShowCollapseButton(true);
    panel.SetCollapseButtonPosition(bpLeft);
    EXPECT_TRUE(panel.Header()->ShowCollapseButton());
    EXPECT_EQ(panel.Header()->CollapseButtonPosition(), bpLeft);
    panel.SetCaption(QStringLiteral("Kopf"));
    EXPECT_EQ(panel.Header()->Caption(), QStringLiteral("Kopf"));
}

TEST(SmallPanel, CompactSettingsAndThePanelsController)
{
    TmvSmallPanel panel;
    EXPECT_EQ(panel.ImageIndentLeft(), 2);
    EXPECT_EQ(panel.ImageIndentTop(), 6);
    const TmvPanelHeader &header = *panel.Header();
    EXPECT_EQ(header.Font().Color(), clWindowText);
    EXPECT_EQ(header.Font().Name(), QStringLiteral("Trebuchet MS"));
    EXPECT_EQ(header.Color(), RGBColor(197, 191, 180));
    EXPECT_EQ(header.TextLeftIndent(), 5);
    EXPECT_EQ(header.TextTopIndent(), 1);
    EXPECT_EQ(header.FrameColor(), RGBColor(140, 131, 111));
    EXPECT_EQ(header.FrameSides(), sdBottom);
    EXPECT_TRUE(header.FrameVisible());
    EXPECT_EQ(header.FramingPreference(), fpCustomFraming);
    EXPECT_EQ(panel.BorderOuter(), fsFlat);
    EXPECT_EQ(panel.BorderColor(), clBlack);
    EXPECT_EQ(panel.BorderHighlight(), clWhite);
    EXPECT_EQ(panel.BorderShadow(), RGBColor(180, 175, 164));
    EXPECT_EQ(panel.Color(), RGBColor(228, 226, 222));
    EXPECT_EQ(panel.FlatColor(), RGBColor(220, 217, 211));
    EXPECT_EQ(panel.FlatColorAdjustment(), 0);
    EXPECT_EQ(panel.FrameControllerName(), QStringLiteral("fcPanels"));
    ASSERT_NE(PanelsFrameController(), nullptr);
    EXPECT_EQ(panel.FrameController(), PanelsFrameController());

    panel.SetHeaderCaption(QStringLiteral("Aktualisierung"));
    EXPECT_EQ(panel.Header()->Caption(), QStringLiteral("Aktualisierung"));
    EXPECT_EQ(panel.HeaderCaption(), QStringLiteral("Aktualisierung"));
}

TEST_F(OwnController, SmallPanelAlwaysBindsThePanelsController)
{
    TmvSmallPanel small;
    small.SetFrameControllerName(QStringLiteral("fcNewEditTest"));
    EXPECT_EQ(small.FrameController(), PanelsFrameController());
    small.SetFrameControllerName(QString());
    EXPECT_EQ(small.FrameController(), PanelsFrameController());
    small.Loaded();
    EXPECT_EQ(small.FrameController(), PanelsFrameController());

    TmvPanel plain;
    plain.SetFrameControllerName(QStringLiteral("fcNewEditTest"));
    EXPECT_EQ(plain.FrameController(), controller.get());
    plain.SetFrameControllerName(QString());
    EXPECT_EQ(plain.FrameController(), nullptr);
}

TEST(CustomPanel, CollapsingKeepsTheHeightForExpanding)
{
    TmvPanel panel;
    panel.resize(200, 130);
    panel.Header()->SetCollapsed(true);
    EXPECT_EQ(panel.height(), 20);
    EXPECT_EQ(panel.Header()->OriginalHeight(), 130);
    panel.Header()->SetCollapsed(true); // no change
    EXPECT_EQ(panel.Header()->OriginalHeight(), 130);
    panel.Header()->SetCollapsed(false);
    EXPECT_EQ(panel.height(), 130);
    EXPECT_EQ(panel.width(), 200);
}

struct ButtonCase {
    const char *name;
    TmvPanelHeaderButtonPosition position;
    int left, right; // the button's columns in a 200 pixels wide panel at 96 pixels per inch
};

class CollapseButton : public ::testing::TestWithParam<ButtonCase> {
protected:
    void SetUp() override { SetScreenPixelsPerInch(96); }
    void TearDown() override { SetScreenPixelsPerInch(0); }
};

TEST_P(CollapseButton, ClickInsideTogglesClickOutsideDoesNot)
{
    const ButtonCase &c = GetParam();
    TmvPanel panel;
    panel.resize(200, 100);
    panel.SetCollapseButtonPosition(c.position);
    EXPECT_EQ(panel.Header()->CollapseButtonRect(), QRect(c.left, 0, c.right - c.left + 1, 20));

    // Without the button a click does nothing.
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(c.left + 5, 10));
    EXPECT_EQ(panel.height(), 100);

    panel.SetShowCollapseButton(true);
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(c.left, 19));
    EXPECT_TRUE(panel.Header()->Collapsed());
    EXPECT_EQ(panel.height(), 20);
    QTest::mouseClick(&panel, Qt::RightButton, {}, QPoint(c.left + 5, 10));
    EXPECT_TRUE(panel.Header()->Collapsed());
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(c.right, 10));
    EXPECT_FALSE(panel.Header()->Collapsed());
    EXPECT_EQ(panel.height(), 100);

    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(c.left - 1, 10));
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(c.right + 1, 10));
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(c.left + 5, 21));
    EXPECT_FALSE(panel.Header()->Collapsed());
}

INSTANTIATE_TEST_SUITE_P(Positions, CollapseButton,
                         ::testing::Values(ButtonCase{"Right", bpRight, 182, 194},
                                           ButtonCase{"Left", bpLeft, 2, 14}),
                         [](const ::testing::TestParamInfo<ButtonCase> &info) {
                             return std::string(info.param.name);
                         });

// The names of the properties a panel writes, and a reader over them.
struct PanelStream {
    explicit PanelStream(const TmvCustomPanel &APanel)
    {
        MemoryStream out;
        ComponentWriter writer(out);
        APanel.WriteProperties(writer);
        bytes = out.bytes();
    }
    QStringList names() const
    {
        QStringList result;
        TmvPanel sink;
        readInto(sink, &result);
        return result;
    }
    void readInto(TmvCustomPanel &APanel, QStringList *ANames = nullptr) const
    {
        MemoryStream in(bytes);
        ComponentClassFactory factory;
        ComponentReader reader(in, factory);
        while (reader.remaining() > 0) {
            const QString name = reader.readStr();
            if (ANames)
                *ANames << name;
            if (!APanel.ReadProperty(name, reader))
                ADD_FAILURE() << name.toStdString();
        }
    }
    QByteArray bytes;
};

TEST(PanelStreaming, OriginalHeightOnlyWhileCollapsed)
{
    TmvPanel panel;
    panel.resize(200, 140);
    EXPECT_FALSE(PanelStream(panel).names().contains(QStringLiteral("Header.OriginalHeight")));

    panel.Header()->SetCollapsed(true);
    const PanelStream collapsed(panel);
    EXPECT_TRUE(collapsed.names().contains(QStringLiteral("Header.OriginalHeight")));

    // Read back into a panel of another height: collapsed, and expanding gives the stored height.
    TmvPanel copy;
    copy.resize(200, 60);
    collapsed.readInto(copy);
    EXPECT_TRUE(copy.Header()->Collapsed());
    EXPECT_EQ(copy.height(), 20);
    copy.Header()->SetCollapsed(false);
    EXPECT_EQ(copy.height(), 140);
}

TEST(PanelStreaming, SettingsSurviveTheRoundTrip)
{
    TmvSmallPanel panel;
    panel.SetImageIndex(3);
    panel.SetScaleWidthForUser(false);
    TmvPanelHeader &header = *panel.Header();
    header.SetCaption(QStringLiteral("Gesamtstatus"));
    header.SetFrameStyle(fsGroove);
    header.SetFrameSides(sdTop | sdRight);
    header.SetCollapseButtonPosition(bpLeft);
    header.SetShowCollapseButton(true);
    header.SetFramingPreference(fpXPThemes);
    header.Font().SetStyle(fsBold | fsItalic);
    header.SetHeight(26);
    header.SetTextLeftIndent(3);
    header.SetTextTopIndent(0);
    header.SetColor(clNone);

    TmvPanel copy;
    PanelStream(panel).readInto(copy);
    EXPECT_EQ(copy.ImageIndex(), 3);
    EXPECT_EQ(copy.ImageIndentLeft(), 2);
    EXPECT_EQ(copy.ImageIndentTop(), 6);
    EXPECT_FALSE(copy.ScaleWidthForUser());
    EXPECT_EQ(copy.FrameControllerName(), QStringLiteral("fcPanels"));
    const TmvPanelHeader &read = *copy.Header();
    EXPECT_EQ(read.Caption(), QStringLiteral("Gesamtstatus"));
    EXPECT_EQ(read.FrameStyle(), fsGroove);
    EXPECT_EQ(read.FrameSides(), sdTop | sdRight);
    EXPECT_EQ(read.CollapseButtonPosition(), bpLeft);
    EXPECT_TRUE(read.ShowCollapseButton());
    EXPECT_TRUE(read.FrameVisible());
    EXPECT_EQ(read.FramingPreference(), fpXPThemes);
    EXPECT_EQ(read.Font().Style(), fsBold | fsItalic);
    EXPECT_EQ(read.Font().Color(), clWindowText);
    EXPECT_EQ(read.Height(), 26);
    // Values other than the constructor's survive, whatever the older stored defaults were.
    EXPECT_EQ(read.TextLeftIndent(), 3);
    EXPECT_EQ(read.TextTopIndent(), 0);
    EXPECT_EQ(read.Color(), clNone);
}

// Properties of older stream versions, written by hand.
class LegacyPanelStream : public ::testing::Test {
protected:
    void SetUp() override { writer = std::make_unique<ComponentWriter>(out); }
    void readInto(TmvCustomPanel &APanel)
    {
        MemoryStream in(out.bytes());
        ComponentClassFactory factory;
        ComponentReader reader(in, factory);
        while (reader.remaining() > 0) {
            const QString name = reader.readStr();
            ASSERT_TRUE(APanel.ReadProperty(name, reader)) << name.toStdString();
        }
    }
    MemoryStream out;
    std::unique_ptr<ComponentWriter> writer;
};

TEST_F(LegacyPanelStream, OldImageAndControllerPropertiesAreMapped)
{
    writer->writeIdentProperty(QStringLiteral("mxImageList"), QStringLiteral("ilOld"));
    writer->writeIntegerProperty(QStringLiteral("mxImageIndex"), 4);
    writer->writeIntegerProperty(QStringLiteral("mxImageIndentLeft"), 7);
    writer->writeIntegerProperty(QStringLiteral("mxImageIndentTop"), 9);
    writer->writeIdentProperty(QStringLiteral("FrameController"), QStringLiteral("fcPanels"));
    writer->writeIdentProperty(QStringLiteral("Header.FrameController"), QStringLiteral("fcHeader"));
    writer->writeStringProperty(QStringLiteral("Caption"), QStringLiteral("Aktuelle Datei"));
    TmvPanel panel;
    readInto(panel);
    EXPECT_EQ(panel.ImageList(), nullptr);
    EXPECT_EQ(panel.ImageIndex(), 4);
    EXPECT_EQ(panel.ImageIndentLeft(), 7);
    EXPECT_EQ(panel.ImageIndentTop(), 9);
    EXPECT_EQ(panel.FrameControllerName(), QStringLiteral("fcPanels"));
    EXPECT_EQ(panel.Header()->FrameControllerName(), QStringLiteral("fcHeader"));
    EXPECT_EQ(panel.Header()->Caption(), QStringLiteral("Aktuelle Datei"));

    panel.Loaded();
    EXPECT_EQ(panel.FrameController(), PanelsFrameController());
    EXPECT_EQ(panel.Header()->FrameController(), HeaderFrameController());
}

TEST_F(LegacyPanelStream, OldNamesNeverOverrideCurrentOnes)
{
    writer->writeStringProperty(QStringLiteral("FrameControllerName"), QStringLiteral("fcLabels"));
    writer->writeIdentProperty(QStringLiteral("FrameController"), QStringLiteral("fcPanels"));
    writer->writeStringProperty(QStringLiteral("Header.Caption"), QStringLiteral("Neu"));
    writer->writeStringProperty(QStringLiteral("Caption"), QString());
    TmvPanel panel;
    readInto(panel);
    EXPECT_EQ(panel.FrameControllerName(), QStringLiteral("fcLabels"));
    EXPECT_EQ(panel.Header()->Caption(), QStringLiteral("Neu"));
}

TEST(CustomPanel, UnknownPropertyIsNotTaken)
{
    MemoryStream out;
    ComponentWriter writer(out);
    writer.writeIntegerProperty(QStringLiteral("Unbekannt"), 1);
    MemoryStream in(out.bytes());
    ComponentClassFactory factory;
    ComponentReader reader(in, factory);
    TmvPanel panel;
    EXPECT_FALSE(panel.ReadProperty(reader.readStr(), reader));
}

TEST(CustomPanel, LoadedTakesTheFormsImageListWhenItHasNone)
{
    TmvFormsImageList shared;
    ASSERT_EQ(FormsImageList, &shared);
    TmvPanel panel;
    panel.Loaded();
    EXPECT_EQ(panel.ImageList(), &shared);

    TImageList own;
    TmvPanel withOwn;
    withOwn.SetImageList(&own);
    withOwn.Loaded();
    EXPECT_EQ(withOwn.ImageList(), &own);
}

TEST(CustomPanel, DestroyedImageListIsForgotten)
{
    TmvPanel panel;
    auto list = std::make_unique<TImageList>();
    panel.SetImageList(list.get());
    list.reset();
    EXPECT_EQ(panel.ImageList(), nullptr);
    EXPECT_EQ(panel.GetImageList(), nullptr);
}

TEST(CustomPanel, ContainerWidthAndActiveControl)
{
    QWidget form;
    form.resize(100, 80);
    auto *panel = new TmvPanel(&form);
    panel->SetContainerMinWidth(250);
    EXPECT_EQ(form.width(), 250);
    panel->SetContainerMinWidth(120);
    EXPECT_EQ(form.width(), 250);

    auto *first = new QLineEdit(panel);
    new QLineEdit(panel);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    panel->SetActiveControl(&form);
    EXPECT_TRUE(first->hasFocus());
}

// ---- Panels: painting ------------------------------------------------------------------------------------

class PanelPainting : public ::testing::Test {
protected:
    void SetUp() override { SetScreenPixelsPerInch(96); }
    void TearDown() override { SetScreenPixelsPerInch(0); }

    // A panel in plain white with a visible header strip.
    static std::unique_ptr<TmvPanel> headedPanel()
    {
        auto panel = std::make_unique<TmvPanel>();
        panel->resize(200, 100);
        panel->SetColor(clWhite);
        panel->Header()->SetFrameVisible(true);
        panel->Header()->SetColor(RGBColor(197, 191, 180));
        return panel;
    }

    static int blackInRow(const QImage &AImage, int AY, int AFrom, int ATo)
    {
        int count = 0;
        for (int x = AFrom; x <= ATo; ++x)
            count += QColor(AImage.pixel(x, AY)) == QColor(Qt::black) ? 1 : 0;
        return count;
    }
};

TEST_F(PanelPainting, HeaderStripOnlyWithAVisibleFrame)
{
    auto panel = headedPanel();
    QImage image = rendered(*panel);
    EXPECT_EQ(QColor(image.pixel(100, 10)), QColor(197, 191, 180));
    EXPECT_EQ(QColor(image.pixel(100, 20)), QColor(Qt::white));

    panel->Header()->SetFrameVisible(false);
    image = rendered(*panel);
    EXPECT_EQ(QColor(image.pixel(100, 10)), QColor(Qt::white));

    panel->Header()->SetFrameVisible(true);
    panel->Header()->SetColor(clNone);
    EXPECT_EQ(QColor(rendered(*panel).pixel(100, 10)), QColor(Qt::white));
}

TEST_F(PanelPainting, StripFrameOnItsSides)
{
    auto panel = headedPanel();
    panel->Header()->SetFrameStyle(fsFlat);
    panel->Header()->SetFrameColor(RGBColor(140, 131, 111));
    QImage image = rendered(*panel);
    EXPECT_EQ(QColor(image.pixel(100, 19)), QColor(140, 131, 111));
    EXPECT_EQ(QColor(image.pixel(100, 0)), QColor(197, 191, 180));

    panel->Header()->SetFrameSides(sdTop);
    image = rendered(*panel);
    EXPECT_EQ(QColor(image.pixel(100, 0)), QColor(140, 131, 111));
    EXPECT_EQ(QColor(image.pixel(100, 19)), QColor(197, 191, 180));
}

TEST_F(PanelPainting, CaptionIsDrawnInTheStripAtItsIndent)
{
    auto panel = headedPanel();
    panel->Header()->SetCaption(QStringLiteral("Status"));
    panel->Header()->Font().SetColor(clBlack);
    panel->Header()->SetTextLeftIndent(30);
    const QImage image = rendered(*panel);
    const QColor strip(197, 191, 180);
    int firstColumn = -1;
    for (int x = 0; x < 200 && firstColumn < 0; ++x)
        for (int y = 0; y < 19; ++y)
            if (QColor(image.pixel(x, y)) != strip) {
                firstColumn = x;
                break;
            }
    EXPECT_GE(firstColumn, 30);
    EXPECT_LT(firstColumn, 34);
}

TEST_F(PanelPainting, CollapseTrianglePointsUpWhileExpandedAndDownWhileCollapsed)
{
    auto panel = headedPanel();
    panel->SetShowCollapseButton(true);
    // s = 5, n = 5: the lines are 9, 7, 5, 3 and 1 pixels wide, centred on x 189.
    QImage image = rendered(*panel);
    for (int y = 6, width = 1; y <= 10; ++y, width += 2) {
        EXPECT_EQ(blackInRow(image, y, 180, 199), width) << y;
        EXPECT_EQ(QColor(image.pixel(189, y)), QColor(Qt::black));
    }
    EXPECT_EQ(blackInRow(image, 5, 180, 199), 0);
    EXPECT_EQ(blackInRow(image, 11, 180, 199), 0);

    panel->Header()->SetCollapsed(true);
    image = rendered(*panel);
    for (int y = 7, width = 9; y <= 11; ++y, width -= 2)
        EXPECT_EQ(blackInRow(image, y, 180, 199), width) << y;

    panel->SetCollapseButtonPosition(bpLeft);
    image = rendered(*panel);
    EXPECT_EQ(blackInRow(image, 7, 0, 19), 9);
    EXPECT_EQ(blackInRow(image, 7, 180, 199), 0);
}

TEST_F(PanelPainting, ImageBelowTheStripAtItsIndents)
{
    TImageList list(16, 16);
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    list.Add(red);
    auto panel = headedPanel();
    panel->SetImageList(&list);
    panel->SetImageIndentLeft(4);
    panel->SetImageIndentTop(3);

    QImage image = rendered(*panel);
    EXPECT_EQ(QColor(image.pixel(50, 50)), QColor(Qt::white)); // no index yet
    panel->SetImageIndex(0);
    image = rendered(*panel);
    EXPECT_EQ(QColor(image.pixel(4, 23)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(19, 38)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(20, 38)), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(3, 23)), QColor(Qt::white));

    panel->SetImageIndex(5); // beyond the list: nothing
    EXPECT_EQ(QColor(rendered(*panel).pixel(4, 23)), QColor(Qt::white));
}

TEST_F(PanelPainting, ImageIsResampledToTheScreen)
{
    TImageList list(16, 16);
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    list.Add(red);
    auto panel = headedPanel();
    panel->SetImageList(&list);
    panel->SetImageIndentLeft(4);
    panel->SetImageIndentTop(2);
    panel->SetImageIndex(0);
    SetScreenPixelsPerInch(144);
    // Indents 6 and 3 below the strip, 24 pixels square.
    const QImage image = rendered(*panel);
    EXPECT_EQ(QColor(image.pixel(6, 23)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(29, 46)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(30, 46)), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(5, 23)), QColor(Qt::white));
}

TEST_F(PanelPainting, SmallPanelBorderAndColour)
{
    TmvSmallPanel panel;
    panel.resize(120, 60);
    const QImage image = rendered(panel);
    EXPECT_EQ(QColor(image.pixel(0, 40)), QColor(220, 217, 211)); // flat border, no adjustment
    EXPECT_EQ(QColor(image.pixel(60, 40)), QColor(228, 226, 222));
    EXPECT_EQ(QColor(image.pixel(60, 10)), QColor(197, 191, 180));
}

// ---- Input preferences
// -------------------------------------------------------------------------------------

TEST(InputPreferences, CopiesThePaletteFonts)
{
    TColorPaletteEntry *input = AppColorPalette()->GetColor(acInput);
    TColorPaletteEntry *label = AppColorPalette()->GetColor(acLabel);
    const TFont savedInput = input->Font();
    const TFont savedLabel = label->Font();
    input->Font().SetName(QStringLiteral("Verdana"));
    label->Font().SetStyle(fsBold);

    TmvInputPreferences preferences;
    EXPECT_EQ(preferences.EditFont().Name(), QStringLiteral("Verdana"));
    EXPECT_EQ(preferences.LabelFont().Style(), fsBold);
    EXPECT_EQ(preferences.EditFont(), input->Font());

    // Copies: later palette changes stay out.
    input->Font().SetName(QStringLiteral("Tahoma"));
    EXPECT_EQ(preferences.EditFont().Name(), QStringLiteral("Verdana"));

    input->SetFont(savedInput);
    label->SetFont(savedLabel);
}

} // namespace
