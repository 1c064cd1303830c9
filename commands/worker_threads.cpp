// What a worker does with its job on every platform: run the handler, and give the job back
// (the thread registry's entry, the request, the synchronous caller's completion).
#include "commands/worker_threads.h"

#include "commands/result_codes.h"
#include "platform/com_apartment.h"
#include "platform/worker_completion.h"
#include "registries/thread_registry.h"

std::atomic<std::int32_t> puntCount{0};
std::atomic<std::int32_t> failureCount{0};

void runHandler(HandlerFunction handler, PluginInstance* instance, CommandContext& context)
{
    std::int32_t code;
    try {
        code = handler(instance, context);
    } catch (...) {
        code = handlingComError() ? kComException : kUnknownException;
    }
    context.reportCode(code);
}

void registerWorkerThread(const WorkerJob& job)
{
    if (ThreadTable* registry = threadRegistry()) {
        MutexLock lock(registry->mutex());
        registry->setAt(job.threadId, RegisteredThread{});
    }
}

void releaseJob(WorkerJob& job)
{
    if (job.threadId != 0) {
        if (ThreadTable* registry = threadRegistry()) {
            MutexLock lock(registry->mutex());
            registry->removeKey(job.threadId);
        }
    }
    job.context.reset();
    if (job.completion != nullptr)
        job.completion->signal();
    job.thread.reset();
}
