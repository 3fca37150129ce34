// The program at a practice's real size: a database made through the program's own structure text with
// 10,000 patients, 2,000 doctors and 10,000 delivered letters, each holding a real rendered letter (the
// result file the delivery stores) of the practice's own template: the built-in one with the practice's
// letterhead picture in its page header, set in the program's settings as a practice does. Each measured
// case runs in turns with its bare floor (the order turning round each turn), and each turn's ratio is
// taken:
//   - the built program started as its user starts it until its window is mapped and its picture on the
//     screen (the welcome page with its latest letters) has settled, a new process each time on a real X
//     display ($DISPLAY or a private Xvfb), beside a minimal Qt window program's start measured the same
//     way (one window, one label, Qt Widgets alone), and the start after the database file changed beside
//     a normal one;
//   - opening the feedback list and the patient list until painted (the first open of the session apart),
//     beside the same SQL through the sqlite3 C API;
//   - one keystroke of the wizard's patient quick search until its drop-down is painted, beside the
//     search's SQL through the sqlite3 C API; the patient list's filter keystroke, its pause included;
//   - opening one letter from the feedback list until the viewer painted it, beside reading its bytes
//     through the sqlite3 C API, and beside that plus a bare viewer's load.
// Also counts the bytes SQLite reads for each step in this process (no list may read the letters it does
// not show), and for a start all the bytes the started process read.
//
// The database is made once and kept in the build folder (MV_APPBENCH_DATA); a changed structure text
// or generator makes a new one.
#include "app/AppModules.h"
#include "app/FeedbackListForm.h"
#include "app/FeedbackWizardForm.h"
#include "app/MainForm.h"
#include "app/PatientListForm.h"
#include "app/WelcomeForm.h"
#include "app/bench/AppBenchSupport.h"
#include "app/bench/XClient.h"
#include "app/modData.h"
#include "app/mvuTVDiagnosticReport.h"
#include "base/BaseModules.h"
#include "base/mviDataSet.h"
#include "base/mvuNamedValues.h"
#include "controls/ControlsModules.h"
#include "data/DataModules.h"
#include "data/mvcDBConnection.h"
#include "data/mvuDBUtils.h"
#include "forms/FormsModules.h"
#include "forms/mvcSearchEdit.h"
#include "forms/mvuSearchSystem.h"
#include "platform/CrashGuard.h"
#include "platform/TaskDialog.h"
#include "platform/db/SqliteTypes.h"
#include "platform/grid/GridTableView.h"
#include "platform/pdfview/PdfViewer.h"
#include "platform/richedit/DocxDocument.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Modules.h"
#include "platform/rtl/Stream.h"
#include "platform/testing/BenchRun.h"
#include "platform/testing/BenchStats.h"
#include "platform/testing/Sandbox.h"
#include "platform/testing/SqliteReads.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>
#include <sqlite3.h>

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using mv::testing::manualTimeSettings;
using mv::testing::median;
using mv::testing::runEventLoopUntil;
using mv::testing::typicalLetter;

constexpr int Patients = 10000;
constexpr int Doctors = 2000;
constexpr int Documents = 10000;
constexpr int runs = 15;
// Raised whenever the generated data changes, so that a kept database is made anew.
constexpr int GeneratorVersion = 3;

std::map<std::string, std::vector<double>> seconds;
std::map<std::string, std::vector<double>> bytesRead;

// Notices the first paint of a widget or of anything inside it after arm().
class PaintWatch : public QObject {
public:
    PaintWatch() { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    void arm(QWidget *target)
    {
        m_target = target;
        m_painted = false;
    }
    bool painted() const { return m_painted; }
    // Runs the event loop until the armed widget was painted.
    void wait(const char *what)
    {
        if (!runEventLoopUntil([this] { return m_painted; }, 20000))
            throw std::runtime_error(std::string("never painted: ") + what);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_target && !m_painted) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && (widget == m_target || m_target->isAncestorOf(widget)))
                m_painted = true;
        }
        return false;
    }

private:
    QPointer<QWidget> m_target;
    bool m_painted = false;
};

void flushDeletes()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// ---- The database -----------------------------------------------------------------------------------------

const char *const lastNames[] = {
    "Gruber",  "Huber",  "Bauer",       "Wagner", "Müller",    "Pichler", "Steiner", "Moser",
    "Mayer",   "Hofer",  "Leitner",     "Berger", "Fuchs",     "Eder",    "Fischer", "Schmid",
    "Winkler", "Weber",  "Schwarz",     "Maier",  "Schneider", "Reiter",  "Mayr",    "Schmidt",
    "Wimmer",  "Egger",  "Brunner",     "Lang",   "Auer",      "Binder",  "Lechner", "Wolf",
    "Wallner", "Aigner", "Baumgartner", "Ebner",  "Koller",    "Lehner",  "Haas",    "Schuster"};
const char *const firstNames[] = {"Anna",    "Maria",     "Elisabeth", "Katharina", "Sophie",     "Laura",
                                  "Julia",   "Lena",      "Sarah",     "Hannah",    "Theresa",    "Johanna",
                                  "Eva",     "Christina", "Barbara",   "Lukas",     "Maximilian", "Jakob",
                                  "David",   "Tobias",    "Paul",      "Jonas",     "Felix",      "Alexander",
                                  "Florian", "Simon",     "Michael",   "Thomas",    "Stefan",     "Johann"};
constexpr int femaleFirstNames = 15;
const char *const places[][2] = {{"1010", "Wien"},      {"1100", "Wien"},       {"1210", "Wien"},
                                 {"8010", "Graz"},      {"4020", "Linz"},       {"5020", "Salzburg"},
                                 {"6020", "Innsbruck"}, {"9020", "Klagenfurt"}, {"3100", "St. Pölten"},
                                 {"4600", "Wels"},      {"9500", "Villach"},    {"6850", "Dornbirn"}};
const char *const streets[] = {"Hauptstraße", "Bahnhofstraße", "Kirchengasse", "Schulgasse",
                               "Dorfstraße",  "Lindenweg",     "Mozartgasse",  "Ringstraße"};
const char *const diagnoses[] = {"Lumbalgie bei Bandscheibenprotrusion L4/L5",
                                 "Zervikalsyndrom",
                                 "Gonarthrose rechts",
                                 "Zustand nach Hüft-TEP links",
                                 "Impingement-Syndrom Schulter",
                                 "Achillodynie",
                                 "Zustand nach Sprunggelenksdistorsion",
                                 "Tendinitis calcarea"};
const char *const therapists[] = {"Eva Huber",    "Markus Steiner", "Lisa Moser",   "Andreas Bauer",
                                  "Sabine Egger", "Martin Wolf",    "Claudia Haas", "Peter Lang"};

template <class T, size_t N> const char *pick(T (&list)[N], int i)
{
    return list[size_t(i) % N];
}

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// ---- The practice's template ------------------------------------------------------------------------------

// The letterhead picture's pixels, chosen so that a letter's stored result file is about 60 KB, as a
// practice's letters with its logo are; and its width on the page: the built-in template's text width
// (A4 less its side margins, 9354 twips), in EMU (635 a twip).
constexpr int LetterheadWidth = 1050;
constexpr int LetterheadHeight = LetterheadWidth * 2 / 15;
constexpr long long LetterheadWidthEmu = 9354LL * 635;

// The practice's letterhead as a JPEG: its logo beside a photograph of the practice. The photograph is a
// gradient with fine grain from a fixed seed, so that it compresses as a real one does and every run
// makes the same bytes. Shapes only, no lettering: the bytes do not depend on the fonts installed.
QByteArray letterheadPicture()
{
    QImage image(LetterheadWidth, LetterheadHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    const int photoLeft = LetterheadWidth * 2 / 5;
    std::mt19937 grain(60);
    for (int y = 0; y < LetterheadHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const double v = double(y) / LetterheadHeight;
        for (int x = photoLeft; x < LetterheadWidth; ++x) {
            const double u = double(x - photoLeft) / (LetterheadWidth - photoLeft);
            const int noise = int(grain() % 49) - 24;
            const auto channel = [noise](double value) { return std::clamp(int(value) + noise, 0, 255); };
            line[x] =
                qRgb(channel(110 + 30 * u + 40 * v), channel(170 + 20 * v), channel(220 - 20 * u - 80 * v));
        }
    }
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal h = LetterheadHeight;
    const QColor practice(0, 110, 120);
    // The photograph fades in from the white of the paper.
    QLinearGradient fade(photoLeft, 0, photoLeft + h, 0);
    fade.setColorAt(0, Qt::white);
    fade.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(QRectF(photoLeft, 0, h, h), fade);
    // The logo: a ring around a figure bending its back, and bars where the practice's name would stand.
    painter.setPen(QPen(practice, h * 0.06));
    painter.drawEllipse(QRectF(h * 0.1, h * 0.1, h * 0.8, h * 0.8));
    QPainterPath back;
    back.moveTo(h * 0.42, h * 0.75);
    back.cubicTo(h * 0.3, h * 0.55, h * 0.65, h * 0.5, h * 0.55, h * 0.35);
    painter.setPen(QPen(practice, h * 0.09, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(back);
    painter.setPen(Qt::NoPen);
    painter.setBrush(practice);
    painter.drawEllipse(QPointF(h * 0.5, h * 0.24), h * 0.08, h * 0.08);
    const qreal bars = photoLeft - h * 1.3;
    painter.drawRoundedRect(QRectF(h * 1.1, h * 0.3, bars, h * 0.16), h * 0.04, h * 0.04);
    painter.setBrush(practice.lighter(160));
    painter.drawRoundedRect(QRectF(h * 1.1, h * 0.56, bars * 0.7, h * 0.1), h * 0.03, h * 0.03);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 85))
        throw std::runtime_error("the letterhead picture could not be written");
    return bytes;
}

void loadXml(pugi::xml_document &xml, const mv::DocxPackage &package, const QString &name)
{
    const QByteArray bytes = package.data(name);
    if (!xml.load_buffer(bytes.constData(), size_t(bytes.size()),
                         pugi::parse_default | pugi::parse_declaration))
        throw std::runtime_error("the template's part is no XML: " + name.toStdString());
}

void saveXml(const pugi::xml_document &xml, mv::DocxPackage &package, const QString &name)
{
    std::ostringstream out;
    xml.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    package.setData(name, QByteArray::fromStdString(out.str()));
}

// The first of name, name2, name3, ... that taken does not hold.
QString freeName(const QString &name, const std::function<bool(const QString &)> &taken)
{
    QString result = name;
    for (int n = 2; taken(result); ++n)
        result = name + QString::number(n);
    return result;
}

// A copy of a DOCX with the picture (a JPEG of the given pixels) at the top of its first section's page
// header, or at the top of its body when it has none, the way a word processor adds one: the picture in
// word/media, its relationship beside the part that shows it, the content type of its extension and an
// inline drawing as wide as the text.
QByteArray withLetterhead(const QByteArray &docx, const QByteArray &jpeg, QSize pixels)
{
    QString body;
    QString header;
    {
        mv::DocxDocument document;
        document.loadFromBytes(docx);
        for (const mv::DocxTextPart &part : document.parts()) {
            if (part.kind() == mv::DocxTextPart::Kind::Body && body.isEmpty())
                body = part.packagePartName();
            if (part.kind() == mv::DocxTextPart::Kind::Header &&
                part.headerFooterType() == mv::DocxTextPart::HeaderFooterType::Default &&
                part.sectionIndex() == 0)
                header = part.packagePartName();
        }
    }
    const QString target = header.isEmpty() ? body : header;
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const QString folder = target.left(slash + 1);
    mv::DocxPackage package;
    package.load(docx);

    const QString media = freeName(folder + QStringLiteral("media/letterhead"),
                                   [&package](const QString &name) {
                                       return package.contains(name + QStringLiteral(".jpeg"));
                                   }) +
                          QStringLiteral(".jpeg");
    package.setData(media, jpeg);

    pugi::xml_document types;
    loadXml(types, package, QStringLiteral("[Content_Types].xml"));
    if (!types.document_element().find_child([](const pugi::xml_node &node) {
            return std::string_view(node.name()) == "Default" &&
                   QString::fromUtf8(node.attribute("Extension").value())
                           .compare(QLatin1String("jpeg"), Qt::CaseInsensitive) == 0;
        })) {
        pugi::xml_node jpegType = types.document_element().prepend_child("Default");
        jpegType.append_attribute("Extension") = "jpeg";
        jpegType.append_attribute("ContentType") = "image/jpeg";
        saveXml(types, package, QStringLiteral("[Content_Types].xml"));
    }

    const QString relsName =
        folder + QStringLiteral("_rels/") + target.mid(slash + 1) + QStringLiteral(".rels");
    if (!package.contains(relsName))
        package.setData(relsName,
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
                        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>");
    pugi::xml_document rels;
    loadXml(rels, package, relsName);
    const QString id = freeName(QStringLiteral("rIdLetterhead"), [&rels](const QString &name) {
        return bool(rels.document_element().find_child_by_attribute("Id", name.toUtf8().constData()));
    });
    pugi::xml_node rel = rels.document_element().append_child("Relationship");
    rel.append_attribute("Id") = id.toUtf8().constData();
    rel.append_attribute("Type") =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
    rel.append_attribute("Target") = media.mid(folder.size()).toUtf8().constData();
    saveXml(rels, package, relsName);

    // Drawing ids are unique in the whole document.
    int drawingId = 0;
    for (const QString &name : package.names()) {
        if (!name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
            continue;
        pugi::xml_document part;
        loadXml(part, package, name);
        for (const pugi::xpath_node &docPr : part.select_nodes("//*[local-name()='docPr']"))
            drawingId = std::max(drawingId, docPr.node().attribute("id").as_int());
    }
    // The inline picture, as wide as the text, in a paragraph of its own.
    QByteArray paragraph =
        R"(<w:p><w:pPr><w:spacing w:after="120"/></w:pPr><w:r><w:drawing>)"
        R"(<wp:inline distT="0" distB="0" distL="0" distR="0"><wp:extent cx="@cx" cy="@cy"/>)"
        R"(<wp:effectExtent l="0" t="0" r="0" b="0"/><wp:docPr id="@drawing" name="Briefkopf"/>)"
        R"(<wp:cNvGraphicFramePr><a:graphicFrameLocks)"
        R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" noChangeAspect="1"/>)"
        R"(</wp:cNvGraphicFramePr>)"
        R"(<a:graphic xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">)"
        R"(<a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">)"
        R"(<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:nvPicPr>)"
        R"(<pic:cNvPr id="0" name="@file"/><pic:cNvPicPr/></pic:nvPicPr>)"
        R"(<pic:blipFill><a:blip r:embed="@rel"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>)"
        R"(<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="@cx" cy="@cy"/></a:xfrm>)"
        R"(<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr>)"
        R"(</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
    paragraph.replace("@cx", QByteArray::number(LetterheadWidthEmu))
        .replace("@cy", QByteArray::number(LetterheadWidthEmu * pixels.height() / pixels.width()))
        .replace("@drawing", QByteArray::number(drawingId + 1))
        .replace("@file", media.mid(media.lastIndexOf(QLatin1Char('/')) + 1).toUtf8())
        .replace("@rel", id.toUtf8());
    pugi::xml_document fragment;
    fragment.load_buffer(paragraph.constData(), size_t(paragraph.size()));
    pugi::xml_document part;
    loadXml(part, package, target);
    pugi::xml_node root = part.document_element();
    for (const auto &[prefix, uri] :
         {std::pair{"xmlns:wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"},
          std::pair{"xmlns:r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"}})
        if (!root.attribute(prefix))
            root.append_attribute(prefix) = uri;
    pugi::xml_node into = header.isEmpty() ? root.child("w:body") : root;
    if (!into)
        throw std::runtime_error("the template has no body");
    into.prepend_copy(fragment.document_element());
    saveXml(part, package, target);
    return package.save();
}

// The practice's own template, written beside its database: the built-in one with its letterhead.
QString practiceTemplate(const QString &folder)
{
    QFile builtIn(QStringLiteral(":/resources/feedback.docx"));
    if (!builtIn.open(QIODevice::ReadOnly))
        throw std::runtime_error("no built-in template");
    const QString fileName = folder + QStringLiteral("/Rückmeldebogen Praxis.docx");
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(
            withLetterhead(builtIn.readAll(), letterheadPicture(), {LetterheadWidth, LetterheadHeight})) < 0)
        throw std::runtime_error("the practice's template could not be written");
    return fileName;
}

// Whether the first page of a PDF shows every one of the texts.
bool firstPageShows(const QByteArray &pdf, const QStringList &texts)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    const QString shown = document.pageCount() > 0 ? document.getAllText(0).text() : QString();
    return std::all_of(texts.begin(), texts.end(),
                       [&shown](const QString &text) { return shown.contains(text); });
}

// One real letter: the practice's template (set in the settings) filled by the wizard, rendered by the
// office helper and wrapped in the result file the delivery writes and stores.
QByteArray renderLetter(const QString &outbox)
{
    auto wizard = std::make_unique<mv::TFeedbackWizardForm>();
    wizard->LoadConfig();
    wizard->CreateQuestions(QString());
    wizard->PrepareValues(QString::fromUtf8(typicalLetter));
    // A letter of the usual length: a report over the course of the treatment, three pages.
    const QStringList findings = {
        QStringLiteral(
            "Befund bei Aufnahme: Schmerzen im Bereich der unteren Lendenwirbelsäule mit Ausstrahlung "
            "in das linke Gesäß, verstärkt bei längerem Sitzen und beim Bücken; Finger-Boden-Abstand "
            "35 cm, Lasègue links bei 60 Grad positiv, Kraft der Fußheber seitengleich."),
        QStringLiteral("Behandlung: zehn Einheiten Physiotherapie zu je 45 Minuten mit Mobilisation der "
                       "Lendenwirbelsäule, Kräftigung der tiefen Rumpfmuskulatur, Dehnung der ischiocruralen "
                       "Muskulatur, Haltungsschulung und Anleitung zu einem Heimübungsprogramm."),
        QStringLiteral(
            "Verlauf: die Schmerzen haben von 7 auf 2 der Schmerzskala abgenommen; die Patientin kann "
            "wieder eine Stunde ohne Beschwerden sitzen und ihre Arbeit im Büro voll aufnehmen. Der "
            "Finger-Boden-Abstand beträgt bei Abschluss 10 cm, Lasègue ist beidseits negativ."),
        QStringLiteral("Empfehlung: Fortführung des Heimübungsprogramms dreimal wöchentlich, ergonomische "
                       "Anpassung des Arbeitsplatzes, bei neuerlicher Verschlechterung Wiedervorstellung. "
                       "Weitere Behandlung nach Bedarf.")};
    QStringList paragraphs;
    for (int round = 0; round < 4; ++round)
        paragraphs += findings;
    wizard->memContent->setPlainText(paragraphs.join(QStringLiteral("\n\n")));
    // The letter page fills the template and has the office helper render it.
    wizard->resize(1000, 800);
    wizard->show();
    wizard->SetActivePage(mv::TFeedbackWizardForm::PageContent);
    wizard->SetActivePage(mv::TFeedbackWizardForm::PagePublish);
    if (!runEventLoopUntil([&wizard] { return !wizard->PreviewBusy(); }, 180000))
        throw std::runtime_error("the letter was not opened");
    QByteArray pdf;
    bool rendered = false;
    wizard->RenderLetter([&](const QByteArray &APdf, const QString &) {
        pdf = APdf;
        rendered = true;
    });
    if (!runEventLoopUntil([&rendered] { return rendered; }, 60000))
        throw std::runtime_error("the letter was not rendered");
    if (!pdf.startsWith("%PDF-"))
        throw std::runtime_error("the office helper made no PDF");
    // The template's placeholders, in the body and in the header beside the letterhead, are still filled.
    if (!firstPageShows(pdf, {QStringLiteral("Maximilian Muster"), QStringLiteral("Dr. Anna Berger"),
                              QStringLiteral("Eva Huber"), QStringLiteral("Befund bei Aufnahme")}))
        throw std::runtime_error("the letter does not show the patient, doctor, therapist and findings");
    mv::TmvNamedValues values;
    values.SetValueAsString(QStringLiteral("CFGDaMeOutbox"), outbox);
    values.SetValueAsString(QStringLiteral("ADRDaMeCode"), QStringLiteral("ME100200"));
    values.SetValueAsString(QStringLiteral("TPTDaMeCode"), QStringLiteral("ME300400"));
    values.SetValueAsString(QStringLiteral("TPTDaMeFachgebiet"), QStringLiteral("63"));
    values.SetValueAsString(QStringLiteral("PATSVNr"), QStringLiteral("1237010180"));
    values.SetValueAsDateTime(QStringLiteral("PATGeburtstag"), mv::EncodeDate(1980, 1, 1));
    values.SetValueAsString(QStringLiteral("PATNachname"), QStringLiteral("Muster"));
    values.SetValueAsString(QStringLiteral("PATVorname"), QStringLiteral("Maximilian"));
    values.SetValueAsString(QStringLiteral("PATTitel"), QString());
    values.SetValueAsString(QStringLiteral("PATPrivStrasse"), QStringLiteral("Hauptstraße 1"));
    values.SetValueAsString(QStringLiteral("PATPrivOrtsname"), QStringLiteral("Wien"));
    values.SetValueAsString(QStringLiteral("PATPrivPLZ"), QStringLiteral("1010"));
    mv::MemoryStream stream(pdf);
    QString reasons;
    QByteArray resultFile;
    if (!mv::WriteDaMeReport(values, stream, reasons, mv::Date(), &resultFile))
        throw std::runtime_error("no result file: " + reasons.toStdString());
    // The outbox keeps nothing of the generator.
    for (const QString &name : QDir(outbox).entryList(QDir::Files))
        QFile::remove(QDir(outbox).filePath(name));
    return resultFile;
}

class Statement {
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("prepare: ") + sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement &bind(int i, long long value)
    {
        sqlite3_bind_int64(m_stmt, i, value);
        return *this;
    }
    Statement &bind(int i, const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(m_stmt, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &bindDate(int i, mv::TDateTime value) { return bind(i, mv::db::sqliteDateTimeText(value)); }
    Statement &bindBlob(int i, const QByteArray &value)
    {
        sqlite3_bind_blob(m_stmt, i, value.constData(), int(value.size()), SQLITE_STATIC);
        return *this;
    }
    void run()
    {
        if (sqlite3_step(m_stmt) != SQLITE_DONE)
            throw std::runtime_error(std::string("insert: ") + sqlite3_errmsg(sqlite3_db_handle(m_stmt)));
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

void exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(message);
    }
}

QString birthText(int i)
{
    return QStringLiteral("%1%2%3")
        .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
        .arg(1 + (i / 28) % 12, 2, 10, QLatin1Char('0'))
        .arg(30 + (i / 336) % 70, 2, 10, QLatin1Char('0'));
}

// Fills the database made by the program's structure update: rows numbered the way the program numbers
// them, all in one transaction.
void fillDatabase(const QString &fileName, const QByteArray &letter, int64_t firstDoctor,
                  int64_t firstPatient, int64_t firstDocument)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(fileName).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error("cannot open the new database");
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> closer(db, sqlite3_close);
    exec(db, "BEGIN");
    {
        Statement doctor(db,
                         "INSERT INTO tblAdressen (ADRID, ADRSuchname, ADRAdressname, ADRStrasse, ADRLand, "
                         "ADRPLZ, ADROrtsname, ADRAnrede, ADRDaMeCode) VALUES (?,?,?,?,?,?,?,?,?)");
        for (int i = 0; i < Doctors; ++i) {
            const int first = (i * 7) % int(std::size(firstNames));
            const QString name =
                QStringLiteral("Dr. %1 %2").arg(text(pick(firstNames, first)), text(pick(lastNames, i / 3)));
            const auto *place = places[size_t(i) % std::size(places)];
            doctor.bind(1, firstDoctor + i)
                .bind(2, name)
                .bind(3, name)
                .bind(4, QStringLiteral("%1 %2").arg(text(pick(streets, i))).arg(1 + i % 60))
                .bind(5, QStringLiteral("A"))
                .bind(6, text(place[0]))
                .bind(7, text(place[1]))
                .bind(8, first < femaleFirstNames ? QStringLiteral("Sehr geehrte Frau Doktor")
                                                  : QStringLiteral("Sehr geehrter Herr Doktor"))
                .bind(9, QStringLiteral("ME%1").arg(100000 + i))
                .run();
        }
        Statement patient(db,
                          "INSERT INTO tblPatienten (PATID, ADRIDArzt, PATSuchname, PATVorname, PATNachname, "
                          "PATPrivStrasse, PATPrivLand, PATPrivPLZ, PATPrivOrtsname, PATGeschlecht, "
                          "PATSVNR, PATVersicherung) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
        for (int i = 0; i < Patients; ++i) {
            const int first = (i * 11 + i / 40) % int(std::size(firstNames));
            QString last = text(pick(lastNames, i));
            if (i % 7 == 0)
                last += QLatin1Char('-') + text(pick(lastNames, i / 7 + 3));
            const QString firstName = text(pick(firstNames, first));
            const QString birth = birthText(i);
            const auto *place = places[size_t(i / 3) % std::size(places)];
            patient.bind(1, firstPatient + i)
                .bind(2, firstDoctor + (i * 13) % Doctors)
                .bind(3, QStringLiteral("%1 %2 (%3)").arg(last, firstName, birth))
                .bind(4, firstName)
                .bind(5, last)
                .bind(6, QStringLiteral("%1 %2").arg(text(pick(streets, i / 5))).arg(1 + i % 120))
                .bind(7, QStringLiteral("A"))
                .bind(8, text(place[0]))
                .bind(9, text(place[1]))
                .bind(10, first < femaleFirstNames ? 2 : 1)
                .bind(11, QStringLiteral("%1%2").arg(1000 + (i * 37) % 9000).arg(birth))
                .bind(12, QStringLiteral("ÖGK"))
                .run();
        }
        QFile questionsFile(QStringLiteral(":/resources/questions.json"));
        questionsFile.open(QIODevice::ReadOnly);
        const QString questions = QString::fromUtf8(questionsFile.readAll());
        Statement document(
            db, "INSERT INTO tblDokumente (DOCID, PATID, ADRID, DOCDatum, DOCThema, DOCDiagName, "
                "DOCDiagStart, DOCDiagEnde, DOCDiagTherapeutName, DOCFragenkatalog, DOCDokumentPDF) "
                "VALUES (?,?,?,?,?,?,?,?,?,?,?)");
        // About five years of letters, the newest today.
        const mv::TDateTime today = mv::Date();
        for (int i = 0; i < Documents; ++i) {
            const mv::TDateTime day = today - double(i * 5 * 365 / Documents);
            document.bind(1, firstDocument + i)
                .bind(2, firstPatient + (i * 7919) % Patients)
                .bind(3, firstDoctor + (i * 31) % Doctors)
                .bindDate(4, day)
                .bind(5, QStringLiteral("Rückmeldebogen"))
                .bind(6, text(pick(diagnoses, i)))
                .bindDate(7, day - 60)
                .bindDate(8, day - 1)
                .bind(9, text(pick(therapists, i / 3)))
                .bind(10, questions)
                .bindBlob(11, letter)
                .run();
        }
    }
    exec(db, "COMMIT");
}

struct PracticeDatabase {
    QString commonData; // the folder the program's common data folder is pointed to
    QString fileName;
    qint64 letterSize = 0;
};

PracticeDatabase practiceDatabase()
{
    const QString structure = mv::TmodData::ReadStructureResource(QStringLiteral("DBSTRUC"));
    const QString root =
        QStringLiteral(MV_APPBENCH_DATA) +
        QStringLiteral("/practice-%1-%2").arg(mv::TmodData::StructureHash(structure)).arg(GeneratorVersion);
    PracticeDatabase result;
    result.commonData = root + QStringLiteral("/commondata");
    qputenv("QUARLEN_COMMONDATA", QFile::encodeName(result.commonData));
    result.fileName = mv::TmodData::DatabaseFileName();
    const QString outbox = root + QStringLiteral("/outbox");
    const QString done = root + QStringLiteral("/complete");
    if (QFile::exists(done)) {
        QFile stamp(done);
        stamp.open(QIODevice::ReadOnly);
        result.letterSize = stamp.readAll().trimmed().toLongLong();
        return result;
    }

    std::fprintf(stderr, "making the practice database in %s ...\n", qPrintable(root));
    QElapsedTimer timer;
    timer.start();
    // Databases of other structure texts or generators are not used again: a third of a gigabyte each.
    QDir keep(QStringLiteral(MV_APPBENCH_DATA));
    for (const QString &old : keep.entryList({QStringLiteral("practice-*")}, QDir::Dirs))
        QDir(keep.filePath(old)).removeRecursively();
    QDir().mkpath(outbox);
    QByteArray letter;
    int64_t firstDoctor = 0;
    int64_t firstPatient = 0;
    int64_t firstDocument = 0;
    {
        // The program's own first start: the structure update makes the tables.
        mv::TmodData data;
        if (!data.IsAvailable())
            throw std::runtime_error("the program could not make its database: " +
                                     data.LastError().toStdString());
        const std::shared_ptr<mv::ImvDBConnection> connection = data.Connection();
        auto config = std::make_shared<mv::TmvNamedValues>();
        // As the settings page stores them: the export folder and the practice's own template.
        config->SetValueAsString(QStringLiteral("ExportFolder"), outbox);
        config->SetValueAsString(QStringLiteral("DOCXTemplate"), practiceTemplate(root));
        mv::WriteSysConfigValues(connection.get(), QStringLiteral("DAME"), QStringLiteral("SYSTEM"), config);
        firstDoctor = connection->PSGenID(QStringLiteral("tblAdressen"), 0, Doctors);
        firstPatient = connection->PSGenID(QStringLiteral("tblPatienten"), 0, Patients);
        firstDocument = connection->PSGenID(QStringLiteral("tblDokumente"), 0, Documents);
        letter = renderLetter(outbox);
    }
    fillDatabase(result.fileName, letter, firstDoctor, firstPatient, firstDocument);
    QFile stamp(done);
    stamp.open(QIODevice::WriteOnly);
    stamp.write(QByteArray::number(letter.size()));
    result.letterSize = letter.size();
    std::fprintf(stderr, "made in %.1f s; one letter is %lld bytes\n", double(timer.elapsed()) / 1000,
                 static_cast<long long>(letter.size()));
    return result;
}

// ---- The bare floor ---------------------------------------------------------------------------------------

// The statement text the program's connection sends to SQLite for a statement of its own dialect.
QString sentSQL(mv::ImvDBConnection *connection, const QString &sql, bool addDelete)
{
    auto *component = qobject_cast<mv::TmvDBConnection *>(connection->PSSelf());
    if (!component)
        throw std::runtime_error("the program's connection is no connection component");
    return component->StatementTextAsSent(sql, {}, addDelete);
}

class BareDatabase {
public:
    explicit BareDatabase(const QString &fileName)
    {
        if (sqlite3_open_v2(QFile::encodeName(fileName).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error("cannot open the database");
    }
    ~BareDatabase() { sqlite3_close(m_db); }

    // Runs the statement and reads every value of every row; answers the rows.
    int readAll(const QString &sql, QByteArray *firstBlob = nullptr)
    {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("bare SQL: ") + sqlite3_errmsg(m_db) + ": " +
                                     utf8.constData());
        int rows = 0;
        size_t sum = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER:
                    sum += size_t(sqlite3_column_int64(stmt, c));
                    break;
                case SQLITE_BLOB: {
                    const void *blob = sqlite3_column_blob(stmt, c);
                    const int size = sqlite3_column_bytes(stmt, c);
                    if (firstBlob && firstBlob->isEmpty())
                        *firstBlob = QByteArray(static_cast<const char *>(blob), size);
                    sum += size_t(size);
                    break;
                }
                default:
                    sum += size_t(sqlite3_column_bytes(stmt, c)) + (sqlite3_column_text(stmt, c) ? 1 : 0);
                    break;
                }
            }
        }
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(sum);
        return rows;
    }

    // The documents' numbers, in their order.
    std::vector<long long> documentIDs()
    {
        std::vector<long long> ids;
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT DOCID FROM tblDokumente ORDER BY DOCID", -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(stmt, 0));
        sqlite3_finalize(stmt);
        return ids;
    }

private:
    sqlite3 *m_db = nullptr;
};

// ---- The program in this process --------------------------------------------------------------------------

class Program {
public:
    Program()
    {
        m_data = new mv::TmodData();
        m_main = new mv::TMainForm(nullptr);
        m_watch.arm(welcome()->tvDOC);
        m_main->show();
        m_watch.wait("welcome page");
        if (welcome()->tvDOC->recordCount() == 0)
            throw std::runtime_error("the welcome page lists no letters");
    }
    ~Program()
    {
        delete m_main.data();
        flushDeletes();
        delete mv::FeedbackWizardFormInstance();
        delete mv::WelcomeFormInstance();
        delete m_data;
    }
    mv::TWelcomeForm *welcome() const { return mv::WelcomeFormInstance(); }
    mv::TMainForm *main() const { return m_main; }
    PaintWatch &watch() { return m_watch; }
    mv::ImvDBConnection *connection() const { return m_data->Connection().get(); }

    // Closes the top page and waits until the welcome page refreshed its list, as after a user's close.
    void closeTop()
    {
        m_main->Forms().last()->close();
        flushDeletes();
        runEventLoopUntil([this] { return !m_main->tmrRefreshLastPage->isActive(); });
        QCoreApplication::processEvents();
    }

private:
    PaintWatch m_watch;
    mv::TmodData *m_data = nullptr;
    QPointer<mv::TMainForm> m_main;
};

std::unique_ptr<Program> g_program;
std::unique_ptr<BareDatabase> g_bare;
PracticeDatabase g_database;

Program &program()
{
    if (!g_program)
        g_program = std::make_unique<Program>();
    return *g_program;
}

BareDatabase &bare()
{
    if (!g_bare)
        g_bare = std::make_unique<BareDatabase>(g_database.fileName);
    return *g_bare;
}

void record(benchmark::State &state, const std::string &name, double elapsed, uint64_t bytes = 0)
{
    seconds[name].push_back(elapsed);
    bytesRead[name].push_back(double(bytes));
    state.SetIterationTime(elapsed);
}

double since(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// ---- Start in a new process -------------------------------------------------------------------------------

// The X display the starts are shown on.
mv::testing::XDisplay &display()
{
    static mv::testing::XDisplay instance;
    return instance;
}

// The folder the started programs run in: nothing of their own there (pre-fill, questionnaire, template).
QString g_startFolder;

// A start as the user sees it: seconds from the process's start until its window was mapped, and until the
// screen showed the picture the window then kept; and the bytes the process had read by then.
struct Start {
    double mapped = 0;
    double painted = 0;
    qint64 bytes = 0;
};

// How long a window's picture must stay unchanged to count as the start's end.
constexpr int SettleMs = 1000;

// Starts the executable on the X display as its user does (the program with the practice's folders) and
// follows its window until the picture on the screen settled; then ends it, with its office helper.
Start startOnScreen(const QString &executable)
{
    static mv::testing::XClient x(display().name());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    display().showIn(environment);
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(g_startFolder);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    x.discardEvents();
    QElapsedTimer timer;
    timer.start();
    child.start(executable, {});
    if (!child.waitForStarted(10000))
        throw std::runtime_error("could not start " + executable.toStdString());
    Start result;
    const qint64 pid = child.processId();
    try {
        const mv::testing::WindowOnScreen shown = mv::testing::followUntilSettled(
            x, pid, timer, SettleMs, [&result, pid] { result.bytes = mv::testing::bytesReadBy(pid); });
        result.mapped = shown.mapped;
        result.painted = shown.painted;
    } catch (...) {
        mv::testing::endProgram(child);
        throw;
    }
    mv::testing::endProgram(child);
    return result;
}

// The data module of this program in a child process brings the database file to the state of a passed
// whole-file check, as a start that stays until its check is over leaves it; answers whether the file
// needed the check.
bool settleDatabase()
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MV_APPBENCH_CHILD"), QStringLiteral("settle"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    const QByteArray line = mv::testing::waitForLine(
        child, [](const QByteArray &ALine) { return ALine.startsWith("checked "); }, "the database check",
        300000);
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        throw std::runtime_error("the database file did not pass its check");
    return line.trimmed().endsWith('1');
}

// The child: opens the database as the program's start does and, when the file is not in the state of its
// last passed check, runs the check to its end; reports "checked 1" when it had to, "checked 0" else.
int runSettleChild(int argc, char **argv)
{
    QApplication app(argc, argv);
    mv::startModules({&mv::platformModules(), &mv::baseModules(), &mv::dataModules(), &mv::formsModules(),
                      &mv::controlsModules(), &mv::appModules()});
    mv::setTaskDialogsUnattended(true);
    auto *data = new mv::TmodData(nullptr);
    data->Connection();
    const bool checking = data->DatabaseCheck() == mv::TmodData::TDatabaseCheck::Running;
    if (checking) {
        QObject::connect(data, &mv::TmodData::DatabaseCheckFinished, qApp, [] { QCoreApplication::quit(); });
        QApplication::exec();
    }
    std::printf("checked %d\n", checking ? 1 : 0);
    std::fflush(stdout);
    const bool passed = data->DatabaseCheck() == mv::TmodData::TDatabaseCheck::Passed;
    delete data;
    mv::stopModules();
    return passed ? 0 : 1;
}

// ---- The benchmarks ---------------------------------------------------------------------------------------

// The measured cases beside their floors, timed in the same turns: each turn's ratio is taken.
std::vector<std::pair<std::string, std::string>> g_pairs;

void pairWithFloor(const std::string &measured, const std::string &floor)
{
    if (std::find(g_pairs.begin(), g_pairs.end(), std::pair{measured, floor}) == g_pairs.end())
        g_pairs.emplace_back(measured, floor);
}

// Marks the database file as changed, as a copy, a restore or a crash leaves it: a start then checks it.
void changeDatabaseFile()
{
    QFile file(g_database.fileName);
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime))
        throw std::runtime_error("cannot mark the database file as changed");
}

void recordStart(const std::string &name, const Start &start)
{
    seconds[name].push_back(start.painted);
    bytesRead[name].push_back(double(start.bytes));
    seconds[name + ", window mapped"].push_back(start.mapped);
}

// Three starts, each the built executable in a new process shown on a real X display until its window is
// mapped and its picture on the screen settled, turn about (the order turning round each turn: the
// machine's pace drifts over a run, and the starts of one turn meet the same): the minimal Qt window
// program, the program on a database file checked before, and the program after its database file changed
// (which checks it in the background; the check is finished untimed after that start).
void StartInTurns(benchmark::State &state)
{
    settleDatabase(); // untimed: the database as made was filled after its first start recorded it
    pairWithFloor("start: program to welcome page", "start: minimal Qt window");
    pairWithFloor("start: after the file changed", "start: program to welcome page");
    size_t turn = 0;
    for (auto _ : state) {
        mv::testing::inTurnOrder(turn++, 3, [&](size_t rival) {
            switch (rival) {
            case 0:
                recordStart("start: minimal Qt window",
                            startOnScreen(QStringLiteral(MV_MINIMAL_WINDOW_PATH)));
                break;
            case 1: {
                const Start start = startOnScreen(QStringLiteral(MV_PROGRAM_PATH));
                recordStart("start: program to welcome page", start);
                state.SetIterationTime(start.painted);
                // A start on a checked file must leave it checked, or the next start would check it.
                if (settleDatabase())
                    throw std::runtime_error(
                        "the program's start left its database file to be checked again");
                break;
            }
            default:
                changeDatabaseFile();
                recordStart("start: after the file changed", startOnScreen(QStringLiteral(MV_PROGRAM_PATH)));
                settleDatabase();
                break;
            }
        });
    }
}

// Opens a list from the welcome page until it is painted; answers the seconds and the bytes SQLite read.
template <class Form, class Grid>
std::pair<double, uint64_t> openListOnce(const std::string &name, void (mv::TWelcomeForm::*start)(QObject *),
                                         QFrame *mv::TWelcomeForm::*tile, Grid Form::*grid)
{
    Program &p = program();
    const uint64_t before = mv::testing::sqliteBytesRead();
    QElapsedTimer timer;
    timer.start();
    (p.welcome()->*start)(p.welcome()->*tile);
    auto *form = qobject_cast<Form *>(p.main()->Forms().last());
    if (!form)
        throw std::runtime_error("the list did not open: " + name);
    p.watch().arm(form->*grid);
    p.watch().wait(name.c_str());
    const double elapsed = since(timer);
    const uint64_t bytes = mv::testing::sqliteBytesRead() - before;
    if ((form->*grid)->recordCount() == 0)
        throw std::runtime_error("the list is empty: " + name);
    p.closeTop();
    return {elapsed, bytes};
}

// Runs the list's statement through the sqlite3 C API; answers the seconds and the bytes SQLite read.
std::pair<double, uint64_t> bareSQLOnce(const std::string &name, const QString &sent)
{
    const uint64_t before = mv::testing::sqliteBytesRead();
    QElapsedTimer timer;
    timer.start();
    const int rows = bare().readAll(sent);
    const double elapsed = since(timer);
    if (rows == 0)
        throw std::runtime_error("no rows: " + name);
    return {elapsed, mv::testing::sqliteBytesRead() - before};
}

// A list opened from the welcome page until painted, in turns with the same SQL through the sqlite3 C API.
// The first open in the session reads what later ones find cached: it is timed apart, before the turns.
template <class Form, class Grid>
void listInTurns(benchmark::State &state, const std::string &name, void (mv::TWelcomeForm::*start)(QObject *),
                 QFrame *mv::TWelcomeForm::*tile, Grid Form::*grid, const QString &sql)
{
    const std::string floor = name + ": bare SQL";
    const std::string open = name + ": open";
    pairWithFloor(open, floor);
    const QString sent = sentSQL(program().connection(), sql, true);
    const auto [first, firstBytes] = openListOnce(open, start, tile, grid);
    seconds[open + ", first in the session"].push_back(first);
    bytesRead[open + ", first in the session"].push_back(double(firstBytes));
    bareSQLOnce(floor, sent); // untimed, as the list's first open
    size_t turn = 0;
    for (auto _ : state) {
        mv::testing::inTurnOrder(turn++, 2, [&](size_t rival) {
            if (rival == 0) {
                const auto [elapsed, bytes] = openListOnce(open, start, tile, grid);
                record(state, open, elapsed, bytes);
            } else {
                const auto [elapsed, bytes] = bareSQLOnce(floor, sent);
                seconds[floor].push_back(elapsed);
                bytesRead[floor].push_back(double(bytes));
            }
        });
    }
}

const QString FeedbacksSQL = QStringLiteral(
    "SELECT DOCThema, DOCDatum, DOCDiagTherapeutName, PATGeschlecht, PATVorname, PATNachname, DOCID "
    "FROM tblDokumente INNER JOIN tblPatienten ON tblPatienten.PATID = tblDokumente.PATID "
    "ORDER BY DOCDatum DESC, PATNachname, PATVorname");
const QString PatientsSQL = QStringLiteral(
    "SELECT PATID, PATGeschlecht, PATVorname, PATNachname, PATSVNR, PATPrivStrasse, PATPrivLand, PATPrivPLZ, "
    "PATPrivOrtsname, PATVersicherung FROM tblPatienten ORDER BY PATSuchname, PATVorname, PATPrivOrtsname");
const QString LastFeedbacksSQL = QStringLiteral(
    "SELECT TOP 5 DOCThema, DOCDatum, DOCDiagTherapeutName, PATGeschlecht, PATVorname, PATNachname, DOCID "
    "FROM tblDokumente INNER JOIN tblPatienten ON tblPatienten.PATID = tblDokumente.PATID "
    "ORDER BY DOCDatum DESC, PATNachname, PATVorname");

void FeedbackListInTurns(benchmark::State &state)
{
    listInTurns(state, "feedback list", &mv::TWelcomeForm::StartFeedbackList, &mv::TWelcomeForm::Panel4,
                &mv::TFeedbackListForm::tvDOC, FeedbacksSQL);
}

void PatientListInTurns(benchmark::State &state)
{
    listInTurns(state, "patient list", &mv::TWelcomeForm::StartPatientList, &mv::TWelcomeForm::Panel5,
                &mv::TPatientListForm::tvPAT, PatientsSQL);
}

// The welcome page's own statement through the sqlite3 C API, for the start's figures.
void BareWelcomeListSQL(benchmark::State &state)
{
    const QString sent = sentSQL(program().connection(), LastFeedbacksSQL, true);
    for (auto _ : state) {
        const auto [elapsed, bytes] = bareSQLOnce("start: welcome list bare SQL", sent);
        record(state, "start: welcome list bare SQL", elapsed, bytes);
    }
}

// The statement the feedback list sends for a letter, for the letters in turn.
QString letterSQL(int next)
{
    static const std::vector<long long> ids = bare().documentIDs();
    return sentSQL(program().connection(),
                   QStringLiteral("SELECT DOCDokumentPDF FROM tblDokumente WHERE DOCID = %1")
                       .arg(ids[size_t(next) % ids.size()]),
                   false);
}

// The letter shown when the user moves to another row of the feedback list, in turns with its floors:
// reading the letter's bytes through the sqlite3 C API, and that with a bare viewer's load until painted.
void LetterInTurns(benchmark::State &state)
{
    const std::string open = "letter: open from the list";
    const std::string bareSql = "letter: bare SQL";
    const std::string bareViewer = "letter: bare SQL + bare viewer";
    pairWithFloor(open, bareSql);
    pairWithFloor(open, bareViewer);
    Program &p = program();
    p.welcome()->StartFeedbackList(p.welcome()->Panel4);
    auto *list = qobject_cast<mv::TFeedbackListForm *>(p.main()->Forms().last());
    if (!list)
        throw std::runtime_error("the feedback list did not open");
    const std::vector<int> rows = list->tvDOC->visibleRecords();
    mv::PdfViewer viewer;
    viewer.resize(500, 600);
    viewer.show();
    int next = 1;
    size_t turn = 0;
    for (auto _ : state) {
        mv::testing::inTurnOrder(turn++, 3, [&](size_t rival) {
            const uint64_t before = mv::testing::sqliteBytesRead();
            QElapsedTimer timer;
            timer.start();
            if (rival == 0) {
                list->tvDOC->focusRecord(rows[size_t(next++) % rows.size()]);
                p.watch().arm(list->PDFViewer);
                p.watch().wait("letter");
                record(state, open, since(timer), mv::testing::sqliteBytesRead() - before);
                if (list->PDFViewer->isEmpty())
                    throw std::runtime_error("the letter is not shown");
                return;
            }
            const QString sql = letterSQL(next++);
            timer.restart();
            QByteArray letter;
            bare().readAll(sql, &letter);
            if (!letter.contains("%PDF-"))
                throw std::runtime_error("no letter read");
            if (rival == 1) {
                seconds[bareSql].push_back(since(timer));
                bytesRead[bareSql].push_back(double(mv::testing::sqliteBytesRead() - before));
                return;
            }
            if (!viewer.loadFromBytes(letter))
                throw std::runtime_error("the bare viewer cannot read the letter");
            p.watch().arm(&viewer);
            p.watch().wait("bare viewer");
            seconds[bareViewer].push_back(since(timer));
        });
    }
    p.closeTop();
}

// One keystroke in the wizard's patient quick search until its drop-down is painted with the hits, in turns
// with the search's SQL through the sqlite3 C API.
void QuickSearchInTurns(benchmark::State &state)
{
    const std::string keystroke = "quick search: one keystroke";
    const std::string floor = "quick search: bare SQL";
    pairWithFloor(keystroke, floor);
    Program &p = program();
    auto *wizard = qobject_cast<mv::TFeedbackWizardForm *>(p.main()->OpenWizard());
    if (!wizard)
        throw std::runtime_error("the wizard did not open");
    mv::TmvSearchEdit *edit = wizard->edtPATSearch;
    edit->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClicks(edit, QStringLiteral("Hu"));
    QCoreApplication::processEvents();
    // Untimed: the search of the keystroke measured, whose SQL the floor runs.
    QTest::keyClick(edit, Qt::Key_B);
    QCoreApplication::processEvents();
    auto *item = dynamic_cast<mv::TmvSearchProviderSQLItem *>(wizard->ProviderPAT->ProviderItem());
    if (!item || item->ActualSQL().isEmpty())
        throw std::runtime_error("the quick search ran no SQL");
    const QString sent = sentSQL(p.connection(), item->ActualSQL(), true);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCoreApplication::processEvents();
    size_t turn = 0;
    for (auto _ : state) {
        mv::testing::inTurnOrder(turn++, 2, [&](size_t rival) {
            if (rival == 1) {
                const auto [elapsed, bytes] = bareSQLOnce(floor, sent);
                seconds[floor].push_back(elapsed);
                bytesRead[floor].push_back(double(bytes));
                return;
            }
            const uint64_t before = mv::testing::sqliteBytesRead();
            QElapsedTimer timer;
            timer.start();
            QTest::keyClick(edit, Qt::Key_B);
            if (!edit->SearchTree())
                throw std::runtime_error("the quick search shows nothing");
            p.watch().arm(edit->SearchTree());
            p.watch().wait("quick search");
            record(state, keystroke, since(timer), mv::testing::sqliteBytesRead() - before);
            QTest::keyClick(edit, Qt::Key_Backspace);
            QCoreApplication::processEvents();
        });
    }
    edit->setText(QString());
    p.closeTop();
}

// One keystroke in the patient list's search until the filtered list is painted, the pause the list waits
// for more keys included: what the user waits for.
void PatientListFilterKeystroke(benchmark::State &state)
{
    Program &p = program();
    p.welcome()->StartPatientList(p.welcome()->Panel5);
    auto *list = qobject_cast<mv::TPatientListForm *>(p.main()->Forms().last());
    if (!list)
        throw std::runtime_error("the patient list did not open");
    // Armed once the pause is over and the list filtered: the paint that follows shows the hits.
    const QMetaObject::Connection armed = QObject::connect(list->timSearchWait, &QTimer::timeout, list,
                                                           [&p, list] { p.watch().arm(list->tvPAT); });
    const auto settle = [list] {
        runEventLoopUntil([list] { return !list->timSearchWait->isActive(); });
        QCoreApplication::processEvents();
    };
    list->edtSearch->setFocus();
    QTest::keyClicks(list->edtSearch, QStringLiteral("Hu"));
    settle();
    for (auto _ : state) {
        p.watch().arm(nullptr);
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(list->edtSearch, Qt::Key_B);
        p.watch().wait("patient filter");
        record(state, "patient list: filter keystroke", since(timer));
        QTest::keyClick(list->edtSearch, Qt::Key_Backspace);
        settle();
    }
    QObject::disconnect(armed);
    p.closeTop();
}

BENCHMARK(StartInTurns)->Apply([](auto *b) { manualTimeSettings(b, 15); });
BENCHMARK(BareWelcomeListSQL)->Apply([](auto *b) { manualTimeSettings(b, runs); });
BENCHMARK(FeedbackListInTurns)->Apply([](auto *b) { manualTimeSettings(b, runs); });
BENCHMARK(PatientListInTurns)->Apply([](auto *b) { manualTimeSettings(b, runs); });
BENCHMARK(QuickSearchInTurns)->Apply([](auto *b) { manualTimeSettings(b, runs); });
BENCHMARK(PatientListFilterKeystroke)->Apply([](auto *b) { manualTimeSettings(b, runs); });
BENCHMARK(LetterInTurns)->Apply([](auto *b) { manualTimeSettings(b, runs); });

void report()
{
    std::printf("\nPractice size (%d patients, %d doctors, %d letters of %lld bytes), medians:\n", Patients,
                Doctors, Documents, static_cast<long long>(g_database.letterSize));
    for (const auto &[name, values] : seconds) {
        std::printf("  %-44s %9.2f ms", name.c_str(), median(values) * 1000);
        if (!bytesRead[name].empty())
            std::printf("  %12.0f bytes read", median(bytesRead[name]));
        std::printf("  (%zu runs)\n", values.size());
    }
    std::printf("  (a start's bytes: all the process read through read calls; the rest: SQLite's reads)\n");
    std::printf("\nEach turn's ratio to its floor, median (10th to 90th percentile of the turns):\n");
    for (const auto &[measured, floor] : g_pairs) {
        const std::vector<double> ratios = mv::testing::turnRatios(seconds[measured], seconds[floor]);
        if (ratios.empty())
            continue;
        const mv::testing::Spread spread = mv::testing::spreadOf(ratios);
        std::printf("  %-36s / %-32s %7.2f x  (%.2f to %.2f, %zu turns)\n", measured.c_str(), floor.c_str(),
                    spread.median, spread.low, spread.high, ratios.size());
    }
    mv::testing::printLoadAverage();
}

} // namespace

int main(int argc, char **argv)
{
    mv::testing::prepareBenchEnvironment();
    // Before any connection: every file SQLite opens from here on is counted.
    mv::testing::countSqliteReads();
    if (qgetenv("MV_APPBENCH_CHILD") == "settle")
        return runSettleChild(argc, argv);

    benchmark::Initialize(&argc, argv);
    QTemporaryDir sandbox;
    if (!sandbox.isValid())
        return 1;
    mv::testing::redirectFolders(sandbox.path());
    g_startFolder = sandbox.filePath(QStringLiteral("start"));
    QDir().mkpath(g_startFolder);
    mv::CrashGuardApplication app(argc, argv);
    mv::LoadGermanTranslations();
    mv::startModules({&mv::platformModules(), &mv::baseModules(), &mv::dataModules(), &mv::formsModules(),
                      &mv::controlsModules(), &mv::appModules()});
    mv::setTaskDialogsUnattended(true);
    QApplication::setApplicationDisplayName(QStringLiteral("Quarlen Rückmeldesystem"));
    const int rc = mv::testing::runBenchmarks([] { g_database = practiceDatabase(); });
    report();
    g_program.reset();
    g_bare.reset();
    mv::stopModules();
    return rc;
}
