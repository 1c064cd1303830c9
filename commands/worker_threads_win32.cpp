// Worker threads on Windows. A worker holds a reference on the library, taken before the
// thread exists and given back by its last act, FreeLibraryAndExitThread: an unload can
// neither wait for it nor end it (docs/lifetime.md, "Workers").
#include "commands/worker_threads.h"

#include <windows.h>

#include "commands/result_codes.h"
#include "messaging/event_posting.h"
#include "messaging/host_channel.h"
#include "platform/com_apartment.h"
#include "platform/library_reference.h"
#include "platform/thread_creation.h"

namespace {
constexpr int kCreationAttempts = 10;
constexpr DWORD kRetryPauseMs = 10;
// How long a finished worker waits for the host to receive what is queued before it gives
// its reference back (see runJob).
constexpr unsigned kDeliveryWaitMs = 1000;

// Everything the worker does with its job; returns the reference it leaves with.
void* runJob(WorkerJob* raw)
{
    std::unique_ptr<WorkerJob> job(raw);
    comInitialize();
    runHandler(job->handler, job->instance.get(), *job->context);
    job->instance.reset();
    void* library = job->library.release();
    releaseJob(*job);
    job.reset();
    comUninitialize();
    // The unload may run on this thread as it leaves: let the host receive the results first,
    // here, where waiting blocks nobody (docs/lifetime.md, "Workers").
    waitForHostChannelDelivery(kDeliveryWaitMs);
    return library;
}

DWORD WINAPI workerMain(void* parameter) { releaseLibraryAndExitThread(runJob(static_cast<WorkerJob*>(parameter))); }
}

int startWorker(std::unique_ptr<WorkerJob> job)
{
    // Without a reference of its own a worker could be unmapped under it: no thread then.
    job->library = LibraryReference::onThisLibrary();
    int remaining = job->library ? kCreationAttempts : 0;
    int failedAttempts = 0;
    while (remaining > 0 && !job->thread) {
        CreatedThread created = createSuspendedThread(workerMain, job.get());
        job->threadId = created.id;
        job->thread = std::move(created.handle);
        if (!job->thread) {
            const std::int32_t punts = ++puntCount;
            Trace(u"Punting.  #%d,  Error 0x%08x", punts, created.error);
            ++failedAttempts;
            --remaining;
            Sleep(kRetryPauseMs);
        }
    }

    // Only attempts that were made and failed count: without a reference none is made.
    if (failedAttempts != 0) {
        Sleep(kRetryPauseMs);
        Trace(u"*********************  Punted %d times", failedAttempts);
    }

    if (job->thread) {
        registerWorkerThread(*job);
        HANDLE thread = job->thread.get();
        job.release();  // the thread owns it from here
        ResumeThread(thread);
        return 1;
    }

    const std::int32_t failures = ++failureCount;
    Trace(u"Problem creating a thread!  Failure #%d", failures);
    job->context->reportCode(kResourceError);
    // The host holds its own reference while it calls us, so this one is never the last.
    job->library.reset();
    releaseJob(*job);
    return 0;
}
