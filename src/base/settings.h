#pragma once
// The five settings a build is made with (CMake cache variables of the same names), as one value.
// The application hands its build's values in once, before any window opens or request leaves;
// a test hands in its own. No library links the values: what reads them reads this.
#include <string>

namespace base {

struct Settings {
    std::string api_url;          // primary server API base URL, ends in "api/v1/"
    std::string api_url_bk;       // backup server API base URL, ends in "api/v1/"
    std::string site_url;         // management site base URL, ends in "/"
    std::string tablet_division;  // the service division this build serves
    std::string consulting_phone; // support telephone number
};

void hand_in(Settings settings);
// Empty until handed in: a request then reaches no server.
const Settings& settings();

} // namespace base
