/*
 * Runs one keypad key from name to result. press() lets the entry model decide, paints that
 * decision, and send() makes the request it names or leaves it to the window through the returned
 * Followup. Changes and withdrawals are made in place, so their Followup asks for waiting input to
 * be dropped. A point look-up leaves its balance in m_balanceBefore, which the next point use
 * reads, so the look-up has to come first.
 */
#include "counter/keypad_rules.h"

#include "counter/no_answer.h"

namespace counter {

Followup KeypadRules::press(const QString& key, KeypadScreen& screen) {
    const Decision d = entry.key(key);
    // Painted before its request: the request holds the thread until its answer.
    screen.paint(d);
    return send(d, screen);
}

Followup KeypadRules::send(const Decision& d, KeypadScreen& screen) {
    Followup next;
    switch (d.request) {
    case Request::TabletStampSaving:
    case Request::TabletPointSaving:
        // Nothing is requested here, so dropInput stays false and the decision is copied out for
        // the task that starts later.
        next.start = d.request == Request::TabletStampSaving ? Followup::Start::TabletStamps
                                                             : Followup::Start::TabletPoints;
        next.taken = d;
        return next;
    case Request::StampSaving:
    case Request::PointSaving:
    case Request::PointUsing:
        return change(d, screen);
    case Request::PointInfo: {
        const PointLookup found = point_use_lookup(token.toStdString(), d);
        if (found.customer)
            screen.paint(entry.customerFound(*found.customer, found.balance));
        // Set outside the if, so each look-up replaces the former balance even when no customer
        // came back.
        m_balanceBefore = found.balance;
        screen.showAnswer(found.shown);
        next.dropInput = true;
        return next;
    }
    case Request::Coupons:
        next.start = Followup::Start::Coupons;
        next.dropInput = true;
        return next;
    case Request::CancelStampRequest:
    case Request::CancelPointRequest:
        return cancel(d, screen);
    case Request::None:
        break;
    }
    return next;
}

// A hand saving or a point use: its answer shown, the entry begun again unless the change was not
// made (the same send makes it), then its row closed and what may follow it decided.
Followup KeypadRules::change(const Decision& d, KeypadScreen& screen) {
    // The Decision stays unchanged throughout, so kind, phone and count still describe what was
    // sent after the entry has begun again.
    const std::string tok = token.toStdString();
    const bool use = d.request == Request::PointUsing;
    screen.showSending(counter::sending_text(use ? counter::Flow::PointUse : counter::Flow::Saving));
    const Shown shown = d.request == Request::StampSaving ? stamp_saving(tok, d, journal.get())
                        : use ? point_using(tok, d, m_balanceBefore, journal.get())
                              : point_saving(tok, d, entry.rules().pointsTyped, journal.get());
    screen.showAnswer(shown);
    if (!shown.keepsEntry())
        screen.paint(use ? entry.pointUseEnded() : entry.handSavingEnded());
    shown.record();

    Followup next;
    next.dropInput = true;
    // Must pick by the same conditions as the call above, or the double search and the watch would
    // look for another kind of change.
    const journal::Kind kind = d.request == Request::StampSaving ? journal::Kind::StampSaving
                               : use                             ? journal::Kind::PointUse
                                                                 : journal::Kind::PointSaving;
    const std::string phone = d.phone.toStdString();
    // Without an outcome, question and watch both stay empty.
    if (const auto* outcome = shown.change.get()) {
        next.question = double_of(*outcome, kind, phone);
        // Only a use passes the balance: m_balanceBefore may still hold a figure from an earlier
        // look-up that says nothing about a saving.
        next.watch = watch_of(*outcome, kind, phone, d.count, use ? m_balanceBefore : std::nullopt);
    }
    return next;
}

Followup KeypadRules::cancel(const Decision& d, KeypadScreen& screen) {
    const CancelResult result = cancel_tablet_request(token.toStdString(), d, journal.get());
    Decision shown = result.reach == Reach::Answered ? entry.cancelAnswered(result.done)
                                                     : entry.cancelNotAnswered(result.noAnswer);
    // The reason is added to a status text that exists; a decision without one is painted as it
    // is.
    if (result.refusal && shown.status)
        shown.status = counter::with_refusal_reason(*shown.status, result.refusal);
    screen.paint(shown);
    Followup next;
    next.dropInput = true;
    return next;
}

// The answer is passed on for a refusal too; only then is nothing returned, so the status line has
// no new text.
std::optional<QString> KeypadRules::answerDouble(const DoubleFound& found, bool cancel) {
    const bool cancelled = answer_double(journal.get(), found, cancel, token.toStdString());
    if (!cancel)
        return std::nullopt;
    return cancelled ? QStringLiteral("중복 적립을 취소했습니다.")
                     : QStringLiteral("중복 적립을 취소하지 못했습니다.\n적립내역에서 확인해 주세요.");
}

bool KeypadRules::typing() const {
    // Three characters do not count as typing: "010" gives false, "0101" gives true. A count other
    // than 0 is enough by itself.
    return entry.PHONE_NUMBER().size() > 3 || entry.STAMP_CNT() != 0;
}

WatchStep KeypadRules::lookAgain(Watch& watch) const {
    return look_again(journal.get(), watch, token.toStdString());
}

std::vector<Watch> KeypadRules::openWatches() const {
    // The journal is passed by reference, so the null case has to be settled here.
    return journal ? watches_of_open_rows(*journal) : std::vector<Watch>{};
}

} // namespace counter
