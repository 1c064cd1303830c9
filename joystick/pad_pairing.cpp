// The pairing rule; see pad_pairing.h.
#include "joystick/pad_pairing.h"

#include <bitset>

namespace {

constexpr std::uint32_t bit(int n) { return std::uint32_t{1} << n; }

int count(std::uint32_t bits) { return static_cast<int>(std::bitset<32>(bits).count()); }

int lowest(std::uint32_t bits)
{
    for (int n = 0; n < 32; ++n) {
        if ((bits & bit(n)) != 0)
            return n;
    }
    return -1;
}

// Microsoft's pads, as winmm lists them: the Xbox 360 pads (wired, wireless, through the
// wireless receivers), the Xbox One pads and their revisions, the Elite pads, the Xbox Series
// pad.
constexpr std::uint16_t kMicrosoft = 0x045E;
constexpr std::uint16_t kXboxPadProducts[] = {0x028E, 0x028F, 0x0291, 0x02A1, 0x0719, 0x02D1, 0x02DD,
                                              0x02E3, 0x02EA, 0x02FD, 0x0B00, 0x0B12, 0x0B13};

// Whether the state of the pad in a slot and joystick `id` show the same thing.
bool showAlike(const PadState& pad, const PairingLook& look, int id)
{
    const bool padHat = (pad.buttons & kPadDpad) != 0;
    const bool joystickHat = (look.hatPushed & bit(id)) != 0;
    return look.buttons[id] == joystickButtonsOf(pad.buttons) && padHat == joystickHat;
}

}  // namespace

int PadPairs::joystickOf(int slot) const
{
    for (int id = 0; id < kStateSlots; ++id) {
        if (slotOf[id] == slot)
            return id;
    }
    return -1;
}

bool looksLikeXInputPad(const JoystickCapabilities& caps)
{
    if (caps.manufacturerId == kMicrosoft) {
        for (const std::uint16_t product : kXboxPadProducts) {
            if (caps.productId == product)
                return true;
        }
    }
    constexpr std::uint32_t kShape = kCapsHasZ | kCapsHasR | kCapsHasU | kCapsHasPov;
    return caps.numButtons == 10 && (caps.capabilityFlags & kShape) == kShape;
}

std::uint32_t joystickButtonsOf(std::uint16_t padButtons)
{
    static constexpr std::uint16_t kInWindowsOrder[] = {
        kPadA,    kPadB,     kPadX,         kPadY,         kPadLeftShoulder, kPadRightShoulder,
        kPadBack, kPadStart, kPadLeftThumb, kPadRightThumb};
    std::uint32_t buttons = 0;
    for (int i = 0; i < 10; ++i) {
        if ((padButtons & kInWindowsOrder[i]) != 0)
            buttons |= bit(i);
    }
    return buttons;
}

PadPairs decidePairs(const PadPairs& current, const PairingLook& look)
{
    PadPairs pairs;
    std::uint32_t pairedIds = 0;
    std::uint32_t pairedSlots = 0;
    for (int id = 0; id < kStateSlots; ++id) {
        const int slot = current.slotOf[id];
        if (slot == kNoPad || (look.connected & bit(slot)) == 0 || ((look.listed | look.failing) & bit(id)) == 0)
            continue;
        pairs.slotOf[id] = static_cast<std::int8_t>(slot);
        pairedIds |= bit(id);
        pairedSlots |= bit(slot);
    }
    if ((look.failing & ~pairedIds) != 0)
        return pairs;

    // The one pad and the one joystick that looks like one, when neither is paired yet.
    if (count(look.connected) == 1 && count(look.padLike) == 1) {
        const int slot = lowest(look.connected);
        const int id = lowest(look.padLike);
        if ((pairedSlots & bit(slot)) == 0 && (pairedIds & bit(id)) == 0) {
            pairs.slotOf[id] = static_cast<std::int8_t>(slot);
            return pairs;
        }
    }

    // For each unpaired slot whose pad shows something, the unpaired joysticks showing the
    // same; a pair stands when each side has only the other.
    const std::uint32_t freeIds = look.listed & ~pairedIds & (bit(kStateSlots) - 1);
    std::uint32_t matches[PadSlots::kSlots] = {};
    for (int slot = 0; slot < PadSlots::kSlots; ++slot) {
        const PadState& pad = look.pads[slot];
        if ((look.connected & bit(slot)) == 0 || (pairedSlots & bit(slot)) != 0 || pad.buttons == 0)
            continue;
        for (int id = 0; id < kStateSlots; ++id) {
            if ((freeIds & bit(id)) != 0 && showAlike(pad, look, id))
                matches[slot] |= bit(id);
        }
    }
    for (int slot = 0; slot < PadSlots::kSlots; ++slot) {
        if (count(matches[slot]) != 1)
            continue;
        int slotsMatching = 0;
        for (const std::uint32_t other : matches)
            slotsMatching += (other & matches[slot]) != 0 ? 1 : 0;
        if (slotsMatching == 1)
            pairs.slotOf[lowest(matches[slot])] = static_cast<std::int8_t>(slot);
    }
    return pairs;
}
