// Start-up time, resident memory and idle CPU of the real program with its login window shown,
// against a minimal Qt + wx program (startup_reference) and a bare 5 ms asio timer loop, all
// measured in the same run. Prints table rows.
//
//   startup_bench --program PATH --reference PATH [--runs N] [--idle-seconds N] [--baseline PATH]
//
// --baseline: another build of the program (an earlier commit's), measured in the same run against
// the same references, so that a change's before and after are compared on one machine's load.
//
// Needs an X display without a window manager (top-level windows map as children of the root).
#include <asio.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kSettle = 1s; // after the map: first paint, fonts, the credential-store answer

struct Options {
    std::string program, reference, baseline;
    int runs = 5;
    int idleSeconds = 10;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double rss_mib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// CPU time of every thread of the process, in seconds (the scheduler's nanosecond count).
double cpu_seconds(pid_t pid) {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream schedstat(task.path() / "schedstat");
        double nanos = 0;
        if (schedstat >> nanos)
            total += nanos / 1e9;
    }
    return total;
}

double idle_percent(pid_t pid, int seconds) {
    const double cpuStart = cpu_seconds(pid);
    const auto wallStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    return 100.0 * (cpu_seconds(pid) - cpuStart) / wall;
}

std::string window_name(Display* display, Window window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(display, window, &name) && name) {
        text = name;
        XFree(name);
    }
    return text;
}

struct Launch {
    pid_t pid = -1;
    double startMillis = 0;
};

// Starts the program in an empty working directory and waits until a top-level window of that
// title is mapped; the time is from just before the fork.
Launch launch(Display* display, const std::string& path, const std::string& title,
              const std::filesystem::path& workDir) {
    Launch launched;
    const auto start = Clock::now();
    launched.pid = fork();
    if (launched.pid == 0) {
        std::filesystem::current_path(workDir);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = start + 30s;
    while (Clock::now() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && window_name(display, event.xmap.window) == title) {
                launched.startMillis =
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                return launched;
            }
        }
        if (waitpid(launched.pid, nullptr, WNOHANG) == launched.pid) {
            launched.pid = -1;
            return launched;
        }
        std::this_thread::sleep_for(200us);
    }
    kill(launched.pid, SIGKILL);
    waitpid(launched.pid, nullptr, 0);
    launched.pid = -1;
    return launched;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

struct Figures {
    double startMillis = 0, rssMib = 0, idlePercent = 0;
};

// Median start-up time and resident memory over the runs; idle CPU of the last run.
bool measure(Display* display, const std::string& path, const std::string& title, const Options& options,
             Figures& figures) {
    const auto workDir =
        std::filesystem::temp_directory_path() / ("startup_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(workDir);
    std::vector<double> starts, rss;
    for (int run = 0; run < options.runs; ++run) {
        const Launch launched = launch(display, path, title, workDir);
        if (launched.pid < 0) {
            std::fprintf(stderr, "startup_bench: %s showed no window \"%s\"\n", path.c_str(), title.c_str());
            return false;
        }
        starts.push_back(launched.startMillis);
        std::this_thread::sleep_for(kSettle);
        rss.push_back(rss_mib(launched.pid));
        if (run == options.runs - 1)
            figures.idlePercent = idle_percent(launched.pid, options.idleSeconds);
        stop(launched.pid);
    }
    std::filesystem::remove_all(workDir);
    figures.startMillis = median(starts);
    figures.rssMib = median(rss);
    return true;
}

// A bare 5 ms asio timer loop in a child process: the least that any pump with a 5 ms cycle costs.
double bare_loop_percent(int seconds) {
    const pid_t child = fork();
    if (child == 0) {
        asio::io_context loop;
        asio::steady_timer pause(loop);
        std::function<void(std::error_code)> again = [&](std::error_code) {
            pause.expires_after(5ms);
            pause.async_wait(again);
        };
        again({});
        loop.run();
        _exit(0);
    }
    std::this_thread::sleep_for(kSettle);
    const double percent = idle_percent(child, seconds);
    stop(child);
    return percent;
}

void row(const std::string& measure, double ours, double reference, const char* target) {
    std::printf("| %s | %.2f | %.2f | %.2f | %s |\n", measure.c_str(), ours, reference,
                reference > 0 ? ours / reference : 0.0, target);
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        // The programs start in a working directory of their own.
        if (name == "--program")
            options.program = std::filesystem::absolute(argv[i + 1]);
        else if (name == "--reference")
            options.reference = std::filesystem::absolute(argv[i + 1]);
        else if (name == "--baseline")
            options.baseline = std::filesystem::absolute(argv[i + 1]);
        else if (name == "--runs")
            options.runs = std::max(1, std::atoi(argv[i + 1]));
        else if (name == "--idle-seconds")
            options.idleSeconds = std::max(1, std::atoi(argv[i + 1]));
    }
    if (options.program.empty() || options.reference.empty()) {
        std::fprintf(stderr,
                     "usage: startup_bench --program PATH --reference PATH [--runs N] [--idle-seconds N] "
                     "[--baseline PATH]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_bench: no X display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    Figures ours, reference, baseline;
    if (!measure(display, options.program, "QuorvelAssist", options, ours) ||
        !measure(display, options.reference, "startup_reference", options, reference) ||
        (!options.baseline.empty() &&
         !measure(display, options.baseline, "QuorvelAssist", options, baseline)))
        return 1;
    const double bare = bare_loop_percent(options.idleSeconds);

    const std::string runs = std::to_string(options.runs);
    const std::string idle = std::to_string(options.idleSeconds);
    row("idle CPU, login window shown, % of one core over " + idle +
            " s (reference: bare 5 ms asio timer loop)",
        ours.idlePercent, bare, "<= 1.5x");
    row("start to login window mapped, ms, median of " + runs +
            " (reference: minimal Qt + wx program, one QLineEdit)",
        ours.startMillis, reference.startMillis, "<= 1.15x");
    row("resident memory, login window shown, MiB, median of " + runs +
            " (reference: the same minimal program)",
        ours.rssMib, reference.rssMib, "<= 1.15x");
    row("idle CPU of the minimal Qt + wx program, % of one core over " + idle +
            " s (reference: bare 5 ms asio timer loop)",
        reference.idlePercent, bare, "-");
    if (!options.baseline.empty()) {
        row("baseline build: idle CPU, login window shown, % of one core (reference: the same bare loop)",
            baseline.idlePercent, bare, "-");
        row("baseline build: start to login window mapped, ms (reference: the same minimal program)",
            baseline.startMillis, reference.startMillis, "-");
        row("baseline build: resident memory, login window shown, MiB (reference: the same minimal program)",
            baseline.rssMib, reference.rssMib, "-");
    }
    XCloseDisplay(display);
    return 0;
}
