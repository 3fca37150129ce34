#pragma once
// The binder of the message routines: installs the task dialog (platform/TaskDialog.h) as the display of
// every message. Its module starts after mvuMessages and restores the previous callbacks at its end.
#include "base/mvuMessages.h"

namespace mv {

// The task-dialog display: the message text (MessageText) as content, Caption as instruction, Detail
// collapsed behind "Show Details...", the dialog type as icon, the standard buttons, or the custom
// buttons as command links. Returns the modal result of the standard button, or the 1-based number of
// the custom button, as an unsigned 16-bit value.
int TaskDialogMessage(TmvMessageKind Kind, const QString &Caption, const QString &Text, const QString &Detail,
                      const FormatArgs &Args, TmvMessageDialogType DialogType,
                      TmvMessageButtons StandardButtons, const QStringList &CustomButtons);
// As TaskDialogMessage, with a verification check box whose final state is written back.
int TaskDialogMessageEx(TmvMessageKind Kind, const QString &Caption, const QString &Text,
                        const QString &Detail, const FormatArgs &Args, TmvMessageDialogType DialogType,
                        TmvMessageButtons StandardButtons, const QStringList &CustomButtons,
                        const QString &VerificationText, bool &VerificationChecked);

// Saves both hooks and installs the task-dialog callbacks.
void BindTaskDialogMessages();
// Restores the hooks saved by BindTaskDialogMessages.
void UnbindTaskDialogMessages();

void startMessageBinder();  // BindTaskDialogMessages
void finishMessageBinder(); // UnbindTaskDialogMessages

} // namespace mv
