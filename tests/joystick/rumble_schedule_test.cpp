// The rumbles' schedule: which motor changes are due when, what replaces what, and how a
// change the device refused ends its rumble.
#include <gtest/gtest.h>

#include <string>

#include "joystick/rumble_schedule.h"

namespace {

// The changes due at `nowMs`, as "id:strong,weak", each done with `made`.
std::vector<std::string> takeAndDo(RumbleSchedule& schedule, std::uint64_t nowMs, bool made = true)
{
    std::vector<std::string> out;
    // Plays the motor thread's part: takes what is due and reports each change back. With `made`
    // false the device has refused them.
    for (const MotorChange& change : schedule.take(nowMs)) {
        out.push_back(std::to_string(change.id) + ":" + std::to_string(change.strong) + "," +
                      std::to_string(change.weak));
        schedule.done(change, made);
    }
    return out;
}

using Changes = std::vector<std::string>;

TEST(RumbleSchedule, ARumbleStartsAtOnceAndStopsWhenItsTimeIsUp)
{
    RumbleSchedule schedule;
    // Asked at 100 for 250 ms, so the stop is due at 350: nothing comes at 349. The outcome is
    // empty until the change is reported, then true for made or false for refused.
    const std::uint64_t ticket = schedule.run(2, 40000, 1000, 100, 250);
    EXPECT_EQ(schedule.outcome(2, ticket), std::nullopt);
    EXPECT_EQ(takeAndDo(schedule, 100), Changes{"2:40000,1000"});
    EXPECT_EQ(schedule.outcome(2, ticket), true);
    EXPECT_EQ(schedule.nextDeadline(), 350u);
    EXPECT_EQ(takeAndDo(schedule, 349), Changes{});
    EXPECT_FALSE(schedule.still());
    EXPECT_EQ(takeAndDo(schedule, 350), Changes{"2:0,0"});
    EXPECT_TRUE(schedule.still());
    EXPECT_EQ(schedule.nextDeadline(), std::nullopt);
}

// A second request for the same joystick, made while the first runs: a rumble or a stop.
TEST(RumbleSchedule, ASecondRequestReplacesTheFirstsSpeedsAndTime)
{
    const struct {
        const char* name;
        std::uint16_t strong;
        std::uint16_t weak;
        Changes atItsEnd;  // when the second one's time is up
    } cases[] = {
        {"another rumble", 20000, 0, {"0:0,0"}},
        {"0 and 0: a stop, with no time left", 0, 0, {}},
    };
    for (const auto& c : cases) {
        RumbleSchedule schedule;
        schedule.run(0, 10000, 10000, 0, 100);
        takeAndDo(schedule, 0);
        // Asked at 50 for 1000 ms, so its end is 1050, while the first one's would have been 100.
        // With both speeds 0 the length is ignored and nothing comes due at 1050.
        schedule.run(0, c.strong, c.weak, 50, 1000);
        EXPECT_EQ(takeAndDo(schedule, 50), Changes{"0:" + std::to_string(c.strong) + "," + std::to_string(c.weak)})
            << c.name;
        EXPECT_EQ(takeAndDo(schedule, 100), Changes{}) << c.name << ": the first one's time no longer counts";
        EXPECT_EQ(takeAndDo(schedule, 1050), c.atItsEnd) << c.name;
        EXPECT_TRUE(schedule.still()) << c.name;
    }
}

TEST(RumbleSchedule, StopsReachOnlyMotorsThatRunOrAreDueTo)
{
    RumbleSchedule schedule;
    schedule.run(3, 100, 0, 0, 1000);
    takeAndDo(schedule, 0);
    // Its start is still waiting when the stop arrives, so the stop takes its place: 4:100,0 never
    // comes out.
    schedule.run(4, 100, 0, 0, 1000);  // not taken yet
    schedule.stop((1u << 3) | (1u << 4) | (1u << 5));
    EXPECT_EQ(takeAndDo(schedule, 1), (Changes{"3:0,0", "4:0,0"})) << "5 never ran: not asked";
    schedule.stopAll();
    EXPECT_EQ(takeAndDo(schedule, 2), Changes{});
}

TEST(RumbleSchedule, ARequestReplacedBeforeItWasMadeCountsAsTaken)
{
    RumbleSchedule schedule;
    const std::uint64_t first = schedule.run(0, 100, 100, 0, 1000);
    const std::uint64_t second = schedule.run(0, 200, 200, 0, 1000);
    EXPECT_EQ(takeAndDo(schedule, 0), Changes{"0:200,200"});
    // The first ticket is answered although its speeds never reached the device, so a replaced
    // request does not stay undecided.
    EXPECT_EQ(schedule.outcome(0, first), true);
    EXPECT_EQ(schedule.outcome(0, second), true);
}

TEST(RumbleSchedule, AStartTheDeviceRefusedEndsItsRumbleUnlessANewerOneIsDue)
{
    RumbleSchedule schedule;
    const std::uint64_t refused = schedule.run(0, 100, 100, 0, 1000);
    EXPECT_EQ(takeAndDo(schedule, 0, false), Changes{"0:100,100"});
    EXPECT_EQ(schedule.outcome(0, refused), false);
    // The motor never ran, so the end of its time at 1000 brings no stop.
    EXPECT_EQ(takeAndDo(schedule, 1000), Changes{}) << "nothing to stop";
    EXPECT_TRUE(schedule.still());

    schedule.run(1, 100, 100, 0, 1000);
    // Taken by hand, so that the second run falls between take and done, as when a request arrives
    // during the device call. The refusal then belongs to the older change and must leave the
    // newer start due.
    const std::vector<MotorChange> taken = schedule.take(0);
    schedule.run(1, 300, 0, 5, 1000);
    schedule.done(taken.at(0), false);
    EXPECT_EQ(takeAndDo(schedule, 5), Changes{"1:300,0"});
}

TEST(RumbleSchedule, TheNextDeadlineIsTheEarliestOfThoseRunning)
{
    RumbleSchedule schedule;
    // The ends are 500, 200 and 900: the earliest belongs to neither the first nor the last
    // request, and once joystick 1 has stopped, 500 is next.
    schedule.run(0, 1, 1, 0, 500);
    schedule.run(1, 1, 1, 0, 200);
    schedule.run(2, 1, 1, 0, 900);
    takeAndDo(schedule, 0);
    EXPECT_EQ(schedule.nextDeadline(), 200u);
    EXPECT_EQ(takeAndDo(schedule, 200), Changes{"1:0,0"});
    EXPECT_EQ(schedule.nextDeadline(), 500u);
}

}  // namespace
