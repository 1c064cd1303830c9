// Worker threads: every dispatched request runs its handler on a thread of its own,
// listed in the thread registry while it runs. Each worker holds a reference on the library
// from before its thread exists until it leaves through FreeLibraryAndExitThread, so the
// library is never unmapped under a worker and no worker is ever ended from outside (see
// docs/lifetime.md). Windows only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "commands/command_context.h"
#include "platform/kernel_handle.h"
#include "platform/library_reference.h"
#include "registries/command_handler.h"
#include "registries/instance_ref.h"

struct WorkerJob {
    HandlerFunction handler = nullptr;
    // Keeps the instance alive until the handler has returned, even if it is unloaded.
    InstanceRef instance;
    std::unique_ptr<CommandContext> context;
    // A synchronous caller's semaphore; not owned (the caller closes it).
    void* completion = nullptr;
    KernelHandle thread;
    std::uint32_t threadId = 0;
    // The worker's reference on the library, given back as the thread leaves.
    LibraryReference library;
};

// Failed creation attempts over the library's lifetime, and requests whose every attempt
// failed; they only number trace lines.
extern std::atomic<std::int32_t> puntCount;
extern std::atomic<std::int32_t> failureCount;

// Takes over the job. 1 when the thread runs; 0 when all ten attempts failed, in which
// case -6 has been reported and the job released. Called only from an export, while the
// host holds its own reference on the library.
int startWorker(std::unique_ptr<WorkerJob> job);

// Calls the handler and delivers its code: an exception ends the handler only, as -4
// for a COM error and -1 for anything else.
void runHandler(HandlerFunction handler, PluginInstance* instance, CommandContext& context);

// Unregisters the thread, destroys the context, signals completion, closes the handle.
void releaseJob(WorkerJob& job);
