// Ending the launcher on Windows (or wine): src/process/TerminationSignals_win.cpp
// linked in as it is, its GUI side played by a Win32 message loop in place
// of Qt's (TerminationEnd below). For scripts/windows/check.py:
//
//   end_check.exe run          runs the console cases below, each in a
//                              console of its own, and prints ok/FAIL lines
//   end_check.exe ctrl-c-in-loop        Ctrl+C while the event loop runs
//   end_check.exe ctrl-c-during-startup Ctrl+C during start-up
//   end_check.exe session-end  WM_QUERYENDSESSION to the launcher's window
//                              (needs a display under wine)
//
// A case exits with 0 when the event loop ended and the closing sequence
// ran, as after a window close.

#include "TerminationEnd.h"
#include "TerminationSignals.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

DWORD guiThread = 0;
bool loopEnded = false;
void (*onLoopEnd)() = nullptr;

void say(const char *text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

// A message loop, as Qt's event loop would serve the GUI thread.
int runLoop()
{
    const UINT_PTR timer = SetTimer(nullptr, 0, 30000, nullptr);
    MSG message;
    while (!loopEnded && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.wParam == timer) {
            say("the event loop did not end");
            return 3;
        }
        if (message.message == WM_APP && message.hwnd == nullptr) {
            reinterpret_cast<void (*)()>(message.lParam)();
            continue;
        }
        DispatchMessageW(&message);
    }
    if (!onLoopEnd)
        return 6;
    onLoopEnd();
    say("the closing sequence runs");
    return 0;
}

DWORD WINAPI endSession(void *)
{
    const HWND window = FindWindowW(L"OrvaneSessionEnd", nullptr);
    DWORD_PTR answer = 0;
    const bool sent = window && SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0,
                                                    SMTO_BLOCK, 10000, &answer);
    say(sent && answer == TRUE ? "the session may end" : "no answer to the end of the session");
    return 0;
}

// To every process of this console: this one alone (wine 8 sends Ctrl+C
// but fails Ctrl+Break).
bool sendCtrlC()
{
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}

struct ConsoleCase
{
    const wchar_t *name;
    const char *what;
};

const ConsoleCase consoleCases[] = {
    {L"ctrl-c-in-loop", "Ctrl+C while the event loop runs ends it like a window close"},
    {L"ctrl-c-during-startup",
     "Ctrl+C during start-up stops it, and the event loop ends as soon as it runs"},
};

int runConsoleCases()
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    int failures = 0;
    for (const ConsoleCase &test : consoleCases) {
        std::wstring line = L"\"" + std::wstring(self) + L"\" " + test.name;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        DWORD code = 999;
        if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                           nullptr, nullptr, &startup, &process)) {
            if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0)
                TerminateProcess(process.hProcess, 998);
            GetExitCodeProcess(process.hProcess, &code);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        std::printf("%s %s (exit code %lu)\n", code == 0 ? "ok" : "FAIL", test.what, code);
        failures += code == 0 ? 0 : 1;
    }
    std::printf("%s\n", failures ? "console end check FAILED" : "console end check passed");
    return failures ? 1 : 0;
}

// Stands in for the application object, which the stand-in never touches.
alignas(16) char application[64];

} // namespace

namespace TerminationEnd {

void logDuringStartup(const char *what, int number)
{
    std::printf("during start-up: %s %d\n", what, number);
    std::fflush(stdout);
}

void endEventLoopNow(const char *what, int number)
{
    std::printf("ending the event loop on %s %d\n", what, number);
    std::fflush(stdout);
    loopEnded = true;
}

void onGuiThread(void (*function)())
{
    PostThreadMessageW(guiThread, WM_APP, 0, reinterpret_cast<LPARAM>(function));
}

void whenLoopEnds(QCoreApplication &, void (*closing)())
{
    onLoopEnd = closing;
}

} // namespace TerminationEnd

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2)
        return 2;
    const std::wstring which = argv[1];
    if (which == L"run")
        return runConsoleCases();
    guiThread = GetCurrentThreadId();
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue
    auto &app = reinterpret_cast<QCoreApplication &>(application);

    watchTerminationSignals();
    if (which == L"ctrl-c-during-startup") {
        if (!sendCtrlC())
            return 4;
        for (int i = 0; i < 1000 && !terminationRequested(); ++i)
            Sleep(10);
        if (!terminationRequested())
            return 5;
        endStartupWatch();
        quitOnTerminationSignals(app);
        return runLoop();
    }
    endStartupWatch();
    quitOnTerminationSignals(app);
    if (which == L"ctrl-c-in-loop") {
        if (!sendCtrlC())
            return 4;
    } else if (which == L"session-end") {
        CloseHandle(CreateThread(nullptr, 0, endSession, nullptr, 0, nullptr));
    } else {
        return 2;
    }
    return runLoop();
}
