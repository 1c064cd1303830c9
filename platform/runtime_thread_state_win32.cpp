#include "platform/runtime_thread_state.h"

#include <windows.h>
#include <pthread.h>

#include <bitset>

// winpthreads' TLS callback: its entry in the image's callback list (section .CRT$XLF) is
// the only name it has outside the runtime. Should the runtime move it, this library no
// longer links, rather than leaking in silence.
extern "C" const PIMAGE_TLS_CALLBACK __xl_f;

namespace {
// Every thread-local slot a process can have: TLS_MINIMUM_AVAILABLE and the expansion slots.
constexpr DWORD kThreadLocalSlots = 1088;

// The runtime's slot, once found; the runtime keeps no name for it that we could ask.
DWORD runtimeSlot = TLS_OUT_OF_INDEXES;

void releaseCallingThreadsRecord(void* module) { __xl_f(module, DLL_THREAD_DETACH, nullptr); }
}

void adoptRuntimeThreadState(void* module)
{
    // Asking who the thread is makes the runtime take its slot, if it has not yet, and
    // record the thread in it; giving the record back empties exactly that slot of this
    // thread. The slots of other libraries keep their values meanwhile.
    const DWORD lastError = GetLastError();
    pthread_self();
    std::bitset<kThreadLocalSlots> holdingValues;
    for (DWORD slot = 0; slot < kThreadLocalSlots; ++slot)
        holdingValues[slot] = TlsGetValue(slot) != nullptr;
    releaseCallingThreadsRecord(module);
    DWORD emptied = TLS_OUT_OF_INDEXES;
    int emptiedCount = 0;
    for (DWORD slot = 0; slot < kThreadLocalSlots; ++slot) {
        if (holdingValues[slot] && TlsGetValue(slot) == nullptr) {
            emptied = slot;
            ++emptiedCount;
        }
    }
    // Anything but one emptied slot is a runtime that works otherwise: its slot stays taken.
    if (emptiedCount == 1)
        runtimeSlot = emptied;
    SetLastError(lastError);
}

void releaseRuntimeThreadState(void* module)
{
    releaseCallingThreadsRecord(module);
    if (runtimeSlot != TLS_OUT_OF_INDEXES)
        TlsFree(runtimeSlot);
    runtimeSlot = TLS_OUT_OF_INDEXES;
}
