// Scripted gamepads by slot for the tests: pads plugged and unplugged, their states set, and a
// record of every read and motor change. Safe beside the poll's threads. And the joystick that
// stands for such a pad among the joysticks.
#pragma once

#include <mutex>
#include <vector>

#include "joystick/joystick_reading.h"
#include "joystick/pad_slots.h"

// A joystick as Windows lists an Xbox 360 pad, the twin of a pad's slot: known by its ids.
inline JoystickCapabilities xboxPadCaps()
{
    JoystickCapabilities caps;
    caps.manufacturerId = 0x045E;
    caps.productId = 0x028E;
    return caps;
}

class FakePadSlots final : public PadSlots {
public:
    struct MotorChange {
        int slot;
        std::uint16_t strong;
        std::uint16_t weak;
        bool operator==(const MotorChange& other) const
        {
            return slot == other.slot && strong == other.strong && weak == other.weak;
        }
    };

    // Whether prepare finds XInput; set before anything prepares.
    bool available = true;

    bool prepare() override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++prepares_;
        ready_ = available;
        return ready_;
    }
    bool ready() override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return ready_;
    }
    bool readSlot(int slot, PadState& out) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ++reads_[slot];
        if (!ready_ || !pads_[slot].connected)
            return false;
        out = pads_[slot].state;
        return true;
    }
    bool setSlotMotors(int slot, std::uint16_t strong, std::uint16_t weak) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!ready_ || !pads_[slot].connected)
            return false;
        calls_.push_back(MotorChange{slot, strong, weak});
        pads_[slot].strong = strong;
        pads_[slot].weak = weak;
        return true;
    }

    void plug(int slot)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        pads_[slot] = Pad{};
        pads_[slot].connected = true;
        pads_[slot].state.packet = 1;
    }
    // The pad forgets its motors' speeds, as a real one does.
    void unplug(int slot)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        pads_[slot] = Pad{};
    }
    // Changes the pad's buttons and triggers; its packet number grows when anything differs.
    void set(int slot, std::uint16_t buttons, std::uint8_t left = 0, std::uint8_t right = 0)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        PadState& state = pads_[slot].state;
        if (state.buttons != buttons || state.leftTrigger != left || state.rightTrigger != right)
            ++state.packet;
        state.buttons = buttons;
        state.leftTrigger = left;
        state.rightTrigger = right;
    }

    int reads(int slot)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return reads_[slot];
    }
    int prepares()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return prepares_;
    }
    // Every successful motor call so far, in order.
    std::vector<MotorChange> motorCalls()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return calls_;
    }
    // The speeds the pad in `slot` runs at now.
    MotorChange motors(int slot)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return MotorChange{slot, pads_[slot].strong, pads_[slot].weak};
    }

private:
    struct Pad {
        bool connected = false;
        PadState state;
        std::uint16_t strong = 0;
        std::uint16_t weak = 0;
    };
    std::mutex mutex_;
    bool ready_ = false;
    int prepares_ = 0;
    Pad pads_[kSlots];
    int reads_[kSlots] = {};
    std::vector<MotorChange> calls_;
};
