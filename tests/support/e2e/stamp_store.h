#pragma once
// The login, the store record and the stamp history of a hand-typed stamp store, as the end-to-end
// tests' servers answer them, and what those servers received: one place, so that the tests of each
// flow script only what their flow needs.
#include "support/fake_server.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace e2e {

inline void script_stamp_store(testsupport::FakeServer& server) {
    server.on("POST", "token-auth/", {200, R"({"token":"e2e-token"})"});
    server.on("GET", "stores/me/",
              {200, nlohmann::json{{"pos_use", false},
                                   {"saving_method", 0},
                                   {"saving_way", "3"},
                                   {"min_use_point", 100},
                                   {"max_use_point", 5000},
                                   {"home_button_use", false},
                                   {"tablet_division", "sales"},
                                   {"status", "n"},
                                   {"account", 57}}
                        .dump()});
}

// A stamp history of one saving of 3 stamps for 01012345678, made now.
inline std::string history_with(long long id) {
    // With its zone: a time that does not say which clock it is on proves nothing.
    const std::string now =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toStdString();
    const nlohmann::json results = nlohmann::json::array(
        {{{"id", id}, {"created", now}, {"customer", {{"phone_number", "01012345678"}}}, {"save_stamp", 3}}});
    return nlohmann::json{{"count", 1}, {"results", results}}.dump();
}

// How many requests the server received for an endpoint ("saving/").
inline int count(const testsupport::FakeServer& server, const std::string& target) {
    int n = 0;
    for (const auto& r : server.requests())
        n += r.target == "/api/v1/" + target;
    return n;
}

} // namespace e2e
