#include "homepage/deferred_homepage.h"

#include "homepage/homepage_module.h"

#include <QCoreApplication>
#include <QOpenGLContext>

#include <dlfcn.h>

#include <stdexcept>
#include <string>

// Qt's own setter of the context that every QOpenGLContext shares with when AA_ShareOpenGLContexts
// is on; exported by QtGui but declared only in a private header. The web engine reads it when it
// starts and refuses to share textures with the widgets without it.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace homepage {
namespace {

// What the web engine would do itself when linked: with AA_ShareOpenGLContexts set before the
// application, Qt creates the shared context at start-up. Done here, at the first page, instead.
void prepare_shared_gl_context() {
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->create();
    qt_gl_set_global_share_context(context);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

ModuleEntry load_module() {
    static ModuleEntry entry = nullptr;
    if (entry)
        return entry;
    prepare_shared_gl_context();
    // Beside the executable only: no search path decides which code runs here.
    const std::string path =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/") + QString::fromLatin1(kModuleFile))
            .toStdString();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        throw std::runtime_error(std::string("the homepage module cannot be loaded: ") + dlerror());
    entry = reinterpret_cast<ModuleEntry>(dlsym(module, kModuleEntry));
    if (!entry)
        throw std::runtime_error(std::string("the homepage module has no entry: ") + path);
    return entry;
}

} // namespace

DeferredHomepageWindow::DeferredHomepageWindow() {
    m_layout = new QVBoxLayout(this);
    // The form inside keeps the margins it has as a window of its own (a child's are smaller).
    m_formMargins = m_layout->contentsMargins();
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void DeferredHomepageWindow::init_widget(const QString& address) {
    if (!m_form) {
        m_form = load_module()();
        m_layout->addWidget(m_form); // now a child: this window is the one that shows
        if (m_form->layout())
            m_form->layout()->setContentsMargins(m_formMargins);
    }
    m_form->init_widget(address);
    setWindowTitle(m_form->windowTitle());
}

void enable_deferred_homepage_window() {
    assistant::set_homepage_factory([] { return std::make_unique<DeferredHomepageWindow>(); });
}

} // namespace homepage
