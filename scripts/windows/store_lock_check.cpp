// The registry store's batch lock under Windows (or wine): real processes
// take it through runtime/registry/StoreBatchLock_win.cpp, linked in as it
// is. Run with "run <folder>"; "hold" is the process it starts. Prints one
// line per check, "ok ..." or "FAIL ...", and exits with 1 when any failed.

#include "StoreBatchLock.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using StoreBatchLock::Outcome;

// Bounds the checking process's waits for a holder to get ready, to release and to die, so a stuck
// holder cannot block the run for ever.
constexpr DWORD WaitMs = 60000;

// Creates the event, or opens the one that already has this name, so both processes reach the same
// object. It is a manual-reset event: once set it stays set, and a signal sent before the other
// side waits is not lost.
HANDLE namedEvent(const std::wstring &tag, const wchar_t *what)
{
    return CreateEventW(nullptr, TRUE, FALSE,
                        (L"orvane-store-lock-check-" + tag + L"-" + what).c_str());
}

// Holds the lock until told to release it, then lives on.
int hold(const std::wstring &path, const std::wstring &tag)
{
    const StoreBatchLock::Attempt attempt = StoreBatchLock::acquire(path.c_str(), 5000);
    // Ending before "ready" is set is how startHolder learns that the lock was not taken.
    if (attempt.outcome != Outcome::Held)
        return 3;
    SetEvent(namedEvent(tag, L"ready"));
    WaitForSingleObject(namedEvent(tag, L"release"), INFINITE);
    StoreBatchLock::release(attempt.handle);
    SetEvent(namedEvent(tag, L"released"));
    // The process stays alive so that the next attempt can succeed only through the release, not
    // because the holder's exit freed the lock.
    Sleep(INFINITE);
    return 0;
}

int failures = 0;

void report(bool ok, const char *what)
{
    std::printf("%s %s\n", ok ? "ok" : "FAIL", what);
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

// Starts this program again in "hold" mode and returns once that process has the lock. Null when
// it cannot start, ends early or is not ready within WaitMs. The caller passes the handle to kill,
// which closes it.
HANDLE startHolder(const std::wstring &path, const std::wstring &tag)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" hold \"" + path + L"\" " + tag;
    const HANDLE ready = namedEvent(tag, L"ready");
    namedEvent(tag, L"release");
    namedEvent(tag, L"released");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return nullptr;
    CloseHandle(process.hThread);
    const HANDLE both[] = {ready, process.hProcess};
    // Index 0 is the ready event; index 1 would mean that the holder ended first.
    if (WaitForMultipleObjects(2, both, FALSE, WaitMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        return nullptr;
    }
    return process.hProcess;
}

void kill(HANDLE process)
{
    if (!process)
        return;
    TerminateProcess(process, 9);
    // TerminateProcess only begins the end; without this wait the next attempt could still meet
    // the dying holder's lock.
    WaitForSingleObject(process, WaitMs);
    CloseHandle(process);
}

// Takes the lock with the launcher's wait; how long it took, in ms.
Outcome attempt(const std::wstring &path, ULONGLONG *tookMs)
{
    const ULONGLONG start = GetTickCount64();
    const StoreBatchLock::Attempt taken = StoreBatchLock::acquire(path.c_str(), 400);
    *tookMs = GetTickCount64() - start;
    StoreBatchLock::release(taken.handle);
    return taken.outcome;
}

int run(const std::wstring &folder)
{
    const std::wstring path = folder + L"\\registry.lock";
    ULONGLONG took = 0;

    HANDLE holder = startHolder(path, L"a");
    report(holder != nullptr, "a process takes the lock");
    // The tick count moves in steps of some 10 to 16 ms, so a full 400 ms wait can measure a
    // little less; 350 leaves room for that.
    report(attempt(path, &took) == Outcome::Busy && took >= 350,
           "another launch waits its 400 ms for a live holder and gives up");
    SetEvent(namedEvent(L"a", L"release"));
    WaitForSingleObject(namedEvent(L"a", L"released"), WaitMs);
    report(attempt(path, &took) == Outcome::Held && took < 350,
           "once the holder releases it, the next launch takes it at once (the file stays)");
    kill(holder);

    // A new tag gives new events: those of "a" are still set, and a second holder under that tag
    // would seem ready at once.
    holder = startHolder(path, L"b");
    report(holder != nullptr, "a new holder takes it");
    kill(holder);
    report(attempt(path, &took) == Outcome::Held && took < 350,
           "a holder that was killed holds it no longer");

    CreateDirectoryW((folder + L"\\folder.lock").c_str(), nullptr);
    report(attempt(folder + L"\\folder.lock", &took) == Outcome::Unopenable,
           "a folder in the lock's place is no lock");

    std::printf("%s\n", failures ? "store lock check FAILED" : "store lock check passed");
    return failures ? 1 : 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"run" && argc == 3)
        return run(argv[2]);
    if (mode == L"hold" && argc == 4)
        return hold(argv[2], argv[3]);
    return 2;
}
