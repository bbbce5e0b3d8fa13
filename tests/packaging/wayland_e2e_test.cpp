// The installed program in a Wayland session, as Debian 12's default desktop runs it: weston with
// XWayland, the program started by its menu entry's command. Weston runs on a virtual X display of
// its own (its X11 backend), because only there does it have a seat that takes the synthetic input:
// its headless backend has none, and Debian 12's XWayland ignores XTEST from its own clients.
// What the test types goes through weston, as a keyboard's keys do, to the program on XWayland.
#include "packages.h"
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

using namespace std::chrono_literals;

const QString kSocket = QStringLiteral("quorvel-wayland");
const QString kTitle = QStringLiteral("QuorvelAssist");
// Weston's output, which is its window on the outer display.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Runs a tool to its end with that environment; its standard output, or nothing when it failed.
std::optional<QByteArray> run(const QString& exe, const QStringList& args, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(exe, args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// A process kept for the test's life and ended with it.
struct Daemon {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Daemon() {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(3000);
        }
    }
};

// Xvfb, weston on it with XWayland, and the environment a Wayland session gives its programs.
class WaylandSession {
public:
    WaylandSession() {
        if (!m_runtime.isValid() || !m_home.isValid()) {
            m_error = QStringLiteral("no temporary directory");
            return;
        }
        m_outer = start_xvfb();
        if (m_outer.isEmpty())
            return;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_outer);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        const QString log = m_home.filePath(QStringLiteral("weston.log"));
        m_weston.process->setProcessEnvironment(env);
        m_weston.process->setStandardOutputFile(QProcess::nullDevice());
        m_weston.process->setStandardErrorFile(QProcess::nullDevice());
        m_weston.process->start(QStringLiteral("weston"),
                                {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--use-pixman"),
                                 QStringLiteral("--width=%1").arg(kWidth),
                                 QStringLiteral("--height=%1").arg(kHeight),
                                 QStringLiteral("--xwayland"), QStringLiteral("--no-config"),
                                 QStringLiteral("--socket=") + kSocket, QStringLiteral("--log=") + log});
        // weston names XWayland's display in its log once that display listens.
        const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
        QRegularExpressionMatch found;
        e2e::pump_until(
            [&] {
                QFile file(log);
                found = listening.match(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                                                       : QString());
                return found.hasMatch() || m_weston.process->state() == QProcess::NotRunning;
            },
            20s);
        if (!found.hasMatch()) {
            QFile file(log);
            m_error = QStringLiteral("weston with XWayland did not start: ") +
                      (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
            return;
        }
        m_inner = found.captured(1);
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "GDK_BACKEND", "SESSION_MANAGER"})
            m_env.remove(QString::fromLatin1(name));
        m_env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), kSocket);
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_env.insert(QStringLiteral("DISPLAY"), m_inner);
        m_env.insert(QStringLiteral("HOME"), m_home.path());
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    }

    const QString& error() const { return m_error; }
    QProcessEnvironment environment() const { return m_env; }
    QString home() const { return m_home.path(); }

    // The program's mapped top-level windows of that title on XWayland.
    QStringList windows(qint64 pid, const QString& title) {
        const auto ids = run(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                              QStringLiteral("^") + QRegularExpression::escape(title) + QStringLiteral("$")},
                             m_env);
        return QString::fromLatin1(ids.value_or(QByteArray())).split('\n', Qt::SkipEmptyParts);
    }
    // Whether one of them has the keyboard focus (which weston's window manager gives it on XWayland).
    bool focused(qint64 pid, const QString& title) {
        const auto focus = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}, m_env);
        return focus && windows(pid, title).contains(QString::fromLatin1(focus->trimmed()));
    }
    // Where the first of them is.
    std::optional<QRect> window(qint64 pid, const QString& title) {
        for (const QString& id : windows(pid, title)) {
            const auto shell =
                run(QStringLiteral("xdotool"),
                    {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}, m_env);
            QMap<QString, int> values;
            for (const QString& line : QString::fromLatin1(shell.value_or(QByteArray())).split('\n'))
                values.insert(line.section('=', 0, 0), line.section('=', 1).toInt());
            if (values.value(QStringLiteral("WIDTH")) > 10)
                return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
                             values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
        }
        return std::nullopt;
    }
    std::optional<QRect> waitForWindow(qint64 pid, const QString& title) {
        std::optional<QRect> found;
        e2e::pump_until([&] { return (found = window(pid, title)).has_value(); }, 20s);
        return found;
    }

    // Input on weston's own display: weston passes it on as its seat's, to XWayland's windows at the
    // same place (weston's output starts at the corner of its window). Weston's X11 backend moves its
    // pointer by the difference between X motion events, not to where X has the pointer, so its
    // pointer can lie anywhere after the first move (a click then opened the panel's terminal, in
    // five runs of twelve). A sweep to the far corner and back to the origin pins it at (0, 0)
    // against the output's edges; from there the relative move lands where X has it.
    void click(const QPoint& at) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(kWidth - 1),
                 QString::number(kHeight - 1), QStringLiteral("mousemove"), QStringLiteral("--sync"),
                 QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("mousemove"),
                 QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    }
    void type(const QString& text) {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"),
                 QStringLiteral("--"), text});
    }
    void key(const QString& key) { xdotool({QStringLiteral("key"), key}); }

private:
    QString start_xvfb() {
        m_xvfb.process->start(QStringLiteral("Xvfb"),
                              {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                               QStringLiteral("-noreset")});
        QByteArray number;
        e2e::pump_until([&] {
            m_xvfb.process->waitForReadyRead(50);
            number += m_xvfb.process->readAllStandardOutput();
            return number.contains('\n') || m_xvfb.process->state() == QProcess::NotRunning;
        });
        if (!number.contains('\n')) {
            m_error = QStringLiteral("Xvfb did not start");
            return {};
        }
        return QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    }
    void xdotool(const QStringList& args) {
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("DISPLAY"), m_outer);
        run(QStringLiteral("xdotool"), args, env);
    }

    QString m_error;
    QTemporaryDir m_runtime;
    QTemporaryDir m_home;
    Daemon m_xvfb;
    Daemon m_weston;
    QString m_outer;
    QString m_inner;
    QProcessEnvironment m_env;
};

QByteArray environ_of(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class WaylandE2eTest : public QObject {
    Q_OBJECT
private slots:
    void menu_entry_starts_the_program_on_xwayland_and_it_logs_in() {
        if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty())
            QSKIP("weston or XWayland is not installed (scripts/install-deps.sh installs both)");
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY2(!packagetest::package(QStringLiteral("fixture")).isEmpty(),
                 "no package: package_fixture_deb makes it");
        QVERIFY(
            run(QStringLiteral("dpkg-deb"),
                {QStringLiteral("--extract"), packagetest::package(QStringLiteral("fixture")), root.path()},
                QProcessEnvironment::systemEnvironment()));
        WaylandSession session;
        QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        packagetest::answer_login(server, /*homeButton=*/false);

        // As the menu starts it: the entry's command found in PATH.
        QProcessEnvironment env = session.environment();
        env.insert(QStringLiteral("PATH"),
                   root.filePath(QStringLiteral("usr/bin")) + ':' + env.value("PATH"));
        e2e::Program program(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("exec quorvel-assist")}, session.home(),
                             env);

        const auto login = session.waitForWindow(program.pid(), kTitle);
        QVERIFY2(login, program.output());
        // Both toolkits on X11 (the launcher's choice), so the window is XWayland's.
        const QByteArray environ = environ_of(program.pid());
        QVERIFY2(environ.contains(QByteArray("\0QT_QPA_PLATFORM=xcb\0", 21)), environ.constData());
        QVERIFY2(environ.contains(QByteArray("\0GDK_BACKEND=x11\0", 17)), environ.constData());

        // A click gives the window weston's keyboard focus (the ID field has the program's), once
        // weston shows it: the window can be mapped on XWayland a moment before. XWayland's positions
        // lie a frame's width off weston's (38, 58 here), so the click aims at the middle.
        QVERIFY2(e2e::pump_until([&] {
                     session.click(login->center());
                     return e2e::pump_until([&] { return session.focused(program.pid(), kTitle); }, 1s);
                 }),
                 "the login window never got the keyboard focus");
        session.type(QStringLiteral("store01"));
        session.key(QStringLiteral("Tab"));
        session.type(QStringLiteral("pw"));
        session.key(QStringLiteral("Return"));
        QVERIFY2(e2e::pump_until([&] { return server.requests().size() >= 2; }), program.output());
        QCOMPARE(server.requests().front().body, std::string("username=store01&password=pw"));

        // The login window goes, the compact bar comes.
        QVERIFY(e2e::pump_until([&] {
            const auto bar = session.window(program.pid(), kTitle);
            return bar && bar->height() == 59;
        }));
        QVERIFY(program.running());
        QFile log(session.home() + QStringLiteral("/data/QuorvelAssist/QuorvelAssist.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(log.readAll().contains(", Wayland, on X11 through XWayland\n"), qPrintable(log.fileName()));
    }
};

QTEST_GUILESS_MAIN(WaylandE2eTest)
#include "wayland_e2e_test.moc"
