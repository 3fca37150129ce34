/*
 * Tests the crash dialog first on its own and then as part of the whole path from a thrown
 * exception to its consequences. In the second half a test queues an action for the dialog, throws
 * through crash(), and afterwards looks at what the CrashHandling fixture recorded: mail drafts,
 * program starts, quits and the crash log. Settings, hooks and the report count are shared by the
 * whole process, so the settings and hooks are put back after use, while the count keeps growing
 * and is compared only relative to an earlier reading or by threshold.
 */
#include "base/mvfBugReportForm.h"

#include "base/mvuAppEnvironment.h"
#include "base/mvuExceptionUtils.h"
#include "base/testing/ModalBox.h"
#include "platform/MailDraft.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// The second class derives from the first so that a test can tell a match on the exact class from
// a match on a base class.
MV_DECLARE_EXCEPTION(ETherapistMissing, mv::Exception)
MV_DECLARE_EXCEPTION(ETherapistMissingInWizard, ETherapistMissing)

// Runs action on the crash dialog as soon as it is shown modally; gives up after five seconds.
void whenDialogShown(std::function<void(mv::TBugReportForm *)> action)
{
    mv::testing::whenModalShown<mv::TBugReportForm>(std::move(action));
}

// Throws, and hands the exception to the crash layer as the event loop would; gives whether the program
// goes on.
bool crash(const std::function<void()> &thrower)
{
    try {
        thrower();
    } catch (...) {
        // Takes no argument, so it has to be called inside the catch block, while the exception is
        // still the current one.
        return mv::handleCurrentException();
    }
    // Also reached when the thrower doesn't throw, so a true result alone doesn't prove that a
    // crash was handled.
    return true;
}

// ---- The dialog ---------------------------------------------------------------------------------------

TEST(BugReportDialog, ShowsItsGermanTexts)
{
    mv::TBugReportForm form;
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Quarlen® Fehlerberichterstattung"));
    EXPECT_EQ(form.lblHeader->text(), QString::fromUtf8("In der Anwendung ist ein Fehler aufgetreten. Wir "
                                                        "entschuldigen uns für die Unannehmlichkeiten."));
    EXPECT_TRUE(form.lblHeader->font().bold());
    EXPECT_EQ(form.chkRestart->text(), "Anwendung neu starten");
    EXPECT_EQ(form.chkSendReport->text(), "Fehlerbericht an Quarlen senden");
    EXPECT_TRUE(form.chkSendReport->isChecked());
    EXPECT_EQ(form.cmdOk->text(), "Ok");
    EXPECT_TRUE(form.cmdOk->isDefault());
    // Exception messages may contain markup characters; as plain text they are shown literally.
    EXPECT_EQ(form.lblError->textFormat(), Qt::PlainText);
    EXPECT_TRUE(form.lblError->wordWrap());
}

TEST(BugReportDialog, RestartIsSuggestedFromTheSixthReportOfARunOn)
{
    const bool savedSetting = mv::crashSettings().showRestartButton;
    mv::crashSettings().showRestartButton = true;
    mv::CrashReport report(std::make_exception_ptr(mv::EConvertError(QStringLiteral("<b>kaputt</b>"))), true,
                           QString());
    // Each setExceptionDescription call raises the count by one, which is what ends the loop.
    // Starting from 0, rounds 1 to 5 leave the box unchecked, and rounds 6 and 7 check it.
    while (mv::BugReportCount() < 7) {
        mv::TBugReportForm form;
        form.setExceptionDescription(&report);
        const int count = mv::BugReportCount();
        EXPECT_EQ(form.chkRestart->isChecked(), count >= 6) << count;
        // The form is never shown here, so isVisible() would be false for every child; isHidden()
        // tells whether the box itself was hidden.
        EXPECT_FALSE(form.chkRestart->isHidden()) << count;
        EXPECT_EQ(form.lblError->text(), "<b>kaputt</b>");
        EXPECT_EQ(form.ExceptionDescription(), &report);
    }

    // Without the restart offer the box stays hidden and unchecked.
    mv::crashSettings().showRestartButton = false;
    // The count is at least 7 by now, so the box would be checked if the offer were on. That it
    // stays unchecked is due to the setting alone.
    const int before = mv::BugReportCount();
    mv::TBugReportForm form;
    form.setExceptionDescription(&report);
    EXPECT_EQ(mv::BugReportCount(), before + 1);
    EXPECT_TRUE(form.chkRestart->isHidden());
    EXPECT_FALSE(form.chkRestart->isChecked());
    mv::crashSettings().showRestartButton = savedSetting;
}

// ---- The crash handler --------------------------------------------------------------------------------

// Mail drafts, restarts and the crash log are recorded instead of happening.
class CrashHandling : public ::testing::Test {
protected:
    // Setting the opener and the actions returns the previous ones, which are kept for TearDown.
    // The replacements capture this fixture and must not stay installed once it is gone.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedLog = mv::crashLogFile();
        mv::setCrashLogFile(logFile());
        savedOpener = mv::setMailDraftOpener([this](const mv::MailDraft &draft) {
            drafts.push_back(draft);
            return true;
        });
        mv::CrashActions actions;
        actions.startProgram = [this](const QString &program, const QStringList &arguments) {
            started.push_back(QStringList{program} + arguments);
            return true;
        };
        // Quitting for real would end the test program, so only the exit code is noted.
        actions.quit = [this](int code) { quits.push_back(code); };
        savedActions = mv::setCrashActions(actions);
        savedSettings = mv::crashSettings();
        mv::crashSettings().showRestartButton = true;
        // The display name is part of the mail subject, so it is pinned to a known text.
        savedTitle = QGuiApplication::applicationDisplayName();
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Quarlen Feedback"));
    }
    void TearDown() override
    {
        mv::setCrashLogFile(savedLog);
        mv::setMailDraftOpener(savedOpener);
        mv::setCrashActions(savedActions);
        mv::crashSettings() = savedSettings;
        QGuiApplication::setApplicationDisplayName(savedTitle);
        // Registered handlers may refer to local variables of their test. Removing them here works
        // even when a failed ASSERT leaves the test early.
        for (const QString &name : registered)
            mv::UnregisterExceptionHandler(name);
    }
    QString logFile() const { return dir.path() + QStringLiteral("/crash.log"); }
    // Gives an empty array when the log can't be opened, for instance because nothing was written
    // yet.
    QByteArray log() const
    {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString savedLog;
    mv::MailDraftOpener savedOpener;
    mv::CrashActions savedActions;
    mv::CrashSettings savedSettings;
    QString savedTitle;
    QStringList registered;
    std::vector<mv::MailDraft> drafts;
    std::vector<QStringList> started;
    std::vector<int> quits;
};

TEST_F(CrashHandling, OkWithSendOpensAMailDraftWithSubjectBodyAndProtocol)
{
    QString shownMessage;
    // Has to be queued before the crash, because crash() doesn't return until the modal dialog is
    // closed.
    whenDialogShown([&](mv::TBugReportForm *form) {
        shownMessage = form->lblError->text();
        form->chkRestart->setChecked(false); // suggested from the sixth report of the run on
        form->cmdOk->click();
    });
    // With the restart box off, the program goes on after the report.
    EXPECT_TRUE(crash([] { throw mv::EConvertError(QStringLiteral("'abc' ist kein gültiger Wert")); }));
    EXPECT_EQ(shownMessage, QString::fromUtf8("'abc' ist kein gültiger Wert"));
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].subject,
              QStringLiteral("Fehlerbericht Quarlen Feedback (Version %1)").arg(mv::GetAppVersion()));
    EXPECT_EQ(drafts[0].body, mv::BugReportMailBody);
    EXPECT_TRUE(drafts[0].body.startsWith(QString::fromUtf8("Bitte beschreiben Sie die Umstände")));
    ASSERT_FALSE(drafts[0].attachments.isEmpty());
    const QString protocol = drafts[0].attachments.first();
    EXPECT_TRUE(protocol.endsWith(QLatin1String("/bugreport.txt")));
    QFile file(protocol);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QLatin1String("EConvertError")));
    EXPECT_TRUE(text.contains(QString::fromUtf8("'abc' ist kein gültiger Wert")));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(protocol).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: the report can be read and
    // written by its owner only, and its folder below is closed to others too.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(protocol).path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(quits.empty());
    EXPECT_TRUE(log().contains("EConvertError"));
    EXPECT_FALSE(log().contains("(not handled)"));
}

TEST_F(CrashHandling, OkWithRestartStartsTheProgramWithItsArgumentsAndQuits)
{
    whenDialogShown([](mv::TBugReportForm *form) {
        form->chkSendReport->setChecked(false);
        form->chkRestart->setChecked(true);
        form->cmdOk->click();
    });
    // A standard exception from outside the mv hierarchy reaches the same dialog. The false result
    // says that the program doesn't go on.
    EXPECT_FALSE(crash([] { throw std::runtime_error("kaputt"); }));
    EXPECT_TRUE(drafts.empty());
    ASSERT_EQ(started.size(), 1u);
    // The first argument is the program's own name and is skipped, since the path is passed
    // separately; otherwise the new process would get it as an extra argument.
    EXPECT_EQ(started[0],
              QStringList{QCoreApplication::applicationFilePath()} + QCoreApplication::arguments().mid(1));
    EXPECT_EQ(quits, std::vector<int>{0});
}

TEST_F(CrashHandling, ClosingTheDialogSendsNothingAndTheProgramGoesOn)
{
    bool shown = false;
    whenDialogShown([&](mv::TBugReportForm *form) {
        shown = true;
        // The restart box is ticked on purpose and the send box is ticked by default: closing the
        // window must ignore both, as only Ok acts on them.
        form->chkRestart->setChecked(true);
        form->close();
    });
    EXPECT_TRUE(crash([] { throw mv::EConvertError(QStringLiteral("x")); }));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(drafts.empty());
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(quits.empty());
    EXPECT_FALSE(log().contains("(not handled)"));
}

TEST_F(CrashHandling, ARegisteredHandlerForTheExactClassTakesItWithoutDialog)
{
    QStringList handledMessages;
    // Written in lower case to show that the class name is matched regardless of case.
    registered << QStringLiteral("etherapistmissing");
    mv::RegisterExceptionHandler(registered.last(), [&](QObject *, mv::Exception &e, bool &handled) {
        handledMessages << e.message();
        handled = true;
    });
    const int before = mv::BugReportCount();
    bool shown = false;
    // Queued ahead of both crashes. The first one opens no dialog, so the action is still waiting
    // when the second one does.
    whenDialogShown([&](mv::TBugReportForm *form) {
        shown = true;
        form->close();
    });
    EXPECT_TRUE(crash([] { throw ETherapistMissing(QStringLiteral("Kein Therapeut")); }));
    EXPECT_EQ(handledMessages, QStringList{QStringLiteral("Kein Therapeut")});
    // The count rises only when a dialog takes up a report, so an unchanged value confirms that
    // the handler dealt with the exception alone.
    EXPECT_EQ(mv::BugReportCount(), before);

    // A descendant is not the registered class: the dialog comes.
    EXPECT_TRUE(crash([] { throw ETherapistMissingInWizard(QStringLiteral("Seite 3")); }));
    // Still one message: the handler for the base class wasn't asked about the derived exception.
    EXPECT_EQ(handledMessages.size(), 1);
    EXPECT_EQ(mv::BugReportCount(), before + 1);
    EXPECT_TRUE(shown);
}

TEST_F(CrashHandling, ABackgroundThreadNeverShowsTheDialog)
{
    // The handler leaves the exception to the crash layer before any dialog exists, so nothing waits here.
    const int before = mv::BugReportCount();
    bool goesOn = false;
    std::thread worker(
        [&] { goesOn = crash([] { throw mv::EConvertError(QStringLiteral("im Hintergrund")); }); });
    // The main thread is blocked here, so a worker that waited for a dialog on it would never
    // finish. Joining also makes goesOn readable without a race.
    worker.join();
    EXPECT_TRUE(goesOn);
    EXPECT_EQ(mv::BugReportCount(), before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(drafts.empty());
    EXPECT_TRUE(log().contains("background"));
    EXPECT_TRUE(log().contains("im Hintergrund"));
    // This mark tells a crash that was merely logged from one that a dialog dealt with; the dialog
    // tests above check that it is absent.
    EXPECT_TRUE(log().contains("(not handled)"));
}

} // namespace
