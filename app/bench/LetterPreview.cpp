// The letter page as the user meets it: the wizard filled with a typical letter enters its last page,
// fills the built-in template, has the office helper render it on its thread and shows the PDF. Measured
// from entering the page to the letter on screen, with the event loop running:
//   - the cold first preview: the helper just started (office still loading), and the first letter once
//     the helper reported it is ready;
//   - the warm preview (median of many);
//   - the parts of it: filling and saving the template, the helper's bare render of the same letter (and
//     of the office's very first document), and loading the PDF into the viewer.
// Prints the medians and the warm preview as a multiple of the bare render.
#include "app/AppModules.h"
#include "app/FeedbackWizardForm.h"
#include "app/bench/AppBenchSupport.h"
#include "app/modData.h"
#include "base/BaseModules.h"
#include "controls/ControlsModules.h"
#include "data/DataModules.h"
#include "forms/FormsModules.h"
#include "platform/pdf/PdfRenderer.h"
#include "platform/pdfview/PdfViewer.h"
#include "platform/rtl/Modules.h"
#include "platform/testing/BenchStats.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using mv::testing::manualTimeSettings;
using mv::testing::median;
using mv::testing::runEventLoopUntil;
using mv::testing::typicalLetter;

constexpr int runs = 15;

std::map<std::string, std::vector<double>> seconds;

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
        m_data = new mv::TmodData();
        m_wizard = new mv::TFeedbackWizardForm();
        m_wizard->LoadConfig();
        m_wizard->CreateQuestions(QString());
        m_wizard->PrepareValues(QString::fromUtf8(typicalLetter));
        m_wizard->memContent->setPlainText(
            QStringLiteral("Die Patientin führt das Heimübungsprogramm selbständig durch. Weitere "
                           "Behandlung nach Bedarf."));
        m_wizard->resize(1000, 800);
        m_wizard->show();
        m_wizard->SetActivePage(mv::TFeedbackWizardForm::PageContent);
    }
    ~LetterPage()
    {
        delete m_wizard.data();
        delete m_data;
    }

    mv::TFeedbackWizardForm *wizard() const { return m_wizard; }

    // From the answers page to the letter on screen; answers the seconds it took.
    double showLetter()
    {
        m_wizard->SetActivePage(mv::TFeedbackWizardForm::PageContent);
        QElapsedTimer timer;
        timer.start();
        m_wizard->SetActivePage(mv::TFeedbackWizardForm::PagePublish);
        if (!runEventLoopUntil([this] { return !m_wizard->PreviewBusy(); }))
            throw std::runtime_error("the preview did not arrive");
        const double elapsed = double(timer.nsecsElapsed()) / 1e9;
        if (!m_wizard->PreviewPDF().startsWith("%PDF-"))
            throw std::runtime_error("no preview: " + m_wizard->lblPreviewError->text().toStdString());
        return elapsed;
    }

private:
    QTemporaryDir m_dir;
    mv::TmodData *m_data = nullptr;
    QPointer<mv::TFeedbackWizardForm> m_wizard;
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

// The helper was just started (as at program start) and the user is at once on the last page.
void ColdPreviewRightAfterHelperStart(benchmark::State &state)
{
    for (auto _ : state) {
        mv::StopDocumentRenderer();
        mv::StartDocumentRenderer();
        record(state, "cold, office still loading", page().showLetter());
    }
}

// The helper has loaded the office (the usual case: the user took longer than that to fill the pages).
void FirstPreviewAfterHelperIsReady(benchmark::State &state)
{
    for (auto _ : state) {
        mv::StopDocumentRenderer();
        mv::StartDocumentRenderer();
        if (!runEventLoopUntil([] { return mv::DocumentRendererIdle(); }))
            throw std::runtime_error("the helper did not start");
        record(state, "first, office loaded", page().showLetter());
    }
}

void WarmPreview(benchmark::State &state)
{
    page().showLetter(); // untimed: the helper is loaded and has rendered once
    for (auto _ : state)
        record(state, "warm preview", page().showLetter());
}

// Filling, saving and showing without the office: a stand-in answers the PDF the helper made.
void FillSaveAndShowWithoutRendering(benchmark::State &state)
{
    const QByteArray pdf = page().wizard()->PreviewPDF();
    mv::SetDocumentRenderer([pdf](const QByteArray &) { return pdf; });
    for (auto _ : state)
        record(state, "fill, save, show", page().showLetter());
    mv::SetDocumentRenderer({});
}

void BareHelperRender(benchmark::State &state)
{
    mv::PdfRendererOptions options;
#ifdef MV_PDFHELPER_PATH
    options.helperPath = QStringLiteral(MV_PDFHELPER_PATH);
#endif
    static mv::PdfRenderer renderer(options);
    const QByteArray docx = page().wizard()->DocumentBytes();
    renderer.render(docx); // untimed: loads the office
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray pdf = renderer.render(docx);
        record(state, "bare helper render", double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(pdf.size());
    }
}

// The office's first document after it loaded (Word import, layout and PDF export still to load): what
// the first letter of a session would cost if the helper did not render a small document of its own first.
void BareHelperFirstDocument(benchmark::State &state)
{
    mv::PdfRendererOptions options;
#ifdef MV_PDFHELPER_PATH
    options.helperPath = QStringLiteral(MV_PDFHELPER_PATH);
#endif
    const QByteArray docx = page().wizard()->DocumentBytes();
    for (auto _ : state) {
        mv::PdfRenderer renderer(options);
        renderer.waitUntilReady(); // untimed: loads the office
        QElapsedTimer timer;
        timer.start();
        const QByteArray pdf = renderer.render(docx);
        record(state, "bare first document", double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(pdf.size());
    }
}

void ViewerLoad(benchmark::State &state)
{
    const QByteArray pdf = page().wizard()->PreviewPDF();
    mv::PdfViewer viewer;
    viewer.resize(900, 700);
    viewer.show();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!viewer.loadFromBytes(pdf))
            throw std::runtime_error("the viewer cannot read the PDF");
        QCoreApplication::processEvents(); // the first paint of the page
        record(state, "viewer load", double(timer.nsecsElapsed()) / 1e9);
    }
}

BENCHMARK(ColdPreviewRightAfterHelperStart)->Apply([](auto *b) { manualTimeSettings(b, 3); });
BENCHMARK(FirstPreviewAfterHelperIsReady)->Apply([](auto *b) { manualTimeSettings(b, 3); });
BENCHMARK(WarmPreview)->Apply([](auto *b) { manualTimeSettings(b, runs); });
BENCHMARK(BareHelperRender)->Apply([](auto *b) { manualTimeSettings(b, runs); });
BENCHMARK(BareHelperFirstDocument)->Apply([](auto *b) { manualTimeSettings(b, 3); });
BENCHMARK(FillSaveAndShowWithoutRendering)->Apply([](auto *b) { manualTimeSettings(b, runs); });
BENCHMARK(ViewerLoad)->Apply([](auto *b) { manualTimeSettings(b, runs); });

} // namespace

int main(int argc, char **argv)
{
    mv::testing::prepareBenchEnvironment();
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    const std::vector<const mv::ModuleList *> modules = {&mv::platformModules(), &mv::baseModules(),
                                                         &mv::dataModules(),     &mv::formsModules(),
                                                         &mv::controlsModules(), &mv::appModules()};
    mv::startModules(modules);
    int rc = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        rc = 1;
    }
    benchmark::Shutdown();

    std::printf("\nLetter page, medians in seconds:\n");
    for (const auto &[name, values] : seconds)
        std::printf("  %-28s %8.3f  (%zu runs)\n", name.c_str(), median(values), values.size());
    const double warm = median(seconds["warm preview"]);
    const double bare = median(seconds["bare helper render"]);
    if (warm > 0 && bare > 0)
        std::printf("  warm preview / bare render: %8.2f x\n", warm / bare);
    g_page.reset();
    mv::stopModules();
    return rc;
}
