// The rumble's motor thread against a device that records every motor call: a rumble runs
// before its request returns and stops when its time is up on its own; what replaces, stops
// and retires it; and requests from several workers at once.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "joystick/rumble_motors.h"
#include "tests/joystick/fake_joystick_device.h"

namespace {

using Clock = std::chrono::steady_clock;

// One motor call the device accepted. Its time is taken while the recorder's lock is held, so the
// order of the list and the order of the times agree.
struct MotorCall {
    int id;
    std::uint16_t strong;
    std::uint16_t weak;
    Clock::time_point at;
};

// Stands in for the device and is called from another thread than the test's, so the mutex guards
// the list on both sides.
class MotorRecorder final : public FakeJoystickDevice {
public:
    bool setMotorSpeeds(int id, std::uint16_t strong, std::uint16_t weak) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // A refused call leaves before it is recorded, so the counts the tests compare cover
        // accepted calls only.
        if (id == refusedId)
            return false;
        calls_.push_back(MotorCall{id, strong, weak, Clock::now()});
        return true;
    }
    // Hands out a copy: a test can index it while further calls are still being appended.
    std::vector<MotorCall> calls()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return calls_;
    }
    // Waits until `count` calls have been made, at most 5 s.
    bool waitForCalls(std::size_t count)
    {
        const auto limit = Clock::now() + std::chrono::seconds(5);
        // Each look takes the lock only for the copy and sleeps without it, so the recorder can go
        // on recording. More calls than asked for also end the wait.
        while (calls().size() < count) {
            if (Clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Written without the lock, so a test sets it before its first request. No test uses id -1, so
    // by default nothing is refused.
    int refusedId = -1;

private:
    std::mutex mutex_;
    std::vector<MotorCall> calls_;
};

// Whole milliseconds, cut off towards zero: 79.9 ms counts as 79 and fails a check for at least
// 80.
long msBetween(Clock::time_point from, Clock::time_point to)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

TEST(RumbleMotors, ARumbleRunsBeforeItsRequestReturnsAndStopsOnItsOwnWhenItsTimeIsUp)
{
    MotorRecorder device;
    // Declared after the device and so destroyed before it, which keeps the device alive as long
    // as the motors may call it.
    RumbleMotors motors(device);
    // Read before the request, so a slow start can only lengthen the measured span and never make
    // the stop look early.
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(motors.run(3, 40000, 1000, 80), RumbleMotors::Outcome::Made);
    std::vector<MotorCall> calls = device.calls();
    ASSERT_EQ(calls.size(), 1u) << "made before run returned";
    EXPECT_EQ(calls[0].strong, 40000);
    EXPECT_EQ(calls[0].weak, 1000);
    ASSERT_TRUE(device.waitForCalls(2));
    calls = device.calls();
    EXPECT_EQ(calls[1].id, 3);
    EXPECT_EQ(calls[1].strong, 0);
    EXPECT_EQ(calls[1].weak, 0);
    EXPECT_GE(msBetween(asked, calls[1].at), 80);
}

TEST(RumbleMotors, ANewRumbleOnTheSameJoystickReplacesTheRunningOne)
{
    MotorRecorder device;
    RumbleMotors motors(device);
    motors.run(0, 10000, 10000, 5000);
    const Clock::time_point replaced = Clock::now();
    motors.run(0, 20000, 0, 60);
    ASSERT_TRUE(device.waitForCalls(3));
    const std::vector<MotorCall> calls = device.calls();
    EXPECT_EQ(calls[1].strong, 20000);
    EXPECT_EQ(calls[2].strong, 0);
    // The bound lies between the two lengths: a stop after about 60 ms passes even on a slow
    // machine, one that waited for the first rumble's 5000 ms does not.
    EXPECT_LT(msBetween(replaced, calls[2].at), 4000) << "the replaced one's time no longer counts";
}

TEST(RumbleMotors, AJoystickWithoutMotorsIsRefused)
{
    MotorRecorder device;
    device.refusedId = 1;
    RumbleMotors motors(device);
    EXPECT_EQ(motors.run(1, 100, 100, 1000), RumbleMotors::Outcome::Refused);
    EXPECT_EQ(motors.run(2, 100, 100, 1000), RumbleMotors::Outcome::Made);
}

TEST(RumbleMotors, StopAllStopsWhatRunsBeforeItReturnsAndAsksNothingElse)
{
    MotorRecorder device;
    RumbleMotors motors(device);
    motors.stopAll();
    EXPECT_TRUE(device.calls().empty()) << "no motor ever ran";
    motors.run(0, 1, 1, 5000);
    motors.run(4, 2, 2, 5000);
    motors.stopAll();
    const std::vector<MotorCall> calls = device.calls();
    ASSERT_EQ(calls.size(), 4u);
    // The order of the two stops is left open. The speeds are unsigned, so their sum is 0 only if
    // both are.
    EXPECT_EQ(calls[2].strong + calls[3].strong, 0);
}

TEST(RumbleMotors, AnUnpluggedJoysticksMotorsStop)
{
    MotorRecorder device;
    RumbleMotors motors(device);
    motors.run(2, 300, 300, 5000);
    motors.run(5, 300, 300, 5000);
    // Bit n stands for joystick n, so this mask of 4 names joystick 2 alone.
    motors.stopFor(1u << 2);
    ASSERT_TRUE(device.waitForCalls(3));
    // Gives a wrongly sent stop for joystick 5 time to show up; its own 5000 ms are far from over.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<MotorCall> calls = device.calls();
    ASSERT_EQ(calls.size(), 3u) << "joystick 5 runs on";
    EXPECT_EQ(calls[2].id, 2);
    EXPECT_EQ(calls[2].strong, 0);
}

TEST(RumbleMotors, RetiringStopsEveryMotorAndNothingRunsAfterwards)
{
    MotorRecorder device;
    RumbleMotors motors(device);
    motors.run(0, 500, 0, 5000);
    motors.retire();
    std::vector<MotorCall> calls = device.calls();
    ASSERT_EQ(calls.size(), 2u) << "stopped before retire returned";
    EXPECT_EQ(calls[1].strong, 0);
    EXPECT_EQ(motors.run(0, 500, 0, 5000), RumbleMotors::Outcome::NoThread);
    // Retiring twice is allowed, and the count below shows that neither this nor the refused run
    // reached the device.
    motors.retire();
    EXPECT_EQ(device.calls().size(), 2u);
}

TEST(RumbleMotors, RequestsOfSeveralWorkersAtOnceEachEndStopped)
{
    MotorRecorder device;
    RumbleMotors motors(device);
    std::vector<std::thread> workers;
    for (int id = 0; id < 8; ++id) {
        workers.emplace_back([&motors, id] {
            // Even rounds last 1 ms and may run out between requests, odd ones are replaced while
            // running. Round 19, the last, is odd, so the final stop comes from the request below
            // and not from its time running out.
            for (int round = 0; round < 20; ++round)
                motors.run(id, static_cast<std::uint16_t>(1000 + round), 0, round % 2 == 0 ? 1 : 3000);
            motors.run(id, 0, 0, 0);
        });
    }
    for (std::thread& worker : workers)
        worker.join();
    const std::vector<MotorCall> calls = device.calls();
    for (int id = 0; id < 8; ++id) {
        const MotorCall* last = nullptr;
        // Each id belongs to one worker, so its calls keep that worker's order however the ids
        // interleave, and the scan ends on the id's last call.
        for (const MotorCall& call : calls)
            last = call.id == id ? &call : last;
        ASSERT_NE(last, nullptr) << id;
        EXPECT_EQ(last->strong, 0) << "joystick " << id << " ends still";
    }
}

}  // namespace
