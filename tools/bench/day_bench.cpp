// A day at the till: four assistant windows (a stamp and a point store typing numbers by hand, a
// stamp and a point store confirming on the customer tablet) work through a store's day on the
// program's own pump, driven through their keys, against a primary and a backup fake server that
// lose answers, answer 500, answer slowly or late, stand behind a gateway that answers 502, 503 or
// 504 (after the server made the change, or before passing it on) and, for a while, are gone (the
// primary), answer 201 or refuse with 409, stand behind a gateway that lost its origin (520, 524),
// hold a change and apply it 14 s or 4 minutes later, or answer a tablet's polls 500, 404 or not at
// all. The store's other tills save for the same customers, now and then the same figure within the
// same second; the servers' clocks are off by minutes and write their times in another zone, or in
// none, and the history's clock may be 8 s off the host that writes the "Date" header; the journal's
// file now and then cannot grow while a row closes; the hand tills' program is now and then killed
// mid-saving and started again. After the day the servers answer well for a settling period, and the
// journals are read at the end of the day and after it.
// Prints, at the start and the end of the day, the process's resident memory, its open descriptors,
// the tasks held for their owners and the windows alive, and how often each distinct request
// reached each server. Each window keeps its day's journal; against what the fake servers applied,
// the bench prints the changes made twice, how many of them the journal found, the rows it judged
// wrongly and those left unknown, the genuine savings the program cancelled or proposed to cancel,
// the rows left unknown at the end and how many of them were settled later, and the time from the
// send key to the status line on a saving by hand with the journal against the same savings sent
// again without it. Figures only; nothing fails on them.
//   day_bench [--scale N] [--till-zone ZONE] [--show-wrong]
//     --scale N         the day divided by N, for a first look
//     --till-zone ZONE  the tills' time zone (default Asia/Seoul)
//     --show-wrong      each row judged wrongly on the error stream, with what its operation met
#include "api/server_request.h"
#include "base/settings.h"
#include "base/timing.h"
#include "counter/journal_keeping.h"
#include "day_store.h"
#include "journal/journal.h"
#include "process_figures.h"
#include "support/fake_server.h"
#include "tidewheel/tidewheel.h"
#include "windows/assist_main_window.h"
#include "windows/list_window.h"
#include "windows/message_boxes.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <optional>
#include <random>

namespace {

bool g_showWrong = false; // --show-wrong

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The program's seams, shortened by day::kTimeScale (100) so that the day takes minutes: a tablet
// saving polls every 20 ms instead of 2 s (still 30 answers before it gives up), a request gives up
// after 300 ms instead of 30 s, a change's first send after 120 ms instead of 12 s, and so on.
// Every wait of the program that the day depends on is shortened here, and only here.
base::Timing shortened_timing() {
    const auto bench = [](std::chrono::milliseconds dayTime) { return day::bench_time(dayTime); };
    base::Timing timing = base::timing();
    timing.connectTimeout = 500ms; // a refused connection fails at once; nothing on loopback waits
    timing.requestTimeout = bench(30s);
    timing.pollInterval = bench(2s);
    timing.changeBudget = bench(timing.changeBudget);
    timing.changeAttempt = bench(timing.changeAttempt);
    // The later look-ups: one late-copy look-up, or a settling task's, whichever the program has.
    [&](auto& t) {
        if constexpr (requires { t.lateCopyDelay; })
            t.lateCopyDelay = bench(t.lateCopyDelay);
        if constexpr (requires { t.settleInterval; })
            t.settleInterval = bench(t.settleInterval);
        if constexpr (requires { t.settleAttempt; })
            t.settleAttempt = bench(t.settleAttempt);
    }(timing);
    return timing;
}
constexpr auto kSlowAnswer = 60ms;  // within the first send's attempt
constexpr auto kLateAnswer = 400ms; // past the request's time-out
// After the day, the servers answer well for this long (a quarter of an hour of a day at the till),
// so that what the program settles later can be seen.
constexpr auto kSettlingPeriod = day::bench_time(15min);
// The journal's file cannot grow now and then only in the last tenth of the day: a journal that
// turns itself off would leave the rest of the day without rows to judge.
constexpr double kJournalFaultsFrom = 0.9;
constexpr auto kPace = 1ms; // between two operations of one till
// The primary is gone while this share of the day's operations is being done.
constexpr double kOutageFrom = 0.45;
constexpr double kOutageTo = 0.55;
constexpr int kMorningDivisor = 30;
// Every this many operations of a hand till, the program is killed mid-saving.
constexpr int kKillEvery = 53;

// The servers' clock through the day, in equal parts: as the till's, then off by minutes, then
// writing universal or Korean time with its offset.
const day::ServerClock kClocks[] = {{0min, day::Zone::Naive},          {10min, day::Zone::Naive},
                                    {-10min, day::Zone::Naive},        {0min, day::Zone::Utc},
                                    {0min, day::Zone::Seoul},          {3min, day::Zone::Utc},
                                    {0min, day::Zone::NaiveElsewhere}, {0min, day::Zone::Utc, 8s},
                                    {0min, day::Zone::Utc, -8s}};

// Questions the program put to staff away from a history window (all answered Yes).
long g_questions = 0;
bool g_atHistoryWindow = false;

// The journal's file may not grow for a moment: a limit on the size of the files the process writes,
// which binds root as well (a file's mode would not). The journal empties its log after each row it
// closes, so the next write must grow it.
rlimit g_fileLimit{};
long g_journalFaults = 0;
void limit_file_size() {
    rlimit none = g_fileLimit;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
    ++g_journalFaults;
}
void lift_file_limit() {
    ::setrlimit(RLIMIT_FSIZE, &g_fileLimit);
}

enum class Kind {
    HandStamp,
    HandPoint,
    PointUse,
    TabletStamp,
    TabletPoint,
    CouponLookUp,
    StampLookUp,
    PointLookUp
};

// What staff see at the end of an operation.
// DoubleCancelledShown: the journal's check found a saving made twice (this one or an earlier one)
// and staff's Yes cancelled it; its status line replaces the saving's own.
// Killed: the program was killed mid-saving and started again.
enum Outcome {
    Done,
    FailureBox,
    NoAnswer,
    TimedOut,
    Failed,
    NeitherServer,
    DoubleCancelledShown,
    Killed,
    kOutcomes
};

struct Tally {
    std::array<long, kOutcomes> of{};
    long total() const { return std::accumulate(of.begin(), of.end(), 0L); }
};

struct Till {
    const char* name;
    nlohmann::json record;
    std::vector<std::pair<Kind, int>> dayPlan; // kinds and how many of each in a day
    int index = 0;
    QString token{};
    std::unique_ptr<QWidget> widget{};
    std::unique_ptr<windows::AssistMainWindow> window{};
    int operation = 0;
    std::shared_ptr<journal::Journal> journal{}; // kept past the run without it
    std::filesystem::path journalFile{};
    // What each hand operation met, by the masked number it was for: the fault (or the kill) and the
    // servers' clock.
    std::map<std::string, std::pair<std::string, std::string>> metBy{};
};

// A saving by hand of the day, timed from its send key until the status line could show.
struct Timed {
    Till* till;
    int operation;
    Kind kind;
    bool primaryGone; // sent during the outage
    double ms;
};

// The journal's verdicts against what the fake servers applied (the whole run with the journal,
// morning included), read at one moment.
struct JournalFigures {
    long twice = 0;             // savings by hand the servers applied twice or more
    long found = 0;             // of them, reported by a row (reports_second_copy)
    long cancelledAtServer = 0; // of them, every extra one cancelled on the servers
    long twiceUses = 0;         // point uses the servers applied twice or more
    long usesFound = 0;         // of them, reported by a row
    // Rows of savings by hand and point uses judged wrongly: done of a change made never, or twice
    // without saying so; double of one made once or never; not made (not_done, refused, not_sent) of
    // one made.
    long wrongDone = 0;
    long wrongDouble = 0;
    long wrongNotMade = 0;
    long madeWithoutRow = 0; // changes by hand the servers made that no row of the till's journal holds
    long refused409 = 0;     // rows refused with 409
    long reasonKept = 0;     // of them, the server's reason in the row's detail
    day::ProgramCancels cancels{};
    long questions = 0;
    // Unknown rows of savings by hand and point uses, by what their operation met (one row's detail
    // as an example).
    std::map<std::string, std::pair<long, std::string>> unknownBy{};
    // The wrong rows (done, double, not made) and the changes made twice and not reported, by the
    // fault their operation met and by the servers' clock then.
    std::map<std::string, std::array<long, 4>> wrongByFault{}, wrongByClock{};
    long unknownSavings = 0; // unknown rows: savings by hand
    long unknownUses = 0;    // point uses
    long unknownCancels = 0; // stamp and point cancels from the history windows
    long unknownCoupons = 0; // coupon uses
    long unknownTablet = 0;  // tablet savings
    long waitingTablet = 0;  // tablet rows still waiting
    long rows = 0;
};

// Of the rows unknown at the end of the day, those settled by the end of the settling period, and
// of the settled rows of savings by hand and point uses, those settled wrongly.
struct Settling {
    long unknownAtEnd = 0;
    long settled = 0;
    long settledWrongly = 0;
    long waitingAtEnd = 0; // tablet rows waiting at the end, and settled since
    long waitingSettled = 0;
};

// Each till's rows of the run, newest first, read back from its journal's file.
using Reading = std::vector<std::vector<journal::Row>>;

// Whether a row tells staff that the servers hold its change more than once: a double, or a change
// whose server ids or detail name more than one history entry, or whose detail names a late copy, a
// second deduction or more copies than were sent. The words a program uses for these are read here
// and nowhere else.
bool reports_second_copy(const journal::Row& row) {
    if (row.outcome == journal::Outcome::Double || row.outcome == journal::Outcome::DoubleCancelled)
        return true;
    const auto ids = [](const std::string& text) {
        std::size_t count = 0;
        for (std::size_t at = text.find("id="); at != std::string::npos; at = text.find("id=", at + 3))
            count += at == 0 || text[at - 1] == ' ';
        return count;
    };
    const auto says = [&](const char* words) { return row.detail.find(words) != std::string::npos; };
    return ids(row.server_ids) >= 2 || ids(row.detail) >= 2 || says("늦게") || says("두 번") ||
           says("더 있음");
}

nlohmann::json store_record(bool posUse, int savingMethod, const char* savingWay) {
    return {{"pos_use", posUse},
            {"saving_method", savingMethod},
            {"saving_way", savingWay},
            {"min_use_point", 100},
            {"max_use_point", 30000},
            {"home_button_use", false},
            {"tablet_division", std::string(base::settings().tablet_division)},
            {"status", "n"},
            {"account", 1}};
}

// A day's operations of a till, the kinds mixed as they come at a till; the same every run.
std::vector<Kind> mixed(const std::vector<std::pair<Kind, int>>& plan, int divisor, unsigned seed) {
    std::vector<Kind> kinds;
    for (const auto& [kind, count] : plan)
        kinds.insert(kinds.end(), std::size_t(std::max(1, count / divisor)), kind);
    std::shuffle(kinds.begin(), kinds.end(), std::mt19937(seed));
    return kinds;
}

// Counts lines and keeps nothing: the program's diagnostics are not what is measured, and keeping
// them would grow the memory that is.
class LineCounter : public std::streambuf {
public:
    long lines = 0;

protected:
    int overflow(int c) override {
        lines += c == '\n';
        return c == traits_type::eof() ? 0 : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        lines += std::count(s, s + n, '\n');
        return n;
    }
};

struct Snapshot {
    double residentMiB = 0;
    int descriptors = 0;        // the servers' own sockets left out
    int toPrimary = 0;          // of them, connections to the primary
    int toBackup = 0;           // and to the backup
    std::size_t tasks = 0;      // held in the owners' sets
    std::size_t endedTasks = 0; // of them, tasks that have ended
    int windows = 0;            // top-level widgets alive
};

class Day {
public:
    Day(tidewheel::TidewheelApp& app, testsupport::FakeServer& primary, testsupport::FakeServer& backup,
        day::Store& store, int divisor)
        : m_app(app)
        , m_primary(primary)
        , m_backup(backup)
        , m_store(store)
        , m_divisor(divisor) {}

    std::vector<Till> tills;
    std::string tillZone;
    std::map<Kind, Tally> tallies;
    Snapshot start, end;
    double daySeconds = 0;
    double outageSeconds = 0;
    long outageOperations = 0;
    day::DeliveryFigures deliveries;
    JournalFigures journalFigures; // at the end of the day
    JournalFigures laterFigures;   // after the settling period
    Settling settling;
    long journalFaults = 0; // moments the journal's file could not grow, in the day
    std::vector<Timed> withJournal;
    std::vector<double> withoutJournal; // the same savings, in the same order, sent again
    // The lines written by the program, counted up to the end of the day (not the run without the
    // journal after it).
    const LineCounter* outCounter = nullptr;
    const LineCounter* errCounter = nullptr;
    long outLines = 0, errLines = 0;

    // One journal file per window, as each till's program keeps its own in its own folder: a file
    // shared by the four windows would have one till check, and cancel, another's savings under its
    // own login.
    void open(Till& till, const std::filesystem::path& journalFolder) {
        till.index = m_store.add_till(std::string("day-") + till.name, till.record);
        till.token = QString::fromStdString(std::string("day-") + till.name);
        till.journalFile = journalFolder / (std::string(till.name) + ".journal");
        start_program(till, -1);
        m_store.end(till.index, -1);
    }

    // The till's program starts: its window, its journal, its check of the rows left open.
    void start_program(Till& till, int operation) {
        m_store.begin(till.index, operation, day::Fault::None);
        counter::journal_path() = till.journalFile;
        till.widget = std::make_unique<QWidget>();
        till.window = std::make_unique<windows::AssistMainWindow>(m_app.loop, till.token, till.widget.get());
        till.journal = till.window->dayJournal;
        till.widget->show();
    }

    loop::TaskBody run() {
        try {
            // A short morning first, so that what is allocated once (fonts, styles, the first list
            // window, the connections to both servers) is not counted as the day's growth. It is
            // the same whatever the scale, and long enough to meet every fault once.
            co_await phase(kMorningDivisor, false);
            start = co_await settled();
            m_tallyDay = true;
            const auto begun = Clock::now();
            co_await phase(m_divisor, true);
            daySeconds = std::chrono::duration<double>(Clock::now() - begun).count();
            end = co_await settled();
            journalFaults = g_journalFaults;
            const Reading atEnd = read_journals();
            journalFigures.cancels = m_store.program_cancels();
            const long questionsAtEnd = g_questions;
            co_await settlingPeriod();
            const Reading later = read_journals();
            deliveries = m_store.figures();
            outLines = outCounter ? outCounter->lines : 0;
            errLines = errCounter ? errCounter->lines : 0;
            // Both readings against what the servers finally hold, held copies applied.
            const auto applied = m_store.applied_changes();
            const auto cancelsAtEnd = journalFigures.cancels;
            journalFigures = judge(atEnd, applied);
            journalFigures.cancels = cancelsAtEnd;
            journalFigures.questions = questionsAtEnd;
            laterFigures = judge(later, applied);
            laterFigures.cancels = m_store.program_cancels();
            laterFigures.questions = g_questions;
            settling = settling_of(atEnd, later, applied);
            m_tallyDay = false;
            co_await withoutTheJournal();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "day_bench: the day broke off: %s\n", e.what());
        }
        m_app.ExitMainLoop();
    }

private:
    tidewheel::TidewheelApp& m_app;
    testsupport::FakeServer& m_primary;
    testsupport::FakeServer& m_backup;
    day::Store& m_store;
    int m_divisor;
    static constexpr int kSettling = 1 << 30; // the store's operation number of the settling period
    bool m_tallyDay = false;
    bool m_pressing = false; // a till's keys are being pressed
    long m_done = 0;
    long m_planned = 0;
    bool m_primaryGone = false;
    std::time_t m_began = std::time(nullptr);

    static long& unknown_of(JournalFigures& f, journal::Kind kind) {
        switch (kind) {
        case journal::Kind::StampSaving:
        case journal::Kind::PointSaving:
            return f.unknownSavings;
        case journal::Kind::PointUse:
            return f.unknownUses;
        case journal::Kind::CouponUse:
            return f.unknownCoupons;
        case journal::Kind::StampCancel:
        case journal::Kind::PointCancel:
            return f.unknownCancels;
        case journal::Kind::TabletStamp:
        case journal::Kind::TabletPoint:
            break;
        }
        return f.unknownTablet;
    }

    static void add(std::map<std::string, std::array<long, 4>>& by, const std::string& what,
                    const std::array<long, 4>& counts) {
        if (std::none_of(counts.begin(), counts.end(), [](long c) { return c > 0; }))
            return;
        auto& sum = by[what];
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += counts[i];
    }

    // Every local date the run touched (it may pass midnight).
    std::vector<std::tm> run_dates() const {
        std::vector<std::tm> dates;
        for (const std::time_t t : {m_began, std::time(nullptr)}) {
            std::tm local{};
            localtime_r(&t, &local);
            if (dates.empty() || dates.back().tm_yday != local.tm_yday)
                dates.push_back(local);
        }
        return dates;
    }

    // From the files, as a reader would: a journal that turned itself off still holds what it wrote.
    Reading read_journals() const {
        Reading reading;
        for (const Till& till : tills) {
            auto& rows = reading.emplace_back();
            const journal::Journal file(till.journalFile, {}, journal::Journal::Access::Read);
            for (const std::tm& date : run_dates())
                for (journal::Row& row : file.day(date.tm_year + 1900, date.tm_mon + 1, date.tm_mday))
                    rows.push_back(std::move(row));
        }
        return reading;
    }

    using Key = std::tuple<int, journal::Kind, std::string, long long>; // till, kind, masked phone, figure

    static std::map<Key, const day::AppliedChange*> by_key(const std::vector<day::AppliedChange>& applied) {
        const auto kind_of = [](day::Change c) {
            return c == day::Change::StampSaving   ? journal::Kind::StampSaving
                   : c == day::Change::PointSaving ? journal::Kind::PointSaving
                                                   : journal::Kind::PointUse;
        };
        std::map<Key, const day::AppliedChange*> servers;
        for (const day::AppliedChange& c : applied)
            servers[{c.till, kind_of(c.change), journal::mask_phone(c.phone), c.figure}] = &c;
        return servers;
    }

    static bool by_hand(journal::Kind kind) {
        return kind == journal::Kind::StampSaving || kind == journal::Kind::PointSaving ||
               kind == journal::Kind::PointUse;
    }

    // Whether a row of a change by hand is judged wrongly, against what the servers finally hold:
    // done / double / not made.
    static std::array<long, 4> wrong_row(const journal::Row& row, int times, bool reported) {
        using O = journal::Outcome;
        const O o = row.outcome;
        return {o == O::Done && (times == 0 || (times >= 2 && !reported)),
                (o == O::Double || o == O::DoubleCancelled) && times < 2,
                (o == O::NotDone || o == O::Refused || o == O::NotSent) && times > 0, 0};
    }

    JournalFigures judge(const Reading& reading, const std::vector<day::AppliedChange>& applied) const {
        const auto servers = by_key(applied);
        JournalFigures f;
        std::map<Key, std::vector<const journal::Row*>> rowsOf;
        for (std::size_t t = 0; t < tills.size(); ++t) {
            const Till& till = tills[t];
            for (const journal::Row& row : reading[t]) {
                ++f.rows;
                const auto met = till.metBy.find(row.phone_masked);
                const auto [fault, clock] =
                    met == till.metBy.end() ? std::pair<std::string, std::string>{"?", "?"} : met->second;
                if (row.outcome == journal::Outcome::Unknown) {
                    ++unknown_of(f, row.kind);
                    if (by_hand(row.kind)) {
                        auto& [count, example] =
                            f.unknownBy[std::string(journal::kind_word(row.kind)) + ", met " + fault];
                        ++count;
                        example = row.detail;
                    }
                }
                f.waitingTablet += row.outcome == journal::Outcome::Waiting;
                if (row.status == 409) {
                    ++f.refused409;
                    f.reasonKept += row.detail.find(day::kRefusalReason) != std::string::npos;
                }
                if (by_hand(row.kind))
                    rowsOf[{till.index, row.kind, row.phone_masked, row.figure}].push_back(&row);
            }
        }
        for (const auto& [key, rows] : rowsOf) {
            const auto it = servers.find(key);
            const int times = it == servers.end() ? 0 : it->second->applied;
            const bool reported = std::any_of(rows.begin(), rows.end(),
                                              [](const journal::Row* r) { return reports_second_copy(*r); });
            const auto& metBy = tills[std::size_t(std::get<0>(key))].metBy;
            const auto met = metBy.find(std::get<2>(key));
            for (const journal::Row* row : rows) {
                const auto wrong = wrong_row(*row, times, reported);
                if (g_showWrong && (wrong[0] || wrong[1] || wrong[2]))
                    std::fprintf(stderr,
                                 "wrong row: till %d, %s %s, figure %lld, made %d times, reported %d: "
                                 "outcome %s, status %d, detail \"%s\", met %s, clock %s\n",
                                 std::get<0>(key), std::string(journal::kind_word(row->kind)).c_str(),
                                 std::get<2>(key).c_str(), std::get<3>(key), times, int(reported),
                                 std::string(journal::outcome_word(row->outcome)).c_str(),
                                 row->status.value_or(-1), row->detail.c_str(),
                                 met == metBy.end() ? "?" : met->second.first.c_str(),
                                 met == metBy.end() ? "?" : met->second.second.c_str());
                f.wrongDone += wrong[0];
                f.wrongDouble += wrong[1];
                f.wrongNotMade += wrong[2];
                add(f.wrongByFault, met == metBy.end() ? "?" : met->second.first, wrong);
                add(f.wrongByClock, met == metBy.end() ? "?" : met->second.second, wrong);
            }
        }
        for (const auto& [key, s] : servers) {
            const auto rows = rowsOf.find(key);
            f.madeWithoutRow += s->applied > 0 && rows == rowsOf.end();
            if (s->applied < 2)
                continue;
            const bool found = rows != rowsOf.end() &&
                               std::any_of(rows->second.begin(), rows->second.end(),
                                           [](const journal::Row* r) { return reports_second_copy(*r); });
            if (s->change == day::Change::PointUse) {
                ++f.twiceUses;
                f.usesFound += found;
            } else {
                ++f.twice;
                f.found += found;
                f.cancelledAtServer += s->cancelled >= s->applied - 1;
            }
            const auto& metBy = tills[std::size_t(s->till)].metBy;
            if (const auto met = metBy.find(std::get<2>(key)); met != metBy.end() && !found) {
                add(f.wrongByFault, met->second.first, {0, 0, 0, 1});
                add(f.wrongByClock, met->second.second, {0, 0, 0, 1});
            }
        }
        return f;
    }

    // The rows unknown (or waiting) at the end, found again by their id after the settling period.
    Settling settling_of(const Reading& atEnd, const Reading& later,
                         const std::vector<day::AppliedChange>& applied) const {
        const auto servers = by_key(applied);
        Settling s;
        for (std::size_t t = 0; t < tills.size(); ++t) {
            std::map<std::int64_t, const journal::Row*> now;
            for (const journal::Row& row : later[t])
                now[row.id] = &row;
            for (const journal::Row& row : atEnd[t]) {
                const bool unknown = row.outcome == journal::Outcome::Unknown;
                const bool waiting = row.outcome == journal::Outcome::Waiting;
                if (!unknown && !waiting)
                    continue;
                const auto it = now.find(row.id);
                const bool settled = it != now.end() && it->second->outcome != row.outcome;
                (unknown ? s.unknownAtEnd : s.waitingAtEnd)++;
                (unknown ? s.settled : s.waitingSettled) += settled;
                if (!settled || !unknown || !by_hand(row.kind))
                    continue;
                const auto held = servers.find({tills[t].index, row.kind, row.phone_masked, row.figure});
                const int times = held == servers.end() ? 0 : held->second->applied;
                const auto wrong = wrong_row(*it->second, times, reports_second_copy(*it->second));
                s.settledWrongly += wrong[0] + wrong[1] + wrong[2];
            }
        }
        return s;
    }

    // The servers answer well; the program's own later look-ups may settle what the day left open,
    // and the primary's held copies are applied. Questions that come meanwhile are answered Yes.
    loop::TaskBody settlingPeriod() {
        for (const Till& till : tills)
            m_store.begin(till.index, kSettling, day::Fault::None);
        const auto until = Clock::now() + kSettlingPeriod;
        while (Clock::now() < until || m_store.held_pending() > 0) {
            close_boxes();
            co_await loop::sleep_for(20ms);
        }
        close_boxes();
        for (const Till& till : tills)
            m_store.end(till.index, kSettling);
        m_primary.clear_requests();
        m_backup.clear_requests();
    }

    // The day's savings by hand once more, each with its own fault, phone and figure and the primary
    // gone where it was, with no journal: what the journal costs them is the difference.
    loop::TaskBody withoutTheJournal() {
        for (Till& till : tills)
            till.window->dayJournal.reset();
        bool gone = false;
        for (const Timed& t : withJournal) {
            if (t.primaryGone != gone) {
                if (t.primaryGone)
                    m_primary.stop_listening();
                else
                    m_primary.listen_again();
                gone = t.primaryGone;
            }
            // No journal here to fail a write of.
            const day::Fault fault = day::fault_of(t.operation);
            m_store.begin(t.till->index, t.operation,
                          fault == day::Fault::JournalWrite ? day::Fault::None : fault);
            double ms = 0;
            byHand(*t.till, t.kind, t.operation, &ms);
            close_boxes();
            lift_file_limit();
            m_store.end(t.till->index, t.operation);
            m_primary.clear_requests();
            m_backup.clear_requests();
            withoutJournal.push_back(ms);
            co_await loop::sleep_for(kPace);
        }
        if (gone)
            m_primary.listen_again();
    }

    loop::TaskBody phase(int divisor, bool withOutage) {
        std::vector<loop::TaskPtr> running;
        m_done = 0;
        m_planned = 0;
        for (Till& till : tills) {
            auto kinds = mixed(till.dayPlan, divisor, unsigned(till.index + divisor));
            m_planned += long(kinds.size());
            running.push_back(loop::create_task(m_app.loop, work(till, std::move(kinds))));
        }
        if (withOutage)
            running.push_back(loop::create_task(m_app.loop, outage()));
        while (std::any_of(running.begin(), running.end(), [](const auto& t) { return !t->done(); }))
            co_await loop::sleep_for(10ms);
        for (const auto& t : running)
            if (t->failure())
                std::rethrow_exception(t->failure());
    }

    loop::TaskBody outage() {
        while (m_done < long(kOutageFrom * double(m_planned)))
            co_await loop::sleep_for(2ms);
        m_primary.stop_listening();
        m_primaryGone = true;
        const auto gone = Clock::now();
        const long doneBefore = m_done;
        while (m_done < long(kOutageTo * double(m_planned)))
            co_await loop::sleep_for(2ms);
        m_primary.listen_again();
        m_primaryGone = false;
        outageSeconds = std::chrono::duration<double>(Clock::now() - gone).count();
        outageOperations = m_done - doneBefore;
    }

    // Each till is a program of its own on its own machine; here they share one thread. A program
    // whose request waits on a pump of its own must not have another till's keys pressed inside that
    // wait, as no till's keys reach another's program.
    asio::awaitable<void> turn() {
        while (m_pressing)
            co_await loop::sleep_for(1ms);
    }
    struct Pressing {
        bool& flag;
        explicit Pressing(bool& f)
            : flag(f) {
            flag = true;
        }
        ~Pressing() { flag = false; }
    };

    loop::TaskBody work(Till& till, std::vector<Kind> kinds) {
        for (const Kind kind : kinds) {
            co_await turn();
            const int operation = till.operation++;
            const day::TabletPlan plan{operation % 5 == 4 ? 0 : operation % 7 + 1};
            const bool historyWindow =
                kind == Kind::CouponLookUp || kind == Kind::StampLookUp || kind == Kind::PointLookUp;
            const day::ServerClock clock = kClocks[std::min<std::size_t>(
                std::size(kClocks) - 1,
                std::size_t(m_done * long(std::size(kClocks)) / std::max(1L, m_planned)))];
            m_store.set_server_clock(clock);
            day::Fault fault = day::fault_of(operation);
            if (fault == day::Fault::JournalWrite &&
                !(m_tallyDay && m_done >= long(kJournalFaultsFrom * double(m_planned))))
                fault = day::Fault::None;
            m_store.begin(till.index, operation, fault, plan, historyWindow);
            Outcome outcome = NoAnswer;
            double ms = -1;
            const bool primaryGone = m_primaryGone;
            const bool saving = kind == Kind::HandStamp || kind == Kind::HandPoint;
            const std::string phone = phone_of(till.index, operation).toStdString();
            if (kind == Kind::PointUse || saving)
                till.metBy[journal::mask_phone(phone)] = {std::string(day::fault_name(fault)) +
                                                              (primaryGone ? ", the primary gone" : ""),
                                                          day::clock_name(clock)};
            // The store's other tills save for the same customers, the same figure: a while before
            // this till, or just after it.
            if (saving && (operation % 7 == 1 || operation % 7 == 4))
                m_store.save_elsewhere(phone, kind == Kind::HandStamp, figure_of(kind, operation),
                                       operation % 7 == 1 ? 40s : 4min);
            if (saving && operation % kKillEvery == kKillEvery / 2) {
                const bool taken = operation / kKillEvery % 2 == 0;
                till.metBy[journal::mask_phone(phone)].first =
                    std::string("killed mid-saving, ") +
                    (taken ? "the primary took it" : "before it was sent");
                co_await killAndRestart(till, kind, operation, taken);
                outcome = Killed;
            } else if (kind == Kind::TabletStamp || kind == Kind::TabletPoint) {
                outcome = co_await tabletSaving(*till.window, operation);
            } else {
                const Pressing pressing(m_pressing);
                g_atHistoryWindow = historyWindow;
                outcome = byHand(till, kind, operation, &ms);
                g_atHistoryWindow = false;
            }
            if (saving && operation % 7 == 6)
                m_store.save_elsewhere(phone, kind == Kind::HandStamp, figure_of(kind, operation));
            if (m_tallyDay && ms >= 0)
                withJournal.push_back({&till, operation, kind, primaryGone, ms});
            close_boxes();
            lift_file_limit();
            m_store.end(till.index, operation);
            m_primary.clear_requests(); // the store counts the deliveries; the log would only grow
            m_backup.clear_requests();
            if (m_tallyDay)
                ++tallies[kind].of[outcome];
            ++m_done;
            co_await loop::sleep_for(kPace);
        }
    }

    // The program killed mid-saving, as by a power cut: its row begun, the saving taken by the
    // primary or not sent yet, and, most times, another till saving the same customer the same
    // figure before the program is started again, whose check then meets the open row.
    loop::TaskBody killAndRestart(Till& till, Kind kind, int operation, bool taken) {
        const bool stamps = kind == Kind::HandStamp;
        const std::string phone = phone_of(till.index, operation).toStdString();
        const long long figure = figure_of(kind, operation);
        std::optional<Pressing> pressing(std::in_place, m_pressing);
        if (till.journal)
            till.journal->begin(stamps ? journal::Kind::StampSaving : journal::Kind::PointSaving, phone,
                                figure);
        if (taken)
            m_store.take_unanswered(till.index, stamps, phone, figure);
        till.journal.reset();
        till.window.reset();
        till.widget.reset();
        if (operation / kKillEvery % 3 != 2)
            m_store.save_elsewhere(phone, stamps, figure);
        start_program(till, operation);
        pressing.reset();
        // The check of the open rows runs once the window is up; its question is answered at once.
        co_await loop::sleep_for(30ms);
    }

    asio::awaitable<Snapshot> settled() {
        close_boxes();
        co_await loop::sleep_for(500ms); // released windows and boxes go at the next pumps
        co_return snapshot();
    }

    Snapshot snapshot() const {
        Snapshot s;
        s.residentMiB = bench::resident_mib();
        const auto serverSide = bench::socket_inodes({m_primary.port(), m_backup.port()}, bench::Port::Local);
        s.descriptors = bench::open_descriptors(serverSide);
        s.toPrimary = int(bench::socket_inodes({m_primary.port()}, bench::Port::Remote).size());
        s.toBackup = int(bench::socket_inodes({m_backup.port()}, bench::Port::Remote).size());
        for (const auto& [owner, tasks] : m_app.RunningTasks) {
            s.tasks += tasks.size();
            s.endedTasks += std::size_t(
                std::count_if(tasks.begin(), tasks.end(), [](const auto& t) { return t->done(); }));
        }
        s.windows = int(QApplication::topLevelWidgets().size());
        return s;
    }

    // A question's Yes, whether the box uses the standard button or one of its own with that role.
    static QAbstractButton* yes_of(QMessageBox& box) {
        if (QAbstractButton* yes = box.button(QMessageBox::Yes))
            return yes;
        const auto buttons = box.buttons();
        if (buttons.size() < 2)
            return nullptr;
        for (QAbstractButton* b : buttons)
            if (box.buttonRole(b) == QMessageBox::YesRole || box.buttonRole(b) == QMessageBox::AcceptRole)
                return b;
        return nullptr;
    }

    // A question that comes as a box of its own, not through the program's question seam (see
    // main), is answered Yes here, as staff who answer every question Yes would.
    static void close_boxes() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                if (QAbstractButton* yes = yes_of(*box)) {
                    g_questions += !g_atHistoryWindow;
                    yes->click();
                } else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                    ok->click();
                } else {
                    box->close();
                }
            }
    }

    static bool box_open() {
        const auto widgets = QApplication::topLevelWidgets();
        return std::any_of(widgets.begin(), widgets.end(),
                           [](QWidget* w) { return qobject_cast<QMessageBox*>(w) && w->isVisible(); });
    }

    static void type(windows::AssistMainWindow& w, const QString& digits) {
        QPushButton* keys[] = {w.pushButton_0, w.pushButton_1, w.pushButton_2, w.pushButton_3,
                               w.pushButton_4, w.pushButton_5, w.pushButton_6, w.pushButton_7,
                               w.pushButton_8, w.pushButton_9};
        for (const QChar c : digits)
            keys[c.digitValue()]->click();
    }

    // From whatever the window shows, the expanded keypad of the mode staff want, entry cleared.
    static void open_mode(windows::AssistMainWindow& w, QPushButton* modeButton) {
        if (w.pushSaveButton->text() == QStringLiteral("최소화"))
            w.pushSaveButton->click();
        modeButton->click();
        w.clearButton->click();
    }

    static QString phone_of(int till, int operation) {
        return QStringLiteral("010") + QString::number(10000000 + till * 2000000 + operation);
    }

    static long long figure_of(Kind kind, int operation) {
        return kind == Kind::HandStamp ? operation % 9 + 1 : 1000 + operation % 9000;
    }

    // keyToStatusMs: for a saving, how long its send key held the thread; the status line is
    // painted when it lets go.
    static Outcome byHand(Till& till, Kind kind, int operation, double* keyToStatusMs = nullptr) {
        windows::AssistMainWindow& w = *till.window;
        const QString phone = phone_of(till.index, operation);
        const auto finished = [&](const QString& doneText) {
            if (w.status_label->text().contains(doneText))
                return Done;
            if (w.status_label->text().contains(QStringLiteral("중복 적립을 취소")))
                return DoubleCancelledShown;
            return box_open() ? FailureBox : NoAnswer;
        };
        switch (kind) {
        case Kind::HandStamp:
        case Kind::HandPoint: {
            const bool stamps = kind == Kind::HandStamp;
            open_mode(w, w.pushSaveButton);
            type(w, phone);
            w.sendButton->click();
            type(w, QString::number(figure_of(kind, operation)));
            const auto sent = Clock::now();
            w.sendButton->click();
            if (keyToStatusMs)
                *keyToStatusMs = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            return finished(stamps ? QStringLiteral("스탬프 적립 완료") : QStringLiteral("포인트 적립 완료"));
        }
        case Kind::PointUse:
            open_mode(w, w.pushUseButton);
            type(w, phone);
            w.sendButton->click();
            if (!w.status_label->text().contains(QStringLiteral("잔여포인트")))
                return finished(QStringLiteral("잔여포인트"));
            type(w, QString::number(100 + operation % 900));
            w.sendButton->click();
            return finished(QStringLiteral("정상 사용"));
        case Kind::CouponLookUp:
            open_mode(w, w.pushUseButton);
            type(w, phone);
            return lookUp(
                w.coupon_list, [&] { w.sendButton->click(); }, operation);
        case Kind::StampLookUp:
            open_mode(w, w.pushSaveButton);
            type(w, phone);
            return lookUp(
                w.visit_list, [&] { w.pushUseButton->click(); }, operation);
        case Kind::PointLookUp:
            open_mode(w, w.pushSaveButton);
            type(w, phone);
            return lookUp(
                w.deal_list, [&] { w.pushUseButton->click(); }, operation);
        default:
            return NoAnswer;
        }
    }

    // A look-up opens a list window; every third time staff use or cancel its first entry; then
    // they close it.
    template <class List>
    static Outcome lookUp(const QPointer<List>& latest, const std::function<void()>& press, int operation) {
        const List* before = latest.data();
        press();
        const QPointer<List> list = latest;
        if (!list || list.data() == before)
            return box_open() ? FailureBox : NoAnswer;
        if (operation % 3 == 0)
            if (auto* entry = list->template findChild<QPushButton*>())
                entry->click();
        close_boxes();
        if (list)
            list->close();
        return Done;
    }

    asio::awaitable<Outcome> tabletSaving(windows::AssistMainWindow& w, int operation) {
        if (w.pushSaveButton->text() != QStringLiteral("최소화"))
            w.pushSaveButton->click();
        w.clearButton->click();
        type(w,
             QString::number(w.entry.P_MODE() == "STAMP_SAVE" ? operation % 9 + 1 : 1000 + operation % 9000));
        auto& owned = m_app.RunningTasks[static_cast<const void*>(&w)];
        const auto before = owned;
        {
            const Pressing pressing(m_pressing);
            w.sendButton->click();
        }
        loop::TaskPtr task;
        for (const auto& t : owned)
            if (!before.contains(t))
                task = t;
        const auto deadline = Clock::now() + 30s;
        while (task && !task->done() && Clock::now() < deadline)
            co_await loop::sleep_for(5ms);
        const QString status = w.status_label->text();
        if (!task || !task->done())
            co_return NoAnswer;
        if (task->failure())
            co_return NeitherServer;
        if (w.status_label->styleSheet().contains(QStringLiteral("ff0000")))
            co_return Done;
        if (status.startsWith(QStringLiteral("입력시간내")))
            co_return TimedOut;
        co_return status.contains(QStringLiteral("실패")) ? Failed : NoAnswer;
    }
};

void row(const std::string& measure, const std::string& ours, const std::string& reference,
         const std::string& ratio, const std::string& target) {
    std::printf("| %s | %s | %s | %s | %s |\n", measure.c_str(), ours.c_str(), reference.c_str(),
                ratio.c_str(), target.c_str());
}

std::string fixed(double value, int decimals = 1) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string signed_difference(double value, int decimals = 0) {
    return (value >= 0 ? "+" : "") + fixed(value, decimals);
}

std::string slashed(std::initializer_list<long> values) {
    std::string text;
    for (const long v : values)
        text += (text.empty() ? "" : " / ") + std::to_string(v);
    return text;
}

// Nearest rank: a value some saving actually took.
double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = std::size_t(std::ceil(share * double(values.size())));
    return values[std::min(values.size(), std::max<std::size_t>(rank, 1)) - 1];
}

void print(const Day& d) {
    const auto tally = [&](Kind k) {
        const auto it = d.tallies.find(k);
        return it == d.tallies.end() ? Tally{} : it->second;
    };
    const auto sum = [&](std::initializer_list<Kind> kinds) {
        Tally t;
        for (const Kind k : kinds)
            for (int o = 0; o < kOutcomes; ++o)
                t.of[std::size_t(o)] += tally(k).of[std::size_t(o)];
        return t;
    };
    const Tally hand = sum({Kind::HandStamp, Kind::HandPoint});
    const Tally uses = tally(Kind::PointUse);
    const Tally tablet = sum({Kind::TabletStamp, Kind::TabletPoint});
    const Tally looks = sum({Kind::CouponLookUp, Kind::StampLookUp, Kind::PointLookUp});
    const auto& s = d.start;
    const auto& e = d.end;
    const std::string counts =
        std::to_string(hand.total()) + " hand savings, " + std::to_string(uses.total()) + " point uses, " +
        std::to_string(tablet.total()) + " tablet savings, " + std::to_string(looks.total()) + " look-ups";
    std::string clocks;
    for (const day::ServerClock& c : kClocks)
        clocks += (clocks.empty() ? "" : ", ") + day::clock_name(c);
    row("a day at the till: " + counts +
            ", four windows on the pump, faults mixed in (the program's waits and the faults' 1/" +
            std::to_string(day::kTimeScale) +
            " of a real day's: polls every 20 ms, request time-out 300 ms, a change's first send 120 ms, "
            "the late-copy look-up 1.8 s, held copies applied after 140 ms and 2.4 s, a settling period "
            "of 9 s after the day), the tills in " +
            d.tillZone + ", the servers' clock in turn " + clocks + "; wall time, s",
        fixed(d.daySeconds), "—", "—", "a few minutes");
    const std::string day = "a day at the till";
    row(day + ": resident memory, MiB (reference: the start of the day)", fixed(e.residentMiB, 2),
        fixed(s.residentMiB, 2), signed_difference(e.residentMiB - s.residentMiB, 2) + " MiB",
        "growth ≤ 5 MiB");
    // The connections come and go with the HTTP client's cache of idle connections; the rest is
    // what would show a leak.
    const int otherAtStart = s.descriptors - s.toPrimary - s.toBackup;
    const int otherAtEnd = e.descriptors - e.toPrimary - e.toBackup;
    row(day + ": open descriptors but the connections to the servers (reference: the start)",
        std::to_string(otherAtEnd), std::to_string(otherAtStart),
        signed_difference(otherAtEnd - otherAtStart), "back to the start");
    row(day + ": connections open to the primary / to the backup (reference: the start)",
        slashed({e.toPrimary, e.toBackup}), slashed({s.toPrimary, s.toBackup}), "—", "—");
    row(day + ": tasks held in their owners' sets, of them ended (reference: the start)",
        std::to_string(e.tasks) + ", " + std::to_string(e.endedTasks) + " ended",
        std::to_string(s.tasks) + ", " + std::to_string(s.endedTasks) + " ended",
        signed_difference(double(e.tasks) - double(s.tasks)), "back to the start");
    row(day + ": top-level windows alive (reference: the start)", std::to_string(e.windows),
        std::to_string(s.windows), signed_difference(e.windows - s.windows), "back to the start");
    const day::DeliveryFigures f = d.deliveries;
    row(day + ": distinct requests that save, use or cancel, most deliveries of one at the primary / at the "
              "backup",
        std::to_string(f.changing) + ": " + slashed({f.mostChanging[0], f.mostChanging[1]}), "—", "—",
        "1 / 1");
    row(day + ": distinct look-ups (polls aside), most deliveries of one at the primary / at the backup",
        std::to_string(f.distinct - f.changing) + ": " + slashed({f.mostLookUp[0], f.mostLookUp[1]}), "—",
        "—", "1 / 1");
    row(day + ": requests delivered twice or more at one server, saving, using or cancelling / look-ups",
        slashed({f.twiceChanging, f.twiceLookUp}), "—", "—", "0 / 0");
    row(day + ": requests delivered to both servers (lost or late at the primary, then sent to the backup)",
        std::to_string(f.atBothServers), "—", "—", "—");
    row(day + ": confirmation polls, at either server", std::to_string(f.polls), "—", "—", "—");
    row(day + ": the primary gone, s (operations done meanwhile)",
        fixed(d.outageSeconds) + " (" + std::to_string(d.outageOperations) + ")", "—", "—", "—");
    row(day + ": hand savings and point uses done / failure box / no answer shown / a double cancelled "
              "shown instead / killed mid-saving and started again",
        slashed({hand.of[Done] + uses.of[Done], hand.of[FailureBox] + uses.of[FailureBox],
                 hand.of[NoAnswer] + uses.of[NoAnswer], hand.of[DoubleCancelledShown], hand.of[Killed]}),
        "—", "—", "—");
    row(day + ": tablet savings confirmed / timed out / refused (500) / neither server answered / other",
        slashed({tablet.of[Done], tablet.of[TimedOut], tablet.of[Failed], tablet.of[NeitherServer],
                 tablet.of[NoAnswer]}),
        "—", "—", "—");
    row(day + ": look-ups with a window / failure box / nothing shown",
        slashed({looks.of[Done], looks.of[FailureBox], looks.of[NoAnswer]}), "—", "—", "—");
    const JournalFigures& j = d.journalFigures;
    const JournalFigures& l = d.laterFigures;
    const Settling& st = d.settling;
    row(day + ": faults met on purpose: held changes the primary applied late / polls answered 500, 404 or "
              "not at all / moments the journal's file could not grow",
        slashed({f.heldApplied, f.badPolls, d.journalFaults}), "—", "—", "—");
    const std::string run = "the day's journal (the whole run, morning included)";
    const std::string both = " (at the end of the day; after the settling period)";
    const auto pair = [](std::initializer_list<long> atEnd, std::initializer_list<long> later) {
        return slashed(atEnd) + "; " + slashed(later);
    };
    row(run + ": changes both fake servers applied before their operation ended (held copies of 14 s "
              "included), savings by hand / point uses / tablet requests / cancels and coupon uses",
        slashed({f.twiceHandSavings, f.twicePointUses, f.twiceTabletRequests, f.twiceOther}), "—", "—", "—");
    row(run +
            ": savings by hand / point uses the servers hold twice or more (held copies included), of them "
            "reported by a row (double, double_cancelled, or a late copy named)" +
            both,
        pair({j.twice, j.found, j.twiceUses, j.usesFound}, {l.twice, l.found, l.twiceUses, l.usesFound}), "—",
        "—", "all reported");
    row(run + ": savings by hand held twice with the extra one cancelled on the servers",
        std::to_string(l.cancelledAtServer), "—", "—", "—");
    row(run +
            ": genuine savings cancelled or proposed for cancel (another till's, an earlier day's, or a "
            "till's only copy) / extra copies cancelled / questions put to staff (all answered Yes)" +
            both,
        pair({j.cancels.genuine, j.cancels.extra, j.questions},
             {l.cancels.genuine, l.cancels.extra, l.questions}),
        "—", "—", "0 / — / —");
    row(run + ": changes made twice that the program made and did not report, savings by hand / point uses" +
            both,
        pair({j.twice - j.found, j.twiceUses - j.usesFound}, {l.twice - l.found, l.twiceUses - l.usesFound}),
        "—", "—", "0 / 0");
    row(run +
            ": rows of savings by hand and point uses judged wrongly, done of a change made never (or twice, "
            "unreported) / double of one made once or never / not made (not_done, refused, not_sent) of one "
            "made" +
            both,
        pair({j.wrongDone, j.wrongDouble, j.wrongNotMade}, {l.wrongDone, l.wrongDouble, l.wrongNotMade}), "—",
        "—", "0 / 0 / 0");
    row(run + ": changes by hand the servers made that no row of the till's journal holds" + both,
        pair({j.madeWithoutRow}, {l.madeWithoutRow}), "—", "—", "0");
    row(run + ": rows refused with 409, of them with the server's reason in the row's detail",
        std::to_string(l.refused409) + ", " + std::to_string(l.reasonKept) + " with the reason", "—", "—",
        "all with the reason");
    for (const auto& [by, what] :
         {std::pair{&l.wrongByFault, "the fault"}, std::pair{&l.wrongByClock, "the servers' clock"}})
        for (const auto& [met, counts] : *by)
            row(run + ": by " + what + " (" + met +
                    "), after the settling period: rows judged wrongly, done / double / not made, and "
                    "changes "
                    "made twice and not reported",
                slashed({counts[0], counts[1], counts[2], counts[3]}), "—", "—", "0 / 0 / 0 / 0");
    for (const auto& [met, counted] : j.unknownBy)
        row(run + ": rows unknown at the end of the day, " + met + " (a row's detail: \"" + counted.second +
                "\")",
            std::to_string(counted.first), "—", "—", "only where no server answered the look-up");
    row(run +
            ": rows, of them unknown: savings by hand / point uses / cancels / coupon uses / tablet "
            "savings" +
            both,
        std::to_string(j.rows) + ": " +
            pair({j.unknownSavings, j.unknownUses, j.unknownCancels, j.unknownCoupons, j.unknownTablet},
                 {l.unknownSavings, l.unknownUses, l.unknownCancels, l.unknownCoupons, l.unknownTablet}),
        "—", "—", "—");
    row(run + ": rows unknown at the end of the day, of them settled in the settling period, of those "
              "(savings by hand and point uses) settled wrongly",
        slashed({st.unknownAtEnd, st.settled, st.settledWrongly}), "—", "—", "— / all / 0");
    row(run + ": tablet rows waiting at the end of the day, of them settled since / tablet requests polled "
              "and then left open at the server (neither confirmed while polled nor cancelled)",
        slashed({st.waitingAtEnd, st.waitingSettled, f.tabletLeftOpen}), "—", "—", "0 / 0 / 0");
    std::vector<double> with;
    for (const Timed& t : d.withJournal)
        with.push_back(t.ms);
    for (const auto& [name, share] : {std::pair{"median", 0.5}, std::pair{"p95", 0.95}}) {
        const double ours = percentile(with, share);
        const double reference = percentile(d.withoutJournal, share);
        row(day + ": send key to status line on a saving by hand, " + name + ", ms (" +
                std::to_string(with.size()) +
                " savings; reference: the same savings, faults and outage sent again without the journal)",
            fixed(ours, 2), fixed(reference, 2),
            (reference > 0 ? fixed(ours / reference, 2) + "×" : std::string("—")) + " (" +
                signed_difference(ours - reference, 2) + " ms)" +
                (ours <= 1.1 * reference + 2 ? ", met" : ", not met"),
            "≤ 1.1× + 2 ms");
    }
    row(day + ": lines on standard output / on the error stream (the whole run)",
        slashed({d.outLines, d.errLines}), "—", "—", "—");
}

} // namespace

int main(int argc, char** argv) {
    int divisor = 1;
    std::string tillZone = "Asia/Seoul";
    for (int i = 1; i < argc; ++i)
        g_showWrong = g_showWrong || std::strcmp(argv[i], "--show-wrong") == 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--scale") == 0)
            divisor = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--till-zone") == 0)
            tillZone = argv[i + 1];
    }
    // The tills' zone, before anything reads the local time.
    ::setenv("TZ", tillZone.c_str(), 1);
    ::tzset();
    QApplication qt(argc, argv);
    tidewheel::TidewheelApp app;
    QTemporaryDir workDir; // the windows keep their geometry files in the working directory
    QDir::setCurrent(workDir.path());

    testsupport::FakeServer primary;
    testsupport::FakeServer backup;
    api::set_server_urls({primary.base_url(), backup.base_url()});
    base::set_timing(shortened_timing());
    day::Store store(primary, backup, kSlowAnswer, kLateAnswer);
    ::getrlimit(RLIMIT_FSIZE, &g_fileLimit);
    std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead of ending the process
    store.on_journal_fault(limit_file_size);
    // Staff answer every question with Yes: here the questions the program asks through its seam,
    // in close_boxes those that come as boxes of their own.
    windows::set_answerer([](const QString&, const QString&) {
        g_questions += !g_atHistoryWindow;
        return QMessageBox::Yes;
    });

    LineCounter out, err;
    std::streambuf* console = std::cout.rdbuf(&out);
    std::streambuf* errors = std::cerr.rdbuf(&err);

    Day d(app, primary, backup, store, divisor);
    d.tillZone = tillZone;
    d.outCounter = &out;
    d.errCounter = &err;
    d.tills.push_back({"stamp-hand",
                       store_record(false, 0, "2"),
                       {{Kind::HandStamp, 1000}, {Kind::CouponLookUp, 200}, {Kind::StampLookUp, 150}}});
    d.tills.push_back({"point-hand",
                       store_record(false, 1, "3"),
                       {{Kind::HandPoint, 1000}, {Kind::PointUse, 500}, {Kind::PointLookUp, 150}}});
    d.tills.push_back({"stamp-tablet", store_record(true, 0, "2"), {{Kind::TabletStamp, 150}}});
    d.tills.push_back({"point-tablet", store_record(true, 1, "2"), {{Kind::TabletPoint, 150}}});
    for (Till& till : d.tills)
        d.open(till, std::filesystem::path(workDir.path().toStdString()));

    loop::create_task(app.loop, d.run());
    app.MainLoop();

    std::cout.rdbuf(console);
    std::cerr.rdbuf(errors);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    print(d);
    std::fflush(stdout);
    // The windows' tasks would otherwise outlive the loop's last run; skip the toolkits' teardown.
    // The journals and geometry files go with the folder; _Exit would leave them behind.
    workDir.remove();
    std::_Exit(0);
}
