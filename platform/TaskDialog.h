#pragma once
// The task dialog that shows every message box of the program, built on QMessageBox: an instruction, the
// content text, a detail text behind Qt's "Show Details..." button, an icon, the six common buttons or
// custom buttons shown as command links, and an optional verification check box.
//
// Results use the runtime's modal-result numbers. The window close box (and Escape) never gives 0: it
// answers like the button a caller takes for "no" (see showTaskDialog).
#include <QString>
#include <QStringList>

#include <memory>

class QMessageBox;
class QWidget;

namespace mv {

// The runtime's modal results.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrClose = 8;

// The dialog's icon, numbered like the system's dialog types.
enum class TaskDialogIcon {
    None = 0,
    Warning = 1,
    Question = 2,
    Error = 3,
    Information = 4,
    Unused = 5,
    Shield = 6
};

// The common buttons, one bit each in the system's order.
enum TaskDialogButton : unsigned {
    TaskDialogOk = 1u << 0,
    TaskDialogYes = 1u << 1,
    TaskDialogNo = 1u << 2,
    TaskDialogCancel = 1u << 3,
    TaskDialogRetry = 1u << 4,
    TaskDialogClose = 1u << 5,
};
constexpr unsigned TaskDialogAllButtons = 0x3F;

struct TaskDialogOptions {
    QString instruction;              // the first, bold line; when empty only the content is shown
    QString content;                  // shown as plain text, never as markup
    QString expandedText;             // detail text, collapsed; none when empty
    int icon = 0;                     // a TaskDialogIcon number; unknown numbers show no icon
    unsigned commonButtons = 0;       // TaskDialogButton bits; bits above the six are ignored; none gives OK
    unsigned defaultButton = 0;       // the TaskDialogButton bit of the common button Enter chooses; 0 (or
                                      // a button not shown): the dialog's own choice
    QStringList customButtons;        // when not empty they replace the common buttons
    QString verificationText;         // a check box below the content when not empty
    bool verificationChecked = false; // its state when shown and, after the dialog, when closed
    QWidget *owner = nullptr;         // the window the dialog is centred on; null: the active window
};

// Shows the dialog modally and returns the chosen button: for custom buttons its 1-based number, else the
// modal result of the common button (mrOk, mrYes, mrNo, mrCancel, mrRetry, mrClose). The close box and
// Escape choose Cancel when shown, else No, else Close, else OK, else the last common button; with custom
// buttons they choose the last custom button (by custom the negative answer comes last).
// The window title is the application's display name.
int showTaskDialog(TaskDialogOptions &options);

// The answer of the close box and Escape for these buttons (see showTaskDialog): what a run that cannot
// ask takes as the answer.
int taskDialogCloseResult(const TaskDialogOptions &options);

// The dialog showTaskDialog shows, built but not shown; the caller owns it. Its texts, also those of
// Qt's own buttons ("Show Details..."), are Qt's and follow the installed translations.
std::unique_ptr<QMessageBox> createTaskDialog(const TaskDialogOptions &options);

// Unattended runs (the test programs): no dialog is shown; the texts go to the log as a critical
// message and the close-box answer is returned, so a message nobody expected can never hang a run.
void setTaskDialogsUnattended(bool on);
bool taskDialogsUnattended();

} // namespace mv
