/*
 * Turns PDF pages into raster pictures in two ways. For previews a worker thread gets its own
 * copies of the arguments, renders whole pages with a document that lives on that thread alone,
 * and queues the result to the application object, where the receiver is checked before the
 * callback runs. For high resolutions the page is painted strip by strip in the calling thread,
 * with the caller's own document and painter.
 */
#include "platform/pdfview/PdfPageImages.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPointer>
#include <QThread>

#include <cmath>

namespace mv {

namespace {

std::vector<QImage> renderPages(const QByteArray &pdf, double dpi, QString &error)
{
    std::vector<QImage> pages;
    const qsizetype start = pdf.indexOf("%PDF-");
    if (start < 0) {
        error = QStringLiteral("Die Daten sind kein PDF-Dokument.");
        return pages;
    }
    // Declared before the document, so that it is destroyed after it: the document reads from the
    // buffer until it is closed.
    QBuffer buffer;
    buffer.setData(pdf.mid(start));
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument document;
    document.load(&buffer);
    if (document.status() != QPdfDocument::Status::Ready || document.pageCount() < 1) {
        error = QStringLiteral("Das PDF-Dokument kann nicht gelesen werden.");
        return pages;
    }
    for (int page = 0; page < document.pageCount(); ++page) {
        const QSizeF points = document.pagePointSize(page);
        // A point is 1/72 inch: a page 595 points wide at 150 dpi gives 595 * 150 / 72 = 1239.6,
        // so 1240 pixels. The lower limit of 1 keeps the picture valid for a page without extent.
        const QSize pixels(std::max(1, int(std::lround(points.width() * dpi / 72.0))),
                           std::max(1, int(std::lround(points.height() * dpi / 72.0))));
        QImage image(pixels, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        // The page's picture is transparent where nothing is drawn: it goes on white paper.
        painter.drawImage(0, 0, document.render(page, pixels));
        // The painter has to let go of the picture before it is moved into the list.
        painter.end();
        pages.push_back(std::move(image));
    }
    document.close();
    return pages;
}

} // namespace

void renderPdfPagesAsync(const QByteArray &pdf, double dpi, QObject *receiver, PdfPagesDone done)
{
    QThread *thread = QThread::create([pdf, dpi, receiver = QPointer<QObject>(receiver), done] {
        QString error;
        std::vector<QImage> pages = renderPages(pdf, dpi, error);
        // Through the application object, which outlives the receiver: the guard is read on its thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [receiver, done, pages = std::move(pages), error] {
                if (receiver)
                    done(pages, error);
            },
            Qt::QueuedConnection);
    });
    thread->setObjectName(QStringLiteral("mvpdfpages"));
    // Nobody keeps the thread object, so it deletes itself once its function has returned.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void drawPdfPageInBands(QPdfDocument &document, int page, QPainter &painter, const QRect &target)
{
    constexpr int bandHeight = 256;
    for (int top = 0; top < target.height(); top += bandHeight) {
        const int rows = std::min(bandHeight, target.height() - top);
        QPdfDocumentRenderOptions options;
        options.setScaledSize(target.size());
        // The page is scaled to the whole target and the clip picks rows of that scaled page: a
        // target 600 rows high gives bands at 0, 256 and 512, the last one 88 rows high.
        options.setScaledClipRect(QRect(0, top, target.width(), rows));
        QImage band(target.width(), rows, QImage::Format_RGB32);
        band.fill(Qt::white);
        {
            QPainter onBand(&band);
            onBand.drawImage(0, 0, document.render(page, band.size(), options));
        }
        painter.drawImage(target.left(), target.top() + top, band);
    }
}

} // namespace mv
