// One pass of the poll over all joysticks, in two halves: the reads, on the poll's reader
// thread (a read can stall in the driver), and the decisions, under the instance's locks,
// which leave the events for the caller to post once no lock is held.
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

// What one pass read, each a mask of ids.
struct PassReadings {
    std::uint32_t answered = 0;
    std::uint32_t failing = 0;    // failed a read that is no unplug yet (ReadFailures): state kept
    std::uint32_t unsettled = 0;  // of `failing`, answered no pass since the start (markUnsettled)
    std::uint32_t paired = 0;     // of `answered`, those whose gamepad's triggers were read
    JoystickReading readings[kStateSlots];
    TriggerReading triggers[kStateSlots];
};

// A failed read is a hiccup until reads have failed in kUnplugFailedPasses passes in a row
// over kUnplugFailingMs; only then is it an unplug (docs/reference.md, "Joysticks plugged in
// and out").
constexpr int kUnplugFailedPasses = 2;
constexpr std::uint64_t kUnplugFailingMs = 250;

// The run of failed reads of each id, kept by whoever reads the passes.
class ReadFailures {
public:
    // Takes in one pass that read the ids of `read`, of which those of `answered` answered,
    // at `nowMs` (a monotonic clock): returns the ids whose failures now count as an
    // unplug, and starts their count afresh.
    std::uint32_t record(std::uint32_t read, std::uint32_t answered, std::uint64_t nowMs);
    // Forgets every run, as at a new start of the poll.
    void clear() { *this = ReadFailures(); }

private:
    int failedPasses_[kStateSlots] = {};
    std::uint64_t firstFailureMs_[kStateSlots] = {};
};

// Sets pass.failing from `failures`: the ids read and not answering whose failures do not
// count as an unplug yet. Returns the ids that do.
std::uint32_t judgeFailedReads(PassReadings& pass, std::uint32_t read, ReadFailures& failures, std::uint64_t nowMs);

// Sets pass.unsettled from `answeredSinceStart`, the ids that answered a pass since the
// start, kept by whoever reads the passes; adds the ids that answered this one to it.
void markUnsettled(PassReadings& pass, std::uint32_t& answeredSinceStart);

// Reads, in ascending order, the ids of `toRead` below `polled`, and the triggers of each that
// answers; an id whose read fails, or that is not read at all, has no reading.
PassReadings readJoysticks(JoystickDevice& device, int polled, std::uint32_t toRead);

// The decisions of one pass, for ids 0 up to polled - 1 in ascending order: an id that
// answered is compared with its memory, triggers first (decideTriggers); one that answered
// before and is neither answering nor merely failing now was unplugged (decideJoystickGone);
// any other is left as it is. Once presence is known, the connect target hears of a joystick
// before its first events and the disconnect target after its releases; an unsettled joystick
// with no reading held is found as it is, unannounced. Appends to `events`; returns the ids
// found unplugged. The caller holds the lock that guards `targets` and `memory`.
std::uint32_t decideJoysticks(const PassReadings& pass, int polled, JoystickMemory (&memory)[kStateSlots],
                              const NotificationTargets& targets, int threshold, std::vector<PollEvent>& events);
