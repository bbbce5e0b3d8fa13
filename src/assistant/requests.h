#pragma once
// The requests a key's decision names, made and read without widgets: each returns what its answer
// puts on screen, for the window to show as it is and to hand back to the entry model.
#include "assistant/entry_model.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>

namespace assistant {

// What an answer shows: the status line's text, and the server-failure box with its title.
struct Shown {
    std::optional<QString> status;
    bool repaint = false; // painted at once: the next request may hold the thread
    std::optional<QString> failureTitle;
};

// The hand savings and the point use; each throws api::RequestFailure when no server answered.
Shown stamp_saving(const std::string& token, const Decision& d);
Shown point_saving(const std::string& token, const Decision& d, bool pointsTyped);
Shown point_using(const std::string& token, const Decision& d);

// The point look-up before a use: the customer it names, if the answer names one.
struct PointLookup {
    Shown shown;
    std::optional<QString> customer;
};
PointLookup point_use_lookup(const std::string& token, const Decision& d);

// Whether the server withdrew the store's pending tablet request (the cancel key's decision).
bool cancel_tablet_request(const std::string& token, const Decision& d);

// The look-ups that open list windows: coupons on the send key, the saving history of a store
// without a homepage on the top-right button.
enum class ListLookup { Coupons, Stamps, Points };

struct LookupResult {
    Shown shown;
    // The entries, when there are any: the window of the look-up's kind opens with one button each.
    std::shared_ptr<const nlohmann::json> results;
    bool keptOnTop = false; // raised, kept above other windows like the assistant, given the focus
};
// Never throws: no server answering ends the look-up with the reason on standard error, an answer
// that does not read with its diagnostic, each with nothing on screen.
LookupResult look_up(ListLookup kind, const std::string& token, const QString& phone);
// The diagnostic tag of an entry of the results that does not read while its button is built.
const char* lookup_read_tag(ListLookup kind);

} // namespace assistant
