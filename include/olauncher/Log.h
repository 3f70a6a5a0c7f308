#pragma once

#include "OLauncherExport.h"

#include <QString>

// The launcher's log. start() routes Qt's messages into the size-rotated file
// orvane.log under RuntimePaths::logDirectory() (old files orvane.log.1..3),
// one line per message:
//   <yyyy-MM-ddTHH:mm:ss.zzz> <level> <thread> <file>:<line> <function> | <message>
// thread is "main" for the registered GUI thread, else the numeric thread id.
// The files are this user's alone (0600). Every launch appends to the same
// file; rotating happens under a lock on it (waited for at most about 2 s),
// so launches starting together near the size limit rotate once and lose no
// line.
// Every message is masked before it is written, whoever wrote it (the host,
// the runtime, a plugin, Qt itself): the values of secret-looking names,
// user info of links, authorisation headers, tokens by their form (see
// maskCredentials) become "***". A message longer than MaxMessageLength
// characters is cut to that length before masking, and the line says how
// many characters were cut. Writers need not mask anything themselves.
// Lines are echoed to stderr when it is a terminal, and go only to stderr when
// the file cannot be written (a warning on stderr says so once when the file
// stops taking them). stop() flushes, closes and puts the previous message
// handler back.
class OLAUNCHER_EXPORT Log
{
public:
    // Characters of a message that the log keeps (and masks).
    static constexpr int MaxMessageLength = 32 * 1024;

    // Marks the calling thread as "main" in the log.
    static void registerMainThreadID(int threadId);
    static int mainThreadID();
    static Log *instance();
    void start();
    static void stop();

    // The file being written, empty when logging to stderr only.
    QString filePath() const;

    // Size at which the file is rotated; 4 MiB unless changed.
    void setMaxFileSize(qint64 bytes);

    // A critical line the user must see even without reading the file: it
    // is logged, and written to stderr too unless the log echoes it there.
    static void criticalForUser(const QString &message);

private:
    Log() = default;
};
