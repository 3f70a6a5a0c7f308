// A plugin library that faults, for the crash record's check under wine.

#include <windows.h>

extern "C" {

// A write to an address nobody maps; a leaf without a frame of its own, so
// a handler can resume at its return address.
__declspec(dllexport) void faultNow()
{
    volatile int *volatile target = reinterpret_cast<int *>(16);
    *target = 1;
}

// The plugin calls back into the host, which faults: the plugin is on the
// stack, not at the faulting address.
__declspec(dllexport) __attribute__((noinline)) int callBack(void (*host)())
{
    volatile int after = 0;
    host();
    return after + 1;
}
}
