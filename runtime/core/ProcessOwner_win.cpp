#include "olauncher/ProcessOwner.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace ProcessOwner {

// A process's creation time is absolute (100 ns since 1601): start times of
// different boots never compare equal, and no boot id is needed.
QString bootId()
{
    return QString();
}

// No /proc here: processes are followed by their handles.
Stat statOf(qint64)
{
    return Stat();
}

qint64 startTimeOf(qint64 pid)
{
    if (pid <= 0 || pid > 0xffffffffLL)
        return 0;
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return 0;
    FILETIME created = {};
    FILETIME exited = {};
    FILETIME kernel = {};
    FILETIME user = {};
    qint64 started = 0;
    // An ended process whose handle someone still holds keeps its id: it
    // does not run.
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT &&
        GetProcessTimes(process, &created, &exited, &kernel, &user))
        started = qint64((quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    CloseHandle(process);
    return started;
}

} // namespace ProcessOwner
