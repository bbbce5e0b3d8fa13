#include "homepage/browser.h"

#include <QWebEnginePage>

namespace homepage {

// Shared with the HTML callbacks: the engine calls each one exactly once, possibly while the page
// is being destroyed, when the view must no longer be touched.
struct Browser::Pending {
    Browser* view = nullptr; // cleared when the view is destroyed
    int count = 0;           // callbacks not yet called
    bool loading = false;    // a load has started and not finished: its HTML is still to come
    bool retired = false;

    bool done() const { return retired && count == 0 && !loading; }
};

Browser::Browser(homepage::HtmlOutput& output, QWidget* parent)
    : QWebEngineView(parent)
    , m_output(output)
    , m_pending(std::make_shared<Pending>()) {
    m_pending->view = this;
    // Also the loads the page starts itself (a redirect by script, a link).
    connect(this, &QWebEngineView::loadStarted, this, [this] { m_pending->loading = true; });
    // A failed load ends here too, with the engine's error page as the frame's HTML.
    connect(this, &QWebEngineView::loadFinished, this, [this](bool) {
        m_pending->loading = false;
        writeHtml();
    });
}

Browser::~Browser() {
    m_pending->view = nullptr;
}

void Browser::open(const QUrl& url) {
    // Set before the engine says so: a view retired at once must still wait for this load.
    m_pending->loading = true;
    load(url);
}

void Browser::retire() {
    m_pending->retired = true;
    hide();
    deleteIfDone();
}

void Browser::deleteIfDone() {
    if (m_pending->done())
        deleteLater();
}

void Browser::writeHtml() {
    const auto ticket = m_output.reserve();
    ++m_pending->count;
    page()->toHtml([pending = m_pending, &output = m_output, ticket](const QString& html) {
        --pending->count;
        if (!pending->view) {
            output.abandon(ticket);
            return;
        }
        output.fill(ticket, html.toStdString());
        pending->view->deleteIfDone();
    });
}

} // namespace homepage
