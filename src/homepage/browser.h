#pragma once
// The homepage window's web view: writes the HTML of each finished load to standard output.
#include "homepage/html_output.h"

#include <QWebEngineView>

#include <memory>

class Browser : public QWebEngineView {
    Q_OBJECT
public:
    explicit Browser(homepage::HtmlOutput& output, QWidget* parent = nullptr);
    ~Browser() override;

    // The view leaves the window: it deletes itself once the HTML of its finished loads is written,
    // so that no block of output is lost and no view outlives its use.
    void retire();

private:
    void writeHtml();

    struct Pending;
    homepage::HtmlOutput& m_output;
    std::shared_ptr<Pending> m_pending;
};
