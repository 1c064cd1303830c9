// The completion on Windows: a semaphore with one count to give.
#include "platform/worker_completion.h"

#include <new>
#include <utility>

#include <windows.h>

#include "platform/kernel_handle.h"

struct WorkerCompletion::State {
    KernelHandle semaphore;
};

WorkerCompletion WorkerCompletion::create()
{
    WorkerCompletion completion;
    KernelHandle semaphore(CreateSemaphoreA(nullptr, 0, 1, nullptr));
    if (semaphore)
        completion.state_.reset(new (std::nothrow) State{std::move(semaphore)});
    return completion;
}

WorkerCompletion::WorkerCompletion() noexcept = default;
WorkerCompletion::WorkerCompletion(WorkerCompletion&& other) noexcept = default;
WorkerCompletion& WorkerCompletion::operator=(WorkerCompletion&& other) noexcept = default;
WorkerCompletion::~WorkerCompletion() = default;

// Nothing of the completion is read once ReleaseSemaphore has been called: the waiter may
// close the semaphore as soon as it wakes.
void WorkerCompletion::signal() { ReleaseSemaphore(state_->semaphore.get(), 1, nullptr); }

void WorkerCompletion::wait() { WaitForSingleObject(state_->semaphore.get(), INFINITE); }
