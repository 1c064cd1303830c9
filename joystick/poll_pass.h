// One pass of the poll over all joysticks, in two halves that run at different places: the
// reads, on the poll's reader thread (a read can stall while the driver re-enumerates its
// devices), and the decisions, under the instance's locks (the targets may be replaced by a
// command meanwhile), which leave the events for the caller to post once no lock is held.
#pragma once

#include <cstdint>
#include <vector>

#include "joystick/joystick_device.h"
#include "joystick/poll_decisions.h"

// The ids that take part in a pass: 0 up to deviceCount - 1, but never from kStateSlots up,
// which have no state slot and are neither read nor recorded.
int polledJoysticks(int deviceCount);

// Bit `id` of a joystick mask stands for joystick `id`.
constexpr std::uint32_t joystickBit(int id) { return std::uint32_t{1} << id; }
// Every id a pass over `polled` joysticks covers.
constexpr std::uint32_t allJoysticks(int polled) { return polled >= 32 ? ~std::uint32_t{0} : joystickBit(polled) - 1; }

// What one pass read: which ids answered, and their readings.
struct PassReadings {
    std::uint32_t answered = 0;
    JoystickReading readings[kStateSlots];
};

// Reads, in ascending order, the ids of `toRead` below `polled`; an id whose read fails, or
// that is not read at all, has no reading.
PassReadings readJoysticks(JoystickDevice& device, int polled, std::uint32_t toRead);

// The decisions of one pass, for ids 0 up to polled - 1 in ascending order: an id that
// answered is compared with its memory; one that answered before and does not now was
// unplugged and releases what it held (decideJoystickGone); any other id is left as it is.
// `events` is appended to. The caller holds the lock that guards `targets` and `memory`.
void decideJoysticks(const PassReadings& pass, int polled, JoystickMemory (&memory)[kStateSlots],
                     const NotificationTargets& targets, int threshold, std::vector<PollEvent>& events);
