#include "SpoolQueue.h"

#include "SpoolFile.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QThreadPool>
#include <QWaitCondition>

#include <deque>

// Shared with the pool thread that drains it, so a job still running when
// the queue goes away finds its file and lock alive.
struct SpoolQueue::State
{
    explicit State(const QString &path, QObject *receiver)
        : file(path)
        , receiver(receiver)
    {}

    QMutex mutex;
    QWaitCondition idle;
    std::deque<Job> jobs;
    bool draining = false;
    SpoolFile file;
    QObject *receiver; // guarded by mutex; null once the queue is destroyed
};

SpoolQueue::SpoolQueue(const QString &spoolPath, QObject *receiver)
    : m_state(std::make_shared<State>(spoolPath, receiver))
{}

SpoolQueue::~SpoolQueue()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->receiver = nullptr;
}

QString SpoolQueue::spoolPath() const
{
    return m_state->file.path();
}

void SpoolQueue::post(Job job)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->jobs.push_back(std::move(job));
    if (m_state->draining)
        return;
    m_state->draining = true;
    std::shared_ptr<State> state = m_state;
    QThreadPool::globalInstance()->start([state] { drain(state); });
}

bool SpoolQueue::waitForIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_state->mutex);
    while (m_state->draining) {
        if (!m_state->idle.wait(&m_state->mutex, deadline))
            return false;
    }
    return true;
}

void SpoolQueue::drain(const std::shared_ptr<State> &state)
{
    for (;;) {
        Job job;
        {
            QMutexLocker lock(&state->mutex);
            if (state->jobs.empty()) {
                state->draining = false;
                state->idle.wakeAll();
                return;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        Continuation continuation = job(state->file);
        if (!continuation)
            continue;
        // Posting under the lock: the destructor cannot clear the receiver
        // in between, and events posted to an object die with it.
        QMutexLocker lock(&state->mutex);
        if (state->receiver)
            QMetaObject::invokeMethod(state->receiver, std::move(continuation),
                                      Qt::QueuedConnection);
    }
}
