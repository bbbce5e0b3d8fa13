// The real program while a change waits 20 s on a stalled server, seen from outside as the desktop
// sees it: how fast it answers the desktop's ping (_NET_WM_PING) and how long a keypad uncovered by
// another window shows that window's image, against the same at rest. Then the program's idle CPU
// at the login window and at the compact bar against a bare 5 ms asio timer loop. Figures only.
//
//   wait_bench [--wait-seconds N] [--idle-seconds N]     one table row per measure
#include "support/e2e/e2e.h"
#include "support/fake_server.h"

#include <QCoreApplication>

#include <asio.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kCover = 0xff00ff;

void settle(std::chrono::milliseconds pause) {
    e2e::pump_until([] { return false; }, pause);
}

// User and system CPU of a process so far, in seconds (from /proc, as a profiler reads it).
double cpu_seconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double user = 0, system = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            user = std::stod(field);
        if (i == 15) {
            system = std::stod(field);
            break;
        }
    }
    return (user + system) / double(sysconf(_SC_CLK_TCK));
}

double idle_percent(qint64 pid, int seconds) {
    const double before = cpu_seconds(pid);
    const auto start = Clock::now();
    settle(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return 100.0 * (cpu_seconds(pid) - before) / wall;
}

// The least any pump with a 5 ms cycle costs here: an asio timer loop in a process of its own.
double bare_loop_percent(int seconds) {
    const pid_t child = fork();
    if (child == 0) {
        asio::io_context io;
        asio::steady_timer pause(io);
        const auto end = Clock::now() + std::chrono::seconds(seconds) + 2s;
        std::function<void(const asio::error_code&)> turn = [&](const asio::error_code&) {
            if (Clock::now() >= end)
                return;
            pause.expires_after(5ms);
            pause.async_wait(turn);
        };
        turn({});
        io.run();
        _exit(0);
    }
    settle(500ms);
    const double percent = idle_percent(child, seconds);
    int status = 0;
    waitpid(child, &status, 0);
    return percent;
}

struct Liveness {
    std::vector<double> pings;   // ms; a missed ping counts as its deadline
    std::vector<double> repaint; // ms from the cover's removal to the keypad's own pixel
    int missed = 0;
    double max(const std::vector<double>& v) const {
        return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
    }
    int within(double ms) const {
        return int(std::count_if(pings.begin(), pings.end(), [&](double p) { return p <= ms; }));
    }
};

// Pings every 250 ms, and every second puts a window over the keypad for 100 ms and times how long
// the keypad takes to show itself again where it was covered.
Liveness measure(e2e::Desktop& desktop, e2e::WindowId window, std::chrono::seconds span) {
    Liveness seen;
    const QRect area = desktop.geometry(window);
    const QPoint probe(area.width() / 2, area.height() - 20); // the status line's row
    const auto end = Clock::now() + span;
    for (int turn = 0; Clock::now() < end; ++turn) {
        const auto answer = desktop.ping(window, 2s);
        seen.pings.push_back(answer ? double(answer->count()) : 2000.0);
        seen.missed += !answer;
        if (turn % 4 == 3) {
            const e2e::WindowId cover = desktop.cover(area, kCover);
            settle(100ms);
            desktop.uncover(cover);
            const auto uncovered = Clock::now();
            while (desktop.pixel(window, probe).value_or(kCover) == kCover && Clock::now() - uncovered < 5s)
                std::this_thread::sleep_for(2ms);
            seen.repaint.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - uncovered).count());
        } else {
            settle(250ms);
        }
    }
    return seen;
}

void row(const std::string& measure, double ours, double reference, const char* target) {
    std::printf("| %s | %.2f | %.2f | %.2f | %s |\n", measure.c_str(), ours, reference,
                reference > 0 ? ours / reference : 0.0, target);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int waitSeconds = 20, idleSeconds = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--wait-seconds"))
            waitSeconds = std::max(2, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--idle-seconds"))
            idleSeconds = std::max(1, std::atoi(argv[++i]));
    }

    e2e::Desktop desktop;
    if (!desktop.error().isEmpty()) {
        std::fprintf(stderr, "wait_bench: %s\n", qPrintable(desktop.error()));
        return 1;
    }
    // Both servers take every change and look-up and never answer in time: the change's whole
    // budget is spent waiting.
    testsupport::FakeServer primary(e2e::kPrimaryPort), backup(e2e::kBackupPort);
    primary.on("POST", "token-auth/", {200, R"({"token":"bench"})"});
    primary.on("GET", "stores/me/",
               {200, R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":100,)"
                     R"("max_use_point":5000,"home_button_use":false,"tablet_division":"sales",)"
                     R"("status":"n","account":57})"});
    const auto stall =
        [](const testsupport::RecordedRequest& r) -> std::optional<testsupport::ScriptedAnswer> {
        if (r.target == "/api/v1/token-auth/" || r.target == "/api/v1/stores/me/")
            return std::nullopt;
        testsupport::ScriptedAnswer never{200, "{}"};
        never.delay = 60s;
        return never;
    };
    primary.set_responder(stall);
    backup.set_responder(stall);

    e2e::Program program = desktop.start();
    const QString title = QStringLiteral("QuorvelAssist");
    const auto login = desktop.waitForWindow(program, title);
    if (!login) {
        std::fprintf(stderr, "wait_bench: no login window%s\n", program.output());
        return 1;
    }
    settle(1s);
    const double loginIdle = idle_percent(program.pid(), idleSeconds);
    desktop.typeLogin(QStringLiteral("store01"), QStringLiteral("pw"));
    desktop.waitForWindowGone(*login);
    const auto window = desktop.waitForWindow(program, title);
    if (!window) {
        std::fprintf(stderr, "wait_bench: no assistant window%s\n", program.output());
        return 1;
    }
    settle(1s);
    const double barIdle = idle_percent(program.pid(), idleSeconds);
    const double bare = bare_loop_percent(idleSeconds);

    desktop.activate(*window);
    const QRect bar = desktop.geometry(*window);
    desktop.click(*window, bar.width() / 4, bar.height() / 2);
    e2e::pump_until([&] { return desktop.geometry(*window).height() >= 400; }, 10s);
    settle(500ms);
    const Liveness idle = measure(desktop, *window, 4s);
    e2e::enter(desktop, QStringLiteral("12345678"));
    desktop.type(QStringLiteral("2"));
    settle(200ms);
    desktop.key(QStringLiteral("Return"));
    e2e::pump_until([&] { return primary.requests().size() >= 3; }, 5s);
    const Liveness waiting = measure(desktop, *window, std::chrono::seconds(waitSeconds));

    const std::string during = " during a " + std::to_string(waitSeconds) + " s wait on stalled servers";
    row("longest ping answer, ms," + during + " (reference: at rest)", waiting.max(waiting.pings),
        idle.max(idle.pings), "<= 1000");
    row("pings answered within 1 s, of " + std::to_string(waiting.pings.size()) + "," + during +
            " (reference: all sent)",
        waiting.within(1000), double(waiting.pings.size()), "all");
    row("longest time an uncovered keypad shows the other window, ms," + during + " (reference: at rest)",
        waiting.max(waiting.repaint), idle.max(idle.repaint), "<= 1000");
    const std::string over = " over " + std::to_string(idleSeconds) + " s";
    row("idle CPU, login window shown, % of one core" + over + " (reference: bare 5 ms asio loop)", loginIdle,
        bare, "<= 2.5x");
    row("idle CPU, compact bar after the login, % of one core" + over + " (reference: bare 5 ms asio loop)",
        barIdle, bare, "<= 2.5x");

    primary.stop_listening();
    backup.stop_listening();
    desktop.close(*window);
    program.waitForExit(40s);
    return 0;
}
