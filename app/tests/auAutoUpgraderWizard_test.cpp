// The update wizard window and the password dialog: texts of every page from the message table, the
// closing rules, the cabinet unpacking and the login.
#include "app/auAutoUpgraderWizard.h"

#include "UpdateTestServer.h"

#include "app/auAutoUpgrader.h"
#include "app/auAutoUpgraderPassword.h"
#include "app/mvuUpgradeSwitches.h"
#include "base/testing/MessageRecorder.h"
#include "forms/mvcNewEdit.h"
#include "platform/TaskDialog.h"
#include "platform/rtl/Exception.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace mv;
using namespace mv::testing;

namespace {

// Runs AAction once, from the event loop, as soon as the password dialog is shown (it runs its own loop).
void whenPasswordDialogShown(std::function<void(TauAutoUpgraderPasswordForm *)> AAction)
{
    // Owned by the application: the dialog's own loop may end before the deferred delete runs.
    auto *timer = new QTimer(qApp);
    // Looks every 10 ms until the dialog exists and is visible. The action is held by value
    // because this function has long returned when it runs.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, AAction] {
        TauAutoUpgraderPasswordForm *form = TauAutoUpgraderPasswordForm::Instance();
        if (!form || !form->isVisible())
            return;
        // Stopped before the action runs: the action may turn the event loop again, and a running
        // timer would then start it a second time. The timer is inside its own signal here, so it
        // is deleted later and not at once.
        timer->stop();
        timer->deleteLater();
        AAction(form);
    });
    timer->start(10);
}

} // namespace

// Language alone does not decide the block: Austria gets the German block 3, while Brazil and
// Portugal, and the two Chinese scripts, have blocks of their own. A language without a block,
// here French, gets the English block 1.
TEST(UpgraderMessages, BlocksByLanguage)
{
    struct Case {
        QLocale::Language language;
        QLocale::Territory territory;
        QLocale::Script script;
        int block;
    } cases[] = {
        {QLocale::English, QLocale::UnitedKingdom, QLocale::LatinScript, 1},
        {QLocale::German, QLocale::Austria, QLocale::LatinScript, 3},
        {QLocale::Portuguese, QLocale::Brazil, QLocale::LatinScript, 7},
        {QLocale::Portuguese, QLocale::Portugal, QLocale::LatinScript, 6},
        {QLocale::Chinese, QLocale::China, QLocale::SimplifiedChineseScript, 23},
        {QLocale::Chinese, QLocale::Taiwan, QLocale::TraditionalChineseScript, 22},
        {QLocale::French, QLocale::France, QLocale::LatinScript, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpgraderLanguageBlock(c.language, c.territory, c.script), c.block) << int(c.language);

    // String numbers: block b from 40950 + 50 * b; 40999 is the pack's name.
    EXPECT_EQ(UpgraderString(40950 + 150 + 23), UpgraderMessage(23, 3));
    EXPECT_EQ(UpgraderMessage(0, 3), QStringLiteral("Upgrade Anwendungsassistent"));
    EXPECT_EQ(UpgraderMessage(27, 3),
              QStringLiteral(
                  "Das Upgrade wurde nicht vollständig ausgeführt.\nMöchten Sie den Vorgang abbrechen ?"));
    // Block 1 starts at 40950 + 50 = 41000, so 40999 lies just below it and belongs to no block.
    EXPECT_FALSE(UpgraderString(40999).isEmpty());
    // A block without texts of its own shows the English ones.
    EXPECT_EQ(UpgraderMessage(24, 22), UpgraderMessage(24, 1));
    // Without this the line above would also pass if all blocks held the same text.
    EXPECT_NE(UpgraderMessage(24, 1), UpgraderMessage(24, 3));
}

// Drives the window directly, with a component that runs no check of its own. The tests read the
// window through its single instance, count the requests to close the tools in broadcasts and
// answer message boxes through the recorder.
class Wizard : public GermanSettingsTest {
protected:
    void SetUp() override
    {
        saved = SetCloseToolsSender([this] {
            ++broadcasts;
            return true;
        });
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Quarlen"));
        component.Wizard.Language = 3;
    }
    void TearDown() override
    {
        // A test may leave its window open; the next test would find that one as the instance. It
        // is deleted while the counting sender is still in place.
        if (TauAutoUpgraderWizardForm::Instance())
            delete TauAutoUpgraderWizardForm::Instance();
        SetCloseToolsSender(saved);
        finishUpgradeSwitches();
        // Windows and timers handed to deleteLater would otherwise live on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Answers the question with the start button (true) or the close box (false) once the loop runs.
    static void answerQuestion(bool AStart)
    {
        // Has to be called before the question is shown, since the question returns only when it
        // is answered; the zero timer fires as soon as the question's own loop turns. A failed
        // assertion in here leaves just this lambda, not the test.
        QTimer::singleShot(0, [AStart] {
            TauAutoUpgraderWizardForm *form = TauAutoUpgraderWizardForm::Instance();
            ASSERT_NE(form, nullptr);
            if (AStart)
                form->cmdStartDownload->click();
            else
                form->close();
        });
    }

    TCloseToolsSender saved;
    int broadcasts = 0;
    TauAutoUpgrader component;
    MessageRecorder messages;
};

TEST_F(Wizard, QuestionPage_TextAndAnswers)
{
    QString shown;
    QTimer::singleShot(0, [&shown] {
        TauAutoUpgraderWizardForm *form = TauAutoUpgraderWizardForm::Instance();
        ASSERT_NE(form, nullptr);
        shown = form->lblWelcome->text();
        EXPECT_EQ(form->pcMain->currentIndex(), 0);
        // The marker moves down by 56 with each page: 8 here, 8 + 56 = 64 for the download and 8 +
        // 112 = 120 for the finish page.
        EXPECT_EQ(form->shpMarker->y(), 8);
        EXPECT_TRUE(form->cmdStartDownload->isVisible());
        EXPECT_TRUE(form->cmdStartDownload->isDefault());
        EXPECT_FALSE(form->FinishBtn->isVisible());
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Quarlen Update Assistent"));
        EXPECT_EQ(form->pnlWelcome->HeaderCaption(), QStringLiteral("Aktualisierung"));
        form->cmdStartDownload->click();
    });
    EXPECT_TRUE(TauAutoUpgraderWizardForm::ShowUpdateQuestion(QStringLiteral("Neue Vorlage"), 3));
    EXPECT_EQ(shown,
              QStringLiteral("Neuere Version von Quarlen erhältlich.\n\nNeue Vorlage\n\nMöchten Sie diese "
                             "Software aktualisieren?"));
    EXPECT_EQ(broadcasts, 0); // the window stays for the download

    // Closed with the close box: no; every closing asks the tools to close.
    delete TauAutoUpgraderWizardForm::Instance();
    // The window that was answered with yes had to be deleted first, so that this question starts
    // with a window of its own.
    answerQuestion(false);
    EXPECT_FALSE(TauAutoUpgraderWizardForm::ShowUpdateQuestion(QString(), 3));
    EXPECT_EQ(broadcasts, 1);
    EXPECT_EQ(TauAutoUpgraderWizardForm::Instance(), nullptr);
}

// An empty message leaves out its whole paragraph, so no double gap stays between the two
// sentences. The cancel button counts as no, like the close box.
TEST_F(Wizard, QuestionWithoutMessage)
{
    QString shown;
    QTimer::singleShot(0, [&shown] {
        shown = TauAutoUpgraderWizardForm::Instance()->lblWelcome->text();
        TauAutoUpgraderWizardForm::Instance()->CancelBtn->click();
    });
    EXPECT_FALSE(TauAutoUpgraderWizardForm::ShowUpdateQuestion(QString(), 3));
    EXPECT_EQ(shown,
              QStringLiteral(
                  "Neuere Version von Quarlen erhältlich.\n\nMöchten Sie diese Software aktualisieren?"));
}

// Nothing is downloaded here: the test calls the methods that a run would call and reads the
// labels after each one.
TEST_F(Wizard, DownloadAndFinishPages)
{
    TauAutoUpgraderWizardForm *form = TauAutoUpgraderWizardForm::ShowDownloadPage(&component);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->AutoUpgrader, &component);
    EXPECT_EQ(form->pcMain->currentIndex(), 1);
    EXPECT_EQ(form->shpMarker->y(), 64);
    EXPECT_EQ(form->WizardTitle->text(), QStringLiteral("Dateien herunterladen..."));
    EXPECT_EQ(form->pnlCurrentFile->HeaderCaption(), QStringLiteral("Aktuelle Datei"));
    EXPECT_EQ(form->pnlAllFiles->HeaderCaption(), QStringLiteral("Alle Dateien"));
    EXPECT_EQ(form->LDownloadingFileFrom->text(), QStringLiteral("Herunterladen der Datei von"));
    EXPECT_EQ(form->LEstimatedTime->text(), QStringLiteral("Vorbereiten. . ."));
    EXPECT_EQ(form->FinishBtn->text(), QStringLiteral("&Weiter >"));
    EXPECT_EQ(form->CancelBtn->text(), QStringLiteral("&Abbruch"));
    EXPECT_TRUE(form->CancelBtn->isDefault());
    EXPECT_FALSE(form->cmdStartDownload->isVisible());
    EXPECT_EQ(form->lblAbout->text(), QStringLiteral(" ") + UpgraderString(40999) + QStringLiteral(" "));
    EXPECT_TRUE(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(form->pnlSQL->isVisible());

    form->ShowFile(QStringLiteral("https://h/a.cab"), 2, 4);
    EXPECT_EQ(form->FileURL->text(), QStringLiteral("https://h/a.cab"));
    EXPECT_EQ(form->AllDownloading->text(), QStringLiteral("Herunterladen 2 von 4"));
    // 1024 bytes in 2 seconds are 512 bytes a second, shown as 0,5 Kb/s. The 3072 bytes that
    // remain take 3072 / 512 = 6 seconds, and 1024 of 4096 are 25 percent.
    form->ShowProgress(1024, 4096, 2.0, 2, 4);
    EXPECT_EQ(form->LFileSize->text(), QStringLiteral("Datei Grösse: 4,0 Kb"));
    EXPECT_EQ(form->LTransferRate->text(), QStringLiteral("Übertragungsgeschwindigkeit: 0,5 Kb/s"));
    EXPECT_EQ(form->LEstimatedTime->text(), QStringLiteral("Verbleibende Zeit: 0:00:06"));
    EXPECT_EQ(form->ProgressCurrentFile->value(), 25);
    EXPECT_EQ(form->ProgressAllFiles->value(), 31); // (1 + 0.25) of 4 files
    // The address is shown in an edit field, so a typed key must leave it as it is.
    QTest::keyClick(form->FileURL, Qt::Key_A);
    EXPECT_EQ(form->FileURL->text(), QStringLiteral("https://h/a.cab"));

    form->Finish();
    EXPECT_EQ(form->pcMain->currentIndex(), 2);
    EXPECT_EQ(form->shpMarker->y(), 120);
    EXPECT_EQ(form->WizardTitle->text(), QStringLiteral("Upgrade fertig!"));
    EXPECT_EQ(form->AfterNote->text(),
              QStringLiteral("Das Upgrade von Quarlen wurde erfolgreich beendet.\n\nDrücken "
                             "Sie den OK Button, um das Programm neuzustarten."));
    // After the last file there is nothing left to abort, so OK is the only button that still
    // works.
    EXPECT_FALSE(form->CancelBtn->isEnabled());
    EXPECT_TRUE(form->FinishBtn->isEnabled());
    EXPECT_EQ(form->FinishBtn->text(), QStringLiteral("&OK"));
    // Finished: closing asks nothing.
    form->FinishBtn->click();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(TauAutoUpgraderWizardForm::Instance(), nullptr);
    EXPECT_EQ(broadcasts, 1);
}

// The cancel button and the close box ask the same question. No leaves the window and the run as
// they were; yes fires the abort event once, marks the component as aborted and closes the window.
TEST_F(Wizard, ClosingDuringTheDownload_AsksFirst)
{
    int aborted = 0;
    component.OnAborted = [&](QObject *) { ++aborted; };
    TauAutoUpgraderWizardForm *form = TauAutoUpgraderWizardForm::ShowDownloadPage(&component);
    // Queued before the click, because the question is asked and answered inside it.
    messages.answer(mrNo);
    form->CancelBtn->click();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, UpgraderMessage(27, 3));
    EXPECT_EQ(messages.last().caption, QStringLiteral("Quarlen"));
    EXPECT_EQ(messages.last().dialogType, mdtQuestion);
    EXPECT_EQ(TauAutoUpgraderWizardForm::Instance(), form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(aborted, 0);
    EXPECT_EQ(broadcasts, 0);

    messages.answer(mrYes);
    form->close();
    EXPECT_EQ(aborted, 1);
    EXPECT_TRUE(component.FAborted);
    EXPECT_EQ(TauAutoUpgraderWizardForm::Instance(), nullptr);
    EXPECT_EQ(broadcasts, 1);
}

// Cabinets unpack into a folder of the run in the temporary folder, never beside the cabinet (which may be
// the program folder); a cabinet that cannot be read stops with a German message.
TEST_F(Wizard, CabinetsAreUnpackedIntoTheTemporaryFolderOthersNot)
{
    // The cabinet is built with this external tool, so without it the test has nothing to unpack.
    if (QStandardPaths::findExecutable(QStringLiteral("gcab")).isEmpty())
        GTEST_SKIP() << "gcab is not installed";
    QTemporaryDir dir;
    const QString tempFolder = dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tempFolder);
    qputenv("QUARLEN_TEMP", tempFolder.toLocal8Bit());
    // Downloads carry the ending .uTMP until they are installed; the unpack folder below is named
    // DATA.CAB, without it.
    const QString cab = dir.filePath(QStringLiteral("DATA.CAB.uTMP"));
    ASSERT_TRUE(
        makeCabinet(cab, dir.filePath(QStringLiteral("src")),
                    {{QStringLiteral("prog.uTMP"), "PROGRAM"}, {QStringLiteral("readme.txt"), "README"}}));
    // The same bytes under another name: the file name decides whether a download is unpacked, not
    // its content.
    QFile::copy(cab, dir.filePath(QStringLiteral("data.zip.uTMP")));

    // The entry says where the cabinet's files belong. It is written in lower case and the file in
    // upper case, so it is found only when case is ignored.
    component.FExtractQueue.setValue(QStringLiteral("data.cab"), QStringLiteral("/opt/quarlen"));
    TauAutoUpgraderWizardForm *form = TauAutoUpgraderWizardForm::ShowDownloadPage(&component);
    form->OnFileDone(&component, dir.filePath(QStringLiteral("data.zip.uTMP")));
    // Still just the cabinet's own entry: the zip has added nothing.
    EXPECT_EQ(component.FExtractQueue.count(), 1);

    form->OnFileDone(&component, cab);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("readme.txt"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("prog.uTMP"))));
    const QString folder = component.UnpackFolder() + QStringLiteral("DATA.CAB/");
    EXPECT_TRUE(folder.startsWith(tempFolder + QLatin1Char('/'))) << folder.toStdString();
    EXPECT_EQ(readFileBytes(folder + QStringLiteral("prog.uTMP")), QByteArray("PROGRAM"));
    EXPECT_EQ(readFileBytes(folder + QStringLiteral("readme.txt")), QByteArray("README"));
    EXPECT_EQ(form->FUnCompressedFiles.toQStringList(),
              QStringList({QStringLiteral("prog.uTMP"), QStringLiteral("readme.txt")}));
    // Each unpacked file gets an entry from its place in the unpack folder to its target:
    // /opt/quarlen from the cabinet's entry plus its name, without .uTMP where it has it, so
    // prog.uTMP becomes /opt/quarlen/prog.
    EXPECT_EQ(component.FExtractQueue.values(folder + QStringLiteral("prog.uTMP")),
              QStringLiteral("/opt/quarlen/prog"));
    EXPECT_EQ(component.FExtractQueue.values(folder + QStringLiteral("readme.txt")),
              QStringLiteral("/opt/quarlen/readme.txt"));
    // The cabinet's entry stays, and one for each of the two files has joined it.
    EXPECT_EQ(component.FExtractQueue.count(), 3);

    // Cut short: the cabinet's header is there, its data is not.
    const QByteArray whole = readFileBytes(cab);
    const QString cut = dir.filePath(QStringLiteral("cut.cab.uTMP"));
    ASSERT_TRUE(writeFileBytes(cut, whole.left(whole.size() - 20)));
    // The window is called directly, so the exception arrives here. The message names the cabinet
    // without the ending .uTMP.
    try {
        form->OnFileDone(&component, cut);
        ADD_FAILURE() << "a cut cabinet was unpacked";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Das Archiv cut.cab ist unvollständig oder beschädigt und kann "
                                              "nicht entpackt werden. Das Update wurde abgebrochen."));
    }
    // The abort takes the unpack folder with it, and also what the cut cabinet may have left;
    // hidden entries are listed too.
    component.Abort(true);
    EXPECT_TRUE(QDir(tempFolder).isEmpty())
        << QDir(tempFolder)
               .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
               .join(' ')
               .toStdString();
    qunsetenv("QUARLEN_TEMP");
}

// The steps on the left are read whole: every one fits its place above the next step's marker.
TEST_F(Wizard, StepLabels_AreNotCut)
{
    TauAutoUpgraderWizardForm form;
    form.show();
    // Before the window is shown, the layout has not yet given the labels their final sizes, and
    // the comparisons below would say nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QLabel *steps[] = {form.lblStep1, form.lblStep2, form.lblStep3};
    for (QLabel *label : steps) {
        SCOPED_TRACE(label->text().toStdString());
        // heightForWidth is the height the wrapped text needs at the label's width; if it were
        // more than the label has, the last line would be cut.
        EXPECT_LE(label->heightForWidth(label->width()), label->height());
        EXPECT_LE(label->geometry().bottom(), form.pnlInfo->height());
    }
    EXPECT_LE(form.lblStep1->geometry().bottom(), form.lblStep2->geometry().top());
    EXPECT_LE(form.lblStep2->geometry().bottom(), form.lblStep3->geometry().top());
    EXPECT_TRUE(form.lblStep2->text().endsWith(QStringLiteral("neuen Programme")));
}

TEST_F(Wizard, PasswordDialog_TextsAndLogin)
{
    component.LoginUser = QStringLiteral("praxis");
    // Armed before AskPassword, which comes back only after the dialog is closed.
    whenPasswordDialogShown([](TauAutoUpgraderPasswordForm *form) {
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Passworteingabe"));
        EXPECT_EQ(form->lblUserName->text(), QStringLiteral("Benutzername"));
        EXPECT_EQ(form->lblPassword->text(), QStringLiteral("Passwort"));
        EXPECT_EQ(form->OKBtn->text(), QStringLiteral("&OK"));
        EXPECT_EQ(form->CancelBtn->text(), QStringLiteral("&Abbruch"));
        EXPECT_TRUE(form->OKBtn->isDefault());
        EXPECT_EQ(form->edtUserName->text(), QStringLiteral("praxis"));
        EXPECT_EQ(form->edtPassword->echoMode(), QLineEdit::Password);
        EXPECT_EQ(form->lblText->text(), Format(UpgraderMessage(29, 3), {QStringLiteral("daten.cab")}));
        form->edtUserName->setText(QStringLiteral("anna"));
        form->edtPassword->setText(QStringLiteral("geheim"));
        form->OKBtn->click();
    });
    // OK writes both fields into the component, where the next download finds them.
    EXPECT_TRUE(TauAutoUpgraderPasswordForm::AskPassword(&component, QStringLiteral("daten.cab"), 3));
    EXPECT_EQ(component.LoginUser, QStringLiteral("anna"));
    EXPECT_EQ(component.LoginPassword, QStringLiteral("geheim"));

    whenPasswordDialogShown([](TauAutoUpgraderPasswordForm *form) { form->CancelBtn->click(); });
    // Cancel gives false and leaves the login of the first round in the component.
    EXPECT_FALSE(TauAutoUpgraderPasswordForm::AskPassword(&component, QStringLiteral("daten.cab"), 3));
    EXPECT_EQ(component.LoginUser, QStringLiteral("anna"));
}
