/*
 * Keeps the data a crash handler reads and builds the record it writes into the note. Outside
 * handlers, addPluginLibrary fills a table of address ranges and setCall publishes the main
 * thread's call; both fill an entry before storing the atomic that makes it current.
 * beginNoteWrite and setNote bracket a rewrite of the note, while finishNote claims the same turn
 * for a handler. A handler first wins takeRecording, then writes through writeRecord or
 * writeTermination. forgetRecord resets that state so that recording can start over.
 */
#include "CrashNote.h"

#include "CrashRecord.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace CrashNote {

namespace {

constexpr int maxLibraries = 64;
PluginLibrary libraries[maxLibraries];
std::atomic<int> libraryCount{0};

// The main thread's plugin call: written into the slot not in use, then
// made current, so a handler never reads half of one.
struct CallSlot
{
    // False between calls, and also when the blame member was too long to store whole.
    bool inCall;
    char text[maxCallText];
    char blameMember[maxBlameMember];
};
CallSlot callSlots[2];
std::atomic<int> currentCall{-1};

std::atomic<std::intptr_t> noteHandle{-1};
// Offset of the note's closing brace, where a record starts.
std::atomic<int> noteHead{0};
std::atomic<int> noteLength{0};
// How far the last record reached into the file.
std::atomic<long long> recordEnd{0};

// Set once the note holds how the process ended; later handlers leave it.
std::atomic<bool> recorded{false};

// Who may write the note: nobody in particular, its writer (rewriting it),
// or a handler (a record stands).
enum NoteTurn { free, writing, recording };
std::atomic<int> noteTurn{free};
std::thread::id noteWriter; // set before the turn is taken
// A writer's rewrite is one short write; a handler waits this long at most.
constexpr int longestWaitMs = 2000;

// A turn already at recording counts as success, since one crash may be written twice: first with
// the charge known from the address or the call, then again once the stack names a library.
bool takeTurnToRecord()
{
    for (int waited = 0; waited < longestWaitMs; ++waited) {
        // A failed exchange overwrites turn with the value it found, so each round starts from
        // free again.
        int turn = free;
        if (noteTurn.compare_exchange_strong(turn, recording) || turn == recording)
            return true;
        // The rewrite this handler interrupted never ends while it runs.
        if (noteWriter == std::this_thread::get_id())
            return false;
        pauseAMoment();
    }
    return false;
}

struct Blanks
{
    char text[64];
};
constexpr Blanks makeBlanks()
{
    Blanks blanks{};
    for (char &c : blanks.text)
        c = ' ';
    return blanks;
}
constexpr Blanks blanks = makeBlanks();

// Covers from up to but not including to, in pieces of at most 64 bytes: 100 to 230 takes writes
// of 64, 64 and 2. Nothing is written when from is not below to.
void blank(std::intptr_t handle, long long from, long long to)
{
    while (from < to) {
        const std::size_t chunk = std::size_t(
            to - from < static_cast<long long>(sizeof(blanks.text)) ? to - from
                                                                     : sizeof(blanks.text));
        if (!writeAt(handle, blanks.text, chunk, from))
            return;
        from += static_cast<long long>(chunk);
    }
}

// The note's text up to its closing brace stays; the record replaces the
// brace, and blanks cover what a longer earlier note left behind.
template <std::size_t Capacity>
void finishNote(const Text<Capacity> &record)
{
    if (!takeTurnToRecord())
        return;
    const std::intptr_t handle = noteHandle.load();
    if (handle == -1)
        return;
    const long long offset = noteHead.load();
    if (!writeAt(handle, record.data(), record.size(), offset))
        return;
    const long long end = offset + static_cast<long long>(record.size());
    recordEnd = end;
    blank(handle, end, noteLength.load());
}

} // namespace

const char noBlame[] = ",\"crashLibrary\":\"\"";

bool PluginLibrary::contains(std::uintptr_t address) const
{
    for (int i = 0; i < spanCount; ++i) {
        if (address >= spans[i].start && address < spans[i].end)
            return true;
    }
    return false;
}

void copyName(char *to, const char *from)
{
    std::size_t length = std::strlen(from);
    // A name of 300 characters loses its first 61, leaving 239 and the terminator.
    if (length >= maxName)
        from += length - (maxName - 1);
    length = std::strlen(from);
    std::memcpy(to, from, length + 1);
}

void addPluginLibrary(const Span *spans, int spanCount, const char *name,
                      const char *blameMember)
{
    // The index is read here and stored at the end, so calls must not overlap. A library past the
    // 64th, or one without spans, is dropped silently.
    const int index = libraryCount.load();
    if (index >= maxLibraries || spanCount <= 0)
        return;
    PluginLibrary &library = libraries[index];
    library.spanCount = spanCount < maxSpans ? spanCount : maxSpans;
    std::memcpy(library.spans, spans, sizeof(Span) * std::size_t(library.spanCount));
    copyName(library.name, name);
    const std::size_t length = std::strlen(blameMember);
    auto *member = new char[length + 1];
    std::memcpy(member, blameMember, length + 1);
    library.blameMember = member;
    // Stored last: pluginLibraryAt looks only below this count, so it does not meet a half-filled
    // entry.
    libraryCount = index + 1;
}

const PluginLibrary *pluginLibraryAt(const void *address)
{
    if (!address)
        return nullptr;
    const auto value = reinterpret_cast<std::uintptr_t>(address);
    const int count = libraryCount.load();
    for (int i = 0; i < count; ++i) {
        if (libraries[i].contains(value))
            return &libraries[i];
    }
    return nullptr;
}

void setCall(const char *text, const char *blameMember)
{
    // The first call finds -1 and takes slot 0; later ones alternate.
    const int next = currentCall.load() == 0 ? 1 : 0;
    CallSlot &slot = callSlots[next];
    const std::size_t memberLength = std::strlen(blameMember);
    // A cut blame member would break the note's JSON, so one that does not fit with its terminator
    // turns the whole call off, while a long text is merely shortened.
    slot.inCall = text[0] != '\0' && memberLength < maxBlameMember;
    std::size_t textLength = std::strlen(text);
    if (textLength > maxCallText - 1)
        textLength = maxCallText - 1;
    std::memcpy(slot.text, text, textLength);
    slot.text[textLength] = '\0';
    const std::size_t kept = slot.inCall ? memberLength : 0;
    std::memcpy(slot.blameMember, blameMember, kept);
    slot.blameMember[kept] = '\0';
    currentCall = next;
}

const char *callText()
{
    const int current = currentCall.load();
    return current >= 0 && callSlots[current].inCall ? callSlots[current].text : nullptr;
}

const char *callBlameMember()
{
    const int current = currentCall.load();
    return current >= 0 && callSlots[current].inCall ? callSlots[current].blameMember : nullptr;
}

bool beginNoteWrite()
{
    noteWriter = std::this_thread::get_id();
    int turn = free;
    // A turn left at writing is accepted too, so a rewrite that never reached setNote does not
    // block the next one.
    return noteTurn.compare_exchange_strong(turn, writing) || turn == writing;
}

void setNote(std::intptr_t handle, int headLength, int fileLength)
{
    noteHandle = -1;
    noteHead = headLength;
    noteLength = fileLength;
    noteHandle = handle;
    int turn = writing;
    // Succeeds only from writing: a turn at recording stays, and the record keeps its protection.
    noteTurn.compare_exchange_strong(turn, free);
}

bool takeRecording()
{
    return !recorded.exchange(true);
}

void forgetRecord()
{
    if (!recorded.load())
        return;
    const std::intptr_t handle = noteHandle.load();
    if (handle != -1)
        blank(handle, noteLength.load(), recordEnd.load());
    recordEnd = 0;
    recorded = false;
    // Until the turn is free again, beginNoteWrite refuses every rewrite.
    noteTurn = free;
}

void writeRecord(const char *cause, const char *blameMember)
{
    Text<maxCause + maxBlameMember + 64> record;
    record.add(",\"crash\":");
    record.addJsonString(cause, maxCause);
    record.add(blameMember);
    record.add("}");
    finishNote(record);
}

// The leading comma needs a member before it: a note {"a":1} has its brace at offset 6, and number
// 15 turns it into {"a":1,"terminated":15}.
void writeTermination(int number)
{
    Text<64> record;
    record.add(",\"terminated\":");
    record.addNumber(static_cast<unsigned long long>(number));
    record.add("}");
    finishNote(record);
}

const char *chargeFor(const PluginLibrary *atPc, bool onMainThread)
{
    // The address is evidence on any thread; the call describes the main thread alone, so a crash
    // elsewhere must not be charged to it.
    if (atPc)
        return atPc->blameMember;
    const char *call = onMainThread ? callBlameMember() : nullptr;
    return call ? call : noBlame;
}

LocalTime civilTime(long long localSeconds, int millisecond)
{
    long long days = localSeconds / 86400;
    long long seconds = localSeconds % 86400;
    // Division rounds toward zero, so times before 1970 need a step back: -1 gives day 0 and
    // second -1, corrected to day -1 and second 86399, which is 1969-12-31 23:59:59.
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
    // Months count from March, which puts the leap day at the end of the year. 1970-01-01 has day
    // of year 306 and index 10, so it becomes January and the year goes up from 1969 to 1970.
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return LocalTime{year,        int(month),          int(day),    int(seconds / 3600),
                     int(seconds / 60 % 60), int(seconds % 60), millisecond};
}

} // namespace CrashNote

// The same on every system: only how the handlers come to it differs.
namespace CrashRecord {

void recordTermination(int signalNumber)
{
    // The first record stands: a termination after a recorded crash is not written, nor a crash
    // after a recorded termination.
    if (CrashNote::takeRecording())
        CrashNote::writeTermination(signalNumber);
}

} // namespace CrashRecord
