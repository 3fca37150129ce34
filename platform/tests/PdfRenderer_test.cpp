#include "platform/pdf/BackgroundPdfRenderer.h"
#include "platform/pdf/OfficeHelperProtocol.h"
#include "platform/pdf/PdfRenderer.h"
#include "platform/richedit/DocxDocument.h"
#include "platform/tests/DocxFixture.h"
#include "platform/tests/RealOffice.h"
#include "platform/tests/StandInHelper.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/types.h>
#include <unistd.h>

using namespace mv;
using namespace mv::testing;

namespace {

// A stand-in for the helper that speaks its frames (a kind byte, a 32-bit big-endian length, the payload)
// and behaves as told, so that the time limits are tested against a helper made to hang instead of
// against the office racing the clock:
//   "answer"            says it is ready at once, touches <marker>.ready, answers every document with a
//                       fixed PDF text;
//   "never-ready"       never says it is ready;
//   "hang-on-document"  says it is ready, takes the document and never answers;
//   "first-hangs"       "hang-on-document" the first time it is started, "answer" every later time;
//   "slow-start:<s>"    "answer" after <s> seconds;
//   "dies-at-start:<how>", "dies-on-document:<how>"
//                       ends before it says it is ready, or on the first frame after: "exit" with code 3,
//                       "crash" killed by a signal.
const char *FakeHelperScript = R"PY(#!/usr/bin/python3
import os, signal, sys, time
behaviour, marker = sys.argv[0] + '.behaviour', sys.argv[0] + '.marker'
behaviour = open(behaviour).read().strip()
out, into = sys.stdout.buffer, sys.stdin.buffer
def send(kind, payload=b''):
    out.write(kind + len(payload).to_bytes(4, 'big') + payload)
    out.flush()
def frame():
    head = into.read(5)
    if len(head) < 5:
        sys.exit(0)
    return head[:1], into.read(int.from_bytes(head[1:5], 'big'))
if behaviour == 'first-hangs':
    behaviour = 'answer' if os.path.exists(marker) else 'hang-on-document'
    open(marker, 'a').close()
if behaviour == 'never-ready':
    time.sleep(3600)
if behaviour.startswith('slow-start:'):
    time.sleep(float(behaviour.split(':')[1]))
    behaviour = 'answer'
def die():
    out.flush()
    if behaviour.endswith(':crash'):
        os.kill(os.getpid(), signal.SIGKILL)
    sys.exit(3)
if behaviour.startswith('dies-at-start:'):
    die()
send(b'H')
open(marker + '.ready', 'a').close()
if behaviour == 'hang-on-document':
    frame()
    time.sleep(3600)
if behaviour.startswith('dies-on-document:'):
    frame()
    die()
while True:
    kind, data = frame()
    if kind == b'Q':
        sys.exit(0)
    send(b'O', b'%PDF-1.4 stand-in')
)PY";

class FakeHelper : public StandInHelper {
public:
    explicit FakeHelper(const char *behaviour) : StandInHelper(FakeHelperScript, behaviour) {}
    bool saidReady() const { return QFile::exists(program() + QStringLiteral(".marker.ready")); }
};

bool processGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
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
    PdfRenderer renderer(realHelperOptions());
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
// Waiting for it once more would last until the start limit (20 s here); the stand-in answers at once.
TEST(PdfRenderer, FirstDocumentLongAfterTheWarmUpWithTheEventLoopRunning)
{
    FakeHelper helper("answer");
    PdfRenderer renderer(helper.options(20000, 20000));
    renderer.warmUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return helper.saidReady(); }, 60000));
    QTest::qWait(300); // the event loop takes the start message in
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(renderer.render(simpleDocument("später")), QByteArray("%PDF-1.4 stand-in"));
    EXPECT_LT(timer.elapsed(), 10000);
}

// The background renderer: the office loads and renders on its own thread; the answers come through the
// event loop of the asking thread, which keeps running meanwhile.
TEST(PdfRenderer, BackgroundRendererAnswersThroughTheEventLoop)
{
    BackgroundPdfRenderer renderer(realHelperOptions());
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
    ask(simpleDocument("Erster Brief"), first, &receiver);
    ask("kein DOCX", broken, &receiver);
    renderer.cancel(ask(simpleDocument("abgebrochen"), cancelled, &receiver));
    auto *gone = new QObject();
    ask(simpleDocument("verwaist"), orphaned, gone);
    delete gone;
    EXPECT_GT(renderer.pendingCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return renderer.pendingCount() == 0; }, 600000));
    QTest::qWait(50); // the last answers travel through the event loop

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
    PdfRenderer renderer(realHelperOptions());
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

// While the helper starts on the render thread, the asking thread's event loop keeps running: the
// stand-in takes 3 s to say it is ready, and no gap between two ticks of a 10 ms timer comes near that.
TEST(PdfRenderer, BackgroundRendererKeepsTheEventLoopRunningWhileTheHelperStarts)
{
    FakeHelper helper("slow-start:3");
    BackgroundPdfRenderer renderer(helper.options(60000, 60000));
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    QObject receiver;
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start(10);
    renderer.renderAsync(simpleDocument("Brief"), &receiver,
                         [&](const QByteArray &pdf, const QString &) { answer = pdf; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.isEmpty(); }, 60000));
    ticker.stop();
    EXPECT_EQ(answer, QByteArray("%PDF-1.4 stand-in"));
    EXPECT_GE(clock.elapsed(), 3000);
    EXPECT_LT(longestGap, 2000);
}

// The time limits, against a stand-in made to hang: one that never says it is ready runs into the start
// limit, one that never answers a document into the document limit. Each is ended, not before its limit,
// and the next document starts a new helper.
TEST(PdfRenderer, AHangingHelperRunsIntoTheTimeLimitAndIsReplaced)
{
    const struct {
        const char *behaviour;
        int startTimeoutMs;
        int documentTimeoutMs;
        const char *message;
        bool nextAnswers;
    } cases[] = {
        {"never-ready", 2000, 60000,
         "LibreOffice kann nicht gestartet werden: das Office wurde nicht innerhalb "
         "von 2 s geladen",
         false},
        {"first-hangs", 60000, 2000, "Die PDF-Erstellung ist fehlgeschlagen: Zeitlimit von 2 s überschritten",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.behaviour);
        FakeHelper helper(c.behaviour);
        PdfRenderer renderer(helper.options(c.startTimeoutMs, c.documentTimeoutMs));
        renderer.warmUp();
        const qint64 first = renderer.helperProcessId();
        ASSERT_GT(first, 0);
        QElapsedTimer clock;
        clock.start();
        try {
            renderer.render(simpleDocument("hängt"));
            ADD_FAILURE() << "no exception";
        } catch (const EPdfRenderError &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
        const qint64 limit = std::min(c.startTimeoutMs, c.documentTimeoutMs);
        EXPECT_GE(clock.elapsed(), limit - 50) << "not before the limit";
        EXPECT_LT(clock.elapsed(), limit + 30000);
        EXPECT_FALSE(renderer.isRunning());
        EXPECT_TRUE(processGone(first)) << "the hanging helper is ended";

        if (c.nextAnswers) {
            EXPECT_EQ(renderer.render(simpleDocument("nachher")), QByteArray("%PDF-1.4 stand-in"));
            EXPECT_NE(renderer.helperProcessId(), first);
        } else {
            EXPECT_THROW(renderer.render(simpleDocument("nochmal")), EPdfRenderError);
        }
    }
}

// A helper that ends on its own: the reason tells whether it crashed or ended with a code, and when.
TEST(PdfRenderer, AHelperThatEndsIsReportedInPlainGerman)
{
    const struct {
        const char *behaviour;
        bool editing; // the document opened for editing, else rendered
        const char *message;
    } cases[] = {
        {"dies-at-start:exit", false,
         "LibreOffice kann nicht gestartet werden: das Hilfsprogramm wurde beim Start mit Code 3 beendet"},
        {"dies-at-start:crash", false,
         "LibreOffice kann nicht gestartet werden: das Hilfsprogramm ist beim Start abgestürzt"},
        {"dies-on-document:exit", false, "Die PDF-Erstellung ist fehlgeschlagen: das Hilfsprogramm wurde mit Code 3 beendet"},
        {"dies-on-document:crash", false, "Die PDF-Erstellung ist fehlgeschlagen: das Hilfsprogramm ist abgestürzt"},
        {"dies-on-document:exit", true,
         "Das Dokument kann nicht zur Bearbeitung geöffnet werden: Die Bearbeitung des Dokuments ist abgebrochen: "
         "das Hilfsprogramm wurde mit Code 3 beendet"},
        {"dies-on-document:crash", true,
         "Das Dokument kann nicht zur Bearbeitung geöffnet werden: Die Bearbeitung des Dokuments ist abgebrochen: "
         "das Hilfsprogramm ist abgestürzt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.behaviour) + (c.editing ? " editing" : " rendering"));
        FakeHelper helper(c.behaviour);
        PdfRenderer renderer(helper.options());
        QByteArray ended;
        renderer.setSessionCallback([&ended](quint64, int type, const QByteArray &payload) {
            if (type == officehelper::SessionEnded)
                ended = payload;
        });
        try {
            if (c.editing) {
                renderer.openSession(1, simpleDocument("Brief"));
            } else {
                renderer.render(simpleDocument("Brief"));
            }
            ADD_FAILURE() << "no exception";
        } catch (const EPdfRenderError &e) {
            EXPECT_EQ(e.message().toStdString(), c.message);
        }
        // The editing session ends with the same reason.
        if (c.editing) {
            EXPECT_EQ(ended.toStdString(),
                      QString::fromUtf8(c.message).section(QStringLiteral(": "), -1).toStdString());
        }
        EXPECT_FALSE(renderer.isRunning());
    }
}

TEST(PdfRenderer, FailuresAreErrorsTheCallerSees)
{
    PdfRenderer renderer(realHelperOptions());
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

    PdfRendererOptions missing = realHelperOptions();
    missing.helperPath = QStringLiteral("/nonexistent/mvpdfhelper");
    PdfRenderer noHelper(missing);
    EXPECT_THROW(noHelper.render(simpleDocument("x")), EPdfRenderError);

    PdfRendererOptions noOffice = realHelperOptions();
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
    PdfRenderer renderer(realHelperOptions());
    EXPECT_TRUE(readPdf(renderer.render(docx)).text.contains(QStringLiteral("Mit Bild")));
    EXPECT_FALSE(server.waitForNewConnection(500));
}

TEST(PdfRenderer, RenderToFileWritesTheWholePdf)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PdfRenderer renderer(realHelperOptions());
    const QString fileName = dir.filePath(QStringLiteral("Rückmeldung.pdf"));
    renderer.renderToFile(simpleDocument("Export"), fileName);
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(readPdf(file.readAll()).text.contains(QStringLiteral("Export")));
    EXPECT_THROW(renderer.renderToFile(simpleDocument("x"), dir.filePath(QStringLiteral("fehlt/x.pdf"))),
                 EPdfRenderError);
}

namespace {

// An argument the helper of a renderer was started with: 2 its profile folder, 3 its work folder.
QString helperArgument(const PdfRenderer &renderer, int index)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(renderer.helperProcessId()));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> arguments = cmdline.readAll().split('\0');
    return arguments.size() > index ? QFile::decodeName(arguments[index]) : QString();
}

QString helperProfile(const PdfRenderer &renderer)
{
    return helperArgument(renderer, 2);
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
        PdfRendererOptions options = realHelperOptions();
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
    PdfRendererOptions options = realHelperOptions();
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

namespace {

// CPU time in clock ticks that a process spent, all its threads together, ended ones too (thread 0), or
// one of its threads.
qint64 cpuTicks(qint64 pid, qint64 thread = 0)
{
    QFile stat(thread ? QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(thread)
                      : QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // After the command name in parentheses come the state (field 3) and, as fields 14 and 15, the
    // user and system time.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

// The names of the files created in a folder while it is watched.
class CreatedFiles {
public:
    explicit CreatedFiles(const QString &folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_CREATE | IN_MOVED_TO), 0);
    }
    ~CreatedFiles() { ::close(m_fd); }
    QStringList names() const
    {
        QStringList result;
        alignas(inotify_event) char buffer[65536];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0)
                    result << QFile::decodeName(event->name);
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return result;
    }

private:
    int m_fd;
};

} // namespace

// Each document opens in a frame of the office's own. Rendering it is the work of the helper's thread
// that asks; a frame set up the way the office shows one by default has the office's main loop build the
// sidebar's panels beside it, for every document (a fifth to a third more time for each PDF). Nor does
// the office leave lock files beside the documents in the helper's private work folder. Both hold for a
// profile made now and for one kept from a run that showed the sidebar.
TEST(PdfRenderer, TheOfficeDoesNoWorkBesideTheDocument)
{
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    const QString kept = cache.filePath(QStringLiteral("officeprofile"));
    const struct {
        const char *name;
        QString profileFolder;
        QByteArray settings;
    } cases[] = {
        {"a new profile", QString(), QByteArray()},
        {"a profile kept from a run with the sidebar shown", kept,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
         "xmlns:oor=\"http://openoffice.org/2001/registry\" "
         "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
         "<item "
         "oor:path=\"/org.openoffice.Office.Views/Windows/org.openoffice.Office.Views:WindowType['swriter/"
         "10336']/UserData\"><prop oor:name=\"Data\" oor:op=\"fuse\" "
         "oor:type=\"xs:string\"><value>V2,V,0,AL:(16,5,"
         "0/0/404/450,404;450)</value></prop></item>\n"
         "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"UseLocking\" "
         "oor:op=\"fuse\">"
         "<value>true</value></prop></item>\n</oor:items>\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.settings.isEmpty()) {
            QDir().mkpath(c.profileFolder + QStringLiteral("/user"));
            QFile settings(c.profileFolder + QStringLiteral("/user/registrymodifications.xcu"));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly) &&
                        settings.write(c.settings) == c.settings.size());
        }
        PdfRendererOptions options = realHelperOptions();
        options.profileFolder = c.profileFolder;
        PdfRenderer renderer(options);
        const QByteArray letter = filledLetter();
        ASSERT_EQ(readPdf(renderer.render(letter)).pages, 3);
        const qint64 pid = renderer.helperProcessId();
        const CreatedFiles created(helperArgument(renderer, 3));
        const qint64 processBefore = cpuTicks(pid);
        const qint64 askingBefore = cpuTicks(pid, pid);
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(readPdf(renderer.render(letter)).text.contains(QStringLiteral("Dr. Karl Huber")));
        const qint64 process = cpuTicks(pid) - processBefore;
        const qint64 office = process - (cpuTicks(pid, pid) - askingBefore);
        ASSERT_GT(process, 0);
        // Timers and the office's own upkeep take a few hundredths; the sidebar's panels a fifth or more.
        EXPECT_LT(double(office) / double(process), 0.12) << office << " of " << process << " ticks";
        const QStringList locks = created.names().filter(QRegularExpression(QStringLiteral("^\\.~lock\\.")));
        EXPECT_TRUE(locks.isEmpty()) << locks.join(QLatin1Char(' ')).toStdString();
    }
}
