#pragma once
// What the wire saw, as a journal row's ending: the server that answered and the outcome.
#include "api/server_request.h"
#include "journal/journal.h"

#include <string>

namespace journal {

// A status line came: a 2xx is done, another status refused. The server that answered, and both
// when the primary took the request before the backup answered it; a 2xx after that is left
// unknown, as the change may have been made twice.
Ending answered(const api::Answer& answer, std::string figures = {});
// No status line came: not sent when nothing reached a server, unknown when one took it.
Ending unanswered(const api::RequestFailure& failure);

} // namespace journal
