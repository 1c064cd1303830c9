// The getInfo report: one XML element per joystick that answers, with its names, ids,
// axes, buttons, capability flags and axis ranges, and the XInput slot of the pad it is
// paired with, if any. Reads the device only, takes no lock.
#pragma once

#include "foundation/bstring.h"
#include "joystick/joystick_device.h"

// "<joysticks>\n", an element per id below `deviceCount` whose position and capabilities
// both read, in ascending id order, then "</joysticks>" without a line break. A joystick
// paired with a pad has "xinput='N' " after its v range. With `pairFirst` (while the poll does
// not run, nothing else keeps the pairs) the pads are prepared and the pairs decided from what
// the report read first, a failed read counting as a joystick away.
BString buildInfoReport(JoystickDevice& device, int deviceCount, bool pairFirst = false);
