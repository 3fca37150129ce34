#include "forms/mvcDockingSystem.h"

#include "base/mviCommon.h"
#include "base/mvuUITools.h"
#include "forms/uForms.h"
#include "platform/PersistentClasses.h"

#include <QCoreApplication>
#include <QResizeEvent>

namespace mv {

namespace {

// Unlocks the painting of the then docked form when it is a base form, also after an exception.
class PaintUnlock {
public:
    explicit PaintUnlock(TDockingPanel *panel) : m_panel(panel) {}
    ~PaintUnlock()
    {
        if (auto *form = qobject_cast<TScaleForm *>(m_panel->GetDockedForm()))
            form->UnlockWindowPaint(true);
    }
    PaintUnlock(const PaintUnlock &) = delete;
    PaintUnlock &operator=(const PaintUnlock &) = delete;

private:
    TDockingPanel *m_panel;
};

// A base form puts the focus on its start-up control; any other widget takes it itself.
void focusForm(QWidget *AForm)
{
    if (auto *form = qobject_cast<TScaleForm *>(AForm))
        form->SetFocus();
    else if (AForm)
        AForm->setFocus();
}

} // namespace

TDockingPanel::TDockingPanel(QWidget *AOwner) : QScrollArea(AOwner)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

TDockingPanel::~TDockingPanel()
{
    // No events here: the owner of the handlers may be half destroyed already.
    QWidget *form = TakeDockedForm();
    if (!form)
        return;
    form->hide();
    form->setParent(nullptr);
    QPointer<QWidget> released(form);
    SafeReleaseForm(released);
}

QWidget *TDockingPanel::GetDockedForm()
{
    return FDockedForm;
}

QWidget *TDockingPanel::TakeDockedForm()
{
    QObject::disconnect(FDestroyedConnection);
    QWidget *form = FDockedForm;
    FDockedForm = nullptr;
    return form;
}

void TDockingPanel::UndockCurrent(bool AHide)
{
    if (!FDockedForm)
        return;
    DoUnDocked();
    QWidget *old = TakeDockedForm();
    if (old && AHide) {
        old->hide();
        old->setParent(nullptr);
    }
}

void TDockingPanel::Watch(QWidget *AForm)
{
    QObject::disconnect(FDestroyedConnection);
    FDestroyedConnection =
        connect(AForm, &QObject::destroyed, this, [this](QObject *form) { DockedFormDestroyed(form); });
}

void TDockingPanel::DockedFormDestroyed(QObject *AForm)
{
    if (AForm != FDockedForm)
        return;
    QObject::disconnect(FDestroyedConnection);
    FDockedForm = nullptr;
    DoUnDocked();
}

void TDockingPanel::FitDockedForm()
{
    if (FDockedForm)
        FDockedForm->setGeometry(QRect(QPoint(0, 0), contentsRect().size()));
}

void TDockingPanel::DoDocked()
{
    if (FOnDocked)
        FOnDocked(this);
}

void TDockingPanel::DoUnDocked()
{
    if (FOnUnDocked)
        FOnUnDocked(this);
}

void TDockingPanel::SetDockedForm(QWidget *ADockedForm)
{
    if (ADockedForm == FDockedForm)
        return;
    UndockCurrent(true);
    FDockedForm = ADockedForm;
    if (ADockedForm) {
        if (auto *form = qobject_cast<TScaleForm *>(ADockedForm))
            form->LockWindowPaint();
        {
            PaintUnlock unlock(this);
            // Off the visible area while it takes its place.
            ADockedForm->move(-ADockedForm->width() - 20, ADockedForm->y());
            ADockedForm->setParent(this, Qt::Widget);
            ADockedForm->setGeometry(QRect(QPoint(0, 0), contentsRect().size()));
            Watch(ADockedForm);
            ADockedForm->show();
        }
        if (hasFocus() && FDockedForm)
            focusForm(FDockedForm);
    }
    if (FDockedForm)
        DoDocked();
}

void TDockingPanel::DockForm(QWidget *pfrmDockedForm, bool AutoHide, bool AVisible)
{
    if (pfrmDockedForm == FDockedForm)
        return;
    UndockCurrent(AutoHide);
    FDockedForm = pfrmDockedForm;
    if (pfrmDockedForm) {
        pfrmDockedForm->setParent(this, Qt::Widget);
        // A form keeps its own background as a child: a form left docked beneath must not show through.
        pfrmDockedForm->setAutoFillBackground(true);
        pfrmDockedForm->raise();
        // Sized before it is shown: its layout is worked out once, at the size it is shown with.
        pfrmDockedForm->setGeometry(QRect(QPoint(0, 0), contentsRect().size()));
        pfrmDockedForm->setVisible(AVisible);
        Watch(pfrmDockedForm);
        if (hasFocus())
            focusForm(pfrmDockedForm);
    }
    DoDocked();
}

void TDockingPanel::SetDockedFrame(QWidget *ADockingFrame)
{
    if (ADockingFrame == FDockedForm)
        return;
    UndockCurrent(true);
    FDockedForm = ADockingFrame;
    if (ADockingFrame) {
        if (auto *form = qobject_cast<TScaleForm *>(ADockingFrame))
            form->LockWindowPaint();
        {
            PaintUnlock unlock(this);
            // A frame keeps its window flags: it is a child widget already.
            ADockingFrame->setParent(this, ADockingFrame->windowFlags() & ~Qt::Window);
            ADockingFrame->setGeometry(QRect(QPoint(0, 0), contentsRect().size()));
            Watch(ADockingFrame);
            ADockingFrame->show();
        }
    }
    if (FDockedForm)
        DoDocked();
}

void TDockingPanel::ReleaseDockForm()
{
    if (!FDockedForm)
        return;
    QPointer<QWidget> old(FDockedForm);
    DockForm(nullptr, true, true);
    SafeReleaseForm(old);
}

void TDockingPanel::SetDockFormByClass(const QString &AClassName)
{
    if (AClassName.isEmpty())
        return;
    if (FDockedForm && PersistentClassName(*FDockedForm->metaObject()) == AClassName)
        return;
    QPointer<QWidget> old(FDockedForm);
    SetDockedForm(nullptr);
    if (GetClass(AClassName)) {
        QObject *created = CreateRegisteredObject(AClassName, this);
        if (auto *form = qobject_cast<QWidget *>(created))
            SetDockedForm(form);
        else
            delete created; // only widgets can be docked
    }
    if (old) {
        if (auto *controller = dynamic_cast<ImvFormController *>(old.data())) {
            while (old && !controller->CanRelease())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // Deferred: the old form may be the one whose handler asked for the new form.
        if (old)
            old->deleteLater();
    }
}

void TDockingPanel::SetFocus()
{
    setFocus();
    focusForm(FDockedForm);
}

void TDockingPanel::resizeEvent(QResizeEvent *AEvent)
{
    QScrollArea::resizeEvent(AEvent);
    FitDockedForm();
}

} // namespace mv
