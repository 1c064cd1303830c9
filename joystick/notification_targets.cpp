// setNotify and clearNotify: matching the event name and updating the registrations.
#include "joystick/notification_targets.h"

#include "joystick/mask_text.h"

namespace {

enum class EventKind { Move, Pov, SingleButton, AnyButton, ButtonMask, Combo, Connect, Disconnect, Unknown };

// The host's names are matched after trimming and upper-casing, then exactly, in this order.
EventKind eventKindOf(const BString& event)
{
    static const struct {
        const char16_t* name;
        EventKind kind;
    } kNames[] = {
        {u"ONJOYMOVE", EventKind::Move},
        {u"ONJOYPOV", EventKind::Pov},
        {u"ONJOYSINGLEBUTTON", EventKind::SingleButton},
        {u"ONJOYANYBUTTON", EventKind::AnyButton},
        {u"ONJOYBUTTONMASK", EventKind::ButtonMask},
        {u"ONJOYCOMBO", EventKind::Combo},
        {u"ONJOYCONNECT", EventKind::Connect},
        {u"ONJOYDISCONNECT", EventKind::Disconnect},
    };
    BString key(event);
    key.Trim().MakeUpper();
    for (const auto& entry : kNames) {
        if (key.Compare(entry.name) == 0)
            return entry.kind;
    }
    return EventKind::Unknown;
}

bool isButtonId(long button) { return button >= 0 && button < NotificationTargets::kButtons; }

// The single target of the kinds that have exactly one; null for the others.
BString* singleTargetOf(NotificationTargets& targets, EventKind kind)
{
    switch (kind) {
    case EventKind::Move: return &targets.moveTarget;
    case EventKind::Pov: return &targets.povTarget;
    case EventKind::AnyButton: return &targets.anyButtonTarget;
    case EventKind::ButtonMask: return &targets.buttonMaskTarget;
    case EventKind::Connect: return &targets.connectTarget;
    case EventKind::Disconnect: return &targets.disconnectTarget;
    default: return nullptr;
    }
}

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
    const EventKind kind = eventKindOf(event);
    if (BString* target = singleTargetOf(*this, kind)) {
        *target = resultTarget;
        return 0;
    }
    switch (kind) {
    case EventKind::SingleButton:
        if (!isButtonId(button))
            return kBadButton;
        buttonTargets[button] = resultTarget;
        return 0;
    case EventKind::Combo: {
        const std::uint32_t mask = MaskFromString(maskText);
        const int slot = findComboSlot(mask);
        if (slot >= 0) {
            comboMasks[slot] = mask;
            comboTargets[slot] = resultTarget;
        }
        return 0;
    }
    default: return kUnknownEvent;
    }
}

int NotificationTargets::clearNotify(const BString& event, long button, const BString& maskText)
{
    // Clearing is registering no target: the same matching, the same codes, and a combo mask
    // keeps its slot.
    return setNotify(event, button, maskText, BString());
}
