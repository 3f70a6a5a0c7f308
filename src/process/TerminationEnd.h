#pragma once

class QCoreApplication;

// The launcher's side of a request to end, for the platform parts that
// receive it (a signal, a console control event, the end of the session):
// what is said in the log, and the event loop ended like a window close.
// Declared without Qt, so those parts can be tried alone.
namespace TerminationEnd {

// Says in the log that a request came during start-up. Any thread.
void logDuringStartup(const char *what, int number);

// Ends the event loop with exit code 0: the close report, the plugin
// shutdown and the rest of the closing sequence run as after a window
// close. On the GUI thread, while the event loop runs.
void endEventLoopNow(const char *what, int number);

// Calls `function` on the GUI thread, queued. Any thread.
void onGuiThread(void (*function)());

// Calls `closing` on the GUI thread once the event loop is about to end.
void whenLoopEnds(QCoreApplication &app, void (*closing)());

} // namespace TerminationEnd
