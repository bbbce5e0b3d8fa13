#pragma once
// What the store record decides before the keypad is offered, free of widgets: whether the window
// can work at all, the keypad's rules, and whether this build serves the store.
#include "api/readers.h"
#include "counter/entry_model.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace counter {

// The store record could not be had, so no assistant window can be built. userMessage is the
// Korean text to show staff (the login window comes back with it).
class AssistantUnavailable : public std::runtime_error {
public:
    AssistantUnavailable(const std::string& what, QString userMessage, bool onStatusLine = false)
        : std::runtime_error(what)
        , userMessage(std::move(userMessage))
        , onStatusLine(onStatusLine) {}
    QString userMessage;
    bool onStatusLine; // the assistant's status line shows it too, before the window goes
};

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

struct LoadedStore {
    std::unique_ptr<nlohmann::json> record; // as the server sent it
    StoreCheck check;                       // never unreadable
};
// Asks the server for the store record ("stores/me/") and checks it; throws AssistantUnavailable
// when none can be had or it lacks what no window can work without.
LoadedStore load_store(const std::string& token, long long count, std::string_view division,
                       const QString& consultingPhone);

} // namespace counter
