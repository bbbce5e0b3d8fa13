// Every window within reach on a small screen (1024 x 768), seen from outside: a stamp history
// longer than the screen scrolls to its last entry, which is cancelled, and the expanded keypad,
// grown from a low compact bar or restored from a geometry past the screen's edge, lies wholly on
// the screen.
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QTest>

#include <string>

namespace {

using namespace std::chrono_literals;

const QString kAssistant = QStringLiteral("QuorvelAssist");
const QRect kScreen(0, 0, 1024, 768);
constexpr int kEntries = 40;
constexpr int kFirstId = 501;

const char* const kStampStore =
    R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":0,"max_use_point":10000,)"
    R"("home_button_use":false,"tablet_division":"sales","status":"n","account":57})";

std::string stamp_history() {
    std::string results;
    for (int i = 0; i < kEntries; ++i)
        results += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(kFirstId + i) +
                   R"(,"created":"2026-03-05T07:)" + (i < 10 ? "0" : "") + std::to_string(i) +
                   R"(:00","customer":{"phone_number":"01012345678"},"save_stamp":1})";
    return R"({"count":)" + std::to_string(kEntries) + R"(,"results":[)" + results + "]}";
}

QString rect_text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A picture to look at, when QUORVEL_E2E_SHOTS names a folder.
void shoot(e2e::Desktop& desktop, const QString& name) {
    const QString dir = qEnvironmentVariable("QUORVEL_E2E_SHOTS");
    if (!dir.isEmpty())
        desktop.screenshot(dir + QLatin1Char('/') + name);
}

std::vector<std::string> targets(const testsupport::FakeServer& server) {
    std::vector<std::string> seen;
    for (const auto& r : server.requests())
        seen.push_back(r.target);
    return seen;
}

// The login window is prefilled from the older remembered-login file; a click on its button logs
// in. Returns the assistant window in its compact layout.
std::optional<e2e::WindowId> log_in(e2e::Desktop& desktop, e2e::Program& program) {
    const auto login = desktop.waitForWindow(program, kAssistant);
    if (!login)
        return std::nullopt;
    desktop.click(*login, QRect(80, 80, 75, 23)); // "login_button"
    if (!desktop.waitForWindowGone(*login))
        return std::nullopt;
    return desktop.waitForWindow(program, kAssistant);
}

// "적립" on the compact bar: the expanded stamp saving.
bool expand(e2e::Desktop& desktop, e2e::WindowId assistant) {
    const QRect bar = desktop.geometry(assistant);
    desktop.click(assistant, bar.width() / 4, bar.height() / 2);
    return e2e::pump_until([&] { return desktop.geometry(assistant).height() >= 462; });
}

} // namespace

class WithinReachE2eTest : public QObject {
    Q_OBJECT

private slots:
    void the_last_of_40_savings_is_scrolled_to_and_cancelled() {
        e2e::Desktop desktop({e2e::Keyring::None, kScreen.size()});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
        server.on("GET", "stores/me/", {200, kStampStore});
        server.on("GET", "pos_stamp/010", {200, stamp_history()});
        const std::string lastCancel = "pos_stamp_cancel/" + std::to_string(kFirstId + kEntries - 1);
        server.on("POST", lastCancel, {200, "{}"});
        desktop.writeFile(QStringLiteral("QuorvelAssistconf"), "store01=secret");
        e2e::Program program = desktop.start();
        const auto assistant = log_in(desktop, program);
        QVERIFY2(assistant, program.output());
        QVERIFY(expand(desktop, *assistant));

        // "적립내역", the top-right button: the stamp history.
        desktop.click(*assistant, desktop.geometry(*assistant).width() * 3 / 4, 25);
        const auto list = desktop.waitForWindow(program, QStringLiteral("Visit List"));
        QVERIFY2(list, program.output());
        e2e::pump_until([] { return false; }, 300ms); // the window manager's last move, if any
        const QRect shown = desktop.frameGeometry(*list);
        QVERIFY2(kScreen.contains(shown), qPrintable(rect_text(shown)));
        shoot(desktop, QStringLiteral("visit-list-40-top.png"));

        // The wheel over the entries, well past the end; then the lowest entry is the last one.
        const QRect client = desktop.geometry(*list);
        desktop.wheel(*list, client.width() / 2, client.height() / 2, 80);
        e2e::pump_until([] { return false; }, 300ms);
        shoot(desktop, QStringLiteral("visit-list-40-bottom.png"));
        desktop.click(*list, client.width() / 2, client.height() - 35);

        const auto question = desktop.waitForWindow(program, QStringLiteral("스탬프 적립 취소"));
        QVERIFY2(question, program.output());
        desktop.key(QStringLiteral("alt+y"));
        const auto done = desktop.waitForWindow(program, QStringLiteral("스탬프적립취소 완료"));
        QVERIFY2(done, program.output());
        const std::vector<std::string> seen = targets(server);
        QCOMPARE(seen.back(), "/api/v1/" + lastCancel);
        QCOMPARE(std::count_if(
                     seen.begin(), seen.end(),
                     [](const std::string& t) { return t.find("pos_stamp_cancel/") != std::string::npos; }),
                 1);
        desktop.key(QStringLiteral("Return"));
        QVERIFY(desktop.waitForWindowGone(*done));
        // The other 39 are still there.
        QVERIFY(desktop.findWindow(program.pid(), QStringLiteral("Visit List")));

        desktop.close(*assistant);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
    }

    // A compact bar at y 321 grows into a 462-pixel keypad: kept on the screen. Then a remembered
    // keypad geometry past the right and bottom edges, from a larger screen: kept on it too.
    void the_expanded_keypad_stays_on_the_screen_data() {
        QTest::addColumn<QByteArray>("expanded"); // the remembered geometry files, or none
        QTest::addColumn<QByteArray>("compact");
        QTest::newRow("grown from a compact bar at y 321") << QByteArray() << QByteArray("395=321=160=59");
        QTest::newRow("remembered past the bottom right") << QByteArray("900=600=234=462") << QByteArray();
        QTest::newRow("remembered larger than the screen") << QByteArray("0=0=1200=900") << QByteArray();
    }

    void the_expanded_keypad_stays_on_the_screen() {
        QFETCH(QByteArray, expanded);
        QFETCH(QByteArray, compact);
        e2e::Desktop desktop({e2e::Keyring::None, kScreen.size()});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
        server.on("GET", "stores/me/", {200, kStampStore});
        desktop.writeFile(QStringLiteral("QuorvelAssistconf"), "store01=secret");
        if (!expanded.isEmpty())
            desktop.writeFile(QStringLiteral("geometry1"), expanded);
        if (!compact.isEmpty())
            desktop.writeFile(QStringLiteral("geometry2"), compact);
        e2e::Program program = desktop.start();
        const auto assistant = log_in(desktop, program);
        QVERIFY2(assistant, program.output());
        QVERIFY2(kScreen.contains(desktop.frameGeometry(*assistant)),
                 qPrintable(rect_text(desktop.frameGeometry(*assistant))));

        QVERIFY(expand(desktop, *assistant));
        QRect keypad;
        const bool onScreen = e2e::pump_until([&] {
            keypad = desktop.frameGeometry(*assistant);
            return kScreen.contains(keypad);
        });
        shoot(desktop, QStringLiteral("keypad-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY2(onScreen, qPrintable(rect_text(keypad)));
        QVERIFY2(desktop.geometry(*assistant).height() >= 462, qPrintable(rect_text(keypad)));

        desktop.close(*assistant);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(WithinReachE2eTest)
#include "within_reach_e2e_test.moc"
