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

// Ends the worker threads still registered. They are not waited for: their end needs the
// loader lock this thread holds. Each one's handle is closed here, since the thread that
// owned it will never run again.
void terminateRegisteredWorkers()
{
    ThreadTable* registry = threadRegistry();
    if (registry == nullptr)
        return;
    for (;;) {
        std::uint32_t id;
        void* handle;
        {
            TableLock lock(registry->mutex());
            ThreadTable::Position position = registry->startPosition();
            ThreadTable::TableNode* node = registry->getNext(position);
            if (node == nullptr)
                return;
            id = node->key;
            handle = node->value;
            registry->removeKey(id);
        }
        TerminateThread(handle, static_cast<DWORD>(-1));
        CloseHandle(handle);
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
