// The library's entry function and its six exports (named in the .def file). Each export
// is a thin forwarder: nothing thrown inside ever crosses into the host.
#include <cstdint>
#include <new>

#include <windows.h>
#include <oleauto.h>

#include "boundary/instances.h"
#include "boundary/properties.h"
#include "boundary/thread_registry.h"
#include "commands/dispatch.h"
#include "commands/result_codes.h"
#include "commands/worker_threads.h"
#include "platform/process_exit.h"

namespace {
template <typename Body>
std::int32_t guarded(std::int32_t onFailure, Body body) noexcept
{
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

const char16_t* wide(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// Ends the worker threads still registered and releases their requests. Their end is not
// waited for the way a thread's own exit would be, since that exit needs the loader lock
// this thread holds. A terminated thread runs no exit notifications, so its handle is
// normally signalled at once; the short wait covers a thread still on a processor. A
// thread that stays unsignalled is blocked in a wait of its own (for the loader lock held
// here, say): its termination takes effect before that wait returns to it, so it will not
// run our code again either, and its job can be released. The registry's mutex is held
// meanwhile, so a worker about to leave the registry cannot slip away with its job half
// released.
void terminateRegisteredWorkers()
{
    ThreadTable* registry = threadRegistry();
    if (registry == nullptr)
        return;
    constexpr DWORD kTerminationWaitMs = 100;
    for (;;) {
        RegisteredThread thread;
        {
            TableLock lock(registry->mutex());
            ThreadTable::Position position = registry->startPosition();
            ThreadTable::TableNode* node = registry->getNext(position);
            if (node == nullptr)
                return;
            thread = node->value;
            TerminateThread(thread.handle, static_cast<DWORD>(-1));
            WaitForSingleObject(thread.handle, kTerminationWaitMs);
            registry->removeKey(node->key);
        }
        CloseHandle(thread.handle);
        releaseTerminatedWorker(thread.job);
    }
}
}

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason != DLL_PROCESS_DETACH)
        return TRUE;
    if (reserved != nullptr) {
        // Process exit: every other thread is already gone and nothing may be waited for.
        markProcessExiting();
        return TRUE;
    }
    terminateRegisteredWorkers();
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
        if (value != nullptr) {
            SysFreeString(*value);
            *value = reinterpret_cast<BSTR>(property.text.Detach());
        }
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
    return guarded(kResourceError, [&] {
        return dispatchSync(wide(request), reinterpret_cast<SysString*>(result));
    });
}

}
