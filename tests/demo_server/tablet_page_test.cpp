// The demo server's customer-tablet page in a real browser engine, as the store's tablet shows it:
// the customer types a phone number and taps 적립, and the waiting saving is confirmed on the server;
// a request that comes while the page is open shows up in place, and 거절 declines it.
#include "demo_server.h"

#include "api_answers.h"
#include "support/fake_server.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QTest>

#include <memory>

namespace {

using namespace std::chrono_literals;
using demotest::base_url;
using demotest::body_of;
using nlohmann::json;

const api::Tag kTag = "Unexpected error:";

// Runs the events until pred holds or the deadline passes.
bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds deadline = 30s) {
    QDeadlineTimer timer(deadline);
    while (!pred() && !timer.hasExpired())
        QTest::qWait(20);
    return pred();
}

} // namespace

class TabletPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<demo::DemoServer> server;
    std::string token;
    std::unique_ptr<QWebEngineView> view;
    int loads = 0;

    // Opens the store's tablet page in a tablet-sized view and waits until it has loaded.
    bool open(const QString& login) {
        view = std::make_unique<QWebEngineView>();
        view->resize(480, 640);
        QObject::connect(view.get(), &QWebEngineView::loadFinished, [this](bool ok) { loads += ok ? 1 : 0; });
        view->load(QUrl(QStringLiteral("http://127.0.0.1:%1/tablet/%2").arg(server->port()).arg(login)));
        view->show();
        return wait_for([&] { return loads >= 1 && view->focusProxy(); }) &&
               QTest::qWaitForWindowExposed(view.get());
    }

    // What the page's script gives for an expression (a string), waited for.
    QString evaluate(const QString& script) {
        QString result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant& value) {
            result = value.toString();
            done = true;
        });
        wait_for([&] { return done; }, 10s);
        return result;
    }

    // The centre of an element of the page, in the view's coordinates.
    QPoint centre_of(const QString& selector) {
        const QJsonObject rect =
            QJsonDocument::fromJson(evaluate(QStringLiteral("JSON.stringify(document.querySelector('%1')"
                                                            ".getBoundingClientRect())")
                                                 .arg(selector))
                                        .toUtf8())
                .object();
        return QPoint(int(rect.value("x").toDouble() + rect.value("width").toDouble() / 2),
                      int(rect.value("y").toDouble() + rect.value("height").toDouble() / 2));
    }

private slots:
    void init() {
        server = std::make_unique<demo::DemoServer>(demo::ServerOptions{});
        server->start();
        api::set_server_urls({base_url(server->port()), base_url(testsupport::refused_port())});
        const api::Answer login = api::token_auth("stamp-tablet", "stamp1234", kTag);
        QCOMPARE(login.status, 200);
        token = api::read_token(login.body);
        loads = 0;
    }

    void cleanup() {
        view.reset();
        server->stop();
        server.reset();
    }

    void customer_types_the_number_and_taps_save() {
        const api::Answer request = api::pos_req_saving(token, 4, kTag);
        QCOMPARE(request.status, 200);
        const long long id = body_of(request).at("id").get<long long>();

        QVERIFY(open(QStringLiteral("stamp-tablet")));
        QCOMPARE(evaluate(QStringLiteral("document.getElementById('request').textContent")),
                 QStringLiteral("스탬프 4개 적립 요청"));
        // The number field has the focus when the page opens: the customer just types.
        QVERIFY(wait_for(
            [&] { return evaluate(QStringLiteral("document.activeElement.name")) == "phone_number"; }));
        QTest::keyClicks(view->focusProxy(), QStringLiteral("01077778888"));
        QVERIFY(wait_for([&] {
            return evaluate(QStringLiteral("document.querySelector('input[name=phone_number]').value")) ==
                   "01077778888";
        }));
        const QPoint save = centre_of(QStringLiteral("form[action$=\"/confirm\"] button"));
        QTest::mouseMove(view->focusProxy(), save);
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, save);
        QVERIFY(wait_for([&] { return loads >= 2; }));

        // The server's state: the request answered with the number, the stamps saved for it.
        const json poll = body_of(api::pos_saving(token, id, kTag));
        QCOMPARE(poll.at("use_yn").get<std::string>(), std::string("y"));
        QCOMPARE(poll.at("phone_number").get<std::string>(), std::string("01077778888"));
        const json history = body_of(api::pos_stamp(token, "01077778888", kTag));
        QCOMPARE(history.at("results").at(0).at("save_stamp").get<int>(), 4);
        // The tablet goes back to waiting.
        QCOMPARE(evaluate(QStringLiteral("document.getElementById('request').textContent")),
                 QStringLiteral("대기 중인 적립 요청이 없습니다."));
    }

    void request_appears_in_place_and_decline_answers_it() {
        QVERIFY(open(QStringLiteral("stamp-tablet")));
        QCOMPARE(evaluate(QStringLiteral("String(document.getElementById('confirm').hidden)")),
                 QStringLiteral("true"));

        const api::Answer request = api::pos_req_saving(token, 2, kTag);
        QCOMPARE(request.status, 200);
        const long long id = body_of(request).at("id").get<long long>();
        QVERIFY(wait_for([&] {
            return evaluate(QStringLiteral("document.getElementById('request').textContent")) ==
                   QStringLiteral("스탬프 2개 적립 요청");
        }));
        QCOMPARE(evaluate(QStringLiteral("String(document.getElementById('confirm').hidden)")),
                 QStringLiteral("false"));
        QCOMPARE(loads, 1); // shown by the poll, not by loading the page again
        QVERIFY(wait_for(
            [&] { return evaluate(QStringLiteral("document.activeElement.name")) == "phone_number"; }));

        // Polls go on while the customer types; the digits stay.
        QTest::keyClicks(view->focusProxy(), QStringLiteral("0107777"));
        const QString polls =
            QStringLiteral("String(performance.getEntriesByType('resource')"
                           ".filter(function(e){return e.name.endsWith('/state');}).length)");
        const int before = evaluate(polls).toInt();
        QVERIFY(wait_for([&] { return evaluate(polls).toInt() >= before + 2; }));
        QCOMPARE(evaluate(QStringLiteral("document.getElementById('phone_number').value")),
                 QStringLiteral("0107777"));

        const QPoint decline = centre_of(QStringLiteral("button.decline"));
        QTest::mouseMove(view->focusProxy(), decline);
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, decline);
        QVERIFY(wait_for([&] { return loads >= 2; }));

        const json poll = body_of(api::pos_saving(token, id, kTag));
        QCOMPARE(poll.at("phone_number").get<std::string>(), std::string()); // declined
        const QString text = evaluate(QStringLiteral("document.body.innerText"));
        QVERIFY2(text.contains(QStringLiteral("적립하지 않았습니다.")), qPrintable(text));
        QVERIFY2(!text.contains(QString::number(id)), qPrintable(text));
    }
};

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TabletPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tablet_page_test.moc"
