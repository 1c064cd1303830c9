// The tests' one bounded wait for something another thread brings about and tells no one
// of: the native tests and the Windows ones alike.
#pragma once

#include <functional>

namespace testsupport {

// Long enough for a busy machine, short enough that a wait that was never going to end
// fails the case rather than the whole program's time.
inline constexpr unsigned kWaitLimitMs = 10000;

// Checks `condition` once a millisecond until it holds or `limitMs` has passed; returns
// whether it held.
bool waitUntil(const std::function<bool()>& condition, unsigned limitMs = kWaitLimitMs);

}  // namespace testsupport
