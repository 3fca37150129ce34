/*
 * Shows a PDF from memory in a Qt Pdf view; document, view and buffer are children of the widget
 * and go with it. Loading clears the old content, fills and opens the buffer and lets the document
 * read from it, so the buffer must stay open and unchanged until the document is closed. A load
 * that fails ends in the same state as clear().
 */
#include "platform/pdfview/PdfViewer.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

#include <algorithm>

namespace mv {

PdfViewer::PdfViewer(QWidget *parent)
    : QWidget(parent), m_document(new QPdfDocument(this)), m_view(new QPdfView(this)),
      m_buffer(new QBuffer(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setDocument(m_document);
}

PdfViewer::~PdfViewer() = default;

bool PdfViewer::loadFromBytes(const QByteArray &bytes)
{
    clear();
    const qsizetype start = bytes.indexOf("%PDF-");
    if (start < 0)
        return false;
    // The document reads from the buffer while it is shown, so the buffer owns a copy.
    m_buffer->setData(bytes.mid(start));
    m_buffer->open(QIODevice::ReadOnly);
    m_document->load(m_buffer);
    if (m_document->status() != QPdfDocument::Status::Ready || m_document->pageCount() < 1) {
        clear();
        return false;
    }
    return true;
}

void PdfViewer::clear()
{
    // The document is closed first, because it still reads from the buffer until then.
    m_document->close();
    m_buffer->close();
    m_buffer->setData(QByteArray());
}

bool PdfViewer::isEmpty() const
{
    return m_document->status() != QPdfDocument::Status::Ready || m_document->pageCount() == 0;
}

void PdfViewer::setZoomFactor(qreal factor)
{
    // The view applies its zoom factor in custom mode; the fitting modes work out their own scale.
    m_view->setZoomMode(QPdfView::ZoomMode::Custom);
    m_view->setZoomFactor(std::clamp<qreal>(factor, 0.1, 10.0));
}

qreal PdfViewer::zoomFactor() const
{
    return m_view->zoomFactor();
}

} // namespace mv
