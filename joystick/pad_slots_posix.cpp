// Natively a machine without XInput.
#include "joystick/pad_slots.h"

namespace {
// Behaves as PadSlots asks before a successful prepare: calls answer false, and readSlot leaves
// its output untouched.
class NoPads final : public PadSlots {
public:
    bool prepare() override { return false; }
    bool ready() override { return false; }
    bool readSlot(int, PadState&) override { return false; }
    bool setSlotMotors(int, std::uint16_t, std::uint16_t) override { return false; }
};

NoPads noPads;
}  // namespace

PadSlots& systemPadSlots() { return noPads; }

// No motor can be left running, since setSlotMotors starts none.
void stopPadMotorsLeftRunning() {}
