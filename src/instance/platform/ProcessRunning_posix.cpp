#include "ProcessRunning.h"

#include "olauncher/ProcessOwner.h"

#include <cerrno>
#include <csignal>

bool processRunning(long long pid)
{
    if (pid <= 0)
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    // A process that has ended but is not reaped yet still answers kill().
    const ProcessOwner::Stat stat = ProcessOwner::statOf(pid);
    return !stat.found || !stat.ended();
}
