// The completion in the native build: a flag under a mutex, and a condition variable to
// wait on it.
#include "platform/worker_completion.h"

#include <condition_variable>
#include <mutex>
#include <new>

struct WorkerCompletion::State {
    std::mutex mutex;
    std::condition_variable signalled;
    bool done = false;
};

WorkerCompletion WorkerCompletion::create()
{
    WorkerCompletion completion;
    completion.state_.reset(new (std::nothrow) State);
    return completion;
}

WorkerCompletion::WorkerCompletion() noexcept = default;
WorkerCompletion::WorkerCompletion(WorkerCompletion&& other) noexcept = default;
WorkerCompletion& WorkerCompletion::operator=(WorkerCompletion&& other) noexcept = default;
WorkerCompletion::~WorkerCompletion() = default;

void WorkerCompletion::signal()
{
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->done = true;
    // Notified with the mutex held: the waiter cannot return, and destroy the completion,
    // before this thread has let the mutex go, its last touch of the completion.
    state_->signalled.notify_one();
}

void WorkerCompletion::wait()
{
    std::unique_lock<std::mutex> hold(state_->mutex);
    state_->signalled.wait(hold, [this] { return state_->done; });
}
