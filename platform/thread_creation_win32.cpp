#include "platform/thread_creation.h"

#include <windows.h>

namespace {
// Address space reserved for each of our threads' stacks. Without it a thread reserves what
// the host's executable asks for its own threads, commonly 1 or 2 MB: in a 32-bit host a few
// hundred requests in flight then exhaust the address space, and our code needs a small
// fraction of this much.
constexpr SIZE_T kStackReservation = 256 * 1024;
}

CreatedThread createSuspendedThread(ThreadEntry entry, void* parameter)
{
    CreatedThread created;
    std::uint32_t injected = 0;
    if (takeThreadCreationFailure(injected)) {
        created.error = injected != 0 ? injected : ERROR_NOT_ENOUGH_MEMORY;
        SetLastError(created.error);
        return created;
    }
    DWORD id = 0;
    created.handle.reset(CreateThread(nullptr, kStackReservation, reinterpret_cast<LPTHREAD_START_ROUTINE>(entry),
                                      parameter, CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &id));
    created.id = id;
    if (!created.handle)
        created.error = GetLastError();
    return created;
}
