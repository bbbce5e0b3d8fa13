// The .deb packages of this build, as a till PC gets them: what they hold and depend on, the menu
// entry and its icons, and the installed program started the way the menu starts it, logging in
// against the fake server, showing the compact bar and ending with status 0 when closed.
// The packages are made by the tests package_program_deb and package_fixture_deb (cpack) first.
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kTitle = QStringLiteral("QuorvelAssist");
const QString kDesktopFile = QStringLiteral("usr/share/applications/example.quorvel.QuorvelAssist.desktop");
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// The package of that kind ("program" or "fixture"), or empty.
QString package(const QString& kind) {
    const QDir dir(QStringLiteral(QUORVEL_PACKAGE_DIR "/") + kind);
    const QStringList debs = dir.entryList({QStringLiteral("*.deb")}, QDir::Files);
    return debs.size() == 1 ? dir.filePath(debs.front()) : QString();
}

// The fake server's answers to a login and to the store record of a store of this build's division.
void answer_login(testsupport::FakeServer& server, bool homeButton) {
    server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
    server.on("GET", "stores/me/",
              {200, std::string(R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":0,)"
                                R"("max_use_point":10000,"home_button_use":)") +
                        (homeButton ? "true" : "false") +
                        R"(,"tablet_division":"sales","status":"n","account":57})"});
}

// Runs a tool to its end; its standard output, or nothing when it failed (with the reason logged).
std::optional<QByteArray> run(const QString& exe, const QStringList& args) {
    QProcess process;
    process.start(exe, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s %s failed: %s %s", qPrintable(exe), qPrintable(args.join(' ')),
                 qPrintable(process.errorString()), process.readAllStandardError().constData());
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// The package's contents as installed: every entry that is not a directory, without the leading ".".
QStringList files_of(const QString& deb) {
    const auto listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
    QStringList files;
    for (const QByteArray& line : listing.value_or(QByteArray()).split('\n'))
        if (!line.isEmpty() && !line.startsWith('d'))
            files << QString::fromUtf8(line.mid(line.lastIndexOf(' ') + 1)).mid(1);
    files.sort();
    return files;
}

QStringList expected_files() {
    QStringList files{QStringLiteral("/usr/bin/QuorvelAssist"), QStringLiteral("/usr/bin/quorvel-assist"),
                      "/" + kDesktopFile,
                      QStringLiteral("/usr/lib/quorvelassist/" QUORVEL_HOMEPAGE_MODULE_FILE)};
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
};

QTEST_GUILESS_MAIN(PackageE2eTest)
#include "package_e2e_test.moc"
