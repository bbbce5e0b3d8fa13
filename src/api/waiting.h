#pragma once
// What a request does with its thread while it waits on the network, and what it tells about the
// wait. No toolkit here: a GUI sets the hooks (src/windows/wait_display.h sets them for the windows).
#include "api/curl_library.h"

#include <chrono>
#include <functional>

namespace api {

// Called again and again while a request waits on the network, on the request's own thread: first
// once the request has waited kWaitSlice, then at most kWaitSlice apart. A GUI sets one that reads
// its window messages (dropping user input, or leaving it queued), so that its windows repaint and answer the
// desktop while a server is slow. None by default: the request blocks its thread until its end.
// A request started from within the hook is refused as not sent (RequestFailure): one transfer at
// a time per thread, and the hook must not make the wait it serves longer.
inline constexpr std::chrono::milliseconds kWaitSlice{20};
void set_while_waiting(std::function<void()> hook);
const std::function<void()>& while_waiting_hook();

// What a wait is doing, as staff are told.
enum class WaitPhase {
    Sending,         // the request, or the change with its look-ups and its second send
    CheckingBackup,  // the primary took a change and lost its answer: the backup is asked about it
    CheckingPrimary, // the backup took it and lost its answer: the primary is asked about it
};

// Whether staff's keys wait for the request: most requests hold the keypad (what is typed meanwhile
// was meant for the window as it was before the answer); the requests and polls of a task that
// runs beside the keypad do not (what is typed meanwhile is the next entry, taken after them).
enum class WaitKind { HoldsKeypad, Background };

// One wait as staff see it: from the first request of a piece of work to its last (a change with
// its look-ups is one wait, not three). Spans nest; only the outermost one is told to the busy
// observer, with its kind, and each starts in WaitPhase::Sending.
class WaitSpan {
public:
    explicit WaitSpan(WaitKind kind = WaitKind::HoldsKeypad);
    ~WaitSpan();
    WaitSpan(const WaitSpan&) = delete;
    WaitSpan& operator=(const WaitSpan&) = delete;
};

// Told when a wait begins (true) and ends (false). One observer; none by default.
void set_busy_observer(std::function<void(bool busy)> observer);
// Told when a wait moves on to another phase (only inside a span). One observer; none by default.
void set_wait_phase_observer(std::function<void(WaitPhase)> observer);
void announce_wait_phase(WaitPhase phase);

// The kind of the wait going on (of its outermost span); HoldsKeypad when none is.
WaitKind current_wait_kind();

// True while a transfer of this thread is waiting (the hook runs inside it).
bool transfer_waiting();

namespace curl {

// Runs the transfer of `easy` on `multi` to its end and returns its result, calling while_waiting
// (when set) as set_while_waiting describes. Throws RequestFailure, before anything is sent, when a
// transfer is already waiting on this thread or the multi handle refuses the easy one.
CURLcode run_transfer(const Library& lib, CURLM* multi, CURL* easy,
                      const std::function<void()>& while_waiting,
                      std::chrono::milliseconds slice = kWaitSlice);

} // namespace curl
} // namespace api
