// One poll pass over the device: which ids are read, what a failed read leaves, and that
// reads happen outside the lock while decisions happen under it.
#include <gtest/gtest.h>

#include <mutex>

#include "joystick/poll_pass.h"
#include "tests/joystick/bstring_text.h"
#include "tests/joystick/fake_joystick_device.h"

namespace {

JoystickReading atX(std::uint32_t x)
{
    JoystickReading reading;
    reading.x = x;
    reading.pov = kPovCentred;
    return reading;
}

// A lock that remembers whether it is held, so the fake device can check reads run outside it.
struct ProbeLock {
    void lock()
    {
        EXPECT_FALSE(held);
        held = true;
    }
    void unlock() { held = false; }
    bool held = false;
};

class PollPassTest : public ::testing::Test {
protected:
    PollPassTest()
    {
        targets.moveTarget = bstr("move");
        // The stored state matches a centred hat, so only X movement is news.
        for (JoystickMemory& slot : memory) {
            slot.lastState.pov = kPovCentred;
            slot.lastPov = kPovCentred;
        }
    }

    std::vector<std::string> pollOnce()
    {
        std::vector<PollEvent> events;
        pollJoysticks(device, device.count, memory, targets, lock, 500, events);
        std::vector<std::string> payloads;
        for (const PollEvent& event : events)
            payloads.push_back(text(event.payload));
        return payloads;
    }

    FakeJoystickDevice device;
    JoystickMemory memory[kStateSlots];
    NotificationTargets targets;
    ProbeLock lock;
};

TEST_F(PollPassTest, IdsFromFifteenUpAreNeitherReadNorRecorded)
{
    device.count = 20;
    for (int id = 0; id < device.count; ++id)
        device.script(id, {atX(1000)});
    const std::vector<std::string> payloads = pollOnce();
    EXPECT_EQ(payloads.size(), static_cast<std::size_t>(kStateSlots));
    EXPECT_EQ(payloads.back(), "14,1000,0,0,0,0,0,65535");
    std::vector<int> expectedReads;
    for (int id = 0; id < kStateSlots; ++id)
        expectedReads.push_back(id);
    EXPECT_EQ(device.positionReads, expectedReads);
}

TEST_F(PollPassTest, JoysticksAreHandledInAscendingIdOrder)
{
    device.count = 4;
    device.script(3, {atX(3000)});
    device.script(1, {atX(1000)});
    EXPECT_EQ(pollOnce(), (std::vector<std::string>{"1,1000,0,0,0,0,0,65535", "3,3000,0,0,0,0,0,65535"}));
}

TEST_F(PollPassTest, FailedReadKeepsTheStoredStateForTheNextReading)
{
    device.count = 1;
    device.script(0, {atX(1000), std::nullopt, atX(1400), atX(1600)});
    EXPECT_EQ(pollOnce().size(), 1u);
    EXPECT_EQ(pollOnce(), std::vector<std::string>{});
    EXPECT_EQ(memory[0].lastState.x, 1000u);
    EXPECT_EQ(pollOnce(), std::vector<std::string>{});      // 400 from the state before the gap
    EXPECT_EQ(pollOnce(), std::vector<std::string>{"0,1600,0,0,0,0,0,65535"});
}

TEST_F(PollPassTest, ReadsRunOutsideTheLockAndThePassReleasesIt)
{
    device.count = 3;
    device.script(0, {atX(1000)});
    device.script(2, {atX(1000)});
    int reads = 0;
    device.onRead = [&](int) {
        ++reads;
        EXPECT_FALSE(lock.held);
    };
    EXPECT_EQ(pollOnce().size(), 2u);
    EXPECT_EQ(reads, 3);
    EXPECT_FALSE(lock.held);
}

TEST(PollPassWithMutexTest, RunsWithAStandardMutex)
{
    FakeJoystickDevice device;
    device.count = 1;
    device.script(0, {atX(1000)});
    JoystickMemory memory[kStateSlots];
    NotificationTargets targets;
    targets.moveTarget = bstr("move");
    std::mutex mutex;
    device.onRead = [&](int) {
        EXPECT_TRUE(mutex.try_lock());
        mutex.unlock();
    };
    std::vector<PollEvent> events;
    pollJoysticks(device, device.count, memory, targets, mutex, 500, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(text(events[0].target), "move");
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
}

}  // namespace
