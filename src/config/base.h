#pragma once
// The five settings fixed when the program is built (CMake cache variables of the same names).
#include <string_view>

namespace config {
extern const std::string_view API_URL;          // primary server API base URL, ends in "api/v1/"
extern const std::string_view API_URL_BK;       // backup server API base URL, ends in "api/v1/"
extern const std::string_view SITE_URL;         // management site base URL, ends in "/"
extern const std::string_view TABLET_DIVISION;  // the service division this build serves
extern const std::string_view CONSULTING_PHONE; // support telephone number
} // namespace config
