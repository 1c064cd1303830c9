// Every thread the library starts is created here, suspended, so that tests can make
// creation fail and prove the retry, trace and failure paths. Windows only.
#pragma once

#include <cstdint>

#include "platform/kernel_handle.h"

using ThreadEntry = unsigned long(__stdcall*)(void* parameter);

struct CreatedThread {
    KernelHandle handle;  // empty when creation failed
    std::uint32_t id = 0;
    std::uint32_t error = 0;  // the system's last-error code of a failed creation
};

CreatedThread createSuspendedThread(ThreadEntry entry, void* parameter);

// Test seam: the next `count` creations fail with `error` (0 switches failing off).
void failNextThreadCreations(int count, std::uint32_t error);
