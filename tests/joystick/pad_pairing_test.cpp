// The pairing rule: which looks at the joysticks and the pads single a pair out, which leave
// it undecided, and what keeps or ends a pair.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "joystick/pad_pairing.h"

namespace {

using Pairs = std::map<int, int>;  // joystick id -> slot

// A look built by naming what is seen.
class Look {
public:
    // Joystick `id` answers, showing `buttons` and a hat pushed or not; `pad` if it looks
    // like an XInput pad.
    Look& joystick(int id, bool pad, std::uint32_t buttons = 0, bool hat = false)
    {
        // Bits accumulate across chained calls while buttons is overwritten, so a second call for
        // the same id can't take a padLike or hatPushed bit back. For example, joystick(1, true,
        // 0, true) ORs 2 into listed, padLike and hatPushed.
        look_.listed |= 1u << id;
        look_.padLike |= pad ? 1u << id : 0;
        look_.buttons[id] = buttons;
        look_.hatPushed |= hat ? 1u << id : 0;
        return *this;
    }
    // Leaves the listed bit alone: a joystick given only through here is failing but not listed.
    // One that is neither has gone, and the cases expect its pair to end, while a failing one
    // keeps it.
    Look& failing(int id)
    {
        look_.failing |= 1u << id;
        return *this;
    }
    // A pad in `slot` holding XInput's `buttons`.
    Look& slot(int slot, std::uint16_t buttons = 0)
    {
        // The cast keeps eight bits, so a slot above 7 would vanish from the mask; slot 2 adds 4.
        look_.connected |= static_cast<std::uint8_t>(1u << slot);
        look_.pads[slot].buttons = buttons;
        return *this;
    }
    const PairingLook& get() const { return look_; }

private:
    // The masks above are only ORed into, so they build on whatever a default PairingLook holds.
    PairingLook look_;
};

// Runs the rule exactly once on one look, so a case needing an earlier look has to state its
// outcome in `current`.
Pairs decide(const Pairs& current, const Look& look)
{
    // Ids missing from `current` keep PadPairs' default, which has to mean unpaired for an empty
    // map to stand for no pairs.
    PadPairs before;
    for (const auto& [id, slot] : current)
        before.slotOf[id] = static_cast<std::int8_t>(slot);
    const PadPairs after = decidePairs(before, look.get());
    Pairs out;
    // Walks every id rather than those the case names, so a pair made where none was expected
    // shows up too.
    for (int id = 0; id < kStateSlots; ++id) {
        if (after.slotOf[id] != kNoPad)
            out[id] = after.slotOf[id];
    }
    return out;
}

// The map iterates in ascending id order, so equal pairs always give equal text: {1, 0} and {0, 1}
// come out as "0->1 1->0 ".
std::string show(const Pairs& pairs)
{
    std::string text;
    for (const auto& [id, slot] : pairs)
        text += std::to_string(id) + "->" + std::to_string(slot) + " ";
    return text.empty() ? "none" : text;
}

TEST(PadPairing, PairsOnlyWhatOneLookSinglesOut)
{
    // `expected` is the whole result, so a kept pair is repeated there. In the held-button case
    // joystick 0 shows bit 0 and slot 1 holds A, also bit 0, giving 0->1; joystick 1 and slot 0
    // are then the only ones left, yet stay unpaired because neither shows anything.
    const struct {
        const char* name;
        Pairs current;
        Look look;
        Pairs expected;
    } cases[] = {
        {"one pad", {}, Look().joystick(0, true).slot(0), {{0, 0}}},
        {"a pad and a stick", {}, Look().joystick(0, false).joystick(1, true).slot(2), {{1, 2}}},
        {"a pad whose twin is not listed, beside a stick", {}, Look().joystick(0, false).slot(0), {}},
        {"two pads, nothing held", {}, Look().joystick(0, true).joystick(1, true).slot(0).slot(1), {}},
        {"two pads told apart by a held button",
         {},
         Look().joystick(0, true, 1u << 0).joystick(1, true).slot(0).slot(1, kPadA),
         {{0, 1}}},
        {"each pad holding another button",
         {},
         Look().joystick(0, true, 1u << 3).joystick(1, true, 1u << 7).slot(0, kPadStart).slot(1, kPadY),
         {{0, 1}, {1, 0}}},
        {"the d-pad against a hat",
         {},
         Look().joystick(0, true).joystick(1, true, 0, true).slot(0).slot(1, kPadDpadUp),
         {{1, 1}}},
        {"two pads holding the same button: never told apart",
         {},
         Look().joystick(0, true, 1u << 0).joystick(1, true, 1u << 0).slot(0, kPadA).slot(1, kPadA),
         {}},
        {"two pads showing what one joystick shows: not singled out",
         {},
         Look().joystick(0, true, 1u << 0).joystick(1, true).slot(0, kPadA).slot(1, kPadA),
         {}},
        {"a stick showing what the pad shows: not singled out",
         {},
         Look().joystick(0, true, 1u << 1).joystick(1, true).joystick(2, false, 1u << 1).slot(0).slot(1, kPadB),
         {}},
        {"the same buttons but one hat pushed",
         {},
         Look().joystick(0, true, 1).joystick(1, true).slot(0).slot(1, kPadA | kPadDpadLeft),
         {}},
        {"a pair stays when a second pad comes",
         {{0, 0}},
         Look().joystick(0, true).joystick(1, true).slot(0).slot(1),
         {{0, 0}}},
        {"the second pad then told apart too",
         {{0, 0}},
         Look().joystick(0, true, 1u << 2).joystick(1, true, 1u << 2).slot(0, kPadX).slot(1, kPadX),
         {{0, 0}, {1, 1}}},
        {"the only slot taken by a joystick paired through its buttons",
         {{3, 0}},
         Look().joystick(3, false).joystick(0, true).slot(0),
         {{3, 0}}},
        {"the pad gone: its pair goes", {{0, 0}}, Look().joystick(0, true), {}},
        {"the joystick gone: its pair goes", {{0, 0}}, Look().slot(0), {}},
        {"the pad back in another slot", {}, Look().joystick(0, true).slot(3), {{0, 3}}},
        {"a joystick failing its reads keeps its pair", {{0, 1}}, Look().failing(0).slot(1), {{0, 1}}},
        {"an unpaired joystick failing its reads: nothing new is paired",
         {},
         Look().failing(1).joystick(0, true).slot(0),
         {}},
    };
    // Compared as text so that a failure prints the pairs themselves beside the case's name.
    for (const auto& c : cases)
        EXPECT_EQ(show(decide(c.current, c.look)), show(c.expected)) << c.name;
}

TEST(PadPairing, AJoystickLooksLikeAPadByItsIdsOrItsShape)
{
    // Sets just the four fields the cases vary; the others keep their defaults.
    const auto caps = [](std::uint16_t vendor, std::uint16_t product, std::uint32_t buttons, std::uint32_t flags) {
        JoystickCapabilities c;
        c.manufacturerId = vendor;
        c.productId = product;
        c.numButtons = buttons;
        c.capabilityFlags = flags;
        return c;
    };
    constexpr std::uint32_t kPadShape = kCapsHasZ | kCapsHasR | kCapsHasU | kCapsHasPov | kCapsPov4Dir;
    // The first two cases have no buttons or flags, so their ids alone must be enough, and the
    // third shows that the vendor alone is not. The last four share one vendor and product, so
    // their answers can differ only through buttons and flags.
    const struct {
        const char* name;
        JoystickCapabilities caps;
        bool pad;
    } cases[] = {
        {"an Xbox 360 pad by its ids", caps(0x045E, 0x028E, 0, 0), true},
        {"an Xbox Series pad by its ids", caps(0x045E, 0x0B12, 0, 0), true},
        {"another Microsoft device", caps(0x045E, 0x0040, 4, 0), false},
        {"another vendor's pad of the shape", caps(0x046D, 0xC21D, 10, kPadShape), true},
        {"the shape without the hat", caps(0x046D, 0xC21D, 10, kCapsHasZ | kCapsHasR | kCapsHasU), false},
        {"the shape without U", caps(0x046D, 0xC21D, 10, kCapsHasZ | kCapsHasR | kCapsHasPov), false},
        {"twelve buttons", caps(0x046D, 0xC21D, 12, kPadShape), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(looksLikeXInputPad(c.caps), c.pad) << c.name;
}

TEST(PadPairing, PadButtonsAreNumberedAsWindowsNumbersThePadsButtons)
{
    // Numbers follow the joystick's button bits, which is what lets a pad's buttons be compared
    // with JoystickReading-style masks: Y and B give 8 | 2 = 10.
    EXPECT_EQ(joystickButtonsOf(kPadA), 1u << 0);
    EXPECT_EQ(joystickButtonsOf(kPadY | kPadB), (1u << 3) | (1u << 1));
    EXPECT_EQ(joystickButtonsOf(kPadLeftShoulder | kPadRightShoulder), (1u << 4) | (1u << 5));
    EXPECT_EQ(joystickButtonsOf(kPadBack | kPadStart), (1u << 6) | (1u << 7));
    EXPECT_EQ(joystickButtonsOf(kPadLeftThumb | kPadRightThumb), (1u << 8) | (1u << 9));
    // The d-pad adds no button bit because a joystick shows it as its hat; pairing has to match it
    // through hatPushed instead.
    EXPECT_EQ(joystickButtonsOf(kPadDpad), 0u);
}

}  // namespace
