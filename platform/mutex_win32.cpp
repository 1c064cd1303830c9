// Mutex on Windows: a critical section. It is re-entrant, like the mutex it stands in
// for on the other platforms, and costs no trip to the kernel (under Wine, no round trip to
// the wineserver) when nobody else holds it.
//
// A critical section held by a terminated thread stays held for good. That is safe here
// because no thread of the library is ever terminated while it can hold one (see
// docs/lifetime.md): workers and the sender leave on their own, and the only thread ever
// ended from outside is a sender parked inside SendMessageA, which holds no lock of ours.
// At process exit, where the system has killed the other threads wherever they were, the
// teardown takes no lock at all.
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
