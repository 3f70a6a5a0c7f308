#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;
class SpoolFile;

// Runs spool jobs on the global thread pool, one after another in the order
// they were posted, so the GUI thread never waits for the disk. A job may
// return a continuation, which runs on the receiver's thread; once the queue
// is destroyed no further continuation is delivered.
class SpoolQueue
{
public:
    using Continuation = std::function<void()>;
    using Job = std::function<Continuation(SpoolFile &)>;

    SpoolQueue(const QString &spoolPath, QObject *receiver);
    ~SpoolQueue();

    QString spoolPath() const;

    // Returns the job's number; jobs are numbered from 1 in posting order.
    quint64 post(Job job);

    // Waits until the numbered job (and so every one before it) has run;
    // false when the time ran out.
    bool waitForJob(quint64 job, int timeoutMs);
    // Waits until every posted job has run; false when the time ran out.
    bool waitForIdle(int timeoutMs);

private:
    struct State;
    static void drain(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
};
