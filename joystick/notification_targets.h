// The notification registrations of the plug-in instance: which target each event kind is
// posted under. setNotify and clearNotify change them; the poll reads them.
//
// Nothing here locks. PluginInstance holds its critical section around every call below
// and around the poll's decisions, so the poll never sees a target while it is replaced.
// Reading the command's parameters (an absent one as its default) is also the caller's job:
// these members take the values already read.
#pragma once

#include <cstdint>

#include "foundation/bstring.h"
#include "joystick/joystick_result_codes.h"

struct NotificationTargets {
    static constexpr int kButtons = 32;
    static constexpr int kComboSlots = 25;

    // An empty target means "not registered". Which event kind each is for, and by which
    // name, is the table of event kinds (event_kinds.h).
    BString moveTarget;
    BString buttonTargets[kButtons];
    BString buttonMaskTarget;
    BString anyButtonTarget;
    BString povTarget;
    // A joystick that starts or stops answering while the poll runs.
    BString connectTarget;
    BString disconnectTarget;
    // The triggers of a joystick paired with a gamepad's XInput slot.
    BString triggersTarget;
    // Slot k is in use while comboTargets[k] is non-empty; it keeps its mask when cleared.
    BString comboTargets[kComboSlots];
    std::uint32_t comboMasks[kComboSlots] = {};

    // The slot whose mask equals `mask`, in use or not; otherwise the lowest free slot;
    // -1 when all slots are in use with other masks.
    int findComboSlot(std::uint32_t mask) const;

    // Registers `resultTarget` for the event kind named `event` (event_kinds.h), replacing
    // any earlier target of that kind. `button` matters for onJoySingleButton and
    // `maskText` for onJoyCombo. Returns 0, kUnknownEvent (nothing changed) or
    // kBadButton (button outside 0..31, nothing changed). A combo with no slot left is
    // dropped and still reports 0.
    int setNotify(const BString& event, long button, const BString& maskText, const BString& resultTarget);

    // Empties the target that setNotify with the same arguments would have set, with the
    // same codes. Clearing something never registered succeeds.
    int clearNotify(const BString& event, long button, const BString& maskText);
};
