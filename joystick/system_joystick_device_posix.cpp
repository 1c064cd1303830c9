/*
 * Stands for a machine with no joysticks: the count is 0 and each read fails, leaving the caller's
 * structure untouched.
 */
#include "joystick/system_joystick_device.h"

namespace {
class NoJoysticks final : public JoystickDevice {
public:
    int deviceCount() override { return 0; }
    bool readPosition(int, JoystickReading&) override { return false; }
    bool readCapabilities(int, JoystickCapabilities&) override { return false; }
};
}

JoystickDevice& systemJoystickDevice()
{
    static NoJoysticks device;
    return device;
}
