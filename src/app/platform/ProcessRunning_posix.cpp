/*
 * Tells whether a process still runs by probing it with signal 0, then reading its state from
 * /proc; when that cannot be read, it counts as running.
 */
#include "ProcessRunning.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

bool processRunning(long long pid)
{
    if (pid <= 0)
        return false;
    // Other errors, such as EPERM for another user's process, still mean that it exists.
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    // A process that has ended but is not reaped yet still answers kill().
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", pid);
    std::FILE *stat = std::fopen(path, "re");
    if (!stat)
        return true;
    char text[512] = {};
    const size_t length = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    // The name may itself hold parentheses: in "12 (a) b) S 1" the last one leads to state S.
    const char *nameEnd = std::strrchr(text, ')');
    if (!nameEnd || nameEnd + 2 >= text + length)
        return true;
    const char state = nameEnd[2];
    return state != 'Z' && state != 'X';
}
