// A day of look-ups: 500 coupon and history look-ups against the in-process fake server, each
// opening a list window that is then closed, with the program's pump running between them. Prints
// the resident memory after the first 50 and its growth over the other 450 (closed list windows
// are released, so it should stay within a few MB).
#include "api/server_request.h"
#include "process_figures.h"
#include "support/fake_server.h"
#include "tidewheel/tidewheel.h"
#include "windows/assist_main_window.h"
#include "windows/list_window.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <sstream>

namespace {

// Look-ups done before the first memory reading, so that one-time costs such as caches don't count
// as growth. They are part of kLookUps: the growth covers 500 - 50 = 450.
constexpr int kWarmUp = 50;
constexpr int kLookUps = 500;

// Builds an answer of six entries with ids 10 to 15. Any kind but "coupon" gets the history shape,
// which carries both save_stamp and deal_point and so serves the stamp and the point history
// alike.
std::string entries(const char* kind) {
    nlohmann::json results = nlohmann::json::array();
    for (int i = 0; i < 6; ++i) {
        if (std::string(kind) == "coupon")
            results.push_back(
                {{"id", 10 + i}, {"name", "쿠폰 " + std::to_string(i)}, {"available_time", nullptr}});
        else
            results.push_back({{"id", 10 + i},
                               {"created", "2026-03-05T07:08:09"},
                               {"customer", {{"phone_number", "01012345678"}}},
                               {"save_stamp", 1},
                               {"sales_amt", 10000},
                               {"deal_point", 500}});
    }
    return nlohmann::json{{"count", results.size()}, {"results", results}}.dump();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    tidewheel::TidewheelApp loopApp;
    QTemporaryDir workDir;
    QDir::setCurrent(workDir.path());

    testsupport::FakeServer server;
    api::set_server_urls({server.base_url(), server.base_url()});
    server.on("GET", "stores/me/",
              {200,
               R"({"pos_use":false,"saving_method":0,"saving_way":"2","min_use_point":0,"max_use_point":100,)"
               R"("home_button_use":false,"tablet_division":"sales","status":"n","account":1})"});
    server.on("GET", "coupons/010", {200, entries("coupon")});
    server.on("GET", "pos_stamp/010", {200, entries("visit")});
    server.on("GET", "pos_point/010", {200, entries("deal")});

    // Declared before assistant, which is given its address, so the widget is the one to outlive
    // the other.
    QWidget widget;
    windows::AssistMainWindow assistant(loop::default_loop(), QStringLiteral("bench"), &widget);
    widget.show();

    // The look-ups' printing of each answer is not what is measured.
    std::ostringstream quiet;
    std::streambuf* console = std::cout.rdbuf(quiet.rdbuf());

    double afterWarmUp = 0;
    int stillOpen = 0;
    // The coroutine reaches its captures through the closure object, so soak must stay a named
    // variable that lives until MainLoop returns; calling a temporary lambda here would leave it
    // dangling after the first suspension.
    auto soak = [&]() -> loop::TaskBody {
        for (int i = 0; i < kLookUps; ++i) {
            QWidget* list = nullptr;
            // Takes the three kinds in turn: over 500 look-ups that is 167 coupon, 167 stamp and
            // 166 point look-ups.
            switch (i % 3) {
            case 0:
                assistant.couponLookup();
                list = assistant.coupon_list;
                break;
            case 1:
                assistant.stampHistory();
                list = assistant.visit_list;
                break;
            default:
                assistant.pointHistory();
                list = assistant.deal_list;
                break;
            }
            // Gives the pump a moment with the window open. list is a plain pointer, so the window
            // has to stay alive through this pause.
            co_await loop::sleep_for(std::chrono::milliseconds(1));
            if (list)
                list->close();
            // Lets the pump work off what the close left queued before the next look-up. With the
            // pause above, a full run takes at least 500 × 7 ms = 3.5 s.
            co_await loop::sleep_for(std::chrono::milliseconds(6));
            // Emptied on each round, or the captured text itself would show up as memory growth.
            quiet.str({});
            // True at i = 49, once the 50th look-up has been made and its window closed.
            if (i + 1 == kWarmUp)
                afterWarmUp = bench::resident_mib();
        }
        // Counts the kinds whose pointer is still set after the last close, so the result lies
        // between 0 and 3. The row for it is printed only when it isn't 0.
        stillOpen = int(assistant.coupon_list != nullptr) + int(assistant.visit_list != nullptr) +
                    int(assistant.deal_list != nullptr);
        loopApp.ExitMainLoop();
    };
    loop::create_task(loopApp.loop, soak());
    loopApp.MainLoop();
    std::cout.rdbuf(console);

    const double atEnd = bench::resident_mib();
    std::printf("| list windows: resident memory after %d look-ups, MB | %.1f | — | — | — |\n", kWarmUp,
                afterWarmUp);
    std::printf("| list windows: growth over the next %d look-ups (each window closed), MB | %.2f | — | — | "
                "within a few MB |\n",
                kLookUps - kWarmUp, atEnd - afterWarmUp);
    if (stillOpen)
        std::printf("| list windows still alive after closing | %d | — | — | 0 |\n", stillOpen);
    // _exit doesn't flush stdio buffers, so without this the rows could be lost when the output
    // goes to a pipe or a file.
    std::fflush(stdout);
    // Skip the toolkits' global destructors, as the program does.
    _exit(0);
}
