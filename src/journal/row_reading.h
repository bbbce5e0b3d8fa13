#pragma once
// How the journal reads its own rows back: the figures a server reported in a row's texts, which
// savings a cancel takes back, and a time's local date. Shared by the store, the words and the totals.
#include "journal/journal.h"

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace journal {

// A number the server reported in server_figures ("name=N", blank-separated), under the first of
// `names` that has one.
std::optional<long long> reported(std::string_view figures, std::initializer_list<std::string_view> names);

bool is_saving_of(Kind cancel_kind, Kind kind);

// "YYYY-MM-DD" in local time.
std::string local_date(std::chrono::system_clock::time_point t);

} // namespace journal
