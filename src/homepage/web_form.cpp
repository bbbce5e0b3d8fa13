#include "homepage/web_form.h"

#include "homepage/browser.h"

#include <QCoreApplication>
#include <QUrl>

namespace homepage {

WebForm::WebForm(homepage::HtmlOutput& output)
    : m_output(output) {
    form_layout = new QHBoxLayout(this);
    form_layout->setObjectName(QStringLiteral("form_layout"));
}

void WebForm::init_widget(const QString& address) {
    setWindowTitle(QStringLiteral("Homepage"));
    auto* browser = new Browser(m_output, this);
    // The address is already the site's own form; strict parsing would refuse what the site accepts.
    browser->open(QUrl(address, QUrl::TolerantMode));
    form_layout->addWidget(browser);
    // Only the latest page is shown: a view per opening would grow the window and the memory with
    // every press of the button.
    if (m_browser) {
        form_layout->removeWidget(m_browser);
        m_browser->retire();
    }
    m_browser = browser;
}

} // namespace homepage
