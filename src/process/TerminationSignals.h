#pragma once

class QCoreApplication;

// SIGTERM, SIGINT and SIGHUP keep their default action (the process ends at
// once) until a first launch begins its start-up: before that there is
// nothing to put in order, and a launch stuck in the toolkit's start (a
// display that does not answer) still ends. A signal ignored when the
// launcher started (nohup) stays ignored throughout.
//
// From watchTerminationSignals() on, a signal asks for an orderly end:
// during start-up the plugin call under way returns, the rest of the
// start-up is skipped and the plugins set up are shut down; from the last
// start-up step on it ends like a window close (exit code 0), so the close
// report, the plugin shutdown and the rest of the closing sequence still
// run. A second signal ends the process at once, and the safe-start note
// says so, so that the next start does not hold it against a plugin.
//
// On Windows the requests are console control events and the end of the
// session (WM_QUERYENDSESSION, WM_ENDSESSION), from watchTerminationSignals()
// on; they end the launcher the same way.
void watchTerminationSignals();

// True once a termination signal has come.
bool terminationRequested();

// Start-up is over: a request from here on is no longer logged as one
// during start-up.
void endStartupWatch();

// From here a termination signal ends the event loop; one that came during
// the start-up's last step ends it as soon as it runs.
void quitOnTerminationSignals(QCoreApplication &app);
