// TableMutex on Windows: an unnamed mutex created unowned, taken with an infinite wait.
#include "platform/table_mutex.h"

#include <new>

#include <windows.h>

struct TableMutex::Impl {
    HANDLE handle;
};

TableMutex::TableMutex() : impl_(std::make_unique<Impl>())
{
    impl_->handle = CreateMutexA(nullptr, FALSE, nullptr);
    // Running out of kernel handles is running out of memory as far as callers can tell.
    if (impl_->handle == nullptr)
        throw std::bad_alloc();
}

// The mutex is taken and closed while still owned: a thread blocked on it at that point
// would be a use after destruction anyway, and releasing it first would let one slip in.
TableMutex::~TableMutex()
{
    WaitForSingleObject(impl_->handle, INFINITE);
    CloseHandle(impl_->handle);
}

void TableMutex::lock()
{
    // WAIT_ABANDONED also hands over ownership: the previous owner was terminated while
    // holding it (process detach ends worker threads that way), and the table is still usable.
    WaitForSingleObject(impl_->handle, INFINITE);
}

void TableMutex::unlock()
{
    ReleaseMutex(impl_->handle);
}
