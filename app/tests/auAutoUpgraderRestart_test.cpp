// The restart after a downloaded update, with the real main window: it closes the window through its close
// question, and a letter the user keeps makes the update wait until the letter is done.
#include "app/FeedbackWizardForm.h"
#include "app/MainForm.h"
#include "app/auAutoUpgrader.h"
#include "app/mvuUpgradeSwitches.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuAppUtils.h"
#include "base/testing/MessageRecorder.h"
#include "platform/TaskDialog.h"
#include "platform/rtl/Ansi.h"

#include "AppTestSupport.h"
#include "UpdateTestServer.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace mv;
using namespace mv::testing;

namespace {

// Compared whole with the recorded texts, so a changed wording in the program has to be repeated
// here.
const QString DiscardQuestion = QStringLiteral("Möchten Sie die Rückmeldung wirklich verwerfen?");
const QString WaitNote =
    QStringLiteral("Das Update ist bereit. Es wird installiert, sobald die Rückmeldung "
                   "fertiggestellt oder verworfen ist; danach startet das Programm neu.");

} // namespace

// The main window is the real one and gets its update component from the factory that SetUp
// installs; the launcher only records, and the tools are not really asked to close. These
// replacements hold for the whole process and capture the fixture, so TearDown has to take them
// back before the fixture goes.
class UpdateRestart : public AppDatabaseTest {
protected:
    void SetUp() override
    {
        AppDatabaseTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        QApplication::setApplicationDisplayName(QStringLiteral("Quarlen Rückmeldesystem"));
        rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback")});
        rebuildAppCmdLineSwitches({QStringLiteral("quarlen-feedback")});
        useStandInOffice([](const QByteArray &) { return samplePdf(QStringLiteral("Brief")); });
        savedTemp = qgetenv("QUARLEN_TEMP");
        qputenv("QUARLEN_TEMP", dir.filePath(QStringLiteral("tmp")).toLocal8Bit());
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        QDir(dir.path()).mkpath(QStringLiteral("prog"));
        QDir(dir.path()).mkpath(QStringLiteral("export"));
        program = dir.filePath(QStringLiteral("prog")) + QLatin1Char('/');
        // The launcher below only records its path, so this script is never run; it has to lie
        // beside the program for the update to be fetched at all.
        ASSERT_TRUE(writeFileBytes(program + TauAutoUpgrader::UpdaterFileName(), "#!/bin/sh\n"));
        ASSERT_TRUE(QFile::setPermissions(program + TauAutoUpgrader::UpdaterFileName(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        auto values = std::make_shared<TmvNamedValues>();
        values->SetValueAsString(QStringLiteral("ExportFolder"), dir.filePath(QStringLiteral("export")));
        WriteSysConfigValues(conn(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"), values);

        server.serve(QStringLiteral("/prog"), QByteArray("PROGRAM"));
        // Ten nines compare higher than any other version of ten digits, so the test needs no
        // knowledge of the program's own number.
        server.serve(QStringLiteral("/info.txt"),
                     toAnsi(QStringLiteral("#version=9999999999\r\n#url=%1\r\n").arg(server.url("/prog"))));
        savedSender = SetCloseToolsSender([] { return true; });
        savedLauncher =
            TauAutoUpgrader::SetUpdaterLauncher([this](const QString &AProgram, const QStringList &) {
                launched << AProgram;
                return true;
            });
        // The main window's component, with the update source of the test and no wizard window.
        SetAutoUpgraderFactory([this](QObject *AOwner) -> std::unique_ptr<ImvAutoUpgrader> {
            auto component = std::make_unique<TauAutoUpgrader>(AOwner);
            component->SetProgramFolder(program);
            component->InfoFileURL = server.url(QStringLiteral("/info.txt"));
            component->Wizard.Enabled = false;
            component->Wizard.Language = 3;
            // The flag for the update question is not among these, so a check goes straight on to
            // the download.
            component->ShowMessages = TacShowMessages(mConnLost) | mHostUnreachable | mLostFile | mNoInfoFile;
            upgrader = component.get();
            return component;
        });
    }
    void TearDown() override
    {
        // The pages are docked into the window and go with it.
        delete main.data();
        // Objects handed to deleteLater are gone only after this, so the check for a remaining
        // wizard has to follow it.
        flushDeletes();
        EXPECT_EQ(FeedbackWizardFormInstance(), nullptr);
        SetAutoUpgraderFactory({});
        SetLetterOffice(nullptr);
        TauAutoUpgrader::SetUpdaterLauncher(savedLauncher);
        SetCloseToolsSender(savedSender);
        finishUpgradeSwitches();
        qputenv("QUARLEN_TEMP", savedTemp);
        AppDatabaseTest::TearDown();
    }

    QTemporaryDir dir;
    QString program;
    QByteArray savedTemp;
    UpdateTestServer server;
    TCloseToolsSender savedSender;
    TauAutoUpgrader::TUpdaterLauncher savedLauncher;
    QStringList launched;
    // A window that closes itself during the test sets this to null, and the delete in TearDown
    // then does nothing.
    QPointer<TMainForm> main;
    QPointer<TauAutoUpgrader> upgrader;
};

// With no letter open nothing has to be asked, so a single recorded message would already be a
// failure. The recorded launch shows that the run came to its end, and the null pointer that the
// window went with it.
TEST_F(UpdateRestart, NothingHeld_TheWindowClosesAndTheUpdaterStarts)
{
    MessageRecorder messages;
    main = new TMainForm(nullptr);
    main->show();
    main->CheckForUpdate();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !launched.isEmpty(); }, 10000));
    flushDeletes();
    EXPECT_TRUE(main.isNull());
    EXPECT_EQ(messages.count(), 0) << messages.shownTexts().join('|').toStdString();
}

// The close question comes up twice: the first answer keeps the letter and parks the update, the
// second gives the letter up and lets the parked update go on without a new check.
TEST_F(UpdateRestart, KeptLetter_TheUpdateWaitsUntilTheLetterIsGivenUp)
{
    MessageRecorder messages;
    main = new TMainForm(nullptr);
    main->show();
    QPointer<TFeedbackWizardForm> wizard = qobject_cast<TFeedbackWizardForm *>(main->OpenWizard());
    ASSERT_FALSE(wizard.isNull());
    QTest::keyClicks(wizard->edtPATLastname, QStringLiteral("Muster"));

    // The user keeps the letter.
    messages.answer(mrNo);
    main->CheckForUpdate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.shownTexts().contains(WaitNote); }, 10000))
        << messages.shownTexts().join('|').toStdString();
    EXPECT_EQ(messages.shownTexts().first(), DiscardQuestion);
    // Gives a restart that comes too early the time to show itself before the checks that nothing
    // has started.
    QTest::qWait(100);
    flushDeletes();
    ASSERT_FALSE(main.isNull());
    ASSERT_FALSE(wizard.isNull());
    EXPECT_EQ(wizard->edtPATLastname->text(), QStringLiteral("Muster"));
    EXPECT_TRUE(launched.isEmpty());
    // Meanwhile the version label starts no second update.
    main->lblVersionClick();
    QTest::qWait(100);
    // One request for each file: the click on the label has asked the server nothing.
    EXPECT_EQ(server.requests(), QStringList({QStringLiteral("/info.txt"), QStringLiteral("/prog")}));

    // The letter is given up: the update goes ahead without asking again.
    messages.answer(mrYes);
    // Cancelling the letter raises the discard question again; the yes queued above answers it,
    // and the waiting update goes on by itself.
    wizard->cmdCancel->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !launched.isEmpty(); }, 10000))
        << messages.shownTexts().join('|').toStdString();
    flushDeletes();
    EXPECT_TRUE(main.isNull());
    // The window closes without a question of its own: after the note there is just the one that
    // belongs to the cancelled letter.
    EXPECT_EQ(messages.shownTexts(), QStringList({DiscardQuestion, WaitNote, DiscardQuestion}));
    EXPECT_EQ(launched.size(), 1);
}
