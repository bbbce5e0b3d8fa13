// The real program, started as staff start it: closing its login window with the window manager's
// close request (WM_DELETE_WINDOW, what the title-bar button sends) ends the process with status 0;
// a store of another service division ends it with status 0 before the assistant window shows;
// without a display it says why on stderr and fails.
#include "support/fake_server.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

// A small X client of its own, so the test talks to the display exactly as a window manager would.
class XDisplay {
public:
    XDisplay()
        : m_conn(xcb_connect(nullptr, nullptr)) {}
    ~XDisplay() { xcb_disconnect(m_conn); }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool ok() const { return xcb_connection_has_error(m_conn) == 0; }

    // The viewable top-level window of process pid titled title, if there is one yet.
    std::optional<xcb_window_t> findWindow(qint64 pid, const std::string& title) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, root), nullptr);
        if (!tree)
            return std::nullopt;
        std::optional<xcb_window_t> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            const xcb_window_t w = children[i];
            if (viewable(w) && property(w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL) == pidBytes(pid) &&
                property(w, atom("_NET_WM_NAME"), atom("UTF8_STRING")) == title)
                found = w;
        }
        std::free(tree);
        return found;
    }

    void sendDeleteWindow(xcb_window_t w) {
        xcb_client_message_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = atom("WM_PROTOCOLS");
        ev.data.data32[0] = atom("WM_DELETE_WINDOW");
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_conn, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(m_conn);
    }

    // A left click at (x, y) inside window w, through the XTEST extension: the same input a mouse
    // gives, delivered to whatever the pointer is over.
    void click(xcb_window_t w, int x, int y) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            m_conn, xcb_translate_coordinates(m_conn, w, root, std::int16_t(x), std::int16_t(y)), nullptr);
        if (!at)
            return;
        xcb_test_fake_input(m_conn, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, at->dst_x, at->dst_y, 0);
        xcb_test_fake_input(m_conn, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_conn, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_conn);
        std::free(at);
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, std::strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    bool viewable(xcb_window_t w) {
        xcb_get_window_attributes_reply_t* r =
            xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, w), nullptr);
        const bool v = r && r->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(r);
        return v;
    }

    std::string property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(m_conn, xcb_get_property(m_conn, 0, w, name, type, 0, 256), nullptr);
        std::string value;
        if (r)
            value.assign(static_cast<const char*>(xcb_get_property_value(r)),
                         xcb_get_property_value_length(r));
        std::free(r);
        return value;
    }

    static std::string pidBytes(qint64 pid) {
        const quint32 p = quint32(pid);
        return std::string(reinterpret_cast<const char*>(&p), sizeof p);
    }

    xcb_connection_t* m_conn;
};

// Waits up to 30 s for the program's viewable top-level window of that title.
std::optional<xcb_window_t> waitForWindow(XDisplay& display, QProcess& program, const std::string& title) {
    std::optional<xcb_window_t> window;
    QDeadlineTimer deadline(30000);
    while (!window && !deadline.hasExpired() && program.state() == QProcess::Running) {
        window = display.findWindow(program.processId(), title);
        if (!window)
            program.waitForFinished(100);
    }
    return window;
}

} // namespace

class LoginProcessTest : public QObject {
    Q_OBJECT
    // One connection for the whole run: an X server resets when its last client leaves, and a
    // connection made during that reset is refused.
    std::unique_ptr<XDisplay> m_display;

private slots:
    void initTestCase() {
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            m_display = std::make_unique<XDisplay>();
    }

    void closing_the_login_window_ends_with_status_0() {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run under xvfb-run)");
        XDisplay& display = *m_display;
        QVERIFY(display.ok());

        // Its own working directory: no remembered login, so nothing asks the keyring.
        QTemporaryDir cwd;
        QVERIFY(cwd.isValid());
        QProcess program;
        program.setWorkingDirectory(cwd.path());
        program.start(QStringLiteral(QUORVEL_FIXTURE_EXE), {});
        QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

        const std::optional<xcb_window_t> window = waitForWindow(display, program, "QuorvelAssist");
        QVERIFY2(window, program.readAllStandardError().constData());

        display.sendDeleteWindow(*window);
        QVERIFY2(program.waitForFinished(30000), "the program did not end when its login window was closed");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void a_store_of_another_division_ends_with_status_0_before_the_window_shows() {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run under xvfb-run)");
        XDisplay& display = *m_display;
        QVERIFY(display.ok());

        // The fixture build asks this port first.
        testsupport::FakeServer server(QUORVEL_FIXTURE_PRIMARY_PORT);
        server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
        server.on("GET", "stores/me/",
                  {200, R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":0,)"
                        R"("max_use_point":10000,"home_button_use":false,"tablet_division":"delivery",)"
                        R"("status":"n","account":57})"});

        // The older file form prefills both fields, so a click on the button is the whole login.
        QTemporaryDir cwd;
        QVERIFY(cwd.isValid());
        QFile conf(cwd.filePath(QStringLiteral("QuorvelAssistconf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("store01=secret");
        conf.close();

        QProcess program;
        program.setWorkingDirectory(cwd.path());
        program.start(QStringLiteral(QUORVEL_FIXTURE_EXE), {});
        QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));

        const std::optional<xcb_window_t> login = waitForWindow(display, program, "QuorvelAssist");
        QVERIFY2(login, program.readAllStandardError().constData());
        // Give the freshly mapped window a moment to take input before the click lands on it.
        program.waitForFinished(300);
        display.click(*login, 80 + 75 / 2, 80 + 23 / 2); // the centre of "login_button"

        // The question box is titled with the division this build serves.
        const std::optional<xcb_window_t> question = waitForWindow(display, program, "sales");
        QVERIFY2(question, program.readAllStandardError().constData());
        QVERIFY(server.wait_for_requests(2, std::chrono::milliseconds(1000)) >= 2);
        QCOMPARE(QString::fromStdString(server.requests().back().target),
                 QStringLiteral("/api/v1/stores/me/"));
        // The login window has closed and the assistant window has not been shown.
        QVERIFY(!display.findWindow(program.processId(), "QuorvelAssist"));

        display.sendDeleteWindow(*question);
        QVERIFY2(program.waitForFinished(30000), "the program did not end when the question was answered");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void without_a_display_it_says_why_and_fails() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "offscreen"); // Qt itself can do without one; the loop cannot
        QTemporaryDir cwd;
        QVERIFY(cwd.isValid());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(cwd.path());
        program.start(QStringLiteral(QUORVEL_FIXTURE_EXE), {});
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY(program.exitCode() != 0);
        const QByteArray err = program.readAllStandardError();
        QVERIFY2(err.contains("QuorvelAssist: "), err.constData());
    }
};

QTEST_GUILESS_MAIN(LoginProcessTest)
#include "login_process_test.moc"
