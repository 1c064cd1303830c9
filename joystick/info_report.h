// The getInfo report: one XML element per joystick that answers, with its names, ids,
// axes, buttons, capability flags and axis ranges. Reads the device only, takes no lock.
#pragma once

#include "foundation/bstring.h"
#include "joystick/joystick_device.h"

// "<joysticks>\n", an element per id below `deviceCount` whose position and capabilities
// both read, in ascending id order, then "</joysticks>" without a line break.
BString buildInfoReport(JoystickDevice& device, int deviceCount);
