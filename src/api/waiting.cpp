#include "api/waiting.h"

#include "api/answer.h"

#include <string>
#include <utility>

namespace api {

namespace {

struct WaitState {
    std::function<void()> while_waiting;
    std::function<void(bool)> busy;
    std::function<void(WaitPhase)> phase;
    int spans = 0;
    WaitKind kind = WaitKind::HoldsKeypad;
    bool transferring = false;
};

WaitState& wait_state() {
    static WaitState state;
    return state;
}

} // namespace

void set_while_waiting(std::function<void()> hook) {
    wait_state().while_waiting = std::move(hook);
}

void set_busy_observer(std::function<void(bool busy)> observer) {
    wait_state().busy = std::move(observer);
}

void set_wait_phase_observer(std::function<void(WaitPhase)> observer) {
    wait_state().phase = std::move(observer);
}

WaitSpan::WaitSpan(WaitKind kind) {
    WaitState& state = wait_state();
    if (state.spans++ > 0)
        return;
    state.kind = kind;
    if (state.busy)
        state.busy(true);
}

WaitSpan::~WaitSpan() {
    WaitState& state = wait_state();
    if (--state.spans > 0)
        return;
    if (state.busy)
        state.busy(false);
    state.kind = WaitKind::HoldsKeypad;
}

WaitKind current_wait_kind() {
    return wait_state().kind;
}

void announce_wait_phase(WaitPhase phase) {
    const WaitState& state = wait_state();
    if (state.spans > 0 && state.phase)
        state.phase(phase);
}

bool transfer_waiting() {
    return wait_state().transferring;
}

namespace curl {

CURLcode run_transfer(const Library& lib, CURLM* multi, CURL* easy,
                      const std::function<void()>& while_waiting, std::chrono::milliseconds slice) {
    WaitState& state = wait_state();
    if (state.transferring)
        throw RequestFailure("another request is waiting on this thread");
    if (const CURLMcode added = lib.multi_add_handle(multi, easy); added != CURLM_OK)
        throw RequestFailure(std::string("curl_multi_add_handle: ") + lib.multi_strerror(added));
    // The handle leaves the multi handle however the wait ends (a hook may throw): the next request
    // adds it again, and curl refuses a handle that is still in.
    struct InTransfer {
        const Library& lib;
        CURLM* multi;
        CURL* easy;
        bool& transferring;
        ~InTransfer() {
            lib.multi_remove_handle(multi, easy);
            transferring = false;
        }
    } in_transfer{lib, multi, easy, state.transferring};
    state.transferring = true;

    using Steady = std::chrono::steady_clock;
    Steady::time_point last = Steady::now();
    // Without a hook the poll only needs to come back for curl's own time-outs, which it caps itself.
    const int poll_ms = while_waiting ? static_cast<int>(slice.count()) : 1000;
    for (;;) {
        int running = 0;
        if (lib.multi_perform(multi, &running) != CURLM_OK)
            return CURLE_FAILED_INIT;
        int left = 0;
        while (CURLMsg* message = lib.multi_info_read(multi, &left))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                return message->data.result;
        if (running == 0)
            return CURLE_FAILED_INIT; // curl says it is done without saying how: nothing to trust
        lib.multi_poll(multi, nullptr, 0, poll_ms, nullptr);
        // Answers that come at once never see the hook: only a wait that staff could notice does.
        if (while_waiting && Steady::now() - last >= slice) {
            while_waiting();
            last = Steady::now();
        }
    }
}

} // namespace curl

const std::function<void()>& while_waiting_hook() {
    return wait_state().while_waiting;
}

} // namespace api
