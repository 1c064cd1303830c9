// Worker threads in the native build: each request's handler runs on a std::thread of its
// own, as on Windows, so that dispatch and the workers' hand-over run on real threads under
// the sanitizers. Natively nothing is unloaded: a worker keeps no library loaded and is
// detached, with nothing to wait for at its end.
#include "commands/worker_threads.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

#include "commands/result_codes.h"
#include "messaging/event_posting.h"
#include "platform/thread_creation_failures.h"
#include "platform/worker_completion.h"

namespace {
constexpr int kCreationAttempts = 10;
constexpr auto kRetryPause = std::chrono::milliseconds(10);

// The worker lists itself: a std::thread cannot be created suspended, and its id is only
// known once it runs. Its starter waits for `listed`, so that the request counts as pending
// from the moment dispatch returns, as a Windows worker listed while still suspended does.
void runJob(std::unique_ptr<WorkerJob> job, WorkerCompletion& listed)
{
    job->threadId = static_cast<std::uint32_t>(gettid());
    registerWorkerThread(*job);
    listed.signal();
    runHandler(job->handler, job->instance.get(), *job->context);
    job->instance.reset();
    releaseJob(*job);
}

// One attempt. True when the thread runs, owns the job and is listed; false, with the
// system's error, when no thread could be created.
bool startThread(std::unique_ptr<WorkerJob>& job, std::uint32_t& error)
{
    WorkerCompletion listed = WorkerCompletion::create();
    if (!listed || takeThreadCreationFailure(error)) {
        error = error != 0 ? error : ENOMEM;
        return false;
    }
    // The thread takes the job over only once it runs: a creation that fails leaves it here.
    WorkerJob* owned = job.get();
    try {
        std::thread([owned, &listed] { runJob(std::unique_ptr<WorkerJob>(owned), listed); }).detach();
    } catch (const std::system_error& failure) {
        error = static_cast<std::uint32_t>(failure.code().value());
        return false;
    }
    job.release();
    listed.wait();
    return true;
}
}

int startWorker(std::unique_ptr<WorkerJob> job)
{
    int remaining = kCreationAttempts;
    bool started = false;
    while (remaining > 0 && !started) {
        std::uint32_t error = 0;
        started = startThread(job, error);
        if (!started) {
            const std::int32_t punts = ++puntCount;
            Trace(u"Punting.  #%d,  Error 0x%08x", punts, error);
            --remaining;
            std::this_thread::sleep_for(kRetryPause);
        }
    }

    if (remaining != kCreationAttempts)
        Trace(u"*********************  Punted %d times", kCreationAttempts - remaining);
    if (started)
        return 1;

    const std::int32_t failures = ++failureCount;
    Trace(u"Problem creating a thread!  Failure #%d", failures);
    job->context->reportCode(kResourceError);
    releaseJob(*job);
    return 0;
}
