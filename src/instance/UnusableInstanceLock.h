#pragma once

#include <QString>

// A launch that can neither take the instance lock nor find it held must not
// run as a first launcher beside one that may already run: it says why and
// ends with this code.
constexpr int UnusableLockExitCode = 5;

// Logs the message (and writes it to stderr when the log does not echo it
// there) and returns UnusableLockExitCode.
int refuseUnusableInstanceLock(const QString &lockName, unsigned long error);
