#include "TerminationSignals.h"

#include "CrashRecord.h"
#include "TerminationEnd.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>

// Windows asks a program to end in two ways: console control events (Ctrl+C,
// Ctrl+Break, the console closed, and for a console program a logoff or a
// shutdown), on a thread the system starts for each; and, for a program
// with windows, WM_QUERYENDSESSION and WM_ENDSESSION at a logoff or a
// shutdown. Both end the launcher like a window close. The session messages
// are broadcast to top-level windows only, so they come to a hidden
// top-level window of our own (a message-only window would not get them),
// served by the GUI thread's event loop.
namespace {

const wchar_t windowClass[] = L"OrvaneSessionEnd";
// The system ends the process about 5 s after a console close, a logoff or
// a shutdown event; the ordered close gets what it can of that.
constexpr DWORD closeGraceMs = 4500;

std::atomic<int> requestCount{0};
std::atomic<bool> requested{false};
std::atomic<bool> startupOver{false};
// The event loop runs, and a request ends it.
std::atomic<bool> loopWatches{false};
// The ordered close is under way: a request must not cut its waits short.
std::atomic<bool> closing{false};
// What asked first, for the log.
std::atomic<DWORD> firstEvent{0};
std::atomic<bool> endQueued{false};
HWND sessionWindow = nullptr;

const char *nameOf(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        return "console control event (Ctrl+C)";
    case CTRL_BREAK_EVENT:
        return "console control event (Ctrl+Break)";
    case CTRL_CLOSE_EVENT:
        return "console control event (console closed)";
    case CTRL_LOGOFF_EVENT:
        return "console control event (logoff)";
    case CTRL_SHUTDOWN_EVENT:
        return "console control event (shutdown)";
    }
    return "end of session";
}

// On the GUI thread. Once the loop has ended, the closing sequence runs on
// and its waits are not cut short.
void endLoop()
{
    if (!closing.load())
        TerminationEnd::endEventLoopNow(nameOf(firstEvent), int(firstEvent));
}

void queueEndOfLoop()
{
    if (!endQueued.exchange(true))
        TerminationEnd::onGuiThread(endLoop);
}

// The first request asks for an orderly end; true when this was the first.
bool request(DWORD event)
{
    if (requestCount.fetch_add(1) > 0)
        return false;
    firstEvent = event;
    requested = true;
    if (loopWatches.load()) {
        queueEndOfLoop();
    } else if (!startupOver.load()) {
        TerminationEnd::logDuringStartup(nameOf(event), int(event));
    }
    return true;
}

BOOL WINAPI onConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        if (request(event))
            return TRUE;
        // A second one ends the process at once, by the default handler.
        CrashRecord::recordTermination(int(event));
        return FALSE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        request(event);
        // The process ends when this returns: the ordered close runs on the
        // GUI thread meanwhile, and ends the process first if it can.
        Sleep(closeGraceMs);
        CrashRecord::recordTermination(int(event));
        return TRUE;
    }
    return FALSE;
}

DWORD sessionEvent(LPARAM reasons)
{
    return (reasons & ENDSESSION_LOGOFF) ? CTRL_LOGOFF_EVENT : CTRL_SHUTDOWN_EVENT;
}

LRESULT CALLBACK onSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        // The session may end; the launcher begins its ordered close.
        request(sessionEvent(lParam));
        return TRUE;
    case WM_ENDSESSION:
        if (wParam) {
            request(sessionEvent(lParam));
            // The system may end the process any time after this returns:
            // should it end within a plugin call, the next start does not
            // hold that against the plugin. An ordered close that finishes
            // removes the note anyway.
            CrashRecord::recordTermination(int(sessionEvent(lParam)));
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void loopEnds()
{
    closing = true;
}

} // namespace

void watchTerminationSignals()
{
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowType = {};
    windowType.lpfnWndProc = onSessionMessage;
    windowType.hInstance = instance;
    windowType.lpszClassName = windowClass;
    RegisterClassW(&windowType);
    // Top-level and never shown.
    sessionWindow = CreateWindowExW(0, windowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    instance, nullptr);
}

bool terminationRequested()
{
    return requested;
}

// The console handler runs on a thread of its own, so it says itself that a
// request came during start-up; from here on it no longer does.
void endStartupWatch()
{
    startupOver = true;
}

void quitOnTerminationSignals(QCoreApplication &app)
{
    endStartupWatch();
    loopWatches = true;
    TerminationEnd::whenLoopEnds(app, loopEnds);
    // A request during the last start-up step ends the loop as soon as it runs.
    if (requested.load())
        queueEndOfLoop();
}
