#pragma once
// A read-only PDF view on Qt Pdf that shows a document held in memory.
#include <QByteArray>
#include <QWidget>

class QBuffer;
class QPdfDocument;
class QPdfView;

namespace mv {

class PdfViewer : public QWidget {
    Q_OBJECT
public:
    explicit PdfViewer(QWidget *parent = nullptr);
    ~PdfViewer() override;

    // Shows the PDF in bytes, starting at the first "%PDF-": a result file may carry a header of its
    // own before it. Answers false, and shows nothing, when the bytes hold no "%PDF-" or Qt Pdf cannot
    // read them. The viewer keeps its own copy of the bytes.
    bool loadFromBytes(const QByteArray &bytes);
    // Shows nothing.
    void clear();
    bool isEmpty() const;

    // Zoom of the page view: 1.0 shows a page at its size; values are clamped to 0.1 .. 10.
    // Setting a factor ends fitting to width or page.
    void setZoomFactor(qreal factor);
    qreal zoomFactor() const;

    QPdfDocument *document() const { return m_document; }
    QPdfView *view() const { return m_view; }

private:
    QPdfDocument *m_document;
    QPdfView *m_view;
    QBuffer *m_buffer;
};

} // namespace mv
