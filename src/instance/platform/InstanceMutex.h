#pragma once

// The named instance lock. On Windows these are the system's own calls. On
// other systems the same three calls are provided here with the same meaning:
// a lock file in the user's private runtime folder, held with flock(2), so the
// kernel releases it when the process dies and a crash never leaves it stale.
// Names mean what they mean to Windows where that is no fault; the README's
// Windows section lists where the two differ.
//
// Plain C++ on both sides, no Qt, so the Windows side also builds on its own.

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX // keeps std::min/std::max and Qt's uses of them intact
#endif
#include <windows.h>

#else

using BOOL = int;
using DWORD = unsigned long;
using LPCWSTR = const wchar_t *;
struct InstanceLockFile;
using HANDLE = InstanceLockFile *;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;

// Opens (creating it when missing) the lock named `name` and tries to take it.
// Returns a handle whenever the lock file could be opened, also when another
// process holds the lock; GetLastError() then tells ERROR_ALREADY_EXISTS.
// Returns null on any other failure. securityAttributes must be null and
// initialOwner is accepted for the call's shape only: the lock is always
// asked for.
HANDLE CreateMutexW(void *securityAttributes, BOOL initialOwner, LPCWSTR name);

// The outcome of this thread's last CreateMutexW.
DWORD GetLastError();

// Closes the handle; a lock it held is released.
BOOL CloseHandle(HANDLE handle);

#endif

// Whether another process holds the lock `name`, asked without taking it and
// without creating anything: a look ahead of the lock step, which alone
// decides. Usable before the application object exists.
bool instanceLockHeldElsewhere(LPCWSTR name);

// One attempt at the lock `name`, as every launch makes it.
struct InstanceLockAttempt
{
    // Null when the lock could not be opened at all.
    HANDLE handle;
    // What the attempt left in GetLastError().
    DWORD error;
    // The lock exists and another process holds it: this is a second launch.
    bool heldElsewhere;
};

// Opens (creating it when missing) the lock `name` and asks for it.
InstanceLockAttempt takeInstanceLock(LPCWSTR name);
