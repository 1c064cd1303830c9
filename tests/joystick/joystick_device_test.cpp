// The device interface's optional capabilities: a backend that has only the reads answers
// "not supported" for each, and leaves what the caller holds as it was.
#include <gtest/gtest.h>

#include "joystick/joystick_device.h"

namespace {

class ReadsOnly final : public JoystickDevice {
public:
    int deviceCount() override { return 1; }
    bool readPosition(int, JoystickReading&) override { return true; }
    bool readCapabilities(int, JoystickCapabilities&) override { return true; }
};

TEST(JoystickDevice, ABackendWithoutTriggersOrMotorsSaysSoAndLeavesTheReadingAlone)
{
    ReadsOnly device;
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
