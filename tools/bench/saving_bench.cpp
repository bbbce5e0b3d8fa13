// The send key against the request it sends: a hand stamp saving from the press to the status text,
// and the plain request alone, on loopback. Then the pump's input latency while a tablet saving
// waits for its customer, against the same pump idle. Prints table rows only.
#include "api/endpoints.h"
#include "base/timing.h"
#include "stamped_event.h"
#include "support/fake_server.h"
#include "tidewheel/tidewheel.h"
#include "windows/assist_main_window.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRounds = 20;
constexpr int kPerRound = 100;
constexpr int kLatencyEvents = 600;

// Takes its own copy to sort, so the caller keeps the samples in order of arrival. The index is p
// times the count, cut to a whole number and held to the last element: 600 samples at 0.99 give
// index 594, which leaves five larger values. The vector must hold at least one sample.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

double millis_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Events posted from another thread at uneven gaps, as input arrives from outside.
class LatencyProbe : public QObject {
public:
    // Filled by event() on the thread this object lives in. The poster thread does not touch it,
    // so it needs no lock.
    std::vector<double> millis;

    // Starts from an empty list, so one probe can serve several runs; the caller must take its
    // figures from millis before the next run clears them.
    void run(loop::Loop& loop) {
        millis.clear();
        std::thread poster([this] {
            // The fixed seed gives the idle run and the waiting run the same sequence of gaps.
            // They average 5.5 ms, so 600 events take at least about 3.3 s, longer than one 2 s
            // poll interval.
            std::mt19937 random(7);
            std::uniform_int_distribution<int> gapMicros(2000, 9000);
            for (int i = 0; i < kLatencyEvents; ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(gapMicros(random)));
                // postEvent may be called from another thread and takes ownership of the event, so
                // nothing here deletes it. The stamp is taken just before posting, so the time
                // spent in the queue counts.
                QCoreApplication::postEvent(this, new StampedEvent(Clock::now()));
            }
        });
        // The 20 ms check only decides when the run ends; the latencies themselves are taken in
        // event(), so its coarseness does not enter the figures.
        loop::run_until_complete(loop, [this]() -> loop::TaskBody {
            while (millis.size() < std::size_t(kLatencyEvents))
                co_await loop::sleep_for(20ms);
        }());
        // All events have been posted by now, so this hardly waits, but destroying a thread that
        // is still joinable would terminate the program.
        poster.join();
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != StampedEvent::kType)
            return QObject::event(event);
        millis.push_back(millis_since(static_cast<StampedEvent*>(event)->stamp));
        return true;
    }
};

// The target is printed as text and not checked against the ratio.
void row(const char* measure, double ours, double reference, const char* target) {
    std::printf("| %s | %.3f | %.3f | %.2fx | %s |\n", measure, ours, reference, ours / reference, target);
}

} // namespace

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    tidewheel::TidewheelApp app;
    testsupport::FakeServer server;
    api::set_server_urls({server.base_url(), server.base_url()});
    // This record and the tablet window's further down differ only in pos_use.
    server.on(
        "GET", "stores/me/",
        {200, R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":0,"max_use_point":0,
                       "home_button_use":false,"tablet_division":"sales","status":"n","account":1})"});
    server.set_default({200, "{}"});
    QWidget top;
    windows::AssistMainWindow window(app.loop, QStringLiteral("bench"), &top);
    window.pushSave();

    // Press to status text, against the request alone; alternating rounds share the machine's drift.
    const auto press = [&] {
        // The entry is filled before the clock starts, so only the click is timed.
        window.entry.restore(window.entry.P_MODE(), "STAMP", 3, "01012345678");
        const auto start = Clock::now();
        window.sendButton->click();
        const double took = millis_since(start);
        // Read as soon as click() returns, without running the loop here: the result must already
        // be on the label. The check comes after the time is taken, so it costs the figure
        // nothing.
        if (!window.status_label->text().startsWith("3"))
            throw std::runtime_error("the saving did not show its result");
        return took;
    };
    const auto request = [&] {
        const auto start = Clock::now();
        if (api::saving("bench", 3, "01012345678", std::nullopt).status != 200)
            throw std::runtime_error("unexpected status");
        return millis_since(start);
    };
    // Warm-up: these 50 pairs are thrown away, so first-use costs stay out of the medians.
    for (int i = 0; i < 50; ++i) {
        press();
        request();
    }
    std::vector<double> pressed, alone;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i)
            pressed.push_back(press());
        for (int i = 0; i < kPerRound; ++i)
            alone.push_back(request());
        // Keeps the server's record of requests from growing round after round, outside the timed
        // parts.
        server.clear_requests();
    }
    const double p = percentile(pressed, 0.5);
    const double a = percentile(alone, 0.5);
    // Unbuffered, so a row already printed is not lost if a later throw ends the program.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    row("hand stamp saving, send-key press to status text, median ms (reference: the request alone)", p, a,
        "<= 1.2x + 5 ms");

    // The pump with and without a tablet saving waiting (polled every 2 s, answered at once).
    app.StartCoroutine(app.MainLoopTask(), &app);
    LatencyProbe probe;
    probe.run(app.loop);
    const double idle = percentile(probe.millis, 0.99);
    // A server of its own, so the request count checked at the end holds nothing from the hand
    // savings.
    testsupport::FakeServer tabletServer;
    api::set_server_urls({tabletServer.base_url(), tabletServer.base_url()});
    tabletServer.on(
        "GET", "stores/me/",
        {200, R"({"pos_use":true,"saving_method":0,"saving_way":"3","min_use_point":0,"max_use_point":0,
                       "home_button_use":false,"tablet_division":"sales","status":"n","account":1})"});
    QWidget tabletTop;
    windows::AssistMainWindow tablet(app.loop, QStringLiteral("bench"), &tabletTop);
    tablet.pushSave();
    tabletServer.on("POST", "pos_req_saving/", {200, R"({"created":"2026-03-05T07:08:09","id":7})"});
    tabletServer.on(
        "POST", "pos_saving/",
        {200, R"({"phone_number":null,"use_yn":"n","stamp_cnt":1,"modified":"2026-03-05T07:08:09"})"});
    // Raises only the limit on poll answers, and does so before the click, so that the saving is
    // still waiting when the probe's run ends.
    base::Timing endless = base::timing();
    endless.pollAnswerLimit = 1000000;
    base::set_timing(endless);
    tablet.sendButton->click();
    probe.run(app.loop);
    const double waiting = percentile(probe.millis, 0.99);
    if (tabletServer.requests().size() < 4)
        throw std::runtime_error("the tablet saving did not poll");
    row("pump input latency p99 while a tablet saving waits, ms (reference: the pump idle)", waiting, idle,
        "same p99 as idle");
    app.ExitMainLoop();
    std::fflush(stdout);
    std::_Exit(0); // the keep-on-top and tablet tasks would otherwise outlive the loop's last run
}
