#include "platform/pdfview/PdfViewer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QPdfView>
#include <QPdfWriter>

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
