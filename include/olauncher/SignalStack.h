#pragma once

#include "OLauncherExport.h"

// A crash handler runs on the stack of the thread that crashed; when that
// stack has overflowed there is none left, and the process dies without a
// word. A thread that calls this first thing gets a stack of its own for
// signal handlers, kept until the thread ends. The launcher does it for
// every thread it starts; a plugin may do it for its own threads.
namespace SignalStack {

OLAUNCHER_EXPORT void giveThisThreadOne();

} // namespace SignalStack
