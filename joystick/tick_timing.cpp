/*
 * Learns the tick period from the gap between two ticks and plans the reader's naps from it; the
 * two threads share only atomics.
 */
#include "joystick/tick_timing.h"

#include <algorithm>

void TickTiming::tickCame(std::int64_t now)
{
    const std::int64_t previous = lastTickAt_.exchange(now);
    const std::int64_t interval = now - previous;
    // A first tick or a gap of a second or more leaves the known interval alone, though
    // lastTickAt_ has already moved.
    if (previous != 0 && interval > 0 && interval < kLongestIntervalUs)
        tickInterval_.store(interval);
}

bool TickTiming::readerLooksTooLate(std::int64_t now) const
{
    const std::int64_t looksAt = readerLooksAt_.load();
    return looksAt != 0 && (looksAt - now > kEarlyTickSlackUs || now > looksAt);
}

ReaderNap TickTiming::nextNap(std::int64_t now) const
{
    const std::int64_t interval = tickInterval_.load();
    const std::int64_t last = lastTickAt_.load();
    if (interval == 0 || last == 0 || napsRunOver_)
        return {ReaderNap::kUntilWoken, 0};
    constexpr std::int64_t perMs = 1000;
    // With last 1000000, interval 16000 and now 1000500, lookAt is 1016300: a 15 ms nap to
    // 1015500, then 1 ms to 1016500.
    const std::int64_t lookAt = last + interval + kLookAfterDueUs;
    if (lookAt - now >= perMs) {
        const std::int64_t wholeMs = (lookAt - now) / perMs;
        return {static_cast<unsigned>(wholeMs), now + wholeMs * perMs};
    }
    if (now < lookAt + std::max(2 * interval, kLateTickWatchUs))
        return {1, now + perMs};
    return {ReaderNap::kUntilWoken, 0};
}

void TickTiming::napEnded(const ReaderNap& nap, std::int64_t now)
{
    readerLooksAt_.store(0);
    if (now - nap.looksAt > kNapRunOverUs)
        napsRunOver_ = true;
}
