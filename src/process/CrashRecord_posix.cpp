#include "CrashRecord.h"

#include "CrashNote.h"

#include "olauncher/SignalStack.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <typeinfo>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int signalCount = int(sizeof(crashSignals) / sizeof(crashSignals[0]));
struct sigaction previousActions[signalCount];
std::terminate_handler previousTerminate = nullptr;

// Where a loaded object's code and data lie, taken from the loader outside
// any handler.
struct Span
{
    uintptr_t start;
    uintptr_t end;
};

struct LoadedObject
{
    static constexpr int maxSpans = 8;
    static constexpr size_t maxName = CrashNote::maxName;
    uintptr_t base;
    Span spans[maxSpans];
    int spanCount;
    char name[maxName];

    bool contains(uintptr_t address) const
    {
        for (int i = 0; i < spanCount; ++i) {
            if (address >= spans[i].start && address < spans[i].end)
                return true;
        }
        return false;
    }
};

// Every object loaded, for naming the frames of a backtrace. Two tables:
// the loader's list is copied into the one not in use, then made current,
// so a handler on another thread always reads a whole table.
constexpr int maxObjects = 192;
struct ObjectTable
{
    LoadedObject objects[maxObjects];
    int count;
};
ObjectTable objectTables[2];
std::atomic<int> currentObjects{-1};

constexpr int maxFrames = 48;
constexpr size_t maxPathLength = 4096;
char logPath[maxPathLength];
std::atomic<long> utcOffsetSeconds{0};
pthread_t mainThread;

// The C library's exit(), and whether someone has called it. Once exit()
// has begun, nothing that crashes while the process takes itself down (a
// plugin's thread meeting its freed statics, say) counts against a plugin:
// the process was ending anyway.
using ExitFunction = void (*)(int);
ExitFunction libraryExit = nullptr;
std::atomic<bool> exitUnderWay{false};

std::atomic<unsigned long> handlingThread{0};
// The signal whose handling is under way: a fault inside the handler ends
// the process with it, so its status stays what it would have been.
volatile sig_atomic_t signalInHand = 0;

void writeAll(int fd, const char *data, size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= size_t(written);
    }
}

// --- Loaded objects, read from the loader outside any handler ------------

struct CopyContext
{
    ObjectTable *table;
};

int copyObject(struct dl_phdr_info *info, size_t, void *data)
{
    auto *context = static_cast<CopyContext *>(data);
    ObjectTable &table = *context->table;
    if (table.count >= maxObjects)
        return 1;
    LoadedObject &object = table.objects[table.count];
    object.base = info->dlpi_addr;
    object.spanCount = 0;
    for (int i = 0; i < info->dlpi_phnum && object.spanCount < LoadedObject::maxSpans; ++i) {
        const ElfW(Phdr) &header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        const uintptr_t start = info->dlpi_addr + header.p_vaddr;
        object.spans[object.spanCount++] = Span{start, start + header.p_memsz};
    }
    if (info->dlpi_name && info->dlpi_name[0] != '\0')
        CrashNote::copyName(object.name, info->dlpi_name);
    else
        CrashNote::copyName(object.name, "orvane");
    ++table.count;
    return 0;
}

void refreshLoadedObjects()
{
    const int next = currentObjects.load() == 0 ? 1 : 0;
    CopyContext context{&objectTables[next]};
    objectTables[next].count = 0;
    dl_iterate_phdr(copyObject, &context);
    currentObjects = next;
}

const LoadedObject *loadedObjectAt(uintptr_t address)
{
    const int current = currentObjects.load();
    if (current < 0)
        return nullptr;
    const ObjectTable &table = objectTables[current];
    for (int i = 0; i < table.count; ++i) {
        if (table.objects[i].contains(address))
            return &table.objects[i];
    }
    return nullptr;
}

bool onMainThread()
{
    return pthread_equal(pthread_self(), mainThread);
}

// --- The log ----------------------------------------------------------------

// The log's own line format, in local time with the offset taken ahead.
template <size_t Capacity>
void addLinePrefix(Text<Capacity> &line)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + utcOffsetSeconds.load();
    CrashNote::addLinePrefix(line, CrashNote::civilTime(local, int(now.tv_nsec / 1000000)),
                             onMainThread(), static_cast<unsigned long long>(pthread_self()));
}

// One line per frame: library and offset into it, what addr2line takes.
template <size_t Capacity>
void addFrame(Text<Capacity> &line, int index, const void *address)
{
    line.add("#");
    line.addNumber(static_cast<unsigned long long>(index));
    line.add(" ");
    const auto value = reinterpret_cast<uintptr_t>(address);
    if (const LoadedObject *object = loadedObjectAt(value)) {
        line.add(object->name);
        line.add("+0x");
        line.addNumber(value - object->base, 16);
    } else {
        line.add("?? 0x");
        line.addNumber(value, 16);
    }
    line.add("\n");
}

// The log as it is now (it may have been rotated): appended to only when
// it is a regular file that opens at once; else standard error.
int openLog()
{
    if (logPath[0] == '\0')
        return 2;
    const int fd = open(logPath, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return 2;
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return 2;
    }
    return fd;
}

void writeLog(const char *cause, const char *blamedName, void *const *frames, int count,
              const void *pc)
{
    const int fd = openLog();
    Text<4 * 1024> line;
    addLinePrefix(line);
    CrashNote::addCrashLine(line, cause, blamedName);
    writeAll(fd, line.data(), line.size());

    // From the faulting frame on, when the signal gave one.
    int first = 0;
    for (int i = 0; pc && i < count; ++i) {
        if (frames[i] == pc) {
            first = i;
            break;
        }
    }
    for (int i = first; i < count; ++i) {
        Text<LoadedObject::maxName + 64> frame;
        addFrame(frame, i - first, frames[i]);
        writeAll(fd, frame.data(), frame.size());
    }
    if (fd != 2)
        close(fd);
}

// --- Recording ----------------------------------------------------------------

// The note first, then what could fault (unwinding the stack), then the log.
void recordCrash(const char *cause, const void *pc)
{
    if (!CrashNote::takeRecording())
        return;
    const CrashNote::PluginLibrary *blamed = CrashNote::pluginLibraryAt(pc);
    CrashNote::writeRecord(cause, CrashNote::chargeFor(blamed, onMainThread()));

    void *frames[maxFrames];
    const int count = backtrace(frames, maxFrames);
    for (int i = 0; !blamed && i < count; ++i) {
        blamed = CrashNote::pluginLibraryAt(frames[i]);
        if (blamed)
            CrashNote::writeRecord(cause, blamed->blameMember);
    }
    writeLog(cause, blamed ? blamed->name : nullptr, frames, count, pc);
}

const char *signalCause(int number)
{
    switch (number) {
    case SIGSEGV:
        return "SIGSEGV (invalid memory access)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGFPE:
        return "SIGFPE (arithmetic error)";
    case SIGABRT:
        return "SIGABRT (abort)";
    }
    return "a fatal signal";
}

const void *programCounter(void *context)
{
    const auto *ucontext = static_cast<const ucontext_t *>(context);
    if (!ucontext)
        return nullptr;
#if defined(__x86_64__)
    return reinterpret_cast<const void *>(ucontext->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<const void *>(ucontext->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void *>(ucontext->uc_mcontext.pc);
#else
    return nullptr;
#endif
}

// Ends the process by this signal's default action, at once.
void endBy(int number)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, number);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(number);
}

// To the handler that was there before (a sanitizer's, say), or else the
// default action: the process ends as it would have without us.
void passOn(int number, siginfo_t *info, void *context)
{
    int index = 0;
    while (index < signalCount && crashSignals[index] != number)
        ++index;
    if (index < signalCount) {
        const struct sigaction &previous = previousActions[index];
        const bool isFunction = (previous.sa_flags & SA_SIGINFO)
                                    ? previous.sa_sigaction != nullptr
                                    : previous.sa_handler != SIG_DFL &&
                                          previous.sa_handler != SIG_IGN;
        if (isFunction) {
            sigaction(number, &previous, nullptr);
            if (previous.sa_flags & SA_SIGINFO)
                previous.sa_sigaction(number, info, context);
            else
                previous.sa_handler(number);
            return;
        }
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    // Blocked while this handler runs: delivered, with the default action,
    // as soon as it returns (a fault would simply recur).
    raise(number);
}

// Raised by kill() or sigqueue() from another process; abort() and raise()
// in this one say so too, but with this process as the sender.
bool sentByAnotherProcess(const siginfo_t *info)
{
    return info && info->si_code <= 0 && info->si_pid != getpid();
}

// Only one thread records; true when this one may. A fault inside the
// handling ends the process with the signal being handled.
bool takeHandling(int number)
{
    const unsigned long self = static_cast<unsigned long>(pthread_self());
    unsigned long expected = 0;
    if (handlingThread.compare_exchange_strong(expected, self)) {
        signalInHand = number;
        return true;
    }
    if (expected == self) {
        endBy(signalInHand != 0 ? int(signalInHand) : number);
        return false;
    }
    // Another thread is recording its crash; it ends the process.
    for (;;)
        pause();
}

void onCrashSignal(int number, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    if (sentByAnotherProcess(info)) {
        endBy(number);
        errno = savedErrno;
        return;
    }
    if (!takeHandling(number))
        return;
    if (!exitUnderWay.load())
        recordCrash(signalCause(number), programCounter(context));
    passOn(number, info, context);
    errno = savedErrno;
}

// Not a signal handler: it may allocate to describe the exception.
void onTerminate()
{
    takeHandling(SIGABRT);
    std::string cause = "uncaught exception";
    if (const std::type_info *type = abi::__cxa_current_exception_type()) {
        int status = -1;
        char *name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        cause += ' ';
        cause += status == 0 && name ? name : type->name();
        std::free(name);
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception &exception) {
            cause += ": ";
            cause += exception.what();
        } catch (...) {
        }
    } else {
        cause = "std::terminate without an exception";
    }
    if (!exitUnderWay.load())
        recordCrash(cause.c_str(), nullptr);
    if (previousTerminate)
        previousTerminate();
    std::abort();
}

// exit() from a plugin's code ends the launcher as a crash would; from the
// launcher, Qt (a display that went away) or the system it is an end.
void exitCalledFrom(const void *caller)
{
    if (exitUnderWay.exchange(true))
        return;
    if (CrashNote::pluginLibraryAt(caller) && handlingThread.load() == 0)
        recordCrash("exit() called", caller);
}

void takeUtcOffset()
{
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local))
        utcOffsetSeconds = local.tm_gmtoff;
}

} // namespace

namespace CrashRecord {

void install()
{
    mainThread = pthread_self();
    // The first backtrace() loads the unwinder; done here, not in a handler.
    void *warmUp[2];
    backtrace(warmUp, 2);
    SignalStack::giveThisThreadOne();
    refreshLoadedObjects();
    takeUtcOffset();
    for (int i = 0; i < signalCount; ++i) {
        struct sigaction action = {};
        action.sa_sigaction = onCrashSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(crashSignals[i], &action, &previousActions[i]);
    }
    previousTerminate = std::set_terminate(onTerminate);
    // Taken now: by the time someone exits, another thread may hold the
    // dynamic loader's lock.
    libraryExit = reinterpret_cast<ExitFunction>(dlsym(RTLD_NEXT, "exit"));
}

void setLogFile(const char *path)
{
    const size_t length = std::strlen(path);
    if (length >= maxPathLength)
        return;
    std::memcpy(logPath, path, length + 1);
    takeUtcOffset();
}

bool beginNoteWrite()
{
    return CrashNote::beginNoteWrite();
}

void setNote(int fd, int headLength, int fileLength)
{
    CrashNote::setNote(fd, headLength, fileLength);
}

void setCall(const char *callText, const char *blameMember)
{
    CrashNote::setCall(callText, blameMember);
    // A call is a moment the clock may have changed its offset since the last.
    takeUtcOffset();
}

void addLibrary(const void *addressInside, const char *blameMember)
{
    refreshLoadedObjects();
    if (!addressInside || CrashNote::pluginLibraryAt(addressInside))
        return;
    const LoadedObject *object = loadedObjectAt(reinterpret_cast<uintptr_t>(addressInside));
    if (!object)
        return;
    CrashNote::Span spans[LoadedObject::maxSpans];
    for (int i = 0; i < object->spanCount; ++i)
        spans[i] = CrashNote::Span{object->spans[i].start, object->spans[i].end};
    CrashNote::addPluginLibrary(spans, object->spanCount, object->name, blameMember);
}

} // namespace CrashRecord

bool CrashNote::writeAt(std::intptr_t handle, const char *data, std::size_t length,
                        long long offset)
{
    return pwrite(int(handle), data, length, off_t(offset)) == ssize_t(length);
}

void CrashNote::pauseAMoment()
{
    const timespec moment{0, 1000 * 1000};
    nanosleep(&moment, nullptr);
}

// Stands in for the C library's exit() for the launcher and for every
// library it loads, as the executable comes first in the dynamic linker's
// lookup: the caller is known before any exit handler or destructor runs.
// The C library's own atexit() handlers come too late for that, and run
// after the plugins' destructors.
extern "C" __attribute__((noreturn)) void exit(int status) noexcept
{
    exitCalledFrom(__builtin_return_address(0));
    if (libraryExit)
        libraryExit(status);
    _exit(status);
}
