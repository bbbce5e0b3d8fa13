// What becomes of a change, seen from outside the program: what each server receives, what the
// window shows, and who has the keyboard. Driven only by X input on a display of its own.
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json hand_stamp_store() {
    return {{"pos_use", false},           {"saving_method", 0},    {"saving_way", "3"},
            {"min_use_point", 100},       {"max_use_point", 5000}, {"home_button_use", false},
            {"tablet_division", "sales"}, {"status", "n"},         {"account", 57}};
}

void logInAs(testsupport::FakeServer& server) {
    server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
    server.on("GET", "stores/me/", {200, hand_stamp_store().dump()});
}

QStringList sent(const testsupport::FakeServer& server, const char* path) {
    QStringList lines;
    for (const auto& r : server.requests())
        if (r.target == std::string("/api/v1/") + path)
            lines << QString::fromStdString(r.body);
    return lines;
}

void settle(std::chrono::milliseconds pause = 300ms) {
    e2e::pump_until([] { return false; }, pause);
}

// Where the screenshots of this test go: the build's folder, or the docs when asked to renew them.
QString shot(const QString& name) {
    const QByteArray dir = qgetenv("QUORVEL_SCREENSHOT_DIR");
    return dir.isEmpty() ? QDir::temp().filePath(name) : QDir(QString::fromLocal8Bit(dir)).filePath(name);
}

// A desktop, the primary server with the login and a hand-stamp store scripted, and the program
// logged in with its keypad open.
struct Session {
    e2e::Desktop desktop;
    testsupport::FakeServer primary{e2e::kPrimaryPort};
    std::optional<e2e::Program> program;
    std::optional<e2e::WindowId> window;

    // Scripts the primary first (the login reads it at once), then starts the program.
    explicit Session(const std::function<void(testsupport::FakeServer&)>& script = {}) {
        logInAs(primary);
        if (script)
            script(primary);
        if (!desktop.error().isEmpty())
            return;
        program.emplace(desktop.start());
        window = e2e::openKeypad(desktop, *program);
    }
    bool ready() const { return window.has_value(); }
    const char* output() { return program ? program->output() : qPrintable(desktop.error()); }
};

} // namespace

class OutcomeE2eTest : public QObject {
    Q_OBJECT

private slots:
    // The primary sends its status line and then breaks off: it has the saving, and the backup must
    // never get it a second time.
    void savingBrokenAfterItsStatusLineNeverReachesTheBackup() {
        testsupport::FakeServer backup(e2e::kBackupPort);
        backup.on("POST", "saving/", {200, "{}"});
        Session s([](testsupport::FakeServer& primary) {
            testsupport::ScriptedAnswer broken{200, R"({"detail":"saved"})"};
            broken.break_after_body_bytes = 3;
            primary.on("POST", "saving/", broken);
        });
        QVERIFY2(s.ready(), s.output());

        e2e::enter(s.desktop, QStringLiteral("12345678"));
        e2e::enter(s.desktop, QStringLiteral("2"));
        QVERIFY2(e2e::pump_until([&] { return !sent(s.primary, "saving/").isEmpty(); }, 5s), s.output());
        settle(1500ms); // a second sending would come now
        QCOMPARE(sent(s.primary, "saving/"), QStringList{"count=2&phone_number=01012345678"});
        QCOMPARE(sent(backup, "saving/"), QStringList{});
        e2e::closeAndExpectStatus0(s.desktop, *s.program, *s.window);
    }

    // Both servers gone: the status line says so, and the entry waits to be sent again.
    void savingWithBothServersDownChangesTheStatusLine() {
        Session s([](testsupport::FakeServer& primary) { primary.on("POST", "saving/", {200, "{}"}); });
        QVERIFY2(s.ready(), s.output());

        e2e::enter(s.desktop, QStringLiteral("12345678"));
        s.desktop.type(QStringLiteral("2"));
        settle();
        s.primary.stop_listening();
        const QRect area = s.desktop.geometry(*s.window);
        const QImage before = s.desktop.grab(*s.window).copy(0, 0, area.width(), 160);
        s.desktop.key(QStringLiteral("Return"));
        QVERIFY2(e2e::pump_until([&] { return s.program->stdOut().contains("Unexpected error7:"); }, 10s),
                 s.output());
        settle(500ms);
        const QImage after = s.desktop.grab(*s.window);
        after.save(shot(QStringLiteral("status-not-sent.png")));
        QVERIFY2(after.copy(0, 0, area.width(), 160) != before, "the status line did not change");
        // The same send makes it once a server is back: the entry was kept, its default not stored.
        s.primary.listen_again();
        s.desktop.key(QStringLiteral("Return"));
        QVERIFY2(e2e::pump_until([&] { return !sent(s.primary, "saving/").isEmpty(); }, 5s), s.output());
        QCOMPARE(sent(s.primary, "saving/"), QStringList{"count=2&phone_number=01012345678"});
        e2e::closeAndExpectStatus0(s.desktop, *s.program, *s.window);
    }

    // Another program has the keyboard: the keypad stays above it through three keep-on-top turns,
    // and never takes the keys typed there.
    void anotherWindowKeepsTheKeyboard() {
        Session s([](testsupport::FakeServer& primary) { primary.on("POST", "saving/", {200, "{}"}); });
        QVERIFY2(s.ready(), s.output());

        // The till beside it: any program that takes keys.
        QProcess till;
        till.setProcessEnvironment(s.desktop.environment());
        till.start(QStringLiteral("xev"), {QStringLiteral("-name"), QStringLiteral("till")});
        QVERIFY(till.waitForStarted());
        std::optional<e2e::WindowId> tillWindow;
        // xev names its window only in the older property: it is the one window not the program's.
        QVERIFY2(e2e::pump_until([&] {
                     for (const auto& w : s.desktop.windows())
                         if (w.id != *s.window && w.pid != s.program->pid())
                             tillWindow = w.id;
                     return tillWindow.has_value();
                 }),
                 till.readAllStandardError().constData());
        s.desktop.activate(*tillWindow);
        QVERIFY(e2e::pump_until([&] { return s.desktop.focusedWindow() == tillWindow; }, 5s));

        const auto above = [&] {
            const auto order = s.desktop.stacking();
            const auto keypad = std::find(order.begin(), order.end(), *s.window);
            const auto other = std::find(order.begin(), order.end(), *tillWindow);
            return keypad != order.end() && other != order.end() && keypad > other;
        };
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        int checks = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            settle(250ms);
            ++checks;
            QVERIFY2(s.desktop.focusedWindow() == tillWindow,
                     qPrintable(QStringLiteral("the till lost the keyboard after %1 ms").arg(checks * 250)));
            QVERIFY2(above(), "the keypad is not above the till");
        }
        // What staff type at the till stays there.
        s.desktop.key(QStringLiteral("1 2 3 4 5 6 7 8 Return 3 Return"));
        settle(1000ms);
        QCOMPARE(sent(s.primary, "saving/"), QStringList{});
        s.desktop.screenshot(shot(QStringLiteral("keypad-above-the-till.png")));
        till.kill();
        till.waitForFinished();
        e2e::closeAndExpectStatus0(s.desktop, *s.program, *s.window);
    }

    // The primary holds the saving; the backup makes it after the look-up. The primary's copy is
    // applied later, and the later look-ups find two savings while staff go on typing at the
    // keypad: staff are told in a notice that takes no keys, no question is asked, the keys stay
    // the keypad's, and nothing is cancelled on either server.
    void aLateCopyFoundWhileKeysAreTypedCancelsNothing() {
        testsupport::FakeServer backup(e2e::kBackupPort);
        const auto copies = [](int n) {
            json results = json::array();
            const std::string now = QDateTime::currentDateTimeUtc()
                                        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
                                        .toStdString();
            for (int id = 1046; id < 1046 + n; ++id)
                results.push_back({{"id", id},
                                   {"created", now},
                                   {"customer", {{"phone_number", "01012345678"}}},
                                   {"save_stamp", 2}});
            return testsupport::ScriptedAnswer{200,
                                               json{{"count", results.size()}, {"results", results}}.dump()};
        };
        // The backup's history: empty until it made the saving; both copies once the primary has
        // answered a look-up (its held copy applied by then).
        std::atomic<bool> primaryLooked = false;
        backup.set_responder(
            [&](const testsupport::RecordedRequest& r) -> std::optional<testsupport::ScriptedAnswer> {
                if (r.target != "/api/v1/pos_stamp/01012345678")
                    return std::nullopt;
                return copies(backup.times_applied("POST", "saving/") == 0 ? 0 : primaryLooked ? 2 : 1);
            });
        backup.on("POST", "saving/", {200, "{}"});
        Session s([&](testsupport::FakeServer& primary) {
            testsupport::ScriptedAnswer held;
            held.drop = true;
            primary.on("POST", "saving/", held);
            primary.on("POST", "saving/", {200, "{}"});
            primary.set_responder(
                [&](const testsupport::RecordedRequest& r) -> std::optional<testsupport::ScriptedAnswer> {
                    if (r.target != "/api/v1/pos_stamp/01012345678")
                        return std::nullopt;
                    primaryLooked = true;
                    return copies(2);
                });
        });
        QVERIFY2(s.ready(), s.output());

        e2e::enter(s.desktop, QStringLiteral("12345678"));
        e2e::enter(s.desktop, QStringLiteral("2"));
        QVERIFY2(e2e::pump_until([&] { return backup.times_applied("POST", "saving/") == 1; }, 20s),
                 s.output());
        // Staff go on at the keypad while the later look-ups run: a Return there (the phone phase
        // refuses "010" without a request) must never answer anything.
        std::optional<e2e::WindowId> notice;
        QVERIFY2(e2e::pump_until(
                     [&] {
                         s.desktop.key(QStringLiteral("Return"));
                         settle(200ms);
                         notice = s.desktop.findWindow(s.program->pid(), QStringLiteral("확인 결과"));
                         return notice.has_value();
                     },
                     30s),
                 s.output());
        QVERIFY2(!s.desktop.findWindow(s.program->pid(), QStringLiteral("중복 적립 확인")),
                 "a question came");
        // Found while staff type: the keys stay the keypad's and the notice stays open.
        s.desktop.key(QStringLiteral("1 2 3 4 5 6 7 8 Return 3 Return"));
        QVERIFY2(e2e::pump_until([&] { return sent(s.primary, "saving/").size() == 2; }, 10s), s.output());
        QCOMPARE(sent(s.primary, "saving/").back(), QStringLiteral("count=3&phone_number=01012345678"));
        settle(500ms);
        QVERIFY2(s.desktop.findWindow(s.program->pid(), QStringLiteral("확인 결과")),
                 "a key closed the notice");
        QVERIFY2(s.desktop.focusedWindow() == s.window, "the keypad lost the keyboard");
        for (const auto* server : {&s.primary, &backup})
            for (const auto& r : server->requests())
                QVERIFY2(r.target.find("cancel") == std::string::npos, r.target.c_str());
        s.desktop.screenshot(shot(QStringLiteral("late-copy-notice.png")));
        e2e::closeAndExpectStatus0(s.desktop, *s.program, *s.window);
    }

    // Phone, send, 2, Clr, 3, send: the count is 3 and the customer is still the one typed.
    void clearInTheCountKeepsTheCustomer() {
        Session s([](testsupport::FakeServer& primary) { primary.on("POST", "saving/", {200, "{}"}); });
        QVERIFY2(s.ready(), s.output());

        e2e::enter(s.desktop, QStringLiteral("12345678"));
        s.desktop.type(QStringLiteral("2"));
        settle();
        s.desktop.key(QStringLiteral("Escape")); // the clear key's shortcut
        settle();
        e2e::enter(s.desktop, QStringLiteral("3"));
        QVERIFY2(e2e::pump_until([&] { return !sent(s.primary, "saving/").isEmpty(); }, 5s), s.output());
        QCOMPARE(sent(s.primary, "saving/"), QStringList{"count=3&phone_number=01012345678"});
        e2e::closeAndExpectStatus0(s.desktop, *s.program, *s.window);
    }
};

QTEST_GUILESS_MAIN(OutcomeE2eTest)
#include "outcome_e2e_test.moc"
