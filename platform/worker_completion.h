// WorkerCompletion: how a worker tells the host thread that waits in DispatchSync that its
// request is finished. A semaphore on Windows; natively a mutex and a condition variable, so
// that the waits of the portable dispatch run on real threads under the sanitizers.
#pragma once

#include <memory>

class WorkerCompletion {
public:
    // An empty completion: nothing to signal or wait for.
    WorkerCompletion() noexcept;
    // A new completion, not yet signalled; empty when the system refused one.
    static WorkerCompletion create();

    WorkerCompletion(WorkerCompletion&& other) noexcept;
    WorkerCompletion& operator=(WorkerCompletion&& other) noexcept;
    ~WorkerCompletion();
    WorkerCompletion(const WorkerCompletion&) = delete;
    WorkerCompletion& operator=(const WorkerCompletion&) = delete;

    explicit operator bool() const { return state_ != nullptr; }

    // At most once. The waiter may destroy the completion as soon as it wakes, so signal
    // touches nothing of it once the waiter can wake.
    void signal();
    // Returns once signal has been called, at once if it already has; without limit.
    void wait();

private:
    struct State;
    std::unique_ptr<State> state_;
};
