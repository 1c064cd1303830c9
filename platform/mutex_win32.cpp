// Mutex on Windows: a critical section, re-entrant like the mutex it stands in for elsewhere,
// and without a trip to the kernel (under Wine, to the wineserver) while nobody else holds it.
// One held by an ended thread stays held for good: docs/lifetime.md, "Locks", says why no
// thread of ours is ended holding one, and why process exit takes none.
#include "platform/mutex.h"

#include <windows.h>

struct Mutex::Impl {
    CRITICAL_SECTION section;
};

namespace {
// Short holds on a two-core machine: a little spinning saves a kernel wait.
constexpr DWORD kSpinCount = 1000;
}

Mutex::Mutex() : impl_(std::make_unique<Impl>()) { InitializeCriticalSectionAndSpinCount(&impl_->section, kSpinCount); }

Mutex::~Mutex() { DeleteCriticalSection(&impl_->section); }

void Mutex::lock() { EnterCriticalSection(&impl_->section); }

bool Mutex::try_lock() { return TryEnterCriticalSection(&impl_->section) != FALSE; }

void Mutex::unlock() { LeaveCriticalSection(&impl_->section); }
