#include "platform/runtime_thread_state.h"

#include <windows.h>

// winpthreads' TLS callback: its entry in the image's callback list (section .CRT$XLF) is
// the only name it has outside the runtime. Should the runtime move it, this library no
// longer links, rather than leaking in silence.
extern "C" const PIMAGE_TLS_CALLBACK __xl_f;

void releaseRuntimeThreadState(void* module) { __xl_f(module, DLL_THREAD_DETACH, nullptr); }
