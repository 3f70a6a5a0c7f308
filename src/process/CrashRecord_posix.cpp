#include "CrashRecord.h"

#include "CrashText.h"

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
    static constexpr size_t maxName = 240;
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

// The plugin libraries, and the note members that charge each.
struct PluginLibrary
{
    LoadedObject object;
    const char *blameMember;
};
constexpr int maxLibraries = 64;
PluginLibrary libraries[maxLibraries];
std::atomic<int> libraryCount{0};

constexpr int maxFrames = 48;
constexpr size_t maxPathLength = 4096;
char logPath[maxPathLength];
std::atomic<long> utcOffsetSeconds{0};
pthread_t mainThread;

// The note of this launch.
std::atomic<int> noteFd{-1};
std::atomic<int> noteHead{0};
std::atomic<int> noteLength{0};

// The main thread's plugin call: written into the slot not in use, then
// made current, so a handler never reads half of one.
constexpr size_t maxCallText = 1024;
constexpr size_t maxBlameMember = 9 * 1024;
struct CallSlot
{
    bool inCall;
    char text[maxCallText];
    char blameMember[maxBlameMember];
};
CallSlot callSlots[2];
std::atomic<int> currentCall{-1};

// Charges no library: a crash of the launcher's own code or of what it uses.
constexpr char noBlame[] = ",\"crashLibrary\":\"\"";

// The C library's exit(), and whether someone has called it. Once exit()
// has begun, nothing that crashes while the process takes itself down (a
// plugin's thread meeting its freed statics, say) counts against a plugin:
// the process was ending anyway.
using ExitFunction = void (*)(int);
ExitFunction libraryExit = nullptr;
std::atomic<bool> exitUnderWay{false};

// Set once the note holds how the process ended; later handlers leave it.
std::atomic<bool> recorded{false};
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

void copyName(char *to, const char *from)
{
    // The end of a long path says more than its start.
    size_t length = std::strlen(from);
    if (length >= LoadedObject::maxName)
        from += length - (LoadedObject::maxName - 1);
    length = std::strlen(from);
    std::memcpy(to, from, length + 1);
}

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
        copyName(object.name, info->dlpi_name);
    else
        copyName(object.name, "orvane");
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

const PluginLibrary *pluginLibraryAt(const void *address)
{
    if (!address)
        return nullptr;
    const auto value = reinterpret_cast<uintptr_t>(address);
    const int count = libraryCount.load();
    for (int i = 0; i < count; ++i) {
        if (libraries[i].object.contains(value))
            return &libraries[i];
    }
    return nullptr;
}

// --- The note -------------------------------------------------------------

const CallSlot *callOfMainThread()
{
    const int current = currentCall.load();
    if (current < 0 || !pthread_equal(pthread_self(), mainThread))
        return nullptr;
    return callSlots[current].inCall ? &callSlots[current] : nullptr;
}

// The note's text up to its closing brace stays; the record replaces the
// brace, and blanks cover what a longer earlier note left behind.
template <size_t Capacity>
void finishNote(const Text<Capacity> &record)
{
    const int fd = noteFd.load();
    if (fd < 0)
        return;
    off_t offset = noteHead.load();
    if (pwrite(fd, record.data(), record.size(), offset) != ssize_t(record.size()))
        return;
    offset += off_t(record.size());
    static const char blanks[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const off_t end = noteLength.load();
    while (offset < end) {
        const size_t chunk = size_t(end - offset < off_t(sizeof(blanks)) ? end - offset
                                                                         : off_t(sizeof(blanks)));
        if (pwrite(fd, blanks, chunk, offset) <= 0)
            return;
        offset += off_t(chunk);
    }
}

// Longer causes are cut: the record must stay one readable line of JSON.
constexpr size_t maxCause = 2048;

void writeRecord(const char *cause, const char *blameMember)
{
    Text<maxCause + maxBlameMember + 64> record;
    record.add(",\"crash\":");
    record.addJsonString(cause, maxCause);
    record.add(blameMember);
    record.add("}");
    finishNote(record);
}

// --- The log ----------------------------------------------------------------

// The log's own line format, in local time with the offset taken ahead.
template <size_t Capacity>
void addLinePrefix(Text<Capacity> &line)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + utcOffsetSeconds.load();
    long long days = local / 86400;
    long long seconds = local % 86400;
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    const long long z = days + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long dayOfEra = z - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    line.addNumber(static_cast<unsigned long long>(year), 10, 4);
    line.add("-");
    line.addNumber(static_cast<unsigned long long>(month), 10, 2);
    line.add("-");
    line.addNumber(static_cast<unsigned long long>(day), 10, 2);
    line.add("T");
    line.addNumber(static_cast<unsigned long long>(seconds / 3600), 10, 2);
    line.add(":");
    line.addNumber(static_cast<unsigned long long>(seconds / 60 % 60), 10, 2);
    line.add(":");
    line.addNumber(static_cast<unsigned long long>(seconds % 60), 10, 2);
    line.add(".");
    line.addNumber(static_cast<unsigned long long>(now.tv_nsec / 1000000), 10, 3);
    line.add(" critical ");
    if (pthread_equal(pthread_self(), mainThread))
        line.add("main");
    else
        line.addNumber(static_cast<unsigned long long>(pthread_self()));
    line.add(" CrashRecord:0 - | ");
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
    line.add("[CRASH] ");
    line.addPlain(cause, maxCause);
    if (blamedName) {
        line.add(" in \"");
        line.add(blamedName);
        line.add("\"");
    } else {
        line.add(" in the host or a library it uses");
    }
    line.add(", during ");
    const int current = currentCall.load();
    line.add(current >= 0 && callSlots[current].inCall ? callSlots[current].text
                                                       : "no plugin call");
    line.add("; the launcher ends. Backtrace:\n");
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
    if (recorded.exchange(true))
        return;
    const PluginLibrary *blamed = pluginLibraryAt(pc);
    const CallSlot *call = callOfMainThread();
    const char *blameMember = blamed ? blamed->blameMember : call ? call->blameMember : noBlame;
    writeRecord(cause, blameMember);

    void *frames[maxFrames];
    const int count = backtrace(frames, maxFrames);
    for (int i = 0; !blamed && i < count; ++i) {
        blamed = pluginLibraryAt(frames[i]);
        if (blamed)
            writeRecord(cause, blamed->blameMember);
    }
    writeLog(cause, blamed ? blamed->object.name : nullptr, frames, count, pc);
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
    if (pluginLibraryAt(caller) && handlingThread.load() == 0)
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

void setLogFile(const QByteArray &path)
{
    if (size_t(path.size()) >= maxPathLength)
        return;
    std::memcpy(logPath, path.constData(), size_t(path.size()));
    logPath[path.size()] = '\0';
    takeUtcOffset();
}

void setNote(int fd, int headLength, int fileLength)
{
    noteFd = -1;
    noteHead = headLength;
    noteLength = fileLength;
    noteFd = fd;
}

void setCall(const QByteArray &callText, const QByteArray &blameMember)
{
    const int next = currentCall.load() == 0 ? 1 : 0;
    CallSlot &slot = callSlots[next];
    slot.inCall = !callText.isEmpty() && size_t(blameMember.size()) < maxBlameMember;
    const size_t textLength = qMin(size_t(callText.size()), maxCallText - 1);
    std::memcpy(slot.text, callText.constData(), textLength);
    slot.text[textLength] = '\0';
    const size_t memberLength = slot.inCall ? size_t(blameMember.size()) : 0;
    std::memcpy(slot.blameMember, blameMember.constData(), memberLength);
    slot.blameMember[memberLength] = '\0';
    currentCall = next;
    // A call is a moment the clock may have changed its offset since the last.
    takeUtcOffset();
}

void addLibrary(const void *addressInside, const QByteArray &blameMember)
{
    refreshLoadedObjects();
    const int index = libraryCount.load();
    if (!addressInside || index >= maxLibraries || pluginLibraryAt(addressInside))
        return;
    const LoadedObject *object = loadedObjectAt(reinterpret_cast<uintptr_t>(addressInside));
    if (!object)
        return;
    // Kept for the life of the process, as the library itself is.
    auto *member = new char[size_t(blameMember.size()) + 1];
    std::memcpy(member, blameMember.constData(), size_t(blameMember.size()) + 1);
    libraries[index] = PluginLibrary{*object, member};
    libraryCount = index + 1;
}

void recordTermination(int signalNumber)
{
    if (recorded.exchange(true))
        return;
    Text<64> record;
    record.add(",\"terminated\":");
    record.addNumber(static_cast<unsigned long long>(signalNumber));
    record.add("}");
    finishNote(record);
}

} // namespace CrashRecord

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
