// The instance with gamepads beside its joysticks: setRumble's answers and what stops its
// motors (time, stop, unload, the instance going, unplug), and a paired pad's triggers
// through the poll.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "joystick/joystick_result_codes.h"
#include "tests/joystick/plugin_instance_fixture.h"

namespace {

// Joystick 0 the twin of the pad in slot 1; joystick 1 a stick.
class GamepadInstanceTest : public PluginInstanceTest {
protected:
    // Only plugs things in; nothing is probed or paired here, so the first setRumble of a test has
    // to find the pad and pair it by itself.
    void SetUp() override
    {
        PluginInstanceTest::SetUp();
        device.attach(0, xboxPadCaps());
        device.attach(1, JoystickCapabilities{});
        pads.plug(1);
    }

    // Passes the values as text, under the argument names setRumble looks up. A null
    // `milliseconds` leaves that argument out altogether, which is how a stop without a time is
    // tested.
    std::int32_t rumble(const char16_t* id, const char16_t* strong, const char16_t* weak,
                        const char16_t* milliseconds = nullptr)
    {
        Arguments arguments{{u"id", id}, {u"strong", strong}, {u"weak", weak}};
        if (milliseconds != nullptr)
            arguments.emplace_back(u"milliseconds", milliseconds);
        return run(&PluginInstance::setRumble, arguments);
    }
    // Whether the pad in slot 1 comes to run at `strong`, within 5 s.
    bool padComesTo(std::uint16_t strong)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits in real time, as the motors are stopped from another thread while this one sleeps.
        // It returns as soon as the speed is seen, so the 5 s are spent only on a failure.
        while (pads.motors(1).strong != strong) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(GamepadInstanceTest, SetRumbleAnswersTheFirstRefusalOfItsArguments)
{
    // The rows run in order on one instance, and each shows which check comes first. Speeds go up
    // to 65535, so 65536 is one too many, and 10001 is one beyond the longest time. Id 9 with a
    // speed of 70000 gets the range code, so values are checked before the joystick is looked up.
    // Speeds of 0 and 0 are a stop, for which even 99999 ms passes; it also ends the rumble the
    // row before it started.
    const struct {
        const char* label;
        const char16_t* id;
        const char16_t* strong;
        const char16_t* weak;
        const char16_t* milliseconds;
        std::int32_t code;
    } cases[] = {
        {"strong above 65535", u"0", u"65536", u"0", u"100", kRumbleValueOutOfRange},
        {"weak below 0", u"0", u"0", u"-1", u"100", kRumbleValueOutOfRange},
        {"no time", u"0", u"1", u"0", u"0", kRumbleValueOutOfRange},
        {"beyond the cap", u"0", u"1", u"0", u"10001", kRumbleValueOutOfRange},
        {"values first, then the joystick", u"9", u"70000", u"0", u"100", kRumbleValueOutOfRange},
        {"an id never polled", u"15", u"1", u"1", u"100", kNoSuchJoystick},
        {"an id with no joystick", u"3", u"1", u"1", u"100", kNoSuchJoystick},
        {"a stick", u"1", u"1", u"1", u"100", kNoPairedPad},
        {"the pad, paired by the call itself", u"0", u"1", u"1", u"100", 0},
        {"a stop takes any time", u"0", u"0", u"0", u"99999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rumble(c.id, c.strong, c.weak, c.milliseconds), c.code) << c.label;
}

TEST_F(GamepadInstanceTest, WithoutXInputSetRumbleSaysSo)
{
    pads.available = false;
    EXPECT_EQ(rumble(u"0", u"1", u"1", u"100"), kNoXInput);
    // Id 3 has no joystick and would otherwise give kNoSuchJoystick, so the lack of XInput is
    // answered before the joystick is looked up.
    EXPECT_EQ(rumble(u"3", u"1", u"1", u"100"), kNoXInput);
}

TEST_F(GamepadInstanceTest, ARumbleRunsAtOnceAndStopsWhenItsTimeIsUpWithoutAPoll)
{
    ASSERT_EQ(rumble(u"0", u"40000", u"100", u"50"), 0);
    // Read without waiting: the motors are already driven when setRumble returns. The fake clock
    // is not moved and no tick is made, so the 50 ms run out in real time.
    EXPECT_EQ(pads.motors(1), (FakePadSlots::MotorChange{1, 40000, 100}));
    EXPECT_TRUE(padComesTo(0));
}

TEST_F(GamepadInstanceTest, WhatStopsTheMotors)
{
    const struct {
        const char* label;
        std::function<void()> end;
    } cases[] = {
        {"stop", [this] { EXPECT_EQ(run(&PluginInstance::stop), 0); }},
        {"OnUnload", [this] { instance->retire(); }},
        {"the instance going", [this] { instance.reset(); }},
        {"0 and 0", [this] { EXPECT_EQ(rumble(u"0", u"0", u"0"), 0); }},
    };
    for (const auto& c : cases) {
        // The row before this label has retired the instance, which then refuses to rumble, so a
        // new one is needed. That row in turn leaves the pointer null, and the last row gets a new
        // instance through the first condition. std::string makes the comparison one of text, not
        // of pointers.
        if (!instance || c.label == std::string("the instance going"))
            instance = std::make_unique<PluginInstance>(gamepads, timer, clock);
        // 10000 ms is far longer than a row takes, so motors found at 0 were stopped by `end` and
        // not by their time running out.
        ASSERT_EQ(rumble(u"0", u"30000", u"30000", u"10000"), 0) << c.label;
        c.end();
        EXPECT_EQ(pads.motors(1).strong, 0) << c.label << ": stopped before it returned";
    }
}

TEST_F(GamepadInstanceTest, NothingRunsOnceTheInstanceIsUnloaded)
{
    instance->retire();
    EXPECT_EQ(rumble(u"0", u"30000", u"30000", u"100"), kRumbleResourceError);
    // The call is refused before it reaches the pad: not even a stop is recorded.
    EXPECT_TRUE(pads.motorCalls().empty());
}

class GamepadPollTest : public PluginInstancePollTest {
protected:
    void SetUp() override
    {
        PluginInstancePollTest::SetUp();
        // A skip in the base SetUp returns from that function only, so it has to be asked for here
        // before going on.
        if (IsSkipped())
            return;
        device.attach(0, xboxPadCaps());
        // Slot 2 differs from joystick id 0, so a mix-up of slot and id would show.
        pads.plug(2);
    }
};

TEST_F(GamepadPollTest, APairedPadsTriggersArriveAndAreReleasedFirstAtUnplug)
{
    notify(u"onJoyTriggers", u"triggers");
    notify(u"onJoyAnyButton", u"any");
    notify(u"onJoyDisconnect", u"gone");
    ASSERT_EQ(startPoll(), 0);
    EXPECT_EQ(tick(), Events{}) << "the first pass pairs";
    ASSERT_EQ(gamepads.pairedPad(0), 2);
    pads.set(2, 0, 255, 0);
    // A pad's trigger of 0 to 255 is reported on a scale to 65535, that is times 257: 255 gives
    // 65535, and 128 below gives 32896. The joystick's id comes first, then left and right.
    EXPECT_EQ(tick(), Events{"triggers = 0,65535,0"});
    pads.set(2, 0, 255, 128);
    device.script(0, {reading(0, kPovCentred, 1)});
    EXPECT_EQ(tick(), (Events{"triggers = 0,65535,32896", "any = 0,0,1"}));
    device.script(0, {std::nullopt});
    EXPECT_EQ(tick(), Events{}) << "one failed read is no unplug";
    // The clock moves only here, so the reads have now failed for exactly kUnplugFailingMs, which
    // is enough for an unplug. The pad still holds 255 and 128, so the zeros in the next events
    // come from the release and not from a read; handlers see everything let go before the
    // joystick is gone.
    clock.now += kUnplugFailingMs;
    EXPECT_EQ(tick(), (Events{"triggers = 0,0,0", "any = 0,0,0", "gone = 0"}));
}

TEST_F(GamepadPollTest, AnUnpluggedJoysticksMotorsStopThoughItsPadStays)
{
    ASSERT_EQ(startPoll(), 0);
    tick();
    // The 10000 ms outlast the 5 s wait below, so the rumble's own time cannot be what stops the
    // motors.
    ASSERT_EQ(run(&PluginInstance::setRumble,
                  {{u"id", u"0"}, {u"strong", u"20000"}, {u"weak", u"0"}, {u"milliseconds", u"10000"}}),
              0);
    ASSERT_EQ(pads.motors(2).strong, 20000);
    device.script(0, {std::nullopt});
    // The first failed read only starts the unplug interval; the tick after the clock has moved
    // completes it.
    tick();
    clock.now += kUnplugFailingMs;
    tick();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The stop need not have reached the pad when tick returns, hence the wait.
    while (pads.motors(2).strong != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(pads.motors(2).strong, 0);
    EXPECT_EQ(gamepads.pairedPad(0), -1);
}

}  // namespace
