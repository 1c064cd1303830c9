// The steady clock as the library keeps its times by it: counts since an arbitrary start,
// never 0, so that 0 can stand for "not known yet".
#pragma once

#include <chrono>
#include <cstdint>

inline std::int64_t monotonicNowUs()
{
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::microseconds>(sinceStart).count() + 1;
}

// Rounded down.
inline std::int64_t monotonicNowMs()
{
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count() + 1;
}

// Rounded up: where a span begins that must not be seen to end early by monotonicNowMs.
inline std::int64_t monotonicNowMsRoundedUp()
{
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::ceil<std::chrono::milliseconds>(sinceStart).count() + 1;
}
