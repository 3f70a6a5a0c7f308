#include "CrashRecord.h"

// Crashes are not recorded on Windows yet: safe start there knows only calls
// cut short, which keep a library off at the second start in a row.
namespace CrashRecord {

void install() {}
void setLogFile(const QByteArray &) {}
void setNote(int, int, int) {}
void setCall(const QByteArray &, const QByteArray &) {}
void addLibrary(const void *, const QByteArray &) {}
void recordTermination(int) {}

} // namespace CrashRecord
