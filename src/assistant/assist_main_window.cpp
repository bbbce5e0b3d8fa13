#include "assistant/assist_main_window.h"

// Stand-in until the assistant window is built: the form on the widget, the token kept.
AssistMainWindow::AssistMainWindow(tidewheel::Loop& loop, const QString& token, QWidget* widget)
    : loop(loop), widgetMain(widget), TOKEN(token)
{
    setupUi(widget);
}
