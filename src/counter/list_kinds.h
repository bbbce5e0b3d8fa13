#pragma once
// What sets one customer-list window apart from another: its texts, its request, and how an entry
// of the look-up's "results" becomes a button. Widget-free, so that what each kind puts on its
// buttons can be checked without a display.
#include "api/endpoints.h"
#include "journal/journal.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace counter {

// What one entry of "results" puts on its button.
struct EntryButton {
    long long id = 0;
    QString label; // named in the boxes: a coupon's name, empty for a saving
    QString text;
    // Beneath a cancel's question: the saving's time as the server sent it, its figures and the
    // masked number, so that staff see which of several look-alike entries they clicked. Empty for
    // a coupon, whose name is in the question already.
    QString about;
    // A history entry's saving, as its cancel's journal row names it; absent for a coupon, and for an
    // entry whose figures or time do not read (its button works all the same).
    std::optional<journal::CancelledSaving> saving;
};

// Each reads one entry, and throws (api::ReadFailure and the like) when it cannot be read.
// A coupon also writes its name and time limit as diagnostic lines while it is read.
EntryButton coupon_entry_button(const nlohmann::json& entry);
EntryButton visit_entry_button(const nlohmann::json& entry);
EntryButton deal_entry_button(const nlohmann::json& entry);

struct ListKind {
    QString title;
    QString buttonPrefix; // a button's object name is this and its index
    int columns;
    QString questionTitle;
    QString questionSuffix; // after the entry's label (a coupon's name; savings have none)
    QString completionTitle;
    QString completionSuffix;
    QString failureTitle;
    EntryButton (*describe)(const nlohmann::json& entry);
    api::Answer (*send)(const std::string& token, long long id, const api::Tag& tag);
    bool needsUsedState;       // a coupon use counts only when its answer says "state" "u"
    journal::Kind journalKind; // what the day's journal calls a button's change
};

extern const ListKind COUPON_KIND;
extern const ListKind VISIT_KIND;
extern const ListKind DEAL_KIND;

} // namespace counter
