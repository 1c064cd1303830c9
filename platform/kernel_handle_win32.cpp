#include "platform/kernel_handle.h"

#include <windows.h>

KernelHandle::operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

void KernelHandle::reset(void* handle)
{
    void* previous = std::exchange(handle_, handle);
    if (previous != nullptr && previous != INVALID_HANDLE_VALUE)
        CloseHandle(previous);
}
