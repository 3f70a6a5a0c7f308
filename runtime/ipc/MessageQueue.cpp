/*
 * Keeps a locked first-in, first-out queue bounded by count and bytes; push() remembers a refusal
 * until the next successful pop() reports it.
 */
#include "MessageQueue.h"

#include <QMutexLocker>

MessageQueue::Push MessageQueue::push(const QString &message, qint64 bytes, quint64 commandLine)
{
    const QMutexLocker locker(&m_mutex);
    const bool empty = m_entries.isEmpty();
    // With 1.5 MiB queued, another 1 MiB is refused; an empty queue skips both limits, so no
    // message is refused for ever.
    if (!empty && (m_entries.size() >= kMaxMessages || m_bytes + bytes > kMaxBytes)) {
        m_refused = true;
        return Push::Refused;
    }
    m_entries.enqueue({message, bytes, commandLine});
    m_bytes += bytes;
    return empty ? Push::QueuedFirst : Push::Queued;
}

bool MessageQueue::pop(QString *message, quint64 *commandLine, bool *roomMade)
{
    const QMutexLocker locker(&m_mutex);
    *roomMade = false;
    if (m_entries.isEmpty())
        return false;
    Entry entry = m_entries.dequeue();
    m_bytes -= entry.bytes;
    *message = std::move(entry.message);
    *commandLine = entry.commandLine;
    *roomMade = m_refused;
    m_refused = false;
    return true;
}
