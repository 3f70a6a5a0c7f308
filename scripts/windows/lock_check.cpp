// The instance lock under Windows (or wine): real processes take the lock
// through the launcher's own lock step, takeInstanceLock() of
// src/app/platform, linked in as it is. Run with "run"; the other modes are
// the processes it starts. Prints one line per check, "ok ..." or "FAIL ...",
// and exits with 1 when any check failed.

#include "platform/InstanceMutex.h"

#include <cstdio>
#include <string>

namespace {

// The launcher's lock step; its error is left in GetLastError() as after
// the bare call.
HANDLE takeInstanceLockAsMainDoes(const std::wstring &name, bool *secondInstance)
{
    const InstanceLockAttempt attempt = takeInstanceLock(name.c_str());
    *secondInstance = attempt.heldElsewhere;
    SetLastError(attempt.error);
    return attempt.handle;
}

constexpr DWORD WaitMs = 60000;
constexpr DWORD SecondInstanceFlag = 10000;

std::wstring eventName(const std::wstring &tag, const wchar_t *what)
{
    return L"orvane-lock-check-" + tag + L"-" + what;
}

HANDLE namedEvent(const std::wstring &tag, const wchar_t *what)
{
    return CreateEventW(nullptr, TRUE, FALSE, eventName(tag, what).c_str());
}

// The outcome of a lock attempt as an exit code: the error code, plus a flag
// when the lock statements decided on a second instance.
DWORD outcome(bool secondInstance, DWORD error)
{
    return error + (secondInstance ? SecondInstanceFlag : 0);
}

HANDLE start(const std::wstring &arguments, bool inheritHandles)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, inheritHandles, 0, nullptr,
                        nullptr, &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Holds the lock until killed. On "close" it closes the handle first, as the
// launcher does before a restart, and stays alive. With a child, the child is
// started with handle inheritance on, as a launcher starting a game might.
int hold(const std::wstring &name, const std::wstring &tag, const std::wstring &child,
         bool inheritableLock)
{
    bool secondInstance = false;
    HANDLE lock = nullptr;
    if (inheritableLock) {
        // Only for showing that the check can see an inherited handle.
        SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
        lock = CreateMutexW(&inheritable, TRUE, name.c_str());
    } else {
        lock = takeInstanceLockAsMainDoes(name, &secondInstance);
    }
    const DWORD error = GetLastError();
    if (secondInstance || error != ERROR_SUCCESS)
        return int(outcome(secondInstance, error));
    if (!child.empty() && !start(L"sleep " + tag, true))
        return 1;
    SetEvent(namedEvent(tag, L"ready"));
    WaitForSingleObject(namedEvent(tag, L"close"), INFINITE);
    CloseHandle(lock);
    SetEvent(namedEvent(tag, L"closed"));
    Sleep(INFINITE);
    return 0;
}

// A second launch still busy forwarding: it keeps the handle it was given.
int wait(const std::wstring &name, const std::wstring &tag)
{
    bool secondInstance = false;
    takeInstanceLockAsMainDoes(name, &secondInstance);
    if (!secondInstance)
        return int(outcome(secondInstance, GetLastError()));
    SetEvent(namedEvent(tag, L"ready"));
    Sleep(INFINITE);
    return 0;
}

int probe(const std::wstring &name)
{
    bool secondInstance = false;
    const HANDLE lock = takeInstanceLockAsMainDoes(name, &secondInstance);
    const DWORD error = GetLastError();
    if (lock)
        CloseHandle(lock);
    return int(outcome(secondInstance, error));
}

// --- the orchestrating process ---

int failures = 0;

void report(bool ok, const char *what, DWORD got)
{
    std::printf("%s %s (got %lu)\n", ok ? "ok" : "FAIL", what, got);
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

DWORD runProbe(const std::wstring &name)
{
    const HANDLE process = start(L"probe \"" + name + L"\"", false);
    if (!process) {
        std::printf("  the probe did not start (error %lu)\n", GetLastError());
        return DWORD(-1);
    }
    DWORD code = DWORD(-1);
    const DWORD waited = WaitForSingleObject(process, WaitMs);
    if (waited == WAIT_OBJECT_0)
        GetExitCodeProcess(process, &code);
    else
        std::printf("  the probe did not end (wait gave %lu, error %lu)\n", waited,
                    GetLastError());
    CloseHandle(process);
    return code;
}

void expectProbe(const std::wstring &name, DWORD expected, const char *what)
{
    const DWORD got = runProbe(name);
    report(got == expected, what, got);
}

// Starts a holder and waits until it holds the lock; null when it could not.
HANDLE startHolder(const wchar_t *mode, const std::wstring &name, const std::wstring &tag)
{
    const HANDLE ready = namedEvent(tag, L"ready");
    namedEvent(tag, L"close");
    namedEvent(tag, L"closed");
    const std::wstring arguments = std::wstring(mode) + L" \"" + name + L"\" " + tag;
    const HANDLE process = start(arguments, false);
    if (!process)
        return nullptr;
    const HANDLE both[] = {ready, process};
    if (WaitForMultipleObjects(2, both, FALSE, WaitMs) != WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        std::printf("  holder ended with %lu\n", code);
        TerminateProcess(process, 1);
        return nullptr;
    }
    return process;
}

void kill(HANDLE process)
{
    TerminateProcess(process, 9);
    WaitForSingleObject(process, WaitMs);
    CloseHandle(process);
}

int run()
{
    const std::wstring name = L"orvane-lock-check-" + std::to_wstring(GetCurrentProcessId());

    HANDLE first = startHolder(L"hold", name, L"a");
    report(first != nullptr, "the first process takes the lock with 0", 0);
    expectProbe(name, outcome(true, ERROR_ALREADY_EXISTS),
                "a second process gets 183 and is a second instance");
    if (first)
        kill(first);
    expectProbe(name, outcome(false, ERROR_SUCCESS),
                "after the holder is killed the next process is first again");

    HANDLE restarting = startHolder(L"hold", name, L"b");
    report(restarting != nullptr, "a new holder takes the lock", 0);
    SetEvent(namedEvent(L"b", L"close"));
    WaitForSingleObject(namedEvent(L"b", L"closed"), WaitMs);
    expectProbe(name, outcome(false, ERROR_SUCCESS),
                "after the holder closes its handle (restart) the next process is first, "
                "while the holder still runs");
    if (restarting)
        kill(restarting);

    HANDLE parent = startHolder(L"hold-with-child", name, L"c");
    report(parent != nullptr, "a holder that starts a child takes the lock", 0);
    if (parent)
        kill(parent);
    expectProbe(name, outcome(false, ERROR_SUCCESS),
                "the child, still running, did not inherit the lock");

    // The same with an inheritable handle must look different, or the check
    // above could not tell.
    const std::wstring other = name + L"-inheritable";
    HANDLE leaky = startHolder(L"hold-inheritable", other, L"d");
    if (leaky)
        kill(leaky);
    expectProbe(other, outcome(true, ERROR_ALREADY_EXISTS),
                "an inheritable handle would keep the lock in the child (the check can see it)");
    SetEvent(namedEvent(L"c", L"done"));
    SetEvent(namedEvent(L"d", L"done"));

    // What Windows makes of a crash and of particular names; the README's
    // table of where the Linux stand-in differs rests on these.
    HANDLE crashing = startHolder(L"hold", name, L"e");
    HANDLE waiting = startHolder(L"wait", name, L"f");
    report(crashing && waiting, "a holder and a second launch that keeps its handle", 0);
    if (crashing)
        kill(crashing);
    expectProbe(name, outcome(true, ERROR_ALREADY_EXISTS),
                "windows: after the holder crashed, a waiting second launch's handle keeps the "
                "lock taken");
    if (waiting)
        kill(waiting);
    expectProbe(name, outcome(false, ERROR_SUCCESS), "and once that one ends, it is free");

    HANDLE unnamed = startHolder(L"hold", L"", L"g");
    report(unnamed != nullptr, "a holder of the empty name", 0);
    expectProbe(L"", outcome(false, ERROR_SUCCESS), "windows: the empty name is no lock at all");
    if (unnamed)
        kill(unnamed);

    HANDLE local = startHolder(L"hold", name, L"h");
    expectProbe(L"Local\\" + name, outcome(true, ERROR_ALREADY_EXISTS),
                "windows: Local\\ + name is the same lock as the name");
    expectProbe(L"Global\\" + name, outcome(false, ERROR_SUCCESS),
                "windows: Global\\ + name is another lock");
    if (local)
        kill(local);

    const std::wstring longName = name + std::wstring(300, L'x');
    HANDLE longHolder = startHolder(L"hold", longName, L"i");
    report(longHolder != nullptr, "a holder of a 300-character name", 0);
    expectProbe(longName, outcome(true, ERROR_ALREADY_EXISTS),
                "windows: a 300-character name locks like any other");
    if (longHolder)
        kill(longHolder);

    const DWORD failed = runProbe(L"orvane\\lock-check");
    report(failed != ERROR_SUCCESS && failed < SecondInstanceFlag,
           "a failed creation (a name with a backslash) gives its error, no second instance "
           "(main then ends with exit code 5)",
           failed);

    std::printf("%s\n", failures ? "lock check FAILED" : "lock check passed");
    return failures ? 1 : 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"run")
        return run();
    if (mode == L"probe" && argc == 3)
        return probe(argv[2]);
    if (mode == L"hold" && argc == 4)
        return hold(argv[2], argv[3], L"", false);
    if (mode == L"wait" && argc == 4)
        return wait(argv[2], argv[3]);
    if (mode == L"hold-with-child" && argc == 4)
        return hold(argv[2], argv[3], L"child", false);
    if (mode == L"hold-inheritable" && argc == 4)
        return hold(argv[2], argv[3], L"child", true);
    if (mode == L"sleep" && argc == 3) {
        WaitForSingleObject(namedEvent(argv[2], L"done"), WaitMs);
        return 0;
    }
    return 2;
}
