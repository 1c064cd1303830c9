#include "platform/thread_creation.h"

#include <atomic>

#include <windows.h>

namespace {
// Address space reserved for each of our threads' stacks. Without it a thread reserves what
// the host's executable asks for its own threads, commonly 1 or 2 MB: in a 32-bit host a few
// hundred requests in flight then exhaust the address space, and our code needs a small
// fraction of this much.
constexpr SIZE_T kStackReservation = 256 * 1024;

std::atomic<int> failuresPending{0};
std::atomic<std::uint32_t> injectedError{ERROR_NOT_ENOUGH_MEMORY};

bool consumeInjectedFailure()
{
    int pending = failuresPending.load();
    while (pending > 0) {
        if (failuresPending.compare_exchange_weak(pending, pending - 1))
            return true;
    }
    return false;
}
}

CreatedThread createSuspendedThread(ThreadEntry entry, void* parameter)
{
    CreatedThread created;
    if (consumeInjectedFailure()) {
        created.error = injectedError.load();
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

void failNextThreadCreations(int count, std::uint32_t error)
{
    injectedError.store(error != 0 ? error : ERROR_NOT_ENOUGH_MEMORY);
    failuresPending.store(count > 0 ? count : 0);
}
