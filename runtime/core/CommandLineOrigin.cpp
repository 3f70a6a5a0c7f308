#include "olauncher/CommandLineOrigin.h"

#include <atomic>

namespace {

std::atomic<quint64> lastCommandLine{0};
// Set and read on the GUI thread only, where command strings are handed on.
quint64 currentCommandLine = 0;

} // namespace

CommandLineOrigin::CommandLineOrigin(quint64 commandLine)
    : m_previous(currentCommandLine)
{
    currentCommandLine = commandLine;
}

CommandLineOrigin::~CommandLineOrigin()
{
    currentCommandLine = m_previous;
}

quint64 CommandLineOrigin::newCommandLine()
{
    return ++lastCommandLine;
}

quint64 CommandLineOrigin::current()
{
    return currentCommandLine;
}
