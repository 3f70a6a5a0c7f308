#pragma once

// A game is followed to its last process, not only its first: many games
// start through a script or a compatibility layer that starts the real game
// and ends at once. Plain C++, so the Windows half also builds on its own.
namespace GameProcessTree {

// In the game's first process, just before its program runs (POSIX): a
// session of its own, so the launcher's terminal and process-group signals
// do not reach it, and a process group that its children inherit.
void becomeLeader();

// Whether any process of the game whose first process is `pid` still runs.
// POSIX: any process of its process group that has not ended (a game's
// process that leaves the group on purpose is no longer followed). Windows:
// the first process itself.
bool anyRunning(long long pid);

// A descriptor that becomes readable when the process `pid` ends (a Linux
// pidfd), or -1 when the system has none; closeEndNotice gives it back.
int openEndNotice(long long pid);
void closeEndNotice(int descriptor);

} // namespace GameProcessTree
