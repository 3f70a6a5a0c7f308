#include "olauncher/SignalStack.h"

#include <windows.h>

namespace SignalStack {

void giveThisThreadOne()
{
    // Windows keeps this much of the thread's stack back for the handler of
    // a stack overflow.
    ULONG guarantee = 64 * 1024;
    SetThreadStackGuarantee(&guarantee);
}

} // namespace SignalStack
