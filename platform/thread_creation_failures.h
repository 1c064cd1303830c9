// Test seam for every thread the library starts, on Windows (platform/thread_creation.h)
// and natively (a worker's std::thread): tests make creations fail to prove the retry,
// trace and failure paths.
#pragma once

#include <cstdint>

// The next `count` creations fail with `error` (0: the system's own out-of-memory code); a
// count of 0 switches failing off.
void failNextThreadCreations(int count, std::uint32_t error);

// Asked by each creation before it asks the system: true when this one must fail, with the
// error to report in `error` (0 for the system's own out-of-memory code).
bool takeThreadCreationFailure(std::uint32_t& error);
