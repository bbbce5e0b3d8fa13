// The keypad while a request waits: keys and clicks that come meanwhile change nothing (the same
// flow without them ends exactly alike), and the status line says what the wait does and for how
// long.
#include "assistant_fixture.h"
#include "support/press_keys.h"

#include "api/waiting.h"
#include "windows/list_window.h"
#include "windows/message_boxes.h"

#include <QPushButton>
#include <QTimer>

using assistant_test::Harness;
using nlohmann::json;

namespace {

using namespace std::chrono_literals;

json store(int saving_method) {
    json record = assistant_test::stamp_store();
    record["saving_method"] = saving_method;
    return record;
}

json visits() {
    json results = json::array();
    for (int i = 0; i < 2; ++i)
        results.push_back({{"id", 305 + i},
                           {"created", "2026-03-05T07:08:0" + std::to_string(i) + ".123+09:00"},
                           {"customer", {{"phone_number", "01012345678"}}},
                           {"save_stamp", 2}});
    return results;
}

// Every answer at once, but those to requests under `slowPrefix`, which come after `delay`.
void script(testsupport::FakeServer& server, const std::string& slowPrefix, std::chrono::milliseconds delay) {
    server.set_responder([slowPrefix, delay](const testsupport::RecordedRequest& r) {
        std::optional<testsupport::ScriptedAnswer> answer;
        const std::string path = r.target.substr(8);
        if (path.starts_with("stores/me/"))
            return answer;
        if (path.starts_with("saving/"))
            answer = testsupport::ScriptedAnswer{200, "{}"};
        else if (path.starts_with("point_info/"))
            answer = testsupport::ScriptedAnswer{200, R"({"phone_number":"01012345678","rem_point":5000})"};
        else if (path.starts_with("point_using/"))
            answer =
                testsupport::ScriptedAnswer{200, R"({"deal":[{"deal_point":300,"deal_af_point":4700}]})"};
        else if (path.starts_with("coupons/"))
            answer = testsupport::ScriptedAnswer{200, json{{"count", 0}, {"results", json::array()}}.dump()};
        else if (path.starts_with("pos_stamp/"))
            answer = testsupport::ScriptedAnswer{200, json{{"count", 2}, {"results", visits()}}.dump()};
        else if (path.starts_with("pos_stamp_cancel/"))
            answer = testsupport::ScriptedAnswer{200, "{}"};
        if (answer && path.starts_with(slowPrefix))
            answer->delay = delay;
        return answer;
    });
}

// What staff see and what the server got once the flow is over.
struct Seen {
    QString status, entry, mode, phase, phone;
    long long count = 0;
    QStringList sent, boxes;
    bool operator==(const Seen&) const = default;
};

QString describe(const Seen& s) {
    return QStringLiteral("status=[%1] entry=[%2] %3/%4 phone=%5 count=%6 sent=[%7] boxes=[%8]")
        .arg(s.status, s.entry, s.mode, s.phase, s.phone)
        .arg(s.count)
        .arg(s.sent.join(" ; "), s.boxes.join(" ; "));
}

enum class During { Nothing, Keys, Clicks };

// Keys as the keyboard sends them (each a shortcut of its button) or clicks on the buttons: a
// number and the send key, which after the answer would type into the entry and send again.
void interfere(const assistant_test::OpenWindow& w, During during, bool& inWait) {
    inWait = api::transfer_waiting();
    if (during == During::Keys) {
        for (const Qt::Key key : {Qt::Key_5, Qt::Key_5, Qt::Key_5, Qt::Key_Return})
            QTest::keyClick(w.widget.get(), key);
    } else {
        for (QPushButton* button : {w->pushButton_5, w->pushButton_5, w->pushButton_5, w->sendButton})
            QTest::mouseClick(button, Qt::LeftButton);
    }
}

} // namespace

class AssistWaitTest : public QObject {
    Q_OBJECT

    // Runs one flow to its end: `keys` before, then `trigger` starts the request whose answer is
    // slow; `during` comes 150 ms into that wait.
    Seen run(int method, const QString& keys, const QString& trigger, const std::string& slow,
             During during) {
        Harness h;
        script(h.server, slow, 600ms);
        windows::set_answerer([](const QString&, const QString&) { return QMessageBox::Yes; });
        auto w = h.open(store(method));
        [&] { QVERIFY(assistant_test::show_active(w)); }();
        [&] { QCOMPARE(testsupport::press_keys(w.widget.get(), keys), QString()); }();
        bool inWait = false;
        if (during != During::Nothing)
            QTimer::singleShot(150ms, w.widget.get(), [&] { interfere(w, during, inWait); });
        if (trigger == "list") {
            auto* list = w->visit_list.data();
            [&] { QVERIFY(list); }();
            if (list)
                QTest::mouseClick(list->findChild<QPushButton*>("pushCancelButton1"), Qt::LeftButton);
        } else {
            [&] { QCOMPARE(testsupport::press_keys(w.widget.get(), trigger), QString()); }();
        }
        // What is queued after the answer would take its turn now; and input is taken again once
        // it has paused (the rest of a burst that began in the wait is dropped with it).
        QTest::qWait(400);
        [&] { QVERIFY2(during == During::Nothing || inWait, "the input came after the wait"); }();
        Seen seen{w->status_label->text(),
                  w->stamp_count->text(),
                  w->entry.P_MODE(),
                  w->entry.PP_MODE(),
                  w->entry.PHONE_NUMBER(),
                  w->entry.STAMP_CNT(),
                  {},
                  {}};
        for (const auto& r : h.server.requests())
            seen.sent << QString::fromStdString(r.method + " " + r.target.substr(8) + " " + r.body);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            seen.boxes << assistant_test::open_boxes(top);
            assistant_test::close_boxes(top);
        }
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<windows::ListWindow*>(top))
                delete top;
        windows::set_answerer(std::nullopt);
        return seen;
    }

private slots:
    // Input dropped at the end of one test's wait is dropped until it pauses: the next test begins
    // after that pause.
    void cleanup() { QTest::qWait(400); }

    // Each request that holds the keypad, with keys and with clicks coming while it waits.
    void inputDuringAWaitIsDropped_data() {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("slow");
        QTest::addColumn<int>("during");

        struct Kind {
            const char* name;
            int method;
            const char* keys;
            const char* trigger;
            const char* slow;
        };
        const Kind kinds[] = {
            {"stamp saving", 0, "save 12345678 send 2", "send", "saving/"},
            {"balance look-up", 1, "use 12345678", "send", "point_info/"},
            {"point use", 1, "use 12345678 send 300", "send", "point_using/"},
            {"coupon look-up", 0, "use 12345678", "send", "coupons/"},
            {"saving history", 0, "save 12345678", "use", "pos_stamp/"},
            {"saving cancel from its list", 0, "save 12345678 use", "list", "pos_stamp_cancel/"},
        };
        for (const Kind& kind : kinds)
            for (const auto& [how, during] :
                 {std::pair{"keys", During::Keys}, std::pair{"clicks", During::Clicks}})
                QTest::newRow((std::string(kind.name) + ", " + how).c_str())
                    << kind.method << kind.keys << kind.trigger << kind.slow << int(during);
    }

    void inputDuringAWaitIsDropped() {
        QFETCH(int, method);
        QFETCH(QString, keys);
        QFETCH(QString, trigger);
        QFETCH(QString, slow);
        QFETCH(int, during);
        const Seen alone = run(method, keys, trigger, slow.toStdString(), During::Nothing);
        const Seen typedInto = run(method, keys, trigger, slow.toStdString(), During(during));
        QVERIFY2(!alone.sent.isEmpty(), qPrintable(describe(alone)));
        QVERIFY2(typedInto == alone, qPrintable(describe(typedInto) + "\n  alone: " + describe(alone)));
    }

    // The status line during a wait, read from a timer that runs inside it: the wait's text with its
    // seconds, and after a lost answer what is being checked where. After the wait, the outcome.
    void theStatusLineTellsTheWait() {
        Harness h;
        h.server.set_responder([](const testsupport::RecordedRequest& r) {
            std::optional<testsupport::ScriptedAnswer> answer;
            const std::string path = r.target.substr(8);
            if (path.starts_with("saving/")) {
                answer = testsupport::ScriptedAnswer{200, "{}"};
                answer->delay = 1300ms;
            }
            return answer;
        });
        auto w = h.open(store(0));
        QCOMPARE(testsupport::press_keys(w.widget.get(), "save 12345678 send 2"), QString());
        QStringList shown;
        QTimer::singleShot(1150ms, w.widget.get(), [&] { shown << w->status_label->text(); });
        QCOMPARE(testsupport::press_keys(w.widget.get(), "send"), QString());
        QCOMPARE(shown, QStringList{QStringLiteral("적립 요청 중입니다 (1초)")});
        QCOMPARE(w->status_label->text(), QStringLiteral("2개 스탬프 적립 완료 : 01012345678"));
    }

    void aLostAnswerIsCheckedOnTheBackup() {
        Harness h;
        h.server.set_responder([](const testsupport::RecordedRequest& r) {
            std::optional<testsupport::ScriptedAnswer> answer;
            const std::string path = r.target.substr(8);
            if (path.starts_with("saving/")) {
                answer = testsupport::ScriptedAnswer{200, "{}"};
                answer->drop = true;
            } else if (path.starts_with("pos_stamp/")) {
                answer = testsupport::ScriptedAnswer{200, R"({"count":0,"results":[]})"};
                answer->delay = 1300ms;
            }
            return answer;
        });
        auto w = h.open(store(0));
        QCOMPARE(testsupport::press_keys(w.widget.get(), "save 12345678 send 2"), QString());
        QStringList shown;
        QTimer::singleShot(300ms, w.widget.get(), [&] { shown << w->status_label->text(); });
        assistant_test::CoutCapture out;
        QCOMPARE(testsupport::press_keys(w.widget.get(), "send"), QString());
        QCOMPARE(shown, QStringList{QStringLiteral("주 서버 응답 없음 · 예비 서버에서 확인 중 (0초)")});
        assistant_test::close_boxes(w.widget.get());
    }
};

QUORVEL_ASSISTANT_TEST_MAIN(AssistWaitTest)
#include "assist_wait_test.moc"
