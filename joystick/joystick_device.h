// The joystick backend seen by the poll and the information report: three reads, nothing
// more. The winmm implementation lives with the Windows code; tests use a scripted fake.
// A backend only reports what it read; the core owns the stored state and the events.
#pragma once

#include "joystick/joystick_reading.h"

class JoystickDevice {
public:
    virtual ~JoystickDevice() = default;

    // Number of joystick ids the platform supports (joyGetNumDevs); not all need be attached.
    virtual int deviceCount() = 0;
    // Reads all positions, the buttons and the hat of joystick `id` (joyGetPosEx, size 52,
    // flags 255). False on any nonzero result (Wine answers 165 for an absent id); `out` may
    // then hold anything. Must not block beyond the platform call itself.
    virtual bool readPosition(int id, JoystickReading& out) = 0;
    // Reads the capabilities of joystick `id` (joyGetDevCapsA, size 404). False on any
    // nonzero result; `out` may then hold anything.
    virtual bool readCapabilities(int id, JoystickCapabilities& out) = 0;
};
