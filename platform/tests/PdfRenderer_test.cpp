#include "platform/pdf/BackgroundPdfRenderer.h"
#include "platform/pdf/PdfRenderer.h"
#include "platform/richedit/DocxDocument.h"
#include "platform/tests/DocxFixture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <functional>
#include <sys/types.h>

using namespace mv;
using namespace mv::testing;

namespace {

PdfRendererOptions helperOptions()
{
    PdfRendererOptions options;
    options.helperPath = QStringLiteral(MV_PDFHELPER_PATH);
    return options;
}

const std::vector<std::pair<QString, QString>> values = {
    {QStringLiteral("THERAPEUT"), QStringLiteral("Anna Berger")},
    {QStringLiteral("BERUFSBEZEICHNUNG"), QStringLiteral("Physiotherapeutin")},
    {QStringLiteral("ARZT_NAME"), QStringLiteral("Dr. Karl Huber")},
    {QStringLiteral("ARZT_STRASSE"), QStringLiteral("Hauptstraße 1")},
    {QStringLiteral("ARZT_PLZORT"), QStringLiteral("1010 Wien")},
    {QStringLiteral("PATIENT"), QStringLiteral("Max Muster")},
    {QStringLiteral("VON"), QStringLiteral("01.02.2024")},
    {QStringLiteral("BIS"), QStringLiteral("15.03.2024")},
    {QStringLiteral("DIAGNOSE"), QStringLiteral("Lumbalgie")},
    {QStringLiteral("INHALT"), QStringLiteral("Befund gut")},
};

// The letter fixture filled in every part, titled and set to A4 as the letter page does.
QByteArray filledLetter()
{
    DocxDocument doc;
    doc.loadFromBytes(letterTemplate());
    for (DocxTextPart part : doc.parts()) {
        for (const auto &[name, value] : values)
            part.replaceAll(QLatin1Char('{') + name + QLatin1Char('}'), value);
    }
    doc.setTitle(QStringLiteral("Rückmeldeformular"));
    doc.setPageSetup(DocxPageSetup());
    return doc.saveToBytes();
}

QByteArray simpleDocument(const QByteArray &text)
{
    return docxPackage(documentXml("<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"));
}

struct PdfText {
    int pages = 0;
    QString text;
    QString title;
    QSizeF firstPageSize;
};

PdfText readPdf(const QByteArray &pdf)
{
    PdfText result;
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready)
        return result;
    result.pages = document.pageCount();
    for (int page = 0; page < document.pageCount(); ++page)
        result.text += document.getAllText(page).text() + QLatin1Char('\n');
    result.title = document.metaData(QPdfDocument::MetaDataField::Title).toString();
    result.firstPageSize = document.pagePointSize(0);
    return result;
}

} // namespace

TEST(PdfRenderer, FilledLetterRendersWithEveryValueAndNoPlaceholder)
{
    PdfRenderer renderer(helperOptions());
    renderer.warmUp();
    EXPECT_TRUE(renderer.isRunning());
    const QByteArray pdf = renderer.render(filledLetter());
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    const PdfText read = readPdf(pdf);
    EXPECT_EQ(read.pages, 3); // first, even and default headers and footers each printed once
    for (const auto &[name, value] : values)
        EXPECT_TRUE(read.text.contains(value)) << value.toStdString() << " missing in\n"
                                               << read.text.toStdString();
    EXPECT_FALSE(read.text.contains(QLatin1Char('{'))) << read.text.toStdString();
    EXPECT_FALSE(read.text.contains(QLatin1Char('}'))) << read.text.toStdString();
    EXPECT_EQ(read.title, QStringLiteral("Rückmeldeformular"));
    EXPECT_NEAR(read.firstPageSize.width(), 595.3, 1.0); // A4 in points
    EXPECT_NEAR(read.firstPageSize.height(), 841.9, 1.0);
}

// The program warms the helper up at start and needs it much later, with the event loop running all the
// while: the helper's start message then already sits in the process's buffer when the document comes.
TEST(PdfRenderer, FirstDocumentLongAfterTheWarmUpWithTheEventLoopRunning)
{
    PdfRendererOptions options = helperOptions();
    options.startTimeoutMs = 40000;
    PdfRenderer renderer(options);
    renderer.warmUp();
    QTest::qWait(15000); // longer than the office takes to load
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(readPdf(renderer.render(simpleDocument("später"))).text.contains(QStringLiteral("später")));
    EXPECT_LT(timer.elapsed(), 15000); // no wait for a start message that has long arrived
}

// The background renderer: the office loads and renders on its own thread; the answers come through the
// event loop of the asking thread, which keeps running meanwhile.
TEST(PdfRenderer, BackgroundRendererAnswersThroughTheEventLoop)
{
    BackgroundPdfRenderer renderer(helperOptions());
    renderer.warmUp();
    QObject receiver;
    struct Answer {
        bool done = false;
        QByteArray pdf;
        QString error;
        bool onMainThread = false;
    };
    const auto ask = [&](const QByteArray &docx, Answer &answer, QObject *to) {
        return renderer.renderAsync(docx, to, [&answer](const QByteArray &pdf, const QString &error) {
            answer = Answer{true, pdf, error, QThread::currentThread() == qApp->thread()};
        });
    };

    Answer first;
    Answer broken;
    Answer cancelled;
    Answer orphaned;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    sinceTick.start();
    ticker.start(10);
    ask(simpleDocument("Erster Brief"), first, &receiver);
    ask("kein DOCX", broken, &receiver);
    renderer.cancel(ask(simpleDocument("abgebrochen"), cancelled, &receiver));
    auto *gone = new QObject();
    ask(simpleDocument("verwaist"), orphaned, gone);
    delete gone;
    EXPECT_GT(renderer.pendingCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.pendingCount() == 0; }, 120000));
    QTest::qWait(50); // the last answers travel through the event loop
    ticker.stop();

    EXPECT_LT(longestGap, 1000); // loading the office took seconds, the event loop never waited
    ASSERT_TRUE(first.done);
    EXPECT_TRUE(first.onMainThread);
    EXPECT_TRUE(first.error.isEmpty()) << first.error.toStdString();
    EXPECT_TRUE(readPdf(first.pdf).text.contains(QStringLiteral("Erster Brief")));
    ASSERT_TRUE(broken.done);
    EXPECT_TRUE(broken.pdf.isEmpty());
    EXPECT_TRUE(broken.error.contains(QStringLiteral("Das Dokument kann nicht gelesen werden")))
        << broken.error.toStdString();
    EXPECT_FALSE(cancelled.done);
    EXPECT_FALSE(orphaned.done);

    // The blocking form on the same thread and helper.
    EXPECT_TRUE(
        readPdf(renderer.render(simpleDocument("Gewartet"))).text.contains(QStringLiteral("Gewartet")));
    EXPECT_THROW(renderer.render("kein DOCX"), EPdfRenderError);
}

TEST(PdfRenderer, RecoversWhenTheHelperIsKilledBetweenDocuments)
{
    PdfRenderer renderer(helperOptions());
    EXPECT_TRUE(
        readPdf(renderer.render(simpleDocument("Erstes Dokument"))).text.contains(QStringLiteral("Erstes")));
    const qint64 first = renderer.helperProcessId();
    ASSERT_GT(first, 0);
    ::kill(pid_t(first), SIGKILL);
    EXPECT_TRUE(readPdf(renderer.render(simpleDocument("Zweites Dokument")))
                    .text.contains(QStringLiteral("Zweites")));
    EXPECT_NE(renderer.helperProcessId(), first);
    EXPECT_TRUE(readPdf(renderer.render(simpleDocument("Drittes Dokument")))
                    .text.contains(QStringLiteral("Drittes")));
}

TEST(PdfRenderer, AHangingHelperRunsIntoTheTimeLimitAndIsReplaced)
{
    PdfRendererOptions options = helperOptions();
    options.documentTimeoutMs = 8000;
    PdfRenderer renderer(options);
    ASSERT_FALSE(renderer.render(simpleDocument("vorher")).isEmpty());
    const qint64 first = renderer.helperProcessId();
    ::kill(pid_t(first), SIGSTOP);
    try {
        renderer.render(simpleDocument("hängt"));
        ADD_FAILURE() << "no exception";
    } catch (const EPdfRenderError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Zeitlimit"))) << e.message().toStdString();
    }
    EXPECT_TRUE(readPdf(renderer.render(simpleDocument("nachher"))).text.contains(QStringLiteral("nachher")));
    EXPECT_NE(renderer.helperProcessId(), first);
}

TEST(PdfRenderer, FailuresAreErrorsTheCallerSees)
{
    PdfRenderer renderer(helperOptions());
    // Not a package at all: refused before it reaches the office.
    EXPECT_THROW(renderer.render("plain text, no DOCX"), EPdfRenderError);
    EXPECT_THROW(renderer.render(QByteArray()), EPdfRenderError);
    // A ZIP the office cannot load as a document; the helper stays usable.
    try {
        renderer.render(zipBytes({{QStringLiteral("notes.bin"), QByteArray(100, '\x01')}}));
        ADD_FAILURE() << "no exception";
    } catch (const EPdfRenderError &e) {
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_TRUE(readPdf(renderer.render(simpleDocument("weiter"))).text.contains(QStringLiteral("weiter")));

    PdfRendererOptions missing = helperOptions();
    missing.helperPath = QStringLiteral("/nonexistent/mvpdfhelper");
    PdfRenderer noHelper(missing);
    EXPECT_THROW(noHelper.render(simpleDocument("x")), EPdfRenderError);

    PdfRendererOptions noOffice = helperOptions();
    noOffice.officePath = QStringLiteral("/nonexistent/libreoffice/program");
    PdfRenderer withoutOffice(noOffice);
    try {
        withoutOffice.render(simpleDocument("x"));
        ADD_FAILURE() << "no exception";
    } catch (const EPdfRenderError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("LibreOffice"))) << e.message().toStdString();
    }
}

TEST(PdfRenderer, LinkedPicturesAreNotFetched)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/logo.png";
    const QByteArray picture =
        "<w:p><w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent "
        "cx=\"952500\" "
        "cy=\"952500\"/><wp:docPr id=\"1\" name=\"Bild 1\"/><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic "
        "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr "
        "id=\"1\" "
        "name=\"logo.png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:link=\"rIdImg\"/><a:stretch>"
        "<a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
        "cx=\"952500\" "
        "cy=\"952500\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r><w:r><w:t>Mit Bild</w:t></w:r></w:p>";
    const QByteArray docx =
        docxPackage(documentXml(picture), {},
                    "<Relationship Id=\"rIdImg\" Type=\"http://schemas.openxmlformats.org/"
                    "officeDocument/2006/relationships/image\" Target=\"" +
                        url + "\" TargetMode=\"External\"/>");
    PdfRenderer renderer(helperOptions());
    EXPECT_TRUE(readPdf(renderer.render(docx)).text.contains(QStringLiteral("Mit Bild")));
    EXPECT_FALSE(server.waitForNewConnection(500));
}

TEST(PdfRenderer, RenderToFileWritesTheWholePdf)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PdfRenderer renderer(helperOptions());
    const QString fileName = dir.filePath(QStringLiteral("Rückmeldung.pdf"));
    renderer.renderToFile(simpleDocument("Export"), fileName);
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(readPdf(file.readAll()).text.contains(QStringLiteral("Export")));
    EXPECT_THROW(renderer.renderToFile(simpleDocument("x"), dir.filePath(QStringLiteral("fehlt/x.pdf"))),
                 EPdfRenderError);
}

namespace {

// The profile folder the helper of a renderer was started with (its second argument).
QString helperProfile(const PdfRenderer &renderer)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(renderer.helperProcessId()));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> arguments = cmdline.readAll().split('\0');
    return arguments.size() > 2 ? QFile::decodeName(arguments[2]) : QString();
}

void writeGarbage(const QString &fileName, qsizetype size)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7919 + 13) % 251);
    file.write(bytes);
}

} // namespace

// The office profile kept across runs: a letter renders whatever an earlier run or a crash left in its
// place, and the profile is there, private, for the next run.
TEST(PdfRenderer, AKeptProfileInAnyStateStillRendersTheLetter)
{
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    const QString kept = cache.filePath(QStringLiteral("tvsurvey/officeprofile"));
    const struct {
        const char *name;
        std::function<void()> prepare;
    } cases[] = {
        {"none yet", [] {}},
        {"kept from the run before", [] {}},
        {"garbage in the office's files",
         [&] {
             for (const char *file : {"user/registrymodifications.xcu", "user/extensions/buildid",
                                      "user/config/soffice.cfg/modules/swriter/menubar/menubar.xml",
                                      "user/uno_packages/cache/registry/com.sun.star.comp.deployment.bundle."
                                      "PackageRegistryBackend/backenddb.xml",
                                      "user/.lock"})
                 writeGarbage(kept + QLatin1Char('/') + QLatin1String(file), 3000);
         }},
        {"a garbage file in the folder's place",
         [&] {
             QDir(kept).removeRecursively();
             writeGarbage(kept, 500);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        PdfRendererOptions options = helperOptions();
        options.profileFolder = kept;
        PdfRenderer renderer(options);
        const PdfText read = readPdf(renderer.render(filledLetter()));
        EXPECT_TRUE(read.text.contains(QStringLiteral("Dr. Karl Huber"))) << read.text.toStdString();
        EXPECT_EQ(helperProfile(renderer), kept);
        const QFileInfo profile(kept);
        EXPECT_TRUE(profile.isDir());
        EXPECT_EQ(profile.permissions() & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    EXPECT_TRUE(QFileInfo(kept + QStringLiteral("/user")).isDir()) << "the office's profile stays for the next run";
}

// Two programs at once never share the profile: the second renders with a private one, and the kept one is
// free again when the first is done.
TEST(PdfRenderer, AKeptProfileServesOneRendererAtATime)
{
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    PdfRendererOptions options = helperOptions();
    options.profileFolder = cache.filePath(QStringLiteral("officeprofile"));
    auto first = std::make_unique<PdfRenderer>(options);
    PdfRenderer second(options);
    EXPECT_TRUE(readPdf(first->render(simpleDocument("erstes"))).text.contains(QStringLiteral("erstes")));
    EXPECT_TRUE(readPdf(second.render(simpleDocument("zweites"))).text.contains(QStringLiteral("zweites")));
    EXPECT_EQ(helperProfile(*first), options.profileFolder);
    const QString secondProfile = helperProfile(second);
    EXPECT_FALSE(secondProfile.isEmpty());
    EXPECT_NE(secondProfile, options.profileFolder);

    first.reset();
    PdfRenderer third(options);
    EXPECT_TRUE(readPdf(third.render(simpleDocument("drittes"))).text.contains(QStringLiteral("drittes")));
    EXPECT_EQ(helperProfile(third), options.profileFolder);
}
