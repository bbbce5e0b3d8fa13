// The .deb packages of this build, as a till PC gets them: what they hold and depend on, the menu
// entry and its icons, and the installed program started the way the menu starts it, logging in
// against the fake server, showing the compact bar and ending with status 0 when closed.
// The packages are made by the tests package_program_deb and package_fixture_deb (cpack) first.
#include "packages.h"
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using packagetest::answer_login;
using packagetest::package;

const QString kTitle = QStringLiteral("QuorvelAssist");
const QString kAppId = QStringLiteral("example.quorvel.QuorvelAssist");
const QString kDesktopFile = QStringLiteral("usr/share/applications/") + kAppId + QStringLiteral(".desktop");
const QString kMetainfo = QStringLiteral("usr/share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml");
const QString kLog = QStringLiteral("QuorvelAssist.log");
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// Runs a tool to its end; its standard output, or nothing when it failed (with the reason logged).
std::optional<QByteArray> run(const QString& exe, const QStringList& args,
                              const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(exe, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s %s failed: %s %s", qPrintable(exe), qPrintable(args.join(' ')),
                 qPrintable(process.errorString()), process.readAllStandardError().constData());
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// The package's contents as installed: every entry that is not a directory, without the leading "."
// (a link without its target).
QStringList files_of(const QString& deb) {
    const auto listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
    QStringList files;
    for (QByteArray line : listing.value_or(QByteArray()).split('\n')) {
        if (line.startsWith('l'))
            line.truncate(line.indexOf(" -> "));
        if (!line.isEmpty() && !line.startsWith('d'))
            files << QString::fromUtf8(line.mid(line.lastIndexOf(' ') + 1)).mid(1);
    }
    files.sort();
    return files;
}

QStringList expected_files() {
    QStringList files{QStringLiteral("/usr/bin/QuorvelAssist"),
                      QStringLiteral("/usr/bin/quorvel-assist"),
                      "/" + kDesktopFile,
                      "/" + kMetainfo,
                      QStringLiteral("/usr/lib/quorvelassist/" QUORVEL_HOMEPAGE_MODULE_FILE),
                      QStringLiteral("/usr/share/doc/quorvelassist/copyright"),
                      QStringLiteral("/usr/share/doc/quorvelassist/changelog.gz"),
                      QStringLiteral("/usr/share/man/man1/QuorvelAssist.1.gz"),
                      QStringLiteral("/usr/share/man/man1/quorvel-assist.1.gz")};
    for (const int side : kIconSizes)
        files << QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/QuorvelAssist.png").arg(side);
    files.sort();
    return files;
}

// Unpacks the package into a fresh directory, as `dpkg -i` would lay it out under /.
bool unpack(const QString& deb, const QTemporaryDir& root) {
    return root.isValid() && run(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), deb, root.path()});
}

// The entry's keys (the [Desktop Entry] group is the only one).
QMap<QString, QString> read_entry(const QString& path) {
    QFile file(path);
    QMap<QString, QString> keys;
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && !line.startsWith('#'))
            keys.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return keys;
}

// The installed packages owning the shared libraries mapped into the running process (dpkg knows
// some of them under /lib, which /usr/lib merges).
QSet<QString> packages_loaded_by(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QSet<QString> libraries;
    if (maps.open(QIODevice::ReadOnly))
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
            if (line.contains('/') && path.contains(QStringLiteral(".so")))
                libraries.insert(path);
        }
    QStringList paths;
    for (const QString& library : std::as_const(libraries))
        paths << library << (library.startsWith(QStringLiteral("/usr/lib/")) ? library.mid(4) : library);
    // One query for all: it answers "pkg:arch, other:arch: /path" for each path it knows.
    QProcess query;
    query.start(QStringLiteral("dpkg-query"), QStringList{QStringLiteral("--search")} + paths);
    query.waitForFinished(60000);
    QSet<QString> packages;
    QSet<QString> unowned = libraries;
    for (const QByteArray& line : query.readAllStandardOutput().split('\n')) {
        const qsizetype colon = line.indexOf(": /");
        if (colon < 0)
            continue;
        const QString path = QString::fromUtf8(line.mid(colon + 2));
        unowned.remove(path);
        unowned.remove(QStringLiteral("/usr") + path);
        for (const QString& name : QString::fromUtf8(line.left(colon)).split(QStringLiteral(", ")))
            packages.insert(name.section(':', 0, 0));
    }
    packages += unowned; // shown as they are, so that the check names them
    return packages;
}

// The package's dependencies and all of theirs, as apt knows them.
QSet<QString> dependency_closure(const QString& deb) {
    const auto depends =
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), deb, QStringLiteral("Depends")});
    QStringList names;
    for (const QString& item :
         QString::fromUtf8(depends.value_or(QByteArray())).split(QRegularExpression("[,|]")))
        names << item.trimmed().section(' ', 0, 0);
    const auto tree = run(QStringLiteral("apt-cache"),
                          QStringList{QStringLiteral("depends"), QStringLiteral("--recurse"),
                                      QStringLiteral("--no-recommends"), QStringLiteral("--no-suggests"),
                                      QStringLiteral("--no-conflicts"), QStringLiteral("--no-breaks"),
                                      QStringLiteral("--no-replaces"), QStringLiteral("--no-enhances")} +
                              names);
    QSet<QString> closure;
    for (const QByteArray& line : tree.value_or(QByteArray()).split('\n'))
        if (!line.isEmpty() && !line.startsWith(' ') && !line.startsWith('<'))
            closure.insert(QString::fromUtf8(line).section(':', 0, 0));
    return closure;
}

// Whether a tool is installed (scripts/install-deps.sh installs the checkers; a developer's machine
// may lack them).
bool installed(const QString& tool) {
    return !QStandardPaths::findExecutable(tool).isEmpty();
}

// A tool's whole answer, whatever its exit status.
struct Answer {
    int status = -1;
    QByteArray out;
    QByteArray err;
};
Answer answer_of(const QString& exe, const QStringList& args,
                 const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(exe, args);
    Answer answer;
    if (process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit)
        answer.status = process.exitCode();
    answer.out = process.readAllStandardOutput();
    answer.err = process.readAllStandardError();
    return answer;
}

// The lines of a checker's report that are errors or warnings ("E: ..." / "W: ...").
QStringList errors_and_warnings(const QByteArray& report) {
    QStringList lines;
    for (const QByteArray& line : report.split('\n'))
        if (line.startsWith("E:") || line.startsWith("W:"))
            lines << QString::fromUtf8(line);
    return lines;
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The menu entry's launcher from the program's package, beside a stand-in for the program that
// tells on its error stream what it was started with (its environment's backend choice, its
// directory, its arguments), writes a page on standard output, and ends with a status of its own.
struct LauncherWithStub {
    QTemporaryDir root;
    QTemporaryDir home;
    bool ok = false;

    LauncherWithStub() {
        if (!unpack(package(QStringLiteral("program")), root) || !home.isValid())
            return;
        QFile stub(root.filePath(QStringLiteral("usr/bin/QuorvelAssist")));
        ok = stub.remove() && stub.open(QIODevice::WriteOnly) &&
             stub.write(
                 "#!/bin/sh\n"
                 "echo \"qt=${QT_QPA_PLATFORM-unset} gdk=${GDK_BACKEND-unset} dir=$(pwd) args=$*\" >&2\n"
                 "echo 'a line on standard error' >&2\n"
                 "echo '<html>a page on standard output: 010-9876-5432</html>'\n"
                 "exit 7\n") > 0;
        stub.close();
        ok = ok &&
             stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QString dataDir() const { return home.filePath(QStringLiteral("data/QuorvelAssist")); }
    QString log() const { return dataDir() + '/' + kLog; }
    // Runs the launcher with a clean session environment plus `extra`; its exit status.
    int start(const QMap<QString, QString>& extra) const {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            if (!it.value().isEmpty())
                env.insert(it.key(), it.value());
        return answer_of(root.filePath(QStringLiteral("usr/bin/quorvel-assist")), {QStringLiteral("-x")}, env)
            .status;
    }
};

} // namespace

class PackageE2eTest : public QObject {
    Q_OBJECT
private slots:
    void holds_the_program_its_menu_entry_and_icons_and_nothing_else_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("server"); // what the installed program's settings name
        QTest::newRow("production") << QStringLiteral("program") << QByteArray(QUORVEL_PRODUCTION_API_URL);
        QTest::newRow("fixture") << QStringLiteral("fixture")
                                 << QByteArray("127.0.0.1:") + QByteArray::number(e2e::kPrimaryPort);
    }
    void holds_the_program_its_menu_entry_and_icons_and_nothing_else() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, server);
        const QString deb = package(kind);
        QVERIFY2(!deb.isEmpty(), "no package: the package_*_deb tests make it");

        // No test, demo, benchmark or fuzz binary, and no fixture beside the program.
        QCOMPARE(files_of(deb), expected_files());

        const auto fields =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("--show"),
                                             QStringLiteral("--showformat=${Package}\\n${Version}\\n"
                                                            "${Architecture}\\n${Depends}\\n"),
                                             deb});
        QVERIFY(fields);
        const QList<QByteArray> field = fields->split('\n');
        QCOMPARE(field.value(0), QByteArray("quorvelassist"));
        QCOMPARE(field.value(1), QByteArray(QUORVEL_VERSION));
        QCOMPARE(field.value(2), QByteArray("amd64"));
        // Found by dpkg-shlibdeps in the binary (a few that must be there), plus what it only starts.
        const QByteArray depends = field.value(3);
        QSet<QByteArray> names; // "libc6 (>= 2.34)" -> "libc6"
        for (const QByteArray& dependency : depends.split(','))
            names << dependency.trimmed().split(' ').front();
        for (const char* dependency : {"libqt6widgets6", "libqt6webenginewidgets6", "libqt6keychain1",
                                       "libwxgtk3.2-1", "libcurl4", "libc6", "libqt6webenginecore6-bin"})
            QVERIFY2(names.contains(dependency), depends.constData() + QByteArray(" lacks ") + dependency);

        // The package holds the program built for that server, not the other one.
        QTemporaryDir root;
        QVERIFY(unpack(deb, root));
        QFile program(root.filePath(QStringLiteral("usr/bin/QuorvelAssist")));
        QVERIFY(program.open(QIODevice::ReadOnly));
        QVERIFY(program.permissions() & QFileDevice::ExeOther);
        QVERIFY2(program.readAll().contains(server), server.constData());
    }

    void menu_entry_is_valid_and_starts_the_launcher_with_the_icon() {
        QTemporaryDir root;
        QVERIFY(unpack(package(QStringLiteral("program")), root));
        const QString entryPath = root.filePath(kDesktopFile);
        QVERIFY(run(QStringLiteral("desktop-file-validate"), {entryPath}));

        const QMap<QString, QString> entry = read_entry(entryPath);
        QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("QuorvelAssist"));
        QVERIFY(!entry.value(QStringLiteral("Name[ko]")).isEmpty());
        QVERIFY(entry.value(QStringLiteral("Categories")).split(';').contains(QStringLiteral("Office")));
        const QFileInfo launcher(
            root.filePath(QStringLiteral("usr/bin/") + entry.value(QStringLiteral("Exec"))));
        QVERIFY2(launcher.isFile() && launcher.isExecutable(), qPrintable(launcher.filePath()));

        const QString icon = entry.value(QStringLiteral("Icon"));
        for (const int side : kIconSizes) {
            const QImage image(root.filePath(
                QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(side).arg(icon)));
            QCOMPARE(image.size(), QSize(side, side));
            QVERIFY(image.hasAlphaChannel());
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);                 // a transparent corner
            QCOMPARE(qAlpha(image.pixel(side / 2, side / 2)), 255); // the mark in the middle
        }
    }

    void started_by_its_launcher_it_logs_in_and_keeps_its_files_in_the_data_directory_data() {
        QTest::addColumn<QString>("xdgDataHome");   // "<tmp>" is replaced by a fresh directory
        QTest::addColumn<QString>("expectedDir");   // relative to the fresh directory
        QTest::addColumn<bool>("fromItsDirectory"); // "./quorvel-assist" in usr/bin, not the entry's Exec
        QTest::newRow("XDG_DATA_HOME set")
            << QStringLiteral("<tmp>/data") << QStringLiteral("data/QuorvelAssist") << false;
        QTest::newRow("XDG_DATA_HOME unset")
            << QString() << QStringLiteral("home/.local/share/QuorvelAssist") << false;
        // The standard says a relative value is ignored; it must not land in the menu's directory.
        QTest::newRow("XDG_DATA_HOME relative")
            << QStringLiteral("data") << QStringLiteral("home/.local/share/QuorvelAssist") << false;
        // A relative $0 must still find the program after the launcher has changed directory.
        QTest::newRow("launcher by a relative path")
            << QStringLiteral("<tmp>/data") << QStringLiteral("data/QuorvelAssist") << true;
    }
    void started_by_its_launcher_it_logs_in_and_keeps_its_files_in_the_data_directory() {
        QFETCH(QString, xdgDataHome);
        QFETCH(QString, expectedDir);
        QFETCH(bool, fromItsDirectory);
        QTemporaryDir root;
        QVERIFY(unpack(package(QStringLiteral("fixture")), root));
        QTemporaryDir user;
        QVERIFY(user.isValid());
        QVERIFY(QDir(user.path()).mkpath(QStringLiteral("home")));

        e2e::Desktop desktop({e2e::Keyring::None});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        answer_login(server, /*homeButton=*/false);

        // As a menu starts it: the entry's Exec looked up in PATH, from some other directory.
        QProcessEnvironment env = desktop.environment();
        env.insert(QStringLiteral("PATH"),
                   root.filePath(QStringLiteral("usr/bin")) + ':' + env.value("PATH"));
        env.insert(QStringLiteral("HOME"), user.filePath(QStringLiteral("home")));
        if (xdgDataHome.isEmpty())
            env.remove(QStringLiteral("XDG_DATA_HOME"));
        else
            env.insert(QStringLiteral("XDG_DATA_HOME"), QString(xdgDataHome).replace("<tmp>", user.path()));
        const QString exec = read_entry(root.filePath(kDesktopFile)).value(QStringLiteral("Exec"));
        QVERIFY(!exec.isEmpty());
        const QString command = fromItsDirectory ? QStringLiteral("./") + exec : exec;
        const QString startDir = fromItsDirectory ? root.filePath(QStringLiteral("usr/bin")) : desktop.dir();
        e2e::Program program(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("exec ") + command}, startDir, env);

        const auto login = desktop.waitForWindow(program, kTitle);
        QVERIFY2(login, program.output());
        desktop.typeLogin(QStringLiteral("store01"), QStringLiteral("secret"));
        QVERIFY2(e2e::pump_until([&] { return server.requests().size() >= 2; }), program.output());
        QCOMPARE(server.requests().front().body, std::string("username=store01&password=secret"));
        QVERIFY(desktop.waitForWindowGone(*login));

        const auto assistant = desktop.waitForWindow(program, kTitle);
        QVERIFY2(assistant, program.output());
        // The compact bar, not the keypad (462 high); its width is the window manager's to round.
        const QRect bar = desktop.geometry(*assistant);
        QVERIFY2(bar.height() == 59 && bar.width() < 200,
                 qPrintable(QStringLiteral("%1x%2").arg(bar.width()).arg(bar.height())));

        // What the program loads at run time (dlopen included, which dpkg-shlibdeps cannot see) is
        // installed along with the package.
        const QSet<QString> missing =
            packages_loaded_by(program.pid()) - dependency_closure(package(QStringLiteral("fixture")));
        QVERIFY2(missing.isEmpty(), qPrintable(QStringList(missing.begin(), missing.end()).join(' ')));

        QFile remembered(QDir(user.path()).filePath(expectedDir + QStringLiteral("/QuorvelAssistconf")));
        QVERIFY2(remembered.open(QIODevice::ReadOnly), qPrintable(remembered.fileName()));
        QCOMPARE(remembered.readAll(), QByteArray("store01="));
        QVERIFY(!desktop.readFile(QStringLiteral("QuorvelAssistconf")));
        QVERIFY(!QFileInfo::exists(desktop.filePath(QStringLiteral("data"))));

        desktop.close(*assistant);
        QVERIFY2(program.waitForExit(), "the program did not end when its window was closed");
        QVERIFY2(!program.crashed(), program.output());
        QCOMPARE(program.exitCode(), 0);
    }

    // The web engine is not linked but loaded from the package's own library folder at the first
    // opening; a program that only looked beside itself (usr/bin) would open no window here.
    void installed_program_opens_the_homepage_from_its_module() {
        QTemporaryDir root;
        QVERIFY(unpack(package(QStringLiteral("fixture")), root));
        e2e::Desktop desktop({e2e::Keyring::None});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        answer_login(server, /*homeButton=*/true);
        server.set_default({200, "<!DOCTYPE html><html><body><h1>customers</h1></body></html>",
                            std::chrono::milliseconds(0), false, "text/html; charset=utf-8"});
        e2e::Program program(root.filePath(QStringLiteral("usr/bin/QuorvelAssist")), {}, desktop.dir(),
                             desktop.environment());

        const auto login = desktop.waitForWindow(program, kTitle);
        QVERIFY2(login, program.output());
        desktop.typeLogin(QStringLiteral("store01"), QStringLiteral("secret"));
        QVERIFY(desktop.waitForWindowGone(*login));
        const auto assistant = desktop.waitForWindow(program, kTitle);
        QVERIFY2(assistant, program.output());
        desktop.click(*assistant, 40, 30); // the compact bar's left button expands the keypad
        QVERIFY(e2e::pump_until([&] { return desktop.geometry(*assistant).height() > 300; }));
        desktop.click(*assistant, desktop.geometry(*assistant).width() * 3 / 4, 28); // top right

        const auto home = desktop.waitForWindow(program, QStringLiteral("Homepage"));
        QVERIFY2(home, program.output());
        QVERIFY2(e2e::pump_until([&] { return program.stdOut().contains("<h1>customers</h1>"); }),
                 program.output());
        QVERIFY(e2e::maps_library(program.pid(), "/usr/lib/quorvelassist/" QUORVEL_HOMEPAGE_MODULE_FILE));

        desktop.close(*assistant);
        QVERIFY2(program.waitForExit(), "the program did not end when its window was closed");
        QCOMPARE(program.exitCode(), 0);
    }

    // Debian's own checker, as a distribution's or an IT department's packager runs it.
    void passes_lintian_without_an_error_or_a_warning() {
        if (!installed(QStringLiteral("lintian")))
            QSKIP("lintian is not installed (scripts/install-deps.sh installs it)");
        const Answer lintian = answer_of(QStringLiteral("lintian"), {package(QStringLiteral("program"))});
        QVERIFY2(lintian.status == 0, lintian.out + lintian.err);
        const QStringList findings = errors_and_warnings(lintian.out);
        QVERIFY2(findings.isEmpty(), qPrintable(findings.join('\n')));
    }

    void software_centre_metadata_is_valid_and_matches_the_menu_entry_and_the_release() {
        QTemporaryDir root;
        QVERIFY(unpack(package(QStringLiteral("program")), root));
        const QString metainfo = root.filePath(kMetainfo);
        if (installed(QStringLiteral("appstreamcli"))) {
            const Answer check =
                answer_of(QStringLiteral("appstreamcli"),
                          {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
            QVERIFY2(check.status == 0 && errors_and_warnings(check.out).isEmpty(), check.out + check.err);
        } else {
            qWarning("appstreamcli is not installed: the metadata is only read, not validated");
        }
        const QByteArray xml = read_all(metainfo);
        for (const QByteArray& part :
             {"<id>" + kAppId.toUtf8() + "</id>",
              "<launchable type=\"desktop-id\">" + QFileInfo(kDesktopFile).fileName().toUtf8() +
                  "</launchable>",
              QByteArray("<project_license>Apache-2.0</project_license>"),
              QByteArray("<release version=\"" QUORVEL_VERSION "\""), QByteArray("<summary xml:lang=\"ko\">"),
              QByteArray("<p xml:lang=\"ko\">"), QByteArray("<content_rating type=\"oars-1.1\"/>")})
            QVERIFY2(xml.contains(part), part.constData());
        // Every screenshot it names is one the project keeps.
        const QRegularExpression image(QStringLiteral("<image>[^<]*/([^/<]+)</image>"));
        int images = 0;
        for (auto it = image.globalMatch(QString::fromUtf8(xml)); it.hasNext(); ++images) {
            const QString name = it.next().captured(1);
            QVERIFY2(QFileInfo::exists(QStringLiteral(QUORVEL_SOURCE_DIR "/docs/screenshots/") + name),
                     qPrintable(name));
        }
        QVERIFY(images > 0);
    }

    void manual_pages_render_without_warnings_and_tell_the_files_settings_and_statuses_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("program") << QStringLiteral("QuorvelAssist.1.gz");
        QTest::newRow("launcher, a link to it") << QStringLiteral("quorvel-assist.1.gz");
    }
    void manual_pages_render_without_warnings_and_tell_the_files_settings_and_statuses() {
        QFETCH(QString, page);
        QTemporaryDir root;
        QVERIFY(unpack(package(QStringLiteral("program")), root));
        const QString path = root.filePath(QStringLiteral("usr/share/man/man1/") + page);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        const Answer man =
            answer_of(QStringLiteral("man"), {QStringLiteral("--warnings"), QStringLiteral("-l"), path}, env);
        QVERIFY2(man.status == 0 && man.err.isEmpty(), man.err.constData());
        for (const char* text : {"QuorvelAssistconf", "geometry1", "QuorvelAssist.log", "CREDENTIAL STORE",
                                 "https_proxy", "EXIT STATUS", "XWayland", QUORVEL_PRODUCTION_API_URL})
            QVERIFY2(man.out.contains(text), text);
        // What `apropos` and `whatis` will find, under both names.
        const auto whatis = run(QStringLiteral("lexgrog"), {path});
        QVERIFY(whatis);
        QVERIFY2(whatis->contains("\"QuorvelAssist - ") && whatis->contains("\"quorvel-assist - "),
                 whatis->constData());
    }

    void launcher_starts_the_program_on_x11_in_a_wayland_session_with_xwayland_data() {
        QTest::addColumn<QString>("waylandDisplay");
        QTest::addColumn<QString>("sessionType");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("started"); // the stand-in's report of the backends it was given
        QTest::addColumn<QString>("session"); // the start line's word on the session
        const QString x11 = QStringLiteral("qt=xcb gdk=x11");
        const QString own = QStringLiteral("qt=unset gdk=unset");
        QTest::newRow("X11 session") << QString() << QStringLiteral("x11") << QStringLiteral(":5") << own
                                     << QStringLiteral(", X11\n");
        QTest::newRow("Wayland with XWayland")
            << QStringLiteral("wayland-0") << QStringLiteral("wayland") << QStringLiteral(":5") << x11
            << QStringLiteral(", Wayland, on X11 through XWayland\n");
        QTest::newRow("Wayland socket, no session type")
            << QStringLiteral("wayland-0") << QString() << QStringLiteral(":5") << x11
            << QStringLiteral(", Wayland, on X11 through XWayland\n");
        QTest::newRow("Wayland session type, no socket named")
            << QString() << QStringLiteral("wayland") << QStringLiteral(":5") << x11
            << QStringLiteral(", Wayland, on X11 through XWayland\n");
        QTest::newRow("Wayland without XWayland")
            << QStringLiteral("wayland-0") << QStringLiteral("wayland") << QString() << own
            << QStringLiteral(", Wayland without XWayland\n");
    }
    void launcher_starts_the_program_on_x11_in_a_wayland_session_with_xwayland() {
        QFETCH(QString, waylandDisplay);
        QFETCH(QString, sessionType);
        QFETCH(QString, display);
        QFETCH(QString, started);
        QFETCH(QString, session);
        LauncherWithStub launcher;
        QVERIFY(launcher.ok);
        const int status = launcher.start({{QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay},
                                           {QStringLiteral("XDG_SESSION_TYPE"), sessionType},
                                           {QStringLiteral("DISPLAY"), display}});
        QCOMPARE(status, 7); // the program's own status
        const QString log = QString::fromUtf8(read_all(launcher.log()));
        QVERIFY2(log.contains(started + QStringLiteral(" dir=") + launcher.dataDir() +
                              QStringLiteral(" args=-x\n")),
                 qPrintable(log));
        QVERIFY2(log.contains(session), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("a line on standard error\n")), qPrintable(log));
        // Standard output carries the management site's pages: not kept.
        QVERIFY2(!log.contains(QStringLiteral("a page on standard output")), qPrintable(log));
    }

    void launcher_appends_a_start_line_and_keeps_one_older_log_past_a_mebibyte_data() {
        QTest::addColumn<qint64>("before"); // size of the log found at the start, -1: none
        QTest::addColumn<int>("starts");
        QTest::addColumn<bool>("rotated");
        QTest::addColumn<bool>("fresh"); // no data directory yet: the launcher makes it
        QTest::newRow("no data directory yet") << qint64(-1) << 1 << false << true;
        QTest::newRow("no log yet, two starts") << qint64(-1) << 2 << false << false;
        QTest::newRow("just under 1 MiB") << qint64(1048575) << 1 << false << false;
        QTest::newRow("1 MiB") << qint64(1048576) << 1 << true << false;
        QTest::newRow("past 1 MiB") << qint64(3000000) << 1 << true << false;
    }
    void launcher_appends_a_start_line_and_keeps_one_older_log_past_a_mebibyte() {
        QFETCH(qint64, before);
        QFETCH(int, starts);
        QFETCH(bool, rotated);
        QFETCH(bool, fresh);
        LauncherWithStub launcher;
        QVERIFY(launcher.ok);
        constexpr auto wide = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                              QFileDevice::ReadOther;
        const QByteArray old(before < 0 ? 0 : before, 'o');
        if (!fresh) {
            QVERIFY(QDir().mkpath(launcher.dataDir()));
            if (before >= 0) {
                // Left readable by all, as an older launcher or another hand may have made it.
                QFile file(launcher.log());
                QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
                QVERIFY(file.setPermissions(wide));
            }
            QFile older(launcher.log() + QStringLiteral(".1"));
            QVERIFY(older.open(QIODevice::WriteOnly) && older.write("the oldest log\n") > 0);
        }

        for (int i = 0; i < starts; ++i)
            QCOMPARE(launcher.start({}), 7);

        const QByteArray log = read_all(launcher.log());
        if (!fresh)
            QCOMPARE(read_all(launcher.log() + QStringLiteral(".1")),
                     rotated ? old : QByteArray("the oldest log\n"));
        QVERIFY(log.startsWith(rotated ? QByteArray() : old));
        // Each start with its own line: date, time, zone and process.
        const QRegularExpression start(QStringLiteral("^=== \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "
                                                      "[+-]\\d{4} QuorvelAssist started, process \\d+, "),
                                       QRegularExpression::MultilineOption);
        QCOMPARE(QString::fromUtf8(log.mid(rotated ? 0 : old.size())).count(start), starts);
        // Owner only, whatever rights the log had; the directory so when the launcher made it.
        constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFile::permissions(launcher.log()) & others, QFileDevice::Permissions());
        if (fresh)
            QCOMPARE(QFile::permissions(launcher.dataDir()) & others, QFileDevice::Permissions());
    }

    // Started from the menu entry, the program's log holds neither the password typed nor the
    // session token the server gave, through a failed first try of the login and a saving sent with
    // the token, nor a page of the management site (customers' full numbers) once the homepage
    // window has loaded one: standard output, where the pages go, is not kept.
    void log_of_the_installed_program_holds_no_page_and_no_secret() {
        const QByteArray password("Pw=7c1f-secret");
        const QByteArray token("9f8e7d6c5b4a39281706f5e4d3c2b1a098765432");
        QTemporaryDir root;
        QVERIFY(unpack(package(QStringLiteral("fixture")), root));
        e2e::Desktop desktop({e2e::Keyring::Fresh});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        // Only the backup answers: the primary's refusal is a diagnostic line about the login.
        testsupport::FakeServer server(e2e::kBackupPort);
        answer_login(server, /*homeButton=*/true, token.toStdString());
        server.on("POST", "saving/", {200, "{}"});
        QProcessEnvironment env = desktop.environment();
        env.insert(QStringLiteral("PATH"),
                   root.filePath(QStringLiteral("usr/bin")) + ':' + env.value("PATH"));
        const QString exec = read_entry(root.filePath(kDesktopFile)).value(QStringLiteral("Exec"));
        e2e::Program program(QStringLiteral("/bin/sh"),
                             {QStringLiteral("-c"), QStringLiteral("exec ") + exec}, desktop.dir(), env);

        const auto login = desktop.waitForWindow(program, kTitle);
        QVERIFY2(login, program.output());
        desktop.typeLogin(QStringLiteral("store01"), QString::fromUtf8(password));
        QVERIFY(desktop.waitForWindowGone(*login));
        const auto assistant = desktop.waitForWindow(program, kTitle);
        QVERIFY2(assistant, program.output());
        desktop.activate(*assistant);
        desktop.click(*assistant, 40, 30); // "적립": the keypad in the saving mode
        QVERIFY(e2e::pump_until([&] { return desktop.geometry(*assistant).height() > 300; }));
        e2e::pump_until([] { return false; }, 300ms);
        desktop.type(QStringLiteral("12345678"));
        desktop.key(QStringLiteral("Return"));
        e2e::pump_until([] { return false; }, 300ms);
        desktop.type(QStringLiteral("3"));
        desktop.key(QStringLiteral("Return"));
        QVERIFY(e2e::pump_until([&] { return server.requests().back().target == "/api/v1/saving/"; }));
        QCOMPARE(server.requests().back().header("Authorization"), "Token " + token.toStdString());
        // A click that comes while the saving's request still holds the keypad is dropped.
        e2e::pump_until([] { return false; }, 1s);

        // The homepage from the keypad's top-right button: the management site (on the primary's
        // address, which answers from now on) sends a page with a customer's number.
        testsupport::FakeServer site(e2e::kPrimaryPort);
        site.set_default({200,
                          "<!DOCTYPE html><html><body><h1>customers</h1><p>010-9876-5432</p></body></html>",
                          std::chrono::milliseconds(0), false, "text/html; charset=utf-8"});
        const auto pages = [&] { return site.requests().size(); };
        desktop.click(*assistant, desktop.geometry(*assistant).width() * 3 / 4, 28);
        const auto home = desktop.waitForWindow(program, QStringLiteral("Homepage"));
        QVERIFY2(home, program.output());
        QVERIFY(e2e::pump_until([&] { return pages() > 0u; }, 20s));
        e2e::pump_until([] { return false; }, 2s); // the page's HTML written where it goes
        desktop.close(*assistant);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);

        const QByteArray log =
            read_all(env.value(QStringLiteral("XDG_DATA_HOME")) + "/QuorvelAssist/" + kLog);
        QVERIFY2(log.contains(" QuorvelAssist started, process "), log.constData());
        QVERIFY2(!log.contains(password) && !log.contains(token), log.constData());
        QVERIFY2(!log.contains("customers") && !log.contains("9876"), log.constData());
        QVERIFY2(!log.contains("Unexpected error1:"), log.constData()); // a diagnostic of standard output
        QVERIFY(program.stdOut().isEmpty());                            // nothing reaches the terminal either
    }
};

QTEST_GUILESS_MAIN(PackageE2eTest)
#include "package_e2e_test.moc"
