#include "app/build_settings.h"

#include "app/ending_signals.h"
#include "app/guarded_application.h"
#include "app/qt_korean.h"
#include "app/single_instance.h"
#include "base/diagnostic_tags.h"
#include "base/diagnostics.h"
#include "homepage/deferred_homepage.h"
#include "journal/journal_command.h"
#include "tidewheel/tidewheel.h"
#include "windows/assist_main_window.h"
#include "windows/assist_window.h"
#include "windows/images.h"
#include "windows/message_boxes.h"

#include <QDir>
#include <QStandardPaths>
#include <QWidget>

#include <exception>
#include <iostream>

namespace {

using namespace std::chrono_literals;

// The window staff work in: a question waiting for its answer first, then the login window before
// a login, the assistant window after.
void bring_forward(QWidget* login, const windows::AssistWindow& controller) {
    QWidget* window = QApplication::activeModalWidget();
    if (!window)
        window = login->isVisible() || !controller.mainWindow ? login : controller.mainWindow->widgetMain;
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

QString user_name() {
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    return user + QLatin1Char('\n') + QDir::homePath();
}

// The user's own runtime folder (Qt makes one, owner-only, where the session names none); none on
// Windows, whose local sockets are named pipes.
QString socket_folder() {
#if defined(Q_OS_WIN)
    return {};
#else
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QDir::tempPath() : folder;
#endif
}

} // namespace

int main(int argc, char** argv) {
    base::hand_in(app::build_settings());
    // The shift's closing reads the journal on a till with no display: nothing of the toolkits starts.
    if (journal::wants_journal(argc, argv))
        return journal::run_journal_command({argv + 1, argv + argc}, std::cout, std::cerr,
                                            journal::kJournalFile);
    homepage::enable_deferred_homepage_window();
    app::GuardedApplication app(argc, argv);
    // The process ends through the close handlers; the login window's close during the hand-over
    // briefly leaves no window open, which must not count as the last window closing.
    app.setQuitOnLastWindowClosed(false);
    windows::register_images();
    if (const QString missing = app::install_korean_qt_texts(); !missing.isEmpty())
        base::diagnostic(missing.toStdString());

    // Before anything of the folder is read: a second start here only brings the first forward.
    app::FolderInstance instance(QDir::currentPath(), socket_folder(), user_name());
    if (instance.role() == app::FolderInstance::Role::Second) {
        if (!instance.askToComeForward(5s))
            windows::ask(nullptr, QStringLiteral("QuorvelAssist"),
                         QStringLiteral("이 폴더에서 QuorvelAssist가 이미 실행 중입니다.\n") +
                             QDir::toNativeSeparators(QDir::currentPath()),
                         QMessageBox::Ok, QMessageBox::Ok);
        return 0;
    }
    if (!instance.reason().isEmpty())
        base::diagnostic(base::tags::kInstance, instance.reason().toStdString());
    app::end_on_signals(&app);

    QWidget widget;
    try {
        tidewheel::TidewheelApp wheel;
        loop::Loop& loop = loop::default_loop();
        windows::AssistWindow window(&widget, loop);
        QObject::connect(&instance, &app::FolderInstance::comeForwardAsked, &widget,
                         [&] { bring_forward(&widget, window); });
        widget.show();
        return wheel.MainLoop();
    } catch (const std::exception& e) {
        std::cerr << "QuorvelAssist: " << e.what() << std::endl;
        return 1;
    }
}
