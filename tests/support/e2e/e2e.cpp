/*
 * Runs a program on a private X desktop and drives it from outside. Desktop's constructor starts
 * Xvfb, openbox, a D-Bus session bus and, when asked for, a keyring, in that order; the first
 * failure leaves its reason in m_error and skips the rest. On the way it gathers in m_env the
 * variables that the tools and the program under test inherit. Questions about windows go over one
 * shared xcb connection, while keys, clicks and screenshots are made by command line tools run to
 * their end. pump_until does the waiting: it polls a condition up to a deadline.
 */
#include "support/e2e/e2e.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace e2e {

namespace {

// Applies to each server's start separately: with a keyring there are four such waits, so a
// desktop can take about a minute before it gives up.
constexpr auto kStartDeadline = 15s;

// The bus name a keyring daemon owns. startSessionBus waits for it to appear, or makes sure that
// it cannot.
const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

// A session bus as the system's, less its service directories and included local files.
constexpr const char* kBareSessionBus = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Owns a reply that xcb allocated with malloc and frees it at the end of the scope. A null reply
// is fine, as free accepts it. Do not copy one: both copies would free the same pointer.
template <typename T> struct Freed {
    T* p;
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Asks the process to end, kills it if it has not done so within 3 seconds, and leaves the pointer
// empty. A null pointer stands for a server that was never started, which happens when an earlier
// one failed.
void stop(std::unique_ptr<QProcess>& process) {
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

} // namespace

// Looks for the name as a plain substring of the process's memory map, so part of a file name is
// enough. The result is also false when the map cannot be opened, for example because the process
// has ended.
bool maps_library(qint64 pid, const char* name) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// Counts dark pixels, those with a grey value under 96, and takes more than ten of them for text.
// The margin of 3 pixels keeps the field's border out of the count: a field 20 pixels high at y 0
// is read from row 3 to row 15. This supposes dark text on a light ground.
bool shows_characters(const QImage& window, const QRect& field) {
    int dark = 0;
    for (int y = field.top() + 3; y < field.bottom() - 3; ++y)
        for (int x = field.left() + 3; x < field.right() - 3; ++x)
            if (window.valid(x, y) && qGray(window.pixel(x, y)) < 96)
                ++dark;
    return dark > 10;
}

// Asks the condition at least once, even with a deadline of zero. The deadline is looked at only
// between two calls, so a condition that blocks can stretch the wait by its own time.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
    QDeadlineTimer timer(deadline);
    while (!pred()) {
        // One last look, so that a condition that came true during the final sleep still counts.
        if (timer.hasExpired())
            return pred();
        // Lets the test's own Qt objects work during the wait. Without an application object the
        // loop only sleeps.
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

Program::Program(const QString& exe, const QStringList& args, const QString& cwd,
                 const QProcessEnvironment& env)
    : m_process(std::make_unique<QProcess>()) {
    m_process->setWorkingDirectory(cwd);
    m_process->setProcessEnvironment(env);
    m_process->start(exe, args);
    // A failed start does not throw. Its reason goes into m_err, so it shows up in output() when a
    // later check fails.
    if (!m_process->waitForStarted(10000))
        m_err += "could not start " + exe.toUtf8() + ": " + m_process->errorString().toUtf8() + '\n';
}

// The moved-from Program keeps a null process, which is why the destructor tests the pointer
// first.
Program::Program(Program&&) noexcept = default;

Program::~Program() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // No polite request here: a program still running at this point is killed at once, and the
        // wait collects it before the QProcess goes away.
        m_process->kill();
        m_process->waitForFinished(3000);
    }
}

// QProcess gives 0 once the process has ended, so take the number while the program runs.
qint64 Program::pid() const {
    return m_process->processId();
}

bool Program::running() const {
    return m_process->state() == QProcess::Running;
}

bool Program::waitForExit(std::chrono::milliseconds deadline) {
    // QProcess::waitForFinished returns false for a process that has already ended, so that case
    // is answered here.
    if (m_process->state() == QProcess::NotRunning)
        return true;
    return m_process->waitForFinished(int(deadline.count()));
}

// Has a meaning only after a normal exit: ask crashed() first, as closeAndExpectStatus0 does.
int Program::exitCode() const {
    return m_process->exitCode();
}

bool Program::crashed() const {
    return m_process->exitStatus() == QProcess::CrashExit;
}

// QProcess hands over each byte once, so the pieces are gathered in m_out and a call returns
// everything printed so far, however often it is made.
QByteArray Program::stdOut() {
    m_out += m_process->readAllStandardOutput();
    return m_out;
}

QByteArray Program::stdErr() {
    m_err += m_process->readAllStandardError();
    return m_err;
}

// The text is kept in m_report so that the returned pointer outlives the call, as the message
// argument of QVERIFY2 needs. The next call replaces it.
const char* Program::output() {
    m_report = "\n--- program stdout ---\n" + stdOut() + "\n--- program stderr ---\n" + stdErr();
    return m_report.constData();
}

// ---------------------------------------------------------------------------------------------

// One X connection of the test's own, asking the display what a window manager or pager would.
struct Desktop::X {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;

    explicit X(const QString& display) {
        conn = xcb_connect(display.toLatin1().constData(), nullptr);
        // xcb_connect returns an object even when it fails, never null. The root then stays 0,
        // ok() reports the failure, and the object must still be passed to xcb_disconnect.
        if (!xcb_connection_has_error(conn))
            root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    }
    ~X() { xcb_disconnect(conn); }
    bool ok() const { return xcb_connection_has_error(conn) == 0; }

    // The 0 tells the server to create the atom if the name is new, so XCB_ATOM_NONE comes back
    // only when the request itself failed. Each call waits for the server's answer.
    xcb_atom_t atom(const char* name) {
        Freed<xcb_intern_atom_reply_t> r{
            xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, std::strlen(name), name), nullptr)};
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // Returns the property's raw bytes. The length is counted in units of 4 bytes, so the default
    // reads at most 4096 bytes and cuts off what lies beyond. A missing property, one of another
    // type and a window that is gone give an empty string.
    std::string property(xcb_window_t w, const char* name, xcb_atom_t type, std::uint32_t longs = 1024) {
        Freed<xcb_get_property_reply_t> r{
            xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, atom(name), type, 0, longs), nullptr)};
        if (!r)
            return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(r.p)),
                           xcb_get_property_value_length(r.p));
    }

    // Reads a property that holds a list of window ids of 4 bytes each: 12 bytes give three ids. A
    // missing property gives an empty list.
    std::vector<xcb_window_t> windows(xcb_window_t w, const char* name) {
        const std::string bytes = property(w, name, XCB_ATOM_WINDOW);
        std::vector<xcb_window_t> ids(bytes.size() / sizeof(xcb_window_t));
        if (!ids.empty()) // memcpy from an empty vector's null data is undefined, even for 0 bytes
            std::memcpy(ids.data(), bytes.data(), ids.size() * sizeof(xcb_window_t));
        return ids;
    }

    // Viewable means that the window and its ancestors are mapped. A destroyed window gets no
    // reply and so counts as not viewable, which waitForWindowGone relies on.
    bool viewable(xcb_window_t w) {
        Freed<xcb_get_window_attributes_reply_t> r{
            xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, w), nullptr)};
        return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Reads the UTF-8 title alone; a window that sets just the older WM_NAME has an empty title
    // here.
    QString title(xcb_window_t w) {
        const std::string name = property(w, "_NET_WM_NAME", atom("UTF8_STRING"));
        return QString::fromStdString(name);
    }

    // Gives 0 when the window does not state its process, so such a window matches no running
    // program.
    qint64 pid(xcb_window_t w) {
        const std::string bytes = property(w, "_NET_WM_PID", XCB_ATOM_CARDINAL);
        std::uint32_t pid = 0;
        if (bytes.size() == sizeof pid)
            std::memcpy(&pid, bytes.data(), sizeof pid);
        return pid;
    }

    // A client message to the root window, as pagers and task bars send them (source 2).
    void rootMessage(xcb_window_t w, const char* type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2) {
        xcb_client_message_event_t ev;
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = w;
        ev.type = atom(type);
        ev.data.data32[0] = d0;
        ev.data.data32[1] = d1;
        ev.data.data32[2] = d2;
        // With these two masks the event reaches the client that manages the root's children, here
        // openbox, which then acts on the window named in it.
        xcb_send_event(conn, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        // xcb buffers requests. Without the flush the message could stay in this process until
        // some later call sends it.
        xcb_flush(conn);
    }
};

Desktop::Desktop(Options options)
    : m_options(options) {
    m_env = QProcessEnvironment::systemEnvironment();
    // With a Wayland display or a session manager left over from the tester's own session, the
    // program could turn to that one instead of this private desktop.
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_env.remove(QStringLiteral("SESSION_MANAGER"));
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const QString home = m_home.path();
    for (const char* sub : {"config", "data", "cache", "run"})
        QDir(home).mkpath(QString::fromLatin1(sub));
    // The XDG base directory specification asks for a runtime directory that its owner alone can
    // enter.
    QFile::setPermissions(home + "/run",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/config");
    m_env.insert(QStringLiteral("XDG_DATA_HOME"), home + "/data");
    // Qt otherwise turns its accessibility support on only when the session asks for it, and
    // accessibles() would find nothing to read.
    if (m_options.accessible)
        m_env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    m_env.insert(QStringLiteral("XDG_CACHE_HOME"), home + "/cache");
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + "/run");
    if (!m_cwd.isValid() || !m_home.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    // Each step adds to m_env what the next ones need, and the && stops at the first failure, so
    // m_error keeps the reason of that step.
    if (startDisplay() && startWindowManager())
        startSessionBus(m_options.keyring == Keyring::Fresh);
}

// Takes things down in reverse order of their start. The connection is closed before Xvfb ends, so
// the clients are gone before their server.
Desktop::~Desktop() {
    stop(m_keyring);
    stop(m_bus);
    stop(m_wm);
    m_x.reset();
    stop(m_xvfb);
}

bool Desktop::startDisplay() {
    m_xvfb = std::make_unique<QProcess>();
    m_xvfb->setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd: Xvfb takes the first free display number and writes it on stdout when ready.
    m_xvfb->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"),
                   QStringLiteral("%1x%2x24").arg(m_options.screen.width()).arg(m_options.screen.height()),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    // The number can arrive in pieces, and the newline marks it complete. The wait also ends when
    // Xvfb has died, so a failed start costs no full deadline; the newline is therefore checked
    // again afterwards.
    QByteArray number;
    const bool ready = pump_until(
        [&] {
            m_xvfb->waitForReadyRead(50);
            number += m_xvfb->readAllStandardOutput();
            return number.contains('\n') || m_xvfb->state() == QProcess::NotRunning;
        },
        kStartDeadline);
    if (!ready || !number.contains('\n')) {
        m_error =
            QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_xvfb->readAllStandardError());
        return false;
    }
    // The output "99" with its newline becomes the display name ":99".
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    m_env.insert(QStringLiteral("DISPLAY"), m_display);
    m_x = std::make_unique<X>(m_display);
    if (!m_x->ok()) {
        m_error = QStringLiteral("cannot connect to ") + m_display;
        return false;
    }
    return true;
}

bool Desktop::startWindowManager() {
    m_wm = std::make_unique<QProcess>();
    m_wm->setProcessEnvironment(m_env);
    // What openbox complains about appears in the test's own error output, as m_error says only
    // that it did not start.
    m_wm->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_wm->setStandardOutputFile(QProcess::nullDevice());
    m_wm->start(QStringLiteral("openbox"), {});
    // openbox names its check window on the root once it manages the screen.
    const bool managing = pump_until(
        [&] {
            return !m_x->windows(m_x->root, "_NET_SUPPORTING_WM_CHECK").empty() ||
                   m_wm->state() == QProcess::NotRunning;
        },
        kStartDeadline);
    // The wait also succeeds when openbox has ended, so its state decides here.
    if (!managing || m_wm->state() == QProcess::NotRunning) {
        m_error = QStringLiteral("openbox did not start");
        return false;
    }
    return true;
}

// Needs DISPLAY in m_env already and adds the bus address to it. Returns true only when the
// keyring is in the state the test asked for: present and running, or out of reach.
bool Desktop::startSessionBus(bool withKeyring) {
    const QString socket = m_home.filePath(QStringLiteral("bus"));
    // The system's session configuration lists service directories from which the bus would start
    // gnome-keyring on the program's first call, and with it a "choose a password" prompt that takes
    // the display's input. Without a keyring the bus gets a configuration of its own that lists
    // none, so nothing can be activated on it at all.
    QStringList config{QStringLiteral("--session")};
    if (!withKeyring) {
        const QString file = m_home.filePath(QStringLiteral("bus.conf"));
        QFile conf(file);
        if (!conf.open(QIODevice::WriteOnly) || conf.write(kBareSessionBus) < 0) {
            m_error = QStringLiteral("cannot write ") + file;
            return false;
        }
        config = {QStringLiteral("--config-file=") + file};
    }
    // With --nofork the daemon stays this object's child, so stop() can end it.
    m_bus = std::make_unique<QProcess>();
    m_bus->setProcessEnvironment(m_env);
    m_bus->start(QStringLiteral("dbus-daemon"),
                 config + QStringList{QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                      QStringLiteral("--address=unix:path=") + socket,
                                      QStringLiteral("--print-address=1")});
    QByteArray address;
    pump_until(
        [&] {
            m_bus->waitForReadyRead(50);
            address += m_bus->readAllStandardOutput();
            return address.contains('\n') || m_bus->state() == QProcess::NotRunning;
        },
        kStartDeadline);
    // The result of the wait is not needed: a missing newline covers both a deadline that passed
    // and a daemon that ended.
    if (!address.contains('\n')) {
        m_error = QStringLiteral("dbus-daemon did not start: ") +
                  QString::fromLocal8Bit(m_bus->readAllStandardError());
        return false;
    }
    // Must be set before the calls below, since dbus-send and the keyring daemon find the bus
    // through this variable.
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(address.trimmed()));
    if (!withKeyring) {
        // A keyring reachable after all would make every "no keyring" test test something else.
        QByteArray names;
        // Not read afterwards, but busCall searches the reply for the expected text and so needs a
        // buffer.
        QByteArray owned;
        // Fails in three cases: the bus does not answer, it could start a Secret Service on
        // demand, or some process owns that name already.
        if (!busCall(QStringLiteral("ListActivatableNames"), {}, &names) ||
            names.contains(kSecretService.toLatin1()) ||
            busCall(QStringLiteral("NameHasOwner"), {QStringLiteral("string:") + kSecretService}, &owned,
                    "boolean true")) {
            m_error = QStringLiteral("the bus without a keyring offers a Secret Service: ") +
                      QString::fromLocal8Bit(names);
            return false;
        }
        return true;
    }

    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(m_env);
    m_keyring->setStandardOutputFile(QProcess::nullDevice());
    m_keyring->setStandardErrorFile(QProcess::nullDevice());
    m_keyring->start(
        QStringLiteral("gnome-keyring-daemon"),
        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    // A fresh login keyring, created and unlocked with a throwaway password read from stdin.
    m_keyring->write("quorvel");
    // The end of input marks the end of the password; the daemon would otherwise go on reading.
    m_keyring->closeWriteChannel();
    // The daemon is ready once it owns the service's name on the bus. The wait ends early if it
    // dies, hence the second look at its state below.
    const bool owned = pump_until(
        [&] {
            QByteArray reply;
            return busCall(QStringLiteral("NameHasOwner"), {QStringLiteral("string:") + kSecretService},
                           &reply, "boolean true") ||
                   m_keyring->state() == QProcess::NotRunning;
        },
        kStartDeadline);
    if (!owned || m_keyring->state() == QProcess::NotRunning) {
        m_error = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    return true;
}

// Asks the bus itself, not a service on it. dbus-send prints the answer as text, so a true result
// is recognised by the words "boolean true". When an expected text is given, reply must not be
// null.
bool Desktop::busCall(const QString& method, const QStringList& args, QByteArray* reply,
                      const char* expected) {
    const bool answered = run(QStringLiteral("dbus-send"),
                              QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                          QStringLiteral("--dest=org.freedesktop.DBus"),
                                          QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus.") + method} +
                                  args,
                              reply);
    return answered && (!expected || reply->contains(expected));
}

// Runs a tool in the desktop's environment and blocks until it ends, without handling the test's
// own events. True means a normal exit with status 0. The output is handed over even when the
// status is another, but not after a timeout.
bool Desktop::run(const QString& exe, const QStringList& args, QByteArray* out) {
    QProcess process;
    process.setProcessEnvironment(m_env);
    process.start(exe, args);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Finds the entry by the attributes server and user. The tool's exit status is ignored, so the
// result is empty when there is no such entry.
QByteArray Desktop::keyringPassword(const QString& loginId) {
    QByteArray found;
    run(QStringLiteral("secret-tool"),
        {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("QuorvelAssist"),
         QStringLiteral("user"), loginId},
        &found);
    return found;
}

void Desktop::writeFile(const QString& name, const QByteArray& bytes) const {
    QFile file(filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// A file that cannot be opened gives nullopt, which keeps it apart from an empty file.
std::optional<QByteArray> Desktop::readFile(const QString& name) const {
    QFile file(filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::vector<Accessible> Desktop::accessibles(qint64 pid) {
    QProcess process;
    process.setProcessEnvironment(m_env);
    // Debian's python3-pyatspi is for Debian's own interpreter, whatever else PATH offers first.
    // What it printed counts even when the reader ends badly: the accessibility libraries may
    // fail on their way out.
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(QUORVEL_ACCESSIBLE_SCRIPT), QString::number(pid)});
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
    const QByteArray out = process.readAllStandardOutput();
    std::vector<Accessible> found;
    // One object per line, in fields split by tabs: role, showing ("1" if so), x, y, width, height
    // and name.
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        // Skips what is not such a line, like the empty piece after the last newline.
        if (parts.size() < 7)
            continue;
        QString name;
        // The name comes last, so tabs found inside it are put back by joining the remaining
        // parts.
        const QString raw = QString::fromUtf8(parts.mid(6).join('\t'));
        // Undoes the escapes: a backslash with n is a newline, with t a tab, and before another
        // character it stands for that character, so two backslashes give one. A single backslash
        // at the very end is kept.
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] == u'\\' && i + 1 < raw.size()) {
                const QChar next = raw[++i];
                name += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
            } else {
                name += raw[i];
            }
        }
        found.push_back({QString::fromUtf8(parts[0]), name, parts[1] == "1",
                         QRect(parts[2].toInt(), parts[3].toInt(), parts[4].toInt(), parts[5].toInt())});
    }
    return found;
}

// Leaves out labels that are not showing; accessibleLabels returns those too.
QStringList Desktop::labelTexts(qint64 pid) {
    QStringList texts;
    for (const Accessible& a : accessibles(pid))
        if (a.role == QLatin1String("label") && a.showing)
            texts << a.name;
    return texts;
}

QString fixtureExe() {
    return QStringLiteral(QUORVEL_FIXTURE_EXE);
}

// The program gets m_env as the servers left it, with the display, the bus address and the private
// XDG directories, so call this only on a desktop that started without error.
Program Desktop::start(const QStringList& args, const QString& exe) {
    return Program(exe, args, dir(), m_env);
}

// The title must match exactly, and the first match wins. When a program replaces one window by
// another of the same title, wait for the old one to go before searching.
std::optional<WindowId> Desktop::findWindow(qint64 pid, const QString& title) {
    for (const Shown& window : windows())
        if (window.pid == pid && window.title == title)
            return window.id;
    return std::nullopt;
}

// Reads the list that openbox keeps of the windows it manages, so a window made by cover() is not
// in it. Windows that are not viewable are left out. Without a display the result is empty.
std::vector<Desktop::Shown> Desktop::windows() {
    std::vector<Shown> shown;
    if (m_x)
        for (xcb_window_t w : m_x->windows(m_x->root, "_NET_CLIENT_LIST"))
            if (m_x->viewable(w))
                shown.push_back({w, m_x->pid(w), m_x->title(w)});
    return shown;
}

// The list runs from the bottom window to the top one and, unlike windows(), keeps those that are
// not viewable.
std::vector<WindowId> Desktop::stacking() {
    std::vector<WindowId> order;
    if (m_x)
        for (xcb_window_t w : m_x->windows(m_x->root, "_NET_CLIENT_LIST_STACKING"))
            order.push_back(w);
    return order;
}

std::optional<WindowId> Desktop::waitForWindow(Program& program, const QString& title,
                                               std::chrono::milliseconds deadline) {
    std::optional<WindowId> found;
    pump_until(
        [&] {
            // The search also stops when the program has ended, so a crash at the start is
            // reported at once instead of after the whole deadline.
            found = findWindow(program.pid(), title);
            return found || !program.running();
        },
        deadline);
    return found;
}

bool Desktop::waitForWindowGone(WindowId window, std::chrono::milliseconds deadline) {
    return pump_until([&] { return !m_x->viewable(window); }, deadline);
}

QString Desktop::title(WindowId window) {
    return m_x->title(window);
}

// The position from xcb_get_geometry is relative to the parent, which is the window manager's
// frame for a framed window. The corner (0, 0) is therefore translated to the root. The size
// excludes the frame. A window that is gone gives a null rectangle.
QRect Desktop::geometry(WindowId window) {
    Freed<xcb_get_geometry_reply_t> size{
        xcb_get_geometry_reply(m_x->conn, xcb_get_geometry(m_x->conn, window), nullptr)};
    Freed<xcb_translate_coordinates_reply_t> at{xcb_translate_coordinates_reply(
        m_x->conn, xcb_translate_coordinates(m_x->conn, window, m_x->root, 0, 0), nullptr)};
    if (!size || !at)
        return {};
    return QRect(at->dst_x, at->dst_y, size->width, size->height);
}

// Widens the client area by the frame's borders. A window of 300 by 200 at (100, 80) with extents
// 1, 1, 20, 5 gives 302 by 225 at (99, 60). Without the property the extents stay 0 and the client
// area is returned.
QRect Desktop::frameGeometry(WindowId window) {
    const std::string extents = m_x->property(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL, 4);
    std::uint32_t e[4] = {0, 0, 0, 0}; // left, right, top, bottom
    if (extents.size() == sizeof e)
        std::memcpy(e, extents.data(), sizeof e);
    return geometry(window).adjusted(-int(e[0]), -int(e[2]), int(e[1]), int(e[3]));
}

std::optional<WindowId> Desktop::focusedWindow() {
    Freed<xcb_get_input_focus_reply_t> focus{
        xcb_get_input_focus_reply(m_x->conn, xcb_get_input_focus(m_x->conn), nullptr)};
    // Both values are special markers and not windows that a caller could ask about.
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT)
        return std::nullopt;
    return focus->focus;
}

// Spaces separate key presses made one after another: "Tab Return" is two presses, while "ctrl+a"
// is a single chord.
void Desktop::key(const QString& keys, std::chrono::milliseconds delay) {
    QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QString::number(delay.count())};
    args += keys.split(u' ', Qt::SkipEmptyParts);
    run(QStringLiteral("xdotool"), args);
}

// xdotool types a character missing from the keymap by mapping it to a spare keycode for one key
// press and unmapping it at once; the program may read the keymap only after that and see another
// key. Such characters get a spare keycode of their own here, kept for the display's life, before
// they are typed.
bool Desktop::mapKeysyms(const QString& text) {
    const xcb_setup_t* setup = xcb_get_setup(m_x->conn);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Freed<xcb_get_keyboard_mapping_reply_t> mapping{xcb_get_keyboard_mapping_reply(
        m_x->conn, xcb_get_keyboard_mapping(m_x->conn, setup->min_keycode, std::uint8_t(count)), nullptr)};
    if (!mapping)
        return false;
    // The table is flat, with this many entries per keycode. If the first keycode is 8 and there
    // are 7 entries each, the keycode at index 2 is 10 and has the entries 14 to 20.
    const int per = mapping->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.p);
    int spare = 0;
    for (const char32_t c : text.toUcs4()) {
        // ASCII is left to the existing keymap, and a character mapped by an earlier call keeps
        // its keycode.
        if (c < 0x80 || m_mapped.contains(c))
            continue;
        // A keycode is spare when its entries are all 0, which means that no symbol is assigned.
        while (spare < count && std::any_of(syms + spare * per, syms + (spare + 1) * per,
                                            [](xcb_keysym_t k) { return k != 0; }))
            ++spare;
        // Characters mapped before this point stay mapped. type() goes on regardless and leaves
        // the others to xdotool.
        if (spare >= count)
            return false;
        std::vector<xcb_keysym_t> keysyms(per, 0);
        // U+00E9 stays 0xe9, while U+AC00 becomes 0x0100ac00.
        keysyms[0] = c < 0x100 ? c : 0x01000000 | c; // the X keysym of a Unicode character
        // The second entry is the one used with Shift, so the character is the same with and
        // without it.
        if (per > 1)
            keysyms[1] = keysyms[0];
        xcb_change_keyboard_mapping(m_x->conn, 1, xcb_keycode_t(first + spare), std::uint8_t(per),
                                    keysyms.data());
        m_mapped.insert(c);
        // The table was read before the change and still shows this keycode as free, so the index
        // has to move on by itself.
        ++spare;
    }
    // A round trip: the server has applied the mapping before any key is sent.
    std::free(xcb_get_input_focus_reply(m_x->conn, xcb_get_input_focus(m_x->conn), nullptr));
    return true;
}

// Expects the keyboard focus in the ID field; Tab must lead to the password field and Return must
// submit.
void Desktop::typeLogin(const QString& id, const QString& password) {
    type(id);
    key(QStringLiteral("Tab"));
    type(password);
    key(QStringLiteral("Return"));
}

void Desktop::type(const QString& text) {
    // Comes before the first key, so that the program does not see the keymap change in the middle
    // of the text.
    mapKeysyms(text);
    QString ascii;
    QStringList keys;
    // Sends what has been gathered. Just one of the two lists is filled at a time, because a
    // change of kind flushes first; this keeps the characters in order. For example, "ab", U+AC00
    // and "c" become three runs: type ab, key Uac00, type c.
    const auto flush = [&] {
        if (!ascii.isEmpty())
            run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                            QStringLiteral("30"), QStringLiteral("--"), ascii});
        if (!keys.isEmpty())
            run(QStringLiteral("xdotool"),
                QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} + keys);
        ascii.clear();
        keys.clear();
    };
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x80) {
            if (!keys.isEmpty())
                flush();
            ascii += QChar(c);
        } else {
            if (!ascii.isEmpty())
                flush();
            // At least four hexadecimal digits, padded with zeros: U+00E9 is sent as U00e9.
            keys += QStringLiteral("U%1").arg(quint32(c), 4, 16, QLatin1Char('0'));
        }
    }
    flush();
}

// The pointer arrives at the point as a hand brings it. A press with no motion since the window
// under a resting pointer went away (a closed window that had appeared under it) is lost by the
// program's windows; staff cannot click without moving the mouse there, so the harness does not
// either.
static QStringList pointer_to(const QRect& window, int x, int y) {
    const auto move = [](int px, int py) {
        return QStringList{QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(px),
                           QString::number(py)};
    };
    // The first move ends 3 pixels off the target, so the second is a real motion even if the
    // pointer already rested there. For a window at (100, 50) and the point (10, 20) it goes to
    // (113, 73) and then to (110, 70).
    return move(window.x() + x + 3, window.y() + y + 3) + move(window.x() + x, window.y() + y);
}

// The point counts from the corner of the client area, without the frame. The click lands on
// whatever window is on top at that place, so the target must not be covered there.
void Desktop::click(WindowId window, int x, int y) {
    run(QStringLiteral("xdotool"),
        pointer_to(geometry(window), x, y) + QStringList{QStringLiteral("click"), QStringLiteral("1")});
}

// Negative notches turn the wheel up and positive ones down: -3 presses button 4 three times.
void Desktop::wheel(WindowId window, int x, int y, int notches) {
    // X has no wheel of its own: buttons 4 and 5 are one notch up and down.
    run(QStringLiteral("xdotool"),
        pointer_to(geometry(window), x, y) +
            QStringList{QStringLiteral("click"), QStringLiteral("--repeat"),
                        QString::number(std::abs(notches)), QStringLiteral("--delay"), QStringLiteral("30"),
                        notches < 0 ? QStringLiteral("4") : QStringLiteral("5")});
}

// Asks through the window manager, as a task bar does, so the program can close in its own way. It
// returns at once; use waitForExit or waitForWindowGone to see the effect.
void Desktop::close(WindowId window) {
    m_x->rootMessage(window, "_NET_CLOSE_WINDOW", XCB_CURRENT_TIME, 2, 0);
}

// This message carries the source first and then the time, the other way round from the one in
// close().
void Desktop::activate(WindowId window) {
    m_x->rootMessage(window, "_NET_ACTIVE_WINDOW", 2, XCB_CURRENT_TIME, 0);
}

bool Desktop::screenshot(const QString& path) {
    return run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
}

// Measures how long the program takes to answer a _NET_WM_PING, which it does from its event loop:
// a blocked program gives no answer before the deadline, and the result is nullopt.
std::optional<std::chrono::milliseconds> Desktop::ping(WindowId window, std::chrono::milliseconds deadline) {
    // A connection of its own: the answers come as events, which the shared one never reads.
    X x(m_display);
    if (!x.ok())
        return std::nullopt;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The program sends its answer to the root window, where this mask receives it. It has to be
    // set before the ping goes out, or a quick answer could be missed.
    xcb_change_window_attributes(x.conn, x.root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = x.atom("WM_PROTOCOLS");
    const xcb_atom_t ping = x.atom("_NET_WM_PING");
    // The time stamp comes back as sent: it tells this ping's answer from any other's.
    static std::uint32_t serial = 0x5100;
    // The counter is static, so pings from different Desktop objects in one process also differ.
    const std::uint32_t stamp = ++serial;
    xcb_client_message_event_t ev;
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = protocols;
    ev.data.data32[0] = ping;
    ev.data.data32[1] = stamp;
    ev.data.data32[2] = window;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point sent = Clock::now();
    // With an empty mask the server delivers the event to the client that created the window.
    xcb_send_event(x.conn, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(x.conn);
    for (;;) {
        // Empties xcb's own queue before polling: events already read from the socket would not
        // wake poll().
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.conn)) {
            const Freed<xcb_generic_event_t> owned{event};
            // The top bit marks an event sent by another client, as the answer is: type 33 arrives
            // as 161, and the mask turns it back into 33.
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                continue;
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (answer->type == protocols && answer->data.data32[0] == ping &&
                answer->data.data32[1] == stamp)
                return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
        }
        // The wait is cut to the time that remains, since unrelated events can wake it: with a
        // deadline of 1000 ms and 400 ms gone, it polls for at most 600.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(sent + deadline - Clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(x.conn))
            return std::nullopt;
        pollfd fd{xcb_get_file_descriptor(x.conn), POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

// Puts a plain coloured window over part of the screen. With override-redirect the window manager
// neither frames nor moves it, so it lies exactly on the area. End it with uncover().
WindowId Desktop::cover(const QRect& area, std::uint32_t rgb) {
    const xcb_window_t id = xcb_generate_id(m_x->conn);
    // X reads the values in the order of the mask's bits: the background pixel first, then
    // override-redirect.
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(m_x->conn, XCB_COPY_FROM_PARENT, id, m_x->root, static_cast<std::int16_t>(area.x()),
                      static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
                      static_cast<std::uint16_t>(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_x->conn, id);
    xcb_flush(m_x->conn);
    return id;
}

void Desktop::uncover(WindowId cover) {
    xcb_destroy_window(m_x->conn, cover);
    xcb_flush(m_x->conn);
}

// Reads one pixel, counted from the window's own corner. The request fails, and gives nullopt,
// when the window is gone or not viewable or the point lies outside it.
std::optional<std::uint32_t> Desktop::pixel(WindowId window, QPoint at) {
    Freed<xcb_get_image_reply_t> image{xcb_get_image_reply(
        m_x->conn,
        xcb_get_image(m_x->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(at.x()),
                      static_cast<std::int16_t>(at.y()), 1, 1, ~0u),
        nullptr)};
    if (!image || xcb_get_image_data_length(image.p) < 4)
        return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, xcb_get_image_data(image.p), sizeof value);
    // The colour is in the low 24 bits; dropping the top byte makes the value comparable with an
    // rgb number such as the one given to cover().
    return value & 0xffffff;
}

// Includes labels that are not showing, unlike labelTexts.
QStringList Desktop::accessibleLabels(qint64 pid) {
    QStringList labels;
    for (const Accessible& a : accessibles(pid))
        if (a.role == QLatin1String("label"))
            labels << a.name;
    return labels;
}

// The picture comes as PNG over the tool's standard output, so no file is left behind. A failure
// gives a null image.
QImage Desktop::grab(WindowId window) {
    QByteArray png;
    if (!run(QStringLiteral("import"),
             {QStringLiteral("-window"), QString::number(window), QStringLiteral("png:-")}, &png))
        return {};
    return QImage::fromData(png, "PNG");
}

// Takes a freshly started program from its login window to the open keypad and returns that
// window, or nullopt at the first step that fails. The program's server must accept the login.
std::optional<WindowId> openKeypad(Desktop& desktop, Program& program, bool save) {
    const QString title = QStringLiteral("QuorvelAssist");
    const auto login = desktop.waitForWindow(program, title);
    if (!login)
        return std::nullopt;
    desktop.typeLogin(QStringLiteral("store01"), QStringLiteral("pw"));
    // The next window has the same title, so the login window must be gone first or the search
    // would find it again.
    if (!desktop.waitForWindowGone(*login))
        return std::nullopt;
    const auto window = desktop.waitForWindow(program, title);
    if (!window)
        return std::nullopt;
    desktop.activate(*window);
    const QRect bar = desktop.geometry(*window);
    // The bar has two targets: with save the click goes to a quarter of its width, otherwise to
    // three quarters. A bar 400 wide is clicked at x 100 or x 300.
    desktop.click(*window, save ? bar.width() / 4 : bar.width() * 3 / 4, bar.height() / 2);
    // The same window grows when the keypad opens, so its height tells, not a new window id.
    if (!pump_until([&] { return desktop.geometry(*window).height() >= 400; }, 10s))
        return std::nullopt;
    pump_until([] { return false; }, 300ms); // let the window settle before typing
    return window;
}

// The pauses give the program time to take in the digits before Return, and Return before the
// caller looks at the result.
void enter(Desktop& desktop, const QString& digits) {
    desktop.type(digits);
    pump_until([] { return false; }, 300ms);
    desktop.key(QStringLiteral("Return"));
    pump_until([] { return false; }, 300ms);
}

// A failed check returns from this function only. The calling test goes on, so a caller with
// further steps should ask QTest::currentTestFailed().
void closeAndExpectStatus0(Desktop& desktop, Program& program, WindowId window) {
    desktop.close(window);
    QVERIFY2(program.waitForExit(), program.output());
    QVERIFY2(!program.crashed(), program.output());
    QCOMPARE(program.exitCode(), 0);
}

} // namespace e2e
