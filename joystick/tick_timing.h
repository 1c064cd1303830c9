// When the poll's reader looks for the pass a tick owes, from when the ticks have come: it
// naps until just after the next tick is due, so that a tick on time finds it about to look
// and wakes nobody (a thread woken from the host window's thread can take that thread's
// processor for a scheduler's slice). docs/lifetime.md, "The poll's timer and its threads", says why.
//
// Times are microseconds of monotonicNowUs (platform/monotonic_clock.h); 0 stands for "not known".
#pragma once

#include <atomic>
#include <cstdint>

// One nap of the reader: `ms` to sleep (kUntilWoken: until a tick wakes it), after which it
// looks at `looksAt` (0 with kUntilWoken).
struct ReaderNap {
    static constexpr unsigned kUntilWoken = 0xFFFFFFFF;
    unsigned ms;
    std::int64_t looksAt;
};

// Shared by the tick (the host window's thread) and the reader; each member says whose side
// calls it. Nothing here waits or takes a lock.
class TickTiming {
public:
    // How long after a tick is due the reader looks for it. A tick later than that is looked
    // for once a millisecond, for two more intervals and at least kLateTickWatchUs (a host's
    // thread busy drawing for a while); then the reader sleeps until one wakes it (a host
    // that no longer pumps).
    static constexpr std::int64_t kLookAfterDueUs = 300;
    static constexpr std::int64_t kLateTickWatchUs = 100000;
    // How much sooner than the reader looks a tick may come and still leave the pass to it.
    static constexpr std::int64_t kEarlyTickSlackUs = 1500;
    // How much later than it meant a nap may end before the reader's naps count as running
    // over: a wait's time-out is rounded up to the system's clock (15.6 ms on Windows unless
    // something in the process asked for a finer one).
    static constexpr std::int64_t kNapRunOverUs = 2000;
    // Intervals this long or longer are not a period (the first tick after a pause).
    static constexpr std::int64_t kLongestIntervalUs = 1000000;

    // The tick's: a tick came at `now`.
    void tickCame(std::int64_t now);
    // The tick's: whether the reader, napping, would look for the pass owed at `now` later
    // than it may, so the tick must wake it: it means to look well after now (the period
    // shortened, or the tick before came late), or it meant to look before now and has not
    // (its nap ran over).
    bool readerLooksTooLate(std::int64_t now) const;

    // The reader's: its nap from `now`. The wait's limit is in whole milliseconds, and
    // rounding up would have it look up to a millisecond after the tick is due, where a tick
    // on time finds it late and wakes it: so it sleeps the whole milliseconds before the due
    // time, and then one at a time.
    ReaderNap nextNap(std::int64_t now) const;
    // The reader's, around the nap's wait. A nap that ended well after its time gives naps up
    // for good: from then on the reader sleeps until a tick wakes it.
    void napBegins(const ReaderNap& nap) { readerLooksAt_.store(nap.looksAt); }
    void napEnded(const ReaderNap& nap, std::int64_t now);

private:
    std::atomic<std::int64_t> lastTickAt_{0};
    std::atomic<std::int64_t> tickInterval_{0};
    // When the reader, napping, looks next; 0 while it does not nap.
    std::atomic<std::int64_t> readerLooksAt_{0};
    bool napsRunOver_ = false;  // the reader's alone
};
