// The thread registry: every running worker thread's id mapped to its handle (not owned)
// and its job. A static object of the library, constructed last and destroyed first; the
// detach ends the threads still listed and releases their jobs, and
// Plugin_Commands_Pending reports how many there are.
#pragma once

#include <cstdint>

#include "foundation/keyed_table.h"

struct WorkerJob;

struct RegisteredThread {
    void* handle = nullptr;
    // The request the thread runs. Only its own thread touches it while it is listed;
    // the detach takes it over once it has terminated that thread.
    WorkerJob* job = nullptr;
};

using ThreadTable = KeyedTable<std::uint32_t, RegisteredThread>;

class ThreadRegistry {
public:
    ThreadRegistry();
    ~ThreadRegistry();
    ThreadRegistry(const ThreadRegistry&) = delete;
    ThreadRegistry& operator=(const ThreadRegistry&) = delete;

    ThreadTable& table() { return table_; }

private:
    ThreadTable table_;
};

// The registry while it exists, else null.
ThreadTable* threadRegistry();

// Number of registered threads, read under the registry's mutex; 0 without a registry.
std::int32_t runningWorkerCount();
