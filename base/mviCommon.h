#pragma once
// Interfaces of forms and data-entry controls.
// A form or control that implements one of them derives from it beside its Qt class, and callers find
// it with dynamic_cast; where an interface is held beyond one call it is a std::shared_ptr.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Interface.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

#include <QString>
#include <cstdint>
#include <memory>

namespace mv {

// A control that filters a search.
class ImvISFilter : public virtual IInterface {
public:
    // True when the control's text is not empty.
    virtual bool HasFilterText() = 0;
};

// A control that holds a value.
class ImvDataContainer : public virtual IInterface {
public:
    // True when the value is not null.
    virtual bool HasValue() = 0;
    virtual bool GetAutoMarkContent() = 0;
};

// Implemented by forms that must not be released while they are busy (SafeReleaseForm asks it).
class ImvFormController {
public:
    virtual ~ImvFormController() = default;
    // False while the form may not be released yet.
    virtual bool CanRelease() = 0;
};

// A data-entry control's value in every type, and its binding to a field.
class ImvDataControl : public virtual IInterface {
public:
    virtual TDateTime GetAsDateTime() = 0;
    virtual QString GetAsString() = 0;
    virtual int64_t GetAsInteger() = 0;
    virtual double GetAsDouble() = 0;
    virtual bool GetAsBoolean() = 0;
    virtual Variant GetAsVariant() = 0;
    virtual void SetAsDateTime(TDateTime Value) = 0;
    virtual void SetAsString(const QString &Value) = 0;
    virtual void SetAsInteger(int64_t Value) = 0;
    virtual void SetAsDouble(double Value) = 0;
    virtual void SetAsBoolean(bool Value) = 0;
    virtual void SetAsVariant(const Variant &Value) = 0;
    // The name of the bound field.
    virtual QString GetDataField() = 0;
    virtual void SetDataField(const QString &Value) = 0;
    virtual bool HasValue() = 0;
    // Sets the control's data type from a field kind code; raises for a code it does not support.
    virtual void SetDataTypeFromTypeKind(int ATypeKind) = 0;
    // Shows the value again.
    virtual void DisplayValue() = 0;
};

// A control with a drop-down list of items.
class ImvComboControl : public virtual IInterface {
public:
    virtual StringList &GetItems() = 0;
    virtual void SetItems(const StringList &Value) = 0;
    virtual void SetComboMode() = 0;
    virtual void RebuildList(bool ALimitToList) = 0;
};

// A control that validates its input on request.
class ImvValidationHandler : public virtual IInterface {
public:
    // True when the input is valid; otherwise MessageText may say why.
    virtual bool ValidateValue(QString &MessageText) = 0;
};

// Text blocks behind key words, offered to the data-entry controls.
class ImvAutoTextProvider : public virtual IInterface {
public:
    // The text that replaces the selected key word; empty when there is none. The controls pass Flag 1.
    virtual QString ExpandAutoText(const QString &SelectedText, int Flag) = 0;
    // Keeps the selected text as a text block.
    virtual void StoreAutoText(const QString &SelectedText) = 0;
};

// The global auto-text provider: empty; nothing in this program sets it.
extern std::shared_ptr<IInterface> AutoTextProvider;

// True, with Provider set, when the global auto-text provider supports ImvAutoTextProvider.
bool GetAutoTextProvider(std::shared_ptr<ImvAutoTextProvider> &Provider);

// Module start-up and end: both clear the global auto-text provider.
void startCommonInterfaces();
void finishCommonInterfaces();

} // namespace mv
