#pragma once
// The pages of a PDF as pictures, rendered on a thread of their own so that the user-interface thread
// keeps answering; for previews, at the resolution they are shown with (a page of A4 at 1,200 dpi is over
// 500 MB as a picture).
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QPainter;
class QPdfDocument;

namespace mv {

// Answer of a render: one picture per page (white paper, the page's own size at the resolution asked
// for), or none and the error.
using PdfPagesDone = std::function<void(const std::vector<QImage> &pages, const QString &error)>;

// Renders every page of pdf (from its first "%PDF-") at dpi on a thread of its own and calls done on the
// user-interface thread, unless receiver is gone by then. Returns at once.
void renderPdfPagesAsync(const QByteArray &pdf, double dpi, QObject *receiver, PdfPagesDone done);

// Draws a page of document into target on painter at the painter's full resolution, a band of rows at a
// time, so that no picture of the whole page is ever made (for printers, whose resolution is high).
void drawPdfPageInBands(QPdfDocument &document, int page, QPainter &painter, const QRect &target);

} // namespace mv
