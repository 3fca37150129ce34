#pragma once
// A PdfRenderer on a thread of its own, so that the user-interface thread never waits for the office:
// loading the office and rendering happen there, the answer comes back through the event loop of the
// thread that asked. Documents are rendered one after the other, in the order they were asked for.
#include "platform/pdf/PdfRenderer.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace mv {

// One callback of the office in an editing session.
struct SessionCallbackEvent {
    quint64 session = 0;
    int type = 0;
    QByteArray payload;
};

class BackgroundPdfRenderer : public QObject {
    Q_OBJECT
public:
    // Answer of a background render: the PDF, or an empty PDF and the error message.
    using Done = std::function<void(const QByteArray &pdf, const QString &error)>;

    explicit BackgroundPdfRenderer(const PdfRendererOptions &options = PdfRendererOptions(),
                                   QObject *parent = nullptr);
    // Drops the documents still waiting, waits for the one being rendered, ends the helper.
    ~BackgroundPdfRenderer() override;
    BackgroundPdfRenderer(const BackgroundPdfRenderer &) = delete;
    BackgroundPdfRenderer &operator=(const BackgroundPdfRenderer &) = delete;

    // Starts the helper and loads the office in the background, then renders primer (a small document of
    // its own when empty) once and drops the PDF: the office's first document takes seconds longer than
    // later ones (import filters, fonts, pictures, the PDF export are loaded then), and a primer like the
    // documents to come spares the first of them that wait. No primer when a request already waits once the
    // office is loaded: that one does the priming. Returns at once; nothing after the first call.
    // A failure shows at the next render.
    void warmUp(const QByteArray &primer = QByteArray());

    // Renders docx in the background and calls done on this object's thread with the answer. Nothing is
    // called when receiver is gone by then (done may refer to it). Answers a ticket for cancel().
    quint64 renderAsync(const QByteArray &docx, QObject *receiver, Done done);
    // Forgets the answer of a ticket: done is not called (the document may still be rendered).
    void cancel(quint64 ticket);

    // Renders docx and waits for it; the calling thread blocks. Raises EPdfRenderError.
    QByteArray render(const QByteArray &docx);

    // Runs job on the render thread with the renderer, then what it answers on this object's thread,
    // unless receiver is gone by then. For the editing session, whose requests take their turn with the
    // documents to render.
    using Job = std::function<std::function<void()>(PdfRenderer &renderer)>;
    void runAsync(Job job, QObject *receiver);
    // A new number for an editing session, never given before in this process (the callbacks of a
    // renderer that is gone may still be on their way).
    static quint64 newSession();

    // Requests (warm-up included) not finished yet; 0 when the renderer is idle.
    int pendingCount() const { return m_pending.load(); }

Q_SIGNALS:
    // From the render thread to this object; delivers renderAsync's answers.
    void rendered(quint64 ticket, const QByteArray &pdf, const QString &error);
    // The office's callbacks of an editing session (see PdfRenderer::setSessionCallback), on this
    // object's thread, in the order they came: what arrived since the last batch (a thousand at
    // most) at once, so that a flood of them costs the window a few turns of its event loop, not one per
    // callback.
    void sessionCallbacks(const std::vector<mv::SessionCallbackEvent> &batch);

private:
    void post(std::function<void(PdfRenderer &)> job);
    void deliver(quint64 ticket, const QByteArray &pdf, const QString &error);
    void queueCallback(SessionCallbackEvent event);
    void deliverCallbacks();

    struct Waiting {
        QPointer<QObject> receiver;
        Done done;
    };

    PdfRendererOptions m_options;
    QThread m_thread;
    QObject *m_context = nullptr;      // lives on m_thread; jobs run in its event handler
    PdfRenderer *m_renderer = nullptr; // created, used and deleted on m_thread only
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_warm{false};
    std::atomic<int> m_pending{0};
    quint64 m_lastTicket = 0;
    std::map<quint64, Waiting> m_waiting;
    // Callbacks from the render thread not delivered yet; one delivery is on its way while it is not empty.
    std::mutex m_callbackMutex;
    std::deque<SessionCallbackEvent> m_callbacks;
};

} // namespace mv
