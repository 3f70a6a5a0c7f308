#pragma once

#include <QMutex>
#include <QQueue>
#include <QString>

// The messages the command server has acknowledged and the GUI thread has
// not yet handed on. Bounded, so that a client sending faster than the
// launcher handles commands makes itself wait instead of making the launcher
// grow: a message that finds no room is not acknowledged, and its connection
// reads nothing more until room comes. Shared between the server's thread
// (push) and the GUI thread (pop).
//
// The bounds: a burst of 1000 launches of three links each (3000 messages of
// some hundred bytes) fits whole; the largest message (1 MiB) always fits
// into an empty queue, and at most kMaxBytes of text wait behind the one in
// hand, so a command sent after a flood of large ones waits for little more
// than the handling of two of them.
class MessageQueue
{
public:
    static constexpr int kMaxMessages = 4096;
    static constexpr qint64 kMaxBytes = 2 * 1024 * 1024;

    enum class Push {
        Refused,      // no room: not queued
        Queued,       // queued behind others
        QueuedFirst,  // queued into an empty queue: the reader must be told
    };
    // `bytes`: the message's size on the wire, which is what the bound counts;
    // `commandLine`: the one it belongs to (CommandLineOrigin).
    Push push(const QString &message, qint64 bytes, quint64 commandLine);

    // False when the queue is empty. `roomMade` is set when a push was
    // refused since the last pop: the refused ones may try again.
    bool pop(QString *message, quint64 *commandLine, bool *roomMade);

private:
    struct Entry
    {
        QString message;
        qint64 bytes = 0;
        quint64 commandLine = 0;
    };
    QMutex m_mutex;
    QQueue<Entry> m_entries;
    qint64 m_bytes = 0;
    bool m_refused = false;
};
