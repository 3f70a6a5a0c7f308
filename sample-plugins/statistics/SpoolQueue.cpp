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
    QWaitCondition progress; // a job has run, or the queue went idle
    std::deque<Job> jobs;
    quint64 posted = 0;
    quint64 done = 0;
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

quint64 SpoolQueue::post(Job job)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->jobs.push_back(std::move(job));
    const quint64 number = ++m_state->posted;
    if (!m_state->draining) {
        m_state->draining = true;
        std::shared_ptr<State> state = m_state;
        QThreadPool::globalInstance()->start([state] { drain(state); });
    }
    return number;
}

bool SpoolQueue::waitForJob(quint64 job, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_state->mutex);
    while (m_state->done < job) {
        if (!m_state->progress.wait(&m_state->mutex, deadline))
            return false;
    }
    return true;
}

bool SpoolQueue::waitForIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_state->mutex);
    while (m_state->draining) {
        if (!m_state->progress.wait(&m_state->mutex, deadline))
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
                state->progress.wakeAll();
                return;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        Continuation continuation = job(state->file);
        QMutexLocker lock(&state->mutex);
        ++state->done;
        state->progress.wakeAll();
        // Posting under the lock: the destructor cannot clear the receiver
        // in between, and events posted to an object die with it.
        if (continuation && state->receiver)
            QMetaObject::invokeMethod(state->receiver, std::move(continuation),
                                      Qt::QueuedConnection);
    }
}
