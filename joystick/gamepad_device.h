// GamepadJoystickDevice: a backend's joysticks with the gamepads of PadSlots beside them,
// keeping the pairs (pad_pairing.h): a paired joystick reads its pad's triggers and drives its
// motors. The plug-in's is winmm's joysticks with XInput's pads; the tests use fakes of both.
// It keeps atomics, not a lock (docs/lifetime.md, "The joystick device's callers").
#pragma once

#include <atomic>
#include <cstdint>

#include "joystick/joystick_device.h"
#include "joystick/pad_pairing.h"
#include "joystick/pad_slots.h"

// How often the empty slots are asked at most, whoever asks: the prober's cadence, less a
// slack, so that a probe a little early (its reads took less time than the last) is made.
inline constexpr unsigned kEmptyPadProbeIntervalMs = 1000;
inline constexpr unsigned kEmptyPadProbeSlackMs = 100;

class GamepadJoystickDevice final : public JoystickDevice {
public:
    // Both must outlive the device.
    GamepadJoystickDevice(JoystickDevice& joysticks, PadSlots& pads);

    int deviceCount() override { return joysticks_.deviceCount(); }
    bool readPosition(int id, JoystickReading& out) override { return joysticks_.readPosition(id, out); }
    bool readCapabilities(int id, JoystickCapabilities& out) override { return joysticks_.readCapabilities(id, out); }

    // The paired pad's triggers; `changed` by its packet number since the last read of this
    // joystick's pad. A pad found gone is no longer counted connected, and its pair goes at
    // the next look.
    bool readTriggers(int id, TriggerReading& out) override;
    // The paired pad's motors. A stop (0 and 0) of a joystick no longer paired still reaches
    // the pad its motors last ran on, unless another joystick has driven that pad since: a
    // pair can go while the motors run (its joystick unplugged, the pad still there).
    bool setMotorSpeeds(int id, std::uint16_t strong, std::uint16_t weak) override;

    bool preparePads() override { return pads_.prepare(); }
    void probePads() override;
    // Reads the capabilities of each joystick it has not seen since it last answered, to know
    // whether it looks like a pad, and the state of each connected slot not paired. A look
    // afresh keeps nothing from before: it sizes up every joystick, reads every connected
    // slot and decides every pair anew.
    void pairPads(const JoysticksSeen& seen) override;
    int pairedPad(int id) override;

private:
    PadPairs pairs() const;

    JoystickDevice& joysticks_;
    PadSlots& pads_;
    std::atomic<std::int8_t> slotOf_[kStateSlots];
    // The slot each joystick's motors last ran on, and the joystick that last drove each slot.
    std::atomic<std::int8_t> drivenSlot_[kStateSlots];
    std::atomic<std::int8_t> driverOf_[PadSlots::kSlots];
    // The packet number of each paired joystick's pad as last read, where `packetKnown_` says.
    std::atomic<std::uint32_t> lastPacket_[kStateSlots];
    std::atomic<std::uint32_t> packetKnown_{0};
    // Slots seen connected; joysticks whose capabilities were read since they last answered,
    // and of those, the ones that look like a pad.
    std::atomic<std::uint32_t> connected_{0};
    std::atomic<std::uint32_t> classified_{0};
    std::atomic<std::uint32_t> padLike_{0};
    std::atomic<bool> looking_{false};
    // When the empty slots were last asked, in ms of the steady clock; 0 for never.
    std::atomic<std::int64_t> lastProbeMs_{0};
};
