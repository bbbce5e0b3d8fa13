#include "homepage/deferred_homepage.h"

#include "homepage/homepage_module.h"

#include "base/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QOpenGLContext>

#include <stdexcept>
#include <string>

// Qt's own setter of the context that every new QOpenGLContext shares with; exported by QtGui but
// declared only in a private header. The web engine reads that context when it starts and refuses
// to share textures with the widgets without it. Qt has no public way to set it later: the public
// one, AA_ShareOpenGLContexts before the application, makes the application create it at start-up
// (Mesa and its LLVM rasteriser, some 60 MiB, before the login window).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace homepage {
namespace {

// What the web engine does itself when linked, done here at the first page instead. The context
// alone is what the engine and the widgets look for: AA_ShareOpenGLContexts set now would change
// nothing and only draws Qt's warning that it is set too late.
void prepare_shared_gl_context() {
    if (QOpenGLContext::globalShareContext())
        return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->create();
    qt_gl_set_global_share_context(context);
}

// Fixed places only, so that no search path decides which code runs here: beside the executable (the
// build tree, Windows) or in the program's own library folder of an installed tree (bin/../lib).
QString module_path() {
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QString beside = programDir.filePath(QString::fromUtf8(kModuleFile));
    const QString installed = QDir::cleanPath(
        programDir.filePath(QStringLiteral("../lib/quorvelassist/") + QString::fromUtf8(kModuleFile)));
    return QFileInfo::exists(beside) || !QFileInfo::exists(installed) ? beside : installed;
}

ModuleEntry load_module() {
    static ModuleEntry entry = nullptr;
    if (entry)
        return entry;
    prepare_shared_gl_context();
    const std::string path = module_path().toStdString();
    void* module = nullptr;
    try {
        module = base::load_library(path);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("the homepage module cannot be loaded: ") + error.what());
    }
    entry = reinterpret_cast<ModuleEntry>(base::find_symbol(module, kModuleEntry));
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
    homepage::set_homepage_factory([] { return std::make_unique<DeferredHomepageWindow>(); });
}

} // namespace homepage
