/*
 * Holds the installed window factory and calls it for each window asked for.
 */
#include "homepage/homepage_window.h"

namespace homepage {
namespace {

HomepageFactory& factory() {
    // Built on first use, so initialisation order across files does not matter.
    static HomepageFactory installed;
    return installed;
}

} // namespace

void set_homepage_factory(HomepageFactory f) {
    factory() = std::move(f);
}

std::unique_ptr<HomepageWindow> make_homepage_window() {
    return factory() ? factory()() : nullptr;
}

} // namespace homepage
