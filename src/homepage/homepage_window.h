#pragma once
// The homepage window as the assistant window knows it. The web view behind it lives in its own
// library, which only the program (and the tests that open pages) link; the program installs it.
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

namespace homepage {

class HomepageWindow : public QWidget {
public:
    HomepageWindow()
        : QWidget(nullptr) {}
    // Sets the title and shows a new view loading address; showing the window is the caller's.
    virtual void init_widget(const QString& address) = 0;
};

using HomepageFactory = std::function<std::unique_ptr<HomepageWindow>()>;

// Installed once, before the assistant window is created.
void set_homepage_factory(HomepageFactory factory);
// A new hidden homepage window, or null when no factory is installed (tests without a web engine).
std::unique_ptr<HomepageWindow> make_homepage_window();

} // namespace homepage
