// Every thread the library starts on Windows is created here, suspended, and each creation
// first asks the test seam (platform/thread_creation_failures.h) whether it must fail.
// Windows only.
#pragma once

#include <cstdint>

#include "platform/kernel_handle.h"
#include "platform/thread_creation_failures.h"

using ThreadEntry = unsigned long(__stdcall*)(void* parameter);

struct CreatedThread {
    KernelHandle handle;  // empty when creation failed
    std::uint32_t id = 0;
    std::uint32_t error = 0;  // the system's last-error code of a failed creation
};

CreatedThread createSuspendedThread(ThreadEntry entry, void* parameter);
