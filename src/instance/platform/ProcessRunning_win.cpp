#include "ProcessRunning.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

bool processRunning(long long pid)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}
