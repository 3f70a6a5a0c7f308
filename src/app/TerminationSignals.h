#pragma once

class QCoreApplication;

// SIGTERM, SIGINT and SIGHUP ask for an orderly end, from the first line of
// main on. During start-up the plugin call under way returns, the rest of the
// start-up is skipped and the plugins set up are shut down; during the event
// loop it ends like a window close (exit code 0), so the close report, the
// plugin shutdown and the rest of the closing sequence still run. A second
// signal ends the process at once, and the safe-start note says so, so that
// the next start does not hold it against a plugin.
void watchTerminationSignals();

// True once a termination signal has come.
bool terminationRequested();

// Start-up is over: a request from here on is no longer logged as one
// during start-up.
void endStartupWatch();

// A second launch has nothing to put in order: from here a termination
// signal ends it at once, also one that came already.
void endAtOnceOnTerminationSignals();

// From here a termination signal ends the event loop.
void quitOnTerminationSignals(QCoreApplication &app);
