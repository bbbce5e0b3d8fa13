#pragma once
// The homepage window's web view: writes the HTML of each finished load to standard output.
#include "homepage/html_output.h"

#include <QWebEngineView>

#include <memory>

namespace homepage {

class Browser : public QWebEngineView {
    Q_OBJECT
public:
    explicit Browser(homepage::HtmlOutput& output, QWidget* parent = nullptr);
    ~Browser() override;

    // Starts loading url; from here until the load finishes the view owes a block of HTML.
    void open(const QUrl& url);
    // The view leaves the window: it deletes itself once the HTML of its loads is written, a load
    // still running included, so that no block of output is lost and no view outlives its use.
    void retire();
    // A page's size, as web views used to offer: the window sets no size of its own and takes its
    // view's, and the engine's view alone asks for a few dozen pixels, too small to use any page.
    QSize sizeHint() const override { return {800, 600}; }

private:
    void writeHtml();
    void deleteIfDone();

    struct Pending;
    homepage::HtmlOutput& m_output;
    std::shared_ptr<Pending> m_pending;
};

} // namespace homepage
