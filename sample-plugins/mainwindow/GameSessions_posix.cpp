#include "GameProcessTree.h"

#include "olauncher/ProcessOwner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Whether the process names one of group `group` that has not ended.
bool livesInGroup(const char *pid, long long group)
{
    const ProcessOwner::Stat stat = ProcessOwner::statOf(std::strtoll(pid, nullptr, 10));
    return stat.found && stat.group == group && !stat.ended();
}

} // namespace

namespace GameProcessTree {

void becomeLeader()
{
    ::setsid();
}

bool anyRunning(long long pid)
{
    if (pid <= 0)
        return false;
    if (::kill(-pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    // Processes that ended and wait for a parent that does not reap them
    // still count for kill(); only /proc tells them apart.
    DIR *processes = ::opendir("/proc");
    if (!processes)
        return true;
    bool found = false;
    while (const dirent *entry = ::readdir(processes)) {
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' && livesInGroup(entry->d_name, pid)) {
            found = true;
            break;
        }
    }
    ::closedir(processes);
    return found;
}

int openEndNotice(long long pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
#else
    (void)pid;
    return -1;
#endif
}

void closeEndNotice(int descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
}

} // namespace GameProcessTree
