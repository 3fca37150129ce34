// The main window: the base of the page stack by start switches, pushing and freeing pages, closing the
// window, the refresh of the welcome list and the update hook.
#include "app/FeedbackListForm.h"
#include "app/FeedbackWizardForm.h"
#include "app/MainForm.h"
#include "app/PatientListForm.h"
#include "app/ScriptedRun.h"
#include "app/SettingsForm.h"
#include "app/WelcomeForm.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuAppUtils.h"
#include "forms/mvcAlphaImgLst.h"
#include "forms/mvcDockingSystem.h"
#include "forms/mvuDDSystem.h"
#include "forms/uForms.h"
#include "platform/TaskDialog.h"
#include "platform/WindowMessages.h"
#include "platform/grid/GridTableView.h"
#include "platform/rtl/Clock.h"
#include "platform/wizard/WizardControl.h"

#include "AppTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace mv {
namespace {

using testing::flushDeletes;
using testing::MessageRecorder;

// Start and OpenWizard must show the same text, so the tests compare it in full. A scripted run
// repeats it on stderr after "Fehler: ".
const QString NoExportFolderError = QStringLiteral(
    "Es wurde der DaMe Exportpfad nicht oder falsch definiert. Bitte konfigurieren Sie das Rückmeldesystem.");

// A page that refuses to close.
class RefusingForm : public TScaleForm {
public:
    // The class has no Q_OBJECT of its own, so its meta object is that of TScaleForm. That is why
    // stackClasses() lists this page as "TScaleForm".
    RefusingForm() : TScaleForm(nullptr) { SetPreventClose(true); }
};

class FakeUpgrader : public ImvAutoUpgrader {
public:
    explicit FakeUpgrader(int *AChecks, QString *AVersion) : FChecks(AChecks), FVersion(AVersion) {}
    void SetVersionNumber(const QString &AValue) override { *FVersion = AValue; }
    // Plays the case without an update: it counts the call, tells the window through the callback
    // and returns false. The checks started in these tests must be full ones, so a true argument
    // fails the test.
    bool CheckUpdate(bool JustCheckIsUpdateAvailable) override
    {
        EXPECT_FALSE(JustCheckIsUpdateAvailable);
        ++*FChecks;
        if (OnNoUpdateAvailable)
            OnNoUpdateAvailable();
        return false;
    }

private:
    int *FChecks;
    QString *FVersion;
};

// Fixture for a main window on a fresh test database. It sets no export folder in the settings, so
// a test must call setExportFolder() before createMain() if the start is to find a usable one.
// Switches, display name, letter office and upgrader factory belong to the process and not to the
// window, so SetUp and TearDown put them back.
class MainWindow : public testing::AppDatabaseTest {
protected:
    void SetUp() override
    {
        AppDatabaseTest::SetUp();
        // The start replaces the display name when a /C switch has a value, so each test begins
        // from the known one.
        QApplication::setApplicationDisplayName(QStringLiteral("Quarlen Rückmeldesystem"));
        setSwitches({});
        // No office for the wizard's preview in these tests.
        testing::useStandInOffice(
            [](const QByteArray &) { return testing::samplePdf(QStringLiteral("Brief")); });
        ASSERT_TRUE(exportDir.isValid());
    }
    void TearDown() override
    {
        // The QPointer is null when the window has already freed itself, and deleting null does
        // nothing.
        delete main.data();
        // Pages closed earlier may still wait for their deferred delete. They must be gone before
        // the instance functions are asked below, or a page could be deleted twice.
        flushDeletes();
        // Pages can outlive the window, and the next test would then find them with their old
        // content. The three pointers are read before the first delete, and a page that does not
        // exist gives null.
        for (QWidget *page : {static_cast<QWidget *>(SettingsFormInstance()),
                              static_cast<QWidget *>(FeedbackWizardFormInstance()),
                              static_cast<QWidget *>(WelcomeFormInstance())})
            delete page;
        // The factory of the update test captures local variables of that test by reference, so it
        // must not remain for the window of a later test to call.
        SetAutoUpgraderFactory({});
        SetLetterOffice(nullptr);
        setSwitches({});
        AppDatabaseTest::TearDown();
    }

    // Replaces the switches of the whole process; nothing is added to the earlier ones, so an
    // empty list clears them. Both switch tables are rebuilt from the same arguments, because a
    // window that found different values in them would start in a mixed state.
    static void setSwitches(const QStringList &AArguments)
    {
        // The program name takes the first place, as in argv, so that the first real switch is not
        // taken for it.
        const QStringList arguments = QStringList{QStringLiteral("quarlen-feedback")} + AArguments;
        rebuildCommandLineSwitches(arguments);
        rebuildAppCmdLineSwitches(arguments);
    }
    // Writes the folder to the settings record and does not create or check it. The window looks
    // the value up again when a wizard is opened, so a change made while the window is open counts
    // at once.
    void setExportFolder(const QString &AFolder)
    {
        auto values = std::make_shared<TmvNamedValues>();
        values->SetValueAsString(QStringLiteral("ExportFolder"), AFolder);
        WriteSysConfigValues(conn(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"), values);
    }
    // The previous window must be gone by now: the pointer is overwritten, and TearDown could no
    // longer delete the old window. A MessageRecorder for messages of the start has to exist
    // before this call.
    TMainForm *createMain()
    {
        main = new TMainForm(nullptr);
        main->show();
        return main;
    }
    // The pages from the base to the top, by class name, so that one comparison checks both the
    // members and their order. It reads the window, so main must not be null.
    QStringList stackClasses() const
    {
        QStringList classes;
        // The last part after "::" is taken: "mv::TWelcomeForm" gives "TWelcomeForm", and a name
        // without a namespace stays as it is.
        for (QWidget *form : main->Forms())
            classes << QString::fromLatin1(form->metaObject()->className()).section(QStringLiteral("::"), -1);
        return classes;
    }

    QTemporaryDir exportDir;
    // Becomes null when the window is deleted, also when it frees itself after closing. Tests use
    // this to see that it is really gone, so a plain pointer would not do.
    QPointer<TMainForm> main;
};

// The wizard becomes the base page for /nodb with the value 1 and for /v with or without a value;
// "/nodb:0" and "/nodb:yes" count as no switch. Without a usable folder a normal start puts the
// settings on top of the welcome page silently, while a wizard start has the settings as its only
// page and shows an error.
TEST_F(MainWindow, Start_ChoosesTheBaseOfTheStackBySwitchesAndExportFolder)
{
    // Valid is an existing folder, Empty an empty setting, Missing a path that was not created.
    // The trace shows them as numbers, so "/nodb:1 folder 2" is the wizard start with a missing
    // folder.
    enum Folder { Valid, Empty, Missing };
    const struct {
        QStringList switches;
        Folder folder;
        QStringList stack;
        bool error;
    } cases[] = {
        {{}, Valid, {QStringLiteral("TWelcomeForm")}, false},
        {{}, Empty, {QStringLiteral("TWelcomeForm"), QStringLiteral("TSettingsForm")}, false},
        {{}, Missing, {QStringLiteral("TWelcomeForm"), QStringLiteral("TSettingsForm")}, false},
        {{QStringLiteral("/nodb:0")}, Valid, {QStringLiteral("TWelcomeForm")}, false},
        {{QStringLiteral("/nodb:yes")},
         Missing,
         {QStringLiteral("TWelcomeForm"), QStringLiteral("TSettingsForm")},
         false},
        {{QStringLiteral("/nodb:1")}, Valid, {QStringLiteral("TFeedbackWizardForm")}, false},
        {{QStringLiteral("/v")}, Valid, {QStringLiteral("TFeedbackWizardForm")}, false},
        {{QStringLiteral("/v:")}, Valid, {QStringLiteral("TFeedbackWizardForm")}, false},
        {{QStringLiteral("/nodb:1")}, Missing, {QStringLiteral("TSettingsForm")}, true},
        {{QStringLiteral("/v")}, Empty, {QStringLiteral("TSettingsForm")}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(
            (c.switches.join(QLatin1Char(' ')) + QStringLiteral(" folder ") + QString::number(c.folder))
                .toStdString());
        setSwitches(c.switches);
        setExportFolder(c.folder == Valid     ? exportDir.path()
                        : c.folder == Missing ? exportDir.filePath(QStringLiteral("fehlt"))
                                              : QString());
        // Made anew for each case, so the count begins at 0, and made before the window, because
        // the error is shown during its start.
        MessageRecorder messages;
        createMain();
        EXPECT_EQ(stackClasses(), c.stack);
        ASSERT_FALSE(main->Forms().isEmpty());
        // The first page of the stack is the base and the last one is the docked page. With a
        // single page both are the same form.
        EXPECT_EQ(main->BaseForm(), main->Forms().first());
        EXPECT_EQ(main->dckMain->GetDockedForm(), main->Forms().last());
        EXPECT_TRUE(main->Forms().last()->isVisible());
        if (c.error) {
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.last().kind, mkError);
            EXPECT_EQ(messages.last().shownText, NoExportFolderError);
        } else {
            EXPECT_TRUE(messages.isEmpty())
                << messages.shownTexts().join(QStringLiteral(" | ")).toStdString();
        }
        // The window goes first, then the pages it may have left behind. A wizard or settings page
        // that stayed would be found by the next case instead of a new one.
        delete main.data();
        flushDeletes();
        delete FeedbackWizardFormInstance();
        delete SettingsFormInstance();
    }
}

// Only a /C switch with a non-empty value changes the application's display name; a bare "/C" and
// "/C:" leave it alone. The window title is a fixed text and does not follow the switch.
TEST_F(MainWindow, Start_WindowAndTitle)
{
    const struct {
        QStringList switches;
        QString title;
    } cases[] = {
        {{}, QStringLiteral("Quarlen Rückmeldesystem")},
        {{QStringLiteral("/C:Praxis Huber")}, QStringLiteral("Praxis Huber")},
        {{QStringLiteral("/C")}, QStringLiteral("Quarlen Rückmeldesystem")},
        {{QStringLiteral("/C:")}, QStringLiteral("Quarlen Rückmeldesystem")},
    };
    setExportFolder(exportDir.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.switches.join(QLatin1Char(' ')).toStdString());
        // Needed for each case: the second one leaves "Praxis Huber" behind, and the third, a bare
        // "/C", would then find that name instead of the default it expects.
        QApplication::setApplicationDisplayName(QStringLiteral("Quarlen Rückmeldesystem"));
        setSwitches(c.switches);
        createMain();
        EXPECT_EQ(QApplication::applicationDisplayName(), c.title);
        EXPECT_EQ(main->windowTitle(), QStringLiteral("Quarlen Rückmeldesystem für Physiotherapeuten"));
        // MinimumSize_NothingIsClipped checks the pages at exactly this size, so a change here has
        // to be made there too.
        EXPECT_EQ(main->minimumSize(), QSize(735, 500));
        EXPECT_EQ(main->pnlFooter->height(), 36);
        EXPECT_EQ(main->lblVersion->text(), QStringLiteral("Version ") + GetAppVersion());
        delete main.data();
        flushDeletes();
    }
}

// Closing a page above the welcome page starts a timer, and the timer reloads the list later. The
// test looks at the state before the timer has run and again afterwards, so the order of its steps
// matters.
TEST_F(MainWindow, ClosingAListPage_DocksTheWelcomePageAndRefreshesItsListOnce)
{
    setExportFolder(exportDir.path());
    createMain();
    // The welcome page stays the same object while the list lies above it, so this pointer is
    // valid to the end of the test.
    TWelcomeForm *welcome = WelcomeFormInstance();
    ASSERT_NE(welcome, nullptr);
    EXPECT_EQ(welcome->tvDOC->recordCount(), 0);

    main->OpenFeedbackList();
    ASSERT_EQ(stackClasses(),
              (QStringList{QStringLiteral("TWelcomeForm"), QStringLiteral("TFeedbackListForm")}));
    QPointer<TFeedbackListForm> list = qobject_cast<TFeedbackListForm *>(main->Forms().last());
    EXPECT_EQ(main->dckMain->GetDockedForm(), list.data());

    // Added after both lists were loaded. The welcome page can therefore show this letter only
    // through a refresh, and its count must go from 0 to 1.
    const int64_t patient = addPatient(QStringLiteral("Anna"), QStringLiteral("Berger"));
    addDocument(patient, EncodeDate(2024, 3, 1), QStringLiteral("Eva Thera"));
    QTest::mouseClick(list->WizardControl1->button(WizardButtonKind::Cancel), Qt::LeftButton);
    // Only the deferred delete, so that no timer runs yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(list.isNull());
    EXPECT_EQ(stackClasses(), QStringList{QStringLiteral("TWelcomeForm")});
    // The page is already freed and off the stack here, but the refresh has only been scheduled. A
    // general run of the event loop before this point could let the timer fire and hide that
    // difference.
    EXPECT_TRUE(main->tmrRefreshLastPage->isActive());
    EXPECT_EQ(main->tmrRefreshLastPage->interval(), 250);
    EXPECT_EQ(welcome->tvDOC->recordCount(), 0) << "refreshed only after 250 ms";
    // QTRY_COMPARE would only print its failure: GoogleTest never sees it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return welcome->tvDOC->recordCount() == 1; }, 5000));
    // An inactive timer after the first refresh shows that it does not repeat, so the list is not
    // read again every 250 ms.
    EXPECT_FALSE(main->tmrRefreshLastPage->isActive()) << "once";
    EXPECT_EQ(main->dckMain->GetDockedForm(), welcome);
    EXPECT_TRUE(welcome->isVisible());
    EXPECT_EQ(welcome->tvDOC->displayText(0, TWelcomeForm::colPatient), QStringLiteral("Anna Berger"));
}

// Each task of the welcome page must put exactly one page on the stack and dock it without a
// message. The cases share one window, so each has to return to the welcome page before the next
// begins.
TEST_F(MainWindow, WelcomeEvents_OpenTheirPages)
{
    setExportFolder(exportDir.path());
    createMain();
    TWelcomeForm *welcome = WelcomeFormInstance();
    // A disabled button ignores mouse clicks, and the settings case below would then fail without
    // showing why.
    EXPECT_TRUE(welcome->cmdConfig->isEnabled());
    const struct {
        // Three starts call the page's handler with the panel as its sender; the settings are
        // reached by a real click on their button.
        std::function<void()> start;
        const char *page;
    } cases[] = {
        {[welcome] { welcome->StartFeedbackList(welcome->Panel4); }, "TFeedbackListForm"},
        {[welcome] { welcome->StartPatientList(welcome->Panel5); }, "TPatientListForm"},
        {[welcome] { QTest::mouseClick(welcome->cmdConfig, Qt::LeftButton); }, "TSettingsForm"},
        {[welcome] { welcome->StartWizardClick(welcome->Panel3); }, "TFeedbackWizardForm"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        MessageRecorder messages;
        c.start();
        // The check ends the test on a wrong size, because the lines below use the last page as
        // the one just opened.
        ASSERT_EQ(main->Forms().size(), 2);
        EXPECT_EQ(stackClasses().last(), QLatin1String(c.page));
        EXPECT_EQ(main->dckMain->GetDockedForm(), main->Forms().last());
        EXPECT_TRUE(messages.isEmpty());
        // Closing takes the page off the stack, and flushDeletes() frees it, so the next case
        // again begins with one page.
        main->Forms().last()->close();
        flushDeletes();
        EXPECT_EQ(stackClasses(), QStringList{QStringLiteral("TWelcomeForm")});
    }
}

TEST_F(MainWindow, Start_DamagedDatabaseGivesOneMessageAndIsLeftAsItIs)
{
    // A real database whose second page is overwritten, its structure hash gone so that the start would
    // bring it to the structure again.
    ASSERT_TRUE(conn());
    // The database is closed before its file is read, so that the bytes are those of a finished
    // file and no open connection changes them.
    data.reset();
    QByteArray damaged = testing::readFileBytes(TmodData::DatabaseFileName());
    // The loop below writes up to byte 12287, so the file must be larger than three blocks of 4096
    // bytes.
    ASSERT_GT(damaged.size(), 3 * 4096);
    // Bytes 4096 to 12287 are overwritten. The first 4096 stay with SQLite's file header, so this
    // file still looks like a database at its beginning, unlike the one made of "x" bytes.
    for (int i = 4096; i < 3 * 4096; ++i)
        damaged[i] = char(0x5A);
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"no database at all", QByteArray(8192, 'x')},
        {"damaged pages", damaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Closes the file of the previous case before its folder is removed; Windows does not
        // delete a file that is held open.
        data.reset();
        // The whole folder goes, not just the database file, so that no journal of the earlier
        // database lies beside the new bytes and is applied to them.
        QDir(testing::dataFolder()).removeRecursively();
        QDir().mkpath(testing::dataFolder());
        ASSERT_TRUE(testing::writeFileBytes(TmodData::DatabaseFileName(), c.bytes));
        data = std::make_unique<TmodData>();

        MessageRecorder messages;
        createMain();
        // The wait is longer than the 250 ms of the refresh timer. A refresh that ran into the
        // same broken database could add a second message, and the count below would show it.
        QTest::qWait(300); // the welcome list's refresh, had anything asked for it
        ASSERT_EQ(messages.count(), 1) << messages.shownTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(
            messages.last().shownText.contains(QDir::toNativeSeparators(TmodData::DatabaseFileName())));
        // The user's text names the file and speaks of the backup; the technical reason belongs in
        // the detail part, which must not be empty.
        EXPECT_TRUE(messages.last().shownText.contains(QStringLiteral("Sicherung")));
        EXPECT_FALSE(messages.last().detail.isEmpty());
        EXPECT_EQ(stackClasses(), QStringList{QStringLiteral("TWelcomeForm")});
        TWelcomeForm *welcome = WelcomeFormInstance();
        EXPECT_EQ(welcome->tvDOC->recordCount(), 0);
        // The count is 0 for a new practice as well, so the text in the empty list is what tells
        // the user that the letters could not be read.
        EXPECT_EQ(welcome->tvDOC->emptyText(), QStringLiteral("<Die Datenbank ist nicht verfügbar>"));

        // Every task says that the database is not available and opens nothing.
        for (const auto &start : std::vector<std::function<void()>>{
                 [welcome] { welcome->StartWizardClick(welcome->Panel3); },
                 [welcome] { welcome->StartFeedbackList(welcome->Panel4); },
                 [welcome] { welcome->StartPatientList(welcome->Panel5); },
                 [welcome] { QTest::mouseClick(welcome->cmdConfig, Qt::LeftButton); }}) {
            // Cleared before each task, so the count of 1 belongs to this task and not to the
            // message of the start or of the task before.
            messages.clear();
            start();
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(
                messages.last().shownText,
                QStringLiteral("Die Datenbank ist nicht verfügbar. Die Seite kann nicht geöffnet werden."));
            EXPECT_EQ(stackClasses(), QStringList{QStringLiteral("TWelcomeForm")});
        }
        delete main.data();
        flushDeletes();
        // The next case needs a page built on its own database, not the one that already shows the
        // unavailable text.
        delete WelcomeFormInstance();
        // Closed before the comparison, so that a write made as late as the closing of the
        // database would be found too.
        data.reset();
        EXPECT_EQ(testing::readFileBytes(TmodData::DatabaseFileName()), c.bytes)
            << "the file is never written";
    }
}

// A database file copied, restored or changed by a crash: the window comes at once, the whole file is
// checked behind it, and saving the settings meanwhile waits for the check; a damaged file is reported
// once and never written.
TEST_F(MainWindow, Start_OnAChangedDatabaseFileShowsTheWindowAndChecksBehindIt)
{
    // Written before the bytes are taken below, so both copies contain a valid export folder.
    // Otherwise the start would put the settings page on the stack and the stack checks would
    // fail.
    setExportFolder(exportDir.path());
    addLetters(40);
    data.reset();
    const QByteArray sound = testing::readFileBytes(TmodData::DatabaseFileName());
    // The damage lies in the stored letters and leaves the list readable: the welcome page must
    // show records in both cases, and the fault appears only when the whole file is checked.
    const QByteArray damaged = testing::withDamagedBlobPages(sound);
    const struct {
        const char *name;
        QByteArray bytes;
        bool sound;
    } cases[] = {{"sound copy", sound, true}, {"damaged letters", damaged, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTest::qWait(20);
        ASSERT_TRUE(testing::writeFileBytes(TmodData::DatabaseFileName(), c.bytes));
        data = std::make_unique<TmodData>();
        MessageRecorder messages;
        createMain();
        EXPECT_TRUE(main->isVisible());
        EXPECT_EQ(stackClasses(), QStringList{QStringLiteral("TWelcomeForm")});
        // Has to be looked at before the settings are saved, since saving waits for the check and
        // would end this state.
        EXPECT_EQ(data->DatabaseCheck(), TmodData::TDatabaseCheck::Running) << "the window did not wait for it";
        EXPECT_GT(WelcomeFormInstance()->tvDOC->recordCount(), 0) << "the latest letters are read meanwhile";

        // Saving the settings meanwhile waits for the check's verdict.
        auto *settings = qobject_cast<TSettingsForm *>(main->OpenSettings());
        ASSERT_TRUE(settings);
        // Returns once the check has its verdict. With a sound file the settings are saved and the
        // page closes; with a damaged one the fault is reported and the page stays open with what
        // was entered.
        settings->SaveAndClose();
        flushDeletes();
        EXPECT_NE(data->DatabaseCheck(), TmodData::TDatabaseCheck::Running);
        if (c.sound) {
            EXPECT_EQ(messages.count(), 0);
            EXPECT_EQ(stackClasses(), QStringList{QStringLiteral("TWelcomeForm")}) << "saved and closed";
        } else {
            ASSERT_EQ(messages.count(), 1);
            EXPECT_TRUE(messages.last().shownText.contains(QStringLiteral("Sicherung")));
            EXPECT_TRUE(messages.last().detail.contains(QStringLiteral("quick_check")));
            EXPECT_EQ(stackClasses(), (QStringList{QStringLiteral("TWelcomeForm"), QStringLiteral("TSettingsForm")}));
            // A second try is refused again with its own message, so the total is 2: one for each
            // attempt to save, and none from the check itself in between.
            settings->SaveAndClose();
            EXPECT_EQ(messages.count(), 2);
            EXPECT_EQ(stackClasses(), (QStringList{QStringLiteral("TWelcomeForm"), QStringLiteral("TSettingsForm")}));
        }
        delete main.data();
        flushDeletes();
        delete SettingsFormInstance();
        delete WelcomeFormInstance();
        data.reset();
        // The sound file is left out because saving the settings is allowed to change it.
        if (!c.sound) {
            EXPECT_EQ(testing::readFileBytes(TmodData::DatabaseFileName()), c.bytes)
                << "the file is never written";
        }
    }
}

// A start by another program must not leave a window waiting when the database cannot be opened.
// The user sees one message, no page is pushed, the window closes by itself, and the caller gets
// an exit code and a line of text.
TEST_F(MainWindow, Start_ScriptedWithDamagedDatabaseEnds)
{
    data.reset();
    QDir().mkpath(testing::dataFolder());
    ASSERT_TRUE(testing::writeFileBytes(TmodData::DatabaseFileName(), QByteArray(4096, 'x')));
    data = std::make_unique<TmodData>();
    setSwitches({QStringLiteral("/nodb:1")});
    // The outcome of a scripted run is kept for the whole process. An error left by an earlier
    // test would otherwise be reported as the result of this one.
    ResetScriptedRun();
    MessageRecorder messages;
    createMain();
    EXPECT_EQ(messages.count(), 1);
    EXPECT_TRUE(main->Forms().isEmpty());
    // The window closes from the event loop, so the test waits for it. It may be freed or just
    // hidden by then, and the null test must come first because the second half uses the window.
    QTRY_VERIFY_WITH_TIMEOUT(main.isNull() || !main->isVisible(), 2000);
    // The caller learns it from the exit code and one line.
    ::testing::internal::CaptureStderr();
    // The 0 stands for an event loop that ended normally. The recorded error must win over it and
    // turn the result into 3.
    EXPECT_EQ(FinishScriptedRun(0), 3);
    const QString line = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_TRUE(line.startsWith(QStringLiteral("Fehler: Die Datenbank \"") +
                                QDir::toNativeSeparators(TmodData::DatabaseFileName()) +
                                QStringLiteral("\" konnte nicht geöffnet werden. ")))
        << line.toStdString();
    // SQLite's own English words belong to the message's detail part and must stay out of the
    // caller's line.
    EXPECT_FALSE(line.contains(QStringLiteral("not a database"))) << line.toStdString();
    // Exactly one line break: a caller that reads stderr line by line gets the whole error in one
    // piece.
    EXPECT_EQ(line.count(QLatin1Char('\n')), 1);
}

// A scripted start without a usable export folder gets the settings page; closing it ends the run as an
// error, not as a success.
TEST_F(MainWindow, Start_ScriptedWithoutExportFolderEndsAsAnError)
{
    setExportFolder(exportDir.filePath(QStringLiteral("fehlt")));
    // A v switch with an empty JSON object: it asks for the wizard and has no values to fill in.
    setSwitches({QStringLiteral("/v:{}")});
    ResetScriptedRun();
    MessageRecorder messages;
    createMain();
    // Stops the test if the settings page is missing, since the next line uses its instance
    // without a further check.
    ASSERT_EQ(stackClasses(), QStringList{QStringLiteral("TSettingsForm")});
    QTest::mouseClick(SettingsFormInstance()->WizardControl1->button(WizardButtonKind::Cancel),
                      Qt::LeftButton);
    // The settings were the only page, so closing them empties the stack and the window follows
    // from the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(main.isNull() || !main->isVisible(), 2000);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(FinishScriptedRun(0), 3);
    // The whole output is compared, so a second line or an added detail would fail. The run gives
    // the same sentence that the user saw at the start.
    EXPECT_EQ(QString::fromStdString(::testing::internal::GetCapturedStderr()),
              QStringLiteral("Fehler: ") + NoExportFolderError + QLatin1Char('\n'));
}

// The pre-fill of a start that opens the wizard at once: a bare v pre-fills nothing, nodb "1" reads
// content.json of the working folder, v with a value reads that value.
TEST_F(MainWindow, Start_PrefillOfAScriptedStart)
{
    QTemporaryDir working;
    ASSERT_TRUE(working.isValid());
    ASSERT_TRUE(testing::writeFileBytes(working.filePath(QStringLiteral("content.json")),
                                        R"({"patient": {"lastname": "Ausdatei"}})"));
    // The working folder belongs to the whole process. It is put back at the end of the test,
    // before the temporary folder is removed, because Windows cannot delete a folder that is the
    // current one.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    setExportFolder(exportDir.path());
    const struct {
        QStringList switches;
        QString lastName;
    } cases[] = {
        {{QStringLiteral("/v")}, QString()},
        {{QStringLiteral("/v:")}, QString()},
        {{QStringLiteral("/nodb:1")}, QStringLiteral("Ausdatei")},
        {{QStringLiteral(R"(/v:{"patient": {"lastname": "Ausschalter"}})")}, QStringLiteral("Ausschalter")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.switches.join(QLatin1Char(' ')).toStdString());
        setSwitches(c.switches);
        MessageRecorder messages;
        createMain();
        TFeedbackWizardForm *wizard = FeedbackWizardFormInstance();
        // Ends the test if the start opened another page, because the next line reads a field of
        // the wizard.
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(wizard->edtPATLastname->text(), c.lastName);
        delete main.data();
        flushDeletes();
        delete FeedbackWizardFormInstance();
    }
    QDir::setCurrent(before);
}

// Qt's own texts in German: the file dialog the settings page opens, and the task dialog's detail button.
TEST(Translations, StandardDialogsReadGerman)
{
    // Must come before the dialogs are created, because their texts are looked up while they are
    // built.
    ASSERT_TRUE(LoadGermanTranslations());
    EXPECT_TRUE(LoadGermanTranslations()); // once per run

    QFileDialog files(nullptr, QStringLiteral("Rückmeldebogen Vorlage"));
    // The native dialog belongs to the system: it has no Qt labels to find, and its language does
    // not come from the loaded translations.
    files.setOption(QFileDialog::DontUseNativeDialog);
    // Makes the accept button read "Speichern"; in the default mode the dialog would offer to open
    // a file.
    files.setAcceptMode(QFileDialog::AcceptSave);
    files.show();
    QTest::qWait(20);
    // Finds a label by the object name Qt gives it and drops the "&" of its keyboard shortcut, so
    // "&Dateiname:" compares as "Dateiname:". A name that is not found gives an empty text, which
    // fails the comparison instead of crashing.
    const auto labelText = [&files](const char *AName) {
        auto *label = files.findChild<QLabel *>(QString::fromLatin1(AName));
        return label ? label->text().remove(QLatin1Char('&')) : QString();
    };
    EXPECT_EQ(labelText("lookInLabel"), QStringLiteral("Suchen in:"));
    EXPECT_EQ(labelText("fileNameLabel"), QStringLiteral("Dateiname:"));
    QStringList buttons;
    for (QPushButton *button : files.findChildren<QPushButton *>())
        buttons << button->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Speichern"))) << buttons.join(' ').toStdString();
    EXPECT_TRUE(buttons.contains(QStringLiteral("Abbrechen"))) << buttons.join(' ').toStdString();
    files.reject();

    TaskDialogOptions options;
    options.content = QStringLiteral("Die Datenbank ist nicht verfügbar.");
    // Without this text the box would have no details button, and its German caption could not be
    // checked.
    options.expandedText = QStringLiteral("file is not a database");
    options.commonButtons = TaskDialogYes | TaskDialogNo;
    // The box is shown with show() and not run with exec(), so the test goes on and can read the
    // buttons while it is open.
    const std::unique_ptr<QMessageBox> box = createTaskDialog(options);
    box->show();
    QTest::qWait(20);
    QStringList texts;
    for (QAbstractButton *button : box->findChildren<QAbstractButton *>())
        texts << button->text().remove(QLatin1Char('&'));
    EXPECT_TRUE(texts.contains(QStringLiteral("Details einblenden..."))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Ja"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Nein"))) << texts.join('|').toStdString();
    // Catches the case where Qt's own "Show Details..." is left untranslated beside the German
    // buttons.
    for (const QString &text : texts)
        EXPECT_FALSE(text.startsWith(QStringLiteral("Show"))) << text.toStdString();
    box->close();
}

// The labels of a page whose text does not fit their place: too narrow for one line, too low for the
// wrapped lines, or reaching out of the page.
QStringList clippedLabels(QWidget *APage)
{
    QStringList clipped;
    for (QLabel *label : APage->findChildren<QLabel *>()) {
        // Labels that are hidden within the page, have no text or show a picture cannot cut off
        // text. isVisibleTo() asks about the page alone, so the result does not depend on whether
        // the window is on screen.
        if (!label->isVisibleTo(APage) || label->text().isEmpty() || !label->pixmap().isNull())
            continue;
        // In a scroll box the label must lie within the scrolled content.
        QWidget *area = APage;
        // Climbs from the label towards the page and stops at the nearest scroll area. Its content
        // may be larger than the visible part, so a label that can be scrolled to is not reported.
        // Without a scroll area the page itself is the limit.
        for (QWidget *parent = label->parentWidget(); parent && parent != APage;
             parent = parent->parentWidget())
            if (auto *scroll = qobject_cast<QScrollArea *>(parent); scroll && scroll->widget()) {
                area = scroll->widget();
                break;
            }
        // The label's place in the coordinates of that area. mapTo() needs an ancestor of the
        // label, which both the page and the scrolled content are.
        const QRect onPage(label->mapTo(area, QPoint(0, 0)), label->size());
        bool fits = area->rect().contains(onPage);
        // Wrapped text needs more height the narrower it is, so the height is asked for the
        // present width. A single line must get its full hint: a label that wants 120 by 16 pixels
        // and has 100 by 16 is reported.
        if (label->wordWrap())
            fits = fits && label->height() >= label->heightForWidth(label->width());
        else
            fits = fits && label->width() >= label->sizeHint().width() &&
                   label->height() >= label->sizeHint().height();
        // The object name and the first 30 characters go into the list, so a failed comparison
        // with the empty list names the labels.
        if (!fits)
            clipped << label->objectName() + QLatin1Char(':') + label->text().left(30);
    }
    return clipped;
}

TEST_F(MainWindow, MinimumSize_NothingIsClipped)
{
    setExportFolder(exportDir.path());
    createMain();
    main->resize(main->minimumSize());
    QTest::qWait(50);
    // A layout that needs more room could keep the window larger, and the checks below would then
    // pass at a size that is not the minimum.
    ASSERT_EQ(main->size(), QSize(735, 500));
    TWelcomeForm *welcome = WelcomeFormInstance();
    EXPECT_EQ(clippedLabels(welcome), QStringList()) << "welcome page";

    auto *wizard = qobject_cast<TFeedbackWizardForm *>(main->OpenWizard());
    ASSERT_TRUE(wizard);
    for (const int page :
         {int(TFeedbackWizardForm::PagePatient), int(TFeedbackWizardForm::PageDoctorReferral)}) {
        SCOPED_TRACE(page);
        // The wait after the switch lets the layout settle; label sizes read before it could still
        // be those of a page that was not shown.
        wizard->SetActivePage(page);
        QTest::qWait(50);
        QWidget *card = wizard->cpWizard->currentWidget();
        EXPECT_EQ(clippedLabels(card), QStringList());
        // Every edit of the page is whole on screen, or the page scrolls to it.
        for (QLineEdit *edit : card->findChildren<QLineEdit *>()) {
            // The field inside a combo box is laid out by the combo box.
            if (!edit->isVisibleTo(card) || qobject_cast<QComboBox *>(edit->parentWidget()))
                continue;
            EXPECT_GE(edit->height(), edit->minimumSizeHint().height()) << edit->objectName().toStdString();
        }
    }
}

TEST_F(MainWindow, OpenWizard_WithoutExportFolderShowsTheErrorAndPushesTheSettings)
{
    setExportFolder(exportDir.path());
    createMain();
    // Changed behind the open window, which started with a valid folder. The error can come up
    // only if the folder is read again when the wizard is opened.
    setExportFolder(exportDir.filePath(QStringLiteral("weg")));
    MessageRecorder messages;
    QWidget *page = main->OpenWizard();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, NoExportFolderError);
    // The call returns the page it really opened, so a caller must not take the result for a
    // wizard without a check. That is why other tests use qobject_cast on it.
    EXPECT_EQ(page, SettingsFormInstance());
    EXPECT_EQ(stackClasses(), (QStringList{QStringLiteral("TWelcomeForm"), QStringLiteral("TSettingsForm")}));
    EXPECT_EQ(FeedbackWizardFormInstance(), nullptr);
}

TEST_F(MainWindow, ClosingTheWindow_ClosesThePagesFromTheTop)
{
    setExportFolder(exportDir.path());
    createMain();
    main->OpenPatientList();
    main->OpenFeedbackList();
    // Guarded pointers, because the pages are deleted with the closing and the list of the window
    // can no longer be asked.
    QList<QPointer<QWidget>> pages;
    for (QWidget *form : main->Forms())
        pages << form;
    EXPECT_TRUE(main->close());
    flushDeletes();
    for (const QPointer<QWidget> &page : pages)
        EXPECT_TRUE(page.isNull());
    EXPECT_TRUE(main.isNull()) << "the window frees itself";
}

// Closing the window while the wizard holds a letter the user began asks the question of Abbrechen, whether
// the wizard was opened from the welcome page or is the only page of a scripted start; "Nein" keeps the
// window and the letter, "Ja" closes without asking again.
TEST_F(MainWindow, ClosingTheWindow_AsksBeforeAHalfWrittenLetterIsThrownAway)
{
    setExportFolder(exportDir.path());
    const QString question = QStringLiteral("Möchten Sie die Rückmeldung wirklich verwerfen?");
    const struct {
        const char *name;
        QStringList switches;
        bool typed;
    } cases[] = {
        {"opened from the welcome page", {}, true},
        {"scripted start", {QStringLiteral("/nodb:1")}, true},
        {"scripted start, nothing typed", {QStringLiteral("/nodb:1")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setSwitches(c.switches);
        createMain();
        // In a scripted start the wizard is already the base page, and opening another would test
        // something else.
        QPointer<TFeedbackWizardForm> wizard = qobject_cast<TFeedbackWizardForm *>(
            c.switches.isEmpty() ? main->OpenWizard() : main->BaseForm());
        ASSERT_FALSE(wizard.isNull());
        MessageRecorder messages;
        if (c.typed) {
            // Real key presses, so the field receives its text the way a user enters it and not by
            // setText().
            QTest::keyClicks(wizard->edtPATLastname, QStringLiteral("Muster"));
            // The answer must be ready before the window is closed, because the question is asked
            // inside close().
            messages.answer(mrNo);
            EXPECT_FALSE(main->close());
            // Carries out a delete that the refused closing might have scheduled by mistake, so
            // the two checks below would notice it.
            flushDeletes();
            ASSERT_FALSE(main.isNull());
            ASSERT_FALSE(wizard.isNull());
            EXPECT_EQ(main->dckMain->GetDockedForm(), wizard.data());
            EXPECT_EQ(wizard->edtPATLastname->text(), QStringLiteral("Muster"));
            ASSERT_EQ(messages.count(), 1);
            EXPECT_EQ(messages.last().shownText, question);
            // "Nein" is the default, so pressing Enter by reflex keeps the letter.
            EXPECT_EQ(messages.last().buttons, (TmvMessageButtons{mbtYes, mbtNo}.withDefault(mbtNo)));
            messages.answer(mrYes);
        }
        EXPECT_TRUE(main->close());
        flushDeletes();
        // One question for the refused closing and one for the accepted one make 2. A third would
        // mean that the window and the wizard both asked. With nothing typed there is no question.
        EXPECT_EQ(messages.count(), c.typed ? 2 : 0) << messages.shownTexts().join('|').toStdString();
        EXPECT_TRUE(wizard.isNull());
        EXPECT_TRUE(main.isNull());
    }
}

// The stack is welcome page, patient list, refusing page and feedback list. Closing works from the
// top, so the feedback list is already gone when the refusing page stops it, and what lies below
// is not touched.
TEST_F(MainWindow, ClosingTheWindow_StopsAtAPageThatRefuses)
{
    setExportFolder(exportDir.path());
    createMain();
    main->OpenPatientList();
    QPointer<QWidget> patients = main->Forms().last();
    QPointer<RefusingForm> refusing = new RefusingForm;
    main->PushForm(refusing);
    main->OpenFeedbackList();
    QPointer<QWidget> feedbacks = main->Forms().last();

    EXPECT_FALSE(main->close());
    flushDeletes();
    ASSERT_FALSE(main.isNull());
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(feedbacks.isNull()) << "the page above was closed and freed";
    ASSERT_FALSE(refusing.isNull());
    EXPECT_FALSE(patients.isNull());
    EXPECT_EQ(stackClasses(), (QStringList{QStringLiteral("TWelcomeForm"), QStringLiteral("TPatientListForm"),
                                           QStringLiteral("TScaleForm")}));
    // After the stop the refusing page has to be docked, since the page that covered it no longer
    // exists.
    EXPECT_EQ(main->dckMain->GetDockedForm(), refusing.data());

    // The same window can be closed once the page gives way; the earlier attempt must leave no
    // state that blocks it.
    refusing->SetPreventClose(false);
    EXPECT_TRUE(main->close());
    flushDeletes();
    EXPECT_TRUE(refusing.isNull());
    EXPECT_TRUE(patients.isNull());
    EXPECT_TRUE(main.isNull());
}

// The refusal flag counts for pages lying above the base. A base page that is alone does not hold
// the window with it, although a wizard with a begun letter still asks its question.
TEST_F(MainWindow, ClosingTheWindow_WithOnlyTheBasePageDoesNotAskIt)
{
    setSwitches({QStringLiteral("/nodb:1")});
    setExportFolder(exportDir.path());
    createMain();
    QPointer<QWidget> wizard = main->BaseForm();
    ASSERT_TRUE(qobject_cast<TFeedbackWizardForm *>(wizard));
    // The cast is unchecked, and the assertion above it has made sure that the page is a wizard.
    static_cast<TScaleForm *>(wizard.data())->SetPreventClose(true);
    EXPECT_TRUE(main->close());
    flushDeletes();
    EXPECT_TRUE(wizard.isNull());
    EXPECT_TRUE(main.isNull());
}

TEST_F(MainWindow, EmptyStack_ClosesTheWindow)
{
    setSwitches({QStringLiteral("/nodb:1")});
    setExportFolder(exportDir.path());
    createMain();
    QPointer<QWidget> wizard = main->BaseForm();
    ASSERT_FALSE(wizard.isNull());
    // Closing the only page leaves the stack empty, and that makes the window close itself. A
    // scripted run ends this way without a click on the window.
    wizard->close(); // as after a delivery
    flushDeletes();
    EXPECT_TRUE(wizard.isNull());
    EXPECT_TRUE(main.isNull()) << "CloseMyApplication closed and freed the window";
}

TEST_F(MainWindow, CloseMyApplication_ClosesTheWindow)
{
    setExportFolder(exportDir.path());
    createMain();
    // The result says only that the message was accepted. The window has to be gone after
    // flushDeletes(), without a direct call of close().
    EXPECT_TRUE(postWindowMessage(main, TMainForm::CloseMyApplicationMessage(), 0, 0));
    flushDeletes();
    EXPECT_TRUE(main.isNull());
}

// A popped page is hidden and handed to the caller, who has to delete it, as this test does. The
// last page is not given away: the call returns null and has the window closed instead.
TEST_F(MainWindow, PopForm_LeavesTheLastFormAndReleasesTheWindow)
{
    setExportFolder(exportDir.path());
    createMain();
    main->OpenPatientList();
    QPointer<QWidget> list = main->Forms().last();
    EXPECT_EQ(main->PopForm(), list.data());
    EXPECT_FALSE(list->isVisible());
    delete list.data();
    EXPECT_EQ(stackClasses(), QStringList{QStringLiteral("TWelcomeForm")});
    EXPECT_EQ(main->PopForm(), nullptr);
    // The window is still there and keeps its page right after the call; the closing follows in
    // flushDeletes(), so code that runs after PopForm() can still use the window.
    EXPECT_EQ(main->Forms().size(), 1) << "the stack is unchanged";
    flushDeletes();
    EXPECT_TRUE(main.isNull());
}

TEST_F(MainWindow, UpdateCheck_GoesThroughTheUpdateComponent)
{
    setExportFolder(exportDir.path());
    int checks = 0;
    QString version;
    // Set before the window is created, because the window asks for its component at the start:
    // the version is already passed on when createMain() returns.
    SetAutoUpgraderFactory([&](QObject *) { return std::make_unique<FakeUpgrader>(&checks, &version); });
    createMain();
    EXPECT_EQ(version, VersionToNumberText(GetAppVersion()));
    EXPECT_EQ(version.size(), 10);

    MessageRecorder messages;
    QTest::mouseClick(main->lblVersion, Qt::LeftButton);
    EXPECT_EQ(checks, 1);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().kind, mkInformation);
    EXPECT_EQ(messages.last().shownText,
              QStringLiteral("Es ist kein Update verfügbar.\r\n Sie verwenden die aktuellste Version."));

    // The settings page's button reaches the same check.
    auto *settings = qobject_cast<TSettingsForm *>(main->OpenSettings());
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings->cmdCheckUpdate, Qt::LeftButton);
    // The same counter goes from 1 to 2, so the button uses the window's component and does not
    // create another one.
    EXPECT_EQ(checks, 2);
}

TEST_F(MainWindow, UpdateCheck_WithoutUpdateComponentSaysSo)
{
    setExportFolder(exportDir.path());
    createMain();
    // No factory is set in this test, so the window has no component. The check must still answer
    // with a message and false instead of using the null pointer.
    EXPECT_EQ(main->objAutoUpgrade, nullptr);
    MessageRecorder messages;
    EXPECT_FALSE(main->CheckForUpdate());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().kind, mkInformation);
}

TEST_F(MainWindow, PageImages_AreRegisteredByName)
{
    setExportFolder(exportDir.path());
    createMain();
    // The count rules out further images, and the loop then looks for the three names, so together
    // they fix the content of the list.
    ASSERT_EQ(main->img32x16->Items()->Count(), 3);
    for (const char *name : {"cloud-employee", "people-doctor", "contact-card"}) {
        TPicture *picture = main->img32x16->Items()->ImageByName(QLatin1String(name));
        ASSERT_NE(picture, nullptr) << name;
        EXPECT_EQ(picture->Width(), 32);
        EXPECT_EQ(picture->Height(), 32);
    }
    // Registered by name (ignoring case) after the 13 built-in images; an unknown name would give 0.
    QSet<int> indexes;
    for (const char *name : {"CLOUD-EMPLOYEE", "People-Doctor", "contact-card"})
        indexes << DataImageIndexOf(QLatin1String(name));
    // The set drops equal values. Three names that were all unknown would give 0 three times and
    // leave one entry, so a size of 3 shows three different images.
    EXPECT_EQ(indexes.size(), 3);
    // The built-in images take the indexes 0 to 12, so the first one registered by the window can
    // be 13 at the lowest.
    for (int index : indexes)
        EXPECT_GE(index, 13);
}

} // namespace
} // namespace mv
