#include "homepage/web_form.h"

#include <QCoreApplication>

namespace homepage {

void enable_homepage_window() {
    // The web engine's renderer shares GL contexts with the widgets; Qt wants this before the
    // application object is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    homepage::set_homepage_factory([] { return std::make_unique<WebForm>(); });
}

} // namespace homepage
