// The joystick backend seen by the poll, the information report and the commands: the reads
// every backend has, and optional capabilities that answer "not supported" unless a backend
// overrides them. The winmm implementation lives with the Windows code; tests use a scripted
// fake. A backend only reports what it read and passes on what it is told; the core owns the
// stored state and the events.
//
// Threads: the members are called from several threads, at the same time, for the same id
// or for different ids, so each must be safe beside any other call. No member may wait for
// anything but the platform's own call, nor call back into the plug-in.
#pragma once

#include <cstdint>

#include "joystick/joystick_reading.h"

class JoystickDevice {
public:
    virtual ~JoystickDevice() = default;

    // Number of joystick ids the platform supports (joyGetNumDevs); not all need be attached.
    // Called by: the host's thread that creates an instance (OnLoad), once per instance.
    virtual int deviceCount() = 0;
    // Reads all positions, the buttons and the hat of joystick `id` (joyGetPosEx, size 52,
    // flags 255). False on any nonzero result (Wine answers 165 for an absent id); `out` may
    // then hold anything.
    // Called by: the poll's reader and prober threads; start's reading of which ids answer
    // (a thread of its own, or start's worker); getInfo's worker.
    virtual bool readPosition(int id, JoystickReading& out) = 0;
    // Reads the capabilities of joystick `id` (joyGetDevCapsA, size 404). False on any
    // nonzero result; `out` may then hold anything.
    // Called by: getInfo's worker.
    virtual bool readCapabilities(int id, JoystickCapabilities& out) = 0;

    // Optional. Reads the analogue triggers of joystick `id`. False when the backend has no
    // trigger reading for this id (the default); `out` is then left as it was.
    // Called by: the poll's reader thread.
    virtual bool readTriggers(int /*id*/, TriggerReading& /*out*/) { return false; }
    // Optional. Runs the rumble motors of joystick `id` at these speeds, 0 (still) to 65535
    // (full), until told otherwise: `strong` the low-frequency one, `weak` the high-frequency
    // one. False when this id has no motors to drive (the default).
    // Called by: a command's worker, while the reads go on and beside another worker's call.
    virtual bool setMotorSpeeds(int /*id*/, std::uint16_t /*strong*/, std::uint16_t /*weak*/) { return false; }
};
