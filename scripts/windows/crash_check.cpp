// The crash record under Windows (or wine): a process that installs the
// launcher's crash handlers, src/process/CrashRecord_win.cpp and
// CrashNote.cpp linked in as they are, writes a safe-start note the way
// PluginCallJournal does, loads fault_plugin.dll as a plugin library and faults in
// the way the case names. scripts/windows/check.py reads the note and the
// log it leaves.
//
//   crash_check.exe <case> <note> <log> <fault_plugin.dll>

#include "CrashRecord.h"

#include <windows.h>

#include <cstring>
#include <io.h>
#include <string>

namespace {

using Fault = void (*)();
using CallBack = int (*)(void (*)());

Fault faultNow = nullptr;
CallBack callBack = nullptr;

std::string utf8(const std::wstring &wide)
{
    std::string text(wide.size() * 4 + 1, '\0');
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &text[0],
                                           int(text.size()), nullptr, nullptr);
    text.resize(length > 0 ? size_t(length - 1) : 0);
    return text;
}

// As Qt names files: forward slashes.
std::string qtPath(const std::wstring &path)
{
    std::string text = utf8(path);
    for (char &c : text) {
        if (c == '\\')
            c = '/';
    }
    return text;
}

__attribute__((noinline)) void hostFault()
{
    volatile int *volatile target = reinterpret_cast<int *>(32);
    *target = 2;
}

DWORD WINAPI runOnThread(void *what)
{
    reinterpret_cast<void (*)()>(what)();
    return 0;
}

void onAnotherThread(void (*what)())
{
    const HANDLE thread =
        CreateThread(nullptr, 0, runOnThread, reinterpret_cast<void *>(what), 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
}

void pluginCallsHost()
{
    callBack(hostFault);
}

// Someone further down the chain handles the fault after all: the faulting
// leaf returns to its caller.
LONG CALLBACK resumeAfterFault(EXCEPTION_POINTERS *info)
{
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION)
        return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT *context = info->ContextRecord;
    context->Rip = *reinterpret_cast<DWORD64 *>(context->Rsp);
    context->Rsp += 8;
    return EXCEPTION_CONTINUE_EXECUTION;
}

struct Note
{
    HANDLE file;
    int fd;
    std::string text;
    int length;
};

// As PluginCallJournal writes it: the text, blank-padded, then handed to the record.
void writeNote(Note &note, const std::string &text)
{
    if (!CrashRecord::beginNoteWrite())
        return;
    std::string padded = text;
    if (int(padded.size()) < note.length)
        padded.append(size_t(note.length) - padded.size(), ' ');
    note.length = int(padded.size());
    DWORD written = 0;
    SetFilePointer(note.file, 0, nullptr, FILE_BEGIN);
    WriteFile(note.file, padded.data(), DWORD(padded.size()), &written, nullptr);
    CrashRecord::setNote(note.fd, int(text.size()) - 1, note.length);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 5)
        return 2;
    const std::wstring which = argv[1];
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    CrashRecord::install();

    // The log exists: the launcher's log opened it.
    CloseHandle(CreateFileW(argv[3], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    CrashRecord::setLogFile(utf8(argv[3]).c_str());

    Note note{CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
              -1, std::string(), 0};
    if (note.file == INVALID_HANDLE_VALUE)
        return 3;
    note.fd = _open_osfhandle(reinterpret_cast<intptr_t>(note.file), 0);
    const std::string owner = "{\"instance\":\"wine-check\",\"pid\":" +
                              std::to_string(GetCurrentProcessId());
    // A longer note first: the record must blank what it left.
    writeNote(note, owner + ",\"launched\":\"an earlier, longer text of the note\"}");

    const HMODULE plugin = LoadLibraryW(argv[4]);
    if (!plugin)
        return 4;
    faultNow = reinterpret_cast<Fault>(reinterpret_cast<void *>(GetProcAddress(plugin, "faultNow")));
    callBack =
        reinterpret_cast<CallBack>(reinterpret_cast<void *>(GetProcAddress(plugin, "callBack")));
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(plugin, path, MAX_PATH);
    const std::string library = qtPath(path);
    const std::string blame =
        ",\"crashLibrary\":\"" + library + "\",\"crashStamp\":{\"size\":1,\"mtime\":2}";
    CrashRecord::addLibrary(reinterpret_cast<const void *>(faultNow), blame.c_str());

    const std::string inCall = owner + ",\"library\":\"" + library + "\",\"call\":\"init\"}";
    const std::string callText = "the init call of \"" + library + "\"";
    const auto noteCall = [&] {
        writeNote(note, inCall);
        CrashRecord::setCall(callText.c_str(), blame.c_str());
    };

    if (which == L"plugin-in-call") {
        noteCall();
        faultNow();
    } else if (which == L"plugin-thread") {
        writeNote(note, owner + "}");
        onAnotherThread(faultNow);
    } else if (which == L"host-in-call") {
        noteCall();
        hostFault();
    } else if (which == L"host-thread-during-call") {
        noteCall();
        onAnotherThread(hostFault);
    } else if (which == L"host-called-by-plugin") {
        writeNote(note, owner + "}");
        onAnotherThread(pluginCallsHost);
    } else if (which == L"terminated") {
        // What the console close handler writes when the system is about to
        // end the process (CTRL_CLOSE_EVENT).
        noteCall();
        CrashRecord::recordTermination(CTRL_CLOSE_EVENT);
        return 0;
    } else if (which == L"handled") {
        AddVectoredExceptionHandler(0, resumeAfterFault);
        noteCall();
        faultNow();
        // The call returns; the note says so, as after any call.
        writeNote(note, owner + "}");
        CrashRecord::setCall("", "");
        return 0;
    } else {
        return 2;
    }
    return 7; // the fault did not end the process
}
