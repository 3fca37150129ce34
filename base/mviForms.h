#pragma once
// The docking-panel interface: a panel that shows exactly one form or frame inside itself.
#include "platform/rtl/Interface.h"

class QWidget;

namespace mv {

class ImvDockingPanel : public virtual IInterface {
public:
    // The docked form; null when none is docked.
    virtual QWidget *GetDockedForm() = 0;
    // Docks a form in place of the docked one; null undocks.
    virtual void SetDockedForm(QWidget *ADockedForm) = 0;
    virtual void SetDockedFrame(QWidget *ADockingFrame) = 0;
};

} // namespace mv
