/*
 * Turns a report from the crash layer into a modal dialog and acts on the user's answers.
 * startBugReportForm hooks BugReportExceptionHandler in; for each report the handler first tries
 * the exception registry, then fills a TBugReportForm through setExceptionDescription, runs it and
 * reads its check boxes. The count, the handler's id and the unattended switch are shared by the
 * whole process, while each dialog lives for one report only.
 */
#include "base/mvfBugReportForm.h"

#include "base/mvuAppEnvironment.h"
#include "base/mvuDebugLog.h"
#include "base/mvuExceptionUtils.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mv {

// Format fills the two %s in order, so the name must be passed before the version.
const QString BugReportMailSubject = QStringLiteral("Fehlerbericht %s (Version %s)");
const QString BugReportMailBody = QString::fromUtf8(
    "Bitte beschreiben Sie die Umstände der Fehlermeldung, sodass wir den Fehler reproduzieren "
    "können.\r\n\r\n"
    "Die Email enthält ein Fehlerprotokoll und eine Bildschirmkopie des aktuellen Programms, um uns die "
    "Fehlersuche zu erleichtern.");

namespace {

// Neither startBugReportForm nor finishBugReportForm resets this count, so it runs on until the
// process ends.
int reportCount = 0;
int handlerId = 0;
bool unattended = false;

// From this report of a run on, a visible restart box opens checked.
constexpr int restartSuggestedFrom = 6;

} // namespace

TBugReportForm::TBugReportForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("Quarlen® Fehlerberichterstattung"));
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);

    lblHeader =
        new QLabel(QString::fromUtf8("In der Anwendung ist ein Fehler aufgetreten. Wir entschuldigen uns "
                                     "für die Unannehmlichkeiten."),
                   this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    lblHeader->setWordWrap(true);
    QFont bold = lblHeader->font();
    bold.setBold(true);
    lblHeader->setFont(bold);

    lblError = new QLabel(this);
    lblError->setObjectName(QStringLiteral("lblError"));
    lblError->setWordWrap(true);
    lblError->setTextFormat(Qt::PlainText); // the message is outside text
    lblError->setTextInteractionFlags(Qt::TextSelectableByMouse);

    chkRestart = new QCheckBox(QStringLiteral("Anwendung neu starten"), this);
    chkRestart->setObjectName(QStringLiteral("chkRestart"));
    chkSendReport = new QCheckBox(QStringLiteral("Fehlerbericht an Quarlen senden"), this);
    chkSendReport->setObjectName(QStringLiteral("chkSendReport"));
    chkSendReport->setChecked(true);

    cmdOk = new QPushButton(QStringLiteral("Ok"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setDefault(true);
    // accept makes exec return Accepted. Closing the window or pressing Esc gives Rejected, and
    // the handler then ignores both check boxes.
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblHeader);
    layout->addWidget(lblError);
    layout->addSpacing(8);
    layout->addWidget(chkRestart);
    layout->addWidget(chkSendReport);
    layout->addLayout(buttons);
    // The dialog follows the size hint of its layout: it grows with a long message, and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(420);
    // The label's own minimum counts in the layout's size hint, so a short message does not make
    // the dialog narrow.
    lblError->setMinimumWidth(400);

    cmdOk->setFocus();
}

void TBugReportForm::setExceptionDescription(CrashReport *Description)
{
    // The form only keeps the pointer and never deletes the report, so the report must outlive the
    // form. Null is allowed: the message stays empty, but the call still counts.
    m_description = Description;
    // Counted before the test below, so that the current report is included: the fifth call
    // compares 5 with 6 and leaves the box unchecked, the sixth checks it.
    ++reportCount;
    lblError->setText(Description ? Description->message() : QString());
    const bool restartOffered = crashSettings().showRestartButton;
    chkRestart->setVisible(restartOffered);
    chkRestart->setChecked(restartOffered && reportCount >= restartSuggestedFrom);
}

int BugReportCount()
{
    return reportCount;
}

void BugReportExceptionHandler(CrashReport &Report, bool &Handled)
{
    if (!Report.isMainThread()) {
        Handled = false;
        return;
    }
    // The registry is asked only for objects whose class descends from Exception; for others
    // Handled keeps the value it came in with.
    if (Exception *object = Report.exceptionObject(); InheritsFromByName(object, QStringLiteral("Exception")))
        DispatchExceptionHandler(*object, Handled);
    // Tested after the registry call, so registered handlers get their chance in an unattended run
    // too.
    if (Handled || unattended)
        return;

    Report.setMailSubject(
        Format(BugReportMailSubject, {QGuiApplication::applicationDisplayName(), GetAppVersion()}));
    Report.setMailBody(BugReportMailBody);

    // Without an active window the parent is null and the dialog stands alone.
    TBugReportForm form(QApplication::activeWindow());
    form.setExceptionDescription(&Report);
    if (form.exec() == QDialog::Accepted) {
        Report.setCanContinue(true);
        if (form.chkSendReport->isChecked())
            Report.sendReport();
        // isHidden tells whether the box was hidden on purpose. isVisible would not do here: once
        // exec has returned the dialog is closed, and its children count as not visible.
        if (!form.chkRestart->isHidden() && form.chkRestart->isChecked())
            Report.restartApplication();
    }
    Handled = true;
}

void SetBugReportUnattended(bool AUnattended)
{
    unattended = AUnattended;
}

void startBugReportForm()
{
    // The log file is set before the handler is registered, so the first report already finds it
    // in place.
    setCrashLogFile(AppDebugFileName());
    handlerId = registerCrashHandler(BugReportExceptionHandler);
}

void finishBugReportForm()
{
    unregisterCrashHandler(handlerId);
    handlerId = 0;
}

} // namespace mv
