// DOCX -> PDF: the kept-running LibreOfficeKit helper against one `soffice --convert-to pdf` process per
// document. Both render the same two-page letter 20 times, after one untimed warm-up each (the helper's
// office load, the command line's profile creation). Prints both medians and their ratio.
#include "platform/pdf/PdfRenderer.h"
#include "platform/testing/BenchStats.h"
#include "platform/tests/DocxFixture.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

using mv::testing::median;

constexpr int runs = 20;

std::vector<double> helperSeconds;
std::vector<double> commandLineSeconds;

QByteArray twoPageLetter()
{
    using namespace mv::testing;
    QByteArray body =
        "<w:p><w:r><w:t>Dr. Karl Huber</w:t></w:r></w:p><w:p><w:r><w:t>Hauptstraße 1</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>1010 Wien</w:t></w:r></w:p><w:p><w:r><w:rPr><w:b/><w:sz w:val=\"28\"/>"
        "</w:rPr><w:t>Physiotherapeutischer Bericht</w:t></w:r></w:p>";
    for (int i = 1; i <= 38; ++i) {
        body += "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"4320\"/></w:tabs></w:pPr><w:r><w:t "
                "xml:space=\"preserve\">Frage " +
                QByteArray::number(i) +
                ": Beweglichkeit der Lendenwirbelsäule im Verlauf der Behandlung beurteilt</w:t><w:tab/>"
                "<w:t>deutlich gebessert, weitere Übungen für zu Hause empfohlen.</w:t></w:r></w:p>";
    }
    body +=
        "<w:p><w:r><w:t>Mit freundlichen Grüßen</w:t></w:r></w:p><w:p><w:r><w:t>Anna Berger</w:t></w:r></w:p>"
        "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdX1\"/><w:pgSz w:w=\"11906\" "
        "w:h=\"16838\"/>"
        "<w:pgMar w:top=\"1417\" w:right=\"1417\" w:bottom=\"1134\" w:left=\"1417\" w:header=\"360\" "
        "w:footer=\"360\" w:gutter=\"0\"/></w:sectPr>";
    return docxPackage(documentXml(body),
                       {{QStringLiteral("header1.xml"),
                         headerXml("hdr", "<w:p><w:r><w:t>Anna Berger – Physiotherapeutin</w:t></w:r></w:p>"),
                         "header", headerType()}});
}

const QByteArray &letter()
{
    static const QByteArray bytes = twoPageLetter();
    return bytes;
}

int pageCount(const QByteArray &pdf)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    return document.pageCount();
}

mv::PdfRendererOptions helperOptions()
{
    mv::PdfRendererOptions options;
#ifdef MV_PDFHELPER_PATH
    options.helperPath = QStringLiteral(MV_PDFHELPER_PATH);
#endif
    return options;
}

void KeptRunningHelper(benchmark::State &state)
{
    static mv::PdfRenderer renderer(helperOptions());
    static const int pages = pageCount(renderer.render(letter())); // warm-up: loads the office
    state.counters["pages"] = pages;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray pdf = renderer.render(letter());
        helperSeconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(pdf.size());
    }
}

// One soffice process per document, with a private profile (without it a running office takes the
// job over and the command returns at once).
QByteArray convertWithCommandLine(const QTemporaryDir &work)
{
    const QString input = QDir(work.path()).filePath(QStringLiteral("letter.docx"));
    const QString output = QDir(work.path()).filePath(QStringLiteral("letter.pdf"));
    QFile::remove(output);
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(letter()) != letter().size())
        throw std::runtime_error("cannot write the letter");
    file.close();
    QProcess soffice;
    soffice.setStandardErrorFile(QProcess::nullDevice());
    soffice.setStandardOutputFile(QProcess::nullDevice());
    soffice.start(QStringLiteral("soffice"),
                  {QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                   QStringLiteral("-env:UserInstallation=file://") + work.path() + QStringLiteral("/profile"),
                   QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"),
                   work.path(), input});
    if (!soffice.waitForFinished(120000) || soffice.exitCode() != 0)
        throw std::runtime_error("soffice failed");
    QFile pdf(output);
    if (!pdf.open(QIODevice::ReadOnly))
        throw std::runtime_error("soffice wrote no PDF");
    return pdf.readAll();
}

void CommandLinePerDocument(benchmark::State &state)
{
    static QTemporaryDir work;
    static const int pages = pageCount(convertWithCommandLine(work)); // warm-up: creates the profile
    state.counters["pages"] = pages;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray pdf = convertWithCommandLine(work);
        commandLineSeconds.push_back(double(timer.nsecsElapsed()) / 1e9);
        benchmark::DoNotOptimize(pdf.size());
    }
}

BENCHMARK(KeptRunningHelper)
    ->Iterations(1)
    ->Repetitions(runs)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CommandLinePerDocument)
    ->Iterations(1)
    ->Repetitions(runs)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double helper = median(helperSeconds);
    const double commandLine = median(commandLineSeconds);
    std::printf("\nSame two-page letter, %d runs each (medians):\n", runs);
    std::printf("  kept-running helper (LibreOfficeKit): %8.3f s\n", helper);
    std::printf("  soffice --convert-to pdf per document: %8.3f s\n", commandLine);
    if (helper > 0)
        std::printf("  ratio command line / helper:           %8.1f x\n", commandLine / helper);
    return 0;
}
