// The POV, movement and button tests of one poll of one joystick; see poll_decisions.h.
#include "joystick/poll_decisions.h"

#include <utility>

#include "joystick/mask_text.h"

namespace {

// Positions are compared as the signed 32-bit difference of the two words. Its absolute
// value is taken in 64 bits, so the one difference that has no 32-bit absolute value
// (0x80000000) still counts as far apart instead of overflowing.
bool farApart(std::uint32_t stored, std::uint32_t read, int threshold)
{
    const std::int64_t difference = asSigned32(stored - read);
    const std::int64_t distance = difference < 0 ? -difference : difference;
    return distance >= threshold;
}

bool moved(const JoystickReading& stored, const JoystickReading& read, int threshold)
{
    for (const auto axis : kAxes) {
        if (farApart(stored.*axis, read.*axis, threshold))
            return true;
    }
    return stored.pov != read.pov;
}

template <typename... Arguments>
void post(std::vector<PollEvent>& events, const BString& target, const char16_t* format, Arguments... arguments)
{
    PollEvent event{target, BString()};
    event.payload.Format(format, arguments...);
    events.push_back(std::move(event));
}

void povTest(int id, const JoystickReading& reading, JoystickMemory& memory, const NotificationTargets& targets,
             std::vector<PollEvent>& events)
{
    if (reading.pov == memory.lastPov)
        return;
    if (!targets.povTarget.IsEmpty() && !memory.primePov)
        post(events, targets.povTarget, u"%d,%d", id, asSigned32(reading.pov));
    memory.lastPov = reading.pov;
    memory.primePov = false;
}

// id, every axis, then the hat.
BString movePayload(int id, const JoystickReading& reading)
{
    BString payload;
    payload.Format(u"%d", id);
    BString field;
    for (const auto axis : kAxes)
        payload.Append(field.Format(u",%d", asSigned32(reading.*axis)));
    payload.Append(field.Format(u",%d", asSigned32(reading.pov)));
    return payload;
}

// Compares with the state last taken over, not the previous reading, so slow drift adds up
// until it reaches the threshold. A hat change always counts as movement.
void movementTest(int id, const JoystickReading& reading, JoystickMemory& memory, const NotificationTargets& targets,
                  int threshold, std::vector<PollEvent>& events)
{
    JoystickReading& stored = memory.lastState;
    if (!moved(stored, reading, threshold))
        return;
    if (!targets.moveTarget.IsEmpty() && !memory.primeMove)
        events.push_back(PollEvent{targets.moveTarget, movePayload(id, reading)});
    for (const auto axis : kAxes)
        stored.*axis = reading.*axis;
    stored.pov = reading.pov;
    memory.primeMove = false;
}

// A combo fires only when the word becomes exactly its mask from a word with none of the
// mask's bits down, so pressing its buttons one after the other never fires it.
bool comboTest(int id, std::uint32_t oldWord, std::uint32_t newWord, const BString& maskText,
               const NotificationTargets& targets, std::vector<PollEvent>& events)
{
    for (int k = 0; k < NotificationTargets::kComboSlots; ++k) {
        const std::uint32_t mask = targets.comboMasks[k];
        if (newWord == mask && (oldWord & mask) == 0 && !targets.comboTargets[k].IsEmpty()) {
            post(events, targets.comboTargets[k], u"%d,%s", id, maskText.Wide());
            return true;
        }
    }
    return false;
}

void buttonTest(int id, const JoystickReading& reading, JoystickMemory& memory, const NotificationTargets& targets,
                std::vector<PollEvent>& events)
{
    const std::uint32_t oldWord = memory.lastState.buttons;
    const std::uint32_t newWord = reading.buttons;
    if (newWord == oldWord)
        return;
    const BString maskText = MaskToString(newWord);
    // A fired combo stands for its buttons: their single and any-button events would only
    // repeat it. The mask event still reports the whole word.
    if (!comboTest(id, oldWord, newWord, maskText, targets, events)) {
        const std::uint32_t changed = oldWord ^ newWord;
        for (int i = 0; i < NotificationTargets::kButtons; ++i) {
            if (((changed >> i) & 1u) == 0)
                continue;
            const int state = ((newWord >> i) & 1u) ? '1' : '0';
            if (!targets.buttonTargets[i].IsEmpty())
                post(events, targets.buttonTargets[i], u"%d,%c", id, state);
            if (!targets.anyButtonTarget.IsEmpty())
                post(events, targets.anyButtonTarget, u"%d,%d,%c", id, i, state);
        }
    }
    if (!targets.buttonMaskTarget.IsEmpty())
        post(events, targets.buttonMaskTarget, u"%d,%s", id, maskText.Wide());
    memory.lastState.buttons = newWord;
}

}  // namespace

void decideJoystickEvents(int joystickId, const JoystickReading& reading, JoystickMemory& memory,
                          const NotificationTargets& targets, int threshold, std::vector<PollEvent>& events)
{
    povTest(joystickId, reading, memory, targets, events);
    movementTest(joystickId, reading, memory, targets, threshold, events);
    buttonTest(joystickId, reading, memory, targets, events);
}

void decideTriggers(int joystickId, const TriggerReading* reading, JoystickMemory& memory,
                    const NotificationTargets& targets, std::vector<PollEvent>& events)
{
    if (reading == nullptr)
        memory.triggers = TriggerValues();
    else if (reading->changed || !memory.triggersRead)
        memory.triggers = TriggerValues::of(*reading);
    memory.triggersRead = reading != nullptr;
    // Against what the application heard, not the last reading: a target registered while a
    // trigger is held hears it at the next pass.
    if (targets.triggersTarget.IsEmpty() || memory.triggers == memory.heardTriggers)
        return;
    post(events, targets.triggersTarget, u"%d,%d,%d", joystickId, static_cast<int>(memory.triggers.left),
         static_cast<int>(memory.triggers.right));
    memory.heardTriggers = memory.triggers;
}

void decideJoystickGone(int joystickId, JoystickMemory& memory, const NotificationTargets& targets, int threshold,
                        std::vector<PollEvent>& events)
{
    decideTriggers(joystickId, nullptr, memory, targets, events);
    JoystickReading letGo = memory.lastState;
    letGo.buttons = 0;
    letGo.pov = kPovCentred;
    // A start since the last detected change leaves the flags set, and they would swallow
    // the hat's centring: the application would keep the hat pushed for good. The release is
    // a change the user did not make, so it is always reported.
    memory.primeMove = false;
    memory.primePov = false;
    decideJoystickEvents(joystickId, letGo, memory, targets, threshold, events);
    memory.answered = false;
}

void primeNextChanges(JoystickMemory (&memory)[kStateSlots])
{
    for (JoystickMemory& slot : memory) {
        slot.primeMove = true;
        slot.primePov = true;
    }
}

void startPriming(JoystickMemory (&memory)[kStateSlots])
{
    primeNextChanges(memory);
    for (JoystickMemory& slot : memory)
        slot.presenceKnown = false;
}
