#pragma once
// A client of the X display for benchmarks that drive the real program from outside, as its user does:
// notices the program's window appear, presses keys through the XTEST extension (the server takes them as
// the keyboard's own), and reads the screen's pixels. Core protocol and XTEST requests through libxcb alone.
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QDeadlineTimer>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdlib>
#include <cstring>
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
        iovec parts[4];
        parts[2].iov_base = &request;
        parts[2].iov_len = sizeof(request);
        parts[3].iov_base = nullptr;
        parts[3].iov_len = 0;
        constexpr uint8_t FakeInput = 2;
        const xcb_protocol_request_t kind{2, &xtestExtension(), FakeInput, 1};
        xcb_send_request(m_connection, 0, parts + 2, &kind);
    }

    int m_screenNumber = 0;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> m_owned;
    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = 0;
};

} // namespace mv::testing
