// Mutex for the native build: a recursive mutex, since the Windows mutex it stands in
// for may be taken again by the thread that owns it.
#include "platform/mutex.h"

#include <mutex>

struct Mutex::Impl {
    std::recursive_mutex mutex;
};

Mutex::Mutex() : impl_(std::make_unique<Impl>()) {}

Mutex::~Mutex() = default;

void Mutex::lock() { impl_->mutex.lock(); }

bool Mutex::try_lock() { return impl_->mutex.try_lock(); }

void Mutex::unlock() { impl_->mutex.unlock(); }
