/*
 * Exercises the base form TScaleForm through ProbeForm, a subclass that writes each overridden
 * hook it wants observed into a list and exposes the idle timer's tick. Idle work is queued by id,
 * priority and delay; tests either let the event loop run it through waitFor or switch the timer
 * off and tick by hand. Further tests cover update locks, short-cuts, properties set from text,
 * construction, scaling and the log. Several settings are process-wide variables, such as the text
 * provider, the hint provider and the colour scheme name. A test that sets one must put it back,
 * or the forms of later tests would pick it up.
 */
#include "forms/uForms.h"

#include "base/mvhAppConsts.h"
#include "base/mvuAppHelper.h"
#include "base/mvuUITools.h"
#include "base/testing/MessageRecorder.h"
#include "forms/mvuColorSystem.h"
#include "forms/mvuEvents.h"
#include "platform/ScreenCursor.h"
#include "platform/WindowMessages.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Stream.h"
#include "platform/testing/TestSupport.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using mv::TScaleForm;

// A base form that records its hooks.
class ProbeForm : public TScaleForm {
    Q_OBJECT
    Q_PROPERTY(mv::TNotifyEvent OnClick READ OnClick WRITE SetOnClick)

public:
    // The edit is nested in the box, the label sits directly on the form, so lookups by name can
    // be tried at both depths. Property texts and hints find the controls by these object names.
    // Qt's parent ownership deletes them with the form.
    explicit ProbeForm(QWidget *owner = nullptr) : TScaleForm(owner)
    {
        lblTitle = new QLabel(this);
        lblTitle->setObjectName(QStringLiteral("lblTitle"));
        pnlBox = new QWidget(this);
        pnlBox->setObjectName(QStringLiteral("pnlBox"));
        edtName = new QLineEdit(pnlBox);
        edtName->setObjectName(QStringLiteral("edtName"));
    }

    // Hooks in the order they were called, with their argument where there is one.
    std::vector<QString> calls;
    // Ids of simple idle items in the order they were run; items with a handler of their own do
    // not show up here.
    std::vector<int64_t> simpleItems;
    // Answer of HasFormHints. It has to be set before AfterConstruction, which queues the hints.
    bool hints = false;
    // Answer of DoSetWindowFont; false keeps the font the form already has.
    bool windowFont = true;
    QLabel *lblTitle;
    QWidget *pnlBox;
    QLineEdit *edtName;
    int clicks = 0;

    mv::TNotifyEvent OnClick() const { return m_onClick; }
    void SetOnClick(const mv::TNotifyEvent &value) { m_onClick = value; }

    void DoIdleQueueEmpty() override { calls.push_back(QStringLiteral("empty")); }
    bool HasFormHints() override { return hints; }
    void DoUserMessage(QEvent *) override { calls.push_back(QStringLiteral("user")); }
    void DoSetBackgroundColor(mv::TColor color) override
    {
        calls.push_back(QStringLiteral("setBack %1").arg(color));
    }
    void DoResetBackgroundColor() override { calls.push_back(QStringLiteral("resetBack")); }
    void DoSetForegroundColor(mv::TColor color) override
    {
        calls.push_back(QStringLiteral("setFore %1").arg(color));
    }
    void DoResetForegroundColor() override { calls.push_back(QStringLiteral("resetFore")); }
    void DoBeginUpdate() override { calls.push_back(QStringLiteral("begin")); }
    void DoEndUpdate() override { calls.push_back(QStringLiteral("end")); }
    void SetColorScheme(const QString &name) override { calls.push_back(QStringLiteral("scheme ") + name); }
    // The id is recorded before the inherited handling runs, so an entry alone does not prove that
    // the handling has finished.
    void DoProcessSimpleIdleItem(int64_t id) override
    {
        simpleItems.push_back(id);
        TScaleForm::DoProcessSimpleIdleItem(id);
    }
    bool DoSetWindowFont() override { return windowFont; }

    // Runs one tick synchronously, without waiting for an item's delay. An exception from the item
    // reaches the caller.
    void tick() { IdleTimerTick(); }

public slots:
    // It has to be a slot, because handlers are looked up by name in the form's meta-object.
    void HandleClick(QObject *) { ++clicks; }

private:
    mv::TNotifyEvent m_onClick;
};

// Waits, processing events, until the condition holds or the time is up.
template <class Condition> bool waitFor(Condition condition, int milliseconds = 3000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the time, so one that already holds returns true without
    // processing any event.
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        // qWait keeps the event loop running, which lets the form's idle timer fire between two
        // checks.
        QTest::qWait(5);
    }
    return true;
}

// ---- Idle actions -------------------------------------------------------------------------------------

TEST(ScaleFormIdle, SameSimpleIdForOneItem)
{
    ProbeForm form;
    mv::TmvIdleActionItem *first = form.AddSimpleIdleAction(7, 20, 5);
    // An id that is already queued as a simple action gives back the existing item, so repeated
    // requests collapse into one run.
    mv::TmvIdleActionItem *second = form.AddSimpleIdleAction(7, 20, 5);
    EXPECT_EQ(first, second);
    EXPECT_EQ(form.IdleActions().count(), 1);
    EXPECT_EQ(first->Tag(), 20);
    EXPECT_EQ(first->Milliseconds(), 5);
    EXPECT_TRUE(form.ExistsSimpleEvent(7));
    EXPECT_TRUE(form.ProcessIdlesActive());
    ASSERT_TRUE(waitFor([&] { return !form.simpleItems.empty(); }));
    EXPECT_EQ(form.simpleItems, (std::vector<int64_t>{7}));
    // The item leaves the queue once it has run, which frees its id for a new request.
    EXPECT_FALSE(form.ExistsSimpleEvent(7));
}

TEST(ScaleFormIdle, PriorityOrderAndEachItemWaitsItsOwnInterval)
{
    ProbeForm form;
    std::vector<std::pair<QString, qint64>> ran;
    QElapsedTimer clock;
    clock.start();
    form.AddSimpleIdleEvent(
        [&](QObject *) {
            ran.push_back({QStringLiteral("first50"), clock.elapsed()});
        },
        501, 50, 120);
    // Its 10 ms are much shorter than the 120 ms of the item before it, yet it runs last. Equal
    // priorities keep the order of adding, and a short delay does not let an item overtake.
    form.AddSimpleIdleEvent(
        [&](QObject *) {
            ran.push_back({QStringLiteral("second50"), clock.elapsed()});
        },
        502, 50, 10);
    // Added last but run first: the lower number is the higher priority.
    form.AddSimpleIdleEvent(
        [&](QObject *) {
            ran.push_back({QStringLiteral("ten"), clock.elapsed()});
        },
        503, 10, 10);
    ASSERT_TRUE(waitFor([&] { return ran.size() == 3; }));
    ASSERT_EQ(ran[0].first, QStringLiteral("ten"));
    ASSERT_EQ(ran[1].first, QStringLiteral("first50"));
    ASSERT_EQ(ran[2].first, QStringLiteral("second50"));
    // The second item waits its own 120 ms after the first one ran.
    EXPECT_GE(ran[1].second - ran[0].second, 110);
    EXPECT_EQ(form.calls.back(), QStringLiteral("empty"));
    // Running the last item also switches the timer off; adding an item switches it on again.
    EXPECT_FALSE(form.ProcessIdlesActive());
}

TEST(ScaleFormIdle, EventFormsCallTheirHandlerWithTheForm)
{
    ProbeForm form;
    std::vector<QObject *> senders;
    // The handler is given by name and resolved on the form, unlike the lambda below.
    form.AddSimpleIdleEvent(mv::TNotifyEvent::published(&form, QStringLiteral("HandleClick")), 600, 10, 1);
    mv::TmvIdleActionItem *random =
        form.AddSimpleIdleEvent([&](QObject *sender) { senders.push_back(sender); });
    ASSERT_NE(random, nullptr);
    // Without an id the form draws one between 5000 and 9999. Priority 50 and a delay of 2 ms are
    // the defaults, and Tag repeats the priority.
    EXPECT_GE(random->ID(), 5000);
    EXPECT_LE(random->ID(), 9999);
    EXPECT_EQ(random->Priority(), 50);
    EXPECT_EQ(random->Tag(), 50);
    EXPECT_EQ(random->Milliseconds(), 2);
    ASSERT_TRUE(waitFor([&] { return !senders.empty() && form.clicks == 1; }));
    // Handlers receive the form as sender, not the queue item.
    EXPECT_EQ(senders, (std::vector<QObject *>{&form}));
}

TEST(ScaleFormIdle, RandomEventIdsNeverReplaceAQueuedEvent)
{
    ProbeForm form;
    form.SetProcessIdlesActive(false);
    int ran = 0;
    for (int i = 0; i < 300; ++i) {
        form.AddSimpleIdleEvent([&](QObject *) { ++ran; });
        // Each add switches the timer back on, so it has to be switched off inside the loop as
        // well.
        form.SetProcessIdlesActive(false);
    }
    // 300 draws from 5000 ids make 300 * 299 / 2 = 44850 pairs, so about nine equal pairs are to
    // be expected. The count reaches 300 only if an id that is already queued is not used again.
    EXPECT_EQ(form.IdleActions().count(), 300);
    // Each tick has to take an item out of the queue, or this loop would not end.
    while (form.IdleActions().count() > 0)
        form.tick();
    EXPECT_EQ(ran, 300);
}

TEST(ScaleFormIdle, RemoveSimpleEventDeletesEveryItemOfTheId)
{
    ProbeForm form;
    form.AddSimpleIdleAction(3, 10, 1000);
    // A simple action with id 3 is queued already, but an event with a handler is added beside it
    // and not merged. That makes two items for one id, and removing the id must delete both.
    form.AddSimpleIdleEvent([](QObject *) {}, 3, 10, 1000);
    form.AddSimpleIdleAction(4, 10, 1000);
    EXPECT_EQ(form.IdleActions().count(), 3);
    form.RemoveSimpleEvent(3);
    EXPECT_FALSE(form.ExistsSimpleEvent(3));
    EXPECT_TRUE(form.ExistsSimpleEvent(4));
    EXPECT_EQ(form.IdleActions().count(), 1);
}

TEST(ScaleFormIdle, AnItemThatRaisesStillLeavesTheQueueScheduled)
{
    ProbeForm form;
    // Priority 10 puts the failing item ahead of the action with priority 20.
    form.AddSimpleIdleEvent([](QObject *) { throw mv::Exception(QStringLiteral("kaputt")); }, 1, 10, 1000);
    form.AddSimpleIdleAction(2, 20, 1000);
    // With the timer off, only the explicit ticks run items, and the check for the timer below
    // shows that the failed tick itself switched it on.
    form.SetProcessIdlesActive(false);
    EXPECT_THROW(form.tick(), mv::Exception);
    // The failed item is gone and will not be retried; the one left is the action with id 2.
    EXPECT_EQ(form.IdleActions().count(), 1);
    EXPECT_TRUE(form.ProcessIdlesActive());
    // One item is still waiting, so the hook for an empty queue must not have been called yet.
    EXPECT_TRUE(form.calls.empty());
    form.tick();
    EXPECT_EQ(form.simpleItems, (std::vector<int64_t>{2}));
    EXPECT_EQ(form.calls, (std::vector<QString>{QStringLiteral("empty")}));
}

TEST(ScaleFormIdle, CanReleaseOnlyWhileNoItemRuns)
{
    ProbeForm form;
    // Starts as true, the opposite of the expected result, so the test also fails if the handler
    // never runs.
    bool duringRun = true;
    form.AddSimpleIdleEvent([&](QObject *) { duringRun = form.CanRelease(); }, 1, 10, 1);
    EXPECT_TRUE(form.CanRelease());
    ASSERT_TRUE(waitFor([&] { return form.IdleActions().count() == 0; }));
    EXPECT_FALSE(duringRun);
    EXPECT_TRUE(form.CanRelease());
}

TEST(ScaleFormIdle, ClosingWhileAnItemRunsClosesOnceItEnded)
{
    ProbeForm form;
    form.show();
    bool visibleAfterClose = false;
    form.AddSimpleIdleEvent(
        [&](QObject *) {
            // Closing from a timer makes the request arrive inside the nested event loop of qWait,
            // in the middle of the running item. The form has to refuse it at that moment and
            // carry it out after the item has returned.
            QTimer::singleShot(0, &form, [&] { form.close(); });
            QTest::qWait(50); // the close arrives while this item runs
            visibleAfterClose = form.isVisible();
        },
        1, 10, 1);
    // Its delay of 5000 ms is longer than the 3000 ms waitFor allows, so it cannot have run by the
    // time the queue is checked. An empty queue therefore means the item was discarded.
    form.AddSimpleIdleAction(2, 20, 5000);
    ASSERT_TRUE(waitFor([&] { return !form.isVisible(); }));
    EXPECT_TRUE(visibleAfterClose);
    // Closing emptied the queue.
    EXPECT_EQ(form.IdleActions().count(), 0);
}

// ---- Updates and painting ------------------------------------------------------------------------------

TEST(ScaleFormUpdates, CountsNeverGoBelowZero)
{
    ProbeForm form;
    // An EndUpdate without a matching BeginUpdate is ignored and calls no hook.
    form.EndUpdate();
    EXPECT_FALSE(form.InUpdate());
    EXPECT_TRUE(form.calls.empty());
    form.BeginUpdate();
    form.BeginUpdate();
    EXPECT_TRUE(form.InUpdate());
    form.EndUpdate();
    form.EndUpdate();
    form.EndUpdate();
    // Only the outermost pair reaches the hooks: two begins and three ends give one call each.
    EXPECT_EQ(form.calls, (std::vector<QString>{QStringLiteral("begin"), QStringLiteral("end")}));
}

TEST(ScaleFormUpdates, WindowPaintLocksOnlyAVisibleForm)
{
    ProbeForm form;
    // A hidden form does not count the lock at all, so the matching unlock finds zero and leaves
    // it there.
    form.LockWindowPaint();
    EXPECT_EQ(form.LockWindowPaintCount(), 0);
    EXPECT_TRUE(form.updatesEnabled());
    form.UnlockWindowPaint();
    EXPECT_EQ(form.LockWindowPaintCount(), 0);

    form.show();
    form.LockWindowPaint();
    form.LockWindowPaint();
    EXPECT_EQ(form.LockWindowPaintCount(), 2);
    EXPECT_FALSE(form.updatesEnabled());
    // One of two locks remains after this, so painting stays off. It comes back when the count
    // reaches zero.
    form.UnlockWindowPaint(false);
    EXPECT_FALSE(form.updatesEnabled());
    form.UnlockWindowPaint(true);
    EXPECT_TRUE(form.updatesEnabled());
    form.UnlockWindowPaint(true);
    EXPECT_EQ(form.LockWindowPaintCount(), 0);
}

// ---- Short-cuts -------------------------------------------------------------------------------------------

struct ShortcutCase {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool reachesEdit; // the form's action does not fire
};

class ScaleFormShortcuts : public ::testing::TestWithParam<ShortcutCase> {};

TEST_P(ScaleFormShortcuts, ControlKeysReachTheFocusedControl)
{
    const ShortcutCase &c = GetParam();
    ProbeForm form;
    auto *action = new QAction(&form);
    action->setShortcut(QKeySequence(c.modifiers | c.key));
    // A window-wide short-cut would normally fire while a child has the focus, so a count of zero
    // means the form held it back.
    action->setShortcutContext(Qt::WindowShortcut);
    form.addAction(action);
    int fired = 0;
    QObject::connect(action, &QAction::triggered, [&] { ++fired; });
    form.show();
    form.activateWindow();
    form.edtName->setFocus();
    // Key events and short-cuts depend on the active window, so the key is sent only after the
    // form has become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.edtName, c.key, c.modifiers);
    EXPECT_EQ(fired, c.reachesEdit ? 0 : 1);
}

// The key has to match together with its modifiers: Ctrl+S is left to the focused control, but
// Ctrl+Shift+S still triggers the form's action. Ctrl+D and F5 stand for keys that are not held
// back.
INSTANTIATE_TEST_SUITE_P(
    Keys, ScaleFormShortcuts,
    ::testing::Values(ShortcutCase{Qt::Key_S, Qt::ControlModifier, true},
                      ShortcutCase{Qt::Key_E, Qt::ControlModifier, true},
                      ShortcutCase{Qt::Key_F, Qt::ControlModifier, true},
                      ShortcutCase{Qt::Key_N, Qt::ControlModifier, true},
                      ShortcutCase{Qt::Key_Return, Qt::ControlModifier, true},
                      ShortcutCase{Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, true},
                      ShortcutCase{Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, false},
                      ShortcutCase{Qt::Key_D, Qt::ControlModifier, false},
                      ShortcutCase{Qt::Key_F5, Qt::NoModifier, false}));

// ---- Property text
// -----------------------------------------------------------------------------------------

TEST(ScaleFormTextProperties, PathsValuesAndEvents)
{
    ProbeForm form;
    // A handler is set first so that the line OnClick=nil has something to clear.
    form.SetOnClick(mv::TNotifyEvent::published(&form, QStringLiteral("HandleClick")));
    // Each line sets one property. Blanks around the equals sign are dropped, property names
    // ignore case, and $ marks a hexadecimal number, so $1F becomes 31. A nested control is
    // reached by its full path or by its name alone. Caption and Hint end up as text, window title
    // or tooltip, depending on the target. Empty lines and lines without an equals sign are
    // skipped.
    form.SetTextProperties(QStringLiteral("lblTitle.Caption = Neu\r\nTag=$1F\r\nOnClick=nil\r\n"
                                          "pnlBox.edtName.MaxLength=12\r\nedtName.readOnly=True\r\n"
                                          "edtName.Hint=Tipp\r\nCaption=Fenster\r\n\r\nkein Eintrag"));
    EXPECT_EQ(form.lblTitle->text(), QStringLiteral("Neu"));
    EXPECT_EQ(form.edtName->toolTip(), QStringLiteral("Tipp"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Fenster"));
    EXPECT_EQ(form.Tag(), 31);
    EXPECT_FALSE(form.OnClick());
    EXPECT_EQ(form.edtName->maxLength(), 12);
    EXPECT_TRUE(form.edtName->isReadOnly());

    // The method name is matched without regard to case and bound to the slot HandleClick.
    form.SetTextProperties(QStringLiteral("OnClick=handleclick"));
    ASSERT_TRUE(form.OnClick());
    form.OnClick()(&form);
    EXPECT_EQ(form.clicks, 1);
    // A method the form does not publish changes nothing.
    form.SetTextProperties(QStringLiteral("OnClick=Unbekannt"));
    EXPECT_TRUE(form.OnClick());
}

TEST(ScaleFormTextProperties, ParentMovesAControl)
{
    ProbeForm form;
    form.SetTextProperties(QStringLiteral("lblTitle.Parent=pnlBox"));
    EXPECT_EQ(form.lblTitle->parentWidget(), form.pnlBox);
    // An unknown parent name does not raise; the control goes to the form itself. The lower-case
    // property name works as well.
    form.SetTextProperties(QStringLiteral("lblTitle.parent=nirgends"));
    EXPECT_EQ(form.lblTitle->parentWidget(), &form);
    // A control cannot become its own parent, nor its child's child.
    EXPECT_THROW(form.SetTextProperties(QStringLiteral("pnlBox.Parent=edtName")), mv::EPropertyError);
    // The refused move must leave the old parent in place.
    EXPECT_EQ(form.pnlBox->parentWidget(), &form);
}

TEST(ScaleFormTextProperties, UnknownNamesAndBadValuesRaise)
{
    ProbeForm form;
    // Wrong names and wrong values raise different types: an unknown control or property gives
    // EPropertyError, text that is no number gives EConvertError.
    EXPECT_THROW(form.SetTextProperties(QStringLiteral("lblNix.text=x")), mv::EPropertyError);
    EXPECT_THROW(form.SetTextProperties(QStringLiteral("lblTitle.Farbe=x")), mv::EPropertyError);
    EXPECT_THROW(form.SetTextProperties(QStringLiteral("Tag=zwölf")), mv::EConvertError);
    EXPECT_THROW(form.SetTextProperties(QStringLiteral("Tag=$XY")), mv::EConvertError);
}

class TextProvider {
public:
    QString text;
    // Names the form asked for, in order, which makes the search order visible.
    std::vector<QString> asked;
    QString provide(QWidget *, const QString &name)
    {
        asked.push_back(name);
        // An empty answer for the variant's name forces the form to ask again with the plain class
        // name.
        return name.endsWith(QLatin1String("_Hell")) ? QString() : text;
    }
};

TEST(ScaleFormTextProperties, ProviderTextIsAppliedAfterConstruction)
{
    TextProvider provider;
    provider.text = QStringLiteral("lblTitle.text=Aus dem Text");
    // The global refers to a local object, so it has to be cleared before the provider goes out of
    // scope.
    mv::TextPropertiesProvider = mv::TTextPropertiesProviderEvent::of<&TextProvider::provide>(&provider);
    mv::TextPropertiesVariant = QStringLiteral("Hell");
    ProbeForm form;
    form.AfterConstruction();
    mv::TextPropertiesProvider.clear();
    mv::TextPropertiesVariant.clear();
    // The name with the variant appended is tried first, and the class name alone serves as
    // fallback.
    EXPECT_EQ(provider.asked,
              (std::vector<QString>{QStringLiteral("ProbeForm_Hell"), QStringLiteral("ProbeForm")}));
    EXPECT_EQ(form.lblTitle->text(), QStringLiteral("Aus dem Text"));
}

TEST(ScaleFormTextProperties, AFailingTextIsReportedAndConstructionGoesOn)
{
    mv::testing::MessageRecorder messages;
    TextProvider provider;
    // The text names a control that does not exist, so applying it raises inside the construction.
    provider.text = QStringLiteral("lblNix.text=x");
    mv::TextPropertiesProvider = mv::TTextPropertiesProviderEvent::of<&TextProvider::provide>(&provider);
    ProbeForm form;
    // Gives the construction a later step whose effect can be checked after the failure.
    form.hints = true;
    form.show(); // polishing finishes the construction
    mv::TextPropertiesProvider.clear();
    EXPECT_TRUE(form.Constructed());
    // Asserted because last() below needs at least one recorded message.
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().kind, mv::mkError);
    EXPECT_TRUE(messages.last().shownText.startsWith(
        QStringLiteral("Beim Laden der Eigenschaften ist ein Fehler aufgetreten:\r\n\r\n")));
    // DoCreate still ran: the form hints are queued.
    EXPECT_TRUE(form.ExistsSimpleEvent(1));
}

// ---- Construction, colours and messages ----------------------------------------------------------------

TEST(ScaleFormCreate, WindowFontFromThePaletteUnlessRefused)
{
    ProbeForm form;
    // Creating the object is not enough: the font is set in AfterConstruction, which has to be
    // called here because the form is not shown.
    form.AfterConstruction();
    EXPECT_EQ(form.font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(form.font().pixelSize(), 11);

    ProbeForm own;
    // Must be set before AfterConstruction, which is where the hook is asked.
    own.windowFont = false;
    QFont designed(QStringLiteral("Courier"));
    designed.setPixelSize(17);
    own.setFont(designed);
    own.AfterConstruction();
    EXPECT_EQ(own.font().pixelSize(), 17);
}

TEST(ScaleFormCreate, FormHintsAreAppliedAfterCreation)
{
    class Provider : public mv::ImvControlHintProvider {
    public:
        void GetControlHint(const QString &, const QString &ControlName, QString &Title,
                            QString &Text) override
        {
            // Other names leave Title and Text untouched, so only the edit gets a hint, although
            // it is nested in the box.
            if (ControlName == QLatin1String("edtName")) {
                Title = QStringLiteral("Name");
                Text = QStringLiteral("Nachname");
            }
        }
    };
    mv::ControlHintProvider = std::make_shared<Provider>();
    ProbeForm form;
    form.hints = true;
    form.AfterConstruction();
    // The hints are not applied at once but queued as the simple item 1 with a delay of 150 ms.
    // The item is read now because it leaves the queue after running.
    const mv::TmvIdleActionItem *item = form.IdleActions().GetItem(0);
    EXPECT_EQ(item->ID(), 1);
    EXPECT_EQ(item->Priority(), 50);
    EXPECT_EQ(item->Milliseconds(), 150);
    // waitFor looks at the list between two rounds of the event loop, when the tick has ended. By
    // then the base class has applied the hints, and the provider can be reset.
    ASSERT_TRUE(waitFor([&] { return !form.simpleItems.empty(); }));
    mv::ControlHintProvider.reset();
    EXPECT_EQ(form.edtName->toolTip(), QStringLiteral("<b>Name</b><br>Nachname"));
}

TEST(ScaleFormCreate, ColorSchemeAndMessages)
{
    // The name has to be set before AfterConstruction, which passes it to SetColorScheme.
    mv::ColorSchemeName = QStringLiteral("Blau");
    ProbeForm form;
    form.AfterConstruction();
    form.AfterConstruction(); // once only
    EXPECT_EQ(form.calls, (std::vector<QString>{QStringLiteral("scheme Blau")}));

    // Posted events are delivered in the order of posting, so the scheme entry precedes the user
    // entry. The scheme name is read again on delivery, which is why it is cleared only after
    // processEvents.
    QCoreApplication::postEvent(&form, new mv::WindowMessageEvent(mv::WMEvaluateColorScheme, 0, 0));
    QCoreApplication::postEvent(&form, new mv::WindowMessageEvent(mv::ScaleFormUserMessage, 0, 0));
    QCoreApplication::processEvents();
    mv::ColorSchemeName.clear();
    EXPECT_EQ(form.calls, (std::vector<QString>{QStringLiteral("scheme Blau"), QStringLiteral("scheme Blau"),
                                                QStringLiteral("user")}));
    EXPECT_NE(mv::WMEvaluateColorScheme, 0);
    // The id can also be found by the message's name, and both ways must lead to the same number.
    EXPECT_EQ(mv::findWindowMessage(QStringLiteral("WMEvaluateColorScheme")), mv::WMEvaluateColorScheme);
}

TEST(ScaleFormCreate, ColorSettersCallTheirHooksOnChangeOnly)
{
    ProbeForm form;
    form.SetBackgroundColor(mv::clRed);
    // Setting the same colour again calls no hook.
    form.SetBackgroundColor(mv::clRed);
    form.SetBackgroundColor(mv::clDefault);
    form.SetForegroundColor(mv::clBlue);
    // This value takes the reset hook just as clDefault does. In the recorded calls red is 255 and
    // blue is 255 * 65536 = 16711680, because red is the lowest byte.
    form.SetForegroundColor(0x1FFFFFFF);
    EXPECT_EQ(form.calls,
              (std::vector<QString>{QStringLiteral("setBack 255"), QStringLiteral("resetBack"),
                                    QStringLiteral("setFore 16711680"), QStringLiteral("resetFore")}));
}

TEST(ScaleFormCreate, PreventCloseKeepsTheFormOpen)
{
    ProbeForm form;
    form.show();
    form.SetPreventClose(true);
    // close() itself reports the refusal by returning false, and the form stays visible.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    form.SetPreventClose(false);
    EXPECT_TRUE(form.close());
}

TEST(ScaleFormCreate, SetFocusGoesToTheStartupControl)
{
    ProbeForm form;
    form.show();
    // QApplication::focusWidget() returns null while no window of the application is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.SetStartupActiveControl(form.edtName);
    form.SetFocus();
    EXPECT_EQ(QApplication::focusWidget(), form.edtName);
    // A disabled control cannot take the focus, so SetFocus must cope with a startup control that
    // is not usable.
    form.edtName->setEnabled(false);
    form.SetFocus();
    EXPECT_NE(QApplication::focusWidget(), form.edtName);
}

TEST(ScaleFormCreate, GlobalEventSubscriptionFollowsTheForm)
{
    // Counts the entries for this event id in the global list; each living form is expected to
    // contribute one.
    const auto subscribed = [] {
        int count = 0;
        for (const auto &holder : mv::GlobalEventList())
            count += holder->EventID() == mv::ScaleFormGlobalEventID ? 1 : 0;
        return count;
    };
    {
        ProbeForm form;
        EXPECT_EQ(subscribed(), 1);
    }
    // The destructor has to remove the entry, otherwise the list would refer to a form that no
    // longer exists.
    EXPECT_EQ(subscribed(), 0);
}

// ---- DPI, log, module ------------------------------------------------------------------------------------

struct DpiCase {
    int ppi;
    int value;
    int scaled;
    int back;
};

class ScaleFormDpi : public ::testing::TestWithParam<DpiCase> {
protected:
    // The resolution is process-wide. Resetting it in the destructor covers each case, including
    // one that failed.
    ~ScaleFormDpi() override { mv::SetScreenPixelsPerInch(0); }
};

TEST_P(ScaleFormDpi, ScalesFromAndTo96)
{
    mv::SetScreenPixelsPerInch(GetParam().ppi);
    ProbeForm form;
    EXPECT_EQ(form._dpi(GetParam().value), GetParam().scaled);
    EXPECT_EQ(form._rdpi(GetParam().scaled), GetParam().back);
}

// Scaling multiplies by ppi / 96 and rounds halves up: 10 at 120 is 12.5 and becomes 13, 3 at 144
// is 4.5 and becomes 5. Going back, 13 * 96 / 120 = 10.4 gives 10 again. Negative values keep
// their sign.
INSTANTIATE_TEST_SUITE_P(Values, ScaleFormDpi,
                         ::testing::Values(DpiCase{96, 17, 17, 17}, DpiCase{144, 16, 24, 16},
                                           DpiCase{120, 10, 13, 10}, DpiCase{144, 3, 5, 3},
                                           DpiCase{192, -7, -14, -7}));

TEST(ScaleFormDpiScale, ResizeToScaleUsesTheFormScale)
{
    ProbeForm form;
    form.resize(200, 100);
    form.ResizeToScale();
    EXPECT_EQ(form.size(), QSize(200, 100));
    // At 150 percent, 200 by 100 becomes 300 by 150. The global goes back to 100 before the check.
    mv::FormScalePercent = 150;
    form.ResizeToScale();
    mv::FormScalePercent = 100;
    EXPECT_EQ(form.size(), QSize(300, 150));
}

TEST(ScaleFormLog, LinesTimeStampsAndFormatErrors)
{
    // Fixes the current time, so that the stamps can be compared as whole strings.
    mv::ScopedClock clock(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    ProbeForm form;
    form.Log(QStringLiteral("Start"));
    form.Log(QStringLiteral("ohne Zeit"), false);
    // The format arguments are filled in first, then the stamp is put in front.
    form.Log(QStringLiteral("%d Einträge"), {3});
    // A text for %d is a format error. Logging must not raise, so the error is written as a line
    // of its own.
    form.Log(QStringLiteral("%d Einträge"), {QStringLiteral("x")});
    // Log2 continues the last line, separated by a blank, and adds no stamp; passing true starts a
    // new line.
    form.Log2(QStringLiteral("weiter"));
    form.Log2(QStringLiteral("neu"), true);
    // Log2 reports its format error with another prefix, and on a new line. That makes six lines
    // from seven calls, because one of them only extended a line.
    form.Log2(QStringLiteral("%s"), {5});
    ASSERT_EQ(form.LogList().count(), 6);
    EXPECT_EQ(form.LogList()[0], QStringLiteral("05.03.2024 07:08:09  Start"));
    EXPECT_EQ(form.LogList()[1], QStringLiteral("ohne Zeit"));
    EXPECT_EQ(form.LogList()[2], QStringLiteral("05.03.2024 07:08:09  3 Einträge"));
    // The format error became a line, and Log2 went on on that line.
    EXPECT_TRUE(form.LogList()[3].startsWith(QStringLiteral("Exception: ")));
    EXPECT_TRUE(form.LogList()[3].endsWith(QStringLiteral(" weiter")));
    EXPECT_EQ(form.LogList()[4], QStringLiteral("neu"));
    EXPECT_TRUE(form.LogList()[5].startsWith(QStringLiteral("LogException: ")));

    form.ClearLog();
    // After clearing there is no line to continue, so Log2 has to start one.
    form.Log2(QStringLiteral("erste"));
    EXPECT_EQ(form.LogList()[0], QStringLiteral("erste"));
}

TEST(ScaleFormLog, HeaderFooterAndSaving)
{
    mv::ScopedClock clock(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    ProbeForm form;
    form.CreateLogHeader(QStringLiteral("Import"));
    form.CreateLogFooter(QStringLiteral("Ende"));
    const QString rule(89, QLatin1Char('-'));
    // The header makes seven lines, rules included, and the footer three.
    ASSERT_EQ(form.LogList().count(), 10);
    EXPECT_EQ(form.LogList()[0], rule);
    EXPECT_EQ(form.LogList()[1], QStringLiteral("Import"));
    // The header's time stands alone on its line, whereas the footer's text follows its stamp
    // after two blanks.
    EXPECT_EQ(form.LogList()[2], QStringLiteral("05.03.2024 07:08:09"));
    // No user is set here, so only the label remains.
    EXPECT_EQ(form.LogList()[3], QStringLiteral("Benutzer: "));
    EXPECT_TRUE(form.LogList()[4].startsWith(QStringLiteral("Computername: ")));
    EXPECT_TRUE(form.LogList()[5].startsWith(QStringLiteral("Windows Anmeldung: ")));
    EXPECT_EQ(form.LogList()[6], rule);
    EXPECT_EQ(form.LogList()[7], rule);
    EXPECT_EQ(form.LogList()[8], QStringLiteral("05.03.2024 07:08:09  Ende"));
    EXPECT_EQ(form.LogList()[9], rule);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.txt"));
    form.SaveLogToFile(file);
    mv::MemoryStream stream;
    form.SaveLogToStream(stream);
    // File and stream must hold the same bytes, so both ways of saving share one encoding and one
    // kind of line ending.
    EXPECT_EQ(mv::testing::readFileBytes(file), stream.bytes());
    EXPECT_TRUE(stream.bytes().contains("Computername: "));
}

TEST(ScaleFormModule, BusyHooksPushAndPopTheScreenCursor)
{
    mv::FakeScreenCursor cursor;
    // The fake lives on the stack and is only referred to, so the instance has to be set back to
    // null before the test ends.
    mv::ScreenCursor::setInstance(&cursor);
    cursor.setCursor(Qt::WaitCursor);
    cursor.clearChanges();
    mv::NotifyBusyStart();
    // Changes the cursor during the busy phase. The end must bring back the wait cursor that was
    // active before the start, which shows that the earlier cursor is saved and not replaced by a
    // default.
    cursor.setCursor(Qt::IBeamCursor);
    mv::NotifyBusyEnd();
    EXPECT_EQ(cursor.cursor(), Qt::WaitCursor);
    mv::ScreenCursor::setInstance(nullptr);
}

} // namespace

#include "uForms_test.moc"
