#include "homepage/store_site.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace homepage {
namespace {

std::string account_text(const nlohmann::json& account) {
    if (account.is_string())
        return account.get<std::string>();
    if (account.is_number_integer() || account.is_number_unsigned())
        return account.dump();
    // A writer that stores every number as a double still means the whole number.
    if (account.is_number_float()) {
        const double value = account.get<double>();
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
            return std::to_string(static_cast<long long>(value));
    }
    throw std::invalid_argument("store account is not a number or a text: " + account.dump());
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
