#include "GameProcessTree.h"

#include <olauncher/ProcessOwner.h>

namespace GameProcessTree {

// A Windows process has no group its children join by default; the game's
// own process is followed.
void becomeLeader() {}

bool anyRunning(long long pid)
{
    return ProcessOwner::startTimeOf(pid) != 0;
}

int openEndNotice(long long)
{
    return -1;
}

void closeEndNotice(int) {}

} // namespace GameProcessTree
