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

// What one pass read: which ids answered, and their readings; and which ids failed a read
// that does not count as an unplug yet (ReadFailures), whose state is kept as it was; and of
// those, which have answered no pass since the start (markUnsettled): whether they are there
// is not known yet. Of the ids that answered, those paired with a gamepad (`paired`) have its
// triggers read too.
struct PassReadings {
    std::uint32_t answered = 0;
    std::uint32_t failing = 0;
    std::uint32_t unsettled = 0;
    std::uint32_t paired = 0;
    JoystickReading readings[kStateSlots];
    TriggerReading triggers[kStateSlots];
};

// A joystick that answered and then fails a read has hiccuped (a driver busy, a USB
// transfer lost) until its reads keep failing: it counts as unplugged only once they have
// failed in at least kUnplugFailedPasses passes in a row, over at least kUnplugFailingMs.
// Until then its state is kept, so a hiccup raises no release and no fresh press after it.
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
// answered is compared with its memory, its gamepad's triggers first (decideTriggers: without
// a trigger reading it has none); one that answered before and does not now, and is
// not merely failing (PassReadings), was unplugged and releases what it held
// (decideJoystickGone); any other id is left as it is. Once a pass since the start has found
// whether a joystick is there, one that starts answering is announced to the connect target
// before its reading's events, and one unplugged to the disconnect target after its
// releases; the data is the id. An unsettled joystick (PassReadings) that the poll holds no
// reading of has not been found either way: when it answers, it is found as it is,
// unannounced.
// `events` is appended to. Returns the ids found unplugged. The caller holds the lock that
// guards `targets` and `memory`.
std::uint32_t decideJoysticks(const PassReadings& pass, int polled, JoystickMemory (&memory)[kStateSlots],
                              const NotificationTargets& targets, int threshold, std::vector<PollEvent>& events);
