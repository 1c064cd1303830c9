#include "boundary/thread_registry.h"

#include <atomic>

namespace {
std::atomic<ThreadTable*> current{nullptr};
}

ThreadRegistry::ThreadRegistry() { current.store(&table_); }

// Entries still present are dropped with the table; the detach has already ended their
// threads.
ThreadRegistry::~ThreadRegistry() { current.store(nullptr); }

ThreadTable* threadRegistry() { return current.load(); }

std::int32_t runningWorkerCount()
{
    ThreadTable* table = threadRegistry();
    if (table == nullptr)
        return 0;
    TableLock lock(table->mutex());
    return table->count();
}
