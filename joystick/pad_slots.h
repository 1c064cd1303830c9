// The gamepads of the machine by their XInput slot, as the pairing (pad_pairing.h) and the
// motors reach them: XInput on Windows, loaded only when first asked for; natively none.
#pragma once

#include <cstdint>

// The part of a pad's state the plug-in uses, as XInput reports it.
struct PadState {
    // XInput's button word: the d-pad in bits 0 to 3 (up, down, left, right), then start,
    // back, the two sticks' buttons, the two shoulders, and A, B, X, Y in bits 12 to 15.
    std::uint16_t buttons = 0;
    std::uint8_t leftTrigger = 0;  // 0 released to 255 pulled fully
    std::uint8_t rightTrigger = 0;
    // Changes whenever anything of the pad's state does.
    std::uint32_t packet = 0;
};

// XInput's button bits.
enum PadButton : std::uint16_t {
    kPadDpadUp = 0x0001,
    kPadDpadDown = 0x0002,
    kPadDpadLeft = 0x0004,
    kPadDpadRight = 0x0008,
    kPadStart = 0x0010,
    kPadBack = 0x0020,
    kPadLeftThumb = 0x0040,
    kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100,
    kPadRightShoulder = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};
inline constexpr std::uint16_t kPadDpad = kPadDpadUp | kPadDpadDown | kPadDpadLeft | kPadDpadRight;

// Threads: every member may be called from any thread at any time, beside any other.
class PadSlots {
public:
    static constexpr int kSlots = 4;

    // Loads XInput and makes its first call, once per load of the library; true when it is
    // there. Only on a thread that keeps the library loaded (docs/lifetime.md, "XInput"). A
    // caller that comes while another loads waits for it.
    virtual bool prepare() = 0;
    // Whether prepare has succeeded. Until then the calls below answer false and call nothing.
    virtual bool ready() = 0;
    // The state of the pad in `slot`: false when the slot is empty.
    virtual bool readSlot(int slot, PadState& out) = 0;
    // Runs the motors of the pad in `slot` at these speeds, 0 (still) to 65535, until told
    // otherwise: `strong` the low-frequency one, `weak` the high-frequency one. False when
    // the slot is empty.
    virtual bool setSlotMotors(int slot, std::uint16_t strong, std::uint16_t weak) = 0;

protected:
    // Never destroyed through this interface: the system's lives as long as the library.
    ~PadSlots() = default;
};

// XInput's slots on Windows; natively a machine without XInput.
PadSlots& systemPadSlots();

// The last word on the motors at unload, once every motor thread is gone or ended: stops each
// pad motor the library left running, unless a call of ours into XInput is still under way
// (docs/lifetime.md, "The rumble's motor thread"). Natively nothing.
void stopPadMotorsLeftRunning();
