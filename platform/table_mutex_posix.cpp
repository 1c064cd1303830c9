// TableMutex for the native build: a recursive mutex, since the Windows mutex it stands in
// for may be taken again by the thread that owns it.
#include "platform/table_mutex.h"

#include <mutex>

struct TableMutex::Impl {
    std::recursive_mutex mutex;
};

TableMutex::TableMutex() : impl_(std::make_unique<Impl>()) {}

TableMutex::~TableMutex() = default;

void TableMutex::lock()
{
    impl_->mutex.lock();
}

bool TableMutex::try_lock()
{
    return impl_->mutex.try_lock();
}

void TableMutex::unlock()
{
    impl_->mutex.unlock();
}
