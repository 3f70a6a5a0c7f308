/*
 * Looks for the named mutex by opening it, never creating it.
 */
#include "InstanceMutex.h"

bool instanceLockHeldElsewhere(LPCWSTR name)
{
    const HANDLE existing = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (!existing)
        return false;
    CloseHandle(existing);
    return true;
}
