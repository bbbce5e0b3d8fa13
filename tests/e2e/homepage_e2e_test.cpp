// The homepage window of the real program, driven through the display: the top-right button of the
// expanded window opens the store's management page in a window titled "Homepage", keys typed there
// reach the page, closing hides it and the button brings it back; against the demo server, a coupon
// issued on the management page is found by the coupon look-up.
#include "api/endpoints.h"
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

using namespace std::chrono_literals;

const QString kTitle = QStringLiteral("QuorvelAssist");
const QString kHomepage = QStringLiteral("Homepage");
const std::string kCustomerList = "/manage/stores/me/login/57?&url=customers:customer_list";

constexpr const char* kStoreRecord =
    R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":0,"max_use_point":10000,)"
    R"("home_button_use":true,"tablet_division":"sales","status":"n","account":57})";

// A field large enough to find, focused on load; Enter sends what was typed back to the site.
const char* const kSitePage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>관리</title></head><body>"
    "<h1>고객 목록</h1><form action=\"/typed\"><input name=\"q\" autofocus "
    "style=\"width:90%;height:60px;font-size:30px\"></form></body></html>";

testsupport::ScriptedAnswer html(std::string body) {
    return {200, std::move(body), std::chrono::milliseconds(0), false, "text/html; charset=utf-8"};
}

bool has_target(const testsupport::FakeServer& server, const std::string& target) {
    for (const auto& request : server.requests())
        if (request.target == target)
            return true;
    return false;
}

// Logs in with the keyboard and returns the assistant window, expanded by its "적립" button.
std::optional<e2e::WindowId> log_in_and_expand(e2e::Desktop& desktop, e2e::Program& program,
                                               const QString& id, const QString& password) {
    const auto login = desktop.waitForWindow(program, kTitle);
    if (!login)
        return std::nullopt;
    desktop.type(id);
    desktop.key(QStringLiteral("Tab"));
    desktop.type(password);
    desktop.key(QStringLiteral("Return"));
    if (!desktop.waitForWindowGone(*login)) {
        qWarning("the login window stays");
        return std::nullopt;
    }
    const auto assistant = desktop.waitForWindow(program, kTitle);
    if (!assistant) {
        qWarning("no assistant window");
        return std::nullopt;
    }
    desktop.click(*assistant, 40, 30); // the compact bar's left button
    if (!e2e::pump_until([&] { return desktop.geometry(*assistant).height() > 300; })) {
        const QRect g = desktop.geometry(*assistant);
        qWarning("not expanded: %d,%d %dx%d", g.x(), g.y(), g.width(), g.height());
        return std::nullopt;
    }
    return assistant;
}

// The expanded window's top-right button ("적립내역" / "쿠폰발급").
void press_top_right(e2e::Desktop& desktop, e2e::WindowId assistant) {
    desktop.click(assistant, desktop.geometry(assistant).width() * 3 / 4, 28);
}

// Types into the focused page. The assistant window takes the focus back every few seconds (it
// keeps itself on top), so a try that lost its keys to it is repeated with the page focused again.
bool type_into_page(e2e::Desktop& desktop, e2e::WindowId page, const std::function<void()>& keys,
                    const std::function<bool()>& arrived) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (desktop.focusedWindow() != page) {
            desktop.activate(page);
            e2e::pump_until([&] { return desktop.focusedWindow() == page; }, std::chrono::seconds(2));
        }
        keys();
        if (e2e::pump_until(arrived, std::chrono::seconds(3)))
            return true;
    }
    return false;
}

} // namespace

class HomepageE2eTest : public QObject {
    Q_OBJECT

private slots:
    void home_button_opens_the_customer_list_and_keys_reach_the_page() {
        e2e::Desktop desktop({e2e::Keyring::None});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
        server.on("GET", "stores/me/", {200, kStoreRecord});
        server.set_default(html(kSitePage));
        e2e::Program program = desktop.start();

        const auto assistant =
            log_in_and_expand(desktop, program, QStringLiteral("homepage"), QStringLiteral("home1234"));
        QVERIFY2(assistant, program.output());
        QVERIFY(!desktop.findWindow(program.pid(), kHomepage));
        // Chromium and its GL context cost the login and the keypad nothing until a page is opened.
        QVERIFY(!e2e::maps_library(program.pid(), "libQt6WebEngineCore"));
        press_top_right(desktop, *assistant);

        const auto home = desktop.waitForWindow(program, kHomepage);
        QVERIFY2(home, program.output());
        // Large enough to use a page in.
        QVERIFY(desktop.geometry(*home).width() >= 800 && desktop.geometry(*home).height() >= 600);
        QVERIFY2(e2e::pump_until([&] { return program.stdOut().contains("<h1>고객 목록</h1>"); }),
                 program.output());
        QVERIFY(e2e::maps_library(program.pid(), "libQt6WebEngineCore"));
        // The engine found the widgets' shared GL context it needs, although it came late.
        QVERIFY2(!program.stdErr().contains("initialized from a plugin"), program.output());
        std::vector<std::string> pages;
        for (const auto& request : server.requests())
            if (request.target.rfind("/api/", 0) != 0 && request.target != "/favicon.ico")
                pages.push_back(request.method + " " + request.target);
        QCOMPARE(pages, std::vector<std::string>{"GET " + kCustomerList});

        // Digits and Enter typed on the display reach the page's field while the pump runs the GUI.
        QVERIFY2(type_into_page(
                     desktop, *home,
                     [&] {
                         desktop.key(QStringLiteral("ctrl+a"));
                         desktop.type(QStringLiteral("0101234"));
                         desktop.key(QStringLiteral("Return"));
                     },
                     [&] { return has_target(server, "/typed?q=0101234"); }),
                 program.output());

        // Closed through the window manager it hides; the button shows it again with the list.
        desktop.close(*home);
        QVERIFY(desktop.waitForWindowGone(*home));
        QVERIFY2(program.running(), program.output());
        server.clear_requests();
        press_top_right(desktop, *assistant);
        QVERIFY2(desktop.waitForWindow(program, kHomepage), program.output());
        QVERIFY(e2e::pump_until([&] { return has_target(server, kCustomerList); }));

        desktop.close(*assistant);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
    }

    // A broken install: the program copied without its homepage module. The button says why in one
    // line on standard output, opens nothing, and the keypad goes on as before.
    void home_button_without_its_module_changes_nothing() {
        e2e::Desktop desktop({e2e::Keyring::None});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        testsupport::FakeServer server(e2e::kPrimaryPort);
        server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
        server.on("GET", "stores/me/", {200, kStoreRecord});
        server.on("POST", "saving/", {200, "{}"});
        QVERIFY(QDir(desktop.dir()).mkdir(QStringLiteral("alone")));
        const QString alone = desktop.filePath(QStringLiteral("alone/QuorvelAssist"));
        QVERIFY(QFile::copy(e2e::fixtureExe(), alone));
        e2e::Program program = desktop.start({}, alone);

        const auto assistant =
            log_in_and_expand(desktop, program, QStringLiteral("homepage"), QStringLiteral("home1234"));
        QVERIFY2(assistant, program.output());
        press_top_right(desktop, *assistant);
        const QByteArray line = "Unexpected error (openUrl): the homepage module cannot be loaded: ";
        QVERIFY2(e2e::pump_until([&] { return program.stdOut().contains(line); }, 10s), program.output());
        e2e::pump_until([] { return false; }, 500ms);
        QVERIFY(!desktop.findWindow(program.pid(), kHomepage));
        QCOMPARE(program.stdOut().count(line), 1);
        QVERIFY2(!program.stdErr().contains("unhandled failure"), program.output());

        desktop.type(QStringLiteral("12345678"));
        desktop.key(QStringLiteral("Return"));
        e2e::pump_until([] { return false; }, 300ms);
        desktop.key(QStringLiteral("3 Return"));
        QVERIFY2(e2e::pump_until([&] { return has_target(server, "/api/v1/saving/"); }, 5s),
                 program.output());
        QCOMPARE(server.requests().back().body, std::string("count=3&phone_number=01012345678"));

        desktop.close(*assistant);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
    }

    void coupon_issued_on_the_demo_management_page_is_found_by_the_look_up() {
        e2e::Desktop desktop({e2e::Keyring::None});
        QVERIFY2(desktop.error().isEmpty(), qPrintable(desktop.error()));
        QProcess demo;
        demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        demo.start(QStringLiteral(QUORVEL_DEMO_SERVER),
                   {QStringLiteral("--port"), QString::number(e2e::kPrimaryPort),
                    QStringLiteral("--state-file"), desktop.filePath(QStringLiteral("demo-state.json"))});
        QVERIFY(demo.waitForStarted());
        QVERIFY(e2e::pump_until([] {
            try {
                return api::token_auth("homepage", "home1234", "e2e:").status == 200;
            } catch (const std::exception&) {
                return false; // not listening yet
            }
        }));

        e2e::Program program = desktop.start();
        auto assistant =
            log_in_and_expand(desktop, program, QStringLiteral("homepage"), QStringLiteral("home1234"));
        QVERIFY2(assistant, program.output());
        press_top_right(desktop, *assistant);
        const auto home = desktop.waitForWindow(program, kHomepage);
        QVERIFY2(home, program.output());
        QVERIFY2(e2e::pump_until([&] { return program.stdOut().contains("01012345678"); }), program.output());
        save_picture(desktop, *home, QStringLiteral("homepage-customer-list.png"));

        // Coupon use: minimise, "사용", then "쿠폰발급".
        desktop.click(*assistant, desktop.geometry(*assistant).width() / 4, 28);
        QVERIFY(e2e::pump_until([&] { return desktop.geometry(*assistant).height() < 100; }));
        desktop.click(*assistant, 120, 30);
        QVERIFY(e2e::pump_until([&] { return desktop.geometry(*assistant).height() > 300; }));
        press_top_right(desktop, *assistant);
        QVERIFY2(e2e::pump_until([&] { return program.stdOut().contains("name=\"valid_days\""); }),
                 program.output());

        QVERIFY2(type_into_page(
                     desktop, *home,
                     [&] {
                         desktop.key(QStringLiteral("ctrl+a"));
                         desktop.type(QStringLiteral("01055556666"));
                         desktop.key(QStringLiteral("Tab"));
                         desktop.key(QStringLiteral("ctrl+a"));
                         desktop.type(QStringLiteral("생일 쿠폰"));
                         desktop.key(QStringLiteral("Tab"));
                         desktop.key(QStringLiteral("ctrl+a"));
                         desktop.type(QStringLiteral("7"));
                         desktop.key(QStringLiteral("Return"));
                     },
                     [&] { return program.stdOut().contains("발급 완료"); }),
                 program.output());
        save_picture(desktop, *home, QStringLiteral("homepage-coupon-issued.png"));

        const auto token = nlohmann::json::parse(api::token_auth("homepage", "home1234", "e2e:").body)
                               .at("token")
                               .get<std::string>();
        const auto found = nlohmann::json::parse(api::coupons(token, "01055556666", "e2e:").body);
        QCOMPARE(found.at("count").get<int>(), 1);
        QCOMPARE(found.at("results").at(0).at("name").get<std::string>(), std::string("생일 쿠폰"));

        desktop.close(*assistant);
        QVERIFY2(program.waitForExit(), program.output());
        QCOMPARE(program.exitCode(), 0);
        demo.terminate();
        demo.waitForFinished();
    }

private:
    // For the README, when QUORVEL_SCREENSHOT_DIR is set.
    static void save_picture(e2e::Desktop& desktop, e2e::WindowId window, const QString& name) {
        const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        // The page paints a moment after its load ends.
        QTest::qWait(500);
        // Cut from the screen, not read from the window: the assistant window kept above it covers a
        // corner, and the window's own contents there are undefined on a display without backing store.
        const QString screen = desktop.filePath(QStringLiteral("screen.png"));
        const QImage picture =
            desktop.screenshot(screen) ? QImage(screen).copy(desktop.geometry(window)) : QImage();
        if (picture.isNull() || !picture.save(QDir(dir).filePath(name)))
            qWarning("could not save %s", qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(HomepageE2eTest)
#include "homepage_e2e_test.moc"
