/*
 * Holds one integer shared between threads, zero until set.
 */
#include "messaging/host_window.h"

#include <atomic>

namespace {
std::atomic<std::int32_t> value{0};
}

// Relaxed order: seeing a new value publishes no other data.
std::int32_t hostWindowValue() { return value.load(std::memory_order_relaxed); }
void setHostWindowValue(std::int32_t newValue) { value.store(newValue, std::memory_order_relaxed); }
