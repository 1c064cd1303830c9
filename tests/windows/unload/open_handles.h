// Threads and handles of this process, for proving that an unload gives back what the
// library took.
#pragma once

#include "tests/windows/plugin_host.h"

namespace testhost {

DWORD openHandleCount();

struct ResourceCounts {
    DWORD threads = 0;
    DWORD handles = 0;
    static ResourceCounts now();
};

// Waits until both counts are back at (or below) `before`; false after `timeoutMs`.
bool resourcesSettle(const ResourceCounts& before, DWORD timeoutMs = 5000);

}  // namespace testhost
