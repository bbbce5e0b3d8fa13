#pragma once
// The program's homepage window. Linking the web engine would load Chromium's libraries and create
// an OpenGL context for it before the login window shows, which triples the start-up time and the
// resident memory of a program that may never open a page. So the window is a plain frame, and the
// web form inside it comes from a module loaded at the first opening.
#include "homepage/homepage_window.h"

#include <QVBoxLayout>

#include <memory>

namespace homepage {

class DeferredHomepageWindow : public homepage::HomepageWindow {
public:
    DeferredHomepageWindow();

    // Loads the module on first use; throws std::runtime_error when it cannot be loaded.
    void init_widget(const QString& address) override;

private:
    QVBoxLayout* m_layout = nullptr;
    QMargins m_formMargins;
    homepage::HomepageWindow* m_form = nullptr; // child of this window once loaded
};

// Installs DeferredHomepageWindow as every assistant window's homepage window. Call it in main(),
// instead of enable_homepage_window(), before the QApplication exists.
void enable_deferred_homepage_window();

} // namespace homepage
