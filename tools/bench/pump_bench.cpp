// Idle CPU and posted-event latency of the tidewheel pump against a plain QApplication::exec(),
// each measured in a child process of its own so that neither inherits the other's toolkit state.
//
//   pump_bench [--seconds N]     prints one table row per measure (N: idle window, default 10)
#include "stamped_event.h"
#include "tidewheel/tidewheel.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Time for start-up work to die down before the idle window opens; all three children wait this
// long.
constexpr auto kWarmUp = 500ms;
constexpr int kLatencyEvents = 400;

// User plus system time of the whole process, all its threads included.
double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU use between start() and stop() as a share of one core: 0.05 s of CPU over 10 s of wall time
// gives 0.5. Several busy threads can take it above 100.
struct IdleWindow {
    double cpuStart = 0;
    Clock::time_point wallStart;
    double percent = 0;

    void start() {
        cpuStart = cpu_seconds();
        wallStart = Clock::now();
    }
    void stop() {
        const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
        percent = 100.0 * (cpu_seconds() - cpuStart) / wall;
    }
};

// Receives events that another thread posts at uneven gaps, as input arrives from outside.
class LatencyProbe : public QObject {
public:
    // Filled by event() on the probe's own thread, not by the poster; percentile() reorders it.
    std::vector<double> millis;
    // Set this before start(); event() calls it on the probe's thread after the last event.
    std::function<void()> onAllReceived = [] {};

    void start() {
        // Reserved up front so that no reallocation falls into the measured times. start() may run
        // only once per probe, as assigning over a joinable std::thread ends the program.
        millis.reserve(kLatencyEvents);
        m_poster = std::thread([this] {
            // The fixed seed gives the pump and exec children the same sequence of gaps. They run
            // from 2 to 9 ms, so the posts don't fall into step with a regular pump cycle; 400 of
            // them take about 2.2 s.
            std::mt19937 random(7);
            std::uniform_int_distribution<int> gapMicros(2000, 9000);
            for (int i = 0; i < kLatencyEvents; ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(gapMicros(random)));
                // postEvent may be called from any thread and takes ownership of the event. The
                // stamp is taken right before posting, so the latency covers the queue and the
                // wake-up.
                QCoreApplication::postEvent(this, new StampedEvent(Clock::now()));
            }
        });
    }
    // The poster uses this, so it must have finished before the probe goes away.
    ~LatencyProbe() override {
        if (m_poster.joinable())
            m_poster.join();
    }
    // Needs at least one sample. With 400 samples, p = 0.50 picks index 200 and p = 0.99 index
    // 396; the min keeps p = 1 inside the vector.
    double percentile(double p) {
        std::sort(millis.begin(), millis.end());
        return millis[std::min(millis.size() - 1, std::size_t(p * double(millis.size())))];
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != StampedEvent::kType)
            return QObject::event(event);
        millis.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - static_cast<StampedEvent*>(event)->stamp)
                .count());
        // Equality makes the callback fire once, at the 400th event.
        if (millis.size() == kLatencyEvents)
            onAllReceived();
        return true;
    }

private:
    std::thread m_poster;
};

// This line is what run_child parses, so its order (idle, p50, p99) must match the fscanf there,
// and nothing else may be printed to stdout before it.
void print_child_figures(const IdleWindow& idle, LatencyProbe& probe) {
    std::printf("%.4f %.4f %.4f\n", idle.percent, probe.percentile(0.50), probe.percentile(0.99));
}

void show_window(QLabel& window) {
    window.setText("idle");
    window.resize(200, 80);
    window.show();
}

// Runs as a task inside the pump being measured. The references point to locals of run_pump_child,
// which live until MainLoop has returned.
loop::TaskBody pump_scenario(tidewheel::TidewheelApp& app, std::chrono::seconds seconds, IdleWindow& idle,
                             LatencyProbe& probe) {
    co_await loop::sleep_for(kWarmUp);
    idle.start();
    co_await loop::sleep_for(seconds);
    idle.stop();
    bool received = false;
    probe.onAllReceived = [&received] { received = true; };
    // Started only after idle.stop(), so the posting thread's CPU time stays out of the idle
    // figure.
    probe.start();
    // The 20 ms poll only delays the exit; the latencies have been recorded in event() by then.
    while (!received)
        co_await loop::sleep_for(20ms);
    app.ExitMainLoop();
}

int run_pump_child(int argc, char** argv, std::chrono::seconds seconds) {
    QApplication qt(argc, argv);
    QLabel window;
    show_window(window);
    tidewheel::TidewheelApp app;
    IdleWindow idle;
    LatencyProbe probe;
    loop::create_task(app.loop, pump_scenario(app, seconds, idle, probe));
    app.MainLoop();
    print_child_figures(idle, probe);
    return 0;
}

// Goes through the same steps as pump_scenario, but with Qt timers in place of a coroutine, so
// that the two children differ in their loop and not in their load.
int run_exec_child(int argc, char** argv, std::chrono::seconds seconds) {
    QApplication qt(argc, argv);
    QLabel window;
    show_window(window);
    IdleWindow idle;
    LatencyProbe probe;
    // Makes exec() return once the last event has arrived.
    probe.onAllReceived = [] { QCoreApplication::quit(); };
    QTimer::singleShot(kWarmUp, [&] {
        idle.start();
        QTimer::singleShot(seconds, [&] {
            idle.stop();
            probe.start();
        });
    });
    qt.exec();
    print_child_figures(idle, probe);
    return 0;
}

// A bare 5 ms asio timer loop, no toolkit: the least that any pump with a 5 ms cycle costs here.
int run_floor_child(std::chrono::seconds seconds) {
    loop::Loop loop;
    IdleWindow idle;
    auto sleeper = [](std::chrono::seconds seconds, IdleWindow& idle) -> loop::TaskBody {
        co_await loop::sleep_for(kWarmUp);
        idle.start();
        const auto end = Clock::now() + seconds;
        asio::steady_timer pause(co_await asio::this_coro::executor);
        while (Clock::now() < end) {
            // Counted from now, so each cycle is 5 ms plus the work done in it: at most about 2000
            // wake-ups in a 10 s window.
            pause.expires_after(5ms);
            co_await pause.async_wait(asio::use_awaitable);
        }
        idle.stop();
    };
    loop::run_until_complete(loop, sleeper(seconds, idle));
    // The zeros fill the two latency places, because run_child requires three numbers.
    std::printf("%.4f 0 0\n", idle.percent);
    return 0;
}

struct Figures {
    double idleCpu = 0, p50 = 0, p99 = 0;
};

bool run_child(const char* self, const char* mode, long seconds, Figures& figures) {
    // Gives, for example, '/path/pump_bench' --child pump --seconds 10 2>/dev/null. The quotes
    // keep a path with spaces in one piece.
    const std::string command = std::string("'") + self + "' --child " + mode + " --seconds " +
                                std::to_string(seconds) + " 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return false;
    const int read = std::fscanf(child, "%lf %lf %lf", &figures.idleCpu, &figures.p50, &figures.p99);
    // pclose stands first so that the child is waited for even when its output couldn't be parsed.
    return pclose(child) == 0 && read == 3;
}

void row(const char* measure, double ours, double reference, const char* target) {
    // A reference of 0 would divide by zero, so the ratio is then printed as 0.00.
    std::printf("| %s | %.2f | %.2f | %.2f | %s |\n", measure, ours, reference,
                reference > 0 ? ours / reference : 0.0, target);
}

} // namespace

int main(int argc, char** argv) {
    long seconds = 10;
    const char* child = nullptr;
    for (int i = 1; i < argc; ++i) {
        // Text that isn't a number reads as 0 and is raised to 1, so the idle window is at least
        // one second long.
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::max(1L, std::strtol(argv[++i], nullptr, 10));
        else if (!std::strcmp(argv[i], "--child") && i + 1 < argc)
            child = argv[++i];
    }
    if (child) {
        // QApplication gets only the program name and doesn't see --child or --seconds.
        int childArgc = 1;
        if (!std::strcmp(child, "floor"))
            return run_floor_child(std::chrono::seconds(seconds));
        if (!std::strcmp(child, "pump"))
            return run_pump_child(childArgc, argv, std::chrono::seconds(seconds));
        // Any mode other than "floor" and "pump" ends up here.
        return run_exec_child(childArgc, argv, std::chrono::seconds(seconds));
    }

    // The children run through a shell, where /proc/self/exe would name the shell.
    char self[4096] = {};
    // readlink writes no terminating zero; the zeroed buffer and the size less one provide it.
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
        std::strncpy(self, argv[0], sizeof self - 1);
    Figures pump, exec, floor;
    // The children run one after another, so they don't compete for the CPU, and the first failure
    // skips the rest. With the default 10 s this takes a little over half a minute.
    if (!run_child(self, "pump", seconds, pump) || !run_child(self, "exec", seconds, exec) ||
        !run_child(self, "floor", seconds, floor)) {
        std::fprintf(stderr, "pump_bench: a measuring child failed (is a display available?)\n");
        return 1;
    }
    const std::string idle = "pump idle CPU, % of one core over " + std::to_string(seconds) +
                             " s, Qt window shown (reference: QApplication::exec)";
    row(idle.c_str(), pump.idleCpu, exec.idleCpu, "<= 0.5");
    const std::string bare =
        "bare 5 ms asio timer loop, no toolkit (floor of a 5 ms pump), % of one core over " +
        std::to_string(seconds) + " s (reference: QApplication::exec)";
    // Here the floor child stands in the "ours" column, still against exec, so this row can be
    // read next to the one above.
    row(bare.c_str(), floor.idleCpu, exec.idleCpu, "-");
    row("posted-event-to-handler latency p50, ms (reference: QApplication::exec)", pump.p50, exec.p50, "-");
    row("posted-event-to-handler latency p99, ms (reference: QApplication::exec)", pump.p99, exec.p99,
        "<= 5.5");
    return 0;
}
