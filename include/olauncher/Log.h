#pragma once

#include "OLauncherExport.h"

#include <QString>

// The launcher's log. start() routes Qt's messages into a size-rotated file
// under RuntimePaths::logDirectory(); stop() flushes, closes and puts the
// previous message handler back.
class OLAUNCHER_EXPORT Log
{
public:
    static void registerMainThreadID(int threadId);
    static Log *instance();
    void start();
    static void stop();

    // The file being written, empty when logging to stderr only.
    QString filePath() const;

private:
    Log() = default;
};
