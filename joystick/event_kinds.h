// The events an application can ask for: one row each, with the name the host writes and
// where its target is kept. setNotify and clearNotify find their row by name, and the
// manifest's list of event names (hence the reference) is the rows' names in table order.
// What raises each event is the poll's (poll_decisions.h, poll_pass.h).
#pragma once

#include "foundation/bstring.h"
#include "joystick/notification_targets.h"

// Where the targets of one event kind are kept in NotificationTargets.
enum class TargetSlot {
    Single,        // one target, the row's member
    PerButton,     // one per button id (buttonTargets)
    PerComboMask,  // one per combo mask (comboTargets with comboMasks)
};

struct EventKind {
    // As the manifest lists it; the host's text matches it trimmed, ignoring the case of A-Z.
    const char16_t* name;
    TargetSlot slot;
    // The target of a Single kind; null for the others.
    BString NotificationTargets::*single;

    static constexpr EventKind singleTarget(const char16_t* name, BString NotificationTargets::*target)
    {
        return {name, TargetSlot::Single, target};
    }
    static constexpr EventKind perButton(const char16_t* name) { return {name, TargetSlot::PerButton, nullptr}; }
    static constexpr EventKind perComboMask(const char16_t* name) { return {name, TargetSlot::PerComboMask, nullptr}; }
};

// In the manifest's order.
inline constexpr EventKind kEventKinds[] = {
    EventKind::singleTarget(u"onJoyMove", &NotificationTargets::moveTarget),
    EventKind::singleTarget(u"onJoyPOV", &NotificationTargets::povTarget),
    EventKind::perButton(u"onJoySingleButton"),
    EventKind::singleTarget(u"onJoyAnyButton", &NotificationTargets::anyButtonTarget),
    EventKind::singleTarget(u"onJoyButtonMask", &NotificationTargets::buttonMaskTarget),
    EventKind::perComboMask(u"onJoyCombo"),
    EventKind::singleTarget(u"onJoyConnect", &NotificationTargets::connectTarget),
    EventKind::singleTarget(u"onJoyDisconnect", &NotificationTargets::disconnectTarget),
    EventKind::singleTarget(u"onJoyTriggers", &NotificationTargets::triggersTarget),
};

// The row named by `event` once it is trimmed, ignoring the case of A-Z; null when none is.
const EventKind* findEventKind(const BString& event);

// The rows' names in table order, separated by commas: the `values` of the commands' `event`
// parameters.
BString eventNameList();
