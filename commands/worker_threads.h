// Worker threads: every dispatched request runs its handler on a thread of its own, listed
// in the thread registry while it runs. On Windows each worker holds a reference on the
// library from before its thread exists until it leaves through FreeLibraryAndExitThread, so
// the library is never unmapped under a worker and no worker is ever ended from outside (see
// docs/lifetime.md; worker_threads_win32.cpp). Natively a worker is a std::thread that keeps
// nothing loaded (worker_threads_posix.cpp). What the two share is in worker_threads.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "commands/command_context.h"
#include "platform/kernel_handle.h"
#include "platform/library_reference.h"
#include "registries/command_handler.h"
#include "registries/instance_ref.h"

class WorkerCompletion;

struct WorkerJob {
    HandlerFunction handler = nullptr;
    // Keeps the instance alive until the handler has returned, even if it is unloaded.
    InstanceRef instance;
    std::unique_ptr<CommandContext> context;
    // A synchronous caller's completion; not owned (the caller keeps it until it has waited).
    WorkerCompletion* completion = nullptr;
    // The thread's handle on Windows; natively always empty.
    KernelHandle thread;
    // The thread's id, its key in the thread registry; 0 while the thread does not exist.
    std::uint32_t threadId = 0;
    // The worker's reference on the library, given back as the thread leaves (Windows).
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

// Lists the job's thread (by `threadId`) in the thread registry, if there is one.
void registerWorkerThread(const WorkerJob& job);

// Unregisters the thread, destroys the context, signals completion, closes the handle. The
// completion comes after the context: a synchronous caller that wakes finds nothing of its
// request still running but this thread's last steps, which touch no state of the caller's.
void releaseJob(WorkerJob& job);
