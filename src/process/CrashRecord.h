#pragma once

// What a dying launcher leaves behind. Handlers for SIGSEGV, SIGBUS, SIGILL,
// SIGFPE and SIGABRT, for std::terminate and for exit() (on Windows: the
// process's unhandled exception filter, and a vectored handler for fatal
// exceptions in plugin code or during a plugin call) write into the
// safe-start note what ended the process and which plugin library it is
// charged to, and put a short backtrace (library and offset per frame) into
// the log; then the previous handler or the default action runs, so exit
// status and core dump stay as they were.
//
// A crash is charged by evidence, on the thread that crashed: to the plugin
// library holding the faulting address, else to the first plugin library
// met on that thread's stack, else, on the main thread only, to the library
// whose call is under way. exit() counts only when a plugin library called
// it. A signal that another process sent is no crash: the process ends as
// the sender asked, and nothing is charged.
//
// Everything the handlers need is prepared ahead: they allocate nothing,
// take no lock (not the dynamic loader's either: plugin libraries' address
// ranges are taken when they are loaded), and write the note before anything
// that could fault. Needs no Qt: the handlers can be tried alone.
namespace CrashRecord {

// From the first line of main, before any plugin runs.
void install();

// The log file the crash lines are appended to (UTF-8); none: standard error.
void setLogFile(const char *path);

// Before each rewrite of the note; false: a crash record stands in it and
// the note is left as it is (the process is ending).
bool beginNoteWrite();
// After it: the file (a C runtime descriptor), how long its text is without
// the closing brace (where the crash record goes), and how long the file
// is. fd -1: no note.
void setNote(int fd, int headLength, int fileLength);

// The plugin call the main thread is in: its text for the log, and the note
// members that charge its library. Both empty: no call.
void setCall(const char *callText, const char *blameMember);

// A plugin library whose code the handlers can recognise: any address
// inside it, and the note members that charge it.
void addLibrary(const void *addressInside, const char *blameMember);

// A second termination signal ends the process at once (on Windows: the
// system ends it after a console close, a logoff or a shutdown): said in
// the note, so that the next start does not hold it against the plugin.
// Async-signal-safe.
void recordTermination(int signalNumber);

} // namespace CrashRecord
