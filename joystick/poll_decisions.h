// The poll's decisions for one joystick: from the state last taken over, a new reading and
// the registrations, the events to post and the state to keep. No platform call and no
// lock in here; poll_pass.h runs it over all joysticks.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/bstring.h"
#include "joystick/joystick_reading.h"
#include "joystick/notification_targets.h"

// Joystick ids 0..14 have a state slot; higher ids are never polled.
constexpr int kStateSlots = 15;

// A gamepad's two analogue triggers as the poll keeps and reports them: 0 released to 65535
// pulled fully, the pad's 0 to 255 times 257, so that a trigger pulled fully reads like an
// axis at its end.
struct TriggerValues {
    std::uint16_t left = 0;
    std::uint16_t right = 0;

    static TriggerValues of(const TriggerReading& reading)
    {
        return {static_cast<std::uint16_t>(reading.left * 257u), static_cast<std::uint16_t>(reading.right * 257u)};
    }
    bool operator==(const TriggerValues& other) const { return left == other.left && right == other.right; }
    bool operator!=(const TriggerValues& other) const { return !(*this == other); }
};

// What the poll remembers of one joystick. It starts at zero, so the first start reports
// buttons already held; movement and hat are covered by the prime flags.
struct JoystickMemory {
    JoystickReading lastState{};  // positions, hat and buttons last taken over
    std::uint32_t lastPov = 0;    // hat value last seen by the POV test
    bool primeMove = false;       // take the next movement over without onJoyMove
    bool primePov = false;        // take the next hat change over without onJoyPOV
    bool answered = false;        // the joystick's last read succeeded
    // A pass since the last start has seen whether it is there; only a change after that is
    // a joystick coming or going.
    bool presenceKnown = false;
    // The triggers of the gamepad it is paired with, as last read (released without one), and
    // as the application last heard them; whether the last pass read them from a pad.
    TriggerValues triggers{};
    TriggerValues heardTriggers{};
    bool triggersRead = false;
};

// One event to post: the registered target is the event name, the payload its data.
struct PollEvent {
    BString target;
    BString payload;
};

// Runs the POV, movement and button tests for joystick `joystickId` in that order, appends
// the events they raise to `events` (onJoyPOV, onJoyMove, onJoyCombo, per button
// onJoySingleButton then onJoyAnyButton, onJoyButtonMask) and updates `memory`. An axis
// moved when it is at least `threshold` away from the state last taken over.
void decideJoystickEvents(int joystickId, const JoystickReading& reading, JoystickMemory& memory,
                          const NotificationTargets& targets, int threshold, std::vector<PollEvent>& events);

// The trigger test for joystick `joystickId`, which answered: `reading` is what its paired
// gamepad's triggers read in this pass, null when it has no gamepad (then they count as
// released). onJoyTriggers is raised when either differs from what the application last
// heard, at most once per pass. A reading that says the pad has not changed since its last
// read leaves the triggers as the previous pass read them, if it read them.
void decideTriggers(int joystickId, const TriggerReading* reading, JoystickMemory& memory,
                    const NotificationTargets& targets, std::vector<PollEvent>& events);

// Joystick `joystickId` was unplugged: the application hears it let go of everything
// (docs/reference.md, "Joysticks plugged in and out"): triggers released, then the last state
// with no button down and the hat centred; the axes keep their values, since a stick's centre
// is unknown without its capabilities. The prime flags are cleared first, so the release is
// heard even right after a start; its next reading is compared with that released state.
void decideJoystickGone(int joystickId, JoystickMemory& memory, const NotificationTargets& targets, int threshold,
                        std::vector<PollEvent>& events);

// What a start while the poll runs does to its memory: the next movement and the next hat
// change of every joystick are taken over silently; whether each is there stays as the
// running poll knows it. The flags are shared with the poll, so call this under the lock the
// poll holds around decideJoystickEvents (as for startPriming).
void primeNextChanges(JoystickMemory (&memory)[kStateSlots]);

// What start does to the poll's memory: primeNextChanges, and whether each joystick is there
// is found afresh.
void startPriming(JoystickMemory (&memory)[kStateSlots]);
