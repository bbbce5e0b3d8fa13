// The homepage window's cost: resident memory of the program before the first opening (with and
// without the homepage window installed), the first opening to load finished on loopback, memory
// after one and after ten openings, and the engine's helper processes. Prints table rows.
//   homepage_bench               the whole run, with the homepage window
//   homepage_bench --without     the same start without it; prints its resident memory only
#include "api/server_request.h"
#include "homepage/deferred_homepage.h"
#include "support/fake_server.h"
#include "tidewheel/tidewheel.h"
#include "windows/assist_main_window.h"
#include "windows/images.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <sstream>

using namespace std::chrono_literals;

namespace {

// Resident memory of a process in MiB (VmRSS), 0 when it is gone.
double rss_mib(long pid) {
    // Reads the VmRSS line, which looks like "VmRSS:   204800 kB": mid(6) drops the label,
    // trimming and splitting leave "204800", and dividing by 1024 gives 200.0 MiB.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    // Reached when the status file has no VmRSS line, as for a process that has exited but has not
    // been reaped yet.
    return 0;
}

// Every process descended from pid, with their summed resident memory.
std::pair<int, double> descendants(long pid) {
    // Serves as both work queue and result: pid sits at index 0 and children are appended while
    // the outer loop walks on, so grandchildren are found in turn. The loop goes by index because
    // push_back may move the elements.
    std::vector<long> found{pid};
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            // A process can end between the listing and this open; its entry is then passed over.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // The line looks like "1234 (some name) S 1200 ...". The name may itself hold spaces
            // or parentheses, so the split begins after the last ')': fields[0] is then the state
            // "S" and fields[1] the parent's pid, 1200.
            const auto fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toLong() == found[i])
                found.push_back(entry.toLong());
        }
    double total = 0;
    // Starts at 1 to leave out pid itself. Pages shared between helpers are counted once for each
    // of them.
    for (std::size_t i = 1; i < found.size(); ++i)
        total += rss_mib(found[i]);
    return {int(found.size() - 1), total};
}

// Runs the program's main loop until done() holds or the deadline passes. The caller isn't told
// which of the two happened, and a done that stays false simply gives the program that much time
// to settle.
void pump_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    auto& app = dynamic_cast<tidewheel::TidewheelApp&>(*wxApp::GetInstance());
    // Captures nothing and takes done and deadline by value, so the coroutine's frame holds its
    // own copies across each suspension.
    auto stopper = [](tidewheel::TidewheelApp& app, std::function<bool()> done,
                      std::chrono::milliseconds deadline) -> loop::TaskBody {
        const auto end = std::chrono::steady_clock::now() + deadline;
        // done() is polled about every millisecond, so a time measured around pump_until can be
        // late by roughly that much.
        while (!done() && std::chrono::steady_clock::now() < end)
            co_await loop::sleep_for(1ms);
        app.ExitMainLoop();
    };
    loop::create_task(app.loop, stopper(app, done, deadline));
    // The loop is entered again after an earlier call's ExitMainLoop, so the flag is cleared
    // before each run.
    app.exiting = false;
    app.MainLoop();
}

void row(const std::string& measure, const std::string& ours, const std::string& reference,
         const std::string& ratio, const std::string& target) {
    std::cout << "| " << measure << " | " << ours << " | " << reference << " | " << ratio << " | " << target
              << " |" << std::endl;
}

std::string fixed(double value, int digits = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    const bool without = argc > 1 && std::string(argv[1]) == "--without";
    if (!without)
        homepage::enable_deferred_homepage_window(); // as the program: the engine loads at the first opening
    QApplication app(argc, argv);
    tidewheel::TidewheelApp wheel;
    windows::register_images();
    QTemporaryDir dir;
    // Anything written to a relative path from here on lands in the temporary directory, not in
    // the caller's.
    QDir::setCurrent(dir.path());

    testsupport::FakeServer api;
    api::set_server_urls({api.base_url(), api.base_url()});
    api.on("GET", "stores/me/",
           {200, R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":0,)"
                 R"("max_use_point":10000,"home_button_use":true,"tablet_division":"sales","status":"n",)"
                 R"("account":57})"});
    testsupport::FakeServer site(QUORVEL_FIXTURE_PRIMARY_PORT);
    site.set_default({200,
                      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><h1>고객 목록</h1>"
                      "<table><tr><td>01012345678</td><td>3</td></tr></table></body></html>",
                      0ms, false, "text/html; charset=utf-8"});

    // Declared before window, so on the early return below window is destroyed first, while the
    // widget it was given still exists.
    auto widget = std::make_unique<QWidget>();
    windows::AssistMainWindow window(loop::default_loop(), QStringLiteral("bench-token"), widget.get());
    widget->show();
    pump_until([] { return false; }, 1000ms);
    const double before = rss_mib(getpid());
    if (without) {
        // A bare number, not a table row, so that it can be handed to a full run as its second
        // argument (see today below).
        std::cout << fixed(before) << std::endl;
        return 0;
    }
    // Has to be taken before the first openUrl, since the row made from it is about the window
    // while still hidden.
    const auto [helpersHidden, _] = descendants(getpid());

    // Blocks of output are counted, not kept: ten pages on the terminal help nobody.
    std::ostringstream pages;
    std::streambuf* previous = std::cout.rdbuf(pages.rdbuf());
    // Growth of the captured output is the sign that a page has finished, which is what the waits
    // below watch for.
    const auto blocks = [&] { return pages.str().size(); };
    const auto start = std::chrono::steady_clock::now();
    window.openUrl();
    // If nothing is printed within 20 s the wait ends anyway, and firstMs then shows about 20000.
    pump_until([&] { return blocks() > 0; }, 20000ms);
    const double firstMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    pump_until([] { return false; }, 1000ms);
    const double afterFirst = rss_mib(getpid());
    // Nine more openings make ten with the first: odd i opens the coupon page (five times), even i
    // the customer list (four times).
    for (int i = 1; i < 10; ++i) {
        // Noted before openUrl, so output printed during the call itself also ends the wait.
        const auto written = blocks();
        window.openUrl(i % 2 ? QStringLiteral("stores:store_me_give_coupon")
                             : QStringLiteral("customers:customer_list"));
        pump_until([&] { return blocks() > written; }, 20000ms);
    }
    pump_until([] { return false; }, 1000ms);
    const double afterTen = rss_mib(getpid());
    const auto [helpers, helpersMib] = descendants(getpid());
    // Must come before the rows, which would otherwise go into pages.
    std::cout.rdbuf(previous);

    // The figure printed by a --without run, given after any first argument other than --without.
    // With 180 here and 190 measured, the memory row shows a ratio of 1.06×; without it the row
    // shows dashes.
    const double today = argc > 2 ? std::stod(argv[2]) : 0;
    row("homepage: first opening to load finished, loopback", fixed(firstMs, 0) + " ms", "—", "—",
        "≤ 1000 ms");
    row("homepage: helper processes after creating the hidden window", std::to_string(helpersHidden), "—",
        "—", "0");
    row("homepage: resident memory before the first opening, MiB", fixed(before),
        today > 0 ? fixed(today) + " (without the homepage window)" : "—",
        today > 0 ? fixed(before / today, 2) + "×" : "—", "no growth");
    row("homepage: resident memory after the first opening, MiB", fixed(afterFirst), "—", "—", "—");
    row("homepage: resident memory after ten openings, MiB", fixed(afterTen),
        fixed(afterFirst) + " (after the first)", fixed(afterTen / afterFirst, 2) + "×", "≤ 1.10×");
    row("homepage: helper processes, count and total resident MiB",
        std::to_string(helpers) + ", " + fixed(helpersMib), "—", "—", "—");
    std::fflush(stdout);
    std::_Exit(0); // the engine's teardown is not what is measured
}
