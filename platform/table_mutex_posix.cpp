// TableMutex for the native build: a recursive mutex, since the Windows mutex it stands in
// for may be taken again by the thread that owns it.
#include "platform/table_mutex.h"

#include <mutex>

struct TableMutex::Impl {
    std::recursive_mutex mutex;
};

TableMutex::TableMutex() : impl_(std::make_unique<Impl>()) {}

// Destroying a held std::mutex is undefined, so unlike the Windows mutex this one is not
// taken before it goes; nothing uses a table while it is being destroyed.
TableMutex::~TableMutex() = default;

void TableMutex::lock()
{
    impl_->mutex.lock();
}

void TableMutex::unlock()
{
    impl_->mutex.unlock();
}
