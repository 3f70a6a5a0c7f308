#pragma once

#include "CrashText.h"

#include <cstddef>
#include <cstdint>

// What the crash handlers of every platform share: the plugin libraries and
// the main thread's plugin call that a crash is charged to, the record that
// goes into the safe-start note, and the text of the log's crash line. Only
// plain data, prepared outside any handler: a handler reads it without a
// lock or an allocation. Needs no Qt, so the handlers can be tried alone.
namespace CrashNote {

constexpr std::size_t maxName = 240;
constexpr std::size_t maxCallText = 1024;
constexpr std::size_t maxBlameMember = 9 * 1024;
// Longer causes are cut: the record must stay one readable line of JSON.
constexpr std::size_t maxCause = 2048;
constexpr int maxSpans = 8;

// Where a library's code and data lie.
struct Span
{
    std::uintptr_t start;
    std::uintptr_t end;
};

struct PluginLibrary
{
    Span spans[maxSpans];
    int spanCount;
    char name[maxName];
    const char *blameMember; // the note members that charge it
    bool contains(std::uintptr_t address) const;
};

// Charges no library: a crash of the launcher's own code or of what it uses.
extern const char noBlame[];

// The end of a long path says more than its start.
void copyName(char *to, const char *from);

// Outside handlers: a plugin library, once; its blame member is kept for
// the life of the process, as the library itself is.
void addPluginLibrary(const Span *spans, int spanCount, const char *name,
                      const char *blameMember);
const PluginLibrary *pluginLibraryAt(const void *address);

// The main thread's plugin call; both empty: none.
void setCall(const char *callText, const char *blameMember);
// The call under way on the main thread, or null.
const char *callText();
const char *callBlameMember();

// The note's writer and the handlers take turns. The writer begins each
// rewrite of the note here; false: a record stands in it, which no note
// may cover (the process is ending). A handler on another thread waits for
// a rewrite under way to end; one that interrupted the rewrite leaves the
// note alone.
bool beginNoteWrite();
// Ends a rewrite: the note of this launch, its file (a platform handle, -1
// for none), the length of its text without the closing brace and the
// file's length.
void setNote(std::intptr_t handle, int headLength, int fileLength);
// True for the first caller only: what ended the process is said once.
bool takeRecording();
// A record written for a fault the process then lived through (handled
// after all) is no longer true: blanks cover what it left past the note's
// text, and the next crash is recorded again.
void forgetRecord();

// Writes ,"crash":<cause><blameMember>} in place of the note's closing brace.
void writeRecord(const char *cause, const char *blameMember);
// Writes ,"terminated":<number>}.
void writeTermination(int number);

// The charge for a crash at pc: the plugin library holding it, else the
// main thread's call (when the crash is on the main thread), else none.
const char *chargeFor(const PluginLibrary *atPc, bool onMainThread);

struct LocalTime
{
    long long year;
    int month, day, hour, minute, second, millisecond;
};
// Seconds since 1970-01-01 in local time, to a civil date.
LocalTime civilTime(long long localSeconds, int millisecond);

// The log's own line format up to the message.
template <std::size_t Capacity>
void addLinePrefix(Text<Capacity> &line, const LocalTime &time, bool mainThread,
                   unsigned long long threadId)
{
    line.addNumber(static_cast<unsigned long long>(time.year), 10, 4);
    line.add("-");
    line.addNumber(static_cast<unsigned long long>(time.month), 10, 2);
    line.add("-");
    line.addNumber(static_cast<unsigned long long>(time.day), 10, 2);
    line.add("T");
    line.addNumber(static_cast<unsigned long long>(time.hour), 10, 2);
    line.add(":");
    line.addNumber(static_cast<unsigned long long>(time.minute), 10, 2);
    line.add(":");
    line.addNumber(static_cast<unsigned long long>(time.second), 10, 2);
    line.add(".");
    line.addNumber(static_cast<unsigned long long>(time.millisecond), 10, 3);
    line.add(" critical ");
    if (mainThread)
        line.add("main");
    else
        line.addNumber(threadId);
    line.add(" CrashRecord:0 - | ");
}

// "[CRASH] <cause> in "<library>", during <call>; the launcher ends. Backtrace:"
template <std::size_t Capacity>
void addCrashLine(Text<Capacity> &line, const char *cause, const char *blamedName)
{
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
    const char *call = callText();
    line.add(call ? call : "no plugin call");
    line.add("; the launcher ends. Backtrace:\n");
}

// Platform part: writes at an offset of the file behind the handle, in a
// handler; true when all of it was written.
bool writeAt(std::intptr_t handle, const char *data, std::size_t length, long long offset);
// Platform part: sleeps a millisecond, in a handler.
void pauseAMoment();

} // namespace CrashNote
