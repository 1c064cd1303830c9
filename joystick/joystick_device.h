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

// One look at the joysticks, as the pads' pairing takes it (pad_pairing.h): of the ids below
// `count`, those that answered, with their readings indexed by id, and those whose reads fail
// without counting as unplugged yet. `afresh` when it does not follow the look before without
// a gap (outside the poll, or its first pass after a start): a joystick answering then may be
// another than the one that answered under its id before.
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
    // Called by: the host's thread that creates an instance (OnLoad), once per instance.
    virtual int deviceCount() = 0;
    // Reads all positions, the buttons and the hat of joystick `id` (joyGetPosEx, size 52,
    // flags 255). False on any nonzero result (Wine answers 165 for an absent id); `out` may
    // then hold anything.
    // Called by: the poll's reader and prober threads; start's reading of which ids answer
    // (a thread of its own, or start's worker); getInfo's and setRumble's workers.
    virtual bool readPosition(int id, JoystickReading& out) = 0;
    // Reads the capabilities of joystick `id` (joyGetDevCapsA, size 404). False on any
    // nonzero result; `out` may then hold anything.
    // Called by: getInfo's worker; whoever calls pairPads, for a joystick it has not seen.
    virtual bool readCapabilities(int id, JoystickCapabilities& out) = 0;

    // Optional. Reads the analogue triggers of joystick `id`. False when the backend has no
    // trigger reading for this id (the default); `out` is then left as it was.
    // Called by: the poll's reader thread.
    virtual bool readTriggers(int /*id*/, TriggerReading& /*out*/) { return false; }
    // Optional. Runs the rumble motors of joystick `id` at these speeds, 0 (still) to 65535
    // (full), until told otherwise: `strong` the low-frequency one, `weak` the high-frequency
    // one. False when this id has no motors to drive (the default).
    // Called by: setRumble's motor thread (rumble_motors.h), while the reads go on.
    virtual bool setMotorSpeeds(int /*id*/, std::uint16_t /*strong*/, std::uint16_t /*weak*/) { return false; }

    // Optional: gamepads beside the joysticks, each joystick paired with at most one of them
    // (pad_pairing.h), whose triggers and motors the two members above reach. Loads the pads'
    // backend and makes its first call, once; true when there is one (false by default). It
    // may load a library and wait for the backend's own thread to start: only on a thread that
    // keeps the library loaded, never on a host's thread, under the loader lock, or on a
    // thread an unload waits for.
    // Called by: start's presence reading; getInfo's and setRumble's workers.
    virtual bool preparePads() { return false; }
    // Optional. Looks for pads in the slots seen empty, at most once a second whoever asks:
    // an empty slot is costly to ask. Nothing until preparePads has succeeded.
    // Called by: the poll's prober, once per probe; start's presence reading; getInfo's and
    // setRumble's workers.
    virtual void probePads() {}
    // Optional. Decides the pairs again from one look at the joysticks, and the pads'
    // states as it reads them now. Nothing until preparePads has succeeded.
    // Called by: the poll's reader, after each pass; getInfo's and setRumble's workers while
    // the poll does not run.
    virtual void pairPads(const JoysticksSeen& /*seen*/) {}
    // Optional. The pad slot joystick `id` is paired with, or -1 (the default: none).
    // Called by: getInfo's and setRumble's workers.
    virtual int pairedPad(int /*id*/) { return -1; }
};
