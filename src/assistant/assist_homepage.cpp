#include "assistant/assist_main_window.h"

#include "config/base.h"
#include "core/diagnostics.h"
#include "homepage/store_site.h"

#include <stdexcept>

void AssistMainWindow::openUrl(const QString& page) {
    if (!webMain)
        return;
    std::string address;
    try {
        address = homepage::store_login_address(config::SITE_URL, mInfo.at("account"), page.toStdString());
    } catch (const std::exception& e) {
        // A record without a usable account names no store page; a button handler must not throw.
        core::diagnostic("Unexpected error (openUrl):", e.what());
        return;
    }
    webMain->init_widget(QString::fromStdString(address));
    // show() leaves a window that is already up where it is, neither raised nor activated.
    webMain->show();
}
