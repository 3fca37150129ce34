#pragma once
// The crash-report dialog and the crash handler that shows it (registered with the crash layer of
// platform/CrashGuard.h at start-up). For an exception on the main thread that no handler of the
// exception registry (mvuExceptionUtils) takes, the dialog tells the user, offers to send a report (a mail
// draft in the desktop's mail program) and to restart the program.
#include "platform/CrashGuard.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;

namespace mv {

class TBugReportForm : public QDialog {
    Q_OBJECT

public:
    explicit TBugReportForm(QWidget *parent = nullptr);

    CrashReport *ExceptionDescription() const { return m_description; }
    // Counts one more report of this run and fills the dialog: the message in lblError, chkRestart shown
    // when the crash settings offer a restart, and from the sixth report of a run on checked.
    void setExceptionDescription(CrashReport *Description);

    QLabel *lblHeader;
    QLabel *lblError;
    QCheckBox *chkRestart;
    QCheckBox *chkSendReport; // checked when the dialog opens
    QPushButton *cmdOk;

private:
    CrashReport *m_description = nullptr;
};

// The mail texts of a report; the subject is formatted with the application title and version.
extern const QString BugReportMailSubject; // "Fehlerbericht %s (Version %s)"
extern const QString BugReportMailBody;

// The number of crash dialogs filled in this run.
int BugReportCount();

// The crash handler: leaves exceptions of background threads to the crash layer (Handled false); asks the
// exception registry for the system's exceptions; otherwise shows TBugReportForm modally. On OK the program
// continues, sends the report when chkSendReport is checked and restarts when chkRestart is. Handled is
// set also when the dialog is closed without OK (the program then continues too).
void BugReportExceptionHandler(CrashReport &Report, bool &Handled);
// A run nobody sits at (a scripted run): the handler shows no dialog and leaves the report to the
// handlers registered after it (Handled stays false), so that nothing waits for a click.
void SetBugReportUnattended(bool AUnattended);

// Registers BugReportExceptionHandler with the crash layer and points the crash log at the application
// debug file; the end unregisters it.
void startBugReportForm();
void finishBugReportForm();

} // namespace mv
