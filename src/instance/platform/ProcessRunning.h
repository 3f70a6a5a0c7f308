#pragma once

// Whether the process `pid` still runs: not ended, and not a process that
// has ended and awaits its parent. Plain C++, so the Windows side also
// builds on its own.
bool processRunning(long long pid);
