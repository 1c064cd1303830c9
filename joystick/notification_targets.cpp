// setNotify and clearNotify: updating the registrations of the event kind a name matches.
#include "joystick/notification_targets.h"

#include "joystick/event_kinds.h"
#include "joystick/mask_text.h"

namespace {

bool isButtonId(long button) { return button >= 0 && button < NotificationTargets::kButtons; }

}  // namespace

int NotificationTargets::findComboSlot(std::uint32_t mask) const
{
    int firstFree = -1;
    for (int k = 0; k < kComboSlots; ++k) {
        if (firstFree < 0 && comboTargets[k].IsEmpty())
            firstFree = k;
        // A slot that already holds the mask wins even when cleared, so one mask never
        // ends up in two slots in use.
        if (comboMasks[k] == mask)
            return k;
    }
    return firstFree;
}

int NotificationTargets::setNotify(const BString& event, long button, const BString& maskText,
                                   const BString& resultTarget)
{
    const EventKind* kind = findEventKind(event);
    if (kind == nullptr)
        return kUnknownEvent;
    switch (kind->slot) {
    case TargetSlot::Single: this->*(kind->single) = resultTarget; return 0;
    case TargetSlot::PerButton:
        if (!isButtonId(button))
            return kBadButton;
        buttonTargets[button] = resultTarget;
        return 0;
    case TargetSlot::PerComboMask: {
        const std::uint32_t mask = MaskFromString(maskText);
        const int slot = findComboSlot(mask);
        if (slot >= 0) {
            comboMasks[slot] = mask;
            comboTargets[slot] = resultTarget;
        }
        return 0;
    }
    }
    return kUnknownEvent;
}

int NotificationTargets::clearNotify(const BString& event, long button, const BString& maskText)
{
    // Clearing is registering no target: the same matching, the same codes, and a combo mask
    // keeps its slot.
    return setNotify(event, button, maskText, BString());
}
