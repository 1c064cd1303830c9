// Mutex on Windows: a critical section. It is re-entrant, like the mutex it stands in
// for on the other platforms, and costs no trip to the kernel (under Wine, no round trip to
// the wineserver) when nobody else holds it.
//
// A critical section held by a terminated thread stays held for good. That is safe here
// because no thread of the library is ever terminated while it can hold one (see
// docs/lifetime.md): workers, the sender and the poll's threads leave on their own, and
// the threads ended from outside hold no lock of ours: a sender that never ran, a sender
// given up on inside a send (parked after it, or still inside SendMessageA; none is held
// while sending), and a joystick poll's reader or prober still inside a joystick read when
// the unload's bound runs out (reads happen outside every lock of ours).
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
