// A tick of the poll timer runs on the host window's thread, which the system may stall at
// any point (a hard page fault, a debugger). Whatever the tick has found, the instance it
// found stays alive until the tick has finished with it, however late that is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "joystick/plugin_instance.h"
#include "tests/joystick/fake_joystick_device.h"
#include "tests/joystick/fake_poll_clock.h"
#include "tests/joystick/fake_poll_timer.h"

namespace {

std::atomic<bool> tickInside{false};
std::atomic<bool> tickMayGoOn{false};

void holdTick()
{
    tickInside.store(true);
    while (!tickMayGoOn.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(PollTick, AnInstanceIsNotFreedUnderATickHoweverLateItRuns)
{
    FakeJoystickDevice device;
    FakePollTimer timer;
    FakePollClock clock;
    auto instance = std::make_unique<PluginInstance>(device, timer, clock);
    tickInside.store(false);
    tickMayGoOn.store(false);
    setTickTestHook(holdTick);
    std::thread tick(pollActiveInstance);
    while (!tickInside.load())
        std::this_thread::yield();

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        instance.reset();
        destroyed.store(true);
    });
    // Far past any bound a destruction could reasonably give a tick that only asks for a
    // pass: the tick has found the instance and is stalled before using it.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_FALSE(destroyed.load()) << "the instance went while a tick that had found it was stalled";
    tickMayGoOn.store(true);
    tick.join();
    destroyer.join();
    setTickTestHook(nullptr);
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(activeInstance(), nullptr);
}

}  // namespace
