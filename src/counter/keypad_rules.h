#pragma once
// What the keypad's keys do, free of widgets. Each key name goes to the entry model; the request its
// decision names is made here (requests.h), but for the tablet savings and the coupon list, which
// the window starts on the loop or opens; and what follows an answer is decided here: the entry kept
// for the same send or begun again, a double put to staff, the later look-ups of a change not
// settled asked for. The window paints through KeypadScreen while a key is handled
// (a request holds the thread, so what shows before it must be painted first) and does what the
// returned Followup asks of widgets and of the loop.
#include "counter/entry_model.h"
#include "counter/journal_keeping.h"
#include "counter/requests.h"

#include <QString>

#include <memory>
#include <optional>

namespace journal {
class Journal;
}

namespace counter {

// Where a key's steps are painted, in the order they come.
class KeypadScreen {
public:
    virtual ~KeypadScreen() = default;
    // Captions, entry line and status line of a decision (the status repainted at once when it says).
    virtual void paint(const Decision& d) = 0;
    // A change's "sending" text, painted at once: the request is about to hold the thread.
    virtual void showSending(const QString& text) = 0;
    // What an answer shows: its failure box, then its status line. A change's row is closed only
    // after it: staff read the outcome first.
    virtual void showAnswer(const Shown& shown) = 0;
};

// What the window does after a key, in this order.
struct Followup {
    enum class Start { None, TabletStamps, TabletPoints, Coupons };
    Start start = Start::None; // a tablet saving task on the loop, or the coupon list
    Decision taken;            // the tablet saving's decision: the count the tap took
    // A saving found made twice: the question for staff, whose answer goes to answerDouble().
    std::optional<DoubleFound> question;
    // A change a server may still apply: lookAgain() after each base::timing().settleInterval.
    std::optional<Watch> watch;
    bool dropInput = false; // input that came while a request held the thread is dropped
};

class KeypadRules {
public:
    // The keypad's state: P_MODE, PP_MODE, STAMP_CNT and PHONE_NUMBER are read there.
    EntryModel entry;
    QString token;
    // The day's journal (none: nothing is written); its faults never stop a change.
    std::shared_ptr<journal::Journal> journal;

    // A key by its name: "0".."9", "clear", "del", "cancel" (the tablet request's withdrawal) and
    // "send"; any other name does nothing.
    Followup press(const QString& key, KeypadScreen& screen);

    // Staff's answer to a double: the status line's text when they asked for the cancel.
    std::optional<QString> answerDouble(const DoubleFound& found, bool cancel);
    // Staff are part-way through an entry: a look-up now would hold the keys they type.
    bool typing() const;
    // One later look-up of a change that is not settled yet.
    WatchStep lookAgain(Watch& watch) const;
    // The day's open rows left by an earlier run, to be watched the same way.
    std::vector<Watch> openWatches() const;

private:
    Followup send(const Decision& d, KeypadScreen& screen);
    Followup change(const Decision& d, KeypadScreen& screen);
    Followup cancel(const Decision& d, KeypadScreen& screen);

    // The balance the point look-up read: a use whose answer is lost is found by it.
    std::optional<long long> m_balanceBefore;
};

} // namespace counter
