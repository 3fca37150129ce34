#pragma once
// A document edited in the office, on screen: the office (in the PDF helper process, through the
// renderer's thread) lays the document out and paints it in tiles; this view shows the tiles, the cursor
// and the selection, and hands keys, input-method text and the mouse to the office. Every request to the
// office runs on the renderer's thread; the answers come back through the event loop, so the view never
// waits for the office. What is shown is the office's own layout of the document that is exported.
#include "platform/pdf/BackgroundPdfRenderer.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QMimeData;

namespace mv {

class OfficeEditor : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class State { Empty, Loading, Ready, Lost };
    using ExportDone = std::function<void(const QByteArray &bytes, const QString &error)>;

    explicit OfficeEditor(QWidget *parent = nullptr);
    // Closes the document in the office.
    ~OfficeEditor() override;

    // Opens the DOCX document for editing in the office in the background; opened() or openFailed()
    // tell the outcome. A document open before is closed. An office that goes away takes the document.
    void open(BackgroundPdfRenderer &office, const QByteArray &docx);
    // Closes the document; the view is empty.
    void clear();
    State state() const { return m_state; }
    bool isReady() const { return m_state == State::Ready; }
    // Whether the user changed the document since it was opened.
    bool isModified() const { return m_modified; }

    // The edited document in format "pdf" or "docx", in the background; done is called on this thread
    // (not when the view is gone by then).
    void exportDocument(const QByteArray &format, ExportDone done);

    // Pixels per pixel of the document at 100 %.
    double zoom() const { return m_zoom; }
    void setZoom(double zoom);
    // The size of the whole document (all pages) in twips; empty while none is open.
    QSize documentSize() const { return m_documentSize; }
    // The cursor and the selection in twips, as the office last reported them.
    QRect cursorRect() const { return m_cursor; }
    const std::vector<QRect> &selectionRects() const { return m_selection; }
    // The last reported state of an office command (".uno:Bold" -> "true", a JSON text for some);
    // empty when none came.
    QByteArray commandState(const QByteArray &command) const;
    // The page's text area and the current paragraph's indents, in twips from the page's left edge
    // (textLeft, textRight) and from the text area's edges (left, right, firstLine); where the page's
    // left edge is in the document (pageLeft: the office leaves a border around its pages); invalid until
    // the office reported them.
    struct Ruler {
        bool valid = false;
        int pageLeft = 0;
        int pageWidth = 0;
        int textLeft = 0;
        int textRight = 0;
        int left = 0;
        int right = 0;
        int firstLine = 0;
        // The tab stops from the text area's left edge in twips: the paragraph's own (Left, Right, Centre,
        // Decimal) and then the document's default ones.
        enum TabKind { LeftTab = 0, RightTab = 1, DecimalTab = 2, CentreTab = 3, DefaultTab = 4 };
        struct Tab {
            int position = 0;
            int kind = LeftTab;
        };
        std::vector<Tab> tabs;
    };
    Ruler ruler() const { return m_ruler; }
    // The current paragraph's indents as the ruler's markers set them, in twips as in Ruler.
    enum class Indent { Left, Right, FirstLine };
    void setIndent(Indent which, int twips);
    // Sets a tab stop of the current paragraph at position (twips from the text area's left edge): a new
    // one when index is -1, else its own tab stop number index (counted without the default ones) moves.
    void setTabStop(int index, int position);
    void removeTabStop(int index);
    // A document area (twips) on the view.
    QRect toView(const QRect &twips) const;
    // Whether tiles are still being painted or input waits for the office.
    bool isBusy() const { return m_pending > 0 || m_tilesInFlight || !m_dirty.isEmpty(); }

    // The clipboard, as the context menu offers it: the selection to the system clipboard as RTF, HTML
    // and text; pasting takes the richest of these the clipboard holds (RTF, then HTML without its links
    // to pictures, style sheets and frames: the office would fetch them). pastePlainText pastes the
    // clipboard's text alone, the text of its HTML when it holds no text.
    void copy();
    void cut();
    void paste();
    void pastePlainText();
    // What paste() hands the office from the clipboard's data: the format's type and the bytes; empty
    // when it holds nothing the office can paste.
    struct ClipboardContent {
        QByteArray mimeType;
        QByteArray data;
    };
    static ClipboardContent richestContent(const QMimeData *data);
    // HTML without what would make the office reach out to a file or host; other formats as they are.
    static QByteArray withoutOutsideReferences(const QByteArray &mimeType, const QByteArray &data);

    QAction *cutAction() const { return m_cut; }
    QAction *copyAction() const { return m_copy; }
    QAction *pasteAction() const { return m_paste; }

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    void opened();
    void openFailed(const QString &message);
    // The office or its helper ended while the document was open (died, hung): the edits are gone.
    void lost(const QString &reason);
    void modifiedChanged(bool modified);
    // Tiles from the office were put on screen.
    void repainted();
    // The cursor moved or an office command's state changed.
    void cursorChanged();
    void commandStateChanged(const QByteArray &command, const QByteArray &value);
    // The zoom, the document size or the scroll position changed.
    void geometryChanged();
    void rulerChanged();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void onCallback(int type, const QByteArray &payload);
    void onCallbacks(const std::vector<SessionCallbackEvent> &batch);
    void handleCallbacks();
    void handleCallbackSlice(const std::vector<SessionCallbackEvent> &batch);
    void checkInput();
    void run(std::function<void(PdfRenderer &)> job);
    void postText(const QString &text);
    void postKey(int charCode, int keyCode);
    void postMouse(int type, const QPoint &at, int count, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
    void markModified();
    void changeTabStop(int index, int position, bool remove);
    void loseSession(const QString &reason);

    double pixelsPerTwip() const;
    QPoint documentOrigin() const; // where the document's top left is in the viewport
    // Where a page narrower than a view of that width starts (it is centred); 0 for a wider one.
    int pageLeft(int viewWidth) const;
    QRect pagesRect() const; // the whole document on the viewport
    // The viewport's grey with the pages as blank paper, where the office has painted nothing yet.
    QImage blankView() const;
    QPoint toTwips(const QPoint &view) const;
    void updateScrollBars();
    void invalidateAll();
    void invalidate(const QRect &viewRect);
    void discardView();
    void requestTiles();
    void ensureCursorVisible();
    // The key the office knows for a key of Qt, without its modifiers; 0 when it has none.
    static int officeKeyCode(const QKeyEvent *event);
    // Where a key goes: the view's own clipboard commands, typed text, a key for the office (its code with
    // the modifiers, and the character it stands for), an office command, or nowhere (the window's
    // shortcuts). The one answer both the shortcut filter and the key handler follow.
    enum class KeyUse { None, Copy, Cut, Paste, PastePlain, Text, Office, Command };
    struct KeyRoute {
        KeyUse use = KeyUse::None;
        int keyCode = 0;
        int charCode = 0;
        QByteArray command;
    };
    static KeyRoute routeKey(const QKeyEvent *event);
    // What pastePlainText pastes from the clipboard's data; empty when it holds no text.
    static QString plainText(const QMimeData *data);
    // An office shortcut kept from the office (it opens a window of the office or acts on its file).
    static bool blockedOfficeKey(int code);
    // A shortcut the view handles itself (the clipboard), or one the office takes as a key.
    bool handlesShortcut(const QKeyEvent *event) const;

    QPointer<BackgroundPdfRenderer> m_office;
    State m_state = State::Empty;
    quint64 m_session = 0;
    bool m_modified = false;
    double m_zoom = 1.0;
    QSize m_documentSize;
    QRect m_cursor;
    bool m_cursorVisible = true;
    bool m_caretOn = true;
    QTimer m_blink;
    // Input is counted as it is sent; a while after input that no answer covers yet the office is asked a
    // question with a time limit, which covers all input sent before it.
    QTimer m_watchdog;
    quint64 m_inputSent = 0;
    quint64 m_inputChecked = 0;
    bool m_checking = false;
    // Callbacks not handled yet, from m_callbackNext on.
    std::vector<SessionCallbackEvent> m_callbackQueue;
    size_t m_callbackNext = 0;
    std::vector<QRect> m_selection;
    std::map<QByteArray, QByteArray> m_states;
    int m_pending = 0;
    Ruler m_ruler;

    // The viewport as last painted by the office, and what of it is out of date.
    QImage m_view;
    QRegion m_dirty;
    bool m_tilesInFlight = false;
    bool m_tilesQueued = false;
    quint64 m_geometry = 0; // changes with the zoom and the document: older tiles no longer fit
    bool m_dragging = false;

    QAction *m_cut = nullptr;
    QAction *m_copy = nullptr;
    QAction *m_paste = nullptr;
};

// The horizontal ruler over an OfficeEditor: the page's text width and the current paragraph's indents,
// as the office reports them, in centimetres.
// Dragging an indent marker sets that indent of the current paragraph; a click on the text area's part
// sets a left tab stop there, dragging a tab stop moves it and dragging it off the ruler removes it.
class OfficeRuler : public QWidget {
    Q_OBJECT
public:
    explicit OfficeRuler(OfficeEditor *editor, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Where a place of the page (twips from its left edge) is on the ruler, and back.
    int toRuler(int twips) const;
    int fromRuler(int x) const;
    enum class Drag { None, Left, Right, FirstLine, Tab, NewTab };
    Drag hit(const QPoint &at, int &tab) const;

    OfficeEditor *m_editor;
    Drag m_drag = Drag::None;
    int m_dragTab = -1;  // the own tab stop's number
    int m_dragX = 0;     // where the dragged marker is shown
    int m_pressX = 0;
    bool m_dragOff = false; // a tab stop dragged off the ruler, to be removed
};

} // namespace mv
