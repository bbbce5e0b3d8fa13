#include "assistant/assist_main_window.h"

// The homepage window does not exist yet: opening a page does nothing.
void AssistMainWindow::openUrl(const QString& page) {
    Q_UNUSED(page);
}
