// setRumble's arguments as read, and the checks they pass before the motors run, in the
// order they are made: the values, XInput, the joystick, its pad.
#pragma once

#include <cstdint>

#include "joystick/joystick_device.h"

struct RumbleRequest {
    long id;
    long strong;
    long weak;
    long milliseconds;
};

// 0 when `request` may run; otherwise the first refusal: kRumbleValueOutOfRange (a speed
// outside 0..65535, or a rumble's milliseconds outside 1..kRumbleCapMs; a stop, 0 and 0, takes
// any), kNoXInput, kNoSuchJoystick (an id outside 0 to `polled` - 1, or one that does not
// answer), kNoPairedPad. With `pairHere` (the poll does not run, so nothing else keeps the
// pairs), an unpaired joystick's pad is looked for first, by a look at every joystick.
// Called by: setRumble's worker.
std::int32_t checkRumble(const RumbleRequest& request, JoystickDevice& device, int polled, bool pairHere);
