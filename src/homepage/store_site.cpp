#include "homepage/store_site.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace homepage {
namespace {

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The account goes into the site's path: only ASCII digits may, or a text could name another page.
std::string account_text(const nlohmann::json& account) {
    if (account.is_string() && all_digits(account.get_ref<const std::string&>()))
        return account.get<std::string>();
    if (account.is_number_unsigned() || (account.is_number_integer() && account.get<long long>() >= 0))
        return account.dump();
    // A writer that stores every number as a double still means the whole number.
    if (account.is_number_float()) {
        const double value = account.get<double>();
        if (std::isfinite(value) && value == std::floor(value) && value >= 0 && value < 1e15)
            return std::to_string(static_cast<long long>(value));
    }
    throw std::invalid_argument(
        "store account is not a number or a text of digits: " +
        account.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace).substr(0, 80));
}

} // namespace

std::string store_login_address(std::string_view site_url, const nlohmann::json& account,
                                std::string_view page) {
    std::string address(site_url);
    address += "manage/stores/me/login/";
    address += account_text(account);
    address += "?&url=";
    address += page;
    return address;
}

} // namespace homepage
