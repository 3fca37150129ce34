#include "platform/pdfview/PdfPageImages.h"
#include "platform/pdfview/PdfViewer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfView>
#include <QPdfWriter>
#include <QTest>
#include <QThread>

using mv::PdfViewer;

namespace {

// A one-page PDF with a line of text, made by Qt's own writer.
QByteArray samplePdf(const QString &text)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(14);
        painter.setFont(font);
        painter.drawText(QPointF(500, 800), text);
    }
    return buffer.data();
}

} // namespace

TEST(PdfViewer, ShowsThePdfFromItsFirstMarker)
{
    const QByteArray pdf = samplePdf(QStringLiteral("Vorschau der Rückmeldung"));
    // A result file: its own header first; longer than the 1 KB a PDF reader tolerates before "%PDF-".
    const QByteArray header = "UNA:+.? 'UNB+UNOC:3+ME000001+ME000002+240101:1200+1'UNH+1+MEDRPT:D:96A:UN'" +
                              QByteArray(3000, 'x') + "\r\n";
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {{"plain PDF", pdf}, {"behind a result header", header + pdf}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PdfViewer viewer;
        ASSERT_TRUE(viewer.loadFromBytes(c.bytes));
        EXPECT_FALSE(viewer.isEmpty());
        EXPECT_EQ(viewer.document()->pageCount(), 1);
        EXPECT_TRUE(
            viewer.document()->getAllText(0).text().contains(QStringLiteral("Vorschau der Rückmeldung")));
    }
}

TEST(PdfViewer, RefusesBytesWithoutAReadablePdfAndClears)
{
    PdfViewer viewer;
    ASSERT_TRUE(viewer.loadFromBytes(samplePdf(QStringLiteral("x"))));
    for (const QByteArray &bytes : {QByteArray(), QByteArray("UNA:+.? 'no pdf here'"),
                                    QByteArray("header\r\n%PDF-1.4 broken beyond repair")}) {
        EXPECT_FALSE(viewer.loadFromBytes(bytes)) << bytes.constData();
        EXPECT_TRUE(viewer.isEmpty());
        EXPECT_EQ(viewer.document()->pageCount(), 0);
    }
    ASSERT_TRUE(viewer.loadFromBytes(samplePdf(QStringLiteral("y"))));
    viewer.clear();
    EXPECT_TRUE(viewer.isEmpty());
    EXPECT_EQ(viewer.document()->pageCount(), 0);
}

TEST(PdfViewer, ZoomFactorIsCustomAndClamped)
{
    PdfViewer viewer;
    viewer.view()->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    viewer.loadFromBytes(samplePdf(QStringLiteral("z")));
    const std::pair<qreal, qreal> cases[] = {{1.5, 1.5}, {0.42, 0.42}, {-3.0, 0.1}, {50.0, 10.0}};
    for (const auto &[factor, expected] : cases) {
        viewer.setZoomFactor(factor);
        EXPECT_DOUBLE_EQ(viewer.zoomFactor(), expected) << factor;
        EXPECT_EQ(viewer.view()->zoomMode(), QPdfView::ZoomMode::Custom);
    }
}

// Pictures of the pages for a preview: every page at the resolution asked for, on white paper, handed
// over on this thread; bytes that hold no PDF give an error and no pages.
TEST(PdfPageImages, PagesAtTheResolutionAskedForOnWhitePaper)
{
    QObject receiver;
    std::vector<QImage> pages;
    QString error;
    bool done = false;
    Qt::HANDLE answeredOn = nullptr;
    mv::renderPdfPagesAsync(QByteArray("Kopf\r\n") + samplePdf(QStringLiteral("Vorschau")), 96, &receiver,
                            [&](const std::vector<QImage> &APages, const QString &AError) {
                                pages = APages;
                                error = AError;
                                answeredOn = QThread::currentThreadId();
                                done = true;
                            });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    EXPECT_EQ(answeredOn, QThread::currentThreadId());
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NEAR(pages[0].width(), 794, 1); // 210 mm at 96 dpi
    EXPECT_NEAR(pages[0].height(), 1123, 1);
    EXPECT_EQ(pages[0].pixel(5, 5), qRgb(255, 255, 255));
    int ink = 0;
    for (int y = 0; y < pages[0].height(); ++y)
        for (int x = 0; x < pages[0].width(); ++x)
            ink += qGray(pages[0].pixel(x, y)) < 128;
    EXPECT_GT(ink, 20);

    done = false;
    mv::renderPdfPagesAsync("kein PDF", 96, &receiver,
                            [&](const std::vector<QImage> &APages, const QString &AError) {
                                pages = APages;
                                error = AError;
                                done = true;
                            });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    EXPECT_TRUE(pages.empty());
    EXPECT_FALSE(error.isEmpty());
}

// Printing draws a page in bands at the printer's resolution: the same picture as the page rendered
// whole, band edges included.
TEST(PdfPageImages, BandsMakeTheSamePictureAsTheWholePage)
{
    QBuffer buffer;
    buffer.setData(samplePdf(QStringLiteral("Gedruckt in Streifen")));
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    ASSERT_EQ(document.status(), QPdfDocument::Status::Ready);
    const QSize size(700, 990); // several bands, the last one short
    QImage whole(size, QImage::Format_RGB32);
    whole.fill(Qt::white);
    {
        QPainter painter(&whole);
        painter.drawImage(0, 0, document.render(0, size));
    }
    QImage banded(size + QSize(20, 20), QImage::Format_RGB32);
    banded.fill(Qt::white);
    {
        QPainter painter(&banded);
        mv::drawPdfPageInBands(document, 0, painter, QRect(QPoint(10, 10), size));
    }
    // Glyph edges of a page rendered through a clip may fall a fraction of a pixel apart: blocks of
    // 6 x 6 pixels are compared; a band missing or out of place changes whole blocks.
    int differing = 0;
    int ink = 0;
    for (int by = 0; by + 6 <= size.height(); by += 6)
        for (int bx = 0; bx + 6 <= size.width(); bx += 6) {
            int expected = 0;
            int got = 0;
            for (int y = by; y < by + 6; ++y)
                for (int x = bx; x < bx + 6; ++x) {
                    expected += qGray(whole.pixel(x, y));
                    got += qGray(banded.pixel(x + 10, y + 10));
                }
            ink += expected < 36 * 200;
            differing += std::abs(expected - got) > 36 * 24;
        }
    EXPECT_GT(ink, 5);
    EXPECT_EQ(differing, 0);
}
