#pragma once
// What the store record decides before the keypad is offered, free of widgets: whether the window
// can work at all, the keypad's rules, and whether this build serves the store.
#include "api/readers.h"
#include "assistant/entry_model.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace assistant {

struct StoreCheck {
    // Set when the record lacks what neither the mode texts nor the two top buttons can work
    // without: no window is built.
    std::optional<std::string> unreadable;
    StoreRules rules;
    bool homeButton = false;
    // Set when a member the check reads is absent: the store is served with what was taken.
    std::optional<std::string> unchecked;
    bool otherDivision = false;    // the store belongs to another service: the program ends
    std::optional<QString> notice; // the status line's warning for a store not in service
};

StoreCheck check_store(const api::StoreRecord& record, std::string_view division,
                       const QString& consultingPhone);

} // namespace assistant
