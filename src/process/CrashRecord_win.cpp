#include "CrashRecord.h"

#include "CrashNote.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <io.h>

// Windows ends a process on an exception that nobody handles; the unhandled
// exception filter sees it first. A vectored handler, called before any
// frame's own handler, also sees a fatal exception in plugin code or during
// a plugin call: the system swallows exceptions that cross a window
// procedure on 64-bit Windows, and a plugin may put its own unhandled
// exception filter in place of ours. What it records stands only if the
// process does not live on (see CrashRecord::setNote).
namespace {

constexpr int maxFrames = 48;
constexpr std::size_t maxPathLength = 4096;
wchar_t logPath[maxPathLength];
DWORD mainThread = 0;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
std::terminate_handler previousTerminate = nullptr;

// The exception the vectored handler recorded, for the filter to know it.
struct Seen
{
    std::atomic<DWORD> code{0};
    std::atomic<const void *> address{nullptr};
    std::atomic<DWORD> thread{0};
};
Seen seen;
// A record of the vectored handler, not yet known to be the end.
std::atomic<bool> tentative{false};
// The thread recording: a fault while recording is left to the system.
std::atomic<DWORD> handlingThread{0};

bool onMainThread()
{
    return GetCurrentThreadId() == mainThread;
}

struct Cause
{
    DWORD code;
    const char *text;
};

constexpr Cause causes[] = {
    {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION (invalid memory access)"},
    {EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR (a page could not be read in)"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION (illegal instruction)"},
    {EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION (privileged instruction)"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO (arithmetic error)"},
    {EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW (arithmetic error)"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO (arithmetic error)"},
    {EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION (arithmetic error)"},
    {EXCEPTION_FLT_OVERFLOW, "EXCEPTION_FLT_OVERFLOW (arithmetic error)"},
    {EXCEPTION_FLT_UNDERFLOW, "EXCEPTION_FLT_UNDERFLOW (arithmetic error)"},
    {EXCEPTION_FLT_STACK_CHECK, "EXCEPTION_FLT_STACK_CHECK (arithmetic error)"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "EXCEPTION_FLT_DENORMAL_OPERAND (arithmetic error)"},
    {EXCEPTION_FLT_INEXACT_RESULT, "EXCEPTION_FLT_INEXACT_RESULT (arithmetic error)"},
    {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW (stack overflow)"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED (bounds error)"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT (misaligned access)"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {EXCEPTION_INVALID_DISPOSITION, "EXCEPTION_INVALID_DISPOSITION"},
};

// Only these end a process; others (a debugger's output, a thread's name,
// a C++ exception on its way to its catch, a stack's guard page) are part
// of normal work.
const char *fatalCause(DWORD code)
{
    for (const Cause &cause : causes) {
        if (cause.code == code)
            return cause.text;
    }
    return nullptr;
}

// --- Modules, named in the handler ------------------------------------------

void addUtf8(Text<CrashNote::maxName + 64> &text, const wchar_t *wide)
{
    char name[CrashNote::maxName * 4];
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, name, int(sizeof(name)), nullptr,
                                           nullptr);
    if (length <= 0)
        return;
    char cut[CrashNote::maxName];
    CrashNote::copyName(cut, name);
    text.add(cut);
}

// "<module path>+0x<offset>", or "?? 0x<address>".
void addModuleOf(Text<CrashNote::maxName + 64> &text, const void *address)
{
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH];
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(address), &module) &&
        GetModuleFileNameW(module, path, MAX_PATH) > 0) {
        addUtf8(text, path);
        text.add("+0x");
        text.addNumber(reinterpret_cast<std::uintptr_t>(address) -
                           reinterpret_cast<std::uintptr_t>(module),
                       16);
        return;
    }
    text.add("?? 0x");
    text.addNumber(reinterpret_cast<std::uintptr_t>(address), 16);
}

// The faulting thread's frames, unwound from its context.
int framesOf(const CONTEXT *faulting, void **frames)
{
#if defined(__x86_64__) || defined(_M_X64)
    CONTEXT context = *faulting;
    int count = 0;
    while (count < maxFrames && context.Rip != 0) {
        frames[count++] = reinterpret_cast<void *>(context.Rip);
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (!function) {
            // A leaf function: its return address is on top of the stack.
            if (context.Rsp == 0)
                break;
            context.Rip = *reinterpret_cast<const DWORD64 *>(context.Rsp);
            context.Rsp += 8;
            continue;
        }
        void *handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context,
                         &handlerData, &establisher, nullptr);
    }
    return count;
#else
    (void)faulting;
    return int(CaptureStackBackTrace(0, maxFrames, frames, nullptr));
#endif
}

// --- The log ----------------------------------------------------------------

void writeAll(HANDLE file, const char *data, std::size_t length)
{
    DWORD written = 0;
    while (length > 0 && WriteFile(file, data, DWORD(length), &written, nullptr) && written > 0) {
        data += written;
        length -= written;
    }
}

// The log as it is now: appended to only when it is a file on disk that
// is no link; else standard error.
HANDLE openLog(bool *own)
{
    *own = false;
    if (logPath[0] != L'\0') {
        const HANDLE file =
            CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE |
                        FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            BY_HANDLE_FILE_INFORMATION information = {};
            if (GetFileType(file) == FILE_TYPE_DISK &&
                GetFileInformationByHandle(file, &information) &&
                !(information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                *own = true;
                return file;
            }
            CloseHandle(file);
        }
    }
    return GetStdHandle(STD_ERROR_HANDLE);
}

template <std::size_t Capacity>
void addLinePrefix(Text<Capacity> &line)
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    const CrashNote::LocalTime time{now.wYear,   now.wMonth,  now.wDay,         now.wHour,
                                    now.wMinute, now.wSecond, now.wMilliseconds};
    CrashNote::addLinePrefix(line, time, onMainThread(), GetCurrentThreadId());
}

void writeLogLine(const char *text)
{
    bool own = false;
    const HANDLE file = openLog(&own);
    Text<1024> line;
    addLinePrefix(line);
    line.add(text);
    line.add("\n");
    writeAll(file, line.data(), line.size());
    if (own)
        CloseHandle(file);
}

void writeLog(const char *cause, const char *blamedName, void *const *frames, int count)
{
    bool own = false;
    const HANDLE file = openLog(&own);
    Text<4 * 1024> line;
    addLinePrefix(line);
    CrashNote::addCrashLine(line, cause, blamedName);
    writeAll(file, line.data(), line.size());
    for (int i = 0; i < count; ++i) {
        Text<CrashNote::maxName + 64> frame;
        frame.add("#");
        frame.addNumber(static_cast<unsigned long long>(i));
        frame.add(" ");
        addModuleOf(frame, frames[i]);
        frame.add("\n");
        writeAll(file, frame.data(), frame.size());
    }
    if (own)
        CloseHandle(file);
}

// --- Recording ----------------------------------------------------------------

// The note first, then what could fault (unwinding the stack), then the log.
void recordCrash(const char *cause, const void *pc, const CONTEXT *context)
{
    if (!CrashNote::takeRecording())
        return;
    const CrashNote::PluginLibrary *blamed = CrashNote::pluginLibraryAt(pc);
    CrashNote::writeRecord(cause, CrashNote::chargeFor(blamed, onMainThread()));

    void *frames[maxFrames];
    const int count = context ? framesOf(context, frames)
                              : int(CaptureStackBackTrace(0, maxFrames, frames, nullptr));
    for (int i = 0; !blamed && i < count; ++i) {
        blamed = CrashNote::pluginLibraryAt(frames[i]);
        if (blamed)
            CrashNote::writeRecord(cause, blamed->blameMember);
    }
    writeLog(cause, blamed ? blamed->name : nullptr, frames, count);
}

// Only one thread records; false when this one may not.
bool takeHandling()
{
    DWORD expected = 0;
    return handlingThread.compare_exchange_strong(expected, GetCurrentThreadId());
}

bool alreadySeen(const EXCEPTION_RECORD *exception)
{
    return seen.code.load() == exception->ExceptionCode &&
           seen.address.load() == exception->ExceptionAddress &&
           seen.thread.load() == GetCurrentThreadId();
}

// The cause with the module that faulted: "<cause> at <module>+0x<offset>".
void recordException(const EXCEPTION_POINTERS *info, const char *cause)
{
    Text<CrashNote::maxName + 64> where;
    addModuleOf(where, info->ExceptionRecord->ExceptionAddress);
    Text<CrashNote::maxName + 160> text;
    text.add(cause);
    text.add(" at ");
    text.add(where.data(), where.size());
    text.add("\0", 1);
    recordCrash(text.data(), info->ExceptionRecord->ExceptionAddress, info->ContextRecord);
}

LONG CALLBACK onVectoredException(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *exception = info->ExceptionRecord;
    const char *cause = fatalCause(exception->ExceptionCode);
    if (!cause)
        return EXCEPTION_CONTINUE_SEARCH;
    const bool inPlugin = CrashNote::pluginLibraryAt(exception->ExceptionAddress) != nullptr;
    if (!inPlugin && !(onMainThread() && CrashNote::callText()))
        return EXCEPTION_CONTINUE_SEARCH;
    if (!takeHandling())
        return EXCEPTION_CONTINUE_SEARCH;
    seen.code = exception->ExceptionCode;
    seen.address = exception->ExceptionAddress;
    seen.thread = GetCurrentThreadId();
    tentative = true;
    recordException(info, cause);
    handlingThread = 0;
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS *info)
{
    const EXCEPTION_RECORD *exception = info->ExceptionRecord;
    if (takeHandling()) {
        tentative = false;
        if (!alreadySeen(exception)) {
            const char *cause = fatalCause(exception->ExceptionCode);
            Text<64> unknown;
            if (!cause) {
                unknown.add("exception 0x");
                unknown.addNumber(exception->ExceptionCode, 16, 8);
                unknown.add("\0", 1);
                cause = unknown.data();
            }
            recordException(info, cause);
        }
    }
    // The process ends as it would have without us.
    return previousFilter ? previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

// abort(), from the launcher or a plugin (the C runtime's own signal).
void onAbort(int)
{
    if (takeHandling()) {
        tentative = false;
        recordCrash("abort() (SIGABRT)", nullptr, nullptr);
    }
}

// Not a handler: it may allocate to describe the exception.
void onTerminate()
{
    const char *cause = "std::terminate without an exception";
    char text[CrashNote::maxCause];
    if (std::current_exception()) {
        cause = "uncaught exception";
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception &exception) {
            Text<CrashNote::maxCause> described;
            described.add("uncaught exception: ");
            described.addPlain(exception.what(), CrashNote::maxCause - 32);
            described.add("\0", 1);
            std::memcpy(text, described.data(), described.size());
            cause = text;
        } catch (...) {
        }
    }
    if (takeHandling()) {
        tentative = false;
        recordCrash(cause, nullptr, nullptr);
    }
    if (previousTerminate)
        previousTerminate();
    std::abort();
}

} // namespace

namespace CrashRecord {

void install()
{
    mainThread = GetCurrentThreadId();
    // Stack kept back for the handlers of a stack overflow on this thread
    // (what SignalStack gives the launcher's other threads; taken here so
    // the handlers need nothing of the runtime library).
    ULONG guarantee = 64 * 1024;
    SetThreadStackGuarantee(&guarantee);
    previousFilter = SetUnhandledExceptionFilter(onUnhandledException);
    AddVectoredExceptionHandler(1, onVectoredException);
    std::signal(SIGABRT, onAbort);
    previousTerminate = std::set_terminate(onTerminate);
}

void setLogFile(const char *path)
{
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, path, -1, logPath, int(maxPathLength));
    if (length <= 0)
        logPath[0] = L'\0';
}

bool beginNoteWrite()
{
    // A new note while a crash record stands: the fault was handled after
    // all, and the process lives on.
    if (tentative.exchange(false)) {
        CrashNote::forgetRecord();
        writeLogLine("[CRASH] the fault above was handled after all; the launcher carries on");
    }
    return CrashNote::beginNoteWrite();
}

void setNote(int fd, int headLength, int fileLength)
{
    CrashNote::setNote(fd < 0 ? -1 : _get_osfhandle(fd), headLength, fileLength);
}

void setCall(const char *callText, const char *blameMember)
{
    CrashNote::setCall(callText, blameMember);
}

void addLibrary(const void *addressInside, const char *blameMember)
{
    HMODULE module = nullptr;
    if (!addressInside || CrashNote::pluginLibraryAt(addressInside) ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(addressInside), &module))
        return;
    // The whole image, as its headers give it.
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *headers = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const CrashNote::Span span{base, base + headers->OptionalHeader.SizeOfImage};
    wchar_t path[MAX_PATH];
    Text<CrashNote::maxName + 64> name;
    if (GetModuleFileNameW(module, path, MAX_PATH) > 0)
        addUtf8(name, path);
    name.add("\0", 1);
    CrashNote::addPluginLibrary(&span, 1, name.data(), blameMember);
}

} // namespace CrashRecord

bool CrashNote::writeAt(std::intptr_t handle, const char *data, std::size_t length,
                        long long offset)
{
    OVERLAPPED at = {};
    at.Offset = DWORD(static_cast<unsigned long long>(offset) & 0xffffffffu);
    at.OffsetHigh = DWORD(static_cast<unsigned long long>(offset) >> 32);
    DWORD written = 0;
    return WriteFile(reinterpret_cast<HANDLE>(handle), data, DWORD(length), &written, &at) &&
           written == length;
}

void CrashNote::pauseAMoment()
{
    Sleep(1);
}
