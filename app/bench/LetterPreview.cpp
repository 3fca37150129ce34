// The letter page as the user meets it, on a real X display (run it under Xvfb, not offscreen): the wizard
// filled with a typical letter enters its last page, fills the built-in template, and the office helper
// opens it for editing and paints it; the window shows it. Measured with the event loop running:
//   - the first letter after the program's start: the built program started as the user starts it, with the
//     typical letter as its pre-fill, and the user on the letter page at once by the program's own keys,
//     until the letter is painted in its window; in turns with the office's own load of the same letter
//     (a bare helper started, the letter opened and its first screen painted);
//   - entering the page until the letter is painted in the window (the first tiles of the office put on
//     the screen), warm, in turns with the helper's bare open-and-paint of the same letter;
//   - a keystroke at the letter's start and one at its end until the changed line is painted again;
//   - Fertigstellen until the result file is in the outbox;
//   - on a letter of 20 pages, in turns (the order turning round each time): keystrokes at its start and
//     at its end until the changed line is painted, pasting 5 formatted pages until they are painted, and
//     a zoom change until the page is painted whole at the new zoom.
// Without QT_QPA_PLATFORM the window goes to $DISPLAY, or to a private Xvfb when there is none; the
// program's start needs that display.
// Prints the medians (and the 95th percentile of the keystrokes), and of the turns' own ratios, with their
// spread: the warm page against the bare open-and-paint, the first letter after the start against the
// office's own load.
#include "app/AppModules.h"
#include "app/FeedbackWizardForm.h"
#include "app/LetterOffice.h"
#include "app/bench/AppBenchSupport.h"
#include "app/bench/XClient.h"
#include "app/modData.h"
#include "base/BaseModules.h"
#include "base/mvuMessages.h"
#include "controls/ControlsModules.h"
#include "data/DataModules.h"
#include "data/mvuDBUtils.h"
#include "forms/FormsModules.h"
#include "platform/pdf/OfficeEditor.h"
#include "platform/pdf/PdfRenderer.h"
#include "platform/rtl/Modules.h"
#include "platform/testing/BenchRun.h"
#include "platform/testing/BenchStats.h"
#include "platform/tests/RealOffice.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <signal.h>

namespace {

using mv::testing::manualTimeSettings;
using mv::testing::median;
using mv::testing::runEventLoopUntil;
using mv::testing::typicalLetter;

constexpr int runs = 15;

std::map<std::string, std::vector<double>> seconds;

// Counts the paints of a widget that reached the window system.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *AWidget) { AWidget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The program's data module in a private folder and one wizard on its letter's last-but-one page.
class LetterPage {
public:
    LetterPage()
    {
        if (!m_dir.isValid())
            throw std::runtime_error("no temporary folder");
        for (const char *variable : {"QUARLEN_APPDATA", "QUARLEN_LOCALAPPDATA", "QUARLEN_COMMONDATA",
                                     "QUARLEN_DOCUMENTS", "QUARLEN_TEMP", "QUARLEN_DESKTOP"}) {
            const QString path = m_dir.filePath(QString::fromLatin1(variable));
            QDir().mkpath(path);
            qputenv(variable, QFile::encodeName(path));
        }
        QDir().mkpath(outbox());
        m_data = new mv::TmodData();
        auto config = std::make_shared<mv::TmvNamedValues>();
        config->SetValueAsString(QStringLiteral("ExportFolder"), outbox());
        mv::WriteSysConfigValues(m_data->Connection().get(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"),
                                 config);
        // The messages of a delivery are answered at once.
        mv::MessageDialogHook = [](mv::TmvMessageKind, const QString &, const QString &, const QString &,
                                   const mv::FormatArgs &, mv::TmvMessageDialogType, mv::TmvMessageButtons,
                                   const QStringList &) { return 1; };
        newWizard();
    }
    ~LetterPage()
    {
        delete m_wizard.data();
        delete m_data;
    }

    mv::TFeedbackWizardForm *wizard() const { return m_wizard; }
    QString outbox() const { return m_dir.filePath(QStringLiteral("outbox")); }

    void newWizard()
    {
        delete m_wizard.data();
        m_wizard = new mv::TFeedbackWizardForm();
        m_wizard->LoadConfig();
        m_wizard->CreateQuestions(QString());
        m_wizard->PrepareValues(QString::fromUtf8(typicalLetter));
        m_wizard->memContent->setPlainText(
            QStringLiteral("Die Patientin führt das Heimübungsprogramm selbständig durch. Weitere "
                           "Behandlung nach Bedarf."));
        m_wizard->resize(1000, 800);
        m_wizard->show();
        if (!QTest::qWaitForWindowExposed(m_wizard))
            throw std::runtime_error("the window was not shown");
        m_wizard->SetActivePage(mv::TFeedbackWizardForm::PageContent);
        m_paints = std::make_unique<PaintCounter>(m_wizard->RichEditControl->viewport());
        QObject::connect(m_wizard->RichEditControl, &mv::OfficeEditor::repainted, [this] {
            ++m_repaints;
            m_paintsAtRepaint = m_paints->paints;
        });
    }

    // Waits until the office's tiles changed the editor and the window painted them; false on time-out.
    // AEditorIdle: also until the office has nothing left to paint of what the view shows.
    bool waitForPaintedTiles(int ARepaintsBefore, int limitMs = 60000, bool AEditorIdle = false)
    {
        mv::OfficeEditor *editor = m_wizard->RichEditControl;
        return runEventLoopUntil(
            [this, editor, ARepaintsBefore, AEditorIdle] {
                // The window's paint of those tiles: the editor's next paint event.
                return m_repaints > ARepaintsBefore && (!AEditorIdle || !editor->isBusy()) &&
                       m_paints->paints > m_paintsAtRepaint;
            },
            limitMs);
    }

    // From the answers page to the letter painted in the window; answers the seconds it took.
    double showLetter()
    {
        m_wizard->SetActivePage(mv::TFeedbackWizardForm::PageContent);
        QElapsedTimer timer;
        timer.start();
        const int before = m_repaints;
        m_wizard->SetActivePage(mv::TFeedbackWizardForm::PagePublish);
        if (!waitForPaintedTiles(before))
            throw std::runtime_error("the letter was not shown: " +
                                     m_wizard->lblPreviewError->text().toStdString());
        return double(timer.nsecsElapsed()) / 1e9;
    }

    // One character typed at the letter's start or end (the cursor put there untimed) until the line is
    // painted again.
    double keystrokeAt(bool AAtStart, QChar ACharacter)
    {
        settle();
        QTest::keyClick(m_wizard->RichEditControl, AAtStart ? Qt::Key_Home : Qt::Key_End,
                        Qt::ControlModifier);
        settle();
        const int before = m_repaints;
        QElapsedTimer timer;
        timer.start();
        QTest::keyClicks(m_wizard->RichEditControl, QString(ACharacter));
        if (!waitForPaintedTiles(before, 10000))
            throw std::runtime_error("the keystroke was not painted");
        return double(timer.nsecsElapsed()) / 1e9;
    }

    // Ctrl+V of what the clipboard holds until it is painted; then undone (untimed), so the letter keeps
    // its length.
    double pasteAndUndo()
    {
        mv::OfficeEditor *editor = m_wizard->RichEditControl;
        settle();
        const int before = m_repaints;
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        if (!waitForPaintedTiles(before, 30000, true))
            throw std::runtime_error("the pasted pages were not painted");
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        settle();
        return elapsed;
    }

    // A change between page width and whole page until the page is painted whole at the new zoom.
    double zoomChange(bool AWholePage)
    {
        settle();
        const int before = m_repaints;
        QElapsedTimer timer;
        timer.start();
        if (AWholePage)
            m_wizard->acRTCZoomWholePageExecute();
        else
            m_wizard->acRTCZoomPageWidthExecute();
        if (!waitForPaintedTiles(before, 30000, true))
            throw std::runtime_error("the zoomed page was not painted");
        return double(timer.nsecsElapsed()) / 1e9;
    }

    void settle()
    {
        mv::OfficeEditor *editor = m_wizard->RichEditControl;
        if (!runEventLoopUntil([editor] { return !editor->isBusy(); }))
            throw std::runtime_error("the editor did not settle");
        QTest::qWait(30);
    }

    // Fertigstellen until the result file is in the outbox; a new wizard waits on its letter page after.
    double deliver()
    {
        const int filesBefore = int(QDir(outbox()).entryList(QDir::Files).size());
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(m_wizard->cmdFinish, Qt::LeftButton);
        if (!runEventLoopUntil([&] { return QDir(outbox()).entryList(QDir::Files).size() > filesBefore; }, 60000))
            throw std::runtime_error("no result file");
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        runEventLoopUntil([this] { return m_wizard.isNull(); }, 10000);
        newWizard();
        showLetter();
        return elapsed;
    }

private:
    QTemporaryDir m_dir;
    mv::TmodData *m_data = nullptr;
    QPointer<mv::TFeedbackWizardForm> m_wizard;
    std::unique_ptr<PaintCounter> m_paints;
    int m_repaints = 0;
    int m_paintsAtRepaint = 0;
};

std::unique_ptr<LetterPage> g_page;

LetterPage &page()
{
    if (!g_page)
        g_page = std::make_unique<LetterPage>();
    return *g_page;
}

void record(benchmark::State &state, const char *name, double elapsed)
{
    seconds[name].push_back(elapsed);
    state.SetIterationTime(elapsed);
}

// The editor's first screen of the letter as tile requests of the office.
std::vector<mv::PdfTileRequest> screenTiles()
{
    mv::OfficeEditor *editor = page().wizard()->RichEditControl;
    const QSize pixels = editor->viewport()->size();
    const double twipsPerPixel = 1440.0 / (editor->zoom() * editor->logicalDpiX());
    return {{pixels, QRect(0, 0, int(pixels.width() * twipsPerPixel), int(pixels.height() * twipsPerPixel))}};
}

// The office's own load of the letter: a bare helper with the program's kept profile, started until the
// office answers, then the same letter opened and its first screen painted. Answers both times.
std::pair<double, double> officeLoad(const QByteArray &ADocx, const std::vector<mv::PdfTileRequest> &AScreen)
{
    mv::PdfRendererOptions options = mv::testing::realHelperOptions();
    options.profileFolder = mv::keptOfficeProfilePath();
    mv::PdfRenderer renderer(options);
    QElapsedTimer timer;
    timer.start();
    renderer.waitUntilReady();
    const double loaded = double(timer.nsecsElapsed()) / 1e9;
    renderer.openSession(1, ADocx);
    const std::vector<QImage> tiles = renderer.paintTiles(AScreen);
    benchmark::DoNotOptimize(tiles.size());
    return {loaded, double(timer.nsecsElapsed()) / 1e9};
}

// ---- The first letter after the program's start ----------------------------------------------------------

// The X display the program is shown on; none when the platform was chosen.
mv::testing::XDisplay *g_display = nullptr;

// Return: "Weiter", the pages' default button, clicked at once. (Its Alt+W clicks it animated, 100 ms
// later, and presses meanwhile make no further click.)
constexpr xcb_keysym_t EnterKey = 0xff0d;

// The letter page's sign, "... view at <x>,<y> size <width>x<height>": the editor's view on the screen.
QRect signedView(const QByteArray &ALine)
{
    static const QRegularExpression pattern(QStringLiteral("view at (-?\\d+),(-?\\d+) size (\\d+)x(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(ALine));
    if (!match.hasMatch())
        throw std::runtime_error("the letter page's sign names no view: " + ALine.toStdString());
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                 match.captured(4).toInt());
}

// Whether the editor's view shows a letter: before the office's tiles it holds only the grey around the
// page and blank paper, nothing dark; a letter's screen of text makes more than one pixel in 200 dark.
bool showsLetter(const QImage &AView)
{
    qsizetype dark = 0;
    for (int y = 0; y < AView.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(AView.constScanLine(y));
        for (int x = 0; x < AView.width(); ++x)
            dark += qGray(line[x]) < 128;
    }
    return dark * 200 >= qsizetype(AView.width()) * AView.height();
}

// The program as the user starts it: the built executable with the typical letter as its pre-fill, shown on
// the X display, with the letter page's data folders (its database names the outbox) and the office profile
// the program keeps; the letter page's sign switched on.
class ProgramStart {
public:
    ProgramStart() : m_x(g_display->name())
    {
        page(); // the data folders and the database
        if (!m_folder.isValid())
            throw std::runtime_error("no temporary folder");
        QFile prefill(prefillFile());
        if (!prefill.open(QIODevice::WriteOnly) || prefill.write(typicalLetter) < 0)
            throw std::runtime_error("the pre-fill could not be written");
    }

    struct Times {
        double windowMapped;
        double letterShown;
    };

    // From the process start until the letter is painted in the program's window, and until its window was
    // mapped: the user on the letter page at once, by "Weiter" on each page as soon as the window is there.
    // At the sign the program is held and the screen read: it must show the letter. The program is ended
    // after, with its helper.
    Times letterAfterStart()
    {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        g_display->showIn(environment);
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("mv.app.letter.info=true"));
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(m_folder.path()); // no pre-fill, questionnaire or template of its own
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setReadChannel(QProcess::StandardError);
        m_x.discardEvents();
        QElapsedTimer timer;
        timer.start();
        program.start(QStringLiteral(MV_PROGRAM_PATH), {QStringLiteral("/v:") + prefillFile()});
        if (!program.waitForStarted(10000))
            throw std::runtime_error("the program did not start");
        const std::optional<mv::testing::XClient::Window> window =
            m_x.waitForWindowOf(program.processId(), QDeadlineTimer(60000));
        if (!window)
            throw std::runtime_error("the program showed no window");
        const double mapped = double(timer.nsecsElapsed()) / 1e9;
        m_x.movePointer(window->rect.center());
        m_x.focus(*window);
        for (int step = mv::TFeedbackWizardForm::PagePatient; step < mv::TFeedbackWizardForm::PagePublish;
             ++step)
            m_x.pressKeys({EnterKey});
        const QByteArray sign = mv::testing::waitForLine(
            program, [](const QByteArray &ALine) { return ALine.contains("letter on screen:"); },
            "the letter on screen", 120000);
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        ::kill(pid_t(program.processId()), SIGSTOP);
        m_view = signedView(sign);
        const QImage screen = m_x.grab(m_view);
        ::kill(pid_t(program.processId()), SIGCONT);
        mv::testing::endProgram(program);
        if (!showsLetter(screen))
            throw std::runtime_error("the program's window did not show the letter at its sign");
        return {mapped, elapsed};
    }

    // The editor's view of the last start, on the screen.
    QRect view() const { return m_view; }

private:
    QString prefillFile() const { return m_folder.filePath(QStringLiteral("content.json")); }

    QTemporaryDir m_folder;
    mv::testing::XClient m_x;
    QRect m_view;
};

// The first letter after the program's start, in turns with the office's own load of the same letter (which
// of the two goes first alternates): how much later than the office alone the user sees the letter.
void FirstLetterAfterStart(benchmark::State &state)
{
    if (!g_display) {
        state.SkipWithError("the program's start is measured on an X display: run without QT_QPA_PLATFORM");
        return;
    }
    ProgramStart start;
    mv::StopDocumentRenderer(); // the program's office takes the kept profile
    start.letterAfterStart();   // untimed: the program's files read once, and the size of its view
    // The same letter for the office (the pre-fill alone, no remarks) and its first screen in the size of the
    // program's view.
    mv::TFeedbackWizardForm *wizard = page().wizard();
    const QString remarks = wizard->memContent->toPlainText();
    const QSize size = wizard->size();
    wizard->memContent->clear();
    page().showLetter(); // the page laid out: its view's size is the editor's
    wizard->resize(size + start.view().size() - wizard->RichEditControl->viewport()->size());
    page().showLetter();
    const QByteArray docx = wizard->DocumentBytes();
    const std::vector<mv::PdfTileRequest> screen = screenTiles();
    mv::StopDocumentRenderer();
    for (auto _ : state) {
        const bool programFirst = seconds["first letter after start"].size() % 2 == 0;
        ProgramStart::Times program{};
        if (programFirst)
            program = start.letterAfterStart();
        const auto [loaded, shown] = officeLoad(docx, screen);
        if (!programFirst)
            program = start.letterAfterStart();
        const double letter = program.letterShown;
        record(state, "first letter after start", letter);
        seconds["program: window mapped"].push_back(program.windowMapped);
        seconds["office: started"].push_back(loaded);
        seconds["office: started, letter painted"].push_back(shown);
        seconds["first letter - office's own"].push_back(letter - shown);
        seconds["first letter / office's own"].push_back(letter / shown);
    }
    wizard->memContent->setPlainText(remarks);
    wizard->resize(size);
    mv::StartDocumentRenderer();
}

// The helper has loaded the office (the usual case: the user took longer than that to fill the pages).
void FirstLetterAfterHelperIsReady(benchmark::State &state)
{
    for (auto _ : state) {
        page().wizard()->SetActivePage(mv::TFeedbackWizardForm::PageContent);
        mv::StopDocumentRenderer();
        mv::StartDocumentRenderer();
        if (!runEventLoopUntil([] { return mv::DocumentRendererIdle(); }))
            throw std::runtime_error("the helper did not start");
        record(state, "first letter, office loaded", page().showLetter());
    }
}

// The warm page and its floor, the same letter opened and its first screen painted by a bare helper on this
// thread, in turns (which goes first alternates): each turn's ratio of the two.
void WarmLetterInTurns(benchmark::State &state)
{
    static mv::PdfRenderer renderer(mv::testing::realHelperOptions());
    page().showLetter(); // untimed: the helper is loaded and has opened the letter once
    const QByteArray docx = page().wizard()->DocumentBytes();
    const std::vector<mv::PdfTileRequest> screen = screenTiles();
    quint64 session = 1000;
    const auto bareOpenAndPaint = [&] {
        QElapsedTimer timer;
        timer.start();
        renderer.openSession(++session, docx);
        const std::vector<QImage> tiles = renderer.paintTiles(screen);
        benchmark::DoNotOptimize(tiles.size());
        return double(timer.nsecsElapsed()) / 1e9;
    };
    bareOpenAndPaint(); // untimed: loads the bare helper's office
    size_t turn = 0;
    for (auto _ : state) {
        mv::testing::inTurnOrder(turn++, 2, [&](size_t rival) {
            if (rival == 0)
                record(state, "warm letter shown", page().showLetter());
            else
                seconds["bare open and paint"].push_back(bareOpenAndPaint());
        });
    }
}

// A keystroke at the letter's start and one at its end (which goes first alternates), each until the
// changed line is painted: the office lays out from the changed line on, so the start may cost more.
void Keystroke(benchmark::State &state)
{
    if (!page().wizard()->RichEditControl->isReady())
        page().showLetter(); // untimed: when run alone
    const QString text = QStringLiteral("Die Behandlung wurde abgeschlossen und verlief ohne Beschwerden. ");
    int next = 0;
    size_t turn = 0;
    for (auto _ : state) {
        double both = 0;
        mv::testing::inTurnOrder(turn++, 2, [&](size_t place) {
            const bool atStart = place == 0;
            const double elapsed = page().keystrokeAt(atStart, text.at(next++ % text.size()));
            seconds[atStart ? "keystroke painted, letter's start" : "keystroke painted, letter's end"]
                .push_back(elapsed);
            both += elapsed;
        });
        state.SetIterationTime(both);
    }
}

void Fertigstellen(benchmark::State &state)
{
    for (auto _ : state)
        record(state, "Fertigstellen to result file", page().deliver());
}

// Lines of remarks that fill about count pages of the letter.
QString remarkLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count * 28; ++i)
        lines << QStringLiteral("Zeile %1: Beweglichkeit der Lendenwirbelsäule gebessert, Kraft und Ausdauer "
                                "nehmen zu.")
                     .arg(i + 1);
    return lines.join(QLatin1Char('\n'));
}

// Five pages of formatted text for the clipboard: headings, bold and italic runs, as HTML with its text.
QMimeData *fivePages()
{
    QString html = QStringLiteral("<html><body>");
    QString text;
    for (int page = 0; page < 5; ++page) {
        html += QStringLiteral("<h2>Abschnitt %1</h2>").arg(page + 1);
        text += QStringLiteral("Abschnitt %1\n").arg(page + 1);
        for (int line = 0; line < 40; ++line) {
            html += QStringLiteral("<p><b>Übung %1:</b> <i>dreimal täglich</i>, zehn Wiederholungen, "
                                   "langsam und ohne Schmerz.</p>")
                        .arg(line + 1);
            text += QStringLiteral("Übung %1: dreimal täglich, zehn Wiederholungen, langsam und ohne Schmerz.\n")
                        .arg(line + 1);
        }
    }
    auto *data = new QMimeData;
    data->setHtml(html + QStringLiteral("</body></html>"));
    data->setText(text);
    return data;
}

// On a letter of 20 pages, in turns whose order turns round: five keystrokes at its end, pasting five
// formatted pages, and a zoom change, each until painted.
void LongLetterInTurns(benchmark::State &state)
{
    mv::TFeedbackWizardForm *wizard = page().wizard();
    const QString remarks = wizard->memContent->toPlainText();
    wizard->memContent->setPlainText(remarkLines(20));
    page().showLetter();
    mv::OfficeEditor *editor = wizard->RichEditControl;
    // The view's pages: the office's document height over an A4 page and the gap between pages.
    seconds["long letter: pages"].push_back(std::round(editor->documentSize().height() / (16838.0 + 280.0)));
    const QString text = QStringLiteral("Die Behandlung wurde abgeschlossen und verlief ohne Beschwerden. ");
    int next = 0;
    int turn = 0;
    bool wholePage = true;
    // Where the slowest keystroke came: its turn, its place in the letter and among the five, and the part
    // before them.
    static constexpr std::array<const char *, 4> partNames = {"keystrokes", "paste and undo", "zoom change",
                                                              "letter shown"};
    size_t before = 3;
    struct {
        double seconds = -1;
        int turn = 0;
        int key = 0;
        bool atStart = false;
        size_t after = 0;
    } slowest;
    const std::array<std::function<void()>, 3> parts = {
        [&] {
            // Five at the letter's start and five at its end, the first place alternating.
            mv::testing::inTurnOrder(size_t(turn), 2, [&](size_t place) {
                const bool atStart = place == 0;
                for (int i = 0; i < 5; ++i) {
                    const double elapsed = page().keystrokeAt(atStart, text.at(next++ % text.size()));
                    seconds[atStart ? "long letter: keystroke painted, start"
                                    : "long letter: keystroke painted, end"]
                        .push_back(elapsed);
                    if (elapsed > slowest.seconds)
                        slowest = {elapsed, turn, i + 1, atStart, before};
                }
            });
        },
        [&] {
            QGuiApplication::clipboard()->setMimeData(fivePages());
            seconds["long letter: 5 pages pasted"].push_back(page().pasteAndUndo());
        },
        [&] {
            seconds["long letter: zoom change painted"].push_back(page().zoomChange(wholePage));
            wholePage = !wholePage;
        }};
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (size_t i = 0; i < parts.size(); ++i) {
            const size_t part = (size_t(turn) + i) % parts.size();
            parts[part]();
            before = part;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        ++turn;
    }
    if (slowest.seconds >= 0)
        std::printf(
            "long letter: slowest keystroke %.3f s, key %d at the letter's %s in turn %d, after the %s\n",
            slowest.seconds, slowest.key, slowest.atStart ? "start" : "end", slowest.turn + 1,
            partNames[slowest.after]);
    wizard->memContent->setPlainText(remarks);
}

BENCHMARK(FirstLetterAfterStart)->Apply([](auto *b) { manualTimeSettings(b, 6); });
BENCHMARK(FirstLetterAfterHelperIsReady)->Apply([](auto *b) { manualTimeSettings(b, 3); });
BENCHMARK(WarmLetterInTurns)->Apply([](auto *b) { manualTimeSettings(b, runs); });
BENCHMARK(Keystroke)->Apply([](auto *b) { manualTimeSettings(b, 30); });
BENCHMARK(Fertigstellen)->Apply([](auto *b) { manualTimeSettings(b, 8); });
BENCHMARK(LongLetterInTurns)->Apply([](auto *b) { manualTimeSettings(b, 12); });

} // namespace

int main(int argc, char **argv)
{
    // A display only when the platform is not chosen: a private Xvfb is started for none other.
    std::optional<mv::testing::XDisplay> display;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        display.emplace();
    g_display = display ? &*display : nullptr;
    mv::testing::prepareDisplayBenchEnvironment(g_display);
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    const std::vector<const mv::ModuleList *> modules = {&mv::platformModules(), &mv::baseModules(),
                                                         &mv::dataModules(),     &mv::formsModules(),
                                                         &mv::controlsModules(), &mv::appModules()};
    mv::startModules(modules);
    const int rc = mv::testing::runBenchmarks();

    std::printf("\nLetter page, medians in seconds:\n");
    for (const auto &[name, values] : seconds)
        std::printf("  %-42s %8.3f  (%zu runs)\n", name.c_str(), median(values), values.size());
    for (const char *name : {"keystroke painted, letter's start", "keystroke painted, letter's end",
                             "long letter: keystroke painted, start", "long letter: keystroke painted, end"})
        if (!seconds[name].empty())
            std::printf("  %s, 95th percentile: %8.3f\n", name, mv::testing::percentile(seconds[name], 0.95));
    std::printf(
        "  long letter: limits 0.050 for a keystroke's median, 0.100 for its 95th percentile, 1.000 for 5 "
        "pages pasted, 0.500 for a zoom change painted\n");
    // Each ratio of the turns' own: the measured case and its floor timed in the same turn.
    std::printf("\nIn turns, median (10th to 90th percentile of the turns):\n");
    const auto spread = [](const char *what, const std::vector<double> &values, const char *unit) {
        if (values.empty())
            return;
        const mv::testing::Spread s = mv::testing::spreadOf(values);
        std::printf("  %-52s %6.2f%s (%.2f to %.2f)\n", what, s.median, unit, s.low, s.high);
    };
    spread("warm letter / bare open and paint",
           mv::testing::turnRatios(seconds["warm letter shown"], seconds["bare open and paint"]), " x");
    spread("first letter after start / the office's own load", seconds["first letter / office's own"], " x");
    spread("first letter after start - the office's own load", seconds["first letter - office's own"], " s");
    mv::testing::printLoadAverage();
    g_page.reset();
    mv::stopModules();
    return rc;
}
