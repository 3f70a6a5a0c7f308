#include "GameProcessTree.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Whether /proc/<pid>/stat names a process of group `group` that has not
// ended; fields after the command name: state, parent, group.
bool livesInGroup(const char *pid, long long group)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
    std::FILE *stat = std::fopen(path, "re");
    if (!stat)
        return false;
    char text[512] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[length] = '\0';
    const char *nameEnd = std::strrchr(text, ')');
    char state = 0;
    long long parent = 0;
    long long processGroup = 0;
    if (!nameEnd || std::sscanf(nameEnd + 1, " %c %lld %lld", &state, &parent, &processGroup) != 3)
        return false;
    return processGroup == group && state != 'Z' && state != 'X';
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
