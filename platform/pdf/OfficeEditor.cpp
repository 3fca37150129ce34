/*
 * Shows a document held by an office helper as an editable, scrolling view, with a ruler for
 * indents and tab stops. Input becomes jobs for the render thread; the office answers with
 * callbacks that move the cursor, selection, size and ruler or mark areas as out of date.
 * requestTiles() fetches those areas as images into m_view, and paintEvent() copies m_view to the
 * screen with selection and caret on top. Jobs carry the session number, so that work meant for a
 * closed document does not reach the next one. Document positions are twips, 1/1440 inch, and
 * toView() and toTwips() convert them by zoom and scroll position.
 */
#include "platform/pdf/OfficeEditor.h"

#include "platform/pdf/OfficeHelperProtocol.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QMouseEvent>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace mv {

namespace {

namespace proto = officehelper;

// "x, y, w, h; x, y, w, h" (or a JSON object whose "rectangle" member holds such a text) as rectangles.
// Numbers come from another process: each is read into a wide integer and every rectangle is cut to
// what twips can hold on a page and beyond, so that no edge overflows.
std::vector<QRect> parseRects(const QByteArray &payload)
{
    // Both edges are cut to plus or minus 2^29, so a width or height is at most 2^30 and still
    // fits an int.
    static constexpr qint64 limit = 1 << 29;
    QByteArrayView text(payload);
    // The search text is 11 characters long with its quotes. What follows up to the next pair of
    // quotes is the list of numbers; without a closing quote the text becomes empty and no
    // rectangle comes out.
    const qsizetype member = text.indexOf("\"rectangle\"");
    if (member >= 0) {
        text = text.sliced(member + 11);
        const qsizetype open = text.indexOf('"');
        const qsizetype close = open < 0 ? -1 : text.indexOf('"', open + 1);
        text = close < 0 ? QByteArrayView() : text.sliced(open + 1, close - open - 1);
    }
    std::vector<QRect> rects;
    qint64 values[4];
    int count = 0;
    // Closes one group: "100, 200, 300, 50" gives a rectangle at 100, 200 that is 300 wide and 50
    // high. A group with fewer than four numbers or a negative size is left out, and numbers after
    // the fourth are ignored.
    const auto finish = [&] {
        if (count == 4 && values[2] >= 0 && values[3] >= 0) {
            const auto clamp = [](qint64 v) { return std::clamp<qint64>(v, -limit, limit); };
            const qint64 left = clamp(values[0]);
            const qint64 top = clamp(values[1]);
            const qint64 right = clamp(values[0] + values[2]);
            const qint64 bottom = clamp(values[1] + values[3]);
            rects.emplace_back(int(left), int(top), int(right - left), int(bottom - top));
        }
        count = 0;
    };
    for (qsizetype i = 0; i < text.size();) {
        const char c = text[i];
        if (c == ';') {
            finish();
            ++i;
        } else if ((c >= '0' && c <= '9') || (c == '-' && i + 1 < text.size() && text[i + 1] >= '0' &&
                                                text[i + 1] <= '9')) {
            const bool negative = c == '-';
            if (negative)
                ++i;
            // The value stops growing at 2^40, so neither the next multiplication by ten nor the
            // sum of position and size can overflow 64 bits, however many digits arrive.
            qint64 value = 0;
            for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
                value = std::min<qint64>(value * 10 + (text[i] - '0'), qint64(1) << 40);
            if (count < 4)
                values[count++] = negative ? -value : value;
        } else {
            ++i;
        }
    }
    // The last group has no semicolon after it and is closed here. After a trailing semicolon the
    // count is 0 and nothing is added.
    finish();
    return rects;
}

// Translates Shift, Ctrl and Alt one by one; other Qt modifiers, such as the keypad flag, have no
// counterpart here and drop out.
int officeModifiers(Qt::KeyboardModifiers mods)
{
    int result = 0;
    if (mods & Qt::ShiftModifier)
        result |= proto::Shift;
    if (mods & Qt::ControlModifier)
        result |= proto::Ctrl;
    if (mods & Qt::AltModifier)
        result |= proto::Alt;
    return result;
}

const QColor Background(0xd0, 0xd0, 0xd0);

} // namespace

OfficeEditor::OfficeEditor(QWidget *parent) : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFrameShape(QFrame::NoFrame);
    viewport()->setCursor(Qt::IBeamCursor);
    // Qt no longer clears the viewport before painting, so paintEvent() has to cover every pixel
    // of the area it is asked for.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    // The flash time covers a whole on and off cycle, so each phase gets half of it: 1000 ms gives
    // 500 ms. A flash time of zero or less falls back to 500 ms.
    m_blink.setInterval(QApplication::cursorFlashTime() > 0 ? QApplication::cursorFlashTime() / 2 : 500);
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        // The area is two pixels larger on each side because paintEvent() draws the caret at least
        // two pixels wide, which can be more than its rectangle covers.
        viewport()->update(toView(m_cursor).adjusted(-2, -2, 2, 2));
    });

    // Fires once, three seconds after the first unchecked input. run() does not restart it while
    // it is active, so steady typing cannot put the check off.
    m_watchdog.setSingleShot(true);
    m_watchdog.setInterval(3000);
    connect(&m_watchdog, &QTimer::timeout, this, &OfficeEditor::checkInput);

    m_cut = new QAction(QStringLiteral("Ausschneiden"), this);
    m_cut->setObjectName(QStringLiteral("acCut"));
    connect(m_cut, &QAction::triggered, this, &OfficeEditor::cut);
    m_copy = new QAction(QStringLiteral("Kopieren"), this);
    m_copy->setObjectName(QStringLiteral("acCopy"));
    connect(m_copy, &QAction::triggered, this, &OfficeEditor::copy);
    m_paste = new QAction(QStringLiteral("Einfügen"), this);
    m_paste->setObjectName(QStringLiteral("acPaste"));
    connect(m_paste, &QAction::triggered, this, &OfficeEditor::paste);
}

OfficeEditor::~OfficeEditor()
{
    // Queues the closing of the session. Answers still under way name this widget as their
    // receiver and are dropped once it is gone.
    clear();
}

void OfficeEditor::run(std::function<void(PdfRenderer &)> job)
{
    // Input outside the Ready state is dropped and not kept for later, so callers need no check of
    // their own before posting.
    if (m_state != State::Ready || !m_office)
        return;
    // Numbers the input. checkInput() compares this count with m_inputChecked to see whether
    // anything is still unconfirmed.
    ++m_inputSent;
    if (!m_watchdog.isActive() && !m_checking)
        m_watchdog.start();
    ++m_pending;
    // Copied now and compared on the render thread, because by the time the job runs the renderer
    // may hold another session or none.
    const quint64 session = m_session;
    m_office->runAsync(
        [this, session, job = std::move(job)](PdfRenderer &renderer) -> std::function<void()> {
            try {
                if (renderer.session() == session)
                    job(renderer);
            } catch (const Exception &) {
                // The session ended with its helper; the office's end-of-session callback tells.
            }
            // The count is lowered in the answer, which runs on the widget's thread, where it was
            // also raised.
            return [this] { --m_pending; };
        },
        this);
}

void OfficeEditor::checkInput()
{
    if (m_inputChecked >= m_inputSent || m_state != State::Ready || !m_office)
        return;
    // A question with an answer and a time limit, asked after the input: the office takes requests in
    // order, so its answer says that all input before it was taken. A hung helper is stopped on the time
    // limit, which ends the session with a reason.
    m_checking = true;
    const quint64 session = m_session;
    // Input sent while the question is under way is not covered by its answer. With 12 sent now
    // and 15 by the time of the answer, m_inputChecked becomes 12 and the watchdog starts again
    // for the other three.
    const quint64 sent = m_inputSent;
    m_office->runAsync(
        [this, session, sent](PdfRenderer &renderer) -> std::function<void()> {
            bool answered = false;
            try {
                if (renderer.session() == session) {
                    // The text itself is not used; what counts is that the call comes back.
                    renderer.selectedText();
                    answered = true;
                }
            } catch (const Exception &) {
                // The session ended; the office's end-of-session callback tells.
            }
            return [this, session, sent, answered] {
                m_checking = false;
                if (session == m_session && answered)
                    m_inputChecked = std::max(m_inputChecked, sent);
                if (m_inputChecked < m_inputSent && m_state == State::Ready && !m_watchdog.isActive())
                    m_watchdog.start(); // typed on meanwhile
            };
        },
        this);
}

void OfficeEditor::open(BackgroundPdfRenderer &office, const QByteArray &docx)
{
    // Queues the closing of the old session first. Jobs keep their order, so the renderer closes
    // it before it opens the new document.
    clear();
    // The connections are made once for each renderer; opening another document in the same one
    // keeps them, so callbacks are not handled twice.
    if (m_office != &office) {
        if (m_office)
            m_office->disconnect(this);
        m_office = &office;
        connect(m_office, &BackgroundPdfRenderer::sessionCallbacks, this, &OfficeEditor::onCallbacks);
        connect(m_office, &QObject::destroyed, this,
                [this] { loseSession(QStringLiteral("das Office wurde beendet")); });
    }
    m_state = State::Loading;
    // The ruler of the document before is no guide to this one's until the office reports.
    m_ruler = Ruler();
    Q_EMIT rulerChanged();
    // Callbacks of the previous document may still be queued. They carry its number and are
    // skipped in handleCallbackSlice().
    m_session = BackgroundPdfRenderer::newSession();
    m_inputChecked = m_inputSent; // nothing of an earlier document waits for a check
    const quint64 session = m_session;
    ++m_pending;
    m_office->runAsync(
        [this, session, docx](PdfRenderer &renderer) -> std::function<void()> {
            QSize size;
            QString error;
            try {
                size = renderer.openSession(session, docx);
            } catch (const Exception &e) {
                error = e.message();
            }
            return [this, session, size, error] {
                --m_pending;
                // The number alone tells a reopened editor apart; the state also has to be Loading
                // still before the answer may make it Ready.
                if (session != m_session || m_state != State::Loading)
                    return; // closed or opened again meanwhile
                // An empty size without an error counts as a failure too, since there would be no
                // page to show. The editor goes back to Empty and m_session to 0.
                if (!error.isEmpty() || size.isEmpty()) {
                    m_state = State::Empty;
                    m_session = 0;
                    Q_EMIT openFailed(error.isEmpty() ? QStringLiteral("Das Dokument ist leer.") : error);
                    return;
                }
                // Ready comes before the calls below, because invalidate() does nothing in any
                // other state and the first tiles would not be asked for.
                m_state = State::Ready;
                m_documentSize = size;
                ++m_geometry;
                updateScrollBars();
                invalidateAll();
                Q_EMIT geometryChanged();
                Q_EMIT opened();
            };
        },
        this);
}

void OfficeEditor::clear()
{
    // Loading is included: the closing job queues behind the opening one and ends the session as
    // soon as it has been opened.
    if (m_office && m_session != 0 && (m_state == State::Ready || m_state == State::Loading)) {
        const quint64 session = m_session;
        // The job captures nothing but the number and has no receiver, so it can still run after
        // the editor has been destroyed.
        m_office->runAsync(
            [session](PdfRenderer &renderer) -> std::function<void()> {
                try {
                    if (renderer.session() == session)
                        renderer.closeSession();
                } catch (const Exception &) {
                }
                return {};
            },
            nullptr);
    }
    m_session = 0;
    m_state = State::Empty;
    // Goes back to false without modifiedChanged(); a listener has to take the new state from
    // opening or closing the document.
    m_modified = false;
    m_documentSize = QSize();
    m_cursor = QRect();
    m_selection.clear();
    m_states.clear();
    m_dirty = QRegion();
    // Raising the number marks tiles asked for earlier as outdated. m_view keeps its old picture,
    // but paintEvent() shows plain grey until the state is Ready again.
    ++m_geometry;
    m_blink.stop();
    m_watchdog.stop();
    updateScrollBars();
    viewport()->update();
}

void OfficeEditor::loseSession(const QString &reason)
{
    // A second report of the end, such as the renderer's destruction after the office's own
    // message, finds the state changed and is passed over, so one loss gives one signal.
    if (m_state != State::Ready && m_state != State::Loading)
        return;
    // Remembered before the state changes: a session lost while loading is reported as a failed
    // opening, a later loss as lost(). With m_session at 0 the pending answers of open() no longer
    // match.
    const bool loading = m_state == State::Loading;
    m_session = 0;
    m_state = State::Lost;
    m_dirty = QRegion();
    m_selection.clear();
    m_blink.stop();
    m_watchdog.stop();
    viewport()->update();
    if (loading)
        Q_EMIT openFailed(reason);
    else
        Q_EMIT lost(reason);
}

void OfficeEditor::onCallbacks(const std::vector<SessionCallbackEvent> &batch)
{
    // Appended behind what an earlier turn left over, so the callbacks keep their order across
    // batches.
    m_callbackQueue.insert(m_callbackQueue.end(), batch.begin(), batch.end());
    handleCallbacks();
}

void OfficeEditor::handleCallbacks()
{
    // A slice at a time, for a few milliseconds at most, then the rest in the next turn of the event
    // loop: a flood of callbacks never holds the window up.
    QElapsedTimer clock;
    clock.start();
    while (m_callbackNext < m_callbackQueue.size() && clock.elapsed() < 8) {
        // The clock is read between slices, not within one. 5000 waiting callbacks are taken as
        // 2048, 2048 and 904, as far as the time allows.
        const size_t count = std::min<size_t>(2048, m_callbackQueue.size() - m_callbackNext);
        const std::vector<SessionCallbackEvent> slice(m_callbackQueue.begin() + qsizetype(m_callbackNext),
                                                      m_callbackQueue.begin() + qsizetype(m_callbackNext + count));
        // Moved on before the slice is handled. Together with the copy this lets the queue grow
        // during handling without an event being lost or taken twice.
        m_callbackNext += count;
        handleCallbackSlice(slice);
    }
    if (m_callbackNext < m_callbackQueue.size()) {
        QTimer::singleShot(0, this, &OfficeEditor::handleCallbacks);
        return;
    }
    // Emptied only when all is handled; until then m_callbackNext marks where the next turn goes
    // on.
    m_callbackQueue.clear();
    m_callbackNext = 0;
}

void OfficeEditor::handleCallbackSlice(const std::vector<SessionCallbackEvent> &batch)
{
    // Within one slice only the last cursor, selection, size and ruler count, and the invalidated
    // areas are painted together.
    std::map<int, size_t> last;
    // Notes the index of the last event of each type where a newer one replaces the older. State
    // changes and the end of the session are not among them, so each of those is handled.
    for (size_t i = 0; i < batch.size(); ++i) {
        switch (batch[i].type) {
        case proto::InvalidateVisibleCursor:
        case proto::TextSelection:
        case proto::CursorVisible:
        case proto::DocumentSizeChanged:
        case proto::RulerUpdate:
            last[batch[i].type] = i;
            break;
        default:
            break;
        }
    }
    QRegion invalid;
    bool all = false;
    int rects = 0;
    // The gathered rectangles are view positions for the present scroll position. Handing them to
    // invalidate() puts them into m_dirty, which scrollContentsBy() moves along; kept here during
    // a scroll they would name the wrong place.
    const auto flush = [&] {
        if (all)
            invalidateAll();
        else
            for (const QRect &rect : invalid)
                invalidate(rect);
        invalid = QRegion();
        all = false;
        rects = 0;
    };
    for (size_t i = 0; i < batch.size(); ++i) {
        const SessionCallbackEvent &event = batch[i];
        // The test for 0 is needed because m_session is 0 while nothing is open, and an event
        // without a session would otherwise match it.
        if (event.session != m_session || event.session == 0)
            continue;
        const auto found = last.find(event.type);
        if (found != last.end() && found->second != i)
            continue;
        if (event.type == proto::InvalidateTiles) {
            if (all)
                continue;
            // The whole view is out of date, so later rectangles are not even parsed until the
            // next flush.
            if (event.payload.startsWith("EMPTY")) {
                all = true;
                continue;
            }
            for (const QRect &rect : parseRects(event.payload)) {
                // Many small areas are one: a region of thousands of pieces costs more than it saves.
                if (++rects > 64)
                    invalid = QRegion(invalid.boundingRect() | toView(rect).adjusted(-1, -1, 1, 1));
                else
                    invalid += toView(rect).adjusted(-1, -1, 1, 1);
            }
            continue;
        }
        // Anything else may move the view (the size, the cursor): what was invalidated goes first.
        flush();
        onCallback(event.type, event.payload);
    }
    flush();
}

// One callback of this session other than an invalidation (the slices gather those).
void OfficeEditor::onCallback(int type, const QByteArray &payload)
{
    switch (type) {
    case proto::SessionEnded:
        loseSession(QString::fromUtf8(payload));
        return;
    case proto::InvalidateVisibleCursor: {
        // A payload without a readable rectangle leaves the cursor where it was.
        const std::vector<QRect> rects = parseRects(payload);
        if (rects.empty())
            return;
        // Clears the caret at its old place; the same call after the move paints it at the new
        // one.
        viewport()->update(toView(m_cursor).adjusted(-2, -2, 2, 2));
        m_cursor = rects.front();
        // The caret shows at once and the timer starts a full phase anew, so it stays visible
        // while typing moves it.
        m_caretOn = true;
        if (hasFocus())
            m_blink.start();
        // May scroll, which changes what toView() gives, so it has to come before the repaint of
        // the new place.
        ensureCursorVisible();
        viewport()->update(toView(m_cursor).adjusted(-2, -2, 2, 2));
        Q_EMIT cursorChanged();
        return;
    }
    case proto::CursorVisible:
        // Anything other than "false" counts as visible.
        m_cursorVisible = payload.trimmed() != "false";
        viewport()->update(toView(m_cursor).adjusted(-2, -2, 2, 2));
        return;
    case proto::TextSelection: {
        for (const QRect &rect : m_selection)
            viewport()->update(toView(rect));
        // A payload without rectangles empties the list. cut() and the context menu take an empty
        // list as nothing selected.
        m_selection = parseRects(payload);
        for (const QRect &rect : m_selection)
            viewport()->update(toView(rect));
        return;
    }
    case proto::StateChanged: {
        QByteArray command;
        QByteArray value;
        // The state comes either as a JSON object with commandName and state, or as plain text:
        // ".uno:Bold=true" gives the command ".uno:Bold" and the value "true".
        if (payload.trimmed().startsWith('{')) {
            const QJsonObject object = QJsonDocument::fromJson(payload).object();
            command = object.value(QStringLiteral("commandName")).toString().toUtf8();
            const QJsonValue state = object.value(QStringLiteral("state"));
            // A state that is itself an object is kept as compact JSON text, any other as its
            // plain text, so m_states holds byte arrays throughout.
            value = state.isObject() ? QJsonDocument(state.toObject()).toJson(QJsonDocument::Compact)
                                     : state.toVariant().toString().toUtf8();
            if (command == ".uno:LeftRightParaMargin" && state.isObject()) {
                const QJsonObject margins = state.toObject();
                // Numbers in the office's user-interface language ("0,39" in German), in its unit.
                const QString unit = margins.value(QStringLiteral("unit")).toString();
                // Twips in one unit: "0,39" in inches is 0.39 * 1440 = 561.6, rounded to 562. A
                // unit not named here leaves the number as it is, taken as twips.
                const double perUnit = unit == QLatin1String("inch") ? 1440.0
                                       : unit == QLatin1String("cm") ? 1440.0 / 2.54
                                       : unit == QLatin1String("mm") ? 1440.0 / 25.4
                                                                     : 1.0;
                const auto twips = [&](const char *name) {
                    QString number = margins.value(QLatin1String(name)).toVariant().toString();
                    number.replace(QLatin1Char(','), QLatin1Char('.'));
                    return int(std::lround(number.toDouble() * perUnit));
                };
                m_ruler.left = twips("left");
                m_ruler.right = twips("right");
                m_ruler.firstLine = twips("firstline");
                Q_EMIT rulerChanged();
            }
        } else {
            const qsizetype equals = payload.indexOf('=');
            if (equals < 0)
                return;
            command = payload.left(equals);
            value = payload.mid(equals + 1);
        }
        if (command.isEmpty())
            return;
        // Stored before the signal, so a slot that asks commandState() already gets the new value.
        m_states[command] = value;
        Q_EMIT commandStateChanged(command, value);
        return;
    }
    case proto::RulerUpdate: {
        // In 1/100 mm: where the page starts in the document (pageOffset), its width, its left margin
        // (leftOffset) and the text's edges from there (margin1, margin2).
        const QJsonObject object = QJsonDocument::fromJson(payload).object();
        const auto mm100 = [&](const char *name) {
            // Goes through text so that a number and a string holding one read alike; a missing
            // member gives 0.
            return object.value(QLatin1String(name)).toVariant().toString().toDouble();
        };
        // An inch is 2540 hundredths of a millimetre: 21000 becomes 21000 * 1440 / 2540 = 11905.5,
        // rounded to 11906 twips.
        const auto twips = [](double AMm100) { return int(std::lround(AMm100 * 1440.0 / 2540.0)); };
        const double width = mm100("pageWidth");
        // Without a page width the report is ignored and the ruler keeps its last values;
        // setIndent() divides by this width.
        if (width <= 0)
            return;
        m_ruler.valid = true;
        m_ruler.pageLeft = twips(mm100("pageOffset"));
        m_ruler.pageWidth = twips(width);
        m_ruler.textLeft = twips(mm100("leftOffset") + mm100("margin1"));
        m_ruler.textRight = twips(mm100("leftOffset") + mm100("margin2"));
        // Every tab stop is a member named "" of "tabs", which a JSON object cannot hold: read as text.
        m_ruler.tabs.clear();
        // Finds each stop by its position followed directly by its style, both whole numbers, with
        // spaces allowed between. Members in another order would not match.
        static const QRegularExpression tab(
            QStringLiteral("\"position\"\\s*:\\s*(-?\\d+)\\s*,\\s*\"style\"\\s*:\\s*(\\d+)"));
        for (auto it = tab.globalMatch(QString::fromUtf8(payload)); it.hasNext();) {
            const QRegularExpressionMatch found = it.next();
            m_ruler.tabs.push_back({twips(found.captured(1).toDouble()), found.captured(2).toInt()});
        }
        Q_EMIT rulerChanged();
        return;
    }
    case proto::DocumentSizeChanged: {
        // "11906, 16838" gives two numbers. A part that is no number becomes 0, which the test
        // below turns away.
        const std::vector<int> size = [&] {
            std::vector<int> values;
            for (const QByteArray &part : payload.split(','))
                values.push_back(part.trimmed().toInt());
            return values;
        }();
        // The same size reported again does nothing, which saves asking for the whole view each
        // time.
        if (size.size() >= 2 && size[0] > 0 && size[1] > 0 && QSize(size[0], size[1]) != m_documentSize) {
            m_documentSize = QSize(size[0], size[1]);
            updateScrollBars();
            viewport()->update(); // a shorter document leaves grey where its last page was
            invalidateAll();
            Q_EMIT geometryChanged();
        }
        return;
    }
    default:
        return;
    }
}

void OfficeEditor::setIndent(Indent which, int twips)
{
    // The width is tested because it divides below, and the ruler has to be valid because its
    // fields are changed before the office answers.
    if (m_state != State::Ready || !m_ruler.valid || m_ruler.pageWidth <= 0)
        return;
    // The office takes an indent as a share of the page's width.
    const char *name = which == Indent::Left    ? "LeftParaIndent"
                       : which == Indent::Right ? "RightParaIndent"
                                                : "FirstLineIndent";
    // An indent of 1134 twips on a page 11906 wide is sent as "0.095246". The ruler then takes the
    // new value at once and does not wait for the office's state change.
    const QByteArray arguments = QByteArray("{\"") + name + "\": {\"type\": \"string\", \"value\": \"" +
                                 QByteArray::number(double(twips) / m_ruler.pageWidth, 'f', 6) + "\"}}";
    (which == Indent::Left ? m_ruler.left : which == Indent::Right ? m_ruler.right : m_ruler.firstLine) = twips;
    markModified();
    run([arguments](PdfRenderer &renderer) { renderer.postCommand(".uno:ParagraphChangeState", arguments); });
    Q_EMIT rulerChanged();
}

void OfficeEditor::setTabStop(int index, int position)
{
    changeTabStop(index, position, false);
}

void OfficeEditor::removeTabStop(int index)
{
    changeTabStop(index, 0, true);
}

void OfficeEditor::changeTabStop(int index, int position, bool remove)
{
    // index counts the paragraph's own stops and leaves out the default ones, the same way
    // OfficeRuler::hit() counts them.
    std::vector<Ruler::Tab> own;
    for (const Ruler::Tab &tab : m_ruler.tabs)
        if (tab.kind != Ruler::DefaultTab)
            own.push_back(tab);
    // -1 stands for a new stop, so it is accepted for setting but not for removing.
    if (m_state != State::Ready || index < -1 || index >= int(own.size()) || (remove && index < 0))
        return;
    const QByteArray arguments = "{\"Index\": {\"type\": \"int32\", \"value\": " + QByteArray::number(index) +
                                 "}, \"Position\": {\"type\": \"int32\", \"value\": " +
                                 QByteArray::number(position) + "}, \"Remove\": {\"type\": \"boolean\", \"value\": " +
                                 (remove ? "true" : "false") + "}}";
    // The office tells the new tab stops when the cursor moves next: shown at once as they will be.
    if (index >= 0)
        own.erase(own.begin() + index);
    // A moved stop is erased and added again at its new position with its old kind; a new one
    // starts as a left tab.
    if (!remove)
        own.push_back({position, index >= 0 ? m_ruler.tabs[size_t(index)].kind : int(Ruler::LeftTab)});
    // Sorted before the default stops are added, because the loop below takes the last entry as
    // the rightmost own stop. With an own stop at 2000, a default at 709 goes and one at 2836
    // stays.
    std::sort(own.begin(), own.end(), [](const Ruler::Tab &a, const Ruler::Tab &b) { return a.position < b.position; });
    for (const Ruler::Tab &tab : m_ruler.tabs)
        if (tab.kind == Ruler::DefaultTab && (own.empty() || tab.position > own.back().position))
            own.push_back(tab);
    m_ruler.tabs = own;
    markModified();
    run([arguments](PdfRenderer &renderer) { renderer.postCommand(".uno:ChangeTabStop", arguments); });
    Q_EMIT rulerChanged();
}

QByteArray OfficeEditor::commandState(const QByteArray &command) const
{
    // A command whose state has not been reported gives an empty byte array.
    const auto found = m_states.find(command);
    return found == m_states.end() ? QByteArray() : found->second;
}

// ---- Geometry and painting -------------------------------------------------------------------------------

double OfficeEditor::pixelsPerTwip() const
{
    // At 96 dpi and zoom 1 a pixel is 15 twips, so a page 11906 twips wide takes 794 pixels.
    return m_zoom * logicalDpiX() / 1440.0;
}

int OfficeEditor::pageLeft(int viewWidth) const
{
    // A page of 794 pixels in a view of 1000 starts at 103. A page as wide as the view or wider
    // starts at 0 and is reached by scrolling.
    const int width = int(std::lround(m_documentSize.width() * pixelsPerTwip()));
    return width < viewWidth ? (viewWidth - width) / 2 : 0;
}

QPoint OfficeEditor::documentOrigin() const
{
    // Where the document's top left corner lies in the view. Scrolling right or down makes it
    // negative; a short document stays at the top, since only the width is centred.
    return QPoint(pageLeft(viewport()->width()) - horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

QRect OfficeEditor::pagesRect() const
{
    const double scale = pixelsPerTwip();
    return QRect(documentOrigin(), QSize(int(std::lround(m_documentSize.width() * scale)),
                                         int(std::lround(m_documentSize.height() * scale))));
}

QRect OfficeEditor::toView(const QRect &twips) const
{
    // Edges are rounded outwards so the result covers all of the area: at 15 twips a pixel, x 100
    // with width 20 runs from 6 to 8. At least one pixel remains, so a cursor of no width still
    // has a place.
    const double scale = pixelsPerTwip();
    const QPoint origin = documentOrigin();
    const int left = int(std::floor(twips.x() * scale));
    const int top = int(std::floor(twips.y() * scale));
    const int right = int(std::ceil((twips.x() + twips.width()) * scale));
    const int bottom = int(std::ceil((twips.y() + twips.height()) * scale));
    return QRect(origin.x() + left, origin.y() + top, std::max(1, right - left), std::max(1, bottom - top));
}

QPoint OfficeEditor::toTwips(const QPoint &view) const
{
    // The way back from toView(), rounded to the nearest twip: 10 pixels from the origin are 150
    // twips at 15 twips a pixel.
    const double scale = pixelsPerTwip();
    const QPoint at = view - documentOrigin();
    return QPoint(int(std::lround(at.x() / scale)), int(std::lround(at.y() / scale)));
}

void OfficeEditor::setZoom(double zoom)
{
    // Written as a negation so that a NaN is refused as well. A change too small to see is ignored
    // and saves repainting the view.
    if (!(zoom > 0.05) || std::abs(zoom - m_zoom) < 1e-6)
        return;
    // Keeps the share scrolled, not the pixel value: 600 of 1200 is a half, so a new range of 2600
    // puts the view at 1300.
    const double top = verticalScrollBar()->maximum() > 0
                           ? double(verticalScrollBar()->value()) / verticalScrollBar()->maximum()
                           : 0.0;
    m_zoom = std::min(zoom, 8.0);
    ++m_geometry;
    // The new range has to be set before the value, which would otherwise be cut to the old range.
    // Setting the value can shift the old picture, so discardView() comes after both.
    updateScrollBars();
    verticalScrollBar()->setValue(int(std::lround(top * verticalScrollBar()->maximum())));
    discardView();
    invalidateAll();
    Q_EMIT geometryChanged();
}

void OfficeEditor::updateScrollBars()
{
    const double scale = pixelsPerTwip();
    const QSize pixels(int(std::lround(m_documentSize.width() * scale)),
                       int(std::lround(m_documentSize.height() * scale)));
    // A document that fits the view gets the range 0 to 0 and cannot be scrolled.
    horizontalScrollBar()->setRange(0, std::max(0, pixels.width() - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    verticalScrollBar()->setRange(0, std::max(0, pixels.height() - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
}

void OfficeEditor::invalidateAll()
{
    invalidate(viewport()->rect());
}

void OfficeEditor::invalidate(const QRect &viewRect)
{
    if (m_state != State::Ready)
        return;
    // Takes view positions. What lies outside the view is dropped here, because scrollContentsBy()
    // asks for an area again when it comes into view.
    const QRect rect = viewRect & viewport()->rect();
    if (rect.isEmpty())
        return;
    m_dirty += rect;
    // Gathered over the callbacks of one turn of the event loop, asked for in one request.
    if (m_tilesQueued)
        return;
    // Stays set until requestTiles() starts, so further areas of the same turn join m_dirty
    // without another event.
    m_tilesQueued = true;
    QMetaObject::invokeMethod(this, &OfficeEditor::requestTiles, Qt::QueuedConnection);
}

void OfficeEditor::discardView()
{
    // Nothing painted for another zoom stays: grey around the page, blank paper where the office's tiles
    // come next.
    if (m_view.isNull())
        return;
    // A view that has had no size yet stays null; resizeEvent() makes the first picture.
    m_view = blankView();
    viewport()->update();
}

QImage OfficeEditor::blankView() const
{
    // As large as the viewport, not the document: m_view holds just the part in sight.
    QImage view(viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    view.fill(Background);
    QPainter painter(&view);
    painter.fillRect(pagesRect(), Qt::white);
    return view;
}

void OfficeEditor::requestTiles()
{
    m_tilesQueued = false;
    // One request is under way at a time. When this returns because of it, m_dirty keeps its
    // areas, and the answer calls requestTiles() again.
    if (m_tilesInFlight || m_state != State::Ready || m_dirty.isEmpty() || !m_office)
        return;
    const double scale = pixelsPerTwip();
    const QPoint origin = documentOrigin();
    const QRect page = pagesRect();
    // A few rectangles, each one tile: scattered changes are not painted as one large block.
    std::vector<QRect> rects;
    for (const QRect &rect : m_dirty) {
        // Only the part on the page is asked for, since the grey around it is painted by the view
        // itself.
        const QRect part = rect & page & viewport()->rect();
        if (!part.isEmpty())
            rects.push_back(part);
    }
    m_dirty = QRegion();
    // Nine or more pieces become the one rectangle around them, which limits a request to eight
    // tiles.
    if (rects.size() > 8) {
        QRect all;
        for (const QRect &rect : rects)
            all |= rect;
        rects = {all};
    }
    if (rects.empty())
        return;
    std::vector<PdfTileRequest> tiles;
    for (const QRect &rect : rects) {
        const QPoint at = rect.topLeft() - origin;
        // Left and right edges are rounded each by itself and then subtracted. Two tiles side by
        // side so share the same edge in twips, without a gap or overlap from rounding a width.
        const int x = int(std::lround(at.x() / scale));
        const int y = int(std::lround(at.y() / scale));
        tiles.push_back({rect.size(), QRect(x, y, std::max(1, int(std::lround((at.x() + rect.width()) / scale)) - x),
                                           std::max(1, int(std::lround((at.y() + rect.height()) / scale)) - y))});
    }
    m_tilesInFlight = true;
    const quint64 session = m_session;
    // Number and scroll position as of the request; the answer compares both with the present ones
    // to decide whether and where the images belong.
    const quint64 geometry = m_geometry;
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    m_office->runAsync(
        [this, session, geometry, scroll, rects, tiles](PdfRenderer &renderer) -> std::function<void()> {
            std::vector<QImage> images;
            try {
                if (renderer.session() == session)
                    images = renderer.paintTiles(tiles);
            } catch (const Exception &) {
                // The session ended with its helper; the office's end-of-session callback tells.
            }
            return [this, session, geometry, scroll, rects, images] {
                // Cleared before the session is compared. Returning with it still set would keep
                // every later document from getting tiles.
                m_tilesInFlight = false;
                if (session != m_session)
                    return;
                // After a failure there are no images, so the counts differ and nothing is drawn.
                if (geometry == m_geometry && images.size() == rects.size()) {
                    // The view may have scrolled meanwhile: the tiles go where their area is now.
                    const QPoint shift =
                        scroll - QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
                    // A view scrolled from 100 down to 130 since the request gives a shift of -30,
                    // so the tile is drawn 30 pixels higher.
                    QPainter painter(&m_view);
                    for (size_t i = 0; i < rects.size(); ++i) {
                        const QRect target = rects[i].translated(shift);
                        // Around its pages the office leaves its tiles clear: the view's grey shows
                        // there, not the blank paper or the picture that was there before.
                        painter.fillRect(target, Background);
                        painter.drawImage(target.topLeft(), images[i]);
                        viewport()->update(target);
                    }
                    Q_EMIT repainted();
                } else if (geometry != m_geometry) {
                    // Zoom or size changed on the way: the images do not fit any more, and the
                    // whole view is asked for anew.
                    invalidateAll();
                }
                // Fetches what became dirty while this request was under way.
                requestTiles();
            };
        },
        this);
}

void OfficeEditor::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The scroll ranges depend on the viewport's size. They are set first, since blankView()
    // places the page by the scroll position.
    updateScrollBars();
    // A page narrower than the view stays in its middle: what the office painted moves with the page,
    // and blank paper stands where it has not painted yet. The old picture where it was would show the
    // text beside its place until the office's new tiles come.
    QImage view = blankView();
    if (!m_view.isNull()) {
        QPainter painter(&view);
        // Moves the old picture by the change of the page's left edge: with a page of 794 pixels,
        // widening the view from 1000 to 1200 moves it from 103 to 203, so by 100.
        painter.drawImage(pageLeft(view.width()) - pageLeft(m_view.width()), 0, m_view);
    }
    m_view = view;
    // Tiles asked for before were placed for the old width.
    ++m_geometry;
    invalidateAll();
}

void OfficeEditor::scrollContentsBy(int dx, int dy)
{
    if (m_view.isNull())
        return;
    // Shifts the picture already there and asks the office only for the strip that came into view.
    // Scrolling 30 pixels down gives dy = -30 and exposes the 30 rows at the bottom.
    QImage view(m_view.size(), m_view.format());
    view.fill(Background);
    {
        QPainter painter(&view);
        painter.drawImage(dx, dy, m_view);
    }
    m_view = view;
    // Areas still waiting for tiles move with the picture, otherwise the tiles would be fetched
    // for the wrong part of the document.
    m_dirty.translate(dx, dy);
    QRegion exposed(viewport()->rect());
    exposed -= viewport()->rect().translated(dx, dy);
    for (const QRect &rect : exposed)
        invalidate(rect);
    viewport()->update();
}

void OfficeEditor::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    // Before the document is ready, and after it was lost, the view is plain grey even if m_view
    // still holds a picture.
    if (m_state != State::Ready || m_view.isNull()) {
        painter.fillRect(event->rect(), Background);
        return;
    }
    painter.drawImage(event->rect().topLeft(), m_view, event->rect());
    // Around the page the office paints nothing of its own.
    QRegion around(event->rect());
    // Covers whatever m_view holds outside the pages, such as the blank strip left after a shift.
    around -= pagesRect();
    for (const QRect &rect : around)
        painter.fillRect(rect, Background);
    // Selection and caret are drawn here and are no part of m_view, so blinking and selecting need
    // no new tiles. The low alpha lets the text show through.
    QColor selection = palette().color(QPalette::Highlight);
    selection.setAlpha(90);
    for (const QRect &rect : m_selection)
        painter.fillRect(toView(rect), selection);
    // The caret needs four things at once: the office shows its cursor, the blink phase is on, the
    // widget has the focus, and a cursor position has been reported.
    if (m_cursorVisible && m_caretOn && hasFocus() && !m_cursor.isNull()) {
        QRect caret = toView(m_cursor);
        caret.setWidth(std::max(2, caret.width()));
        painter.fillRect(caret, palette().color(QPalette::Text));
    }
}

void OfficeEditor::ensureCursorVisible()
{
    const QRect caret = toView(m_cursor);
    const int margin = 20;
    // Keeps the caret 20 pixels inside the view: 600 pixels high, the area ends at 579, so a caret
    // ending at 609 scrolls by 30. For a caret reaching past both ends, the top or left edge wins.
    const QRect area = viewport()->rect().adjusted(margin, margin, -margin, -margin);
    if (caret.top() < area.top())
        verticalScrollBar()->setValue(verticalScrollBar()->value() - (area.top() - caret.top()));
    else if (caret.bottom() > area.bottom())
        verticalScrollBar()->setValue(verticalScrollBar()->value() + (caret.bottom() - area.bottom()));
    if (caret.left() < area.left())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (area.left() - caret.left()));
    else if (caret.right() > area.right())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + (caret.right() - area.right()));
}

// ---- Input ------------------------------------------------------------------------------------------------

void OfficeEditor::markModified()
{
    // modifiedChanged(true) goes out once for a document; later changes find the flag set until
    // clear() resets it.
    if (m_modified)
        return;
    m_modified = true;
    Q_EMIT modifiedChanged(true);
}

void OfficeEditor::postKey(int charCode, int keyCode)
{
    // Press and release travel in one job, so no other input can come between them.
    run([charCode, keyCode](PdfRenderer &renderer) {
        renderer.postKey(proto::KeyPress, charCode, keyCode);
        renderer.postKey(proto::KeyRelease, charCode, keyCode);
    });
}

void OfficeEditor::postText(const QString &text)
{
    // Input methods also send events without committed text; those must not mark the document as
    // modified.
    if (text.isEmpty())
        return;
    markModified();
    run([text](PdfRenderer &renderer) { renderer.postText(text); });
}

OfficeEditor::KeyRoute OfficeEditor::routeKey(const QKeyEvent *event)
{
    // The program's own: the clipboard goes through the system's, with the formats it holds.
    if (event->matches(QKeySequence::Copy))
        return {KeyUse::Copy, 0, 0, {}};
    if (event->matches(QKeySequence::Cut))
        return {KeyUse::Cut, 0, 0, {}};
    // Asked before the platform's own paste keys, so that this combination pastes plain text even
    // where the platform counts it as an ordinary paste.
    if (event->key() == Qt::Key_V && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))
        return {KeyUse::PastePlain, 0, 0, {}};
    if (event->matches(QKeySequence::Paste))
        return {KeyUse::Paste, 0, 0, {}};

    // The keypad flag is dropped so that a key there is judged like the same key on the main
    // block.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool control = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const QString text = event->text();
    // Characters typed alone, with Shift or with AltGr (Ctrl+Alt on some systems) are text.
    const bool printable = !text.isEmpty() && text.at(0).isPrint();
    // Equal means neither of the two or both: "a" and an AltGr character pass, while Ctrl+B and
    // Alt+B go on to the tests below.
    if (printable && control == alt)
        return {KeyUse::Text, 0, 0, {}};
    // Alt with a letter or a digit is the window's (the buttons' mnemonics): the office has no menus here.
    const int key = event->key();
    if (alt && !control && ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)))
        return {};
    // Line spacing as in word processors: the office itself gives these keys to heading styles.
    if (mods == Qt::ControlModifier && (key == Qt::Key_1 || key == Qt::Key_2 || key == Qt::Key_5))
        return {KeyUse::Command, 0, 0,
                key == Qt::Key_1 ? ".uno:SpacePara1" : key == Qt::Key_2 ? ".uno:SpacePara2" : ".uno:SpacePara15"};
    const int code = officeKeyCode(event);
    // A key without an office code and a blocked combination both give an empty route, which
    // leaves the key to the window.
    if (code == 0 || blockedOfficeKey(code | officeModifiers(mods)))
        return {};
    // Ctrl+Tab leaves the letter, as in other editors: the window's.
    if (code == proto::KeyTab && control)
        return {};
    // Shift does not count here, so Shift+Return still carries 13. With Ctrl or Alt, Return
    // carries no character and the key code alone tells the office what to do.
    const bool plain = !control && !alt;
    int charCode = 0;
    if (code == proto::KeyReturn)
        charCode = plain ? 13 : 0;
    else if (code == proto::KeyTab && !(mods & Qt::ShiftModifier))
        charCode = plain ? 9 : 0;
    else if (code == proto::KeyBackspace)
        charCode = 8;
    return {KeyUse::Office, code | officeModifiers(mods), charCode, {}};
}

int OfficeEditor::officeKeyCode(const QKeyEvent *event)
{
    // The office's toolkit numbers its keys by group: digits, letters, function keys, then the rest.
    const int key = event->key();
    // Works by distance from the first letter: Key_C is two after Key_A and becomes KeyA + 2.
    // Digits and function keys go the same way.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return proto::KeyA + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return proto::Key0 + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F26)
        return proto::KeyF1 + (key - Qt::Key_F1);
    // Both Return keys share one code. Qt reports Shift+Tab as Backtab, which becomes the Tab code
    // here; the Shift comes from officeModifiers(). Keys not listed give 0, which routeKey() turns
    // away.
    static const std::map<int, int> others = {
        {Qt::Key_Down, proto::KeyDown},
        {Qt::Key_Up, proto::KeyUp},
        {Qt::Key_Left, proto::KeyLeft},
        {Qt::Key_Right, proto::KeyRight},
        {Qt::Key_Home, proto::KeyHome},
        {Qt::Key_End, proto::KeyEnd},
        {Qt::Key_PageUp, proto::KeyPageUp},
        {Qt::Key_PageDown, proto::KeyPageDown},
        {Qt::Key_Return, proto::KeyReturn},
        {Qt::Key_Enter, proto::KeyReturn},
        {Qt::Key_Escape, proto::KeyEscape},
        {Qt::Key_Tab, proto::KeyTab},
        {Qt::Key_Backtab, proto::KeyTab},
        {Qt::Key_Backspace, proto::KeyBackspace},
        {Qt::Key_Space, proto::KeySpace},
        {Qt::Key_Insert, proto::KeyInsert},
        {Qt::Key_Delete, proto::KeyDelete},
        {Qt::Key_Plus, proto::KeyAdd},
        {Qt::Key_Minus, proto::KeySubtract},
        {Qt::Key_Asterisk, proto::KeyMultiply},
        {Qt::Key_Slash, proto::KeyDivide},
        {Qt::Key_Period, proto::KeyPoint},
        {Qt::Key_Comma, proto::KeyComma},
        {Qt::Key_Less, proto::KeyLess},
        {Qt::Key_Greater, proto::KeyGreater},
        {Qt::Key_Equal, proto::KeyEqual},
        {Qt::Key_Menu, proto::KeyContextMenu},
        {Qt::Key_AsciiTilde, proto::KeyTilde},
        {Qt::Key_QuoteLeft, proto::KeyQuoteLeft},
        {Qt::Key_BracketLeft, proto::KeyBracketLeft},
        {Qt::Key_BracketRight, proto::KeyBracketRight},
        {Qt::Key_Semicolon, proto::KeySemicolon},
        {Qt::Key_Apostrophe, proto::KeyQuoteRight},
    };
    const auto found = others.find(key);
    return found == others.end() ? 0 : found->second;
}

bool OfficeEditor::blockedOfficeKey(int code)
{
    // Shortcuts that open one of the office's windows, which this view cannot show (the office would wait
    // for it), or that act on the office's copy of the file rather than on the letter.
    const auto letter = [](char c) { return proto::KeyA + (c - 'A'); };
    const auto function = [](int n) { return proto::KeyF1 + (n - 1); };
    // Holds key and modifiers together and is compared as a whole: Ctrl+F is blocked, Ctrl+Shift+F
    // is not. A further combination needs an entry of its own.
    static const std::set<int> blocked = {
        function(1),                              // help
        function(5),                              // navigator
        function(7),                              // spelling
        function(11),                             // styles
        function(12) | proto::Ctrl,               // insert table
        function(2) | proto::Ctrl,                // fields
        function(7) | proto::Ctrl,                // thesaurus
        function(4) | proto::Alt,                 // close the window
        function(4) | proto::Ctrl,                // close the document
        letter('F') | proto::Ctrl,                // find
        letter('H') | proto::Ctrl,                // find and replace
        letter('K') | proto::Ctrl,                // hyperlink
        letter('N') | proto::Ctrl,                // new document
        letter('O') | proto::Ctrl,                // open
        letter('P') | proto::Ctrl,                // print
        letter('Q') | proto::Ctrl,                // quit
        letter('S') | proto::Ctrl,                // save
        letter('S') | proto::Ctrl | proto::Shift, // save as
        letter('W') | proto::Ctrl,                // close
    };
    return blocked.count(code) > 0;
}

bool OfficeEditor::handlesShortcut(const QKeyEvent *event) const
{
    // Uses the same routing as keyPressEvent(), so a key claimed from the window's shortcuts is
    // also one the editor then handles.
    return routeKey(event).use != KeyUse::None;
}

bool OfficeEditor::event(QEvent *event)
{
    // Tab and Shift+Tab are the letter's (a tab, the next cell, a list's level), taken before the window
    // makes them a move to the next field; Ctrl+Tab and Ctrl+Shift+Tab leave the letter instead.
    if (event->type() == QEvent::KeyPress && m_state == State::Ready) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Shift is masked out because it only sets the direction; Tab and Shift+Tab both end
            // up as no modifier, and Ctrl with either as Ctrl alone.
            const Qt::KeyboardModifiers mods = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
            if (mods == Qt::ControlModifier) {
                const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
                // When no other widget can take the focus, the key goes on to the normal handling
                // at the end.
                if (focusNextPrevChild(!back))
                    return true;
            } else if (mods == Qt::NoModifier) {
                keyPressEvent(key);
                return true;
            }
        }
    }
    // The window's shortcuts (the wizard's buttons, Enter and Escape) do not take the keys of the text.
    if (event->type() == QEvent::ShortcutOverride && m_state == State::Ready &&
        handlesShortcut(static_cast<QKeyEvent *>(event))) {
        // Accepting this event makes Qt send the key as an ordinary key press and not trigger the
        // shortcut.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void OfficeEditor::keyPressEvent(QKeyEvent *event)
{
    if (m_state != State::Ready) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const KeyRoute route = routeKey(event);
    switch (route.use) {
    case KeyUse::Copy: copy(); break;
    case KeyUse::Cut: cut(); break;
    case KeyUse::Paste: paste(); break;
    case KeyUse::PastePlain: pastePlainText(); break;
    case KeyUse::Text: postText(event->text()); break;
    case KeyUse::Command:
        markModified();
        // The command is copied into the job, since route is gone by the time it runs; "{}" means
        // no arguments.
        run([command = route.command](PdfRenderer &renderer) { renderer.postCommand(command, "{}"); });
        break;
    case KeyUse::Office: {
        // Masks off the modifier bits, so an arrow key counts as a movement with Shift or Ctrl as
        // well.
        const int key = route.keyCode & 0x0fff;
        // Keys that only move, cancel or select leave the document unmodified. Any other key sent
        // to the office marks it, even one like F9 that may change nothing.
        const bool moves = (key >= proto::KeyDown && key <= proto::KeyPageDown) || key == proto::KeyEscape ||
                           key == proto::KeyInsert || route.keyCode == (proto::KeyA | proto::Ctrl);
        if (!moves)
            markModified();
        postKey(route.charCode, route.keyCode);
        break;
    }
    case KeyUse::None:
        // Left without accept(), so that the base class decides what becomes of a key the editor
        // does not want.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void OfficeEditor::keyReleaseEvent(QKeyEvent *event)
{
    // The office gets each key's release with its press.
    event->accept();
}

void OfficeEditor::inputMethodEvent(QInputMethodEvent *event)
{
    // Dead keys and composed characters arrive as the input method's committed text.
    postText(event->commitString());
    event->accept();
}

QVariant OfficeEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return m_state == State::Ready;
    // Lets the input method put its window next to the caret.
    case Qt::ImCursorRectangle:
        return QRectF(toView(m_cursor));
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void OfficeEditor::postMouse(int type, const QPoint &at, int count, Qt::MouseButtons buttons,
                             Qt::KeyboardModifiers mods)
{
    // Converted at the time of the event, so scrolling before the job runs does not move the click
    // to another place in the document.
    const QPoint twips = toTwips(at);
    int officeButtons = 0;
    if (buttons & Qt::LeftButton)
        officeButtons |= proto::LeftButton;
    if (buttons & Qt::MiddleButton)
        officeButtons |= proto::MiddleButton;
    const int modifier = officeModifiers(mods);
    run([type, twips, count, officeButtons, modifier](PdfRenderer &renderer) {
        renderer.postMouse(type, twips.x(), twips.y(), count, officeButtons, modifier);
    });
}

void OfficeEditor::mousePressEvent(QMouseEvent *event)
{
    // Any button takes the focus, also before a document is ready; only the left one goes on to
    // the office.
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || m_state != State::Ready) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Ties moves and release to a press that was sent: without the flag both are ignored, so the
    // office gets no drag it saw no beginning of.
    m_dragging = true;
    postMouse(proto::MousePress, event->position().toPoint(), 1, Qt::LeftButton, event->modifiers());
}

void OfficeEditor::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging || m_state != State::Ready)
        return;
    postMouse(proto::MouseMove, event->position().toPoint(), 1, Qt::LeftButton, event->modifiers());
}

void OfficeEditor::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragging || event->button() != Qt::LeftButton)
        return;
    // Cleared before posting, so the drag ends here even when run() drops the release because the
    // session is gone.
    m_dragging = false;
    postMouse(proto::MouseRelease, event->position().toPoint(), 1, Qt::LeftButton, event->modifiers());
}

void OfficeEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_state != State::Ready)
        return;
    // The office selects the word under a second click; the release that follows ends it.
    m_dragging = true;
    postMouse(proto::MousePress, event->position().toPoint(), 2, Qt::LeftButton, event->modifiers());
    postMouse(proto::MouseRelease, event->position().toPoint(), 2, Qt::LeftButton, event->modifiers());
    // The release has been sent above, so the flag is cleared and mouseReleaseEvent() passes over
    // the real one that follows.
    m_dragging = false;
}

void OfficeEditor::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_state != State::Ready)
        return;
    const bool selected = !m_selection.empty();
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    m_cut->setEnabled(selected);
    m_copy->setEnabled(selected);
    // Asks the same function as paste(), so the entry is enabled exactly when paste() would find
    // something to insert.
    m_paste->setEnabled(!richestContent(clipboard).data.isEmpty());
    QMenu menu(this);
    menu.addAction(m_cut);
    menu.addAction(m_copy);
    menu.addAction(m_paste);
    menu.exec(event->globalPos());
}

void OfficeEditor::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_caretOn = true;
    // The blink timer runs only with the focus and a ready document; focusOutEvent() stops it, and
    // paintEvent() hides the caret without the focus.
    if (m_state == State::Ready)
        m_blink.start();
    viewport()->update();
}

void OfficeEditor::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    viewport()->update();
}

// ---- Clipboard and export ---------------------------------------------------------------------------------

void OfficeEditor::copy()
{
    // Does not go through run(), since it needs an answer and is no input to check. The clipboard
    // is filled later, when the answer arrives, not on return.
    if (m_state != State::Ready || !m_office)
        return;
    ++m_pending;
    const quint64 session = m_session;
    m_office->runAsync(
        [this, session](PdfRenderer &renderer) -> std::function<void()> {
            QByteArray rtf;
            QByteArray html;
            QString text;
            try {
                if (renderer.session() == session) {
                    // The plain text is asked for first: when it is empty nothing is selected, and
                    // the two formatted copies are not requested.
                    text = renderer.selectedText();
                    if (!text.isEmpty()) {
                        rtf = renderer.selection("text/rtf");
                        html = renderer.selection("text/html");
                    }
                }
            } catch (const Exception &) {
            }
            return [this, rtf, html, text] {
                --m_pending;
                // Copying without a selection leaves the clipboard's contents as they were.
                if (text.isEmpty())
                    return;
                // The formatted copies for word processors and mail programs, the text for the rest.
                auto *data = new QMimeData;
                if (!rtf.isEmpty())
                    data->setData(QStringLiteral("text/rtf"), rtf);
                if (!html.isEmpty())
                    data->setHtml(QString::fromUtf8(html));
                data->setText(text);
                // Runs in the answer, because the clipboard belongs to the user-interface thread.
                // It takes ownership of data.
                QGuiApplication::clipboard()->setMimeData(data);
            };
        },
        this);
}

void OfficeEditor::cut()
{
    if (m_state != State::Ready || m_selection.empty())
        return;
    // copy() queues its job before the Delete key below queues another, so the office hands out
    // the selection before it removes it.
    copy();
    markModified();
    postKey(0, proto::KeyDelete);
}

OfficeEditor::ClipboardContent OfficeEditor::richestContent(const QMimeData *data)
{
    if (!data)
        return {};
    // Programs offer RTF under different names. The data has to begin like RTF to be taken, and it
    // is passed on as "text/rtf" whichever name it had.
    for (const char *type : {"text/rtf", "text/richtext", "application/rtf"}) {
        const QByteArray rtf = data->data(QLatin1String(type));
        if (rtf.startsWith("{\\rtf"))
            return {"text/rtf", rtf};
    }
    if (data->hasHtml() && !data->html().trimmed().isEmpty()) {
        QByteArray html = data->html().toUtf8();
        // Other programs often leave out the encoding, which the office then takes for Latin-1.
        if (!html.left(1024).toLower().contains("charset"))
            html.prepend("<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\">");
        // HTML is stripped of its links before it leaves this function, so every caller gets the
        // reduced form.
        return {"text/html", withoutOutsideReferences("text/html", html)};
    }
    if (data->hasText() && !data->text().isEmpty())
        return {"text/plain;charset=utf-8", data->text().toUtf8()};
    return {};
}

QString OfficeEditor::plainText(const QMimeData *data)
{
    if (!data)
        return {};
    // Text the clipboard offers itself comes before text made from its HTML.
    if (data->hasText() && !data->text().isEmpty())
        return data->text();
    // Some programs put formatted text on the clipboard as HTML alone: its text, read without fetching
    // what it links to.
    if (data->hasHtml()) {
        const QByteArray html = withoutOutsideReferences("text/html", data->html().toUtf8());
        return QTextDocumentFragment::fromHtml(QString::fromUtf8(html)).toPlainText();
    }
    return {};
}

QByteArray OfficeEditor::withoutOutsideReferences(const QByteArray &mimeType, const QByteArray &data)
{
    // The office would fetch what pasted HTML links to (pictures, style sheets, frames): the letter
    // reaches out to no file or host, so those links go and the formatting stays. Its RTF import fetches
    // nothing.
    if (mimeType != "text/html")
        return data;
    // A script goes with its contents up to the nearest closing tag. Of the other elements only
    // the tag itself is removed, so text between an opening and closing object tag stays.
    static const QRegularExpression elements(
        QStringLiteral("<script\\b.*?</script\\s*>|<(img|link|iframe|frame|object|embed|base|video|audio|"
                       "source|applet|input|meta\\s+http-equiv\\s*=\\s*.?refresh)\\b[^>]*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Matches a whole style block or a single tag; these are the pieces in which links are looked
    // for.
    static const QRegularExpression markup(QStringLiteral("<style\\b.*?</style\\s*>|<[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    // An attribute value may be in double quotes, single quotes or none: <td background="x.png"
    // width=5> keeps its width and loses the background. background-color in a style stays, since
    // no equals sign follows the word.
    static const QRegularExpression links(
        QStringLiteral("\\b(background|src|srcset|data|lowsrc|dynsrc)\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s>]*)|"
                       "url\\s*\\([^)]*\\)|@import\\b[^;]*;?"),
        QRegularExpression::CaseInsensitiveOption);
    QString html = QString::fromUtf8(data);
    html.remove(elements);
    // Only in tags and style sheets: the text itself stays as it is.
    QString result;
    // Marks the end of the last tag handled. Text from there to the next tag is copied unchanged,
    // so a sentence containing src=1 survives.
    qsizetype from = 0;
    for (auto it = markup.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        result += QStringView(html).mid(from, found.capturedStart() - from);
        result += found.captured().remove(links);
        from = found.capturedEnd();
    }
    // Copies what follows the last tag, or the whole text when there is no markup.
    result += QStringView(html).mid(from);
    return result.toUtf8();
}

void OfficeEditor::paste()
{
    const ClipboardContent content = richestContent(QGuiApplication::clipboard()->mimeData());
    // Tested before markModified(), so pasting from an empty clipboard does not mark the document.
    if (m_state != State::Ready || content.data.isEmpty())
        return;
    markModified();
    run([content](PdfRenderer &renderer) { renderer.paste(content.mimeType, content.data); });
}

void OfficeEditor::pastePlainText()
{
    const QString text = plainText(QGuiApplication::clipboard()->mimeData());
    if (m_state != State::Ready || text.isEmpty())
        return;
    markModified();
    run([text](PdfRenderer &renderer) { renderer.paste(text); });
}

void OfficeEditor::exportDocument(const QByteArray &format, ExportDone done)
{
    // Without a document done is called at once, before this function returns; otherwise it comes
    // later from the event loop. Callers have to cope with both.
    if (m_state != State::Ready || !m_office) {
        done(QByteArray(), QStringLiteral("Es ist kein Dokument zur Bearbeitung geöffnet."));
        return;
    }
    ++m_pending;
    const quint64 session = m_session;
    m_office->runAsync(
        [this, session, format, done = std::move(done)](PdfRenderer &renderer) -> std::function<void()> {
            QByteArray bytes;
            QString error;
            try {
                // Thrown inside the try so that a closed document takes the same way to the caller
                // as a failed export, as an error text with empty bytes.
                if (renderer.session() != session)
                    throw EPdfRenderError(QStringLiteral("Das Dokument ist nicht mehr geöffnet."));
                bytes = renderer.exportSession(format);
            } catch (const Exception &e) {
                error = e.message();
            }
            // The session is not compared here: the bytes were taken from the right document, even
            // if it has been closed since. If the editor is destroyed first, done is not called.
            return [this, bytes, error, done] {
                --m_pending;
                done(bytes, error);
            };
        },
        this);
}

// ---- Ruler ------------------------------------------------------------------------------------------------

OfficeRuler::OfficeRuler(OfficeEditor *editor, QWidget *parent) : QWidget(parent), m_editor(editor)
{
    // The ruler keeps no copy of the values; it reads them from the editor when painting, so a
    // repaint on each of these three signals is enough.
    connect(editor, &OfficeEditor::rulerChanged, this, qOverload<>(&QWidget::update));
    connect(editor, &OfficeEditor::geometryChanged, this, qOverload<>(&QWidget::update));
    connect(editor->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

QSize OfficeRuler::sizeHint() const
{
    return QSize(200, fontMetrics().height() + 8);
}

int OfficeRuler::toRuler(int twips) const
{
    // The editor's view starts where the ruler does, both in the same column of the page.
    const int shift =
        m_editor->viewport()->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
    // Takes twips from the page's left edge. toView() brings in zoom and scrolling, and the shift
    // covers a ruler that does not start at the same x as the editor's viewport.
    return m_editor->toView(QRect(m_editor->ruler().pageLeft + twips, 0, 1, 1)).left() + shift;
}

int OfficeRuler::fromRuler(int x) const
{
    const int origin = toRuler(0);
    // Measured over 14400 twips, so rounding to whole pixels hardly matters: at 15 twips a pixel
    // that is 960 pixels, and one pixel of error is about a thousandth.
    const double pixelsPerTwip = (toRuler(14400) - origin) / 14400.0;
    return pixelsPerTwip > 0 ? int(std::lround((x - origin) / pixelsPerTwip)) : 0;
}

OfficeRuler::Drag OfficeRuler::hit(const QPoint &at, int &tab) const
{
    const OfficeEditor::Ruler ruler = m_editor->ruler();
    tab = -1;
    const int reach = 5;
    // The first-line marker is drawn in the upper half and the other two in the lower. Without a
    // first-line indent two markers share the same x, and the half decides which one is meant.
    const bool upper = at.y() < height() / 2;
    if (upper && std::abs(at.x() - toRuler(ruler.textLeft + ruler.left + ruler.firstLine)) <= reach)
        return Drag::FirstLine;
    if (!upper && std::abs(at.x() - toRuler(ruler.textLeft + ruler.left)) <= reach)
        return Drag::Left;
    if (!upper && std::abs(at.x() - toRuler(ruler.textRight - ruler.right)) <= reach)
        return Drag::Right;
    // Counts the paragraph's own stops only, because setTabStop() and removeTabStop() expect that
    // index.
    int own = 0;
    for (const OfficeEditor::Ruler::Tab &stop : ruler.tabs) {
        if (stop.kind == OfficeEditor::Ruler::DefaultTab)
            continue;
        if (std::abs(at.x() - toRuler(ruler.textLeft + stop.position)) <= 3) {
            tab = own;
            return Drag::Tab;
        }
        ++own;
    }
    // A free spot between the text's edges starts a new tab stop; the margins give nothing to
    // drag.
    if (at.x() > toRuler(ruler.textLeft) && at.x() < toRuler(ruler.textRight))
        return Drag::NewTab;
    return Drag::None;
}

void OfficeRuler::mousePressEvent(QMouseEvent *event)
{
    m_drag = Drag::None;
    if (event->button() != Qt::LeftButton || !m_editor->isReady() || !m_editor->ruler().valid)
        return;
    m_drag = hit(event->position().toPoint(), m_dragTab);
    // Both start at the same x: the painted marker follows m_dragX, and m_pressX stays to tell a
    // click from a drag.
    m_dragX = m_pressX = event->position().toPoint().x();
    m_dragOff = false;
    update();
}

void OfficeRuler::mouseMoveEvent(QMouseEvent *event)
{
    if (m_drag == Drag::None)
        return;
    m_dragX = event->position().toPoint().x();
    // As in word processors, a tab stop pulled well below or above the ruler goes.
    m_dragOff = m_drag == Drag::Tab && (event->position().y() < -height() || event->position().y() > 2 * height());
    update();
}

void OfficeRuler::mouseReleaseEvent(QMouseEvent *event)
{
    // The drag ends before anything else happens, also on the early returns, so the next paint
    // shows the markers at the ruler's own values.
    const Drag drag = std::exchange(m_drag, Drag::None);
    if (drag == Drag::None || event->button() != Qt::LeftButton)
        return;
    update();
    // A marker clicked without moving it stays where it is.
    if (drag != Drag::NewTab && !m_dragOff && std::abs(event->position().toPoint().x() - m_pressX) < 2)
        return;
    const OfficeEditor::Ruler ruler = m_editor->ruler();
    // In twips from the page's left edge, like textLeft and textRight; the indents below are
    // measured from the text's edges.
    const int at = fromRuler(event->position().toPoint().x());
    // A paragraph keeps at least a centimetre of width.
    const int least = 567;
    // The limit for both sides: with 9000 twips of text width and a right indent of 1000, the left
    // indent ends at 9000 - 1000 - 567 = 7433.
    const int width = ruler.textRight - ruler.textLeft;
    switch (drag) {
    case Drag::Left:
        m_editor->setIndent(OfficeEditor::Indent::Left,
                            std::min(at - ruler.textLeft, width - ruler.right - least));
        break;
    // The first line counts from the left indent: dropped 1500 from the text's edge with a left
    // indent of 1000 it becomes 500, dropped at 400 it becomes -600, a hanging indent.
    case Drag::FirstLine:
        m_editor->setIndent(OfficeEditor::Indent::FirstLine,
                            std::min(at - ruler.textLeft, width - ruler.right - least) - ruler.left);
        break;
    // Measured inwards from the text's right edge, so dragging to the left makes it larger.
    case Drag::Right:
        m_editor->setIndent(OfficeEditor::Indent::Right,
                            std::min(ruler.textRight - at, width - ruler.left - least));
        break;
    case Drag::Tab:
        if (m_dragOff)
            m_editor->removeTabStop(m_dragTab);
        else
            m_editor->setTabStop(m_dragTab, std::clamp(at - ruler.textLeft, 0, width));
        break;
    case Drag::NewTab:
        // A new stop released over a margin is dropped, while an existing one is held at the
        // nearest edge above.
        if (at > ruler.textLeft && at < ruler.textRight)
            m_editor->setTabStop(-1, at - ruler.textLeft);
        break;
    case Drag::None:
        break;
    }
}

void OfficeRuler::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const OfficeEditor::Ruler ruler = m_editor->ruler();
    if (!ruler.valid || !m_editor->isReady())
        return;
    const auto x = [&](int twips) { return toRuler(twips); };
    const int top = 2;
    const int band = height() - 4;
    painter.fillRect(QRect(QPoint(x(0), top), QPoint(x(ruler.pageWidth), top + band)),
                     palette().color(QPalette::Mid));
    painter.fillRect(QRect(QPoint(x(ruler.textLeft), top), QPoint(x(ruler.textRight), top + band)),
                     palette().color(QPalette::Base));
    // A mark each centimetre from the text's left edge, a number each one with room for it.
    painter.setPen(palette().color(QPalette::Text));
    const double cm = 1440.0 / 2.54;
    // Starts below zero to mark the left margin too: with the text at 1417 twips the first mark is
    // -2. Each position is worked out from i, so rounding errors do not add up.
    for (int i = -int(ruler.textLeft / cm); ruler.textLeft + i * cm <= ruler.pageWidth; ++i) {
        const int at = x(ruler.textLeft + int(std::lround(i * cm)));
        // The text's edge itself gets a tick in place of a 0, and below half size all marks are
        // ticks.
        if (i != 0 && m_editor->zoom() >= 0.5)
            painter.drawText(QRect(at - 10, top, 20, band), Qt::AlignCenter, QString::number(std::abs(i)));
        else
            painter.drawLine(at, top + band / 2 - 2, at, top + band / 2 + 2);
    }
    // The tab stops along the bottom: the paragraph's own as an angle that opens the way the text runs
    // from it, the default ones as small ticks.
    int own = 0;
    for (const OfficeEditor::Ruler::Tab &tab : ruler.tabs) {
        if (tab.kind == OfficeEditor::Ruler::DefaultTab) {
            painter.setPen(palette().color(QPalette::Dark));
            const int at = x(ruler.textLeft + tab.position);
            painter.drawLine(at, top + band - 2, at, top + band);
            continue;
        }
        // own counts on only while a tab is being dragged, because the right side is not evaluated
        // otherwise; nothing else needs the number. The default stops were skipped above, so it
        // matches the index from hit().
        const bool dragged = m_drag == Drag::Tab && m_dragTab == own++;
        // Not drawn while pulled off the ruler, which shows that releasing the mouse now removes
        // it.
        if (dragged && m_dragOff)
            continue;
        const int at = dragged ? m_dragX : x(ruler.textLeft + tab.position);
        painter.setPen(QPen(palette().color(QPalette::Text), 2));
        const int bottom = top + band - 1;
        painter.drawLine(at, bottom - 6, at, bottom);
        if (tab.kind == OfficeEditor::Ruler::RightTab)
            painter.drawLine(at - 5, bottom, at, bottom);
        else if (tab.kind == OfficeEditor::Ruler::LeftTab)
            painter.drawLine(at, bottom, at + 5, bottom);
        else
            painter.drawLine(at - 4, bottom, at + 4, bottom);
    }
    painter.setPen(palette().color(QPalette::Text));
    // The indents: first line and left at the text's start, right at its end; the one being dragged
    // where the mouse is.
    const auto marker = [&](int twips, bool up, Drag which) {
        // Only the marker being dragged follows the mouse; the limits on indents are applied on
        // release, so it can be drawn past them until then.
        const int at = m_drag == which ? m_dragX : x(twips);
        const QPolygon triangle = up ? QPolygon({QPoint(at - 4, top + band), QPoint(at + 4, top + band),
                                                 QPoint(at, top + band - 5)})
                                     : QPolygon({QPoint(at - 4, top), QPoint(at + 4, top), QPoint(at, top + 5)});
        painter.setBrush(palette().color(QPalette::Text));
        painter.drawPolygon(triangle);
    };
    // Halves and positions have to agree with hit(), or the mouse would pick up another marker
    // than the one it points at.
    marker(ruler.textLeft + ruler.left + ruler.firstLine, false, Drag::FirstLine);
    marker(ruler.textLeft + ruler.left, true, Drag::Left);
    marker(ruler.textRight - ruler.right, true, Drag::Right);
}

} // namespace mv
