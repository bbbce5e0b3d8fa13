// The keypad while a server is slow, seen from outside: keys typed meanwhile change nothing and the
// outcome stays on the status line (read as a screen reader reads it); the window answers the
// desktop's ping and repaints what another window uncovers.
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QtTest>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json hand_stamp_store() {
    return {{"pos_use", false},           {"saving_method", 0},    {"saving_way", "3"},
            {"min_use_point", 100},       {"max_use_point", 5000}, {"home_button_use", false},
            {"tablet_division", "sales"}, {"status", "n"},         {"account", 57}};
}

int savings(const testsupport::FakeServer& server) {
    const auto requests = server.requests();
    return int(std::count_if(requests.begin(), requests.end(),
                             [](const auto& r) { return r.target == "/api/v1/saving/"; }));
}

void settle(std::chrono::milliseconds pause) {
    e2e::pump_until([] { return false; }, pause);
}

// The program logged in on a desktop of its own with its keypad open, the primary answering a
// saving after `delay`.
struct Session {
    e2e::Desktop desktop{{.accessible = true}};
    testsupport::FakeServer primary{e2e::kPrimaryPort};
    std::optional<e2e::Program> program;
    std::optional<e2e::WindowId> window;

    explicit Session(std::chrono::milliseconds delay) {
        primary.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
        primary.on("GET", "stores/me/", {200, hand_stamp_store().dump()});
        testsupport::ScriptedAnswer slow{200, "{}"};
        slow.delay = delay;
        primary.on("POST", "saving/", slow);
        if (!desktop.error().isEmpty())
            return;
        program.emplace(desktop.start());
        window = e2e::openKeypad(desktop, *program);
    }
    bool ready() const { return window.has_value(); }
    const char* output() { return program ? program->output() : qPrintable(desktop.error()); }

    // A phone number and two stamps, and the send key: the saving's wait begins.
    bool sendSaving() {
        e2e::enter(desktop, QStringLiteral("12345678"));
        desktop.type(QStringLiteral("2"));
        settle(200ms);
        desktop.key(QStringLiteral("Return"));
        return e2e::pump_until([&] { return savings(primary) == 1; }, 5s);
    }

    QStringList labels() { return desktop.accessibleLabels(program->pid()); }
};

const QString kDone = QStringLiteral("2개 스탬프 적립 완료 : 01012345678");

} // namespace

class WaitE2eTest : public QObject {
    Q_OBJECT

private slots:
    // "555" and Return typed while the primary takes 3 s: after the answer the entry has begun
    // again untouched, the status line holds the outcome, and nothing was sent twice.
    void keysTypedDuringAWaitAreDropped() {
        Session s(3s);
        QVERIFY2(s.ready(), s.output());
        QVERIFY2(s.sendSaving(), s.output());
        settle(300ms);
        s.desktop.type(QStringLiteral("555"));
        s.desktop.key(QStringLiteral("Return"));
        QStringList labels;
        QVERIFY2(e2e::pump_until(
                     [&] {
                         labels = s.labels();
                         return labels.contains(kDone);
                     },
                     10s),
                 qPrintable(labels.join(" | ") + s.output()));
        settle(1s); // what the keys would do, they would have done by now
        labels = s.labels();
        QVERIFY2(labels.contains(kDone), qPrintable(labels.join(" | ")));
        QVERIFY2(labels.contains(QStringLiteral("010-")), qPrintable(labels.join(" | ")));
        QCOMPARE(savings(s.primary), 1);
        e2e::closeAndExpectStatus0(s.desktop, *s.program, *s.window);
    }

    // While the primary takes 8 s: pings answered within a second, a window put over the keypad and
    // taken away leaves nothing of itself, the status line counts the seconds; keys stay dropped.
    void aliveWhileWaiting() {
        Session s(8s);
        QVERIFY2(s.ready(), s.output());
        const auto idle = s.desktop.ping(*s.window);
        QVERIFY2(idle, "no answer to the ping when idle");
        QVERIFY2(s.sendSaving(), s.output());

        for (int i = 0; i < 3; ++i) {
            settle(400ms);
            const auto answered = s.desktop.ping(*s.window, 1s);
            QVERIFY2(answered, qPrintable(QStringLiteral("ping %1 not answered within 1 s").arg(i)));
        }
        const QRect area = s.desktop.geometry(*s.window);
        constexpr std::uint32_t magenta = 0xff00ff;
        const e2e::WindowId cover = s.desktop.cover(area, magenta);
        settle(300ms);
        s.desktop.uncover(cover);
        settle(700ms);
        const QImage after = s.desktop.grab(*s.window);
        QVERIFY(!after.isNull());
        int left = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                left += (after.pixel(x, y) & 0xffffff) == magenta;
        QVERIFY2(left == 0, qPrintable(QStringLiteral("%1 pixels of the covering window left").arg(left)));

        QStringList labels;
        QVERIFY2(e2e::pump_until(
                     [&] {
                         labels = s.labels();
                         return std::any_of(labels.begin(), labels.end(), [](const QString& text) {
                             return text.startsWith(QStringLiteral("적립 요청 중입니다 (")) &&
                                    text.endsWith(QStringLiteral("초)"));
                         });
                     },
                     3s),
                 qPrintable(labels.join(" | ")));
        QVERIFY2(e2e::pump_until([&] { return s.labels().contains(kDone); }, 12s), s.output());
        QCOMPARE(savings(s.primary), 1);
        e2e::closeAndExpectStatus0(s.desktop, *s.program, *s.window);
    }
};

QTEST_GUILESS_MAIN(WaitE2eTest)
#include "wait_e2e_test.moc"
