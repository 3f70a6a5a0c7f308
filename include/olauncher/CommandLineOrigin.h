#pragma once

#include "OLauncherExport.h"

#include <QtGlobal>

// Which command line the command string now being handed to the command-line
// handler belongs to. A launch hands over its arguments as one string each,
// and launches running together have their strings arrive interleaved: a
// handler that reads a string in the light of the one before (a "--password"
// and its value) keeps what it remembers per command line, never across
// them. The command server marks each connection's strings with a command
// line of their own, the host its own arguments with another.
class OLAUNCHER_EXPORT CommandLineOrigin
{
public:
    // While it lives, current() is `commandLine` (on the GUI thread).
    explicit CommandLineOrigin(quint64 commandLine);
    ~CommandLineOrigin();
    CommandLineOrigin(const CommandLineOrigin &) = delete;
    CommandLineOrigin &operator=(const CommandLineOrigin &) = delete;

    // A number no other command line of this process has had; never 0.
    // Callable from any thread.
    static quint64 newCommandLine();
    // The command line of the string being handed on; 0 outside any.
    static quint64 current();

private:
    quint64 m_previous;
};
