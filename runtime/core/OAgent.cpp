/*
 * Remembers that the agent was started; exchange() lets only the first call log it.
 */
#include "olauncher/OAgent.h"

#include <QtDebug>

#include <atomic>

namespace {
std::atomic<bool> agentStarted{false};
}

void OAgent::startAgent()
{
    if (!agentStarted.exchange(true))
        qInfo() << "[AGENT] started";
}

bool OAgent::isStarted()
{
    return agentStarted;
}
