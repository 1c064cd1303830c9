// The joysticks with their gamepads beside them: what is asked of the pads and when, how a
// look pairs them, and what a paired joystick reads and drives.
#include <gtest/gtest.h>

#include "joystick/gamepad_device.h"
#include "tests/joystick/fake_joystick_device.h"
#include "tests/joystick/fake_pad_slots.h"

namespace {

// Runs GamepadJoystickDevice over a fake joystick backend and fake pad slots, so a test decides
// what is plugged in and then reads back pairs, triggers and motor calls. Control goes in one
// order: preparePads first, probePads to find pads in slots so far empty, then look(), which hands
// one round of readings to pairPads. The pairs live in the device from look to look, so the
// sequence of looks is part of what a test checks.
class GamepadDeviceTest : public ::testing::Test {
protected:
    GamepadDeviceTest() { joysticks.count = 4; }

    // One look at every joystick, as a pass takes it (`afresh`: as a worker or a start's first
    // pass takes it).
    void look(bool afresh = false)
    {
        JoystickReading readings[4];
        JoysticksSeen seen;
        seen.readings = readings;
        seen.count = 4;
        seen.afresh = afresh;
        // A failed read leaves the joystick's bit clear, which is how pairPads learns that it did
        // not answer: ids 0 and 2 answering give answered = 1 | 4 = 5.
        for (int id = 0; id < 4; ++id) {
            if (joysticks.readPosition(id, readings[id]))
                seen.answered |= 1u << id;
        }
        device.pairPads(seen);
    }
    // Prepared, with the pad in `slot` found.
    void prepareWithPad(int slot)
    {
        pads.plug(slot);
        // A failed ASSERT returns from this helper only; the test that called it runs on.
        ASSERT_TRUE(device.preparePads());
        device.probePads();
    }

    FakeJoystickDevice joysticks;
    FakePadSlots pads;
    // Declared after the two fakes it is built from, because members are constructed in
    // declaration order and destroyed in reverse.
    GamepadJoystickDevice device{joysticks, pads};
};

TEST_F(GamepadDeviceTest, NothingIsAskedOfThePadsBeforeTheyArePrepared)
{
    pads.plug(0);
    joysticks.attach(0, xboxPadCaps());
    device.probePads();
    look();
    TriggerReading triggers;
    EXPECT_FALSE(device.readTriggers(0, triggers));
    EXPECT_EQ(device.pairedPad(0), -1);
    EXPECT_FALSE(device.setMotorSpeeds(0, 1, 1));
    for (int slot = 0; slot < PadSlots::kSlots; ++slot)
        EXPECT_EQ(pads.reads(slot), 0) << slot;
}

TEST_F(GamepadDeviceTest, WithoutXInputNothingIsEverPaired)
{
    pads.available = false;
    pads.plug(0);
    joysticks.attach(0, xboxPadCaps());
    EXPECT_FALSE(device.preparePads());
    device.probePads();
    look();
    EXPECT_EQ(device.pairedPad(0), -1);
}

TEST_F(GamepadDeviceTest, EmptySlotsAreAskedAtMostOnceASecondAndConnectedOnesAtEachLook)
{
    prepareWithPad(2);
    for (int slot = 0; slot < PadSlots::kSlots; ++slot)
        EXPECT_EQ(pads.reads(slot), 1) << slot;
    device.probePads();
    EXPECT_EQ(pads.reads(0), 1) << "a probe again at once asks nothing";
    look();
    look();
    EXPECT_EQ(pads.reads(0), 1) << "a look asks no empty slot";
    // One read by the probe in prepareWithPad and one by each of the two looks make 3, so the
    // second probe did not ask the connected slot either. No joystick is attached, which keeps the
    // slot unpaired.
    EXPECT_EQ(pads.reads(2), 3) << "a look asks each connected slot not paired";
}

TEST_F(GamepadDeviceTest, APairedJoystickReadsItsPadsTriggersAndTheirChangesByPacket)
{
    prepareWithPad(1);
    joysticks.attach(0, xboxPadCaps());
    look();
    ASSERT_EQ(device.pairedPad(0), 1);
    pads.set(1, 0, 200, 3);
    TriggerReading triggers;
    ASSERT_TRUE(device.readTriggers(0, triggers));
    EXPECT_EQ(triggers.left, 200);
    EXPECT_EQ(triggers.right, 3);
    EXPECT_TRUE(triggers.changed);
    // Nothing was set since the previous read, so `changed` falls back to false. The next set
    // alters only the buttons, with the triggers still at 200 and 3, and counts as a change all
    // the same.
    ASSERT_TRUE(device.readTriggers(0, triggers));
    EXPECT_FALSE(triggers.changed);
    pads.set(1, kPadA, 200, 3);
    ASSERT_TRUE(device.readTriggers(0, triggers));
    EXPECT_TRUE(triggers.changed) << "any change of the pad's state";
    EXPECT_FALSE(device.readTriggers(1, triggers)) << "an unpaired joystick";
}

TEST_F(GamepadDeviceTest, APadUnpluggedReadsNoTriggersAndItsPairGoesAtTheNextLook)
{
    prepareWithPad(0);
    joysticks.attach(0, xboxPadCaps());
    look();
    ASSERT_EQ(device.pairedPad(0), 0);
    pads.unplug(0);
    TriggerReading triggers;
    EXPECT_FALSE(device.readTriggers(0, triggers));
    look();
    EXPECT_EQ(device.pairedPad(0), -1);
    pads.plug(3);
    // The probe in prepareWithPad has just asked the empty slots, so this one skips slot 3 and the
    // look below has no pad to pair.
    device.probePads();
    look();
    EXPECT_EQ(device.pairedPad(0), -1) << "the empty slots are asked at the prober's cadence";
}

TEST_F(GamepadDeviceTest, AJoystickIsSizedUpOnceWhileItAnswersAndAfreshWhenItComesBack)
{
    prepareWithPad(0);
    joysticks.attach(0, JoystickCapabilities{});  // a stick: not paired with the one pad
    look();
    EXPECT_EQ(device.pairedPad(0), -1);
    joysticks.attach(0, xboxPadCaps());
    look();
    EXPECT_EQ(device.pairedPad(0), -1) << "its capabilities are not read again while it answers";
    // An empty script makes the reads fail, so the next look finds the joystick gone and drops
    // what it knew of it. Without this step the second attach would go unnoticed, as the one above
    // did.
    joysticks.script(0, {});
    look();
    joysticks.attach(0, xboxPadCaps());
    look();
    EXPECT_EQ(device.pairedPad(0), 0);
}

TEST_F(GamepadDeviceTest, ALookAfreshKeepsNoPairButThoseItCanMakeItself)
{
    prepareWithPad(1);
    joysticks.attach(0, xboxPadCaps());
    joysticks.attach(2, xboxPadCaps());
    pads.set(1, kPadY);
    // Button bit 3 answers to the Y held on the pad. It is all that tells joystick 0 from joystick
    // 2, which has the same capabilities.
    joysticks.script(0, {JoystickReading{0, 0, 0, 0, 0, 0, 1u << 3, kPovCentred}});
    look(true);
    ASSERT_EQ(device.pairedPad(0), 1);
    // No readTriggers call comes between this unplug and the look, so the pair stays although the
    // pad is gone.
    pads.unplug(1);
    look();
    EXPECT_EQ(device.pairedPad(0), 1) << "a pass reads a paired pad through its triggers";
    pads.plug(1);
    look(true);
    EXPECT_EQ(device.pairedPad(0), -1) << "two joysticks like pads, the pad holding nothing: not made afresh";
}

TEST_F(GamepadDeviceTest, ALookAfreshSizesUpEveryJoystickAgain)
{
    prepareWithPad(0);
    joysticks.attach(0, JoystickCapabilities{});
    look(true);
    EXPECT_EQ(device.pairedPad(0), -1);
    joysticks.attach(0, xboxPadCaps());  // another device under the same id, between two looks
    // No read failed in between, so a plain look would have kept the old capabilities; only
    // `afresh` makes it read them again.
    look(true);
    EXPECT_EQ(device.pairedPad(0), 0);
}

TEST_F(GamepadDeviceTest, MotorsRunOnThePairedPadAndAStopReachesItAfterItsPairWent)
{
    prepareWithPad(0);
    // Plugged after the only probe, so the device has not found this pad and joystick 0 can pair
    // with slot 0 alone.
    pads.plug(1);
    joysticks.attach(0, xboxPadCaps());
    joysticks.attach(1, JoystickCapabilities{});
    look();
    ASSERT_EQ(device.pairedPad(0), 0);
    EXPECT_TRUE(device.setMotorSpeeds(0, 40000, 2000));
    EXPECT_FALSE(device.setMotorSpeeds(1, 40000, 2000)) << "no pad";
    joysticks.script(0, {});  // unplugged, the pad still there
    look();
    ASSERT_EQ(device.pairedPad(0), -1);
    EXPECT_FALSE(device.setMotorSpeeds(0, 1, 1)) << "nothing starts on a pad no longer paired";
    EXPECT_TRUE(device.setMotorSpeeds(0, 0, 0));
    // Exactly two entries: the refused calls for joystick 1 and for the lost pair reached no pad.
    EXPECT_EQ(pads.motorCalls(), (std::vector<FakePadSlots::MotorChange>{{0, 40000, 2000}, {0, 0, 0}}));
}

TEST_F(GamepadDeviceTest, AStopDoesNotReachAPadAnotherJoystickHasDrivenSince)
{
    prepareWithPad(0);
    joysticks.attach(0, xboxPadCaps());
    look();
    ASSERT_TRUE(device.setMotorSpeeds(0, 40000, 0));
    joysticks.script(0, {});
    look();
    joysticks.attach(2, xboxPadCaps());
    look();
    ASSERT_EQ(device.pairedPad(2), 0);
    // The right to stop a pad goes with having driven it, not with the pair: joystick 2 holds the
    // pair here, yet joystick 0's stop is accepted until 2 drives the motors.
    ASSERT_TRUE(device.setMotorSpeeds(0, 0, 0)) << "paired since, but not driven: still 0's to stop";
    ASSERT_TRUE(device.setMotorSpeeds(2, 30000, 0));
    EXPECT_FALSE(device.setMotorSpeeds(0, 0, 0));
    EXPECT_EQ(pads.motors(0).strong, 30000);
}

}  // namespace
