#pragma once
// The homepage window: the store's management site in a web view, one page at a time.
#include "homepage/browser.h"
#include "homepage/homepage_window.h"
#include "homepage/html_output.h"

#include <QHBoxLayout>
#include <QPointer>

namespace homepage {

class WebForm : public homepage::HomepageWindow {
    Q_OBJECT
public:
    explicit WebForm(homepage::HtmlOutput& output = homepage::standard_output());

    QHBoxLayout* form_layout = nullptr;

    void init_widget(const QString& address) override;
    // The view of the latest opening; null before the first.
    Browser* browser() const { return m_browser; }

private:
    homepage::HtmlOutput& m_output;
    QPointer<Browser> m_browser;
};

// Sets what the web engine needs before the QApplication exists, and lets every assistant window
// create a WebForm as its homepage window. Call it first thing in main().
void enable_homepage_window();
} // namespace homepage
