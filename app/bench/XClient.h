#pragma once
// A client of the X display for benchmarks that drive the real program from outside, as its user does:
// notices the program's window appear and its drawing reach the screen (the DAMAGE extension), presses keys
// through the XTEST extension (the server takes them as the keyboard's own), and reads the screen's pixels.
// Core protocol, DAMAGE and XTEST requests through libxcb alone.
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/uio.h>
#include <vector>

namespace mv::testing {

class XClient {
public:
    // Connects to the display of that name (":1"); throws when it cannot.
    explicit XClient(const QString &ADisplay)
        : m_owned(xcb_connect(ADisplay.toLocal8Bit().constData(), &m_screenNumber), &xcb_disconnect),
          m_connection(m_owned.get())
    {
        if (xcb_connection_has_error(m_connection))
            throw std::runtime_error("cannot connect to the X display " + ADisplay.toStdString());
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < m_screenNumber; ++i)
            xcb_screen_next(&screens);
        m_root = screens.data->root;
        m_screen = QRect(0, 0, screens.data->width_in_pixels, screens.data->height_in_pixels);
        const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(m_connection, &xtestExtension());
        if (!xtest || !xtest->present)
            throw std::runtime_error("the X display has no XTEST extension");
        m_pidAtom = atom("_NET_WM_PID");
        // Every window put on the screen from now on is reported.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    // Forgets the windows mapped so far: the next wait notices only windows mapped after this call.
    void discardEvents()
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    struct Window {
        xcb_window_t id;
        QRect rect; // on the screen
    };

    // Waits until a top-level window of the process is mapped; none when the deadline passed first.
    std::optional<Window> waitForWindowOf(qint64 APid, QDeadlineTimer ADeadline)
    {
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event, &std::free);
                if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                    continue;
                const xcb_window_t mapped = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                // A window manager maps its frame around the program's window.
                for (xcb_window_t window : withChildren(mapped))
                    if (windowPid(window) == APid)
                        return Window{window, windowRect(window)};
            }
            if (xcb_connection_has_error(m_connection))
                throw std::runtime_error("the X display closed the connection");
            if (ADeadline.hasExpired())
                return std::nullopt;
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&fd, 1, int(std::min<qint64>(ADeadline.remainingTime(), 1000)));
        }
    }

    // From now on every drawing into the window is reported (waitForDrawing). DAMAGE's report of raw
    // rectangles: an event for each change, none to acknowledge.
    void watchDrawing(const Window &AWindow)
    {
        const xcb_query_extension_reply_t *damage = xcb_get_extension_data(m_connection, &damageExtension());
        if (!damage || !damage->present)
            throw std::runtime_error("the X display has no DAMAGE extension");
        m_damageEvent = damage->first_event;
        if (!m_damageVersionAgreed) {
            // The extension takes requests once the client has told the version it speaks.
            struct {
                uint8_t majorOpcode;
                uint8_t minorOpcode;
                uint16_t length;
                uint32_t major;
                uint32_t minor;
            } version{};
            version.major = 1;
            version.minor = 1;
            const xcb_protocol_request_t kind{2, &damageExtension(), DamageQueryVersion, 0};
            xcb_generic_error_t *error = nullptr;
            std::free(xcb_wait_for_reply(m_connection,
                                         send(&version, sizeof(version), kind, XCB_REQUEST_CHECKED), &error));
            if (error) {
                std::free(error);
                throw std::runtime_error("the X display's DAMAGE extension refused its version");
            }
            m_damageVersionAgreed = true;
        }
        struct {
            uint8_t majorOpcode;
            uint8_t minorOpcode;
            uint16_t length;
            uint32_t damage;
            uint32_t drawable;
            uint8_t level;
            uint8_t pad[3];
        } create{};
        create.damage = xcb_generate_id(m_connection);
        create.drawable = AWindow.id;
        create.level = 0; // raw rectangles
        send(&create, sizeof(create), {2, &damageExtension(), DamageCreate, 1}, 0);
        xcb_flush(m_connection);
        m_watched = AWindow.id;
    }

    // Waits until something was drawn into the watched window (every report waiting is taken); false when
    // the deadline passed first.
    bool waitForDrawing(QDeadlineTimer ADeadline)
    {
        for (;;) {
            bool drawn = false;
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const auto *notify = reinterpret_cast<const DamageNotify *>(event);
                drawn = drawn ||
                        ((event->response_type & 0x7f) == m_damageEvent && notify->drawable == m_watched);
                std::free(event);
            }
            if (drawn)
                return true;
            if (xcb_connection_has_error(m_connection))
                throw std::runtime_error("the X display closed the connection");
            if (ADeadline.hasExpired())
                return false;
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&fd, 1, int(std::min<qint64>(ADeadline.remainingTime(), 1000)));
        }
    }

    // The part of the rectangle that is on the screen.
    QRect onScreen(const QRect &ARect) const { return ARect & m_screen; }

    // The keyboard's input to the window, as a window manager gives it to a new window.
    void focus(const Window &AWindow)
    {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, AWindow.id, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }

    void movePointer(QPoint AAt)
    {
        fakeInput(XCB_MOTION_NOTIFY, 0, AAt);
        xcb_flush(m_connection);
    }

    // Presses the keys of the keysyms in order and releases them in reverse (Alt_L, w: Alt+W).
    void pressKeys(const std::vector<xcb_keysym_t> &AKeysyms)
    {
        std::vector<xcb_keycode_t> codes;
        for (xcb_keysym_t keysym : AKeysyms)
            codes.push_back(keycode(keysym));
        for (xcb_keycode_t code : codes)
            fakeInput(XCB_KEY_PRESS, code, {});
        for (auto code = codes.rbegin(); code != codes.rend(); ++code)
            fakeInput(XCB_KEY_RELEASE, *code, {});
        xcb_flush(m_connection);
    }

    // What the screen shows in the rectangle, as the server has it now.
    QImage grab(const QRect &ARect)
    {
        xcb_generic_error_t *error = nullptr;
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
            xcb_get_image_reply(m_connection,
                                xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
                                              int16_t(ARect.x()), int16_t(ARect.y()), uint16_t(ARect.width()),
                                              uint16_t(ARect.height()), ~0u),
                                &error),
            &std::free);
        std::free(error);
        if (!reply)
            throw std::runtime_error("the screen could not be read");
        // True colour of 24 bits in 32-bit pixels (as Xvfb keeps it): the bytes of QImage's RGB32.
        const int bytes = xcb_get_image_data_length(reply.get());
        if (reply->depth != 24 || bytes != ARect.width() * ARect.height() * 4)
            throw std::runtime_error("the screen is not in 24-bit colour");
        QImage image(ARect.size(), QImage::Format_RGB32);
        for (int y = 0; y < ARect.height(); ++y)
            std::memcpy(image.scanLine(y), xcb_get_image_data(reply.get()) + y * ARect.width() * 4,
                        size_t(ARect.width()) * 4);
        return image;
    }

private:
    static xcb_extension_t &xtestExtension()
    {
        static xcb_extension_t extension{"XTEST", 0};
        return extension;
    }
    static xcb_extension_t &damageExtension()
    {
        static xcb_extension_t extension{"DAMAGE", 0};
        return extension;
    }
    static constexpr uint8_t DamageQueryVersion = 0;
    static constexpr uint8_t DamageCreate = 1;
    struct DamageNotify {
        uint8_t responseType;
        uint8_t level;
        uint16_t sequence;
        uint32_t drawable;
        uint32_t damage;
        uint32_t timestamp;
        int16_t area[4];
        int16_t geometry[4];
    };
    static_assert(sizeof(DamageNotify) == 32);

    // Sends an extension's request (its header filled in by xcb); answers its sequence number.
    unsigned send(void *ARequest, size_t ASize, const xcb_protocol_request_t &AKind, int AFlags)
    {
        iovec parts[4];
        parts[2].iov_base = ARequest;
        parts[2].iov_len = ASize;
        parts[3].iov_base = nullptr;
        parts[3].iov_len = 0;
        return xcb_send_request(m_connection, AFlags, parts + 2, &AKind);
    }

    xcb_atom_t atom(const char *AName)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(
                m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(AName)), AName), nullptr),
            &std::free);
        if (!reply)
            throw std::runtime_error(std::string("no atom ") + AName);
        return reply->atom;
    }

    // The window and the windows directly inside it.
    std::vector<xcb_window_t> withChildren(xcb_window_t AWindow)
    {
        std::vector<xcb_window_t> windows{AWindow};
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, AWindow), nullptr), &std::free);
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            windows.insert(windows.end(), children, children + xcb_query_tree_children_length(tree.get()));
        }
        return windows;
    }

    qint64 windowPid(xcb_window_t AWindow)
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, AWindow, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr),
            &std::free);
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4)
            return -1;
        return *static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    }

    QRect windowRect(xcb_window_t AWindow)
    {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, AWindow), nullptr),
            &std::free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
            xcb_translate_coordinates_reply(
                m_connection, xcb_translate_coordinates(m_connection, AWindow, m_root, 0, 0), nullptr),
            &std::free);
        if (!geometry || !at)
            throw std::runtime_error("the window's place on the screen is unknown");
        return QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    }

    xcb_keycode_t keycode(xcb_keysym_t AKeysym)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
            xcb_get_keyboard_mapping_reply(
                m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)),
                nullptr),
            &std::free);
        if (!mapping)
            throw std::runtime_error("the keyboard mapping could not be read");
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int perKeycode = mapping->keysyms_per_keycode;
        for (int i = 0; i < count * perKeycode; ++i)
            if (keysyms[i] == AKeysym)
                return xcb_keycode_t(setup->min_keycode + i / perKeycode);
        throw std::runtime_error("no key gives the keysym " + std::to_string(AKeysym));
    }

    // XTEST's FakeInput: the server handles the event as if the device had sent it.
    void fakeInput(uint8_t AType, uint8_t ADetail, QPoint AAt)
    {
        struct {
            uint8_t majorOpcode; // filled in by xcb
            uint8_t minorOpcode; // filled in by xcb
            uint16_t length;     // filled in by xcb
            uint8_t type;
            uint8_t detail;
            uint8_t pad0[2];
            uint32_t time;
            uint32_t root;
            uint8_t pad1[8];
            int16_t rootX;
            int16_t rootY;
            uint8_t pad2[7];
            uint8_t deviceid;
        } request{};
        static_assert(sizeof(request) == 36);
        request.type = AType;
        request.detail = ADetail;
        request.time = XCB_CURRENT_TIME;
        request.root = m_root;
        request.rootX = int16_t(AAt.x());
        request.rootY = int16_t(AAt.y());
        constexpr uint8_t FakeInput = 2;
        send(&request, sizeof(request), {2, &xtestExtension(), FakeInput, 1}, 0);
    }

    int m_screenNumber = 0;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> m_owned;
    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    QRect m_screen;
    xcb_atom_t m_pidAtom = 0;
    uint8_t m_damageEvent = 0;
    bool m_damageVersionAgreed = false;
    xcb_window_t m_watched = 0;
};

// How many pixels of two pictures of one size differ.
inline qsizetype differingPixels(const QImage &A, const QImage &B)
{
    qsizetype count = 0;
    for (int y = 0; y < A.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(A.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(B.constScanLine(y));
        for (int x = 0; x < A.width(); ++x)
            count += (a[x] & 0xffffff) != (b[x] & 0xffffff);
    }
    return count;
}

// A window of a starting program on the screen: seconds since its start until the window was mapped, and
// until the screen showed the picture the window then kept.
struct WindowOnScreen {
    XClient::Window window;
    double mapped = 0;
    double painted = 0;
};

// Follows the process's first window from its mapping until its picture on the screen has stayed the same
// for ASettleMs: each drawing into the window is read back from the screen, and the picture counts as
// changed when more than a caret's pixels differ (a blinking caret is no change). AChanged is called at
// each change. Throws when no window comes or the picture does not settle within the limits.
inline WindowOnScreen followUntilSettled(XClient &AX, qint64 APid, const QElapsedTimer &AStart, int ASettleMs,
                                         const std::function<void()> &AChanged = {})
{
    constexpr qsizetype CaretPixels = 64;
    const std::optional<XClient::Window> window = AX.waitForWindowOf(APid, QDeadlineTimer(60000));
    if (!window)
        throw std::runtime_error("the program showed no window");
    WindowOnScreen result{*window, double(AStart.nsecsElapsed()) / 1e9, 0};
    AX.watchDrawing(*window);
    const QRect rect = AX.onScreen(window->rect);
    if (rect.isEmpty())
        throw std::runtime_error("the program's window is off the screen");
    QImage shown = AX.grab(rect);
    result.painted = result.mapped;
    if (AChanged)
        AChanged();
    const QDeadlineTimer limit(60000);
    for (;;) {
        const double changedAgo = double(AStart.nsecsElapsed()) / 1e9 - result.painted;
        const int quietMs = ASettleMs - int(changedAgo * 1000);
        if (quietMs <= 0)
            return result;
        if (limit.hasExpired())
            throw std::runtime_error("the program's window did not settle");
        if (!AX.waitForDrawing(QDeadlineTimer(quietMs)))
            continue;
        const double drawnAt = double(AStart.nsecsElapsed()) / 1e9;
        QImage now = AX.grab(rect);
        if (differingPixels(now, shown) > CaretPixels) {
            shown = std::move(now);
            result.painted = drawnAt;
            if (AChanged)
                AChanged();
        }
    }
}

} // namespace mv::testing
