/*
 * Records how the process ended when a crash signal, std::terminate or an exit() during a plugin
 * call ends it. install sets the hooks; setLogFile, setNote and addLibrary fill static buffers
 * ahead of time, so that a signal handler need not allocate for them. When a hook fires,
 * recordCrash looks for a registered library on the stack, completes the note's JSON and then
 * writes a log line with a backtrace. The first record wins, and control then passes to whatever
 * handled the event before. Outside Linux the functions do nothing.
 */
#include "CrashRecord.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <dlfcn.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <typeinfo>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int signalCount = int(sizeof(crashSignals) / sizeof(crashSignals[0]));
// Runs parallel to crashSignals: install fills entry i for signal i, and passOn finds it by the
// same index.
struct sigaction previousActions[signalCount];
std::terminate_handler previousTerminate = nullptr;

struct Library
{
    const void *base;
    const char *path;
    const char *noteMember;
};
constexpr int maxLibraries = 64;
Library libraries[maxLibraries];
std::atomic<int> libraryCount{0};

// A deeper stack is cut to its innermost 32 frames.
constexpr int maxFrames = 32;
constexpr size_t maxPathLength = 4096;
char logPath[maxPathLength];
// Worked out in setLogFile, because localtime_r is not among the functions a signal handler may
// call.
long utcOffsetSeconds = 0;
pthread_t mainThread;

// -1 while there is no note, which makes finishNote do nothing.
std::atomic<int> noteFd{-1};
// Where the record is written in the note's file; noteLength is where the blanking after it stops.
std::atomic<int> noteHead{0};
std::atomic<int> noteLength{0};
std::atomic<bool> inCall{false};
char callText[1024];

// Set once the note holds how the process ended; later handlers leave it.
std::atomic<bool> recorded{false};
// Zero until a thread enters onCrashSignal; never reset, so a second crash signal on that thread
// is recognised as nested.
std::atomic<unsigned long> handlingThread{0};

// A line of text in a fixed buffer: no allocation, cut at its capacity.
class Text
{
public:
    void add(const char *text) { add(text, std::strlen(text)); }
    void add(const char *text, size_t length)
    {
        for (size_t i = 0; i < length && m_size < sizeof(m_buffer); ++i)
            m_buffer[m_size++] = text[i];
    }
    void addNumber(unsigned long long value, unsigned base = 10, int minDigits = 1)
    {
        // Digits are gathered lowest first and added in reverse. The 24 places hold any 64-bit
        // value in base 10 (20 digits) or 16, and zeros fill up to minDigits: 5 with two digits
        // gives 05.
        char digits[24];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && count < int(sizeof(digits)));
        while (count < minDigits && count < int(sizeof(digits)))
            digits[count++] = '0';
        while (count > 0)
            add(&digits[--count], 1);
    }
    void addJsonString(const char *text)
    {
        add("\"");
        for (; *text; ++text) {
            const unsigned char c = static_cast<unsigned char>(*text);
            if (c == '"' || c == '\\') {
                add("\\", 1);
                add(text, 1);
            } else if (c < 0x20) {
                add("\\u00");
                addNumber(c, 16, 2);
            } else {
                add(text, 1);
            }
        }
        add("\"");
    }
    const char *data() const { return m_buffer; }
    size_t size() const { return m_size; }

private:
    char m_buffer[4096];
    size_t m_size = 0;
};

void writeAll(int fd, const char *data, size_t length)
{
    // write may take only part of the data, so the rest is tried again, as after an interruption;
    // another failure ends the attempt, with nowhere left to report it.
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

// The note's text up to its closing brace stays; the record replaces the
// brace, and blanks cover what a longer earlier note left behind.
void finishNote(const Text &record)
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
    // Blanks after the closing brace are whitespace to a JSON reader. With noteHead 100, a record
    // of 30 bytes and noteLength 200, the loop blanks 70 bytes: a chunk of 64, then one of 6.
    const off_t end = noteLength.load();
    while (offset < end) {
        const size_t chunk = size_t(qMin<off_t>(end - offset, off_t(sizeof(blanks))));
        if (pwrite(fd, blanks, chunk, offset) <= 0)
            return;
        offset += off_t(chunk);
    }
}

const Library *pluginLibraryAt(const void *address)
{
    Dl_info info;
    if (!address || dladdr(address, &info) == 0)
        return nullptr;
    const int count = libraryCount.load();
    for (int i = 0; i < count; ++i) {
        // Compares load addresses, so an address anywhere in a library finds the entry made from
        // any other address inside it.
        if (libraries[i].base == info.dli_fbase)
            return &libraries[i];
    }
    return nullptr;
}

// The log's own line format, in local time with the offset taken ahead.
void addLinePrefix(Text &line)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + utcOffsetSeconds;
    long long days = local / 86400;
    long long seconds = local % 86400;
    // Division truncates towards zero, so a time before 1970 leaves a negative rest: -1 gives day
    // 0 and second -1, corrected to day -1 and second 86399.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    const long long z = days + 719468;
    // Years are counted from 1 March here, which puts the leap day last, and grouped in eras of
    // 400 years or 146097 days. Taking off 146096 first makes the division round down for negative
    // z.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long dayOfEra = z - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month 0 is March, so January and February are 10 and 11 and belong to the next civil year.
    // For day 0 of 1970, z is 719468, era 4, dayOfEra 135080, yearOfEra 369 and dayOfYear 306;
    // that gives monthIndex 10, day 1, month 1 and year 369 + 1600 + 1 = 1970.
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

// One line per frame: library, offset into it (what addr2line takes), and
// the nearest exported symbol when there is one.
void addFrame(Text &line, int index, const void *address)
{
    line.add("#");
    line.addNumber(static_cast<unsigned long long>(index));
    line.add(" ");
    Dl_info info;
    if (dladdr(address, &info) != 0 && info.dli_fname) {
        line.add(info.dli_fname);
        line.add("+0x");
        // The load address can differ from run to run, the offset does not: 0x7a10 in a library
        // loaded at 0x7000 prints as +0xa10.
        line.addNumber(reinterpret_cast<uintptr_t>(address) -
                           reinterpret_cast<uintptr_t>(info.dli_fbase),
                       16);
        if (info.dli_sname) {
            line.add(" ");
            line.add(info.dli_sname);
        }
    } else {
        line.add("?? 0x");
        line.addNumber(reinterpret_cast<uintptr_t>(address), 16);
    }
    line.add("\n");
}

void writeLog(const char *cause, const Library *blamed, void *const *frames, int count,
              const void *pc)
{
    int fd = 2;
    if (logPath[0] != '\0') {
        // Without O_CREAT a missing log is not created, and O_NOFOLLOW refuses a link in its
        // place; in both cases the text goes to stderr, as it does when no path was set.
        const int opened = open(logPath, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        if (opened >= 0)
            fd = opened;
    }
    Text line;
    addLinePrefix(line);
    line.add("[CRASH] ");
    line.add(cause);
    if (blamed) {
        line.add(" in \"");
        line.add(blamed->path);
        line.add("\"");
    } else {
        line.add(" in the host or a library it uses");
    }
    line.add(", during ");
    line.add(inCall.load() ? callText : "no plugin call");
    line.add("; the launcher ends. Backtrace:\n");
    writeAll(fd, line.data(), line.size());

    // From the faulting frame on, when the signal gave one.
    int first = 0;
    // Without a pc (terminate or exit), or with one that is not among the frames, the whole trace
    // is printed. If frames[3] is the pc, the handler's own frames 0 to 2 are left out and
    // numbering starts there at #0.
    for (int i = 0; pc && i < count; ++i) {
        if (frames[i] == pc) {
            first = i;
            break;
        }
    }
    for (int i = first; i < count; ++i) {
        // A buffer for each frame, so the capacity of Text limits one line and not the whole
        // trace.
        Text frame;
        addFrame(frame, i - first, frames[i]);
        writeAll(fd, frame.data(), frame.size());
    }
    if (fd != 2)
        close(fd);
}

void recordCrash(const char *cause, const void *pc)
{
    // The exchange lets exactly one caller through, even when two threads arrive together.
    if (recorded.exchange(true))
        return;
    void *frames[maxFrames];
    const int count = backtrace(frames, maxFrames);
    const Library *blamed = pluginLibraryAt(pc);
    // Where the fault itself lies in no registered library, the innermost frame that does decides:
    // a crash in libc called from a plugin is put down to that plugin.
    for (int i = 0; !blamed && i < count; ++i)
        blamed = pluginLibraryAt(frames[i]);

    Text record;
    // Starts with a comma because it continues an object that already has members.
    record.add(",\"crash\":");
    record.addJsonString(cause);
    if (blamed)
        record.add(blamed->noteMember);
    record.add("}");
    // The note comes before the log, so a further fault while the backtrace is written still
    // leaves it complete.
    finishNote(record);
    writeLog(cause, blamed, frames, count, pc);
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

// The address of the instruction the signal interrupted. On other processors it is null, and blame
// then rests on the backtrace alone.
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

// To the handler that was there before (a sanitizer's, say), or else the
// default action: the process ends as it would have without us.
void passOn(int number, siginfo_t *info, void *context)
{
    int index = 0;
    while (index < signalCount && crashSignals[index] != number)
        ++index;
    if (index < signalCount) {
        const struct sigaction &previous = previousActions[index];
        // SA_SIGINFO tells which of the two handler fields is in use. An earlier SIG_IGN does not
        // count as a handler, so such a signal gets the default action.
        const bool isFunction = (previous.sa_flags & SA_SIGINFO)
                                    ? previous.sa_sigaction != nullptr
                                    : previous.sa_handler != SIG_DFL &&
                                          previous.sa_handler != SIG_IGN;
        if (isFunction) {
            // Put back before the call, so if the signal recurs it goes straight to that handler
            // and not through here again.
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

void onCrashSignal(int number, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    const unsigned long self = static_cast<unsigned long>(pthread_self());
    unsigned long expected = 0;
    // A failed exchange loads the present owner into expected. So 0 means this thread has just
    // claimed the handling, its own id means a nested fault, and any other id means a second
    // thread crashed meanwhile.
    if (!handlingThread.compare_exchange_strong(expected, self) && expected != self) {
        // Another thread is recording its crash; it ends the process.
        for (;;)
            pause();
    }
    if (expected == self) {
        // A fault inside this handler: straight to the default action.
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    recordCrash(signalCause(number), programCounter(context));
    passOn(number, info, context);
    // If the earlier handler lets the program go on, the interrupted code must find its errno
    // unchanged.
    errno = savedErrno;
}

// Not a signal handler: it may allocate to describe the exception.
void onTerminate()
{
    std::string cause = "uncaught exception";
    if (const std::type_info *type = abi::__cxa_current_exception_type()) {
        int status = -1;
        // The demangled name is allocated with malloc and so goes back through free; when
        // demangling fails, the raw type name is used.
        char *name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        cause += ' ';
        cause += status == 0 && name ? name : type->name();
        std::free(name);
        try {
            // Thrown again only to reach what(). A std::runtime_error yields "uncaught exception
            // std::runtime_error: " and its message; a type not derived from std::exception leaves
            // just its name.
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception &exception) {
            cause += ": ";
            cause += exception.what();
        } catch (...) {
        }
    } else {
        cause = "std::terminate without an exception";
    }
    recordCrash(cause.c_str(), nullptr);
    if (previousTerminate)
        previousTerminate();
    // Reached when there was no earlier handler or it returned. abort raises SIGABRT, whose
    // handler finds the record already made and only passes the signal on.
    std::abort();
}

void onExit()
{
    // An ordinary exit, outside a plugin call, leaves note and log untouched.
    if (inCall.load())
        recordCrash("exit() called", nullptr);
}

void installAlternateStack()
{
    stack_t current{};
    // An alternate stack someone else has set up for this thread is kept.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;
    // A stack overflow leaves no stack to run the handler on.
    static char alternate[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate;
    stack.ss_size = sizeof(alternate);
    sigaltstack(&stack, nullptr);
}

} // namespace

namespace CrashRecord {

void install()
{
    // Call install on the main thread: the log names the calling thread "main", and the alternate
    // stack is set for that thread alone.
    mainThread = pthread_self();
    // The first backtrace() loads the unwinder; done here, not in a handler.
    void *warmUp[2];
    backtrace(warmUp, 2);
    installAlternateStack();
    for (int i = 0; i < signalCount; ++i) {
        struct sigaction action = {};
        action.sa_sigaction = onCrashSignal;
        // With an empty mask, a different crash signal can still arrive while the handler runs,
        // and onCrashSignal then recognises it as nested.
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(crashSignals[i], &action, &previousActions[i]);
    }
    previousTerminate = std::set_terminate(onTerminate);
    std::atexit(onExit);
}

void setLogFile(const QByteArray &path)
{
    // Leaves room for the terminator, so 4095 bytes is the longest path taken; a longer one
    // changes nothing.
    if (size_t(path.size()) >= maxPathLength)
        return;
    std::memcpy(logPath, path.constData(), size_t(path.size()));
    logPath[path.size()] = '\0';
    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local))
        utcOffsetSeconds = local.tm_gmtoff;
}

void setNote(int fd, int headLength, int fileLength, bool callUnderWay, const QByteArray &text)
{
    // Text beyond 1023 bytes is cut, keeping the last byte for the terminator.
    const size_t length = qMin(size_t(text.size()), sizeof(callText) - 1);
    std::memcpy(callText, text.constData(), length);
    callText[length] = '\0';
    noteHead = headLength;
    noteLength = fileLength;
    inCall = callUnderWay;
    // Stored last, so when the first note is set, a handler that sees its descriptor also finds
    // the offsets in place.
    noteFd = fd;
}

void addLibrary(const void *addressInside, const QByteArray &noteMember)
{
    Dl_info info;
    if (!addressInside || dladdr(addressInside, &info) == 0 || !info.dli_fname)
        return;
    const int index = libraryCount.load();
    // A full table or a library already listed is passed over silently; the library is then not
    // entered a second time.
    if (index >= maxLibraries || pluginLibraryAt(addressInside))
        return;
    // Kept for the life of the process, as the library itself is.
    auto *member = new char[size_t(noteMember.size()) + 1];
    std::memcpy(member, noteMember.constData(), size_t(noteMember.size()) + 1);
    const size_t pathLength = std::strlen(info.dli_fname);
    auto *path = new char[pathLength + 1];
    std::memcpy(path, info.dli_fname, pathLength + 1);
    libraries[index] = Library{info.dli_fbase, path, member};
    // Raised only once the entry is filled, so a handler that interrupts this function never reads
    // a half-written one.
    libraryCount = index + 1;
}

void recordTermination(int signalNumber)
{
    // Shares the flag with recordCrash, so whichever ending comes first stays in the note. Signal
    // 15 adds "terminated":15 to it; nothing goes to the log.
    if (recorded.exchange(true))
        return;
    Text record;
    record.add(",\"terminated\":");
    record.addNumber(static_cast<unsigned long long>(signalNumber));
    record.add("}");
    finishNote(record);
}

} // namespace CrashRecord

#else

namespace CrashRecord {
void install() {}
void setLogFile(const QByteArray &) {}
void setNote(int, int, int, bool, const QByteArray &) {}
void addLibrary(const void *, const QByteArray &) {}
void recordTermination(int) {}
} // namespace CrashRecord

#endif
