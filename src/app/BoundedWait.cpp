/*
 * Runs the work on a second thread and waits on a flag that both threads share under a mutex, then
 * joins the thread if the flag was set in time and detaches it otherwise.
 */
#include "BoundedWait.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// QThread needs the application object, which the display check precedes.
bool finishesWithin(int timeoutMs, std::function<void()> work)
{
    struct State
    {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    // Shared ownership, because a detached worker still locks the mutex and sets the flag after
    // this function has returned.
    const auto state = std::make_shared<State>();
    std::thread worker([state, work = std::move(work)] {
        work();
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->finished.notify_all();
    });
    std::unique_lock<std::mutex> lock(state->mutex);
    const bool done = state->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                               [&state] { return state->done; });
    lock.unlock();
    if (done)
        worker.join();
    else
        worker.detach();
    return done;
}
