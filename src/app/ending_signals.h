#pragma once
// SIGTERM, SIGINT and SIGHUP (the session ending, a service stopping the program, Ctrl+C in a
// terminal) end the program the way closing its window does: through base::end_process(0), whose
// end steps close the journal. The handler only writes a byte; the ending itself runs in the event
// loop, a question box's nested loop included, once the handler that runs at that moment returns.
// Nothing is done on Windows, whose programs are ended by closing their windows.
class QObject;

namespace app {
// Installs the handlers for the process's life; `context` owns the watcher in the event loop.
void end_on_signals(QObject* context);
} // namespace app
