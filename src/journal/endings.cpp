/*
 * Translates the end of an HTTP request into the Ending of a journal row. answered() takes a
 * request that got a status line, unanswered() one that failed without it; both derive the server
 * and the outcome from which servers took the request.
 */
#include "journal/endings.h"

namespace journal {

Ending answered(const api::Answer& answer, std::string figures) {
    Ending ending;
    ending.server = answer.server == api::Server::Primary ? Server::Primary
                    : answer.primary_took                 ? Server::Both
                                                          : Server::Backup;
    ending.status = static_cast<int>(answer.status);
    ending.server_figures = std::move(figures);
    // Any 2xx answers a made change.
    const bool made = answer.status >= 200 && answer.status <= 299;
    ending.outcome = made ? Outcome::Done : Outcome::Refused;
    // Replaces the Done set just above. A refusal from the backup, such as a 400, stays Refused
    // even when the primary took the request.
    if (made && answer.primary_took) {
        ending.outcome = Outcome::Unknown;
        ending.detail = "primary took it, backup made it";
    }
    return ending;
}

Ending unanswered(const api::RequestFailure& failure) {
    Ending ending;
    ending.server = failure.primary_took && failure.backup_took ? Server::Both
                    : failure.primary_took                      ? Server::Primary
                    : failure.backup_took                       ? Server::Backup
                                                                : Server::None;
    ending.outcome = failure.not_sent() ? Outcome::NotSent : Outcome::Unknown;
    ending.detail = failure.not_sent() ? "no server reached" : "taken, no answer";
    return ending;
}

} // namespace journal
