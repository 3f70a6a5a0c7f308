#include "StoreBatchLock.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace StoreBatchLock {

namespace {

constexpr DWORD pollIntervalMs = 10;

// The first byte stands for the whole file: every launch locks the same one.
bool tryLock(HANDLE file, DWORD *error)
{
    OVERLAPPED firstByte = {};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &firstByte))
        return true;
    *error = GetLastError();
    return false;
}

} // namespace

Attempt acquire(const wchar_t *path, unsigned long timeoutMs)
{
    // Not through a link someone put in its place, and never a folder or a
    // device: a plain file of its own.
    const HANDLE file =
        CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Attempt{Outcome::Unopenable, nullptr, GetLastError()};
    BY_HANDLE_FILE_INFORMATION information = {};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(file);
        return Attempt{Outcome::Unopenable, nullptr, ERROR_INVALID_HANDLE};
    }
    const ULONGLONG start = GetTickCount64();
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        if (tryLock(file, &error))
            return Attempt{Outcome::Held, file, ERROR_SUCCESS};
        if (error != ERROR_LOCK_VIOLATION || GetTickCount64() - start >= timeoutMs) {
            CloseHandle(file);
            return Attempt{error == ERROR_LOCK_VIOLATION ? Outcome::Busy : Outcome::Unopenable,
                           nullptr, error};
        }
        Sleep(pollIntervalMs);
    }
}

void release(void *handle)
{
    if (!handle)
        return;
    OVERLAPPED firstByte = {};
    UnlockFileEx(static_cast<HANDLE>(handle), 0, 1, 0, &firstByte);
    CloseHandle(static_cast<HANDLE>(handle));
}

} // namespace StoreBatchLock
