/*
 * Builds the form on the caller's widget; destroying mainWindow needs AssistMainWindow complete
 * here.
 */
#include "login/assist_window.h"

#include "assistant/assist_main_window.h"

AssistWindow::AssistWindow(QWidget* widget, tidewheel::Loop& loop) : loop(loop), widget(widget)
{
    setupUi(widget);
}

AssistWindow::~AssistWindow() = default;
