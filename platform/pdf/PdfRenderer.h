#pragma once
// DOCX -> PDF through LibreOffice. The office runs in a helper process of ours (mvpdfhelper) that
// loads it once and is kept running: the first document waits for the office to load (a few
// seconds), every later one takes a fraction of a second. The helper has an office profile of its own
// (kept across runs, or private to the renderer), each document a time limit; a helper that dies or
// hangs is killed and started again.
// A renderer is used from the thread that created it.
#include "platform/rtl/Exception.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace mv {

// Raised when no PDF could be made: the helper or the office cannot start, the document cannot be
// loaded or converted, the time limit ran out, the helper died. The message says which.
MV_DECLARE_EXCEPTION(EPdfRenderError, Exception)

struct PdfRendererOptions {
    // The helper program. Empty: the environment variable MV_PDFHELPER, else "mvpdfhelper" in the
    // folder of the running program.
    QString helperPath;
    // LibreOffice's program folder.
    QString officePath = QStringLiteral("/usr/lib/libreoffice/program");
    // Time for the office to load; only the start of a helper waits for it.
    int startTimeoutMs = 60000;
    // Time for one document once the office is loaded.
    int documentTimeoutMs = 30000;
    // Time for the office to answer while a document is edited (tiles, the selection); past it the
    // helper counts as hung.
    int editTimeoutMs = 10000;
    // The office profile kept across runs (the office starts seconds sooner with a profile it made
    // before). Empty: a new private profile for every renderer, removed with it. A kept profile serves
    // one renderer at a time (a lock file beside it, "<folder>.lock"); a renderer that finds it taken uses
    // a private one. A kept profile the office cannot start with is thrown away and made again.
    QString profileFolder;
};

// One tile of an editing session: pixels wide and high, showing the document area in twips.
struct PdfTileRequest {
    QSize pixels;
    QRect twips;
};

class PdfRenderer {
public:
    explicit PdfRenderer(const PdfRendererOptions &options = PdfRendererOptions());
    // Ends the helper and removes its private profile; a kept profile stays for the next run.
    ~PdfRenderer();
    PdfRenderer(const PdfRenderer &) = delete;
    PdfRenderer &operator=(const PdfRenderer &) = delete;

    // Starts the helper in the background so the office is loaded before the first document is
    // needed; returns at once. Nothing when it is already running. Failures show at the next render.
    void warmUp();

    // Starts the helper when needed and waits until the office is loaded. Raises EPdfRenderError as
    // render does when the office cannot start.
    void waitUntilReady();

    // The PDF of a DOCX document. Waits for the helper to start when it is not ready yet. External
    // relationships of the document (linked pictures and the like) are removed first, so the office
    // reaches out to no file or host. A helper found dead is started again and the document is tried
    // once more; a document that runs past the time limit is not tried again. Raises EPdfRenderError.
    QByteArray render(const QByteArray &docx);

    // Renders the document and writes the PDF to fileName, replacing it only once the PDF is complete.
    // Raises EPdfRenderError, also when the file cannot be written.
    void renderToFile(const QByteArray &docx, const QString &fileName);

    // ---- Editing one document in the office (one session at a time), on the same helper.
    // The office's callbacks of the open session: its number, the callback's type and text. Called on
    // the renderer's thread, also while a request waits for its answer. A session that ends with its
    // helper (died, hung, stopped) gets type officehelper::SessionEnded with the reason.
    using SessionCallback = std::function<void(quint64 session, int type, const QByteArray &payload)>;
    void setSessionCallback(SessionCallback callback);
    // Opens docx for editing as session number session (closing an earlier one); answers the document
    // size in twips. Raises EPdfRenderError.
    QSize openSession(quint64 session, const QByteArray &docx);
    // The session's number; 0 when none is open.
    quint64 session() const;
    // Paints the tiles (premultiplied ARGB). Raises EPdfRenderError.
    std::vector<QImage> paintTiles(const std::vector<PdfTileRequest> &tiles);
    // Input for the office; it handles it on its own time and reports through the callbacks. Raises
    // EPdfRenderError when the helper is gone.
    void postKey(int type, int charCode, int keyCode);
    void postText(const QString &text);
    void postMouse(int type, int x, int y, int count, int buttons, int modifier);
    void paste(const QString &text);
    // The selected text once the office handled the input before. Raises EPdfRenderError.
    QString selectedText();
    // The selection in a format of the office's clipboard ("text/html", "text/rtf",
    // "text/plain;charset=utf-8"); empty when nothing is selected or the office has no such format.
    // Raises EPdfRenderError.
    QByteArray selection(const QByteArray &mimeType);
    // Pastes data of that clipboard format at the cursor, replacing the selection.
    void paste(const QByteArray &mimeType, const QByteArray &data);
    // Runs an office command (".uno:...") with its arguments as the office's JSON argument object
    // ({"Name": {"type": "long", "value": 1}}); an empty one for none.
    void postCommand(const QByteArray &command, const QByteArray &arguments);
    // The edited document in format "pdf" or "docx". Raises EPdfRenderError.
    QByteArray exportSession(const QByteArray &format);
    void closeSession();

    // Whether a helper process is running now, and its process id (0 when none); for diagnostics.
    bool isRunning() const;
    qint64 helperProcessId() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace mv
