/*
 * Tries the named lock once, saving the error before another call overwrites it.
 */
#include "InstanceMutex.h"

InstanceLockAttempt takeInstanceLock(LPCWSTR name)
{
    const HANDLE handle = CreateMutexW(nullptr, true, name);
    const DWORD error = GetLastError();
    return {handle, error, handle && error == ERROR_ALREADY_EXISTS};
}
