#pragma once

#include <QByteArray>

// What a dying launcher leaves behind. Handlers for SIGSEGV, SIGBUS, SIGILL,
// SIGFPE and SIGABRT, for std::terminate and for an exit() in a plugin call
// write into the safe-start note which of them it was and which plugin
// library the code that died belongs to, and put a short backtrace (library
// and offset per frame) into the log; then the previous handler or the
// default action runs, so exit status and core dump stay as they were.
//
// The library to blame is the first plugin library met from the faulting
// address outwards through the stack; when none is met (the address lies in
// the host, Qt or the system), the library of the call under way is meant.
//
// Everything the handlers write is prepared ahead: they allocate nothing and
// use only file descriptors opened before.
namespace CrashRecord {

// From the first line of main, before any plugin runs.
void install();

// The log file the crash lines are appended to; none: standard error.
void setLogFile(const QByteArray &path);

// The note of the call under way: the file, how long its text is without
// the closing brace (where the crash record goes), how long the file is, and
// whether a plugin call is under way. callText names the call for the log.
void setNote(int fd, int headLength, int fileLength, bool inCall, const QByteArray &callText);

// A plugin library whose code the crash handler can recognise: any address
// inside it, and the JSON member that names it in the note.
void addLibrary(const void *addressInside, const QByteArray &noteMember);

// A second termination signal ends the process at once: said in the note,
// so that the next start does not hold it against the plugin. Async-signal-safe.
void recordTermination(int signalNumber);

} // namespace CrashRecord
