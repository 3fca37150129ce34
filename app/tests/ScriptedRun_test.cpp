// Scripted runs: the real program started as its caller starts it ends by itself with the exit code and a
// German line on standard error, and no message of a scripted run waits for a click.
#include "app/ScriptedRun.h"
#include "app/bench/XClient.h"
#include "app/tests/FeedbackWizardTestSupport.h"
#include "base/mvfBugReportForm.h"
#include "base/mvuAppEnvironment.h"
#include "base/mvuDebugLog.h"
#include "base/mvuMessages.h"
#include "base/testing/ModalBox.h"
#include "platform/CrashGuard.h"
#include "platform/TaskDialog.h"
#include "platform/testing/PrivateXServer.h"
#include "platform/testing/ReadOnlyFolder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <poll.h>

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

// ---- The real program on an X display, answered by the user at its window

// A private X server for the program's windows; no window manager, as the program must show its boxes
// without one.
using XServer = testing::PrivateXServer;

// What the user does beside pressing keys: closes a window with its close button (the window manager's
// close request). Also counts the windows put on the screen.
class XDesk {
public:
    explicit XDesk(const QString &ADisplay)
        : m_connection(xcb_connect(ADisplay.toLocal8Bit().constData(), nullptr), &xcb_disconnect)
    {
        if (xcb_connection_has_error(conn()))
            throw std::runtime_error("cannot connect to the X display");
        m_protocols = atom("WM_PROTOCOLS");
        m_deleteWindow = atom("WM_DELETE_WINDOW");
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn())).data;
        // Every window put on the screen is noticed.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn(), screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn());
    }

    // The windows put on the screen since the last call (the display is the test's own: every one is the
    // program's).
    int windowsMapped()
    {
        // A round trip: the server has sent every event of what happened before.
        std::free(xcb_get_input_focus_reply(conn(), xcb_get_input_focus(conn()), nullptr));
        int count = 0;
        while (xcb_generic_event_t *event = xcb_poll_for_event(conn())) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
                ++count;
            std::free(event);
        }
        return count;
    }

    void requestClose(xcb_window_t AWindow)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = AWindow;
        event.type = m_protocols;
        event.data.data32[0] = m_deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(conn(), 0, AWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(conn());
    }

private:
    xcb_connection_t *conn() const { return m_connection.get(); }
    xcb_atom_t atom(const char *AName)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(conn(), xcb_intern_atom(conn(), 0, uint16_t(std::strlen(AName)), AName),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> m_connection;
    xcb_atom_t m_protocols = 0, m_deleteWindow = 0;
};

// Keys as the X keyboard names them.
constexpr xcb_keysym_t AltKey = 0xffe9, ControlKey = 0xffe3, ReturnKey = 0xff0d, TabKey = 0xff09;
constexpr xcb_keysym_t letterKey(char ALetter)
{
    return xcb_keysym_t(ALetter);
}

// A letter the writer takes, and one it refuses: the number's month 13 gives no birth date.
const char *const DeliverableLetter = R"({
  "patient": {"lastname": "Muster", "firstname": "Max", "zipcity": "A-1010 Wien", "gender": "male",
              "ssnr": "1237010180"},
  "referrer": {"mailbox": "ME100200", "name": "Dr. Anna Berger", "street": "Ring 5", "zipcity": "1010 Wien"},
  "referral": {"diagnosis": "Lumbalgie", "therapist": "Eva Huber", "therapistextension": "Physiotherapeutin",
               "therapistfield": "63", "therapistmailbox": "ME300400", "start": "2024-03-01", "end": "2024-04-30"}
})";

class ScriptedWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<XServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        if (s_server->name().isEmpty())
            GTEST_SKIP() << "no X server (Xvfb, tools/setup) for the program's window";
        m_x = std::make_unique<testing::XClient>(s_server->name());
        m_desk = std::make_unique<XDesk>(s_server->name());
        // The pointer off the program's window: no tool tip comes up in the way of its boxes.
        m_x->movePointer(QPoint(0, 0));
    }
    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
    }

    QString common() const { return m_dir.filePath(QStringLiteral("common")); }
    QString outbox() const { return m_dir.filePath(QStringLiteral("outbox")); }
    QString file(const QString &AName) const { return m_dir.filePath(AName); }

    // An installation whose settings name the outbox, as the settings page leaves it.
    void install()
    {
        ASSERT_TRUE(QDir().mkpath(outbox()));
        const QByteArray saved = qgetenv("QUARLEN_COMMONDATA");
        qputenv("QUARLEN_COMMONDATA", QFile::encodeName(common()));
        {
            TmodData data;
            ASSERT_TRUE(modData->IsAvailable());
            auto values = std::make_shared<TmvNamedValues>();
            values->SetValueAsString(QStringLiteral("ExportFolder"), outbox());
            WriteSysConfigValues(modData->Connection().get(), QStringLiteral("DAME"),
                                 QStringLiteral("SYSTEM"), values);
        }
        qputenv("QUARLEN_COMMONDATA", saved);
    }

    // Starts the program on the display; AOffice: with the office (the letter page is used).
    void start(const QStringList &AArguments, bool AOffice = false)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUARLEN_COMMONDATA"), common());
        environment.insert(QStringLiteral("DISPLAY"), s_server->name());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("MV_PDFHELPER"));
        if (!AOffice)
            environment.insert(QStringLiteral("MV_PDFHELPER"), QStringLiteral("/bin/true"));
        // The sign that the letter is on screen and can go out.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("mv.app.letter.info=true"));
        m_program.setProcessEnvironment(environment);
        m_program.setWorkingDirectory(m_dir.path());
        m_program.setReadChannel(QProcess::StandardError);
        m_x->discardEvents();
        QFile::remove(debugLog());
        m_program.start(
            QStringLiteral(MV_PROGRAM_PATH),
            QStringList{QStringLiteral("/DEBUGLEVEL:1"), QStringLiteral("/APPDEBUGFILE:") + debugLog()} +
                AArguments);
        ASSERT_TRUE(m_program.waitForStarted(30000));
    }

    // The next window the program puts on the screen (its main window, a box), with the keyboard's focus.
    std::optional<testing::XClient::Window> nextWindow(int AMilliseconds = 60000)
    {
        std::optional<testing::XClient::Window> window =
            m_x->waitForWindowOf(m_program.processId(), QDeadlineTimer(AMilliseconds));
        if (window)
            focus(*window);
        return window;
    }
    void focus(const testing::XClient::Window &AWindow)
    {
        QTest::qWait(300); // the program takes its window in hand first
        m_x->focus(AWindow);
        QTest::qWait(200);
    }
    void press(const std::vector<xcb_keysym_t> &AKeys)
    {
        m_x->pressKeys(AKeys);
        QTest::qWait(300);
    }

    // The message shown in the box on screen that holds AText, as the program logged it when it showed
    // it (caption, text and detail in one line); else everything it showed.
    QString shown(const QString &AText)
    {
        QStringList lines;
        const QDeadlineTimer deadline(10000);
        do {
            lines.clear();
            const QByteArray log =
                QFile::exists(debugLog()) ? testing::readFileBytes(debugLog()) : QByteArray();
            for (const QString &line : QString::fromUtf8(log).split(QLatin1Char('\n')))
                if (line.contains(QLatin1String("Gezeigt: ")))
                    lines << line.mid(line.indexOf(QLatin1String("Gezeigt: ")) + 9).trimmed();
            for (const QString &line : std::as_const(lines))
                if (line.contains(AText))
                    return line;
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        return lines.join(QLatin1Char('|'));
    }
    QString debugLog() const { return file(QStringLiteral("appdebug.log")); }

    // Waits for a line on standard error that holds AText while the program runs; all read so far is kept.
    bool waitForErrorLine(const QString &AText, int AMilliseconds = 120000)
    {
        const QDeadlineTimer deadline(AMilliseconds);
        for (;;) {
            m_standardError += QString::fromUtf8(m_program.readAllStandardError());
            if (m_standardError.contains(AText))
                return true;
            if (deadline.hasExpired() || m_program.state() == QProcess::NotRunning)
                return false;
            m_program.waitForReadyRead(200);
        }
    }

    // Still running a second later.
    bool running() { return m_program.state() != QProcess::NotRunning && !m_program.waitForFinished(1000); }

    // The end of the run: its exit code (-1 when it did not end by itself) and its standard error.
    int exitCode(int AMilliseconds = 60000)
    {
        // Waiting answers false for a program that has ended already.
        if (m_program.state() != QProcess::NotRunning)
            m_program.waitForFinished(AMilliseconds);
        if (m_program.state() != QProcess::NotRunning || m_program.exitStatus() != QProcess::NormalExit)
            return -1;
        m_standardError += QString::fromUtf8(m_program.readAllStandardError());
        return m_program.exitCode();
    }
    QString lastErrorLine() const
    {
        const QStringList lines = m_standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }

    // Through the pages of a pre-filled wizard to its letter, which the office shows.
    void toLetter()
    {
        for (int page = 0; page < 3; ++page)
            press({AltKey, letterKey('w')});
        ASSERT_TRUE(waitForErrorLine(QStringLiteral("letter on screen:"))) << m_standardError.toStdString();
    }

    static inline std::unique_ptr<XServer> s_server;
    QTemporaryDir m_dir;
    std::unique_ptr<testing::XClient> m_x;
    std::unique_ptr<XDesk> m_desk;
    QProcess m_program;
    QString m_standardError;
};

const QString DiscardQuestion = QStringLiteral("verwerfen");

// The user leaves a pre-filled wizard with typed entries: "Abbrechen" or the window's close button asks
// whether the entries may be thrown away; "Nein" keeps the wizard, "Ja" ends the run as cancelled.
TEST_F(ScriptedWindow, LeavingAsksAndEndsAsCancelled)
{
    ASSERT_NO_FATAL_FAILURE(install());
    ASSERT_TRUE(testing::writeFileBytes(file(QStringLiteral("content.json")), DeliverableLetter));
    const struct {
        const char *name;
        QStringList arguments;
        bool byCloseButton;
    } cases[] = {
        {"Abbrechen", {QStringLiteral("/v:") + file(QStringLiteral("content.json"))}, false},
        {"the close button, copying",
         {QStringLiteral("/v:") + file(QStringLiteral("content.json")),
          QStringLiteral("/rf:") + file(QStringLiteral("kopie.pdf"))},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_standardError.clear();
        ASSERT_NO_FATAL_FAILURE(start(c.arguments));
        const std::optional<testing::XClient::Window> window = nextWindow();
        ASSERT_TRUE(window) << "no window";
        // Into the last name, where the user types, once the page has put the focus on its quick search.
        QTest::qWait(500);
        press({TabKey});
        press({letterKey('x')});
        const auto leave = [&] {
            m_x->discardEvents();
            if (c.byCloseButton)
                m_desk->requestClose(window->id);
            else
                press({AltKey, letterKey('a')});
            return nextWindow(10000);
        };
        std::optional<testing::XClient::Window> box = leave();
        ASSERT_TRUE(box) << "no question; standard error: " << m_standardError.toStdString();
        EXPECT_TRUE(shown(DiscardQuestion).contains(DiscardQuestion)) << shown(DiscardQuestion).toStdString();
        press({AltKey, letterKey('n')});
        EXPECT_TRUE(running()) << "\"Nein\" keeps the wizard";

        focus(*window);
        box = leave();
        ASSERT_TRUE(box) << "no question the second time";
        press({AltKey, letterKey('j')});
        EXPECT_EQ(exitCode(), 1) << m_standardError.toStdString();
        EXPECT_EQ(lastErrorLine(), QStringLiteral("Abgebrochen: es wurde kein Dokument bereitgestellt."));
        EXPECT_FALSE(m_standardError.contains(DiscardQuestion)) << "the question was the user's, in its box";
    }
}

// A letter the writer refuses shows its reasons in a box; the run ends as refused once the user leaves.
// A letter that goes out is confirmed in a box and ends the run with 0. Both with the office's letter.
TEST_F(ScriptedWindow, RefusedAndDeliveredLettersAreShownToTheUser)
{
    ASSERT_NO_FATAL_FAILURE(install());
    QByteArray refused = DeliverableLetter;
    refused.replace("1237010180", "1234011380");
    ASSERT_TRUE(testing::writeFileBytes(file(QStringLiteral("abgelehnt.json")), refused));
    ASSERT_TRUE(testing::writeFileBytes(file(QStringLiteral("content.json")), DeliverableLetter));

    ASSERT_NO_FATAL_FAILURE(start({QStringLiteral("/v:") + file(QStringLiteral("abgelehnt.json"))}, true));
    std::optional<testing::XClient::Window> window = nextWindow();
    ASSERT_TRUE(window) << "no window";
    ASSERT_NO_FATAL_FAILURE(toLetter());
    m_x->discardEvents();
    press({AltKey, letterKey('f')});
    ASSERT_TRUE(nextWindow(30000)) << "no box; standard error: " << m_standardError.toStdString();
    const QString reasons = shown(QStringLiteral("Geburtsdatum"));
    EXPECT_TRUE(reasons.contains(QStringLiteral("Es konnte das Dokument nicht bereitgestellt werden.")))
        << reasons.toStdString();
    EXPECT_TRUE(reasons.contains(QStringLiteral("Geburtsdatum wurde beim Patienten nicht angegeben.")))
        << reasons.toStdString();
    press({ReturnKey});
    EXPECT_TRUE(running()) << "the wizard stays with the letter";
    focus(*window);
    m_x->discardEvents();
    press({AltKey, letterKey('a')});
    // Asked only when the letter holds something of the user's.
    if (nextWindow(3000))
        press({AltKey, letterKey('j')});
    EXPECT_EQ(exitCode(), 2) << m_standardError.toStdString();
    EXPECT_EQ(lastErrorLine(),
              QStringLiteral("Das Dokument wurde nicht bereitgestellt: Geburtsdatum wurde beim "
                             "Patienten nicht angegeben."));
    EXPECT_TRUE(QDir(outbox()).entryList(QDir::Files).isEmpty());

    m_standardError.clear();
    const QString copy = file(QStringLiteral("kopie.pdf"));
    ASSERT_NO_FATAL_FAILURE(start(
        {QStringLiteral("/v:") + file(QStringLiteral("content.json")), QStringLiteral("/rf:") + copy}, true));
    window = nextWindow();
    ASSERT_TRUE(window) << "no window";
    ASSERT_NO_FATAL_FAILURE(toLetter());
    m_x->discardEvents();
    press({AltKey, letterKey('f')});
    ASSERT_TRUE(nextWindow(60000)) << "no box; standard error: " << m_standardError.toStdString();
    EXPECT_EQ(shown(QStringLiteral("erfolgreich")),
              QStringLiteral("Das Dokument wurde erfolgreich bereitgestellt."));
    press({ReturnKey});
    EXPECT_EQ(exitCode(), 0) << m_standardError.toStdString();
    EXPECT_FALSE(m_standardError.contains(QStringLiteral("bereitgestellt"))) << m_standardError.toStdString();
    EXPECT_EQ(QDir(outbox()).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(QFile::exists(copy));
}

// A run whose database cannot be opened ends at once with its line, without putting a window on the
// screen (the installation's database is a folder).
TEST_F(ScriptedWindow, UnopenableDatabaseEndsWithoutAWindow)
{
    ASSERT_TRUE(QDir().mkpath(common() + QStringLiteral("/tvsurvey/tvsurvey.s3db")));
    for (const QString &argument : {QStringLiteral("/v:{}"), QStringLiteral("/rc:1")}) {
        SCOPED_TRACE(argument.toStdString());
        m_standardError.clear();
        m_desk->windowsMapped();
        ASSERT_NO_FATAL_FAILURE(start({argument}));
        EXPECT_EQ(exitCode(30000), 3) << m_standardError.toStdString();
        EXPECT_TRUE(lastErrorLine().startsWith(QStringLiteral("Fehler: Die Datenbank \"")))
            << m_standardError.toStdString();
        EXPECT_EQ(m_desk->windowsMapped(), 0);
    }
}

// A run that needs the settings first says so at once on standard error and waits on the settings page;
// a pre-filled run also shows why in a box. Closing the window ends the run.
TEST_F(ScriptedWindow, NewInstallationWaitsOnTheSettingsAndSaysSo)
{
    const QString line = QStringLiteral("Zuerst müssen die Einstellungen vervollständigt werden");
    const struct {
        const char *name;
        QStringList arguments;
        bool box;
        int exitCode;
    } cases[] = {
        {"console mode", {QStringLiteral("/rc:1")}, false, 1},
        {"a copy", {QStringLiteral("/rf:") + QStringLiteral("kopie.pdf")}, false, 1},
        {"pre-filled", {QStringLiteral("/v:{}")}, true, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(common()).removeRecursively();
        m_standardError.clear();
        ASSERT_NO_FATAL_FAILURE(start(c.arguments));
        std::optional<testing::XClient::Window> window = nextWindow();
        ASSERT_TRUE(window) << "no window";
        if (c.box) {
            EXPECT_TRUE(shown(QStringLiteral("Exportpfad"))
                            .startsWith(QStringLiteral("Es wurde der DaMe Exportpfad")))
                << shown(QStringLiteral("Exportpfad")).toStdString();
            m_x->discardEvents();
            press({ReturnKey});
            window = nextWindow();
            ASSERT_TRUE(window) << "no window after the box";
        }
        EXPECT_TRUE(waitForErrorLine(line, 10000)) << m_standardError.toStdString();
        EXPECT_TRUE(running()) << "the settings page waits for the user";
        const QStringList lines = m_standardError.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 1) << m_standardError.toStdString();
        m_desk->requestClose(window->id);
        EXPECT_EQ(exitCode(), c.exitCode) << m_standardError.toStdString();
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
