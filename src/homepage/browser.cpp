#include "homepage/browser.h"

#include <QWebEnginePage>

// Shared with the HTML callbacks: the engine calls each one exactly once, possibly while the page
// is being destroyed, when the view must no longer be touched.
struct Browser::Pending {
    Browser* view = nullptr; // cleared when the view is destroyed
    int count = 0;           // callbacks not yet called
    bool retired = false;
};

Browser::Browser(homepage::HtmlOutput& output, QWidget* parent)
    : QWebEngineView(parent)
    , m_output(output)
    , m_pending(std::make_shared<Pending>()) {
    m_pending->view = this;
    // A failed load ends here too, with the engine's error page as the frame's HTML.
    connect(this, &QWebEngineView::loadFinished, this, [this](bool) { writeHtml(); });
}

Browser::~Browser() {
    m_pending->view = nullptr;
}

void Browser::retire() {
    m_pending->retired = true;
    hide();
    if (m_pending->count == 0)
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
        if (pending->retired && pending->count == 0)
            pending->view->deleteLater();
    });
}
