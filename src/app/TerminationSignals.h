#pragma once

class QCoreApplication;

// SIGTERM, SIGINT and SIGHUP end the event loop like a window close (exit
// code 0), so the close report, the plugin shutdown and the rest of the
// closing sequence still run. A second signal ends the process at once.
void quitOnTerminationSignals(QCoreApplication &app);
