#pragma once
// The requests a key's decision names, made and read without widgets: each returns what its answer
// puts on screen, for the window to show as it is and to hand back to the entry model.
#include "change/change.h"
#include "counter/entry_model.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace journal {
class Journal;
}

namespace counter {

// How a request ended: a status line came (or the look-up found the change made), nothing reached a
// server, a server took the request and whether it was made is unknown, or a server took it and
// the look-up shows it was not made. After NotSent and NotMade the entry stays: the same send
// makes the change.
enum class Reach { Answered, NotSent, NoAnswer, NotMade };

// What an answer shows: the status line's text, and the failure box with its title (and its own
// text; none: the server-failure text).
struct Shown {
    std::optional<QString> status;
    bool repaint = false; // painted at once: the next request may hold the thread
    std::optional<QString> failureTitle;
    std::optional<QString> failureText;
    Reach reach = Reach::Answered;
    // What became of the change: its journal row is closed (record()) once staff have read the
    // outcome; a double is put to staff; a late copy is looked for later.
    std::shared_ptr<const change::Outcome> change;
    bool keepsEntry() const { return reach == Reach::NotSent || reach == Reach::NotMade; }
    void record() const {
        if (change)
            change->record();
    }
};

// The hand savings and the point use. None throws for a request no server answered: staff read
// whether the change was made, not made or its outcome is unknown.
// Each change is written to the journal (when one is given) before it is sent; Shown::record()
// closes the row with its outcome. A point use is looked up by the balance read before it.
Shown stamp_saving(const std::string& token, const Decision& d, journal::Journal* journal = nullptr);
Shown point_saving(const std::string& token, const Decision& d, bool pointsTyped,
                   journal::Journal* journal = nullptr);
Shown point_using(const std::string& token, const Decision& d, std::optional<long long> balance,
                  journal::Journal* journal = nullptr);

// The point look-up before a use: the customer it names, if the answer names one, and the balance.
struct PointLookup {
    Shown shown;
    std::optional<QString> customer;
    std::optional<long long> balance = std::nullopt;
};
PointLookup point_use_lookup(const std::string& token, const Decision& d);

// The cancel key's request, made as every change is made (change::make): whether the server
// withdrew the store's pending tablet request, the server's reason when it refused, and what staff
// read when no usable answer came (`done` is then false). A withdrawal closes the one waiting row
// it took back as withdrawn.
struct CancelResult {
    Reach reach = Reach::Answered;
    bool done = false;
    QString noAnswer;
    std::optional<std::string> refusal;
};
CancelResult cancel_tablet_request(const std::string& token, const Decision& d,
                                   journal::Journal* journal = nullptr);

// The look-ups that open list windows: coupons on the send key, the saving history of a store
// without a homepage on the top-right button.
enum class ListLookup { Coupons, Stamps, Points };

struct LookupResult {
    Shown shown;
    // The entries, when there are any: the window of the look-up's kind opens with one button each.
    std::shared_ptr<const nlohmann::json> results;
    bool keptOnTop = false; // raised, kept above other windows like the assistant, given the focus
};
// Never throws: no server answering ends the look-up with the reason on standard error and says so
// on the status line; an answer that does not read ends it with its diagnostic.
LookupResult look_up(ListLookup kind, const std::string& token, const QString& phone);
// The diagnostic tag of an entry of the results that does not read while its button is built.
const char* lookup_read_tag(ListLookup kind);

} // namespace counter
