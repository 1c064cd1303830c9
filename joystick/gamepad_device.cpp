// The joysticks with their gamepads beside them; see gamepad_device.h.
#include "joystick/gamepad_device.h"

#include "platform/monotonic_clock.h"

namespace {

// Passes joystick reads through and keeps, in atomics, which pad slot each joystick is paired
// with. Once the pads are ready, a probe marks slots connected and a look at the joysticks turns
// them into pairs, which trigger reads, motor calls and pairedPad then look up. A failed read
// clears the slot's connected bit, so that a later probe asks it again.
constexpr std::uint32_t bit(int n) { return std::uint32_t{1} << n; }

// Guards the per-joystick arrays: ids from kStateSlots up can still be read, but have no pad.
bool isJoystick(int id) { return id >= 0 && id < kStateSlots; }

}  // namespace

GamepadJoystickDevice::GamepadJoystickDevice(JoystickDevice& joysticks, PadSlots& pads)
    : joysticks_(joysticks), pads_(pads)
{
    for (int id = 0; id < kStateSlots; ++id) {
        slotOf_[id].store(kNoPad);
        drivenSlot_[id].store(kNoPad);
        lastPacket_[id].store(0);
    }
    // -1 equals no id that isJoystick lets through, so an undriven slot belongs to nobody.
    for (std::atomic<std::int8_t>& driver : driverOf_)
        driver.store(-1);
}

// The slots are loaded one by one; pairPads still sees a steady set, as only the holder of
// `looking_` stores new ones.
PadPairs GamepadJoystickDevice::pairs() const
{
    PadPairs pairs;
    for (int id = 0; id < kStateSlots; ++id)
        pairs.slotOf[id] = slotOf_[id].load();
    return pairs;
}

bool GamepadJoystickDevice::readTriggers(int id, TriggerReading& out)
{
    if (!isJoystick(id))
        return false;
    const int slot = slotOf_[id].load();
    if (slot == kNoPad)
        return false;
    PadState state;
    if (!pads_.readSlot(slot, state)) {
        connected_.fetch_and(~bit(slot));
        return false;
    }
    out.left = state.leftTrigger;
    out.right = state.rightTrigger;
    // The first read of a new pair counts as changed whatever its number: packets 7, 7, 8 give
    // true, false, true.
    const bool known = (packetKnown_.fetch_or(bit(id)) & bit(id)) != 0;
    const std::uint32_t previous = lastPacket_[id].exchange(state.packet);
    out.changed = !known || previous != state.packet;
    return true;
}

bool GamepadJoystickDevice::setMotorSpeeds(int id, std::uint16_t strong, std::uint16_t weak)
{
    if (!isJoystick(id))
        return false;
    int slot = slotOf_[id].load();
    if (slot == kNoPad) {
        slot = drivenSlot_[id].load();
        // Say joystick 2 last drove slot 1 and lost its pair: a stop still goes to slot 1, but not
        // once joystick 3 has driven it, as driverOf_[1] is then 3. The kNoPad test must come
        // before the indexing.
        if ((strong != 0 || weak != 0) || slot == kNoPad || driverOf_[slot].load() != id)
            return false;
    }
    if (!pads_.setSlotMotors(slot, strong, weak))
        return false;
    drivenSlot_[id].store(static_cast<std::int8_t>(slot));
    driverOf_[slot].store(static_cast<std::int8_t>(id));
    return true;
}

void GamepadJoystickDevice::probePads()
{
    if (!pads_.ready())
        return;
    const std::int64_t now = monotonicNowMs();
    std::int64_t last = lastProbeMs_.load();
    // The limit is 1000 - 100 = 900 ms: after a probe at 5000, one at 5850 is dropped and one at
    // 5900 is made.
    if (last != 0 && now - last < kEmptyPadProbeIntervalMs - kEmptyPadProbeSlackMs)
        return;
    if (!lastProbeMs_.compare_exchange_strong(last, now))
        return;  // another caller asks them now
    for (int slot = 0; slot < PadSlots::kSlots; ++slot) {
        PadState ignored;
        if ((connected_.load() & bit(slot)) == 0 && pads_.readSlot(slot, ignored))
            connected_.fetch_or(bit(slot));
    }
}

void GamepadJoystickDevice::pairPads(const JoysticksSeen& seen)
{
    if (!pads_.ready())
        return;
    bool idle = false;
    if (!looking_.compare_exchange_strong(idle, true))
        return;  // another look under way decides the pairs
    if (seen.afresh)
        classified_.store(0);
    PairingLook look;
    for (int id = 0; id < seen.count && id < kStateSlots; ++id) {
        if ((seen.answered & bit(id)) == 0) {
            if ((seen.failing & bit(id)) != 0)
                look.failing |= bit(id);
            else
                classified_.fetch_and(~bit(id));  // whatever answers there next is read afresh
            continue;
        }
        look.listed |= bit(id);
        look.buttons[id] = seen.readings[id].buttons;
        if (seen.readings[id].pov != kPovCentred)
            look.hatPushed |= bit(id);
        if ((classified_.load() & bit(id)) == 0) {
            JoystickCapabilities caps;
            // The read must succeed first, since a failed one may leave anything in `caps`; a
            // failure is remembered as not pad-like.
            const bool pad = joysticks_.readCapabilities(id, caps) && looksLikeXInputPad(caps);
            if (pad)
                padLike_.fetch_or(bit(id));
            else
                padLike_.fetch_and(~bit(id));
            classified_.fetch_or(bit(id));
        }
        look.padLike |= padLike_.load() & bit(id);
    }
    // A look afresh decides from nothing: what came and went since the last look is not known,
    // and a pair kept across it could be a swapped pad's. A paired pad is read by the pass's
    // trigger reads, which find it if it went.
    const PadPairs previous = pairs();
    const PadPairs before = seen.afresh ? PadPairs() : previous;
    for (int slot = 0; slot < PadSlots::kSlots; ++slot) {
        if ((connected_.load() & bit(slot)) == 0 || before.joystickOf(slot) >= 0)
            continue;
        if (pads_.readSlot(slot, look.pads[slot]))
            look.connected |= static_cast<std::uint8_t>(bit(slot));
        else
            connected_.fetch_and(~bit(slot));
    }
    // Adds the paired slots, which the loop skipped without reading.
    look.connected |= static_cast<std::uint8_t>(connected_.load() & (bit(PadSlots::kSlots) - 1));
    const PadPairs after = decidePairs(before, look);
    for (int id = 0; id < kStateSlots; ++id) {
        // Compared with the pairs in force, not with `before`, so that a look afresh that reaches
        // the same pair keeps its packet number. For a changed pair the number is another pad's
        // and is forgotten.
        if (after.slotOf[id] == previous.slotOf[id])
            continue;
        packetKnown_.fetch_and(~bit(id));
        slotOf_[id].store(after.slotOf[id]);
    }
    looking_.store(false);
}

int GamepadJoystickDevice::pairedPad(int id) { return isJoystick(id) ? slotOf_[id].load() : kNoPad; }
