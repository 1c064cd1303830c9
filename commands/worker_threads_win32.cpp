// Worker threads on Windows.
//
// Unload safety. The detach terminates the workers still in the thread registry; a worker
// that has left the registry is invisible to it, yet still runs code of this library
// (releasing its job, uninitialising COM, returning). So before a worker leaves the
// registry it takes a reference on this library, and its very last act is
// FreeLibraryAndExitThread, which never returns into us: an unload requested meanwhile
// completes only once the last such worker has left, on that worker's thread. Taking the
// reference happens while the worker is still registered, so a detach already under way
// (holding the loader lock it would need) terminates it as it terminates every listed
// worker.
#include "commands/worker_threads.h"

#include <comdef.h>
#include <windows.h>

#include "boundary/thread_registry.h"
#include "commands/result_codes.h"
#include "messaging/event_posting.h"
#include "platform/com_apartment.h"
#include "platform/thread_creation.h"

std::atomic<std::int32_t> puntCount{0};
std::atomic<std::int32_t> failureCount{0};

namespace {
constexpr int kCreationAttempts = 10;
constexpr DWORD kRetryPauseMs = 10;

HMODULE referenceThisLibrary()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&referenceThisLibrary), &module);
    return module;
}

void registerThread(WorkerJob* job)
{
    if (ThreadTable* registry = threadRegistry()) {
        TableLock lock(registry->mutex());
        registry->setAt(job->threadId, RegisteredThread{job->threadHandle, job});
    }
}

void unregisterThread(std::uint32_t id)
{
    if (ThreadTable* registry = threadRegistry()) {
        TableLock lock(registry->mutex());
        registry->removeKey(id);
    }
}

// Everything the worker does with its job, up to the point where only leaving is left.
HMODULE runJob(WorkerJob* raw)
{
    std::unique_ptr<WorkerJob> job(raw);
    comInitialize();
    runHandler(job->handler, job->instance.get(), *job->context);
    job->instance.reset();
    HMODULE self = referenceThisLibrary();
    releaseJob(*job);
    job.reset();
    comUninitialize();
    return self;
}

DWORD WINAPI workerMain(void* parameter)
{
    if (parameter == nullptr)
        return 0;
    HMODULE self = runJob(static_cast<WorkerJob*>(parameter));
    if (self != nullptr)
        FreeLibraryAndExitThread(self, 0);
    return 0;
}
}

int runHandler(HandlerFunction handler, PluginInstance* instance, CommandContext& context)
{
    std::int32_t code;
    try {
        code = handler(instance, context);
    } catch (const _com_error&) {
        code = kComException;
    } catch (...) {
        code = kUnknownException;
    }
    context.reportCode(code);
    return 0;
}

void releaseJob(WorkerJob& job)
{
    if (job.threadHandle != nullptr)
        unregisterThread(job.threadId);
    job.context.reset();
    if (job.completion != nullptr)
        ReleaseSemaphore(job.completion, 1, nullptr);
    if (job.threadHandle != nullptr) {
        CloseHandle(job.threadHandle);
        job.threadHandle = nullptr;
    }
}

int startWorker(std::unique_ptr<WorkerJob> job)
{
    int remaining = kCreationAttempts;
    do {
        CreatedThread created = createSuspendedThread(workerMain, job.get());
        job->threadId = created.id;
        job->threadHandle = created.handle;
        if (job->threadHandle == nullptr) {
            const std::int32_t punts = ++puntCount;
            Trace(u"Punting.  #%d,  Error 0x%08x", punts, created.error);
            --remaining;
            Sleep(kRetryPauseMs);
        }
    } while (remaining > 0 && job->threadHandle == nullptr);

    if (remaining != kCreationAttempts) {
        Sleep(kRetryPauseMs);
        Trace(u"*********************  Punted %d times", kCreationAttempts - remaining);
    }

    if (job->threadHandle != nullptr) {
        registerThread(job.get());
        HANDLE thread = job->threadHandle;
        job.release(); // the thread owns it from here
        ResumeThread(thread);
        return 1;
    }

    const std::int32_t failures = ++failureCount;
    Trace(u"Problem creating a thread!  Failure #%d", failures);
    job->context->reportCode(kResourceError);
    releaseJob(*job);
    return 0;
}

void releaseTerminatedWorker(WorkerJob* job)
{
    if (job == nullptr)
        return;
    // The detach closes the handle; nobody waits for a completion that cannot come.
    job->threadHandle = nullptr;
    job->completion = nullptr;
    delete job;
}
