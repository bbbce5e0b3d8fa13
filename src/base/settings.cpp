#include "base/settings.h"

#include <utility>

namespace base {

namespace {
Settings& held() {
    static Settings settings; // function-local: a test hands its values in from a static initialiser
    return settings;
}
} // namespace

void hand_in(Settings settings) {
    held() = std::move(settings);
}

const Settings& settings() {
    return held();
}

} // namespace base
