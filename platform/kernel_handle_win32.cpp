/*
 * Closes a kernel handle through CloseHandle, leaving out INVALID_HANDLE_VALUE, which stands for
 * no handle.
 */
#include "platform/kernel_handle.h"

#include <windows.h>

void closeKernelHandle(void* handle)
{
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
}
