#include "windows/assist_main_window.h"

#include "base/diagnostic_tags.h"
#include "base/diagnostics.h"
#include "base/settings.h"
#include "homepage/store_site.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace windows {

void AssistMainWindow::openUrl(const QString& page) {
    if (!webMain)
        return;
    std::string address;
    try {
        address = homepage::store_login_address(base::settings().site_url, m_info->at("account"),
                                                page.toStdString());
    } catch (const std::exception& e) {
        // A record without a usable account names no store page; a button handler must not throw.
        base::diagnostic(base::tags::kOpenUrl, e.what());
        return;
    }
    try {
        webMain->init_widget(QString::fromStdString(address));
    } catch (const std::exception& e) {
        // The web engine's module could not be loaded (a broken or partial install). Thrown on, this
        // would cross Qt's signal dispatch, which is not exception-safe; the next press tries again.
        base::diagnostic(base::tags::kOpenUrl, e.what());
        return;
    }
    // show() leaves a window that is already up where it is, neither raised nor activated.
    webMain->show();
}

} // namespace windows
