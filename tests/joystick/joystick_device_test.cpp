// The device interface's optional capabilities: a backend that has only the reads (as the
// tests' fake has, and winmm) answers "not supported" for each, and leaves what the caller
// holds as it was.
#include <gtest/gtest.h>

#include "tests/joystick/fake_joystick_device.h"

namespace {

TEST(JoystickDevice, ABackendWithoutTriggersOrMotorsSaysSoAndLeavesTheReadingAlone)
{
    FakeJoystickDevice device;
    device.attach(0, JoystickCapabilities{});
    TriggerReading triggers;
    triggers.left = 7;
    triggers.right = 200;
    triggers.changed = false;
    EXPECT_FALSE(device.readTriggers(0, triggers));
    EXPECT_EQ(triggers.left, 7);
    EXPECT_EQ(triggers.right, 200);
    EXPECT_FALSE(triggers.changed);
    EXPECT_FALSE(device.setMotorSpeeds(0, 65535, 65535));
}

}  // namespace
