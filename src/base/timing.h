#pragma once
// Every wait of the program in one place: the network time-outs, the tablet savings' polls and the
// assistant's keep-on-top turns. The values below are the program's; tests shorten them here and
// nowhere else.
#include <chrono>

namespace base {

struct Timing {
    // How long one request attempt may take before it counts as a failure to send (and goes to the
    // backup). The connect limit keeps a silent, unreachable primary from freezing the window for
    // minutes; the total limit is far above any real answer of this API, which is small and quick.
    std::chrono::milliseconds connectTimeout{3000};
    std::chrono::milliseconds requestTimeout{30000};
    // A tablet saving polls at once and then after each pause, and cancels its request after this
    // many answers without a confirmation (60 s in all).
    std::chrono::milliseconds pollInterval{2000};
    int pollAnswerLimit = 30;
    // A change with its look-ups and its one send to the backup is done within this budget, so that
    // staff read a final text within about 35 s whatever the servers do; its first send may take at
    // most changeAttempt of it, leaving time to look the change up elsewhere.
    std::chrono::milliseconds changeBudget{35000};
    std::chrono::milliseconds changeAttempt{12000};
    // A change a server took without answering may still be applied: it is looked up again after
    // each pause until settled, and each look-up may hold the keypad at most settleAttempt.
    std::chrono::milliseconds settleInterval{30000};
    std::chrono::milliseconds settleAttempt{3000};
    // Between two turns that put the assistant window back on top.
    std::chrono::milliseconds onTopInterval{5000};
};

const Timing& timing();
void set_timing(const Timing& timing);

} // namespace base
