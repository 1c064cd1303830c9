// When the poll's reader means to look for the pass a tick owes, and when a tick must wake it:
// ticks on time, early, late, merged, and a changed period.
#include "joystick/tick_timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds hand-written tick times, in microseconds, into a timing object and checks the naps and
// wake-ups it answers with. No thread sleeps and no real clock is read: each moment is passed in
// as a number, so results are exact to the microsecond. Ticks come first, because the expected
// period is taken from the gaps between them; a nap is then asked for, begun and ended in that
// order. A timing keeps the nap in progress and whether naps were given up, so each case builds
// its own.
constexpr std::int64_t kT = 1000000;  // some moment of the clock
constexpr std::int64_t kMs = 1000;
constexpr unsigned kUntilWoken = ReaderNap::kUntilWoken;

// Timing that has seen ticks at `ticks`; atomics are not copied, so it is built in place.
struct TimingAfterTicks {
    explicit TimingAfterTicks(const std::vector<std::int64_t>& ticks)
    {
        // The order matters: each interval runs from the tick fed before, so ticks at 0, 10 and 15
        // ms leave a period of 5 ms.
        for (std::int64_t tick : ticks)
            timing.tickCame(tick);
    }
    TickTiming timing;
};

// One row: the ticks seen, the moment the reader asks, and the nap it should get. A row expecting
// kUntilWoken has looksAt 0, as no look is planned.
struct NapCase {
    const char* name;
    std::vector<std::int64_t> ticks;
    std::int64_t now;
    unsigned ms;
    std::int64_t looksAt;
};

TEST(TickTimingTest, TheReaderNapsUntilJustAfterTheNextTickIsDue)
{
    // A 10 ms period: the tick after one at kT + 10 ms is due at kT + 20 ms, looked for at
    // kT + 20.3 ms.
    const std::vector<std::int64_t> tenMs{kT, kT + 10 * kMs};
    // Both slow-period rows write this margin out as 300, so they must be edited along with the
    // constant.
    const std::int64_t lookAt = kT + 20 * kMs + TickTiming::kLookAfterDueUs;
    // Naps are whole milliseconds, rounded down but never below 1. Asked at 10.2 ms with the look
    // due at 20.3 ms, 10.1 ms remain, so the nap is 10 ms and ends at 20.2 ms. With only 0.5 ms
    // left it is still 1 ms and ends 0.5 ms past the target.
    const NapCase cases[] = {
        {"no tick yet", {}, kT, kUntilWoken, 0},
        {"one tick: no period yet", {kT}, kT + kMs, kUntilWoken, 0},
        {"on time, just after a tick: the whole milliseconds before it", tenMs, kT + 10 * kMs + 200, 10,
         kT + 20 * kMs + 200},
        {"on time, a millisecond and a bit before it", tenMs, lookAt - 1500, 1, lookAt - 500},
        {"less than a millisecond before it: one at a time", tenMs, lookAt - 500, 1, lookAt + 500},
        {"late: looked for once a millisecond", tenMs, lookAt + 50 * kMs, 1, lookAt + 51 * kMs},
        {"late for the whole watch: a host that no longer pumps", tenMs, lookAt + TickTiming::kLateTickWatchUs,
         kUntilWoken, 0},
        {"a slow period is watched for two intervals",
         {kT, kT + 100 * kMs},
         kT + 200 * kMs + 300 + 150 * kMs,
         1,
         kT + 351 * kMs + 300},
        {"a slow period past two intervals", {kT, kT + 100 * kMs}, kT + 200 * kMs + 300 + 200 * kMs, kUntilWoken, 0},
        {"merged ticks: the next is expected an interval of two periods later",
         {kT, kT + 10 * kMs, kT + 30 * kMs},
         kT + 30 * kMs,
         20,
         kT + 50 * kMs},
        {"a changed period is the one expected", {kT, kT + 10 * kMs, kT + 15 * kMs}, kT + 15 * kMs, 5, kT + 20 * kMs},
        {"a pause of a second or more is not a period",
         {kT, kT + 10 * kMs, kT + 1010 * kMs},
         kT + 1010 * kMs,
         10,
         kT + 1020 * kMs},
        {"two ticks at one instant keep the period",
         {kT, kT + 10 * kMs, kT + 10 * kMs},
         kT + 10 * kMs,
         10,
         kT + 20 * kMs},
    };
    for (const NapCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ReaderNap nap = TimingAfterTicks(c.ticks).timing.nextNap(c.now);
        EXPECT_EQ(nap.ms, c.ms);
        EXPECT_EQ(nap.looksAt, c.looksAt);
    }
}

TEST(TickTimingTest, ATickWakesTheReaderOnlyWhenItWouldLookTooLate)
{
    // When the 10 ms tick's successor is due. The nap is built by hand to end exactly here, so
    // rounding in nextNap cannot shift the limits tested.
    constexpr std::int64_t looksAt = kT + 20 * kMs;
    const struct {
        const char* name;
        std::int64_t tickAt;
        // Both ends of the quiet range are included: a tick from looksAt minus the slack up to
        // looksAt itself wakes nobody, and one microsecond outside either end does.
        bool wakes;
    } cases[] = {
        {"on time: due just before the reader looks", looksAt - TickTiming::kLookAfterDueUs, false},
        {"early, within the slack", looksAt - TickTiming::kEarlyTickSlackUs, false},
        {"early past the slack: the period shortened, or the tick before came late",
         looksAt - TickTiming::kEarlyTickSlackUs - 1, true},
        {"at the very moment the reader looks", looksAt, false},
        {"after it: the nap ran over", looksAt + 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimingAfterTicks after({kT, kT + 10 * kMs});
        TickTiming& timing = after.timing;
        timing.napBegins(ReaderNap{10, looksAt});
        EXPECT_EQ(timing.readerLooksTooLate(c.tickAt), c.wakes);
    }
}

TEST(TickTimingTest, AReaderNotNappingIsNeverWokenForLateness)
{
    // Covers both ways of not napping: before a first nap, and after one has ended on time. The
    // last tick comes 40 ms after looksAt, which would count as too late if the ended nap were
    // still remembered.
    TimingAfterTicks after({kT, kT + 10 * kMs});
    TickTiming& timing = after.timing;
    EXPECT_FALSE(timing.readerLooksTooLate(kT + 10 * kMs));
    const ReaderNap nap{10, kT + 20 * kMs};
    timing.napBegins(nap);
    timing.napEnded(nap, nap.looksAt);
    EXPECT_FALSE(timing.readerLooksTooLate(kT + 60 * kMs));
}

TEST(TickTimingTest, ANapThatRunsOverGivesNapsUpForGood)
{
    const struct {
        const char* name;
        // The tolerance itself is still accepted; one microsecond more ends napping.
        std::int64_t endedAfterLooksAt;
        bool napsGoOn;
    } cases[] = {
        {"ended on time", 0, true},
        {"ended as late as the system's clock may round", TickTiming::kNapRunOverUs, true},
        {"ended later than that", TickTiming::kNapRunOverUs + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimingAfterTicks after({kT, kT + 10 * kMs});
        TickTiming& timing = after.timing;
        const ReaderNap nap = timing.nextNap(kT + 10 * kMs);
        timing.napBegins(nap);
        const std::int64_t ended = nap.looksAt + c.endedAfterLooksAt;
        timing.napEnded(nap, ended);
        // Even with ticks on time afterwards, a reader whose naps ran over sleeps until woken.
        timing.tickCame(kT + 20 * kMs);
        timing.tickCame(kT + 30 * kMs);
        // The last two ticks are 10 ms apart, so a timing that still naps has a period to work
        // with and kUntilWoken can only come from the overrun.
        EXPECT_EQ(timing.nextNap(kT + 30 * kMs).ms != kUntilWoken, c.napsGoOn);
    }
}

}  // namespace
