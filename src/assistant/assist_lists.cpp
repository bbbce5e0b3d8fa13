#include "assistant/assist_main_window.h"

// The coupon list and the saving history windows do not exist yet: the look-ups do nothing.
void AssistMainWindow::couponLookup() {}
void AssistMainWindow::stampHistory() {}
void AssistMainWindow::pointHistory() {}
