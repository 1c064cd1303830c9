// The thread registry: the id of every worker thread whose request has not finished; threads a plug-in starts on its
// own are not listed. A member of FrameworkStatics, which a plug-in's module defines after its registrations:
// constructed last, and the first static object destroyed at unload, right after FrameworkStatics has retired the
// instances still loaded. Plugin_Commands_Pending reports how many threads are listed. Workers keep the library loaded,
// so at an unload the registry is empty (at process exit the system has ended whatever it still lists).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/keyed_table.h"

// Only the id counts: the worker's job owns the thread's handle.
struct RegisteredThread {};

using ThreadTable = KeyedTable<std::uint32_t, RegisteredThread>;

class ThreadRegistry {
public:
    ThreadRegistry();
    ~ThreadRegistry();
    ThreadRegistry(const ThreadRegistry&) = delete;
    ThreadRegistry& operator=(const ThreadRegistry&) = delete;

    ThreadTable& table() { return *table_; }

private:
    std::unique_ptr<ThreadTable> table_;
};

// The registry while it exists, else null.
ThreadTable* threadRegistry();

// Number of registered threads, read under the registry's mutex; 0 without a registry.
std::int32_t runningWorkerCount();
