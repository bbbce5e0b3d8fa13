#pragma once
// What the package tests share: the packages of this build and the fake server's side of a login.
#include "support/fake_server.h"

#include <QDir>
#include <QString>

#include <string>

namespace packagetest {

// The package of that kind ("program" or "fixture") made by the package_*_deb tests, or empty.
inline QString package(const QString& kind) {
    const QDir dir(QStringLiteral(QUORVEL_PACKAGE_DIR "/") + kind);
    const QStringList debs = dir.entryList({QStringLiteral("*.deb")}, QDir::Files);
    return debs.size() == 1 ? dir.filePath(debs.front()) : QString();
}

// The fake server's answers to a login and to the store record of a store of this build's division.
inline void answer_login(testsupport::FakeServer& server, bool homeButton,
                         const std::string& token = "e2e-token") {
    server.on("POST", "token-auth/", {200, R"({"token":")" + token + R"("})"});
    server.on("GET", "stores/me/",
              {200, std::string(R"({"pos_use":false,"saving_method":0,"saving_way":"3","min_use_point":0,)"
                                R"("max_use_point":10000,"home_button_use":)") +
                        (homeButton ? "true" : "false") +
                        R"(,"tablet_division":"sales","status":"n","account":57})"});
}

} // namespace packagetest
