#include "registries/thread_registry.h"

#include <atomic>

#include "platform/process_exit.h"

namespace {
std::atomic<ThreadTable*> current{nullptr};
}

ThreadRegistry::ThreadRegistry() : table_(std::make_unique<ThreadTable>()) { current.store(table_.get()); }

// At process exit the system has ended the workers wherever they were, perhaps holding the
// table's lock or the heap's: the table is left to the process's end.
ThreadRegistry::~ThreadRegistry()
{
    current.store(nullptr);
    if (processIsExiting())
        table_.release();
}

ThreadTable* threadRegistry() { return current.load(); }

std::int32_t runningWorkerCount()
{
    ThreadTable* table = threadRegistry();
    if (table == nullptr)
        return 0;
    MutexLock lock(table->mutex());
    return table->count();
}
