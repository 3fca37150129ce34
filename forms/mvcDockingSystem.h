#pragma once
// TDockingPanel: a scroll box that shows exactly one form (or frame) at a time inside itself, without
// border and filling its client area. The main window docks the top form of its page stack into one
// and reacts to its undock event. The panel does not own the docked form; it notices when the form is
// destroyed elsewhere.
#include "base/mviForms.h"
#include "platform/NotifyEvent.h"

#include <QPointer>
#include <QScrollArea>
#include <QString>

namespace mv {

class TDockingPanel : public QScrollArea, public ImvDockingPanel {
    Q_OBJECT
    Q_PROPERTY(mv::TNotifyEvent OnDocked READ OnDocked WRITE SetOnDocked)
    Q_PROPERTY(mv::TNotifyEvent OnUnDocked READ OnUnDocked WRITE SetOnUnDocked)

public:
    explicit TDockingPanel(QWidget *AOwner = nullptr);
    // A docked form is undocked (no events) and released with SafeReleaseForm.
    ~TDockingPanel() override;

    // ---- ImvDockingPanel
    // The docked form or null.
    QWidget *GetDockedForm() override;
    // Docks ADockedForm in place of the docked one: OnUnDocked for the old one (hidden and taken out of
    // the panel), the new one moved off screen, made a borderless child filling the client area and
    // shown (its painting locked meanwhile when it is a TScaleForm), focused when the panel has the
    // focus, then OnDocked. Null undocks; the docked form again does nothing.
    void SetDockedForm(QWidget *ADockedForm) override;
    // As SetDockedForm for a frame: no off-screen step, no border change, no focus step.
    void SetDockedFrame(QWidget *ADockingFrame) override;

    QWidget *DockedForm() { return GetDockedForm(); }

    // As SetDockedForm, but the old form is hidden and taken out only with AutoHide, the new one gets
    // the visibility AVisible, nothing is moved off screen or paint-locked, and OnDocked fires also when
    // pfrmDockedForm is null.
    void DockForm(QWidget *pfrmDockedForm, bool AutoHide, bool AVisible);
    // Undocks the docked form (DockForm with null, AutoHide, visible) and releases it through
    // SafeReleaseForm.
    void ReleaseDockForm();
    // Docks a new form of the registered persistent class of that name (the panel as owner), unless the
    // docked form has exactly that class name. The old form is undocked, then, once it allows it, released
    // the deferred way (deleteLater: a handler of the old form may have asked for the new one). An
    // unregistered name leaves the panel empty.
    void SetDockFormByClass(const QString &AClassName);
    // Focuses the panel, then the docked form (a TScaleForm through its SetFocus, so that its start-up
    // control gets the focus; docking into a focused panel does the same).
    void SetFocus();

    TNotifyEvent OnDocked() const { return FOnDocked; }
    void SetOnDocked(const TNotifyEvent &Value) { FOnDocked = Value; }
    TNotifyEvent OnUnDocked() const { return FOnUnDocked; }
    void SetOnUnDocked(const TNotifyEvent &Value) { FOnUnDocked = Value; }

protected:
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    // Stops watching the docked form and forgets it.
    QWidget *TakeDockedForm();
    // With a docked form: the undocked event, then the form is forgotten and, with AHide, hidden and taken
    // out of the panel.
    void UndockCurrent(bool AHide);
    void Watch(QWidget *AForm);
    void DockedFormDestroyed(QObject *AForm);
    void FitDockedForm();
    void DoDocked();
    void DoUnDocked();

    QWidget *FDockedForm = nullptr; // cleared by the destroyed notification
    QMetaObject::Connection FDestroyedConnection;
    TNotifyEvent FOnDocked;
    TNotifyEvent FOnUnDocked;
};

} // namespace mv
