// KernelHandle: owns one kernel object handle (a thread, an event, a semaphore) and closes
// it when it goes. Both null and the invalid handle value mean "no handle". The handle is a
// void* so that headers need not include windows.h; natively an owner only ever holds null.
#pragma once

#include "platform/unique_value.h"

// Closes a handle; the invalid handle value is ignored.
void closeKernelHandle(void* handle);

class KernelHandle : public UniqueValue<void*, closeKernelHandle> {
public:
    using UniqueValue::UniqueValue;
    KernelHandle() = default;
    explicit operator bool() const { return get() != nullptr && get() != reinterpret_cast<void*>(-1); }
};
