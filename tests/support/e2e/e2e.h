#pragma once
// End-to-end harness: the real program on a display of its own, driven only through X input.
//
// A Desktop is one Xvfb display with openbox on it, a fresh working directory (where the program
// keeps its remembered login and geometry files) and, if asked, a private D-Bus session with a
// fresh, unlocked gnome-keyring. The program (QuorvelAssist_fixture, which asks 127.0.0.1:47811
// first and :47812 second) is started on it as often as a test needs; its windows are found by
// title, typed into and clicked through XTEST, and closed the way a title-bar button closes them.
//
//   e2e::Desktop desktop;                                   // display, window manager, keyring
//   testsupport::FakeServer server(e2e::kPrimaryPort);
//   server.on("POST", "token-auth/", {200, R"({"token":"t"})"});
//   e2e::Program program = desktop.start();
//   auto login = desktop.waitForWindow(program, "QuorvelAssist");
//   QVERIFY2(login, program.output());
//   desktop.type("store01");  desktop.key("Tab");  desktop.type("pass word");  desktop.key("Return");
//   QVERIFY(e2e::pump_until([&] { return server.requests().size() >= 1; }));
//   desktop.close(*login);
//   QVERIFY2(program.waitForExit(), program.output());   QCOMPARE(program.exitCode(), 0);
//
// Tests registered with quorvel_add_e2e_test (cmake/QuorvelTest.cmake) each run in a network
// namespace of their own where the machine allows it, so they may listen on the fixed ports and
// run in parallel; elsewhere CTest serialises them on those ports.
#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;
using WindowId = std::uint32_t;

inline constexpr std::uint16_t kPrimaryPort = QUORVEL_FIXTURE_PRIMARY_PORT;
inline constexpr std::uint16_t kBackupPort = QUORVEL_FIXTURE_BACKUP_PORT;

// The built QuorvelAssist_fixture. Its path is the build's own, so it is compiled into the harness
// library alone and the tests' objects stay the same in every build directory.
QString fixtureExe();

// Runs the test process's own events (QProcess output among them) until pred holds or the deadline
// passes; returns pred's last value. The one way these tests wait.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds deadline = 20s);

// Whether a running process has a shared library whose file name contains `name` mapped (read from
// outside, as a profiler would).
bool maps_library(qint64 pid, const char* name);

// One run of the program: its exit status and everything it wrote.
class Program {
public:
    Program(const QString& exe, const QStringList& args, const QString& cwd, const QProcessEnvironment& env);
    ~Program(); // kills a program still running
    Program(Program&&) noexcept;

    qint64 pid() const;
    bool running() const;
    bool waitForExit(std::chrono::milliseconds deadline = 20s);
    int exitCode() const;
    bool crashed() const;
    QByteArray stdOut();
    QByteArray stdErr();
    // Both streams with a heading each, for failure messages (QVERIFY2(x, program.output())).
    const char* output();

private:
    std::unique_ptr<QProcess> m_process;
    QByteArray m_out;
    QByteArray m_err;
    QByteArray m_report;
};

enum class Keyring {
    Fresh, // private session bus with a new, unlocked gnome-keyring, kept for the Desktop's life
    None,  // private session bus on which no service can be started, a Secret Service least of all
};

struct Options {
    Keyring keyring = Keyring::Fresh;
    QSize screen{1280, 1024};
    // Programs started here expose their widgets to AT-SPI (QT_LINUX_ACCESSIBILITY_ALWAYS_ON), read
    // with accessibles(); needs the keyring's session bus, on which the accessibility bus starts.
    bool accessible = false;
};

// One object of a program's accessibility tree, as a screen reader reads it.
struct Accessible {
    QString role; // AT-SPI's role name, blanks as "_": "label", "push_button", "frame", ...
    QString name; // a label's text, a button's caption, a window's title
    bool showing = false;
    QRect extents; // on the screen
};

class Desktop {
public:
    explicit Desktop(Options options = {});
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Empty when everything came up; otherwise what failed (QVERIFY2(desktop.error().isEmpty(), ...)).
    const QString& error() const { return m_error; }
    QString display() const { return m_display; }
    QProcessEnvironment environment() const { return m_env; }

    // The working directory of every program started here, and its files.
    QString dir() const { return m_cwd.path(); }
    QString filePath(const QString& name) const { return m_cwd.filePath(name); }
    void writeFile(const QString& name, const QByteArray& bytes) const;
    std::optional<QByteArray> readFile(const QString& name) const;

    // Starts QuorvelAssist_fixture (or exe) in dir() on this display.
    Program start(const QStringList& args = {}, const QString& exe = fixtureExe());

    // The program's mapped top-level window of exactly that title, waited for until the deadline
    // (or the program's end).
    std::optional<WindowId> waitForWindow(Program& program, const QString& title,
                                          std::chrono::milliseconds deadline = 20s);
    std::optional<WindowId> findWindow(qint64 pid, const QString& title);
    // Every mapped top-level window of the display, whoever shows it.
    struct Shown {
        WindowId id;
        qint64 pid;
        QString title;
    };
    std::vector<Shown> windows();
    // The managed windows from bottom to top, as the window manager stacks them.
    std::vector<WindowId> stacking();
    // Waits until the window is unmapped or gone.
    bool waitForWindowGone(WindowId window, std::chrono::milliseconds deadline = 20s);
    QString title(WindowId window);
    // The client area in root coordinates (without the window manager's frame).
    QRect geometry(WindowId window);
    // The client area with the frame the window manager puts around it (_NET_FRAME_EXTENTS).
    QRect frameGeometry(WindowId window);
    // The window that has the keyboard focus (a program's top-level, not its frame), if any.
    std::optional<WindowId> focusedWindow();

    // Synthetic input through XTEST, to whatever has the focus / is under the pointer.
    // key: xdotool key names, e.g. "Tab", "Return", "KP_Enter", "BackSpace", "ctrl+a", "3", with
    // delay between two keys (xdotool's own default is 12 ms, a fast typist's pace).
    void key(const QString& keys, std::chrono::milliseconds delay = 30ms);
    // Any Unicode text, Korean included (a spare keycode is mapped to each keysym as needed).
    void type(const QString& text);
    // A login typed as staff type it into the login window that has just opened: the ID (the
    // field has the focus), Tab, the password, Return.
    void typeLogin(const QString& id, const QString& password);
    // A left click at (x, y) of the window's client area.
    void click(WindowId window, int x, int y);
    void click(WindowId window, const QRect& widgetRect) {
        click(window, widgetRect.center().x(), widgetRect.center().y());
    }
    // The mouse wheel turned by `notches` at (x, y) of the window's client area: down for a
    // positive count, up for a negative one.
    void wheel(WindowId window, int x, int y, int notches);
    // What the title-bar button does: _NET_CLOSE_WINDOW to the window manager, which sends
    // WM_DELETE_WINDOW to the program.
    void close(WindowId window);
    // Gives the window the focus through the window manager (_NET_ACTIVE_WINDOW).
    void activate(WindowId window);

    // The desktop's liveness check, as GNOME's and KDE's window managers make it: _NET_WM_PING sent
    // to the window; how long its answer took to come back on the root window, or nothing when
    // none came within the deadline.
    std::optional<std::chrono::milliseconds> ping(WindowId window, std::chrono::milliseconds deadline = 1s);
    // A frameless window of one colour (0xRRGGBB) over that area of the screen, above the others,
    // as another program's window placed over it; gone again with uncover().
    WindowId cover(const QRect& area, std::uint32_t rgb);
    void uncover(WindowId cover);
    // One pixel of what the window shows now (0xRRGGBB), read straight from the display: fast
    // enough to time a repaint by.
    std::optional<std::uint32_t> pixel(WindowId window, QPoint at);
    // The texts of the labels of the program's windows, shown or not, as a screen reader reads them
    // through the accessibility tree (accessibles()), in the tree's order; the program must have
    // been started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 on a desktop with a session bus.
    QStringList accessibleLabels(qint64 pid);

    // The whole screen as PNG (ImageMagick's import).
    bool screenshot(const QString& path);
    // What the window shows now (null when it cannot be read).
    QImage grab(WindowId window);

    // Runs a command in this desktop's environment (its display and session bus) to its end;
    // whether it ended with status 0. Its standard output goes to `out`.
    bool run(const QString& exe, const QStringList& args, QByteArray* out = nullptr);
    // What this desktop's keyring holds for the program under the login ID (secret-tool), or empty.
    QByteArray keyringPassword(const QString& loginId);
    // The program's accessibility tree (Options::accessible), read through AT-SPI by a screen
    // reader's library (python3-pyatspi); empty when it cannot be read.
    std::vector<Accessible> accessibles(qint64 pid);
    // The texts of its showing labels, in the tree's order.
    QStringList labelTexts(qint64 pid);

private:
    struct X;
    bool startDisplay();
    bool startWindowManager();
    bool startSessionBus(bool withKeyring);
    // A method of the session bus itself; true when it answered (and its reply holds expected).
    bool busCall(const QString& method, const QStringList& args, QByteArray* reply,
                 const char* expected = nullptr);
    bool mapKeysyms(const QString& text);

    Options m_options;
    QString m_error;
    QTemporaryDir m_cwd;
    QTemporaryDir m_home; // XDG dirs of the keyring and the window manager
    QString m_display;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_wm;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
    std::unique_ptr<X> m_x;
    QSet<char32_t> m_mapped;
};

// Whether text is drawn in that part of a window grab: dark pixels on a light field (masked
// password dots, a label's letters).
bool shows_characters(const QImage& window, const QRect& field);

// Logs in as "store01" by keyboard, waits for the assistant window and opens its keypad with the
// compact bar's left ("적립") or right ("사용") button; the assistant window, or nothing if a step
// did not come.
std::optional<WindowId> openKeypad(Desktop& desktop, Program& program, bool save = true);
// Digits at a person's pace, then Return, with a pause after each.
void enter(Desktop& desktop, const QString& digits);
// Closes the window as its title-bar button does and checks, as the test's own checks, that the
// program ended by itself, without a crash, with status 0.
void closeAndExpectStatus0(Desktop& desktop, Program& program, WindowId window);

} // namespace e2e
