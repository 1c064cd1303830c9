// The joystick backend seen by the poll, the information report and the commands: the reads
// every backend has, and optional capabilities that answer "not supported" unless a backend
// overrides them. winmm's lives with the Windows code; tests use a scripted fake.
// Every member may run beside any other, waits only for the platform and never calls back
// into the plug-in; who calls each: docs/lifetime.md, "The joystick device's callers".
#pragma once

#include <cstdint>

#include "joystick/joystick_reading.h"

// One look at the joysticks, as pairPads takes it: of the ids below `count`, those that
// answered (readings indexed by id) and those failing without counting as unplugged yet.
// `afresh` when it does not follow the previous look without a gap (outside the poll, or the
// first pass after a start): a joystick answering under an id may not be the one before.
struct JoysticksSeen {
    std::uint32_t answered = 0;
    std::uint32_t failing = 0;
    const JoystickReading* readings = nullptr;
    int count = 0;
    bool afresh = true;
};

class JoystickDevice {
public:
    virtual ~JoystickDevice() = default;

    // Number of joystick ids the platform supports (joyGetNumDevs); not all need be attached.
    virtual int deviceCount() = 0;
    // All positions, the buttons and the hat of joystick `id` (joyGetPosEx, size 52, flags
    // 255). False on any nonzero result (Wine answers 165 for an absent id); `out` may then
    // hold anything.
    virtual bool readPosition(int id, JoystickReading& out) = 0;
    // The capabilities of joystick `id` (joyGetDevCapsA, size 404). False on any nonzero
    // result; `out` may then hold anything.
    virtual bool readCapabilities(int id, JoystickCapabilities& out) = 0;

    // The analogue triggers of joystick `id`. False when the backend has no trigger reading
    // for this id (the default); `out` is then left as it was.
    virtual bool readTriggers(int /*id*/, TriggerReading& /*out*/) { return false; }
    // Runs the rumble motors of joystick `id`, 0 (still) to 65535, until told otherwise:
    // `strong` the low-frequency one, `weak` the high-frequency one. False when this id has
    // no motors to drive (the default).
    virtual bool setMotorSpeeds(int /*id*/, std::uint16_t /*strong*/, std::uint16_t /*weak*/) { return false; }

    // Gamepads beside the joysticks, each joystick paired with at most one (pad_pairing.h).
    // Loads the pads' backend and makes its first call, once; true when there is one. Only on
    // a thread that keeps the library loaded (docs/lifetime.md, "XInput").
    virtual bool preparePads() { return false; }
    // Looks for pads in the slots seen empty, at most once a second whoever asks: an empty
    // slot is costly to ask. Nothing until preparePads has succeeded.
    virtual void probePads() {}
    // Decides the pairs again from one look at the joysticks and the pads as read now.
    // Nothing until preparePads has succeeded.
    virtual void pairPads(const JoysticksSeen& /*seen*/) {}
    // The pad slot joystick `id` is paired with, or -1 (the default: none).
    virtual int pairedPad(int /*id*/) { return -1; }
};
