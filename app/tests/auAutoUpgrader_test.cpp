// The update component: information file, version checks, downloads, queue file, restart and the update
// switches, against a loopback HTTP server.
#include "app/auAutoUpgrader.h"

#include "UpdateTestServer.h"
#include "app/MainForm.h"
#include "app/auAutoUpgraderPassword.h"
#include "app/auAutoUpgraderWizard.h"
#include "app/mvuUpgradeSwitches.h"
#include "app/updater/UpdateInstaller.h"
#include "app/updater/UpdaterNames.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuDebugLog.h"
#include "base/mvuStrUtils.h"
#include "base/testing/MessageRecorder.h"
#include "platform/Registry.h"
#include "platform/TaskDialog.h"
#include "platform/rtl/Ansi.h"
#include "platform/rtl/Clock.h"
#include "platform/testing/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QSharedMemory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace mv;
using namespace mv::testing;
using Answer = UpdateTestServer::Answer;

namespace {

// The last line gets its line break too, because the reader drops the last two characters of the
// text: the lines a and b become "a\r\nb\r\n".
QString infoText(const QStringList &ALines)
{
    return ALines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// The same text as the bytes a server sends: the information file is ANSI, so umlauts have to be
// converted before they are served.
QByteArray infoFile(const QStringList &ALines)
{
    return toAnsi(infoText(ALines));
}

// 64 lower-case hex digits, the form in which the #sha256 tag carries a checksum.
QByteArray sha256Hex(const QByteArray &AData)
{
    return QCryptographicHash::hash(AData, QCryptographicHash::Sha256).toHex();
}

// Sets an environment variable for the life of a scope.
class ScopedEnv {
public:
    // The old value is read in the initialiser list, before the body overwrites it. Just the
    // pointer to the name is kept, so the name has to outlive the object; a string literal does.
    ScopedEnv(const char *AName, const QString &AValue) : FName(AName), FSaved(qgetenv(AName))
    {
        qputenv(AName, AValue.toLocal8Bit());
    }
    ~ScopedEnv() { qputenv(FName, FSaved); }

private:
    const char *FName;
    QByteArray FSaved;
};

// Runs AAction once, from the event loop, as soon as AReady holds (a modal window runs its own loop). A
// condition that never holds leaves the timer to the application until the test ends (dropWaiting).
void whenReady(std::function<bool()> AReady, std::function<void()> AAction)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    // The name is the only thing by which dropWaiting finds these timers again.
    timer->setObjectName(QStringLiteral("whenReady"));
    QObject::connect(timer, &QTimer::timeout, timer, [timer, AReady, AAction] {
        if (!AReady())
            return;
        // Some actions turn the event loop themselves, such as a wait or a click that closes a
        // window. The timer has to stand still by then, or the action would start again inside
        // itself.
        timer->stop();
        timer->deleteLater();
        AAction();
    });
    timer->start(10);
}

// Drops what whenReady still waits for: its condition and action refer to a test that has ended.
void dropWaiting()
{
    // Deletes from a list of its own, so removing children while looping does no harm. A timer
    // that has fired and waits for its deferred delete may be among them; Qt drops the pending
    // event together with the object.
    for (QTimer *timer : QCoreApplication::instance()->findChildren<QTimer *>(QStringLiteral("whenReady"),
                                                                              Qt::FindDirectChildrenOnly))
        delete timer;
}

// Makes a folder read-only (or, with "noexec", a place no program starts from) for the life of a scope:
// for root, whom the rights do not stop, by a bind mount with that option; for anybody else read-only by
// the rights, and no "noexec" at all.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString &AFolder, const QString &AOption = QStringLiteral("ro"))
        : FFolder(AFolder)
    {
        // Another user than root can only take away the write right. Asked for "noexec" the object
        // stays not ready and the folder unchanged, and the test has to skip.
        if (::geteuid() != 0) {
            FReady = AOption == QLatin1String("ro") &&
                     QFile::setPermissions(AFolder, QFile::ReadOwner | QFile::ExeOwner);
            return;
        }
        // A mount option can be changed only on a mount point, so the folder is first bound onto
        // itself and then remounted with the option. Other folders of the same file system keep
        // their rights.
        FMounted = mount({QStringLiteral("--bind"), AFolder, AFolder});
        FReady = FMounted &&
                 mount({QStringLiteral("-o"), QStringLiteral("remount,%1,bind").arg(AOption), AFolder});
    }
    // Goes by FMounted and not by FReady: when the bind worked and the remount failed, the folder
    // still has to be unmounted. The write right has to come back as well, or the temporary
    // directory could not be removed.
    ~ReadOnlyFolder()
    {
        if (FMounted)
            QProcess::execute(QStringLiteral("umount"), {FFolder});
        else if (::geteuid() != 0)
            QFile::setPermissions(FFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // False where the folder could not be made read-only (no right to mount).
    bool ready() const { return FReady; }

private:
    // A command that cannot be started gives a negative result, so a machine without mount counts
    // as a failure as well.
    static bool mount(const QStringList &AArguments)
    {
        return QProcess::execute(QStringLiteral("mount"), AArguments) == 0;
    }
    QString FFolder;
    bool FMounted = false;
    bool FReady = false;
};

// The instance can exist before it is on the screen, and an action that clicks its buttons needs
// it visible. As plain functions, this and the next one can be handed to whenReady as they are.
bool passwordDialogShown()
{
    return TauAutoUpgraderPasswordForm::Instance() && TauAutoUpgraderPasswordForm::Instance()->isVisible();
}

bool wizardShown()
{
    return TauAutoUpgraderWizardForm::Instance() && TauAutoUpgraderWizardForm::Instance()->isVisible();
}

} // namespace

// ---- Information file ---------------------------------------------------------------------------------

TEST(UpgradeInfoFile, Values_FirstOccurrenceIgnoringCaseUpToControlCharacter)
{
    // The first #version wins although it is written in capitals, and its value ends at the tab.
    // #last has its line break and so keeps both letters. An empty value and a missing tag both
    // read as empty, so callers cannot tell them apart.
    const QString text =
        infoText({QStringLiteral("#VERSION=0010000002\tcomment"), QStringLiteral("#version=9"),
                  QStringLiteral("#method=2"), QStringLiteral("#empty="), QStringLiteral("#last=ab")});
    struct Case {
        const char *tag;
        const char *value;
    } cases[] = {
        {"#version", "0010000002"}, {"#Method", "2"}, {"#empty", ""}, {"#missing", ""}, {"#last", "ab"}};
    for (const Case &c : cases)
        EXPECT_EQ(InfoFileValue(text, QString::fromLatin1(c.tag)), QString::fromLatin1(c.value)) << c.tag;
    // Without the closing line break the last two characters are lost.
    EXPECT_EQ(InfoFileValue(QStringLiteral("#version=1234"), QStringLiteral("#version")),
              QStringLiteral("12"));
}

// The text runs from the opening to the closing brace across lines, keeps the line break between
// them and drops what follows the brace on its line. Without the tag the message is empty.
TEST(UpgradeInfoFile, Message_BetweenBracesWithLineBreaks)
{
    const QString text = infoText({QStringLiteral("#version=2"), QStringLiteral("#message={Neu:"),
                                   QStringLiteral("- Export} rest"), QStringLiteral("#url=x")});
    EXPECT_EQ(InfoFileMessage(text), QStringLiteral("Neu:\r\n- Export"));
    EXPECT_EQ(InfoFileMessage(infoText({QStringLiteral("#url=x")})), QString());
}

// The plain tag and the one with 0 are read first; counting then goes on from the number of
// entries found plus one, up to the first gap. In the longest case #url and #url0 make two, so
// #url2 is passed over, #url3 is taken, and the missing #url4 ends the list before #url5. With
// #url alone the next number is 2, so #url1 is not seen.
TEST(UpgradeInfoFile, NumberedTags_StartAfterTheEntriesFound)
{
    struct Case {
        QStringList lines;
        QStringList values;
    } cases[] = {
        {{"#url1=a", "#url2=b"}, {"a", "b"}},
        {{"#url=a", "#url2=b"}, {"a", "b"}},
        {{"#url=a", "#url1=b"}, {"a"}},
        {{"#url=a", "#url0=b", "#url2=c", "#url3=d", "#url5=e"}, {"a", "b", "d"}},
        {{"#version=1"}, {}},
    };
    for (const Case &c : cases) {
        QStringList values;
        for (const TauInfoFileEntry &entry : InfoFileList(infoText(c.lines), QStringLiteral("#url")))
            values << entry.Value;
        EXPECT_EQ(values, c.values) << c.lines.join(QLatin1Char(' ')).toStdString();
    }
}

// The parts between the dots are compared as numbers, so 1.2.10 is newer than 1.2.9, which a
// comparison of the text would turn round. A missing part counts as 0, and letters behind a number
// still decide between 1.2b and 1.2a.
TEST(UpgradeInfoFile, VersionComparison)
{
    struct Case {
        const char *a;
        const char *b;
        int result;
    } cases[] = {{"0010000002", "0010000001", 1},
                 {"0010000001", "0010000001", 0},
                 {"0009999999", "0010000000", -1},
                 {"1.2.10", "1.2.9", 1},
                 {"1.2", "1.2.0", 0},
                 {"1.2b", "1.2a", 1}};
    for (const Case &c : cases)
        EXPECT_EQ(CompareVersionText(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.result)
            << c.a << " " << c.b;
    // The month comes first, with slashes between: the same day with dots is unreadable, and so is
    // 13/01/2018, because there is no month 13.
    EXPECT_EQ(ParseUpgradeDate(QStringLiteral("03/21/2018")), QDate(2018, 3, 21));
    EXPECT_FALSE(ParseUpgradeDate(QStringLiteral("21.03.2018")).isValid());
    EXPECT_FALSE(ParseUpgradeDate(QStringLiteral("13/01/2018")).isValid());
    // Only digits count; a signed or padded part is unreadable, never a year before 1.
    for (const char *text :
         {"03/21/-018", "03/21/+018", "+3/21/2018", "03/-1/2018", "03/21/ 018", "0x/21/2018"})
        EXPECT_FALSE(ParseUpgradeDate(QString::fromLatin1(text)).isValid()) << text;
}

TEST(UpgradeInfoFile, PathPlaceholders)
{
    QTemporaryDir dir;
    ScopedEnv temp("QUARLEN_TEMP", dir.filePath(QStringLiteral("tmp")));
    ScopedEnv common("QUARLEN_COMMONDATA", dir.filePath(QStringLiteral("common")));
    // Only Sub is created. Other stays missing on purpose: a target whose folder does not exist
    // under the common data falls back to the program folder, keeping just the file name.
    QDir(dir.path()).mkpath(QStringLiteral("common/Sub"));
    const QString program = dir.filePath(QStringLiteral("prog")) + QLatin1Char('/');
    EXPECT_EQ(ExpandUpgradePath(QStringLiteral("%COMMONAPPDATA%\\Sub\\file.dat"), program),
              dir.filePath(QStringLiteral("common/Sub/file.dat")));
    EXPECT_EQ(ExpandUpgradePath(QStringLiteral("%COMMONAPPDATA%\\Other\\file.dat"), program),
              program + "file.dat");
    // Backslashes become slashes, and the doubled one does not leave an empty part in the path.
    EXPECT_EQ(ExpandUpgradePath(QStringLiteral("%PROGRAMMDIR%\\\\lib\\a.so"), program), program + "lib/a.so");
    // The placeholder is found in lower case too.
    EXPECT_EQ(ExpandUpgradePath(QStringLiteral("%tempdir%\\x.exe"), program),
              dir.filePath(QStringLiteral("tmp/x.exe")));
}

// ---- Update switches ----------------------------------------------------------------------------------

TEST(UpgradeSwitches, SwitchesOfTheCommandLine)
{
    // The first entry is the program and is read back as ExeName. /X:upgrade and /C:Titel carry
    // values and so do not count as plain switches, and a word without a slash is no switch at
    // all. Names are found whatever their case.
    rebuildUpgradeCmdLineSwitches({QStringLiteral("/opt/q/prog"), QStringLiteral("/X:upgrade"),
                                   QStringLiteral("plain"), QStringLiteral("/afterupgrade"),
                                   QStringLiteral("/C:Titel")});
    EXPECT_TRUE(HasCmdLineSwitch(QStringLiteral("AfterUpgrade")));
    EXPECT_FALSE(HasCmdLineSwitch(QStringLiteral("X")));
    EXPECT_FALSE(HasCmdLineSwitch(QStringLiteral("plain")));
    EXPECT_EQ(GetCmdLineValue(QStringLiteral("x")), QStringLiteral("upgrade"));
    EXPECT_EQ(GetCmdLineValue(QStringLiteral("C")), QStringLiteral("Titel"));
    EXPECT_EQ(GetCmdLineValue(QStringLiteral("ExeName")), QStringLiteral("/opt/q/prog"));
    // The table belongs to the process, so the real arguments are put back for the tests that
    // follow.
    rebuildUpgradeCmdLineSwitches(processArguments());
}

TEST(UpgradeSwitches, BroadcastCreatesTheMappingAndSends)
{
    // The broadcast does two things: it creates the shared mapping and calls the sender. The
    // counter sees the second, and the attach below sees the first the way another process would.
    int sent = 0;
    const TCloseToolsSender saved = SetCloseToolsSender([&sent] {
        ++sent;
        return true;
    });
    BroadcastCloseToolsForUpdate(true);
    EXPECT_EQ(sent, 1);
    EXPECT_TRUE(UpgradeMapFileCreated());
    QSharedMemory other(UpgradeMapFileName);
    ASSERT_TRUE(other.attach(QSharedMemory::ReadOnly));
    // The system rounds a shared segment up to whole pages, so it may be larger than asked.
    EXPECT_GE(other.size(), UpgradeMapFileSize);
    // A segment lives as long as somebody is attached to it, so the test lets go before the
    // program's side ends it.
    other.detach();
    EXPECT_TRUE(CreateUpgradeMapFile()); // once per run: nothing new
    finishUpgradeSwitches();
    EXPECT_FALSE(UpgradeMapFileCreated());
    SetCloseToolsSender(saved);
}

// ---- Component ----------------------------------------------------------------------------------------

class Upgrader : public ::testing::Test {
protected:
    // Builds a world of its own under one temporary directory: program, common and temporary
    // folder, the server, and a launcher and sender that only take notes. The component comes
    // last, because makeUpgrader hands it the program folder and the server's address.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        temp = std::make_unique<ScopedEnv>("QUARLEN_TEMP", dir.filePath(QStringLiteral("tmp")));
        common = std::make_unique<ScopedEnv>("QUARLEN_COMMONDATA", dir.filePath(QStringLiteral("common")));
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        QDir(dir.path()).mkpath(QStringLiteral("prog"));
        QDir(dir.path()).mkpath(QStringLiteral("common"));
        // Both paths end in a slash, because the tests append file names to them directly.
        program = dir.filePath(QStringLiteral("prog")) + QLatin1Char('/');
        tempFolder = dir.filePath(QStringLiteral("tmp")) + QLatin1Char('/');
        // An update is only fetched when the updater lies beside the program.
        ASSERT_TRUE(writeFileBytes(program + TauAutoUpgrader::UpdaterFileName(), "#!/bin/sh\n"));
        ASSERT_TRUE(QFile::setPermissions(program + TauAutoUpgrader::UpdaterFileName(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        savedSender = SetCloseToolsSender([this] {
            ++broadcasts;
            return true;
        });
        // Returning true tells the component that the updater has started, so the restart goes on
        // to closing the program.
        savedLauncher =
            TauAutoUpgrader::SetUpdaterLauncher([this](const QString &AProgram, const QStringList &AArgs) {
                launched = AProgram;
                launchArgs = AArgs;
                return true;
            });
        makeUpgrader();
    }
    // A new component for the program folder and the server, without the update question.
    void makeUpgrader()
    {
        // Assigning destroys the component before it, and with it the login, the flags and the
        // event handlers of an earlier round.
        up = std::make_unique<TauAutoUpgrader>();
        up->SetProgramFolder(program);
        up->InfoFileURL = server.url(QStringLiteral("/info.txt"));
        // The information files of the tests mostly offer 0010000002, one higher, so that a check
        // finds an update.
        up->VersionNumber = QStringLiteral("0010000001");
        up->Wizard.Enabled = false;
        up->Wizard.Language = 3;
        // The flag for the update question is left out; a test that wants the question adds it.
        up->ShowMessages = TacShowMessages(mConnLost) | mHostUnreachable | mLostFile | mNoInfoFile |
                           mNoUpdateAvailable | mPasswordRequest;
        up->OnNoUpdateAvailable = [this] { ++noUpdate; };
        // Takes the place of the real closing of the program, which would end the test process,
        // and counts instead.
        up->OnDoOwnCloseAppMethod = [this](QObject *) { ++closed; };
    }
    void TearDown() override
    {
        // Waiting timers go first, since their lambdas refer to variables of the finished test
        // body. The component goes next, while the recording launcher and sender that it may still
        // call are in place.
        dropWaiting();
        up.reset();
        TauAutoUpgrader::SetUpdaterLauncher(savedLauncher);
        SetCloseToolsSender(savedSender);
        finishUpgradeSwitches();
    }

    // Runs a full check and waits until the run has ended.
    void runUpdate()
    {
        // The call may return before the downloads are through, so the end of the run is read from
        // Busy. A timeout ends this function but not the test that called it.
        up->CheckUpdate(false);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !up->Busy(); }, 10000));
    }

    // Members are destroyed from the last to the first, so the environment variables are put back
    // before the folder they point to is removed.
    QTemporaryDir dir;
    std::unique_ptr<ScopedEnv> temp, common;
    QString program, tempFolder;
    UpdateTestServer server;
    MessageRecorder messages;
    TCloseToolsSender savedSender;
    TauAutoUpgrader::TUpdaterLauncher savedLauncher;
    std::unique_ptr<TauAutoUpgrader> up;
    int broadcasts = 0, noUpdate = 0, closed = 0;
    QString launched;
    QStringList launchArgs;
};

// A mere check fetches nothing but the information file, so the address of the listed file need
// not exist. An equal and a lower version both count as no update and fire the event once.
TEST_F(Upgrader, JustCheck_ComparesVersionNumbers)
{
    struct Case {
        const char *version;
        bool newer;
    } cases[] = {{"0010000001", false}, {"0010000000", false}, {"0010000002", true}};
    for (const Case &c : cases) {
        server.serve(QStringLiteral("/info.txt"),
                     infoFile({QStringLiteral("#version=") + QLatin1String(c.version),
                               QStringLiteral("#url=http://h/a")}));
        noUpdate = 0;
        messages.clear();
        EXPECT_EQ(up->CheckUpdate(true), c.newer) << c.version;
        EXPECT_EQ(noUpdate, c.newer ? 0 : 1) << c.version;
        // The message of its own for "no update" when the component is asked to show it.
        EXPECT_EQ(messages.count(), c.newer ? 0 : 1);
        if (!c.newer) {
            EXPECT_EQ(messages.last().shownText, UpgraderMessage(24, 3));
        }
    }
}

// The version is newer, but with no file listed there is nothing to fetch, which counts as no
// update.
TEST_F(Upgrader, JustCheck_NoFileListedIsNoUpdate)
{
    server.serve(QStringLiteral("/info.txt"), infoFile({QStringLiteral("#version=0010000009")}));
    EXPECT_FALSE(up->CheckUpdate(true));
    EXPECT_EQ(noUpdate, 1);
}

TEST_F(Upgrader, JustCheck_ByDate)
{
    // Fixes today's date, so the result cannot depend on the day the test runs.
    ScopedClock clock(QDateTime(QDate(2018, 6, 1), QTime(12, 0)));
    up->VersionControl = byDate;
    up->VersionDate = QStringLiteral("03/21/2018");
    struct Case {
        const char *date;
        bool newer;
    } cases[] = {{"03/22/2018", true}, {"03/21/2018", false}, {"01/02/2017", false}, {"kaputt", true}};
    // Only a later date is an update: the same day and the year before are not. A date that cannot
    // be read counts as newer, so a damaged entry does not hide an update.
    for (const Case &c : cases) {
        server.serve(QStringLiteral("/info.txt"), infoFile({QStringLiteral("#date=") + QLatin1String(c.date),
                                                            QStringLiteral("#url=http://h/a")}));
        EXPECT_EQ(up->CheckUpdate(true), c.newer) << c.date;
    }
}

TEST_F(Upgrader, BeginUpgrade_GetsMessageFilesAndMethod)
{
    server.serve(
        QStringLiteral("/info.txt"),
        infoFile({QStringLiteral("#version=0010000002"), QStringLiteral("#url=http://h/a.exe"),
                  QStringLiteral("#url0=http://h/b.cab=%TEMPDIR%\\b.cab"), QStringLiteral("#method=1"),
                  QStringLiteral("#message={Neue Vorlage}"), QStringLiteral("#exe=setup.exe")}));
    QString message;
    QStringList files;
    // Starts with a value the information file does not ask for, so that umUseExternalSetup below
    // can come only from #method=1.
    TacUpdateMethod method = umSelfUpgrade;
    // The event gets the list as it stands in the file: the target behind the second equals sign
    // is still attached and its placeholder not yet expanded.
    up->OnBeginUpgrade = [&](QObject *, const QString &AMessage, bool &, const QStringList &AFiles,
                             TacUpdateMethod AMethod) {
        message = AMessage;
        files = AFiles;
        method = AMethod;
    };
    EXPECT_TRUE(up->CheckUpdate(true));
    EXPECT_EQ(message, QStringLiteral("Neue Vorlage"));
    EXPECT_EQ(files, QStringList({QStringLiteral("http://h/a.exe"),
                                  QStringLiteral("http://h/b.cab=%TEMPDIR%\\b.cab")}));
    EXPECT_EQ(method, umUseExternalSetup);
    // The programs to run are read along with the files, even in a mere check.
    EXPECT_EQ(up->FExecutableQueue.toQStringList(), QStringList{QStringLiteral("setup.exe")});
}

// Four ways to get no information file: the server does not have it, nobody listens, no source is
// set, and the source is refused. Each gives false and one message of its own, so the count grows
// by one each time.
TEST_F(Upgrader, Failures_ShowTheirMessages)
{
    int noInfo = 0, unreachable = 0;
    up->OnNoInfoFile = [&](QObject *) { ++noInfo; };
    up->OnHostUnreachable = [&](QObject *, const QString &) { ++unreachable; };

    // No information file on the server.
    EXPECT_FALSE(up->CheckUpdate(true));
    EXPECT_EQ(noInfo, 1);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(
        messages.last().shownText,
        QStringLiteral("Datei mit Upgrade Informationen wurde auf der Herstellerseite nicht gefunden."));
    EXPECT_EQ(messages.last().caption, QStringLiteral("Upgrade Anwendungsassistent"));

    // Nobody listens.
    up->InfoFileURL = QStringLiteral("http://127.0.0.1:%1/info.txt").arg(UpdateTestServer::closedPort());
    EXPECT_FALSE(up->CheckUpdate(true));
    EXPECT_EQ(unreachable, 1);
    ASSERT_EQ(messages.count(), 2);
    EXPECT_TRUE(messages.last().shownText.startsWith(QStringLiteral("Host http://127.0.0.1 unerreichbar.")))
        << messages.last().shownText.toStdString();

    // No source configured; a source that is not safe is not asked at all.
    up->InfoFileURL.clear();
    EXPECT_FALSE(up->CheckUpdate(true));
    ASSERT_EQ(messages.count(), 3);
    EXPECT_TRUE(messages.last().shownText.contains(QStringLiteral("keine Bezugsquelle")));
    // The test server speaks plain http too, but on the loopback address; what gets this source
    // refused is the other host.
    up->InfoFileURL = QStringLiteral("http://updates.example.invalid/info.txt");
    EXPECT_FALSE(up->CheckUpdate(true));
    ASSERT_EQ(messages.count(), 4);
    EXPECT_TRUE(messages.last().shownText.contains(QStringLiteral("nicht sicher")));
}

// The source may be a plain path as well as a file URL. A local file that is missing ends in a
// message like one missing on a server.
TEST_F(Upgrader, InfoFileFromALocalFile)
{
    const QString file = dir.filePath(QStringLiteral("info.txt"));
    ASSERT_TRUE(writeFileBytes(
        file, infoFile({QStringLiteral("#version=0010000002"), QStringLiteral("#url=https://h/a")})));
    up->InfoFileURL = file;
    EXPECT_TRUE(up->CheckUpdate(true));
    up->InfoFileURL = QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.txt"))).toString();
    EXPECT_FALSE(up->CheckUpdate(true));
    EXPECT_EQ(messages.last().shownText, UpgraderMessage(25, 3));
}

TEST_F(Upgrader, Download_PlacesFilesAndWritesTheQueueFile)
{
    QDir(dir.path()).mkpath(QStringLiteral("common/Daten"));
    // The fields of an answer are the status, the body, the login it asks for, the length it
    // announces (-1 where no false one is wanted) and the date of the last change.
    server.serve(QStringLiteral("/prog"), Answer{200, "PROGRAM", {}, -1, "Wed, 21 Mar 2018 10:00:00 GMT"});
    server.serve(QStringLiteral("/vorlage.docx"), QByteArray("DOCX"));
    // Three things at once: a file without a target, a file with one, and programs listed out of
    // order. Counting starts at 2 after the plain #exe, takes 2 and 3 and stops at the missing 4,
    // so never.sh is not in the queue file below.
    server.serve(
        QStringLiteral("/info.txt"),
        infoFile({QStringLiteral("#version=0010000002"), QStringLiteral("#url=") + server.url("/prog"),
                  QStringLiteral("#url0=") + server.url("/vorlage.docx") +
                      QStringLiteral("=%COMMONAPPDATA%\\Daten\\vorlage.docx"),
                  QStringLiteral("#exe=%PROGRAMMDIR%\\prog"), QStringLiteral("#exe3=%TEMPDIR%\\after.sh"),
                  QStringLiteral("#exe2=%TEMPDIR%\\first.sh"), QStringLiteral("#exe5=%TEMPDIR%\\never.sh")}));
    up->DisplayName = QStringLiteral("Rückmeldung");
    up->RestartParams = QStringLiteral("/X:upgrade");
    QStringList done;
    bool ended = false;
    up->OnFileDone = [&](QObject *, const QString &AName) { done << AName; };
    up->OnEndUpgrade = [&](QObject *, bool &) { ended = true; };
    runUpdate();

    // Without a target the download lies beside the program; the one with a target waits in the
    // temporary folder. Both carry the ending .uTMP, so nothing in use has been overwritten yet.
    EXPECT_EQ(done, QStringList({program + "prog.uTMP", tempFolder + "vorlage.docx.uTMP"}));
    EXPECT_EQ(readFileBytes(program + "prog.uTMP"), QByteArray("PROGRAM"));
    // The date the server gave is set on the file, so it does not show the time of the download.
    EXPECT_EQ(QFileInfo(program + "prog.uTMP").lastModified().toUTC(),
              QDateTime(QDate(2018, 3, 21), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(readFileBytes(tempFolder + "vorlage.docx.uTMP"), QByteArray("DOCX"));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(up->FUpdatesReady);

    // The queue file, ANSI with CR LF, and the updater started from the temporary folder.
    // Also the file without target: the updater installs what the queue lists.
    const QByteArray expected = toAnsi(QStringLiteral("[Common]\r\nApplication=Rückmeldung\r\n\r\n[Files]\r\n"
                                                      "%2prog.uTMP=%2prog\r\n"
                                                      "vorlage.docx=%1common/Daten\r\n\r\n[Executables]\r\n"
                                                      "%2prog\r\n2=%3first.sh\r\n3=%3after.sh\r\n")
                                           .arg(dir.path() + QLatin1Char('/'), program, tempFolder));
    // Both sides are converted back to text, so that a difference is printed in readable form.
    EXPECT_EQ(fromAnsi(readFileBytes(tempFolder + TauAutoUpgrader::QueueFileName())), fromAnsi(expected));
    // None of the rights of the group or of others may be set: the queue file decides what gets
    // installed and run.
    EXPECT_EQ(QFileInfo(tempFolder + TauAutoUpgrader::QueueFileName()).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    // A copy of the updater runs from the temporary folder, which leaves the file in the program
    // folder free to be replaced.
    EXPECT_EQ(launched, tempFolder + TauAutoUpgrader::UpdaterFileName());
    // An assertion and not an expectation, because the lines below read the list by position.
    ASSERT_GE(launchArgs.size(), 4);
    // The updater reads its arguments by position: the program to start again comes first and its
    // restart parameters third.
    EXPECT_EQ(launchArgs.at(0), GetModuleFileNameText());
    EXPECT_EQ(launchArgs.at(1), QStringLiteral("+"));
    EXPECT_EQ(launchArgs.at(2), QStringLiteral("/X:upgrade"));
    EXPECT_EQ(launchArgs.last(), QStringLiteral("0"));
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(up->FRestarting);
}

TEST_F(Upgrader, Restart_WithoutUpdaterKeepsTheProgramRunning)
{
    // Moved aside and not deleted, because the second half of the test needs it back.
    ASSERT_TRUE(QFile::rename(program + TauAutoUpgrader::UpdaterFileName(), dir.filePath("updater")));
    ASSERT_TRUE(writeFileBytes(program + "left.uTMP", "x"));
    EXPECT_FALSE(up->RestartApplication(QStringLiteral("/own")));
    EXPECT_FALSE(QFile::exists(program + "left.uTMP")); // no update ready: the temporary files go
    EXPECT_EQ(closed, 0);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().shownText.contains(TauAutoUpgrader::UpdaterFileName()));
    EXPECT_TRUE(QDir(tempFolder).isEmpty()) << QDir(tempFolder).entryList().join(' ').toStdString();

    // An updater that does not start: the update with its queue and downloads is given up.
    ASSERT_TRUE(QFile::rename(dir.filePath("updater"), program + TauAutoUpgrader::UpdaterFileName()));
    ASSERT_TRUE(writeFileBytes(program + "prog.uTMP", "PROGRAM"));
    // Set by hand, since nothing was downloaded. The files must now go because the updater failed
    // to start, and not, as above, because no update was ready.
    up->FUpdatesReady = true;
    // The setter returns the launcher that was in place, which is put back after the failing call.
    const TauAutoUpgrader::TUpdaterLauncher working =
        TauAutoUpgrader::SetUpdaterLauncher([](const QString &, const QStringList &) { return false; });
    EXPECT_FALSE(up->RestartApplication(QStringLiteral("/own")));
    TauAutoUpgrader::SetUpdaterLauncher(working);
    EXPECT_EQ(messages.count(), 2);
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(QFile::exists(program + "prog.uTMP"));
    EXPECT_TRUE(QDir(tempFolder).isEmpty()) << QDir(tempFolder).entryList().join(' ').toStdString();

    // A failed start leaves the component usable: asked again, it restarts, with the parameters of
    // this call.
    EXPECT_TRUE(up->RestartApplication(QStringLiteral("/own")));
    EXPECT_EQ(launchArgs.at(2), QStringLiteral("/own"));
    up->RestartParams.clear();
    // An empty parameter is passed as a single blank, so the arguments behind it keep their
    // places.
    EXPECT_EQ(up->RestartArguments(QString()).at(2), QStringLiteral(" "));
}

// The missing file lies between two that exist, so the test sees whether the run goes on behind
// it. Yes leaves it out and the update still counts as ready; no ends the run.
TEST_F(Upgrader, LostFile_YesSkipsNoAborts)
{
    server.serve(QStringLiteral("/a"), QByteArray("A"));
    server.serve(QStringLiteral("/c"), QByteArray("C"));
    server.serve(QStringLiteral("/info.txt"),
                 infoFile({QStringLiteral("#version=0010000002"), QStringLiteral("#url=") + server.url("/a"),
                           QStringLiteral("#url0=") + server.url("/missing"),
                           QStringLiteral("#url3=") + server.url("/c")}));
    // Without the restart the downloads stay where they are and can be looked at.
    up->OnEndUpgrade = [](QObject *, bool &ARestart) { ARestart = false; };
    messages.answer(mrYes);
    runUpdate();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().caption, QStringLiteral("Fehler #404"));
    EXPECT_EQ(messages.last().shownText,
              QStringLiteral("Datei %1 nicht gefunden.\n\nUpgrade fortsetzen ?").arg(server.url("/missing")));
    EXPECT_TRUE(QFile::exists(program + "a.uTMP"));
    EXPECT_TRUE(QFile::exists(program + "c.uTMP"));
    EXPECT_FALSE(QFile::exists(program + "missing.uTMP"));
    EXPECT_TRUE(up->FUpdatesReady);

    int aborted = 0;
    up->OnAborted = [&](QObject *) { ++aborted; };
    messages.answer(mrNo);
    runUpdate();
    EXPECT_EQ(aborted, 1);
    EXPECT_TRUE(up->FAborted);
    EXPECT_FALSE(QFile::exists(program + "a.uTMP")); // aborted: the temporary files are gone
    // The second run ended at the missing file and did not get as far as this one, so it was left
    // by the first run; an abort clears such leftovers too.
    EXPECT_FALSE(QFile::exists(program + "c.uTMP"));
}

TEST_F(Upgrader, Abort_RemovesWhatWentToTheTemporaryFolder)
{
    QDir(dir.path()).mkpath(QStringLiteral("common/Daten"));
    server.serve(QStringLiteral("/vorlage.docx"), QByteArray("DOCX"));
    server.serve(QStringLiteral("/a"), QByteArray("A"));
    // The missing file is last, so both kinds of download are already on the disk when the run is
    // aborted: one in the temporary folder, one beside the program.
    server.serve(QStringLiteral("/info.txt"),
                 infoFile({QStringLiteral("#version=0010000002"),
                           QStringLiteral("#url=") + server.url("/vorlage.docx") +
                               QStringLiteral("=%COMMONAPPDATA%\\Daten\\vorlage.docx"),
                           QStringLiteral("#url0=") + server.url("/a"),
                           QStringLiteral("#url3=") + server.url("/missing")}));
    // Somebody else's files in the shared temporary folder stay.
    ASSERT_TRUE(writeFileBytes(tempFolder + "fremd.docx.uTMP", "foreign"));
    // Has the name of the download without its ending, so a cleanup that went by the plain name
    // would remove the wrong file.
    ASSERT_TRUE(writeFileBytes(tempFolder + "vorlage.docx", "foreign"));
    QStringList done;
    up->OnFileDone = [&](QObject *, const QString &AName) { done << AName; };
    int aborted = 0;
    up->OnAborted = [&](QObject *) { ++aborted; };
    messages.answer(mrNo); // the missing file ends the run
    runUpdate();
    ASSERT_EQ(aborted, 1);
    // Shows that both files had really arrived; otherwise their absence below would prove nothing.
    ASSERT_EQ(done, QStringList({tempFolder + "vorlage.docx.uTMP", program + "a.uTMP"}));
    EXPECT_FALSE(QFile::exists(tempFolder + "vorlage.docx.uTMP"));
    EXPECT_FALSE(QFile::exists(program + "a.uTMP"));
    EXPECT_EQ(readFileBytes(tempFolder + "fremd.docx.uTMP"), QByteArray("foreign"));
    EXPECT_EQ(readFileBytes(tempFolder + "vorlage.docx"), QByteArray("foreign"));
}

TEST_F(Upgrader, Checksums_GuardEveryFile)
{
    server.serve(QStringLiteral("/a"), QByteArray("payload"));
    up->OnEndUpgrade = [](QObject *, bool &ARestart) { ARestart = false; };
    // The right checksum, the checksum of other content, and one that is no SHA-256 at all because
    // it is too short. The last must count as a mismatch and not as a missing checksum, which
    // would let the file through.
    struct Case {
        QByteArray sum;
        bool kept;
    } cases[] = {{sha256Hex("payload"), true}, {sha256Hex("other"), false}, {"abc", false}};
    for (const Case &c : cases) {
        messages.clear();
        server.serve(
            QStringLiteral("/info.txt"),
            infoFile({QStringLiteral("#version=0010000002"), QStringLiteral("#url=") + server.url("/a"),
                      QStringLiteral("#sha256=") + QString::fromLatin1(c.sum)}));
        runUpdate();
        EXPECT_EQ(QFile::exists(program + "a.uTMP"), c.kept) << c.sum.constData();
        EXPECT_EQ(up->FUpdatesReady, c.kept);
        if (!c.kept) {
            EXPECT_TRUE(messages.last().shownText.contains(QStringLiteral("Prüfsumme")));
        }
        // Removed after each case, so that the next one cannot find the file of the one before.
        QFile::remove(program + "a.uTMP");
    }
    // Plain http from elsewhere without a checksum is refused before anything is fetched.
    messages.clear();
    server.serve(QStringLiteral("/info.txt"),
                 infoFile({QStringLiteral("#version=0010000002"),
                           QStringLiteral("#url=http://files.example.invalid/a")}));
    runUpdate();
    EXPECT_FALSE(up->FUpdatesReady);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().shownText.contains(QStringLiteral("SHA-256")));
}

TEST_F(Upgrader, OnlyIfSizeDifferent_SkipsEqualFiles)
{
    server.serve(QStringLiteral("/same"), QByteArray("12345"));
    server.serve(QStringLiteral("/new"), QByteArray("abc"));
    server.serve(QStringLiteral("/info.txt"), infoFile({QStringLiteral("#version=0010000002"),
                                                        QStringLiteral("#url=") + server.url("/same"),
                                                        QStringLiteral("#url0=") + server.url("/new")}));
    // Five bytes like the file on the server but with other content: only the size is compared, so
    // the file is skipped. The second one has four bytes against three and is fetched.
    ASSERT_TRUE(writeFileBytes(program + "same", "54321"));
    ASSERT_TRUE(writeFileBytes(program + "new", "abcd"));
    up->MiscFilesUpgrade = mfuOnlyIfSizeDifferent;
    up->OnEndUpgrade = [](QObject *, bool &ARestart) { ARestart = false; };
    runUpdate();
    EXPECT_FALSE(QFile::exists(program + "same.uTMP"));
    EXPECT_EQ(readFileBytes(program + "new.uTMP"), QByteArray("abc"));
    // A skipped file is no failure, so the rest is still an update that can be installed.
    EXPECT_TRUE(up->FUpdatesReady);
}

TEST_F(Upgrader, ConnectionLost_StopsTheRun)
{
    // Announces 100000 bytes and sends 11, so the end of the body shows that the connection broke
    // off.
    server.serve(QStringLiteral("/big"), Answer{200, "only a part", {}, 100000, {}});
    server.serve(QStringLiteral("/info.txt"), infoFile({QStringLiteral("#version=0010000002"),
                                                        QStringLiteral("#url=") + server.url("/big")}));
    int lost = 0;
    up->OnConnLost = [&](QObject *) { ++lost; };
    runUpdate();
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(up->FUpdatesReady);
    EXPECT_FALSE(QFile::exists(program + "big.uTMP"));
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, UpgraderMessage(30, 3));
}

// The login can come from the owner's event or from the dialog. Each way gets a component of its
// own, since the first one already knows the login and would not have to ask again.
TEST_F(Upgrader, PasswordRequest_FromTheOwnerOrTheDialog)
{
    server.serve(QStringLiteral("/secret"), Answer{200, "SECRET", "anna:geheim", -1, {}});
    server.serve(QStringLiteral("/info.txt"), infoFile({QStringLiteral("#version=0010000002"),
                                                        QStringLiteral("#url=") + server.url("/secret")}));
    up->OnEndUpgrade = [](QObject *, bool &ARestart) { ARestart = false; };

    // The owner gives the login.
    up->OnPasswordRequest = [](QObject *, const QString &, QString &ALogin, QString &APassword) {
        ALogin = QStringLiteral("anna");
        APassword = QStringLiteral("geheim");
    };
    runUpdate();
    EXPECT_EQ(readFileBytes(program + "secret.uTMP"), QByteArray("SECRET"));
    QFile::remove(program + "secret.uTMP");

    // The dialog asks; the test answers it.
    makeUpgrader();
    // The flag for the password request is what brings up the dialog when no owner answers.
    up->ShowMessages = TacShowMessages(mPasswordRequest) | mLostFile;
    up->OnEndUpgrade = [](QObject *, bool &ARestart) { ARestart = false; };
    QString dialogText;
    whenReady(passwordDialogShown, [&] {
        TauAutoUpgraderPasswordForm *form = TauAutoUpgraderPasswordForm::Instance();
        dialogText = form->lblText->text();
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Passworteingabe"));
        form->edtUserName->setText(QStringLiteral("anna"));
        form->edtPassword->setText(QStringLiteral("geheim"));
        form->OKBtn->click();
    });
    runUpdate();
    EXPECT_TRUE(dialogText.contains(QStringLiteral("secret")));
    EXPECT_EQ(up->LoginUser, QStringLiteral("anna"));
    EXPECT_EQ(readFileBytes(program + "secret.uTMP"), QByteArray("SECRET"));
}

TEST_F(Upgrader, PasswordDialogCancelled_Aborts)
{
    server.serve(QStringLiteral("/secret"), Answer{200, "SECRET", "anna:geheim", -1, {}});
    server.serve(QStringLiteral("/info.txt"), infoFile({QStringLiteral("#version=0010000002"),
                                                        QStringLiteral("#url=") + server.url("/secret")}));
    int aborted = 0;
    up->OnAborted = [&](QObject *) { ++aborted; };
    whenReady(passwordDialogShown, [] { TauAutoUpgraderPasswordForm::Instance()->CancelBtn->click(); });
    runUpdate();
    // Waits for the event itself, since Busy can turn false before it arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return aborted == 1; }, 5000));
    EXPECT_FALSE(up->FUpdatesReady);
    EXPECT_FALSE(QFile::exists(program + "secret.uTMP"));
}

TEST_F(Upgrader, UpdateQuestion_CancelledLeavesEverythingAlone)
{
    server.serve(QStringLiteral("/a"), QByteArray("A"));
    server.serve(QStringLiteral("/info.txt"), infoFile({QStringLiteral("#version=0010000002"),
                                                        QStringLiteral("#url=") + server.url("/a")}));
    // The question is shown although the wizard is switched off: the flag decides about the
    // question, Wizard.Enabled about the pages during the download.
    up->ShowMessages |= mAskUpgrade;
    int later = 0;
    up->OnLaterUpgrade = [&](QObject *) { ++later; };
    whenReady(wizardShown, [] { TauAutoUpgraderWizardForm::Instance()->close(); });
    runUpdate();
    EXPECT_EQ(later, 1);
    // Nothing but the information file was asked for, so no download had begun before the answer.
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/info.txt")});
    EXPECT_FALSE(QFile::exists(program + "a.uTMP"));
    EXPECT_EQ(broadcasts, 1); // closing the window asks the tools to close
    EXPECT_EQ(closed, 0);
}

TEST_F(Upgrader, WizardRun_QuestionDownloadFinish)
{
    server.serve(QStringLiteral("/a"), QByteArray("A"));
    server.serve(QStringLiteral("/info.txt"), infoFile({QStringLiteral("#version=0010000002"),
                                                        QStringLiteral("#url=") + server.url("/a")}));
    up->ShowMessages |= mAskUpgrade;
    up->Wizard.Enabled = true;
    whenReady(wizardShown, [] { TauAutoUpgraderWizardForm::Instance()->cmdStartDownload->click(); });
    // Does not use runUpdate: the restart waits until somebody closes the finish page, and the
    // test wants to look at that page first.
    up->CheckUpdate(false);
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            auto *w = TauAutoUpgraderWizardForm::Instance();
            return w && w->FFinished;
        },
        10000));
    TauAutoUpgraderWizardForm *wizard = TauAutoUpgraderWizardForm::Instance();
    EXPECT_EQ(wizard->WizardTitle->text(), QStringLiteral("Upgrade fertig!"));
    EXPECT_EQ(wizard->AllDownloading->text(), QStringLiteral("Herunterladen 1 von 1"));
    EXPECT_EQ(closed, 0); // waits for the finish page to close
    wizard->FinishBtn->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return closed == 1; }, 5000));
    EXPECT_TRUE(up->FUpdatesReady);
    EXPECT_FALSE(launched.isEmpty());
    // The yes to the question closes nothing, so the one request to the tools comes from closing
    // the finish page.
    EXPECT_EQ(broadcasts, 1);
}

// The event tells the program that it was started again by an update. The switch has to match
// RestartParams in name and value, in any case; without it Loaded stays silent.
TEST_F(Upgrader, AfterRestart_FiredForTheRestartSwitch)
{
    int after = 0;
    up->OnAfterRestart = [&](QObject *) { ++after; };
    up->RestartParams = QStringLiteral("/X:upgrade");
    rebuildUpgradeCmdLineSwitches({QStringLiteral("prog"), QStringLiteral("/x:UPGRADE")});
    up->Loaded();
    EXPECT_EQ(after, 1);
    rebuildUpgradeCmdLineSwitches({QStringLiteral("prog")});
    up->Loaded();
    EXPECT_EQ(after, 1);
    rebuildUpgradeCmdLineSwitches(processArguments());
}

TEST_F(Upgrader, MainWindowFactory_NeedsAConfiguredSource)
{
    Registry user(Registry::CurrentUser);
    // The setting belongs to the user's settings and may be left from elsewhere, so it is removed
    // before the case without a source.
    user.deleteValue(UpdateSettingsKey, InfoFileURLSetting);
    EXPECT_EQ(CreateMainAutoUpgrader(nullptr), nullptr);
    user.writeString(UpdateSettingsKey, InfoFileURLSetting,
                     QStringLiteral("https://updates.example.invalid/q.txt"));
    std::unique_ptr<ImvAutoUpgrader> made = CreateMainAutoUpgrader(nullptr);
    // Taken away before the first assertion that can leave the test, so the setting does not stay
    // behind.
    user.deleteValue(UpdateSettingsKey, InfoFileURLSetting);
    auto *component = dynamic_cast<TauAutoUpgrader *>(made.get());
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->InfoFileURL, QStringLiteral("https://updates.example.invalid/q.txt"));
    EXPECT_EQ(component->RestartParams, QStringLiteral("/X:upgrade"));
    EXPECT_TRUE(component->ShowMessages.testFlag(mAskUpgrade));
    EXPECT_FALSE(component->ShowMessages.testFlag(mNoUpdateAvailable));
    EXPECT_FALSE(component->AutoCheck());
}

// The checks come before the question: the user is not asked about an update that could not be
// installed afterwards. Each run ends with one message that names the reason and the path.
TEST_F(Upgrader, UpdateThatCannotBeInstalled_IsNeitherAskedNorFetched)
{
    server.serve(QStringLiteral("/a"), QByteArray("A"));
    server.serve(QStringLiteral("/info.txt"), infoFile({QStringLiteral("#version=0010000002"),
                                                        QStringLiteral("#url=") + server.url("/a")}));
    up->ShowMessages |= mAskUpgrade;
    up->Wizard.Enabled = true;
    bool asked = false;
    // Expected not to run. If the question did come up, this notes it and closes the window, so
    // the test fails instead of hanging.
    whenReady(wizardShown, [&asked] {
        asked = true;
        TauAutoUpgraderWizardForm::Instance()->close();
    });
    const QString updater = program + TauAutoUpgrader::UpdaterFileName();

    // No updater beside the program.
    ASSERT_TRUE(QFile::rename(updater, dir.filePath("updater")));
    runUpdate();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().caption, QStringLiteral("Upgrade Anwendungsassistent"));
    EXPECT_TRUE(
        messages.last().shownText.contains(QStringLiteral("Aktualisierungsprogramm %1 fehlt").arg(updater)))
        << messages.last().shownText.toStdString();

    // A program folder that cannot be written.
    ASSERT_TRUE(QFile::rename(dir.filePath("updater"), updater));
    {
        // Lives only for the run; the folder can be written again before the messages are checked.
        ReadOnlyFolder readOnly(program);
        if (!readOnly.ready())
            GTEST_SKIP() << "the program folder cannot be made read-only here";
        runUpdate();
    }
    ASSERT_EQ(messages.count(), 2);
    EXPECT_TRUE(messages.last().shownText.contains(
        QStringLiteral("in den Programmordner %1 kann nicht geschrieben werden").arg(program)))
        << messages.last().shownText.toStdString();

    EXPECT_FALSE(asked);
    // One information file for each of the two runs, and no request for the listed file.
    EXPECT_EQ(server.requests(), QStringList({QStringLiteral("/info.txt"), QStringLiteral("/info.txt")}));
    EXPECT_FALSE(up->FUpdatesReady);
    EXPECT_EQ(closed, 0);
}

TEST_F(Upgrader, UpdaterReport_ShownOnceLoggedAndRemoved)
{
    // Points the log at the test's own folders so that its content can be read back; the last line
    // of the test sets it up again for the process.
    rebuildDebugLog(program, tempFolder, {QStringLiteral("prog")});
    const QString report = tempFolder + QStringLiteral("UpgraderMessage.txt");
    const QString text = QStringLiteral("Das Update von Praxis wurde nicht installiert. Die Datei x fehlt.");
    ASSERT_TRUE(writeFileBytes(report, text.toUtf8()));
    EXPECT_TRUE(ShowUpdaterReport());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().shownText, text);
    EXPECT_EQ(messages.last().caption, QStringLiteral("Upgrade Anwendungsassistent"));
    EXPECT_FALSE(QFile::exists(report));
    EXPECT_TRUE(QString::fromUtf8(readFileBytes(AppDebugFileName())).contains(text));
    // The first call removed the report, so a second start of the program shows nothing.
    EXPECT_FALSE(ShowUpdaterReport());

    // A link that somebody put into a shared temporary folder is not followed.
    ASSERT_TRUE(writeFileBytes(dir.filePath("other.txt"), "Bitte rufen Sie 0800 an."));
    ASSERT_TRUE(QFile::link(dir.filePath("other.txt"), report));
    EXPECT_FALSE(ShowUpdaterReport());
    EXPECT_EQ(messages.count(), 1);
    rebuildDebugLog(ModuleFolder(), GetFolderByKind(FolderKindTemp, QString(), false), processArguments());
}

// A target is judged by where it really leads: a path that climbs out with two dots and one that
// goes through a link are both refused, although they begin with the program folder. A folder that
// does not exist yet is allowed, while a relative path and the program folder itself are not.
TEST_F(Upgrader, UpgradeTargets_OnlyBelowTheProgramCommonAndTemporaryFolders)
{
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    // The link lies inside the program folder and points out of it.
    ASSERT_TRUE(QFile::link(outside, program + "link"));
    const QString common = dir.filePath(QStringLiteral("common")) + QLatin1Char('/');
    const struct {
        QString target;
        bool allowed;
    } cases[] = {
        {program + "prog", true},
        {program + "lib/neu/a.so", true},
        {common + "tvsurvey/vorlage.docx", true},
        {tempFolder + "setup.exe", true},
        {program, false},
        {outside + "/x", false},
        {program + "../outside/x", false},
        {program + "link/x", false},
        {QStringLiteral("prog/x"), false},
        {QStringLiteral("/etc/profile"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsAllowedUpgradeTarget(c.target, program), c.allowed) << c.target.toStdString();
    // What the messages say of a full disk, whatever the system calls it.
    EXPECT_EQ(UpgradeWriteErrorText(ENOSPC), QStringLiteral("Auf dem Datenträger ist nicht genug Platz"));
    EXPECT_EQ(UpgradeWriteErrorText(EDQUOT), QStringLiteral("Auf dem Datenträger ist nicht genug Platz"));
}

TEST_F(Upgrader, TemporaryFolderWithoutExecution_IsNeitherAskedNorFetched)
{
    server.serve(QStringLiteral("/a"), QByteArray("A"));
    server.serve(QStringLiteral("/info.txt"), infoFile({QStringLiteral("#version=0010000002"),
                                                        QStringLiteral("#url=") + server.url("/a")}));
    {
        // The updater is started from the temporary folder, so a mount without execution there
        // would make every restart fail; the run has to notice that before it asks or downloads.
        ReadOnlyFolder noexec(tempFolder, QStringLiteral("noexec"));
        if (!noexec.ready())
            GTEST_SKIP() << "the temporary folder cannot be mounted noexec here";
        runUpdate();
    }
    ASSERT_EQ(messages.count(), 1);
    EXPECT_TRUE(messages.last().shownText.contains(
        QStringLiteral("aus dem temporären Ordner %1 können keine Programme gestartet werden")
            .arg(tempFolder)))
        << messages.last().shownText.toStdString();
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/info.txt")});
    EXPECT_FALSE(up->FUpdatesReady);
}

// While the wizard asks, the version label (a second check) does nothing.
TEST_F(Upgrader, SecondCheckWhileTheWizardAsks_IsRefused)
{
    server.serve(QStringLiteral("/a"), QByteArray("A"));
    server.serve(QStringLiteral("/info.txt"), infoFile({QStringLiteral("#version=0010000002"),
                                                        QStringLiteral("#url=") + server.url("/a")}));
    up->ShowMessages |= mAskUpgrade;
    // Starts as true, so that the false checked below can come only from the refused call.
    bool second = true;
    whenReady(wizardShown, [&] {
        // Runs inside the question's own loop, while the first check still waits for its answer.
        second = up->CheckUpdate(false);
        // A request sent by mistake gets time to reach the server before its list is checked.
        QTest::qWait(100);
        TauAutoUpgraderWizardForm::Instance()->close();
    });
    runUpdate();
    EXPECT_FALSE(second);
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/info.txt")});
}

// ---- Runs that end in the real updater ----------------------------------------------------------------

namespace {

// Compared byte for byte after each update that must not touch the program.
const QByteArray oldProgram = "#!/bin/sh\nexit 0\n";

// Limits the size of every file this process writes, for the life of a scope; a write beyond fails with
// EFBIG instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t ABytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &FSaved);
        // The signal is ignored before the limit is lowered: its default action would end the
        // process at the first write beyond the limit.
        FHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FSaved;
        // Only the soft limit is lowered. Raising a hard limit again would need special rights,
        // and the destructor could not undo it.
        limit.rlim_cur = ABytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &FSaved);
        // The old handler comes back after the old limit, so no write meets the limit with the
        // default action.
        std::signal(SIGXFSZ, FHandler);
    }

private:
    rlimit FSaved{};
    void (*FHandler)(int) = nullptr;
};

// A small file system mounted on a folder for the life of a scope (root only).
class SmallDisk {
public:
    explicit SmallDisk(const QString &AFolder) : FFolder(AFolder)
    {
        // Checks for root first, so that mount is not even called without the right to it. The 16
        // KB hold small files, but not the 48 KB the tests send.
        FMounted = ::geteuid() == 0 &&
                   QProcess::execute(QStringLiteral("mount"),
                                     {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                      QStringLiteral("size=16k"), QStringLiteral("tmpfs"), AFolder}) == 0;
    }
    ~SmallDisk()
    {
        // What was written to the disk goes with the unmount, and the folder shows its earlier
        // content again.
        if (FMounted)
            QProcess::execute(QStringLiteral("umount"), {FFolder});
    }
    bool ready() const { return FMounted; }

private:
    QString FFolder;
    bool FMounted = false;
};

} // namespace

// The component of the program, and behind its restart the real updater on the test's program folder
// with a stand-in program; the test waits for the updater.
class UpgraderAndUpdater : public Upgrader {
protected:
    void SetUp() override
    {
        Upgrader::SetUp();
        // A failed assertion in the base class returns from its own SetUp only, so it has to be
        // asked for here.
        if (HasFatalFailure())
            return;
        const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        const QString updaterFile = program + TauAutoUpgrader::UpdaterFileName();
        // QFile::copy does not overwrite, and the base class has already put its script at this
        // place.
        QFile::remove(updaterFile);
        ASSERT_TRUE(QFile::copy(QStringLiteral(MV_UPDATER_PATH), updaterFile));
        ASSERT_TRUE(QFile::setPermissions(updaterFile, executable));
        ASSERT_TRUE(writeFileBytes(program + "quarlen-feedback", oldProgram));
        ASSERT_TRUE(QFile::setPermissions(program + "quarlen-feedback", executable));
        ASSERT_TRUE(writeFileBytes(program + "daten.txt", "alte Daten"));
        // The base class has saved the launcher that was there before, so its TearDown undoes this
        // one as well. The call comes back only when the updater has ended, so the result is on
        // the disk once the run is over.
        TauAutoUpgrader::SetUpdaterLauncher([this](const QString &AProgram, const QStringList &AArgs) {
            launched = AProgram;
            launchArgs = AArgs;
            return runUpdater();
        });
    }

    // Runs the updater that was launched, with its arguments, for the stand-in program; false when it
    // did not end in time. AStopAtStep: the journal step after which it is killed.
    bool runUpdater(int AStopAtStep = 0)
    {
        QStringList arguments = launchArgs;
        arguments[0] = program + "quarlen-feedback";
        QProcess updater;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUARLEN_TEMP"), tempFolder);
        environment.remove(QString::fromLatin1(updater::programPidVariable));
        // With 0 the variable is not set and the updater runs to its end.
        if (AStopAtStep > 0)
            environment.insert(QString::fromLatin1(updater::stopAtStepVariable),
                               QString::number(AStopAtStep));
        updater.setProcessEnvironment(environment);
        updater.setProcessChannelMode(QProcess::ForwardedChannels);
        updater.start(launched, arguments);
        if (!updater.waitForFinished(60000))
            return false;
        // A killed updater has no exit code of its own; -1 keeps it apart from a normal end.
        updaterExit = updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : -1;
        return true;
    }

    // Every file below the program folder with its bytes (a link with its target).
    QMap<QString, QByteArray> programFiles() const
    {
        // Keys are paths relative to the program folder. Folders are listed too, so a folder
        // created and left empty shows in a comparison.
        QMap<QString, QByteArray> files;
        QDirIterator it(program, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            // The link is tested first, because isDir follows links and would take a link to a
            // folder for the folder itself.
            files.insert(path.mid(program.size()), info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8()
                                                   : info.isDir()   ? QByteArray("<dir>")
                                                                    : readFileBytes(path));
        }
        return files;
    }
    // The run ended with one message saying ASays, handed nothing to the updater, left the program folder
    // as ABefore and nothing in the temporary folder.
    void expectNothingPassedOn(const QMap<QString, QByteArray> &ABefore, const QString &ASays)
    {
        // The caller has to clear launched and messages before the run, or what an earlier case
        // left would count here.
        EXPECT_TRUE(launched.isEmpty());
        EXPECT_FALSE(up->FUpdatesReady);
        EXPECT_EQ(programFiles(), ABefore);
        EXPECT_TRUE(tempEntries().isEmpty()) << tempEntries().join(' ').toStdString();
        EXPECT_EQ(messages.count(), 1) << messages.shownTexts().join('|').toStdString();
        // A count of zero is already reported above; without this check last would read from an
        // empty list.
        if (!messages.isEmpty()) {
            EXPECT_TRUE(messages.last().shownText.contains(ASays)) << messages.last().shownText.toStdString();
        }
    }
    QStringList tempEntries() const
    {
        return QDir(tempFolder)
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    int updaterExit = -1;
};

// A program file cut short when an earlier run was killed is not installed by an update that lists only a
// data file.
TEST_F(UpgraderAndUpdater, StalePartialDownload_IsNotInstalled)
{
    // Would end with 9 if it were ever installed and started. The update lists only daten.txt, so
    // the leftover must not slip in as part of it.
    ASSERT_TRUE(writeFileBytes(program + "quarlen-feedback.uTMP", "#!/bin/sh\nexit 9 # cut sh"));
    server.serve(QStringLiteral("/daten.txt"), QByteArray("neue Daten"));
    server.serve(QStringLiteral("/info.txt"), infoFile({QStringLiteral("#version=0010000002"),
                                                        QStringLiteral("#url=") + server.url("/daten.txt") +
                                                            QStringLiteral("=%PROGRAMMDIR%\\daten.txt")}));
    runUpdate();
    ASSERT_FALSE(launched.isEmpty());
    EXPECT_EQ(updaterExit, 0);
    EXPECT_EQ(readFileBytes(program + "quarlen-feedback"), oldProgram);
    EXPECT_EQ(readFileBytes(program + "daten.txt"), QByteArray("neue Daten"));
    // The leftover is removed and not just passed over, so no later update can pick it up.
    EXPECT_FALSE(QFile::exists(program + "quarlen-feedback.uTMP"));
}

// A disk that fills, a write that fails or a server that sends less than it announced: the run stops with a
// German message, nothing is handed to the updater, and neither folder keeps anything of the run.
TEST_F(UpgraderAndUpdater, DownloadCutShort_NothingIsPassedOn)
{
    QDir(dir.path()).mkpath(QStringLiteral("common/Daten"));
    // Three times the 16 KB that the small disk holds, and well over the file size limit.
    const QByteArray big(48 * 1024, 'P');
    enum Fault { ServerCutsShort, WriteFails, DiskFull };
    const struct {
        const char *name;
        Fault fault;
        QString says;
    } cases[] = {
        {"the server announces more than it sends", ServerCutsShort, UpgraderMessage(30, 3)},
        {"a write fails", WriteFails, QStringLiteral("Die Datei ist für den Datenträger zu groß")},
        {"the disk fills", DiskFull, QStringLiteral("Auf dem Datenträger ist nicht genug Platz")},
    };
    server.serve(QStringLiteral("/daten.txt"), QByteArray("neue Daten"));
    server.serve(QStringLiteral("/vorlage.docx"), QByteArray("DOCX"));
    // The large file comes last: two others have arrived by the time it fails, and they have to be
    // cleared away too.
    server.serve(
        QStringLiteral("/info.txt"),
        infoFile({QStringLiteral("#version=0010000002"), QStringLiteral("#url=") + server.url("/daten.txt"),
                  QStringLiteral("#url0=") + server.url("/vorlage.docx") +
                      QStringLiteral("=%COMMONAPPDATA%\\Daten\\vorlage.docx"),
                  QStringLiteral("#url3=") + server.url("/quarlen-feedback") +
                      QStringLiteral("=%PROGRAMMDIR%\\quarlen-feedback")}));
    const QMap<QString, QByteArray> before = programFiles();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        launched.clear();
        // In the first case 1000 bytes are sent and 49152 announced; in the others the body is
        // whole and the fault lies on the disk.
        server.serve(QStringLiteral("/quarlen-feedback"),
                     c.fault == ServerCutsShort ? Answer{200, big.left(1000), {}, big.size(), {}}
                                                : Answer{200, big, {}, -1, {}});
        {
            // Limit and disk end with this block, before the folders are compared, so reading and
            // cleaning up happen under normal conditions.
            std::unique_ptr<FileSizeLimit> limit;
            std::unique_ptr<SmallDisk> disk;
            // 16484 bytes: the two small files fit below it, and the large one fails in the
            // middle.
            if (c.fault == WriteFails)
                limit = std::make_unique<FileSizeLimit>(16 * 1024 + 100);
            // Last in the table: where no small disk can be mounted, the cases before it have run.
            if (c.fault == DiskFull) {
                disk = std::make_unique<SmallDisk>(tempFolder);
                if (!disk->ready())
                    GTEST_SKIP() << "no small disk can be mounted here";
            }
            runUpdate();
            // Checked while the small disk is still mounted; after the unmount the folder would
            // show what lies beneath it, and files left on the disk would go unseen.
            EXPECT_TRUE(tempEntries().isEmpty()) << tempEntries().join(' ').toStdString();
        }
        expectNothingPassedOn(before, c.says);
    }
}

// Only a download whose end is confirmed (the length the server announced, the last chunk of a chunked
// body, or the checksum) reaches the updater; a body that just stops when the connection closes may be
// cut anywhere. Through the wizard, with the real updater behind it.
TEST_F(UpgraderAndUpdater, DownloadWhoseEndIsNotConfirmed_IsNotInstalled)
{
    // 251 is a prime number, so the bytes run through 251 different values before they repeat (0,
    // 138, 25 and so on). A file that is cut or shifted then differs from the whole one.
    QByteArray whole(200 * 1024, '\0');
    for (qsizetype i = 0; i < whole.size(); ++i)
        whole[i] = char((i * 7919) % 251);
    const QByteArray half = whole.left(whole.size() / 2);
    using enum UpdateTestServer::Framing;
    const struct {
        const char *name;
        QByteArray body;
        UpdateTestServer::Framing framing;
        QByteArray encoding;
        QByteArray sum;
        QString says; // empty: installed
    } cases[] = {
        {"no length, the connection closes half-way",
         half,
         Unframed,
         {},
         {},
         QStringLiteral("nicht vollständig übertragen")},
        {"no length, cut, with the checksum of the whole file",
         half,
         Unframed,
         {},
         sha256Hex(whole),
         QStringLiteral("Prüfsumme")},
        {"chunked, the last chunk missing", whole, ChunkedCut, {}, {}, UpgraderMessage(30, 3)},
        {"compressed against the request, cut short",
         qCompress(whole).mid(4, 2000),
         Unframed,
         "deflate",
         {},
         QStringLiteral("nicht unverändert übertragen")},
        {"chunked, whole", whole, Chunked, {}, {}, {}},
        {"no length, whole, with its checksum", whole, Unframed, {}, sha256Hex(whole), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases at the end of the table really install, so each one starts again from the old
        // content.
        ASSERT_TRUE(writeFileBytes(program + "daten.txt", "alte Daten"));
        const QMap<QString, QByteArray> before = programFiles();
        messages.clear();
        launched.clear();
        // A fresh component for each case, so no state of a failed run carries over.
        makeUpgrader();
        up->Wizard.Enabled = true;
        server.serve(QStringLiteral("/daten.txt"), c.body, c.framing, c.encoding);
        QStringList lines{QStringLiteral("#version=0010000002"),
                          QStringLiteral("#url=") + server.url("/daten.txt")};
        if (!c.sum.isEmpty())
            lines << QStringLiteral("#sha256=") + QString::fromLatin1(c.sum);
        server.serve(QStringLiteral("/info.txt"), infoFile(lines));
        QString finishNote;
        // The finish page comes up only after a complete download. Where the run must fail, a page
        // that appears all the same leaves its text in finishNote and is closed, so the failure is
        // reported and the run does not hang.
        whenReady(
            [] {
                auto *wizard = TauAutoUpgraderWizardForm::Instance();
                return wizard && wizard->FFinished;
            },
            [&finishNote] {
                finishNote = TauAutoUpgraderWizardForm::Instance()->AfterNote->text();
                TauAutoUpgraderWizardForm::Instance()->FinishBtn->click();
            });
        runUpdate();
        // In the failing cases the timer still waits, and it refers to finishNote, which ends with
        // this round of the loop.
        dropWaiting();
        if (c.says.isEmpty()) {
            EXPECT_FALSE(launched.isEmpty());
            EXPECT_EQ(updaterExit, 0);
            EXPECT_EQ(readFileBytes(program + "daten.txt"), whole);
            // An update that goes through says nothing in a message box; its only words are on the
            // finish page.
            EXPECT_TRUE(messages.isEmpty()) << messages.shownTexts().join('|').toStdString();
            continue;
        }
        EXPECT_TRUE(finishNote.isEmpty()) << finishNote.toStdString();
        expectNothingPassedOn(before, c.says);
        // A failed run also closes its window, so the user is left with the message alone.
        EXPECT_EQ(TauAutoUpgraderWizardForm::Instance(), nullptr);
    }
}

// A file whose target lies on a disk without room for the updater's copy beside it is not fetched: the
// update ends before its body is stored, with the German reason, and nothing is installed.
TEST_F(UpgraderAndUpdater, ProgramFolderDiskWithoutRoom_EndsTheUpdateBeforeTheDownload)
{
    ASSERT_TRUE(QDir(program).mkpath(QStringLiteral("hilfe")));
    SmallDisk disk(program + "hilfe");
    if (!disk.ready())
        GTEST_SKIP() << "no small disk can be mounted here";
    // Written after the mount, so the old file lies on the small disk and is part of the
    // comparison.
    ASSERT_TRUE(writeFileBytes(program + "hilfe/hilfe.txt", "alte Hilfe"));
    server.serve(QStringLiteral("/hilfe.txt"), QByteArray(48 * 1024, 'H'));
    server.serve(QStringLiteral("/info.txt"),
                 infoFile({QStringLiteral("#version=0010000002"),
                           QStringLiteral("#url=") + server.url("/hilfe.txt") +
                               QStringLiteral("=%PROGRAMMDIR%\\hilfe\\hilfe.txt")}));
    const QMap<QString, QByteArray> before = programFiles();
    runUpdate();
    // The room is checked on the disk of the target and not of the temporary folder. The message
    // names the folder and the need: 48 * 1024 bytes are 48 KB.
    expectNothingPassedOn(
        before, QStringLiteral("Auf dem Datenträger ist nicht genug Platz (in %1hilfe werden 48 KB gebraucht")
                    .arg(program));
}

// What the updater leaves after an install that was cut off is shown with the icon of how it ended: the new
// version in place as information, the files put back as an error. The reports come from the real updater,
// killed after a chosen step of its journal.
TEST_F(UpgraderAndUpdater, UpdaterReport_IconSaysHowTheUpdateEnded)
{
    enum Next { UpdaterAgain, ProgramStart };
    const struct {
        const char *name;
        // Compared with the beginning of that line, so what follows the word does not matter.
        const char *killedAfter; // the journal's last line
        Next next;
        TmvMessageDialogType icon;
        QByteArray data;
    } cases[] = {
        {"cut while copying, the updater's next start installs it anew", "staged", UpdaterAgain,
         mdtInformation, "neue Daten"},
        // Every file in place, the commit not yet written: the program's start finishes forward.
        {"cut after all was in place, the program's next start finishes it", "installed", ProgramStart,
         mdtInformation, "neue Daten"},
        {"cut while copying, the program's next start puts the files back", "staged", ProgramStart, mdtError,
         "alte Daten"},
    };
    server.serve(QStringLiteral("/daten.txt"), QByteArray("neue Daten"));
    server.serve(QStringLiteral("/info.txt"), infoFile({QStringLiteral("#version=0010000002"),
                                                        QStringLiteral("#url=") + server.url("/daten.txt") +
                                                            QStringLiteral("=%PROGRAMMDIR%\\daten.txt")}));
    const QString journal = tempFolder + updater::journalFileName();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFileBytes(program + "daten.txt", "alte Daten"));
        messages.clear();
        makeUpgrader();
        // The first run is killed at once; each later one puts the files back and is killed a step further.
        TauAutoUpgrader::SetUpdaterLauncher([this](const QString &AProgram, const QStringList &AArgs) {
            launched = AProgram;
            launchArgs = AArgs;
            // Gives true although the updater was killed, because it did end in time; the
            // component closes the program as after a normal start.
            return runUpdater(1);
        });
        runUpdate();
        ASSERT_FALSE(launched.isEmpty());
        QByteArray last;
        // Each round starts the same updater with the same arguments and lets it get one step
        // further, until the journal ends with the wanted line. The bound of 20 stops the loop if
        // that line does not come, and the assertion below reports it.
        for (int step = 2; step < 20 && !last.startsWith(c.killedAfter); ++step) {
            ASSERT_TRUE(runUpdater(step));
            const QList<QByteArray> lines = readFileBytes(journal).trimmed().split('\n');
            last = lines.last();
        }
        ASSERT_TRUE(last.startsWith(c.killedAfter)) << last.constData();
        // The repeated starts may have left reports of their own; the one that is shown must come
        // from the last step.
        QFile::remove(tempFolder + updater::reportFileName());
        if (c.next == UpdaterAgain)
            ASSERT_TRUE(runUpdater());
        else
            updater::recoverInterruptedUpdate(tempFolder, true);
        // The content has to agree with the icon: the new text goes with the information, the old
        // one with the error.
        EXPECT_EQ(readFileBytes(program + "daten.txt"), c.data);
        EXPECT_TRUE(ShowUpdaterReport());
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().dialogType, c.icon) << messages.last().shownText.toStdString();
        // Journal, queue and updater of this case must not reach the next one, which would
        // otherwise take up an interrupted update.
        for (const QString &file : tempEntries())
            QFile::remove(tempFolder + file);
    }
}

// A cabinet without target is unpacked beside the downloads, not into the program folder: when the update
// fails in the updater, the program folder is as it was, byte for byte.
TEST_F(UpgraderAndUpdater, CabinetWithoutTarget_GoesBackWithAFailedUpdate)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gcab")).isEmpty())
        GTEST_SKIP() << "gcab (tools/setup) is needed to build the cabinet";
    // One file of the cabinet replaces an existing one and the other is new, so a rollback has to
    // restore the first and remove the second.
    ASSERT_TRUE(makeCabinet(
        dir.filePath(QStringLiteral("hilfe.cab")), dir.filePath(QStringLiteral("cab")),
        {{QStringLiteral("hilfe.txt"), "neue Hilfe"}, {QStringLiteral("anleitung.txt"), "Anleitung"}}));
    ASSERT_TRUE(writeFileBytes(program + "hilfe.txt", "alte Hilfe"));
    // A target the updater cannot replace: a folder stands in its place.
    ASSERT_TRUE(QDir(program).mkpath(QStringLiteral("vorlage.docx")));
    // The folder has content, so it cannot be replaced as an empty one could.
    ASSERT_TRUE(writeFileBytes(program + "vorlage.docx/inhalt", "Ordner"));
    server.serve(QStringLiteral("/hilfe.cab"), readFileBytes(dir.filePath(QStringLiteral("hilfe.cab"))));
    server.serve(QStringLiteral("/vorlage.docx"), QByteArray("DOCX"));
    server.serve(
        QStringLiteral("/info.txt"),
        infoFile({QStringLiteral("#version=0010000002"), QStringLiteral("#url=") + server.url("/hilfe.cab"),
                  QStringLiteral("#url0=") + server.url("/vorlage.docx") +
                      QStringLiteral("=%PROGRAMMDIR%\\vorlage.docx")}));
    const QMap<QString, QByteArray> before = programFiles();
    up->Wizard.Enabled = true;
    QStringList unpackedBeforeRestart;
    // The finish page is the moment between unpacking and the updater's start, so the list taken
    // here shows what unpacking alone has done to the program folder.
    whenReady(
        [] {
            auto *wizard = TauAutoUpgraderWizardForm::Instance();
            return wizard && wizard->FFinished;
        },
        [&] {
            unpackedBeforeRestart = programFiles().keys();
            TauAutoUpgraderWizardForm::Instance()->FinishBtn->click();
        });
    runUpdate();
    ASSERT_FALSE(launched.isEmpty());
    // The new file of the cabinet is not in the program folder yet, so up to this point nothing
    // there would need to be undone.
    EXPECT_FALSE(unpackedBeforeRestart.contains(QStringLiteral("anleitung.txt")));
    // The updater ended by itself and reported the failure; a killed one would give -1.
    EXPECT_EQ(updaterExit, 1);
    EXPECT_EQ(programFiles(), before);
    // Just the report stays for the program to show at its next start; queue, downloads and
    // unpacked files are gone.
    EXPECT_EQ(tempEntries(), QStringList{updater::reportFileName()});
}

// A download named as a cabinet is unpacked or the update ends: a file that is no cabinet, or one cut
// inside its header, is never installed as it stands.
TEST_F(UpgraderAndUpdater, CabinetTheReaderCannotOpen_EndsTheUpdate)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gcab")).isEmpty())
        GTEST_SKIP() << "gcab (tools/setup) is needed to build the cabinet";
    ASSERT_TRUE(makeCabinet(dir.filePath(QStringLiteral("hilfe.cab")), dir.filePath(QStringLiteral("cab")),
                            {{QStringLiteral("hilfe.txt"), QByteArray(4000, 'h')}}));
    const QByteArray cabinet = readFileBytes(dir.filePath(QStringLiteral("hilfe.cab")));
    ASSERT_TRUE(writeFileBytes(program + "hilfe.txt", "alte Hilfe"));
    // The fixed part of a cabinet's header has 36 bytes, so the first 30 end inside it. The error
    // page is no cabinet at all and comes once without and once with a target, because a target
    // must not make it an ordinary file that is copied as it stands.
    const struct {
        const char *name;
        QByteArray bytes;
        QString target;
    } cases[] = {
        {"cut inside its header", cabinet.left(30), {}},
        {"an error page", "<html><body>Wartungsarbeiten</body></html>", {}},
        {"an error page, with a target", "<html><body>Wartungsarbeiten</body></html>",
         QStringLiteral("=%PROGRAMMDIR%\\hilfe.cab")},
        {"cut inside its data", cabinet.left(cabinet.size() - 20), {}},
    };
    up->Wizard.Enabled = true;
    // Taken once for all cases: none of them may change the program folder, and the same component
    // has to stay usable after each failure.
    const QMap<QString, QByteArray> before = programFiles();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        server.serve(QStringLiteral("/hilfe.cab"), c.bytes);
        server.serve(QStringLiteral("/info.txt"),
                     infoFile({QStringLiteral("#version=0010000002"),
                               QStringLiteral("#url=") + server.url("/hilfe.cab") + c.target}));
        bool finished = false;
        whenReady(
            [] {
                auto *wizard = TauAutoUpgraderWizardForm::Instance();
                return wizard && wizard->FFinished;
            },
            [&finished] {
                // Should not be reached. It closes the page if it does appear, so the case fails
                // at once and not through a timeout.
                finished = true;
                TauAutoUpgraderWizardForm::Instance()->FinishBtn->click();
            });
        runUpdate();
        // The timer refers to finished, which ends with this round of the loop.
        dropWaiting();
        EXPECT_FALSE(finished);
        expectNothingPassedOn(before, QStringLiteral("Das Archiv hilfe.cab ist unvollständig oder beschädigt "
                                                     "und kann nicht entpackt werden. Das Update wurde "
                                                     "abgebrochen."));
    }
}

// A target or a program to run outside the three folders refuses the whole update before anything is
// fetched or created.
TEST_F(UpgraderAndUpdater, TargetOutside_RefusesTheUpdateBeforeAnythingIsFetched)
{
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_TRUE(writeFileBytes(home + "/.profile", "PATH=/usr/bin\n"));
    // A link inside the program folder that leads to the home folder: a path through it begins
    // like an allowed one.
    ASSERT_TRUE(QFile::link(home, program + "heim"));
    server.serve(QStringLiteral("/daten.txt"), QByteArray("neue Daten"));
    server.serve(QStringLiteral("/evil"), QByteArray("rm -rf ~\n"));
    const QString evil = QStringLiteral("#url0=") + server.url("/evil") + QLatin1Char('=');
    // Each line is tried alone, beside a harmless file. The first five are download targets: an
    // absolute path, two that climb out, one through the link and a relative one. The others are
    // programs to run, where a bare command or a shell given an allowed file as its argument is
    // refused too.
    const QString lines[] = {
        evil + home + "/.profile",
        evil + QStringLiteral("%PROGRAMMDIR%\\..\\draussen\\x.txt"),
        evil + QStringLiteral("%PROGRAMMDIR%\\heim\\.profile"),
        evil + QStringLiteral("%COMMONAPPDATA%\\..\\..\\x.txt"),
        evil + QStringLiteral("relativ\\x.txt"),
        // The programs the updater would run, as it reads them.
        QStringLiteral("#exe=") + home + "/.profile",
        QStringLiteral("#exe=%PROGRAMMDIR%\\..\\draussen\\x.sh"),
        QStringLiteral("#exe=%PROGRAMMDIR%\\heim\\.profile"),
        QStringLiteral("#exe=sh -c true"),
        QStringLiteral("#exe1=/bin/sh %PROGRAMMDIR%\\daten.txt"),
    };
    const QMap<QString, QByteArray> before = programFiles();
    for (const QString &line : lines) {
        SCOPED_TRACE(line.toStdString());
        messages.clear();
        // The server keeps its list over all rounds, so only the requests from this position on
        // belong to this run.
        const qsizetype asked = server.requests().size();
        server.serve(QStringLiteral("/info.txt"),
                     infoFile({QStringLiteral("#version=0010000002"),
                               QStringLiteral("#url=") + server.url("/daten.txt"), line}));
        runUpdate();
        // Even daten.txt, whose place is allowed, is not fetched: one bad line refuses the update
        // as a whole.
        EXPECT_EQ(server.requests().mid(asked), QStringList{QStringLiteral("/info.txt")});
        expectNothingPassedOn(before, QStringLiteral("außerhalb des Programmordners"));
        EXPECT_EQ(readFileBytes(home + "/.profile"), QByteArray("PATH=/usr/bin\n"));
        // From the program folder two dots lead to the test's directory, so this is the folder
        // that the climbing paths would have created.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("draussen"))));
    }
}
