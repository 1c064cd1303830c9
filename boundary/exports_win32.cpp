// The library's entry function and its six exports (named in the .def file). Each export
// is a thin forwarder: nothing thrown inside ever crosses into the host.
#include <cstdint>
#include <new>

#include <windows.h>
#include <oleauto.h>

#include "boundary/properties.h"
#include "commands/dispatch.h"
#include "commands/result_codes.h"
#include "messaging/failure_report.h"
#include "messaging/host_channel.h"
#include "platform/library_teardown.h"
#include "platform/process_exit.h"
#include "platform/runtime_thread_state.h"
#include "platform/timer_proc_gate.h"
#include "registries/instances.h"

namespace {
// Every export starts here: the first call lets the host channel's sender run (exports are
// never called under the loader lock, which its start needs), a failure reported since the
// last call is traced, and nothing thrown inside ever reaches the host. Once the unload has
// begun, a host handler that the teardown runs may still call: it gets the export's failure
// code, and nothing is started or touched.
template <typename Body>
std::int32_t guarded(std::int32_t onFailure, Body body) noexcept
{
    if (libraryIsTearingDown())
        return onFailure;
    try {
        startHostChannelSender();
        traceReportedFailures();
        return body();
    } catch (...) {
        return onFailure;
    }
}

const char16_t* wide(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

HINSTANCE thisModule = nullptr;

// What the unload gives back once nothing of the library runs on the unloading thread any
// more: the host's handlers run inside the static teardown (it delivers what is queued), and
// a library they load could be handed the runtime's thread-local slot if it were free by
// then, which the runtime, still in use, would write over.
void afterStaticTeardown()
{
    if (processIsExiting())
        return;
    releaseTimerProcGate();
    releaseRuntimeThreadState(thisModule);
}

// The runtime calls what is registered at exit in reverse order, and every static object
// registers its destruction as its construction ends: registered before the first of them is
// built, this runs after the last is destroyed.
__attribute__((constructor(101))) void registerAfterStaticTeardown() { atexit(afterStaticTeardown); }
}

extern "C" {

// An unload has nothing to end here: workers keep the library loaded while they run, and
// the static teardown that follows stops the rest (docs/lifetime.md).
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    // The loading thread's record in the threads runtime, made as the runtime started (the
    // unloading thread's, and the runtime's thread-local slot, go after the static teardown).
    if (reason == DLL_PROCESS_ATTACH) {
        thisModule = instance;
        adoptRuntimeThreadState(instance);
    }
    // Process exit: every other thread is already gone and nothing may be waited for.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr)
        markProcessExiting();
    if (reason == DLL_PROCESS_DETACH) {
        markLibraryTearingDown();
        closeTimerProcGate();
    }
    return TRUE;
}

std::int32_t WINAPI OnLoad(const wchar_t* alias)
{
    return guarded(1, [&] { return onLoad(wide(alias)); });
}

std::int32_t WINAPI OnUnload(const wchar_t* alias)
{
    return guarded(1, [&] { return onUnload(wide(alias)); });
}

std::int32_t WINAPI Get(const wchar_t* key, BSTR* value)
{
    return guarded(1, [&] {
        PropertyValue property = getProperty(wide(key));
        if (value != nullptr)
            property.text.DetachInto(reinterpret_cast<SysString*>(value));
        return property.status;
    });
}

std::int32_t WINAPI Set(const wchar_t* key, const wchar_t* value)
{
    return guarded(1, [&] { return setProperty(wide(key), wide(value)); });
}

std::int32_t WINAPI Dispatch(BSTR request)
{
    return guarded(kResourceError, [&] { return dispatchAsync(wide(request)); });
}

std::int32_t WINAPI DispatchSync(BSTR request, BSTR* result)
{
    return guarded(kResourceError, [&] { return dispatchSync(wide(request), reinterpret_cast<SysString*>(result)); });
}
}
