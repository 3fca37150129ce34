/*
 * Routes messages to the task dialog by swapping the two global hooks. Binding saves the current
 * hooks and installs the two callbacks here; both pass their arguments to one helper, which fills
 * the dialog options, shows the dialog and trims its result to 16 bits. Unbinding puts the saved
 * hooks back, so bind and unbind must come in pairs, with the unbind last.
 */
#include "base/mvuMessageBinder.h"

#include "platform/TaskDialog.h"

namespace mv {

namespace {

TmvMessageDialogProc savedHook;
TmvMessageDialogProcEx savedHookEx;

// VerificationChecked may be null, which means the caller wants no check box state in or out.
int showAsTaskDialog(const QString &Caption, const QString &Text, const QString &Detail,
                     const FormatArgs &Args, TmvMessageDialogType DialogType,
                     TmvMessageButtons StandardButtons, const QStringList &CustomButtons,
                     const QString &VerificationText, bool *VerificationChecked)
{
    TaskDialogOptions options;
    options.instruction = Caption;
    options.content = MessageText(Text, Args);
    options.expandedText = Detail;
    options.icon = DialogType;
    options.commonButtons = StandardButtons.bits() & TaskDialogAllButtons;
    // The button's ordinal becomes a single bit, matching the set's layout: mbtNo has ordinal 2
    // and gives 1u << 2 = 4. Without a default the option keeps its initial value.
    if (StandardButtons.hasDefault())
        options.defaultButton = 1u << StandardButtons.defaultButton();
    options.customButtons = CustomButtons;
    options.verificationText = VerificationText;
    if (VerificationChecked)
        options.verificationChecked = *VerificationChecked;
    const int result = showTaskDialog(options);
    if (VerificationChecked)
        *VerificationChecked = options.verificationChecked;
    // The mask keeps the result non-negative: -1 would come back as 65535.
    return result & 0xFFFF;
}

} // namespace

int TaskDialogMessage(TmvMessageKind Kind, const QString &Caption, const QString &Text, const QString &Detail,
                      const FormatArgs &Args, TmvMessageDialogType DialogType,
                      TmvMessageButtons StandardButtons, const QStringList &CustomButtons)
{
    Q_UNUSED(Kind);
    return showAsTaskDialog(Caption, Text, Detail, Args, DialogType, StandardButtons, CustomButtons,
                            QString(), nullptr);
}

int TaskDialogMessageEx(TmvMessageKind Kind, const QString &Caption, const QString &Text,
                        const QString &Detail, const FormatArgs &Args, TmvMessageDialogType DialogType,
                        TmvMessageButtons StandardButtons, const QStringList &CustomButtons,
                        const QString &VerificationText, bool &VerificationChecked)
{
    Q_UNUSED(Kind);
    return showAsTaskDialog(Caption, Text, Detail, Args, DialogType, StandardButtons, CustomButtons,
                            VerificationText, &VerificationChecked);
}

// A second call without an unbind in between would save the task-dialog callbacks as the previous
// hooks and lose the real ones.
void BindTaskDialogMessages()
{
    savedHook = MessageDialogHook;
    savedHookEx = MessageDialogHookEx;
    MessageDialogHook = TaskDialogMessage;
    MessageDialogHookEx = TaskDialogMessageEx;
}

void UnbindTaskDialogMessages()
{
    MessageDialogHook = savedHook;
    MessageDialogHookEx = savedHookEx;
    // Clearing the copies releases whatever the saved callbacks had captured.
    savedHook = nullptr;
    savedHookEx = nullptr;
}

void startMessageBinder()
{
    BindTaskDialogMessages();
}

void finishMessageBinder()
{
    UnbindTaskDialogMessages();
}

} // namespace mv
