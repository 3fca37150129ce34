#pragma once
// Opening a file with the desktop's handler (the shell's "open", platform/ShellExecute.h), and the shell's
// error codes as English messages.
#include <QString>

class QWidget;

namespace mv {

// Runs the shell operation Verb on FileName and returns CheckShellExecuteResult of its result. Window is
// the owner of error messages (unused here: messages go through the message routines). Only "open" is
// known; Parameters and ShowCommand have no counterpart for documents.
bool ShellExecuteFile(QWidget *Window, const QString &Verb, const QString &FileName,
                      const QString &Parameters, const QString &Directory, int ShowCommand);

// True for codes above 32. For the codes of the shell's error table it first shows the English text with
// ShowErrorMessage; other codes of 32 or less give false without a message.
bool CheckShellExecuteResult(int Code);

// The English text of a shell error code; empty for codes without one.
QString ShellExecuteErrorText(int Code);

} // namespace mv
