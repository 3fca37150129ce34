// Scripted runs: the real program started as its caller starts it ends by itself with the exit code and a
// German line on standard error, and no message of a scripted run waits for a click.
#include "app/ScriptedRun.h"
#include "app/tests/FeedbackWizardTestSupport.h"
#include "base/mvfBugReportForm.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuDebugLog.h"
#include "base/mvuMessages.h"
#include "base/testing/ModalBox.h"
#include "platform/CrashGuard.h"
#include "platform/TaskDialog.h"
#include "platform/testing/ReadOnlyFolder.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace mv {
namespace {

// Texts SQLite and the system give for the failures below; none of them is for the user.
const QStringList TechnicalTexts = {QStringLiteral("unable to open"), QStringLiteral("not a database"),
                                    QStringLiteral("Read-only file system"), QStringLiteral("Permission denied"),
                                    QStringLiteral("Is a directory"), QStringLiteral("Unknown error")};

struct ProgramRun {
    bool ended = false; // by itself, within the time allowed
    int exitCode = -1;
    QString standardError;
    QByteArray standardOutput;
};

// The program as a script starts it, without a display to click on: a box that waited would keep it
// running until the time is up.
ProgramRun runProgram(const QStringList &AArguments, const QString &ACommonData)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUARLEN_COMMONDATA"), ACommonData);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No letter is made in these runs: a helper that ends at once spares loading the office each time.
    environment.insert(QStringLiteral("MV_PDFHELPER"), QStringLiteral("/bin/true"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(MV_PROGRAM_PATH), AArguments);
    ProgramRun run;
    if (!program.waitForStarted(30000))
        return run;
    run.ended = program.waitForFinished(60000) && program.exitStatus() == QProcess::NormalExit;
    if (!run.ended) {
        program.kill();
        program.waitForFinished(10000);
    }
    run.exitCode = program.exitCode();
    run.standardError = QString::fromUtf8(program.readAllStandardError());
    run.standardOutput = program.readAllStandardOutput();
    return run;
}

QByteArray randomBytes(int ACount)
{
    QByteArray bytes(ACount, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    bytes[0] = 'x'; // never a ZIP's or a database's signature by chance
    return bytes;
}

// Every way the database of a scripted run cannot be opened ends the run at once with code 3: console
// mode and a copy target as well as the pre-fill, whose runs open no wizard.
TEST(ScriptedProgram, DatabaseThatCannotBeOpenedEndsWithCodeThreeAndAGermanLine)
{
    enum Kind { NoDatabase, FolderInItsPlace, FolderCannotBeCreated };
    const struct {
        const char *name;
        Kind kind;
    } databases[] = {
        {"a file that is no database", NoDatabase},
        {"a folder in the database's place", FolderInItsPlace},
        {"a data folder that cannot be created", FolderCannotBeCreated},
    };
    for (const auto &database : databases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString common = dir.filePath(QStringLiteral("common"));
        const QString dataFolder = common + QStringLiteral("/tvsurvey");
        ASSERT_TRUE(QDir().mkpath(database.kind == FolderCannotBeCreated ? common : dataFolder));
        if (database.kind == NoDatabase) {
            ASSERT_TRUE(testing::writeFileBytes(dataFolder + QStringLiteral("/tvsurvey.s3db"), randomBytes(8192)));
        } else if (database.kind == FolderInItsPlace) {
            ASSERT_TRUE(QDir().mkpath(dataFolder + QStringLiteral("/tvsurvey.s3db")));
        }
        std::unique_ptr<testing::ReadOnlyFolder> readOnly;
        if (database.kind == FolderCannotBeCreated) {
            readOnly = std::make_unique<testing::ReadOnlyFolder>(common);
            if (!readOnly->ok()) {
                ADD_FAILURE() << database.name << ": " << readOnly->why().toStdString();
                continue;
            }
        }
        const QString copy = dir.filePath(QStringLiteral("kopie.pdf"));
        for (const QStringList &arguments :
             {QStringList{QStringLiteral("/rc:1")}, QStringList{QStringLiteral("/rf:") + copy},
              QStringList{QStringLiteral("/v:{}"), QStringLiteral("/rc:1")}}) {
            SCOPED_TRACE(std::string(database.name) + ", " + arguments.join(QLatin1Char(' ')).toStdString());
            const ProgramRun run = runProgram(arguments, common);
            ASSERT_TRUE(run.ended) << "the run waited; standard error: " << run.standardError.toStdString();
            EXPECT_EQ(run.exitCode, 3) << run.standardError.toStdString();
            const QStringList lines = run.standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Fehler: Die Datenbank \"") +
                                                QDir::toNativeSeparators(dataFolder) +
                                                QStringLiteral("/tvsurvey.s3db\" konnte nicht geöffnet werden. ")))
                << run.standardError.toStdString();
            // The message box the user would have seen is a line of its own.
            EXPECT_TRUE(run.standardError.contains(QStringLiteral("Die Datenbank des Rückmeldesystems")))
                << run.standardError.toStdString();
            for (const QString &technical : TechnicalTexts)
                EXPECT_FALSE(run.standardError.contains(technical, Qt::CaseInsensitive))
                    << run.standardError.toStdString();
            EXPECT_TRUE(run.standardOutput.isEmpty());
            EXPECT_FALSE(QFile::exists(copy));
        }
    }
}

// In a scripted run the message routines write instead of showing: the caption and text as one line on
// standard error, the detail into the debug log, and the answer the close box would give.
class ScriptedMessages : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override
    {
        finishScriptedRun();
        rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback")});
        rebuildDebugLog(m_dir.path(), m_dir.path(), {QStringLiteral("quarlen-feedback")});
        ResetScriptedRun();
    }
    // The command line of the run, the debug log written at level 1, and the module's start.
    void start(const QStringList &ASwitches)
    {
        const QStringList arguments = QStringList{QStringLiteral("quarlen-feedback"),
                                                  QStringLiteral("/DEBUGLEVEL:1"),
                                                  QStringLiteral("/APPDEBUGFILE:") + logFile()} +
                                      ASwitches;
        rebuildCommandLineSwitches(arguments);
        rebuildDebugLog(m_dir.path(), m_dir.path(), arguments);
        startScriptedRun();
    }
    QString logFile() const { return m_dir.filePath(QStringLiteral("appdebug.log")); }
    QString log() const { return QString::fromUtf8(testing::readFileBytes(logFile())); }

    QTemporaryDir m_dir;
};

TEST_F(ScriptedMessages, EveryMessageIsALineAndAnswersAsTheCloseBox)
{
    start({QStringLiteral("/rf:kopie.pdf")});
    const struct {
        const char *name;
        TmvMessageButtons buttons;
        QStringList custom;
        int answer;
    } cases[] = {
        {"OK", {mbtOK}, {}, mrOk},
        {"discard question", TmvMessageButtons{mbtYes, mbtNo}.withDefault(mbtYes), {}, mrNo},
        {"with cancel", {mbtYes, mbtNo, mbtCancel}, {}, mrCancel},
        {"retry or close", {mbtRetry, mbtClose}, {}, mrClose},
        {"command links", {}, {QStringLiteral("Ja, weiter"), QStringLiteral("Nein, lieber nicht")}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        const int answer = ShowMessageDialog(mkWarning, QStringLiteral("Weiterer Therapeut"),
                                             QStringLiteral("Erste Zeile\r\nzweite Zeile %s"),
                                             QStringLiteral("technical detail"), {QStringLiteral("mit 50%")},
                                             mdtQuestion, c.buttons, c.custom, false);
        const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(err, QStringLiteral("Weiterer Therapeut: Erste Zeile; zweite Zeile mit 50%\n"));
    }
    // Sentences of a message follow each other as they read.
    {
        ::testing::internal::CaptureStderr();
        ShowErrorMessage(QStringLiteral("Es ging nicht.\r\n\r\nBitte erneut versuchen."));
        EXPECT_EQ(QString::fromStdString(::testing::internal::GetCapturedStderr()),
                  QStringLiteral("Es ging nicht. Bitte erneut versuchen.\n"));
    }
    EXPECT_TRUE(log().contains(QStringLiteral("technical detail")));

    // The end of the module gives the display back.
    finishScriptedRun();
    testing::MessageRecorder messages;
    ::testing::internal::CaptureStderr();
    ShowErrorMessage(QStringLiteral("wieder als Box"));
    EXPECT_TRUE(QString::fromStdString(::testing::internal::GetCapturedStderr()).isEmpty());
    EXPECT_EQ(messages.count(), 1);
}

// An exception that reaches the event loop of a scripted run shows no crash dialog: the crash dialog's
// handler leaves it to the scripted run's, which ends the run as an error.
TEST_F(ScriptedMessages, AnUnexpectedErrorEndsTheRunWithoutADialog)
{
    start({QStringLiteral("/v:{}")});
    bool dialogShown = false;
    testing::whenModalShown<TBugReportForm>([&dialogShown](TBugReportForm *AForm) {
        dialogShown = true;
        AForm->reject();
    });
    std::exception_ptr exception;
    try {
        throw Exception(QStringLiteral("kaputt beim Zeichnen"));
    } catch (...) {
        exception = std::current_exception();
    }
    // The handlers in the order the crash layer calls them.
    CrashReport report(exception, true, QString());
    bool handled = false;
    BugReportExceptionHandler(report, handled);
    EXPECT_FALSE(handled);
    ::testing::internal::CaptureStderr();
    ScriptedRunCrashed(report, handled);
    const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(report.canContinue());
    EXPECT_EQ(err, QStringLiteral("Das Programm wurde wegen eines unerwarteten Fehlers beendet.\n"));
    EXPECT_TRUE(log().contains(QStringLiteral("kaputt beim Zeichnen")));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(FinishScriptedRun(0), 3);
    EXPECT_EQ(QString::fromStdString(::testing::internal::GetCapturedStderr()),
              QStringLiteral("Fehler: Das Programm wurde wegen eines unerwarteten Fehlers beendet.\n"));

    // Not scripted: the crash dialog is shown as before.
    finishScriptedRun();
    handled = false;
    testing::whenModalShown<TBugReportForm>([&dialogShown](TBugReportForm *AForm) {
        dialogShown = true;
        AForm->reject();
    });
    BugReportExceptionHandler(report, handled);
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(handled);
}

// One rule decides what is scripted: rf counts like v, nodb "1" and rc "1"; anything else keeps the
// display.
TEST_F(ScriptedMessages, WhatCountsAsScripted)
{
    const struct {
        QStringList switches;
        bool scripted;
    } cases[] = {
        {{QStringLiteral("/v")}, true},          {{QStringLiteral("/nodb:1")}, true},
        {{QStringLiteral("/rc:1")}, true},       {{QStringLiteral("/rf:kopie.pdf")}, true},
        {{QStringLiteral("/nodb:0")}, false},    {{QStringLiteral("/rc:0")}, false},
        {{QStringLiteral("/q:fragen.json")}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.switches.join(QLatin1Char(' ')).toStdString());
        testing::MessageRecorder messages;
        start(c.switches);
        EXPECT_EQ(IsScriptedRun(), c.scripted);
        ::testing::internal::CaptureStderr();
        ShowInfoMessage(QStringLiteral("Hinweis"));
        const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
        EXPECT_EQ(messages.count(), c.scripted ? 0 : 1);
        EXPECT_EQ(err, c.scripted ? QStringLiteral("Hinweis\n") : QString());
        finishScriptedRun();
    }
}

// The wizard's own messages take the same road: a pre-fill that cannot be read is said on standard
// error with the place of the error, whichever switch made the run scripted.
class ScriptedWizard : public testing::WizardTest {};

TEST_F(ScriptedWizard, BrokenPrefillIsALineWithItsPlace)
{
    const QString broken = QStringLiteral("{\"patient\": {\"lastname\" \"Muster\"}}");
    for (const QString &scripted : {QStringLiteral("/rf:") + path(QStringLiteral("kopie.pdf")),
                                    QStringLiteral("/v:") + broken}) {
        SCOPED_TRACE(scripted.toStdString());
        rebuildCommandLineSwitches({QStringLiteral("quarlen-feedback"), scripted});
        startScriptedRun();
        ::testing::internal::CaptureStderr();
        open(QStringLiteral("questions.json"), broken);
        const QString err = QString::fromStdString(::testing::internal::GetCapturedStderr());
        finishScriptedRun();
        EXPECT_TRUE(messages.isEmpty()) << "no box in a scripted run";
        EXPECT_TRUE(err.contains(QStringLiteral("Der übergebene JSON-Text"))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Zeile 1, Spalte 25"))) << err.toStdString();
        EXPECT_TRUE(wizard->edtPATLastname->text().isEmpty());
        delete wizard.data();
    }
}

} // namespace
} // namespace mv
