/*
 * Checks how TDockingPanel takes in, swaps and lets go of forms. The fixture shows a panel of 400
 * x 300 and ties an EventLog to it, so a test can compare the order of the events and the form
 * docked at each. Forms are mostly watched through QPointer, because the panel frees some of them
 * and leaves others to the test. A deferred release takes effect only when the DeferredDelete
 * events are sent. The classes with Q_OBJECT need the moc include at the end.
 */
#include "forms/mvcDockingSystem.h"

#include "base/mviCommon.h"
#include "forms/uForms.h"
#include "platform/PersistentClasses.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using mv::TDockingPanel;

// Records the panel's events with the form docked at that moment.
class EventLog : public QObject {
    Q_OBJECT

public:
    explicit EventLog(TDockingPanel *panel) : m_panel(panel)
    {
        panel->SetOnDocked(mv::TNotifyEvent::of<&EventLog::docked>(this));
        panel->SetOnUnDocked(mv::TNotifyEvent::of<&EventLog::undocked>(this));
    }
    std::vector<QString> events;

    void docked(QObject *sender)
    {
        EXPECT_EQ(sender, m_panel);
        events.push_back(QStringLiteral("docked ") + name(m_panel->GetDockedForm()));
    }
    // The panel is asked during the event, so the text shows its state at that moment: "undocked
    // first" while it still holds the form, "undocked -" when the form was destroyed elsewhere.
    void undocked(QObject *sender)
    {
        EXPECT_EQ(sender, m_panel);
        events.push_back(QStringLiteral("undocked ") + name(m_panel->GetDockedForm()));
    }

private:
    static QString name(QWidget *form) { return form ? form->objectName() : QStringLiteral("-"); }
    TDockingPanel *m_panel;
};

// Q_OBJECT gives the class the meta-object under which it is registered, docked by name and
// unregistered again.
class PageForm : public mv::TScaleForm {
    Q_OBJECT

public:
    explicit PageForm(QWidget *owner = nullptr) : TScaleForm(owner) { setObjectName(QStringLiteral("page")); }
};

class OtherPageForm : public mv::TScaleForm {
    Q_OBJECT

public:
    explicit OtherPageForm(QWidget *owner = nullptr) : TScaleForm(owner)
    {
        setObjectName(QStringLiteral("other"));
    }
};

// A form that lets itself be released only after a few questions.
class SlowForm : public QWidget, public mv::ImvFormController {
    Q_OBJECT

public:
    explicit SlowForm(QWidget *owner = nullptr) : QWidget(owner) { setObjectName(QStringLiteral("slow")); }
    int asked = 0;
    // Says no twice and yes from the third question on, so a caller that asks only once never gets
    // its release.
    bool CanRelease() override { return ++asked >= 3; }
};

class DockingPanel : public ::testing::Test {
protected:
    DockingPanel() : log(&panel)
    {
        panel.resize(400, 300);
        // A child counts as visible only while its parent is, so the visibility checks need a
        // shown panel.
        panel.show();
    }
    // Declared before log, because the constructor of log already calls the panel.
    TDockingPanel panel;
    EventLog log;
};

QWidget *newForm(const QString &name)
{
    // A top-level window with a size unlike the panel's, so that docking has to change the parent,
    // the window state and the geometry.
    auto *form = new QWidget(nullptr, Qt::Window);
    form->setObjectName(name);
    form->resize(50, 60);
    return form;
}

TEST_F(DockingPanel, DockingFillsTheClientAreaAndReplacesTheOldForm)
{
    QPointer<QWidget> first = newForm(QStringLiteral("first"));
    QPointer<QWidget> second = newForm(QStringLiteral("second"));
    panel.SetDockedForm(first);
    EXPECT_EQ(panel.GetDockedForm(), first);
    EXPECT_EQ(first->parentWidget(), &panel);
    EXPECT_FALSE(first->isWindow());
    EXPECT_EQ(first->geometry(), QRect(0, 0, 400, 300));
    EXPECT_TRUE(first->isVisible());
    // A visible scroll bar would take room from the form, which is to fill the whole client area.
    EXPECT_FALSE(panel.horizontalScrollBar()->isVisible());
    EXPECT_FALSE(panel.verticalScrollBar()->isVisible());

    panel.SetDockedForm(first); // the same form again: nothing
    panel.SetDockedForm(second);
    // The old form is reported as undocked before the new one is reported as docked, and docking
    // the same form twice adds no event.
    EXPECT_EQ(log.events,
              (std::vector<QString>{QStringLiteral("docked first"), QStringLiteral("undocked first"),
                                    QStringLiteral("docked second")}));
    EXPECT_FALSE(first->isVisible());
    // A replaced form is hidden and left without a parent, but not freed: it belongs to the test,
    // which deletes it below.
    EXPECT_EQ(first->parentWidget(), nullptr);

    panel.resize(320, 200);
    EXPECT_EQ(second->size(), QSize(320, 200));
    delete first;
}

TEST_F(DockingPanel, UndockingAndReleasing)
{
    QPointer<QWidget> first = newForm(QStringLiteral("first"));
    panel.SetDockedForm(first);
    panel.SetDockedForm(nullptr);
    EXPECT_EQ(panel.GetDockedForm(), nullptr);
    // SetDockedForm(nullptr) reports only the undocking, while ReleaseDockForm below also reports
    // "docked -" for the empty panel.
    EXPECT_EQ(log.events,
              (std::vector<QString>{QStringLiteral("docked first"), QStringLiteral("undocked first")}));

    log.events.clear();
    panel.SetDockedForm(first);
    log.events.clear();
    // Undocks the form and has it freed as well, but not at once: the QPointer turns null only
    // after the deferred deletion has been sent.
    panel.ReleaseDockForm();
    EXPECT_EQ(log.events,
              (std::vector<QString>{QStringLiteral("undocked first"), QStringLiteral("docked -")}));
    EXPECT_EQ(panel.GetDockedForm(), nullptr);
    // Released through the event queue.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST_F(DockingPanel, AFormFreedElsewhereLeavesThePanelEmpty)
{
    QWidget *form = newForm(QStringLiteral("first"));
    panel.SetDockedForm(form);
    log.events.clear();
    delete form;
    EXPECT_EQ(panel.GetDockedForm(), nullptr);
    // By the time of the event the panel has already forgotten the form, so the handler gets no
    // pointer to an object being destroyed.
    EXPECT_EQ(log.events, (std::vector<QString>{QStringLiteral("undocked -")}));
    panel.resize(100, 100); // no stale form to resize
}

TEST_F(DockingPanel, DockFormKeepsTheOldFormWithoutAutoHide)
{
    QPointer<QWidget> first = newForm(QStringLiteral("first"));
    QPointer<QWidget> second = newForm(QStringLiteral("second"));
    panel.DockForm(first, true, true);
    // The second argument hides and removes the old form, the third shows the new one. With both
    // false the first form stays visible, and the second is docked and sized but hidden.
    panel.DockForm(second, false, false);
    EXPECT_EQ(panel.GetDockedForm(), second);
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(second->geometry(), QRect(0, 0, 400, 300));
    // Not hidden, still in the panel, but no longer watched.
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parentWidget(), &panel);
    log.events.clear();
    delete first;
    // The panel has let go of the first form, so its end must not be reported as an undocking.
    EXPECT_TRUE(log.events.empty());
    panel.DockForm(nullptr, true, true);
    EXPECT_EQ(log.events,
              (std::vector<QString>{QStringLiteral("undocked second"), QStringLiteral("docked -")}));
    delete second;
}

// A form docked over one left in the panel hides it: the panel shows only the top form's background.
TEST_F(DockingPanel, AFormDockedOverAnotherCoversIt)
{
    QPointer<QWidget> first = newForm(QStringLiteral("first"));
    QPointer<QWidget> second = newForm(QStringLiteral("second"));
    QPalette red = first->palette();
    red.setColor(QPalette::Window, Qt::red);
    first->setPalette(red);
    first->setAutoFillBackground(true); // the first form paints, as a page with content does
    panel.DockForm(first, true, true);
    panel.DockForm(second, false, true);
    ASSERT_TRUE(first->isVisible());
    // grab() paints the panel with its children, so the pixel in the middle belongs to whatever
    // lies on top there.
    const QImage shot = panel.grab().toImage();
    const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    // newForm() asks for no background fill, yet the docked form must cover the red one beneath it
    // with its own window colour.
    EXPECT_EQ(middle, second->palette().color(QPalette::Window));
    EXPECT_NE(middle, QColor(Qt::red));
    // Takes the second form out of the panel before it is deleted, while the first is still a
    // child and leaves its parent by being deleted.
    panel.DockForm(nullptr, true, true);
    delete first;
    delete second;
}

TEST_F(DockingPanel, ABaseFormIsPaintLockedOnlyWhileItIsDocked)
{
    auto *form = new PageForm;
    // Shown as a window first, so that docking has to move a form that is already visible.
    form->show();
    panel.SetDockedForm(form);
    // Locks taken during docking must be released in equal number. One left over would keep the
    // form from being repainted.
    EXPECT_EQ(form->LockWindowPaintCount(), 0);
    EXPECT_TRUE(form->updatesEnabled());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->parentWidget(), &panel);
    panel.SetDockedFrame(nullptr);
    delete form;
}

TEST_F(DockingPanel, FramesDockAsChildren)
{
    auto *frame = new QWidget;
    frame->setObjectName(QStringLiteral("frame"));
    panel.SetDockedFrame(frame);
    EXPECT_EQ(frame->parentWidget(), &panel);
    EXPECT_EQ(frame->geometry(), QRect(0, 0, 400, 300));
    EXPECT_EQ(log.events, (std::vector<QString>{QStringLiteral("docked frame")}));
    // The same panel is used through its interface, which must see the frame as the docked form
    // too.
    mv::ImvDockingPanel *docking = &panel;
    EXPECT_EQ(docking->GetDockedForm(), frame);
    docking->SetDockedForm(nullptr);
    delete frame;
}

TEST_F(DockingPanel, DockingByClassName)
{
    mv::RegisterClass<PageForm>();
    mv::RegisterClass<OtherPageForm>();
    panel.SetDockFormByClass(QStringLiteral("PageForm"));
    QPointer<QWidget> page = panel.GetDockedForm();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), QStringLiteral("page"));

    // A form of the class asked for is kept, not created again; the pointer compared below would
    // change otherwise.
    panel.SetDockFormByClass(QStringLiteral("PageForm")); // already docked: kept
    EXPECT_EQ(panel.GetDockedForm(), page);
    // An empty class name changes nothing, unlike an unknown one, which empties the panel.
    panel.SetDockFormByClass(QString());
    EXPECT_EQ(panel.GetDockedForm(), page);

    panel.SetDockFormByClass(QStringLiteral("OtherPageForm"));
    // Released the deferred way: undocked and hidden now, freed by the event loop.
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(page->isHidden());
    EXPECT_EQ(page->parentWidget(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull());
    ASSERT_NE(panel.GetDockedForm(), nullptr);
    EXPECT_EQ(panel.GetDockedForm()->objectName(), QStringLiteral("other"));

    QPointer<QWidget> other = panel.GetDockedForm();
    // No class has this name: the old form is released all the same and nothing takes its place.
    panel.SetDockFormByClass(QStringLiteral("GibtEsNicht"));
    EXPECT_EQ(panel.GetDockedForm(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(other.isNull());
    // The registration is not tied to the test, so it is undone here to keep later tests from
    // finding these classes.
    mv::UnRegisterClass(PageForm::staticMetaObject);
    mv::UnRegisterClass(OtherPageForm::staticMetaObject);
}

TEST_F(DockingPanel, ByClassWaitsUntilTheOldFormAllowsItsRelease)
{
    auto *slow = new SlowForm;
    QPointer<SlowForm> watched(slow);
    panel.SetDockedForm(slow);
    panel.SetDockFormByClass(QStringLiteral("GibtEsNicht"));
    // The call comes back only after the form has agreed, with the third question. Reading the
    // counter is still possible because the form is freed by the deferred deletion below.
    EXPECT_GE(watched->asked, 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(panel.GetDockedForm(), nullptr);
}

// A page whose button asks the panel for the next page: the page must outlive its own handler.
class SwitchingForm : public mv::TScaleForm {
    Q_OBJECT

public:
    explicit SwitchingForm(QWidget *owner = nullptr) : TScaleForm(owner)
    {
        setObjectName(QStringLiteral("switching"));
        button = new QPushButton(QStringLiteral("Weiter"), this);
        // Runs in the middle of the swap's consequences: the call releases the form whose button
        // is still handling the click. Deleting the form at once would pull the button and the
        // fields from under this handler.
        connect(button, &QPushButton::clicked, this, [this] {
            panel->SetDockFormByClass(QStringLiteral("PageForm"));
            // Still this form's handler: its fields must be alive.
            handlerFinishedIn = objectName();
        });
    }
    // Set by the test before the click; the handler uses it without a check.
    TDockingPanel *panel = nullptr;
    QPushButton *button = nullptr;
    QString handlerFinishedIn;
};

TEST_F(DockingPanel, ByClassFromTheOldFormsOwnHandler)
{
    mv::RegisterClass<PageForm>();
    auto *form = new SwitchingForm;
    form->panel = &panel;
    QPointer<SwitchingForm> watched(form);
    panel.SetDockedForm(form);
    // The click is handled before this call returns, so the swap is complete here while the old
    // form still waits for its deletion.
    QTest::mouseClick(form->button, Qt::LeftButton);
    ASSERT_FALSE(watched.isNull());
    // The text was written after the swap, which shows that the handler ran to its end on a living
    // form.
    EXPECT_EQ(watched->handlerFinishedIn, QStringLiteral("switching"));
    ASSERT_NE(panel.GetDockedForm(), nullptr);
    EXPECT_EQ(panel.GetDockedForm()->objectName(), QStringLiteral("page"));
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    panel.SetDockedForm(nullptr);
    mv::UnRegisterClass(PageForm::staticMetaObject);
}

TEST(DockingPanelLife, DestroyingThePanelReleasesTheDockedForm)
{
    QPointer<QWidget> form = newForm(QStringLiteral("first"));
    {
        TDockingPanel panel;
        EventLog log(&panel);
        panel.SetDockedForm(form);
        log.events.clear();
        // The handlers' owner may be gone already when the panel goes: no events.
        panel.SetOnDocked(mv::TNotifyEvent());
        panel.SetOnUnDocked(mv::TNotifyEvent());
    }
    // Released at once or through the event queue, never with the panel as its parent.
    if (!form.isNull()) {
        EXPECT_EQ(form->parentWidget(), nullptr);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Watched from outside the panel's block: the form must be gone after the panel, whichever way
    // it was released.
    EXPECT_TRUE(form.isNull());
}

TEST(DockingPanelLife, FocusGoesToTheDockedForm)
{
    TDockingPanel panel;
    panel.resize(200, 200);
    panel.show();
    // Focus can be checked only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    auto *form = newForm(QStringLiteral("first"));
    form->setFocusPolicy(Qt::StrongFocus);
    panel.SetDockedForm(form);
    panel.SetFocus();
    EXPECT_EQ(QApplication::focusWidget(), form);
}

// A base form's start-up control gets the focus, by SetFocus and by docking into a focused panel.
TEST(DockingPanelLife, FocusGoesToTheStartupControlOfABaseForm)
{
    TDockingPanel panel;
    panel.resize(300, 200);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    for (const bool byDocking : {false, true}) {
        SCOPED_TRACE(byDocking ? "docked into the focused panel" : "SetFocus");
        auto *form = new mv::TScaleForm(nullptr);
        // Comes first in the tab order, so focus here would mean that the start-up control was
        // passed over.
        auto *first = new QLineEdit(form);
        auto *startup = new QLineEdit(form);
        startup->move(0, 40);
        form->SetStartupActiveControl(startup);
        if (byDocking) {
            panel.setFocus();
            // This pass needs the panel to hold the focus before docking, since the focus is to
            // move on to the form without a call of SetFocus.
            ASSERT_TRUE(panel.hasFocus());
            panel.SetDockedForm(form);
        } else {
            panel.SetDockedForm(form);
            panel.SetFocus();
        }
        // Gives the event loop a moment, so that focus changes made through the queue are done
        // before the check.
        QTest::qWait(20);
        EXPECT_EQ(QApplication::focusWidget(), startup);
        EXPECT_NE(QApplication::focusWidget(), first);
        // Undocked before it is deleted, so that the second pass starts with an empty panel.
        panel.SetDockedForm(nullptr);
        delete form;
    }
}

} // namespace

#include "mvcDockingSystem_test.moc"
