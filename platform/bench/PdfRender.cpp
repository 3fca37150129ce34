// DOCX -> PDF: the kept-running LibreOfficeKit helper against two peers: one `soffice --convert-to pdf`
// process per document, and a kept-running office (`soffice --headless` listening on a pipe) that a
// kept-running Python UNO script asks to convert each document, the way a server converts on request.
// All three render the same two-page letter in turns (the order turning round each time), after one
// untimed warm-up each (the offices' load, the profiles' creation). Prints the medians, the ratios of
// the medians and the medians of each turn's ratios.
#include "platform/pdf/PdfRenderer.h"
#include "platform/testing/BenchRun.h"
#include "platform/testing/BenchStats.h"
#include "platform/tests/DocxFixture.h"
#include "platform/tests/RealOffice.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <stdexcept>

namespace {

using mv::testing::median;

constexpr int runs = 20;
// The peers get as long as the helper (realHelperOptions) to start and for each document: a new profile
// at a load average of 30 takes more than a minute.
constexpr int startLimitMs = 300000;
constexpr int documentLimitMs = 120000;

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

QByteArray readPdf(const QString &path)
{
    QFile pdf(path);
    if (!pdf.open(QIODevice::ReadOnly))
        throw std::runtime_error("no PDF written: " + path.toStdString());
    return pdf.readAll();
}

// The letter written into the work folder; answers its path.
QString writeLetter(const QTemporaryDir &work)
{
    const QString input = QDir(work.path()).filePath(QStringLiteral("letter.docx"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(letter()) != letter().size())
        throw std::runtime_error("cannot write the letter");
    return input;
}

QString profileArgument(const QTemporaryDir &work)
{
    return QStringLiteral("-env:UserInstallation=file://") + work.path() + QStringLiteral("/profile");
}

// One soffice process per document, with a private profile (without it a running office takes the
// job over and the command returns at once).
class CommandLine {
public:
    QByteArray convert()
    {
        const QString input = writeLetter(m_work);
        const QString output = QDir(m_work.path()).filePath(QStringLiteral("letter.pdf"));
        QFile::remove(output);
        QProcess soffice;
        soffice.setStandardErrorFile(QProcess::nullDevice());
        soffice.setStandardOutputFile(QProcess::nullDevice());
        soffice.start(QStringLiteral("soffice"),
                      {QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                       profileArgument(m_work), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                       QStringLiteral("--outdir"), m_work.path(), input});
        if (!soffice.waitForFinished(startLimitMs) || soffice.exitCode() != 0)
            throw std::runtime_error("soffice failed");
        return readPdf(output);
    }

private:
    QTemporaryDir m_work;
};

// The converting script: connects to the listening office, then for each input path read from standard
// input loads the document hidden, stores it as PDF beside it and answers "done" (or "failed <why>").
const char *const ConvertScript = R"(
import sys, time, uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p

local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext('com.sun.star.bridge.UnoUrlResolver', local)
deadline = time.monotonic() + float(sys.argv[2])
while True:
    try:
        context = resolver.resolve('uno:pipe,name=' + sys.argv[1] + ';urp;StarOffice.ComponentContext')
        break
    except NoConnectException:
        if time.monotonic() > deadline:
            print('failed no office after ' + sys.argv[2] + ' s', flush=True)
            sys.exit(1)
        time.sleep(0.1)
desktop = context.ServiceManager.createInstanceWithContext('com.sun.star.frame.Desktop', context)
print('ready', flush=True)
for line in sys.stdin:
    path = line.strip()
    try:
        document = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path), '_blank', 0,
                                                (prop('Hidden', True),))
        document.storeToURL(uno.systemPathToFileUrl(path[:-5] + '.pdf'),
                            (prop('FilterName', 'writer_pdf_Export'),))
        document.close(True)
        print('done', flush=True)
    except Exception as e:
        print('failed ' + str(e).replace('\n', ' '), flush=True)
)";

// A kept-running office listening on a pipe of its own, and the kept-running script that asks it to
// convert.
class KeptRunningOffice {
public:
    KeptRunningOffice()
    {
        const QString pipe = QStringLiteral("mvbench%1").arg(QCoreApplication::applicationPid());
        m_office.setStandardErrorFile(QProcess::nullDevice());
        m_office.setStandardOutputFile(QProcess::nullDevice());
        m_office.start(QStringLiteral("soffice"),
                       {QStringLiteral("--headless"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                        QStringLiteral("--nodefault"), profileArgument(m_work),
                        QStringLiteral("--accept=pipe,name=") + pipe + QStringLiteral(";urp;")});
        if (!m_office.waitForStarted())
            throw std::runtime_error("soffice did not start");
        m_script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's own Python, where python3-uno puts its module.
        m_script.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-c"), QString::fromUtf8(ConvertScript), pipe,
                        QString::number(startLimitMs / 1000)});
        const QByteArray answer = readAnswer(startLimitMs);
        if (answer != "ready") {
            stop();
            throw std::runtime_error(
                "the office's converting script did not connect (python3-uno missing?): " +
                answer.toStdString());
        }
    }
    ~KeptRunningOffice() { stop(); }

    QByteArray convert()
    {
        const QString input = writeLetter(m_work);
        const QString output = QDir(m_work.path()).filePath(QStringLiteral("letter.pdf"));
        QFile::remove(output);
        m_script.write(QFile::encodeName(input) + '\n');
        const QByteArray answer = readAnswer(documentLimitMs);
        if (answer != "done")
            throw std::runtime_error("the kept-running office failed: " + answer.toStdString());
        return readPdf(output);
    }

private:
    void stop()
    {
        m_script.closeWriteChannel();
        if (!m_script.waitForFinished(10000))
            m_script.kill();
        m_office.terminate();
        if (!m_office.waitForFinished(10000))
            m_office.kill();
    }

    // The script's next line; an office or script that ended is not waited for.
    QByteArray readAnswer(int limitMs)
    {
        const QDeadlineTimer deadline(limitMs);
        while (!m_script.canReadLine()) {
            if (m_office.state() == QProcess::NotRunning)
                return "the office ended with code " + QByteArray::number(m_office.exitCode());
            if (m_script.state() == QProcess::NotRunning && m_script.bytesAvailable() == 0)
                return "the script ended";
            if (deadline.hasExpired())
                return "no answer within " + QByteArray::number(limitMs / 1000) + " s";
            m_script.waitForReadyRead(1000);
        }
        return m_script.readLine().trimmed();
    }

    QTemporaryDir m_work;
    QProcess m_office;
    QProcess m_script;
};

// The three ways, named for the report; each turn runs all three, starting one further on each time.
struct Way {
    const char *name;
    std::function<QByteArray()> convert;
    std::vector<double> seconds;
};
std::array<Way, 3> *g_ways = nullptr; // once they were started

std::array<Way, 3> &ways()
{
    static mv::PdfRenderer renderer(mv::testing::realHelperOptions());
    static CommandLine commandLine;
    static KeptRunningOffice office;
    static std::array<Way, 3> all{
        Way{"kept-running helper (LibreOfficeKit)", [] { return renderer.render(letter()); }, {}},
        Way{"soffice --convert-to pdf per document", [] { return commandLine.convert(); }, {}},
        Way{"kept-running soffice, asked through UNO", [] { return office.convert(); }, {}}};
    g_ways = &all;
    return all;
}

void OfficesInTurns(benchmark::State &state)
{
    std::array<Way, 3> &all = ways();
    for (Way &way : all) { // warm-up, untimed
        const int pages = pageCount(way.convert());
        if (pages < 2)
            throw std::runtime_error(std::string(way.name) + " rendered no two-page letter");
    }
    int turn = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < all.size(); ++i) {
            Way &way = all[(size_t(turn) + i) % all.size()];
            QElapsedTimer timer;
            timer.start();
            const QByteArray pdf = way.convert();
            way.seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
            benchmark::DoNotOptimize(pdf.size());
        }
        state.SetIterationTime(all[0].seconds.back());
        ++turn;
    }
}

BENCHMARK(OfficesInTurns)->Iterations(runs)->UseManualTime()->Unit(benchmark::kMillisecond);

// The median over the turns of one way's time over the helper's.
double turnRatio(const Way &way, const Way &helper)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < way.seconds.size() && i < helper.seconds.size(); ++i)
        ratios.push_back(way.seconds[i] / helper.seconds[i]);
    return median(ratios);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int rc = mv::testing::runBenchmarks();
    if (!g_ways)
        return rc;
    const std::array<Way, 3> &all = *g_ways;
    std::printf("\nSame two-page letter, %d turns (medians):\n", runs);
    for (const Way &way : all)
        std::printf("  %-42s %8.3f s\n", way.name, median(way.seconds));
    for (size_t i = 1; i < all.size(); ++i)
        if (median(all[0].seconds) > 0)
            std::printf("  %-42s %8.1f x helper (median of turns' ratios %.1f x)\n", all[i].name,
                        median(all[i].seconds) / median(all[0].seconds), turnRatio(all[i], all[0]));
    mv::testing::printLoadAverage();
    return rc;
}
