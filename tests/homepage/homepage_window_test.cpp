// The homepage window through the running pump: the assistant's top-right button, the request the
// site receives, one view per window, close and reopen, and the HTML written for every finished load.
#include "homepage/web_form.h"
#include "tidewheel/tidewheel.h"
#include "windows/assistant_fixture.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QWebEnginePage>

#include <unistd.h>

#include <functional>
#include <sstream>

using assistant_test::CoutCapture;
using assistant_test::Harness;
using namespace std::chrono_literals;

namespace {

// What the site gets asked for a page, leaving out the icon the engine asks for on its own.
std::vector<testsupport::RecordedRequest> page_requests(const testsupport::FakeServer& site) {
    std::vector<testsupport::RecordedRequest> pages;
    for (auto& request : site.requests())
        if (request.target != "/favicon.ico")
            pages.push_back(std::move(request));
    return pages;
}

// Runs the real pump until done() holds or the deadline passes; returns done().
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = 20s) {
    auto& app = dynamic_cast<tidewheel::TidewheelApp&>(*wxApp::GetInstance());
    auto stopper = [](tidewheel::TidewheelApp& app, std::function<bool()> done,
                      std::chrono::milliseconds deadline) -> loop::TaskBody {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!done() && std::chrono::steady_clock::now() < end)
            co_await loop::sleep_for(2ms);
        app.ExitMainLoop();
    };
    loop::create_task(app.loop, stopper(app, done, deadline));
    app.exiting = false;
    app.MainLoop();
    return done();
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The engine's helper processes are children of this process.
int child_processes() {
    int children = 0;
    const QString self = QString::number(getpid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const auto fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        children += fields.size() > 1 && fields[1] == self.toLatin1();
    }
    return children;
}

nlohmann::json homepage_store() {
    auto record = assistant_test::stamp_store();
    record["home_button_use"] = true;
    record["account"] = 57;
    return record;
}

const char* const kKoreanPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>고객 목록</title></head>"
    "<body><h1>고객 목록</h1><input id=\"q\" autofocus></body></html>";

testsupport::ScriptedAnswer html(std::string body) {
    return {200, std::move(body), 0ms, false, "text/html; charset=utf-8"};
}

} // namespace

class HomepageWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() { site.clear_requests(); }

    // Runs first: nothing has opened a page in this process yet.
    void hiddenWindowStartsNoEngine() {
        const int before = child_processes();
        auto w = harness.open(homepage_store());
        QVERIFY(w->webMain);
        QVERIFY(!w->webMain->isVisible());
        QCOMPARE(w->webMain->findChildren<QWebEngineView*>().size(), 0);
        pump_until([] { return false; }, 300ms);
        QCOMPARE(child_processes(), before);
    }

    void topRightButtonOpensCustomerListThenCouponPage() {
        auto w = harness.open(homepage_store());
        auto* form = dynamic_cast<homepage::WebForm*>(w->webMain.get());
        QVERIFY(form);
        CoutCapture out;
        w->pushSaveButton->click(); // expand: the top-right button becomes "적립내역"
        QCOMPARE(w->pushUseButton->text(), QStringLiteral("적립내역"));
        w->pushUseButton->click();

        QVERIFY(pump_until([&] { return count_of(out.text(), "</html>\n") == 1; }));
        QVERIFY(form->isVisible());
        QCOMPARE(form->windowTitle(), QStringLiteral("Homepage"));
        QCOMPARE(form->form_layout->count(), 1);
        auto pages = page_requests(site);
        QCOMPARE(pages.size(), std::size_t(1));
        QCOMPARE(pages[0].method, std::string("GET"));
        QCOMPARE(pages[0].target, std::string("/manage/stores/me/login/57?&url=customers:customer_list"));
        QVERIFY(!pages[0].has_header("Authorization"));

        // Coupon use: the same button reads "쿠폰발급" and opens the coupon page in the same window.
        w->pushSaveButton->click();
        w->pushUseButton->click(); // compact "사용": coupon use, expanded
        QCOMPARE(w->entry.P_MODE(), QStringLiteral("COUPON_USE"));
        QCOMPARE(w->pushUseButton->text(), QStringLiteral("쿠폰발급"));
        w->pushUseButton->click();
        QVERIFY(pump_until([&] { return count_of(out.text(), "</html>\n") == 2; }));
        pages = page_requests(site);
        QCOMPARE(pages.size(), std::size_t(2));
        QCOMPARE(pages[1].target, std::string("/manage/stores/me/login/57?&url=stores:store_me_give_coupon"));
        // Only the latest page is kept: the earlier view leaves the row and goes away.
        QCOMPARE(form->form_layout->count(), 1);
        QCOMPARE(form->form_layout->itemAt(0)->widget(), form->browser());
        QCOMPARE(
            form->browser()->url().toString(),
            QStringLiteral("http://127.0.0.1:%1/manage/stores/me/login/57?&url=stores:store_me_give_coupon")
                .arg(QUORVEL_FIXTURE_PRIMARY_PORT));
        QVERIFY(pump_until([&] { return form->findChildren<QWebEngineView*>().size() == 1; }, 5s));
    }

    void closeHidesAndTheNextOpeningShowsItAgain() {
        auto w = harness.open(homepage_store());
        CoutCapture out;
        w->openUrl();
        QVERIFY(pump_until([&] { return count_of(out.text(), "</html>\n") == 1; }));
        QWidget* form = w->webMain.get();
        QVERIFY(form->isVisible());
        QVERIFY(form->close());
        QVERIFY(pump_until([&] { return !form->isVisible(); }, 2s));
        QCOMPARE(w->webMain.get(), form); // hidden, not deleted

        w->openUrl(QStringLiteral("stores:store_me_give_coupon"));
        QVERIFY(form->isVisible());
        QVERIFY(pump_until([&] { return count_of(out.text(), "</html>\n") == 2; }));
        QCOMPARE(w->webMain->findChildren<QWebEngineView*>().size() >= 1, true);
    }

    void pageHtmlComesOutAsUtf8() {
        site.set_default(html(kKoreanPage));
        auto w = harness.open(homepage_store());
        CoutCapture out;
        w->openUrl();
        QVERIFY(pump_until([&] { return count_of(out.text(), "</html>\n") == 1; }));
        site.set_default(html("<html><body>site</body></html>"));
        QVERIFY2(out.text().find("<title>고객 목록</title>") != std::string::npos, out.text().c_str());
        QVERIFY(out.text().find("<h1>고객 목록</h1>") != std::string::npos);
    }

    // Keys typed into the page reach its field while the 5 ms pump runs the GUI.
    void typedKeysReachThePage() {
        site.set_default(html(kKoreanPage));
        // The engine answers every script, at the latest while the page goes away: what the
        // answers write to must outlive the window.
        QString value;
        bool asking = false;
        homepage::WebForm form;
        CoutCapture out;
        form.init_widget(QStringLiteral("http://127.0.0.1:%1/typed").arg(site.port()));
        form.show();
        QVERIFY(pump_until([&] { return count_of(out.text(), "</html>\n") == 1; }));
        site.set_default(html("<html><body>site</body></html>"));
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.activateWindow();
        form.browser()->setFocus();
        QWidget* target = form.browser()->focusProxy() ? form.browser()->focusProxy() : form.browser();
        QTest::keyClicks(target, QStringLiteral("0101234"));
        QVERIFY(pump_until([&] {
            if (!asking) {
                asking = true;
                form.browser()->page()->runJavaScript(QStringLiteral("document.getElementById('q').value"),
                                                      [&](const QVariant& v) {
                                                          value = v.toString();
                                                          asking = false;
                                                      });
            }
            return value == QStringLiteral("0101234");
        }));
    }

    // A view replaced while its page is still on its way is released only after that page's HTML is
    // written: every opening gives its block, in the order the loads finished.
    void viewReplacedWhileLoadingStillWritesItsPage() {
        std::ostringstream out;
        homepage::HtmlOutput output(out);
        homepage::WebForm form(output);
        site.set_default({200, "<html><body><h1>slow</h1></body></html>", 1500ms, false, "text/html"});
        form.init_widget(QStringLiteral("http://127.0.0.1:%1/slow").arg(site.port()));
        form.show();
        QVERIFY(pump_until([&] { return !page_requests(site).empty(); }, 5s));
        site.set_default(html("<html><body><h1>fast</h1></body></html>"));
        form.init_widget(QStringLiteral("http://127.0.0.1:%1/fast").arg(site.port()));
        QCOMPARE(form.form_layout->count(), 1);

        QVERIFY2(pump_until([&] { return count_of(out.str(), "</html>\n") == 2; }), out.str().c_str());
        QVERIFY2(out.str().find("<h1>fast</h1>") < out.str().find("<h1>slow</h1>"), out.str().c_str());
        QVERIFY(pump_until([&] { return form.findChildren<QWebEngineView*>().size() == 1; }, 5s));
        QCOMPARE(form.findChildren<QWebEngineView*>().front(), form.browser());
    }

    void failedLoadStillWritesOneBlock() {
        std::ostringstream out;
        homepage::HtmlOutput output(out);
        homepage::WebForm form(output);
        form.init_widget(QStringLiteral("http://127.0.0.1:%1/manage/").arg(testsupport::refused_port()));
        form.show();
        QVERIFY(pump_until([&] { return count_of(out.str(), "</html>\n") == 1; }));
        pump_until([] { return false; }, 500ms);
        QCOMPARE(count_of(out.str(), "</html>\n"), std::size_t(1));
    }

private:
    Harness harness;
    testsupport::FakeServer site{QUORVEL_FIXTURE_PRIMARY_PORT};
};

int main(int argc, char** argv) {
    homepage::enable_homepage_window();
    HomepageWindowTest tests;
    return assistant_test::run_tests(argc, argv, &tests);
}

#include "homepage_window_test.moc"
