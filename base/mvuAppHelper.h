#pragma once
// Control hints: gives the controls of a form their hint texts from a process-wide hint provider.
// A control's hint is its tool tip; its hint display ("ShowHint") is the widget property of that name.
#include "platform/rtl/Interface.h"

#include <QString>
#include <memory>

class QWidget;

namespace mv {

// Supplies the hint of a control, found by the class name of the control's owner and the control's name.
class ImvControlHintProvider : public virtual IInterface {
public:
    // Fills Title and Text; an empty Text means the control gets no hint.
    virtual void GetControlHint(const QString &OwnerClassName, const QString &ControlName, QString &Title,
                                QString &Text) = 0;
};

// The process-wide provider; none at start.
extern std::shared_ptr<ImvControlHintProvider> ControlHintProvider;
// The show-hints switch; true at start.
extern bool ShowControlHints;

// The owner of a control: the window (form) it sits in, or null for a control without parent widget.
QWidget *ControlOwner(const QWidget *Control);
// The owner's class name as the provider gets it: the meta-object's name without namespace.
QString ControlOwnerClassName(const QWidget *Control);

// The hint display of a control (the "ShowHint" property; false when never set).
bool ControlShowHint(const QWidget *Control);
void SetControlShowHint(QWidget *Control, bool Value);

// For every child widget of Control, recursively: a widget without hint that has an owner gets the
// provider's hint for (owner's class name, its object name) when the provider gives a text, as
// "<b>title</b><br>text" with AsHTML (line breaks of the text become "<br>") and as "title" CR LF "text"
// without; then its hint display is switched on when it has a hint and the show-hints switch is set.
// Does nothing without a provider.
void ApplyControlHints(QWidget *Control, bool AsHTML);

void startAppHelper();
void finishAppHelper();

} // namespace mv
