#include "ProcessRunning.h"

#include <olauncher/ProcessOwner.h>

// A process that has ended has no start time, even while someone still
// holds its handle.
bool processRunning(long long pid)
{
    return ProcessOwner::startTimeOf(pid) != 0;
}
