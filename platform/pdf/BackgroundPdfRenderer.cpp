/*
 * Runs a PdfRenderer on a worker thread with an event loop of its own and brings its results back
 * through queued calls. Requests pass through post(), which queues a job on m_context, an object
 * living on that thread, so jobs run one at a time in the order they were posted. Render answers
 * find their caller by ticket in m_waiting, job answers travel as functions, and office callbacks
 * go through a queue under a mutex. m_waiting has no lock, so renderAsync(), cancel() and
 * deliver() belong on this object's thread.
 */
#include "platform/pdf/BackgroundPdfRenderer.h"

#include "platform/richedit/DocxPackage.h"

#include <future>

namespace mv {

namespace {

// One line of text: loads the office's Word import, the text layout and the PDF export.
QByteArray primingDocument()
{
    // The page size is in twips: 11906 / 1440 * 25.4 gives 210 mm, the width of A4.
    DocxPackage package;
    package.setData(QStringLiteral("[Content_Types].xml"),
                    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                    "<Default Extension=\"rels\" "
                    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                    "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
                    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>");
    package.setData(QStringLiteral("_rels/.rels"),
                    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>");
    package.setData(QStringLiteral("word/document.xml"),
                    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                    "<w:body><w:p><w:r><w:t>Vorschau</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"11906\" "
                    "w:h=\"16838\"/></w:sectPr></w:body></w:document>");
    return package.save();
}

} // namespace

BackgroundPdfRenderer::BackgroundPdfRenderer(const PdfRendererOptions &options, QObject *parent)
    : QObject(parent), m_options(options)
{
    m_thread.setObjectName(QStringLiteral("mvpdfrender"));
    // Made without a parent, because an object with a parent cannot be moved to another thread.
    m_context = new QObject();
    m_context->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    connect(this, &BackgroundPdfRenderer::rendered, this, &BackgroundPdfRenderer::deliver,
            Qt::QueuedConnection);
    m_thread.start();
}

BackgroundPdfRenderer::~BackgroundPdfRenderer()
{
    // Raised before the last job is queued: jobs still ahead of it then skip their work and only
    // lower m_pending.
    m_stopping = true;
    // The last job: the renderer (and with it the helper) ends on the thread that used it, and only then
    // the thread's loop (quitting it from here could end the loop before this job ran).
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            delete m_renderer;
            m_renderer = nullptr;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // Jobs use this object's members, so the thread has to end before they are destroyed.
    m_thread.wait();
}

void BackgroundPdfRenderer::post(std::function<void(PdfRenderer &)> job)
{
    // Counted before queuing. A warm-up job counts itself as 1, so it takes any value above 1 as
    // another request waiting.
    ++m_pending;
    QMetaObject::invokeMethod(
        m_context,
        [this, job = std::move(job)] {
            if (!m_stopping) {
                if (!m_renderer) {
                    m_renderer = new PdfRenderer(m_options);
                    // Set as soon as the renderer exists, before the first job can open a session
                    // on it.
                    m_renderer->setSessionCallback(
                        [this](quint64 session, int type, const QByteArray &payload) {
                            queueCallback({session, type, payload});
                        });
                }
                job(*m_renderer);
            }
            --m_pending;
        },
        Qt::QueuedConnection);
}

void BackgroundPdfRenderer::warmUp(const QByteArray &primer)
{
    // exchange() gives the old value, so of several callers just the first one sees false and goes
    // on.
    if (m_warm.exchange(true))
        return;
    post([this, primer](PdfRenderer &renderer) {
        try {
            renderer.waitUntilReady();
            // A document asked for meanwhile primes the office itself; a primer first would only
            // keep the user waiting for it.
            if (m_pending.load() > 1)
                return;
            renderer.render(primer.isEmpty() ? primingDocument() : primer);
        } catch (const Exception &) {
            // Shown by the next render, which starts the helper again.
        }
    });
}

quint64 BackgroundPdfRenderer::renderAsync(const QByteArray &docx, QObject *receiver, Done done)
{
    const quint64 ticket = ++m_lastTicket;
    // done and the receiver stay on this thread; the job carries the ticket and the document.
    m_waiting[ticket] = Waiting{receiver, std::move(done)};
    post([this, ticket, docx](PdfRenderer &renderer) {
        QByteArray pdf;
        QString error;
        try {
            pdf = renderer.render(docx);
        } catch (const Exception &e) {
            error = e.message();
        }
        Q_EMIT rendered(ticket, pdf, error);
    });
    return ticket;
}

void BackgroundPdfRenderer::runAsync(Job job, QObject *receiver)
{
    // The receiver is tested in the queued answer, on this object's thread. With a null receiver
    // the job still runs, but its answer is not called.
    post([this, job = std::move(job), receiver = QPointer<QObject>(receiver)](PdfRenderer &renderer) {
        std::function<void()> answer = job(renderer);
        QMetaObject::invokeMethod(
            this,
            [receiver, answer = std::move(answer)] {
                if (receiver && answer)
                    answer();
            },
            Qt::QueuedConnection);
    });
}

void BackgroundPdfRenderer::queueCallback(SessionCallbackEvent event)
{
    bool first = false;
    {
        const std::lock_guard<std::mutex> lock(m_callbackMutex);
        // A push onto a non-empty queue needs no event, since a delivery is already on its way:
        // 500 callbacks before the next turn cost one event.
        first = m_callbacks.empty();
        m_callbacks.push_back(std::move(event));
    }
    if (first)
        QMetaObject::invokeMethod(this, &BackgroundPdfRenderer::deliverCallbacks, Qt::QueuedConnection);
}

void BackgroundPdfRenderer::deliverCallbacks()
{
    // At most a thousand a turn: a flood comes over several turns of the event loop.
    constexpr size_t batchSize = 1024;
    std::vector<SessionCallbackEvent> batch;
    bool more = false;
    {
        const std::lock_guard<std::mutex> lock(m_callbackMutex);
        const size_t count = std::min(batchSize, m_callbacks.size());
        batch.assign(std::make_move_iterator(m_callbacks.begin()),
                     std::make_move_iterator(m_callbacks.begin() + qsizetype(count)));
        m_callbacks.erase(m_callbacks.begin(), m_callbacks.begin() + qsizetype(count));
        more = !m_callbacks.empty();
    }
    // queueCallback() stays quiet while the queue is not empty, so the rest has to be scheduled
    // here. 3000 waiting callbacks go out as 1024, 1024 and 952.
    if (more)
        QMetaObject::invokeMethod(this, &BackgroundPdfRenderer::deliverCallbacks, Qt::QueuedConnection);
    if (!batch.empty())
        Q_EMIT sessionCallbacks(batch);
}

quint64 BackgroundPdfRenderer::newSession()
{
    // Shared by all renderers of the process. The first number is 1, which leaves 0 free to mean
    // no session.
    static std::atomic<quint64> last{0};
    return ++last;
}

void BackgroundPdfRenderer::cancel(quint64 ticket)
{
    m_waiting.erase(ticket);
}

void BackgroundPdfRenderer::deliver(quint64 ticket, const QByteArray &pdf, const QString &error)
{
    const auto found = m_waiting.find(ticket);
    if (found == m_waiting.end())
        return;
    // Taken out of the map before the call, because done may itself call renderAsync() or cancel()
    // and change the map.
    Waiting waiting = std::move(found->second);
    m_waiting.erase(found);
    if (waiting.receiver && waiting.done)
        waiting.done(pdf, error);
}

QByteArray BackgroundPdfRenderer::render(const QByteArray &docx)
{
    // Shared, because std::function needs a copyable job and a promise can only be moved. A
    // dropped job destroys the last promise, which wakes the waiting thread with a future_error.
    auto promise = std::make_shared<std::promise<QByteArray>>();
    std::future<QByteArray> answer = promise->get_future();
    post([promise, docx](PdfRenderer &renderer) {
        try {
            promise->set_value(renderer.render(docx));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    // Blocks until the job has run, so it must not be called on the render thread, which would
    // wait for itself.
    try {
        return answer.get();
    } catch (const std::future_error &) {
        // The job was dropped: the renderer is being destroyed.
        throw EPdfRenderError(QStringLiteral("Die PDF-Erstellung wurde beendet."));
    }
}

} // namespace mv
