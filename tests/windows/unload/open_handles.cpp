/*
 * Samples the process's thread and handle counts and polls them until neither exceeds a baseline.
 */
#include "tests/windows/unload/open_handles.h"

namespace testhost {
DWORD openHandleCount() { return processHandleCount(); }

ResourceCounts ResourceCounts::now() { return {processThreadCount(), openHandleCount()}; }

bool resourcesSettle(const ResourceCounts& before, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        const ResourceCounts current = ResourceCounts::now();
        if (current.threads <= before.threads && current.handles <= before.handles)
            return true;
        // Unsigned subtraction stays right when the tick count wraps, and even a zero timeout gets
        // one sample.
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(10);
    }
}

}  // namespace testhost
