// The editing view and its renderer when the helper misbehaves: a stand-in that floods, announces more
// than it may or sends rectangles no page has. Through the widget with the event loop running.
#include "platform/pdf/OfficeEditor.h"
#include "platform/pdf/OfficeHelperProtocol.h"
#include "platform/testing/ProcessMemory.h"
#include "platform/tests/DocxFixture.h"
#include "platform/tests/StandInHelper.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace mv;
using namespace mv::testing;

namespace {

// Speaks the helper's frames (a kind byte, a 32-bit big-endian length, the payload): says it is ready,
// opens any document as one A4 page, paints white tiles, answers the selection with nothing, and once a
// document is open sends what it is told:
//   "unasked-2gb"      a frame nobody asked for that announces 2 GB, and bytes after it without end;
//   "flood:<n>"        n callbacks invalidating small areas, then the cursor at 1234, 5678, 10, 300;
//   "huge-rects"       tiles, cursor and selection at the edges of 32-bit numbers, then that cursor.
const char *StandInScript = R"PY(#!/usr/bin/python3
import sys, time
behaviour = open(sys.argv[0] + '.behaviour').read().strip()
out, into = sys.stdout.buffer, sys.stdin.buffer
def send(kind, payload=b''):
    out.write(kind + len(payload).to_bytes(4, 'big') + payload)
def callback(kind, text):
    send(b'C', kind.to_bytes(4, 'big') + text)
def word(data, i):
    return int.from_bytes(data[i * 4:i * 4 + 4], 'big', signed=True)
send(b'H', b'stand-in')
out.flush()
while True:
    head = into.read(5)
    if len(head) < 5:
        sys.exit(0)
    kind, data = head[:1], into.read(int.from_bytes(head[1:5], 'big'))
    if kind == b'Q':
        sys.exit(0)
    if kind == b'L':
        send(b'D', b'11906 16838')
        out.flush()
        time.sleep(0.3)
        if behaviour == 'unasked-2gb':
            out.write(b'O' + (2 ** 31).to_bytes(4, 'big'))
            chunk = bytes(1 << 20)
            try:
                while True:
                    out.write(chunk)
            except BrokenPipeError:
                sys.exit(0)
        if behaviour.startswith('flood:'):
            for i in range(int(behaviour.split(':')[1])):
                callback(0, b'%d, %d, 200, 200' % (i % 5000 * 2, i % 7000 * 2))
            callback(1, b'1234, 5678, 10, 300')
        if behaviour == 'huge-rects':
            big = b'2147483647, 2147483647, 2147483647, 2147483647'
            callback(0, big)
            callback(0, b'-2147483648, -2147483648, 2147483647, 2147483647; 0, 0, 99999999999999999999, 5')
            callback(2, big + b'; 5, 6, 2147483647, 2147483647')
            callback(1, b'{"viewId": "0", "rectangle": "' + big + b'"}')
            callback(1, b'1000, 2000, 2147483647, 2147483647')
            callback(8, b'.uno:Bold=true')
        out.flush()
    elif kind == b'T':
        n = word(data, 0)
        send(b'P', b''.join(b'\xff' * (word(data, 1 + i * 6) * word(data, 2 + i * 6) * 4) for i in range(n)))
    elif kind == b'G':
        send(b'S', b'')
    elif kind == b'X':
        send(b'O', b'%PDF-1.4 stand-in')
    out.flush()
)PY";

class StandIn : public StandInHelper {
public:
    explicit StandIn(const QByteArray &behaviour) : StandInHelper(StandInScript, behaviour) {}
};

// The longest pause between the ticks of a 10 ms timer while it runs.
class Responsiveness {
public:
    Responsiveness()
    {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
        });
        m_timer.start(10);
    }
    qint64 longestPauseMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

struct EditorOnStandIn {
    explicit EditorOnStandIn(const QByteArray &behaviour) : standIn(behaviour), office(standIn.options())
    {
        editor.resize(900, 700);
        editor.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor));
    }
    bool open()
    {
        editor.open(office, twoParagraphs());
        return QTest::qWaitFor([this] { return editor.state() != OfficeEditor::State::Loading; }, 30000) &&
               editor.isReady();
    }
    StandIn standIn;
    BackgroundPdfRenderer office;
    OfficeEditor editor;
};

} // namespace

// Output nobody asked for is no answer: a frame that announces 2 GB while the session is idle ends the
// helper like any garbled answer, and the program's memory does not follow the helper's bytes.
TEST(OfficeHelperFaults, UnaskedOutputEndsTheHelperWithBoundedMemory)
{
    StandIn standIn("unasked-2gb");
    PdfRenderer renderer(standIn.options());
    QByteArray reason;
    renderer.setSessionCallback([&](quint64, int type, const QByteArray &payload) {
        if (type == officehelper::SessionEnded)
            reason = payload;
    });
    ASSERT_EQ(renderer.openSession(1, twoParagraphs()), QSize(11906, 16838));
    const qint64 before = statusMegabytes("VmRSS");
    qint64 peak = before;
    // The event loop reads what the helper sends; a renderer that keeps it all is stopped at 1 GB.
    const bool ended = QTest::qWaitFor(
        [&] {
            peak = std::max(peak, statusMegabytes("VmRSS"));
            return !reason.isEmpty() || peak - before > 1024;
        },
        20000);
    EXPECT_TRUE(ended);
    EXPECT_LT(peak - before, 200);
    EXPECT_EQ(QString::fromUtf8(reason), QStringLiteral("unerwartete Antwort des Hilfsprogramms"));
    EXPECT_FALSE(renderer.isRunning());
    EXPECT_EQ(renderer.session(), 0u);
    // The next document gets a new helper.
    EXPECT_EQ(renderer.openSession(2, twoParagraphs()), QSize(11906, 16838));
}

// 200,000 callbacks in a burst: the window keeps answering (a 10 ms timer is never held up for 200 ms),
// and what they say still arrives (the last cursor) and is painted.
TEST(OfficeHelperFaults, AFloodOfCallbacksKeepsTheWindowAnswering)
{
    EditorOnStandIn setup("flood:200000");
    Responsiveness responsiveness;
    ASSERT_TRUE(setup.open());
    ASSERT_TRUE(QTest::qWaitFor([&] { return setup.editor.cursorRect() == QRect(1234, 5678, 10, 300); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.editor.isBusy(); }, 20000));
    EXPECT_LT(responsiveness.longestPauseMs(), 200);
    EXPECT_TRUE(setup.editor.isReady());
    // The stand-in paints white: the page is on screen, not the empty view's grey.
    const QImage shown = setup.editor.viewport()->grab().toImage();
    EXPECT_EQ(shown.pixel(shown.width() / 2, 50), qRgb(255, 255, 255));
}

// Rectangles at the ends of 32-bit numbers (and beyond) are cut to the page's reach: the view keeps
// working with edges in order, and nothing overflows (tools/sanitize runs this with UBSan).
TEST(OfficeHelperFaults, RectanglesAtTheLimitsOfIntegersAreSafe)
{
    EditorOnStandIn setup("huge-rects");
    ASSERT_TRUE(setup.open());
    ASSERT_TRUE(QTest::qWaitFor([&] { return setup.editor.commandState(".uno:Bold") == "true"; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !setup.editor.isBusy(); }, 20000));
    EXPECT_TRUE(setup.editor.isReady());
    const QRect cursor = setup.editor.cursorRect();
    EXPECT_EQ(cursor.topLeft(), QPoint(1000, 2000));
    EXPECT_GT(cursor.right(), cursor.left());
    EXPECT_GT(cursor.bottom(), cursor.top());
    const QRect view = setup.editor.toView(cursor);
    EXPECT_GE(view.right(), view.left());
    ASSERT_EQ(setup.editor.selectionRects().size(), 2u);
    for (const QRect &rect : setup.editor.selectionRects())
        EXPECT_TRUE(rect.width() >= 0 && rect.height() >= 0) << rect.x() << " " << rect.width();
    // The view paints the page, the selection and the caret of those sizes.
    EXPECT_FALSE(setup.editor.viewport()->grab().toImage().isNull());
}
