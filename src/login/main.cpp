#include "core/diagnostics.h"
#include "homepage/deferred_homepage.h"
#include "journal/journal_command.h"
#include "login/assist_window.h"
#include "login/guarded_application.h"
#include "login/qt_korean.h"
#include "tidewheel/tidewheel.h"
#include "ui/images.h"

#include <QWidget>

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    // The shift's closing reads the journal on a till with no display: nothing of the toolkits starts.
    if (journal::wants_journal(argc, argv))
        return journal::run_journal_command({argv + 1, argv + argc}, std::cout, std::cerr,
                                            journal::kJournalFile);
    homepage::enable_deferred_homepage_window();
    GuardedApplication app(argc, argv);
    // The process ends through the close handlers; the login window's close during the hand-over
    // briefly leaves no window open, which must not count as the last window closing.
    app.setQuitOnLastWindowClosed(false);
    ui::register_images();
    if (const QString missing = login::install_korean_qt_texts(); !missing.isEmpty())
        core::diagnostic(missing.toStdString());

    QWidget widget;
    try {
        tidewheel::TidewheelApp wheel;
        tidewheel::Loop& loop = tidewheel::default_loop();
        AssistWindow window(&widget, loop);
        widget.show();
        return wheel.MainLoop();
    } catch (const std::exception& e) {
        std::cerr << "QuorvelAssist: " << e.what() << std::endl;
        return 1;
    }
}
