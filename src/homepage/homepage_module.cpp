// The homepage window as a loadable module: the program loads the web engine (and with it Chromium)
// only when a page is first opened, see deferred_homepage.h.
#include "homepage/homepage_module.h"
#include "homepage/web_form.h"

extern "C" Q_DECL_EXPORT homepage::HomepageWindow* quorvel_new_homepage_window() {
    return new homepage::WebForm();
}
