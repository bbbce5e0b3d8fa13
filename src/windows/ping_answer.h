#pragma once
// The desktop's "is it responding?" check on X11: the window manager sends _NET_WM_PING to a window
// and waits for it to come back on the root window; GNOME and KDE offer to end a program whose
// windows do not answer within about 5 s. Qt 6.4's xcb platform does not answer it (a plain
// QApplication::exec() leaves it unanswered), so the program answers it itself, from whatever loop
// reads the window messages (a request's wait included). Nothing happens on other platforms, whose
// "responding" is a window that reads its messages.
namespace windows {

// Installs the answer once per process; later calls do nothing.
void answer_desktop_pings();

} // namespace windows
