#pragma once
// The management site's store login address, kept apart from the web view so that it is checked
// without starting a web engine.
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace homepage {

// site_url + "manage/stores/me/login/" + the account as text + "?&url=" + page, nothing escaped:
// the site reads the page key with its ":" as it is. A whole number account that is not negative
// gives its decimal digits, a text account of ASCII digits is taken as it is; any other value (a
// text with anything but digits in it too) throws std::invalid_argument, since no address could
// name the store.
std::string store_login_address(std::string_view site_url, const nlohmann::json& account,
                                std::string_view page);

} // namespace homepage
