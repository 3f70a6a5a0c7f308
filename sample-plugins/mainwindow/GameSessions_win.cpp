#include "GameProcessTree.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace GameProcessTree {

// A Windows process has no group its children join by default; the game's
// own process is followed.
void becomeLeader() {}

bool anyRunning(long long pid)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

int openEndNotice(long long)
{
    return -1;
}

void closeEndNotice(int) {}

} // namespace GameProcessTree
