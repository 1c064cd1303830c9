// Which joystick ids are paired with which gamepads' XInput slots, and the rule that decides
// it from one look at both (docs/reference.md, "The pairing rule"): pure, no platform call and
// no lock. The gamepad device (gamepad_device.h) takes the looks and keeps the pairs.
#pragma once

#include <cstdint>

#include "joystick/joystick_reading.h"
#include "joystick/pad_slots.h"
#include "joystick/poll_decisions.h"

inline constexpr int kNoPad = -1;

struct PadPairs {
    // The slot each joystick id is paired with, kNoPad for none.
    std::int8_t slotOf[kStateSlots];

    PadPairs()
    {
        for (std::int8_t& slot : slotOf)
            slot = kNoPad;
    }
    // The joystick id paired with `slot`, or -1.
    int joystickOf(int slot) const;
};

// One look at the joysticks and the pads.
struct PairingLook {
    std::uint32_t listed = 0;   // joystick ids that answered
    std::uint32_t padLike = 0;  // of them, those that look like an XInput pad
    std::uint32_t failing = 0;  // not seen, but not taken for gone either: their reads fail
    std::uint32_t buttons[kStateSlots] = {};
    std::uint32_t hatPushed = 0;      // listed ids whose hat is not centred
    std::uint8_t connected = 0;       // bit s: slot s has a pad
    PadState pads[PadSlots::kSlots];  // the state of each connected slot not paired
};

// What the look decides, from the pairs before it. A pair holds while its slot stays
// connected and its joystick listed or failing; while an unpaired joystick is failing,
// nothing new is paired (its state could be the pad's own).
PadPairs decidePairs(const PadPairs& current, const PairingLook& look);

// Whether a joystick looks like an XInput pad as Windows lists one among the joysticks: one of
// Microsoft's Xbox 360, Xbox One or Xbox Series pads by its vendor and product ids, or any of
// its shape: 10 buttons, a hat, and the Z (the triggers), R and U axes.
bool looksLikeXInputPad(const JoystickCapabilities& caps);

// A pad's buttons as Windows numbers them for such a joystick: A, B, X, Y, the left and right
// shoulders, back, start, the left and right sticks' buttons as buttons 0 to 9.
std::uint32_t joystickButtonsOf(std::uint16_t padButtons);
