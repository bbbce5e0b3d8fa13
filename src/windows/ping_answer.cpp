/*
 * Sends each window-manager ping back to the root window from a native event filter, which sees X
 * events before Qt handles them. answer_desktop_pings() puts one such filter on the running
 * application. The filter uses the application's own xcb connection and looks up the root window
 * and its two atoms once, when built. Without QUORVEL_X11_PING the call does nothing.
 */
#include "windows/ping_answer.h"

#include <QGuiApplication>

#if QUORVEL_X11_PING
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#endif

namespace windows {

#if QUORVEL_X11_PING
namespace {

// The 0 lets the server create a name it does not know yet, so XCB_ATOM_NONE comes back only when
// the request fails.
xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

class PingAnswer final : public QAbstractNativeEventFilter {
public:
    explicit PingAnswer(xcb_connection_t* connection)
        : m_connection(connection)
        , m_root(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root)
        , m_protocols(intern(connection, "WM_PROTOCOLS"))
        , m_ping(intern(connection, "_NET_WM_PING")) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event sent by another client rather than by the server; masked off,
        // 0x80 | 33 still compares equal to XCB_CLIENT_MESSAGE (33).
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* ping = reinterpret_cast<const xcb_client_message_event_t*>(event);
        // A ping already addressed to the root is an answer, not a question, and must not be
        // answered again.
        if (ping->format != 32 || ping->type != m_protocols || ping->data.data32[0] != m_ping ||
            ping->window == m_root)
            return false;
        // The answer is the message itself, sent to the root window, as the protocol asks.
        xcb_client_message_event_t answer = *ping;
        answer.response_type = XCB_CLIENT_MESSAGE;
        answer.window = m_root;
        xcb_send_event(m_connection, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&answer));
        // xcb buffers requests: unflushed, the answer could wait here past the window manager's
        // limit.
        xcb_flush(m_connection);
        return true;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root;
    xcb_atom_t m_protocols;
    xcb_atom_t m_ping;
};

} // namespace
#endif

void answer_desktop_pings() {
#if QUORVEL_X11_PING
    static bool installed = false;
    // Returning before the flag is set lets a call made too early, before the application exists,
    // be repeated later.
    if (installed || !qGuiApp)
        return;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    installed = true;
    auto* answer = new PingAnswer(x11->connection());
    qGuiApp->installNativeEventFilter(answer);
    // Goes with the application whose connection it answers on; a later application gets its own.
    QObject::connect(qGuiApp, &QObject::destroyed, [answer] {
        delete answer;
        installed = false;
    });
#endif
}

} // namespace windows
