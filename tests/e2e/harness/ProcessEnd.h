#pragma once

#include <QtGlobal>

// Ends a process with SIGKILL, but never in the middle of the sanitizer's
// exit-time leak check. That check stops every thread under a tracer; a kill
// while it runs yields a report of the tracer's own failure instead of an
// answer about leaks. A process found inside the check is left to finish it
// and end by itself (for up to graceMs), so the check still reports any leak.
// Waits until the process has ended or graceMs has passed; false when it
// still runs after that.
bool killOutsideLeakCheck(qint64 pid, int graceMs = 60000);
